/*
 * Turns the text of a spreadsheet cell into a number with its format, or leaves it as trimmed
 * text. decidir_coma_decimal takes a vote over lines of text, and its answer is what
 * reconocer_celda expects as coma_decimal. That function tries a date first, then peels percent
 * sign, currency, parentheses and sign off the ends until digits remain. A step that does not fit
 * returns the trimmed text without a format.
 */
#include "motor/oficina/celdas.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/oficina/apoyo.hpp"

namespace brevian::motor::oficina {

namespace {

bool digitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int64_t> entero(std::string_view s) {
    bool negativo = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negativo = s[0] == '-';
        s.remove_prefix(1);
    }
    // Eighteen digits stay below 10^18 and so fit in int64_t without an overflow check. A sign
    // alone fails in digitos, which refuses empty text.
    if (!digitos(s) || s.size() > 18) return std::nullopt;
    int64_t v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return negativo ? -v : v;
}

std::string sustituir(std::string s, std::string_view de, std::string_view a) {
    // The search resumes after the inserted text, so a replacement is not scanned again. de must
    // not be empty, or the loop would not end.
    for (std::size_t k = s.find(de); k != std::string::npos; k = s.find(de, k + a.size())) s.replace(k, de.size(), a);
    return s;
}

std::string sin_espacios_finales(std::string s) {
    std::u32string u = utf8::a_u32(s);
    std::size_t b = u.size();
    while (b > 0 && utf8::es_espacio(u[b - 1])) --b;
    return texto_de_caracteres(std::vector<char32_t>(u.begin(), u.begin() + static_cast<std::ptrdiff_t>(b)));
}

std::string sin_espacios_iniciales(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        if (!utf8::es_espacio(utf8::siguiente(s, j))) break;
        i = j;
    }
    return std::string(s.substr(i));
}

}  // namespace

std::vector<std::string_view> partir_por_separadores(std::string_view t) {
    std::vector<std::string_view> r;
    std::size_t a = 0;
    // i runs one past the end so that the last piece is closed too: "3/4/" gives "3", "4" and an
    // empty piece. The pieces are views into t.
    for (std::size_t i = 0; i <= t.size(); ++i)
        if (i == t.size() || t[i] == '/' || t[i] == '-' || t[i] == '.') {
            r.push_back(t.substr(a, i - a));
            a = i + 1;
        }
    return r;
}

std::optional<int64_t> leer_anio(std::string_view t) {
    if (t.size() != 4) return std::nullopt;
    return entero(t);
}

std::string_view recortar_no_digitos(std::string_view t) {
    auto a = t.find_first_of("0123456789");
    if (a == std::string_view::npos) return {};
    auto b = t.find_last_of("0123456789");
    return t.substr(a, b - a + 1);
}

// When a word has both signs, the later one is the decimal: "1.234,56" votes for the comma. With
// one sign and exactly three characters after it, "1.234" is ambiguous and casts no vote, unless
// the sign repeats as in "1.234.567"; then it must be grouping and the vote goes to the other.
// Ties go to the comma.
bool decidir_coma_decimal(const std::vector<std::string>& lineas) {
    if (lineas.empty()) return true;
    uint64_t coma = 0, punto = 0;
    for (const auto& l : lineas)
        for (std::string_view palabra : trozos_entre_espacios(l)) {
            std::string_view r = recortar_no_digitos(palabra);
            std::size_t n = r.size(), p = r.rfind('.'), c = r.rfind(',');
            bool hay_p = p != std::string_view::npos, hay_c = c != std::string_view::npos;
            if (hay_p && hay_c) {
                (c < p ? punto : coma) += 1;
            } else if (hay_c) {
                if (c + 4 == n) {
                    if (std::count(r.begin(), r.end(), ',') >= 2) ++punto;
                } else {
                    ++coma;
                }
            } else if (hay_p) {
                if (p + 4 != n)
                    ++punto;
                else if (std::count(r.begin(), r.end(), '.') >= 2)
                    ++coma;
            }
        }
    return punto <= coma;
}

ValorCelda reconocer_celda(std::string_view s0, bool coma_decimal) {
    ValorCelda texto{std::nullopt, recortar(s0), 0};
    const std::string& t = texto.texto;
    if (t.empty()) return texto;

    auto piezas = partir_por_separadores(t);
    if (piezas.size() == 3 && (piezas[0].size() == 1 || piezas[0].size() == 2) &&
        (piezas[1].size() == 1 || piezas[1].size() == 2)) {
        auto d = entero(piezas[0]), m = entero(piezas[1]), y = leer_anio(piezas[2]);
        if (d && m && y && *d >= 1 && *d <= 31 && *m >= 1 && *m <= 12 && *y >= 1900 && *y <= 9999) {
            // Las hojas de cálculo cuentan un 29 de febrero de 1900 que no existió: antes del
            // 1 de marzo de 1900 el número de serie sale un día desplazado. Queda como texto.
            if (*y == 1900 && *m <= 2) return texto;
            // January and February count as months 13 and 14 of the previous year, which puts the
            // leap day at the end of the counted year. 1 January 2024 becomes yy 2023 and mm 13:
            // 738395 + 505 - 20 + 5 + 306 + 1 - 693900 = 45292.
            int64_t yy = *m <= 2 ? *y - 1 : *y, mm = *m <= 2 ? *m + 12 : *m;
            int64_t serie = 365 * yy + yy / 4 - yy / 100 + yy / 400 + (153 * mm - 457) / 5 + *d - 693900;
            return {std::string("dd/mm/yyyy"), {}, static_cast<double>(serie)};
        }
    }

    // No-break spaces become plain ones so that the erase on entera further down removes them as
    // thousands separators too.
    std::string s = sustituir(sustituir(t, "\u00A0", " "), "\u202F", " ");
    bool porcentaje = false;
    if (s.ends_with("%")) {
        porcentaje = true;
        s.pop_back();
        s = sin_espacios_finales(std::move(s));
    }
    std::string moneda;
    bool prefijo = false;
    struct Prueba {
        std::string_view simbolo;
        std::size_t minimo;
    };
    for (auto [simbolo, minimo] : {Prueba{"€", 3}, Prueba{"$", 0}, Prueba{"£", 2}, Prueba{"EUR", 3}, Prueba{"USD", 3}}) {
        if (s.size() < minimo) continue;
        if (s.ends_with(simbolo)) {
            moneda = simbolo;
            s.resize(s.size() - simbolo.size());
            s = sin_espacios_finales(std::move(s));
            break;
        }
        if (s.starts_with(simbolo)) {
            moneda = simbolo;
            prefijo = true;
            s = sin_espacios_iniciales(std::string_view(s).substr(simbolo.size()));
            break;
        }
    }
    bool negativo = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        negativo = true;
        s = s.substr(1, s.size() - 2);
    }
    // Parentheses already mean negative, so a minus inside them flips the sign back. The U+2212
    // minus takes three bytes in UTF-8, hence the 3.
    if (s.starts_with("-") || s.starts_with("\u2212")) {
        negativo = !negativo;
        s = sin_espacios_iniciales(std::string_view(s).substr(s[0] == '-' ? 1 : 3));
    } else if (s.starts_with("+")) {
        s = s.substr(1);
    }
    char dec = coma_decimal ? ',' : '.', mil = coma_decimal ? '.' : ',';
    std::string entera = s;
    std::optional<std::string> fraccion;
    if (auto k = s.find(dec); k != std::string::npos) {
        entera = s.substr(0, k);
        fraccion = s.substr(k + 1);
    }
    std::erase(entera, ' ');
    std::vector<std::string> grupos;
    for (std::size_t a = 0;;) {
        std::size_t b = entera.find(mil, a);
        grupos.push_back(entera.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    // The first group may have one to three digits and the others need three: with a decimal comma
    // "1.234" passes and "12.34" stays text. Empty groups fail in digitos.
    for (std::size_t i = 0; i < grupos.size(); ++i) {
        if (!digitos(grupos[i])) return texto;
        if (grupos.size() > 1 && (i == 0 ? grupos[i].size() > 3 : grupos[i].size() != 3)) return texto;
    }
    if (fraccion && !digitos(*fraccion)) return texto;
    if (entera.size() > 18) return texto;
    std::string numero;
    for (const auto& g : grupos) numero += g;
    if (fraccion) numero += "." + *fraccion;
    double v = 0;
    // from_chars reads "." whatever the locale, which is why numero was rebuilt with a point and
    // without grouping.
    auto [fin, ec] = std::from_chars(numero.data(), numero.data() + numero.size(), v);
    if (ec != std::errc() || fin != numero.data() + numero.size()) return texto;
    if (negativo) v = -v;
    std::string formato = !moneda.empty() || grupos.size() > 1 ? "#,##0" : "0";
    std::size_t k = fraccion ? fraccion->size() : 0;
    if (k > 0) formato += "." + std::string(k, '0');
    if (porcentaje) {
        double q = v / 100;
        // Más de 340 decimales no cambian un double.
        int decimales = static_cast<int>(std::min<std::size_t>(k + 2, 340));
        // Writing v / 100 with k + 2 decimals and reading it back gives the double nearest to the
        // printed percentage: with a decimal comma, "12,5%" has k 1 and yields 0.125 with format
        // "0.0%".
        std::string escrito = decimal(q, decimales);
        double leido = 0;
        auto [f2, e2] = std::from_chars(escrito.data(), escrito.data() + escrito.size(), leido);
        v = e2 == std::errc() ? leido : q;
        formato += "%";
    }
    if (!moneda.empty()) formato = prefijo ? "\"" + moneda + "\"" + formato : formato + "\\ \"" + moneda + "\"";
    if (formato == "0") formato = "General";
    return {std::move(formato), {}, v};
}

}  // namespace brevian::motor::oficina
