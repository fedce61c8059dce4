// Las órdenes de edición sobre la sesión, por el despachador y el hilo del motor. Cada una
// confirma una revisión que, releída desde cero, da los objetos, el texto y la imagen de las
// páginas que da la reescritura completa del documento de la sesión, y que qpdf da por buena;
// deshacer y rehacer vuelven a los mismos bytes; y la misma edición rechazada al final (por
// los permisos) deja la sesión exactamente como estaba.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "src/comandos/despacho.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"
#include "src/pagina_imagen.hpp"
#include "tests/edicion/a_mano.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/pdf/comparar.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

// The font is one of the standard PDF fonts and is not embedded, so the drawn pages depend on the
// fonts the machine offers. WinAnsiEncoding fixes which character each byte of the strings means.
const std::string kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// n páginas con párrafos de Helvetica (página i: la palabra `marca` e i), y un objeto suelto.
std::string pdf_con_parrafos(int n, const std::string& marca) {
    std::string kids;
    // Objects are numbered by their place in the vector, starting at 1: catalog 1, page tree 2,
    // then a page and its content in turn. Page i is 3 + 2i and its content 4 + 2i, so with n = 4
    // the pages are 3, 5, 7 and 9. Adding an object before the loop below would shift these
    // numbers and break the references.
    for (int i = 0; i < n; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    std::vector<std::string> c = {"<< /Type /Catalog /Pages 2 0 R >>",
                                  "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"};
    for (int i = 0; i < n; ++i) {
        std::string t = marca + " " + std::to_string(i + 1);
        c.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + kHelvetica +
                    " /Contents " + std::to_string(4 + 2 * i) + " 0 R >>");
        // The vertical gaps decide the paragraphs: 100 points between 700 and 600, but 14 between
        // 600 and 586 for a 10 point font. The last two lines are meant as one paragraph, so the
        // page has indices 0 and 1, which the editing cases use.
        c.push_back(prueba::flujo("BT /F1 10 Tf 72 700 Td (Primer parrafo de " + t + ") Tj ET\n"
                                  "BT /F1 10 Tf 72 600 Td (Segundo parrafo, primera linea) Tj ET\n"
                                  "BT /F1 10 Tf 72 586 Td (y su segunda linea.) Tj ET"));
    }
    // Object 2n + 3 (11 with four pages), which nothing references. It goes last so that it does
    // not disturb the page numbering.
    c.push_back("(suelto)");
    return prueba::armar_pdf(c);
}

// Lo que se compara de una revisión.
struct Revision {
    std::string bytes;                 // los de la sesión
    std::string reescrito;             // la reescritura completa de su documento
    uint32_t revision = 0;
    // A successful reading holds at least the "|" separator, even when there is nothing to undo or
    // redo.
    std::vector<std::string> pasos;    // etiquetas de deshacer y, tras "|", de rehacer
    int paginas_pdfium = -1;
    std::size_t paginas_modelo = 0;
    std::vector<std::string> imagenes;  // PNG de cada página por el esquema brevian
    std::vector<std::pair<float, float>> tamanos;  // los del descriptor
};

// The trailing " -" sends the text to standard output, where it is captured. A failed run becomes
// a fixed text instead of stopping the test.
std::string pdftotext(const std::string& bytes) {
    auto [rc, t] = prueba::con_archivo("pdftotext -q", bytes, "texto.pdf", " -");
    return rc == 0 ? t : "(pdftotext falló)";
}

class SesionOrdenes : public ::testing::Test {
protected:
    void SetUp() override {
        // The font environment is set before the engine starts, since the pages use a font that is
        // not embedded and the images are later compared byte for byte.
        prueba::fijar_entorno_fuentes();
        m_.iniciar();
    }

    uint32_t abrir(std::string bytes) { return m_.abrir(std::move(bytes)); }

    // Takes a full snapshot on the engine thread and waits for it. Everything is copied into the
    // result, so it stays valid after later edits change the session. On an error it records a
    // failure and returns an empty Revision, with -1 as the PDFium page count.
    Revision revision(uint32_t id) {
        auto f = ejecutar_en_motor(*m_.motor, [id](EstadoMotor& e) -> Resultado<Revision> {
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            Revision r;
            r.bytes = d->bytes();
            // The rewrite comes from the session's own model, not from its bytes. That gives two
            // independent routes to the same document, which comprobar then sets against each
            // other.
            BRV_PROBAR(const pdf::Documento* doc, d->sesion.documento());
            BRV_PROBAR(r.reescrito, pdf::escribir(*doc));
            r.revision = d->revision();
            for (const auto& p : d->sesion.deshacer()) r.pasos.push_back(p.etiqueta);
            r.pasos.push_back("|");
            for (const auto& p : d->sesion.rehacer()) r.pasos.push_back(p.etiqueta);
            r.paginas_pdfium = d->pdf().paginas();
            r.paginas_modelo = doc->num_paginas();
            BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
            for (const auto& p : info.paginas) r.tamanos.emplace_back(p.ancho, p.alto);
            for (int i = 0; i < r.paginas_pdfium; ++i) {
                // Scale 1.0 and the final true must match the pagina_a_png call in comprobar, or
                // the PNG bytes would differ for reasons unrelated to the edit.
                RespuestaHttp h = orden_pagina(e, PeticionPagina{id, static_cast<uint64_t>(i), 1.0f, true});
                // With a status other than 200 the body is an error message, not an image, so it
                // must not reach the list. The index counts from 0 and the message from 1.
                if (h.estado != 200) return fallo("página {}: {}", i + 1, h.cuerpo);
                r.imagenes.push_back(std::move(h.cuerpo));
            }
            return r;
        });
        auto r = f.get();
        EXPECT_TRUE(r) << r.error();
        return r ? *r : Revision{};
    }

    // Sets or clears the security directly in the session, without going through an order. The
    // test relies on this leaving the bytes, the revision number and the undo steps untouched, so
    // that a difference after a rejection comes from the rejected edit.
    void proteger(uint32_t id, bool si) {
        auto f = ejecutar_en_motor(*m_.motor, [id, si](EstadoMotor& e) -> Resultado<void> {
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            if (!si) {
                d->sesion.seguridad.reset();
                return {};
            }
            SeguridadDocumento s;
            s.contrasena_apertura = "";
            s.permisos.cambios = Cambios::Ninguno;
            d->sesion.seguridad = s;
            return {};
        });
        // A fatal assertion leaves this helper, not the test that called it.
        ASSERT_TRUE(f.get());
    }

    prueba::Respondida invocar(const std::string& nombre, Json args) {
        return prueba::invocar(m_.ctx, nombre, std::move(args));
    }

    // La revisión, releída desde cero, es la del documento de la sesión.
    void comprobar(const Revision& r) {
        // Both byte strings are parsed from scratch, so nothing the session keeps in memory can
        // hide a badly written section. The fatal assertions from here on return from this method
        // alone, which is why the caller asks HasFatalFailure afterwards.
        auto leido = pdf::cargar(r.bytes);
        auto entero = pdf::cargar(r.reescrito);
        ASSERT_TRUE(leido && entero);
        prueba::mismos_objetos(*leido, *entero);
        EXPECT_EQ(pdftotext(r.bytes), pdftotext(r.reescrito));
        // Standard error is merged into the captured output so that the search for WARNING also
        // sees what qpdf prints there.
        auto [rc, check] = prueba::con_archivo("qpdf --check", r.bytes, "check.pdf", " 2>&1");
        EXPECT_EQ(rc, 0) << check;
        EXPECT_EQ(check.find("WARNING"), std::string::npos) << check;
        // PDFium's count and the model's come from separate parsers, so they agree only if the
        // page tree reads the same in both.
        EXPECT_EQ(r.paginas_pdfium, static_cast<int>(r.paginas_modelo));
        // Las imágenes de la revisión son las de la reescritura.
        auto p = pdfium::inicializar_pdfium();
        ASSERT_TRUE(p);
        auto otro = pdfium::Documento::abrir(**p, std::make_shared<const std::string>(r.reescrito));
        ASSERT_TRUE(otro);
        ASSERT_EQ(otro->paginas(), r.paginas_pdfium);
        // Together with the page count check above, this keeps the indexing in the loop within
        // range. The images need no check of their own, because revision adds one per PDFium page
        // or fails.
        ASSERT_EQ(r.tamanos.size(), static_cast<std::size_t>(r.paginas_pdfium));
        for (int i = 0; i < r.paginas_pdfium; ++i) {
            auto t = otro->tamano_pagina(i);
            ASSERT_TRUE(t);
            EXPECT_EQ(r.tamanos[static_cast<std::size_t>(i)], std::pair(t->width, t->height)) << "página " << i + 1;
            auto pg = pdfium::Pagina::cargar(*otro, i);
            ASSERT_TRUE(pg);
            auto png = pagina_a_png(*pg, 1.0f, true);
            ASSERT_TRUE(png);
            // Compared inside EXPECT_TRUE so that a mismatch does not dump binary PNG data into
            // the log.
            EXPECT_TRUE(*png == r.imagenes[static_cast<std::size_t>(i)]) << "página " << i + 1;
        }
    }

    prueba::MotorDePrueba m_;
};

// The arguments leave out "id", because the same case runs against two documents; the test adds it
// each time.
struct Caso {
    const char* orden;
    Json args;
    const char* etiqueta;
    // When true, the new bytes need not begin with the old ones, so the prefix check is skipped.
    bool entero = false;  // PDFium da el documento entero: base nueva
};

// The cases form a chain: each one edits what the previous one left. Each goes through the same
// round of rejection, edit, check, undo and redo, and the redone state is the starting point of
// the next.
TEST_F(SesionOrdenes, CadaEdicionConfirmaUnaRevisionSanaReversibleYSinRastroSiFalla) {
    fs::path dir = prueba::carpeta_temporal() / "sesion";
    fs::create_directories(dir);
    // Two pages, so the index 1 that reemplazar_paginas asks for is its last one.
    prueba::escribir(dir / "otro.pdf", pdf_con_parrafos(2, "Otro"));
    prueba::escribir(dir / "adjunto.txt", "datos del adjunto");
    const std::string otro = (dir / "otro.pdf").string();
    // Text styles give colours as four components from 0 to 255, while the headers, watermark and
    // background in the cases below use three from 0 to 1.
    const Json estilo = {{"negrita", true},  {"cursiva", false}, {"subrayado", true}, {"color", {200, 0, 0, 255}},
                         {"tam", 12},        {"modelo", 0},      {"familia", nullptr}, {"fuente", "Helvetica"}};
    const Json nuevo = {{"familia", "Liberation Sans"}, {"tam", 12},         {"negrita", false},
                        {"cursiva", false},             {"subrayado", false}, {"color", {0, 0, 0, 255}}};
    // Order matters here. The reordering lists four pages and the deletion takes index 3, so the
    // page count must stay at four until then. Likewise quitar_capas needs the background and
    // watermark added before it, and quitar_adjunto the attachment. The extraction that also
    // deletes is not marked as entero, so it must still append to the earlier bytes.
    const std::vector<Caso> casos = {
        {"editar_parrafo", {{"pagina", 0}, {"indice", 0}, {"texto", "Parrafo cambiado"}, {"caja", nullptr}, {"alineacion", nullptr}},
         "Editar texto"},
        {"editar_parrafo_rico",
         {{"pagina", 1}, {"indice", 1}, {"tramos", {{{"texto", "Rico y subrayado"}, {"estilo", estilo}}}}},
         "Formato de texto"},
        {"texto_anadir",
         {{"pagina", 2}, {"x", 72}, {"base", 300}, {"texto", "Cuadro nuevo"}, {"estilo", nuevo}, {"alineacion", nullptr}},
         "Agregar texto"},
        {"girar_paginas", {{"paginas", {0}}, {"grados", 90}}, "Girar páginas"},
        {"girar_paginas", {{"paginas", {0, 1, 2, 3}}, {"grados", -90}}, "Girar páginas"},
        {"mover_paginas", {{"paginas", {0}}, {"destino", 2}}, "Mover páginas"},
        {"reordenar_paginas", {{"orden", {3, 2, 1, 0}}}, "Reordenar páginas"},
        {"recortar_margenes", {{"paginas", {0}}, {"margenes", {10, 20, 30, 40}}}, "Recortar páginas"},
        {"etiquetar_paginas", {{"rangos", {{{"desde", 0}, {"estilo", "r"}, {"prefijo", "P-"}, {"inicio", 1}}}}},
         "Etiquetas de página"},
        {"encabezado_pie",
         {{"cfg", {{"arriba", {"", "Arriba", ""}}, {"abajo", {"", "<<n>> de <<N>>", ""}}, {"tamano", 9},
                   {"color", {0.2, 0.2, 0.2}}, {"negrita", false}, {"margenes", {20, 20, 30, 30}}}}},
         "Encabezado y pie de página"},
        {"encabezado_pie",
         {{"cfg", {{"arriba", {"", "", ""}}, {"abajo", {"", "", "<<bates>>"}}, {"tamano", 9}, {"color", {0, 0, 0}},
                   {"negrita", false}, {"margenes", {20, 20, 30, 30}}, {"bates", {"DOC-", "", 1, 6}}}}},
         "Numeración Bates"},
        {"marca_agua",
         {{"cfg", {{"texto", "BORRADOR"}, {"tamano", 0}, {"color", {0.5, 0.5, 0.5}}, {"opacidad", 0.3}, {"rotacion", 45},
                   {"delante", true}, {"negrita", true}}}},
         "Marca de agua"},
        {"fondo", {{"color", {1, 1, 0.8}}, {"opacidad", 0.5}}, "Fondo"},
        {"quitar_capas", {{"tipos", {"Fondo", "MarcaAgua"}}}, "Quitar capas"},
        {"fijar_marcadores",
         {{"marcadores", {{{"titulo", "Uno"}, {"pagina", 1}, {"y", nullptr}, {"abierto", true}, {"hijos", Json::array()}}}}},
         "Marcadores"},
        {"agregar_adjunto", {{"ruta", (dir / "adjunto.txt").string()}, {"descripcion", "nota"}}, "Adjuntar archivo"},
        {"quitar_adjunto", {{"nombre", "adjunto.txt"}}, "Quitar adjunto"},
        {"fijar_propiedades", {{"titulo", "Título"}, {"autor", "Ana"}, {"asunto", nullptr}, {"palabras", nullptr}},
         "Propiedades del documento"},
        {"eliminar_paginas", {{"paginas", {3}}}, "Eliminar páginas"},
        // Lo que hace PDFium con documentos enteros: base nueva.
        {"insertar_en_blanco", {{"posicion", 1}, {"referencia", 0}}, "Insertar página en blanco", true},
        {"insertar_desde_archivo", {{"ruta", otro}, {"paginasOrigen", nullptr}, {"posicion", 0}}, "Insertar páginas", true},
        {"reemplazar_paginas", {{"paginas", {0}}, {"ruta", otro}, {"paginasOrigen", {1}}}, "Reemplazar páginas", true},
        {"extraer_paginas", {{"paginas", {0}}, {"ruta", (dir / "extraida.pdf").string()}, {"eliminar", true}},
         "Extraer y eliminar páginas"},
        // Y después, otra vez secciones sobre esa base.
        {"girar_paginas", {{"paginas", {1}}, {"grados", 180}}, "Girar páginas"},
    };

    std::string base = pdf_con_parrafos(4, "Hoja");
    // The same document is written a second time with its objects packed in streams, so that new
    // sections are also appended to a file without a classic cross-reference table.
    auto con_flujos = pdf::escribir_con_flujos_de_objetos(*pdf::cargar(base));
    ASSERT_TRUE(con_flujos);
    for (const std::string& original : {base, *con_flujos}) {
        SCOPED_TRACE(original == base ? "tabla clásica" : "flujos de objetos");
        uint32_t id = abrir(original);
        Revision antes = revision(id);
        // Opening must keep the file as it came; the prefix check and the final return to the
        // original both start from this.
        ASSERT_EQ(antes.bytes, original);
        for (const auto& c : casos) {
            SCOPED_TRACE(c.orden);
            // A copy, so the id of this round does not stay in the shared list of cases.
            Json args = c.args;
            args["id"] = id;
            // Rechazada al final por los permisos (las propiedades, antes: el documento está
            // protegido): nada cambia.
            proteger(id, true);
            auto rechazo = invocar(c.orden, args);
            EXPECT_FALSE(rechazo.ok);
            EXPECT_EQ(rechazo.cuerpo, std::string_view(c.orden) == "fijar_propiedades"
                                          ? "el documento está protegido: quita la seguridad antes de cambiar sus propiedades"
                                          : "PERMISOS");
            // The security has to go before the same call is repeated below, this time to be
            // accepted.
            proteger(id, false);
            Revision igual = revision(id);
            EXPECT_TRUE(igual.bytes == antes.bytes);
            EXPECT_TRUE(igual.reescrito == antes.reescrito);
            // A rejected edit must not use up a revision number, since the accepted one is then
            // expected to be exactly one above.
            EXPECT_EQ(igual.revision, antes.revision);
            EXPECT_EQ(igual.pasos, antes.pasos);

            auto r = invocar(c.orden, args);
            ASSERT_TRUE(r.ok) << r.cuerpo;
            Revision despues = revision(id);
            EXPECT_EQ(despues.revision, antes.revision + 1);
            ASSERT_FALSE(despues.pasos.empty());
            // The list is undo labels, "|", redo labels. After a new edit there is nothing to
            // redo, so "|" is last and the newest undo label sits just before it: after the second
            // case, {"Editar texto", "Formato de texto", "|"} has size 3 and index 1 is the new
            // label. Redo steps left over would shift the position and usually fail the
            // comparison.
            EXPECT_EQ(despues.pasos[despues.pasos.size() - 2], c.etiqueta);
            // Una sección añadida: lo de antes sigue tal cual delante.
            if (!c.entero) {
                EXPECT_TRUE(despues.bytes.starts_with(antes.bytes));
            }
            comprobar(despues);
            // Going on would pile further edits on a broken revision and bury the first failure
            // under others.
            if (HasFatalFailure()) return;

            ASSERT_TRUE(invocar("deshacer", Json{{"id", id}}).ok);
            EXPECT_TRUE(revision(id).bytes == antes.bytes);
            ASSERT_TRUE(invocar("rehacer", Json{{"id", id}}).ok);
            Revision rehecha = revision(id);
            EXPECT_TRUE(rehecha.bytes == despues.bytes);
            EXPECT_EQ(rehecha.imagenes, despues.imagenes);
            // The redone snapshot is kept rather than the one from before undoing, so the next +1
            // is counted from the revision number as undo and redo left it.
            antes = std::move(rehecha);
        }
        // Todo deshecho paso a paso vuelve al archivo abierto.
        while (!revision(id).pasos.front().starts_with("|")) ASSERT_TRUE(invocar("deshacer", Json{{"id", id}}).ok);
        // The loop above ends when "|" comes first, that is, with no undo labels left. With the 24
        // cases applied that takes 24 undos, and they also cross the points where PDFium gave a
        // whole new document.
        EXPECT_TRUE(revision(id).bytes == original);
    }
}

}  // namespace
