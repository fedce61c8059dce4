// Órdenes de censura, OCR y exportación a oficina por el despachador, contra el hilo del
// motor de verdad: argumentos, coordenadas de vista, deshacer, permisos y escritura segura.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "src/conversion/ordenes.hpp"
#include "src/contextos.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/motor/pdf_prueba.hpp"
#include "tests/ocr/comun.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

// An unreadable or missing file gives an empty string, which would satisfy any check that a text
// is absent. The tests that look for erased data therefore assert first that `guardar` succeeded.
std::string leer(const fs::path& p) { return leer_archivo(p).value_or(""); }

// Página girada 90° con la caja visible desplazada, y un DNI en el texto.
std::string pdf_girado() {
    // The visible box [40 30 500 700] is 460 wide and 670 high, and the turn makes the view 670 by
    // 460. With unequal sides and an origin away from zero, a forgotten swap or offset changes the
    // numbers. The second, default page lets tests mark something beyond page 0.
    prueba::PaginaPrueba p;
    p.giro = 90;
    p.extra = "/CropBox [40 30 500 700]";
    p.contenido = "BT /F1 14 Tf 100 600 Td (Secreto 12345678Z fin) Tj ET\nBT /F1 14 Tf 100 400 Td (Otra linea) Tj ET";
    return prueba::pdf_prueba({p, prueba::PaginaPrueba{}});
}

// Only the two permissions under test vary and the rest are fixed, so a refusal can be put down to
// the one the caller withheld.
SeguridadDocumento permisos(Cambios cambios, bool copiar) {
    SeguridadDocumento s;
    s.contrasena_apertura = "";
    s.permisos.impresion = Impresion::AltaResolucion;
    s.permisos.cambios = cambios;
    s.permisos.copiar = copiar;
    s.permisos.accesibilidad = true;
    return s;
}

// Google Test builds a new fixture for each test, so each one has its own engine and its own open
// documents, and ids or revisions never carry over. Tests send orders by name through `invocar`
// and judge the reply. Only `bytes` and one coordinate check enter the engine directly, by way of
// `ejecutar_en_motor`.
class Conversion : public ::testing::Test {
protected:
    // The process id in the folder name keeps parallel runs apart. Tests of one process share the
    // name one after another, which is why `TearDown` has to empty it.
    void SetUp() override {
        m_.iniciar();
        carpeta_ = fs::temp_directory_path() / ("brv_conv_" + std::to_string(getpid()));
        fs::create_directories(carpeta_);
    }
    // Write permission comes back before the deletion, because the entries of a read-only folder
    // cannot be removed and a test may end before restoring it. Most tests never create that
    // folder; the `error_code` overloads turn the failure into an ignored value instead of an
    // exception.
    void TearDown() override {
        std::error_code ec;
        fs::permissions(carpeta_ / "solo_lectura", fs::perms::owner_all, ec);
        fs::remove_all(carpeta_, ec);
    }
    // The reply body is JSON text when `ok` is true and a bare message when it is false, so
    // callers check `ok` before parsing.
    prueba::Respondida invocar(const std::string& orden, Json args) { return prueba::invocar(m_.ctx, orden, std::move(args)); }
    uint32_t abrir(std::string bytes, std::optional<SeguridadDocumento> s = std::nullopt) {
        return m_.abrir(std::move(bytes), std::move(s));
    }
    // The reply is parsed without looking at `ok`, so the id must belong to an open document.
    // Tests compare the whole object, or just its `revision`, to show that an order changed
    // nothing.
    Json info(uint32_t id) { return Json::parse(invocar("info_documento", {{"id", id}}).cuerpo); }
    // The document belongs to the engine, so the read runs there and `get` waits for it. The
    // lambda's result type holds a string by value, so what comes back is a copy that later edits
    // cannot alter. A failed lookup gives an empty string.
    std::string bytes(uint32_t id) {
        auto f = ejecutar_en_motor(*m_.motor, [id](EstadoMotor& e) -> Resultado<std::string> {
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            return d->bytes();
        });
        auto r = f.get();
        return r ? *r : std::string();
    }
    // Lists the pending marks in view coordinates, the same system `censura_marcar` receives, so
    // both can be compared number by number.
    Json marcadas(uint32_t id) {
        auto r = invocar("censura_marcadas", {{"id", id}});
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return Json::parse(r.cuerpo);
    }

    prueba::MotorDePrueba m_;
    fs::path carpeta_;
};

// `quitar_oculto` wants every option present: an object with `metadatos` alone is turned down as
// malformed in ArgumentosMalFormados. An option added to the order has to be added here too.
const Json kTodo = {{"metadatos", true},     {"adjuntos", true},      {"marcadores", true},
                    {"comentarios", true},   {"formularios", true},   {"javascript_y_acciones", true},
                    {"enlaces", true},       {"capas_ocultas", true}, {"datos_privados", true},
                    {"miniaturas", true}};
// `texto` is null because these marks carry no overlay text. The key may also be left out, as the
// malformed cases do when they are after a different argument.
const Json kApariencia = {{"relleno", {0, 0, 0}}, {"texto", nullptr}, {"tamano", 10}};

TEST_F(Conversion, ArgumentosMalFormados) {
    // Each row holds an order, its arguments and the key the error must name, with a single flaw
    // per row so the blame is unambiguous. Keys that are missing without being named, such as
    // `texto` or `paginas`, are optional. No document is open, so rows with a valid id also show
    // that arguments are checked before the document is looked up.
    const std::vector<std::tuple<const char*, const char*, const char*>> casos = {
        {"censura_buscar", R"({"id":1,"patrones":["Correo"],"mayusculas":false})", "palabrasCompletas"},
        {"censura_buscar", R"({"id":1,"patrones":["Pasaporte"],"mayusculas":false,"palabrasCompletas":false})", "patrones"},
        {"censura_buscar", R"({"id":-1,"patrones":[],"mayusculas":false,"palabrasCompletas":false})", "id"},
        {"censura_marcar", R"({"id":1,"zonas":[{"pagina":0,"cajas":[[1,2,3]]}],"apariencia":{"relleno":[0,0,0],"tamano":10},"autor":"a"})", "zonas"},
        {"censura_marcar", R"({"id":1,"zonas":[],"apariencia":{"texto":"X","tamano":10},"autor":"a"})", "apariencia"},
        {"censura_marcar", R"({"id":1,"zonas":[],"apariencia":{"relleno":[0,0,0],"tamano":10}})", "autor"},
        {"censura_marcadas", R"({})", "id"},
        {"censura_aplicar", R"({"id":"1"})", "id"},
        {"ocr_reconocer", R"({"id":1,"paginas":null,"forzar":false})", "idiomas"},
        {"ocr_reconocer", R"({"id":1,"idiomas":"spa","forzar":"no"})", "forzar"},
        {"ocr_reconocer", R"({"id":1,"idiomas":"spa","forzar":true,"ppp":"alta"})", "ppp"},
        {"ocr_quitar", R"({"id":null})", "id"},
        {"exportar_oficina", R"({"id":1,"formato":"docx","imagenes":true})", "ruta"},
        {"exportar_oficina", R"({"id":1,"formato":"docx","ruta":"/tmp/x.docx","paginas":[-1],"imagenes":true})", "paginas"},
        {"exportar_oficina", R"({"id":1,"formato":"docx","ruta":"/tmp/x.docx"})", "imagenes"},
        {"examinar_oculto", R"({"id":1.5})", "id"},
        {"quitar_oculto", R"({"id":1,"opciones":{"metadatos":true}})", "opciones"},
        {"comparar_archivos", R"({"antes":"a.pdf","despues":"b.pdf","soloTexto":false})", "anotar"},
        {"comparar_archivos", R"({"antes":1,"despues":"b.pdf","soloTexto":false,"anotar":true})", "antes"},
    };
    for (auto [orden, args, clave] : casos) {
        auto r = invocar(orden, Json::parse(args));
        EXPECT_FALSE(r.ok) << orden << " " << args;
        // `rfind(x, 0) == 0` asks whether the body starts with x. For the empty object sent to
        // `censura_marcadas` the start must be "invalid args `id` for command `censura_marcadas`";
        // whatever detail follows is left free.
        EXPECT_EQ(r.cuerpo.rfind(std::string("invalid args `") + clave + "` for command `" + orden + "`", 0), 0u)
            << orden << ": " << r.cuerpo;
    }
    // Sin documento: el texto de la búsqueda, también antes que el formato desconocido.
    for (auto [orden, args] : std::vector<std::pair<const char*, Json>>{
             {"censura_buscar", {{"id", 999}, {"patrones", {"Iban"}}, {"mayusculas", false}, {"palabrasCompletas", false}}},
             {"censura_marcar", {{"id", 999}, {"zonas", Json::array()}, {"apariencia", kApariencia}, {"autor", "a"}}},
             {"censura_marcadas", {{"id", 999}}},
             {"censura_aplicar", {{"id", 999}}},
             {"ocr_reconocer", {{"id", 999}, {"idiomas", "spa"}, {"forzar", false}}},
             {"ocr_quitar", {{"id", 999}}},
             {"exportar_oficina", {{"id", 999}, {"formato", "DOC"}, {"ruta", "/tmp/x"}, {"imagenes", true}}},
             {"examinar_oculto", {{"id", 999}}},
             {"quitar_oculto", {{"id", 999}, {"opciones", kTodo}}},
         }) {
        // These arguments have to be complete and well formed, since otherwise the reply would be
        // the `invalid args` text and the lookup of id 999 would never be reached.
        auto r = invocar(orden, args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id 999") << orden;
    }
}

// Follows boxes all the way round: the search gives them in view coordinates, marking stores them
// in the PDF, and listing brings them back to the view. The direct call to `zonas_a_pdf` then
// checks the middle step, because two mistakes that cancel out would pass the round trip.
TEST_F(Conversion, MarcasIdaYVueltaEnPaginaGiradaConRecorte) {
    uint32_t id = abrir(pdf_girado());
    Json d0 = info(id);
    const float ancho = d0["paginas"][0]["ancho"].get<float>(), alto = d0["paginas"][0]["alto"].get<float>();
    EXPECT_FLOAT_EQ(ancho, 670);  // el alto de la caja visible, por el giro
    EXPECT_FLOAT_EQ(alto, 460);

    // Solo blancos y sin patrones: nada; la búsqueda no toca el documento.
    auto vacia = invocar("censura_buscar", {{"id", id}, {"texto", " \t\n"}, {"patrones", Json::array()},
                                            {"mayusculas", false}, {"palabrasCompletas", false}});
    ASSERT_TRUE(vacia.ok) << vacia.cuerpo;
    EXPECT_EQ(vacia.cuerpo, "[]");
    auto r = invocar("censura_buscar", {{"id", id}, {"texto", "Secreto"}, {"patrones", {"DniNie"}},
                                        {"mayusculas", true}, {"palabrasCompletas", true}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json aciertos = Json::parse(r.cuerpo);
    // One hit comes from the literal text "Secreto" and the other from the DniNie pattern,
    // 12345678Z. Text and patterns add up in a single search.
    ASSERT_EQ(aciertos.size(), 2u) << r.cuerpo;
    // The comparison covers the whole description, revision included, so a search that left an
    // undo step would fail here.
    EXPECT_EQ(info(id), d0);
    for (const auto& z : aciertos) {
        EXPECT_EQ(z["pagina"], 0);
        const auto& c = z["cajas"][0];
        // Texto horizontal en la página, vertical en la vista: más alto que ancho.
        EXPECT_GT(c[3].get<float>() - c[1].get<float>(), c[2].get<float>() - c[0].get<float>());
        // A box is [x0, y0, x1, y1]: even positions are horizontal and are held against the width,
        // odd ones vertical and held against the height.
        for (int k = 0; k < 4; ++k) {
            EXPECT_GE(c[k].get<float>(), 0);
            EXPECT_LE(c[k].get<float>(), k % 2 ? alto : ancho);
        }
    }

    // Los aciertos (con su clave de más) y una página entera, marcados y listados de nuevo.
    Json zonas = aciertos;
    zonas[0]["elegida"] = true;
    zonas.push_back({{"pagina", 1}, {"cajas", {{0, 0, 612, 792}}}, {"texto", "Página 2"}});
    // The zone without boxes goes last so that the three marks expected back keep the same indexes
    // as their zones in the loop below.
    zonas.push_back({{"pagina", 0}, {"cajas", Json::array()}, {"texto", nullptr}});
    auto m = invocar("censura_marcar", {{"id", id}, {"zonas", zonas}, {"apariencia", kApariencia}, {"autor", "Ana"}});
    ASSERT_TRUE(m.ok) << m.cuerpo;
    EXPECT_EQ(Json::parse(m.cuerpo)["deshacer"], "Marcar para censurar");
    Json lista = marcadas(id);
    ASSERT_EQ(lista.size(), 3u) << lista.dump();  // la zona sin cajas no marca
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(lista[i]["pagina"], zonas[i]["pagina"]);
        // The allowance of 1/16 of a point absorbs the rounding of a trip through the PDF and
        // back. Exact equality would be too strict for it.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(lista[i]["cajas"][0][k].get<float>(), zonas[i]["cajas"][0][k].get<float>(), 1.0 / 16) << i;
    }

    // La página entera de vista es la caja visible entera en PDF; esquinas cambiadas, igual.
    auto f = ejecutar_en_motor(*m_.motor, [id, ancho, alto](EstadoMotor& e) {
        return conversion::zonas_a_pdf(
            e, id, {ZonaVista{0, {Caja{0, 0, ancho, alto}, Caja{ancho, alto, 0, 0}}, std::nullopt}});
    });
    auto pdf = f.get();
    ASSERT_TRUE(pdf) << pdf.error();
    // Both boxes must come out as [40 30 500 700]. The 670 of view width becomes the vertical span
    // from 30 to 700, and the 460 of height the horizontal one from 40 to 500. The second box,
    // given as (670, 460) to (0, 0), shows that the corners are put in order.
    for (const auto& c : (*pdf)[0].cajas) {
        EXPECT_NEAR(c[0], 40, 1.0 / 16);
        EXPECT_NEAR(c[1], 30, 1.0 / 16);
        EXPECT_NEAR(c[2], 500, 1.0 / 16);
        EXPECT_NEAR(c[3], 700, 1.0 / 16);
    }

    // Una página inexistente hace fallar la petición entera.
    auto mal = invocar("censura_marcar", {{"id", id},
                                          {"zonas", {zonas[0], {{"pagina", 7}, {"cajas", {{0, 0, 5, 5}}}}}},
                                          {"apariencia", kApariencia},
                                          {"autor", "Ana"}});
    EXPECT_FALSE(mal.ok);
    // Pages count from 0 in the arguments and from 1 in messages, so index 7 is reported as page
    // 8. The first zone of the request is valid, and the count still being 3 shows that it was not
    // marked on its own.
    EXPECT_NE(mal.cuerpo.find("la página 8 no existe"), std::string::npos) << mal.cuerpo;
    EXPECT_EQ(marcadas(id).size(), 3u);
}

TEST_F(Conversion, AplicarCensuraDeshacerYSinMarcas) {
    uint32_t id = abrir(pdf_girado());
    // The revision is kept to show that applying without marks fails and leaves no undo step
    // either.
    const Json r0 = info(id)["revision"];
    auto sin = invocar("censura_aplicar", {{"id", id}});
    EXPECT_FALSE(sin.ok);
    EXPECT_EQ(sin.cuerpo, "no hay zonas marcadas para censurar");
    EXPECT_EQ(info(id)["revision"], r0);

    auto r = invocar("censura_buscar", {{"id", id}, {"patrones", {"DniNie"}}, {"mayusculas", false}, {"palabrasCompletas", false}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    ASSERT_TRUE(invocar("censura_marcar", {{"id", id}, {"zonas", Json::parse(r.cuerpo)}, {"apariencia", kApariencia},
                                           {"autor", "Ana"}}).ok);
    auto a = invocar("censura_aplicar", {{"id", id}});
    ASSERT_TRUE(a.ok) << a.cuerpo;
    Json res = Json::parse(a.cuerpo);
    EXPECT_EQ(res["documento"]["deshacer"], "Censurar");
    // The sum accepts both ways of removing text, glyph by glyph or a whole operator, since this
    // test only cares that something was taken out.
    EXPECT_GT(res["informe"]["glifos_eliminados"].get<int>() + res["informe"]["operadores_eliminados_enteros"].get<int>(), 0)
        << res["informe"].dump();
    EXPECT_EQ(res["informe"]["avisos"], Json::array());
    EXPECT_EQ(marcadas(id), Json::array());
    // Guardado, el archivo no lleva el dato en ninguna revisión.
    fs::path guardado = carpeta_ / "censurado.pdf";
    auto g = invocar("guardar", {{"id", id}, {"ruta", guardado.string()}});
    ASSERT_TRUE(g.ok) << g.cuerpo;
    EXPECT_EQ(leer(guardado).find("12345678Z"), std::string::npos);
    // The same search that found the number before must now come back empty on the open document,
    // not just in the saved file.
    auto busca = invocar("censura_buscar", {{"id", id}, {"patrones", {"DniNie"}}, {"mayusculas", false}, {"palabrasCompletas", false}});
    EXPECT_EQ(busca.cuerpo, "[]");

    // Undo still works after saving, and it takes back one step only: the application. The mark
    // made before it is pending again, hence one and not zero.
    ASSERT_TRUE(invocar("deshacer", {{"id", id}}).ok);
    EXPECT_EQ(marcadas(id).size(), 1u);
}

TEST_F(Conversion, PermisosDeContenido) {
    // Comments are allowed and so is copying, yet the three orders must be refused. Marking for
    // redaction therefore needs more than the permission to comment, even though a mark is itself
    // an annotation.
    uint32_t id = abrir(pdf_girado(), permisos(Cambios::Comentarios, true));
    std::string antes = bytes(id);
    const Json r0 = info(id)["revision"];
    const std::vector<std::pair<const char*, Json>> ordenes = {
        {"censura_marcar", {{"id", id}, {"zonas", {{{"pagina", 0}, {"cajas", {{0, 0, 10, 10}}}}}}, {"apariencia", kApariencia}, {"autor", "a"}}},
        {"ocr_quitar", {{"id", id}}},
        // Antes del reconocimiento: ni siquiera se miran los idiomas.
        {"ocr_reconocer", {{"id", id}, {"idiomas", "zzz"}, {"forzar", true}}},
    };
    for (const auto& [orden, args] : ordenes) EXPECT_EQ(invocar(orden, args).cuerpo, "PERMISOS") << orden;
    // The bytes and the revision are both compared: a refused order must neither touch the content
    // nor record a step.
    EXPECT_EQ(bytes(id), antes);
    EXPECT_EQ(info(id)["revision"], r0);
}

TEST_F(Conversion, ReconocerYQuitarTexto) {
    prueba::PaginaPrueba p;
    p.contenido = "BT /F1 40 Tf 72 600 Td (HOLA MUNDO GRANDE) Tj ET BT /F1 40 Tf 72 500 Td (OTRA LINEA) Tj ET";
    uint32_t id = abrir(prueba::pdf_prueba({p}));
    // Starting point for counting steps: the skipped recognition adds one, the request with a bad
    // page none, the forced one another, and removing the text the third. The last check of the
    // test therefore expects r0 + 3.
    const int r0 = info(id)["revision"].get<int>();
    // Con texto y sin forzar: omitida. Una lista vacía también confirma.
    auto om = invocar("ocr_reconocer", {{"id", id}, {"idiomas", "eng"}, {"paginas", nullptr}, {"forzar", false}});
    ASSERT_TRUE(om.ok) << om.cuerpo;
    Json o = Json::parse(om.cuerpo);
    EXPECT_EQ(o["paginas_omitidas"], Json({0}));
    EXPECT_EQ(o["palabras"], 0);
    EXPECT_EQ(o["confianza_media"], 0);
    EXPECT_EQ(o["documento"]["deshacer"], "Reconocer texto");

    // Page index 0 exists and 4 does not in this one-page document. The revision checked below
    // shows that the good page was not processed before the failure.
    auto fuera = invocar("ocr_reconocer", {{"id", id}, {"idiomas", "eng"}, {"paginas", {0, 4}}, {"forzar", true}});
    EXPECT_FALSE(fuera.ok);
    EXPECT_EQ(fuera.cuerpo.rfind("la página 5 no existe", 0), 0u) << fuera.cuerpo;
    EXPECT_EQ(info(id)["revision"], r0 + 1);

    // `forzar` is needed because the page already has text and would be skipped, as above. Leaving
    // `paginas` out means the whole document.
    auto r = invocar("ocr_reconocer", {{"id", id}, {"idiomas", "eng"}, {"forzar", true}, {"ppp", 200}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json res = Json::parse(r.cuerpo);
    EXPECT_EQ(res["paginas_procesadas"], Json({0}));
    // Five words are drawn, but this is real recognition, so the test asks for three and leaves
    // room for a misread or joined word.
    EXPECT_GE(res["palabras"].get<int>(), 3);
    for (const auto& d : res["dudosas"]) {
        const auto& c = d["caja"];
        EXPECT_LE(c[0].get<float>(), c[2].get<float>());
        EXPECT_LE(c[1].get<float>(), c[3].get<float>());
        // Bajo la línea de texto, contada desde arriba.
        EXPECT_NEAR(c[3].get<float>(), 792 - 600, 30);
    }
    auto q = invocar("ocr_quitar", {{"id", id}});
    ASSERT_TRUE(q.ok) << q.cuerpo;
    EXPECT_EQ(Json::parse(q.cuerpo)["deshacer"], "Quitar texto reconocido");
    EXPECT_EQ(Json::parse(q.cuerpo)["revision"], r0 + 3);
}

// En un escritorio español GTK deja la coma decimal en el proceso. La capa de una página que
// solo es imagen sigue siendo texto de la página, para PDFium y para otros lectores (con la
// capa escrita así, «1, 0, 0, 1, 0, 0, cm», ninguno veía texto).
TEST_F(Conversion, TextoReconocidoConComaDecimal) {
    // The bench and its three prepared words replace real recognition, so the outcome depends only
    // on how the layer is written. `coma` is created before the document is opened, so that
    // opening, recognising and reading all happen under the decimal comma. At 72 pixels per inch
    // one pixel is one point, and the positions in the table can be read directly as points.
    prueba::Banco b;
    prueba::Modelos modelos(b);
    b.falso_tsv(prueba::cabecera_tsv() + prueba::fila_tsv("Hola", 72, 72, 61, 23, 96.5) +
                prueba::fila_tsv("mundo", 140, 72, 83, 23, 91.25) + prueba::fila_tsv("Adiós", 72, 120, 70, 20, 88, 1, 1, 2));
    prueba::ComaDecimal coma;
    uint32_t id = abrir(prueba::pdf_con_textos({""}));
    auto r = invocar("ocr_reconocer", {{"id", id}, {"idiomas", "spa"}, {"forzar", false}, {"ppp", 72}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    // The order runs with `forzar` false, so three words also prove that the page was not skipped
    // as one that already had text.
    EXPECT_EQ(Json::parse(r.cuerpo)["palabras"], 3);
    auto t = invocar("texto_pagina", {{"id", id}, {"pagina", 0}});
    ASSERT_TRUE(t.ok) << t.cuerpo;
    const Json chars = Json::parse(t.cuerpo)["chars"];
    std::string texto;
    for (const auto& c : chars) texto += c.get<std::string>();
    EXPECT_NE(texto.find("Hola mundo"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Adiós"), std::string::npos) << texto;
    // The words are looked for a second time in what `texto_plano` gets from the document's bytes,
    // so that the check does not rest on the engine's own page text alone.
    std::string plano = prueba::texto_plano(bytes(id));
    EXPECT_NE(plano.find("Hola mundo"), std::string::npos) << plano;
    EXPECT_NE(plano.find("Adiós"), std::string::npos) << plano;
}

TEST_F(Conversion, ExportarOficina) {
    uint32_t id = abrir(prueba::pdf_simple(3, "Texto exportado"));
    Json d0 = info(id);
    for (const char* f : {"rtf", "docx", "xlsx", "pptx", "html"}) {
        fs::path destino = carpeta_ / (std::string("salida.") + f);
        auto r = invocar("exportar_oficina", {{"id", id}, {"formato", f}, {"ruta", destino.string()}, {"paginas", nullptr}, {"imagenes", true}});
        ASSERT_TRUE(r.ok) << f << ": " << r.cuerpo;
        EXPECT_EQ(r.cuerpo, "null");
        EXPECT_GT(fs::file_size(destino), 0u) << f;
    }
    EXPECT_NE(leer(carpeta_ / "salida.html").find("Texto exportado"), std::string::npos);
    // Exporting is a read: after five formats the description, revision included, is the one taken
    // at the start.
    EXPECT_EQ(info(id), d0);

    fs::path mayus = carpeta_ / "mayus.docx";
    auto r = invocar("exportar_oficina", {{"id", id}, {"formato", "DOCX"}, {"ruta", mayus.string()}, {"imagenes", true}});
    // Format names are matched with their case, and an unknown one is refused before the
    // destination is created.
    EXPECT_EQ(r.cuerpo, "formato desconocido: DOCX");
    EXPECT_FALSE(fs::exists(mayus));

    // Carpeta de solo lectura: el archivo que había queda igual, byte a byte.
    fs::path ro = carpeta_ / "solo_lectura";
    fs::create_directories(ro);
    fs::path previo = ro / "previo.docx";
    std::ofstream(previo, std::ios::binary) << "contenido anterior";
    fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
    // Root can write despite the mode bits, and then the export would rightly succeed. The check
    // runs only where the folder really refuses writing.
    if (access(ro.c_str(), W_OK) != 0) {
        auto e = invocar("exportar_oficina", {{"id", id}, {"formato", "docx"}, {"ruta", previo.string()}, {"imagenes", true}});
        EXPECT_FALSE(e.ok);
        EXPECT_EQ(e.cuerpo.rfind("no se pudo escribir " + previo.string() + ": ", 0), 0u) << e.cuerpo;
        EXPECT_EQ(leer(previo), "contenido anterior");
    }
    fs::permissions(ro, fs::perms::owner_all);
}

// Páginas que no existen, listas sin tope y destinos que no son archivos normales: un error que
// lo dice y nada escrito ni sustituido.
TEST_F(Conversion, ExportarOficinaPaginasYDestinosHostiles) {
    uint32_t id = abrir(prueba::pdf_simple(3, "Texto exportado"));
    fs::path destino = carpeta_ / "salida.html";
    auto pedir = [&](Json paginas, const fs::path& ruta) {
        return invocar("exportar_oficina", {{"id", id}, {"formato", "html"}, {"ruta", ruta.string()}, {"paginas", paginas}, {"imagenes", false}});
    };
    // The index is 2^64 - 1, the largest a 64-bit unsigned integer holds. Messages count from 1,
    // and adding that 1 in 64 bits would wrap round to page 0, so the expected
    // 18446744073709551616 pins down the overflow case.
    auto fuera = pedir(Json::array({0, 18446744073709551615ull}), destino);
    EXPECT_FALSE(fuera.ok);
    EXPECT_EQ(fuera.cuerpo, "la página 18446744073709551616 no existe (el documento tiene 3)");
    // The first index past the end: with 3 pages the valid ones are 0, 1 and 2.
    auto tres = pedir(Json::array({3}), destino);
    EXPECT_EQ(tres.cuerpo, "la página 4 no existe (el documento tiene 3)");
    Json muchas = Json::array();
    // The limit is ten entries per page of the document, here 3 × 10 = 30. All 31 entries repeat
    // the same page, so it is the length of the list that counts and not how many different pages
    // it names.
    for (int k = 0; k < 31; ++k) muchas.push_back(1);
    auto largas = pedir(muchas, destino);
    EXPECT_FALSE(largas.ok);
    EXPECT_EQ(largas.cuerpo, "la lista tiene 31 páginas; lo más son 30 (10 veces las del documento)");
    EXPECT_FALSE(fs::exists(destino));
    // With one entry fewer the list has exactly 30 and must pass: the limit is inclusive, and
    // repeated pages are legitimate.
    muchas.erase(muchas.begin());
    auto justas = pedir(muchas, destino);
    EXPECT_TRUE(justas.ok) << justas.cuerpo;

    // Una tubería o un dispositivo no se sustituyen por un archivo.
    fs::path fifo = carpeta_ / "tubo.html";
    // A blocking open of a pipe for writing waits until someone reads, so an export that tried it
    // would hang. The kind of file has to be known before opening, and the pipe must still be
    // there afterwards.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto t = pedir(nullptr, fifo);
    EXPECT_FALSE(t.ok);
    EXPECT_NE(t.cuerpo.find("no es un archivo normal sino una tubería o un socket"), std::string::npos) << t.cuerpo;
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Un dispositivo propio (como /dev/null), nunca uno del sistema.
    fs::path dispositivo = carpeta_ / "nulo.html";
    // Creating a device needs privileges; where `mknod` fails, this part is skipped without
    // failing the test.
    if (::mknod(dispositivo.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        auto d = pedir(nullptr, dispositivo);
        EXPECT_FALSE(d.ok);
        EXPECT_NE(d.cuerpo.find("no es un archivo normal sino un dispositivo"), std::string::npos) << d.cuerpo;
        EXPECT_TRUE(fs::is_character_file(dispositivo));
    }
    // Ni el XFDF ni el texto.
    auto x = invocar("exportar_xfdf", {{"id", id}, {"ruta", fifo.string()}});
    EXPECT_FALSE(x.ok);
    EXPECT_NE(x.cuerpo.find("no es un archivo normal"), std::string::npos) << x.cuerpo;
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Conversion, ExportarNoPisaUnDocumentoAbiertoNiCopiaLoProtegido) {
    fs::path propio = carpeta_ / "abierto.pdf";
    std::string original = prueba::pdf_simple(1, "Mio");
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before `abrir_pdf` reads it.
    std::ofstream(propio, std::ios::binary) << original;
    // The document is opened by path and not with the `abrir` helper, which receives only bytes:
    // the clash exists only if the engine knows which file the document came from.
    auto a = invocar("abrir_pdf", {{"ruta", propio.string()}});
    ASSERT_TRUE(a.ok) << a.cuerpo;
    uint32_t id = Json::parse(a.cuerpo)["id"].get<uint32_t>();
    auto r = invocar("exportar_oficina", {{"id", id}, {"formato", "html"}, {"ruta", propio.string()}, {"imagenes", false}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.cuerpo.find("es el archivo de un documento abierto"), std::string::npos) << r.cuerpo;
    EXPECT_EQ(leer(propio), original);

    // The reverse of PermisosDeContenido: every change is allowed and only copying is denied,
    // because exporting takes content out of the document without modifying it.
    uint32_t sin_copia = abrir(prueba::pdf_simple(1, "Secreto"), permisos(Cambios::Todos, false));
    fs::path destino = carpeta_ / "copia.html";
    auto p = invocar("exportar_oficina", {{"id", sin_copia}, {"formato", "html"}, {"ruta", destino.string()}, {"imagenes", true}});
    EXPECT_EQ(p.cuerpo, "PERMISOS");
    EXPECT_FALSE(fs::exists(destino));
}

TEST_F(Conversion, InformacionOcultaExaminarYQuitar) {
    prueba::PaginaPrueba p;
    p.extra = "/Annots [<< /Type /Annot /Subtype /Link /Rect [10 10 50 50] /A << /S /URI /URI (http://x.invalid) >> >>]";
    // The PDF is assembled by hand so that object 4 can be the information dictionary the trailer
    // points to; its author is the text sought later in the saved file.
    std::string pdf = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] " + p.extra + " >>",
                                         "<< /Author (Autora secreta) /Producer (Programa) >>"},
                                        "/Root 1 0 R /Info 4 0 R");
    uint32_t id = abrir(pdf);
    const Json r0 = info(id)["revision"];
    auto ex = invocar("examinar_oculto", {{"id", id}});
    ASSERT_TRUE(ex.ok) << ex.cuerpo;
    // The findings are kept whole to compare them after undoing, when the inspection must give
    // exactly the same list.
    Json hallado = Json::parse(ex.cuerpo);
    EXPECT_NE(ex.cuerpo.find("Metadatos"), std::string::npos) << ex.cuerpo;
    EXPECT_EQ(info(id)["revision"], r0);

    auto q = invocar("quitar_oculto", {{"id", id}, {"opciones", kTodo}});
    ASSERT_TRUE(q.ok) << q.cuerpo;
    Json r = Json::parse(q.cuerpo);
    EXPECT_EQ(r["documento"]["deshacer"], "Quitar información oculta");
    EXPECT_FALSE(r["eliminado"].empty());
    auto despues = invocar("examinar_oculto", {{"id", id}});
    EXPECT_EQ(despues.cuerpo.find("Metadatos"), std::string::npos) << despues.cuerpo;
    fs::path guardado = carpeta_ / "limpio.pdf";
    ASSERT_TRUE(invocar("guardar", {{"id", id}, {"ruta", guardado.string()}}).ok);
    EXPECT_EQ(leer(guardado).find("Autora secreta"), std::string::npos);

    ASSERT_TRUE(invocar("deshacer", {{"id", id}}).ok);
    EXPECT_EQ(Json::parse(invocar("examinar_oculto", {{"id", id}}).cuerpo), hallado);

    // The permission to comment is not enough to remove hidden information, just as it was not for
    // redaction.
    uint32_t protegido = abrir(pdf, permisos(Cambios::Comentarios, true));
    EXPECT_EQ(invocar("quitar_oculto", {{"id", protegido}, {"opciones", kTodo}}).cuerpo, "PERMISOS");
}

TEST_F(Conversion, CompararArchivos) {
    fs::path a = carpeta_ / "contrato.v1.pdf", b = carpeta_ / "contrato.v2.pdf";
    std::ofstream(a, std::ios::binary) << prueba::pdf_simple(1, "Texto original del contrato");
    std::ofstream(b, std::ios::binary) << prueba::pdf_simple(2, "Texto cambiado del contrato");
    // Text only and without annotating: no document is opened, so both sides are null, and no
    // visual differences are counted. The files have 1 and 2 pages, so the page counts show which
    // side is which.
    auto sin = invocar("comparar_archivos", {{"antes", a.string()}, {"despues", b.string()}, {"soloTexto", true}, {"anotar", false}});
    ASSERT_TRUE(sin.ok) << sin.cuerpo;
    Json s = Json::parse(sin.cuerpo);
    EXPECT_TRUE(s["antes"].is_null());
    EXPECT_TRUE(s["despues"].is_null());
    EXPECT_EQ(s["resultado"]["paginas_antes"], 1);
    EXPECT_EQ(s["resultado"]["paginas_despues"], 2);
    EXPECT_EQ(s["resultado"]["visuales"], 0);
    EXPECT_GT(s["resultado"]["cambios"].size(), 0u);

    auto con = invocar("comparar_archivos", {{"antes", a.string()}, {"despues", b.string()}, {"soloTexto", false}, {"anotar", true}});
    ASSERT_TRUE(con.ok) << con.cuerpo;
    Json c = Json::parse(con.cuerpo);
    // Only the final extension is dropped before the suffix is added: "contrato.v1.pdf" keeps its
    // ".v1".
    EXPECT_EQ(c["antes"]["nombre"], "contrato.v1 (antes, comparado).pdf");
    EXPECT_EQ(c["despues"]["nombre"], "contrato.v2 (después, comparado).pdf");
    // Ids grow as documents are opened, so the smaller one shows that the earlier version is
    // opened first.
    EXPECT_LT(c["antes"]["id"].get<uint32_t>(), c["despues"]["id"].get<uint32_t>());

    // Una carpeta o un archivo que falta: el texto con la ruta tal cual llegó.
    auto carpeta = invocar("comparar_archivos", {{"antes", carpeta_.string()}, {"despues", b.string()}, {"soloTexto", false}, {"anotar", true}});
    EXPECT_EQ(carpeta.cuerpo, "no se pudo leer " + carpeta_.string() + ": no es un archivo normal");
    auto falta = invocar("comparar_archivos", {{"antes", a.string()}, {"despues", "/no/existe.pdf"}, {"soloTexto", false}, {"anotar", true}});
    // Only the start is compared, since the reason after the colon is left open. The first file
    // exists, so the message must name the second path.
    EXPECT_EQ(falta.cuerpo.rfind("no se pudo leer /no/existe.pdf: ", 0), 0u) << falta.cuerpo;
}

}  // namespace
