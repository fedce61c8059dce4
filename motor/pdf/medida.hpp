// Medida de lo que ocupa sin filtros lo que se analiza al cargar una página, sin guardarlo:
// una bomba de compresión se reconoce antes de que nadie la infle entera.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <map>
#include <utility>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::pdf {

// Tope de los bytes sin filtros de lo que se analiza al cargar una página: sus flujos de
// contenido y los formularios XObject que alcanzan sus recursos, todos juntos.
inline constexpr std::size_t kMaxPlanosPagina = std::size_t{256} << 20;

// Un flujo listo para medirse sin su documento: los datos guardados y los filtros que se
// le quitan, en orden (EarlyChange de cada LZW, 1 si no lo dice).
struct FlujoGuardado {
    Bytes datos;
    std::vector<std::string> filtros;
    std::vector<int> cambio_temprano;
};

// Lo que se analiza al cargar la página `pagina`: cada flujo de /Contents (tantas veces como
// se nombre) y cada formulario XObject que alcanzan sus recursos (heredados) y los de esos
// formularios, una vez. `cabe` si ya se sabe sin inflar nada (por lo más que puede dar cada
// filtro) que no pasa de `tope`; si no, los flujos que hay que medir. Cada objeto mirado
// gasta una de `visitas`: si se acaban, no está `completo` y tiene los que se llegaron a ver.
struct ContenidoPagina {
    bool completo = true;
    bool cabe = false;
    std::vector<FlujoGuardado> flujos;
};
ContenidoPagina contenido_de_pagina(const Documento& doc, IdObjeto pagina, std::size_t tope, std::size_t& visitas);

// Bytes que dan los flujos sin filtros, juntos, contados sin guardarlos (salvo los pasos
// intermedios de una cadena de filtros). Para en cuanto pasan de `tope`: lo que da entonces
// es mayor que `tope`, no la medida entera. Unos datos dañados cuentan lo que se
// decodifica hasta el daño; un filtro que no se sabe quitar, los bytes que le llegan.
// `medidos`, si se da, guarda la medida de cada flujo por sus datos (dónde están y cuántos
// son), para no repetirla con el mismo tope.
using MedidasFlujos = std::map<std::pair<const char*, std::size_t>, std::size_t>;
std::size_t medir_planos(const std::vector<FlujoGuardado>& flujos, std::size_t tope, MedidasFlujos* medidos = nullptr);

// Bytes que salen de inflar `datos` (zlib, gzip o deflate sin envoltorio) sin guardarlos,
// hasta pasar de `tope`.
std::size_t contar_inflado(std::string_view datos, std::size_t tope);

}  // namespace brevian::pdf
