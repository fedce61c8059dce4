// Las órdenes de servicio de documento por el despachador: argumentos mal formados, forma
// de las respuestas y ediciones con deshacer, contra el hilo del motor de verdad.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "src/arranque.hpp"
#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"
#include "tests/motor/ordenes_prueba.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

using prueba::Resp;

// The calls to `archivo` and `invocar` go through the inherited fixture: a request carries a
// command name and its arguments, and the reply exposes `ok`, the raw text `cuerpo` and the parsed
// `valor()`. Because `nuevo_documento` is static, it can use only what needs no fixture object, so
// `carpeta_` appears in the test bodies instead.
class Servicios : public prueba::ConMotor {
protected:
    // Documento nuevo de n + 1 páginas, abierto por combinar_archivos.
    static uint32_t nuevo_documento(std::size_t n = 3) {
        // The default gives 3 + 1 = 4 pages. The cases below count on that: `[0,1,2,3]` means the
        // whole document, and `{3,2,1,0}` is a full permutation.
        auto a = archivo("a.pdf", prueba::pdf_simple(n, "A"));
        auto b = archivo("b.pdf", prueba::pdf_simple(1, "B"));
        auto r = invocar("combinar_archivos", Json{{"rutas", {a, b}}});
        // A non-fatal check, because the ASSERT macros need a function that returns void and this
        // one returns the id.
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return r.valor()["id"].get<uint32_t>();
    }

};

// The key comes first in the parameters, and the text that follows the colon is passed in last.
// Passing "…" as that text marks the whole message as a prefix for the loop in
// PeticionesMalFormadas.
std::string invalido(const char* clave, const char* orden, const std::string& texto) {
    return std::string("invalid args `") + clave + "` for command `" + orden + "`: " + texto;
}
// Takes the command before the key, the reverse of `invalido`. With "girar_paginas" and "grados"
// it gives "invalid args `grados` for command `girar_paginas`: command girar_paginas missing
// required key grados".
std::string falta(const char* orden, const char* clave) {
    return invalido(clave, orden, std::string("command ") + orden + " missing required key " + clave);
}

// Sends broken requests one after another against a single document, then checks that its revision
// has not moved. The cases can share the document because none of them may change it.
TEST_F(Servicios, PeticionesMalFormadas) {
    uint32_t id = nuevo_documento();
    // The id is spliced into raw JSON text, so a case fails for its intended reason and not
    // because the document is unknown.
    const std::string sid = std::to_string(id);
    struct Caso {
        const char* orden;
        std::string args;
        std::string error;  // exacto, o prefijo si termina en "…"
    };
    // The first group fails while arguments are decoded and so names the key and the command; the
    // second group decodes well and fails in the job with a plain message. With both `id` and
    // `paginas` missing, `id` is the one reported. Page indices start at 0 but messages count from
    // 1, so index 9 is reported as "la página 10".
    const Caso casos[] = {
        {"girar_paginas", R"({"id":)" + sid + R"(,"paginas":[0]})", falta("girar_paginas", "grados")},
        {"girar_paginas", R"({"id":-1,"paginas":[0],"grados":90})", invalido("id", "girar_paginas", "…")},
        {"girar_paginas", R"({"id":1.5,"paginas":[0],"grados":90})", invalido("id", "girar_paginas", "…")},
        {"girar_paginas", R"({"id":"1","paginas":[0],"grados":90})", invalido("id", "girar_paginas", "…")},
        {"girar_paginas", R"({"grados":90})", falta("girar_paginas", "id")},
        {"girar_paginas", R"({"id":)" + sid + R"(,"paginas":[-1],"grados":90})", invalido("paginas", "girar_paginas", "…")},
        {"mover_paginas", R"({"id":)" + sid + R"(,"paginas":[0],"destino":-2})", invalido("destino", "mover_paginas", "…")},
        {"insertar_desde_archivo", R"({"id":)" + sid + R"(,"ruta":"x.pdf","paginasOrigen":null})",
         falta("insertar_desde_archivo", "posicion")},
        {"reemplazar_paginas", R"({"id":)" + sid + R"(,"paginas":[0],"ruta":"x","paginasOrigen":null})",
         invalido("paginasOrigen", "reemplazar_paginas", "…")},
        {"extraer_paginas", R"({"id":)" + sid + R"(,"paginas":[0],"ruta":"x"})", falta("extraer_paginas", "eliminar")},
        {"recortar_margenes", R"({"id":)" + sid + R"(,"paginas":[0],"margenes":[1,2,3]})",
         invalido("margenes", "recortar_margenes", "…")},
        {"quitar_capas", R"({"id":)" + sid + R"(,"tipos":["Sello"]})", invalido("tipos", "quitar_capas", "…")},
        {"fijar_marcadores", R"({"id":)" + sid + R"(,"marcadores":[{"titulo":"a","abierto":true}]})",
         invalido("marcadores", "fijar_marcadores", "…")},
        {"exportar_adjunto", R"({"id":)" + sid + R"(,"nombre":"a"})", falta("exportar_adjunto", "ruta")},
        {"dividir", R"({"id":)" + sid + R"(,"modo":"cada","carpeta":"/tmp","n":-1})", invalido("n", "dividir", "…")},
        {"combinar_archivos", R"({"rutas":"a.pdf"})", invalido("rutas", "combinar_archivos", "…")},
        {"etiquetar_paginas", R"({"id":)" + sid + R"(,"rangos":[{"desde":0}]})", invalido("rangos", "etiquetar_paginas", "…")},
        // Cuerpos: errores del trabajo.
        {"girar_paginas", R"({"id":)" + sid + R"(,"paginas":[],"grados":90})", "no hay páginas seleccionadas"},
        {"girar_paginas", R"({"id":)" + sid + R"(,"paginas":[0,9],"grados":90})", "la página 10 no existe"},
        {"eliminar_paginas", R"({"id":)" + sid + R"(,"paginas":[0,1,2,3]})",
         "no se pueden eliminar todas las páginas de un documento"},
        {"dividir", R"({"id":)" + sid + R"(,"modo":"mitad","carpeta":"/tmp"})", "modo de división desconocido: mitad"},
        {"combinar_archivos", R"({"rutas":["a.pdf"]})", "añade al menos dos archivos para combinar"},
        {"encabezado_pie",
         R"({"id":)" + sid + R"(,"cfg":{"arriba":["","",""],"abajo":["","",""],"tamano":9,"color":[0,0,0],"negrita":false,"margenes":[36,36,36,36],"bates":{"prefijo":"","sufijo":"","inicio":1,"digitos":65536}}})",
         "el número de Bates no puede tener más de 65535 dígitos"},
        {"quitar_adjunto", R"({"id":)" + sid + R"(,"nombre":"no.txt"})", "no hay ningún adjunto llamado «no.txt»"},
        {"propiedades_documento", R"({"id":4000})", "no hay ningún documento abierto con id 4000"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.orden) + " " + c.args);
        // Sent as raw text and not as a `Json` object, so the exact literal of the case reaches
        // the dispatcher.
        auto r = invocar(c.orden, c.args.c_str());
        EXPECT_FALSE(r.ok);
        // The marker takes several bytes in UTF-8, hence the comparison and the cut by its
        // `size()` and not by one character.
        if (c.error.ends_with("…")) {
            std::string prefijo = c.error.substr(0, c.error.size() - std::string("…").size());
            // `substr` clamps its length, so a reply shorter than the prefix gives a failed
            // comparison and not an exception.
            EXPECT_EQ(r.cuerpo.substr(0, prefijo.size()), prefijo) << r.cuerpo;
            // Something has to follow the prefix: an error that stops at the colon would tell the
            // user nothing.
            EXPECT_GT(r.cuerpo.size(), prefijo.size());
        } else {
            EXPECT_EQ(r.cuerpo, c.error);
        }
    }
    // Nada cambió.
    auto info = invocar("info_documento", Json{{"id", id}});
    // A new document starts at revision 1, so this value shows that no rejected request was
    // counted as an edit.
    EXPECT_EQ(info.valor()["revision"], 1);
    // Carga de bytes.
    auto r = invocar("capas_presentes", Json(), true);
    // The third argument of `invocar` sends the request as a bytes payload. Keys cannot be looked
    // up there, so the first required one, `id`, is reported with its own explanation.
    EXPECT_EQ(r.cuerpo, invalido("id", "capas_presentes",
                                 "command capas_presentes expected a value for key id but the IPC call used a bytes payload"));
}

// Runs page, layer, property and bookmark edits through a full cycle of edit, undo, redo and undo,
// comparing the labels and the page list at each stage.
TEST_F(Servicios, EdicionesConDeshacerPorElDespachador) {
    uint32_t id = nuevo_documento();
    Json base{{"id", id}};
    auto r1 = invocar("girar_paginas", Json{{"id", id}, {"paginas", {0}}, {"grados", 90}});
    auto r2 = invocar("girar_paginas", Json{{"id", id}, {"paginas", {0}}, {"grados", 90}});
    ASSERT_TRUE(r1.ok && r2.ok) << r1.cuerpo << r2.cuerpo;
    // The same rotation twice is two separate edits, each raising the revision by one; equal
    // arguments are not merged.
    EXPECT_EQ(r2.valor()["revision"].get<int>(), r1.valor()["revision"].get<int>() + 1);
    EXPECT_EQ(r2.valor()["deshacer"], "Girar páginas");

    struct Caso {
        // `args` holds what is particular to the command; the loop adds the `id`.
        const char* orden;
        Json args;
        const char* etiqueta;
    };
    // Each case starts from the same four pages because the previous one ends undone. For the same
    // reason "quitar_capas" finds no background left by "fondo", and it is still expected to
    // record a step.
    const Caso casos[] = {
        {"eliminar_paginas", {{"paginas", {1}}}, "Eliminar páginas"},
        {"mover_paginas", {{"paginas", {0}}, {"destino", 2}}, "Mover páginas"},
        {"reordenar_paginas", {{"orden", {3, 2, 1, 0}}}, "Reordenar páginas"},
        {"insertar_en_blanco", {{"posicion", 0}, {"referencia", 50}}, "Insertar página en blanco"},
        {"recortar_margenes", {{"paginas", {0}}, {"margenes", {1, 2, 3, 4}}}, "Recortar páginas"},
        {"etiquetar_paginas", {{"rangos", {{{"desde", 0}, {"estilo", "R"}, {"prefijo", ""}, {"inicio", 1}}}}},
         "Etiquetas de página"},
        {"fondo", {{"color", {1, 0, 0}}, {"opacidad", 0.5}}, "Fondo"},
        {"quitar_capas", {{"tipos", {"Fondo"}}}, "Quitar capas"},
        {"fijar_propiedades", {{"titulo", "T"}}, "Propiedades del documento"},
        {"fijar_marcadores", {{"marcadores", {{{"titulo", "a"}, {"abierto", true}, {"hijos", Json::array()}}}}},
         "Marcadores"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.orden);
        Json a = c.args;
        a["id"] = id;
        // Read again in each round, so the check of the revision does not depend on how undo and
        // redo count.
        auto antes = invocar("info_documento", base).valor();
        auto r = invocar(c.orden, a);
        // Fatal, because after a failed edit the undo below would take back an earlier step and
        // confuse the remaining cases.
        ASSERT_TRUE(r.ok) << r.cuerpo;
        EXPECT_EQ(r.valor()["deshacer"], c.etiqueta);
        EXPECT_EQ(r.valor()["revision"], antes["revision"].get<int>() + 1);
        auto d = invocar("deshacer", base);
        ASSERT_TRUE(d.ok);
        // Undo must give back the same page list, and the label moves from the undo side to the
        // redo side.
        EXPECT_EQ(d.valor()["paginas"], antes["paginas"]);
        EXPECT_EQ(d.valor()["rehacer"], c.etiqueta);
        auto h = invocar("rehacer", base);
        EXPECT_EQ(h.valor()["deshacer"], c.etiqueta);
        // Leaves the document as the next case needs it: with four pages in their original order.
        ASSERT_TRUE(invocar("deshacer", base).ok);
    }
}

TEST_F(Servicios, FormaDeLasRespuestas) {
    uint32_t id = nuevo_documento(1);
    Json base{{"id", id}};
    auto p = invocar("propiedades_documento", base);
    ASSERT_TRUE(p.ok) << p.cuerpo;
    std::vector<std::string> claves;
    Json v = p.valor();
    for (auto it = v.begin(); it != v.end(); ++it) claves.push_back(it.key());
    // Comparing vectors checks the order of the keys as well as their names, so reordering the
    // fields of the reply breaks this.
    EXPECT_EQ(claves, (std::vector<std::string>{"titulo", "autor", "asunto", "palabras_clave", "creador", "productor",
                                                "creacion", "modificacion", "version_pdf", "paginas", "cifrado"}));
    EXPECT_EQ(p.valor()["paginas"], 2);
    // The reply is a pair, written as an array: the bookmark list and a flag. These comparisons
    // also fix the compact text, without spaces.
    EXPECT_EQ(invocar("marcadores_documento", base).cuerpo, "[[],true]");
    EXPECT_EQ(invocar("adjuntos_documento", base).cuerpo, "[]");
    EXPECT_EQ(invocar("capas_presentes", base).cuerpo, "[]");
    // Un argumento opcional igual ausente que nulo; una clave ajena no cuenta.
    auto f = invocar("fijar_propiedades", Json{{"id", id}, {"titulo", nullptr}, {"palabras_clave", "x"}});
    ASSERT_TRUE(f.ok) << f.cuerpo;
    // The reply spells this field `palabras_clave`, but in the arguments that spelling is the
    // foreign key: it is ignored without an error and nothing is written.
    EXPECT_TRUE(invocar("propiedades_documento", base).valor()["palabras_clave"].is_null());

    auto ruta = archivo("nota.txt", "hola");
    auto a = invocar("agregar_adjunto", Json{{"id", id}, {"ruta", ruta}, {"descripcion", nullptr}});
    ASSERT_TRUE(a.ok) << a.cuerpo;
    // "hola" has four bytes, and the stored name is the last component of the path.
    EXPECT_EQ(invocar("adjuntos_documento", base).cuerpo, R"([{"nombre":"nota.txt","descripcion":null,"tamano":4}])");
    auto destino = (carpeta_ / "sale.txt").string();
    auto x = invocar("exportar_adjunto", Json{{"id", id}, {"nombre", "nota.txt"}, {"ruta", destino}});
    EXPECT_TRUE(x.ok);
    // A command with nothing to return answers with the JSON text null, not with an empty body.
    EXPECT_EQ(x.cuerpo, "null");
    auto carpeta = carpeta_ / "partes";
    fs::create_directories(carpeta);
    // With `n` null, "cada" puts one page in each part, so two pages give two files.
    auto d = invocar("dividir", Json{{"id", id}, {"modo", "cada"}, {"n", nullptr}, {"carpeta", carpeta.string()}});
    ASSERT_TRUE(d.ok) << d.cuerpo;
    // The names derive from "Combinado.pdf", the name given to a combined document, with its
    // extension removed before the part number.
    EXPECT_EQ(d.valor(), (Json{(carpeta / "Combinado_parte1.pdf").string(), (carpeta / "Combinado_parte2.pdf").string()}));
}

}  // namespace

// Combinar un archivo protegido: el que está abierto con su contraseña se combina descifrado,
// el que solo tiene contraseña de permisos también; el que nadie desbloqueó se rechaza
// diciendo cuál es, como cualquier otro error de un archivo.
TEST_F(Servicios, CombinarArchivosProtegidos) {
    // qpdf takes the user password, the owner password and the key length in that order. An empty
    // user password gives a file that opens without asking but still carries restrictions.
    auto cifrar = [](const std::string& plano, const std::string& cifrado, const char* usuario) {
        EXPECT_EQ(std::system(("qpdf --encrypt '" + std::string(usuario) + "' dueno 256 -- '" + plano + "' '" + cifrado +
                               "' >/dev/null 2>&1")
                                  .c_str()),
                  0);
    };
    const std::string a = archivo("comb-a.pdf", prueba::pdf_simple(1, "Alfa"));
    const std::string b = archivo("comb-b.pdf", prueba::pdf_simple(2, "Beta"));
    // Created empty only to obtain the paths; qpdf then writes the encrypted copies over them.
    const std::string cerrado = archivo("comb-cerrado.pdf", "");
    const std::string abierto = archivo("comb-permisos.pdf", "");
    cifrar(b, cerrado, "clave");
    cifrar(b, abierto, "");
    const std::string roto = archivo("comb-roto.pdf", "%PDF-1.7\nesto no es un PDF");

    auto combinar = [](std::vector<std::string> rutas) { return invocar("combinar_archivos", Json{{"rutas", rutas}}); };
    // This has to run before `abrir_pdf` below: once the file is open with its password, the same
    // path is accepted.
    Resp r = combinar({a, cerrado});
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "no se puede combinar " + cerrado +
                            ": el documento está protegido: ábrelo con su contraseña antes de modificarlo");
    r = combinar({roto, a});
    ASSERT_FALSE(r.ok);
    EXPECT_TRUE(r.cuerpo.starts_with("no se puede combinar " + roto + ": ")) << r.cuerpo;

    // Solo con contraseña de permisos: se abre sin pedir nada, y se combina igual.
    r = combinar({a, abierto});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(r.valor()["paginas"].size(), 3u);

    // Abierto en el editor con su contraseña: se combina la versión guardada, descifrada.
    Resp ab = invocar("abrir_pdf", Json{{"ruta", cerrado}, {"contrasena", "clave"}});
    ASSERT_TRUE(ab.ok) << ab.cuerpo;
    // `a` appears twice and is taken twice: 1 + 2 + 1 = 4 pages.
    r = combinar({a, cerrado, a});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json info = r.valor();
    EXPECT_EQ(info["paginas"].size(), 4u);
    EXPECT_EQ(info["protegido"], false);
    fs::path salida = fs::path(a).parent_path() / "comb-salida.pdf";
    ASSERT_TRUE(invocar("guardar", Json{{"id", info["id"]}, {"ruta", salida.string()}}).ok);
    // qpdf exits with 0 only when it finds neither errors nor warnings.
    EXPECT_EQ(std::system(("qpdf --check '" + salida.string() + "' >/dev/null 2>&1").c_str()), 0);
    // The exit status of the pipe is that of grep. No password is given, so finding "Beta" shows
    // that the saved text can be read unencrypted.
    EXPECT_EQ(std::system(("pdftotext '" + salida.string() + "' - | grep -q Beta").c_str()), 0);
}
