/*
 * Checks the helpers the application runs around start-up: collecting PDF paths from the command
 * line, queuing them, opening web addresses, naming the author, timing, answering page requests,
 * publishing bundled pieces and setting the locale. Much of the state involved belongs to the
 * process (queue, URL launcher, environment variables, locale), so a test first sets what it
 * depends on instead of assuming a fresh start. Where many inputs share one check, a table of
 * cases is walked and the input is printed on failure.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "src/arranque.hpp"
#include "src/pagina_imagen.hpp"

using namespace brevian::app;

TEST(RutasPdf, SoloLosPdfEnSuOrdenYConSuCaja) {
    // The extension counts only at the end of the name and in any letter case: "c.pdf.bak" and the
    // bare "pdf" drop out, while ".pdf" stays.
    std::vector<std::string> args{"brevian", "a.PDF", "notas.txt", "b.pdf", "c.pdf.bak", ".pdf", "pdf", "x.Pdf"};
    EXPECT_EQ(argumentos_pdf(args, 1, std::nullopt),
              (std::vector<std::string>{"a.PDF", "b.pdf", ".pdf", "x.Pdf"}));
    // El primer argumento es el programa y no cuenta aunque acabe en .pdf.
    EXPECT_EQ(argumentos_pdf({"raro.pdf"}, 1, std::nullopt), std::vector<std::string>{});
}

TEST(RutasPdf, SegundoLanzamientoUneLasRelativasASuCarpeta) {
    // Joining is purely textual: "../arriba.PDF" keeps its ".." after the folder, and an absolute
    // path passes unchanged.
    std::vector<std::string> args{"brevian", "doc.pdf", "sub/otro.pdf", "/abs/x.pdf", "../arriba.PDF"};
    EXPECT_EQ(argumentos_pdf(args, 1, std::string("/home/ana/trabajo")),
              (std::vector<std::string>{"/home/ana/trabajo/doc.pdf", "/home/ana/trabajo/sub/otro.pdf", "/abs/x.pdf",
                                        "/home/ana/trabajo/../arriba.PDF"}));
}

TEST(RutasPdf, BytesQueNoSonUtf8PasanAlCaracterDeSustitucion) {
    // Invalid bytes are replaced one by one. "\xff\xfe" gives two U+FFFD, a cut "\xc3" gives one
    // and leaves the following dot alone, and the encoded surrogate "\xed\xa0\x80" gives three.
    // The valid "\xc3\xb1" stays as it is.
    std::vector<std::string> args{"brevian", "inv\xff\xfe.pdf", "corta\xc3.pdf", "bien\xc3\xb1.pdf", "\xed\xa0\x80.pdf"};
    EXPECT_EQ(argumentos_pdf(args, 1, std::nullopt),
              (std::vector<std::string>{"inv\xEF\xBF\xBD\xEF\xBF\xBD.pdf", "corta\xEF\xBF\xBD.pdf", "bien\xc3\xb1.pdf",
                                        "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.pdf"}));
}

TEST(ArchivosIniciales, LaColaSeVaciaAlLeerlaYCreceConCadaLanzamiento) {
    // Discards whatever the shared queue already holds, so the comparison below sees only this
    // test's entries.
    archivos_iniciales();
    encolar_archivos_iniciales({"a.PDF", "b.pdf"});
    encolar_archivos_iniciales({"/w/c.pdf"});
    EXPECT_EQ(archivos_iniciales(), (std::vector<std::string>{"a.PDF", "b.pdf", "/w/c.pdf"}));
    EXPECT_TRUE(archivos_iniciales().empty());
}

TEST(AbrirWeb, SoloDireccionesDelSitioSinCaracteresPeligrosos) {
    std::vector<std::string> lanzadas;
    // A recorder stands in for the real launcher, so accepted addresses are noted and nothing
    // opens. Returning nullopt means success.
    fijar_lanzador_url([&](const std::string& u) -> std::optional<std::string> {
        lanzadas.push_back(u);
        return std::nullopt;
    });
    const std::string base(prefijo_web);
    // Some literals are split after a hex escape because a following "a" or "b" would be read as
    // one more hex digit.
    struct Caso {
        std::string url;
        bool vale;
    } casos[] = {
        {base, true},
        {base + "ayuda/abrir?x=1#y", true},
        {base + "precios/espa\xc3\xb1" "a", true},
        {"https://brevian.es", false},  // corta: sin la barra
        {"http://brevian.es/", false},
        {"https://brevian.es.otro.example/", false},
        {"https://otro.example/" + base, false},
        {"HTTPS://brevian.es/", false},
        {base + "a b", false},
        {base + "a\tb", false},
        {base + "a\nb", false},
        {base + "a&b", false},
        {base + "a\"b", false},
        {base + "a^b", false},
        {base + "a\xc2\xa0" "b", false},          // espacio duro
        {base + "a\xe2\x80\xa8" "b", false},      // separador de línea
        {base + "a\xe3\x80\x80" "b", false},      // espacio ideográfico
        {base + "a\x01" "b", false},
        {base + "a\xff" "b", false},
        {"", false},
    };
    for (const auto& c : casos) {
        auto r = abrir_web(c.url);
        if (c.vale)
            EXPECT_FALSE(r.has_value()) << c.url;
        else
            EXPECT_EQ(r.value_or(""), "dirección no permitida") << c.url;
    }
    // Matches the three accepted rows, so a rejected address never reached the launcher.
    EXPECT_EQ(lanzadas.size(), 3u);
    // El error del lanzador llega tal cual.
    fijar_lanzador_url([](const std::string&) -> std::optional<std::string> { return "sin navegador"; });
    EXPECT_EQ(abrir_web(base).value_or(""), "sin navegador");
    // The launcher outlives the test, so the test's own must not stay installed for whatever runs
    // next.
    fijar_lanzador_url(nullptr);
}

TEST(AutorSistema, UserAntesQueUsername) {
    setenv("USER", "ana", 1);
    setenv("USERNAME", "otra", 1);
    EXPECT_EQ(autor_sistema(), "ana");
    // An empty USER still counts as set: the result is empty, with no fallback to USERNAME.
    setenv("USER", "", 1);
    EXPECT_EQ(autor_sistema(), "");
    unsetenv("USER");
    EXPECT_EQ(autor_sistema(), "otra");
    // A USER that is not valid UTF-8 is skipped as if it were unset, so USERNAME answers.
    setenv("USER", "mal\xff", 1);
    EXPECT_EQ(autor_sistema(), "otra");
    unsetenv("USERNAME");
    EXPECT_EQ(autor_sistema(), "");
}

TEST(TiempoArranque, CuentaDesdeLaMarca) {
    marcar_instante_arranque();
    auto a = tiempo_arranque_ms();
    // A loose ceiling of one minute: it tolerates a slow machine yet fails if the count starts
    // from something far older than the mark.
    EXPECT_LT(a, 60000u);
    // Equality is allowed because both readings may fall in the same millisecond.
    EXPECT_GE(tiempo_arranque_ms(), a);
}

TEST(PeticionPagina, LecturaDeLaConsulta) {
    // A bad doc or p rejects the whole request, but an unusable esc falls back to 1.0 and suave is
    // false only for exactly "0". 4294967295 is the largest 32-bit doc; 4294967296 must be
    // refused, not wrapped to 0.
    struct Caso {
        const char* consulta;
        bool vale;
        std::uint32_t doc;
        std::uint64_t p;
        float esc;
        bool suave;
    } casos[] = {
        {"doc=1&p=0", true, 1, 0, 1.0f, true},
        {"doc=3&p=2&esc=1.500&rev=7", true, 3, 2, 1.5f, true},
        {"doc=+3&p=+1", true, 3, 1, 1.0f, true},
        {"doc=1&p=0&suave=0", true, 1, 0, 1.0f, false},
        {"doc=1&p=0&suave=1", true, 1, 0, 1.0f, true},
        {"doc=1&p=0&suave=yes", true, 1, 0, 1.0f, true},
        {"doc=1&p=0&suave=00", true, 1, 0, 1.0f, true},
        {"doc=1&p=0&esc=abc", true, 1, 0, 1.0f, true},
        {"doc=1&p=0&esc=nan", true, 1, 0, 1.0f, true},
        {"doc=1&p=0&esc=0.01", true, 1, 0, 0.01f, true},
        {"doc=1&doc=5&p=0", true, 5, 0, 1.0f, true},  // gana la última
        {"p=4&x&doc=2", true, 2, 4, 1.0f, true},      // trozo sin "=" ignorado
        {"doc=4294967295&p=0", true, 4294967295u, 0, 1.0f, true},
        {"doc=4294967296&p=0", false, 0, 0, 0, true},
        {"doc=-3&p=0", false, 0, 0, 0, true},
        {"doc=abc&p=0", false, 0, 0, 0, true},
        {"doc=1", false, 0, 0, 0, true},
        {"doc=%31&p=0", false, 0, 0, 0, true},  // sin decodificar
        {"doc=1 &p=0", false, 0, 0, 0, true},
        {"doc=&p=0", false, 0, 0, 0, true},
        {"doc=+&p=0", false, 0, 0, 0, true},
        {"", false, 0, 0, 0, true},
    };
    for (const auto& c : casos) {
        auto r = leer_peticion_pagina(c.consulta);
        // Has to be an ASSERT: if a valid row came back empty, the test should stop here instead
        // of skipping its field checks.
        ASSERT_EQ(r.has_value(), c.vale) << c.consulta;
        if (!r) continue;
        EXPECT_EQ(r->doc, c.doc) << c.consulta;
        EXPECT_EQ(r->p, c.p) << c.consulta;
        EXPECT_FLOAT_EQ(r->esc, c.esc) << c.consulta;
        EXPECT_EQ(r->suave, c.suave) << c.consulta;
    }
}

TEST(PeticionPagina, RespuestasDeError) {
    // Turns the callback into a return value. This works only if the handler replies exactly once
    // and before returning, since the callback writes to locals of this lambda.
    auto pedir = [](std::string_view ruta, std::string_view consulta) {
        RespuestaHttp fuera{};
        int llamadas = 0;
        atender_pagina(ruta, consulta, [&](RespuestaHttp r) {
            fuera = std::move(r);
            ++llamadas;
        });
        EXPECT_EQ(llamadas, 1);
        return fuera;
    };
    // The query is valid here, so the 404 comes from the path alone, which must match in full:
    // "/paginas" is not "/pagina".
    auto r = pedir("/paginas", "doc=1&p=0");
    EXPECT_EQ(r.estado, 404);
    EXPECT_EQ(r.cuerpo, "ruta desconocida");
    ASSERT_EQ(r.cabeceras.size(), 1u);
    EXPECT_EQ(r.cabeceras[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain; charset=utf-8"}));
    r = pedir("/pagina", "");
    EXPECT_EQ(r.estado, 400);
    EXPECT_EQ(r.cuerpo, "faltan doc o p");
    r = pedir("/pagina", "doc=1&p=x");
    EXPECT_EQ(r.estado, 400);
}

TEST(PiezasJuntoAlEjecutable, SoloLasQueExistenYSinPisarLasPuestas) {
    namespace fs = std::filesystem;
    // The process id keeps simultaneous runs apart, and the removal clears leftovers from an
    // earlier run with the same id.
    auto dir = fs::temp_directory_path() / ("brevian-piezas-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "pdfium");
    fs::create_directories(dir / "tessdata");  // sin spa.traineddata
    fs::create_directories(dir / "tesseract");
    // One byte is enough because only the presence of the file matters. Each temporary stream
    // closes at the end of its statement, before the pieces are looked for.
    std::ofstream(dir / "pdfium" / "libpdfium.so") << "x";
    std::ofstream(dir / "tesseract" / "tesseract") << "x";
    for (auto v : {"BREVIAN_PDFIUM", "BREVIAN_TESSDATA", "BREVIAN_TESSERACT"}) unsetenv(v);
    setenv("BREVIAN_TESSERACT", "/mio/tesseract", 1);

    publicar_piezas(dir.string());
    // PDFIUM receives the folder that holds the library, whereas TESSERACT, further down, receives
    // the path of the program itself.
    EXPECT_STREQ(std::getenv("BREVIAN_PDFIUM"), (dir / "pdfium").c_str());
    EXPECT_EQ(std::getenv("BREVIAN_TESSDATA"), nullptr);
    EXPECT_STREQ(std::getenv("BREVIAN_TESSERACT"), "/mio/tesseract");

    // With the preset value gone, a second call over the same folder fills in the variable it
    // respected before.
    unsetenv("BREVIAN_TESSERACT");
    publicar_piezas(dir.string());
    EXPECT_STREQ(std::getenv("BREVIAN_TESSERACT"), (dir / "tesseract" / "tesseract").c_str());
    for (auto v : {"BREVIAN_PDFIUM", "BREVIAN_TESSDATA", "BREVIAN_TESSERACT"}) unsetenv(v);
    fs::remove_all(dir);
}

TEST(ConfiguracionRegional, LaDelEscritorioSalvoLosNumeros) {
    // Un escritorio español, con LANG o con LC_ALL: idioma y caracteres del entorno, números en C.
    const char* variables[] = {"LC_ALL", "LC_NUMERIC", "LC_MESSAGES", "LANG"};
    // An optional keeps "unset" apart from "empty", so the restore at the end can tell setenv from
    // unsetenv.
    std::vector<std::optional<std::string>> antes;
    for (const char* v : variables) antes.push_back(std::getenv(v) ? std::optional<std::string>(std::getenv(v)) : std::nullopt);
    // A null locale only queries. The answer is copied because later setlocale calls may overwrite
    // that buffer.
    const std::string local = std::setlocale(LC_ALL, nullptr);
    for (const char* var : {"LANG", "LC_ALL"}) {
        SCOPED_TRACE(var);
        // LC_ALL outranks the other variables and LANG is the last resort, so all are cleared for
        // each pass to test one source alone.
        for (const char* v : variables) unsetenv(v);
        setenv(var, "es_ES.UTF-8", 1);
        fijar_configuracion_regional();
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "es_ES.UTF-8");
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "es_ES.UTF-8");
        char b[16];
        // With Spanish number rules this would print "0,5".
        std::snprintf(b, sizeof b, "%.1f", 0.5);
        EXPECT_STREQ(b, "0.5");
    }
    std::setlocale(LC_ALL, local.c_str());
    for (std::size_t i = 0; i < antes.size(); ++i) {
        if (antes[i]) setenv(variables[i], antes[i]->c_str(), 1);
        else unsetenv(variables[i]);
    }
}
