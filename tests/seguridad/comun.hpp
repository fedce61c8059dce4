// Utilidades de las pruebas de protección: carpeta temporal, órdenes externas y un PDF
// pequeño con texto.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

namespace fs = std::filesystem;

struct Salida {
    int rc = -1;
    std::string texto;  // stdout y stderr juntos
};

// Comillas simples de shell.
inline std::string q(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

inline Salida ejecutar(const std::string& orden) {
    Salida s;
    FILE* f = popen((orden + " 2>&1").c_str(), "r");
    if (!f) return s;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), f)) > 0) s.texto.append(buf.data(), n);
    int st = pclose(f);
    s.rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return s;
}

inline std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

inline void escribir(const fs::path& p, const std::string& datos) {
    std::ofstream f(p, std::ios::binary);
    f.write(datos.data(), static_cast<std::streamsize>(datos.size()));
}

class Temporal {
public:
    Temporal() {
        std::string plantilla = (fs::temp_directory_path() / "brevian-seg-XXXXXX").string();
        std::vector<char> b(plantilla.begin(), plantilla.end());
        b.push_back('\0');
        if (mkdtemp(b.data())) dir_ = b.data();
    }
    ~Temporal() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path operator/(const std::string& n) const { return dir_ / n; }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

// PDF de dos páginas con texto, un título no ASCII en Info y sin ID en el trailer. Con
// objeto_extra se añade como objeto 9; trailer_extra va dentro del trailer.
inline std::string pdf_con_texto(const std::string& objeto_extra = "",
                                 const std::string& trailer_extra = "",
                                 const std::string& version = "1.4") {
    std::vector<std::string> objs = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 7 0 R "
        ">> >> /Contents 4 0 R >>",
        "",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 7 0 R "
        ">> >> /Contents 6 0 R /Annots [<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] "
        "/Contents (Nota secreta) >>] >>",
        "",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        // Título «Título ñ» en UTF-16BE.
        "<< /Title <FEFF005400ED00740075006C006F002000F1> /Producer (Brevian pruebas) >>",
    };
    objs[3] = flujo("BT /F1 14 Tf 20 150 Td (Primera pagina protegida) Tj ET");
    objs[5] = flujo("BT /F1 14 Tf 20 150 Td (Segunda pagina: texto de prueba) Tj ET");
    if (!objeto_extra.empty()) objs.push_back(objeto_extra);
    return armar_pdf(objs, "/Root 1 0 R /Info 8 0 R " + trailer_extra, version);
}

// Texto de un PDF según pdftotext (con contraseña si se da).
inline std::string texto_pdf(const fs::path& p, const std::string& upw = "", bool owner = false) {
    std::string o = "pdftotext -q ";
    if (!upw.empty()) o += (owner ? "-opw " : "-upw ") + q(upw) + " ";
    auto s = ejecutar(o + q(p.string()) + " -");
    return s.rc == 0 ? s.texto : "<<pdftotext falló: " + s.texto + ">>";
}

}  // namespace prueba
