// Utilidades de las pruebas de edición: PDF hechos con Ghostscript desde PostScript,
// programas externos y el catálogo de fuentes limitado a la carpeta propia.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/comun/utf8.hpp"

namespace prueba {

namespace fs = std::filesystem;

// El JPEG con un segmento APP1 EXIF de orientación `o` tras el SOI.
inline std::string con_exif(std::string jpeg, uint16_t o) {
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                       std::string("\x01\x12\0\x03\0\0\0\x01", 8) + std::string(1, '\0') +
                       std::string(1, static_cast<char>(o)) + std::string("\0\0", 2) + std::string(4, '\0');
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    std::size_t largo = app1.size() + 2;
    std::string seg = std::string("\xFF\xE1", 2) + static_cast<char>(largo >> 8) + static_cast<char>(largo & 0xFF) + app1;
    return jpeg.insert(2, seg);
}

// Carpeta de este proceso, borrada al salir.
inline fs::path carpeta_temporal() {
    struct Carpeta {
        fs::path p;
        ~Carpeta() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    };
    static Carpeta c{[] {
        fs::path d = fs::temp_directory_path() / ("brevian-edicion-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }()};
    return c.p;
}

// Solo las fuentes que instala scripts/fuentes.sh: ni las del sistema ni las del usuario.
inline void fijar_entorno_fuentes() {
    static bool hecho = [] {
        std::string propia = std::string(BREVIAN_FUENTE) + "/fuentes";
        ::setenv("BREVIAN_FUENTES", propia.c_str(), 1);
        fs::path vacia = carpeta_temporal() / "sin-fuentes";
        fs::create_directories(vacia);
        ::setenv("XDG_DATA_DIRS", vacia.c_str(), 1);
        ::setenv("XDG_DATA_HOME", vacia.c_str(), 1);
        ::setenv("HOME", vacia.c_str(), 1);
        return true;
    }();
    (void)hecho;
}

inline std::string leer(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void escribir(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}

// Ejecuta una orden y da (código, salida).
inline std::pair<int, std::string> ejecutar(const std::string& orden) {
    std::string salida;
    FILE* f = ::popen((orden + " 2>&1").c_str(), "r");
    if (!f) return {-1, {}};
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) salida.append(buf, n);
    int rc = ::pclose(f);
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, salida};
}

// Texto UTF-8 como cadena PostScript en ISO Latin 1 (escapes octales).
inline std::string ps(std::string_view utf8) {
    std::string r = "(";
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = brevian::motor::utf8::siguiente(utf8, i);
        if (c == '(' || c == ')' || c == '\\') {
            r += '\\';
            r += static_cast<char>(c);
        } else if (c < 0x80) {
            r += static_cast<char>(c);
        } else if (c < 0x100) {
            char oct[8];
            std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned>(c));
            r += oct;
        } else {
            r += '?';
        }
    }
    return r + ")";
}

// PDF de Ghostscript a partir de PostScript (con las fuentes propias en su ruta).
inline std::string pdf_de_postscript(const std::string& nombre, const std::string& codigo) {
    fs::path ps_ = carpeta_temporal() / (nombre + ".ps");
    fs::path pdf = carpeta_temporal() / (nombre + ".pdf");
    escribir(ps_, codigo);
    std::string fuentes = std::string(BREVIAN_FUENTE) + "/fuentes";
    auto [rc, out] = ejecutar("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sFONTPATH=" + fuentes +
                              " -sOutputFile=" + pdf.string() + " " + ps_.string());
    EXPECT_EQ(rc, 0) << out;
    return leer(pdf);
}

inline std::pair<int, std::string> con_archivo(const std::string& orden, const std::string& bytes,
                                               const std::string& nombre = "salida.pdf",
                                               const std::string& despues = "") {
    fs::path p = carpeta_temporal() / nombre;
    escribir(p, bytes);
    return ejecutar(orden + " " + p.string() + despues);
}

// Palabras (separadas por espacios) con su cuenta.
inline std::map<std::string, int> palabras(const std::string& t) {
    std::map<std::string, int> m;
    std::istringstream in(t);
    for (std::string w; in >> w;) ++m[w];
    return m;
}

// El texto con cada racha de blancos (saltos de línea y de página incluidos) como un espacio.
inline std::string sin_saltos(const std::string& s) {
    std::string r;
    std::istringstream in(s);
    for (std::string w; in >> w;) r += (r.empty() ? "" : " ") + w;
    return r;
}

inline const brevian::pdfium::Pdfium& pdfium() {
    auto p = brevian::pdfium::inicializar_pdfium();
    if (!p) {
        ADD_FAILURE() << p.error().texto();
        std::abort();
    }
    return **p;
}

// Los párrafos de una página según PDFium, y el texto de cada uno.
struct Analisis {
    std::vector<brevian::motor::ParrafoTexto> parrafos;
    std::vector<std::string> textos;
};

inline Analisis analizar(const std::string& bytes, int pagina = 0) {
    namespace pdfium_ = brevian::pdfium;
    Analisis a;
    auto doc = pdfium_::Documento::abrir(pdfium(), std::make_shared<const std::string>(bytes));
    if (!doc) {
        ADD_FAILURE() << doc.error().texto();
        return a;
    }
    auto pg = pdfium_::Pagina::cargar(*doc, pagina);
    if (!pg) {
        ADD_FAILURE() << pg.error().texto();
        return a;
    }
    auto ps = brevian::motor::parrafos_de_pagina(*pg);
    if (!ps) {
        ADD_FAILURE() << ps.error().texto();
        return a;
    }
    a.parrafos = *ps;
    for (const auto& p : a.parrafos) a.textos.push_back(brevian::motor::cadena_de_parrafo(p));
    return a;
}

}  // namespace prueba
