// Una cara TrueType en memoria, leída con FreeType: glifos de caracteres, avances y
// medidas del diseño.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

class CaraTrueType {
public:
    // Los bytes de un archivo con una sola cara (cargar_cara_fuente), o una colección y el
    // índice de la cara; el índice no cuenta si los bytes no son una colección.
    static Resultado<CaraTrueType> abrir(std::string bytes, uint32_t indice_cara = 0);
    uint32_t indice_cara() const;

    const std::string& bytes() const;
    uint32_t glifo(char32_t c) const;  // 0 si no hay
    // Avance horizontal del glifo en milésimas de em.
    float avance(uint32_t glifo) const;
    // Avance horizontal en unidades de diseño, truncado; 0 sin avance o fuera de 0-65535.
    uint32_t avance_en_unidades(uint32_t glifo) const;
    // Anchura de un texto en milésimas de em (sin interletraje).
    float anchura(const std::u32string& texto) const;
    uint16_t unidades_por_em() const;
    std::string nombre_postscript() const;
    int ascendente() const;   // milésimas de em
    int descendente() const;  // milésimas de em (negativo)
    int altura_mayusculas() const;
    std::array<int, 4> caja() const;  // milésimas de em
    float angulo_cursiva() const;
    bool monoespaciada() const;
    bool con_serifa() const;
    bool cursiva() const;
    uint32_t num_glifos() const;
    // Avance horizontal en unidades de diseño, o nada si la cara no lo tiene.
    std::optional<uint32_t> avance_diseno(uint32_t glifo) const;

    struct Nucleo;

private:
    std::shared_ptr<Nucleo> n_;
};

}  // namespace brevian::motor
