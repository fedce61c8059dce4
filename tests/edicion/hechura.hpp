// Documentos pequeños hechos con el modelo de objetos para las pruebas de contenido.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/comun/documento.hpp"

namespace prueba {

namespace pdf = brevian::pdf;

// El documento de esos bytes; uno vacío (y la prueba falla) si no carga.
inline pdf::Documento cargar(const std::string& bytes) {
    auto d = brevian::motor::cargar_documento(bytes);
    if (!d) {
        // ADD_FAILURE marks the test and lets it go on. A fatal ASSERT cannot be used here, since
        // it returns without a value and this function must return a document.
        ADD_FAILURE() << d.error().texto();
        return pdf::Documento::nuevo();
    }
    return std::move(*d);
}

// Cuelga las páginas de un nodo /Pages (con `recursos_arbol`, si se dan), pone el catálogo
// y guarda el documento.
inline std::string con_arbol(pdf::Documento d, const std::vector<pdf::IdObjeto>& paginas,
                             std::optional<pdf::Diccionario> recursos_arbol = std::nullopt) {
    // The pages must already be objects of d, since the array stores references to them and not
    // the pages themselves.
    pdf::Array kids;
    for (auto idp : paginas) kids.emplace_back(idp);
    pdf::Diccionario arbol;
    arbol.fijar("Type", pdf::Objeto::nombre("Pages"));
    arbol.fijar("Kids", pdf::Objeto(std::move(kids)));
    // The tree has a single level, so the number of kids is also the number of leaf pages that
    // Count has to state.
    arbol.fijar("Count", pdf::Objeto(static_cast<int64_t>(paginas.size())));
    if (recursos_arbol) arbol.fijar("Resources", pdf::Objeto(std::move(*recursos_arbol)));
    auto ida = d.anadir(pdf::Objeto(std::move(arbol)));
    // Parent can only be set now: the tree node gets its number when it is added, and it had to be
    // built from the page numbers first. Each id must name a dictionary in d, because the result
    // is used without a check.
    for (auto idp : paginas) d.objeto_mut(idp)->como_diccionario()->fijar("Parent", pdf::Objeto(ida));
    pdf::Diccionario cat;
    cat.fijar("Type", pdf::Objeto::nombre("Catalog"));
    cat.fijar("Pages", pdf::Objeto(ida));
    // Readers enter the file through Root, so the catalog must be in the trailer before the
    // document is saved.
    d.trailer.fijar("Root", pdf::Objeto(d.anadir(pdf::Objeto(std::move(cat)))));
    auto bytes = brevian::motor::guardar_documento(std::move(d));
    if (!bytes) ADD_FAILURE() << bytes.error().texto();
    // If saving fails the test is marked as failed and the caller receives an empty string.
    return bytes.value_or(std::string());
}

// The data is given uncompressed in both cases; comprimido asks documento to compress it while
// building the stream.
struct FlujoPrueba {
    std::string datos;
    bool comprimido = false;
};

// Documento con una página por lista de flujos; `compartido` pone el primer flujo de la
// primera página también en la segunda.
// `recursos_arbol` va en el nodo /Pages, de donde lo heredan las páginas.
inline std::string documento(const std::vector<std::vector<FlujoPrueba>>& paginas, bool compartido = false,
                             std::optional<std::string> filtro_raro = std::nullopt,
                             std::optional<pdf::Diccionario> recursos_arbol = std::nullopt,
                             std::function<void(pdf::Documento&, pdf::Diccionario&)> ajustar_pagina = {}) {
    pdf::Documento d = pdf::Documento::nuevo();
    std::vector<pdf::IdObjeto> ids_pag;
    // Number of the first stream created in the whole document, whichever page it belongs to.
    std::optional<pdf::IdObjeto> primero;
    for (const auto& flujos : paginas) {
        pdf::Array contenidos;
        // While the first page is being built there is nothing to share yet, so it is skipped
        // there. Later pages get the shared stream ahead of their own: with {a} and {b}, the
        // second page draws a and then b.
        if (compartido && primero) contenidos.emplace_back(*primero);
        for (const auto& f : flujos) {
            pdf::Flujo s;
            if (f.comprimido) {
                s.fijar_datos(pdf::codificar_flate(f.datos));
                // The bytes were encoded by hand, so the dictionary has to declare the filter or a
                // reader would take the compressed bytes for page content.
                s.dic.fijar("Filter", pdf::Objeto::nombre("FlateDecode"));
            } else {
                s.fijar_datos_planos(f.datos);
            }
            auto id = d.anadir(pdf::Objeto(std::move(s)));
            if (!primero) primero = id;
            contenidos.emplace_back(id);
        }
        // Adds, at the end of each page, a stream whose filter no reader knows, to see how content
        // that cannot be decoded is handled.
        if (filtro_raro) {
            pdf::Flujo s;
            s.fijar_datos_planos(*filtro_raro);
            s.dic.fijar("Filter", pdf::Objeto::nombre("FiltroQueNoExiste"));
            contenidos.emplace_back(d.anadir(pdf::Objeto(std::move(s))));
        }
        pdf::Diccionario pag;
        pag.fijar("Type", pdf::Objeto::nombre("Page"));
        pag.fijar("MediaBox", pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(612), pdf::Objeto(792)});
        // A page without streams has no Contents entry at all, not an empty array.
        if (!contenidos.empty()) pag.fijar("Contents", pdf::Objeto(std::move(contenidos)));
        // Runs after the default entries and before the page is added, so the callback can replace
        // any of them and can also add objects to the document. An empty function is skipped.
        if (ajustar_pagina) ajustar_pagina(d, pag);
        ids_pag.push_back(d.anadir(pdf::Objeto(std::move(pag))));
    }
    return con_arbol(std::move(d), ids_pag, std::move(recursos_arbol));
}

// Página de 612 × 792 con la fuente /F1 (Helvetica) y la imagen /Im1 (1 × 1), un flujo de
// contenido por cadena.
inline std::string pagina_con(const std::vector<std::string>& flujos, bool comprimir = false) {
    pdf::Documento d = pdf::Documento::nuevo();
    pdf::Array contenidos;
    for (const auto& s : flujos) {
        pdf::Flujo f;
        f.fijar_datos_planos(s);
        if (comprimir) pdf::comprimir_flujo(f);
        contenidos.emplace_back(d.anadir(std::move(f)));
    }
    pdf::Diccionario fuente;
    fuente.fijar("Type", pdf::Objeto::nombre("Font"));
    fuente.fijar("Subtype", pdf::Objeto::nombre("Type1"));
    fuente.fijar("BaseFont", pdf::Objeto::nombre("Helvetica"));
    pdf::Diccionario fuentes;
    // The font is an indirect object while the resource dictionaries are written directly inside
    // the page.
    fuentes.fijar("F1", pdf::Objeto(d.anadir(pdf::Objeto(std::move(fuente)))));
    pdf::Flujo img;
    img.dic.fijar("Type", pdf::Objeto::nombre("XObject"));
    img.dic.fijar("Subtype", pdf::Objeto::nombre("Image"));
    img.dic.fijar("Width", pdf::Objeto(1));
    img.dic.fijar("Height", pdf::Objeto(1));
    img.dic.fijar("ColorSpace", pdf::Objeto::nombre("DeviceGray"));
    img.dic.fijar("BitsPerComponent", pdf::Objeto(8));
    // One pixel of one 8-bit component is exactly one byte, here a mid grey. The length has to
    // change along with Width, Height or BitsPerComponent.
    img.fijar_datos_planos(std::string(1, '\x80'));
    pdf::Diccionario xobj;
    xobj.fijar("Im1", pdf::Objeto(d.anadir(pdf::Objeto(std::move(img)))));
    pdf::Diccionario rec;
    rec.fijar("Font", pdf::Objeto(std::move(fuentes)));
    rec.fijar("XObject", pdf::Objeto(std::move(xobj)));
    pdf::Diccionario pag;
    pag.fijar("Type", pdf::Objeto::nombre("Page"));
    pag.fijar("MediaBox", pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(612), pdf::Objeto(792)});
    pag.fijar("Resources", pdf::Objeto(std::move(rec)));
    pag.fijar("Contents", pdf::Objeto(std::move(contenidos)));
    auto idp = d.anadir(pdf::Objeto(std::move(pag)));
    return con_arbol(std::move(d), {idp});
}

}  // namespace prueba
