// Descriptor de un documento abierto (InfoDocumento, un registro de las órdenes) y página
// de PDFium de un documento abierto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id);

// La página (desde 0) del documento, cargada en PDFium.
// El número de página (desde 1) de un índice desde 0, como texto.
std::string numero_de_pagina(std::uint64_t indice);
Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice);

}  // namespace brevian::app
