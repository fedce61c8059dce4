// buscar IN CONSULTA [MAYUSCULAS]: busca en todo el documento e imprime cuántos aciertos hay
// y en cuántas páginas.
#include <cstdio>
#include <set>
#include <string>

#include "src/documentos/documentos.hpp"
#include "src/motor_hilo.hpp"

using namespace brevian::app;

// Opens the document and searches it inside a single job on the motor thread, while main waits on
// the future. BRV_PROBAR leaves the job early if opening fails, so that error reaches the same
// check as a failed search. Hits are counted one by one but pages through a set: hits on pages 0,
// 0 and 4 print as 3 hits in 2 pages.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "uso: %s ENTRADA.pdf CONSULTA [1]\n", argv[0]);
        return 2;
    }
    bool mayusculas = argc > 3 && std::string(argv[3]) == "1";
    auto motor = iniciar_motor();
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    auto r = ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> brevian::Resultado<std::vector<Coincidencia>> {
                 BRV_PROBAR(InfoDocumento info, orden_abrir_pdf(e, argv[1], std::nullopt));
                 return orden_buscar(e, info.id, argv[2], mayusculas);
             }).get();
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    std::set<uint64_t> paginas;
    for (const auto& c : *r) paginas.insert(c.pagina);
    std::printf("%zu aciertos en %zu páginas\n", r->size(), paginas.size());
    return 0;
}
