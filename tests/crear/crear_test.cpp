// Firmas manuscritas, marcas, mover comentarios, documentos nuevos y compresión por el
// despachador, contra el hilo del motor de verdad, con qpdf y poppler de testigos.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/paginas/paginas.hpp"
#include "src/crear/crear.hpp"
#include "src/estado_motor.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using brevian::Resultado;
using json::Json;
namespace fs = std::filesystem;
namespace motor = brevian::motor;

namespace {

// Fixtures hang from the source root macro, so finding them does not depend on the directory the
// tests are started in.
const fs::path kDatos = fs::path(BREVIAN_FUENTE) / "tests/crear/datos";

// Single quotes make the path one shell word, which names such as "acta_comprimido (2).pdf" need.
// The path itself must hold no single quote, because nothing is escaped here.
std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string instead of an error, so a missing output shows up as a failed comparison or a failed
// decode in the caller.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// PNG de gris liso (se codifica deprisa aunque sea grande).
std::string png_gris(uint32_t w, uint32_t h, uint8_t v = 200) {
    // The width is widened to size_t before multiplying, so large sizes do not wrap in 32 bits.
    // One channel means one byte per pixel.
    motor::Imagen img{w, h, 1, std::vector<uint8_t>(std::size_t{w} * h, v)};
    return *motor::codificar_png(img, 1);
}

// Imagen RGB de 40 × 20 con la banda de la izquierda (10 columnas) azul y el resto rojo.
motor::Imagen banda_azul() {
    // Rows are packed without padding: 40 × 20 × 3 = 2400 bytes.
    motor::Imagen img{40, 20, 3, std::vector<uint8_t>(40 * 20 * 3)};
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x < 40; ++x) {
            // Offset of the pixel in the packed buffer: x = 10, y = 3 gives (3 × 40 + 10) × 3 =
            // 390.
            uint8_t* p = &img.pixeles[(y * 40 + x) * 3];
            p[0] = x < 10 ? 0 : 255, p[1] = 0, p[2] = x < 10 ? 255 : 0;
        }
    return img;
}

// Builds one PNG chunk: length, type, data and checksum. The length counts the data alone, while
// the CRC covers type and data together; IEND, with no data, therefore has length 0 but still a
// CRC.
std::string trozo_png(const std::string& tipo, const std::string& datos) {
    std::string t = tipo + datos;
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()));
    // PNG integers go most significant byte first, whatever the order of the machine: 60000
    // (0xEA60) becomes 00 00 EA 60.
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return be(static_cast<uint32_t>(datos.size())) + t + be(static_cast<uint32_t>(crc));
}

// Un PNG diminuto que declara 60 000 × 60 000 píxeles.
std::string png_bomba() {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The explicit length is needed because the literal contains zero bytes; built from a plain C
    // string, the text would end after its first two bytes and the header would be too short.
    std::string ihdr = be(60000) + be(60000) + std::string("\x08\x02\0\0\0", 5);
    // Signature, header, data and end all have correct lengths and checksums, so what stands out
    // is the declared size and not a damaged chunk. The data chunk carries only 8 bytes, far from
    // what 3600 million pixels would need.
    return std::string("\x89PNG\r\n\x1a\n", 8) + trozo_png("IHDR", ihdr) + trozo_png("IDAT", std::string("\x78\x9c\x03\0\0\0\0\x01", 8)) +
           trozo_png("IEND", "");
}

// BMP de 24 bits, 2 × 2, todo verde.
std::string bmp_verde() {
    // BMP integers go least significant byte first, the reverse of the helpers used for PNG.
    auto le32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    std::string filas;
    // Each row is 2 pixels × 3 bytes = 6 bytes, plus 2 of padding, because BMP rows must end on a
    // multiple of 4 bytes.
    for (int y = 0; y < 2; ++y) filas += std::string("\0\xff\0\0\xff\0", 6) + std::string(2, '\0');
    // Ten 4-byte groups make up the 40 bytes that the first field declares. A field added or
    // removed here would also change the offset 54 written below.
    std::string info = le32(40) + le32(2) + le32(2) + std::string("\x01\0\x18\0", 4) + le32(0) +
                       le32(static_cast<uint32_t>(filas.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
    // The pixels start at 54 = 14 of file header + 40 of info header, and the whole file is 54 +
    // 16 = 70 bytes.
    return "BM" + le32(static_cast<uint32_t>(14 + info.size() + filas.size())) + le32(0) + le32(54) + info + filas;
}

// Turns text into unsigned bytes so that the request carries a list of numbers: 0x89 travels as
// 137, not as a negative char or as a JSON string.
std::vector<uint8_t> lista_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Shares one engine and one folder among all the tests of the suite. Requests go through llamar,
// and ok and error wrap it to demand success or failure. Documents a test leaves open stay in the
// engine for the next ones, so tests compare ids relative to an earlier id and never assume a
// fixed first one. File names must not clash between tests either, since they all write under
// dir_.
class Crear : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the cost of starting the engine is paid a
    // single time. Creating the folder is harmless if an earlier run left it there.
    static void SetUpTestSuite() {
        m_ = new prueba::MotorDePrueba;
        m_->iniciar();
        dir_ = prueba::carpeta_temporal() / "crear";
        fs::create_directories(dir_);
    }
    static void TearDownTestSuite() {
        delete m_;
        m_ = nullptr;
    }

    // Returns the reply whatever its outcome, for tests where the same order may succeed or fail
    // depending on the case.
    static prueba::Respondida llamar(const std::string& orden, Json args) { return prueba::invocar(m_->ctx, orden, std::move(args)); }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a
    // failure it returns a null Json, and the test goes on with the failure already recorded.
    static Json ok(const std::string& orden, Json args) {
        auto r = llamar(orden, std::move(args));
        EXPECT_TRUE(r.ok) << orden << ": " << r.cuerpo;
        return r.ok ? Json::parse(r.cuerpo) : Json();
    }
    // Returns the body even if the order unexpectedly succeeded, so the comparison in the caller
    // fails as well and shows what came back.
    static std::string error(const std::string& orden, Json args) {
        auto r = llamar(orden, std::move(args));
        EXPECT_FALSE(r.ok) << orden << " respondió " << r.cuerpo;
        return r.cuerpo;
    }
    // Opens from bytes in memory without going through the abrir_pdf order; the tests that need a
    // document with a path on disk use that order instead.
    static uint32_t abrir(std::string bytes, std::optional<SeguridadDocumento> seg = std::nullopt) {
        return m_->abrir(std::move(bytes), std::move(seg));
    }
    template <class F>
    static auto en_motor(F f) {
        // Blocks until the engine has run the function. That wait is what makes it valid for a
        // lambda to capture locals of the test by reference.
        return ejecutar_en_motor(*m_->motor, std::move(f)).get();
    }
    static std::string bytes_de(uint32_t id) {
        auto r = en_motor([id](EstadoMotor& e) -> Resultado<std::string> {
            // The lookup happens inside the engine job, so the document pointer never leaves it;
            // only a copy of the bytes travels back to the test.
            BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
            return d->bytes();
        });
        EXPECT_TRUE(r);
        return r ? *r : std::string();
    }
    static std::vector<motor::Anotacion> comentarios(uint32_t id) {
        // Lists the comments by parsing the current bytes again, so the tests check what is really
        // written in the PDF and not some state kept beside it.
        auto l = motor::listar_anotaciones_pdf(bytes_de(id));
        EXPECT_TRUE(l);
        return l ? *l : std::vector<motor::Anotacion>{};
    }
    static Json info(uint32_t id) { return ok("info_documento", {{"id", id}}); }
    static fs::path escribir(const std::string& nombre, const std::string& datos) {
        fs::path p = dir_ / nombre;
        prueba::escribir(p, datos);
        return p;
    }
    static fs::path guardar(uint32_t id, const std::string& nombre) {
        fs::path p = dir_ / nombre;
        // Saves through the dispatcher, as a user request would, and with an explicit path, which
        // a document without one needs.
        ok("guardar", {{"id", id}, {"ruta", p.string()}});
        return p;
    }

    static prueba::MotorDePrueba* m_;
    static fs::path dir_;
};
prueba::MotorDePrueba* Crear::m_ = nullptr;
fs::path Crear::dir_;

// Un documento de dos páginas carta, la segunda girada 90 grados.
std::string dos_paginas() { return prueba::pdf_prueba({{612, 792, 0}, {612, 792, 90}}); }

TEST_F(Crear, FirmaImagenEnVista) {
    uint32_t id = abrir(dos_paginas());
    const auto png = lista_bytes(*motor::codificar_png(banda_azul()));
    // Signs and then reads the last comment listed, taken to be the one just added. If the list is
    // empty it returns a default box, which makes the comparisons below fail instead of reading
    // out of range.
    auto firma = [&](Json caja, uint64_t pagina = 0) {
        ok("agregar_firma_imagen", {{"id", id}, {"pagina", pagina}, {"caja", caja}, {"imagen", png}, {"autor", "Ana"}});
        auto l = comentarios(id);
        return l.empty() ? motor::Caja{} : l.back().rect;
    };
    // Esquinas en cualquier orden: la misma caja PDF, ordenada.
    EXPECT_EQ(firma({300, 500, 150, 450}), (motor::Caja{150, 292, 300, 342}));
    // The view measures y downwards from the top and PDF upwards from the bottom, so on a page 792
    // high 450 and 500 become 342 and 292. The x coordinates do not change.
    EXPECT_EQ(firma({150, 450, 300, 500}), (motor::Caja{150, 292, 300, 342}));
    // Redondeo a 1/16 de punto, mitades lejos del cero.
    EXPECT_EQ(firma({10.0, 10, 50, 50})[0], 10.0f);
    // 10.03 × 16 = 160.48, which rounds to 160 and gives 10.0 again.
    EXPECT_EQ(firma({10.03, 10, 50, 50})[0], 10.0f);
    // 10.04 × 16 = 160.64, which rounds to 161, and 161 / 16 = 10.0625.
    EXPECT_EQ(firma({10.04, 10, 50, 50})[0], 10.0625f);
    // Página girada: el ancho de la vista es el alto en PDF.
    auto g = firma({100, 100, 300, 150}, 1);
    // Turning the page can swap which corner is the lower one, so the box has to be put in order
    // after the conversion and not only before.
    EXPECT_LT(g[0], g[2]);
    EXPECT_LT(g[1], g[3]);
    // The box is 200 wide and 50 high on screen; with the page turned 90 degrees those sides trade
    // places, giving 50 wide and 200 high in PDF.
    EXPECT_NEAR(g[2] - g[0], 50, 0.01);
    EXPECT_NEAR(g[3] - g[1], 200, 0.01);
    auto l = comentarios(id);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.back().asunto, std::optional<std::string>("Firma"));
    // A signature is born locked, unlike the marks of agregar_marca, and mover_anotacion refuses
    // locked comments.
    EXPECT_TRUE(l.back().bloqueada);

    // Deshacer vuelve a los bytes de antes de la firma.
    auto antes = bytes_de(id);
    auto d = ok("agregar_firma_imagen", {{"id", id}, {"pagina", 0}, {"caja", {1, 1, 30, 30}}, {"imagen", png}, {"autor", "A"}});
    // The field holds the name of the step that would be undone, not a yes or no; it is null when
    // there is none.
    EXPECT_EQ(d["deshacer"], "Firmar");
    EXPECT_TRUE(d["rehacer"].is_null());
    ok("deshacer", {{"id", id}});
    // Compares the whole file and not just the number of comments, so an image or an appearance
    // left behind by the signature would also be noticed.
    EXPECT_EQ(bytes_de(id), antes);
}

TEST_F(Crear, FirmaImagenFallos) {
    uint32_t id = abrir(dos_paginas());
    const auto png = lista_bytes(*motor::codificar_png(banda_azul()));
    // Taken before any bad request and compared at the end: a refused signature must not count as
    // a change.
    auto rev = info(id)["revision"];
    Json base = {{"id", id}, {"pagina", 0}, {"caja", {1, 1, 30, 30}}, {"imagen", png}, {"autor", "A"}};
    // Copies the valid request and replaces one field, so each case fails for that field alone.
    // Cases with two errors add the second by hand to see which one is reported.
    auto con = [&](const char* k, Json v) {
        Json a = base;
        a[k] = std::move(v);
        return a;
    };
    // El id desconocido va antes que la página, y la página antes que la imagen.
    Json desconocido = con("id", 9999);
    desconocido["pagina"] = 40;
    EXPECT_EQ(error("agregar_firma_imagen", desconocido), "no hay ningún documento abierto con id 9999");
    // Pages are counted from 0 in the request and from 1 in the message, hence page 7 is reported
    // as page 8. The empty image is a second error that must stay unmentioned.
    Json fuera = con("pagina", 7);
    fuera["imagen"] = Json::array();
    // rfind with position 0 only looks at the start of the text, so a result of 0 means "begins
    // with". The rest of the message is left free.
    EXPECT_EQ(error("agregar_firma_imagen", fuera).rfind("la página 8 no existe", 0), 0u);
    // An empty list is a well-formed argument, so it gets as far as the image decoder and fails
    // there, with a different message from the cases below.
    EXPECT_EQ(error("agregar_firma_imagen", con("imagen", Json::array())).rfind("la imagen no es válida (PNG, JPEG o TIFF): ", 0), 0u);
    // None of these values is a whole number from 0 to 255, so they are refused while the
    // arguments are being read, before any decoding.
    for (Json malo : {Json{256}, Json{-1}, Json{1.5}})
        EXPECT_EQ(error("agregar_firma_imagen", con("imagen", malo)).rfind("invalid args `imagen`", 0), 0u);
    EXPECT_EQ(error("agregar_firma_imagen", con("caja", {1, 2, 3})).rfind("invalid args `caja`", 0), 0u);
    // Una imagen que declara 3600 millones de píxeles se rechaza sin reservarlos.
    auto t0 = std::chrono::steady_clock::now();
    // The time limit is an indirect check: filling or inflating that many pixels would take far
    // longer than refusing the header.
    EXPECT_EQ(error("agregar_firma_imagen", con("imagen", lista_bytes(png_bomba()))).rfind("la imagen no es válida", 0), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(info(id)["revision"], rev);
}

TEST_F(Crear, FirmaTrazos) {
    uint32_t id = abrir(dos_paginas());
    // The base request has no strokes, so it is already invalid by itself. This lets the cases
    // below check that an unknown id or a missing page is reported before the empty signature.
    Json base = {{"id", id}, {"pagina", 0}, {"trazos", Json::array()}, {"color", {0, 0, 1}}, {"autor", "Ana"}};
    auto con = [&](const char* k, Json v) {
        Json a = base;
        a[k] = std::move(v);
        return a;
    };
    auto rev = info(id)["revision"];
    EXPECT_EQ(error("agregar_firma_trazos", base), "la firma está vacía");
    // Strokes without points count as no strokes at all, even though the outer list is not empty.
    EXPECT_EQ(error("agregar_firma_trazos", con("trazos", Json::parse("[[],[]]"))), "la firma está vacía");
    // Neither the revision nor the undo step may move after a refusal.
    EXPECT_EQ(info(id)["revision"], rev);
    EXPECT_TRUE(info(id)["deshacer"].is_null());
    // El id desconocido antes que la firma vacía; la página fuera de rango también.
    EXPECT_EQ(error("agregar_firma_trazos", con("id", 9999)), "no hay ningún documento abierto con id 9999");
    // Index 2 is the first one outside a two-page document, and the message counts from 1.
    EXPECT_EQ(error("agregar_firma_trazos", con("pagina", 2)).rfind("la página 3 no existe", 0), 0u);
    // Each point must have exactly two coordinates; a third one is an error in the arguments, not
    // something to drop silently.
    EXPECT_EQ(error("agregar_firma_trazos", con("trazos", Json::parse("[[[1,2,3]]]"))).rfind("invalid args `trazos`", 0), 0u);

    // Un solo punto vale; el color se acota a 0..1.
    Json uno = con("trazos", Json::parse("[[[100, 100]]]"));
    // Each channel is clamped separately: 2 becomes 1, -1 becomes 0 and 0.5 stays as it is.
    uno["color"] = {2, -1, 0.5};
    auto d = ok("agregar_firma_trazos", uno);
    EXPECT_EQ(d["deshacer"], "Firmar");
    auto l = comentarios(id);
    // Exactly one comment also proves that the refused requests above added nothing. It has to be
    // ASSERT because the lines below index the list.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].color, (motor::Color{1, 0, 0.5f}));
    EXPECT_TRUE(l[0].bloqueada);
    EXPECT_EQ(l[0].asunto, std::optional<std::string>("Firma"));
}

// Documento con una nota, su respuesta, un comentario bloqueado y un reemplazo de texto
// (inserción agrupada con su tachado) en cada página; da los ids.
struct Preparado {
    uint32_t id = 0;
    // These are annotation ids. The one in grupo_bloqueado names an insertion that is not locked
    // itself: its partner, the strikeout, is.
    std::string nota, respuesta, bloqueada, insercion, nota_girada, grupo_bloqueado;
};

// Makes all the comments in a single edit on the engine thread and fills the ids from inside the
// job. If any step fails, the rest are skipped and the EXPECT at the end reports it.
Preparado preparar(prueba::MotorDePrueba& m, uint32_t id) {
    Preparado p;
    p.id = id;
    // The job writes into p and reads id by reference, which holds only because get() is called
    // before this function returns.
    auto r = ejecutar_en_motor(*m.motor, [&](EstadoMotor& e) -> Resultado<void> {
        BRV_PROBAR(auto med, motor::nuevo_medidor_texto(*e.pdfium));
        return editar_documento(e, id, "preparar", TipoCambio::Contenido,
                                [&](brevian::pdf::Documento& d, const auto&) -> Resultado<void> {
                                    auto rect = [&](uint64_t pag, motor::Caja c, bool bloq) {
                                        // Starts from the default rectangle and changes just the
                                        // lock, so the free and the locked comment differ in
                                        // nothing else but their box.
                                        auto a = motor::anotacion_por_defecto(motor::Tipo::Rectangulo, pag, {}, c, "Ana");
                                        a.bloqueada = bloq;
                                        return motor::agregar_anotacion(d, med, a);
                                    };
                                    BRV_PROBAR(p.nota, rect(0, {100, 100, 200, 150}, false));
                                    // The reply needs the id of the note, so the note must be
                                    // added first.
                                    BRV_PROBAR(p.respuesta, motor::responder_anotacion(d, med, p.nota, "Eva", "sí"));
                                    BRV_PROBAR(p.bloqueada, rect(0, {300, 300, 350, 350}, true));
                                    BRV_PROBAR(p.nota_girada, rect(1, {100, 100, 200, 150}, false));
                                    // The corners go in two pairs, the upper edge and then the
                                    // lower one, each from left to right.
                                    std::vector<motor::Cuadrilatero> l{{100, 512, 300, 512, 100, 500, 300, 500}};
                                    // The two replacements cover the same text but form separate
                                    // groups, so locking part of the second does not affect moving
                                    // the first.
                                    BRV_PROBAR(p.insercion, motor::reemplazar_texto(d, med, 0, l, "x", std::nullopt, "Ana"));
                                    BRV_PROBAR(p.grupo_bloqueado, motor::reemplazar_texto(d, med, 0, l, "y", std::nullopt, "Ana"));
                                    // El tachado del segundo reemplazo, bloqueado.
                                    auto pid = d.paginas().at(1);
                                    // Taking the last annotation works because the second
                                    // replacement is the last thing added to this page. Anything
                                    // added after it would end up locked in its place.
                                    auto anots = motor::anotaciones_de_pagina(d, pid);
                                    // Writes the flags straight into the dictionary to get a group
                                    // with only one half locked.
                                    d.objeto_mut(anots.back())->como_diccionario()->fijar("F", brevian::pdf::Objeto(int64_t{132}));
                                    return {};
                                });
    });
    EXPECT_TRUE(r.get());
    return p;
}

// Searches by id because the order of the list is not guaranteed to match the order in which the
// comments were made. A missing id records a failure and returns a default box, so the caller can
// go on.
motor::Caja caja_de(const std::vector<motor::Anotacion>& l, const std::string& id) {
    for (const auto& a : l)
        if (a.id == id) return a.rect;
    ADD_FAILURE() << "no está " << id;
    return {};
}

TEST_F(Crear, MoverComentario) {
    auto p = preparar(*m_, abrir(dos_paginas()));
    // Returns the raw reply, not through ok, because part of the cases below must fail.
    auto mover = [&](const std::string& a, float dx, float dy) {
        return llamar("mover_anotacion", {{"id", p.id}, {"anotacion", a}, {"dx", dx}, {"dy", dy}});
    };
    auto c0 = caja_de(comentarios(p.id), p.nota);
    auto d = mover(p.nota, 10, 5);
    ASSERT_TRUE(d.ok) << d.cuerpo;
    EXPECT_EQ(Json::parse(d.cuerpo)["deshacer"], "Mover comentario");
    auto c1 = caja_de(comentarios(p.id), p.nota);
    EXPECT_FLOAT_EQ(c1[0] - c0[0], 10);
    // Moving 5 down on screen lowers the PDF y by 5, since PDF measures upwards.
    EXPECT_FLOAT_EQ(c1[1] - c0[1], -5);
    // En la página girada 90 grados, lo mismo en pantalla: la vista x es la y de PDF.
    auto g0 = caja_de(comentarios(p.id), p.nota_girada);
    ASSERT_TRUE(mover(p.nota_girada, 10, 5).ok);
    auto g1 = caja_de(comentarios(p.id), p.nota_girada);
    // The screen shift (10, 5) becomes (5, 10) in PDF: the page is turned, so each axis takes the
    // amount of the other.
    EXPECT_FLOAT_EQ(g1[0] - g0[0], 5);
    EXPECT_FLOAT_EQ(g1[1] - g0[1], 10);
    // Resolución de 1/16 de punto.
    ASSERT_TRUE(mover(p.nota, 0.03f, 0).ok);
    // 0.03 × 16 = 0.48 rounds to 0, so the box does not move at all.
    EXPECT_EQ(caja_de(comentarios(p.id), p.nota), c1);
    ASSERT_TRUE(mover(p.nota, 0.04f, 0).ok);
    // 0.04 × 16 = 0.64 rounds to 1, a shift of 1/16 = 0.0625. The earlier 0.03 is not carried
    // over; otherwise 0.07 would have been rounded.
    EXPECT_FLOAT_EQ(caja_de(comentarios(p.id), p.nota)[0] - c1[0], 0.0625f);
    // Sin desplazamiento también es un paso.
    auto rev = info(p.id)["revision"].get<int>();
    ASSERT_TRUE(mover(p.nota, 0, 0).ok);
    // The step is recorded even though the box stays the same, so the revision goes up by exactly
    // one.
    EXPECT_EQ(info(p.id)["revision"].get<int>(), rev + 1);
    EXPECT_EQ(info(p.id)["deshacer"], "Mover comentario");
    // El grupo se mueve entero.
    ASSERT_TRUE(mover(p.insercion, 1, 0).ok);

    // Read again because the group move above was itself a step; from here on nothing may raise
    // it.
    rev = info(p.id)["revision"].get<int>();
    // A reply gives the same answer as an id that does not exist, because it cannot be moved on
    // its own. One locked member is enough to refuse the whole group, even when the id given is
    // that of the free one.
    struct Caso {
        std::string id;
        const char* error;
    } casos[] = {
        {p.respuesta, "el comentario ya no existe"},
        {"no-existe", "el comentario ya no existe"},
        {p.bloqueada, "este comentario está bloqueado y no se puede mover"},
        {p.grupo_bloqueado, "este comentario está bloqueado y no se puede mover"},
    };
    for (const auto& c : casos) {
        auto r = mover(c.id, 1, 1);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.cuerpo, c.error) << c.id;
    }
    EXPECT_EQ(info(p.id)["revision"].get<int>(), rev);
    EXPECT_EQ(llamar("mover_anotacion", {{"id", 9999}, {"anotacion", p.nota}, {"dx", 0}, {"dy", 0}}).cuerpo,
              "no hay ningún documento abierto con id 9999");
    // Un comentario borrado mientras tanto.
    ok("deshacer", {{"id", p.id}});
}

TEST_F(Crear, Marcas) {
    uint32_t id = abrir(dos_paginas());
    Json base = {{"id", id}, {"pagina", 0}, {"x", 100}, {"y", 100}, {"tam", 12}, {"marca", "Cruz"}, {"autor", "Ana"}};
    auto con = [&](const char* k, Json v) {
        Json a = base;
        a[k] = std::move(v);
        return a;
    };
    // These five names are the ones accepted, and each must be written exactly so; other spellings
    // are tried further down.
    for (const char* m : {"Cruz", "Verificacion", "Punto", "Circulo", "Linea"}) {
        auto d = ok("agregar_marca", con("marca", m));
        EXPECT_EQ(d["deshacer"], "Rellenar y firmar");
        EXPECT_TRUE(d["rehacer"].is_null());
    }
    auto l = comentarios(id);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0].asunto, std::optional<std::string>("Rellenar y firmar"));
    EXPECT_FALSE(l[0].bloqueada);
    ok("deshacer", {{"id", id}});
    // Each mark is its own undo step, so undoing once removes one and leaves four.
    EXPECT_EQ(comentarios(id).size(), 4u);

    // Neither a change of case nor another word is accepted, and the refusal comes from reading
    // the arguments.
    for (const char* m : {"cruz", "check", "VERIFICACION"})
        EXPECT_EQ(error("agregar_marca", con("marca", m)).rfind("invalid args `marca`", 0), 0u);
    // The range leaves out 0 and includes 200, which is why 200 itself succeeds just below and
    // 200.5 fails.
    for (double t : {0.0, -3.0, 200.5})
        EXPECT_EQ(error("agregar_marca", con("tam", t)), "el tamaño de la marca debe ser mayor que 0 y de 200 puntos como mucho");
    EXPECT_TRUE(llamar("agregar_marca", con("tam", 200)).ok);
    EXPECT_EQ(error("agregar_marca", con("pagina", 2)).rfind("la página 3 no existe", 0), 0u);
    // With both the id and the page wrong, the id is the one reported.
    Json ambos = con("id", 9999);
    ambos["pagina"] = 50;
    EXPECT_EQ(error("agregar_marca", ambos), "no hay ningún documento abierto con id 9999");
}

// Los niveles de cambios de un PDF cifrado por qpdf deciden qué se admite.
TEST_F(Crear, PermisosDeQpdf) {
    auto p = preparar(*m_, abrir(dos_paginas()));
    // Saved once and used as the source for every level, so the id of the note is the same in all
    // the copies.
    fs::path base = guardar(p.id, "permisos.pdf");
    // The row to watch is "form": it admits marks and signatures but not moving an existing
    // comment. "assembly" admits neither.
    struct Nivel {
        const char* modify;
        bool mover, marcar;
    } niveles[] = {{"none", false, false}, {"assembly", false, false}, {"form", false, true},
                   {"annotate", true, true}, {"all", true, true}};
    for (const auto& n : niveles) {
        SCOPED_TRACE(n.modify);
        fs::path cifrado = dir_ / (std::string("permisos-") + n.modify + ".pdf");
        // Writes a separate file for each level from the same unencrypted base, so no case
        // inherits the restrictions of the one before.
        auto [rc, salida] = prueba::ejecutar("qpdf --encrypt '' dueno 256 --modify=" + std::string(n.modify) + " -- " +
                                             q(base) + " " + q(cifrado));
        ASSERT_EQ(rc, 0) << salida;
        auto doc = ok("abrir_pdf", {{"ruta", cifrado.string()}});
        uint32_t id = doc["id"].get<uint32_t>();
        auto mover = llamar("mover_anotacion", {{"id", id}, {"anotacion", p.nota}, {"dx", 1}, {"dy", 1}});
        EXPECT_EQ(mover.ok, n.mover) << mover.cuerpo;
        // The reply is the bare code PERMISOS and not a sentence, so the comparison is exact.
        if (!n.mover) { EXPECT_EQ(mover.cuerpo, "PERMISOS"); }
        auto marca = llamar("agregar_marca", {{"id", id}, {"pagina", 0}, {"x", 50}, {"y", 50}, {"tam", 6}, {"marca", "Punto"}, {"autor", "A"}});
        EXPECT_EQ(marca.ok, n.marcar) << marca.cuerpo;
        auto firma = llamar("agregar_firma_trazos", {{"id", id}, {"pagina", 0}, {"trazos", Json::parse("[[[5,5],[9,9]]]")}, {"color", {0, 0, 0}}, {"autor", "A"}});
        // Signing is expected to follow the same permission as marking, so both use the one column
        // of the table.
        EXPECT_EQ(firma.ok, n.marcar) << firma.cuerpo;
        if (!n.marcar) { EXPECT_EQ(marca.cuerpo, "PERMISOS"); }
        ok("cerrar_documento", {{"id", id}});
    }
}

TEST_F(Crear, DocumentoEnBlanco) {
    struct Papel {
        double ancho, alto;
        const char* nombre;
    } papeles[] = {{595.28, 841.89, "A4"}, {841.89, 1190.55, "A3"}, {419.53, 595.28, "A5"},
                   {612, 792, "letter"}, {612, 1008, "legal"}};
    // 0 stands for "none yet". From the second document on, each id must be the previous one plus
    // one, even though the earlier document has been closed.
    uint32_t anterior = 0;
    for (const auto& p : papeles) {
        for (bool apaisado : {false, true}) {
            // Landscape only swaps the sides: A4 goes from 595.28 × 841.89 to 841.89 × 595.28.
            double w = apaisado ? p.alto : p.ancho, h = apaisado ? p.ancho : p.alto;
            SCOPED_TRACE(std::string(p.nombre) + (apaisado ? " apaisado" : ""));
            auto d = ok("crear_en_blanco", {{"ancho", w}, {"alto", h}});
            uint32_t id = d["id"].get<uint32_t>();
            if (anterior) { EXPECT_EQ(id, anterior + 1); }
            anterior = id;
            EXPECT_EQ(d["nombre"], "Sin título.pdf");
            EXPECT_TRUE(d["ruta"].is_null());
            EXPECT_EQ(d["revision"], 1);
            // A new document counts as modified although there is nothing to undo, because it has
            // never been saved.
            EXPECT_EQ(d["modificado"], true);
            EXPECT_TRUE(d["deshacer"].is_null());
            ASSERT_EQ(d["paginas"].size(), 1u);
            EXPECT_NEAR(d["paginas"][0]["ancho"].get<double>(), w, 0.01);
            EXPECT_NEAR(d["paginas"][0]["alto"].get<double>(), h, 0.01);
            // Saving without giving a path fails while the document has none; the code lets the
            // caller tell this apart from a write error.
            EXPECT_EQ(error("guardar", {{"id", id}, {"ruta", nullptr}}), "SIN_RUTA");
            fs::path f = guardar(id, std::string("blanco-") + p.nombre + (apaisado ? "-h" : "") + ".pdf");
            auto [rc, pdfinfo] = prueba::ejecutar("pdfinfo " + q(f));
            ASSERT_EQ(rc, 0) << pdfinfo;
            // Takes the value of one line of pdfinfo: it finds "Pages:", skips the blanks and cuts
            // at the line end, leaving "1". A missing key gives an empty string.
            auto campo = [&](const std::string& k) {
                auto i = pdfinfo.find(k + ":");
                if (i == std::string::npos) return std::string();
                auto j = pdfinfo.find_first_not_of(' ', i + k.size() + 1);
                return pdfinfo.substr(j, pdfinfo.find('\n', j) - j);
            };
            EXPECT_EQ(campo("Pages"), "1");
            EXPECT_EQ(campo("PDF version"), "1.7");
            std::string tam = campo("Page size");
            ASSERT_NE(tam.find(" x "), std::string::npos) << pdfinfo;
            // The size reads like "612 x 792 pts": the first number is at the start and the second
            // begins 3 characters after the place where " x " is found.
            double pw = prueba::real_de(tam), ph = prueba::real_de(tam.substr(tam.find(" x ") + 3));
            EXPECT_NEAR(pw, w, 0.01);
            EXPECT_NEAR(ph, h, 0.01);
            ok("cerrar_documento", {{"id", id}});
        }
    }
    EXPECT_TRUE(llamar("crear_en_blanco", {{"ancho", 612}, {"alto", 792}}).ok);
    // A number written as text is not converted; whole and decimal numbers are both accepted, as
    // the cases around this one show.
    EXPECT_EQ(error("crear_en_blanco", {{"ancho", "612"}, {"alto", 792}}).rfind("invalid args `ancho`", 0), 0u);
    // The values fall just outside each limit (2.9 and 14400.5) and far outside (1e30). Naming the
    // type of the first pair lets the others be written with bare braces.
    for (auto [w, h] : {std::pair{0.0, 792.0}, {-612.0, 792.0}, {2.9, 792.0}, {612.0, 14400.5}, {612.0, 1e30}})
        EXPECT_EQ(error("crear_en_blanco", {{"ancho", w}, {"alto", h}}),
                  "el tamaño de la página debe estar entre 3 y 14400 puntos por lado");
}

TEST_F(Crear, DesdeImagenesTamanos) {
    struct Caso {
        // Each pixel counts as 0.48 points (72 / 150) and the long side stops at 1190. So 1000 ×
        // 800 gives 480 × 384, while 3000 × 2000 would be 1440 wide and is scaled to 1190 ×
        // 793.33, keeping its proportions.
        uint32_t w, h;
        double pw, ph;
    } casos[] = {{3000, 2000, 1190, 793.33}, {1000, 800, 480, 384}, {1000, 5000, 238, 1190}};
    for (const auto& c : casos) {
        fs::path f = escribir("escaneo " + std::to_string(c.w) + ".v1.png", png_gris(c.w, c.h));
        auto d = ok("crear_desde_imagenes", {{"rutas", {f.string()}}});
        // With a single image the document takes its name, and only the last extension is
        // replaced: "escaneo 3000.v1.png" becomes "escaneo 3000.v1.pdf".
        EXPECT_EQ(d["nombre"], "escaneo " + std::to_string(c.w) + ".v1.pdf");
        EXPECT_TRUE(d["ruta"].is_null());
        EXPECT_EQ(d["modificado"], true);
        ASSERT_EQ(d["paginas"].size(), 1u);
        EXPECT_NEAR(d["paginas"][0]["ancho"].get<double>(), c.pw, 0.05);
        EXPECT_NEAR(d["paginas"][0]["alto"].get<double>(), c.ph, 0.05);
    }
    EXPECT_EQ(error("crear_desde_imagenes", {{"rutas", Json::array()}}), "no hay imágenes");
}

TEST_F(Crear, DesdeImagenesFormatos) {
    const std::string jpeg = *motor::codificar_jpeg(banda_azul(), 90);
    // One row per page, in the order the files are sent. The checks below go from a page number
    // back to its row, so rows and pages must stay aligned.
    struct Caso {
        std::string nombre, datos;
        const char* color;  // lo que pdfimages dice del espacio de color
        bool mascara;
    } casos[] = {
        {"a.png", *motor::codificar_png(banda_azul()), "rgb", false},
        {"b.JPG", jpeg, "rgb", false},
        {"c.tif", *motor::codificar_tiff(banda_azul()), "rgb", false},
        {"d.gif", leer(kDatos / "color.gif"), "rgb", false},
        {"e.bmp", bmp_verde(), "rgb", false},
        {"f.webp", leer(kDatos / "color.webp"), "rgb", false},
        {"g.png", leer(kDatos / "16bits.png"), "rgb", false},
        {"h.png", leer(kDatos / "paleta.png"), "rgb", false},
        {"i.jpeg", leer(kDatos / "cmyk.jpg"), "rgb", false},
        {"j.png", leer(kDatos / "alfa.png"), "rgb", true},
        {"k.png", png_gris(30, 20), "gray", false},
    };
    std::vector<std::string> rutas;
    for (const auto& c : casos) rutas.push_back(escribir(c.nombre, c.datos).string());
    auto d = ok("crear_desde_imagenes", {{"rutas", rutas}});
    // With several images no single name fits, so the document gets a generic one.
    EXPECT_EQ(d["nombre"], "Imágenes.pdf");
    ASSERT_EQ(d["paginas"].size(), std::size(casos));
    // 40 pixels × 0.48 = 19.2 points.
    EXPECT_NEAR(d["paginas"][0]["ancho"].get<double>(), 40 * 0.48, 0.01);
    EXPECT_NEAR(d["paginas"][3]["ancho"].get<double>(), 30 * 0.48, 0.01);
    fs::path f = guardar(d["id"].get<uint32_t>(), "imagenes.pdf");
    auto [rc, check] = prueba::ejecutar("qpdf --check " + q(f));
    EXPECT_EQ(rc, 0) << check;
    // Una imagen por página (y su máscara si es transparente), sin píxeles en crudo.
    auto [rc2, lista] = prueba::ejecutar("pdfimages -list " + q(f));
    ASSERT_EQ(rc2, 0) << lista;
    std::istringstream in(lista);
    std::string linea;
    // Two lines are dropped, the column titles and the dashes, because neither holds data.
    std::getline(in, linea);
    std::getline(in, linea);
    // One element more than the number of cases, so that pages can be used as indices starting at
    // 1.
    std::vector<int> por_pagina(std::size(casos) + 1);
    while (std::getline(in, linea)) {
        std::istringstream cols(linea);
        int pagina, num, w, h, comp, bpc;
        std::string tipo, color, enc;
        cols >> pagina >> num >> tipo >> w >> h >> color >> comp >> bpc >> enc;
        SCOPED_TRACE(linea);
        // Stops here on a line that does not carry a valid page, since the next statement would
        // index before the start of the table.
        ASSERT_GE(pagina, 1);
        const auto& c = casos[pagina - 1];
        if (tipo == "image") {
            ++por_pagina[pagina];
            EXPECT_EQ(color, c.color);
        } else {
            // The only other kind allowed is a transparency mask, and only on the page whose image
            // has transparency.
            EXPECT_EQ(tipo, "smask");
            EXPECT_TRUE(c.mascara);
        }
        // Also holds for the 16-bit source, so the images are stored with 8 bits per channel.
        EXPECT_EQ(bpc, 8);
        EXPECT_EQ(enc, "image");  // Flate: sin pérdida, nunca en crudo ni en JPEG
    }
    // Exactly one image per page: 0 would mean a page was left blank, and 2 that an image was
    // split or repeated.
    for (std::size_t p = 1; p <= std::size(casos); ++p) EXPECT_EQ(por_pagina[p], 1) << "página " << p;
    // El 16 bits conserva su color (#336699).
    auto [rc3, ppm] = prueba::ejecutar("pdftoppm -r 150 -f 7 -l 7 -png " + q(f) + " " + q(dir_ / "p16"));
    ASSERT_EQ(rc3, 0) << ppm;
    // The 07 comes from the number of pages: pdftoppm pads the number to as many digits as the
    // total has, here 11. With fewer than ten rows in the table the file would have another name.
    auto img = motor::decodificar_png(leer(dir_ / "p16-07.png"));
    ASSERT_TRUE(img);
    // The margin of 2 leaves room for rounding when going from 16 to 8 bits and when rendering.
    EXPECT_NEAR(img->pixeles[0], 0x33, 2);
    EXPECT_NEAR(img->pixeles[1], 0x66, 2);
    EXPECT_NEAR(img->pixeles[2], 0x99, 2);
}

TEST_F(Crear, DesdeImagenesFotoGiradaDerecha) {
    // Orientación 6: la foto guardada tumbada se muestra girada 90 grados a la derecha; la
    // banda azul de la izquierda queda arriba.
    fs::path f = escribir("foto.jpg", prueba::con_exif(*motor::codificar_jpeg(banda_azul(), 95), 6));
    auto d = ok("crear_desde_imagenes", {{"rutas", {f.string()}}});
    // The image is stored as 40 × 20 but shown upright, so the page measures 20 × 0.48 = 9.6 by 40
    // × 0.48 = 19.2 points.
    EXPECT_NEAR(d["paginas"][0]["ancho"].get<double>(), 20 * 0.48, 0.01);
    EXPECT_NEAR(d["paginas"][0]["alto"].get<double>(), 40 * 0.48, 0.01);
    fs::path pdf = guardar(d["id"].get<uint32_t>(), "foto.pdf");
    // At 150 dots per inch each pixel of the image falls on one pixel of the render, so the result
    // must be 20 × 40 and can be probed by position.
    auto [rc, s] = prueba::ejecutar("pdftoppm -r 150 -png -singlefile " + q(pdf) + " " + q(dir_ / "foto"));
    ASSERT_EQ(rc, 0) << s;
    auto img = motor::decodificar_png(leer(dir_ / "foto.png"));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->ancho, 20u);
    ASSERT_EQ(img->alto, 40u);
    // The decoded render is read with four bytes per pixel, hence the factor of 4; the source
    // image had three.
    auto pixel = [&](uint32_t x, uint32_t y) { return &img->pixeles[(std::size_t{y} * img->ancho + x) * 4]; };
    // Row 3 lies inside the ten rows the band now takes up. The limits 200 and 60 are loose
    // because JPEG does not keep colours exact.
    EXPECT_GT(pixel(10, 3)[2], 200);  // arriba, azul
    EXPECT_LT(pixel(10, 3)[0], 60);
    EXPECT_GT(pixel(10, 35)[0], 200);  // abajo, rojo
    EXPECT_LT(pixel(10, 35)[2], 60);
    // Las ocho orientaciones dan el tamaño que toca.
    for (uint8_t o = 1; o <= 8; ++o) {
        auto r = motor::orientar_exif(banda_azul(), o);
        // Orientations 5 to 8 exchange rows and columns, so the 40 wide image becomes 20 wide; 1
        // to 4 only mirror it or turn it upside down.
        EXPECT_EQ(r.ancho, o >= 5 ? 20u : 40u);
        const uint8_t* esquina = &r.pixeles[0];
        // La esquina de arriba a la izquierda es azul si la columna 0 queda arriba o a la izquierda.
        bool azul = o == 1 || o == 4 || o == 5 || o == 6;
        // In orientations 2, 3, 7 and 8 the band ends up on the right or at the bottom, so this
        // corner is red.
        EXPECT_EQ(esquina[2] > 128, azul) << int(o);
    }
}

TEST_F(Crear, DesdeImagenesFallos) {
    fs::path buena = escribir("buena.png", png_gris(10, 10));
    // JPEG content under a .png name: the extension decides the format and content that does not
    // match it is refused.
    fs::path falsa = escribir("falsa.png", *motor::codificar_jpeg(banda_azul(), 80));
    fs::path sin = escribir("sin_extension", png_gris(10, 10));
    fs::path bomba = escribir("bomba.png", png_bomba());
    fs::path falta = dir_ / "no-esta.png";
    auto primero = ok("crear_en_blanco", {{"ancho", 100}, {"alto", 100}})["id"].get<uint32_t>();
    // The message must name the very file that failed, which matters when the list has several.
    auto prefijo = [](const fs::path& p) { return "no se pudo leer la imagen " + p.string() + ": "; };
    // The cases are content of another type, no extension, a missing file between two good ones,
    // an image with a huge declared size, and a folder in place of a file.
    for (const auto& rutas : {std::vector<fs::path>{falsa}, {sin}, {buena, falta, buena}, {bomba}, {dir_}}) {
        // In the list of three the bad one is in the middle; in the others it is the only element.
        // A new case has to follow one of those two shapes.
        const fs::path& mala = rutas.size() == 3 ? rutas[1] : rutas[0];
        std::vector<std::string> r;
        for (const auto& p : rutas) r.push_back(p.string());
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(error("crear_desde_imagenes", {{"rutas", r}}).rfind(prefijo(mala), 0), 0u) << mala;
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    }
    // Nada se registró: el id siguiente es el que tocaba.
    EXPECT_EQ(ok("crear_en_blanco", {{"ancho", 100}, {"alto", 100}})["id"].get<uint32_t>(), primero + 1);
}

// PDF con metadatos XMP y una página que dibuja una imagen gris grande.
std::string pdf_con_metadatos() {
    std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'></x:xmpmeta>";
    // The reference 6 0 R must match the number that the extra stream receives in the generated
    // file, so changing the pages or the extra objects may require changing it too.
    return prueba::pdf_prueba({{}}, "/Metadata 6 0 R ", {prueba::flujo(xmp, "/Type /Metadata /Subtype /XML")});
}

// Searches the raw bytes, so it only sees the key where its dictionary is written without
// compression.
bool tiene_metadatos(const std::string& bytes) { return bytes.find("/Metadata") != std::string::npos; }

TEST_F(Crear, ComprimirNivelesYOpciones) {
    // The full set of options, with the three removals switched off. It serves both to contradict
    // level 2 and as the starting point for the invalid options further down.
    Json todas = {{"dpi", 300}, {"calidad_jpeg", 80}, {"quitar_miniaturas", false}, {"quitar_javascript", false},
                  {"quitar_metadatos", false}};
    // Null means that the field is left out of the request. Level 7 is not refused: like no level
    // at all, it keeps the metadata.
    struct Caso {
        Json nivel, opciones;
        bool quita_metadatos;
    } casos[] = {
        {2, nullptr, true}, {0, nullptr, false}, {1, nullptr, false}, {7, nullptr, false},
        {nullptr, nullptr, false}, {2, todas, false},  // las opciones mandan sobre el nivel
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nivel.dump() + " " + c.opciones.dump());
        uint32_t id = abrir(pdf_con_metadatos());
        ASSERT_TRUE(tiene_metadatos(bytes_de(id)));
        Json args = {{"id", id}};
        if (!c.nivel.is_null()) args["nivel"] = c.nivel;
        if (!c.opciones.is_null()) args["opciones"] = c.opciones;
        auto r = ok("comprimir", args);
        EXPECT_EQ(r["documento"]["deshacer"], "Comprimir");
        // The document opens at revision 1 and compression is one step, whatever it removes or
        // saves.
        EXPECT_EQ(r["documento"]["revision"], 2);
        EXPECT_EQ(r["documento"]["modificado"], true);
        EXPECT_EQ(tiene_metadatos(bytes_de(id)), !c.quita_metadatos);
        const auto& inf = r["informe"];
        // The size reported is that of the bytes the document holds now, not an estimate.
        EXPECT_EQ(inf["tamano_despues"].get<uint64_t>(), bytes_de(id).size());
        // When nothing is gained the original bytes stay in place untouched, not an equally long
        // rewrite.
        if (inf["tamano_despues"] == inf["tamano_antes"]) { EXPECT_EQ(bytes_de(id), pdf_con_metadatos()); }
        // Guardar escribe lo que se midió.
        if (inf["tamano_despues"] != inf["tamano_antes"]) {
            EXPECT_EQ(prueba::leer(guardar(id, "comprimido-" + std::to_string(id) + ".pdf")), bytes_de(id));
        }
    }
    // Lo que no encoge (lo ya comprimido) se confirma igual, con los mismos bytes.
    uint32_t id = abrir(prueba::pdf_simple(1));
    Json r;
    std::string comprimido;
    // Compresses again and again until a pass gains nothing, six times at most. The bytes are read
    // before each pass, so after leaving the loop comprimido holds what the last pass started
    // from.
    for (int i = 0; i < 6; ++i) {
        comprimido = bytes_de(id);
        r = ok("comprimir", {{"id", id}, {"nivel", 0}});
        if (r["informe"]["tamano_despues"] == r["informe"]["tamano_antes"]) break;
    }
    EXPECT_EQ(r["informe"]["tamano_despues"], r["informe"]["tamano_antes"]);
    // Both checks are needed: equal sizes alone would not show that the content was left alone.
    EXPECT_EQ(bytes_de(id), comprimido);
    EXPECT_EQ(r["documento"]["deshacer"], "Comprimir");
    const int revision = r["documento"]["revision"].get<int>();
    // Every pass adds one to the initial 1, so more than 2 means at least two passes: one that did
    // shrink the file and the last, which gained nothing and still counted.
    EXPECT_GT(revision, 2);

    // Here the helper changes one option and leaves out the level, unlike its namesakes in the
    // other tests, which replace a field of the request.
    auto con = [&](const char* k, Json v) {
        Json o = todas;
        o[k] = std::move(v);
        return Json{{"id", id}, {"opciones", o}};
    };
    // The limits are 36 and 1200; 35.9 and 1200.5 are just outside them.
    for (double dpi : {0.0, -10.0, 35.9, 1200.5, 1e30})
        EXPECT_EQ(error("comprimir", con("dpi", dpi)), "la resolución de las imágenes debe estar entre 36 y 1200 ppp");
    // 0 and 101 fit in a byte, so they reach the check of the range. The 300 below does not fit
    // and is refused earlier, while the arguments are being read.
    for (int cal : {0, 101})
        EXPECT_EQ(error("comprimir", con("calidad_jpeg", cal)), "la calidad JPEG debe estar entre 1 y 100");
    EXPECT_EQ(error("comprimir", con("calidad_jpeg", 300)).rfind("invalid args `opciones`", 0), 0u);
    Json sin = todas;
    sin.erase("quitar_metadatos");
    // The options go all together or not at all: leaving one out is an error and is not filled in
    // from the level.
    EXPECT_EQ(error("comprimir", {{"id", id}, {"opciones", sin}}).rfind("invalid args `opciones`", 0), 0u);
    // A level must fit in a byte, although those that do fit and are unknown are accepted, such as
    // the 7 above.
    EXPECT_EQ(error("comprimir", {{"id", id}, {"nivel", 256}}).rfind("invalid args `nivel`", 0), 0u);
    EXPECT_EQ(error("comprimir", {{"id", 9999}}), "no hay ningún documento abierto con id 9999");
    EXPECT_EQ(info(id)["revision"], revision);
}

TEST_F(Crear, ComprimirImagenesSeComprueban) {
    // Una foto ruidosa grande en una página pequeña: se reduce; el resultado pasa qpdf y
    // sigue con una imagen por página.
    motor::Imagen img{1200, 900, 3, std::vector<uint8_t>(1200 * 900 * 3)};
    // A fixed seed gives the same noise in every run, so the sizes compared below do not change
    // from one to another.
    uint32_t s = 1;
    // The top byte of each state is the sample; the product wraps around modulo 2^32, which is
    // well defined for unsigned numbers. The first state is 1103527590, whose top byte is 65.
    for (auto& v : img.pixeles) v = static_cast<uint8_t>((s = s * 1103515245 + 12345) >> 24);
    fs::path f = escribir("ruido.png", *motor::codificar_png(img, 1));
    auto d = ok("crear_desde_imagenes", {{"rutas", {f.string(), f.string()}}});
    uint32_t id = d["id"].get<uint32_t>();
    // Each image is 1200 × 0.48 = 576 points wide, that is 8 inches, so it sits at 150 dots per
    // inch, above the 100 of level 2.
    auto r = ok("comprimir", {{"id", id}, {"nivel", 2}});
    EXPECT_LT(r["informe"]["tamano_despues"].get<uint64_t>(), r["informe"]["tamano_antes"].get<uint64_t>());
    // Checks that the saving did not come with images the compressor had to give up on.
    EXPECT_EQ(r["informe"]["imagenes_omitidas"], 0);
    fs::path out = guardar(id, "ruido-comprimido.pdf");
    auto [rc, check] = prueba::ejecutar("qpdf --check " + q(out));
    EXPECT_EQ(rc, 0) << check;
    auto [rc2, lista] = prueba::ejecutar("pdfimages -list " + q(out));
    EXPECT_EQ(rc2, 0);
    // The page number opens each line of the listing, aligned to four columns, so a line break,
    // three blanks and the digit identify the page.
    EXPECT_NE(lista.find("\n   1 "), std::string::npos) << lista;
    EXPECT_NE(lista.find("\n   2 "), std::string::npos) << lista;
}

TEST_F(Crear, ComprimirArchivos) {
    fs::path c = dir_ / "archivos";
    fs::create_directories(c);
    auto pdf = [&](const std::string& n) {
        fs::path p = c / n;
        prueba::escribir(p, pdf_con_metadatos());
        return p.string();
    };
    // Nothing to compress is a valid request with an empty answer, while crear_desde_imagenes
    // treats an empty list as an error.
    EXPECT_EQ(ok("comprimir_archivos", {{"rutas", Json::array()}, {"nivel", 1}}), Json::array());

    // El segundo de tres falta: la primera copia queda escrita y se dice; la tercera no.
    std::string uno = pdf("uno.final.pdf"), tres = pdf("tres.pdf"), falta = (c / "dos.pdf").string();
    auto e = error("comprimir_archivos", {{"rutas", {uno, falta, tres}}, {"nivel", 2}});
    EXPECT_EQ(e.rfind("no se pudo leer " + falta + ": ", 0), 0u) << e;
    // The message lists the copies already made because they are not deleted when a later file
    // fails.
    EXPECT_NE(e.find("(copias ya escritas: " + (c / "uno.final_comprimido.pdf").string() + ")"), std::string::npos) << e;
    EXPECT_TRUE(fs::exists(c / "uno.final_comprimido.pdf"));
    // The work stops at the first failure, so the files after it are never reached.
    EXPECT_FALSE(fs::exists(c / "tres_comprimido.pdf"));

    // Dos orígenes con la misma raíz no se pisan; el mismo archivo dos veces sí repite copia.
    std::string acta = pdf("acta"), acta_pdf = pdf("acta.pdf");
    // Both names have the root "acta", so the second origin receives the suffix (2). The third
    // entry is the first origin again and goes back to its own destination instead of taking (3).
    auto r = ok("comprimir_archivos", {{"rutas", {acta, acta_pdf, acta}}, {"nivel", 7}});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]["origen"], acta);
    EXPECT_EQ(r[0]["destino"], (c / "acta_comprimido.pdf").string());
    EXPECT_EQ(r[1]["destino"], (c / "acta_comprimido (2).pdf").string());
    EXPECT_EQ(r[2]["destino"], r[0]["destino"]);
    auto [rc, check] = prueba::ejecutar("qpdf --check " + q(c / "acta_comprimido (2).pdf"));
    EXPECT_EQ(rc, 0) << check;

    // La copia no cae sobre otro origen de la lista ni sobre un documento abierto.
    std::string x = pdf("x.pdf"), xc = pdf("x_comprimido.pdf");
    EXPECT_EQ(error("comprimir_archivos", {{"rutas", {x, xc}}, {"nivel", 1}}),
              "no se puede escribir la copia sobre " + (c / "x_comprimido.pdf").string() +
                  ": es uno de los archivos que se comprimen");
    // The refusal comes before the file in conflict is touched, so it still has its original
    // content.
    EXPECT_EQ(leer(c / "x_comprimido.pdf"), pdf_con_metadatos());
    std::string y = pdf("y.pdf"), yc = pdf("y_comprimido.pdf");
    uint32_t abierto = ok("abrir_pdf", {{"ruta", yc}})["id"].get<uint32_t>();
    // The destination is open in the engine, and that alone is enough to refuse to write over it.
    EXPECT_EQ(error("comprimir_archivos", {{"rutas", {y}}, {"nivel", 1}}).rfind("no se puede escribir sobre ", 0), 0u);
    EXPECT_EQ(leer(yc), pdf_con_metadatos());
    ok("cerrar_documento", {{"id", abierto}});
    // Un PDF que no se puede leer como PDF: la ruta y el mensaje del motor.
    fs::path roto = c / "roto.pdf";
    prueba::escribir(roto, "no es un pdf");
    EXPECT_EQ(error("comprimir_archivos", {{"rutas", {roto.string()}}, {"nivel", 1}}).rfind(roto.string() + ": ", 0), 0u);
}

// En una carpeta de solo lectura (sin ser root, por build/bench/despachar) la copia que ya
// había queda intacta.
TEST_F(Crear, ComprimirArchivosCarpetaDeSoloLectura) {
    fs::path despachar = fs::path(BREVIAN_FUENTE) / "build/bench/despachar";
    if (!fs::exists(despachar)) GTEST_SKIP() << "falta " << despachar;
    // The process number keeps two runs at the same time from sharing the folder, whose
    // permissions this test changes.
    fs::path c = fs::path("/tmp") / ("brv_solo_lectura_" + std::to_string(getpid()));
    fs::create_directories(c);
    prueba::escribir(c / "z.pdf", pdf_con_metadatos());
    prueba::escribir(c / "z_comprimido.pdf", "copia vieja");
    // The request is one line of JSON for standard input. It has to be written before the folder
    // is closed to writing.
    prueba::escribir(c / "peticion.json",
                     Json{{"comando", "comprimir_archivos"}, {"args", {{"rutas", {(c / "z.pdf").string()}}, {"nivel", 2}}}}.dump() + "\n");
    ::chmod(c.c_str(), 0555);
    // Root ignores the permission bits of the folder, so under root the command must run as
    // another user for the case to mean anything.
    std::string orden = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    // Como nobody, la copia de trabajo puede no ser legible (una carpeta de root).
    if (!orden.empty() && prueba::ejecutar(orden + "test -x " + q(despachar)).first != 0) {
        ::chmod(c.c_str(), 0755);
        // Deleting the contents needs write permission on the folder, which is why it is restored
        // just before, here and at the end.
        fs::remove_all(c);
        GTEST_SKIP() << "nobody no puede ejecutar " << despachar;
    }
    auto [rc, salida] = prueba::ejecutar(orden + q(despachar) + " < " + q(c / "peticion.json"));
    ::chmod(c.c_str(), 0755);
    // Looks for the error in the output and not in the exit code, which is not checked.
    EXPECT_NE(salida.find("{\"error\":"), std::string::npos) << salida;
    EXPECT_EQ(leer(c / "z_comprimido.pdf"), "copia vieja");
    fs::remove_all(c);
}

// Exercises plain functions on names and levels, without the engine or any file on disk.
TEST(CrearPiezas, NombresYNiveles) {
    using crear::raiz_de_archivo;
    EXPECT_EQ(raiz_de_archivo("/a/b/acta.final.pdf"), "acta.final");
    EXPECT_EQ(raiz_de_archivo("acta"), "acta");
    // A dot at the start belongs to the name and does not begin an extension.
    EXPECT_EQ(raiz_de_archivo("/a/.oculto"), ".oculto");
    // A path ending in a slash has no file name, so the root is empty.
    EXPECT_EQ(raiz_de_archivo("/a/b/"), "");
    EXPECT_EQ(crear::destino_comprimido("acta.final.pdf"), "acta.final_comprimido.pdf");
    // The number goes after the suffix and in parentheses, and the folder is kept. Without a
    // number, none is written.
    EXPECT_EQ(crear::destino_comprimido("/d/acta", 3), "/d/acta_comprimido (3).pdf");
    // The dot of a folder does not count as an extension; only the last part of the path is looked
    // at.
    EXPECT_FALSE(crear::formato_por_extension("/a.b/foto"));
    EXPECT_EQ(crear::formato_por_extension("x.TiFf"), motor::FormatoArchivo::Tiff);
    // Level 255 is there to show what an unknown level becomes: the middle values, 150 dots per
    // inch and quality 75.
    auto n0 = crear::opciones_de_nivel(0), n2 = crear::opciones_de_nivel(2), n9 = crear::opciones_de_nivel(255);
    EXPECT_EQ(std::tuple(n0.dpi, n0.calidad_jpeg, n0.quitar_miniaturas, n0.quitar_javascript, n0.quitar_metadatos),
              std::tuple(220.0f, uint8_t{85}, true, false, false));
    EXPECT_EQ(std::tuple(n2.dpi, n2.calidad_jpeg, n2.quitar_miniaturas, n2.quitar_javascript, n2.quitar_metadatos),
              std::tuple(100.0f, uint8_t{60}, true, false, true));
    EXPECT_EQ(std::tuple(n9.dpi, n9.calidad_jpeg, n9.quitar_miniaturas, n9.quitar_javascript, n9.quitar_metadatos),
              std::tuple(150.0f, uint8_t{75}, true, false, false));
}

}  // namespace


// Una imagen diminuta da una página de al menos 3 puntos por lado (el mínimo de una en
// blanco), con sus proporciones; una muy alargada, su lado corto en 3 sin pasar del máximo.
TEST(CrearPiezas, PaginaDeImagenConLadoMinimo) {
    struct Caso {
        uint32_t ancho, alto;
        // 4 × 2 pixels would give 1.92 × 0.96 points; bringing the short side up to 3 gives 6 × 3.
        // 1500 × 750 needs no correction: 720 × 360. 1 × 60000 cannot keep its proportions, since
        // a side of 3 would call for another of 180000, so only the limits are checked.
        float w, h;  // negativo: solo se mira que esté entre 3 y 14400
    } casos[] = {{4, 2, 6, 3}, {1, 1, 3, 3}, {1500, 750, 720, 360}, {1, 60000, -1, -1}};
    for (const auto& c : casos) {
        auto [w, h] = crear::pagina_de_imagen(c.ancho, c.alto);
        SCOPED_TRACE(std::to_string(c.ancho) + "×" + std::to_string(c.alto));
        EXPECT_GE(std::min(w, h), 3.0f);
        EXPECT_LE(std::max(w, h), 14400.0f);
        // A negative width marks the row without exact values; the limits above have already been
        // checked for it.
        if (c.w > 0) {
            EXPECT_FLOAT_EQ(w, c.w);
            EXPECT_FLOAT_EQ(h, c.h);
        }
    }
}
