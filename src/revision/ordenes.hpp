// Órdenes de revisión: cada una lee sus argumentos, lleva su trabajo al hilo del motor y
// responde una vez con su resultado.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::revision {

// Each order shares its name with a job in revision.hpp; the first parameter, Contexto here and
// EstadoMotor there, is what tells the overloads apart. Arguments come by value so that an order
// owns them and can move them into work that outlives the call.
void estado_seguridad(Contexto& ctx, Respuesta r, std::uint32_t id);
// Neither password is optional in the signature: the job reads an empty string as "not given". At
// least one must have text, and two equal non-empty ones are refused.
void proteger_documento(Contexto& ctx, Respuesta r, std::uint32_t id, std::string apertura, std::string de_permisos, Permisos permisos);
void quitar_seguridad(Contexto& ctx, Respuesta r, std::uint32_t id);
// The job accepts just the permissions password; one that merely opens the document is answered
// with an error.
void desbloquear_permisos(Contexto& ctx, Respuesta r, std::uint32_t id, std::string contrasena);

void anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id);
void agregar_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, NuevaAnotacion nueva);
// The job treats tipo "pdf" as a PDF stamp and any other text as an image. Absent optionals get
// their defaults there, such as "Sello" for asunto, so this signature keeps absent apart from
// empty.
void agregar_sello_imagen(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja, std::string tipo, Bytes datos, std::optional<std::string> leyenda, std::optional<Terna> color, std::string autor, std::optional<std::string> asunto, std::optional<std::string> contenido);
void responder_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string autor, std::string texto);
void estado_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string autor, std::string estado);
void texto_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string contenido);
// One call carries a single set of changes for a whole list of ids, and its job returns one result
// for the batch.
void propiedades_anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<std::string> ids, CambiosAnotacion cambios);
void eliminar_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion);
void reemplazar_texto(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::vector<Caja> lineas, std::string texto, std::optional<Terna> color, std::string autor);
void borrar_tinta(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::vector<Par> puntos, float radio);
void aplanar_anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::uint64_t> pagina);
void exportar_xfdf(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta);
void importar_xfdf(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta);
void formulario(Contexto& ctx, Respuesta r, std::uint32_t id);
void campos_firma(Contexto& ctx, Respuesta r, std::uint32_t id);
void rellenar_campos(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<std::pair<std::string, std::string>> valores);
void borrar_formulario(Contexto& ctx, Respuesta r, std::uint32_t id);
void crear_campo(Contexto& ctx, Respuesta r, std::uint32_t id, CampoNuevoVista campo);
void eliminar_campo(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre);
void aplanar_formulario(Contexto& ctx, Respuesta r, std::uint32_t id);
void exportar_datos_formulario(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta);
void importar_datos_formulario(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta);
void exportar_texto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta);
void exportar_imagenes(Contexto& ctx, Respuesta r, std::uint32_t id, std::string carpeta, FormatoImagen formato, float dpi, std::optional<ListaPaginas> paginas);
void enlace_crear(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja, Destino destino);
// caja and destino are separate optionals, so a call can carry a new box, a new target or both.
void enlace_modificar(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice, std::optional<Caja> caja, std::optional<Destino> destino);
void enlace_borrar(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice);
// No document id here: the job only prepares a stamp from a file. The tipo and datos it returns
// are what agregar_sello_imagen takes to place it on a page.
void sello_desde_archivo(Contexto& ctx, Respuesta r, std::string ruta);

}  // namespace brevian::app::revision
