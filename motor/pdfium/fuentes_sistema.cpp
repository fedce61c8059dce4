// Fuentes del sistema para PDFium. Toda petición acaba en una cara que cubre su juego de
// caracteres: la familia pedida, su sustituta conocida, la más parecida por peso, inclinación,
// serifa y escritura, y si no cualquiera con esa escritura. Un texto en una fuente no
// incrustada sin juego declarado (una CID Identity-H) puede ser de cualquier escritura: una
// cara del sistema la tiene más a menudo que las propias de PDFium.
//
// Las estándar y sus iguales salen de las Liberation de la carpeta propia; las demás, de
// fontconfig (su caché), que se inicia con la primera que se le pide. El archivo de una cara
// sólo se lee cuando PDFium pide sus datos.
#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "motor/comun/utf8.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::pdfium {

namespace {

// Juegos de caracteres de la interfaz (los de Windows) que reciben tratamiento propio.
constexpr int kJuegoSimbolo = 2;
constexpr int kJuegoShiftJis = 128;
constexpr int kJuegoHangul = 129;
constexpr int kJuegoJohab = 130;
constexpr int kJuegoGb2312 = 134;
constexpr int kJuegoBig5 = 136;
constexpr int kPasoFijo = 1;      // bits de paso_familia: paso fijo,
constexpr int kPasoSerifa = 16;   // con serifa

constexpr uint32_t etiqueta(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
           (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}
constexpr uint32_t kTablaColeccion = etiqueta("ttcf");

struct Juego {
    int codigo;
    const char* idioma;   // para que fontconfig prefiera una cara de esa escritura
    char32_t muestras[2];  // caracteres que la cara debe tener (0: ninguno)
};
constexpr Juego kJuegos[] = {
    {kJuegoShiftJis, "ja", {0x3042, 0x4E2D}},
    {kJuegoHangul, "ko", {0xAC00, 0}},
    {kJuegoJohab, "ko", {0xAC00, 0}},
    {kJuegoGb2312, "zh-cn", {0x4E2D, 0x8FD9}},
    {kJuegoBig5, "zh-tw", {0x4E2D, 0x570B}},
    {161, "el", {0x03B1, 0}},
    {162, "tr", {0x011F, 0}},
    {163, "vi", {0x01B0, 0}},
    {177, "he", {0x05D0, 0}},
    {178, "ar", {0x0627, 0}},
    {186, "lt", {0x0173, 0}},
    {204, "ru", {0x0430, 0}},
    {222, "th", {0x0E01, 0}},
    {238, "pl", {0x0142, 0}},
};
constexpr Juego kLatino{0, nullptr, {U'a', 0}};
constexpr Juego kSimbolo{kJuegoSimbolo, nullptr, {0, 0}};

const Juego& juego(int codigo) {
    if (codigo == kJuegoSimbolo) return kSimbolo;
    for (const Juego& j : kJuegos)
        if (j.codigo == codigo) return j;
    return kLatino;
}

// Una cara elegida: su archivo y, si es de una colección, su número en ella.
struct Cara {
    std::string ruta;
    int indice = 0;
    std::string familia;
    int juego = 0;
};

uint32_t leer32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool leer_en(int fd, uint64_t pos, unsigned char* destino, std::size_t n) {
    while (n > 0) {
        ssize_t r = pread(fd, destino, n, static_cast<off_t>(pos));
        if (r <= 0) return false;
        destino += r;
        pos += static_cast<uint64_t>(r);
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

struct Archivo {
    int fd = -1;
    explicit Archivo(const std::string& ruta) : fd(open(ruta.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Archivo() {
        if (fd >= 0) close(fd);
    }
};

// Desplazamiento y tamaño de lo que PDFium pide de la cara: la tabla `tabla`, el archivo
// entero si no es colección (tabla 0) o la colección entera ('ttcf'). Para la tabla 0 de una
// colección da el tamaño desde el directorio de la cara hasta el final: PDFium deduce el
// número de cara restándolo del de la colección.
bool localizar(int fd, const Cara& c, uint32_t tabla, uint64_t& pos, uint64_t& tam) {
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size < 12) return false;
    const auto total = static_cast<uint64_t>(st.st_size);
    unsigned char cab[12];
    if (!leer_en(fd, 0, cab, sizeof cab)) return false;
    const bool coleccion = leer32(cab) == kTablaColeccion;
    uint64_t cara = 0;
    if (coleccion) {
        if (c.indice < 0 || static_cast<uint32_t>(c.indice) >= leer32(cab + 8)) return false;
        unsigned char d[4];
        if (!leer_en(fd, 12 + 4 * static_cast<uint64_t>(c.indice), d, 4)) return false;
        cara = leer32(d);
        if (cara + 12 > total) return false;
    }
    if (tabla == 0 || tabla == kTablaColeccion) {
        if (tabla == kTablaColeccion && !coleccion) return false;
        pos = tabla == 0 ? cara : 0;
        tam = total - pos;
        return true;
    }
    unsigned char dir[12];
    if (!leer_en(fd, cara, dir, sizeof dir)) return false;
    const unsigned n = (unsigned(dir[4]) << 8) | dir[5];
    for (unsigned i = 0; i < n; ++i) {
        unsigned char r[16];
        if (!leer_en(fd, cara + 12 + 16 * uint64_t(i), r, sizeof r)) return false;
        if (leer32(r) != tabla) continue;
        pos = leer32(r + 8);
        tam = leer32(r + 12);
        return pos + tam <= total;
    }
    return false;
}

bool iniciar_fontconfig() {
    static const bool listo = FcInit() == FcTrue;
    return listo;
}

std::string cadena(FcPattern* p, const char* objeto, int n = 0) {
    FcChar8* s = nullptr;
    if (FcPatternGetString(p, objeto, n, &s) != FcResultMatch || !s) return {};
    return reinterpret_cast<const char*>(s);
}

// ¿Es la cara escalable y tiene los caracteres de muestra del juego?
bool cubre(FcPattern* m, const Juego& j) {
    FcBool escalable = FcFalse;
    if (FcPatternGetBool(m, FC_SCALABLE, 0, &escalable) == FcResultMatch && !escalable) return false;
    FcCharSet* cs = nullptr;
    for (char32_t u : j.muestras) {
        if (!u) continue;
        if (FcPatternGetCharSet(m, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, u)) return false;
    }
    return true;
}

// ¿Se llama la cara como se pidió (normalizado), en alguno de sus nombres de familia?
bool se_llama(FcPattern* m, const std::string& pedido) {
    for (int i = 0;; ++i) {
        std::string f = cadena(m, FC_FAMILY, i);
        if (f.empty()) return false;
        if (motor::normalizar_nombre_fuente(f) == pedido) return true;
    }
}

Cara* cara_de(FcPattern* m, int codigo_juego) {
    std::string ruta = cadena(m, FC_FILE);
    if (ruta.empty()) return nullptr;
    int indice = 0;
    if (FcPatternGetInteger(m, FC_INDEX, 0, &indice) != FcResultMatch) indice = 0;
    // Las caras de una fuente variable llevan la instancia en los 16 bits altos.
    return new Cara{std::move(ruta), indice & 0xFFFF, cadena(m, FC_FAMILY), codigo_juego};
}

// La mejor cara de fontconfig para esas familias (la primera, la más deseada), peso,
// inclinación, paso y escritura; nulo si no cubre el juego.
Cara* emparejar(const std::vector<std::string>& familias, int peso, bool cursiva, bool fijo, const Juego& j,
                int codigo_juego) {
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    for (const std::string& f : familias)
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.c_str()));
    if (peso > 0) FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(std::clamp(peso, 100, 1000)));
    FcPatternAddInteger(p, FC_SLANT, cursiva ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (fijo) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    if (j.idioma) FcPatternAddString(p, FC_LANG, reinterpret_cast<const FcChar8*>(j.idioma));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, p, &res);
    Cara* c = m && cubre(m, j) ? cara_de(m, codigo_juego) : nullptr;
    if (m) FcPatternDestroy(m);
    if (!c) {
        // Cualquier cara escalable que cubra el juego, en el orden de parecido de fontconfig.
        FcFontSet* fs = FcFontSort(nullptr, p, FcFalse, nullptr, &res);
        for (int i = 0; fs && !c && i < fs->nfont; ++i) {
            FcPattern* r = FcFontRenderPrepare(nullptr, p, fs->fonts[i]);
            if (r && cubre(r, j)) c = cara_de(r, codigo_juego);
            if (r) FcPatternDestroy(r);
        }
        if (fs) FcFontSetDestroy(fs);
    }
    FcPatternDestroy(p);
    return c;
}

const std::unordered_map<std::string, std::string>& familias_instaladas();

// Juegos que las Liberation cubren: latino, griego, turco, vietnamita, báltico, cirílico,
// centroeuropeo.
bool juego_de_liberation(int codigo) {
    constexpr int kCubiertos[] = {0, 1, 161, 162, 163, 186, 204, 238};
    return std::find(std::begin(kCubiertos), std::end(kCubiertos), codigo) != std::end(kCubiertos);
}

// Las estándar y sus iguales (Arial, Times New Roman, Courier New) con las Liberation de la
// carpeta propia, sin esperar a fontconfig: es lo que piden casi todos los PDF sin fuentes
// incrustadas, y así la primera página no lee su configuración.
Cara* liberation_propia(const std::vector<std::string>& claves, int peso, bool cursiva, int codigo_juego) {
    if (!juego_de_liberation(codigo_juego)) return nullptr;
    for (const std::string& k : claves) {
        const char* e = motor::familia_equivalente(k);
        // Sin pasar por un std::string temporal (la vista no le sobreviviría).
        const std::string_view f = e ? std::string_view(e) : std::string_view(k);
        const char* familia = f == "liberationsans"    ? "Sans"
                              : f == "liberationserif" ? "Serif"
                              : f == "liberationmono"  ? "Mono"
                                                       : nullptr;
        if (!familia) continue;
        const bool negrita = peso >= 600;
        const char* estilo = negrita && cursiva ? "BoldItalic" : negrita ? "Bold" : cursiva ? "Italic" : "Regular";
        std::string ruta = (motor::carpeta_fuentes_propias() /
                            (std::string("Liberation") + familia + "-" + estilo + ".ttf"))
                               .string();
        struct stat st{};
        if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        return new Cara{std::move(ruta), 0, std::string("Liberation ") + familia, codigo_juego};
    }
    return nullptr;
}

// La cara para una petición de PDFium: la familia pedida si está (por su nombre, sin la
// etiqueta ni el estilo, o por su sustituta conocida: Arial → Liberation Sans), si no la más
// parecida por peso, inclinación, serifa y juego de caracteres; y si ninguna de esas cubre el
// juego, cualquiera que lo cubra. Sólo las simbólicas y las estándar de símbolos se quedan sin
// cara si no hay una de su nombre: PDFium trae las suyas, y otra cara dibujaría otros signos.
Cara* buscar(int peso, bool cursiva, int codigo_juego, int paso, const char* cara) {
    const Juego& j = juego(codigo_juego);
    std::string_view nombre = cara ? motor::quitar_prefijo_subconjunto(cara) : std::string_view{};
    if (!motor::utf8::valido(nombre)) nombre = {};  // p. ej. un nombre en GB2312
    const bool simbolos = nombre == "Symbol" || nombre == "ZapfDingbats";
    if (simbolos) return nullptr;

    // «Arial,Bold», «Times-Roman», «TimesNewRomanPS-BoldItalicMT»: familia y estilo.
    std::string_view base = nombre, estilo;
    if (auto k = nombre.find_first_of(",-"); k != std::string_view::npos) {
        base = nombre.substr(0, k);
        estilo = nombre.substr(k + 1);
    }
    if (auto pe = motor::peso_de_estilo(estilo); pe && *pe > peso) peso = *pe;
    cursiva = cursiva || motor::cursiva_de_estilo(estilo);
    std::vector<std::string> claves;
    for (std::string_view n : {nombre, base}) {
        std::string k = motor::normalizar_nombre_fuente(n);
        for (std::string_view fin : {"", "mt", "ps"}) {
            if (!k.ends_with(fin) || k.size() <= fin.size()) continue;
            k.resize(k.size() - fin.size());
            if (!k.empty() && std::find(claves.begin(), claves.end(), k) == claves.end()) claves.push_back(k);
        }
    }
    if (Cara* c = liberation_propia(claves, peso, cursiva, codigo_juego)) return c;
    if (!iniciar_fontconfig()) return nullptr;
    std::vector<std::string> familias;
    const auto& instaladas = familias_instaladas();
    auto anadir = [&](const std::string& k) {
        if (auto it = instaladas.find(k); it != instaladas.end() &&
                                          std::find(familias.begin(), familias.end(), it->second) == familias.end())
            familias.push_back(it->second);
    };
    for (const std::string& k : claves) anadir(k);
    for (const std::string& k : claves)
        if (const char* e = motor::familia_equivalente(k)) anadir(e);
    const bool nombrada = !familias.empty();
    // Sin familia instalada, el nombre tal cual: fontconfig conoce otras sustitutas.
    if (!nombrada && !base.empty()) familias.emplace_back(base);
    if (j.codigo == kJuegoSimbolo) {
        // Una simbólica sólo por su nombre.
        if (!nombrada) return nullptr;
        FcPattern* p = FcPatternCreate();
        if (!p) return nullptr;
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(familias.front().c_str()));
        FcConfigSubstitute(nullptr, p, FcMatchPattern);
        FcDefaultSubstitute(p);
        FcResult res = FcResultNoMatch;
        FcPattern* m = FcFontMatch(nullptr, p, &res);
        FcPatternDestroy(p);
        Cara* c = m && cubre(m, j) && se_llama(m, motor::normalizar_nombre_fuente(familias.front()))
                      ? cara_de(m, codigo_juego)
                      : nullptr;
        if (m) FcPatternDestroy(m);
        return c;
    }
    const bool fijo = (paso & kPasoFijo) || motor::normalizar_nombre_fuente(base).find("mono") != std::string::npos ||
                      motor::normalizar_nombre_fuente(base).starts_with("courier");
    familias.emplace_back(fijo ? "monospace" : (paso & kPasoSerifa) ? "serif" : "sans-serif");
    return emparejar(familias, peso, cursiva, fijo, j, codigo_juego);
}

// Por el nombre exacto de una de las instaladas (de las que se le dieron a PDFium).
Cara* por_nombre_exacto(const char* cara) {
    if (!cara || !*cara || !iniciar_fontconfig()) return nullptr;
    FcPattern* p = FcPatternCreate();
    if (!p) return nullptr;
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(cara));
    FcPatternAddBool(p, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, p, FcMatchPattern);
    FcDefaultSubstitute(p);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, p, &res);
    FcPatternDestroy(p);
    if (!m) return nullptr;
    Cara* c = se_llama(m, motor::normalizar_nombre_fuente(cara)) ? cara_de(m, 1) : nullptr;
    FcPatternDestroy(m);
    return c;
}

// --- Retrollamadas ---------------------------------------------------------------------

void soltar(FPDF_SYSFONTINFO*) {}

// Cada nombre de familia instalada (TrueType u OpenType), normalizado, con su familia:
// para dar con «LiberationSans» o «NimbusMonoPS» aunque el PDF no lleve los espacios.
std::unordered_map<std::string, std::string> listar_familias() {
    std::unordered_map<std::string, std::string> r;
    if (!iniciar_fontconfig()) return r;
    FcPattern* p = FcPatternCreate();
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
    FcFontSet* fs = p && os ? FcFontList(nullptr, p, os) : nullptr;
    for (int i = 0; fs && i < fs->nfont; ++i) {
        FcPattern* f = fs->fonts[i];
        const std::string formato = cadena(f, FC_FONTFORMAT);
        if (formato != "TrueType" && formato != "CFF") continue;
        for (int k = 0;; ++k) {
            std::string familia = cadena(f, FC_FAMILY, k);
            if (familia.empty()) break;
            r.try_emplace(motor::normalizar_nombre_fuente(familia), std::move(familia));
        }
    }
    if (fs) FcFontSetDestroy(fs);
    if (os) FcObjectSetDestroy(os);
    if (p) FcPatternDestroy(p);
    return r;
}

// Se calcula una vez por proceso, cuando se pide la primera cara que no es de las propias:
// un documento con sólo las estándar no lee la configuración de fontconfig.
const std::unordered_map<std::string, std::string>& familias_instaladas() {
    static const std::unordered_map<std::string, std::string> r = listar_familias();
    return r;
}

// A PDFium no se le da la lista de instaladas: la usaría para elegir por su cuenta cuando
// MapFont no da cara, y MapFont siempre la da (salvo a las de símbolos, que PDFium trae).
void enumerar(FPDF_SYSFONTINFO*, void*) {}

// Lo elegido para cada petición, una vez por proceso: PDFium pide la misma cara para cada
// campo cuya apariencia rehace, y emparejar con fontconfig cuesta.
void* mapear(FPDF_SYSFONTINFO*, int peso, FPDF_BOOL cursiva, int codigo_juego, int paso,
             const char* cara, FPDF_BOOL*) {
    using Clave = std::tuple<int, bool, int, int, std::string>;
    static std::mutex cerrojo;
    static std::map<Clave, std::optional<Cara>> elegidas;
    Clave k{peso, cursiva != 0, codigo_juego, paso, cara ? cara : ""};
    std::lock_guard l(cerrojo);
    auto it = elegidas.find(k);
    if (it == elegidas.end()) {
        std::unique_ptr<Cara> c(buscar(peso, cursiva != 0, codigo_juego, paso, cara));
        it = elegidas.emplace(std::move(k), c ? std::optional<Cara>(*c) : std::nullopt).first;
    }
    return it->second ? new Cara(*it->second) : nullptr;
}

void* por_nombre(FPDF_SYSFONTINFO*, const char* cara) { return por_nombre_exacto(cara); }

// Los archivos de los que PDFium ha pedido trozos grandes, leídos una vez: al rehacer la
// apariencia de cada campo de un formulario vuelve a pedir la misma cara entera. Hasta 64 MB.
std::shared_ptr<const std::string> archivo_entero(const std::string& ruta, int fd) {
    constexpr uint64_t kMaximo = 64ull << 20;
    static std::mutex cerrojo;
    static std::map<std::string, std::shared_ptr<const std::string>> leidos;
    static uint64_t total = 0;
    std::lock_guard l(cerrojo);
    if (auto it = leidos.find(ruta); it != leidos.end()) return it->second;
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_size <= 0 || total + static_cast<uint64_t>(st.st_size) > kMaximo) return nullptr;
    auto d = std::make_shared<std::string>(static_cast<std::size_t>(st.st_size), '\0');
    if (!leer_en(fd, 0, reinterpret_cast<unsigned char*>(d->data()), d->size())) return nullptr;
    total += d->size();
    return leidos.emplace(ruta, std::move(d)).first->second;
}

unsigned long datos(FPDF_SYSFONTINFO*, void* fuente, unsigned int tabla, unsigned char* destino,
                    unsigned long tam) {
    if (!fuente) return 0;
    const auto* c = static_cast<const Cara*>(fuente);
    Archivo a(c->ruta);
    uint64_t pos = 0, n = 0;
    if (a.fd < 0 || !localizar(a.fd, *c, tabla, pos, n) || n > 0xFFFFFFFFu) return 0;
    // Con un búfer corto sólo se da el tamaño; lo que quepa se copia igualmente.
    if (!destino || tam == 0) return static_cast<unsigned long>(n);
    const auto k = static_cast<std::size_t>(std::min<uint64_t>(n, tam));
    if (k >= (1u << 16)) {
        if (auto todo = archivo_entero(c->ruta, a.fd); todo && pos + k <= todo->size()) {
            std::memcpy(destino, todo->data() + pos, k);
            return static_cast<unsigned long>(n);
        }
    }
    return leer_en(a.fd, pos, destino, k) ? static_cast<unsigned long>(n) : 0;
}

unsigned long nombre_cara(FPDF_SYSFONTINFO*, void* fuente, char* destino, unsigned long tam) {
    if (!fuente) return 0;
    const std::string& f = static_cast<const Cara*>(fuente)->familia;
    if (destino && tam > f.size()) std::memcpy(destino, f.c_str(), f.size() + 1);
    return static_cast<unsigned long>(f.size() + 1);
}

int juego_cara(FPDF_SYSFONTINFO*, void* fuente) {
    return fuente ? static_cast<const Cara*>(fuente)->juego : 0;
}

void borrar(FPDF_SYSFONTINFO*, void* fuente) { delete static_cast<Cara*>(fuente); }

}  // namespace

FPDF_SYSFONTINFO* fuentes_sistema_pdfium(void (*)(void*, const char*, int)) {
    static FPDF_SYSFONTINFO info{1, &soltar, &enumerar, &mapear, &por_nombre, &datos,
                                 &nombre_cara, &juego_cara, &borrar};
    return &info;
}

}  // namespace brevian::pdfium
