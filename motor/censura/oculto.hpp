// Información oculta: qué lleva el documento (metadatos, adjuntos, marcadores, comentarios,
// campos, enlaces, miniaturas, scripts, capas, datos privados) y su eliminación, con la
// fusión de las capas y el contenido de las capas ocultas.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "motor/anotaciones/diario.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::censura {

// Textos de lo que hay, en orden fijo; vacío si no hay nada.
Resultado<std::vector<std::string>> examinar_oculto(const pdf::Documento& doc);
Resultado<std::vector<std::string>> examinar_oculto_pdf(std::string_view bytes);

struct Opciones {
    bool metadatos = false;
    bool adjuntos = false;
    bool marcadores = false;
    bool comentarios = false;
    bool formularios = false;
    bool javascript_y_acciones = false;
    bool enlaces = false;
    bool capas_ocultas = false;
    bool datos_privados = false;
    bool miniaturas = false;
};

// Quita lo elegido y lo que queda sin referencias; devuelve los textos de lo quitado, solo de
// las clases que el documento tenía (según las reglas de la inspección). El documento debe
// escribirse entero después (una sola revisión).
Resultado<std::vector<std::string>> quitar_oculto(pdf::Documento& doc, const Opciones& opciones);
Resultado<std::pair<std::string, std::vector<std::string>>> quitar_oculto_pdf(std::string_view bytes,
                                                                              const Opciones& opciones);

// Dibuja los widgets en sus páginas y quita el formulario si tiene campos; dice si lo hizo.
Resultado<bool> aplanar_campos(pdf::Documento& doc);

// --- Estructura lógica ---------------------------------------------------------------------

// MCID de las secciones marcadas de cada página (por su objeto) de las que se quitó algo.
using McidsTocados = std::map<pdf::IdObjeto, std::set<int64_t>>;
// Quita ActualText, Alt y E de los elementos de la estructura lógica cuyo contenido se tocó
// (un MCID de `mcids`, o una de las `anotaciones` quitadas), y de los que los contienen; con
// `todos`, de todos. Devuelve cuántos elementos cambió.
Resultado<uint64_t> quitar_textos_de_estructura(Diario& diario, const McidsTocados& mcids,
                                                const std::set<pdf::IdObjeto>& anotaciones, bool todos);

// --- Contenido opcional oculto ------------------------------------------------------------

struct HashId {
    std::size_t operator()(const pdf::IdObjeto& id) const noexcept {
        return std::hash<uint64_t>()((uint64_t{id.numero} << 16) | id.generacion);
    }
};
using GruposOcultos = std::unordered_set<pdf::IdObjeto, HashId>;

GruposOcultos grupos_ocultos(const pdf::Documento& doc, const pdf::Objeto& oc_properties);
bool contenido_opcional_visible(const pdf::Documento& doc, const pdf::Objeto& valor, const GruposOcultos& ocultos);

struct Filtrado {
    std::vector<pdf::Operacion> operaciones;
    uint64_t quitadas = 0;  // las que cuentan
    bool cambio = false;
};
Filtrado filtrar_operaciones_ocultas(std::vector<pdf::Operacion> ops, const pdf::Diccionario& propiedades,
                                     const pdf::Diccionario& xobjetos, const pdf::Documento& doc,
                                     const GruposOcultos& ocultos);

// Quita el contenido y las anotaciones de las capas ocultas y /OCProperties del catálogo;
// devuelve cuántas operaciones quitó.
Resultado<uint64_t> eliminar_contenido_oculto(Diario& diario, const std::vector<pdf::IdObjeto>& paginas);

}  // namespace brevian::motor::censura
