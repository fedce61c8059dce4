/*
 * Turns numbers, strings and JSON values into text for two uses: failure messages and replies.
 * Both number formatters first reject or answer special values, then split the number into its
 * shortest digits and a decimal exponent, and each applies its own layout rules. The message
 * builders go through one function that names a value, which quotes strings in a debug style. The
 * writer appends to its single buffer as it goes, so callers must emit brackets, commas and keys
 * in final order, except for free values, where it walks the tree itself.
 */
#include "src/protocolo/json_base.hpp"
#include "motor/comun/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace brevian::app::json {

namespace {

// Dígitos significativos y exponente decimal de la forma científica más corta:
// x = d1.d2...dn × 10^e.
struct Decimal {
    bool negativo = false;
    // Digits without point or sign: 1.5e-7 is kept as "15" with exponent -7.
    std::string digitos;
    int exponente = 0;
};

// Needs a finite x: "inf" or "nan" has no exponent to split off, so callers filter them first. F
// matters, since to_chars gives the shortest digits for that type: 0.1f yields "1" as a float, but
// a long tail of digits if widened to double.
template <class F>
Decimal descomponer(F x) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string_view t(buf, static_cast<std::size_t>(p - buf));
    Decimal d;
    if (!t.empty() && t.front() == '-') {
        d.negativo = true;
        t.remove_prefix(1);
    }
    auto e = t.find('e');
    std::string_view mant = t.substr(0, e);
    for (char c : mant)
        if (c != '.') d.digitos.push_back(c);
    int exp = 0;
    std::string_view et = t.substr(e + 1);
    bool neg = false;
    // The sign is taken off by hand because from_chars does not accept a leading '+'. For "1e+20"
    // it then reads "20".
    if (!et.empty() && (et.front() == '+' || et.front() == '-')) {
        neg = et.front() == '-';
        et.remove_prefix(1);
    }
    std::from_chars(et.data(), et.data() + et.size(), exp);
    d.exponente = neg ? -exp : exp;
    while (d.digitos.size() > 1 && d.digitos.back() == '0') d.digitos.pop_back();
    return d;
}

const char* const HEX = "0123456789abcdef";

}  // namespace

// Lays out the digits around kk, the number of digits before the point; k is how many zeros must
// pad the integer part. Non-finite values return words that are not JSON, so libre tests for them
// before calling.
std::string real_corto(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (x == 0) return std::signbit(x) ? "-0.0" : "0.0";
    Decimal d = descomponer(x);
    std::string s = d.negativo ? "-" : "";
    const int n = static_cast<int>(d.digitos.size());
    const int kk = d.exponente + 1;  // posición del punto decimal
    const int k = kk - n;
    // Whole numbers: 90 has digits "9", kk = 2 and k = 1, giving "90" plus ".0". The limit kk <=
    // 16 means 1e15 is written in full and 1e16 as "1e16".
    if (k >= 0 && kk <= 16) {
        s += d.digitos;
        s.append(static_cast<std::size_t>(k), '0');
        s += ".0";
    } else if (kk > 0 && kk <= 16) {
        s += d.digitos.substr(0, static_cast<std::size_t>(kk));
        s += '.';
        s += d.digitos.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // For 0.00015 the digits are "15" and kk is -3, so three zeros follow the point. The
        // smallest power of ten written this way is 0.00001, with kk = -4.
        s += "0.";
        s.append(static_cast<std::size_t>(-kk), '0');
        s += d.digitos;
    } else {
        s += d.digitos[0];
        if (n > 1) {
            s += '.';
            s += d.digitos.substr(1);
        }
        s += 'e';
        // kk - 1 restores the scientific exponent. No '+' is written here, unlike in
        // anadir_real32.
        s += std::to_string(kk - 1);
    }
    return s;
}

// Appends to s without clearing it. JSON has no NaN or infinity, so those become null.
void anadir_real32(std::string& s, float x) {
    if (!std::isfinite(x)) {
        s += "null";
        return;
    }
    // Zero must be handled before the integer shortcut, where the cast to int32_t would lose the
    // sign of -0.0.
    if (x == 0) {
        s += std::signbit(x) ? "-0.0" : "0.0";
        return;
    }
    // Un entero que el float guarda exacto (los tamaños de página casi siempre): sus dígitos
    // ya son los más cortos.
    if (std::fabs(x) < 16777216.0f && x == std::trunc(x)) {
        // Below 2^24 the cast cannot overflow, and eight digits plus a sign fit in 16 bytes. A
        // width of 612 comes out as "612.0".
        char b[16];
        auto [p, ec] = std::to_chars(b, b + sizeof b, static_cast<int32_t>(x));
        s.append(b, static_cast<std::size_t>(p - b));
        s += ".0";
        return;
    }
    Decimal d = descomponer(x);
    if (d.negativo) s += '-';
    const int n = static_cast<int>(d.digitos.size());
    const int e = d.exponente;
    // With e = -2 and digits "5", one zero gives "0.05". With e = 3 and "12345", the cut after
    // four digits gives "1234.5". With e = 12 and "15", eleven zeros are added before ".0".
    if (e >= -6 && e <= 12) {
        if (e < 0) {
            s += "0.";
            s.append(static_cast<std::size_t>(-e - 1), '0');
            s += d.digitos;
        } else if (n > e + 1) {
            s.append(d.digitos, 0, static_cast<std::size_t>(e + 1));
            s += '.';
            s.append(d.digitos, static_cast<std::size_t>(e + 1));
        } else {
            s += d.digitos;
            s.append(static_cast<std::size_t>(e + 1 - n), '0');
            s += ".0";
        }
    } else {
        s += d.digitos[0];
        if (n > 1) {
            s += '.';
            s.append(d.digitos, 1);
        }
        s += e < 0 ? "e-" : "e+";
        s += std::to_string(e < 0 ? -e : e);
    }
}

// Debug quoting for messages, not JSON: control characters use braces and unpadded hexadecimal.
// Replies must use Escritor::texto instead.
std::string texto_citado(std::string_view t) {
    std::string s = "\"";
    for (std::size_t i = 0; i < t.size();) {
        char32_t c;
        std::size_t n = motor::utf8::leer(t, i, c);
        // Invalid UTF-8 is shown as an escape and skipped one byte at a time, so the loop always
        // advances and can pick up again at the next valid character.
        if (n == 0) {
            s += "\\u{fffd}";
            ++i;
            continue;
        }
        i += n;
        switch (c) {
            case '"': s += "\\\""; break;
            case '\\': s += "\\\\"; break;
            case '\n': s += "\\n"; break;
            case '\r': s += "\\r"; break;
            case '\t': s += "\\t"; break;
            case 0: s += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
                    char buf[16];
                    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
                    s += "\\u{";
                    s.append(buf, p);
                    s += '}';
                } else {
                    motor::utf8::anadir(s, c);
                }
        }
    }
    s += '"';
    return s;
}

// Scalars include their value, while arrays and objects give just their kind, which keeps messages
// short. Signed and unsigned integers are read separately so that values above the int64 maximum
// are not misread.
std::string nombrar(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
        case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
        case Json::value_t::number_float: return "floating point `" + real_corto(v.get<double>()) + "`";
        case Json::value_t::string: return "string " + texto_citado(v.get_ref<const std::string&>());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "byte array";
    }
}

std::string tipo_invalido(const Json& v, std::string_view esperado) {
    std::string s = "invalid type: ";
    s += nombrar(v);
    s += ", expected ";
    s += esperado;
    return s;
}

std::string valor_invalido(const Json& v, std::string_view esperado) {
    std::string s = "invalid value: ";
    s += nombrar(v);
    s += ", expected ";
    s += esperado;
    return s;
}

std::string longitud_invalida(std::size_t n, std::string_view esperado) {
    std::string s = "invalid length ";
    s += std::to_string(n);
    s += ", expected ";
    s += esperado;
    return s;
}

void Escritor::sin_signo(std::uint64_t v) {
    // 24 bytes are enough: the largest uint64 has 20 digits.
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s_.append(buf, p);
}

void Escritor::con_signo(std::int64_t v) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s_.append(buf, p);
}

// Alternates between copying a plain ASCII run in one append and handling the single character
// that stopped it. For a"b it copies a, writes the escaped quote, then copies b.
void Escritor::texto(std::string_view t) {
    s_.push_back('"');
    std::size_t i = 0;
    while (i < t.size()) {
        // Tramo ASCII sin nada que escapar, copiado de una vez.
        std::size_t j = i;
        while (j < t.size()) {
            auto b = static_cast<unsigned char>(t[j]);
            if (b < 0x20 || b == '"' || b == '\\' || b >= 0x80) break;
            ++j;
        }
        s_.append(t.data() + i, j - i);
        i = j;
        if (i >= t.size()) break;
        auto b = static_cast<unsigned char>(t[i]);
        if (b >= 0x80) {
            char32_t c;
            std::size_t n = motor::utf8::leer(t, i, c);
            if (n == 0) {
                s_ += "\xEF\xBF\xBD";  // secuencia inválida: carácter de sustitución
                ++i;
            } else {
                s_.append(t.data() + i, n);
                i += n;
            }
            continue;
        }
        switch (b) {
            case '"': s_ += "\\\""; break;
            case '\\': s_ += "\\\\"; break;
            case 0x08: s_ += "\\b"; break;
            case 0x09: s_ += "\\t"; break;
            case 0x0A: s_ += "\\n"; break;
            case 0x0C: s_ += "\\f"; break;
            case 0x0D: s_ += "\\r"; break;
            default:
                s_ += "\\u00";
                s_.push_back(HEX[b >> 4]);
                s_.push_back(HEX[b & 0xF]);
        }
        ++i;
    }
    s_.push_back('"');
}

// Recurses once per nesting level and appends to the same buffer. Non-finite numbers and binary
// values are written as null to keep the output valid JSON.
void Escritor::libre(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: nulo(); break;
        case Json::value_t::boolean: booleano(v.get<bool>()); break;
        case Json::value_t::number_unsigned: sin_signo(v.get<std::uint64_t>()); break;
        case Json::value_t::number_integer: con_signo(v.get<std::int64_t>()); break;
        case Json::value_t::number_float: {
            double x = v.get<double>();
            if (std::isfinite(x))
                s_ += real_corto(x);
            else
                nulo();
            break;
        }
        case Json::value_t::string: texto(v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            s_.push_back('[');
            bool primero = true;
            for (const auto& e : v) {
                if (!primero) s_.push_back(',');
                primero = false;
                libre(e);
            }
            s_.push_back(']');
            break;
        }
        case Json::value_t::object: {
            // ordered_json keeps insertion order, so members are sorted through views and
            // pointers, without copying values. These stay valid because v is not modified
            // meanwhile. {"b":1,"a":2} is written as {"a":2,"b":1}.
            std::vector<std::pair<std::string_view, const Json*>> m;
            m.reserve(v.size());
            for (auto it = v.begin(); it != v.end(); ++it) m.emplace_back(it.key(), &it.value());
            std::sort(m.begin(), m.end(), [](auto& a, auto& b) { return a.first < b.first; });
            s_.push_back('{');
            bool primero = true;
            for (auto& [k, e] : m) {
                if (!primero) s_.push_back(',');
                primero = false;
                texto(k);
                s_.push_back(':');
                libre(*e);
            }
            s_.push_back('}');
            break;
        }
        default: nulo();
    }
}

}  // namespace brevian::app::json
