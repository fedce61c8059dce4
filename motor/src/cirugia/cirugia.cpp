#include "motor/src/cirugia/cirugia.hpp"

#include <array>
#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/src/analisis/pagina_editable.hpp"
#include "motor/src/objetos_comunes.hpp"

namespace brevian::motor {

namespace {

using Matriz = std::array<double, 6>;

Matriz multiplicar(const Matriz& m, const Matriz& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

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

    // Primera pasada: ordinales de cada bloque BT…ET (por flujo e índice de su BT).
    struct Bloque {
        std::size_t flujo, bt, et;
        bool todos = true, alguno = false;
        Matriz ctm;
    };
    std::vector<Bloque> bloques;
    {
        uint64_t ordinal = 0;
        Matriz ctm{1, 0, 0, 1, 0, 0};
        std::vector<Matriz> pila;
        std::optional<Bloque> abierto;
        for (std::size_t fi = 0; fi < flujos.size(); ++fi) {
            auto& ops = flujos[fi].ops;
            for (std::size_t i = 0; i < ops.size(); ++i) {
                const auto& op = ops[i];
                if (op.operador == "q") {
                    pila.push_back(ctm);
                } else if (op.operador == "Q") {
                    if (!pila.empty()) {
                        ctm = pila.back();
                        pila.pop_back();
                    }
                } else if (op.operador == "cm" && op.operandos.size() == 6) {
                    Matriz m;
                    bool ok = true;
                    for (int k = 0; k < 6; ++k) {
                        auto v = op.operandos[static_cast<std::size_t>(k)].como_numero();
                        if (!v) ok = false;
                        m[static_cast<std::size_t>(k)] = v.value_or(0);
                    }
                    if (ok) ctm = multiplicar(m, ctm);
                } else if (op.operador == "BT") {
                    abierto = Bloque{fi, i, i, true, false, ctm};
                } else if (op.operador == "ET") {
                    if (abierto && abierto->flujo == fi) {
                        abierto->et = i;
                        bloques.push_back(*abierto);
                    }
                    abierto.reset();
                } else if (es_operador_de_texto(op.operador)) {
                    uint64_t o = ordinal++;
                    bool m = mover.count(o) != 0;
                    if (abierto) {
                        abierto->alguno |= m;
                        abierto->todos &= m || quitar.count(o) != 0;
                    } else if (m) {
                        ++inf.sin_mover;
                    }
                }
            }
        }
        inf.operadores = ordinal;
    }

    // Segunda pasada: quitar y desplazar.
    std::map<std::pair<std::size_t, std::size_t>, std::pair<double, double>> traslacion;  // en BT
    std::set<std::pair<std::size_t, std::size_t>> cierres;                               // en ET
    for (const auto& b : bloques) {
        if (!b.alguno || !b.todos) continue;
        double det = b.ctm[0] * b.ctm[3] - b.ctm[1] * b.ctm[2];
        if (!std::isfinite(det) || std::fabs(det) < 1e-12) continue;
        // (tx, ty) · [a b; c d] = (0, dy)
        traslacion[{b.flujo, b.bt}] = {-dy * b.ctm[2] / det, dy * b.ctm[0] / det};
        cierres.insert({b.flujo, b.et});
        flujos[b.flujo].tocado = true;
    }
    uint64_t ordinal = 0;
    for (std::size_t fi = 0; fi < flujos.size(); ++fi) {
        auto& f = flujos[fi];
        std::vector<pdf::Operacion> nuevas;
        nuevas.reserve(f.ops.size() + 4);
        std::optional<double> ty_pendiente;
        for (std::size_t i = 0; i < f.ops.size(); ++i) {
            auto& op = f.ops[i];
            if (op.operador == "BT") {
                auto it = traslacion.find({fi, i});
                if (it != traslacion.end()) {
                    nuevas.push_back({"q", {}});
                    nuevas.push_back({"cm", {pdf::Objeto(1), pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(1),
                                             numero(it->second.first), numero(it->second.second)}});
                    ty_pendiente = it->second.second;
                }
                nuevas.push_back(std::move(op));
            } else if (op.operador == "ET") {
                nuevas.push_back(std::move(op));
                if (ty_pendiente && cierres.count({fi, i})) {
                    nuevas.push_back({"Q", {}});
                    ty_pendiente.reset();
                }
            } else if (es_operador_de_texto(op.operador)) {
                uint64_t o = ordinal++;
                if (ty_pendiente && mover.count(o)) ++inf.movidos;
                if (quitar.count(o)) {
                    ++inf.quitados;
                    f.tocado = true;
                    // ' y " también pasan de línea y fijan espaciados.
                    if (op.operador == "'") {
                        nuevas.push_back({"T*", {}});
                    } else if (op.operador == "\"" && op.operandos.size() == 3) {
                        nuevas.push_back({"Tw", {op.operandos[0]}});
                        nuevas.push_back({"Tc", {op.operandos[1]}});
                        nuevas.push_back({"T*", {}});
                    }
                    continue;
                }
                nuevas.push_back(std::move(op));
            } else {
                nuevas.push_back(std::move(op));
            }
        }
        f.ops = std::move(nuevas);
    }
    inf.sin_mover = 0;
    for (uint64_t o : mover)
        if (!quitar.count(o) && o < inf.operadores) ++inf.sin_mover;
    inf.sin_mover -= std::min(inf.sin_mover, inf.movidos);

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
