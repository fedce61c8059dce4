// Objetivo de libFuzzer para los marcadores y las etiquetas de página sobre el modelo de
// objetos (ver scripts/fuzz.sh): leer, escribir y volver a leer. Tras una vuelta, otra más no
// cambia nada; si cambia, es un fallo.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "motor/paginas/paginas.hpp"
#include "motor/servicios/marcadores.hpp"

using namespace brevian;

namespace {

void aplanar(const std::vector<motor::Marcador>& m, std::string& s, int nivel = 0) {
    for (const auto& x : m) {
        s += std::to_string(nivel) + "|" + x.titulo + "|" + (x.pagina ? std::to_string(*x.pagina) : "-") + "\n";
        aplanar(x.hijos, s, nivel + 1);
    }
}

std::string etiquetas(std::string_view bytes) {
    auto e = motor::datos_de_paginas(bytes);
    if (!e) return "error";
    std::string s;
    for (const auto& x : *e) s += (x ? *x : "-") + "\n";
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    std::string_view entrada(reinterpret_cast<const char*>(datos), tam);
    if (auto marcas = motor::leer_marcadores(entrada)) {
        if (auto una = motor::escribir_marcadores(entrada, *marcas)) {
            auto leidas = motor::leer_marcadores(*una);
            if (leidas) {
                auto dos = motor::escribir_marcadores(*una, *leidas);
                auto otra = dos ? motor::leer_marcadores(*dos) : decltype(leidas)();
                std::string a, b;
                aplanar(*leidas, a);
                if (otra) aplanar(*otra, b);
                if (!dos || !otra || a != b) std::abort();
            }
        }
    }
    (void)etiquetas(entrada);
    // Unos rangos sacados de los últimos bytes de la entrada.
    std::vector<motor::RangoEtiqueta> rangos;
    const char estilos[] = {'D', 'R', 'r', 'A', 'a', 0};
    for (std::size_t i = tam > 12 ? tam - 12 : 0; i + 3 < tam && rangos.size() < 4; i += 3) {
        motor::RangoEtiqueta r;
        r.desde = rangos.empty() ? 0 : rangos.back().desde + 1 + datos[i] % 4;
        char e = estilos[datos[i + 1] % 6];
        if (e) r.estilo = static_cast<char32_t>(e);
        r.prefijo = std::string(datos[i + 2] % 3, static_cast<char>('a' + datos[i + 2] % 26));
        r.inicio = 1 + datos[i + 1] % 50;
        rangos.push_back(std::move(r));
    }
    if (auto una = motor::etiquetar_paginas_pdf(entrada, rangos)) {
        std::string primera = etiquetas(*una);
        auto dos = motor::etiquetar_paginas_pdf(*una, rangos);
        if (!dos || etiquetas(*dos) != primera) std::abort();
    }
    return 0;
}
