// Cuerpos de las órdenes actualizacion_buscar y actualizacion_instalar, y su entorno.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "motor/base/resultado.hpp"
#include "src/actualizar/ajustes.hpp"
#include "src/actualizar/identidad.hpp"
#include "src/arranque.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::actualizar {

inline constexpr const char* kSinPendiente = "No hay ninguna actualización pendiente. Vuelve a buscar actualizaciones.";
inline constexpr const char* kGuardaYReinicia = "Actualización instalada: guarda tus documentos y reinicia Brevian";

Resultado<std::optional<app::InfoActualizacion>> buscar_actualizacion(app::Pendiente& p, IdentidadPaquete& id,
                                                                      const AjustesActualizador& a);

struct EntornoInstalacion {
    std::function<void(const app::ProgresoActualizacion&)> progreso;
    // Texto si esta copia no se instaló en el árbol del usuario (la actualiza otro).
    std::function<std::optional<std::string>()> gestionada_fuera;
    // Instala el paquete ya verificado abierto en `fd` (leído desde el principio) y
    // devuelve el programa que hay que arrancar.
    std::function<Resultado<std::filesystem::path>(int fd, const app::ActualizacionPendiente&)> instalar;
    // Si hay algún documento abierto con cambios sin guardar.
    std::function<bool()> hay_cambios;
    // Arranca el programa instalado en lugar de este; solo vuelve si no pudo.
    std::function<std::string(const std::filesystem::path&)> reiniciar;
};

// El entorno de la aplicación: árbol del usuario, hilo del motor y exec.
EntornoInstalacion entorno_aplicacion();

// Nada si reinició; un texto si instaló y no reinició (documentos con cambios).
Resultado<std::optional<std::string>> instalar_actualizacion(app::Pendiente& p, IdentidadPaquete& id,
                                                            EntornoInstalacion& e, bool solo_reiniciar = false);

// Descarga el paquete de `u` en `ruta` (archivo nuevo), con el tope de tamaño y un aviso por trozo.
Resultado<void> descargar_paquete(const app::ActualizacionPendiente& u, const std::filesystem::path& ruta,
                                  const std::function<void(const app::ProgresoActualizacion&)>& progreso);

// Emisor de eventos a todas las vistas; lo pone la capa de escritorio.
void fijar_emisor_eventos(std::function<void(const std::string&, const app::json::Json&)> emisor);

}  // namespace brevian::actualizar

namespace brevian::app::ordenes_actualizar {
void actualizacion_buscar(Contexto& ctx, Respuesta r);
void actualizacion_instalar(Contexto& ctx, Respuesta r, std::optional<bool> reiniciar);
}  // namespace brevian::app::ordenes_actualizar
