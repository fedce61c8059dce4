/*
 * Moves form field values between a PDF and two text formats: it writes XFDF, and reads either
 * XFDF or a flat JSON object of strings. On import, the first character after an optional byte
 * order mark and spaces picks the reader; both routes end in name and value pairs limited to names
 * that listar_campos reports, which rellenar_campos then applies. The JSON side is a hand-written
 * scanner whose helpers advance one shared index, while the XFDF side is a receiver that xml::leer
 * drives and that tracks the open field path as elements start and end.
 */
#include "motor/formularios/datos.hpp"

#include <charconv>
#include <unordered_set>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/xml.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/modelo.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Salta espacios Unicode y, si se pide, también comas y dos puntos.
void saltar(std::string_view t, std::size_t& i, std::string_view tambien = {}) {
    while (i < t.size()) {
        // With the default empty `tambien`, find returns npos for any character, so only spaces
        // are skipped.
        if (tambien.find(t[i]) != std::string_view::npos) {
            ++i;
            continue;
        }
        // Decoding moves a copy of the index, so a character that is not a space stays unread from
        // its first byte, even when it takes several.
        std::size_t j = i;
        if (!utf8::es_espacio(utf8::siguiente(t, j))) return;
        i = j;
    }
}

std::string_view sin_marca_de_orden(std::string_view t) {
    return t.starts_with("\xEF\xBB\xBF") ? t.substr(3) : t;
}

// Hasta cuatro caracteres hexadecimales (se admite un "+" delante), como número.
Resultado<uint32_t> hex_de_escape(std::string_view t, std::size_t& i) {
    // Needs i <= t.size(), since substr throws past that. The index moves on even when the digits
    // turn out to be bad, so a caller that only wants to look ahead must pass a copy.
    std::string_view d = t.substr(i, 4);
    i += d.size();
    if (d.empty()) return fallo("cannot parse integer from empty string");
    std::string_view cifras = d.starts_with('+') ? d.substr(1) : d;
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(cifras.data(), cifras.data() + cifras.size(), v, 16);
    // from_chars stops at the first character that is not a hex digit, so the end pointer has to
    // be compared too: "12G4" would otherwise be read as 0x12. A lone "+" leaves no digits and is
    // refused here.
    if (cifras.empty() || ec != std::errc() || p != cifras.data() + cifras.size())
        return fallo("invalid digit found in string");
    return v;
}

std::string hex4_json(uint32_t v) {
    static constexpr char d[] = "0123456789ABCDEF";
    return {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

}  // namespace

std::string escapar_datos_xfdf(std::string_view texto) {
    std::string r;
    // The references are added after escapar_xml has run, or their own "&" would be escaped again.
    // They are needed because an XML parser turns literal tabs and line breaks in an attribute
    // into spaces, and a raw carriage return in text into a line feed.
    for (char c : escapar_xml(texto)) {
        if (c == '\t') r += "&#9;";
        else if (c == '\n') r += "&#10;";
        else if (c == '\r') r += "&#13;";
        else r.push_back(c);
    }
    return r;
}

std::string exportar_datos_formulario(const Documento& doc) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n<fields>\n";
    for (const Campo& c : listar_campos(doc).campos) {
        // A field that passes this filter gets its element even without a value; value_or then
        // leaves its <value> empty.
        if (c.tipo == TipoCampo::Boton || c.tipo == TipoCampo::Firma) continue;
        s += "<field name=\"" + escapar_datos_xfdf(c.nombre) + "\"><value>" +
             escapar_datos_xfdf(c.valor.value_or("")) + "</value></field>\n";
    }
    s += "</fields>\n</xfdf>\n";
    return s;
}

Resultado<std::string> exportar_datos_formulario_pdf(std::string_view bytes) {
    BRV_PROBAR(Documento doc, pdf::cargar(bytes));
    return exportar_datos_formulario(doc);
}

// Una cadena de más de `max` bytes (ya sin escapes) se rechaza en cuanto pasa: como en el
// XFDF, el nombre con el tope de un atributo y el valor con el de un texto.
Resultado<std::string> leer_cadena_json(std::string_view t, std::size_t& i, std::size_t max) {
    saltar(t, i, ",");
    if (i >= t.size() || t[i] != '"') return fallo("JSON no válido: se esperaba una cadena");
    ++i;
    std::string r;
    while (true) {
        if (i >= t.size()) return fallo("JSON no válido: cadena sin cerrar");
        // Tested before each further character is read, so a string of exactly `max` bytes passes
        // and one byte more is refused without reading the rest. The shift by 20 turns bytes into
        // MiB for the message.
        if (r.size() > max) return fallo("una cadena del JSON pasa de {} MiB, lo más que se lee", max >> 20);
        char c = t[i++];
        // Bytes are copied one at a time, so the UTF-8 can only be judged once the closing quote
        // shows that the string is whole.
        if (c == '"') {
            // Como en el XML: ni UTF-8 mal formado ni el carácter nulo, que ningún campo guarda.
            if (!utf8::valido(r)) return fallo("JSON no válido: una cadena no es UTF-8 válido");
            if (r.find('\0') != std::string::npos) return fallo("JSON no válido: una cadena contiene el carácter nulo");
            return r;
        }
        if (c != '\\') {
            r.push_back(c);
            continue;
        }
        if (i >= t.size()) return fallo("JSON no válido: cadena sin cerrar");
        char e = t[i++];
        switch (e) {
            case 'n': r.push_back('\n'); break;
            case 't': r.push_back('\t'); break;
            case 'r': r.push_back('\r'); break;
            case 'b': r.push_back('\b'); break;
            case 'f': r.push_back('\f'); break;
            case 'u': {
                BRV_PROBAR(uint32_t cp, hex_de_escape(t, i));
                if (cp >= 0xD800 && cp <= 0xDBFF && t.substr(i, 2) == "\\u") {
                    // Par sustituto: la segunda mitad solo se toma si lo es.
                    std::size_t j = i + 2;
                    auto bajo = hex_de_escape(t, j);
                    if (bajo && *bajo >= 0xDC00 && *bajo <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*bajo - 0xDC00);
                        i = j;
                    }
                }
                // Una mitad de un par suelta no es un carácter: se rechaza, como en el XML.
                if (cp >= 0xD800 && cp <= 0xDFFF)
                    return fallo("JSON no válido: \\u{} es medio par sustituto suelto", hex4_json(cp));
                utf8::anadir(r, cp);
                break;
            }
            // Any other escaped character stands for itself. This covers the quote, the backslash
            // and the slash, and also lets through unknown escapes: \q is read as q.
            default: r.push_back(e);
        }
    }
}

Resultado<std::map<std::string, std::string>> leer_json_formulario(std::string_view texto) {
    std::string_view t = recortar_espacios(sin_marca_de_orden(texto));
    if (!t.empty() && t.front() == '[')
        return fallo("JSON no válido: el archivo debe ser un objeto {\"campo\": \"valor\", …}, no una lista");
    if (t.empty() || t.front() != '{') return fallo("JSON no válido");
    std::map<std::string, std::string> r;
    std::size_t i = 1;
    while (true) {
        // Commas are skipped here as well as in leer_cadena_json, so that the closing brace is
        // seen after a trailing comma, as in {"a":"1",}.
        saltar(t, i, ",");
        // Running out of text ends the object just as "}" does, and whatever follows the brace is
        // not looked at.
        if (i >= t.size() || t[i] == '}') return r;
        BRV_PROBAR(std::string clave, leer_cadena_json(t, i, xml::kMaxAtributo));
        saltar(t, i, ":");
        // Values must be strings: a number, true, null or a nested object fails for lack of an
        // opening quote.
        BRV_PROBAR(std::string valor, leer_cadena_json(t, i, xml::kMaxTexto));
        // When a name is repeated, the last value wins.
        r.insert_or_assign(std::move(clave), std::move(valor));
    }
}

ParesCampo conservar_campos_nombrados(ParesCampo pares, const std::vector<std::string>& nombres) {
    // The set holds views into `nombres`, which outlives it. The pairs that remain keep their
    // order and their duplicates.
    std::unordered_set<std::string_view> conjunto(nombres.begin(), nombres.end());
    std::erase_if(pares, [&](const auto& p) { return !conjunto.count(p.first); });
    return pares;
}

namespace {

// El nombre completo del field abierto (sus nombres parciales unidos con "."), que crece y
// se acorta con cada field, y el valor que se está leyendo. Con `nombres`, solo se guardan
// los pares de los nombres que están en él: con fields anidados a mucha profundidad, un
// nombre entero por cada <value> haría la memoria del cuadrado del archivo.
class LectorXfdf : public xml::Receptor {
public:
    // The set is not owned and must outlive the reader; a null pointer keeps every pair.
    explicit LectorXfdf(const std::unordered_set<std::string>* nombres) : nombres_(nombres) {}
    ParesCampo pares;

    void inicio(std::string_view nombre, const std::vector<xml::Atributo>& atributos) override {
        std::string_view n = xml::nombre_local(nombre);
        if (n == "field") {
            std::string_view parcial;
            for (const auto& a : atributos)
                if (xml::nombre_local(a.nombre) == "name") {
                    parcial = a.valor;
                    break;
                }
            // The length before the append is stored so that fin can cut back to it. With "b"
            // inside "a", the lengths are 0 and 1 and the name is "a.b"; closing "b" resizes it to
            // 1, leaving "a".
            largos_.push_back(nombre_.size());
            if (largos_.size() > 1) nombre_ += '.';
            nombre_ += parcial;
        } else if (n == "value") {
            en_valor_ = true;
            valor_.clear();
        }
    }

    void fin(std::string_view nombre, bool vacia) override {
        std::string_view n = xml::nombre_local(nombre);
        if (n == "value") {
            // A <value> outside any field, or one reported as `vacia`, adds no pair. A field with
            // several <value> elements adds one pair for each.
            if (!vacia && !largos_.empty() && (!nombres_ || nombres_->contains(nombre_))) {
                pares.emplace_back(nombre_, valor_);
            }
            en_valor_ = false;
        } else if (n == "field" && !largos_.empty()) {
            nombre_.resize(largos_.back());
            largos_.pop_back();
        }
    }

    void texto(std::string_view datos) override {
        if (en_valor_) valor_ += datos;
    }

private:
    const std::unordered_set<std::string>* nombres_;
    std::string nombre_;
    std::vector<std::size_t> largos_;
    bool en_valor_ = false;
    std::string valor_;
};

}  // namespace

Resultado<ParesCampo> leer_xfdf_formulario(std::string_view texto, const std::unordered_set<std::string>* nombres) {
    // Blank input counts as a file with no fields, not as malformed XML.
    if (recortar_espacios(sin_marca_de_orden(texto)).empty()) return ParesCampo{};
    LectorXfdf lector(nombres);
    auto r = xml::leer(texto, lector);
    if (!r) return con_contexto(std::move(r).error(), "XFDF mal formado");
    return std::move(lector.pares);
}

Resultado<bool> importar_datos_formulario(Documento& doc, std::string_view datos) {
    std::string_view t = sin_marca_de_orden(datos);
    std::size_t i = 0;
    saltar(t, i);
    std::unordered_set<std::string> nombres;
    for (auto& c : listar_campos(doc).campos) nombres.insert(std::move(c.nombre));
    ParesCampo pares;
    // "[" also goes to the JSON reader, whose error explains that a list is not accepted; the XML
    // parser would give a less useful one.
    if (i < t.size() && (t[i] == '{' || t[i] == '[')) {
        BRV_PROBAR(auto mapa, leer_json_formulario(t));
        // The JSON reader takes no name filter, so its pairs are filtered here. They arrive sorted
        // by name, while those from XFDF keep the file's order.
        for (auto& [k, v] : mapa)
            if (nombres.contains(k)) pares.emplace_back(k, std::move(v));
    } else {
        BRV_PROBAR(pares, leer_xfdf_formulario(datos, &nombres));
    }
    if (pares.empty()) return fallo("ningún campo del archivo coincide con el formulario");
    return rellenar_campos(doc, pares);
}

Resultado<std::string> importar_datos_formulario_pdf(std::string_view bytes, std::string_view datos) {
    return editar_pdf(bytes, [&](Documento& doc) { return importar_datos_formulario(doc, datos); });
}

}  // namespace brevian::motor::formularios
