// La capa de texto invisible: contenido escrito, envolturas, WinAnsi y Type0, y su retirada.
#include <map>
#include <regex>
#include <set>

#include "motor/comun/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "tests/ocr/comun.hpp"

namespace {

using namespace prueba;
namespace bm = brevian::motor;
namespace bp = brevian::pdf;

bo::PalabraColocada palabra(std::string t, std::array<float, 4> caja, uint32_t linea = 1, float conf = 90) {
    return bo::PalabraColocada{std::move(t), caja, 1, 1, linea, conf};
}

// Aplica la capa a la primera página y devuelve los bytes guardados.
std::string con_capa(const std::string& pdf, const std::vector<bo::PalabraColocada>& palabras) {
    auto doc = bm::cargar_documento(pdf);
    EXPECT_TRUE(doc) << doc.error().texto();
    auto medidor = bm::nuevo_medidor_texto(motor_pdfium());
    EXPECT_TRUE(medidor);
    auto id = bm::ids_de_paginas_documento(*doc).at(0);
    auto r = bo::quitar_capa_ocr_pagina(*doc, id);
    EXPECT_TRUE(r) << r.error().texto();
    r = bo::anadir_capa_ocr_pagina(*doc, id, *medidor, palabras);
    EXPECT_TRUE(r) << r.error().texto();
    doc->podar();
    auto bytes = bm::guardar_documento(std::move(*doc));
    EXPECT_TRUE(bytes) << bytes.error().texto();
    return bytes ? *bytes : std::string();
}

// Datos planos del flujo OCR de la primera página.
std::string flujo_ocr(const std::string& pdf) {
    auto doc = bp::cargar_memoria(nullptr, pdf);
    if (!doc) return {};
    auto id = bm::ids_de_paginas_documento(*doc).at(0);
    for (const auto& e : bm::contenidos_de_pagina(*doc, id))
        if (bm::marca_de_flujo(*doc, e) == bo::kMarcaOcr) {
            auto f = doc->objeto(*e.como_referencia())->como_flujo();
            if (!f) return {};
            auto d = doc->datos_planos(*f);
            return d ? *d : std::string();
        }
    return {};
}

// Las frases aparecen en el texto en este orden, con los blancos de en medio como sea.
::testing::AssertionResult en_orden_de_lectura(const std::string& texto, const std::vector<std::string>& frases) {
    std::string t;
    for (char c : texto) {
        bool blanco = c == ' ' || c == '\n' || c == '\f';
        if (!blanco) t += c;
        else if (!t.empty() && t.back() != ' ') t += ' ';
    }
    std::size_t desde = 0;
    for (const auto& f : frases) {
        auto k = t.find(f, desde);
        if (k == std::string::npos) return ::testing::AssertionFailure() << "falta «" << f << "» (o fuera de orden)";
        desde = k + f.size();
    }
    return ::testing::AssertionSuccess();
}

TEST(CapaOcr, ContenidoEnvolturaYTextoInvisible) {
    std::string pdf = pdf_con_textos({"Hola"});
    std::string con = con_capa(pdf, {palabra("uno", {72, 700, 100, 712}), palabra("(dos)", {110, 700, 150, 712}),
                                     palabra("tres", {160, 700, 200, 712}), palabra("cuatro", {72, 680, 120, 692}, 2)});
    ASSERT_TRUE(qpdf_correcto(con));
    std::string s = flujo_ocr(con);
    EXPECT_TRUE(s.starts_with("q 1 0 0 1 0 0 cm\nBT\n3 Tr\n")) << s;
    EXPECT_TRUE(s.ends_with("ET\nQ\n")) << s;
    // Cajas de 12 de alto con letras altas: cuerpo 12 / 0,7; la base, al pie de las que no
    // bajan de ella («(dos)» va en la de su línea). El espacio hasta la palabra siguiente va
    // aparte, con su propio Tz: ocupa el hueco de 10 puntos entre «uno» y «(dos)».
    EXPECT_EQ(contar(s, "/BrvHelv 17.143 Tf "), 4u) << s;
    EXPECT_NE(s.find(" Tz 1 0 0 1 72 700 Tm (uno) Tj 209.832 Tz ( ) Tj\n"), std::string::npos) << s;
    EXPECT_NE(s.find(" Tz 1 0 0 1 110 700 Tm (\\(dos\\)) Tj "), std::string::npos) << s;
    EXPECT_NE(s.find(" Tz 1 0 0 1 72 680 Tm (cuatro) Tj\n"), std::string::npos) << s;
    EXPECT_NE(s.find("(tres) Tj\n"), std::string::npos) << s;
    EXPECT_NE(s.find("(cuatro) Tj\n"), std::string::npos) << s;

    // Cuatro entradas: envoltura, contenido de antes, envoltura, capa.
    auto doc = bp::cargar_memoria(nullptr, con);
    ASSERT_TRUE(doc);
    auto id = bm::ids_de_paginas_documento(*doc).at(0);
    auto c = bm::contenidos_de_pagina(*doc, id);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(bm::marca_de_flujo(*doc, c[0]), "Envoltura");
    EXPECT_EQ(bm::marca_de_flujo(*doc, c[1]), std::nullopt);
    EXPECT_EQ(bm::marca_de_flujo(*doc, c[2]), "Envoltura");
    EXPECT_EQ(bm::marca_de_flujo(*doc, c[3]), "OCR");

    // El texto se lee, en su sitio, y la página se ve igual que antes.
    EXPECT_EQ(texto_plano(con).find("Hola") != std::string::npos, true);
    auto pal = palabras_bbox(con);
    // Cada palabra sale sola, con su caja: el espacio no se monta sobre la siguiente.
    std::vector<std::string> leidas;
    for (const auto& p : pal) leidas.push_back(p.texto);
    const std::vector<std::string> esperadas{"uno", "(dos)", "tres"};
    EXPECT_NE(std::search(leidas.begin(), leidas.end(), esperadas.begin(), esperadas.end()), leidas.end());
    {
        Temporal t(con);
        EXPECT_NE(salida("pdftotext -raw '" + t.ruta.string() + "' -").find("uno (dos) tres\ncuatro"), std::string::npos)
            << salida("pdftotext -raw '" + t.ruta.string() + "' -");
    }
    auto it = std::find_if(pal.begin(), pal.end(), [](const Palabra& p) { return p.texto == "cuatro"; });
    ASSERT_NE(it, pal.end());
    EXPECT_NEAR(it->x0, 72, 1);
    EXPECT_NEAR(it->x1, 120, 2);
    EXPECT_NEAR(it->y1, 792 - 680, 4);
    auto antes = dibujar(pdf), despues = dibujar(con);
    EXPECT_EQ(antes.bgra, despues.bgra);
}

// Dos palabras de una línea con la tinta casi tocándose (un texto apretado): el hueco que
// queda entre ellas en la capa basta para que pdftotext las separe, y el espacio lo ocupa.
TEST(CapaOcr, PalabrasApretadasSeLeenSeparadas) {
    std::string con = con_capa(pdf_con_textos({""}), {palabra("llegó", {72, 700, 106, 714}), palabra("tarde", {107, 700, 143, 712}),
                                                      palabra("a", {144, 700, 151, 710})});
    Temporal t(con);
    const std::string raw = salida("pdftotext -raw '" + t.ruta.string() + "' -");
    EXPECT_NE(raw.find("llegó tarde a\n"), std::string::npos) << raw << flujo_ocr(con);
    auto pal = palabras_bbox(con);
    ASSERT_EQ(pal.size(), 3u);
    // Cada palabra empieza en su caja y acaba antes de la siguiente, a no menos de media caja.
    EXPECT_NEAR(pal[0].x0, 72, 0.1);
    EXPECT_GT(pal[0].x1, 72 + 17);
    EXPECT_LT(pal[0].x1, pal[1].x0 - 1);
    EXPECT_NEAR(pal[1].x0, 107, 0.1);
    EXPECT_GT(pal[1].x1, 107 + 18);
    EXPECT_LT(pal[1].x1, pal[2].x0 - 1);
}

// Con el hueco justo para que los lectores separen las palabras (más de 0,15 del cuerpo, aquí
// 20), cada palabra llega hasta el borde derecho de su caja.
TEST(CapaOcr, CadaPalabraOcupaSuCaja) {
    std::string con = con_capa(pdf_con_textos({""}), {palabra("Acta", {72, 700, 120, 714}), palabra("de", {123.4f, 700, 140, 714}),
                                                      palabra("la", {150, 700, 160, 714})});
    Temporal t(con);
    const std::string raw = salida("pdftotext -raw '" + t.ruta.string() + "' -");
    EXPECT_NE(raw.find("Acta de la\n"), std::string::npos) << raw << flujo_ocr(con);
    auto pal = palabras_bbox(con);
    ASSERT_EQ(pal.size(), 3u);
    const float fin[] = {120, 140, 160};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(pal[i].x1, fin[i], 0.2) << pal[i].texto;
}

TEST(CapaOcr, CajasExtremasYEscalaAcotada) {
    std::string con = con_capa(pdf_con_textos({""}), {palabra("a", {10, 10, 10, 10.2f}, 1),
                                                      palabra("muchisimas letras", {10, 50, 11, 60}, 2),
                                                      palabra("i", {10, 100, 500, 110}, 3)});
    std::string s = flujo_ocr(con);
    EXPECT_NE(s.find("/BrvHelv 0.9 Tf "), std::string::npos) << s;   // 0.2 de alto cuenta como 1
    EXPECT_NE(s.find(" 10 Tz 1 0 0 1 10 50 Tm"), std::string::npos) << s;  // escala mínima
    EXPECT_NE(s.find(" 400 Tz 1 0 0 1 10 100 Tm"), std::string::npos) << s;  // escala máxima
}

TEST(CapaOcr, PaginaYaEnvueltaYPaginaGirada) {
    // Con un fondo de antes, la capa va al final y no se envuelve otra vez.
    auto fondo = bm::aplicar_fondo(pdf_con_textos({"Hola"}), {1, 1, 0}, 0.5f, std::nullopt);
    ASSERT_TRUE(fondo) << fondo.error().texto();
    std::string con = con_capa(*fondo, {palabra("nuevo", {72, 600, 130, 615})});
    auto doc = bp::cargar_memoria(nullptr, con);
    ASSERT_TRUE(doc);
    auto c = bm::contenidos_de_pagina(*doc, bm::ids_de_paginas_documento(*doc).at(0));
    std::size_t envolturas = 0;
    for (const auto& e : c) envolturas += bm::marca_de_flujo(*doc, e) == "Envoltura";
    EXPECT_EQ(envolturas, 2u);
    EXPECT_EQ(bm::marca_de_flujo(*doc, c.back()), "OCR");

    // Página girada 90° con caja de recorte desplazada: la palabra queda donde se ve.
    std::vector<PaginaPrueba> p(1);
    p[0].giro = 90;
    p[0].contenido = "";
    p[0].extra = "/CropBox [50 40 562 752]";
    std::string girada = con_capa(pdf_prueba(p), {palabra("girada", {100, 300, 180, 320})});
    ASSERT_TRUE(qpdf_correcto(girada));
    auto pal = palabras_bbox(girada, "-cropbox");
    ASSERT_EQ(pal.size(), 1u);
    EXPECT_EQ(pal[0].texto, "girada");
    // Con -cropbox, pdftotext da coordenadas de la página vista (712 × 512), y desde arriba.
    EXPECT_NEAR(pal[0].x0, 100, 1);
    EXPECT_NEAR(pal[0].x1, 180, 2);
    EXPECT_NEAR(pal[0].y1, 512 - 300, 4);
}

TEST(CapaOcr, FueraDeWinAnsiConType0YToUnicode) {
    std::string con = con_capa(pdf_con_textos({""}), {palabra("Αθήνα", {72, 700, 140, 716}),
                                                      palabra("Москва", {150, 700, 230, 716}),
                                                      palabra("niño", {240, 700, 280, 716})});
    ASSERT_TRUE(qpdf_correcto(con));
    std::string t = texto_plano(con);
    EXPECT_NE(t.find("Αθήνα Москва niño"), std::string::npos) << t;
    std::string q = qdf(con);
    EXPECT_NE(q.find("/Subtype /Type0"), std::string::npos);
    EXPECT_NE(q.find("/ToUnicode"), std::string::npos);
    EXPECT_EQ(t.find('?'), std::string::npos) << t;

    // Quitar: ni texto ni fuente de la capa; las envolturas quedan.
    auto sin = bo::quitar_texto_reconocido_pdf(con);
    ASSERT_TRUE(sin) << sin.error().texto();
    ASSERT_TRUE(qpdf_correcto(*sin));
    EXPECT_EQ(texto_plano(*sin).find_first_not_of(" \n\f"), std::string::npos);
    std::string q2 = qdf(*sin);
    EXPECT_EQ(q2.find("/Type0"), std::string::npos);
    EXPECT_EQ(q2.find(bo::kFuenteOcrUnicode.data()), std::string::npos);
    EXPECT_EQ(capas_ocr(*sin), (std::vector<std::size_t>{0}));
    EXPECT_EQ(contar(q2, "/BrevianCapa /Envoltura"), 2u);
}

TEST(CapaOcr, QuitarDejaLasOtrasCapas) {
    auto fondo = bm::aplicar_fondo(pdf_con_textos({"Hola"}), {1, 1, 0}, 0.5f, std::nullopt);
    ASSERT_TRUE(fondo);
    std::string con = con_capa(*fondo, {palabra("reconocido", {72, 600, 160, 615})});
    auto sin = bo::quitar_texto_reconocido_pdf(con);
    ASSERT_TRUE(sin) << sin.error().texto();
    std::string t = texto_plano(*sin);
    EXPECT_EQ(t.find("reconocido"), std::string::npos);
    EXPECT_NE(t.find("Hola"), std::string::npos);
    EXPECT_EQ(bm::capas_presentes_pdf(*sin).value(), (std::vector<bm::TipoCapa>{bm::TipoCapa::Fondo}));
    // Sin capa que quitar, se reescribe igual.
    auto otra = bo::quitar_texto_reconocido_pdf(pdf_con_textos({"Hola"}));
    ASSERT_TRUE(otra);
    EXPECT_TRUE(qpdf_correcto(*otra));
    // Un documento cifrado no se toca.
    auto cif = bo::quitar_texto_reconocido_pdf(cifrado(con));
    ASSERT_FALSE(cif);
    EXPECT_NE(cif.error().texto().find("protegido"), std::string::npos) << cif.error().texto();
}

// Palabras de una línea de tesseract con cajas de alturas distintas, como salen de verdad:
// las que bajan de la base (g, p, la coma) y las que no pasan de la x. Cada línea se escribe
// con un solo cuerpo y una sola base, las líneas de igual letra con el mismo cuerpo, y
// pdftotext lee la tabla fila a fila (antes partía las celdas de dos líneas).
TEST(CapaOcr, UnCuerpoYUnaBasePorLineaYTablasEnOrden) {
    // Letra de 11 puntos: mayúsculas y astas a 0,7, la x a 0,5, lo que baja a 0,22.
    auto caja = [](float x, float base, const std::string& t) {
        float ancho = 5.5f * float(t.size());
        bool alta = t.find_first_not_of("acemnorsuvwxzgpqy.,") != std::string::npos;
        bool baja = t.find_first_of("gjpqy,") != std::string::npos;
        return std::array<float, 4>{x, base - (baja ? 2.4f : 0.0f), x + ancho, base + (alta ? 7.7f : 5.5f)};
    };
    std::vector<bo::PalabraColocada> ps;
    uint32_t linea = 0;
    auto celda = [&](float x, float base, const std::string& texto, uint32_t bloque) {
        ++linea;
        float cx = x;
        for (std::size_t a = 0, z; a < texto.size(); a = z + 1) {
            z = std::min(texto.find(' ', a), texto.size());
            std::string t = texto.substr(a, z - a);
            auto c = caja(cx, base, t);
            ps.push_back(bo::PalabraColocada{t, c, bloque, 1, linea, 90});
            cx = c[2] + 3;
        }
    };
    const char* filas[][4] = {{"Formación según", "anual informe", "Zona 20", "76.778,86"},
                              {"Formación de", "", "Zona 27", "10.862,42"},
                              {"Suministros y de", "los informe", "Zona 36", "98.481,26"},
                              {"Consultoría equipos", "", "Zona 23", "20.815,27"}};
    float base = 700;
    uint32_t bloque = 0;
    for (const auto& f : filas) {
        celda(72, base, f[0], ++bloque);
        if (*f[1]) celda(72, base - 13.2f, f[1], bloque);
        celda(210, base, f[2], ++bloque);
        celda(330, base, f[3], ++bloque);
        base -= *f[1] ? 30 : 17;
    }
    std::string con = con_capa(pdf_con_textos({""}), ps);
    std::string s = flujo_ocr(con);
    // Cada línea con su cuerpo y su base; todas con el mismo cuerpo.
    std::regex re(R"(/BrvHelv ([\d.]+) Tf [\d.]+ Tz 1 0 0 1 [\d.]+ ([\d.]+) Tm)");
    std::set<std::string> cuerpos;
    std::map<uint32_t, std::set<std::string>> bases;
    std::size_t k = 0;
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it, ++k) {
        ASSERT_LT(k, ps.size());
        cuerpos.insert((*it)[1]);
        bases[ps[k].linea].insert((*it)[2]);
    }
    EXPECT_EQ(k, ps.size()) << s;
    EXPECT_EQ(cuerpos.size(), 1u) << s;
    for (const auto& [l, b] : bases) EXPECT_EQ(b.size(), 1u) << "línea " << l << "\n" << s;
    EXPECT_TRUE(en_orden_de_lectura(texto_plano(con), {"Formación según anual informe", "Zona 20", "76.778,86",
                                                      "Formación de", "Zona 27", "10.862,42", "Suministros y de los informe",
                                                      "Zona 36", "98.481,26", "Consultoría equipos", "Zona 23", "20.815,27"}))
        << texto_plano(con);
}

}  // namespace
