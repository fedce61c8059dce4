// Órdenes de las imágenes y objetos editables de una página: la lista de imágenes y enlaces
// con la transformación de la página, añadir una imagen desde un archivo y las operaciones
// sobre una imagen ya colocada.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "motor/base/resultado.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::imagenes {

// Lo más grande que se lee de un archivo de imagen.
inline constexpr std::uint64_t kMaxArchivoImagen = std::uint64_t{256} << 20;

// Caja de una imagen a partir del clic: tamaño natural (0,75 pt por píxel), reducido para no
// pasar del 80 % del ancho o del alto de la página ni agrandarse nunca; el punto es la
// esquina superior izquierda. Todo en float.
Caja caja_desde_punto(Par punto, std::uint32_t ancho_px, std::uint32_t alto_px, float ancho_pagina,
                      float alto_pagina);
// Números finitos y con ancho y alto (también tras restar).
Resultado<void> comprobar_caja(const Caja& c);
Resultado<void> comprobar_punto(const Par& p);

void objetos_edicion(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void imagen_anadir(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::string ruta,
                   std::optional<Caja> caja, std::optional<Par> punto);
void imagen_editar(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice, OpImagen op);

}  // namespace brevian::app::imagenes
