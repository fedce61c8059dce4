// Exportación de texto e imágenes en dos pasos: en el hilo del motor se comprueba todo y se
// toma la revisión (con sus obreros, si se quiere); las páginas se recorren y los archivos se
// escriben después, fuera de él. El resultado es el mismo con obreros o sin ellos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/documentos/documentos.hpp"
#include "src/revision/revision.hpp"

namespace brevian::app::revision {

// Páginas hechas de las que hay que hacer, en el orden de las páginas.
using ProgresoExportacion = std::function<void(std::size_t hechas, std::size_t total)>;

struct ExportarTexto {
    TrabajoPaginas trabajo;
    std::filesystem::path ruta;
};
Resultado<ExportarTexto> preparar_exportar_texto(EstadoMotor& e, uint32_t id, const std::string& ruta,
                                                 bool con_obreros);
Resultado<void> hacer_exportar_texto(const ExportarTexto& x, const ProgresoExportacion& progreso);

struct ExportarImagenes {
    TrabajoPaginas trabajo;
    std::vector<int> paginas;
    std::vector<std::filesystem::path> destinos;
    std::string pedido;
};
Resultado<ExportarImagenes> preparar_exportar_imagenes(EstadoMotor& e, uint32_t id, const std::string& carpeta,
                                                       FormatoImagen formato, float dpi,
                                                       const std::optional<ListaPaginas>& paginas,
                                                       bool con_obreros);
Resultado<std::vector<std::string>> hacer_exportar_imagenes(const ExportarImagenes& x,
                                                            const ProgresoExportacion& progreso);

}  // namespace brevian::app::revision
