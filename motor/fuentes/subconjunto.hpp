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

// ¿Lista el directorio de la cara esa tabla ("CFF ", "glyf")? No si no se puede leer.
bool tiene_tabla(std::string_view datos, uint32_t indice_cara, std::string_view etiqueta);

// Archivo con esas tablas, alineadas a 4 bytes, con sumas de comprobación y el ajuste de head.
std::string escribir_fuente_tablas(uint32_t version, MapaTablas tablas);

// La cara de una colección como archivo independiente; cualquier otro dato, tal cual.
Resultado<std::string> cara_de_coleccion(std::string_view datos, uint32_t indice_cara);

// Los glifos pedidos, el 0 y los componentes de los compuestos conservan su contorno; los
// demás quedan vacíos. Se guardan cvt, fpgm, glyf, head, hhea, hmtx, loca, maxp y prep.
Resultado<std::string> subconjuntar_truetype(std::string_view datos, uint32_t indice_cara,
                                             const std::set<uint16_t>& glifos);

// El mismo recorte con el subconjunto de HarfBuzz, que también trata las fuentes CFF (.otf):
// los números de glifo no cambian y se quitan las tablas que un PDF no usa (composición,
// variaciones, mapas de bits, nombres; cmap si no `con_cmap`). HarfBuzz se carga la primera vez.
Resultado<std::string> subconjuntar_harfbuzz(std::string_view datos, uint32_t indice_cara,
                                             const std::set<uint16_t>& glifos, bool con_cmap = false);
// ¿Se pudo cargar HarfBuzz?
bool harfbuzz_disponible();

// Los glifos del conjunto en orden ascendente.
std::vector<uint16_t> glifos_usados(const std::set<uint16_t>& glifos);

}  // namespace brevian::motor
