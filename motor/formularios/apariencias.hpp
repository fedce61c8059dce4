// Apariencias de los campos: el valor de un campo de texto o desplegable en Helvetica, y las
// caras de las casillas y botones de opción nuevos.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// Ancho estimado en puntos del texto en Helvetica a ese tamaño (tabla de anchos por
// carácter; no se lee ningún programa de fuente).
float ancho_texto_helvetica(std::string_view texto, float tamano);
// /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding.
pdf::Diccionario recursos_fuente_campo();

// Diccionario de un XObject de formulario de ancho × alto: /Type /XObject /Subtype /Form
// /BBox [0 0 ancho alto] y, si se da un nombre de fuente, /Resources con Helvetica bajo él.
pdf::Diccionario diccionario_de_forma(float ancho, float alto, std::string_view fuente = {});

// Añade un XObject de formulario con el texto dentro del rectángulo del widget, con el /DA,
// /Q, peine, varias líneas y giro /MK /R del campo, y devuelve su id. Solo falla si el widget
// falta o no es un diccionario.
Resultado<pdf::IdObjeto> apariencia_valor_campo(pdf::Documento& doc, pdf::IdObjeto campo,
                                                pdf::IdObjeto widget, std::string_view texto,
                                                bool multilinea);

// Cara de una casilla (cuadro y marca) o de un botón de opción (círculo y punto) nuevos, de
// ancho × alto puntos, encendida o apagada; devuelve el id del flujo añadido.
pdf::IdObjeto apariencia_campo_nuevo(pdf::Documento& doc, float ancho, float alto, bool opcion,
                                     bool encendido);

// Da a un widget de casilla u opción que no tiene caras las dos del tamaño de su /Rect: la
// encendida con ese nombre (si se sabe) y "Off", en /AP /N. Solo falla si el widget falta o
// no es un diccionario.
Resultado<void> caras_de_boton(pdf::Documento& doc, pdf::IdObjeto widget, bool opcion,
                               const std::optional<std::string>& encendido);

// Añade la apariencia de una lista (sin desplegar) y devuelve su id: las opciones desde /TI,
// una por renglón en Helvetica con el color y el cuerpo de /DA (12 si es automático), las
// elegidas (/V, o /I si falta) resaltadas; el fondo y el borde de /MK. Solo falla si el
// widget falta o no es un diccionario.
Resultado<pdf::IdObjeto> apariencia_lista_campo(pdf::Documento& doc, pdf::IdObjeto campo, pdf::IdObjeto widget);

}  // namespace brevian::motor::formularios
