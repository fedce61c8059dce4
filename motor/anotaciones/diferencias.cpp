/*
 * Compares two word sequences and returns the ordered runs that turn the first into the second.
 * Ranges are trimmed of their common ends, split at words unique on both sides, and given to a
 * shortest-edit search when no such word exists. Work is kept on an explicit stack, so runs come
 * out in ascending position on both sides. The raw runs are then folded into alternating equal and
 * changed blocks, and nearby changes are joined by sliding. If the search exceeds a limit the
 * result is nullopt, whereas two empty inputs give an empty list.
 */
#include "motor/anotaciones/diferencias.hpp"

#include <algorithm>
#include <unordered_map>

namespace brevian::motor {

namespace {

using Clase = OperacionDiff::Clase;
using Sec = std::span<const std::string_view>;

// The word views are not copied, so their text must outlive the comparison. The step count runs
// across all searches of one comparison, while max_d applies to each search separately.
struct Estado {
    Sec a, b;
    LimitesDiff lim;
    uint64_t pasos = 0;
    std::vector<OperacionDiff> tramos;  // Igual, Borrar o Insertar

    // Runs must arrive in order: one is merged into the last only if it has the same class and
    // starts exactly where that one ends on both sides. Empty runs are dropped, so callers need
    // not check for them.
    void emitir(Clase c, std::size_t ia, std::size_t na, std::size_t ib, std::size_t nb) {
        if (na == 0 && nb == 0) return;
        if (!tramos.empty()) {
            auto& u = tramos.back();
            if (u.clase == c && u.a + u.na == ia && u.b + u.nb == ib) {
                u.na += na;
                u.nb += nb;
                return;
            }
        }
        tramos.push_back({c, ia, na, ib, nb});
    }
};

// Myers voraz con la traza de V para recorrerla hacia atrás. Falla al pasar los límites.
bool myers(Estado& e, std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
    const long N = static_cast<long>(ahi - alo), M = static_cast<long>(bhi - blo);
    // N + M edits always suffice, for ranges with nothing in common; max_d lowers that and so
    // bounds both V and the trace.
    const long maxd = std::min<long>(N + M, static_cast<long>(e.lim.max_d));
    // V en la banda [-d, d] de cada paso; la traza guarda la de antes de cada d.
    std::vector<std::vector<long>> traza;
    std::vector<long> V(2 * static_cast<std::size_t>(maxd) + 3, 0);
    const long off = maxd + 1;
    long dfin = -1;
    for (long d = 0; d <= maxd && dfin < 0; ++d) {
        // Each copy holds 2d + 3 entries, so the trace grows with the square of d: reaching d =
        // 1000 stores about a million values.
        traza.emplace_back(V.begin() + (off - d - 1), V.begin() + (off + d + 2));
        for (long k = -d; k <= d; k += 2) {
            // V[off + k] is the furthest x on diagonal k = x - y. Coming from k + 1 keeps x and
            // inserts a word of b; coming from k - 1 advances x and deletes a word of a. The
            // zero-filled V makes d = 0 start at x = 0.
            long x = (k == -d || (k != d && V[off + k - 1] < V[off + k + 1])) ? V[off + k + 1] : V[off + k - 1] + 1;
            long y = x - k;
            ++e.pasos;
            while (x < N && y < M && e.a[alo + x] == e.b[blo + y]) {
                ++x;
                ++y;
                ++e.pasos;
            }
            V[off + k] = x;
            if (x >= N && y >= M) {
                dfin = d;
                break;
            }
        }
        // Checked once per round, so the count can pass the limit by up to one round, and even a
        // path found in that round is rejected.
        if (e.pasos > e.lim.max_pasos) return false;
    }
    if (dfin < 0) return false;

    // Atrás: de (N, M) al origen, juntando los pasos en orden inverso.
    std::vector<OperacionDiff> r;
    long x = N, y = M;
    for (long d = dfin; d >= 0; --d) {
        const auto& Vd = traza[static_cast<std::size_t>(d)];
        auto v = [&](long k) { return Vd[static_cast<std::size_t>(k + d + 1)]; };
        long k = x - y;
        long pk, px, py;
        if (d == 0) {
            pk = 0;
            px = 0;
            py = 0;
        } else {
            // This must repeat the forward choice exactly, ties included, or the walk would leave
            // the path that was found.
            pk = (k == -d || (k != d && v(k - 1) < v(k + 1))) ? k + 1 : k - 1;
            px = v(pk);
            py = px - pk;
        }
        // Diagonal (iguales) desde el punto al que llegó el paso anterior.
        long sx = d == 0 ? 0 : (pk == k + 1 ? px : px + 1);
        long n = x - sx;
        if (n > 0) r.push_back({Clase::Igual, alo + sx, static_cast<std::size_t>(n), blo + (y - n), static_cast<std::size_t>(n)});
        if (d > 0) {
            if (pk == k + 1) r.push_back({Clase::Insertar, alo + px, 0, blo + py, 1});
            else r.push_back({Clase::Borrar, alo + px, 1, blo + py, 0});
        }
        x = px;
        y = py;
    }
    for (auto it = r.rbegin(); it != r.rend(); ++it) e.emitir(it->clase, it->a, it->na, it->b, it->nb);
    return true;
}

struct Tarea {
    bool igual;
    std::size_t alo, ahi, blo, bhi;
};

// Anclas: palabras que salen una sola vez en cada lado, en la subsecuencia común más larga
// de sus posiciones.
std::vector<std::pair<std::size_t, std::size_t>> anclas(const Estado& e, std::size_t alo, std::size_t ahi,
                                                        std::size_t blo, std::size_t bhi) {
    struct Cuenta {
        uint32_t na = 0, nb = 0;
        std::size_t pa = 0, pb = 0;
    };
    std::unordered_map<std::string_view, Cuenta> c;
    c.reserve((ahi - alo) + (bhi - blo));
    for (std::size_t i = alo; i < ahi; ++i) {
        auto& x = c[e.a[i]];
        ++x.na;
        x.pa = i;
    }
    // Words absent from a are not added to the table, since they can't be anchors.
    for (std::size_t j = blo; j < bhi; ++j) {
        auto it = c.find(e.b[j]);
        if (it == c.end()) continue;
        ++it->second.nb;
        it->second.pb = j;
    }
    std::vector<std::pair<std::size_t, std::size_t>> cand;
    for (std::size_t i = alo; i < ahi; ++i) {
        const auto& x = c[e.a[i]];
        if (x.na == 1 && x.nb == 1) cand.emplace_back(i, x.pb);
    }
    // Subsecuencia creciente más larga por la posición en b (ordenación de paciencia).
    std::vector<std::size_t> cimas, previo(cand.size());
    // Candidates are already ascending in a, so only b needs ordering. With b positions 5, 2, 7,
    // 3, the tops end at 2 and 3, and following previo back from 3 gives the anchors at 2 and 3.
    for (std::size_t k = 0; k < cand.size(); ++k) {
        auto pos = std::lower_bound(cimas.begin(), cimas.end(), cand[k].second,
                                    [&](std::size_t idx, std::size_t v) { return cand[idx].second < v; });
        previo[k] = pos == cimas.begin() ? SIZE_MAX : *(pos - 1);
        if (pos == cimas.end()) cimas.push_back(k);
        else *pos = k;
    }
    std::vector<std::pair<std::size_t, std::size_t>> r;
    for (std::size_t k = cimas.empty() ? SIZE_MAX : cimas.back(); k != SIZE_MAX; k = previo[k]) r.push_back(cand[k]);
    std::reverse(r.begin(), r.end());
    return r;
}

bool paciencia(Estado& e) {
    std::vector<Tarea> pila{{false, 0, e.a.size(), 0, e.b.size()}};
    while (!pila.empty()) {
        Tarea t = pila.back();
        pila.pop_back();
        if (t.igual) {
            e.emitir(Clase::Igual, t.alo, t.ahi - t.alo, t.blo, t.bhi - t.blo);
            continue;
        }
        auto [alo, ahi, blo, bhi] = std::tuple{t.alo, t.ahi, t.blo, t.bhi};
        std::size_t pre = 0;
        while (alo + pre < ahi && blo + pre < bhi && e.a[alo + pre] == e.b[blo + pre]) ++pre;
        // The suffix may not overlap the prefix: for "x x" against "x" the prefix takes the only x
        // of b, the suffix stays 0 and one x is left as deleted.
        std::size_t suf = 0;
        while (ahi - suf > alo + pre && bhi - suf > blo + pre && e.a[ahi - suf - 1] == e.b[bhi - suf - 1]) ++suf;
        e.emitir(Clase::Igual, alo, pre, blo, pre);
        // Lo de dentro se hace antes que el sufijo: la pila va al revés.
        if (suf) pila.push_back({true, ahi - suf, ahi, bhi - suf, bhi});
        alo += pre;
        blo += pre;
        ahi -= suf;
        bhi -= suf;
        if (alo == ahi || blo == bhi) {
            // At most one of these two has words; emitir discards the other.
            e.emitir(Clase::Borrar, alo, ahi - alo, blo, 0);
            e.emitir(Clase::Insertar, ahi, 0, blo, bhi - blo);
            continue;
        }
        auto an = anclas(e, alo, ahi, blo, bhi);
        if (an.empty()) {
            if (!myers(e, alo, ahi, blo, bhi)) return false;
            continue;
        }
        // Gaps between anchors go back on the stack, where trimming also absorbs equal words next
        // to an anchor. Each gap excludes the anchors, so ranges shrink and the loop ends.
        std::vector<Tarea> partes;
        std::size_t pa = alo, pb = blo;
        for (auto [ia, ib] : an) {
            partes.push_back({false, pa, ia, pb, ib});
            partes.push_back({true, ia, ia + 1, ib, ib + 1});
            pa = ia + 1;
            pb = ib + 1;
        }
        partes.push_back({false, pa, ahi, pb, bhi});
        for (auto it = partes.rbegin(); it != partes.rend(); ++it) pila.push_back(*it);
    }
    return true;
}

// Equal and changed blocks alternate and touch on both sides; compactar relies on this when it
// reads the neighbours of a block.
struct Bloque {
    bool cambio;
    std::size_t a, na, b, nb;
};

// Cada cambio se desliza, si las palabras iguales de al lado lo permiten, hasta juntarse con
// el cambio anterior o con el siguiente.
void compactar(const Estado& e, std::vector<Bloque>& bl) {
    // Sliding up one word needs the word before the block to equal its last word, on each side
    // that has words. The index c.a - 1 is valid only while the equal block above still has words
    // to cross.
    auto sube = [&](const Bloque& c) {
        return (c.na == 0 || e.a[c.a - 1] == e.a[c.a + c.na - 1]) && (c.nb == 0 || e.b[c.b - 1] == e.b[c.b + c.nb - 1]);
    };
    auto baja = [&](const Bloque& c) {
        return (c.na == 0 || e.a[c.a] == e.a[c.a + c.na]) && (c.nb == 0 || e.b[c.b] == e.b[c.b + c.nb]);
    };
    for (std::size_t i = 0; i < bl.size(); ++i) {
        if (!bl[i].cambio) continue;
        Bloque& c = bl[i];
        // Hacia arriba: solo si se junta con un cambio anterior.
        if (i >= 2 && !bl[i - 1].cambio && bl[i - 2].cambio) {
            // The slide is tried on a copy, so one that stops halfway leaves the blocks untouched.
            Bloque p = bl[i - 1], x = c;
            std::size_t k = 0;
            while (k < p.na && sube(x)) {
                --x.a;
                --x.b;
                ++k;
            }
            if (k == p.na) {
                Bloque& ant = bl[i - 2];
                ant.na += x.na;
                ant.nb += x.nb;
                // El igual que seguía al bloque crece por su principio.
                if (i + 1 < bl.size()) {
                    // For a = "w" and b = "X w w", inserting X and then the last w becomes one
                    // insertion of "X w", and the equal w now pairs with the last one in b.
                    bl[i + 1].a -= k;
                    bl[i + 1].b -= k;
                    bl[i + 1].na += k;
                    bl[i + 1].nb += k;
                } else if (k) {
                    bl.push_back({false, x.a + x.na, k, x.b + x.nb, k});
                }
                bl.erase(bl.begin() + static_cast<long>(i - 1), bl.begin() + static_cast<long>(i + 1));
                i -= 3;  // el bloque unido se vuelve a mirar (el índice sin signo da la vuelta)
                continue;
            }
        }
        if (i + 2 < bl.size() && !bl[i + 1].cambio && bl[i + 2].cambio) {
            Bloque q = bl[i + 1], x = c;
            std::size_t k = 0;
            while (k < q.na && baja(x)) {
                ++x.a;
                ++x.b;
                ++k;
            }
            if (k == q.na) {
                Bloque& sig = bl[i + 2];
                // The mirror case: the following change takes over the start of the slid block,
                // and the words crossed pass to the equal block before it, or to a new one at the
                // front.
                sig.a = x.a;
                sig.b = x.b;
                sig.na += x.na;
                sig.nb += x.nb;
                if (i > 0) {
                    bl[i - 1].na += k;
                    bl[i - 1].nb += k;
                } else if (k) {
                    bl.insert(bl.begin(), Bloque{false, c.a, k, c.b, k});
                    ++i;
                }
                bl.erase(bl.begin() + static_cast<long>(i), bl.begin() + static_cast<long>(i + 2));
                --i;
                continue;
            }
        }
    }
}

}  // namespace

std::optional<std::vector<OperacionDiff>> diferencias_paciencia(Sec a, Sec b, const LimitesDiff& limites) {
    Estado e{a, b, limites, 0, {}};
    if (!paciencia(e)) return std::nullopt;
    // Bloques alternos: iguales y cambios (borrados e inserciones contiguos juntos).
    std::vector<Bloque> bl;
    for (const auto& t : e.tramos) {
        bool cambio = t.clase != Clase::Igual;
        if (!bl.empty() && bl.back().cambio == cambio) {
            // Adding lengths is enough because runs are contiguous: deleting 2 words at a = 5 and
            // then inserting 1 gives na = 2, nb = 1, later reported as Reemplazar.
            bl.back().na += t.na;
            bl.back().nb += t.nb;
        } else {
            bl.push_back({cambio, t.a, t.na, t.b, t.nb});
        }
    }
    compactar(e, bl);
    std::vector<OperacionDiff> r;
    r.reserve(bl.size());
    for (const auto& x : bl) {
        if (!x.cambio) {
            if (x.na) r.push_back({Clase::Igual, x.a, x.na, x.b, x.nb});
            continue;
        }
        Clase c = x.na && x.nb ? Clase::Reemplazar : x.na ? Clase::Borrar : Clase::Insertar;
        if (x.na || x.nb) r.push_back({c, x.a, x.na, x.b, x.nb});
    }
    return r;
}

}  // namespace brevian::motor
