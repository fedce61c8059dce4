// Envío de una impresión: del documento de hojas y los ajustes del diálogo a uno o más
// trabajos de la impresora.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/impresion/impresoras.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::impresion {

struct Envio {
    std::string impresora;
    uint32_t copias = 1;  // 0 cuenta como 1; más de 999, como 999
    bool intercalar = false;
    std::string caras;  // una, larga, corta
    bool sin_escala = false;
    std::string titulo;
    std::optional<bool> color;
    std::optional<std::string> bandeja;
};

// Una hoja de la lista: una página (desde 0) o nada (hoja en blanco).
using Hoja = std::optional<uint64_t>;

// Las hojas que se mandan cuando las copias las hace el programa: intercaladas, cada copia
// entera y, a doble cara con un número impar de páginas, una hoja en blanco entre copias;
// sin intercalar, cada página repetida.
std::vector<Hoja> lista_hojas(uint64_t paginas, uint32_t copias, bool intercalar, bool doble_cara);

// Clase de papel de un tamaño en puntos (cada lado a menos de 3 puntos): Letter, Legal, A4,
// A3, A5; vacío si no es ninguna.
std::string_view clase_papel(float ancho, float alto);
// ¿Se imprimen los dos tamaños en el mismo papel? La misma clase, o sin clase y los mismos
// lados a medio punto.
bool mismo_papel(float a_ancho, float a_alto, float b_ancho, float b_alto);

// Tramos [desde, hasta) de hojas seguidas en el mismo papel.
struct Tramo {
    std::size_t desde = 0, hasta = 0;
};
std::vector<Tramo> tramos_de_papel(const std::vector<std::pair<float, float>>& tamanos);

// El título cortado a 255 bytes sin partir un carácter.
std::string titulo_de_trabajo(std::string_view titulo);

// Las páginas como imágenes de 150 ppp en un PDF nuevo del mismo tamaño de página.
Resultado<std::string> pdf_de_imagenes(const pdfium::Pdfium& p, std::string_view pdf, float ppp = 150.0f);

// Manda el documento de hojas: uno o más trabajos (uno por tramo de papel); el número del
// trabajo, o los números separados por ", ". baja_resolucion: se mandan imágenes de 150 ppp.
Resultado<std::string> enviar_impresion(Servicio& s, const pdfium::Pdfium& p, std::string_view pdf, const Envio& e,
                                        bool baja_resolucion);

}  // namespace brevian::motor::impresion
