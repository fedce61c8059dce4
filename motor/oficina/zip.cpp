/*
 * Builds a ZIP archive in a string: an added file becomes a local header plus its bytes at the end
 * of the output, and a record of it is kept for the central directory that closes the archive.
 * Files go in first and the directory last, since it needs the offsets and sizes gathered on the
 * way. An error is stored in the writer, turns later additions into no-ops and comes out when the
 * archive is finished.
 */
#include "motor/oficina/zip.hpp"

#include <algorithm>

#include <zlib.h>

#include "motor/comun/texto_pdf.hpp"
#include "motor/oficina/espacios.hpp"

namespace brevian::motor::oficina {

namespace {

// Packed as 7 bits of years since 1980, 4 of month and 5 of day: 0x5B21 splits into 45, 9 and 1.
// Being constant, it keeps the entry headers independent of the clock.
constexpr uint16_t kFecha = 0x5B21;  // 1 de septiembre de 2025
constexpr uint64_t kTope32 = 0xFFFFFFFFu;

void u16(std::string& s, uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
// Low byte first, as ZIP requires: 0x04034B50 comes out as 50 4B 03 04.
void u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Campos que la cabecera local y la del directorio central repiten, desde la versión
// necesaria hasta la longitud del campo extra.
void campos_de_entrada(std::string& s, const EntradaZip& e) {
    u16(s, 20);
    u16(s, 0x0800);
    u16(s, e.metodo);
    u16(s, 0);
    u16(s, kFecha);
    u32(s, e.crc);
    u32(s, e.tamano_comprimido);
    u32(s, e.tamano);
    u16(s, static_cast<uint16_t>(e.nombre.size()));
    u16(s, 0);
}

// Window bits of -15 give a bare deflate stream without zlib header or checksum, which is what ZIP
// method 8 holds. With Z_FINISH, deflate returns Z_OK when it ran out of output space, so the loop
// goes on, and Z_STREAM_END once the stream is complete.
Resultado<std::string> deflate_crudo(std::string_view datos) {
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return fallo("deflate en memoria");
    std::string r;
    r.resize(std::min<uLong>(deflateBound(&z, static_cast<uLong>(datos.size())), 1u << 30));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data()));
    z.avail_in = static_cast<uInt>(datos.size());
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.total_out == r.size()) r.resize(r.size() * 2);
        // Recomputed on each round because resize may have moved the buffer; total_out marks where
        // writing stopped.
        z.next_out = reinterpret_cast<Bytef*>(r.data() + z.total_out);
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(r.size() - z.total_out, 1u << 30));
        rc = deflate(&z, Z_FINISH);
    }
    std::size_t escrito = z.total_out;
    // Freed before the result is checked, so the failing path releases the state too.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) return fallo("deflate en memoria");
    r.resize(escrito);
    return r;
}

}  // namespace

void anadir_archivo_zip(EscritorZip& zip, std::string_view nombre, std::string_view datos, bool comprimir_datos) {
    if (zip.error) return;
    if (nombre.size() > 0xFFFF) {
        zip.error = Error(formatear("el nombre «{}» es demasiado largo para un paquete ZIP", nombre.substr(0, 64)));
        return;
    }
    if (zip.entradas.size() >= 0xFFFF) {
        zip.error = Error("el paquete tendría más de 65.535 archivos, el tope del formato ZIP");
        return;
    }
    // The 32-bit casts of the input size further down, including avail_in in deflate_crudo, rely
    // on this check.
    if (datos.size() > kTope32) {
        zip.error = Error(formatear("«{}» ocupa más de 4 GiB, el tope de un archivo en un paquete ZIP", nombre));
        return;
    }
    EntradaZip e;
    e.nombre = std::string(nombre);
    e.crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(datos.data()), static_cast<uInt>(datos.size())));
    e.tamano = static_cast<uint32_t>(datos.size());
    // Declared outside the if because cuerpo may point into it until the append below.
    std::string comprimidos;
    std::string_view cuerpo = datos;
    if (comprimir_datos) {
        auto d = deflate_crudo(datos);
        if (!d) {
            zip.error = std::move(d).error();
            return;
        }
        comprimidos = std::move(*d);
        cuerpo = comprimidos;
        e.metodo = 8;
    }
    if (cuerpo.size() > kTope32 || zip.salida.size() > kTope32) {
        zip.error = Error("el paquete ocupa más de 4 GiB, el tope del formato ZIP sin ZIP64");
        return;
    }
    e.tamano_comprimido = static_cast<uint32_t>(cuerpo.size());
    // Taken before the header is appended, so it points at the signature: 0 for the first entry.
    e.desplazamiento = static_cast<uint32_t>(zip.salida.size());
    std::string& s = zip.salida;
    u32(s, 0x04034B50);
    campos_de_entrada(s, e);
    s.append(nombre);
    s.append(cuerpo);
    zip.entradas.push_back(std::move(e));
}

Resultado<std::string> terminar_zip(EscritorZip zip) {
    if (zip.error) return std::unexpected(std::move(*zip.error));
    std::string s = std::move(zip.salida);
    uint64_t inicio = s.size();
    for (const auto& e : zip.entradas) {
        u32(s, 0x02014B50);
        u16(s, 20);  // hecho con: 2.0, atributos de MS-DOS
        campos_de_entrada(s, e);
        u16(s, 0);
        u16(s, 0);
        u16(s, 0);
        u32(s, 0);
        u32(s, e.desplazamiento);
        s.append(e.nombre);
    }
    uint64_t tam = s.size() - inicio;
    if (inicio > kTope32 || tam > kTope32) return fallo("el paquete ocupa más de 4 GiB, el tope del formato ZIP sin ZIP64");
    u32(s, 0x06054B50);
    u16(s, 0);
    u16(s, 0);
    // Written twice, as entries on this disk and in total, which are equal in a single-disk
    // archive. The cap in anadir_archivo_zip keeps the count within 16 bits.
    u16(s, static_cast<uint16_t>(zip.entradas.size()));
    u16(s, static_cast<uint16_t>(zip.entradas.size()));
    u32(s, static_cast<uint32_t>(tam));
    u32(s, static_cast<uint32_t>(inicio));
    u16(s, 0);
    return s;
}

std::pair<std::string, std::string> escribir_propiedades_nucleo(const std::optional<std::string>& titulo,
                                                                std::string_view nombre_aplicacion) {
    std::string t = titulo ? "<dc:title>" + escapar_xml(*titulo) + "</dc:title>" : "";
    std::string f = fecha_pdf_ahora();
    // The slices skip a two-character prefix, then take a four-digit year and two digits for each
    // later part.
    std::string sello = formatear("{}-{}-{}T{}:{}:{}Z", f.substr(2, 4), f.substr(6, 2), f.substr(8, 2), f.substr(10, 2),
                                  f.substr(12, 2), f.substr(14, 2));
    std::string nucleo = formatear(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><cp:coreProperties xmlns:cp=\"{}\" "
        "xmlns:dc=\"{}\" xmlns:dcterms=\"{}\" xmlns:xsi=\"{}\">{}<dcterms:created "
        "xsi:type=\"dcterms:W3CDTF\">{}</dcterms:created><dcterms:modified "
        "xsi:type=\"dcterms:W3CDTF\">{}</dcterms:modified></cp:coreProperties>",
        ns::kPropiedadesNucleo, ns::kDublinCore, ns::kDublinCoreTerminos, ns::kXsi, t, sello, sello);
    std::string app = formatear(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Properties "
        "xmlns=\"{}\"><Application>{}</Application></Properties>",
        ns::kPropiedadesExtendidas, nombre_aplicacion);
    return {std::move(nucleo), std::move(app)};
}

Resultado<std::string> cerrar_paquete(EscritorZip zip, const std::optional<std::string>& titulo) {
    auto [nucleo, app] = escribir_propiedades_nucleo(titulo, "Brevian");
    // Neither addition is checked here: a failure stays in zip.error and terminar_zip returns it.
    anadir_archivo_zip(zip, "docProps/core.xml", nucleo, true);
    anadir_archivo_zip(zip, "docProps/app.xml", app, true);
    return terminar_zip(std::move(zip));
}

}  // namespace brevian::motor::oficina
