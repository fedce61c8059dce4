// Las órdenes de imágenes por el despachador y el hilo del motor: objetos_edicion,
// imagen_anadir e imagen_editar sobre PDF pequeños escritos a mano, con qpdf y pdfimages
// de testigos.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "motor/comun/imagen.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/servicios/exportar.hpp"
#include "src/comandos/despacho.hpp"
#include "src/edicion/imagenes.hpp"
#include "src/motor_hilo.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

// Una página que dibuja Im1, una imagen en línea, Im1 otra vez (girada un cuarto de vuelta),
// un JPEG y una imagen con filtro en array y /Mask; en /Annots, una nota, un enlace y un
// enlace sin /Rect.
std::string pdf_imagenes(const std::string& pagina_extra = "") {
    // Three channels, to agree with the DeviceRGB and the 4 × 2 size that the dictionary of Im2
    // declares for this JPEG.
    auto gris = motor::crear_imagen(4, 2, 3);
    std::string jpeg = *motor::codificar_jpeg(*gris, 80);
    // Each cm matrix maps the unit square where an image is drawn, which gives the boxes the tests
    // expect. 200 0 0 100 50 600 covers [50 600 250 700]. In the turned one, 0 100 -200 0 300 400,
    // x runs from 300 - 200 to 300 and y from 400 to 500.
    std::string contenido =
        "q 200 0 0 100 50 600 cm /Im1 Do Q\n"
        "q 10 0 0 10 0 0 cm BI /W 2 /H 2 /CS /G /BPC 8 /F /AHx ID 00ff00ff> EI Q\n"
        "q 0 100 -200 0 300 400 cm /Im1 Do Q\n"
        "q 50 0 0 50 400 100 cm /Im2 Do Q\n"
        "q 50 0 0 50 400 200 cm /Im3 Do Q\n";
    // Position in the list is the object number: 4 is the content, 5 to 7 are Im1 to Im3, 8 is the
    // soft mask of Im1 and 9 to 11 are the annotations. New objects go at the end. The first link
    // has its Rect corners swapped on purpose, so that the test sees them put in order.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R /Im2 6 0 R "
        "/Im3 7 0 R >> >> /Contents 4 0 R /Annots [9 0 R 10 0 R 11 0 R] " +
            pagina_extra + " >>",
        prueba::flujo(contenido),
        prueba::flujo(std::string(8, '\x80'),
                      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /SMask 8 0 R"),
        prueba::flujo(jpeg, "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode"),
        prueba::flujo("ff00ff00>", "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
                                   "/BitsPerComponent 8 /Filter [/AHx] /Mask [0 10]"),
        prueba::flujo(std::string(8, '\xff'),
                      "/Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
        "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] /Contents (nota) >>",
        "<< /Type /Annot /Subtype /Link /Rect [100 50 10 10] /A << /S /URI /URI (https://ejemplo.org/) >> >>",
        "<< /Type /Annot /Subtype /Link /Dest [3 0 R /XYZ 0 700 0] >>",
    });
}

// Página girada 90° con una CropBox desplazada.
std::string pdf_girada() {
    // The visible area is 600 × 770, and its corner is away from the origin, so a conversion that
    // forgets the offset or the turn gives other numbers.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 20 610 790] /Rotate 90 "
        "/Resources << >> /Contents 4 0 R >>",
        prueba::flujo(""),
    });
}

// The bytes grow by 7 and wrap at 256, so the image is not one flat colour.
std::string png(uint32_t w, uint32_t h) {
    auto img = motor::crear_imagen(w, h, 3);
    for (std::size_t i = 0; i < img->pixeles.size(); ++i) img->pixeles[i] = static_cast<uint8_t>(i * 7);
    return *motor::codificar_png(*img);
}

// BMP de 54 bytes que declara 100000 × 100000 píxeles.
std::string bmp_bomba() {
    // The fields are written low byte first. The first 14 bytes are the file header and the other
    // 40 the image header, with no pixels behind them, while the declared size at 24 bits would
    // need about 30 GB.
    std::string b = "BM";
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<char>(v & 0xff));
        b.push_back(static_cast<char>(v >> 8));
    };
    // The comma operator evaluates from left to right, so the fields land in the order in which
    // they are written.
    u32(54), u32(0), u32(54), u32(40), u32(100000), u32(100000);
    u16(1), u16(24);
    u32(0), u32(0), u32(2835), u32(2835), u32(0), u32(0);
    return b;
}

using prueba::solo_comentarios;

// Each test has its own engine and a folder with the sample files. Commands go through the
// dispatcher with m_.ctx, as the application sends them, while estado looks at the document
// directly on the engine thread to check what the commands left behind.
class OrdenesImagen : public ::testing::Test {
protected:
    void SetUp() override {
        m_.iniciar();
        dir_ = prueba::carpeta_temporal() / "imagenes";
        fs::create_directories(dir_);
        // The sizes matter to the expected boxes: a.png has a 2:1 shape, and b.png is large enough
        // to be reduced when placed by point.
        prueba::escribir(dir_ / "a.png", png(200, 100));
        prueba::escribir(dir_ / "b.png", png(800, 600));
        prueba::escribir(dir_ / "bomba.bmp", bmp_bomba());
        prueba::escribir(dir_ / "texto.png", "esto no es una imagen");
    }
    std::string ruta(const char* n) { return (dir_ / n).string(); }

    // Returns the id that the commands take. The optional security lets a test open a document
    // whose permissions forbid editing.
    uint32_t abrir(std::string bytes, std::optional<SeguridadDocumento> seg = std::nullopt) {
        return m_.abrir(std::move(bytes), std::move(seg));
    }

    // Bytes actuales, revisión y pasos de deshacer.
    std::tuple<std::string, uint32_t, std::size_t> estado(uint32_t id) {
        // The document is read on the engine thread, the one that owns it, and the tuple carries
        // the bytes back as its own string. An unknown id leaves through BRV_PROBAR as an error.
        auto f = ejecutar_en_motor(*m_.motor, [id](EstadoMotor& e) -> Resultado<std::tuple<std::string, uint32_t, std::size_t>> {
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            return std::tuple{d->bytes(), d->revision(), d->sesion.deshacer().size()};
        });
        // Waits for the engine thread to finish, so commands already answered are reflected in the
        // result.
        auto r = f.get();
        EXPECT_TRUE(r) << r.error();
        return r ? *r : std::tuple<std::string, uint32_t, std::size_t>{};
    }

    // Gives the raw answer, success flag and body. ok and error are built on it and fail the test
    // when the outcome is the opposite one.
    prueba::Respondida invocar(std::string nombre, Json args) {
        return prueba::invocar(m_.ctx, std::move(nombre), std::move(args));
    }
    // A failed command yields a null Json, so its error text is never parsed as JSON.
    Json ok(std::string nombre, Json args) {
        auto r = invocar(nombre, std::move(args));
        EXPECT_TRUE(r.ok) << nombre << ": " << r.cuerpo;
        return r.ok ? Json::parse(r.cuerpo) : Json();
    }
    // The body of an error is compared as plain text, without parsing.
    std::string error(std::string nombre, Json args) {
        auto r = invocar(nombre, std::move(args));
        EXPECT_FALSE(r.ok) << nombre << ": " << r.cuerpo;
        return r.cuerpo;
    }
    // Asks the command again on every call, so indices and boxes are the current ones after an
    // edit.
    Json imagenes(uint32_t id) { return ok("objetos_edicion", {{"id", id}, {"pagina", 0}})["imagenes"]; }

    // qpdf --check sin quejas; da las filas de pdfimages -list (imágenes y máscaras).
    int comprobar_archivo(uint32_t id) { return comprobar_bytes(std::get<0>(estado(id))); }
    // Two outside programs read the saved file, so the check does not rest on the engine that
    // wrote it. Tests compare the count with that of the starting document instead of fixing an
    // absolute number.
    static int comprobar_bytes(const std::string& bytes) {
        auto [rc, salida] = prueba::con_archivo("qpdf --check", bytes);
        EXPECT_EQ(rc, 0) << salida;
        auto [rc2, lista] = prueba::con_archivo("pdfimages -list", bytes);
        EXPECT_EQ(rc2, 0) << lista;
        int lineas = 0;
        for (char c : lista) lineas += c == '\n';
        // The listing of pdfimages starts with two heading lines, which are not images.
        return lineas - 2;
    }

    prueba::MotorDePrueba m_;
    fs::path dir_;
};

// The assertions stop this function but not the test that calls it. They come first so that the
// loop does not index something that is not an array of four numbers.
void cerca(const Json& caja, std::array<float, 4> esperada, float tol = 0.01f) {
    ASSERT_TRUE(caja.is_array()) << caja.dump();
    ASSERT_EQ(caja.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(caja[i].get<float>(), esperada[i], tol) << caja.dump();
}

// ------------------------------------------------------------ objetos_edicion

TEST_F(OrdenesImagen, ObjetosEdicionListaImagenesYEnlaces) {
    uint32_t id = abrir(pdf_imagenes());
    auto antes = estado(id);
    Json o = ok("objetos_edicion", {{"id", id}, {"pagina", 0}});
    // Turns PDF points into view points with the origin at the top left: (x, y) goes to (x, 792 -
    // y), so (50, 700) becomes (50, 92).
    EXPECT_EQ(o["afin"], Json::parse("[1,0,0,-1,0,792]"));
    const Json& im = o["imagenes"];
    ASSERT_EQ(im.size(), 5u) << o.dump();
    // Sin nombre de recurso ni matriz; en este orden.
    std::vector<std::string> claves;
    // Keys are compared in the order in which the object yields them, so adding, removing or
    // moving a field in the answer breaks this test.
    for (auto it = im[0].begin(); it != im[0].end(); ++it) claves.push_back(it.key());
    EXPECT_EQ(claves, (std::vector<std::string>{"indice", "caja", "ancho_px", "alto_px", "en_linea", "filtro", "mascara"}));
    struct Fila {
        std::array<float, 4> caja;
        int w, h;
        bool en_linea;
        Json filtro;
        bool mascara;
    };
    // Rows follow the order of drawing, which is why Im1 appears twice, as 0 and as 2. A filter is
    // reported when it is a plain name; the one in an array gives null. Both a soft mask and a
    // colour-key Mask count as mascara.
    std::vector<Fila> esperado = {
        {{50, 600, 250, 700}, 4, 2, false, nullptr, true},
        {{0, 0, 10, 10}, 2, 2, true, "AHx", false},
        {{100, 400, 300, 500}, 4, 2, false, nullptr, true},
        {{400, 100, 450, 150}, 4, 2, false, "DCTDecode", false},
        {{400, 200, 450, 250}, 2, 2, false, nullptr, true},
    };
    for (std::size_t i = 0; i < esperado.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(im[i]["indice"], i);
        cerca(im[i]["caja"], esperado[i].caja);
        EXPECT_EQ(im[i]["ancho_px"], esperado[i].w);
        EXPECT_EQ(im[i]["alto_px"], esperado[i].h);
        EXPECT_EQ(im[i]["en_linea"], esperado[i].en_linea);
        EXPECT_EQ(im[i]["filtro"], esperado[i].filtro);
        EXPECT_EQ(im[i]["mascara"], esperado[i].mascara);
    }
    const Json& en = o["enlaces"];
    // Of the three annotations the note is left out, and the links are numbered among themselves
    // from 0.
    ASSERT_EQ(en.size(), 2u) << o.dump();
    EXPECT_EQ(en[0]["indice"], 0);
    // Written in the file as [100 50 10 10]; the answer puts the smaller corner first.
    cerca(en[0]["caja"], {10, 10, 100, 50});
    EXPECT_EQ(en[0]["destino"].dump(), R"({"Url":"https://ejemplo.org/"})");
    // A link without Rect is still listed, with a box of zeros, so it keeps its place in the
    // numbering.
    EXPECT_EQ(en[1]["caja"], Json::parse("[0,0,0,0]"));
    // The destination refers to the page object, and the answer gives its index counting from 0.
    EXPECT_EQ(en[1]["destino"]["Pagina"]["pagina"], 0);
    // Solo lee: ni revisión ni pasos nuevos.
    EXPECT_EQ(estado(id), antes);
}

TEST_F(OrdenesImagen, ObjetosEdicionPaginaGiradaYErrores) {
    uint32_t g = abrir(pdf_girada());
    Json o = ok("objetos_edicion", {{"id", g}, {"pagina", 0}});
    EXPECT_TRUE(o["imagenes"].empty());
    EXPECT_TRUE(o["enlaces"].empty());
    const Json& a = o["afin"];
    ASSERT_EQ(a.size(), 6u);
    // With these numbers (x, y) goes to (y - 20, x - 10). The lower left corner of the CropBox,
    // (10, 20), lands on (0, 0), the top left of the view, as expected after a clockwise quarter
    // turn.
    std::array<float, 6> esperado{0, 1, 1, 0, -20, -10};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i].get<float>(), esperado[i], 0.07f) << a.dump();

    uint32_t id = abrir(pdf_imagenes());
    // Page indices start at 0, so 1 is already past the end. A negative one must be refused with a
    // message that names the argument.
    EXPECT_NE(error("objetos_edicion", {{"id", id}, {"pagina", 1}}), "");
    EXPECT_NE(error("objetos_edicion", {{"id", id}, {"pagina", -1}}).find("pagina"), std::string::npos);
    EXPECT_NE(error("objetos_edicion", {{"id", 999}, {"pagina", 0}}), "");
}

// ------------------------------------------------------------ imagen_anadir

TEST_F(OrdenesImagen, AnadirPorPuntoYPorCaja) {
    struct Caso {
        const char* archivo;
        Json caja, punto;
        std::array<float, 4> esperada;
    };
    // The point is the top left corner and a pixel measures 0.75 pt: a.png, 200 × 100, takes 150 ×
    // 75 and goes from y 500 down to 425. b.png would take 600 × 450, wider than 80% of the page,
    // so it is reduced to 489.6 × 367.2, keeping its shape.
    std::vector<Caso> casos = {
        {"a.png", nullptr, {50, 500}, {50, 425, 200, 500}},
        {"b.png", nullptr, {100, 700}, {100, 332.8f, 589.6f, 700}},
        // La caja gana al punto; la imagen 2:1 se centra en ella.
        {"a.png", {300, 100, 500, 300}, {50, 500}, {300, 150, 500, 250}},
        // Sin recortar a la página.
        {"a.png", nullptr, {600, 10}, {600, -65, 750, 10}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.archivo + c.punto.dump() + c.caja.dump());
        uint32_t id = abrir(pdf_imagenes());
        uint32_t rev0 = std::get<1>(estado(id));
        // Null values for caja or punto travel in the arguments and must count as not given.
        Json info = ok("imagen_anadir", {{"id", id}, {"pagina", 0}, {"ruta", ruta(c.archivo)}, {"caja", c.caja}, {"punto", c.punto}});
        EXPECT_EQ(info["deshacer"], "Agregar imagen");
        EXPECT_EQ(info["revision"], rev0 + 1);
        Json im = imagenes(id);
        ASSERT_EQ(im.size(), 6u);
        // The new image is drawn last, over the rest, so it takes the next index and the earlier
        // ones keep theirs.
        EXPECT_EQ(im[5]["indice"], 5);
        cerca(im[5]["caja"], c.esperada, 0.05f);
        // Exactly one more row: an opaque PNG must not bring a mask image with it.
        EXPECT_EQ(comprobar_archivo(id), comprobar_bytes(pdf_imagenes()) + 1);
        // Deshacer da los mismos bytes.
        auto antes = std::get<0>(estado(abrir(pdf_imagenes())));
        // The result is compared with a second document opened from the same PDF, so undo has to
        // restore the bytes exactly and not just the look of the page.
        ok("deshacer", {{"id", id}});
        EXPECT_EQ(std::get<0>(estado(id)), antes);
    }
}

TEST_F(OrdenesImagen, AnadirErroresEnSuOrden) {
    uint32_t id = abrir(pdf_imagenes());
    auto antes = estado(id);
    std::string no_hay = ruta("no_existe.png");
    fs::remove(ruta("tuberia"));
    // Opening a pipe that nobody writes to would block, and /dev/zero never ends. Both must be
    // refused for their type before any reading, or the test would hang.
    ASSERT_EQ(::mkfifo(ruta("tuberia").c_str(), 0600), 0);
    struct Caso {
        Json args;
        std::string empieza;
    };
    // Many rows are wrong in one way, and some in several, to fix which error comes first. 1e39
    // does not fit in a float; -3e38 and 3e38 fit one by one, but the width between them does not.
    // The message about pages counts from 1, so index 1 is reported as page 2.
    std::vector<Caso> casos = {
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}}, "falta la posición de la imagen"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}, {"caja", nullptr}, {"punto", nullptr}},
         "falta la posición de la imagen"},
        // El archivo antes que el documento.
        {{{"id", 999}, {"pagina", 0}, {"ruta", no_hay}}, "no se puede leer " + no_hay + ": "},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("tuberia")}, {"punto", {1, 1}}},
         "no se puede leer " + ruta("tuberia") + ": no es un archivo normal"},
        {{{"id", id}, {"pagina", 0}, {"ruta", "/dev/zero"}, {"punto", {1, 1}}},
         "no se puede leer /dev/zero: no es un archivo normal"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("texto.png")}, {"punto", {1, 1}}}, "imagen ilegible"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("texto.png")}, {"caja", {1, 1, 9, 9}}}, "formato de imagen no reconocido"},
        // Bombas de píxeles: rechazadas sin reservar.
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("bomba.bmp")}, {"punto", {1, 1}}}, "imagen ilegible"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("bomba.bmp")}, {"caja", {1, 1, 9, 9}}}, "imagen ilegible"},
        {{{"id", id}, {"pagina", 1}, {"ruta", ruta("a.png")}, {"caja", {1, 1, 9, 9}}},
         "el documento tiene 1 páginas; no existe la 2"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}, {"caja", {1, 1, 1e39, 9}}},
         "la caja tiene números fuera de rango"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}, {"caja", {-3e38, 1, 3e38, 9}}},
         "la caja tiene números fuera de rango"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}, {"caja", {5, 1, 5, 9}}}, "la caja no tiene ancho o alto"},
        {{{"id", id}, {"pagina", 0}, {"ruta", ruta("a.png")}, {"punto", {1e39, 1}}}, "el punto tiene números fuera de rango"},
    };
    for (const auto& c : casos) {
        std::string e = error("imagen_anadir", c.args);
        // rfind from position 0 tests that the message starts with the text, which leaves room for
        // the system's own wording after it.
        EXPECT_EQ(e.rfind(c.empieza, 0), 0u) << c.args.dump() << " → " << e;
    }
    // Con punto y página de más, el error de la página de PDFium (no el del motor).
    std::string e = error("imagen_anadir", {{"id", id}, {"pagina", 1}, {"ruta", ruta("a.png")}, {"punto", {1, 1}}});
    EXPECT_EQ(e.find("no existe la 2"), std::string::npos) << e;
    // With a readable file, an unknown document is noticed before the missing position.
    EXPECT_NE(error("imagen_anadir", {{"id", 999}, {"pagina", 0}, {"ruta", ruta("a.png")}}), "falta la posición de la imagen");
    EXPECT_NE(error("imagen_anadir", {{"id", id}, {"pagina", 0}}).find("ruta"), std::string::npos);
    // None of the failed calls may change the bytes, the revision or the number of undo steps.
    EXPECT_EQ(estado(id), antes);
}

// ------------------------------------------------------------ imagen_editar

Json op(const char* tipo, const char* clave = nullptr, Json valor = nullptr) {
    // Without a key the object has just its tipo, which is all that borrar needs and also serves
    // to build incomplete operations.
    Json o = {{"tipo", tipo}};
    if (clave) o[clave] = std::move(valor);
    return o;
}

TEST_F(OrdenesImagen, EditarCadaOperacion) {
    struct Caso {
        Json op;
        const char* etiqueta;
        std::size_t imagenes;
        std::array<float, 4> caja0;  // la caja de la imagen 0 después
        int filas = 0;               // filas de pdfimages de más o de menos
    };
    // The label of colocar depends on the size: keeping 200 × 100 is a move, anything else a
    // resize. A quarter turn keeps the centre (150, 650), so the box becomes [100 550 200 750].
    // Turns of 0 and 360 leave the box alone but still count as an edit. Replacing loses the row
    // of the soft mask; deleting loses the image and its mask, and the inline image becomes number
    // 0.
    std::vector<Caso> casos = {
        {op("colocar", "caja", {10, 20, 110, 70}), "Cambiar tamaño de imagen", 5, {10, 20, 110, 70}},
        {op("colocar", "caja", {50, 600, 250, 700}), "Mover imagen", 5, {50, 600, 250, 700}},
        {op("girar", "grados", 90), "Girar imagen", 5, {100, 550, 200, 750}},
        {op("girar", "grados", -90), "Girar imagen", 5, {100, 550, 200, 750}},
        {op("girar", "grados", 270), "Girar imagen", 5, {100, 550, 200, 750}},
        {op("girar", "grados", 0), "Girar imagen", 5, {50, 600, 250, 700}},
        {op("girar", "grados", 360), "Girar imagen", 5, {50, 600, 250, 700}},
        {op("voltear", "horizontal", true), "Voltear imagen", 5, {50, 600, 250, 700}},
        {op("recortar", "caja", {50, 600, 150, 700}), "Recortar imagen", 5, {50, 600, 150, 700}},
        {op("reemplazar", "ruta", ruta("a.png")), "Reemplazar imagen", 5, {50, 600, 250, 700}, -1},
        {op("borrar"), "Eliminar imagen", 4, {0, 0, 10, 10}, -2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.op.dump());
        uint32_t id = abrir(pdf_imagenes());
        auto [antes, rev0, pasos0] = estado(id);
        Json info = ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", c.op}});
        EXPECT_EQ(info["deshacer"], c.etiqueta);
        auto [despues, rev1, pasos1] = estado(id);
        EXPECT_EQ(rev1, rev0 + 1);
        // Each edit is one revision and one undo step, even when it leaves the image where it was.
        EXPECT_EQ(pasos1, pasos0 + 1);
        Json im = imagenes(id);
        ASSERT_EQ(im.size(), c.imagenes);
        // After a deletion the indices close up, with no gap where the image was.
        for (std::size_t i = 0; i < im.size(); ++i) EXPECT_EQ(im[i]["indice"], i);
        cerca(im[0]["caja"], c.caja0, 0.05f);
        EXPECT_EQ(comprobar_archivo(id), comprobar_bytes(antes) + c.filas);
        ok("deshacer", {{"id", id}});
        EXPECT_EQ(std::get<0>(estado(id)), antes);
    }
}

// Gris de pdftoppm a 72 ppp en el punto PDF (x, y) de una página de 792 de alto.
int gris_en(const std::string& bytes, int x, int y) {
    // At 72 dots per inch one pixel is one point, so PDF coordinates can be used as pixel
    // positions once y is turned over.
    fs::path raiz = prueba::carpeta_temporal() / "vista";
    auto [rc, salida] = prueba::con_archivo("pdftoppm -gray -r 72 -singlefile", bytes, "vista.pdf", " " + raiz.string());
    EXPECT_EQ(rc, 0) << salida;
    std::string pgm = prueba::leer(raiz.string() + ".pgm");
    // The header is compared whole, which also checks the page size. Any other header gives -1, a
    // value no pixel can have.
    const std::string cabecera = "P5\n612 792\n255\n";
    if (pgm.rfind(cabecera, 0) != 0) return -1;
    // Rows run from the top: the point (150, 650) is row 142, column 150. A y of 0 would fall on
    // row 792, one past the last.
    std::size_t i = cabecera.size() + static_cast<std::size_t>(792 - y) * 612 + static_cast<std::size_t>(x);
    return i < pgm.size() ? static_cast<unsigned char>(pgm[i]) : -1;
}

TEST_F(OrdenesImagen, ElDibujoSigueALaImagen) {
    uint32_t id = abrir(pdf_imagenes());
    std::string antes = std::get<0>(estado(id));
    // Im1 is filled with 0x80 under an opaque mask, hence 128. The second point is the centre of
    // the box where the image is about to go, still blank.
    EXPECT_NEAR(gris_en(antes, 150, 650), 128, 3);
    EXPECT_EQ(gris_en(antes, 60, 45), 255);
    ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("colocar", "caja", {10, 20, 110, 70})}});
    std::string movida = std::get<0>(estado(id));
    EXPECT_EQ(gris_en(movida, 150, 650), 255);
    // The old place is white again and the new one grey, so the image has moved and not been
    // copied.
    EXPECT_NEAR(gris_en(movida, 60, 45), 128, 3);
    // Recortada a su mitad izquierda: la derecha queda en blanco.
    ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("recortar", "caja", {10, 20, 60, 70})}});
    std::string recortada = std::get<0>(estado(id));
    EXPECT_NEAR(gris_en(recortada, 30, 45), 128, 3);
    EXPECT_EQ(gris_en(recortada, 90, 45), 255);
}

// La página de 612 × 792 que /Rotate gira `giro` grados en el sentido de las agujas del reloj,
// dibujada por pdftoppm a 72 ppp: da el gris en el punto PDF (x, y).
struct VistaGirada {
    // Renders the page once and keeps the pixels, so that many points can be asked of the same
    // drawing.
    VistaGirada(const std::string& bytes, int giro) : giro(giro) {
        fs::path raiz = prueba::carpeta_temporal() / "girada";
        auto [rc, salida] = prueba::con_archivo("pdftoppm -gray -r 72 -singlefile", bytes, "girada.pdf", " " + raiz.string());
        EXPECT_EQ(rc, 0) << salida;
        pgm = prueba::leer(raiz.string() + ".pgm");
        // pdftoppm applies the rotation of the page, so at 90 and 270 the width and height of the
        // picture are swapped.
        const std::string cabecera = tumbada() ? "P5\n792 612\n255\n" : "P5\n612 792\n255\n";
        EXPECT_EQ(pgm.rfind(cabecera, 0), 0u);
        // Without the header, the first byte is the first pixel and operator() can index from
        // zero.
        pgm.erase(0, cabecera.size());
    }
    bool tumbada() const { return giro == 90 || giro == 270; }
    // Takes a point of the unrotated page and finds where the rotation put it. With a turn of 90,
    // (305, 205) is column 205, row 305. Points should lie inside the page, because one on the
    // edge can fall on the next row.
    int operator()(float x, float y) const {
        float u = x, v = 792 - y;
        if (giro == 90) u = y, v = x;
        if (giro == 180) u = 612 - x, v = y;
        if (giro == 270) u = 792 - y, v = 612 - x;
        std::size_t i = static_cast<std::size_t>(v) * (tumbada() ? 792 : 612) + static_cast<std::size_t>(u);
        return i < pgm.size() ? static_cast<unsigned char>(pgm[i]) : -1;
    }
    int giro;
    std::string pgm;
};

// Una página girada `giro` grados que dibuja con ese contenido /Im7, una imagen negra de 4 × 2.
std::string pdf_imagen_negra(int giro, const std::string& contenido) {
    // Eight zero bytes are 4 × 2 black pixels in DeviceGray, so dark on the page means image and
    // white means paper. The content must draw it as /Im7.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(giro) +
            " /Resources << /XObject << /Im7 5 0 R >> >> /Contents 4 0 R >>",
        prueba::flujo(contenido),
        prueba::flujo(std::string(8, '\0'), "/Type /XObject /Subtype /Image /Width 4 /Height 2 "
                                            "/ColorSpace /DeviceGray /BitsPerComponent 8"),
    });
}

// Como LibreOffice: cada imagen en su grupo con un recorte (q x y w h re W* n q … cm /Im Do Q Q),
// entre dos grupos con el recorte de la página. La imagen, de 200 × 100 en [100 600 300 700]; su
// recorte, la imagen entera o (como un recorte hecho en LibreOffice) su mitad izquierda.
std::string pdf_libreoffice(int giro, bool mitad) {
    // The full clip is slightly smaller than the image, from 600.05 to 699.95 in height, so it
    // does not match the image box exactly. The half one shows just x from 100 to 200.
    std::string recorte = mitad ? "100 600 100 100" : "100 600.05 200 99.9";
    return pdf_imagen_negra(giro, "0.1 w\nq 0 0.028 612 791.9 re\nW* n\nQ q " + recorte +
                                      " re\nW* n\nq 200 0 0 100 100 600 cm\n/Im7 Do Q\nQ q 0 0.028 612 791.9 re\nW* n\n"
                                      "q 0 0 0 rg\nQ\nQ\n");
}

// Mover, cambiar el tamaño, girar, reemplazar y recortar una imagen con su propio recorte, en
// páginas giradas 0, 90, 180 y 270 grados: se ve entera donde queda, no cortada a su sitio viejo.
TEST_F(OrdenesImagen, ElRecorteDeLibreOfficeSigueALaImagen) {
    // The pixels are not filled in: the test relies on a new image being black.
    auto negra = motor::crear_imagen(100, 100, 3);
    prueba::escribir(dir_ / "negra.png", *motor::codificar_png(*negra));
    struct Punto {
        float x, y;
    };
    // The points in negro must come out dark and those in blanco white. Most lie a few points from
    // an edge, to catch a clip that is slightly off.
    struct Caso {
        bool mitad;
        Json op;
        const char* etiqueta;
        std::vector<Punto> negro, blanco;
    };
    // The box given to colocar is that of the whole image, not of its visible part. For the half
    // image moved to [300 200 500 300] the clip becomes [300 200 400 300], so 395 is black and 405
    // is white. Enlarged 1.5 times from the corner, the visible half reaches x 250.
    const std::vector<Caso> casos = {
        {false, op("colocar", "caja", {300, 200, 500, 300}), "Mover imagen", {{305, 205}, {400, 250}, {495, 295}},
         {{200, 650}}},
        {true, op("colocar", "caja", {300, 200, 500, 300}), "Mover imagen", {{305, 250}, {395, 250}},
         {{405, 250}, {200, 650}}},
        // Desde la esquina: 1,5 veces, con la esquina inferior izquierda fija.
        {false, op("colocar", "caja", {100, 600, 400, 750}), "Cambiar tamaño de imagen",
         {{350, 620}, {200, 740}, {395, 745}}, {{405, 650}}},
        {true, op("colocar", "caja", {100, 600, 400, 750}), "Cambiar tamaño de imagen", {{245, 740}},
         {{255, 650}}},
        {false, op("girar", "grados", 90), "Girar imagen", {{200, 555}, {200, 745}}, {{120, 650}, {280, 650}}},
        // La mitad izquierda, girada en el sentido de las agujas del reloj, queda arriba.
        {true, op("girar", "grados", -90), "Girar imagen", {{200, 655}, {200, 745}}, {{200, 645}, {120, 650}}},
        // La imagen nueva, cuadrada, encaja en el centro de la caja [150 600 250 700]: entera,
        // también donde el recorte viejo la cortaba.
        {true, op("reemplazar", "ruta", ruta("negra.png")), "Reemplazar imagen", {{155, 650}, {245, 650}},
         {{130, 650}, {270, 650}}},
        {false, op("recortar", "caja", {150, 620, 250, 680}), "Recortar imagen", {{155, 625}, {245, 675}},
         {{120, 650}, {280, 650}}},
    };
    // The cases are written in coordinates of the unrotated page and VistaGirada undoes the turn,
    // so the same points hold for the four rotations.
    for (int giro : {0, 90, 180, 270})
        for (const auto& c : casos) {
            SCOPED_TRACE(std::to_string(giro) + "° " + (c.mitad ? "mitad " : "") + c.op.dump());
            uint32_t id = abrir(pdf_libreoffice(giro, c.mitad));
            Json info = ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", c.op}});
            EXPECT_EQ(info["deshacer"], c.etiqueta);
            VistaGirada gris(std::get<0>(estado(id)), giro);
            // Wide margins instead of exact values, since the edges of the drawing may be
            // smoothed.
            for (auto p : c.negro) EXPECT_LT(gris(p.x, p.y), 40) << p.x << ", " << p.y;
            for (auto p : c.blanco) EXPECT_GT(gris(p.x, p.y), 215) << p.x << ", " << p.y;
        }
    // Un recorte que no es solo suyo (el grupo pinta también otra cosa) se queda donde está.
    uint32_t id = abrir(pdf_imagen_negra(0, "q 0 0 306 792 re W n 0 0 612 50 re f q 200 0 0 100 100 600 cm /Im7 Do Q Q\n"));
    // The clip ends at x 306 and also limits the strip at the foot of the page. The image moves to
    // [200 300 400 400] and is seen only up to 306: dark at 250, white at 350. The strip is still
    // cut at the same place, as the last two points check.
    ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("colocar", "caja", {200, 300, 400, 400})}});
    VistaGirada gris(std::get<0>(estado(id)), 0);
    EXPECT_LT(gris(250, 350), 40);
    EXPECT_GT(gris(350, 350), 215);
    EXPECT_LT(gris(100, 25), 40);
    EXPECT_GT(gris(400, 25), 215);
}

// Gris del dibujo de PDFium a 72 ppp en el punto PDF (x, y) de una página de 792 de alto.
int gris_pdfium(const std::string& bytes, float x, float y) {
    // Draws with the library used by the application instead of an outside program. Any step that
    // fails gives -1.
    auto pdfium = pdfium::inicializar_pdfium();
    if (!pdfium) return -1;
    auto doc = pdfium::Documento::abrir(**pdfium, std::make_shared<const std::string>(bytes));
    if (!doc) return -1;
    auto pagina = pdfium::Pagina::cargar(*doc, 0);
    if (!pagina) return -1;
    auto img = motor::pagina_a_rgba(*pagina, 72);
    if (!img || img->canales < 3) return -1;
    const auto px = static_cast<uint32_t>(x), py = static_cast<uint32_t>(792 - y);
    // The limits are checked before indexing, because the size of the picture is decided by the
    // drawing and not by this function.
    if (px >= img->ancho || py >= img->alto) return -1;
    // Reads the first channel, enough for a picture in greys. The product starts in size_t so that
    // it is not computed in 32 bits.
    return img->pixeles[(std::size_t{py} * img->ancho + px) * img->canales];
}

// Una imagen de 2 × 1, negra a la izquierda y blanca a la derecha, en [100 600 200 650]: tras
// voltearla, girarla o recortarla, lo que PDFium dibuja en su caja sigue a la orden.
TEST_F(OrdenesImagen, ElDibujoDePdfiumSigueAlGiroYAlVolteo) {
    // The pixel data starts with a null byte, so its length is given explicitly; otherwise the
    // string would end up empty.
    const std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        prueba::flujo("q 100 0 0 50 100 600 cm /Im1 Do Q\n"),
        prueba::flujo(std::string("\x00\xff", 2), "/Type /XObject /Subtype /Image /Width 2 /Height 1 "
                                                   "/ColorSpace /DeviceGray /BitsPerComponent 8"),
    });
    // Turns a fraction of the box into a page point, measured from the lower left corner: 0.25
    // across [100 600 200 650] is x 125.
    auto centro = [](const Json& c, float fx, float fy) {
        const float x0 = c[0].get<float>(), y0 = c[1].get<float>(), x1 = c[2].get<float>(), y1 = c[3].get<float>();
        return std::pair{x0 + (x1 - x0) * fx, y0 + (y1 - y0) * fy};
    };
    // The box is asked for again each time, so the point follows the image after it has been
    // turned or cropped.
    auto gris = [&](uint32_t id, float fx, float fy) {
        auto [x, y] = centro(imagenes(id)[0]["caja"], fx, fy);
        return gris_pdfium(std::get<0>(estado(id)), x, y);
    };
    {
        uint32_t id = abrir(pdf);
        // The starting state is checked first; without it, the flipped result would not prove that
        // anything changed.
        EXPECT_LT(gris(id, 0.25f, 0.5f), 40);
        EXPECT_GT(gris(id, 0.75f, 0.5f), 215);
        ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("voltear", "horizontal", true)}});
        EXPECT_GT(gris(id, 0.25f, 0.5f), 215);
        EXPECT_LT(gris(id, 0.75f, 0.5f), 40);
    }
    // Un cuarto de vuelta en cada sentido: la caja queda vertical y lo negro, arriba en uno y
    // abajo en el otro.
    int arriba[2] = {-1, -1};
    // One turn in each direction, each on a new document so that they do not add up.
    for (int k = 0; k < 2; ++k) {
        uint32_t id = abrir(pdf);
        ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("girar", "grados", k ? -90 : 90)}});
        Json c = imagenes(id)[0]["caja"];
        // The 100 × 50 box becomes 50 × 100.
        EXPECT_NEAR(c[2].get<float>() - c[0].get<float>(), 50, 0.1);
        EXPECT_NEAR(c[3].get<float>() - c[1].get<float>(), 100, 0.1);
        const int a = gris(id, 0.5f, 0.75f), b = gris(id, 0.5f, 0.25f);
        // One half must be black and the other white, whichever it is, so a box that turns without
        // its pixels is caught here.
        EXPECT_TRUE((a < 40 && b > 215) || (a > 215 && b < 40)) << a << " " << b;
        arriba[k] = a;
    }
    // The two directions must leave black at opposite ends. The same answer for both would mean
    // that the sign of the angle is ignored.
    EXPECT_NE(arriba[0] < 40, arriba[1] < 40);
    // Recortada a su mitad derecha: solo queda lo blanco, en la caja nueva.
    uint32_t id = abrir(pdf);
    ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("recortar", "caja", {150, 600, 200, 650})}});
    // The centre of the new box is (175, 625), in the white half of the original.
    EXPECT_GT(gris(id, 0.5f, 0.5f), 215);
    EXPECT_GT(gris_pdfium(std::get<0>(estado(id)), 125, 625), 215);  // donde estaba lo negro, página en blanco
}

// Un JPEG apaisado de 80 × 40, negro a la izquierda y blanco a la derecha, marcado con la
// orientación EXIF 6: se ve vertical, 40 × 80, con el negro arriba.
TEST_F(OrdenesImagen, AnadirJpegConOrientacionExif) {
    auto img = motor::crear_imagen(80, 40, 3);
    for (uint32_t y = 0; y < 40; ++y)
        for (uint32_t x = 0; x < 80; ++x)
            for (int k = 0; k < 3; ++k) img->pixeles[(y * 80 + x) * 3 + static_cast<uint32_t>(k)] = x < 40 ? 0 : 255;
    // The high quality keeps the border between black and white sharp enough for the thresholds
    // used below.
    prueba::escribir(dir_ / "foto.jpg", prueba::con_exif(*motor::codificar_jpeg(*img, 95), 6));
    // First the point alone and then a box as well, which takes precedence over the point.
    for (const Json& caja : {Json(nullptr), Json{300, 340, 400, 400}}) {
        SCOPED_TRACE(caja.dump());
        uint32_t id = abrir(pdf_imagenes());
        ok("imagen_anadir", {{"id", id}, {"pagina", 0}, {"ruta", ruta("foto.jpg")}, {"punto", {300, 400}}, {"caja", caja}});
        Json im = imagenes(id);
        ASSERT_EQ(im.size(), 6u);
        // 30 × 60 pt desde el punto; en la caja, centrada con la proporción vertical.
        cerca(im[5]["caja"], caja.is_null() ? std::array<float, 4>{300, 340, 330, 400} : std::array<float, 4>{335, 340, 365, 400},
              0.05f);
        EXPECT_EQ(comprobar_archivo(id), comprobar_bytes(pdf_imagenes()) + 1);
        // The middle of the image in each run: 300 + 15 when placed by point, 335 + 15 when
        // centred in the box.
        const float x = caja.is_null() ? 315 : 350;
        const std::string bytes = std::get<0>(estado(id));
        // Both images go from y 340 to 400, so 390 is in the upper half and 350 in the lower one.
        EXPECT_LT(gris_en(bytes, static_cast<int>(x), 390), 40);
        EXPECT_GT(gris_en(bytes, static_cast<int>(x), 350), 215);
    }
    // Reemplazar también la pone derecha.
    uint32_t id = abrir(pdf_imagenes());
    ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", op("reemplazar", "ruta", ruta("foto.jpg"))}});
    auto [rc, lista] = prueba::con_archivo("pdfimages -list", std::get<0>(estado(id)));
    // Width 40 and height 80 show that the stored pixels were turned, not just the matrix that
    // draws them. The text depends on the column spacing of pdfimages.
    EXPECT_NE(lista.find("     40    80  rgb"), std::string::npos) << lista;
}

TEST_F(OrdenesImagen, VoltearDosVecesDejaElDibujo) {
    // Image 2 is the one drawn with a quarter turn, where a flip has to act on a matrix with its
    // main diagonal at zero.
    uint32_t id = abrir(pdf_imagenes());
    Json antes = imagenes(id);
    for (int i = 0; i < 2; ++i)
        ok("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 2}, {"op", op("voltear", "horizontal", false)}});
    // The lists are compared without tolerance, so two flips must give back the very same boxes.
    EXPECT_EQ(imagenes(id), antes);
    // The second flip is a step of its own; it does not cancel the first in the undo list.
    EXPECT_EQ(std::get<2>(estado(id)), 2u);
}

TEST_F(OrdenesImagen, EditarErroresEnSuOrden) {
    uint32_t id = abrir(pdf_imagenes());
    // The same PDF opened with permission for comments only, to see where the permission check
    // falls among the others.
    uint32_t cerrado = abrir(pdf_imagenes(), solo_comentarios());
    auto antes = estado(id);
    std::string no_hay = ruta("no_existe.png");
    struct Caso {
        uint32_t id;
        uint64_t indice;
        Json op;
        std::string empieza;
    };
    // The order is fixed by rows with two mistakes: an unknown document is reported before an
    // unreadable file, and a missing image before the lack of permission. Unlike the page message,
    // the one about images repeats the index as given, counting from 0, so 5 is the first that
    // does not exist.
    std::vector<Caso> casos = {
        {999, 0, op("reemplazar", "ruta", no_hay), "documento"},
        {id, 0, op("reemplazar", "ruta", no_hay), "no se puede leer " + no_hay + ": "},
        {id, 0, op("reemplazar", "ruta", ruta("bomba.bmp")), "imagen ilegible"},
        {id, 0, op("reemplazar", "ruta", ruta("texto.png")), "formato de imagen no reconocido"},
        {id, 0, op("girar", "grados", 45), "solo se puede girar en múltiplos de 90°"},
        {id, 5, op("borrar"), "la página tiene 5 imágenes; no existe la 5"},
        {id, 1, op("recortar", "caja", {0, 0, 5, 5}), "las imágenes en línea (BI…EI) no se pueden recortar"},
        {id, 0, op("colocar", "caja", {0, 0, 1e39, 5}), "la caja tiene números fuera de rango"},
        {id, 0, op("recortar", "caja", {0, 5, 9, 5}), "la caja no tiene ancho o alto"},
        {cerrado, 0, op("girar", "grados", 90), "PERMISOS"},
        {cerrado, 9, op("girar", "grados", 90), "la página tiene 5 imágenes; no existe la 9"},
    };
    for (const auto& c : casos) {
        std::string e = error("imagen_editar", {{"id", c.id}, {"pagina", 0}, {"indice", c.indice}, {"op", c.op}});
        if (c.empieza == "documento")
            EXPECT_NE(e.find("documento"), std::string::npos) << e;
        else
            EXPECT_EQ(e.rfind(c.empieza, 0), 0u) << c.op.dump() << " → " << e;
    }
    // Deleting needs the permission too, and the answer is this exact code with nothing added.
    EXPECT_EQ(error("imagen_editar", {{"id", cerrado}, {"pagina", 0}, {"indice", 0}, {"op", op("borrar")}}), "PERMISOS");
    // Decodificación: tipo exacto, miembros de la operación.
    for (Json o : {op("Borrar"), op("girar"), op("colocar", "caja", {1, 2, 3}), Json{{"grados", 90}}}) {
        // A tipo in the wrong case, a missing angle, a box of three numbers and an operation
        // without tipo are all refused while decoding, with a message that names the argument.
        std::string e = error("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0}, {"op", o}});
        EXPECT_NE(e.find("op"), std::string::npos) << o.dump() << " → " << e;
    }
    // The editable document must come out of all the failures with the same bytes, revision and
    // undo steps.
    EXPECT_EQ(estado(id), antes);
}

TEST(CajaDesdePunto, EscalaYCasosRaros) {
    // At 0.75 the image would be 600 wide; the limit is 80% of 612, which is 489.6. The scale
    // drops to 0.612 and the height becomes 367.2.
    auto c = imagenes::caja_desde_punto({100, 700}, 800, 600, 612, 792);
    EXPECT_NEAR(c[2] - c[0], 489.6f, 0.01f);
    EXPECT_NEAR(c[3] - c[1], 367.2f, 0.01f);
    // Página sin tamaño: la razón 0/0 no cuenta.
    auto d = imagenes::caja_desde_punto({0, 0}, 0, 4, 0, 792);
    // With no limit from the width, the scale stays at 0.75: the height is 3 and the box hangs
    // from y 0 down to -3, with no width.
    EXPECT_EQ(d[2], 0);
    EXPECT_FLOAT_EQ(d[1], -3);
}

}  // namespace
