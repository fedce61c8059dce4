// Copias de recuperación: lo que cada documento lleva sin guardar, escrito en la carpeta de
// datos del usuario mientras el motor descansa, para ofrecerlo en el arranque siguiente si
// el proceso cayó. Cada copia son dos archivos, <pid>-<id>.pdf y <pid>-<id>.json (de qué
// documento es y cómo se rehace); se quitan al guardar o cerrar el documento y al salir.
//
// Mientras la revisión siga encima del archivo tal como se abrió, la copia lleva solo las
// secciones que se le añadieron y se rehace sobre ese archivo, si sigue siendo el mismo;
// si no, el PDF entero. Un documento protegido no deja copia: quedaría sin cifrar.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

// Los segundos sin órdenes tras los que el motor escribe las copias.
inline constexpr int kReposoRecuperacionMs = 3000;

// La carpeta de las copias. Solo la aplicación la fija (recuperacion_predeterminada()): sin
// ella, como en las pruebas y los conductores, no se escribe nada.
void fijar_carpeta_recuperacion(std::optional<std::filesystem::path> carpeta);
// $XDG_DATA_HOME/brevian/recuperacion, o ~/.local/share/brevian/recuperacion.
std::filesystem::path recuperacion_predeterminada();

// En el hilo del motor, en reposo: la copia de cada documento cambiado desde su última copia;
// la de uno que ya no tiene cambios sin guardar se quita.
void escribir_recuperaciones(EstadoMotor& e);
// Quita la copia del documento, si tiene.
void quitar_recuperacion(DocumentoAbierto& doc);
// Al parar el motor con documentos abiertos: las copias de todos.
void quitar_recuperaciones(EstadoMotor& e);

// Las copias que dejaron procesos que ya no están, de la más reciente a la más antigua.
std::vector<CopiaRecuperacion> copias_recuperables();
// Abre la copia como un documento con cambios sin guardar (con su ruta, si la tenía) y la
// quita de la carpeta. Falla si el archivo sobre el que se rehace ya no es el que era.
Resultado<InfoDocumento> orden_restaurar_recuperacion(EstadoMotor& e, const std::string& clave);
// Borra la copia (una clave que no es de copia no borra nada).
void descartar_recuperacion(const std::string& clave);

}  // namespace brevian::app
