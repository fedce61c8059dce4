// Manejadores de las órdenes de documento para la tabla del despachador: cada uno envía su
// trabajo al hilo del motor y responde con el JSON del resultado o con el texto del error.
//     fila(T, "abrir_pdf", A<Txt, OTxt>{{"ruta", "contrasena"}}, &ordenes_documento::abrir_pdf)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "src/protocolo/respuesta.hpp"

namespace brevian::app::ordenes_documento {

void abrir_pdf(Contexto&, Respuesta, std::string ruta, std::optional<std::string> contrasena);
void info_documento(Contexto&, Respuesta, std::uint32_t id);
void guardar(Contexto&, Respuesta, std::uint32_t id, std::optional<std::string> ruta,
             std::optional<bool> sobrescribir);
void cerrar_documento(Contexto&, Respuesta, std::uint32_t id);
void deshacer(Contexto&, Respuesta, std::uint32_t id);
void rehacer(Contexto&, Respuesta, std::uint32_t id);
void texto_pagina(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void buscar(Contexto&, Respuesta, std::uint32_t id, std::string consulta, bool mayusculas);
void firmas(Contexto&, Respuesta, std::uint32_t id);
// Copias de recuperación (src/documentos/recuperacion.hpp): la lista (síncrona), abrir una
// como documento y borrarla (síncrona).
void recuperaciones(Contexto&, Respuesta);
void restaurar_recuperacion(Contexto&, Respuesta, std::string clave);
void descartar_recuperacion(Contexto&, Respuesta, std::string clave);

}  // namespace brevian::app::ordenes_documento
