// Ayudas de las pruebas de censura: documentos de una página con una fuente de anchos
// conocidos (500 milésimas por carácter), marcar y aplicar, y lectura con pdftotext -bbox.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "motor/censura/censura.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/paginas/util.hpp"

namespace prueba {

namespace bc = brevian::motor::censura;
namespace bp = brevian::pdf;

// Fuente F1: Helvetica con /Widths de 500 para los códigos 32 a 126.
inline std::string fuente_ancha() {
    std::string w;
    for (int i = 32; i <= 126; ++i) w += "500 ";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + w +
           "] /Encoding /WinAnsiEncoding >>";
}

// Una página 612 × 792 con ese contenido. Objetos: 1 catálogo, 2 páginas, 3 fuente F1,
// 4 página, 5 contenido; `otros` desde el 6. `recursos` va dentro de /Resources.
inline std::string pdf_censura(const std::string& contenido, const std::string& recursos = "",
                               const std::vector<std::string>& otros = {}, const std::string& pagina_extra = "",
                               const std::string& catalogo = "") {
    std::vector<std::string> c{"<< /Type /Catalog /Pages 2 0 R " + catalogo + " >>",
                               "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", fuente_ancha(),
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> " +
                                   recursos + " >> /Contents 5 0 R " + pagina_extra + " >>",
                               flujo(contenido)};
    c.insert(c.end(), otros.begin(), otros.end());
    return armar_pdf(c);
}

inline bc::ZonaCensura zona(uint64_t pagina, bc::Caja caja) { return bc::ZonaCensura{pagina, {caja}, std::nullopt}; }

// Marca las zonas y aplica; falla la prueba si algo falla.
inline std::pair<std::string, bc::InformeCensura> censurar(const std::string& pdf,
                                                           const std::vector<bc::ZonaCensura>& zonas,
                                                           const bc::Apariencia& ap = {}) {
    // Con BREVIAN_SEMILLAS, el PDF queda ahí como semilla de scripts/fuzz.sh (objetivo censura).
    if (const char* d = std::getenv("BREVIAN_SEMILLAS"); d && *d) {
        static int n = 0;
        std::ofstream(std::string(d) + "/censura-" + std::to_string(::getpid()) + "-" + std::to_string(n++) + ".pdf",
                      std::ios::binary)
            << pdf;
    }
    auto m = bc::marcar_censura_pdf(pdf, zonas, ap, "prueba");
    EXPECT_TRUE(m) << m.error().texto();
    if (!m) return {};
    auto r = bc::aplicar_censura_pdf(motor_pdfium(), *m);
    EXPECT_TRUE(r) << r.error().texto();
    if (!r) return {};
    return std::move(*r);
}

struct Palabra {
    std::string texto;
    double x0, y0, x1, y1;  // como las da pdftotext: y desde arriba
};

// `opciones` van a pdftotext (por ejemplo "-cropbox").
inline std::vector<Palabra> palabras_bbox(const std::string& pdf, const std::string& opciones = "") {
    Temporal t(pdf);
    std::string s = salida("pdftotext -bbox " + opciones + " '" + t.ruta.string() + "' -");
    std::vector<Palabra> r;
    std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        r.push_back({(*it)[5], real_de((*it)[1].str()), real_de((*it)[2].str()), real_de((*it)[3].str()),
                     real_de((*it)[4].str())});
    return r;
}

inline std::string texto_plano(const std::string& pdf) {
    Temporal t(pdf);
    return salida("pdftotext '" + t.ruta.string() + "' -");
}

// El documento con flujos sin comprimir y sin flujos de objetos (qpdf --qdf).
inline std::string qdf(const std::string& pdf) {
    Temporal t(pdf);
    return salida("qpdf --qdf --object-streams=disable '" + t.ruta.string() + "' -");
}

inline std::size_t contar(const std::string& s, const std::string& aguja) {
    std::size_t n = 0;
    for (auto p = s.find(aguja); p != std::string::npos; p = s.find(aguja, p + 1)) ++n;
    return n;
}

}  // namespace prueba
