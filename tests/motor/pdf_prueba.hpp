// PDF pequeños escritos a mano para las pruebas.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

#include "motor/base/formato.hpp"

namespace prueba {

// PDF con estos objetos (número, cuerpo sin "N 0 obj"), en ese orden, y su tabla de
// referencias clásica; los números que faltan hasta el mayor quedan libres. `trailer` va
// dentro del trailer junto a /Size.
inline std::string armar_pdf_numerado(const std::vector<std::pair<int, std::string>>& objetos,
                                      const std::string& trailer = "/Root 1 0 R",
                                      const std::string& version = "1.7") {
    std::string s = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> pos;
    int max = 0;
    for (const auto& [n, cuerpo] : objetos) {
        max = std::max(max, n);
        if (pos.size() <= static_cast<std::size_t>(n)) pos.resize(n + 1, 0);
        pos[n] = s.size();
        s += std::to_string(n) + " 0 obj\n" + cuerpo + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= max; ++i) {
        char linea[32];
        std::snprintf(linea, sizeof linea, "%010zu 00000 %c \n", pos[i], pos[i] ? 'n' : 'f');
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(max + 1) + " " + trailer + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

// Lo mismo con los objetos numerados desde 1: el objeto i es cuerpos[i - 1].
inline std::string armar_pdf(const std::vector<std::string>& cuerpos, const std::string& trailer = "/Root 1 0 R",
                             const std::string& version = "1.7") {
    std::vector<std::pair<int, std::string>> o;
    o.reserve(cuerpos.size());
    for (std::size_t i = 0; i < cuerpos.size(); ++i) o.emplace_back(static_cast<int>(i + 1), cuerpos[i]);
    return armar_pdf_numerado(o, trailer, version);
}

// Flujo con su /Length y las claves `dic` en su diccionario.
inline std::string flujo(const std::string& datos, const std::string& dic = "") {
    return "<< /Length " + std::to_string(datos.size()) + (dic.empty() ? "" : " " + dic) + " >>\nstream\n" + datos +
           "\nendstream";
}

struct PaginaPrueba {
    double ancho = 612;
    double alto = 792;
    int giro = 0;
    std::string contenido = "BT /F1 12 Tf 72 720 Td (Hola) Tj ET";
    std::string extra = "";  // claves añadidas al diccionario de la página
};

// PDF con esas páginas; `catalogo` se añade tal cual al diccionario del catálogo y los
// `objetos` van detrás de las páginas, numerados desde 4 + 2 × páginas.
inline std::string pdf_prueba(const std::vector<PaginaPrueba>& paginas,
                              const std::string& catalogo = "",
                              const std::vector<std::string>& objetos = {}) {
    std::vector<std::string> c;
    std::string kids;
    for (std::size_t i = 0; i < paginas.size(); ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    c.push_back("<< /Type /Catalog /Pages 2 0 R " + catalogo + ">>");
    c.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas.size()) + " >>");
    c.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        const auto& p = paginas[i];
        std::string pag = "<< /Type /Page /Parent 2 0 R /MediaBox " + brevian::formatear("[0 0 {} {}]", p.ancho, p.alto) +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R";
        if (p.giro) pag += " /Rotate " + std::to_string(p.giro);
        c.push_back(pag + " " + p.extra + " >>");
        c.push_back(flujo(p.contenido));
    }
    c.insert(c.end(), objetos.begin(), objetos.end());
    return armar_pdf(c);
}

// CMap ToUnicode de códigos de un byte: cada pareja es el código y su destino UTF-16BE, los dos
// en hexadecimal ("41", "D835DC00").
inline std::string cmap_tounicode(const std::vector<std::pair<std::string, std::string>>& pares) {
    std::string s = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Prueba-UCS def "
                    "/CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n" +
                    std::to_string(pares.size()) + " beginbfchar\n";
    for (const auto& [codigo, destino] : pares) s += "<" + codigo + "> <" + destino + ">\n";
    return s + "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
}

// Una página con ese contenido y la fuente F1 (Helvetica) leída con ese /ToUnicode.
inline std::string pdf_con_tounicode(const std::string& contenido,
                                     const std::vector<std::pair<std::string, std::string>>& pares) {
    return armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
                      "/Contents 4 0 R >>",
                      flujo(contenido), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>",
                      flujo(cmap_tounicode(pares))});
}

// Una página con ese contenido y la fuente F1 (el objeto 5: `fuente`, sin /ToUnicode) con
// `cmap` como /ToUnicode (el objeto 6); `otros` desde el 7.
inline std::string pdf_con_cmap(const std::string& contenido, const std::string& cmap,
                                const std::string& fuente = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica",
                                const std::vector<std::string>& otros = {}) {
    std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
                               ">> /Contents 4 0 R >>",
                               flujo(contenido), fuente + " /ToUnicode 6 0 R >>", flujo(cmap)};
    o.insert(o.end(), otros.begin(), otros.end());
    return armar_pdf(o);
}

inline std::string pdf_simple(std::size_t n, const std::string& texto = "Hola") {
    std::vector<PaginaPrueba> p(n);
    for (auto& x : p) x.contenido = "BT /F1 12 Tf 72 720 Td (" + texto + ") Tj ET";
    return pdf_prueba(p);
}

// MiB de espacios comprimidos con Flate por trozos: una bomba de unos KiB por MiB.
inline std::string espacios_comprimidos(int mib) {
    std::string comprimido;
    z_stream z{};
    if (deflateInit(&z, 1) != Z_OK) return comprimido;
    std::string trozo(1 << 20, ' ');
    char salida[1 << 16];
    for (int i = 0; i < mib; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(trozo.data());
        z.avail_in = static_cast<uInt>(trozo.size());
        const int modo = i == mib - 1 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(salida);
            z.avail_out = sizeof salida;
            deflate(&z, modo);
            comprimido.append(salida, sizeof salida - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return comprimido;
}

}  // namespace prueba
