// Descriptor de un documento abierto (InfoDocumento, un registro de las órdenes) y página
// de PDFium de un documento abierto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/tamanos.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id);
// Igual, con el recorrido de las páginas que ya se hizo sobre el modelo de la revisión actual
// (motor::paginas_con_tamano; nada si no se pudo), para no repetirlo.
Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id,
                                             const std::optional<std::vector<motor::PaginaArbol>>* arbol);

// Una lista de páginas pedida para un documento de `total` páginas: cada índice existe ("la
// página … no existe (el documento tiene …)") y la lista no pasa de kVecesPaginas veces
// `total` entradas (repetir páginas vale; un millón de veces la misma, no).
inline constexpr std::uint64_t kVecesPaginas = 10;
Resultado<void> paginas_admisibles(const std::vector<std::uint64_t>& paginas, int total);

// La página (desde 0) del documento, cargada en PDFium. (numero_de_pagina, el número de
// página desde 1 de un índice como texto, está en motor/base/formato.hpp.)
Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice);

}  // namespace brevian::app
