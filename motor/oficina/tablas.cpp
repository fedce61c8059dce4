// Tablas con reglas, texto en columnas y tablas alineadas sin reglas.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include <unicode/uchar.h>

#include "motor/base/orden_total.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/disposicion.hpp"
#include "motor/oficina/pagina.hpp"
#include "motor/oficina/parrafos.hpp"

namespace brevian::motor::oficina {

namespace {

// Recovers tables and text columns from the loose text pieces of a page, by two routes.
// tablas_regladas joins touching rules with the union-find in Conjuntos, turns each connected set
// into a grid and drops the text into its cells. bloques_alineados gathers the free text into
// lines, stacks lines while they share a vertical gap, and makes each stack a column block or a
// table without rules. Both mark the visible text they take in TramosPagina::usados, so the route
// that runs first has priority. Both leave the final paragraphs to agrupar_lineas and
// modelar_parrafos.
struct Conjuntos {
    std::vector<std::size_t> padre;
    // Each element starts as its own root, which is the state that raiz takes as the end of a
    // chain.
    explicit Conjuntos(std::size_t n) : padre(n) { std::iota(padre.begin(), padre.end(), 0); }
    // Climbs to the root and on the way links each visited node to its grandparent, so later
    // searches are shorter. The root itself does not change.
    std::size_t raiz(std::size_t i) {
        while (padre[i] != i) i = padre[i] = padre[padre[i]];
        return i;
    }
    // Links root to root, not node to node, so that the whole set moves. Joining two members of
    // one set changes nothing.
    void unir(std::size_t a, std::size_t b) { padre[raiz(a)] = raiz(b); }
};

// Edges of a ruled table. n + 1 edges bound n cells, so row k lies between filas[k] and filas[k +
// 1]. The original vertical rules are kept to see which cells are merged.
struct Rejilla {
    std::vector<float> columnas;  // x ascendentes
    std::vector<float> filas;     // y descendentes
    std::vector<SegmentoRegla> verticales;
};

struct Punto {
    float x, y;
};
// A point inside the letters: half the width, and 0.3 of the size above the baseline, so 10 point
// text at y 100 gives 103. The baseline itself can lie right on the rule below.
Punto referencia(const TramoTexto& t) { return {(t.x + t.derecha) * 0.5f, t.y + 0.3f * t.tamano}; }

}  // namespace

// Guesses the alignment of one-line paragraphs from the space left on both sides of the cell.
// Paragraphs of several lines keep the one they already have.
void alinear_en_celda(std::vector<ParrafoModelo>& parrafos, float izquierda, float derecha) {
    for (auto& p : parrafos) {
        if (p.lineas != 1) continue;
        float w = p.x1 - p.x0, lm = p.x0 - izquierda, rm = derecha - p.x1;
        // In a cell from 0 to 100, text from 5 to 95 nearly fills it, so its margins say nothing
        // and it stays left. Text from 40 to 60 has equal margins and is centred; text from 70 to
        // 98 has 70 against 2 and goes right.
        if (w >= 0.8f * (derecha - izquierda))
            p.alineacion = AlineacionModelo::Izquierda;
        else if (lm > 4 && std::fabs(lm - rm) < 3)
            p.alineacion = AlineacionModelo::Centrada;
        else if (lm > rm + 2)
            p.alineacion = AlineacionModelo::Derecha;
        else
            p.alineacion = AlineacionModelo::Izquierda;
    }
}

// Works in two passes: first it collects candidate grids from the rules alone, then it fills them
// with text. A candidate that catches no visible text is dropped.
std::vector<TablaModelo> tablas_regladas(const std::vector<SegmentoRegla>& hs, const std::vector<SegmentoRegla>& vs,
                                         TramosPagina& tramos, const std::vector<CajaSombreada>& sombreadas,
                                         const std::vector<CajaBloque>& marcas) {
    std::vector<TablaModelo> tablas;
    // Closing a cell takes at least two rules in each direction.
    if (hs.size() < 2 || vs.size() < 2) return tablas;
    // One numbering for both kinds of rule: horizontals first, then verticals shifted by
    // hs.size().
    Conjuntos cj(hs.size() + vs.size());
    for (std::size_t i = 0; i < hs.size(); ++i)
        for (std::size_t j = 0; j < vs.size(); ++j) {
            // A horizontal rule has its y in `posicion` and its x range in `inicio` and `fin`; a
            // vertical one the reverse. They count as touching with up to 2.5 points of slack, so
            // corners that fall slightly short still join.
            const auto &h = hs[i], &v = vs[j];
            if (h.inicio - 2.5f <= v.posicion && v.posicion <= h.fin + 2.5f && v.inicio - 2.5f <= h.posicion &&
                h.posicion <= v.fin + 2.5f)
                cj.unir(i, hs.size() + j);
        }
    std::vector<std::size_t> raices;
    std::vector<std::vector<std::size_t>> grupos_h, grupos_v;
    // Gives each root a consecutive number, in order of appearance. The two lists grow together
    // with `raices`, so one index serves all three.
    auto grupo = [&](std::size_t nodo) {
        std::size_t r = cj.raiz(nodo);
        auto it = std::find(raices.begin(), raices.end(), r);
        if (it != raices.end()) return static_cast<std::size_t>(it - raices.begin());
        raices.push_back(r);
        grupos_h.emplace_back();
        grupos_v.emplace_back();
        return raices.size() - 1;
    };
    for (std::size_t i = 0; i < hs.size(); ++i) grupos_h[grupo(i)].push_back(i);
    for (std::size_t j = 0; j < vs.size(); ++j) grupos_v[grupo(hs.size() + j)].push_back(j);
    std::vector<Rejilla> candidatas;
    for (std::size_t g = 0; g < raices.size(); ++g) {
        if (grupos_h[g].size() < 2 || grupos_v[g].size() < 2) continue;
        Rejilla r;
        std::vector<float> xs, ys;
        for (std::size_t j : grupos_v[g]) {
            xs.push_back(vs[j].posicion);
            r.verticales.push_back(vs[j]);
        }
        for (std::size_t i : grupos_h[g]) ys.push_back(hs[i].posicion);
        r.columnas = agrupar_posiciones(std::move(xs), 3);
        r.filas = agrupar_posiciones(std::move(ys), 3);
        // Turned round to go from the top of the page downwards, as y grows upwards.
        std::reverse(r.filas.begin(), r.filas.end());
        if (r.columnas.size() < 2 || r.filas.size() < 2) continue;
        // A single cell is a box around text, not a table.
        if ((r.columnas.size() - 1) * (r.filas.size() - 1) < 2) continue;
        // Written as negated comparisons so that a NaN coordinate also discards the grid. The
        // minimum is 20 points wide and 8 high.
        if (!(r.columnas.back() - r.columnas.front() >= 20) || !(r.filas.front() - r.filas.back() >= 8)) continue;
        candidatas.push_back(std::move(r));
    }
    // From top to bottom. The order also decides which grid gets a text piece that lies in two of
    // them, since the first to take it marks it as used.
    std::stable_sort(candidatas.begin(), candidatas.end(),
                     [](const Rejilla& a, const Rejilla& b) { return menor_total(b.filas.front(), a.filas.front()); });

    for (const Rejilla& r : candidatas) {
        const auto& C = r.columnas;
        const auto& F = r.filas;
        std::size_t nc = C.size() - 1, nf = F.size() - 1;
        auto dentro = [&](const TramoTexto& t) {
            Punto p = referencia(t);
            return F.back() - 1 <= p.y && p.y <= F.front() + 1 && C.front() - 1 <= p.x && p.x <= C.back() + 1;
        };
        // The row comes from the reference point and the column from the left edge, so text that
        // crosses several columns goes to the one where it starts. The result is a flat index:
        // with 3 columns, row 1 and column 2 give 5. If no interval matches, the last row or
        // column stands.
        auto celda = [&](const TramoTexto& t) {
            Punto p = referencia(t);
            std::size_t fila = nf - 1, col = nc - 1;
            for (std::size_t k = 0; k < nf; ++k)
                if (p.y <= F[k] + 1 && p.y >= F[k + 1] - 1) {
                    fila = k;
                    break;
                }
            float x = t.x + 0.1f;
            for (std::size_t k = 0; k < nc; ++k)
                if (x >= C[k] - 1 && x < C[k + 1]) {
                    col = k;
                    break;
                }
            return fila * nc + col;
        };
        std::vector<std::vector<TramoTexto>> rejilla(nf * nc);
        bool alguno = false;
        for (std::size_t i = 0; i < tramos.visibles.size(); ++i) {
            if (tramos.usados[i] || !dentro(tramos.visibles[i])) continue;
            rejilla[celda(tramos.visibles[i])].push_back(tramos.visibles[i]);
            tramos.usados[i] = true;
            alguno = true;
        }
        // Nothing has been marked as used in this case, so the text stays free for other
        // candidates.
        if (!alguno) continue;
        // Blanks are added once the grid is known to hold visible text; alone they would not make
        // a table.
        for (const auto& t : tramos.blancos)
            if (dentro(t)) rejilla[celda(t)].push_back(t);

        TablaModelo tabla;
        for (std::size_t f = 0; f < nf; ++f) {
            float arriba = F[f], abajo = F[f + 1];
            FilaModelo fila;
            fila.alto = arriba - abajo;
            for (std::size_t c = 0; c < nc;) {
                std::size_t fin = c + 1;
                // Widens the cell to the right until it meets a rule that is really drawn at that
                // edge and covers 60 % of the row height. In a row from 700 to 680, a rule from
                // 690 down to 500 covers 10 points, less than the 12 needed, so the cells merge.
                for (; fin < nc; ++fin) {
                    bool trazada = std::any_of(r.verticales.begin(), r.verticales.end(), [&](const SegmentoRegla& v) {
                        return std::fabs(v.posicion - C[fin]) < 3 &&
                               std::min(v.fin, arriba) - std::max(v.inicio, abajo) >= 0.6f * (arriba - abajo);
                    });
                    if (trazada) break;
                }
                // The text can be moved out because each grid slot belongs to a single merged
                // cell.
                std::vector<TramoTexto> juntos;
                for (std::size_t k = c; k < fin; ++k)
                    for (auto& t : rejilla[f * nc + k]) juntos.push_back(std::move(t));
                float izq = C[c], der = C[fin];
                CeldaModelo celda_m;
                // Paragraphs are shaped within limits 2 points inside the rules, but alignment is
                // judged against the rules themselves.
                celda_m.parrafos = modelar_parrafos(agrupar_lineas(std::move(juntos)), izq + 2, der - 2, marcas);
                alinear_en_celda(celda_m.parrafos, izq, der);
                float area = (der - izq) * (arriba - abajo);
                // The first shaded box that covers at least 70 % of the cell gives its colour, so
                // one that merely grazes it does not count.
                for (const auto& s : sombreadas) {
                    float w = std::max(0.0f, std::min(s.caja.x1, der) - std::max(s.caja.x0, izq));
                    float h = std::max(0.0f, std::min(s.caja.y1, arriba) - std::max(s.caja.y0, abajo));
                    if (w * h >= 0.7f * area) {
                        celda_m.sombreado = s.color;
                        break;
                    }
                }
                // Starting column and span; the next cell starts at `fin`, so a row covers all
                // columns without gaps or overlaps.
                celda_m.columna = c;
                celda_m.abarca = fin - c;
                fila.celdas.push_back(std::move(celda_m));
                c = fin;
            }
            tabla.filas.push_back(std::move(fila));
        }
        tabla.anchos = diferencias_consecutivas(C);
        tabla.x0 = C.front();
        tabla.y0 = F.back();
        tabla.x1 = C.back();
        tabla.y1 = F.front();
        tabla.bordes = true;
        tablas.push_back(std::move(tabla));
    }
    return tablas;
}

namespace {

// This and derecha_de need a line with at least one segment, ordered from left to right.
float izquierda_de(const FilaSegmentada& l) { return l.segmentos.front().x0; }
float derecha_de(const FilaSegmentada& l) { return l.segmentos.back().x1; }

// Free stretches of a line between L and R, margins included. Segments 50-100 and 150-200 within
// 50 to 300 give 100-150 and 200-300. The cursor keeps the furthest right edge seen, so
// overlapping segments do not produce a false gap.
std::vector<Hueco> huecos_de(const FilaSegmentada& l, float L, float R) {
    std::vector<Hueco> h;
    float cursor = L;
    for (const auto& s : l.segmentos) {
        if (cursor < s.x0) h.push_back({cursor, s.x0});
        cursor = std::max(cursor, s.x1);
    }
    if (cursor < R) h.push_back({cursor, R});
    return h;
}

// Blanks are not part of the segments, so they are matched to a line by baseline, with a tolerance
// of 0.3 of the font size.
bool cerca_de(const TramoTexto& blanco, const FilaSegmentada& l) {
    return std::fabs(blanco.y - l.base) < 0.3f * l.tamano;
}

// A run of consecutive lines, the gaps that all of them leave free, and the horizontal extent they
// cover together.
struct Bloque {
    std::size_t desde = 0, hasta = 0;  // líneas [desde, hasta)
    std::vector<Hueco> huecos;
    float L = 0, R = 0;
};

// Edges in pairs: even positions open a column and odd ones close it. From 50 to 470 with a gap
// 250-270 the result is 50, 250, 270, 470, so column c lies between entries 2c and 2c + 1.
std::vector<float> limites_de(float izq, const std::vector<Hueco>& G, float der) {
    std::vector<float> b{izq};
    for (auto [a, c] : G) {
        b.push_back(a);
        b.push_back(c);
    }
    b.push_back(der);
    return b;
}

// Tells running text from tabular data by how full the lines are. Every column must be at least
// 100 points wide, with four lines or more, three columns at most, and 60 % of the segments
// filling 70 % of their column. Segments that cross a column edge are not counted.
bool es_de_columnas(const std::vector<FilaSegmentada>& lineas, const Bloque& bq) {
    auto bd = limites_de(bq.L, bq.huecos, bq.R);
    std::size_t dentro = 0, llenos = 0;
    for (std::size_t c = 0; c + 1 < bd.size(); c += 2) {
        float x0 = bd[c], x1 = bd[c + 1];
        if (!(x1 - x0 >= 100)) return false;
        for (std::size_t i = bq.desde; i < bq.hasta; ++i)
            for (const auto& p : lineas[i].segmentos) {
                if (!(p.x0 >= x0 - 1) || !(p.x1 <= x1 + 1)) continue;
                ++dentro;
                if (p.x1 - p.x0 >= 0.7f * (x1 - x0)) ++llenos;
            }
    }
    return bq.hasta - bq.desde >= 4 && bq.huecos.size() <= 2 &&
           static_cast<float>(llenos) >= 0.6f * static_cast<float>(dentro);
}

// Empty text counts as finished, so nothing gets joined to it.
bool termina_frase(const std::string& texto) {
    std::u32string u = utf8::a_u32(texto);
    if (u.empty()) return true;
    char32_t c = u.back();
    return c == U'.' || c == U':' || c == U'!' || c == U'?' || c == 0x2026;
}

bool empieza_en_minuscula(const std::string& texto) {
    std::u32string u = utf8::a_u32(texto);
    if (u.empty()) return false;
    char32_t c = u.front();
    // ASCII is settled without ICU, which is asked only from 0xAA on, the first lowercase letter
    // beyond ASCII.
    return (c >= U'a' && c <= U'z') || (c >= 0xAA && u_isULowercase(static_cast<UChar32>(c)));
}

}  // namespace

// Goes down the lines once, growing a block from each starting line as far as it can. What does
// not form a block stays unused in `tr`.
BloquesAlineados bloques_alineados(TramosPagina& tr, const std::vector<CajaBloque>& marcas) {
    BloquesAlineados r;
    const auto& vis = tr.visibles;
    std::vector<std::size_t> pos = posiciones_libres(tr.usados, 0, vis.size());
    // From top to bottom and, at equal height, from left to right; the grouping below relies on
    // pieces of one line being consecutive.
    std::stable_sort(pos.begin(), pos.end(), [&](std::size_t a, std::size_t b) {
        if (clave_total(vis[a].y) != clave_total(vis[b].y)) return menor_total(vis[b].y, vis[a].y);
        return menor_total(vis[a].x, vis[b].x);
    });
    std::vector<std::vector<std::size_t>> grupos;
    float mayor = 0;
    for (std::size_t i : pos) {
        if (!grupos.empty()) {
            float s = std::max(mayor, vis[i].tamano);
            // Compared with the first piece of the group, not the previous one, so small drops
            // cannot add up and chain two lines. At size 10 the difference must be under 3 points.
            if (0.3f * s > std::fabs(vis[grupos.back().front()].y - vis[i].y)) {
                grupos.back().push_back(i);
                mayor = s;
                continue;
            }
        }
        grupos.push_back({i});
        mayor = vis[i].tamano;
    }
    std::vector<FilaSegmentada> lineas = convertir_elementos_modelo(std::move(grupos), vis);
    // El hueco entre un marcador de lista y su texto no separa columnas.
    for (auto& l : lineas) {
        if (l.segmentos.size() < 2) continue;
        std::string primero;
        for (std::size_t t : l.segmentos[0].tramos) primero += vis[t].texto;
        primero = recortar(primero);
        // The added \" x\" makes the detector see a marker followed by text. Consuming exactly the
        // segment plus one space means that the segment is nothing but the marker: for \"1.\" that
        // is 2 + 1 = 3 characters.
        auto m = detectar_marcador(primero + " x");
        if (!m || m->consumidos != caracteres(primero) + 1) continue;
        auto& a = l.segmentos[0];
        auto& b = l.segmentos[1];
        // Segment 0 absorbs the text that follows, and segment 1 must then go, or its pieces would
        // be counted twice.
        a.tramos.insert(a.tramos.end(), b.tramos.begin(), b.tramos.end());
        a.x1 = std::max(a.x1, b.x1);
        l.segmentos.erase(l.segmentos.begin() + 1);
    }

    std::size_t i = 0;
    while (i < lineas.size()) {
        Bloque bq;
        bq.desde = i;
        bq.L = izquierda_de(lineas[i]);
        bq.R = derecha_de(lineas[i]);
        // The minimum gap is 0.8 of the first line's size: 8 points for 10 point text, wider than
        // a normal space between words.
        float s0 = lineas[i].tamano, m = 0.8f * s0;
        bq.huecos = huecos_interiores(huecos_de(lineas[i], bq.L, bq.R), bq.L, bq.R, m);
        std::size_t j = i + 1;
        for (; j < lineas.size(); ++j) {
            const auto& lj = lineas[j];
            // The block ends at a jump of more than 2.6 times the larger size or a size change
            // above 15 %. At size 10 that is a drop beyond 26 points, or text outside 8.5 to 11.5.
            if (lineas[j - 1].base - lj.base > std::max(s0, lj.tamano) * 2.6f || std::fabs(lj.tamano - s0) > 0.15f * s0)
                break;
            float L2 = std::min(bq.L, izquierda_de(lj)), R2 = std::max(bq.R, derecha_de(lj));
            std::vector<Hueco> G;
            if (!bq.huecos.empty()) {
                G = bq.huecos;
                // A gap that reached the old edge of the block has to reach the new one, since the
                // earlier lines are empty there too.
                for (auto& [a, b] : G) {
                    if (std::fabs(a - bq.L) < 0.01f) a = L2;
                    if (std::fabs(b - bq.R) < 0.01f) b = R2;
                }
            } else if (j == i + 1) {
                G = huecos_de(lineas[i], L2, R2);
            }
            std::vector<Hueco> cortes;
            for (const auto& g : G)
                for (const auto& h : huecos_de(lj, L2, R2)) {
                    // Keeps what is free both in the block and in the new line: 100-150 against
                    // 120-200 leaves 120-150.
                    float a = std::max(g.first, h.first), b = std::min(g.second, h.second);
                    if (b > a) cortes.push_back({a, b});
                }
            cortes = huecos_interiores(cortes, L2, R2, m);
            // The block is updated only after this test, so on leaving it still describes the
            // lines before j.
            if (cortes.empty()) break;
            bq.huecos = std::move(cortes);
            bq.L = L2;
            bq.R = R2;
        }
        bq.hasta = j;
        std::size_t con_trozos = 0;
        for (std::size_t k = bq.desde; k < bq.hasta; ++k)
            if (lineas[k].segmentos.size() > 1) ++con_trozos;
        // With fewer than two lines split into segments there is no real alignment. Only one line
        // is skipped, because the next may open a block of its own.
        if (bq.hasta - bq.desde < 2 || bq.huecos.empty() || con_trozos < 2) {
            ++i;
            continue;
        }
        constexpr float kMax = std::numeric_limits<float>::max();
        // Start from inverted extremes so that the first line replaces them. The height reaches
        // 0.3 of the size below the baseline and 0.9 above.
        float eL = kMax, eR = -kMax, abajo = kMax, arriba = -kMax;
        for (std::size_t k = bq.desde; k < bq.hasta; ++k) {
            eL = std::min(eL, izquierda_de(lineas[k]));
            eR = std::max(eR, derecha_de(lineas[k]));
            abajo = std::min(abajo, lineas[k].base - 0.3f * lineas[k].tamano);
            arriba = std::max(arriba, lineas[k].base + 0.9f * lineas[k].tamano);
        }

        if (es_de_columnas(lineas, bq)) {
            auto bd = limites_de(eL, bq.huecos, eR);
            std::size_t ncol = bq.huecos.size() + 1;
            // With edges 50, 250, 270, 470, an x of 260 lies in the gap and goes to the second
            // column. Beyond the last edge, the last column is used.
            auto columna_de = [&](float x) {
                for (std::size_t c = 0; c < ncol; ++c)
                    if (x < bd[2 * c + 1] + 0.5f) return c;
                return ncol - 1;
            };
            std::vector<std::vector<TramoTexto>> textos(ncol);
            for (std::size_t k = bq.desde; k < bq.hasta; ++k) {
                for (const auto& p : lineas[k].segmentos) {
                    auto& destino = textos[columna_de(p.x0)];
                    for (std::size_t t : p.tramos) {
                        tr.usados[t] = true;
                        destino.push_back(vis[t]);
                    }
                }
                for (const auto& b : tr.blancos)
                    if (cerca_de(b, lineas[k])) textos[columna_de(b.x)].push_back(b);
            }
            ColumnasModelo col;
            col.columnas = ncol;
            col.x0 = eL;
            col.x1 = eR;
            col.y0 = abajo;
            col.y1 = arriba;
            // Reads one whole column before the next, which is the order in which the text
            // continues.
            for (std::size_t c = 0; c < ncol; ++c) {
                auto ps = modelar_parrafos(agrupar_lineas(std::move(textos[c])), bd[2 * c], bd[2 * c + 1], marcas);
                // Indents are made relative to the block's left edge, as if each column were the
                // first. For a column at 270 in a block at 50, the shift is 220 and an indent at
                // 280 becomes 60.
                float desplazamiento = bd[2 * c] - eL;
                float previo = arriba;
                for (auto& p : ps) {
                    p.izquierda -= desplazamiento;
                    p.derecha -= desplazamiento;
                    float h = std::max(p.interlineado, 1.15f * p.tamano);
                    // Distance from the bottom of the previous paragraph, 0.2 of a line below its
                    // last baseline, to the top of this one, 0.8 above its first. With previo 700,
                    // base 680 and h 12, it is 700 - 689.6 = 10.4. It is held between 0 and 200.
                    p.espacio_antes = std::min(200.0f, std::max(0.0f, previo - (p.primera_base + 0.8f * h)));
                    previo = p.ultima_base - 0.2f * h;
                }
                if (c > 0 && !col.parrafos.empty() && !ps.empty()) {
                    ParrafoModelo& P = col.parrafos.back();
                    ParrafoModelo& Q = ps.front();
                    std::string tp = texto_de_tramos(P.tramos);
                    // A paragraph cut by the column change is sewn together again if the first
                    // part does not end a sentence and the second starts in lowercase and without
                    // a marker.
                    if (!termina_frase(tp) && empieza_en_minuscula(texto_de_tramos(Q.tramos)) && !Q.marcador) {
                        // The two parts need a space between them, unless the first already ends
                        // in one or in a hyphen.
                        if (!P.tramos.empty() && (tp.empty() || (!tp.ends_with(' ') && !tp.ends_with('-'))))
                            P.tramos.back().texto += ' ';
                        for (auto& t : Q.tramos) P.tramos.push_back(std::move(t));
                        P.lineas += Q.lineas;
                        if (Q.alineacion == AlineacionModelo::Justificada) P.alineacion = AlineacionModelo::Justificada;
                        // Its runs now belong to the previous paragraph, so it must not be added
                        // again below.
                        ps.erase(ps.begin());
                    }
                }
                for (auto& p : ps) col.parrafos.push_back(std::move(p));
            }
            float suma = 0;
            for (auto [a, b] : bq.huecos) suma += b - a;
            // Mean width of the gaps. There is at least one, since blocks without gaps were
            // discarded above.
            col.separacion = suma / static_cast<float>(bq.huecos.size());
            r.columnas.push_back(std::move(col));
        } else {
            std::size_t nc = bq.huecos.size() + 1;
            // Without rules, the cell edges go through the middle of the gaps, so 100-150 gives
            // 125, plus 4 points of air at both ends. That makes nc + 1 edges.
            std::vector<float> B{eL - 4};
            for (auto [a, b] : bq.huecos) B.push_back((a + b) * 0.5f);
            B.push_back(eR + 4);
            auto primera_col = [&](float x) {
                for (std::size_t c = 0; c < nc; ++c)
                    if (x < B[c + 1]) return c;
                return nc - 1;
            };
            TablaModelo tabla;
            for (std::size_t k = bq.desde; k < bq.hasta; ++k) {
                struct CeldaTrozos {
                    std::size_t primera, abarca;
                    std::vector<TramoTexto> tramos;
                };
                std::vector<CeldaTrozos> celdas;
                for (const auto& p : lineas[k].segmentos) {
                    // The column of the right edge gives the span. The 0.1 keeps a segment that
                    // ends exactly on an edge from claiming the next column.
                    std::size_t a = primera_col(p.x0), b = primera_col(p.x1 - 0.1f);
                    auto it = std::find_if(celdas.begin(), celdas.end(), [&](const CeldaTrozos& c) { return c.primera == a; });
                    // Segments that start in the same column share one cell, whose span is set by
                    // the first of them.
                    if (it == celdas.end()) {
                        celdas.push_back({a, b >= a ? b - a + 1 : 1, {}});
                        it = celdas.end() - 1;
                    }
                    for (std::size_t t : p.tramos) {
                        tr.usados[t] = true;
                        it->tramos.push_back(vis[t]);
                    }
                }
                for (const auto& bl : tr.blancos) {
                    if (!cerca_de(bl, lineas[k])) continue;
                    std::size_t a = primera_col(bl.x);
                    auto it = std::find_if(celdas.begin(), celdas.end(), [&](const CeldaTrozos& c) { return c.primera == a; });
                    // A blank joins a cell that already has text; it does not create one.
                    if (it != celdas.end()) it->tramos.push_back(bl);
                }
                std::stable_sort(celdas.begin(), celdas.end(),
                                 [](const CeldaTrozos& x, const CeldaTrozos& y) { return x.primera < y.primera; });
                FilaModelo fila;
                std::size_t e = 0;
                for (auto& c : celdas) {
                    // Fills the skipped columns with empty cells, so that the row covers all nc
                    // columns; this needs the cells sorted by column.
                    for (; e < c.primera; ++e) fila.celdas.push_back(CeldaModelo{{}, e, 1, std::nullopt});
                    float izq = B[c.primera], der = B[std::min(c.primera + c.abarca, nc)];
                    CeldaModelo cm;
                    cm.parrafos = modelar_parrafos(agrupar_lineas(std::move(c.tramos)), izq, der, {});
                    alinear_en_celda(cm.parrafos, izq, der);
                    cm.columna = c.primera;
                    cm.abarca = c.abarca;
                    fila.celdas.push_back(std::move(cm));
                    e = c.primera + c.abarca;
                }
                for (; e < nc; ++e) fila.celdas.push_back(CeldaModelo{{}, e, 1, std::nullopt});
                // The height is the distance to the next baseline; the last row has none and takes
                // 1.4 times its size.
                fila.alto = k + 1 < bq.hasta ? lineas[k].base - lineas[k + 1].base : 1.4f * lineas[k].tamano;
                tabla.filas.push_back(std::move(fila));
            }
            tabla.anchos = diferencias_consecutivas(B);
            tabla.x0 = eL;
            tabla.y0 = abajo;
            tabla.x1 = eR;
            tabla.y1 = arriba;
            tabla.bordes = false;
            r.tablas.push_back(std::move(tabla));
        }
        // Goes on after the block, so its lines are not examined again.
        i = bq.hasta;
    }
    return r;
}

}  // namespace brevian::motor::oficina
