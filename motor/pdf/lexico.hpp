// Analizador léxico y de objetos PDF (uso interno del modelo de objetos).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::pdf::detalle {

// Anidamiento máximo de arrays y diccionarios. Un objeto más hondo no se analiza: se
// conserva con sus bytes originales.
inline constexpr int kProfundidadMaxima = 500;

// Clase de cada byte: 1 blanco, 2 delimitador, 0 regular.
inline constexpr struct ClasesDeByte {
    unsigned char c[256]{};
    constexpr ClasesDeByte() {
        for (unsigned char b : {0, 9, 10, 12, 13, 32}) c[b] = 1;
        for (unsigned char b : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) c[b] = 2;
    }
} kClasesDeByte;

inline bool es_blanco(unsigned char c) { return kClasesDeByte.c[c] == 1; }
inline bool es_delimitador(unsigned char c) { return kClasesDeByte.c[c] == 2; }
inline bool es_regular(unsigned char c) { return kClasesDeByte.c[c] == 0; }

enum class Tok {
    Fin,
    Entero,
    Real,
    Cadena,
    CadenaHex,
    Nombre,
    AbreArray,
    CierraArray,
    AbreDic,
    CierraDic,
    AbreLlave,
    CierraLlave,
    Palabra,
    Error,
};

struct Token {
    Tok tipo = Tok::Fin;
    std::size_t ini = 0;  // posición del primer byte del token
    std::string_view texto;  // bytes crudos (palabras, números)
    int64_t entero = 0;
    double real = 0;
    std::string bytes;  // cadenas y nombres ya decodificados; mensaje si Error
};

class Lexico {
public:
    explicit Lexico(std::string_view datos, std::size_t pos = 0) : d_(datos), pos_(pos) {}

    Token siguiente();
    void saltar_blancos();
    std::size_t pos() const { return pos_; }
    void ir(std::size_t p) { pos_ = p; }
    std::string_view datos() const { return d_; }
    // Veces que el analizador tuvo que arreglar algo (claves raras, palabras desconocidas).
    int reparaciones() const { return reparaciones_; }
    void reparar() { ++reparaciones_; }
    // ¿Falló el último objeto por pasar de kProfundidadMaxima?
    bool demasiado_hondo() const { return hondo_; }
    void marcar_hondo() { hondo_ = true; }

private:
    void cadena_literal(Token& t);
    void cadena_hex(Token& t);
    void nombre(Token& t);

    std::string_view d_;
    std::size_t pos_;
    int reparaciones_ = 0;
    bool hondo_ = false;
};

// Lee un objeto (sin "obj"); las referencias "N G R" quedan como Referencia.
// Deja el léxico detrás del objeto.
Resultado<Objeto> leer_objeto(Lexico& lx, int profundidad = 0);
// Lee un objeto a partir de un token ya leído.
Resultado<Objeto> leer_objeto_desde(Lexico& lx, Token&& t, int profundidad);

// Número de un texto "123" o -1.
int64_t entero_de(std::string_view s);

}  // namespace brevian::pdf::detalle
