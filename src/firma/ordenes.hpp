// Órdenes de la firma digital: certificados de archivo, vista de la apariencia, firma con
// certificado, sello de tiempo de documento y validación de las firmas.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/firma/apariencia.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/firmante.hpp"
#include "motor/firma/validacion.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::firma_ordenes {

inline constexpr const char* kVersionApariencia = "1.26.1128";

// Nombre, emisor, caducidad y nombre distinguido; el origen y el id los pone quien llama.
InfoCertificado describir_certificado(const firma::Certificado& c);
// Lee el .p12/.pfx (un archivo normal de tamaño acotado) y lo abre con la contraseña.
Resultado<std::unique_ptr<firma::FirmanteArchivo>> abrir_certificado_archivo(const std::string& ruta,
                                                                            const std::string& contrasena);
// El firmante del certificado de la petición (solo mira origen, id y contraseña).
Resultado<std::unique_ptr<firma::Firmante>> abrir_firmante(const PeticionFirma& p);
firma::AparienciaFirma apariencia_desde_peticion(const AparienciaPeticion& p);
InformeFirma informe_de_validacion(const firma::ValidacionFirma& v);

void certificados_sistema(Contexto&, Respuesta);
void certificado_archivo(Contexto&, Respuesta, std::string ruta, std::string contrasena);
void vista_apariencia_firma(Contexto&, Respuesta, AparienciaPeticion apariencia, DatosVista datos, float ancho,
                            float alto, std::uint32_t px);
void firmar_certificado(Contexto&, Respuesta, std::uint32_t id, PeticionFirma peticion);
void sellar_documento(Contexto&, Respuesta, std::uint32_t id, std::string tsa);
// El usuario acepta que la certificación del documento deje de valer: las ediciones que no
// admite ya no fallan con "CERTIFICACION".
void aceptar_fin_certificacion(Contexto&, Respuesta, std::uint32_t id);
void validar_firmas(Contexto&, Respuesta, std::uint32_t id, std::vector<std::string> raices, bool en_linea,
                    std::optional<bool> sistema);

}  // namespace brevian::app::firma_ordenes
