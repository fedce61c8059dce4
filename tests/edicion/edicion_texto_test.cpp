// Las órdenes del editor de texto por el despachador y el hilo del motor: parrafos,
// editar_parrafo, parrafo_rico, editar_parrafo_rico, texto_anadir, fuentes_edicion y
// caja_contenido, sobre PDF pequeños escritos a mano.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "motor/base/formato.hpp"
#include "src/comandos/despacho.hpp"
#include "src/edicion/texto.hpp"
#include "src/protocolo/vista.hpp"
#include "src/motor_hilo.hpp"
#include "tests/edicion/a_mano.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/invocar.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;

namespace {

using prueba::Respondida;

// Returns the keys in iteration order. Tests compare the result with a fixed list, so they check
// the order of the fields in an answer as well as their presence, and inserting a field in the
// middle of an answer breaks them.
std::vector<std::string> claves(const Json& j) {
    std::vector<std::string> r;
    for (auto it = j.begin(); it != j.end(); ++it) r.push_back(it.key());
    return r;
}

// One page to be written by hand. The constructor lets a test give just resources and content in
// braces, as in {"", ""} for an empty page, with extra left out.
struct Hoja {
    Hoja(std::string r, std::string c, std::string e = "") : recursos(std::move(r)), contenido(std::move(c)), extra(std::move(e)) {}
    // Goes between << and >> when the page is written, so it holds only the entries, without the
    // outer brackets. An empty string gives an empty dictionary.
    std::string recursos;   // el diccionario /Resources
    std::string contenido;  // el flujo de contenido
    std::string extra;      // más claves de la página
    double ancho = 612, alto = 792;
};

// PDF de esas páginas; los `objetos` se numeran desde 3 + 2 × páginas.
std::string armar_pdf(const std::vector<Hoja>& hojas, const std::vector<std::string>& objetos = {}) {
    // Object numbers follow from position: 1 is the catalog, 2 the page tree, and page i takes 3 +
    // 2i with its content at 4 + 2i. Two pages give "3 0 R 5 0 R ", their contents are 4 and 6,
    // and the first extra object is 7.
    std::string kids;
    for (std::size_t i = 0; i < hojas.size(); ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    std::vector<std::string> cuerpos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(hojas.size()) + " >>"};
    // Each turn must push exactly two bodies, the page first and its content stream right after.
    // Pushing anything else here would shift the later numbers, and the references written in Kids
    // and Contents would point to the wrong objects.
    for (std::size_t i = 0; i < hojas.size(); ++i) {
        const Hoja& h = hojas[i];
        std::string caja = brevian::formatear("[0 0 {} {}]", h.ancho, h.alto);
        cuerpos.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + caja + " /Resources << " +
                          h.recursos + " >> /Contents " + std::to_string(4 + 2 * i) + " 0 R " + h.extra + " >>");
        cuerpos.push_back(prueba::flujo(h.contenido));
    }
    // The extra objects go last so that they don't move the pages. A test that refers to one from
    // its resources has to work out the number from its count of pages.
    cuerpos.insert(cuerpos.end(), objetos.begin(), objetos.end());
    return prueba::armar_pdf(cuerpos);
}

// Only the Font entry, ready to be placed in a Hoja's resources. Helvetica is one of the standard
// PDF fonts, so no font program is embedded.
const std::string kHelvetica = "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                               "/Encoding /WinAnsiEncoding >> >>";

// Dos párrafos a la izquierda (uno de una línea a 700, otro de dos a 600 y 586) y uno
// debajo, en Helvetica 10.
std::string pdf_parrafos() {
    // The 14 points between 600 and 586 keep those two lines in one paragraph, while the gaps of
    // 100 and 186 points separate it from its neighbours. The tests rely on the resulting indices:
    // 0 for the line at 700, 1 for the pair and 2 for the one at 400.
    return armar_pdf({{kHelvetica,
                        "BT /F1 10 Tf 72 700 Td (Una sola linea de texto) Tj ET\n"
                        "BT /F1 10 Tf 72 600 Td (Primera linea del segundo parrafo) Tj ET\n"
                        "BT /F1 10 Tf 72 586 Td (y su segunda linea.) Tj ET\n"
                        "BT /F1 10 Tf 72 400 Td (El parrafo de abajo) Tj ET"}});
}

// A complete style for texto_anadir, which names a family instead of a model object. Tests copy it
// and then remove or replace one key, so it has to remain valid as it stands.
const Json kEstilo = {{"familia", "Liberation Sans"}, {"tam", 12},         {"negrita", false},
                      {"cursiva", false},             {"subrayado", false}, {"color", {0, 0, 0, 255}}};

// Gives each test its own engine and sends orders by name with JSON arguments, as prueba::invocar
// does. The document's state is read apart from the orders, through estado, so a test can check
// what an order really left behind.
class OrdenesTexto : public ::testing::Test {
protected:
    // The font environment is set before the engine starts, so whatever the engine reads from it
    // at start-up is already in place.
    void SetUp() override {
        prueba::fijar_entorno_fuentes();
        m_.iniciar();
    }

    // Returns the id that the orders take. Without seg the document opens with no security data;
    // PermisosSoloSeMiranAlConfirmar passes some to get edits refused.
    uint32_t abrir(std::string bytes, std::optional<SeguridadDocumento> seg = std::nullopt) {
        return m_.abrir(std::move(bytes), std::move(seg));
    }

    // Bytes actuales, revisión y pasos de deshacer de un documento.
    std::tuple<std::string, uint32_t, std::size_t> estado(uint32_t id) {
        // The document lives in the engine's state, so it is read by a task on that thread and the
        // values come back through a future. The tuple can be compared whole, which is how tests
        // show that a rejected order changed neither the bytes, nor the revision, nor the undo
        // steps.
        auto f = ejecutar_en_motor(*motor_, [id](EstadoMotor& e) -> Resultado<std::tuple<std::string, uint32_t, std::size_t>> {
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            return std::tuple{d->bytes(), d->revision(), d->sesion.deshacer().size()};
        });
        auto r = f.get();
        // EXPECT and not ASSERT, because the ASSERT macros return without a value and can't be
        // used in a function that returns one. After a failure the caller gets an empty tuple and
        // the test goes on, already marked as failed.
        EXPECT_TRUE(r) << r.error();
        return r ? *r : std::tuple<std::string, uint32_t, std::size_t>{};
    }

    Respondida invocar(std::string nombre, Json args) { return prueba::invocar(ctx_, std::move(nombre), std::move(args)); }

    // For orders that must succeed. The body is parsed only when the answer is good, since the
    // error bodies are plain sentences and not JSON. On failure it marks the test and returns a
    // null Json. The name is copied into invocar because the failure message still needs it.
    Json ok(std::string nombre, Json args) {
        auto r = invocar(nombre, std::move(args));
        EXPECT_TRUE(r.ok) << nombre << ": " << r.cuerpo;
        return r.ok ? Json::parse(r.cuerpo) : Json();
    }

    // Must be declared before the two references below, which are bound to its members in order of
    // declaration.
    prueba::MotorDePrueba m_;
    Contexto& ctx_ = m_.ctx;
    // Refers to the optional and not to the thread inside it, so it can be bound before SetUp
    // calls iniciar. estado dereferences it, which requires an engine already started.
    std::optional<HiloMotor>& motor_ = m_.motor;
};

using prueba::solo_comentarios;

// ------------------------------------------------------------ argumentos

TEST_F(OrdenesTexto, ArgumentosMalFormadosNoLleganAlMotor) {
    // The document is real and has paragraphs, so the broken argument is the only thing wrong in
    // each case that carries this id.
    uint32_t id = abrir(pdf_parrafos());
    // The smallest valid run: modelo, familia and fuente are optional and left out, so a case can
    // add one of them with a bad value.
    Json tramo = {{"texto", "a"},
                  {"estilo", {{"negrita", false}, {"cursiva", false}, {"subrayado", false}, {"color", {0, 0, 0, 255}}, {"tam", 10}}}};
    // Builds a valid editar_parrafo_rico request with one style key changed. The made-up key
    // "-estilo" with a null value removes the whole style; both conditions are needed, because a
    // null for a real key such as "fuente" is itself a case and has to reach the request.
    auto con_estilo = [&](const char* clave, Json valor) {
        Json t = tramo;
        if (valor.is_null() && std::string(clave) == "-estilo")
            t.erase("estilo");
        else
            t["estilo"][clave] = std::move(valor);
        return Json{{"id", id}, {"pagina", 0}, {"indice", 0}, {"tramos", {t}}};
    };
    // The same for texto_anadir: first removes the listed keys, then sets one if clave is given.
    // Removing familia and color together shows that only the first missing field, familia, is
    // named in the error.
    auto estilo_nuevo = [&](std::vector<std::string> quitar, const char* clave = nullptr, Json valor = nullptr) {
        Json e = kEstilo;
        for (const auto& q : quitar) e.erase(q);
        if (clave) e[clave] = std::move(valor);
        return Json{{"id", id}, {"pagina", 0}, {"x", 72}, {"base", 300}, {"texto", "t"}, {"estilo", e}};
    };
    struct Caso {
        const char* orden;
        Json args;
        std::string error;
    };
    // The messages are compared letter by letter. The id 4294967296 is 2 to the 32nd, one more
    // than a u32 can hold, and 1.0 is refused as an index despite having no fraction. For caja,
    // two values and four values give different texts. A fault inside a run is reported against
    // `tramos`, the argument, and not against the inner key.
    const std::vector<Caso> casos = {
        {"parrafos", {{"id", id}}, "invalid args `pagina` for command `parrafos`: command parrafos missing required key pagina"},
        {"parrafos", {{"id", 4294967296}, {"pagina", 0}},
         "invalid args `id` for command `parrafos`: invalid value: integer `4294967296`, expected u32"},
        {"editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", nullptr}},
         "invalid args `texto` for command `editar_parrafo`: invalid type: null, expected a string"},
        {"editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"caja", {72, 300}}},
         "invalid args `caja` for command `editar_parrafo`: invalid length 2, expected an array of length 3"},
        {"editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"alineacion", 2}},
         "invalid args `alineacion` for command `editar_parrafo`: invalid type: integer `2`, expected a string"},
        {"parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", -1}},
         "invalid args `indice` for command `parrafo_rico`: invalid value: integer `-1`, expected usize"},
        {"fuentes_edicion", {{"id", id}, {"pagina", 1.0}},
         "invalid args `pagina` for command `fuentes_edicion`: invalid type: floating point `1.0`, expected usize"},
        {"caja_contenido", {{"pagina", 0}},
         "invalid args `id` for command `caja_contenido`: command caja_contenido missing required key id"},
        {"editar_parrafo_rico", con_estilo("modelo", 2.5),
         "invalid args `tramos` for command `editar_parrafo_rico`: invalid type: floating point `2.5`, expected usize"},
        {"editar_parrafo_rico", con_estilo("modelo", -1),
         "invalid args `tramos` for command `editar_parrafo_rico`: invalid value: integer `-1`, expected usize"},
        {"editar_parrafo_rico", con_estilo("fuente", nullptr),
         "invalid args `tramos` for command `editar_parrafo_rico`: invalid type: null, expected a string"},
        {"editar_parrafo_rico", con_estilo("color", {0, 0, 0}),
         "invalid args `tramos` for command `editar_parrafo_rico`: invalid length 3, expected an array of length 4"},
        {"editar_parrafo_rico", con_estilo("-estilo", nullptr),
         "invalid args `tramos` for command `editar_parrafo_rico`: missing field `estilo`"},
        {"editar_parrafo_rico", [&] { Json a = con_estilo("modelo", 0); a["caja"] = {1, 2, 3, 4}; return a; }(),
         "invalid args `caja` for command `editar_parrafo_rico`: invalid length 4, expected fewer elements in array"},
        {"editar_parrafo_rico", [&] { Json a = con_estilo("modelo", 0); a["interlineado"] = "12"; return a; }(),
         "invalid args `interlineado` for command `editar_parrafo_rico`: invalid type: string \"12\", expected f32"},
        {"texto_anadir", estilo_nuevo({"subrayado"}),
         "invalid args `estilo` for command `texto_anadir`: missing field `subrayado`"},
        {"texto_anadir", estilo_nuevo({"familia", "color"}),
         "invalid args `estilo` for command `texto_anadir`: missing field `familia`"},
        {"texto_anadir", estilo_nuevo({}, "color", {0, 0, 0, 256}),
         "invalid args `estilo` for command `texto_anadir`: invalid value: integer `256`, expected u8"},
        {"texto_anadir", estilo_nuevo({}, "color", {0, 0, 0}),
         "invalid args `estilo` for command `texto_anadir`: invalid length 3, expected an array of length 4"},
        {"texto_anadir", [&] { Json a = estilo_nuevo({}); a.erase("base"); return a; }(),
         "invalid args `base` for command `texto_anadir`: command texto_anadir missing required key base"},
    };
    for (const auto& c : casos) {
        auto r = invocar(c.orden, c.args);
        EXPECT_FALSE(r.ok) << c.orden << " " << c.args.dump();
        EXPECT_EQ(r.cuerpo, c.error) << c.args.dump();
    }
    // A newly opened document is at revision 1, and it is still there after the whole table, so no
    // case managed to edit it.
    EXPECT_EQ(std::get<1>(estado(id)), 1u);
}

TEST_F(OrdenesTexto, SinMotorSeRespondeElTextoDelHilo) {
    // Well-formed requests for the seven orders, so argument checking lets them through and the
    // answer depends on the engine alone. No document with id 1 is needed, since neither context
    // gets as far as looking for it.
    const std::vector<std::pair<const char*, Json>> peticiones = {
        {"parrafos", {{"id", 1}, {"pagina", 0}}},
        {"editar_parrafo", {{"id", 1}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}}},
        {"parrafo_rico", {{"id", 1}, {"pagina", 0}, {"indice", 0}}},
        {"editar_parrafo_rico", {{"id", 1}, {"pagina", 0}, {"indice", 0}, {"tramos", Json::array()}}},
        {"texto_anadir", {{"id", 1}, {"pagina", 0}, {"x", 1}, {"base", 1}, {"texto", "x"}, {"estilo", kEstilo}}},
        {"fuentes_edicion", {{"id", 1}, {"pagina", 0}}},
        {"caja_contenido", {{"id", 1}, {"pagina", 0}}},
    };
    // A context whose motor pointer is never set. The engine started by SetUp takes no part here,
    // because requests go to these two contexts and not to ctx_.
    Contexto sin_motor;
    // The loader fails, yet iniciar_motor itself succeeds, as the next line requires. The failure
    // comes out later, as the answer to each order.
    auto caido = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return fallo("falta libpdfium.so"); });
    ASSERT_TRUE(caido) << caido.error().texto();
    Contexto con_motor_caido;
    // The context only points to the thread, so caido has to outlive it; being declared earlier,
    // it is destroyed later.
    con_motor_caido.motor = &*caido;
    for (const auto& [orden, args] : peticiones) {
        EXPECT_EQ(prueba::invocar(sin_motor, orden, args).cuerpo, "el hilo del motor se ha detenido") << orden;
        auto r = prueba::invocar(con_motor_caido, orden, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo, "Brevian no puede cargar el motor PDF: falta libpdfium.so") << orden;
    }
}

TEST(LeerAlineacion, SoloLasCuatroPalabrasExactas) {
    // The outer optional is the argument and the inner one the expected alignment. No name is a
    // success with no alignment, which the editing orders take as leaving the paragraph's own, and
    // is different from a failure.
    const std::vector<std::pair<std::optional<std::string>, std::optional<motor::Alineacion>>> buenos = {
        {std::nullopt, std::nullopt},
        {"izquierda", motor::Alineacion::Izquierda},
        {"justificada", motor::Alineacion::Justificada},
        {"centrada", motor::Alineacion::Centrada},
        {"derecha", motor::Alineacion::Derecha},
    };
    for (const auto& [nombre, esperada] : buenos) {
        // There are two levels to look at: whether the name was accepted, and then whether it
        // holds an alignment. The ASSERT that follows is needed because *a is read afterwards.
        auto a = edicion_texto::leer_alineacion(nombre);
        ASSERT_TRUE(a) << nombre.value_or("(nada)");
        EXPECT_EQ(*a, esperada);
    }
    // Matching is exact: no trimming, no change of case, no English names. The empty string counts
    // as an unknown name and not as absent, and the rejected text comes back unchanged in the
    // message, even when it is a pair of braces.
    for (std::string malo : {"Centrada", " derecha", "izquierda ", "", "CENTRADA", "center", "{}"}) {
        auto a = edicion_texto::leer_alineacion(malo);
        ASSERT_FALSE(a) << malo;
        EXPECT_EQ(a.error().texto(), "alineación desconocida: " + malo);
    }
}

// ------------------------------------------------------------ parrafos y editar_parrafo

TEST_F(OrdenesTexto, ParrafosDeUnaPagina) {
    uint32_t id = abrir(armar_pdf({{kHelvetica,
                                      "BT /F1 10 Tf 72 700 Td (Una sola linea de texto) Tj ET\n"
                                      "BT /F1 10 Tf 72 600 Td (Primera linea del segundo parrafo) Tj ET\n"
                                      "BT /F1 10 Tf 72 586 Td (y su segunda linea.) Tj ET"},
                                     {"", ""}}));
    Json ps = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(ps.size(), 2u);
    const Json& p = ps[0];
    // The order in this list is part of what is checked, since claves keeps the order of the
    // answer.
    EXPECT_EQ(claves(p), (std::vector<std::string>{"indice", "texto", "caja", "tam", "fuente", "negrita", "lineas",
                                                   "interlineado", "marco", "afin"}));
    EXPECT_EQ(claves(p["marco"]),
              (std::vector<std::string>{"izq", "der", "base", "fondo", "alineacion", "sangria", "renglones"}));
    // The matrix takes PDF coordinates to view coordinates: x stays the same and y becomes 792 -
    // y, as in 700 to 92. It is the same for both paragraphs because it depends on the page and
    // not on the text.
    for (const auto& x : ps) EXPECT_EQ(x["afin"], Json::parse("[1.0,0.0,0.0,-1.0,0.0,792.0]"));
    EXPECT_EQ(p["indice"], 0);
    EXPECT_EQ(p["texto"], "Una sola linea de texto");
    EXPECT_EQ(p["tam"], 10.0);
    EXPECT_EQ(p["fuente"], "Helvetica");
    EXPECT_EQ(p["negrita"], false);
    EXPECT_EQ(p["lineas"], 1);
    // A single line has no distance to a next one that could be measured; the value given is 12,
    // which is 1.2 times the size of 10.
    EXPECT_NEAR(p["interlineado"].get<double>(), 12, 1e-4);
    // The frame is in PDF coordinates, with y growing upwards, while caja below is in view
    // coordinates, with y growing downwards. With one line, the first and last base lines
    // coincide.
    EXPECT_EQ(p["marco"]["base"], 700.0);
    EXPECT_EQ(p["marco"]["fondo"], 700.0);
    EXPECT_EQ(p["marco"]["alineacion"], "izquierda");
    ASSERT_EQ(p["marco"]["renglones"].size(), 1u);
    EXPECT_EQ(p["marco"]["renglones"][0][0], "Una sola linea de texto");
    // Caja: del borde izquierdo al derecho de la línea, de 0,25 cuerpos bajo la base a 0,8 sobre ella.
    double ancho = p["marco"]["renglones"][0][1];
    EXPECT_NEAR(p["caja"][0].get<double>(), 72, 0.07);
    // The base line at 700 is 92 in the view. The top is 92 - 0.8 × 10 = 84 and the bottom is 92 +
    // 0.25 × 10 = 94.5.
    EXPECT_NEAR(p["caja"][1].get<double>(), 84, 0.07);
    EXPECT_NEAR(p["caja"][2].get<double>(), 72 + ancho, 0.07);
    EXPECT_NEAR(p["caja"][3].get<double>(), 94.5, 0.07);

    // The two lines are joined with one space that is in neither of the strings drawn.
    EXPECT_EQ(ps[1]["texto"], "Primera linea del segundo parrafo y su segunda linea.");
    EXPECT_EQ(ps[1]["lineas"], 2);
    // Measured between the base lines: 600 - 586 = 14. The frame's fondo is the base line of the
    // last line, not the lower edge of the box.
    EXPECT_NEAR(ps[1]["interlineado"].get<double>(), 14, 1e-4);
    EXPECT_EQ(ps[1]["marco"]["fondo"], 586.0);

    // An empty page is a good answer with an empty list. The page argument counts from 0 but the
    // message counts from 1, so asking for page 2 complains about page 3.
    EXPECT_EQ(ok("parrafos", {{"id", id}, {"pagina", 1}}), Json::array());
    EXPECT_EQ(invocar("parrafos", {{"id", id}, {"pagina", 2}}).cuerpo, "la página 3 no existe (el documento tiene 2)");
    EXPECT_EQ(invocar("parrafos", {{"id", id + 7}, {"pagina", 0}}).cuerpo,
              "no hay ningún documento abierto con id " + std::to_string(id + 7));
}

TEST_F(OrdenesTexto, EditarParrafoConfirmaUnPasoYConservaLoDemas) {
    uint32_t id = abrir(pdf_parrafos());
    Json antes = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(antes.size(), 3u);
    // The snapshot to return to: the rejected orders must leave it untouched, and undoing the two
    // edits must bring back the same bytes.
    auto [bytes0, rev0, pasos0] = estado(id);

    // La alineación mal escrita no cambia nada; la búsqueda del documento va antes.
    auto r = invocar("editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"alineacion", "Centrada"}});
    EXPECT_EQ(r.cuerpo, "alineación desconocida: Centrada");
    r = invocar("editar_parrafo", {{"id", id + 1}, {"pagina", 0}, {"indice", 0}, {"texto", "x"}, {"alineacion", "Centrada"}});
    EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id " + std::to_string(id + 1));
    r = invocar("editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 3}, {"texto", "x"}});
    // Unlike the page message, this one gives the index as it was sent, counting from 0: with
    // three paragraphs the last valid index is 2.
    EXPECT_EQ(r.cuerpo, "la página tiene 3 párrafos; no existe el 3");
    EXPECT_EQ(estado(id), std::tuple(bytes0, rev0, pasos0));

    // An explicit null for caja and alineacion is accepted and means the same as leaving them out.
    Json e = ok("editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", "Una linea cambiada"},
                                   {"caja", nullptr}, {"alineacion", nullptr}});
    EXPECT_EQ(claves(e), (std::vector<std::string>{"documento", "fuente_original", "fuente_usada", "sustituida", "motivo",
                                                   "glifos_ausentes", "lineas_antes", "lineas_despues", "avisos"}));
    EXPECT_EQ(e["documento"]["deshacer"], "Editar texto");
    // A successful edit raises the revision by one. This holds only because the rejected attempts
    // above did not use up any revision.
    EXPECT_EQ(e["documento"]["revision"], rev0 + 1);
    EXPECT_EQ(e["documento"]["modificado"], true);
    EXPECT_EQ(e["fuente_original"], "Helvetica");
    EXPECT_EQ(e["glifos_ausentes"], "");
    EXPECT_EQ(e["lineas_antes"], 1);
    EXPECT_EQ(e["lineas_despues"], 1);
    EXPECT_TRUE(e["avisos"].is_array());

    Json despues = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(despues.size(), 3u);
    EXPECT_EQ(despues[0]["texto"], "Una linea cambiada");
    // Sin caja ni alineación: el marco y la alineación se quedan como estaban.
    EXPECT_NEAR(despues[0]["marco"]["izq"].get<double>(), antes[0]["marco"]["izq"].get<double>(), 0.01);
    EXPECT_EQ(despues[0]["marco"]["base"], antes[0]["marco"]["base"]);
    EXPECT_EQ(despues[0]["marco"]["alineacion"], antes[0]["marco"]["alineacion"]);
    // The paragraphs keep their indices and texts after the first one is edited, which is why
    // index 2 can be used for the next edit without looking it up again.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(despues[i]["texto"], antes[i]["texto"]);

    // Con una alineación nueva, la toma.
    ok("editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 2}, {"texto", "Abajo a la derecha"}, {"alineacion", "derecha"},
                          {"caja", {72, 400, 400}}});
    despues = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(despues.size(), 3u);
    EXPECT_EQ(despues[2]["marco"]["alineacion"], "derecha");
    // The box now ends at 400, the right limit sent in caja, because the text is aligned against
    // it. Aligned to the left it would end wherever its own width took it from 72.
    EXPECT_NEAR(despues[2]["caja"][2].get<double>(), 400, 0.5);

    Json d = ok("deshacer", {{"id", id}});
    // Two edits were confirmed, so two undos are needed. The null label then shows that the
    // rejected orders left no step behind, and the bytes match those of the start exactly.
    d = ok("deshacer", {{"id", id}});
    EXPECT_EQ(d["deshacer"], nullptr);
    EXPECT_EQ(std::get<0>(estado(id)), bytes0);
}

TEST_F(OrdenesTexto, PermisosSoloSeMiranAlConfirmar) {
    // Opened with security data that lets the document be read but makes the three editing orders
    // answer PERMISOS.
    uint32_t id = abrir(pdf_parrafos(), solo_comentarios());
    auto estado0 = estado(id);
    // These would succeed on an unprotected document, so the refusal can only come from the
    // permissions. The entries are reused by position further down: 0 is the plain edit and 2 the
    // new text.
    const std::vector<std::pair<const char*, Json>> validas = {
        {"editar_parrafo", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"texto", "Otra"}}},
        {"editar_parrafo_rico",
         {{"id", id}, {"pagina", 0}, {"indice", 0},
          {"tramos", {{{"texto", "Otra"},
                       {"estilo", {{"negrita", false}, {"cursiva", false}, {"subrayado", false}, {"color", {0, 0, 0, 255}},
                                   {"tam", 10}, {"modelo", 0}}}}}}}},
        {"texto_anadir", {{"id", id}, {"pagina", 0}, {"x", 72}, {"base", 300}, {"texto", "Nuevo"}, {"estilo", kEstilo}}},
    };
    for (const auto& [orden, args] : validas) EXPECT_EQ(invocar(orden, args).cuerpo, "PERMISOS") << orden;
    // El error del motor gana a la negativa, que solo llega al confirmar.
    Json vacio = validas[2].second;
    vacio["texto"] = " \n ";
    EXPECT_EQ(invocar("texto_anadir", vacio).cuerpo, "el texto está vacío");
    Json fuera = validas[0].second;
    // Index 9 is past the three paragraphs, so the edit fails while being worked out and never
    // reaches the point where permissions are checked.
    fuera["indice"] = 9;
    EXPECT_EQ(invocar("editar_parrafo", fuera).cuerpo, "la página tiene 3 párrafos; no existe el 9");
    // Refused edits leave no trace, although the engine had already worked them out: same bytes,
    // same revision and same undo steps.
    EXPECT_EQ(estado(id), estado0);
    // Las consultas no miran permisos.
    EXPECT_TRUE(invocar("parrafos", {{"id", id}, {"pagina", 0}}).ok);
    EXPECT_TRUE(invocar("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}}).ok);
    EXPECT_TRUE(invocar("fuentes_edicion", {{"id", id}, {"pagina", 0}}).ok);
    EXPECT_TRUE(invocar("caja_contenido", {{"id", id}, {"pagina", 0}}).ok);
}

// ------------------------------------------------------------ texto_anadir

TEST_F(OrdenesTexto, TextoAnadir) {
    uint32_t id = abrir(pdf_parrafos());
    auto [bytes0, rev0, pasos0] = estado(id);
    // Valid without alineacion, ancho or interlineado; the cases below copy it and add or change
    // only what they test.
    Json base = {{"id", id}, {"pagina", 0}, {"x", 72}, {"base", 250}, {"texto", "Cuadro nuevo"}, {"estilo", kEstilo}};

    // Sin alineación, con null y con "izquierda": el mismo documento.
    std::vector<std::string> resultados;
    // "ausente" is only a mark for this loop, meaning that the key is not sent at all. It never
    // reaches the order, which would reject it as an unknown alignment.
    for (Json al : {Json("ausente"), Json(nullptr), Json("izquierda")}) {
        Json a = base;
        if (al != "ausente") a["alineacion"] = al;
        // Read again on each turn, because the edits and undos of the previous turn have already
        // gone through the document.
        uint32_t rev = std::get<1>(estado(id));
        Json r = ok("texto_anadir", a);
        EXPECT_EQ(claves(r), (std::vector<std::string>{"documento", "fuente", "sustituida", "lineas"}));
        EXPECT_EQ(r["documento"]["deshacer"], "Agregar texto");
        EXPECT_EQ(r["documento"]["revision"], rev + 1);
        EXPECT_EQ(r["sustituida"], false);
        EXPECT_EQ(r["lineas"], 1);
        // The bytes have to be taken before the undo. Each turn starts again from bytes0, so the
        // three results can be compared byte by byte.
        resultados.push_back(std::get<0>(estado(id)));
        ok("deshacer", {{"id", id}});
        EXPECT_EQ(std::get<0>(estado(id)), bytes0);
    }
    EXPECT_EQ(resultados[0], resultados[1]);
    EXPECT_EQ(resultados[0], resultados[2]);

    auto estado1 = estado(id);
    // An empty string is an unknown alignment, unlike null, which means none. With a wrong id as
    // well, the missing document is what gets reported.
    for (std::string mala : {"Centrada", ""}) {
        Json a = base;
        a["alineacion"] = mala;
        EXPECT_EQ(invocar("texto_anadir", a).cuerpo, "alineación desconocida: " + mala);
        a["id"] = id + 5;
        EXPECT_EQ(invocar("texto_anadir", a).cuerpo, "no hay ningún documento abierto con id " + std::to_string(id + 5));
    }
    Json vacio = base;
    // Text made only of spaces and line breaks, including the \r\n pair, counts as empty and adds
    // nothing to the undo list.
    vacio["texto"] = "  \n \r\n ";
    EXPECT_EQ(invocar("texto_anadir", vacio).cuerpo, "el texto está vacío");
    EXPECT_EQ(estado(id), estado1);

    // Sin ancho no se parte; con ancho, sí.
    Json largo = base;
    largo["texto"] = "Un texto bastante largo que con un ancho estrecho ocuparia varias lineas";
    Json r = ok("texto_anadir", largo);
    EXPECT_EQ(r["lineas"], 1);
    ok("deshacer", {{"id", id}});
    // At size 12 the sentence is far wider than 120 points, so it has to break. Only a lower bound
    // is checked, since the exact number of lines depends on the widths of the font used.
    largo["ancho"] = 120;
    largo["interlineado"] = 15;
    largo["alineacion"] = "justificada";
    r = ok("texto_anadir", largo);
    EXPECT_GT(r["lineas"].get<int>(), 2);
    ok("deshacer", {{"id", id}});

    // Una familia que no existe se sustituye y dice por cuál.
    Json otra = base;
    otra["estilo"]["familia"] = "Familia Que No Existe";
    r = ok("texto_anadir", otra);
    // A missing family does not make the order fail: the text is added with another font, and the
    // answer says so and names it.
    EXPECT_EQ(r["sustituida"], true);
    EXPECT_FALSE(r["fuente"].get<std::string>().empty());
    // The undone step moves to the redo list, and its label comes back in the answer to deshacer.
    EXPECT_EQ(ok("deshacer", {{"id", id}})["rehacer"], "Agregar texto");
    EXPECT_EQ(std::get<0>(estado(id)), bytes0);
    // Una edición nueva vacía la lista de rehacer.
    EXPECT_EQ(ok("texto_anadir", base)["documento"]["rehacer"], nullptr);
}

// ------------------------------------------------------------ tramos con estilo

// Una línea con una palabra en negrita seguida de un espacio normal, tamaños que difieren
// en 0,04 y en 0,06 pt, y dos recursos distintos de la misma fuente.
std::string pdf_tramos() {
    // F1 and F3 are separate entries with the same base font, so runs drawn with them look the
    // same although their resource names differ.
    std::string fuentes =
        "/Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
        "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >> "
        "/F3 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >>";
    // The five pieces of the first line share one BT block with a single Td, so each starts where
    // the previous one ended. They are five separate text objects, which the modelo values count
    // from 0. The line at 500 makes a second paragraph.
    return armar_pdf({{fuentes,
                        "BT 72 700 Td /F2 12 Tf (Negrita) Tj /F1 12 Tf ( normal) Tj /F3 12 Tf ( mismo) Tj "
                        "/F1 12.04 Tf ( casi) Tj /F1 12.1 Tf ( otro) Tj ET\n"
                        "BT /F1 12 Tf 72 500 Td (Debajo) Tj ET"}});
}

TEST_F(OrdenesTexto, ParrafoRicoAgrupaPorEstilo) {
    uint32_t id = abrir(pdf_tramos());
    Json t = ok("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}});
    // Five pieces drawn become three runs: F3 joins F1 because the font is the same, and 12.04
    // joins 12 because the difference is so small, while 12.1 stays apart.
    ASSERT_EQ(t.size(), 3u) << t.dump();
    // The space was drawn in the normal font, at the start of the second piece, but it goes with
    // the bold word before it. A space at a change of style therefore closes the earlier run, and
    // the next starts with a letter.
    EXPECT_EQ(t[0]["texto"], "Negrita ");
    EXPECT_EQ(t[0]["estilo"]["negrita"], true);
    EXPECT_EQ(t[0]["estilo"]["fuente"], "Helvetica Bold");
    EXPECT_EQ(t[0]["estilo"]["modelo"], 0);
    EXPECT_EQ(t[1]["texto"], "normal mismo casi ");
    EXPECT_EQ(t[1]["estilo"]["negrita"], false);
    // A merged run takes its size and its model from the first piece, so it says 12 and not 12.04,
    // and object 1 stands for objects 1, 2 and 3.
    EXPECT_EQ(t[1]["estilo"]["tam"], 12.0);
    EXPECT_EQ(t[1]["estilo"]["modelo"], 1);
    EXPECT_EQ(t[2]["texto"], "otro");
    EXPECT_NEAR(t[2]["estilo"]["tam"].get<double>(), 12.1, 1e-5);
    for (const auto& x : t) {
        EXPECT_EQ(claves(x), (std::vector<std::string>{"texto", "estilo"}));
        EXPECT_EQ(claves(x["estilo"]), (std::vector<std::string>{"negrita", "cursiva", "subrayado", "color", "tam",
                                                                 "modelo", "familia", "fuente"}));
        // familia is null because nobody has chosen a family; the font found in the document is
        // shown in fuente.
        EXPECT_EQ(x["estilo"]["familia"], nullptr);
        EXPECT_EQ(x["estilo"]["color"], Json::parse("[0,0,0,255]"));
    }
    EXPECT_EQ(invocar("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 2}}).cuerpo,
              "la página tiene 2 párrafos; no existe el 2");
    // This order has its own wording for a page out of range, without the numbers that parrafos
    // gives.
    EXPECT_EQ(invocar("parrafo_rico", {{"id", id}, {"pagina", 1}, {"indice", 0}}).cuerpo, "página inexistente");
    EXPECT_EQ(invocar("parrafo_rico", {{"id", id + 3}, {"pagina", 0}, {"indice", 0}}).cuerpo,
              "no hay ningún documento abierto con id " + std::to_string(id + 3));
}

TEST(TramosAVista, FuenteDelModeloYFamiliaVacia) {
    motor::ParrafoTexto p;
    // Two lines, so that the model with index 5 is found only if the search goes past the first
    // one.
    p.lineas.resize(2);
    motor::TramoTexto a;
    a.indice_objeto = 3;
    a.fuente = "ABCDEF+Arial-Bold,Italic";
    motor::TramoTexto b = a;
    b.indice_objeto = 5;
    b.fuente = "abcdef+Times-Roman";
    motor::TramoTexto c = b;
    c.fuente = "Otra";  // el segundo tramo del mismo objeto no cuenta
    p.lineas[0].tramos = {a};
    p.lineas[1].tramos = {b, c};
    // The four cases are a model in the first line, one in the second, one that is in neither (9),
    // and a run with a family but no model.
    std::vector<motor::TramoNuevo> tramos(4);
    tramos[0].modelo = 3;
    tramos[1].modelo = 5;
    tramos[2].modelo = 9;
    tramos[3].familia = "Noto Sans";
    tramos[3].texto = "x";
    tramos[3].tam = 11;
    tramos[3].color = {1, 2, 3, 4};
    tramos[3].subrayado = true;
    auto v = edicion_texto::tramos_a_vista(p, tramos);
    ASSERT_EQ(v.size(), 4u);
    // The six capitals and the plus sign are dropped, and the hyphen and the comma become spaces.
    // The lower-case prefix below is not a subset tag and is kept.
    EXPECT_EQ(v[0].estilo.fuente, "Arial Bold Italic");
    EXPECT_EQ(v[1].estilo.fuente, "abcdef+Times Roman");
    // A model that is not in the paragraph gives an empty name, the same as having no model, and
    // not an error.
    EXPECT_EQ(v[2].estilo.fuente, "");
    EXPECT_EQ(v[3].estilo.fuente, "");
    // The family is left out of the view even for the run that had "Noto Sans", while its text,
    // size, colour and underline do pass through.
    for (const auto& x : v) EXPECT_FALSE(x.estilo.familia);
    EXPECT_EQ(v[3].texto, "x");
    EXPECT_EQ(v[3].estilo.tam, 11);
    EXPECT_EQ(v[3].estilo.color, (ColorRgba{1, 2, 3, 4}));
    EXPECT_TRUE(v[3].estilo.subrayado);
    EXPECT_FALSE(v[3].estilo.modelo);
}

TEST(TramosNuevos, FamiliaEnBlancoEsNingunaYFuenteNoPasa) {
    // Only a family made entirely of blanks becomes none, and the no-break space U+00A0 and the em
    // space U+2003 count as blanks. One with real text passes as it is: " Noto Sans " keeps its
    // outer spaces.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> casos = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\t\u00a0\u2003\n", std::nullopt},
        {" Noto Sans ", " Noto Sans "},
        {"Liberation Serif", "Liberation Serif"},
    };
    for (const auto& [familia, esperada] : casos) {
        TramoVista t;
        t.texto = "hola";
        t.estilo.familia = familia;
        // Filled in for each case, so that using it in place of a missing family would show up at
        // once in the cases that expect none.
        t.estilo.fuente = "Lo que mostró el frontal";
        t.estilo.modelo = 4;
        t.estilo.tam = 9.5f;
        t.estilo.cursiva = true;
        auto n = edicion_texto::tramos_nuevos({t});
        ASSERT_EQ(n.size(), 1u);
        EXPECT_EQ(n[0].familia, esperada) << familia.value_or("(nada)");
        EXPECT_EQ(n[0].texto, "hola");
        EXPECT_EQ(n[0].modelo, 4u);
        EXPECT_EQ(n[0].tam, 9.5f);
        EXPECT_TRUE(n[0].cursiva);
    }
}

TEST_F(OrdenesTexto, EditarParrafoRico) {
    uint32_t id = abrir(pdf_tramos());
    auto [bytes0, rev0, pasos0] = estado(id);
    // What parrafo_rico returns can be sent back as tramos unchanged, extra members included. Only
    // the text of the last run is altered here.
    Json tramos = ok("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}});
    ASSERT_EQ(tramos.size(), 3u);
    tramos[2]["texto"] = "cambiado";
    Json args = {{"id", id}, {"pagina", 0}, {"indice", 0}, {"tramos", tramos}};

    // El miembro `fuente` se ignora y una familia en blanco es ninguna: mismos bytes y respuesta.
    auto aplicar = [&](Json a) {
        // Applies the edit, keeps the answer and the bytes, and undoes it. Checking that bytes0 is
        // back makes sure the next call starts from the same document, without which comparing two
        // results would mean nothing.
        Json r = ok("editar_parrafo_rico", a);
        auto b = std::get<0>(estado(id));
        ok("deshacer", {{"id", id}});
        EXPECT_EQ(std::get<0>(estado(id)), bytes0);
        return std::pair{r, b};
    };
    auto [r1, b1] = aplicar(args);
    EXPECT_EQ(r1["documento"]["deshacer"], "Formato de texto");
    EXPECT_EQ(r1["documento"]["revision"], rev0 + 1);
    EXPECT_EQ(claves(r1), (std::vector<std::string>{"documento", "fuente_original", "fuente_usada", "sustituida",
                                                    "motivo", "glifos_ausentes", "lineas_antes", "lineas_despues",
                                                    "avisos"}));
    // The same edit written differently: other names in fuente, one fuente missing, a blank family
    // and three explicit nulls. None of these may change the result.
    Json otra = args;
    for (auto& t : otra["tramos"]) t["estilo"]["fuente"] = "Cualquier cosa";
    otra["tramos"][1]["estilo"].erase("fuente");
    otra["tramos"][0]["estilo"]["familia"] = "  ";
    otra["caja"] = nullptr;
    otra["alineacion"] = nullptr;
    otra["interlineado"] = nullptr;
    auto [r2, b2] = aplicar(otra);
    EXPECT_EQ(b1, b2);
    // The revision is taken out of both answers before comparing them, because the second edit
    // comes after the first one and its undo.
    r1["documento"].erase("revision");
    r2["documento"].erase("revision");
    EXPECT_EQ(r1, r2);

    // Con una alineación, la toma; sin ella en la edición siguiente, la conserva.
    Json derecha = args;
    derecha["alineacion"] = "derecha";
    derecha["caja"] = {72, 500, 700};
    ok("editar_parrafo_rico", derecha);
    Json ps = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]["marco"]["alineacion"], "derecha");
    EXPECT_EQ(ps[1]["texto"], "Debajo");
    // Read again after the edit, because modelo refers to objects of the page as it is now. The
    // runs kept in tramos describe the page before that change.
    Json sin = ok("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}});
    ok("editar_parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"tramos", sin}});
    ps = ok("parrafos", {{"id", id}, {"pagina", 0}});
    EXPECT_EQ(ps[0]["marco"]["alineacion"], "derecha");

    EXPECT_EQ(invocar("editar_parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"tramos", sin}, {"alineacion", "Derecha"}}).cuerpo,
              "alineación desconocida: Derecha");
    EXPECT_EQ(invocar("editar_parrafo_rico", {{"id", id + 2}, {"pagina", 0}, {"indice", 0}, {"tramos", sin}, {"alineacion", "Derecha"}}).cuerpo,
              "no hay ningún documento abierto con id " + std::to_string(id + 2));
    // Two undos for the two confirmed edits. The two rejected orders in between left no step, or
    // the bytes would not be back to bytes0.
    ok("deshacer", {{"id", id}});
    ok("deshacer", {{"id", id}});
    EXPECT_EQ(std::get<0>(estado(id)), bytes0);
}

TEST_F(OrdenesTexto, EditarParrafoRicoMueveLoDeDebajoYDeshacerLoDevuelve) {
    uint32_t id = abrir(pdf_parrafos());
    auto [bytes0, rev0, pasos0] = estado(id);
    Json antes = ok("parrafos", {{"id", id}, {"pagina", 0}});
    Json tramos = ok("parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 1}});
    ASSERT_FALSE(tramos.empty());
    // The new text needs more than the two lines the paragraph had within the same width, so the
    // block grows downwards.
    tramos[0]["texto"] = "Un parrafo mucho mas largo que el de antes, con tantas palabras que necesita mas lineas "
                         "dentro del mismo marco y empuja hacia abajo lo que tiene debajo en la pagina. ";
    Json r = ok("editar_parrafo_rico", {{"id", id}, {"pagina", 0}, {"indice", 1}, {"tramos", tramos}});
    EXPECT_EQ(r["lineas_antes"], 2);
    EXPECT_GT(r["lineas_despues"].get<int>(), 2);
    Json despues = ok("parrafos", {{"id", id}, {"pagina", 0}});
    ASSERT_EQ(despues.size(), 3u);
    EXPECT_EQ(despues[0]["texto"], antes[0]["texto"]);
    EXPECT_EQ(despues[2]["texto"], antes[2]["texto"]);
    // PDF y grows upwards, so a smaller base means lower on the page. The margin of one point
    // keeps a rounding difference from passing as a move. The line above the edited paragraph is
    // checked only by its text.
    EXPECT_LT(despues[2]["marco"]["base"].get<double>(), antes[2]["marco"]["base"].get<double>() - 1);
    ok("deshacer", {{"id", id}});
    EXPECT_EQ(std::get<0>(estado(id)), bytes0);
    // Compares the whole answer and not just the texts, so the positions and frames have to be
    // back as well.
    EXPECT_EQ(ok("parrafos", {{"id", id}, {"pagina", 0}}), antes);
}

// ------------------------------------------------------------ fuentes_edicion

TEST(NombreVisibleFuente, EtiquetaComasYGuiones) {
    // The tag is removed only when it is exactly six capital letters, a plus sign and something
    // after it: "ABCDE1+" has a digit, "ABC+" is short, and "ABCDEF+" alone would leave nothing.
    // Each comma or hyphen becomes one space and nothing is trimmed or collapsed, so "ABCDEF+-"
    // ends up as a single space.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"ABCDEF+Arial-Bold,Italic", "Arial Bold Italic"},
        {"abcdef+Arial", "abcdef+Arial"},
        {"ABCDEF+", "ABCDEF+"},
        {"ABC+Foo", "ABC+Foo"},
        {"ABCDE1+Foo", "ABCDE1+Foo"},
        {"ABCDEF+-", " "},
        {" Times  New-Roman ", " Times  New Roman "},
        {"", ""},
    };
    for (const auto& [nombre, visible] : casos) EXPECT_EQ(edicion_texto::nombre_visible_fuente(nombre), visible) << nombre;
}

TEST(FuentesDeTramos, UnaPorClaveSinBlancos) {
    // Builds a run with only the fields that matter for this list. The object number is what later
    // comes out as modelo.
    auto tramo = [](uint64_t objeto, std::string texto, std::string fuente, bool negrita = false) {
        motor::TramoTexto t;
        t.indice_objeto = objeto;
        t.texto = std::move(texto);
        t.fuente = std::move(fuente);
        t.negrita = negrita;
        return t;
    };
    std::vector<motor::TramoTexto> tramos = {
        tramo(1, " \u00a0 ", "Courier"),               // solo espacios: nada, ni su clave
        tramo(2, "a", "ABCDEF+-"),                       // nombre visible en blanco: fuera
        tramo(3, "b", "GHIJKL+-"),                       // misma clave: fuera también
        tramo(4, "c", "ABCDEF+Arial-Bold", true),
        tramo(5, "d", "XYZABC+Arial-Bold"),              // misma clave que el 4
        tramo(6, "e", "Courier"),
    };
    auto r = edicion_texto::fuentes_de_tramos(tramos);
    // Six runs leave two fonts, in order of appearance. The blank run with object 1 does not use
    // up the key for Courier, which is why object 6 can still supply it.
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].nombre, "Arial Bold");
    EXPECT_EQ(r[0].modelo, 4u);
    // Runs 4 and 5 differ in negrita but share a key, so boldness does not separate them and the
    // values of the first one are kept.
    EXPECT_TRUE(r[0].negrita);
    EXPECT_EQ(r[1].nombre, "Courier");
    EXPECT_EQ(r[1].modelo, 6u);
}

TEST(NombresFuentesUtiles, SoloLaCarpetaPropiaEnSuOrden) {
    // Only entries marked incluida come out, in catalogue order. "Noto Serif" appears twice in the
    // result, so this function neither sorts nor removes repeats. The second entry leaves the flag
    // at its default, which is enough to exclude it.
    std::vector<motor::FuenteCatalogo> cat(4);
    cat[0].familia = "Noto Serif";
    cat[0].incluida = true;
    cat[1].familia = "DejaVu Sans";
    cat[2].familia = "Liberation Sans";
    cat[2].incluida = true;
    cat[3].familia = "Noto Serif";
    cat[3].incluida = true;
    EXPECT_EQ(edicion_texto::nombres_fuentes_utiles(cat),
              (std::vector<std::string>{"Noto Serif", "Liberation Sans", "Noto Serif"}));
    EXPECT_TRUE(edicion_texto::nombres_fuentes_utiles({}).empty());
}

TEST_F(OrdenesTexto, FuentesDelDocumentoYLibres) {
    auto fuente = [](const char* r, const char* base) {
        return std::string("/") + r + " << /Type /Font /Subtype /Type1 /BaseFont /" + base + " >> ";
    };
    // X1 points to object 7 because the two pages take up 3 to 6. F1 and F3 differ only in their
    // subset tag, and F6 is declared on the page too, although only the form draws with it.
    std::string recursos = "/Font << " + fuente("F1", "ABCDEF+Helvetica-Bold") + fuente("F2", "Courier") +
                           fuente("F3", "GHIJKL+Helvetica-Bold") + fuente("F4", "abcdef+Times-Italic") +
                           fuente("F5", "ABC+Foo") + fuente("F6", "Courier-Oblique") + ">> /XObject << /X1 7 0 R >>";
    // The number beside each line is the position of the object on the page, and the path counts
    // as well. That is why the text drawn with F4 has model 4 and not 3.
    std::string contenido =
        "BT /F1 12 Tf 72 700 Td (Hola) Tj ET\n"          // 0
        "BT /F2 12 Tf 72 680 Td (   ) Tj ET\n"           // 1: solo espacios
        "0 0 1 rg 72 650 100 10 re f\n"                  // 2: un trazado
        "BT /F3 12 Tf 72 620 Td (Otra) Tj ET\n"          // 3: misma clave que 0
        "BT /F4 12 Tf 72 600 Td (Tres) Tj ET\n"          // 4
        "BT /F5 12 Tf 72 580 Td (Cuatro) Tj ET\n"        // 5
        "/X1 Do\n";                                      // 6: texto dentro de un formulario
    // Text that is on the page only through a form. Its font must not be listed, since the form is
    // a single object of the page and not a text object that could serve as a model.
    std::string forma = "BT /F6 12 Tf 72 500 Td (Dentro) Tj ET";
    // The second page is empty and serves for the check at the end. The form's Length is worked
    // out from the text, so changing forma does not leave a wrong length in the PDF.
    uint32_t id = abrir(armar_pdf(
        {{recursos, contenido}, {"", ""}},
        {"<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << " + fuente("F6", "Courier-Oblique") +
         ">> >> /Length " + std::to_string(forma.size()) + " >>\nstream\n" + forma + "\nendstream"}));
    Json f = ok("fuentes_edicion", {{"id", id}, {"pagina", 0}});
    EXPECT_EQ(claves(f), (std::vector<std::string>{"documento", "libres"}));
    // Objects 0, 4 and 5 remain. 1 has only spaces, 2 is a path, 3 has the same name as 0 once its
    // tag is removed, and 6 is the form.
    Json esperado = Json::parse(R"([
        {"nombre":"Helvetica Bold","modelo":0,"negrita":true,"cursiva":false},
        {"nombre":"abcdef+Times Italic","modelo":4,"negrita":false,"cursiva":true},
        {"nombre":"ABC+Foo","modelo":5,"negrita":false,"cursiva":false}])");
    EXPECT_EQ(f["documento"], esperado) << f["documento"].dump();
    std::vector<std::string> libres = f["libres"];
    EXPECT_TRUE(std::is_sorted(libres.begin(), libres.end()));
    // Comparing neighbours finds any repeated name only because the list is sorted, which the line
    // above has just checked.
    EXPECT_EQ(std::adjacent_find(libres.begin(), libres.end()), libres.end());
    for (const char* fam : {"Liberation Sans", "Liberation Serif", "Noto Sans", "Noto Serif", "Source Sans 3", "Source Serif 4"})
        EXPECT_NE(std::find(libres.begin(), libres.end(), fam), libres.end()) << fam;

    Json vacia = ok("fuentes_edicion", {{"id", id}, {"pagina", 1}});
    EXPECT_EQ(vacia["documento"], Json::array());
    // The free families do not depend on the page, so an empty one offers the same list although
    // it has no fonts of its own.
    EXPECT_EQ(vacia["libres"], f["libres"]);
    EXPECT_EQ(invocar("fuentes_edicion", {{"id", id}, {"pagina", 2}}).cuerpo, "página inexistente");
    EXPECT_EQ(invocar("fuentes_edicion", {{"id", id + 4}, {"pagina", 0}}).cuerpo,
              "no hay ningún documento abierto con id " + std::to_string(id + 4));
}

// ------------------------------------------------------------ caja_contenido

TEST_F(OrdenesTexto, CajaDelContenido) {
    // A grey image of one pixel, stretched by the matrix to 200 × 100 with its lower left corner
    // at (50, 80), so it covers x from 50 to 250 and y from 80 to 180. The space after \xff is
    // needed: it ends the hexadecimal escape and separates the data from EI.
    const std::string imagen = "q 200 0 0 100 50 80 cm BI /W 1 /H 1 /CS /G /BPC 8 ID \xff EI Q\n";
    std::vector<Hoja> hojas = {
        {"", ""},                                                     // 0: vacía
        {"", "72 500 228 0 re f"},                                    // 1: una raya sin alto
        {"", "", "/Annots [<< /Type /Annot /Subtype /Square /Rect [50 50 200 200] >>]"},  // 2: solo anotaciones
        {"", "0 0 1 rg 100 200 50 30 re f", "/Rotate 90"},            // 3: girada
        {"", "0 0 1 rg -20 700 100 150 re f"},                        // 4: se sale de la página
        {kHelvetica, imagen + "BT 3 Tr /F1 20 Tf 300 500 Td (Capa invisible) Tj ET"},  // 5: OCR sobre imagen
    };
    uint32_t id = abrir(armar_pdf(hojas));
    auto caja = [&](int p) { return ok("caja_contenido", {{"id", id}, {"pagina", p}}); };
    // Null means there is nothing to frame, and the order still succeeds. A filled rectangle of
    // zero height and a page with only annotations give the same answer as an empty one.
    EXPECT_EQ(caja(0), nullptr);
    EXPECT_EQ(caja(1), nullptr);
    EXPECT_EQ(caja(2), nullptr);

    Json g = caja(3);
    ASSERT_TRUE(g.is_array());
    // The expected box is computed with the same page size and rotation as sheet 3. Turning the
    // page can swap which corner comes first, so the two converted corners are normalised before
    // comparing.
    PaginaGeometrica girada(Caja{0, 0, 612, 792}, 90);
    Caja esperada = normalizar(Caja{girada.pdf_a_vista(100, 200)[0], girada.pdf_a_vista(100, 200)[1],
                                    girada.pdf_a_vista(150, 230)[0], girada.pdf_a_vista(150, 230)[1]});
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k].get<double>(), esperada[k], 0.07) << k;
    // The box returned must also be in order, left before right and top before bottom, whatever
    // the rotation of the page.
    EXPECT_LE(g[0].get<double>(), g[2].get<double>());
    EXPECT_LE(g[1].get<double>(), g[3].get<double>());

    Json fuera = caja(4);
    ASSERT_TRUE(fuera.is_array());
    // The box is not cut to the page. The rectangle starts at x = -20 and reaches y = 700 + 150 =
    // 850, which in the view is 792 - 850 = -58, above the top edge.
    EXPECT_NEAR(fuera[0].get<double>(), -20, 0.07);
    EXPECT_NEAR(fuera[1].get<double>(), -58, 0.07);

    Json ocr = caja(5);
    ASSERT_TRUE(ocr.is_array());
    // The left and bottom edges come from the image, which starts at x = 50 and whose lower side
    // at y = 80 is 712 in the view.
    EXPECT_NEAR(ocr[0].get<double>(), 50, 0.07);
    EXPECT_NEAR(ocr[3].get<double>(), 792 - 80, 0.07);
    // The top and right edges can only come from the text, so invisible text (mode 3) counts as
    // content. Its base line is at 292 in the view and the box must rise more than 10 points above
    // it; the image reaches only y = 612 and x = 250.
    EXPECT_LT(ocr[1].get<double>(), 792 - 500 - 10);
    EXPECT_GT(ocr[2].get<double>(), 400);

    // The six sheets have indices 0 to 5, so 6 is the first one out of range, and the message
    // counts it as page 7.
    EXPECT_EQ(invocar("caja_contenido", {{"id", id}, {"pagina", 6}}).cuerpo, "la página 7 no existe (el documento tiene 6)");
    EXPECT_EQ(invocar("caja_contenido", {{"id", id + 9}, {"pagina", 0}}).cuerpo,
              "no hay ningún documento abierto con id " + std::to_string(id + 9));
}

}  // namespace

