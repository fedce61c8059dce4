// Coordenadas de vista: la página como se muestra (giro y caja visible aplicados), en
// puntos, origen arriba a la izquierda, y hacia abajo, con precisión de 1/16 de punto.
// Las conversiones toman un ConversorPagina: la página cargada en PDFium, o el modelo
// geométrico de abajo, que reproduce la misma correspondencia sin PDFium.
#pragma once

#include <cstdint>
#include <vector>

#include "motor/pdfium/pdfium.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

class ConversorPagina {
public:
    virtual ~ConversorPagina() = default;
    virtual Par pdf_a_vista(float x, float y) const = 0;
    virtual Par vista_a_pdf(float x, float y) const = 0;
};

// Redondeo a la mitad lejos de cero, en simple precisión.
float redondear(float v);
// Float a entero de 32 bits con saturación: NaN da 0, los extremos se quedan en el límite,
// el resto se trunca hacia cero.
std::int32_t saturar(float v);
// Mínimo y máximo que ignoran un operando NaN.
float minimo(float a, float b);
float maximo(float a, float b);
Caja normalizar(Caja c);

// Área de dispositivo de una conversión: round(16 × lado), saturado.
std::int32_t lado_dispositivo(float lado_puntos);

// Modelo geométrico de una página: su caja visible (CropBox) en espacio PDF y su giro
// propio en grados (múltiplo de 90, en el sentido de las agujas del reloj). Aplica la
// misma correspondencia página-dispositivo que PDFium sobre un área de 16 unidades por
// punto y redondea como él.
class PaginaGeometrica : public ConversorPagina {
public:
    PaginaGeometrica(Caja recorte, int giro);

    float ancho() const;  // ancho mostrado (tras el giro)
    float alto() const;
    // De espacio PDF a dispositivo (sin redondear) y vuelta, sobre un área W × H.
    void a_dispositivo(double x, double y, std::int32_t W, std::int32_t H, double& dx, double& dy) const;
    void desde_dispositivo(double dx, double dy, std::int32_t W, std::int32_t H, double& x, double& y) const;

    Par pdf_a_vista(float x, float y) const override;
    Par vista_a_pdf(float x, float y) const override;

private:
    Caja caja_;
    int giro_;
};

// Conversión de coordenadas de una página cargada en PDFium (área de 16 unidades por punto).
class ConversorPdfium : public ConversorPagina {
public:
    explicit ConversorPdfium(const pdfium::Pagina& p) : p_(p) {}
    Par pdf_a_vista(float x, float y) const override;
    Par vista_a_pdf(float x, float y) const override;

private:
    const pdfium::Pagina& p_;
};

// Transformación afín de PDF a vista [a, b, c, d, e, f] medida con pdf_a_vista.
Afin afin_pagina(const ConversorPagina& p);

// Cajas PDF a cajas de vista normalizadas.
Caja caja_a_vista(const ConversorPagina& p, Caja c);
std::vector<Caja> cajas_a_vista(const ConversorPagina& p, const std::vector<Caja>& cajas);
// Caja de vista a caja PDF: las esquinas en su orden, normalizado después.
Caja caja_a_pdf(const ConversorPagina& p, Caja c);
std::vector<Par> puntos_a_pdf(const ConversorPagina& p, const std::vector<Par>& puntos);
std::vector<std::vector<Par>> trazos_a_pdf(const ConversorPagina& p, const std::vector<std::vector<Par>>& trazos);
// Cada caja de vista, sin normalizar, a las cuatro esquinas (x0,y0) (x1,y0) (x0,y1) (x1,y1).
std::vector<Cuadrilatero> rectangulos_a_cuadrilateros(const ConversorPagina& p, const std::vector<Caja>& cajas);
// Un widget de firma solo tiene caja si mide más de un punto en ambos sentidos.
bool widget_firma_visible(const Caja& rect);

}  // namespace brevian::app
