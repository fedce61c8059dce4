// Lecturas del modelo de objetos que comparten formularios y enlaces, y el envoltorio de
// bytes de las operaciones.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor::formularios {

// Catálogo para cambiarlo, o el error del modelo.
Resultado<pdf::Diccionario*> catalogo_formulario(pdf::Documento& doc);

// Valor de una clave resuelto, o nullptr si falta.
const pdf::Objeto* valor_resuelto(const pdf::Documento& doc, const pdf::Diccionario& d,
                                  std::string_view clave);
// Array de una clave (una referencia se sigue), o nullptr.
const pdf::Array* array_resuelto(const pdf::Documento& doc, const pdf::Diccionario& d,
                                 std::string_view clave);
// Diccionario (no flujo) de una clave (una referencia se sigue), o nullptr.
const pdf::Diccionario* diccionario_resuelto(const pdf::Documento& doc, const pdf::Diccionario& d,
                                             std::string_view clave);

// /Rect del diccionario con los mínimos delante; ceros si no son exactamente cuatro números.
std::array<float, 4> rectangulo_normalizado(const pdf::Documento& doc, const pdf::Diccionario& d);

// Carga los bytes (rechaza los cifrados), aplica la operación en su sitio y guarda. Una
// operación que dice si cambió algo (Resultado<bool>) y no cambió nada devuelve los mismos bytes.
template <class F>
Resultado<std::string> editar_pdf(std::string_view bytes, F&& operacion) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    auto r = operacion(doc);
    if (!r) return std::unexpected(std::move(r).error());
    if constexpr (std::is_same_v<std::remove_cvref_t<decltype(*r)>, bool>)
        if (!*r) return std::string(bytes);
    return guardar_documento(std::move(doc));
}

}  // namespace brevian::motor::formularios
