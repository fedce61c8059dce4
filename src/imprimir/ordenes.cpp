/*
 * Answers the printing requests: listing printers, reading their capabilities, showing the
 * properties dialog, composing sheets and sending them to a printer. Printer queries run on the
 * blocking group, because they wait on the print service, while work on an open document runs as
 * an order that receives EstadoMotor. Composing registers the sheets as a new document with its
 * own id, and sending takes the bytes of whichever id it is given. Both document orders consult
 * the same permission check first, so a document that forbids printing fails with "PERMISOS"
 * before any sheet or byte is produced.
 */
#include "src/imprimir/ordenes.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "src/al_motor.hpp"
#include "src/asincrono.hpp"

namespace brevian::app::imprimir {

namespace mi = motor::impresion;

namespace {

// Corre el trabajo bloqueante en su grupo y responde con su resultado.
template <class F>
void bloqueante(Respuesta r, F trabajo) {
    try {
        // The closure takes a copy of r, not a move, so the catch below can still answer if
        // queuing the work throws.
        grupo_bloqueante().enviar([r, t = std::move(trabajo)]() mutable { t(r); });
    } catch (const std::exception& ex) {
        r.error(ex.what());
    }
}

// ¿Cierran los permisos del documento algo que no se ha desbloqueado?
const SeguridadDocumento* restricciones(const DocumentoAbierto& d) {
    // The returned pointer refers to data inside the document's own session, so it must not be
    // kept beyond the order that looked the document up. Null means nothing restricts printing:
    // either there is no security, or the permissions password has been given.
    const auto& s = d.sesion.seguridad;
    if (!s || s->contrasena_permisos) return nullptr;
    return &*s;
}

}  // namespace

mi::OpcionesComposicion opciones_motor(const OpcionesImpresion& o) {
    mi::OpcionesComposicion r;
    r.paginas = o.paginas;
    r.subconjunto = o.subconjunto;
    r.orden_inverso = o.orden_inverso;
    r.contenido = o.contenido;
    r.hojas.modo = o.modo;
    r.hojas.por_hoja = o.por_hoja;
    r.hojas.poster = o.poster;
    r.hojas.papel = {o.papel[0], o.papel[1]};
    r.hojas.orientacion = o.orientacion;
    return r;
}

mi::Envio envio_motor(const Envio& e) {
    // The values are matched by position, so this order must follow that of mi::Envio.
    return {e.impresora, e.copias, e.intercalar, e.caras, e.sin_escala, e.titulo, e.color, e.bandeja};
}

std::string json_dialogo(const mi::Dialogo& d) {
    nlohmann::ordered_json j;
    auto o = [](const auto& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    j["aceptado"] = d.aceptado;
    // A cancelled dialog reports null for every choice, whatever its settings hold. An accepted
    // one that sets only the copies, say to 2, gives 2 for "copias" and null for the other three.
    j["bandeja"] = d.aceptado ? o(d.ajustes.bandeja) : nullptr;
    j["caras"] = d.aceptado ? o(d.ajustes.caras) : nullptr;
    j["color"] = d.aceptado ? o(d.ajustes.color) : nullptr;
    j["copias"] = d.aceptado ? o(d.ajustes.copias) : nullptr;
    return j.dump();
}

Resultado<InfoDocumento> orden_componer_impresion(EstadoMotor& e, std::uint32_t id, const OpcionesImpresion& o) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    std::optional<SeguridadDocumento> seguridad;
    if (const auto* s = restricciones(*doc)) {
        if (s->permisos.impresion == Impresion::No) return fallo(Clase::Permisos, "PERMISOS");
        // Las hojas llevan los permisos de su origen y solo sirven para imprimir: no se
        // guardan, no se exportan ni se editan.
        if (!sin_restricciones(s->permisos)) {
            SeguridadDocumento solo_imprimir;
            solo_imprimir.contrasena_apertura = "";
            solo_imprimir.metodo = s->metodo;
            // The whole set is copied first and narrowed afterwards; the other way round, the copy
            // would undo both limits. The print level is kept, so a BajaResolucion source passes
            // that level on to its sheets.
            solo_imprimir.permisos = s->permisos;
            solo_imprimir.permisos.cambios = Cambios::Ninguno;
            solo_imprimir.permisos.copiar = false;
            seguridad = std::move(solo_imprimir);
        }
    }
    std::string bytes = doc->bytes();
    BRV_PROBAR(std::string hojas, mi::preparar_impresion(*e.pdfium, bytes, opciones_motor(o)));
    BRV_PROBAR(std::uint32_t nuevo,
               registrar_documento(e, std::move(hojas), std::nullopt, "Impresión", std::move(seguridad), std::nullopt));
    return describir_documento(e, nuevo);
}

Resultado<std::string> orden_enviar_impresion(EstadoMotor& e, std::uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    const auto* s = restricciones(*doc);
    if (s && s->permisos.impresion == Impresion::No) return fallo(Clase::Permisos, "PERMISOS");
    std::string bytes = doc->bytes();
    // Only a document still under restrictions is turned into images; once the permissions
    // password is given, s is null and the original bytes go out.
    if (s && s->permisos.impresion == Impresion::BajaResolucion) return mi::pdf_de_imagenes(*e.pdfium, bytes);
    return bytes;
}

void impresoras(Contexto&, Respuesta r) {
    bloqueante(std::move(r), [](Respuesta& r) {
        auto l = mi::servicio().listar();
        if (!l) {
            r.error(l.error());
            return;
        }
        std::vector<Impresora> v;
        for (auto& i : *l) v.push_back({std::move(i.nombre), i.predeterminada, std::move(i.estado)});
        r.valor(v);
    });
}

void capacidades_impresora(Contexto&, Respuesta r, std::string nombre) {
    // The name is moved into the closure because the work may run after this function has
    // returned.
    bloqueante(std::move(r), [nombre = std::move(nombre)](Respuesta& r) {
        auto c = mi::servicio().capacidades(nombre);
        if (!c) {
            r.error(c.error());
            return;
        }
        CapacidadesImpresora x;
        x.doble_cara = c->doble_cara;
        x.color = c->color;
        for (auto& b : c->bandejas) x.bandejas.push_back({std::move(b.id), std::move(b.nombre)});
        x.propiedades = c->propiedades;
        r.valor(x);
    });
}

void propiedades_impresora(Contexto&, Respuesta r, std::string nombre) {
    bloqueante(std::move(r), [nombre = std::move(nombre)](Respuesta& r) {
        auto& s = mi::servicio();
        auto c = s.capacidades(nombre);
        if (!c) {
            r.error(c.error());
            return;
        }
        // A printer with no remembered settings opens the dialog with default ones.
        auto actuales = mi::ajustes_recordados(nombre).value_or(mi::Ajustes{});
        auto d = s.dialogo(nombre, *c, actuales);
        if (!d) {
            r.error(d.error());
            return;
        }
        // Cancelling leaves the remembered settings untouched.
        if (d->aceptado) {
            // La bandeja elegida es una de la lista, o ninguna.
            auto& b = d->ajustes.bandeja;
            // With trays "a" and "b", a returned "c" is cleared before saving, so neither the
            // remembered settings nor the reply name it.
            if (b && std::none_of(c->bandejas.begin(), c->bandejas.end(), [&](const mi::Bandeja& x) { return x.id == *b; }))
                b.reset();
            mi::recordar_ajustes(nombre, d->ajustes);
        }
        r.exito(json_dialogo(*d));
    });
}

void componer_impresion(Contexto& ctx, Respuesta r, std::uint32_t id, OpcionesImpresion opciones) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, o = std::move(opciones)](EstadoMotor& e) {
        return orden_componer_impresion(e, id, o);
    });
}

void enviar_impresion(Contexto& ctx, Respuesta r, std::uint32_t id, Envio envio) {
    // The engine is dereferenced just below, so its absence has to be answered here.
    if (!ctx.motor) {
        r.error(kMotorDetenido);
        return;
    }
    // El motor comprueba el permiso y da los bytes; el envío corre en el grupo bloqueante.
    ejecutar_en_motor<std::string>(
        *ctx.motor, [id](EstadoMotor& e) { return orden_enviar_impresion(e, id); },
        [r, envio = envio_motor(envio)](RespuestaMotor<std::string> bytes) mutable {
            if (!bytes) {
                r.error(std::move(bytes).error());
                return;
            }
            // This callback receives only the bytes, not EstadoMotor, so it asks for the loaded
            // library itself.
            const auto* p = pdfium::pdfium_instalado();
            if (!p) {
                r.error(kMotorDetenido);
                return;
            }
            auto id_trabajo = mi::enviar_impresion(mi::servicio(), *p, *bytes, envio, false);
            if (!id_trabajo)
                r.error(id_trabajo.error());
            else
                r.valor(*id_trabajo);
        });
}

}  // namespace brevian::app::imprimir
