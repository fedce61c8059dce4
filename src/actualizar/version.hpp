// Versiones del programa: el número de compilación, la lectura de versiones semánticas,
// la regla que decide si una versión ofrecida es más nueva y los textos que ve el usuario.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevian::actualizar {

inline constexpr std::uint32_t BUILD_ACTUAL = 2339;
inline constexpr const char* BUILD_ACTUAL_TEXTO = "2339";
inline constexpr const char* VERSION_ACTUAL = "1.26.1128";

struct VersionSem {
    std::uint64_t mayor = 0, menor = 0, parche = 0;
    std::string previa;    // sin el "-"
    std::string metadatos; // sin el "+"
};

// mayor.menor.parche[-previa][+metadatos]; nada si el texto no lo es.
std::optional<VersionSem> leer_version(std::string_view texto);

// Verdadero cuando la ofrecida cuenta como más nueva que la que corre.
bool comparar_version(const VersionSem& actual, const VersionSem& ofrecida, std::uint32_t build = BUILD_ACTUAL);

// Versión y compilación que se muestran (la compilación vacía si no hay metadatos).
std::pair<std::string, std::string> textos_version(std::string_view ofrecida);

// Versión y compilación de un paquete a partir de sus campos Minor y Build.
std::pair<std::string, std::string> version_de_paquete(std::uint16_t menor, std::uint16_t build);

}  // namespace brevian::actualizar
