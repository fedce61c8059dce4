// Comparación de dos versiones de un documento: palabras de cada página, diferencias de
// texto y de imagen, y las dos copias anotadas con ellas.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

struct Palabra {
    std::string texto;
    uint64_t pagina = 0;
    Caja caja;  // x0 y0 x1 y1 en el espacio de la página
};

struct CajasLinea {
    uint64_t pagina = 0;
    std::vector<Caja> cajas;
    bool operator==(const CajasLinea&) const = default;
};

// Palabras de todas las páginas, cada página en orden de lectura.
Resultado<std::vector<Palabra>> extraer_pagina_comparable(const pdfium::Documento& doc);
Resultado<std::vector<Palabra>> extraer_pagina_comparable(const pdfium::Pdfium& p, std::string_view bytes);
// Una caja por línea de las palabras del tramo que están en la página de la primera.
std::optional<CajasLinea> unir_cajas_en_lineas(std::span<const Palabra> tramo);

enum class TipoDiferencia { Insertado, Eliminado, Sustituido, Visual };
std::string_view nombre_tipo_diferencia(TipoDiferencia t);

struct Diferencia {
    std::string texto_antes;
    std::string texto_despues;
    std::optional<CajasLinea> antes;
    std::optional<CajasLinea> despues;
    TipoDiferencia tipo = TipoDiferencia::Visual;
};

struct ResultadoComparacion {
    std::vector<Diferencia> cambios;
    uint64_t paginas_antes = 0;
    uint64_t paginas_despues = 0;
    uint64_t insertados = 0;
    uint64_t eliminados = 0;
    uint64_t sustituidos = 0;
    uint64_t visuales = 0;
};

// Lo que lleva hecho una comparación: la fase y la página (desde 1) de las que tiene. Si
// devuelve false, la comparación se para y falla con kComparacionCancelada.
enum class FaseComparacion { TextoAntes, TextoDespues, Imagenes, Anotaciones };
using ProgresoComparacion = std::function<bool(FaseComparacion fase, uint64_t pagina, uint64_t paginas)>;
inline constexpr const char* kComparacionCancelada = "CANCELADO";

Resultado<ResultadoComparacion> comparar_documentos(const pdfium::Documento& antes, const pdfium::Documento& despues,
                                                    bool solo_texto, const ProgresoComparacion& progreso = {});
Resultado<ResultadoComparacion> comparar_archivos_pdf(const pdfium::Pdfium& p, std::string_view antes,
                                                      std::string_view despues, bool solo_texto,
                                                      const ProgresoComparacion& progreso = {});

// Escribe las diferencias como anotaciones del autor "Comparar" en las dos copias.
Resultado<void> anotar_diferencias(pdf::Documento& antes, pdf::Documento& despues, MedidorTexto& m,
                                   const std::vector<Diferencia>& cambios, const ProgresoComparacion& progreso = {},
                                   uint64_t paginas = 0);
// Con bytes: cada copia se carga y se guarda una vez; sin anotaciones, sus bytes no cambian.
Resultado<std::pair<std::string, std::string>> anotar_diferencias_pdf(const pdfium::Pdfium& p, std::string_view antes,
                                                                      std::string_view despues,
                                                                      const std::vector<Diferencia>& cambios,
                                                                      const ProgresoComparacion& progreso = {});

}  // namespace brevian::motor
