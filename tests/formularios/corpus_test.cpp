// Formularios y enlaces sobre los archivos dañados del corpus: ni fallos ni bucles.
#include <gtest/gtest.h>

#include <filesystem>

#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/crear.hpp"
#include "motor/formularios/datos.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/formularios/rellenar.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;
using brevian::motor::DestinoAplanado;

// Puts each readable PDF of the corpus through the form and link calls and throws the results
// away: what counts is that they return, since an error is a fair answer to a damaged file. Only
// the two totals at the end are asserted.
TEST(Corpus, FormulariosYEnlacesNoRompen) {
    namespace fs = std::filesystem;
    fs::path dir(BREVIAN_CORPUS);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) GTEST_SKIP() << "sin corpus en " << dir;
    int leidos = 0, con_campos = 0;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        // On failure file_size returns the largest uintmax_t, so a file whose size cannot be read
        // is skipped like one above 4 MiB.
        if (e.path().extension() != ".pdf" || e.file_size(ec) > (4u << 20)) continue;
        std::string bytes = prueba::leer_archivo(e.path().string());
        auto f = listar_campos_pdf(bytes);
        if (!f) continue;
        ++leidos;
        (void)exportar_datos_formulario_pdf(bytes);
        auto doc = pdf::cargar(bytes);
        const std::size_t paginas = doc ? std::min<std::size_t>(doc->num_paginas(), 20) : 0;
        for (std::size_t p = 0; p < paginas; ++p) (void)enlaces_de_pagina_pdf(bytes, p);
        // Files above 256 KiB stop here, after the read-only calls, so con_campos counts small
        // files only.
        if (bytes.size() > (256u << 10)) continue;
        if (!f->campos.empty()) ++con_campos;
        ParesCampo mismos;
        // Each field gets its own value back, or an empty string if it has none.
        for (const auto& c : f->campos) mismos.emplace_back(c.nombre, c.valor.value_or(""));
        (void)rellenar_campos_pdf(bytes, mismos);
        (void)borrar_formulario_pdf(bytes);
        (void)aplanar_formulario_pdf(bytes);
        (void)aplanar_formulario_pdf(bytes, DestinoAplanado::Impresion);
        CampoNuevo nuevo;
        nuevo.nombre = "brevian";
        nuevo.caja = {10, 10, 110, 30};
        (void)crear_campo_pdf(bytes, nuevo);
        if (!f->campos.empty()) (void)eliminar_campo_pdf(bytes, f->campos.front().nombre);
        (void)crear_enlace_pdf(bytes, 0, {10, 10, 50, 50}, Destino{Destino::Pagina{0, 100.0f}});
        (void)modificar_enlace_pdf(bytes, 0, 0, Caja{0, 0, 20, 20}, Destino{Destino::Url{"ejemplo.es"}});
        (void)borrar_enlace_pdf(bytes, 0, 0);
    }
    // These floors keep the test from passing when nearly all files were skipped.
    EXPECT_GT(leidos, 100);
    EXPECT_GT(con_campos, 20);
}
