// Las órdenes de impresión por el despachador, con el hilo del motor de verdad y una
// impresora falsa: forma de las respuestas, permisos y el diálogo de propiedades.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"
#include "tests/impresion/comun.hpp"
#include "tests/motor/ordenes_prueba.hpp"

using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;
namespace mi = brevian::motor::impresion;

namespace {

// Each test runs against its own fake printer service while the engine thread is shared by the
// suite. SetUp installs the fake, and the tests use falsa_ to set its answers beforehand and to
// read afterwards which dialogs and jobs reached it.
class Ordenes : public prueba::ConMotor {
protected:
    static void TearDownTestSuite() {
        // The service is installed outside the fixture object, so it outlives the test that set
        // it. The last fake is withdrawn here before the base class tears down the engine.
        mi::fijar_servicio(nullptr);
        ConMotor::TearDownTestSuite();
    }
    void SetUp() override {
        auto f = std::make_unique<prueba::ImpresoraFalsa>();
        // The raw pointer is taken before the move below, because f is empty once ownership has
        // passed to the service.
        falsa_ = f.get();
        // The lambda is called on the spot, so caps receives a finished value and not a callback.
        // The tray list matters later: a dialog may only return "auto" or "tray-1".
        falsa_->caps = [] {
            mi::Capacidades c;
            c.doble_cara = true;
            c.color = true;
            c.bandejas = {{"auto", "Automática"}, {"tray-1", "Bandeja 1"}};
            c.propiedades = true;
            return c;
        }();
        mi::fijar_servicio(std::move(f));
    }

    // Abre el PDF; con `cifrado`, lo cifra antes con qpdf (sin contraseña de apertura).
    static uint32_t abrir(const std::string& pdf, const std::string& cifrado = "") {
        // The counter lasts as long as the process, so documents opened by different tests get
        // different names: d0.pdf, d1.pdf and so on.
        static int n = 0;
        auto ruta = archivo("d" + std::to_string(n++) + ".pdf", pdf);
        if (!cifrado.empty()) {
            auto destino = ruta + ".cif.pdf";
            int rc = -1;
            // The empty first password lets the file open without asking, while the owner password
            // keeps the restrictions in force. `cifrado` is left unquoted so that the shell splits
            // it into several options, as in "--print=low --modify=none".
            auto s = prueba::salida("qpdf --encrypt '' dueno 256 " + cifrado + " -- '" + ruta + "' '" + destino + "'", &rc);
            // EXPECT is used because gtest's ASSERT macros return without a value and cannot
            // appear in a function that returns one.
            EXPECT_EQ(rc, 0) << s;
            ruta = destino;
        }
        auto r = invocar("abrir_pdf", Json{{"ruta", ruta}});
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return r.valor()["id"].get<uint32_t>();
    }
    // Only the mode varies; por_hoja and poster are sent even when the mode has no use for them.
    // The mode is pasted into the JSON without escaping, so it must not contain quotes. The paper
    // is A4 in points: 210 mm / 25.4 × 72 = 595.28.
    static Json opciones(std::string modo = "ajustar") {
        return Json::parse(R"({"paginas":null,"subconjunto":"todas","orden_inverso":false,"modo":")" + modo +
                           R"(","por_hoja":[2,1],"poster":2,"papel":[595.28,841.89],"orientacion":"auto","contenido":"documento_marcas"})");
    }
    static Json envio() {
        return Json::parse(
            R"({"impresora":"Oficina","copias":1,"intercalar":true,"caras":"una","sin_escala":false,"titulo":"informe.pdf"})");
    }

    // Not owned: it points into the installed service and is valid until that service is replaced.
    prueba::ImpresoraFalsa* falsa_ = nullptr;
};

TEST_F(Ordenes, ImpresorasYCapacidades) {
    // The type is spelled out because the same field can also hold a failure, as it does further
    // down.
    falsa_->lista = std::vector<mi::Impresora>{{"Oficina", true, "lista"}, {"Planta/doble", false, "detenida"}};
    auto r = invocar("impresoras", Json::object());
    ASSERT_TRUE(r.ok) << r.cuerpo;
    // The raw text is compared, so the order of the keys is checked as well as their values.
    EXPECT_EQ(r.cuerpo,
              R"([{"nombre":"Oficina","predeterminada":true,"estado":"lista"},)"
              R"({"nombre":"Planta/doble","predeterminada":false,"estado":"detenida"}])");
    // A failure travels as plain text: the body is the message itself, without JSON quotes.
    falsa_->lista = brevian::fallo("no se pudo obtener la lista de impresoras (cupsEnumDests): no hay servidor");
    r = invocar("impresoras", Json::object());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "no se pudo obtener la lista de impresoras (cupsEnumDests): no hay servidor");

    r = invocar("capacidades_impresora", Json{{"nombre", "Oficina"}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(r.cuerpo,
              R"({"doble_cara":true,"color":true,"bandejas":[{"id":"auto","nombre":"Automática"},)"
              R"({"id":"tray-1","nombre":"Bandeja 1"}],"propiedades":true})");
}

TEST_F(Ordenes, DialogoDePropiedades) {
    // The options go in the order copies, sides, colour, tray, as the reply below shows.
    falsa_->respuesta_dialogo = {true, {std::uint32_t{2}, "corta", false, "tray-1"}};
    auto r = invocar("propiedades_impresora", Json{{"nombre", "Sala"}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(r.cuerpo, R"({"aceptado":true,"bandeja":"tray-1","caras":"corta","color":false,"copias":2})");
    // Una bandeja que no es de la lista no se queda.
    falsa_->respuesta_dialogo = {true, {std::nullopt, std::nullopt, std::nullopt, "tray-7"}};
    r = invocar("propiedades_impresora", Json{{"nombre", "Sala"}});
    // Dropping the unknown tray does not turn the acceptance into a cancellation: aceptado stays
    // true and the absent values come out as null.
    EXPECT_EQ(r.cuerpo, R"({"aceptado":true,"bandeja":null,"caras":null,"color":null,"copias":null})");
    // Cancelar no cambia lo recordado; el diálogo siguiente abre con lo último aceptado.
    falsa_->respuesta_dialogo = {false, {std::uint32_t{9}, "larga", true, "auto"}};
    r = invocar("propiedades_impresora", Json{{"nombre", "Sala"}});
    EXPECT_EQ(r.cuerpo, R"({"aceptado":false,"bandeja":null,"caras":null,"color":null,"copias":null})");
    // The reply is not needed; this call is made only to record what the dialog opens with after a
    // cancellation.
    invocar("propiedades_impresora", Json{{"nombre", "Sala"}});
    ASSERT_EQ(falsa_->dialogos_abiertos.size(), 4u);
    // Entry i holds the options with which dialog i was opened. The second dialog starts from the
    // 2 copies accepted in the first. The fourth starts from the empty options accepted in the
    // second, not from the cancelled 9 copies and "auto", and tray-7 was not remembered either.
    EXPECT_EQ(falsa_->dialogos_abiertos[1].copias, 2u);
    EXPECT_FALSE(falsa_->dialogos_abiertos[3].copias);
    EXPECT_FALSE(falsa_->dialogos_abiertos[3].bandeja);
}

TEST_F(Ordenes, ComponerYEnviar) {
    uint32_t id = abrir(prueba::pdf_numerado(3));
    auto a = invocar("componer_impresion", Json{{"id", id}, {"opciones", opciones()}});
    auto b = invocar("componer_impresion", Json{{"id", id}, {"opciones", opciones("folleto")}});
    ASSERT_TRUE(a.ok) << a.cuerpo;
    ASSERT_TRUE(b.ok) << b.cuerpo;
    auto va = a.valor();
    EXPECT_EQ(va["nombre"], "Impresión");
    EXPECT_TRUE(va["ruta"].is_null());
    EXPECT_EQ(va["modificado"], true);
    EXPECT_EQ(va["protegido"], false);
    EXPECT_TRUE(va["deshacer"].is_null());
    // "ajustar" puts one page on each side, so 3 pages give 3. The booklet rounds 3 pages up to 4
    // and puts two on each side, which gives 2.
    EXPECT_EQ(va["paginas"].size(), 3u);
    EXPECT_EQ(b.valor()["paginas"].size(), 2u);
    EXPECT_NE(va["id"], b.valor()["id"]);
    auto fuente = invocar("info_documento", Json{{"id", id}}).valor();
    // Composing creates new documents and leaves the source at its first revision, unmodified.
    EXPECT_EQ(fuente["revision"], 1);
    EXPECT_EQ(fuente["modificado"], false);

    auto r = invocar("enviar_impresion", Json{{"id", va["id"]}, {"envio", envio()}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    // Successful replies are JSON, so the job number arrives as a quoted string.
    EXPECT_EQ(r.cuerpo, R"("42")");
    ASSERT_EQ(falsa_->trabajos.size(), 1u);
    EXPECT_EQ(falsa_->trabajos[0].titulo, "informe.pdf");
    EXPECT_EQ(prueba::orden_texto(falsa_->trabajos[0].pdf), "P1 P2 P3");

    // Mode names are case sensitive: "real" is accepted in another test, "Real" is not.
    auto mal = invocar("componer_impresion", Json{{"id", id}, {"opciones", opciones("Real")}});
    EXPECT_EQ(mal.cuerpo, "modo de impresión desconocido: Real");
    EXPECT_FALSE(invocar("enviar_impresion", Json{{"id", 999}, {"envio", envio()}}).ok);
}

TEST_F(Ordenes, SinPermisoDeImprimir) {
    uint32_t id = abrir(prueba::pdf_numerado(2), "--print=none");
    auto r = invocar("componer_impresion", Json{{"id", id}, {"opciones", opciones()}});
    EXPECT_EQ(r.cuerpo, "PERMISOS");
    // The source is sent directly, skipping composition, to check that sending applies the
    // permission on its own. No job may reach the printer.
    r = invocar("enviar_impresion", Json{{"id", id}, {"envio", envio()}});
    EXPECT_EQ(r.cuerpo, "PERMISOS");
    EXPECT_TRUE(falsa_->trabajos.empty());
}

// Las hojas de un documento que solo deja imprimir no se guardan, ni se exportan, ni se
// editan; y de baja resolución salen imágenes.
TEST_F(Ordenes, HojasConLosPermisosDelOrigen) {
    uint32_t id = abrir(prueba::pdf_numerado(2), "--print=low --modify=none --extract=n");
    // Low resolution printing is still printing, so composing is allowed, but the sheets inherit
    // the limits of the source.
    auto c = invocar("componer_impresion", Json{{"id", id}, {"opciones", opciones("real")}});
    ASSERT_TRUE(c.ok) << c.cuerpo;
    auto hojas = c.valor()["id"];
    EXPECT_EQ(c.valor()["restringido"], true);
    auto destino = (carpeta_ / "hojas.pdf").string();
    EXPECT_EQ(invocar("guardar", Json{{"id", hojas}, {"ruta", destino}}).cuerpo, "PERMISOS");
    // The refusal must come before anything is written to disk.
    EXPECT_FALSE(fs::exists(destino));
    EXPECT_EQ(invocar("girar_paginas", Json{{"id", hojas}, {"paginas", {0}}, {"grados", 90}}).cuerpo, "PERMISOS");
    // Even with eliminar set to false, which leaves the sheets untouched, extraction would produce
    // a copy and is refused.
    EXPECT_EQ(invocar("extraer_paginas", Json{{"id", hojas}, {"paginas", {0}}, {"ruta", destino}, {"eliminar", false}})
                  .cuerpo,
              "PERMISOS");
    auto r = invocar("enviar_impresion", Json{{"id", hojas}, {"envio", envio()}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    const auto& pdf = falsa_->trabajos.at(0).pdf;
    // The page text can no longer be extracted because the pages were sent as images.
    EXPECT_EQ(prueba::pdftotext(pdf).find("P1"), std::string::npos);
    EXPECT_NE(prueba::pdfimages_lista(pdf).find("150"), std::string::npos);
}

}  // namespace
