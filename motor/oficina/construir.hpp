// Construcción del modelo de un documento: cada página modelada, los encabezados y pies
// repetidos sacados a sus líneas fijas y las medidas de todo el documento (fuente y cuerpo,
// títulos, interlineado, listas, márgenes y espacio antes de cada bloque).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/oficina/modelo.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::oficina {

// `objetos`: el modelo de objetos de la misma revisión, si se puede leer y no está cifrado;
// sin él, las páginas se modelan sin el análisis de sus fuentes.
Resultado<ModeloDocumento> construir_modelo(const pdfium::Documento& pdf, const pdf::Documento* objetos,
                                            const OpcionesModelo& opciones);
// Un PDF abierto desde sus bytes: PDFium y, si se puede leer y no está cifrado, el modelo de
// objetos. "no se pudo abrir el PDF" si PDFium no los abre.
struct PdfAbierto {
    pdfium::Documento pdf;
    std::optional<pdf::Documento> objetos;
};
Resultado<PdfAbierto> abrir_para_exportar(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                          const std::optional<std::string>& contrasena);
Resultado<ModeloDocumento> construir_modelo(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                            const std::optional<std::string>& contrasena,
                                            const OpcionesModelo& opciones);

// Las páginas pedidas que existen, en su orden y con sus repeticiones (todas sin lista).
std::vector<uint64_t> indices_validos(const std::optional<std::vector<uint64_t>>& paginas, uint64_t total);

// Pasos sobre las páginas ya modeladas: `lista` da el índice en el PDF de cada página del
// modelo y `paginas_pdf` cuántas tiene el PDF.
void medir_modelo(ModeloDocumento& modelo, const std::vector<uint64_t>& lista, uint64_t paginas_pdf, bool fijas);
void extraer_lineas_fijas(ModeloDocumento& modelo, const std::vector<uint64_t>& lista, uint64_t paginas_pdf);

}  // namespace brevian::motor::oficina
