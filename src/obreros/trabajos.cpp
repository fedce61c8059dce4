/*
 * Encodes page jobs as byte strings, runs them on an open document and encodes the answers. A
 * request is one type byte plus its arguments; `hacer_pagina` reads the type and passes the same
 * `Lector`, already advanced, to the routine that decodes the rest. `DocumentoDeRecorrido` calls
 * it page after page, reopening the document and releasing memory as its tallies grow. Each
 * encoder has a decoder that reads the same fields in the same order, such as `poner_acierto` and
 * `leer_aciertos`, so both sides must change together.
 */
#include "src/obreros/trabajos.hpp"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

#include "motor/servicios/criba_texto.hpp"
#include "src/documentos/vista_pdfium.hpp"
#include "src/pagina_imagen.hpp"
#include "motor/base/numero_pagina.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::app::trabajos {

using namespace pdfium;

template <class T>
static void poner_le(std::string& s, T v) {
    // Lowest byte first, whatever the machine's own order: 0x0102 as a u32 goes out as 02 01 00
    // 00.
    for (std::size_t i = 0; i < sizeof(T); ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void poner_u32(std::string& s, uint32_t v) { poner_le(s, v); }
void poner_u64(std::string& s, uint64_t v) { poner_le(s, v); }
// Sends the bit pattern, not a rounded text, so `Lector::f32` gets back exactly the same number.
void poner_f32(std::string& s, float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    poner_u32(s, b);
}

bool Lector::bytes(std::size_t n, std::string_view& v) {
    // Compares with what is left instead of testing `i_ + n`, which could wrap with a huge `n`. On
    // failure nothing is consumed and `v` keeps its value; on success `v` points into the buffer
    // being read, which must outlive it.
    if (s_.size() - i_ < n) return false;
    v = s_.substr(i_, n);
    i_ += n;
    return true;
}
bool Lector::u8(uint8_t& v) {
    std::string_view b;
    if (!bytes(1, b)) return false;
    v = static_cast<uint8_t>(b[0]);
    return true;
}
template <class T>
static bool leer_le(Lector& l, T& v) {
    std::string_view b;
    if (!l.bytes(sizeof(T), b)) return false;
    // The bytes are merged with OR, so the caller's old value has to be cleared first. A short
    // input returns before this and leaves it alone.
    v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= T(static_cast<uint8_t>(b[i])) << (8 * i);
    return true;
}
bool Lector::u32(uint32_t& v) { return leer_le(*this, v); }
bool Lector::u64(uint64_t& v) { return leer_le(*this, v); }
bool Lector::f32(float& v) {
    uint32_t b;
    if (!u32(b)) return false;
    std::memcpy(&v, &b, 4);
    return true;
}

// The code points must already be in the form `Codigos` gives for the same `mayusculas`, because
// the search compares them directly with the page's codes. An empty query can be encoded, but
// `buscar_en_pagina` rejects it.
std::string pedido_buscar(const std::vector<char32_t>& consulta, bool mayusculas) {
    std::string s(1, static_cast<char>(Tipo::Buscar));
    s.push_back(mayusculas ? 1 : 0);
    poner_u32(s, static_cast<uint32_t>(consulta.size()));
    for (char32_t c : consulta) poner_u32(s, static_cast<uint32_t>(c));
    return s;
}

std::string pedido_texto() { return std::string(1, static_cast<char>(Tipo::Texto)); }

// Seven bytes: type, four for `dpi`, format, quality. Values are not checked here;
// `imagen_de_pagina` rejects a format above 2.
std::string pedido_imagen(float dpi, motor::FormatoImagen formato, uint8_t calidad) {
    std::string s(1, static_cast<char>(Tipo::Imagen));
    poner_f32(s, dpi);
    s.push_back(static_cast<char>(formato));
    s.push_back(static_cast<char>(calidad));
    return s;
}

std::string pedido_vista(float escala, bool suave) {
    std::string s(1, static_cast<char>(Tipo::Vista));
    poner_f32(s, escala);
    s.push_back(suave ? 1 : 0);
    return s;
}

namespace {

// Forma de búsqueda de cada carácter: tabla para Latin-1 y memoria para el resto, una por
// hilo y por modo (se reutiliza de una página a otra).
class Codigos {
public:
    static Codigos& del_hilo(bool mayusculas) {
        // Being per thread, the table and the memo need no lock, but the reference must not be
        // handed to another thread. The optional delays filling the table until that mode is first
        // used.
        thread_local std::optional<Codigos> c[2];
        auto& r = c[mayusculas ? 1 : 0];
        if (!r) r.emplace(mayusculas);
        return *r;
    }
    explicit Codigos(bool mayusculas) : mayusculas_(mayusculas) {
        for (char32_t c = 0; c < 256; ++c) latin1_[c] = busqueda::codigo_busqueda(c, mayusculas);
    }
    char32_t operator()(unsigned int u) {
        if (u < 256) return latin1_[u];
        // Surrogates and values beyond Unicode turn into a space, so they never reach
        // `codigo_busqueda`: 0xD800 gives U' '.
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return U' ';
        char32_t c = static_cast<char32_t>(u);
        if (mayusculas_) return busqueda::codigo_busqueda(c, mayusculas_);
        // Inserts a placeholder and overwrites it if the key was new, so a single lookup serves
        // both cases.
        auto [it, nuevo] = memo_.try_emplace(c, U' ');
        if (nuevo) it->second = busqueda::codigo_busqueda(c, mayusculas_);
        return it->second;
    }

private:
    bool mayusculas_;
    std::array<char32_t, 256> latin1_{};
    std::unordered_map<char32_t, char32_t> memo_;
};

// La criba de texto de la vista, hecha la primera vez que se busca en ella y guardada con ella.
std::shared_ptr<motor::CribaTexto> criba_de(const Documento& doc) {
    // Lo que pide a PDFium, antes: `crear` corre con el cerrojo del anexo.
    const int paginas = doc.paginas();
    const bool xref_valida = doc.xref_valida();
    // The annex is stored without its type; the cast holds because what is created under this
    // `typeid` key is a `CribaTexto`.
    return std::static_pointer_cast<motor::CribaTexto>(doc.anexo(typeid(motor::CribaTexto), [&]() -> std::shared_ptr<void> {
        return std::make_shared<motor::CribaTexto>(doc.segmentos(), paginas, xref_valida);
    }));
}

// A hit with one box and a 10-byte extract takes 8 + 8 + 4 + 16 + 4 + 10 = 50 bytes.
void poner_acierto(std::string& s, const Coincidencia& c) {
    poner_u64(s, c.inicio);
    poner_u64(s, c.largo);
    poner_u32(s, static_cast<uint32_t>(c.cajas.size()));
    for (const Caja& k : c.cajas)
        for (float v : k) poner_f32(s, v);
    poner_u32(s, static_cast<uint32_t>(c.extracto.size()));
    s += c.extracto;
}

Resultado<std::string> buscar_en_pagina(const Documento& doc, int indice, Lector& l) {
    uint8_t mayus = 0;
    uint32_t m32 = 0;
    // Zero is refused because `q[0]` is read below. A count larger than the bytes left is refused
    // before sizing the vector, which is also why the reads in the loop need no check.
    if (!l.u8(mayus) || !l.u32(m32) || m32 == 0 || l.resto().size() / 4 < m32)
        return fallo("pedido de búsqueda ilegible");
    std::vector<char32_t> q(m32);
    for (auto& c : q) {
        uint32_t v = 0;
        l.u32(v);
        c = static_cast<char32_t>(v);
    }
    const std::size_t m = q.size();
    Codigos& codigo = Codigos::del_hilo(mayus != 0);

    // Una página cuyas fuentes no pueden dar algún carácter de la consulta no se carga.
    if (auto criba = criba_de(doc); criba && !criba->puede_tener(indice, q, [&](char32_t c) { return codigo(c); })) {
        // No hits is still an answer: four zero bytes, the count that `leer_aciertos` expects
        // first.
        std::string nada;
        poner_u32(nada, 0);
        return nada;
    }

    // Una página que no carga es un error: la búsqueda no calla lo que no pudo leer.
    auto pagina = Pagina::cargar_contenido(doc, indice);
    if (!pagina)
        return con_contexto(std::move(pagina).error(),
                            formatear("no se pudo buscar en la página {}", indice + 1));
    BRV_PROBAR(pdfium::TextoPagina capa, pdfium::TextoPagina::cargar(*pagina));
    std::string r;
    // Reserves the place of the count, filled in at the end when it is known.
    poner_u32(r, 0);
    uint32_t cuenta = 0;
    auto g = doc.pdfium().bloquear();
    FPDF_TEXTPAGE tp = capa.crudo(g);
    const std::vector<char32_t> unicode = pdfium::unicode_de_pagina(g, capa);
    const std::size_t total = unicode.size();
    if (total == 0) return r;
    // Un código por carácter: la segunda mitad de un carácter de dos no cuenta. `posiciones` da
    // el índice de PDFium de cada código cuando no coinciden (y uno más, el final).
    const bool mitades = std::find(unicode.begin(), unicode.end(), pdfium::kMitadUnida) != unicode.end();
    std::vector<char32_t> codigos;
    codigos.reserve(total);
    std::vector<std::size_t> posiciones;
    for (std::size_t i = 0; i < total; ++i) {
        if (unicode[i] == pdfium::kMitadUnida) continue;
        codigos.push_back(codigo(unicode[i]));
        if (mitades) posiciones.push_back(i);
    }
    // The extra entry lets `en_pdfium(j + m)` work for a match that ends with the page.
    if (mitades) posiciones.push_back(total);
    const std::size_t n = codigos.size();
    // With characters A, X, second half of X, B, `codigos` holds three codes and `posiciones` is
    // 0, 1, 3, 4. A match on X alone (j = 1, m = 1) starts at 1 and has length 3 - 1 = 2, covering
    // both halves.
    auto en_pdfium = [&](std::size_t k) { return mitades ? posiciones[k] : k; };
    std::optional<Afin> t;
    std::size_t j = 0;
    while (j + m <= n && cuenta < kMaxAciertosPagina) {
        if (codigos[j] != q[0] ||
            !std::equal(q.begin() + 1, q.end(), codigos.begin() + static_cast<long>(j) + 1)) {
            ++j;
            continue;
        }
        // Computed at the first hit and kept for the others; a page without hits does not pay for
        // it.
        if (!t) t = afin_pagina(*pagina);
        Coincidencia c;
        c.pagina = static_cast<uint64_t>(indice);
        c.inicio = en_pdfium(j);
        c.largo = en_pdfium(j + m) - c.inicio;
        for (std::size_t k = c.inicio; k < c.inicio + c.largo; ++k) {
            if (unicode[k] == pdfium::kMitadUnida) continue;
            Caja caja = caja_caracter(g, tp, static_cast<int>(k), *t);
            // Las dos mitades de un carácter, en una caja.
            if (k + 1 < total && unicode[k + 1] == pdfium::kMitadUnida) {
                Caja otra = caja_caracter(g, tp, static_cast<int>(k + 1), *t);
                // Written as a negation so that a box with NaN also counts as having no width. If
                // only one half has width, that one is used; if both do, their union.
                if (!(caja[2] > caja[0])) caja = otra;
                else if (otra[2] > otra[0])
                    caja = {std::fmin(caja[0], otra[0]), std::fmin(caja[1], otra[1]), std::fmax(caja[2], otra[2]),
                            std::fmax(caja[3], otra[3])};
            }
            // Boxes without width are dropped, so a hit may carry fewer boxes than characters, or
            // none.
            if (caja[2] > caja[0]) c.cajas.push_back(caja);
        }
        // Context of up to 30 codes before and 40 after, cut at the page's ends. With j = 100, m =
        // 5 and n = 120 it runs from 70 to min(145, 120) = 120. The test on `j` avoids an unsigned
        // wrap.
        std::size_t s = en_pdfium(j < 30 ? 0 : j - 30);
        std::size_t fin = en_pdfium(std::min(j + m + 40, n));
        for (std::size_t k = s; k < fin; ++k) {
            char32_t u = unicode[k];
            c.extracto += (u == '\n' || u == '\r') ? std::string(" ") : texto_de_codigo(u);
        }
        poner_acierto(r, c);
        ++cuenta;
        // Matches do not overlap: "aa" in "aaaa" gives hits at 0 and 2, not at 1.
        j += m;
    }
    // Overwrites the reserved zero in the byte order of `poner_u32`.
    for (int i = 0; i < 4; ++i) r[static_cast<std::size_t>(i)] = static_cast<char>((cuenta >> (8 * i)) & 0xFF);
    return r;
}

// Bytes de las imágenes de la página tal como están en el archivo (lo que PDFium copia al
// leerlas).
uint64_t bytes_de_imagenes(const Pagina& pagina) {
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_PAGE p = pagina.crudo(g);
    uint64_t total = 0;
    const int n = g->FPDFPage_CountObjects(p);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
        // A null buffer of length zero asks only for the size; nothing is copied.
        if (g->FPDFPageObj_GetType(o) == FPDF_PAGEOBJ_IMAGE) total += g->FPDFImageObj_GetImageDataRaw(o, nullptr, 0);
    }
    return total;
}

Resultado<std::string> texto_en_pagina(const Documento& doc, int indice, uint64_t* imagenes) {
    auto pagina = Pagina::cargar_contenido(doc, indice);
    if (!pagina)
        return con_contexto(std::move(pagina).error(), formatear("no se pudo cargar la página {}", indice + 1));
    // Adds to the caller's tally instead of setting it; a null pointer means nobody is counting.
    if (imagenes) *imagenes += bytes_de_imagenes(*pagina);
    return motor::texto_de_pagina(*pagina);
}

// Bytes de las imágenes de la página descodificadas en RGB.
uint64_t bytes_descodificados(const Pagina& pagina) {
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_PAGE p = pagina.crudo(g);
    // Three bytes per pixel, whatever the image's own format. The product is done in 64 bits:
    // 40000 × 40000 × 3 is 4.8 thousand million, too much for 32.
    uint64_t total = 0;
    const int n = g->FPDFPage_CountObjects(p);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
        FPDF_IMAGEOBJ_METADATA m{};
        // Sin la página, PDFium da sólo el tamaño, sin preparar la imagen.
        if (g->FPDFPageObj_GetType(o) == FPDF_PAGEOBJ_IMAGE && g->FPDFImageObj_GetImageMetadata(o, nullptr, &m))
            total += 3ull * m.width * m.height;
    }
    return total;
}

Resultado<std::string> imagen_de_pagina(const Documento& doc, int indice, Lector& l, uint64_t* imagenes,
                                        const Turno* turno) {
    float dpi = 0;
    uint8_t formato = 0, calidad = 0;
    if (!l.f32(dpi) || !l.u8(formato) || !l.u8(calidad) || formato > 2)
        return fallo("pedido de imagen ilegible");
    motor::Imagen img;
    {
        auto pg = Pagina::cargar(doc, indice);
        if (!pg) return con_contexto(std::move(pg).error(), formatear("la página {} no existe", numero_de_pagina(indice)));
        if (imagenes) *imagenes += bytes_de_imagenes(*pg);
        // Both the pointer and the function may be empty, and then the page is drawn without
        // asking. Otherwise the call comes before drawing, since it may block until there is room;
        // false makes the page fail undrawn.
        if (turno && *turno) {
            const uint64_t bytes = bytes_descodificados(*pg);
            if (bytes >= kMinimoTurno && !(*turno)(indice, bytes))
                return fallo("la página {} no tuvo turno", indice + 1);
        }
        BRV_PROBAR(img, motor::pagina_a_rgba(*pg, dpi));
    }
    // La página ya se ha cerrado, y con ella sus imágenes descodificadas: no hacen falta para
    // codificar la suya.
    return motor::codificar_imagen(img, static_cast<motor::FormatoImagen>(formato), calidad);
}

// Takes neither tally nor turn, so views do not add to `leido_` and never wait.
Resultado<std::string> vista_de_pagina(const Documento& doc, int indice, Lector& l) {
    float escala = 0;
    uint8_t suave = 0;
    if (!l.f32(escala) || !l.u8(suave) || suave > 1) return fallo("pedido de imagen ilegible");
    const int n = std::max(doc.paginas(), 0);
    if (indice < 0 || indice >= n) return fallo("la página {} no existe (el documento tiene {})", indice + 1, n);
    BRV_PROBAR(Pagina p, Pagina::cargar(doc, indice));
    return pagina_a_png(p, escala, suave == 1);
}

}  // namespace

Resultado<std::string> hacer_pagina(const Documento& doc, int indice, std::string_view pedido, uint64_t* imagenes,
                                    const Turno* turno) {
    Lector l(pedido);
    uint8_t tipo = 0;
    if (!l.u8(tipo)) return fallo("pedido vacío");
    switch (static_cast<Tipo>(tipo)) {
        case Tipo::Buscar: return buscar_en_pagina(doc, indice, l);
        case Tipo::Texto: return texto_en_pagina(doc, indice, imagenes);
        case Tipo::Imagen: return imagen_de_pagina(doc, indice, l, imagenes, turno);
        case Tipo::Vista: return vista_de_pagina(doc, indice, l);
    }
    // Reached when the type byte matches no `Tipo`, since the cast accepts any value.
    return fallo("pedido desconocido");
}

Resultado<std::string> DocumentoDeRecorrido::hacer(int indice, std::string_view pedido) {
    const bool busqueda = !pedido.empty() && static_cast<Tipo>(pedido[0]) == Tipo::Buscar;
    bool soltar = false;
    // Searches never reopen the document, though they do count in `paginas_`. For other jobs, a
    // document that is not `propio_` is replaced before its first page, and later ones when either
    // limit is reached.
    if (!busqueda && (!propio_ || leido_ > kTopeImagenes || paginas_ >= kPaginasPorDocumento)) {
        // Si no se puede abrir otra vez, se sigue con el que hay.
        if (auto otro = Documento::abrir_segmentos(doc_.pdfium(), doc_.segmentos())) {
            doc_ = std::move(*otro);
            ++renovaciones_;
            // Lo del documento anterior ya está libre: que vuelva al sistema.
            malloc_trim(0);
        }
        // The tallies restart even if reopening failed, so the next attempt waits for another full
        // quota instead of coming on every page.
        propio_ = true;
        leido_ = 0;
        paginas_ = 0;
        soltar = true;
    }
    const uint64_t antes = leido_;
    auto r = hacer_pagina(doc_, indice, pedido, busqueda ? nullptr : &leido_, &turno_);
    ++paginas_;
    // Runs after the page is done. A reopening or any image bytes release at once; otherwise
    // `sin_soltar_` advances, and with a limit of 3 the third such page in a row releases. The
    // short circuit keeps it from advancing in the first two cases.
    if (soltar_ && (soltar || leido_ != antes || ++sin_soltar_ >= kPaginasPorSuelta)) {
        soltar_();
        sin_soltar_ = 0;
    }
    return r;
}

// All or nothing: any field that is cut short or out of range discards the whole answer. The page
// number is not in the bytes, so it comes from `indice`.
std::optional<std::vector<Coincidencia>> leer_aciertos(std::string_view respuesta, uint64_t indice) {
    Lector l(respuesta);
    uint32_t n = 0;
    if (!l.u32(n) || n > kMaxAciertosPagina) return std::nullopt;
    std::vector<Coincidencia> r;
    r.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        Coincidencia c;
        c.pagina = indice;
        uint32_t cajas = 0, largo = 0;
        // Each box is four floats, 16 bytes; checking that they fit before the resize bounds the
        // memory and lets the reads below go unchecked.
        if (!l.u64(c.inicio) || !l.u64(c.largo) || !l.u32(cajas) || l.resto().size() / 16 < cajas)
            return std::nullopt;
        c.cajas.resize(cajas);
        for (Caja& k : c.cajas)
            for (float& v : k) l.f32(v);
        std::string_view e;
        if (!l.u32(largo) || !l.bytes(largo, e)) return std::nullopt;
        c.extracto = std::string(e);
        r.push_back(std::move(c));
    }
    // Leftover bytes mean the answer is not what `buscar_en_pagina` writes, so it is rejected too.
    if (!l.fin()) return std::nullopt;
    return r;
}

}  // namespace brevian::app::trabajos
