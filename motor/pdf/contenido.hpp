// Flujos de contenido: operaciones (operador y operandos) y su codificación.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::pdf {

struct Operacion {
    std::string operador;
    std::vector<Objeto> operandos;
};

// Una imagen en línea (BI … ID … EI) es una sola operación "BI" con dos operandos: el
// diccionario de la imagen y una cadena con sus datos.
Resultado<std::vector<Operacion>> analizar_contenido(std::string_view datos);
std::string codificar_contenido(const std::vector<Operacion>& ops);

// Valor de un número PDF ([+-] cifras [. cifras], ".5" y "5." incluidos) o nada si el texto
// no lo es; el que no cabe en un double vale 0, como al leer los objetos.
std::optional<double> numero_pdf(std::string_view texto);

// Escribe un objeto en sintaxis PDF (sin "obj"/"endobj").
void escribir_objeto(std::string& salida, const Objeto& o);
// La forma exacta de las actualizaciones de la firma: "<</A 1/B [1 2]>>", reales con cuatro
// decimales como mucho, saltos de línea escapados en las cadenas literales.
void escribir_objeto_compacto(std::string& salida, const Objeto& o);
// Nombre con su barra; delimitadores, blancos y bytes fuera de 33-126 como #xx.
void escribir_nombre(std::string& salida, std::string_view nombre);

}  // namespace brevian::pdf
