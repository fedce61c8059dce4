/*
 * Embeds a TrueType face in a PDF as a Type0 font cut down to the glyphs in use, with the CMap
 * that turns its codes back into text. incrustar_fuente_type0 subsets the face, then adds the font
 * file, descriptor, CIDFont, ToUnicode stream and Type0 dictionary, in that order because later
 * objects refer to earlier ones by id. The glyph number is at once the code in the page text, the
 * CID and the index in the font file, so the keys of usados drive the subset, the widths and the
 * CMap.
 */
#include "motor/src/fuentes/incrustar.hpp"

#include <cmath>
#include <set>

#include "motor/base/formato.hpp"
#include "motor/src/subconjunto/truetype.hpp"

namespace brevian::motor {

namespace {

// Writes the low 16 bits, filling from the last digit; anything above them is lost, so utf16_hex
// splits larger characters first.
std::string hex4(uint32_t v) {
    static const char* d = "0123456789ABCDEF";
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = d[v & 0xF];
    return s;
}

std::string utf16_hex(const std::u32string& t) {
    std::string s;
    for (char32_t c : t) {
        if (c >= 0x10000) {
            // Surrogate pair: U+1F600 gives v = 0xF600, so D800 + 3D = D83D and DC00 + 200 = DE00.
            char32_t v = c - 0x10000;
            s += hex4(0xD800 + (v >> 10));
            s += hex4(0xDC00 + (v & 0x3FF));
        } else {
            s += hex4(c);
        }
    }
    // A glyph without text maps to U+FFFD, so its bfchar line still has a destination.
    return s.empty() ? "FFFD" : s;
}

// Etiqueta de seis mayúsculas que depende de los glifos y del nombre.
std::string etiqueta(const std::map<uint16_t, std::u32string>& usados, const std::string& nombre) {
    // Nothing random goes in and the map runs in glyph order, so the same name and glyphs give the
    // same tag each time. The texts are not mixed in.
    uint64_t h = 1469598103934665603ull;
    auto mezclar = [&](uint64_t v) {
        h ^= v;
        h *= 1099511628211ull;
    };
    for (char c : nombre) mezclar(static_cast<uint8_t>(c));
    for (const auto& [g, t] : usados) mezclar(g);
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s.push_back(static_cast<char>('A' + h % 26));
        h /= 26;
    }
    return s;
}

// Writes whole values as integers: 500.0 becomes 500, while 556.152 stays real.
pdf::Objeto num(double v) {
    double r = std::round(v);
    if (std::fabs(v - r) < 1e-9 && std::fabs(r) < 1e15) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(v);
}

}  // namespace

std::string escribir_tounicode(const std::map<uint16_t, std::u32string>& codigos) {
    std::string s =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    std::vector<std::pair<uint16_t, const std::u32string*>> v;
    for (const auto& [c, t] : codigos) v.emplace_back(c, &t);
    // A bfchar section may hold at most 100 entries, so 250 codes are written as sections of 100,
    // 100 and 50.
    for (std::size_t i = 0; i < v.size(); i += 100) {
        std::size_t n = std::min<std::size_t>(100, v.size() - i);
        s += formatear("{} beginbfchar\n", n);
        for (std::size_t k = i; k < i + n; ++k)
        {
            s += '<';
            s += hex4(v[k].first);
            s += "> <";
            s += utf16_hex(*v[k].second);
            s += ">\n";
        }
        s += "endbfchar\n";
    }
    s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return s;
}

Resultado<pdf::IdObjeto> incrustar_fuente_type0(pdf::Documento& doc, const CaraTrueType& cara,
                                                const std::map<uint16_t, std::u32string>& usados) {
    std::set<uint32_t> glifos;
    for (const auto& [g, t] : usados) glifos.insert(g);
    // Comes before any change to doc, so a failed subset leaves the document as it was.
    BRV_PROBAR(std::string sub, subconjuntar_truetype(cara.bytes(), cara.indice_cara(), glifos));
    std::string nombre = etiqueta(usados, cara.nombre_postscript()) + "+" + cara.nombre_postscript();

    pdf::Diccionario dff;
    // Length1 is the size of the uncompressed font, so it is read before sub is moved into the
    // stream and compressed.
    dff.fijar("Length1", pdf::Objeto(static_cast<int64_t>(sub.size())));
    pdf::Flujo ff(std::move(dff), std::string());
    ff.fijar_datos_planos(std::move(sub));
    pdf::comprimir_flujo(ff);
    pdf::IdObjeto id_ff = doc.anadir(std::move(ff));

    auto caja = cara.caja();
    // Descriptor flags: 32 nonsymbolic, 1 fixed pitch, 2 serif, 64 italic. A nonzero angle counts
    // as italic even if the face is not marked so.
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
    fd.fijar("ItalicAngle", num(cara.angulo_cursiva()));
    fd.fijar("Ascent", pdf::Objeto(cara.ascendente()));
    fd.fijar("Descent", pdf::Objeto(cara.descendente()));
    fd.fijar("CapHeight", pdf::Objeto(cara.altura_mayusculas()));
    fd.fijar("StemV", pdf::Objeto(80));
    fd.fijar("FontFile2", pdf::Objeto(id_ff));
    pdf::IdObjeto id_fd = doc.anadir(pdf::Objeto(std::move(fd)));

    pdf::Array w;
    // Each glyph gets its own "glyph [width]" pair, so gaps between glyph numbers need no
    // handling. Widths are rounded to three decimals.
    for (const auto& [g, t] : usados) {
        w.emplace_back(static_cast<int64_t>(g));
        w.emplace_back(pdf::Array{num(std::round(cara.avance(g) * 1000) / 1000)});
    }
    pdf::Diccionario cid;
    cid.fijar("Type", pdf::Objeto::nombre("Font"));
    cid.fijar("Subtype", pdf::Objeto::nombre("CIDFontType2"));
    cid.fijar("BaseFont", pdf::Objeto::nombre(nombre));
    pdf::Diccionario si;
    si.fijar("Registry", pdf::Objeto::literal("Adobe"));
    si.fijar("Ordering", pdf::Objeto::literal("Identity"));
    si.fijar("Supplement", pdf::Objeto(0));
    cid.fijar("CIDSystemInfo", pdf::Objeto(std::move(si)));
    cid.fijar("FontDescriptor", pdf::Objeto(id_fd));
    cid.fijar("DW", pdf::Objeto(1000));
    cid.fijar("W", pdf::Objeto(std::move(w)));
    // With Identity the CID is used directly as the glyph index, so the subset has to keep the
    // face's original glyph numbers.
    cid.fijar("CIDToGIDMap", pdf::Objeto::nombre("Identity"));
    pdf::IdObjeto id_cid = doc.anadir(pdf::Objeto(std::move(cid)));

    pdf::Flujo tu;
    tu.fijar_datos_planos(escribir_tounicode(usados));
    pdf::comprimir_flujo(tu);
    pdf::IdObjeto id_tu = doc.anadir(std::move(tu));

    pdf::Diccionario t0;
    t0.fijar("Type", pdf::Objeto::nombre("Font"));
    t0.fijar("Subtype", pdf::Objeto::nombre("Type0"));
    t0.fijar("BaseFont", pdf::Objeto::nombre(nombre));
    t0.fijar("Encoding", pdf::Objeto::nombre("Identity-H"));
    t0.fijar("DescendantFonts", pdf::Array{pdf::Objeto(id_cid)});
    t0.fijar("ToUnicode", pdf::Objeto(id_tu));
    return doc.anadir(pdf::Objeto(std::move(t0)));
}

}  // namespace brevian::motor
