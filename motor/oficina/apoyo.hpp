// Piezas pequeñas del modelado: conversiones de unidades, textos, marcadores de lista,
// números romanos, familias de fuente y medidas de grupos de posiciones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/oficina/modelo.hpp"

namespace brevian::motor::oficina {

// Entero más cercano (mitades lejos de cero), saturado a int64; NaN da 0.
int64_t redondear(float v);
// Clave de tamaño: 2 × tamaño redondeado y saturado a int32 (medios puntos).
int32_t clave_tamano(float tamano);

// Los tres componentes en seis cifras hexadecimales.
std::string hexadecimal(const Color& c, bool mayusculas);

// Caracteres que no son espacio Unicode.
std::size_t caracteres_no_blancos(std::string_view texto);
std::size_t caracteres(std::string_view texto);
// Sin espacios Unicode delante ni detrás.
std::string recortar(std::string_view texto);
// Texto de un párrafo: los de sus tramos seguidos.
std::string texto_de_tramos(const std::vector<TramoModelo>& tramos);

// Marcador de lista al principio de una línea.
struct MarcaDetectada {
    std::string texto;
    char32_t estilo = 0x2022;
    uint32_t numero = 0;
    bool numerada = false;
    uint64_t consumidos = 0;  // caracteres del marcador y su separador
};
std::optional<MarcaDetectada> detectar_marcador(std::string_view texto);

std::optional<uint32_t> es_numero_romano(std::string_view texto);
std::vector<uint32_t> valores_romanos(std::string_view texto);
// El texto sin sus n primeros caracteres.
std::string resto_de_texto(std::string_view texto, std::size_t n);

// Tamaño (en medios puntos) que lleva más caracteres; empates al mayor; 10 sin tramos.
float tamano_dominante(const std::vector<std::size_t>& indices, const std::vector<TramoTexto>& tramos);
// Clave de un encabezado o pie repetido: dígitos ASCII a "#" y espacios normalizados.
std::string clave_de_repeticion(std::string_view texto);
// Medias de los grupos de valores ordenados en que cada uno dista del anterior a lo sumo la
// tolerancia, de menor a mayor.
std::vector<float> agrupar_posiciones(std::vector<float> valores, float tolerancia);
std::vector<float> medidas_de_elementos(std::vector<std::vector<float>> grupos);

bool es_titulo_candidato(float tamano_base, const ParrafoModelo& p);
// Índice del tramo con más caracteres que no son espacio; el último entre iguales.
std::optional<std::size_t> texto_con_mas_caracteres(const std::vector<TramoModelo>& tramos);

struct FamiliaFuente {
    std::string familia;
    bool monoespaciada = false;
};
FamiliaFuente familia_de_fuente(const TramoTexto& tramo);

// Márgenes que escriben el DOCX y el RTF para páginas de alto `alto`: el inferior y las
// distancias del encabezado y del pie a su borde.
struct MargenesEscritos {
    float abajo = 0, encabezado = 0, pie = 0;
};
MargenesEscritos margenes_escritos(const ModeloDocumento& m, float alto);

// Párrafos del cuerpo de las páginas: los bloques de párrafo y los de las columnas, en orden.
std::vector<const ParrafoModelo*> parrafos_del_documento(const std::vector<PaginaModelo>& paginas);

}  // namespace brevian::motor::oficina
