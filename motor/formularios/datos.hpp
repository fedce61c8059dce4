// Datos de formulario: exportar los valores como XFDF e importarlos de un XFDF o de un
// objeto JSON de nombres y valores.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/formularios/rellenar.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

// XFDF con un elemento field por cada campo rellenable (de Texto a Lista), en el orden del
// listado, con su valor (vacío si no tiene).
std::string exportar_datos_formulario(const pdf::Documento& doc);
Resultado<std::string> exportar_datos_formulario_pdf(std::string_view bytes);

// Un texto que empieza por "{" (tras la marca de orden de bytes y los espacios) es JSON; si
// no, XFDF. Solo se rellenan los pares cuyo nombre es el de un campo; si ninguno lo es, es un
// error. Devuelve si cambió algo.
Resultado<bool> importar_datos_formulario(pdf::Documento& doc, std::string_view datos);
Resultado<std::string> importar_datos_formulario_pdf(std::string_view bytes, std::string_view datos);

// Pares (nombre completo, valor) de un XFDF, en orden: nombres anidados o con puntos. Con
// `nombres`, solo los de los nombres que están en él.
Resultado<ParesCampo> leer_xfdf_formulario(std::string_view texto,
                                           const std::unordered_set<std::string>* nombres = nullptr);
// Objeto JSON de cadenas, leído con manga ancha: separadores opcionales, llave final opcional.
// Con los topes del XFDF: un nombre de más de xml::kMaxAtributo bytes o un valor de más de
// xml::kMaxTexto se rechazan.
Resultado<std::map<std::string, std::string>> leer_json_formulario(std::string_view texto);
// Una cadena JSON desde la posición `i` (que avanza), saltando antes espacios y comas; de
// más de `max` bytes, se rechaza.
Resultado<std::string> leer_cadena_json(std::string_view texto, std::size_t& i, std::size_t max);
ParesCampo conservar_campos_nombrados(ParesCampo pares, const std::vector<std::string>& nombres);
// & < > " como entidades; tabulador, salto de línea y retorno como referencias numéricas;
// los demás caracteres de control, fuera.
std::string escapar_datos_xfdf(std::string_view texto);

}  // namespace brevian::motor::formularios
