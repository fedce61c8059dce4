/*
 * Builds a signature dictionary with placeholders of fixed width and later overwrites them in the
 * written file, keeping its length. The order is fixed: write the update, set /ByteRange, and only
 * then insert the signature, because the signed bytes include the range. The offsets returned by
 * the second step are the ones the last step needs.
 */
#include "motor/firma/huecos.hpp"

#include "motor/firma/objetos_pdf.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

std::string diccionario_firma_con_huecos(std::string_view apertura, std::size_t reserva,
                                         const std::vector<std::pair<std::string, pdf::Objeto>>& entradas) {
    std::string s;
    s.reserve(apertura.size() + 2 * reserva + 128);
    s.append(apertura);
    s.push_back(' ');
    s.append(kHuecoByteRange);
    s.append(" /Contents <");
    // Two hex digits per reserved byte: a reserve of 3 writes 000000.
    s.append(2 * reserva, '0');
    s.push_back('>');
    for (const auto& [k, v] : entradas) {
        s.push_back(' ');
        escribir_nombre_pdf(k, s);
        s.push_back(' ');
        escribir_objeto_pdf(v, s);
    }
    s.append(" >>");
    return s;
}

Resultado<PdfConHueco> escribir_y_fijar_byterange(ActualizacionIncremental u, uint32_t numero) {
    BRV_PROBAR(ActualizacionEscrita e, escribir_actualizacion(std::move(u)));
    PdfConHueco r;
    const std::size_t p = e.posiciones.at(numero);
    r.bytes = std::move(e.bytes);
    std::string_view s = r.bytes;
    // The search starts at the new object, so an equal placeholder in earlier bytes is not picked
    // up.
    std::size_t br = s.find(kHuecoByteRange, p);
    if (br == std::string_view::npos) return fallo("hueco de ByteRange no encontrado");
    std::size_t c = s.find("/Contents <", p);
    if (c == std::string_view::npos) return fallo("hueco de Contents no encontrado");
    // The "<" is the eleventh character of the pattern, hence 10.
    r.inicio = c + 10;
    std::size_t cierre = s.find('>', r.inicio);
    if (cierre == std::string_view::npos) return fallo("fin de Contents no encontrado");
    r.fin = cierre + 1;
    // The gap covers both angle brackets: with inicio 1000, fin 1010 and 1500 bytes, the range is
    // [0 1000 1010 490].
    std::string texto = formatear("/ByteRange [0 {} {} {}]", r.inicio, r.fin, r.bytes.size() - r.fin);
    if (texto.size() > kHuecoByteRange.size()) return fallo("el archivo es demasiado grande para el hueco de ByteRange");
    // Padding with spaces after the bracket keeps the length, so the offsets just computed and
    // those of the objects remain valid.
    texto.resize(kHuecoByteRange.size(), ' ');
    r.bytes.replace(br, texto.size(), texto);
    return r;
}

Resultado<void> insertar_contents(std::string& bytes, std::size_t inicio, std::size_t fin, std::string_view valor) {
    // Leaves out the two brackets. A shorter value keeps the remaining zeros as padding.
    const std::size_t capacidad = fin - inicio - 2;
    if (2 * valor.size() > capacidad)
        return fallo("la firma ocupa {} bytes y solo se reservaron {}: aumenta la reserva", valor.size(), capacidad / 2);
    static const char* k = "0123456789ABCDEF";
    char* d = bytes.data() + inicio + 1;
    for (unsigned char b : valor) {
        *d++ = k[b >> 4];
        *d++ = k[b & 15];
    }
    return {};
}

}  // namespace brevian::firma
