// Lo que cambiaron las revisiones añadidas después de una firma, y lo que dice de ello la
// certificación del documento.
#pragma once

#include <cstdint>
#include <optional>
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
    bool firmas = false;       // firmas o campos de firma
    bool formularios = false;  // otros campos y sus widgets
    bool anotaciones = false;
};

// `fin` es c + d del /ByteRange; `doc`, el archivo entero ya leído. Nunca falla. Todo lo
// nuevo o cambiado que alcanzan /Contents o /Resources de una página cuenta como un cambio
// del contenido, sea de la clase que sea.
CambiosPosteriores cambios_posteriores(std::string_view bytes, std::size_t fin, const pdf::Documento& doc);

bool es_sello_documento(const pdf::Documento& doc, const pdf::Diccionario& d);
bool es_campo_firma(const pdf::Documento& doc, const pdf::Diccionario& d);

// Categorías, los cinco primeros cambios o "solo estructura", unidos con ", ".
std::string resumen_cambios(const CambiosPosteriores& c);
// Añade el aviso o el error de los cambios (solo con revisiones posteriores).
void juzgar_cambios(const CambiosPosteriores& c, TipoFirma tipo, std::optional<TipoFirma> certificacion,
                    std::vector<std::string>& errores, std::vector<std::string>& avisos);

}  // namespace brevian::firma
