// Firma PAdES de un documento y sello de tiempo de documento, cada uno como una sola
// actualización incremental detrás de los bytes que se dan.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/firma/apariencia.hpp"
#include "motor/firma/campos.hpp"
#include "motor/firma/firmante.hpp"
#include "motor/firma/tsa.hpp"

namespace brevian::firma {

struct OpcionesFirma {
    std::optional<std::size_t> reserva;
    AparienciaFirma apariencia;
    std::optional<std::string> motivo;
    std::optional<std::string> ubicacion;
    std::optional<std::string> contacto;
    LugarFirma lugar = LugarNuevo{};
    const ClienteTsa* tsa = nullptr;
    std::optional<std::chrono::system_clock::time_point> fecha;
    uint8_t certificar = 0;
    std::optional<AlgoritmoResumen> algoritmo;
    // El usuario ya aceptó que la certificación del documento deje de valer: se firma
    // aunque su nivel no admita otra firma.
    bool romper_certificacion = false;
};

Resultado<std::string> firmar_pdf(std::string_view bytes, const Firmante& firmante, const OpcionesFirma& op);

struct OpcionesSello {
    std::optional<std::size_t> reserva;
    std::optional<std::string> nombre_campo;
    AlgoritmoResumen algoritmo = AlgoritmoResumen::Sha256;
};

Resultado<std::string> sellar_documento_pdf(std::string_view bytes, const ClienteTsa& cliente, const OpcionesSello& op);

}  // namespace brevian::firma
