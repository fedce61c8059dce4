// Incrustación de una cara TrueType como fuente Type0 / CIDFontType2 con códigos de dos
// bytes iguales al número de glifo (Identity-H, CIDToGIDMap Identity): subconjunto de los
// glifos que muestra la página, anchuras W y mapa ToUnicode.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/fuentes/cara.hpp"

namespace brevian::motor {

// Glifo → texto que representa (vacío si ninguno).
using GlifosTexto = std::map<uint16_t, std::u32string>;

// Las entradas con texto, por número de glifo.
std::vector<std::pair<uint16_t, std::u32string>> entradas_con_texto(const GlifosTexto& glifos);
// Unidades UTF-16 en hexadecimal, cuatro cifras mayúsculas cada una.
std::string hex_utf16(const std::u32string& texto);
// CMap ToUnicode: cada código de dos bytes al texto que representa.
std::string escribir_tounicode(const GlifosTexto& glifos);

// Una fuente sustituta que el trabajo ha escrito entera en el documento.
struct FuenteParaIncrustar {
    std::string nombre_postscript;
    std::string nombre;                        // para mostrar: familia, estilo y archivo
    std::shared_ptr<const std::string> datos;  // archivo con una sola cara
    GlifosTexto glifos_texto;
    // Diccionario Type0 que el trabajo escribió con `datos`. Solo esa fuente se reconoce:
    // otra del documento con un archivo de la misma longitud no se toca.
    std::optional<pdf::IdObjeto> fuente_type0;
};

struct FuenteIncrustada {
    std::string nombre_base;  // "ABCDEF+Nombre"
    std::size_t bytes_fuente = 0;
    std::size_t bytes_subconjunto = 0;
    std::size_t glifos = 0;
};

// Seis mayúsculas a partir de la semilla, distintas de las que ya se usan.
std::string nueva_etiqueta_subconjunto(uint64_t semilla, const std::set<std::string>& en_uso);

// Escribe la cara entera como Type0 sin etiqueta de subconjunto (FontFile2 con Length1),
// para que incrustar_fuente_sustituta la recorte después.
Resultado<pdf::IdObjeto> escribir_fuente_completa(pdf::Documento& doc, const CaraTrueType& cara);

// Cambia cada fuente completa de la página escrita por este trabajo por un subconjunto de
// los glifos que muestra su texto. Devuelve los bytes nuevos y las fuentes recortadas, en el
// orden del diccionario /Font.
Resultado<std::pair<std::string, std::vector<FuenteIncrustada>>> incrustar_fuente_sustituta(
    std::string_view bytes, uint32_t pagina, const std::vector<FuenteParaIncrustar>& fuentes);

// Escribe la cara como fuente completa y la recorta a los glifos de `usados` en el mismo
// documento. Devuelve el id del diccionario Type0.
Resultado<pdf::IdObjeto> incrustar_fuente_type0(pdf::Documento& doc, const CaraTrueType& cara,
                                                const GlifosTexto& usados);

}  // namespace brevian::motor
