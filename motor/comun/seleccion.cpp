/*
 * Stateless helpers that build plain lists from content operations, a font's loca table, glyph
 * sets and object ids; only the renumbering changes an argument of its caller, the id counter.
 */
#include "motor/comun/seleccion.hpp"

namespace brevian::motor {

std::vector<std::string> operadores_de_operaciones(std::vector<pdf::Operacion> ops) {
    std::vector<std::string> v;
    v.reserve(ops.size());
    for (auto& o : ops) v.push_back(std::move(o.operador));
    return v;
}

Resultado<std::vector<uint32_t>> leer_desplazamientos_loca(std::string_view loca, FormatoLoca formato, uint32_t n) {
    std::vector<uint32_t> v;
    std::size_t ancho = formato == FormatoLoca::Largo ? 4 : 2;
    // Widening n before adding 1 keeps the sum from wrapping in 32 bits, and this check covers
    // each byte read below.
    if ((std::size_t{n} + 1) * ancho > loca.size()) return fallo("fuente truncada");
    v.reserve(std::size_t{n} + 1);
    auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(loca[i])); };
    for (std::size_t i = 0; i <= n; ++i) {
        // Long entries are big-endian byte offsets; short ones hold half the offset, so bytes 01
        // 10 (272) give 544.
        if (formato == FormatoLoca::Largo)
            v.push_back((b(4 * i) << 24) | (b(4 * i + 1) << 16) | (b(4 * i + 2) << 8) | b(4 * i + 3));
        else
            v.push_back(((b(2 * i) << 8) | b(2 * i + 1)) * 2);
    }
    return v;
}

std::vector<uint16_t> glifos_existentes(const std::set<uint16_t>& glifos, uint32_t num_glifos) {
    std::vector<uint16_t> v;
    for (uint16_t g : glifos)
        if (g < num_glifos) v.push_back(g);
    return v;
}

std::vector<std::pair<pdf::IdObjeto, pdf::IdObjeto>> renumerar_ids(const std::set<pdf::IdObjeto>& ids,
                                                                  uint32_t& siguiente) {
    std::vector<std::pair<pdf::IdObjeto, pdf::IdObjeto>> v;
    // With ids 3 and 7 and siguiente at 10, the pairs are 3→10 and 7→11, leaving 12 for the next
    // call.
    for (const auto& id : ids) v.emplace_back(id, pdf::IdObjeto{siguiente++, 0});
    return v;
}

}  // namespace brevian::motor
