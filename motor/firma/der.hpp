// Lector y escritor DER estrictos: longitudes definidas y mínimas, enteros mínimos,
// booleanos 00/FF, nada de formas construidas de cadenas. Los elementos leídos son vistas
// de los bytes de entrada; volver a escribirlos da exactamente esos bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::firma::der {

// Etiquetas universales que se usan.
enum : uint8_t {
    kBooleano = 0x01,
    kEntero = 0x02,
    kBits = 0x03,
    kOctetos = 0x04,
    kNulo = 0x05,
    kOid = 0x06,
    kEnumerado = 0x0A,
    kUtf8 = 0x0C,
    kPrintable = 0x13,
    kTeletex = 0x14,
    kIa5 = 0x16,
    kUtcTime = 0x17,
    kGeneralizedTime = 0x18,
    kUniversal = 0x1C,
    kBmp = 0x1E,
    kSecuencia = 0x30,
    kConjunto = 0x31,
};

// Etiqueta de contexto: [n] primitiva o construida.
constexpr uint8_t contexto(uint8_t n, bool construida) { return static_cast<uint8_t>(0x80 | (construida ? 0x20 : 0) | n); }

// Un elemento: su primer byte de etiqueta (las etiquetas de número alto se leen pero se
// reconocen por `etiqueta_larga`), su contenido y el elemento entero.
struct Elemento {
    uint8_t etiqueta = 0;
    uint32_t numero_largo = 0;  // número de etiqueta cuando el primer byte acaba en 0x1F
    std::string_view contenido;
    std::string_view completo;

    bool construido() const { return etiqueta & 0x20; }
    uint8_t clase() const { return etiqueta >> 6; }
    bool es(uint8_t e) const { return etiqueta == e && (etiqueta & 0x1F) != 0x1F; }
};

// Recorre los elementos seguidos de una secuencia de bytes.
class Lector {
public:
    explicit Lector(std::string_view datos) : resto_(datos) {}

    bool vacio() const { return resto_.empty(); }
    std::string_view resto() const { return resto_; }
    // Etiqueta del siguiente elemento sin consumirlo (0 si no queda nada).
    uint8_t mirar() const { return resto_.empty() ? 0 : static_cast<uint8_t>(resto_[0]); }

    Resultado<Elemento> siguiente();
    // Siguiente elemento con esta etiqueta; otra etiqueta es un error.
    Resultado<Elemento> esperar(uint8_t etiqueta, std::string_view que);
    // El siguiente si tiene esta etiqueta; si no, nada (y no consume).
    Resultado<std::optional<Elemento>> opcional(uint8_t etiqueta);
    // Error si quedan bytes.
    Resultado<void> fin(std::string_view que) const;

private:
    std::string_view resto_;
};

// Un solo elemento que ocupa todos los bytes.
Resultado<Elemento> unico(std::string_view datos, std::string_view que);
// Los elementos del contenido de una secuencia o un conjunto.
Resultado<std::vector<Elemento>> hijos(const Elemento& e);

// Lecturas de valores primitivos (el elemento debe tener la etiqueta universal).
Resultado<std::string_view> entero_crudo(const Elemento& e);  // contenido de un INTEGER mínimo
Resultado<int64_t> entero(const Elemento& e);
Resultado<std::string> oid(const Elemento& e);  // forma con puntos
Resultado<bool> booleano(const Elemento& e);
// BIT STRING sin bits sobrantes: sus octetos.
Resultado<std::string_view> bits_enteros(const Elemento& e);
// UTCTime o GeneralizedTime en forma DER (con Z): segundos desde 1970.
Resultado<int64_t> tiempo(const Elemento& e);

// OID de un AlgorithmIdentifier (los parámetros no se miran).
Resultado<std::string> oid_de_algoritmo(const Elemento& e);

// Escritura.
void anadir_longitud(std::string& s, std::size_t n);
std::string tlv(uint8_t etiqueta, std::string_view contenido);
std::string secuencia(std::initializer_list<std::string_view> partes);
std::string entero_de(int64_t v);
// INTEGER positivo desde bytes sin signo big-endian (mínimo, con 00 si hace falta).
std::string entero_sin_signo(std::string_view be);
std::string oid_de(std::string_view puntos);
std::string octetos(std::string_view b);
std::string nulo();
std::string booleano_de(bool b);
std::string bits_de(std::string_view octetos);

// SET OF en orden DER: los elementos se ordenan por su codificación; uno repetido no entra.
class Conjunto {
public:
    // false si ya estaba.
    bool insertar(std::string codificado) { return elementos_.insert(std::move(codificado)).second; }
    std::size_t size() const { return elementos_.size(); }
    // Contenido (los elementos seguidos) y el SET con la etiqueta dada.
    std::string contenido() const;
    std::string codificar(uint8_t etiqueta = kConjunto) const { return tlv(etiqueta, contenido()); }

private:
    std::set<std::string> elementos_;
};

// El primer elemento de `datos` en BER (longitudes indefinidas o no mínimas, cadenas
// construidas) recodificado en DER, y cuántos bytes de `datos` ocupaba. El contenido de los
// elementos primitivos y el orden de todo se conservan; un DER sale igual.
struct Recodificado {
    std::string der;
    std::size_t usado = 0;
};
Resultado<Recodificado> ber_a_der(std::string_view datos);

// Corta los bytes a su primer elemento según su longitud (formas de 1 a 4 bytes); si la
// cabecera no se entiende, o pide más de lo que hay, los deja enteros.
std::string_view primer_elemento(std::string_view datos);

}  // namespace brevian::firma::der
