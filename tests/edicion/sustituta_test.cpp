// Elección de la fuente genérica por la anchura de una muestra del texto original.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <filesystem>

#include "motor/src/fuentes/catalogo.hpp"

using namespace brevian::motor;

namespace {

std::filesystem::path propia(const char* archivo) { return std::filesystem::path(BREVIAN_FUENTE) / "fuentes" / archivo; }

// Catálogo de las tres familias genéricas con serifa, regulares, en el orden de preferencia.
std::vector<FuenteCatalogo> catalogo_serifa() {
    std::vector<FuenteCatalogo> c;
    for (const char* a : {"SourceSerif4_400Regular.ttf", "NotoSerif-Regular.ttf", "LiberationSerif-Regular.ttf"})
        for (auto& f : leer_archivo_fuente(propia(a), true)) c.push_back(std::move(f));
    return c;
}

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
    EXPECT_GT(*w, 1.0f);
    EXPECT_LT(*w, 3.0f);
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
    sin.muestra.reset();
    auto s0 = elegir_fuente_sustituta(cat, sin, texto);
    ASSERT_TRUE(s0);
    EXPECT_EQ(s0->fuente.familia, cat[0].familia);
    EXPECT_EQ(s0->nivel, NivelSustitucion::FamiliaGenerica);
    // Con muestra medida en cada una, gana esa; anchura 0 no puntúa.
    for (const auto& f : cat) {
        float w = *anchura_en_fuente(f.ruta_archivo, f.indice_cara, muestra);
        auto s = elegir_fuente_sustituta(cat, deseo_con_muestra(muestra, w), texto);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->fuente.familia, f.familia);
        EXPECT_NEAR(puntuacion_fuente(f, deseo_con_muestra(muestra, w)), 0.0f, 1e-6);
    }
    auto s = elegir_fuente_sustituta(cat, deseo_con_muestra(muestra, 0), texto);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->fuente.familia, cat[0].familia);
    // Una cara que no se puede medir puntúa lo peor.
    FuenteCatalogo rota = cat[2];
    rota.ruta_archivo = propia("no-existe.ttf");
    EXPECT_EQ(puntuacion_fuente(rota, deseo_con_muestra(muestra, 10)), std::numeric_limits<float>::max());
}

TEST(Sustituta, TrazaDeCandidatas) {
    auto cat = catalogo_serifa();
    ASSERT_EQ(cat.size(), 3u);
    FuenteDeseada d = deseo_con_muestra("Hola", 2.0f);
    ::unsetenv("BREVIAN_TRAZA_FUENTES");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(elegir_fuente_sustituta(cat, d, texto));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    ::setenv("BREVIAN_TRAZA_FUENTES", "", 1);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(elegir_fuente_sustituta(cat, d, texto));
    std::string traza = testing::internal::GetCapturedStderr();
    ::unsetenv("BREVIAN_TRAZA_FUENTES");
    std::string esperada;
    for (const auto& f : cat) esperada += linea_traza_candidata(f, d) + "\n";
    EXPECT_EQ(traza, esperada);
    EXPECT_EQ(std::count(traza.begin(), traza.end(), '\n'), 3);

    // Forma de la línea: anchura corta de float, dos y tres decimales.
    FuenteCatalogo f = cat[2];
    float w = *anchura_en_fuente(f.ruta_archivo, 0, "Hola");
    std::string l = linea_traza_candidata(f, d);
    EXPECT_EQ(l.rfind("  candidata " + f.familia + " " + f.estilo + ": anchura Some(", 0), 0u) << l;
    EXPECT_NE(l.find("(original 2.00 em), puntuación "), std::string::npos) << l;
    char p[32];
    std::snprintf(p, sizeof p, "%.3f", static_cast<double>(std::fabs(w / 2.0f - 1)));
    EXPECT_EQ(l.substr(l.size() - std::string(p).size()), p) << l;
    FuenteCatalogo rota = f;
    rota.ruta_archivo = propia("no-existe.ttf");
    EXPECT_NE(linea_traza_candidata(rota, d).find("anchura None (original"), std::string::npos);
}
