#include "motor/edicion/analisis/pagina_editable.hpp"

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/comun/contenido_pagina.hpp"

#include <algorithm>
#include <set>

namespace brevian::motor {

namespace {

std::unexpected<Error> fallo_de_pagina() {
    return fallo("el contenido descomprimido de la página pasa de {} MiB", kMaxContenidoInflado >> 20);
}

// Como contenido_plano, descontando lo inflado de lo que le queda a la página.
Resultado<std::string> plano_a_cuenta(const pdf::Documento& doc, const pdf::Flujo& f,
                                      std::size_t& queda) {
    auto planos = doc.datos_planos(f, std::max<std::size_t>(queda, 1));
    if (planos) {
        if (planos->size() > queda) return fallo_de_pagina();
        queda -= planos->size();
        return planos;
    }
    if (pdf::supera_limite(planos.error())) return fallo_de_pagina();
    return f.datos.copia();
}

// Infla (y descarta) los formularios XObject que alcanzan los recursos de la página, cada
// uno una vez, a cuenta de lo que le queda a la página.
Resultado<void> inflar_formularios(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                   std::size_t& queda) {
    std::vector<pdf::Diccionario> pendientes;
    if (auto r = recursos_de_pagina(doc, pagina)) pendientes.push_back(std::move(*r));
    std::set<pdf::IdObjeto> vistos;
    while (!pendientes.empty()) {
        pdf::Diccionario rec = std::move(pendientes.back());
        pendientes.pop_back();
        const pdf::Objeto* xo = rec.obtener("XObject");
        const pdf::Diccionario* lista = xo ? doc.diccionario(*xo) : nullptr;
        if (!lista) continue;
        for (const auto& [nombre, valor] : *lista) {
            auto id = valor.como_referencia();
            if (!id || !vistos.insert(*id).second) continue;
            const pdf::Objeto* o = doc.objeto(*id);
            const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
            if (!f || f->dic.nombre("Subtype") != "Form") continue;
            auto planos = plano_a_cuenta(doc, *f, queda);
            if (!planos)
                return fallo("el contenido descomprimido de la página, con los formularios XObject "
                             "que dibuja, pasa de {} MiB",
                             kMaxContenidoInflado >> 20);
            if (const pdf::Objeto* r = f->dic.obtener("Resources"))
                if (const pdf::Diccionario* d = doc.diccionario(*r)) pendientes.push_back(*d);
        }
    }
    return {};
}

}  // namespace

bool es_operador_de_texto(std::string_view op) {
    return op == "Tj" || op == "TJ" || op == "'" || op == "\"";
}

Resultado<std::vector<OperacionTexto>> leer_contenido_pagina(const pdf::Documento& doc,
                                                             uint32_t pagina) {
    auto paginas = doc.paginas();
    auto it = paginas.find(pagina);
    if (it == paginas.end()) return fallo("página inexistente");
    std::vector<OperacionTexto> salida;
    std::optional<std::string> actual;
    std::vector<std::optional<std::string>> pila;
    std::size_t queda = kMaxContenidoInflado;
    for (pdf::IdObjeto id : doc.contenidos_pagina(it->second)) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo", id.numero, id.generacion);
        BRV_PROBAR(std::string datos, plano_a_cuenta(doc, *f, queda));
        BRV_PROBAR(auto ops, pdf::analizar_contenido(datos));
        for (const pdf::Operacion& op : ops) {
            if (op.operador == "q") {
                pila.push_back(actual);
            } else if (op.operador == "Q") {
                if (!pila.empty()) {
                    actual = std::move(pila.back());
                    pila.pop_back();
                }
            } else if (op.operador == "Tf") {
                if (!op.operandos.empty() && op.operandos[0].como_nombre())
                    actual = op.operandos[0].como_nombre()->bytes;
                else
                    actual.reset();
            } else if (es_operador_de_texto(op.operador)) {
                OperacionTexto t{actual, {}};
                for (const pdf::Objeto& x : op.operandos) {
                    if (const pdf::Cadena* c = x.como_cadena()) {
                        t.cadenas.push_back(c->bytes);
                    } else if (const pdf::Array* a = x.como_array()) {
                        for (const pdf::Objeto& e : *a)
                            if (const pdf::Cadena* c2 = e.como_cadena()) t.cadenas.push_back(c2->bytes);
                    }
                }
                salida.push_back(std::move(t));
            }
        }
    }
    BRV_PROBAR_VACIO(inflar_formularios(doc, it->second, queda));
    return salida;
}

Resultado<std::string> contenido_plano(const pdf::Documento& doc, const pdf::Flujo& f) {
    std::size_t queda = kMaxContenidoInflado;
    return plano_a_cuenta(doc, f, queda);
}

Resultado<void> comprobar_contenido_pagina(const pdf::Documento& doc, uint32_t pagina) {
    auto paginas = doc.paginas();
    auto it = paginas.find(pagina);
    if (it == paginas.end()) return {};
    std::size_t queda = kMaxContenidoInflado;
    for (pdf::IdObjeto id : doc.contenidos_pagina(it->second)) {
        const pdf::Objeto* o = doc.objeto(id);
        const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
        if (f) BRV_PROBAR_VACIO(plano_a_cuenta(doc, *f, queda));
    }
    return inflar_formularios(doc, it->second, queda);
}

Resultado<PaginaEditable> pagina_editable(const pdf::Documento& doc, uint32_t pagina) {
    BRV_PROBAR(auto ops, leer_contenido_pagina(doc, pagina));
    PaginaEditable p;
    for (auto& o : ops) {
        p.fuentes_por_operacion.push_back(std::move(o.fuente));
        p.cadenas_por_operacion.push_back(std::move(o.cadenas));
    }
    BRV_PROBAR(p.fuentes, fuentes_de_pagina(doc, pagina));
    p.metricas = metricas_de_pagina(doc, pagina);
    return p;
}

Resultado<PaginaEditable> pagina_editable_pdf(std::string_view bytes, uint32_t pagina) {
    BRV_PROBAR(auto doc, pdf::cargar_memoria(nullptr, bytes));
    return pagina_editable(doc, pagina);
}

}  // namespace brevian::motor
