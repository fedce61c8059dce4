// Operaciones de los flujos de contenido de una página, leídas como una sola secuencia con
// el flujo del que viene cada una, y su escritura de vuelta. Sobre ellas: el espaciado entre
// caracteres del texto recién escrito y el borrado de dibujos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/imagenes.hpp"

namespace brevian::motor {

struct OperacionDeFlujo {
    pdf::Operacion operacion;
    pdf::IdObjeto flujo;
};

// Un dibujo de la página: índices (en operaciones_de_pagina) de su primera y su última
// operación, y si el trazado recorta (W, W*).
struct RegistroDibujo {
    std::size_t primera = 0;
    std::size_t ultima = 0;
    bool recorte = false;
};

// Operadores que solo fijan estado de texto o gráfico y no pintan (cm, q y Q no cuentan).
bool es_operador_de_estado(std::string_view op);

// m × n, sobre vectores fila: primero m y luego n.
Matriz multiplicar_matriz(const Matriz& m, const Matriz& n);
inline constexpr Matriz kMatrizIdentidad{1, 0, 0, 1, 0, 0};
// La CTM a lo largo del contenido: "cm" de seis operandos la multiplica, "q" la guarda y
// "Q" la recupera (sin nada guardado no cambia).
struct SeguidorCtm {
    Matriz ctm = kMatrizIdentidad;
    std::vector<Matriz> pila;
    // ¿Era cm, q o Q?
    bool seguir(const pdf::Operacion& op);
};

// Página desde 1. Falla con "página inexistente".
Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t pagina);
Resultado<std::vector<OperacionDeFlujo>> operaciones_de_pagina(const pdf::Documento& doc,
                                                               uint32_t pagina);
Resultado<std::size_t> contar_operaciones_texto(const pdf::Documento& doc, uint32_t pagina);
Resultado<std::vector<std::string>> operadores_de_pagina(const pdf::Documento& doc,
                                                         uint32_t pagina);

// Escribe las operaciones editadas en los flujos de la página y guarda el documento. Cada
// tramo de operaciones seguidas del mismo flujo va a ese flujo; un flujo de la página que ya
// no tiene ninguna se vacía. Un flujo que otra página también usa se copia como objeto nuevo
// de esta, para no cambiar la otra. Se recomprime (zlib 9) si tenía /Filter y ahorra más
// de 19 bytes.
Resultado<std::string> escribir_flujos_pagina(pdf::Documento doc, uint32_t pagina,
                                              const std::vector<OperacionDeFlujo>& editadas);
// Lo mismo sobre el documento cargado, sin guardarlo.
Resultado<void> escribir_flujos_en(pdf::Documento& doc, uint32_t pagina,
                                   const std::vector<OperacionDeFlujo>& editadas);

// Da a los operadores de texto de ordinal primer_ordinal_nuevo + i el espaciado
// espaciados[i] (espacio de usuario), con "Tc" antes y "Tc 0" después. Sin valores
// apreciables devuelve los mismos bytes.
Resultado<std::string> reescribir_flujo_pagina(std::string_view bytes, uint32_t pagina,
                                               uint64_t primer_ordinal_nuevo,
                                               const std::vector<float>& espaciados);

// Quita las operaciones que pintan los dibujos dados (deja las de estado en su sitio). Los
// trazados de recorte, los que cruzan de un flujo a otro y los fuera de rango no se tocan.
Resultado<std::string> borrar_dibujos_pdf(std::string_view bytes, uint32_t pagina,
                                          const std::vector<RegistroDibujo>& dibujos);
Resultado<void> borrar_dibujos(pdf::Documento& doc, uint32_t pagina, const std::vector<RegistroDibujo>& dibujos);

// operandos_numericos (cada operando como número; lo que no lo es, 0) está en imagenes.hpp;
// es_operador_de_texto (Tj, TJ, ' y "), en analisis/pagina_editable.hpp.

}  // namespace brevian::motor
