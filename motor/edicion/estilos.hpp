// Estilos de un texto nuevo sin formato a partir de los tramos del párrafo que sustituye:
// las palabras que siguen conservan sus estilos y las nuevas toman los de las que
// reemplazan o de sus vecinas.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"

namespace brevian::motor {

// Estilo de un tramo con estilo; dos estilos son iguales cuando lo son sus siete campos
// (`tam` exacto).
struct EstiloRico {
    bool negrita = false, cursiva = false, subrayado = false;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    float tam = 0;
    std::optional<uint64_t> modelo;
    std::optional<std::string> familia;
    bool operator==(const EstiloRico&) const = default;
};

// Un tramo con estilo es un TramoNuevo: texto y los campos de EstiloRico.
using TramoRico = TramoNuevo;
EstiloRico estilo_de_tramo(const TramoRico& t);

// Los tramos con estilo de un párrafo analizado, en orden de lectura: se unen los caracteres
// seguidos de igual negrita, cursiva, color, subrayado y fuente y cuerpos a menos de 0,05 pt;
// un espacio va siempre con el tramo anterior.
std::vector<TramoRico> estilos_de_tramos(const ParrafoTexto& p);
// Nombre anterior de estilos_de_tramos.
inline std::vector<TramoRico> tramos_de_parrafo(const ParrafoTexto& p) { return estilos_de_tramos(p); }

// Caja de otro párrafo de la página: bordes y base de su primera línea.
struct CajaParrafo {
    float izquierda = 0, abajo = 0, derecha = 0, arriba = 0, base = 0;
};

struct ParrafoLocalizado {
    ParrafoTexto parrafo;
    std::vector<CajaParrafo> otros;  // en orden de párrafo, sin el localizado
};

// Una caja por párrafo salvo el `editado`: de la menor izquierda a la mayor derecha de sus
// líneas, de 0,25 cuerpos bajo la última base a 0,8 cuerpos sobre la primera.
std::vector<CajaParrafo> cajas_de_parrafos(const std::vector<ParrafoTexto>& parrafos, std::size_t editado);

// Lo que el solape necesita saber de la edición: si el párrafo se movió, si lo de debajo se
// moverá con él, la base de su última línea antigua y el tramo horizontal [izquierda, derecha].
struct ContextoSolape {
    bool movido = false;
    bool recolocar = false;
    float ultima_base = 0;
    float izquierda = 0, derecha = 0;
};

// ¿Pisa la caja nueva (x0, y0, x1, y1) otro párrafo? Con márgenes de 0,5 pt; lo de debajo
// que se moverá con el párrafo no cuenta.
bool se_solapa_con_otro_texto(const std::array<float, 4>& caja, const std::vector<CajaParrafo>& otros,
                              const ContextoSolape& contexto);

// El párrafo `indice` (desde 0) de la página `pagina` (desde 0) y las cajas de los demás.
// Falla con "la página tiene {} párrafos; no existe el {}".
Resultado<ParrafoLocalizado> localizar_parrafo(const pdfium::Documento& doc, uint32_t pagina, std::size_t indice,
                                               const PaginaEditable& editable);

// Párrafo y tramos con estilo para el editor rico, sobre una copia recién abierta de los bytes.
Resultado<std::pair<ParrafoTexto, std::vector<TramoRico>>> tramos_de_parrafo_pdf(const pdfium::Pdfium& p,
                                                                                 std::string_view bytes,
                                                                                 uint32_t pagina,
                                                                                 std::size_t indice);
// Lo mismo sobre un documento y la vista de PDFium de esa misma revisión.
Resultado<std::pair<ParrafoTexto, std::vector<TramoRico>>> tramos_de_parrafo(const pdf::Documento& doc,
                                                                             const pdfium::Documento& vista,
                                                                             uint32_t pagina, std::size_t indice);

// Falla con "párrafo sin tramos" si no hay tramos viejos y sí palabras nuevas.
Resultado<std::vector<TramoNuevo>> trasladar_estilos(const std::vector<TramoNuevo>& viejos,
                                                     std::string_view texto);

}  // namespace brevian::motor
