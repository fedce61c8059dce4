// Órdenes de creación: firmas manuscritas, marcas de rellenar y firmar, mover comentarios,
// documentos en blanco y desde imágenes, y compresión. Cada una lleva su trabajo al motor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::ordenes_crear {

void agregar_firma_imagen(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, Caja caja,
                          std::vector<std::uint8_t> imagen, std::string autor);
void agregar_firma_trazos(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina,
                          std::vector<std::vector<Par>> trazos, Terna color, std::string autor);
void mover_anotacion(Contexto& ctx, Respuesta r, std::uint32_t id, std::string anotacion, float dx, float dy);
void agregar_marca(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, float x, float y, float tam,
                   Marca marca, std::string autor);
void crear_en_blanco(Contexto& ctx, Respuesta r, float ancho, float alto);
void crear_desde_imagenes(Contexto& ctx, Respuesta r, std::vector<std::string> rutas);
void comprimir(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::uint8_t> nivel,
               std::optional<OpcionesOptimizar> opciones);
void comprimir_archivos(Contexto& ctx, Respuesta r, std::vector<std::string> rutas, std::uint8_t nivel);

}  // namespace brevian::app::ordenes_crear
