#include "motor/edicion/analisis/parrafos.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

std::string texto_de_objeto(const pdfium::Guardia& g, pdfium::FPDF_PAGEOBJECT obj,
                            pdfium::FPDF_TEXTPAGE tp) {
    unsigned long n = g->FPDFTextObj_GetText(obj, tp, nullptr, 0);
    if (n == 0 || n > (1u << 26)) return {};
    std::string buf(n, '\0');
    unsigned long m = g->FPDFTextObj_GetText(obj, tp, reinterpret_cast<pdfium::FPDF_WCHAR*>(buf.data()), n);
    if (m == 0 || m > n) return {};
    buf.resize(m);
    auto u = pdfium::utf16le_a_utf8(buf);
    if (!u) return {};
    while (!u->empty() && u->back() == '\0') u->pop_back();
    return *u;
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
    uint64_t indice_texto = 0;
    for (int i = 0; i < n; ++i) {
        pdfium::FPDF_PAGEOBJECT obj = g->FPDFPage_GetObject(p, i);
        if (!obj || g->FPDFPageObj_GetType(obj) != pdfium::FPDF_PAGEOBJ_TEXT) continue;
        if (!tp) tp = g->FPDFText_LoadPage(p);
        std::string texto = texto_de_objeto(g, obj, tp);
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
    for (auto& t : llenos) {
        if (!bandas.empty()) {
            auto& b = bandas.back();
            float s = t.tamano;
            for (const auto& u : b) s = maximo(s, u.tamano);
            if (0.3f * s > std::fabs(b.front().y - t.y)) {
                b.push_back(std::move(t));
                continue;
            }
        }
        bandas.emplace_back();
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
    for (auto& t : blancos) {
        for (auto& l : lineas) {
            if (0.3f * l.tamano > std::fabs(l.base - t.y) && t.x >= l.izquierda - 0.5f &&
                t.x <= l.derecha + 0.5f) {
                l.tramos.push_back(std::move(t));
                break;
            }
        }
    }
    for (auto& l : lineas)
        std::stable_sort(l.tramos.begin(), l.tramos.end(), [](const TramoTexto& a, const TramoTexto& b) {
            if (clave_total(a.x) != clave_total(b.x)) return menor_total(a.x, b.x);
            return !a.blanco && b.blanco;
        });
    return lineas;
}

std::vector<ParrafoTexto> agrupar_parrafos(std::vector<LineaTexto> lineas) {
    std::vector<ParrafoTexto> ps;
    for (auto& ln : lineas) {
        float m = ln.tamano, b = ln.base, l = ln.izquierda, r = ln.derecha, c = (l + r) / 2;
        bool puesta = false;
        for (std::size_t k = ps.size(); k-- > 0;) {
            ParrafoTexto& p = ps[k];
            const LineaTexto& F = p.lineas.front();
            const LineaTexto& L = p.lineas.back();
            std::size_t n = p.lineas.size();
            if (!(l < L.derecha && r > L.izquierda)) continue;
            if (!(std::fabs(L.tamano - m) < 0.5f)) continue;
            float d = L.base - b;
            if (!(0.3f * m < d && d < 1.75f * m)) continue;
            if (n >= 2 && !(std::fabs(d - (F.base - L.base) / static_cast<float>(n - 1)) < 0.25f * m))
                continue;
            bool ok = false;
            if (n == 1 && std::fabs(L.izquierda - l) <= 8 * m) ok = true;
            if (std::fabs(L.derecha - r) < std::max(0.15f * m, 1.5f)) ok = true;
            if (n == 1 && std::fabs(L.izquierda - l) < 0.75f * m + 6) ok = true;
            if (n >= 2 && std::fabs(p.lineas[1].izquierda - l) < std::max(0.15f * m, 3.0f)) ok = true;
            if (std::fabs((L.izquierda + L.derecha) / 2 - c) < 2 * std::max(0.15f * m, 1.5f)) ok = true;
            if (!ok) continue;
            p.lineas.push_back(std::move(ln));
            puesta = true;
            break;
        }
        if (!puesta) {
            ParrafoTexto p;
            p.izquierda = l;
            p.marco_izquierda = l;
            p.marco_derecha = r;
            p.lineas.push_back(std::move(ln));
            ps.push_back(std::move(p));
        }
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
