/*
 * Turns a document's object table into PDF bytes, as a full rewrite, an incremental section or a
 * rewrite with object streams. The writers walk the table in ascending order, note in a list of
 * Posicion where each object starts, and hand that list to the code that writes the
 * cross-references and the trailer. Salida counts the bytes produced, whether still in memory or
 * already sent to a file, so a position has to be taken just before its object is written.
 * Serializador turns single values into text and encrypts strings and streams when it has a
 * cipher. Objects with unchanged raw bytes are copied where possible instead of being serialized
 * again.
 */
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/pdf/interno.hpp"
#include "motor/pdf/lexico.hpp"

namespace brevian::pdf {

namespace {

// The longest int64_t takes 20 characters with its sign, so the buffer of 24 cannot run out and ec
// needs no check.
void entero(std::string& s, int64_t v) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, p);
}

// PDF has no syntax for infinity or NaN, so both are written as 0, like zero itself.
void real(std::string& s, double v) {
    if (!std::isfinite(v) || v == 0) {
        s.push_back('0');
        return;
    }
    // Un valor que salió de un float (0.38f es 0.3799999952316284 en double) se escribe con
    // las cifras justas de ese float: 0.38, y no el ruido de su paso a double.
    const float f = static_cast<float>(v);
    std::string t = static_cast<double>(f) == v ? decimal(f, kDecimalesJustos, true) : decimal(v, kDecimalesJustos, true);
    // The comparison catches a negative value that rounds away to "-0" and writes it as plain 0.
    s.append(t == "-0" ? "0" : t);
}

// Forma compacta de los reales: entero si no tiene parte fraccionaria y cabe; si no, cuatro
// decimales del valor de 32 bits sin ceros finales.
void real_compacto(std::string& s, double v) {
    const float x = static_cast<float>(v);
    // Tested after the narrowing, so it is the 32-bit value that has to be finite, not only the
    // double.
    if (!std::isfinite(x)) {
        s.push_back('0');
        return;
    }
    // The 1e9 bound keeps the cast well inside int64_t. For example 12.0 gives "12", -0.0 gives
    // "0", and 12.5 goes on to the decimal form.
    if (std::fabs(x) < 1e9f && std::trunc(x) == x) {
        entero(s, static_cast<int64_t>(x));
        return;
    }
    anadir_decimal(s, x, 4, true);
}

const char* kHex = "0123456789ABCDEF";

// Bytes that would end the name or be misread become # and two hex digits: "A B" is written
// /A#20B, and # itself becomes #23. The loop variable is unsigned so that bytes from 0x80 up pass
// the range test as large values and index kHex correctly.
void nombre(std::string& s, std::string_view n) {
    s.push_back('/');
    for (unsigned char c : n) {
        if (c < 0x21 || c > 0x7E || c == '#' || detalle::es_delimitador(c)) {
            s.push_back('#');
            s.push_back(kHex[c >> 4]);
            s.push_back(kHex[c & 15]);
        } else {
            s.push_back(static_cast<char>(c));
        }
    }
}

// A string keeps the form it was read or built with, hex or literal. In a literal, parentheses are
// escaped even when balanced, so there is no need to count pairs.
void cadena(std::string& s, const Cadena& c, bool compacto = false) {
    if (c.hex) {
        s.push_back('<');
        for (unsigned char b : c.bytes) {
            s.push_back(kHex[b >> 4]);
            s.push_back(kHex[b & 15]);
        }
        s.push_back('>');
        return;
    }
    s.push_back('(');
    for (char b : c.bytes) {
        switch (b) {
            case '(': s.append("\\("); break;
            case ')': s.append("\\)"); break;
            case '\\': s.append("\\\\"); break;
            // A raw carriage return inside a literal is read back as a line feed, so it must be
            // escaped to survive.
            case '\r': s.append("\\r"); break;
            // A raw line feed reads back as itself, so only the compact form spends an extra byte
            // to escape it.
            case '\n':
                if (compacto) s.append("\\n");
                else s.push_back(b);
                break;
            default: s.push_back(b);
        }
    }
    s.push_back(')');
}

// Destino de una escritura: todo en una cadena, o a un archivo por trozos. Los bytes
// grandes que se copian tal cual del original van directos al archivo, sin pasar por el búfer.
class Salida {
public:
    // With no descriptor fd_ stays at -1: bruto always appends, enviar does nothing, and the whole
    // result is left in the caller's string.
    explicit Salida(std::string& destino) : buf(destino) {}
    // The buffer belongs to the caller, who must keep it alive as long as this object.
    Salida(int fd, std::string& bufer) : buf(bufer), fd_(fd) {}

    std::string& buf;
    std::optional<Error> error;

    // Position in the whole output, not in the buffer. Cross-reference offsets come from here, so
    // all output has to go through buf or bruto.
    uint64_t tam() const { return enviado_ + buf.size(); }
    void bruto(std::string_view v) {
        if (fd_ < 0 || v.size() < kDirecto) {
            buf.append(v);
            return;
        }
        // What is waiting in the buffer comes earlier in the file, so it must be sent before the
        // large block is written directly.
        enviar();
        poner(v);
        enviado_ += v.size();
    }
    // Entre objetos: el búfer se vacía en el archivo cuando crece.
    void quiza_enviar() {
        // Called between objects only, so the buffer can grow past this mark while a single object
        // is being serialized.
        if (fd_ >= 0 && buf.size() >= kLleno) enviar();
    }
    void enviar() {
        if (fd_ < 0 || buf.empty()) return;
        // After a failed write the buffer is still cleared and counted. The output is useless by
        // then, and the caller finds out by looking at error.
        poner(buf);
        enviado_ += buf.size();
        buf.clear();
    }

private:
    // Blocks from 64 KiB go straight to the descriptor; the buffer is emptied between objects once
    // it holds 1 MiB.
    static constexpr std::size_t kDirecto = std::size_t{1} << 16;
    static constexpr std::size_t kLleno = std::size_t{1} << 20;
    // Repeats until everything is written, because write may accept only part of the bytes. An
    // interrupted call is retried; any other failure is kept in error, and from then on the loop
    // condition makes later calls do nothing.
    void poner(std::string_view v) {
        while (!v.empty() && !error) {
            ssize_t n = ::write(fd_, v.data(), v.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                error = Error(std::strerror(errno));
                return;
            }
            v.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    int fd_ = -1;
    uint64_t enviado_ = 0;
};

// Writes one value and all it contains to s. The id is that of the enclosing indirect object, and
// the cipher receives it for every nested string. Only the first error is kept and writing goes on
// after it, so whoever passes a cipher must check error before using the text.
struct Serializador {
    explicit Serializador(std::string& salida, const Cifrador* c = nullptr, IdObjeto i = {})
        : s(salida), cif(c), id(i) {}
    std::string& s;
    const Cifrador* cif;
    IdObjeto id;
    // Set only by cipher failures; without a cipher it stays empty.
    std::optional<Error> error;
    // Sin blancos dentro de los diccionarios, \n en las cadenas literales y reales cortos.
    bool compacto = false;

    // Escribe o; los flujos llevan su /Length real.
    void objeto(const Objeto& o) {
        // Recurses through arrays and dictionaries, so the call depth follows the nesting of the
        // value.
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, Nulo>) {
                    s.append("null");
                } else if constexpr (std::is_same_v<T, bool>) {
                    s.append(v ? "true" : "false");
                } else if constexpr (std::is_same_v<T, int64_t>) {
                    entero(s, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    if (compacto) real_compacto(s, v);
                    else real(s, v);
                } else if constexpr (std::is_same_v<T, Cadena>) {
                    if (cif) {
                        auto r = cif->cadena(id, v.bytes);
                        if (!r) {
                            if (!error) error = r.error();
                            return;
                        }
                        // Encrypted bytes can take any value, so they are written in hex whatever
                        // form the original string had.
                        cadena(s, Cadena{std::move(*r), true});
                    } else {
                        cadena(s, v, compacto);
                    }
                } else if constexpr (std::is_same_v<T, Nombre>) {
                    nombre(s, v.bytes);
                } else if constexpr (std::is_same_v<T, Array>) {
                    s.push_back('[');
                    bool primero = true;
                    for (const auto& x : v) {
                        // The separator is needed between elements such as 1 and 2, which would
                        // otherwise read as 12.
                        if (!primero) s.push_back(' ');
                        primero = false;
                        objeto(x);
                    }
                    s.push_back(']');
                } else if constexpr (std::is_same_v<T, Diccionario>) {
                    diccionario(v, nullptr);
                } else if constexpr (std::is_same_v<T, Flujo>) {
                    flujo(v);
                } else if constexpr (std::is_same_v<T, Referencia>) {
                    entero(s, v.id.numero);
                    s.push_back(' ');
                    entero(s, v.id.generacion);
                    s.append(" R");
                }
            },
            o.valor());
    }

    // A non-null largo marks a stream dictionary: its value replaces the stored /Length, or is
    // added at the end if there was none. The normal form gives "<< /A 1 /B 2 >>" and the compact
    // one "<</A 1/B 2>>", where the slash of the next key is enough to end the value.
    void diccionario(const Diccionario& d, const int64_t* largo) {
        s.append("<<");
        bool puesto = false;
        for (const auto& [k, v] : d) {
            if (!compacto) s.push_back(' ');
            nombre(s, k);
            s.push_back(' ');
            // The stored value is dropped even if it was a reference to another object, so /Length
            // is always written as a direct number.
            if (largo && k == "Length") {
                entero(s, *largo);
                puesto = true;
            } else {
                objeto(v);
            }
        }
        if (largo && !puesto) {
            s.append(compacto ? "/Length " : " /Length ");
            entero(s, *largo);
        }
        s.append(compacto ? ">>" : " >>");
    }

    // The dictionary goes before the data and must state its final length, so there are two ways
    // with a cipher: write directly when it can tell the length in advance, or encrypt into a
    // separate string first and measure it.
    void flujo(const Flujo& f) {
        std::string cifrado;
        std::string_view datos = f.datos.vista();
        // Cifrado directo al final de la salida cuando se sabe su largo de antemano.
        if (cif)
            if (auto largo_c = cif->largo_flujo(id, f.dic, datos.size())) {
                int64_t largo = static_cast<int64_t>(*largo_c);
                // Already written when the encryption starts, so flujo_en must add exactly the
                // number of bytes that largo_flujo announced.
                diccionario(f.dic, &largo);
                s.append("\nstream\n");
                if (auto r = cif->flujo_en(id, f.dic, datos, s); !r) {
                    if (!error) error = r.error();
                    return;
                }
                s.append("\nendstream");
                return;
            }
        if (cif) {
            auto r = cif->flujo(id, f.dic, datos);
            if (!r) {
                if (!error) error = r.error();
                return;
            }
            // datos is only a view, so cifrado has to live until the end of the function.
            cifrado = std::move(*r);
            datos = cifrado;
        }
        int64_t largo = static_cast<int64_t>(datos.size());
        diccionario(f.dic, &largo);
        s.append("\nstream\n");
        if (sal)
            sal->bruto(datos);
        else
            s.append(datos);
        s.append("\nendstream");
    }
    // When set, its buf must be the same string as s. Otherwise the dictionary and the data would
    // end up in different places. When null, data is simply appended to s.
    Salida* sal = nullptr;
};

// Cross-reference streams, object streams and the linearization dictionary describe the layout of
// the file that was read. A rewrite changes that layout and builds its own cross-references.
bool omitir(const Objeto& o) {
    const Diccionario* d = o.como_diccionario();
    return d && (d->es_tipo("XRef") || d->es_tipo("ObjStm") || d->contiene("Linearized"));
}

// Lo que una reescritura entera deja fuera (omitir), salvo lo que el árbol de páginas toma por
// una página (un archivo dañado): el archivo escrito ha de tener las mismas páginas.
class Omision {
public:
    explicit Omision(const Documento& doc) : doc_(doc) {}
    bool operator()(IdObjeto id, const Objeto& o) {
        if (!omitir(o)) return false;
        // The page tree is walked only when the first candidate for omission turns up, and the
        // result is kept for the later ones. The document's pages must therefore not change during
        // the life of this object.
        if (!hojas_) {
            hojas_.emplace();
            for (const auto& [n, p] : doc_.paginas()) hojas_->insert(clave_id(p));
        }
        return !hojas_->contains(clave_id(id));
    }

private:
    const Documento& doc_;
    std::optional<std::unordered_set<uint64_t>> hojas_;
};

void cabecera(std::string& s, const Documento& doc) {
    s.append("%PDF-");
    s.append(doc.version);
    s.push_back('\n');
    if (!doc.comentario_binario.empty()) {
        s.append(doc.comentario_binario);
        s.push_back('\n');
    }
}

// Ends right after "obj" with no line break: the caller adds one, unless the raw bytes that follow
// are copied as they were.
void cabecera_objeto(std::string& s, IdObjeto id) {
    entero(s, id.numero);
    s.push_back(' ');
    entero(s, id.generacion);
    s.append(" obj");
}

// One cross-reference row. Type 0 also occurs, in incremental sections, for a free entry: a is
// then 0 and b holds the next generation. The lists have to reach the code that makes runs in
// ascending order of number.
struct Posicion {
    uint32_t numero;
    uint8_t tipo;  // 1 en el archivo, 2 en un flujo de objetos
    uint64_t a;    // desplazamiento o número del flujo de objetos
    uint32_t b;    // generación o índice
};

// Trailer sin lo que solo tiene sentido en la sección que se leyó.
Diccionario trailer_limpio(const Documento& doc) {
    Diccionario t = doc.trailer;
    // /Prev, /XRefStm and /Size depend on the new layout and are worked out again by the writer if
    // needed. The other keys describe a cross-reference stream, whose dictionary doubles as the
    // trailer.
    for (const char* k : {"Prev", "XRefStm", "Type", "W", "Index", "Length", "Filter",
                          "DecodeParms", "Size"})
        t.quitar(k);
    return t;
}

// Tramos de números consecutivos (0 siempre presente como libre).
std::vector<std::pair<uint32_t, uint32_t>> tramos(const std::vector<Posicion>& pos) {
    // Each pair is first number and count. Numbers 1, 2 and 5 give {0, 3} and {5, 1}: the first
    // two extend the initial run, and 5 opens another. A number already covered matches neither
    // branch and adds nothing.
    std::vector<std::pair<uint32_t, uint32_t>> t{{0, 1}};
    for (const auto& p : pos) {
        auto& u = t.back();
        if (p.numero == u.first + u.second)
            ++u.second;
        else if (p.numero >= u.first + u.second)
            t.push_back({p.numero, 1});
    }
    return t;
}

void fin_con_xref_clasica(Salida& sal, const Documento& doc, std::vector<Posicion>& pos,
                          uint32_t size) {
    std::string& s = sal.buf;
    // Taken before "xref" is written, because startxref has to point at that word.
    uint64_t inicio = sal.tam();
    s.append("xref\n");
    auto ts = tramos(pos);
    std::size_t k = 0;
    char linea[32];
    for (auto [ini, n] : ts) {
        entero(s, ini);
        s.push_back(' ');
        entero(s, n);
        s.push_back('\n');
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t num = ini + i;
            if (num == 0) {
                // Entry 0 is the head of the free list, with generation 65535. Like every row it
                // must take exactly 20 bytes, since readers find rows by multiplying.
                s.append("0000000000 65535 f \n");
                continue;
            }
            while (k < pos.size() && pos[k].numero < num) ++k;
            // Ten digits, a space, five digits, a space, the letter, a space and a line feed add
            // up to 20 bytes; append leaves out the closing null of the buffer.
            std::snprintf(linea, sizeof linea, "%010llu %05u n \n",
                          static_cast<unsigned long long>(pos[k].a), pos[k].b);
            s.append(linea, 20);
        }
    }
    Diccionario t = trailer_limpio(doc);
    Diccionario final;
    // Set first so that it heads the trailer; the cleaned trailer no longer has a /Size that could
    // replace it.
    final.fijar("Size", Objeto(int64_t{size}));
    for (auto& [kk, v] : t) final.fijar(kk, v);
    s.append("trailer\n");
    Serializador sz(s);
    sz.diccionario(final, nullptr);
    s.append("\nstartxref\n");
    entero(s, static_cast<int64_t>(inicio));
    s.append("\n%%EOF\n");
}

void fin_con_flujo_xref(Salida& sal, const Documento& doc, std::vector<Posicion>& pos,
                        uint32_t num_xref) {
    std::string& s = sal.buf;
    uint64_t inicio = sal.tam();
    // The stream lists itself, so its row goes in before the widths and runs are computed. It is
    // added at the end without sorting, which requires num_xref to be above every number already
    // in pos.
    pos.push_back({num_xref, 1, inicio, 0});
    uint64_t max = 0;
    for (const auto& p : pos) max = std::max(max, p.a);
    // Width of the second column: 4 bytes at least, and more once the largest value no longer
    // fits. An offset of 4294967296 leaves 1 after shifting 32 bits, so it takes 5.
    int w2 = 4;
    while (w2 < 8 && (max >> (8 * w2)) != 0) ++w2;
    auto ts = tramos(pos);
    std::string filas;
    std::size_t k = 0;
    auto poner = [&](uint64_t v, int ancho) {
        // Most significant byte first, as the format requires: 300 in two bytes is 0x01 0x2C.
        for (int i = ancho - 1; i >= 0; --i) filas.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::vector<int64_t> indice;
    for (auto [ini, n] : ts) {
        indice.push_back(ini);
        indice.push_back(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t num = ini + i;
            if (num == 0) {
                poner(0, 1);
                poner(0, w2);
                poner(65535, 2);
                continue;
            }
            while (k < pos.size() && pos[k].numero < num) ++k;
            poner(pos[k].tipo, 1);
            poner(pos[k].a, w2);
            poner(pos[k].b, 2);
        }
    }
    Diccionario d;
    d.fijar("Type", Objeto::nombre("XRef"));
    // The stream has the highest number in the file, so /Size is one more than it.
    d.fijar("Size", Objeto(int64_t{num_xref} + 1));
    d.fijar("W", Objeto(Array{Objeto(1), Objeto(w2), Objeto(2)}));
    // Without /Index a reader assumes a single run from 0 to /Size, so the key is needed only if
    // there are gaps.
    if (!(ts.size() == 1 && ts[0].first == 0)) {
        Array a;
        a.reserve(indice.size());
        for (int64_t v : indice) a.emplace_back(v);
        d.fijar("Index", Objeto(std::move(a)));
    }
    for (auto& [kk, v] : trailer_limpio(doc)) d.fijar(kk, v);
    d.fijar("Filter", Objeto::nombre("FlateDecode"));
    std::string comp = codificar_flate(filas, 6);
    cabecera_objeto(s, IdObjeto{num_xref, 0});
    s.push_back('\n');
    // Built without a cipher, since a cross-reference stream must be readable before anything can
    // be decrypted.
    Serializador sz(s);
    sz.flujo(Flujo(std::move(d), std::move(comp)));
    s.append("\nendobj\nstartxref\n");
    entero(s, static_cast<int64_t>(inicio));
    s.append("\n%%EOF\n");
}

// Escribe "N G obj … endobj" de una entrada: bytes originales si se puede.
std::optional<Error> volcar_objeto(Salida& sal, IdObjeto id, const Entrada& e, const Objeto* o,
                                   const Cifrador* cif) {
    std::string& s = sal.buf;
    // The caller must have noted the position already, because it has to point at the first digit
    // written here.
    cabecera_objeto(s, id);
    if (!o && e.hondo && !e.crudo.empty()) {
        // Demasiado anidado para analizarlo: sus bytes tal cual, que no se pueden cifrar.
        if (cif) return Error(formatear("el objeto {} está anidado a más de {} niveles: no se puede cifrar",
                                        id.numero, detalle::kProfundidadMaxima));
        s.push_back('\n');
        sal.bruto(e.crudo);
        s.append("\nendobj\n");
        return std::nullopt;
    }
    // Lo leído sin cambios y lo compactado (aunque no se haya analizado), con sus bytes.
    if (!cif && !e.crudo.empty() &&
        (e.ub.tipo == Ubicacion::Compacto || (o && !e.tocado && e.estado == Entrada::Leido))) {
        // Bytes flagged as wrapped need a line break on each side; the others are placed right
        // between "obj" and "endobj".
        if (e.crudo_envuelto) s.push_back('\n');
        sal.bruto(e.crudo);
        if (e.crudo_envuelto) s.push_back('\n');
        s.append("endobj\n");
        return std::nullopt;
    }
    // An object that cannot be read keeps its number with the value null, so references to it do
    // not end up pointing at something else.
    if (!o) {
        s.append("\nnull\nendobj\n");
        return std::nullopt;
    }
    s.push_back('\n');
    Serializador sz(s, cif, id);
    // Lets large stream data skip the buffer; both share the same string, so the order is kept.
    sz.sal = &sal;
    sz.objeto(*o);
    s.append("\nendobj\n");
    // By now the text is already in the output, so on an error the caller has to abandon the whole
    // result.
    return sz.error;
}

}  // namespace

// Only a cipher can cause an error in Serializador and none is passed here, so there is nothing to
// return.
void escribir_objeto(std::string& salida, const Objeto& o) {
    Serializador sz(salida);
    sz.objeto(o);
}

bool omitible_al_escribir(const Objeto& o) { return omitir(o); }

// Always serializes the value it is given, without looking for raw bytes as volcar_objeto does.
void volcar_sin_cifrar(std::string& s, IdObjeto id, const Objeto& o) {
    cabecera_objeto(s, id);
    s.push_back('\n');
    escribir_objeto(s, o);
    s.append("\nendobj\n");
}

void escribir_objeto_compacto(std::string& salida, const Objeto& o) {
    Serializador sz(salida);
    sz.compacto = true;
    sz.objeto(o);
}

void escribir_nombre(std::string& salida, std::string_view n) { nombre(salida, n); }

namespace {

// Un objeto de un flujo de objetos cifrado que no se descifró no se puede reescribir: mejor
// fallar que dejarlo en null.
std::optional<Error> ilegible_cifrado(const Documento::Interno& in, IdObjeto id, const Entrada& e) {
    if (e.ub.tipo == Ubicacion::EnFlujo && in.cifrado && !in.op.descifrador)
        return Error(formatear("el objeto {} está en un flujo de objetos cifrado: hay que "
                               "descifrar el documento para reescribirlo",
                               id.numero));
    // Los bytes guardados de un objeto demasiado anidado siguen cifrados.
    if (e.hondo && in.op.descifrador)
        return Error(formatear("el objeto {} está anidado a más de {} niveles: no se puede descifrar",
                               id.numero, detalle::kProfundidadMaxima));
    // Other unreadable objects are let through; volcar_objeto then writes their raw bytes or null.
    return std::nullopt;
}

// Números desde `desde` a los que apunta alguna referencia (objetos y trailer). Los objetos
// que crea el escritor no los toman: una referencia rota seguiría rota en vez de apuntarles.
std::set<uint32_t> referidos_desde(const Documento& doc, uint32_t desde) {
    const auto& in = doc.interno();
    std::set<uint32_t> r;
    // An explicit stack instead of recursion, so deeply nested values do not use up the call
    // stack.
    std::vector<const Objeto*> pila;
    auto recorrer = [&](const Objeto& raiz) {
        pila.push_back(&raiz);
        while (!pila.empty()) {
            const Objeto* o = pila.back();
            pila.pop_back();
            if (auto id = o->como_referencia()) {
                if (id->numero >= desde) r.insert(id->numero);
            } else if (const Array* a = o->como_array()) {
                for (const Objeto& e : *a) pila.push_back(&e);
            } else if (const Diccionario* d = o->como_diccionario()) {
                for (const auto& [k, v] : *d) pila.push_back(&v);
            }
        }
    };
    // Holds an object parsed just for this look. Its pointers last until the next one replaces it,
    // which is why recorrer empties the stack before returning.
    std::unique_ptr<Objeto> de_paso;
    for (auto& [id, e] : in.tabla) {
        if (id.numero == 0) continue;
        if (const Objeto* o = in.ver(id, e, de_paso)) recorrer(*o);
    }
    // The trailer is not in the table but can also cite numbers that no object defines.
    for (const auto& [k, v] : doc.trailer) recorrer(v);
    return r;
}

// Primer número desde n que no está en ocupados.
uint32_t libre_desde(uint32_t n, const std::set<uint32_t>& ocupados) {
    // With n = 11 and occupied numbers 11, 12 and 14, n moves to 12 and then 13, and stops because
    // 14 is not 13.
    for (auto it = ocupados.lower_bound(n); it != ocupados.end() && *it == n; ++it) ++n;
    return n;
}

}  // namespace

namespace {

// Shared by both full rewrites; only the destination inside sal differs. The table is ordered by
// number and then generation, which gives the ascending positions that the cross-reference writers
// need.
Resultado<void> escribir_en(const Documento& doc, Salida& sal, const OpcionesEscritura& op) {
    const auto& in = doc.interno();
    std::string& s = sal.buf;
    cabecera(s, doc);
    std::vector<Posicion> pos;
    pos.reserve(in.tabla.size());
    // El diccionario /Encrypt nunca se cifra, aunque quien llama no lo diga.
    std::optional<IdObjeto> encrypt = op.id_encrypt;
    // If /Encrypt sits directly in the trailer there is no id to exempt, and none is needed
    // because the trailer is written without a cipher.
    if (!encrypt)
        if (const Objeto* e = doc.trailer.obtener("Encrypt")) encrypt = e->como_referencia();
    std::optional<ConjuntoIds> vivos;
    if (op.solo_alcanzables) vivos = alcanzables(doc);
    Omision omision(doc);
    std::unique_ptr<Objeto> de_paso;
    for (auto& [id, e] : in.tabla) {
        if (id.numero == 0 || (vivos && !vivos->contiene(id))) continue;
        const Cifrador* cif = op.cifrador.get();
        // Readers need this dictionary to obtain the key, so it has to stay in plain form.
        if (encrypt && *encrypt == id) cif = nullptr;
        // Lo compactado no se omite: sin cifrar se escriben sus bytes sin analizarlo.
        const Objeto* o = !cif && compacto_sin_leer(e) ? nullptr : in.ver(id, e, de_paso);
        if (o && omision(id, *o)) continue;
        if (!o)
            if (auto err = ilegible_cifrado(in, id, e)) return std::unexpected(std::move(*err));
        // Two generations of one number: the later one takes the row. The earlier body is already
        // written and stays in the output with nothing pointing at it.
        if (!pos.empty() && pos.back().numero == id.numero) pos.pop_back();
        pos.push_back({id.numero, 1, sal.tam(), id.generacion});
        if (auto err = volcar_objeto(sal, id, e, o, cif))
            return con_contexto(std::move(*err), formatear("objeto {} {}", id.numero, id.generacion));
        sal.quiza_enviar();
        // Checked after each object so that a full disk, for example, stops the work at once.
        if (sal.error) return std::unexpected(std::move(*sal.error));
    }
    // Size sale de lo que se escribe: los XRef y ObjStm omitidos no cuentan.
    uint32_t max = pos.empty() ? 0 : pos.back().numero;
    // The cross-reference stream is itself an object and needs a number of its own, whereas the
    // classic table does not.
    if (doc.forma_xref == FormaXref::Flujo)
        fin_con_flujo_xref(sal, doc, pos, libre_desde(max + 1, referidos_desde(doc, max + 1)));
    else
        fin_con_xref_clasica(sal, doc, pos, max + 1);
    // Sends the remaining bytes; for a string destination it does nothing.
    sal.enviar();
    if (sal.error) return std::unexpected(std::move(*sal.error));
    return {};
}

}  // namespace

Resultado<std::string> escribir(const Documento& doc, const OpcionesEscritura& op) {
    std::string s;
    std::size_t tam = doc.interno().fuente.size();
    // Slightly above the size of the source to avoid copies while growing: a 32 MiB file reserves
    // 33 MiB and 4 KiB.
    s.reserve(tam + tam / 32 + 4096);
    Salida sal(s);
    BRV_PROBAR_VACIO(escribir_en(doc, sal, op));
    return s;
}

// Offsets count from zero, so the descriptor must be at the start of an empty file. It is left
// open for the caller, and after an error it may hold part of the output.
Resultado<void> escribir_en_archivo(const Documento& doc, int fd, const OpcionesEscritura& op) {
    std::string bufer;
    bufer.reserve(std::size_t{2} << 20);
    Salida sal(fd, bufer);
    return escribir_en(doc, sal, op);
}

Resultado<SeccionIncremental> escribir_incremental(const Documento& doc, const Diario& cambios,
                                                   uint64_t tam_previo, uint64_t xref_previo,
                                                   bool salto_delante) {
    const auto& in = doc.interno();
    SeccionIncremental r;
    std::string& s = r.bytes;
    // Lo que se escribe con sus bytes se sabe de antemano: una sección de miles de objetos
    // nuevos no se copia al crecer (ni tiene el doble de capacidad).
    std::size_t previsto = 0;
    for (const auto& [id, antes] : cambios.datos().objetos) {
        previsto += 24;  // su fila de referencias
        if (auto* n = in.tabla.nodo(id); n && compacto_sin_leer(n->second)) previsto += n->second.crudo.size() + 32;
    }
    // Small sections are left to grow normally; above 1 MiB the estimate gets a sixteenth more
    // plus 64 KiB of slack.
    if (previsto > (std::size_t{1} << 20)) s.reserve(previsto + previsto / 16 + (std::size_t{1} << 16));
    Salida sal(s);
    // This byte counts in sal.tam(), so later offsets include it: after a file of 1000 bytes, the
    // first object starts at 1001.
    if (salto_delante) s.push_back('\n');
    const uint64_t base = tam_previo;
    // Por número: la entrada en uso gana; si no hay ninguna, la libre de la generación siguiente.
    std::vector<Posicion> pos;
    uint32_t mayor = 0;
    std::unique_ptr<Objeto> de_paso;
    for (auto& [id, antes] : cambios.datos().objetos) {
        // Removed objects count too, so that /Size still covers the rows that declare them free.
        mayor = std::max(mayor, id.numero);
        if (id.numero == 0) continue;
        auto it = in.tabla.find(id);
        // Not in the table means removed. If it had no earlier value either, it was created and
        // removed within the same diary, and earlier sections know nothing of it.
        if (it == in.tabla.end()) {
            // Un flujo de objetos o de referencias que se quita sigue haciendo falta para leer
            // las secciones anteriores: no se marca libre.
            if (!antes) continue;
            const Objeto* viejo = in.leer(id, *antes);
            if (viejo && omitir(*viejo)) continue;
            // Another generation of this number already has its row, and there can be only one for
            // each number.
            if (!pos.empty() && pos.back().numero == id.numero) continue;
            // Lo que el archivo tenía en un flujo de objetos se escribe como null: hay lectores
            // que, al leer el flujo, vuelven a dar por vivo un objeto libre de los suyos.
            if (id.numero < in.en_flujo.size() && in.en_flujo[id.numero]) {
                pos.push_back({id.numero, 1, base + sal.tam(), id.generacion});
                cabecera_objeto(s, id);
                s.append("\nnull\nendobj\n");
                continue;
            }
            // The generation saturates at 65535 instead of wrapping to 0; otherwise an object of
            // generation 0 is marked free with generation 1.
            uint16_t g = id.generacion == 0xFFFF ? id.generacion : static_cast<uint16_t>(id.generacion + 1);
            pos.push_back({id.numero, 0, 0, g});
            continue;
        }
        Entrada& e = it->second;
        const Objeto* o = compacto_sin_leer(e) ? nullptr : in.ver(id, e, de_paso);
        if (o && omitir(*o)) continue;
        // Replaces the row of an earlier generation, free or in use, with the one of this object.
        if (!pos.empty() && pos.back().numero == id.numero) pos.pop_back();
        pos.push_back({id.numero, 1, base + sal.tam(), id.generacion});
        // Worked out before the object is written: ub.pos serves as the distance from its start to
        // its raw bytes. The base is left out on purpose, because these places are relative to the
        // section.
        if (e.ub.tipo == Ubicacion::Compacto && !e.crudo.empty())
            r.compactos.push_back({id, sal.tam() + static_cast<std::size_t>(e.ub.pos)});
        if (auto err = volcar_objeto(sal, id, e, o, nullptr))
            return con_contexto(std::move(*err), formatear("objeto {} {}", id.numero, id.generacion));
    }
    // One above the highest number known from any source. With max_id 20, a changed object 22 and
    // a table ending at 21 it is 23; a trailer that says 30 raises it to 30.
    uint32_t size = std::max(doc.max_id, mayor) + 1;
    if (!in.tabla.empty()) size = std::max(size, in.tabla.rbegin()->first.numero + 1);
    if (const Objeto* t = doc.trailer.obtener("Size"))
        if (auto v = t->como_entero(); v && *v > size && *v <= 0xFFFFFFFFll) size = static_cast<uint32_t>(*v);
    Diccionario resto = trailer_limpio(doc);
    // Tramos de números seguidos, sin la entrada 0.
    auto tramos_de = [](const std::vector<Posicion>& v) {
        // Numbers 4, 5 and 9 give {4, 2} and {9, 1}. Every element of v is covered, in order,
        // provided that no number is repeated.
        std::vector<std::pair<uint32_t, uint32_t>> t;
        for (const auto& p : v) {
            if (!t.empty() && p.numero == t.back().first + t.back().second) ++t.back().second;
            else t.push_back({p.numero, 1});
        }
        return t;
    };
    r.startxref = base + sal.tam();
    if (doc.forma_xref == FormaXref::Flujo) {
        // Un número al que nada se refiera: uno que el archivo cita sin definirlo haría que
        // la cita llevara al flujo de referencias.
        r.num_xref = std::max(size, doc.numero_libre());
        // Its number is above all the others, so adding it at the end keeps the list in order.
        pos.push_back({r.num_xref, 1, r.startxref, 0});
        uint64_t max = 0;
        for (const auto& p : pos) max = std::max(max, p.a);
        int w2 = 4;
        while (w2 < 8 && (max >> (8 * w2)) != 0) ++w2;
        std::string filas;
        auto poner = [&](uint64_t v, int ancho) {
            for (int i = ancho - 1; i >= 0; --i) filas.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        // Rows follow pos one by one with no filler for gaps, because /Index tells the reader
        // which numbers they belong to.
        for (const auto& p : pos) {
            poner(p.tipo, 1);
            poner(p.a, w2);
            poner(p.b, 2);
        }
        Array indice;
        for (auto [ini, n] : tramos_de(pos)) {
            indice.emplace_back(int64_t{ini});
            indice.emplace_back(int64_t{n});
        }
        Diccionario d;
        d.fijar("Type", Objeto::nombre("XRef"));
        d.fijar("Size", Objeto(int64_t{r.num_xref} + 1));
        d.fijar("W", Objeto(Array{Objeto(1), Objeto(w2), Objeto(2)}));
        d.fijar("Index", Objeto(std::move(indice)));
        for (auto& [k, v] : resto) d.fijar(k, v);
        // Links to the earlier cross-references, where a reader finds every object that this
        // section does not mention.
        d.fijar("Prev", Objeto(static_cast<int64_t>(xref_previo)));
        d.fijar("Filter", Objeto::nombre("FlateDecode"));
        cabecera_objeto(s, IdObjeto{r.num_xref, 0});
        s.push_back('\n');
        Serializador sz(s);
        sz.flujo(Flujo(std::move(d), codificar_flate(filas, 6)));
        s.append("\nendobj\n");
    } else {
        s.append("xref\n");
        // Runs and positions cover the same elements in the same order, so k never has to skip
        // any.
        std::size_t k = 0;
        char linea[32];
        for (auto [ini, n] : tramos_de(pos)) {
            entero(s, ini);
            s.push_back(' ');
            entero(s, n);
            s.push_back('\n');
            for (uint32_t i = 0; i < n; ++i, ++k) {
                const Posicion& p = pos[k];
                std::snprintf(linea, sizeof linea, "%010llu %05u %c \n", static_cast<unsigned long long>(p.a),
                              p.b, p.tipo == 0 ? 'f' : 'n');
                s.append(linea, 20);
            }
        }
        Diccionario t;
        t.fijar("Size", Objeto(int64_t{size}));
        for (auto& [kk, v] : resto) t.fijar(kk, v);
        t.fijar("Prev", Objeto(static_cast<int64_t>(xref_previo)));
        s.append("trailer\n");
        Serializador sz(s);
        sz.diccionario(t, nullptr);
        s.push_back('\n');
    }
    s.append("startxref\n");
    entero(s, static_cast<int64_t>(r.startxref));
    s.append("\n%%EOF\n");
    return r;
}

Resultado<SeccionIncremental> escribir_diferencia(const Documento& actual, const Bytes& base) {
    // Loads the base without a decryptor, so its strings and streams are compared as they are
    // stored.
    BRV_PROBAR(Documento b, cargar_memoria(base.dueno(), base.vista()));
    const auto& ia = actual.interno();
    auto& ib = b.interno();
    // Leído de los mismos bytes: solo puede diferir lo tocado o nuevo.
    const bool mismos = ia.fuente.data() == ib.fuente.data() && ia.fuente.size() == ib.fuente.size();
    std::vector<IdObjeto> candidatos;
    // Ids are gathered first. With a different buffer every object is a candidate, since the table
    // alone cannot tell which ones differ.
    for (const auto& [id, e] : ia.tabla)
        if (id.numero != 0 && (!mismos || e.tocado || e.ub.tipo == Ubicacion::Nueva ||
                               e.ub.tipo == Ubicacion::Compacto))
            candidatos.push_back(id);
    // Opened before the first change, so that the diary ends up holding exactly what must go in
    // the section.
    b.abrir_diario();
    std::unique_ptr<Objeto> de_paso;
    for (const IdObjeto& id : candidatos) {
        auto* n = ia.tabla.nodo(id);
        const Objeto* o = ia.ver(id, n->second, de_paso);
        if (!o) continue;  // ilegible: se queda el de la base
        const Objeto* v = b.existe(id) ? b.objeto(id) : nullptr;
        if (!v || !(*o == *v)) {
            // An object parsed just for this comparison can be moved; otherwise o still belongs to
            // actual and has to be copied.
            b.fijar(id, de_paso ? std::move(*de_paso) : *o);
            // Lo compactado sigue compacto en la sección.
            if (n->second.ub.tipo == Ubicacion::Compacto) ib.compactar(id, ib.tabla.at(id));
        }
        // The choice between moving and copying depends on whether de_paso is null, so nothing may
        // be left in it for the next turn.
        de_paso.reset();
    }
    // ids() returns its own list, so removing objects during the loop does not disturb it.
    for (const IdObjeto& id : b.ids())
        if (id.numero != 0 && !actual.existe(id)) b.quitar(id);
    b.max_id = std::max(b.max_id, actual.numero_mas_alto());
    // Compared before the next line overwrites b's trailer, and without the keys that belong to
    // one particular section.
    const bool mismo_trailer = trailer_limpio(b) == trailer_limpio(actual);
    b.trailer = actual.trailer;
    Diario c = b.cerrar_diario();
    if (c.datos().objetos.empty() && mismo_trailer) return SeccionIncremental{};
    // "%%EOF" may be the very last bytes of the base; without a break the first object would be
    // glued to it.
    const bool salto = !base.empty() && base.vista().back() != '\n' && base.vista().back() != '\r';
    // Written from b, so the cross-references take the form of the base file and /Prev points at
    // its last startxref.
    return escribir_incremental(b, c, base.size(), b.startxref(), salto);
}

Resultado<std::string> escribir_con_flujos_de_objetos(const Documento& doc,
                                                      const OpcionesEscritura& op) {
    const auto& in = doc.interno();
    std::string s;
    std::size_t tam = in.fuente.size();
    s.reserve(tam / 2 + 4096);
    Salida sal(s);
    cabecera(s, doc);
    std::optional<IdObjeto> encrypt = op.id_encrypt;
    if (!encrypt)
        if (const Objeto* e = doc.trailer.obtener("Encrypt")) encrypt = e->como_referencia();
    Omision omision(doc);
    std::unique_ptr<Objeto> de_paso;
    // First number free for the objects created here. The loop searches from the end for the last
    // object that stays: if 41 is an omitted cross-reference stream and 40 is a page, it becomes
    // 41.
    uint32_t siguiente = 1;
    for (auto it = in.tabla.rbegin(); it != in.tabla.rend(); ++it) {
        const Objeto* o = in.ver(it->first, it->second, de_paso);
        if (!o || !omision(it->first, *o)) {
            siguiente = it->first.numero + 1;
            break;
        }
    }
    // Numbers that are cited but not defined are skipped, both for object streams and for the
    // final cross-reference stream.
    const std::set<uint32_t> ocupados = referidos_desde(doc, siguiente);
    std::vector<Posicion> pos;
    // Rows of packed objects are kept apart and joined with the others at the end, when everything
    // is sorted.
    std::vector<Posicion> en_flujo;
    // Objetos pendientes de meter en el flujo actual: número y texto.
    std::vector<std::pair<uint32_t, std::string>> lote;
    // Closes the current batch as one object stream: pairs of number and offset first, then the
    // bodies. With 7 as "<<>>" followed by 9, the header is "7 0 9 5 " and /First is 8, because
    // the first body and its line break take 5 bytes.
    auto volcar_lote = [&]() -> std::optional<Error> {
        if (lote.empty()) return std::nullopt;
        siguiente = libre_desde(siguiente, ocupados);
        uint32_t num = siguiente++;
        std::string cab, cuerpo;
        for (std::size_t i = 0; i < lote.size(); ++i) {
            entero(cab, lote[i].first);
            cab.push_back(' ');
            entero(cab, static_cast<int64_t>(cuerpo.size()));
            cab.push_back(' ');
            cuerpo.append(lote[i].second);
            // Keeps neighbouring bodies apart: 12 followed by 34 would otherwise read as 1234.
            cuerpo.push_back('\n');
            en_flujo.push_back({lote[i].first, 2, num, static_cast<uint32_t>(i)});
        }
        Diccionario d;
        d.fijar("Type", Objeto::nombre("ObjStm"));
        d.fijar("N", Objeto(static_cast<int64_t>(lote.size())));
        d.fijar("First", Objeto(static_cast<int64_t>(cab.size())));
        d.fijar("Filter", Objeto::nombre("FlateDecode"));
        std::string comp = codificar_flate(cab + cuerpo, 9);
        pos.push_back({num, 1, s.size(), 0});
        cabecera_objeto(s, IdObjeto{num, 0});
        s.push_back('\n');
        // The stream is encrypted as a whole under its own number, which is why the objects inside
        // are serialized without a cipher.
        Serializador sz(s, op.cifrador.get(), IdObjeto{num, 0});
        sz.flujo(Flujo(std::move(d), std::move(comp)));
        s.append("\nendobj\n");
        lote.clear();
        return sz.error;
    };
    for (auto& [id, e] : in.tabla) {
        if (id.numero == 0) continue;
        const Objeto* o = in.ver(id, e, de_paso);
        if (o && omision(id, *o)) continue;
        if (!o)
            if (auto err = ilegible_cifrado(in, id, e)) return std::unexpected(std::move(*err));
        // Streams, the /Encrypt object and objects of non-zero generation are not allowed in an
        // object stream; a row of type 2 has no room for a generation either. Unreadable objects
        // also stay outside, where volcar_objeto deals with them.
        bool suelto = !o || o->es_flujo() || id.generacion != 0 || (encrypt && *encrypt == id);
        if (suelto) {
            pos.push_back({id.numero, 1, s.size(), id.generacion});
            const Cifrador* cif = op.cifrador.get();
            if (encrypt && *encrypt == id) cif = nullptr;
            if (auto err = volcar_objeto(sal, id, e, o, cif))
                return con_contexto(std::move(*err), formatear("objeto {} {}", id.numero, id.generacion));
            continue;
        }
        std::string texto;
        // Untouched objects keep their original text; only changed ones, or those with no raw
        // bytes, are serialized.
        if (!e.tocado && !e.crudo.empty())
            texto.assign(e.crudo);
        else
            escribir_objeto(texto, *o);
        lote.push_back({id.numero, std::move(texto)});
        if (lote.size() == 100)
            if (auto err = volcar_lote()) return std::unexpected(std::move(*err));
    }
    // Writes the last, incomplete batch; if it is empty, nothing is added.
    if (auto err = volcar_lote()) return std::unexpected(std::move(*err));
    pos.insert(pos.end(), en_flujo.begin(), en_flujo.end());
    // Object streams have higher numbers than their contents, so joining both lists leaves them
    // out of order, and tramos needs ascending numbers.
    std::sort(pos.begin(), pos.end(), [](const Posicion& a, const Posicion& b) { return a.numero < b.numero; });
    // Un número repetido (dos generaciones): vale la última.
    std::vector<Posicion> unicos;
    for (auto& p : pos) {
        if (!unicos.empty() && unicos.back().numero == p.numero) unicos.back() = p;
        else unicos.push_back(p);
    }
    // The form of the document is not consulted: a classic table cannot express rows of type 2, so
    // a stream is required.
    fin_con_flujo_xref(sal, doc, unicos, libre_desde(siguiente, ocupados));
    return s;
}

void comprimir_flujo(Flujo& f) {
    // A stream that already has a filter is left alone, since compressing it again would require
    // chaining filters.
    if (f.dic.contiene("Filter")) return;
    std::string comp = codificar_flate(f.datos.vista(), 9);
    // With 100 bytes of data, a result of 80 replaces them because 100 is above 99, while one of
    // 81 does not. /Length needs no care here, since Serializador::flujo writes the real one.
    if (f.datos.size() > comp.size() + 19) {
        f.dic.fijar("Filter", Objeto::nombre("FlateDecode"));
        f.fijar_datos(std::move(comp));
    }
}

}  // namespace brevian::pdf
