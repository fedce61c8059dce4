// Reescritura de un párrafo con texto nuevo y cuadros de texto nuevos. Trabajan sobre los
// bytes del documento y devuelven bytes nuevos con un informe; no cambian nada más.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/edicion/rectangulos.hpp"

namespace brevian::motor {

// Caja nueva de un párrafo (espacio PDF): bordes y base de la primera línea.
struct CajaNueva {
    float izquierda = 0, derecha = 0;
    std::optional<float> base;
    CajaNueva() = default;
    CajaNueva(float izq, float der, std::optional<float> b) : izquierda(izq), derecha(der), base(b) {}
    CajaNueva(const std::array<float, 3>& a) : izquierda(a[0]), derecha(a[1]), base(a[2]) {}  // izq, der, base
};

struct OpcionesReescritura {
    std::optional<CajaNueva> caja;
    std::optional<Alineacion> alineacion;
    std::optional<float> interlineado;  // de base a base, en puntos
    bool recolocar = true;              // mover lo de debajo si cambia la altura
};
using OpcionesParrafo = OpcionesReescritura;

// Lo que se decidió para cada uso de fuente del texto nuevo, en orden de aparición.
struct InformeFuente {
    std::string estilo;  // "normal", "negrita", "cursiva" o "negrita cursiva"
    std::string fuente_original;
    std::string fuente_usada;
    std::vector<char32_t> glifos_ausentes;  // los que la página aún no muestra en esa fuente
    std::optional<std::string> motivo;      // por qué se sustituyó
    bool sustituida = false;
    std::optional<NivelSustitucion> nivel;  // el de la sustituta
};

// Trozo subrayado de una línea nueva: de izquierda a derecha sobre la base, del tramo dado.
struct PiezaSubrayado {
    float izquierda = 0, derecha = 0, base = 0;
    std::size_t tramo = 0;
};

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

struct ResultadoParrafo {
    std::string fuente_original;
    std::string fuente_usada;
    bool sustituida = false;
    std::optional<std::string> motivo;
    std::vector<char32_t> glifos_ausentes;
    uint64_t lineas_antes = 0;
    uint64_t lineas_despues = 0;
    std::vector<std::string> avisos;
    // Detalle de la reescritura.
    std::vector<InformeFuente> informes_fuente;
    std::vector<RectanguloSubrayado> subrayados;
    std::vector<float> espaciados;  // por objeto de texto nuevo, en puntos
    uint64_t textos_nuevos = 0;
    float primera_base = 0, izquierda = 0, derecha = 0;
    float ultima_base_antes = 0, izquierda_total = 0, derecha_total = 0;
    float interlineado = 0, interlineado_antes = 0, cuerpo = 0, sangria = 0;
    bool solapa_siguiente = false;  // el texto nuevo llega al de debajo sin haberlo movido
    std::optional<float> desplazamiento;  // lo que se movió lo de debajo (positivo: arriba)
    uint64_t objetos_movidos = 0;
    bool movido = false;            // la primera base cambió más de 0,05 pt
    Alineacion alineacion = Alineacion::Izquierda;
    std::vector<TramoNuevo> tramos;  // los nuevos tal como se escribieron (con su modelo)
};

// Vista de PDFium del documento tal como va quedando (para leer la página otra vez tras
// quitar algo de ella).
using VistaDelDocumento = std::function<Resultado<pdfium::Documento>()>;

// En su sitio: `vista` es la revisión de `doc` antes de la edición y `vista_nueva` da la de
// lo que lleve cambiado. `pagina` e `indice` desde 0.
Resultado<ResultadoParrafo> editar_parrafo(const pdfium::Pdfium& p, pdf::Documento& doc,
                                           const pdfium::Documento& vista, const VistaDelDocumento& vista_nueva,
                                           uint32_t pagina, std::size_t indice, std::string_view texto,
                                           const OpcionesParrafo& op);
Resultado<ResultadoParrafo> editar_parrafo_rico(const pdfium::Pdfium& p, pdf::Documento& doc,
                                                const pdfium::Documento& vista,
                                                const VistaDelDocumento& vista_nueva, uint32_t pagina,
                                                std::size_t indice, std::vector<TramoNuevo> tramos,
                                                const OpcionesParrafo& op);

// `pagina` e `indice` desde 0; el párrafo es el de esa posición en el análisis de la página.
Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::string_view texto, const OpcionesParrafo& op);

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_rico_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::vector<TramoNuevo> tramos, const OpcionesParrafo& op);

// Une los trozos subrayados seguidos (misma base y color, a menos de 0,6 pt) en barras y da
// sus rectángulos: centradas 0,12 cuerpos bajo la base, de grosor max(0,05 × cuerpo, 0,5).
std::vector<RectanguloSubrayado> barras_de_subrayado(const std::vector<PiezaSubrayado>& piezas,
                                                     const std::vector<TramoNuevo>& tramos);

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
// es una línea. En su sitio, o de bytes a bytes.
Resultado<ResultadoCuadro> anadir_cuadro_texto(pdf::Documento& doc, uint32_t pagina, float x, float base,
                                               std::optional<float> ancho, std::string_view texto,
                                               const EstiloCuadro& estilo, std::optional<Alineacion> alineacion,
                                               std::optional<float> interlineado);
Resultado<std::pair<std::string, ResultadoCuadro>> anadir_cuadro_texto_pdf(
    std::string_view bytes, uint32_t pagina, float x, float base, std::optional<float> ancho,
    std::string_view texto, const EstiloCuadro& estilo, std::optional<Alineacion> alineacion,
    std::optional<float> interlineado);

}  // namespace brevian::motor
