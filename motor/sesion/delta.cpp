/*
 * Turns a target byte string into a compressed list of copies from a base plus literal runs, and
 * rebuilds the target from that list. The encoder first strips the common prefix and suffix, then
 * slides a rolling hash over the middle of the target and looks it up in a table of sampled base
 * blocks. Operations are appended in output order, so the decoder can replay them front to back.
 * The decoder needs the same base bytes; it bounds-checks the operations and compares final length
 * and checksum before returning the result.
 */
#include "motor/sesion/delta.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace brevian::motor {

namespace {

// Also the shortest match the central search can find: a shorter common run there stays literal
// unless it touches a longer match.
constexpr std::size_t kBloque = 32;         // tamaño de los bloques indexados de la base
constexpr uint64_t kMult = 0x100000001B3ull; // multiplicador del hash rodante
constexpr uint64_t kMuestra = 4;             // uno de cada kMuestra bloques se indexa
// Operation tags. A literal is tag, length, bytes; a copy is tag, base offset, length. Encoder and
// decoder must agree on this layout.
constexpr uint8_t kLiteral = 0;
constexpr uint8_t kCopia = 1;

// Seven bits per byte, low bits first, with the high bit set while more follow: 300 becomes 0xAC
// 0x02.
void poner_varint(std::string& s, uint64_t v) {
    while (v >= 0x80) {
        s.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    s.push_back(static_cast<char>(v));
}

// Advances i past the bytes read, also on failure. Fails when the input ends mid-number or a tenth
// byte still announces another.
bool leer_varint(std::string_view s, std::size_t& i, uint64_t& v) {
    v = 0;
    for (int desp = 0; desp < 64; desp += 7) {
        if (i >= s.size()) return false;
        auto c = static_cast<unsigned char>(s[i++]);
        v |= static_cast<uint64_t>(c & 0x7F) << desp;
        if (!(c & 0x80)) return true;
    }
    return false;
}

// Longitud del prefijo común de a y b.
std::size_t prefijo_comun(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
    // Compares eight bytes at a time; on a mismatch the byte loop below finds the exact position.
    // memcpy allows unaligned addresses.
    while (i + 8 <= n) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) break;
        i += 8;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Longitud del sufijo común de a[0..na) y b[0..nb), como mucho n.
std::size_t sufijo_comun(const char* a, std::size_t na, const char* b, std::size_t nb,
                         std::size_t n) {
    // n must not exceed na or nb, otherwise the indexes below would wrap.
    std::size_t i = 0;
    while (i < n && a[na - 1 - i] == b[nb - 1 - i]) ++i;
    return i;
}

// Polynomial modulo 2^64. The first byte ends up weighted by kMult^(kBloque-1), which is what lets
// the search remove it when the window moves.
uint64_t hash_bloque(const unsigned char* p) {
    uint64_t h = 0;
    for (std::size_t k = 0; k < kBloque; ++k) h = h * kMult + p[k];
    return h;
}

// Zero-length operations are dropped, so callers can pass empty ranges without testing them.
class Escritor {
public:
    void literal(const char* p, std::size_t n) {
        if (!n) return;
        ops.push_back(static_cast<char>(kLiteral));
        poner_varint(ops, n);
        ops.append(p, n);
    }
    void copia(uint64_t desde, uint64_t n) {
        if (!n) return;
        ops.push_back(static_cast<char>(kCopia));
        poner_varint(ops, desde);
        poner_varint(ops, n);
    }
    std::string ops;
};

}  // namespace

Delta codificar_delta(std::string_view base, std::string_view destino) {
    Escritor w;
    const char* b = base.data();
    const char* d = destino.data();
    const std::size_t nb = base.size(), nd = destino.size();

    std::size_t pre = prefijo_comun(b, d, std::min(nb, nd));
    // The limit subtracts pre so that prefix and suffix cannot overlap. With base "aaa" and target
    // "aaaa", pre is 3, suf is 0 and one "a" remains as a literal.
    std::size_t suf = sufijo_comun(b, nb, d, nd, std::min(nb, nd) - pre);
    w.copia(0, pre);

    // Zona central del destino: se busca en la zona central de la base, indexada por
    // bloques alineados.
    const std::size_t ini_b = pre, fin_b = nb - suf;
    const std::size_t ini_d = pre, fin_d = nd - suf;
    const std::size_t zona_b = fin_b - ini_b;
    // A middle shorter than one block cannot match, and the table stores positions in 32 bits, so
    // larger bases are not searched.
    if (fin_d - ini_d < kBloque || zona_b < kBloque || nb >= (uint64_t{1} << 32)) {
        w.literal(d + ini_d, fin_d - ini_d);
    } else {
        // Sólo se indexan (y se buscan) los bloques cuyo hash pasa un filtro: uno de cada
        // kMuestra. En una zona común larga siempre hay alguno, y la búsqueda se ahorra casi
        // todos los accesos a la tabla donde no hay nada común.
        const std::size_t bloques = zona_b / kBloque;
        // Power of two with about two slots per sampled block: 1000 blocks give 501, rounded up to
        // 512.
        std::size_t tam_tabla = 1;
        while (tam_tabla < bloques * 2 / kMuestra + 1) tam_tabla <<= 1;
        // Depends on the hash alone, so equal blocks in base and target are both kept or both
        // skipped, whatever their position.
        auto pasa = [](uint64_t h) { return ((h * 0xC2B2AE3D27D4EB4Full) >> 40) % kMuestra == 0; };
        // Leaves the top bits as slot number: 512 slots give a shift of 55. With one slot it stays
        // at 64, an undefined shift, hence the special case in ranura.
        int desplazamiento = 64;
        for (std::size_t t = tam_tabla; t > 1; t >>= 1) --desplazamiento;
        auto ranura = [desplazamiento](uint64_t h) {
            return desplazamiento >= 64 ? 0 : (h * 0x9E3779B97F4A7C15ull) >> desplazamiento;
        };
        std::vector<uint32_t> tabla(tam_tabla, 0);  // posición + 1; 0 = libre
        auto* ub = reinterpret_cast<const unsigned char*>(b);
        auto* ud = reinterpret_cast<const unsigned char*>(d);
        for (std::size_t k = bloques; k-- > 0;) {  // al revés: gana el bloque más temprano
            std::size_t pos = ini_b + k * kBloque;
            uint64_t hb = hash_bloque(ub + pos);
            if (pasa(hb)) tabla[ranura(hb)] = static_cast<uint32_t>(pos + 1);
        }
        uint64_t potencia = 1;  // kMult^(kBloque-1)
        for (std::size_t k = 1; k < kBloque; ++k) potencia *= kMult;

        std::size_t literal_desde = ini_d;
        std::size_t i = ini_d;
        uint64_t h = 0;
        bool h_valido = false;
        while (i + kBloque <= fin_d) {
            if (!h_valido) {
                h = hash_bloque(ud + i);
                h_valido = true;
            }
            uint32_t cand = pasa(h) ? tabla[ranura(h)] : 0;
            // Different blocks can share a slot or a hash, so the bytes decide.
            if (cand && std::memcmp(b + (cand - 1), d + i, kBloque) == 0) {
                // The base side may run on to nb, into the common suffix, but the target side
                // stops at fin_d because the final copy writes the rest.
                std::size_t j = cand - 1;
                // Extiende hacia delante y hacia atrás (sin pasar del literal pendiente).
                std::size_t fw = kBloque + prefijo_comun(b + j + kBloque, d + i + kBloque,
                                                        std::min(nb - j - kBloque,
                                                                 fin_d - i - kBloque));
                std::size_t bw = 0;
                while (bw < i - literal_desde && bw < j && b[j - bw - 1] == d[i - bw - 1]) ++bw;
                w.literal(d + literal_desde, i - bw - literal_desde);
                w.copia(j - bw, fw + bw);
                i += fw;
                literal_desde = i;
                // The window has jumped past the copy, so the hash cannot be rolled and is
                // computed afresh.
                h_valido = false;
                continue;
            }
            // Drops the oldest byte, shifts the weights and adds the next one. The last window has
            // no next byte, and the loop ends after it.
            if (i + kBloque < fin_d) {
                h = (h - ud[i] * potencia) * kMult + ud[i + kBloque];
            }
            ++i;
        }
        w.literal(d + literal_desde, fin_d - literal_desde);
    }
    w.copia(nb - suf, suf);

    Delta r;
    r.tam_operaciones = w.ops.size();
    r.tam_destino = nd;
    r.adler = static_cast<uint32_t>(
        adler32_z(adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(d), nd));
    // Worst-case size going in; compress2 replaces it with the real one.
    uLongf cap = compressBound(w.ops.size());
    r.datos.resize(cap);
    if (compress2(reinterpret_cast<Bytef*>(r.datos.data()), &cap,
                  reinterpret_cast<const Bytef*>(w.ops.data()), w.ops.size(), 1) == Z_OK) {
        r.datos.resize(cap);
    } else {
        // Empty data does not inflate, so aplicar_delta reports the error.
        r.datos.clear();
    }
    r.datos.shrink_to_fit();
    return r;
}

Resultado<std::string> aplicar_delta(std::string_view base, const Delta& dl) {
    // zlib no comprime más de unas 1032 veces.
    if (dl.tam_operaciones > dl.datos.size() * 1032 + 64)
        return fallo("el paso del historial está dañado");
    // The bound above comes before this allocation: 10 compressed bytes admit at most 10384.
    std::string ops(dl.tam_operaciones, '\0');
    uLongf n = ops.size();
    if (uncompress(reinterpret_cast<Bytef*>(ops.data()), &n,
                   reinterpret_cast<const Bytef*>(dl.datos.data()), dl.datos.size()) != Z_OK ||
        n != ops.size())
        return fallo("el paso del historial está dañado");

    std::string out;
    // Just a hint; an implausible target size skips the reservation and the string grows as
    // needed.
    if (dl.tam_destino <= 2 * (base.size() + ops.size())) out.reserve(dl.tam_destino);
    std::size_t i = 0;
    while (i < ops.size()) {
        auto tipo = static_cast<uint8_t>(ops[i++]);
        uint64_t a = 0, b = 0;
        if (tipo == kLiteral) {
            // Comparing with the remaining size avoids the overflow that i + a could suffer.
            if (!leer_varint(ops, i, a) || a > ops.size() - i)
                return fallo("el paso del historial está dañado");
            out.append(ops, i, a);
            i += a;
        } else if (tipo == kCopia) {
            if (!leer_varint(ops, i, a) || !leer_varint(ops, i, b) || a > base.size() ||
                b > base.size() - a)
                return fallo("el paso del historial está dañado");
            out.append(base.substr(a, b));
        } else {
            return fallo("el paso del historial está dañado");
        }
        // Checked after each operation, so repeated copies cannot grow the output much beyond the
        // declared size.
        if (out.size() > dl.tam_destino) return fallo("el paso del historial está dañado");
    }
    uint32_t ad = static_cast<uint32_t>(adler32_z(
        adler32_z(0, nullptr, 0), reinterpret_cast<const Bytef*>(out.data()), out.size()));
    // Another base can yield well-formed copies of the wrong bytes; this is where that shows.
    if (out.size() != dl.tam_destino || ad != dl.adler)
        return fallo("el paso del historial no corresponde al documento");
    return out;
}

}  // namespace brevian::motor
