// Cirugía del contenido de una página: quitar operadores de texto por su ordinal (la
// posición entre los operadores que muestran texto de la página) y desplazar en vertical
// los bloques de texto de otros.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

struct InformeCirugia {
    std::size_t quitados = 0;
    std::size_t movidos = 0;     // operadores de texto desplazados
    std::size_t sin_mover = 0;   // pedidos que no se pudieron desplazar
    std::size_t operadores = 0;  // operadores de texto de la página
};

// Quita los operadores de `quitar` y desplaza `dy` puntos en vertical (espacio de usuario
// por omisión) los de `mover`. Si cambia algo, la página se escribe con escribir_flujos_en
// (un flujo compartido con otras páginas no cambia para ellas).
Resultado<InformeCirugia> operar_contenido(pdf::Documento& doc, pdf::IdObjeto pagina,
                                           const std::set<uint64_t>& quitar,
                                           const std::set<uint64_t>& mover, double dy);

}  // namespace brevian::motor
