/*
 * Builds small PDFs in memory, runs the image operations on their bytes and reads the result back.
 * The helpers at the top share one layout in which an object's number is its place in the list:
 * page 3, content 4, image 5, form 6, extras from 7. An operation takes a string and gives back
 * either a new string or an error, so one base PDF serves several calls within a test. Results are
 * checked through the list of placements, the operators of the page, rendered pixels and outside
 * tools such as qpdf and pdfimages.
 */
#include <gtest/gtest.h>

#include "motor/pdf/filtros.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/paginas/imagenes.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;
using pdf::IdObjeto;

namespace {

// 100 × 100: arriba a la izquierda rojo, arriba a la derecha verde, abajo a la izquierda
// azul, abajo a la derecha negro.
Imagen cuadrantes(uint32_t lado = 100, uint8_t canales = 3) {
    Imagen im;
    im.ancho = im.alto = lado;
    im.canales = canales;
    im.pixeles.resize(std::size_t{lado} * lado * canales);
    for (uint32_t y = 0; y < lado; ++y)
        for (uint32_t x = 0; x < lado; ++x) {
            uint8_t* p = &im.pixeles[(std::size_t{y} * lado + x) * canales];
            // Row 0 is the top of the image, while y grows upwards on a PDF page, so red ends up
            // at the high y values once drawn.
            bool arriba = y < lado / 2, izq = x < lado / 2;
            uint8_t r = arriba && izq ? 255 : 0, g = arriba && !izq ? 255 : 0, b = !arriba && izq ? 255 : 0;
            if (canales >= 3) {
                p[0] = r, p[1] = g, p[2] = b;
                if (canales == 4) p[3] = 255;
            } else {
                // At most one of the three values is 255, and dividing before adding keeps the sum
                // in a byte. In grey, the three coloured quadrants therefore become 85 and the
                // fourth stays 0.
                p[0] = static_cast<uint8_t>(r / 3 + g / 3 + b / 3);
            }
        }
    return im;
}

// The rows follow one another without padding, which is how an unfiltered image of 8 bits per
// component is stored in a PDF, so the bytes can serve directly as stream data.
std::string crudo(const Imagen& im) { return std::string(im.pixeles.begin(), im.pixeles.end()); }

// Página de 400 × 400 que dibuja la imagen 5 0 R como /Im1 con el contenido dado.
std::string pdf_con_imagen(const std::string& contenido, const std::string& imagen, const std::string& extra_obj = "",
                           const std::string& extra_obj2 = "") {
    // The order of this list matters, because the references are written by hand: moving an entry
    // would make 4 0 R, 5 0 R or 6 0 R point at something else.
    std::vector<std::string> o = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << /Im1 5 0 R /Fm 6 0 R >> >> "
        "/Contents 4 0 R >>",
        prueba::flujo(contenido),
        imagen,
        prueba::flujo("q 10 0 0 10 0 0 cm /Im1 Do Q",
                      "/Type /XObject /Subtype /Form /BBox [0 0 400 400] /Resources << /XObject << /Im1 5 0 R >> >>"),
    };
    // An empty extra takes up no number. Giving only the second one would make it object 7, not 8,
    // so tests that refer to 8 0 R must give both.
    if (!extra_obj.empty()) o.push_back(extra_obj);
    if (!extra_obj2.empty()) o.push_back(extra_obj2);
    return prueba::armar_pdf(o);
}

// Needs an image of 3 channels: the dictionary fixes DeviceRGB at 8 bits, so the data must hold
// width × height × 3 bytes. The extra text goes at the end of the dictionary and can add /SMask,
// /Mask, /Decode or a /Filter, but it does not change the bytes themselves.
std::string imagen_rgb(const Imagen& im, const std::string& extra = "") {
    return prueba::flujo(crudo(im), "/Type /XObject /Subtype /Image /Width " + std::to_string(im.ancho) +
                                        " /Height " + std::to_string(im.alto) +
                                        " /ColorSpace /DeviceRGB /BitsPerComponent 8 " + extra);
}

// A failed read marks the test as failed and returns an empty list without stopping the caller.
// Tests that go on to index the result check its size first where the number of images is itself
// in question. The error text is only evaluated when the check fails, so r.error() is not touched
// on success.
std::vector<ColocacionImagen> colocaciones(const std::string& pdf, uint64_t pagina = 0) {
    auto r = imagenes_de_pagina_pdf(pdf, pagina);
    EXPECT_TRUE(r) << r.error().texto();
    return r ? *r : std::vector<ColocacionImagen>{};
}

// Joins the operators of the content streams of the first page into one list, in stream order, so
// that positions can be counted across streams. The pages are looked up with key 1 here, whereas
// the operations take the first page as 0. The results are used without checking, so the PDF must
// be loadable.
std::vector<pdf::Operacion> ops_pagina(const std::string& pdf) {
    auto doc = pdf::cargar(pdf);
    std::vector<pdf::Operacion> v;
    for (auto id : doc->contenidos_pagina(doc->paginas().at(1))) {
        auto o = contenido_decodificado(*doc, id);
        v.insert(v.end(), o->begin(), o->end());
    }
    return v;
}

// Returns the operands of the cm at position cual, counted from 0. The counter only goes down on a
// cm, because && stops earlier on other operators. With cual = 1 the first cm compares 1 with 0
// and leaves the counter at 0, and the second one matches. If there are too few, the empty list
// makes the size check in cerca fail.
std::vector<float> cm_de(const std::vector<pdf::Operacion>& ops, std::size_t cual = 0) {
    for (const auto& o : ops)
        if (o.operador == "cm" && cual-- == 0) return operandos_numericos(o.operandos);
    return {};
}

// It has to return void because ASSERT_EQ leaves the function with a bare return. That exit ends
// only this comparison: the calling test is marked as failed but carries on.
void cerca(const std::vector<float>& a, const std::vector<float>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4) << i;
}

// The tolerance applies to each channel separately and is inclusive, which leaves room for the
// small colour shifts of rendering. The quadrant colours differ by 255 in some channel, so they
// cannot be confused at 40.
bool color_cerca(std::array<int, 3> a, std::array<int, 3> b, int tol = 40) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[static_cast<std::size_t>(i)] - b[static_cast<std::size_t>(i)]) > tol) return false;
    return true;
}

}  // namespace

TEST(XObjetos, DesdeArchivos) {
    // Here the alpha channel is 255 in every pixel, so it carries no information: the object comes
    // out without a mask and its pixels equal those of the three-channel image.
    auto png = *codificar_png(cuadrantes(10, 4));
    auto x = xobjeto_de_imagen(png);
    ASSERT_TRUE(x) << x.error().texto();
    EXPECT_FALSE(x->mascara);
    EXPECT_TRUE(x->imagen.dic.obtener("ColorSpace")->es_nombre("DeviceRGB"));
    EXPECT_TRUE(x->imagen.dic.obtener("Filter")->es_nombre("FlateDecode"));
    EXPECT_EQ(*pdf::decodificar_flate(x->imagen.datos.vista(), {}, 0), crudo(cuadrantes(10, 3)));

    auto con_alfa = cuadrantes(10, 4);
    // Byte 3 is the alpha of the first pixel. One pixel at 254 is enough for the mask to be made,
    // so the opacity test cannot be a rough one.
    con_alfa.pixeles[3] = 254;
    auto xa = xobjeto_de_imagen(*codificar_png(con_alfa));
    ASSERT_TRUE(xa->mascara);
    EXPECT_EQ(xa->mascara->dic.obtener("Width")->como_entero(), 10);
    EXPECT_TRUE(xa->mascara->dic.obtener("ColorSpace")->es_nombre("DeviceGray"));
    // The mask is handed over as a separate object. A stream must be referred to by its object
    // number, which does not exist until it is put in a document, so the link is not in the
    // dictionary yet.
    EXPECT_FALSE(xa->imagen.dic.contiene("SMask"));

    // A grey PNG is widened to RGB, unlike the grey JPEG below, which keeps its single channel.
    auto gris = xobjeto_de_imagen(*codificar_png(cuadrantes(8, 1)));
    EXPECT_TRUE(gris->imagen.dic.obtener("ColorSpace")->es_nombre("DeviceRGB"));

    for (uint8_t c : {uint8_t{1}, uint8_t{3}}) {
        auto jpg = *codificar_jpeg(cuadrantes(16, c), 90);
        auto xj = xobjeto_de_imagen(jpg);
        ASSERT_TRUE(xj) << xj.error().texto();
        // A JPEG is embedded byte for byte, with no second compression and so no loss of quality.
        // Only the dictionary has to be worked out, and its colour space must match the number of
        // channels in the file.
        EXPECT_EQ(xj->imagen.datos.vista(), jpg);
        EXPECT_TRUE(xj->imagen.dic.obtener("Filter")->es_nombre("DCTDecode"));
        EXPECT_TRUE(xj->imagen.dic.obtener("ColorSpace")->es_nombre(c == 1 ? "DeviceGray" : "DeviceRGB"));
        EXPECT_FALSE(xj->mascara);
    }
    for (std::string malo : {std::string(), std::string("hola, esto es texto")}) {
        auto e = xobjeto_de_imagen(malo);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().mensaje(), "formato de imagen no reconocido");
    }
    // The first 60 bytes still hold the PNG signature, so the format is recognised and it is the
    // decoding that fails. That is why the message differs from the one for plain text.
    auto roto = png.substr(0, 60);
    EXPECT_EQ(xobjeto_de_imagen(roto).error().mensaje(), "imagen ilegible");
    // Un BMP que declara 60000 × 60000 píxeles falla sin reservarlos.
    std::string bmp = "BM";
    // Appends the value with its lowest byte first, the order that BMP headers use.
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    // The fields are the file size, a reserved value, the offset of the pixels, the length of the
    // second header, the width and the height. At three bytes per pixel the declared size would
    // need 10.8 GB, while only 16 bytes of pixels follow.
    le32(54 + 16), le32(0), le32(54), le32(40), le32(60000), le32(60000);
    // One plane and 24 bits per pixel. The explicit length is needed because the literal holds
    // zero bytes, where an ordinary conversion would stop. The header then adds up to 2 + 24 + 4 +
    // 24 = 54 bytes, the offset given above.
    bmp += std::string("\x01\x00\x18\x00", 4);
    for (int i = 0; i < 6; ++i) le32(0);
    bmp += std::string(16, '\0');
    auto e = xobjeto_de_imagen(bmp);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().mensaje(), "imagen ilegible");
    // TIFF, GIF o WebP pasan por la decodificación a RGB.
    auto tif = xobjeto_de_imagen(*codificar_tiff(cuadrantes(12, 3)));
    ASSERT_TRUE(tif) << tif.error().texto();
    EXPECT_EQ(tif->ancho, 12u);
    EXPECT_EQ(*pdf::decodificar_flate(tif->imagen.datos.vista(), {}, 0), crudo(cuadrantes(12, 3)));
}

TEST(XObjetos, RegistrarNombres) {
    auto pdf = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /BrvImg1 4 0 R "
                                    "/BrvImg3 4 0 R >> >> >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                                    imagen_rgb(cuadrantes(2))});
    auto doc = pdf::cargar(pdf);
    // The names 1 and 3 are taken in the resources that the page inherits, so the first free
    // number is 2. Looking only at the page's own dictionary would have given BrvImg1 and hidden
    // the inherited image.
    auto n = registrar_imagen(*doc, {3, 0}, {4, 0});
    ASSERT_TRUE(n) << n.error().texto();
    EXPECT_EQ(*n, "BrvImg2");
    // The page had no resources of its own. It receives a copy of the inherited ones plus the new
    // name, 2 + 1 = 3, and the node keeps its 2, so other pages under that node would not see the
    // addition.
    const auto* rec = doc->diccionario(IdObjeto{3, 0})->obtener("Resources")->como_diccionario();
    EXPECT_EQ(rec->obtener("XObject")->como_diccionario()->size(), 3u);
    EXPECT_EQ(doc->diccionario(IdObjeto{2, 0})->obtener("Resources")->como_diccionario()->obtener("XObject")
                  ->como_diccionario()->size(), 2u);
    // The second call sees the name just added: 1, 2 and 3 are in use, so it moves on to 4 even
    // though the image is the same.
    EXPECT_EQ(*registrar_imagen(*doc, {3, 0}, {4, 0}), "BrvImg4");
}

TEST(XObjetos, AnadirImagenProporcional) {
    auto png = *codificar_png(cuadrantes(200, 4));
    auto base = prueba::pdf_simple(1);
    auto dos_por_uno = cuadrantes(200, 4);
    Imagen ancha;
    ancha.ancho = 200, ancha.alto = 100, ancha.canales = 4;
    ancha.pixeles.assign(200 * 100 * 4, 0);
    // Alternates alpha 128 and 255 over a red image, so that a soft mask is really needed.
    for (std::size_t i = 0; i < 200 * 100; ++i) ancha.pixeles[4 * i] = 255, ancha.pixeles[4 * i + 3] = i % 2 ? 255 : 128;
    // The image is 2:1 and the box is square. Keeping proportions gives 100 × 50 points, and the
    // 50 points left over in height are shared equally, so the drawing starts at y = 25.
    auto r = anadir_imagen_pdf(base, 0, *codificar_png(ancha), {0, 0, 100, 100}, true);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto c = colocaciones(*r);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].nombre, "BrvImg1");
    EXPECT_EQ(c[0].matriz, (Matriz{100, 0, 0, 50, 0, 25}));
    EXPECT_TRUE(c[0].mascara);
    auto lista = prueba::pdfimages_lista(*r);
    EXPECT_NE(lista.find("smask"), std::string::npos) << lista;
    // The text that was already on the page must still be there after the image is added.
    EXPECT_EQ(prueba::pdftotext(*r).find("Hola") != std::string::npos, true);

    // Without proportions the square image fills the whole box: 300 − 100 = 200 wide and 200 − 100
    // = 100 high, with its origin at the lower left corner (100, 100).
    auto estirada = anadir_imagen_pdf(base, 0, png, {100, 100, 300, 200}, false);
    EXPECT_EQ(colocaciones(*estirada)[0].matriz, (Matriz{200, 0, 0, 100, 100, 100}));
    auto dib = prueba::dibujar(*estirada);
    // Rendered rows count from the top and PDF heights from the bottom, hence the subtraction from
    // the page height of 792. Point (150, 180) lies in the upper left quarter of the box and (250,
    // 120) in the lower right one.
    EXPECT_TRUE(color_cerca(dib.rgb(150, 792 - 180), {255, 0, 0}));  // arriba a la izquierda
    EXPECT_TRUE(color_cerca(dib.rgb(250, 792 - 120), {0, 0, 0}));    // abajo a la derecha

    // Pages are passed counting from 0 but named in messages counting from 1, so index 1 is
    // reported as page 2.
    EXPECT_EQ(anadir_imagen_pdf(base, 1, png, {0, 0, 1, 1}, true).error().texto(),
              "el documento tiene 1 páginas; no existe la 2");
    EXPECT_EQ(anadir_imagen_pdf(prueba::cifrado(base), 0, png, {0, 0, 1, 1}, true).error().texto(),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

TEST(Colocaciones, Localizar) {
    // The declared filters do not match the data, which is raw. This works because listing the
    // images needs only their dictionaries and does not decode the pixels.
    auto img = imagen_rgb(cuadrantes(4), "/Filter [/FlateDecode /DCTDecode]");
    auto sin_filtro = imagen_rgb(cuadrantes(4));
    // The cases cover a Q with nothing to restore, which is ignored, and a quarter turn, where x
    // becomes 100 − y and y becomes x, so the unit square lands on 99..100 by 0..1. They also
    // cover two cm in a row, where the 10-point image is shifted by 5. The form /Fm and the
    // unknown name /Nada add no entries, even though the form draws the image inside. The last
    // case ends with a cm that has a name among its operands and must not upset the reading.
    struct Caso {
        std::string contenido;
        std::vector<Caja> cajas;
    } casos[] = {
        {"q 100 0 0 50 10 20 cm /Im1 Do Q", {{10, 20, 110, 70}}},
        {"Q 100 0 0 50 10 20 cm /Im1 Do", {{10, 20, 110, 70}}},
        {"q 0 1 -1 0 100 0 cm /Im1 Do Q", {{99, 0, 100, 1}}},
        {"q 10 0 0 10 0 0 cm /Im1 Do Q q 20 0 0 20 50 50 cm /Im1 Do Q /Fm Do /Nada Do", {{0, 0, 10, 10}, {50, 50, 70, 70}}},
        {"q 1 0 0 1 5 5 cm 10 0 0 10 0 0 cm /Im1 Do Q 1 0 /x 1 0 0 cm", {{5, 5, 15, 15}}},
    };
    for (const auto& c : casos) {
        auto v = colocaciones(pdf_con_imagen(c.contenido, sin_filtro));
        ASSERT_EQ(v.size(), c.cajas.size()) << c.contenido;
        for (std::size_t i = 0; i < v.size(); ++i) {
            EXPECT_EQ(v[i].caja, c.cajas[i]) << c.contenido;
            // The index follows the order of drawing, and it is the number that the editing
            // operations expect to receive.
            EXPECT_EQ(v[i].indice, i);
            EXPECT_EQ(v[i].ancho_px, 4);
        }
    }
    auto v = colocaciones(pdf_con_imagen("/Im1 Do", img));
    // With a chain of two filters there is no single name to report, so the field stays empty.
    EXPECT_FALSE(v[0].filtro);
    EXPECT_FALSE(v[0].mascara);

    // Dos flujos: la matriz del primero sigue en el segundo. Y una imagen en línea.
    auto dos = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << /Im1 6 0 R >> >> "
        "/Contents [4 0 R 5 0 R] >>",
        prueba::flujo("2 0 0 2 0 0 cm"),
        prueba::flujo("q 10 0 0 10 0 0 cm /Im1 Do Q\nBI /W 8 /H 4 /F /DCT /BPC 8 /CS /G ID abcd\nEI\n"
                      "BI /W 2.0 /Width 2 /H 1 /BPC 8 /CS /G ID ab\nEI"),
        sin_filtro});
    auto d = colocaciones(dos);
    ASSERT_EQ(d.size(), 3u);
    // The scale of 2 set in the first stream multiplies the 10 points of the second one, giving
    // 20. Reading each stream with a fresh matrix would give 10.
    EXPECT_EQ(d[0].caja, (Caja{0, 0, 20, 20}));
    EXPECT_TRUE(d[1].en_linea);
    EXPECT_EQ(d[1].ancho_px, 8);
    EXPECT_EQ(d[1].alto_px, 4);
    // Inline images are read through their short keys, and the filter name is kept as written,
    // DCT, without turning it into DCTDecode.
    EXPECT_EQ(d[1].filtro, "DCT");
    EXPECT_FALSE(d[1].mascara);
    EXPECT_FALSE(d[1].nombre);
    // A width written as the real number 2.0 is not taken as a whole number and reads as 0, even
    // with /Width 2 beside it. The image is still listed, so the indices of later images would not
    // shift.
    EXPECT_EQ(d[2].ancho_px, 0);
    EXPECT_EQ(imagenes_de_pagina_pdf(dos, 1).error().texto(), "el documento tiene 1 páginas; no existe la 2");
    auto doc = pdf::cargar(dos);
    // With three images the valid indices are 0 to 2. Here the message repeats the index as it was
    // passed, without adding 1 as the page messages do.
    EXPECT_EQ(imagen_por_indice(*doc, 0, 3).error().texto(), "la página tiene 3 imágenes; no existe la 3");
}

TEST(Colocaciones, ReescribirConservaLaCompresion) {
    // Two groups of q, cm, Do and Q make eight operators. The stream is object 7, the first extra
    // of the helper, and the page does not draw it: it exists only to be rewritten.
    auto comprimido = pdf::codificar_flate("q 10 0 0 10 0 0 cm /Im1 Do Q q 10 0 0 10 0 0 cm /Im1 Do Q");
    auto pdf = pdf_con_imagen("/Im1 Do", imagen_rgb(cuadrantes(4)),
                              "<< /Length " + std::to_string(comprimido.size()) + " /Filter /FlateDecode >>\nstream\n" +
                                  comprimido + "\nendstream");
    auto doc = pdf::cargar(pdf);
    // Replaces the operator at position 3 with an empty list, which removes it: eight become
    // seven. A stream that was compressed must come out compressed.
    ASSERT_TRUE(reescribir_contenido(*doc, {7, 0}, 3, {}));
    const auto* f = doc->objeto(IdObjeto{7, 0})->como_flujo();
    EXPECT_TRUE(f->dic.contiene("Filter"));
    EXPECT_EQ(contenido_decodificado(*doc, {7, 0})->size(), 7u);
    // Object 4 was not compressed and must stay that way. Its only operator is removed, so
    // position 5 in the next call is outside the stream and is refused.
    ASSERT_TRUE(reescribir_contenido(*doc, {4, 0}, 0, {}));
    EXPECT_FALSE(doc->objeto(IdObjeto{4, 0})->como_flujo()->dic.contiene("Filter"));
    EXPECT_FALSE(reescribir_contenido(*doc, {4, 0}, 5, {}));
}

TEST(Operaciones, GirarMoverVoltearBorrar) {
    auto pdf = pdf_con_imagen("q 100 0 0 50 10 20 cm /Im1 Do Q q 10 0 0 10 300 300 cm /Im1 Do Q",
                              imagen_rgb(cuadrantes(4)));
    // 450 is reduced to 90, counterclockwise, around the centre of the image. The centre (60, 45)
    // stays put, and the lower left corner (10, 20) goes to (85, −5).
    auto g = girar_imagen_pdf(pdf, 0, 0, 450);
    ASSERT_TRUE(g) << g.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*g));
    // The turn is written as an extra cm just before the Do, in units of the image itself, which
    // is why the numbers are small. Multiplied by the existing matrix they give the final one:
    // 0.75 × 100 + 10 = 85 and −0.5 × 50 + 20 = −5.
    cerca(cm_de(ops_pagina(*g), 1), {0, 2, -0.5, 0, 0.75, -0.5});
    auto c = colocaciones(*g);
    cerca({c[0].matriz.begin(), c[0].matriz.end()}, {0, 100, -50, 0, 85, -5});
    cerca({c[0].caja.begin(), c[0].caja.end()}, {35, -5, 85, 95});
    EXPECT_EQ(c[1].caja, (Caja{300, 300, 310, 310}));  // el otro dibujo no cambia
    // Full turns return the input before the document is read, so neither the broken bytes nor
    // page 9 is noticed.
    EXPECT_EQ(*girar_imagen_pdf("no es un pdf", 9, 9, 360), "no es un pdf");
    EXPECT_EQ(*girar_imagen_pdf("no es un pdf", 9, 9, 0), "no es un pdf");
    EXPECT_EQ(girar_imagen_pdf(pdf, 0, 0, 45).error().texto(), "solo se puede girar en múltiplos de 90°");
    // A turn of −90 about the same centre covers the same box as +90; only the orientation inside
    // it differs.
    auto g270 = girar_imagen_pdf(pdf, 0, 0, -90);
    auto c270 = colocaciones(*g270);
    cerca({c270[0].caja.begin(), c270[0].caja.end()}, {35, -5, 85, 95});

    // Moving the image to the box it already fills still writes a cm, which is the identity.
    auto m = colocar_imagen_pdf(pdf, 0, 0, {10, 20, 110, 70});
    cerca(cm_de(ops_pagina(*m), 1), {1, 0, 0, 1, 0, 0});
    auto m2 = colocar_imagen_pdf(pdf, 0, 1, {0, 0, 40, 20});
    EXPECT_EQ(colocaciones(*m2)[1].caja, (Caja{0, 0, 40, 20}));
    // The first column of the matrix is zero, so the image has no width. No scale can take it to
    // another box, and the matrix has no inverse with which to work out a turn, hence two
    // different errors.
    auto plana = pdf_con_imagen("q 0 0 0 50 10 20 cm /Im1 Do Q", imagen_rgb(cuadrantes(4)));
    EXPECT_EQ(colocar_imagen_pdf(plana, 0, 0, {0, 0, 1, 1}).error().texto(), "la imagen tiene tamaño cero");
    EXPECT_EQ(girar_imagen_pdf(plana, 0, 0, 90).error().texto(), "la imagen tiene una matriz degenerada");

    auto v1 = voltear_imagen_pdf(pdf, 0, 0, true);
    auto v2 = voltear_imagen_pdf(*v1, 0, 0, true);
    // The mirrored width is negative, so the origin moves to the right edge, 10 + 100 = 110, and
    // the box stays the same. Flipping again brings back the original matrix.
    EXPECT_EQ(colocaciones(*v1)[0].matriz, (Matriz{-100, 0, 0, 50, 110, 20}));
    EXPECT_EQ(colocaciones(*v2)[0].matriz, (Matriz{100, 0, 0, 50, 10, 20}));
    auto vv = voltear_imagen_pdf(pdf, 0, 0, false);
    // The same in the other direction: the origin goes up to 20 + 50 = 70 and the height turns
    // negative.
    EXPECT_EQ(colocaciones(*vv)[0].matriz, (Matriz{100, 0, 0, -50, 10, 70}));

    // Deletes the drawing, not necessarily the image object. The second drawing becomes index 0,
    // and object 5 stays because it is still in use, so indices obtained before a deletion are no
    // longer valid after it.
    auto b = borrar_imagen_pdf(pdf, 0, 0);
    ASSERT_TRUE(b);
    auto cb = colocaciones(*b);
    ASSERT_EQ(cb.size(), 1u);
    EXPECT_EQ(cb[0].caja, (Caja{300, 300, 310, 310}));
    EXPECT_TRUE(pdf::cargar(*b)->existe(IdObjeto{5, 0}));
}

TEST(Operaciones, Reemplazar) {
    auto pdf = pdf_con_imagen("q 100 0 0 100 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(4)));
    Imagen ancha = cuadrantes(200, 3);
    // Keeps the upper half of the square image. The height and the buffer have to be reduced
    // together, to 200 × 100 × 3 = 60000 bytes, or the encoder would receive a size that does not
    // match its data.
    ancha.alto = 100;
    ancha.pixeles.resize(200 * 100 * 3);
    auto nueva = *codificar_png(ancha);
    auto r = reemplazar_imagen_pdf(pdf, 0, 0, nueva, true);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto c = colocaciones(*r);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].nombre, "BrvImg1");
    // The new 2:1 image is fitted inside the old 100 × 100 box: 100 wide, 50 high and centred, so
    // it runs from 25 to 75.
    cerca({c[0].caja.begin(), c[0].caja.end()}, {0, 25, 100, 75});
    auto estirada = reemplazar_imagen_pdf(pdf, 0, 0, nueva, false);
    // Without proportions it takes over the old box exactly and is distorted.
    EXPECT_EQ(colocaciones(*estirada)[0].caja, (Caja{0, 0, 100, 100}));
    EXPECT_EQ(reemplazar_imagen_pdf(pdf, 0, 0, "texto", true).error().mensaje(), "formato de imagen no reconocido");
    // Una imagen en línea se cambia por el Do del XObject nuevo.
    auto linea = pdf_con_imagen("q 50 0 0 50 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID a\nEI Q", imagen_rgb(cuadrantes(4)));
    auto rl = reemplazar_imagen_pdf(linea, 0, 0, nueva, true);
    ASSERT_TRUE(rl) << rl.error().texto();
    // The drawing keeps index 0 but has become an XObject, so operations that refuse inline
    // images, such as cropping, can now work on it.
    EXPECT_FALSE(colocaciones(*rl)[0].en_linea);
}

TEST(Recorte, CuadranteConPixelesQuitados) {
    auto pdf = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100)));
    // 100 pixels are spread over 200 points, so a pixel measures 2 points. The rectangle is the
    // upper left quarter of the drawing, which is 50 × 50 pixels.
    auto r = recortar_imagen_pdf(pdf, 0, 0, {0, 100, 100, 200});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    // The smaller image must be drawn only over its part of the old unit square: half the width
    // and height, raised by 0.5 because the part kept is the upper one.
    cerca(cm_de(ops_pagina(*r), 1), {0.5, 0, 0, 0.5, 0, 0.5});
    auto c = colocaciones(*r);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ancho_px, 50);
    EXPECT_EQ(c[0].alto_px, 50);
    cerca({c[0].caja.begin(), c[0].caja.end()}, {0, 100, 100, 200});
    auto dib = prueba::dibujar(*r);
    EXPECT_TRUE(color_cerca(dib.rgb(50, 400 - 150), {255, 0, 0}));
    // This point belonged to the green quadrant. It is white now because those pixels are gone and
    // the page shows through.
    EXPECT_TRUE(color_cerca(dib.rgb(150, 400 - 150), {255, 255, 255}));
    // La imagen vieja solo la dibujaba esta colocación… y la forma /Fm, que sigue en los
    // recursos: se queda. Sin la forma, se va del archivo.
    EXPECT_TRUE(pdf::cargar(*r)->existe(IdObjeto{5, 0}));
    auto sola = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << "
                                     "/Im1 5 0 R >> >> /Contents 4 0 R >>",
                                     prueba::flujo("q 200 0 0 200 0 0 cm /Im1 Do Q"), imagen_rgb(cuadrantes(100))});
    auto rs = recortar_imagen_pdf(sola, 0, 0, {0, 100, 100, 200});
    ASSERT_TRUE(rs);
    EXPECT_FALSE(pdf::cargar(*rs)->existe(IdObjeto{5, 0}));
    // The crop leaves 50 × 50 × 3 = 7500 of the 30000 bytes of pixels. The file can only fall
    // below half if the old image object is really dropped.
    EXPECT_LT(rs->size(), sola.size() / 2);
    // Dibujada dos veces: la otra colocación sigue con la imagen entera.
    auto doble = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Resources << /XObject << "
                                      "/Im1 5 0 R >> >> /Contents 4 0 R >>",
                                      prueba::flujo("q 200 0 0 200 0 0 cm /Im1 Do Q q 100 0 0 100 250 250 cm /Im1 Do Q"),
                                      imagen_rgb(cuadrantes(100))});
    // The crop writes a new image for drawing 0 and leaves the shared one as it was. Changing
    // object 5 in place would also have cropped the second drawing.
    auto rd = recortar_imagen_pdf(doble, 0, 0, {0, 100, 100, 200});
    auto cd = colocaciones(*rd);
    EXPECT_EQ(cd[1].ancho_px, 100);
    EXPECT_TRUE(pdf::cargar(*rd)->existe(IdObjeto{5, 0}));
}

TEST(Recorte, CasosLimite) {
    auto pdf = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100)));
    // The rectangle is first limited to the image. If it covers the whole of it, there is nothing
    // to remove and the same bytes come back, without even rewriting the file.
    EXPECT_EQ(*recortar_imagen_pdf(pdf, 0, 0, {-10, -10, 300, 300}), pdf);
    // The image ends at x = 200 and the rectangle starts at 250, so they share nothing. An image
    // of zero pixels could not be written, hence an error and not an empty result.
    EXPECT_EQ(recortar_imagen_pdf(pdf, 0, 0, {250, 0, 300, 100}).error().texto(), "el recorte no deja nada de la imagen");
    // Más estrecho que un píxel: queda esa columna.
    auto fino = recortar_imagen_pdf(pdf, 0, 0, {10.2f, 0, 10.6f, 200});
    ASSERT_TRUE(fino);
    // At 2 points per pixel the limits are 5.1 and 5.3, both inside column 5. The edges are
    // widened to whole pixels, so the width is 1 and not 0.
    EXPECT_EQ(colocaciones(*fino)[0].ancho_px, 1);
    EXPECT_EQ(colocaciones(*fino)[0].alto_px, 100);
    auto linea = pdf_con_imagen("q 50 0 0 50 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID a\nEI Q", imagen_rgb(cuadrantes(4)));
    EXPECT_EQ(recortar_imagen_pdf(linea, 0, 0, {0, 0, 10, 10}).error().texto(),
              "las imágenes en línea (BI…EI) no se pueden recortar; muévela o reemplázala");
    // /Decode changes the meaning of the samples, in this case by inverting them. The crop
    // declines such images and suggests replacing them.
    auto decode = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100), "/Decode [1 0 1 0 1 0]"));
    EXPECT_EQ(recortar_imagen_pdf(decode, 0, 0, {0, 0, 100, 100}).error().texto(),
              "este tipo de imagen no se puede recortar (solo 8 bits por componente, Flate o JPEG, sin /Decode); "
              "puedes reemplazarla");
    // With a height of zero, the rectangle on the page cannot be turned back into rows of pixels.
    auto degenerada = pdf_con_imagen("q 200 0 0 0 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100)));
    EXPECT_EQ(recortar_imagen_pdf(degenerada, 0, 0, {0, 0, 100, 100}).error().texto(),
              "la imagen tiene una matriz degenerada");
}

TEST(Recorte, JpegYMascaras) {
    auto jpg = *codificar_jpeg(cuadrantes(100), 95);
    auto jpeg = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q",
                               prueba::flujo(jpg, "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                                  "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode"));
    auto rj = recortar_imagen_pdf(jpeg, 0, 0, {0, 100, 100, 200});
    ASSERT_TRUE(rj) << rj.error().texto();
    // A JPEG that is cropped comes out as a JPEG, not as a much larger block of raw or Flate
    // pixels.
    EXPECT_EQ(colocaciones(*rj)[0].filtro, "DCTDecode");
    EXPECT_NE(prueba::pdfimages_lista(*rj).find("jpeg"), std::string::npos);

    // Máscara suave a media resolución, máscara de contorno y máscara de colores clave.
    Imagen alfa;
    alfa.ancho = alfa.alto = 50, alfa.canales = 1;
    alfa.pixeles.assign(2500, 200);
    std::string mascara_suave = prueba::flujo(crudo(alfa), "/Type /XObject /Subtype /Image /Width 50 /Height 50 "
                                                           "/ColorSpace /DeviceGray /BitsPerComponent 8");
    // At one bit per pixel, a row of 100 needs 12.5 bytes and is padded to 13, so 100 rows take
    // 1300 bytes.
    std::string bits(13 * 100, '\xff');
    std::string contorno = prueba::flujo(bits, "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ImageMask true");
    // The order of the last two arguments gives the soft mask number 7 and the outline mask number
    // 8, as the references in the image expect.
    auto con = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q",
                              imagen_rgb(cuadrantes(100), "/SMask 7 0 R /Mask 8 0 R"), mascara_suave, contorno);
    auto rm = recortar_imagen_pdf(con, 0, 0, {0, 100, 100, 200});
    ASSERT_TRUE(rm) << rm.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*rm));
    auto doc = pdf::cargar(*rm);
    auto xo = xobjetos_de_pagina(*doc, doc->paginas().at(1));
    // The masks are reached through the new image, under the name given to it on the page, to
    // prove that it points to cropped copies and not to the old full-size ones.
    const auto* nueva = doc->diccionario(*xo.obtener("BrvImg1"));
    const auto* sm = doc->diccionario(*nueva->obtener("SMask"));
    // A mask is cropped by the same share of the picture, not by the same pixel count. Half of 50
    // is 25 here, while the outline mask at full resolution goes from 100 to 50. Using the image's
    // pixel limits on the small mask would take the wrong area.
    EXPECT_EQ(sm->obtener("Width")->como_entero(), 25);
    EXPECT_EQ(sm->obtener("Height")->como_entero(), 25);
    const auto* mk = doc->diccionario(*nueva->obtener("Mask"));
    EXPECT_EQ(mk->obtener("Width")->como_entero(), 50);
    EXPECT_EQ(mk->obtener("Height")->como_entero(), 50);
    EXPECT_TRUE(mk->obtener("ImageMask")->como_bool().value_or(false));

    // Una máscara de contorno que no se sabe leer (CCITT) no se estira sobre el recorte: se quita.
    auto ccitt = prueba::flujo("xx", "/Type /XObject /Subtype /Image /Width 100 /Height 100 /ImageMask true "
                                     "/Filter /CCITTFaxDecode");
    auto con_ccitt = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100), "/Mask 7 0 R"), ccitt);
    auto rcc = recortar_imagen_pdf(con_ccitt, 0, 0, {0, 100, 100, 200});
    ASSERT_TRUE(rcc) << rcc.error().texto();
    auto dcc = pdf::cargar(*rcc);
    auto xcc = xobjetos_de_pagina(*dcc, dcc->paginas().at(1));
    EXPECT_FALSE(dcc->diccionario(*xcc.obtener("BrvImg1"))->contiene("Mask"));

    auto clave = pdf_con_imagen("q 200 0 0 200 0 0 cm /Im1 Do Q", imagen_rgb(cuadrantes(100), "/Mask [0 10 0 10 0 10]"));
    auto rc = recortar_imagen_pdf(clave, 0, 0, {0, 100, 100, 200});
    auto dc = pdf::cargar(*rc);
    auto xc = xobjetos_de_pagina(*dc, dc->paginas().at(1));
    // A colour key mask is a list with a minimum and a maximum for each of the three components.
    // It speaks of colours and not of positions, so it is carried over to the cropped image with
    // its six numbers.
    EXPECT_EQ(dc->diccionario(*xc.obtener("BrvImg1"))->obtener("Mask")->como_array()->size(), 6u);
}
