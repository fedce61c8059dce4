// Utilidades de las pruebas: PDF escritos a mano y programas externos de comprobación.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace prueba {

// PDF con estos objetos (cuerpos sin "N 0 obj"), numerados desde 1, y la tabla xref
// calculada. `trailer` va dentro de << >> junto a /Size.
inline std::string armar_pdf(const std::vector<std::string>& cuerpos,
                             const std::string& trailer = "/Root 1 0 R",
                             const std::string& version = "1.7") {
    std::string s = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> pos;
    for (std::size_t i = 0; i < cuerpos.size(); ++i) {
        pos.push_back(s.size());
        s += std::to_string(i + 1) + " 0 obj\n" + cuerpos[i] + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(cuerpos.size() + 1) + "\n0000000000 65535 f \n";
    for (auto p : pos) {
        char l[24];
        std::snprintf(l, sizeof l, "%010zu 00000 n \n", p);
        s += l;
    }
    s += "trailer\n<< /Size " + std::to_string(cuerpos.size() + 1) + " " + trailer +
         " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return s;
}

// Catálogo (1), árbol de páginas (2) y n páginas (3…); `extra_catalogo` se añade al catálogo
// y `mas` son objetos que siguen a las páginas.
inline std::string pdf_simple(int n, const std::string& extra_catalogo = "",
                              std::vector<std::string> mas = {},
                              const std::string& trailer = "/Root 1 0 R") {
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(3 + i) + " 0 R ";
    std::vector<std::string> c = {"<< /Type /Catalog /Pages 2 0 R " + extra_catalogo + " >>",
                                  "<< /Type /Pages /Kids [" + kids + "] /Count " +
                                      std::to_string(n) + " >>"};
    for (int i = 0; i < n; ++i)
        c.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
    for (auto& m : mas) c.push_back(std::move(m));
    return armar_pdf(c, trailer);
}

inline std::string ruta_temporal(const std::string& nombre) {
    return ::testing::TempDir() + "brv_" + std::to_string(::getpid()) + "_" + nombre;
}

inline std::string guardar_temporal(const std::string& nombre, const std::string& bytes) {
    std::string r = ruta_temporal(nombre);
    std::ofstream(r, std::ios::binary) << bytes;
    return r;
}

inline std::string leer_archivo(const std::string& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Salida estándar de una orden (sin intérprete de por medio en los argumentos: las rutas
// son de la prueba). Deja el código de salida en *codigo.
inline std::string ejecutar(const std::string& orden, int* codigo = nullptr) {
    std::string salida;
    FILE* p = ::popen(orden.c_str(), "r");
    if (!p) return salida;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) salida.append(buf, n);
    int st = ::pclose(p);
    if (codigo) *codigo = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return salida;
}

}  // namespace prueba
