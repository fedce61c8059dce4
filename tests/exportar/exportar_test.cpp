#include "motor/servicios/exportar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "motor/comun/imagen.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

const pdfium::Pdfium& pdfium_real() {
    auto p = pdfium::inicializar_pdfium();
    if (!p) throw std::runtime_error(p.error().texto());
    return **p;
}

std::shared_ptr<const std::string> compartido(std::string s) {
    return std::make_shared<const std::string>(std::move(s));
}

prueba::PaginaPrueba pagina(std::string texto, double ancho = 612, double alto = 792) {
    prueba::PaginaPrueba p;
    p.ancho = ancho;
    p.alto = alto;
    p.contenido = "BT /F1 12 Tf 72 720 Td (" + texto + ") Tj ET";
    return p;
}

Imagen decodificada(const std::string& datos) {
    auto r = decodificar_imagen(datos, uint64_t{1} << 27);
    if (!r) throw std::runtime_error(r.error().texto());
    return std::move(*r);
}

}  // namespace

TEST(Exportar, TextoDePaginasConSeparadorYSinRetornos) {
    const auto& p = pdfium_real();
    auto r = extraer_texto_documento(p, compartido(prueba::pdf_prueba({pagina("a"), pagina("b")})), std::nullopt);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, "a\n\fb");
    r = extraer_texto_documento(p, compartido(prueba::pdf_prueba({pagina("solo")})), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "solo");
    // Dos líneas: PDFium separa con CR LF, que queda en LF.
    prueba::PaginaPrueba dos;
    dos.contenido = "BT /F1 12 Tf 72 720 Td (uno) Tj 0 -20 Td (dos) Tj ET";
    r = extraer_texto_documento(p, compartido(prueba::pdf_prueba({dos})), std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->find('\r'), std::string::npos);
    EXPECT_EQ(*r, "uno\ndos");
    // Retornos que vienen en las cadenas, sueltos, dobles o ante el salto de línea de PDFium.
    const std::vector<std::pair<std::string, std::string>> retornos = {
        {"(a\\rb) Tj", "a\nb"},
        {"(a\\r\\nb) Tj", "a\nb"},
        {"(a\\r\\r\\nb) Tj", "a\n\nb"},
        {"(a\\r) Tj 0 -20 Td (b) Tj", "a\n b"},
        {"(\\303\\251\\r\\n) Tj", "\u02c6'\n"},  // fuera de ASCII (StandardEncoding) ante CR LF
    };
    for (const auto& [cadena, esperado] : retornos) {
        prueba::PaginaPrueba pg;
        pg.contenido = "BT /F1 12 Tf 72 720 Td " + cadena + " ET";
        r = extraer_texto_documento(p, compartido(prueba::pdf_prueba({pg})), std::nullopt);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, esperado) << cadena;
    }
    // Sin páginas: texto vacío.
    r = extraer_texto_documento(p, compartido(prueba::pdf_prueba({})), std::nullopt);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, "");
}

// El texto se saca sin la vista del formulario: el mismo que con ella, y una página cargada
// para dibujar a la vez sigue mostrando sus campos.
TEST(Exportar, TextoDeUnaPaginaConFormulario) {
    const auto& p = pdfium_real();
    prueba::PaginaPrueba pg = pagina("fuera del campo");
    pg.extra = "/Annots [6 0 R]";
    auto bytes = compartido(prueba::pdf_prueba(
        {pg}, "/AcroForm << /Fields [6 0 R] >>",
        {"<< /FT /Tx /T (t) /V (valor) /Subtype /Widget /Rect [100 100 300 200] /P 4 0 R /AP << /N 7 0 R >> >>",
         prueba::flujo("0 0 0 rg 0 0 200 100 re f", "/Type /XObject /Subtype /Form /BBox [0 0 200 100]")}));
    auto doc = pdfium::Documento::abrir(p, bytes);
    ASSERT_TRUE(doc) << doc.error().texto();
    ASSERT_TRUE(doc->tiene_formulario());
    auto vista = pdfium::Pagina::cargar(*doc, 0);
    auto contenido = pdfium::Pagina::cargar_contenido(*doc, 0);
    ASSERT_TRUE(vista && contenido);
    auto con = texto_de_pagina(*vista);
    auto sin = texto_de_pagina(*contenido);
    ASSERT_TRUE(con && sin);
    EXPECT_EQ(*sin, "fuera del campo");
    EXPECT_EQ(*sin, *con);
    contenido = pdfium::Pagina{};
    auto img = pagina_a_rgba(*vista, 72);
    ASSERT_TRUE(img) << img.error().texto();
    // El centro del campo (200, 150 en la página; y desde arriba en la imagen) sale negro.
    const uint8_t* px = img->pixeles.data() + (std::size_t(792 - 150) * img->ancho + 200) * 4;
    EXPECT_LT(px[0], 64);
    auto todo = extraer_texto_documento(p, bytes, std::nullopt);
    ASSERT_TRUE(todo) << todo.error().texto();
    EXPECT_EQ(*todo, "fuera del campo");
}

TEST(Exportar, ErroresDeTexto) {
    const auto& p = pdfium_real();
    auto r = extraer_texto_documento(p, compartido("no es un PDF"), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "no se pudo abrir el PDF");
    // Una página del árbol que no es una página: es un error, no el final del texto.
    std::string pdf = prueba::pdf_prueba({pagina("a"), pagina("b")});
    auto i = pdf.find("/Kids [");
    ASSERT_NE(i, std::string::npos);
    pdf.replace(pdf.find("6 0 R", i), 5, "3 0 R");  // la segunda página apunta a la fuente
    r = extraer_texto_documento(p, compartido(pdf), std::nullopt);
    auto cuenta = pdfium::Documento::abrir(p, compartido(pdf));
    ASSERT_TRUE(cuenta);
    ASSERT_EQ(cuenta->paginas(), 2);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().mensaje(), "no se pudo cargar la página 2");
}

TEST(Exportar, ImagenesDePaginas) {
    const auto& p = pdfium_real();
    auto bytes = compartido(prueba::pdf_prueba({pagina("uno"), pagina("dos", 300, 200), pagina("tres", 0.1, 50)}));
    // 612 puntos a 150 ppp: 1275 píxeles; el alto sigue la proporción.
    auto png = renderizar_pagina(p, bytes, std::nullopt, 0, 150, FormatoImagen::Png, 0);
    ASSERT_TRUE(png) << png.error().texto();
    // La página es opaca: PNG en RGB (tipo de color 2 en la cabecera IHDR).
    ASSERT_GT(png->size(), 26u);
    EXPECT_EQ(static_cast<uint8_t>((*png)[25]), 2);
    Imagen img = decodificada(*png);
    EXPECT_EQ(img.ancho, 1275u);
    EXPECT_EQ(img.alto, 1650u);
    EXPECT_EQ(img.pixeles[3], 255);   // fondo opaco
    EXPECT_EQ(img.pixeles[0], 255);   // y blanco
    // Una página de 0,1 puntos da 1 píxel de ancho.
    auto fina = renderizar_pagina(p, bytes, std::nullopt, 2, 72, FormatoImagen::Png, 0);
    ASSERT_TRUE(fina) << fina.error().texto();
    EXPECT_EQ(decodificada(*fina).ancho, 1u);
    // JPEG: la calidad se acota a 10..100.
    auto q0 = renderizar_pagina(p, bytes, std::nullopt, 1, 72, FormatoImagen::Jpeg, 0);
    auto q10 = renderizar_pagina(p, bytes, std::nullopt, 1, 72, FormatoImagen::Jpeg, 10);
    auto q255 = renderizar_pagina(p, bytes, std::nullopt, 1, 72, FormatoImagen::Jpeg, 255);
    auto q100 = renderizar_pagina(p, bytes, std::nullopt, 1, 72, FormatoImagen::Jpeg, 100);
    ASSERT_TRUE(q0 && q10 && q255 && q100);
    EXPECT_EQ(*q0, *q10);
    EXPECT_EQ(*q255, *q100);
    EXPECT_EQ(leer_cabecera_jpeg(*q0)->ancho, 300u);
    EXPECT_EQ(leer_cabecera_jpeg(*q0)->componentes, 3);
    auto tif = renderizar_pagina(p, bytes, std::nullopt, 1, 72, FormatoImagen::Tiff, 0);
    ASSERT_TRUE(tif);
    EXPECT_EQ(reconocer_formato(*tif), FormatoArchivo::Tiff);
    EXPECT_EQ(decodificada(*tif).alto, 200u);

    // Orden pedido, con repeticiones.
    auto varias = renderizar_paginas(p, bytes, std::nullopt, std::vector<uint32_t>{1, 0, 1}, 72, FormatoImagen::Png, 0);
    ASSERT_TRUE(varias) << varias.error().texto();
    ASSERT_EQ(varias->size(), 3u);
    EXPECT_EQ(decodificada((*varias)[0]).ancho, 300u);
    EXPECT_EQ(decodificada((*varias)[1]).ancho, 612u);
    EXPECT_EQ((*varias)[0], (*varias)[2]);
    auto todas = renderizar_paginas(p, bytes, std::nullopt, std::nullopt, 36, FormatoImagen::Png, 0);
    ASSERT_TRUE(todas);
    EXPECT_EQ(todas->size(), 3u);
}

TEST(Exportar, ErroresDeImagen) {
    const auto& p = pdfium_real();
    auto bytes = compartido(prueba::pdf_prueba({pagina("uno"), pagina("dos")}));
    const std::string resolucion = "la resolución debe estar entre 36 y 600 ppp";
    for (float dpi : {35.9f, 600.1f, NAN, -1.0f, INFINITY}) {
        auto r = renderizar_pagina(p, bytes, std::nullopt, 0, dpi, FormatoImagen::Png, 0);
        ASSERT_FALSE(r) << dpi;
        EXPECT_EQ(r.error().texto(), resolucion);
    }
    EXPECT_TRUE(renderizar_pagina(p, bytes, std::nullopt, 0, 36, FormatoImagen::Jpeg, 50));
    // La resolución se comprueba antes de abrir nada.
    auto r = renderizar_pagina(p, compartido("basura"), std::nullopt, 0, 20, FormatoImagen::Png, 0);
    EXPECT_EQ(r.error().texto(), resolucion);
    r = renderizar_pagina(p, compartido("basura"), std::nullopt, 0, 72, FormatoImagen::Png, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "no se pudo abrir el PDF");
    for (uint32_t fuera : {2u, 0x80000000u, 0xFFFFFFFFu}) {
        r = renderizar_pagina(p, bytes, std::nullopt, fuera, 72, FormatoImagen::Png, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensaje(), "la página " + std::to_string(uint64_t(fuera) + 1) + " no existe");
    }
    // Lista vacía: nada, sin mirar la resolución; pero el documento se abre.
    auto v = renderizar_paginas(p, bytes, std::nullopt, std::vector<uint32_t>{}, 1, FormatoImagen::Png, 0);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->empty());
    EXPECT_FALSE(renderizar_paginas(p, compartido("basura"), std::nullopt, std::vector<uint32_t>{}, 72,
                                    FormatoImagen::Png, 0));
    // Una página que falla a mitad: ningún resultado parcial.
    v = renderizar_paginas(p, bytes, std::nullopt, std::vector<uint32_t>{0, 5}, 72, FormatoImagen::Png, 0);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().mensaje(), "la página 6 no existe");
}

// Una página de 14400 puntos a 600 ppp pediría 14 000 millones de píxeles: se reduce al tope.
TEST(Exportar, PaginaEnormeAcotada) {
    const auto& p = pdfium_real();
    auto bytes = compartido(prueba::pdf_prueba({pagina("grande", 14400, 7200)}));
    auto r = renderizar_pagina(p, bytes, std::nullopt, 0, 600, FormatoImagen::Jpeg, 50);
    ASSERT_TRUE(r) << r.error().texto();
    auto cab = leer_cabecera_jpeg(*r);
    ASSERT_TRUE(cab);
    EXPECT_LE(uint64_t(cab->ancho) * cab->alto, kMaxPixelesExportacion);
    EXPECT_NEAR(double(cab->ancho) / cab->alto, 2.0, 0.01);
}

// Con contraseña: sin ella no se abre; con ella sale el texto y la imagen.
TEST(Exportar, DocumentoConContrasena) {
    const auto& p = pdfium_real();
    auto dir = std::filesystem::temp_directory_path();
    auto claro = dir / "brevian_exportar_claro.pdf", cifrado = dir / "brevian_exportar_cifrado.pdf";
    std::ofstream(claro, std::ios::binary) << prueba::pdf_prueba({pagina("secreto")});
    std::string orden = "qpdf --encrypt abre dueno 256 -- '" + claro.string() + "' '" + cifrado.string() + "'";
    ASSERT_EQ(std::system(orden.c_str()), 0);
    std::ifstream f(cifrado, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    auto bytes = compartido(ss.str());
    std::filesystem::remove(claro);
    std::filesystem::remove(cifrado);
    auto r = extraer_texto_documento(p, bytes, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "no se pudo abrir el PDF");
    EXPECT_FALSE(extraer_texto_documento(p, bytes, std::string("mala")));
    r = extraer_texto_documento(p, bytes, std::string("abre"));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, "secreto");
    auto img = renderizar_paginas(p, bytes, std::string("abre"), std::nullopt, 72, FormatoImagen::Png, 0);
    ASSERT_TRUE(img) << img.error().texto();
    ASSERT_EQ(img->size(), 1u);
    EXPECT_EQ(decodificada((*img)[0]).ancho, 612u);
}
