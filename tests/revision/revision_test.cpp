// Las órdenes de revisión por el despachador, contra el hilo del motor de verdad: comentarios,
// sellos, formularios, protección y exportación, con qpdf, pdfinfo, pdftotext y pdftoppm
// como testigos de lo que queda en los archivos.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "motor/comun/imagen.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

// cuerpo carries two kinds of text: the JSON answer when ok is true, and a plain Spanish sentence
// or a short code when it is false. So valor() makes sense after checking ok; an error sentence is
// not JSON and would not parse.
struct Resp {
    bool ok = false;
    std::string cuerpo;
    Json valor() const { return Json::parse(cuerpo); }
};

// Runs the order through the shell and gives back what it prints, with stderr folded into stdout
// so that a tool's complaint also shows up in a failed expectation. The exit status is dropped
// here: use estado() when success matters. If the pipe cannot be opened the result is empty.
std::string salida(const std::string& orden) {
    std::string r;
    FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
    if (!f) return r;
    std::array<char, 4096> b{};
    // n is the count fread returned, and append uses it instead of looking for a terminator, so
    // NUL bytes in a PDF dumped by qpdf do not cut the text short.
    std::size_t n;
    while ((n = std::fread(b.data(), 1, b.size(), f)) > 0) r.append(b.data(), n);
    ::pclose(f);
    return r;
}
// Gives the raw value of std::system, not the exit code: on Linux a tool that exits with 3 comes
// back as 3 * 256 = 768. Comparing with 0 is therefore the one test to make on it. qpdf exits with
// 3 on warnings, so expecting 0 from it rejects warnings as well as errors.
int estado(const std::string& orden) { return std::system((orden + " >/dev/null 2>&1").c_str()); }
// Reads the bytes untouched, which matters when two readings of a PDF are compared. A file that
// does not open gives the same empty string as an empty file.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}
// Single quotes keep the shell from splitting or expanding the path. The path itself must not
// contain a single quote; the names built in these tests have none.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Builds the start of the message for an argument that could not be read. The text ends in ": "
// because a detail follows it, so callers compare it as a prefix, either by adding "…" in the
// table or with starts_with.
std::string invalido(const char* clave, const char* orden) {
    return std::string("invalid args `") + clave + "` for command `" + orden + "`: ";
}

// The set that restricts nothing. With it a document may be protected without a permissions
// password, whereas a restricted set demands one. Tests that need a single restriction copy it and
// change one key.
const Json kTodos = {{"impresion", "AltaResolucion"}, {"cambios", "Todos"}, {"copiar", true}, {"accesibilidad", true}};

// One engine and one folder serve the whole suite, which is why the members are static. Tests stay
// apart by using their own file names and the ids of the documents they open themselves; reusing a
// name that another test still has open would mix them up.
class Revision : public ::testing::Test {
protected:
    // The engine has to be running before the first order goes through invocar. The process id in
    // the folder name keeps two simultaneous runs from writing over each other's files.
    static void SetUpTestSuite() {
        motor_ = new prueba::MotorDePrueba;
        motor_->iniciar();
        carpeta_ = fs::temp_directory_path() / ("brv_rev_" + std::to_string(getpid()));
        fs::create_directories(carpeta_);
    }
    // The engine goes first and the folder second, so that the files are deleted once the engine
    // that had them open is gone.
    static void TearDownTestSuite() {
        delete motor_;
        fs::remove_all(carpeta_);
    }

    static Resp invocar(std::string nombre, Json args) {
        auto r = prueba::invocar(motor_->ctx, std::move(nombre), std::move(args));
        return {r.ok, std::move(r.cuerpo)};
    }
    // For orders that must succeed. The expectation is not fatal: after a failure the order and
    // its error are reported, a null value is returned and the test goes on. Where the result is
    // indexed as a list, the tests put an ASSERT on its size in between.
    static Json bien(std::string nombre, Json args) {
        auto r = invocar(nombre, std::move(args));
        EXPECT_TRUE(r.ok) << nombre << ": " << r.cuerpo;
        return r.ok ? r.valor() : Json();
    }
    // The reverse of bien: the order must fail, and the error text comes back so the caller can
    // compare it. The name is copied into invocar, not moved, because the failure message still
    // needs it.
    static std::string mal(std::string nombre, Json args) {
        auto r = invocar(nombre, std::move(args));
        EXPECT_FALSE(r.ok) << nombre << ": " << r.cuerpo;
        return r.cuerpo;
    }
    // The unnamed stream dies at the end of its statement, so the data is flushed and closed
    // before the path is handed to the engine or to an outside tool. An existing file with that
    // name is truncated, which lets a test write the same name twice.
    static fs::path archivo(const std::string& nombre, const std::string& datos) {
        fs::path r = carpeta_ / nombre;
        std::ofstream(r, std::ios::binary) << datos;
        return r;
    }
    // The password key is left out altogether when none is given. If opening fails, bien has
    // already recorded the failure and the id returned is 0.
    static uint32_t abrir(const fs::path& ruta, std::optional<std::string> contrasena = std::nullopt) {
        Json a{{"ruta", ruta.string()}};
        if (contrasena) a["contrasena"] = *contrasena;
        Json v = bien("abrir_pdf", a);
        return v.is_object() ? v["id"].get<uint32_t>() : 0;
    }
    // The file name matters beyond the path: exported images take their names from it. Pages carry
    // the same known text, and orders count them from 0 while error messages count them from 1.
    static uint32_t nuevo(const std::string& nombre, std::size_t paginas = 2) {
        return abrir(archivo(nombre, prueba::pdf_simple(paginas, "Hola revision")));
    }
    // The box is left, top, right, bottom in view coordinates, measured down from the top of the
    // page. Other tests take this request as a base and overwrite keys inside "nueva", as the ink
    // test does to turn the note into a drawing.
    static Json nota(uint32_t id, uint64_t pagina = 0) {
        return Json{{"id", id},
                    {"nueva",
                     {{"pagina", pagina}, {"tipo", "Nota"}, {"caja", {72, 72, 96, 96}}, {"geometria", "Rectangulo"},
                      {"color", nullptr}, {"contenido", "hola"}, {"autor", "Ana"}, {"opacidad", nullptr}, {"grosor", nullptr},
                      {"estilo", nullptr}, {"relleno", nullptr}, {"extremos", nullptr}, {"asunto", nullptr}}}};
    }

    static prueba::MotorDePrueba* motor_;
    static fs::path carpeta_;
};
prueba::MotorDePrueba* Revision::motor_ = nullptr;
fs::path Revision::carpeta_;

// --- Argumentos y respuestas ------------------------------------------------------------------

TEST_F(Revision, PeticionesMalFormadas) {
    uint32_t id = nuevo("mal.pdf");
    struct Caso {
        const char* orden;
        Json args;
        std::string error;  // exacto, o prefijo si termina en "…"
    };
    // The first rows fail while the arguments are being read: a missing key, a null, an unknown
    // enum value, text where a list of bytes is expected, or a point with three coordinates. The
    // later ones fail in the job itself. They also fix the order of checks: protecting the closed
    // id 999 with two empty passwords complains about the passwords, not about the document. Page
    // 2 of a two-page file is reported as page 3, and 35.9 falls just under the lowest resolution,
    // 36.
    const Caso casos[] = {
        {"proteger_documento", {{"id", id}, {"apertura", "a"}, {"permisos", kTodos}}, invalido("permisosContrasena", "proteger_documento") + "…"},
        {"proteger_documento", {{"id", id}, {"apertura", nullptr}, {"permisosContrasena", "b"}, {"permisos", kTodos}}, invalido("apertura", "proteger_documento") + "…"},
        {"proteger_documento", {{"id", id}, {"apertura", "a"}, {"permisosContrasena", "b"}, {"permisos", {{"impresion", "Toda"}, {"cambios", "Todos"}, {"copiar", true}, {"accesibilidad", true}}}}, invalido("permisos", "proteger_documento") + "…"},
        {"desbloquear_permisos", {{"id", id}}, invalido("contrasena", "desbloquear_permisos") + "…"},
        {"agregar_sello_imagen", {{"id", id}, {"pagina", 0}, {"caja", {0, 0, 9, 9}}, {"tipo", "imagen"}, {"datos", "iVBORw0KGgo="}, {"autor", "a"}}, invalido("datos", "agregar_sello_imagen") + "…"},
        {"borrar_tinta", {{"id", id}, {"pagina", 0}, {"puntos", {{1, 2, 3}}}, {"radio", 4}}, invalido("puntos", "borrar_tinta") + "…"},
        {"exportar_imagenes", {{"id", id}, {"carpeta", "/tmp"}, {"formato", "Gif"}, {"dpi", 72}}, invalido("formato", "exportar_imagenes") + "…"},
        {"rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"a"})})}}, invalido("valores", "rellenar_campos") + "…"},
        // Errores de los trabajos.
        {"estado_seguridad", {{"id", 999}}, "no hay ningún documento abierto con id 999"},
        {"quitar_seguridad", {{"id", 999}}, "documento cerrado"},
        {"desbloquear_permisos", {{"id", 999}, {"contrasena", "x"}}, "documento cerrado"},
        {"proteger_documento", {{"id", 999}, {"apertura", ""}, {"permisosContrasena", ""}, {"permisos", kTodos}}, "indica una contraseña de apertura, de permisos o ambas"},
        {"proteger_documento", {{"id", id}, {"apertura", "Igual"}, {"permisosContrasena", "Igual"}, {"permisos", kTodos}}, "la contraseña de permisos debe ser distinta de la de apertura"},
        {"quitar_seguridad", {{"id", id}}, "el documento no está protegido"},
        {"desbloquear_permisos", {{"id", id}, {"contrasena", "x"}}, "el documento no está protegido"},
        {"propiedades_anotaciones", {{"id", id}, {"anotaciones", Json::array()}, {"cambios", Json::object()}}, "no hay comentarios seleccionados"},
        {"eliminar_anotacion", {{"id", id}, {"anotacion", "nada"}}, "no existe el comentario nada"},
        {"texto_anotacion", {{"id", id}, {"anotacion", "nada"}, {"contenido", "x"}}, "el comentario ya no existe"},
        {"estado_anotacion", {{"id", id}, {"anotacion", "nada"}, {"autor", "a"}, {"estado", "Aceptado"}}, "estado de revisión no válido: Aceptado"},
        {"aplanar_anotaciones", {{"id", id}, {"pagina", 2}}, "la página 3 no existe"},
        {"rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"nadie", "x"})})}}, "no existe el campo «nadie»"},
        {"eliminar_campo", {{"id", id}, {"nombre", "nadie"}}, "no existe el campo «nadie»"},
        {"agregar_anotacion", nota(id, 7), "la página 8 no existe…"},
        {"exportar_imagenes", {{"id", id}, {"carpeta", carpeta_.string()}, {"formato", "Png"}, {"dpi", 35.9}, {"paginas", nullptr}}, "la resolución debe estar entre 36 y 600 ppp"},
        {"exportar_imagenes", {{"id", id}, {"carpeta", carpeta_.string()}, {"formato", "Png"}, {"dpi", 72}, {"paginas", {0, 5}}}, "la página 6 no existe…"},
        {"importar_xfdf", {{"id", id}, {"ruta", (carpeta_ / "no-existe.xfdf").string()}}, "no se pudo leer " + (carpeta_ / "no-existe.xfdf").string() + ": …"},
    };
    for (const auto& c : casos) {
        // The loop shares its expectations among the rows, so the trace is what tells which order
        // and arguments a failure belongs to.
        SCOPED_TRACE(std::string(c.orden) + " " + c.args.dump());
        auto r = invocar(c.orden, c.args);
        EXPECT_FALSE(r.ok);
        if (c.error.ends_with("…")) {
            // The mark is one character but three bytes in UTF-8, so its length is taken from a
            // string holding it; removing a single byte would leave half a character at the end of
            // the prefix.
            std::string prefijo = c.error.substr(0, c.error.size() - std::string("…").size());
            // substr stops at the end of the body, so an answer shorter than the prefix gives a
            // plain mismatch and not an exception.
            EXPECT_EQ(r.cuerpo.substr(0, prefijo.size()), prefijo) << r.cuerpo;
        } else {
            EXPECT_EQ(r.cuerpo, c.error);
        }
    }
    // Nada cambió, ni siquiera el aviso de cambios sin guardar.
    Json info = bien("info_documento", {{"id", id}});
    // A document opens at revision 1 and each undoable step adds one, so 1 means that none of the
    // rejected orders left a step behind. The modified flag is checked apart because protecting a
    // document sets it without raising the revision.
    EXPECT_EQ(info["revision"], 1);
    EXPECT_EQ(info["modificado"], false);
    // Las exportaciones vacías no miran la resolución.
    EXPECT_EQ(bien("exportar_imagenes", {{"id", id}, {"carpeta", "/no"}, {"formato", "Png"}, {"dpi", 1}, {"paginas", Json::array()}}),
              Json::array());
}

// --- Comentarios ------------------------------------------------------------------------------

// Un archivo que no se puede escribir ni leer como hace falta da una frase en español que
// dice qué falló y en qué archivo, con el texto del sistema o del lector detrás.
TEST_F(Revision, ErroresDeArchivosDicenQueYDonde) {
    // The name is part of the test: the expected image path further down, errores_pagina1.png,
    // comes from errores.pdf.
    const uint32_t id = nuevo("errores.pdf", 1);
    // Two different ways of not being able to write: here the parent folder "no" is never created,
    // and below the target is the folder itself, which exists but cannot be opened as a file.
    const std::string sin_carpeta = (carpeta_ / "no" / "hay.txt").string();
    const std::string carpeta = carpeta_.string();
    const std::string json = archivo("escape.json", R"({"a": "\u00g9"})").string();
    const std::string xfdf = archivo("roto.xfdf", "<xfdf><annots><text").string();
    struct Caso {
        const char* orden;
        Json args;
        std::string empieza;
    };
    // The expected texts for system failures end at the colon, because what follows comes from the
    // operating system. The two parser failures include the reader's own words.
    const std::vector<Caso> casos = {
        {"exportar_texto", {{"id", id}, {"ruta", sin_carpeta}}, "no se pudo escribir " + sin_carpeta + ": "},
        {"exportar_texto", {{"id", id}, {"ruta", carpeta}}, "no se pudo escribir " + carpeta + ": "},
        {"exportar_xfdf", {{"id", id}, {"ruta", sin_carpeta}}, "no se pudo escribir " + sin_carpeta + ": "},
        {"exportar_datos_formulario", {{"id", id}, {"ruta", carpeta}}, "no se pudo escribir " + carpeta + ": "},
        {"exportar_imagenes",
         {{"id", id}, {"carpeta", (carpeta_ / "no").string()}, {"formato", "Png"}, {"dpi", 72}},
         "no se pudo escribir " + (carpeta_ / "no" / "errores_pagina1.png").string() + ": "},
        {"importar_datos_formulario", {{"id", id}, {"ruta", json}},
         "no se pudieron importar los datos de " + json + ": invalid digit found in string"},
        {"importar_xfdf", {{"id", id}, {"ruta", xfdf}}, "no se pudieron importar los comentarios de " + xfdf + ": XFDF mal formado"},
        {"importar_xfdf", {{"id", id}, {"ruta", carpeta}}, "no se pudo leer " + carpeta + ": "},
    };
    for (const auto& c : casos) {
        const std::string r = mal(c.orden, c.args);
        EXPECT_TRUE(r.starts_with(c.empieza)) << c.orden << ": " << r;
    }
}

TEST_F(Revision, ComentariosDeLaListaALaRespuesta) {
    uint32_t id = nuevo("comentarios.pdf");
    Json info = bien("agregar_anotacion", nota(id));
    EXPECT_EQ(info["deshacer"], "Agregar comentario");
    // Revision 1 on opening plus one undoable step.
    EXPECT_EQ(info["revision"], 2);
    Json lista = bien("anotaciones", {{"id", id}});
    // Fatal on purpose: the next lines index the first element, which would not exist in an empty
    // list.
    ASSERT_EQ(lista.size(), 1u);
    // Adding a comment answers with the document's description and not with the new comment, so
    // its id has to be read from the list. It stays valid through the reply, state and text
    // changes below.
    std::string nid = lista[0]["id"];
    EXPECT_EQ(lista[0]["tipo"], "Nota");
    EXPECT_EQ(lista[0]["autor"], "Ana");
    // La esquina de la nota vuelve a la vista donde se dio (el icono mide lo suyo), y en PDF
    // el origen está abajo: 792 − 72.
    EXPECT_NEAR(lista[0]["caja"][0].get<double>(), 72, 0.1);
    EXPECT_NEAR(lista[0]["caja"][1].get<double>(), 72, 0.1);
    EXPECT_NEAR(lista[0]["rect"][3].get<double>(), 792 - 72, 0.1);

    EXPECT_EQ(bien("responder_anotacion", {{"id", id}, {"anotacion", nid}, {"autor", "Luis"}, {"texto", "de acuerdo"}})["deshacer"],
              "Responder comentario");
    EXPECT_EQ(bien("estado_anotacion", {{"id", id}, {"anotacion", nid}, {"autor", "Luis"}, {"estado", "Accepted"}})["deshacer"],
              "Estado del comentario");
    EXPECT_EQ(bien("texto_anotacion", {{"id", id}, {"anotacion", nid}, {"contenido", "nuevo texto"}})["deshacer"],
              "Editar comentario");
    // The list is a snapshot taken before the three changes, so it has to be asked for again. It
    // still has one element, since replies hang from their comment and do not appear at the top
    // level.
    lista = bien("anotaciones", {{"id", id}});
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0]["contenido"], "nuevo texto");
    // La respuesta de estado no se lista como respuesta: da su estado al comentario.
    ASSERT_EQ(lista[0]["respuestas"].size(), 1u);
    // Two replies were sent, one with text and one with a state. The one with text stays here and
    // the other shows up as the value of "estado".
    EXPECT_EQ(lista[0]["respuestas"][0]["contenido"], "de acuerdo");
    EXPECT_EQ(lista[0]["estado"], "Accepted");
    // El id de una respuesta no es un comentario de primer nivel.
    EXPECT_EQ(mal("texto_anotacion", {{"id", id}, {"anotacion", lista[0]["respuestas"][0]["id"]}, {"contenido", "x"}}),
              "el comentario ya no existe");

    // Etiquetas de propiedades: una o varias.
    bien("agregar_anotacion", nota(id, 1));
    // The new note is on the second page and comes second in the list, so index 1 is that note and
    // not the one already edited.
    std::string otro = bien("anotaciones", {{"id", id}})[1]["id"];
    Json cambios{{"color", {1, 0, 0}}};
    // The label of the undo step depends on how many ids are sent: one gives the singular text and
    // two the plural one below.
    EXPECT_EQ(bien("propiedades_anotaciones", {{"id", id}, {"anotaciones", {nid}}, {"cambios", cambios}})["deshacer"],
              "Propiedades del comentario");
    EXPECT_EQ(bien("propiedades_anotaciones", {{"id", id}, {"anotaciones", {nid, otro}}, {"cambios", cambios}})["deshacer"],
              "Propiedades de los comentarios");
    // Read from the second comment, which was touched only by the order with two ids: this shows
    // that the change reached the rest of the list and not just the first id.
    EXPECT_EQ(bien("anotaciones", {{"id", id}})[1]["color"], Json({1, 0, 0}));

    // From here the count goes down step by step: two comments, one after deleting the first, none
    // after flattening the second page, and one again after undoing.
    EXPECT_EQ(bien("eliminar_anotacion", {{"id", id}, {"anotacion", nid}})["deshacer"], "Eliminar comentario");
    EXPECT_EQ(bien("anotaciones", {{"id", id}}).size(), 1u);
    info = bien("aplanar_anotaciones", {{"id", id}, {"pagina", 1}});
    EXPECT_EQ(info["deshacer"], "Aplanar comentarios");
    EXPECT_EQ(bien("anotaciones", {{"id", id}}).size(), 0u);
    // Deshacer devuelve el comentario aplanado.
    bien("deshacer", {{"id", id}});
    EXPECT_EQ(bien("anotaciones", {{"id", id}}).size(), 1u);

    // Guardado, el archivo lo leen otros: un comentario en la página 2.
    fs::path ruta = carpeta_ / "comentarios-guardado.pdf";
    // With "ruta" the document is written to that path, leaving the file it was opened from for
    // other uses; without it, as in the XFDF test, it goes back to its own file.
    bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
    EXPECT_EQ(estado("qpdf --check " + q(ruta)), 0);
    EXPECT_NE(salida("qpdf --show-pages --with-images " + q(ruta)).find("page 2"), std::string::npos);
}

TEST_F(Revision, BorradorDeTinta) {
    uint32_t id = nuevo("tinta.pdf");
    Json sin = bien("borrar_tinta", {{"id", id}, {"pagina", 0}, {"puntos", {{10, 10}, {20, 20}}}, {"radio", 5}});
    // Nada que borrar: [descriptor, 0] y ningún paso.
    ASSERT_TRUE(sin.is_array());
    // The second element counts the drawings touched. With 0 the description in the first element
    // must be that of the untouched document: same revision and nothing to undo.
    EXPECT_EQ(sin[1], 0);
    EXPECT_EQ(sin[0]["revision"], 1);
    EXPECT_TRUE(sin[0]["deshacer"].is_null());

    // Starts from the valid note and replaces what makes it a drawing. The geometry stops being a
    // plain word and becomes an object with a list of strokes, each one a list of points.
    Json dibujo = nota(id);
    dibujo["nueva"]["tipo"] = "Dibujo";
    dibujo["nueva"]["caja"] = {100, 100, 300, 110};
    // One horizontal stroke at height 105 from x = 100 to x = 300, with a point every 50 units, so
    // one of its points lies exactly where the eraser will pass.
    dibujo["nueva"]["geometria"] = Json{{"Trazos", Json::array({Json::array({{100, 105}, {150, 105}, {200, 105}, {250, 105}, {300, 105}})})}};
    bien("agregar_anotacion", dibujo);
    // Un trazo cortado por la mitad queda en dos; el radio se acota a 60.
    Json r = bien("borrar_tinta", {{"id", id}, {"pagina", 0}, {"puntos", {{200, 90}, {200, 120}}}, {"radio", 10}});
    // The eraser goes down x = 200 from 90 to 120 and crosses the stroke at (200, 105), leaving a
    // piece on each side. The result is 1 and not 2 because it counts drawings, not pieces.
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(r[0]["deshacer"], "Borrar dibujo");
    Json l = bien("anotaciones", {{"id", id}});
    ASSERT_EQ(l.size(), 1u);
    // Both pieces stay inside the same comment, which is why the list still has one element while
    // its geometry has two strokes.
    EXPECT_EQ(l[0]["geometria"]["Trazos"].size(), 2u) << l[0]["geometria"].dump();
    r = bien("borrar_tinta", {{"id", id}, {"pagina", 0}, {"puntos", {{200, 105}}}, {"radio", 1000}});
    // A drawing that disappears completely counts once, the same as one that was only cut.
    EXPECT_EQ(r[1], 1);
    EXPECT_EQ(bien("anotaciones", {{"id", id}}).size(), 0u);
}

TEST_F(Revision, XfdfIdaYVuelta) {
    // Two documents with the same pages: a is the source of the comments and b starts with none,
    // so whatever b lists later came through the file.
    uint32_t a = nuevo("xfdf-a.pdf");
    bien("agregar_anotacion", nota(a));
    std::string nid = bien("anotaciones", {{"id", a}})[0]["id"];
    bien("estado_anotacion", {{"id", a}, {"anotacion", nid}, {"autor", "Luis"}, {"estado", "Accepted"}});
    fs::path x = carpeta_ / "c.xfdf";
    // The target already exists with text that is not XML. Exporting has to replace it completely,
    // since any remainder would make xmllint fail.
    std::ofstream(x) << "viejo";
    EXPECT_TRUE(bien("exportar_xfdf", {{"id", a}, {"ruta", x.string()}}).is_null());
    EXPECT_EQ(estado("xmllint --noout " + q(x)), 0);
    uint32_t b = nuevo("xfdf-b.pdf");
    // Lo que entró, contado; el estado de revisión llega con su respuesta de estado.
    Json r = bien("importar_xfdf", {{"id", b}, {"ruta", x.string()}});
    EXPECT_EQ(r["documento"]["deshacer"], "Importar comentarios");
    // The counts are kept apart: the note is the new comment and its state travels as one reply.
    // That reply is then seen as the note's "estado" and leaves the list of replies empty.
    EXPECT_EQ(r["nuevos"], 1);
    EXPECT_EQ(r["actualizados"], 0);
    EXPECT_EQ(r["respuestas"], 1);
    EXPECT_EQ(r["omitidos"], 0);
    Json l = bien("anotaciones", {{"id", b}});
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["contenido"], "hola");
    EXPECT_EQ(l[0]["estado"], "Accepted");
    EXPECT_TRUE(l[0]["respuestas"].empty());
    // No path is given, so b is saved over its own file, the one that qpdf reads next.
    bien("guardar", {{"id", b}});
    // The qdf form writes the objects uncompressed and outside object streams, so that a plain
    // text search can find the dictionary keys.
    const std::string qdf = salida("qpdf --qdf --object-streams=disable " + q(carpeta_ / "xfdf-b.pdf") + " -");
    EXPECT_NE(qdf.find("/State (Accepted)"), std::string::npos);
    EXPECT_NE(qdf.find("/StateModel (Review)"), std::string::npos);
    // Otra vez: ya estaba todo; sin nada que entre no hay paso nuevo.
    r = bien("importar_xfdf", {{"id", b}, {"ruta", x.string()}});
    // The note is recognised as already present and counted as updated instead of duplicated,
    // while its state reply, also there already, is skipped.
    EXPECT_EQ(r["actualizados"], 1);
    EXPECT_EQ(r["omitidos"], 1);
    std::ofstream(carpeta_ / "vacio.xfdf") << "<xfdf><annots></annots></xfdf>";
    // Taken just before importing the empty file, because the earlier imports have moved the
    // revision and a fixed number would depend on them.
    const Json previo = bien("info_documento", {{"id", b}});
    r = bien("importar_xfdf", {{"id", b}, {"ruta", (carpeta_ / "vacio.xfdf").string()}});
    EXPECT_EQ(r["nuevos"].get<int>() + r["actualizados"].get<int>() + r["respuestas"].get<int>(), 0);
    EXPECT_EQ(r["documento"]["revision"], previo["revision"]);
    std::ofstream(carpeta_ / "malo.xfdf") << "<xfdf><annots><text";
    EXPECT_TRUE(mal("importar_xfdf", {{"id", b}, {"ruta", (carpeta_ / "malo.xfdf").string()}})
                    .starts_with("no se pudieron importar los comentarios de " + (carpeta_ / "malo.xfdf").string() +
                                 ": XFDF mal formado"));
    // Nunca sobre el archivo de un documento abierto.
    std::string antes = leer(carpeta_ / "xfdf-b.pdf");
    // The file belongs to b but the order goes to a: the ban covers files of other open documents,
    // not just the one being exported. Comparing the bytes shows that the refusal comes before
    // anything is written.
    mal("exportar_xfdf", {{"id", a}, {"ruta", (carpeta_ / "xfdf-b.pdf").string()}});
    EXPECT_EQ(leer(carpeta_ / "xfdf-b.pdf"), antes);
}

// --- Sellos -----------------------------------------------------------------------------------

TEST_F(Revision, Sellos) {
    uint32_t id = nuevo("sellos.pdf");
    // 4 MiB justos se prueban (y fallan por no ser un PDF); un byte más no se lee.
    std::string grande = "%PDF" + std::string(4194304 - 4, ' ');
    // Four bytes of header and 4194300 spaces make 4194304, the limit itself. The next file adds
    // one more space and goes over by one byte.
    fs::path justo = archivo("justo.pdf", grande);
    fs::path sobra = archivo("sobra.pdf", grande + " ");
    const std::string kGrande = "el archivo es demasiado grande para un sello (máximo 4 MB)";
    EXPECT_EQ(mal("sello_desde_archivo", {{"ruta", sobra.string()}}), kGrande);
    // mal already demands a failure; here the point is that the reason is another one, which
    // proves that the limit is inclusive.
    EXPECT_NE(mal("sello_desde_archivo", {{"ruta", justo.string()}}), kGrande);

    // Un PDF de 612 × 792: vista de 124 × 160 y un PDF de una página.
    fs::path carta = archivo("carta.pdf", prueba::pdf_simple(3));
    Json s = bien("sello_desde_archivo", {{"ruta", carta.string()}});
    EXPECT_EQ(s["tipo"], "pdf");
    // 612 / 792 is about 0.773. The preview keeps that ratio: at 160 pixels of height the width
    // comes to 123.6, rounded to the 124 checked below.
    EXPECT_NEAR(s["proporcion"].get<double>(), 612.0 / 792.0, 1e-6);
    std::string vista;
    // Binary data travels in JSON as a list of numbers, one per byte, so it has to be put back
    // together before the PNG can be decoded.
    for (auto& b : s["vista"]) vista.push_back(static_cast<char>(b.get<int>()));
    auto img = brevian::motor::decodificar_png(vista);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->ancho, 124u);
    EXPECT_EQ(img->alto, 160u);
    std::string una;
    for (auto& b : s["datos"]) una.push_back(static_cast<char>(b.get<int>()));
    // Written to disk so that pdfinfo can count the pages: the source has three and the stamp must
    // keep one.
    fs::path una_ruta = archivo("una.pdf", una);
    EXPECT_NE(salida("pdfinfo " + q(una_ruta)).find("Pages:           1"), std::string::npos);
    // Una página estrechísima y altísima no pide un mapa de bits enorme: 480 de ancho como mucho.
    prueba::PaginaPrueba delgada;
    // Width divided by height is 60000. At the 160 pixels of height of the previous preview, the
    // width would be 9600000 pixels, so the cap on the width has to apply.
    delgada.ancho = 600;
    delgada.alto = 0.01f;
    Json fina = bien("sello_desde_archivo", {{"ruta", archivo("fina.pdf", prueba::pdf_prueba({delgada})).string()}});
    std::string fv;
    for (auto& b : fina["vista"]) fv.push_back(static_cast<char>(b.get<int>()));
    auto fimg = brevian::motor::decodificar_png(fv);
    ASSERT_TRUE(fimg);
    EXPECT_LE(fimg->ancho, 480u);

    // Una imagen como sello, y los datos de más de 4 MiB rechazados.
    auto px = brevian::motor::crear_imagen(40, 20, 4);
    ASSERT_TRUE(px);
    auto png = brevian::motor::codificar_png(*px);
    ASSERT_TRUE(png);
    Json datos = Json::array();
    // The unsigned type matters: a PNG has bytes above 127, and a signed char would turn them into
    // negative numbers in the list.
    for (unsigned char c : *png) datos.push_back(c);
    Json pedir{{"id", id}, {"pagina", 0}, {"caja", {100, 100, 200, 150}}, {"tipo", "imagen"}, {"datos", datos},
               {"leyenda", "  "}, {"color", nullptr}, {"autor", "Ana"}, {"asunto", nullptr}, {"contenido", nullptr}};
    EXPECT_EQ(bien("agregar_sello_imagen", pedir)["deshacer"], "Agregar sello");
    Json l = bien("anotaciones", {{"id", id}});
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0]["tipo"], "Sello");
    // No subject was sent, so the one that comes back is the default.
    EXPECT_EQ(l[0]["asunto"], "Sello");
    // The type is compared exactly. The stamp above reported "pdf" in lower case, so "PDF" with
    // the same valid data is handled as an image and fails to decode.
    pedir["tipo"] = "PDF";
    pedir["datos"] = s["datos"];
    EXPECT_TRUE(mal("agregar_sello_imagen", pedir).starts_with("la imagen no es válida (PNG, JPEG o TIFF)"));
    // One byte over the limit. These zeros are not an image either, so getting the size message
    // shows that the length is checked before decoding.
    pedir["datos"] = Json(std::vector<int>(4194305, 0));
    EXPECT_EQ(mal("agregar_sello_imagen", pedir), "el sello es demasiado grande (máximo 4 MB)");
    // Of the three stamps sent, one was accepted: revision 1 on opening plus that single step.
    EXPECT_EQ(bien("info_documento", {{"id", id}})["revision"], 2);
}

// --- Formularios ------------------------------------------------------------------------------

TEST_F(Revision, FormularioDeCreaAAplanar) {
    uint32_t id = nuevo("formulario.pdf", 1);
    Json campo{{"nombre", "nombre"}, {"tipo", "Texto"}, {"pagina", 0}, {"caja", {72, 100, 272, 124}},
               {"opciones", Json::array()}, {"tamano", 0}, {"multilinea", false}, {"obligatorio", false}};
    EXPECT_EQ(bien("crear_campo", {{"id", id}, {"campo", campo}})["deshacer"], "Crear campo");
    // The same object is reused with another name, type and box; the remaining keys keep the
    // values of the text field. Sending it twice then provokes the repeated name.
    campo["nombre"] = "firma";
    campo["tipo"] = "Firma";
    campo["caja"] = {72, 200, 272, 260};
    bien("crear_campo", {{"id", id}, {"campo", campo}});
    EXPECT_EQ(mal("crear_campo", {{"id", id}, {"campo", campo}}), "ya existe un campo llamado «firma»");

    Json f = bien("formulario", {{"id", id}});
    ASSERT_EQ(f["campos"].size(), 2u);
    EXPECT_EQ(f["campos"][0]["nombre"], "nombre");
    // The box goes to PDF coordinates when the field is created and returns to view coordinates
    // when it is listed, so it is compared with a small tolerance instead of exactly.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(f["campos"][0]["cajas"][0]["caja"][i].get<double>(), (std::array{72, 100, 272, 124})[i], 0.1);
    // The signature order filters by type: the form has two fields and this list only has the one
    // called firma.
    Json firmas = bien("campos_firma", {{"id", id}});
    ASSERT_EQ(firmas.size(), 1u);
    EXPECT_EQ(firmas[0]["nombre"], "firma");
    EXPECT_EQ(firmas[0]["cajas"].size(), 1u);

    // The value carries the characters that XML must escape. They are checked twice: escaped in
    // the exported file, and back to their original form after importing it.
    EXPECT_EQ(bien("rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"nombre", "Ana <&> \"Pi\""})})}})["deshacer"], "Rellenar formulario");
    EXPECT_EQ(mal("rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"firma", "x"})})}}), "el campo «firma» es de firma: se rellena firmando");
    fs::path datos = carpeta_ / "datos.xfdf";
    bien("exportar_datos_formulario", {{"id", id}, {"ruta", datos.string()}});
    std::string x = leer(datos);
    EXPECT_NE(x.find("<field name=\"nombre\"><value>Ana &lt;&amp;&gt; &quot;Pi&quot;</value></field>"), std::string::npos) << x;
    // Signature fields have no value to fill in, so not even their name goes into the exported
    // data.
    EXPECT_EQ(x.find("firma"), std::string::npos);
    EXPECT_EQ(estado("xmllint --noout " + q(datos)), 0);

    // Clearing removes the values and not the fields, which is why the first field can still be
    // read on the next line. An absent value and an empty one are both accepted.
    EXPECT_EQ(bien("borrar_formulario", {{"id", id}})["deshacer"], "Borrar formulario");
    EXPECT_TRUE(bien("formulario", {{"id", id}})["campos"][0]["valor"].is_null() ||
                bien("formulario", {{"id", id}})["campos"][0]["valor"] == "");
    // The blanks before the brace must not prevent the file from being read. The unknown key is
    // skipped, unlike in rellenar_campos, where a field that does not exist is an error.
    fs::path js = archivo("datos.json", R"(  {"nombre": "Luis", "otro": "se ignora"})");
    EXPECT_EQ(bien("importar_datos_formulario", {{"id", id}, {"ruta", js.string()}})["deshacer"], "Importar datos de formulario");
    EXPECT_EQ(bien("formulario", {{"id", id}})["campos"][0]["valor"], "Luis");
    EXPECT_EQ(bien("importar_datos_formulario", {{"id", id}, {"ruta", datos.string()}})["deshacer"], "Importar datos de formulario");
    EXPECT_EQ(bien("formulario", {{"id", id}})["campos"][0]["valor"], "Ana <&> \"Pi\"");
    // The helper is called twice with the same name and data: it rewrites the same file and gives
    // the same path, which the expected message needs.
    EXPECT_TRUE(mal("importar_datos_formulario", {{"id", id}, {"ruta", archivo("malo.json", "{nombre").string()}})
                    .starts_with("no se pudieron importar los datos de " + archivo("malo.json", "{nombre").string() +
                                 ": JSON no válido"));
    // The bytes FF and FE are not valid UTF-8, so the failure is reported as a file that could not
    // be read and not as badly formed data. The hexadecimal escape ends at "<" because that is not
    // a hexadecimal digit.
    EXPECT_TRUE(mal("importar_datos_formulario", {{"id", id}, {"ruta", archivo("bin.xfdf", "\xff\xfe<").string()}})
                    .starts_with("no se pudo leer "));

    EXPECT_EQ(bien("eliminar_campo", {{"id", id}, {"nombre", "firma"}})["deshacer"], "Eliminar campo");
    EXPECT_EQ(bien("aplanar_formulario", {{"id", id}})["deshacer"], "Aplanar formulario");
    EXPECT_EQ(bien("formulario", {{"id", id}})["campos"].size(), 0u);
    // El valor queda dibujado en la página.
    fs::path ruta = carpeta_ / "aplanado.pdf";
    bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
    // Once flattened there is no field left to hold the value, so finding it with pdftotext means
    // it is now part of the page itself.
    EXPECT_NE(salida("pdftotext " + q(ruta) + " -").find("Ana"), std::string::npos);
}

// Campos cuya apariencia no dice su valor: un campo de varias líneas con la apariencia vieja de
// una sola, uno de una línea que aún muestra otro texto y uno bien dibujado (con un cuadrito
// rojo que solo tiene su apariencia). Con /NeedAppearances, también la apariencia que no se
// puede leer (una fuente que no está) se dibuja de nuevo.
std::string pdf_campos_viejos(bool pide) {
    // The last two numbers are the field flags, where 4096 is the multiline bit of PDF, and the
    // object number of the appearance. Accented letters are written with a double backslash so
    // that the octal escape reaches the PDF: \355 is í and \361 is ñ in WinAnsi.
    auto widget = [](const char* nombre, const char* v, const char* rect, int ff, int ap) {
        return std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + nombre + ") /V (" + v + ") /Ff " +
               std::to_string(ff) + " /Rect [" + rect + "] /P 3 0 R /F 4 /AP << /N " + std::to_string(ap) +
               " 0 R >> >>";
    };
    // The box of each appearance measures the same as its field: 372 - 72 = 300 wide, and 60 or 20
    // high. Its resources define Helv and nothing else, so a content that asks for the font Nada
    // cannot find it.
    auto forma = [](const std::string& contenido, const char* caja) {
        return prueba::flujo(contenido, std::string("/Type /XObject /Subtype /Form /BBox [") + caja +
                                            "] /Resources << /Font << /Helv 4 0 R >> >>");
    };
    // Objects are numbered by their position in this list: 1 catalogue, 2 page tree, 3 page, 4
    // font, 5 to 8 fields, 9 to 12 appearances. The references are written by hand, so inserting
    // an element in the middle means renumbering those that point past it.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R] /DR << /Font << /Helv 4 0 R >> >> "
        "/DA (/Helv 0 Tf 0 g)" + std::string(pide ? " /NeedAppearances true" : "") + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        widget("notas", "L\\355nea uno\\nL\\355nea dos", "72 600 372 660", 4096, 9),
        widget("ciudad", "Madrid", "72 500 372 520", 0, 10),
        widget("pais", "Espa\\361a", "72 400 372 420", 0, 11),
        widget("codigo", "ZX81", "72 300 372 320", 0, 12),
        forma("/Tx BMC BT /Helv 10 Tf 2 45 Td (L\\355nea uno) Tj ET EMC", "0 0 300 60"),
        forma("/Tx BMC BT /Helv 10 Tf 2 5 Td (Sevilla) Tj ET EMC", "0 0 300 20"),
        forma("1 0 0 rg 0 0 4 4 re f /Tx BMC BT /Helv 10 Tf 6 5 Td (Espa\\361a) Tj ET EMC", "0 0 300 20"),
        forma("/Tx BMC BT /Nada 10 Tf 2 5 Td (Pepe) Tj ET EMC", "0 0 300 20"),
    });
}

TEST_F(Revision, AplanarDibujaElValorDeCadaCampo) {
    for (bool pide : {false, true}) {
        SCOPED_TRACE(pide ? "con /NeedAppearances" : "sin /NeedAppearances");
        // Both rounds write the same file name. That is why the document is closed at the end of
        // the loop: the second round must not rewrite a file that is still open.
        uint32_t id = abrir(archivo("viejos.pdf", pdf_campos_viejos(pide)));
        EXPECT_EQ(bien("formulario", {{"id", id}})["campos"][0]["valor"], "Línea uno\nLínea dos");
        EXPECT_EQ(bien("aplanar_formulario", {{"id", id}})["deshacer"], "Aplanar formulario");
        fs::path ruta = carpeta_ / "viejos-plano.pdf";
        bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
        const std::string texto = salida("pdftotext -layout " + q(ruta) + " -");
        // The line break is part of the search: it shows that the value was drawn on two lines and
        // not run together as in a single-line field.
        EXPECT_NE(texto.find("Línea uno\n"), std::string::npos) << texto;
        EXPECT_NE(texto.find("Línea dos"), std::string::npos) << texto;
        EXPECT_NE(texto.find("Madrid"), std::string::npos) << texto;
        // Sevilla is what the old appearance showed and Madrid the value of the field. One must
        // appear and the other must not, so that the old drawing is replaced and not merely
        // covered.
        EXPECT_EQ(texto.find("Sevilla"), std::string::npos) << texto;
        EXPECT_NE(texto.find("España"), std::string::npos) << texto;
        // La apariencia que ya decía su valor se queda: su cuadrito rojo sigue.
        EXPECT_NE(salida("qpdf --qdf --object-streams=disable " + q(ruta) + " -").find("1 0 0 rg 0 0 4 4 re f"),
                  std::string::npos);
        // La que no se puede leer, solo si el formulario pide apariencias.
        EXPECT_EQ(texto.find("ZX81") != std::string::npos, pide) << texto;
        bien("cerrar_documento", {{"id", id}});
    }
}

// --- Protección -------------------------------------------------------------------------------

TEST_F(Revision, ProtegerGuardarQuitar) {
    uint32_t id = nuevo("proteger.pdf");
    Json perm{{"impresion", "BajaResolucion"}, {"cambios", "Comentarios"}, {"copiar", false}, {"accesibilidad", true}};
    // Restricciones sin contraseña de permisos: nadie podría levantarlas, se rechazan.
    EXPECT_EQ(mal("proteger_documento", {{"id", id}, {"apertura", "abre"}, {"permisosContrasena", ""}, {"permisos", perm}}),
              "para restringir los permisos hace falta una contraseña de permisos: indícala o concede todos los permisos");
    // The rejected attempt must not leave a half-prepared protection behind.
    EXPECT_FALSE(bien("estado_seguridad", {{"id", id}})["protegido"]);

    // The two passwords differ only in the case of one letter, and they are accepted as different.
    // The equality check rejects identical ones, as the table of badly formed requests shows.
    Json info = bien("proteger_documento", {{"id", id}, {"apertura", "abre"}, {"permisosContrasena", "Abre"}, {"permisos", perm}});
    EXPECT_TRUE(info["protegido"]);
    EXPECT_FALSE(info["restringido"]);
    EXPECT_TRUE(info["modificado"]);
    // Protecting is not an undoable step: the revision stays and there is nothing to undo, but the
    // document does count as modified because the protection is applied on saving.
    EXPECT_EQ(info["revision"], 1);
    EXPECT_TRUE(info["deshacer"].is_null());
    Json est = bien("estado_seguridad", {{"id", id}});
    // The whole object is compared, so a key that is added, missing or renamed also makes the test
    // fail. The permissions are already unlocked because whoever has just set the protection is
    // not restricted by it.
    EXPECT_EQ(est, Json::parse(R"({"protegido":true,"metodo":"AES de 256 bits","requiere_apertura":true,
        "permisos":{"impresion":"BajaResolucion","cambios":"Comentarios","copiar":false,"accesibilidad":true},
        "restringe":true,"permisos_desbloqueados":true})"));
    // Preparada y sin guardar: no hay archivo cifrado contra el que desbloquear.
    EXPECT_EQ(mal("desbloquear_permisos", {{"id", id}, {"contrasena", "Abre"}}), "el documento no está protegido");
    // Ninguna respuesta lleva una contraseña.
    EXPECT_EQ(info.dump().find("Abre"), std::string::npos);

    fs::path ruta = carpeta_ / "protegido.pdf";
    bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
    // Opened with the opening password, so qpdf lists what a reader without the permissions
    // password may do. Revision 6 is the one used with 256-bit AES.
    std::string cif = salida("qpdf --show-encryption --password=abre " + q(ruta));
    EXPECT_NE(cif.find("R = 6"), std::string::npos) << cif;
    EXPECT_NE(cif.find("print low resolution: allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("print high resolution: not allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("extract for any purpose: not allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("extract for accessibility: allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("modify annotations: allowed"), std::string::npos) << cif;
    // The requested level was comments, and it also brings filling in forms; page assembly and
    // other changes stay out.
    EXPECT_NE(cif.find("modify forms: allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("modify other: not allowed"), std::string::npos) << cif;
    EXPECT_NE(cif.find("modify document assembly: not allowed"), std::string::npos) << cif;
    EXPECT_EQ(estado("pdfinfo -upw abre " + q(ruta)), 0);
    EXPECT_EQ(estado("pdfinfo -opw Abre " + q(ruta)), 0);
    // The other half of the check: both passwords open the file, and without one it must fail.
    EXPECT_NE(estado("pdfinfo " + q(ruta)), 0);
    // Tras guardar, desbloquear clasifica contra el archivo escrito.
    EXPECT_EQ(mal("desbloquear_permisos", {{"id", id}, {"contrasena", "abre"}}), "la contraseña de permisos no es correcta");
    // Unlocking changes what the session may do, not the document, so after saving it must not be
    // marked as modified again.
    EXPECT_FALSE(bien("desbloquear_permisos", {{"id", id}, {"contrasena", "Abre"}})["modificado"]);
    bien("cerrar_documento", {{"id", id}});

    // Abierto con la de apertura queda restringido; la de permisos lo desbloquea.
    id = abrir(ruta, "abre");
    info = bien("info_documento", {{"id", id}});
    EXPECT_TRUE(info["restringido"]);
    // A refusal for lack of permissions is the fixed word PERMISOS and not a sentence, and it is
    // the same for every kind of order refused in these tests.
    EXPECT_EQ(mal("quitar_seguridad", {{"id", id}}), "PERMISOS");
    info = bien("desbloquear_permisos", {{"id", id}, {"contrasena", "Abre"}});
    EXPECT_FALSE(info["restringido"]);
    EXPECT_FALSE(info["modificado"]);
    info = bien("quitar_seguridad", {{"id", id}});
    EXPECT_FALSE(info["protegido"]);
    // Removing the protection, like adding it, stays pending until the document is saved. The next
    // lines save it elsewhere and ask qpdf whether it is still encrypted.
    EXPECT_TRUE(info["modificado"]);
    fs::path claro = carpeta_ / "claro.pdf";
    bien("guardar", {{"id", id}, {"ruta", claro.string()}});
    EXPECT_NE(salida("qpdf --show-encryption " + q(claro)).find("File is not encrypted"), std::string::npos);

    // Sólo contraseña de permisos: abre sin contraseña, con los permisos pedidos.
    uint32_t otro = nuevo("solo-permisos.pdf");
    Json imprimir = kTodos;
    imprimir["impresion"] = "No";
    bien("proteger_documento", {{"id", otro}, {"apertura", ""}, {"permisosContrasena", "dueno"}, {"permisos", imprimir}});
    est = bien("estado_seguridad", {{"id", otro}});
    EXPECT_FALSE(est["requiere_apertura"]);
    EXPECT_TRUE(est["restringe"]);
    fs::path sp = carpeta_ / "solo-permisos-guardado.pdf";
    bien("guardar", {{"id", otro}, {"ruta", sp.string()}});
    // With no opening password the file opens freely even though it is encrypted; the restriction
    // on printing travels with it all the same.
    EXPECT_EQ(estado("pdfinfo " + q(sp)), 0);
    EXPECT_NE(salida("qpdf --show-encryption " + q(sp)).find("print low resolution: not allowed"), std::string::npos);
}

// Archivos de qpdf con cada clase de cambios: cada orden se rechaza o no según la matriz, y
// todas pasan tras desbloquear, salvo cambiar las propiedades, que no se admite en un
// documento protegido.
TEST_F(Revision, MatrizDePermisosConArchivosDeQpdf) {
    fs::path claro = archivo("matriz.pdf", prueba::pdf_simple(2, "Texto secreto"));
    struct Caso {
        const char* modify;
        // The order of the columns is that of the orders in intentos, and the two are joined by
        // index: changing one means changing the other.
        std::array<bool, 4> permite;  // páginas, formularios, comentarios, contenido
    };
    const Caso casos[] = {
        {"none", {false, false, false, false}},
        {"assembly", {true, false, false, false}},
        {"form", {false, true, false, false}},
        {"annotate", {false, true, true, false}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modify);
        fs::path cif = carpeta_ / (std::string("matriz-") + c.modify + ".pdf");
        // u is the opening password and o the permissions one, 256 is the key length, and the lone
        // -- closes the encryption options. Failing here is fatal because without the file the
        // rest of the round means nothing.
        ASSERT_EQ(estado("qpdf --encrypt u o 256 --modify=" + std::string(c.modify) + " --print=none --extract=n -- " +
                         q(claro) + " " + q(cif)),
                  0);
        uint32_t id = abrir(cif, "u");
        // It is a function so that the same four orders can be repeated after unlocking. The
        // braces guarantee that they run from left to right, so each result falls into its column.
        // The orders that succeed really change the document, but none of them prevents the next
        // ones.
        auto intentos = [&] {
            return std::array{
                invocar("girar_paginas", {{"id", id}, {"paginas", {0}}, {"grados", 90}}),
                invocar("borrar_formulario", {{"id", id}}),
                invocar("agregar_anotacion", nota(id)),
                invocar("fijar_marcadores", {{"id", id},
                                             {"marcadores", {{{"titulo", "M"}, {"pagina", 0}, {"y", nullptr}, {"abierto", true},
                                                              {"hijos", Json::array()}}}}}),
            };
        };
        auto r = intentos();
        // The first pass runs with the opening password, so it is the file's permissions that
        // decide. A refused order must give the fixed word and not some other error that would
        // also count as a failure.
        for (std::size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(r[k].ok, c.permite[k]) << r[k].cuerpo;
            if (!c.permite[k]) {
                EXPECT_EQ(r[k].cuerpo, "PERMISOS");
            }
        }
        // Sin copia no salen ni el texto ni las imágenes.
        EXPECT_EQ(mal("exportar_texto", {{"id", id}, {"ruta", (carpeta_ / "t.txt").string()}}), "PERMISOS");
        EXPECT_EQ(mal("exportar_imagenes", {{"id", id}, {"carpeta", carpeta_.string()}, {"formato", "Png"}, {"dpi", 72}, {"paginas", nullptr}}),
                  "PERMISOS");
        // Proteger de nuevo levantaría las restricciones: se rechaza también.
        EXPECT_EQ(mal("proteger_documento", {{"id", id}, {"apertura", "x"}, {"permisosContrasena", "y"}, {"permisos", kTodos}}), "PERMISOS");
        // The password that opened the document is not enough to unlock it: the permissions one is
        // required.
        EXPECT_EQ(mal("desbloquear_permisos", {{"id", id}, {"contrasena", "u"}}), "la contraseña de permisos no es correcta");
        EXPECT_TRUE(bien("desbloquear_permisos", {{"id", id}, {"contrasena", "o"}})["restringido"] == false);
        r = intentos();
        for (std::size_t k = 0; k < 4; ++k) EXPECT_TRUE(r[k].ok) << k << ": " << r[k].cuerpo;
        // Las propiedades de un documento protegido no se cambian, con permisos o sin ellos.
        EXPECT_EQ(mal("fijar_propiedades", {{"id", id}, {"titulo", "t"}, {"autor", nullptr}, {"asunto", nullptr}, {"palabras", nullptr}}),
                  "el documento está protegido: quita la seguridad antes de cambiar sus propiedades");
        // The same export that was refused above, now accepted: unlocking also lifts the ban on
        // copying.
        EXPECT_TRUE(bien("exportar_texto", {{"id", id}, {"ruta", (carpeta_ / "t.txt").string()}}).is_null());
        bien("cerrar_documento", {{"id", id}});
    }
    // Todos los cambios pero sin imprimir ni copiar: proteger de nuevo tampoco vale.
    fs::path cif = carpeta_ / "matriz-todo.pdf";
    // No --modify is given, so qpdf leaves every change allowed. Turning the page works, which
    // shows that it is the bans on printing and copying that block a new protection.
    ASSERT_EQ(estado("qpdf --encrypt u o 256 --print=none --extract=n -- " + q(claro) + " " + q(cif)), 0);
    uint32_t id = abrir(cif, "u");
    EXPECT_TRUE(bien("girar_paginas", {{"id", id}, {"paginas", {0}}, {"grados", 90}}).is_object());
    EXPECT_EQ(mal("proteger_documento", {{"id", id}, {"apertura", "x"}, {"permisosContrasena", "y"}, {"permisos", kTodos}}), "PERMISOS");
    EXPECT_EQ(mal("quitar_seguridad", {{"id", id}}), "PERMISOS");
    bien("desbloquear_permisos", {{"id", id}, {"contrasena", "o"}});
    // After unlocking with o, the order refused three lines earlier goes through with the same
    // arguments.
    EXPECT_TRUE(bien("proteger_documento", {{"id", id}, {"apertura", "x"}, {"permisosContrasena", "y"}, {"permisos", kTodos}})["protegido"]);
}

// --- Enlaces -----------------------------------------------------------------------------------

TEST_F(Revision, EnlacesPorSuPosicion) {
    uint32_t id = nuevo("enlaces.pdf");
    Json url{{"Url", "ejemplo.org"}};
    // Esquinas al revés: la misma caja que en orden.
    Json info = bien("enlace_crear", {{"id", id}, {"pagina", 0}, {"caja", {300, 500, 100, 400}}, {"destino", url}});
    EXPECT_EQ(info["deshacer"], "Agregar enlace");
    fs::path ruta = carpeta_ / "enlaces-guardado.pdf";
    bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
    // qpdf puts each element of an array on its own line. tr turns every run of blanks and line
    // breaks into one space, so the rectangle can be searched for as a single string.
    std::string qdf = salida("qpdf --qdf --object-streams=disable " + q(ruta) + " - | tr -s ' \\n' ' '");
    EXPECT_NE(qdf.find("(https://ejemplo.org)"), std::string::npos) << qdf;
    // The corners (300, 500) and (100, 400) come out sorted as 100 400 300 500. The numbers are
    // not flipped vertically: links take PDF coordinates with the origin at the bottom, unlike the
    // boxes of comments, where 72 becomes 720.
    EXPECT_NE(qdf.find("/Rect [ 100 400 300 500 ]"), std::string::npos) << qdf;
    // Sin caja ni destino: se reescribe igual, con su paso.
    EXPECT_EQ(bien("enlace_modificar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"caja", nullptr}, {"destino", nullptr}})["deshacer"],
              "Modificar enlace");
    // Creating took the revision to 2 and the two changes take it to 3 and 4. The box is missing
    // here and null in the previous order, and both mean leaving it as it is.
    EXPECT_EQ(bien("enlace_modificar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"destino", {{"Pagina", {{"pagina", 1}}}}}})["revision"], 4);
    EXPECT_EQ(mal("enlace_modificar", {{"id", id}, {"pagina", 0}, {"indice", 1}, {"caja", nullptr}, {"destino", nullptr}}),
              "la página tiene 1 enlaces; no existe el 1");
    // The box is 40 wide but only 1.5 high, and that is enough to reject it.
    EXPECT_EQ(mal("enlace_crear", {{"id", id}, {"pagina", 0}, {"caja", {10, 10, 50, 11.5}}, {"destino", url}}),
              "el rectángulo del enlace es demasiado pequeño");
    EXPECT_EQ(mal("enlace_crear", {{"id", id}, {"pagina", 0}, {"caja", {10, 10, 50, 50}}, {"destino", {{"Otro", "x"}}}}),
              "ese tipo de destino no se puede asignar desde Brevian");
    // When creating, the box is required, so leaving it out is already an error in the arguments,
    // unlike when modifying.
    EXPECT_TRUE(mal("enlace_crear", {{"id", id}, {"pagina", 0}, {"destino", url}}).starts_with(invalido("caja", "enlace_crear")));
    EXPECT_EQ(bien("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}})["deshacer"], "Eliminar enlace");
    EXPECT_EQ(mal("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}}), "la página tiene 0 enlaces; no existe el 0");

    // Con sólo comentarios permitidos: "PERMISOS", pero el error del motor va antes.
    fs::path cif = carpeta_ / "enlaces-comentar.pdf";
    // Encrypted from the copy saved after creating the link, so it has exactly one: the later
    // changes and the deletion stayed in memory. Hence the "1 enlaces" in the last message.
    ASSERT_EQ(estado("qpdf --encrypt u o 256 --modify=annotate -- " + q(ruta) + " " + q(cif)), 0);
    uint32_t r = abrir(cif, "u");
    // Index 0 exists, so what stops the order is the permission. With index 5 the missing link is
    // reported even though the permission is lacking too.
    EXPECT_EQ(mal("enlace_borrar", {{"id", r}, {"pagina", 0}, {"indice", 0}}), "PERMISOS");
    EXPECT_EQ(mal("enlace_borrar", {{"id", r}, {"pagina", 0}, {"indice", 5}}), "la página tiene 1 enlaces; no existe el 5");
}

// --- Exportación ------------------------------------------------------------------------------

TEST_F(Revision, ExportarTextoEImagenes) {
    // The doubled extension is deliberate: the image names expected below start with exportar_, so
    // both endings have to be removed.
    fs::path fuente = archivo("exportar.pdf.pdf", prueba::pdf_simple(3, "Linea de prueba"));
    uint32_t id = abrir(fuente);
    fs::path txt = carpeta_ / "texto.txt";
    bien("exportar_texto", {{"id", id}, {"ruta", txt.string()}});
    std::string nuestro = leer(txt);
    std::string suyo = salida("pdftotext -layout -enc UTF-8 " + q(fuente) + " -");
    // Pages are separated by a form feed after the line break of the last line. It goes between
    // pages, so the text must not end with one.
    EXPECT_NE(nuestro.find("Linea de prueba\n\fLinea de prueba\n\fLinea de prueba"), std::string::npos) << nuestro;
    EXPECT_NE(suyo.find("Linea de prueba"), std::string::npos);
    EXPECT_FALSE(nuestro.ends_with("\f"));
    // No sobre el archivo del documento abierto.
    EXPECT_TRUE(mal("exportar_texto", {{"id", id}, {"ruta", fuente.string()}}).starts_with("no se puede escribir sobre"));

    fs::path dir = carpeta_ / "imagenes";
    fs::create_directories(dir);
    // The pages are asked for out of order: the paths come back in the order requested, 2 and then
    // 0, and the names count from 1, pagina3 and pagina1.
    Json rutas = bien("exportar_imagenes", {{"id", id}, {"carpeta", dir.string()}, {"formato", "Png"}, {"dpi", 150}, {"paginas", {2, 0}}});
    ASSERT_EQ(rutas.size(), 2u);
    EXPECT_EQ(rutas[0], (dir / "exportar_pagina3.png").string());
    EXPECT_EQ(rutas[1], (dir / "exportar_pagina1.png").string());
    ASSERT_EQ(estado("pdftoppm -r 150 -png -f 1 -l 1 " + q(fuente) + " " + q(dir / "suyo")), 0);
    auto nuestra = brevian::motor::decodificar_png(leer(dir / "exportar_pagina1.png"));
    fs::path suya_ruta;
    // pdftoppm decides how many digits the page number has in its file name, so the file is looked
    // for by its prefix instead of composing the name.
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename().string().starts_with("suyo")) suya_ruta = e.path();
    }
    auto suya = brevian::motor::decodificar_png(leer(suya_ruta));
    ASSERT_TRUE(nuestra && suya);
    // Only the sizes are compared, since two renderers do not draw identical pixels. A page of 612
    // by 792 points at 150 dots per inch gives 1275 by 1650.
    EXPECT_EQ(nuestra->ancho, suya->ancho);
    EXPECT_EQ(nuestra->alto, suya->alto);
    for (const char* f : {"Jpeg", "Tiff"}) {
        Json r = bien("exportar_imagenes", {{"id", id}, {"carpeta", dir.string()}, {"formato", f}, {"dpi", 36}, {"paginas", {1}}});
        // file recognises the format by its content, so this checks what was really encoded and
        // not just the extension.
        EXPECT_NE(salida("file " + q(r[0].get<std::string>())).find(f[0] == 'J' ? "JPEG" : "TIFF"), std::string::npos);
    }
    // Un fallo a mitad deja los archivos de antes enteros y ningún temporal.
    std::string antes = leer(dir / "exportar_pagina1.png");
    mal("exportar_imagenes", {{"id", id}, {"carpeta", dir.string()}, {"formato", "Jpeg"}, {"dpi", 72}, {"paginas", {0, 9}}});
    EXPECT_EQ(leer(dir / "exportar_pagina1.png"), antes);
    mal("exportar_imagenes", {{"id", id}, {"carpeta", (dir / "no-hay").string()}, {"formato", "Png"}, {"dpi", 72}, {"paginas", {0}}});
    // Run after both failures, one for a page that does not exist and one for a missing folder, so
    // leftovers of either would be seen here.
    for (const auto& e : fs::directory_iterator(dir)) EXPECT_FALSE(e.path().filename().string().ends_with(".tmp")) << e.path();
    // Exporting only reads the document, whether it succeeds or fails, so the revision is still
    // that of opening.
    EXPECT_EQ(bien("info_documento", {{"id", id}})["revision"], 1);
}

}  // namespace
