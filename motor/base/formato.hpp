// Formato mínimo con "{}" (GCC 12 no trae <format>): cada "{}" toma el siguiente argumento.
#pragma once

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace brevian {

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
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, p);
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
