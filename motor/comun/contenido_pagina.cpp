#include "motor/comun/contenido_pagina.hpp"

#include "motor/base/formato.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor {

namespace {

pdf::Flujo flujo_de(std::string datos) {
    pdf::Flujo f;
    f.fijar_datos(std::move(datos));
    return f;
}

bool ya_encerrada(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& ids) {
    if (ids.size() < 3) return false;
    const pdf::Objeto* primero = doc.objeto(ids[0]);
    if (!primero || !primero->es_flujo() || primero->como_flujo()->datos.vista() != "q\n")
        return false;
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const pdf::Objeto* o = doc.objeto(ids[i]);
        if (!o || !o->es_flujo()) continue;
        const pdf::Flujo& f = *o->como_flujo();
        auto planos = doc.datos_planos(f);
        std::string_view v = planos ? std::string_view(*planos) : f.datos.vista();
        if (v.size() >= 2 && v.substr(0, 2) == "Q\n") return true;
    }
    return false;
}

}  // namespace

Resultado<void> anadir_contenido_pagina(pdf::Documento& doc, pdf::IdObjeto pagina,
                                        std::vector<pdf::Operacion> ops) {
    BRV_PROBAR(const pdf::Objeto* obj, doc.obtener(pagina));
    if (!obj->es_diccionario())
        return fallo("el objeto {} {} no es un diccionario de página", pagina.numero,
                     pagina.generacion);
    std::string codigo = pdf::codificar_contenido(ops);
    auto ids = doc.contenidos_pagina(pagina);

    if (ya_encerrada(doc, ids)) {
        pdf::Flujo nuevo = flujo_de(std::move(codigo));
        pdf::comprimir_flujo(nuevo);
        ids.push_back(doc.anadir(std::move(nuevo)));
        doc.objeto_mut(pagina)->como_diccionario()->fijar("Contents",
                                                          array_de_referencias(std::move(ids)));
        return {};
    }

    pdf::IdObjeto id_q = doc.anadir(flujo_de("q\n"));
    pdf::Flujo cierre = flujo_de("Q\n" + codigo);
    pdf::comprimir_flujo(cierre);
    pdf::IdObjeto id_cierre = doc.anadir(std::move(cierre));

    pdf::Array contenidos{pdf::Objeto(id_q)};
    const pdf::Diccionario* dic = doc.objeto(pagina)->como_diccionario();
    if (const pdf::Objeto* c = dic->obtener("Contents")) {
        if (c->es_referencia()) {
            const pdf::Objeto* r = doc.resolver(*c);
            if (r && r->es_array())
                contenidos.insert(contenidos.end(), r->como_array()->begin(),
                                  r->como_array()->end());
            else
                contenidos.push_back(*c);
        } else if (c->es_array()) {
            contenidos.insert(contenidos.end(), c->como_array()->begin(), c->como_array()->end());
        }
    }
    contenidos.emplace_back(id_cierre);
    doc.objeto_mut(pagina)->como_diccionario()->fijar("Contents", std::move(contenidos));
    return {};
}

std::optional<pdf::Diccionario> recursos_de_pagina(const pdf::Documento& doc,
                                                   pdf::IdObjeto pagina) {
    const pdf::Objeto* nodo = doc.objeto(pagina);
    for (int examinados = 0; examinados < 64; ++examinados) {
        if (!nodo || !nodo->es_diccionario()) return std::nullopt;
        const pdf::Diccionario& d = *nodo->como_diccionario();
        if (const pdf::Objeto* rec = d.obtener("Resources")) {
            const pdf::Objeto* r = rec;
            if (rec->es_referencia()) {
                r = doc.resolver(*rec);
                if (!r) r = rec;
            }
            if (r->es_diccionario()) return *r->como_diccionario();
            return std::nullopt;
        }
        const pdf::Objeto* padre = d.obtener("Parent");
        auto id = padre ? padre->como_referencia() : std::nullopt;
        if (!id) return std::nullopt;
        nodo = doc.objeto(*id);
    }
    return std::nullopt;
}

Resultado<std::string> poner_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina, std::string_view categoria,
                                         std::string_view prefijo, pdf::Objeto objeto) {
    pdf::Diccionario rec = recursos_de_pagina(doc, pagina).value_or(pdf::Diccionario{});
    pdf::Diccionario propios;
    if (const pdf::Objeto* c = rec.obtener(categoria))
        if (const pdf::Diccionario* d = doc.diccionario(*c)) propios = *d;
    std::string nombre;
    for (int n = 1;; ++n) {
        nombre = formatear("{}{}", prefijo, n);
        if (!propios.contiene(nombre)) break;
    }
    propios.fijar(nombre, std::move(objeto));
    rec.fijar(std::string(categoria), pdf::Objeto(std::move(propios)));
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    p->como_diccionario()->fijar("Resources", pdf::Objeto(std::move(rec)));
    return nombre;
}

}  // namespace brevian::motor
