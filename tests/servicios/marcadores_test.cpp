/*
 * Checks reading and writing of PDF bookmarks: destinations, named destinations, cycles, depth
 * limits, open and closed counts, and repeated rewriting of damaged files. Reading tests write the
 * outline objects by hand and compare the resulting Marcador tree, while writing tests start from
 * such a tree and inspect the output through the loaded document, through qpdf's JSON and by
 * reading it back. Page positions in a Marcador count from 0, so in the three-page files objects
 * 3, 4 and 5 are pages 0, 1 and 2. Hand-written outline objects start at 6 there, and their
 * references depend on list order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include <nlohmann/json.hpp>

#include "motor/paginas/paginas.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/servicios/marcadores.hpp"
#include "tests/servicios/armar.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

// Páginas 3, 4 y 5; el catálogo lleva /Outlines 6 0 R y `extra`; los objetos de `mas`
// empiezan en el 6.
std::string con_esquema(std::vector<std::string> mas, const std::string& extra = "") {
    return prueba::pdf_simple(3, "/Outlines 6 0 R " + extra, std::move(mas));
}

std::vector<Marcador> leer(const std::string& pdf) {
    auto r = leer_marcadores(pdf);
    EXPECT_TRUE(r) << (r ? "" : r.error().texto());
    return r ? *r : std::vector<Marcador>{};
}

nlohmann::json esquema_qpdf(const std::string& pdf) {
    auto ruta = prueba::guardar_temporal("marcadores.pdf", pdf);
    auto s = prueba::ejecutar("qpdf --json --json-key=outlines '" + ruta + "' 2>/dev/null");
    // The last argument turns off exceptions, so unreadable output gives a discarded value. That
    // is returned as null JSON, which the array and size checks in the tests then reject.
    auto j = nlohmann::json::parse(s, nullptr, false);
    return j.is_discarded() ? nlohmann::json() : j["outlines"];
}

Marcador m(std::string t, std::optional<uint64_t> p, std::optional<float> y, bool abierto,
           std::vector<Marcador> hijos = {}) {
    return Marcador{std::move(t), p, y, abierto, std::move(hijos)};
}

pdf::Documento cargar(const std::string& s) {
    auto d = pdf::cargar(s);
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
}

// Returns -999 when the reference is null, does not lead to a dictionary or has no integer Count.
// No expected count has that value, so a missing entry shows up as a plain mismatch.
int64_t cuenta(const pdf::Documento& doc, const pdf::Objeto* ref) {
    const pdf::Diccionario* d = ref ? doc.diccionario(*ref) : nullptr;
    const pdf::Objeto* c = d ? d->obtener("Count") : nullptr;
    return c && c->como_entero() ? *c->como_entero() : -999;
}

}  // namespace

TEST(Marcadores, SinEsquemaODirecto) {
    EXPECT_TRUE(leer(prueba::pdf_simple(1)).empty());
    // Here First leads to the page object, not to a bookmark, and the result is an empty list
    // rather than an error.
    EXPECT_TRUE(leer(prueba::pdf_simple(1, "/Outlines << /First 3 0 R >>")).empty());
    // Sin catálogo: error.
    std::string sin_cat = prueba::armar_pdf({"<< /A 1 >>"}, "/Root 5 0 R");
    auto r = leer_marcadores(sin_cat);
    // Both outcomes are accepted, an error or a successful read, but a successful read must
    // contain no bookmarks.
    if (r) {
        EXPECT_TRUE(r->empty());  // el cargador puede rechazarlo antes
    }
}

TEST(Marcadores, Destinos) {
    auto ms = leer(con_esquema({
        "<< /Type /Outlines /First 7 0 R >>",
        "<< /Title (xyz) /Dest [4 0 R /XYZ 72 700 0] /Next 8 0 R >>",
        "<< /Title (fith) /Dest [5 0 R /FitH 500] /Next 9 0 R >>",
        "<< /Title (fit) /Dest [3 0 R /Fit] /Next 10 0 R >>",
        "<< /Title (ajena) /Dest [99 0 R /XYZ 0 321.5 0] /Next 11 0 R >>",
        "<< /Title (uri) /A << /S /URI /URI (http://x) >> /Next 12 0 R >>",
        "<< /Title (goto) /A 13 0 R /Next 14 0 R >>",
        "<< /S /GoTo /D [5 0 R /XYZ null null null] >>",
        "<< /Title (remota) /Dest [0 /XYZ 0 10 0] /Next 15 0 R >>",
        "<< /Title <FEFF00C1007200620075006C> /Dest 16 0 R >>",
        "<< /D [4 0 R /FitBH 33] >>",
    }));
    // The Next chain has eight items. Objects 13 and 16 are not bookmarks: the first is an action
    // and the second a dictionary holding the destination under D.
    ASSERT_EQ(ms.size(), 8u);
    struct Esperado {
        const char* titulo;
        std::optional<uint64_t> pagina;
        std::optional<float> y;
    };
    // The height is the third operand of XYZ but the only one of FitH and FitBH: [4 0 R /XYZ 72
    // 700 0] gives page 1 and 700. Page and height are independent, so a reference to the absent
    // object 99, or a page given as a number, loses the page and keeps the height.
    const Esperado esperado[] = {
        {"xyz", 1, 700.f}, {"fith", 2, 500.f},   {"fit", 0, std::nullopt},
        {"ajena", std::nullopt, 321.5f},          {"uri", std::nullopt, std::nullopt},
        {"goto", 2, std::nullopt},                {"remota", std::nullopt, 10.f},
        {"Árbul", 1, 33.f},
    };
    for (std::size_t i = 0; i < std::size(esperado); ++i) {
        EXPECT_EQ(ms[i].titulo, esperado[i].titulo);
        EXPECT_EQ(ms[i].pagina, esperado[i].pagina) << esperado[i].titulo;
        EXPECT_EQ(ms[i].y, esperado[i].y) << esperado[i].titulo;
        // None of these items has children, so none is read as open.
        EXPECT_FALSE(ms[i].abierto);
    }
}

TEST(Marcadores, DestinosConNombre) {
    // Árbol de nombres: raíz 10 → hijo 11 → hoja 12 con sec1; Dests del catálogo con prio.
    auto ms = leer(con_esquema(
        {
            "<< /Type /Outlines /First 7 0 R >>",
            "<< /Title (sec1) /Dest (sec1) /Next 8 0 R >>",
            "<< /Title (prio) /Dest /prio /Next 9 0 R >>",
            "<< /Title (ciclo) /Dest (a) /Next 13 0 R >>",
            "<< /Kids [11 0 R] >>",
            "<< /Kids [12 0 R 10 0 R] >>",
            "<< /Names [(prio) [3 0 R /Fit] (sec1) [5 0 R /XYZ 0 42 0] (a) (b) (b) (a)] >>",
            "<< /Title (falta) /Dest (nada) >>",
        },
        "/Dests << /prio [4 0 R /FitH 7] >> /Names << /Dests 10 0 R >>"));
    ASSERT_EQ(ms.size(), 4u);
    // The lookup goes down through 10 and 11 to leaf 12 and ends although 11 lists 10 again as a
    // child. There sec1 is [5 0 R /XYZ 0 42 0], so page 2 at height 42.
    EXPECT_EQ(ms[0].pagina, std::optional<uint64_t>(2));
    EXPECT_EQ(ms[0].y, std::optional<float>(42));
    // The tree also defines prio, as page 0 without a height, so page 1 and height 7 can only come
    // from the Dests dictionary.
    EXPECT_EQ(ms[1].pagina, std::optional<uint64_t>(1));  // el diccionario gana al árbol
    EXPECT_EQ(ms[1].y, std::optional<float>(7));
    EXPECT_FALSE(ms[2].pagina);  // a → b → a no termina nunca: sin destino
    // An unknown name keeps its bookmark in the list, only without a destination.
    EXPECT_FALSE(ms[3].pagina);
}

TEST(Marcadores, CiclosYProfundidad) {
    auto ms = leer(con_esquema({
        "<< /Type /Outlines /First 7 0 R >>",
        "<< /Title (a) /Next 8 0 R /First 9 0 R /Count 1 >>",
        "<< /Title (b) /Next 7 0 R >>",
        "<< /Title (hijo) /Next 7 0 R /First 7 0 R >>",
    }));
    // Every object is taken at most once: b points back to a, and the child points to a through
    // both Next and First, so those links are dropped. What remains is a, with one child, followed
    // by b.
    ASSERT_EQ(ms.size(), 2u);
    EXPECT_EQ(ms[0].titulo, "a");
    // A positive Count marks the item as open.
    EXPECT_TRUE(ms[0].abierto);
    ASSERT_EQ(ms[0].hijos.size(), 1u);
    EXPECT_TRUE(ms[0].hijos[0].hijos.empty());
    EXPECT_EQ(ms[1].titulo, "b");

    // 70 niveles: se leen las profundidades 0 a 64.
    std::vector<std::string> objs{"<< /Type /Outlines /First 7 0 R >>"};
    // Item i is object 7 + i and its First is 8 + i; the last one has no First, so the chain ends
    // by itself and only the depth limit can cut it short.
    for (int i = 0; i < 70; ++i)
        objs.push_back("<< /Title (n" + std::to_string(i) + ") /Count 1" +
                       (i + 1 < 70 ? " /First " + std::to_string(8 + i) + " 0 R" : "") + " >>");
    auto hondo = leer(con_esquema(objs));
    int niveles = 0;
    // Goes down through the first child of each level, counting until a level is empty.
    for (const std::vector<Marcador>* nivel = &hondo; !nivel->empty(); nivel = &(*nivel)[0].hijos)
        ++niveles;
    EXPECT_EQ(niveles, 65);
}

TEST(Marcadores, EscrituraYCuentas) {
    std::string original = prueba::pdf_simple(3);
    std::vector<Marcador> arbol{
        m("A", 0, 700.f, true,
          {m("B", 1, std::nullopt, true, {m("C", 2, 10.f, false), m("D", std::nullopt, 5.f, true)}),
           m("E", 2, std::nullopt, false)}),
        m("Índice ñ", 1, std::nullopt, true)};
    auto nuevo = escribir_marcadores(original, arbol);
    ASSERT_TRUE(nuevo) << nuevo.error().texto();

    auto doc = cargar(*nuevo);
    const pdf::Objeto* raiz = doc.catalogo()->obtener("Outlines");
    ASSERT_TRUE(raiz && raiz->es_referencia());
    EXPECT_TRUE(doc.catalogo()->es_tipo("UseOutlines", "PageMode"));
    const pdf::Diccionario* r = doc.diccionario(*raiz);
    // With everything open, the root counts all visible items: A, B, C, D, E and Índice ñ make 6.
    // A counts the four below it, and B its two children.
    EXPECT_EQ(cuenta(doc, raiz), 6);
    const pdf::Objeto* a = r->obtener("First");
    EXPECT_EQ(cuenta(doc, a), 4);
    EXPECT_EQ(cuenta(doc, doc.diccionario(*a)->obtener("First")), 2);

    auto q = esquema_qpdf(*nuevo);
    ASSERT_TRUE(q.is_array()) << q;
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]["title"], "A");
    // qpdf numbers pages from 1, so page 0 is reported as 1 and C, on page 2, as 3.
    EXPECT_EQ(q[0]["destpageposfrom1"], 1);
    EXPECT_EQ(q[0]["dest"][1], "/XYZ");
    // In the array [page, /XYZ, left, top, zoom] position 3 holds the height.
    EXPECT_EQ(q[0]["dest"][3], 700);
    EXPECT_EQ(q[0]["kids"][0]["kids"][0]["title"], "C");
    EXPECT_EQ(q[0]["kids"][0]["kids"][0]["destpageposfrom1"], 3);
    EXPECT_EQ(q[1]["title"], "Índice ñ");

    auto leido = leer(*nuevo);
    ASSERT_EQ(leido.size(), 2u);
    EXPECT_EQ(leido[0].y, std::optional<float>(700));
    EXPECT_TRUE(leido[0].abierto);
    EXPECT_EQ(leido[0].hijos[0].hijos[1].pagina, std::nullopt);
    EXPECT_EQ(leido[0].hijos[0].hijos[1].y, std::nullopt);  // sin página no hay destino
    EXPECT_EQ(leido[0].hijos[1].titulo, "E");
    EXPECT_EQ(leido[1].titulo, "Índice ñ");
    EXPECT_FALSE(leido[1].abierto);  // sin hijos no se guarda abierto

    // A cerrado: -2 en A y 2 en la raíz.
    arbol[0].abierto = false;
    // This starts from the file that already has an outline, so it tests replacement and not just
    // a first write.
    auto cerrado = escribir_marcadores(*nuevo, arbol);
    ASSERT_TRUE(cerrado);
    auto doc2 = cargar(*cerrado);
    const pdf::Objeto* raiz2 = doc2.catalogo()->obtener("Outlines");
    EXPECT_EQ(cuenta(doc2, raiz2), 2);
    EXPECT_EQ(cuenta(doc2, doc2.diccionario(*raiz2)->obtener("First")), -2);
    // El esquema anterior ya no está en el archivo.
    int raices = 0;
    // Walks every object, not just those reachable from the catalog, so an old root left behind as
    // an orphan would raise the count above one.
    for (auto id : doc2.ids()) {
        const pdf::Objeto* o = doc2.objeto(id);
        raices += o && o->es_diccionario() && o->como_diccionario()->es_tipo("Outlines");
    }
    EXPECT_EQ(raices, 1);
}

TEST(Marcadores, DestinoSinYONoFinita) {
    auto nuevo = escribir_marcadores(
        prueba::pdf_simple(2), {m("p", 0, std::nullopt, false),
                                m("inf", 1, std::numeric_limits<float>::infinity(), false),
                                m("nan", 1, std::numeric_limits<float>::quiet_NaN(), false)});
    ASSERT_TRUE(nuevo);
    auto q = esquema_qpdf(*nuevo);
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0]["dest"], nlohmann::json::parse(R"(["3 0 R", "/XYZ", null, null, null])"));
    // PDF syntax has no way to write infinity or NaN, so such heights become null, the same as an
    // absent one, and the page is kept.
    EXPECT_EQ(q[1]["dest"], nlohmann::json::parse(R"(["4 0 R", "/XYZ", null, null, null])"));
    EXPECT_EQ(q[2]["dest"][3], nullptr);
    auto ruta = prueba::guardar_temporal("nofinito.pdf", *nuevo);
    // Starts at -1 because ejecutar leaves it untouched when the command can't be launched, which
    // must not look like success.
    int codigo = -1;
    prueba::ejecutar("qpdf --check '" + ruta + "' >/dev/null 2>&1", &codigo);
    EXPECT_EQ(codigo, 0);
}

TEST(Marcadores, ListaVaciaYPaginaInexistente) {
    std::string con = con_esquema({"<< /Type /Outlines /First 7 0 R /Count 1 >>",
                                   "<< /Title (viejo) /Parent 6 0 R /Dest [3 0 R /Fit] >>"},
                                  "/PageMode /UseThumbs");
    auto vacio = escribir_marcadores(con, {});
    ASSERT_TRUE(vacio) << vacio.error().texto();
    auto doc = cargar(*vacio);
    // An empty list removes the outline and its items, and a PageMode that was already there stays
    // as it was.
    EXPECT_FALSE(doc.catalogo()->contiene("Outlines"));
    EXPECT_TRUE(doc.catalogo()->es_tipo("UseThumbs", "PageMode"));
    EXPECT_EQ(vacio->find("viejo"), std::string::npos);
    EXPECT_TRUE(leer(*vacio).empty());

    // Valid pages are 0 to 2, so 3 is the first one out of range. The error names the nested
    // bookmark at fault, not its valid parent.
    auto mal = escribir_marcadores(con, {m("ok", 0, std::nullopt, true,
                                           {m("Capítulo 9", 3, std::nullopt, false)})});
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(), "el marcador «Capítulo 9» apunta a una página que no existe");
    // Cut down to 32 bits, this page would become 0 and be accepted, so the range check must use
    // the full 64-bit value.
    auto lejos = escribir_marcadores(con, {m("lejos", uint64_t{1} << 32, std::nullopt, false)});
    ASSERT_FALSE(lejos);
    EXPECT_EQ(lejos.error().texto(), "el marcador «lejos» apunta a una página que no existe");
}

// Archivos dañados que encontró el fuzzing (bench/fuzz/semillas/estructura): escribir los
// marcadores o las etiquetas que se leen de ellos y volver a leerlos no lleva ningún destino a
// otra página, ni cambia las páginas, la primera vez ni la segunda.
TEST(Marcadores, EscribirLoLeidoDeArchivosDanadosNoMueveNada) {
    // Flattens a tree to one line per bookmark with level, title and page. Height and open state
    // are left out because writing may change them: without a page the height is lost, and without
    // children the item is read back closed.
    auto plano = [](const std::vector<Marcador>& ms) {
        std::string s;
        // A lambda cannot name itself, so it receives itself as self in order to recurse.
        auto uno = [&s](auto& self, const std::vector<Marcador>& v, int nivel) -> void {
            for (const auto& x : v) {
                s += std::to_string(nivel) + "|" + x.titulo + "|" + (x.pagina ? std::to_string(*x.pagina) : "-") + "\n";
                self(self, x.hijos, nivel + 1);
            }
        };
        uno(uno, ms, 0);
        return s;
    };
    const std::filesystem::path dir = std::filesystem::path(BREVIAN_FUENTE) / "bench/fuzz/semillas/estructura";
    std::size_t vistos = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        ++vistos;
        const std::string pdf = prueba::leer_archivo(e.path().string());
        if (auto leidos = leer_marcadores(pdf)) {
            std::string actual = pdf;
            // The second round writes over the output of the first but still compares with the
            // initial reading, so small shifts cannot add up unnoticed.
            for (int vez = 0; vez < 2; ++vez) {
                auto escrito = escribir_marcadores(actual, *leidos);
                ASSERT_TRUE(escrito) << escrito.error().texto();
                auto otra = leer_marcadores(*escrito);
                ASSERT_TRUE(otra) << otra.error().texto();
                EXPECT_EQ(plano(*otra), plano(*leidos)) << vez;
                actual = std::move(*escrito);
            }
        }
        auto etiquetas = datos_de_paginas(pdf);
        // Also protects the subtraction below: with no pages, size() - 1 would wrap around to the
        // largest 64-bit value.
        if (!etiquetas || etiquetas->empty()) continue;
        const uint64_t ultima = etiquetas->size() - 1;
        const std::vector<RangoEtiqueta> rangos = {{0, U'D', "", 1}, {ultima, U'R', "p", 4}};
        auto una = etiquetar_paginas_pdf(pdf, rangos);
        // A file may refuse the first labelling and is then skipped, but once it has been
        // accepted, applying the same ranges again must succeed and give equal page data.
        if (!una) continue;
        auto leidas = datos_de_paginas(*una);
        ASSERT_TRUE(leidas);
        EXPECT_EQ(leidas->size(), etiquetas->size());
        auto dos = etiquetar_paginas_pdf(*una, rangos);
        ASSERT_TRUE(dos) << dos.error().texto();
        auto otra_vez = datos_de_paginas(*dos);
        ASSERT_TRUE(otra_vez);
        EXPECT_EQ(*otra_vez, *leidas);
    }
    // Guards against an empty or incomplete seed directory, where the loop would check little or
    // nothing and still pass.
    EXPECT_GE(vistos, 8u);
}
