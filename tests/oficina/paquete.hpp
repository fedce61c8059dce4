// Lectura de los paquetes ZIP que escribe la exportación: el directorio central, cada
// cabecera local con sus campos y los datos inflados.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace prueba {

// Reads n bytes, four at most, with the least significant first: 50 4B 05 06 gives 0x06054B50.
// Going through at makes a truncated package throw instead of being read past its end.
inline uint32_t le(const std::string& s, std::size_t i, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(s.at(i + k));
    return v;
}

struct EntradaLeida {
    std::string nombre;
    uint16_t metodo = 0;
    uint32_t crc = 0, comprimido = 0, tamano = 0, desplazamiento = 0;
    std::string datos;  // inflados
};

// Negative window bits ask for raw deflate, which is what ZIP stores, without the zlib header. The
// buffer has exactly the declared size, so longer content does not reach Z_STREAM_END and fails;
// shorter content leaves trailing zeros, which the CRC in leer_zip exposes.
inline std::string inflar(const std::string& crudo, std::size_t tamano) {
    std::string r(tamano, '\0');
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(crudo.data()));
    z.avail_in = static_cast<uInt>(crudo.size());
    z.next_out = reinterpret_cast<Bytef*>(r.data());
    z.avail_out = static_cast<uInt>(r.size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    EXPECT_EQ(rc, Z_STREAM_END);
    return r;
}

// Entradas en el orden del directorio central; cada cabecera local debe repetir sus campos.
inline std::vector<EntradaLeida> leer_zip(const std::string& z) {
    std::vector<EntradaLeida> r;
    if (z.size() < 22) {
        ADD_FAILURE() << "paquete corto";
        return r;
    }
    // The final record is taken to be the last 22 bytes, so a package with a closing comment fails
    // at the signature.
    std::size_t fin = z.size() - 22;
    EXPECT_EQ(le(z, fin, 4), 0x06054B50u);
    uint32_t n = le(z, fin + 10, 2), inicio = le(z, fin + 16, 4);
    std::size_t i = inicio;
    for (uint32_t k = 0; k < n; ++k) {
        EXPECT_EQ(le(z, i, 4), 0x02014B50u);
        EntradaLeida e;
        e.metodo = static_cast<uint16_t>(le(z, i + 10, 2));
        // Fixed time and date fields keep packages with the same content identical.
        EXPECT_EQ(le(z, i + 12, 2), 0u);
        EXPECT_EQ(le(z, i + 14, 2), 0x5B21u);
        e.crc = le(z, i + 16, 4);
        e.comprimido = le(z, i + 20, 4);
        e.tamano = le(z, i + 24, 4);
        uint32_t largo = le(z, i + 28, 2);
        e.desplazamiento = le(z, i + 42, 4);
        e.nombre = z.substr(i + 46, largo);
        // The step assumes entries without extra field or comment. If one had them, the next
        // signature or the final position would not match.
        i += 46 + largo;
        std::size_t l = e.desplazamiento;
        EXPECT_EQ(le(z, l, 4), 0x04034B50u);
        EXPECT_EQ(le(z, l + 6, 2), 0x0800u);
        EXPECT_EQ(le(z, l + 8, 2), e.metodo);
        EXPECT_EQ(le(z, l + 14, 4), e.crc);
        EXPECT_EQ(le(z, l + 18, 4), e.comprimido);
        EXPECT_EQ(le(z, l + 22, 4), e.tamano);
        EXPECT_EQ(z.substr(l + 30, largo), e.nombre);
        std::string crudo = z.substr(l + 30 + largo, e.comprimido);
        e.datos = e.metodo == 8 ? inflar(crudo, e.tamano) : crudo;
        EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(e.datos.data()), static_cast<uInt>(e.datos.size())), e.crc)
            << e.nombre;
        r.push_back(std::move(e));
    }
    // The directory must end right where the final record begins, with no bytes between them.
    EXPECT_EQ(i, fin);
    return r;
}

// If a name is repeated, the last entry wins. Use nombres to see duplicates or the order in the
// package.
inline std::map<std::string, std::string> partes(const std::string& z) {
    std::map<std::string, std::string> r;
    for (auto& e : leer_zip(z)) r[e.nombre] = std::move(e.datos);
    return r;
}

inline std::vector<std::string> nombres(const std::string& z) {
    std::vector<std::string> r;
    for (auto& e : leer_zip(z)) r.push_back(e.nombre);
    return r;
}

// Moves on one character after each match, so overlapping ones count: "aa" appears twice in "aaa".
inline std::size_t veces(const std::string& s, const std::string& t) {
    std::size_t n = 0;
    for (std::size_t k = s.find(t); k != std::string::npos; k = s.find(t, k + 1)) ++n;
    return n;
}

}  // namespace prueba
