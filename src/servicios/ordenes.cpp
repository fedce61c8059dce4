/*
 * Carries page, layer, bookmark, attachment and property requests over to the engine. Each
 * function moves its arguments into a lambda and passes it, with the Respuesta, to al_motor; the
 * lambda receives the EstadoMotor and calls the job of the same name in servicios. The template
 * argument of al_motor is the job's result type, usually InfoDocumento. No state is kept here
 * between calls, and arguments are forwarded without being checked or altered.
 */
#include "src/servicios/ordenes.hpp"

#include "src/al_motor.hpp"
#include "src/servicios/servicios.hpp"

namespace brevian::app::servicios {

// The captures own their data because the parameters die when this function returns, so capturing
// by reference would be wrong if the work runs later. The lambda is not mutable, so the job sees
// its captures as const and cannot move out of them. For plain numbers such as grados, std::move
// is just a copy.
void girar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::int64_t grados) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas), grados = std::move(grados)](EstadoMotor& e) { return servicios::girar_paginas(e, id, paginas, grados); });
}

void eliminar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas)](EstadoMotor& e) { return servicios::eliminar_paginas(e, id, paginas); });
}

// paginas and destino go on exactly as received; whether destino counts before or after the pages
// are taken out is a matter for the job, not for this layer.
void mover_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::uint64_t destino) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas), destino = std::move(destino)](EstadoMotor& e) { return servicios::mover_paginas(e, id, paginas, destino); });
}

void reordenar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas orden) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, orden = std::move(orden)](EstadoMotor& e) { return servicios::reordenar_paginas(e, id, orden); });
}

// An absent origen reaches the job as an empty optional, which is not the same as an empty list;
// keep the two apart when changing this signature.
void insertar_desde_archivo(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta, std::optional<ListaPaginas> origen, std::uint64_t posicion) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, ruta = std::move(ruta), origen = std::move(origen), posicion = std::move(posicion)](EstadoMotor& e) { return servicios::insertar_desde_archivo(e, id, ruta, origen, posicion); });
}

// posicion and referencia have the same type, so swapping them in the inner call would compile
// without a warning. Their order must match the job's.
void insertar_en_blanco(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t posicion, std::uint64_t referencia) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, posicion = std::move(posicion), referencia = std::move(referencia)](EstadoMotor& e) { return servicios::insertar_en_blanco(e, id, posicion, referencia); });
}

// The reply is an InfoDocumento whether eliminar is true or false, so the caller handles one shape
// of answer.
void extraer_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::string ruta, bool eliminar) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas), ruta = std::move(ruta), eliminar = std::move(eliminar)](EstadoMotor& e) { return servicios::extraer_paginas(e, id, paginas, ruta, eliminar); });
}

// Two page lists travel here: paginas goes before ruta and origen after it. Both are ListaPaginas,
// so the compiler would not catch an exchange.
void reemplazar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::string ruta, ListaPaginas origen) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas), ruta = std::move(ruta), origen = std::move(origen)](EstadoMotor& e) { return servicios::reemplazar_paginas(e, id, paginas, ruta, origen); });
}

// Answers with a list of strings instead of InfoDocumento. n and cortes are both forwarded,
// present or not, whatever modo says; nothing is chosen at this point.
void dividir(Contexto& ctx, Respuesta r, std::uint32_t id, std::string modo, std::optional<std::uint64_t> n, std::optional<ListaPaginas> cortes, std::string carpeta) {
    al_motor<std::vector<std::string>>(ctx, std::move(r), [id, modo = std::move(modo), n = std::move(n), cortes = std::move(cortes), carpeta = std::move(carpeta)](EstadoMotor& e) { return servicios::dividir(e, id, modo, n, cortes, carpeta); });
}

void recortar_margenes(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, Caja margenes) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, paginas = std::move(paginas), margenes = std::move(margenes)](EstadoMotor& e) { return servicios::recortar_margenes(e, id, paginas, margenes); });
}

void etiquetar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<RangoEtiqueta> rangos) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, rangos = std::move(rangos)](EstadoMotor& e) { return servicios::etiquetar_paginas(e, id, rangos); });
}

// The settings travel as one struct, so a field added to EncabezadoPie reaches the job without a
// change here.
void encabezado_pie(Contexto& ctx, Respuesta r, std::uint32_t id, EncabezadoPie cfg) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, cfg = std::move(cfg)](EstadoMotor& e) { return servicios::encabezado_pie(e, id, cfg); });
}

void marca_agua(Contexto& ctx, Respuesta r, std::uint32_t id, MarcaAgua cfg) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, cfg = std::move(cfg)](EstadoMotor& e) { return servicios::marca_agua(e, id, cfg); });
}

// An absent paginas is passed on as absent; it is not expanded here into a list of pages.
void fondo(Contexto& ctx, Respuesta r, std::uint32_t id, Terna color, float opacidad, std::optional<ListaPaginas> paginas) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, color = std::move(color), opacidad = std::move(opacidad), paginas = std::move(paginas)](EstadoMotor& e) { return servicios::fondo(e, id, color, opacidad, paginas); });
}

// Takes the same TipoCapa values that capas_presentes returns, so the answer to that query can be
// sent back here as it is.
void quitar_capas(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<TipoCapa> tipos) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, tipos = std::move(tipos)](EstadoMotor& e) { return servicios::quitar_capas(e, id, tipos); });
}

// The capture is the id number, not a pointer to the document. The job has to look it up when it
// runs, by which time the document may already be closed.
void capas_presentes(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<TipoCapa>>(ctx, std::move(r), [id](EstadoMotor& e) { return servicios::capas_presentes(e, id); });
}

void marcadores_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<MarcadoresDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return servicios::marcadores_documento(e, id); });
}

// Sends the bookmarks as a complete vector, moved so that the list is not copied on its way to the
// job.
void fijar_marcadores(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<Marcador> marcadores) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, marcadores = std::move(marcadores)](EstadoMotor& e) { return servicios::fijar_marcadores(e, id, marcadores); });
}

void adjuntos_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<Adjunto>>(ctx, std::move(r), [id](EstadoMotor& e) { return servicios::adjuntos_documento(e, id); });
}

// An absent descripcion stays distinct from an empty one up to the job.
void agregar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta, std::optional<std::string> descripcion) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, ruta = std::move(ruta), descripcion = std::move(descripcion)](EstadoMotor& e) { return servicios::agregar_adjunto(e, id, ruta, descripcion); });
}

void quitar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, nombre = std::move(nombre)](EstadoMotor& e) { return servicios::quitar_adjunto(e, id, nombre); });
}

// Instantiated with void: success brings no value, only the fact that it finished. nombre and ruta
// are both strings, so their order in the call matters.
void exportar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre, std::string ruta) {
    al_motor<void>(ctx, std::move(r), [id, nombre = std::move(nombre), ruta = std::move(ruta)](EstadoMotor& e) { return servicios::exportar_adjunto(e, id, nombre, ruta); });
}

void propiedades_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<PropiedadesDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return servicios::propiedades_documento(e, id); });
}

// Four optionals of one type in a row: titulo, autor, asunto, palabras. The order must be the same
// in the signature and in the inner call, since a mix-up would compile and put text in the wrong
// property. An absent value is not turned into an empty string.
void fijar_propiedades(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::string> titulo, std::optional<std::string> autor, std::optional<std::string> asunto, std::optional<std::string> palabras) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, titulo = std::move(titulo), autor = std::move(autor), asunto = std::move(asunto), palabras = std::move(palabras)](EstadoMotor& e) { return servicios::fijar_propiedades(e, id, titulo, autor, asunto, palabras); });
}

// The only order here without a document id: it starts from paths, whose order in the vector is
// preserved, and still answers with an InfoDocumento.
void combinar_archivos(Contexto& ctx, Respuesta r, std::vector<std::string> rutas) {
    al_motor<InfoDocumento>(ctx, std::move(r), [rutas = std::move(rutas)](EstadoMotor& e) { return servicios::combinar_archivos(e, rutas); });
}

}  // namespace brevian::app::servicios
