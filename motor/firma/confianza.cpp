/*
 * Loads certificates from DER or PEM, one at a time or as a bundle. PEM text is cut into labelled
 * blocks, and each block is Base64-decoded and handed to the certificate decoder. The single
 * reader reports what went wrong, while the bundle reader, also used for the system roots, skips
 * what it cannot decode.
 */
#include "motor/firma/confianza.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "motor/comun/texto_pdf.hpp"

namespace brevian::firma {

namespace {

constexpr std::string_view kInicio = "-----BEGIN ";
constexpr std::string_view kFin = "-----END ";
constexpr std::string_view kGuiones = "-----";

struct BloquePem {
    std::string etiqueta;
    // View into the scanned text, which must outlive the block.
    std::string_view cuerpo;
    std::size_t siguiente = 0;  // detrás de la línea END
};

// El primer bloque desde `desde`, si lo hay y está bien cerrado.
std::optional<BloquePem> bloque_pem(std::string_view t, std::size_t desde) {
    const std::size_t a = t.find(kInicio, desde);
    if (a == std::string_view::npos) return std::nullopt;
    const std::size_t e = a + kInicio.size();
    const std::size_t fe = t.find(kGuiones, e);
    if (fe == std::string_view::npos) return std::nullopt;
    BloquePem b;
    b.etiqueta = std::string(t.substr(e, fe - e));
    // The END line must repeat the BEGIN label, so a block opened as CERTIFICATE is not closed by
    // the END of another type.
    const std::string cierre = std::string(kFin) + b.etiqueta + std::string(kGuiones);
    const std::size_t c = t.find(cierre, fe + kGuiones.size());
    if (c == std::string_view::npos) return std::nullopt;
    b.cuerpo = t.substr(fe + kGuiones.size(), c - fe - kGuiones.size());
    b.siguiente = c + cierre.size();
    return b;
}

Resultado<Certificado> certificado_de_bloque(const BloquePem& b) {
    if (b.etiqueta != "CERTIFICATE") return fallo("PEM: se esperaba CERTIFICATE y hay {}", b.etiqueta);
    auto der = motor::decodificar_base64(b.cuerpo);
    if (!der) return fallo("PEM: Base64 no válido");
    return decodificar_certificado(*der);
}

}  // namespace

Resultado<Certificado> leer_certificado_confianza(std::string_view bytes) {
    // Text starting with dashes is taken as PEM and anything else as DER. Only the first block is
    // read.
    if (bytes.size() >= 5 && bytes.starts_with(kGuiones)) {
        auto b = bloque_pem(bytes, 0);
        if (!b || !bytes.starts_with(kInicio)) return fallo("PEM: bloque mal formado");
        return certificado_de_bloque(*b);
    }
    return decodificar_certificado(bytes);
}

std::vector<Certificado> certificados_pem(std::string_view texto) {
    std::vector<Certificado> r;
    std::size_t p = 0;
    while (auto b = bloque_pem(texto, p)) {
        if (auto c = certificado_de_bloque(*b)) r.push_back(std::move(*c));
        // Advances past the END line even when the block was rejected, so one bad entry does not
        // stop the scan.
        p = b->siguiente;
    }
    return r;
}

std::vector<Certificado> raices_del_sistema() {
    const char* otro = std::getenv("BREVIAN_RAICES");
    // An empty variable counts as unset. A file that cannot be opened gives an empty list, not an
    // error.
    std::ifstream f(otro && *otro ? otro : "/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    if (!f) return {};
    std::ostringstream s;
    s << f.rdbuf();
    return certificados_pem(s.str());
}

}  // namespace brevian::firma
