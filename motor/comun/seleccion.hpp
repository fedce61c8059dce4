// Pasos de selección y agrupación que comparten varios módulos del motor: listas que se
// filtran o se transforman sin tocar documentos. Los de la división de páginas están en
// paginas.hpp (partes_por_cortes, partes_cada, marcadores_con_pagina).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::motor {

// Nombre del operador de cada operación, en orden.
std::vector<std::string> operadores_de_operaciones(std::vector<pdf::Operacion> ops);

// Entradas cuya marca no está puesta, con ids y todos ellos en el conjunto.
template <class Entrada, class Id>
std::vector<Entrada> entradas_en_conjunto(std::vector<Entrada> entradas, const std::set<Id>& conjunto) {
    std::vector<Entrada> v;
    for (auto& e : entradas) {
        if (e.marca || e.ids.empty()) continue;
        bool todos = true;
        for (const auto& id : e.ids)
            if (!conjunto.contains(id)) todos = false;
        if (todos) v.push_back(std::move(e));
    }
    return v;
}

enum class FormatoLoca { Corto, Largo };
// n + 1 desplazamientos de la tabla loca; "fuente truncada" si no caben.
Resultado<std::vector<uint32_t>> leer_desplazamientos_loca(std::string_view loca, FormatoLoca formato, uint32_t n);
// Glifos por debajo del número de glifos de la fuente, en orden ascendente.
std::vector<uint16_t> glifos_existentes(const std::set<uint16_t>& glifos, uint32_t num_glifos);
// (glifo, texto) de los glifos del primer mapa que también están en la colección.
template <class Coleccion>
std::vector<std::pair<uint16_t, std::string>> pares_de_glifos_usados(const std::map<uint16_t, std::string>& textos,
                                                                     const Coleccion& usados) {
    std::vector<std::pair<uint16_t, std::string>> v;
    for (const auto& [g, t] : textos)
        if (usados.contains(g)) v.emplace_back(g, t);
    return v;
}
// Ids nuevos consecutivos desde siguiente (generación 0), en orden ascendente; siguiente avanza.
std::vector<std::pair<pdf::IdObjeto, pdf::IdObjeto>> renumerar_ids(const std::set<pdf::IdObjeto>& ids,
                                                                  uint32_t& siguiente);

}  // namespace brevian::motor
