/*
 * Reads out of a parsed PDF the signatures it already carries, the kind of a signature dictionary,
 * and the validation data under the catalog's /DSS. Fields come first from the form and then from
 * page widgets; those whose /V leads to a dictionary become records, sorted by where their
 * /ByteRange ends. The readers of the signature kind and of /DSS stand apart from that path and
 * keep no state. Malformed input is skipped, given a default or noted in the record, so nothing
 * here returns an error.
 */
#include "motor/firma/firmas_documento.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "motor/firma/campos.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/objetos_pdf.hpp"

namespace brevian::firma {

namespace {

// Campos terminales del formulario y, detrás, los de firma que solo alcanzan los /Annots de
// las páginas (un campo quitado de /Fields sigue en la página).
std::vector<CampoTerminal> campos_con_firma(const pdf::Documento& doc) {
    std::vector<CampoTerminal> v = campos_del_documento(doc);
    std::set<pdf::IdObjeto> vistos;
    // The form's own fields are marked first, so a widget that is also its field is not added
    // again from the page.
    for (const auto& c : v) vistos.insert(c.id);
    for (const auto& [n, pagina] : doc.paginas()) {
        const pdf::Diccionario* p = doc.diccionario(pagina);
        const pdf::Objeto* a = p ? p->obtener("Annots") : nullptr;
        const pdf::Objeto* arr = a ? doc.resolver(*a) : nullptr;
        if (!arr || !arr->es_array()) continue;
        for (const auto& e : *arr->como_array()) {
            auto id = e.como_referencia();
            const pdf::Diccionario* w = id ? doc.diccionario(*id) : nullptr;
            if (!w) continue;
            // Un widget sin /T es el del campo que nombra su /Parent.
            std::optional<pdf::IdObjeto> campo = id;
            if (!w->contiene("T"))
                if (const pdf::Objeto* padre = w->obtener("Parent"); padre && padre->es_referencia())
                    campo = padre->como_referencia();
            // The mark goes on the field, not on the widget: two widgets with the same /Parent
            // yield one entry. Fields of other types are marked too, before their type is looked
            // up.
            if (!vistos.insert(*campo).second) continue;
            if (tipo_campo_heredado(doc, *campo) == std::optional<std::string>("Sig"))
                v.push_back({nombre_completo_campo(doc, *campo), *campo});
        }
    }
    return v;
}

}  // namespace

std::vector<FirmaDocumento> firmas_del_documento(const pdf::Documento& doc) {
    std::vector<FirmaDocumento> v;
    for (const auto& c : campos_con_firma(doc)) {
        // The form part of the list holds terminal fields of other types as well; only the page
        // part was already filtered.
        if (tipo_campo_heredado(doc, c.id) != std::optional<std::string>("Sig")) continue;
        const pdf::Objeto* o = doc.objeto(c.id);
        if (!o || !o->es_diccionario()) continue;
        const pdf::Objeto* val = o->como_diccionario()->obtener("V");
        if (!val) continue;
        // The reference is kept before val moves on to its target. It stays empty when the
        // signature dictionary is written directly inside the field.
        std::optional<pdf::IdObjeto> ref_valor = val->como_referencia();
        if (ref_valor) val = doc.objeto(*ref_valor);
        if (!val || !val->es_diccionario()) continue;
        const pdf::Diccionario& d = *val->como_diccionario();
        const pdf::Objeto* contents = d.obtener("Contents");
        FirmaDocumento f;
        f.nombre = c.nombre;
        f.campo = c.id;
        f.valor = ref_valor;
        f.diccionario = d;
        // Una firma sin /Contents legible sigue siendo una firma del documento, no válida.
        if (!contents || contents->es_nulo()) {
            f.defecto = "la firma no tiene /Contents";
        } else if (!contents->es_cadena()) {
            f.defecto = "el /Contents de la firma no es una cadena";
        } else {
            f.contenido = contents->como_cadena()->bytes;
            f.cms = std::string(der::primer_elemento(f.contenido));
        }
        // Without a /ByteRange array the range stays empty and its end counts as 0, so the
        // signature sorts ahead of those with a positive end.
        if (const pdf::Objeto* r = d.obtener("ByteRange"); r && r->es_array()) f.rango = enteros_de_array(*r->como_array());
        v.push_back(std::move(f));
    }
    // Stable, so signatures with equal ends, such as several without a range, keep the order in
    // which their fields were found.
    std::stable_sort(v.begin(), v.end(),
                     [&](const auto& a, const auto& b) { return fin_de_rango(a.rango) < fin_de_rango(b.rango); });
    return v;
}

int64_t fin_de_rango(const std::vector<int64_t>& r) {
    const int64_t a = r.size() > 2 ? r[2] : 0, b = r.size() > 3 ? r[3] : 0;
    int64_t s = 0;
    // A sum of two int64 overflows only when both have the same sign, so the sign of the first
    // tells which extreme to return. Without overflow, [0 100 200 50] gives 250.
    if (__builtin_add_overflow(a, b, &s)) return a > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return s;
}

TipoFirma leer_docmdp(const pdf::Diccionario& d) {
    // Either mark of a time stamp settles the kind before /Reference is looked at, so a time stamp
    // never comes out as a certification.
    if (const pdf::Objeto* t = d.obtener("Type"); t && t->es_nombre("DocTimeStamp")) return {TipoFirma::SelloDocumento};
    if (const pdf::Objeto* s = d.obtener("SubFilter"); s && s->es_nombre("ETSI.RFC3161"))
        return {TipoFirma::SelloDocumento};
    const pdf::Objeto* ref = d.obtener("Reference");
    if (ref && ref->es_array())
        for (const auto& e : *ref->como_array()) {
            if (!e.es_diccionario()) continue;
            const pdf::Diccionario& r = *e.como_diccionario();
            const pdf::Objeto* m = r.obtener("TransformMethod");
            if (!m || !m->es_nombre("DocMDP")) continue;
            // Level 2 is the PDF default when /P is missing; here it also covers a /P that is not
            // an integer. Values out of range are pulled in: 0 becomes 1 and 9 becomes 3. The
            // first DocMDP entry decides.
            int64_t p = 2;
            if (const pdf::Objeto* tp = r.obtener("TransformParams"); tp && tp->es_diccionario())
                if (const pdf::Objeto* po = tp->como_diccionario()->obtener("P"); po && po->es_entero())
                    p = std::clamp<int64_t>(*po->como_entero(), 1, 3);
            return {TipoFirma::Certificacion, static_cast<uint8_t>(p)};
        }
    return {TipoFirma::Aprobacion};
}

DatosLtv leer_dss(const pdf::Documento& doc) {
    DatosLtv r;
    const pdf::Diccionario* cat = doc.catalogo();
    const pdf::Objeto* raiz = doc.trailer.obtener("Root");
    if (!cat || !raiz || !raiz->es_referencia()) return r;
    const pdf::Objeto* dss = cat->obtener("DSS");
    if (dss && dss->es_referencia()) dss = doc.objeto(*dss->como_referencia());
    if (!dss || !dss->es_diccionario()) return r;
    // Fills one list, in array order. Both the array and the /DSS may be direct or a reference,
    // but each element must be a reference to a stream; others are passed over without affecting
    // the rest.
    auto leer = [&](const char* clave, std::vector<std::string>& lista) {
        const pdf::Objeto* a = dss->como_diccionario()->obtener(clave);
        if (a && a->es_referencia()) a = doc.objeto(*a->como_referencia());
        if (!a || !a->es_array()) return;
        for (const auto& e : *a->como_array()) {
            auto id = e.como_referencia();
            const pdf::Objeto* o = id ? doc.objeto(*id) : nullptr;
            if (!o || !o->es_flujo()) continue;
            auto planos = doc.datos_planos(*o->como_flujo());
            // When the stream cannot be decoded its stored bytes are kept instead, so the entry is
            // not lost from the list.
            lista.push_back(planos ? std::move(*planos) : o->como_flujo()->datos.copia());
        }
    };
    leer("Certs", r.certificados);
    leer("OCSPs", r.ocsps);
    leer("CRLs", r.crls);
    return r;
}

}  // namespace brevian::firma
