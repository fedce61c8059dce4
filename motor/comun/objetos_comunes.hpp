// Operaciones pequeñas sobre el modelo de objetos que comparten los módulos del motor.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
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

// Real con los dígitos más cortos que se leen como ese flotante de 32 bits (0.333 y no
// 0.33300000429); lo que no es finito queda en 0.
pdf::Objeto real_pdf(float v);

// Números (enteros o reales, siguiendo referencias) de un array; lo demás se salta.
std::vector<float> numeros_de_array(const pdf::Documento& doc, const pdf::Array& a);
pdf::Array array_de_referencias(std::vector<pdf::IdObjeto> ids);
// Las referencias de un array, en orden; lo demás se salta.
std::vector<pdf::IdObjeto> referencias_de_array(const pdf::Array& a);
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

// Escala y traslación (sx, sy, tx, ty) que llevan la caja de una forma (x0 y0 x1 y1 tal como
// está), transformada por su matriz de seis números, sobre el rectángulo: la colocación de
// las apariencias al aplanar. Una caja sin ningún número útil cuenta como 0.001 × 0.001 en el
// origen, y ningún lado baja de 0.001. Nada si el resultado no es finito.
std::optional<std::array<float, 4>> colocacion_de_forma(const std::array<float, 4>& caja,
                                                        const std::array<float, 6>& matriz,
                                                        const std::array<float, 4>& rect);

// Para qué se aplana: para verlo (las órdenes de aplanar, quitar información oculta) o para
// imprimirlo (la composición de impresión).
enum class DestinoAplanado { Pantalla, Impresion };
// Regla común de los aplanadores de formularios y de comentarios, por la /F de la anotación
// (tal como está escrita; lo que no es entero cuenta como 0): lo oculto (Hidden) nunca se
// dibuja; en pantalla no se dibuja lo que no se ve (NoView); al imprimir, solo lo que lleva
// Print.
bool se_dibuja_al_aplanar(const pdf::Diccionario& anotacion, DestinoAplanado destino);

// Errores del modelo de objetos tal como llegan al usuario.
Error error_objeto_no_encontrado(pdf::IdObjeto id);
Error error_tipo_objeto(std::string_view esperado, const pdf::Objeto& hallado);
// El objeto de ese id (siguiendo referencias) como diccionario, o el error del modelo.
Resultado<const pdf::Diccionario*> leer_diccionario(const pdf::Documento& doc, pdf::IdObjeto id);
// Lo mismo para cambiarlo en su sitio. Un objeto que es una referencia se cambia en su destino.
Resultado<pdf::Diccionario*> cambiar_diccionario(pdf::Documento& doc, pdf::IdObjeto id);
// El objeto al que apunta una referencia; el propio objeto si no lo es o no se puede seguir.
const pdf::Objeto& objeto_resuelto(const pdf::Documento& doc, const pdf::Objeto& o);

// Diccionario de una fuente estándar Type1 (Helvetica, Helvetica-Bold…) con WinAnsiEncoding.
pdf::Diccionario fuente_estandar(std::string_view base);

}  // namespace brevian::motor
