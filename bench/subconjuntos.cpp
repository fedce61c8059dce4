// subconjuntos [VECES] FUENTE...: el subconjunto propio (sólo glyf) frente al de HarfBuzz para
// los glifos de un párrafo de muestra, con los números de glifo conservados: tamaño del
// original y de cada subconjunto, y el mejor tiempo de VECES (10 si no se da) de cada uno.
//     fuente  glifos  original  propio B (ms)  harfbuzz B (ms)  harfbuzz+cmap B
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/subconjunto.hpp"

using namespace brevian;
using Reloj = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int i = 1;
    int veces = 10;
    if (argc > 1 && std::atoi(argv[1]) > 0) veces = std::atoi(argv[i++]);
    if (i >= argc) {
        std::fprintf(stderr, "uso: %s [VECES] FUENTE...\n", argv[0]);
        return 2;
    }
    const std::u32string muestra =
        U"El documento muestra que la revisión de cada página termina con una firma válida según los "
        U"criterios acordados por ambas partes. ÁÉÍÓÚÑ áéíóúñ ¿¡ 0123456789 «Número de póliza» — Номер полиса.";
    for (; i < argc; ++i) {
        std::ifstream f(argv[i], std::ios::binary);
        std::string datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        auto cara = motor::CaraTrueType::abrir(datos, 0);
        if (!cara) {
            std::printf("%s  ilegible: %s\n", argv[i], cara.error().texto().c_str());
            continue;
        }
        std::set<uint16_t> glifos;
        for (char32_t c : muestra)
            if (auto g = cara->glifo(c)) glifos.insert(static_cast<uint16_t>(g));
        auto medir = [&](auto&& recortar) -> std::pair<std::string, double> {
            double mejor = 1e9;
            std::string r;
            for (int k = 0; k < veces; ++k) {
                auto t = Reloj::now();
                auto s = recortar();
                mejor = std::min(mejor, std::chrono::duration<double, std::milli>(Reloj::now() - t).count());
                if (!s) return {"(" + s.error().texto() + ")", 0};
                r = std::move(*s);
            }
            return {std::to_string(r.size()) + " B", mejor};
        };
        auto [propio, t_propio] = medir([&] { return motor::subconjuntar_truetype(datos, 0, glifos); });
        auto [hb, t_hb] = medir([&] { return motor::subconjuntar_harfbuzz(datos, 0, glifos); });
        auto [hb_cmap, t_hb_cmap] = medir([&] { return motor::subconjuntar_harfbuzz(datos, 0, glifos, true); });
        std::printf("%s  %zu glifos  original %zu B  propio %s (%.2f ms)  harfbuzz %s (%.2f ms)  harfbuzz+cmap %s\n",
                    argv[i], glifos.size(), datos.size(), propio.c_str(), t_propio, hb.c_str(), t_hb, hb_cmap.c_str());
        (void)t_hb_cmap;
    }
    return 0;
}
