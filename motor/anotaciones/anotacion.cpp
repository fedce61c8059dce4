/*
 * Turns PDF annotation dictionaries into Anotacion records and supplies value conversions for
 * annotation code. leer_anotacion resolves an object, derives its id and hands over to
 * leer_anotacion_de, which settles the class from /Subtype, then reads the geometry that class
 * uses, and last fills in style, line ends and texts. Number arrays go through leer_numeros and
 * are then grouped into points, quadrilaterals or strokes. Other functions work the opposite way,
 * from values to text or PDF arrays, or read numbers out of plain text. The one piece of state
 * that changes between calls is the atomic counter behind nuevo_id_anotacion.
 */
#include "motor/anotaciones/anotacion.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "motor/base/formato.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

// Indexed by the numeric value of Tipo, so the order must match the enum; a class inserted in one
// has to be inserted at the same position in the other.
constexpr std::array<std::string_view, kNumTipos> kNombresTipo = {
    "Nota", "Resaltado", "Subrayado", "Tachado", "Ondulado", "Insercion", "CuadroTexto", "Llamada", "Maquina",
    "Dibujo", "Linea", "Flecha", "Rectangulo", "Elipse", "Poligono", "Nube", "Polilinea", "Sello"};
constexpr std::array<std::string_view, 10> kNombresExtremo = {
    "Ninguno", "Cuadrado", "Circulo", "Rombo", "FlechaAbierta", "FlechaCerrada", "Tope", "FlechaAbiertaInv",
    "FlechaCerradaInv", "Barra"};
// Used in both directions: nombre_pdf_extremo indexes it, and extremo_desde_nombre searches it and
// casts the position back to Extremo. "OpenArrow" must therefore stay at position 4, the value of
// FlechaAbierta, and kNombresExtremo must keep the same order.
constexpr std::array<std::string_view, 10> kNombresPdfExtremo = {
    "None", "Square", "Circle", "Diamond", "OpenArrow", "ClosedArrow", "Butt", "ROpenArrow", "RClosedArrow", "Slash"};
// Fourteen subtypes cover eighteen classes because leer_anotacion_de splits FreeText in three by
// /IT, Line in two by /LE and Polygon in two by /BE. The names here have to stay in step with the
// comparisons made there.
constexpr std::array<std::string_view, 14> kSubtipos = {
    "Text", "Highlight", "Underline", "StrikeOut", "Squiggly", "Caret", "FreeText",
    "Ink", "Line", "Square", "Circle", "Polygon", "PolyLine", "Stamp"};

// Texto de una entrada seguida y decodificada; nada si no es una cadena.
std::optional<std::string> texto_de(const Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* o = d.obtener(clave);
    const Objeto* r = o ? doc.resolver(*o) : nullptr;
    return r ? decodificar_texto_pdf(*r) : std::nullopt;
}

// Nombre guardado tal cual (sin seguir), como UTF-8.
std::optional<std::string> nombre_directo(const Diccionario& d, std::string_view clave) {
    auto n = d.nombre(clave);
    if (!n) return std::nullopt;
    return utf8::tolerante(*n);
}

// Tests whether the dictionary under clave has /S equal to s, as used for a cloudy border (/BE
// with C) and a dashed one (/BS with D). The dictionary may be a reference, but /S is read from it
// without following one. A missing entry gives false.
bool estilo_s_es(const Documento& doc, const Diccionario& d, std::string_view clave, std::string_view s) {
    const Objeto* o = d.obtener(clave);
    const Diccionario* sub = o ? doc.diccionario(*o) : nullptr;
    auto n = sub ? sub->nombre("S") : std::nullopt;
    return n && *n == s;
}

// Takes the font size from the default appearance string, as the operand before the first Tf:
// "/Helv 12 Tf 0 g" gives 12. The result is 11 when /DA is missing or not a string, when it has no
// Tf, or when that operand is not a number.
float tamano_de_da(const Diccionario& d) {
    const Objeto* o = d.obtener("DA");
    const Cadena* c = o ? o->como_cadena() : nullptr;
    if (!c) return 11;
    std::string texto = utf8::tolerante(c->bytes);
    auto trozos = trozos_entre_espacios(texto);
    // Starts at 1 because the size is the piece before Tf; a Tf in first place has no operand to
    // read.
    for (std::size_t i = 1; i < trozos.size(); ++i)
        if (trozos[i] == "Tf") {
            auto v = leer_real(trozos[i - 1]);
            return v ? *v : 11;
        }
    return 11;
}

void anadir_depuracion(std::string& s, float v) {
    // Forma decimal con al menos un decimal: 10 → 10.0.
    if (std::isnan(v)) {
        s += "NaN";
        return;
    }
    if (std::isinf(v)) {
        s += v < 0 ? "-inf" : "inf";
        return;
    }
    std::string t = decimal(v);
    if (t.find('.') == std::string::npos) t += ".0";
    s += t;
}

void anadir_puntos_depuracion(std::string& s, const std::vector<Punto>& p) {
    s += "[";
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i) s += ", ";
        s += "(";
        anadir_depuracion(s, p[i].x);
        s += ", ";
        anadir_depuracion(s, p[i].y);
        s += ")";
    }
    s += "]";
}

// Wraps the text in quotes and puts a backslash before quotes and backslashes. A newline becomes
// the two characters \n, and the continue keeps the raw one from being added as well; other
// control characters pass through unchanged.
std::string texto_depuracion_cadena(std::string_view t) {
    std::string s = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') s.push_back('\\');
        if (c == '\n') {
            s += "\\n";
            continue;
        }
        s.push_back(c);
    }
    return s + "\"";
}

// A 64-bit value takes at most 16 hexadecimal digits, so the 20-byte buffer is large enough and
// the error code needs no check.
std::string hex(uint64_t v) {
    char buf[20];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
    return std::string(buf, p);
}

bool finito(float v) { return std::isfinite(v); }
bool finitos(const Punto& p) { return finito(p.x) && finito(p.y); }

}  // namespace

// The index has no range check, so t must be one of the declared enumerators. The same holds for
// the two Extremo lookups below.
std::string_view nombre_tipo(Tipo t) { return kNombresTipo[static_cast<std::size_t>(t)]; }

// The state alone decides the model, and a supplied modelo acts as a check on it: "Accepted" gives
// "Review", but "Accepted" together with "Marked" gives nothing. The returned view points at a
// string literal, so it stays valid after the call.
std::optional<std::string_view> modelo_de_estado(std::string_view estado, std::optional<std::string_view> modelo) {
    static constexpr std::string_view kRevision[] = {"Accepted", "Rejected", "Cancelled", "Completed", "None"};
    std::string_view m;
    if (std::find(std::begin(kRevision), std::end(kRevision), estado) != std::end(kRevision)) m = "Review";
    else if (estado == "Marked" || estado == "Unmarked") m = "Marked";
    else return std::nullopt;
    if (modelo && *modelo != m) return std::nullopt;
    return m;
}

std::string_view nombre_estilo(Estilo e) {
    switch (e) {
        case Estilo::Continuo: return "Continuo";
        case Estilo::Discontinuo: return "Discontinuo";
        case Estilo::Nube: return "Nube";
    }
    // The switch covers the three enumerators; this line answers for a value cast from outside
    // them.
    return "Continuo";
}

std::string_view nombre_extremo(Extremo e) { return kNombresExtremo[static_cast<std::size_t>(e)]; }
std::string_view nombre_pdf_extremo(Extremo e) { return kNombresPdfExtremo[static_cast<std::size_t>(e)]; }

Extremo extremo_desde_nombre(std::string_view nombre) {
    // The search skips position 0 because "None" ends in the same result as an unknown name.
    for (std::size_t i = 1; i < kNombresPdfExtremo.size(); ++i)
        if (kNombresPdfExtremo[i] == nombre) return static_cast<Extremo>(i);
    return Extremo::Ninguno;
}

bool subtipo_modelado(std::string_view subtipo) {
    for (auto s : kSubtipos)
        if (s == subtipo) return true;
    return false;
}

std::string texto_depuracion(const Geometria& g) {
    std::string s;
    // The branch is chosen at compile time from the alternative held, so each one touches just its
    // own fields. The last else stands for Sello, and an alternative added to Valor would land
    // there unless it gets its own branch. A segment from (10, 0) to (10, 5.5) reads "Segmento {
    // inicio: (10.0, 0.0), fin: (10.0, 5.5) }".
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Geometria::Rectangulo>) {
                s = "Rectangulo";
            } else if constexpr (std::is_same_v<T, Geometria::Cuadrilateros>) {
                s = "Cuadrilateros([";
                for (std::size_t i = 0; i < x.lista.size(); ++i) {
                    if (i) s += ", ";
                    s += "[";
                    for (std::size_t k = 0; k < 8; ++k) {
                        if (k) s += ", ";
                        anadir_depuracion(s, x.lista[i][k]);
                    }
                    s += "]";
                }
                s += "])";
            } else if constexpr (std::is_same_v<T, Geometria::Trazos>) {
                s = "Trazos([";
                for (std::size_t i = 0; i < x.lista.size(); ++i) {
                    if (i) s += ", ";
                    anadir_puntos_depuracion(s, x.lista[i]);
                }
                s += "])";
            } else if constexpr (std::is_same_v<T, Geometria::Segmento>) {
                s = "Segmento { inicio: (";
                anadir_depuracion(s, x.inicio.x);
                s += ", ";
                anadir_depuracion(s, x.inicio.y);
                s += "), fin: (";
                anadir_depuracion(s, x.fin.x);
                s += ", ";
                anadir_depuracion(s, x.fin.y);
                s += ") }";
            } else if constexpr (std::is_same_v<T, Geometria::Vertices>) {
                s = "Vertices(";
                anadir_puntos_depuracion(s, x.lista);
                s += ")";
            } else if constexpr (std::is_same_v<T, Geometria::Texto>) {
                s = "Texto { texto: " + texto_depuracion_cadena(x.texto) + ", tamano: ";
                anadir_depuracion(s, x.tamano);
                s += ", llamada: ";
                // A missing callout line prints None, while one that is present but has no points
                // prints Some([]).
                if (x.llamada) {
                    s += "Some(";
                    anadir_puntos_depuracion(s, *x.llamada);
                    s += ")";
                } else {
                    s += "None";
                }
                s += " }";
            } else {
                s = "Sello { texto: " + texto_depuracion_cadena(x.texto) + " }";
            }
        },
        g.v);
    return s;
}

// Stops at the first NaN or infinity. The Rectangulo and Sello alternatives hold no numbers, so
// they need no branch. Annotations in respuestas and estados are not visited; a caller who needs
// them tested has to call this for them too.
bool anotacion_finita(const Anotacion& a) {
    for (float v : a.rect)
        if (!finito(v)) return false;
    for (float v : a.color)
        if (!finito(v)) return false;
    if (a.relleno)
        for (float v : *a.relleno)
            if (!finito(v)) return false;
    if (!finito(a.opacidad) || !finito(a.grosor)) return false;
    const Geometria& g = a.geometria;
    if (auto* q = g.como<Geometria::Cuadrilateros>()) {
        for (const auto& c : q->lista)
            for (float v : c)
                if (!finito(v)) return false;
    } else if (auto* t = g.como<Geometria::Trazos>()) {
        for (const auto& tr : t->lista)
            for (const auto& p : tr)
                if (!finitos(p)) return false;
    } else if (auto* s = g.como<Geometria::Segmento>()) {
        if (!finitos(s->inicio) || !finitos(s->fin)) return false;
    } else if (auto* v = g.como<Geometria::Vertices>()) {
        for (const auto& p : v->lista)
            if (!finitos(p)) return false;
    } else if (auto* x = g.como<Geometria::Texto>()) {
        if (!finito(x->tamano)) return false;
        if (x->llamada)
            for (const auto& p : *x->llamada)
                if (!finitos(p)) return false;
    }
    return true;
}

// The annotation's own /NM wins; without it the object number and generation serve, so object 12
// generation 0 becomes "obj-12-0" and keeps that id as long as its numbering stays the same.
std::string id_de_anotacion(const Diccionario& d, const Documento& doc, IdObjeto id) {
    if (auto nm = texto_de(doc, d, "NM")) return std::move(*nm);
    return formatear("obj-{}-{}", id.numero, id.generacion);
}

// A dictionary written inside the array has no object number of its own, so the page's number and
// the position k tell it apart: "en-linea-5-0-2".
std::string id_en_linea(const Diccionario& d, const Documento& doc, IdObjeto pagina, std::size_t k) {
    if (auto nm = texto_de(doc, d, "NM")) return std::move(*nm);
    return formatear("en-linea-{}-{}-{}", pagina.numero, pagina.generacion, k);
}

// Clock and counter complement each other: calls within the same clock tick differ in the counter,
// and runs of the program, where the counter restarts at 0, differ in the time. The atomic
// increment gives concurrent threads different values of n.
std::string nuevo_id_anotacion() {
    static std::atomic<uint64_t> contador{0};
    uint64_t n = contador.fetch_add(1);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 gives a negative count, which is replaced by 0 instead of wrapping
    // to a huge unsigned number. With ns = 255 and n = 10 the id is "brv-ff-a".
    return "brv-" + hex(ns > 0 ? static_cast<uint64_t>(ns) : 0) + "-" + hex(n);
}

// Classes without a case share the red of the default branch; Tachado is one of them, unlike
// Subrayado and Ondulado.
Color color_por_defecto(Tipo tipo) {
    switch (tipo) {
        case Tipo::Nota: return {1.0f, 0.82f, 0.25f};
        case Tipo::Resaltado: return {1.0f, 0.85f, 0.2f};
        case Tipo::Subrayado:
        case Tipo::Ondulado: return {0.15f, 0.4f, 0.9f};
        case Tipo::Sello: return {0.75f, 0.1f, 0.1f};
        default: return {0.85f, 0.1f, 0.1f};
    }
}

// Leaves id, contenido and the dates empty for the caller to fill. The width is 1.5 here, whereas
// an annotation read from a PDF without a stated width gets 1.
Anotacion anotacion_por_defecto(Tipo tipo, uint64_t pagina, Geometria geometria, Caja rect, std::string autor) {
    Anotacion a;
    a.pagina = pagina;
    a.tipo = tipo;
    a.geometria = std::move(geometria);
    a.rect = rect;
    a.autor = std::move(autor);
    a.color = color_por_defecto(tipo);
    a.opacidad = tipo == Tipo::Resaltado ? 0.6f : 1.0f;
    a.grosor = 1.5f;
    // The first entry belongs to the start of the line and the second to its end, so a callout
    // carries its arrow on the first point and a Flecha on the last. A Flecha needs an end other
    // than Ninguno, since leer_anotacion_de tells it from Linea by that.
    if (tipo == Tipo::Llamada) a.extremos = {Extremo::FlechaAbierta, Extremo::Ninguno};
    if (tipo == Tipo::Flecha) a.extremos = {Extremo::Ninguno, Extremo::FlechaAbierta};
    return a;
}

std::optional<AnotacionLeida> leer_anotacion(const Documento& doc, uint64_t pagina, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    const Diccionario* d = o ? o->como_diccionario() : nullptr;
    if (!d) return std::nullopt;
    return leer_anotacion_de(doc, pagina, *d, id_de_anotacion(*d, doc, id));
}

// The class has to be settled first, because the geometry, the /RD adjustment and the line ends
// all depend on it. Replies are not linked here: responde_a, estado, respuestas and estados keep
// their defaults, and the raw /IRT, /State and /StateModel are returned beside the record.
std::optional<AnotacionLeida> leer_anotacion_de(const Documento& doc, uint64_t pagina, const Diccionario& dic,
                                                std::string id) {
    const Diccionario* d = &dic;
    auto sub = d->nombre("Subtype");
    if (!sub) return std::nullopt;

    AnotacionLeida r;
    Anotacion& a = r.anotacion;
    const std::string_view s = *sub;
    if (s == "Text") a.tipo = Tipo::Nota;
    else if (s == "Highlight") a.tipo = Tipo::Resaltado;
    else if (s == "Underline") a.tipo = Tipo::Subrayado;
    else if (s == "StrikeOut") a.tipo = Tipo::Tachado;
    else if (s == "Squiggly") a.tipo = Tipo::Ondulado;
    else if (s == "Caret") a.tipo = Tipo::Insercion;
    else if (s == "FreeText") {
        auto it = d->nombre("IT");
        // A missing or different /IT leaves a plain text box.
        a.tipo = it && *it == "FreeTextCallout"      ? Tipo::Llamada
                 : it && *it == "FreeTextTypeWriter" ? Tipo::Maquina
                                                     : Tipo::CuadroTexto;
    } else if (s == "Ink") a.tipo = Tipo::Dibujo;
    else if (s == "Line") {
        a.tipo = Tipo::Linea;
        // One name other than None is enough to make an arrow: [/None /OpenArrow] gives Flecha,
        // while [/None /None] or no /LE gives Linea.
        for (const auto& n : nombres_de_objeto(doc, d->obtener("LE")))
            if (n != "None") a.tipo = Tipo::Flecha;
    } else if (s == "Square") a.tipo = Tipo::Rectangulo;
    else if (s == "Circle") a.tipo = Tipo::Elipse;
    else if (s == "Polygon") a.tipo = estilo_s_es(doc, *d, "BE", "C") ? Tipo::Nube : Tipo::Poligono;
    else if (s == "PolyLine") a.tipo = Tipo::Polilinea;
    else if (s == "Stamp") a.tipo = Tipo::Sello;
    else return std::nullopt;

    // The two corners may come in either order, so they are sorted: [100 200 50 20] becomes {50,
    // 20, 100, 200}. leer_numeros drops what is not a number, so a damaged array comes out short
    // and the box stays at zero.
    auto rect = leer_numeros(doc, d->obtener("Rect"));
    if (rect.size() == 4)
        a.rect = {std::min(rect[0], rect[2]), std::min(rect[1], rect[3]), std::max(rect[0], rect[2]),
                  std::max(rect[1], rect[3])};
    auto c = leer_numeros(doc, d->obtener("C"));
    // One component is a grey level repeated in the three channels and three are RGB; other counts
    // leave the colour black.
    if (c.size() == 1) a.color = {c[0], c[0], c[0]};
    else if (c.size() == 3) a.color = {c[0], c[1], c[2]};
    auto ic = leer_numeros(doc, d->obtener("IC"));
    if (ic.size() == 3) a.relleno = Color{ic[0], ic[1], ic[2]};

    // This width stands whenever a link in the chain below is missing: no /BS, no /W, or a /W that
    // is not a number. A stated 0 is kept as 0.
    a.grosor = 1;
    if (const Objeto* bs = d->obtener("BS"))
        if (const Diccionario* b = doc.diccionario(*bs))
            if (const Objeto* w = b->obtener("W"))
                if (const Objeto* wr = doc.resolver(*w))
                    if (auto n = wr->como_numero()) a.grosor = static_cast<float>(*n);

    // Nota, Insercion, Rectangulo and Elipse fall to the default and keep the variant's first
    // alternative, Geometria::Rectangulo, as their shape is given by rect alone.
    switch (a.tipo) {
        case Tipo::Resaltado:
        case Tipo::Subrayado:
        case Tipo::Tachado:
        case Tipo::Ondulado:
            a.geometria = Geometria::Cuadrilateros{cuadrilateros(leer_numeros(doc, d->obtener("QuadPoints")))};
            break;
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina: {
            Geometria::Texto t;
            t.tamano = tamano_de_da(*d);
            auto cl = leer_numeros(doc, d->obtener("CL"));
            // A callout line needs at least two points; six numbers give three, a line with a
            // knee. The test is the same for the three text classes, not just for Llamada.
            if (cl.size() >= 4) t.llamada = pares_de_numeros(cl);
            t.texto = texto_de(doc, *d, "Contents").value_or("");
            a.geometria = std::move(t);
            break;
        }
        case Tipo::Dibujo: {
            Geometria::Trazos t;
            const Objeto* il = d->obtener("InkList");
            const Objeto* ilr = il ? doc.resolver(*il) : nullptr;
            if (const Array* arr = ilr ? ilr->como_array() : nullptr) t.lista = trazos_de_tinta(doc, *arr);
            a.geometria = std::move(t);
            break;
        }
        case Tipo::Linea:
        case Tipo::Flecha: {
            auto l = leer_numeros(doc, d->obtener("L"));
            // With another count of numbers the geometry stays Rectangulo, so code that wants the
            // segment must check the pointer that como returns.
            if (l.size() == 4) a.geometria = Geometria::Segmento{{l[0], l[1]}, {l[2], l[3]}};
            break;
        }
        case Tipo::Poligono:
        case Tipo::Nube:
        case Tipo::Polilinea:
            a.geometria = Geometria::Vertices{pares_de_numeros(leer_numeros(doc, d->obtener("Vertices")))};
            break;
        case Tipo::Sello: {
            // The sources go from most to least specific: the engine's own key, then /Contents,
            // then the stamp's /Name.
            auto t = texto_de(doc, *d, "BrevianSello");
            if (!t) t = texto_de(doc, *d, "Contents");
            if (!t) t = nombre_directo(*d, "Name");
            a.geometria = Geometria::Sello{t.value_or("")};
            break;
        }
        default: break;
    }

    // The callout's /Rect also encloses its line, and /RD gives the margins down to the text box.
    // {0, 0, 200, 100} with [50 10 5 5] becomes {50, 10, 195, 95}. It needs the corners already
    // sorted, since it adds to the lower ones and subtracts from the upper ones.
    if (a.tipo == Tipo::Llamada) {
        auto rd = leer_numeros(doc, d->obtener("RD"));
        if (rd.size() == 4)
            a.rect = {a.rect[0] + rd[0], a.rect[1] + rd[1], a.rect[2] - rd[2], a.rect[3] - rd[3]};
    }

    if (const Objeto* f = d->obtener("F"))
        if (auto n = f->como_entero(); n && f->es_entero()) a.bloqueada = (*n & kBanderaBloqueada) != 0;
    if (const Objeto* irt = d->obtener("IRT")) r.objeto_irt = irt->como_referencia();
    r.estado_leido = texto_de(doc, *d, "State");
    r.modelo_estado_leido = texto_de(doc, *d, "StateModel");

    // For the Nube class the cloud is already in the type, so estilo is free to tell dashed from
    // continuous. In other classes a cloudy border wins over a dashed one: a Square with /BE of
    // style C becomes a Rectangulo with Estilo::Nube.
    bool nube_be = estilo_s_es(doc, *d, "BE", "C");
    if (nube_be && a.tipo != Tipo::Nube) a.estilo = Estilo::Nube;
    else a.estilo = estilo_s_es(doc, *d, "BS", "D") ? Estilo::Discontinuo : Estilo::Continuo;

    auto le = nombres_de_objeto(doc, d->obtener("LE"));
    // Lines take both ends from a list of two names, while a callout has one decorated end, so a
    // single name is enough for it.
    if ((a.tipo == Tipo::Linea || a.tipo == Tipo::Flecha) && le.size() >= 2)
        a.extremos = {extremo_desde_nombre(le[0]), extremo_desde_nombre(le[1])};
    else if (a.tipo == Tipo::Llamada && !le.empty())
        a.extremos = {extremo_desde_nombre(le[0]), Extremo::Ninguno};

    a.intencion = nombre_directo(*d, "IT");
    a.id = std::move(id);
    a.opacidad = 1;
    if (const Objeto* ca = d->obtener("CA"))
        if (const Objeto* car = doc.resolver(*ca))
            if (auto n = car->como_numero()) a.opacidad = static_cast<float>(*n);
    // Author and contents fall back to empty text, whereas subject and date stay optional, which
    // lets a reader tell missing from empty. The date is kept as the text found, not parsed.
    a.autor = texto_de(doc, *d, "T").value_or("");
    a.contenido = texto_de(doc, *d, "Contents").value_or("");
    a.asunto = texto_de(doc, *d, "Subj");
    a.fecha = texto_de(doc, *d, "M");
    a.pagina = pagina;
    return r;
}

// --- Rutinas de valores -------------------------------------------------------------------

std::vector<float> leer_numeros(const Documento& doc, const Objeto* o) {
    std::vector<float> r;
    const Objeto* x = o ? doc.resolver(*o) : nullptr;
    const Array* a = x ? x->como_array() : nullptr;
    if (!a) return r;
    r.reserve(a->size());
    for (const auto& e : *a) {
        // Elements are resolved one by one, so indirect numbers count too. Skipped elements
        // shorten the result, [1 /X 3] gives {1, 3}, which is why callers with a fixed layout test
        // the size first.
        const Objeto* v = doc.resolver(e);
        if (auto n = v ? v->como_numero() : std::nullopt) r.push_back(static_cast<float>(*n));
    }
    return r;
}

std::vector<std::string> nombres_de_objeto(const Documento& doc, const Objeto* o) {
    const Objeto* x = o ? doc.resolver(*o) : nullptr;
    if (!x) return {};
    // A lone name comes back as a list of one, so callers treat it and an array alike.
    if (auto n = x->como_nombre()) return {utf8::tolerante(n->bytes)};
    if (auto a = x->como_array()) return nombres_de_array(*a);
    return {};
}

std::vector<Punto> pares_de_numeros(const std::vector<float>& n) {
    std::vector<Punto> r;
    r.reserve(n.size() / 2);
    // A trailing number without a partner is dropped: five numbers give two points. Comparing i +
    // 1 with the size avoids the unsigned wrap that size() - 1 would cause on an empty list.
    for (std::size_t i = 0; i + 1 < n.size(); i += 2) r.push_back({n[i], n[i + 1]});
    return r;
}

std::vector<Cuadrilatero> cuadrilateros(const std::vector<float>& n) {
    std::vector<Cuadrilatero> r;
    r.reserve(n.size() / 8);
    // Takes whole groups of eight, so 17 numbers give two quadrilaterals and the last one is
    // ignored. The order of the corners is kept as read.
    for (std::size_t i = 0; i + 7 < n.size(); i += 8) {
        Cuadrilatero q;
        for (std::size_t k = 0; k < 8; ++k) q[k] = n[i + k];
        r.push_back(q);
    }
    return r;
}

std::vector<Trazo> trazos_de_tinta(const Documento& doc, const Array& a) {
    std::vector<Trazo> r;
    r.reserve(a.size());
    // An element that is not an array gives an empty stroke rather than being skipped, so the
    // result has as many strokes as the array has elements.
    for (const auto& e : a) r.push_back(pares_de_numeros(leer_numeros(doc, &e)));
    return r;
}

std::vector<std::string> nombres_de_array(const Array& a) {
    std::vector<std::string> r;
    for (const auto& e : a)
        if (auto n = e.como_nombre()) r.push_back(utf8::tolerante(n->bytes));
    return r;
}

std::vector<std::string> textos_de_numeros(const std::vector<float>& n) {
    std::vector<std::string> r;
    r.reserve(n.size());
    for (float v : n) r.push_back(formatear_numero(v));
    return r;
}

// Flattens the points, so two of them give four texts in the order x, y, x, y; puntos_a_texto
// instead keeps one "x,y" text per point.
std::vector<std::string> textos_de_puntos(const std::vector<Punto>& p) {
    std::vector<std::string> r;
    r.reserve(p.size() * 2);
    for (const auto& x : p) {
        r.push_back(formatear_numero(x.x));
        r.push_back(formatear_numero(x.y));
    }
    return r;
}

std::vector<std::string> textos_de_cuadrilateros(const std::vector<Cuadrilatero>& q) {
    std::vector<std::string> r;
    r.reserve(q.size() * 8);
    for (const auto& c : q)
        for (float v : c) r.push_back(formatear_numero(v));
    return r;
}

std::vector<std::string> puntos_a_texto(const std::vector<Punto>& p) {
    std::vector<std::string> r;
    r.reserve(p.size());
    for (const auto& x : p) r.push_back(formatear_numero(x.x) + "," + formatear_numero(x.y));
    return r;
}

std::string unir(const std::vector<std::string>& partes, std::string_view sep) {
    std::string s;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i) s += sep;
        s += partes[i];
    }
    return s;
}

std::string lineas_gesture(const std::vector<Trazo>& t) {
    std::string s;
    // Points are joined with ";" inside one element per stroke, so an empty stroke still leaves an
    // empty element.
    for (const auto& tr : t) s += "<gesture>" + unir(puntos_a_texto(tr), ";") + "</gesture>";
    return s;
}

std::optional<float> leer_real(std::string_view t) {
    // from_chars does not accept a leading plus, so it is removed here. A second sign is refused,
    // or "+-5" would be read as -5.
    if (!t.empty() && t.front() == '+') {
        t.remove_prefix(1);
        if (!t.empty() && (t.front() == '-' || t.front() == '+')) return std::nullopt;
    }
    if (t.empty()) return std::nullopt;
    // from_chars acepta "nan(...)"; aquí solo la palabra.
    if (t.find('(') != std::string_view::npos) return std::nullopt;
    float v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
    // The whole text must be a number: "12pt" stops at the "p" and gives nothing. This precedes
    // the range test, so a huge number followed by other characters is refused as well.
    if (p != t.data() + t.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Fuera del alcance de float: infinito o cero con su signo. Lo que ni un long double
        // alcanza lleva un exponente enorme, negativo si es cero.
        long double d = 0;
        auto [q, e2] = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
        // "1e-60" fits the wider type and narrows to 0 below, without entering here. "1e-5000"
        // does not fit and its negative exponent makes it 0; "-1e5000" becomes infinity and then
        // takes its sign.
        if (e2 != std::errc()) {
            bool diminuto = t.find("e-") != std::string_view::npos || t.find("E-") != std::string_view::npos;
            d = diminuto ? 0.0L : std::numeric_limits<long double>::infinity();
            if (t.front() == '-') d = -d;
        }
        return static_cast<float>(d);
    }
    if (ec != std::errc{}) return std::nullopt;
    return v;
}

std::vector<float> numeros_de_texto(std::string_view texto) {
    std::vector<float> r;
    std::size_t i = 0;
    // The <= lets the last piece through, and i then passes the size and ends the loop. Adjacent
    // separators yield empty pieces, which are skipped, so "1,2; 3" gives {1, 2, 3}; pieces that
    // are not numbers are dropped too.
    while (i <= texto.size()) {
        std::size_t j = texto.find_first_of(",; ", i);
        if (j == std::string_view::npos) j = texto.size();
        std::string trozo(recortar_espacios(texto.substr(i, j - i)));
        if (!trozo.empty())
            if (auto v = leer_real(trozo)) r.push_back(*v);
        i = j + 1;
    }
    return r;
}

std::vector<std::string> trozos_no_vacios(std::string_view texto) {
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t j = texto.find('\n', i);
        if (j == std::string_view::npos) j = texto.size();
        std::string t(recortar_espacios(texto.substr(i, j - i)));
        if (!t.empty()) r.push_back(std::move(t));
        i = j + 1;
    }
    return r;
}

Array array_de_reales(const std::vector<float>& n) {
    Array a;
    a.reserve(n.size());
    // Widening a float to double is exact, so the values do not change here.
    for (float v : n) a.emplace_back(static_cast<double>(v));
    return a;
}

// Angles go in 24ths of a full turn and both ends are included: a = 0 and b = 6 give seven points,
// from (cx + r, cy) to about (cx, cy + r). With b below a the list is empty.
std::vector<Punto> puntos_de_arco(float cx, float cy, float r, int a, int b) {
    std::vector<Punto> p;
    for (int k = a; k <= b; ++k) {
        float ang = static_cast<float>(k) / 24.0f * 6.2831855f;
        p.push_back({cx + r * std::cos(ang), cy + r * std::sin(ang)});
    }
    return p;
}

// Divides the turn into n steps and, unlike puntos_de_arco, leaves out b, so a = 0 and b = n go
// round the ellipse without repeating the first point. With n = 4 the angles are 0, 90, 180 and
// 270 degrees. n must not be zero, as it divides.
std::vector<Punto> puntos_de_curva(float cx, float cy, float rx, float ry, int n, int a, int b) {
    std::vector<Punto> p;
    for (int k = a; k < b; ++k) {
        float ang = static_cast<float>(k) / static_cast<float>(n) * 6.2831855f;
        p.push_back({cx + rx * std::cos(ang), cy + ry * std::sin(ang)});
    }
    return p;
}

}  // namespace brevian::motor
