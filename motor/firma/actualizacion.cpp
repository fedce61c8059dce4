/*
 * Builds a PDF incremental update: the original bytes are copied unchanged, and new or replaced
 * objects, a cross-reference section and a trailer are appended. abrir_actualizacion creates the
 * state, the functions that set or extend objects queue changes in it by object number, and
 * escribir_actualizacion consumes it to produce the final bytes. Lookups consult the queued
 * objects before the original document, so successive edits to one object accumulate. Numbers for
 * new objects come from a shared counter, which also feeds /Size.
 */
#include "motor/firma/actualizacion.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

#include "motor/firma/objetos_pdf.hpp"
#include "motor/firma/resumen.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::firma {

namespace {

bool blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view saltar_blancos(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && blanco(s[i])) ++i;
    return s.substr(i);
}

// Empty text and signs are rejected, so a caller that accepts a leading + must strip it first.
bool digitos(std::string_view t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Último startxref y su número.
std::optional<uint64_t> ultimo_startxref(std::string_view base) {
    // The keyword has nine characters, so a shorter text cannot hold it.
    if (base.size() <= 8) return std::nullopt;
    // Searches from the end because each incremental update appends its own startxref and the last
    // one is in force.
    std::size_t p = base.rfind("startxref");
    if (p == std::string_view::npos) return std::nullopt;
    // Looks at no more than 31 bytes after the keyword. The match guarantees that p + 9 is within
    // the text, so substr cannot throw.
    std::string_view cola = base.substr(p + 9, 31);
    if (!motor::utf8::valido(cola)) return std::nullopt;
    cola = saltar_blancos(cola);
    std::size_t fin = 0;
    while (fin < cola.size() && !blanco(cola[fin])) ++fin;
    std::string_view t = cola.substr(0, fin);
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (!digitos(t)) return std::nullopt;
    uint64_t v = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // A number too large for 64 bits ends here as not found instead of wrapping round.
    if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

// Pads with zeros to the given width, not always ten: 1234 at width 10 gives 0000001234. The width
// is a minimum, so longer numbers are not cut.
std::string diez(uint64_t v, int ancho) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*llu", ancho, static_cast<unsigned long long>(v));
    return b;
}

// Groups consecutive numbers as (first, count): 4, 5, 6, 9 gives (4, 3) and (9, 1). The input must
// be ascending and free of duplicates, or the groups break up.
std::vector<std::pair<uint32_t, uint32_t>> tramos(const std::vector<uint32_t>& numeros) {
    std::vector<std::pair<uint32_t, uint32_t>> t;
    for (uint32_t n : numeros) {
        if (!t.empty() && t.back().first + t.back().second == n) ++t.back().second;
        else t.push_back({n, 1});
    }
    return t;
}

}  // namespace

// Accepts either the word xref or an object header such as "12 0 obj", the start of a
// cross-reference stream. The third token need only begin with obj, so "12 0 obj<<" also passes.
bool inicio_de_xref(std::string_view desde) {
    std::string_view s = saltar_blancos(desde);
    if (s.size() >= 4 && s.substr(0, 4) == "xref") return true;
    s = s.substr(0, 32);
    std::vector<std::string_view> fichas;
    std::size_t i = 0;
    while (i < s.size() && fichas.size() < 3) {
        while (i < s.size() && blanco(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !blanco(s[j])) ++j;
        if (j > i) fichas.push_back(s.substr(i, j - i));
        i = j;
    }
    return fichas.size() == 3 && digitos(fichas[0]) && digitos(fichas[1]) && fichas[2].starts_with("obj");
}

Resultado<ActualizacionIncremental> abrir_actualizacion(std::string_view base) {
    BRV_PROBAR(pdf::Documento doc, motor::cargar_documento_prestado(base));
    ActualizacionIncremental u{std::move(doc), base, {}, {}, 0};
    // Por encima de lo que el archivo define o cita y de su /Size.
    u.siguiente = u.documento.numero_libre();
    return u;
}

uint32_t nuevo_numero(ActualizacionIncremental& u) { return u.siguiente++; }

Resultado<pdf::Diccionario> diccionario_de(const ActualizacionIncremental& u, pdf::IdObjeto id) {
    const pdf::Objeto* o = nullptr;
    // A queued version wins over the one in the file. The caller receives a copy, so its changes
    // take effect only after fijar_objeto. Text set with fijar_crudo is not consulted.
    if (auto it = u.objetos.find(id.numero); it != u.objetos.end()) {
        o = &it->second.second;
    } else {
        BRV_PROBAR(o, u.documento.obtener(id));
    }
    if (!o->es_diccionario())
        return con_contexto(Error("tipo inesperado: se esperaba Dictionary"), "se esperaba un diccionario");
    return *o->como_diccionario();
}

Resultado<pdf::IdObjeto> referencia_raiz(const ActualizacionIncremental& u) {
    const pdf::Objeto* r = u.documento.trailer.obtener("Root");
    if (!r) return fallo("falta /Root en el trailer");
    auto id = r->como_referencia();
    if (!id) return fallo("tipo inesperado: /Root no es una referencia");
    return *id;
}

void fijar_objeto(ActualizacionIncremental& u, pdf::IdObjeto id, pdf::Objeto o) {
    // The key is the number alone, so a later call replaces the earlier object together with its
    // generation.
    u.objetos[id.numero] = {id.generacion, std::move(o)};
}

// If the same number also has a queued object, the raw text is what gets written.
void fijar_crudo(ActualizacionIncremental& u, uint32_t numero, std::string texto) { u.crudos[numero] = std::move(texto); }

Resultado<void> anadir_a_array(ActualizacionIncremental& u, pdf::IdObjeto id, std::string_view clave, pdf::Objeto valor) {
    BRV_PROBAR(pdf::Diccionario d, diccionario_de(u, id));
    pdf::Objeto* actual = d.obtener(clave);
    // When the key points to an array held in its own object, that object is extended and queued,
    // and the dictionary stays as it was.
    if (actual && actual->es_referencia()) {
        pdf::IdObjeto ref = *actual->como_referencia();
        const pdf::Objeto* arr = nullptr;
        if (auto it = u.objetos.find(ref.numero); it != u.objetos.end()) {
            arr = &it->second.second;
        } else {
            BRV_PROBAR(arr, u.documento.obtener(ref));
        }
        if (!arr->es_array()) return fallo("tipo inesperado: se esperaba Array en /{}", clave);
        pdf::Array copia = *arr->como_array();
        copia.push_back(std::move(valor));
        fijar_objeto(u, ref, pdf::Objeto(std::move(copia)));
        return {};
    }
    if (actual && actual->es_array()) {
        // actual points into d, a local copy, so the change reaches the update through the
        // fijar_objeto call below.
        actual->como_array()->push_back(std::move(valor));
    } else {
        // A missing key, or a value that is neither array nor reference, gives way to a
        // one-element array.
        d.fijar(std::string(clave), pdf::Objeto(pdf::Array{std::move(valor)}));
    }
    fijar_objeto(u, id, pdf::Objeto(std::move(d)));
    return {};
}

std::vector<pdf::IdObjeto> anadir_flujos(ActualizacionIncremental& u, CacheFlujos& cache, pdf::Diccionario& d,
                                         std::string_view clave, const std::vector<std::string>& flujos) {
    pdf::Array unidos;
    if (const pdf::Objeto* v = d.obtener(clave); v && v->es_array()) unidos = *v->como_array();
    std::vector<pdf::IdObjeto> refs;
    for (const auto& b : flujos) {
        pdf::IdObjeto id;
        // The cache compares the bytes before compression, so equal contents share one object for
        // as long as the caller passes the same cache.
        auto it = std::find_if(cache.begin(), cache.end(), [&](const auto& e) { return std::get<0>(e) == b; });
        if (it != cache.end()) {
            id = {std::get<1>(*it), std::get<2>(*it)};
        } else {
            pdf::Diccionario dic;
            dic.fijar("Length", pdf::Objeto(static_cast<int64_t>(b.size())));
            pdf::Flujo f(std::move(dic), b);
            pdf::comprimir_flujo(f);
            id = {nuevo_numero(u), 0};
            fijar_objeto(u, id, pdf::Objeto(std::move(f)));
            cache.emplace_back(b, id.numero, id.generacion);
        }
        pdf::Objeto ref(id);
        // The array lists a reference once, while refs gets one entry per input stream, repeats
        // included.
        if (std::find(unidos.begin(), unidos.end(), ref) == unidos.end()) unidos.push_back(ref);
        refs.push_back(id);
    }
    if (!unidos.empty()) d.fijar(std::string(clave), pdf::Objeto(std::move(unidos)));
    return refs;
}

Resultado<ActualizacionEscrita> escribir_actualizacion(ActualizacionIncremental u) {
    const std::string_view base = u.base;
    auto x = ultimo_startxref(base);
    if (!x) return fallo("no se encuentra «startxref» en el PDF original");
    const uint64_t X = *x;

    // H is the shift for files whose offsets count from %PDF- and not from the first byte. With
    // the header at byte 10 and X = 500, H stays 0 if a section starts at byte 500 and becomes 10
    // if it starts at 510 instead. If neither fits, it stays 0.
    uint64_t H = 0;
    std::size_t P = base.substr(0, 1024).find("%PDF-");
    if (P != std::string_view::npos && P > 0 && P + 5 <= 1024) {
        if (X < base.size() && inicio_de_xref(base.substr(X))) H = 0;
        else if (X + P < base.size() && inicio_de_xref(base.substr(X + P))) H = P;
    }
    // The new section takes the same form as the one /Prev will point to, table or stream.
    bool tabla = false;
    if (X + H < base.size()) {
        std::string_view s = saltar_blancos(base.substr(X + H));
        tabla = s.size() >= 4 && s.substr(0, 4) == "xref";
    }

    // The set merges numbers present in both maps and sorts them, as tramos needs.
    std::set<uint32_t> conjunto;
    for (const auto& [n, _] : u.objetos) conjunto.insert(n);
    for (const auto& [n, _] : u.crudos) conjunto.insert(n);
    std::vector<uint32_t> numeros(conjunto.begin(), conjunto.end());
    auto generacion = [&](uint32_t n) -> uint16_t {
        auto it = u.objetos.find(n);
        return it == u.objetos.end() ? 0 : it->second.first;
    };

    // ID: el primero del archivo si lo hay; el segundo, siempre nuevo.
    pdf::Array id;
    const pdf::Objeto* id_base = u.documento.trailer.obtener("ID");
    if (id_base && id_base->es_array() && !id_base->como_array()->empty()) {
        id.push_back(id_base->como_array()->front());
    } else {
        BRV_PROBAR(std::string a, bytes_aleatorios(16));
        id.push_back(pdf::Objeto::hex(std::move(a)));
    }
    BRV_PROBAR(std::string segundo, bytes_aleatorios(16));
    id.push_back(pdf::Objeto::hex(std::move(segundo)));

    ActualizacionEscrita r;
    std::string& s = r.bytes;
    s.reserve(base.size() + 4096 + u.crudos.size() * 64 + u.objetos.size() * 256);
    s.assign(base);
    // Ends an unfinished last line so that the first object header starts on its own line.
    if (base.empty() || (base.back() != '\n' && base.back() != '\r')) s.push_back('\n');

    for (uint32_t n : numeros) {
        // Positions are taken before the header is written and are absolute; H is subtracted when
        // they go into the cross-reference section.
        r.posiciones[n] = s.size();
        s += formatear("{} {} obj\n", n, generacion(n));
        if (auto c = u.crudos.find(n); c != u.crudos.end()) s += c->second;
        else escribir_objeto_pdf(u.objetos.at(n).second, s);
        s += "\nendobj\n";
    }

    pdf::Diccionario trailer;
    for (const char* k : {"Root", "Info"})
        if (const pdf::Objeto* v = u.documento.trailer.obtener(k)) trailer.anadir(k, *v);
    trailer.anadir("ID", pdf::Objeto(std::move(id)));
    // X goes in as read, since it already follows the file's own way of counting offsets.
    trailer.anadir("Prev", pdf::Objeto(static_cast<int64_t>(X)));

    if (tabla) {
        const uint64_t T = s.size();
        s += "xref\n";
        std::size_t k = 0;
        for (auto [primero, cuenta] : tramos(numeros)) {
            s += formatear("{} {}\n", primero, cuenta);
            for (uint32_t i = 0; i < cuenta; ++i, ++k) {
                uint32_t n = numeros[k];
                // Each entry must take exactly 20 bytes, line ending included: 10 digits, a space,
                // 5 digits and " n\r\n". k runs on across the groups, in step with numeros.
                s += diez(r.posiciones[n] - H, 10) + " " + diez(generacion(n), 5) + " n\r\n";
            }
        }
        trailer.anadir("Size", pdf::Objeto(u.siguiente));
        s += "trailer\n";
        escribir_diccionario_pdf(trailer, s);
        s += formatear("\nstartxref\n{}\n%%EOF\n", T - H);
    } else {
        // The stream is an object too and must list itself, so its number and position are fixed
        // before its data is built. Nothing may be appended to s until its header is written, or
        // that position would be wrong.
        const uint32_t S = nuevo_numero(u);
        numeros.push_back(S);
        r.posiciones[S] = s.size();
        pdf::Array indice;
        std::string datos;
        for (auto [primero, cuenta] : tramos(numeros)) {
            indice.push_back(pdf::Objeto(primero));
            indice.push_back(pdf::Objeto(cuenta));
        }
        for (uint32_t n : numeros) {
            uint64_t pos = r.posiciones[n] - H;
            uint16_t g = n == S ? 0 : generacion(n);
            // Each entry has 7 bytes, matching the widths 1, 4 and 2 in /W: type, offset and
            // generation, high byte first. Offset 0x1234 with generation 0 gives 01 00 00 12 34 00
            // 00.
            datos.push_back('\x01');
            for (int b = 3; b >= 0; --b) datos.push_back(static_cast<char>((pos >> (8 * b)) & 0xFF));
            datos.push_back(static_cast<char>(g >> 8));
            datos.push_back(static_cast<char>(g & 0xFF));
        }
        trailer.anadir("Type", pdf::Objeto::nombre("XRef"));
        // S is the last number handed out, so the size is one more.
        trailer.anadir("Size", pdf::Objeto(S + 1));
        trailer.anadir("Index", pdf::Objeto(std::move(indice)));
        trailer.anadir("W", pdf::Objeto(pdf::Array{pdf::Objeto(1), pdf::Objeto(4), pdf::Objeto(2)}));
        s += formatear("{} 0 obj\n", S);
        escribir_objeto_pdf(pdf::Objeto(pdf::Flujo(std::move(trailer), std::move(datos))), s);
        s += formatear("\nendobj\nstartxref\n{}\n%%EOF\n", r.posiciones[S] - H);
    }
    return r;
}

}  // namespace brevian::firma
