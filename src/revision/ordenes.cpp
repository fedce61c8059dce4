/*
 * Takes the requests of the review area, with their arguments already decoded, to the engine, and
 * sends back the result through the Respuesta each one brings. Most are a single step: al_motor
 * runs a lambda that calls the function of the same name taking an EstadoMotor, and its template
 * argument is the type of the reply. Arguments are moved into the lambda, which owns them until it
 * runs. The text and image exports take two steps instead: they are prepared on the engine thread
 * and finished in the blocking group, emitting progress events on the way.
 */
#include "src/revision/ordenes.hpp"

#include "src/al_motor.hpp"
#include "src/asincrono.hpp"
#include "src/eventos.hpp"
#include "src/revision/exportar.hpp"
#include "src/revision/revision.hpp"

namespace brevian::app::revision {

void estado_seguridad(Contexto& ctx, Respuesta r, std::uint32_t id) {
    // The inner call shares its name with this handler; the first argument, EstadoMotor instead of
    // Contexto, is what selects the other overload. The same holds for the rest of the single-step
    // handlers.
    al_motor<InfoSeguridad>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::estado_seguridad(e, id); });
}

void proteger_documento(Contexto& ctx, Respuesta r, std::uint32_t id, std::string apertura, std::string de_permisos, Permisos permisos) {
    // The lambda is mutable so that borrar_texto can be given the captured passwords themselves;
    // captures are const otherwise.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, apertura = std::move(apertura), de_permisos = std::move(de_permisos), permisos](EstadoMotor& e) mutable {
        // The result is kept in res rather than returned directly, so that both passwords go
        // through borrar_texto whether the call succeeded or returned an error.
        auto res = revision::proteger_documento(e, id, apertura, de_permisos, permisos);
        borrar_texto(apertura);
        borrar_texto(de_permisos);
        return res;
    });
}

void quitar_seguridad(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::quitar_seguridad(e, id); });
}

void desbloquear_permisos(Contexto& ctx, Respuesta r, std::uint32_t id, std::string contrasena) {
    // Same pattern as proteger_documento: call, wipe the captured password, and only then return
    // the result.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, contrasena = std::move(contrasena)](EstadoMotor& e) mutable {
        auto res = revision::desbloquear_permisos(e, id, contrasena);
        borrar_texto(contrasena);
        return res;
    });
}

void anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<AnotacionVista>>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::anotaciones(e, id); });
}

void agregar_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, NuevaAnotacion nueva) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, nueva = std::move(nueva)](EstadoMotor& e) { return revision::agregar_anotacion(e, id, nueva); });
}

void agregar_sello_imagen(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja, std::string tipo, Bytes datos, std::optional<std::string> leyenda, std::optional<Terna> color, std::string autor, std::optional<std::string> asunto, std::optional<std::string> contenido) {
    // Arguments are passed by position, and leyenda, asunto and contenido share a type, so
    // swapping two of them would still compile. Keep the order equal to that of the inner
    // function.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina = std::move(pagina), caja = std::move(caja), tipo = std::move(tipo), datos = std::move(datos), leyenda = std::move(leyenda), color = std::move(color), autor = std::move(autor), asunto = std::move(asunto), contenido = std::move(contenido)](EstadoMotor& e) { return revision::agregar_sello_imagen(e, id, pagina, caja, tipo, datos, leyenda, color, autor, asunto, contenido); });
}

void responder_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string autor, std::string texto) {
    // anotacion, autor and texto are all strings, so the compiler does not notice if their order
    // changes; the same happens in estado_anotacion.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, anotacion = std::move(anotacion), autor = std::move(autor), texto = std::move(texto)](EstadoMotor& e) { return revision::responder_anotacion(e, id, anotacion, autor, texto); });
}

void estado_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string autor, std::string estado) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, anotacion = std::move(anotacion), autor = std::move(autor), estado = std::move(estado)](EstadoMotor& e) { return revision::estado_anotacion(e, id, anotacion, autor, estado); });
}

void texto_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, std::string contenido) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, anotacion = std::move(anotacion), contenido = std::move(contenido)](EstadoMotor& e) { return revision::texto_anotacion(e, id, anotacion, contenido); });
}

void propiedades_anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<std::string> ids, CambiosAnotacion cambios) {
    // A single set of changes goes with the whole list of ids, in one call to the engine.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, ids = std::move(ids), cambios = std::move(cambios)](EstadoMotor& e) { return revision::propiedades_anotaciones(e, id, ids, cambios); });
}

void eliminar_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, anotacion = std::move(anotacion)](EstadoMotor& e) { return revision::eliminar_anotacion(e, id, anotacion); });
}

void reemplazar_texto(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::vector<Caja> lineas, std::string texto, std::optional<Terna> color, std::string autor) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina = std::move(pagina), lineas = std::move(lineas), texto = std::move(texto), color = std::move(color), autor = std::move(autor)](EstadoMotor& e) { return revision::reemplazar_texto(e, id, pagina, lineas, texto, color, autor); });
}

void borrar_tinta(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::vector<Par> puntos, float radio) {
    // Replies with its own result type instead of the plain InfoDocumento that most edits return.
    al_motor<ResultadoBorrarTinta>(ctx, std::move(r), [id, pagina = std::move(pagina), puntos = std::move(puntos), radio = std::move(radio)](EstadoMotor& e) { return revision::borrar_tinta(e, id, pagina, puntos, radio); });
}

void aplanar_anotaciones(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::uint64_t> pagina) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina = std::move(pagina)](EstadoMotor& e) { return revision::aplanar_anotaciones(e, id, pagina); });
}

void exportar_xfdf(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta) {
    // With void the reply only says whether it worked. Unlike the text and image exports below,
    // this one runs entirely on the engine.
    al_motor<void>(ctx, std::move(r), [id, ruta = std::move(ruta)](EstadoMotor& e) { return revision::exportar_xfdf(e, id, ruta); });
}

void importar_xfdf(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta) {
    al_motor<ResultadoImportarXfdf>(ctx, std::move(r), [id, ruta = std::move(ruta)](EstadoMotor& e) { return revision::importar_xfdf(e, id, ruta); });
}

void formulario(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoFormulario>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::formulario(e, id); });
}

void campos_firma(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<CampoFirma>>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::campos_firma(e, id); });
}

void rellenar_campos(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<std::pair<std::string, std::string>> valores) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, valores = std::move(valores)](EstadoMotor& e) { return revision::rellenar_campos(e, id, valores); });
}

void borrar_formulario(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::borrar_formulario(e, id); });
}

void crear_campo(Contexto& ctx, Respuesta r, std::uint32_t id, CampoNuevoVista campo) {
    // The box travels in view coordinates; the inner crear_campo converts it, because that needs
    // the page loaded on the engine.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, campo = std::move(campo)](EstadoMotor& e) { return revision::crear_campo(e, id, campo); });
}

void eliminar_campo(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, nombre = std::move(nombre)](EstadoMotor& e) { return revision::eliminar_campo(e, id, nombre); });
}

void aplanar_formulario(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return revision::aplanar_formulario(e, id); });
}

void exportar_datos_formulario(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta) {
    al_motor<void>(ctx, std::move(r), [id, ruta = std::move(ruta)](EstadoMotor& e) { return revision::exportar_datos_formulario(e, id, ruta); });
}

void importar_datos_formulario(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta) {
    // The file is also read inside the lambda, so a path that cannot be read comes back as an
    // ordinary error in the reply.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, ruta = std::move(ruta)](EstadoMotor& e) { return revision::importar_datos_formulario(e, id, ruta); });
}

namespace {

// Progreso de una exportación como evento "exportacion-progreso" {id, hechas, total}, en el
// orden de las páginas: uno por cada paso de un uno por ciento, y el último.
ProgresoExportacion progreso_de(std::uint32_t id) {
    // ultimo lives inside the returned function, hence mutable: each export calls progreso_de and
    // starts its own count from zero.
    return [id, ultimo = std::size_t(0)](std::size_t hechas, std::size_t total) mutable {
        // Whole percentage, rounded down; a total of zero counts as 100 and avoids the division.
        // With 250 pages, 2 done give 200 / 250 = 0 and 3 done give 300 / 250 = 1.
        std::size_t paso = total * 100 > 0 ? hechas * 100 / total : 100;
        // Skips a call that stays in the same percentage as the last event, unless it is the final
        // one. Following the example of 250 pages, pages 1 and 2 emit nothing and the third emits
        // the first event. With 100 pages or fewer, each page emits its own.
        if (hechas != total && paso == ultimo) return;
        ultimo = paso;
        emitir_evento("exportacion-progreso", json::Json{{"id", id}, {"hechas", hechas}, {"total", total}});
    };
}

// En el hilo del motor se prepara; el recorrido de las páginas y la escritura, en el grupo
// bloqueante (con los obreros del documento), para que el motor siga atendiendo.
template <class T, class Preparar, class Hacer>
void fuera_del_motor(Contexto& ctx, Respuesta r, std::uint32_t id, Preparar preparar, Hacer hacer) {
    // Answers right away when there is no engine, since ctx.motor is dereferenced just below and
    // the request would otherwise get no reply.
    if (!ctx.motor) {
        r.error(kMotorDetenido);
        return;
    }
    ejecutar_en_motor_con<T>(
        *ctx.motor,
        [id, preparar = std::move(preparar), hacer = std::move(hacer)](EstadoMotor& e, Respondedor<T>& resp) mutable {
            // Everything that needs EstadoMotor happens in preparar. If it fails, the error is
            // answered here and nothing reaches the blocking group.
            auto x = preparar(e);
            if (!x) return resp.responder(std::unexpected(std::move(x).error()));
            // The task owns the responder, the prepared work and hacer, so from here on only it
            // can reply. move_only_function accepts a closure that cannot be copied, and the
            // shared_ptr lets the small lambda sent to the group be copied and keeps the task
            // alive here in case sending fails.
            auto tarea = std::make_shared<std::move_only_function<void()>>(
                [resp = std::move(resp), x = std::move(*x), hacer = std::move(hacer), id]() mutable {
                    // Runs outside the engine thread, so hacer receives only the prepared x and
                    // the progress function, never EstadoMotor.
                    resp.responder(hacer(x, progreso_de(id)));
                });
            // If the group does not accept the task and throws, it is run right here. The engine
            // is busy until it ends, but the request still gets its reply.
            try {
                grupo_bloqueante().enviar([tarea] { (*tarea)(); });
            } catch (const std::exception&) {
                (*tarea)();
            }
        },
        responder_con<T>(std::move(r)));
}

}  // namespace

void exportar_texto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta) {
    // The first lambda runs on the engine and the second in the blocking group; ExportarTexto is
    // all that passes from one to the other. The final true asks for the document's workers, which
    // the direct exportar_texto does without.
    fuera_del_motor<void>(
        ctx, std::move(r), id,
        [id, ruta = std::move(ruta)](EstadoMotor& e) { return preparar_exportar_texto(e, id, ruta, true); },
        [](const ExportarTexto& x, const ProgresoExportacion& p) { return hacer_exportar_texto(x, p); });
}

void exportar_imagenes(Contexto& ctx, Respuesta r, std::uint32_t id, std::string carpeta, FormatoImagen formato, float dpi, std::optional<ListaPaginas> paginas) {
    // The reply is the list of paths written, in the order of the requested pages.
    fuera_del_motor<std::vector<std::string>>(
        ctx, std::move(r), id,
        [id, carpeta = std::move(carpeta), formato, dpi, paginas = std::move(paginas)](EstadoMotor& e) {
            return preparar_exportar_imagenes(e, id, carpeta, formato, dpi, paginas, true);
        },
        [](const ExportarImagenes& x, const ProgresoExportacion& p) { return hacer_exportar_imagenes(x, p); });
}

void enlace_crear(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja, Destino destino) {
    // Only destino is moved, as it may hold text; the page and the box are simply copied.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina, caja, destino = std::move(destino)](EstadoMotor& e) { return revision::enlace_crear(e, id, pagina, caja, destino); });
}

void enlace_modificar(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice, std::optional<Caja> caja, std::optional<Destino> destino) {
    // pagina and indice have the same type, so swapping them would compile. A box or destination
    // left out travels as an empty optional as far as the engine.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina, indice, caja, destino = std::move(destino)](EstadoMotor& e) { return revision::enlace_modificar(e, id, pagina, indice, caja, destino); });
}

void enlace_borrar(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina, indice](EstadoMotor& e) { return revision::enlace_borrar(e, id, pagina, indice); });
}

void sello_desde_archivo(Contexto& ctx, Respuesta r, std::string ruta) {
    // The only request here without a document id: it depends just on the file at ruta.
    al_motor<SelloArchivo>(ctx, std::move(r), [ruta = std::move(ruta)](EstadoMotor& e) { return revision::sello_desde_archivo(e, ruta); });
}

}  // namespace brevian::app::revision
