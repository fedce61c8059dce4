// Las órdenes parrafos, editar_parrafo y texto_anadir por el despachador y el hilo del motor.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/invocar.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;

namespace {

using prueba::Respondida;

// Sends named commands with JSON arguments through the dispatcher to a real engine thread and
// checks the replies, which are JSON on success and plain text on failure. The fixture starts the
// engine before opening a small two-paragraph PDF, and every test then addresses that document by
// its id. Edits pile up on the open document, so within a test each expectation depends on the
// edits and undos before it.
class Ordenes : public ::testing::Test {
protected:
    void SetUp() override {
        prueba::fijar_entorno_fuentes();
        m_.iniciar();
        // Runs launched work at once on the calling thread, so the tests need no background
        // executor.
        ctx_.lanzar = [](std::move_only_function<void()> f) { f(); };
        // Baselines 700 and 688 are 12 pt apart and form one paragraph; the 88 pt drop to 600
        // starts the second. The expected indices, line counts and spacing all come from these
        // positions.
        std::string bytes = prueba::pdf_de_postscript("ordenes", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 10 scalefont setfont
72 700 moveto (Primera linea del parrafo) show
72 688 moveto (y su segunda linea.) show
72 600 moveto (Otro parrafo) show
showpage
)");
        id_ = m_.abrir(bytes);
        // abrir gives 0 when the document does not open; the fatal assertion then keeps the test
        // body from running.
        ASSERT_NE(id_, 0u);
    }

    Respondida invocar(std::string nombre, Json args) { return prueba::invocar(ctx_, std::move(nombre), std::move(args)); }

    prueba::MotorDePrueba m_;
    // Refers into m_, so m_ has to stay declared before it. It is the same context whose motor
    // pointer iniciar fills in.
    Contexto& ctx_ = m_.ctx;
    uint32_t id_ = 0;
};

TEST_F(Ordenes, ParrafosYEdicionConDeshacer) {
    auto r = invocar("parrafos", {{"id", id_}, {"pagina", 0}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json ps = Json::parse(r.cuerpo);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0]["texto"], "Primera linea del parrafo y su segunda linea.");
    EXPECT_EQ(ps[0]["lineas"], 2);
    EXPECT_NEAR(ps[0]["interlineado"].get<double>(), 12.0, 1e-4);
    // This matrix turns PDF coordinates, measured from the bottom, into coordinates measured from
    // the top: y becomes 792 - y, so the baseline at 700 lands at 92.
    EXPECT_EQ(ps[0]["afin"], Json::parse("[1,0,0,-1,0,792]"));
    // The second baseline is 792 - 600 = 192 from the top, and the box begins about 8 pt above it,
    // at 184.
    EXPECT_NEAR(ps[1]["caja"][1].get<double>(), 792 - 600 - 8, 0.1);
    EXPECT_EQ(ps[0]["marco"]["renglones"][1][0], "y su segunda linea.");
    std::vector<std::string> claves;
    for (auto it = ps[0].begin(); it != ps[0].end(); ++it) claves.push_back(it.key());
    // The comparison includes the order of the keys, which is not alphabetical, so a JSON type
    // that sorts its keys would fail here.
    EXPECT_EQ(claves, (std::vector<std::string>{"indice", "texto", "caja", "tam", "fuente", "negrita", "lineas",
                                                "interlineado", "marco", "afin"}));

    // Alignment names are case sensitive: this capitalised form is refused, while lowercase
    // "centrada" is accepted by texto_anadir below.
    auto mal = invocar("editar_parrafo", {{"id", id_}, {"pagina", 0}, {"indice", 0}, {"texto", "x"},
                                          {"alineacion", "Centrada"}});
    EXPECT_FALSE(mal.ok);
    EXPECT_EQ(mal.cuerpo, "alineación desconocida: Centrada");

    // Null caja and alineacion are accepted here; the next edit leaves both keys out and is
    // accepted as well.
    auto e = invocar("editar_parrafo", {{"id", id_}, {"pagina", 0}, {"indice", 1}, {"texto", "Párrafo cambiado"},
                                        {"caja", nullptr}, {"alineacion", nullptr}});
    ASSERT_TRUE(e.ok) << e.cuerpo;
    Json res = Json::parse(e.cuerpo);
    EXPECT_EQ(res["documento"]["deshacer"], "Editar texto");
    EXPECT_EQ(res["documento"]["revision"], 2);
    EXPECT_EQ(res["fuente_original"], "Helvetica");
    EXPECT_EQ(res["lineas_antes"], 1);
    EXPECT_EQ(res["lineas_despues"], 1);
    // The whole page counts, not just the edited paragraph: P, m, i and d appear in "Primera linea
    // del parrafo", which leaves b, c and á, sorted by code point.
    EXPECT_EQ(res["glifos_ausentes"], "bcá");  // lo que la página no mostraba en Helvetica
    EXPECT_EQ(res["sustituida"], true);
    EXPECT_EQ(res["motivo"], "la fuente original no está incrustada y su codificación no tiene todos los caracteres");
    // Solo ASCII: la fuente estándar sin incrustar se conserva.
    auto e2 = invocar("editar_parrafo", {{"id", id_}, {"pagina", 0}, {"indice", 0}, {"texto", "Primera (editada) y segunda."}});
    ASSERT_TRUE(e2.ok) << e2.cuerpo;
    Json res2 = Json::parse(e2.cuerpo);
    // The parentheses were not on the page either, so a character that is new to the page does not
    // by itself force a substitute.
    EXPECT_EQ(res2["fuente_usada"], "Helvetica");
    EXPECT_EQ(res2["sustituida"], false);
    EXPECT_EQ(res2["motivo"], nullptr);
    // Takes back only the edit of paragraph 0; the earlier change to paragraph 1 must still be
    // there.
    ASSERT_TRUE(invocar("deshacer", {{"id", id_}}).ok);
    r = invocar("parrafos", {{"id", id_}, {"pagina", 0}});
    ps = Json::parse(r.cuerpo);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[1]["texto"], "Párrafo cambiado");

    auto t = invocar("texto_anadir", {{"id", id_}, {"pagina", 0}, {"x", 72}, {"base", 400}, {"ancho", 200},
                                      {"texto", "Nuevo cuadro"},
                                      {"estilo", {{"familia", "Noto Serif"}, {"tam", 12}, {"negrita", false},
                                                  {"cursiva", false}, {"subrayado", false}, {"color", {0, 0, 0, 255}}}},
                                      {"alineacion", "centrada"}, {"interlineado", nullptr}});
    ASSERT_TRUE(t.ok) << t.cuerpo;
    Json rt = Json::parse(t.cuerpo);
    EXPECT_EQ(rt["documento"]["deshacer"], "Agregar texto");
    EXPECT_EQ(rt["fuente"], "Noto Serif Regular");
    EXPECT_EQ(rt["sustituida"], false);

    // Two edits remain to undo. The first call removes the added text and the second restores
    // paragraph 1.
    auto d = invocar("deshacer", {{"id", id_}});
    ASSERT_TRUE(d.ok);
    d = invocar("deshacer", {{"id", id_}});
    ASSERT_TRUE(d.ok);
    r = invocar("parrafos", {{"id", id_}, {"pagina", 0}});
    EXPECT_EQ(Json::parse(r.cuerpo)[1]["texto"], "Otro parrafo");
}

TEST_F(Ordenes, FuentesTramosYCajaDelContenido) {
    auto f = invocar("fuentes_edicion", {{"id", id_}, {"pagina", 0}});
    ASSERT_TRUE(f.ok) << f.cuerpo;
    Json fe = Json::parse(f.cuerpo);
    ASSERT_EQ(fe["documento"].size(), 1u);
    EXPECT_EQ(fe["documento"][0]["nombre"], "Helvetica");
    EXPECT_EQ(fe["documento"][0]["modelo"], 0);
    std::vector<std::string> libres = fe["libres"];
    for (const char* fam : {"Liberation Mono", "Liberation Sans", "Liberation Serif", "Noto Sans", "Noto Serif",
                            "Source Sans 3", "Source Serif 4"})
        EXPECT_NE(std::find(libres.begin(), libres.end(), fam), libres.end()) << fam;
    EXPECT_TRUE(std::is_sorted(libres.begin(), libres.end()));
    // adjacent_find only sees equal neighbours, so it proves there are no duplicates because the
    // list was just shown to be sorted.
    EXPECT_EQ(std::adjacent_find(libres.begin(), libres.end()), libres.end());

    auto t = invocar("parrafo_rico", {{"id", id_}, {"pagina", 0}, {"indice", 0}});
    ASSERT_TRUE(t.ok) << t.cuerpo;
    Json tr = Json::parse(t.cuerpo);
    // The reply may split the paragraph into several runs, so the test compares their joined text
    // and not their number.
    std::string junto;
    for (const auto& x : tr) {
        junto += x["texto"].get<std::string>();
        EXPECT_EQ(x["estilo"]["familia"], nullptr);
        EXPECT_EQ(x["estilo"]["fuente"], "Helvetica");
        EXPECT_EQ(x["estilo"]["color"], Json::parse("[0,0,0,255]"));
    }
    EXPECT_EQ(junto, "Primera linea del parrafo y su segunda linea.");
    // Los mismos tramos, con una palabra en negrita, vuelven por editar_parrafo_rico.
    tr[0]["texto"] = "Primera ";
    // Copying a returned run keeps all its other style fields, so bold is the one difference in
    // format between the two runs sent back.
    Json negrita = tr[0];
    negrita["texto"] = "editada";
    negrita["estilo"]["negrita"] = true;
    Json tramos = Json::array({tr[0], negrita});
    auto er = invocar("editar_parrafo_rico", {{"id", id_}, {"pagina", 0}, {"indice", 0}, {"tramos", tramos}});
    ASSERT_TRUE(er.ok) << er.cuerpo;
    Json rer = Json::parse(er.cuerpo);
    EXPECT_EQ(rer["documento"]["deshacer"], "Formato de texto");
    // Fonts are joined in run order: the plain run stays in Helvetica and the bold one takes a
    // substitute face.
    EXPECT_EQ(rer["fuente_usada"], "Helvetica + Liberation Sans Bold [LiberationSans-Bold.ttf]");
    auto mal = invocar("editar_parrafo_rico", {{"id", id_}, {"pagina", 0}, {"indice", 0}, {"tramos", tramos},
                                               {"alineacion", "Derecha"}});
    EXPECT_EQ(mal.cuerpo, "alineación desconocida: Derecha");
    ASSERT_TRUE(invocar("deshacer", {{"id", id_}}).ok);
    // Indices start at 0, so 2 is the first one past a page with two paragraphs.
    t = invocar("parrafo_rico", {{"id", id_}, {"pagina", 0}, {"indice", 2}});
    EXPECT_EQ(t.cuerpo, "la página tiene 2 párrafos; no existe el 2");

    auto c = invocar("caja_contenido", {{"id", id_}, {"pagina", 0}});
    ASSERT_TRUE(c.ok) << c.cuerpo;
    Json caja = Json::parse(c.cuerpo);
    ASSERT_TRUE(caja.is_array());
    EXPECT_NEAR(caja[0].get<double>(), 72, 1.5);
    // Measured from the top, the baselines lie at 92 and 192, so the box must start below 80 and
    // end above 197.
    EXPECT_GT(caja[1].get<double>(), 792 - 712);
    EXPECT_LT(caja[3].get<double>(), 792 - 595);
}

TEST_F(Ordenes, ErroresDeLaOrden) {
    auto r = invocar("parrafos", {{"id", id_}, {"pagina", 3}});
    EXPECT_FALSE(r.ok);
    // The page is sent counting from 0 but reported counting from 1, so 3 reads as page 4.
    // Paragraph indices are reported as sent.
    EXPECT_EQ(r.cuerpo, "la página 4 no existe (el documento tiene 1)");
    r = invocar("parrafos", {{"id", 999}, {"pagina", 0}});
    EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id 999");
    r = invocar("editar_parrafo", {{"id", id_}, {"pagina", 0}, {"indice", 7}, {"texto", "x"}});
    EXPECT_EQ(r.cuerpo, "la página tiene 2 párrafos; no existe el 7");
}

TEST_F(Ordenes, PaginaVaciaYAlineacionDelCuadroNuevo) {
    std::string vacia = prueba::pdf_de_postscript("vacia", "%!PS\n<< /PageSize [300 200] >> setpagedevice\nshowpage\n");
    // Registers a second document directly on the engine thread and waits for its id; the one from
    // SetUp stays open beside it.
    auto otro = ejecutar_en_motor(*m_.motor, [vacia](EstadoMotor& e) {
                    return registrar_documento(e, vacia, std::nullopt, "vacia.pdf", std::nullopt, std::nullopt);
                }).get();
    ASSERT_TRUE(otro) << otro.error();
    auto c = invocar("caja_contenido", {{"id", *otro}, {"pagina", 0}});
    ASSERT_TRUE(c.ok) << c.cuerpo;
    // A page with nothing on it is a successful reply holding JSON null, not an error.
    EXPECT_EQ(c.cuerpo, "null");

    Json estilo = {{"familia", "Source Sans 3"}, {"tam", 12},         {"negrita", false},
                   {"cursiva", false},          {"subrayado", false}, {"color", {0, 0, 0, 255}}};
    Json args = {{"id", *otro}, {"pagina", 0}, {"x", 20}, {"base", 150}, {"ancho", nullptr},
                 {"texto", "Hola"}, {"estilo", estilo}, {"alineacion", "centro"}, {"interlineado", nullptr}};
    auto mal = invocar("texto_anadir", args);
    EXPECT_FALSE(mal.ok);
    EXPECT_EQ(mal.cuerpo, "alineación desconocida: centro");
    args["alineacion"] = nullptr;
    auto bien = invocar("texto_anadir", args);
    ASSERT_TRUE(bien.ok) << bien.cuerpo;
    EXPECT_EQ(Json::parse(bien.cuerpo)["lineas"], 1);
    c = invocar("caja_contenido", {{"id", *otro}, {"pagina", 0}});
    ASSERT_TRUE(c.ok) << c.cuerpo;
    Json caja = Json::parse(c.cuerpo);
    ASSERT_TRUE(caja.is_array()) << c.cuerpo;
    EXPECT_NEAR(caja[0].get<double>(), 20, 1.5);
    // Baseline 150 on a page 200 pt high is 50 from the top, and the letters rise above it, so the
    // box starts before 50.
    EXPECT_LT(caja[1].get<double>(), 200 - 150);
}

}  // namespace
