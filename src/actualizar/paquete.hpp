// Paquetes de la instalación por usuario: un tar comprimido con gzip que contiene el árbol
// del programa (bin/brevian y lo que necesite).
#pragma once

#include <filesystem>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::actualizar {

// Extrae el paquete de `fd`, leído desde su posición actual, en la carpeta vacía `destino`.
// Solo archivos, carpetas y enlaces simbólicos relativos que no salen del árbol; cada
// archivo y cada carpeta quedan sincronizados en disco.
Resultado<void> extraer_paquete(int fd, const std::filesystem::path& destino);

// Árbol en `raiz`: versiones/<versión>-XXXXXX con el paquete extraído y el enlace "actual"
// que se cambia de golpe (rename) al nuevo. Devuelve el programa del árbol nuevo.
Resultado<std::filesystem::path> instalar_en_arbol(int fd, const std::filesystem::path& raiz,
                                                   std::string_view version);

// Si `programa` corre desde el árbol de `raiz`.
bool en_arbol_de_usuario(const std::filesystem::path& programa, const std::filesystem::path& raiz);

inline constexpr std::string_view kProgramaDelArbol = "bin/brevian";

}  // namespace brevian::actualizar
