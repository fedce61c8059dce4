// Lo que cambiaron las revisiones añadidas después de una firma, y lo que dice de ello la
// certificación del documento.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/firma/firmas_documento.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::firma {

struct CambiosPosteriores {
    std::vector<std::string> cambios;  // ordenados por bytes, sin repetidos seguidos
    std::size_t revisiones_posteriores = 0;
    bool validacion = false;   // datos de validación o sellos de documento
    bool firmas = false;       // firmas nuevas y comprobadas, con sus campos
    bool formularios = false;  // valores de campos y las apariencias hechas para ellos
    bool anotaciones = false;  // anotaciones añadidas, cambiadas o quitadas
    // Lo permitido, con su nombre: los campos rellenados ("campo «x»") y las anotaciones
    // ("Square en la página 1", con lo que tapan). Ordenados, sin repetidos.
    std::vector<std::string> rellenos, notas;
};

// `fin` es c + d del /ByteRange; `doc`, el archivo entero ya leído; `revision`, los bytes de
// antes de `fin` ya leídos (nullptr: se leen aquí). `firmados` son los campos de firma cuya
// firma ya consta como íntegra: solo un campo de firma nuevo y firmado es una firma más.
// Nunca falla. Cada objeto se juzga por su papel (lo que lo alcanza desde el catálogo), no
// por las claves que lleva: lo que se dibuja o se ejecuta y no es de una anotación, de un
// campo o de los datos de validación cuenta como un cambio del contenido.
CambiosPosteriores cambios_posteriores(std::string_view bytes, std::size_t fin, const pdf::Documento& doc,
                                       const std::set<pdf::IdObjeto>& firmados = {},
                                       const pdf::Documento* revision = nullptr);

bool es_sello_documento(const pdf::Documento& doc, const pdf::Diccionario& d);
bool es_campo_firma(const pdf::Documento& doc, const pdf::Diccionario& d);

// Categorías (formularios y anotaciones con sus nombres entre paréntesis), los cinco primeros
// cambios o "solo estructura", unidos con ", ".
std::string resumen_cambios(const CambiosPosteriores& c);
// Añade el aviso o el error de los cambios (solo con revisiones posteriores).
void juzgar_cambios(const CambiosPosteriores& c, TipoFirma tipo, std::optional<TipoFirma> certificacion,
                    std::vector<std::string>& errores, std::vector<std::string>& avisos);

}  // namespace brevian::firma
