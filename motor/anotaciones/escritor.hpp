// Escritura del diccionario de una anotación desde su registro, con su apariencia y su
// ventana emergente.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"

namespace brevian::motor {

// Recursos de apariencia ya escritos como objeto aparte, por su texto: una importación los
// comparte entre las anotaciones que los tienen iguales.
using RecursosCompartidos = std::unordered_map<std::string, pdf::IdObjeto>;

// Guarda bajo `id` el diccionario completo de la anotación (lo que hubiera allí se
// sustituye entero), añade su apariencia y, si toca, su ventana emergente, cuyo id devuelve.
// No toca /Annots. Con un error no se escribe nada. Con `compartidos`, los recursos de la
// apariencia son un objeto aparte, el mismo para todas las que los tienen iguales.
Resultado<std::optional<pdf::IdObjeto>> escribir_diccionario_anotacion(pdf::Documento& doc, pdf::IdObjeto id,
                                                                       pdf::IdObjeto pagina, const Anotacion& a,
                                                                       std::optional<pdf::IdObjeto> irt,
                                                                       MedidorTexto& m,
                                                                       RecursosCompartidos* compartidos = nullptr);

// /InkList: un array de reales por trazo.
pdf::Array lista_tinta_pdf(const std::vector<Trazo>& trazos);

// /Rect que el escritor dará al registro (la caja de su geometría, o el cuadrado de la nota).
Caja rect_escrito(const Anotacion& a);

}  // namespace brevian::motor
