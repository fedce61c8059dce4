/*
 * Edits the annotations of a PDF document: adding, replying, rewriting, restyling, moving,
 * deleting, replacing text and erasing ink. Operations that take a Documento open a Diario, locate
 * their target by id or page, and call confirmar only at the end, so an early error return leaves
 * the change unconfirmed. The variants that take a Diario work inside the caller's and leave
 * confirming to it. Restyling, moving and ink erasing read an annotation into an Anotacion, alter
 * it and hand it to reescribir_en, which keeps the page's /Annots in step with the popup.
 * IndiceAnotaciones can stand in for document searches when many annotations are added. The
 * functions over bytes wrap the same operations through con_documento.
 */
#include "motor/anotaciones/edicion.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "motor/anotaciones/escritor.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

std::unexpected<Error> no_existe(std::string_view id) { return fallo("no existe el comentario {}", id); }
std::unexpected<Error> pagina_inexistente(uint64_t p) { return fallo("la página {} no existe", numero_de_pagina(p)); }

// Tells two failures apart: the object is missing, or it exists but is not a dictionary. The
// pointer leads into the stored object, not a copy, so writes through it change the document.
Resultado<Diccionario*> dic_mut(Diario& d, IdObjeto id) {
    Objeto* o = d.mut(id);
    if (!o) return fallo("object ID {} {} not found", id.numero, id.generacion);
    Diccionario* r = o->como_diccionario();
    if (!r) return fallo("object has wrong type; expected type dictionary");
    return r;
}

// Read-only counterpart of dic_mut. The result points into the document, so whatever is needed
// later has to be copied out before that object is rewritten, as reescribir_en does.
Resultado<const Diccionario*> dic(const Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    if (!o) return fallo("object ID {} {} not found", id.numero, id.generacion);
    const Diccionario* r = o->como_diccionario();
    if (!r) return fallo("object has wrong type; expected type dictionary");
    return r;
}

// An absent /F and an /F that is not an integer both give nullopt, and the caller picks the
// default: bloqueada_en takes it as unlocked, the stamp branch of reescribir_en as print only.
std::optional<int64_t> bandera(const Diccionario& d) {
    const Objeto* f = d.obtener("F");
    return f ? f->como_entero() : std::nullopt;
}

bool bloqueada_en(const Diccionario& d) {
    auto f = bandera(d);
    return f && (*f & kBanderaBloqueada);
}

// Añade al final de /Annots. Si ya es un array directo de la página se añade en su sitio (lo
// mismo que reescribirlo entero, sin recorrerlo: importar miles de anotaciones no se vuelve
// cuadrático); si no, se escribe como array directo.
Resultado<void> anadir_a_pagina(Diario& d, IdObjeto pagina, std::initializer_list<std::optional<IdObjeto>> ids) {
    if (const Diccionario* pd = d.doc().diccionario(pagina)) {
        const Objeto* a = pd->obtener("Annots");
        if (a && a->como_array()) {
            // The page is taken for modification only once the read-only look has found a direct
            // array; the array is then looked up again through the mutable object, because the
            // first pointer is const.
            Objeto* o = d.mut(pagina);
            Diccionario* m = o ? o->como_diccionario() : nullptr;
            Objeto* am = m ? m->obtener("Annots") : nullptr;
            if (am && am->como_array()) {
                // Empty entries are skipped, so callers can pass a popup that may not have been
                // created.
                for (const auto& id : ids)
                    if (id) am->como_array()->emplace_back(Referencia{*id});
                return {};
            }
        }
    }
    // Slower route for a page whose /Annots is absent or not a direct array: read the whole list,
    // append, write it back.
    auto lista = anotaciones_de_pagina(d.doc(), pagina);
    for (const auto& id : ids)
        if (id) lista.push_back(*id);
    return fijar_anotaciones_de_pagina(d.doc(), pagina, std::move(lista));
}

// El comentario con ese id (de los subtipos modelados, o de cualquiera). Si es un
// diccionario escrito dentro de /Annots, antes pasa a objeto propio: se llama dentro del
// diario de la operación, que lo deshace si ella falla.
Resultado<std::optional<UbicacionAnotacion>> ubicar(Documento& doc, std::string_view id, bool modelada = true) {
    // The search runs again after the extraction because only then does the annotation have an
    // object id of its own to return. An empty result means not found and is distinct from an
    // error; with `modelada` it can also mean that the id exists but belongs to another subtype.
    auto buscar = [&] { return modelada ? buscar_anotacion_modelada(doc, id) : buscar_anotacion(doc, id); };
    if (auto u = buscar()) return u;
    BRV_PROBAR(bool sacada, sacar_de_linea(doc, id));
    if (!sacada) return std::optional<UbicacionAnotacion>{};
    return buscar();
}

// fmax and fmin drop a NaN operand, so a NaN input comes out as `lo`; std::clamp would let it
// through.
float acotar(float v, float lo, float hi) { return std::fmin(std::fmax(v, lo), hi); }

// An empty list counts as finite, so borrar_tinta accepts an empty path and simply erases nothing.
bool finitos(const std::vector<Punto>& p) {
    for (const auto& x : p)
        if (!std::isfinite(x.x) || !std::isfinite(x.y)) return false;
    return true;
}

}  // namespace

// --- Índice -------------------------------------------------------------------------------

IndiceAnotaciones::IndiceAnotaciones(const Documento& doc) : paginas_(ids_de_paginas_documento(doc)) {
    // The position i is stored next to the page's object id because callers need both: the number
    // for records and messages, the id for editing the page's list.
    for (uint64_t i = 0; i < paginas_.size(); ++i)
        for (IdObjeto a : anotaciones_de_pagina(doc, paginas_[i])) {
            const Diccionario* d = doc.diccionario(a);
            if (!d) continue;
            auto s = d->nombre("Subtype");
            // A dictionary with a missing or unmodelled /Subtype is still indexed, but only for
            // buscar, so its id counts as taken when new annotations are added.
            anadir(id_de_anotacion(*d, doc, a), {i, paginas_[i], a}, s && subtipo_modelado(*s));
        }
}

std::optional<UbicacionAnotacion> IndiceAnotaciones::buscar(std::string_view id) const {
    auto it = todas_.find(std::string(id));
    if (it == todas_.end()) return std::nullopt;
    return it->second;
}

// Can give a different annotation from buscar for the same id. If a link on page 1 and a note on
// page 3 share an id, buscar returns the link and this returns the note.
std::optional<UbicacionAnotacion> IndiceAnotaciones::buscar_modelada(std::string_view id) const {
    auto it = modeladas_.find(std::string(id));
    if (it == modeladas_.end()) return std::nullopt;
    return it->second;
}

void IndiceAnotaciones::anadir(const std::string& id, UbicacionAnotacion u, bool modelada) {
    // Gana la primera en orden de páginas: una nueva solo entra si el id no estaba.
    todas_.emplace(id, u);
    if (modelada) modeladas_.emplace(id, u);
}

// --- Añadir y responder -------------------------------------------------------------------

Resultado<std::string> agregar_anotacion_en(Diario& d, MedidorTexto& m, const Anotacion& registro,
                                            IndiceAnotaciones* indice) {
    Documento& doc = d.doc();
    std::vector<IdObjeto> propias;
    // Without an index the page ids are computed here; `propias` is declared outside the
    // expression so that it lives as long as the reference used below.
    const std::vector<IdObjeto>& paginas = indice ? indice->paginas() : (propias = ids_de_paginas_documento(doc));
    if (registro.pagina >= paginas.size()) return pagina_inexistente(registro.pagina);
    Anotacion a = registro;
    if (a.id.empty()) a.id = nuevo_id_anotacion();
    // The check covers annotations of any subtype, so an id already held by a link or a form field
    // is refused too.
    bool repetido = indice ? indice->buscar(a.id).has_value() : buscar_anotacion(doc, a.id).has_value();
    if (repetido) return fallo("ya existe un comentario con id {}", a.id);
    IdObjeto pagina = paginas[a.pagina];
    // An empty object is added first because the writer needs the id of the object it is going to
    // fill.
    IdObjeto id = doc.anadir(Objeto());
    BRV_PROBAR(auto popup, escribir_diccionario_anotacion(doc, id, pagina, a, std::nullopt, m,
                                                            indice ? indice->recursos : nullptr));
    // The annotation goes before its popup in /Annots; when no popup was written, only the
    // annotation is listed.
    BRV_PROBAR_VACIO(anadir_a_pagina(d, pagina, {id, popup}));
    // Comes last, once the dictionary and the page list are both written, so an error above leaves
    // no entry for an annotation that never reached the page. Later calls with the same index then
    // see this id as taken.
    if (indice) indice->anadir(a.id, {a.pagina, pagina, id}, true);
    return a.id;
}

Resultado<std::string> agregar_anotacion(Documento& doc, MedidorTexto& m, const Anotacion& a) {
    Diario d(doc);
    BRV_PROBAR(auto id, agregar_anotacion_en(d, m, a));
    d.confirmar();
    return id;
}

// Builds the reply as a note that takes the parent's rectangle and passes the parent's object as
// the one replied to. An id given in `id_dado` is used as it comes, without the duplicate check of
// agregar_anotacion_en: the caller must make sure it is free, since responder_estado_en finds the
// reply again by that id.
Resultado<std::string> responder_en(Diario& d, MedidorTexto& m, const UbicacionAnotacion& padre,
                                    std::string_view autor, std::string_view texto, IndiceAnotaciones* indice,
                                    std::string_view id_dado) {
    Documento& doc = d.doc();
    const Objeto* po = doc.objeto(padre.anotacion);
    const Objeto* pr = po ? doc.resolver(*po) : nullptr;
    const Diccionario* pd = pr ? pr->como_diccionario() : nullptr;
    if (!pd) return fallo("object has wrong type; expected type dictionary");
    auto r = leer_numeros(doc, pd->obtener("Rect"));
    // A missing /Rect, or one without exactly four numbers, gives a zero box instead of stopping
    // the reply.
    Caja rect = r.size() == 4 ? Caja{r[0], r[1], r[2], r[3]} : Caja{0, 0, 0, 0};
    Anotacion a = anotacion_por_defecto(Tipo::Nota, padre.pagina, Geometria::Rectangulo{}, rect, std::string(autor));
    a.id = id_dado.empty() ? nuevo_id_anotacion() : std::string(id_dado);
    a.contenido = std::string(texto);
    IdObjeto id = doc.anadir(Objeto());
    BRV_PROBAR_VACIO(escribir_diccionario_anotacion(doc, id, padre.pagina_id, a, padre.anotacion, m,
                                                     indice ? indice->recursos : nullptr));
    // Has to follow the write, because until then the object is empty and has no dictionary to
    // set. The hidden and no-view flags keep the reply from being drawn over its parent, whose
    // rectangle it shares.
    doc.objeto_mut(id)->como_diccionario()->fijar("F", Objeto(kBanderaOculta | kBanderaImprimir | kBanderaSinVista));
    BRV_PROBAR_VACIO(anadir_a_pagina(d, padre.pagina_id, {id}));
    if (indice) indice->anadir(a.id, {padre.pagina, padre.pagina_id, id}, true);
    return a.id;
}

// A state is an ordinary reply with two more keys. responder_en returns only the id, so the reply
// is located again, through the index if there is one, to add /State and /StateModel to its
// dictionary.
Resultado<std::string> responder_estado_en(Diario& d, MedidorTexto& m, const UbicacionAnotacion& padre,
                                           std::string_view autor, std::string_view texto,
                                           std::string_view estado, std::string_view modelo,
                                           IndiceAnotaciones* indice, std::string_view id_dado) {
    BRV_PROBAR(auto rid, responder_en(d, m, padre, autor, texto, indice, id_dado));
    auto r = indice ? indice->buscar(rid) : buscar_anotacion(d.doc(), rid);
    if (!r) return fallo("respuesta de estado perdida");
    BRV_PROBAR(Diccionario* rd, dic_mut(d, r->anotacion));
    rd->fijar("State", codificar_texto_pdf(estado));
    rd->fijar("StateModel", codificar_texto_pdf(modelo));
    return rid;
}

// Only modelled subtypes can be replied to here: for any other annotation `ubicar` comes back
// empty and the answer is that the comment does not exist.
Resultado<std::string> responder_anotacion(Documento& doc, MedidorTexto& m, std::string_view id,
                                           std::string_view autor, std::string_view texto) {
    Diario d(doc);
    BRV_PROBAR(auto u, ubicar(doc, id));
    if (!u) return no_existe(id);
    BRV_PROBAR(auto r, responder_en(d, m, *u, autor, texto));
    d.confirmar();
    return r;
}

// --- Reescribir ---------------------------------------------------------------------------

Resultado<void> reescribir_en(Diario& d, const UbicacionAnotacion& u, const Anotacion& a, MedidorTexto& m,
                              bool conservar_ventana) {
    Documento& doc = d.doc();
    BRV_PROBAR(const Diccionario* viejo, dic(doc, u.anotacion));
    // A locked annotation is refused only if the new version is locked as well. A record with
    // `bloqueada` set to false passes, so unlocking and changing can be done in a single write.
    if (bloqueada_en(*viejo) && a.bloqueada)
        return fallo("el comentario está bloqueado: desbloquéalo antes de modificarlo");
    // The reply link, the popup and /RT are copied out now, since the write below replaces the
    // dictionary that `viejo` points into.
    const Objeto* irt_o = viejo->obtener("IRT");
    std::optional<IdObjeto> irt = irt_o ? irt_o->como_referencia() : std::nullopt;
    const Objeto* pop_o = viejo->obtener("Popup");
    auto pop_r = pop_o ? pop_o->como_referencia() : std::nullopt;
    IdObjeto popup_viejo = pop_r.value_or(IdObjeto{});
    const Objeto* rt_o = viejo->obtener("RT");
    std::optional<Objeto> rt = rt_o ? std::optional<Objeto>(*rt_o) : std::nullopt;

    auto sub = viejo->nombre("Subtype");
    // A stamp without the BrevianSello key is not redrawn. A copy of its dictionary gets the
    // common fields changed and its other keys stay as they were, including any appearance stream,
    // which the general writer would have to build from the record.
    if (sub && *sub == "Stamp" && !viejo->contiene("BrevianSello")) {
        // This branch does not go through escribir_diccionario_anotacion, so it checks the numbers
        // itself before any of them reaches the dictionary.
        if (!anotacion_finita(a)) return fallo("el comentario tiene números no válidos (infinitos o indefinidos)");
        Diccionario nd = *viejo;
        nd.fijar("Rect", array_de_reales(a.rect));
        nd.fijar("T", codificar_texto_pdf(a.autor));
        nd.fijar("Contents", codificar_texto_pdf(a.contenido));
        nd.fijar("M", codificar_texto_pdf(fecha_pdf_ahora()));
        nd.fijar("CA", Objeto(static_cast<double>(std::clamp(a.opacidad, 0.0f, 1.0f))));
        // Starts from the existing flags so that unrelated bits survive; without an /F it starts
        // from print only. The two lock bits are cleared and then set together, so they always end
        // up agreeing with `a.bloqueada`.
        int64_t f = bandera(*viejo).value_or(kBanderaImprimir);
        f &= ~(kBanderaBloqueada | kBanderaContenidoBloqueado);
        if (a.bloqueada) f |= kBanderaBloqueada | kBanderaContenidoBloqueado;
        nd.fijar("F", Objeto(f));
        if (a.asunto) nd.fijar("Subj", codificar_texto_pdf(*a.asunto));
        else nd.quitar("Subj");
        doc.fijar(u.anotacion, Objeto(std::move(nd)));
        return {};
    }

    BRV_PROBAR(auto popup, escribir_diccionario_anotacion(doc, u.anotacion, u.pagina_id, a, irt, m));
    // /RT is not among the writer's arguments, so it is put back afterwards. Without it a
    // strikeout grouped with its caret would turn into a plain reply.
    if (rt) doc.objeto_mut(u.anotacion)->como_diccionario()->fijar("RT", std::move(*rt));
    // Con `conservar_ventana`, la ventana nueva ocupa el objeto de la vieja, si era un
    // diccionario: la lista de la página no cambia y no hay que recorrerla (reimportar un XFDF
    // grande sigue lineal).
    if (conservar_ventana && popup && pop_r && *popup != popup_viejo) {
        const Objeto* vieja = doc.objeto(popup_viejo);
        if (vieja && vieja->como_diccionario()) {
            // Worked case: the old popup is object 12 and the new one is 40. The content of 40 is
            // copied out, stored in 12, 40 is removed and /Popup points back to 12, which /Annots
            // already lists. The copy comes first because the next two calls change the objects
            // the pointer leads into.
            Objeto nueva = *doc.objeto(*popup);
            doc.fijar(popup_viejo, std::move(nueva));
            doc.quitar(*popup);
            doc.objeto_mut(u.anotacion)->como_diccionario()->fijar("Popup", Objeto(popup_viejo));
            return {};
        }
    }
    // With no popup before or after, the page list is already right. A popup that is only new is
    // appended. In the remaining cases there was an old one, which has to leave the list, so the
    // list is read and written whole.
    if (!popup && !pop_r) return {};
    if (popup && !pop_r) return anadir_a_pagina(d, u.pagina_id, {popup});
    auto lista = anotaciones_de_pagina(doc, u.pagina_id);
    if (pop_r) std::erase(lista, popup_viejo);
    if (popup) lista.push_back(*popup);
    return fijar_anotaciones_de_pagina(doc, u.pagina_id, std::move(lista));
}

// The annotation is found by `a.id`, and the page whose list is edited comes from that search, not
// from `a.pagina`.
Resultado<void> reescribir_anotacion(Documento& doc, const Anotacion& a, MedidorTexto& m) {
    Diario d(doc);
    BRV_PROBAR(auto u, ubicar(doc, a.id));
    if (!u) return no_existe(a.id);
    BRV_PROBAR_VACIO(reescribir_en(d, *u, a, m));
    d.confirmar();
    return {};
}

// Rewrites the whole record and not just its text, so `a` must carry every field that should be
// kept.
Resultado<void> texto_anotacion(Documento& doc, MedidorTexto& m, const Anotacion& a) {
    return reescribir_anotacion(doc, a, m);
}

// --- Propiedades --------------------------------------------------------------------------

Anotacion aplicar_cambios(Anotacion a, const Cambios& c) {
    if (c.color) a.color = *c.color;
    // `sin_relleno` wins when a fill colour is given as well.
    if (c.sin_relleno) a.relleno.reset();
    else if (c.relleno) a.relleno = c.relleno;
    if (c.opacidad) a.opacidad = acotar(*c.opacidad, 0, 1);
    if (c.grosor) a.grosor = acotar(*c.grosor, 0, 72);
    if (c.estilo) {
        // Cloud is both a style and a type. Boxes, ellipses, text boxes and callouts take it as a
        // style; a polygon becomes the type Nube with a solid style; the types without a cloudy
        // form fall back to solid.
        if (*c.estilo == Estilo::Nube) {
            switch (a.tipo) {
                case Tipo::CuadroTexto:
                case Tipo::Llamada:
                case Tipo::Rectangulo:
                case Tipo::Elipse:
                case Tipo::Nube: a.estilo = Estilo::Nube; break;
                case Tipo::Poligono:
                    a.tipo = Tipo::Nube;
                    a.estilo = Estilo::Continuo;
                    break;
                default: a.estilo = Estilo::Continuo; break;
            }
        } else {
            a.estilo = *c.estilo;
            // The way back: any style other than cloud turns the type Nube into a polygon again,
            // or it would go on being a cloud whatever its style says.
            if (a.tipo == Tipo::Nube) a.tipo = Tipo::Poligono;
        }
    }
    if (c.extremos) {
        if (a.tipo == Tipo::Linea || a.tipo == Tipo::Flecha) {
            a.extremos = *c.extremos;
            // The type follows the endings: one ending other than Ninguno makes it Flecha, and two
            // Ninguno make it Linea.
            bool alguno = (*c.extremos)[0] != Extremo::Ninguno || (*c.extremos)[1] != Extremo::Ninguno;
            a.tipo = alguno ? Tipo::Flecha : Tipo::Linea;
        } else if (a.tipo == Tipo::Llamada) {
            // A callout keeps only the first ending; the second is forced to Ninguno. Types
            // outside these two branches ignore the change.
            a.extremos = {(*c.extremos)[0], Extremo::Ninguno};
        }
    }
    if (c.autor) a.autor = *c.autor;
    if (c.asunto) {
        // A subject made up only of spaces removes the existing one. Any other is stored as given,
        // with its outer spaces.
        if (recortar_espacios(*c.asunto).empty()) a.asunto.reset();
        else a.asunto = *c.asunto;
    }
    if (c.bloqueada) a.bloqueada = *c.bloqueada;
    // Applies only to text geometry and is silently ignored elsewhere. A size of 200 becomes 144,
    // and 2 becomes 4.
    if (c.tamano)
        if (auto* t = a.geometria.como<Geometria::Texto>()) t->tamano = acotar(*c.tamano, 4, 144);
    return a;
}

Resultado<void> propiedades_anotaciones(Documento& doc, MedidorTexto& m, const std::vector<std::string>& ids,
                                        const Cambios& c) {
    // One Diario covers the whole list, so the change is all or nothing: if the third id fails,
    // the first two are not confirmed either.
    Diario d(doc);
    for (const auto& id : ids) {
        BRV_PROBAR(auto u, ubicar(doc, id));
        // Un enlace, un campo o una ventana con ese id existen, pero no se les cambia nada.
        if (!u) return buscar_anotacion(doc, id) ? fallo("tipo de comentario no admitido") : no_existe(id);
        auto leida = leer_anotacion(doc, u->pagina, u->anotacion);
        if (!leida) return fallo("tipo de comentario no admitido");
        Anotacion& a = leida->anotacion;
        // A locked comment can be changed only if the same call sets `bloqueada` to false. Leaving
        // it unset counts as true and is refused. After an unlock, the lock check in reescribir_en
        // passes too, because the new record is unlocked.
        if (a.bloqueada && c.bloqueada.value_or(true))
            return fallo("el comentario de {} está bloqueado: desmarca «Bloqueado» para cambiarlo",
                         a.autor.empty() ? std::string("otro autor") : a.autor);
        Anotacion nueva = aplicar_cambios(std::move(a), c);
        BRV_PROBAR(const Diccionario* viejo, dic(doc, u->anotacion));
        // The creation date is copied before the rewrite and restored after it, so that restyling
        // an annotation does not change when it was created.
        const Objeto* cd = viejo->obtener("CreationDate");
        std::optional<Objeto> creacion = cd ? std::optional<Objeto>(*cd) : std::nullopt;
        // Cleared so that the date read from the old annotation is not handed back to the writer.
        nueva.fecha.reset();
        BRV_PROBAR_VACIO(reescribir_en(d, *u, nueva, m));
        if (creacion) doc.objeto_mut(u->anotacion)->como_diccionario()->fijar("CreationDate", std::move(*creacion));
    }
    d.confirmar();
    return {};
}

// --- Estados ------------------------------------------------------------------------------

Resultado<void> estado_anotacion(Documento& doc, MedidorTexto& m, std::string_view id, std::string_view autor,
                                 std::string_view estado) {
    // Checked before opening the Diario, so an invalid state touches nothing. States that belong
    // to another model are refused here.
    if (modelo_de_estado(estado, "Review") != "Review") return fallo("estado de revisión no válido: {}", estado);
    // El texto de la respuesta, para quien la lea, en español; /State sigue con el nombre del estándar.
    static constexpr std::pair<std::string_view, std::string_view> kNombres[] = {
        {"Accepted", "Aceptado"}, {"Rejected", "Rechazado"}, {"Cancelled", "Cancelado"},
        {"Completed", "Completado"}, {"None", "Ninguno"}};
    // Falls back to the state's own name if the table has no translation for it.
    std::string_view nombre = estado;
    for (auto [en, es] : kNombres)
        if (en == estado) nombre = es;
    Diario d(doc);
    BRV_PROBAR(auto u, ubicar(doc, id));
    if (!u) return no_existe(id);
    // The state is recorded as a new reply and the comment itself is not altered, so setting a
    // state twice leaves two replies. With Accepted, the text ends in «a Aceptado» while /State
    // keeps Accepted.
    BRV_PROBAR_VACIO(responder_estado_en(d, m, *u, autor, formatear("{} ha cambiado el estado a {}", autor, nombre),
                                         estado, "Review"));
    d.confirmar();
    return {};
}

// --- Borrar -------------------------------------------------------------------------------

Resultado<void> eliminar_anotacion(Documento& doc, std::string_view id) {
    Diario d(doc);
    BRV_PROBAR(auto u, ubicar(doc, id));
    if (!u) return no_existe(id);
    BRV_PROBAR(auto fuera, dependientes_de(doc, u->pagina_id, {u->anotacion}));
    // A set, so that filtering the page list takes one quick lookup per entry however many
    // dependants there are.
    std::set<IdObjeto> f(fuera.begin(), fuera.end());
    auto lista = anotaciones_de_pagina(doc, u->pagina_id);
    std::erase_if(lista, [&](IdObjeto x) { return f.contains(x); });
    BRV_PROBAR_VACIO(fijar_anotaciones_de_pagina(doc, u->pagina_id, std::move(lista)));
    d.confirmar();
    return {};
}

// --- Mover --------------------------------------------------------------------------------

void desplazar(Anotacion& a, float dx, float dy) {
    // The rectangle and the geometry hold separate page coordinates, so both have to shift by the
    // same amount or the drawing would part from its box. Geometries that match none of the
    // branches below have no points of their own and move with the rectangle alone.
    a.rect = {a.rect[0] + dx, a.rect[1] + dy, a.rect[2] + dx, a.rect[3] + dy};
    auto mover = [&](Punto& p) {
        p.x += dx;
        p.y += dy;
    };
    Geometria& g = a.geometria;
    if (auto* q = g.como<Geometria::Cuadrilateros>()) {
        for (auto& c : q->lista)
            for (int k = 0; k < 4; ++k) {
                // A quadrilateral is eight numbers, x in the even positions and y in the odd ones.
                c[2 * k] += dx;
                c[2 * k + 1] += dy;
            }
    } else if (auto* t = g.como<Geometria::Trazos>()) {
        for (auto& tr : t->lista)
            for (auto& p : tr) mover(p);
    } else if (auto* s = g.como<Geometria::Segmento>()) {
        mover(s->inicio);
        mover(s->fin);
    } else if (auto* v = g.como<Geometria::Vertices>()) {
        for (auto& p : v->lista) mover(p);
    } else if (auto* x = g.como<Geometria::Texto>()) {
        // Only a callout has this line; a plain text box is already placed by its rectangle.
        if (x->llamada)
            for (auto& p : *x->llamada) mover(p);
    }
}

Resultado<void> mover_anotacion(Documento& doc, MedidorTexto& m, std::string_view id, float dx, float dy) {
    // A NaN or infinite offset would spread to every coordinate it is added to, so it is refused
    // before the document is touched.
    if (!std::isfinite(dx) || !std::isfinite(dy)) return fallo("el desplazamiento no es un número válido");
    Diario d(doc);
    // The false widens the search to annotations of any subtype, unlike the other operations by
    // id.
    BRV_PROBAR(auto u, ubicar(doc, id, false));
    if (!u) return no_existe(id);
    std::vector<IdObjeto> grupo{u->anotacion};
    // Group members move along, so that a caret and its strikeout, for example, stay together.
    for (IdObjeto x : miembros_de_grupo(doc, anotaciones_de_pagina(doc, u->pagina_id), u->anotacion))
        grupo.push_back(x);
    for (IdObjeto x : grupo) {
        auto leida = leer_anotacion(doc, u->pagina, x);
        if (!leida) continue;
        Anotacion& a = leida->anotacion;
        // One locked member stops the whole move: members already rewritten in earlier turns are
        // left unconfirmed by this return.
        if (a.bloqueada) return fallo("este comentario está bloqueado y no se puede mover");
        desplazar(a, dx, dy);
        BRV_PROBAR_VACIO(reescribir_en(d, {u->pagina, u->pagina_id, x}, a, m));
    }
    d.confirmar();
    return {};
}

// --- Reemplazar texto ---------------------------------------------------------------------

Caja caja_insercion(const Cuadrilatero& q) {
    // Places a small box at the lower right end of the line, sized by its height, which is taken
    // as at least 6. For the quadrilateral 100,712, 200,712, 100,700, 200,700 the corner is X=200,
    // Y=700 and h=12, giving the box 196.4, 697, 203.6, 704.2.
    float X = std::max(q[2], q[6]), Y = std::min(q[5], q[7]);
    float h = std::max(std::fabs(q[1] - q[5]), 6.0f);
    return {X - 0.3f * h, Y - 0.25f * h, X + 0.3f * h, Y + 0.35f * h};
}

Resultado<std::string> reemplazar_texto(Documento& doc, MedidorTexto& m, uint64_t pagina,
                                        const std::vector<Cuadrilatero>& lineas, std::string_view texto,
                                        std::optional<Color> color, std::string_view autor) {
    if (lineas.empty()) return fallo("no hay texto seleccionado");
    auto paginas = ids_de_paginas_documento(doc);
    if (pagina >= paginas.size()) return pagina_inexistente(pagina);
    Color c = color.value_or(Color{0.85f, 0.1f, 0.1f});
    // The caret goes after the last line of the selection; the check for an empty `lineas` above
    // is what makes back() valid.
    Anotacion caret = anotacion_por_defecto(Tipo::Insercion, pagina, Geometria::Rectangulo{},
                                            caja_insercion(lineas.back()), std::string(autor));
    caret.id = nuevo_id_anotacion();
    caret.contenido = std::string(texto);
    caret.asunto = "Reemplazar texto";
    caret.intencion = "Replace";
    caret.color = c;
    Anotacion tachado = anotacion_por_defecto(Tipo::Tachado, pagina, Geometria::Cuadrilateros{lineas},
                                              Caja{0, 0, 0, 0}, std::string(autor));
    tachado.id = nuevo_id_anotacion();
    tachado.contenido = caret.contenido;
    tachado.intencion = "StrikeOutTextEdit";
    tachado.color = c;

    Diario d(doc);
    IdObjeto pid = paginas[pagina];
    // The caret is written first because the strikeout needs its object id as the annotation it
    // answers.
    IdObjeto cid = doc.anadir(Objeto());
    BRV_PROBAR(auto popup, escribir_diccionario_anotacion(doc, cid, pid, caret, std::nullopt, m));
    IdObjeto tid = doc.anadir(Objeto());
    BRV_PROBAR_VACIO(escribir_diccionario_anotacion(doc, tid, pid, tachado, cid, m));
    // With /RT set to Group the strikeout forms a single comment with the caret instead of showing
    // as a reply to it.
    doc.objeto_mut(tid)->como_diccionario()->fijar("RT", Objeto::nombre("Group"));
    BRV_PROBAR_VACIO(anadir_a_pagina(d, pid, {cid, popup, tid}));
    d.confirmar();
    // The caret's id stands for the pair, since it is the one the strikeout refers to.
    return caret.id;
}

// --- Borrador de tinta ----------------------------------------------------------------------

std::vector<Punto> densificar_trazo(const std::vector<Punto>& p, float paso, const std::optional<Caja>& zona) {
    std::vector<Punto> r;
    if (p.empty()) return r;
    // The step never drops below 0.25, which bounds the number of points for tiny radii. std::max
    // returns its first argument when that is NaN, hence the separate check.
    double s = std::max(static_cast<double>(paso), 0.25);
    if (std::isnan(s)) s = 0.25;
    r.push_back(p[0]);
    for (std::size_t i = 1; i < p.size(); ++i) {
        Punto q = p[i - 1], e = p[i];
        double dx = double(e.x) - q.x, dy = double(e.y) - q.y;
        // n is the number of equal parts of the segment. With length 10 and step 2, n is 5 and
        // points are added at 2, 4, 6 and 8; the original end point follows. The real spacing is
        // never below the step and stays under one and a half times it.
        double n = std::floor(std::sqrt(dx * dx + dy * dy) / s);
        if (n >= 2 && std::isfinite(n)) {
            // En un tramo desmedido solo cuenta la parte [t0, t1] que cae en la zona
            // (recorte de Liang-Barsky).
            double t0 = 0, t1 = 1;
            // Shorter segments are sampled whole even outside the zone; the zone matters only
            // above this threshold.
            if (zona && n > double(kUmbralRecorte)) {
                // Each call trims the segment against one side of the zone: a negative pp is
                // entering and raises t0, a positive one is leaving and lowers t1, and zero runs
                // parallel, inside only if qq is not negative. For x going from 0 to 1000 with a
                // zone from 400 to 600, t0 becomes 0.4 and t1 becomes 0.6.
                auto recorta = [&](double pp, double qq) {
                    if (pp == 0) return qq >= 0;
                    double t = qq / pp;
                    if (pp < 0) t0 = std::max(t0, t);
                    else t1 = std::min(t1, t);
                    return t0 <= t1;
                };
                const Caja& z = *zona;
                bool dentro = recorta(-dx, q.x - z[0]) && recorta(dx, z[2] - q.x) && recorta(-dy, q.y - z[1]) &&
                              recorta(dy, z[3] - q.y);
                // Forces k1 below k0, so a segment that misses the zone gets no added points but
                // keeps its end point.
                if (!dentro) t1 = -1;
            }
            // Positions 0 and n are left out because they are the segment's own vertices, which
            // are added separately.
            double k0 = std::max(1.0, std::ceil(t0 * n)), k1 = std::min(n - 1, std::floor(t1 * n));
            if (k1 >= k0) {
                double total = k1 - k0 + 1;
                // Above the cap, the points are spread over the stretch instead of being cut off
                // at its end. With 100 positions and a cap of 40, say, paso_k is 2.5 and the
                // offsets taken are 0, 2, 5, 7 and so on.
                double cuantos = std::min(total, double(kMaxPuntosTramo));
                double paso_k = total / cuantos;
                for (double j = 0; j < cuantos; ++j) {
                    double t = (k0 + std::floor(j * paso_k)) / n;
                    r.push_back({static_cast<float>(q.x + t * dx), static_cast<float>(q.y + t * dy)});
                }
            }
        }
        r.push_back(e);
    }
    return r;
}

// Drops points that lie close to the line from the last kept point to the next one; the first and
// last points always stay. The distance is the cross product over the length: for (0,0), (5,1),
// (10,0) it is 10/10 = 1, so the middle point survives a tolerance of 0.5 but not one of 2. The
// minimum length of 0.001 avoids dividing by zero when both neighbours coincide.
std::vector<Punto> simplificar_trazo(const std::vector<Punto>& p, float tolerancia) {
    if (p.size() <= 2) return p;
    std::vector<Punto> r{p[0]};
    for (std::size_t i = 1; i + 1 < p.size(); ++i) {
        Punto A = p[i], L = r.back(), B = p[i + 1];
        float largo = std::hypot(B.x - L.x, B.y - L.y);
        float d = std::fabs((A.x - L.x) * (B.y - L.y) - (A.y - L.y) * (B.x - L.x)) / std::max(largo, 0.001f);
        if (d > tolerancia) r.push_back(A);
    }
    r.push_back(p.back());
    return r;
}

Resultado<uint64_t> borrar_tinta(Documento& doc, MedidorTexto& m, uint64_t pagina, const std::vector<Punto>& camino,
                                 float radio) {
    auto paginas = ids_de_paginas_documento(doc);
    if (pagina >= paginas.size()) return pagina_inexistente(pagina);
    if (!std::isfinite(radio) || !finitos(camino)) return fallo("el trazo del borrador no es válido");
    IdObjeto pid = paginas[pagina];
    // Sampling the path and the strokes at half the radius lets a comparison between points stand
    // in for a distance between lines. With radius 8 the step is 4, the squared radius 64 and the
    // later simplification tolerance 2.
    float paso = radio * 0.5f;
    // El camino solo cuenta dentro de la página (ensanchada por el radio), y cada trazo solo
    // se densifica cerca del camino: fuera, ningún punto puede borrarse.
    Caja marco{0, 0, 612, 792};
    // The default frame stays in use when the page neither has nor inherits a MediaBox.
    if (auto c = caja_heredada(doc, pid, "MediaBox")) marco = *c;
    float ra = std::fabs(radio);
    Caja zona_pagina{marco[0] - ra, marco[1] - ra, marco[2] + ra, marco[3] + ra};
    auto goma = densificar_trazo(camino, paso, zona_pagina);
    Caja cerca{0, 0, 0, 0};
    if (!goma.empty()) {
        cerca = {goma[0].x, goma[0].y, goma[0].x, goma[0].y};
        for (const auto& g : goma)
            cerca = {std::min(cerca[0], g.x), std::min(cerca[1], g.y), std::max(cerca[2], g.x),
                     std::max(cerca[3], g.y)};
        // Con margen de dos pasos: el primer punto que no se borra a cada lado queda dentro.
        float margen = ra + 2 * std::max(std::fabs(paso), 0.25f) + 1;
        // With radius 8 the margin is 8 + 2·4 + 1 = 17, so a path from (100,100) to (150,100)
        // gives the zone 83, 83, 167, 117.
        cerca = {cerca[0] - margen, cerca[1] - margen, cerca[2] + margen, cerca[3] + margen};
    }
    // Comparing squared distances avoids a square root for each pair of points.
    float r2 = radio * radio;
    auto tocado = [&](Punto p) {
        for (const auto& g : goma) {
            float dx = p.x - g.x, dy = p.y - g.y;
            if (dx * dx + dy * dy <= r2) return true;
        }
        return false;
    };

    Diario d(doc);
    uint64_t cuenta = 0;
    // Annotations left without ink are gathered here and leave the page together after the loop,
    // with a single rewrite of the list.
    std::vector<IdObjeto> quitar;
    for (IdObjeto id : anotaciones_de_pagina(doc, pid)) {
        auto leida = leer_anotacion(doc, pagina, id);
        if (!leida) continue;
        Anotacion& a = leida->anotacion;
        auto* trazos = a.geometria.como<Geometria::Trazos>();
        // Only unlocked drawings that do not answer another annotation are erased; the rest are
        // passed over without an error.
        if (a.tipo != Tipo::Dibujo || a.bloqueada || leida->objeto_irt || !trazos) continue;
        std::vector<Trazo> piezas;
        bool borrado = false;
        for (const auto& t : trazos->lista) {
            Trazo actual;
            // An erased point closes the current piece and the next surviving one starts another.
            // A stroke from x=0 to x=40 erased at x=20 with radius 8 is sampled every 4; 12 to 28
            // fall, leaving the pieces 0, 4, 8 and 32, 36, 40. Pieces of a single point are
            // discarded because they draw no line.
            for (const auto& p : densificar_trazo(t, paso, cerca)) {
                if (!goma.empty() && tocado(p)) {
                    borrado = true;
                    if (actual.size() >= 2) piezas.push_back(std::move(actual));
                    // A moved-from vector holds unspecified contents, so it is cleared before
                    // being filled again.
                    actual.clear();
                } else {
                    actual.push_back(p);
                }
            }
            if (actual.size() >= 2) piezas.push_back(std::move(actual));
        }
        // A drawing the eraser did not touch is left as it was, and the added sample points never
        // reach the document.
        if (!borrado) continue;
        // Counts drawings affected, not strokes or pieces, and includes those about to be removed.
        ++cuenta;
        if (piezas.empty()) {
            quitar.push_back(id);
            continue;
        }
        const Diccionario* dd = doc.diccionario(id);
        // The id is set again from the dictionary before the rewrite, so the trimmed drawing is
        // still found under the id it had.
        a.id = id_de_anotacion(*dd, doc, id);
        // Removes the points the sampling added along straight stretches, which would otherwise
        // make the drawing grow with each erasure.
        for (auto& pz : piezas) pz = simplificar_trazo(pz, radio * 0.25f);
        a.geometria = Geometria::Trazos{std::move(piezas)};
        BRV_PROBAR_VACIO(reescribir_en(d, {pagina, pid, id}, a, m));
    }
    if (!quitar.empty()) {
        // Con la tinta se van sus ventanas y sus respuestas, que si no quedarían sin nada a
        // lo que responder.
        BRV_PROBAR(auto fuera, dependientes_de(doc, pid, quitar));
        std::set<IdObjeto> f(fuera.begin(), fuera.end());
        auto lista = anotaciones_de_pagina(doc, pid);
        std::erase_if(lista, [&](IdObjeto x) { return f.contains(x); });
        BRV_PROBAR_VACIO(fijar_anotaciones_de_pagina(doc, pid, std::move(lista)));
    }
    d.confirmar();
    return cuenta;
}

// --- Bytes --------------------------------------------------------------------------------

Resultado<std::pair<std::string, std::string>> agregar_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                     const Anotacion& a) {
    // Declared outside the lambda because con_documento returns only the bytes and the lambda only
    // success or failure; the new id comes out through the capture.
    std::string id;
    BRV_PROBAR(auto b, con_documento(bytes, false, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        BRV_PROBAR(id, agregar_anotacion(doc, m, a));
        return {};
    }));
    return std::pair{std::move(b), std::move(id)};
}

Resultado<std::pair<std::string, std::string>> responder_anotacion_pdf(const pdfium::Pdfium& p,
                                                                       std::string_view bytes, std::string_view id,
                                                                       std::string_view autor,
                                                                       std::string_view texto) {
    std::string rid;
    BRV_PROBAR(auto b, con_documento(bytes, false, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        BRV_PROBAR(rid, responder_anotacion(doc, m, id, autor, texto));
        return {};
    }));
    return std::pair{std::move(b), std::move(rid)};
}

Resultado<std::string> texto_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, const Anotacion& a) {
    return con_documento(bytes, true, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return texto_anotacion(doc, m, a);
    });
}

// The whole list is handled in one pass over the bytes, so the document is opened once however
// many ids there are.
Resultado<std::string> propiedades_anotaciones_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                   const std::vector<std::string>& ids, const Cambios& c) {
    return con_documento(bytes, true, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return propiedades_anotaciones(doc, m, ids, c);
    });
}

Resultado<std::string> estado_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view id,
                                            std::string_view autor, std::string_view estado) {
    return con_documento(bytes, false, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return estado_anotacion(doc, m, id, autor, estado);
    });
}

// Needs no text measurer, since deleting only edits the page's list and redraws nothing.
Resultado<std::string> eliminar_anotacion_pdf(std::string_view bytes, std::string_view id) {
    return con_documento(bytes, true, [&](Documento& doc) { return eliminar_anotacion(doc, id); });
}

Resultado<std::string> mover_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view id,
                                           float dx, float dy) {
    return con_documento(bytes, true, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return mover_anotacion(doc, m, id, dx, dy);
    });
}

Resultado<std::pair<std::string, std::string>> reemplazar_texto_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                    uint64_t pagina,
                                                                    const std::vector<Cuadrilatero>& lineas,
                                                                    std::string_view texto,
                                                                    std::optional<Color> color,
                                                                    std::string_view autor) {
    // Repeats the check made in reemplazar_texto so that an empty selection fails before the
    // document is processed.
    if (lineas.empty()) return fallo("no hay texto seleccionado");
    std::string id;
    BRV_PROBAR(auto b, con_documento(bytes, false, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        BRV_PROBAR(id, reemplazar_texto(doc, m, pagina, lineas, texto, color, autor));
        return {};
    }));
    return std::pair{std::move(b), std::move(id)};
}

Resultado<std::pair<std::string, uint64_t>> borrar_tinta_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                             uint64_t pagina, const std::vector<Punto>& camino,
                                                             float radio) {
    // Stays at 0 when no drawing was touched. That is not an error and the bytes are still
    // returned, so the count is how the caller learns whether anything changed.
    uint64_t n = 0;
    BRV_PROBAR(auto b, con_documento(bytes, true, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        BRV_PROBAR(n, borrar_tinta(doc, m, pagina, camino, radio));
        return {};
    }));
    return std::pair{std::move(b), n};
}

}  // namespace brevian::motor
