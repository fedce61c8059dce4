// Aplanar el formulario: cada widget se dibuja en su página desde su apariencia normal y el
// formulario interactivo desaparece.
#pragma once

#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// Para qué se aplana: para verlo (la orden del usuario, quitar información oculta) o para
// imprimirlo (la composición de impresión).
enum class DestinoAplanado { Pantalla, Impresion };

// Regla común de los aplanadores de formularios y de comentarios, por la /F de la anotación
// (tal como está escrita; lo que no es entero cuenta como 0): lo oculto (Hidden) nunca se
// dibuja; en pantalla no se dibuja lo que no se ve (NoView); al imprimir, solo lo que lleva
// Print.
bool se_dibuja_al_aplanar(const pdf::Diccionario& anotacion, DestinoAplanado destino);

Resultado<void> aplanar_formulario(pdf::Documento& doc, DestinoAplanado destino = DestinoAplanado::Pantalla);
Resultado<std::string> aplanar_formulario_pdf(std::string_view bytes,
                                              DestinoAplanado destino = DestinoAplanado::Pantalla);

}  // namespace brevian::motor::formularios
