// Paquete ZIP en memoria para DOCX, XLSX y PPTX: cabeceras locales, directorio central y
// registro final, con fecha fija, nombres UTF-8 y sin ZIP64. Lo que no cabe en 32 bits (o
// más de 65.535 archivos) no se trunca: el paquete se rechaza al terminar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor::oficina {

struct EntradaZip {
    std::string nombre;
    uint32_t crc = 0;
    uint32_t tamano_comprimido = 0;
    uint32_t tamano = 0;
    uint32_t desplazamiento = 0;
    uint16_t metodo = 0;  // 8 deflate, 0 guardado
};

struct EscritorZip {
    std::string salida;
    std::vector<EntradaZip> entradas;
    std::optional<Error> error;  // el primero que impide escribir el paquete
};

// Comprimido: deflate crudo de nivel 6; si no, los bytes tal cual.
void anadir_archivo_zip(EscritorZip& zip, std::string_view nombre, std::string_view datos, bool comprimir_datos);
Resultado<std::string> terminar_zip(EscritorZip zip);

// docProps/core.xml (título y fechas de ahora, en UTC) y docProps/app.xml.
std::pair<std::string, std::string> escribir_propiedades_nucleo(const std::optional<std::string>& titulo,
                                                                std::string_view nombre_aplicacion);

// Las dos partes de propiedades al final del paquete y el paquete terminado.
Resultado<std::string> cerrar_paquete(EscritorZip zip, const std::optional<std::string>& titulo);

}  // namespace brevian::motor::oficina
