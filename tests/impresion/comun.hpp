// Ayudas de las pruebas de impresión: una impresora falsa que anota lo que recibe y los
// tamaños de las hojas según pdfinfo.
#pragma once

#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "motor/impresion/impresoras.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/paginas/util.hpp"

namespace prueba {

namespace mi = brevian::motor::impresion;

struct ImpresoraFalsa final : mi::Servicio {
    brevian::Resultado<std::vector<mi::Impresora>> lista = std::vector<mi::Impresora>{};
    brevian::Resultado<mi::Capacidades> caps = mi::Capacidades{};
    mi::Dialogo respuesta_dialogo;
    std::vector<mi::Ajustes> dialogos_abiertos;  // los ajustes con que se abrió cada diálogo
    std::vector<mi::Trabajo> trabajos;
    int siguiente = 41;
    std::mutex m;

    brevian::Resultado<std::vector<mi::Impresora>> listar() override { return lista; }
    brevian::Resultado<mi::Capacidades> capacidades(std::string_view) override { return caps; }
    brevian::Resultado<mi::Dialogo> dialogo(std::string_view, const mi::Capacidades&, const mi::Ajustes& a) override {
        std::lock_guard l(m);
        dialogos_abiertos.push_back(a);
        return respuesta_dialogo;
    }
    brevian::Resultado<int> enviar(const mi::Trabajo& t) override {
        std::lock_guard l(m);
        trabajos.push_back(t);
        return ++siguiente;
    }
};

// (ancho, alto) de cada página según pdfinfo, redondeados a la centésima.
inline std::vector<std::pair<double, double>> tamanos_pdfinfo(const std::string& pdf) {
    Temporal t(pdf);
    std::smatch m;
    auto total = salida("pdfinfo '" + t.ruta.string() + "'");
    if (!std::regex_search(total, m, std::regex(R"(Pages: +(\d+))"))) return {};
    auto s = salida("pdfinfo -f 1 -l " + m[1].str() + " '" + t.ruta.string() + "'");
    std::vector<std::pair<double, double>> r;
    std::regex re(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
        r.emplace_back(real_de((*it)[1].str()), real_de((*it)[2].str()));
    return r;
}

// Texto de cada página con -layout, sin espacios repetidos ni saltos: "P8 P1".
inline std::vector<std::string> textos_de_hojas(const std::string& pdf) {
    Temporal t(pdf);
    auto s = salida("pdftotext -layout '" + t.ruta.string() + "' -");
    std::vector<std::string> r(1);
    for (char c : s) {
        if (c == '\f') {
            r.emplace_back();
            continue;
        }
        bool blanco = std::isspace(static_cast<unsigned char>(c));
        std::string& x = r.back();
        if (blanco) {
            if (!x.empty() && x.back() != ' ') x.push_back(' ');
        } else {
            x.push_back(c);
        }
    }
    r.pop_back();  // lo que sigue al último salto de página
    for (auto& x : r)
        if (!x.empty() && x.back() == ' ') x.pop_back();
    return r;
}

}  // namespace prueba
