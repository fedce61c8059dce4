/*
 * Rewrites the content streams of a page so that chosen text-showing operators disappear and
 * others shift vertically. The streams are parsed first, then walked in a single pass that carries
 * the transformation, the text rise and the operator count from one stream into the next. The
 * ordinals in both sets therefore refer to the numbering of the whole page, not of a stream.
 * Changed streams are added as new objects, and the page's Contents is then rebuilt with one entry
 * per stream in the old order.
 */
#include "motor/src/cirugia/cirugia.hpp"

#include <array>
#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/src/analisis/pagina_editable.hpp"
#include "motor/src/objetos_comunes.hpp"

namespace brevian::motor {

namespace {

using Matriz = std::array<double, 6>;

// Row-vector order: m acts first and n second. A translation by (10, 0) times a scale of 2 gives e
// = 10 * 2 + 0 + 0 = 20, so swapping the arguments changes the result.
Matriz multiplicar(const Matriz& m, const Matriz& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Rounds to four decimals and emits an integer when no fraction is left: 3.00004 becomes 3. A
// non-finite value becomes 0, and the 1e12 limit keeps the cast to int64_t within range.
pdf::Objeto numero(double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 10000) / 10000;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

struct Flujo {
    pdf::IdObjeto id;
    std::vector<pdf::Operacion> ops;
    bool comprimido = false;
    bool tocado = false;
};

}  // namespace

Resultado<InformeCirugia> operar_contenido(pdf::Documento& doc, pdf::IdObjeto pagina,
                                           const std::set<uint64_t>& quitar,
                                           const std::set<uint64_t>& mover, double dy) {
    InformeCirugia inf;
    std::vector<Flujo> flujos;
    for (pdf::IdObjeto id : doc.contenidos_pagina(pagina)) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo", id.numero, id.generacion);
        auto planos = doc.datos_planos(*f);
        std::string datos = planos ? std::move(*planos) : f->datos.copia();
        BRV_PROBAR(auto ops, pdf::analizar_contenido(datos));
        flujos.push_back({id, std::move(ops), f->dic.contiene("Filter"), false});
    }

    // Una pasada por todos los flujos, en orden: quita los operadores pedidos y desplaza
    // los que hay que mover con la elevación del texto (Ts), que no toca las matrices ni la
    // posición horizontal. La elevación vuelve a su valor antes de cada ET.
    Matriz ctm{1, 0, 0, 1, 0, 0};
    // Declared outside the stream loop because a q in one stream may be closed by a Q in a later
    // one.
    std::vector<std::pair<Matriz, double>> pila;  // CTM y elevación guardadas por q
    Matriz tm{1, 0, 0, 1, 0, 0};
    double elevacion = 0;       // la del contenido original
    bool desplazado = false;    // ¿lleva puesta la elevación extra?
    double extra = 0;           // elevación extra puesta, en espacio de texto
    uint64_t ordinal = 0;
    // Turns dy from page space into a rise in text space: with a Tm that scales by 2 and an
    // identity CTM, dy = -10 gives e = -5. It refuses a vertical scale near zero, which cannot be
    // divided by, and rotated or slanted text, where a rise would also move glyphs sideways.
    // Translation does not enter m[2] or m[3], so Td and T* need no tracking.
    auto elevacion_para = [&](double& e) {
        Matriz m = multiplicar(tm, ctm);
        if (!std::isfinite(m[3]) || std::fabs(m[3]) < 1e-9 || std::fabs(m[2]) > 1e-6 * std::fabs(m[3]))
            return false;
        e = dy / m[3];
        return true;
    };
    auto ts = [](double v) { return pdf::Operacion{"Ts", {numero(v)}}; };
    for (auto& f : flujos) {
        std::vector<pdf::Operacion> nuevas;
        nuevas.reserve(f.ops.size() + 8);
        for (auto& op : f.ops) {
            const std::string& o = op.operador;
            if (o == "q") {
                pila.emplace_back(ctm, elevacion);
            } else if (o == "Q") {
                // A Q without a matching q leaves the state as it is.
                if (!pila.empty()) {
                    ctm = pila.back().first;
                    elevacion = pila.back().second;
                    pila.pop_back();
                }
            } else if (o == "cm" && op.operandos.size() == 6) {
                Matriz m;
                bool ok = true;
                for (std::size_t k = 0; k < 6; ++k) {
                    auto v = op.operandos[k].como_numero();
                    ok = ok && v.has_value();
                    m[k] = v.value_or(0);
                }
                // The new matrix goes on the left because it acts before the existing CTM.
                if (ok) ctm = multiplicar(m, ctm);
            } else if (o == "BT") {
                tm = {1, 0, 0, 1, 0, 0};
            } else if (o == "Tm" && op.operandos.size() == 6) {
                for (std::size_t k = 0; k < 6; ++k) tm[k] = op.operandos[k].como_numero().value_or(tm[k]);
                // The new Tm may scale differently, so the same dy needs another rise. If the new
                // matrix cannot be handled, the original rise is put back.
                if (desplazado) {
                    nuevas.push_back(std::move(op));
                    double e = 0;
                    if (elevacion_para(e)) {
                        extra = e;
                        nuevas.push_back(ts(elevacion + extra));
                    } else {
                        desplazado = false;
                        nuevas.push_back(ts(elevacion));
                    }
                    f.tocado = true;
                    continue;
                }
            } else if (o == "Ts" && op.operandos.size() == 1) {
                // The page's own rise is kept apart from the extra one: a Ts of 3 with an extra of
                // -5 is written as -2, and 3 can still be restored later.
                elevacion = op.operandos[0].como_numero().value_or(0);
                if (desplazado) {
                    nuevas.push_back(ts(elevacion + extra));
                    f.tocado = true;
                    continue;
                }
            } else if (o == "ET") {
                // Rise outlives the text object, so leaving it on would displace text in later BT
                // blocks.
                if (desplazado) {
                    nuevas.push_back(ts(elevacion));
                    desplazado = false;
                    f.tocado = true;
                }
            } else if (es_operador_de_texto(o)) {
                // Removed operators use up an ordinal too, so the numbering stays that of the
                // content as it was read. An ordinal in both sets is removed and not counted as
                // moved.
                uint64_t n = ordinal++;
                if (quitar.count(n)) {
                    ++inf.quitados;
                    f.tocado = true;
                    // ' y " también pasan de línea y fijan espaciados.
                    if (o == "'") {
                        nuevas.push_back({"T*", {}});
                    } else if (o == "\"" && op.operandos.size() == 3) {
                        nuevas.push_back({"Tw", {op.operandos[0]}});
                        nuevas.push_back({"Tc", {op.operandos[1]}});
                        nuevas.push_back({"T*", {}});
                    }
                    continue;
                }
                bool quiere = mover.count(n) != 0;
                if (quiere && !desplazado) {
                    double e = 0;
                    if (elevacion_para(e)) {
                        extra = e;
                        desplazado = true;
                        nuevas.push_back(ts(elevacion + extra));
                        f.tocado = true;
                    }
                } else if (!quiere && desplazado) {
                    nuevas.push_back(ts(elevacion));
                    desplazado = false;
                    f.tocado = true;
                }
                // By now a wanted operator with the shift still off is one whose matrix was
                // refused, so it counts as not moved.
                if (quiere) ++(desplazado ? inf.movidos : inf.sin_mover);
            }
            nuevas.push_back(std::move(op));
        }
        if (desplazado && &f == &flujos.back()) {
            nuevas.push_back(ts(elevacion));
            desplazado = false;
        }
        f.ops = std::move(nuevas);
    }
    inf.operadores = ordinal;

    // Escribir los flujos tocados como objetos nuevos de esta página.
    bool alguno = false;
    pdf::Array contenidos;
    for (auto& f : flujos) {
        if (!f.tocado) {
            contenidos.emplace_back(f.id);
            continue;
        }
        alguno = true;
        pdf::Flujo nuevo;
        nuevo.fijar_datos_planos(pdf::codificar_contenido(f.ops));
        if (f.comprimido) pdf::comprimir_flujo(nuevo);
        contenidos.emplace_back(doc.anadir(std::move(nuevo)));
    }
    if (alguno) {
        pdf::Objeto* p = doc.objeto_mut(pagina);
        if (!p || !p->como_diccionario()) return fallo("la página no es un diccionario");
        p->como_diccionario()->fijar("Contents", pdf::Objeto(std::move(contenidos)));
    }
    return inf;
}

}  // namespace brevian::motor
