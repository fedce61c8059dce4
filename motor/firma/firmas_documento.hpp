// Firmas y sellos de documento que ya tiene un documento, su clase y el almacén de datos
// de validación (/DSS).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::firma {

// Una firma de una revisión anterior que el documento ya no tiene: la quitó una revisión
// posterior, o su campo sigue con otro diccionario de firma en /V.
enum class Presencia : uint8_t { Actual, Quitada, Sustituida };

struct FirmaDocumento {
    std::string nombre;
    pdf::IdObjeto campo;                  // el campo terminal
    std::optional<pdf::IdObjeto> valor;   // su /V, si es una referencia
    pdf::Diccionario diccionario;
    std::string cms;        // el elemento DER del principio de /Contents, sin el relleno
    std::string contenido;  // /Contents entero
    std::vector<int64_t> rango;
    std::string defecto;  // por qué no hay /Contents que leer (vacío si lo hay)
    Presencia presencia = Presencia::Actual;
};

struct TipoFirma {
    enum Clase : uint8_t { Aprobacion = 0, Certificacion = 1, SelloDocumento = 2 };
    Clase clase = Aprobacion;
    uint8_t nivel = 0;  // permiso DocMDP (1 a 3) de una certificación
    bool operator==(const TipoFirma&) const = default;
};

struct DatosLtv {
    std::vector<std::string> certificados;
    std::vector<std::string> ocsps;
    std::vector<std::string> crls;
};

// En el orden en que se aplicaron (por el final de su /ByteRange). Los campos de firma se
// buscan en el árbol del formulario y también en los /Annots de las páginas.
std::vector<FirmaDocumento> firmas_del_documento(const pdf::Documento& doc);
// c + d del /ByteRange (lo que falta cuenta 0), saturado en los extremos de int64: el orden
// de las firmas.
int64_t fin_de_rango(const std::vector<int64_t>& rango);
TipoFirma leer_docmdp(const pdf::Diccionario& firma);
DatosLtv leer_dss(const pdf::Documento& doc);

}  // namespace brevian::firma
