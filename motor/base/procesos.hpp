// Procesos por su número: cuándo arrancaron y si ya no son los que dejaron algo escrito.
// Sirve para limpiar lo que deja un proceso nuestro matado (temporales, carpetas de trabajo)
// sin tocar lo de uno que sigue vivo.
#pragma once

#include <sys/types.h>

#include <ctime>

namespace brevian {

// Segundo (desde 1970, redondeado hacia abajo) en que arrancó el proceso `pid`, de /proc; 0
// si no existe o no se sabe.
std::time_t inicio_de_proceso(pid_t pid);

// ¿Ha terminado ya el proceso `pid` que tocó algo por última vez en `cambio`? Sí si no hay
// proceso con ese número, o si el que lo tiene arrancó después de `cambio` (es otro, con el
// número reutilizado). Un pid no positivo nunca cuenta como terminado.
bool proceso_terminado(pid_t pid, std::time_t cambio);

}  // namespace brevian
