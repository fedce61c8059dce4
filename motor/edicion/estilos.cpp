/*
 * Turns an analysed paragraph into styled runs and carries those styles over to plain new text.
 * For reading, localizar_parrafo picks one paragraph of a page plus the boxes of the others, and
 * estilos_de_tramos groups its characters into runs. For writing, trasladar_estilos cuts the old
 * runs and the new text into words, aligns the two lists by their longest common subsequence, and
 * styles the unmatched words from what they replace or stand next to. The box functions work apart
 * from this and serve the overlap check of an edit.
 */
#include "motor/edicion/estilos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include <unicode/uchar.h>

#include "motor/edicion/subrayados.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/comun/unicode.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor {

namespace {

// The fields of a TramoNuevo without its text, so that two runs can be compared and merged.
// Equality is exact, also for tam: 10.0 and 10.01 are two styles here, although estilos_de_tramos
// would join them.
struct Estilo {
    std::optional<uint64_t> modelo;
    std::optional<std::string> familia;
    std::array<uint8_t, 4> color{};
    float tam = 0;
    bool negrita = false, cursiva = false, subrayado = false;
    bool operator==(const Estilo&) const = default;
};

Estilo estilo_de(const TramoNuevo& t) {
    return {t.modelo, t.familia, t.color, t.tam, t.negrita, t.cursiva, t.subrayado};
}

// Part of a word with a single style. A word is a list of pieces because its style may change
// halfway, as in a bold stem followed by a plain comma.
struct Pieza {
    std::u32string texto;
    Estilo estilo;
};
using Palabra = std::vector<Pieza>;

bool espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool alfanumerico(char32_t c) { return unicode::es_alfanumerico(c); }

std::u32string a_u32(std::string_view s) {
    std::u32string r;
    for (std::size_t i = 0; i < s.size();) r.push_back(utf8::siguiente(s, i));
    return r;
}

std::u32string texto_de(const Palabra& p) {
    std::u32string r;
    for (const auto& x : p) r += x.texto;
    return r;
}

// A line break travels as a word of its own, so the alignment can match it and no space is put
// beside it when the runs are rebuilt.
bool salto(const Palabra& p) { return p.size() == 1 && p[0].texto == U"\n"; }

// Picks the piece with the most alphanumeric characters; on a tie the longer one wins, and with
// equal lengths the later one. For "(" plain, "casa" bold, ")" plain the counts are 0, 4, 0 and
// the bold style is returned. The word must have at least one piece, since p[mejor] is read
// without a check.
const Estilo& estilo_principal(const Palabra& p) {
    std::size_t mejor = 0, alfa = 0, largo = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        std::size_t a = 0;
        for (char32_t c : p[i].texto) a += alfanumerico(c);
        if (a > alfa || (a == alfa && p[i].texto.size() >= largo)) {
            mejor = i;
            alfa = a;
            largo = p[i].texto.size();
        }
    }
    return p[mejor].estilo;
}

bool sin_alfanumericos(const std::u32string& t) {
    for (char32_t c : t)
        if (alfanumerico(c)) return false;
    return true;
}

// Drops empty text and joins it to the last piece when the style is the same, so a word built with
// this holds no empty pieces and no two equal neighbours.
void poner(Palabra& w, std::u32string t, const Estilo& e) {
    if (t.empty()) return;
    if (!w.empty() && w.back().estilo == e)
        w.back().texto += t;
    else
        w.push_back({std::move(t), e});
}

}  // namespace

EstiloRico estilo_de_tramo(const TramoRico& t) {
    return {t.negrita, t.cursiva, t.subrayado, t.color, t.tam, t.modelo, t.familia};
}

std::vector<TramoRico> estilos_de_tramos(const ParrafoTexto& p) {
    // Clave de la fuente del primer tramo del párrafo con esa posición de objeto (de una
    // tabla hecha una vez: buscarla letra a letra sería cuadrático en párrafos grandes).
    std::unordered_map<uint64_t, std::optional<std::string>> claves;
    for (const auto& l : p.lineas)
        for (const auto& t : l.tramos)
            if (!claves.contains(t.indice_objeto)) claves.emplace(t.indice_objeto, clave_de_fuente(t.fuente_pdf, t.fuente));
    // Runs are compared by font key and not by object index, because consecutive text objects have
    // different indices even when they share a font. An object that is not in the paragraph gives
    // no key.
    auto clave = [&](std::optional<uint64_t> objeto) -> std::optional<std::string> {
        if (!objeto) return std::nullopt;
        auto it = claves.find(*objeto);
        return it == claves.end() ? std::nullopt : it->second;
    };
    std::vector<TramoRico> r;
    for (const auto& [linea, c, tramo] : texto_de_parrafo(p)) {
        const TramoTexto& t = p.lineas[linea].tramos[tramo];
        if (!r.empty()) {
            TramoRico& u = r.back();
            // The size is compared with that of the character that opened the run, so small
            // differences do not add up: after 10.00, a 10.04 joins, but a 10.08 opens a new run.
            // A space that comes first in the paragraph has no run to join and opens one with its
            // own style.
            bool mismo = c == U' ' ||
                         (u.negrita == t.negrita && u.cursiva == t.cursiva && u.color == t.color &&
                          std::fabs(u.tam - t.tamano) < 0.05f && !u.familia && u.subrayado == t.subrayado &&
                          clave(u.modelo) == clave(t.indice_objeto));
            if (mismo) {
                utf8::anadir(u.texto, c);
                continue;
            }
        }
        TramoRico n;
        utf8::anadir(n.texto, c);
        // The run keeps the object of its first character as its model, even if later characters
        // come from other objects.
        n.modelo = t.indice_objeto;
        n.color = t.color;
        n.tam = t.tamano;
        n.negrita = t.negrita;
        n.cursiva = t.cursiva;
        n.subrayado = t.subrayado;
        r.push_back(std::move(n));
    }
    return r;
}

std::vector<CajaParrafo> cajas_de_parrafos(const std::vector<ParrafoTexto>& parrafos, std::size_t editado) {
    constexpr float kMax = std::numeric_limits<float>::max();
    std::vector<CajaParrafo> r;
    for (std::size_t i = 0; i < parrafos.size(); ++i) {
        const ParrafoTexto& p = parrafos[i];
        if (i == editado || p.lineas.empty()) continue;
        float izq = kMax, der = -kMax;
        for (const auto& l : p.lineas) {
            if (l.izquierda < izq) izq = l.izquierda;  // NaN no gana nunca
            if (l.derecha > der) der = l.derecha;
        }
        const LineaTexto& a = p.lineas.front();
        const LineaTexto& z = p.lineas.back();
        // PDF heights grow upwards, so the bottom comes from the last line and the top from the
        // first. With bases 700 and 672 and size 12, the box goes from 669 to 709.6.
        r.push_back({izq, z.base - 0.25f * z.tamano, der, a.base + 0.8f * a.tamano, a.base});
    }
    return r;
}

bool se_solapa_con_otro_texto(const std::array<float, 4>& caja, const std::vector<CajaParrafo>& otros,
                              const ContextoSolape& c) {
    auto [x0, y0, x1, y1] = caja;
    for (const CajaParrafo& o : otros) {
        if (!c.movido && c.recolocar && o.base < c.ultima_base && o.izquierda < c.derecha && o.derecha > c.izquierda)
            continue;  // lo de debajo, que baja o sube con el párrafo
        // Each side has to intrude by more than the margin: a box ending at 300 does not touch a
        // paragraph starting at 299.6, because 299.5 is not greater than 299.6.
        if (x1 - 0.5f > o.izquierda && o.derecha > x0 + 0.5f && y1 - 0.5f > o.abajo && o.arriba > y0 + 0.5f)
            return true;
    }
    return false;
}

Resultado<ParrafoLocalizado> localizar_parrafo(const pdfium::Documento& doc, uint32_t pagina, std::size_t indice,
                                               const PaginaEditable& editable) {
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(doc, static_cast<int>(pagina)));
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &editable));
    if (indice >= parrafos.size())
        return fallo("la página tiene {} párrafos; no existe el {}", parrafos.size(), indice);
    ParrafoLocalizado r;
    r.parrafo = parrafos[indice];
    // Works on the copied lines and has to come before estilos_de_tramos, which reads the
    // underline of each run from them.
    detectar_subrayados(pg, r.parrafo.lineas);
    r.otros = cajas_de_parrafos(parrafos, indice);
    return r;
}

Resultado<std::pair<ParrafoTexto, std::vector<TramoRico>>> tramos_de_parrafo_pdf(const pdfium::Pdfium& p,
                                                                                 std::string_view bytes,
                                                                                 uint32_t pagina,
                                                                                 std::size_t indice) {
    // The page counts from 0 here and from 1 in pagina_editable. The largest value would wrap to 0
    // when 1 is added, so it is turned away first.
    if (pagina == UINT32_MAX) return fallo("página inexistente");
    BRV_PROBAR(pdf::Documento doc, pdf::cargar_memoria(nullptr, bytes));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir_segmentos(p, pdf::Segmentos(pdf::Bytes(nullptr, bytes))));
    return tramos_de_parrafo(doc, pd, pagina, indice);
}

Resultado<std::pair<ParrafoTexto, std::vector<TramoRico>>> tramos_de_parrafo(const pdf::Documento& doc,
                                                                             const pdfium::Documento& vista,
                                                                             uint32_t pagina, std::size_t indice) {
    if (pagina == UINT32_MAX) return fallo("página inexistente");
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(ParrafoLocalizado loc, localizar_parrafo(vista, pagina, indice, ed));
    auto tramos = estilos_de_tramos(loc.parrafo);
    return std::pair{std::move(loc.parrafo), std::move(tramos)};
}

Resultado<std::vector<TramoNuevo>> trasladar_estilos(const std::vector<TramoNuevo>& viejos,
                                                     std::string_view texto) {
    // 1. Palabras viejas.
    std::vector<Palabra> vp;
    // The word in progress lives outside the loop over runs, so a word cut by a run boundary stays
    // whole: "ca" bold plus "sa" plain gives one word with two pieces. The amount and kind of
    // white space is not kept, except for line breaks.
    Palabra actual;
    for (const auto& t : viejos) {
        Estilo e = estilo_de(t);
        for (char32_t c : a_u32(t.texto)) {
            if (espacio(c)) {
                if (!actual.empty()) vp.push_back(std::move(actual));
                actual.clear();
                if (c == U'\n') vp.push_back({{U"\n", e}});
            } else if (!actual.empty() && actual.back().estilo == e) {
                actual.back().texto.push_back(c);
            } else {
                actual.push_back({std::u32string(1, c), e});
            }
        }
    }
    if (!actual.empty()) vp.push_back(std::move(actual));
    // 2. Palabras nuevas.
    std::vector<std::u32string> np;
    std::u32string w;
    for (char32_t c : a_u32(texto)) {
        if (espacio(c)) {
            if (!w.empty()) np.push_back(std::move(w));
            w.clear();
            if (c == U'\n') np.push_back(U"\n");
        } else {
            w.push_back(c);
        }
    }
    if (!w.empty()) np.push_back(std::move(w));
    // Un texto solo de espacios (saltos incluidos) no da tramos.
    if (std::all_of(np.begin(), np.end(), [](const std::u32string& x) { return x == U"\n"; }))
        return std::vector<TramoNuevo>{};
    // Last resort for inserted words, needed when the old runs hold nothing but spaces and there
    // is no old word to copy from.
    std::optional<Estilo> por_omision;
    if (!viejos.empty()) por_omision = estilo_de(viejos.front());
    // 3. Tabla de la subsecuencia común más larga (acotada: la tabla crece con el producto).
    std::size_t n = vp.size(), m = np.size();
    // The limit is 16777216 cells of four bytes, 64 MiB. With 4095 words on each side the product
    // is exactly that and still passes; one more word fails.
    if ((n + 1) * (m + 1) > (std::size_t{1} << 24)) return fallo("el párrafo es demasiado largo para editarlo");
    std::vector<std::u32string> tv(n);
    for (std::size_t i = 0; i < n; ++i) tv[i] = texto_de(vp[i]);
    std::vector<uint32_t> tabla((n + 1) * (m + 1), 0);
    auto T = [&](std::size_t i, std::size_t j) -> uint32_t& { return tabla[i * (m + 1) + j]; };
    // T(i, j) is the length of the longest common subsequence of the old words from i on and the
    // new ones from j on. It is filled from the end because each cell needs the ones after it; the
    // extra row and column stay at 0.
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            T(i, j) = tv[i] == np[j] ? T(i + 1, j + 1) + 1 : std::max(T(i + 1, j), T(i, j + 1));
    // 4 y 5. Recorrido y bloques cambiados.
    std::vector<Palabra> compuestas;
    std::vector<std::size_t> reemplazadas;
    std::vector<std::u32string> insertadas;
    // The lambda returns nothing, so it reports through this flag that an inserted word found no
    // style at all.
    bool sin_tramos = false;
    // Closes a changed block: old words dropped and new words put in since the last match. The
    // k-th new word takes the style of the k-th dropped one and the surplus takes that of the
    // last: if "gran casa" becomes "un piso muy alto", "un" copies "gran" and the other three copy
    // "casa". With nothing dropped, the previous composed word decides, then the kept word that
    // follows, then the default.
    auto cerrar = [&](std::optional<std::size_t> sigue) {
        for (std::size_t k = 0; k < insertadas.size(); ++k) {
            const Palabra* fuente = nullptr;
            Estilo principal;
            if (!reemplazadas.empty()) {
                fuente = &vp[reemplazadas[std::min(k, reemplazadas.size() - 1)]];
                principal = estilo_principal(*fuente);
            } else if (!compuestas.empty()) {
                principal = compuestas.back().back().estilo;
            } else if (sigue) {
                principal = estilo_principal(vp[*sigue]);
            } else if (por_omision) {
                principal = *por_omision;
            } else {
                sin_tramos = true;
                return;
            }
            const std::u32string& t = insertadas[k];
            std::size_t a = 0;
            while (a < t.size() && !alfanumerico(t[a])) ++a;
            std::size_t z = t.size();
            if (a < t.size())
                while (z > a && !alfanumerico(t[z - 1])) --z;
            // Separates leading and trailing signs from the core: "(casa)," gives "(", "casa" and
            // "),". A word without alphanumerics, such as a dash or a line break, falls entirely
            // into the leading part and the other two are empty.
            std::u32string delante = t.substr(0, a), nucleo = t.substr(a, z - a), detras = t.substr(z);
            // The signs take the style of the old word's edge only if that edge is a separate
            // piece made of signs. If bold "casa" with a plain comma becomes "piso,", the comma
            // stays plain; with a single piece everything takes the main style.
            auto de_borde = [&](const Pieza& p) {
                return fuente && fuente->size() >= 2 && !p.texto.empty() && sin_alfanumericos(p.texto);
            };
            Palabra nueva;
            poner(nueva, delante, fuente && de_borde(fuente->front()) ? fuente->front().estilo : principal);
            poner(nueva, nucleo, principal);
            poner(nueva, detras, fuente && de_borde(fuente->back()) ? fuente->back().estilo : principal);
            compuestas.push_back(std::move(nueva));
        }
        reemplazadas.clear();
        insertadas.clear();
    };
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
        // On a match the pending block is closed first, so its words come out before the kept one,
        // which is copied with all its pieces and styles.
        if (i < n && j < m && tv[i] == np[j]) {
            cerrar(i);
            compuestas.push_back(vp[i]);
            ++i;
            ++j;
        } else if (j >= m) {
            reemplazadas.push_back(i++);
        } else if (i >= n) {
            insertadas.push_back(np[j++]);
        } else if (T(i, j + 1) < T(i + 1, j)) {
            reemplazadas.push_back(i++);
        } else {
            insertadas.push_back(np[j++]);
        }
        if (sin_tramos) return fallo("párrafo sin tramos");
    }
    // What follows the last match is still pending here, and there is no next kept word to take a
    // style from.
    cerrar(std::nullopt);
    if (sin_tramos) return fallo("párrafo sin tramos");
    // 6. Tramos.
    std::vector<TramoNuevo> r;
    auto anadir = [&](const std::u32string& t, const Estilo& e) {
        if (!r.empty() && estilo_de(r.back()) == e) {
            for (char32_t c : t) utf8::anadir(r.back().texto, c);
            return;
        }
        TramoNuevo x;
        for (char32_t c : t) utf8::anadir(x.texto, c);
        x.modelo = e.modelo;
        x.familia = e.familia;
        x.color = e.color;
        x.tam = e.tam;
        x.negrita = e.negrita;
        x.cursiva = e.cursiva;
        x.subrayado = e.subrayado;
        r.push_back(std::move(x));
    };
    // Puts back one space between words, none around a line break, and gives it to the last run
    // written. Every composed word has some text, so r.back() exists by then. "a   b" therefore
    // comes out as "a b".
    for (std::size_t k = 0; k < compuestas.size(); ++k) {
        for (const auto& p : compuestas[k]) anadir(p.texto, p.estilo);
        if (k + 1 < compuestas.size() && !salto(compuestas[k]) && !salto(compuestas[k + 1]))
            utf8::anadir(r.back().texto, U' ');
    }
    return r;
}

}  // namespace brevian::motor
