// Ajustes del actualizador: los fija el arranque desde la configuración de la aplicación;
// las pruebas cambian los puntos, la clave, la autoridad TLS y el árbol de instalación.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brevian::actualizar {

struct AjustesActualizador {
    // Direcciones del manifiesto con {{current_version}}, {{target}}, {{arch}} y {{bundle_type}}.
    std::vector<std::string> puntos;
    std::string clave_publica;  // Base64 del archivo de la clave pública minisign
    bool version_firmada = true;  // el comentario de confianza debe nombrar la versión ofrecida
    std::string tipo = "tgz";     // clase de paquete con que se distribuye esta copia
    std::chrono::milliseconds espera{30000};
    std::size_t tope_manifiesto = std::size_t{1} << 20;
    std::uint64_t tope_paquete = std::uint64_t{1} << 30;  // si la entrada no da su tamaño
    std::string ca;               // autoridades TLS propias (pruebas); vacío: las del sistema
    std::filesystem::path raiz;   // árbol de instalación del usuario; vacío: el predeterminado
    // Instalar solo si el programa corre desde ese árbol (las pruebas de la ventana lo quitan).
    bool exigir_arbol = true;
};

void fijar_ajustes(AjustesActualizador a);
AjustesActualizador ajustes();

// Una copia construida sin dirección del manifiesto o sin clave pública no puede
// actualizarse sola: no se busca nada.
bool configuradas(const AjustesActualizador& a);
inline constexpr const char* kSinConfigurar =
    "Las actualizaciones no están configuradas en esta copia de Brevian: se construyó sin la dirección de "
    "actualizaciones o sin su clave de firma.";

// $XDG_DATA_HOME/brevian, o ~/.local/share/brevian.
std::filesystem::path raiz_predeterminada();

}  // namespace brevian::actualizar
