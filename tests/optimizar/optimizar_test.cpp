/*
 * Checks PDF recompression end to end: small PDFs are assembled in memory as text, passed through
 * comprimir_pdf, loaded again and compared by dictionary, pixels, counters and size. Pdf collects
 * numbered object bodies and Paginas lays a page tree over the same list, so images and forms are
 * added first, pages refer to them by number, and Paginas::construir comes last to fill in the
 * tree. Live objects keep their number through the optimizer, which is why a test can look up its
 * image afterwards with the number it got when building. Expected widths follow from points / 72 ×
 * dpi. Some tests also run qpdf and pdfimages through the shell, so both tools must be installed.
 */
#include "motor/servicios/optimizar.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/filtros.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::optimizar;

namespace {

// PDF escrito a mano, con tabla xref clásica.
struct Pdf {
    std::vector<std::string> objetos;  // cuerpo del objeto i + 1

    // Returns the size after the push, which is the PDF object number: the first body gets 1,
    // matching index 0 in the vector.
    int anadir(std::string cuerpo) {
        objetos.push_back(std::move(cuerpo));
        return int(objetos.size());
    }
    // Takes a number before its body is known, so other objects can already refer to it; fijar
    // replaces the null later.
    int reservar() { return anadir("null"); }
    // n is the object number, not the index, and must have been returned by anadir or reservar;
    // the index is not checked.
    void fijar(int n, std::string cuerpo) { objetos[n - 1] = std::move(cuerpo); }
    static std::string flujo(const std::string& dic, const std::string& datos) { return prueba::flujo(datos, dic); }
    int anadir_flujo(const std::string& dic, const std::string& datos) { return anadir(flujo(dic, datos)); }

    // Does not change the list, so the same Pdf can be built again, or copied and extended. extra
    // lands in the trailer dictionary, after /Root.
    std::string construir(int raiz, const std::string& extra = "") const {
        return prueba::armar_pdf(objetos, "/Root " + std::to_string(raiz) + " 0 R " + extra, "1.4");
    }
};

std::string zlib(const std::string& d) { return pdf::codificar_flate(d, 6); }

// Píxeles de foto sintética (degradados suaves con algo de grano).
std::string pixeles(uint32_t w, uint32_t h, int canales) {
    // The colour is a sum of one term per column and one per row, so sine and cosine are computed
    // w + h times per channel instead of w × h.
    std::vector<float> col(std::size_t(w) * canales), fila(std::size_t(h) * canales);
    for (uint32_t x = 0; x < w; ++x)
        for (int c = 0; c < canales; ++c) col[x * canales + c] = 60 * std::sin(x * 0.02 + c);
    for (uint32_t y = 0; y < h; ++y)
        for (int c = 0; c < canales; ++c) fila[y * canales + c] = 50 * std::cos(y * 0.03 - c);
    std::string s(std::size_t(w) * h * canales, '\0');
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            // The shift binds tighter than the &, so this takes four bits of the hash, 0 to 15,
            // and moves them to -8..7. The unsigned products wrap in a defined way, so the same
            // position gives the same grain on every run.
            int grano = int(((x * 73856093u) ^ (y * 19349663u)) >> 13 & 15) - 8;
            // The sum stays within a byte without clamping: at least 128 - 60 - 50 - 8 = 10 and at
            // most 128 + 60 + 50 + 7 = 245. Raising an amplitude can make values wrap and put hard
            // edges in the picture.
            for (int c = 0; c < canales; ++c)
                s[(std::size_t(y) * w + x) * canales + c] = char(128 + col[x * canales + c] + fila[y * canales + c] + grano);
        }
    return s;
}

// extra goes inside the image dictionary, for keys such as /SMask.
std::string imagen_rgb_flate(uint32_t w, uint32_t h, const std::string& extra = "") {
    return Pdf::flujo("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                          std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode " + extra,
                      zlib(pixeles(w, h, 3)));
}

// Árbol de páginas con las páginas dadas (contenido, recursos) y tamaño de página.
struct Paginas {
    // A reference, not a copy: the Pdf must outlive this object, and whatever is added through
    // either one lands in the same numbering.
    Pdf& pdf;
    int arbol, raiz;
    std::vector<int> kids;
    // The tree is reserved first because the catalog and the pages need its number while its list
    // of kids is still growing. On an empty Pdf the tree is object 1, the catalog 2, and the first
    // page takes 3 for its content and 4 for itself.
    explicit Paginas(Pdf& p) : pdf(p) {
        arbol = pdf.reservar();
        raiz = pdf.anadir("<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
    }
    // Adds two objects, first the content and then the page, and returns the number of the page.
    // recursos and caja are pasted in as PDF syntax, and extra adds more keys to the page
    // dictionary.
    int pagina(const std::string& contenido, const std::string& recursos,
               const std::string& caja = "[0 0 612 792]", const std::string& extra = "") {
        int c = pdf.anadir_flujo("", contenido);
        int p = pdf.anadir("<< /Type /Page /Parent " + std::to_string(arbol) + " 0 R /MediaBox " + caja +
                           " /Resources " + recursos + " /Contents " + std::to_string(c) + " 0 R " + extra + " >>");
        kids.push_back(p);
        return p;
    }
    // Writes the final bodies of the tree and the catalog over their earlier ones. Pages added
    // after this call are missing from the result until it is called again.
    std::string construir(const std::string& extra_catalogo = "", const std::string& extra_trailer = "") {
        std::string k;
        for (int id : kids) k += std::to_string(id) + " 0 R ";
        pdf.fijar(arbol, "<< /Type /Pages /Kids [" + k + "] /Count " + std::to_string(kids.size()) + " >>");
        pdf.fijar(raiz, "<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R " + extra_catalogo + " >>");
        return pdf.construir(raiz, extra_trailer);
    }
};

std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// The stream is a temporary that closes at the end of its statement, so the file is complete
// before another program opens the path. The name is fixed per nombre and an existing file is
// overwritten, so tests running at once need different names.
std::filesystem::path temporal(const std::string& nombre, const std::string& datos) {
    auto p = std::filesystem::temp_directory_path() / ("brevian_optimizar_" + nombre);
    std::ofstream(p, std::ios::binary) << datos;
    return p;
}

// Returns what the command prints, with stderr merged in. codigo receives the raw status from
// pclose, where 0 means success; if the pipe cannot be opened it is left as the caller set it.
std::string ejecutar(const std::string& orden, int* codigo = nullptr) {
    std::string salida;
    FILE* f = popen((orden + " 2>&1").c_str(), "r");
    if (!f) return salida;
    char buf[4096];
    while (std::size_t n = fread(buf, 1, sizeof buf, f)) salida.append(buf, n);
    int r = pclose(f);
    if (codigo) *codigo = r;
    return salida;
}

// qpdf --check sin errores ni avisos.
void comprobar_qpdf(const std::string& nombre, const std::string& pdf) {
    auto p = temporal(nombre, pdf);
    // Starts at a failing value, so a pipe that never opened does not pass for a successful check.
    int codigo = -1;
    std::string s = ejecutar("qpdf --check '" + p.string() + "'", &codigo);
    EXPECT_EQ(codigo, 0) << s;
    // The phrase is looked for as well as the status, so the pass rests on what qpdf reports about
    // the streams. The output is printed when either check fails.
    EXPECT_NE(s.find("No syntax or stream encoding errors"), std::string::npos) << s;
    std::filesystem::remove(p);
}

// Filas de pdfimages -list: (ancho, alto, tipo de codificación).
struct FilaImagen {
    int ancho, alto;
    std::string tipo, enc;
};
// Turns the table that pdfimages prints into rows. Lines that do not fit the pattern are dropped,
// so if the tool fails the result is usually empty and the caller's count check catches it.
std::vector<FilaImagen> pdfimages(const std::string& nombre, const std::string& pdf) {
    auto p = temporal(nombre, pdf);
    std::string s = ejecutar("pdfimages -list '" + p.string() + "'");
    std::filesystem::remove(p);
    std::vector<FilaImagen> r;
    std::size_t linea = 0;
    // fin marks the end of the current line; a last line without a newline ends at the end of the
    // text, and the next i then stops the loop.
    for (std::size_t i = 0, fin; i < s.size(); i = fin + 1) {
        fin = s.find('\n', i);
        if (fin == std::string::npos) fin = s.size();
        // The first two lines are the column headings and the dashes under them.
        if (linea++ < 2) continue;
        char tipo[32], color[32], enc[32];
        int pagina, num, w, h;
        // The two %*d skip components and bits per component and do not count in the result, so a
        // full row gives 7. The 31 in %31s leaves room for the final zero in the 32-byte buffers.
        if (std::sscanf(s.c_str() + i, "%d %d %31s %d %d %31s %*d %*d %31s", &pagina, &num, tipo, &w, &h, color, enc) == 7)
            r.push_back({w, h, tipo, enc});
    }
    return r;
}

// Looks up generation 0, the one the hand-made files use. It serves for streams too, where it
// gives their dictionary. The pointer refers into the document, so d must stay alive while it is
// used.
const pdf::Diccionario* dic_de(const pdf::Documento& d, uint32_t n) {
    const pdf::Objeto* o = d.objeto(pdf::IdObjeto{n, 0});
    return o ? o->como_diccionario() : nullptr;
}

// A missing dictionary, a missing key and a value that is not an integer all give -1, so a wrong
// result fails the comparison with a readable number instead of dereferencing null.
int64_t entero(const pdf::Diccionario* d, const char* clave) {
    const pdf::Objeto* o = d ? d->obtener(clave) : nullptr;
    return o && o->como_entero() ? *o->como_entero() : -1;
}

// Thumbnail removal is switched off here so that a test removes only what it asks for.
Opciones opciones(float dpi = 150, uint8_t calidad = 75) {
    Opciones o;
    o.dpi = dpi;
    o.calidad_jpeg = calidad;
    o.quitar_miniaturas = false;
    return o;
}

}  // namespace

TEST(Optimizar, MultiplicarMatrices) {
    Matriz escala = {2, 0, 0, 3, 0, 0}, traslado = {1, 0, 0, 1, 10, 20};
    // The left matrix is applied first. Scaling and then moving leaves the shift at 10, 20; in the
    // reverse order the shift is scaled too, to 10 × 2 = 20 and 20 × 3 = 60. Swapping the
    // arguments would misplace and missize what is drawn inside nested forms.
    EXPECT_EQ(multiplicar_matrices(escala, traslado), (Matriz{2, 0, 0, 3, 10, 20}));
    EXPECT_EQ(multiplicar_matrices(traslado, escala), (Matriz{2, 0, 0, 3, 20, 60}));
    EXPECT_EQ(multiplicar_matrices(kIdentidad, Matriz{1, 2, 3, 4, 5, 6}), (Matriz{1, 2, 3, 4, 5, 6}));
    // A quarter turn applied twice is a half turn, which negates both axes. It exercises the b and
    // c terms that the scaling cases leave at zero.
    Matriz giro = {0, 1, -1, 0, 0, 0};
    EXPECT_EQ(multiplicar_matrices(giro, giro), (Matriz{-1, 0, 0, -1, 0, 0}));
}

TEST(Optimizar, CanalesYFiltros) {
    Pdf p;
    int icc1 = p.anadir_flujo("/N 1", "x"), icc3 = p.anadir_flujo("/N 3", "x"), icc4 = p.anadir_flujo("/N 4", "x");
    int nombre_rgb = p.anadir("/DeviceRGB");
    Paginas pags(p);
    auto doc = pdf::cargar(pags.construir());
    ASSERT_TRUE(doc) << doc.error().texto();
    struct Caso { std::string cs; std::optional<uint8_t> n; };
    // No value means the space is not handled: four channels, an ICC array without its stream, a
    // palette and Lab. A reference to a name is followed, so nombre_rgb counts as plain RGB.
    Caso casos[] = {{"/DeviceGray", 1}, {"/DeviceRGB", 3}, {ref(nombre_rgb), 3}, {"/DeviceCMYK", std::nullopt},
                    {"[/ICCBased " + ref(icc1) + "]", 1}, {"[/ICCBased " + ref(icc3) + "]", 3},
                    {"[/ICCBased " + ref(icc4) + "]", std::nullopt}, {"[/ICCBased]", std::nullopt},
                    {"[/Indexed /DeviceRGB 1 <000000FFFFFF>]", std::nullopt}, {"/Lab", std::nullopt}};
    for (auto& c : casos) {
        // Each case works on its own copy. Copying keeps the numbering, so the references to icc1,
        // icc3, icc4 and nombre_rgb still hold and only the new object differs.
        Pdf r = p;
        int id = r.anadir("<< /CS " + c.cs + " >>");
        // The dictionary under test stands in as /Root. It has no page tree, which the loader
        // accepts here.
        auto dr = pdf::cargar(r.construir(id));
        ASSERT_TRUE(dr) << dr.error().texto();
        const pdf::Diccionario* d = dic_de(*dr, uint32_t(id));
        ASSERT_TRUE(d);
        EXPECT_EQ(canales_de_espacio_color(*dr, d->obtener("CS")), c.n) << c.cs;
    }
    EXPECT_EQ(canales_de_espacio_color(*doc, nullptr), std::nullopt);

    pdf::Objeto flate = pdf::Objeto::nombre("FlateDecode");
    EXPECT_EQ(nombres_de_filtros(&flate), std::vector<std::string>{"FlateDecode"});
    // An entry that is not a name is skipped, so the 5 disappears, and the short form A85 is
    // returned as written, not expanded.
    pdf::Objeto arr(pdf::Array{pdf::Objeto::nombre("A85"), pdf::Objeto(5), pdf::Objeto::nombre("DCTDecode")});
    EXPECT_EQ(nombres_de_filtros(&arr), (std::vector<std::string>{"A85", "DCTDecode"}));
    pdf::Objeto cinco(5);
    EXPECT_TRUE(nombres_de_filtros(&cinco).empty());
    EXPECT_TRUE(nombres_de_filtros(nullptr).empty());
}

// Las formas de imagen que se decodifican, con los píxeles que deben salir.
TEST(Optimizar, DecodificarImagenPdf) {
    // Width and height differ, so swapping them would show up. The RGB version takes 7 × 5 × 3 =
    // 105 bytes.
    const uint32_t w = 7, h = 5;
    std::string gris = pixeles(w, h, 1), rgb = pixeles(w, h, 3);
    // Predictor PNG: cada fila con su tipo; Up (2) en todas.
    std::string con_predictor;
    for (uint32_t y = 0; y < h; ++y) {
        // In the PNG Up filter each byte holds the difference from the byte above, modulo 256, and
        // the first row subtracts 0. With 200 above and 10 here, 10 - 200 wraps to 66, and
        // decoding gives 200 + 66 = 266, which wraps back to 10.
        con_predictor += '\x02';
        for (uint32_t x = 0; x < w * 3; ++x) {
            uint8_t arriba = y ? uint8_t(rgb[(y - 1) * w * 3 + x]) : 0;
            con_predictor += char(uint8_t(rgb[y * w * 3 + x]) - arriba);
        }
    }
    Imagen img_gris = *crear_imagen(w, h, 1), img_rgb = *crear_imagen(w, h, 3);
    // std::copy does not grow the target: it relies on crear_imagen having sized pixeles for w × h
    // × channels.
    std::copy(gris.begin(), gris.end(), img_gris.pixeles.begin());
    std::copy(rgb.begin(), rgb.end(), img_rgb.pixeles.begin());
    std::string jpeg_gris = *codificar_jpeg(img_gris, 95), jpeg_rgb = *codificar_jpeg(img_rgb, 95);
    Pdf p;
    int icc = p.anadir_flujo("/N 3", "perfil");
    std::string base = "/Type /XObject /Subtype /Image /Width 7 /Height 5 /BitsPerComponent 8 ";
    // esperado points at gris or rgb above, so those strings must stay unchanged while the cases
    // are in use.
    struct Caso { int id; uint8_t canales; const std::string* esperado; bool exacto; };
    // Besides the plain forms, these cases fix some tolerances: bytes left over after the pixels
    // are ignored, a filter may come as a one-element array, a width of 7.0 counts as 7, and an
    // image with no colour space or bit depth is read as 8-bit grey.
    std::vector<Caso> casos = {
        {p.anadir_flujo(base + "/ColorSpace /DeviceGray", gris + "sobra"), 1, &gris, true},
        {p.anadir_flujo(base + "/ColorSpace /DeviceRGB /Filter [/FlateDecode]", zlib(rgb)), 3, &rgb, true},
        {p.anadir_flujo(base + "/ColorSpace [/ICCBased " + ref(icc) + "] /Filter /FlateDecode "
                               "/DecodeParms << /Predictor 12 /Colors 3 /Columns 7 >>", zlib(con_predictor)), 3, &rgb, true},
        {p.anadir_flujo("/Subtype /Image /Width 7.0 /Height 5 /Filter /FlateDecode", zlib(gris)), 1, &gris, true},
        {p.anadir_flujo(base + "/ColorSpace /DeviceGray /Filter /DCTDecode", jpeg_gris), 1, &gris, false},
        {p.anadir_flujo(base + "/ColorSpace /DeviceRGB /Filter /DCTDecode", jpeg_rgb), 3, &rgb, false},
    };
    // One byte short, 104 of 105: an incomplete image is rejected rather than padded.
    int corta = p.anadir_flujo(base + "/ColorSpace /DeviceRGB /Filter /FlateDecode", zlib(rgb.substr(0, rgb.size() - 1)));
    Paginas pags(p);
    auto doc = pdf::cargar(pags.construir());
    ASSERT_TRUE(doc);
    for (const auto& c : casos) {
        auto r = decodificar_imagen_pdf(*doc, pdf::IdObjeto{uint32_t(c.id), 0});
        ASSERT_TRUE(r) << c.id;
        EXPECT_EQ(r->canales_espacio, c.canales);
        ASSERT_EQ(r->imagen.canales, c.canales);
        ASSERT_EQ(r->imagen.ancho, w);
        ASSERT_EQ(r->imagen.alto, h);
        std::string obtenido(r->imagen.pixeles.begin(), r->imagen.pixeles.end());
        // JPEG loses detail, so those cases allow a difference of 12 per sample. The cast to
        // uint8_t matters: with a signed char, 127 and 128 would look 255 apart.
        if (c.exacto) {
            EXPECT_EQ(obtenido, *c.esperado) << c.id;
        } else {
            for (std::size_t i = 0; i < obtenido.size(); ++i)
                EXPECT_NEAR(uint8_t(obtenido[i]), uint8_t((*c.esperado)[i]), 12) << c.id << " " << i;
        }
    }
    EXPECT_FALSE(decodificar_imagen_pdf(*doc, pdf::IdObjeto{uint32_t(corta), 0}));
    // The object exists and is a stream, but it is not an image; the next call asks for a number
    // that is not in the file. Both must give an error.
    EXPECT_FALSE(decodificar_imagen_pdf(*doc, pdf::IdObjeto{uint32_t(icc), 0}));
    EXPECT_FALSE(decodificar_imagen_pdf(*doc, pdf::IdObjeto{9999, 0}));
    // El tope de píxeles es del que llama.
    EXPECT_FALSE(decodificar_imagen_pdf(*doc, pdf::IdObjeto{uint32_t(casos[1].id), 0}, 34));
}

// Tras reducirla, una imagen ICCBased conserva su espacio de color.
TEST(Optimizar, ReducidaConservaElEspacioIcc) {
    Pdf p;
    int icc = p.anadir_flujo("/N 3", "perfil");
    int img = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 900 /Height 600 /ColorSpace [/ICCBased " + ref(icc) +
                                      "] /BitsPerComponent 8 /Filter /FlateDecode /Interpolate true",
                                  zlib(pixeles(900, 600, 3))));
    Paginas pags(p);
    // An image fills a unit square, so the cm gives its drawn size: 144 × 96 points, or 2 × 1.33
    // inches. At the default 150 dpi that is 300 × 200 pixels, a third of the original on each
    // side.
    pags.pagina("q 144 0 0 96 0 0 cm /I Do Q", "<< /XObject << /I " + ref(img) + " >> >>");
    auto r = comprimir_pdf(pags.construir(), opciones());
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = pdf::cargar(r->bytes);
    const pdf::Diccionario* d = dic_de(*doc, img);
    ASSERT_TRUE(d);
    EXPECT_EQ(entero(d, "Width"), 300);
    EXPECT_EQ(canales_de_espacio_color(*doc, d->obtener("ColorSpace")), 3);
    // Keys that do not describe the encoding survive the replacement, while /Filter changes to the
    // new one.
    EXPECT_TRUE(d->obtener("Interpolate")->como_bool().value_or(false));
    EXPECT_TRUE(d->obtener("Filter")->es_nombre("DCTDecode"));
}

// 900 × 600 dibujada a 2 pulgadas y a 150 ppp: 300 × 200 en JPEG, y el archivo es válido.
TEST(Optimizar, ReduceAlTamanoDibujadoYElArchivoEsValido) {
    Pdf p;
    int img = p.anadir(imagen_rgb_flate(900, 600));
    Paginas pags(p);
    pags.pagina("q 144 0 0 96 72 500 cm /Im1 Do Q", "<< /XObject << /Im1 " + ref(img) + " >> >>");
    std::string entrada = pags.construir();
    auto r = comprimir_pdf(entrada, opciones());
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->informe.tamano_antes, entrada.size());
    EXPECT_EQ(r->informe.tamano_despues, r->bytes.size());
    EXPECT_LT(r->bytes.size(), entrada.size());
    EXPECT_EQ(r->informe.imagenes_reducidas, 1u);
    EXPECT_EQ(r->informe.imagenes_omitidas, 0u);
    // The input is written as 1.4. Object streams and cross-reference streams need PDF 1.5, so the
    // header has to go up with them.
    EXPECT_EQ(r->bytes.substr(0, 8), "%PDF-1.5");
    comprobar_qpdf("reduce.pdf", r->bytes);
    auto filas = pdfimages("reduce.pdf", r->bytes);
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0].ancho, 300);
    EXPECT_EQ(filas[0].alto, 200);
    EXPECT_EQ(filas[0].enc, "jpeg");
    // Con flujos de objetos y de referencias cruzadas.
    EXPECT_NE(r->bytes.find("/ObjStm"), std::string::npos);
    // A plain text search is enough because the dictionary of a stream is written uncompressed.
    // Objects packed inside an object stream could not be found this way.
    EXPECT_NE(r->bytes.find("/XRef"), std::string::npos);
}

// La misma imagen a 2 pulgadas en una página y a 5 en otra (dentro de una forma con
// Matrix): manda la mayor. Una imagen que no se dibuja queda acotada por la página.
TEST(Optimizar, TamanoMayorYTopeDePagina) {
    Pdf p;
    int img = p.anadir(imagen_rgb_flate(900, 600));
    int suelta = p.anadir(imagen_rgb_flate(2000, 1000));
    // The form's /Matrix multiplies the cm inside it: 144 × 2.5 = 360 points, or 5 inches, and 96
    // × 2.5 = 240 points, or 3.33 inches. If the matrix were ignored, both uses would look 2
    // inches wide and the image would end at 300 pixels.
    int forma = p.anadir_flujo("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [2.5 0 0 2.5 0 0] "
                               "/Resources << /XObject << /I " + ref(img) + " >> >>",
                               "q 144 0 0 96 0 0 cm /I Do Q");
    // La imagen suelta solo la usa la apariencia de una anotación.
    int ap = p.anadir_flujo("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << /XObject << /S " +
                                ref(suelta) + " >> >>",
                            "q 10 0 0 5 0 0 cm /S Do Q");
    // The appearance draws the image 10 points wide, which would be about 21 pixels at 150 dpi.
    // The 1754 expected below shows that this size is not used and the page limit applies instead.
    int anot = p.anadir("<< /Type /Annot /Subtype /Stamp /Rect [0 0 10 10] /AP << /N " + ref(ap) + " >> >>");
    Paginas pags(p);
    std::string caja = "[0 0 595 842]";
    pags.pagina("q 144 0 0 96 0 0 cm /Im1 Do Q", "<< /XObject << /Im1 " + ref(img) + " >> >>", caja,
                "/Annots [" + ref(anot) + "]");
    pags.pagina("/F Do", "<< /XObject << /F " + ref(forma) + " >> >>", caja);
    std::string entrada = pags.construir();
    auto r = comprimir_pdf(entrada, opciones(150));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->informe.imagenes_reducidas, 2u);
    // Las imágenes se procesan a la vez, pero el resultado no depende del orden en que acaban.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(comprimir_pdf(entrada, opciones(150))->bytes, r->bytes);
    auto doc = pdf::cargar(r->bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(entero(dic_de(*doc, img), "Width"), 750);   // 5 pulgadas × 150
    EXPECT_EQ(entero(dic_de(*doc, img), "Height"), 500);
    // Tope: 842 puntos = 11.69 pulgadas × 150 = 1754 píxeles.
    EXPECT_EQ(entero(dic_de(*doc, suelta), "Width"), 1754);
    // The height follows the same ratio as the width: 1754 / 2000 = 0.877, and 0.877 × 1000 = 877.
    EXPECT_EQ(entero(dic_de(*doc, suelta), "Height"), 877);
    comprobar_qpdf("mayor.pdf", r->bytes);

    // Con 72 ppp el tope es 842 píxeles; sin MediaBox usable, 11.7 pulgadas.
    Pdf q;
    int s2 = q.anadir(imagen_rgb_flate(2000, 1000));
    Paginas pq(q);
    // The image is listed in the resources but the content is empty. At 72 dpi one point is one
    // pixel, so the longer side of the page, 842, is the limit.
    pq.pagina("", "<< /XObject << /S " + ref(s2) + " >> >>", caja);
    r = comprimir_pdf(pq.construir(), opciones(72));
    ASSERT_TRUE(r);
    // The loaded document is a temporary that lives until the end of this expression. That is long
    // enough for entero, which returns a number and not a pointer into the document.
    EXPECT_EQ(entero(dic_de(*pdf::cargar(r->bytes), s2), "Width"), 842);
    Pdf t;
    int s3 = t.anadir(imagen_rgb_flate(2000, 1000));
    Paginas pt(t);
    // A name among the four numbers makes the box unusable, so the fallback applies: 11.7 inches ×
    // 100 dpi = 1170.
    pt.pagina("", "<< /XObject << /S " + ref(s3) + " >> >>", "[0 0 /x 5]");
    r = comprimir_pdf(pt.construir(), opciones(100));
    ASSERT_TRUE(r);
    EXPECT_EQ(entero(dic_de(*pdf::cargar(r->bytes), s3), "Width"), 1170);
}

// Proporción 0,96: no se cambia el tamaño; se sustituye solo si el JPEG es más pequeño.
TEST(Optimizar, SinReducirSoloSiElJpegEsMenor) {
    // 312 px a 300 dibujables: 0,96. Datos de foto: el JPEG gana al Flate.
    Pdf p;
    int img = p.anadir(imagen_rgb_flate(312, 200));
    // Una imagen plana, que Flate deja en casi nada: el JPEG no gana.
    int plana = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 312 /Height 200 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Filter /FlateDecode",
                                    zlib(std::string(312 * 200, '\x80'))));
    Paginas pags(p);
    // The height gives nearly the same ratio as the width: 92 points are 191.7 pixels, and 191.7 /
    // 200 is also about 0.96. Neither side therefore asks for a real reduction.
    pags.pagina("q 144 0 0 92 0 0 cm /A Do Q q 144 0 0 92 0 200 cm /B Do Q",
                "<< /XObject << /A " + ref(img) + " /B " + ref(plana) + " >> >>");
    auto r = comprimir_pdf(pags.construir(), opciones(150));
    ASSERT_TRUE(r) << r.error().texto();
    // The counter also covers images re-encoded at their own size: this one keeps its 312 pixels
    // and still counts, while the flat one, left as it was, does not.
    EXPECT_EQ(r->informe.imagenes_reducidas, 1u);
    auto doc = pdf::cargar(r->bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(entero(dic_de(*doc, img), "Width"), 312);
    EXPECT_TRUE(dic_de(*doc, img)->obtener("Filter")->es_nombre("DCTDecode"));
    EXPECT_TRUE(dic_de(*doc, plana)->obtener("Filter")->es_nombre("FlateDecode"));
}

TEST(Optimizar, ImagenesQueNoSeDecodificanSeCuentanYQuedanIgual) {
    Pdf p;
    // 16,384 bytes fill the 64 × 64 CMYK image exactly and are more than the inverted grey one
    // needs, so in those two cases it is the colour space or the /Decode that rules the image out,
    // not a lack of data.
    std::string datos = zlib(std::string(64 * 64 * 4, '\x10'));
    std::vector<int> ids = {
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /FlateDecode", datos)),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 16 /Filter /FlateDecode", datos)),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ImageMask true /Filter /FlateDecode", datos)),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /Decode [1 0] /Filter /FlateDecode", datos)),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode", "xx")),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /CCITTFaxDecode", "xx")),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /Filter [/ASCIIHexDecode /FlateDecode]", "00>")),
        // Máscara por clave de color: sobre JPEG dejaría motas.
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /BitsPerComponent 8 /Mask [0 10] /Filter /FlateDecode", zlib(std::string(64 * 64, '\x10')))),
        // Flate que no infla, y datos sin filtro más cortos que la imagen.
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /Filter /FlateDecode", "basura")),
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray", "corto")),
        // JPEG en color bajo un espacio gris.
        p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceGray /Filter /DCTDecode",
                            *codificar_jpeg(*crear_imagen(64, 64, 3), 80))),
    };
    // Both dictionaries stay open while the entries are added; the two closings come where the
    // page is created.
    std::string recursos = "<< /XObject << ";
    std::string contenido;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        recursos += "/I" + std::to_string(i) + " " + ref(ids[i]) + " ";
        // Drawn 10 points wide, each would need only about 21 of its 64 pixels, so a reduction
        // would be due if the image could be decoded.
        contenido += "q 10 0 0 10 0 0 cm /I" + std::to_string(i) + " Do Q ";
    }
    Paginas pags(p);
    pags.pagina(contenido, recursos + ">> >>");
    std::string entrada = pags.construir();
    auto r = comprimir_pdf(entrada, opciones());
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->informe.imagenes_omitidas, ids.size());
    EXPECT_EQ(r->informe.imagenes_reducidas, 0u);
    auto antes = pdf::cargar(entrada);
    auto despues = pdf::cargar(r->bytes);
    ASSERT_TRUE(despues);
    for (int id : ids) {
        auto* a = antes->objeto(pdf::IdObjeto{uint32_t(id), 0})->como_flujo();
        auto* d = despues->objeto(pdf::IdObjeto{uint32_t(id), 0})->como_flujo();
        ASSERT_TRUE(d) << id;
        // Compares the stored bytes, before any filter is undone, so even an equivalent
        // re-encoding would fail. The short unfiltered image has to stay unfiltered too, unlike
        // page contents, which gain Flate.
        EXPECT_EQ(a->datos.vista(), d->datos.vista()) << id;
    }
}

// La máscara suave sigue a su imagen: nuevo tamaño, gris de 8 bits, como mucho Flate.
TEST(Optimizar, MascaraSuaveAlNuevoTamano) {
    Pdf p;
    int mascara = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 900 /Height 600 /ColorSpace /DeviceGray "
                                      "/BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns 900 >>",
                                      [] {
                                          std::string filas;
                                          for (int y = 0; y < 600; ++y) {
                                              // With a PNG predictor each row starts with its
                                              // filter type. 0 means the bytes are stored as they
                                              // are, so the pixels can follow directly: opaque on
                                              // the left half, transparent on the right.
                                              filas += '\0';
                                              for (int x = 0; x < 900; ++x) filas += char(x < 450 ? 255 : 0);
                                          }
                                          return zlib(filas);
                                      }()));
    int img = p.anadir(imagen_rgb_flate(900, 600, "/SMask " + ref(mascara)));
    Paginas pags(p);
    pags.pagina("q 144 0 0 96 0 0 cm /I Do Q", "<< /XObject << /I " + ref(img) + " >> >>");
    auto r = comprimir_pdf(pags.construir(), opciones(150));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->informe.imagenes_reducidas, 1u);  // la máscara no cuenta aparte
    auto doc = pdf::cargar(r->bytes);
    ASSERT_TRUE(doc);
    const pdf::Objeto* m = doc->objeto(pdf::IdObjeto{uint32_t(mascara), 0});
    ASSERT_TRUE(m && m->es_flujo());
    const auto& dm = m->como_flujo()->dic;
    EXPECT_EQ(entero(&dm, "Width"), 300);
    EXPECT_EQ(entero(&dm, "Height"), 200);
    // The rewritten rows carry no filter byte. If the old predictor parameters stayed, a reader
    // would take the first pixel of a row for one and shift the rest.
    EXPECT_FALSE(dm.contiene("DecodeParms"));
    auto filtros = nombres_de_filtros(dm.obtener("Filter"));
    EXPECT_TRUE(filtros.empty() || filtros == std::vector<std::string>{"FlateDecode"});
    auto planos = doc->datos_planos(*m->como_flujo());
    ASSERT_TRUE(planos);
    ASSERT_EQ(planos->size(), 300u * 200u);
    // After the reduction the edge lies at column 150 of 300. Columns 10 and 290 are far enough
    // from it for resampling to leave them exactly at 255 and 0.
    EXPECT_EQ(uint8_t((*planos)[10]), 255);
    EXPECT_EQ(uint8_t((*planos)[290]), 0);
    comprobar_qpdf("mascara.pdf", r->bytes);
    auto filas = pdfimages("mascara.pdf", r->bytes);
    // pdfimages gives the mask a row of its own, after the image it belongs to.
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[1].tipo, "smask");
    EXPECT_EQ(filas[1].ancho, 300);
}

// El lector de contenido no se confunde con cadenas, comentarios, imágenes en línea ni
// nombres con #xx; un contenido ilegible no cuenta.
TEST(Optimizar, ContenidoConSintaxisEnrevesada) {
    struct Caso { std::string contenido; int ancho; };
    // In the first case nothing but the last cm and Do may count. If the cm in the comment were
    // applied, the image would appear ten times larger and stay at 900. The inline data contains
    // the letters EI without space around them, which do not end the image; a cm with a name among
    // its operands is ignored; and /I#6d is /Im, since 6d is the code of m.
    Caso casos[] = {
        // 4 pulgadas a 150 ppp: 600 píxeles.
        {"% comentario 10 0 0 10 0 0 cm /Im Do\n"
         "q BT (texto con /Im Do y 1 0 0 1 0 0 cm \\) y \\( y (anidado)) Tj ET\n"
         "BI /W 2 /H 1 /CS /G /BPC 8 ID \x01EI\x02 EI\n"
         "[(a) 10 (b)] TJ << /MCID 0 >> BDC EMC\n"
         "1 0 0 1 /x 0 cm 288 0 0 192 0 0 cm /I#6d Do Q",
         600},
        // Cadena sin cerrar: el contenido no se lee y manda el tope (11 × 150 = 1650 ≥ 900).
        {"q 288 0 0 192 0 0 cm /Im Do Q (sin cerrar", 900},
        // Do con dos operandos o con un número: no es un Do válido.
        {"q 288 0 0 192 0 0 cm /Im /Im Do 5 Do Q", 900},
    };
    for (const auto& c : casos) {
        Pdf p;
        int img = p.anadir(imagen_rgb_flate(900, 600));
        Paginas pags(p);
        pags.pagina(c.contenido, "<< /XObject << /Im " + ref(img) + " >> >>");
        auto r = comprimir_pdf(pags.construir(), opciones(150));
        ASSERT_TRUE(r) << r.error().texto();
        // In the second case a valid Do comes before the unclosed string and would give 600 by
        // itself. The expected 900 shows that a content that fails partway is dropped whole,
        // including what was already read. Losing a use this way leaves the image larger, not
        // smaller.
        EXPECT_EQ(entero(dic_de(*pdf::cargar(r->bytes), img), "Width"), c.ancho) << c.contenido;
    }
}

// Formas anidadas: hasta 12 niveles bajo la página se siguen; la del 13 no.
TEST(Optimizar, FormasAnidadasHastaDoceNiveles) {
    for (int niveles : {12, 13}) {
        Pdf p;
        int img = p.anadir(imagen_rgb_flate(900, 600));
        int hijo = img;
        std::string nombre = "I";
        for (int i = 0; i < niveles; ++i) {
            // The chain is built from the inside out: the first form draws the image under the
            // name I, and each later one draws the previous form under the name F. hijo ends as
            // the outermost form, the one the page draws.
            hijo = p.anadir_flujo("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /" + nombre +
                                      " " + ref(hijo) + " >> >>",
                                  i == 0 ? "q 144 0 0 96 0 0 cm /I Do Q" : "/" + nombre + " Do");
            nombre = "F";
        }
        Paginas pags(p);
        pags.pagina("/F Do", "<< /XObject << /F " + ref(hijo) + " >> >>");
        auto r = comprimir_pdf(pags.construir(), opciones(150));
        ASSERT_TRUE(r) << r.error().texto();
        auto doc = pdf::cargar(r->bytes);
        // Con 12 se ve a 2 pulgadas (300 px); con 13 no se ve y manda el tope (11 × 150 = 1650 ≥ 900).
        EXPECT_EQ(entero(dic_de(*doc, img), "Width"), niveles == 12 ? 300 : 900) << niveles;
    }
}

TEST(Optimizar, QuitaLoPedidoYPodaLoSuelto) {
    Pdf p;
    int miniatura = p.anadir(Pdf::flujo("/Width 2 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8", std::string(12, 'a')));
    int js = p.anadir("<< /S /JavaScript /JS (app.alert\\(1\\)) >>");
    int arbol_js = p.anadir("<< /Names [(a) " + ref(js) + "] >>");
    // Holds two entries so that removing the scripts has to take out one key and leave /Dests, not
    // drop the whole dictionary.
    int nombres = p.anadir("<< /JavaScript " + ref(arbol_js) + " /Dests << >> >>");
    int xmp = p.anadir_flujo("/Type /Metadata /Subtype /XML", "<x:xmpmeta/>");
    int info = p.anadir("<< /Title (Informe) >>");
    int suelto = p.anadir("<< /Huerfano true >>");
    // Repeated text compresses well, so filtering the content makes it smaller.
    std::string texto_plano(400, 'B');
    Paginas pags(p);
    int pag = pags.pagina("BT /F1 12 Tf (" + texto_plano + ") Tj ET", "<< >>", "[0 0 612 792]",
                          "/Thumb " + ref(miniatura) + " /PieceInfo << /App << /Private 1 >> >>");
    // The script is reachable both from /OpenAction and from the name tree. Both paths must be cut
    // before the object can be dropped as unreachable.
    std::string entrada = pags.construir("/Names " + ref(nombres) + " /OpenAction " + ref(js) + " /Metadata " + ref(xmp) +
                                             " /PieceInfo << /X 1 >>",
                                         "/Info " + ref(info));
    (void)suelto;
    Opciones o = opciones();
    o.quitar_miniaturas = o.quitar_javascript = o.quitar_metadatos = true;
    auto r = comprimir_pdf(entrada, o);
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = pdf::cargar(r->bytes);
    ASSERT_TRUE(doc);
    const pdf::Diccionario* dp = dic_de(*doc, pag);
    EXPECT_FALSE(dp->contiene("Thumb"));
    EXPECT_FALSE(dp->contiene("PieceInfo"));
    const pdf::Diccionario* cat = doc->catalogo();
    ASSERT_TRUE(cat);
    EXPECT_FALSE(cat->contiene("OpenAction"));
    EXPECT_FALSE(cat->contiene("Metadata"));
    EXPECT_FALSE(cat->contiene("PieceInfo"));
    EXPECT_FALSE(dic_de(*doc, nombres)->contiene("JavaScript"));
    EXPECT_TRUE(dic_de(*doc, nombres)->contiene("Dests"));
    // Besides the keys, the objects themselves must be gone, the script tree included. suelto was
    // never referenced, so it goes whatever the options say.
    for (int quitado : {miniatura, js, arbol_js, xmp, suelto}) EXPECT_FALSE(doc->existe(pdf::IdObjeto{uint32_t(quitado), 0})) << quitado;
    // quitar_metadatos takes out the XMP stream, but the object that /Info refers to stays.
    EXPECT_TRUE(doc->existe(pdf::IdObjeto{uint32_t(info), 0}));
    // El contenido sin filtro queda con Flate.
    auto contenidos = doc->contenidos_pagina(pdf::IdObjeto{uint32_t(pag), 0});
    ASSERT_EQ(contenidos.size(), 1u);
    EXPECT_TRUE(dic_de(*doc, contenidos[0].numero)->obtener("Filter")->es_nombre("FlateDecode"));
    comprobar_qpdf("quitar.pdf", r->bytes);

    // Con todo desactivado se comprime y se poda igual, y no se quita nada pedido.
    r = comprimir_pdf(entrada, opciones());
    ASSERT_TRUE(r);
    doc = pdf::cargar(r->bytes);
    EXPECT_TRUE(doc->catalogo()->contiene("OpenAction"));
    EXPECT_TRUE(dic_de(*doc, pag)->contiene("Thumb"));
    EXPECT_FALSE(doc->existe(pdf::IdObjeto{uint32_t(suelto), 0}));
}

// Un documento que ya está optimizado vuelve byte a byte. (Una imagen JPEG sin reducir se
// vuelve a codificar si así ocupa menos: por eso aquí solo hay una imagen plana.)
TEST(Optimizar, SinGananciaDevuelveLaEntrada) {
    Pdf p;
    // Drawn at 144 × 96 points and 150 dpi, 300 × 200 is exactly its target size, so there is
    // nothing to reduce, and flat data is smaller in Flate than as JPEG.
    int plana = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 300 /Height 200 /ColorSpace /DeviceGray "
                                    "/BitsPerComponent 8 /Filter /FlateDecode",
                                    zlib(std::string(300 * 200, '\x80'))));
    Paginas pags(p);
    pags.pagina("q 144 0 0 96 0 0 cm /I Do Q BT /F1 12 Tf (" + std::string(300, 'x') + ") Tj ET",
                "<< /XObject << /I " + ref(plana) + " >> >>");
    auto r1 = comprimir_pdf(pags.construir(), opciones());
    ASSERT_TRUE(r1);
    EXPECT_LT(r1->informe.tamano_despues, r1->informe.tamano_antes);
    // La primera pasada copia los objetos intactos tal como venían; la segunda ya los
    // escribe en la forma del escritor; la tercera no gana nada.
    auto r2 = comprimir_pdf(r1->bytes, opciones());
    ASSERT_TRUE(r2) << r2.error().texto();
    auto r3 = comprimir_pdf(r2->bytes, opciones());
    ASSERT_TRUE(r3) << r3.error().texto();
    // Compared byte by byte: when a pass gains nothing the input itself is returned, not an
    // equivalent rewrite, and the sizes in the report match.
    EXPECT_EQ(r3->bytes, r2->bytes);
    EXPECT_EQ(r3->informe.tamano_despues, r3->informe.tamano_antes);
    EXPECT_EQ(r3->informe.imagenes_reducidas, 0u);
}

// Referencias a números que no existen, justo los que el escritor da a sus flujos de
// objetos y de referencias: no deben acabar apuntando a ellos.
TEST(Optimizar, ReferenciasRotasNoApuntanALoEscrito) {
    Pdf p;
    Paginas pags(p);
    pags.pagina("BT ET", "<< >>");
    std::string k;
    // Objetos 1 a 4; el escritor numerará desde el 5.
    for (int n = 5; n <= 9; ++n) k += ref(n) + " ";
    // The broken references go into three kinds of place: an array in the catalog, the trailer
    // and, just below, the list of pages.
    std::string entrada = pags.construir("/Extra [" + k + "]", "/Info " + ref(6));
    // Kids con las referencias rotas delante de la página de verdad.
    auto i = entrada.find("/Kids [");
    ASSERT_NE(i, std::string::npos);
    // 7 is the length of "/Kids [", so the references land right after the bracket. /Count still
    // says 1, and the page count expected below is 1 as well, so the entries that lead nowhere are
    // not taken for pages.
    entrada.insert(i + 7, k);
    // Los desplazamientos de la tabla ya no cuadran: el cargador la reconstruye.
    auto antes = pdf::cargar(entrada);
    ASSERT_TRUE(antes) << antes.error().texto();
    ASSERT_EQ(antes->num_paginas(), 1u);
    auto r = comprimir_pdf(entrada, opciones());
    ASSERT_TRUE(r) << r.error().texto();
    // If the input came back unchanged, the writer would not have given out any numbers and the
    // checks below would prove nothing.
    ASSERT_NE(r->bytes, entrada);
    auto despues = pdf::cargar(r->bytes);
    ASSERT_TRUE(despues);
    EXPECT_EQ(despues->num_paginas(), 1u);
    const pdf::Diccionario* cat = despues->catalogo();
    ASSERT_TRUE(cat);
    // In PDF a reference to an object that does not exist is equal to null. The elements must be
    // null themselves, since a number left in place could now belong to one of the new streams.
    for (const pdf::Objeto& e : *cat->obtener("Extra")->como_array()) EXPECT_TRUE(e.es_nulo());
    // A key whose value is null is the same as an absent key, so /Info disappears from the
    // trailer.
    EXPECT_FALSE(despues->trailer.contiene("Info"));
}

TEST(Optimizar, ErroresDeCarga) {
    auto r = comprimir_pdf("esto no es un PDF", opciones());
    ASSERT_FALSE(r);
    // rfind with position 0 tests for a prefix without searching further: the start of the message
    // is fixed and the rest is the loader's own reason.
    EXPECT_EQ(r.error().texto().rfind("no se pudo leer el PDF: ", 0), 0u) << r.error().texto();
    Pdf p;
    int cifrado = p.anadir("<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>");
    Paginas pags(p);
    pags.pagina("", "<< >>");
    r = comprimir_pdf(pags.construir("", "/Encrypt " + ref(cifrado) + " /ID [<00> <00>]"), opciones());
    ASSERT_FALSE(r);
    // The /O and /U strings are much shorter than a real handler needs, so the file may be turned
    // down while loading or later as protected. Either message will do, but the call must not
    // succeed.
    EXPECT_TRUE(r.error().texto() == "el documento está protegido: ábrelo con su contraseña antes de modificarlo" ||
                r.error().texto().rfind("no se pudo leer el PDF", 0) == 0)
        << r.error().texto();
}

// Entradas hostiles: bombas de descompresión, tamaños absurdos, formas que se dibujan unas
// a otras en abanico y cadenas Parent en bucle. Deben acabar pronto y sin caerse.
TEST(Optimizar, EntradasHostiles) {
    Pdf p;
    // 256 MB de ceros en 250 KB, declarados como imagen de 4000 × 4000 gris.
    std::string bomba;
    {
        z_stream z{};
        deflateInit(&z, 9);
        std::string ceros(1 << 20, '\0'), salida(1 << 16, '\0');
        for (int i = 0; i < 256; ++i) {
            z.next_in = reinterpret_cast<Bytef*>(ceros.data());
            z.avail_in = uInt(ceros.size());
            // A full output buffer means deflate may have more to give, so it is called again
            // until some room is left. Only the last of the 256 blocks of 1 MB asks to finish the
            // stream.
            do {
                z.next_out = reinterpret_cast<Bytef*>(salida.data());
                z.avail_out = uInt(salida.size());
                deflate(&z, i == 255 ? Z_FINISH : Z_NO_FLUSH);
                bomba.append(salida.data(), salida.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
    }
    int grande = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 4000 /Height 4000 /ColorSpace /DeviceGray /Filter /FlateDecode", bomba));
    // 100000 × 100000 is 10,000 million pixels, which does not fit in 32 bits. The size has to be
    // rejected before any memory is reserved for it.
    int enorme = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /ColorSpace /DeviceRGB /Filter /FlateDecode", bomba));
    int negativa = p.anadir(Pdf::flujo("/Type /XObject /Subtype /Image /Width -5 /Height 99999999999999 /ColorSpace /DeviceRGB", "x"));
    // Abanico: cada forma dibuja a la siguiente 200 veces, 8 niveles.
    int hoja = p.anadir(imagen_rgb_flate(16, 16));
    int hijo = hoja;
    std::string llamadas;
    for (int i = 0; i < 200; ++i) llamadas += "q 1 0 0 1 0 0 cm /X Do Q ";
    // Followed use by use this would be 200 to the 8th, about 2.56 × 10^18 draws. Eight levels are
    // within the twelve that are followed, so the depth limit does not cut it short: the work
    // itself has to be bounded.
    for (int i = 0; i < 8; ++i)
        hijo = p.anadir_flujo("/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X " + ref(hijo) + " >> >>",
                              llamadas);
    // Contenido que infla a 256 MB, más de lo que se acepta para un contenido.
    int contenido_bomba = p.anadir_flujo("/Filter /FlateDecode", bomba);
    // Y otro de 20 MB de operaciones, que sí se lee (sin guardarlo analizado entero).
    std::string ops;
    // Each line is 15 bytes, so this makes about 1.4 million operations.
    for (int i = 0; i < (20 << 20) / 15; ++i) ops += "1 0 0 1 0 0 cm\n";
    int contenido_ops = p.anadir_flujo("/Filter /FlateDecode", zlib(ops));
    Paginas pags(p);
    pags.pagina("/F Do", "<< /XObject << /F " + ref(hijo) + " /G " + ref(grande) + " /E " + ref(enorme) + " /N " +
                             ref(negativa) + " >> >>");
    // Created as a normal page so that its number enters the list of kids; its body is then
    // replaced. The last page is made the same way, with a proper Parent but no box or resources.
    int pag_bomba = pags.pagina("", "<< >>");
    // La página de la bomba usa el contenido inflable y un Parent que vuelve sobre sí mismo.
    pags.pdf.fijar(pag_bomba, "<< /Type /Page /Parent " + ref(pag_bomba) + " /Contents [" + ref(contenido_bomba) + "] >>");
    pags.pagina("", "<< >>");
    pags.pdf.fijar(pags.kids.back(), "<< /Type /Page /Parent " + ref(pags.arbol) + " /Contents " + ref(contenido_ops) + " >>");
    auto t0 = std::chrono::steady_clock::now();
    auto r = comprimir_pdf(pags.construir(), opciones());
    auto s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_LT(s, 120.0);  // sin colgarse (con ASan y la máquina cargada tarda bastante más)
    // La bomba de 4000 × 4000 sí se decodifica (solo se inflan sus 16 MB), las otras dos no.
    EXPECT_EQ(r->informe.imagenes_omitidas, 2u);
}

// Todo el corpus de archivos dañados: la pasada termina (con error o resultado) y lo que
// devuelve se vuelve a cargar y tiene las mismas páginas.
TEST(Optimizar, CorpusDeArchivosDanados) {
    std::vector<std::filesystem::path> archivos;
    std::error_code ec;
    // With an error code the iterator does not throw when the directory is missing: the loop
    // simply does not run and the test is skipped below.
    for (const auto& e : std::filesystem::directory_iterator(BREVIAN_CORPUS, ec))
        if (e.is_regular_file() && e.path().extension() == ".pdf") archivos.push_back(e.path());
    if (archivos.empty()) GTEST_SKIP() << "no está el corpus en " << BREVIAN_CORPUS;
    // Directory order is not fixed, so sorting makes every run go through the files in the same
    // order.
    std::sort(archivos.begin(), archivos.end());
    int comprimidos = 0;
    Opciones o = opciones(72, 50);
    o.quitar_miniaturas = o.quitar_javascript = o.quitar_metadatos = true;
    for (const auto& ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        std::ifstream f(ruta, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto r = comprimir_pdf(bytes, o);
        // Turning down a damaged file is a valid outcome, as long as the error says something.
        if (!r) {
            EXPECT_FALSE(r.error().texto().empty());
            continue;
        }
        EXPECT_EQ(r->informe.tamano_antes, bytes.size());
        EXPECT_EQ(r->informe.tamano_despues, r->bytes.size());
        // The result may equal the input but not exceed it, since a rewrite without gain gives the
        // input back.
        EXPECT_LE(r->bytes.size(), bytes.size());
        // The input came back as it was, so there is nothing new to load or compare.
        if (r->bytes == bytes) continue;
        ++comprimidos;
        auto antes = pdf::cargar(bytes);
        auto despues = pdf::cargar(r->bytes);
        ASSERT_TRUE(despues) << despues.error().texto();
        EXPECT_EQ(despues->num_paginas(), antes->num_paginas());
    }
    // Without this the test would also pass if nearly every file were refused or returned
    // untouched.
    EXPECT_GT(comprimidos, 100);
}
