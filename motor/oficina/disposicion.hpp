// Operaciones de disposición del modelado de una página: filas de texto cortadas en trozos,
// huecos entre columnas, tramos usados y cajas de los bloques ya hechos.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/oficina/modelo.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::oficina {

// Trozo de una fila sin huecos anchos dentro: índices de tramos por su borde izquierdo.
struct SegmentoFila {
    std::vector<std::size_t> tramos;
    float x0 = 0, x1 = 0;
};

struct FilaSegmentada {
    std::vector<SegmentoFila> segmentos;
    float base = 0;    // del tramo de más a la izquierda
    float tamano = 0;  // tamano_dominante
};

using Hueco = std::pair<float, float>;

FilaSegmentada segmentar_fila(std::vector<std::size_t> grupo, const std::vector<TramoTexto>& tramos);
std::vector<FilaSegmentada> convertir_elementos_modelo(std::vector<std::vector<std::size_t>> filas,
                                                       const std::vector<TramoTexto>& tramos);
// Los huecos que no tocan los límites (medio punto) y miden al menos `minimo`.
std::vector<Hueco> huecos_interiores(const std::vector<Hueco>& huecos, float izquierdo, float derecho, float minimo);
std::vector<float> diferencias_consecutivas(const std::vector<float>& limites);
std::vector<std::size_t> posiciones_libres(const std::vector<bool>& usados, std::size_t inicio, std::size_t fin);
std::vector<TramoTexto> elementos_no_marcados(const std::vector<TramoTexto>& tramos, const std::vector<bool>& usados,
                                              std::size_t primero);
std::vector<TramoTexto> tramos_por_indices(const std::vector<std::size_t>& indices,
                                           const std::vector<TramoTexto>& tramos);
// Tramos con texto y tramos en blanco, cada lista en su orden.
std::pair<std::vector<TramoTexto>, std::vector<TramoTexto>> separar_por_marca(std::vector<TramoTexto> tramos);
std::vector<CajaBloque> cajas_de_elementos(const std::vector<BloqueModelo>& bloques,
                                           const std::vector<ColumnasModelo>& columnas);
// Nombres de los filtros del flujo de una imagen, sin la barra.
std::vector<std::string> filtros_de_imagen(const pdfium::Guardia& g, pdfium::FPDF_PAGEOBJECT imagen);

}  // namespace brevian::motor::oficina
