// Elección de la fuente genérica por la anchura de una muestra del texto original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>

#include "motor/base/formato.hpp"
#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"

using namespace brevian::motor;

namespace {

// BREVIAN_FUENTE has to be defined by the build as a string with the directory that contains
// fuentes; the tests measure those real files, not made-up ones.
std::filesystem::path propia(const char* archivo) { return std::filesystem::path(BREVIAN_FUENTE) / "fuentes" / archivo; }

// Catálogo de las tres familias genéricas con serifa, regulares, en el orden de preferencia.
std::vector<FuenteCatalogo> catalogo_serifa() {
    // Tests rely on this order: cat[0] is the face expected when the sample does not decide. They
    // also assert that there are three entries before indexing, since a file that yields no face
    // would shift the rest.
    std::vector<FuenteCatalogo> c;
    for (const char* a : {"SourceSerif4_400Regular.ttf", "NotoSerif-Regular.ttf", "LiberationSerif-Regular.ttf"})
        for (auto& f : leer_archivo_fuente(propia(a), true)) c.push_back(std::move(f));
    return c;
}

// The width is that of the whole sample, in ems. No name is set, so the choice cannot stop at a
// family match and goes down to the generic families, where the sample counts.
FuenteDeseada deseo_con_muestra(std::string muestra, float anchura) {
    FuenteDeseada d;
    d.clase_serifa = ClaseSerifa::ConSerifa;
    d.muestra = std::move(muestra);
    d.anchura_muestra = anchura;
    return d;
}

const std::u32string texto = U"Hola mundo ";

}  // namespace

TEST(Sustituta, AnchuraEnFuente) {
    auto lib = propia("LiberationSerif-Regular.ttf");
    auto w = anchura_en_fuente(lib, 0, "Hola");
    ASSERT_TRUE(w);
    // Wide limits on purpose: four letters should add up to between 1 and 3 em. They catch a
    // result left in font units or averaged per letter without fixing the exact metrics of the
    // file.
    EXPECT_GT(*w, 1.0f);
    EXPECT_LT(*w, 3.0f);
    // Empty text measures zero and is a valid result, unlike a file that cannot be opened, which
    // gives no value at all.
    EXPECT_EQ(anchura_en_fuente(lib, 0, ""), 0.0f);
    // Sin glifo: media em por carácter.
    EXPECT_NEAR(*anchura_en_fuente(lib, 0, "\xF0\x9F\x98\x80"), 0.5f, 1e-6);
    EXPECT_FALSE(anchura_en_fuente(propia("no-existe.ttf"), 0, "Hola"));
}

TEST(Sustituta, LaMuestraEligeLaFamiliaGenericaDeAnchuraMasParecida) {
    auto cat = catalogo_serifa();
    ASSERT_EQ(cat.size(), 3u);
    const std::string muestra = "El veloz murciélago hindú";
    // Sin muestra, la primera de la lista de preferencia.
    FuenteDeseada sin = deseo_con_muestra(muestra, 0);
    // The helper always sets a sample, so it is removed here to leave only the preference order.
    sin.muestra.reset();
    auto s0 = elegir_fuente_sustituta(cat, sin, texto);
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->fuente.familia, cat[0].familia);
    EXPECT_EQ(s0->nivel, NivelSustitucion::FamiliaGenerica);
    // Con muestra medida en cada una, gana esa; anchura 0 no puntúa.
    for (const auto& f : cat) {
        // Using each face's own width as the target makes its relative difference |w / w - 1|
        // zero. Since every face has to win in turn, an answer that just follows catalogue order
        // fails for the second and third.
        float w = *anchura_en_fuente(f.ruta_archivo, f.indice_cara, muestra);
        auto s = elegir_fuente_sustituta(cat, deseo_con_muestra(muestra, w), texto);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->fuente.familia, f.familia);
        EXPECT_NEAR(puntuacion_fuente(f, deseo_con_muestra(muestra, w)), 0.0f, 1e-6);
    }
    // A zero width cannot serve as a divisor, so this wish must behave like the one without a
    // sample and return the first face.
    auto s = elegir_fuente_sustituta(cat, deseo_con_muestra(muestra, 0), texto);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fuente.familia, cat[0].familia);
    // Una cara que no se puede medir puntúa lo peor.
    FuenteCatalogo rota = cat[2];
    rota.ruta_archivo = propia("no-existe.ttf");
    // The largest float rather than an error: an unreadable file stays in the comparison but loses
    // to any face with an ordinary score.
    EXPECT_EQ(puntuacion_fuente(rota, deseo_con_muestra(muestra, 10)), std::numeric_limits<float>::max());
}

TEST(Sustituta, TrazaDeCandidatas) {
    auto cat = catalogo_serifa();
    ASSERT_EQ(cat.size(), 3u);
    // The empty name list matters here too: the trace is checked for the generic choice, where the
    // three faces compete by width.
    FuenteDeseada d = deseo_con_muestra("Hola", 2.0f);
    ::unsetenv("BREVIAN_TRAZA_FUENTES");
    // Capture has to start before the call and be collected before the next capture begins. With
    // the variable unset, choosing must write nothing to stderr.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(elegir_fuente_sustituta(cat, d, texto));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv("BREVIAN_TRAZA_FUENTES", "", 1);
    // The variable now exists with an empty value, so it is its presence that turns the trace on,
    // not its content.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(elegir_fuente_sustituta(cat, d, texto));
    std::string traza = testing::internal::GetCapturedStderr();
    ::unsetenv("BREVIAN_TRAZA_FUENTES");
    std::string esperada;
    // One line per candidate in catalogue order, built with the same function that the line format
    // checks below use.
    for (const auto& f : cat) esperada += linea_traza_candidata(f, d) + "\n";
    EXPECT_EQ(traza, esperada);
    EXPECT_EQ(std::count(traza.begin(), traza.end(), '\n'), 3);

    // Forma de la línea: anchura corta de float, dos y tres decimales.
    FuenteCatalogo f = cat[2];
    float w = *anchura_en_fuente(f.ruta_archivo, 0, "Hola");
    std::string l = linea_traza_candidata(f, d);
    // rfind with position 0 can match only at the start, so this checks a prefix. Some( marks a
    // width that could be measured; the unreadable file further down must show None instead.
    EXPECT_EQ(l.rfind("  candidata " + f.familia + " " + f.estilo + ": anchura Some(", 0), 0u) << l;
    EXPECT_NE(l.find("(original 2.00 em), puntuación "), std::string::npos) << l;
    // The score is the relative difference from the 2 em of the wish: a face measuring 1.9 em
    // would print 0.050. No style distance is added, because this face matches the wished weight
    // and slant.
    std::string p = brevian::decimal(std::fabs(w / 2.0f - 1), 3);
    // Compares just the end of the line, so the score has to be the last thing written, with
    // nothing after it.
    EXPECT_EQ(l.substr(l.size() - p.size()), p) << l;
    FuenteCatalogo rota = f;
    rota.ruta_archivo = propia("no-existe.ttf");
    EXPECT_NE(linea_traza_candidata(rota, d).find("anchura None (original"), std::string::npos);
}

namespace {

// Una cara propia real con los campos que pida la prueba.
FuenteCatalogo entrada(const char* archivo, std::string familia, bool incluida, uint16_t peso = 400,
                       bool cursiva = false) {
    // The file stays real, so glyph lookups and measurements work, while the catalogue fields are
    // overwritten. That lets a test offer one file under several families, weights or origins.
    // at(0) throws if the file gives no face.
    FuenteCatalogo f = leer_archivo_fuente(propia(archivo), incluida).at(0);
    f.familia = std::move(familia);
    f.peso = peso;
    f.cursiva = cursiva;
    return f;
}

// Names go in already normalised, in lower case and without spaces, as fuente_deseada would leave
// them, and in order of preference.
FuenteDeseada deseo(std::vector<std::string> nombres, uint16_t peso = 400, bool cursiva = false) {
    FuenteDeseada d;
    d.nombres = std::move(nombres);
    d.peso = peso;
    d.cursiva = cursiva;
    return d;
}

}  // namespace

TEST(Sustituta, NombresYDeseoDeUnaFuentePdf) {
    // Names run from most to least specific: the subset prefix and the style go first, then
    // endings are removed one at a time. TimesNewRomanPS-BoldItalicMT gives timesnewromanps, then
    // timesnewroman, then timesnew. Symbol fonts give an empty list, so that their text is not
    // matched to a family by name.
    struct Caso {
        const char* base;
        std::vector<std::string> nombres;
    } casos[] = {
        {"ArialMT", {"arialmt", "arial"}},
        {"CourierNewPSMT", {"couriernewpsmt", "couriernew"}},
        {"TimesNewRomanPS-BoldItalicMT", {"timesnewromanps", "timesnewroman", "timesnew"}},
        {"ABCDEF+Calibri,Bold", {"calibri"}},
        {"Wingdings-Regular", {}},
        {"ABCDEF+SymbolMT", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(fuente_deseada(c.base, false, false).nombres, c.nombres) << c.base;
    // The declared family goes before the name taken from the base font, and the -Bold suffix does
    // not become part of a name.
    EXPECT_EQ(nombres_candidatos_fuente("Foo-Bold", "Mi Familia"), (std::vector<std::string>{"mifamilia", "foo"}));

    FuentePdf pdf;
    pdf.nombre_base = "ABCDEF+TimesNewRomanPS-BoldMT";
    pdf.nombre_sin_prefijo = "TimesNewRomanPS-BoldMT";
    pdf.familia = "Times New Roman";
    pdf.peso = 700;
    FuenteDeseada dp = fuente_deseada_de_pdf(pdf);
    // The family supplies timesnewroman first. The base name would produce it again, but a
    // repeated name is kept only once, in its earlier place.
    EXPECT_EQ(dp.nombres, (std::vector<std::string>{"timesnewroman", "timesnewromanps", "timesnew"}));
    EXPECT_EQ(dp.clase_serifa, ClaseSerifa::ConSerifa);
    EXPECT_EQ(dp.peso, 700);

    // dada is the class passed in and esperada the one that must come out. The name is used only
    // when dada is Desconocida, which is why Arial stays ConSerifa in the last case.
    struct Clase {
        const char* base;
        ClaseSerifa dada, esperada;
    } clases[] = {
        {"Georgia", ClaseSerifa::Desconocida, ClaseSerifa::ConSerifa},
        {"Verdana-Bold", ClaseSerifa::Desconocida, ClaseSerifa::SinSerifa},
        {"OpenSansSerifBook", ClaseSerifa::Desconocida, ClaseSerifa::ConSerifa},  // las de serifa primero
        {"Foo", ClaseSerifa::Desconocida, ClaseSerifa::Desconocida},
        {"Arial", ClaseSerifa::ConSerifa, ClaseSerifa::ConSerifa},  // la del PDF manda
    };
    for (const auto& c : clases) {
        // There is no separate family here, so the class can come only from the base name or from
        // dada.
        FuenteDeseada d = fuente_deseada_de_pdf(c.base, std::nullopt, 600, true, true, c.dada);
        EXPECT_EQ(d.clase_serifa, c.esperada) << c.base;
        EXPECT_EQ(d.peso, 600);
        EXPECT_TRUE(d.monoespaciada && d.cursiva && !d.muestra);
    }
}

TEST(Sustituta, NivelesDeLaEleccion) {
    // The entries share one file and therefore the same glyphs, so what decides between them is
    // the family, origin, weight or slant given here.
    auto sans = [](const char* fam, bool inc, uint16_t peso = 400, bool cur = false) {
        return entrada("LiberationSans-Regular.ttf", fam, inc, peso, cur);
    };
    // Un carácter que tiene Noto Sans y no Liberation Sans.
    auto cara = [](const char* a) {
        std::ifstream in(propia(a), std::ios::binary);
        return *CaraTrueType::abrir(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    };
    CaraTrueType noto = cara("NotoSans-Regular.ttf"), liberation = cara("LiberationSans-Regular.ttf");
    // Looks for the character instead of fixing one, so the test depends only on the two fonts
    // differing somewhere between 0x100 and 0x2FFF. Zero means none was found, and the assertion
    // below stops the test, as the missing-character case would prove nothing.
    char32_t raro = 0;
    for (char32_t c = 0x100; c < 0x3000 && !raro; ++c)
        if (noto.glifo(c) && !liberation.glifo(c)) raro = c;
    ASSERT_NE(raro, 0u);
    // Noto Sans listed as Arial: it matches the same name as Liberation Sans but also has the
    // character found above.
    FuenteCatalogo noto_arial = entrada("NotoSans-Regular.ttf", "Arial", true);
    FuenteCatalogo source = leer_archivo_fuente(propia("SourceSans3_400Regular.ttf"), true).at(0);
    FuenteCatalogo mono = leer_archivo_fuente(propia("LiberationMono-Regular.ttf"), true).at(0);
    FuenteCatalogo lib_serif = leer_archivo_fuente(propia("LiberationSerif-Regular.ttf"), true).at(0);
    FuenteCatalogo noto_serif = leer_archivo_fuente(propia("NotoSerif-Regular.ttf"), true).at(0);
    FuenteCatalogo source_serif = leer_archivo_fuente(propia("SourceSerif4_400Regular.ttf"), true).at(0);
    // Three entries that match Arial by name, each with a single reason to be discarded: variable
    // outlines, no TrueType contours, or no permission to embed.
    FuenteCatalogo variable = sans("Arial", true), cff = sans("Arial", true), restringida = sans("Arial", false);
    variable.variable = true;
    cff.contornos_truetype = false;
    restringida.incrustable = false;
    // No catalogue entry is called nada, so the search falls to the generic level, where the fixed
    // pitch has to choose Liberation Mono over the sans listed first.
    FuenteDeseada fija = deseo({"nada"});
    fija.monoespaciada = true;
    FuenteDeseada desconocida = deseo({});
    // Neither of these finds its own family. The first reaches Liberation Serif as the equivalent
    // of Times; the second has no names, so even an entry called Wingdings must not be chosen by
    // name.
    FuenteDeseada times = fuente_deseada("TimesNewRomanPSMT", false, false);
    FuenteDeseada alas = fuente_deseada("Wingdings-Regular", false, false);

    struct Caso {
        const char* que;
        // Where there is a rival, it is usually listed before the expected face, so returning the
        // first entry is not enough. In the unknown-class case Source Serif is last in the
        // catalogue and still wins, because the order of the generic families counts for more than
        // the position in the list.
        std::vector<FuenteCatalogo> catalogo;
        FuenteDeseada deseo;
        std::u32string texto;
        std::size_t elegida;  // índice en el catálogo
        // The level is checked as well as the face, because the same font can be reached by
        // different routes: by name, as an equivalent or as a generic.
        NivelSustitucion nivel;
    } casos[] = {
        {"la del sistema antes que la propia", {sans("Arial", true), sans("Arial", false)}, deseo({"arial"}), U"Hola ",
         1, NivelSustitucion::MismaFamiliaSistema},
        {"a la del sistema le falta un carácter", {sans("Arial", false), noto_arial}, deseo({"arial"}),
         U"a" + std::u32string(1, raro), 1, NivelSustitucion::MismaFamiliaIncluida},
        {"segundo nombre", {source, sans("Arial", true)}, deseo({"nada", "arial"}), U"a", 1,
         NivelSustitucion::MismaFamiliaIncluida},
        {"equivalente", {source_serif, lib_serif}, times, U"Hola ", 1, NivelSustitucion::FamiliaEquivalente},
        {"simbólica: genérica directamente", {source_serif, entrada("LiberationSerif-Regular.ttf", "Wingdings", true)},
         alas, U"a", 0, NivelSustitucion::FamiliaGenerica},
        {"variable, CFF o restringida nunca", {variable, cff, restringida, source}, deseo({"arial"}), U"a", 3,
         NivelSustitucion::FamiliaGenerica},
        {"espacios que no excluyen", {sans("Arial", true)}, deseo({"arial"}), U"a\u00A0\u3000\u2009", 0,
         NivelSustitucion::MismaFamiliaIncluida},
        {"paso fijo sin familia", {source, mono}, fija, U"a", 1, NivelSustitucion::FamiliaGenerica},
        {"clase desconocida: serifa", {noto_serif, lib_serif, source_serif}, desconocida, U"a", 2,
         NivelSustitucion::FamiliaGenerica},
        {"sin genéricas: cualquier propia", {sans("Otra", false), sans("Propia", true)}, deseo({}), U"a", 1,
         NivelSustitucion::FamiliaGenerica},
        {"sin propias: cualquiera", {sans("Otra", false)}, deseo({}), U"a", 0, NivelSustitucion::FamiliaGenerica},
    };
    for (const auto& c : casos) {
        auto s = elegir_fuente_sustituta(c.catalogo, c.deseo, c.texto);
        ASSERT_TRUE(s) << c.que;
        EXPECT_EQ(s->nivel, c.nivel) << c.que;
        EXPECT_EQ(s->fuente.familia, c.catalogo[c.elegida].familia) << c.que;
        // Family alone is not enough: in the first case both entries are Arial from the same file
        // and only this field tells them apart. In others the path does that work.
        EXPECT_EQ(s->fuente.incluida, c.catalogo[c.elegida].incluida) << c.que;
        EXPECT_EQ(s->fuente.ruta_archivo, c.catalogo[c.elegida].ruta_archivo) << c.que;
    }
    // Of the four only Source Sans remains, so the filter acts before any name is compared.
    EXPECT_EQ(fuentes_candidatas({variable, cff, restringida, source}).size(), 1u);
    // The family matches, but Liberation Sans lacks this ideograph and there is nothing else to
    // try. The result is empty rather than a font that cannot draw the text; an empty catalogue
    // ends the same way.
    EXPECT_FALSE(elegir_fuente_sustituta({sans("Arial", true)}, deseo({"arial"}), U"\u4E2D"));
    EXPECT_FALSE(elegir_fuente_sustituta({}, deseo({"arial"}), U"a"));
}

TEST(Sustituta, DistanciaDeEstiloYOrdenDelCatalogo) {
    // The first argument ends up in estilo and serves as a label: all the faces share family F and
    // the same file, so the winner is recognised by it.
    auto cara = [](const char* fam, uint16_t peso, bool cur) {
        FuenteCatalogo f = entrada("LiberationSans-Regular.ttf", "F", true, peso, cur);
        f.estilo = fam;
        return f;
    };
    // Distance is the weight difference plus 300 when the slant differs, and on a tie the first in
    // the list wins. For 600, weights 400 and 700 are 200 and 100 away, so 700 wins; 500 and 700
    // are both 100 away, so order decides. For an italic 400, an upright 400 and an italic 700 are
    // both 300 away, hence the two cases with the order swapped.
    struct Caso {
        std::vector<FuenteCatalogo> caras;
        uint16_t peso;
        bool cursiva;
        const char* gana;
    } casos[] = {
        {{cara("400", 400, false), cara("700", 700, false)}, 600, false, "700"},
        {{cara("500", 500, false), cara("700", 700, false)}, 600, false, "500"},
        {{cara("700", 700, false), cara("500", 500, false)}, 600, false, "700"},
        {{cara("recta", 400, false), cara("cursiva", 400, true)}, 400, true, "cursiva"},
        {{cara("cursiva700", 700, true), cara("recta", 400, false)}, 400, true, "cursiva700"},
        {{cara("recta", 400, false), cara("cursiva700", 700, true)}, 400, true, "recta"},
    };
    for (const auto& c : casos) {
        // The list points into c.caras without copying, so the faces must outlive it and the
        // result taken from it.
        std::vector<const FuenteCatalogo*> l;
        for (const auto& f : c.caras) l.push_back(&f);
        auto m = mejor_fuente_de_lista(l, deseo({}, c.peso, c.cursiva), U"a");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->estilo, c.gana);
    }
    FuenteCatalogo f = cara("x", 700, true);
    // 300 for the weight, 700 against 400, and 300 more for the italic that was not asked for.
    EXPECT_EQ(distancia_estilo(f, deseo({}, 400, false)), 600);
}

// La anchura de la muestra pesa más que el orden de las genéricas, y se suma a la distancia.
TEST(Sustituta, PuntuacionConDistancia) {
    const std::string muestra = "Texto de muestra bastante largo";
    FuenteCatalogo primera = leer_archivo_fuente(propia("SourceSerif4_400Regular.ttf"), true).at(0);
    FuenteCatalogo segunda = leer_archivo_fuente(propia("NotoSerif-Regular.ttf"), true).at(0);
    primera.peso = 500;  // distancia 100
    // The target is the width of primera itself, so its width term is zero and its score is only
    // the weight distance: 100 / 1000 = 0.1.
    float w1 = *anchura_en_fuente(primera.ruta_archivo, 0, muestra);
    float w2 = *anchura_en_fuente(segunda.ruta_archivo, 0, muestra);
    // Condition for the rest of the test: segunda has no style distance, so it wins only if its
    // width differs from the target by less than that 0.1.
    ASSERT_LT(std::fabs(w2 / w1 - 1), 0.1f);
    FuenteDeseada d = deseo_con_muestra(muestra, w1);
    EXPECT_NEAR(puntuacion_fuente(primera, d), 0.1f, 1e-6);
    EXPECT_NEAR(puntuacion_fuente(segunda, d), std::fabs(w2 / w1 - 1), 1e-6);
    auto s = elegir_fuente_sustituta({primera, segunda}, d, U"a");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fuente.familia, segunda.familia);
    // Sin muestra decide el orden de las genéricas.
    d.muestra.reset();
    // With the sample gone primera wins again even though its weight is 100 away from the wish:
    // the order of the generic families is applied before the style distance.
    EXPECT_EQ(elegir_fuente_sustituta({primera, segunda}, d, U"a")->fuente.familia, primera.familia);
}
