// Envío: copias, intercalado y caras, tramos de papel, bandejas, título y la baja
// resolución, contra una impresora falsa.
#include <gtest/gtest.h>

#include "motor/impresion/envio.hpp"
#include "tests/impresion/comun.hpp"

using namespace brevian::motor::impresion;
using prueba::ImpresoraFalsa;
using prueba::motor_pdfium;
using prueba::PaginaPrueba;

namespace {

// Sends print requests to a fake printer and examines the jobs it receives: how copies, sides,
// trays and paper sizes become page lists and job attributes. This helper makes the request and
// doble_cara the printer's capabilities, which must be set on the fake before sending. Jobs and
// the job number pile up in each fake; the counter starts at 41, so the first job is "42" and
// later sends are read at the next index. The rules for sheet lists, paper classes and queue state
// are also checked directly, without a printer.
Envio envio(uint32_t copias = 1, bool intercalar = true, std::string caras = "una") {
    Envio e;
    e.impresora = "Oficina";
    e.copias = copias;
    e.intercalar = intercalar;
    e.caras = std::move(caras);
    e.titulo = "informe.pdf";
    return e;
}

// copias_max decides who makes the copies. At 1 the program repeats the pages inside the PDF;
// above 1 the printer is declared able to repeat and collate them itself.
Capacidades doble_cara(uint32_t copias_max = 1) {
    Capacidades c;
    c.doble_cara = true;
    c.color = true;
    c.bandejas = {{"auto", "Automática"}, {"tray-2", "Bandeja 2"}};
    c.copias_max = copias_max;
    c.intercala = copias_max > 1;
    return c;
}

// Jobs are separated by " | ", so "P1 | P2 P3" means two jobs. A blank sheet leaves no trace in
// this text, so tests that care about one also count pages.
std::string hojas_de(const std::vector<Trabajo>& ts) {
    std::string r;
    for (const auto& t : ts) r += (r.empty() ? "" : " | ") + prueba::orden_texto(t.pdf);
    return r;
}

TEST(Envio, ListaDeHojas) {
    using H = std::vector<Hoja>;
    const Hoja b = std::nullopt;
    // Three pages on two sides leave the back of the last sheet free, and without the blank the
    // second copy would start there. It goes between copies and not after the last one: 3 + 1 + 3
    // = 7 entries.
    EXPECT_EQ(lista_hojas(3, 2, true, true), (H{0, 1, 2, b, 0, 1, 2}));
    EXPECT_EQ(lista_hojas(3, 2, true, false), (H{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(lista_hojas(4, 2, true, true), (H{0, 1, 2, 3, 0, 1, 2, 3}));
    // Uncollated copies repeat each page in place and get no blank, even on two sides.
    EXPECT_EQ(lista_hojas(3, 2, false, true), (H{0, 0, 1, 1, 2, 2}));
    EXPECT_EQ(lista_hojas(0, 3, true, true), H{});
}

// Copias × intercalado × caras cuando las copias las hace el programa.
TEST(Envio, CopiasDelPrograma) {
    struct Caso {
        uint32_t copias;
        bool intercalar;
        std::string caras;
        std::string hojas;
        std::size_t paginas;
    };
    // The page count reveals the blank that the text hides: two collated copies of three pages
    // take 7 pages on two sides, along either edge, and 6 on one. Zero copies count as one.
    std::vector<Caso> casos = {
        {2, true, "larga", "P1 P2 P3 P1 P2 P3", 7},
        {2, true, "una", "P1 P2 P3 P1 P2 P3", 6},
        {2, true, "corta", "P1 P2 P3 P1 P2 P3", 7},
        {2, false, "larga", "P1 P1 P2 P2 P3 P3", 6},
        {0, true, "larga", "P1 P2 P3", 3},
        {1, false, "una", "P1 P2 P3", 3},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.copias) + (c.intercalar ? " intercaladas " : " seguidas ") + c.caras);
        ImpresoraFalsa f;
        f.caps = doble_cara();
        auto r = enviar_impresion(f, motor_pdfium(), prueba::pdf_numerado(3), envio(c.copias, c.intercalar, c.caras),
                                  false);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, "42");
        ASSERT_EQ(f.trabajos.size(), 1u);
        // The PDF already holds the repeated pages, so the job must ask for one copy; passing on 2
        // would print four sets.
        EXPECT_EQ(f.trabajos[0].copias, 1u);
        EXPECT_EQ(hojas_de(f.trabajos), c.hojas);
        EXPECT_EQ(prueba::tamanos_pdfinfo(f.trabajos[0].pdf).size(), c.paginas);
    }
    ImpresoraFalsa f;
    f.caps = doble_cara();
    // Copies are capped at 999: one page asked for 5000 times gives 999 pages.
    ASSERT_TRUE(enviar_impresion(f, motor_pdfium(), prueba::pdf_numerado(1), envio(5000, false, "una"), false));
    EXPECT_EQ(prueba::tamanos_pdfinfo(f.trabajos[0].pdf).size(), 999u);
}

TEST(Envio, CopiasDeLaImpresora) {
    ImpresoraFalsa f;
    f.caps = doble_cara(999);
    auto doc = prueba::pdf_numerado(4);
    ASSERT_TRUE(enviar_impresion(f, motor_pdfium(), doc, envio(3, true, "larga"), false));
    ASSERT_EQ(f.trabajos.size(), 1u);
    EXPECT_EQ(f.trabajos[0].copias, 3u);
    EXPECT_TRUE(f.trabajos[0].intercalar);
    // With an even page count no blank is needed, so the document goes out byte for byte and the
    // copies travel as a job attribute.
    EXPECT_EQ(f.trabajos[0].pdf, doc);
    EXPECT_EQ(f.trabajos[0].caras, "two-sided-long-edge");
    // Impar a doble cara e intercalado: la impresora no pondría la hoja en blanco.
    ImpresoraFalsa g;
    g.caps = doble_cara(999);
    ASSERT_TRUE(enviar_impresion(g, motor_pdfium(), prueba::pdf_numerado(3), envio(2, true, "larga"), false));
    ASSERT_EQ(g.trabajos.size(), 1u);
    // The program takes the copies back even though this printer can make them: 3 + 1 + 3 = 7
    // pages, sent once.
    EXPECT_EQ(g.trabajos[0].copias, 1u);
    EXPECT_EQ(prueba::tamanos_pdfinfo(g.trabajos[0].pdf).size(), 7u);
}

TEST(Envio, Caras) {
    auto doc = prueba::pdf_numerado(1);
    ImpresoraFalsa sencilla;
    sencilla.caps = Capacidades{};
    auto r = enviar_impresion(sencilla, motor_pdfium(), doc, envio(1, true, "larga"), false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "«Oficina» no imprime a doble cara");
    // The refusal comes before anything is sent, so no half-made job is left behind.
    EXPECT_TRUE(sencilla.trabajos.empty());
    ASSERT_TRUE(enviar_impresion(sencilla, motor_pdfium(), doc, envio(1, true, "una"), false));
    // A printer known to lack two-sided printing gets no sides attribute at all, unlike the silent
    // one below, which is sent "one-sided".
    EXPECT_FALSE(sencilla.trabajos[0].caras);
    // Sin capacidades, se pide lo que diga el diálogo.
    ImpresoraFalsa muda;
    muda.caps = brevian::fallo("no contesta");
    ASSERT_TRUE(enviar_impresion(muda, motor_pdfium(), doc, envio(1, true, "corta"), false));
    EXPECT_EQ(muda.trabajos[0].caras, "two-sided-short-edge");
    // A word that is neither "larga" nor "corta" falls back to one side.
    ASSERT_TRUE(enviar_impresion(muda, motor_pdfium(), doc, envio(1, true, "otra"), false));
    EXPECT_EQ(muda.trabajos[1].caras, "one-sided");
}

TEST(Envio, BandejaColorYTitulo) {
    auto doc = prueba::pdf_numerado(1);
    ImpresoraFalsa f;
    f.caps = doble_cara();
    auto e = envio();
    e.bandeja = "tray-2";
    e.color = false;
    e.sin_escala = true;
    e.titulo = std::string(254, 'a') + "ñandú";  // la ñ cae entre los bytes 255 y 256
    ASSERT_TRUE(enviar_impresion(f, motor_pdfium(), doc, e, false));
    // The printer does not list this tray. The job still goes out, with no tray set.
    e.bandeja = "tray-9";
    ASSERT_TRUE(enviar_impresion(f, motor_pdfium(), doc, e, false));
    EXPECT_EQ(f.trabajos[0].bandeja, "tray-2");
    EXPECT_FALSE(f.trabajos[1].bandeja);
    EXPECT_EQ(f.trabajos[0].color, false);
    EXPECT_TRUE(f.trabajos[0].sin_escala);
    // Keeping 255 bytes would leave half of the two-byte ñ and break the UTF-8, so the cut moves
    // back to 254.
    EXPECT_EQ(f.trabajos[0].titulo, std::string(254, 'a'));
    EXPECT_EQ(titulo_de_trabajo("corto"), "corto");
}

TEST(Envio, ClasesDePapel) {
    // The match allows a small difference: 596 x 840 is 0.72 and 1.89 points away from A4, while
    // 599 is 3.72 too wide and gets no name.
    EXPECT_EQ(clase_papel(596, 840), "A4");
    EXPECT_EQ(clase_papel(599, 842), "");
    EXPECT_EQ(clase_papel(842, 595), "A4");
    EXPECT_EQ(clase_papel(612, 792), "Letter");
    EXPECT_TRUE(mismo_papel(595, 842, 842, 595));
    EXPECT_FALSE(mismo_papel(612, 792, 595.28f, 841.89f));
    // Neither size is A4 or Letter, so having no name in common must not make them equal; the
    // measurements decide, with a little slack, as 600 against 600.3 shows.
    EXPECT_FALSE(mismo_papel(600, 600, 500, 700));
    EXPECT_TRUE(mismo_papel(600, 600, 600.3f, 600));
}

// Cada tramo de hojas de un mismo papel va en su trabajo, con su papel.
TEST(Envio, TramosDePapel) {
    // Builds one page per size and labels them P1, P2 and so on, so the joined text tells which
    // job each page landed in.
    auto pags = [](std::vector<std::pair<double, double>> t) {
        std::vector<PaginaPrueba> p(t.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            p[i].ancho = t[i].first;
            p[i].alto = t[i].second;
            p[i].contenido = "BT /F1 24 Tf 72 72 Td (P" + std::to_string(i + 1) + ") Tj ET";
        }
        return prueba::pdf_prueba(p);
    };
    struct Caso {
        std::vector<std::pair<double, double>> paginas;
        std::string hojas;
        std::vector<std::pair<float, float>> papeles;
    };
    // A turned A4 page is still A4, so the first case stays one job and carries the size of its
    // first page. In the others a new job starts where the paper changes.
    std::vector<Caso> casos = {
        {{{595.28, 841.89}, {841.89, 595.28}, {595.28, 841.89}}, "P1 P2 P3", {{595.28f, 841.89f}}},
        {{{600, 600}, {500, 700}}, "P1 | P2", {{600, 600}, {500, 700}}},
        {{{612, 792}, {595.28, 841.89}, {595.28, 841.89}}, "P1 | P2 P3", {{612, 792}, {595.28f, 841.89f}}},
    };
    for (const auto& c : casos) {
        ImpresoraFalsa f;
        f.caps = doble_cara(999);
        auto r = enviar_impresion(f, motor_pdfium(), pags(c.paginas), envio(), false);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(hojas_de(f.trabajos), c.hojas);
        ASSERT_EQ(f.trabajos.size(), c.papeles.size());
        for (std::size_t i = 0; i < c.papeles.size(); ++i) {
            EXPECT_NEAR(f.trabajos[i].ancho, c.papeles[i].first, 0.01);
            EXPECT_NEAR(f.trabajos[i].alto, c.papeles[i].second, 0.01);
        }
        if (f.trabajos.size() == 2) {
            // The result lists the job numbers in sending order.
            EXPECT_EQ(*r, "42, 43");
        }
    }
}

TEST(Envio, BajaResolucionSoloImagenes) {
    ImpresoraFalsa f;
    f.caps = doble_cara();
    ASSERT_TRUE(enviar_impresion(f, motor_pdfium(), prueba::pdf_numerado(2), envio(), true));
    const auto& pdf = f.trabajos.at(0).pdf;
    EXPECT_EQ(prueba::pdftotext(pdf).find("P1"), std::string::npos);
    // A 612 x 792 point page is 8.5 x 11 inches, which at 150 dots per inch gives 1275 x 1650
    // pixels. The page must keep its size in points although its content is now an image.
    auto lista = prueba::pdfimages_lista(pdf);
    // page num type width height color comp bpc enc interp object ID x-ppi y-ppi
    EXPECT_TRUE(std::regex_search(lista, std::regex(R"(\b1275\s+1650\b)"))) << lista;
    EXPECT_TRUE(std::regex_search(lista, std::regex(R"(\b150\s+150\b)"))) << lista;
    auto t = prueba::tamanos_pdfinfo(pdf);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NEAR(t[0].first, 612, 0.01);
}

TEST(Envio, EstadoDeLaCola) {
    struct Caso {
        int estado;
        std::string razones;
        bool acepta;
        int en_cola;
        std::string esperado;
    };
    // Reasons and a queue that does not accept jobs outweigh the state: 4 with "offline-report" is
    // "detenida", not "ocupada". Reasons are split at commas, so "paused" counts in second place
    // too. Low paper or toner does not stop the queue, and one waiting job turns state 3 from
    // "lista" to "ocupada".
    std::vector<Caso> casos = {
        {3, "none", true, 0, "lista"},
        {3, "none", true, 1, "ocupada"},
        {4, "none", true, 0, "ocupada"},
        {5, "paused", true, 3, "detenida"},
        {4, "offline-report", true, 0, "detenida"},
        {3, "media-empty-error", true, 0, "detenida"},
        {3, "media-low-warning,toner-low-report", true, 0, "lista"},
        {3, "none", false, 0, "detenida"},
        {3, "other,paused", true, 0, "detenida"},
    };
    for (const auto& c : casos) EXPECT_EQ(estado_de(c.estado, c.razones, c.acepta, c.en_cola), c.esperado) << c.razones;
}

}  // namespace
