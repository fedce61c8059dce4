// Incrustación de una cara TrueType como fuente Type0 / CIDFontType2 con códigos de dos
// bytes iguales al número de glifo (Identity-H, CIDToGIDMap Identity), subconjunto de los
// glifos usados, anchuras W y mapa ToUnicode.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/src/fuentes/cara.hpp"

namespace brevian::motor {

// CMap ToUnicode: cada código de dos bytes al texto que representa.
std::string escribir_tounicode(const std::map<uint16_t, std::u32string>& codigos);

// Glifos usados → texto de cada uno. Devuelve el id del diccionario Type0 nuevo.
Resultado<pdf::IdObjeto> incrustar_fuente_type0(pdf::Documento& doc, const CaraTrueType& cara,
                                                const std::map<uint16_t, std::u32string>& usados);

}  // namespace brevian::motor
