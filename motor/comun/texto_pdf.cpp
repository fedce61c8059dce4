/*
 * Converts text between UTF-8 and the string forms used by PDF and XML, and writes PDF dates and
 * Base64. Decoding a PDF string looks at its first bytes to choose UTF-16BE, UTF-8 or a table
 * lookup per byte; encoding picks a literal when the text would read back the same from it, and
 * marked UTF-16BE in hex otherwise. Dates go from seconds to a civil day and then to two-digit
 * fields. The functions share no state; malformed text turns into U+FFFD, while malformed Base64
 * gives no result.
 */
#include "motor/comun/texto_pdf.hpp"

#include <chrono>

#include "motor/comun/utf8.hpp"

namespace brevian::motor {

namespace {

// PDFDocEncoding en 0x18-0x1F y 0x80-0xA0; el resto coincide con Latin-1. Los códigos
// que la tabla deja sin definir (0x7F, 0x9F, 0xAD) se quedan con su valor Latin-1.
constexpr char32_t kDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char32_t kDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0x009F, 0x20AC};

// Each table is indexed from the first byte of its range, so 0xA0 reads kDoc80[32], the last slot;
// a byte outside both ranges is its own code point.
char32_t pdfdoc(unsigned char b) {
    if (b >= 0x18 && b <= 0x1F) return kDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return kDoc80[b - 0x80];
    return b;
}

// Expects the FE FF mark already cut off. An odd last byte is dropped, because n counts whole
// units.
std::string desde_utf16be(std::string_view s) {
    std::string r;
    r.reserve(s.size() * 3 / 2);
    std::size_t n = s.size() / 2;
    auto unidad = [&](std::size_t k) -> char32_t {
        return (char32_t(static_cast<unsigned char>(s[2 * k])) << 8) |
               static_cast<unsigned char>(s[2 * k + 1]);
    };
    for (std::size_t k = 0; k < n;) {
        char32_t u = unidad(k++);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (k < n) {
                // k moves past v only once v proves to be a low surrogate. Otherwise v is read
                // again as a unit of its own: D800 0041 gives U+FFFD and then 'A'.
                char32_t v = unidad(k);
                if (v >= 0xDC00 && v <= 0xDFFF) {
                    ++k;
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    utf8::anadir(r, 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00));
                    continue;
                }
            }
            utf8::anadir(r, utf8::kReemplazo);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            utf8::anadir(r, utf8::kReemplazo);
        } else {
            utf8::anadir(r, u);
        }
    }
    return r;
}


// High byte first; u must fit in 16 bits, since higher bits are lost.
void anadir_unidad(std::string& r, char32_t u) {
    r.push_back(static_cast<char>(u >> 8));
    r.push_back(static_cast<char>(u & 0xFF));
}

// Días desde 1970-01-01 a fecha civil gregoriana proléptica.
void civil(int64_t dias, int64_t& a, unsigned& m, unsigned& d) {
    // Moves day 0 to 0000-03-01. With years starting in March the leap day falls last, so month
    // lengths follow one formula.
    dias += 719468;
    // An era is 400 years, 146097 days. The adjustment makes the division round down for negative
    // days, which keeps doe in 0..146096.
    int64_t era = (dias >= 0 ? dias : dias - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(dias - era * 146097);
    // Discounts the leap days before dividing by 365. Day 0 of 1970 has era 4 and doe 135080,
    // which gives yoe 369 and, below, doy 306.
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts from March = 0, so 10 and 11 are January and February; those two belong to the
    // next civil year, hence the + (m <= 2). The example ends as mp 10, d 1, m 1, a 369 + 1600 + 1
    // = 1970.
    m = mp < 10 ? mp + 3 : mp - 9;
    a = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// Writes only the last two digits of v, so a year has to be passed in two halves.
void dos(std::string& s, unsigned v) {
    s.push_back(static_cast<char>('0' + v / 10 % 10));
    s.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

std::string decodificar_bytes_texto_pdf(std::string_view b) {
    if (b.size() >= 2 && b[0] == '\xFE' && b[1] == '\xFF') return desde_utf16be(b.substr(2));
    if (b.size() >= 3 && b[0] == '\xEF' && b[1] == '\xBB' && b[2] == '\xBF')
        return utf8::tolerante(b.substr(3));
    std::string r;
    r.reserve(b.size() * 2);
    for (char c : b) utf8::anadir(r, pdfdoc(static_cast<unsigned char>(c)));
    return r;
}

std::optional<std::string> decodificar_texto_pdf(const pdf::Objeto& o) {
    const pdf::Cadena* c = o.como_cadena();
    if (!c) return std::nullopt;
    return decodificar_bytes_texto_pdf(c->bytes);
}

pdf::Objeto codificar_texto_pdf(std::string_view texto) {
    bool ascii = true;
    // Los bytes 0x18-0x1F son letras en PDFDocEncoding: no se escriben en literal, o no
    // volverían a leerse igual.
    for (char c : texto)
        if (static_cast<unsigned char>(c) >= 0x80 ||
            (static_cast<unsigned char>(c) >= 0x18 && static_cast<unsigned char>(c) <= 0x1F)) {
            ascii = false;
            break;
        }
    // ASCII bytes cannot form either mark, so the literal is read back through pdfdoc() unchanged.
    // Empty text also ends here.
    if (ascii) return pdf::Objeto::literal(std::string(texto));
    std::string r = "\xFE\xFF";
    r.reserve(2 + texto.size() * 2);
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600: the upper ten bits give D83D and the lower ten DE00, the
            // reverse of desde_utf16be().
            c -= 0x10000;
            anadir_unidad(r, 0xD800 + (c >> 10));
            anadir_unidad(r, 0xDC00 + (c & 0x3FF));
        } else {
            anadir_unidad(r, c);
        }
    }
    return pdf::Objeto::hex(std::move(r));
}

std::string fecha_pdf(int64_t seg) {
    if (seg < 0) seg = 0;
    // Second 86399 is day 0 with 86399 left over, written as D:19700101235959Z.
    int64_t dias = seg / 86400, resto = seg % 86400;
    int64_t a;
    unsigned m, d;
    civil(dias, a, m, d);
    std::string s = "D:";
    s.reserve(17);
    unsigned ua = static_cast<unsigned>(a);
    dos(s, ua / 100);
    dos(s, ua % 100);
    dos(s, m);
    dos(s, d);
    dos(s, static_cast<unsigned>(resto / 3600));
    dos(s, static_cast<unsigned>(resto / 60 % 60));
    dos(s, static_cast<unsigned>(resto % 60));
    s.push_back('Z');
    return s;
}

std::string fecha_pdf_ahora() {
    auto t = std::chrono::system_clock::now().time_since_epoch();
    return fecha_pdf(std::chrono::duration_cast<std::chrono::seconds>(t).count());
}

std::string escapar_xml(std::string_view texto) {
    std::string r;
    r.reserve(texto.size() + texto.size() / 8);
    for (std::size_t i = 0; i < texto.size();) {
        // Decoding before escaping means malformed bytes come out as U+FFFD and not as invalid
        // XML.
        char32_t c = utf8::siguiente(texto, i);
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\t':
            case '\n':
            case '\r': r.push_back(static_cast<char>(c)); break;
            default:
                // This break only leaves the switch: the character is dropped and the loop goes
                // on, as i has already advanced.
                if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
                utf8::anadir(r, c);
        }
    }
    return r;
}

std::string escapar_xml_xmp(std::string_view texto) { return escapar_xml(texto); }

std::string codificar_base64(std::string_view b) {
    static constexpr char kAlfabeto[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    r.reserve((b.size() + 2) / 3 * 4);
    auto u = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(b[k])); };
    std::size_t i = 0;
    for (; i + 3 <= b.size(); i += 3) {
        uint32_t v = (u(i) << 16) | (u(i + 1) << 8) | u(i + 2);
        // v has 24 bits at most, so the top six need no mask.
        r.push_back(kAlfabeto[v >> 18]);
        r.push_back(kAlfabeto[(v >> 12) & 63]);
        r.push_back(kAlfabeto[(v >> 6) & 63]);
        r.push_back(kAlfabeto[v & 63]);
    }
    std::size_t quedan = b.size() - i;
    if (quedan) {
        // The missing bytes count as zero: a lone 'A' is 0x410000, whose first two groups are both
        // 16, giving "QQ==".
        uint32_t v = u(i) << 16;
        if (quedan == 2) v |= u(i + 1) << 8;
        r.push_back(kAlfabeto[v >> 18]);
        r.push_back(kAlfabeto[(v >> 12) & 63]);
        r.push_back(quedan == 2 ? kAlfabeto[(v >> 6) & 63] : '=');
        r.push_back('=');
    }
    return r;
}

std::optional<std::string> decodificar_base64(std::string_view t) {
    std::string r;
    r.reserve(t.size() / 4 * 3);
    uint32_t acumulado = 0;
    int bits = 0;
    std::size_t relleno = 0;
    for (char ch : t) {
        if (ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t') continue;
        if (ch == '=') {
            ++relleno;
            continue;
        }
        // Once a '=' has been seen, only more '=' or whitespace may follow.
        if (relleno) return std::nullopt;
        int v;
        if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
        else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
        else if (ch == '+') v = 62;
        else if (ch == '/') v = 63;
        else return std::nullopt;
        // Old bits overflow off the top harmlessly; only the low bits not yet written matter, and
        // those are fewer than 8 before each symbol.
        acumulado = (acumulado << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            r.push_back(static_cast<char>((acumulado >> bits) & 0xFF));
        }
    }
    // Six bits left over mean a lone final symbol, too little for a byte. Other leftovers must be
    // zero: "QQ" gives 'A', but "QR" leaves a 1 and is rejected.
    if (relleno > 2 || bits >= 6 || (acumulado & ((1u << bits) - 1)) != 0) return std::nullopt;
    return r;
}

}  // namespace brevian::motor
