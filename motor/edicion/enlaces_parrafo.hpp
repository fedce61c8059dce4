// Enlaces de un párrafo editado: cada uno sigue a las palabras que cubría, y lo de debajo que
// se recoloca se lleva también los suyos.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

// Una palabra en la página: su texto, su extensión horizontal, su caja y su línea base.
struct PalabraSituada {
    std::u32string texto;
    std::array<float, 4> caja{0, 0, 0, 0};  // izquierda, abajo, derecha, arriba
    float base = 0;
};

// Las palabras que muestran esos objetos de texto de la página (posiciones de PDFium), en el
// orden del texto, con sus cajas; la base de cada objeto, de `bases`.
std::vector<PalabraSituada> palabras_de_objetos(const pdfium::Pagina& pagina,
                                                const std::vector<std::pair<uint64_t, float>>& bases);

// Lo de debajo que se ha movido `dy` (positivo: arriba): lo que acaba por encima de `tope`,
// entre `izquierda` y `derecha`, y no más abajo de `suelo`.
struct BajadaDebajo {
    float dy = 0, tope = 0, izquierda = 0, derecha = 0, suelo = 0;
};

// Lleva los enlaces de la página (desde 0) que cubrían palabras de `antes` a donde han quedado
// esas mismas palabras en `despues` (emparejadas por su texto y su orden) y mueve con `bajada`
// los de debajo. Devuelve los avisos de los que han perdido sus palabras, que siguen donde
// estaban.
Resultado<std::vector<std::string>> seguir_enlaces(pdf::Documento& doc, std::size_t pagina,
                                                   const std::vector<PalabraSituada>& antes,
                                                   const std::vector<PalabraSituada>& despues,
                                                   const std::optional<BajadaDebajo>& bajada);

}  // namespace brevian::motor
