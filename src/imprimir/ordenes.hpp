// Órdenes de impresión: impresoras, sus capacidades y propiedades, la composición de las
// hojas y el envío.
#pragma once

#include <cstdint>
#include <string>

#include "motor/impresion/composicion.hpp"
#include "motor/impresion/envio.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/descriptor.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::imprimir {

void impresoras(Contexto& ctx, Respuesta r);
void capacidades_impresora(Contexto& ctx, Respuesta r, std::string nombre);
void propiedades_impresora(Contexto& ctx, Respuesta r, std::string nombre);
void componer_impresion(Contexto& ctx, Respuesta r, std::uint32_t id, OpcionesImpresion opciones);
void enviar_impresion(Contexto& ctx, Respuesta r, std::uint32_t id, Envio envio);

// Trabajos del hilo del motor.
Resultado<InfoDocumento> orden_componer_impresion(EstadoMotor& e, std::uint32_t id, const OpcionesImpresion& o);
// Los bytes que se mandan: el documento tal cual, o en imágenes de 150 ppp si sus permisos
// solo dejan imprimir en baja resolución; "PERMISOS" si no dejan imprimir.
Resultado<std::string> orden_enviar_impresion(EstadoMotor& e, std::uint32_t id);

motor::impresion::OpcionesComposicion opciones_motor(const OpcionesImpresion& o);
motor::impresion::Envio envio_motor(const Envio& e);
// La respuesta de propiedades_impresora: aceptado, bandeja, caras, color, copias.
std::string json_dialogo(const motor::impresion::Dialogo& d);

}  // namespace brevian::app::imprimir
