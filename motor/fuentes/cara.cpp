/*
 * Wraps a FreeType face held in memory and answers questions about its glyphs, widths and design
 * metrics, mostly scaled to thousandths of an em. The face and its bytes live in one shared core,
 * so copies of the class refer to the same face, and an object is usable once abrir has succeeded.
 * One process-wide lock and one FreeType library serve this class and the font catalogue.
 */
#include "motor/fuentes/cara.hpp"

#include <cmath>

#include <freetype/ftadvanc.h>
#include <freetype/tttables.h>

#include "motor/fuentes/freetype_comun.hpp"

namespace brevian::motor {

namespace ft {
// The mutex must be recursive: when abrir fails after creating its Nucleo, the destructor of that
// Nucleo locks again on a thread that already holds it.
std::recursive_mutex& cerrojo() {
    static std::recursive_mutex m;
    return m;
}
// Started once, on first use. A failed start is remembered as null, so callers test the result
// instead of retrying.
FT_Library biblioteca() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        return l;
    }();
    return lib;
}
}  // namespace ft

struct CaraTrueType::Nucleo {
    // FreeType reads from this buffer without copying it, so it must stay unchanged while cara is
    // open. The destructor closes the face before the string is freed.
    std::string bytes;
    uint32_t indice = 0;
    FT_Face cara = nullptr;
    ~Nucleo() {
        std::lock_guard l(ft::cerrojo());
        if (cara) FT_Done_Face(cara);
    }
};

Resultado<CaraTrueType> CaraTrueType::abrir(std::string bytes, uint32_t indice) {
    std::lock_guard l(ft::cerrojo());
    FT_Library lib = ft::biblioteca();
    if (!lib) return fallo("no se pudo iniciar FreeType");
    auto n = std::make_shared<Nucleo>();
    n->bytes = std::move(bytes);
    if (n->bytes.compare(0, 4, "ttcf") != 0) indice = 0;
    n->indice = indice;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(n->bytes.data()),
                           static_cast<FT_Long>(n->bytes.size()), static_cast<FT_Long>(indice), &n->cara) != 0) {
        n->cara = nullptr;
        return fallo("la fuente no se puede leer");
    }
    // Every conversion to thousandths divides by this value, so a face with zero is rejected here.
    if (n->cara->units_per_EM == 0) return fallo("la fuente no tiene unidades por em");
    CaraTrueType c;
    c.n_ = std::move(n);
    return c;
}

const std::string& CaraTrueType::bytes() const { return n_->bytes; }
uint32_t CaraTrueType::indice_cara() const { return n_->indice; }

uint32_t CaraTrueType::glifo(char32_t c) const {
    std::lock_guard l(ft::cerrojo());
    return FT_Get_Char_Index(n_->cara, c);
}

// With 2048 units per em, an advance of 1024 gives 1024 * 1000 / 2048 = 500. A failed lookup gives
// 0.
float CaraTrueType::avance(uint32_t g) const {
    std::lock_guard l(ft::cerrojo());
    FT_Fixed a = 0;
    if (FT_Get_Advance(n_->cara, g, FT_LOAD_NO_SCALE, &a) != 0) return 0;
    return static_cast<float>(a) * 1000.0f / static_cast<float>(n_->cara->units_per_EM);
}

uint32_t CaraTrueType::avance_en_unidades(uint32_t g) const {
    auto a = avance_diseno(g);
    return a && *a <= 0xFFFF ? *a : 0;
}

float CaraTrueType::anchura(const std::u32string& t) const {
    float s = 0;
    for (char32_t c : t) s += avance(glifo(c));
    return s;
}

uint16_t CaraTrueType::unidades_por_em() const { return n_->cara->units_per_EM; }
uint32_t CaraTrueType::num_glifos() const { return static_cast<uint32_t>(n_->cara->num_glyphs); }

std::string CaraTrueType::nombre_postscript() const {
    std::lock_guard l(ft::cerrojo());
    const char* p = FT_Get_Postscript_Name(n_->cara);
    std::string s = p ? p : "Fuente";
    std::string r;
    // Drops spaces, control and non-ASCII characters, PDF delimiters and '#', so the result can
    // stand in a PDF name: "Foo (Bold)" becomes "FooBold".
    for (char c : s)
        if (c > 32 && c < 127 && c != '/' && c != '(' && c != ')' && c != '[' && c != ']' &&
            c != '<' && c != '>' && c != '{' && c != '}' && c != '%' && c != '#')
            r.push_back(c);
    return r.empty() ? "Fuente" : r;
}

namespace {
int milesimas(const CaraTrueType::Nucleo& n, long v) {
    return static_cast<int>(std::lround(static_cast<double>(v) * 1000.0 / n.cara->units_per_EM));
}
}  // namespace

int CaraTrueType::ascendente() const { return milesimas(*n_, n_->cara->ascender); }
int CaraTrueType::descendente() const { return milesimas(*n_, n_->cara->descender); }
int CaraTrueType::altura_mayusculas() const {
    std::lock_guard l(ft::cerrojo());
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(n_->cara, FT_SFNT_OS2));
    // sCapHeight exists from version 2 of OS/2; without a positive value the ascender stands in.
    if (os2 && os2->version >= 2 && os2->sCapHeight > 0) return milesimas(*n_, os2->sCapHeight);
    return ascendente();
}
std::array<int, 4> CaraTrueType::caja() const {
    const FT_BBox& b = n_->cara->bbox;
    return {milesimas(*n_, b.xMin), milesimas(*n_, b.yMin), milesimas(*n_, b.xMax),
            milesimas(*n_, b.yMax)};
}
float CaraTrueType::angulo_cursiva() const {
    std::lock_guard l(ft::cerrojo());
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(n_->cara, FT_SFNT_POST));
    if (!post) return 0;
    // The angle is 16.16 fixed point: -786432 / 65536 = -12 degrees.
    return static_cast<float>(post->italicAngle) / 65536.0f;
}
bool CaraTrueType::monoespaciada() const { return FT_IS_FIXED_WIDTH(n_->cara); }
bool CaraTrueType::cursiva() const { return (n_->cara->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }
bool CaraTrueType::con_serifa() const {
    std::lock_guard l(ft::cerrojo());
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(n_->cara, FT_SFNT_OS2));
    return os2 && os2->panose[0] == 2 && os2->panose[1] >= 2 && os2->panose[1] <= 10;
}

std::optional<uint32_t> CaraTrueType::avance_diseno(uint32_t g) const {
    std::lock_guard l(ft::cerrojo());
    FT_Fixed a = 0;
    // Glyphs out of range and negative advances give nothing, which keeps them apart from a real
    // advance of 0.
    if (g >= static_cast<uint32_t>(n_->cara->num_glyphs) || FT_Get_Advance(n_->cara, g, FT_LOAD_NO_SCALE, &a) != 0 || a < 0)
        return std::nullopt;
    return static_cast<uint32_t>(a);
}

}  // namespace brevian::motor
