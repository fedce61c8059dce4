// Las fuentes de una página vistas desde sus diccionarios PDF: qué fuente es cada recurso
// (nombres, familia, peso, estilo) y cuánto miden sus códigos. Los datos mal formados dan
// valores por omisión, nunca un error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/fuentes/catalogo.hpp"

namespace brevian::motor {

struct FuentePdf {
    std::string subtipo;
    std::string nombre_base;         // tal como está escrito, con su etiqueta de subconjunto
    std::string nombre_sin_prefijo;  // sufijo de nombre_base
    std::optional<std::string> familia;
    uint16_t peso = 400;
    bool subconjunto = false;
    bool monoespaciada = false;
    bool cursiva = false;
    bool incrustada = false;
    bool simbolica = false;
    ClaseSerifa clase_serifa = ClaseSerifa::Desconocida;

    bool operator==(const FuentePdf&) const = default;
};

// Anchos de una fuente simple: Widths desde FirstChar, sin escalar.
struct MetricasSimples {
    uint32_t primer_codigo = 0;
    float escala = 0.001f;  // de unidades de ancho a espacio de texto
    std::vector<float> anchos;
};

// Anchos de una Type0 con Identity-H/V, ya divididos por 1000, por código de dos bytes.
struct MetricasCompuestas {
    float ancho_defecto = 1;
    std::map<uint32_t, float> anchos;
};

using MetricasFuente = std::variant<MetricasSimples, MetricasCompuestas>;

FuentePdf describir_fuente_pdf(const pdf::Documento& doc, const pdf::Diccionario& fuente);
std::optional<MetricasFuente> metricas_fuente_pdf(const pdf::Documento& doc, const pdf::Diccionario& fuente);

// Por nombre de recurso (sin la barra). `pagina` desde 1.
Resultado<std::map<std::string, FuentePdf>> fuentes_de_pagina(const pdf::Documento& doc, uint32_t pagina);
std::map<std::string, MetricasFuente> metricas_de_pagina(const pdf::Documento& doc, uint32_t pagina);

// Anchura (espacio de texto por unidad de cuerpo) y número de glifos de una cadena mostrada;
// nada si algún código no tiene ancho o la cadena compuesta tiene un número impar de bytes.
std::optional<std::pair<float, uint64_t>> ancho_de_codigos(const MetricasFuente& m, std::string_view bytes);

// "familia|peso|cursiva" con descripción; sin ella, el nombre sin etiqueta de subconjunto.
std::string clave_de_fuente(const FuentePdf* fuente, std::string_view nombre);
inline std::string clave_de_fuente(const std::optional<FuentePdf>& f, std::string_view nombre) {
    return clave_de_fuente(f ? &*f : nullptr, nombre);
}

// Peso por las palabras del nombre o del estilo (thin, light, bold…); nada si no hay ninguna.
std::optional<uint16_t> peso_de_estilo(std::string_view texto);
// Italic, oblique, un sufijo "-…It" o exactamente "it".
bool cursiva_de_estilo(std::string_view texto);

// ¿Tiene la cara un glifo para cada carácter que no sea espacio? Falso si no se lee.
bool cubre_texto(const std::filesystem::path& ruta, uint32_t indice_cara, const std::u32string& caracteres);

// Lo que hace falta para escribir texto nuevo con una fuente que ya usa la página: qué
// código lleva cada carácter y cuánto mide cada código.
struct CodigosFuente {
    std::string subtipo;
    std::string nombre_base;
    bool subconjunto = false;
    bool incrustada = false;
    bool simbolica = false;
    bool compuesta = false;     // Type0 con Identity-H (códigos de dos bytes)
    bool con_tounicode = false;
    std::map<char32_t, std::string> codigos;  // carácter → código
    std::map<std::string, float> anchos;      // código → milésimas de em
    std::optional<float> ancho_por_omision;   // DW, o MissingWidth
};

std::map<std::string, CodigosFuente> codigos_de_fuentes(const pdf::Documento& doc, pdf::IdObjeto pagina);

// Pares (código, texto) de un CMap ToUnicode, leídos como poppler: también destinos de un
// byte (<41>, el carácter U+0041) y entradas begincidchar y begincidrange (el número es el
// carácter), que PDFium no lee.
std::map<std::string, std::u32string> leer_tounicode(std::string_view cmap);

}  // namespace brevian::motor
