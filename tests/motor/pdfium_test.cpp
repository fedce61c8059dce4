#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "motor/src/pdfium.hpp"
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
