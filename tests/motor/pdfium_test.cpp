#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <random>
#include <thread>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::pdfium;
namespace fs = std::filesystem;

namespace {

// Carpeta temporal que se borra al final.
struct Carpeta {
    fs::path ruta;
    Carpeta() {
        char plantilla[] = "/tmp/brevian-pdfium-XXXXXX";
        ruta = mkdtemp(plantilla);
    }
    ~Carpeta() { fs::remove_all(ruta); }
};

// Cambia BREVIAN_PDFIUM mientras vive y la deja como estaba.
struct Variable {
    std::optional<std::string> antes;
    explicit Variable(const fs::path& valor) {
        if (const char* v = std::getenv("BREVIAN_PDFIUM")) antes = v;
        setenv("BREVIAN_PDFIUM", valor.c_str(), 1);
    }
    ~Variable() {
        if (antes)
            setenv("BREVIAN_PDFIUM", antes->c_str(), 1);
        else
            unsetenv("BREVIAN_PDFIUM");
    }
};

const Pdfium& pdfium_real() {
    auto p = inicializar_pdfium();
    if (!p) throw std::runtime_error(p.error().texto());
    return **p;
}

}  // namespace

TEST(Pdfium, CarpetaSinBibliotecaDaElErrorConSuRutaYLuegoSePuedeCargar) {
    const char* real = std::getenv("BREVIAN_PDFIUM");
    ASSERT_NE(real, nullptr) << "las pruebas esperan BREVIAN_PDFIUM";
    Carpeta vacia;
    const std::string esperado =
        "no se pudo cargar PDFium desde " + (vacia.ruta / "libpdfium.so").string() + ": ";
    {
        Variable v(vacia.ruta);
        EXPECT_EQ(ruta_pdfium(), vacia.ruta / "libpdfium.so");
        auto cargada = Pdfium::cargar(ruta_pdfium());
        ASSERT_FALSE(cargada);
        EXPECT_EQ(cargada.error().texto().rfind(esperado, 0), 0u) << cargada.error().texto();
        EXPECT_GT(cargada.error().texto().size(), esperado.size());  // lleva la causa
        if (!pdfium_instalado()) {
            auto r = inicializar_pdfium();
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().texto().rfind(esperado, 0), 0u) << r.error().texto();
            EXPECT_EQ(pdfium_instalado(), nullptr);
        }
    }
    // El intento fallido no dejó nada instalado: ahora carga, y una segunda vez da la misma.
    auto a = inicializar_pdfium();
    ASSERT_TRUE(a) << a.error().texto();
    auto b = inicializar_pdfium();
    ASSERT_TRUE(b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(pdfium_instalado(), *a);
}

TEST(Pdfium, BibliotecaQueNoEsPdfiumOQueNoEsUnaBiblioteca) {
    Carpeta c;
    const auto ruta = c.ruta / "libpdfium.so";
    {
        std::ofstream(ruta) << "no soy una biblioteca";
        auto r = Pdfium::cargar(ruta);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mensaje(), "no se pudo cargar PDFium desde " + ruta.string());
    }
    // Una biblioteca de verdad a la que le faltan las funciones de la tabla.
    fs::remove(ruta);
    for (const char* z : {"/lib/x86_64-linux-gnu/libz.so.1", "/usr/lib/x86_64-linux-gnu/libz.so.1"}) {
        if (fs::exists(z)) {
            fs::create_symlink(z, ruta);
            break;
        }
    }
    if (!fs::exists(ruta)) GTEST_SKIP() << "no hay libz.so.1";
    auto r = Pdfium::cargar(ruta);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "no se pudo cargar PDFium desde " + ruta.string() +
                                     ": la biblioteca no exporta FPDF_InitLibraryWithConfig");
}

TEST(Pdfium, DocumentoYPaginaMantienenVivoLoQueNecesitan) {
    const Pdfium& p = pdfium_real();
    Pagina pagina;
    {
        auto bytes = std::make_shared<const std::string>(
            prueba::pdf_prueba({{612, 792, 0}, {300, 400, 90}}));
        auto doc = Documento::abrir(p, bytes);
        ASSERT_TRUE(doc) << doc.error().texto();
        bytes.reset();  // sólo el documento guarda los bytes
        EXPECT_EQ(doc->paginas(), 2);
        auto t = doc->tamano_pagina(1);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->width, 400);
        EXPECT_EQ(t->height, 300);
        auto pg = Pagina::cargar(*doc, 0);
        ASSERT_TRUE(pg) << pg.error().texto();
        pagina = std::move(*pg);
    }
    // El documento ya no tiene otro dueño que la página.
    EXPECT_EQ(pagina.ancho(), 612);
    EXPECT_EQ(pagina.alto(), 792);
    auto texto = TextoPagina::cargar(pagina);
    ASSERT_TRUE(texto);
    auto g = p.bloquear();
    EXPECT_EQ(g->FPDFText_CountChars(texto->crudo(g)), 4);
}

TEST(Pdfium, ErroresDeApertura) {
    const Pdfium& p = pdfium_real();
    auto basura = Documento::abrir_codigo(p, std::make_shared<const std::string>("%PDF-1.4 nada"));
    ASSERT_FALSE(basura);
    EXPECT_EQ(basura.error(), FPDF_ERR_FORMAT);
    auto vacio = Documento::abrir(p, nullptr);
    ASSERT_FALSE(vacio);
    auto pg = Pagina::cargar(*Documento::abrir(p, std::make_shared<const std::string>(
                                                      prueba::pdf_simple(1))),
                             3);
    EXPECT_FALSE(pg);
}

TEST(Pdfium, Utf16AUtf8) {
    using namespace std::string_literals;
    EXPECT_EQ(utf16le_a_utf8("i\0v\0\0\0"s), "iv");
    EXPECT_EQ(utf16le_a_utf8("\xF1\0"s), "ñ");
    EXPECT_EQ(utf16le_a_utf8("\x3D\xD8\x00\xDE"s), "\xF0\x9F\x98\x80");  // U+1F600
    EXPECT_EQ(utf16le_a_utf8("\x3D\xD8"s), std::nullopt);               // sustituto suelto
}

TEST(Pdfium, VariosHilosLlamanAPdfiumSinPisarse) {
    const Pdfium& p = pdfium_real();
    auto bytes = std::make_shared<const std::string>(prueba::pdf_simple(6, "hilos"));
    std::vector<std::thread> hilos;
    std::atomic<int> fallos{0};
    for (int h = 0; h < 4; ++h) {
        hilos.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                auto doc = Documento::abrir(p, bytes);
                if (!doc || doc->paginas() != 6) {
                    ++fallos;
                    continue;
                }
                auto pg = Pagina::cargar(*doc, i % 6);
                auto tx = pg ? TextoPagina::cargar(*pg) : Resultado<TextoPagina>(fallo("x"));
                if (!tx) {
                    ++fallos;
                    continue;
                }
                auto g = p.bloquear();
                if (g->FPDFText_CountChars(tx->crudo(g)) != 5) ++fallos;
            }
        });
    }
    for (auto& h : hilos) h.join();
    EXPECT_EQ(fallos.load(), 0);
}

TEST(Pdfium, DocumentoConFormularioSeDibujaYSeGuarda) {
    const Pdfium& p = pdfium_real();
    prueba::PaginaPrueba pag;
    pag.contenido = "0 0 0 rg 100 600 200 100 re f";
    pag.extra = "/Annots [6 0 R]";
    auto bytes = std::make_shared<const std::string>(prueba::pdf_prueba(
        {pag}, "/AcroForm << /Fields [6 0 R] /NeedAppearances true >> ",
        {"<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /V (valor) /Rect [100 100 300 130] "
         "/P 4 0 R /DA (/Helv 12 Tf 0 g) /F 4 >>"}));
    auto doc = Documento::abrir(p, bytes);
    ASSERT_TRUE(doc) << doc.error().texto();
    EXPECT_TRUE(doc->tiene_formulario());
    EXPECT_FALSE(Documento::abrir(p, std::make_shared<const std::string>(prueba::pdf_simple(1)))
                     ->tiene_formulario());
    auto pg = Pagina::cargar(*doc, 0);
    ASSERT_TRUE(pg);
    auto mapa = MapaBits::crear(p, 612, 792, FPDFBitmap_BGRA);
    ASSERT_TRUE(mapa);
    {
        auto g = p.bloquear();
        FPDF_BITMAP b = mapa->crudo(g);
        EXPECT_TRUE(g->FPDFBitmap_FillRect(b, 0, 0, 612, 792, 0xFFFFFFFF));
        g->FPDF_RenderPageBitmap(b, pg->crudo(g), 0, 0, 612, 792, 0, FPDF_ANNOT);
        g->FPDF_FFLDraw(doc->formulario(g), b, pg->crudo(g), 0, 0, 612, 792, 0, FPDF_ANNOT);
        auto* px = static_cast<const uint8_t*>(g->FPDFBitmap_GetBuffer(b));
        int paso = g->FPDFBitmap_GetStride(b);
        // El rectángulo negro (arriba, a 142 puntos del borde) y el blanco del fondo.
        EXPECT_EQ(px[150 * paso + 150 * 4], 0);
        EXPECT_EQ(px[10 * paso + 10 * 4], 255);
    }
    auto guardado = guardar_pdfium(*doc);
    ASSERT_TRUE(guardado) << guardado.error().texto();
    auto otra = Documento::abrir(p, std::make_shared<const std::string>(std::move(*guardado)));
    ASSERT_TRUE(otra);
    EXPECT_EQ(otra->paginas(), 1);
}

namespace {

// Píxeles de la página a escala 1 (BGRx), o vacío si no se dibuja.
std::string pixeles(const Documento& doc, int indice) {
    auto pg = Pagina::cargar(doc, indice);
    if (!pg) return {};
    int w = static_cast<int>(pg->ancho()), h = static_cast<int>(pg->alto());
    auto mapa = MapaBits::crear(doc.pdfium(), w, h, FPDFBitmap_BGRx);
    if (!mapa) return {};
    auto g = doc.pdfium().bloquear();
    g->FPDFBitmap_FillRect(mapa->crudo(g), 0, 0, w, h, 0xFFFFFFFF);
    g->FPDF_RenderPageBitmap(mapa->crudo(g), pg->crudo(g), 0, 0, w, h, 0, 0);
    auto* px = static_cast<const char*>(g->FPDFBitmap_GetBuffer(mapa->crudo(g)));
    return std::string(px, static_cast<std::size_t>(g->FPDFBitmap_GetStride(mapa->crudo(g))) * h);
}

}  // namespace

// Una revisión hecha de trozos (cortados por cualquier sitio, y una sección incremental al
// final) se lee por bloques igual que sus bytes seguidos.
TEST(Pdfium, RevisionEnTrozosSeLeeComoSusBytesSeguidos) {
    const Pdfium& p = pdfium_real();
    std::string base = prueba::pdf_prueba({{612, 792, 0}, {300, 400, 0}, {200, 200, 0}});
    auto modelo = pdf::cargar(base);
    ASSERT_TRUE(modelo);
    modelo->abrir_diario();
    auto pagina = modelo->paginas().at(2);
    modelo->objeto_mut(pagina)->como_diccionario()->fijar("Rotate", pdf::Objeto(90));
    pdf::Diario cambios = modelo->cerrar_diario();
    auto sec = pdf::escribir_incremental(*modelo, cambios, base.size(), modelo->startxref());
    ASSERT_TRUE(sec);
    // Cortes en la cabecera, a mitad y dentro de las referencias cruzadas.
    pdf::Segmentos trozos;
    std::size_t desde = 0;
    for (std::size_t corte : {std::size_t{7}, base.size() / 2, base.size() - 30, base.size()}) {
        trozos = trozos.con(pdf::Bytes(base.substr(desde, corte - desde)));
        desde = corte;
    }
    trozos = trozos.con(pdf::Bytes(sec->bytes));
    ASSERT_EQ(trozos.trozos().size(), 5u);
    const std::string seguidos = trozos.concatenar();
    ASSERT_EQ(seguidos, base + sec->bytes);

    auto en_trozos = Documento::abrir_segmentos(p, trozos, &*modelo);
    ASSERT_TRUE(en_trozos) << en_trozos.error().texto();
    auto juntos = Documento::abrir(p, std::make_shared<const std::string>(seguidos));
    ASSERT_TRUE(juntos);
    ASSERT_EQ(en_trozos->paginas(), 3);
    auto t = en_trozos->tamano_pagina(1);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 400);  // girada por la sección incremental
    EXPECT_EQ(t->height, 300);
    for (int i = 0; i < 3; ++i) {
        std::string a = pixeles(*en_trozos, i);
        EXPECT_FALSE(a.empty());
        EXPECT_TRUE(a == pixeles(*juntos, i)) << "página " << i + 1;
    }
    // Unos trozos que no son un PDF dan el error de PDFium.
    auto mal = Documento::abrir_segmentos_codigo(
        p, pdf::Segmentos(pdf::Bytes(std::string("%PDF-1.7 "))).con(pdf::Bytes(std::string("nada"))));
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error(), FPDF_ERR_FORMAT);
}

namespace {

// Una página de 612 × 792 con "Hola mundo" a 36 puntos en una fuente no incrustada (las
// TrueType, con descriptor y anchuras).
std::string pdf_fuente_no_incrustada(const std::string& subtipo, const std::string& base, int banderas) {
    std::string fuente = "<< /Type /Font /Subtype /" + subtipo + " /BaseFont /" + base +
                         " /Encoding /WinAnsiEncoding";
    // Con las anchuras en el PDF, el texto ocupa lo mismo con cualquier cara.
    if (subtipo == "TrueType") {
        fuente += " /FirstChar 32 /LastChar 126 /Widths [278";
        for (int c = 33; c <= 126; ++c) fuente += " 556";
        fuente += "] /FontDescriptor 6 0 R";
    }
    fuente += " >>";
    return prueba::armar_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", fuente,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
         "/Contents 5 0 R >>",
         prueba::flujo("BT /F1 36 Tf 72 600 Td (Hola mundo) Tj ET"),
         brevian::formatear("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [-200 -250 1200 950] "
                            "/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 >>",
                            base, banderas)});
}

// Grises de pdftoppm a 72 ppp (612 × 792), o vacío si no se pudo.
std::string grises_pdftoppm(const std::string& bytes) {
    Carpeta c;
    std::ofstream(c.ruta / "e.pdf", std::ios::binary) << bytes;
    std::string orden = "pdftoppm -gray -r 72 -singlefile '" + (c.ruta / "e.pdf").string() + "' '" +
                        (c.ruta / "s").string() + "' 2>/dev/null";
    if (std::system(orden.c_str()) != 0) return {};
    std::ifstream f(c.ruta / "s.pgm", std::ios::binary);
    std::string pgm((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const std::string cabecera = "P5\n612 792\n255\n";
    if (pgm.rfind(cabecera, 0) != 0) return {};
    return pgm.substr(cabecera.size());
}

// Tinta de la página 0 comparada con la de pdftoppm: nada fuera de su caja (con 12 puntos de
// margen), y entre la mitad y el doble de la suya. Da el texto de la página.
std::u16string comparar_con_pdftoppm(const Pdfium& p, const std::string& bytes) {
    const std::string oraculo = grises_pdftoppm(bytes);
    EXPECT_EQ(oraculo.size(), 612u * 792u) << "pdftoppm";
    if (oraculo.size() != 612u * 792u) return {};
    auto doc = Documento::abrir(p, std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(doc) << doc.error().texto();
    if (!doc) return {};
    const std::string bgrx = pixeles(*doc, 0);
    EXPECT_EQ(bgrx.size(), 612u * 792u * 4u);
    if (bgrx.size() != 612u * 792u * 4u) return {};

    int x0 = 612, y0 = 792, x1 = -1, y1 = -1;
    long tinta_oraculo = 0;
    for (int y = 0; y < 792; ++y)
        for (int x = 0; x < 612; ++x)
            if (static_cast<unsigned char>(oraculo[y * 612 + x]) < 128) {
                ++tinta_oraculo;
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    EXPECT_GT(tinta_oraculo, 500);
    x0 -= 12, y0 -= 12, x1 += 12, y1 += 12;
    long dentro = 0, fuera = 0;
    for (int y = 0; y < 792; ++y)
        for (int x = 0; x < 612; ++x)
            if (static_cast<unsigned char>(bgrx[(y * 612 + x) * 4 + 1]) < 128)
                ++(x >= x0 && x <= x1 && y >= y0 && y <= y1 ? dentro : fuera);
    EXPECT_EQ(fuera, 0);
    EXPECT_GT(dentro, tinta_oraculo / 2);
    EXPECT_LT(dentro, tinta_oraculo * 2);

    auto pg = Pagina::cargar(*doc, 0);
    EXPECT_TRUE(pg);
    if (!pg) return {};
    auto texto = TextoPagina::cargar(*pg);
    EXPECT_TRUE(texto);
    if (!texto) return {};
    auto g = p.bloquear();
    std::u16string leido;
    for (int i = 0, n = g->FPDFText_CountChars(texto->crudo(g)); i < n; ++i)
        leido += static_cast<char16_t>(g->FPDFText_GetUnicode(texto->crudo(g), i));
    return leido;
}

// Una fuente CID TrueType no incrustada: los códigos de `texto` (UTF-8 de un carácter cada
// uno) en `codificacion`, con ToUnicode si la codificación es Identity-H.
std::string pdf_cid_no_incrustada(const std::string& base, const std::string& codificacion,
                                  const std::string& orden, const std::string& hex, const std::string& tounicode,
                                  int banderas) {
    std::string tipo0 = "<< /Type /Font /Subtype /Type0 /BaseFont /" + base + " /Encoding /" + codificacion +
                        " /DescendantFonts [6 0 R]" + (tounicode.empty() ? "" : " /ToUnicode 8 0 R") + " >>";
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", tipo0,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R >>",
        prueba::flujo("BT /F1 36 Tf 40 600 Td <" + hex + "> Tj ET"),
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + base + " /CIDSystemInfo << /Registry (Adobe) /Ordering (" +
            orden + ") /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 >>",
        brevian::formatear("<< /Type /FontDescriptor /FontName /{} /Flags {} /FontBBox [-200 -250 1200 950] "
                           "/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 120 >>",
                           base, banderas)};
    if (!tounicode.empty()) objetos.push_back(prueba::flujo(tounicode));
    return prueba::armar_pdf(objetos);
}

}  // namespace

// Un texto en una fuente no incrustada (de las 14 estándar, de una familia instalada, con
// estilo en el nombre o de una que no hay) se dibuja donde lo dibuja pdftoppm, con una tinta
// parecida y nada fuera, y se lee igual.
TEST(Pdfium, FuenteNoIncrustadaSeDibujaDondeElTexto) {
    const Pdfium& p = pdfium_real();
    struct Caso {
        const char* subtipo;
        const char* base;
        int banderas;
    };
    const Caso casos[] = {
        {"Type1", "Helvetica", 0},          {"Type1", "Times-Roman", 0},
        {"Type1", "Courier-Bold", 0},       {"TrueType", "LiberationSerif", 34},
        {"TrueType", "DejaVuSans,Bold", 32}, {"TrueType", "ABCDEF+NotoSans-Italic", 96},
        {"TrueType", "Garamond", 34},       {"TrueType", "NimbusMonoPS-Regular", 33},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.base);
        EXPECT_EQ(comparar_con_pdftoppm(p, pdf_fuente_no_incrustada(c.subtipo, c.base, c.banderas)), u"Hola mundo");
    }
}

// Una CID TrueType no incrustada se dibuja con una cara del sistema que tenga sus letras:
// «Arial,Bold» Identity-H con texto cirílico (Liberation Sans), y una de nombre en GB2312
// con texto chino en GBK-EUC-H (la CJK de reserva).
TEST(Pdfium, FuenteCidNoIncrustadaSeDibujaConUnaDelSistema) {
    const Pdfium& p = pdfium_real();
    const std::u16string ruso = u"Номер полиса";
    std::string hex, bf;
    std::u16string distintos;
    for (char16_t c : ruso)
        if (distintos.find(c) == std::u16string::npos) distintos += c;
    auto cid = [&](char16_t c) { return static_cast<unsigned>(distintos.find(c)) + 3; };
    char b[32];
    for (char16_t c : ruso) {
        std::snprintf(b, sizeof b, "%04X", cid(c));
        hex += b;
    }
    for (char16_t c : distintos) {
        std::snprintf(b, sizeof b, "<%04X> <%04X>\n", cid(c), static_cast<unsigned>(c));
        bf += b;
    }
    const std::string tounicode =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def "
        "/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n" +
        std::to_string(distintos.size()) + " beginbfchar\n" + bf +
        "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    {
        SCOPED_TRACE("Arial,Bold");
        EXPECT_EQ(comparar_con_pdftoppm(p, pdf_cid_no_incrustada("Arial,Bold", "Identity-H", "Identity", hex,
                                                                 tounicode, 32)),
                  ruso);
    }
    FcInit();
    FcPattern* chino = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=zh-cn"));
    FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* hay = FcFontList(nullptr, chino, os);
    const bool con_cjk = hay && hay->nfont > 0;
    if (hay) FcFontSetDestroy(hay);
    FcObjectSetDestroy(os);
    FcPatternDestroy(chino);
    if (!con_cjk) GTEST_SKIP() << "no hay una fuente china instalada (scripts/dependencias.sh)";
    SCOPED_TRACE("GB2312");
    // 宋体 en GB2312 como nombre, y 中文测试 en GBK.
    EXPECT_EQ(comparar_con_pdftoppm(p, pdf_cid_no_incrustada("#CB#CE#CC#E5", "GBK-EUC-H", "GB1",
                                                             "D6D0CEC4B2E2CAD4", "", 6)),
              u"中文测试");
}

namespace {

// Lo que da FPDF_SYSFONTINFO para una cara: nombre, datos del archivo y bits de estilo de
// su tabla 'head' (1: negrita, 2: cursiva).
struct CaraPedida {
    std::string nombre;
    unsigned long tam = 0, coleccion = 0;
    std::string datos, head, cmap;
    // ¿Tiene la cara este carácter? (subtabla de formato 4 o 12 de su cmap)
    bool tiene(char32_t u) const;
    int estilo() const {
        return head.size() >= 46 ? (static_cast<unsigned char>(head[44]) << 8) | static_cast<unsigned char>(head[45])
                                 : -1;
    }
};

bool CaraPedida::tiene(char32_t u) const {
    auto n16 = [&](std::size_t i) -> uint32_t {
        return i + 2 <= cmap.size() ? (static_cast<unsigned char>(cmap[i]) << 8) | static_cast<unsigned char>(cmap[i + 1]) : 0;
    };
    auto n32 = [&](std::size_t i) { return (n16(i) << 16) | n16(i + 2); };
    for (uint32_t k = 0, tablas = n16(2); k < tablas; ++k) {
        const std::size_t t = n32(4 + 8 * k + 4);
        if (n16(t) == 12) {
            for (uint32_t g = 0, grupos = n32(t + 12); g < grupos; ++g) {
                const std::size_t e = t + 16 + 12 * g;
                if (u >= n32(e) && u <= n32(e + 4)) return true;
            }
        } else if (n16(t) == 4 && u <= 0xFFFF) {
            const uint32_t segs = n16(t + 6) / 2;
            for (uint32_t s = 0; s < segs; ++s) {
                const uint32_t fin = n16(t + 14 + 2 * s), ini = n16(t + 16 + 2 * segs + 2 * s);
                if (u >= ini && u <= fin && fin != 0xFFFF) return true;
            }
        }
    }
    return false;
}

std::optional<CaraPedida> pedir(int peso, bool cursiva, int juego, const char* cara, int paso = 0) {
    auto g = pdfium_real().bloquear();
    FPDF_SYSFONTINFO* info = fuentes_sistema_pdfium(g->FPDF_AddInstalledFont);
    void* h = info->MapFont(info, peso, cursiva, juego, paso, cara, nullptr);
    if (!h) return std::nullopt;
    CaraPedida r;
    r.nombre.resize(info->GetFaceName(info, h, nullptr, 0));
    info->GetFaceName(info, h, r.nombre.data(), r.nombre.size());
    if (!r.nombre.empty()) r.nombre.pop_back();
    r.tam = info->GetFontData(info, h, 0, nullptr, 0);
    r.coleccion = info->GetFontData(info, h, 0x74746366, nullptr, 0);
    r.datos.resize(r.tam);
    EXPECT_EQ(info->GetFontData(info, h, 0, reinterpret_cast<unsigned char*>(r.datos.data()), r.tam), r.tam);
    const unsigned int head = 0x68656164;
    r.head.resize(info->GetFontData(info, h, head, nullptr, 0));
    info->GetFontData(info, h, head, reinterpret_cast<unsigned char*>(r.head.data()), r.head.size());
    const unsigned int cmap = 0x636D6170;
    r.cmap.resize(info->GetFontData(info, h, cmap, nullptr, 0));
    info->GetFontData(info, h, cmap, reinterpret_cast<unsigned char*>(r.cmap.data()), r.cmap.size());
    EXPECT_EQ(info->GetFontCharset(info, h), juego);
    info->DeleteFont(info, h);
    return r;
}

}  // namespace

// Toda petición acaba en una cara que tiene las letras de su juego de caracteres: la familia
// pedida (sin etiqueta ni estilo, sin espacios), su sustituta (Arial → Liberation Sans), y si
// no hay, la más parecida por serifa, paso fijo y escritura. Sólo las de símbolos se quedan
// sin cara: PDFium trae las suyas.
TEST(Pdfium, FuentesDelSistemaPorFamiliaYEstilo) {
    struct Caso {
        int peso;
        bool cursiva;
        int juego;
        int paso;
        const char* cara;
        const char* familia;  // nulo: ninguna cara; "": cualquiera con `contiene` en el nombre
        const char* contiene;
        char32_t letra;       // que la cara debe tener
        int estilo;           // bits de 'head' (-1: no se mira)
    };
    const Caso casos[] = {
        {400, false, 0, 0, "Liberation Serif", "Liberation Serif", "", U'a', 0},
        {700, false, 0, 0, "LiberationSans", "Liberation Sans", "", U'a', 1},
        {400, true, 0, 0, "ABCDEF+Liberation Mono", "Liberation Mono", "", U'a', 2},
        {700, true, 204, 0, "Liberation Sans", "Liberation Sans", "", U'ж', 3},
        {700, false, 0, 0, "Arial,Bold", "Liberation Sans", "", U'ж', 1},
        {400, false, 0, 0, "Arial", "Liberation Sans", "", U'a', 0},
        {400, false, 0, 0, "TimesNewRomanPS-ItalicMT", "Liberation Serif", "", U'a', 2},
        {700, false, 0, 0, "Helvetica-Bold", "Liberation Sans", "", U'a', 1},
        {400, false, 0, 0, "Times-Roman", "Liberation Serif", "", U'a', 0},
        {400, false, 0, 1, "Courier", "Liberation Mono", "", U'a', 0},
        {400, false, 161, 0, "Arial", "Liberation Sans", "", U'α', 0},
        {400, false, 162, 0, "Arial", "Liberation Sans", "", U'ğ', 0},
        {400, false, 163, 0, "Arial", "Liberation Sans", "", U'ư', 0},
        {400, false, 186, 0, "Arial", "Liberation Sans", "", U'ų', 0},
        {400, false, 238, 0, "CourierNew", "Liberation Mono", "", U'ł', 0},
        {400, false, 0, 0, "Zzqxw Inexistente", "", "", U'a', -1},
        {400, false, 0, 16, "Zzqxw Inexistente", "", "Serif", U'a', -1},
        {400, false, 0, 1, "", "", "Mono", U'a', -1},
        {400, false, 204, 0, "Zzqxw", "", "", U'я', -1},
        {400, false, 161, 16, "Zzqxw", "", "", U'α', -1},
        {400, false, 0, 0, "Symbol", nullptr, "", 0, -1},
        {400, false, 0, 0, "ZapfDingbats", nullptr, "", 0, -1},
        {400, false, 2, 0, "Zzqxw Simbolos", nullptr, "", 0, -1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(std::string(c.cara) + " juego " + std::to_string(c.juego) + " paso " + std::to_string(c.paso));
        auto r = pedir(c.peso, c.cursiva, c.juego, c.cara, c.paso);
        if (!c.familia) {
            EXPECT_FALSE(r) << r->nombre;
            continue;
        }
        ASSERT_TRUE(r);
        if (*c.familia) {
            EXPECT_EQ(r->nombre, c.familia);
        }
        EXPECT_NE(r->nombre.find(c.contiene), std::string::npos) << r->nombre;
        ASSERT_GT(r->tam, 1000u);
        EXPECT_TRUE(r->tiene(c.letra)) << r->nombre;
        if (c.estilo >= 0) {
            EXPECT_EQ(r->estilo() & 3, c.estilo);
        }
    }
    // Chino, japonés y coreano (de nombre en GB2312, o que no hay): una cara con su escritura,
    // si hay alguna instalada.
    struct Cjk {
        int juego;
        const char* cara;
        char32_t letra;
    };
    const Cjk cjk[] = {{134, "\xCB\xCE\xCC\xE5", U'中'}, {128, "MS Mincho", U'あ'}, {129, "Batang", U'가'},
                       {136, "MingLiU", U'國'}};
    for (const Cjk& c : cjk) {
        SCOPED_TRACE(c.juego);
        FcInit();
        FcCharSet* cs = FcCharSetCreate();
        FcCharSetAddChar(cs, c.letra);
        FcPattern* pat = FcPatternCreate();
        FcPatternAddCharSet(pat, FC_CHARSET, cs);
        FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
        FcFontSet* fs = FcFontList(nullptr, pat, os);
        const bool hay = fs && fs->nfont > 0;
        if (fs) FcFontSetDestroy(fs);
        FcObjectSetDestroy(os);
        FcPatternDestroy(pat);
        FcCharSetDestroy(cs);
        auto r = pedir(400, false, c.juego, c.cara);
        if (!hay) continue;
        ASSERT_TRUE(r);
        EXPECT_TRUE(r->tiene(c.letra)) << r->nombre;
    }
}

namespace {

// Colección TrueType con esas caras, en ese orden (cada una con sus tablas detrás de su
// directorio, desplazadas a su sitio).
std::string coleccion_ttc(const std::vector<std::string>& caras) {
    auto poner32 = [](std::string& s, std::size_t en, uint32_t v) {
        for (int i = 0; i < 4; ++i) s[en + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    auto leer32 = [](const std::string& s, std::size_t en) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[en + i]);
        return v;
    };
    std::string r = std::string("ttcf\0\1\0\0", 8) + std::string(4 + 4 * caras.size(), '\0');
    poner32(r, 8, static_cast<uint32_t>(caras.size()));
    for (std::size_t i = 0; i < caras.size(); ++i) {
        r.resize((r.size() + 3) & ~std::size_t{3}, '\0');
        const auto base = static_cast<uint32_t>(r.size());
        poner32(r, 12 + 4 * i, base);
        std::string c = caras[i];
        const unsigned tablas = (static_cast<unsigned char>(c[4]) << 8) | static_cast<unsigned char>(c[5]);
        for (unsigned t = 0; t < tablas; ++t) poner32(c, 12 + 16 * t + 8, leer32(c, 12 + 16 * t + 8) + base);
        r += c;
    }
    return r;
}

std::string leer_archivo(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

// Una cara que no es la primera de su colección: PDFium recibe la colección entera y, por la
// tabla 0, dónde empieza la cara; sus tablas son las de esa cara.
TEST(Pdfium, FuenteDelSistemaEnUnaColeccion) {
    const fs::path propias = fs::path(BREVIAN_FUENTE) / "fuentes";
    const std::string primera = leer_archivo(propias / "LiberationSans-Regular.ttf");
    const std::string segunda = leer_archivo(propias / "SourceSerif4_400Regular.ttf");
    if (primera.empty() || segunda.empty()) GTEST_SKIP() << "faltan fuentes en " << propias;
    Carpeta c;
    const std::string ttc = coleccion_ttc({primera, segunda});
    std::ofstream(c.ruta / "dos.ttc", std::ios::binary) << ttc;
    ASSERT_TRUE(FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>((c.ruta / "dos.ttc").c_str())));

    auto r = pedir(400, false, 0, "Source Serif 4");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->nombre, "Source Serif 4");
    EXPECT_EQ(r->coleccion, ttc.size());
    const std::size_t desplazamiento = (12 + 8 + primera.size() + 3) & ~std::size_t{3};
    EXPECT_EQ(r->tam, ttc.size() - desplazamiento);
    // Su 'head' es el de la segunda cara (el de la primera tiene otra fecha y otra caja).
    auto g = pdfium_real().bloquear();
    FPDF_SYSFONTINFO* info = fuentes_sistema_pdfium(g->FPDF_AddInstalledFont);
    void* h = info->MapFont(info, 400, false, 0, 0, "Source Serif 4", nullptr);
    ASSERT_NE(h, nullptr);
    std::string todo(ttc.size(), '\0');
    EXPECT_EQ(info->GetFontData(info, h, 0x74746366, reinterpret_cast<unsigned char*>(todo.data()), todo.size()),
              ttc.size());
    EXPECT_TRUE(todo == ttc);
    info->DeleteFont(info, h);
    auto cabeza = [](const std::string& f) {
        const unsigned tablas = (static_cast<unsigned char>(f[4]) << 8) | static_cast<unsigned char>(f[5]);
        for (unsigned t = 0; t < tablas; ++t) {
            std::size_t e = 12 + 16 * t;
            if (f.compare(e, 4, "head") != 0) continue;
            auto n = [&](std::size_t k) {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(f[e + k + i]);
                return v;
            };
            return f.substr(n(8), n(12));
        }
        return std::string();
    };
    ASSERT_FALSE(cabeza(segunda).empty());
    EXPECT_NE(cabeza(primera), cabeza(segunda));
    EXPECT_TRUE(r->head == cabeza(segunda));
}

// Cuatro cuadrados negros a media transparencia dentro de un marco gris, escrito con la
// sintaxis más apretada que admite el PDF (sin blancos donde no hacen falta: `q/GS1 gs`,
// `.5`, `>>>>`, nombres pegados a números y a diccionarios): los grises son los de pdftoppm,
// con transparencia (un cuadrado solo, 127; dos que se cruzan o uno sobre el marco, 64), y
// el marco es gris, no negro.
TEST(Pdfium, TransparenciaEnSintaxisApretadaComoPdftoppm) {
    const Pdfium& p = pdfium_real();
    const std::string contenido =
        "q .5 G 20 w 50 50 512 692 re S Q q/GS1 gs 0 g 100 400 200 200 re f 200 300 200 200 re f"
        " 40 100 100 100 re f/GS2 gs 472 600 100 100 re f Q";
    const std::string bytes = prueba::armar_pdf(
        {"<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</ExtGState<</GS1<</Type/ExtGState/CA .5/ca"
         " .5>>/GS2 5 0 R>>>>/Contents 4 0 R>>",
         "<</Length " + std::to_string(contenido.size()) + ">>stream\n" + contenido + "\nendstream",
         "<</ca .5/CA .5/BM/Normal>>"});
    const std::string oraculo = grises_pdftoppm(bytes);
    ASSERT_EQ(oraculo.size(), 612u * 792u) << "pdftoppm";
    auto doc = Documento::abrir(p, std::make_shared<const std::string>(bytes));
    ASSERT_TRUE(doc) << doc.error().texto();
    const std::string bgrx = pixeles(*doc, 0);
    ASSERT_EQ(bgrx.size(), 612u * 792u * 4u);
    // (x, y) en puntos de la página, con el origen abajo, y el gris esperado.
    struct Punto {
        int x, y, gris;
    };
    for (const Punto& q : {Punto{150, 550, 127}, Punto{250, 450, 64}, Punto{350, 350, 127}, Punto{306, 50, 127},
                           Punto{50, 150, 64}, Punto{90, 150, 127}, Punto{562, 650, 64}, Punto{520, 650, 127},
                           Punto{306, 700, 255}}) {
        const std::size_t i = static_cast<std::size_t>(791 - q.y) * 612 + q.x;
        const int suyo = static_cast<unsigned char>(oraculo[i]);
        const int nuestro = static_cast<unsigned char>(bgrx[i * 4 + 1]);
        EXPECT_NEAR(suyo, q.gris, 3) << q.x << "," << q.y;
        EXPECT_NEAR(nuestro, suyo, 3) << q.x << "," << q.y;
    }
}

namespace {

long pico_kib() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Cuatro páginas: la 1 normal; la 2 con un contenido que infla 300 MiB; la 3 dibuja un
// formulario XObject que infla otro tanto; la 4, con 800 KB de cifras al azar comprimidas,
// podría pasar del tope por lo que ocupa comprimida, pero no pasa.
std::string pdf_con_bombas() {
    const std::string bomba = prueba::espacios_comprimidos(300);
    std::string cifras = "BT /F1 12 Tf 72 720 Td (Cuarta) Tj ET\n%";
    std::mt19937 azar(7);
    for (int i = 0; i < 800000; ++i) cifras += static_cast<char>('0' + azar() % 10);
    const std::string recursos = "/Resources << /Font << /F1 10 0 R >> /XObject << /X1 11 0 R >> >>";
    auto pagina = [&](int contenido) {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + recursos + " /Contents " +
               std::to_string(contenido) + " 0 R >>";
    };
    return prueba::armar_pdf_numerado(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 9 0 R] /Count 4 >>"},
         {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> "
             "/Contents 4 0 R >>"},
         {4, prueba::flujo("BT /F1 12 Tf 72 720 Td (Primera) Tj ET")},
         {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>"},
         {6, prueba::flujo(bomba, "/Filter /FlateDecode")},
         {7, pagina(8)},
         {8, prueba::flujo("q /X1 Do Q")},
         {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 10 0 R >> >> "
             "/Contents 12 0 R >>"},
         {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
         {11, prueba::flujo(bomba, "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode")},
         {12, prueba::flujo(pdf::codificar_flate(cifras), "/Filter /FlateDecode")}});
}

}  // namespace

// Una página cuyo contenido, con sus formularios, pasa de 256 MiB sin filtros no llega a
// PDFium: se rechaza con un texto que la nombra, sin gastar esa memoria, se abra el documento
// como se abra (bytes de un trozo o de varios, con el modelo de objetos o sin él); las demás
// páginas se cargan y se leen.
TEST(Pdfium, PaginaQueInflaDemasiadoSeRechazaSinCargarla) {
    const Pdfium& p = pdfium_real();
    const auto bytes = std::make_shared<const std::string>(pdf_con_bombas());
    auto modelo = pdf::cargar(*bytes);
    ASSERT_TRUE(modelo);
    const std::size_t mitad = bytes->size() / 2;
    const pdf::Segmentos trozos =
        pdf::Segmentos(pdf::Bytes(bytes->substr(0, mitad))).con(pdf::Bytes(bytes->substr(mitad)));
    const long antes = pico_kib();
    for (int forma = 0; forma < 3; ++forma) {
        SCOPED_TRACE(forma);
        auto doc = forma == 0   ? Documento::abrir(p, bytes)
                   : forma == 1 ? Documento::abrir_segmentos(p, trozos)
                                : Documento::abrir_segmentos(p, trozos, &*modelo);
        ASSERT_TRUE(doc) << doc.error().texto();
        ASSERT_EQ(doc->paginas(), 4);
        for (int vuelta = 0; vuelta < 2; ++vuelta)
            for (int i = 0; i < 4; ++i) {
                SCOPED_TRACE(i);
                auto pg = i % 2 == 0 ? Pagina::cargar(*doc, i) : Pagina::cargar_contenido(*doc, i);
                if (i == 1 || i == 2) {
                    ASSERT_FALSE(pg);
                    EXPECT_EQ(pg.error().texto(),
                              formatear("el contenido descomprimido de la página {}, con los formularios XObject que "
                                        "dibuja, pasa de 256 MiB",
                                        i + 1));
                    EXPECT_TRUE(pagina_desmedida(pg.error()));
                    continue;
                }
                ASSERT_TRUE(pg) << pg.error().texto();
                auto texto = TextoPagina::cargar(*pg);
                ASSERT_TRUE(texto);
                auto g = p.bloquear();
                EXPECT_EQ(g->FPDFText_CountChars(texto->crudo(g)), i == 0 ? 7 : 6);
            }
    }
    // Ni PDFium ni la medida llegaron a guardar lo inflado.
    EXPECT_LT(pico_kib() - antes, 100 << 10);
    EXPECT_FALSE(pagina_desmedida(Error("la página 2 no existe")));
}
