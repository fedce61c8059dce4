// Archivos de la interfaz guardados dentro del ejecutable (comprimidos con Brotli).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevian::plataforma {

struct EntradaActivo {
    const char* ruta;
    std::size_t desde, comprimido, original;
};
struct HashesPagina {
    const char* ruta;
    const char* fuentes;
};

namespace generado {
extern const unsigned char* const datos;
extern const EntradaActivo entradas[];
extern const std::size_t num_entradas;
extern const HashesPagina paginas[];
extern const std::size_t num_paginas;
extern const char* const hashes_globales;
extern const char* const puente_js;
extern const char* const icono_svg;
}  // namespace generado

// Contenido descomprimido del archivo de ruta exacta ("/index.html"), o nada.
std::optional<std::string> leer_activo(std::string_view ruta);
// Fuentes 'sha256-…' de los guiones en línea de una página HTML, separadas por espacios.
std::string_view hashes_pagina(std::string_view ruta);
// Fuentes 'sha256-…' de todos los archivos de guion.
std::string_view hashes_globales();
// Guion del puente que se inyecta en cada página.
std::string_view puente_js();
// Icono de la aplicación (SVG).
std::string_view icono_svg();
// Tipo de contenido según la extensión.
std::string tipo_de_contenido(std::string_view ruta);

}  // namespace brevian::plataforma
