/*
 * Keeps the links of a page over their words when a paragraph is rewritten. One part gathers words
 * with their boxes and baselines from a PDFium page; the other takes such a list from before the
 * edit and one from after, pairs them by text and order, and rebuilds the zones of each link
 * around the words that remain. A link that covered none of the old words only shifts if it lies
 * in the band that moved. Links are identified by their position among the page's links, so that
 * order has to hold between reading and writing.
 */
#include "motor/edicion/enlaces_parrafo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "motor/base/formato.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/formularios/enlaces.hpp"

namespace brevian::motor {

namespace {

namespace fm = formularios;
using Caja = fm::Caja;
constexpr float kMax = std::numeric_limits<float>::max();

// Half a unit of slack on each side: for a zone from 100 to 200, x = 99.6 is in and 99.4 is out.
// Expects the zone ordered as left, bottom, right, top.
bool dentro(const Caja& z, float x, float y) {
    constexpr float h = 0.5f;
    return x >= z[0] - h && x <= z[2] + h && y >= z[1] - h && y <= z[3] + h;
}

std::string texto_de(const std::vector<PalabraSituada>& ps, const std::vector<std::size_t>& cuales) {
    std::string s;
    for (std::size_t i : cuales) {
        if (!s.empty()) s += ' ';
        for (char32_t c : ps[i].texto) utf8::anadir(s, c);
    }
    return s;
}

// Pages count from 0 in the destination and from 1 in the message.
std::string destino_legible(const fm::Destino& d) {
    if (const auto* u = std::get_if<fm::Destino::Url>(&d.valor)) return u->direccion;
    if (const auto* p = std::get_if<fm::Destino::Pagina>(&d.valor)) return formatear("la página {}", p->pagina + 1);
    return std::get<fm::Destino::Otro>(d.valor).descripcion;
}

// Para cada palabra de `a`, la de `b` con la que se empareja (la subsecuencia común más larga
// de sus textos), si la hay.
std::vector<std::optional<std::size_t>> emparejar(const std::vector<PalabraSituada>& a,
                                                  const std::vector<PalabraSituada>& b) {
    const std::size_t n = a.size(), m = b.size();
    std::vector<std::optional<std::size_t>> r(n);
    // Más de 4 millones de celdas: de izquierda a derecha, la primera igual que quede.
    if (n * m > (std::size_t{1} << 22)) {
        // `j` only advances on a match, so the pairs stay in order; a match far ahead leaves the
        // words of `b` it jumps over without a partner.
        std::size_t j = 0;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = j; k < m; ++k)
                if (a[i].texto == b[k].texto) {
                    r[i] = k;
                    j = k + 1;
                    break;
                }
        return r;
    }
    std::vector<uint32_t> t((n + 1) * (m + 1), 0);
    auto celda = [&](std::size_t i, std::size_t j) -> uint32_t& { return t[i * (m + 1) + j]; };
    // Each cell holds the longest match between the tails from i and from j, so the table is
    // filled from the end; the extra row and column stay 0 for the empty tails.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            celda(i, j) = a[i].texto == b[j].texto ? celda(i + 1, j + 1) + 1 : std::max(celda(i + 1, j), celda(i, j + 1));
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        // For «uno dos tres» against «uno tres», 0 pairs with 0, «dos» is skipped because celda(2,
        // 1) = 1 beats celda(1, 2) = 0, and 2 pairs with 1.
        if (a[i].texto == b[j].texto) {
            r[i] = j;
            ++i;
            ++j;
        } else if (celda(i + 1, j) >= celda(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return r;
}

struct EnlaceLeido {
    std::vector<Caja> zonas;
    bool cuadrilateros = false;
    fm::Destino destino;
};

std::vector<EnlaceLeido> leer_enlaces(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    std::vector<EnlaceLeido> r;
    for (const pdf::Objeto& e : fm::entradas_de_annots(doc, pagina)) {
        if (!fm::es_enlace(doc, e)) continue;
        const pdf::Objeto* o = &e;
        if (auto id = e.como_referencia()) o = doc.objeto(*id);
        const pdf::Diccionario* d = o && o->es_diccionario() ? o->como_diccionario() : nullptr;
        if (!d) {
            // An unreadable link keeps an empty slot: `seguir_enlaces` passes the position in this
            // list to `situar_enlace`, and dropping one would shift those after it.
            r.push_back({});
            continue;
        }
        r.push_back({fm::zonas_de_enlace(doc, *d), d->contiene("QuadPoints"), fm::leer_destino_enlace(doc, *d)});
    }
    return r;
}

}  // namespace

std::vector<PalabraSituada> palabras_de_objetos(const pdfium::Pagina& pagina,
                                                const std::vector<std::pair<uint64_t, float>>& bases) {
    std::vector<PalabraSituada> r;
    auto texto = pdfium::TextoPagina::cargar(pagina);
    if (!texto) return r;
    auto g = pagina.documento().pdfium().bloquear();
    pdfium::FPDF_PAGE pg = pagina.crudo(g);
    std::map<pdfium::FPDF_PAGEOBJECT, float> base_de;
    const int objetos = g->FPDFPage_CountObjects(pg);
    // Indices past the page's objects are ignored; without the max, a negative count would turn
    // into a huge unsigned limit.
    for (const auto& [i, b] : bases)
        if (i < static_cast<uint64_t>(std::max(objetos, 0)))
            base_de.try_emplace(g->FPDFPage_GetObject(pg, static_cast<int>(i)), b);
    pdfium::FPDF_TEXTPAGE tp = texto->crudo(g);
    // The box starts inside out so that the first character sets all four sides.
    PalabraSituada actual{{}, {kMax, kMax, -kMax, -kMax}, 0};
    auto cerrar = [&] {
        if (!actual.texto.empty()) r.push_back(std::move(actual));
        actual = PalabraSituada{{}, {kMax, kMax, -kMax, -kMax}, 0};
    };
    const int n = g->FPDFText_CountChars(tp);
    for (int i = 0; i < n; ++i) {
        const unsigned u = g->FPDFText_GetUnicode(tp, i);
        auto it = base_de.find(g->FPDFText_GetTextObject(tp, i));
        // A character from an object not listed ends the word, as a blank does; two listed objects
        // on one baseline with nothing between them form a single word.
        if (it == base_de.end() || u == 0 || u > 0x10FFFF || utf8::es_espacio(static_cast<char32_t>(u))) {
            cerrar();
            continue;
        }
        // A change of line also ends the word, even when the text has no blank there.
        if (!actual.texto.empty() && std::fabs(actual.base - it->second) > 0.01f) cerrar();
        pdfium::FS_RECTF c{};
        if (!g->FPDFText_GetLooseCharBox(tp, i, &c)) continue;
        actual.texto.push_back(static_cast<char32_t>(u));
        actual.base = it->second;
        actual.caja = {std::min(actual.caja[0], c.left), std::min(actual.caja[1], std::min(c.bottom, c.top)),
                       std::max(actual.caja[2], c.right), std::max(actual.caja[3], std::max(c.bottom, c.top))};
    }
    cerrar();
    return r;
}

// Links are read once and then handled one by one; if placing one fails, earlier ones may already
// have been changed in `doc`. A page out of range changes nothing and gives no warnings.
Resultado<std::vector<std::string>> seguir_enlaces(pdf::Documento& doc, std::size_t pagina,
                                                   const std::vector<PalabraSituada>& antes,
                                                   const std::vector<PalabraSituada>& despues,
                                                   const std::optional<BajadaDebajo>& bajada) {
    std::vector<std::string> avisos;
    auto ids = ids_de_paginas_documento(doc);
    if (pagina >= ids.size()) return avisos;
    const std::vector<EnlaceLeido> enlaces = leer_enlaces(doc, ids[pagina]);
    if (enlaces.empty()) return avisos;
    const auto pareja = emparejar(antes, despues);
    for (std::size_t k = 0; k < enlaces.size(); ++k) {
        const EnlaceLeido& en = enlaces[k];
        if (en.zonas.empty()) continue;
        // Las palabras que cubría: su centro cae en alguna de sus zonas.
        std::vector<std::size_t> cubiertas;
        // Runs parallel to `cubiertas`: for each covered word, the first zone that holds its
        // centre.
        std::vector<std::size_t> zona_de;
        for (std::size_t i = 0; i < antes.size(); ++i) {
            const auto& c = antes[i].caja;
            const float cx = (c[0] + c[2]) / 2, cy = (c[1] + c[3]) / 2;
            for (std::size_t z = 0; z < en.zonas.size(); ++z)
                if (dentro(en.zonas[z], cx, cy)) {
                    cubiertas.push_back(i);
                    zona_de.push_back(z);
                    break;
                }
        }
        if (cubiertas.empty()) {
            if (!bajada) continue;
            const BajadaDebajo& b = *bajada;
            // Every zone has to be in the moved band, so a link that is only partly inside stays
            // whole where it was.
            const bool debajo = std::all_of(en.zonas.begin(), en.zonas.end(), [&](const Caja& z) {
                return z[3] <= b.tope && z[2] > b.izquierda - 1 && z[0] < b.derecha + 1 && z[3] > b.suelo;
            });
            if (!debajo) continue;
            std::vector<Caja> movidas = en.zonas;
            for (Caja& z : movidas) {
                z[1] += b.dy;
                z[3] += b.dy;
            }
            BRV_PROBAR_VACIO(fm::situar_enlace(doc, pagina, k, movidas, en.cuadrilateros));
            continue;
        }
        std::vector<std::size_t> quedan, perdidas;
        for (std::size_t i : cubiertas) (pareja[i] ? quedan : perdidas).push_back(i);
        if (quedan.empty()) {
            avisos.push_back(formatear("el enlace a {} ya no tiene sus palabras («{}»): sigue donde estaban",
                                       destino_legible(en.destino), texto_de(antes, cubiertas)));
            continue;
        }
        if (!perdidas.empty())
            avisos.push_back(formatear("el enlace a {} ha perdido parte de sus palabras («{}»)",
                                       destino_legible(en.destino), texto_de(antes, perdidas)));
        // Cuánto sobresale cada zona de sus palabras: por arriba y por abajo desde la base, y
        // a los lados.
        float sube = -kMax, baja = -kMax, izq = 0, der = 0;
        std::map<std::size_t, std::pair<float, float>> extension;  // zona → x de sus palabras
        for (std::size_t q = 0; q < cubiertas.size(); ++q) {
            const PalabraSituada& w = antes[cubiertas[q]];
            const Caja& z = en.zonas[zona_de[q]];
            // With a zone from 98 to 112 and a base of 100, it rises 12 and drops 2; on a new base
            // of 80 the zone becomes 78 to 92.
            sube = std::max(sube, z[3] - w.base);
            baja = std::max(baja, w.base - z[1]);
            auto [it, nuevo] = extension.try_emplace(zona_de[q], w.caja[0], w.caja[2]);
            if (!nuevo) it->second = {std::min(it->second.first, w.caja[0]), std::max(it->second.second, w.caja[2])};
        }
        for (const auto& [z, x] : extension) {
            // Side margins are averaged over the zones that had words. A word that sticks out of
            // its zone can make the margin negative, and the new zone then falls short of the
            // words by as much.
            izq += x.first - en.zonas[z][0];
            der += en.zonas[z][2] - x.second;
        }
        izq /= static_cast<float>(extension.size());
        der /= static_cast<float>(extension.size());
        // Una zona por línea nueva con palabras suyas.
        std::vector<Caja> zonas;
        std::optional<float> base;
        for (std::size_t i : quedan) {
            const PalabraSituada& w = despues[*pareja[i]];
            // Pairs rise in the order of `antes`, so a change of base is taken as a new line. The
            // zone spans from the leftmost to the rightmost kept word, so new words between them
            // are covered too.
            if (!base || std::fabs(*base - w.base) > 0.01f) {
                zonas.push_back({w.caja[0] - izq, w.base - baja, w.caja[2] + der, w.base + sube});
                base = w.base;
            } else {
                zonas.back()[0] = std::min(zonas.back()[0], w.caja[0] - izq);
                zonas.back()[2] = std::max(zonas.back()[2], w.caja[2] + der);
            }
        }
        for (Caja& z : zonas) {
            // Too small a zone grows right and up to 2 units, keeping its lower left corner.
            if (z[2] - z[0] < 2) z[2] = z[0] + 2;
            if (z[3] - z[1] < 2) z[3] = z[1] + 2;
        }
        BRV_PROBAR_VACIO(fm::situar_enlace(doc, pagina, k, zonas, en.cuadrilateros));
    }
    return avisos;
}

}  // namespace brevian::motor
