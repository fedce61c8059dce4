// Las órdenes de lectura sobre los PDF del corpus (muchos dañados, algunos cifrados): abrir,
// texto, búsqueda, firmas e imagen de la primera página no se caen ni se cuelgan.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "src/pagina_imagen.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

TEST(Corpus, OrdenesDeLecturaConArchivosDelCorpus) {
    auto archivos = prueba::archivos_corpus(1u << 20);
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    EstadoMotor e = prueba::estado_real();
    int abiertos = 0, contrasena = 0, dibujadas = 0;
    for (const auto& ruta : archivos) {
        auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        if (!info) {
            contrasena += info.error().texto() == "CONTRASENA";
            continue;
        }
        ++abiertos;
        uint32_t id = info->id;
        (void)orden_texto_pagina(e, id, 0);
        auto b = orden_buscar(e, id, "e", false);
        if (b) {
            EXPECT_LE(b->size(), kMaxCoincidencias);
        }
        (void)orden_firmas(e, id);
        if (!info->paginas.empty()) {
            RespuestaHttp r = orden_pagina(e, PeticionPagina{id, 0, 0.1f, true});
            if (r.estado == 200) {
                ++dibujadas;
            } else {
                EXPECT_EQ(r.estado, 500);
            }
        }
        (void)orden_cerrar_documento(e, id);
    }
    EXPECT_GT(abiertos, 300);
    EXPECT_GT(dibujadas, 300);
    std::printf("abiertos %d, con contraseña %d, dibujadas %d de %zu\n", abiertos, contrasena,
                dibujadas, archivos.size());
}

// Un formulario cuyos campos comparten hijos (2^30 caminos en 60 objetos): la primera
// página se carga enseguida, sin el entorno de formularios.
TEST(Corpus, CamposCompartidosNoCuelganLaCargaDePaginas) {
    // 2^30 caminos; y los mismos con /Parent y un campo a medias (su diccionario sin cerrar,
    // seguido de bytes sueltos): lo encontró el fuzzing. PDFium lo rehace y ve los 30
    // niveles; el modelo de objetos, solo los de antes, y la primera página tardaba 33 s.
    for (bool a_medias : {false, true}) {
        SCOPED_TRACE(a_medias);
        std::vector<std::string> objetos;
        const int niveles = 30, base = 6;  // el primer campo es el objeto 6
        for (int i = 0; i < niveles; ++i) {
            std::string hijo = std::to_string(base + i + 1) + " 0 R ";
            std::string padre = i > 0 && a_medias ? "/Parent " + std::to_string(base + i - 1) + " 0 R " : "";
            if (a_medias && i == 9) objetos.push_back("<< /Kids [" + hijo + hijo + "] " + padre + std::string("\x02\0\0\0\0\0\0\0j", 9));
            else objetos.push_back("<< /Kids [" + hijo + hijo + "] " + padre + ">>");
        }
        objetos.push_back("<< /Type /Annot /Subtype /Widget /FT /Tx /T (hoja) /Rect [0 0 1 1] >>");
        std::string pdf = prueba::pdf_prueba({{}}, "/AcroForm << /Fields [6 0 R] >>", objetos);
        EstadoMotor e = prueba::estado_real();
        auto id = registrar_documento(e, pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
        ASSERT_TRUE(id) << id.error().texto();
        auto t0 = std::chrono::steady_clock::now();
        auto t = orden_texto_pagina(e, *id, 0);
        ASSERT_TRUE(t) << t.error().texto();
        EXPECT_EQ(orden_pagina(e, PeticionPagina{*id, 0, 0.1f, true}).estado, 200);
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
    }
}
