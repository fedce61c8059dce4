/*
 * Removes some text-showing operators of a page and shifts others vertically, in one pass over the
 * operations of its content streams. Operators are picked by a running ordinal, and the shift is
 * done by inserting Ts operators, so the pass follows the CTM, the text matrix and the rise that
 * the content sets for itself. Inserted operations carry the stream id of a neighbour, which lets
 * the list go back to the right streams at the end.
 */
#include "motor/edicion/cirugia/cirugia.hpp"

#include <array>
#include <cmath>
#include <optional>

#include "motor/pdf/contenido.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor {

namespace {

using MatrizDoble = std::array<double, 6>;  // la CTM, en doble precisión

// Row vectors: m acts first and n second, so the operands of a cm go on the left and the current
// CTM on the right.
MatrizDoble multiplicar(const MatrizDoble& m, const MatrizDoble& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Rounds to four decimals and writes whole results as integers: 2.00004 becomes 2, while 2.5 stays
// real. The 1e12 limit keeps the cast to int64_t in range, and a non-finite value is written as 0.
pdf::Objeto numero(double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 10000) / 10000;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

}  // namespace

Resultado<InformeCirugia> operar_contenido(pdf::Documento& doc, pdf::IdObjeto pagina,
                                           const std::set<uint64_t>& quitar,
                                           const std::set<uint64_t>& mover, double dy) {
    InformeCirugia inf;
    std::optional<uint32_t> numero_pagina;
    for (const auto& [n, id] : doc.paginas())
        if (id == pagina) numero_pagina = n;
    if (!numero_pagina) return fallo("página inexistente");
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, *numero_pagina));

    // Una pasada por todos los flujos, en orden: quita los operadores pedidos y desplaza
    // los que hay que mover con la elevación del texto (Ts), que no toca las matrices ni la
    // posición horizontal. La elevación vuelve a su valor antes de cada ET.
    MatrizDoble ctm{1, 0, 0, 1, 0, 0};
    std::vector<std::pair<MatrizDoble, double>> pila;  // CTM y elevación guardadas por q
    MatrizDoble tm{1, 0, 0, 1, 0, 0};
    double elevacion = 0;       // la del contenido original
    // The extra rise is kept apart from `elevacion`, so the content's own value can be put back
    // exactly when the shift ends.
    bool desplazado = false;    // ¿lleva puesta la elevación extra?
    double extra = 0;           // elevación extra puesta, en espacio de texto
    uint64_t ordinal = 0;
    // Finds the rise that moves text dy in user space. It needs the text's vertical axis to stay
    // vertical on the page, hence the limit on m[2]. With a text matrix scaled by 12, an identity
    // CTM and dy = -24, the rise is -24 / 12 = -2.
    auto elevacion_para = [&](double& e) {
        MatrizDoble m = multiplicar(tm, ctm);
        if (!std::isfinite(m[3]) || std::fabs(m[3]) < 1e-9 || std::fabs(m[2]) > 1e-6 * std::fabs(m[3]))
            return false;
        e = dy / m[3];
        return true;
    };
    auto ts = [](double v) { return pdf::Operacion{"Ts", {numero(v)}}; };
    std::vector<OperacionDeFlujo> salida;
    salida.reserve(ops.size() + 8);
    bool tocado = false;
    for (auto& [op, flujo] : ops) {
        const std::string& o = op.operador;
        auto poner = [&, id = flujo](pdf::Operacion nueva) { salida.push_back({std::move(nueva), id}); };
        if (o == "q") {
            // Rise is part of the graphics state that q saves, so it is stacked with the CTM; the
            // text matrix is not.
            pila.emplace_back(ctm, elevacion);
        } else if (o == "Q") {
            if (!pila.empty()) {
                ctm = pila.back().first;
                elevacion = pila.back().second;
                pila.pop_back();
            }
        } else if (o == "cm" && op.operandos.size() == 6) {
            MatrizDoble m;
            bool ok = true;
            for (std::size_t k = 0; k < 6; ++k) {
                auto v = op.operandos[k].como_numero();
                ok = ok && v.has_value();
                m[k] = v.value_or(0);
            }
            if (ok) ctm = multiplicar(m, ctm);
        } else if (o == "BT") {
            tm = {1, 0, 0, 1, 0, 0};
        } else if (o == "Tm" && op.operandos.size() == 6) {
            for (std::size_t k = 0; k < 6; ++k) tm[k] = op.operandos[k].como_numero().value_or(tm[k]);
            // The extra rise was worked out for the previous text matrix. A new Tm may change the
            // scale, so the rise is computed again after it, or dropped if the new matrix cannot
            // take it.
            if (desplazado) {
                poner(std::move(op));
                double e = 0;
                if (elevacion_para(e)) {
                    extra = e;
                    poner(ts(elevacion + extra));
                } else {
                    desplazado = false;
                    poner(ts(elevacion));
                }
                tocado = true;
                continue;
            }
        } else if (o == "Ts" && op.operandos.size() == 1) {
            elevacion = op.operandos[0].como_numero().value_or(0);
            // The content's own Ts would cancel the shift, so the sum is written in its place: a
            // rise of 3 with an extra of -2 becomes Ts 1.
            if (desplazado) {
                poner(ts(elevacion + extra));
                tocado = true;
                continue;
            }
        } else if (o == "ET") {
            // Text state outlives the text object, so an extra rise left on here would also lift
            // the text of later blocks.
            if (desplazado) {
                poner(ts(elevacion));
                desplazado = false;
                tocado = true;
            }
        } else if (es_operador_de_texto(o)) {
            // Removed operators use up an ordinal too, which keeps the numbering equal to that of
            // the unedited page.
            uint64_t n = ordinal++;
            if (quitar.count(n)) {
                ++inf.quitados;
                tocado = true;
                // ' y " también pasan de línea y fijan espaciados.
                if (o == "'") {
                    poner({"T*", {}});
                } else if (o == "\"" && op.operandos.size() == 3) {
                    poner({"Tw", {op.operandos[0]}});
                    poner({"Tc", {op.operandos[1]}});
                    poner({"T*", {}});
                }
                continue;
            }
            bool quiere = mover.count(n) != 0;
            // Ts is written only when the shift starts or ends, so a run of consecutive operators
            // to move shares a single one.
            if (quiere && !desplazado) {
                double e = 0;
                if (elevacion_para(e)) {
                    extra = e;
                    desplazado = true;
                    poner(ts(elevacion + extra));
                    tocado = true;
                }
            } else if (!quiere && desplazado) {
                poner(ts(elevacion));
                desplazado = false;
                tocado = true;
            }
            // An operator whose matrix did not allow the shift is still written, in its old place,
            // and counted in `sin_mover`.
            if (quiere) ++(desplazado ? inf.movidos : inf.sin_mover);
        }
        poner(std::move(op));
    }
    // Covers content that ends without an ET while the shift is on.
    if (desplazado) salida.push_back({ts(elevacion), salida.back().flujo});
    inf.operadores = ordinal;
    if (tocado) BRV_PROBAR_VACIO(escribir_flujos_en(doc, *numero_pagina, salida));
    return inf;
}

}  // namespace brevian::motor
