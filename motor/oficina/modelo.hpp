// Modelo intermedio de la exportación a formatos de oficina: páginas de párrafos, tablas,
// imágenes y bloques de columnas, con listas, títulos, encabezados y pies ya interpretados.
// Geometría en el espacio PDF de la página (puntos, origen abajo a la izquierda, y hacia
// arriba); las cajas son x0, y0, x1, y1. El modelo no guarda nada de PDFium.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brevian::motor::oficina {

using Color = std::array<uint8_t, 3>;

// En el texto de un tramo de LineaFija: número de la página y número de páginas.
inline constexpr char32_t kCampoPagina = 0xE000;
inline constexpr char32_t kCampoPaginas = 0xE001;

enum class AlineacionModelo : uint8_t { Izquierda = 0, Justificada = 1, Centrada = 2, Derecha = 3 };

struct TramoModelo {
    std::string texto;
    std::string fuente;  // familia ya traducida ("Times New Roman", "Arial"…)
    float tamano = 0;
    bool negrita = false;
    bool cursiva = false;
    bool monoespaciada = false;
    Color color{0, 0, 0};
};

struct MarcadorLista {
    std::string texto;         // viñeta, o número/letra/romano con su "." o ")"
    char32_t estilo = 0x2022;  // U+2022 viñeta; '1', 'a', 'A', 'i', 'I'
    uint32_t numero = 0;
    float x = 0;
    bool numerada = false;
    bool de_texto = false;  // leído del texto (y cortado de él); falso para una viñeta dibujada
    uint8_t nivel = 0;
};

struct ParrafoModelo {
    std::vector<TramoModelo> tramos;
    std::optional<MarcadorLista> marcador;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint64_t lineas = 1;
    float izquierda = 0;      // x absoluta del borde izquierdo del texto
    float derecha = 0;
    float primera_linea = 0;  // desde izquierda; negativo para primera línea colgante
    float tamano = 0;
    float interlineado = 0;
    float espacio_antes = 0;
    float primera_base = 0;
    float ultima_base = 0;
    std::optional<uint8_t> nivel_titulo;
    AlineacionModelo alineacion = AlineacionModelo::Izquierda;
};

struct CeldaModelo {
    std::vector<ParrafoModelo> parrafos;
    uint64_t columna = 0;
    uint64_t abarca = 1;
    std::optional<Color> sombreado;
};

struct FilaModelo {
    std::vector<CeldaModelo> celdas;
    float alto = 0;
};

struct TablaModelo {
    std::vector<FilaModelo> filas;
    std::vector<float> anchos;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float espacio_antes = 0;
    bool bordes = false;
};

struct ImagenModelo {
    std::string datos;  // un PNG o un JPEG completo
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t ancho_px = 0;
    uint32_t alto_px = 0;
    float espacio_antes = 0;
    bool jpeg = false;
};

struct ColumnasModelo {
    std::vector<ParrafoModelo> parrafos;  // columna a columna
    uint64_t columnas = 2;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float separacion = 0;
    float espacio_antes = 0;
};

using BloqueModelo = std::variant<ParrafoModelo, TablaModelo, ImagenModelo, ColumnasModelo>;

struct LineaFija {
    std::vector<TramoModelo> izquierda, centro, derecha;
    float y = 0;
};

struct PaginaModelo {
    std::vector<BloqueModelo> bloques;
    std::vector<LineaFija> encabezado, pie;
    float ancho = 0, alto = 0;
};

struct ModeloDocumento {
    std::vector<PaginaModelo> paginas;
    std::vector<LineaFija> encabezado, pie;
    std::string fuente = "Times New Roman";
    std::optional<std::string> titulo;
    float margen_izquierdo = 72, margen_superior = 72, margen_derecho = 72, margen_inferior = 72;
    float tamano_base = 10;
};

struct OpcionesModelo {
    std::optional<std::vector<uint64_t>> paginas;  // índices desde 0, en el orden pedido
    bool imagenes = true;
    bool fijas = true;  // encabezados y pies repetidos
};

// Caja de un bloque, sea cual sea su clase.
struct CajaBloque {
    float x0, y0, x1, y1;
};
CajaBloque caja_de_bloque(const BloqueModelo& b);

}  // namespace brevian::motor::oficina
