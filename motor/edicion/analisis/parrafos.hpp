// Tramos de texto de una página (lo que PDFium ve), sus líneas y párrafos con alineación.
// Geometría en el espacio PDF de la página: puntos, origen abajo a la izquierda, y hacia arriba.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

struct TramoTexto {
    std::string texto;
    std::string fuente;                         // nombre base según PDFium
    std::optional<std::string> recurso_fuente;  // con PaginaEditable
    std::optional<FuentePdf> fuente_pdf;         // la descripción de ese recurso
    // Anchura de los códigos mostrados (por unidad de cuerpo) y cuántos glifos son.
    std::optional<std::pair<float, uint64_t>> ancho_codigos;
    uint64_t indice_objeto = 0;
    uint64_t indice_texto = 0;
    float x = 0, y = 0, derecha = 0, tamano = 0;
    std::array<uint8_t, 4> color{0, 0, 0, 255};
    bool blanco = false, negrita = false, cursiva = false, subrayado = false;
};

struct LineaTexto {
    std::vector<TramoTexto> tramos;
    float base = 0, izquierda = 0, derecha = 0, tamano = 0;
};

enum class Alineacion : uint8_t { Izquierda = 0, Justificada = 1, Centrada = 2, Derecha = 3 };
const char* nombre_alineacion(Alineacion a);
std::optional<Alineacion> alineacion_de_nombre(std::string_view s);

struct ParrafoTexto {
    std::vector<LineaTexto> lineas;
    float izquierda = 0, sangria = 0, marco_izquierda = 0, marco_derecha = 0;
    Alineacion alineacion = Alineacion::Izquierda;
};

// Tramos de la página en el orden de objetos de PDFium; con PaginaEditable, cada tramo
// conoce el recurso de fuente del operador que lo pintó.
Resultado<std::vector<TramoTexto>> tramos_de_pagina(const pdfium::Pagina& pagina,
                                                    const PaginaEditable* editable = nullptr);

std::vector<LineaTexto> agrupar_lineas(std::vector<TramoTexto> tramos);
std::vector<ParrafoTexto> agrupar_parrafos(std::vector<LineaTexto> lineas);
void detectar_alineacion(ParrafoTexto& p, float p0, float p1);
Resultado<std::vector<ParrafoTexto>> analizar_parrafos(const pdfium::Pagina& pagina,
                                                       const PaginaEditable* editable = nullptr);
Resultado<std::vector<ParrafoTexto>> parrafos_de_pagina(const pdfium::Pagina& pagina);

std::vector<float> huecos_de_linea(const LineaTexto& l);
std::vector<std::pair<char32_t, std::size_t>> texto_de_linea(const LineaTexto& l);
std::string cadena_de_linea(const LineaTexto& l);
std::vector<std::tuple<std::size_t, char32_t, std::size_t>> texto_de_parrafo(const ParrafoTexto& p);
std::string cadena_de_parrafo(const ParrafoTexto& p);
float interlineado_de_parrafo(const ParrafoTexto& p);
float izquierda_de_parrafo(const ParrafoTexto& p);
float derecha_de_parrafo(const ParrafoTexto& p);

}  // namespace brevian::motor
