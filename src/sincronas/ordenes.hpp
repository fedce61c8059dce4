// Órdenes que corren dentro del despachador.
#pragma once

#include <string>
#include <vector>

#include "src/protocolo/respuesta.hpp"

namespace brevian::app::sincronas {

// Each of these bodies takes its Respuesta by value and settles it exactly once before returning,
// with valor, nulo or error.
void abrir_web(Contexto&, Respuesta, std::string url);
void archivos_iniciales(Contexto&, Respuesta);
void autor_sistema(Contexto&, Respuesta);
void fin_prueba(Contexto&, Respuesta, std::string archivo, std::string texto, bool salir);
// Answers one entry per path in the order given, including paths that don't exist.
void info_archivos(Contexto&, Respuesta, std::vector<std::string> rutas);
void leer_prueba(Contexto&, Respuesta, std::string archivo);
void ocr_idiomas(Contexto&, Respuesta);
void prueba_e2e(Contexto&, Respuesta);
void prueba_vista(Contexto&, Respuesta);
void servicio_pendiente(Contexto&, Respuesta, std::string clave);
void tiempo_arranque(Contexto&, Respuesta);

}  // namespace brevian::app::sincronas
