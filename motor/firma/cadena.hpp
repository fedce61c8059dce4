// Cadena de certificados de un firmante o de una TSA hasta un certificado de confianza.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/firma/certificado.hpp"

namespace brevian::firma {

struct CadenaValidada {
    std::vector<Certificado> certificados;  // el de partida primero; cada uno, emisor del anterior
    bool confiable = false;                 // el último es idéntico a una raíz
    std::optional<std::string> motivo;      // por qué no lo es
};

// Busca emisores primero en `raices` y luego en `candidatos`, en su orden, hasta 12 veces.
// La confianza solo viene de la identidad con un certificado de `raices`.
CadenaValidada construir_cadena(const Certificado& certificado, const std::vector<Certificado>& candidatos,
                                const std::vector<Certificado>& raices);

}  // namespace brevian::firma
