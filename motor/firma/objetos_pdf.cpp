/*
 * Turns signature values into PDF text or objects and picks typed elements out of PDF arrays. The
 * writers append to the caller's string and delegate to the general PDF serializer. The selectors
 * keep the input order and silently skip elements of another type, so a result can be shorter than
 * its array and positions need not correspond.
 */
#include "motor/firma/objetos_pdf.hpp"

#include "motor/pdf/contenido.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::firma {

void escribir_objeto_pdf(const pdf::Objeto& o, std::string& salida) { pdf::escribir_objeto_compacto(salida, o); }

void escribir_nombre_pdf(std::string_view nombre, std::string& salida) { pdf::escribir_nombre(salida, nombre); }

void escribir_diccionario_pdf(const pdf::Diccionario& d, std::string& salida) {
    pdf::escribir_objeto_compacto(salida, pdf::Objeto(d));
}

pdf::Objeto texto_pdf_firma(std::string_view texto) {
    bool ascii = true;
    // Works with signed or unsigned char: a byte from 0x80 up is either negative or above 126.
    for (char c : texto)
        if (c < 32 || c > 126) ascii = false;
    if (ascii) return pdf::Objeto::literal(std::string(texto));
    std::string b = "\xFE\xFF";
    std::size_t i = 0;
    while (i < texto.size()) {
        char32_t c = motor::utf8::siguiente(texto, i);
        auto unidad = [&](char32_t u) {
            b.push_back(static_cast<char>(u >> 8));
            b.push_back(static_cast<char>(u & 0xFF));
        };
        if (c >= 0x10000) {
            // Surrogate pair: U+1F600 leaves 0xF600, whose top bits give D83D and whose low ten
            // bits give DE00.
            c -= 0x10000;
            unidad(0xD800 + (c >> 10));
            unidad(0xDC00 + (c & 0x3FF));
        } else {
            unidad(c);
        }
    }
    return pdf::Objeto::hex(std::move(b));
}

std::vector<pdf::IdObjeto> referencias_de_array(const pdf::Array& a) {
    std::vector<pdf::IdObjeto> v;
    for (const auto& o : a)
        if (auto r = o.como_referencia()) v.push_back(*r);
    return v;
}

std::vector<pdf::IdObjeto> ids_con_nombre_campo(const std::vector<pdf::IdObjeto>& ids, const pdf::Documento& doc) {
    std::vector<pdf::IdObjeto> v;
    for (const auto& id : ids) {
        // An id that does not resolve to a dictionary is dropped just like one without /T.
        const pdf::Objeto* o = doc.objeto(id);
        if (o && o->es_diccionario() && o->como_diccionario()->contiene("T")) v.push_back(id);
    }
    return v;
}

std::vector<float> numeros_de_objetos(const pdf::Array& a) {
    std::vector<float> v;
    for (const auto& o : a)
        if (auto n = o.como_numero()) v.push_back(static_cast<float>(*n));
    return v;
}

std::vector<int64_t> enteros_de_array(const pdf::Array& a) {
    std::vector<int64_t> v;
    for (const auto& o : a)
        if (o.es_entero()) v.push_back(*o.como_entero());
    return v;
}

}  // namespace brevian::firma
