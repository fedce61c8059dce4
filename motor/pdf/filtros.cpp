/*
 * Decodes PDF stream data held in Flate, LZW, ASCIIHex, ASCII85 or RunLength form, and compresses
 * data to Flate. decodificar_con_filtro picks a decoder from the filter name. Flate and LZW output
 * then goes through quitar_predictor, which undoes the row differences applied before compression;
 * the other three return their bytes directly. The decoders share no state between calls and check
 * the size limit before growing their output, so an oversized result ends in a Limite error
 * instead of a cut string. Truncated input is often accepted, and what was decoded so far is
 * returned.
 */
#include "motor/pdf/filtros.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace brevian::pdf {

namespace {

constexpr std::size_t kSinLimite = ~std::size_t{0};

// A limit of 0 means no limit. Mapping it to the largest size_t lets the decoders make one plain
// comparison with no special case.
std::size_t tope(std::size_t limite) { return limite ? limite : kSinLimite; }

constexpr std::string_view kSupera = "los datos descomprimidos superan el límite de ";

// The class Limite is what supera_limite looks for, so size errors must be built here to stay
// distinguishable from damaged data.
std::unexpected<Error> excede(std::size_t limite) {
    return fallo(Clase::Limite, "{}{} bytes", kSupera, limite);
}

// Makes up to two passes over the same input. The second runs only when the first hit an error
// before producing a single byte; a first pass that yields something is final, even if it ends in
// an error.
Resultado<std::string> inflar(std::string_view datos, std::size_t limite) {
    std::string salida;
    const std::size_t max = tope(limite);
    for (int intento = 0; intento < 2; ++intento) {
        z_stream z{};
        // Primero zlib o gzip; si la cabecera no vale, deflate sin envoltorio.
        int bits = intento == 0 ? 15 + 32 : -15;
        if (inflateInit2(&z, bits) != Z_OK) return fallo("no se pudo iniciar zlib");
        salida.clear();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
        // avail_in is a uInt, narrower than size_t on 64-bit platforms, so the input is handed
        // over in pieces of at most 1 GiB and restante counts what has not been given yet.
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(datos.size(), 1u << 30));
        std::size_t restante = datos.size() - z.avail_in;
        char buf[65536];
        int rc = Z_OK;
        bool limite_superado = false;
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            std::size_t n = sizeof buf - z.avail_out;
            // Checked before appending, so salida never exceeds max; at most one 64 KiB buffer is
            // decoded beyond it.
            if (salida.size() + n > max) {
                limite_superado = true;
                break;
            }
            // Appended before rc is examined, because a call that reports an error may still have
            // written valid bytes.
            salida.append(buf, n);
            if (rc == Z_STREAM_END) break;
            // No progress is possible without more input. That is the end of the data only if
            // restante is 0; otherwise the next piece is loaded and decoding goes on with the same
            // zlib state.
            if (rc == Z_BUF_ERROR || (rc == Z_OK && n == 0 && z.avail_in == 0)) {
                if (z.avail_in == 0 && restante > 0) {
                    std::size_t tomar = std::min<std::size_t>(restante, 1u << 30);
                    // The unread part starts at size - restante, so this pointer must be computed
                    // before restante is reduced.
                    z.next_in = reinterpret_cast<Bytef*>(
                        const_cast<char*>(datos.data() + datos.size() - restante));
                    z.avail_in = static_cast<uInt>(tomar);
                    restante -= tomar;
                    continue;
                }
                break;  // datos truncados: se queda lo obtenido
            }
            if (rc != Z_OK) break;
        }
        // Runs ahead of the returns below, so zlib's state is released whichever way the loop
        // ended.
        inflateEnd(&z);
        if (limite_superado) return excede(max);
        // Deflate sin envoltorio solo vale si llega entero hasta su final.
        if (intento == 1) {
            if (rc == Z_STREAM_END) return salida;
            break;
        }
        // Z_OK and Z_BUF_ERROR here mean the input ran out early. Empty input also lands here and
        // gives an empty string, not an error.
        if (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR) return salida;
        // Datos dañados: vale lo decodificado hasta el fallo.
        if (!salida.empty()) return salida;
    }
    return fallo("datos Flate dañados");
}

}  // namespace

// Reverses predictor 2 (TIFF differences) or 10 and above (PNG row filters); 0, 1 and negative
// values return the data untouched. For PNG the exact number does not matter, since each row's own
// tag byte selects its filter.
Resultado<std::string> quitar_predictor(std::string datos, const ParametrosPredictor& p) {
    if (p.predictor <= 1) return datos;
    // These ranges keep the products below small: at most 64 * 16 * 2^24 = 2^34 bits per row,
    // which fits a 64-bit size_t.
    if (p.colores < 1 || p.colores > 64 || p.columnas < 1 || p.columnas > (1 << 24))
        return fallo("parámetros de predictor no válidos");
    int bpc = p.bits_por_componente;
    if (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)
        return fallo("bits por componente no válidos en el predictor");
    const std::size_t bits_pixel = static_cast<std::size_t>(p.colores) * bpc;
    // Rows are padded to whole bytes. With 1 colour, 1 bit and 10 columns, fila is (10 + 7) / 8 =
    // 2; with 3 colours of 8 bits and 10 columns it is 30.
    const std::size_t fila = (bits_pixel * p.columnas + 7) / 8;
    // Distance in bytes to the same component of the pixel on the left. It is at least 1, so
    // pixels smaller than a byte use the previous byte.
    const std::size_t bpp = std::max<std::size_t>(1, (bits_pixel + 7) / 8);
    if (p.predictor == 2) {
        std::string s = std::move(datos);
        if (bpc == 8) {
            // Only complete rows are processed; a short tail is returned as it came. Going left to
            // right matters, because each byte adds its already restored neighbour.
            for (std::size_t f = 0; f + fila <= s.size(); f += fila)
                for (std::size_t i = bpp; i < fila; ++i)
                    s[f + i] = static_cast<char>(s[f + i] + s[f + i - bpp]);
        } else if (bpc == 16) {
            for (std::size_t f = 0; f + fila <= s.size(); f += fila)
                for (std::size_t i = bpp; i + 1 < fila; i += 2) {
                    // Samples are big-endian and the sum must carry between the two bytes, so they
                    // are joined, added modulo 65536 and split again.
                    unsigned v = (static_cast<unsigned char>(s[f + i]) << 8) |
                                 static_cast<unsigned char>(s[f + i + 1]);
                    unsigned a = (static_cast<unsigned char>(s[f + i - bpp]) << 8) |
                                 static_cast<unsigned char>(s[f + i - bpp + 1]);
                    v = (v + a) & 0xFFFF;
                    s[f + i] = static_cast<char>(v >> 8);
                    s[f + i + 1] = static_cast<char>(v & 0xFF);
                }
        } else {
            // Componentes de menos de un byte.
            const unsigned mascara = (1u << bpc) - 1;
            for (std::size_t f = 0; f + fila <= s.size(); f += fila) {
                // Restarted at zero for each row, since differences do not cross rows. One running
                // value is kept per colour.
                std::vector<unsigned> previo(p.colores, 0);
                std::size_t bit = 0;
                for (int x = 0; x < p.columnas; ++x)
                    for (int c = 0; c < p.colores; ++c, bit += bpc) {
                        std::size_t byte = f + bit / 8;
                        // Components are packed from the high bit down. With 4 bits and one
                        // colour, byte 0x12 holds 1 and 2: the first stays 1, the second becomes 1
                        // + 2 = 3, and the byte ends as 0x13.
                        int desp = 8 - bpc - static_cast<int>(bit % 8);
                        unsigned v = (static_cast<unsigned char>(s[byte]) >> desp) & mascara;
                        v = (v + previo[c]) & mascara;
                        previo[c] = v;
                        s[byte] = static_cast<char>(
                            (static_cast<unsigned char>(s[byte]) & ~(mascara << desp)) |
                            (v << desp));
                    }
            }
        }
        return s;
    }
    if (p.predictor < 10) return fallo("predictor {} desconocido", p.predictor);
    // PNG: cada fila lleva delante su tipo de filtro. Se decodifica en su sitio, en la salida;
    // la última fila puede venir incompleta.
    const std::size_t filas = (datos.size() + fila) / (fila + 1);
    std::string salida(datos.size() - filas, '\0');
    unsigned char* s = reinterpret_cast<unsigned char*>(salida.data());
    // La fila de antes de la primera, a cero: no se lee más allá de lo que trae la entrada.
    const std::vector<unsigned char> ceros(std::min(fila, datos.size()), 0);
    const unsigned char* b = ceros.data();
    const unsigned char* d = reinterpret_cast<const unsigned char*>(datos.data());
    std::size_t i = 0;
    for (std::size_t f = 0; f < filas; ++f) {
        const unsigned tipo = d[i++];
        // Only the last row can be shorter than fila, so b, the previous decoded row, always has
        // at least n readable bytes.
        const std::size_t n = std::min(fila, datos.size() - i);
        const unsigned char* e = d + i;
        unsigned char* x = s + f * fila;
        // Los primeros bpp bytes no tienen vecino a la izquierda (a = c = 0).
        const std::size_t m = std::min(bpp, n);
        auto byte = [](int v) { return static_cast<unsigned char>(v); };
        switch (tipo) {
            case 0:
                std::memcpy(x, e, n);
                break;
            case 1:
                for (std::size_t k = 0; k < m; ++k) x[k] = e[k];
                for (std::size_t k = bpp; k < n; ++k) x[k] = byte(e[k] + x[k - bpp]);
                break;
            case 2:
                for (std::size_t k = 0; k < n; ++k) x[k] = byte(e[k] + b[k]);
                break;
            case 3:
                for (std::size_t k = 0; k < m; ++k) x[k] = byte(e[k] + b[k] / 2);
                // The sum is made in int, so it does not wrap before halving: 200 and 100 average
                // to 150. Only the final result is reduced to a byte.
                for (std::size_t k = bpp; k < n; ++k) x[k] = byte(e[k] + (x[k - bpp] + b[k]) / 2);
                break;
            case 4:
                // With a = c = 0 the Paeth choice always comes out as the byte above, so the full
                // test is not needed here.
                for (std::size_t k = 0; k < m; ++k) x[k] = byte(e[k] + b[k]);
                for (std::size_t k = bpp; k < n; ++k) {
                    const int a = x[k - bpp], c = b[k - bpp];
                    const int pa = std::abs(b[k] - c), pb = std::abs(a - c), pc = std::abs(a + b[k] - 2 * c);
                    // Picks the neighbour closest to a + b - c, with ties going to left, then
                    // above, then upper left. For a = 10, b = 20, c = 12 the distances are 8, 2
                    // and 6, so 20 is added.
                    x[k] = byte(e[k] + ((pa <= pb && pa <= pc) ? a : (pb <= pc ? b[k] : c)));
                }
                break;
            default:
                return fallo("tipo de filtro PNG {} no válido", tipo);
        }
        i += n;
        b = x;
    }
    return salida;
}

Resultado<std::string> decodificar_flate(std::string_view datos, const ParametrosPredictor& p,
                                         std::size_t limite) {
    // The limit applies to the inflated bytes, before the predictor is removed. That step never
    // lengthens the data, so the final result respects it too.
    BRV_PROBAR(std::string s, inflar(datos, limite));
    return quitar_predictor(std::move(s), p);
}

// Rebuilds the code table while reading, adding one entry per code after the first that follows a
// reset, until it holds 4096. Input that ends without code 257 is accepted, and leftover bits are
// ignored.
Resultado<std::string> decodificar_lzw(std::string_view datos, const ParametrosPredictor& p,
                                       std::size_t limite) {
    const std::size_t max = tope(limite);
    std::string salida;
    // Tabla: cada código es (prefijo, último byte, longitud).
    struct Codigo {
        int32_t prefijo;
        unsigned char byte;
        uint32_t largo;
    };
    std::vector<Codigo> tabla;
    tabla.reserve(4096);
    auto reiniciar = [&] {
        tabla.clear();
        for (int i = 0; i < 256; ++i) tabla.push_back({-1, static_cast<unsigned char>(i), 1});
        // Codes 256 and 257 are handled before any table lookup; these entries just hold their
        // places so that the first new code is 258.
        tabla.push_back({-1, 0, 0});  // 256 clear
        tabla.push_back({-1, 0, 0});  // 257 EOD
    };
    reiniciar();
    int ancho = 9;
    const int temprano = p.cambio_temprano ? 1 : 0;
    uint32_t acumulado = 0;
    int bits = 0;
    int32_t anterior = -1;
    std::string tmp;
    // Returns false only when the limit would be passed. The prefix chain runs from last byte to
    // first, so the string is written backwards into space already reserved for its full length.
    auto emitir = [&](int32_t c) -> bool {
        uint32_t largo = tabla[c].largo;
        if (salida.size() + largo > max) return false;
        std::size_t ini = salida.size();
        salida.resize(ini + largo);
        int32_t k = c;
        for (std::size_t j = largo; j > 0; --j) {
            salida[ini + j - 1] = static_cast<char>(tabla[k].byte);
            k = tabla[k].prefijo;
        }
        return true;
    };
    auto primero = [&](int32_t c) {
        while (tabla[c].prefijo >= 0) c = tabla[c].prefijo;
        return tabla[c].byte;
    };
    for (unsigned char b : datos) {
        // Bits already used simply shift out of the top. At most 11 are pending before a byte
        // arrives, so 19 at most are needed and 32 suffice.
        acumulado = (acumulado << 8) | b;
        bits += 8;
        while (bits >= ancho) {
            int32_t codigo = static_cast<int32_t>((acumulado >> (bits - ancho)) & ((1u << ancho) - 1));
            bits -= ancho;
            if (codigo == 256) {
                reiniciar();
                ancho = 9;
                anterior = -1;
                continue;
            }
            if (codigo == 257) return quitar_predictor(std::move(salida), p);
            // The first code after a start or reset has no predecessor, so it must be a literal
            // byte and adds no entry.
            if (anterior < 0) {
                if (codigo > 255) return fallo("datos LZW dañados");
                if (!emitir(codigo)) return excede(max);
                anterior = codigo;
                continue;
            }
            if (codigo < static_cast<int32_t>(tabla.size())) {
                if (!emitir(codigo)) return excede(max);
                // A full table stays frozen at 4096 entries and remains usable until a 256
                // arrives.
                if (tabla.size() < 4096)
                    tabla.push_back({anterior, primero(codigo), tabla[anterior].largo + 1});
            } else if (codigo == static_cast<int32_t>(tabla.size()) && tabla.size() < 4096) {
                // The code may name the very entry about to be created, whose string is the
                // previous one plus its own first byte. The entry must therefore be added before
                // emitting: codes 97, 258 give "a" and then "aa".
                tabla.push_back({anterior, primero(anterior), tabla[anterior].largo + 1});
                if (!emitir(codigo)) return excede(max);
            } else {
                return fallo("datos LZW dañados");
            }
            anterior = codigo;
            // With cambio_temprano the width grows one entry sooner: 10-bit codes begin once the
            // table holds 511 entries instead of 512. A mismatch here would misread every later
            // code.
            std::size_t n = tabla.size() + temprano;
            if (n >= 2048 && ancho < 12)
                ancho = 12;
            else if (n >= 1024 && ancho < 11)
                ancho = 11;
            else if (n >= 512 && ancho < 10)
                ancho = 10;
        }
    }
    return quitar_predictor(std::move(salida), p);
}

// Lets callers tell an output that is too large from data that is damaged.
bool supera_limite(const Error& e) { return e.clase() == Clase::Limite; }

Resultado<std::string> decodificar_ascii_hex(std::string_view datos, std::size_t limite) {
    const std::size_t max = tope(limite);
    std::string s;
    // High digit waiting for its partner, or -1 if none is pending. It survives skipped
    // whitespace, so a pair may be split across lines.
    int alto = -1;
    for (unsigned char c : datos) {
        if (c == '>') break;
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) continue;
        int v = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (v < 0) return fallo("carácter no válido en datos ASCIIHex");
        if (alto < 0) {
            alto = v;
        } else {
            if (s.size() >= max) return excede(max);
            s.push_back(static_cast<char>((alto << 4) | v));
            alto = -1;
        }
    }
    // An odd final digit counts as the high half with a zero after it: "4E6" gives bytes 4E and
    // 60.
    if (alto >= 0) {
        if (s.size() >= max) return excede(max);
        s.push_back(static_cast<char>(alto << 4));
    }
    return s;
}

Resultado<std::string> decodificar_ascii85(std::string_view datos, std::size_t limite) {
    const std::size_t max = tope(limite);
    std::string s;
    uint32_t grupo[5];
    int n = 0;
    std::size_t i = 0;
    if (datos.starts_with("<~")) i = 2;
    auto volcar = [&](int cuantos) -> bool {
        // Five digits can reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum needs 64
        // bits for the overflow test to work.
        uint64_t v = 0;
        for (int k = 0; k < 5; ++k) v = v * 85 + grupo[k];
        if (v > 0xFFFFFFFFull) return false;
        if (s.size() + cuantos > max) return false;
        for (int k = 0; k < cuantos; ++k) s.push_back(static_cast<char>((v >> (24 - 8 * k)) & 0xFF));
        return true;
    };
    for (; i < datos.size(); ++i) {
        unsigned char c = datos[i];
        if (c == '~') break;
        if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) continue;
        // Shorthand for four zero bytes, valid only between groups. Inside a group it falls
        // through to the range check, where it is rejected for being above 'u'.
        if (c == 'z' && n == 0) {
            if (s.size() + 4 > max) return excede(max);
            s.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') return fallo("carácter no válido en datos ASCII85");
        grupo[n++] = c - '!';
        if (n == 5) {
            // volcar returns false for both an overflowing group and a passed limit, so the size
            // test is repeated to choose the error.
            if (!volcar(4)) return s.size() + 4 > max ? excede(max) : fallo("grupo ASCII85 no válido");
            n = 0;
        }
    }
    // A lone digit carries less than one byte, so it cannot be decoded.
    if (n == 1) return fallo("grupo ASCII85 incompleto");
    if (n > 1) {
        int cuantos = n - 1;
        // Padding with the highest digit makes up for the digits dropped by the encoder. "5l" has
        // digits 20 and 75: padded with 84 the top byte is 65, 'A', while zeros would give 64.
        for (; n < 5; ++n) grupo[n] = 84;
        if (!volcar(cuantos))
            return s.size() + cuantos > max ? excede(max) : fallo("grupo ASCII85 no válido");
    }
    return s;
}

Resultado<std::string> decodificar_run_length(std::string_view datos, std::size_t limite) {
    const std::size_t max = tope(limite);
    std::string s;
    std::size_t i = 0;
    while (i < datos.size()) {
        unsigned n = static_cast<unsigned char>(datos[i++]);
        if (n == 128) break;
        if (n < 128) {
            // Lengths 0 to 127 announce 1 to 128 literal bytes; if fewer remain, those are copied
            // and the loop ends.
            std::size_t cuantos = std::min<std::size_t>(n + 1, datos.size() - i);
            if (s.size() + cuantos > max) return excede(max);
            s.append(datos.substr(i, cuantos));
            i += cuantos;
        } else {
            if (i >= datos.size()) break;
            // Lengths 129 to 255 repeat the next byte 128 down to 2 times.
            std::size_t cuantos = 257 - n;
            if (s.size() + cuantos > max) return excede(max);
            s.append(cuantos, datos[i++]);
        }
    }
    return s;
}

// Produces a zlib-wrapped stream, which inflar recognises on its first pass. Levels outside 0 to 9
// are clamped, so -1 means no compression here, not zlib's default level.
std::string codificar_flate(std::string_view datos, int nivel) {
    z_stream z{};
    deflateInit(&z, std::clamp(nivel, 0, 9));
    std::string salida;
    // deflateBound depends on the settings made by deflateInit, so it must come after it. Sizing
    // for the worst case is what allows a single Z_FINISH call instead of an output loop; the
    // excess is trimmed afterwards.
    salida.resize(deflateBound(&z, static_cast<uLong>(datos.size())) + 16);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    z.next_out = reinterpret_cast<Bytef*>(salida.data());
    z.avail_out = static_cast<uInt>(salida.size());
    deflate(&z, Z_FINISH);
    salida.resize(z.total_out);
    deflateEnd(&z);
    return salida;
}

// nullopt means the name is not handled here, while a Resultado with an error means the filter was
// known but decoding failed. Names match exactly, in long or abbreviated form, and p matters only
// to Flate and LZW.
std::optional<Resultado<std::string>> decodificar_con_filtro(std::string_view n, std::string_view datos,
                                                            const ParametrosPredictor& p, std::size_t limite) {
    if (n == "FlateDecode" || n == "Fl") return decodificar_flate(datos, p, limite);
    if (n == "LZWDecode" || n == "LZW") return decodificar_lzw(datos, p, limite);
    if (n == "ASCIIHexDecode" || n == "AHx") return decodificar_ascii_hex(datos, limite);
    if (n == "ASCII85Decode" || n == "A85") return decodificar_ascii85(datos, limite);
    if (n == "RunLengthDecode" || n == "RL") return decodificar_run_length(datos, limite);
    return std::nullopt;
}

}  // namespace brevian::pdf
