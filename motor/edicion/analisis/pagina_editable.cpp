#include "motor/edicion/analisis/pagina_editable.hpp"

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/filtros.hpp"

namespace brevian::motor {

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
    for (pdf::IdObjeto id : doc.contenidos_pagina(it->second)) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo", id.numero, id.generacion);
        BRV_PROBAR(std::string datos, contenido_plano(doc, *f));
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
    return salida;
}

Resultado<std::string> contenido_plano(const pdf::Documento& doc, const pdf::Flujo& f) {
    auto planos = doc.datos_planos(f, kMaxContenidoInflado);
    if (planos) return planos;
    if (pdf::supera_limite(planos.error()))
        return fallo("el contenido descomprimido de la página pasa de {} MiB", kMaxContenidoInflado >> 20);
    return f.datos.copia();
}

Resultado<void> comprobar_contenido_pagina(const pdf::Documento& doc, uint32_t pagina) {
    auto paginas = doc.paginas();
    auto it = paginas.find(pagina);
    if (it == paginas.end()) return {};
    for (pdf::IdObjeto id : doc.contenidos_pagina(it->second)) {
        const pdf::Objeto* o = doc.objeto(id);
        const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
        if (f) BRV_PROBAR_VACIO(contenido_plano(doc, *f));
    }
    return {};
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
