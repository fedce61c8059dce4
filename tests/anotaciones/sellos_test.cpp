// Sellos de imagen y de PDF, la página como XObject con la copia profunda, firmas y marcas.
#include <cmath>

#include <zlib.h>

#include "motor/anotaciones/sellos.hpp"
#include "motor/comun/imagen.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;
using brevian::pdf::Objeto;

namespace {

// Encodes a small image with a repeatable pattern. With four channels every pixel is opaque except
// the first, whose alpha is alfa_primero, so one argument decides whether the image has any
// transparency.
std::string png(uint32_t ancho, uint32_t alto, uint8_t canales, uint8_t alfa_primero = 255) {
    auto img = crear_imagen(ancho, alto, canales);
    // The cast wraps at 256, so byte 37 holds 259 - 256 = 3.
    for (std::size_t i = 0; i < img->pixeles.size(); ++i) img->pixeles[i] = static_cast<uint8_t>(i * 7);
    if (canales == 4)
        for (std::size_t i = 3; i < img->pixeles.size(); i += 4) img->pixeles[i] = 255;
    if (canales == 4) img->pixeles[3] = alfa_primero;
    return *codificar_png(*img, 1);
}

// PNG RGB de 1 × alto escrito a mano (el codificador no hace imágenes tan altas).
std::string png_alto(uint32_t alto) {
    // PNG integers go most significant byte first: 258 is written as 0, 0, 1, 2.
    auto be = [](std::string& s, uint32_t v) {
        for (int k = 3; k >= 0; --k) s.push_back(static_cast<char>(v >> (8 * k)));
    };
    // Writes one PNG chunk. The length counts only the data, while the CRC covers the type and the
    // data together, which is why both are joined in t first.
    auto trozo = [&](std::string& s, const char* tipo, const std::string& datos) {
        be(s, static_cast<uint32_t>(datos.size()));
        std::string t = std::string(tipo) + datos;
        s += t;
        be(s, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(t.data()), static_cast<uInt>(t.size()))));
    };
    std::string crudo;
    // Each row is a filter byte 0 plus one RGB pixel, four bytes in all. The explicit length of 1
    // matters, because "\0" taken as a C string would be empty.
    for (uint32_t y = 0; y < alto; ++y) crudo += std::string("\0", 1) + "\x10\x80\xF0";
    // n enters compress as the room available, the worst case for this input, and leaves as the
    // bytes written; the resize afterwards cuts z to that size.
    uLongf n = compressBound(static_cast<uLong>(crudo.size()));
    std::string z(n, '\0');
    compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(crudo.data()), crudo.size());
    z.resize(n);
    std::string ihdr;
    be(ihdr, 1);
    be(ihdr, alto);
    // The length 5 keeps the three trailing zero bytes, which a plain C string would lose.
    ihdr += std::string("\x08\x02\0\0\0", 5);
    std::string s = "\x89PNG\r\n\x1a\n";
    trozo(s, "IHDR", ihdr);
    trozo(s, "IDAT", z);
    trozo(s, "IEND", "");
    return s;
}

// A stamped document with the id of its stamp, plus shortcuts to the parts the tests inspect. d()
// and figura() return references into doc, so they must not outlive the Sello.
struct Sello {
    brevian::pdf::Documento doc;
    std::string id;
    const brevian::pdf::Diccionario& d() { return anotacion(doc, id); }
    // Follows /AP /N to the appearance stream and expects a reference there, not a stream written
    // in place.
    IdObjeto forma() { return *d().obtener("AP")->como_diccionario()->obtener("N")->como_referencia(); }
    std::string contenido() {
        return *doc.datos_planos(*doc.objeto(forma())->como_flujo());
    }
    // The image is not in the annotation itself: it is resource S0 of the appearance form, the
    // name its content draws with Do.
    const brevian::pdf::Diccionario& figura() {
        const auto& f = doc.objeto(forma())->como_flujo()->dic;
        auto r = f.obtener("Resources")->como_diccionario()->obtener("XObject")->como_diccionario()->obtener("S0");
        return dic(doc, *r->como_referencia());
    }
};

// Stamps page index 0 of a freshly loaded base and hands back the document with the new id. The id
// stays empty if stamping fails.
Sello sellar(Caja rect, FuenteSello f, DatosSello d = {}, std::string base = pdf_simple(3)) {
    Sello s{cargar(base), {}};
    auto r = agregar_sello_imagen(s.doc, 0, rect, f, d);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The streamed message is evaluated only on failure, so error() is
    // not touched on success.
    EXPECT_TRUE(r) << r.error().texto();
    if (r) s.id = *r;
    return s;
}

FuenteSello imagen(std::string b) { return {FuenteSello::Clase::Imagen, std::move(b)}; }
FuenteSello pdf(std::string b) { return {FuenteSello::Clase::Pdf, std::move(b)}; }

}  // namespace

TEST(SelloImagen, ColocacionLeyendaYMascara) {
    auto s = sellar({10, 20, 110, 70}, imagen(png(4, 3, 4)));
    // The matrix stretches the unit square of the image to the rectangle: 110 - 10 = 100 wide, 70
    // - 20 = 50 high, moved to 10, 20. The form therefore draws in page coordinates.
    EXPECT_EQ(s.contenido(), "q 100 0 0 50 10 20 cm /S0 Do Q\n");
    EXPECT_TRUE(s.d().obtener("IT")->es_nombre("StampImage"));
    // The source has an alpha channel, but it is opaque throughout, so no mask is written.
    EXPECT_FALSE(s.figura().contiene("SMask"));
    EXPECT_TRUE(s.figura().obtener("ColorSpace")->es_nombre("DeviceRGB"));
    EXPECT_EQ(s.d().obtener("F")->como_entero(), 4);
    EXPECT_FALSE(s.d().contiene("Popup") || s.d().contiene("Name") || s.d().contiene("CA"));
    EXPECT_TRUE(qpdf_correcto(guardar(s.doc)));

    // Un píxel transparente: máscara gris añadida antes que la imagen.
    auto t = sellar({0, 0, 10, 10}, imagen(png(4, 3, 4, 100)));
    auto m = t.figura().obtener("SMask")->como_referencia();
    ASSERT_TRUE(m);
    EXPECT_TRUE(dic(t.doc, *m).obtener("ColorSpace")->es_nombre("DeviceGray"));
    // A lower object number shows that the mask was added before the appearance form.
    EXPECT_LT(m->numero, t.forma().numero);
    // Gris y JPEG: RGB, sin máscara.
    EXPECT_TRUE(sellar({0, 0, 10, 10}, imagen(png(5, 5, 1))).figura().obtener("ColorSpace")->es_nombre("DeviceRGB"));
    auto jpg = codificar_jpeg(*crear_imagen(8, 8, 3), 80);
    EXPECT_FALSE(sellar({0, 0, 10, 10}, imagen(*jpg)).figura().contiene("SMask"));

    // Banda de la leyenda: 6, 10 y 14.
    for (auto [alto, banda] : std::vector<std::pair<float, float>>{{20, 6}, {50, 10}, {100, 14}}) {
        DatosSello d;
        d.leyenda = "x";
        auto l = sellar({0, 0, 100, alto}, imagen(png(2, 2, 3)), d);
        // Compares only the first line, the one that places the image. The caption band is taken
        // from the bottom: with height 20 and band 6, the image is 14 high and starts at y 6. The
        // three bands fit a fifth of the height held between 6 and 14.
        EXPECT_EQ(l.contenido().substr(0, l.contenido().find('\n')),
                  "q 100 0 0 " + formatear_numero(alto - banda) + " 0 " + formatear_numero(banda) + " cm /S0 Do Q");
    }
    DatosSello d;
    d.leyenda = "0123456789";
    d.color = {1, 0, 0};
    // The band is 10 high, and the size 7.2 is 0.72 of it. The position fits a width of 0.52 of
    // the size per character: 10 × 0.52 × 7.2 = 37.44, so centring gives 10 + (100 - 37.44) / 2 =
    // 41.28. The baseline is a quarter of the band up, 20 + 2.5.
    EXPECT_TRUE(sellar({10, 20, 110, 70}, imagen(png(2, 2, 3)), d).contenido().ends_with(
        "BT /Helv 7.2 Tf 1 0 0 rg 1 0 0 1 41.28 22.5 Tm (0123456789) Tj ET\n"));
    d.leyenda = std::string(40, 'a');
    // Forty letters at 7.2 would need about 150 units, so the text shrinks to the width less 2 on
    // each side: 56 / (40 × 0.52) = 2.692. It then starts at x 2.
    EXPECT_TRUE(sellar({0, 0, 60, 50}, imagen(png(2, 2, 3)), d).contenido().find("BT /Helv 2.692 Tf 1 0 0 rg 1 0 0 1 2 2.5 Tm") !=
                std::string::npos);
    d.leyenda = "Ω€";
    d.bloqueada = true;
    auto w = sellar({0, 0, 60, 50}, imagen(png(2, 2, 3)), d);
    // The caption is written in a single-byte encoding: the euro sign is octal 200, and the omega,
    // which has no code there, becomes a question mark.
    EXPECT_NE(w.contenido().find("(?\\200) Tj"), std::string::npos);
    // 644 is 4 + 128 + 512: print, locked and locked contents. The unlocked stamp above carries
    // only the 4.
    EXPECT_EQ(w.d().obtener("F")->como_entero(), 644);
    EXPECT_TRUE(w.figura().obtener("Width")->es_entero());
}

TEST(SelloImagen, Errores) {
    auto doc = cargar(pdf_simple(3));
    auto r = agregar_sello_imagen(doc, 3, {0, 0, 1, 1}, imagen(png(1, 1, 3)), {});
    ASSERT_FALSE(r);
    // Page indexes start at 0 but messages count from 1, so index 3 is reported as page 4.
    EXPECT_EQ(r.error().texto(), "la página 4 no existe");
    // Taken before the two bad sources so that the check below can prove a failed stamp leaves no
    // objects behind.
    auto n = doc.num_objetos();
    r = agregar_sello_imagen(doc, 0, {0, 0, 1, 1}, imagen("no es una imagen"), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "la imagen no es válida (PNG, JPEG o TIFF)");
    r = agregar_sello_imagen(doc, 0, {0, 0, 1, 1}, pdf("%PDF-basura"), {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "el PDF del sello no se puede leer");
    EXPECT_EQ(doc.num_objetos(), n);
    auto a = agregar_sello_imagen(doc, 0, {0, 0, 1, 1}, imagen(png(1, 1, 3)), {});
    auto b = agregar_sello_imagen(doc, 0, {0, 0, 1, 1}, imagen(png(1, 1, 3)), {});
    // Two identical stamps on the same page must still get different ids.
    EXPECT_NE(*a, *b);
    // Una imagen de 1 × 4 000 000 entra entera.
    auto larga = agregar_sello_imagen(doc, 0, {0, 0, 1, 100}, imagen(png_alto(4000000)), {});
    EXPECT_TRUE(larga) << larga.error().texto();
}

TEST(PaginaComoXObject, CajasYGiros) {
    // extra goes into the page and pagina_raiz into its parent node, to test inheritance. An empty
    // matriz means no numbers are read from /Matrix, and colocacion is the box the page occupies
    // once turned.
    struct Caso {
        std::string extra;
        std::string pagina_raiz;  // claves del nodo /Pages
        std::vector<float> bbox;
        std::vector<float> matriz;
        Caja colocacion;
    };
    const std::vector<Caso> casos = {
        {"", "", {0, 0, 595, 842}, {}, {0, 0, 595, 842}},
        {"/CropBox [600 800 10 20]", "", {10, 20, 600, 800}, {}, {10, 20, 600, 800}},
        {"/CropBox [1 2 3]", "", {0, 0, 595, 842}, {}, {0, 0, 595, 842}},
        {"/CropBox [10 20 110 220] /Rotate 90", "", {10, 20, 110, 220}, {0, -1, 1, 0, -20, 110}, {0, 0, 200, 100}},
        {"/CropBox [10 20 110 220] /Rotate 270", "", {10, 20, 110, 220}, {0, 1, -1, 0, 220, -10}, {0, 0, 200, 100}},
        {"/CropBox [10 20 110 220] /Rotate -90", "", {10, 20, 110, 220}, {0, 1, -1, 0, 220, -10}, {0, 0, 200, 100}},
        {"/CropBox [10 20 110 220] /Rotate 630", "", {10, 20, 110, 220}, {0, 1, -1, 0, 220, -10}, {0, 0, 200, 100}},
        {"/CropBox [10 20 110 220] /Rotate 180", "", {10, 20, 110, 220}, {-1, 0, 0, -1, 110, 220}, {0, 0, 100, 200}},
        // Como al girar páginas: un real cuenta truncado.
        {"/CropBox [10 20 110 220] /Rotate 90.0", "", {10, 20, 110, 220}, {0, -1, 1, 0, -20, 110}, {0, 0, 200, 100}},
        {"/CropBox [10 20 110 220]", "/Rotate 90", {10, 20, 110, 220}, {0, -1, 1, 0, -20, 110}, {0, 0, 200, 100}},
    };
    // With /Rotate 90 the matrix maps x, y to y - 20, 110 - x: corner 10, 20 goes to 0, 100 and
    // corner 110, 220 goes to 200, 0, which gives the 200 × 100 box. -90 and 630 both reduce to
    // 270. A box that does not have four numbers falls back to the MediaBox, and reversed corners
    // are put in order.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extra + c.pagina_raiz);
        std::string fuente = armar_pdf({
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 " + c.pagina_raiz + " >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] " + c.extra + " /Contents 4 0 R >>",
            flujo("0 0 m 1 1 l S"),
        });
        auto dest = cargar(pdf_simple(1));
        auto r = pagina_como_xobjeto(dest, fuente);
        ASSERT_TRUE(r) << r.error().texto();
        const auto& f = *dest.objeto(r->first)->como_flujo();
        // /BBox stays in the unturned coordinates of the source page; only the matrix and the
        // returned box reflect the rotation.
        EXPECT_EQ(leer_numeros(dest, f.dic.obtener("BBox")), c.bbox);
        EXPECT_EQ(leer_numeros(dest, f.dic.obtener("Matrix")), c.matriz);
        EXPECT_EQ(r->second, c.colocacion);
        EXPECT_EQ(*dest.datos_planos(f), "0 0 m 1 1 l S\n");
    }
    // Sin cajas: 612 × 792.
    auto dest = cargar(pdf_simple(1));
    auto r = pagina_como_xobjeto(dest, armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                                    "<< /Type /Page /Parent 2 0 R >>"}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second, (Caja{0, 0, 612, 792}));

    auto vacio = pagina_como_xobjeto(dest, armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                                        "<< /Type /Pages /Kids [] /Count 0 >>"}));
    // A file that can be read but has no pages is an error of its own, distinct from an unreadable
    // one.
    ASSERT_FALSE(vacio);
    EXPECT_EQ(vacio.error().texto(), "el PDF del sello no tiene páginas");
}

TEST(PaginaComoXObject, CopiaProfunda) {
    // Dos fuentes con el mismo archivo; un diccionario con /Parent y /P; un flujo con /Parent;
    // un objeto que se nombra a sí mismo.
    std::string fuente = armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources 4 0 R >>",
        "<< /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /X 8 0 R >> /Parent 2 0 R /P 3 0 R /Yo 9 0 R >>",
        "<< /Type /Font /FontDescriptor 7 0 R >>",
        "<< /Type /Font /FontDescriptor 7 0 R >>",
        "<< /FontFile " + std::string("10 0 R") + " >>",
        flujo("q Q", "/Type /XObject /Subtype /Form /Parent 10 0 R"),
        "<< /Yo 9 0 R >>",
        flujo("datos"),
    });
    auto dest = cargar(pdf_simple(1));
    auto antes = dest.num_objetos();
    auto r = pagina_como_xobjeto(dest, fuente);
    ASSERT_TRUE(r) << r.error().texto();
    // 4 (recursos), 5, 6, 7, 8, 9, 10 copiados una vez, más la forma; las páginas no.
    EXPECT_EQ(dest.num_objetos(), antes + 8);
    const auto& f = dest.objeto(r->first)->como_flujo()->dic;
    const auto* rec = dest.diccionario(*f.obtener("Resources"));
    ASSERT_TRUE(rec);
    // The keys that lead back to the pages are removed from plain dictionaries, whereas the stream
    // checked below keeps its /Parent.
    EXPECT_FALSE(rec->contiene("Parent") || rec->contiene("P"));
    auto yo = *rec->obtener("Yo")->como_referencia();
    // The self-reference must point to the new number of the copy, which requires the number to be
    // known before the contents are finished.
    EXPECT_EQ(dic(dest, yo).obtener("Yo")->como_referencia(), yo);
    const auto* x = dest.objeto(*rec->obtener("XObject")->como_diccionario()->obtener("X")->como_referencia());
    EXPECT_TRUE(x->como_flujo()->dic.contiene("Parent"));
    const auto* fuentes = rec->obtener("Font")->como_diccionario();
    auto d1 = dic(dest, *fuentes->obtener("F1")->como_referencia()).obtener("FontDescriptor");
    auto d2 = dic(dest, *fuentes->obtener("F2")->como_referencia()).obtener("FontDescriptor");
    // Both fonts must lead to the same copied descriptor, not to two equal ones.
    EXPECT_EQ(*d1, *d2);
    // The form gets its number after the resources it uses.
    EXPECT_TRUE(r->first.numero > yo.numero);
    EXPECT_TRUE(qpdf_correcto(guardar(dest)));
}

TEST(PaginaComoXObject, CadenaLargaDeReferencias) {
    // Recursos que llegan a su valor tras 100 000 referencias: ni la pila ni el tiempo sufren.
    std::vector<std::string> objs = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /Resources << /Cadena 4 0 R >> >>"};
    const int n = 100000;
    // Object 4 + i holds a reference to 5 + i, so the last array, 100003, points to the string
    // added next as 100004.
    for (int i = 0; i < n; ++i) objs.push_back("[" + std::to_string(5 + i) + " 0 R]");
    objs.push_back("(fin)");
    auto dest = cargar(pdf_simple(1));
    auto antes = dest.num_objetos();
    auto r = pagina_como_xobjeto(dest, armar_pdf(objs));
    ASSERT_TRUE(r) << r.error().texto();
    // The n arrays, the final string and the form itself.
    EXPECT_EQ(dest.num_objetos(), antes + n + 2);
}

TEST(Firmas, ImagenTrazosYMarcas) {
    auto m = medidor();
    auto doc = cargar(pdf_simple(1));
    auto fi = agregar_firma_imagen(doc, 0, {0, 0, 50, 20}, png(3, 3, 3), "Ana");
    ASSERT_TRUE(fi);
    const auto& s = anotacion(doc, *fi);
    // A signature is locked without being asked, with the same 644 that a stamp gets from
    // bloqueada.
    EXPECT_EQ(s.obtener("F")->como_entero(), 644);
    EXPECT_TRUE(s.obtener("IT")->es_nombre("StampImage"));
    EXPECT_EQ(numeros(doc, s, "C"), (std::vector<float>{0, 0, 0}));

    // No strokes at all and strokes without points both count as an empty signature, while the
    // single point further down is enough.
    for (auto vacia : std::vector<std::vector<Trazo>>{{}, {{}, {}}}) {
        auto e = agregar_firma_trazos(doc, m, 0, vacia, {0, 0, 1}, "Ana");
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), "la firma está vacía");
    }
    auto ft = agregar_firma_trazos(doc, m, 0, {{{5, 5}}}, {0, 0, 1}, "Ana");
    ASSERT_TRUE(ft);
    auto f = leer_anotacion(doc, 0, buscar_anotacion(doc, *ft)->anotacion)->anotacion;
    EXPECT_TRUE(f.bloqueada);
    EXPECT_EQ(f.asunto, "Firma");
    EXPECT_EQ(f.grosor, 1.6f);

    auto cruz = trazos_de_marca(Marca::Cruz, 100, 200, 18);
    // The size is the full side: 18 gives 9 to each side of the centre, so x runs from 91 to 109
    // and y from 191 to 209.
    EXPECT_EQ(cruz.first, (std::vector<Trazo>{{{91, 191}, {109, 209}}, {{91, 209}, {109, 191}}}));
    EXPECT_EQ(cruz.second, 2);
    // With a half side of 10, the tick goes from the left edge down to -3, -7 and up to 10, 8.
    EXPECT_EQ(trazos_de_marca(Marca::Verificacion, 0, 0, 20).first, (std::vector<Trazo>{{{-10, 0}, {-3, -7}, {10, 8}}}));
    auto punto = trazos_de_marca(Marca::Punto, 0, 0, 10);
    EXPECT_EQ(punto.second, 6);
    // The dot is a stroke of almost no length, 0.01, whose visible size comes from its thickness
    // of 6.
    EXPECT_EQ(punto.first[0][1].x, 0.01f);
    auto circ = trazos_de_marca(Marca::Circulo, 0, 0, 20).first[0];
    ASSERT_EQ(circ.size(), 25u);
    EXPECT_EQ(circ[0], (Punto{10, 0}));
    // Six of the 24 steps are a quarter turn, so point 6 lies at the top of the circle.
    EXPECT_NEAR(circ[6].x, 0, 1e-5);
    EXPECT_NEAR(circ[6].y, 10, 1e-5);
    // The line reaches the whole size to each side, not half as the cross does: size 10 at x 50
    // runs from 40 to 60.
    EXPECT_EQ(trazos_de_marca(Marca::Linea, 50, 50, 10).first, (std::vector<Trazo>{{{40, 50}, {60, 50}}}));
    EXPECT_EQ(trazos_de_marca(Marca::Linea, 50, 50, 6).second, 1);
    auto mk = agregar_marca(doc, m, 0, 100, 100, 12, Marca::Cruz, "Ana");
    ASSERT_TRUE(mk);
    auto ma = leer_anotacion(doc, 0, buscar_anotacion(doc, *mk)->anotacion)->anotacion;
    // Marks share the stroke route with signatures but stay unlocked, so they can still be edited,
    // and they carry their own subject.
    EXPECT_FALSE(ma.bloqueada);
    EXPECT_EQ(ma.asunto, "Rellenar y firmar");
    EXPECT_TRUE(qpdf_correcto(guardar(doc)));
}
