// Diferencias entre dos secuencias de palabras: Patience (las palabras únicas en ambas
// como anclas, Myers entre ellas), con los cambios compactados y los borrados e inserciones
// contiguos unidos en reemplazos.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brevian::motor {

struct OperacionDiff {
    enum class Clase : uint8_t { Igual, Borrar, Insertar, Reemplazar };
    Clase clase = Clase::Igual;
    std::size_t a = 0;   // inicio en la secuencia vieja
    std::size_t na = 0;  // cuántos de la vieja
    std::size_t b = 0;   // inicio en la nueva
    std::size_t nb = 0;  // cuántos de la nueva
    bool operator==(const OperacionDiff&) const = default;
};

// Tope del trabajo de Myers: su distancia de edición y los pasos por los que avanza.
struct LimitesDiff {
    std::size_t max_d = 1500;
    uint64_t max_pasos = 60'000'000;
};

// Operaciones en orden del documento, o nada si un tramo sin anclas supera los límites.
std::optional<std::vector<OperacionDiff>> diferencias_paciencia(std::span<const std::string_view> a,
                                                                std::span<const std::string_view> b,
                                                                const LimitesDiff& limites = {});

}  // namespace brevian::motor
