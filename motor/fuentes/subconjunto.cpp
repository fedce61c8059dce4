/*
 * Reads the table directory of a TrueType font or collection face, writes tables back as a
 * standalone font, and cuts a font down to chosen glyphs without renumbering them. Reading first
 * yields views into the caller's bytes, which are copied once the tables have to outlive them. The
 * subset follows composite glyphs to their components, rebuilds glyf and loca, blanks unused
 * metrics, and goes through the same writer as an extracted collection face. The byte readers
 * check no bounds, so callers compare sizes first.
 */
#include "motor/fuentes/subconjunto.hpp"

#include <algorithm>

namespace brevian::motor {

namespace {

// Big-endian read; the cast through uint8_t stops a signed char from spreading its sign bit. The
// caller guarantees that o + 1 is inside b.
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
void anadir16(std::string& s, uint32_t v) {
    s.resize(s.size() + 2);
    pon16(s, s.size() - 2, v);
}
void anadir32(std::string& s, uint32_t v) {
    s.resize(s.size() + 4);
    pon32(s, s.size() - 4, v);
}
// Sums big-endian 32-bit words modulo 2^32. A short last word is padded with zeros on the right,
// so the bytes 00 01 02 count as 0x00010200.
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

std::unexpected<Error> truncada() { return fallo("fuente truncada"); }

// The views point into the buffer given to leer_vistas, so that buffer must outlive them.
struct Vistas {
    uint32_t version = 0;
    std::map<std::string, std::string_view> tablas;
};

// Lee el directorio sin copiar las tablas.
Resultado<Vistas> leer_vistas(std::string_view b, uint32_t indice) {
    const std::size_t n = b.size();
    if (n < 4) return truncada();
    std::size_t s = 0;
    if (b.substr(0, 4) == "ttcf") {
        if (n < 12) return truncada();
        uint32_t caras = u32(b, 8);
        if (indice >= caras) return fallo("la colección tiene {} caras; no existe la {}", caras, indice);
        // The face offset takes 4 bytes at 12 + 4 * indice: index 2 reads bytes 20 to 23 and needs
        // 24.
        if (n < 16 + 4 * static_cast<std::size_t>(indice)) return truncada();
        s = u32(b, 12 + 4 * static_cast<std::size_t>(indice));
        if (s + 4 > n) return truncada();
    }
    if (s + 6 > n) return truncada();
    Vistas v;
    v.version = u32(b, s);
    uint32_t cuenta = u16(b, s + 4);
    for (uint32_t i = 0; i < cuenta; ++i) {
        std::size_t r = s + 12 + 16 * static_cast<std::size_t>(i);
        if (r + 4 > n) return fallo("directorio truncado");
        if (r + 16 > n) return truncada();
        // 64-bit values keep off + len from wrapping round and passing the check below.
        uint64_t off = u32(b, r + 8), len = u32(b, r + 12);
        if (off + len > n) return fallo("tabla fuera del archivo");
        // If a tag is repeated, the last entry wins.
        v.tablas[std::string(b.substr(r, 4))] = b.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(len));
    }
    return v;
}

// Las tablas que se copian no pueden sumar mucho más que el archivo: solo pasa si se
// solapan a propósito.
Resultado<MapaTablas> copiar(const Vistas& v, std::size_t tam_archivo) {
    std::size_t total = 0;
    for (const auto& [t, d] : v.tablas) total += d.size();
    if (total > 2 * tam_archivo + (1u << 20)) return fallo("la fuente tiene tablas solapadas");
    MapaTablas m;
    for (const auto& [t, d] : v.tablas) m.emplace(t, std::string(d));
    return m;
}

}  // namespace

Resultado<DirectorioTablas> leer_directorio_tablas(std::string_view datos, uint32_t indice_cara) {
    BRV_PROBAR(Vistas v, leer_vistas(datos, indice_cara));
    BRV_PROBAR(MapaTablas m, copiar(v, datos.size()));
    return DirectorioTablas{v.version, std::move(m)};
}

std::string escribir_fuente_tablas(uint32_t version, MapaTablas tablas) {
    auto head = tablas.find("head");
    bool ajustar = head != tablas.end() && head->second.size() >= 12;
    // The adjustment field in head must be zero while the table sums and the whole-file sum are
    // taken; its final value is written at the end.
    if (ajustar) pon32(head->second, 8, 0);
    const std::size_t k = tablas.size();
    uint32_t p = 1, log = 0;
    // p ends as the largest power of two not above k. With 9 tables p is 8 and log 3, so the
    // header gets 128, 3 and 16.
    while (p * 2 <= k) {
        p *= 2;
        ++log;
    }
    std::string r;
    anadir32(r, version);
    anadir16(r, static_cast<uint32_t>(k));
    anadir16(r, 16 * p);
    anadir16(r, log);
    anadir16(r, static_cast<uint32_t>(16 * k - 16 * p) & 0xFFFF);
    std::size_t off = 12 + 16 * k;
    std::size_t en_head = 0;
    for (const auto& [tag, t] : tablas) {
        r += tag;
        // The sum and length describe the table without its padding, while off advances to the
        // next multiple of 4: a 5-byte table takes 8. The second loop must walk the same map with
        // the same rounding, or these offsets would be wrong.
        anadir32(r, suma(t));
        anadir32(r, static_cast<uint32_t>(off));
        anadir32(r, static_cast<uint32_t>(t.size()));
        if (tag == "head") en_head = off;
        off += (t.size() + 3) / 4 * 4;
    }
    r.reserve(off);
    for (const auto& [tag, t] : tablas) {
        r += t;
        r.resize((r.size() + 3) / 4 * 4, '\0');
    }
    // Chosen so that the 32-bit words of the finished file add up to 0xB1B0AFBA.
    if (ajustar) pon32(r, en_head + 8, 0xB1B0AFBAu - suma(r));
    return r;
}

bool tiene_tabla(std::string_view datos, uint32_t indice_cara, std::string_view etiqueta) {
    // Views are enough here, so no table is copied; a read error gives false.
    auto v = leer_vistas(datos, indice_cara);
    return v && v->tablas.count(std::string(etiqueta));
}

Resultado<std::string> cara_de_coleccion(std::string_view datos, uint32_t indice_cara) {
    if (datos.size() < 4 || datos.substr(0, 4) != "ttcf") return std::string(datos);
    BRV_PROBAR(DirectorioTablas d, leer_directorio_tablas(datos, indice_cara));
    return escribir_fuente_tablas(d.version, std::move(d.tablas));
}

std::vector<uint16_t> glifos_usados(const std::set<uint16_t>& glifos) {
    return std::vector<uint16_t>(glifos.begin(), glifos.end());
}

Resultado<std::string> subconjuntar_truetype(std::string_view b, uint32_t indice_cara,
                                             const std::set<uint16_t>& pedidos) {
    BRV_PROBAR(Vistas v, leer_vistas(b, indice_cara));
    auto tabla = [&](const char* t) -> const std::string_view* {
        auto it = v.tablas.find(t);
        return it == v.tablas.end() ? nullptr : &it->second;
    };
    const std::string_view* head = tabla("head");
    if (!head) return fallo("falta la tabla head");
    const std::string_view* maxp = tabla("maxp");
    if (!maxp) return fallo("falta la tabla maxp");
    const std::string_view* loca = tabla("loca");
    if (!loca) return fallo("la fuente no es TrueType (sin loca): no se puede subconjuntar");
    const std::string_view* glyf = tabla("glyf");
    if (!glyf) return fallo("la fuente no es TrueType (sin glyf)");
    if (maxp->size() < 6 || head->size() < 52) return truncada();
    const uint32_t n_glifos = u16(*maxp, 4);
    const bool larga = u16(*head, 50) != 0;
    if (loca->size() < (static_cast<std::size_t>(n_glifos) + 1) * (larga ? 4 : 2)) return truncada();
    std::vector<uint32_t> desp(n_glifos + 1);
    // The short format stores half the offset, so a stored 50 means byte 100. There is one entry
    // more than glyphs, and each glyph ends where the next begins.
    for (uint32_t i = 0; i <= n_glifos; ++i) desp[i] = larga ? u32(*loca, 4 * std::size_t{i}) : 2 * u16(*loca, 2 * std::size_t{i});
    auto datos = [&](uint32_t g) -> std::string_view {
        // Reversed, equal or out-of-range offsets count as a glyph without outline instead of an
        // error. g must be below n_glifos because desp[g + 1] is read.
        if (desp[g] >= desp[g + 1] || desp[g + 1] > glyf->size()) return {};
        return glyf->substr(desp[g], desp[g + 1] - desp[g]);
    };

    std::vector<bool> en(n_glifos, false);
    std::set<uint16_t> conjunto;
    for (uint16_t g : pedidos)
        if (g < n_glifos) conjunto.insert(g);
    if (n_glifos > 0) conjunto.insert(0);
    for (uint16_t g : conjunto) en[g] = true;
    std::vector<uint16_t> pendientes = glifos_usados(conjunto);
    // Work list over composites. A glyph is marked in en before it is queued, so it enters at most
    // once and components that refer to each other cannot loop forever.
    while (!pendientes.empty()) {
        std::string_view d = datos(pendientes.back());
        pendientes.pop_back();
        // A negative contour count marks a composite; its component records start after the
        // 10-byte header.
        if (d.size() < 10 || static_cast<int16_t>(u16(d, 0)) >= 0) continue;
        std::size_t p = 10;
        for (;;) {
            if (p + 4 > d.size()) return truncada();
            uint32_t flags = u16(d, p), comp = u16(d, p + 2);
            if (comp < n_glifos && !en[comp]) {
                en[comp] = true;
                pendientes.push_back(static_cast<uint16_t>(comp));
            }
            // The flags give the record length: 4 bytes of flags and glyph, 2 or 4 of arguments,
            // then 0, 2, 4 or 8 of scale. Flags 0x0029 make 4 + 4 + 2 = 10 bytes, with another
            // record following.
            p += 4 + ((flags & 0x0001) ? 4 : 2);
            if (flags & 0x0008) p += 2;
            else if (flags & 0x0040) p += 4;
            else if (flags & 0x0080) p += 8;
            if (!(flags & 0x0020)) break;
        }
    }

    std::string nglyf, nloca;
    nloca.reserve(4 * (std::size_t{n_glifos} + 1));
    for (uint32_t g = 0; g < n_glifos; ++g) {
        // The offset is written for unused glyphs too, which makes them empty and keeps the
        // numbering. If glyph 0 has 50 bytes, 1 is unused and 2 has 20, loca becomes 0, 52, 52,
        // 72.
        anadir32(nloca, static_cast<uint32_t>(nglyf.size()));
        if (en[g]) {
            nglyf += datos(g);
            nglyf.resize((nglyf.size() + 3) / 4 * 4, '\0');
        }
    }
    anadir32(nloca, static_cast<uint32_t>(nglyf.size()));

    MapaTablas salida;
    for (const char* t : {"head", "hhea", "maxp", "cvt ", "prep", "hmtx", "fpgm"})
        if (auto* d = tabla(t)) salida[t] = std::string(*d);
    if (auto hhea = salida.find("hhea"), hmtx = salida.find("hmtx"); hhea != salida.end() && hmtx != salida.end()) {
        if (hhea->second.size() < 36) return truncada();
        const int64_t nhm = u16(hhea->second, 34);
        std::string& m = hmtx->second;
        for (int64_t g = 0; g < n_glifos; ++g) {
            // The last full metric stays even if its glyph is unused, because later glyphs take
            // their advance width from it.
            if (en[static_cast<std::size_t>(g)] || g == nhm - 1) continue;
            // The first nhm entries have 4 bytes, the rest only a 2-byte bearing. With nhm 3,
            // glyph 5 is at 4 * 3 + 2 * 2 = 16.
            std::size_t o = g < nhm ? static_cast<std::size_t>(4 * g) : static_cast<std::size_t>(4 * nhm + 2 * (g - nhm));
            std::size_t l = g < nhm ? 4 : 2;
            if (o + l <= m.size()) std::fill_n(m.begin() + static_cast<std::ptrdiff_t>(o), l, '\0');
        }
    }
    // The new loca has 4-byte offsets whatever the input used, so head must declare the long
    // format.
    pon16(salida["head"], 50, 1);
    salida["loca"] = std::move(nloca);
    salida["glyf"] = std::move(nglyf);
    return escribir_fuente_tablas(v.version, std::move(salida));
}

}  // namespace brevian::motor
