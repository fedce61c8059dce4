/*
 * Builds the document model from a PDF: opens the bytes with pdfium and also as objects, models
 * the selected pages one after another and then measures them together. In medir_modelo the order
 * counts: repeated headers and footers leave the pages first, then body size, titles, line
 * spacing, lists, margins and gaps are derived, and later steps read what earlier ones stored in
 * the model. Vertical positions grow upwards from the bottom of the page.
 */
#include "motor/oficina/construir.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "motor/base/orden_total.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/pagina.hpp"

namespace brevian::motor::oficina {

namespace {

// Puntos que se añaden a la columna por la derecha (ver los márgenes en medir_modelo).
constexpr float kHolguraDerecha = 1.5f;

// The numeric value becomes the first character of the key in clave_de_linea, so the same text at
// the top and at the bottom counts as two different lines.
enum class Banda : uint8_t { Ninguna, Encabezado, Pie };

// The whole paragraph must lie inside the band: on a page 800 high, its bottom edge above 704 or
// its top edge below 96.
Banda banda_de(const ParrafoModelo& p, float alto) {
    if (p.y0 > 0.88f * alto) return Banda::Encabezado;
    if (p.y1 < 0.12f * alto) return Banda::Pie;
    return Banda::Ninguna;
}

std::string clave_de_linea(Banda b, const ParrafoModelo& p) {
    return std::string(1, static_cast<char>('0' + static_cast<int>(b))) + clave_de_repeticion(texto_de_tramos(p.tramos));
}

// Cada secuencia de dígitos que vale el número de la página o el de páginas pasa a su campo.
std::vector<TramoModelo> recoger_textos_modelo(const std::vector<TramoModelo>& tramos, uint64_t N, uint64_t T) {
    std::vector<TramoModelo> r;
    for (const auto& t : tramos) {
        TramoModelo c = t;
        c.texto.clear();
        const std::string& s = t.texto;
        for (std::size_t i = 0; i < s.size();) {
            if (s[i] < '0' || s[i] > '9') {
                c.texto += s[i++];
                continue;
            }
            std::size_t j = i;
            while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
            std::string_view dig(s.data() + i, j - i);
            // The whole run of digits is compared by value: on page 7, "07" turns into the field
            // and "17" does not. A run too large for uint64_t is left as written.
            uint64_t v = 0;
            bool cabe = true;
            for (char d : dig) {
                if (v > (UINT64_MAX - uint64_t(d - '0')) / 10) {
                    cabe = false;
                    break;
                }
                v = v * 10 + uint64_t(d - '0');
            }
            if (cabe && v == N)
                utf8::anadir(c.texto, kCampoPagina);
            else if (cabe && v == T)
                utf8::anadir(c.texto, kCampoPaginas);
            else
                c.texto += dig;
            i = j;
        }
        r.push_back(std::move(c));
    }
    return r;
}

std::vector<LineaFija> lineas_de_banda(std::vector<ParrafoModelo> ps, float ancho, uint64_t N, uint64_t T) {
    // Higher baselines come first, and equal ones go from left to right. The loop below relies on
    // this, as it compares a paragraph with the last line alone.
    std::stable_sort(ps.begin(), ps.end(), [](const ParrafoModelo& a, const ParrafoModelo& b) {
        if (clave_total(a.primera_base) != clave_total(b.primera_base)) return menor_total(b.primera_base, a.primera_base);
        return menor_total(a.x0, b.x0);
    });
    std::vector<LineaFija> lineas;
    for (const auto& p : ps) {
        auto tramos = recoger_textos_modelo(p.tramos, N, T);
        // Baselines closer than half the paragraph's size share a line, whose y stays that of its
        // first paragraph. The negated test makes a NaN open a new line.
        if (lineas.empty() || !(std::fabs(lineas.back().y - p.primera_base) < 0.5f * p.tamano)) {
            lineas.emplace_back();
            lineas.back().y = p.primera_base;
        }
        LineaFija& l = lineas.back();
        float c = (p.x0 + p.x1) / 2;
        // A paragraph whose centre is within 8% of the width from the middle goes to the centre
        // slot: on a width of 600, less than 48 points from 300. Otherwise its side decides.
        auto& hueco = std::fabs(c - ancho / 2) < 0.08f * ancho ? l.centro : c > ancho / 2 ? l.derecha : l.izquierda;
        if (!hueco.empty() && !tramos.empty()) {
            TramoModelo sep = tramos.front();
            sep.texto = " ";
            hueco.push_back(std::move(sep));
        }
        for (auto& t : tramos) hueco.push_back(std::move(t));
    }
    return lineas;
}

// Visits loose paragraphs and those in columns, in block order, but not table cells. Titles, line
// spacing and list levels are worked out over this set.
template <class F>
void por_parrafo_del_cuerpo(PaginaModelo& pg, F&& f) {
    for (auto& b : pg.bloques) {
        if (auto* p = std::get_if<ParrafoModelo>(&b)) f(*p);
        if (auto* c = std::get_if<ColumnasModelo>(&b))
            for (auto& p : c->parrafos) f(p);
    }
}

// Adds the table cells after the body paragraphs, so the visit does not follow page order; it
// suits sums, where order does not matter.
template <class F>
void por_parrafo(PaginaModelo& pg, F&& f) {
    por_parrafo_del_cuerpo(pg, f);
    for (auto& b : pg.bloques)
        if (auto* t = std::get_if<TablaModelo>(&b))
            for (auto& fila : t->filas)
                for (auto& celda : fila.celdas)
                    for (auto& p : celda.parrafos) f(p);
}

// Turns a list item back into a plain paragraph; p.marcador must hold a value. With de_texto set,
// "3." returns in front of the first run, as in "3. Texto". The left edge moves out to the
// marker's x and the first-line indent is cleared, so the text starts where the marker stood.
void plegar_marcador(ParrafoModelo& p) {
    MarcadorLista m = std::move(*p.marcador);
    p.marcador.reset();
    if (m.de_texto && !p.tramos.empty()) p.tramos.front().texto = m.texto + " " + p.tramos.front().texto;
    p.primera_linea = 0;
    p.izquierda = std::min(p.izquierda, m.x);
}

// Runs after nivel_titulo is set, because titles lose their markers here. In the body, a number
// stays a list item when the paragraph before or after it on the same page continues the count in
// the same style: "1." and "2." keep each other, a lone "3." is folded into text. Numbered markers
// in table cells are folded without that test.
void ordenar_listas(PaginaModelo& pg) {
    for (auto& b : pg.bloques)
        if (auto* t = std::get_if<TablaModelo>(&b))
            for (auto& fila : t->filas)
                for (auto& celda : fila.celdas)
                    for (auto& p : celda.parrafos)
                        if (p.marcador && p.marcador->numerada) plegar_marcador(p);
    std::vector<ParrafoModelo*> S;
    por_parrafo_del_cuerpo(pg, [&](ParrafoModelo& p) { S.push_back(&p); });
    for (auto* p : S)
        if (p->nivel_titulo && p->marcador) plegar_marcador(*p);
    std::vector<bool> conserva(S.size(), true);
    for (std::size_t i = 0; i < S.size(); ++i) {
        const auto& m = S[i]->marcador;
        if (!m || !m->numerada) continue;
        // Widened to uint64_t so that adding one to the largest uint32_t does not wrap to 0.
        bool antes = i > 0 && S[i - 1]->marcador && S[i - 1]->marcador->estilo == m->estilo &&
                     uint64_t{S[i - 1]->marcador->numero} + 1 == m->numero;
        bool despues = i + 1 < S.size() && S[i + 1]->marcador && S[i + 1]->marcador->numerada &&
                       S[i + 1]->marcador->estilo == m->estilo && S[i + 1]->marcador->numero == uint64_t{m->numero} + 1;
        conserva[i] = antes || despues;
    }
    for (std::size_t i = 0; i < S.size(); ++i)
        if (!conserva[i]) plegar_marcador(*S[i]);
    std::vector<float> xs;
    for (auto* p : S)
        if (p->marcador) xs.push_back(p->marcador->x);
    auto medias = agrupar_posiciones(std::move(xs), 4.0f);
    for (auto* p : S) {
        if (!p->marcador) continue;
        uint8_t nivel = 0;
        // The level is the index of the first mean within 4 points, capped at 8: markers at 72, 90
        // and 90.5 give means 72 and 90.25, and levels 0, 1 and 1.
        for (std::size_t k = 0; k < medias.size(); ++k)
            if (std::fabs(medias[k] - p->marcador->x) <= 4) {
                nivel = static_cast<uint8_t>(std::min<std::size_t>(k, 8));
                break;
            }
        p->marcador->nivel = nivel;
    }
}

}  // namespace

// Works in two passes, because whether a line is fixed depends on the whole document: the first
// counts on how many pages a key appears, the second takes the matching paragraphs out of the
// blocks. vistas makes a key count once per page. If nothing repeats enough, the pages stay as
// they were.
void extraer_lineas_fijas(ModeloDocumento& m, const std::vector<uint64_t>& lista, uint64_t paginas_pdf) {
    std::unordered_map<std::string, uint64_t> cuenta;
    for (auto& pg : m.paginas) {
        std::unordered_set<std::string> vistas;
        for (const auto& b : pg.bloques) {
            const auto* p = std::get_if<ParrafoModelo>(&b);
            if (!p || p->lineas > 2) continue;
            Banda banda = banda_de(*p, pg.alto);
            if (banda == Banda::Ninguna) continue;
            std::string k = clave_de_linea(banda, *p);
            if (vistas.insert(k).second) ++cuenta[k];
        }
    }
    uint64_t n = m.paginas.size();
    // Half the pages rounded up, and at least 2: five pages need 3 matches, three pages need 2.
    uint64_t umbral = std::max<uint64_t>(2, n - n / 2);
    std::unordered_set<std::string> repetidas;
    for (const auto& [k, c] : cuenta)
        if (c >= umbral) repetidas.insert(k);
    if (repetidas.empty()) return;
    for (std::size_t i = 0; i < m.paginas.size(); ++i) {
        PaginaModelo& pg = m.paginas[i];
        std::vector<ParrafoModelo> enc, pie;
        std::vector<BloqueModelo> quedan;
        for (auto& b : pg.bloques) {
            auto* p = std::get_if<ParrafoModelo>(&b);
            Banda banda = p ? banda_de(*p, pg.alto) : Banda::Ninguna;
            if (banda != Banda::Ninguna && repetidas.count(clave_de_linea(banda, *p))) {
                (banda == Banda::Encabezado ? enc : pie).push_back(std::move(*p));
                continue;
            }
            quedan.push_back(std::move(b));
        }
        pg.bloques = std::move(quedan);
        // lista holds zero-based PDF indices, so N is the page's number in the PDF even when just
        // a selection is modelled.
        uint64_t N = (i < lista.size() ? lista[i] : i) + 1;
        pg.encabezado = lineas_de_banda(std::move(enc), pg.ancho, N, paginas_pdf);
        pg.pie = lineas_de_banda(std::move(pie), pg.ancho, N, paginas_pdf);
    }
    // The model's header comes from the first page that has one, and its footer likewise; the
    // pages keep their own as well.
    for (const auto& pg : m.paginas)
        if (!pg.encabezado.empty()) {
            m.encabezado = pg.encabezado;
            break;
        }
    for (const auto& pg : m.paginas)
        if (!pg.pie.empty()) {
            m.pie = pg.pie;
            break;
        }
}

void medir_modelo(ModeloDocumento& m, const std::vector<uint64_t>& lista, uint64_t paginas_pdf, bool fijas) {
    // Has to come first, so that the lines taken out do not weigh in the size vote, the margins or
    // the gaps.
    if (fijas && m.paginas.size() >= 2) extraer_lineas_fijas(m, lista, paginas_pdf);

    // Cuerpo y fuente: los que llevan más caracteres; empates al tamaño menor y al nombre mayor.
    std::unordered_map<int32_t, uint64_t> por_tamano;
    std::unordered_map<std::string, uint64_t> por_fuente;
    for (auto& pg : m.paginas)
        por_parrafo(pg, [&](ParrafoModelo& p) {
            for (const auto& t : p.tramos) {
                uint64_t w = caracteres_no_blancos(t.texto);
                por_tamano[clave_tamano(t.tamano)] += w;
                por_fuente[t.fuente] += w;
            }
        });
    if (!por_tamano.empty()) {
        // The explicit tie rules make the result independent of the iteration order of
        // unordered_map. por_fuente is filled together with por_tamano, so it is not empty here
        // either.
        std::pair<int32_t, uint64_t> mejor = *por_tamano.begin();
        for (const auto& e : por_tamano)
            if (e.second > mejor.second || (e.second == mejor.second && e.first < mejor.first)) mejor = e;
        m.tamano_base = static_cast<float>(mejor.first) / 2.0f;
        std::pair<std::string, uint64_t> fuente = *por_fuente.begin();
        for (const auto& e : por_fuente)
            if (e.second > fuente.second || (e.second == fuente.second && e.first > fuente.first)) fuente = e;
        m.fuente = fuente.first;
    }

    // Títulos: los tamaños distintos, de mayor a menor, dan los niveles 1, 2 y 3.
    std::set<int32_t, std::greater<>> claves;
    for (auto& pg : m.paginas)
        por_parrafo_del_cuerpo(pg, [&](ParrafoModelo& p) {
            if (es_titulo_candidato(m.tamano_base, p)) claves.insert(clave_tamano(p.tamano));
        });
    for (auto& pg : m.paginas)
        por_parrafo_del_cuerpo(pg, [&](ParrafoModelo& p) {
            if (!es_titulo_candidato(m.tamano_base, p)) return;
            // claves was filled over the whole document beforehand, so equal size keys get the
            // same level on all pages. Both loops apply the same test, so find always hits. Sizes
            // 24, 18, 14 and 12 give levels 1, 2, 3 and 3.
            auto pos = std::distance(claves.begin(), claves.find(clave_tamano(p.tamano)));
            p.nivel_titulo = static_cast<uint8_t>(std::min<std::ptrdiff_t>(pos + 1, 3));
        });

    // Interlineado de los párrafos de una línea: la mediana de los de varias.
    std::vector<float> razones;
    for (auto& pg : m.paginas)
        por_parrafo_del_cuerpo(pg, [&](ParrafoModelo& p) {
            if (p.lineas < 2 || p.nivel_titulo) return;
            float r = p.interlineado / p.tamano;
            // The range also drops the infinity or NaN that a size of 0 would produce, and NaN
            // would upset the sort below.
            if (r >= 0.9f && r <= 2.5f) razones.push_back(r);
        });
    if (!razones.empty()) {
        std::sort(razones.begin(), razones.end());
        float f = razones[razones.size() / 2];
        for (auto& pg : m.paginas)
            por_parrafo_del_cuerpo(pg, [&](ParrafoModelo& p) {
                if (p.lineas == 1 && !p.nivel_titulo) p.interlineado = f * p.tamano;
            });
    }

    for (auto& pg : m.paginas) ordenar_listas(pg);

    // Márgenes: lo más cerca de cada borde que llega un bloque, de 18 a 144 puntos.
    if (!m.paginas.empty()) {
        float minimos[4];
        bool hay[4] = {false, false, false, false};
        for (const auto& pg : m.paginas)
            for (const auto& b : pg.bloques) {
                CajaBloque c = caja_de_bloque(b);
                // Distances to the left, top, right and bottom edges, in the order that minimos,
                // hay and acotado share. minimos[k] has no value until hay[k] is true.
                float v[4] = {c.x0, pg.alto - c.y1, pg.ancho - c.x1, c.y0};
                for (int k = 0; k < 4; ++k) {
                    if (std::isnan(v[k])) continue;
                    if (!hay[k] || v[k] < minimos[k]) minimos[k] = v[k];
                    hay[k] = true;
                }
            }
        // A la derecha, el final de la línea más larga se queda corto: es el de la tinta de su
        // última letra, no el de su avance, y LibreOffice pide algo más que el avance para no
        // partirla. Una columna un poco ancha como mucho sube alguna palabra; una estrecha
        // parte líneas y el documento crece páginas.
        if (hay[2]) minimos[2] -= kHolguraDerecha;
        float acotado[4];
        for (int k = 0; k < 4; ++k) acotado[k] = hay[k] ? std::clamp(minimos[k], 18.0f, 144.0f) : 72.0f;
        m.margen_izquierdo = acotado[0];
        m.margen_superior = acotado[1];
        m.margen_derecho = acotado[2];
        // Text that stops high on its pages would give a wide bottom margin, so the top margin
        // caps it: a gap of 144 with a top margin of 56 gives 56.
        m.margen_inferior = std::min(acotado[3], std::max(m.margen_superior, 36.0f));
    }

    // Espacio antes de cada bloque, desde el margen superior.
    for (auto& pg : m.paginas) {
        // e is the lower edge of the previous block, or the top margin at the start of a page.
        float e = pg.alto - m.margen_superior;
        for (auto& b : pg.bloques) {
            // Overlapping blocks give a negative gap, which is stored as 0. NaN is tested apart
            // because std::clamp would hand it on.
            float hueco;
            float* destino;
            if (auto* p = std::get_if<ParrafoModelo>(&b)) {
                float prod = 1.15f * p->tamano;
                // A line is at least 1.15 times the size high, with 0.8 of it above the baseline
                // and 0.2 below. Size 10 with spacing 12 gives h 12, so a single line on base 700
                // spans from 709.6 down to 697.6.
                float h = std::isnan(prod) ? p->interlineado : std::max(p->interlineado, prod);
                hueco = e - (p->primera_base + 0.8f * h);
                e = p->ultima_base - 0.2f * h;
                destino = &p->espacio_antes;
            } else {
                CajaBloque c = caja_de_bloque(b);
                hueco = e - c.y1;
                e = c.y0;
                destino = std::visit([](auto& x) { return &x.espacio_antes; }, b);
            }
            *destino = std::isnan(hueco) ? 0.0f : std::clamp(hueco, 0.0f, 400.0f);
        }
    }
}

// Keeps the order and the duplicates of the selection and drops indices past the end without an
// error.
std::vector<uint64_t> indices_validos(const std::optional<std::vector<uint64_t>>& paginas, uint64_t total) {
    std::vector<uint64_t> r;
    if (!paginas) {
        for (uint64_t i = 0; i < total; ++i) r.push_back(i);
        return r;
    }
    for (uint64_t i : *paginas)
        if (i < total) r.push_back(i);
    return r;
}

Resultado<ModeloDocumento> construir_modelo(const pdfium::Documento& pdf, const pdf::Documento* objetos,
                                            const OpcionesModelo& opciones) {
    const pdfium::Pdfium& motor = pdf.pdfium();
    uint64_t n = static_cast<uint64_t>(std::max(0, pdf.paginas()));
    std::vector<uint64_t> lista = indices_validos(opciones.paginas, n);
    ModeloDocumento m;
    for (uint64_t i : lista) {
        BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(pdf, static_cast<int>(i)));
        std::optional<PaginaEditable> editable;
        if (objetos) {
            if (auto e = pagina_editable(*objetos, static_cast<uint32_t>(i + 1))) editable = std::move(*e);
        }
        if (editable) {
            // The editable page is used only if its font list has as many entries as pdfium finds
            // text objects on the page; otherwise the page is modelled without it. The guard g
            // lives in this block alone, so it is released before modelar_pagina runs.
            std::size_t textos = 0;
            auto g = motor.bloquear();
            pdfium::FPDF_PAGE p = pagina.crudo(g);
            int k = g->FPDFPage_CountObjects(p);
            for (int j = 0; j < k; ++j)
                if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(p, j)) == pdfium::FPDF_PAGEOBJ_TEXT) ++textos;
            if (textos != editable->fuentes_por_operacion.size()) editable.reset();
        }
        BRV_PROBAR(PaginaModelo pm, modelar_pagina(pdf, pagina, editable ? &*editable : nullptr, opciones.imagenes));
        m.paginas.push_back(std::move(pm));
    }
    {
        auto g = motor.bloquear();
        pdfium::FPDF_DOCUMENT d = pdf.crudo(g);
        // The first call asks for the size in bytes, which includes the two-byte UTF-16
        // terminator, so 2 means an empty title. The second call fills the buffer. A title made of
        // blanks is ignored.
        unsigned long largo = g->FPDF_GetMetaText(d, "Title", nullptr, 0);
        if (largo > 2 && largo < (1ul << 24)) {
            std::string buf(largo, '\0');
            g->FPDF_GetMetaText(d, "Title", buf.data(), largo);
            if (auto t = pdfium::utf16le_a_utf8(buf); t && caracteres_no_blancos(*t) > 0) m.titulo = std::move(*t);
        }
    }
    medir_modelo(m, lista, n, opciones.fijas);
    return m;
}

Resultado<PdfAbierto> abrir_para_exportar(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                          const std::optional<std::string>& contrasena) {
    // bytes is passed as a copy of the shared pointer because it is still needed below, where it
    // is finally moved.
    auto pdf = pdfium::Documento::abrir(pdfium, bytes, contrasena ? contrasena->c_str() : nullptr);
    if (!pdf) return con_contexto(std::move(pdf).error(), "no se pudo abrir el PDF");
    PdfAbierto r{std::move(*pdf), std::nullopt};
    // Failing to load the objects is not an error: objetos stays empty, and the bytes overload of
    // construir_modelo then passes nullptr, so the pages are modelled without editable data.
    if (auto d = cargar_documento(std::move(bytes))) r.objetos = std::move(*d);
    return r;
}

Resultado<ModeloDocumento> construir_modelo(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                            const std::optional<std::string>& contrasena,
                                            const OpcionesModelo& opciones) {
    BRV_PROBAR(PdfAbierto a, abrir_para_exportar(pdfium, std::move(bytes), contrasena));
    return construir_modelo(a.pdf, a.objetos ? &*a.objetos : nullptr, opciones);
}

}  // namespace brevian::motor::oficina
