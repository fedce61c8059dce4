/*
 * Rounds and keys font sizes, reads list markers, picks readable font families and turns measured
 * positions into margins. Text is walked by decoded character, not by byte, so counts, trims and
 * marker lengths share one unit. detectar_marcador leans on es_numero_romano, and that on
 * valores_romanos; agrupar_posiciones sorts and splits its values and leaves the averaging to
 * medidas_de_elementos. The functions keep no changing state between calls.
 */
#include "motor/oficina/apoyo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <unicode/uchar.h>

#include "motor/base/orden_total.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/fuentes/catalogo.hpp"

namespace brevian::motor::oficina {

// The generic lambda reads the same four fields from whichever alternative b holds, so a new block
// type needs x0, y0, x1 and y1 or this stops compiling.
CajaBloque caja_de_bloque(const BloqueModelo& b) {
    return std::visit([](const auto& x) { return CajaBloque{x.x0, x.y0, x.x1, x.y1}; }, b);
}

int64_t redondear(float v) {
    if (std::isnan(v)) return 0;
    double r = std::round(static_cast<double>(v));
    // The limit is 2^63 as a double, hence >=: converting a value of that size to int64_t is
    // undefined behaviour, so it has to be caught before the cast.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(r);
}

int32_t clave_tamano(float tamano) {
    int64_t k = redondear(tamano * 2.0f);
    return static_cast<int32_t>(std::clamp<int64_t>(k, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

std::string hexadecimal(const Color& c, bool mayusculas) {
    const char* k = mayusculas ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string s;
    for (uint8_t v : c) {
        s += k[v >> 4];
        s += k[v & 15];
    }
    return s;
}

std::size_t caracteres_no_blancos(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();)
        if (!utf8::es_espacio(utf8::siguiente(s, i))) ++n;
    return n;
}

std::size_t caracteres(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utf8::siguiente(s, i);
    return n;
}

std::string recortar(std::string_view s) {
    std::u32string u = utf8::a_u32(s);
    std::size_t a = 0, b = u.size();
    while (a < b && utf8::es_espacio(u[a])) ++a;
    while (b > a && utf8::es_espacio(u[b - 1])) --b;
    return texto_de_caracteres(std::vector<char32_t>(u.begin() + a, u.begin() + b));
}

std::string texto_de_tramos(const std::vector<TramoModelo>& tramos) {
    std::string s;
    for (const auto& t : tramos) s += t.texto;
    return s;
}

namespace {

bool es_vineta(char32_t c) {
    static constexpr char32_t kVinetas[] = {0x2A,   0x2D,   0xB7,   0x2013, 0x2014, 0x2022, 0x2023, 0x2043,
                                            0x2192, 0x25A0, 0x25A1, 0x25AA, 0x25AB, 0x25B8, 0x25BA, 0x25C6,
                                            0x25CB, 0x25CF, 0x25E6, 0x2666, 0x2713, 0x2714, 0x2756, 0x27A2};
    return std::find(std::begin(kVinetas), std::end(kVinetas), c) != std::end(kVinetas);
}

std::string a_utf8(std::u32string_view u) {
    std::string s;
    for (char32_t c : u) utf8::anadir(s, c);
    return s;
}

bool minuscula(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool mayuscula(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool alfabetico(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }

// Viñetas de las fuentes Symbol y Wingdings (uso privado), como las dan los PDF de Word y
// LibreOffice: valen por su carácter Unicode.
char32_t vineta_de_simbolo(char32_t c) { return c == 0xF0B7 ? 0x2022 : c == 0xF0A7 ? 0x25AA : 0; }

}  // namespace

// Tries a bullet first, then a short token closed by ")" or "." and one space. The token is tested
// as digits, Roman numeral and single letter, in that order: "i." becomes Roman 1, while "v)"
// becomes letter 22, because es_numero_romano turns down single letters other than i. "12. Texto"
// gives texto "12.", numero 12 and consumidos 4.
std::optional<MarcaDetectada> detectar_marcador(std::string_view texto) {
    std::u32string u = utf8::a_u32(texto);
    if (u.size() < 3) return std::nullopt;
    char32_t simbolo = vineta_de_simbolo(u[0]);
    if ((es_vineta(u[0]) || simbolo) && (u[1] == U' ' || u[1] == U'\t') && !utf8::es_espacio(u[2]))
        return MarcaDetectada{a_utf8(std::u32string(1, simbolo ? simbolo : u[0])), 0x2022, 0, false, 2};
    std::size_t p = u.find_first_of(U").");
    // Asking for p + 3 characters guarantees that u[p + 1] and u[p + 2] exist. "1.2 Texto" fails
    // here, since no blank follows the first dot.
    if (p == std::u32string::npos || p < 1 || p > 4 || u.size() < p + 3 || u[p + 1] != U' ' ||
        utf8::es_espacio(u[p + 2]))
        return std::nullopt;
    std::u32string ficha = u.substr(0, p);
    MarcaDetectada m{a_utf8(u.substr(0, p + 1)), U'1', 0, true, p + 2};
    if (std::all_of(ficha.begin(), ficha.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
        uint64_t v = 0;
        for (char32_t c : ficha) v = v * 10 + (c - U'0');
        if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
        m.numero = static_cast<uint32_t>(v);
        return m;
    }
    if (auto r = es_numero_romano(a_utf8(ficha))) {
        m.estilo = std::all_of(ficha.begin(), ficha.end(), minuscula) ? U'i' : U'I';
        m.numero = *r;
        return m;
    }
    if (ficha.size() == 1 && ficha[0] < 0x80 && std::isalpha(static_cast<int>(ficha[0]))) {
        bool baja = ficha[0] >= U'a';
        m.estilo = baja ? U'a' : U'A';
        m.numero = ficha[0] - (baja ? U'a' : U'A') + 1;
        return m;
    }
    return std::nullopt;
}

std::vector<uint32_t> valores_romanos(std::string_view texto) {
    std::vector<uint32_t> v;
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        // Whatever is not i, v, x or l counts as 100, so the caller has to screen the letters
        // first, as es_numero_romano does.
        v.push_back(c == U'i' ? 1 : c == U'v' ? 5 : c == U'x' ? 10 : c == U'l' ? 50 : 100);
    }
    return v;
}

// Takes one to six letters out of i, v, x, l and c, in a single case. A value smaller than the one
// after it is subtracted, so "xiv" gives 10 - 1 + 5 = 14.
std::optional<uint32_t> es_numero_romano(std::string_view t) {
    if (t.empty() || t.size() > 6) return std::nullopt;
    auto todos = [&](std::string_view letras) {
        return std::all_of(t.begin(), t.end(), [&](char c) { return letras.find(c) != std::string_view::npos; });
    };
    if (!todos("ivxlc") && !todos("IVXLC")) return std::nullopt;
    if (t.size() == 1 && t != "i" && t != "I") return std::nullopt;
    auto v = valores_romanos(t);
    int64_t s = 0;
    for (std::size_t i = 0; i < v.size(); ++i)
        s += (i + 1 < v.size() && v[i + 1] > v[i]) ? -int64_t{v[i]} : int64_t{v[i]};
    if (s <= 0) return std::nullopt;
    return static_cast<uint32_t>(s);
}

// n counts characters, the unit of MarcaDetectada::consumidos. If n exceeds the length, the result
// is empty.
std::string resto_de_texto(std::string_view texto, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < texto.size(); ++k) utf8::siguiente(texto, i);
    return std::string(texto.substr(i));
}

// The indices must be valid in tramos, since access is unchecked. An empty run still weighs 1, so
// it can decide the size when there is nothing else. The winning key is halved: 11.3 has key 23
// and comes back as 11.5.
float tamano_dominante(const std::vector<std::size_t>& indices, const std::vector<TramoTexto>& tramos) {
    std::map<int32_t, uint64_t> pesos;
    for (std::size_t i : indices)
        pesos[clave_tamano(tramos[i].tamano)] += std::max<uint64_t>(1, caracteres(tramos[i].texto));
    if (pesos.empty()) return 10.0f;
    auto mejor = pesos.begin();
    for (auto it = pesos.begin(); it != pesos.end(); ++it)
        if (it->second >= mejor->second) mejor = it;  // en orden ascendente: empate al mayor
    return static_cast<float>(mejor->first) * 0.5f;
}

// Can work on bytes because ASCII digits never occur inside a multibyte UTF-8 sequence. Digits are
// replaced one by one: "Página 3" and "Página 7" share the key "Página #", while "Página 10" gives
// "Página ##".
std::string clave_de_repeticion(std::string_view texto) {
    std::string s(texto);
    for (char& c : s)
        if (c >= '0' && c <= '9') c = '#';
    std::string r;
    for (std::string_view trozo : trozos_entre_espacios(s)) {
        if (!r.empty()) r += ' ';
        r += trozo;
    }
    return r;
}

std::vector<float> medidas_de_elementos(std::vector<std::vector<float>> grupos) {
    std::vector<float> r;
    r.reserve(grupos.size());
    for (const auto& g : grupos) {
        // Starting from -0.0 keeps the sign of a group made of negative zeros. An empty group
        // would give NaN; agrupar_posiciones never makes one.
        float s = -0.0f;
        for (float v : g) s += v;
        r.push_back(s / static_cast<float>(g.size()));
    }
    return r;
}

std::vector<float> agrupar_posiciones(std::vector<float> valores, float tolerancia) {
    // menor_total replaces <, which with NaN does not give the strict weak ordering that sorting
    // needs.
    std::stable_sort(valores.begin(), valores.end(), menor_total);
    std::vector<std::vector<float>> grupos;
    // The distance is taken from the last value of the group, not the first, so chains can grow:
    // 10, 13 and 16 with tolerance 4 form one group of mean 13. A NaN fails the test and opens its
    // own group.
    for (float v : valores) {
        if (!grupos.empty() && v - grupos.back().back() <= tolerancia)
            grupos.back().push_back(v);
        else
            grupos.push_back({v});
    }
    return medidas_de_elementos(std::move(grupos));
}

bool es_titulo_candidato(float tamano_base, const ParrafoModelo& p) {
    // Written as !(>=) so that a NaN size is refused too. With a base of 10 a title needs about
    // 10.6, and the letter test below keeps out a large "2024".
    if (p.lineas > 3 || !(p.tamano >= 1.06f * tamano_base)) return false;
    std::u32string u = utf8::a_u32(texto_de_tramos(p.tramos));
    if (u.size() > 200) return false;
    return std::any_of(u.begin(), u.end(), [](char32_t c) {
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || (c >= 0xAA && alfabetico(c));
    });
}

std::optional<std::size_t> texto_con_mas_caracteres(const std::vector<TramoModelo>& tramos) {
    std::optional<std::size_t> mejor;
    std::size_t mas = 0;
    for (std::size_t i = 0; i < tramos.size(); ++i) {
        std::size_t n = caracteres_no_blancos(tramos[i].texto);
        if (!mejor || n >= mas) {
            mejor = i;
            mas = n;
        }
    }
    return mejor;
}

namespace {

std::string quitar_sufijos(std::string s) {
    for (std::string_view suf : {"PSMT", "MT", "PS"})
        while (s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0)
            s.resize(s.size() - suf.size());
    return s;
}

// A space goes in between lower and upper case ("OpenSans" gives "Open Sans"), between letter and
// digit, and before the last capital of a run when lower case follows ("PTSans" gives "PT Sans").
// At the end a blank stands in for the next character, so a final "ABC" stays whole.
std::string separar_palabras(std::string_view nombre) {
    std::u32string u = utf8::a_u32(nombre);
    std::u32string r;
    for (std::size_t i = 0; i < u.size(); ++i) {
        if (i >= 1) {
            char32_t a = u[i - 1], c = u[i], n = i + 1 < u.size() ? u[i + 1] : U' ';
            if ((minuscula(a) && mayuscula(c)) || (alfabetico(a) && c >= U'0' && c <= U'9') ||
                (mayuscula(a) && mayuscula(c) && minuscula(n)))
                r.push_back(U' ');
        }
        r.push_back(u[i]);
    }
    return a_utf8(r);
}

}  // namespace

FamiliaFuente familia_de_fuente(const TramoTexto& t) {
    std::string nombre;
    bool fija = false, sin_serifa = false;
    if (t.fuente_pdf) {
        nombre = t.fuente_pdf->familia ? *t.fuente_pdf->familia : t.fuente_pdf->nombre_base;
        fija = t.fuente_pdf->monoespaciada;
        sin_serifa = t.fuente_pdf->clase_serifa == ClaseSerifa::SinSerifa;
    } else {
        nombre = quitar_prefijo_subconjunto(t.fuente);
    }
    // The subset prefix has to go before the cut at "+", which would otherwise keep the prefix and
    // drop the name. Suffixes are matched in capitals, so they go before lowercasing.
    // "TimesNewRomanPS-BoldMT" is cut to "TimesNewRomanPS", loses PS and is found in the table as
    // "timesnewroman".
    nombre = std::string(quitar_prefijo_subconjunto(nombre));
    nombre = quitar_sufijos(nombre.substr(0, nombre.find_first_of("+,-")));
    std::string bajo = minusculas(nombre);
    FamiliaFuente r;
    r.monoespaciada = fija || bajo.find("mono") != std::string::npos || bajo.find("courier") != std::string::npos;
    std::string clave;
    for (char c : bajo)
        if (c != ' ') clave += c;
    static const std::map<std::string, std::string, std::less<>> kTabla = {
        {"times", "Times New Roman"},         {"timesroman", "Times New Roman"},
        {"timesnewroman", "Times New Roman"}, {"liberationserif", "Times New Roman"},
        {"arial", "Arial"},                   {"helvetica", "Arial"},
        {"arialnarrow", "Arial"},             {"liberationsans", "Arial"},
        {"courier", "Courier New"},           {"couriernew", "Courier New"},
        {"liberationmono", "Courier New"},    {"symbol", "Symbol"}};
    if (auto it = kTabla.find(clave); it != kTabla.end()) {
        r.familia = it->second;
        return r;
    }
    // Empty names, names made of hexadecimal digits alone and those starting with T3 or type3 are
    // not used as a family; the pitch and serif flags choose instead, with fixed pitch taking
    // precedence.
    bool hex = std::all_of(nombre.begin(), nombre.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
    if (nombre.empty() || hex || nombre.starts_with("T3") || bajo.starts_with("type3")) {
        r.familia = r.monoespaciada ? "Courier New" : sin_serifa ? "Arial" : "Times New Roman";
        return r;
    }
    r.familia = separar_palabras(nombre);
    return r;
}

// El margen inferior es el del PDF menos una holgura. Cada página del PDF empieza con un salto
// de página, así que el margen solo decide dónde corta el procesador; sin holgura, una página
// llena del PDF que crece unos puntos al componerse con otras métricas se parte en dos. No baja
// de 18 puntos ni de lo alto que llega el pie.
MargenesEscritos margenes_escritos(const ModeloDocumento& m, float alto) {
    constexpr float kHolgura = 24;
    float suelo = 18;
    for (const auto& L : m.pie) {
        float t = 0;
        for (const auto* v : {&L.izquierda, &L.centro, &L.derecha})
            for (const auto& tr : *v) t = std::max(t, tr.tamano);
        suelo = std::max(suelo, L.y + t + 4);
    }
    MargenesEscritos r;
    // With a margin of 72 and no footer this gives 48; a footer of size 9 at y 40 raises suelo to
    // 53, and the result with it. The inner min stops the written margin from exceeding the
    // measured one.
    r.abajo = std::max(m.margen_inferior - kHolgura, std::min(suelo, m.margen_inferior));
    // Lines come from top to bottom, as lineas_de_banda leaves them, so front is the highest
    // header line and back the lowest footer line.
    float h = m.encabezado.empty() ? 36.0f : alto - m.encabezado.front().y - 9;
    float f = m.pie.empty() ? 36.0f : m.pie.back().y - 3;
    // The upper bound is kept at 10 or more because std::clamp requires that it not fall below the
    // lower one.
    r.encabezado = std::clamp(h, 10.0f, std::max(m.margen_superior - 4, 10.0f));
    r.pie = std::clamp(f, 10.0f, std::max(r.abajo - 4, 10.0f));
    return r;
}

// The pointers lead into paginas and hold while its vectors are not changed. Paragraphs in table
// cells are left out.
std::vector<const ParrafoModelo*> parrafos_del_documento(const std::vector<PaginaModelo>& paginas) {
    std::vector<const ParrafoModelo*> r;
    for (const auto& p : paginas)
        for (const auto& b : p.bloques) {
            if (const auto* q = std::get_if<ParrafoModelo>(&b)) r.push_back(q);
            if (const auto* c = std::get_if<ColumnasModelo>(&b))
                for (const auto& q : c->parrafos) r.push_back(&q);
        }
    return r;
}

}  // namespace brevian::motor::oficina
