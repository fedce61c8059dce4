/*
 * Opens shared libraries and binds their symbols, turning failures into errors with context.
 * cargar_tabla opens the handle, lets the callback bind through an Enlazador, and asks completo
 * before it looks at the callback's own result.
 */
#include "motor/base/biblioteca.hpp"

#include <dlfcn.h>

namespace brevian {

Resultado<void*> abrir_biblioteca(const std::string& archivo) {
    // Clears any older error, so the text read below belongs to this dlopen.
    dlerror();
    void* h = dlopen(archivo.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        return fallo(e ? e : "dlopen falló");
    }
    return h;
}

void* Enlazador::buscar(const char* simbolo) {
    // Lookups stop after the first miss, which keeps falta_ on the first missing name.
    if (!falta_.empty()) return nullptr;
    void* s = dlsym(asidero_, simbolo);
    if (!s) falta_ = simbolo;
    return s;
}

Resultado<void> Enlazador::completo() const {
    if (!falta_.empty()) return fallo("la biblioteca no exporta {}", falta_);
    return {};
}

namespace detalle {

Resultado<void> cargar_tabla(const std::string& nombre, const std::string& archivo,
                             const std::function<Resultado<void>(Enlazador&)>& enlazar) {
    const std::string contexto = formatear("no se pudo cargar {} ({})", nombre, archivo);
    auto h = abrir_biblioteca(archivo);
    if (!h) return con_contexto(std::move(h).error(), contexto);
    Enlazador e(*h);
    auto r = enlazar(e);
    if (auto c = e.completo(); !c) {
        dlclose(*h);
        return con_contexto(std::move(c).error(), contexto);
    }
    if (!r) return con_contexto(std::move(r).error(), formatear("no se pudo iniciar {} ({})", nombre, archivo));
    return {};
}

}  // namespace detalle

}  // namespace brevian
