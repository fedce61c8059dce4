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
    std::size_t graficos = 0;         // operadores que pintan algo que no es texto
    std::size_t graficos_movidos = 0;
    std::size_t quitados = 0;
    std::size_t movidos = 0;     // operadores de texto desplazados
    std::size_t sin_mover = 0;   // pedidos que no se pudieron desplazar
    std::size_t operadores = 0;  // operadores de texto de la página
};

// Quita los operadores de `quitar` y desplaza `dy` puntos en vertical (espacio de usuario
// por omisión) los de `mover`, y también los dibujos (trazados, imágenes, formularios,
// sombreados) cuyo ordinal entre los operadores que pintan algo que no es texto está en
// `mover_graficos`. Cada flujo tocado se
// escribe como objeto nuevo de la página (un flujo compartido con otras no cambia para
// ellas); se vuelve a comprimir si estaba comprimido.
Resultado<InformeCirugia> operar_contenido(pdf::Documento& doc, pdf::IdObjeto pagina,
                                           const std::set<uint64_t>& quitar,
                                           const std::set<uint64_t>& mover, double dy,
                                           const std::set<uint64_t>& mover_graficos = {});

// Clase de objeto de PDFium que pinta un operador fuera del texto: 2 trazado, 3 imagen o
// formulario (Do, BI), 4 sombreado (sh); 0 si no pinta nada.
int clase_grafica(std::string_view operador);
// La clase de cada operador que pinta algo que no es texto, en el orden del contenido.
Resultado<std::vector<int>> clases_graficas(const pdf::Documento& doc, pdf::IdObjeto pagina);

}  // namespace brevian::motor
