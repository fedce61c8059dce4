// Lo que una página quitada deja en el resto del documento: las referencias que la
// mantendrían viva (y con ella su contenido) en el archivo guardado.
#pragma once

#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Con esas páginas ya fuera del árbol de páginas (y antes de podar), que nada de lo que queda
// las nombre. Sus widgets salen de sus campos (y el campo que se queda sin widgets, del
// formulario y de /CO), salvo los de una firma hecha, que solo pierden /P; los marcadores, los
// enlaces y acciones GoTo de las páginas que quedan y la acción de apertura que llevan a ellas
// se quedan sin destino; los destinos con nombre y las páginas con nombre que las nombran salen
// de sus árboles; la estructura lógica pierde su contenido en ellas (y los elementos que se
// quedan vacíos, con sus entradas del árbol de padres y del de ids); sus cuentas salen de los
// hilos de artículos; los comentarios de otras páginas dejan de responder a los suyos y de
// decir ahí su /P. Cualquier otra referencia que aún las nombre pasa a null.
Resultado<void> soltar_paginas(pdf::Documento& doc, const std::vector<pdf::IdObjeto>& quitadas,
                               const std::vector<pdf::IdObjeto>& quedan);

}  // namespace brevian::motor
