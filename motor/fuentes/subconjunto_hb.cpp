// Subconjunto de HarfBuzz (libharfbuzz-subset), cargado la primera vez que hace falta: un
// programa que no recorta fuentes no paga su carga al arrancar.
#include <mutex>

#include "motor/base/biblioteca.hpp"
#include "motor/fuentes/subconjunto.hpp"

namespace brevian::motor {

namespace {

// Opaque types: they are handled only through pointers, so their layout is not needed here.
struct hb_blob_t;
struct hb_face_t;
struct hb_set_t;
struct hb_subset_input_t;

constexpr int kSoloLectura = 1;          // HB_MEMORY_MODE_READONLY
constexpr unsigned kConservarGlifos = 2;  // HB_SUBSET_FLAGS_RETAIN_GIDS
constexpr int kConjuntoGlifos = 0;        // HB_SUBSET_SETS_GLYPH_INDEX
constexpr int kConjuntoQuitar = 3;        // HB_SUBSET_SETS_DROP_TABLE_TAG

// Each signature must match the library's C function, since the compiler cannot check symbols that
// are looked up by name at run time.
struct Funciones {
    hb_blob_t* (*blob_create)(const char*, unsigned, int, void*, void (*)(void*));
    void (*blob_destroy)(hb_blob_t*);
    const char* (*blob_get_data)(hb_blob_t*, unsigned*);
    hb_face_t* (*face_create)(hb_blob_t*, unsigned);
    void (*face_destroy)(hb_face_t*);
    hb_blob_t* (*face_reference_blob)(hb_face_t*);
    unsigned (*face_get_glyph_count)(const hb_face_t*);
    hb_subset_input_t* (*input_create_or_fail)();
    void (*input_destroy)(hb_subset_input_t*);
    hb_set_t* (*input_set)(hb_subset_input_t*, int);
    void (*input_set_flags)(hb_subset_input_t*, unsigned);
    void (*set_add)(hb_set_t*, uint32_t);
    void (*set_clear)(hb_set_t*);
    hb_face_t* (*subset_or_fail)(hb_face_t*, const hb_subset_input_t*);
};

// Las funciones, o el error de cargar la biblioteca (una vez por proceso).
const Resultado<Funciones>& funciones() {
    // A static local is initialised once, even with several threads calling. A failure is stored
    // as well, so later calls return the same error without trying again.
    static const Resultado<Funciones> r = []() -> Resultado<Funciones> {
        auto h = abrir_biblioteca("libharfbuzz-subset.so.0");
        if (!h) return std::unexpected(con_contexto(std::move(h).error(), "no se pudo cargar HarfBuzz"));
        Funciones f{};
        Enlazador e(*h);
        e("hb_blob_create", f.blob_create);
        e("hb_blob_destroy", f.blob_destroy);
        e("hb_blob_get_data", f.blob_get_data);
        e("hb_face_create", f.face_create);
        e("hb_face_destroy", f.face_destroy);
        e("hb_face_reference_blob", f.face_reference_blob);
        e("hb_face_get_glyph_count", f.face_get_glyph_count);
        e("hb_subset_input_create_or_fail", f.input_create_or_fail);
        e("hb_subset_input_destroy", f.input_destroy);
        e("hb_subset_input_set", f.input_set);
        e("hb_subset_input_set_flags", f.input_set_flags);
        e("hb_set_add", f.set_add);
        e("hb_set_clear", f.set_clear);
        e("hb_subset_or_fail", f.subset_or_fail);
        // The table is handed out only after this check on the lookups above, so callers use its
        // pointers without testing them.
        if (auto c = e.completo(); !c) return std::unexpected(con_contexto(std::move(c).error(), "no se pudo cargar HarfBuzz"));
        return f;
    }();
    return r;
}

// Packs four characters with the first in the highest byte: "cmap" gives 0x636D6170. The array of
// 5 is the four characters plus the final zero.
constexpr uint32_t etiqueta(const char (&t)[5]) {
    return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
           uint32_t(uint8_t(t[3]));
}

}  // namespace

// The first call loads the library if nothing has done so yet.
bool harfbuzz_disponible() { return funciones().has_value(); }

Resultado<std::string> subconjuntar_harfbuzz(std::string_view datos, uint32_t indice_cara,
                                             const std::set<uint16_t>& glifos, bool con_cmap) {
    const auto& fr = funciones();
    if (!fr) return std::unexpected(fr.error());
    const Funciones& f = *fr;
    // Keeps the length within what the cast to unsigned below can hold without loss.
    if (datos.size() > 0x7FFFFFFF) return fallo("fuente demasiado grande");
    // Read-only mode uses the caller's bytes in place, so datos must stay valid while the source
    // face is in use.
    hb_blob_t* blob = f.blob_create(datos.data(), static_cast<unsigned>(datos.size()), kSoloLectura, nullptr, nullptr);
    hb_face_t* cara = f.face_create(blob, indice_cara);
    // The face holds its own reference to the blob, so ours can be dropped at once.
    f.blob_destroy(blob);
    // Face creation does not return null for bad data; a count of zero is how an unreadable font
    // shows up here.
    const unsigned n = f.face_get_glyph_count(cara);
    if (n == 0) {
        f.face_destroy(cara);
        return fallo("la fuente no tiene glifos o no se puede leer");
    }
    hb_subset_input_t* entrada = f.input_create_or_fail();
    if (!entrada) {
        f.face_destroy(cara);
        return fallo("sin memoria para el subconjunto");
    }
    // Los números de glifo no cambian: el texto del PDF los usa como códigos.
    f.input_set_flags(entrada, kConservarGlifos);
    // The set belongs to entrada and is released with it, so it is not destroyed separately.
    hb_set_t* g = f.input_set(entrada, kConjuntoGlifos);
    f.set_clear(g);
    f.set_add(g, 0);
    // Numbers beyond the font's glyph count are dropped silently; glyph 0 is kept even when not
    // requested.
    for (uint16_t x : glifos)
        if (x < n) f.set_add(g, x);
    // Lo que un PDF no usa: composición tipográfica, variaciones, mapas de bits y nombres.
    hb_set_t* quitar = f.input_set(entrada, kConjuntoQuitar);
    // This set is not cleared first, so these tags add to the ones the library already drops by
    // default.
    for (const char* t : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort", "feat", "trak",
                          "DSIG", "hdmx", "LTSH", "VDMX", "PCLT", "gasp", "fvar", "gvar", "avar", "HVAR", "MVAR",
                          "STAT", "cvar", "COLR", "CPAL", "SVG ", "sbix", "CBDT", "CBLC", "EBDT", "EBLC", "EBSC",
                          "meta", "name", "post", "OS/2"}) {
        // t is a plain pointer, while etiqueta takes an array of exactly five characters, hence
        // the copy.
        char e[5] = {t[0], t[1], t[2], t[3], 0};
        f.set_add(quitar, etiqueta(e));
    }
    if (!con_cmap) f.set_add(quitar, etiqueta("cmap"));
    hb_face_t* sub = f.subset_or_fail(cara, entrada);
    // The input and source face are released before sub is tested, so the failure path has nothing
    // left to free.
    f.input_destroy(entrada);
    f.face_destroy(cara);
    if (!sub) return fallo("HarfBuzz no pudo recortar la fuente");
    // This returns a new reference holding the serialised subset, which has to be destroyed apart
    // from sub.
    hb_blob_t* b = f.face_reference_blob(sub);
    unsigned largo = 0;
    const char* d = f.blob_get_data(b, &largo);
    // Copy before releasing the blob, because d points into its memory. A null d becomes an empty
    // string and is reported as a failure below.
    std::string r(d ? d : "", d ? largo : 0);
    f.blob_destroy(b);
    f.face_destroy(sub);
    if (r.empty()) return fallo("HarfBuzz no pudo recortar la fuente");
    return r;
}

}  // namespace brevian::motor
