// Objetos PDF de la firma: su texto exacto, las cadenas de texto y las selecciones de
// elementos de arrays que usan los campos y los rangos.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::firma {

void escribir_objeto_pdf(const pdf::Objeto& o, std::string& salida);
void escribir_nombre_pdf(std::string_view nombre, std::string& salida);
void escribir_diccionario_pdf(const pdf::Diccionario& d, std::string& salida);
// Literal si todo está entre el espacio y "~"; si no, hexadecimal FE FF + UTF-16BE.
pdf::Objeto texto_pdf_firma(std::string_view texto);

std::vector<pdf::IdObjeto> referencias_de_array(const pdf::Array& a);
std::vector<pdf::IdObjeto> ids_con_nombre_campo(const std::vector<pdf::IdObjeto>& ids, const pdf::Documento& doc);
std::vector<float> numeros_de_objetos(const pdf::Array& a);
std::vector<int64_t> enteros_de_array(const pdf::Array& a);

}  // namespace brevian::firma
