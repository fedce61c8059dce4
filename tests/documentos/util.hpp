// Piezas comunes de las pruebas de las órdenes de documento.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/contextos.hpp"
#include "src/documentos/documentos.hpp"
#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

namespace fs = std::filesystem;

inline brevian::app::EstadoMotor estado_real() {
    auto p = brevian::pdfium::inicializar_pdfium();
    if (!p) throw std::runtime_error(p.error().texto());
    brevian::app::EstadoMotor e;
    e.pdfium = *p;
    return e;
}

// Carpeta temporal propia, que se borra al final.
struct Carpeta {
    fs::path ruta;
    Carpeta() {
        std::string plantilla = (fs::temp_directory_path() / "brv-doc-XXXXXX").string();
        if (!::mkdtemp(plantilla.data())) throw std::runtime_error("mkdtemp");
        ruta = plantilla;
    }
    ~Carpeta() {
        std::error_code ec;
        fs::remove_all(ruta, ec);
    }
    fs::path operator/(const std::string& n) const { return ruta / n; }
};

inline void escribir(const fs::path& r, const std::string& datos) {
    std::ofstream f(r, std::ios::binary);
    f << datos;
    if (!f) throw std::runtime_error("no se pudo escribir " + r.string());
}

inline std::string leer(const fs::path& r) {
    std::ifstream f(r, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Ejecuta una orden de la shell; da su salida estándar y falla si termina mal.
inline std::string shell(const std::string& orden) {
    std::string salida;
    FILE* p = ::popen((orden + " 2>/dev/null").c_str(), "r");
    if (!p) throw std::runtime_error("popen");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) salida.append(buf, n);
    int st = ::pclose(p);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
        throw std::runtime_error("falló: " + orden + "\n" + salida);
    return salida;
}

inline std::string comillas(const fs::path& r) {
    std::string s(1, '\'');
    s.append(r.string());
    s.push_back('\'');
    return s;
}

// Los PDF del corpus de menos de `tope` bytes, en orden; ninguno si no está el corpus.
inline std::vector<fs::path> archivos_corpus(std::uintmax_t tope) {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& x : fs::directory_iterator(BREVIAN_CORPUS, ec))
        if (x.path().extension() == ".pdf" && x.file_size() < tope) r.push_back(x.path());
    std::sort(r.begin(), r.end());
    return r;
}

}  // namespace prueba

namespace prueba {

// PDF con una página por texto (Latin-1 en WinAnsi, Helvetica 12); cada "\n" del texto es una
// línea nueva. `kids_extra` se añade a los hijos del árbol de páginas tal cual.
inline std::string pdf_textos(const std::vector<std::string>& textos, int giro = 0,
                              const std::string& kids_extra = "", int cuenta_extra = 0,
                              const std::vector<std::string>& objetos_extra = {}) {
    std::vector<std::string> o;
    std::string kids;
    for (std::size_t i = 0; i < textos.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    o.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    o.push_back("<< /Type /Pages /Kids [" + kids + kids_extra + "] /Count " +
                std::to_string(textos.size() + cuenta_extra) + " >>");
    o.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    for (std::size_t i = 0; i < textos.size(); ++i) {
        std::string c = "BT /F1 12 Tf 14 TL 72 720 Td (";
        for (char ch : textos[i]) {
            if (ch == '\n')
                c += ") Tj T* (";
            else if (ch == '(' || ch == ')' || ch == '\\')
                c += std::string("\\") + ch;
            else
                c += ch;
        }
        c += ") Tj ET";
        std::string pag = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
                          "<< /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R";
        if (giro) pag += " /Rotate " + std::to_string(giro);
        o.push_back(pag + " >>");
        o.push_back(flujo(c));
    }
    o.insert(o.end(), objetos_extra.begin(), objetos_extra.end());
    return armar_pdf(o);
}

// UTF-8 a Latin-1 (para escribir los textos de prueba en WinAnsi).
inline std::string latin1(const std::string& u) {
    std::string r;
    for (std::size_t i = 0; i < u.size(); ++i) {
        auto c = static_cast<unsigned char>(u[i]);
        if (c >= 0xC0 && i + 1 < u.size()) {
            r.push_back(static_cast<char>(((c & 0x1F) << 6) | (u[i + 1] & 0x3F)));
            ++i;
        } else {
            r.push_back(static_cast<char>(c));
        }
    }
    return r;
}

}  // namespace prueba
