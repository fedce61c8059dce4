// Trabajos de las órdenes de servicio en el hilo del motor: cada edición con su etiqueta,
// deshacer y rehacer, y el resultado mirado con qpdf, pdfinfo y pdftotext.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <cerrno>
#include <cstring>

#include "motor/paginas/paginas.hpp"
#include "src/servicios/servicios.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian::app;
using brevian::Resultado;
namespace fs = std::filesystem;
using prueba::orden_texto;
using prueba::pdf_numerado;
using prueba::salida;

namespace {

// A file that cannot be opened gives an empty string and no error, so it is the comparison in the
// caller that fails.
std::string leer(const fs::path& r) {
    std::ifstream f(r, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}
// Replaces any earlier content. The stream is a temporary that closes at the end of the statement,
// so the data can be read as soon as the function returns.
void escribir(const fs::path& r, const std::string& d) { std::ofstream(r, std::ios::binary) << d; }

// A temporary folder that lives as long as the object. It should not be copied: the first copy
// destroyed would delete the folder for the others.
struct Carpeta {
    fs::path ruta;
    Carpeta() {
        static int n = 0;
        // The process id separates test programs running at once, and the counter separates the
        // folders within one of them.
        ruta = fs::temp_directory_path() / ("brv_ord_" + std::to_string(getpid()) + "_" + std::to_string(n++));
        fs::create_directories(ruta);
    }
    ~Carpeta() { fs::remove_all(ruta); }
    std::vector<std::string> archivos() const {
        std::vector<std::string> r;
        for (auto& e : fs::directory_iterator(ruta)) r.push_back(e.path().filename().string());
        // Directory order is unspecified; sorting lets the tests compare against a fixed list.
        std::sort(r.begin(), r.end());
        return r;
    }
};

// A fresh engine state for each test or case, with no other documents and no undo history. Only
// the PDFium instance is shared.
struct Motor {
    EstadoMotor e;
    Motor() { e.pdfium = &prueba::motor_pdfium(); }
    // Registers the bytes as an open document. Without `ruta` the document belongs to no file, and
    // `nombre` is what the names of divided parts are built from.
    uint32_t abrir(std::string bytes, std::optional<fs::path> ruta = std::nullopt, std::string nombre = "informe.pdf",
                   std::optional<SeguridadDocumento> seg = std::nullopt) {
        auto id = registrar_documento(e, std::move(bytes), std::move(ruta), std::move(nombre), std::move(seg),
                                      std::nullopt);
        EXPECT_TRUE(id) << id.error().texto();
        return *id;
    }
    // Returns a copy, so a snapshot taken before an edit stays as it was. An unknown id throws.
    std::string bytes(uint32_t id) { return e.documentos.at(id).bytes(); }
};

std::string pdfinfo(const std::string& pdf, const std::string& opciones = "") {
    // The temporary file has to live until the command has run, hence a named variable.
    prueba::Temporal t(pdf);
    return salida("pdfinfo " + opciones + " '" + t.ruta.string() + "'");
}
std::string linea(const std::string& texto, const std::string& clave) {
    auto p = texto.find(clave);
    if (p == std::string::npos) return "";
    auto f = texto.find('\n', p);
    // Takes the text after the first occurrence of the key up to the end of its line. Leading
    // blanks are removed and trailing ones kept, so "Title:   Informe  " gives "Informe  ".
    std::string l = texto.substr(p + clave.size(), f - p - clave.size());
    l.erase(0, l.find_first_not_of(' '));
    return l;
}
// Caja de recorte de la página n según pdfinfo -box, con los números separados por un espacio.
std::string caja_recorte(const std::string& pdf, int n) {
    // Asks for the boxes page by page; without a page range pdfinfo would not list them one by
    // one. The range ends at page 99, which is plenty for these documents.
    std::istringstream in(pdfinfo(pdf, "-box -f 1 -l 99"));
    std::string l;
    while (std::getline(in, l)) {
        std::istringstream t(l);
        std::vector<std::string> v{std::istream_iterator<std::string>(t), {}};
        // A useful line has seven words: "Page", the number, "CropBox:" and the four edges.
        // Comparing the number as a whole word keeps page 1 from matching page 11.
        if (v.size() == 7 && v[0] == "Page" && v[1] == std::to_string(n) && v[2] == "CropBox:")
            return v[3] + " " + v[4] + " " + v[5] + " " + v[6];
    }
    return "";
}
std::string giros(const std::string& pdf) {
    // "Page    1 rot:  90" en pdfinfo -f/-l no existe: qpdf --show-pages tampoco da el giro,
    // así que se lee del JSON de qpdf.
    auto j = prueba::qpdf_json(pdf);
    std::string r;
    for (auto& p : j["pages"]) {
        // `object` holds a reference such as "4 0 R", and the object table uses "obj:4 0 R" as its
        // key. Only the page's own dictionary is consulted, so a rotation inherited from the page
        // tree would be read as 0.
        auto obj = j["qpdf"][1]["obj:" + p["object"].get<std::string>()]["value"];
        r += (r.empty() ? "" : " ") + (obj.contains("/Rotate") ? obj["/Rotate"].dump() : std::string("0"));
    }
    return r;
}

// --- Ediciones de páginas con deshacer y rehacer ------------------------------------------------

struct CasoEdicion {
    const char* nombre;
    // The last argument is the folder with the auxiliary PDF; operations that read no file ignore
    // it.
    std::function<Resultado<InfoDocumento>(EstadoMotor&, uint32_t, const fs::path&)> hacer;
    const char* etiqueta;
    // Receives the bytes after the edit, before anything is undone.
    std::function<void(const std::string&)> mirar;
};

// Each operation has to keep the same contract: its label, one more revision, a correct PDF, and
// undo and redo that give back identical bytes.
TEST(ServiciosOrdenes, EdicionesDePaginasDeshacerRehacer) {
    Carpeta c;
    // Two pages with the texts Q1 and Q2, which cannot be confused with the P1 to P4 of the open
    // document.
    escribir(c.ruta / "otro.pdf", pdf_numerado(2, "Q"));
    // Page indices start at 0. Rotating {0, 2} turns the first and third pages, and deleting {1,
    // 1, 3} removes P2 and P4 once each, so a repeated index does no harm.
    const CasoEdicion casos[] = {
        {"girar", [](auto& e, uint32_t id, auto&) { return servicios::girar_paginas(e, id, {0, 2}, 90); },
         "Girar páginas", [](const std::string& b) { EXPECT_EQ(giros(b), "90 0 90 0"); }},
        {"eliminar", [](auto& e, uint32_t id, auto&) { return servicios::eliminar_paginas(e, id, {1, 1, 3}); },
         "Eliminar páginas", [](const std::string& b) { EXPECT_EQ(orden_texto(b), "P1 P3"); }},
        {"mover", [](auto& e, uint32_t id, auto&) { return servicios::mover_paginas(e, id, {3}, 0); },
         "Mover páginas", [](const std::string& b) { EXPECT_EQ(orden_texto(b), "P4 P1 P2 P3"); }},
        {"reordenar", [](auto& e, uint32_t id, auto&) { return servicios::reordenar_paginas(e, id, {3, 2, 1, 0}); },
         "Reordenar páginas", [](const std::string& b) { EXPECT_EQ(orden_texto(b), "P4 P3 P2 P1"); }},
        {"en blanco", [](auto& e, uint32_t id, auto&) { return servicios::insertar_en_blanco(e, id, 1, 99); },
         "Insertar página en blanco",
         [](const std::string& b) {
             // The blank page has no text and `orden_texto` cannot see it, so it is counted: 4 + 1
             // = 5. The reference index 99 is beyond the last page and is still accepted.
             EXPECT_EQ(linea(pdfinfo(b), "Pages:"), "5");
             EXPECT_EQ(orden_texto(b), "P1 P2 P3 P4");
         }},
        {"desde archivo",
         [](auto& e, uint32_t id, const fs::path& d) {
             // Index 1 of the other file is Q2, and position 2 puts it between P2 and P3.
             return servicios::insertar_desde_archivo(e, id, (d / "otro.pdf").string(), ListaPaginas{1}, 2);
         },
         "Insertar páginas", [](const std::string& b) { EXPECT_EQ(orden_texto(b), "P1 P2 Q2 P3 P4"); }},
        {"reemplazar",
         [](auto& e, uint32_t id, const fs::path& d) {
             // The same Q2 takes the place of page 0, so the number of pages does not change.
             return servicios::reemplazar_paginas(e, id, {0}, (d / "otro.pdf").string(), {1});
         },
         "Reemplazar páginas", [](const std::string& b) { EXPECT_EQ(orden_texto(b), "Q2 P2 P3 P4"); }},
        {"recortar",
         [](auto& e, uint32_t id, auto&) { return servicios::recortar_margenes(e, id, {1, 3}, {10, 20, 30, 40}); },
         "Recortar páginas",
         [](const std::string& b) {
             // The margins are left, bottom, right and top. On a page of 612 by 792, {10, 20, 30,
             // 40} leaves the edges at 10, 20, 612 - 30 = 582 and 792 - 40 = 752.
             EXPECT_EQ(caja_recorte(b, 2), "10.00 20.00 582.00 752.00");
             EXPECT_EQ(caja_recorte(b, 4), "10.00 20.00 582.00 752.00");
             // Page 1 was not in the list and keeps its full size.
             EXPECT_EQ(caja_recorte(b, 1), "0.00 0.00 612.00 792.00");
         }},
        {"etiquetas",
         [](auto& e, uint32_t id, auto&) {
             // Each range gives its first page, style, prefix and starting number, and reaches up
             // to the next range.
             return servicios::etiquetar_paginas(e, id, {{0, std::string("r"), "", 1}, {2, std::string("D"), "A-", 1}});
         },
         "Etiquetas de página",
         [](const std::string& b) {
             auto j = prueba::qpdf_json(b);
             // Only the presence of the label tree is checked here; the resulting labels are
             // compared in EtiquetasSeLeenDePdfium.
             EXPECT_NE(j.dump().find("/PageLabels"), std::string::npos);
         }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // A new engine per case, which is why the expected revision can be a constant.
        Motor m;
        uint32_t id = m.abrir(pdf_numerado(4));
        std::string antes = m.bytes(id);
        auto r = caso.hacer(m.e, id, c.ruta);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(r->deshacer, std::optional<std::string>(caso.etiqueta));
        // Opening gives revision 1 and the single edit makes it 2.
        EXPECT_EQ(r->revision, 2u);
        EXPECT_TRUE(r->modificado);
        std::string despues = m.bytes(id);
        EXPECT_TRUE(prueba::qpdf_correcto(despues));
        caso.mirar(despues);
        // The third argument selects undo with true and redo with false. The outer result says
        // whether the call worked and the inner one carries the label of the step.
        auto d = deshacer_rehacer(m.e, id, true);
        ASSERT_TRUE(d && *d);
        EXPECT_EQ(**d, caso.etiqueta);
        // Byte equality is stricter than an equivalent document: undo has to bring back the
        // earlier version itself.
        EXPECT_EQ(m.bytes(id), antes);
        ASSERT_TRUE(deshacer_rehacer(m.e, id, false));
        EXPECT_EQ(m.bytes(id), despues);
    }
}

// Reads the labels through PDFium, so the written tree is judged by a different reader.
TEST(ServiciosOrdenes, EtiquetasSeLeenDePdfium) {
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(4));
    ASSERT_TRUE(servicios::etiquetar_paginas(m.e, id, {{0, std::string("r"), "", 1}, {2, std::string("D"), "A-", 7}}));
    const auto& pdf = m.e.documentos.at(id).pdf();
    EXPECT_EQ(pdf.etiqueta_pagina(0), std::optional<std::string>("i"));
    EXPECT_EQ(pdf.etiqueta_pagina(1), std::optional<std::string>("ii"));
    // The second range starts at index 2 with the number 7, so index 3 is 7 + 1 = 8 with the
    // prefix "A-".
    EXPECT_EQ(pdf.etiqueta_pagina(3), std::optional<std::string>("A-8"));
}

TEST(ServiciosOrdenes, RecortarEnUnaPasadaIgualQuePorPagina) {
    // Páginas de tamaños distintos: cada una recorta desde su propia caja de medios.
    std::vector<prueba::PaginaPrueba> p(3);
    // Only the middle page differs; the others keep the default 612 by 792 that the arithmetic
    // below assumes.
    p[1].ancho = 300;
    p[1].alto = 400;
    const std::string original = prueba::pdf_prueba(p);
    Motor m;
    uint32_t id = m.abrir(original);
    // The indices go in descending order on purpose, since the result must not depend on the order
    // of the list.
    ASSERT_TRUE(servicios::recortar_margenes(m.e, id, {2, 1, 0}, {5, 6, 7, 8}));
    // 300 - 7 = 293 and 400 - 8 = 392. Margins computed from the first page's size would give
    // other edges here.
    EXPECT_EQ(caja_recorte(m.bytes(id), 2), "5.00 6.00 293.00 392.00");
    EXPECT_EQ(caja_recorte(m.bytes(id), 3), "5.00 6.00 605.00 784.00");
    // Three pages cropped in one call leave a single undo step.
    EXPECT_EQ(m.e.documentos.at(id).sesion.deshacer().size(), 1u);
    // Lo mismo que recortar página a página con la operación del motor.
    std::string uno = original;
    for (int i : {2, 1, 0}) {
        float ancho = i == 1 ? 300 : 612, alto = i == 1 ? 400 : 792;
        // The engine function takes the edges of the box and not margins, so right and top are
        // subtracted from the size of each page. Every round feeds its output into the next.
        auto r = brevian::motor::recortar_margenes_pdf(uno, {static_cast<uint64_t>(i)},
                                                       {5, 6, ancho - 7, alto - 8});
        ASSERT_TRUE(r) << r.error().texto();
        uno = *r;
    }
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(caja_recorte(m.bytes(id), i), caja_recorte(uno, i)) << i;
}

// --- Errores: nada cambia ---------------------------------------------------------------------

TEST(ServiciosOrdenes, ErroresNoCambianNada) {
    Carpeta c;
    struct Caso {
        const char* nombre;
        std::function<Resultado<InfoDocumento>(EstadoMotor&, uint32_t)> hacer;
        // The start of the expected message; empty when any error will do.
        std::string error;
    };
    // Lives inside the empty folder, so the file is certain not to exist.
    const std::string fuera = (c.ruta / "no-existe.pdf").string();
    // Of {1, 7, 9} the first missing page is reported, index 7, counted from 1 as page 8. The
    // repeated index in {0, 1, 2, 3, 2} does not hide that all the pages would go. Inserting a
    // missing file into document 999 complains about the file, which is read first. Cropping 400
    // on both sides takes 800 from a width of 612.
    const Caso casos[] = {
        {"girar sin páginas", [](auto& e, uint32_t id) { return servicios::girar_paginas(e, id, {}, 90); },
         "no hay páginas seleccionadas"},
        {"girar fuera", [](auto& e, uint32_t id) { return servicios::girar_paginas(e, id, {1, 7, 9}, 90); },
         "la página 8 no existe"},
        {"girar 45", [](auto& e, uint32_t id) { return servicios::girar_paginas(e, id, {0}, 45); }, ""},
        {"eliminar todas", [](auto& e, uint32_t id) { return servicios::eliminar_paginas(e, id, {0, 1, 2, 3, 2}); },
         "no se pueden eliminar todas las páginas de un documento"},
        {"mover fuera", [](auto& e, uint32_t id) { return servicios::mover_paginas(e, id, {4}, 0); },
         "la página 5 no existe"},
        {"reordenar no permutación", [](auto& e, uint32_t id) { return servicios::reordenar_paginas(e, id, {0, 0, 1, 2}); },
         ""},
        {"insertar archivo ausente",
         [fuera](auto& e, uint32_t) { return servicios::insertar_desde_archivo(e, 999, fuera, std::nullopt, 0); },
         "no se pudo leer " + fuera + ": "},
        {"extraer sin páginas",
         [&c](auto& e, uint32_t id) { return servicios::extraer_paginas(e, id, {}, (c.ruta / "x.pdf").string(), false); },
         "no hay páginas seleccionadas"},
        {"extraer y quitar todas",
         [&c](auto& e, uint32_t id) {
             // The message differs from that of deleting all pages, because extraction reaches its
             // own check.
             return servicios::extraer_paginas(e, id, {0, 1, 2, 3}, (c.ruta / "x.pdf").string(), true);
         },
         "un PDF debe tener al menos una página"},
        {"recortar vacío", [](auto& e, uint32_t id) { return servicios::recortar_margenes(e, id, {0}, {400, 0, 400, 0}); },
         "el recorte deja la página 1 vacía"},
        {"bates 65536",
         [](auto& e, uint32_t id) {
             EncabezadoPie ep;
             ep.tamano = 9;
             // One digit more than the accepted limit of 65535.
             ep.bates = Bates{"B", "", 1, 65536};
             return servicios::encabezado_pie(e, id, ep);
         },
         "el número de Bates no puede tener más de 65535 dígitos"},
        {"quitar adjunto ausente", [](auto& e, uint32_t id) { return servicios::quitar_adjunto(e, id, "nada.txt"); },
         "no hay ningún adjunto llamado «nada.txt»"},
        {"marcador a página que no existe",
         [](auto& e, uint32_t id) {
             // The second field is the page index. In a document of four pages the last valid one
             // is 3, so 4 is the first that must be rejected.
             return servicios::fijar_marcadores(e, id, {Marcador{"Fin", 4, std::nullopt, true, {}}});
         },
         "el marcador «Fin» apunta a una página que no existe"},
        {"documento inexistente", [](auto& e, uint32_t) { return servicios::fijar_propiedades(e, 77, "t", {}, {}, {}); },
         "no hay ningún documento abierto con id 77"},
        {"combinar uno", [fuera](auto& e, uint32_t) { return servicios::combinar_archivos(e, {fuera}); },
         "añade al menos dos archivos para combinar"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Motor m;
        uint32_t id = m.abrir(pdf_numerado(4));
        std::string antes = m.bytes(id);
        auto r = caso.hacer(m.e, id);
        ASSERT_FALSE(r);
        if (!caso.error.empty()) {
            // Compares only as many characters as expected, because messages about files end with
            // a text from the system.
            EXPECT_EQ(r.error().texto().substr(0, caso.error.size()), caso.error);
        }
        EXPECT_EQ(m.bytes(id), antes);
        EXPECT_EQ(m.e.documentos.at(id).revision(), 1u);
        EXPECT_TRUE(m.e.documentos.at(id).sesion.deshacer().empty());
        // An operation that creates documents, such as combining, must not leave a half-made one
        // registered.
        EXPECT_EQ(m.e.documentos.size(), 1u);
    }
    // Neither the destination of a failed extraction nor a temporary file may remain.
    EXPECT_EQ(c.archivos(), std::vector<std::string>{});
}

TEST(ServiciosOrdenes, EnBlancoSinPaginasNoSeCae) {
    Motor m;
    std::string vacio = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    auto id = registrar_documento(m.e, vacio, std::nullopt, "vacio.pdf", std::nullopt, std::nullopt);
    // The case can only be reached if PDFium opens a document without pages; otherwise there is
    // nothing to check.
    if (!id) GTEST_SKIP() << "PDFium no abre un documento sin páginas";
    // A blank page takes its size from a reference page, and here there is none to take it from.
    auto r = servicios::insertar_en_blanco(m.e, *id, 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el documento no tiene ninguna página que sirva de referencia");
}

// --- Archivos escritos: extraer, dividir, exportar ----------------------------------------------

TEST(ServiciosOrdenes, ExtraerEscribeSinDestruirNada) {
    // Declared before the engine, so it is destroyed after it.
    Carpeta c;
    Motor m;
    fs::path propio = c.ruta / "propio.pdf";
    escribir(propio, pdf_numerado(4));
    // The path ties the document to the file, and that link is what makes the extractions below
    // refuse to write there.
    uint32_t id = m.abrir(pdf_numerado(4), propio);
    // Sobre el archivo del propio documento (también con otra forma de la ruta): se niega.
    for (fs::path destino : {propio, c.ruta / "." / "propio.pdf"}) {
        // Removal is requested too, so a refusal that came too late would show as a new revision.
        auto r = servicios::extraer_paginas(m.e, id, {1}, destino.string(), true);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texto().find("es el archivo de un documento abierto"), std::string::npos);
    }
    EXPECT_EQ(orden_texto(leer(propio)), "P1 P2 P3 P4");
    EXPECT_EQ(m.e.documentos.at(id).revision(), 1u);

    // Un archivo que ya existe se sustituye entero; no quedan temporales.
    fs::path destino = c.ruta / "sacadas.pdf";
    // Much longer than the PDF that replaces it, so a write that did not drop the old content
    // would leave a visible tail.
    escribir(destino, std::string(100000, 'x'));
    chmod(destino.c_str(), 0640);
    auto r = servicios::extraer_paginas(m.e, id, {3, 1}, destino.string(), false);
    ASSERT_TRUE(r) << r.error().texto();
    // Extracting without removal only writes a file; it is not an edit and does not raise the
    // revision.
    EXPECT_EQ(r->revision, 1u);
    // The pages come out in the order requested, {3, 1}, not in document order.
    EXPECT_EQ(orden_texto(leer(destino)), "P4 P2");
    EXPECT_TRUE(prueba::qpdf_correcto(leer(destino)));
    // The replaced file keeps its permissions, 0640, instead of taking those of a newly created
    // one.
    EXPECT_EQ(fs::status(destino).permissions() & fs::perms::all, fs::perms(0640));
    EXPECT_EQ(c.archivos(), (std::vector<std::string>{"propio.pdf", "sacadas.pdf"}));

    // Con eliminar: el archivo y un paso que se deshace.
    r = servicios::extraer_paginas(m.e, id, {0}, destino.string(), true);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Extraer y eliminar páginas"));
    // The page is removed from the document only after it has been asked for in the file, so P1 is
    // in one and not in the other. Undo then brings it back to the document.
    EXPECT_EQ(orden_texto(m.bytes(id)), "P2 P3 P4");
    EXPECT_EQ(orden_texto(leer(destino)), "P1");
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    EXPECT_EQ(orden_texto(m.bytes(id)), "P1 P2 P3 P4");

    // Una carpeta que no existe: el error del sistema, con el archivo, y nada escrito.
    r = servicios::extraer_paginas(m.e, id, {0}, (c.ruta / "no" / "x.pdf").string(), false);
    ASSERT_FALSE(r);
    // The text of the system error is obtained the same way as in the expected message, so it does
    // not depend on how the platform words it.
    EXPECT_EQ(r.error().texto(), "no se pudo escribir " + (c.ruta / "no" / "x.pdf").string() + ": " + std::strerror(ENOENT));
}

TEST(ServiciosOrdenes, DividirPorMarcadoresConTitulosHostiles) {
    // Cuatro páginas con marcadores de primer nivel de títulos peligrosos.
    Motor m;
    uint32_t base = m.abrir(pdf_numerado(4));
    // Longer than the 255 bytes that common file systems allow for a name, so the part name has to
    // be shortened.
    std::string largo(400, 'a');
    // Each bookmark points to a page of its own, so dividing gives four parts of one page. The
    // third title is built with an explicit length of 7 to include the zero byte in the middle and
    // the terminator of the literal.
    ASSERT_TRUE(servicios::fijar_marcadores(
        m.e, base,
        {Marcador{"../../fuera", 0, {}, true, {}}, Marcador{"a/b\\c:d*e?f\"g<h>i|j", 1, {}, true, {}},
         Marcador{std::string("x\ny\0z\x7f", 7), 2, {}, true, {}}, Marcador{largo, 3, {}, true, {}}}));
    Carpeta c;
    auto r = servicios::dividir(m.e, base, "marcadores", std::nullopt, std::nullopt, c.ruta.string());
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->size(), 4u);
    for (const auto& p : *r) {
        // Each part must lie directly in the chosen folder; a title with "../" may not lead out of
        // it.
        EXPECT_EQ(fs::path(p).parent_path(), c.ruta) << p;
        EXPECT_LE(fs::path(p).filename().string().size(), 255u);
        EXPECT_EQ(linea(pdfinfo(leer(p)), "Pages:"), "1");
    }
    // The slashes become underscores and the dots stay, because without separators they no longer
    // mean a parent folder.
    EXPECT_EQ(fs::path((*r)[0]).filename(), "informe_01_.._.._fuera.pdf");
    // The nine characters between the letters, among them both slashes, are each replaced by one
    // underscore.
    EXPECT_EQ(fs::path((*r)[1]).filename(), "informe_02_a_b_c_d_e_f_g_h_i_j.pdf");
    // Newline, zero byte, 7F and the final zero byte become one underscore each: "x_y_z__".
    EXPECT_EQ(fs::path((*r)[2]).filename(), "informe_03_x_y_z__.pdf");
    EXPECT_EQ(c.archivos().size(), 4u);
    EXPECT_EQ(fs::temp_directory_path().filename(), fs::path(fs::temp_directory_path()).filename());
}

TEST(ServiciosOrdenes, DividirModos) {
    struct Caso {
        const char* modo;
        std::optional<uint64_t> n;
        // Page indices for the "cortes" mode; the other modes leave it empty.
        std::optional<ListaPaginas> cortes;
        std::vector<std::string> nombres;
    };
    // Five pages in groups of 2 give 2 + 2 + 1, three files. A group size of 0 behaves as 1 and
    // gives five. Two cuts give three parts, and "tamano" without a value keeps everything in one.
    const Caso casos[] = {
        {"cada", 2, {}, {"libro_parte1.pdf", "libro_parte2.pdf", "libro_parte3.pdf"}},
        {"cada", 0, {}, {"libro_parte1.pdf", "libro_parte2.pdf", "libro_parte3.pdf", "libro_parte4.pdf", "libro_parte5.pdf"}},
        {"cortes", {}, ListaPaginas{1, 4}, {"libro_parte1.pdf", "libro_parte2.pdf", "libro_parte3.pdf"}},
        {"tamano", {}, {}, {"libro_parte1.pdf"}},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.modo);
        Motor m;
        // The doubled extension is deliberate: both are removed and the parts start with "libro".
        uint32_t id = m.abrir(pdf_numerado(5), std::nullopt, "libro.pdf.pdf");
        Carpeta c;
        auto r = servicios::dividir(m.e, id, caso.modo, caso.n, caso.cortes, c.ruta.string());
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(c.archivos(), caso.nombres);
        std::string todas;
        for (const auto& p : *r) todas += (todas.empty() ? "" : " ") + orden_texto(leer(p));
        // Joining the texts of the parts in order shows that no page was lost, repeated or moved.
        EXPECT_EQ(todas, "P1 P2 P3 P4 P5");
        // Dividing only writes files, so there is nothing to undo.
        EXPECT_TRUE(m.e.documentos.at(id).sesion.deshacer().empty());
    }
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(2));
    // Mode names are compared exactly; a capital letter already makes it unknown.
    auto r = servicios::dividir(m.e, id, "Cada", 1, {}, "/tmp");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "modo de división desconocido: Cada");
}

TEST(ServiciosOrdenes, RestriccionDeCopiaEnExtraerYDividir) {
    Carpeta c;
    SeguridadDocumento seg;
    // Copying is forbidden but page changes are allowed, so the two kinds of operation can be told
    // apart in one document.
    seg.permisos.copiar = false;
    seg.permisos.cambios = Cambios::Paginas;
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(3), std::nullopt, "p.pdf", seg);
    auto x = servicios::extraer_paginas(m.e, id, {0}, (c.ruta / "x.pdf").string(), false);
    ASSERT_FALSE(x);
    // The interface receives this fixed code and not a sentence. Taking pages out to another file
    // counts as copying.
    EXPECT_EQ(x.error().texto(), "PERMISOS");
    auto d = servicios::dividir(m.e, id, "cada", 1, {}, c.ruta.string());
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().texto(), "PERMISOS");
    EXPECT_TRUE(c.archivos().empty());
    // Girar sigue permitido (la clase de páginas sí lo está).
    EXPECT_TRUE(servicios::girar_paginas(m.e, id, {0}, 90));
    // Con la contraseña de permisos, todo.
    seg.contrasena_permisos = "o";
    // The restrictions in `seg` are still the same; knowing the permissions password is what lifts
    // them. The first document is not affected, because `abrir` took its own copy.
    uint32_t otro = m.abrir(pdf_numerado(3), std::nullopt, "q.pdf", seg);
    EXPECT_TRUE(servicios::extraer_paginas(m.e, otro, {0}, (c.ruta / "x.pdf").string(), false));
}

TEST(ServiciosOrdenes, CombinarCreaDocumentoNuevo) {
    Carpeta c;
    escribir(c.ruta / "a.pdf", pdf_numerado(2, "A"));
    escribir(c.ruta / "b.pdf", pdf_numerado(3, "B"));
    Motor m;
    auto r = servicios::combinar_archivos(m.e, {(c.ruta / "a.pdf").string(), (c.ruta / "b.pdf").string()});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->nombre, "Combinado.pdf");
    // The combined document has not been saved, so it has a name but no path.
    EXPECT_EQ(r->ruta, std::nullopt);
    EXPECT_EQ(r->paginas.size(), 5u);
    // Creating it is not an edit of that document, so its history starts empty.
    EXPECT_EQ(r->deshacer, std::nullopt);
    EXPECT_EQ(orden_texto(m.bytes(r->id)), "A1 A2 B1 B2 B3");
    auto f = servicios::combinar_archivos(m.e, {(c.ruta / "a.pdf").string(), (c.ruta / "zz.pdf").string()});
    ASSERT_FALSE(f);
    // The error names the file that failed and not the first in the list.
    EXPECT_EQ(f.error().texto(), "no se pudo leer " + (c.ruta / "zz.pdf").string() + ": " + std::strerror(ENOENT));
    // Only the document from the successful call remains; the failed one registers nothing.
    EXPECT_EQ(m.e.documentos.size(), 1u);
}

// --- Capas -----------------------------------------------------------------------------------

TEST(ServiciosOrdenes, CapasConEtiquetas) {
    // Puts three layers on the same document one after another, checks the label of each and then
    // removes two of them in a single step.
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(2));
    MarcaAgua ma;
    ma.texto = "BORRADOR";
    ma.tamano = 40;
    ma.opacidad = 0.3f;
    auto r = servicios::marca_agua(m.e, id, ma);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Marca de agua"));
    EncabezadoPie ep;
    ep.tamano = 9;
    // Fills one of the three texts at the bottom; the mark is replaced by the Bates number of each
    // page.
    ep.abajo[1] = "<<bates>>";
    ep.margenes = {36, 36, 36, 36};
    ep.bates = Bates{"DOC", "", 1, 4};
    r = servicios::encabezado_pie(m.e, id, ep);
    ASSERT_TRUE(r) << r.error().texto();
    // With Bates numbering set, the step is named after it and not after the header and footer.
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Numeración Bates"));
    // Prefix "DOC", start 1 and four digits: the second page gets DOC0002.
    EXPECT_NE(prueba::pdftotext(m.bytes(id)).find("DOC0002"), std::string::npos);
    r = servicios::fondo(m.e, id, {1, 1, 0.8f}, 1, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Fondo"));
    auto capas = servicios::capas_presentes(m.e, id);
    ASSERT_TRUE(capas);
    EXPECT_EQ(capas->size(), 3u);
    r = servicios::quitar_capas(m.e, id, {TipoCapa::MarcaAgua, TipoCapa::Fondo});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Quitar capas"));
    // Only the bottom texts were filled in, so what remains is the footer layer, with no header.
    EXPECT_EQ(*servicios::capas_presentes(m.e, id), std::vector<TipoCapa>{TipoCapa::Pie});
    EXPECT_TRUE(prueba::qpdf_correcto(m.bytes(id)));
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    // One undo brings back both removed layers, since they went in one step.
    EXPECT_EQ(servicios::capas_presentes(m.e, id)->size(), 3u);
}

// --- Propiedades, marcadores, adjuntos --------------------------------------------------------

TEST(ServiciosOrdenes, PropiedadesConDeshacer) {
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(2));
    auto p0 = servicios::propiedades_documento(m.e, id);
    ASSERT_TRUE(p0);
    EXPECT_EQ(p0->titulo, std::nullopt);
    EXPECT_EQ(p0->paginas, 2u);
    // The blanks around the title are part of the value and must be kept.
    auto r = servicios::fijar_propiedades(m.e, id, std::string("  Informe  "), std::string("Ana"), {}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Propiedades del documento"));
    // `linea` trims the left side, so only the trailing blanks show here; the complete value is
    // compared at the end.
    EXPECT_EQ(linea(pdfinfo(m.bytes(id)), "Title:"), "Informe  ");
    EXPECT_EQ(linea(pdfinfo(m.bytes(id)), "Author:"), "Ana");
    // An empty string removes the title, while the absent author stays as it was.
    auto quitado = servicios::fijar_propiedades(m.e, id, std::string(""), {}, {}, {});
    ASSERT_TRUE(quitado);
    EXPECT_EQ(servicios::propiedades_documento(m.e, id)->titulo, std::nullopt);
    EXPECT_EQ(servicios::propiedades_documento(m.e, id)->autor, std::optional<std::string>("Ana"));
    // Lo que no cambia nada (todo ausente, lo mismo que ya dice, quitar lo que no está) no es
    // un paso más.
    for (auto [t, a, s] : {std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>{},
                           {std::string(""), std::string("Ana"), std::nullopt},
                           {std::nullopt, std::nullopt, std::string("")}}) {
        auto r2 = servicios::fijar_propiedades(m.e, id, t, a, s, {});
        ASSERT_TRUE(r2);
        // Compared with the last real edit: an unchanged revision shows that no step was added in
        // any of the three rounds.
        EXPECT_EQ(r2->revision, quitado->revision);
    }
    // Two undos are enough to reach the initial state, which also confirms that the calls without
    // effect left nothing in the history.
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    EXPECT_EQ(servicios::propiedades_documento(m.e, id)->autor, std::nullopt);
    ASSERT_TRUE(deshacer_rehacer(m.e, id, false));
    EXPECT_EQ(servicios::propiedades_documento(m.e, id)->titulo, std::optional<std::string>("  Informe  "));
}

TEST(ServiciosOrdenes, MarcadoresConDeshacer) {
    Motor m;
    uint32_t id = m.abrir(pdf_numerado(3));
    auto v = servicios::marcadores_documento(m.e, id);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->first.empty());
    EXPECT_TRUE(v->second);
    // A closed parent on page 0 with a height of 700 and a child on page 2, so nesting, state and
    // position all go through the write.
    auto r = servicios::fijar_marcadores(
        m.e, id, {Marcador{"Uno", 0, 700.0f, false, {Marcador{"Dos", 2, std::nullopt, true, {}}}}});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Marcadores"));
    v = servicios::marcadores_documento(m.e, id);
    ASSERT_EQ(v->first.size(), 1u);
    EXPECT_EQ(v->first[0].titulo, "Uno");
    ASSERT_EQ(v->first[0].hijos.size(), 1u);
    EXPECT_EQ(v->first[0].hijos[0].pagina, std::optional<uint64_t>(2));
    // PDFium lee lo mismo.
    auto p = servicios::marcadores_pdfium(m.e.documentos.at(id).pdf());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].titulo, "Uno");
    EXPECT_EQ(p[0].pagina, std::optional<uint64_t>(0));
    // `at` throws if the child is missing instead of reading past the end of the list.
    EXPECT_EQ(p[0].hijos.at(0).pagina, std::optional<uint64_t>(2));
    // An empty list removes all the bookmarks, and that too is a step that can be undone.
    ASSERT_TRUE(servicios::fijar_marcadores(m.e, id, {}));
    EXPECT_TRUE(servicios::marcadores_documento(m.e, id)->first.empty());
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    EXPECT_EQ(servicios::marcadores_documento(m.e, id)->first.size(), 1u);
}

// A damaged outline must not hang or exhaust the reader, so the test checks limits and not one
// exact tree.
TEST(ServiciosOrdenes, MarcadoresPdfiumTerminanConCiclos) {
    // 3: raíz del esquema; 4 y 5 hermanos que se apuntan (Next en bucle); 6 hijo de 5 cuyo
    // hijo es 5 otra vez.
    std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R >>",
        "<< /Type /Pages /Kids [7 0 R] /Count 1 >>",
        "<< /Type /Outlines /First 4 0 R /Last 5 0 R >>",
        "<< /Title (A) /Parent 3 0 R /Next 5 0 R /Dest [7 0 R /Fit] >>",
        "<< /Title (B) /Parent 3 0 R /Next 4 0 R /Prev 4 0 R /First 6 0 R /Last 6 0 R >>",
        "<< /Title (C) /Parent 5 0 R /First 5 0 R /Last 5 0 R /A << /S /URI /URI (https://x) >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    });
    // The bytes are handed over in a shared pointer, so they can stay alive as long as the open
    // document holds on to them.
    auto pdfium = brevian::pdfium::Documento::abrir(prueba::motor_pdfium(),
                                                    std::make_shared<const std::string>(pdf));
    ASSERT_TRUE(pdfium);
    auto v = servicios::marcadores_pdfium(*pdfium);
    ASSERT_GE(v.size(), 1u);
    EXPECT_EQ(v[0].titulo, "A");
    EXPECT_EQ(v[0].pagina, std::optional<uint64_t>(0));
    // B points back to A as its next sibling; following that link again would make the list grow
    // without end.
    EXPECT_LE(v.size(), 2u);
    // Counts the nodes of the whole tree. It is a `std::function` because the lambda calls itself
    // by name, and it also checks each node on the way.
    std::function<std::size_t(const std::vector<Marcador>&, int)> contar = [&](const auto& l, int prof) {
        std::size_t n = l.size();
        // The depth stays below the reader's own limit even though B and C contain each other.
        EXPECT_LT(prof, servicios::kProfundidadMarcadores);
        for (const auto& x : l) {
            EXPECT_TRUE(x.abierto);
            EXPECT_EQ(x.y, std::nullopt);
            n += contar(x.hijos, prof + 1);
        }
        return n;
    };
    // There are three different bookmarks; the limit of four leaves room for one to appear a
    // second time before the cycle is cut.
    EXPECT_LE(contar(v, 0), 4u);
}

TEST(ServiciosOrdenes, AdjuntosConDeshacerYExportar) {
    Carpeta c;
    escribir(c.ruta / "informe.xlsx", "datos de prueba");
    escribir(c.ruta / "vacio.txt", "");
    Motor m;
    fs::path propio = c.ruta / "doc.pdf";
    escribir(propio, pdf_numerado(1));
    uint32_t id = m.abrir(pdf_numerado(1), propio);
    // El archivo se lee antes de buscar el documento.
    auto f = servicios::agregar_adjunto(m.e, 99, (c.ruta / "no").string(), std::nullopt);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().texto().rfind("no se pudo leer ", 0), 0u);
    auto r = servicios::agregar_adjunto(m.e, id, (c.ruta / "informe.xlsx").string(), std::string("hoja"));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Adjuntar archivo"));
    // An empty file is a valid attachment, and an absent description is accepted.
    ASSERT_TRUE(servicios::agregar_adjunto(m.e, id, (c.ruta / "vacio.txt").string(), std::nullopt));
    ASSERT_TRUE(servicios::agregar_adjunto(m.e, id, (c.ruta / "informe.xlsx").string(), std::nullopt));
    auto l = servicios::adjuntos_documento(m.e, id);
    ASSERT_TRUE(l);
    // Three additions but two attachments: the second "informe.xlsx" replaces the first one of
    // that name.
    ASSERT_EQ(l->size(), 2u);
    // pdfdetach needs a file on disk, and this object keeps it there until the command has run.
    prueba::Temporal t(m.bytes(id));
    auto lista = salida("pdfdetach -list '" + t.ruta.string() + "'");
    EXPECT_NE(lista.find("2 embedded files"), std::string::npos) << lista;
    EXPECT_NE(lista.find("informe.xlsx"), std::string::npos);

    // Exportar: al archivo, nunca sobre el documento abierto.
    auto x = servicios::exportar_adjunto(m.e, id, "informe.xlsx", propio.string());
    ASSERT_FALSE(x);
    EXPECT_NE(x.error().texto().find("documento abierto"), std::string::npos);
    // The refused export must leave the PDF on disk readable, with its only page.
    EXPECT_EQ(orden_texto(leer(propio)), "P1");
    ASSERT_TRUE(servicios::exportar_adjunto(m.e, id, "informe.xlsx", (c.ruta / "copia.xlsx").string()));
    EXPECT_EQ(leer(c.ruta / "copia.xlsx"), "datos de prueba");
    x = servicios::exportar_adjunto(m.e, id, "otro", (c.ruta / "otro").string());
    ASSERT_FALSE(x);
    EXPECT_EQ(x.error().texto(), "no hay ningún adjunto llamado «otro»");

    r = servicios::quitar_adjunto(m.e, id, "informe.xlsx");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->deshacer, std::optional<std::string>("Quitar adjunto"));
    EXPECT_EQ(servicios::adjuntos_documento(m.e, id)->size(), 1u);
    ASSERT_TRUE(deshacer_rehacer(m.e, id, true));
    l = servicios::adjuntos_documento(m.e, id);
    // Undoing the removal brings the attachment back to the list: 1 + 1 = 2.
    ASSERT_EQ(l->size(), 2u);
}

TEST(ServiciosOrdenes, NombresDeAdjuntoYDeParte) {
    // The name is the last useful component, with either kind of slash; a final slash or "/." is
    // skipped. An invalid UTF-8 byte becomes the replacement character. Where no usable name
    // remains, as with a root, a drive, ".." or nothing, "adjunto" takes its place.
    const std::pair<const char*, const char*> adjuntos[] = {
        {"/home/a/informe.xlsx", "informe.xlsx"}, {"C:\\x\\datos.csv", "datos.csv"}, {"dir/sub/", "sub"},
        {"dir/a.txt/.", "a.txt"}, {"/x/a\xff.txt", "a\xEF\xBF\xBD.txt"}, {"/", "adjunto"}, {"C:", "adjunto"}, {"a/..", "adjunto"}, {"", "adjunto"},
    };
    for (auto [ruta, nombre] : adjuntos) EXPECT_EQ(servicios::nombre_de_adjunto(ruta), nombre) << ruta;
    std::string largo(300, 'n');
    auto n = servicios::nombre_de_parte(largo + ".pdf", 3, std::nullopt);
    // The base name alone has 300 bytes, so it must be cut, and the cut may not take the extension
    // with it.
    EXPECT_LE(n.size(), 255u);
    EXPECT_TRUE(n.ends_with(".pdf"));
    // A document name made of dots may not turn the part name into a path.
    EXPECT_EQ(servicios::nombre_de_parte("..", 1, std::nullopt).find('/'), std::string::npos);
    // A title that is just ".." has both dots replaced: "a", "_01_" and two underscores. In a
    // longer title, such as the one divided above, the dots stay.
    EXPECT_EQ(servicios::nombre_de_parte("a.pdf", 1, std::string("..")), "a_01___.pdf");
}

}  // namespace
