// Identidad de paquete: una copia instalada desde una tienda de aplicaciones se actualiza por
// ella. En Linux ninguna copia tiene esa identidad, así que siempre se toma el actualizador
// propio; las pruebas ponen una identidad falsa para recorrer el camino de la tienda.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "motor/base/resultado.hpp"

namespace brevian::actualizar {

enum class FinTienda { Completada, Cancelada };

class IdentidadPaquete {
public:
    virtual ~IdentidadPaquete() = default;
    virtual bool tiene_identidad() const = 0;
    // Minor y Build de la versión del primer paquete pendiente, o nada si no hay ninguno.
    virtual Resultado<std::optional<std::pair<std::uint16_t, std::uint16_t>>> buscar_actualizacion_tienda() = 0;
    // Pide a la tienda que descargue e instale todos los pendientes.
    virtual Resultado<FinTienda> instalar_actualizacion_tienda() = 0;
    // Abre la página de descargas de la tienda; sus fallos se ignoran.
    virtual void abrir_descargas_tienda() = 0;
};

// La del proceso: sin identidad, salvo que una prueba ponga otra.
std::shared_ptr<IdentidadPaquete> identidad_paquete();
void fijar_identidad_paquete(std::shared_ptr<IdentidadPaquete> i);

}  // namespace brevian::actualizar
