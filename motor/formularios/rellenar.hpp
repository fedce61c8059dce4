// Rellenar y vaciar campos por su nombre completo.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// (nombre completo, valor), en el orden en que se aplican.
using ParesCampo = std::vector<std::pair<std::string, std::string>>;

// Da a cada campo su valor según su tipo, en su sitio. Primero se comprueban todos los pares:
// si alguno se rechaza, el documento queda como estaba. Un par igual al valor actual del
// campo no cambia nada (ni se rechaza por ser de solo lectura). Devuelve si cambió algo; solo
// entonces se quitan /XFA y /NeedsRendering, que ya no dirían lo mismo que los campos.
Resultado<bool> rellenar_campos(pdf::Documento& doc, const ParesCampo& pares);
// Con bytes: si nada cambia, devuelve los mismos bytes.
Resultado<std::string> rellenar_campos_pdf(std::string_view bytes, const ParesCampo& pares);

// Devuelve cada campo rellenable (ni botón, ni firma, ni de solo lectura) a su /DV o a vacío.
Resultado<bool> borrar_formulario(pdf::Documento& doc);
Resultado<std::string> borrar_formulario_pdf(std::string_view bytes);

// Trozos no vacíos entre saltos de línea, sin recortar.
std::vector<std::string_view> partir_valores(std::string_view texto);
// Array de cadenas de texto PDF.
pdf::Array array_de_cadenas(const std::vector<std::string>& textos);
std::string_view estado_activo_por_defecto();

}  // namespace brevian::motor::formularios
