// Fuentes sfnt hechas a mano para las pruebas: tablas sueltas, colecciones y la lectura de
// números de las tablas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/fuentes/subconjunto.hpp"

namespace prueba {

// Bytes go through uint8_t because char may be signed: 0xFF would otherwise widen to 0xFFFFFFFF
// and spoil the sum. The index is not checked, so o + 1 must lie inside b.
inline uint32_t be16(std::string_view b, std::size_t o) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(b[o])) << 8) | static_cast<uint8_t>(b[o + 1]);
}
inline uint32_t be32(std::string_view b, std::size_t o) { return (be16(b, o) << 16) | be16(b, o + 2); }
inline void poner16(std::string& s, std::size_t o, uint32_t v) {
    s[o] = static_cast<char>((v >> 8) & 0xFF);
    s[o + 1] = static_cast<char>(v & 0xFF);
}
inline void poner32(std::string& s, std::size_t o, uint32_t v) {
    poner16(s, o, v >> 16);
    poner16(s, o + 2, v & 0xFFFF);
}
inline std::string n16(uint32_t v) {
    std::string s(2, '\0');
    poner16(s, 0, v);
    return s;
}
inline std::string n32(uint32_t v) {
    std::string s(4, '\0');
    poner32(s, 0, v);
    return s;
}

// Colección con esas caras; los desplazamientos de las tablas cuentan desde el principio.
inline std::string coleccion(const std::vector<brevian::motor::MapaTablas>& caras, uint32_t declaradas = 0) {
    // A nonzero declaradas only changes the count written in the header; the offset list still has
    // one entry per real face.
    std::string r = "ttcf" + n32(0x00010000) + n32(declaradas ? declaradas : static_cast<uint32_t>(caras.size()));
    std::size_t cab = r.size();
    r.resize(cab + 4 * caras.size());
    for (std::size_t i = 0; i < caras.size(); ++i) {
        // A face's start is known only once the faces before it are written, so its reserved slot
        // is filled here.
        poner32(r, cab + 4 * i, static_cast<uint32_t>(r.size()));
        r += n32(0x00010000) + n16(static_cast<uint32_t>(caras[i].size())) + n16(0) + n16(0) + n16(0);
        std::size_t regs = r.size();
        r.resize(regs + 16 * caras[i].size());
        std::size_t k = 0;
        for (const auto& [tag, t] : caras[i]) {
            // Each record has 16 bytes: tag, checksum (left at zero), offset and length.
            std::size_t o = regs + 16 * k++;
            r.replace(o, 4, tag);
            poner32(r, o + 8, static_cast<uint32_t>(r.size()));
            // The length is stored before padding: a 9-byte table records 9 and occupies 12.
            poner32(r, o + 12, static_cast<uint32_t>(t.size()));
            r += t;
            r.resize((r.size() + 3) / 4 * 4, '\0');
        }
    }
    return r;
}

}  // namespace prueba
