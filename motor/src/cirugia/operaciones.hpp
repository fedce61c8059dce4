// Contenido de una página como una sola lista de operaciones, cada una con el flujo del que
// viene, y su escritura de vuelta. Base del reflujo y de la sustitución de operadores.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::flujo {

struct OperacionEnFlujo {
    pdf::Operacion op;
    pdf::IdObjeto flujo;
};

// [a b c d e f] en orden PDF, sobre vectores fila.
using Matriz = std::array<float, 6>;
inline constexpr Matriz kIdentidad{1, 0, 0, 1, 0, 0};
// m × n
Matriz multiplicar(const Matriz& m, const Matriz& n);

Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t numero);
// Número de página desde 1. Un flujo cuyo filtro no se puede deshacer se lee tal cual.
Resultado<std::vector<OperacionEnFlujo>> leer_operaciones(const pdf::Documento& doc, uint32_t numero);
Resultado<std::vector<std::string>> leer_operadores(const pdf::Documento& doc, uint32_t numero);

// Escribe cada tramo seguido de operaciones del mismo flujo en ese flujo. Un flujo que
// también pinta otra página se escribe como objeto nuevo de esta, para no cambiar aquella.
// Un flujo que tenía /Filter se vuelve a comprimir si así ahorra más de 19 bytes.
Resultado<void> escribir_operaciones(pdf::Documento& doc, uint32_t numero,
                                     const std::vector<OperacionEnFlujo>& ops);

// Entero o real como float; cualquier otro operando, 0.
std::vector<float> numeros(const std::vector<pdf::Objeto>& operandos);
// Tj, TJ, ' y ".
bool muestra_texto(std::string_view op);
// Operadores que solo fijan estado de texto o gráfico y no pintan.
bool es_de_estado(std::string_view op);
// Real para un operando de cm.
pdf::Objeto real(float v);

}  // namespace brevian::motor::flujo
