/*
 * Builds a catalogue of the fonts in the program's own folder and the system folders, and picks
 * from it a substitute for a wanted font. Folders are walked for font files, FreeType reads the
 * faces of each file, and the list is kept for the life of the process. The choice goes from names
 * to equivalent families to generic ones; style distance, glyph coverage and, when a sample is
 * given, text width decide between faces. Family names are compared in normalised form, and the
 * code that opens faces holds the ft::cerrojo() lock.
 */
#include "motor/src/fuentes/catalogo.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <freetype/ftadvanc.h>
#include <freetype/ftsnames.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>
#include <unicode/uchar.h>

#include "motor/base/formato.hpp"
#include "motor/src/fuentes/freetype_comun.hpp"
#include "motor/src/utf8.hpp"

#ifndef BREVIAN_FUENTES_DIR
// Fallback for when the build defines no folder; being relative, it depends on the working
// directory.
#define BREVIAN_FUENTES_DIR "fuentes"
#endif

namespace brevian::motor {

namespace fs = std::filesystem;

// An empty variable counts as unset. catalogo_fuentes keeps its first result, so a later change of
// the variable does not reach it.
fs::path carpeta_fuentes_propias() {
    if (const char* v = std::getenv("BREVIAN_FUENTES"); v && *v) return fs::path(v);
    return fs::path(BREVIAN_FUENTES_DIR);
}

// The order of the folders counts: it carries over to the catalogue, where the earlier of two
// equal candidates wins. Existence is not checked here, because recorrer_carpeta_fuentes returns
// at once from a folder it cannot open.
std::vector<fs::path> directorios_fuentes_sistema() {
    std::vector<fs::path> r;
    const char* home = std::getenv("HOME");
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d)
        r.push_back(fs::path(d) / "fonts");
    else if (home && *home)
        r.push_back(fs::path(home) / ".local/share/fonts");
    std::string dirs = "/usr/local/share:/usr/share";
    if (const char* d = std::getenv("XDG_DATA_DIRS"); d && *d) dirs = d;
    std::stringstream ss(dirs);
    for (std::string p; std::getline(ss, p, ':');)
        if (!p.empty()) r.push_back(fs::path(p) / "fonts");
    if (home && *home) r.push_back(fs::path(home) / ".fonts");
    return r;
}

void recorrer_carpeta_fuentes(const fs::path& carpeta, std::vector<fs::path>& archivos,
                              int profundidad) {
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec), fin;
    if (ec) return;
    for (; it != fin; it.increment(ec)) {
        if (ec) return;
        fs::path p = it->path();
        std::error_code ec2;
        bool carpeta_p = fs::is_directory(p, ec2);
        if (!ec2 && carpeta_p) {
            // The starting folder is level 0 and level 6 is the deepest one read. The limit also
            // ends the walk when a link points back to a parent folder.
            if (profundidad < 6) recorrer_carpeta_fuentes(p, archivos, profundidad + 1);
            continue;
        }
        std::string nombre = p.filename().string();
        auto punto = nombre.rfind('.');
        if (punto == std::string::npos || punto == 0) continue;
        std::string ext = nombre.substr(punto + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "ttf" || ext == "otf" || ext == "ttc") archivos.push_back(p);
    }
}

namespace {

// Returns the name with language id 1033 if there is one, otherwise the first that could be
// decoded. Records of another encoding, or with damaged text, are passed over instead of ending
// the search. The caller must hold the FreeType lock.
std::optional<std::string> nombre_sfnt(FT_Face cara, unsigned id) {
    std::optional<std::string> primero;
    FT_UInt n = FT_Get_Sfnt_Name_Count(cara);
    for (FT_UInt i = 0; i < n; ++i) {
        FT_SfntName r;
        if (FT_Get_Sfnt_Name(cara, i, &r) != 0 || r.name_id != id) continue;
        std::optional<std::string> t;
        if (r.platform_id == 0 || (r.platform_id == 3 && (r.encoding_id == 0 || r.encoding_id == 1))) {
            if (r.string_len % 2) continue;
            std::string s;
            bool ok = true;
            for (FT_UInt k = 0; k + 1 < r.string_len; k += 2) {
                char32_t u = (static_cast<char32_t>(r.string[k]) << 8) | r.string[k + 1];
                // Characters beyond 0xFFFF come as two units: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600. A half without its partner discards the whole record.
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (k + 3 >= r.string_len) { ok = false; break; }
                    char32_t lo = (static_cast<char32_t>(r.string[k + 2]) << 8) | r.string[k + 3];
                    if (lo < 0xDC00 || lo > 0xDFFF) { ok = false; break; }
                    u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                    k += 2;
                } else if (u >= 0xDC00 && u <= 0xDFFF) {
                    ok = false;
                    break;
                }
                utf8::anadir(s, u);
            }
            if (!ok) continue;
            t = std::move(s);
        } else if (r.platform_id == 1 && r.encoding_id == 0) {
            std::string s(reinterpret_cast<const char*>(r.string), r.string_len);
            // Bytes from 0x80 up are not UTF-8 as they stand, so a name that has them is skipped,
            // not converted.
            if (std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
                continue;
            t = std::move(s);
        } else {
            continue;
        }
        if (r.language_id == 1033) return t;
        if (!primero) primero = std::move(t);
    }
    return primero;
}

// With no buffer and a length of 0, FreeType just reports the size of the table, so nothing is
// loaded.
bool tiene_tabla(FT_Face cara, FT_ULong tag) {
    FT_ULong len = 0;
    return FT_Load_Sfnt_Table(cara, tag, 0, nullptr, &len) == 0;
}

uint16_t peso_de_estilo(std::string_view estilo) {
    std::string e = normalizar_nombre_fuente(estilo);
    struct P { const char* n; uint16_t p; };
    // The first match wins, so compound names must stay ahead of "bold" and "light": "Semi Bold
    // Italic" becomes "semibolditalic" and gives 600, but would give 700 if "bold" came first.
    static const P tabla[] = {{"extrabold", 800}, {"ultrabold", 800}, {"semibold", 600}, {"demibold", 600},
                              {"extralight", 200}, {"ultralight", 200}, {"black", 900}, {"heavy", 900},
                              {"bold", 700}, {"medium", 500}, {"light", 300}, {"thin", 100}};
    for (const auto& x : tabla)
        if (e.find(x.n) != std::string::npos) return x.p;
    return 400;
}

bool cursiva_de_estilo(std::string_view estilo) {
    std::string e = normalizar_nombre_fuente(estilo);
    return e.find("italic") != std::string::npos || e.find("oblique") != std::string::npos;
}

}  // namespace

// A file that cannot be opened gives an empty list; a face that is not sfnt or has no family name
// is left out. The lock covers the whole reading, because nombre_sfnt and tiene_tabla do not take
// it themselves.
std::vector<FuenteCatalogo> leer_archivo_fuente(const fs::path& ruta, bool incluida) {
    std::lock_guard l(ft::cerrojo());
    std::vector<FuenteCatalogo> r;
    FT_Library lib = ft::biblioteca();
    if (!lib) return r;
    FT_Face cara = nullptr;
    // Index -1 opens the file just to learn how many faces it holds; a collection has several, and
    // at most 256 are read.
    if (FT_New_Face(lib, ruta.c_str(), -1, &cara) != 0) return r;
    long caras = std::min<long>(cara->num_faces, 256);
    FT_Done_Face(cara);
    for (long i = 0; i < caras; ++i) {
        if (FT_New_Face(lib, ruta.c_str(), i, &cara) != 0) continue;
        if (!FT_IS_SFNT(cara)) {
            FT_Done_Face(cara);
            continue;
        }
        FuenteCatalogo f;
        // Name 16 comes first because it keeps under one family the weights that name 1 may split
        // into several.
        auto fam = nombre_sfnt(cara, 16);
        if (!fam || fam->empty()) fam = nombre_sfnt(cara, 1);
        if (!fam || fam->empty()) {
            FT_Done_Face(cara);
            continue;
        }
        f.familia = *fam;
        auto est = nombre_sfnt(cara, 17);
        if (!est) est = nombre_sfnt(cara, 2);
        f.estilo = est.value_or("");
        f.nombre_postscript = nombre_sfnt(cara, 6).value_or("");
        f.ruta_archivo = ruta;
        f.indice_cara = static_cast<uint32_t>(i);
        f.incluida = incluida;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(cara, FT_SFNT_OS2));
        bool os2_ok = os2 && os2->version <= 5 && os2->version != 0xFFFF;
        f.peso = os2_ok && os2->usWeightClass >= 100 && os2->usWeightClass <= 1000
                     ? os2->usWeightClass
                     : peso_de_estilo(f.estilo);
        // Bit 0x200 has a meaning only from version 4 of the table on. When neither bit is set the
        // style name still decides, so a face called "Oblique" counts as slanted.
        if (os2_ok && ((os2->fsSelection & 1) || ((os2->fsSelection & 0x200) && os2->version >= 4)))
            f.cursiva = true;
        else
            f.cursiva = cursiva_de_estilo(f.estilo);
        // A face without a usable OS/2 table keeps the FuenteCatalogo defaults for embedding and
        // serif class.
        if (os2_ok) {
            unsigned t = os2->fsType & 0xF;
            // From version 3 on, just the value 2 forbids embedding; in older tables, 0 or either
            // of the bits 4 and 8 allows it. So 6 is accepted in both, while 1 is accepted only
            // from version 3.
            f.incrustable = os2->version >= 3 ? t != 2 : (t == 0 || (t & 8) || (t & 4));
            // The second byte is read as a serif style only under this first value, since its
            // meaning depends on the first.
            if (os2->panose[0] == 2) {
                unsigned s = os2->panose[1];
                f.clase_serifa = s >= 2 && s <= 10 ? ClaseSerifa::ConSerifa
                                 : s >= 11 && s <= 13 ? ClaseSerifa::SinSerifa
                                                      : ClaseSerifa::Desconocida;
            }
        }
        auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(cara, FT_SFNT_POST));
        f.monoespaciada = post && post->isFixedPitch != 0;
        f.contornos_truetype = tiene_tabla(cara, TTAG_glyf) && tiene_tabla(cara, TTAG_loca);
        f.variable = tiene_tabla(cara, TTAG_fvar);
        FT_Done_Face(cara);
        r.push_back(std::move(f));
    }
    return r;
}

std::vector<FuenteCatalogo> cargar_catalogo_fuentes() {
    std::vector<FuenteCatalogo> r;
    std::vector<fs::path> propios;
    recorrer_carpeta_fuentes(carpeta_fuentes_propias(), propios, 0);
    for (const auto& p : propios)
        for (auto& f : leer_archivo_fuente(p, true)) r.push_back(std::move(f));
    std::vector<fs::path> sistema;
    for (const auto& d : directorios_fuentes_sistema()) recorrer_carpeta_fuentes(d, sistema, 0);
    for (const auto& p : sistema)
        for (auto& f : leer_archivo_fuente(p, false)) r.push_back(std::move(f));
    return r;
}

// The first call does the whole scan and later ones return the same list, so fonts installed
// meanwhile are not seen. The list does not change, so references to its entries stay valid.
const std::vector<FuenteCatalogo>& catalogo_fuentes() {
    static const std::vector<FuenteCatalogo> c = cargar_catalogo_fuentes();
    return c;
}

// Keeps letters and numbers in lower case and drops the rest: "Times New Roman,Bold" becomes
// "timesnewromanbold" and "Source Serif 4" becomes "sourceserif4".
std::string normalizar_nombre_fuente(std::string_view nombre) {
    std::string r;
    for (std::size_t i = 0; i < nombre.size();) {
        char32_t c = utf8::siguiente(nombre, i);
        auto cat = u_charType(static_cast<UChar32>(c));
        bool numero = cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) && !numero) continue;
        utf8::anadir(r, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    return r;
}

// Six capitals and a plus sign are removed if something follows them, so "ABCDEF+Arial" gives
// "Arial" and a bare "ABCDEF+" stays whole. The result is a view into the argument and must not
// outlive it.
std::string_view quitar_prefijo_subconjunto(std::string_view n) {
    if (n.size() > 7 && n[6] == '+' &&
        std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return n.substr(7);
    return n;
}

// Returns the whole file, so for a collection the caller still needs `indice_cara` to find the
// face.
Resultado<std::string> cargar_cara_fuente(const FuenteCatalogo& f) {
    std::ifstream in(f.ruta_archivo, std::ios::binary);
    if (!in) return fallo("leyendo {}: no se puede abrir", f.ruta_archivo.string());
    std::string datos((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return datos;
}

// Gives names without repeats, from most to least specific, the order in which
// elegir_fuente_sustituta tries them. "TimesNewRomanPSMT" gives "timesnewromanpsmt", then
// "timesnewroman", then "timesnew".
std::vector<std::string> nombres_candidatos_fuente(std::string_view base, std::string_view familia) {
    std::vector<std::string> r;
    auto poner = [&](std::string s) {
        if (!s.empty() && std::find(r.begin(), r.end(), s) == r.end()) r.push_back(std::move(s));
    };
    if (!familia.empty()) poner(normalizar_nombre_fuente(familia));
    std::string_view sin = quitar_prefijo_subconjunto(base);
    auto corte = sin.find_first_of(",-");
    std::string s = normalizar_nombre_fuente(sin.substr(0, corte));
    poner(s);
    static const char* sufijos[] = {"bolditalic", "boldoblique", "semibolditalic", "semibold",
                                    "demibold", "extrabold", "extralight", "bold", "italic",
                                    "oblique", "regular", "roman", "book", "medium", "light",
                                    "black", "heavy", "condensed", "psmt", "mt", "ps", "it"};
    for (bool otra = true; otra;) {
        otra = false;
        for (const char* suf : sufijos) {
            std::string_view v(suf);
            // At least three characters must remain, so a short name is not eaten up. After each
            // cut the table is searched again from the top, which removes stacked suffixes one by
            // one.
            if (s.size() >= v.size() + 3 && s.ends_with(v)) {
                s = std::string(s.substr(0, s.size() - v.size()));
                poner(s);
                otra = true;
                break;
            }
        }
    }
    return r;
}

FuenteDeseada fuente_deseada(std::string_view base, bool negrita, bool cursiva, ClaseSerifa clase) {
    FuenteDeseada d;
    auto nombres = nombres_candidatos_fuente(base);
    if (clase == ClaseSerifa::Desconocida) {
        std::string juntos;
        for (const auto& n : nombres) {
            // The space after each name keeps a word from matching across the end of one name and
            // the start of the next.
            juntos += n;
            juntos += ' ';
        }
        auto hay = [&](std::initializer_list<const char*> l) {
            for (const char* x : l)
                if (juntos.find(x) != std::string::npos) return true;
            return false;
        };
        if (hay({"serif", "times", "georgia", "garamond", "roman", "minion", "cambria", "book"}))
            clase = ClaseSerifa::ConSerifa;
        else if (hay({"sans", "arial", "helvetica", "verdana", "calibri", "inter", "roboto", "segoe",
                      "tahoma"}))
            clase = ClaseSerifa::SinSerifa;
    }
    std::string baja = normalizar_nombre_fuente(quitar_prefijo_subconjunto(base));
    bool simbolos = baja.find("symbol") != std::string::npos || baja.find("dingbats") != std::string::npos ||
                    baja.find("wingdings") != std::string::npos || baja.find("webdings") != std::string::npos;
    // Symbol fonts get no names, so the search skips the family steps and goes on to the generic
    // ones, where glyph coverage decides.
    if (!simbolos) d.nombres = std::move(nombres);
    d.clase_serifa = clase;
    d.peso = negrita ? 700 : 400;
    d.cursiva = cursiva;
    d.monoespaciada = baja.find("courier") != std::string::npos || baja.find("mono") != std::string::npos;
    return d;
}

namespace {

bool espacio_unicode(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Whitespace needs no glyph, so a text of spaces, or an empty one, is covered by any face that
// opens. Glyph index 0 means the character is missing.
bool cubre_texto(const FuenteCatalogo& f, const std::u32string& cars) {
    std::lock_guard l(ft::cerrojo());
    FT_Face cara = nullptr;
    if (FT_New_Face(ft::biblioteca(), f.ruta_archivo.c_str(), f.indice_cara, &cara) != 0) return false;
    bool ok = true;
    for (char32_t c : cars)
        if (!espacio_unicode(c) && FT_Get_Char_Index(cara, c) == 0) {
            ok = false;
            break;
        }
    FT_Done_Face(cara);
    return ok;
}

// The wrong slant costs as much as 300 units of weight. If bold italic is wanted, a regular italic
// and an upright bold both score 300, and the order of the list settles it.
int distancia_estilo(const FuenteCatalogo& f, const FuenteDeseada& d) {
    return std::abs(int(f.peso) - int(d.peso)) + (f.cursiva != d.cursiva ? 300 : 0);
}

std::optional<FuenteCatalogo> mejor_fuente_de_lista(std::vector<const FuenteCatalogo*> l,
                                                    const FuenteDeseada& d, const std::u32string& c) {
    // The stable sort keeps catalogue order between equal styles. Sorting first means that files
    // are opened from the closest style on, and just until one covers the text.
    std::stable_sort(l.begin(), l.end(), [&](auto* a, auto* b) {
        return distancia_estilo(*a, d) < distancia_estilo(*b, d);
    });
    for (auto* f : l)
        if (cubre_texto(*f, c)) return *f;
    return std::nullopt;
}

std::string float_corto(float v) {
    char b[64];
    auto [fin, ec] = std::to_chars(b, b + sizeof b, v);
    if (ec != std::errc()) return "NaN";
    std::string r(b, fin);
    if (r.find_first_of(".eEni") == std::string::npos) r += ".0";
    return r;
}

// `fam` must already be normalised; the match is exact, so "arial" does not find "arialnarrow".
std::vector<const FuenteCatalogo*> de_familia(const std::vector<const FuenteCatalogo*>& l,
                                              std::string_view fam, bool incluida) {
    std::vector<const FuenteCatalogo*> r;
    for (auto* f : l)
        if (f->incluida == incluida && normalizar_nombre_fuente(f->familia) == fam) r.push_back(f);
    return r;
}

const char* equivalente(std::string_view n) {
    struct E { const char* n; const char* f; };
    // Both columns must be written as normalizar_nombre_fuente leaves them, without spaces or
    // capitals, or the comparison cannot match.
    static const E tabla[] = {
        {"times", "liberationserif"}, {"tinos", "liberationserif"}, {"timesroman", "liberationserif"},
        {"nimbusroman", "liberationserif"}, {"timesnewroman", "liberationserif"},
        {"nimbusromno9l", "liberationserif"}, {"liberationserif", "liberationserif"},
        {"arial", "liberationsans"}, {"arimo", "liberationsans"}, {"helvetica", "liberationsans"},
        {"nimbussans", "liberationsans"}, {"nimbussansl", "liberationsans"},
        {"helveticaneue", "liberationsans"}, {"liberationsans", "liberationsans"},
        {"courier", "liberationmono"}, {"cousine", "liberationmono"}, {"couriernew", "liberationmono"},
        {"nimbusmono", "liberationmono"}, {"nimbusmonol", "liberationmono"},
        {"liberationmono", "liberationmono"}, {"notosans", "notosans"}, {"notoserif", "notoserif"},
        {"sourcesans", "sourcesans3"}, {"sourcesans3", "sourcesans3"}, {"sourcesanspro", "sourcesans3"},
        {"sourceserif", "sourceserif4"}, {"sourceserif4", "sourceserif4"},
        {"sourceserifpro", "sourceserif4"}, {"sourceserif4roman", "sourceserif4"},
        // Sustitutas métricas que Debian instala como fuentes del sistema.
        {"calibri", "carlito"}, {"cambria", "caladea"}};
    for (const auto& e : tabla)
        if (n == e.n) return e.f;
    return nullptr;
}

}  // namespace

// Gives the width of the text in em, as a plain sum of advances without kerning, or nothing if the
// face cannot be opened.
std::optional<float> anchura_en_fuente(const std::filesystem::path& ruta, uint32_t indice_cara,
                                       std::string_view texto) {
    std::lock_guard l(ft::cerrojo());
    FT_Face cara = nullptr;
    if (FT_New_Face(ft::biblioteca(), ruta.c_str(), indice_cara, &cara) != 0) return std::nullopt;
    float upem = cara->units_per_EM;
    float suma = 0;
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        FT_UInt g = FT_Get_Char_Index(cara, c);
        FT_Fixed av = 0;
        // Unscaled advances are in font units: 1139 in a face of 2048 units per em adds about
        // 0.556. A missing glyph or an advance out of range counts as half an em, so the text
        // still gets a width.
        if (g != 0 && upem > 0 && FT_Get_Advance(cara, g, FT_LOAD_NO_SCALE, &av) == 0 && av >= 0 && av <= 0xFFFF)
            suma += static_cast<float>(av) / upem;
        else
            suma += 0.5f;
    }
    FT_Done_Face(cara);
    return suma;
}

// Lower is better. A face 300 away in style, whose sample measures 11 em against a wanted 10,
// scores 0.3 + 0.1 = 0.4. Without a usable sample or a readable face it gets the maximum.
float puntuacion_fuente(const FuenteCatalogo& f, const FuenteDeseada& d) {
    constexpr float maximo = std::numeric_limits<float>::max();
    if (!d.muestra || !(d.anchura_muestra > 0)) return maximo;
    auto w = anchura_en_fuente(f.ruta_archivo, f.indice_cara, *d.muestra);
    if (!w) return maximo;
    float p = static_cast<float>(distancia_estilo(f, d)) / 1000 + std::fabs(*w / d.anchura_muestra - 1);
    // NaN cannot be ordered, and the sort in elegir_fuente_sustituta needs scores that can.
    return std::isnan(p) ? maximo : p;
}

std::string linea_traza_candidata(const FuenteCatalogo& f, const FuenteDeseada& d) {
    std::optional<float> w;
    if (d.muestra) w = anchura_en_fuente(f.ruta_archivo, f.indice_cara, *d.muestra);
    char a[64], p[64];
    std::snprintf(a, sizeof a, "%.2f", static_cast<double>(d.anchura_muestra));
    std::snprintf(p, sizeof p, "%.3f", static_cast<double>(puntuacion_fuente(f, d)));
    return formatear("[fuentes]   candidata {} {}: anchura {} (original {} em), puntuación {}", f.familia,
                     f.estilo, w ? "Some(" + float_corto(*w) + ")" : std::string("None"), std::string(a),
                     std::string(p));
}

std::optional<FuenteSustituta> elegir_fuente_sustituta(const std::vector<FuenteCatalogo>& catalogo,
                                                       const FuenteDeseada& d,
                                                       const std::u32string& cars) {
    std::vector<const FuenteCatalogo*> cand;
    // Faces without glyf outlines, variable fonts and those that forbid embedding are out in every
    // later step. `cand` points into `catalogo`, but what is returned is a copy.
    for (const auto& f : catalogo)
        if (f.contornos_truetype && !f.variable && f.incrustable) cand.push_back(&f);
    // A more specific name is tried in both the system and the bundled fonts before the next name
    // gets a turn.
    for (const auto& n : d.nombres) {
        if (auto f = mejor_fuente_de_lista(de_familia(cand, n, false), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::MismaFamiliaSistema};
        if (auto f = mejor_fuente_de_lista(de_familia(cand, n, true), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::MismaFamiliaIncluida};
    }
    for (const auto& n : d.nombres) {
        const char* e = equivalente(n);
        if (!e) continue;
        // Here the bundled fonts go before the system ones, the reverse of the search by own name.
        if (auto f = mejor_fuente_de_lista(de_familia(cand, e, true), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaEquivalente};
        if (auto f = mejor_fuente_de_lista(de_familia(cand, e, false), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaEquivalente};
    }
    // A monospaced request overrides the serif class, and an unknown class falls to the serif
    // families.
    std::vector<const char*> genericas;
    if (d.monoespaciada)
        genericas = {"liberationmono"};
    else if (d.clase_serifa == ClaseSerifa::SinSerifa)
        genericas = {"sourcesans3", "notosans", "liberationsans"};
    else
        genericas = {"sourceserif4", "notoserif", "liberationserif"};
    std::vector<FuenteCatalogo> reunidas;
    // Each generic family gives at most one face, its closest style that covers the text, so the
    // width comparison below is between families.
    for (const char* g : genericas)
        if (auto f = mejor_fuente_de_lista(de_familia(cand, g, true), d, cars)) reunidas.push_back(std::move(*f));
    if (d.muestra && d.anchura_muestra > 0 && reunidas.size() > 0) {
        if (std::getenv("BREVIAN_TRAZA_FUENTES"))
            for (const auto& f : reunidas) std::cerr << linea_traza_candidata(f, d) << '\n';
        // The index travels with its score to find the face after sorting. Equal scores keep the
        // order of `genericas`, whose first family is also the choice when there is no sample.
        std::vector<std::pair<float, std::size_t>> orden;
        for (std::size_t i = 0; i < reunidas.size(); ++i) orden.emplace_back(puntuacion_fuente(reunidas[i], d), i);
        std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return FuenteSustituta{std::move(reunidas[orden.front().second]), NivelSustitucion::FamiliaGenerica};
    }
    if (!reunidas.empty()) return FuenteSustituta{std::move(reunidas.front()), NivelSustitucion::FamiliaGenerica};
    // When no generic family covers the text, the closest bundled face that does is taken, and
    // failing that the closest of all the candidates. An empty result means that none of them
    // covers it.
    std::vector<const FuenteCatalogo*> propias;
    for (auto* f : cand)
        if (f->incluida) propias.push_back(f);
    if (auto f = mejor_fuente_de_lista(propias, d, cars))
        return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaGenerica};
    if (auto f = mejor_fuente_de_lista(cand, d, cars))
        return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaGenerica};
    return std::nullopt;
}

}  // namespace brevian::motor
