// Reescritura de un párrafo con texto nuevo y cuadros de texto nuevos. Trabajan sobre los
// bytes del documento y devuelven bytes nuevos con un informe; no cambian nada más.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/src/analisis/parrafos.hpp"
#include "motor/src/pdfium.hpp"

namespace brevian::motor {

struct OpcionesParrafo {
    std::optional<std::array<float, 3>> caja;  // izq, der, base (espacio PDF)
    std::optional<Alineacion> alineacion;
    std::optional<float> interlineado;
    bool recolocar = true;  // mover lo de debajo si cambia la altura
};

struct ResultadoParrafo {
    std::string fuente_original;
    std::string fuente_usada;
    bool sustituida = false;
    std::optional<std::string> motivo;
    std::vector<char32_t> glifos_ausentes;
    uint64_t lineas_antes = 0;
    uint64_t lineas_despues = 0;
    std::vector<std::string> avisos;
    std::optional<float> desplazamiento;  // lo que se movió lo de debajo (positivo: arriba)
    uint64_t objetos_movidos = 0;
};

// `pagina` e `indice` desde 0; el párrafo es el de esa posición en el análisis de la página.
Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::string_view texto, const OpcionesParrafo& op);

// Un tramo del texto nuevo con su estilo; `modelo` es la posición del objeto de texto cuya
// fuente se quiere, `familia` una familia del catálogo.
struct TramoNuevo {
    std::string texto;
    std::optional<uint64_t> modelo;
    std::optional<std::string> familia;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    float tam = 0;  // 0: el del párrafo
    bool negrita = false, cursiva = false, subrayado = false;
};

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_rico_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::vector<TramoNuevo> tramos, const OpcionesParrafo& op);

struct EstiloCuadro {
    std::string familia = "Liberation Sans";
    float tamano = 12;
    bool negrita = false;
    bool cursiva = false;
    bool subrayado = false;  // una barra bajo cada línea con palabras
    std::array<uint8_t, 4> color{0, 0, 0, 255};
};

struct ResultadoCuadro {
    std::string fuente_usada;
    bool sustituida = false;
    uint64_t lineas = 0;
};

// Cuadro de texto nuevo con la primera línea en (x, base); sin ancho, cada línea del texto
// es una línea.
Resultado<std::pair<std::string, ResultadoCuadro>> anadir_cuadro_texto_pdf(
    std::string_view bytes, uint32_t pagina, float x, float base, std::optional<float> ancho,
    std::string_view texto, const EstiloCuadro& estilo, std::optional<Alineacion> alineacion,
    std::optional<float> interlineado);

}  // namespace brevian::motor
