// Diccionario de firma con huecos de ancho fijo para /ByteRange y /Contents, y su relleno
// en el archivo ya escrito, sin mover ningún byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/actualizacion.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::firma {

inline constexpr std::string_view kHuecoByteRange = "/ByteRange [0 ********** ********** **********]";

std::string diccionario_firma_con_huecos(std::string_view apertura, std::size_t reserva,
                                         const std::vector<std::pair<std::string, pdf::Objeto>>& entradas);

struct PdfConHueco {
    std::string bytes;
    std::size_t inicio = 0;  // el "<" del hueco de /Contents
    std::size_t fin = 0;     // justo detrás de su ">"
};

// Escribe la actualización y fija /ByteRange del objeto `numero`.
Resultado<PdfConHueco> escribir_y_fijar_byterange(ActualizacionIncremental u, uint32_t numero);
// Escribe el valor en hexadecimal en el hueco.
Resultado<void> insertar_contents(std::string& bytes, std::size_t inicio, std::size_t fin, std::string_view valor);

}  // namespace brevian::firma
