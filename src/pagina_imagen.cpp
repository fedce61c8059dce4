/*
 * Answers a page-image query with a PNG, or with a plain-text error and its status. A query enters
 * through atender_pagina, has its path and parameters checked in protocolo_pagina, and hops to the
 * engine thread, where enviar_peticion_pagina looks up the document and chooses who draws. The
 * drawing itself runs in the blocking pool, which may pass a small image on to a worker group. The
 * responder travels through those hops inside a shared UnaRespuesta, so work dropped on the way
 * still ends in a reply. orden_pagina is the direct route: it looks up and draws the page within
 * the call.
 */
#include "src/pagina_imagen.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "motor/base/formato.hpp"
#include "motor/comun/imagen.hpp"
#include "src/arranque.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"
#include "src/obreros/grupo.hpp"
#include "src/obreros/trabajos.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::app {

namespace {

using namespace pdfium;

// Takes one optional '+' and then demands a digit, so "", "-1" and "+-1" give nothing. from_chars
// must also consume the whole view and fit T: "12a" fails, and so does 4294967296 when T is 32
// bits wide.
template <class T>
std::optional<T> entero_sin_signo(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
    T x{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc{} || p != v.data() + v.size()) return std::nullopt;
    return x;
}

// from_chars ignores the regional settings, so "1.5" reads the same under a decimal comma. It also
// accepts "inf" and "nan", hence the isfinite check. Negative values pass here and are raised to
// the minimum scale by tamano_imagen.
std::optional<float> decimal(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    float x{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc{} || p != v.data() + v.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

RespuestaHttp respuesta_png(std::string png) {
    return {200,
            {{"Content-Type", "image/png"},
             {"Cache-Control", "max-age=3600"},
             {"Access-Control-Allow-Origin", "*"}},
            std::move(png)};
}

// Responde una sola vez; si se suelta sin haber respondido, contesta 500.
class UnaRespuesta {
public:
    UnaRespuesta(ResponderHttp r, std::shared_ptr<detalle::RanuraError> e)
        : r_(std::move(r)), error_(std::move(e)) {}
    UnaRespuesta(const UnaRespuesta&) = delete;
    ~UnaRespuesta() {
        if (!r_) return;
        // Un trabajo soltado sin ejecutar: el hilo no llegó a arrancar o falló por dentro.
        std::string texto = kMotorNoRespondio;
        // The text is copied under the lock and sent after releasing it, so the responder does not
        // run with cerrojo held.
        if (error_) {
            std::lock_guard<std::mutex> l(error_->cerrojo);
            if (error_->texto) texto = *error_->texto;
        }
        responder(respuesta_texto(500, std::move(texto)));
    }
    void responder(RespuestaHttp x) {
        if (!r_) return;
        // A moved-from function has an unspecified state, so r_ is emptied explicitly. It happens
        // before the call, so that a second reply or the destructor finds nothing left to call.
        auto r = std::move(r_);
        r_ = nullptr;
        r(std::move(x));
    }

private:
    ResponderHttp r_;
    std::shared_ptr<detalle::RanuraError> error_;
};

}  // namespace

// --- Esquema ---------------------------------------------------------------------------------

std::optional<PeticionPagina> leer_peticion_pagina(std::string_view consulta) {
    std::map<std::string_view, std::string_view> pares;
    // Each turn takes the text up to the next '&'. A piece without '=' is ignored and a repeated
    // key keeps its last value: "p=1&x&p=2" leaves p as 2. Keys and values are views into the
    // query's own buffer, not copies.
    while (true) {
        auto fin = consulta.find('&');
        auto trozo = consulta.substr(0, fin);
        auto igual = trozo.find('=');
        if (igual != std::string_view::npos) pares[trozo.substr(0, igual)] = trozo.substr(igual + 1);
        if (fin == std::string_view::npos) break;
        consulta.remove_prefix(fin + 1);
    }
    auto doc = pares.find("doc");
    auto p = pares.find("p");
    if (doc == pares.end() || p == pares.end()) return std::nullopt;
    auto d = entero_sin_signo<std::uint32_t>(doc->second);
    auto pg = entero_sin_signo<std::uint64_t>(p->second);
    if (!d || !pg) return std::nullopt;
    PeticionPagina r;
    r.doc = *d;
    r.p = *pg;
    // The optional values do not cancel the request: an unreadable esc becomes 1, and suave is
    // false just for an exact "0".
    if (auto e = pares.find("esc"); e != pares.end()) r.esc = decimal(e->second).value_or(1.0f);
    if (auto s = pares.find("suave"); s != pares.end()) r.suave = s->second != "0";
    return r;
}

RespuestaHttp respuesta_texto(int estado, std::string texto) {
    return {estado, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(texto)};
}

RespuestaHttp orden_pagina(EstadoMotor& estado, const PeticionPagina& peticion) {
    auto png = [&]() -> Resultado<std::string> {
        BRV_PROBAR(Pagina p, pagina_documento(estado, peticion.doc,
                                              static_cast<std::size_t>(peticion.p)));
        return pagina_a_png(p, peticion.esc, peticion.suave);
    }();
    if (!png) return respuesta_texto(500, png.error().texto());
    return respuesta_png(std::move(*png));
}

void enviar_peticion_pagina(const HiloMotor& motor, PeticionPagina peticion,
                            ResponderHttp responder) {
    // Shared between the job and this function, which still needs it below if the job is refused.
    // When the last holder lets go without replying, the destructor does it.
    auto r = std::make_shared<UnaRespuesta>(std::move(responder), motor.ranura_error());
    // En el hilo del motor sólo se toma la revisión; la página se dibuja en el grupo
    // bloqueante, y las miniaturas en un obrero libre si lo hay.
    bool enviada = motor.enviar([peticion, r](EstadoMotor& e) mutable {
        auto doc = buscar_documento(e, peticion.doc);
        if (!doc) return r->responder(respuesta_texto(500, doc.error().texto()));
        // The count is kept from going negative, since it would turn into a huge unsigned limit.
        // The comparison is made in 64 bits before narrowing to int; otherwise page 4294967296
        // would become page 0.
        const int n = std::max((*doc)->pdf().paginas(), 0);
        if (peticion.p >= static_cast<uint64_t>(n))
            return r->responder(respuesta_texto(
                500, formatear("la página {} no existe (el documento tiene {})", numero_de_pagina(peticion.p), n)));
        const int indice = static_cast<int>(peticion.p);
        std::shared_ptr<obreros::Grupo> grupo;
        // The final pixel count decides the route. A 595 × 842 pt page at 0.9 gives 536 × 758 =
        // 406288 pixels and may go to a worker; at 1.0 it gives 500990 and is drawn in this
        // process. If the size cannot be read, grupo stays null.
        if (auto tam = (*doc)->pdf().tamano_pagina(indice)) {
            TamanoImagen t = tamano_imagen(tam->width, tam->height, peticion.esc);
            if (double(t.ancho) * double(t.alto) <= kPixelesMiniatura) grupo = grupo_obreros(**doc);
        }
        // The shared pointer makes the move-only task copyable for the pool's closure and keeps it
        // available to the catch below. The task carries its own Documento, so it does not touch
        // EstadoMotor from another thread.
        auto tarea = std::make_shared<std::move_only_function<void()>>(
            [r, vista = (*doc)->pdf(), grupo = std::move(grupo), indice, peticion]() mutable {
                const std::string pedido = trabajos::pedido_vista(peticion.esc, peticion.suave);
                auto local = [&](int p) { return trabajos::hacer_pagina(vista, p, pedido); };
                auto png = grupo ? grupo->una(pedido, indice, local) : local(indice);
                r->responder(png ? respuesta_png(std::move(*png)) : respuesta_texto(500, png.error().texto()));
            });
        // If the pool throws on taking the task, the page is drawn right here: the engine thread
        // is held up, but the request gets its answer.
        try {
            grupo_bloqueante().enviar([tarea] { (*tarea)(); });
        } catch (const std::exception&) {
            (*tarea)();
        }
    });
    if (!enviada) {
        auto arranque = motor.error_arranque();
        r->responder(respuesta_texto(500, arranque ? *arranque : std::string(kMotorDetenido)));
    }
}

void protocolo_pagina(std::string_view ruta, std::string_view consulta, ResponderHttp responder,
                      const HiloMotor* motor) {
    if (ruta != "/pagina") return responder(respuesta_texto(404, "ruta desconocida"));
    auto pet = leer_peticion_pagina(consulta);
    if (!pet) return responder(respuesta_texto(400, "faltan doc o p"));
    if (!motor) return responder(respuesta_texto(500, kMotorDetenido));
    enviar_peticion_pagina(*motor, *pet, std::move(responder));
}

void atender_pagina(std::string_view ruta, std::string_view consulta,
                    std::move_only_function<void(RespuestaHttp)> responder) {
    protocolo_pagina(ruta, consulta, std::move(responder), hilo_motor());
}

}  // namespace brevian::app
