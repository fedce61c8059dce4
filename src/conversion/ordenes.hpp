// Órdenes de censura, OCR y exportación a oficina: cada una es un trabajo del hilo del motor
// sobre la sesión del documento.
#pragma once

#include "motor/anotaciones/comparar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motor/censura/censura.hpp"
#include "motor/ocr/ocr.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::conversion {

// Zonas del motor (espacio PDF de su página) a zonas de vista, y vuelta; misma longitud y
// orden. Falla entera si no hay documento o una zona nombra una página que no existe.
Resultado<std::vector<ZonaVista>> marcas_a_vista(EstadoMotor& e, uint32_t id,
                                                 const std::vector<motor::censura::ZonaCensura>& zonas);
Resultado<std::vector<motor::censura::ZonaCensura>> zonas_a_pdf(EstadoMotor& e, uint32_t id,
                                                                const std::vector<ZonaVista>& zonas);
// Palabras dudosas (puntos de la página mostrada, origen abajo) a vista; las de una página
// que no carga se omiten.
std::vector<PalabraDudosa> palabras_ocr_a_vista(EstadoMotor& e, uint32_t id,
                                                const std::vector<motor::ocr::PalabraDudosa>& dudosas);

// Trabajos del motor.
Resultado<std::vector<ZonaVista>> censura_buscar(EstadoMotor& e, uint32_t id, const std::optional<std::string>& texto,
                                                 const std::vector<Patron>& patrones, bool mayusculas,
                                                 bool palabras_completas);
Resultado<InfoDocumento> censura_marcar(EstadoMotor& e, uint32_t id, const std::vector<ZonaVista>& zonas,
                                        const AparienciaCensura& apariencia, const std::string& autor);
Resultado<std::vector<ZonaVista>> censura_marcadas(EstadoMotor& e, uint32_t id);
Resultado<ResultadoCensura> censura_aplicar(EstadoMotor& e, uint32_t id);
Resultado<ResultadoOcr> ocr_reconocer(EstadoMotor& e, uint32_t id, const std::string& idiomas,
                                      const std::optional<ListaPaginas>& paginas, bool forzar,
                                      std::optional<float> ppp);
Resultado<InfoDocumento> ocr_quitar(EstadoMotor& e, uint32_t id);
Resultado<void> exportar_oficina(EstadoMotor& e, uint32_t id, const std::string& formato, const std::string& ruta,
                                 const std::optional<ListaPaginas>& paginas, bool imagenes);
Resultado<std::vector<std::string>> examinar_oculto(EstadoMotor& e, uint32_t id);
Resultado<ResultadoQuitarOculto> quitar_oculto(EstadoMotor& e, uint32_t id, const OpcionesOculto& opciones);
// Con `progreso`, cada página hecha de cada fase (su respuesta false la para con el error
// "CANCELADO").
Resultado<RespuestaComparacion> comparar_archivos(EstadoMotor& e, const std::string& antes, const std::string& despues,
                                                  bool solo_texto, bool anotar,
                                                  const motor::ProgresoComparacion& progreso = {});

namespace ordenes {
void censura_buscar(Contexto&, Respuesta, std::uint32_t id, std::optional<std::string> texto,
                    std::vector<Patron> patrones, bool mayusculas, bool palabras_completas);
void censura_marcar(Contexto&, Respuesta, std::uint32_t id, std::vector<ZonaVista> zonas,
                    AparienciaCensura apariencia, std::string autor);
void censura_marcadas(Contexto&, Respuesta, std::uint32_t id);
void censura_aplicar(Contexto&, Respuesta, std::uint32_t id);
void ocr_reconocer(Contexto&, Respuesta, std::uint32_t id, std::string idiomas, std::optional<ListaPaginas> paginas,
                   bool forzar, std::optional<float> ppp);
void ocr_quitar(Contexto&, Respuesta, std::uint32_t id);
void exportar_oficina(Contexto&, Respuesta, std::uint32_t id, std::string formato, std::string ruta,
                      std::optional<ListaPaginas> paginas, bool imagenes);
void examinar_oculto(Contexto&, Respuesta, std::uint32_t id);
void quitar_oculto(Contexto&, Respuesta, std::uint32_t id, OpcionesOculto opciones);
// Una comparación a la vez, con el evento "comparacion-progreso" {fase, pagina, paginas};
// comparacion_cancelar (síncrona) la para en la página siguiente.
void comparar_archivos(Contexto&, Respuesta, std::string antes, std::string despues, bool solo_texto, bool anotar);
void comparacion_cancelar(Contexto&, Respuesta);
}  // namespace ordenes

}  // namespace brevian::app::conversion
