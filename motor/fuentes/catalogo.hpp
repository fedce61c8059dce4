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

struct FuentePdf;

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
    bool contornos_cff = false;  // CFF sin CID: se recorta con HarfBuzz y va como OpenType
    bool variable = false;
    bool incrustable = true;
    bool incluida = false;
    ClaseSerifa clase_serifa = ClaseSerifa::Desconocida;
};

// Carpeta propia: BREVIAN_FUENTES, o la fijada al construir (la carpeta fuentes del código).
std::filesystem::path carpeta_fuentes_propias();
// Carpetas de fuentes del sistema: las de XDG_DATA_HOME y XDG_DATA_DIRS, y ~/.fonts.
std::vector<std::filesystem::path> directorios_fuentes_sistema();
// Añade los .ttf, .otf y .ttc de la carpeta y de hasta seis niveles de subcarpetas.
void recorrer_carpeta_fuentes(const std::filesystem::path& carpeta,
                              std::vector<std::filesystem::path>& archivos, int profundidad);
// Una entrada por cara con nombre de familia; nada si el archivo no se puede leer entero.
std::vector<FuenteCatalogo> leer_archivo_fuente(const std::filesystem::path& ruta, bool incluida);
// Las caras de la carpeta propia y luego las del sistema; nunca falla.
std::vector<FuenteCatalogo> cargar_catalogo_fuentes();
// Se construye una vez por proceso, en la primera llamada.
const std::vector<FuenteCatalogo>& catalogo_fuentes();

// Clave de comparación de familias: letras y números en minúscula, nada más.
std::string normalizar_nombre_fuente(std::string_view nombre);
// La familia (normalizada) que sustituye a una familia normalizada conocida, o nulo:
// timesnewroman → liberationserif, calibri → carlito.
const char* familia_equivalente(std::string_view normalizado);
// Quita la etiqueta de subconjunto "ABCDEF+".
std::string_view quitar_prefijo_subconjunto(std::string_view nombre);

// Bytes de un archivo con solo esa cara (la de una colección, reconstruida aparte).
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

// Nombres candidatos (normalizados): la familia y el nombre base sin etiqueta, con y sin
// sufijos de estilo.
std::vector<std::string> nombres_candidatos_fuente(std::string_view nombre_base,
                                                   std::string_view familia = {});
std::vector<std::string> nombres_candidatos_fuente(const FuentePdf& fuente);
// Deseo a partir de la descripción de una fuente de PDF: nombres candidatos (ninguno para
// las simbólicas), clase de serifa adivinada por el nombre si no se sabe, peso y estilo.
FuenteDeseada fuente_deseada_de_pdf(std::string_view nombre_sin_prefijo, std::optional<std::string_view> familia,
                                    uint16_t peso, bool monoespaciada, bool cursiva,
                                    ClaseSerifa clase = ClaseSerifa::Desconocida);
// Desde la descripción de una fuente de la página: sus nombres, peso y estilo.
FuenteDeseada fuente_deseada_de_pdf(const FuentePdf& fuente);
// Lo mismo desde un nombre base (con o sin etiqueta): negrita 700, monoespaciada si el
// nombre dice courier o mono.
FuenteDeseada fuente_deseada(std::string_view nombre_base, bool negrita, bool cursiva,
                             ClaseSerifa clase = ClaseSerifa::Desconocida);
// Anchura de un texto UTF-8 en una cara del catálogo, en em; nada si no se puede leer.
std::optional<float> anchura_en_fuente(const std::filesystem::path& ruta, uint32_t indice_cara,
                                       std::string_view texto);
// Lo lejos que está una cara del deseo por estilo y por anchura de la muestra (menos es mejor).
float puntuacion_fuente(const FuenteCatalogo& f, const FuenteDeseada& deseo);
// Línea de traza de una candidata genérica (sin salto de línea).
std::string linea_traza_candidata(const FuenteCatalogo& f, const FuenteDeseada& deseo);

// Diferencia de peso, más 300 si no coincide la cursiva.
int distancia_estilo(const FuenteCatalogo& f, const FuenteDeseada& deseo);
// Las caras que se pueden incrustar como subconjunto (TrueType, o CFF si hay HarfBuzz), en el
// orden del catálogo.
std::vector<const FuenteCatalogo*> fuentes_candidatas(const std::vector<FuenteCatalogo>& catalogo);
// Las de esa familia normalizada, propias (`incluida`) o del sistema.
std::vector<const FuenteCatalogo*> fuentes_de_familia(const std::vector<const FuenteCatalogo*>& lista,
                                                      std::string_view familia, bool incluida);
std::vector<const FuenteCatalogo*> fuentes_preferidas(const std::vector<const FuenteCatalogo*>& lista);
// La más cercana en estilo (orden estable) que tenga glifo para cada carácter que no sea
// espacio en blanco.
std::optional<FuenteCatalogo> mejor_fuente_de_lista(std::vector<const FuenteCatalogo*> lista,
                                                    const FuenteDeseada& deseo, const std::u32string& caracteres);
// La mejor propia de cada familia que tenga una, en el orden de las familias.
std::vector<FuenteCatalogo> mejores_de_familias(const std::vector<std::string>& familias,
                                                const std::vector<const FuenteCatalogo*>& candidatas,
                                                const FuenteDeseada& deseo, const std::u32string& caracteres);

// Una cara que tenga glifo para cada carácter que no sea espacio, o nada.
std::optional<FuenteSustituta> elegir_fuente_sustituta(const std::vector<FuenteCatalogo>& catalogo,
                                                       const FuenteDeseada& deseo,
                                                       const std::u32string& caracteres);

}  // namespace brevian::motor
