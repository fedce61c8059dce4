#include "motor/comun/contenido_pagina.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "motor/base/formato.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/filtros.hpp"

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

std::optional<pdf::Objeto> atributo_heredado(const pdf::Documento& doc, pdf::IdObjeto pagina, std::string_view clave) {
    pdf::IdObjeto id = pagina;
    for (int i = 0; i < 64; ++i) {
        const pdf::Objeto* o = doc.objeto(id);
        const pdf::Diccionario* d = o ? o->como_diccionario() : nullptr;
        if (!d) return std::nullopt;
        if (const pdf::Objeto* v = d->obtener(clave)) return *v;
        const pdf::Objeto* p = d->obtener("Parent");
        auto r = p ? p->como_referencia() : std::nullopt;
        if (!r) return std::nullopt;
        id = *r;
    }
    return std::nullopt;
}

pdf::Array contenidos_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    const pdf::Diccionario* d = doc.diccionario(pagina);
    const pdf::Objeto* c = d ? d->obtener("Contents") : nullptr;
    if (!c) return {};
    if (const pdf::Array* a = c->como_array()) return *a;
    if (auto r = c->como_referencia()) {
        const pdf::Objeto* o = doc.objeto(*r);
        if (o && o->es_array()) return *o->como_array();
        return pdf::Array{*c};
    }
    return {};
}

std::optional<std::string> marca_de_flujo(const pdf::Documento& doc, const pdf::Objeto& entrada) {
    auto r = entrada.como_referencia();
    if (!r) return std::nullopt;
    const pdf::Objeto* o = doc.objeto(*r);
    const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return std::nullopt;
    const pdf::Objeto* m = f->dic.obtener("BrevianCapa");
    if (!m || !m->como_nombre()) return std::nullopt;
    return m->como_nombre()->bytes;
}

std::string formatear_numero(float v) {
    // En el contenido solo entran números finitos.
    if (!std::isfinite(v)) return "0";
    return decimal(v, 3, true);
}

std::string cadena_literal_pdf(std::string_view bytes) {
    std::string s = "(";
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '(' || c == ')' || c == '\\') {
            s.push_back('\\');
            s.push_back(ch);
        } else if (c < 32 || c > 126) {
            char o[5];
            std::snprintf(o, sizeof o, "\\%03o", c);
            s += o;
        } else {
            s.push_back(ch);
        }
    }
    s.push_back(')');
    return s;
}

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

}  // namespace brevian::motor
