// Configuración fija de la aplicación: identidad, ventana principal, política de seguridad
// de contenidos, actualizaciones y órdenes del marco que la ventana principal puede llamar.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace brevian::plataforma {

struct ConfigVentana {
    std::string etiqueta;
    std::string pagina;
    std::string titulo;
    int ancho, alto, ancho_min, alto_min;
    bool soltar_archivos;
};

struct ConfigActualizador {
    std::string punto;  // con {{target}} y {{arch}}
    std::string clave_publica;
    bool version_firmada;
};

struct ContextoGenerado {
    std::string nombre, version, identificador, paquete, descripcion, autores;
    ConfigVentana principal;
    std::string politica;  // directivas sin script-src
    ConfigActualizador actualizador;
    std::set<std::string> permitidas;  // "módulo|orden"
};

// Se construye en un hilo con 8 MiB de pila; no falla salvo por un fallo interno.
ContextoGenerado contexto_generado();

// Esquemas propios: la interfaz y las imágenes de página.
inline constexpr const char* esquema_app = "brevian-app";
inline constexpr const char* esquema_paginas = "brevian";
inline constexpr const char* origen_app = "brevian-app://app";

// Política completa con la que se sirve un archivo de la interfaz.
std::string politica_para(const ContextoGenerado& c, std::string_view ruta);

}  // namespace brevian::plataforma
