// ¿Muestra la apariencia de un campo su valor? Antes de aplanar, los campos de texto y
// desplegables cuya apariencia dice otra cosa (o que no la tienen) se dibujan de nuevo, y los
// botones de estado y las listas sin apariencia la reciben.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// Las líneas de texto que dibuja el flujo de apariencia, una por línea base, sin espacios.
// Nada si no se puede leer: una fuente sin forma de pasar sus códigos a texto, un XObject
// dentro o un contenido que no se analiza.
std::optional<std::vector<std::u32string>> lineas_de_apariencia(const pdf::Documento& doc, pdf::IdObjeto flujo);

// ¿Dicen esas líneas el texto? En varias líneas, cada párrafo del texto empieza en una línea.
bool lineas_dicen(const std::vector<std::u32string>& lineas, std::string_view texto, bool multilinea);

// ¿Muestra la apariencia normal del widget el valor del campo de texto o desplegable? Sin
// apariencia, solo un valor vacío. Nada si no es de esas clases o no se puede leer.
std::optional<bool> apariencia_muestra_valor(const pdf::Documento& doc, pdf::IdObjeto campo, pdf::IdObjeto widget);

// Dibuja de nuevo la apariencia de cada widget de texto o desplegable que no muestra el
// valor del campo; con /NeedAppearances, también la de los que no se pueden comprobar. Da
// caras a las casillas y opciones que no las tienen (encendidas según el valor) y apariencia
// a las listas sin ella (con /NeedAppearances, a todas). Devuelve si cambió alguna.
Resultado<bool> renovar_apariencias(pdf::Documento& doc);

}  // namespace brevian::motor::formularios
