/*
 * Lists, creates, changes and deletes the link annotations of a PDF page. A link is addressed by
 * its page and by its place among the links of that page's /Annots, counted the same way when
 * listing and when searching, so an index is good only until that array changes. Edits first find
 * the entry and check the new values, then write to the annotation object if the entry is a
 * reference, or to the array itself if the annotation is inline. The array may sit in the page or
 * in an object of its own, and destino_annots tells which.
 */
#include "motor/formularios/enlaces.hpp"

#include <chrono>
#include <cmath>
#include <limits>

#include <unistd.h>

#include "motor/formularios/modelo.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Sigue una sola referencia; si no se puede, se queda con la referencia.
const Objeto& seguir_una(const Documento& doc, const Objeto& o) {
    // A single hop cannot loop on references that point to each other. The result aliases either
    // `o` or an object inside `doc`, so it must not outlive them.
    auto id = o.como_referencia();
    if (!id) return o;
    const Objeto* r = doc.objeto(*id);
    return r ? *r : o;
}

const Diccionario* como_dic(const Objeto& o) { return o.es_diccionario() ? o.como_diccionario() : nullptr; }

Resultado<IdObjeto> pagina_numero(const Documento& doc, std::size_t pagina) {
    auto ids = ids_de_paginas_documento(doc);
    // `pagina` counts from 0, while the message counts from 1.
    if (pagina >= ids.size()) return fallo("el documento tiene {} páginas; no existe la {}", ids.size(), pagina + 1);
    return ids[pagina];
}

// Starting point for boxes that grow by min and max: the low corner starts at +kMaxCaja and the
// high one at -kMaxCaja, so the first point replaces both.
constexpr float kMaxCaja = std::numeric_limits<float>::max();

Resultado<Caja> validar_caja(Caja c) {
    // This has to come before the size test: comparisons with NaN are false, so a NaN side would
    // not count as too small.
    for (float v : c)
        if (!std::isfinite(v)) return fallo("el rectángulo del enlace no es válido");
    // The corners may come in any order: {100, 50, 20, 80} becomes {20, 50, 100, 80}, 80 wide and
    // 30 high. Each side must measure at least 2 units.
    Caja n{std::min(c[0], c[2]), std::min(c[1], c[3]), std::max(c[0], c[2]), std::max(c[1], c[3])};
    if (n[2] - n[0] < 2 || n[3] - n[1] < 2) return fallo("el rectángulo del enlace es demasiado pequeño");
    return n;
}

Objeto rect_redondeado(const Caja& c) {
    Array a;
    // Rounds to hundredths of a unit: 12.3456 is written as 12.35.
    for (float v : c) a.push_back(real_pdf(std::round(v * 100.0f) / 100.0f));
    return Objeto(std::move(a));
}

std::string nm_nuevo() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // The process id and the clock in nanoseconds keep the names of different links apart. A clock
    // set before the epoch counts as 0.
    return formatear("brevian-enlace-{}-{}", static_cast<int64_t>(::getpid()), ns < 0 ? 0 : ns);
}

// Array de /Annots que se cambia: el de la página (en línea) o el de su referencia.
struct DestinoAnnots {
    // `Otra` means that the page has no /Annots, or that its value is neither an array nor a
    // reference; `id` is then the page.
    enum Forma { EnLinea, Referencia, Otra } forma = Otra;
    IdObjeto id;  // la página, o el array referenciado
};

// Al crear, un /Annots referenciado que no es un array lleva "/Annots no es un array" delante.
Resultado<DestinoAnnots> destino_annots(const Documento& doc, IdObjeto pagina, bool contexto_tipo = false) {
    BRV_PROBAR(const Diccionario* p, leer_diccionario(doc, pagina));
    const Objeto* a = p->obtener("Annots");
    if (a && a->es_array()) return DestinoAnnots{DestinoAnnots::EnLinea, pagina};
    // A reference must lead to an existing array, otherwise it is an error. A missing or odd
    // direct value is not: it yields `Otra`, and the caller decides what to do with it.
    if (auto r = a ? a->como_referencia() : std::nullopt) {
        const Objeto* o = doc.objeto(*r);
        if (!o) return std::unexpected(error_objeto_no_encontrado(*r));
        if (!o->es_array()) {
            Error e = error_tipo_objeto("Array", *o);
            return std::unexpected(contexto_tipo ? std::move(e).contexto("/Annots no es un array") : std::move(e));
        }
        return DestinoAnnots{DestinoAnnots::Referencia, *r};
    }
    return DestinoAnnots{DestinoAnnots::Otra, pagina};
}

// El array de /Annots para cambiarlo en su sitio.
Array* annots_mut(Documento& doc, const DestinoAnnots& d) {
    // Only for the forms EnLinea and Referencia, as destino_annots found them in this same
    // document: the lookups are dereferenced without checking. With `Otra` there may be no /Annots
    // to reach.
    if (d.forma == DestinoAnnots::Referencia) return doc.objeto_mut(d.id)->como_array();
    return doc.objeto_mut(d.id)->como_diccionario()->obtener("Annots")->como_array();
}

}  // namespace

// --- Lectura ------------------------------------------------------------------------------

std::vector<Objeto> entradas_de_annots(const Documento& doc, IdObjeto pagina) {
    const Objeto* p = doc.objeto(pagina);
    const Diccionario* d = p ? como_dic(*p) : nullptr;
    const Objeto* a = d ? d->obtener("Annots") : nullptr;
    if (!a) return {};
    const Array* arr = seguir_una(doc, *a).como_array();
    // The array is returned as a copy, so callers can keep an entry while they change the
    // document. A missing page, a missing /Annots or a wrong type gives an empty list, not an
    // error.
    return arr ? *arr : std::vector<Objeto>{};
}

bool es_enlace(const Documento& doc, const Objeto& entrada) {
    const Diccionario* d = como_dic(seguir_una(doc, entrada));
    return d && d->es_tipo("Link", "Subtype");
}

Caja rect_de_enlace(const Documento& doc, const Diccionario& enlace) {
    const Objeto* r = enlace.obtener("Rect");
    const Array* a = r ? seguir_una(doc, *r).como_array() : nullptr;
    // A /Rect without exactly four elements gives a box of zeros; in one of the right length, an
    // element that is not a number counts as 0.
    if (!a || a->size() != 4) return {0, 0, 0, 0};
    float v[4];
    for (int i = 0; i < 4; ++i) {
        const Objeto& e = seguir_una(doc, (*a)[static_cast<std::size_t>(i)]);
        v[i] = e.es_numero() ? static_cast<float>(*e.como_numero()) : 0.0f;
    }
    return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

std::string texto_de_destino_con_nombre(const Objeto& o) {
    // PDF allows a named destination to be written as a name or as a string; the name's bytes may
    // not be valid UTF-8, hence the tolerant conversion.
    if (const Nombre* n = o.como_nombre()) return utf8::tolerante(n->bytes);
    return decodificar_texto_pdf(o).value_or("");
}

std::optional<Destino::Pagina> leer_destino(const Documento& doc, const Objeto& destino) {
    const Array* a = seguir_una(doc, destino).como_array();
    // A named destination is not an array, so it ends here with nullopt, and leer_destino_enlace
    // then describes it by its name.
    if (!a || a->empty()) return std::nullopt;
    Destino::Pagina r;
    if (auto ref = (*a)[0].como_referencia()) {
        auto ids = ids_de_paginas_documento(doc);
        // The page index is the position of the reference in the document's page order; a
        // reference to something that is not one of its pages gives no destination.
        auto it = std::find(ids.begin(), ids.end(), *ref);
        if (it == ids.end()) return std::nullopt;
        r.pagina = static_cast<std::size_t>(it - ids.begin());
    } else if (auto n = (*a)[0].como_entero()) {
        // Una página negativa no existe.
        if (*n < 0) return std::nullopt;
        // A page given as a number is taken as an index from 0 and is not compared with the number
        // of pages.
        r.pagina = static_cast<std::size_t>(*n);
    } else {
        return std::nullopt;
    }
    std::string_view modo = a->size() > 1 && (*a)[1].es_nombre() ? std::string_view((*a)[1].como_nombre()->bytes) : "Fit";
    auto numero = [&](std::size_t i) -> std::optional<float> {
        if (a->size() <= i || !(*a)[i].es_numero()) return std::nullopt;
        return static_cast<float>(*(*a)[i].como_numero());
    };
    // In [page /XYZ left top zoom] the top is element 3, and in [page /FitH top] it is element 2.
    // A null or missing top leaves `arriba` empty, as do the other modes.
    if (modo == "XYZ") r.arriba = numero(3);
    else if (modo == "FitH" || modo == "FitBH") r.arriba = numero(2);
    return r;
}

Destino leer_destino_enlace(const Documento& doc, const Diccionario& enlace) {
    auto con_nombre = [&](const Objeto* d) {
        std::string t = d ? texto_de_destino_con_nombre(seguir_una(doc, *d)) : std::string();
        return Destino{Destino::Otro{formatear("ir a destino con nombre «{}»", t)}};
    };
    const Objeto* a = enlace.obtener("A");
    // /A goes before /Dest, which is read only when /A is missing or does not lead to a
    // dictionary.
    if (const Diccionario* accion = a ? como_dic(seguir_una(doc, *a)) : nullptr) {
        const Objeto* s = accion->obtener("S");
        const Nombre* n = s ? s->como_nombre() : nullptr;
        if (!n) return {Destino::Otro{"acción "}};
        if (n->bytes == "GoTo") {
            const Objeto* d = accion->obtener("D");
            // When leer_destino finds no page, the destination is reported as a named one, even if
            // /D was an array pointing to a page outside the document.
            if (d)
                if (auto p = leer_destino(doc, *d)) return {*p};
            return con_nombre(d);
        }
        if (n->bytes == "URI") {
            const Objeto* u = accion->obtener("URI");
            const Cadena* c = u ? seguir_una(doc, *u).como_cadena() : nullptr;
            return {Destino::Url{c ? utf8::tolerante(c->bytes) : std::string()}};
        }
        return {Destino::Otro{formatear("acción {}", utf8::tolerante(n->bytes))}};
    }
    if (const Objeto* d = enlace.obtener("Dest")) {
        if (auto p = leer_destino(doc, *d)) return {*p};
        return con_nombre(d);
    }
    return {Destino::Otro{"sin acción"}};
}

std::vector<Caja> zonas_de_enlace(const Documento& doc, const Diccionario& enlace) {
    std::vector<Caja> r;
    const Objeto* q = enlace.obtener("QuadPoints");
    const Array* a = q ? seguir_una(doc, *q).como_array() : nullptr;
    // Each zone takes eight numbers, four x and y pairs. An array of any other length is ignored
    // whole, and /Rect is used instead.
    if (a && !a->empty() && a->size() % 8 == 0) {
        for (std::size_t i = 0; i < a->size(); i += 8) {
            Caja c{kMaxCaja, kMaxCaja, -kMaxCaja, -kMaxCaja};
            bool bien = true;
            for (std::size_t k = 0; k < 8; ++k) {
                const Objeto& e = seguir_una(doc, (*a)[i + k]);
                auto v = e.como_numero();
                if (!v || !std::isfinite(*v)) {
                    bien = false;
                    // One bad number drops only its own zone; the others are still returned.
                    break;
                }
                const float f = static_cast<float>(*v);
                // Even positions are x and odd ones y, so the box comes out right whatever the
                // order of the corners: 10 20 50 20 10 8 50 8 gives {10, 8, 50, 20}.
                const std::size_t eje = k % 2;
                c[eje] = std::min(c[eje], f);
                c[eje + 2] = std::max(c[eje + 2], f);
            }
            if (bien) r.push_back(c);
        }
    }
    // The result therefore has at least one zone, which callers can count on.
    if (r.empty()) r.push_back(rect_de_enlace(doc, enlace));
    return r;
}

Resultado<std::vector<Enlace>> enlaces_de_pagina(const Documento& doc, std::size_t pagina) {
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    std::vector<Enlace> r;
    for (const Objeto& e : entradas_de_annots(doc, pid)) {
        if (!es_enlace(doc, e)) continue;
        const Diccionario& d = *seguir_una(doc, e).como_diccionario();
        // The index counts links only: with a widget followed by two links in /Annots, the links
        // are 0 and 1. buscar_enlace must count the same way, or an edit would reach a different
        // link.
        r.push_back({r.size(), rect_de_enlace(doc, d), leer_destino_enlace(doc, d)});
    }
    return r;
}

Resultado<std::vector<Enlace>> enlaces_de_pagina_pdf(std::string_view bytes, std::size_t pagina) {
    BRV_PROBAR(Documento doc, pdf::cargar(bytes));
    return enlaces_de_pagina(doc, pagina);
}

// --- Edición ------------------------------------------------------------------------------

Resultado<std::string> validar_direccion_enlace(std::string_view texto) {
    std::string_view t = recortar_espacios(texto);
    if (t.empty()) return fallo("la dirección del enlace está vacía");

    auto letra = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    auto digito = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t dos_puntos = t.find(':');
    // A scheme is a letter followed by letters, digits, "+", "-" or "." up to the first colon. A
    // colon at the start, or one after a slash, does not make a scheme.
    bool esquema = dos_puntos != std::string_view::npos && dos_puntos > 0 && letra(t[0]);
    for (std::size_t i = 0; esquema && i < dos_puntos; ++i)
        esquema = letra(t[i]) || digito(t[i]) || t[i] == '+' || t[i] == '-' || t[i] == '.';
    if (esquema) {
        // "servidor:8080/ruta" no es un esquema sino un puerto.
        std::size_t i = dos_puntos + 1;
        while (i < t.size() && digito(t[i])) ++i;
        if (i > dos_puntos + 1 && (i == t.size() || t[i] == '/' || t[i] == '?' || t[i] == '#')) esquema = false;
    }
    std::string dir;
    if (esquema) {
        std::string e(t.substr(0, dos_puntos));
        // Lower case is only for the comparison; the address keeps the case it was typed in.
        for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (e != "http" && e != "https" && e != "mailto")
            return fallo("solo se admiten direcciones http, https o mailto: «{}» no lo es", t);
        dir = t;
    } else if (t.find('@') != std::string_view::npos && t.find('/') == std::string_view::npos) {
        dir = "mailto:" + std::string(t);
    } else {
        dir = "https://" + std::string(t);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string r;
    r.reserve(dir.size());
    for (unsigned char c : dir) {
        // Spaces, control characters and bytes outside ASCII are percent-encoded: a space inside
        // becomes %20 and "ñ" becomes %C3%B1. "%" passes as it is, so an address that is already
        // encoded is not encoded twice.
        if (c >= 0x21 && c <= 0x7E) {
            r.push_back(static_cast<char>(c));
        } else {
            r.push_back('%');
            r.push_back(kHex[c >> 4]);
            r.push_back(kHex[c & 15]);
        }
    }
    return r;
}

Resultado<Diccionario> accion_de_destino(const Documento& doc, const Destino& destino) {
    Diccionario a;
    if (const auto* u = std::get_if<Destino::Url>(&destino.valor)) {
        BRV_PROBAR(std::string dir, validar_direccion_enlace(u->direccion));
        a.anadir("S", Objeto::nombre("URI"));
        a.anadir("URI", Objeto::literal(std::move(dir)));
        return a;
    }
    if (const auto* p = std::get_if<Destino::Pagina>(&destino.valor)) {
        BRV_PROBAR(IdObjeto pid, pagina_numero(doc, p->pagina));
        // The page is stored by reference, not by number, so the link keeps its target when pages
        // are added or moved.
        Array d{Objeto(pid)};
        if (p->arriba) {
            d.push_back(Objeto::nombre("XYZ"));
            // In an /XYZ destination, a null left or zoom tells the viewer to keep its current
            // value, so only the height is set.
            d.emplace_back(Nulo{});
            d.push_back(real_pdf(*p->arriba));
            d.emplace_back(Nulo{});
        } else {
            d.push_back(Objeto::nombre("Fit"));
        }
        a.anadir("S", Objeto::nombre("GoTo"));
        a.anadir("D", Objeto(std::move(d)));
        return a;
    }
    return fallo("ese tipo de destino no se puede asignar desde Brevian");
}

Resultado<std::pair<std::size_t, Objeto>> buscar_enlace(const Documento& doc, IdObjeto pagina, std::size_t indice) {
    std::vector<Objeto> entradas = entradas_de_annots(doc, pagina);
    std::size_t n = 0;
    for (std::size_t i = 0; i < entradas.size(); ++i) {
        if (!es_enlace(doc, entradas[i])) continue;
        // Returns the position in the whole array next to a copy of the entry, since edits need
        // the array position. With a widget and two links, index 1 gives position 2. If the search
        // fails, `n` holds the number of links on the page for the message.
        if (n++ == indice) return std::pair{i, std::move(entradas[i])};
    }
    return fallo("la página tiene {} enlaces; no existe el {}", n, indice);
}

void aplicar_cambios_enlace(const std::optional<Caja>& caja, const std::optional<Diccionario>& accion,
                            Diccionario& enlace) {
    if (caja) {
        enlace.fijar("Rect", rect_redondeado(*caja));
        // The old zones described the previous box and readers prefer them to /Rect, as
        // zonas_de_enlace does; left in place, the link would not seem to move.
        enlace.quitar("QuadPoints");
    }
    if (accion) {
        // A link's target is held in /Dest or in /A, not both, so the old one goes before the new
        // action is set.
        enlace.quitar("Dest");
        enlace.quitar("A");
        enlace.fijar("A", Objeto(*accion));
    }
}

bool contiene_referencia(const Objeto& o, IdObjeto id) {
    // An explicit stack keeps deeply nested objects from exhausting the call stack. References are
    // compared but not followed, so the walk ends even when objects point to each other.
    std::vector<const Objeto*> pila{&o};
    while (!pila.empty()) {
        const Objeto* x = pila.back();
        pila.pop_back();
        if (x->como_referencia() == id) return true;
        if (const Array* a = x->como_array())
            for (const auto& e : *a) pila.push_back(&e);
        if (const Diccionario* d = x->como_diccionario())
            for (const auto& [k, v] : *d) pila.push_back(&v);
    }
    return false;
}

bool referenciado_en_otro_objeto(const Documento& doc, IdObjeto id) {
    for (IdObjeto otro : doc.ids()) {
        // The object itself is left out, so a reference to itself does not keep it alive. The
        // search goes through the whole document until it finds a match, and checks the trailer
        // last.
        if (otro == id) continue;
        const Objeto* o = doc.objeto(otro);
        if (o && contiene_referencia(*o, id)) return true;
    }
    return contiene_referencia(Objeto(doc.trailer), id);
}

Resultado<void> crear_enlace(Documento& doc, std::size_t pagina, Caja caja, const Destino& destino) {
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(Caja c, validar_caja(caja));
    BRV_PROBAR(Diccionario accion, accion_de_destino(doc, destino));
    // The checks that can fail come before the first change, so an invalid page, box, destination
    // or /Annots leaves the document without an orphan annotation.
    BRV_PROBAR(DestinoAnnots dest, destino_annots(doc, pid, true));
    Diccionario d;
    d.anadir("Type", Objeto::nombre("Annot"));
    d.anadir("Subtype", Objeto::nombre("Link"));
    d.anadir("Rect", rect_redondeado(c));
    // A border of zero width: without /Border, viewers draw a line one unit thick around the link.
    d.anadir("Border", Objeto(Array{Objeto(0), Objeto(0), Objeto(0)}));
    // Bit 3 of the annotation flags, whose value is 4, is Print.
    d.anadir("F", Objeto(4));
    d.anadir("H", Objeto::nombre("I"));
    d.anadir("P", Objeto(pid));
    d.anadir("NM", Objeto::literal(nm_nuevo()));
    d.anadir("A", Objeto(std::move(accion)));
    IdObjeto id = doc.anadir(Objeto(std::move(d)));
    // The page has no usable array, so it gets a new one holding just this link; an /Annots of
    // another type is replaced.
    if (dest.forma == DestinoAnnots::Otra)
        doc.objeto_mut(pid)->como_diccionario()->fijar("Annots", Objeto(Array{Objeto(id)}));
    else
        annots_mut(doc, dest)->emplace_back(id);
    return {};
}

namespace {

// Forma de /Annots que la edición de una entrada puede cambiar.
Resultado<DestinoAnnots> annots_editable(const Documento& doc, IdObjeto pid) {
    BRV_PROBAR(DestinoAnnots d, destino_annots(doc, pid));
    // Changing or deleting needs an entry that is already in an array, so here `Otra` is an error,
    // while crear_enlace answers it with a new array.
    if (d.forma == DestinoAnnots::Otra) return fallo("/Annots no es un array");
    return d;
}

}  // namespace

Resultado<void> modificar_enlace(Documento& doc, std::size_t pagina, std::size_t indice,
                                 const std::optional<Caja>& caja, const std::optional<Destino>& destino) {
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(auto hallado, buscar_enlace(doc, pid, indice));
    // The new action and box are worked out before anything is written, so an invalid value leaves
    // the link as it was. An argument that is not given leaves its part of the link untouched.
    std::optional<Diccionario> accion;
    if (destino) {
        BRV_PROBAR(accion, accion_de_destino(doc, *destino));
    }
    std::optional<Caja> c;
    if (caja) {
        BRV_PROBAR(c, validar_caja(*caja));
    }
    auto& [posicion, entrada] = hallado;
    // With a reference, the annotation object is changed in place and the /Annots array stays the
    // same.
    if (auto id = entrada.como_referencia()) {
        BRV_PROBAR(Diccionario * d, cambiar_diccionario(doc, *id));
        aplicar_cambios_enlace(c, accion, *d);
        return {};
    }
    if (!entrada.es_diccionario()) return fallo("anotación no válida");
    BRV_PROBAR(DestinoAnnots dest, annots_editable(doc, pid));
    // An inline annotation is changed in a copy that then replaces the entry. `posicion` still
    // holds because nothing has touched the array since the search.
    Objeto copia = entrada;
    aplicar_cambios_enlace(c, accion, *copia.como_diccionario());
    (*annots_mut(doc, dest))[posicion] = std::move(copia);
    return {};
}

Resultado<void> situar_enlace(Documento& doc, std::size_t pagina, std::size_t indice, const std::vector<Caja>& zonas,
                              bool cuadrilateros) {
    if (zonas.empty()) return fallo("el enlace necesita al menos una zona");
    Caja u{kMaxCaja, kMaxCaja, -kMaxCaja, -kMaxCaja};
    for (const Caja& z : zonas) {
        BRV_PROBAR(Caja c, validar_caja(z));
        // /Rect must enclose the zones, so it is their union: {10, 50, 60, 62} and {10, 30, 40,
        // 42} give {10, 30, 60, 62}.
        u = {std::min(u[0], c[0]), std::min(u[1], c[1]), std::max(u[2], c[2]), std::max(u[3], c[3])};
    }
    // Arriba a la izquierda, arriba a la derecha, abajo a la izquierda y abajo a la derecha.
    Array quads;
    // For the zone {10, 50, 60, 62} this writes 10 62 60 62 10 50 60 50.
    for (const Caja& z : zonas)
        for (float v : {z[0], z[3], z[2], z[3], z[0], z[1], z[2], z[1]}) quads.push_back(real_pdf(std::round(v * 100.0f) / 100.0f));
    auto poner = [&](Diccionario& d) {
        // This call removes /QuadPoints, so the new ones have to be set after it. A single zone
        // without `cuadrilateros` is left with /Rect alone.
        aplicar_cambios_enlace(u, std::nullopt, d);
        if (cuadrilateros || zonas.size() > 1) d.fijar("QuadPoints", Objeto(quads));
    };
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(auto hallado, buscar_enlace(doc, pid, indice));
    auto& [posicion, entrada] = hallado;
    if (auto id = entrada.como_referencia()) {
        BRV_PROBAR(Diccionario * d, cambiar_diccionario(doc, *id));
        poner(*d);
        return {};
    }
    if (!entrada.es_diccionario()) return fallo("anotación no válida");
    BRV_PROBAR(DestinoAnnots dest, annots_editable(doc, pid));
    Objeto copia = entrada;
    poner(*copia.como_diccionario());
    (*annots_mut(doc, dest))[posicion] = std::move(copia);
    return {};
}

Resultado<void> borrar_enlace(Documento& doc, std::size_t pagina, std::size_t indice) {
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(auto hallado, buscar_enlace(doc, pid, indice));
    auto& [posicion, entrada] = hallado;
    BRV_PROBAR(DestinoAnnots dest, annots_editable(doc, pid));
    Array* a = annots_mut(doc, dest);
    a->erase(a->begin() + static_cast<std::ptrdiff_t>(posicion));
    // The search comes after the erase, or this page's own entry would still count as a reference
    // and the object would never be removed. `entrada` is a copy, so it can still be read. An
    // annotation that something else refers to stays in the document, and only leaves the page.
    if (auto id = entrada.como_referencia(); id && !referenciado_en_otro_objeto(doc, *id)) doc.quitar(*id);
    return {};
}

Resultado<std::string> crear_enlace_pdf(std::string_view bytes, std::size_t pagina, Caja caja, const Destino& destino) {
    // The lambda's result goes back to editar_pdf, so an error in the edit reaches the caller in
    // place of the new bytes.
    return editar_pdf(bytes, [&](Documento& doc) { return crear_enlace(doc, pagina, caja, destino); });
}

Resultado<std::string> modificar_enlace_pdf(std::string_view bytes, std::size_t pagina, std::size_t indice,
                                            const std::optional<Caja>& caja, const std::optional<Destino>& destino) {
    return editar_pdf(bytes, [&](Documento& doc) { return modificar_enlace(doc, pagina, indice, caja, destino); });
}

Resultado<std::string> borrar_enlace_pdf(std::string_view bytes, std::size_t pagina, std::size_t indice) {
    return editar_pdf(bytes, [&](Documento& doc) { return borrar_enlace(doc, pagina, indice); });
}

}  // namespace brevian::motor::formularios
