// Registro de una anotación (las 18 clases que el motor modela), su lectura desde el
// diccionario PDF y las rutinas de valores que comparte todo el código de anotaciones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::motor {

using Caja = std::array<float, 4>;  // x0 y0 x1 y1
using Color = std::array<float, 3>;

// Caja que crece con cada punto; una coordenada NaN no cuenta.
struct CajaCreciente {
    float x0 = 3.4028235e38f, y0 = 3.4028235e38f, x1 = -3.4028235e38f, y1 = -3.4028235e38f;
    bool algo = false;
    void mas(float x, float y) {
        if (x == x) {
            x0 = x < x0 ? x : x0;
            x1 = x > x1 ? x : x1;
        }
        if (y == y) {
            y0 = y < y0 ? y : y0;
            y1 = y > y1 ? y : y1;
        }
        algo = true;
    }
    std::array<float, 4> ensanchada(float d) const { return {x0 - d, y0 - d, x1 + d, y1 + d}; }
};

struct Punto {
    float x = 0;
    float y = 0;
    bool operator==(const Punto&) const = default;
};
using Cuadrilatero = std::array<float, 8>;
using Trazo = std::vector<Punto>;

enum class Tipo : uint8_t {
    Nota, Resaltado, Subrayado, Tachado, Ondulado, Insercion, CuadroTexto, Llamada, Maquina,
    Dibujo, Linea, Flecha, Rectangulo, Elipse, Poligono, Nube, Polilinea, Sello
};
inline constexpr std::size_t kNumTipos = 18;

enum class Estilo : uint8_t { Continuo, Discontinuo, Nube };

enum class Extremo : uint8_t {
    Ninguno, Cuadrado, Circulo, Rombo, FlechaAbierta, FlechaCerrada, Tope, FlechaAbiertaInv,
    FlechaCerradaInv, Barra
};

// Geometría propia de cada clase, en el espacio de usuario de la página.
struct Geometria {
    struct Rectangulo {
        bool operator==(const Rectangulo&) const = default;
    };
    struct Cuadrilateros {
        std::vector<Cuadrilatero> lista;
        bool operator==(const Cuadrilateros&) const = default;
    };
    struct Trazos {
        std::vector<Trazo> lista;
        bool operator==(const Trazos&) const = default;
    };
    struct Segmento {
        Punto inicio;
        Punto fin;
        bool operator==(const Segmento&) const = default;
    };
    struct Vertices {
        std::vector<Punto> lista;
        bool operator==(const Vertices&) const = default;
    };
    struct Texto {
        std::string texto;
        float tamano = 11;
        std::optional<std::vector<Punto>> llamada;
        bool operator==(const Texto&) const = default;
    };
    struct Sello {
        std::string texto;
        bool operator==(const Sello&) const = default;
    };
    using Valor = std::variant<Rectangulo, Cuadrilateros, Trazos, Segmento, Vertices, Texto, Sello>;

    Valor v;

    Geometria() = default;
    template <class T>
        requires std::is_constructible_v<Valor, T&&>
    Geometria(T&& x) : v(std::forward<T>(x)) {}

    template <class T>
    const T* como() const { return std::get_if<T>(&v); }
    template <class T>
    T* como() { return std::get_if<T>(&v); }
    bool operator==(const Geometria&) const = default;
};

struct Anotacion {
    std::string id;
    uint64_t pagina = 0;
    Tipo tipo = Tipo::Nota;
    Caja rect{0, 0, 0, 0};
    Color color{0, 0, 0};
    std::optional<Color> relleno;
    float opacidad = 1;
    float grosor = 1;
    std::string autor;
    std::string contenido;
    std::optional<std::string> asunto;
    std::optional<std::string> fecha;
    bool bloqueada = false;
    Geometria geometria;
    std::optional<std::string> responde_a;
    // En un comentario o una respuesta, su estado de revisión (lo fija la última de `estados`);
    // en una respuesta de estado, el que fija.
    std::optional<std::string> estado;
    // En una respuesta de estado, su /StateModel (Review o Marked).
    std::optional<std::string> modelo_estado;
    std::vector<Anotacion> respuestas;
    // Las respuestas de estado, en el orden de las páginas.
    std::vector<Anotacion> estados;
    Estilo estilo = Estilo::Continuo;
    std::array<Extremo, 2> extremos{Extremo::Ninguno, Extremo::Ninguno};
    std::optional<std::string> intencion;

    bool operator==(const Anotacion&) const = default;
};

// Lo que da la lectura de un diccionario: el registro, el padre de /IRT (si es una
// referencia) y los textos de /State y /StateModel.
struct AnotacionLeida {
    Anotacion anotacion;
    std::optional<pdf::IdObjeto> objeto_irt;
    std::optional<std::string> estado_leido;
    std::optional<std::string> modelo_estado_leido;
};

// El modelo que corresponde a un estado ("Review" o "Marked"); nada si el estado no es de
// ninguno o no es del modelo dado.
std::optional<std::string_view> modelo_de_estado(std::string_view estado,
                                                 std::optional<std::string_view> modelo = std::nullopt);

// Bits de /F.
inline constexpr int64_t kBanderaOculta = 2;
inline constexpr int64_t kBanderaImprimir = 4;
inline constexpr int64_t kBanderaSinVista = 32;
inline constexpr int64_t kBanderaBloqueada = 128;
inline constexpr int64_t kBanderaContenidoBloqueado = 512;

std::string_view nombre_tipo(Tipo t);
std::string_view nombre_estilo(Estilo e);
std::string_view nombre_extremo(Extremo e);  // nombre del valor (Ninguno, Cuadrado…)
std::string_view nombre_pdf_extremo(Extremo e);  // nombre PDF (None, Square…)
// Nombre PDF → extremo; lo desconocido (y None) da Ninguno.
Extremo extremo_desde_nombre(std::string_view nombre);
// Clase de /Subtype (sin mirar IT, LE ni BE): nada para lo que no se modela.
bool subtipo_modelado(std::string_view subtipo);

// Forma de depuración de una geometría, la del mensaje "geometría {} no válida para {}".
std::string texto_depuracion(const Geometria& g);

// ¿Son finitos todos los números de la geometría, la caja y los valores de dibujo?
bool anotacion_finita(const Anotacion& a);

// nada si el objeto no es un diccionario de una de las clases modeladas.
std::optional<AnotacionLeida> leer_anotacion(const pdf::Documento& doc, uint64_t pagina, pdf::IdObjeto id);
// Lo mismo con el diccionario ya en la mano (uno escrito dentro de /Annots) y su id.
std::optional<AnotacionLeida> leer_anotacion_de(const pdf::Documento& doc, uint64_t pagina,
                                                const pdf::Diccionario& d, std::string id);
Anotacion anotacion_por_defecto(Tipo tipo, uint64_t pagina, Geometria geometria, Caja rect, std::string autor);
Color color_por_defecto(Tipo tipo);

// Identificador del comentario: /NM como texto, o "obj-{n}-{g}".
std::string id_de_anotacion(const pdf::Diccionario& d, const pdf::Documento& doc, pdf::IdObjeto id);
// El de un diccionario escrito dentro del /Annots de la página: /NM como texto, o
// "en-linea-{n}-{g}-{k}" (el k-ésimo diccionario escrito en el array de la página n g).
std::string id_en_linea(const pdf::Diccionario& d, const pdf::Documento& doc, pdf::IdObjeto pagina, std::size_t k);
// Nuevo identificador "brv-{ns}-{contador}" con el contador único del proceso.
std::string nuevo_id_anotacion();

// --- Rutinas de valores -------------------------------------------------------------------

// Números de un array (o de una referencia a él); lo que no es número se salta.
std::vector<float> leer_numeros(const pdf::Documento& doc, const pdf::Objeto* o);
// Nombres de un nombre o de un array (sin seguir sus elementos), como UTF-8.
std::vector<std::string> nombres_de_objeto(const pdf::Documento& doc, const pdf::Objeto* o);
std::vector<Punto> pares_de_numeros(const std::vector<float>& n);
std::vector<Cuadrilatero> cuadrilateros(const std::vector<float>& n);
std::vector<Trazo> trazos_de_tinta(const pdf::Documento& doc, const pdf::Array& a);
std::vector<std::string> nombres_de_array(const pdf::Array& a);

std::vector<std::string> textos_de_numeros(const std::vector<float>& n);
std::vector<std::string> textos_de_puntos(const std::vector<Punto>& p);
std::vector<std::string> textos_de_cuadrilateros(const std::vector<Cuadrilatero>& q);
std::vector<std::string> puntos_a_texto(const std::vector<Punto>& p);
std::string lineas_gesture(const std::vector<Trazo>& t);
std::string unir(const std::vector<std::string>& partes, std::string_view sep);

// Trozos separados por ",", ";" o espacio, leídos como números (también inf y nan).
std::vector<float> numeros_de_texto(std::string_view texto);
// Líneas no vacías tras quitar espacios a los lados.
std::vector<std::string> trozos_no_vacios(std::string_view texto);
pdf::Array array_de_reales(const std::vector<float>& n);
template <std::size_t N>
pdf::Array array_de_reales(const std::array<float, N>& n) {
    return array_de_reales(std::vector<float>(n.begin(), n.end()));
}

std::vector<Punto> puntos_de_arco(float cx, float cy, float r, int a, int b);
std::vector<Punto> puntos_de_curva(float cx, float cy, float rx, float ry, int n, int a, int b);

// Número decimal de 32 bits de un texto entero (con signo, exponente, inf, nan).
std::optional<float> leer_real(std::string_view texto);

}  // namespace brevian::motor
