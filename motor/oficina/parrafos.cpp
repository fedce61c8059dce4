/*
 * Converts text lines into model paragraphs with styled runs, geometry and list markers. Lines are
 * grouped into paragraphs, which are split again wherever a line starts with a marker or has a
 * drawn bullet beside it. Each part then gets its alignment, runs and measures, and the marker is
 * applied last because it trims those runs and replaces the indents.
 */
#include "motor/oficina/parrafos.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"

namespace brevian::motor::oficina {

namespace {

// Accepts a small box just left of the line and level with its text. For size 10, left edge 100
// and baseline 500, its right edge must lie between 75 and 100.5, its middle between 500 and 508,
// and its height may reach 6.
bool es_vineta_de(const CajaBloque& b, const LineaTexto& l) {
    float S = l.tamano, m = (b.y0 + b.y1) / 2;
    return b.x1 <= l.izquierda + 0.5f && b.x1 >= l.izquierda - 2.5f * S && l.base < m && m < l.base + 0.8f * S &&
           b.y1 - b.y0 <= 0.6f * S;
}

// Returns the first match, as a pointer into `vinetas`, which must outlive its use.
const CajaBloque* vineta_de(const std::vector<CajaBloque>& vinetas, const LineaTexto& l) {
    for (const auto& b : vinetas)
        if (es_vineta_de(b, l)) return &b;
    return nullptr;
}

// Needs at least one line. The left edge is that of the first line, while the right edge of the
// frame is the widest of them.
ParrafoTexto parrafo_de_lineas(std::vector<LineaTexto> lineas) {
    ParrafoTexto p;
    p.izquierda = lineas.front().izquierda;
    p.marco_izquierda = p.izquierda;
    p.marco_derecha = lineas.front().derecha;
    for (const auto& l : lineas) p.marco_derecha = std::max(p.marco_derecha, l.derecha);
    p.lineas = std::move(lineas);
    return p;
}

TramoModelo estilo_de(const TramoTexto& t) {
    FamiliaFuente f = familia_de_fuente(t);
    TramoModelo r;
    r.fuente = std::move(f.familia);
    r.monoespaciada = f.monoespaciada;
    r.tamano = t.tamano;
    r.negrita = t.negrita;
    r.cursiva = t.cursiva;
    r.color = {t.color[0], t.color[1], t.color[2]};
    return r;
}

// Joins neighbouring characters of equal style into one run. The style is cached per line and run,
// so the font family is worked out once and not for every character.
std::vector<TramoModelo> tramos_de(const ParrafoTexto& p) {
    std::map<std::pair<std::size_t, std::size_t>, TramoModelo> estilos;
    std::vector<TramoModelo> r;
    for (auto [linea, c, tramo] : texto_de_parrafo(p)) {
        auto it = estilos.find({linea, tramo});
        if (it == estilos.end()) it = estilos.emplace(std::pair{linea, tramo}, estilo_de(p.lineas[linea].tramos[tramo])).first;
        const TramoModelo& e = it->second;
        // A space joins the current run whatever its own style, and repeated spaces collapse into
        // one: "a", two spaces and a bold "b" give "a " and "b".
        if (c == U' ') {
            if (r.empty()) {
                r.push_back(e);
                r.back().texto = " ";
            } else if (!r.back().texto.ends_with(' ')) {
                r.back().texto += ' ';
            }
            continue;
        }
        // Sizes are compared with the one that opened the run, so 10 and 10.2 share a run of size
        // 10, and small steps cannot add up unnoticed.
        if (r.empty() || r.back().negrita != e.negrita || r.back().cursiva != e.cursiva ||
            r.back().color != e.color || r.back().fuente != e.fuente || !(std::fabs(r.back().tamano - e.tamano) < 0.3f)) {
            r.push_back(e);
        }
        utf8::anadir(r.back().texto, c);
    }
    return r;
}

// Removes `n` characters, which may span several runs, and then the white space at the start of
// what remains. Runs consumed whole are erased.
void cortar_marcador(std::vector<TramoModelo>& tramos, uint64_t n) {
    while (n > 0 && !tramos.empty()) {
        std::size_t k = caracteres(tramos.front().texto);
        if (k <= n) {
            n -= k;
            tramos.erase(tramos.begin());
        } else {
            tramos.front().texto = resto_de_texto(tramos.front().texto, n);
            break;
        }
    }
    if (tramos.empty()) return;
    std::string& t = tramos.front().texto;
    std::size_t i = 0;
    while (i < t.size()) {
        std::size_t j = i;
        if (!utf8::es_espacio(utf8::siguiente(t, j))) break;
        i = j;
    }
    t.erase(0, i);
}

// A marker in the text wins over a drawn bullet; with neither, the paragraph keeps its indents.
// `m.tramos` must already be filled.
void aplicar_marcador(ParrafoModelo& m, const ParrafoTexto& p, const std::vector<CajaBloque>& vinetas) {
    const LineaTexto& primera = p.lineas.front();
    float L = primera.izquierda;
    if (auto d = detectar_marcador(cadena_de_linea(primera))) {
        cortar_marcador(m.tramos, d->consumidos);
        float T;
        if (p.lineas.size() >= 2) {
            // The body edge comes from the second line, or else from the second non-blank run, or
            // else from an estimate: a lone run at 72 with size 10 gives 87, hence a first-line
            // indent of -15.
            T = p.lineas[1].izquierda;
        } else {
            const TramoTexto* segundo = nullptr;
            int vistos = 0;
            for (const auto& t : primera.tramos) {
                if (t.blanco) continue;
                if (++vistos == 2) {
                    segundo = &t;
                    break;
                }
            }
            T = segundo ? segundo->x : L + 1.5f * primera.tamano;
        }
        // The lower bound `L` keeps the first-line indent from turning positive.
        m.izquierda = std::max(T, L);
        m.primera_linea = L - m.izquierda;
        m.marcador = MarcadorLista{d->texto, d->estilo, d->numero, L, d->numerada, true, 0};
        return;
    }
    if (const CajaBloque* b = vineta_de(vinetas, primera)) {
        // A drawn bullet is not part of the text, so nothing is cut. With the box at 60 and the
        // text at 72, the indent is -12.
        m.marcador = MarcadorLista{"\u2022", 0x2022, 0, b->x0, false, false, 0};
        m.izquierda = p.lineas.size() >= 2 ? std::min(p.lineas[1].izquierda, L) : L;
        m.primera_linea = b->x0 - m.izquierda;
    }
}

}  // namespace

std::vector<ParrafoModelo> modelar_parrafos(std::vector<LineaTexto> lineas, float limite_izquierdo,
                                            float limite_derecho, const std::vector<CajaBloque>& vinetas) {
    std::vector<ParrafoModelo> r;
    if (lineas.empty()) return r;
    std::vector<ParrafoTexto> partes;
    for (auto& p : agrupar_parrafos(std::move(lineas))) {
        std::vector<LineaTexto> grupo;
        for (auto& l : p.lineas) {
            bool empieza = detectar_marcador(cadena_de_linea(l)).has_value() ||
                           (!vinetas.empty() && vineta_de(vinetas, l) != nullptr);
            // A marker on the group's first line causes no split, so no empty part arises.
            if (empieza && !grupo.empty()) {
                partes.push_back(parrafo_de_lineas(std::move(grupo)));
                grupo.clear();
            }
            grupo.push_back(std::move(l));
        }
        if (!grupo.empty()) partes.push_back(parrafo_de_lineas(std::move(grupo)));
    }
    for (auto& p : partes) {
        // Must run before `p.alineacion` is read below.
        detectar_alineacion(p, limite_izquierdo, limite_derecho);
        ParrafoModelo m;
        m.tamano = 0;
        for (const auto& l : p.lineas) m.tamano = std::max(m.tamano, l.tamano);
        const LineaTexto& F = p.lineas.front();
        const LineaTexto& U = p.lineas.back();
        // Mean distance between baselines: three lines from 700 down to 676 give 12. A single line
        // has no distance to measure, so 1.2 times its size is used.
        m.interlineado = p.lineas.size() == 1 ? 1.2f * m.tamano
                                              : (F.base - U.base) / static_cast<float>(p.lineas.size() - 1);
        m.tramos = tramos_de(p);
        m.x0 = izquierda_de_parrafo(p);
        m.x1 = derecha_de_parrafo(p);
        // The vertical box is estimated from baselines: one line of size 10 at 700 spans 697.5 to
        // 708.
        m.y0 = U.base - 0.25f * U.tamano;
        m.y1 = F.base + 0.8f * F.tamano;
        m.lineas = p.lineas.size();
        m.izquierda = p.izquierda;
        m.primera_linea = p.sangria;
        m.derecha = std::max(p.marco_derecha, m.x1);
        m.primera_base = F.base;
        m.ultima_base = U.base;
        // The cast relies on both enumerations using the same numeric values.
        m.alineacion = static_cast<AlineacionModelo>(p.alineacion);
        aplicar_marcador(m, p, vinetas);
        r.push_back(std::move(m));
    }
    return r;
}

}  // namespace brevian::motor::oficina
