// Modelado de una página: tramos de texto, trazos y formas de PDFium convertidos en bloques
// (párrafos, tablas con y sin reglas, columnas e imágenes) en orden de lectura.
#pragma once

#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/oficina/modelo.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::oficina {

// Trazo de regla: su extensión (inicio ≤ fin) y la coordenada fija. Horizontal: x0, x1, y.
struct SegmentoRegla {
    float inicio = 0, fin = 0, posicion = 0;
};

struct CajaSombreada {
    CajaBloque caja;
    Color color;
};

// Tramos de la página que forman tablas y columnas; `usados` va con `visibles`.
struct TramosPagina {
    std::vector<TramoTexto> visibles;
    std::vector<TramoTexto> blancos;
    std::vector<bool> usados;
};

std::vector<SegmentoRegla> unir_segmentos(std::vector<SegmentoRegla> segmentos);

// Tablas dibujadas con reglas o rectángulos (bordes true).
std::vector<TablaModelo> tablas_regladas(const std::vector<SegmentoRegla>& horizontales,
                                         const std::vector<SegmentoRegla>& verticales, TramosPagina& tramos,
                                         const std::vector<CajaSombreada>& sombreadas,
                                         const std::vector<CajaBloque>& marcas);

// Texto en columnas y tablas sin reglas (bordes false).
struct BloquesAlineados {
    std::vector<ColumnasModelo> columnas;
    std::vector<TablaModelo> tablas;
};
BloquesAlineados bloques_alineados(TramosPagina& tramos, const std::vector<CajaBloque>& marcas);

// Una sola página del modelo; sin encabezados, títulos ni espacio antes. Falla solo si
// PDFium no da los tramos de texto.
Resultado<PaginaModelo> modelar_pagina(const pdfium::Documento& documento, const pdfium::Pagina& pagina,
                                       const PaginaEditable* editable, bool imagenes);

// Alineación de los párrafos de una línea de una celda entre sus bordes.
void alinear_en_celda(std::vector<ParrafoModelo>& parrafos, float izquierda, float derecha);

}  // namespace brevian::motor::oficina
