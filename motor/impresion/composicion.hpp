// Composición de una impresión: del documento y los ajustes del diálogo, el PDF de las hojas
// tal como irán a la impresora (comentarios quitados o pintados, las páginas elegidas en su
// orden y puestas en hojas).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/impresion/hojas.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::impresion {

struct OpcionesComposicion {
    std::optional<std::vector<uint64_t>> paginas;  // índices desde 0; nada = todas
    std::string subconjunto;                       // impares, pares; otra cosa: todas
    bool orden_inverso = false;
    std::string contenido;  // "documento": sin comentarios; otra cosa: con comentarios y campos pintados
    OpcionesHojas hojas;
};

// Las páginas que se imprimen de un documento de n páginas, en orden.
std::vector<uint64_t> seleccionar_paginas(const std::optional<std::vector<uint64_t>>& paginas, uint64_t n,
                                          std::string_view subconjunto, bool inverso);

// El PDF de las hojas, o el error; los bytes de entrada no cambian.
Resultado<std::string> preparar_impresion(const pdfium::Pdfium& p, std::string_view bytes,
                                          const OpcionesComposicion& o);

}  // namespace brevian::motor::impresion
