/*
 * Decodes minisign public keys and signatures, which arrive as Base64 of the whole text file, and
 * checks them with libsodium. Both readers decode twice: the outer layer gives the lines of the
 * file, and the line holding the binary data is Base64 again. A package check goes through the
 * comment check first, which ties key id, signature and trusted comment together, and then reads
 * the package behind the descriptor. The version is taken from the comment by a plain text search,
 * so it proves nothing until the comment has been verified.
 */
#include "src/actualizar/minisign.hpp"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "motor/comun/texto_pdf.hpp"

namespace brevian::actualizar {

namespace {

constexpr std::string_view kNoConfiable = "untrusted comment:";
constexpr std::string_view kConfiable = "trusted comment: ";

// Las líneas del texto sin el salto final (ni "\r").
std::vector<std::string_view> lineas(std::string_view t) {
    // The views point into the caller's text, which must outlive them. "a\r\nb\n" gives "a" and
    // "b": the final line break adds no empty line.
    std::vector<std::string_view> r;
    while (!t.empty()) {
        auto fin = t.find('\n');
        auto l = t.substr(0, fin);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        r.push_back(l);
        if (fin == std::string_view::npos) break;
        t.remove_prefix(fin + 1);
    }
    return r;
}

template <std::size_t N>
void copiar(std::array<std::uint8_t, N>& destino, std::string_view origen) {
    // Copies N bytes without looking at the size of the source, so callers check the decoded
    // length before they cut it up.
    std::memcpy(destino.data(), origen.data(), N);
}

bool ed25519(const std::array<std::uint8_t, 32>& clave, const std::uint8_t* firma, const void* datos,
             std::size_t largo) {
    // sodium_init returns 1 when the library was already started, so only a negative value is a
    // failure and repeated calls are fine.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(firma, static_cast<const unsigned char*>(datos), largo, clave.data()) == 0;
}

}  // namespace

Resultado<ClaveMinisign> leer_clave_minisign(std::string_view base64) {
    auto texto = motor::decodificar_base64(base64);
    if (!texto) return fallo("la clave pública no es Base64");
    std::string_view linea = *texto;
    // El archivo de la clave: un comentario y la clave en Base64.
    if (linea.starts_with(kNoConfiable)) {
        auto l = lineas(*texto);
        if (l.size() < 2) return fallo("la clave pública no tiene la línea de la clave");
        linea = l[1];
    } else {
        return fallo("la clave pública no es un archivo de clave minisign");
    }
    auto bruta = motor::decodificar_base64(linea);
    // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10
    // below. This size check is what keeps the copies within the buffer.
    if (!bruta || bruta->size() != 42 || bruta->substr(0, 2) != "Ed")
        return fallo("la clave pública no es una clave minisign Ed25519");
    ClaveMinisign c;
    copiar(c.id, std::string_view(*bruta).substr(2, 8));
    copiar(c.clave, std::string_view(*bruta).substr(10, 32));
    return c;
}

Resultado<FirmaMinisign> leer_firma_minisign(std::string_view base64) {
    auto texto = motor::decodificar_base64(base64);
    if (!texto) return fallo("la firma no es Base64");
    auto l = lineas(*texto);
    // Four lines are needed: untrusted comment, signature, trusted comment and global signature.
    // The size is tested first because the other conditions index the vector.
    if (l.size() < 4 || !l[0].starts_with(kNoConfiable) || !l[2].starts_with(kConfiable))
        return fallo("la firma no tiene el formato de minisign");
    auto bruta = motor::decodificar_base64(l[1]);
    // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
    if (!bruta || bruta->size() != 74) return fallo("la firma no tiene el formato de minisign");
    FirmaMinisign f;
    auto alg = bruta->substr(0, 2);
    if (alg == "ED") f.prehash = true;
    else if (alg != "Ed") return fallo("algoritmo de firma desconocido");
    copiar(f.id, std::string_view(*bruta).substr(2, 8));
    copiar(f.firma, std::string_view(*bruta).substr(10, 64));
    // The prefix goes with its trailing space, because the global signature covers just the text
    // after it; one character more or less would make verification fail.
    f.comentario = std::string(l[2].substr(kConfiable.size()));
    auto global = motor::decodificar_base64(l[3]);
    if (!global || global->size() != 64) return fallo("la firma global no tiene el formato de minisign");
    copiar(f.global, *global);
    return f;
}

Resultado<void> verificar_comentario(const ClaveMinisign& clave, const FirmaMinisign& firma) {
    // The id only tells which key was used and gives a clearer error; the proof is the signature
    // check below.
    if (clave.id != firma.id) return fallo("la firma es de otra clave");
    // The signed message is the 64 raw signature bytes followed directly by the comment, with no
    // separator.
    std::string datos(reinterpret_cast<const char*>(firma.firma.data()), firma.firma.size());
    datos += firma.comentario;
    if (!ed25519(clave.clave, firma.global.data(), datos.data(), datos.size()))
        return fallo("el comentario de confianza de la firma no es válido");
    return {};
}

std::string version_del_comentario(std::string_view c) {
    // Campos separados por blancos o tabuladores: "timestamp:… file:… version:…".
    while (!c.empty()) {
        auto i = c.find_first_not_of(" \t");
        if (i == std::string_view::npos) break;
        c.remove_prefix(i);
        auto fin = c.find_first_of(" \t");
        // With "file:a version:2.0" the first pass sees "file:a" and the second returns "2.0". The
        // last field has no blank after it, so fin is npos and substr takes the rest. The first
        // version field wins.
        auto campo = c.substr(0, fin);
        if (campo.starts_with("version:")) return std::string(campo.substr(8));
        if (fin == std::string_view::npos) break;
        c.remove_prefix(fin);
    }
    return {};
}

Resultado<void> verificar_paquete(const ClaveMinisign& clave, const FirmaMinisign& firma, int fd) {
    BRV_PROBAR_VACIO(verificar_comentario(clave, firma));
    struct stat st{};
    if (::fstat(fd, &st) != 0) return fallo("no se puede leer el paquete: {}", std::strerror(errno));
    const auto largo = static_cast<std::size_t>(st.st_size);
    bool valida = false;
    if (firma.prehash) {
        if (sodium_init() < 0) return fallo("no se puede iniciar libsodium");
        crypto_generichash_state c;
        crypto_generichash_init(&c, nullptr, 0, 64);
        // Hashing in blocks of 1 MiB keeps memory use constant whatever the package size.
        std::vector<unsigned char> buf(std::size_t{1} << 20);
        off_t pos = 0;
        for (;;) {
            // pread takes its own offset, so reading starts at byte 0 and the descriptor's
            // position does not move.
            ssize_t n = ::pread(fd, buf.data(), buf.size(), pos);
            if (n < 0) {
                if (errno == EINTR) continue;
                return fallo("no se puede leer el paquete: {}", std::strerror(errno));
            }
            if (n == 0) break;
            crypto_generichash_update(&c, buf.data(), static_cast<unsigned long long>(n));
            pos += n;
        }
        unsigned char resumen[64];
        crypto_generichash_final(&c, resumen, sizeof resumen);
        valida = ed25519(clave.clave, firma.firma.data(), resumen, sizeof resumen);
    } else if (largo == 0) {
        // mmap rejects a length of zero, so an empty package is checked as an empty message.
        valida = ed25519(clave.clave, firma.firma.data(), "", 0);
    } else {
        // The direct signature covers the package itself and libsodium wants the message in one
        // contiguous piece, so the file is mapped instead of read into memory.
        void* m = ::mmap(nullptr, largo, PROT_READ, MAP_PRIVATE, fd, 0);
        if (m == MAP_FAILED) return fallo("no se puede leer el paquete: {}", std::strerror(errno));
        valida = ed25519(clave.clave, firma.firma.data(), m, largo);
        ::munmap(m, largo);
    }
    if (!valida) return fallo("la firma del paquete no es válida");
    return {};
}

}  // namespace brevian::actualizar
