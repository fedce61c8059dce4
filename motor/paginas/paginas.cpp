/*
 * Performs page-level operations on PDFs: rotating, deleting, reordering, moving, cropping,
 * inserting, replacing, combining, splitting and labelling pages. Two engines share the work.
 * Changes within one document edit its object model and rebuild the page tree through
 * rehacer_arbol, while copying pages between documents and creating new ones goes through PDFium,
 * whose calls here run under the lock from bloquear. The forms that take bytes load or check them
 * first and then hand over to the forms that take an open document. Page positions count from 0 in
 * the code, and become 1-based only in error texts and PDFium range strings.
 */
#include "motor/paginas/paginas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "motor/comun/documento.hpp"
#include "motor/paginas/quitadas.hpp"
#include "motor/servicios/marcadores.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

// The page attributes that PDF lets a page take from its ancestors in the tree. rehacer_arbol
// copies them down before it flattens the tree, because a page would otherwise lose the values
// held by intermediate nodes.
constexpr std::array<std::string_view, 4> kHeredables = {"Resources", "MediaBox", "CropBox", "Rotate"};

// Takes the 0-based position p and the page count n; callers return this error before they index
// anything with p.
Error error_pagina_inexistente(uint64_t p, std::size_t n) {
    return Error(formatear("la página {} no existe (el documento tiene {})", numero_de_pagina(p), n));
}

// Stops at the first position out of range. An empty list passes, so callers that need at least
// one page check that themselves.
Resultado<void> comprobar_posiciones(const std::vector<uint64_t>& paginas, std::size_t n) {
    for (uint64_t p : paginas)
        if (p >= n) return std::unexpected(error_pagina_inexistente(p, n));
    return {};
}

// Flotante de 32 bits a entero con signo truncado, con saturación; NaN da 0.
int64_t truncar_saturando(float v) {
    if (std::isnan(v)) return 0;
    // Written as a float, this bound rounds to 2^63, the first value that no longer fits in
    // int64_t. Casting a float outside the range is undefined behaviour, so both ends are cut off
    // before the cast.
    if (v >= 9.2233720e18f) return std::numeric_limits<int64_t>::max();
    if (v <= -9.2233720e18f) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

uint64_t truncar_sin_signo(float v) {
    // Zero and negative values, like NaN, become 0, since the result is used as a page index.
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 1.8446743e19f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

// A NaN operand is ignored and the other one wins; with std::min alone the result would depend on
// the order of the arguments. Only two NaNs give NaN.
float menor(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
float mayor(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

Error error_no_diccionario(IdObjeto id) {
    return Error(formatear("el objeto {} {} no es un diccionario", id.numero, id.generacion));
}

// --- PDFium ---

struct Escritor {
    // Must stay the first member: PDFium hands back a pointer to base, and escribir_bloque casts
    // it to Escritor to reach salida.
    pdfium::FPDF_FILEWRITE base;
    std::string* salida;
};

// PDFium calls this repeatedly while saving, each time with the next block of the file. Returning
// 1 tells it the block was written; 0 would abort the save.
int escribir_bloque(pdfium::FPDF_FILEWRITE* yo, const void* datos, unsigned long tam) {
    auto* e = reinterpret_cast<Escritor*>(yo);
    e->salida->append(static_cast<const char*>(datos), tam);
    return 1;
}

// Documento creado por PDFium: PDF 1.7. Abierto de bytes: copia completa.
Resultado<std::string> guardar_con_version(const pdfium::Documento& doc) {
    std::string s;
    // The 1 is the version of the FPDF_FILEWRITE structure. e points to the local s, which works
    // because the save finishes within this function.
    Escritor e{{1, &escribir_bloque}, &s};
    auto g = doc.pdfium().bloquear();
    if (!g->FPDF_SaveWithVersion(doc.crudo(g), &e.base, 0, 17))
        return fallo("PDFium no pudo escribir el documento");
    return s;
}

Resultado<std::string> guardar_copia(const pdfium::Documento& doc) {
    std::string s;
    Escritor e{{1, &escribir_bloque}, &s};
    auto g = doc.pdfium().bloquear();
    if (!g->FPDF_SaveAsCopy(doc.crudo(g), &e.base, 0)) return fallo("PDFium no pudo escribir el documento");
    return s;
}

// Rechaza lo cifrado o ilegible antes de que PDFium lo vea.
Resultado<void> comprobar_modelo(std::string_view bytes) {
    // Only the success of loading matters: the model is discarded, and a failure goes back to the
    // caller as the error.
    BRV_PROBAR(auto doc, cargar_documento_prestado(bytes));
    (void)doc;
    return {};
}

// Bytes prestados como revisión de un solo trozo, sin copiarlos: lo que se abra con ellos no
// sale de la función que los recibió.
pdf::Segmentos segmentos_de(std::string_view bytes) { return pdf::Segmentos(pdf::Bytes(nullptr, bytes)); }

Resultado<pdfium::Documento> abrir_pdfium(const pdfium::Pdfium& p, std::string_view bytes) {
    // The segments only borrow bytes, so the buffer must outlive the returned document.
    return pdfium::Documento::abrir_segmentos(p, segmentos_de(bytes));
}

// Las posiciones (desde 0) como rango de PDFium (desde 1), con los tramos seguidos como
// "a-b": 40 000 páginas seguidas son "1-40000" y no una lista de 40 000 números.
std::string texto_rango(const std::vector<uint64_t>& posiciones) {
    // Each turn of the loop takes the longest run that rises by one and writes it as a single
    // term. {0,1,2,5} becomes "1-3,6", and {4,4} becomes "5,5" because a repeat breaks the run.
    // Order and repeats are kept.
    std::string s;
    for (std::size_t i = 0; i < posiciones.size();) {
        std::size_t j = i;
        while (j + 1 < posiciones.size() && posiciones[j + 1] == posiciones[j] + 1) ++j;
        if (!s.empty()) s.push_back(',');
        s += std::to_string(posiciones[i] + 1);
        if (j > i) s += "-" + std::to_string(posiciones[j] + 1);
        i = j + 1;
    }
    return s;
}

Resultado<void> importar(const pdfium::Documento& destino, const pdfium::Documento& fuente,
                         const std::vector<uint64_t>& posiciones, int indice) {
    // The text is built before taking the lock and kept in a variable, so the pointer from c_str
    // stays valid during the call. indice is the 0-based position in destino where the first
    // imported page goes.
    auto rango = texto_rango(posiciones);
    auto g = destino.pdfium().bloquear();
    if (!g->FPDF_ImportPages(destino.crudo(g), fuente.crudo(g), rango.c_str(), indice))
        return fallo("PDFium no pudo importar las páginas");
    return {};
}

// Extracción desde un documento ya abierto y comprobado.
Resultado<std::string> extraer_de(const pdfium::Documento& fuente, const std::vector<uint64_t>& posiciones) {
    // PDFium counts in int; a negative count is raised to 0, as the cast would otherwise turn it
    // into a huge size that lets any position through.
    std::size_t n = static_cast<std::size_t>(std::max(fuente.paginas(), 0));
    BRV_PROBAR_VACIO(comprobar_posiciones(posiciones, n));
    // An empty selection is an error here, so the functions that split by limits must not produce
    // empty ranges.
    if (posiciones.empty()) return fallo("no hay páginas seleccionadas");
    BRV_PROBAR(auto nuevo, pdfium::Documento::crear(fuente.pdfium()));
    BRV_PROBAR_VACIO(importar(nuevo, fuente, posiciones, 0));
    return guardar_con_version(nuevo);
}

// Half-open range: rango(2, 5) gives 2, 3, 4. If b is not greater than a the result is empty.
std::vector<uint64_t> rango(uint64_t a, uint64_t b) {
    std::vector<uint64_t> v;
    v.reserve(b > a ? b - a : 0);
    for (uint64_t i = a; i < b; ++i) v.push_back(i);
    return v;
}

// Abre la fuente de una división: comprobación del modelo y PDFium.
Resultado<pdfium::Documento> abrir_para_dividir(const pdfium::Pdfium& p, std::string_view bytes) {
    BRV_PROBAR_VACIO(comprobar_modelo(bytes));
    return abrir_pdfium(p, bytes);
}

}  // namespace

// --- Árbol de páginas ------------------------------------------------------------------

std::optional<Rectangulo> leer_rectangulo(const Documento& doc, const Objeto& o) {
    // Both the array and its elements may be indirect references, so each is resolved before it is
    // read.
    const Objeto* r = doc.resolver(o);
    const Array* a = r ? r->como_array() : nullptr;
    if (!a || a->size() != 4) return std::nullopt;
    float v[4];
    int n = 0;
    for (const auto& x : *a) {
        const Objeto* e = doc.resolver(x);
        auto num = e ? e->como_numero() : std::nullopt;
        // n cannot pass 4 because the array size was checked above. An element that is not a
        // number is skipped, which leaves n below 4 and makes the whole rectangle unreadable.
        if (num) v[n++] = static_cast<float>(*num);
    }
    if (n < 4) return std::nullopt;
    // PDF allows any two opposite corners, so they are put in order here: [612 792 0 0] is
    // returned as 0, 0, 612, 792.
    return Rectangulo{menor(v[0], v[2]), menor(v[1], v[3]), mayor(v[0], v[2]), mayor(v[1], v[3])};
}

// Gives the rotation in force, inherited or the page's own, with decimals cut off and 0 when it is
// missing or not a number. It is not reduced to 0-359; girar_paginas does that.
int64_t giro_de_pagina(const Documento& doc, IdObjeto pagina) {
    auto v = atributo_heredado(doc, pagina, "Rotate");
    if (!v) return 0;
    const Objeto* r = doc.resolver(*v);
    auto num = r ? r->como_numero() : std::nullopt;
    if (!num) return 0;
    return truncar_saturando(static_cast<float>(*num));
}

namespace {

// El árbol plano con esas páginas, sin podar.
Resultado<void> rehacer_arbol(Documento& doc, const std::vector<IdObjeto>& paginas) {
    // Hangs the given pages, in the given order, directly from the root node of the tree.
    // Intermediate nodes are left without a link from the root, and removing them is the caller's
    // task through podar.
    const Diccionario* cat = doc.catalogo();
    if (!cat) return fallo("el documento no tiene catálogo");
    const Objeto* pages = cat->obtener("Pages");
    auto raiz = pages ? pages->como_referencia() : std::nullopt;
    if (!raiz) return fallo("el catálogo no tiene /Pages como referencia");
    Array kids;
    kids.reserve(paginas.size());
    for (const auto& id : paginas) {
        const Diccionario* d = doc.diccionario(id);
        if (!d || !doc.objeto(id)->como_diccionario()) return std::unexpected(error_no_diccionario(id));
        // Inherited values are gathered before the page is modified, because atributo_heredado
        // depends on the ancestors that the new /Parent will cut off. Attributes the page already
        // has are left alone, since its own value takes precedence.
        std::vector<std::pair<std::string_view, Objeto>> copiar;
        for (auto k : kHeredables)
            if (!d->contiene(k))
                if (auto v = atributo_heredado(doc, id, k)) copiar.emplace_back(k, std::move(*v));
        BRV_PROBAR(Diccionario * m, diccionario_mut(doc, id));
        for (auto& [k, v] : copiar) m->fijar(std::string(k), std::move(v));
        // From here on the page hangs from the root. Pages still to come are not affected: the
        // root keeps its own attributes until the loop has ended.
        m->fijar("Parent", Objeto(*raiz));
        kids.push_back(Objeto(id));
    }
    BRV_PROBAR(Diccionario * r, diccionario_mut(doc, *raiz));
    r->fijar("Kids", Objeto(std::move(kids)));
    // With a flat tree, /Count is simply the number of children.
    r->fijar("Count", Objeto(static_cast<int64_t>(paginas.size())));
    // Each page now carries its own copy of these values, so the ones in the root are redundant.
    // They go last because the loop above still had to read them.
    for (auto k : kHeredables) r->quitar(k);
    return {};
}

}  // namespace

// For changes that keep the same pages or need no cleaning of references to removed ones.
// eliminar_paginas calls rehacer_arbol directly because it has work to do before pruning.
Resultado<void> reconstruir_arbol_paginas(Documento& doc, const std::vector<IdObjeto>& paginas) {
    BRV_PROBAR_VACIO(rehacer_arbol(doc, paginas));
    doc.podar();
    return {};
}

Resultado<std::string> girar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                         int64_t grados) {
    // Checked here as well as in girar_paginas, so a bad angle is rejected before the document is
    // loaded.
    if (grados % 90 != 0) return fallo("el giro debe ser múltiplo de 90°");
    return sobre_bytes(bytes, [&](Documento& d) { return girar_paginas(d, paginas, grados); });
}

// The rotation is relative to the one each page already has. The page is read back on each turn,
// so a position listed twice is rotated twice.
Resultado<void> girar_paginas(Documento& doc, const std::vector<uint64_t>& paginas, int64_t grados) {
    if (grados % 90 != 0) return fallo("el giro debe ser múltiplo de 90°");
    auto ids = ids_de_paginas_documento(doc);
    BRV_PROBAR_VACIO(comprobar_posiciones(paginas, ids.size()));
    int64_t g = grados % 360;
    for (uint64_t p : paginas) {
        // Both terms are reduced before they are added, so the sum cannot overflow even when
        // giro_de_pagina returns a saturated value.
        int64_t actual = giro_de_pagina(doc, ids[p]) % 360;
        int64_t nuevo = (actual + g) % 360;
        // In C++ the remainder keeps the sign of the dividend: 0 turned by -90 gives -90, which is
        // stored as 270. Likewise 270 turned by -450 gives 270 - 90 = 180.
        if (nuevo < 0) nuevo += 360;
        BRV_PROBAR(Diccionario * d, diccionario_mut(doc, ids[p]));
        d->fijar("Rotate", Objeto(nuevo));
    }
    return {};
}

Resultado<std::string> eliminar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas) {
    return sobre_bytes(bytes, [&](Documento& d) { return eliminar_paginas(d, paginas); });
}

Resultado<void> eliminar_paginas(Documento& doc, const std::vector<uint64_t>& paginas) {
    auto ids = ids_de_paginas_documento(doc);
    BRV_PROBAR_VACIO(comprobar_posiciones(paginas, ids.size()));
    // One mark for each page, so repeated positions do no harm and the remaining pages keep their
    // order.
    std::vector<char> quitar(ids.size(), 0);
    for (uint64_t p : paginas) quitar[p] = 1;
    std::vector<IdObjeto> quedan, fuera;
    for (std::size_t i = 0; i < ids.size(); ++i) (quitar[i] ? fuera : quedan).push_back(ids[i]);
    // Checked before the tree is touched, so this error leaves the document as it was.
    if (quedan.empty()) return fallo("un PDF debe tener al menos una página");
    // Lo que aún nombra las quitadas (campos, marcadores, enlaces, estructura…) las mantendría
    // en el archivo.
    BRV_PROBAR_VACIO(rehacer_arbol(doc, quedan));
    BRV_PROBAR_VACIO(soltar_paginas(doc, fuera, quedan));
    // Pruning comes last, once neither the tree nor the references cleaned by soltar_paginas hold
    // on to the removed pages. Done earlier, it would still find them in use.
    doc.podar();
    return {};
}

Resultado<std::string> reordenar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& orden) {
    return sobre_bytes(bytes, [&](Documento& d) { return reordenar_paginas(d, orden); });
}

// orden[i] is the current position of the page that will end up at i: {2, 0, 1} brings the third
// page to the front.
Resultado<void> reordenar_paginas(Documento& doc, const std::vector<uint64_t>& orden) {
    auto ids = ids_de_paginas_documento(doc);
    std::size_t n = ids.size();
    if (orden.size() != n) return fallo("el nuevo orden tiene {} páginas y el documento {}", orden.size(), n);
    std::vector<char> visto(n, 0);
    std::vector<IdObjeto> nuevas;
    nuevas.reserve(n);
    for (uint64_t p : orden) {
        // With exactly n entries, all in range and none repeated, orden has to be a full
        // permutation, so no page can be lost or duplicated.
        if (p >= n || visto[p]) return fallo("orden de páginas no válido");
        visto[p] = 1;
        nuevas.push_back(ids[p]);
    }
    return reconstruir_arbol_paginas(doc, nuevas);
}

Resultado<std::string> mover_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                         uint64_t destino) {
    return sobre_bytes(bytes, [&](Documento& d) { return mover_paginas(d, paginas, destino); });
}

// destino counts among the pages that stay, not in the original document. With 5 pages, moving {3,
// 1} to 1 leaves 0, 2, 4 and gives the order 0, 1, 3, 2, 4.
Resultado<void> mover_paginas(Documento& doc, const std::vector<uint64_t>& paginas, uint64_t destino) {
    std::size_t n = doc.num_paginas();
    BRV_PROBAR_VACIO(comprobar_posiciones(paginas, n));
    std::vector<uint64_t> bloque = paginas;
    // The block moves in document order whatever the order of the list, and repeats are removed
    // because reordenar_paginas would reject them.
    std::sort(bloque.begin(), bloque.end());
    bloque.erase(std::unique(bloque.begin(), bloque.end()), bloque.end());
    std::vector<char> movida(n, 0);
    for (uint64_t p : bloque) movida[p] = 1;
    std::vector<uint64_t> quedan;
    for (uint64_t i = 0; i < n; ++i)
        if (!movida[i]) quedan.push_back(i);
    // A destination beyond the remaining pages means the end.
    uint64_t k = std::min<uint64_t>(destino, quedan.size());
    std::vector<uint64_t> orden(quedan.begin(), quedan.begin() + static_cast<std::ptrdiff_t>(k));
    orden.insert(orden.end(), bloque.begin(), bloque.end());
    orden.insert(orden.end(), quedan.begin() + static_cast<std::ptrdiff_t>(k), quedan.end());
    return reordenar_paginas(doc, orden);
}

// --- Páginas entre documentos -----------------------------------------------------------

namespace {

// Width and height in whole millimetres, upright, with the width as the smaller side.
// tamano_pagina_en_blanco relies on this and tries the turned sheet separately.
constexpr TamanoPapel kPapeles[] = {
    {"A0", 841, 1189}, {"A1", 594, 841}, {"A2", 420, 594}, {"A3", 297, 420}, {"A4", 210, 297},
    {"A5", 148, 210}, {"A6", 105, 148}, {"A7", 74, 105}, {"A8", 52, 74}, {"A9", 37, 52},
    {"A10", 26, 37}, {"B0", 1000, 1414}, {"B1", 707, 1000}, {"B2", 500, 707}, {"B3", 353, 500},
    {"B4", 250, 353}, {"B5", 176, 250}, {"B6", 125, 176}, {"B7", 88, 125}, {"B8", 62, 88},
    {"B9", 44, 62}, {"B10", 31, 44}, {"C0", 917, 1297}, {"C1", 648, 917}, {"C2", 458, 648},
    {"C3", 324, 458}, {"C4", 229, 324}, {"C5", 162, 229}, {"C6", 114, 162}, {"C7", 81, 114},
    {"C8", 57, 81}, {"C9", 40, 57}, {"C10", 28, 40}, {"DL", 110, 220},
    {"Carta", 216, 279}, {"Legal", 216, 356}, {"Tabloide", 279, 432}, {"Ejecutivo", 184, 267},
    {"Media carta", 140, 216}, {"Legal junior", 127, 203}, {"Carta gubernamental", 203, 267},
    {"ANSI C", 432, 559}, {"ANSI D", 559, 864}, {"ANSI E", 864, 1118},
    {"Folio", 210, 330}, {"Oficio", 216, 340}, {"JIS B4", 257, 364}, {"JIS B5", 182, 257},
};

// Cuts off to whole millimetres and does not round: 600 points are 211.67 mm and give 211.
uint32_t a_mm(float puntos) {
    double mm = static_cast<double>(puntos) / 72.0 * 25.4;
    // Written as a negation so that NaN also ends up here, together with zero and negative sizes.
    if (!(mm > 0)) return 0;
    if (mm > 4e9) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(mm);
}

float a_puntos(uint32_t mm) { return static_cast<float>(mm / 25.4 * 72.0); }

}  // namespace

// A view over the constant table; it stays valid for the whole run and the caller does not own it.
std::span<const TamanoPapel> tamanos_papel() { return kPapeles; }

// Replaces a size close to a known paper with that paper's exact size. 596 × 843 points come to
// 210 × 297 mm, so the result is A4 at 595.28 × 841.89. Sizes that match nothing are returned
// unchanged.
std::pair<float, float> tamano_pagina_en_blanco(float ancho, float alto) {
    uint32_t w = a_mm(ancho), h = a_mm(alto);
    for (const auto& p : kPapeles)
        if (p.ancho_mm == w && p.alto_mm == h) return {a_puntos(p.ancho_mm), a_puntos(p.alto_mm)};
    // Second pass for landscape sheets: it compares with the sides swapped and returns them
    // swapped too, so the orientation asked for is kept.
    for (const auto& p : kPapeles)
        if (p.ancho_mm == h && p.alto_mm == w) return {a_puntos(p.alto_mm), a_puntos(p.ancho_mm)};
    return {ancho, alto};
}

Resultado<std::string> extraer_paginas_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                           const std::vector<uint64_t>& paginas) {
    BRV_PROBAR_VACIO(comprobar_modelo(bytes));
    BRV_PROBAR(auto fuente, abrir_pdfium(pdfium, bytes));
    return extraer_de(fuente, paginas);
}

// For a source the caller has already opened; unlike extraer_paginas_pdf, it does not run
// comprobar_modelo.
Resultado<std::string> extraer_paginas(const pdfium::Documento& fuente, const std::vector<uint64_t>& paginas) {
    return extraer_de(fuente, paginas);
}

Resultado<std::string> documento_nuevo_pdf(const pdfium::Pdfium& pdfium,
                                           const std::vector<std::pair<float, float>>& paginas) {
    BRV_PROBAR(auto doc, pdfium::Documento::crear(pdfium));
    {
        // The guard lives only inside this block, so the lock is released before the document is
        // saved.
        auto g = pdfium.bloquear();
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            pdfium::FPDF_PAGE p =
                g->FPDFPage_New(doc.crudo(g), static_cast<int>(i), paginas[i].first, paginas[i].second);
            if (!p) return fallo("PDFium no pudo crear la página: {}", pdfium::texto_error_pdfium(g->FPDF_GetLastError()));
            // PDFium hands over an open page that has to be closed; the page itself stays in the
            // document.
            g->FPDF_ClosePage(p);
        }
    }
    return pdfium::guardar_pdfium_version(doc, 0, 17);
}

Resultado<std::string> insertar_en_blanco_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                              uint64_t posicion, float ancho, float alto) {
    BRV_PROBAR_VACIO(comprobar_modelo(bytes));
    return insertar_en_blanco(pdfium, segmentos_de(bytes), posicion, ancho, alto);
}

// Does not run comprobar_modelo on actual: the form that takes bytes does so before calling, and
// other callers answer for what they pass.
Resultado<std::string> insertar_en_blanco(const pdfium::Pdfium& pdfium, const pdf::Segmentos& actual,
                                          uint64_t posicion, float ancho, float alto) {
    BRV_PROBAR(auto doc, pdfium::Documento::abrir_segmentos(pdfium, actual));
    auto n = static_cast<uint64_t>(std::max(doc.paginas(), 0));
    // posicion equal to n is valid and adds the page at the end.
    if (posicion > n) return fallo("posición de inserción fuera del documento");
    // isfinite discards NaN and infinities, and the upper limit is the same one named in the error
    // text.
    auto valido = [](float v) { return std::isfinite(v) && v >= 1.0f && v <= kLadoMaximoPagina; };
    if (!valido(ancho) || !valido(alto))
        return fallo("tamaño de página no válido: {} × {} puntos (de 1 a {})", ancho, alto, kLadoMaximoPagina);
    auto [w, h] = tamano_pagina_en_blanco(ancho, alto);
    {
        // Closed block again: guardar_copia takes the lock itself, so this guard must be gone by
        // then.
        auto g = pdfium.bloquear();
        pdfium::FPDF_PAGE p = g->FPDFPage_New(doc.crudo(g), static_cast<int>(posicion), w, h);
        if (!p) return fallo("PDFium no pudo crear la página: {}", pdfium::texto_error_pdfium(g->FPDF_GetLastError()));
        g->FPDF_ClosePage(p);
    }
    return guardar_copia(doc);
}

Resultado<std::string> insertar_desde_archivo_pdf(const pdfium::Pdfium& pdfium, std::string_view destino,
                                                  std::string_view fuente,
                                                  const std::optional<std::vector<uint64_t>>& fuente_paginas,
                                                  uint64_t posicion) {
    // Only destino is checked here; insertar_desde_archivo checks fuente itself.
    BRV_PROBAR_VACIO(comprobar_modelo(destino));
    return insertar_desde_archivo(pdfium, segmentos_de(destino), fuente, fuente_paginas, posicion);
}

Resultado<std::string> insertar_desde_archivo(const pdfium::Pdfium& pdfium, const pdf::Segmentos& destino,
                                              std::string_view fuente,
                                              const std::optional<std::vector<uint64_t>>& fuente_paginas,
                                              uint64_t posicion) {
    BRV_PROBAR_VACIO(comprobar_modelo(fuente));
    BRV_PROBAR(auto dd, pdfium::Documento::abrir_segmentos(pdfium, destino));
    BRV_PROBAR(auto df, abrir_pdfium(pdfium, fuente));
    auto m = static_cast<uint64_t>(std::max(df.paginas(), 0));
    // Without a list, the whole source is inserted. With one, its order is kept, and the positions
    // are checked before anything is imported.
    std::vector<uint64_t> pos = fuente_paginas ? *fuente_paginas : rango(0, m);
    BRV_PROBAR_VACIO(comprobar_posiciones(pos, m));
    const auto n = static_cast<uint64_t>(std::max(dd.paginas(), 0));
    if (n < posicion) return fallo("posición de inserción fuera del documento");
    // PDFium busca el sitio de cada página nueva recorriendo las hojas del árbol, así que
    // insertar m páginas en medio cuesta del orden de m²; al final las añade sin buscar. Se
    // añaden al final y luego se ponen en su sitio con el modelo de objetos.
    BRV_PROBAR_VACIO(importar(dd, df, pos, static_cast<int>(n)));
    BRV_PROBAR(std::string junto, guardar_copia(dd));
    // At the end, the pages are already in place, which saves loading the result again to reorder
    // it.
    if (posicion == n) return junto;
    // Builds the order in three parts: what comes before, the new pages (now from n on) and the
    // rest. With n = 5, posicion = 2 and 3 new pages it is 0, 1, 5, 6, 7, 2, 3, 4.
    std::vector<uint64_t> orden = rango(0, posicion);
    for (uint64_t i = n; i < n + pos.size(); ++i) orden.push_back(i);
    for (uint64_t i = posicion; i < n; ++i) orden.push_back(i);
    return reordenar_paginas_pdf(junto, orden);
}

namespace {

// Las páginas que se reemplazan: tantas como las que llegan, seguidas; da la primera.
Resultado<uint64_t> primera_a_reemplazar(const std::vector<uint64_t>& paginas_destino,
                                         const std::vector<uint64_t>& paginas_fuente) {
    if (paginas_destino.empty() || paginas_destino.size() != paginas_fuente.size())
        return fallo("hay que reemplazar el mismo número de páginas que se toman del otro archivo");
    // A sorted copy is checked, so the caller may list the pages in any order: {6, 4, 5} is valid
    // and gives 4. A repeat such as {4, 4} fails because it is not a step of one.
    auto orden = paginas_destino;
    std::sort(orden.begin(), orden.end());
    for (std::size_t i = 1; i < orden.size(); ++i)
        if (orden[i] != orden[i - 1] + 1) return fallo("las páginas a reemplazar deben ser consecutivas");
    return orden.front();
}

}  // namespace

Resultado<std::string> reemplazar_paginas_pdf(const pdfium::Pdfium& pdfium, std::string_view destino,
                                              const std::vector<uint64_t>& paginas_destino,
                                              std::string_view fuente,
                                              const std::vector<uint64_t>& paginas_fuente) {
    // Checked before the destination is loaded, and the value is not needed yet.
    // reemplazar_paginas repeats it because it can also be called directly.
    BRV_PROBAR_VACIO(primera_a_reemplazar(paginas_destino, paginas_fuente));
    BRV_PROBAR_VACIO(comprobar_modelo(destino));
    return reemplazar_paginas(pdfium, segmentos_de(destino), paginas_destino, fuente, paginas_fuente);
}

Resultado<std::string> reemplazar_paginas(const pdfium::Pdfium& pdfium, const pdf::Segmentos& destino,
                                          const std::vector<uint64_t>& paginas_destino, std::string_view fuente,
                                          const std::vector<uint64_t>& paginas_fuente) {
    BRV_PROBAR(uint64_t f, primera_a_reemplazar(paginas_destino, paginas_fuente));
    const uint64_t k = paginas_destino.size();
    // Inserts first and deletes afterwards, because eliminar_paginas refuses to leave a document
    // without pages and that would prevent replacing the whole of it.
    BRV_PROBAR(auto insertado, insertar_desde_archivo(pdfium, destino, fuente, paginas_fuente, f));
    // The new pages take f to f + k - 1 and push the old ones to f + k. With f = 2 and k = 3,
    // positions 5, 6 and 7 are deleted. If the range ran past the end of destino, the position
    // check in eliminar_paginas fails here.
    return eliminar_paginas_pdf(insertado, rango(f + k, f + 2 * k));
}

Resultado<std::string> combinar_pdfs(const pdfium::Pdfium& pdfium, const std::vector<std::string_view>& archivos,
                                     const std::vector<std::string>& nombres) {
    if (archivos.empty()) return fallo("no hay archivos que combinar");
    // Adds to an error which file caused it: by name if there is one, or by its 1-based number
    // when numero is set. nombres may be shorter than archivos or empty.
    auto de = [&](std::size_t i, Error e, bool numero) -> Error {
        if (i < nombres.size()) return std::move(e).contexto(formatear("no se puede combinar {}", nombres[i]));
        return numero ? std::move(e).contexto(formatear("el archivo {} no se pudo abrir", i + 1)) : std::move(e);
    };
    // All the files are checked before the first import, so an unreadable one at the end of the
    // list fails before any copying starts.
    for (std::size_t i = 0; i < archivos.size(); ++i)
        if (auto r = comprobar_modelo(archivos[i]); !r) return std::unexpected(de(i, std::move(r).error(), false));
    BRV_PROBAR(auto nuevo, pdfium::Documento::crear(pdfium));
    for (std::size_t i = 0; i < archivos.size(); ++i) {
        auto d = abrir_pdfium(pdfium, archivos[i]);
        if (!d) return std::unexpected(de(i, std::move(d).error(), true));
        int n = d->paginas();
        std::vector<int> indices(static_cast<std::size_t>(std::max(n, 0)));
        for (int k = 0; k < n; ++k) indices[static_cast<std::size_t>(k)] = k;
        // Taken after abrir_pdfium has finished. As g is declared after d, it is also destroyed
        // first, so the lock is released before the source document goes away.
        auto g = pdfium.bloquear();
        // The current page count is the insertion position that puts this file after the previous
        // ones.
        int destino = g->FPDF_GetPageCount(nuevo.crudo(g));
        if (!g->FPDF_ImportPagesByIndex(nuevo.crudo(g), d->crudo(g), indices.data(), indices.size(), destino))
            return std::unexpected(de(i, Error("PDFium no pudo importar las páginas"), false));
    }
    return guardar_con_version(nuevo);
}

Resultado<std::string> recortar_margenes_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                             Rectangulo caja) {
    return sobre_bytes(bytes, [&](Documento& d) { return recortar_margenes(d, paginas, caja); });
}

// Only /CropBox changes: the content outside the box stays in the file and is merely not shown.
Resultado<void> recortar_margenes(Documento& doc, const std::vector<uint64_t>& paginas, Rectangulo caja) {
    auto ids = ids_de_paginas_documento(doc);
    BRV_PROBAR_VACIO(comprobar_posiciones(paginas, ids.size()));
    for (uint64_t p : paginas) {
        // US Letter in points, used when the page has no /MediaBox or it cannot be read.
        Rectangulo media{0, 0, 612, 792};
        if (auto v = atributo_heredado(doc, ids[p], "MediaBox"))
            if (auto r = leer_rectangulo(doc, *v)) media = *r;
        // Intersection of the box with the page: {50, 50, 700, 700} on 612 × 792 becomes {50, 50,
        // 612, 700}. A NaN side of caja falls back to that side of the page, since mayor and menor
        // ignore it.
        Rectangulo c{mayor(caja.x0, media.x0), mayor(caja.y0, media.y0), menor(caja.x1, media.x1),
                     menor(caja.y1, media.y1)};
        // Requires at least one point on each side, which also rejects boxes that are inverted or
        // lie outside the page. The negated comparison makes NaN fail too.
        if (!(c.x1 - c.x0 >= 1.0f) || !(c.y1 - c.y0 >= 1.0f)) return fallo("el recorte deja la página {} vacía", p + 1);
        BRV_PROBAR(Diccionario * d, diccionario_mut(doc, ids[p]));
        // Written on the page itself, where it takes precedence over an inherited /CropBox and
        // leaves the other pages untouched.
        d->fijar("CropBox", Objeto(Array{Objeto(double{c.x0}), Objeto(double{c.y0}), Objeto(double{c.x1}),
                                         Objeto(double{c.y1})}));
    }
    return {};
}

// --- División -----------------------------------------------------------------------------

Resultado<std::vector<std::string>> partes_por_cortes(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                      const std::vector<uint64_t>& limites) {
    // Fewer than two limits do not define any part, so the result is empty and the file is not
    // even opened.
    if (limites.size() < 2) return std::vector<std::string>{};
    BRV_PROBAR(auto fuente, abrir_para_dividir(pdfium, bytes));
    return partes_por_cortes(fuente, limites);
}

Resultado<std::vector<std::string>> partes_por_cortes(const pdfium::Documento& fuente,
                                                      const std::vector<uint64_t>& limites) {
    std::vector<std::string> partes;
    if (limites.size() < 2) return partes;
    // Each pair of neighbouring limits is a half-open part: {0, 3, 7} gives pages 0-2 and 3-6.
    // Limits must rise strictly, because an empty range makes extraer_de fail and the whole split
    // with it.
    for (std::size_t i = 0; i + 1 < limites.size(); ++i) {
        BRV_PROBAR(auto parte, extraer_de(fuente, rango(limites[i], limites[i + 1])));
        partes.push_back(std::move(parte));
    }
    return partes;
}

Resultado<std::vector<std::string>> partes_cada(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                uint64_t paginas, uint64_t n) {
    if (n == 0) return fallo("el número de páginas por parte debe ser mayor que cero");
    std::vector<uint64_t> limites;
    // The step is limited to what remains, so s cannot overflow with a huge n. With 7 pages in
    // parts of 3 the limits are 0, 3, 6 and, added afterwards, 7.
    for (uint64_t s = 0; s < paginas; s += std::min(n, paginas - s)) limites.push_back(s);
    limites.push_back(paginas);
    if (paginas == 0) return std::vector<std::string>{};
    return partes_por_cortes(pdfium, bytes, limites);
}

// Same limits as the form that takes bytes, but over a source already open. paginas comes from the
// caller and is only compared with the real count when each part is extracted.
Resultado<std::vector<std::string>> partes_cada(const pdfium::Documento& fuente, uint64_t paginas, uint64_t n) {
    if (n == 0) return fallo("el número de páginas por parte debe ser mayor que cero");
    std::vector<uint64_t> limites;
    for (uint64_t s = 0; s < paginas; s += std::min(n, paginas - s)) limites.push_back(s);
    limites.push_back(paginas);
    if (paginas == 0) return std::vector<std::string>{};
    return partes_por_cortes(fuente, limites);
}

// Drops bookmarks without a destination page or with one past the end. The rest keep their order,
// on which dividir_por_marcadores relies to break ties.
std::vector<std::pair<uint64_t, std::string>> marcadores_con_pagina(std::vector<MarcadorPagina> marcadores,
                                                                    uint64_t paginas) {
    std::vector<std::pair<uint64_t, std::string>> v;
    for (auto& m : marcadores)
        if (m.pagina && *m.pagina < paginas) v.emplace_back(*m.pagina, std::move(m.titulo));
    return v;
}

namespace {

uint64_t contar(const pdfium::Documento& d) { return static_cast<uint64_t>(std::max(d.paginas(), 0)); }

}  // namespace

Resultado<std::vector<std::string>> dividir_por_cortes(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                       const std::vector<uint64_t>& cortes) {
    BRV_PROBAR(auto fuente, abrir_para_dividir(pdfium, bytes));
    return dividir_por_cortes(fuente, cortes);
}

// Each cut is the position where a new part starts. With 10 pages, {7, 3, 3, 0, 12} gives the
// limits 0, 3, 7, 10.
Resultado<std::vector<std::string>> dividir_por_cortes(const pdfium::Documento& fuente,
                                                       const std::vector<uint64_t>& cortes) {
    uint64_t n = contar(fuente);
    std::vector<uint64_t> limites{0};
    // 0 and n are added separately, so cuts at the ends or outside are ignored here; together with
    // removing repeats, this avoids empty parts.
    for (uint64_t c : cortes)
        if (c > 0 && c < n) limites.push_back(c);
    std::sort(limites.begin(), limites.end());
    limites.erase(std::unique(limites.begin(), limites.end()), limites.end());
    limites.push_back(n);
    return partes_por_cortes(fuente, limites);
}

Resultado<std::vector<std::string>> dividir_cada(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                 uint64_t paginas_por_parte) {
    if (paginas_por_parte == 0) return fallo("el número de páginas por parte debe ser mayor que cero");
    BRV_PROBAR(auto fuente, abrir_para_dividir(pdfium, bytes));
    return dividir_cada(fuente, paginas_por_parte);
}

Resultado<std::vector<std::string>> dividir_cada(const pdfium::Documento& fuente, uint64_t paginas_por_parte) {
    if (paginas_por_parte == 0) return fallo("el número de páginas por parte debe ser mayor que cero");
    return partes_cada(fuente, contar(fuente), paginas_por_parte);
}

Resultado<std::vector<std::string>> dividir_por_tamano(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                       uint64_t maximo_bytes) {
    // Checked before opening the file; the form that takes an open document repeats it for its own
    // callers.
    if (maximo_bytes < 1024) return fallo("el tamaño máximo por parte debe ser de al menos 1 KB");
    BRV_PROBAR(auto fuente, abrir_para_dividir(pdfium, bytes));
    return dividir_por_tamano(fuente, maximo_bytes);
}

// Crecimiento codicioso de cada parte hasta la primera prueba que pasa del máximo. Se
// busca ese punto con pasos que se doblan y luego por bisección: el tamaño de una
// extracción crece con sus páginas, así que el resultado es el de probar una a una, con
// O(r log r) páginas extraídas por parte de r páginas en lugar de O(r²).
Resultado<std::vector<std::string>> dividir_por_tamano(const pdfium::Documento& fuente, uint64_t maximo_bytes) {
    if (maximo_bytes < 1024) return fallo("el tamaño máximo por parte debe ser de al menos 1 KB");
    uint64_t n = contar(fuente);
    std::vector<std::string> partes;
    if (n == 0) return partes;
    uint64_t s = 0;
    while (s < n) {
        // The first page is accepted without looking at its size. A page larger than the maximum
        // therefore forms a part of its own, and the outer loop advances by at least one page each
        // time.
        BRV_PROBAR(auto actual, extraer_de(fuente, rango(s, s + 1)));
        uint64_t bueno = s + 1;  // fin de la parte aceptada
        uint64_t malo = n + 1;   // primer fin que se pasa (n + 1: ninguno)
        uint64_t paso = 1;
        while (bueno < n) {
            // Trace with s = 0, n = 100 and room for 6 pages: ends 2 and 4 fit, 8 does not, which
            // leaves bueno = 4 and malo = 8 for the bisection.
            uint64_t e = std::min(n, bueno + paso);
            BRV_PROBAR(auto prueba, extraer_de(fuente, rango(s, e)));
            if (prueba.size() <= maximo_bytes) {
                bueno = e;
                actual = std::move(prueba);
                paso *= 2;
            } else {
                malo = e;
                break;
            }
        }
        // If no trial went over, malo is still n + 1 and there is nothing to search. Otherwise the
        // end lies between bueno and malo: following the trace, 6 fits and 7 does not, so the part
        // is pages 0 to 5.
        while (malo <= n && malo - bueno > 1) {
            uint64_t e = bueno + (malo - bueno) / 2;
            BRV_PROBAR(auto prueba, extraer_de(fuente, rango(s, e)));
            if (prueba.size() <= maximo_bytes) {
                bueno = e;
                // actual is replaced whenever bueno moves, so it holds the extraction from s to
                // bueno and need not be repeated when saved.
                actual = std::move(prueba);
            } else {
                malo = e;
            }
        }
        partes.push_back(std::move(actual));
        s = bueno;
    }
    return partes;
}

Resultado<std::vector<std::pair<std::string, std::string>>> dividir_por_marcadores(const pdfium::Pdfium& pdfium,
                                                                                  std::string_view bytes) {
    BRV_PROBAR(auto fuente, abrir_para_dividir(pdfium, bytes));
    // The same bytes are opened twice: PDFium extracts the pages and the object model reads the
    // bookmarks. Both are used only within this call.
    BRV_PROBAR(auto doc, cargar_documento_prestado(bytes));
    return dividir_por_marcadores(fuente, doc);
}

Resultado<std::vector<std::pair<std::string, std::string>>> dividir_por_marcadores(const pdfium::Documento& fuente,
                                                                                  const Documento& doc) {
    uint64_t n = contar(fuente);
    BRV_PROBAR(auto marcadores, leer_marcadores(doc));
    std::vector<MarcadorPagina> primeros;
    // Takes just the page and title of each element returned by leer_marcadores, without going
    // down into any children.
    for (auto& m : marcadores) primeros.push_back({m.pagina, std::move(m.titulo)});
    auto pares = marcadores_con_pagina(std::move(primeros), n);
    if (pares.empty()) return fallo("el documento no tiene marcadores de primer nivel que apunten a páginas");
    // The stable sort matters: when several bookmarks point to the same page, unique keeps the
    // first one in document order, and its title names the part.
    std::stable_sort(pares.begin(), pares.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    pares.erase(std::unique(pares.begin(), pares.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
                pares.end());
    // Pages before the first bookmark get a part of their own. With 10 pages and bookmarks at 4
    // "A", 2 "B" and 4 "C", the parts are "Inicio" 0-1, "B" 2-3 and "A" 4-9.
    if (pares.front().first != 0) pares.insert(pares.begin(), {0, "Inicio"});
    std::vector<uint64_t> limites;
    for (const auto& p : pares) limites.push_back(p.first);
    limites.push_back(n);
    BRV_PROBAR(auto partes, partes_por_cortes(fuente, limites));
    std::vector<std::pair<std::string, std::string>> v;
    // There is one limit more than there are pairs, so partes and pares have the same length and
    // the same order.
    for (std::size_t i = 0; i < partes.size(); ++i) v.emplace_back(std::move(pares[i].second), std::move(partes[i]));
    return v;
}

// --- Etiquetas de página ------------------------------------------------------------------

namespace {

// Límite de repeticiones al escribir números: etiquetas mayores se escriben en decimal.
constexpr int64_t kMaxLetras = 1000;
// Without a limit, a huge number from the file would write one "m" for each thousand; at this
// value there are already 1000 of them.
constexpr int64_t kMaxRomano = 1'000'000;

// One entry of /PageLabels as read: the 0-based page where it starts, the letter of its style
// (none if only the prefix is shown), the prefix and the number of its first page.
struct RangoLeido {
    uint64_t inicio_pagina;
    std::optional<unsigned char> estilo;
    std::string prefijo;
    int64_t primero;
};

// Only the numeric part of the label; the prefix is added by datos_de_paginas. No style or an
// unknown one gives an empty text.
std::string texto_numero(std::optional<unsigned char> estilo, int64_t d) {
    if (!estilo) return "";
    switch (*estilo) {
        case 'D': return std::to_string(d);
        case 'r': return numero_romano(d);
        case 'R': {
            auto s = numero_romano(d);
            for (auto& c : s) c = static_cast<char>(c - 'a' + 'A');
            return s;
        }
        case 'a':
        case 'A': {
            // After z the letter is repeated, as PDF defines it, so this is not a base-26 count:
            // 27 is "aa" and 28 is "bb" (e = 27, two times, second letter). Values below 2 give a
            // single "a".
            int64_t e = d >= 2 ? d - 1 : 0;
            int64_t veces = e / 26 + 1;
            if (veces > kMaxLetras) return std::to_string(d);
            char letra = static_cast<char>((*estilo == 'a' ? 'a' : 'A') + e % 26);
            return std::string(static_cast<std::size_t>(veces), letra);
        }
        default: return "";
    }
}

}  // namespace

// Lower case. Zero and negatives have no Roman form and give an empty text; above kMaxRomano the
// number is written in decimal.
std::string numero_romano(int64_t n) {
    if (n <= 0) return "";
    if (n > kMaxRomano) return std::to_string(n);
    // Ordered from largest to smallest and with the subtractive pairs included, so taking the
    // largest value that fits is enough: 1994 gives m, cm, xc, iv.
    static constexpr std::pair<int64_t, std::string_view> tabla[] = {
        {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"}, {50, "l"},
        {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
    std::string s;
    for (const auto& [v, t] : tabla)
        while (n >= v) {
            s += t;
            n -= v;
        }
    return s;
}

Resultado<std::vector<std::optional<std::string>>> datos_de_paginas(std::string_view bytes) {
    BRV_PROBAR(auto doc, cargar_documento_prestado(bytes));
    return datos_de_paginas(doc);
}

std::vector<std::optional<std::string>> datos_de_paginas(const Documento& doc) {
    return datos_de_paginas(doc, doc.num_paginas());
}

// Returns n entries, one for each page; nullopt means the page has no label of its own, which
// differs from an empty label.
std::vector<std::optional<std::string>> datos_de_paginas(const Documento& doc, std::size_t n) {
    std::vector<RangoLeido> rangos;
    const Diccionario* cat = doc.catalogo();
    // Any link missing from the chain down to /Nums, or of another type, leaves rangos empty and
    // the pages without labels; it is not an error.
    const Objeto* pl = cat ? cat->obtener("PageLabels") : nullptr;
    const Objeto* plr = pl ? doc.resolver(*pl) : nullptr;
    const Diccionario* pld = plr ? plr->como_diccionario() : nullptr;
    const Objeto* nums = pld ? pld->obtener("Nums") : nullptr;
    const Objeto* numsr = nums ? doc.resolver(*nums) : nullptr;
    if (const Array* a = numsr ? numsr->como_array() : nullptr) {
        // /Nums alternates page and dictionary, so it is read in pairs. A key left over at the end
        // is ignored, and a pair with the wrong types is skipped without losing the others.
        for (std::size_t i = 0; i + 1 < a->size(); i += 2) {
            const Objeto* k = doc.resolver((*a)[i]);
            auto kn = k ? k->como_numero() : std::nullopt;
            if (!kn) continue;
            const Objeto* v = doc.resolver((*a)[i + 1]);
            const Diccionario* d = v ? v->como_diccionario() : nullptr;
            if (!d) continue;
            // Values when the dictionary says nothing else: no number, empty prefix and count from
            // 1. A negative start page becomes 0.
            RangoLeido r{truncar_sin_signo(static_cast<float>(*kn)), std::nullopt, "", 1};
            if (const Objeto* s = d->obtener("S"))
                if (s->como_nombre() && !s->como_nombre()->bytes.empty())
                    r.estilo = static_cast<unsigned char>(s->como_nombre()->bytes[0]);
            if (const Objeto* p = d->obtener("P")) r.prefijo = decodificar_texto_pdf(*p).value_or("");
            if (const Objeto* st = d->obtener("St")) {
                const Objeto* sr = doc.resolver(*st);
                if (auto x = sr ? sr->como_numero() : std::nullopt) r.primero = truncar_saturando(static_cast<float>(*x));
            }
            rangos.push_back(std::move(r));
        }
    }
    // The sweep below needs the starts in order, and the file might not have them so. Being
    // stable, with two ranges on the same page the later one in the file applies.
    std::stable_sort(rangos.begin(), rangos.end(),
                     [](const RangoLeido& a, const RangoLeido& b) { return a.inicio_pagina < b.inicio_pagina; });
    std::vector<std::optional<std::string>> etiquetas(n);
    if (rangos.empty()) return etiquetas;
    std::size_t j = 0;  // rangos[0..j) empiezan en o antes de la página
    for (std::size_t i = 0; i < n; ++i) {
        while (j < rangos.size() && rangos[j].inicio_pagina <= i) ++j;
        // Pages before the first range keep nullopt.
        if (j == 0) continue;
        const auto& r = rangos[j - 1];
        // Counts from the start of the range: with start 4, first number 1, style r and prefix
        // "A-", position 6 gives 2 + 1 = 3 and the label "A-iii".
        int64_t d = static_cast<int64_t>(i - r.inicio_pagina) + r.primero;
        etiquetas[i] = r.prefijo + texto_numero(r.estilo, d);
    }
    return etiquetas;
}

Resultado<std::string> etiquetar_paginas_pdf(std::string_view bytes, const std::vector<RangoEtiqueta>& rangos) {
    return sobre_bytes(bytes, [&](Documento& d) { return etiquetar_paginas(d, rangos); });
}

Resultado<void> etiquetar_paginas(Documento& doc, const std::vector<RangoEtiqueta>& rangos) {
    std::size_t n = doc.num_paginas();
    auto orden = rangos;
    std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.desde < b.desde; });
    // PDF requires the labels to include an entry for the first page, so a list that leaves it
    // without a range is rejected. An empty list is rejected as well.
    if (orden.empty() || orden.front().desde != 0) return fallo("las etiquetas deben empezar en la página 1");
    Array nums;
    for (const auto& r : orden) {
        if (r.desde >= n) return std::unexpected(error_pagina_inexistente(r.desde, n));
        Diccionario d;
        if (r.estilo) d.anadir("S", Objeto::nombre(std::string(1, static_cast<char>(*r.estilo & 0xFF))));
        if (!r.prefijo.empty()) d.anadir("P", codificar_texto_pdf(r.prefijo));
        // /St is left out when it is 1 because that is its default value. Smaller numbers are
        // raised to 1, the minimum PDF allows.
        if (r.inicio != 1) d.anadir("St", Objeto(std::max<int64_t>(r.inicio, 1)));
        // The keys are page positions from 0 and come out in ascending order, as a PDF number tree
        // requires, thanks to the sort above.
        nums.push_back(Objeto(static_cast<int64_t>(r.desde)));
        nums.push_back(Objeto(std::move(d)));
    }
    const Objeto* root = doc.trailer.obtener("Root");
    auto rid = root ? root->como_referencia() : std::nullopt;
    // The catalogue is looked up through the trailer to get it in modifiable form. The ranges have
    // been validated by now, so an invalid one does not leave the document half changed.
    Objeto* raiz_mut = rid ? doc.objeto_mut(*rid) : nullptr;
    Diccionario* cat = raiz_mut ? raiz_mut->como_diccionario() : nullptr;
    if (!cat) return fallo("el documento no tiene catálogo");
    Diccionario pl;
    pl.anadir("Nums", Objeto(std::move(nums)));
    // Replaces any previous /PageLabels completely: earlier ranges are not merged with the new
    // ones.
    cat->fijar("PageLabels", Objeto(std::move(pl)));
    return {};
}

}  // namespace brevian::motor
