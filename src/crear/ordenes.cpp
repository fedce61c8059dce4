/*
 * Carries each creation order over to the engine: it packs the arguments into a job, gives the job
 * and the reply r to al_motor, and returns nothing itself. When run, the job receives the
 * EstadoMotor and calls the function of the same name in crear, which does the real work. The type
 * given to al_motor matches what that function yields. Arguments travel inside the job by value,
 * so it holds no reference to the caller's variables.
 */
#include "src/crear/ordenes.hpp"

#include "src/al_motor.hpp"
#include "src/crear/crear.hpp"

namespace brevian::app::ordenes_crear {

void agregar_firma_imagen(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja,
                          std::vector<std::uint8_t> imagen, std::string autor) {
    // The image bytes and the author are moved into the job, which avoids copying a possibly large
    // buffer; crear then reads them by const reference from the job's own captures.
    al_motor<InfoDocumento>(ctx, std::move(r),
                            [id, pagina, caja, imagen = std::move(imagen), autor = std::move(autor)](EstadoMotor& e) {
                                return crear::agregar_firma_imagen(e, id, pagina, caja, imagen, autor);
                            });
}

void agregar_firma_trazos(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina,
                          std::vector<std::vector<Par>> trazos, Terna color, std::string autor) {
    al_motor<InfoDocumento>(ctx, std::move(r),
                            [id, pagina, trazos = std::move(trazos), color, autor = std::move(autor)](EstadoMotor& e) {
                                return crear::agregar_firma_trazos(e, id, pagina, trazos, color, autor);
                            });
}

void mover_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, float dx, float dy) {
    // The crear:: prefix matters in these jobs: without it the name would resolve to the order
    // itself, which takes a Contexto and a Respuesta.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, anotacion = std::move(anotacion), dx, dy](EstadoMotor& e) {
        return crear::mover_anotacion(e, id, anotacion, dx, dy);
    });
}

void agregar_marca(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, float x, float y, float tam,
                   Marca marca, std::string autor) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina, x, y, tam, marca, autor = std::move(autor)](EstadoMotor& e) {
        return crear::agregar_marca(e, id, pagina, x, y, tam, marca, autor);
    });
}

void crear_en_blanco(Contexto& ctx, Respuesta r, float ancho, float alto) {
    al_motor<InfoDocumento>(ctx, std::move(r), [ancho, alto](EstadoMotor& e) { return crear::crear_en_blanco(e, ancho, alto); });
}

void crear_desde_imagenes(Contexto& ctx, Respuesta r, std::vector<std::string> rutas) {
    al_motor<InfoDocumento>(ctx, std::move(r), [rutas = std::move(rutas)](EstadoMotor& e) {
        return crear::crear_desde_imagenes(e, rutas);
    });
}

void comprimir(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::uint8_t> nivel,
               std::optional<OpcionesOptimizar> opciones) {
    // Both optionals are forwarded as received, even when empty, so choosing between level and
    // explicit options is left to crear::comprimir.
    al_motor<ResultadoCompresion>(ctx, std::move(r), [id, nivel, opciones](EstadoMotor& e) {
        return crear::comprimir(e, id, nivel, opciones);
    });
}

void comprimir_archivos(Contexto& ctx, Respuesta r, std::vector<std::string> rutas, std::uint8_t nivel) {
    // Takes file paths and no document id, and yields a list instead of one result.
    al_motor<std::vector<ArchivoComprimido>>(ctx, std::move(r), [rutas = std::move(rutas), nivel](EstadoMotor& e) {
        return crear::comprimir_archivos(e, rutas, nivel);
    });
}

}  // namespace brevian::app::ordenes_crear
