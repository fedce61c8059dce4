// Piezas básicas de la capa JSON de las órdenes: nombres de valores en los textos de
// fallo, números en su forma más corta y el escritor compacto de respuestas.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace brevian::app::json {

using Json = nlohmann::ordered_json;

// Resultado de decodificar: el valor o el texto de fallo (en inglés, fijo).
template <class T>
using Dec = std::expected<T, std::string>;

inline std::unexpected<std::string> falla(std::string texto) {
    return std::unexpected<std::string>(std::move(texto));
}

// Cómo se nombra un valor JSON dentro de un fallo: "null", "boolean `true`",
// "integer `3`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
std::string nombrar(const Json& v);

// Un double en la forma más corta que se vuelve a leer igual (1.5, 90.0, 1e20, 1.5e-7).
std::string real_corto(double x);

// Un texto entre comillas con los escapes de depuración (\" \\ \n \t \u{1f}).
std::string texto_citado(std::string_view s);

// Un float de 32 bits en la forma de las respuestas: la más corta que se lee igual en
// 32 bits; posicional con exponente de -6 a 12 (1.0, 0.000001, 1500000000000.0), si no
// con exponente (1e+13, 2.5e-7).
void anadir_real32(std::string& s, float x);

// Fallos comunes.
std::string tipo_invalido(const Json& v, std::string_view esperado);
std::string valor_invalido(const Json& v, std::string_view esperado);
std::string longitud_invalida(std::size_t n, std::string_view esperado);

// Escritor compacto de respuestas: escribe directamente en un búfer, sin árbol.
class Escritor {
public:
    Escritor() { s_.reserve(128); }

    void nulo() { s_ += "null"; }
    void booleano(bool b) { s_ += b ? "true" : "false"; }
    void sin_signo(std::uint64_t v);
    void con_signo(std::int64_t v);
    void real32(float x) { anadir_real32(s_, x); }
    void texto(std::string_view t);
    void crudo(std::string_view t) { s_ += t; }
    void caracter(char c) { s_.push_back(c); }
    // Un valor libre: los miembros de cada objeto salen en orden ascendente de clave.
    void libre(const Json& v);

    std::string& bufer() { return s_; }
    std::string tomar() { return std::move(s_); }

private:
    std::string s_;
};

}  // namespace brevian::app::json
