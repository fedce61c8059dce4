// Filtros de flujos: funciones puras sobre bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::pdf {

// Parámetros de /DecodeParms que usan Flate y LZW.
struct ParametrosPredictor {
    int predictor = 1;        // 1 nada, 2 TIFF, 10..15 PNG
    int colores = 1;
    int bits_por_componente = 8;
    int columnas = 1;
    int cambio_temprano = 1;  // solo LZW
};

// Cada decodificador falla si la salida superaría `limite` bytes (0: sin límite propio).
Resultado<std::string> decodificar_flate(std::string_view datos, const ParametrosPredictor& p,
                                         std::size_t limite);
Resultado<std::string> decodificar_lzw(std::string_view datos, const ParametrosPredictor& p,
                                       std::size_t limite);
Resultado<std::string> decodificar_ascii_hex(std::string_view datos, std::size_t limite);
Resultado<std::string> decodificar_ascii85(std::string_view datos, std::size_t limite);
Resultado<std::string> decodificar_run_length(std::string_view datos, std::size_t limite);
// Con el filtro de ese nombre (largo o abreviado), si es uno de los de arriba; si no, nada.
std::optional<Resultado<std::string>> decodificar_con_filtro(std::string_view nombre, std::string_view datos,
                                                            const ParametrosPredictor& p, std::size_t limite);
// ¿Es e (o lo lleva dentro) el fallo de un decodificador por superar su límite?
bool supera_limite(const Error& e);
// Quita un predictor PNG o TIFF de datos ya inflados.
Resultado<std::string> quitar_predictor(std::string datos, const ParametrosPredictor& p);

// zlib con el nivel pedido (0-9).
std::string codificar_flate(std::string_view datos, int nivel = 9);

}  // namespace brevian::pdf
