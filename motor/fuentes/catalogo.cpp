/*
 * Finds font files on disk, reads the properties of their faces into a catalogue and picks from it
 * a substitute for a font named in a PDF. Reading goes from folders to files, then to raw table
 * directories, and then to FreeType, which fills one entry per usable face. Choosing turns the PDF
 * name into normalised candidate names plus weight, slant and class, and tries ever looser levels
 * until a face covers the needed characters. The catalogue is built once and shared, and its order
 * breaks ties between equally close faces. FreeType work runs under the common lock.
 */
#include "motor/fuentes/catalogo.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <memory>
#include <cmath>
#include <cstdio>
#include <limits>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <freetype/ftadvanc.h>
#include <freetype/ftcid.h>
#include <freetype/ftsnames.h>
#include <freetype/tttables.h>
#include <freetype/tttags.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "motor/base/archivo.hpp"
#include "motor/base/formato.hpp"
#include "motor/fuentes/freetype_comun.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/fuentes/subconjunto.hpp"
#include "motor/comun/utf8.hpp"

#ifndef BREVIAN_FUENTES_DIR
#define BREVIAN_FUENTES_DIR "fuentes"
#endif

namespace brevian::motor {

namespace fs = std::filesystem;

// A non-empty environment variable wins over the path fixed at build time. The cached catalogue
// reads it once, so a later change does not affect catalogo_fuentes.
fs::path carpeta_fuentes_propias() {
    if (const char* v = std::getenv("BREVIAN_FUENTES"); v && *v) return fs::path(v);
    return fs::path(BREVIAN_FUENTES_DIR);
}

// Follows the XDG variables with their usual defaults; ~/.local/share/fonts is used just when
// XDG_DATA_HOME is unset or empty. Empty pieces are skipped: "/a::/b" gives /a/fonts and /b/fonts.
// The order carries over to the catalogue.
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
            // Starting from depth 0, folders down to depth 6 are read. The limit also ends the
            // descent when a symbolic link leads back to a parent folder.
            if (profundidad < 6) recorrer_carpeta_fuentes(p, archivos, profundidad + 1);
            continue;
        }
        std::string nombre = p.filename().string();
        auto punto = nombre.rfind('.');
        // A name without a dot, or whose last dot is its first character, as in ".ttf", has no
        // extension here and is skipped.
        if (punto == std::string::npos || punto == 0) continue;
        std::string ext = nombre.substr(punto + 1);
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "ttf" || ext == "otf" || ext == "ttc") archivos.push_back(p);
    }
}

namespace {

// Font files store numbers with the high byte first: the bytes 00 01 00 00 read by be32 give
// 0x00010000.
uint32_t be16(const unsigned char* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const unsigned char* p) { return (be16(p) << 16) | be16(p + 2); }

bool tag_es(const unsigned char* p, const char* t) { return std::memcmp(p, t, 4) == 0; }

// Lo que el directorio de una cara dice de sus tablas.
struct DirectorioCara {
    bool glyf = false, loca = false, fvar = false, cff = false;
    // A table missing from the directory has no entry, so looking up a key also tells whether the
    // table exists. The lengths are the declared ones, not checked against the file.
    std::map<std::string, uint32_t> longitudes;  // OS/2, name y post
};

constexpr uint32_t kMaxTabla = 4u << 20;

// The caller must have checked that o + 1 is inside the string.
uint16_t u16_de(const std::string& t, std::size_t o) {
    return static_cast<uint16_t>((static_cast<uint8_t>(t[o]) << 8) | static_cast<uint8_t>(t[o + 1]));
}

// Tabla entera por FreeType, o nada si falta o pasa de 4 MiB.
std::optional<std::string> tabla_cruda(FT_Face cara, FT_ULong tag) {
    FT_ULong len = 0;
    // With a null buffer and length 0, FreeType just reports the table size. The size is checked
    // against the limit before memory is reserved; an empty table gives an empty string, not
    // nothing.
    if (FT_Load_Sfnt_Table(cara, tag, 0, nullptr, &len) != 0 || len > kMaxTabla) return std::nullopt;
    std::string t(len, '\0');
    if (len && FT_Load_Sfnt_Table(cara, tag, 0, reinterpret_cast<FT_Byte*>(t.data()), &len) != 0) return std::nullopt;
    return t;
}

// ¿Se puede fiar de OS/2? Versión 0 a 5 con la longitud que pide cada una.
bool os2_legible(const std::optional<std::string>& t) {
    // Indexed by version, so the v <= 5 test must come before the lookup. A version 3 table of 90
    // bytes is refused because 96 are needed.
    static const std::size_t minimo[] = {78, 86, 96, 96, 96, 100};
    if (!t || t->size() < 2) return false;
    uint16_t v = u16_de(*t, 0);
    return v <= 5 && t->size() >= minimo[v];
}

bool post_legible(const std::optional<std::string>& t) {
    if (!t || t->size() < 32) return false;
    uint32_t v = (uint32_t{u16_de(*t, 0)} << 16) | u16_de(*t, 2);
    if (v != 0x00010000 && v != 0x00020000 && v != 0x00025000 && v != 0x00030000 && v != 0x00040000) return false;
    if (v == 0x00020000) {
        if (t->size() < 34) return false;
        // Version 2 lists a 16-bit index per glyph after the first 34 bytes: with 100 glyphs the
        // table needs at least 34 + 200 = 234 bytes.
        return 34 + 2 * std::size_t{u16_de(*t, 32)} <= t->size();
    }
    return true;
}

ClaseSerifa clase_de_panose(const std::optional<std::string>& os2) {
    // Bytes 32 and 33 of OS/2 are the first two PANOSE digits. The second describes serifs just
    // when the first is 2 (Latin text), so other families stay unknown.
    if (!os2 || os2->size() < 34 || static_cast<uint8_t>((*os2)[32]) != 2) return ClaseSerifa::Desconocida;
    unsigned s = static_cast<uint8_t>((*os2)[33]);
    return s >= 2 && s <= 10 ? ClaseSerifa::ConSerifa : s >= 11 && s <= 13 ? ClaseSerifa::SinSerifa : ClaseSerifa::Desconocida;
}

std::string minusculas(std::string_view t) {
    std::string r(t);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// Directorios de las caras del archivo, como los lee el catálogo: cualquier fallo de lectura
// deja el archivo sin caras.
std::optional<std::vector<DirectorioCara>> leer_directorios(const fs::path& ruta) {
    if (!abrir_para_leer(ruta, kMaxArchivoFuente)) return std::nullopt;
    std::ifstream in(ruta, std::ios::binary);
    if (!in) return std::nullopt;
    // Succeeds when all n bytes were read. After a failure the stream stays in error, which is why
    // callers give up at once.
    auto leer = [&](uint64_t pos, std::size_t n, unsigned char* buf) {
        in.seekg(static_cast<std::streamoff>(pos));
        return static_cast<bool>(in.read(reinterpret_cast<char*>(buf), static_cast<std::streamsize>(n)));
    };
    unsigned char cab[12];
    if (!leer(0, 12, cab)) return std::nullopt;
    // A plain font has a single directory at the start of the file; a collection replaces this
    // list with its own offsets, at most 256.
    std::vector<uint32_t> inicios{0};
    if (tag_es(cab, "ttcf")) {
        uint32_t n = std::min<uint32_t>(be32(cab + 8), 256);
        std::vector<unsigned char> offs(4 * std::size_t{n});
        if (n && !leer(12, offs.size(), offs.data())) return std::nullopt;
        inicios.clear();
        for (uint32_t i = 0; i < n; ++i) inicios.push_back(be32(offs.data() + 4 * i));
    }
    std::vector<DirectorioCara> r;
    for (uint32_t ini : inicios) {
        unsigned char ot[12];
        if (!leer(ini, 12, ot)) return std::nullopt;
        std::size_t n = be16(ot + 4);
        std::vector<unsigned char> regs(16 * n);
        // The sum is done in 64 bits so that an offset near the 32-bit limit does not wrap round
        // to the start of the file.
        if (n && !leer(uint64_t{ini} + 12, regs.size(), regs.data())) return std::nullopt;
        DirectorioCara d;
        for (std::size_t i = 0; i < n; ++i) {
            // A record has 16 bytes: tag, checksum, offset and length, four each. That is why the
            // length is read at t + 12.
            const unsigned char* t = regs.data() + 16 * i;
            d.glyf |= tag_es(t, "glyf");
            d.loca |= tag_es(t, "loca");
            d.fvar |= tag_es(t, "fvar");
            d.cff |= tag_es(t, "CFF ");
            if (tag_es(t, "OS/2") || tag_es(t, "name") || tag_es(t, "post"))
                d.longitudes[std::string(reinterpret_cast<const char*>(t), 4)] = be32(t + 12);
        }
        // One entry is added per directory, in order, so the position in this vector is also the
        // face index given to FreeType later.
        r.push_back(std::move(d));
    }
    return r;
}

}  // namespace

// Goes through the name records with this id and returns the first decodable one in language 1033
// (US English). Failing that, it returns the first decodable one in another language. Records that
// cannot be decoded are skipped, so one bad entry does not hide a good one after it.
std::optional<std::string> leer_nombre_fuente(FT_Face cara, uint16_t id) {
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
                if (u >= 0xD800 && u <= 0xDBFF) {
                    if (k + 3 >= r.string_len) { ok = false; break; }
                    char32_t lo = (static_cast<char32_t>(r.string[k + 2]) << 8) | r.string[k + 3];
                    if (lo < 0xDC00 || lo > 0xDFFF) { ok = false; break; }
                    // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    // The extra step of k skips the low half, which would otherwise be taken as an
                    // unpaired surrogate.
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
            // Macintosh Roman matches ASCII just below 0x80, so a record with higher bytes is
            // skipped rather than copied as if it were UTF-8.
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

// Builds the entries of one file. The directories are read first without FreeType; then each face
// is opened under the lock. A face that lacks a usable name table or family name, or does not open
// as SFNT, is skipped without losing the others.
std::vector<FuenteCatalogo> leer_archivo_fuente(const fs::path& ruta, bool incluida) {
    std::vector<FuenteCatalogo> r;
    auto dirs = leer_directorios(ruta);
    if (!dirs) return r;
    std::lock_guard l(ft::cerrojo());
    FT_Library lib = ft::biblioteca();
    if (!lib) return r;
    for (std::size_t i = 0; i < dirs->size(); ++i) {
        const DirectorioCara& d = (*dirs)[i];
        auto larga = [&](const char* t) {
            auto it = d.longitudes.find(t);
            return it != d.longitudes.end() && it->second > kMaxTabla;
        };
        // Checked before opening the face, because without names it cannot be matched to anything,
        // and an oversized table is not worth loading.
        if (!d.longitudes.count("name") || larga("name")) continue;
        FT_Face cara = nullptr;
        if (FT_New_Face(lib, ruta.c_str(), static_cast<FT_Long>(i), &cara) != 0) continue;
        // Closes the face on each continue below. It is declared after the lock, so the face is
        // closed while the lock is still held.
        std::unique_ptr<FT_FaceRec_, decltype(&FT_Done_Face)> guarda(cara, &FT_Done_Face);
        if (!FT_IS_SFNT(cara)) continue;
        // Name 16 is the typographic family and name 1 the older one, which may include part of
        // the style: "Foo" against "Foo Light". Names 17 and 2 are the matching pair for the
        // style.
        auto fam = leer_nombre_fuente(cara, 16);
        if (!fam || fam->empty()) fam = leer_nombre_fuente(cara, 1);
        if (!fam || fam->empty()) continue;
        FuenteCatalogo f;
        f.ruta_archivo = ruta;
        f.familia = *fam;
        auto est = leer_nombre_fuente(cara, 17);
        if (!est) est = leer_nombre_fuente(cara, 2);
        f.estilo = est.value_or("");
        f.nombre_postscript = leer_nombre_fuente(cara, 6).value_or("");
        f.indice_cara = static_cast<uint32_t>(i);
        f.incluida = incluida;
        std::optional<std::string> os2 = larga("OS/2") ? std::nullopt : tabla_cruda(cara, TTAG_OS2);
        auto* t = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(cara, FT_SFNT_OS2));
        // FreeType's parsed table is used once the raw one has passed the version and length test;
        // otherwise weight and slant come from the style name.
        bool legible = t && os2_legible(os2);
        f.peso = legible && t->usWeightClass >= 100 && t->usWeightClass <= 1000
                     ? t->usWeightClass
                     : peso_de_estilo(f.estilo).value_or(400);
        // Bit 0 marks italic. Bit 9 (0x200) marks oblique and has a meaning from version 4 on,
        // hence the extra test.
        if (legible && ((t->fsSelection & 1) || ((t->fsSelection & 0x200) && t->version >= 4)))
            f.cursiva = true;
        else
            f.cursiva = cursiva_de_estilo(f.estilo);
        if (legible) {
            unsigned tipo = t->fsType & 0xF;
            // From version 3 just the exact value 2 (restricted) forbids embedding. Before that,
            // the bits could be combined and a permission bit is enough: 6 is accepted for its bit
            // 4, while 3 is refused in version 2 but accepted in version 3.
            f.incrustable = t->version >= 3 ? tipo != 2 : (tipo == 0 || (tipo & 8) || (tipo & 4));
        }
        f.clase_serifa = clase_de_panose(os2);
        auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(cara, FT_SFNT_POST));
        f.monoespaciada = post && !larga("post") && post_legible(tabla_cruda(cara, TTAG_post)) && post->isFixedPitch != 0;
        f.contornos_truetype = d.glyf && d.loca;
        FT_Bool con_cid = 0;
        // CFF counts when there are no TrueType outlines and FreeType confirms that the face is
        // not CID-keyed; a failed query counts as not usable.
        f.contornos_cff = !f.contornos_truetype && d.cff &&
                          FT_Get_CID_Is_Internally_CID_Keyed(cara, &con_cid) == 0 && !con_cid;
        f.variable = d.fvar;
        r.push_back(std::move(f));
    }
    return r;
}

// Own fonts go in before the system ones. Later sorts are stable, so between equally close faces
// the one read first wins.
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

// The first call reads the disk and later ones return the same vector, so pointers into it stay
// valid while the program runs. Fonts installed afterwards do not appear.
const std::vector<FuenteCatalogo>& catalogo_fuentes() {
    static const std::vector<FuenteCatalogo> c = cargar_catalogo_fuentes();
    return c;
}

// Keeps letters and numbers, in lower case: "Times New Roman" becomes "timesnewroman" and "Source
// Sans 3" becomes "sourcesans3". Family comparisons and the equivalence table depend on this form,
// so a change here must be matched there.
std::string normalizar_nombre_fuente(std::string_view nombre) {
    std::string r;
    for (std::size_t i = 0; i < nombre.size();) {
        char32_t c = utf8::siguiente(nombre, i);
        auto cat = u_charType(static_cast<UChar32>(c));
        // Digits do not have the alphabetic property, so number categories are tested apart;
        // otherwise "sourcesans3" would lose its 3.
        bool numero = cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) && !numero) continue;
        // Minúscula completa: puede dar más de un carácter (İ → i̇).
        UChar ent[2], sal[8];
        int32_t n_ent = 0;
        U16_APPEND_UNSAFE(ent, n_ent, static_cast<UChar32>(c));
        UErrorCode e = U_ZERO_ERROR;
        int32_t n = u_strToLower(sal, 8, ent, n_ent, "", &e);
        // If full lowering fails or does not fit in the buffer, the one-to-one lower case is used,
        // so the character is still kept.
        if (U_FAILURE(e) || n > 8) {
            utf8::anadir(r, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
            continue;
        }
        for (int32_t k = 0; k < n;) {
            UChar32 m;
            U16_NEXT(sal, k, n, m);
            utf8::anadir(r, static_cast<char32_t>(m));
        }
    }
    return r;
}

// "ABCDEF+Arial" gives "Arial", while "ABCDEF+" alone stays as it is because nothing would be
// left. The result is a view of the argument and must not outlive it.
std::string_view quitar_prefijo_subconjunto(std::string_view n) {
    if (n.size() > 7 && n[6] == '+' &&
        std::all_of(n.begin(), n.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return n.substr(7);
    return n;
}

Resultado<std::string> cargar_cara_fuente(const FuenteCatalogo& f) {
    auto datos = leer_archivo_entero(f.ruta_archivo, kMaxArchivoFuente);
    if (!datos) return fallo("leyendo {}: {}", f.ruta_archivo.string(), datos.error().texto());
    return cara_de_coleccion(*datos, f.indice_cara);
}

// Lists names from most to least specific: the family, the base name up to its first comma or
// hyphen, and that name with style endings removed one by one. "ABCDEF+TimesNewRomanPS-BoldMT"
// gives "timesnewromanps", "timesnewroman" and "timesnew". The order matters, since the chooser
// tries them in turn.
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
            // At least three characters must remain: "arialmt" is cut to "arial", but "abmt" is
            // left whole. Each cut shortens the name and restarts the search, so the loop ends.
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

FuenteDeseada fuente_deseada_de_pdf(std::string_view nombre_sin_prefijo, std::optional<std::string_view> familia,
                                    uint16_t peso, bool monoespaciada, bool cursiva, ClaseSerifa clase) {
    FuenteDeseada d;
    auto nombres = nombres_candidatos_fuente(nombre_sin_prefijo, familia.value_or(std::string_view{}));
    if (clase == ClaseSerifa::Desconocida) {
        std::string juntos;
        // The space between names prevents a match that straddles two of them.
        for (const auto& n : nombres) juntos += (juntos.empty() ? "" : " ") + n;
        auto hay = [&](std::initializer_list<const char*> l) {
            for (const char* x : l)
                if (juntos.find(x) != std::string::npos) return true;
            return false;
        };
        // The serif list goes first, so a name that matches both lists counts as serif. With no
        // match the class stays unknown.
        if (hay({"serif", "times", "georgia", "garamond", "roman", "minion", "cambria", "book"}))
            clase = ClaseSerifa::ConSerifa;
        else if (hay({"sans", "arial", "helvetica", "verdana", "calibri", "inter", "roboto", "segoe", "tahoma"}))
            clase = ClaseSerifa::SinSerifa;
    }
    std::string baja = minusculas(nombre_sin_prefijo);
    bool simbolos = baja.find("symbol") != std::string::npos || baja.find("dingbats") != std::string::npos ||
                    baja.find("wingdings") != std::string::npos || baja.find("webdings") != std::string::npos;
    // For symbol fonts the name list stays empty, so the chooser skips the family and equivalence
    // levels and goes straight to the generic ones.
    if (!simbolos) d.nombres = std::move(nombres);
    d.clase_serifa = clase;
    d.peso = peso;
    d.monoespaciada = monoespaciada;
    d.cursiva = cursiva;
    return d;
}

FuenteDeseada fuente_deseada_de_pdf(const FuentePdf& f) {
    std::optional<std::string_view> familia;
    if (f.familia) familia = *f.familia;
    return fuente_deseada_de_pdf(f.nombre_sin_prefijo, familia, f.peso, f.monoespaciada, f.cursiva, f.clase_serifa);
}

std::vector<std::string> nombres_candidatos_fuente(const FuentePdf& f) {
    return nombres_candidatos_fuente(f.nombre_sin_prefijo, f.familia ? std::string_view(*f.familia) : std::string_view{});
}

FuenteDeseada fuente_deseada(std::string_view base, bool negrita, bool cursiva, ClaseSerifa clase) {
    std::string_view sin = quitar_prefijo_subconjunto(base);
    std::string baja = minusculas(sin);
    bool mono = baja.find("courier") != std::string::npos || baja.find("mono") != std::string::npos;
    return fuente_deseada_de_pdf(sin, std::nullopt, negrita ? 700 : 400, mono, cursiva, clase);
}

// A slant mismatch weighs as much as 300 points of weight. If bold italic (700) is wanted, a 400
// italic and a 700 upright both score 300, and list order decides.
int distancia_estilo(const FuenteCatalogo& f, const FuenteDeseada& d) {
    return std::abs(int(f.peso) - int(d.peso)) + (f.cursiva != d.cursiva ? 300 : 0);
}

// Filters out variable fonts, those that may not be embedded, and CFF ones when HarfBuzz is not
// available. The pointers refer to the given catalogue, which must outlive them.
std::vector<const FuenteCatalogo*> fuentes_candidatas(const std::vector<FuenteCatalogo>& catalogo) {
    std::vector<const FuenteCatalogo*> r;
    for (const auto& f : catalogo)
        if ((f.contornos_truetype || (f.contornos_cff && harfbuzz_disponible())) && !f.variable && f.incrustable)
            r.push_back(&f);
    return r;
}

// The requested family must already be normalised; just the catalogue side is normalised here.
std::vector<const FuenteCatalogo*> fuentes_de_familia(const std::vector<const FuenteCatalogo*>& l,
                                                      std::string_view familia, bool incluida) {
    std::vector<const FuenteCatalogo*> r;
    for (auto* f : l)
        if (f->incluida == incluida && normalizar_nombre_fuente(f->familia) == familia) r.push_back(f);
    return r;
}

std::vector<const FuenteCatalogo*> fuentes_preferidas(const std::vector<const FuenteCatalogo*>& l) {
    std::vector<const FuenteCatalogo*> r;
    for (auto* f : l)
        if (f->incluida) r.push_back(f);
    return r;
}

std::optional<FuenteCatalogo> mejor_fuente_de_lista(std::vector<const FuenteCatalogo*> l, const FuenteDeseada& d,
                                                    const std::u32string& cars) {
    // Sorting by closeness first means that coverage is checked until the first face that passes.
    // The list is taken by value, so the caller's order does not change.
    std::stable_sort(l.begin(), l.end(),
                     [&](auto* a, auto* b) { return distancia_estilo(*a, d) < distancia_estilo(*b, d); });
    for (auto* f : l)
        if (cubre_texto(f->ruta_archivo, f->indice_cara, cars)) return *f;
    return std::nullopt;
}

// Gives at most one included face per family, in the order of the families. That order decides
// when there is no sample width to compare.
std::vector<FuenteCatalogo> mejores_de_familias(const std::vector<std::string>& familias,
                                                const std::vector<const FuenteCatalogo*>& candidatas,
                                                const FuenteDeseada& d, const std::u32string& cars) {
    std::vector<FuenteCatalogo> r;
    for (const auto& fam : familias)
        if (auto f = mejor_fuente_de_lista(fuentes_de_familia(candidatas, fam, true), d, cars)) r.push_back(std::move(*f));
    return r;
}

namespace {

std::string float_corto(float v) {
    std::string r = decimal(v);
    if (std::isfinite(v) && r.find('.') == std::string::npos) r += ".0";
    return r;
}

// Orden total de los float (IEEE 754): los NaN al final.
int32_t clave_total(float v) {
    int32_t i;
    std::memcpy(&i, &v, sizeof i);
    // For negative values this flips the 31 low bits, so a more negative float gets a smaller
    // integer: the key of -2.0 falls below that of -1.0. Positive values keep their bits.
    return i ^ static_cast<int32_t>(static_cast<uint32_t>(i >> 31) >> 1);
}

}  // namespace

// Keys and results are normalised names, compared whole: "couriernew" is found, "couriernewps" is
// not. Names without an equivalent give null.
const char* familia_equivalente(std::string_view n) {
    struct E { const char* n; const char* f; };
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

// Returns the width in em, without kerning. A missing glyph or an unusable advance counts as half
// an em: with 1000 units per em, advances of 500 and 250 plus a missing glyph give 0.5 + 0.25 +
// 0.5 = 1.25.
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
        if (g != 0 && upem > 0 && FT_Get_Advance(cara, g, FT_LOAD_NO_SCALE, &av) == 0 && av >= 0 && av <= 0xFFFF)
            suma += static_cast<float>(av) / upem;
        else
            suma += 0.5f;
    }
    FT_Done_Face(cara);
    return suma;
}

// Lower is better: style distance over 1000 plus the relative width error. A distance of 300 and a
// width of 5.5 against 5.0 give 0.3 + 0.1 = 0.4. Without a sample, a positive width or a readable
// face, the result is the largest float, which sorts last.
float puntuacion_fuente(const FuenteCatalogo& f, const FuenteDeseada& d) {
    constexpr float maximo = std::numeric_limits<float>::max();
    if (!d.muestra || !(d.anchura_muestra > 0)) return maximo;
    auto w = anchura_en_fuente(f.ruta_archivo, f.indice_cara, *d.muestra);
    if (!w) return maximo;
    float p = static_cast<float>(distancia_estilo(f, d)) / 1000 + std::fabs(*w / d.anchura_muestra - 1);
    return std::isnan(p) ? maximo : p;
}

std::string linea_traza_candidata(const FuenteCatalogo& f, const FuenteDeseada& d) {
    std::optional<float> w;
    if (d.muestra) w = anchura_en_fuente(f.ruta_archivo, f.indice_cara, *d.muestra);
    return formatear("  candidata {} {}: anchura {} (original {} em), puntuación {}", f.familia,
                     f.estilo, w ? "Some(" + float_corto(*w) + ")" : std::string("None"), decimal(d.anchura_muestra, 2),
                     decimal(puntuacion_fuente(f, d), 3));
}

std::optional<FuenteSustituta> elegir_fuente_sustituta(const std::vector<FuenteCatalogo>& catalogo,
                                                       const FuenteDeseada& d,
                                                       const std::u32string& cars) {
    // The levels below run from strictest to loosest, and the first face that covers the
    // characters ends the search.
    std::vector<const FuenteCatalogo*> cand = fuentes_candidatas(catalogo);
    for (const auto& n : d.nombres) {
        // For the same family a system font goes before an included one. Both are tried for a name
        // before passing to the next, less specific name.
        if (auto f = mejor_fuente_de_lista(fuentes_de_familia(cand, n, false), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::MismaFamiliaSistema};
        if (auto f = mejor_fuente_de_lista(fuentes_de_familia(cand, n, true), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::MismaFamiliaIncluida};
    }
    // Equivalents are tried once no candidate name has given a face of its own family. Here
    // included fonts go first, the reverse of the level above.
    for (const auto& n : d.nombres) {
        const char* e = familia_equivalente(n);
        if (!e) continue;
        if (auto f = mejor_fuente_de_lista(fuentes_de_familia(cand, e, true), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaEquivalente};
        if (auto f = mejor_fuente_de_lista(fuentes_de_familia(cand, e, false), d, cars))
            return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaEquivalente};
    }
    // Fixed width outranks the serif class, and an unknown class falls into the serif group.
    std::vector<std::string> genericas;
    if (d.monoespaciada)
        genericas = {"liberationmono"};
    else if (d.clase_serifa == ClaseSerifa::SinSerifa)
        genericas = {"sourcesans3", "notosans", "liberationsans"};
    else
        genericas = {"sourceserif4", "notoserif", "liberationserif"};
    std::vector<FuenteCatalogo> reunidas = mejores_de_familias(genericas, cand, d, cars);
    if (d.muestra && d.anchura_muestra > 0) {
        if (std::getenv("BREVIAN_TRAZA_FUENTES"))
            for (const auto& f : reunidas) std::cerr << linea_traza_candidata(f, d) << '\n';
        std::vector<std::pair<int32_t, std::size_t>> orden;
        // Sorts indices by an integer key of the score, so the comparison is well defined for all
        // floats. Equal scores keep the family order above.
        for (std::size_t i = 0; i < reunidas.size(); ++i)
            orden.emplace_back(clave_total(puntuacion_fuente(reunidas[i], d)), i);
        std::stable_sort(orden.begin(), orden.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (!orden.empty())
            return FuenteSustituta{std::move(reunidas[orden.front().second]), NivelSustitucion::FamiliaGenerica};
    }
    // Reached with candidates just when there is no sample to measure; the first family in the
    // list wins.
    if (!reunidas.empty()) return FuenteSustituta{std::move(reunidas.front()), NivelSustitucion::FamiliaGenerica};
    // If no generic family covers the text, any included candidate is tried and then the whole
    // list, still closest style first. Both report the generic level.
    if (auto f = mejor_fuente_de_lista(fuentes_preferidas(cand), d, cars))
        return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaGenerica};
    if (auto f = mejor_fuente_de_lista(cand, d, cars))
        return FuenteSustituta{std::move(*f), NivelSustitucion::FamiliaGenerica};
    // No candidate covers all the characters, so the caller gets nothing instead of a partial
    // match.
    return std::nullopt;
}

}  // namespace brevian::motor
