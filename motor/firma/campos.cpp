/*
 * Reads the form's field tree and prepares the field that receives a signature.
 * campos_del_documento goes from the catalog through AcroForm to Fields and lists the terminal
 * fields with their full names; nombre_campo_libre and preparar_campo_firma use that list to find
 * a field or avoid a name clash. preparar_campo_firma first makes sure the form is an indirect
 * object, then fills an existing field or creates one, recording its changes in the
 * ActualizacionIncremental it is given. tipo_campo_heredado and nombre_completo_campo climb the
 * other way, from a field up its Parent chain.
 */
#include "motor/firma/campos.hpp"

#include <cmath>
#include <set>

#include "motor/firma/objetos_pdf.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::firma {

namespace {

// Recorrido del árbol de campos en profundidad, sin tope de niveles: con pila propia y cada
// nodo una vez (un nodo compartido o un ciclo no se repiten).
void recorrer_campos(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& raices,
                     std::vector<CampoTerminal>& salida) {
    std::set<pdf::IdObjeto> vistos;
    std::vector<std::pair<pdf::IdObjeto, std::string>> pila;
    // Pushed in reverse so that the stack pops the roots in document order; the children below are
    // pushed the same way.
    for (auto it = raices.rbegin(); it != raices.rend(); ++it) pila.emplace_back(*it, std::string());
    while (!pila.empty()) {
        auto [id, padre] = std::move(pila.back());
        pila.pop_back();
        if (!vistos.insert(id).second) continue;
        const pdf::Objeto* o = doc.objeto(id);
        if (!o || !o->es_diccionario()) continue;
        const pdf::Diccionario& d = *o->como_diccionario();
        std::string nombre = padre;
        // A node without a readable T keeps its parent's name unchanged, with no extra dot. With
        // parent "a" and T "b" the name is "a.b"; under a root it is just "b".
        if (const pdf::Objeto* t = d.obtener("T"))
            if (auto texto = motor::decodificar_texto_pdf(*t)) nombre = padre.empty() ? *texto : padre + "." + *texto;
        std::vector<pdf::IdObjeto> hijos;
        if (const pdf::Objeto* k = d.obtener("Kids"); k && k->es_array())
            hijos = ids_con_nombre_campo(referencias_de_array(*k->como_array()), doc);
        // A node may have Kids and still be terminal: what counts is whether ids_con_nombre_campo
        // returned any id for them.
        if (hijos.empty()) {
            salida.push_back({std::move(nombre), id});
            continue;
        }
        for (auto it = hijos.rbegin(); it != hijos.rend(); ++it) pila.emplace_back(*it, nombre);
    }
}

// The absolute values let Rect give its corners in either order: [100 700 50 650] measures 50 by
// 50. A missing Rect, or one without four numbers, counts as 0 by 0.
std::pair<float, float> tamano_rect(const pdf::Diccionario& d) {
    const pdf::Objeto* r = d.obtener("Rect");
    if (!r || !r->es_array()) return {0, 0};
    auto v = numeros_de_objetos(*r->como_array());
    if (v.size() != 4) return {0, 0};
    return {std::fabs(v[2] - v[0]), std::fabs(v[3] - v[1])};
}

}  // namespace

// The nearest FT on the way up wins, because in PDF a field inherits it from its ancestors. The
// visited set ends the climb when a Parent chain loops, and the result is then nothing.
std::optional<std::string> tipo_campo_heredado(const pdf::Documento& doc, pdf::IdObjeto id) {
    std::set<pdf::IdObjeto> vistos;
    for (std::optional<pdf::IdObjeto> actual = id; actual && vistos.insert(*actual).second;) {
        const pdf::Objeto* o = doc.objeto(*actual);
        const pdf::Diccionario* d = o ? o->como_diccionario() : nullptr;
        if (!d) return std::nullopt;
        if (const pdf::Objeto* ft = d->obtener("FT"); ft && ft->es_nombre()) return ft->como_nombre()->bytes;
        const pdf::Objeto* p = d->obtener("Parent");
        actual = p ? p->como_referencia() : std::nullopt;
    }
    return std::nullopt;
}

// Names are gathered from the field up to the root and joined backwards: "city" under "address"
// gives "address.city". A broken Parent ends the climb but keeps what was gathered so far.
std::string nombre_completo_campo(const pdf::Documento& doc, pdf::IdObjeto id) {
    std::vector<std::string> partes;
    std::set<pdf::IdObjeto> vistos;
    for (std::optional<pdf::IdObjeto> actual = id; actual && vistos.insert(*actual).second;) {
        const pdf::Objeto* o = doc.objeto(*actual);
        const pdf::Diccionario* d = o ? o->como_diccionario() : nullptr;
        if (!d) break;
        if (const pdf::Objeto* t = d->obtener("T"))
            if (auto texto = motor::decodificar_texto_pdf(*t)) partes.push_back(std::move(*texto));
        const pdf::Objeto* p = d->obtener("Parent");
        actual = p ? p->como_referencia() : std::nullopt;
    }
    std::string r;
    for (auto it = partes.rbegin(); it != partes.rend(); ++it) r += (r.empty() ? "" : ".") + *it;
    return r;
}

// Root has to be a reference, while AcroForm and Fields may be direct or referenced. A missing or
// mistyped step gives an empty list, so callers can't tell a broken form from a document without
// fields.
std::vector<CampoTerminal> campos_del_documento(const pdf::Documento& doc) {
    std::vector<CampoTerminal> v;
    const pdf::Objeto* raiz = doc.trailer.obtener("Root");
    auto rid = raiz ? raiz->como_referencia() : std::nullopt;
    if (!rid) return v;
    const pdf::Objeto* cat = doc.objeto(*rid);
    if (!cat || !cat->es_diccionario()) return v;
    const pdf::Objeto* af = cat->como_diccionario()->obtener("AcroForm");
    if (!af) return v;
    if (af->es_referencia()) af = doc.objeto(*af->como_referencia());
    if (!af || !af->es_diccionario()) return v;
    const pdf::Objeto* campos = af->como_diccionario()->obtener("Fields");
    if (campos && campos->es_referencia()) campos = doc.objeto(*campos->como_referencia());
    if (!campos || !campos->es_array()) return v;
    recorrer_campos(doc, referencias_de_array(*campos->como_array()), v);
    return v;
}

// Counts up from 1 and takes the first gap: with prefix "Sig" and fields "Sig1" and "Sig3" it
// returns "Sig2". Only the full names of terminal fields are compared.
std::string nombre_campo_libre(const pdf::Documento& doc, std::string_view prefijo) {
    std::set<std::string> usados;
    for (auto& c : campos_del_documento(doc)) usados.insert(std::move(c.nombre));
    for (uint64_t k = 1;; ++k) {
        std::string n = formatear("{}{}", prefijo, k);
        if (!usados.count(n)) return n;
    }
}

Resultado<CampoPreparado> preparar_campo_firma(ActualizacionIncremental& u, const LugarFirma& lugar, uint32_t valor,
                                               std::string_view prefijo) {
    BRV_PROBAR(pdf::IdObjeto raiz, referencia_raiz(u));
    BRV_PROBAR(pdf::Diccionario cat, diccionario_de(u, raiz));
    pdf::IdObjeto form;
    const pdf::Objeto* af = cat.obtener("AcroForm");
    // The steps below need an object id for the form. A referenced form is used as it is and the
    // catalog stays untouched; an inline or absent one becomes a new object, and the catalog is
    // rewritten to point to it.
    if (af && af->es_referencia()) {
        form = *af->como_referencia();
    } else {
        form = {nuevo_numero(u), 0};
        pdf::Diccionario nuevo;
        // The inline form must be copied before the catalog entry is replaced, since af points
        // inside cat.
        if (af && af->es_diccionario()) nuevo = *af->como_diccionario();
        else nuevo.fijar("Fields", pdf::Objeto(pdf::Array{}));
        fijar_objeto(u, form, pdf::Objeto(std::move(nuevo)));
        cat.fijar("AcroForm", pdf::Objeto(form));
        fijar_objeto(u, raiz, pdf::Objeto(std::move(cat)));
    }
    {
        BRV_PROBAR(pdf::Diccionario fd, diccionario_de(u, form));
        const pdf::Objeto* f = fd.obtener("SigFlags");
        // Sets the two low bits and keeps the others: an existing value of 4 becomes 7.
        int64_t flags = f && f->es_entero() ? (*f->como_entero() | 3) : 3;
        fd.fijar("SigFlags", pdf::Objeto(flags));
        fijar_objeto(u, form, pdf::Objeto(std::move(fd)));
    }
    const pdf::IdObjeto v{valor, 0};
    const auto campos = campos_del_documento(u.documento);

    if (const auto* ex = std::get_if<LugarExistente>(&lugar)) {
        auto it = std::find_if(campos.begin(), campos.end(), [&](const auto& c) { return c.nombre == ex->nombre; });
        if (it == campos.end()) return fallo("no existe el campo «{}»", ex->nombre);
        // The type is looked up through the ancestors, as FT may be missing from the field itself.
        if (tipo_campo_heredado(u.documento, it->id) != std::optional<std::string>("Sig"))
            return fallo("el campo «{}» no es de firma", ex->nombre);
        BRV_PROBAR(pdf::Diccionario campo, diccionario_de(u, it->id));
        if (campo.contiene("V")) return fallo("el campo «{}» ya está firmado", ex->nombre);
        campo.fijar("V", pdf::Objeto(v));
        std::optional<pdf::IdObjeto> widget;
        // Field and widget may share one dictionary; otherwise the first of the Kids is taken as
        // the widget.
        if (campo.es_tipo("Widget", "Subtype")) {
            widget = it->id;
        } else if (const pdf::Objeto* k = campo.obtener("Kids");
                   k && k->es_array() && !k->como_array()->empty()) {
            widget = k->como_array()->front().como_referencia();
        }
        // The widget id has to be taken before this move, because k points inside campo.
        fijar_objeto(u, it->id, pdf::Objeto(std::move(campo)));
        if (!widget) return fallo("el campo no tiene widget");
        BRV_PROBAR(pdf::Diccionario w, diccionario_de(u, *widget));
        auto [ancho, alto] = tamano_rect(w);
        return CampoPreparado{it->id, *widget, ancho, alto};
    }

    const auto& nuevo = std::get<LugarNuevo>(lugar);
    const auto paginas = u.documento.paginas();
    // LugarNuevo counts pages from 0 and this map from 1, so pagina 0 looks up key 1.
    auto pag = paginas.find(nuevo.pagina + 1);
    if (pag == paginas.end())
        return fallo("el documento tiene {} páginas; no existe la {}", paginas.size(), uint64_t{nuevo.pagina} + 1);
    std::string nombre = nuevo.nombre ? *nuevo.nombre : nombre_campo_libre(u.documento, prefijo);
    for (const auto& c : campos)
        if (c.nombre == nombre) return fallo("ya existe un campo «{}»", nombre);
    // Without a box the Rect is all zeros, which is how PDF expresses a signature that shows
    // nothing on the page.
    std::array<float, 4> caja = nuevo.caja.value_or(std::array<float, 4>{0, 0, 0, 0});
    pdf::Diccionario w;
    w.anadir("Type", pdf::Objeto::nombre("Annot"));
    w.anadir("Subtype", pdf::Objeto::nombre("Widget"));
    w.anadir("FT", pdf::Objeto::nombre("Sig"));
    w.anadir("T", texto_pdf_firma(nombre));
    pdf::Array rect;
    for (float x : caja) rect.push_back(pdf::Objeto(static_cast<double>(x)));
    w.anadir("Rect", pdf::Objeto(std::move(rect)));
    // 132 is 4 + 128, the Print and Locked annotation flags.
    w.anadir("F", pdf::Objeto(132));
    w.anadir("P", pdf::Objeto(pag->second));
    w.anadir("V", pdf::Objeto(v));
    const pdf::IdObjeto wid{nuevo_numero(u), 0};
    fijar_objeto(u, wid, pdf::Objeto(std::move(w)));
    // The same object goes into both arrays: Annots ties it to the page as a widget, and Fields
    // makes it reachable from the form, which is where campos_del_documento looks.
    BRV_PROBAR_VACIO(anadir_a_array(u, pag->second, "Annots", pdf::Objeto(wid)));
    BRV_PROBAR_VACIO(anadir_a_array(u, form, "Fields", pdf::Objeto(wid)));
    return CampoPreparado{wid, wid, std::fabs(caja[2] - caja[0]), std::fabs(caja[3] - caja[1])};
}

}  // namespace brevian::firma
