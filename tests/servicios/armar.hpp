// Utilidades de las pruebas: PDF de n páginas, archivos temporales y programas externos.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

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
