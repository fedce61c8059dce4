#include "motor/edicion/analisis/parrafos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include <unicode/uchar.h>

#include "motor/base/orden_total.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor {

namespace {

constexpr float kMax = std::numeric_limits<float>::max();

float minimo(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}
float maximo(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

using utf8::a_u32;

std::u32string recortado(std::string_view s) {
    std::u32string u = a_u32(s);
    std::size_t a = 0, b = u.size();
    while (a < b && utf8::es_espacio(u[a])) ++a;
    while (b > a && utf8::es_espacio(u[b - 1])) --b;
    return u.substr(a, b - a);
}

float factor_de_espacio(const LineaTexto& l) {
    for (const auto& t : l.tramos) {
        if (t.blanco) return 0.6f;
        if (recortado(t.texto).find(U' ') != std::u32string::npos) return 0.6f;
    }
    return 0.2f;
}

LineaTexto cerrar_linea(std::vector<TramoTexto> tramos) {
    LineaTexto l;
    l.base = tramos.front().y;
    l.izquierda = kMax;
    l.derecha = -kMax;
    l.tamano = 0;
    for (const auto& t : tramos) {
        l.izquierda = minimo(l.izquierda, t.x);
        l.derecha = maximo(l.derecha, t.derecha);
        l.tamano = maximo(l.tamano, t.tamano);
    }
    l.tramos = std::move(tramos);
    return l;
}

struct LectorTexto {
    const pdfium::Guardia& g;
    pdfium::FPDF_TEXTPAGE tp;
};

// Texto de cada objeto de texto de la página, en una sola pasada por sus caracteres: lo mismo
// que FPDFTextObj_GetText objeto a objeto, que recorre la página entera cada vez (y con
// decenas de miles de objetos eso es cuadrático). Reglas de esa función: los caracteres del
// objeto, un espacio si el carácter que sigue a uno suyo es un espacio de otro, y un salto de
// línea delante de uno suyo que vuelve, tras algo que no es espacio, a otra altura.
std::unordered_map<pdfium::FPDF_PAGEOBJECT, std::string> textos_por_objeto(const pdfium::Guardia& g,
                                                                          pdfium::FPDF_TEXTPAGE tp) {
    struct Estado {
        int ultimo = -1;      // último carácter suyo
        bool previo = false;  // el último carácter visto fue suyo
        bool salto = false;   // desde entonces hubo algo que no es espacio
        double y = 0;
        std::u32string texto;
    };
    const int n = std::max(g->FPDFText_CountChars(tp), 0);
    std::vector<char32_t> u(static_cast<std::size_t>(n));
    std::vector<pdfium::FPDF_PAGEOBJECT> obj(static_cast<std::size_t>(n));
    // no_espacios[i]: caracteres antes de i que no son espacios.
    std::vector<int> no_espacios(static_cast<std::size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
        u[i] = static_cast<char32_t>(g->FPDFText_GetUnicode(tp, i));
        obj[i] = g->FPDFText_GetTextObject(tp, i);
        no_espacios[i + 1] = no_espacios[i] + (u[i] != U' ' ? 1 : 0);
    }
    std::unordered_map<pdfium::FPDF_PAGEOBJECT, Estado> estados;
    // Lo que hacen con el estado de un objeto los caracteres ajenos de [desde, hasta).
    auto ponerse_al_dia = [&](Estado& e, int hasta) {
        int a = e.ultimo + 1;
        if (a >= hasta) return;
        if (e.previo && u[a] == U' ') {
            e.texto.push_back(U' ');
            e.previo = false;
            e.salto = false;
            ++a;
        }
        if (no_espacios[hasta] - no_espacios[a] > 0) {
            e.previo = false;
            e.salto = true;
        }
    };
    for (int i = 0; i < n; ++i) {
        if (!obj[i]) continue;
        Estado& e = estados[obj[i]];
        ponerse_al_dia(e, i);
        // La altura de la línea: el pie de la caja holgada (origen más el descendente de la
        // fuente), igual en todas las letras de un mismo objeto sobre la misma línea base.
        pdfium::FS_RECTF caja{};
        double y = g->FPDFText_GetLooseCharBox(tp, i, &caja) ? static_cast<double>(caja.bottom) : 0.0;
        if (std::fabs(e.y - y) > 0 && !e.previo && e.salto) {
            e.y = y;
            if (!e.texto.empty()) e.texto += U"\r\n";
        }
        e.previo = true;
        e.salto = false;
        if (u[i]) e.texto.push_back(u[i]);
        e.ultimo = i;
    }
    std::unordered_map<pdfium::FPDF_PAGEOBJECT, std::string> r;
    r.reserve(estados.size());
    for (auto& [o, e] : estados) {
        ponerse_al_dia(e, n);
        std::string s;
        for (char32_t c : e.texto) utf8::anadir(s, c);
        r.emplace(o, std::move(s));
    }
    return r;
}

std::string nombre_fuente(const pdfium::Guardia& g, pdfium::FPDF_FONT f) {
    if (!f) return {};
    std::size_t n = g->FPDFFont_GetBaseFontName(f, nullptr, 0);
    if (n == 0 || n > 4096) return {};
    std::string s(n, '\0');
    if (g->FPDFFont_GetBaseFontName(f, s.data(), n) != n) return {};
    while (!s.empty() && s.back() == '\0') s.pop_back();
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (utf8::siguiente(s, j) == utf8::kReemplazo) return {};
        i = j;
    }
    return s;
}

}  // namespace

const char* nombre_alineacion(Alineacion a) {
    switch (a) {
        case Alineacion::Justificada: return "justificada";
        case Alineacion::Centrada: return "centrada";
        case Alineacion::Derecha: return "derecha";
        default: return "izquierda";
    }
}

std::optional<Alineacion> alineacion_de_nombre(std::string_view s) {
    if (s == "izquierda") return Alineacion::Izquierda;
    if (s == "justificada") return Alineacion::Justificada;
    if (s == "centrada") return Alineacion::Centrada;
    if (s == "derecha") return Alineacion::Derecha;
    return std::nullopt;
}

Resultado<std::vector<TramoTexto>> tramos_de_pagina(const pdfium::Pagina& pagina,
                                                    const PaginaEditable* editable) {
    auto g = pagina.documento().pdfium().bloquear();
    pdfium::FPDF_PAGE p = pagina.crudo(g);
    std::vector<TramoTexto> salida;
    int n = g->FPDFPage_CountObjects(p);
    pdfium::FPDF_TEXTPAGE tp = nullptr;
    std::unordered_map<pdfium::FPDF_PAGEOBJECT, std::string> textos;
    uint64_t indice_texto = 0;
    for (int i = 0; i < n; ++i) {
        pdfium::FPDF_PAGEOBJECT obj = g->FPDFPage_GetObject(p, i);
        if (!obj || g->FPDFPageObj_GetType(obj) != pdfium::FPDF_PAGEOBJ_TEXT) continue;
        if (!tp) {
            tp = g->FPDFText_LoadPage(p);
            if (tp) textos = textos_por_objeto(g, tp);
        }
        auto hallado = textos.find(obj);
        std::string texto = hallado == textos.end() ? std::string() : std::move(hallado->second);
        uint64_t it = indice_texto++;
        if (texto.empty()) continue;
        TramoTexto t;
        t.texto = std::move(texto);
        t.indice_objeto = static_cast<uint64_t>(i);
        t.indice_texto = it;
        pdfium::FS_MATRIX m{};
        if (!g->FPDFPageObj_GetMatrix(obj, &m)) {
            if (tp) g->FPDFText_ClosePage(tp);
            return fallo("PDFium no da la matriz del objeto de texto {}", i);
        }
        t.x = m.e;
        t.y = m.f;
        pdfium::FS_QUADPOINTSF q{};
        if (!g->FPDFPageObj_GetRotatedBounds(obj, &q)) {
            if (tp) g->FPDFText_ClosePage(tp);
            return fallo("PDFium no da los límites del objeto de texto {}", i);
        }
        t.derecha = maximo(maximo(q.x1, q.x2), maximo(q.x3, q.x4));
        pdfium::FPDF_FONT f = g->FPDFTextObj_GetFont(obj);
        t.fuente = nombre_fuente(g, f);
        if (editable && it < editable->fuentes_por_operacion.size() && editable->fuentes_por_operacion[it]) {
            t.recurso_fuente = editable->fuentes_por_operacion[it];
            if (auto d = editable->fuentes.find(*t.recurso_fuente); d != editable->fuentes.end())
                t.fuente_pdf = d->second;
        }
        bool bandera_cursiva = f && (g->FPDFFont_GetFlags(f) & 64) != 0;
        if (t.fuente_pdf) {
            t.negrita = t.fuente_pdf->peso >= 600;
            t.cursiva = t.fuente_pdf->cursiva || bandera_cursiva;
        } else {
            t.negrita = minusculas(t.fuente).find("bold") != std::string::npos;
            if (!t.negrita && f) {
                int w = g->FPDFFont_GetWeight(f);
                t.negrita = w == 600 || w == 700 || w == 800 || w == 900;
            }
            // Sin descripción PDF, el nombre también dice cursiva (Times-Italic sin la bandera).
            t.cursiva = bandera_cursiva || cursiva_de_estilo(quitar_prefijo_subconjunto(t.fuente));
        }
        if (t.recurso_fuente && it < editable->cadenas_por_operacion.size())
            if (auto m = editable->metricas.find(*t.recurso_fuente); m != editable->metricas.end()) {
                std::string juntas;
                for (const auto& c : editable->cadenas_por_operacion[it]) juntas += c;
                t.ancho_codigos = ancho_de_codigos(m->second, juntas);
            }
        unsigned int r = 0, gg = 0, b = 0, a = 0;
        if (g->FPDFPageObj_GetFillColor(obj, &r, &gg, &b, &a) && r <= 255 && gg <= 255 && b <= 255 &&
            a <= 255)
            t.color = {static_cast<uint8_t>(r), static_cast<uint8_t>(gg), static_cast<uint8_t>(b),
                       static_cast<uint8_t>(a)};
        float tam = 0;
        if (!g->FPDFTextObj_GetFontSize(obj, &tam)) tam = 0;
        t.tamano = tam * m.d;
        t.blanco = recortado(t.texto).empty();
        salida.push_back(std::move(t));
    }
    if (tp) g->FPDFText_ClosePage(tp);
    return salida;
}

std::vector<LineaTexto> agrupar_lineas(std::vector<TramoTexto> tramos) {
    std::vector<TramoTexto> blancos, llenos;
    for (auto& t : tramos) (t.blanco ? blancos : llenos).push_back(std::move(t));
    std::stable_sort(llenos.begin(), llenos.end(), [](const TramoTexto& a, const TramoTexto& b) {
        if (clave_total(a.y) != clave_total(b.y)) return menor_total(b.y, a.y);
        return menor_total(a.x, b.x);
    });
    std::vector<std::vector<TramoTexto>> bandas;
    float mayor_banda = 0;  // mayor tamaño de la última banda
    for (auto& t : llenos) {
        if (!bandas.empty()) {
            auto& b = bandas.back();
            float s = maximo(t.tamano, mayor_banda);
            if (0.3f * s > std::fabs(b.front().y - t.y)) {
                mayor_banda = s;
                b.push_back(std::move(t));
                continue;
            }
        }
        bandas.emplace_back();
        mayor_banda = t.tamano;
        bandas.back().push_back(std::move(t));
    }
    std::vector<LineaTexto> lineas;
    for (auto& b : bandas) {
        std::stable_sort(b.begin(), b.end(),
                         [](const TramoTexto& a, const TramoTexto& c) { return menor_total(a.x, c.x); });
        std::vector<TramoTexto> abierta;
        float der = -kMax;
        for (auto& t : b) {
            if (!abierta.empty() &&
                t.x - der > 3.0f * maximo(t.tamano, abierta.back().tamano)) {
                lineas.push_back(cerrar_linea(std::move(abierta)));
                abierta.clear();
                der = -kMax;
            }
            der = maximo(der, t.derecha);
            abierta.push_back(std::move(t));
        }
        if (!abierta.empty()) lineas.push_back(cerrar_linea(std::move(abierta)));
    }
    // Cada blanco va a la primera línea (en su orden) que lo recoge; las candidatas salen de
    // las líneas ordenadas por su base, dentro del mayor alcance vertical de todas.
    std::vector<std::size_t> por_base;
    float alcance = 0;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (std::isnan(lineas[i].base)) continue;
        por_base.push_back(i);
        alcance = maximo(alcance, 0.3f * lineas[i].tamano);
    }
    std::sort(por_base.begin(), por_base.end(),
              [&](std::size_t a, std::size_t b) { return lineas[a].base < lineas[b].base; });
    for (auto& t : blancos) {
        if (std::isnan(t.y)) continue;
        auto desde = std::lower_bound(por_base.begin(), por_base.end(), t.y - alcance - 1,
                                      [&](std::size_t i, float v) { return lineas[i].base < v; });
        std::size_t elegida = lineas.size();
        for (auto it = desde; it != por_base.end() && lineas[*it].base <= t.y + alcance + 1; ++it) {
            const LineaTexto& l = lineas[*it];
            if (*it < elegida && 0.3f * l.tamano > std::fabs(l.base - t.y) && t.x >= l.izquierda - 0.5f &&
                t.x <= l.derecha + 0.5f)
                elegida = *it;
        }
        if (elegida < lineas.size()) lineas[elegida].tramos.push_back(std::move(t));
    }
    for (auto& l : lineas)
        std::stable_sort(l.tramos.begin(), l.tramos.end(), [](const TramoTexto& a, const TramoTexto& b) {
            if (clave_total(a.x) != clave_total(b.x)) return menor_total(a.x, b.x);
            return !a.blanco && b.blanco;
        });
    return lineas;
}

namespace {

// Anchura de la primera palabra de una línea: la de su primer tramo con texto, repartida por
// caracteres si el tramo lleva más de una palabra.
float ancho_primera_palabra(const LineaTexto& l) {
    for (const auto& t : l.tramos) {
        if (t.blanco) continue;
        const std::u32string u = recortado(t.texto);
        std::size_t fin = 0;
        while (fin < u.size() && !utf8::es_espacio(u[fin])) ++fin;
        const float ancho = t.derecha - t.x;
        if (u.empty() || !(ancho > 0)) return 0;
        return fin >= u.size() ? ancho : ancho * static_cast<float>(fin) / static_cast<float>(u.size());
    }
    return 0;
}

// ¿Acaba la línea en un guion? La palabra partida sigue en la de abajo.
bool acaba_en_guion(const LineaTexto& l) {
    for (auto t = l.tramos.rbegin(); t != l.tramos.rend(); ++t) {
        if (t->blanco) continue;
        const std::u32string u = recortado(t->texto);
        return !u.empty() && (u.back() == U'-' || u.back() == U'\u00AD' || u.back() == U'\u2010');
    }
    return false;
}

// ¿Podría `b` ser la línea siguiente a `a` en su columna? El mismo cuerpo, solapadas y entre
// 0,3 y 1,75 cuerpos más abajo.
bool continua(const LineaTexto& a, const LineaTexto& b) {
    const float m = b.tamano, d = a.base - b.base;
    return std::fabs(a.tamano - m) < 0.5f && b.izquierda < a.derecha && b.derecha > a.izquierda && 0.3f * m < d &&
           d < 1.75f * m;
}

// ¿Empieza el texto de `a` en `x` tras un hueco de al menos medio cuerpo, como el que sigue a
// la marca de una lista? Sus continuaciones se alinean ahí sin ser sangría de primera línea.
bool texto_tras_marca_en(const LineaTexto& a, float x, float holgura) {
    const TramoTexto* previo = nullptr;
    for (const auto& t : a.tramos) {
        if (t.blanco) continue;
        if (previo && t.x - previo->derecha >= 0.5f * a.tamano && std::fabs(t.x - x) < holgura) return true;
        previo = &t;
    }
    return false;
}

// La línea que sigue a cada una en su columna, si la hay.
std::vector<std::optional<std::size_t>> siguientes(const std::vector<LineaTexto>& lineas) {
    std::vector<std::optional<std::size_t>> r(lineas.size());
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const LineaTexto& a = lineas[i];
        if (!std::isfinite(a.base) || !(a.tamano > 0)) continue;
        // Las líneas van de arriba abajo: pasado 1,75 cuerpos (con margen) ya no hay ninguna.
        for (std::size_t j = i + 1; j < lineas.size(); ++j) {
            const LineaTexto& b = lineas[j];
            if (b.base < a.base - 2.0f * std::max(a.tamano, b.tamano)) break;
            if (continua(a, b)) {
                r[i] = j;
                break;
            }
        }
    }
    return r;
}

}  // namespace

std::vector<ParrafoTexto> agrupar_parrafos(std::vector<LineaTexto> lineas) {
    std::vector<ParrafoTexto> ps;
    // Cada línea va al último párrafo que la admite. Solo puede admitirla uno cuya última
    // línea esté entre 0,3 y 1,75 cuerpos por encima: los párrafos se buscan por la base de su
    // última línea, con algo de margen, y luego se aplica la regla exacta.
    using Indice = std::multimap<float, std::size_t>;
    Indice por_base;
    std::vector<Indice::iterator> en_indice;
    // De cada línea: el paso hasta la que la sigue y el borde izquierdo de esa.
    std::vector<std::optional<std::pair<float, float>>> despues(lineas.size());
    {
        auto sig = siguientes(lineas);
        for (std::size_t i = 0; i < lineas.size(); ++i)
            if (sig[i]) despues[i] = std::pair(lineas[i].base - lineas[*sig[i]].base, lineas[*sig[i]].izquierda);
    }
    auto admite = [&despues](const ParrafoTexto& p, const LineaTexto& ln, std::size_t k) {
        float m = ln.tamano, b = ln.base, l = ln.izquierda, r = ln.derecha, c = (l + r) / 2;
        const LineaTexto& F = p.lineas.front();
        const LineaTexto& L = p.lineas.back();
        std::size_t n = p.lineas.size();
        if (!(l < L.derecha && r > L.izquierda)) return false;
        if (!(std::fabs(L.tamano - m) < 0.5f)) return false;
        float d = L.base - b;
        if (!(0.3f * m < d && d < 1.75f * m)) return false;
        const float paso = n >= 2 ? (F.base - L.base) / static_cast<float>(n - 1) : 0.0f;
        if (n >= 2 && !(std::fabs(d - paso) < 0.25f * m)) return false;

        // Donde el productor acaba un párrafo, el que sigue empieza aparte.
        const float holgura = std::max(0.15f * m, 3.0f);
        const float hueco = std::max(0.12f * m, 1.0f);
        // Un hueco mayor que el paso de las líneas (el del párrafo, o con una sola línea el
        // que sigue a la nueva).
        if (n >= 2 && d - paso > hueco) return false;
        if (n == 1 && despues[k] && d - despues[k]->first > hueco) return false;
        // Líneas centradas: los bordes no dicen nada.
        const bool centrada = std::fabs(L.izquierda - l) >= holgura &&
                              std::fabs((L.izquierda + L.derecha) / 2 - c) < 2 * std::max(0.15f * m, 1.5f);
        // Una sangría de primera línea: la nueva entra más que el cuerpo del párrafo (con la
        // primera alineada con él o sangrada igual), o más que la que la sigue cuando el
        // párrafo solo tiene una línea, alineada con esa.
        if (!centrada && !texto_tras_marca_en(L, l, holgura)) {
            if (n >= 2) {
                const float cuerpo = p.lineas[1].izquierda;
                bool alineado = std::fabs(F.izquierda - cuerpo) < holgura || std::fabs(F.izquierda - l) < holgura;
                for (std::size_t i = 2; i < n; ++i)
                    if (std::fabs(p.lineas[i].izquierda - cuerpo) >= holgura) alineado = false;
                if (alineado && l - cuerpo >= holgura) return false;
            } else if (despues[k] && l - despues[k]->second >= holgura &&
                       std::fabs(F.izquierda - despues[k]->second) < holgura) {
                return false;
            }
        }
        // Una última línea corta: la primera palabra de la nueva habría cabido en ella. Solo
        // con el texto alineado a la izquierda.
        if (!centrada && l <= L.izquierda + holgura && !acaba_en_guion(L)) {
            float derecha = r;
            for (const auto& x : p.lineas) derecha = maximo(derecha, x.derecha);
            if (L.derecha + 0.25f * m + ancho_primera_palabra(ln) + std::max(0.3f * m, 2.0f) < derecha) return false;
        }

        if (n == 1 && std::fabs(L.izquierda - l) <= 8 * m) return true;
        if (std::fabs(L.derecha - r) < std::max(0.15f * m, 1.5f)) return true;
        if (n == 1 && std::fabs(L.izquierda - l) < 0.75f * m + 6) return true;
        if (n >= 2 && std::fabs(p.lineas[1].izquierda - l) < holgura) return true;
        if (std::fabs((L.izquierda + L.derecha) / 2 - c) < 2 * std::max(0.15f * m, 1.5f)) return true;
        return false;
    };
    for (std::size_t k = 0; k < lineas.size(); ++k) {
        auto& ln = lineas[k];
        const float m = ln.tamano, b = ln.base;
        std::size_t elegido = ps.size();
        if (m > 0 && std::isfinite(m) && std::isfinite(b)) {
            const float holgura = 0.05f * m + 1e-3f * (std::fabs(b) + 1);
            auto fin = por_base.upper_bound(b + 1.75f * m + holgura);
            for (auto it = por_base.lower_bound(b + 0.3f * m - holgura); it != fin; ++it)
                if ((elegido == ps.size() || it->second > elegido) && admite(ps[it->second], ln, k))
                    elegido = it->second;
        }
        if (elegido < ps.size()) {
            ps[elegido].lineas.push_back(std::move(ln));
            if (en_indice[elegido] != por_base.end()) por_base.erase(en_indice[elegido]);
            en_indice[elegido] = por_base.emplace(b, elegido);
            continue;
        }
        ParrafoTexto p;
        p.izquierda = ln.izquierda;
        p.marco_izquierda = ln.izquierda;
        p.marco_derecha = ln.derecha;
        p.lineas.push_back(std::move(ln));
        ps.push_back(std::move(p));
        // Un párrafo con una base que no es finita nunca admite otra línea: no se indexa.
        en_indice.push_back(std::isfinite(b) ? por_base.emplace(b, ps.size() - 1) : por_base.end());
    }
    return ps;
}

namespace {
bool alineados(const std::vector<float>& v, float t) {
    if (v.empty()) return true;
    float mn = kMax, mx = -kMax;
    for (float x : v) {
        mn = minimo(mn, x);
        mx = maximo(mx, x);
    }
    return t > mx - mn;
}
float media(const std::vector<float>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (float x : v) s += x;
    return static_cast<float>(s / static_cast<double>(v.size()));
}
}  // namespace

void detectar_alineacion(ParrafoTexto& p, float p0, float p1) {
    float v = 0;
    for (const auto& l : p.lineas) v = maximo(v, l.tamano);
    std::size_t n = p.lineas.size();
    if (n == 0) return;
    if (n == 1) {
        const auto& ln = p.lineas[0];
        float l = ln.izquierda, r = ln.derecha, c = (l + r) / 2, t = std::max(0.3f * v, 2.5f);
        p.izquierda = l;
        p.sangria = 0;
        if (std::fabs(l - p0) < t) {
            p.alineacion = Alineacion::Izquierda;
            p.marco_izquierda = l;
            p.marco_derecha = maximo(r, p1);
        } else if (std::fabs(r - p1) < t) {
            p.alineacion = Alineacion::Derecha;
            p.marco_izquierda = minimo(p0, l);
            p.marco_derecha = r;
        } else if (std::fabs(c - (p0 + p1) / 2) < 2 * t) {
            p.alineacion = Alineacion::Centrada;
            float w = std::max((r - l) / 2, std::min(c - p0, p1 - c));
            p.marco_izquierda = c - w;
            p.marco_derecha = c + w;
        } else {
            p.alineacion = Alineacion::Izquierda;
            p.marco_izquierda = l;
            p.marco_derecha = maximo(r, p1);
        }
        return;
    }
    float t = std::max(0.12f * v, 1.0f);
    std::vector<float> L, R, C;
    for (const auto& ln : p.lineas) {
        L.push_back(ln.izquierda);
        R.push_back(ln.derecha);
        C.push_back((ln.izquierda + ln.derecha) / 2);
    }
    std::vector<float> L2(L.begin() + 1, L.end()), R2(R.begin(), R.end() - 1);
    bool aL = alineados(L, t), aR = alineados(R, t), aC = alineados(C, t), aL2 = alineados(L2, t),
         aR2 = alineados(R2, t);
    float maxR = -kMax;
    for (float x : R) maxR = maximo(maxR, x);
    std::optional<Alineacion> a;
    auto paso4 = [&] { return aR ? (aL ? Alineacion::Izquierda : Alineacion::Derecha) : Alineacion::Izquierda; };
    if (aC && !aL && !aR) a = Alineacion::Centrada;
    if (!a && aR && !aL) a = Alineacion::Derecha;
    if (!a) {
        if (!aL2) {
            a = aC ? Alineacion::Centrada : (aR ? Alineacion::Derecha : Alineacion::Izquierda);
        } else {
            bool e = aR2 && (maxR - t > R.back());
            if (n > 2) {
                a = e ? Alineacion::Justificada : paso4();
            } else {
                auto h1 = huecos_de_linea(p.lineas[0]);
                auto h2 = huecos_de_linea(p.lineas[1]);
                bool just = e && !h1.empty() && std::fabs(R[0] - p1) < t &&
                            (h2.empty() ? media(h1) > 0.33f * v : media(h1) > 0.04f * v + media(h2));
                a = just ? Alineacion::Justificada : paso4();
            }
        }
    }
    p.alineacion = *a;
    if (*a == Alineacion::Izquierda || *a == Alineacion::Justificada) {
        float mn = kMax;
        for (float x : L2) mn = minimo(mn, x);
        p.izquierda = mn;
        p.sangria = L[0] - mn;
        if (std::fabs(p.sangria) < t) p.sangria = 0;
        p.marco_izquierda = mn;
        p.marco_derecha = maxR;
    } else if (*a == Alineacion::Derecha) {
        float mn = kMax;
        for (float x : L) mn = minimo(mn, x);
        p.izquierda = mn;
        p.sangria = 0;
        p.marco_izquierda = mn;
        p.marco_derecha = maxR;
    } else {
        float k = media(C), h = 0;
        for (const auto& ln : p.lineas) h = maximo(h, ln.derecha - ln.izquierda);
        h /= 2;
        p.izquierda = k - h;
        p.sangria = 0;
        p.marco_izquierda = k - h;
        p.marco_derecha = k + h;
    }
}

Resultado<std::vector<ParrafoTexto>> analizar_parrafos(const pdfium::Pagina& pagina,
                                                       const PaginaEditable* editable) {
    BRV_PROBAR(auto tramos, tramos_de_pagina(pagina, editable));
    auto lineas = agrupar_lineas(std::move(tramos));
    float p0 = kMax, p1 = -kMax;
    for (const auto& l : lineas) {
        p0 = minimo(p0, l.izquierda);
        p1 = maximo(p1, l.derecha);
    }
    auto ps = agrupar_parrafos(std::move(lineas));
    for (auto& p : ps) detectar_alineacion(p, p0, p1);
    return ps;
}

Resultado<std::vector<ParrafoTexto>> parrafos_de_pagina(const pdfium::Pagina& pagina) {
    return analizar_parrafos(pagina, nullptr);
}

std::vector<float> huecos_de_linea(const LineaTexto& l) {
    float f = factor_de_espacio(l);
    std::vector<float> h;
    const TramoTexto* p = nullptr;
    bool hubo_blanco = false;
    for (const auto& t : l.tramos) {
        if (t.blanco) {
            hubo_blanco = true;
            continue;
        }
        if (p) {
            float g = t.x - p->derecha;
            if (hubo_blanco || g > t.tamano * f) h.push_back(g);
        }
        hubo_blanco = false;
        p = &t;
    }
    return h;
}

std::vector<std::pair<char32_t, std::size_t>> texto_de_linea(const LineaTexto& l) {
    float f = factor_de_espacio(l);
    std::vector<std::pair<char32_t, std::size_t>> out;
    std::optional<std::size_t> p;
    for (std::size_t i = 0; i < l.tramos.size(); ++i) {
        const auto& t = l.tramos[i];
        if (t.blanco) {
            if (!out.empty() && out.back().first != U' ') out.emplace_back(U' ', i);
            continue;
        }
        std::u32string u = a_u32(t.texto);
        if (p && t.x - l.tramos[*p].derecha > t.tamano * f && !out.empty() && out.back().first != U' ' &&
            !(u.size() > 0 && u[0] == U' '))
            out.emplace_back(U' ', *p);
        // PDFium da a veces el espacio de separación a los dos tramos vecinos: uno basta.
        for (char32_t c : u) {
            if (c == U' ' && !out.empty() && out.back().first == U' ') continue;
            out.emplace_back(c, i);
        }
        p = i;
    }
    return out;
}

std::string cadena_de_linea(const LineaTexto& l) {
    std::vector<CajaCaracter> c;
    for (auto [ch, i] : texto_de_linea(l)) c.emplace_back(ch, i);
    return texto_de_cajas(std::move(c));
}

std::vector<std::tuple<std::size_t, char32_t, std::size_t>> texto_de_parrafo(const ParrafoTexto& p) {
    std::vector<std::tuple<std::size_t, char32_t, std::size_t>> out;
    for (std::size_t k = 0; k < p.lineas.size(); ++k) {
        auto l = texto_de_linea(p.lineas[k]);
        std::size_t a = 0;
        while (a < l.size() && l[a].first == U' ') ++a;
        if (!out.empty() && std::get<1>(out.back()) == U'-') {
        } else if (!out.empty() && std::get<1>(out.back()) != U' ') {
            out.emplace_back(std::get<0>(out.back()), U' ', std::get<2>(out.back()));
        }
        std::size_t b = l.size();
        while (b > a && l[b - 1].first == U' ') --b;
        for (std::size_t i = a; i < b; ++i) out.emplace_back(k, l[i].first, l[i].second);
    }
    return out;
}

std::string cadena_de_parrafo(const ParrafoTexto& p) {
    std::string s;
    for (const auto& t : texto_de_parrafo(p)) utf8::anadir(s, std::get<1>(t));
    return s;
}

float interlineado_de_parrafo(const ParrafoTexto& p) {
    if (p.lineas.empty()) return 0;
    if (p.lineas.size() == 1) return 1.2f * p.lineas[0].tamano;
    return (p.lineas.front().base - p.lineas.back().base) / static_cast<float>(p.lineas.size() - 1);
}

float izquierda_de_parrafo(const ParrafoTexto& p) {
    float v = kMax;
    for (const auto& l : p.lineas) v = minimo(v, l.izquierda);
    return v;
}
float derecha_de_parrafo(const ParrafoTexto& p) {
    float v = -kMax;
    for (const auto& l : p.lineas) v = maximo(v, l.derecha);
    return v;
}

}  // namespace brevian::motor
