/*
 * Shifts vertically what a page draws below a paragraph. Drawing operations are paired with
 * PDFium's objects by painting order, the boxes of those objects decide what lies below, and the
 * chosen ranges are wrapped in q, cm and Q. A clip that would cut moved content differently either
 * travels with its q … Q group or makes the content stay, with a notice. Operation indices tie the
 * steps together, so the operators must be the same when the pairing and the shift are done;
 * desplazar_dibujos checks this before editing.
 */
#include "motor/edicion/cirugia/reflujo.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "motor/base/formato.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/documento.hpp"

namespace brevian::motor {

std::string_view nombre_tipo_objeto(TipoObjetoPagina t) {
    switch (t) {
        case TipoObjetoPagina::Texto: return "Texto";
        case TipoObjetoPagina::Trazado: return "Trazado";
        case TipoObjetoPagina::Imagen: return "Imagen";
        case TipoObjetoPagina::Forma: return "Forma";
        case TipoObjetoPagina::Sombreado: return "Sombreado";
        default: return "Otro";
    }
}

namespace {

TipoObjetoPagina tipo_de(int t) {
    switch (t) {
        case pdfium::FPDF_PAGEOBJ_TEXT: return TipoObjetoPagina::Texto;
        case pdfium::FPDF_PAGEOBJ_PATH: return TipoObjetoPagina::Trazado;
        case pdfium::FPDF_PAGEOBJ_IMAGE: return TipoObjetoPagina::Imagen;
        case pdfium::FPDF_PAGEOBJ_SHADING: return TipoObjetoPagina::Sombreado;
        case pdfium::FPDF_PAGEOBJ_FORM: return TipoObjetoPagina::Forma;
        // None of the sets that the pairing accepts includes Otro, so an object of another kind
        // makes it fail instead of being paired with the wrong operation.
        default: return TipoObjetoPagina::Otro;
    }
}

bool es_construccion(std::string_view o) {
    return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h" || o == "re";
}

bool es_pintado(std::string_view o) {
    // The n operator paints nothing but ends the path, which is how a pure clip such as re W n is
    // closed.
    return o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
           o == "b*" || o == "n";
}

// Un recorte de la página mientras se recorre: su profundidad de q, el grupo que lo acota y,
// si es un único "re" sin giro, su caja.
struct RecorteAbierto {
    // Number of q open when the clip was set. With 0 it lies outside any group, and no Q ends it.
    std::size_t profundidad = 0;
    RecorteEnVigor vigor;
};

// La caja en la página del trazado [f, l] si es un único rectángulo con la CTM sin giro.
std::optional<std::array<float, 4>> rectangulo_de(const std::vector<OperacionDeFlujo>& ops, uint64_t f, uint64_t l,
                                                  const Matriz& m) {
    std::optional<std::array<float, 4>> r;
    for (uint64_t k = f; k <= l; ++k) {
        const pdf::Operacion& op = ops[k].operacion;
        if (!es_construccion(op.operador)) continue;
        // Also rejects a second rectangle, since `r` is then already set. A path with no
        // construction operator ends with no box.
        if (op.operador != "re" || op.operandos.size() != 4 || r) return std::nullopt;
        auto v = operandos_numericos(op.operandos);
        if (m[1] != 0 || m[2] != 0) return std::nullopt;
        float x0 = m[0] * v[0] + m[4], x1 = m[0] * (v[0] + v[2]) + m[4];
        float y0 = m[3] * v[1] + m[5], y1 = m[3] * (v[1] + v[3]) + m[5];
        // Negative sizes and mirrored axes swap the edges. With m[3] = -1 and m[5] = 800, a
        // rectangle at y = 100 with height 50 gives 700 and 650, stored as 650 to 700.
        r = std::array<float, 4>{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }
    return r;
}

}  // namespace

// The position in the result is PDFium's object index, which the pairing relies on. An object
// without bounds still gets an entry with its default box, so later indices do not move.
std::vector<CajaObjeto> recoger_cajas_de_pagina(const pdfium::Pagina& pagina) {
    std::vector<CajaObjeto> r;
    auto g = pagina.documento().pdfium().bloquear();
    int n = g->FPDFPage_CountObjects(pagina.crudo(g));
    for (int i = 0; i < n; ++i) {
        auto o = g->FPDFPage_GetObject(pagina.crudo(g), i);
        CajaObjeto c;
        c.tipo = tipo_de(g->FPDFPageObj_GetType(o));
        float l = 0, b = 0, rr = 0, t = 0;
        if (o && g->FPDFPageObj_GetBounds(o, &l, &b, &rr, &t)) {
            c.izquierda = std::min(l, rr);
            c.derecha = std::max(l, rr);
            c.abajo = std::min(b, t);
            c.arriba = std::max(b, t);
        }
        r.push_back(c);
    }
    return r;
}

std::vector<TipoObjetoPagina> tipos_de_cajas(const std::vector<CajaObjeto>& cajas) {
    std::vector<TipoObjetoPagina> r;
    r.reserve(cajas.size());
    for (const auto& c : cajas) r.push_back(c.tipo);
    return r;
}

// Walks the operations with a cursor over PDFium's object types: each text, painted path, image,
// form or shading takes the next object and checks its kind. A text block becomes one drawing with
// as many objects as it has text operators. Any difference in kind or count is an error, because
// from that point on the boxes would belong to other drawings.
Resultado<std::vector<DibujoContenido>> emparejar_dibujos_pdfium(
    const pdf::Documento& doc, uint32_t pagina, const std::vector<TipoObjetoPagina>& tipos) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    std::vector<DibujoContenido> r;
    SeguidorCtm seguidor;
    const Matriz& ctm = seguidor.ctm;
    uint64_t cursor = 0, ordinal = 0;
    bool en_texto = false;
    std::optional<DibujoContenido> abierto;
    // Los q abiertos (operación y CTM) y los recortes de la página; `vigor`, los que rigen.
    std::vector<std::pair<uint64_t, Matriz>> grupos;
    // Clips stay in this list after they end, because the result is filled in after the walk;
    // `vigor` holds indices into it, which stay valid when the vector grows.
    std::vector<RecorteAbierto> recortes;
    std::vector<std::size_t> vigor;
    std::vector<std::vector<std::size_t>> recortes_de;  // por dibujo
    // Must run once before each drawing is added to `r`, since both lists are read by the same
    // index at the end.
    auto anotar = [&] { recortes_de.push_back(vigor); };

    // El objeto del cursor, que debe ser de alguno de esos tipos.
    auto tomar = [&](std::initializer_list<TipoObjetoPagina> esperados) -> Resultado<uint64_t> {
        if (cursor >= tipos.size()) return fallo("hay más dibujos en el contenido que objetos en PDFium");
        TipoObjetoPagina t = tipos[cursor];
        if (std::find(esperados.begin(), esperados.end(), t) == esperados.end()) {
            std::string lista = "[";
            for (auto e : esperados) {
                if (lista.size() > 1) lista += ", ";
                lista += nombre_tipo_objeto(e);
            }
            lista += "]";
            return fallo("el objeto {} de PDFium es {} y el contenido dibuja {}", cursor, nombre_tipo_objeto(t), lista);
        }
        return cursor++;
    };
    auto abrir = [&](uint64_t i) {
        DibujoContenido d;
        d.primera_operacion = i;
        // The CTM at the first operation is the one in force where desplazar_dibujos later inserts
        // its cm.
        d.matriz = ctm;
        abierto = std::move(d);
    };
    auto cerrar = [&](uint64_t i) {
        abierto->ultima_operacion = i;
        // Noted before this path's own clip is added, so a clipping path is not recorded as
        // clipped by itself.
        anotar();
        if (abierto->recorte && !en_texto) {
            // El recorte rige desde aquí hasta el Q que cierra su grupo.
            RecorteAbierto ra;
            ra.profundidad = grupos.size();
            if (!grupos.empty()) {
                ra.vigor.grupo_q = grupos.back().first;
                ra.vigor.matriz_grupo = grupos.back().second;
            }
            ra.vigor.rectangulo = rectangulo_de(ops, abierto->primera_operacion, i, abierto->matriz);
            vigor.push_back(recortes.size());
            recortes.push_back(std::move(ra));
        }
        r.push_back(std::move(*abierto));
        abierto.reset();
    };

    for (uint64_t i = 0; i < ops.size(); ++i) {
        const pdf::Operacion& op = ops[i].operacion;
        const std::string& o = op.operador;
        // The groups are handled before `seguidor` sees the operator, because seguir accepts q and
        // Q and the loop then goes on to the next operation.
        if (o == "q") {
            grupos.emplace_back(i, ctm);
        } else if (o == "Q" && !grupos.empty()) {
            std::size_t nivel = grupos.size();
            // Depth never decreases along `vigor`, so the clips set in the group being closed are
            // at its end. With two levels open, this Q ends the clips of depth 2 and leaves those
            // of depth 1 in force.
            while (!vigor.empty() && recortes[vigor.back()].profundidad == nivel) {
                recortes[vigor.back()].vigor.grupo_Q = i;
                vigor.pop_back();
            }
            grupos.pop_back();
        }
        if (seguidor.seguir(op)) continue;
        if (o == "BT") {
            abrir(i);
            en_texto = true;
        } else if (o == "ET") {
            if (abierto) cerrar(i);
            en_texto = false;
        } else if (es_operador_de_texto(o)) {
            BRV_PROBAR(uint64_t k, tomar({TipoObjetoPagina::Texto}));
            // Text shown with no drawing open still uses up an object and an ordinal, or the
            // following ones would be paired wrongly.
            if (abierto) {
                abierto->objetos.push_back(k);
                abierto->ordinales.push_back(ordinal);
            }
            ++ordinal;
        } else if (en_texto) {
            // Other operators in a text block need no entry of their own: the range from BT to ET
            // covers them.
            continue;
        } else if (es_construccion(o)) {
            if (!abierto) abrir(i);
        } else if (o == "W" || o == "W*") {
            if (abierto) abierto->recorte = true;
        } else if (es_pintado(o)) {
            if (!abierto) continue;
            // A path ended with n has no object in PDFium, so the cursor stays put, but the
            // drawing is kept with an empty object list.
            if (o != "n") {
                BRV_PROBAR(uint64_t k, tomar({TipoObjetoPagina::Trazado}));
                abierto->objetos.push_back(k);
            }
            cerrar(i);
        } else if (o == "Do" || o == "BI" || o == "sh") {
            uint64_t k = 0;
            if (o == "Do") {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Imagen, TipoObjetoPagina::Forma}));
            } else if (o == "BI") {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Imagen}));
            } else {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Sombreado}));
            }
            DibujoContenido d;
            d.objetos = {k};
            d.primera_operacion = d.ultima_operacion = i;
            d.matriz = ctm;
            anotar();
            r.push_back(std::move(d));
        }
    }
    // Objects left over mean that PDFium saw something the walk did not, so the pairing cannot be
    // relied on.
    if (cursor != tipos.size()) return fallo("PDFium ve {} objetos y el contenido dibuja {}", tipos.size(), cursor);
    // Done after the walk because the Q of a group is known only once it has been reached. From
    // here on, a clip with `grupo_q` set also has `grupo_Q`.
    for (std::size_t k = 0; k < r.size(); ++k)
        for (std::size_t c : recortes_de[k]) {
            RecorteEnVigor v = recortes[c].vigor;
            if (!v.grupo_Q) v.grupo_q.reset();  // sin su Q no hay grupo que mover
            r[k].recortes.push_back(std::move(v));
        }
    return r;
}

namespace {

using Caja = std::array<float, 4>;  // izquierda, abajo, derecha, arriba

Caja caja_de_dibujo(const DibujoContenido& d, const std::vector<CajaObjeto>& cajas) {
    // Starts inverted so that the first object sets all four sides. With no objects it stays
    // inverted, and its right edge of minus infinity fails the test for lying below the paragraph.
    Caja c{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (uint64_t k : d.objetos) {
        if (k >= cajas.size()) continue;
        const CajaObjeto& o = cajas[k];
        c = {std::min(c[0], o.izquierda), std::min(c[1], o.abajo), std::max(c[2], o.derecha), std::max(c[3], o.arriba)};
    }
    return c;
}

// Un recorte no cambia lo que se ve de la caja al moverla dy si es un rectángulo que la
// contiene antes y después.
bool recorte_indiferente(const RecorteEnVigor& r, const Caja& c, float dy) {
    if (!r.rectangulo) return false;
    const Caja& k = *r.rectangulo;
    const float t = 0.01f;
    // The horizontal limits do not depend on dy; the vertical ones must hold at both ends of the
    // move. With a clip from 100 to 500 and a box from 200 to 300, dy = -50 reaches 150 and is
    // indifferent, while dy = -150 reaches 50 and is not.
    return c[0] >= k[0] - t && c[2] <= k[2] + t && std::min(c[1], c[1] + dy) >= k[1] - t &&
           std::max(c[3], c[3] + dy) <= k[3] + t;
}

// El recorte más externo que sí cambia lo que se ve del dibujo, o ninguno.
const RecorteEnVigor* recorte_que_importa(const DibujoContenido& d, const Caja& c, float dy) {
    // Clips were noted as a stack, outermost first, so the first match is the outer one. The
    // pointer refers to `d.recortes` and lasts as long as that list does.
    for (const auto& r : d.recortes)
        if (!recorte_indiferente(r, c, dy)) return &r;
    return nullptr;
}

}  // namespace

// Decides in two rounds. The first finds the q … Q groups whose clip would get in the way and
// accepts or rejects each as a unit; the second looks at the drawings outside those groups one by
// one. Nothing is edited here: the result lists what to move, what shares a block with the
// paragraph, and the notices.
EleccionInferior elegir_contenido_inferior(const std::vector<DibujoContenido>& dibujos,
                                           const std::vector<CajaObjeto>& cajas, float alto_pagina,
                                           const ParrafoARecolocar& par, float dy, bool avisar_compartidos) {
    EleccionInferior e;
    // Upper limit for the top of a box to count as below the paragraph. With the last baseline at
    // 400 and size 12 it is 400 - 3 + 0.5 = 397.5.
    float base = par.ultima_base_antes - 0.25f * par.cuerpo + 0.5f;
    // Content lying wholly in the bottom 6 % of the page stays put: for a height of 842 that is up
    // to about 50.5 points.
    float suelo = 0.06f * alto_pagina;
    const std::string kRecorte = "hay un recorte debajo del párrafo que no se ha movido";
    auto esta_debajo = [&](const Caja& c) {
        return c[3] <= base && c[2] > par.izquierda_total - 1 && c[0] < par.derecha_total + 1 && c[3] > suelo;
    };
    // A block holding any text operator of the paragraph cannot move whole, as the paragraph would
    // go with it.
    auto comparte = [&](const DibujoContenido& d) {
        return std::any_of(d.ordinales.begin(), d.ordinales.end(),
                           [&](uint64_t o) { return par.ordinales_parrafo.count(o) != 0; });
    };

    // Primero los grupos: el de cada dibujo de debajo cuyo recorte importa.
    std::vector<std::pair<uint64_t, uint64_t>> grupos;  // [q, Q]
    std::map<uint64_t, Matriz> matrices;
    for (const auto& d : dibujos) {
        if (d.objetos.empty() || comparte(d)) continue;
        Caja c = caja_de_dibujo(d, cajas);
        if (!esta_debajo(c) || d.recorte) continue;
        // Only `grupo_q` needs checking: the pairing clears it when the group has no Q.
        if (const RecorteEnVigor* r = recorte_que_importa(d, c, dy); r && r->grupo_q) {
            grupos.emplace_back(*r->grupo_q, *r->grupo_Q);
            matrices[*r->grupo_q] = r->matriz_grupo;
        }
    }
    std::sort(grupos.begin(), grupos.end());
    grupos.erase(std::unique(grupos.begin(), grupos.end()), grupos.end());
    // Un grupo dentro de otro ya elegido va con él.
    std::vector<std::pair<uint64_t, uint64_t>> externos;
    // The list is sorted by opening index and groups either nest or stay apart, so comparing with
    // the last one kept is enough. From [3,20], [5,9] and [25,30], the first and the third remain.
    for (const auto& g : grupos)
        if (externos.empty() || g.first > externos.back().second) externos.push_back(g);
    auto grupo_de = [&](const DibujoContenido& d) -> const std::pair<uint64_t, uint64_t>* {
        for (const auto& g : externos)
            if (d.primera_operacion > g.first && d.ultima_operacion < g.second) return &g;
        return nullptr;
    };
    // Un grupo se mueve si todo lo que dibuja va debajo, sin compartir bloque con el párrafo y
    // sin recortes de fuera del grupo que importen.
    std::map<uint64_t, DibujoContenido> unidades;
    std::set<uint64_t> rechazados;
    for (const auto& d : dibujos) {
        const auto* g = grupo_de(d);
        if (!g) continue;
        e.en_grupo_o_recortados.insert(d.primera_operacion);
        if (d.objetos.empty() || rechazados.count(g->first)) continue;
        Caja c = caja_de_dibujo(d, cajas);
        bool externo_importa = std::any_of(d.recortes.begin(), d.recortes.end(), [&](const RecorteEnVigor& r) {
            // A clip opened inside the group moves with it and keeps its relation to the content.
            // Only one set before the group's q, or with no group to move, can cut it differently.
            bool de_fuera = !r.grupo_q || *r.grupo_q < g->first;
            return de_fuera && !recorte_indiferente(r, c, dy);
        });
        if (!esta_debajo(c) || comparte(d) || externo_importa) {
            // One drawing that must stay keeps the whole group in place. What was gathered so far
            // is discarded, and the set stops later drawings of the group from creating it again.
            rechazados.insert(g->first);
            unidades.erase(g->first);
            continue;
        }
        auto [it, nueva] = unidades.try_emplace(g->first);
        DibujoContenido& u = it->second;
        if (nueva) {
            // The unit runs from q to Q, so the added cm also moves the clips set in between. Its
            // matrix is the CTM at that q, not that of any drawing inside.
            u.primera_operacion = g->first;
            u.ultima_operacion = g->second;
            u.matriz = matrices[g->first];
        }
        u.objetos.insert(u.objetos.end(), d.objetos.begin(), d.objetos.end());
    }
    if (!rechazados.empty()) e.avisos.push_back(kRecorte);

    for (const auto& d : dibujos) {
        if (d.objetos.empty()) continue;
        if (grupo_de(d)) continue;
        bool comp = comparte(d);
        // Listed even if the block does not lie below the paragraph; position matters only for the
        // notice.
        if (comp) e.compartidos.push_back(d);
        Caja c = caja_de_dibujo(d, cajas);
        if (!esta_debajo(c)) continue;
        if (comp) {
            if (avisar_compartidos)
                e.avisos.push_back("parte del contenido de debajo comparte bloque de texto con el párrafo y no se ha movido");
        } else if (d.recorte || recorte_que_importa(d, c, dy)) {
            // Un recorte sin grupo que mover (o el propio trazado que recorta) se queda, y con
            // él lo que recorta.
            e.en_grupo_o_recortados.insert(d.primera_operacion);
            e.avisos.push_back(kRecorte);
        } else {
            // Leaving the page gives a notice but does not stop the move.
            if (dy + c[1] < 0) e.avisos.push_back("el contenido recolocado sale por la parte inferior de la página");
            e.mover.push_back(d);
        }
    }
    for (auto& [q, u] : unidades) {
        if (dy + caja_de_dibujo(u, cajas)[1] < 0)
            e.avisos.push_back("el contenido recolocado sale por la parte inferior de la página");
        e.mover.push_back(std::move(u));
    }
    std::sort(e.mover.begin(), e.mover.end(),
              [](const DibujoContenido& a, const DibujoContenido& b) { return a.primera_operacion < b.primera_operacion; });
    // Sorting brings equal notices together, which std::unique needs to leave each one once.
    std::sort(e.avisos.begin(), e.avisos.end());
    e.avisos.erase(std::unique(e.avisos.begin(), e.avisos.end()), e.avisos.end());
    return e;
}

// Surrounds each drawing with q, a translation and Q. Insertions are first collected by original
// index and merged at the end, so adding operations for one drawing does not displace the range of
// another.
Resultado<void> desplazar_dibujos(pdf::Documento& doc, uint32_t pagina, const std::vector<DibujoContenido>& dibujos,
                                  float dy, const std::vector<std::string>& operadores) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    // Only the start of the list has to match. Operations added after the known ones are accepted,
    // because they do not change the stored indices.
    bool igual = ops.size() >= operadores.size();
    for (std::size_t i = 0; igual && i < operadores.size(); ++i) igual = ops[i].operacion.operador == operadores[i];
    if (!igual) return fallo("el contenido de la página ha cambiado de forma inesperada: no se recoloca");
    std::vector<std::vector<pdf::Operacion>> antes(ops.size()), despues(ops.size());
    for (const auto& d : dibujos) {
        uint64_t f = d.primera_operacion, l = d.ultima_operacion;
        // Inserted operations take the stream of the neighbour they are attached to, so a range
        // that starts and ends in different streams would split its q and Q; it is left out.
        if (f > l || l >= ops.size() || ops[f].flujo != ops[l].flujo) continue;
        const auto& m = d.matriz;
        float det = m[0] * m[3] - m[1] * m[2];
        // Without an inverse there is no local translation that gives the vertical shift. The
        // negated test also leaves out NaN.
        if (!(std::fabs(det) >= 1e-9f)) continue;
        // Solves for the local translation that the drawing's matrix turns into (0, dy). With m =
        // {2,0,0,-2,…} and dy = -30, det is -4 and ty = 2 * -30 / -4 = 15, which the matrix maps
        // back to 15 * -2 = -30.
        float tx = -m[2] * dy / det, ty = m[0] * dy / det;
        antes[f].push_back({"q", {}});
        antes[f].push_back({"cm", {real_pdf(1), real_pdf(0), real_pdf(0), real_pdf(1), real_pdf(tx),
                                   real_pdf(ty)}});
        despues[l].push_back({"Q", {}});
        // Lo que el dibujo deja fijado sigue en vigor tras su Q; lo de dentro de un q … Q
        // suyo ya se deshacía.
        int nivel = 0;
        // In a block BT, Tf, Tj, ET the Tf is repeated after the added Q. A unit that is itself a
        // q … Q group repeats nothing, because its operators are at level 1 or deeper.
        for (uint64_t k = f; k <= l; ++k) {
            const std::string& o = ops[k].operacion.operador;
            if (o == "q") ++nivel;
            else if (o == "Q") nivel = std::max(0, nivel - 1);
            else if (nivel == 0 && es_operador_de_estado(o)) despues[l].push_back(ops[k].operacion);
        }
    }
    std::vector<OperacionDeFlujo> salida;
    salida.reserve(ops.size() + 4 * dibujos.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        for (auto& a : antes[i]) salida.push_back({std::move(a), ops[i].flujo});
        // The id is saved because the operation is moved away before the closing operators are
        // added.
        pdf::IdObjeto id = ops[i].flujo;
        salida.push_back(std::move(ops[i]));
        for (auto& a : despues[i]) salida.push_back({std::move(a), id});
    }
    return escribir_flujos_en(doc, pagina, salida);
}

Resultado<std::string> desplazar_contenido_inferior(std::string_view bytes, uint32_t pagina,
                                                    const std::vector<DibujoContenido>& dibujos, float dy,
                                                    const std::vector<std::string>& operadores) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR_VACIO(desplazar_dibujos(doc, pagina, dibujos, dy, operadores));
    return guardar_documento(std::move(doc));
}

// Pairs and chooses on the document before the edit, then applies the shift to the edited bytes.
// The boxes must therefore come from the page of `base`.
Resultado<ResultadoRecolocacion> recolocar_contenido_inferior(
    const pdf::Documento& base, uint32_t pagina, const std::vector<CajaObjeto>& cajas, float alto_pagina,
    const ParrafoARecolocar& parrafo, std::string_view editado, float dy) {
    BRV_PROBAR(auto dibujos, emparejar_dibujos_pdfium(base, pagina, tipos_de_cajas(cajas)));
    EleccionInferior e = elegir_contenido_inferior(dibujos, cajas, alto_pagina, parrafo, dy);
    // Taken from `base`, not from the edited bytes: this is the list that shows whether the chosen
    // indices still fit there.
    BRV_PROBAR(auto operadores, operadores_de_pagina(base, pagina));
    ResultadoRecolocacion r;
    BRV_PROBAR(r.pdf, desplazar_contenido_inferior(editado, pagina, e.mover, dy, operadores));
    r.dibujos_movidos = e.mover.size();
    r.avisos = std::move(e.avisos);
    return r;
}

// Does the pairing, the choice and the shift on one loaded document. It turns off the notice about
// shared blocks because it goes into those blocks and reports the texts in them that lie below.
Resultado<RecolocacionEnDocumento> recolocar_en_documento(pdf::Documento& doc, uint32_t pagina,
                                                          const std::vector<CajaObjeto>& cajas, float alto_pagina,
                                                          const ParrafoARecolocar& par, float dy) {
    BRV_PROBAR(auto dibujos, emparejar_dibujos_pdfium(doc, pagina, tipos_de_cajas(cajas)));
    EleccionInferior e = elegir_contenido_inferior(dibujos, cajas, alto_pagina, par, dy, false);
    RecolocacionEnDocumento r;
    // These limits must stay equal to those in elegir_contenido_inferior, or a text could count as
    // below in one place and not in the other.
    float base = par.ultima_base_antes - 0.25f * par.cuerpo + 0.5f, suelo = 0.06f * alto_pagina;
    // Los bloques de texto que no se mueven enteros (comparten párrafo o tienen texto encima
    // y debajo de él) mueven dentro del bloque sus textos de debajo.
    std::set<uint64_t> enteros = e.en_grupo_o_recortados;
    for (const auto& d : e.mover) enteros.insert(d.primera_operacion);
    for (const auto& d : dibujos) {
        if (d.ordinales.empty() || enteros.count(d.primera_operacion)) continue;
        // In a text block both lists grow together, so position i is the same text operator in
        // each: its PDFium object and its ordinal on the page.
        for (std::size_t i = 0; i < d.objetos.size() && i < d.ordinales.size(); ++i) {
            if (par.ordinales_parrafo.count(d.ordinales[i]) || d.objetos[i] >= cajas.size()) continue;
            const CajaObjeto& c = cajas[d.objetos[i]];
            if (c.arriba <= base && c.derecha > par.izquierda_total - 1 && c.izquierda < par.derecha_total + 1 &&
                c.arriba > suelo) {
                if (recorte_que_importa(d, {c.izquierda, c.abajo, c.derecha, c.arriba}, dy)) {
                    r.avisos.push_back("hay un recorte debajo del párrafo que no se ha movido");
                    continue;
                }
                // The text is only noted here, and the caller has to raise it. The ordinals remain
                // valid after the shift below, which inserts no text-showing operators.
                r.textos_a_elevar.insert(d.ordinales[i]);
                if (dy + c.abajo < 0) r.avisos.push_back("el contenido recolocado sale por la parte inferior de la página");
            }
        }
    }
    // Read before the shift, from the same contents that were paired, so the check in
    // desplazar_dibujos compares like with like.
    BRV_PROBAR(auto operadores, operadores_de_pagina(doc, pagina));
    BRV_PROBAR_VACIO(desplazar_dibujos(doc, pagina, e.mover, dy, operadores));
    r.dibujos_movidos = e.mover.size();
    for (auto& a : e.avisos) r.avisos.push_back(std::move(a));
    std::sort(r.avisos.begin(), r.avisos.end());
    r.avisos.erase(std::unique(r.avisos.begin(), r.avisos.end()), r.avisos.end());
    return r;
}

}  // namespace brevian::motor
