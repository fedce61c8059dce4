// Tamaños de página del descriptor, leídos del modelo de objetos: los mismos que da PDFium
// página a página, también en árboles raros o dañados y en los archivos del corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "motor/comun/documento.hpp"
#include "motor/comun/tamanos.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

namespace {

// Compara el descriptor con FPDF_GetPageSizeByIndexF en todas las páginas.
void mismos_tamanos(EstadoMotor& e, uint32_t id, const std::string& que) {
    auto info = describir_documento(e, id);
    ASSERT_TRUE(info) << que << ": " << info.error().texto();
    DocumentoAbierto* doc = *buscar_documento(e, id);
    ASSERT_EQ(info->paginas.size(), std::size_t(std::max(doc->pdf().paginas(), 0))) << que;
    for (std::size_t i = 0; i < info->paginas.size(); ++i) {
        auto t = doc->pdf().tamano_pagina(int(i));
        if (!t) continue;  // PDFium no lee la página: lleva el tamaño de reserva
        EXPECT_NEAR(info->paginas[i].ancho, t->width, 1e-3 * std::max(1.0f, std::fabs(t->width))) << que << " página " << i;
        EXPECT_NEAR(info->paginas[i].alto, t->height, 1e-3 * std::max(1.0f, std::fabs(t->height))) << que << " página " << i;
    }
}

// Los tamaños del recorrido (las hojas sin leer, miradas en sus bytes) son los del modelo
// página a página; da si el recorrido los tiene todos.
bool recorrido_como_el_modelo(const pdf::Documento& modelo, const std::string& que) {
    auto con = motor::paginas_con_tamano(modelo);
    auto orden = motor::paginas_en_orden(modelo);
    EXPECT_EQ(con.has_value(), orden.has_value()) << que;
    if (!con || !orden) return false;
    EXPECT_EQ(con->size(), orden->size()) << que;
    bool todos = con->size() == orden->size();
    for (std::size_t i = 0; i < con->size() && i < orden->size(); ++i) {
        EXPECT_EQ((*con)[i].id, (*orden)[i]) << que << " página " << i;
        auto t = motor::tamano_visible(modelo, (*con)[i].id);
        EXPECT_EQ((*con)[i].tamano, t) << que << " página " << i;
        todos = todos && (*con)[i].tamano.has_value();
    }
    return todos;
}

// Un árbol: catálogo 1, raíz 2, y los objetos dados desde el 3.
std::string arbol(const std::string& raiz, const std::vector<std::string>& resto) {
    std::vector<std::string> c{"<< /Type /Catalog /Pages 2 0 R >>", raiz};
    c.insert(c.end(), resto.begin(), resto.end());
    return prueba::armar_pdf(c);
}

}  // namespace

TEST(Tamanos, ComoPdfiumEnArbolesRarosYDanados) {
    const std::string hoja = "<< /Type /Page /Parent 2 0 R >>";
    struct Caso {
        const char* que;
        std::string pdf;
        bool del_modelo;  // ¿lo resuelve el modelo sin preguntar a PDFium?
    };
    const std::vector<Caso> casos = {
        {"heredado por dos niveles y girado",
         arbol("<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 500 300] /Rotate 90 >>",
               {"<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /CropBox [10 10 400 250] >>",
                "<< /Type /Page /Parent 3 0 R >>",
                "<< /Type /Page /Parent 2 0 R /Rotate -90 /MediaBox [300 400 0 0] /UserUnit 2 >>"}),
         true},
        {"giros raros, cajas indirectas y recortes fuera",
         arbol("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 >>",
               {"<< /Type /Page /Parent 2 0 R /MediaBox 8 0 R /Rotate 450 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 9 0 R 700.5] /Rotate 45 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [700 700 900 900] /Rotate 270.0 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /CropBox [5 5 100 100] >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 800] /CropBox [0 0 100 100 5] /Rotate 9 0 R >>",
                "[0 0 123.25 456.5]", "321", "180"}),
         false},
        {"sin /Type en los nodos",
         arbol("<< /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>", {"<< /Parent 2 0 R >>"}), true},
        {"hoja repetida", arbol("<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 >>", {hoja}), true},
        {"/Count que miente", arbol("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>", {hoja, hoja}), false},
        {"/Parent ausente", arbol("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>",
                                  {"<< /Type /Page /MediaBox [0 0 50 60] >>"}),
         false},
        {"/Parent a otro nodo",
         arbol("<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 10 10] >>",
               {"<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Kids [] /Count 0 /MediaBox [0 0 70 80] >>"}),
         false},
        {"hijo que no es referencia", arbol("<< /Type /Pages /Kids [3 0 R 5] /Count 1 >>", {hoja}), false},
        {"hijo que no existe", arbol("<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 1 >>", {hoja}), false},
        {"hojas con valores que hay que saltar",
         arbol("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 500 300] /Rotate 90 >>",
               {"<< /Type /Page /Parent 2 0 R /Resources << /XObject << /MediaBox [0 0 1 1] >> /Rotate 180 >> "
                "/Annots [<< /Rect [0 0 1 1] /Contents (con \\) /MediaBox [0 0 9 9] (y \\( anidados\\))) >>] "
                "/CropBox [10 20 110.5 220] >>",
                "<< /Type /Page /Parent 2 0 R % /MediaBox [0 0 1 1]\n /Rotate 0 /ID <0A1b 2C> /Sí true "
                "/N null /R 5 0 R /X -.5 /Y [1 [2 (3)] << /Z <<>> >>] /MediaBox [0 0 600.25 800] >>",
                "<< /Parent 2 0 R /Rotate -270.0 /Contents 9 0 R >>"}),
         true},
        {"hojas que el modelo lee enteras",
         arbol("<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 /MediaBox [0 0 500 300] >>",
               {"<< /Type /Page /Parent 2 0 R /Media#42ox [0 0 10 20] >>",
                "<< /Type /Page /Parent 2 0 R /Rotate 7 0 R >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1e3 20] >>",
                "<< /Type /Page /Parent 2 0 R /CropBox [0 0 100 100 100] >>", "90"}),
         false},
        {"ciclo en el árbol",
         arbol("<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 1 >>",
               {hoja, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>"}),
         false},
    };
    EstadoMotor e = prueba::estado_real();
    for (const auto& c : casos) {
        auto id = registrar_documento(e, c.pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
        if (!id) {
            ADD_FAILURE() << c.que << ": " << id.error().texto();
            continue;
        }
        mismos_tamanos(e, *id, c.que);
        DocumentoAbierto* doc = *buscar_documento(e, *id);
        auto modelo = doc->sesion.documento();
        ASSERT_TRUE(modelo);
        // Las hojas corrientes se miraron sin analizarlas: siguen sin leer en el modelo.
        if (auto orden = motor::paginas_en_orden(**modelo); orden && c.del_modelo) {
            for (pdf::IdObjeto p : *orden) EXPECT_TRUE((*modelo)->texto_sin_analizar(p)) << c.que << " " << p.numero;
        }
        bool limpio = recorrido_como_el_modelo(**modelo, c.que) &&
                      motor::paginas_en_orden(**modelo)->size() == std::size_t(doc->pdf().paginas());
        EXPECT_EQ(limpio, c.del_modelo) << c.que;
        (void)orden_cerrar_documento(e, *id);

        // Lo mismo con las hojas dentro de flujos de objetos.
        auto cargado = motor::cargar_documento_prestado(c.pdf);
        ASSERT_TRUE(cargado) << c.que;
        auto con_flujos = pdf::escribir_con_flujos_de_objetos(*cargado);
        ASSERT_TRUE(con_flujos) << c.que;
        auto id2 = registrar_documento(e, *con_flujos, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
        ASSERT_TRUE(id2) << c.que;
        mismos_tamanos(e, *id2, std::string(c.que) + " (flujos de objetos)");
        auto modelo2 = (*buscar_documento(e, *id2))->sesion.documento();
        ASSERT_TRUE(modelo2);
        recorrido_como_el_modelo(**modelo2, std::string(c.que) + " (flujos de objetos)");
        (void)orden_cerrar_documento(e, *id2);
    }
}

TEST(Tamanos, ComoPdfiumEnElCorpus) {
    auto archivos = prueba::archivos_corpus(4u << 20);
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    EstadoMotor e = prueba::estado_real();
    int abiertos = 0, del_modelo = 0;
    for (const auto& ruta : archivos) {
        auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        if (!info) continue;
        ++abiertos;
        mismos_tamanos(e, info->id, ruta.filename().string());
        DocumentoAbierto* doc = *buscar_documento(e, info->id);
        if (auto modelo = doc->sesion.documento())
            if (auto orden = motor::paginas_en_orden(**modelo); orden && orden->size() == info->paginas.size()) {
                ++del_modelo;
                recorrido_como_el_modelo(**modelo, ruta.filename().string());
            }
        (void)orden_cerrar_documento(e, info->id);
    }
    EXPECT_GT(abiertos, 300);
    EXPECT_GT(del_modelo, abiertos / 2);
    std::printf("abiertos %d, con los tamaños del modelo %d\n", abiertos, del_modelo);
}

// Un documento largo se recorre mientras PDFium lee el archivo en otro hilo: los tamaños son
// los mismos, también con hojas que lee el modelo. Con una hoja que no está donde dice la
// tabla, PDFium no la lee: el documento se abre igual, esa página con el tamaño que da el
// modelo al buscarla.
TEST(Tamanos, DocumentoLargoLeidoALaVezQuePdfium) {
    constexpr int kHojas = 2100;
    const int kGiro = kHojas + 3;  // objeto con un giro, para las hojas que lo llevan indirecto
    std::vector<std::string> objetos;
    std::string hijos;
    for (int i = 0; i < kHojas; ++i) {
        hijos += std::to_string(i + 3) + " 0 R ";
        std::string h = "<< /Type /Page /Parent 2 0 R";
        if (i % 7 == 0) h += " /MediaBox [0 0 " + std::to_string(300 + i % 50) + " 400.5]";
        if (i % 5 == 0)
            h += " /Rotate 90";
        else if (i % 13 == 0)
            h += " /Rotate " + std::to_string(kGiro) + " 0 R";
        if (i % 11 == 0) h += " /CropBox [10 10 200 " + std::to_string(150 + i % 90) + "]";
        if (i % 17 == 0) h += " /Resources << /Font << /F1 " + std::to_string(kGiro) + " 0 R >> >>";
        objetos.push_back(h + " >>");
    }
    objetos.push_back("270");
    const std::string raiz = "<< /Type /Pages /Kids [" + hijos + "] /Count " + std::to_string(kHojas) +
                             " /MediaBox [0 0 612 792] >>";
    const std::string sano = arbol(raiz, objetos);
    // El mismo archivo con la entrada de una hoja en la tabla apuntando al objeto anterior: el
    // modelo tiene que buscarla fuera de donde dice la tabla, y PDFium no la vería.
    std::string movido = sano;
    {
        std::size_t anterior = movido.find("\n499 0 obj\n");
        std::size_t tabla = movido.rfind("xref\n0 ");
        ASSERT_NE(anterior, std::string::npos);
        ASSERT_NE(tabla, std::string::npos);
        std::size_t entradas = movido.find('\n', tabla + 5) + 1;
        char cifras[11];
        std::snprintf(cifras, sizeof cifras, "%010zu", anterior + 1);
        movido.replace(entradas + 20 * 500, 10, cifras);
    }
    prueba::Carpeta dir;
    EstadoMotor e = prueba::estado_real();
    const std::string* const sano_p = &sano;
    for (const auto& [nombre, bytes] : {std::pair{"sano.pdf", sano_p}, std::pair{"movido.pdf", &std::as_const(movido)}}) {
        prueba::escribir(dir / nombre, *bytes);
        auto info = orden_abrir_pdf(e, (dir / nombre).string(), std::nullopt);
        ASSERT_TRUE(info) << nombre << ": " << info.error().texto();
        ASSERT_EQ(info->paginas.size(), std::size_t(kHojas)) << nombre;
        DocumentoAbierto* doc = *buscar_documento(e, info->id);
        auto modelo = doc->sesion.documento();
        ASSERT_TRUE(modelo);
        ASSERT_GE((*modelo)->num_objetos(), 2000u);
        for (std::size_t i = 0; i < info->paginas.size(); ++i) {
            auto t = doc->pdf().tamano_pagina(int(i));
            // La hoja corrida también: se abre lo que leyó el modelo.
            if (i == 497) {
                EXPECT_EQ(info->paginas[i].ancho, 347) << nombre;
                EXPECT_EQ(info->paginas[i].alto, 400.5) << nombre;
            }
            ASSERT_TRUE(t) << nombre << " página " << i;
            EXPECT_NEAR(info->paginas[i].ancho, t->width, 1e-3 * std::max(1.0f, t->width)) << nombre << " página " << i;
            EXPECT_NEAR(info->paginas[i].alto, t->height, 1e-3 * std::max(1.0f, t->height)) << nombre << " página " << i;
        }
        // El corrido se abre reescrito: la tabla del modelo abierto ya es la buena.
        EXPECT_TRUE((*modelo)->xref_integra()) << nombre;
        (void)orden_cerrar_documento(e, info->id);
    }
}
