/*
 * Lays out a paragraph as pure geometry, from styled text to positioned strings and underline
 * segments. Text is first cut into measured words, then a frame gives the margins and line starts,
 * lines are filled greedily against that frame, and finally each line is aligned and its pieces
 * are joined into as few strings as the style and spacing allow. Lines refer to words by index, so
 * the placing step needs the same word list and frame that were used to break them.
 */
#include "motor/edicion/composicion.hpp"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

namespace brevian::motor::composicion {

// The Unicode white space property also covers these three no-break spaces; leaving them out keeps
// them inside the word, so a line cannot break there. A newline does count as a separator.
bool separa(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c)) && c != 0xA0 && c != 0x2007 && c != 0x202F;
}

// A word may span several runs: "ho" in run 0 followed by "la" in run 1 gives one word with two
// pieces, each measured in its own run. Consecutive spaces collapse, as empty pieces and words are
// skipped.
std::vector<Palabra> medir_palabras(const std::vector<std::u32string>& textos, const MedidaDeTexto& ancho_de) {
    std::vector<Palabra> palabras;
    Palabra actual;
    Pieza pieza{0, {}, 0};
    auto cerrar_pieza = [&] {
        if (pieza.texto.empty()) return;
        pieza.ancho = ancho_de(pieza.tramo, pieza.texto);
        actual.ancho += pieza.ancho;
        actual.piezas.push_back(std::move(pieza));
        pieza = Pieza{0, {}, 0};
    };
    auto cerrar_palabra = [&] {
        if (actual.piezas.empty()) return;
        // The gap after a word takes the width of a space in the run of its last piece.
        actual.espacio = ancho_de(actual.piezas.back().tramo, U" ");
        palabras.push_back(std::move(actual));
        actual = Palabra{};
    };
    for (std::size_t i = 0; i < textos.size(); ++i) {
        for (char32_t c : textos[i]) {
            if (!separa(c)) {
                pieza.tramo = i;
                pieza.texto.push_back(c);
                continue;
            }
            cerrar_pieza();
            cerrar_palabra();
            // A newline becomes an entry with no pieces, so "a\n\nb" gives a, two breaks and b.
            if (c == U'\n') palabras.push_back(Palabra{{}, 0, 0, true});
        }
        // Only the piece ends with the run; the word stays open in case the next run continues it.
        cerrar_pieza();
    }
    cerrar_palabra();
    return palabras;
}

MarcoLineas marco_de_lineas(const ParrafoTexto& par, const OpcionesParrafo& op, Alineacion alineacion,
                            float cuerpo_viejo) {
    const bool propia_izquierda = par.alineacion == Alineacion::Izquierda || par.alineacion == Alineacion::Justificada;
    const bool usa_sangria = alineacion == Alineacion::Izquierda || alineacion == Alineacion::Justificada;
    MarcoLineas m;
    float& izq = m.izquierda;
    float& der = m.derecha;
    izq = op.caja ? op.caja->izquierda : par.marco_izquierda;
    der = op.caja ? op.caja->derecha : par.marco_derecha;
    float cuerpo_inicio = izq;
    // With a new box, the body keeps its offset from the old frame: text at 80 in a frame starting
    // at 72 begins at 108 in a box starting at 100.
    if (propia_izquierda && std::isfinite(par.izquierda))
        cuerpo_inicio = op.caja ? izq + std::max(par.izquierda - par.marco_izquierda, 0.0f) : par.izquierda;
    if (!std::isfinite(cuerpo_inicio)) cuerpo_inicio = izq;
    float primera_inicio = cuerpo_inicio + (std::isfinite(par.sangria) ? par.sangria : 0.0f);
    if (!usa_sangria) cuerpo_inicio = primera_inicio = izq;
    // Guarantees some room when the frame is too narrow. Without a box, size 12 asks for 48
    // points, so a first line starting at 100 with its right edge at 110 gets a limit of 148. The
    // right edge itself is unchanged.
    const float minimo_ancho = op.caja ? cuerpo_viejo : 4 * cuerpo_viejo;
    m.cuerpo_inicio = cuerpo_inicio;
    m.primera_inicio = primera_inicio;
    m.limite = std::max(der, primera_inicio + minimo_ancho);
    return m;
}

std::vector<LineaRica> partir_en_lineas(const std::vector<Palabra>& palabras, const MarcoLineas& marco) {
    std::vector<LineaRica> lineas;
    LineaRica l;
    float w = 0;
    for (std::size_t k = 0; k < palabras.size(); ++k) {
        const Palabra& p = palabras[k];
        // A break closes the line even when it is empty, which keeps blank lines in the count. One
        // at the very end adds no further line.
        if (p.forzado) {
            l.forzada = true;
            lineas.push_back(std::move(l));
            l = LineaRica{};
            w = 0;
            continue;
        }
        if (l.palabras.empty()) {
            w = p.ancho;
        } else {
            w += palabras[l.palabras.back()].espacio + p.ancho;
            float inicio = lineas.empty() ? marco.primera_inicio : marco.cuerpo_inicio;
            // Half a point of slack absorbs rounding: from 100 to 300, a width of 200.4 still
            // fits. A word wider than the line is not split; it takes a line of its own and
            // overflows.
            if (w > marco.limite - inicio + 0.5f) {
                lineas.push_back(std::move(l));
                l = LineaRica{};
                w = p.ancho;
            }
        }
        l.palabras.push_back(k);
    }
    if (!l.palabras.empty()) {
        l.ultima = true;
        lineas.push_back(std::move(l));
    }
    return lineas;
}

Colocacion colocar_lineas(const std::vector<Palabra>& palabras, const std::vector<LineaRica>& lineas,
                          const MarcoLineas& marco, Alineacion alineacion, float base, float inter,
                          const std::vector<TramoNuevo>& tramos, const std::vector<bool>& escribe_espacios,
                          bool situar_palabras) {
    Colocacion r;
    std::vector<TextoColocado>& colocados = r.colocados;
    std::vector<PiezaSubrayado>& piezas_sub = r.subrayados;
    const float izq = marco.izquierda, der = marco.derecha, limite = marco.limite;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const LineaRica& l = lineas[i];
        if (l.palabras.empty()) continue;
        // The index counts blank lines too, so they take up height: base 700 and spacing 14 put
        // the third line at 672.
        float y = base - static_cast<float>(i) * inter;
        float inicio = i == 0 ? marco.primera_inicio : marco.cuerpo_inicio;
        float natural = 0;
        for (std::size_t q = 0; q < l.palabras.size(); ++q) {
            natural += palabras[l.palabras[q]].ancho;
            if (q + 1 < l.palabras.size()) natural += palabras[l.palabras[q]].espacio;
        }
        float x = inicio, e = 0;
        switch (alineacion) {
            // Centring uses the real edges and not the widened limit, so text that is too wide
            // overhangs equally on both sides.
            case Alineacion::Centrada: x = izq + (der - izq - natural) / 2; break;
            case Alineacion::Derecha: x = der - natural; break;
            case Alineacion::Justificada:
                // Spare width is shared among the gaps: start 100, limit 300, natural width 180
                // and five words give 20 / 4 = 5 each. The floor at 0 keeps a line that used the
                // slack from being squeezed.
                if (!l.ultima && !l.forzada && l.palabras.size() >= 2)
                    e = std::max((limite - inicio - natural) / static_cast<float>(l.palabras.size() - 1), 0.0f);
                break;
            default: break;
        }
        TextoColocado abierto;  // el objeto que se va alargando, si `hay_abierto`
        bool hay_abierto = false;
        auto terminar = [&] {
            if (hay_abierto) colocados.push_back(std::move(abierto));
            abierto = TextoColocado{};
            hay_abierto = false;
        };
        for (std::size_t q = 0; q < l.palabras.size(); ++q) {
            const Palabra& w = palabras[l.palabras[q]];
            if (situar_palabras) {
                PalabraSituada ps{{}, {x, y, x + w.ancho, y}, y};
                for (const Pieza& pz : w.piezas) ps.texto += pz.texto;
                r.palabras.push_back(std::move(ps));
            }
            for (const Pieza& pz : w.piezas) {
                // Strings are joined only when e is 0, because a written space does not include
                // the extra width and the next word would land short.
                if (hay_abierto && abierto.tramo == pz.tramo && e == 0) {
                    abierto.texto += pz.texto;
                } else {
                    terminar();
                    abierto = TextoColocado{pz.texto, x, y, pz.tramo};
                    hay_abierto = true;
                }
                if (tramos[pz.tramo].subrayado) piezas_sub.push_back({x, x + pz.ancho, y, pz.tramo});
                x += pz.ancho;
            }
            if (q + 1 == l.palabras.size()) continue;
            // Both accesses need words with pieces; that holds because break entries are never
            // added to a line.
            const Pieza& ult = w.piezas.back();
            const Palabra& sig = palabras[l.palabras[q + 1]];
            // The gap is underlined only between two underlined pieces, and includes the
            // justification so the stroke stays continuous.
            if (tramos[ult.tramo].subrayado && tramos[sig.piezas.front().tramo].subrayado)
                piezas_sub.push_back({x, x + w.espacio + e, y, ult.tramo});
            // If the run cannot write spaces, the string ends here and the next word opens another
            // at its own x.
            if (escribe_espacios[ult.tramo] && hay_abierto)
                abierto.texto.push_back(U' ');
            else
                terminar();
            x += w.espacio + e;
        }
        terminar();
    }
    return r;
}

}  // namespace brevian::motor::composicion
