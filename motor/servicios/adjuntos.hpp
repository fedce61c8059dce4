// Archivos incrustados (árbol de nombres EmbeddedFiles del catálogo).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor {

Resultado<std::vector<Adjunto>> listar_adjuntos(std::string_view bytes);
Resultado<std::vector<Adjunto>> listar_adjuntos(const pdf::Documento& doc);
Resultado<std::string> datos_adjunto(std::string_view bytes, std::string_view nombre);
Resultado<std::string> datos_adjunto(const pdf::Documento& doc, std::string_view nombre);
// En su sitio; la forma de bytes carga y reescribe.
Resultado<void> anadir_adjunto(pdf::Documento& doc, std::string_view nombre, std::string_view datos,
                               const std::optional<std::string>& descripcion);
Resultado<void> eliminar_adjunto(pdf::Documento& doc, std::string_view nombre);
// Un adjunto con la misma clave se sustituye.
Resultado<std::string> anadir_adjunto(std::string_view bytes, std::string_view nombre,
                                      std::string_view datos,
                                      const std::optional<std::string>& descripcion);
// Quita todos los adjuntos que lleven ese nombre.
Resultado<std::string> eliminar_adjunto(std::string_view bytes, std::string_view nombre);

// Entradas del árbol en orden (pares propios de cada nodo, luego sus hijos).
std::vector<EntradaArbol> arbol_de_adjuntos(const pdf::Documento& doc);
void recorrer_arbol_adjuntos(const pdf::Documento& doc, const pdf::Objeto& nodo, int profundidad,
                             std::vector<EntradaArbol>& entradas,
                             std::set<pdf::IdObjeto>& vistos);
// Escribe el árbol como un solo nodo ordenado (o lo quita si no hay entradas).
Resultado<void> modificar_arbol_adjuntos(pdf::Documento& doc, std::vector<EntradaArbol> entradas);

}  // namespace brevian::motor
