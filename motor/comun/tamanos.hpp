// Páginas en el orden del visor y su tamaño visible, leídos del modelo de objetos con las
// mismas reglas que PDFium: así no hace falta pedirle a PDFium cada página al abrir. Ante
// cualquier cosa rara (árbol dañado, valores de tipo inesperado) no se responde, y quien llama
// se lo pregunta a PDFium.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Las hojas del árbol de páginas en orden (hoja: un hijo sin /Kids; una hoja repetida cuenta
// las veces que aparece). Nada si el árbol no está limpio: hijos que no son referencias a
// diccionarios, nodos repetidos o en ciclo, /Parent que no apunta al nodo que lista al hijo,
// /Kids que no es un array o demasiada profundidad.
std::optional<std::vector<pdf::IdObjeto>> paginas_en_orden(const pdf::Documento& doc);

struct PaginaArbol {
    pdf::IdObjeto id;
    std::optional<std::pair<float, float>> tamano;  // el de tamano_visible()
};
// Lo mismo que paginas_en_orden() con el tamaño visible de cada hoja, en un solo recorrido.
// Las hojas que aún no se han leído se miran en sus bytes sin analizarlas (y sin guardarlas en
// el modelo) cuando son de la forma corriente: abrir un documento de miles de páginas no las
// lee enteras.
std::optional<std::vector<PaginaArbol>> paginas_con_tamano(const pdf::Documento& doc);

// Ancho y alto visibles de una página en puntos: la CropBox recortada por la MediaBox (las
// dos heredables por /Parent, la MediaBox vacía vale 612 × 792), girada por /Rotate. Sin
// UserUnit, como lo da el visor. Nada si algún valor que cuenta no es de la forma esperada.
std::optional<std::pair<float, float>> tamano_visible(const pdf::Documento& doc, pdf::IdObjeto pagina);

}  // namespace brevian::motor
