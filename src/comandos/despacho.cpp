/*
 * Takes a named command from its payload to one handler call. despachar looks the name up in a
 * Tabla, then runs the row's ejecutar either on the spot or through the context's lanzar.
 * ejecutar, built per signature in the header, comes back here to leer_todos and valor_argumento
 * for its arguments, and the first error text becomes the reply.
 */
#include "src/comandos/despacho.hpp"

namespace brevian::app {

// ------------------------------------------------------------ argumentos

namespace detalle {
std::string fallo_argumento(std::string_view clave, std::string_view orden, std::string_view det) {
    std::string s = "invalid args `";
    s += clave;
    s += "` for command `";
    s += orden;
    s += "`: ";
    s += det;
    return s;
}

const json::Json* valor_argumento(const Carga& c, std::string_view orden, std::string_view clave, bool opcional,
                                  std::string& error) {
    // A payload that isn't a JSON object is handled like one without the key. An absent optional
    // leaves error empty, which is how leer_argumento tells absence from failure.
    if (c.bytes) {
        error = fallo_argumento(clave, orden,
                                "command " + std::string(orden) + " expected a value for key " + std::string(clave) +
                                    " but the IPC call used a bytes payload");
        return nullptr;
    }
    if (c.valor.is_object()) {
        auto it = c.valor.find(clave);
        if (it != c.valor.end()) return &*it;
    }
    if (!opcional)
        error = fallo_argumento(clave, orden, "command " + std::string(orden) + " missing required key " + std::string(clave));
    return nullptr;
}

bool leer_todos(const Orden& orden, const Carga& c, std::span<const Lector> lectores, void* const* destinos,
                std::string& error) {
    // lectores, claves and destinos run in parallel, so position i must mean the same argument in
    // each.
    for (std::size_t i = 0; i < lectores.size(); ++i)
        if (!lectores[i](c, orden.nombre, orden.claves[i], destinos[i], error)) return false;
    return true;
}

Orden fila(Modo modo, std::string_view nombre, std::span<const std::string_view> claves, void (*manejador)(),
           void (*ejecutar)(const Orden&, Invocacion&), std::optional<std::string> (*probar)(const Orden&, const Carga&)) {
    Orden o;
    o.nombre = nombre;
    o.modo = modo;
    o.claves.assign(claves.begin(), claves.end());
    o.manejador = manejador;
    o.ejecutar = ejecutar;
    o.probar = probar;
    return o;
}
}  // namespace detalle

// ------------------------------------------------------------ tabla y despacho

Tabla::Tabla(std::vector<Orden> ordenes) : ordenes_(std::move(ordenes)) {
    // The index points into ordenes_, so that vector must not change afterwards. Names over 32
    // bytes get no entry, and buscar rejects them before indexing.
    for (const auto& o : ordenes_)
        if (o.nombre.size() <= MAX) por_largo_[o.nombre.size()].push_back(&o);
}

const Orden* Tabla::buscar(std::string_view nombre) const {
    if (nombre.size() > MAX) return nullptr;
    for (const Orden* o : por_largo_[nombre.size()])
        if (o->nombre == nombre) return o;
    return nullptr;
}

bool despachar(const Tabla& tabla, Invocacion inv) {
    static Contexto sin_contexto;
    if (!inv.contexto) inv.contexto = &sin_contexto;
    const Orden* o = tabla.buscar(inv.nombre);
    if (!o) {
        inv.respuesta.error("Command " + inv.nombre + " not found");
        return false;
    }
    // Must come before ejecutar, which calls the handler pointer without checking it.
    if (!o->disponible()) {
        inv.respuesta.error(mensaje_no_disponible(o->nombre));
        return true;
    }
    if (o->modo == Modo::Sincrona || !inv.contexto || !inv.contexto->lanzar) {
        o->ejecutar(*o, inv);
        return true;
    }
    Contexto* ctx = inv.contexto;
    // The task owns inv but only points at the row, so the table has to outlive it.
    ctx->lanzar([o, inv = std::move(inv)]() mutable { o->ejecutar(*o, inv); });
    return true;
}

bool despachar_comando(Invocacion inv) {
    return despachar(tabla_comandos(), std::move(inv));
}

}  // namespace brevian::app
