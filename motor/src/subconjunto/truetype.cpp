/*
 * Rebuilds a font file around the outlines that are wanted. It picks one face, indexes its tables
 * as views into the input, and extends the wanted glyphs with the parts that composites refer to.
 * It then writes new glyf and loca tables, patches head to match, copies or trims the other
 * tables, and lays out a directory. The whole-file checksum comes last because it covers
 * everything else.
 */
#include "motor/src/subconjunto/truetype.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace brevian::motor {

namespace {

// Big-endian read with no bounds check: callers must have proved that o + 1 lies inside b. The
// uint8_t cast keeps bytes above 0x7F from being sign-extended.
uint32_t u16(std::string_view b, std::size_t o) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[o])) << 8) | static_cast<uint8_t>(b[o + 1]);
}
uint32_t u32(std::string_view b, std::size_t o) { return (u16(b, o) << 16) | u16(b, o + 2); }
void pon16(std::string& s, std::size_t o, uint32_t v) {
    s[o] = static_cast<char>((v >> 8) & 0xFF);
    s[o + 1] = static_cast<char>(v & 0xFF);
}
void pon32(std::string& s, std::size_t o, uint32_t v) {
    pon16(s, o, v >> 16);
    pon16(s, o + 2, v & 0xFFFF);
}
void anadir32(std::string& s, uint32_t v) {
    s.resize(s.size() + 4);
    pon32(s, s.size() - 4, v);
}
// Adds big-endian 32-bit words modulo 2^32, reading missing tail bytes as zero, so a table gives
// the same sum before and after its padding.
uint32_t suma(std::string_view t) {
    uint32_t s = 0;
    for (std::size_t i = 0; i < t.size(); i += 4) {
        uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 8) | (i + k < t.size() ? static_cast<uint8_t>(t[i + k]) : 0u);
        s += v;
    }
    return s;
}

}  // namespace

Resultado<std::string> subconjuntar_truetype(std::string_view b, uint32_t indice_cara,
                                             const std::set<uint32_t>& usados) {
    auto corta = [] { return fallo("la fuente TrueType está truncada o dañada"); };
    std::size_t base = 0;
    if (b.size() >= 12 && b.substr(0, 4) == "ttcf") {
        uint32_t n = u32(b, 8);
        if (indice_cara >= n || 12 + 4 * static_cast<std::size_t>(indice_cara) + 4 > b.size()) return corta();
        base = u32(b, 12 + 4 * indice_cara);
    } else if (indice_cara != 0) {
        return fallo("la fuente no tiene la cara {}", indice_cara);
    }
    if (base + 12 > b.size()) return corta();
    uint32_t n_tablas = u16(b, base + 4);
    if (base + 12 + 16 * static_cast<std::size_t>(n_tablas) > b.size()) return corta();
    std::map<std::string, std::string_view> tablas;
    for (uint32_t i = 0; i < n_tablas; ++i) {
        std::size_t r = base + 12 + 16 * static_cast<std::size_t>(i);
        std::string tag(b.substr(r, 4));
        std::size_t off = u32(b, r + 8), len = u32(b, r + 12);
        if (off > b.size() || len > b.size() - off) return corta();
        tablas[tag] = b.substr(off, len);
    }
    for (const char* t : {"head", "hhea", "maxp", "loca", "glyf", "hmtx"})
        if (!tablas.count(t)) return fallo("la fuente no tiene la tabla {}", t);
    std::string_view head = tablas["head"], maxp = tablas["maxp"], loca = tablas["loca"],
                     glyf = tablas["glyf"];
    if (head.size() < 54 || maxp.size() < 6) return corta();
    bool larga = u16(head, 50) != 0;
    uint32_t n_glifos = u16(maxp, 4);
    // loca needs one entry more than there are glyphs, because datos(g) also reads entry g + 1;
    // 100 glyphs in the short form take 202 bytes.
    if (loca.size() < (static_cast<std::size_t>(n_glifos) + 1) * (larga ? 4 : 2)) return corta();
    auto desplazamiento = [&](uint32_t g) -> std::size_t {
        return larga ? u32(loca, 4 * static_cast<std::size_t>(g)) : 2 * static_cast<std::size_t>(u16(loca, 2 * static_cast<std::size_t>(g)));
    };
    auto datos = [&](uint32_t g) -> std::string_view {
        std::size_t a = desplazamiento(g), z = desplazamiento(g + 1);
        // Inconsistent offsets yield an empty glyph instead of failing the whole font.
        if (z < a || z > glyf.size()) return {};
        return glyf.substr(a, z - a);
    };
    // Cierre por componentes.
    std::set<uint32_t> todos;
    std::vector<uint32_t> pendientes{0};
    for (uint32_t g : usados)
        if (g < n_glifos) pendientes.push_back(g);
    while (!pendientes.empty()) {
        uint32_t g = pendientes.back();
        pendientes.pop_back();
        // A glyph already visited is dropped, which also ends cycles between composites.
        if (!todos.insert(g).second) continue;
        std::string_view d = datos(g);
        if (d.size() < 10 || static_cast<int16_t>(u16(d, 0)) >= 0) continue;
        std::size_t p = 10;
        for (int vuelta = 0; vuelta < 4096 && p + 4 <= d.size(); ++vuelta) {
            uint32_t flags = u16(d, p), comp = u16(d, p + 2);
            if (comp < n_glifos) pendientes.push_back(comp);
            // A component record is 4 bytes plus its arguments and an optional scale: flags 0x29
            // give 4 + 4 + 2 = 10, and bit 0x20 announces another record.
            p += 4 + ((flags & 1) ? 4 : 2);
            if (flags & 8) p += 2;
            else if (flags & 0x40) p += 4;
            else if (flags & 0x80) p += 8;
            if (!(flags & 0x20)) break;
        }
    }
    std::string nglyf, nloca;
    for (uint32_t g = 0; g < n_glifos; ++g) {
        // An omitted glyph has the same start as the entry after it, which means empty: if glyph 0
        // takes 30 bytes and glyph 1 is left out, the entries run 0, 32, 32.
        anadir32(nloca, static_cast<uint32_t>(nglyf.size()));
        if (todos.count(g)) {
            nglyf += datos(g);
            while (nglyf.size() % 4) nglyf.push_back('\0');
        }
    }
    anadir32(nloca, static_cast<uint32_t>(nglyf.size()));
    std::string nhead(head);
    // The adjustment field has to be zero while the sums are taken; the last step fills it in.
    pon32(nhead, 8, 0);
    // nloca holds 32-bit offsets whichever form the source used.
    pon16(nhead, 50, 1);
    std::map<std::string, std::string> salida;
    salida["head"] = nhead;
    salida["glyf"] = nglyf;
    salida["loca"] = nloca;
    for (const char* t : {"hhea", "maxp", "hmtx", "cvt ", "fpgm", "prep", "OS/2", "name"})
        if (tablas.count(t)) salida[t] = std::string(tablas[t]);
    if (tablas.count("post") && tablas["post"].size() >= 32) {
        std::string post(tablas["post"].substr(0, 32));
        pon32(post, 0, 0x00030000);
        salida["post"] = post;
    }
    // Directorio.
    uint16_t n = static_cast<uint16_t>(salida.size());
    uint16_t potencia = 1, log = 0;
    while (potencia * 2 <= n) {
        potencia *= 2;
        ++log;
    }
    std::string r;
    anadir32(r, 0x00010000);
    r.resize(12);
    pon16(r, 4, n);
    pon16(r, 6, potencia * 16u);
    pon16(r, 8, log);
    // With 10 tables, potencia is 8 and log is 3, so the three search fields are 128, 3 and 32.
    pon16(r, 10, n * 16u - potencia * 16u);
    std::size_t off = 12 + 16 * static_cast<std::size_t>(n);
    std::string cuerpo;
    std::size_t head_en = 0;
    // std::map yields the tags in ascending byte order, as the directory needs; the recorded
    // length leaves out the padding.
    for (const auto& [tag, t] : salida) {
        r += tag;
        anadir32(r, suma(t));
        anadir32(r, static_cast<uint32_t>(off + cuerpo.size()));
        anadir32(r, static_cast<uint32_t>(t.size()));
        if (tag == "head") head_en = off + cuerpo.size();
        cuerpo += t;
        while (cuerpo.size() % 4) cuerpo.push_back('\0');
    }
    r += cuerpo;
    // suma(r) still sees zero in this field, so writing the difference makes the whole file add up
    // to 0xB1B0AFBA.
    pon32(r, head_en + 8, 0xB1B0AFBAu - suma(r));
    return r;
}

}  // namespace brevian::motor
