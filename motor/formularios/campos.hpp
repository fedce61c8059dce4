// Modelo de los campos de formulario: recorrido del árbol de campos, atributos heredados,
// tipo de cada campo y listado de los campos terminales con sus widgets.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// El orden cuenta: la exportación de datos toma de Texto a Lista.
enum class TipoCampo { Texto, Casilla, Opcion, Combo, Lista, Boton, Firma };
std::string_view nombre_tipo_campo(TipoCampo t);

// Banderas de /Ff.
inline constexpr uint32_t kSoloLectura = 1;
inline constexpr uint32_t kObligatorio = 2;
inline constexpr uint32_t kMultilinea = 4096;
inline constexpr uint32_t kContrasena = 8192;
inline constexpr uint32_t kSinApagar = 16384;
inline constexpr uint32_t kRadio = 32768;
inline constexpr uint32_t kPulsador = 65536;
inline constexpr uint32_t kDesplegable = 131072;
inline constexpr uint32_t kEditable = 262144;
inline constexpr uint32_t kSeleccionMultiple = 2097152;
inline constexpr uint32_t kPeine = 16777216;

struct CampoTerminal {
    std::string nombre;  // nombre completo: los parciales unidos con "."
    pdf::IdObjeto id;
    // Widgets en orden de /Kids; el propio id si campo y widget son un solo diccionario.
    std::vector<pdf::IdObjeto> widgets;
};

struct WidgetCampo {
    uint32_t pagina = 0;
    std::array<float, 4> rect{0, 0, 0, 0};
    std::optional<std::string> estado_on;
    bool operator==(const WidgetCampo&) const = default;
};

struct Campo {
    std::string nombre;
    TipoCampo tipo = TipoCampo::Texto;
    std::optional<std::string> valor;
    std::vector<std::string> opciones;
    // En una lista o un desplegable, el texto que se muestra de cada opción (el segundo de un
    // par de /Opt; si no, el valor mismo), en el orden de `opciones`.
    std::vector<std::string> etiquetas;
    bool solo_lectura = false;
    bool obligatorio = false;
    bool multilinea = false;
    bool contrasena = false;         // texto que no se muestra (bandera Password)
    bool seleccion_multiple = false;  // lista con varias opciones a la vez (MultiSelect)
    std::optional<int64_t> max_len;
    std::optional<std::string> info;
    std::vector<WidgetCampo> widgets;
    bool firmado = false;
};

struct Formulario {
    std::vector<Campo> campos;
    bool tiene_xfa = false;
    bool xfa_dinamico = false;
};

// Listado del documento ya cargado; no mira el cifrado ni falla.
Formulario listar_campos(const pdf::Documento& doc);
// Desde bytes: solo falla si no se pueden analizar (el error del lector, sin contexto).
Resultado<Formulario> listar_campos_pdf(std::string_view bytes);

// Campos terminales en orden del recorrido (en profundidad, a cualquier nivel, cada nodo una vez).
std::vector<CampoTerminal> campos_terminales(const pdf::Documento& doc);
// Primer campo terminal con ese nombre completo, byte a byte.
std::optional<CampoTerminal> buscar_campo(const pdf::Documento& doc, std::string_view nombre);

// Id del diccionario /AcroForm para editarlo: uno directo pasa antes a un objeto propio.
// Nada si el catálogo no lo tiene (o no es diccionario ni referencia).
Resultado<std::optional<pdf::IdObjeto>> diccionario_formulario(pdf::Documento& doc);

std::optional<TipoCampo> tipo_de_campo(const pdf::Documento& doc, pdf::IdObjeto campo);
// Copia del valor (resuelto) de la clave en el campo o en sus antecesores (64 diccionarios).
std::optional<pdf::Objeto> atributo_heredado(const pdf::Documento& doc, pdf::IdObjeto campo,
                                             std::string_view clave);
// /Ff heredado si es entero (sus 32 bits bajos); 0 si no.
uint32_t banderas_campo(const pdf::Documento& doc, pdf::IdObjeto campo);
// Valor (/V heredado) como texto; los elementos de un array, unidos con saltos de línea.
std::optional<std::string> valor_de_campo(const pdf::Documento& doc, pdf::IdObjeto campo);
// Texto de un nombre (UTF-8) o de una cadena (texto PDF), siguiendo referencias.
std::optional<std::string> texto_de_objeto(const pdf::Documento& doc, const pdf::Objeto& o);
// Estados de apariencia del widget (claves de /AP /N) salvo "Off", en su orden.
std::vector<std::string> estados_apariencia(const pdf::Documento& doc, pdf::IdObjeto widget);
// ¿Tiene el widget un /AP /N con estados (un diccionario)?
bool tiene_estados_apariencia(const pdf::Documento& doc, pdf::IdObjeto widget);
// ¿Le falta al widget la apariencia normal (sin /AP, o un /AP sin /N)?
bool sin_apariencia_normal(const pdf::Documento& doc, pdf::IdObjeto widget);
// Estados encendidos del widget `i` de una casilla u opción: los de su /AP /N; si no tiene
// apariencias, su /AS cuando no es "Off" o, si no, su elemento de /Opt del campo.
std::vector<std::string> estados_de_widget(const pdf::Documento& doc, const CampoTerminal& campo, std::size_t i);
// Valor de exportación de cada opción de /Opt (el primer elemento de un par).
std::vector<std::string> valores_de_opciones(const pdf::Documento& doc, const pdf::Array& opt);
// Texto que se muestra de cada opción (el segundo elemento de un par, o el único), en el
// orden de valores_de_opciones.
std::vector<std::string> etiquetas_de_opciones(const pdf::Documento& doc, const pdf::Array& opt);

}  // namespace brevian::motor::formularios
