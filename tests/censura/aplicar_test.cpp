// Aplicar la censura: lo que queda bajo las marcas desaparece del archivo, lo demás no se
// mueve, y el resultado se comprueba con los oráculos.
#include <algorithm>
#include <cmath>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/pdf/contenido.hpp"
#include "tests/censura/comun.hpp"
#include "tests/edicion/productores.hpp"

using namespace prueba;
using brevian::pdf::IdObjeto;

namespace {

// Caja (espacio PDF, página de 792 de alto) de la primera palabra de pdftotext con ese texto:
// medio punto menos por cada lado y tres cuartos de su alto, que no alcanzan las líneas
// vecinas.
bc::Caja caja_de(const std::vector<Palabra>& ps, const std::string& texto, double alto = 792) {
    for (const Palabra& p : ps)
        if (p.texto == texto)
            return {float(p.x0 + 0.5), float(alto - p.y1 + (p.y1 - p.y0) / 8), float(p.x1 - 0.5),
                    float(alto - p.y0 - (p.y1 - p.y0) / 8)};
    ADD_FAILURE() << "no está " << texto;
    return {};
}

bool solapa(const Palabra& p, const bc::Caja& c, double alto) {
    return p.x0 < c[2] && p.x1 > c[0] && alto - p.y1 < c[3] && alto - p.y0 > c[1];
}

// Cada palabra de después está donde estaba (0,01 pt) y ninguna queda bajo una caja; con
// `todas`, siguen todas las que no estaban bajo ellas. Las cajas son de la primera página.
void mismas_palabras_fuera(const std::string& antes, const std::string& despues, const std::vector<bc::Caja>& cajas,
                           double alto = 792, bool todas = true) {
    auto a = palabras_bbox(antes, "-f 1 -l 1"), d = palabras_bbox(despues, "-f 1 -l 1");
    std::size_t fuera = 0;
    for (const Palabra& p : a) fuera += std::none_of(cajas.begin(), cajas.end(), [&](auto& c) { return solapa(p, c, alto); });
    if (todas) {
        EXPECT_EQ(d.size(), fuera);
    }
    for (const Palabra& p : d) {
        for (const auto& c : cajas) EXPECT_FALSE(solapa(p, c, alto)) << p.texto;
        bool esta = std::any_of(a.begin(), a.end(), [&](const Palabra& q) {
            return q.texto == p.texto && std::fabs(q.x0 - p.x0) < 0.01 && std::fabs(q.x1 - p.x1) < 0.01 &&
                   std::fabs(q.y0 - p.y0) < 0.01 && std::fabs(q.y1 - p.y1) < 0.01;
        });
        EXPECT_TRUE(esta) << p.texto << " " << p.x0 << "," << p.y0;
    }
}

// Contenido de la página i sin filtros, todos sus flujos seguidos.
std::string contenido(const std::string& pdf, std::size_t i = 0) {
    auto doc = bp::cargar(pdf);
    std::string r;
    auto ids = brevian::motor::ids_de_paginas_documento(*doc);
    for (IdObjeto c : doc->contenidos_pagina(ids.at(i))) r += *doc->datos_planos(*doc->objeto(c)->como_flujo()) + "\n";
    return r;
}

std::string imagen_gris(uint32_t w, uint32_t h, uint8_t v, bool jpeg) {
    brevian::motor::Imagen img;
    img.ancho = w, img.alto = h, img.canales = 1;
    img.pixeles.assign(std::size_t{w} * h, v);
    if (jpeg) return *brevian::motor::codificar_jpeg(img, 95);
    return std::string(img.pixeles.begin(), img.pixeles.end());
}

// Imágenes que extrae pdfimages, en orden, como PNG decodificados.
std::vector<brevian::motor::Imagen> extraer_imagenes(const std::string& pdf) {
    Temporal t(pdf);
    fs::path dir = fs::temp_directory_path() / ("brv_cens_img_" + std::to_string(getpid()));
    fs::create_directories(dir);
    salida("pdfimages -png '" + t.ruta.string() + "' '" + (dir / "i").string() + "'");
    std::vector<fs::path> archivos;
    for (auto& e : fs::directory_iterator(dir)) archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    std::vector<brevian::motor::Imagen> r;
    for (auto& a : archivos) {
        std::ifstream f(a, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(f)), {});
        r.push_back(*brevian::motor::decodificar_png(b));
    }
    fs::remove_all(dir);
    return r;
}

// Valor del primer canal en la columna j, fila k.
int pixel(const brevian::motor::Imagen& img, uint32_t j, uint32_t k) {
    return img.pixeles[(std::size_t{k} * img.ancho + j) * img.canales];
}

}  // namespace

TEST(AplicarCensura, TextoCorridoYConAjustes) {
    std::string pdf = pdf_censura(
        "BT /F1 12 Tf 72 700 Td (Nombre SECRETO fin) Tj ET\n"
        "BT /F1 12 Tf 2 Tc 72 650 Td [(Clave) -120 ( OCU) 30 (LTA) -40 ( final)] TJ ET\n"
        "BT /F1 10 Tf 72 600 Td (otra linea) Tj ET");
    auto a = palabras_bbox(pdf);
    std::vector<bc::Caja> cajas{caja_de(a, "SECRETO"), caja_de(a, "OCULTA")};
    auto [sal, inf] = censurar(pdf, {zona(0, cajas[0]), zona(0, cajas[1])});
    EXPECT_EQ(inf.glifos_eliminados, 13u);
    EXPECT_EQ(inf.operadores_eliminados_enteros, 0u);
    mismas_palabras_fuera(pdf, sal, cajas);
    EXPECT_TRUE(qpdf_correcto(sal));
    std::string q = qdf(sal);
    EXPECT_EQ(contar(q, "SECRETO"), 0u);
    EXPECT_EQ(contar(q, "OCU"), 0u);
    EXPECT_EQ(contar(q, "%%EOF"), 1u);  // una sola revisión
    // Las marcas desaparecen; la tapa se pinta al final, fuera del estado de la página.
    EXPECT_TRUE(bc::zonas_marcadas_pdf(sal)->empty());
    std::string c = contenido(sal);
    EXPECT_TRUE(c.starts_with("q\n"));
    EXPECT_NE(c.find("\nQ\nq\n0 0 0 rg "), std::string::npos);
}

TEST(AplicarCensura, ProductoresReales) {
    for (const char* nombre : {"libreoffice", "ghostscript", "cairo", "reportlab"}) {
        SCOPED_TRACE(nombre);
        std::string pdf = leer(documentos() / (std::string(nombre) + ".pdf"));
        ASSERT_FALSE(pdf.empty());
        auto a = palabras_bbox(pdf);
        double alto = 842;
        if (auto doc = bp::cargar(pdf)) {
            auto ids = brevian::motor::ids_de_paginas_documento(*doc);
            auto mb = brevian::motor::leer_numeros(*doc, doc->diccionario(ids[0])->obtener("MediaBox"));
            if (mb.size() == 4) alto = mb[3];
        }
        std::vector<bc::Caja> cajas{caja_de(a, "Córdoba", alto), caja_de(a, "Perú,", alto)};
        auto [sal, inf] = censurar(pdf, {zona(0, cajas[0]), zona(0, cajas[1])});
        ASSERT_FALSE(sal.empty());
        // reportlab no escribe /Widths para las fuentes estándar: se cortan con sus anchos
        // estándar, y el resto de la línea se queda.
        EXPECT_EQ(inf.operadores_eliminados_enteros, 0u);
        EXPECT_GE(inf.glifos_eliminados, 12u);
        EXPECT_TRUE(inf.avisos.empty());
        mismas_palabras_fuera(pdf, sal, cajas, alto);
        EXPECT_TRUE(qpdf_correcto(sal));
        std::string t = texto_plano(sal);
        EXPECT_EQ(t.find("Córdoba"), std::string::npos);
        EXPECT_NE(t.find("Málaga"), std::string::npos);
    }
}

TEST(AplicarCensura, Trazados) {
    // Marca de 100 × 100 en (200, 200).
    std::string pdf = pdf_censura(
        "0 0 612 792 re f\n"             // fondo de página: se queda
        "210 210 10 10 re f\n"           // dentro de la marca: fuera
        "150 200 150 100 re f\n"         // 150 × 100 que cruza: fuera (15000 ≤ 20000)
        "150 150 200 150 re f\n"         // 200 × 150: se queda
        "100 250 m 400 250 l S\n"        // raya de alto 0 que cruza: fuera
        "100 300 m 400 300 l S\n"        // sobre el borde superior: se queda
        "220 220 5 5 re W n\n"           // recorte: n nunca quita
        "230 230 5 5 re W f\n"           // recorte pintado: queda el recorte con n
        "240 240 250 m S\n");  // m con tres números: se copia sin más
    auto [sal, inf] = censurar(pdf, {zona(0, {200, 200, 300, 300})});
    EXPECT_EQ(inf.trazados_eliminados, 4u);
    std::string c = contenido(sal);
    for (const char* queda : {"0 0 612 792 re\nf", "150 150 200 150 re\nf", "100 300 m\n400 300 l\nS",
                              "220 220 5 5 re\nW\nn", "230 230 5 5 re\nW\nn", "240 240 250 m\nS"})
        EXPECT_NE(c.find(queda), std::string::npos) << queda;
    for (const char* va : {"210 210 10 10", "150 200 150 100", "100 250 m", "230 230 5 5 re\nW\nf"})
        EXPECT_EQ(c.find(va), std::string::npos) << va;
}

TEST(AplicarCensura, ImagenesYFormas) {
    // Im1: JPEG gris 20 × 20 en (100, 100) de 100 × 100; Im2: 1 bit; Im3: RGB con máscara suave;
    // Fm0: forma con texto; y una imagen en línea.
    std::string jpeg = imagen_gris(20, 20, 200, true);
    std::string gris = imagen_gris(10, 10, 255, false);
    std::string pdf = pdf_censura(
        "q 100 0 0 100 100 100 cm /Im1 Do Q\n"
        "q 100 0 0 100 100 100 cm /Im1 Do Q\n"
        "q 100 0 0 100 400 400 cm /Im1 Do Q\n"
        "q 50 0 0 50 300 100 cm /Im2 Do Q\n"
        "q 100 0 0 100 100 500 cm /Im3 Do Q\n"
        "q 1 0 0 1 300 300 cm /Fm0 Do Q\n"
        "q 50 0 0 50 100 650 cm BI /W 2 /H 2 /CS /G /BPC 8 ID \x01\x02\x03\x04 EI Q\n",
        "/XObject << /Im1 6 0 R /Im2 7 0 R /Im3 8 0 R /Fm0 10 0 R >>",
        {flujo(jpeg, "/Type /XObject /Subtype /Image /Width 20 /Height 20 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8 /Filter /DCTDecode"),
         flujo("\xff\xff", "/Type /XObject /Subtype /Image /Width 16 /Height 1 /ColorSpace /DeviceGray "
                           "/BitsPerComponent 1"),
         flujo(std::string(300, '\x80'), "/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8 /SMask 9 0 R"),
         flujo(gris, "/Type /XObject /Subtype /Image /Width 10 /Height 10 /ColorSpace /DeviceGray /BitsPerComponent 8"),
         flujo("BT /F1 12 Tf 10 10 Td (dentro) Tj ET",
               "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 3 0 R >> >>")});
    // Mitad izquierda de Im1 y una franja fina entre centros de píxel de Im3 (píxeles de 10 pt).
    auto [sal, inf] = censurar(pdf, {zona(0, {100, 100, 150, 200}), zona(0, {300, 100, 350, 150}),
                                     zona(0, {149, 500, 151, 600}), zona(0, {350, 350, 360, 360}),
                                     zona(0, {100, 650, 120, 670})});
    EXPECT_EQ(inf.imagenes_modificadas, 3u);  // dos colocaciones de Im1 e Im3
    EXPECT_EQ(inf.imagenes_eliminadas, 3u);   // Im2, Fm0 y la imagen en línea
    EXPECT_EQ(inf.avisos, (std::vector<std::string>{"página 1: imagen «Im2» eliminada entera (formato no editable)",
                                                    "página 1: bloque de contenido «Fm0» eliminado entero (estaba "
                                                    "agrupado)"}));
    std::string c = contenido(sal);
    EXPECT_NE(c.find("/BrvCens0 Do"), std::string::npos);
    EXPECT_NE(c.find("/BrvCens1 Do"), std::string::npos);
    EXPECT_NE(c.find("/Im1 Do"), std::string::npos);  // la colocación sin marca
    EXPECT_EQ(c.find("/Im2"), std::string::npos);
    EXPECT_EQ(c.find("/Fm0"), std::string::npos);
    EXPECT_EQ(c.find("BI"), std::string::npos);
    EXPECT_EQ(texto_plano(sal).find("dentro"), std::string::npos);
    EXPECT_EQ(contar(qdf(sal), "dentro"), 0u);
    EXPECT_TRUE(qpdf_correcto(sal));

    // pdfimages: Im1 (sin tocar), las dos copias editadas, Im3 editada y su máscara.
    auto imgs = extraer_imagenes(sal);
    ASSERT_EQ(imgs.size(), 5u);
    const auto& editada = imgs[0];
    EXPECT_EQ(editada.ancho, 20u);
    // Negra la mitad izquierda; el JPEG deja el resto cerca de 200.
    EXPECT_EQ(pixel(editada, 0, 0), 0);
    EXPECT_EQ(pixel(editada, 9, 19), 0);
    EXPECT_NEAR(pixel(editada, 10, 10), 200, 3);
    // Im3: la franja fina toca las columnas 4 y 5, en la imagen y en la máscara.
    const auto& rgb = imgs[3];
    const auto& mascara = imgs[4];
    for (uint32_t j : {4u, 5u}) {
        EXPECT_EQ(pixel(rgb, j, 3), 0);
        EXPECT_EQ(pixel(mascara, j, 3), 0);
    }
    EXPECT_EQ(pixel(rgb, 3, 3), 0x80);
    EXPECT_EQ(pixel(mascara, 6, 3), 255);
}

TEST(AplicarCensura, Anotaciones) {
    std::string marca = "<< /Type /Annot /Subtype /Redact /Rect [100 100 200 200] /IC [1 0 0] "
                        "/QuadPoints [100 200 150 200 100 100 150 100 150 120 200 120 150 100 200 100] "
                        "/OverlayText (CENSURADO) >>";
    std::string pdf = pdf_censura(
        "", "",
        {marca,                                                                                // 6
         "<< /Type /Annot /Subtype /Highlight /Rect [110 110 120 120] /Popup 8 0 R >>",        // 7
         "<< /Type /Annot /Subtype /Popup /Rect [110 110 120 120] /Parent 7 0 R >>",           // 8
         "<< /Type /Annot /Subtype /Text /Rect [300 300 310 310] /Popup 10 0 R >>",            // 9
         "<< /Type /Annot /Subtype /Popup /Rect [150 150 160 160] /Parent 9 0 R >>",           // 10
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Juana) /Rect [120 150 190 170] >>",  // 11
         "<< /Type /Annot /Subtype /Link /Rect [200 200 210 210] >>",                          // 12
         "<< /Fields [11 0 R 14 0 R] >>",                                                      // 13
         "<< /FT /Tx /T (otro) /Kids [15 0 R] >>",                                             // 14
         "<< /Type /Annot /Subtype /Widget /Parent 14 0 R /Rect [500 500 510 510] >>"},        // 15
        "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 15 0 R "
        "<< /Type /Annot /Subtype /Square /Rect [400 400 410 410] >>]",
        "/AcroForm 13 0 R");
    auto r = bc::aplicar_censura_pdf(motor_pdfium(), pdf);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.anotaciones_eliminadas, 2u);  // el resaltado y el widget; la ventana no cuenta
    auto doc = bp::cargar(r->first);
    const bp::Array& annots = *doc->diccionario(IdObjeto{4, 0})->obtener("Annots")->como_array();
    ASSERT_EQ(annots.size(), 5u);
    EXPECT_EQ(annots[0].como_referencia(), (IdObjeto{9, 0}));
    EXPECT_EQ(annots[1].como_referencia(), (IdObjeto{10, 0}));  // su padre se queda
    EXPECT_EQ(annots[2].como_referencia(), (IdObjeto{12, 0}));  // solo toca el borde
    EXPECT_TRUE(annots[4].es_diccionario());                    // la escrita dentro del array
    EXPECT_FALSE(doc->existe(IdObjeto{8, 0}));
    // El campo que se quedó sin widget sale del formulario; el otro sigue.
    const bp::Array& campos = *doc->diccionario(IdObjeto{13, 0})->obtener("Fields")->como_array();
    ASSERT_EQ(campos.size(), 1u);
    EXPECT_EQ(campos[0].como_referencia(), (IdObjeto{14, 0}));
    EXPECT_EQ(contar(qdf(r->first), "Juana"), 0u);
    // La tapa: dos rellenos rojos y el texto una vez, en la primera caja.
    std::string c = contenido(r->first);
    EXPECT_NE(c.find("\nQ\nq\n1 0 0 rg 100 100 50 100 re f\n1 0 0 rg 150 100 50 20 re f\n"
                     "BT /BrvCensHelv 9 Tf 1 1 1 rg 1 0 0 1 101.5 146.76 Tm (CENSURADO) Tj ET\nQ\n"),
              std::string::npos)
        << c;
}

// Un campo que es su propio descendiente (/Kids con él mismo y un widget bajo la marca): el
// árbol se recorre una vez por campo, sin leer un array ya sustituido (fallaba con ASan), y
// el widget sale de la página y del campo.
TEST(AplicarCensura, PalabraBajoUnTextoDeSustitucion) {
    // La palabra se dibuja dentro de una sección con /ActualText: PDFium da ese texto y no el
    // de los glifos. La búsqueda la encuentra igual (propiedades escritas en el BDC, en los
    // recursos de la página o en una forma), y censurar todo la quita del dibujo y del archivo.
    const std::string forma = flujo("/Span << /ActualText (otra cosa) >> BDC BT /F1 10 Tf 0 0 Td (secreto) Tj ET EMC",
                                    "/Type /XObject /Subtype /Form /BBox [0 0 200 50] "
                                    "/Resources << /Font << /F1 3 0 R >> >>");
    struct Caso {
        const char* nombre;
        std::string pdf;
    } casos[] = {
        {"en el BDC", pdf_censura("/Span << /ActualText (otra cosa) >> BDC BT /F1 10 Tf 72 700 Td (secreto) Tj ET EMC "
                                  "BT /F1 10 Tf 72 650 Td (visible) Tj ET")},
        {"en los recursos", pdf_censura("/Span /P0 BDC BT /F1 10 Tf 72 700 Td (secreto) Tj ET EMC "
                                        "BT /F1 10 Tf 72 650 Td (visible) Tj ET",
                                        "/Properties << /P0 6 0 R >>", {"<< /ActualText (otra cosa) >>"})},
        {"en una forma", pdf_censura("q 1 0 0 1 72 700 cm /Fm0 Do Q BT /F1 10 Tf 72 650 Td (visible) Tj ET",
                                     "/XObject << /Fm0 6 0 R >>", {forma})},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // pdftotext tampoco la da (salvo con las propiedades en los recursos: ahí no mira).
        if (c.nombre != std::string("en los recursos")) {
            EXPECT_EQ(texto_plano(c.pdf).find("secreto"), std::string::npos);
        }
        auto z = bc::buscar_para_censura_pdf(motor_pdfium(), c.pdf, {"secreto", {}, false, false});
        ASSERT_TRUE(z) << z.error().texto();
        ASSERT_EQ(z->size(), 1u);
        EXPECT_EQ((*z)[0].texto, "secreto");
        // El texto de sustitución se sigue encontrando, una vez.
        auto s = bc::buscar_para_censura_pdf(motor_pdfium(), c.pdf, {"otra cosa", {}, false, false});
        ASSERT_TRUE(s);
        EXPECT_EQ(s->size(), 1u);
        auto [censurado, informe] = censurar(c.pdf, *z);
        EXPECT_EQ(contar(qdf(censurado), "secreto"), 0u);
        EXPECT_EQ(contar(qdf(censurado), "otra cosa"), 0u);
        EXPECT_NE(texto_plano(censurado).find("visible"), std::string::npos);
        auto despues = bc::buscar_para_censura_pdf(motor_pdfium(), censurado, {"secreto", {}, false, false});
        ASSERT_TRUE(despues);
        EXPECT_TRUE(despues->empty());
    }
    // Un texto de sustitución igual a sus glifos (una ligadura) no da dos aciertos.
    const std::string igual = pdf_censura("/Span << /ActualText (fino) >> BDC BT /F1 10 Tf 72 700 Td (fino) Tj ET EMC");
    auto z = bc::buscar_para_censura_pdf(motor_pdfium(), igual, {"fino", {}, false, false});
    ASSERT_TRUE(z) << z.error().texto();
    EXPECT_EQ(z->size(), 1u);
}

TEST(AplicarCensura, ComentarioEscritoDentroDeAnnots) {
    // Una nota sin objeto propio, escrita dentro del array: la búsqueda la encuentra por su
    // texto y la censura la quita del archivo.
    const std::string pdf = pdf_censura(
        "BT /F1 10 Tf 72 700 Td (Texto visible) Tj ET", "", {"<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>"},
        "/Annots [6 0 R << /Type /Annot /Subtype /Text /Rect [300 300 320 320] /Contents (clave secreta) >>]");
    auto z = bc::buscar_para_censura_pdf(motor_pdfium(), pdf, {"secreta", {}, false, false});
    ASSERT_TRUE(z) << z.error().texto();
    ASSERT_EQ(z->size(), 1u);
    EXPECT_EQ((*z)[0].cajas, (std::vector<bc::Caja>{{300, 300, 320, 320}}));
    auto [censurado, informe] = censurar(pdf, *z);
    EXPECT_EQ(informe.anotaciones_eliminadas, 1u);
    EXPECT_EQ(contar(qdf(censurado), "secreta"), 0u);
    EXPECT_NE(texto_plano(censurado).find("Texto visible"), std::string::npos);
}

TEST(AplicarCensura, CampoQueEsSuPropioDescendiente) {
    std::string marca = "<< /Type /Annot /Subtype /Redact /Rect [100 100 200 200] >>";
    std::string pdf = pdf_censura(
        "", "",
        {marca,                                                                                   // 6
         "<< /FT /Tx /T (bucle) /Kids [7 0 R 8 0 R 9 0 R] >>",                                    // 7
         "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [120 150 190 170] >>",            // 8
         "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [400 400 410 410] >>",            // 9
         "<< /Fields [7 0 R 11 0 R] >>",                                                           // 10
         "<< /FT /Tx /T (otro) /Kids [11 0 R] >>"},                                                // 11: solo él
        "/Annots [6 0 R 8 0 R 9 0 R]", "/AcroForm 10 0 R");
    auto r = bc::aplicar_censura_pdf(motor_pdfium(), pdf);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.anotaciones_eliminadas, 1u);
    auto doc = bp::cargar(r->first);
    ASSERT_TRUE(doc) << doc.error().texto();
    const bp::Array& annots = *doc->diccionario(IdObjeto{4, 0})->obtener("Annots")->como_array();
    ASSERT_EQ(annots.size(), 1u);
    EXPECT_EQ(annots[0].como_referencia(), (IdObjeto{9, 0}));
    const bp::Array& kids = *doc->diccionario(IdObjeto{7, 0})->obtener("Kids")->como_array();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0].como_referencia(), (IdObjeto{7, 0}));
    EXPECT_EQ(kids[1].como_referencia(), (IdObjeto{9, 0}));
}

TEST(AplicarCensura, ContenidoCompartidoYSegundaCensura) {
    // Dos páginas dibujan el mismo flujo; se censura solo la primera.
    std::string pdf = armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R 5 0 R] /Count 2 >>",
                                 fuente_ancha(),
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                                 ">> >> /Contents 6 0 R >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                                 ">> >> /Contents 6 0 R >>",
                                 flujo("BT /F1 12 Tf 72 700 Td (compartido) Tj ET")});
    auto a = palabras_bbox(pdf);
    auto [sal, inf] = censurar(pdf, {zona(0, caja_de(a, "compartido"))});
    std::string t = texto_plano(sal);
    EXPECT_EQ(contar(t, "compartido"), 1u);
    EXPECT_EQ(contenido(sal, 1), "BT /F1 12 Tf 72 700 Td (compartido) Tj ET\n");

    // Una página que ya dibuja BrvCens0 (otra imagen, lejos de la marca) y una imagen bajo la
    // marca: la copia editada toma un nombre libre y BrvCens0 sigue siendo la suya.
    std::string gris = imagen_gris(4, 4, 255, false);
    std::string img = "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8";
    std::string pdf2 = pdf_censura("q 40 0 0 40 400 400 cm /BrvCens0 Do Q q 40 0 0 40 100 100 cm /Im1 Do Q", 
                                   "/XObject << /BrvCens0 6 0 R /Im1 7 0 R >>", {flujo(gris, img), flujo(gris, img)});
    auto [sal2, inf2] = censurar(pdf2, {zona(0, {100, 100, 120, 140})});
    EXPECT_EQ(inf2.imagenes_modificadas, 1u);
    auto doc = bp::cargar(sal2);
    auto rec = brevian::motor::ids_de_paginas_documento(*doc);
    const bp::Diccionario& xo = *doc->diccionario(*doc->diccionario(*doc->diccionario(rec[0])->obtener("Resources"))->obtener("XObject"));
    EXPECT_EQ(xo.obtener("BrvCens0")->como_referencia(), (IdObjeto{6, 0}));
    EXPECT_TRUE(xo.contiene("BrvCens1"));
    EXPECT_FALSE(xo.contiene("Im1"));
    EXPECT_NE(contenido(sal2).find("/BrvCens1 Do"), std::string::npos);
}

TEST(AplicarCensura, Errores) {
    std::string texto = "BT /F1 12 Tf 72 700 Td (Hola) Tj ET";
    struct Caso {
        const char* nombre;
        std::string pdf;
        bool marcar;
        std::string error;
    } casos[] = {
        {"sin marcas", pdf_censura(texto), false, "no hay zonas marcadas para censurar"},
        {"filtro desconocido",
         armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", fuente_ancha(),
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
                    flujo("xyz", "/Filter /Desconocido")}),
         true, "página 1: el flujo de contenido 5 0 no se puede descodificar; no se puede censurar con garantías"},
        {"cuentas distintas", pdf_censura("BT /F1 12 Tf 72 700 Td () Tj (Hola) Tj ET"), true,
         "página 1: el contenido tiene 2 operaciones de texto y PDFium 1 objetos; no se puede censurar con garantías"},
    };
    for (const Caso& c : casos) {
        std::string pdf = c.pdf;
        if (c.marcar) pdf = *bc::marcar_censura_pdf(pdf, {zona(0, {70, 690, 120, 720})}, {}, "a");
        auto doc = brevian::motor::cargar_documento(pdf);
        ASSERT_TRUE(doc) << c.nombre;
        auto vista = brevian::pdfium::Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
        ASSERT_TRUE(vista) << c.nombre;
        auto antes = *bp::escribir(*doc);
        auto r = bc::aplicar_censura(motor_pdfium(), *doc, *vista);
        ASSERT_FALSE(r) << c.nombre;
        EXPECT_EQ(r.error().texto(), c.error) << c.nombre;
        EXPECT_EQ(*bp::escribir(*doc), antes) << c.nombre;  // nada cambió
    }
    // La verificación rechaza un documento con texto bajo una zona, aunque sea la segunda de
    // su página.
    auto v = bc::verificar_censura(motor_pdfium(), std::make_shared<const std::string>(pdf_censura(texto)),
                                   {zona(0, {300, 100, 400, 200}), zona(0, {60, 600, 600, 750})});
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().texto(),
              "la verificación ha encontrado texto («H») bajo una zona censurada en la página 1: no se entrega el "
              "documento");
}
