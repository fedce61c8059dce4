// Subconjunto TrueType, lectura y escritura de tablas sfnt, sobre fuentes hechas a mano.
#include <gtest/gtest.h>

#include "motor/fuentes/subconjunto.hpp"
#include "tests/edicion/sfnt.hpp"

using namespace brevian::motor;
using namespace prueba;

namespace {

// Glifo simple de 12 bytes (un contorno) marcado con `k`.
std::string simple(char k) { return n16(1) + std::string(8, k) + n16(0); }

// Compuesto: cabecera de 10 bytes y un registro por componente (el último sin 0x0020).
std::string compuesto(std::vector<std::pair<uint16_t, uint16_t>> comps) {
    // 0xFFFF is -1 as a signed contour count, which is how the glyf format marks a composite
    // glyph.
    std::string g = n16(0xFFFF) + std::string(8, '\0');
    for (std::size_t i = 0; i < comps.size(); ++i) {
        // 0x0020 announces another component, so it is added here to all but the last and callers
        // pass only the other flags.
        uint16_t flags = comps[i].second | (i + 1 < comps.size() ? 0x0020 : 0);
        // Flag 0x0001 makes the two arguments 16-bit, 4 bytes instead of 2, and 0x0008 adds a
        // 2-byte scale. A reader has to honour both to find the next record: {3, 0x0001}, {1,
        // 0x0008} takes 10 + 8 + 8 = 26 bytes.
        g += n16(flags) + n16(comps[i].first) + std::string(flags & 1 ? 4 : 2, '\x01');
        if (flags & 0x0008) g += std::string(2, '\x02');
    }
    return g;
}

// Seis glifos: 0 y 1 simples, 2 compuesto de 3 y 1, 3 compuesto de 2 (ciclo), 4 simple, 5 vacío.
std::vector<std::string> glifos_fuente() {
    // The cycle between 2 and 3 makes a closure that does not remember visited glyphs run forever.
    // Glyph 2 measures 26 bytes, so it is the one that shows whether padding to 4 is applied.
    return {simple('a'), simple('b'), compuesto({{3, 0x0001}, {1, 0x0008}}), compuesto({{2, 0}}), simple('e'), ""};
}

// nhm is the number of long metrics and must not exceed the six glyphs. With con_hhea false the
// table is absent, and with it the only record of that number.
MapaTablas fuente(uint32_t nhm = 6, bool loca_corta = false, bool con_hhea = true) {
    auto gl = glifos_fuente();
    const uint32_t n = static_cast<uint32_t>(gl.size());
    std::string glyf, loca;
    for (const auto& g : gl) {
        // Short loca stores half the offset, which works only because each glyph here has an even
        // length. The offsets are 0, 12, 24, 50, 66, 78, 78, so glyph 3 is stored as 25.
        loca += loca_corta ? n16(static_cast<uint32_t>(glyf.size() / 2)) : n32(static_cast<uint32_t>(glyf.size()));
        glyf += g;
    }
    // One entry more than there are glyphs: a glyph's length is the difference between its entry
    // and the next. Seven entries take 28 bytes in long form and 14 in short form.
    loca += loca_corta ? n16(static_cast<uint32_t>(glyf.size() / 2)) : n32(static_cast<uint32_t>(glyf.size()));
    // The filler leaves 0x11111111 at offset 8, the checksum adjustment, and sin_ajuste puts that
    // same value back. Change both together.
    std::string head(54, '\x11');
    // Offset 50 of head tells readers the loca format: 0 short, 1 long.
    poner16(head, 50, loca_corta ? 0 : 1);
    std::string hhea(36, '\0');
    poner16(hhea, 34, nhm);
    std::string hmtx;
    // The first nhm glyphs have advance and bearing, 4 bytes; the rest have only a bearing, 2
    // bytes, and share the last advance. With nhm = 3 the table has 12 + 6 = 18 bytes. No value is
    // zero, so a cleared entry can be told from an untouched one.
    for (uint32_t g = 0; g < nhm; ++g) hmtx += n16(500 + g) + n16(10 + g);
    for (uint32_t g = nhm; g < n; ++g) hmtx += n16(20 + g);
    // maxp is cut down to its version and glyph count, 6 bytes. cmap, name, OS/2 and GSUB are
    // present so that a test can see them dropped from the subset.
    MapaTablas t{{"head", head}, {"maxp", n32(0x00005000) + n16(n)}, {"loca", loca}, {"glyf", glyf},
                 {"hmtx", hmtx}, {"cmap", "cmap-dato"}, {"name", "name-dato"}, {"OS/2", std::string(96, '\x05')},
                 {"cvt ", "cvt-"}, {"fpgm", "fpgm-programa"}, {"prep", "prep"}, {"GSUB", "gsub"}};
    if (con_hhea) t["hhea"] = hhea;
    return t;
}

std::string archivo(const MapaTablas& t) { return escribir_fuente_tablas(0x00010000, t); }

// Las tablas sin el ajuste de la suma de head, que pone la escritura.
MapaTablas sin_ajuste(MapaTablas t) {
    // Makes tables that went through the writer comparable with those from fuente, whose head has
    // this value at offset 8.
    if (t.count("head")) poner32(t["head"], 8, 0x11111111);
    return t;
}

// Bytes de cada glifo del subconjunto (loca larga).
std::vector<std::string> glifos_de(const std::string& sub) {
    auto d = leer_directorio_tablas(sub, 0);
    EXPECT_TRUE(d) << d.error().texto();
    const std::string& loca = d->tablas.at("loca");
    const std::string& glyf = d->tablas.at("glyf");
    std::vector<std::string> r;
    // Each step needs its own entry and the next, hence the i + 8 bound: 28 bytes of loca give six
    // glyphs, the last read at i = 20.
    for (std::size_t i = 0; i + 8 <= loca.size(); i += 4) r.push_back(glyf.substr(be32(loca, i), be32(loca, i + 4) - be32(loca, i)));
    return r;
}

// Los bytes de un glifo rellenos hasta múltiplo de 4, como los guarda el subconjunto.
std::string alineado(std::string g) {
    // Rounds up to a multiple of 4: 26 becomes 28, 12 stays 12 and an empty glyph stays empty.
    g.resize((g.size() + 3) / 4 * 4, '\0');
    return g;
}

}  // namespace

TEST(Subconjunto, CierraLosCompuestosYVaciaLosDemasGlifos) {
    auto gl = glifos_fuente();
    struct Caso {
        std::set<uint16_t> pedidos;
        // One mark per glyph of the source; glyph 0 is kept in all the cases, even when nothing is
        // requested.
        std::vector<bool> quedan;
    } casos[] = {
        {{2}, {true, true, true, true, false, false}},  // 2 → 3 → 2 (ciclo), y 1
        {{3}, {true, true, true, true, false, false}},
        {{}, {true, false, false, false, false, false}},
        {{4, 200, 6}, {true, false, false, false, true, false}},  // fuera de rango: se ignoran
    };
    // The source loca format must not show in the result: short and long sources are checked
    // against the same glyphs and the same long loca.
    for (bool corta : {false, true}) {
        std::string fuente_bytes = archivo(fuente(6, corta));
        for (const auto& c : casos) {
            auto sub = subconjuntar_truetype(fuente_bytes, 0, c.pedidos);
            ASSERT_TRUE(sub) << sub.error().texto();
            auto g = glifos_de(*sub);
            // Dropped glyphs become empty but keep their slot, so glyph numbers used by
            // composites, or by text already encoded, stay valid.
            ASSERT_EQ(g.size(), gl.size());
            for (std::size_t i = 0; i < gl.size(); ++i)
                EXPECT_EQ(g[i], c.quedan[i] ? alineado(gl[i]) : "") << "glifo " << i << " corta " << corta;
            auto d = leer_directorio_tablas(*sub, 0);
            // The subset writes long offsets even from a short source, so head has to change with
            // loca or readers would halve the entries.
            EXPECT_EQ(be16(d->tablas.at("head"), 50), 1u);
            EXPECT_EQ(d->tablas.at("loca").size(), 4 * (gl.size() + 1));
            EXPECT_EQ(d->tablas.at("maxp"), fuente(6, corta).at("maxp"));
        }
    }
    auto d = leer_directorio_tablas(*subconjuntar_truetype(archivo(fuente()), 0, {1}), 0);
    std::string tags;
    for (const auto& [t, _] : d->tablas) tags += t + ",";
    // The exact list checks both sides: the hinting tables cvt, fpgm and prep survive, while cmap,
    // name, OS/2 and GSUB do not. The tag "cvt " includes its trailing space.
    EXPECT_EQ(tags, "cvt ,fpgm,glyf,head,hhea,hmtx,loca,maxp,prep,");
    EXPECT_EQ(d->tablas.at("fpgm"), "fpgm-programa");
}

TEST(Subconjunto, MetricasDeLosGlifosQueNoQuedan) {
    // Con el glifo 1 pedido quedan 0 y 1.
    for (uint32_t nhm : {6u, 3u, 1u}) {
        // Six long metrics leave no short entries, three mix both kinds, and one leaves a bearing
        // alone for each glyph from 1 on.
        MapaTablas f = fuente(nhm);
        auto d = leer_directorio_tablas(*subconjuntar_truetype(archivo(f), 0, {1}), 0);
        std::string esperado = f.at("hmtx");
        for (uint32_t g = 2; g < 6; ++g) {
            if (g == nhm - 1) continue;  // su avance vale también para los siguientes
            // Long entries are cleared whole, short ones only in their 2 bytes. With nhm = 3,
            // glyph 2 is skipped and glyphs 3, 4 and 5 are cleared at offsets 12, 14 and 16; with
            // nhm = 1, glyphs 2 to 5 are cleared at 6, 8, 10 and 12.
            if (g < nhm) esperado.replace(4 * g, 4, std::string(4, '\0'));
            else esperado.replace(4 * nhm + 2 * (g - nhm), 2, std::string(2, '\0'));
        }
        EXPECT_EQ(d->tablas.at("hmtx"), esperado) << nhm;
        // The long metric count is not reduced, so hhea must come out byte for byte the same.
        EXPECT_EQ(d->tablas.at("hhea"), f.at("hhea"));
    }
    // Without hhea there is no telling where the long entries end, so hmtx is expected intact
    // rather than partly cleared.
    MapaTablas sin = fuente(6, false, false);
    auto d = leer_directorio_tablas(*subconjuntar_truetype(archivo(sin), 0, {1}), 0);
    EXPECT_EQ(d->tablas.at("hmtx"), sin.at("hmtx"));
}

TEST(Subconjunto, Errores) {
    // sin removes one table from a good font and con replaces one, so each error case differs from
    // a working source in a single point.
    auto sin = [](const char* tag) {
        MapaTablas t = fuente();
        t.erase(tag);
        return archivo(t);
    };
    auto con = [](const char* tag, std::string v) {
        MapaTablas t = fuente();
        t[tag] = std::move(v);
        return archivo(t);
    };
    MapaTablas rota = fuente();
    {
        // The source glyf has 78 bytes; the 12 added here end at 90. Moving the last loca entry,
        // at offset 24, from 78 to 90 gives them to glyph 5, which was empty. The component has
        // its flags but no glyph index.
        std::string glyf = rota.at("glyf"), loca = rota.at("loca");
        // El glifo 5 pasa a ser un compuesto al que le falta su registro.
        glyf += n16(0xFFFF) + std::string(8, '\0') + n16(0);
        poner32(loca, 24, static_cast<uint32_t>(glyf.size()));
        rota["glyf"] = glyf;
        rota["loca"] = loca;
    }
    // Directorio de dos tablas cuyo segundo registro no cabe.
    std::string dir = n32(0x00010000) + n16(2) + std::string(6, '\0') + "abcd" + std::string(12, '\0');
    // The header and one record make 28 bytes, but the record claims 100 bytes from offset 20, up
    // to 120.
    std::string fuera = n32(0x00010000) + n16(1) + std::string(6, '\0') + "abcd" + n32(0) + n32(20) + n32(100);
    std::string tres = coleccion({fuente(), fuente(), fuente()});
    // Sizes sit one byte short of what is read: head needs 52 bytes for its field at 50, hhea 36
    // for the one at 34, and loca 28 for seven entries. In dir the second record starts at 28: two
    // bytes cut its tag and give the directory error, five complete the tag but cut the numbers.
    // In tres the face count ends at byte 12 and the offset of face 2 occupies 20 to 23, hence the
    // cuts at 11 and 19.
    struct Caso {
        std::string datos;
        uint32_t cara;
        std::set<uint16_t> glifos;
        const char* error;
    } casos[] = {
        {"ab", 0, {}, "fuente truncada"},
        {"", 0, {}, "fuente truncada"},
        {sin("head"), 0, {}, "falta la tabla head"},
        {sin("maxp"), 0, {}, "falta la tabla maxp"},
        {sin("loca"), 0, {}, "la fuente no es TrueType (sin loca): no se puede subconjuntar"},
        {sin("glyf"), 0, {}, "la fuente no es TrueType (sin glyf)"},
        {con("maxp", n16(0) + n16(0)), 0, {}, "fuente truncada"},
        {con("head", std::string(51, '\0')), 0, {}, "fuente truncada"},
        {con("hhea", std::string(35, '\0')), 0, {}, "fuente truncada"},
        {con("loca", std::string(27, '\0')), 0, {}, "fuente truncada"},
        {archivo(rota), 0, {5}, "fuente truncada"},
        {dir + "xy", 0, {}, "directorio truncado"},
        {dir + "xyzwv", 0, {}, "fuente truncada"},
        {fuera, 0, {}, "tabla fuera del archivo"},
        {tres, 3, {}, "la colección tiene 3 caras; no existe la 3"},
        {tres.substr(0, 11), 0, {}, "fuente truncada"},
        {tres.substr(0, 19), 2, {}, "fuente truncada"},
    };
    for (const auto& c : casos) {
        auto r = subconjuntar_truetype(c.datos, c.cara, c.glifos);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().texto(), c.error);
    }
    // Sin el glifo roto pedido, la misma fuente se subconjunta.
    EXPECT_TRUE(subconjuntar_truetype(archivo(rota), 0, {1}));
}

TEST(Subconjunto, CarasDeUnaColeccion) {
    // The faces differ in long metrics, loca format and name, so reading the wrong one cannot pass
    // unnoticed.
    MapaTablas a = fuente(), b = fuente(3), c = fuente(1, true);
    c["name"] = "tercera";
    std::string ttc = coleccion({a, b, c});
    auto d = leer_directorio_tablas(ttc, 2);
    ASSERT_TRUE(d) << d.error().texto();
    // No sin_ajuste is needed here because coleccion copies tables as they are; the extracted face
    // below does need it, since the writer changes head.
    EXPECT_TRUE(d->tablas == c);
    auto sola = cara_de_coleccion(ttc, 2);
    ASSERT_TRUE(sola);
    EXPECT_TRUE(sin_ajuste(leer_directorio_tablas(*sola, 0)->tablas) == c);
    EXPECT_EQ(*sola, archivo(c));
    auto sub = subconjuntar_truetype(ttc, 2, {4});
    ASSERT_TRUE(sub);
    // Subsetting directly from the collection or from the extracted face must give identical
    // bytes.
    EXPECT_EQ(*sub, *subconjuntar_truetype(*sola, 0, {4}));
    // El índice no cuenta fuera de una colección; lo que no es colección sale tal cual.
    std::string plana = archivo(a);
    EXPECT_EQ(*cara_de_coleccion(plana, 5), plana);
    EXPECT_EQ(*cara_de_coleccion("abc", 0), "abc");
    EXPECT_EQ(*cara_de_coleccion("", 0), "");
    EXPECT_TRUE(sin_ajuste(leer_directorio_tablas(plana, 7)->tablas) == a);
}

TEST(Subconjunto, EscrituraDelDirectorio) {
    MapaTablas nueve;
    // The eight tags and head make nine tables. The largest power of two not above 9 is 8, so the
    // range is 8 * 16 = 128, the selector 3 and the shift 9 * 16 - 128 = 16.
    for (const char* t : {"cvt ", "fpgm", "glyf", "hhea", "hmtx", "loca", "maxp", "prep"}) nueve[t] = std::string(t) + "x";
    nueve["head"] = std::string(54, '\x7F');
    struct Caso {
        MapaTablas tablas;
        // With no tables the range still counts one record, so the shift is 0 - 16, which wraps to
        // 0xFFF0 in 16 bits.
        uint32_t rango, selector, desplazamiento;
    } casos[] = {{nueve, 128, 3, 16}, {{{"abcd", "12345"}}, 16, 0, 0}, {{}, 16, 0, 0xFFF0}};
    for (const auto& c : casos) {
        std::string f = escribir_fuente_tablas(0x74727565, c.tablas);
        EXPECT_EQ(be32(f, 0), 0x74727565u);
        EXPECT_EQ(be16(f, 4), c.tablas.size());
        EXPECT_EQ(be16(f, 6), c.rango);
        EXPECT_EQ(be16(f, 8), c.selector);
        EXPECT_EQ(be16(f, 10), c.desplazamiento);
        EXPECT_EQ(f.size() % 4, 0u);
        for (std::size_t i = 0; i < c.tablas.size(); ++i) EXPECT_EQ(be32(f, 12 + 16 * i + 8) % 4, 0u);
        auto leida = leer_directorio_tablas(f, 0);
        ASSERT_TRUE(leida);
        EXPECT_EQ(leida->version, 0x74727565u);
        if (c.tablas.count("head")) {
            // The sfnt format requires the 32-bit words of the whole file, added modulo 2^32, to
            // give 0xB1B0AFBA; the adjustment in head makes up the difference. The loop depends on
            // the size being a multiple of 4, checked above.
            uint32_t suma = 0;
            for (std::size_t i = 0; i < f.size(); i += 4) suma += be32(f, i);
            EXPECT_EQ(suma, 0xB1B0AFBAu);
            // El registro de head lleva la suma con el ajuste a cero.
            std::string h = leida->tablas.at("head");
            poner32(h, 8, 0);
            uint32_t sh = 0;
            for (std::size_t i = 0; i < h.size(); i += 4) {
                std::string w = h.substr(i, 4);
                // head has 54 bytes, so its last word has only two and is completed with zeros, as
                // table checksums require.
                w.resize(4, '\0');
                sh += be32(w, 0);
            }
            // In tag order head follows cvt, fpgm and glyf. Its checksum is therefore at 12 + 48 +
            // 4 = 64.
            EXPECT_EQ(be32(f, 12 + 16 * 3 + 4), sh);  // head es la cuarta tabla
        } else {
            // Without head there is no adjustment to write, so the tables must come back exactly
            // as given.
            EXPECT_EQ(leida->tablas, c.tablas);
        }
    }
    // Una etiqueta repetida en el directorio se queda con la tabla del último registro.
    std::string dup = n32(0x00010000) + n16(2) + std::string(6, '\0');
    dup += "abcd" + n32(0) + n32(44) + n32(3);
    dup += "abcd" + n32(0) + n32(48) + n32(4);
    dup += std::string("uno\0dos!", 8);
    auto d = leer_directorio_tablas(dup, 0);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->tablas.at("abcd"), "dos!");
}

// Datos cortados o cambiados al azar dan un error o una fuente, nunca un fallo de memoria.
TEST(Subconjunto, DatosDanados) {
    std::string f = archivo(fuente(3, true));
    std::string ttc = coleccion({fuente(), fuente(1)});
    // Tries each prefix of the collection, and of the plain font too: min stops its cut at the
    // full length once n goes past it.
    for (std::size_t n = 0; n < ttc.size(); ++n) {
        (void)subconjuntar_truetype(std::string_view(f).substr(0, std::min(n, f.size())), 0, {1, 2, 3, 4});
        (void)cara_de_coleccion(std::string_view(ttc).substr(0, n), 1);
    }
    uint32_t x = 12345;
    // A fixed seed and wrapping 32-bit arithmetic repeat the same sequence on each run, so a
    // failing round can be reproduced.
    auto azar = [&] { return x = x * 1664525u + 1013904223u; };
    for (int vuelta = 0; vuelta < 300; ++vuelta) {
        std::string m = vuelta % 2 ? f : ttc;
        // The position comes from the remainder and the new value from the top 8 bits of another
        // draw. Positions may coincide, so a round changes at most four bytes.
        for (int k = 0; k < 4; ++k) m[azar() % m.size()] = static_cast<char>(azar() >> 24);
        // Face 2 does not exist in the two-face collection and glyph 6 is out of range, so bad
        // requests are mixed with the damaged data.
        auto r = subconjuntar_truetype(m, vuelta % 3, {0, 1, 2, 3, 4, 5, 6});
        if (r) {
            EXPECT_EQ(r->size() % 4, 0u);
        }
    }
}
