/*
 * Writes font faces into a PDF as Type0 fonts and cuts them down to the glyphs in use.
 * escribir_piezas adds the objects with the whole font file, and recortar_fuente then replaces the
 * file by a subset and fills in the tagged name, widths and ToUnicode. incrustar_fuente_type0 runs
 * both steps in a row, while escribir_fuente_completa stops after the first.
 * incrustar_fuente_sustituta applies the second step to whole fonts already present in a document,
 * taking the glyphs from the page content. Trimming edits the objects in place, so references to
 * the font keep their ids.
 */
#include "motor/fuentes/incrustar.hpp"

#include <charconv>
#include <cmath>

#include "motor/base/formato.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/subconjunto.hpp"

namespace brevian::motor {

namespace {

std::string hex4(uint32_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s(4, '0');
    // Fills from the right with the low 16 bits and leaves zeros in front: 0x41 gives "0041".
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 0xF];
    return s;
}

// Los objetos de una fuente Type0 con su archivo de fuente.
struct PiezasFuente {
    pdf::IdObjeto type0, cid, descriptor, archivo;
    // Empty when the font has no ToUnicode yet; recortar_fuente then creates the stream.
    std::optional<pdf::IdObjeto> tounicode;
    std::string nombre_base;
};

std::set<std::string> etiquetas_en_uso(const pdf::Documento& doc) {
    std::set<std::string> r;
    for (pdf::IdObjeto id : doc.ids()) {
        const pdf::Objeto* o = doc.objeto(id);
        if (!o || !o->es_diccionario()) continue;
        auto b = o->como_diccionario()->nombre("BaseFont");
        // Eight is the shortest tagged name: six characters, the plus sign and at least one more.
        // What the six characters are is not checked; an odd one in the set does no more than rule
        // out that tag.
        if (b && b->size() >= 8 && (*b)[6] == '+') r.insert(std::string(b->substr(0, 6)));
    }
    return r;
}

// FNV-1a hash over the glyph numbers, high byte first, and then the name. The same glyphs and name
// give the same seed, so the tag does not change from run to run unless it is already taken.
uint64_t semilla_etiqueta(const std::set<uint16_t>& glifos, std::string_view nombre) {
    uint64_t h = 14695981039346656037ull;
    auto mezclar = [&](uint8_t b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    for (uint16_t g : glifos_usados(glifos)) {
        mezclar(static_cast<uint8_t>(g >> 8));
        mezclar(static_cast<uint8_t>(g & 0xFF));
    }
    for (char c : nombre) mezclar(static_cast<uint8_t>(c));
    return h;
}

// W: tramos de glifos consecutivos con sus anchuras en milésimas de em.
pdf::Array anchuras(const CaraTrueType& cara, const std::set<uint16_t>& glifos) {
    pdf::Array w;
    const float upem = static_cast<float>(cara.unidades_por_em());
    std::vector<uint16_t> l = glifos_usados(glifos);
    // Glyphs 3, 4 and 9 give [3 [w3 w4] 9 [w9]]: a new run starts wherever the numbers stop being
    // consecutive.
    for (std::size_t i = 0; i < l.size();) {
        std::size_t j = i + 1;
        while (j < l.size() && l[j] == l[j - 1] + 1) ++j;
        pdf::Array tramo;
        for (std::size_t k = i; k < j; ++k) {
            float a = 0;
            // Scales to thousandths of an em and rounds to three decimals: an advance of 1229 with
            // 2048 units per em gives 600.098. A glyph without an advance gets 0.
            if (auto d = cara.avance_diseno(l[k])) a = std::round(static_cast<float>(*d) * 1000.0f / upem * 1000.0f) / 1000.0f;
            tramo.push_back(real_pdf(a));
        }
        w.emplace_back(static_cast<int64_t>(l[i]));
        w.emplace_back(std::move(tramo));
        i = j;
    }
    return w;
}

void poner_datos(pdf::Flujo& f, std::string datos) {
    f.fijar_datos_planos(std::move(datos));
    pdf::comprimir_flujo(f);
}

// Cambia el archivo entero de la fuente por el subconjunto de `glifos` y escribe su nombre
// con etiqueta, W y ToUnicode. Sin `cara`, se lee de `datos` (cara 0).
Resultado<FuenteIncrustada> recortar_fuente(pdf::Documento& doc, const PiezasFuente& p, std::string_view datos,
                                            uint32_t indice_cara, const CaraTrueType* cara,
                                            const std::set<uint16_t>& glifos, const GlifosTexto& textos,
                                            std::set<std::string>& en_uso) {
    // Una cara CFF (.otf) se recorta con HarfBuzz y va como FontFile3 /OpenType.
    const bool cff = tiene_tabla(datos, indice_cara, "CFF ");
    BRV_PROBAR(std::string sub, cff ? subconjuntar_harfbuzz(datos, indice_cara, glifos)
                                    : subconjuntar_truetype(datos, indice_cara, glifos));
    std::string etiqueta = nueva_etiqueta_subconjunto(semilla_etiqueta(glifos, p.nombre_base), en_uso);
    // The tag is reserved at once, so the next font trimmed with the same set cannot receive it.
    en_uso.insert(etiqueta);
    std::string nombre = formatear("{}+{}", etiqueta, p.nombre_base);
    // Declared outside the block because cara may point into it until the function ends.
    std::optional<CaraTrueType> leida;
    if (!cara) {
        auto c = CaraTrueType::abrir(std::string(datos), 0);
        if (!c) return std::unexpected(con_contexto(c.error(), "fuente de sustitución ilegible"));
        leida = std::move(*c);
        cara = &*leida;
    }
    pdf::Array w = anchuras(*cara, glifos);
    // The subset's size has to be read here and for Length1 before sub is moved into the stream.
    // The last figure counts the glyphs requested.
    FuenteIncrustada r{nombre, datos.size(), sub.size(), glifos.size()};

    BRV_PROBAR(pdf::Flujo * ff, flujo_mut(doc, p.archivo));
    // Length1 is the size of a TrueType file before compression, so the value of the whole font
    // would be wrong from now on.
    if (!cff) ff->dic.fijar("Length1", pdf::Objeto(static_cast<int64_t>(sub.size())));
    poner_datos(*ff, std::move(sub));
    BRV_PROBAR(pdf::Diccionario * fd, diccionario_mut(doc, p.descriptor));
    // The tagged name goes into the descriptor, the descendant and the Type0 dictionary, which
    // have to agree on it.
    fd->fijar("FontName", pdf::Objeto::nombre(nombre));
    BRV_PROBAR(pdf::Diccionario * cid, diccionario_mut(doc, p.cid));
    cid->fijar("BaseFont", pdf::Objeto::nombre(nombre));
    cid->fijar("W", pdf::Objeto(std::move(w)));
    // Una CIDFontType0 con CFF sin CID usa los códigos como números de glifo.
    if (!cff) cid->fijar("CIDToGIDMap", pdf::Objeto::nombre("Identity"));
    // Text is kept only for glyphs that were requested, so ToUnicode does not describe codes
    // beyond the set being embedded.
    GlifosTexto del_conjunto;
    for (const auto& [g, t] : textos)
        if (glifos.count(g)) del_conjunto.emplace(g, t);
    std::string cmap = escribir_tounicode(del_conjunto);
    if (p.tounicode) {
        BRV_PROBAR(pdf::Flujo * tu, flujo_mut(doc, *p.tounicode));
        poner_datos(*tu, std::move(cmap));
        BRV_PROBAR(pdf::Diccionario * t0, diccionario_mut(doc, p.type0));
        t0->fijar("BaseFont", pdf::Objeto::nombre(nombre));
    } else {
        pdf::Flujo tu;
        poner_datos(tu, std::move(cmap));
        pdf::IdObjeto id_tu = doc.anadir(std::move(tu));
        // t0 is fetched after adding the stream, so no pointer into the document is held while its
        // set of objects grows.
        BRV_PROBAR(pdf::Diccionario * t0, diccionario_mut(doc, p.type0));
        t0->fijar("ToUnicode", pdf::Objeto(id_tu));
        t0->fijar("BaseFont", pdf::Objeto::nombre(nombre));
    }
    return r;
}

// Una referencia del valor, o nada.
std::optional<pdf::IdObjeto> ref(const pdf::Diccionario& d, std::string_view clave) {
    const pdf::Objeto* o = d.obtener(clave);
    return o ? o->como_referencia() : std::nullopt;
}

const pdf::Diccionario* dic_de(const pdf::Documento& doc, pdf::IdObjeto id) {
    const pdf::Objeto* o = doc.objeto(id);
    return o && o->es_diccionario() ? o->como_diccionario() : nullptr;
}

}  // namespace

// Glyphs without text are removed before writing, which lets escribir_tounicode announce in
// beginbfchar exactly as many entries as it prints.
std::vector<std::pair<uint16_t, std::u32string>> entradas_con_texto(const GlifosTexto& glifos) {
    std::vector<std::pair<uint16_t, std::u32string>> r;
    for (const auto& [g, t] : glifos)
        if (!t.empty()) r.emplace_back(g, t);
    return r;
}

std::string hex_utf16(const std::u32string& t) {
    std::string s;
    for (char32_t c : t) {
        // Characters beyond 16 bits become a surrogate pair: U+1F600 leaves v = 0xF600 and is
        // written as D83DDE00.
        if (c >= 0x10000) {
            char32_t v = c - 0x10000;
            s += hex4(0xD800 + ((v >> 10) & 0x3FF));
            s += hex4(0xDC00 + (v & 0x3FF));
        } else {
            s += hex4(c);
        }
    }
    return s;
}

std::string escribir_tounicode(const GlifosTexto& glifos) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    auto v = entradas_con_texto(glifos);
    // A bfchar block may hold at most 100 entries, so 250 entries come out as blocks of 100, 100
    // and 50.
    for (std::size_t i = 0; i < v.size(); i += 100) {
        std::size_t n = std::min<std::size_t>(100, v.size() - i);
        s += formatear("{} beginbfchar\n", n);
        for (std::size_t k = i; k < i + n; ++k) {
            s += '<';
            s += hex4(v[k].first);
            s += "> <";
            s += hex_utf16(v[k].second);
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

// Writes the seed in base 26 with the lowest digit first, so x = 1 gives "BAAAAA". If the tag is
// taken, x moves on to another value and the loop repeats until a free one turns up.
std::string nueva_etiqueta_subconjunto(uint64_t semilla, const std::set<std::string>& en_uso) {
    uint64_t x = semilla | 1;
    for (;;) {
        std::string t;
        for (uint64_t v = x; t.size() < 6; v /= 26) t.push_back(static_cast<char>('A' + v % 26));
        if (!en_uso.count(t)) return t;
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    }
}

namespace {

// Adds the objects from the font file up to the Type0 dictionary, because each one needs the id of
// the one before it. W and ToUnicode are not written here; they depend on the glyphs in use and
// come from recortar_fuente.
PiezasFuente escribir_piezas(pdf::Documento& doc, const CaraTrueType& cara) {
    std::string nombre = cara.nombre_postscript();
    const bool cff = tiene_tabla(cara.bytes(), cara.indice_cara(), "CFF ");
    pdf::Diccionario dff;
    // Length1 belongs to TrueType files. incrustar_fuente_sustituta later compares it with the
    // size of the supplied data to recognise a font that is still whole.
    if (cff)
        dff.fijar("Subtype", pdf::Objeto::nombre("OpenType"));
    else
        dff.fijar("Length1", pdf::Objeto(static_cast<int64_t>(cara.bytes().size())));
    pdf::Flujo ff(std::move(dff), std::string());
    ff.fijar_datos_planos(cara.bytes());
    pdf::IdObjeto id_ff = doc.anadir(std::move(ff));

    auto caja = cara.caja();
    // Starts from Nonsymbolic (32) and adds FixedPitch (1), Serif (2) and Italic (64). A slant
    // angle is enough for Italic even if the face does not declare itself italic.
    int flags = 32;
    if (cara.monoespaciada()) flags |= 1;
    if (cara.con_serifa()) flags |= 2;
    if (cara.cursiva() || cara.angulo_cursiva() != 0) flags |= 64;
    pdf::Diccionario fd;
    fd.fijar("Type", pdf::Objeto::nombre("FontDescriptor"));
    fd.fijar("FontName", pdf::Objeto::nombre(nombre));
    fd.fijar("Flags", pdf::Objeto(flags));
    fd.fijar("FontBBox", pdf::Array{pdf::Objeto(caja[0]), pdf::Objeto(caja[1]), pdf::Objeto(caja[2]),
                                    pdf::Objeto(caja[3])});
    float angulo = cara.angulo_cursiva();
    // A whole angle is stored as an integer and a fractional one as a real.
    if (angulo == std::round(angulo)) fd.fijar("ItalicAngle", pdf::Objeto(static_cast<int64_t>(angulo)));
    else fd.fijar("ItalicAngle", pdf::Objeto(static_cast<double>(angulo)));
    fd.fijar("Ascent", pdf::Objeto(cara.ascendente()));
    fd.fijar("Descent", pdf::Objeto(cara.descendente()));
    fd.fijar("CapHeight", pdf::Objeto(cara.altura_mayusculas()));
    // A fixed value, not measured from the face.
    fd.fijar("StemV", pdf::Objeto(80));
    // The key, the descendant's Subtype and the stream's own entries all follow cff, and they must
    // change together.
    fd.fijar(cff ? "FontFile3" : "FontFile2", pdf::Objeto(id_ff));
    pdf::IdObjeto id_fd = doc.anadir(pdf::Objeto(std::move(fd)));

    pdf::Diccionario cid;
    cid.fijar("Type", pdf::Objeto::nombre("Font"));
    cid.fijar("Subtype", pdf::Objeto::nombre(cff ? "CIDFontType0" : "CIDFontType2"));
    cid.fijar("BaseFont", pdf::Objeto::nombre(nombre));
    pdf::Diccionario si;
    si.fijar("Registry", pdf::Objeto::literal("Adobe"));
    si.fijar("Ordering", pdf::Objeto::literal("Identity"));
    si.fijar("Supplement", pdf::Objeto(0));
    cid.fijar("CIDSystemInfo", pdf::Objeto(std::move(si)));
    cid.fijar("FontDescriptor", pdf::Objeto(id_fd));
    cid.fijar("DW", pdf::Objeto(1000));
    pdf::IdObjeto id_cid = doc.anadir(pdf::Objeto(std::move(cid)));

    pdf::Diccionario t0;
    t0.fijar("Type", pdf::Objeto::nombre("Font"));
    t0.fijar("Subtype", pdf::Objeto::nombre("Type0"));
    t0.fijar("BaseFont", pdf::Objeto::nombre(nombre));
    // Two-byte codes pass straight through as CIDs, which lets the text be written with glyph
    // numbers.
    t0.fijar("Encoding", pdf::Objeto::nombre("Identity-H"));
    t0.fijar("DescendantFonts", pdf::Array{pdf::Objeto(id_cid)});
    pdf::IdObjeto id_t0 = doc.anadir(pdf::Objeto(std::move(t0)));
    return PiezasFuente{id_t0, id_cid, id_fd, id_ff, std::nullopt, nombre};
}

}  // namespace

Resultado<pdf::IdObjeto> escribir_fuente_completa(pdf::Documento& doc, const CaraTrueType& cara) {
    return escribir_piezas(doc, cara).type0;
}

Resultado<pdf::IdObjeto> incrustar_fuente_type0(pdf::Documento& doc, const CaraTrueType& cara,
                                                const GlifosTexto& usados) {
    PiezasFuente p = escribir_piezas(doc, cara);
    std::set<uint16_t> glifos;
    // Glyphs with empty text are included too: they keep their outline and width but get no
    // ToUnicode entry.
    for (const auto& [g, t] : usados) glifos.insert(g);
    std::set<std::string> en_uso = etiquetas_en_uso(doc);
    BRV_PROBAR_VACIO(recortar_fuente(doc, p, cara.bytes(), cara.indice_cara(), &cara, glifos, usados, en_uso));
    return p.type0;
}

Resultado<std::pair<std::string, std::vector<FuenteIncrustada>>> incrustar_fuente_sustituta(
    std::string_view bytes, uint32_t pagina, const std::vector<FuenteParaIncrustar>& fuentes) {
    BRV_PROBAR(pdf::Documento doc, pdf::cargar_memoria(nullptr, bytes));
    std::vector<FuenteIncrustada> hechas;
    // With nothing to embed the input bytes come back unchanged, though only after the document
    // has loaded correctly.
    if (fuentes.empty()) return std::pair{std::string(bytes), std::move(hechas)};
    auto paginas = doc.paginas();
    auto it_pag = paginas.find(pagina);
    if (it_pag == paginas.end()) return fallo("página inexistente");

    // Keeps ids instead of pointers, because the loop below changes the document. Fonts written
    // directly in the resources have no id to edit and are left out.
    std::vector<std::pair<std::string, pdf::IdObjeto>> refs;
    if (auto rec = recursos_de_pagina(doc, it_pag->second)) {
        const pdf::Objeto* f = rec->obtener("Font");
        if (f && f->es_referencia()) f = doc.objeto(*f->como_referencia());
        if (f && f->es_diccionario())
            for (const auto& [k, v] : *f->como_diccionario())
                if (auto r = v.como_referencia()) refs.emplace_back(k, *r);
    }
    std::set<std::string> en_uso = etiquetas_en_uso(doc);
    BRV_PROBAR(std::vector<OperacionTexto> ops, leer_contenido_pagina(doc, pagina));

    std::set<pdf::IdObjeto> tratadas;
    for (const auto& [recurso, id] : refs) {
        if (tratadas.count(id)) continue;
        const pdf::Diccionario* t0 = dic_de(doc, id);
        if (!t0) continue;
        const pdf::Objeto* sub = t0->obtener("Subtype");
        if (!sub || !sub->es_nombre("Type0")) continue;
        PiezasFuente p{};
        p.type0 = id;
        p.nombre_base = std::string(t0->nombre("BaseFont").value_or(""));
        const pdf::Objeto* desc = t0->obtener("DescendantFonts");
        if (desc && desc->es_referencia()) desc = doc.objeto(*desc->como_referencia());
        if (!desc || !desc->como_array() || desc->como_array()->empty()) continue;
        auto id_cid = desc->como_array()->front().como_referencia();
        if (!id_cid) continue;
        p.cid = *id_cid;
        p.tounicode = ref(*t0, "ToUnicode");
        const pdf::Diccionario* cid = dic_de(doc, p.cid);
        auto id_fd = cid ? ref(*cid, "FontDescriptor") : std::nullopt;
        const pdf::Diccionario* fd = id_fd ? dic_de(doc, *id_fd) : nullptr;
        auto id_ff = fd ? ref(*fd, "FontFile2") : std::nullopt;
        // Fonts without a referenced FontFile2 are passed over, which includes CFF fonts.
        if (!id_ff) continue;
        p.descriptor = *id_fd;
        p.archivo = *id_ff;
        BRV_PROBAR(const pdf::Objeto* ff, doc.obtener(p.archivo));
        // Unlike the skips around it, a font file that is not a stream ends the whole operation
        // with an error.
        if (!ff->es_flujo()) return fallo("el objeto {} {} no es un flujo", p.archivo.numero, p.archivo.generacion);
        std::optional<int64_t> length1;
        if (const pdf::Objeto* l = ff->como_flujo()->dic.obtener("Length1"); l && l->es_entero())
            length1 = l->como_entero();
        // A tag means the font is already a subset, so it is left alone.
        if (quitar_prefijo_subconjunto(p.nombre_base).size() != p.nombre_base.size()) continue;
        const FuenteParaIncrustar* fpi = nullptr;
        // The supplied data must name this same font object and have exactly the size in Length1,
        // which shows that the embedded file is still the whole one.
        for (const auto& f : fuentes)
            if (length1 && f.datos && f.fuente_type0 == id && static_cast<int64_t>(f.datos->size()) == *length1) {
                fpi = &f;
                break;
            }
        if (!fpi) continue;
        tratadas.insert(id);
        // Collects the codes shown under this resource name as glyph numbers, high byte first: the
        // bytes 00 24 are glyph 36. An odd last byte is ignored.
        std::set<uint16_t> glifos;
        for (const auto& op : ops) {
            if (!op.fuente || *op.fuente != recurso) continue;
            for (const auto& c : op.cadenas)
                for (std::size_t i = 0; i + 1 < c.size(); i += 2)
                    glifos.insert(static_cast<uint16_t>((static_cast<uint8_t>(c[i]) << 8) | static_cast<uint8_t>(c[i + 1])));
        }
        // Passing no face makes recortar_fuente open one from the supplied data.
        BRV_PROBAR(FuenteIncrustada r,
                   recortar_fuente(doc, p, *fpi->datos, 0, nullptr, glifos, fpi->glifos_texto, en_uso));
        hechas.push_back(std::move(r));
    }
    // The document is written out again even if no font qualified; hechas is then empty.
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(hechas)};
}

}  // namespace brevian::motor
