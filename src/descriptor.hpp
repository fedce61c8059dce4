// Descriptor de un documento abierto: lo que el frontal sabe de él.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/estado_motor.hpp"

namespace brevian::app {

struct InfoPagina {
    float ancho = 0;  // puntos, tal como se muestra (con el giro de la página)
    float alto = 0;
    std::optional<std::string> etiqueta;
    bool operator==(const InfoPagina&) const = default;
};

struct InfoDocumento {
    uint32_t id = 0;
    std::string nombre;
    std::optional<std::string> ruta;
    std::vector<InfoPagina> paginas;
    uint32_t revision = 0;
    bool modificado = false;
    std::optional<std::string> deshacer;
    std::optional<std::string> rehacer;
    bool protegido = false;
    bool restringido = false;
};

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id);

// La página (desde 0) del documento, cargada en PDFium.
Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice);


}  // namespace brevian::app
