/*
 * Checks the page image endpoint from request to pixels: which requests are refused and with what
 * text, what size each scale gives, and how the PNG is encoded. The fixture starts an engine and
 * registers two documents on it. Most tests then send a path and a query through a helper that
 * turns the callback reply into a blocking call, and decode the PNG body with a small reader. The
 * last test calls the size calculation directly, without an engine, to reach page sizes the
 * fixture does not have.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <future>

#include "src/arranque.hpp"
#include "src/pagina_imagen.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;

namespace {

// Blocks until the callback replies, which is why the promise can live on this stack and be
// captured by reference. A request that never got a reply would hang the test here rather than
// fail it.
RespuestaHttp pedir(const HiloMotor* m, std::string_view ruta, std::string_view consulta) {
    std::promise<RespuestaHttp> p;
    auto f = p.get_future();
    protocolo_pagina(ruta, consulta, [&p](RespuestaHttp r) { p.set_value(std::move(r)); }, m);
    return f.get();
}

uint32_t be32(const std::string& s, std::size_t i) {
    // The step through unsigned char matters where char is signed: byte 0x89 would otherwise widen
    // to 0xFFFFFF89 and spoil the other three bytes in the OR.
    auto b = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[k])); };
    return b(i) << 24 | b(i + 1) << 16 | b(i + 2) << 8 | b(i + 3);
}

// All fields stay at zero when the input is not a PNG, so the size checks fail on their own.
struct Png {
    uint32_t ancho = 0, alto = 0;
    int profundidad = 0, color = 0;
    std::string filas;  // datos de IDAT ya descomprimidos
};

// Lee la cabecera y descomprime los datos; las filas se dejan filtradas.
Png leer_png(const std::string& s) {
    Png r;
    // 33 bytes are the 8 of the signature plus the whole IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC), so the fixed offsets read below are in range.
    if (s.size() < 33 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return r;
    r.ancho = be32(s, 16);
    r.alto = be32(s, 20);
    r.profundidad = static_cast<unsigned char>(s[24]);
    r.color = static_cast<unsigned char>(s[25]);
    std::string z;
    // Each chunk takes 12 bytes plus its data. The IDAT pieces are joined before inflating because
    // together they form a single zlib stream.
    for (std::size_t i = 8; i + 12 <= s.size();) {
        uint32_t n = be32(s, i);
        if (s.compare(i + 4, 4, "IDAT") == 0) z.append(s, i + 8, n);
        i += 12 + n;
    }
    // One filter byte per row plus 4 bytes per pixel, so a row 612 pixels wide takes 2449 bytes.
    // This holds only for 8-bit RGBA.
    r.filas.resize(static_cast<std::size_t>(r.ancho * 4 + 1) * r.alto);
    uLongf largo = r.filas.size();
    if (uncompress(reinterpret_cast<Bytef*>(r.filas.data()), &largo,
                   reinterpret_cast<const Bytef*>(z.data()), z.size()) != Z_OK)
        r.filas.clear();
    return r;
}

class PaginaImagen : public ::testing::Test {
protected:
    void SetUp() override {
        auto m = iniciar_motor();
        ASSERT_TRUE(m) << m.error().texto();
        motor.emplace(std::move(*m));
        // Registration runs through the engine and get() waits for it, so both ids are set before
        // a test body starts. The order of the list decides which id is which.
        auto r = ejecutar_en_motor(*motor, [](EstadoMotor& e) -> Resultado<std::vector<uint32_t>> {
                     std::vector<uint32_t> ids;
                     for (const auto& pdf :
                          {prueba::pdf_textos({"uno dos tres", "x"}), prueba::pdf_textos({"uno"}, 90)}) {
                         BRV_PROBAR(uint32_t id, registrar_documento(e, pdf, std::nullopt, "x.pdf",
                                                                     std::nullopt, std::nullopt));
                         ids.push_back(id);
                     }
                     return ids;
                 }).get();
        ASSERT_TRUE(r) << r.error();
        recto = (*r)[0];
        girado = (*r)[1];
    }
    // Puts doc first, so a second doc inside `resto` comes later in the query and overrides it.
    std::string consulta(uint32_t id, const std::string& resto) {
        return "doc=" + std::to_string(id) + "&" + resto;
    }
    std::optional<HiloMotor> motor;
    uint32_t recto = 0, girado = 0;
};

}  // namespace

TEST_F(PaginaImagen, RespuestasDeError) {
    // Malformed or missing numbers give 400, while well-formed ones that name nothing give 500.
    // Pages count from 0 in the query but from 1 in the message: p=2 is reported as page 3.
    struct {
        std::string ruta, consulta;
        int estado;
        std::string cuerpo;
    } casos[] = {
        {"/paginas", "doc=1&p=0", 404, "ruta desconocida"},
        {"/pagina", "", 400, "faltan doc o p"},
        {"/pagina", "doc=1", 400, "faltan doc o p"},
        {"/pagina", "doc=-3&p=0", 400, "faltan doc o p"},
        {"/pagina", "doc=abc&p=0", 400, "faltan doc o p"},
        {"/pagina", "doc=1&p=0.5", 400, "faltan doc o p"},
        {"/pagina", "doc=+77&p=0", 500, "no hay ningún documento abierto con id 77"},
        {"/pagina", consulta(recto, "p=2"), 500, "la página 3 no existe (el documento tiene 2)"},
        // La última clave repetida manda.
        {"/pagina", consulta(recto, "p=0&doc=77"), 500, "no hay ningún documento abierto con id 77"},
    };
    for (const auto& k : casos) {
        auto r = pedir(&*motor, k.ruta, k.consulta);
        EXPECT_EQ(r.estado, k.estado) << k.ruta << "?" << k.consulta;
        EXPECT_EQ(r.cuerpo, k.cuerpo) << k.ruta << "?" << k.consulta;
        EXPECT_EQ(r.cabeceras, (std::vector<std::pair<std::string, std::string>>{
                                   {"Content-Type", "text/plain; charset=utf-8"}}));
    }
    // With no engine the reply still arrives through the callback, as a 500.
    auto r = pedir(nullptr, "/pagina", "doc=1&p=0");
    EXPECT_EQ(r.estado, 500);
    EXPECT_EQ(r.cuerpo, kMotorDetenido);
}

TEST_F(PaginaImagen, TamanosEscalaYFiltro) {
    // At 0.05 a 612×792 page gives 30.6×39.6, rounded to 31×40. The rotated page swaps its sides,
    // so half scale gives 396×306.
    struct {
        uint32_t doc;
        std::string resto;
        uint32_t ancho, alto;
    } casos[] = {
        {recto, "p=0", 612, 792},
        {recto, "p=+0&esc=2&rev=7", 1224, 1584},
        {recto, "p=0&esc=0.01", 31, 40},   // mínimo 0.05
        {recto, "p=0&esc=abc", 612, 792},  // no válido: 1
        {recto, "p=0&esc=20", 5560, 7195},  // 12, rebajado por el presupuesto
        {girado, "p=0&esc=0.5", 396, 306},
    };
    for (const auto& k : casos) {
        auto r = pedir(&*motor, "/pagina", consulta(k.doc, k.resto));
        ASSERT_EQ(r.estado, 200) << k.resto << ": " << r.cuerpo;
        EXPECT_EQ(r.cabeceras, (std::vector<std::pair<std::string, std::string>>{
                                   {"Content-Type", "image/png"},
                                   {"Cache-Control", "max-age=3600"},
                                   {"Access-Control-Allow-Origin", "*"}}));
        Png png = leer_png(r.cuerpo);
        EXPECT_EQ(png.ancho, k.ancho) << k.resto;
        EXPECT_EQ(png.alto, k.alto) << k.resto;
        EXPECT_EQ(png.profundidad, 8);
        EXPECT_EQ(png.color, 6);  // RGBA, también de una página opaca
        // Rounding each side may pass 40 million pixels slightly: 5560×7195 is 40,004,200. The
        // bound leaves room for that.
        EXPECT_LE(uint64_t{png.ancho} * png.alto, 40040000u);
        // Larger images are checked by header only. The first pixel can be compared without
        // undoing the filter, since Sub subtracts the pixel to the left and the first one has
        // none.
        if (png.ancho < 1000) {
            ASSERT_FALSE(png.filas.empty());
            const std::size_t fila = png.ancho * 4 + 1;
            for (std::size_t y = 0; y < png.alto; ++y)
                ASSERT_EQ(png.filas[y * fila], 1) << "fila " << y << " sin filtro Sub";
            // Fondo blanco: el primer píxel es blanco.
            EXPECT_EQ(png.filas.substr(1, 4), "\xFF\xFF\xFF\xFF");
        }
    }
}

TEST_F(PaginaImagen, TextoSuave) {
    auto con = [&](const std::string& resto) {
        return pedir(&*motor, "/pagina", consulta(recto, "p=0&esc=2" + resto)).cuerpo;
    };
    // Whole PNG bodies are compared, so this also needs the same request to encode to the same
    // bytes each time. Of the values tried, only 0 changes the image.
    std::string base = con("");
    EXPECT_EQ(con("&suave=1"), base);
    EXPECT_EQ(con("&suave=yes"), base);
    EXPECT_NE(con("&suave=0"), base);
}

TEST_F(PaginaImagen, PorAtenderPaginaYMotorCaido) {
    // `atender_pagina` receives no engine, so it has to be set beforehand.
    fijar_hilo_motor(*motor);
    std::promise<RespuestaHttp> p;
    atender_pagina("/pagina", consulta(recto, "p=1"),
                   [&p](RespuestaHttp r) { p.set_value(std::move(r)); });
    EXPECT_EQ(p.get_future().get().estado, 200);

    // Un motor que no pudo cargar PDFium: la petición ya encolada da el motivo.
    std::promise<void> soltar;
    // A shared future can be copied, and so can the lambda that captures it by value.
    auto espera = soltar.get_future().share();
    auto caido = iniciar_motor([espera]() -> Resultado<const pdfium::Pdfium*> {
        espera.wait();
        return fallo("no hay biblioteca");
    });
    // Starting succeeds even though loading will fail, because the loader is still waiting at this
    // point.
    ASSERT_TRUE(caido);
    std::promise<RespuestaHttp> q;
    auto f = q.get_future();
    // The request must go in before `soltar` is set, to be queued while loading is pending.
    // `pedir` would not do here: it would wait for a reply that cannot come until the loader is
    // released.
    protocolo_pagina("/pagina", "doc=1&p=0", [&q](RespuestaHttp r) { q.set_value(std::move(r)); },
                     &*caido);
    soltar.set_value();
    auto r = f.get();
    EXPECT_EQ(r.estado, 500);
    EXPECT_EQ(r.cuerpo, "Brevian no puede cargar el motor PDF: no hay biblioteca");
    // A request made once the failure is known gets the same reason.
    r = pedir(&*caido, "/pagina", "doc=1&p=0");
    EXPECT_EQ(r.cuerpo, "Brevian no puede cargar el motor PDF: no hay biblioteca");
}

TEST(TamanoImagen, PresupuestoYLimites) {
    struct {
        float w, h, esc;
        int ancho, alto;
    } casos[] = {
        {612, 792, 1, 612, 792},
        {612, 792, 12, 5560, 7195},
        {14400, 14400, 1, 6325, 6325},
        {14400, 14400, 12, 6325, 6325},
        {612, 792, NAN, 31, 40},
        {1e8f, 1, 12, 40000000, 1},  // muy estrecha: el lado corto redondea hacia arriba
        {1e8f, 0.01f, 12, 40000000, 0},  // sin alto que dibujar: no se dibuja
    };
    for (const auto& k : casos) {
        auto t = tamano_imagen(k.w, k.h, k.esc);
        EXPECT_EQ(t.ancho, k.ancho) << k.w << "×" << k.h << " a " << k.esc;
        EXPECT_EQ(t.alto, k.alto) << k.w << "×" << k.h << " a " << k.esc;
        // Multiplied as double so that an oversized result is compared rather than overflowing
        // int.
        EXPECT_LE(double(t.ancho) * t.alto, 40040000.0);
    }
    // The returned scale is the reduced one, not the 12 requested: the square root of 40,000,000 /
    // (612 × 792) is about 9.0843.
    EXPECT_NEAR(tamano_imagen(612, 792, 12).escala, 9.0843f, 1e-3);
}
