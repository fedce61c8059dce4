// Enlaces: lectura (frente a qpdf en el corpus), direcciones, y crear, cambiar y borrar sobre
// /Annots directos, referenciados y en línea.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "motor/formularios/enlaces.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

// Tres páginas; la primera con las anotaciones `annots` y los objetos `mas` desde el 6.
std::string con_anotaciones(const std::string& annots, const std::vector<std::string>& mas = {}) {
    // Object numbers come from position: entry 0 is object 1, so pages 0, 1 and 2 are objects 3, 4
    // and 5, the numbers the /Dest arrays below rely on. `annots` is pasted as raw PDF text, so it
    // may be an array, a reference, null or a dictionary.
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots " + annots + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    };
    // Extras go last so that the five fixed objects keep their numbers; the first extra is then
    // always "6 0 R", the second "7 0 R".
    o.insert(o.end(), mas.begin(), mas.end());
    return prueba::armar_pdf(o);
}

// ADD_FAILURE is used because the fatal ASSERT macros cannot be used in a function that returns a
// value. On error the test is marked as failed and the caller gets an empty list, so check the
// size before indexing the result.
std::vector<Enlace> enlaces(const std::string& pdf, std::size_t pagina = 0) {
    auto r = enlaces_de_pagina_pdf(pdf, pagina);
    if (!r) ADD_FAILURE() << r.error().texto();
    return r ? *r : std::vector<Enlace>{};
}

Destino url(std::string u) { return {Destino::Url{std::move(u)}}; }
// `p` counts from zero, unlike the page numbers in the error messages. Leaving `arriba` empty
// means that the destination names no height, which is not the same as height 0.
Destino a_pagina(std::size_t p, std::optional<float> arriba = std::nullopt) { return {Destino::Pagina{p, arriba}}; }
// Serves both as the expected description of a destination that is only reported and, in the
// failure tables, as a destination that cannot be assigned.
Destino otro(std::string d) { return {Destino::Otro{std::move(d)}}; }

std::string una(const std::string& cuerpo) { return "<< /Type /Annot /Subtype /Link " + cuerpo + " >>"; }

}  // namespace

TEST(Enlaces, LecturaDeDestinosYCajas) {
    struct Caso {
        std::string enlace;
        Destino destino;
        // Rows without a box expect all zeros, which is also what a /Rect that is missing or has
        // fewer than four entries must give.
        Caja caja = {0, 0, 0, 0};
    };
    // Corners are put in order, so [200 700 100 650] gives {100, 650, 200, 700}, and a non-numeric
    // entry counts as 0: [10 20 /X 40] gives {0, 20, 10, 40}. Only /XYZ, /FitH and /FitBH supply a
    // height. A page given as an integer is taken as a zero-based index without checking it
    // against the page count, hence page 4 here; a negative one, or a reference to a non-page such
    // as the catalogue, falls back to an empty name. /A wins when /Dest is present too.
    const Caso casos[] = {
        {"/Rect [200 700 100 650] /A << /S /URI /URI (https://a.es/x y) >>", url("https://a.es/x y"), {100, 650, 200, 700}},
        {"/Rect [10 20 30] /A << /S /URI /URI 5 >>", url("")},
        {"/Rect [10 20 /X 40] /Dest [5 0 R /XYZ 0 720 0]", a_pagina(2, 720), {0, 20, 10, 40}},
        {"/Dest [5 0 R /XYZ null null null]", a_pagina(2)},
        {"/Dest [3 0 R /Fit]", a_pagina(0)},
        {"/Dest [3 0 R /FitR 0 0 100 100]", a_pagina(0)},
        {"/Dest [3 0 R /FitH 500]", a_pagina(0, 500)},
        {"/Dest [3 0 R /FitBH 500]", a_pagina(0, 500)},
        {"/Dest [3 0 R /FitV 30]", a_pagina(0)},
        {"/Dest [3 0 R]", a_pagina(0)},
        {"/Dest [4 /XYZ 0 300 0]", a_pagina(4, 300)},
        {"/Dest [-1 /Fit]", otro("ir a destino con nombre «»")},
        {"/Dest (Capitulo1)", otro("ir a destino con nombre «Capitulo1»")},
        {"/Dest /Capitulo1", otro("ir a destino con nombre «Capitulo1»")},
        {"/A << /S /GoTo /D [1 0 R /Fit] >>", otro("ir a destino con nombre «»")},
        {"/A << /S /GoTo /D (dest) >>", otro("ir a destino con nombre «dest»")},
        {"/A << /S /GoTo >>", otro("ir a destino con nombre «»")},
        {"/A << /S /GoTo /D [4 0 R /FitH 9] >>", a_pagina(1, 9)},
        {"/A << /S /JavaScript /JS (app.alert(1)) >> /Dest [3 0 R /Fit]", otro("acción JavaScript")},
        {"/A << /URI (x) >>", otro("acción ")},
        {"", otro("sin acción")},
    };
    for (const auto& c : casos) {
        // Each row becomes object 6, the only annotation on the page, so a wrong result can only
        // come from that row.
        auto l = enlaces(con_anotaciones("[6 0 R]", {una(c.enlace)}));
        ASSERT_EQ(l.size(), 1u) << c.enlace;
        EXPECT_EQ(l[0].destino, c.destino) << c.enlace;
        EXPECT_EQ(l[0].caja, c.caja) << c.enlace;
    }
}

// Six annotations, of which three are links: objects 7 and 9 and the one written inside the array.
// Object 10 is left out because PDF names are case sensitive and /link is not /Link.
TEST(Enlaces, SoloCuentanLosEnlaces) {
    auto pdf = con_anotaciones("[6 0 R 7 0 R 8 0 R 9 0 R 10 0 R " + una("/Dest [4 0 R /Fit]") + "]",
                               {"<< /Subtype /Text >>", una("/Dest [3 0 R /Fit]"), "<< /Subtype /Widget >>",
                                una("/Dest [5 0 R /Fit]"), "<< /Type /Annot /Subtype /link >>"});
    auto l = enlaces(pdf);
    ASSERT_EQ(l.size(), 3u);
    // The index counts links, not positions in /Annots: object 7 is second in the array but is
    // link 0. Changing and deleting take this same index.
    EXPECT_EQ(l[0].indice, 0u);
    EXPECT_EQ(l[0].destino, a_pagina(0));
    EXPECT_EQ(l[1].destino, a_pagina(2));
    EXPECT_EQ(l[2].destino, a_pagina(1));  // el que va en línea
    EXPECT_TRUE(enlaces(pdf, 1).empty());
    // Pages are passed from zero and reported from one, so index 3 is named as page 4.
    auto r = enlaces_de_pagina_pdf(pdf, 3);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el documento tiene 3 páginas; no existe la 4");
}

// Los enlaces del corpus con su caja y su destino, comparados con los objetos que da qpdf.
TEST(Enlaces, CorpusComoQpdf) {
    // The corpus may not be present on the machine; the test is then skipped instead of failing.
    std::filesystem::path ruta = std::filesystem::path(BREVIAN_CORPUS) / "qpdf_qpdf_link-annots.pdf";
    if (!std::filesystem::exists(ruta)) GTEST_SKIP();
    std::string bytes = prueba::leer_archivo(ruta.string());
    // qpdf needs a path, so the bytes go through a temporary file, which has to outlive the
    // command below.
    prueba::Temporal t(bytes);
    // The object table is keyed by strings such as "3 0 R", the same form that the page list and
    // the references use, so a reference can be looked up directly. Discarding stderr keeps
    // warnings out of the text to be parsed.
    auto j = nlohmann::json::parse(prueba::salida("qpdf --json=1 --json-key=objects --json-key=pages '" +
                                                  t.ruta.string() + "' 2>/dev/null"));
    const auto& objetos = j["objects"];
    std::vector<std::string> paginas;
    // Kept in page order, so the position in this vector is the zero-based page number that the
    // destinations are compared with below.
    for (const auto& p : j["pages"]) paginas.push_back(p["object"]);
    int vistos = 0;
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        std::vector<nlohmann::json> suyos;
        const auto& pagina = objetos[paginas[i]];
        if (pagina.contains("/Annots"))
            for (const auto& a : pagina["/Annots"]) {
                // A string entry is a reference to resolve in the object table; otherwise the
                // annotation dictionary is written in the array itself.
                const auto& o = a.is_string() ? objetos[a.get<std::string>()] : a;
                if (o.value("/Subtype", "") == "/Link") suyos.push_back(o);
            }
        auto nuestros = enlaces(bytes, i);
        // Fatal on purpose: the loop below pairs both lists by position and would read past the
        // end if ours were shorter.
        ASSERT_EQ(nuestros.size(), suyos.size()) << "página " << i + 1;
        for (std::size_t k = 0; k < suyos.size(); ++k) {
            ++vistos;
            const auto& r = suyos[k]["/Rect"];
            // /Rect may name any two opposite corners, so the expected box takes the minimum and
            // maximum of each axis, as the reader does.
            Caja caja{std::min(r[0].get<float>(), r[2].get<float>()), std::min(r[1].get<float>(), r[3].get<float>()),
                      std::max(r[0].get<float>(), r[2].get<float>()), std::max(r[1].get<float>(), r[3].get<float>())};
            EXPECT_EQ(nuestros[k].caja, caja);
            if (suyos[k].contains("/Dest")) {
                const auto& d = suyos[k]["/Dest"];
                // Turns the page reference into its position in the document. A reference that is
                // not a page gives paginas.size(), which no valid page index equals.
                auto p = std::find(paginas.begin(), paginas.end(), d[0].get<std::string>()) - paginas.begin();
                // Checked first because std::get throws if the variant holds another alternative.
                ASSERT_TRUE(std::holds_alternative<Destino::Pagina>(nuestros[k].destino.valor));
                const auto& nuestra = std::get<Destino::Pagina>(nuestros[k].destino.valor);
                EXPECT_EQ(nuestra.pagina, static_cast<std::size_t>(p));
                // In [page /XYZ left top zoom] the height is element 3. Other kinds of destination
                // are compared by page alone.
                if (d[1] == "/XYZ") {
                    EXPECT_FLOAT_EQ(*nuestra.arriba, d[3].get<float>());
                }
            } else if (suyos[k].contains("/A") && suyos[k]["/A"].value("/S", "") == "/URI") {
                std::string u = suyos[k]["/A"]["/URI"].get<std::string>();
                // qpdf can mark text strings with a "u:" prefix, which is not part of the address;
                // it is removed only when present.
                if (u.starts_with("u:")) u.erase(0, 2);
                EXPECT_EQ(nuestros[k].destino, url(u));
            }
        }
    }
    // Without this the test would pass with nothing compared if both sides found no links.
    EXPECT_GT(vistos, 10);
}

TEST(Enlaces, Direcciones) {
    struct Caso {
        // An empty `error` means that the address must be accepted and come out as `resultado`.
        std::string texto, resultado, error;
    };
    const Caso casos[] = {
        {"  https://ejemplo.es/a  ", "https://ejemplo.es/a", ""},
        {"HTTP://EJEMPLO.ES", "HTTP://EJEMPLO.ES", ""},
        {"mailto:ana@ejemplo.es", "mailto:ana@ejemplo.es", ""},
        {"ana@ejemplo.es", "mailto:ana@ejemplo.es", ""},
        {"ana@ejemplo.es/x", "https://ana@ejemplo.es/x", ""},
        {"ejemplo.es", "https://ejemplo.es", ""},
        {"ejemplo.com:8080/ruta", "https://ejemplo.com:8080/ruta", ""},
        {"localhost:3000", "https://localhost:3000", ""},
        {":x", "https://:x", ""},
        {"a b:c", "https://a%20b:c", ""},
        {"mi página.html", "https://mi%20p%C3%A1gina.html", ""},
        {"https://a.es/%20ya", "https://a.es/%20ya", ""},
        {"%20", "https://%20", ""},
        {"https://a.es/\tx", "https://a.es/%09x", ""},
        {"https://a.es/ñ", "https://a.es/%C3%B1", ""},
        {" \u00a0 ", "", "la dirección del enlace está vacía"},
        {"javascript:alert(1)", "", "solo se admiten direcciones http, https o mailto: «javascript:alert(1)» no lo es"},
        {"file:///etc/passwd", "", "solo se admiten direcciones http, https o mailto: «file:///etc/passwd» no lo es"},
        {"data:text/html,x", "", "solo se admiten direcciones http, https o mailto: «data:text/html,x» no lo es"},
        {"C:\\x", "", "solo se admiten direcciones http, https o mailto: «C:\\x» no lo es"},
    };
    for (const auto& c : casos) {
        auto r = validar_direccion_enlace(c.texto);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.texto << ": " << r.error().texto();
            EXPECT_EQ(*r, c.resultado) << c.texto;
        } else {
            ASSERT_FALSE(r) << c.texto;
            EXPECT_EQ(r.error().texto(), c.error);
        }
    }
}

TEST(Enlaces, Crear) {
    // Sin /Annots, con /Annots referenciado, con /Annots que es un diccionario.
    for (std::string annots : {"null", "7 0 R", "<< /X 1 >>"}) {
        // Object 7 is an array holding link 6, and only the "7 0 R" round points to it. That page
        // starts with one link and ends with two; the others start with none and end with one.
        std::string pdf = con_anotaciones(annots, {una("/Dest [3 0 R /Fit]"), "[6 0 R]"});
        auto r = crear_enlace_pdf(pdf, 0, {300, 700, 100.125f, 650}, url("ejemplo.es"));
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(prueba::qpdf_correcto(*r));
        auto l = enlaces(*r);
        ASSERT_EQ(l.size(), annots == "7 0 R" ? 2u : 1u) << annots;
        // New links are appended, so the existing ones keep their index.
        EXPECT_EQ(l.back().indice, l.size() - 1);
        EXPECT_EQ(l.back().destino, url("https://ejemplo.es"));
        EXPECT_EQ(l.back().caja, (Caja{100.13f, 650, 300, 700}));
        auto doc = prueba::abrir_pdf(*r);
        const auto* a = doc.diccionario(pdf::IdObjeto{3, 0})->obtener("Annots");
        // A referenced array is extended where it is and the page keeps its reference; null or a
        // dictionary is replaced by an array written in the page.
        EXPECT_EQ(a->es_referencia(), annots == "7 0 R") << annots;
        // The new link is stored as an object of its own, with only its reference in the array;
        // otherwise there would be nothing to dereference here.
        auto id = buscar_enlace(doc, {3, 0}, l.size() - 1)->second.como_referencia();
        const auto* d = doc.diccionario(*id);
        std::vector<std::string> claves;
        for (const auto& [k, v] : *d) claves.push_back(k);
        // Vectors compare in order, so this fixes the order in which the keys are written as well
        // as which ones there are.
        EXPECT_EQ(claves, (std::vector<std::string>{"Type", "Subtype", "Rect", "Border", "F", "H", "P", "NM", "A"}));
        EXPECT_TRUE(d->obtener("NM")->como_cadena()->bytes.starts_with("brevian-enlace-"));
    }
    std::string pdf = con_anotaciones("[]");
    auto r = crear_enlace_pdf(pdf, 0, {0, 0, 10, 10}, a_pagina(1, 792));
    ASSERT_TRUE(r);
    auto doc = prueba::abrir_pdf(*r);
    // Follows page, /Annots, first annotation, /A and /D down to the destination array, which
    // should read [4 0 R /XYZ null 792 null].
    const auto& d = *doc.diccionario(*doc.diccionario(pdf::IdObjeto{3, 0})->obtener("Annots")->como_array()->at(0).como_referencia())
                         ->obtener("A")->como_diccionario()->obtener("D")->como_array();
    ASSERT_EQ(d.size(), 5u);
    // Page index 1 is object 4. The null left and zoom values tell the viewer to keep its current
    // ones.
    EXPECT_EQ(d[0].como_referencia(), (pdf::IdObjeto{4, 0}));
    EXPECT_TRUE(d[1].es_nombre("XYZ") && d[2].es_nulo() && d[3].como_numero() == 792 && d[4].es_nulo());
    EXPECT_EQ(enlaces(*crear_enlace_pdf(pdf, 0, {0, 0, 10, 10}, a_pagina(1)))[0].destino, a_pagina(1));
    // Two points per side is the smallest size accepted; the failures below use 1.99.
    EXPECT_EQ(enlaces(*crear_enlace_pdf(pdf, 0, {0, 0, 2, 2}, url("a.es")))[0].caja, (Caja{0, 0, 2, 2}));

    struct Fallo {
        std::size_t pagina;
        Caja caja;
        Destino destino;
        std::string error;
    };
    // Several rows break more than one rule, to fix which error wins: first the page, then
    // coordinates that are not finite, then the size, and the destination last. The first row, for
    // example, has a NAN and an unassignable destination but reports the missing page.
    const Fallo fallos[] = {
        {3, {0, 0, NAN, 10}, otro("x"), "el documento tiene 3 páginas; no existe la 4"},
        {0, {0, 0, NAN, 1}, otro("x"), "el rectángulo del enlace no es válido"},
        {0, {0, 0, INFINITY, 10}, url("a.es"), "el rectángulo del enlace no es válido"},
        {0, {0, 0, 1.99f, 10}, otro("x"), "el rectángulo del enlace es demasiado pequeño"},
        {0, {0, 0, 10, 1.99f}, url("a.es"), "el rectángulo del enlace es demasiado pequeño"},
        {0, {0, 0, 10, 10}, otro("x"), "ese tipo de destino no se puede asignar desde Brevian"},
        {0, {0, 0, 10, 10}, a_pagina(9), "el documento tiene 3 páginas; no existe la 10"},
        {0, {0, 0, 10, 10}, url(" "), "la dirección del enlace está vacía"},
    };
    for (const auto& f : fallos) {
        auto e = crear_enlace_pdf(pdf, f.pagina, f.caja, f.destino);
        ASSERT_FALSE(e) << f.error;
        EXPECT_EQ(e.error().texto(), f.error);
    }
    // A dictionary reached through a reference is an error, whereas the one written directly in
    // the page was replaced in the loop above.
    auto mal = crear_enlace_pdf(con_anotaciones("6 0 R", {"<< /No (array) >>"}), 0, {0, 0, 10, 10}, url("a.es"));
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(),
              "/Annots no es un array: object has wrong type; expected type Array but found type Dictionary");
}

TEST(Enlaces, ModificarYBorrar) {
    // Enlaces 0 (referencia), 1 (en línea) y 2 (referencia, también nombrado desde otro objeto).
    const std::string e0 = una("/NM (cero) /Rect [0 0 10 10] /QuadPoints [0 0 1 1] /Dest [3 0 R /Fit] /A << /S /URI /URI (x) >>");
    for (bool referenciado : {false, true}) {
        std::string annots = "[6 0 R " + una("/NM (uno) /Rect [0 0 20 20] /Dest [4 0 R /Fit]") + " 7 0 R 8 0 R]";
        // Both layouts keep the same numbering: when the array is in the page, a null fills object
        // 9, so object 10 is in both cases the one that names link 2. Object 8 is not a link, so
        // the four annotations give indices 0 to 2.
        std::string pdf = referenciado ? con_anotaciones("9 0 R", {e0, una("/Rect [0 0 30 30]"), "<< /Subtype /Text >>", annots, "<< /Ref 7 0 R >>"})
                                       : con_anotaciones(annots, {e0, una("/Rect [0 0 30 30]"), "<< /Subtype /Text >>", "null", "<< /Ref 7 0 R >>"});
        auto solo_caja = modificar_enlace_pdf(pdf, 0, 0, Caja{50, 50, 10, 10}, std::nullopt);
        ASSERT_TRUE(solo_caja) << solo_caja.error().texto();
        auto l = enlaces(*solo_caja);
        EXPECT_EQ(l[0].caja, (Caja{10, 10, 50, 50}));
        EXPECT_EQ(l[0].destino, url("x"));
        auto d = prueba::abrir_pdf(*solo_caja);
        // /QuadPoints describes the old active area and would contradict the new box, so it goes;
        // the name in /NM stays.
        EXPECT_FALSE(d.diccionario(pdf::IdObjeto{6, 0})->contiene("QuadPoints"));
        EXPECT_EQ(d.diccionario(pdf::IdObjeto{6, 0})->obtener("NM")->como_cadena()->bytes, "cero");

        auto solo_destino = modificar_enlace_pdf(pdf, 0, 0, std::nullopt, a_pagina(2));
        ASSERT_TRUE(solo_destino);
        auto d2 = prueba::abrir_pdf(*solo_destino);
        // The new destination is written in /A. Leaving the old /Dest beside it would give the
        // link two targets.
        EXPECT_FALSE(d2.diccionario(pdf::IdObjeto{6, 0})->contiene("Dest"));
        EXPECT_EQ(enlaces(*solo_destino)[0], (Enlace{0, {0, 0, 10, 10}, a_pagina(2)}));

        // El de en medio va en línea: la copia cambiada ocupa su sitio.
        auto en_linea = modificar_enlace_pdf(pdf, 0, 1, Caja{0, 0, 5, 5}, url("b.es"));
        ASSERT_TRUE(en_linea) << en_linea.error().texto();
        l = enlaces(*en_linea);
        ASSERT_EQ(l.size(), 3u);
        EXPECT_EQ(l[1], (Enlace{1, {0, 0, 5, 5}, url("https://b.es")}));
        EXPECT_EQ(prueba::abrir_pdf(*en_linea).diccionario(pdf::IdObjeto{3, 0})->obtener("Annots")->es_referencia(),
                  referenciado);

        // Asking for no change on an existing link is a success, not an error.
        auto sin_nada = modificar_enlace_pdf(pdf, 0, 1, std::nullopt, std::nullopt);
        EXPECT_TRUE(sin_nada);
        // Unlike the page messages, this one shows the index as it was passed, counting from zero.
        auto e = modificar_enlace_pdf(pdf, 0, 3, Caja{0, 0, 5, 5}, std::nullopt);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), "la página tiene 3 enlaces; no existe el 3");
        // The box is also too narrow, but here the destination is checked before the box, the
        // reverse of what happens when creating.
        e = modificar_enlace_pdf(pdf, 0, 0, Caja{0, 0, 1, 5}, otro("x"));
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), "ese tipo de destino no se puede asignar desde Brevian");

        // Borrar: el 1 (en línea) solo deja /Annots; el 0 (referencia) se va del documento; el 2
        // sigue existiendo porque otro objeto lo nombra.
        auto b1 = borrar_enlace_pdf(pdf, 0, 1);
        ASSERT_TRUE(b1);
        l = enlaces(*b1);
        ASSERT_EQ(l.size(), 2u);
        // Indices close up after a deletion: the old link 2 is now link 1, so any index kept from
        // before is stale.
        EXPECT_EQ(l[1].indice, 1u);
        EXPECT_EQ(l[1].caja, (Caja{0, 0, 30, 30}));
        auto b0 = borrar_enlace_pdf(pdf, 0, 0);
        ASSERT_TRUE(b0);
        // Nothing else refers to object 6, so it can leave the document together with its entry in
        // /Annots.
        EXPECT_FALSE(prueba::abrir_pdf(*b0).existe(pdf::IdObjeto{6, 0}));
        auto b2 = borrar_enlace_pdf(pdf, 0, 2);
        ASSERT_TRUE(b2);
        // Object 10 still points to object 7; removing it would leave that reference dangling.
        // Only the entry in /Annots goes.
        EXPECT_TRUE(prueba::abrir_pdf(*b2).existe(pdf::IdObjeto{7, 0}));
        EXPECT_EQ(enlaces(*b2).size(), 2u);
        EXPECT_TRUE(prueba::qpdf_correcto(*b2));
        e = borrar_enlace_pdf(pdf, 0, 3);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), "la página tiene 3 enlaces; no existe el 3");
    }
    // The index is checked even when there is nothing to change, so index 0 fails on an empty
    // array.
    auto sin_array = modificar_enlace_pdf(con_anotaciones("[]"), 0, 0, std::nullopt, std::nullopt);
    ASSERT_FALSE(sin_array);
    EXPECT_EQ(sin_array.error().texto(), "la página tiene 0 enlaces; no existe el 0");
}

// Deleting depends on this search to know whether an object is still in use. It has to go down
// through arrays, dictionaries and the dictionary of a stream.
TEST(Enlaces, ReferenciasEnOtrosObjetos) {
    pdf::Objeto o(pdf::Array{pdf::Objeto(pdf::Diccionario{}), pdf::Objeto(int64_t{1})});
    EXPECT_FALSE(contiene_referencia(o, pdf::IdObjeto{7, 0}));
    pdf::Diccionario d;
    d.fijar("X", pdf::Objeto(pdf::Array{pdf::Objeto(pdf::IdObjeto{7, 0})}));
    const pdf::IdObjeto siete{7, 0};
    EXPECT_TRUE(contiene_referencia(pdf::Objeto(pdf::Flujo(d, std::string("7 0 R"))), siete));
    // The bytes of a stream are data: a "7 0 R" inside them is not a reference.
    EXPECT_FALSE(contiene_referencia(pdf::Objeto(pdf::Flujo(pdf::Diccionario{}, std::string("7 0 R"))), siete));
    // The generation counts too: 7 1 is a different object from 7 0.
    EXPECT_FALSE(contiene_referencia(pdf::Objeto(pdf::IdObjeto{7, 1}), siete));
}
