/*
 * Turns PDF bytes into tokens, and tokens into objects. Lexico::siguiente skips blanks and
 * comments, picks a reader by the first byte and leaves the position just after the token.
 * leer_objeto_desde takes a token already read and builds the object from it, pulling further
 * tokens and calling itself one level deeper for each nested value. A lexical failure travels as a
 * Tok::Error token whose bytes hold the message, and becomes the error of the Resultado. Damage
 * that can be read past is accepted and noted with reparar(). Half-read arrays and dictionaries
 * live on two per-thread stacks shared by all the levels.
 */
#include "motor/pdf/lexico.hpp"

#include "motor/pdf/contenido.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <unordered_set>
#include <vector>

namespace brevian::pdf::detalle {

namespace {

// Gives 0 to 15, or -1 for a byte that is not a hex digit; the callers rely on the negative value
// to tell the two apart.
int valor_hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Número PDF: [+-] dígitos [. dígitos]. Falso si el texto no lo es.
bool numero(std::string_view s, Token& t) {
    // Entero sin signo de hasta 18 cifras (casi todos): sin desbordamiento posible.
    if (!s.empty() && s.size() <= 18) {
        int64_t v = 0;
        std::size_t j = 0;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') v = v * 10 + (s[j++] - '0');
        // Stopping early means a sign, a point or some other byte: nothing has been written to t
        // yet, and the general path below starts again from the first byte.
        if (j == s.size()) {
            t.tipo = Tok::Entero;
            t.entero = v;
            return true;
        }
    }
    std::size_t i = 0;
    bool negativo = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negativo = s[i] == '-';
        ++i;
    }
    // Checks the whole text before converting: a second sign, as in "1-2", or any other byte
    // rejects it. "." has no digit and "1.2.3" has two points, so both fail too. t stays untouched
    // on failure, which lets siguiente turn the same token into a word.
    std::size_t digitos = 0, punto = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] >= '0' && s[j] <= '9')
            ++digitos;
        else if (s[j] == '.')
            ++punto;
        else
            return false;
    }
    if (digitos == 0 || punto > 1) return false;
    // The sign is left out because from_chars does not take a leading '+'; it is applied to the
    // result instead.
    std::string_view cuerpo = s.substr(i);
    if (punto == 0) {
        int64_t v = 0;
        auto [p, ec] = std::from_chars(cuerpo.data(), cuerpo.data() + cuerpo.size(), v);
        // An integer that does not fit in int64_t is not an error: it falls through and is read as
        // a real. "9223372036854775808", one above the maximum, ends up as Tok::Real.
        if (ec == std::errc() && p == cuerpo.data() + cuerpo.size()) {
            t.tipo = Tok::Entero;
            t.entero = negativo ? -v : v;
            return true;
        }
    }
    double d = 0;
    // from_chars no admite ".5" ni "5.": se completa con ceros (en la pila si cabe).
    char pila[64];
    std::string largo;
    char* b = pila;
    // Two spare bytes cover the zeros that may be added at either end, so bodies of up to 62 bytes
    // stay on the stack.
    if (cuerpo.size() + 2 > sizeof pila) {
        largo.resize(cuerpo.size() + 2);
        b = largo.data();
    }
    std::size_t n = 0;
    // ".5" becomes "0.5" here, and "5." becomes "5.0" further down.
    if (cuerpo.front() == '.') b[n++] = '0';
    std::memcpy(b + n, cuerpo.data(), cuerpo.size());
    n += cuerpo.size();
    if (cuerpo.back() == '.') b[n++] = '0';
    auto [p, ec] = std::from_chars(b, b + n, d);
    // A value out of the range of double counts as 0 and the token is still a valid real.
    if (ec != std::errc() || !std::isfinite(d)) d = 0;
    t.tipo = Tok::Real;
    t.real = negativo ? -d : d;
    return true;
}

}  // namespace

}  // namespace brevian::pdf::detalle

namespace brevian::pdf {

// The whole text must be the number: no blanks are skipped, so " 5" gives nullopt. Integers beyond
// 2^53 may lose precision when converted to double.
std::optional<double> numero_pdf(std::string_view texto) {
    detalle::Token t;
    if (!detalle::numero(texto, t)) return std::nullopt;
    return t.tipo == detalle::Tok::Entero ? static_cast<double>(t.entero) : t.real;
}

}  // namespace brevian::pdf

namespace brevian::pdf::detalle {

// Accepts digits only, without sign or point, and returns -1 for anything else, including empty
// text. The limit of 18 digits keeps v within int64_t, since the largest value is 10^18 - 1.
int64_t entero_de(std::string_view s) {
    if (s.empty() || s.size() > 18) return -1;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

void Lexico::saltar_blancos() {
    while (pos_ < d_.size()) {
        unsigned char c = d_[pos_];
        if (es_blanco(c)) {
            ++pos_;
        } else if (c == '%') {
            while (pos_ < d_.size() && d_[pos_] != '\n' && d_[pos_] != '\r') ++pos_;
        } else {
            break;
        }
    }
}

Token Lexico::siguiente() {
    saltar_blancos();
    Token t;
    // Taken after skipping blanks, so ini points at the token itself, or at the end of the data
    // for Tok::Fin.
    t.ini = pos_;
    if (pos_ >= d_.size()) {
        t.tipo = Tok::Fin;
        return t;
    }
    unsigned char c = d_[pos_];
    switch (c) {
        case '[': ++pos_; t.tipo = Tok::AbreArray; return t;
        case ']': ++pos_; t.tipo = Tok::CierraArray; return t;
        case '{': ++pos_; t.tipo = Tok::AbreLlave; return t;
        case '}': ++pos_; t.tipo = Tok::CierraLlave; return t;
        case '(': cadena_literal(t); return t;
        case '/': nombre(t); return t;
        case '<':
            if (pos_ + 1 < d_.size() && d_[pos_ + 1] == '<') {
                pos_ += 2;
                t.tipo = Tok::AbreDic;
                return t;
            }
            cadena_hex(t);
            return t;
        case '>':
            if (pos_ + 1 < d_.size() && d_[pos_ + 1] == '>') {
                pos_ += 2;
                t.tipo = Tok::CierraDic;
                return t;
            }
            // The stray byte is consumed even though it is an error, so a caller that carries on
            // after it still advances.
            ++pos_;
            t.tipo = Tok::Error;
            t.bytes = "'>' suelto";
            return t;
        case ')':
            ++pos_;
            t.tipo = Tok::Error;
            t.bytes = "')' suelto";
            return t;
        default: break;
    }
    std::size_t ini = pos_;
    while (pos_ < d_.size() && es_regular(static_cast<unsigned char>(d_[pos_]))) ++pos_;
    // texto is a view into the lexer's data, not a copy: it is valid only as long as those bytes
    // are. Strings and names, in contrast, own their decoded content in bytes.
    t.texto = d_.substr(ini, pos_ - ini);
    unsigned char c0 = t.texto[0];
    if ((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.') {
        // Something that starts like a number but is not one, such as "-" or "1a", is handed back
        // as a word.
        if (numero(t.texto, t)) return t;
    }
    t.tipo = Tok::Palabra;
    return t;
}

// Inner parentheses may go unescaped if they are balanced: nivel counts them, and they are kept as
// content, so "(a(b)c)" yields "a(b)c". Only the one that brings nivel to 0 closes the string. If
// the data run out first, the partial content is replaced by the error message.
void Lexico::cadena_literal(Token& t) {
    ++pos_;  // (
    int nivel = 1;
    std::string& b = t.bytes;
    while (pos_ < d_.size()) {
        char c = d_[pos_++];
        if (c == '(') {
            ++nivel;
            b.push_back(c);
        } else if (c == ')') {
            if (--nivel == 0) {
                t.tipo = Tok::Cadena;
                return;
            }
            b.push_back(c);
        } else if (c == '\r') {
            // An unescaped CR or CR LF in the string is stored as a single LF.
            if (pos_ < d_.size() && d_[pos_] == '\n') ++pos_;
            b.push_back('\n');
        } else if (c == '\\') {
            // A backslash as the last byte leaves the while loop, not a switch, and so ends in the
            // unclosed string error.
            if (pos_ >= d_.size()) break;
            char e = d_[pos_++];
            switch (e) {
                case 'n': b.push_back('\n'); break;
                case 'r': b.push_back('\r'); break;
                case 't': b.push_back('\t'); break;
                case 'b': b.push_back('\b'); break;
                case 'f': b.push_back('\f'); break;
                // A backslash before a line end joins both lines: nothing is stored, and CR LF is
                // skipped as one line end.
                case '\r':
                    if (pos_ < d_.size() && d_[pos_] == '\n') ++pos_;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        // One to three octal digits: "\53" gives 5*8+3 = 43, which is '+'. Three
                        // digits can exceed a byte, and only the low eight bits are kept: "\777"
                        // is 511 and is stored as 255.
                        int v = e - '0';
                        for (int k = 0; k < 2 && pos_ < d_.size() && d_[pos_] >= '0' &&
                                        d_[pos_] <= '7';
                             ++k)
                            v = v * 8 + (d_[pos_++] - '0');
                        b.push_back(static_cast<char>(v & 0xFF));
                    } else {
                        // For any other character the backslash is dropped and the character
                        // stays; this is how "\(", "\)" and "\\" are resolved without touching
                        // nivel.
                        b.push_back(e);
                    }
            }
        } else {
            b.push_back(c);
        }
    }
    t.tipo = Tok::Error;
    t.bytes = "cadena sin cerrar";
}

void Lexico::cadena_hex(Token& t) {
    ++pos_;  // <
    std::string& b = t.bytes;
    // High digit waiting for its partner, or -1 if none is.
    int alto = -1;
    while (pos_ < d_.size()) {
        unsigned char c = d_[pos_++];
        if (c == '>') {
            // With an odd number of digits the last one is completed with 0: <ABC> gives the bytes
            // AB and C0.
            if (alto >= 0) b.push_back(static_cast<char>(alto << 4));
            t.tipo = Tok::CadenaHex;
            return;
        }
        if (es_blanco(c)) continue;
        int v = valor_hex(c);
        if (v < 0) {
            t.tipo = Tok::Error;
            t.bytes = "carácter no válido en una cadena hexadecimal";
            return;
        }
        if (alto < 0) {
            alto = v;
        } else {
            b.push_back(static_cast<char>((alto << 4) | v));
            alto = -1;
        }
    }
    t.tipo = Tok::Error;
    t.bytes = "cadena hexadecimal sin cerrar";
}

void Lexico::nombre(Token& t) {
    ++pos_;  // /
    std::string& b = t.bytes;
    // Sin «#» los bytes son los del texto: de una vez.
    std::size_t fin = pos_;
    while (fin < d_.size() && es_regular(static_cast<unsigned char>(d_[fin])) && d_[fin] != '#') ++fin;
    // The run ended without meeting a '#'. If one stopped it, pos_ has not moved and the loop
    // below reads the name again from the start. A lone "/" is a valid empty name.
    if (fin == d_.size() || !es_regular(static_cast<unsigned char>(d_[fin]))) {
        b.assign(d_.data() + pos_, fin - pos_);
        pos_ = fin;
        t.tipo = Tok::Nombre;
        return;
    }
    while (pos_ < d_.size()) {
        unsigned char c = d_[pos_];
        if (!es_regular(c)) break;
        ++pos_;
        if (c == '#' && pos_ + 1 < d_.size()) {
            int h = valor_hex(d_[pos_]), l = valor_hex(d_[pos_ + 1]);
            // "A#42" gives "AB". If two hex digits do not follow, the '#' is kept as an ordinary
            // character and the bytes after it are read normally.
            if (h >= 0 && l >= 0) {
                b.push_back(static_cast<char>((h << 4) | l));
                pos_ += 2;
                continue;
            }
        }
        b.push_back(static_cast<char>(c));
    }
    t.tipo = Tok::Nombre;
}

namespace {

// Entradas de los arrays y diccionarios a medio leer. Cada nivel apila las suyas encima de
// las de los niveles de fuera y al cerrarse las pasa a un vector de su tamaño justo: así no
// se crece un vector por cada entrada ni se pide memoria nueva en cada objeto.
struct PilasDeLectura {
    std::vector<Objeto> array;
    std::vector<Diccionario::Entrada> dic;
};
thread_local PilasDeLectura pilas_de_lectura;
static_assert(std::is_nothrow_move_constructible_v<Diccionario::Entrada>, "la pila se movería copiando");

// Lo que se deja reservado entre objetos; un array enorme no se queda con su memoria.
constexpr std::size_t kReservaPila = 4096;

// Quita de la pila lo que apiló un nivel, al cerrarse o al fallar.
template <class T>
struct Tramo {
    // Levels close from the inside out, so what lies from desde to the end belongs to the level
    // being closed. In a return, the result is built before this destructor runs, so the entries
    // have already been moved out when they are erased.
    std::vector<T>& pila;
    std::size_t desde;
    ~Tramo() {
        pila.erase(pila.begin() + static_cast<std::ptrdiff_t>(desde), pila.end());
        // Only the outermost level, with desde at 0, may release the memory; erasing alone would
        // keep the capacity.
        if (desde == 0 && pila.capacity() > kReservaPila) std::vector<T>().swap(pila);
    }
};

}  // namespace

Resultado<Objeto> leer_objeto(Lexico& lx, int profundidad) {
    Token t = lx.siguiente();
    return leer_objeto_desde(lx, std::move(t), profundidad);
}

Resultado<Objeto> leer_objeto_desde(Lexico& lx, Token&& t, int profundidad) {
    // Checked before going deeper, so that nested input cannot exhaust the call stack. The mark on
    // the lexer sets this failure apart from the other errors.
    if (profundidad > kProfundidadMaxima) {
        lx.marcar_hondo();
        return fallo("anidamiento de arrays o diccionarios demasiado profundo");
    }
    switch (t.tipo) {
        case Tok::Fin: return fallo("fin de datos inesperado");
        case Tok::Error: return fallo(std::move(t.bytes));
        case Tok::Real: return Objeto(t.real);
        case Tok::Cadena: return Objeto(Cadena{std::move(t.bytes), false});
        case Tok::CadenaHex: return Objeto(Cadena{std::move(t.bytes), true});
        case Tok::Nombre: return Objeto(Nombre{std::move(t.bytes)});
        case Tok::Entero: {
            // ¿"N G R"?
            if (t.entero >= 0 && t.entero <= 0xFFFFFFFFll) {
                // Place to return to if this is not a reference. In "[1 0 5]" the 0 is read ahead,
                // no R follows, and the lexer goes back so that 1, 0 and 5 come out as three
                // integers. "12 0 RG" is not a reference either, because the R must end there.
                std::size_t vuelta = lx.pos();
                Token g = lx.siguiente();
                if (g.tipo == Tok::Entero && g.entero >= 0 && g.entero <= 0xFFFF) {
                    // La palabra «R» sola, sin analizar el token siguiente entero.
                    lx.saltar_blancos();
                    const std::string_view d = lx.datos();
                    const std::size_t p = lx.pos();
                    if (p < d.size() && d[p] == 'R' &&
                        (p + 1 == d.size() || !es_regular(static_cast<unsigned char>(d[p + 1])))) {
                        lx.ir(p + 1);
                        return Objeto(Referencia{IdObjeto{static_cast<uint32_t>(t.entero),
                                                          static_cast<uint16_t>(g.entero)}});
                    }
                }
                lx.ir(vuelta);
            }
            return Objeto(t.entero);
        }
        case Tok::Palabra:
            if (t.texto == "true") return Objeto(true);
            if (t.texto == "false") return Objeto(false);
            if (t.texto == "null") return Objeto();
            // Dentro de un array o diccionario, una palabra desconocida vale null.
            if (profundidad > 0 && t.texto != "endobj" && t.texto != "stream" && t.texto != "obj" &&
                t.texto != "endstream") {
                // The four words excluded above mark the structure around objects: meeting one
                // inside a container means it was never closed, so reading fails instead of
                // swallowing what follows.
                lx.reparar();
                return Objeto();
            }
            return fallo("palabra inesperada «{}»", std::string(t.texto.substr(0, 40)));
        case Tok::AbreArray: {
            std::vector<Objeto>& pila = pilas_de_lectura.array;
            // An index and not an iterator, because nested levels push onto the same vector and
            // may reallocate it.
            const std::size_t desde = pila.size();
            Tramo<Objeto> tramo{pila, desde};
            for (;;) {
                Token s = lx.siguiente();
                if (s.tipo == Tok::CierraArray)
                    return Objeto(Array(std::make_move_iterator(pila.begin() + desde),
                                        std::make_move_iterator(pila.end())));
                if (s.tipo == Tok::Fin) return fallo("array sin cerrar");
                auto o = leer_objeto_desde(lx, std::move(s), profundidad + 1);
                if (!o) return std::unexpected(std::move(o).error());
                // The nested level has already removed its own entries by now, so those of this
                // array stay contiguous.
                pila.push_back(std::move(*o));
            }
        }
        case Tok::AbreDic: {
            std::vector<Diccionario::Entrada>& pila = pilas_de_lectura.dic;
            const std::size_t desde = pila.size();
            Tramo<Diccionario::Entrada> tramo{pila, desde};
            // Las entradas de este nivel ya leídas: de desde al final de la pila.
            auto buscar = [&](const std::string& clave) -> Diccionario::Entrada* {
                for (std::size_t i = desde; i < pila.size(); ++i)
                    if (pila[i].first == clave) return &pila[i];
                return nullptr;
            };
            auto cerrar = [&] {
                return Objeto(Diccionario(std::vector<Diccionario::Entrada>(
                    std::make_move_iterator(pila.begin() + static_cast<std::ptrdiff_t>(desde)),
                    std::make_move_iterator(pila.end()))));
            };
            std::unordered_set<std::string> claves;  // solo en diccionarios grandes
            for (;;) {
                Token k = lx.siguiente();
                if (k.tipo == Tok::CierraDic) return cerrar();
                if (k.tipo == Tok::Fin) return fallo("diccionario sin cerrar");
                if (k.tipo != Tok::Nombre) {
                    // Clave que no es un nombre: se descarta ese valor suelto.
                    if (k.tipo == Tok::Error) return fallo(std::move(k.bytes));
                    // Reads the whole value, so "<< 1 0 R /A 2 >>" drops the reference in one go
                    // and still keeps /A.
                    BRV_PROBAR(Objeto basura, leer_objeto_desde(lx, std::move(k), profundidad + 1));
                    (void)basura;
                    lx.reparar();
                    continue;
                }
                Token v = lx.siguiente();
                if (v.tipo == Tok::CierraDic) {
                    // Clave sin valor al final: vale null (también si ya estaba).
                    lx.reparar();
                    if (Diccionario::Entrada* e = buscar(k.bytes))
                        e->second = Objeto();
                    else
                        pila.emplace_back(std::move(k.bytes), Objeto());
                    return cerrar();
                }
                if (v.tipo == Tok::Fin) return fallo("diccionario sin cerrar");
                auto o = leer_objeto_desde(lx, std::move(v), profundidad + 1);
                if (!o) return std::unexpected(std::move(o).error());
                bool repetida;
                // Few entries are compared one by one. From 16 on a set is used, filled first with
                // the keys already on the stack and then kept up to date by each insert.
                if (pila.size() - desde < 16) {
                    repetida = buscar(k.bytes) != nullptr;
                } else {
                    if (claves.empty())
                        for (std::size_t i = desde; i < pila.size(); ++i) claves.insert(pila[i].first);
                    repetida = !claves.insert(k.bytes).second;
                }
                // The first value wins: "<< /A 1 /A 2 >>" keeps 1. The repeated value had to be
                // read anyway to move past it.
                if (!repetida)
                    pila.emplace_back(std::move(k.bytes), std::move(*o));
                else
                    lx.reparar();
            }
        }
        // A closing token only gets here when it does not match the open container, as in "[1 >>",
        // or when there is none.
        case Tok::CierraArray: return fallo("']' inesperado");
        case Tok::CierraDic: return fallo("'>>' inesperado");
        case Tok::AbreLlave:
        case Tok::CierraLlave: return fallo("llave inesperada");
    }
    return fallo("token desconocido");
}

}  // namespace brevian::pdf::detalle
