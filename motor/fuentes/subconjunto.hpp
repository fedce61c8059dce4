// Tablas de un archivo sfnt (TrueType/OpenType) y subconjunto de una fuente TrueType que
// conserva los números de glifo: los glifos que no se usan quedan vacíos y solo se guardan
// las tablas que un PDF necesita.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

// Etiqueta de 4 bytes → bytes de la tabla, en el orden de los bytes de la etiqueta
// (las mayúsculas, como "OS/2", antes que las minúsculas).
using MapaTablas = std::map<std::string, std::string>;

struct DirectorioTablas {
    uint32_t version = 0;  // versión sfnt del directorio, se conserva al escribir
    MapaTablas tablas;
};

// Tablas de una fuente, o de la cara `indice_cara` de una colección (el índice no cuenta
// si los datos no son una colección).
Resultado<DirectorioTablas> leer_directorio_tablas(std::string_view datos, uint32_t indice_cara);

// Archivo con esas tablas, alineadas a 4 bytes, con sumas de comprobación y el ajuste de head.
std::string escribir_fuente_tablas(uint32_t version, MapaTablas tablas);

// La cara de una colección como archivo independiente; cualquier otro dato, tal cual.
Resultado<std::string> cara_de_coleccion(std::string_view datos, uint32_t indice_cara);

// Los glifos pedidos, el 0 y los componentes de los compuestos conservan su contorno; los
// demás quedan vacíos. Se guardan cvt, fpgm, glyf, head, hhea, hmtx, loca, maxp y prep.
Resultado<std::string> subconjuntar_truetype(std::string_view datos, uint32_t indice_cara,
                                             const std::set<uint16_t>& glifos);

// Los glifos del conjunto en orden ascendente.
std::vector<uint16_t> glifos_usados(const std::set<uint16_t>& glifos);

}  // namespace brevian::motor
