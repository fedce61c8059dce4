// Aplanar el formulario: cada widget se dibuja en su página desde su apariencia normal y el
// formulario interactivo desaparece.
#pragma once

#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// La regla de qué se dibuja es la de los dos aplanadores (objetos comunes).
using motor::DestinoAplanado;
using motor::se_dibuja_al_aplanar;

Resultado<void> aplanar_formulario(pdf::Documento& doc, DestinoAplanado destino = DestinoAplanado::Pantalla);
Resultado<std::string> aplanar_formulario_pdf(std::string_view bytes,
                                              DestinoAplanado destino = DestinoAplanado::Pantalla);

}  // namespace brevian::motor::formularios
