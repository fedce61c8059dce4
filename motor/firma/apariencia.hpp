// Apariencia visible de una firma: logotipo tenue, gráfico (imagen o nombre en grande) y
// líneas de texto en la fuente incluida, como XObject de formulario en un documento propio;
// su vista previa de una página y el texto de una línea de un nombre distinguido.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::firma {

using CajaApariencia = std::array<float, 4>;  // x0 y0 x1 y1

struct GraficoNinguno {};
struct GraficoNombre {};
struct GraficoImagen {
    std::string datos;  // PNG, JPEG o PDF
};
using GraficoFirma = std::variant<GraficoNinguno, GraficoNombre, GraficoImagen>;

enum class DireccionTexto : uint8_t { Auto = 0, Ltr = 1, Rtl = 2 };

struct AparienciaFirma {
    std::optional<std::string> nombre;
    std::optional<std::string> logotipo;
    GraficoFirma grafico = GraficoNombre{};
    std::string version;
    int32_t zona_minutos = 0;
    bool mostrar_nombre = true;
    bool mostrar_fecha = true;
    bool mostrar_motivo = true;
    bool mostrar_ubicacion = true;
    bool mostrar_dn = false;
    bool mostrar_version = false;
    bool etiquetas = true;
    DireccionTexto direccion = DireccionTexto::Auto;
};

struct DatosApariencia {
    std::string nombre;
    std::string dn;
    std::optional<std::string> motivo;
    std::optional<std::string> ubicacion;
    int64_t fecha = 0;
};

// Glifo → el carácter que se dibujó primero con él.
using MapaGlifos = std::map<uint16_t, std::string>;

struct ImagenApariencia {
    CajaApariencia caja{};
    pdf::IdObjeto id;
    bool es_imagen = true;
};

// Fuente incluida (Noto Sans Regular).
std::optional<uint16_t> glifo_de(char32_t c);
float ancho_texto(std::string_view texto);
Resultado<pdf::IdObjeto> incrustar_fuente_apariencia(pdf::Documento& doc, const MapaGlifos& mapa);

std::vector<std::string> lineas_apariencia(const AparienciaFirma& a, const DatosApariencia& d);
std::pair<std::vector<std::string>, bool> ajustar_lineas(const std::vector<std::string>& lineas, float ancho_maximo,
                                                         float tamano);
std::string texto_apariencia(MapaGlifos& mapa, const std::vector<std::string>& lineas, float tamano,
                             CajaApariencia caja, uint8_t alineacion);
std::string colocar_imagen_apariencia(std::string_view nombre, CajaApariencia caja_origen, bool es_imagen,
                                      CajaApariencia caja);
Resultado<ImagenApariencia> imagen_de_firma(pdf::Documento& doc, std::string_view datos);

// Documento de la apariencia y el id de su XObject de formulario.
Resultado<std::pair<pdf::Documento, pdf::IdObjeto>> apariencia_firma(const AparienciaFirma& a, const DatosApariencia& d,
                                                                      float ancho, float alto);
Resultado<std::string> vista_apariencia_pdf(const AparienciaFirma& a, const DatosApariencia& d, float ancho, float alto);

}  // namespace brevian::firma
