// Anchos de las fuentes estándar, las que un PDF nombra sin incluir su programa ni sus
// /Widths (Helvetica, Times, Courier, Symbol y ZapfDingbats, y sus nombres habituales como
// Arial, TimesNewRoman o CourierNew).
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Anchos en milésimas del espacio de texto de los códigos de una fuente simple estándar, con
// su codificación (StandardEncoding, WinAnsiEncoding y /Differences; Symbol y ZapfDingbats
// con la suya propia). Un código sin glifo no está. Nada si la fuente trae /Widths o su
// programa, si no es estándar o si su codificación no se conoce.
std::optional<std::map<uint32_t, float>> anchos_fuente_estandar(const pdf::Documento& doc,
                                                                 const pdf::Diccionario& fuente);

}  // namespace brevian::motor
