// Escritura del diccionario de una anotación desde su registro, con su apariencia y su
// ventana emergente.
#pragma once

#include <optional>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"

namespace brevian::motor {

// Guarda bajo `id` el diccionario completo de la anotación (lo que hubiera allí se
// sustituye entero), añade su apariencia y, si toca, su ventana emergente, cuyo id devuelve.
// No toca /Annots. Con un error no se escribe nada.
Resultado<std::optional<pdf::IdObjeto>> escribir_diccionario_anotacion(pdf::Documento& doc, pdf::IdObjeto id,
                                                                       pdf::IdObjeto pagina, const Anotacion& a,
                                                                       std::optional<pdf::IdObjeto> irt,
                                                                       MedidorTexto& m);

// /InkList: un array de reales por trazo.
pdf::Array lista_tinta_pdf(const std::vector<Trazo>& trazos);

// /Rect que el escritor dará al registro (la caja de su geometría, o el cuadrado de la nota).
Caja rect_escrito(const Anotacion& a);

}  // namespace brevian::motor
