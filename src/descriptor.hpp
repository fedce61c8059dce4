// Descriptor de un documento abierto (InfoDocumento, un registro de las órdenes) y página
// de PDFium de un documento abierto.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id);

// La página (desde 0) del documento, cargada en PDFium.
Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice);

}  // namespace brevian::app
