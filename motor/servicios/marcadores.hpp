// Marcadores (esquema del documento): lectura y reescritura completa.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

struct Marcador {
    std::string titulo;
    std::optional<uint64_t> pagina;  // índice desde 0
    std::optional<float> y;          // en el espacio PDF de la página
    bool abierto = false;
    std::vector<Marcador> hijos;
};

Resultado<std::vector<Marcador>> leer_marcadores(std::string_view bytes);
Resultado<std::vector<Marcador>> leer_marcadores(const pdf::Documento& doc);
// En su sitio; la forma de bytes carga y reescribe.
Resultado<void> escribir_marcadores(pdf::Documento& doc, const std::vector<Marcador>& marcadores);
// Sustituye el esquema entero; una lista vacía lo quita.
Resultado<std::string> escribir_marcadores(std::string_view bytes,
                                           const std::vector<Marcador>& marcadores);

// Ids de todos los elementos del esquema, cada uno una vez, en orden (cada uno antes que sus
// hijos), hasta la misma profundidad que la lectura.
std::vector<pdf::IdObjeto> elementos_del_esquema(const pdf::Documento& doc);

// Página (índice) y posición vertical de un destino: explícito, con nombre o diccionario /D.
std::pair<std::optional<uint64_t>, std::optional<float>> destinos_con_nombre(
    const pdf::Documento& doc, const pdf::Objeto& destino,
    const std::vector<pdf::IdObjeto>& paginas);

// Valor guardado bajo la clave en un árbol de nombres (búsqueda completa, sin /Limits).
std::optional<pdf::Objeto> recorrer_arbol_nombres(const pdf::Documento& doc,
                                                  const pdf::Objeto& nodo, std::string_view clave,
                                                  int profundidad = 0);

}  // namespace brevian::motor
