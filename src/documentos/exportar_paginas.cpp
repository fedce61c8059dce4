/*
 * Turns the pages of an open document into plain text or encoded images. Each export builds a list
 * of zero-based page indices and a request string, and a shared helper hands both to
 * recorrer_paginas and passes the replies on in list order. The first error, from a page or from
 * the consumer, ends the run and becomes the result. The whole-text export is the streaming one
 * with a consumer that appends to a string.
 */
#include "src/documentos/exportar_paginas.hpp"

#include <numeric>

#include "src/obreros/trabajos.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::app {

namespace {

// Las respuestas de `pedido` en esas páginas, en orden; el primer error (de una página o de
// `usar`) acaba.
Resultado<void> recorrer(const TrabajoPaginas& t, const std::string& pedido, const std::vector<int>& paginas,
                         const std::function<Resultado<void>(int, std::string)>& usar) {
    // The callback can only answer true or false, so the error that stopped the run is kept here
    // and returned after the loop. A failure of recorrer_paginas itself returns earlier, through
    // the macro.
    std::optional<Error> error;
    BRV_PROBAR_VACIO(recorrer_paginas(t, pedido, paginas, [&](int p, Resultado<std::string> r) {
        Resultado<void> u = r ? usar(p, std::move(*r)) : std::unexpected(std::move(r).error());
        if (!u) {
            error = std::move(u).error();
            return false;
        }
        return true;
    }));
    if (error) return std::unexpected(std::move(*error));
    return {};
}

}  // namespace

Resultado<void> recorrer_texto_documento(const TrabajoPaginas& t,
                                         const std::function<Resultado<void>(std::string_view)>& escribir,
                                         const std::function<void(std::size_t, std::size_t)>& progreso) {
    // A negative count is clamped to 0, since converting it to size_t would ask for a huge vector.
    std::vector<int> paginas(static_cast<std::size_t>(std::max(0, t.doc.paginas())));
    std::iota(paginas.begin(), paginas.end(), 0);
    return recorrer(t, trabajos::pedido_texto(), paginas, [&](int p, std::string s) -> Resultado<void> {
        // The separator goes before each page except the first, so three pages get two separators
        // and none trails the text.
        if (p > 0) BRV_PROBAR_VACIO(escribir("\n\f"));
        BRV_PROBAR_VACIO(escribir(s));
        // Reported only once the page is written: page 0 of 3 gives (1, 3).
        if (progreso) progreso(std::size_t(p) + 1, paginas.size());
        return {};
    });
}

Resultado<std::string> texto_documento(const TrabajoPaginas& t,
                                       const std::function<void(std::size_t, std::size_t)>& progreso) {
    std::string texto;
    // On failure the partial text is dropped and only the error is returned.
    BRV_PROBAR_VACIO(recorrer_texto_documento(
        t, [&](std::string_view s) -> Resultado<void> {
            texto += s;
            return {};
        },
        progreso));
    return texto;
}

Resultado<std::vector<std::string>> imagenes_documento(const TrabajoPaginas& t,
                                                       const std::optional<std::vector<uint32_t>>& lista,
                                                       float dpi, motor::FormatoImagen formato,
                                                       uint8_t calidad) {
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(dpi >= 36.0f && dpi <= 600.0f)) return fallo("la resolución debe estar entre 36 y 600 ppp");
    const int cuenta = t.doc.paginas();
    std::vector<int> paginas;
    if (lista) {
        for (uint32_t i : *lista) {
            // The INT32_MAX test must come first: 4294967295 cast to int would be -1 and pass as
            // below the count.
            if (i > uint32_t(INT32_MAX) || int(i) >= cuenta) {
                // La primera que no existe corta ahí, como en el camino de siempre; las
                // anteriores se hacen igual para dar el mismo error que él si alguna falla.
                std::vector<std::string> r;
                // With 5 pages and the list {0, 7, 1}, page 0 is rendered, its image discarded,
                // and 1 is never looked at.
                auto antes = recorrer(t, trabajos::pedido_imagen(dpi, formato, calidad), paginas,
                                      [&](int, std::string s) -> Resultado<void> {
                                          r.push_back(std::move(s));
                                          return {};
                                      });
                if (!antes) return std::unexpected(std::move(antes).error());
                return con_contexto(Error(formatear("el documento tiene {} páginas", cuenta)),
                                    formatear("la página {} no existe", numero_de_pagina(i)));
            }
            paginas.push_back(int(i));
        }
    } else {
        paginas.resize(static_cast<std::size_t>(std::max(0, cuenta)));
        std::iota(paginas.begin(), paginas.end(), 0);
    }
    // Repeated indices in the list are kept, so each repetition yields its own image.
    std::vector<std::string> r;
    r.reserve(paginas.size());
    BRV_PROBAR_VACIO(recorrer(t, trabajos::pedido_imagen(dpi, formato, calidad), paginas,
                              [&](int, std::string s) -> Resultado<void> {
                                  r.push_back(std::move(s));
                                  return {};
                              }));
    return r;
}

}  // namespace brevian::app
