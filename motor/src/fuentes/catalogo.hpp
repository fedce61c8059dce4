// Catálogo de fuentes: las caras de la carpeta propia y de las carpetas de fuentes del
// sistema (XDG), y la elección de una fuente sustituta parecida a la de un PDF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

enum class ClaseSerifa : uint8_t { SinSerifa = 0, ConSerifa = 1, Desconocida = 2 };

struct FuenteCatalogo {
    std::filesystem::path ruta_archivo;
    std::string familia;
    std::string estilo;
    std::string nombre_postscript;
    uint32_t indice_cara = 0;
    uint16_t peso = 400;
    bool cursiva = false;
    bool monoespaciada = false;
    bool contornos_truetype = false;
    bool variable = false;
    bool incrustable = true;
    bool incluida = false;
    ClaseSerifa clase_serifa = ClaseSerifa::Desconocida;
};

// Carpeta propia: BREVIAN_FUENTES, o la fijada al construir.
std::filesystem::path carpeta_fuentes_propias();
// Carpetas de fuentes del sistema: las de XDG_DATA_HOME y XDG_DATA_DIRS, y ~/.fonts.
std::vector<std::filesystem::path> directorios_fuentes_sistema();
void recorrer_carpeta_fuentes(const std::filesystem::path& carpeta,
                              std::vector<std::filesystem::path>& archivos, int profundidad);
std::vector<FuenteCatalogo> leer_archivo_fuente(const std::filesystem::path& ruta, bool incluida);
std::vector<FuenteCatalogo> cargar_catalogo_fuentes();
// Se construye una vez por proceso, en la primera llamada.
const std::vector<FuenteCatalogo>& catalogo_fuentes();

// Clave de comparación de familias: letras y números en minúscula, nada más.
std::string normalizar_nombre_fuente(std::string_view nombre);
// Quita la etiqueta de subconjunto "ABCDEF+".
std::string_view quitar_prefijo_subconjunto(std::string_view nombre);

// Bytes de un archivo con solo esa cara.
Resultado<std::string> cargar_cara_fuente(const FuenteCatalogo& f);

struct FuenteDeseada {
    std::vector<std::string> nombres;  // normalizados, el más deseado primero
    // Texto tal como salía en la fuente que se sustituye y su anchura en ella (em): entre
    // las familias genéricas gana la que más se acerca a esa anchura.
    std::optional<std::string> muestra;
    float anchura_muestra = 0;
    uint16_t peso = 400;
    bool monoespaciada = false;
    bool cursiva = false;
    ClaseSerifa clase_serifa = ClaseSerifa::Desconocida;
};

enum class NivelSustitucion : uint8_t {
    MismaFamiliaSistema = 0,
    MismaFamiliaIncluida = 1,
    FamiliaEquivalente = 2,
    FamiliaGenerica = 3,
};

struct FuenteSustituta {
    FuenteCatalogo fuente;
    NivelSustitucion nivel = NivelSustitucion::FamiliaGenerica;
};

// Nombres candidatos (normalizados) de un nombre base de PDF, con y sin sufijos de estilo.
std::vector<std::string> nombres_candidatos_fuente(std::string_view nombre_base,
                                                   std::string_view familia = {});
// Deseo a partir de un nombre base de PDF y su estilo.
FuenteDeseada fuente_deseada(std::string_view nombre_base, bool negrita, bool cursiva,
                             ClaseSerifa clase = ClaseSerifa::Desconocida);
// Anchura de un texto UTF-8 en una cara del catálogo, en em; nada si no se puede leer.
std::optional<float> anchura_en_fuente(const std::filesystem::path& ruta, uint32_t indice_cara,
                                       std::string_view texto);
// Lo lejos que está una cara del deseo por estilo y por anchura de la muestra (menos es mejor).
float puntuacion_fuente(const FuenteCatalogo& f, const FuenteDeseada& deseo);
// Línea de traza de una candidata genérica (sin salto de línea).
std::string linea_traza_candidata(const FuenteCatalogo& f, const FuenteDeseada& deseo);

// Una cara que tenga glifo para cada carácter que no sea espacio, o nada.
std::optional<FuenteSustituta> elegir_fuente_sustituta(const std::vector<FuenteCatalogo>& catalogo,
                                                       const FuenteDeseada& deseo,
                                                       const std::u32string& caracteres);

}  // namespace brevian::motor
