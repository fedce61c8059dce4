#include <gtest/gtest.h>
#include <zlib.h>

#include "motor/pdf/filtros.hpp"
#include "motor/pdf/medida.hpp"

using namespace brevian::pdf;

TEST(Filtros, FlateIdaYVueltaYLimite) {
    std::string datos(100000, 'a');
    for (int i = 0; i < 1000; ++i) datos[i * 97] = static_cast<char>(i);
    std::string comp = codificar_flate(datos);
    EXPECT_LT(comp.size(), datos.size());
    auto r = decodificar_flate(comp, {}, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, datos);
    auto limitado = decodificar_flate(comp, {}, 5000);
    ASSERT_FALSE(limitado);
    EXPECT_NE(limitado.error().texto().find("límite"), std::string::npos);
    // Truncado: vale lo que se pudo decodificar.
    auto corto = decodificar_flate(comp.substr(0, comp.size() / 2), {}, 0);
    ASSERT_TRUE(corto);
    EXPECT_EQ(datos.substr(0, corto->size()), *corto);
    EXPECT_FALSE(decodificar_flate("basura que no es zlib", {}, 0));
}

TEST(Filtros, Bomba) {
    std::string ceros(50 << 20, '\0');
    std::string comp = codificar_flate(ceros);
    EXPECT_FALSE(decodificar_flate(comp, {}, 1 << 20));
}

TEST(Filtros, PredictorPng) {
    // Dos filas de 3 bytes: Sub y Up; luego Average y Paeth.
    std::string filas = std::string("\x01\x01\x01\x01", 4) + std::string("\x02\x01\x01\x01", 4) +
                        std::string("\x03\x00\x00\x00", 4) + std::string("\x04\x00\x00\x00", 4);
    ParametrosPredictor p;
    p.predictor = 12;
    p.columnas = 3;
    auto r = quitar_predictor(filas, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::string("\x01\x02\x03\x02\x03\x04\x01\x02\x03\x01\x02\x03", 12));
    auto flate = decodificar_flate(codificar_flate(filas), p, 0);
    ASSERT_TRUE(flate);
    EXPECT_EQ(*flate, *r);
    std::string malo("\x07\x00\x00\x00", 4);
    EXPECT_FALSE(quitar_predictor(malo, p));
    p.columnas = 0;
    EXPECT_FALSE(quitar_predictor(filas, p));
}

namespace {

// Codificación PNG de referencia (la de quien escribe el archivo): cada fila, con su tipo,
// resta a sus bytes la predicción hecha con los bytes originales de la fila y de la anterior.
std::string png(const std::string& plano, std::size_t fila, std::size_t bpp, const std::vector<int>& tipos) {
    std::string r;
    for (std::size_t f = 0, ini = 0; ini < plano.size(); ++f, ini += fila) {
        const std::size_t n = std::min(fila, plano.size() - ini);
        auto u = [&](std::size_t i) -> int { return static_cast<unsigned char>(plano[i]); };
        r.push_back(static_cast<char>(tipos.at(f)));
        for (std::size_t k = 0; k < n; ++k) {
            const int x = u(ini + k);
            const int a = k >= bpp ? u(ini + k - bpp) : 0;
            const int b = f ? u(ini - fila + k) : 0;
            const int c = f && k >= bpp ? u(ini - fila + k - bpp) : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            const int pred[] = {0, a, b, (a + b) / 2, pa <= pb && pa <= pc ? a : pb <= pc ? b : c};
            r.push_back(static_cast<char>(x - pred[tipos[f]]));
        }
    }
    return r;
}

}  // namespace

// Los cinco tipos con píxeles de varios bytes (los primeros de cada fila no tienen vecino a la
// izquierda), bytes altos que dan la vuelta y una última fila incompleta.
TEST(Filtros, PredictorPngTiposPixelesAnchosYFilaIncompleta) {
    struct Caso {
        int colores, bpc, columnas;
    } casos[] = {{3, 8, 5}, {2, 16, 3}, {1, 8, 7}, {4, 8, 1}};
    uint32_t semilla = 12345;
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.colores << "x" << c.bpc << "x" << c.columnas);
        const std::size_t bpp = static_cast<std::size_t>(c.colores * c.bpc / 8);
        const std::size_t fila = bpp * c.columnas;
        std::string plano;
        // Siete filas enteras y una a medias.
        for (std::size_t i = 0; i < fila * 7 + fila / 2 + 1; ++i) {
            semilla = semilla * 1103515245 + 12345;
            plano.push_back(static_cast<char>(semilla >> 16));
        }
        ParametrosPredictor p;
        p.predictor = 15;
        p.colores = c.colores;
        p.bits_por_componente = c.bpc;
        p.columnas = c.columnas;
        auto r = quitar_predictor(png(plano, fila, bpp, {4, 1, 2, 3, 4, 0, 3, 4}), p);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, plano);
        // Una fila que solo trae su tipo no añade nada.
        r = quitar_predictor(png(plano.substr(0, fila), fila, bpp, {2}) + "\x01", p);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, plano.substr(0, fila));
    }
}

TEST(Filtros, PredictorTiff) {
    ParametrosPredictor p;
    p.predictor = 2;
    p.colores = 2;
    p.columnas = 3;
    auto r = quitar_predictor(std::string("\x01\x02\x01\x01\x01\x01", 6), p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::string("\x01\x02\x02\x03\x03\x04", 6));
    p.colores = 1;
    p.bits_por_componente = 4;
    p.columnas = 4;  // nibbles 1,1,1,1 → 1,2,3,4
    auto n = quitar_predictor(std::string("\x11\x11", 2), p);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, std::string("\x12\x34", 2));
}

TEST(Filtros, Ascii) {
    struct Caso {
        bool ok;
        std::string entrada, salida;
        bool hex;
    } casos[] = {
        {true, "48656c6C 6f>", "Hello", true},
        {true, "4>", "@", true},
        {false, "4X>", "", true},
        {true, "87cURD]j7BEbo7~>", "Hello world", false},
        {true, "<~87cURD]j7BEbo7~>", "Hello world", false},
        {true, "z~>", std::string(4, '\0'), false},
        {false, "87cU\x7f~>", "", false},
        {false, "8~>", "", false},
        {false, "uuuuu~>", "", false},
    };
    for (const auto& c : casos) {
        auto r = c.hex ? decodificar_ascii_hex(c.entrada, 0) : decodificar_ascii85(c.entrada, 0);
        ASSERT_EQ(r.has_value(), c.ok) << c.entrada;
        if (c.ok) {
            EXPECT_EQ(*r, c.salida) << c.entrada;
        }
    }
    EXPECT_FALSE(decodificar_ascii_hex("414141>", 2));
}

TEST(Filtros, LzwYRunLength) {
    // Ejemplo clásico: 80 0B 60 50 22 0C 0C 85 01 → "-----A---B".
    std::string lzw("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
    auto r = decodificar_lzw(lzw, {}, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "-----A---B");
    EXPECT_FALSE(decodificar_lzw(lzw, {}, 4));
    EXPECT_FALSE(decodificar_lzw(std::string("\xFF\xFF\xFF", 3), {}, 0));
    auto rl = decodificar_run_length(std::string("\x02" "abc" "\xFE" "z" "\x80" "ignorado", 15), 0);
    ASSERT_TRUE(rl);
    EXPECT_EQ(*rl, "abczzz");
    EXPECT_FALSE(decodificar_run_length(std::string("\x81z", 2), 10));
}

// La medida sin guardar da lo mismo que decodificar de verdad (zlib, gzip, deflate sin
// envoltorio, datos cortados, cadenas de filtros), y para poco después del tope.
TEST(Filtros, MedidaSinGuardarComoLaDecodificacion) {
    std::string datos(300000, 'x');
    for (std::size_t i = 0; i < datos.size(); i += 7) datos[i] = static_cast<char>('a' + i % 23);
    const std::string zlib = codificar_flate(datos);
    auto deflado = [&](int bits) {
        z_stream z{};
        deflateInit2(&z, 6, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY);
        std::string s(deflateBound(&z, datos.size()), '\0');
        z.next_in = reinterpret_cast<Bytef*>(datos.data());
        z.avail_in = static_cast<uInt>(datos.size());
        z.next_out = reinterpret_cast<Bytef*>(s.data());
        z.avail_out = static_cast<uInt>(s.size());
        deflate(&z, Z_FINISH);
        s.resize(z.total_out);
        deflateEnd(&z);
        return s;
    };
    const std::string corto = zlib.substr(0, zlib.size() / 2);
    struct Caso {
        const char* nombre;
        std::string datos;
        std::size_t esperado;
    };
    const std::vector<Caso> casos = {
        {"zlib", zlib, datos.size()},
        {"gzip", deflado(15 + 16), datos.size()},
        {"sin envoltorio", deflado(-15), datos.size()},
        {"cortado", corto, decodificar_flate(corto, {}, 0)->size()},
        {"basura", "esto no es zlib", 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(contar_inflado(c.datos, 1 << 30), c.esperado);
    }
    // Pasado el tope para: da algo mayor que el tope, sin llegar al final.
    const std::size_t n = contar_inflado(codificar_flate(std::string(64 << 20, '\0'), 1), 1 << 20);
    EXPECT_GT(n, std::size_t{1} << 20);
    EXPECT_LT(n, std::size_t{2} << 20);

    // Con filtros: lo de antes del último se decodifica; lo que no se sabe quitar cuenta sus
    // bytes; un flujo repetido se mide una vez.
    std::string hex;
    for (unsigned char ch : zlib) {
        hex += "0123456789abcdef"[ch >> 4];
        hex += "0123456789abcdef"[ch & 15];
    }
    hex += '>';
    const std::vector<FlujoGuardado> flujos = {
        {Bytes(hex), {"ASCIIHexDecode", "FlateDecode"}, {1, 1}},
        {Bytes(std::string("datos de una imagen")), {"DCTDecode"}, {1}},
        {Bytes(std::string("sin filtros")), {}, {}},
    };
    EXPECT_EQ(medir_planos(flujos, 1 << 30), datos.size() + 19 + 11);
    MedidasFlujos medidos;
    const std::vector<FlujoGuardado> dos_veces = {flujos[0], flujos[0]};
    EXPECT_EQ(medir_planos(dos_veces, 1 << 30, &medidos), 2 * datos.size());
    EXPECT_EQ(medidos.size(), 1u);
    EXPECT_GT(medir_planos(dos_veces, datos.size() + 1, &medidos), datos.size() + 1);
}
