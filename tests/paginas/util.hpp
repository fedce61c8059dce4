// Ayudas de las pruebas de páginas: archivos temporales, oráculos externos y PDFium.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

#include "motor/pdfium/pdfium.hpp"
#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

inline const brevian::pdfium::Pdfium& motor_pdfium() {
    auto p = brevian::pdfium::inicializar_pdfium();
    if (!p) {
        ADD_FAILURE() << p.error().texto();
        std::abort();
    }
    return **p;
}

// Los PDF del corpus, en orden; vacío si no está.
inline std::vector<std::filesystem::path> pdfs_del_corpus() {
    std::vector<std::filesystem::path> archivos;
    if (std::filesystem::is_directory(BREVIAN_CORPUS))
        for (const auto& e : std::filesystem::directory_iterator(BREVIAN_CORPUS))
            if (e.path().extension() == ".pdf") archivos.push_back(e.path());
    std::sort(archivos.begin(), archivos.end());
    return archivos;
}

// Archivo temporal que se borra al salir del ámbito.
struct Temporal {
    std::filesystem::path ruta;
    explicit Temporal(const std::string& datos, const std::string& ext = ".pdf") {
        static int n = 0;
        ruta = std::filesystem::temp_directory_path() /
               ("brv_pag_" + std::to_string(getpid()) + "_" + std::to_string(n++) + ext);
        std::ofstream(ruta, std::ios::binary) << datos;
    }
    ~Temporal() { std::filesystem::remove(ruta); }
};

// Salida estándar de una orden (la ruta entre comillas simples la pone quien llama).
inline std::string salida(const std::string& orden, int* codigo = nullptr) {
    std::string s;
    FILE* f = popen((orden + " 2>&1").c_str(), "r");
    if (!f) return s;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    int rc = pclose(f);
    if (codigo) *codigo = WEXITSTATUS(rc);
    return s;
}

// qpdf --check sin errores ni avisos.
inline ::testing::AssertionResult qpdf_correcto(const std::string& pdf) {
    Temporal t(pdf);
    int rc = -1;
    auto s = salida("qpdf --check '" + t.ruta.string() + "'", &rc);
    if (rc != 0) return ::testing::AssertionFailure() << "qpdf --check: " << rc << "\n" << s;
    return ::testing::AssertionSuccess();
}

inline nlohmann::json qpdf_json(const std::string& pdf) {
    Temporal t(pdf);
    auto s = salida("qpdf --json=2 --json-key=pages --json-key=pagelabels --json-key=qpdf '" +
                    t.ruta.string() + "'");
    return nlohmann::json::parse(s, nullptr, false);
}

inline std::string pdftotext(const std::string& pdf) {
    Temporal t(pdf);
    return salida("pdftotext -layout '" + t.ruta.string() + "' -");
}

inline std::string pdfinfo_cajas(const std::string& pdf) {
    Temporal t(pdf);
    return salida("pdfinfo -box -f 1 -l 9999 '" + t.ruta.string() + "'");
}

inline std::string pdfimages_lista(const std::string& pdf) {
    Temporal t(pdf);
    return salida("pdfimages -list '" + t.ruta.string() + "'");
}

// Páginas con el texto P1, P2, … para seguir su orden con pdftotext.
inline std::string pdf_numerado(std::size_t n, const std::string& letra = "P") {
    std::vector<PaginaPrueba> p(n);
    for (std::size_t i = 0; i < n; ++i)
        p[i].contenido = "BT /F1 24 Tf 72 720 Td (" + letra + std::to_string(i + 1) + ") Tj ET";
    return pdf_prueba(p);
}

// Los textos Pn de cada página, en orden, separados por espacios.
inline std::string orden_texto(const std::string& pdf) {
    std::string t = pdftotext(pdf), r;
    std::string palabra;
    for (char c : t + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '\f') {
            if (!palabra.empty()) r += (r.empty() ? "" : " ") + palabra;
            palabra.clear();
        } else {
            palabra.push_back(c);
        }
    }
    return r;
}

// Cifra con qpdf (AES-256, contraseña de usuario "u").
inline std::string cifrado(const std::string& pdf) {
    Temporal a(pdf), b("");
    salida("qpdf --encrypt u o 256 -- '" + a.ruta.string() + "' '" + b.ruta.string() + "'");
    std::ifstream f(b.ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Página dibujada por PDFium a escala 1 en BGRA; píxel (x, y) desde arriba a la izquierda.
struct Dibujo {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> bgra;
    std::array<int, 3> rgb(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * ancho + x) * 4;
        return {bgra[i + 2], bgra[i + 1], bgra[i]};
    }
};

inline Dibujo dibujar(const std::string& pdf, int pagina = 0) {
    using namespace brevian::pdfium;
    Dibujo d;
    auto doc = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
    if (!doc) {
        ADD_FAILURE() << doc.error().texto();
        return d;
    }
    auto pag = Pagina::cargar(*doc, pagina);
    if (!pag) {
        ADD_FAILURE() << pag.error().texto();
        return d;
    }
    d.ancho = static_cast<int>(pag->ancho());
    d.alto = static_cast<int>(pag->alto());
    d.bgra.assign(static_cast<std::size_t>(d.ancho) * d.alto * 4, 0);
    auto g = motor_pdfium().bloquear();
    FPDF_BITMAP bm = g->FPDFBitmap_CreateEx(d.ancho, d.alto, FPDFBitmap_BGRA, d.bgra.data(), d.ancho * 4);
    g->FPDFBitmap_FillRect(bm, 0, 0, d.ancho, d.alto, 0xFFFFFFFF);
    g->FPDF_RenderPageBitmap(bm, pag->crudo(g), 0, 0, d.ancho, d.alto, 0, 0);
    g->FPDFBitmap_Destroy(bm);
    return d;
}

}  // namespace prueba
