// Formato mínimo con "{}" (GCC 12 no trae <format>): cada "{}" toma el siguiente argumento;
// los números, como en los archivos (con punto, sin exponente).
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace brevian {

// Números decimales de los formatos de archivo y de los protocolos (contenido y objetos PDF,
// XFDF, XML, JSON, CSS, OOXML, RTF, opciones de impresión): siempre con punto y sin separador
// de miles, sea cual sea la configuración regional del proceso (printf, strtod, to_string y los
// flujos de C++ la siguen; to_chars y from_chars no). Con `decimales` >= 0, notación fija con
// esas cifras tras el punto (la más cercana al valor exacto; el empate, al par); con
// kDecimalesJustos, las cifras justas para volver a leer el mismo valor de su tipo (float o
// double), también sin exponente. `recortar` quita los ceros finales de la parte decimal y
// después el punto final. Lo no finito sale como "inf", "-inf" o "nan": lo filtra quien llama.
inline constexpr int kDecimalesJustos = -1;

template <std::floating_point T>
void anadir_decimal(std::string& s, T v, int decimales = kDecimalesJustos, bool recortar = false) {
    char buf[128];
    auto escribir = [&](char* ini, char* fin) {
        return decimales < 0 ? std::to_chars(ini, fin, v, std::chars_format::fixed)
                             : std::to_chars(ini, fin, v, std::chars_format::fixed, decimales);
    };
    std::string grande;
    auto [p, ec] = escribir(buf, buf + sizeof buf);
    std::string_view t(buf, ec == std::errc() ? static_cast<std::size_t>(p - buf) : 0);
    if (ec != std::errc()) {
        // Parte entera de hasta 309 cifras (double) y las decimales pedidas.
        grande.resize(400 + static_cast<std::size_t>(decimales < 0 ? 400 : decimales));
        auto [q, ec2] = escribir(grande.data(), grande.data() + grande.size());
        t = std::string_view(grande.data(), ec2 == std::errc() ? static_cast<std::size_t>(q - grande.data()) : 0);
    }
    if (recortar && t.find('.') != std::string_view::npos) {
        while (t.back() == '0') t.remove_suffix(1);
        if (t.back() == '.') t.remove_suffix(1);
    }
    s.append(t);
}

template <std::floating_point T>
std::string decimal(T v, int decimales = kDecimalesJustos, bool recortar = false) {
    std::string s;
    anadir_decimal(s, v, decimales, recortar);
    return s;
}

namespace detalle {

inline void anadir(std::string& s, std::string_view v) { s.append(v); }
inline void anadir(std::string& s, const char* v) { s.append(v); }
inline void anadir(std::string& s, const std::string& v) { s.append(v); }
inline void anadir(std::string& s, char c) { s.push_back(c); }
inline void anadir(std::string& s, bool b) { s.append(b ? "true" : "false"); }

template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
void anadir(std::string& s, T v) {
    char buf[24];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, p);
}

template <std::floating_point T>
void anadir(std::string& s, T v) {
    anadir_decimal(s, v);
}

inline void formatear_en(std::string& s, std::string_view p) {
    s.append(p);
}

template <class A, class... R>
void formatear_en(std::string& s, std::string_view p, A&& a, R&&... r) {
    auto i = p.find("{}");
    if (i == std::string_view::npos) {
        s.append(p);
        return;
    }
    s.append(p.substr(0, i));
    anadir(s, std::forward<A>(a));
    formatear_en(s, p.substr(i + 2), std::forward<R>(r)...);
}

}  // namespace detalle

template <class... A>
std::string formatear(std::string_view plantilla, A&&... args) {
    std::string s;
    s.reserve(plantilla.size() + 16 * sizeof...(A));
    detalle::formatear_en(s, plantilla, std::forward<A>(args)...);
    return s;
}

}  // namespace brevian
