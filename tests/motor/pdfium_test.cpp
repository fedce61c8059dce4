#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "motor/pdf/documento.hpp"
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
