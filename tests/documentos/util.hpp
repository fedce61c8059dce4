// Piezas comunes de las pruebas de las órdenes de documento.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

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

inline std::string comillas(const fs::path& r) { return "'" + r.string() + "'"; }

}  // namespace prueba
