// Exportación de texto e imágenes de las páginas de un documento abierto, fuera del hilo del
// motor y con los obreros de su revisión si los hay. El resultado es el de
// motor::extraer_texto_documento y motor::renderizar_paginas sobre los mismos bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/servicios/exportar.hpp"
#include "src/documentos/documentos.hpp"

namespace brevian::app {

// Texto de todas las páginas, separadas por salto de línea y salto de página (0x0A 0x0C).
// `progreso`, si se da, recibe las páginas hechas y el total, en orden.
Resultado<std::string> texto_documento(const TrabajoPaginas& t,
                                       const std::function<void(std::size_t, std::size_t)>& progreso = {});
// Lo mismo, dado a `escribir` a trozos en orden según llegan las páginas (sin tenerlo entero
// en memoria); su primer error acaba.
Resultado<void> recorrer_texto_documento(const TrabajoPaginas& t,
                                         const std::function<Resultado<void>(std::string_view)>& escribir,
                                         const std::function<void(std::size_t, std::size_t)>& progreso = {});

// Imágenes codificadas de las páginas pedidas (todas sin lista), en ese orden, a dpi entre 36
// y 600.
Resultado<std::vector<std::string>> imagenes_documento(const TrabajoPaginas& t,
                                                       const std::optional<std::vector<uint32_t>>& paginas,
                                                       float dpi, motor::FormatoImagen formato,
                                                       uint8_t calidad);

}  // namespace brevian::app
