// Validación de las firmas y sellos de documento de un PDF: un informe por firma.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/firma/http.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::firma {

struct OpcionesValidacion {
    std::vector<Certificado> raices;
    const ClienteHttp* cliente = nullptr;  // sin él, nada en línea
    std::optional<int64_t> instante;       // segundos desde 1970; sin él, ahora
};

struct SelloValidado {
    std::string texto;       // la hora del sello, o "fecha ilegible"
    bool confiable = false;  // la cadena de la TSA llega a una raíz de confianza
    bool valido = true;      // el sello se comprobó; falso si no (ni íntegro ni de fiar)
};

enum class EstadoFirma : uint8_t { Valida = 0, ValidaConAvisos = 1, Desconocida = 2, NoValida = 3 };

// Si los bytes firmados son los que se firmaron: un hecho de los bytes, aparte de PAdES y de
// la firma criptográfica. No se puede comprobar sin un resumen firmado con el que comparar.
enum class Integridad : uint8_t { NoComprobada = 0, Correcta = 1, Alterada = 2 };

struct ValidacionFirma {
    std::string campo;
    TipoFirma tipo;
    std::optional<std::string> firmante, emisor;
    std::optional<std::string> fecha, motivo, ubicacion;
    std::optional<SelloValidado> sello;
    bool integridad = false;  // Integridad::Correcta
    Integridad estado_integridad = Integridad::NoComprobada;
    std::string motivo_integridad;  // por qué no se pudo comprobar
    bool firma_valida = false;
    bool cubre_documento = false;
    std::vector<std::string> cadena;
    bool cadena_confiable = false;
    bool ltv = false;
    EstadoFirma estado = EstadoFirma::NoValida;
    std::vector<std::string> errores, avisos;
    std::vector<std::string> cambios;
    std::size_t revisiones_posteriores = 0;
    // Firmada en una revisión anterior; una posterior la quitó del documento o puso otro
    // diccionario de firma en su campo: no es una firma del documento tal como es ahora.
    bool quitada = false;
    // Lo único que impide comprobarla es un algoritmo que no se sabe verificar (Ed25519,
    // SHAKE256…): sin otros fallos es Desconocida, no NoValida.
    bool algoritmo_desconocido = false;
};

// `bytes` son los del archivo de `doc` (las firmas cubren sus trozos exactos).
std::vector<ValidacionFirma> validar_firmas(const pdf::Documento& doc, std::string_view bytes,
                                            const OpcionesValidacion& op);
// Lo mismo desde los bytes; "PDF ilegible" si no se pueden analizar.
Resultado<std::vector<ValidacionFirma>> validar_firmas_pdf(std::string_view bytes, const OpcionesValidacion& op);

std::string_view nombre_estado(EstadoFirma e);
// "correcta", "alterada" o "no_comprobada".
std::string_view nombre_integridad(Integridad i);
// "{hora} (verificado)", "(íntegro, TSA sin confianza)" o "(no válido)".
std::string texto_sello(const SelloValidado& s);

}  // namespace brevian::firma
