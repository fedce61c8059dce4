/*
 * Reads the content of a page as one flat list of operations, each tagged with its stream, and
 * writes an edited list back. The tag is what sends an operation home, so it has to survive
 * whatever the caller does between reading and writing. Small helpers next to them classify
 * operators and convert operands.
 */
#include "motor/src/cirugia/operaciones.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include "motor/base/formato.hpp"

namespace brevian::motor::flujo {

Matriz multiplicar(const Matriz& m, const Matriz& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t numero) {
    auto ps = doc.paginas();
    auto it = ps.find(numero);
    if (it == ps.end()) return fallo("página inexistente");
    return it->second;
}

namespace {

// Contents may be a reference to a stream, a reference to an array or a direct array, and all
// three end up as a list of stream ids. Array elements that are not references are skipped, and a
// page without Contents gives an empty list.
std::vector<pdf::IdObjeto> referencias_de_contenido(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    std::vector<pdf::IdObjeto> v;
    const pdf::Diccionario* d = doc.diccionario(pagina);
    const pdf::Objeto* c = d ? d->obtener("Contents") : nullptr;
    if (!c) return v;
    if (auto r = c->como_referencia()) {
        const pdf::Objeto* o = doc.objeto(*r);
        // A target that is missing or is not an array is still listed, so it is the caller's
        // doc.obtener that deals with it.
        if (!o || !o->como_array()) {
            v.push_back(*r);
            return v;
        }
    }
    const pdf::Objeto* a = doc.resolver(*c);
    if (a && a->como_array())
        for (const auto& x : *a->como_array())
            if (auto r = x.como_referencia()) v.push_back(*r);
    return v;
}

}  // namespace

Resultado<std::vector<OperacionEnFlujo>> leer_operaciones(const pdf::Documento& doc, uint32_t numero) {
    BRV_PROBAR(pdf::IdObjeto pagina, id_de_pagina(doc, numero));
    std::vector<OperacionEnFlujo> r;
    for (pdf::IdObjeto id : referencias_de_contenido(doc, pagina)) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo (Stream)", id.numero, id.generacion);
        auto planos = doc.datos_planos(*f);
        std::string datos = planos ? std::move(*planos) : f->datos.copia();
        BRV_PROBAR(auto ops, pdf::analizar_contenido(datos));
        for (auto& op : ops) r.push_back({std::move(op), id});
    }
    return r;
}

// Position i here is the same operation as position i in leer_operaciones.
Resultado<std::vector<std::string>> leer_operadores(const pdf::Documento& doc, uint32_t numero) {
    BRV_PROBAR(auto ops, leer_operaciones(doc, numero));
    std::vector<std::string> r;
    r.reserve(ops.size());
    for (auto& o : ops) r.push_back(std::move(o.op.operador));
    return r;
}

// Works in three steps: gather the new text of each stream, rebuild each stream object once, and
// change the page's Contents if some stream had to be copied.
Resultado<void> escribir_operaciones(pdf::Documento& doc, uint32_t numero,
                                     const std::vector<OperacionEnFlujo>& ops) {
    BRV_PROBAR(pdf::IdObjeto pagina, id_de_pagina(doc, numero));
    // Flujos que también usa otra página (o la misma dos veces).
    std::map<pdf::IdObjeto, int> usos;
    // Counts references over all pages, so a stream listed twice by one page also reaches 2.
    for (const auto& [n, id] : doc.paginas())
        for (pdf::IdObjeto f : referencias_de_contenido(doc, id)) ++usos[f];
    std::map<pdf::IdObjeto, std::string> datos;
    std::vector<pdf::IdObjeto> orden;
    for (std::size_t i = 0; i < ops.size();) {
        std::size_t j = i;
        std::vector<pdf::Operacion> grupo;
        while (j < ops.size() && ops[j].flujo == ops[i].flujo) grupo.push_back(ops[j++].op);
        // A later run of the same stream is appended to its first one: tags A A B A give A the
        // operations 0, 1 and 3, and B operation 2. The newline keeps the last token of one run
        // from merging with the first of the next.
        auto [it, nuevo] = datos.try_emplace(ops[i].flujo);
        if (nuevo) orden.push_back(ops[i].flujo);
        else it->second += '\n';
        it->second += pdf::codificar_contenido(grupo);
        i = j;
    }
    // Un flujo del que se quitaron todas sus operaciones queda vacío, no como estaba.
    for (pdf::IdObjeto f : referencias_de_contenido(doc, pagina))
        if (datos.try_emplace(f).second) orden.push_back(f);
    std::map<pdf::IdObjeto, pdf::IdObjeto> cambiados;
    for (pdf::IdObjeto id : orden) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo (Stream)", id.numero, id.generacion);
        // Starting from a copy keeps the other entries of the stream's dictionary.
        pdf::Flujo nuevo = *f;
        bool tenia_filtro = nuevo.dic.contiene("Filter");
        nuevo.fijar_datos_planos(std::move(datos[id]));
        if (tenia_filtro) pdf::comprimir_flujo(nuevo);
        // A shared stream gets a new id and the old object stays for its other users; an unshared
        // one is replaced under its own id, so Contents needs no change for it.
        if (usos[id] > 1) {
            cambiados[id] = doc.anadir(pdf::Objeto(std::move(nuevo)));
        } else {
            doc.fijar(id, pdf::Objeto(std::move(nuevo)));
        }
    }
    if (!cambiados.empty()) {
        pdf::Array contenidos;
        // The list is rebuilt in its old order. A stream this page uses twice points to the same
        // copy in both places.
        for (pdf::IdObjeto f : referencias_de_contenido(doc, pagina)) {
            auto it = cambiados.find(f);
            contenidos.emplace_back(it != cambiados.end() ? it->second : f);
        }
        pdf::Objeto* p = doc.objeto_mut(pagina);
        if (!p || !p->como_diccionario()) return fallo("página inexistente");
        p->como_diccionario()->fijar("Contents", pdf::Objeto(std::move(contenidos)));
    }
    return {};
}

std::vector<float> numeros(const std::vector<pdf::Objeto>& operandos) {
    std::vector<float> v;
    v.reserve(operandos.size());
    for (const auto& o : operandos) v.push_back(static_cast<float>(o.como_numero().value_or(0)));
    return v;
}

bool muestra_texto(std::string_view o) { return o == "Tj" || o == "TJ" || o == "'" || o == "\""; }

// q, Q, cm and the operators that place text, such as Td and Tm, are not in the list and give
// false.
bool es_de_estado(std::string_view o) {
    static constexpr std::string_view k[] = {"Tf", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "rg", "RG",
                                             "cs", "CS", "sc", "SC", "scn", "SCN", "g", "G", "k",
                                             "K", "gs", "w", "J", "j", "M", "d", "ri", "i"};
    for (auto s : k)
        if (o == s) return true;
    return false;
}

pdf::Objeto real(float v) {
    if (!std::isfinite(v)) v = 0;
    // El double más corto que da el mismo float: -0.14f se escribe -0.14.
    char buf[32];
    // Without a precision, to_chars writes the shortest digits that read back as the same float.
    // Casting -0.14f straight to double would give -0.14000000059604645 instead. If the conversion
    // fails, d keeps that plain cast.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    double d = v;
    if (ec == std::errc()) std::from_chars(buf, p, d);
    return pdf::Objeto(d);
}

}  // namespace brevian::motor::flujo
