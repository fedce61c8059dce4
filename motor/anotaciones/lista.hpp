// Listas de anotaciones de las páginas, búsqueda por id y listado con respuestas y estados.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Las referencias de /Annots de la página, en orden (los diccionarios escritos en el array
// no cuentan).
std::vector<pdf::IdObjeto> anotaciones_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);
// Escribe /Annots como array directo de referencias; una lista vacía quita la clave. Los
// diccionarios escritos dentro del array anterior se conservan, tras la referencia que
// tenían delante.
Resultado<void> fijar_anotaciones_de_pagina(pdf::Documento& doc, pdf::IdObjeto pagina,
                                            std::vector<pdf::IdObjeto> ids);
// Los diccionarios de anotación escritos dentro del /Annots de la página (no referencias):
// su lugar en el array, el diccionario y su id (id_en_linea; k cuenta solo estos).
struct AnotacionEnLinea {
    std::size_t indice = 0;
    const pdf::Diccionario* d = nullptr;
    std::string id;
};
std::vector<AnotacionEnLinea> anotaciones_en_linea(const pdf::Documento& doc, pdf::IdObjeto pagina);
// Si el comentario `id` es uno de esos diccionarios, todos los de su página pasan a ser
// objetos propios, en el mismo lugar del array, cada uno con /NM igual al id que tenía (así
// los ids que dio la lista siguen valiendo). Devuelve si lo hizo. Las operaciones que
// cambian un comentario por su id lo llaman antes de buscarlo.
Resultado<bool> sacar_de_linea(pdf::Documento& doc, std::string_view id);
// El comentario con ese id, de primer nivel o respuesta, objeto o escrito en /Annots.
std::optional<AnotacionLeida> leer_anotacion_por_id(const pdf::Documento& doc, std::string_view id);
// ¿/RT es el nombre Group?
bool es_de_grupo(const pdf::Documento& doc, pdf::IdObjeto id);

struct UbicacionAnotacion {
    uint64_t pagina = 0;
    pdf::IdObjeto pagina_id;
    pdf::IdObjeto anotacion;
};
// Primera anotación con ese id, en orden de páginas y de /Annots, de cualquier subtipo.
std::optional<UbicacionAnotacion> buscar_anotacion(const pdf::Documento& doc, std::string_view id);
// Lo mismo, solo entre los subtipos que el registro modela: lo que se reescribe, responde,
// borra o importa nunca es un enlace, un campo ni una ventana emergente.
std::optional<UbicacionAnotacion> buscar_anotacion_modelada(const pdf::Documento& doc, std::string_view id);

// Comentarios de primer nivel con sus respuestas y su estado. Cada comentario lleva en
// `respuestas` todo su hilo, a cualquier profundidad, en el orden del documento; cada
// respuesta dice en `responde_a` a cuál responde (el comentario o otra respuesta). Una
// respuesta cuya cadena de /IRT vuelve sobre sí misma sale como comentario de primer nivel
// con su `responde_a` puesto (y sin hilo propio), y `en_ciclo` las cuenta.
struct ListaAnotaciones {
    std::vector<Anotacion> anotaciones;
    uint64_t en_ciclo = 0;
};
ListaAnotaciones listar_anotaciones_con_hilos(const pdf::Documento& doc);
std::vector<Anotacion> listar_anotaciones(const pdf::Documento& doc);
Resultado<std::vector<Anotacion>> listar_anotaciones_pdf(std::string_view bytes);

// Filtros sobre los ids de una página.
std::vector<pdf::IdObjeto> anotaciones_no_dependientes(const pdf::Documento& doc,
                                                       const std::vector<pdf::IdObjeto>& ids,
                                                       const std::vector<pdf::IdObjeto>& quitar);
std::vector<pdf::IdObjeto> miembros_de_grupo(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& ids,
                                             pdf::IdObjeto cabeza);
// La anotación y todo lo que cuelga de ella en la página (respuestas por /IRT y ventanas
// por /Parent, en cierre transitivo, a lo ancho). Falla si una anotación de la página no es
// un diccionario.
Resultado<std::vector<pdf::IdObjeto>> dependientes_de(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                                      std::vector<pdf::IdObjeto> raices);

}  // namespace brevian::motor
