// Generador de la tabla de archivos de la interfaz que va dentro del ejecutable.
//   embeber <salida.cpp> <datos.bin> <carpeta de la interfaz> <puente.js> <icono.svg>
// Comprime cada archivo con Brotli, guarda una sola vez los archivos idénticos, calcula los
// resúmenes SHA-256 de los guiones (archivos .js y guiones en línea de cada página HTML) y
// escribe un .cpp que incluye datos.bin con .incbin.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>

namespace fs = std::filesystem;

namespace {

// Opens in binary mode so sizes and digests come from the exact bytes on disk. An empty file gives
// an empty string; one that can't be opened throws, and main turns that into exit code 1.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) throw std::runtime_error("no se puede leer " + p.string());
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Returns the raw digest, 32 bytes rather than text, so it goes through hex or base64 before being
// written out. As a map key it is used raw.
std::string sha256(const std::string& datos) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(datos.data(), datos.size(), d, &n, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(d), n);
}

std::string base64(const std::string& b) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends. A 32-byte digest reserves 4 * 11 + 1 = 45; the call returns 44 and the resize drops
    // the NUL.
    std::string r(4 * ((b.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()),
                            reinterpret_cast<const unsigned char*>(b.data()), static_cast<int>(b.size()));
    r.resize(static_cast<std::size_t>(n));
    return r;
}

std::string hex(const std::string& b) {
    static const char* d = "0123456789abcdef";
    std::string r;
    // Iterating as unsigned char keeps both table indexes within 0 to 15 for bytes from 0x80 up:
    // 0xAF gives 'a' and then 'f'.
    for (unsigned char c : b) {
        r.push_back(d[c >> 4]);
        r.push_back(d[c & 15]);
    }
    return r;
}

// The single quotes belong to the value: this is the form a Content-Security-Policy expects for a
// script hash.
std::string fuente_hash(const std::string& texto) { return "'sha256-" + base64(sha256(texto)) + "'"; }

// El analizador de HTML cambia CR LF y CR sueltos por LF antes de leer el guion.
std::string saltos_html(const std::string& t) {
    std::string r;
    r.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r') {
            r.push_back('\n');
            // Skips the LF of a CR LF pair so it yields one line break, not two: "a\r\nb\rc"
            // becomes "a\nb\nc". Without this the digest would differ from the one the browser
            // computes.
            if (i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
            r.push_back(t[i]);
        }
    }
    return r;
}

std::string brotli(const std::string& datos) {
    // The bound is 0 when it can't be represented, hence the fallback size. From here n is the
    // buffer capacity; BrotliEncoderCompress overwrites it with the real length, which the final
    // resize uses.
    std::size_t n = BrotliEncoderMaxCompressedSize(datos.size());
    if (n == 0) n = datos.size() + 1024;
    std::string r(n, '\0');
    // Above 1 MiB it drops to quality 9, since the maximum is much slower on large input. A file
    // of exactly 1 MiB still gets the maximum.
    int calidad = datos.size() > (1u << 20) ? 9 : BROTLI_MAX_QUALITY;
    if (!BrotliEncoderCompress(calidad, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, datos.size(),
                               reinterpret_cast<const uint8_t*>(datos.data()), &n,
                               reinterpret_cast<uint8_t*>(r.data())))
        throw std::runtime_error("Brotli no pudo comprimir");
    r.resize(n);
    return r;
}

// Works byte by byte and keeps the length, so a position found in the lowercase copy is also valid
// in the original text. guiones_en_linea depends on that.
std::string minusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Guiones en línea (etiquetas <script> sin src) de una página, en orden.
std::vector<std::string> guiones_en_linea(const std::string& html) {
    std::vector<std::string> r;
    std::string m = minusculas(html);
    std::size_t i = 0;
    while ((i = m.find("<script", i)) != std::string::npos) {
        // Looks at the character after "<script" so that longer names such as "<scripts" are
        // passed over. At the end of the text it pretends to see '>', and the search for the real
        // one then ends the loop.
        char sig = i + 7 < m.size() ? m[i + 7] : '>';
        if (sig != '>' && sig != ' ' && sig != '\t' && sig != '\n' && sig != '\r' && sig != '/') {
            i += 7;
            continue;
        }
        auto cierre_tag = m.find('>', i);
        if (cierre_tag == std::string::npos) break;
        std::string atributos = m.substr(i + 7, cierre_tag - i - 7);
        auto fin = m.find("</script", cierre_tag);
        if (fin == std::string::npos) break;
        bool con_src = false;
        // Accepts "src" only at the start or after a space, and followed by '=' with optional
        // spaces. So "data-src=" and "srcset=" don't count, while "src = x" does.
        for (std::size_t k = atributos.find("src"); k != std::string::npos; k = atributos.find("src", k + 3)) {
            bool antes = k == 0 || std::isspace(static_cast<unsigned char>(atributos[k - 1]));
            std::size_t j = k + 3;
            while (j < atributos.size() && std::isspace(static_cast<unsigned char>(atributos[j]))) ++j;
            if (antes && j < atributos.size() && atributos[j] == '=') con_src = true;
        }
        // Cuts from html, not from the lowercase copy, because the digest must cover the script
        // with its original case.
        if (!con_src) r.push_back(html.substr(cierre_tag + 1, fin - cierre_tag - 1));
        i = fin + 8;
    }
    return r;
}

std::string literal(const std::string& s) {
    std::string r = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            r.push_back('\\');
            r.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c >= 0x7F) {
            // Always three octal digits, the most a C++ escape can take, so a digit that follows
            // is not absorbed: byte 1 and then '2' gives \0012. UTF-8 text comes out byte by byte,
            // "ñ" as \303\261.
            char b[8];
            std::snprintf(b, sizeof b, "\\%03o", c);
            r += b;
        } else {
            r.push_back(static_cast<char>(c));
        }
    }
    return r + "\"";
}

}  // namespace

// The try covers the whole function: an exception prints its message and returns 1, while a wrong
// argument count returns 2.
int main(int argc, char** argv) try {
    if (argc != 6) {
        std::cerr << "uso: embeber <salida.cpp> <datos.bin> <carpeta> <puente.js> <icono.svg>\n";
        return 2;
    }
    // datos_bin is made absolute because its path is written into the .incbin directive, and the
    // assembler may run from another folder.
    fs::path salida = argv[1], datos_bin = fs::absolute(argv[2]), raiz = argv[3], puente = argv[4], icono = argv[5];

    std::vector<fs::path> archivos;
    for (auto& e : fs::recursive_directory_iterator(raiz))
        if (e.is_regular_file()) archivos.push_back(e.path());
    // Directory iteration has no defined order. Sorting makes the same folder give the same
    // offsets and text, which the comparison at the end needs.
    std::sort(archivos.begin(), archivos.end());

    std::string blob;
    std::map<std::string, std::pair<std::size_t, std::size_t>> por_resumen;  // sha → (desde, largo)
    struct Entrada {
        std::string ruta;
        std::size_t desde, comprimido, original;
    };
    std::vector<Entrada> entradas;
    std::vector<std::string> globales;
    std::vector<std::pair<std::string, std::vector<std::string>>> paginas;

    for (auto& a : archivos) {
        std::string ruta = "/" + fs::relative(a, raiz).generic_string();
        std::string contenido = leer(a);
        std::string resumen = sha256(contenido);
        auto it = por_resumen.find(resumen);
        if (it == por_resumen.end()) {
            std::string c = brotli(contenido);
            // The offset is the blob size before appending, so the emplace must come before the
            // +=. If the first file compresses to 500 bytes it gets (0, 500), the next new one
            // starts at 500, and a copy of the first reuses (0, 500).
            it = por_resumen.emplace(resumen, std::pair{blob.size(), c.size()}).first;
            blob += c;
        }
        entradas.push_back({ruta, it->second.first, it->second.second, contenido.size()});
        std::string ext = minusculas(a.extension().string());
        // Script files are hashed byte for byte; only inline scripts go through saltos_html,
        // because only they pass through the HTML parser.
        if (ext == ".js" || ext == ".mjs") globales.push_back(fuente_hash(contenido));
        if (ext == ".html" || ext == ".htm") {
            std::vector<std::string> fuentes;
            for (auto& g : guiones_en_linea(contenido)) fuentes.push_back(fuente_hash(saltos_html(g)));
            // A page without inline scripts is added too, with an empty list.
            paginas.emplace_back(ruta, std::move(fuentes));
        }
    }
    // std::unique removes only adjacent repeats, so the sort has to come first.
    std::sort(globales.begin(), globales.end());
    globales.erase(std::unique(globales.begin(), globales.end()), globales.end());

    {
        std::ofstream f(datos_bin, std::ios::binary);
        f.write(blob.data(), static_cast<std::streamsize>(blob.size()));
        if (!f) throw std::runtime_error("no se puede escribir " + datos_bin.string());
    }

    std::ostringstream o;
    o << "// Generado por embeber: no editar.\n#include \"src/plataforma/activos.hpp\"\n\n";
    // El resumen de los datos hace que el texto cambie cuando cambian (ccache no ve .incbin).
    o << "// datos: " << hex(sha256(blob)) << "\n";
    // The trailing zero byte is outside the offsets and lengths in the table. The .previous
    // directive returns to the section that was active, so what the compiler emits next doesn't
    // land in .rodata.
    o << "__asm__(\".section .rodata\\n.balign 16\\n.global brv_activos_datos\\nbrv_activos_datos:\\n"
      << ".incbin \\\"" << datos_bin.string() << "\\\"\\n.byte 0\\n.previous\\n\");\n\n";
    o << "extern \"C\" const unsigned char brv_activos_datos[];\n\n";
    o << "namespace brevian::plataforma::generado {\n\n";
    o << "const unsigned char* const datos = brv_activos_datos;\n\n";
    o << "const EntradaActivo entradas[] = {\n";
    for (auto& e : entradas)
        o << "    {" << literal(e.ruta) << ", " << e.desde << "u, " << e.comprimido << "u, " << e.original << "u},\n";
    // C++ doesn't allow an array without elements, so a filler row is written while num_entradas
    // stays at 0. The pages table does the same.
    if (entradas.empty()) o << "    {\"\", 0u, 0u, 0u},\n";
    o << "};\nconst std::size_t num_entradas = " << entradas.size() << ";\n\n";
    o << "const HashesPagina paginas[] = {\n";
    for (auto& [ruta, fuentes] : paginas) {
        std::string unidas;
        for (auto& f : fuentes) unidas += (unidas.empty() ? "" : " ") + f;
        o << "    {" << literal(ruta) << ", " << literal(unidas) << "},\n";
    }
    if (paginas.empty()) o << "    {\"\", \"\"},\n";
    o << "};\nconst std::size_t num_paginas = " << paginas.size() << ";\n\n";
    std::string unidas;
    for (auto& g : globales) unidas += (unidas.empty() ? "" : " ") + g;
    o << "const char* const hashes_globales = " << literal(unidas) << ";\n\n";
    o << "const char* const puente_js = " << literal(leer(puente)) << ";\n\n";
    o << "const char* const icono_svg = " << literal(leer(icono)) << ";\n\n";
    o << "}  // namespace brevian::plataforma::generado\n";

    std::string texto = o.str();
    // Solo se reescribe si cambia, para no recompilar de balde.
    std::string previo;
    // If the output doesn't exist yet, previo stays empty and differs from the generated text, so
    // the file is written.
    if (fs::exists(salida)) previo = leer(salida);
    if (previo != texto) {
        std::ofstream f(salida, std::ios::binary);
        f << texto;
    }
    return 0;
} catch (const std::exception& e) {
    std::cerr << "embeber: " << e.what() << "\n";
    return 1;
}
