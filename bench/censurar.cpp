// censurar ENTRADA SALIDA PAG:x0,y0,x1,y1...: marca cada caja (PAG desde 1, puntos PDF) y aplica
// la censura; escribe el informe en JSON.
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/salida.hpp"
#include "motor/censura/censura.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"

using namespace brevian;
using namespace brevian::motor::censura;

// Turns each box argument into a zone, marks the zones on the input in memory and applies the
// redaction to that marked copy. The output is written only after both steps succeed, and the JSON
// report goes to standard output after that.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "uso: censurar ENTRADA SALIDA PAG:x0,y0,x1,y1...\n";
        return 2;
    }
    std::vector<ZonaCensura> zonas;
    for (int i = 3; i < argc; ++i) {
        ZonaCensura z;
        Caja c{};
        unsigned long long pag = 0;
        // All five fields must convert, and page 0 is refused because the subtraction below would
        // wrap around. For example, 2:10,20,110,40 gives page index 1 and the box 10, 20, 110, 40.
        if (std::sscanf(argv[i], "%llu:%f,%f,%f,%f", &pag, &c[0], &c[1], &c[2], &c[3]) != 5 || pag == 0) {
            std::cerr << "zona no válida: " << argv[i] << "\n";
            return 2;
        }
        z.pagina = pag - 1;
        z.cajas.push_back(c);
        // Two arguments for the same page stay as two zones of one box each.
        zonas.push_back(std::move(z));
    }
    auto pdfium = pdfium::inicializar_pdfium();
    if (!pdfium) return fallar(pdfium.error());
    auto entrada = app::leer_archivo(argv[1]);
    if (!entrada) return fallar(entrada.error());
    auto marcado = marcar_censura_pdf(*entrada, zonas, Apariencia{}, "censurar");
    if (!marcado) return fallar(marcado.error());
    auto r = aplicar_censura_pdf(**pdfium, *marcado);
    if (!r) return fallar(r.error());
    if (auto w = app::escribir_archivo_atomico(argv[2], r->first); !w) return fallar(w.error());
    const InformeCensura& inf = r->second;
    // The ordered variant keeps the keys in the order written here, so report lines can be
    // compared as text.
    nlohmann::ordered_json j = {{"glifos_eliminados", inf.glifos_eliminados},
                                {"operadores_eliminados_enteros", inf.operadores_eliminados_enteros},
                                {"imagenes_modificadas", inf.imagenes_modificadas},
                                {"imagenes_eliminadas", inf.imagenes_eliminadas},
                                {"trazados_eliminados", inf.trazados_eliminados},
                                {"anotaciones_eliminadas", inf.anotaciones_eliminadas},
                                {"avisos", inf.avisos}};
    std::cout << j.dump() << "\n";
    return 0;
}
