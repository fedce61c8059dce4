// Capa JSON genérica de las órdenes. Cada registro se describe una vez (Descripcion<T>:
// nombre y campos con su clave, forma y clase) y de esa descripción salen tanto la
// decodificación de las peticiones como la escritura de las respuestas.
//
// Una "forma" es un tipo con
//     using tipo = ...;
//     static Dec<tipo> leer(const Json&);
//     static void escribir(Escritor&, const tipo&);
// Las formas de los tipos de C++ corrientes se deducen (FormaDe<T>); donde dos formas
// comparten tipo de C++ (índice y u64) se nombra la forma en el campo.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "src/protocolo/json_base.hpp"

namespace brevian::app::json {

// ---------------------------------------------------------------- escalares

struct Bool {
    using tipo = bool;
    static Dec<bool> leer(const Json& v) {
        if (v.is_boolean()) return v.get<bool>();
        return falla(tipo_invalido(v, "a boolean"));
    }
    static void escribir(Escritor& e, bool b) { e.booleano(b); }
};

struct Texto {
    using tipo = std::string;
    static Dec<std::string> leer(const Json& v) {
        if (v.is_string()) return v.get<std::string>();
        return falla(tipo_invalido(v, "a string"));
    }
    static void escribir(Escritor& e, const std::string& t) { e.texto(t); }
};

struct F32 {
    using tipo = float;
    static Dec<float> leer(const Json& v) {
        switch (v.type()) {
            case Json::value_t::number_unsigned: return static_cast<float>(v.get<std::uint64_t>());
            case Json::value_t::number_integer: return static_cast<float>(v.get<std::int64_t>());
            case Json::value_t::number_float: return static_cast<float>(v.get<double>());
            default: return falla(tipo_invalido(v, "f32"));
        }
    }
    static void escribir(Escritor& e, float x) { e.real32(x); }
};

// Enteros: solo números JSON enteros dentro del rango; un número con fracción o
// exponente nunca, aunque su valor sea entero.
template <class T, const char* Nombre>
struct Entero {
    using tipo = T;
    static Dec<T> leer(const Json& v) {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return falla(valor_invalido(v, Nombre));
            return static_cast<T>(u);
        }
        if (v.is_number_integer()) {
            auto i = v.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (i < 0) return falla(valor_invalido(v, Nombre));
                if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    return falla(valor_invalido(v, Nombre));
            } else {
                if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    return falla(valor_invalido(v, Nombre));
            }
            return static_cast<T>(i);
        }
        return falla(tipo_invalido(v, Nombre));
    }
    static void escribir(Escritor& e, T x) {
        if constexpr (std::is_unsigned_v<T>)
            e.sin_signo(x);
        else
            e.con_signo(x);
    }
};

inline constexpr char NOMBRE_U8[] = "u8";
inline constexpr char NOMBRE_U32[] = "u32";
inline constexpr char NOMBRE_I32[] = "i32";
inline constexpr char NOMBRE_I64[] = "i64";
inline constexpr char NOMBRE_U64[] = "u64";
inline constexpr char NOMBRE_INDICE[] = "usize";

using U8 = Entero<std::uint8_t, NOMBRE_U8>;
using U32 = Entero<std::uint32_t, NOMBRE_U32>;
using I32 = Entero<std::int32_t, NOMBRE_I32>;
using I64 = Entero<std::int64_t, NOMBRE_I64>;
using U64 = Entero<std::uint64_t, NOMBRE_U64>;
using Indice = Entero<std::uint64_t, NOMBRE_INDICE>;

// Un texto de exactamente un carácter Unicode.
struct Caracter {
    using tipo = std::string;
    static Dec<std::string> leer(const Json& v);
    static void escribir(Escritor& e, const std::string& t) { e.texto(t); }
};

// Un valor JSON libre (se escribe con las claves de cada objeto ordenadas).
struct Libre {
    using tipo = Json;
    static Dec<Json> leer(const Json& v) { return v; }
    static void escribir(Escritor& e, const Json& v) { e.libre(v); }
};

// Nada: la respuesta de una orden que solo actúa.
struct Nada {
    using tipo = std::monostate;
    static Dec<std::monostate> leer(const Json& v) {
        if (v.is_null()) return std::monostate{};
        return falla(tipo_invalido(v, "unit"));
    }
    static void escribir(Escritor& e, std::monostate) { e.nulo(); }
};

// ---------------------------------------------------------------- compuestos

template <class F>
struct Opc {
    using tipo = std::optional<typename F::tipo>;
    static Dec<tipo> leer(const Json& v) {
        if (v.is_null()) return tipo{};
        auto r = F::leer(v);
        if (!r) return falla(std::move(r).error());
        return tipo(std::move(*r));
    }
    static void escribir(Escritor& e, const tipo& x) {
        if (x)
            F::escribir(e, *x);
        else
            e.nulo();
    }
};

template <class F>
struct Lista {
    using tipo = std::vector<typename F::tipo>;
    static Dec<tipo> leer(const Json& v) {
        if (!v.is_array()) return falla(tipo_invalido(v, "a sequence"));
        tipo r;
        r.reserve(v.size());
        for (const auto& e : v) {
            auto x = F::leer(e);
            if (!x) return falla(std::move(x).error());
            r.push_back(std::move(*x));
        }
        return r;
    }
    static void escribir(Escritor& e, const tipo& xs) {
        if constexpr (std::is_same_v<F, U8>) {
            escribir_bytes(e, xs.data(), xs.size());
        } else {
            e.caracter('[');
            bool primero = true;
            for (const auto& x : xs) {
                if (!primero) e.caracter(',');
                primero = false;
                F::escribir(e, x);
            }
            e.caracter(']');
        }
    }
};

// Bytes como lista de números 0..255, con una tabla para no formatear cada byte.
void escribir_bytes(Escritor& e, const std::uint8_t* p, std::size_t n);
using Bytes = Lista<U8>;

namespace detalle {
inline std::string longitud_fija(std::size_t n) { return "an array of length " + std::to_string(n); }
}  // namespace detalle

// Arreglo de exactamente N valores de la misma forma.
template <class F, std::size_t N>
struct Fijo {
    using tipo = std::array<typename F::tipo, N>;
    static Dec<tipo> leer(const Json& v) {
        if (!v.is_array()) return falla(tipo_invalido(v, detalle::longitud_fija(N)));
        tipo r{};
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= v.size()) return falla(longitud_invalida(i, detalle::longitud_fija(N)));
            auto x = F::leer(v[i]);
            if (!x) return falla(std::move(x).error());
            r[i] = std::move(*x);
        }
        if (v.size() > N) return falla(longitud_invalida(v.size(), "fewer elements in array"));
        return r;
    }
    static void escribir(Escritor& e, const tipo& xs) {
        e.caracter('[');
        for (std::size_t i = 0; i < N; ++i) {
            if (i) e.caracter(',');
            F::escribir(e, xs[i]);
        }
        e.caracter(']');
    }
};

// Pareja de dos formas ("a tuple of size 2").
template <class A, class B>
struct Tupla {
    using tipo = std::pair<typename A::tipo, typename B::tipo>;
    static Dec<tipo> leer(const Json& v) {
        static constexpr std::string_view esperado = "a tuple of size 2";
        if (!v.is_array()) return falla(tipo_invalido(v, esperado));
        if (v.empty()) return falla(longitud_invalida(0, esperado));
        auto a = A::leer(v[0]);
        if (!a) return falla(std::move(a).error());
        if (v.size() < 2) return falla(longitud_invalida(1, esperado));
        auto b = B::leer(v[1]);
        if (!b) return falla(std::move(b).error());
        if (v.size() > 2) return falla(longitud_invalida(v.size(), "fewer elements in array"));
        return tipo(std::move(*a), std::move(*b));
    }
    static void escribir(Escritor& e, const tipo& x) {
        e.caracter('[');
        A::escribir(e, x.first);
        e.caracter(',');
        B::escribir(e, x.second);
        e.caracter(']');
    }
};

// ---------------------------------------------------------------- descripciones

// Descripcion<T> de un registro: `nombre` y `campos` (tupla de campos en orden de
// declaración). NombresEnum<E> de una enumeración sin datos: `nombres` en orden.
// Descripcion<A> de una variante con datos: `variante` y `forma_variante`, más `campos`
// (variante de registro) o `valor` (forma) y `miembro` (variante de un valor).
template <class T>
struct Descripcion {};
template <class E>
struct NombresEnum {};

enum class Clase {
    Req,     // obligatorio: su ausencia es "missing field"
    Opc,     // opcional (ausente o null: sin valor); la forma de arreglo lo necesita
    OpcFin,  // opcional que la forma de arreglo puede dejar al final
    Def,     // con valor por omisión si falta (el del inicializador del miembro); null no vale
};

template <class F, class T, class M>
struct Campo {
    using forma = F;
    using registro = T;
    std::string_view nombre;
    M T::*miembro;
    Clase clase;
};


// Forma que corresponde a un tipo de C++ (FormaDe<T>::tipo).
template <class T>
struct FormaDe {};

template <class F, class M>
struct FormaCampo {
    using tipo = F;
};
template <class M>
struct FormaCampo<void, M> {
    using tipo = typename FormaDe<M>::tipo;
};

template <class F = void, class T, class M>
constexpr auto req(std::string_view n, M T::*m) {
    return Campo<typename FormaCampo<F, M>::tipo, T, M>{n, m, Clase::Req};
}
template <class F = void, class T, class M>
constexpr auto opc(std::string_view n, M T::*m) {
    return Campo<typename FormaCampo<F, M>::tipo, T, M>{n, m, Clase::Opc};
}
template <class F = void, class T, class M>
constexpr auto opc_fin(std::string_view n, M T::*m) {
    return Campo<typename FormaCampo<F, M>::tipo, T, M>{n, m, Clase::OpcFin};
}
template <class F = void, class T, class M>
constexpr auto def(std::string_view n, M T::*m) {
    return Campo<typename FormaCampo<F, M>::tipo, T, M>{n, m, Clase::Def};
}

template <class T>
concept EsRegistro = requires { Descripcion<T>::campos; Descripcion<T>::nombre; };
template <class T>
concept EsEnum = requires { NombresEnum<T>::nombres; };

namespace detalle {

// Llama a f con el campo número i de la tupla.
template <class Tup, class Fn, std::size_t... I>
bool con_campo(const Tup& t, std::size_t i, Fn&& f, std::index_sequence<I...>) {
    bool ok = true;
    ((I == i ? (ok = f(std::get<I>(t)), true) : false) || ...);
    return ok;
}

template <class Tup, std::size_t... I>
constexpr auto nombres_de(const Tup& t, std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(t).nombre...};
}

template <class Tup, std::size_t... I>
constexpr auto clases_de(const Tup& t, std::index_sequence<I...>) {
    return std::array<Clase, sizeof...(I)>{std::get<I>(t).clase...};
}

template <class C, class T>
bool leer_campo(const C& c, T& r, const Json& v, std::string& error) {
    auto x = C::forma::leer(v);
    if (!x) {
        error = std::move(x).error();
        return false;
    }
    r.*(c.miembro) = std::move(*x);
    return true;
}

}  // namespace detalle

// Datos estáticos de un registro descrito.
template <class T>
struct Esquema {
    static constexpr auto& campos = Descripcion<T>::campos;
    static constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(Descripcion<T>::campos)>>;
    static constexpr auto nombres = detalle::nombres_de(campos, std::make_index_sequence<N>{});
    static constexpr auto clases = detalle::clases_de(campos, std::make_index_sequence<N>{});
    static_assert(N <= 64);

    static std::size_t buscar(std::string_view clave) {
        for (std::size_t i = 0; i < N; ++i)
            if (nombres[i] == clave) return i;
        return N;
    }
    static bool leer_uno(T& r, std::size_t i, const Json& v, std::string& error) {
        return detalle::con_campo(
            campos, i, [&](const auto& c) { return detalle::leer_campo(c, r, v, error); },
            std::make_index_sequence<N>{});
    }
};

// Forma de objeto: miembros en orden ascendente de clave, los desconocidos sin mirar,
// luego el primer obligatorio que falte en orden de declaración.
template <class T>
Dec<T> leer_objeto(const Json& v) {
    using E = Esquema<T>;
    T r{};
    struct Coincidencia {
        const std::string* clave;
        std::size_t indice;
        const Json* valor;
    };
    std::array<Coincidencia, E::N> hay;
    std::size_t k = 0;
    for (auto it = v.begin(); it != v.end(); ++it) {
        std::size_t i = E::buscar(it.key());
        if (i < E::N && k < E::N) hay[k++] = {&it.key(), i, &it.value()};
    }
    // Orden ascendente de clave (inserción: son pocos miembros).
    for (std::size_t a = 1; a < k; ++a) {
        Coincidencia x = hay[a];
        std::size_t b = a;
        for (; b > 0 && *x.clave < *hay[b - 1].clave; --b) hay[b] = hay[b - 1];
        hay[b] = x;
    }
    std::uint64_t dados = 0;
    std::string error;
    for (std::size_t j = 0; j < k; ++j) {
        if (!E::leer_uno(r, hay[j].indice, *hay[j].valor, error)) return falla(std::move(error));
        dados |= std::uint64_t{1} << hay[j].indice;
    }
    for (std::size_t i = 0; i < E::N; ++i)
        if (E::clases[i] == Clase::Req && !(dados & (std::uint64_t{1} << i)))
            return falla("missing field `" + std::string(E::nombres[i]) + "`");
    return r;
}

template <class T>
struct Registro {
    using tipo = T;
    static std::string esperado() { return "struct " + std::string(Descripcion<T>::nombre); }

    static Dec<T> leer(const Json& v) {
        using E = Esquema<T>;
        if (v.is_object()) return leer_objeto<T>(v);
        if (!v.is_array()) return falla(tipo_invalido(v, esperado()));
        T r{};
        std::string error;
        const std::size_t n = v.size();
        for (std::size_t i = 0; i < E::N; ++i) {
            if (i < n) {
                if (!E::leer_uno(r, i, v[i], error)) return falla(std::move(error));
            } else if (E::clases[i] != Clase::Def && E::clases[i] != Clase::OpcFin) {
                return falla(longitud_invalida(i, esperado() + " with " + std::to_string(E::N) + " elements"));
            }
        }
        if (n > E::N) return falla(longitud_invalida(n, "fewer elements in array"));
        return r;
    }

    static void escribir_campos(Escritor& e, const T& r) {
        e.caracter('{');
        std::apply(
            [&](const auto&... c) {
                bool primero = true;
                ((escribir_campo(e, c, r, primero)), ...);
            },
            Descripcion<T>::campos);
        e.caracter('}');
    }
    static void escribir(Escritor& e, const T& r) { escribir_campos(e, r); }

private:
    template <class C>
    static void escribir_campo(Escritor& e, const C& c, const T& r, bool& primero) {
        if (!primero) e.caracter(',');
        primero = false;
        e.texto(c.nombre);
        e.caracter(':');
        C::forma::escribir(e, r.*(c.miembro));
    }
};

namespace detalle {
std::string variante_desconocida(std::string_view nombre, const std::string_view* nombres, std::size_t n);
}

// Enumeración sin datos: el nombre de la variante, o un objeto de una clave cuyo valor
// es null.
template <class E>
struct Enum {
    using tipo = E;
    static constexpr auto& nombres = NombresEnum<E>::nombres;

    static Dec<E> leer(const Json& v) {
        const Json* carga = nullptr;
        std::string_view nombre;
        if (v.is_string()) {
            nombre = v.get_ref<const std::string&>();
        } else if (v.is_object()) {
            if (v.size() != 1) return falla(valor_invalido(v, "map with a single key"));
            nombre = v.begin().key();
            carga = &v.begin().value();
        } else {
            return falla(tipo_invalido(v, "string or map"));
        }
        for (std::size_t i = 0; i < nombres.size(); ++i) {
            if (nombres[i] == nombre) {
                if (carga && !carga->is_null()) return falla(tipo_invalido(*carga, "unit"));
                return static_cast<E>(i);
            }
        }
        return falla(detalle::variante_desconocida(nombre, nombres.data(), nombres.size()));
    }
    static void escribir(Escritor& e, E x) { e.texto(nombres[static_cast<std::size_t>(x)]); }
    static std::string_view nombre(E x) { return nombres[static_cast<std::size_t>(x)]; }
};

// Variantes de una enumeración con datos.
enum class FormaVariante { Unidad, Valor, Registro };

template <class... Alts>
struct EnumDatos {
    using tipo = std::variant<Alts...>;
    static constexpr std::array<std::string_view, sizeof...(Alts)> nombres = {Descripcion<Alts>::variante...};

    static Dec<tipo> leer(const Json& v) {
        const Json* carga = nullptr;
        std::string_view nombre;
        if (v.is_string()) {
            nombre = v.get_ref<const std::string&>();
        } else if (v.is_object()) {
            if (v.size() != 1) return falla(valor_invalido(v, "map with a single key"));
            nombre = v.begin().key();
            carga = &v.begin().value();
        } else {
            return falla(tipo_invalido(v, "string or map"));
        }
        std::size_t i = 0;
        for (; i < nombres.size(); ++i)
            if (nombres[i] == nombre) break;
        if (i == nombres.size()) return falla(detalle::variante_desconocida(nombre, nombres.data(), nombres.size()));
        Dec<tipo> r = falla(std::string());
        leer_alt(i, carga, r, std::index_sequence_for<Alts...>{});
        return r;
    }

    static void escribir(Escritor& e, const tipo& x) {
        std::visit([&](const auto& a) { escribir_alt(e, a); }, x);
    }

private:
    template <std::size_t... I>
    static void leer_alt(std::size_t i, const Json* carga, Dec<tipo>& r, std::index_sequence<I...>) {
        ((I == i ? (r = leer_una<std::variant_alternative_t<I, tipo>, I>(carga), true) : false) || ...);
    }

    template <class A, std::size_t I>
    static Dec<tipo> leer_una(const Json* carga) {
        using D = Descripcion<A>;
        if constexpr (D::forma_variante == FormaVariante::Unidad) {
            if (carga && !carga->is_null()) return falla(tipo_invalido(*carga, "unit"));
            return tipo(std::in_place_index<I>);
        } else if constexpr (D::forma_variante == FormaVariante::Valor) {
            if (!carga) return falla("invalid type: unit variant, expected newtype variant");
            auto x = D::valor::leer(*carga);
            if (!x) return falla(std::move(x).error());
            A a{};
            a.*(D::miembro) = std::move(*x);
            return tipo(std::in_place_index<I>, std::move(a));
        } else {
            if (!carga) return falla("invalid type: unit variant, expected struct variant");
            if (!carga->is_object()) return falla(tipo_invalido(*carga, "struct variant"));
            auto x = leer_objeto<A>(*carga);
            if (!x) return falla(std::move(x).error());
            return tipo(std::in_place_index<I>, std::move(*x));
        }
    }

    template <class A>
    static void escribir_alt(Escritor& e, const A& a) {
        using D = Descripcion<A>;
        if constexpr (D::forma_variante == FormaVariante::Unidad) {
            e.texto(D::variante);
        } else {
            e.caracter('{');
            e.texto(D::variante);
            e.caracter(':');
            if constexpr (D::forma_variante == FormaVariante::Valor)
                D::valor::escribir(e, a.*(D::miembro));
            else
                Registro<A>::escribir_campos(e, a);
            e.caracter('}');
        }
    }
};

// ---------------------------------------------------------------- FormaDe

template <>
struct FormaDe<bool> { using tipo = Bool; };
template <>
struct FormaDe<std::string> { using tipo = Texto; };
template <>
struct FormaDe<float> { using tipo = F32; };
template <>
struct FormaDe<std::uint8_t> { using tipo = U8; };
template <>
struct FormaDe<std::uint32_t> { using tipo = U32; };
template <>
struct FormaDe<std::int32_t> { using tipo = I32; };
template <>
struct FormaDe<std::int64_t> { using tipo = I64; };
// Los u64 son casi siempre índices de página; los demás nombran su forma U64.
template <>
struct FormaDe<std::uint64_t> { using tipo = Indice; };
template <>
struct FormaDe<Json> { using tipo = Libre; };
template <>
struct FormaDe<std::monostate> { using tipo = Nada; };
template <class T>
struct FormaDe<std::optional<T>> { using tipo = Opc<typename FormaDe<T>::tipo>; };
template <class T>
struct FormaDe<std::vector<T>> { using tipo = Lista<typename FormaDe<T>::tipo>; };
template <class T, std::size_t N>
struct FormaDe<std::array<T, N>> { using tipo = Fijo<typename FormaDe<T>::tipo, N>; };
template <class A, class B>
struct FormaDe<std::pair<A, B>> { using tipo = Tupla<typename FormaDe<A>::tipo, typename FormaDe<B>::tipo>; };
template <class... Alts>
struct FormaDe<std::variant<Alts...>> { using tipo = EnumDatos<Alts...>; };
template <EsRegistro T>
struct FormaDe<T> { using tipo = Registro<T>; };
template <EsEnum E>
struct FormaDe<E> { using tipo = Enum<E>; };

template <class T>
using FormaDe_t = typename FormaDe<T>::tipo;

// Escribe un valor con la forma de su tipo.
template <class T>
void escribir(Escritor& e, const T& x) {
    FormaDe<T>::tipo::escribir(e, x);
}
template <class T>
std::string a_json(const T& x) {
    Escritor e;
    escribir(e, x);
    return e.tomar();
}
template <class T>
Dec<T> leer(const Json& v) {
    return FormaDe<T>::tipo::leer(v);
}

}  // namespace brevian::app::json
