// Censura: marcas pendientes (anotaciones Redact), búsqueda de texto y datos personales, y
// aplicación, que quita para siempre lo que hay bajo las marcas, pinta las tapas y
// comprueba el resultado con PDFium antes de entregarlo.
//
// Las operaciones cambian el modelo de objetos en su sitio y son todo o nada: con un error
// el documento queda como estaba. Las variantes _pdf (bytes de entrada y de salida) son
// envoltorios para los conductores y las pruebas.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::censura {

using Caja = std::array<float, 4>;  // x0, y0, x1, y1 en puntos del espacio de usuario

struct ZonaCensura {
    uint64_t pagina = 0;  // índice desde 0
    std::vector<Caja> cajas;
    std::optional<std::string> texto;
    bool operator==(const ZonaCensura&) const = default;
};

// Aspecto de las marcas nuevas.
struct Apariencia {
    std::array<float, 3> relleno{0, 0, 0};
    std::optional<std::string> texto;
    float tamano = 10;
};

// --- Marcas -------------------------------------------------------------------------------

// Una anotación Redact por zona, al final del /Annots de su página.
Resultado<void> marcar_censura(pdf::Documento& doc, const std::vector<ZonaCensura>& zonas,
                               const Apariencia& apariencia, std::string_view autor);
Resultado<std::string> marcar_censura_pdf(std::string_view bytes, const std::vector<ZonaCensura>& zonas,
                                          const Apariencia& apariencia, std::string_view autor);

// Marcas pendientes, en orden de páginas y de /Annots.
Resultado<std::vector<ZonaCensura>> zonas_marcadas(const pdf::Documento& doc);
Resultado<std::vector<ZonaCensura>> zonas_marcadas_pdf(std::string_view bytes);

// --- Búsqueda -----------------------------------------------------------------------------

enum class Patron { Correo, Telefono, DniNie, Iban, Tarjeta };

struct Busqueda {
    std::optional<std::string> texto;
    std::vector<Patron> patrones;
    bool mayusculas = false;
    bool palabras_completas = false;
};

// Aciertos como zonas (cajas por línea y su texto). Una página que PDFium no puede cargar
// es un error que la nombra: nunca se dan por buenos los aciertos de una búsqueda a medias.
// Con el documento (el de la vista), también los comentarios y campos de cada página (su
// contenido, su valor y el texto de su apariencia): una zona con la caja de la anotación por
// cada texto distinto, detrás de los aciertos del texto de la página.
Resultado<std::vector<ZonaCensura>> buscar_para_censura(const pdfium::Documento& vista, const Busqueda& b,
                                                        const pdf::Documento* doc = nullptr);
Resultado<std::vector<ZonaCensura>> buscar_para_censura_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                            const Busqueda& b);

// Reglas de los patrones sobre un texto ya recortado (expuestas para las pruebas).
bool es_telefono(std::u32string_view normalizado);
bool es_dni_nie(std::u32string_view normalizado);
bool es_iban(std::u32string_view normalizado);
bool es_tarjeta(std::u32string_view normalizado);
bool es_correo(std::u32string_view recortado);

// --- Aplicación ---------------------------------------------------------------------------

struct InformeCensura {
    uint64_t glifos_eliminados = 0;
    uint64_t operadores_eliminados_enteros = 0;
    uint64_t imagenes_modificadas = 0;
    uint64_t imagenes_eliminadas = 0;
    uint64_t trazados_eliminados = 0;
    uint64_t anotaciones_eliminadas = 0;
    std::vector<std::string> avisos;
};

// Aplica las marcas pendientes del documento. `vista` es PDFium sobre los bytes de la
// revisión actual de `doc`: decide qué caracteres quedan bajo las marcas.
Resultado<InformeCensura> aplicar_censura(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                          const pdfium::Documento& vista);
Resultado<std::pair<std::string, InformeCensura>> aplicar_censura_pdf(const pdfium::Pdfium& pdfium,
                                                                      std::string_view bytes);

// Falla si PDFium aún ve texto bajo alguna zona de esos bytes.
Resultado<void> verificar_censura(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                  const std::vector<ZonaCensura>& zonas);

}  // namespace brevian::motor::censura
