// Composición del texto nuevo de un párrafo: palabras medidas, líneas y sitio de cada trozo.
// No toca el documento; las medidas vienen de fuera.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/enlaces_parrafo.hpp"
#include "motor/edicion/parrafo.hpp"

namespace brevian::motor::composicion {

// Trozo de una palabra en un solo tramo.
struct Pieza {
    std::size_t tramo;
    std::u32string texto;
    float ancho = 0;
};

// Una palabra medida, o un salto de línea forzado (sin piezas).
struct Palabra {
    std::vector<Pieza> piezas;
    float ancho = 0;    // sin el espacio que la sigue
    float espacio = 0;  // el espacio que la sigue
    bool forzado = false;
};

struct LineaRica {
    std::vector<std::size_t> palabras;
    bool forzada = false;  // acaba en un salto forzado
    bool ultima = false;
};

struct TextoColocado {
    std::u32string texto;
    float x = 0, base = 0;
    std::size_t tramo = 0;
};

// Bordes de las líneas nuevas: `izquierda` y `derecha` del marco, dónde empiezan la primera
// línea y las demás, y hasta dónde llegan.
struct MarcoLineas {
    float izquierda = 0, derecha = 0;
    float primera_inicio = 0, cuerpo_inicio = 0;
    float limite = 0;
};

// Separa palabras: los espacios de Unicode salvo los que no se parten.
bool separa(char32_t c);

// Ancho en puntos de un texto del tramo dado.
using MedidaDeTexto = std::function<float(std::size_t tramo, const std::u32string& texto)>;

// Palabras de los textos de los tramos, en orden; "\n" da un salto forzado.
std::vector<Palabra> medir_palabras(const std::vector<std::u32string>& textos, const MedidaDeTexto& ancho_de);

// Marco del párrafo (o de la caja nueva) con su sangría, si la alineación la usa.
MarcoLineas marco_de_lineas(const ParrafoTexto& par, const OpcionesParrafo& op, Alineacion alineacion,
                            float cuerpo_viejo);

// Reparte las palabras en líneas que caben hasta el límite (con media unidad de holgura).
std::vector<LineaRica> partir_en_lineas(const std::vector<Palabra>& palabras, const MarcoLineas& marco);

struct Colocacion {
    std::vector<TextoColocado> colocados;  // objetos de texto nuevos, en orden
    std::vector<PiezaSubrayado> subrayados;
    std::vector<PalabraSituada> palabras;  // solo con `situar_palabras`
};

// Objetos de texto seguidos por tramo mientras no haya espacio de más; las líneas desde
// `base`, a `interlineado` una de otra. `escribe_espacios` dice, por tramo, si su fuente
// escribe el espacio entre palabras.
Colocacion colocar_lineas(const std::vector<Palabra>& palabras, const std::vector<LineaRica>& lineas,
                          const MarcoLineas& marco, Alineacion alineacion, float base, float interlineado,
                          const std::vector<TramoNuevo>& tramos, const std::vector<bool>& escribe_espacios,
                          bool situar_palabras);

}  // namespace brevian::motor::composicion
