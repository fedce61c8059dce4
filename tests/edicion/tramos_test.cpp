// Tramos de una página con sus fuentes PDF, el espaciado entre caracteres que se conserva
// al reescribir y los subrayados dibujados.
#include <gtest/gtest.h>

#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/edicion/subrayados.hpp"
#include "tests/edicion/a_mano.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// Fuentes de la página: /F1 Helvetica sin incrustar con todos los anchos a 500, /F2 con
// "Bold" en el nombre y peso 400 en su descriptor.
std::string pagina(const std::string& contenido) {
    std::string anchos;
    for (int i = 32; i <= 126; ++i) anchos += " 500";
    auto c = pagina_a_mano("<< /Font << /F1 5 0 R /F2 6 0 R >> >>", contenido);
    c.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + anchos +
                " ] >>");
    c.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Foo-Bold /FirstChar 32 /LastChar 126 /Widths [" + anchos +
                " ] /FontDescriptor 7 0 R >>");
    c.push_back("<< /Type /FontDescriptor /FontName /Foo-Bold /Flags 32 /FontWeight 400 /ItalicAngle 0 /Ascent 700 "
                "/Descent -200 /CapHeight 700 /StemV 80 /FontBBox [0 -200 1000 800] >>");
    return armar_pdf(c);
}

struct Abierta {
    pdfium::Documento doc;
    pdfium::Pagina pag;
    PaginaEditable ed;
};

Abierta abrir(const std::string& bytes) {
    auto d = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(d) << (d ? "" : d.error().texto());
    auto p = pdfium::Pagina::cargar(*d, 0);
    EXPECT_TRUE(p);
    auto e = pagina_editable_pdf(bytes, 1);
    EXPECT_TRUE(e) << (e ? "" : e.error().texto());
    return {std::move(*d), std::move(*p), std::move(*e)};
}

}  // namespace

TEST(Tramos, FuentePdfYAnchuraDeLosCodigos) {
    auto a = abrir(pagina("BT /F1 10 Tf 72 700 Td (abc) Tj ET\n"
                          "BT /F1 10 Tf 72 680 Td [(a) -250 (b\\200)] TJ ET\n"
                          "BT /F2 10 Tf 72 660 Td (Bold) Tj ET\n"
                          "BT /F1 6 Tf 1 0 0 2 72 640 Tm (x) Tj ET\n"
                          "BT /F1 10 Tf 72 620 Td (   ) Tj ET\n"));
    auto ts = tramos_de_pagina(a.pag, &a.ed);
    ASSERT_TRUE(ts) << ts.error().texto();
    ASSERT_EQ(ts->size(), 5u);
    for (std::size_t i = 0; i < ts->size(); ++i) EXPECT_EQ((*ts)[i].indice_texto, i);

    const TramoTexto& abc = (*ts)[0];
    EXPECT_EQ(abc.recurso_fuente, "F1");
    ASSERT_TRUE(abc.fuente_pdf);
    EXPECT_EQ(abc.fuente_pdf->nombre_base, "Helvetica");
    ASSERT_TRUE(abc.ancho_codigos);
    EXPECT_FLOAT_EQ(abc.ancho_codigos->first, 1.5f);
    EXPECT_EQ(abc.ancho_codigos->second, 3u);
    EXPECT_NEAR(abc.x, 72, 1e-3);
    EXPECT_NEAR(abc.y, 700, 1e-3);
    EXPECT_FALSE(abc.blanco);

    // El byte 128 cae fuera de los anchos: sin anchura, con su fuente.
    EXPECT_TRUE((*ts)[1].fuente_pdf);
    EXPECT_FALSE((*ts)[1].ancho_codigos);

    // Con descripción PDF el peso manda sobre el nombre.
    EXPECT_FALSE((*ts)[2].negrita);
    EXPECT_EQ((*ts)[2].fuente_pdf->peso, 400);

    EXPECT_NEAR((*ts)[3].tamano, 12, 1e-4);
    EXPECT_TRUE((*ts)[4].blanco);

    // Sin PaginaEditable el nombre dice negrita; con una más corta, los últimos tramos se
    // quedan sin datos de fuente PDF pero completos.
    auto sin = tramos_de_pagina(a.pag);
    ASSERT_TRUE(sin);
    EXPECT_TRUE((*sin)[2].negrita);
    EXPECT_FALSE((*sin)[0].fuente_pdf || (*sin)[0].recurso_fuente || (*sin)[0].ancho_codigos);
    PaginaEditable corta = a.ed;
    corta.fuentes_por_operacion.resize(2);
    corta.cadenas_por_operacion.resize(2);
    auto cortos = tramos_de_pagina(a.pag, &corta);
    ASSERT_TRUE(cortos);
    ASSERT_EQ(cortos->size(), 5u);
    EXPECT_TRUE((*cortos)[1].fuente_pdf);
    EXPECT_FALSE((*cortos)[2].fuente_pdf || (*cortos)[2].recurso_fuente || (*cortos)[2].ancho_codigos);
    EXPECT_EQ((*cortos)[2].texto, "Bold");
    EXPECT_TRUE((*cortos)[2].negrita);
}

TEST(Tramos, LaReescrituraConservaElEspaciadoEntreCaracteres) {
    fijar_entorno_fuentes();
    // Cinco trozos de 4 glifos (2 em) seguidos a 10 pt con Tc 1: cada uno avanza 24 pt. Sus
    // glifos son más anchos que sus 500 unidades, así que cada uno toca al siguiente.
    std::string bytes = pagina("BT /F1 10 Tf 1 Tc 72 700 Td (mmmm) Tj 24 0 Td (wwww) Tj 24 0 Td (MMMM) Tj 24 0 Td "
                               "(WWWW) Tj 24 0 Td (mwmw) Tj ET\n");
    auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, 0, "mmmmwwww MMMMW", {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_FALSE(r->second.sustituida) << r->second.motivo.value_or("");
    auto [rc, check] = con_archivo("qpdf --check", r->first);
    EXPECT_EQ(rc, 0) << check;

    // Cada glifo, el espacio incluido, avanza 5 + 1 pt: el carácter k empieza en 72 + 6k y la
    // segunda palabra en 72 + 54 (sin el espaciado sería 72 + 45). Tras el texto nuevo el
    // espaciado vuelve a 0.
    auto a = abrir(r->first);
    auto tp = pdfium::TextoPagina::cargar(a.pag);
    ASSERT_TRUE(tp);
    const std::u32string esperado = U"mmmmwwww MMMMW";
    std::u32string leido;
    std::vector<float> origenes;
    {
        auto g = prueba::pdfium().bloquear();
        int n = g->FPDFText_CountChars(tp->crudo(g));
        for (int i = 0; i < n; ++i) {
            if (g->FPDFText_IsGenerated(tp->crudo(g), i) == 1) continue;
            pdfium::FS_RECTF caja{};
            ASSERT_TRUE(g->FPDFText_GetLooseCharBox(tp->crudo(g), i, &caja)) << i;
            leido.push_back(static_cast<char32_t>(g->FPDFText_GetUnicode(tp->crudo(g), i)));
            origenes.push_back(caja.left);
            EXPECT_TRUE(caja.bottom < 700 && caja.top > 700) << i;  // sobre la misma base
        }
    }
    ASSERT_EQ(leido, esperado);
    for (std::size_t k = 0; k < origenes.size(); ++k) EXPECT_NEAR(origenes[k], 72 + 6.0f * k, 0.05f) << k;
    auto doc = pdf::cargar(r->first);
    ASSERT_TRUE(doc);
    // El bloque de texto que aún muestra algo (el del texto nuevo) parte de Tc 0, pone el
    // espaciado y lo devuelve a 0.
    std::vector<pdf::Operacion> ops;
    for (auto id : doc->contenidos_pagina(doc->paginas().at(1))) {
        auto o = pdf::analizar_contenido(*doc->datos_planos(*doc->objeto(id)->como_flujo()));
        ASSERT_TRUE(o);
        ops.insert(ops.end(), o->begin(), o->end());
    }
    std::vector<double> tc, en_bloque;
    bool muestra = false;
    for (const auto& o : ops) {
        if (o.operador == "BT") en_bloque.clear(), muestra = false;
        if (o.operador == "Tc") en_bloque.push_back(o.operandos.at(0).como_numero().value_or(-1));
        if (o.operador == "Tj" || o.operador == "TJ") muestra = true;
        if (o.operador == "ET" && muestra) tc = en_bloque;
    }
    EXPECT_EQ(tc, (std::vector<double>{0, 1, 0}));
}

TEST(Tramos, SegmentosDeSubrayado) {
    // Una línea de 12 pt con base 100 y dos tramos: [72, 120] y [126, 170].
    auto linea = [] {
        LineaTexto l;
        l.base = 100;
        l.izquierda = 72;
        l.derecha = 170;
        l.tamano = 12;
        for (auto [x, d] : {std::pair{72.0f, 120.0f}, std::pair{126.0f, 170.0f}}) {
            TramoTexto t;
            t.texto = "palabra";
            t.x = x;
            t.y = 100;
            t.derecha = d;
            t.tamano = 12;
            l.tramos.push_back(t);
        }
        return std::vector<LineaTexto>{l};
    };
    struct Caso {
        const char* nombre;
        std::array<float, 4> caja;  // izquierda, abajo, derecha, arriba
        bool segmento, primero, segundo;
    };
    const Caso casos[] = {
        {"barra bajo la primera palabra", {72, 98.5f, 120, 99}, true, true, false},
        {"barra que tacha", {72, 103, 120, 103.5f}, false, false, false},
        {"rectángulo de 3 pt", {72, 96, 120, 99}, false, false, false},
        {"pegada a la base", {72, 99.7f, 120, 99.8f}, false, false, false},
        {"demasiado abajo", {72, 95, 120, 95.1f}, false, false, false},
        {"demasiado corta", {72, 98.5f, 75, 99}, false, false, false},
        {"la mitad justa", {72, 98.5f, 96, 99}, true, true, false},
        {"algo menos de la mitad", {72, 98.5f, 95.9f, 99}, true, false, false},
        {"bajo toda la línea", {70, 98.5f, 172, 99}, true, true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto lineas = linea();
        lineas[0].tramos[1].subrayado = true;  // se recalcula
        auto segs = segmentos_de_subrayado({{7, c.caja}}, lineas);
        ASSERT_EQ(segs.size(), c.segmento ? 1u : 0u);
        marcar_subrayados(lineas, segs);
        EXPECT_EQ(lineas[0].tramos[0].subrayado, c.primero);
        EXPECT_EQ(lineas[0].tramos[1].subrayado, c.segundo);
        if (c.segmento) {
            EXPECT_EQ(posiciones_de_subrayados(segs), std::set<uint64_t>{7});
        }
    }
}

TEST(Tramos, ElSubrayadoDibujadoSigueALaPalabraAlReescribir) {
    fijar_entorno_fuentes();
    // Palabras de 12 pt en la base 700; "dos" lleva debajo una barra dibujada (objeto 3 de
    // la página: tras "uno", el espacio y "dos").
    std::string bytes = pagina("BT /F1 12 Tf 72 700 Td (uno) Tj ( ) Tj (dos) Tj ( ) Tj (tres) Tj ET\n"
                               "0 0 1 rg 96 698.4 18 0.6 re f\n");
    {
        auto a = abrir(bytes);
        auto ps = analizar_parrafos(a.pag, &a.ed);
        ASSERT_TRUE(ps);
        ASSERT_EQ(ps->size(), 1u);
        auto segs = detectar_subrayados(a.pag, (*ps)[0].lineas);
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].indice_objeto, 5u);
        std::string subrayadas;
        for (const auto& t : (*ps)[0].lineas[0].tramos)
            if (t.subrayado) subrayadas += t.texto;
        EXPECT_EQ(subrayadas, "dos ");  // PDFium da al tramo el espacio que lo sigue
    }
    // Una palabra nueva delante: "dos" se mueve y su subrayado con ella; la barra vieja ya
    // no está.
    auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, 0, "uno y dos tres", {});
    ASSERT_TRUE(r) << r.error().texto();
    auto [rc, check] = con_archivo("qpdf --check", r->first);
    EXPECT_EQ(rc, 0) << check;
    auto a = abrir(r->first);
    int trazados = 0;
    {
        auto g = prueba::pdfium().bloquear();
        int n = g->FPDFPage_CountObjects(a.pag.crudo(g));
        for (int i = 0; i < n; ++i)
            if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(a.pag.crudo(g), i)) == pdfium::FPDF_PAGEOBJ_PATH)
                ++trazados;
    }
    EXPECT_EQ(trazados, 1);
    auto ps = analizar_parrafos(a.pag, &a.ed);
    ASSERT_TRUE(ps);
    ASSERT_EQ(ps->size(), 1u);
    EXPECT_EQ(cadena_de_parrafo((*ps)[0]), "uno y dos tres");
    auto segs = detectar_subrayados(a.pag, (*ps)[0].lineas);
    ASSERT_EQ(segs.size(), 1u);
    std::string subrayadas;
    for (const auto& t : (*ps)[0].lineas[0].tramos)
        if (t.subrayado) subrayadas += t.texto;
    EXPECT_EQ(subrayadas.substr(0, 3), "dos");
    EXPECT_EQ(subrayadas.find("y"), std::string::npos);
    EXPECT_EQ(subrayadas.find("tres"), std::string::npos);
}
