#include "src/protocolo/json.hpp"

#include <cstring>

namespace brevian::app::json {

Dec<std::string> Caracter::leer(const Json& v) {
    if (!v.is_string()) return falla(tipo_invalido(v, "a character"));
    const auto& s = v.get_ref<const std::string&>();
    // Un solo carácter: un byte de cabecera y sus continuaciones.
    std::size_t n = 0;
    for (unsigned char b : s)
        if ((b & 0xC0) != 0x80) ++n;
    if (n != 1) return falla(valor_invalido(v, "a character"));
    return s;
}

namespace {
struct TablaBytes {
    char texto[256][4];
    unsigned char largo[256];
    TablaBytes() {
        for (int i = 0; i < 256; ++i) {
            std::string t = std::to_string(i);
            std::memcpy(texto[i], t.data(), t.size());
            largo[i] = static_cast<unsigned char>(t.size());
        }
    }
};
const TablaBytes TABLA_BYTES;
}  // namespace

void escribir_bytes(Escritor& e, const std::uint8_t* p, std::size_t n) {
    std::string& s = e.bufer();
    const std::size_t base = s.size();
    s.resize(base + 2 + n * 4);
    char* o = s.data() + base;
    *o++ = '[';
    for (std::size_t i = 0; i < n; ++i) {
        if (i) *o++ = ',';
        const auto b = p[i];
        std::memcpy(o, TABLA_BYTES.texto[b], 4);
        o += TABLA_BYTES.largo[b];
    }
    *o++ = ']';
    s.resize(static_cast<std::size_t>(o - s.data()));
}

namespace detalle {
std::string variante_desconocida(std::string_view nombre, const std::string_view* nombres, std::size_t n) {
    std::string s = "unknown variant `";
    s += nombre;
    s += "`, expected ";
    if (n == 0) {
        s += "there are no variants";
        return s;
    }
    if (n == 1) {
        s += "`";
        s += nombres[0];
        s += "`";
        return s;
    }
    if (n == 2) {
        s += "`";
        s += nombres[0];
        s += "` or `";
        s += nombres[1];
        s += "`";
        return s;
    }
    s += "one of ";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += "`";
        s += nombres[i];
        s += "`";
    }
    return s;
}
}  // namespace detalle

}  // namespace brevian::app::json
