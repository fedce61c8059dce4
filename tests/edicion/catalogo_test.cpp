// Catálogo de fuentes: campos de cada cara, colecciones, carpetas y orden, sobre fuentes
// hechas a partir de Liberation Sans con tablas cambiadas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <cerrno>
#include <cstring>

#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "tests/edicion/sfnt.hpp"

using namespace brevian::motor;
using namespace prueba;
namespace fs = std::filesystem;

namespace {

fs::path propia(const char* archivo) { return fs::path(BREVIAN_FUENTE) / "fuentes" / archivo; }

// A path that can't be opened gives an empty string, not an error, so a wrong name shows up later,
// when the bytes are parsed.
std::string leer_archivo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates the missing parent folders and truncates any file already there, so a test can write one
// path several times with different contents.
void guardar(const fs::path& p, const std::string& s) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << s;
}

// The folder is made once per process, on the first call, and later calls return the same path.
// The process id keeps simultaneous runs apart, and remove_all clears what an earlier process with
// the same id may have left.
fs::path temporal() {
    static fs::path d = [] {
        fs::path p = fs::temp_directory_path() / ("brevian-catalogo-" + std::to_string(::getpid()));
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return d;
}

// The result is dereferenced unchecked, so `archivo` must be a readable font in the project's own
// folder. The caller gets its own copy of the tables and can alter it freely.
MapaTablas tablas_de(const char* archivo) { return leer_directorio_tablas(leer_archivo(propia(archivo)), 0)->tablas; }

struct Registro {
    // The order matters because the tests fill it by position: {3, 1, 1033, 1, "P"} is Windows
    // platform, Unicode encoding, US English, name id 1 (family).
    uint16_t plataforma, codificacion, idioma, id;
    std::string texto;  // ASCII; en UTF-16 salvo en la plataforma 1
};

// Builds a format 0 name table: a 6-byte header, 12 bytes per record, then all the strings. With 3
// records the string area starts at 6 + 36 = 42, and that is the offset written in the header.
std::string tabla_name(const std::vector<Registro>& regs) {
    std::string cab = n16(0) + n16(static_cast<uint32_t>(regs.size())) + n16(static_cast<uint32_t>(6 + 12 * regs.size()));
    std::string datos;
    for (const auto& r : regs) {
        std::string t;
        if (r.plataforma == 1)
            t = r.texto;
        else
            for (char c : r.texto) t += n16(static_cast<uint8_t>(c));
        // Length is in bytes, so "Bold" counts 8 on platform 3 and 4 on platform 1. The offset is
        // relative to the string area and equals the size of `datos` before this text is appended;
        // appending first would point every record past its own string.
        cab += n16(r.plataforma) + n16(r.codificacion) + n16(r.idioma) + n16(r.id) + n16(static_cast<uint32_t>(t.size())) +
               n16(static_cast<uint32_t>(datos.size()));
        datos += t;
    }
    return cab + datos;
}

// Ids 1, 2 and 6 are family, style and PostScript name. There is no 16 or 17, so family and style
// have to come from 1 and 2.
std::vector<Registro> nombres(std::string familia, std::string estilo) {
    return {{3, 1, 1033, 1, familia}, {3, 1, 1033, 2, estilo}, {3, 1, 1033, 6, "Prueba-" + estilo}};
}

// OS/2 de Liberation Sans (versión 3) con otros valores.
std::string os2(uint16_t version, uint16_t peso, uint16_t seleccion, uint16_t tipo, std::size_t largo = 96) {
    // Offsets 0, 4, 8 and 62 hold the version, weight, fsType and fsSelection. Each guard is the
    // end of the last field it protects (8 + 2 = 10, 62 + 2 = 64), so a table cut to 40 bytes gets
    // the first three and silently drops `seleccion`.
    std::string t = tablas_de("LiberationSans-Regular.ttf").at("OS/2");
    t.resize(largo, '\0');
    if (largo >= 10) {
        poner16(t, 0, version);
        poner16(t, 4, peso);
        poner16(t, 8, tipo);
    }
    if (largo >= 64) poner16(t, 62, seleccion);
    return t;
}

// Each call starts from a fresh copy of the real font, so changes don't carry over from one case
// to the next. The writer lays the tables out again, which lets `cambiar` resize, add or erase
// them.
std::string fuente_con(const std::function<void(MapaTablas&)>& cambiar) {
    MapaTablas t = tablas_de("LiberationSans-Regular.ttf");
    cambiar(t);
    return escribir_fuente_tablas(0x00010000, std::move(t));
}

// Variables de entorno que se restauran al salir.
struct Entorno {
    // One entry per call to `fijar`, in call order; nullopt records that the variable did not
    // exist, which is different from being empty.
    std::vector<std::pair<std::string, std::optional<std::string>>> antes;
    void fijar(const char* n, std::optional<std::string> v) {
        const char* a = std::getenv(n);
        // The old value is copied before setenv or unsetenv runs, because either may invalidate
        // the pointer from getenv.
        antes.emplace_back(n, a ? std::optional<std::string>(a) : std::nullopt);
        if (v) ::setenv(n, v->c_str(), 1);
        else ::unsetenv(n);
    }
    ~Entorno() {
        // Goes backwards so that a variable set twice ends with its first saved value. If
        // XDG_DATA_HOME is set to "/h" and then removed, undoing puts back "/h" first and the
        // original last.
        for (auto it = antes.rbegin(); it != antes.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }
};

}  // namespace

TEST(Catalogo, CamposDeCadaCara) {
    // The defaults describe unmodified Liberation Sans (sans serif, proportional, TrueType
    // outlines, not variable), so a row spells out those fields just when its change affects them.
    struct Esperado {
        std::string familia, estilo;
        uint16_t peso;
        bool cursiva, incrustable;
        ClaseSerifa clase = ClaseSerifa::SinSerifa;
        bool mono = false, truetype = true, variable = false;
    };
    struct Caso {
        const char* que;
        std::function<void(MapaTablas&)> cambiar;
        Esperado e;
    };
    auto con_nombres = [](std::vector<Registro> r, std::optional<std::string> o = std::nullopt) {
        // Captures by value because the lambda is stored in the table and runs after the arguments
        // of `con_nombres` are gone.
        return [r, o](MapaTablas& t) {
            t["name"] = tabla_name(r);
            if (o) t["OS/2"] = *o;
        };
    };
    // Rules the rows pin down: ids 16 and 17 win over 1 and 2; weight 0 is replaced by one taken
    // from the style name (Bold gives 700), while 1000 is kept as is; the oblique bit 0x200 counts
    // from OS/2 version 4; fsType 2 forbids embedding, but 6 allows it because the preview and
    // print bit is also set.
    const Caso casos[] = {
        {"inglés de EE. UU. aunque vaya detrás",
         con_nombres({{3, 1, 1036, 1, "Police"}, {3, 1, 1033, 1, "Font EN"}, {3, 1, 1033, 2, "Regular"}}),
         {"Font EN", "Regular", 400, false, true}},
        {"sin inglés, el primero",
         con_nombres({{3, 1, 1036, 1, "Police"}, {3, 1, 1031, 1, "Schrift"}}), {"Police", "", 400, false, true}},
        {"Mac Roman en ASCII; con bytes altos no vale",
         con_nombres({{1, 0, 0, 1, "Mac\xC3\xA9"}, {1, 0, 0, 1, "MacNombre"}, {3, 10, 1033, 1, "Otra"}}),
         {"MacNombre", "", 400, false, true}},
        {"familia tipográfica",
         con_nombres({{3, 1, 1033, 16, "Source Serif 4"}, {3, 1, 1033, 1, "Source Serif 4 Semibold"},
                      {3, 1, 1033, 2, "Regular"}, {3, 1, 1033, 17, "Semibold"}},
                     os2(3, 600, 0, 0)),
         {"Source Serif 4", "Semibold", 600, false, true}},
        {"peso 0 y estilo Bold", con_nombres(nombres("P", "Bold"), os2(3, 0, 0, 0)), {"P", "Bold", 700, false, true}},
        {"peso 0 y estilo Regular", con_nombres(nombres("P", "Regular"), os2(3, 0, 0, 0)), {"P", "Regular", 400, false, true}},
        {"peso 1000", con_nombres(nombres("P", "Regular"), os2(3, 1000, 0, 0)), {"P", "Regular", 1000, false, true}},
        {"oblicua en OS/2 3 no basta", con_nombres(nombres("P", "Regular"), os2(3, 400, 0x200, 0)),
         {"P", "Regular", 400, false, true}},
        {"oblicua en OS/2 4", con_nombres(nombres("P", "Regular"), os2(4, 400, 0x200, 0)), {"P", "Regular", 400, true, true}},
        {"el estilo sí basta", con_nombres(nombres("P", "Oblique"), os2(3, 400, 0x200, 0)), {"P", "Oblique", 400, true, true}},
        {"fsType 2", con_nombres(nombres("P", "Regular"), os2(3, 400, 0, 2)), {"P", "Regular", 400, false, false}},
        {"fsType 2 en versión 2", con_nombres(nombres("P", "Regular"), os2(2, 400, 0, 2)), {"P", "Regular", 400, false, false}},
        {"fsType 6 en versión 2", con_nombres(nombres("P", "Regular"), os2(2, 400, 0, 6)), {"P", "Regular", 400, false, true}},
        {"fsType 6 en versión 4", con_nombres(nombres("P", "Regular"), os2(4, 400, 0, 6)), {"P", "Regular", 400, false, true}},
        {"sin OS/2",
         [](MapaTablas& t) {
             // With no OS/2, weight 700 and italic can come just from the style "Bold Italic";
             // embedding counts as allowed and the serif class stays unknown.
             t.erase("OS/2");
             t["name"] = tabla_name(nombres("P", "Bold Italic"));
         },
         {"P", "Bold Italic", 700, true, true, ClaseSerifa::Desconocida}},
        {"OS/2 corta: se lee PANOSE pero no el resto",
         [](MapaTablas& t) {
             std::string o = os2(3, 900, 1, 2, 40);
             // PANOSE starts at byte 32, so family type 2 and serif style 3 fit within the 40
             // bytes. Weight 900 and fsType 2 are also present but must be ignored: the expected
             // 300 comes from "Light", and the face remains embeddable.
             o[32] = 2;
             o[33] = 3;
             t["OS/2"] = o;
             t["name"] = tabla_name(nombres("P", "Light"));
         },
         {"P", "Light", 300, false, true, ClaseSerifa::ConSerifa}},
        {"PANOSE de otra familia",
         [](MapaTablas& t) {
             // The serif byte has its usual meaning just for PANOSE family type 2; with type 3 the
             // class must come out unknown, whatever the next byte holds.
             t["OS/2"][32] = 3;
         },
         {"Liberation Sans", "Regular", 400, false, true, ClaseSerifa::Desconocida}},
        {"post de paso fijo",
         [](MapaTablas& t) {
             // Version 3.0 carries no glyph names, so the 32-byte header is a complete table. Byte
             // 12 is the fixed pitch flag.
             std::string p = t.at("post").substr(0, 32);
             poner32(p, 0, 0x00030000);
             poner32(p, 12, 1);
             t["post"] = p;
         },
         {"Liberation Sans", "Regular", 400, false, true, ClaseSerifa::SinSerifa, true}},
        {"post 2.0 cuyo índice de nombres no cabe",
         [](MapaTablas& t) {
             // Keeps the header's version but cuts the glyph name index at 40 bytes. The flag at
             // 12 is set, yet the face must not be reported as monospaced.
             std::string p = t.at("post").substr(0, 40);
             poner32(p, 12, 1);
             t["post"] = p;
         },
         {"Liberation Sans", "Regular", 400, false, true}},
        {"fvar", [](MapaTablas& t) { t["fvar"] = std::string(16, '\0'); },
         {"Liberation Sans", "Regular", 400, false, true, ClaseSerifa::SinSerifa, false, true, true}},
    };
    int i = 0;
    for (const auto& c : casos) {
        fs::path p = temporal() / "campos" / (std::to_string(i++) + ".ttf");
        guardar(p, fuente_con(c.cambiar));
        auto l = leer_archivo_fuente(p, true);
        // An ASSERT, because the next line reads l[0].
        ASSERT_EQ(l.size(), 1u) << c.que;
        const FuenteCatalogo& f = l[0];
        EXPECT_EQ(f.familia, c.e.familia) << c.que;
        EXPECT_EQ(f.estilo, c.e.estilo) << c.que;
        EXPECT_EQ(f.peso, c.e.peso) << c.que;
        EXPECT_EQ(f.cursiva, c.e.cursiva) << c.que;
        EXPECT_EQ(f.incrustable, c.e.incrustable) << c.que;
        EXPECT_EQ(f.clase_serifa, c.e.clase) << c.que;
        EXPECT_EQ(f.monoespaciada, c.e.mono) << c.que;
        EXPECT_EQ(f.contornos_truetype, c.e.truetype) << c.que;
        EXPECT_EQ(f.variable, c.e.variable) << c.que;
        EXPECT_EQ(f.ruta_archivo, p);
        EXPECT_EQ(f.indice_cara, 0u);
        EXPECT_TRUE(f.incluida);
    }
    // Sin familia, o con una tabla name de más de 4 MiB, la cara no entra.
    for (auto cambiar : std::vector<std::function<void(MapaTablas&)>>{
             [](MapaTablas& t) { t["name"] = tabla_name({{3, 1, 1033, 2, "Regular"}, {3, 1, 1033, 1, ""}}); },
             [](MapaTablas& t) { t["name"].resize((4u << 20) + 1, '\0'); },
             [](MapaTablas& t) { t.erase("name"); }}) {
        fs::path p = temporal() / "campos" / "sin-familia.ttf";
        guardar(p, fuente_con(cambiar));
        EXPECT_TRUE(leer_archivo_fuente(p, false).empty());
    }
    EXPECT_TRUE(leer_archivo_fuente(temporal() / "no-existe.ttf", true).empty());
    fs::path corta = temporal() / "campos" / "corta.ttf";
    // 100 bytes hold the 12-byte header and five whole 16-byte directory entries, so the table
    // directory itself is cut short.
    guardar(corta, leer_archivo(propia("LiberationSans-Regular.ttf")).substr(0, 100));
    EXPECT_TRUE(leer_archivo_fuente(corta, true).empty());
}

TEST(Catalogo, CarasDeColecciones) {
    MapaTablas sans = tablas_de("LiberationSans-Regular.ttf"), serif = tablas_de("LiberationSerif-Bold.ttf");
    fs::path p = temporal() / "col" / "Dos.TTC";
    guardar(p, coleccion({sans, serif}));
    auto l = leer_archivo_fuente(p, false);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].familia, "Liberation Sans");
    EXPECT_EQ(l[1].familia, "Liberation Serif");
    EXPECT_EQ(l[1].estilo, "Bold");
    EXPECT_EQ(l[1].peso, 700);
    EXPECT_EQ(l[1].clase_serifa, ClaseSerifa::ConSerifa);
    EXPECT_EQ(l[1].indice_cara, 1u);
    EXPECT_FALSE(l[1].incluida);
    // La cara 1 sale como archivo propio; mide y cubre lo mismo que el archivo suelto.
    auto bytes = cargar_cara_fuente(l[1]);
    ASSERT_TRUE(bytes) << bytes.error().texto();
    EXPECT_NE(bytes->substr(0, 4), "ttcf");
    // The extracted bytes hold a single face, yet the catalogue index, 1 here, is still passed:
    // opening must accept it, so callers needn't reset it after loading.
    auto cara = CaraTrueType::abrir(*bytes, l[1].indice_cara);
    ASSERT_TRUE(cara) << cara.error().texto();
    EXPECT_EQ(cara->nombre_postscript(), "LiberationSerif-Bold");
    auto suelta = CaraTrueType::abrir(leer_archivo(propia("LiberationSerif-Bold.ttf")));
    EXPECT_EQ(cara->anchura(U"Hola"), suelta->anchura(U"Hola"));
    EXPECT_EQ(anchura_en_fuente(p, 1, "Hola"), anchura_en_fuente(propia("LiberationSerif-Bold.ttf"), 0, "Hola"));
    uint16_t g = static_cast<uint16_t>(cara->glifo(U'ñ'));
    // Glyph 0 is the one for missing characters; with it the subset comparison below would prove
    // little.
    ASSERT_NE(g, 0u);
    auto sub_col = subconjuntar_truetype(leer_archivo(p), 1, {g});
    ASSERT_TRUE(sub_col);
    EXPECT_EQ(*sub_col, *subconjuntar_truetype(*bytes, 0, {g}));

    // Una cara sin familia no cuenta; las demás sí, con su índice.
    MapaTablas sin_familia = serif;
    sin_familia["name"] = tabla_name({{3, 1, 1033, 2, "Bold"}});
    guardar(p, coleccion({sans, sin_familia}));
    l = leer_archivo_fuente(p, true);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].indice_cara, 0u);

    // Un desplazamiento fuera del archivo deja la colección sin ninguna cara.
    std::string rota = coleccion({sans, serif});
    // The header takes 12 bytes and each face offset 4, so 16 is the offset of face 1. Face 0 is
    // still intact, but it is dropped as well.
    poner32(rota, 16, static_cast<uint32_t>(rota.size() + 100));
    guardar(p, rota);
    EXPECT_TRUE(leer_archivo_fuente(p, true).empty());
    // The entry is built by hand because the reader returned none to load.
    bytes = cargar_cara_fuente(FuenteCatalogo{p, "x", "", "", 1});
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().texto(), "fuente truncada");

    // Una cabecera que declara 1000 caras: se leen 256.
    std::string mil = "ttcf" + n32(0x00010000) + n32(1000);
    std::string cara_sola = coleccion({sans});
    // 12 bytes of header plus 1000 offsets of 4 bytes: the single face starts at 4012 and all 1000
    // offsets point to it.
    uint32_t ini = 12 + 4000;
    for (int i = 0; i < 1000; ++i) mil += n32(ini);
    // La cara de `cara_sola` empieza en 16; sus tablas, desplazadas 4000 - 4.
    std::string cuerpo = cara_sola.substr(16);
    for (std::size_t k = 0; k < sans.size(); ++k) {
        std::size_t o = 12 + 16 * k + 8;
        // Table offsets count from the start of the file, not of the face. Moving the face from 16
        // to 4012 adds 3996 to each; the field is 8 bytes into its 16-byte entry, so the first is
        // at 20 and the next at 36.
        poner32(cuerpo, o, be32(cuerpo, o) + 4000 - 4);
    }
    guardar(p, mil + cuerpo);
    l = leer_archivo_fuente(p, true);
    ASSERT_EQ(l.size(), 256u);
    EXPECT_EQ(l.back().indice_cara, 255u);
    EXPECT_EQ(l.back().familia, "Liberation Sans");
}

TEST(Catalogo, CarpetasYOrden) {
    fs::path raiz = temporal() / "arbol";
    fs::path hondo = raiz;
    for (int i = 1; i <= 7; ++i) {
        hondo /= std::to_string(i);
        // The root is depth 0, so folder "6" is the deepest one read and "siete.ttf", one level
        // further down, must not appear. The files can be empty because the walk selects by name,
        // not by content.
        if (i == 6) guardar(hondo / "seis.ttf", "");
        if (i == 7) guardar(hondo / "siete.ttf", "");
    }
    // Upper and lower case extensions both count. ".ttf" is left out: for std::filesystem a name
    // with just a leading dot has no extension.
    for (const char* n : {"Font.TTF", "b.otf", "c.Ttc", "x.woff", "y.fon", "z.pfb", ".ttf", "sin"}) guardar(raiz / n, "");
    std::vector<fs::path> archivos;
    recorrer_carpeta_fuentes(raiz, archivos, 0);
    std::vector<std::string> nombres;
    for (const auto& a : archivos) nombres.push_back(a.filename().string());
    // Directory iteration has no fixed order, so the names are sorted before comparing; byte order
    // puts "Font.TTF" ahead of the lower case names.
    std::sort(nombres.begin(), nombres.end());
    EXPECT_EQ(nombres, (std::vector<std::string>{"Font.TTF", "b.otf", "c.Ttc", "seis.ttf"}));
    archivos.clear();
    recorrer_carpeta_fuentes(raiz / "no-existe", archivos, 0);
    EXPECT_TRUE(archivos.empty());

    {
        // The inner block restores the environment before the second `Entorno` below saves its own
        // values.
        Entorno e;
        e.fijar("XDG_DATA_HOME", "/h");
        // The empty entry between the two colons must be skipped and not become "/fonts".
        e.fijar("XDG_DATA_DIRS", "/a::/b");
        e.fijar("HOME", "/casa");
        EXPECT_EQ(directorios_fuentes_sistema(),
                  (std::vector<fs::path>{"/h/fonts", "/a/fonts", "/b/fonts", "/casa/.fonts"}));
        // Removed, not emptied, to reach the defaults: .local/share under HOME and the two /usr
        // folders.
        e.fijar("XDG_DATA_HOME", std::nullopt);
        e.fijar("XDG_DATA_DIRS", std::nullopt);
        EXPECT_EQ(directorios_fuentes_sistema(),
                  (std::vector<fs::path>{"/casa/.local/share/fonts", "/usr/local/share/fonts", "/usr/share/fonts",
                                         "/casa/.fonts"}));
    }

    // La misma fuente en la carpeta propia y en la del sistema: dos entradas, la propia antes.
    fs::path propia_dir = temporal() / "propia", sistema = temporal() / "datos";
    std::string sans = leer_archivo(propia("LiberationSans-Regular.ttf"));
    guardar(propia_dir / "sub" / "LiberationSans-Regular.ttf", sans);
    guardar(sistema / "fonts" / "LiberationSans-Regular.ttf", sans);
    Entorno e;
    e.fijar("BREVIAN_FUENTES", propia_dir.string());
    // "vacia" is never created. Pointing HOME and XDG_DATA_HOME there keeps the fonts installed on
    // the machine out of the count of 2.
    e.fijar("XDG_DATA_HOME", (temporal() / "vacia").string());
    e.fijar("XDG_DATA_DIRS", sistema.string());
    e.fijar("HOME", (temporal() / "vacia").string());
    auto cat = cargar_catalogo_fuentes();
    ASSERT_EQ(cat.size(), 2u);
    EXPECT_TRUE(cat[0].incluida);
    EXPECT_EQ(cat[0].ruta_archivo, propia_dir / "sub" / "LiberationSans-Regular.ttf");
    EXPECT_FALSE(cat[1].incluida);
    EXPECT_EQ(cat[1].familia, cat[0].familia);
    // Folders that don't exist give an empty catalogue, not an error.
    e.fijar("BREVIAN_FUENTES", (temporal() / "vacia").string());
    e.fijar("XDG_DATA_DIRS", (temporal() / "vacia").string());
    EXPECT_TRUE(cargar_catalogo_fuentes().empty());
}

TEST(Catalogo, CargarCaraYNormalizar) {
    FuenteCatalogo f;
    f.ruta_archivo = temporal() / "no-existe.ttf";
    auto r = cargar_cara_fuente(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "leyendo " + f.ruta_archivo.string() + ": " + std::strerror(ENOENT));
    f.ruta_archivo = propia("LiberationMono-Regular.ttf");
    // A file with one face comes back byte for byte, without being rewritten.
    EXPECT_EQ(*cargar_cara_fuente(f), leer_archivo(f.ruta_archivo));

    // The key is in lower case and drops spaces, hyphens, commas and full stops, but keeps accents
    // and symbols. It can be longer than the name: "İ" takes 2 bytes and its lower case form 3. A
    // name made of separators alone gives an empty key.
    struct Caso {
        const char* nombre;
        const char* clave;
    } casos[] = {
        {"Source Serif 4 Roman", "sourceserif4roman"},
        {"Times New Roman", "timesnewroman"},
        {"Noto Sans-Bold, Italic", "notosansbolditalic"},
        {"Ärial ½ Ⅻ", "ärial½ⅻ"},
        {"İnce", "i\xCC\x87nce"},  // minúscula completa: i y punto combinante
        {"  -,. ", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(normalizar_nombre_fuente(c.nombre), c.clave) << c.nombre;
}
