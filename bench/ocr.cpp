// ocr ENTRADA SALIDA [--idiomas spa] [--ppp 300] [--forzar] [--paginas 0,2] [--obreros N]:
// reconoce el texto de las páginas con tesseract (N a la vez; 0 o sin él, tantos como
// núcleos), escribe el documento con la capa de texto y el informe en JSON (cajas de las
// dudosas en puntos, origen abajo a la izquierda de la página vista).
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/salida.hpp"
#include "motor/ocr/ocr.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"

using namespace brevian;
using namespace brevian::motor::ocr;

namespace {

// Turns the arguments into a PeticionOcr, runs the recognition on the whole input held in memory,
// and delivers two results: the PDF on disk and the JSON on standard output. Arguments are fully
// parsed before PDFium starts or the input is read, so a bad option returns 2 and touches no file.
// Failures after that go through fallar and return 1. The PDF is written before the report is
// printed, so a caller that receives JSON knows the write was reported as successful.
int uso() {
    std::cerr << "uso: ocr ENTRADA SALIDA [--idiomas spa] [--ppp 300] [--forzar] [--paginas 0,2] [--obreros N]\n";
    return 2;
}

// Cuts at commas and demands that from_chars consume the whole piece: "0,2" gives 0 and 2, while
// "1,,2", "-1" and "3x" fail. Order and duplicates are kept, and numbers read before a bad piece
// stay in v.
bool leer_paginas(std::string_view s, std::vector<uint64_t>& v) {
    while (!s.empty()) {
        auto coma = s.find(',');
        std::string_view t = s.substr(0, coma);
        uint64_t n = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
        if (ec != std::errc() || p != t.data() + t.size() || t.empty()) return false;
        v.push_back(n);
        // npos + 1 wraps to 0, so without this exit the last piece would be parsed forever.
        if (coma == std::string_view::npos) break;
        s.remove_prefix(coma + 1);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return uso();
    PeticionOcr pet;
    pet.idiomas = "spa";
    for (int i = 3; i < argc; ++i) {
        std::string_view a = argv[i];
        // An option that lacks its value matches no branch below and ends in the usage message.
        bool hay_valor = i + 1 < argc;
        if (a == "--forzar") {
            pet.forzar = true;
        } else if (a == "--idiomas" && hay_valor) {
            pet.idiomas = argv[++i];
        } else if (a == "--ppp" && hay_valor) {
            char* fin = nullptr;
            pet.ppp = std::strtof(argv[++i], &fin);
            if (!fin || *fin) return uso();
        } else if (a == "--obreros" && hay_valor) {
            std::string_view v = argv[++i];
            auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), pet.obreros);
            if (ec != std::errc() || p != v.data() + v.size()) return uso();
        } else if (a == "--paginas" && hay_valor) {
            // Creating the list here keeps "option given" distinct from "option absent", and a
            // repeated --paginas starts again from an empty list.
            pet.paginas.emplace();
            if (!leer_paginas(argv[++i], *pet.paginas)) return uso();
        } else {
            return uso();
        }
    }
    auto pdfium = pdfium::inicializar_pdfium();
    if (!pdfium) return fallar(pdfium.error());
    auto entrada = app::leer_archivo(argv[1]);
    if (!entrada) return fallar(entrada.error());
    auto r = reconocer_texto_pdf(**pdfium, *entrada, pet);
    if (!r) return fallar(r.error());
    if (auto w = app::escribir_archivo_atomico(argv[2], r->first); !w) return fallar(w.error());
    const InformeOcr& inf = r->second;
    nlohmann::ordered_json dudosas = nlohmann::ordered_json::array();
    for (const auto& d : inf.dudosas)
        dudosas.push_back({{"pagina", d.pagina},
                           {"texto", d.palabra.texto},
                           {"confianza", d.palabra.confianza},
                           {"caja", d.palabra.caja}});
    nlohmann::ordered_json j = {{"paginas_procesadas", inf.paginas_procesadas},
                                {"paginas_omitidas", inf.paginas_omitidas},
                                {"palabras", inf.palabras},
                                {"confianza_media", inf.confianza_media},
                                {"dudosas", dudosas}};
    std::cout << j.dump() << "\n";
    return 0;
}
