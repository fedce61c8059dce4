// Operaciones pequeñas sobre el modelo de objetos que comparten los módulos del motor.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::motor {

// Un archivo incrustado tal como se lista.
struct Adjunto {
    std::string nombre;
    std::optional<std::string> descripcion;
    uint64_t tamano = 0;
};

// Entrada de un árbol de nombres: bytes crudos de la clave y el valor tal como está.
struct EntradaArbol {
    std::string clave;
    pdf::Objeto valor;
};

// Números (enteros o reales, siguiendo referencias) de un array; lo demás se salta.
std::vector<float> numeros_de_array(const pdf::Documento& doc, const pdf::Array& a);
pdf::Array array_de_referencias(std::vector<pdf::IdObjeto> ids);
std::vector<pdf::IdObjeto> ids_de_paginas_documento(const pdf::MapaPaginas& paginas);
// Lo mismo a partir del documento (su mapa de páginas).
std::vector<pdf::IdObjeto> ids_de_paginas_documento(const pdf::Documento& doc);
// Quitan solo las referencias a esos ids (número y generación); el resto queda en orden.
pdf::Array quitar_referencias_de_ids(pdf::Array a, const std::vector<pdf::IdObjeto>& ids);
pdf::Array quitar_referencias_a(pdf::Array a, pdf::IdObjeto id);

// Entradas de /Contents sin la capa de texto OCR, o sin las capas con esas marcas.
pdf::Array quitar_flujos_ocr(const pdf::Documento& doc, pdf::Array contenidos);
pdf::Array quitar_flujos_de_capas(const pdf::Documento& doc, pdf::Array contenidos,
                                  const std::vector<std::string>& marcas);

// Ids de los flujos con /Subtype /Image (directo), en orden de id.
std::vector<pdf::IdObjeto> ids_de_imagenes(const pdf::Documento& doc);
// Añade al conjunto los /SMask (referencias) de esos flujos.
void anadir_mascaras_suaves(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& ids,
                            std::set<pdf::IdObjeto>& mascaras);
std::vector<std::string> nombres_en_array(const pdf::Array& a);
// (clave, id) de cada valor que es una referencia, en orden del diccionario.
std::vector<std::pair<std::string, pdf::IdObjeto>> referencias_con_nombre(
    const pdf::Diccionario& d);

// Texto de una entrada del diccionario /Info.
std::optional<std::string> leer_campo_info(const pdf::Documento& doc, std::string_view clave);

// Árbol de nombres de archivos incrustados.
pdf::Array aplanar_arbol_de_nombres(std::vector<EntradaArbol> entradas);
void quitar_clave_de_arbol(std::vector<EntradaArbol>& entradas, std::string_view clave);
std::vector<EntradaArbol> quitar_entradas_por_nombre(const pdf::Documento& doc,
                                                     std::vector<EntradaArbol> entradas,
                                                     std::string_view nombre);
std::vector<Adjunto> describir_entradas_adjuntas(const pdf::Documento& doc,
                                                 std::vector<EntradaArbol> entradas);

// Nombre que muestra una entrada: /UF o /F del descriptor de archivo, si no la clave; vacío si no
// hay texto.
std::optional<std::string> nombre_de_entrada(const pdf::Documento& doc, const EntradaArbol& e);
// Flujo del archivo incrustado de un valor del árbol (/EF → /UF o /F), o nullptr.
const pdf::Flujo* flujo_de_adjunto(const pdf::Documento& doc, const pdf::Objeto& valor);

}  // namespace brevian::motor
