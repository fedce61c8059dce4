// Referencias cruzadas escritas a mano (tablas clásicas, varias secciones, flujos) y la tabla
// de objetos que sale de ellas.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/interno.hpp"

using namespace brevian::pdf;

namespace {

// Objetos sueltos "N G obj … endobj" tras la cabecera, con sus desplazamientos.
struct Cuerpo {
    std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::map<std::pair<uint32_t, uint16_t>, std::size_t> pos;

    Cuerpo() {
        objeto(1, 0, "<< /Type /Catalog /Pages 2 0 R >>");
        objeto(2, 0, "<< /Type /Pages /Kids [] /Count 0 >>");
    }
    std::size_t objeto(uint32_t n, uint16_t g, const std::string& cuerpo) {
        std::size_t p = s.size();
        pos[{n, g}] = p;
        s += std::to_string(n) + " " + std::to_string(g) + " obj\n" + cuerpo + "\nendobj\n";
        return p;
    }
    std::size_t en(uint32_t n, uint16_t g = 0) const { return pos.at({n, g}); }
    // Sección clásica: `tabla` es lo que va entre "xref\n" y "trailer". Devuelve su posición.
    std::size_t seccion(const std::string& tabla, const std::string& trailer) {
        std::size_t x = s.size();
        s += "xref\n" + tabla + "trailer\n<< " + trailer + " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
        return x;
    }
};

std::string entrada(std::size_t off, int gen, char tipo, const char* fin = " \n") {
    char l[48];
    std::snprintf(l, sizeof l, "%010zu %05d %c%s", off, gen, tipo, fin);
    return l;
}

// Texto de una cadena del objeto, o nullopt si no existe o no es una cadena.
std::optional<std::string> texto(const Documento& d, IdObjeto id) {
    if (!d.existe(id)) return std::nullopt;
    const Objeto* o = d.objeto(id);
    if (!o || !o->como_cadena()) return "?";
    return o->como_cadena()->bytes;
}

struct Esperado {
    IdObjeto id;
    std::optional<std::string> texto;
};

void comprobar(const Documento& d, const std::vector<Esperado>& esperados) {
    for (const auto& e : esperados) EXPECT_EQ(texto(d, e.id), e.texto) << e.id.numero << " " << e.id.generacion;
}

}  // namespace

TEST(Xref, TablasClasicas) {
    Cuerpo base;
    const std::size_t viejo = base.objeto(3, 0, "(tres viejo)");
    base.objeto(3, 0, "(tres)");
    base.objeto(4, 0, "(cuatro)");
    base.objeto(5, 2, "(cinco g2)");
    base.objeto(6, 0, "(seis)");
    base.objeto(4294967295u, 0, "(el último)");
    auto todas = [&](const char* fin) {
        std::string t = "0 7\n" + entrada(0, 65535, 'f', fin);
        for (uint32_t n = 1; n <= 6; ++n)
            t += n == 5 ? entrada(base.en(5, 2), 2, 'n', fin) : entrada(base.en(n), 0, 'n', fin);
        return t;
    };
    const std::vector<Esperado> normales = {{{3, 0}, "tres"},       {{4, 0}, "cuatro"}, {{5, 2}, "cinco g2"},
                                            {{5, 0}, std::nullopt}, {{6, 0}, "seis"},   {{7, 0}, std::nullopt}};
    struct Caso {
        const char* nombre;
        std::string tabla;
        std::vector<Esperado> esperados;
        bool integra = true;
    } casos[] = {
        {"CRLF", todas("\r\n"), normales},
        {"blanco y CR", todas(" \r"), normales},
        {"entradas de 19 bytes, la última pegada a trailer", todas("\n"), normales},
        {"desordenadas", "3 4\n" + todas(" \n").substr(4 + 20 * 3) + "0 3\n" + todas(" \n").substr(4, 60), normales},
        {"una subsección redefine el 3 y la última vale",
         todas(" \n") + "3 1\n" + entrada(viejo, 0, 'n'),
         {{{3, 0}, "tres viejo"}, {{4, 0}, "cuatro"}}},
        {"el 3 libre y el 4 en uso sin desplazamiento",
         "0 7\n" + entrada(0, 65535, 'f') + entrada(base.en(1), 0, 'n') + entrada(base.en(2), 0, 'n') +
             entrada(base.en(3), 1, 'f') + entrada(0, 0, 'n') + entrada(base.en(5, 2), 2, 'n') +
             entrada(base.en(6), 0, 'n'),
         {{{3, 0}, std::nullopt}, {{4, 0}, std::nullopt}, {{5, 2}, "cinco g2"}, {{6, 0}, "seis"}}},
        {"entradas cortas y un comentario entre ellas",
         "0 5\n0 65535 f\n" + std::to_string(base.en(1)) + " 0 n\n% nota\n" + std::to_string(base.en(2)) +
             " 00000 n\r\n" + std::to_string(base.en(3)) + "   0 n \n" + entrada(base.en(4), 0, 'n'),
         {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}, {{6, 0}, std::nullopt}}},
        {"generación de más de 65535 y un comentario pegado a la entrada",
         todas(" \n") + "3 2\n" + entrada(viejo, 65536, 'n', "\r\n") + entrada(base.en(4), 0, 'n', "% nota\n"),
         {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}}},
        {"números hasta 2^32-1: el siguiente no cuenta",
         todas(" \n") + "4294967295 2\n" + entrada(base.en(4294967295u), 0, 'n') + entrada(base.en(6), 0, 'n'),
         {{{4294967295u, 0}, "el último"}, {{6, 0}, "seis"}}},
        // La cabecera promete más entradas de las que hay: se reconstruye buscando los objetos.
        {"cuenta mayor que las entradas", "0 999999999\n" + todas(" \n").substr(4),
         {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}, {{5, 2}, "cinco g2"}, {{4294967295u, 0}, "el último"}}, false},
        {"cifra rota en un desplazamiento",
         todas(" \n").substr(0, 4 + 20 * 3 + 3) + "x" + todas(" \n").substr(4 + 20 * 3 + 4),
         {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}}, false},
        {"algo pegado a la n en vez del blanco",
         todas("\r\n").substr(0, 4 + 20 * 4 + 16) + "xn" + todas("\r\n").substr(4 + 20 * 4 + 18),
         {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Cuerpo cu = base;
        cu.seccion(c.tabla, "/Size 7 /Root 1 0 R");
        auto d = cargar(cu.s);
        ASSERT_TRUE(d) << d.error().texto();
        comprobar(*d, c.esperados);
        EXPECT_EQ(d->xref_integra(), c.integra);
    }
}

// Varias secciones por /Prev: la más nueva gana; una libre borra lo de antes solo si es de
// la generación siguiente. Con 1 a 6 secciones, para que se unan de dos en dos y sobre una.
TEST(Xref, SeccionesEncadenadas) {
    for (int secciones = 1; secciones <= 6; ++secciones) {
        SCOPED_TRACE(secciones);
        Cuerpo c;
        c.objeto(3, 0, "(tres v0)");
        std::string t = "0 4\n" + entrada(0, 65535, 'f') + entrada(c.en(1), 0, 'n') + entrada(c.en(2), 0, 'n') +
                        entrada(c.en(3), 0, 'n') + "10 6\n";
        for (uint32_t n = 10; n < 16; ++n) t += entrada(c.objeto(n, 0, "(" + std::to_string(n) + ")"), 0, 'n');
        std::size_t previa = c.seccion(t, "/Size 16 /Root 1 0 R /Info 10 0 R");
        for (int k = 1; k < secciones; ++k) {
            std::size_t p3 = c.objeto(3, 0, "(tres v" + std::to_string(k) + ")");
            // El 10 + k se borra; el 15 sigue con una libre de otra generación; el 20 es nuevo.
            std::string tk = "3 1\n" + entrada(p3, 0, 'n') + std::to_string(10 + k) + " 1\n" + entrada(0, 1, 'f') +
                             "15 1\n" + entrada(0, 7, 'f');
            if (k == 1) tk += "20 1\n" + entrada(c.objeto(20, 0, "(veinte)"), 0, 'n');
            previa = c.seccion(tk, "/Size 21 /Root 1 0 R /Prev " + std::to_string(previa));
        }
        auto d = cargar(c.s);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_TRUE(d->xref_integra());
        EXPECT_EQ(d->revisiones(), static_cast<uint32_t>(secciones));
        EXPECT_EQ(texto(*d, {3, 0}), "tres v" + std::to_string(secciones - 1));
        for (uint32_t n = 10; n < 16; ++n) {
            const bool borrado = n > 10 && n < 10u + secciones && n != 15;
            EXPECT_EQ(texto(*d, {n, 0}), borrado ? std::nullopt : std::optional(std::to_string(n))) << n;
        }
        EXPECT_EQ(texto(*d, {20, 0}), secciones > 1 ? std::optional<std::string>("veinte") : std::nullopt);
        // El trailer es el de la sección más nueva, completado con lo que solo dicen las viejas.
        EXPECT_TRUE(d->trailer.contiene("Info"));
        EXPECT_EQ(d->trailer.obtener("Size")->como_entero(), secciones > 1 ? 21 : 16);
        std::vector<IdObjeto> ids = d->ids();
        EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    }
}

// Flujos de referencias con anchos de 0 a 8 bytes, /Index de varios tramos, /Size enorme
// con pocas filas, entradas libres y objetos dentro de un flujo de objetos.
TEST(Xref, FlujosDeReferencias) {
    struct Caso {
        int w[3];
        bool con_index;
    } casos[] = {{{1, 2, 1}, true},  {{1, 2, 1}, false}, {{0, 2, 0}, true}, {{1, 3, 0}, true},
                 {{2, 4, 2}, false}, {{3, 5, 3}, true},  {{4, 6, 4}, true}, {{1, 7, 5}, false},
                 {{8, 8, 8}, true},  {{1, 2, 6}, true},  {{1, 2, 7}, false}, {{2, 6, 0}, true},
                 {{0, 3, 5}, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(testing::Message() << c.w[0] << " " << c.w[1] << " " << c.w[2] << " " << c.con_index);
        Cuerpo cu;
        cu.objeto(3, 1, "(tres g1)");
        cu.objeto(4, 0, "(cuatro suelto)");
        const std::string cab = "4 0 5 18 ", objs = "(cuatro en flujo) (cinco)";
        cu.objeto(7, 0, "<< /Type /ObjStm /N 2 /First " + std::to_string(cab.size()) + " /Length " +
                            std::to_string(cab.size() + objs.size()) + " >>\nstream\n" + cab + objs + "\nendstream");
        // Filas: tipo, campo 2, campo 3; con ancho 0 el tipo vale 1 y los demás 0.
        const bool tipos = c.w[0] > 0;
        struct Fila {
            uint64_t t, b, c;
        };
        std::vector<Fila> filas = {{0, 0, 65535},        {1, cu.en(1), 0},     {1, cu.en(2), 0},
                                   {1, cu.en(3, 1), 1},  {2, 7, 0},            {2, 7, 1},
                                   {0, 0, 1},            {1, cu.en(7), 0}};
        if (!tipos) filas = {{1, 0, 0}, {1, cu.en(1), 0}, {1, cu.en(2), 0}, {1, cu.en(3, 1), 0}, {1, cu.en(4), 0}};
        const std::size_t x = cu.s.size();
        filas.push_back({1, x, 0});  // el propio flujo, el 8 (o el 5)
        std::string datos;
        for (const Fila& f : filas)
            for (int k = 0; k < 3; ++k) {
                const uint64_t v = k == 0 ? f.t : k == 1 ? f.b : f.c;
                for (int i = c.w[k] - 1; i >= 0; --i) datos.push_back(static_cast<char>(i < 8 ? v >> (8 * i) : 0));
            }
        const std::size_t n = filas.size();
        // Con /Index: dos tramos, 0..2 y 3..n-1; sin él, /Size promete muchas más filas.
        std::string dic = "/Type /XRef /W [" + std::to_string(c.w[0]) + " " + std::to_string(c.w[1]) + " " +
                          std::to_string(c.w[2]) + "] /Root 1 0 R /Length " + std::to_string(datos.size());
        dic += c.con_index ? " /Size " + std::to_string(n) + " /Index [0 3 3 " + std::to_string(n - 3) + "]"
                           : " /Size 4000000000";
        cu.s += std::to_string(n - 1) + " 0 obj\n<< " + dic + " >>\nstream\n" + datos + "\nendstream\nendobj\n";
        cu.s += "startxref\n" + std::to_string(x) + "\n%%EOF\n";
        auto d = cargar(cu.s);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_EQ(d->forma_xref, FormaXref::Flujo);
        EXPECT_TRUE(d->xref_integra());
        if (tipos) {
            // Con la generación en 0 bytes, el 3 queda en la 0 y no es el objeto que hay allí.
            comprobar(*d, {{{3, 1}, c.w[2] ? std::optional<std::string>("tres g1") : std::nullopt},
                           {{4, 0}, "cuatro en flujo"},
                           {{5, 0}, "cinco"},
                           {{6, 0}, std::nullopt}});
        } else {
            // Sin tipos todo va suelto, y sin generación, en la 0.
            comprobar(*d, {{{3, 0}, "tres g1"}, {{4, 0}, "cuatro suelto"}, {{6, 0}, std::nullopt}});
        }
    }
}

// Lo que se busca de atrás adelante o por todo el archivo: un startxref lejos del final, el
// último trailer con un /Root que valga al reconstruir (aunque esté en el byte 0) y los
// "N G obj" sueltos, también el que acaba el archivo.
TEST(Xref, BusquedasEnArchivosRotos) {
    Cuerpo base;
    base.objeto(3, 0, "(tres)");
    std::string tabla = "0 4\n" + entrada(0, 65535, 'f') + entrada(base.en(1), 0, 'n') +
                        entrada(base.en(2), 0, 'n') + entrada(base.en(3), 0, 'n');
    std::string basura(6000, '.');
    {
        SCOPED_TRACE("startxref a más de 4096 bytes del final, tras otro que no vale");
        Cuerpo cu = base;
        cu.s += "startxref\n999999999\n%%EOF\n";
        cu.seccion(tabla, "/Size 4 /Root 1 0 R");
        cu.s += basura;
        auto d = cargar(cu.s);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_TRUE(d->xref_integra());
        comprobar(*d, {{{3, 0}, "tres"}});
    }
    {
        SCOPED_TRACE("startxref en el byte 0");
        std::string s = "startxref\n0\n" + basura;
        auto d = cargar(s);
        EXPECT_TRUE(!d || !d->xref_integra());
    }
    {
        SCOPED_TRACE("varios trailer al reconstruir: vale el último con un /Root bueno");
        Cuerpo cu = base;
        cu.s = "trailer\n<< /Root 1 0 R /Info 3 0 R >>\n" + cu.s.substr(cu.s.find("1 0 obj"));
        cu.s += "trailer\n<< /Root 3 0 R /Size 1 >>\n" + basura + "trailer\n<< /Root 9 0 R >>\n";
        cu.s += "4 0 obj\n(cuatro)\nendobj 5 0 obj (cinco)endobj\n6 0 obj";
        auto d = cargar(cu.s);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_FALSE(d->xref_integra());
        EXPECT_TRUE(d->trailer.contiene("Info"));
        EXPECT_FALSE(d->trailer.contiene("Size"));
        comprobar(*d, {{{3, 0}, "tres"}, {{4, 0}, "cuatro"}, {{5, 0}, "cinco"}});
        EXPECT_EQ(d->ids().size(), 5u + d->existe({6, 0}));
    }
}

// Objetos que no empiezan donde dice una tabla que se lee bien: cuentan los que están en otro
// sitio (antes o después de leerlos), no los que no están en ninguno, ni lo corrido por la
// basura de delante de la cabecera, ni un flujo de referencias mal apuntado.
TEST(Xref, ObjetosFueraDeSitio) {
    Cuerpo cu;
    cu.objeto(3, 0, "(tres)");
    const std::size_t xs = cu.objeto(4, 0, "<< /Type /XRef /Size 5 /W [1 1 1] /Length 0 >>\nstream\n\nendstream");
    // Con una entrada de más, la 5, que apunta adonde no hay nada.
    auto con = [&](std::size_t d3, std::size_t d4, const std::string& delante = "") {
        Cuerpo c = cu;
        c.seccion("0 6\n" + entrada(0, 65535, 'f') + entrada(c.en(1), 0, 'n') + entrada(c.en(2), 0, 'n') +
                      entrada(d3, 0, 'n') + entrada(d4, 0, 'n') + entrada(c.en(2) + 1, 0, 'n'),
                  "/Size 6 /Root 1 0 R");
        return delante + c.s;
    };
    struct {
        const char* que;
        std::string pdf;
        bool fuera;
    } casos[] = {
        {"en su sitio (y uno en ninguno)", con(cu.en(3), xs), false},
        {"corrido", con(cu.en(3) + 3, xs), true},
        {"flujo de referencias corrido", con(cu.en(3), xs + 2), false},
        {"basura delante", con(cu.en(3), xs, "basura\n"), false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.que);
        auto d = cargar(k.pdf);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_EQ(d->objetos_fuera_de_sitio(), k.fuera);
        comprobar(*d, {{{3, 0}, "tres"}});  // el modelo lo encuentra igual
        EXPECT_EQ(d->objetos_fuera_de_sitio(), k.fuera);
    }
}

// Un flujo de referencias que no se puede leer (filtro desconocido) y que lleva el número del
// árbol de páginas: al reconstruir, el árbol no queda tapado por él, y se escribe lo que se lee.
TEST(Xref, FlujoIlegibleConElNumeroDeOtroObjeto) {
    Cuerpo cu;  // 1 catálogo, 2 árbol sin hojas
    cu.s = cu.s.substr(0, cu.s.find("2 0 obj"));
    cu.objeto(2, 0, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    cu.objeto(3, 0, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>");
    const std::size_t xs = cu.objeto(2, 0, "<< /Type /XRef /Size 4 /W [1 2 1] /Root 1 0 R /Filter /Desconocido "
                                           "/Length 4 >>\nstream\nxxxx\nendstream");
    cu.s += "startxref\n" + std::to_string(xs) + "\n%%EOF\n";
    auto d = cargar(cu.s);
    ASSERT_TRUE(d) << d.error().texto();
    EXPECT_FALSE(d->xref_integra());
    EXPECT_EQ(d->num_paginas(), 1u);
    EXPECT_TRUE(d->trailer.contiene("Root"));
    auto escrito = escribir(*d);
    ASSERT_TRUE(escrito) << escrito.error().texto();
    auto otra = cargar(*escrito);
    ASSERT_TRUE(otra) << otra.error().texto();
    EXPECT_TRUE(otra->xref_integra());
    EXPECT_EQ(otra->num_paginas(), 1u);
    EXPECT_EQ(otra->diccionario(IdObjeto{2, 0})->nombre("Type"), "Pages");
}

// La tabla de objetos frente a un std::map con las mismas operaciones: números bajos, otras
// generaciones del mismo número, números muy altos, borrados al recorrerla y vuelta atrás.
TEST(TablaObjetos, ComoUnMapaOrdenado) {
    TablaObjetos t;
    std::map<IdObjeto, uint64_t> m;
    // Carga: en orden, con números que caben en las ranuras y otros que no.
    t.preparar(40);
    for (uint32_t n : {1u, 2u, 3u, 7u, 40u, 41u, 5000u, 4000000000u}) {
        t.anadir_al_final({n, 0}).ub.pos = n;
        m[{n, 0}] = n;
    }
    uint32_t semilla = 99;
    auto azar = [&](uint32_t hasta) {
        semilla = semilla * 1664525 + 1013904223;
        return (semilla >> 8) % hasta;
    };
    auto igual = [&] {
        ASSERT_EQ(t.size(), m.size());
        auto a = t.begin();
        for (const auto& [id, v] : m) {
            ASSERT_TRUE(a != t.end());
            ASSERT_EQ(a->first, id);
            ASSERT_EQ(a->second.ub.pos, v);
            ++a;
        }
        ASSERT_TRUE(a == t.end());
        auto r = t.rbegin();
        for (auto it = m.rbegin(); it != m.rend(); ++it, ++r) {
            ASSERT_TRUE(r != t.rend());
            ASSERT_EQ(r->first, it->first);
        }
        ASSERT_TRUE(r == t.rend());
    };
    for (int paso = 0; paso < 4000; ++paso) {
        uint32_t n;
        switch (azar(4)) {
            case 0: n = 1 + azar(6); break;
            case 1: n = 1 + azar(300); break;
            case 2: n = 1000000 + azar(3000000000u); break;
            default: n = m.empty() ? 1 : m.rbegin()->first.numero + 1; break;
        }
        const IdObjeto id{n, static_cast<uint16_t>(azar(4) == 0 ? azar(3) : 0)};
        const uint64_t v = paso + 1000;
        switch (azar(5)) {
            case 0:
            case 1:
                t[id].ub.pos = v;
                m[id] = v;
                break;
            case 2: {
                Entrada e;
                e.ub.pos = v;
                EXPECT_EQ(t.emplace(id, std::move(e)), m.emplace(id, v).second);
                break;
            }
            case 3: {
                auto it = t.find(id);
                ASSERT_EQ(it != t.end(), m.contains(id));
                if (it == t.end()) break;
                auto sig = t.erase(it);
                auto ms = m.erase(m.find(id));
                ASSERT_EQ(sig == t.end(), ms == m.end());
                if (ms != m.end()) {
                    ASSERT_EQ(sig->first, ms->first);
                }
                break;
            }
            default:
                // Como al podar: quitar al recorrer.
                if (azar(20) == 0) {
                    for (auto it = t.begin(); it != t.end();) it = azar(3) == 0 ? t.erase(it) : std::next(it);
                    for (auto it = m.begin(); it != m.end();)
                        it = t.contains(it->first) ? std::next(it) : m.erase(it);
                }
                break;
        }
        ASSERT_EQ(t.contains(id), m.contains(id));
        if (m.contains(id)) {
            ASSERT_EQ(t.at(id).ub.pos, m[id]);
        }
        if (paso % 97 == 0) igual();
    }
    igual();
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_TRUE(t.begin() == t.end());
}
