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
