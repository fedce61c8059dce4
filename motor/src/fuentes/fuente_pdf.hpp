// Lo que hace falta saber de una fuente de la página para escribir texto nuevo con ella:
// qué código lleva cada carácter y cuánto mide cada código.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "motor/pdf/documento.hpp"

namespace brevian::motor {

struct FuentePdf {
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

// Fuentes de los recursos de la página (heredados incluidos), por nombre de recurso.
// Los datos mal formados dan valores por omisión, nunca un error.
std::map<std::string, FuentePdf> fuentes_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);

// Pares (código, texto) de un CMap ToUnicode.
std::map<std::string, std::u32string> leer_tounicode(std::string_view cmap);

}  // namespace brevian::motor
