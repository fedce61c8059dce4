// Mensajes de contexto de los fallos de archivos e impresoras, y avisos de funciones que
// esta versión aún no trae.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::app {

// Envuelve el error de r con la plantilla llenada con el nombre; un éxito pasa tal cual.
template <class T>
Resultado<T> con_contexto_de(Resultado<T> r, std::string_view plantilla, std::string_view nombre) {
    if (r) return r;
    return con_contexto(std::move(r).error(), formatear(plantilla, nombre));
}

// Texto de una ruta; lo que no es UTF-8 válido sale como U+FFFD.
std::string texto_de_ruta(const std::filesystem::path& ruta);

template <class T>
Resultado<T> contexto_no_se_pudo_leer(Resultado<T> r, const std::filesystem::path& ruta) {
    return con_contexto_de(std::move(r), "no se pudo leer {}", texto_de_ruta(ruta));
}
template <class T>
Resultado<T> contexto_no_se_puede_leer(Resultado<T> r, const std::filesystem::path& ruta) {
    return con_contexto_de(std::move(r), "no se puede leer {}", texto_de_ruta(ruta));
}
template <class T>
Resultado<T> contexto_imagen_ilegible(Resultado<T> r, const std::filesystem::path& ruta) {
    return con_contexto_de(std::move(r), "no se pudo leer la imagen {}", texto_de_ruta(ruta));
}
template <class T>
Resultado<T> contexto_no_se_pudo_escribir(Resultado<T> r, const std::filesystem::path& ruta) {
    return con_contexto_de(std::move(r), "no se pudo escribir {}", texto_de_ruta(ruta));
}
template <class T>
Resultado<T> contexto_abrir_impresora(Resultado<T> r, std::string_view impresora) {
    return con_contexto_de(std::move(r), "no se puede abrir la impresora «{}»", impresora);
}

// El texto del sistema para un errno.
std::string texto_errno(int e);

// Lee un archivo entero; el error es el texto del sistema, sin contexto. Para escribir uno,
// escribir_archivo_atomico (src/escritura_atomica.hpp).
Resultado<std::string> leer_archivo(const std::filesystem::path& ruta);
// Igual, como bytes compartidos que no cambian aunque otro programa escriba luego el archivo:
// proyectado en memoria mientras nadie lo abra para escribir (una concesión de lectura avisa
// antes, y entonces se copia), o leído entero cuando el sistema no da la concesión
// (src/lectura_compartida.cpp).
Resultado<pdf::Bytes> leer_archivo_compartido(const std::filesystem::path& ruta);
// Quita de la memoria del proceso lo ya leído de `zona` si son bytes proyectados de un archivo
// (no se pierde nada: vuelve del archivo si se lee otra vez); con otros bytes no hace nada.
void soltar_paginas_leidas(std::string_view zona);

// Aviso de una función que aún no está disponible.
std::string mensaje_no_disponible(std::string_view clave);

}  // namespace brevian::app
