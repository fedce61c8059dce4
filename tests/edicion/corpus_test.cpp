// Archivos dañados: listar párrafos, editar uno y añadir un cuadro no rompe nada, y lo que
// sale se abre en PDFium.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian;
using namespace brevian::motor;

TEST(Corpus, ParrafosEdicionYCuadrosSinFallos) {
    prueba::fijar_entorno_fuentes();
    std::filesystem::path dir(BREVIAN_CORPUS);
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "sin corpus";
    std::vector<std::filesystem::path> archivos;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        // Con este, el entorno de formularios de PDFium tarda más de un minuto al cargar la
        // página (FORM_OnAfterLoadPage), sea cual sea la operación: queda fuera.
        if (e.path().extension() == ".pdf" && e.path().filename() != "qpdf_qpdf_shared-unnamed-field.pdf")
            archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    const auto& p = prueba::pdfium();
    int editados = 0, cuadros = 0;
    for (const auto& a : archivos) {
        auto t0 = std::chrono::steady_clock::now();
        std::string bytes = prueba::leer(a);
        auto doc = pdfium::Documento::abrir(p, std::make_shared<const std::string>(bytes));
        if (!doc || doc->paginas() == 0) continue;
        auto pg = pdfium::Pagina::cargar(*doc, 0);
        if (!pg) continue;
        auto ps = parrafos_de_pagina(*pg);
        if (ps && !ps->empty()) {
            auto r = editar_parrafo_pdf(p, bytes, 0, 0, "Texto nuevo del párrafo", {});
            if (r) {
                ++editados;
                EXPECT_TRUE(pdfium::Documento::abrir(p, std::make_shared<const std::string>(r->first))) << a;
            }
        }
        EstiloCuadro e;
        auto c = anadir_cuadro_texto_pdf(bytes, 0, 72, 400, 200.0f, "Añadido", e, std::nullopt, std::nullopt);
        if (c) {
            ++cuadros;
            EXPECT_TRUE(pdfium::Documento::abrir(p, std::make_shared<const std::string>(c->first))) << a;
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (ms > 2000) std::printf("lento: %s %.0f ms\n", a.filename().c_str(), ms);
    }
    EXPECT_GT(editados, 20);
    EXPECT_GT(cuadros, 100);
    std::printf("editados %d, cuadros %d de %zu\n", editados, cuadros, archivos.size());
}
