// Actualización incremental de la firma: los bytes del archivo quedan como están y detrás
// van los objetos nuevos o cambiados, una sección de referencias cruzadas de la misma
// clase que la última del archivo y un trailer con /Prev.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::firma {

struct ActualizacionIncremental {
    pdf::Documento documento;  // el archivo de base, leído sin copiarlo
    std::string_view base;     // bytes de quien llama: deben vivir más que la actualización
    std::map<uint32_t, std::pair<uint16_t, pdf::Objeto>> objetos;
    std::map<uint32_t, std::string> crudos;
    uint32_t siguiente = 1;
};

struct ActualizacionEscrita {
    std::string bytes;
    std::map<uint32_t, std::size_t> posiciones;
};

// Flujos ya guardados por una operación: bytes, número y generación.
using CacheFlujos = std::vector<std::tuple<std::string, uint32_t, uint16_t>>;

Resultado<ActualizacionIncremental> abrir_actualizacion(std::string_view base);
uint32_t nuevo_numero(ActualizacionIncremental& u);
Resultado<pdf::Diccionario> diccionario_de(const ActualizacionIncremental& u, pdf::IdObjeto id);
Resultado<pdf::IdObjeto> referencia_raiz(const ActualizacionIncremental& u);
void fijar_objeto(ActualizacionIncremental& u, pdf::IdObjeto id, pdf::Objeto o);
void fijar_crudo(ActualizacionIncremental& u, uint32_t numero, std::string texto);
Resultado<void> anadir_a_array(ActualizacionIncremental& u, pdf::IdObjeto id, std::string_view clave, pdf::Objeto valor);
std::vector<pdf::IdObjeto> anadir_flujos(ActualizacionIncremental& u, CacheFlujos& cache, pdf::Diccionario& d,
                                         std::string_view clave, const std::vector<std::string>& flujos);
Resultado<ActualizacionEscrita> escribir_actualizacion(ActualizacionIncremental u);

// ¿Empiezan aquí unas referencias cruzadas ("xref" o la cabecera de un objeto)?
bool inicio_de_xref(std::string_view desde);

}  // namespace brevian::firma
