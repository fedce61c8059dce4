/*
 * Reads and writes strict DER, and recodes looser BER into it. Reading rests on Lector, which cuts
 * one element at a time off a view; the value functions then check the tag and content of an
 * Elemento and give a number, a text, a time or a smaller view. Elements own nothing, so the input
 * bytes must outlive them. Writing goes from the inside out: the contents are built first, then
 * tlv puts tag and length before them. The BER path recurses between elemento_ber and hijos_ber,
 * and writes an element once its children are done.
 */
#include "motor/firma/der.hpp"

#include <algorithm>

namespace brevian::firma::der {

namespace {

uint8_t byte(std::string_view s, std::size_t i) { return static_cast<uint8_t>(s[i]); }

// Días desde 1970-01-01 de una fecha civil (calendario gregoriano proléptico).
int64_t dias_desde_civil(int64_t a, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, so the leap day falls last and
    // month lengths follow one formula. For 2000-03-01: era 5, yoe 0, doy 0, and 5 * 146097 -
    // 719468 = 11017 days.
    a -= m <= 2;
    // Subtracting 399 makes the division round down for negative years, which keeps yoe between 0
    // and 399.
    const int64_t era = (a >= 0 ? a : a - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(a - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

// Works on a copy of resto_ and stores the advance only at the end, so after a failure the reader
// still stands at the same element.
Resultado<Elemento> Lector::siguiente() {
    std::string_view s = resto_;
    if (s.size() < 2) return fallo("DER: elemento truncado");
    Elemento e;
    e.etiqueta = byte(s, 0);
    std::size_t i = 1;
    // Low five bits all set mean that the tag number follows in base 128, seven bits per byte,
    // high group first: 81 01 gives 129. A first byte of 80 would be a leading zero, and a number
    // below 31 belongs in the short form, so both are refused.
    if ((e.etiqueta & 0x1F) == 0x1F) {
        uint32_t n = 0;
        for (;;) {
            if (i >= s.size()) return fallo("DER: etiqueta truncada");
            uint8_t b = byte(s, i++);
            if (n == 0 && b == 0x80) return fallo("DER: etiqueta no mínima");
            // Checked before the shift, because afterwards the lost high bits could no longer be
            // seen.
            if (n > (0xFFFFFFFFu >> 7)) return fallo("DER: etiqueta demasiado grande");
            n = (n << 7) | (b & 0x7F);
            if (!(b & 0x80)) break;
        }
        if (n < 31) return fallo("DER: etiqueta no mínima");
        e.numero_largo = n;
    }
    if (i >= s.size()) return fallo("DER: elemento truncado");
    uint8_t l = byte(s, i++);
    std::size_t largo = 0;
    if (l < 0x80) {
        largo = l;
    } else if (l == 0x80) {
        return fallo("DER: longitud indefinida (solo BER)");
    } else {
        // Long form: the low seven bits say how many length bytes follow. 82 01 00 means two bytes
        // and a length of 256. A leading zero byte, or a result below 128, had a shorter form and
        // is refused.
        std::size_t n = l & 0x7F;
        if (n > 8) return fallo("DER: longitud demasiado grande");
        if (s.size() - i < n) return fallo("DER: longitud truncada");
        if (byte(s, i) == 0) return fallo("DER: longitud no mínima");
        for (std::size_t k = 0; k < n; ++k) {
            if (largo > (SIZE_MAX >> 8)) return fallo("DER: longitud demasiado grande");
            largo = (largo << 8) | byte(s, i + k);
        }
        i += n;
        if (largo < 0x80) return fallo("DER: longitud no mínima");
    }
    // The comparison subtracts because i + largo could overflow with a huge declared length; i
    // never exceeds s.size() here.
    if (s.size() - i < largo) return fallo("DER: el elemento pide {} bytes y quedan {}", largo, s.size() - i);
    e.contenido = s.substr(i, largo);
    e.completo = s.substr(0, i + largo);
    resto_ = s.substr(i + largo);
    return e;
}

// The element is already consumed when the tag turns out to be wrong, so a caller cannot retry it
// with another tag; opcional serves for that.
Resultado<Elemento> Lector::esperar(uint8_t etiqueta, std::string_view que) {
    if (resto_.empty()) return fallo("DER: falta {}", que);
    BRV_PROBAR(Elemento e, siguiente());
    if (!e.es(etiqueta))
        return fallo("DER: {}: se esperaba la etiqueta {} y hay {}", que, static_cast<int>(etiqueta),
                     static_cast<int>(e.etiqueta));
    return e;
}

// Only a different tag or the end of the data counts as absent. A matching tag with a broken
// element is an error.
Resultado<std::optional<Elemento>> Lector::opcional(uint8_t etiqueta) {
    if (resto_.empty() || mirar() != etiqueta) return std::optional<Elemento>();
    BRV_PROBAR(Elemento e, siguiente());
    return std::optional<Elemento>(e);
}

Resultado<void> Lector::fin(std::string_view que) const {
    if (!resto_.empty()) return fallo("DER: {}: {} bytes sobrantes", que, resto_.size());
    return {};
}

Resultado<Elemento> unico(std::string_view datos, std::string_view que) {
    Lector l(datos);
    BRV_PROBAR(Elemento e, l.siguiente());
    BRV_PROBAR_VACIO(l.fin(que));
    return e;
}

// Splits one level only and does not look at the tag of e. Empty content gives an empty vector;
// one bad child fails the whole call.
Resultado<std::vector<Elemento>> hijos(const Elemento& e) {
    std::vector<Elemento> v;
    Lector l(e.contenido);
    while (!l.vacio()) {
        BRV_PROBAR(Elemento h, l.siguiente());
        v.push_back(h);
    }
    return v;
}

Resultado<std::string_view> entero_crudo(const Elemento& e) {
    if (!e.es(kEntero)) return fallo("DER: se esperaba INTEGER");
    std::string_view c = e.contenido;
    if (c.empty()) return fallo("DER: INTEGER vacío");
    // An INTEGER is minimal when its first nine bits are not all equal. 00 80 (128) needs its zero
    // byte, while 00 7F and FF 80 carry a useless first byte and are refused.
    if (c.size() > 1 && ((byte(c, 0) == 0 && !(byte(c, 1) & 0x80)) || (byte(c, 0) == 0xFF && (byte(c, 1) & 0x80))))
        return fallo("DER: INTEGER no mínimo");
    return c;
}

Resultado<int64_t> entero(const Elemento& e) {
    BRV_PROBAR(std::string_view c, entero_crudo(e));
    if (c.size() > 8) return fallo("DER: INTEGER demasiado grande");
    // Starting from all ones extends the sign of a negative number. FF 7F becomes ...FF FF 7F,
    // which is -129. The content is never empty here, since entero_crudo refuses that.
    uint64_t v = (byte(c, 0) & 0x80) ? ~uint64_t{0} : 0;
    for (char b : c) v = (v << 8) | static_cast<uint8_t>(b);
    return static_cast<int64_t>(v);
}

Resultado<std::string> oid(const Elemento& e) {
    if (!e.es(kOid)) return fallo("DER: se esperaba OBJECT IDENTIFIER");
    std::string_view c = e.contenido;
    // A set high bit means that more bytes follow, so the last byte must have it clear; otherwise
    // the last arc would be dropped unnoticed in the loop.
    if (c.empty() || (byte(c, c.size() - 1) & 0x80)) return fallo("DER: OBJECT IDENTIFIER mal formado");
    std::string s;
    uint64_t v = 0;
    bool primero = true;
    bool inicio = true;
    for (std::size_t i = 0; i < c.size(); ++i) {
        uint8_t b = byte(c, i);
        if (inicio && b == 0x80) return fallo("DER: OBJECT IDENTIFIER no mínimo");
        inicio = false;
        if (v > (UINT64_MAX >> 7)) return fallo("DER: arco de OBJECT IDENTIFIER demasiado grande");
        v = (v << 7) | (b & 0x7F);
        if (b & 0x80) continue;
        if (primero) {
            // The first two arcs share one number, 40 * a + b. With 2A 86 48, 2A is 42 and gives
            // "1.2", then 86 48 is 6 * 128 + 72 = 840, so the text is "1.2.840". From 80 up the
            // first arc is 2, whatever the size.
            uint64_t a = v < 40 ? 0 : v < 80 ? 1 : 2;
            s = formatear("{}.{}", a, v - 40 * a);
            primero = false;
        } else {
            s += formatear(".{}", v);
        }
        v = 0;
        inicio = true;
    }
    return s;
}

Resultado<bool> booleano(const Elemento& e) {
    if (!e.es(kBooleano) || e.contenido.size() != 1) return fallo("DER: se esperaba BOOLEAN");
    uint8_t b = byte(e.contenido, 0);
    if (b != 0 && b != 0xFF) return fallo("DER: BOOLEAN no canónico");
    return b == 0xFF;
}

Resultado<std::string_view> bits_enteros(const Elemento& e) {
    if (!e.es(kBits) || e.contenido.empty()) return fallo("DER: se esperaba BIT STRING");
    // The first content byte counts the unused bits at the end. Only zero is accepted, so the rest
    // can be handed out as whole octets.
    if (byte(e.contenido, 0) != 0) return fallo("DER: BIT STRING con bits sin usar");
    return e.contenido.substr(1);
}

Resultado<int64_t> tiempo(const Elemento& e) {
    std::string_view c = e.contenido;
    // Gives nothing on a non-digit or past the end, so the callers need no separate bounds checks.
    auto digitos = [&](std::size_t i, std::size_t n) -> std::optional<int> {
        int v = 0;
        for (std::size_t k = i; k < i + n; ++k) {
            if (k >= c.size() || c[k] < '0' || c[k] > '9') return std::nullopt;
            v = v * 10 + (c[k] - '0');
        }
        return v;
    };
    int64_t ano;
    std::size_t i;
    if (e.es(kUtcTime)) {
        if (c.size() != 13) return fallo("DER: UTCTime mal formado");
        auto a = digitos(0, 2);
        if (!a) return fallo("DER: UTCTime mal formado");
        // Two-digit years pivot at 50: 49 is 2049 and 50 is 1950.
        ano = *a < 50 ? 2000 + *a : 1900 + *a;
        i = 2;
    } else if (e.es(kGeneralizedTime)) {
        if (c.size() < 15) return fallo("DER: GeneralizedTime mal formado");
        auto a = digitos(0, 4);
        if (!a) return fallo("DER: GeneralizedTime mal formado");
        ano = *a;
        i = 4;
    } else {
        return fallo("DER: se esperaba una fecha");
    }
    auto mes = digitos(i, 2), dia = digitos(i + 2, 2), h = digitos(i + 4, 2), mi = digitos(i + 6, 2),
         se = digitos(i + 8, 2);
    // Second 60 is admitted for leap seconds; in the sum below it gives the same value as second 0
    // of the next minute.
    if (!mes || !dia || !h || !mi || !se || *mes < 1 || *mes > 12 || *dia < 1 || *dia > 31 || *h > 23 || *mi > 59 ||
        *se > 60)
        return fallo("DER: fecha mal formada");
    std::size_t j = i + 10;
    if (e.es(kGeneralizedTime) && j < c.size() && c[j] == '.') {
        // Fracción de segundo: dígitos sin cero final (DER); no cuenta.
        std::size_t k = j + 1;
        while (k < c.size() && c[k] >= '0' && c[k] <= '9') ++k;
        // ".5Z" passes, while ".Z" and ".50Z" are refused.
        if (k == j + 1 || c[k - 1] == '0') return fallo("DER: fracción de segundo no canónica");
        j = k;
    }
    // The size test comes first, so c[j] is read only when exactly one character is left.
    if (j + 1 != c.size() || c[j] != 'Z') return fallo("DER: la fecha debe ir en UTC (Z)");
    return dias_desde_civil(ano, *mes, *dia) * 86400 + *h * 3600 + *mi * 60 + *se;
}

Resultado<std::string> oid_de_algoritmo(const Elemento& e) {
    if (!e.es(kSecuencia)) return fallo("DER: AlgorithmIdentifier no es una secuencia");
    Lector l(e.contenido);
    BRV_PROBAR(Elemento o, l.esperar(kOid, "algorithm"));
    return oid(o);
}

void anadir_longitud(std::string& s, std::size_t n) {
    if (n < 0x80) {
        s.push_back(static_cast<char>(n));
        return;
    }
    // The bytes come out low first and are then appended in reverse. 300 gives 2C, 01 in buf and
    // 82 01 2C in the result.
    char buf[8];
    int k = 0;
    while (n) {
        buf[k++] = static_cast<char>(n & 0xFF);
        n >>= 8;
    }
    s.push_back(static_cast<char>(0x80 | k));
    while (k) s.push_back(buf[--k]);
}

std::string tlv(uint8_t etiqueta, std::string_view contenido) {
    std::string s;
    s.reserve(contenido.size() + 6);
    s.push_back(static_cast<char>(etiqueta));
    anadir_longitud(s, contenido.size());
    s.append(contenido);
    return s;
}

// The parts must already be encoded elements; they are joined in the order given.
std::string secuencia(std::initializer_list<std::string_view> partes) {
    std::string c;
    for (auto p : partes) c.append(p);
    return tlv(kSecuencia, c);
}

std::string entero_de(int64_t v) {
    std::string c;
    for (int i = 7; i >= 0; --i) c.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xFF));
    std::size_t k = 0;
    // Drops leading bytes that only repeat the sign, the rule that entero_crudo checks when
    // reading, but always keeps one. 128 stays 00 80, -1 becomes FF and 0 becomes 00.
    while (k + 1 < c.size() && ((byte(c, k) == 0 && !(byte(c, k + 1) & 0x80)) ||
                                (byte(c, k) == 0xFF && (byte(c, k + 1) & 0x80))))
        ++k;
    return tlv(kEntero, std::string_view(c).substr(k));
}

std::string entero_sin_signo(std::string_view be) {
    std::size_t k = 0;
    while (k + 1 < be.size() && be[k] == 0) ++k;
    std::string c;
    if (be.empty()) c.push_back(0);
    else {
        // A set high bit would read as a negative number, so a zero byte goes first: 80 is written
        // as 00 80. Empty input is written as zero.
        if (byte(be, k) & 0x80) c.push_back(0);
        c.append(be.substr(k));
    }
    return tlv(kEntero, c);
}

// The text must hold only digits and dots, with arcs that fit in 64 bits. The last arc has no dot
// after it, so it is pushed after the loop.
std::string oid_de(std::string_view puntos) {
    std::vector<uint64_t> arcos;
    uint64_t v = 0;
    for (char ch : puntos) {
        if (ch == '.') {
            arcos.push_back(v);
            v = 0;
        } else {
            v = v * 10 + static_cast<uint64_t>(ch - '0');
        }
    }
    arcos.push_back(v);
    std::string c;
    // Groups of seven bits come out low first and are appended in reverse, all but the last with
    // the high bit set: 840 becomes 86 48. Ten bytes are enough for 64 bits.
    auto base128 = [&](uint64_t x) {
        char buf[10];
        int k = 0;
        do {
            buf[k++] = static_cast<char>(x & 0x7F);
            x >>= 7;
        } while (x);
        while (k > 1) c.push_back(static_cast<char>(buf[--k] | 0x80));
        c.push_back(buf[0]);
    };
    // Joins the first two arcs as oid splits them: 1.2 gives 42.
    base128(arcos[0] * 40 + (arcos.size() > 1 ? arcos[1] : 0));
    for (std::size_t i = 2; i < arcos.size(); ++i) base128(arcos[i]);
    return tlv(kOid, c);
}

std::string octetos(std::string_view b) { return tlv(kOctetos, b); }
// The length is explicit because the second byte is zero and would end a C string.
std::string nulo() { return std::string("\x05\x00", 2); }
std::string booleano_de(bool b) { return tlv(kBooleano, std::string(1, b ? '\xFF' : '\0')); }
std::string bits_de(std::string_view o) {
    std::string c(1, '\0');
    c.append(o);
    return tlv(kBits, c);
}

// The set compares strings as unsigned bytes, so walking it yields the order that DER asks of a
// SET OF.
std::string Conjunto::contenido() const {
    std::string c;
    for (const auto& e : elementos_) c.append(e);
    return c;
}

namespace {

// Bounds the recursion of elemento_ber, whose depth is set by the input.
constexpr int kMaxAnidado = 64;

// Etiquetas universales de cadena, que BER deja partir en trozos (forma construida).
bool es_cadena(uint8_t etiqueta) {
    switch (etiqueta & 0x1F) {
        case kBits: case kOctetos: case kUtf8: case kPrintable: case kTeletex: case kIa5: case kUtcTime:
        case kGeneralizedTime: case kUniversal: case kBmp: case 0x12: case 0x15: case 0x19: case 0x1A: case 0x1B:
            // The top two bits must be zero: a context tag such as A4 has the low bits of an octet
            // string, but is not one.
            return (etiqueta & 0xC0) == 0;
        default: return false;
    }
}

// largo is empty only when construido is true, because cabecera_ber refuses an indefinite length
// on a primitive element.
struct Cabecera {
    std::string etiqueta;  // sus bytes, tal cual
    bool construido = false;
    std::optional<std::size_t> largo;  // nada: indefinida
};

// Consumes just the header and leaves s at the start of the contents; on failure s is untouched.
// Unlike Lector::siguiente, it accepts lengths that are not minimal.
Resultado<Cabecera> cabecera_ber(std::string_view& s) {
    Cabecera c;
    if (s.size() < 2) return fallo("BER: elemento truncado");
    std::size_t i = 1;
    if ((byte(s, 0) & 0x1F) == 0x1F) {
        for (std::size_t n = 0;; ++n) {
            if (i >= s.size() || n > 4) return fallo("BER: etiqueta truncada o demasiado grande");
            if (!(byte(s, i++) & 0x80)) break;
        }
    }
    c.etiqueta = std::string(s.substr(0, i));
    c.construido = byte(s, 0) & 0x20;
    if (i >= s.size()) return fallo("BER: elemento truncado");
    const uint8_t l = byte(s, i++);
    if (l < 0x80) {
        c.largo = l;
    } else if (l == 0x80) {
        if (!c.construido) return fallo("BER: longitud indefinida en un elemento primitivo");
    } else {
        const std::size_t n = l & 0x7F;
        if (n > 8 || s.size() - i < n) return fallo("BER: longitud truncada o demasiado grande");
        std::size_t largo = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (largo > (SIZE_MAX >> 8)) return fallo("BER: longitud demasiado grande");
            largo = (largo << 8) | byte(s, i + k);
        }
        i += n;
        c.largo = largo;
    }
    // Checked against the view received, so a child cannot reach past the end of its parent.
    if (c.largo && s.size() - i < *c.largo) return fallo("BER: el elemento pide {} bytes y quedan {}", *c.largo, s.size() - i);
    s.remove_prefix(i);
    return c;
}

// Lee un elemento de `s` (lo consume) y da su DER.
Resultado<std::string> elemento_ber(std::string_view& s, int nivel);

// Los hijos de un elemento construido hasta el final de su contenido o, si es indefinido, hasta
// su fin de contenido (00 00).
Resultado<std::vector<std::string>> hijos_ber(std::string_view& s, const Cabecera& c, int nivel) {
    std::vector<std::string> hijos;
    // With a definite length the children see only their parent's contents. With an indefinite one
    // they see all that is left, and just the 00 00 mark ends the loop.
    std::string_view dentro = c.largo ? s.substr(0, *c.largo) : s;
    for (;;) {
        if (!c.largo) {
            if (dentro.size() < 2) return fallo("BER: falta el fin de contenido");
            if (dentro[0] == 0 && dentro[1] == 0) {
                dentro.remove_prefix(2);
                break;
            }
        } else if (dentro.empty()) {
            break;
        }
        BRV_PROBAR(std::string h, elemento_ber(dentro, nivel + 1));
        hijos.push_back(std::move(h));
    }
    // In the indefinite case dentro has shrunk from the front of the same bytes, so the difference
    // in size is what the children and the end mark took up.
    s.remove_prefix(c.largo ? *c.largo : s.size() - dentro.size());
    return hijos;
}

Resultado<std::string> elemento_ber(std::string_view& s, int nivel) {
    if (nivel > kMaxAnidado) return fallo("BER: demasiados niveles");
    BRV_PROBAR(Cabecera c, cabecera_ber(s));
    std::string contenido;
    std::string etiqueta = c.etiqueta;
    if (!c.construido) {
        contenido = std::string(s.substr(0, *c.largo));
        s.remove_prefix(*c.largo);
    } else {
        BRV_PROBAR(auto hijos, hijos_ber(s, c, nivel));
        const auto universal = static_cast<uint8_t>(c.etiqueta[0]);
        // A string in pieces becomes one primitive string: 24 80 04 01 41 04 01 42 00 00 turns
        // into 04 02 41 42.
        if (c.etiqueta.size() == 1 && es_cadena(universal)) {
            // Una cadena en trozos: sus trozos primitivos, seguidos, y en forma primitiva.
            etiqueta[0] = static_cast<char>(universal & ~0x20);
            const bool bits = (universal & 0x1F) == kBits;
            uint8_t sobrantes = 0;
            for (std::size_t k = 0; k < hijos.size(); ++k) {
                Lector l(hijos[k]);
                BRV_PROBAR(Elemento e, l.siguiente());
                // Nested pieces have already been flattened by the recursive call, so a valid
                // piece carries the primitive tag by now.
                if (e.etiqueta != static_cast<uint8_t>(etiqueta[0])) return fallo("BER: trozo de otra clase en una cadena");
                std::string_view parte = e.contenido;
                if (bits) {
                    // Only the last piece may have unused bits. If the previous one left some,
                    // joining this one would put a hole in the middle.
                    if (parte.empty() || (sobrantes && k > 0)) return fallo("BER: BIT STRING en trozos mal formado");
                    sobrantes = byte(parte, 0);
                    parte.remove_prefix(1);
                }
                contenido += parte;
            }
            // Each piece lost its own count byte above; the joined string gets a single one, that
            // of the last piece, or zero without pieces.
            if (bits) contenido.insert(contenido.begin(), static_cast<char>(sobrantes));
        } else {
            for (auto& h : hijos) contenido += h;
        }
    }
    std::string r = std::move(etiqueta);
    // The length is computed anew because recoding may have changed the size of the children.
    anadir_longitud(r, contenido.size());
    r += contenido;
    return r;
}

}  // namespace

Resultado<Recodificado> ber_a_der(std::string_view datos) {
    std::string_view resto = datos;
    Recodificado r;
    BRV_PROBAR(r.der, elemento_ber(resto, 0));
    // Bytes after the first element are no error; the caller learns from usado where they start.
    r.usado = datos.size() - resto.size();
    return r;
}

// Takes the second byte as the start of the length, so it expects a one-byte tag. 30 82 01 00
// declares 256 bytes and gives a cut at 256 + 2 + 2 = 260.
std::string_view primer_elemento(std::string_view d) {
    if (d.size() < 2) return d;
    uint8_t l = byte(d, 1);
    if (l < 0x80) return d.substr(0, std::min<std::size_t>(d.size(), std::size_t{l} + 2));
    if (l >= 0x81 && l <= 0x84) {
        std::size_t n = l - 0x80;
        if (d.size() < n + 2) return d;
        uint64_t largo = 0;
        for (std::size_t k = 0; k < n; ++k) largo = (largo << 8) | byte(d, 2 + k);
        // Added in 64 bits, so a four-byte length near its maximum does not wrap.
        uint64_t total = largo + n + 2;
        return d.substr(0, static_cast<std::size_t>(std::min<uint64_t>(d.size(), total)));
    }
    return d;
}

}  // namespace brevian::firma::der
