/*
 * Serves the interface's files and their script hashes from tables built into the executable.
 * Lookups walk a table comparing the exact path. leer_activo decompresses on each call and returns
 * its own copy, while the hash, bridge and icon functions return views of the stored text.
 * tipo_de_contenido uses none of the tables: it works from the path's extension.
 */
#include "src/plataforma/activos.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace brevian::plataforma {

std::optional<std::string> leer_activo(std::string_view ruta) {
    for (std::size_t i = 0; i < generado::num_entradas; ++i) {
        const auto& e = generado::entradas[i];
        if (ruta != e.ruta) continue;
        std::string r(e.original, '\0');
        std::size_t n = e.original;
        // n goes in as the room available and comes out as the bytes written. A result of another
        // size counts as a failure, so a partial file is not served.
        auto estado = BrotliDecoderDecompress(e.comprimido, generado::datos + e.desde, &n,
                                              reinterpret_cast<uint8_t*>(r.data()));
        if (estado != BROTLI_DECODER_RESULT_SUCCESS || n != e.original) return std::nullopt;
        return r;
    }
    return std::nullopt;
}

std::string_view hashes_pagina(std::string_view ruta) {
    for (std::size_t i = 0; i < generado::num_paginas; ++i)
        if (ruta == generado::paginas[i].ruta) return generado::paginas[i].fuentes;
    // An unlisted page yields an empty view, not an error.
    return {};
}

std::string_view hashes_globales() { return generado::hashes_globales; }
std::string_view puente_js() { return generado::puente_js; }
std::string_view icono_svg() { return generado::icono_svg; }

std::string tipo_de_contenido(std::string_view ruta) {
    // Takes what follows the last dot, in lower case: "/a/b.min.JS" gives "js". Without a dot, or
    // with an unlisted extension, the answer is application/octet-stream.
    auto punto = ruta.rfind('.');
    std::string ext = punto == std::string_view::npos ? "" : std::string(ruta.substr(punto + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    static const std::pair<const char*, const char*> tipos[] = {
        {"html", "text/html; charset=utf-8"},   {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},     {"json", "application/json"},
        {"svg", "image/svg+xml"},               {"png", "image/png"},
        {"jpg", "image/jpeg"},                  {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},                 {"gif", "image/gif"},
        {"ico", "image/x-icon"},                {"woff", "font/woff"},
        {"woff2", "font/woff2"},                {"ttf", "font/ttf"},
        {"txt", "text/plain; charset=utf-8"},   {"wasm", "application/wasm"},
        {"map", "application/json"},
    };
    for (auto& [e, t] : tipos)
        if (ext == e) return t;
    return "application/octet-stream";
}

}  // namespace brevian::plataforma
