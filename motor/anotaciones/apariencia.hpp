// Apariencia normal de una anotación: el contenido en coordenadas de la página y sus recursos.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/objeto.hpp"
#include "motor/paginas/capas.hpp"

namespace brevian::motor {

struct Apariencia {
    std::string contenido;
    pdf::Diccionario recursos;
};

// Falla con "geometría {} no válida para {}" si la geometría no es la de la clase, y si
// el registro lleva números no finitos.
Resultado<Apariencia> apariencia_anotacion(const Anotacion& a, MedidorTexto& m);

// Pasos de las clases con texto; añaden a `salida`.
Resultado<void> apariencia_texto(const Anotacion& a, MedidorTexto& m, std::string& salida);
Resultado<void> apariencia_sello(const Anotacion& a, MedidorTexto& m, std::string& salida);
Resultado<std::vector<std::string>> partir_en_lineas(std::string_view texto, float tamano, float ancho,
                                                     MedidorTexto& m);

// Cadena literal WinAnsi de un texto, para Tj.
std::string literal_winansi(std::string_view texto);

// Ondas de un subrayado ondulado, como mucho, por cuadrilátero.
inline constexpr std::size_t kMaxOndas = 10000;

}  // namespace brevian::motor
