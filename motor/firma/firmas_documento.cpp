#include "motor/firma/firmas_documento.hpp"

#include <algorithm>

#include "motor/firma/campos.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/objetos_pdf.hpp"

namespace brevian::firma {

std::vector<FirmaDocumento> firmas_del_documento(const pdf::Documento& doc) {
    std::vector<FirmaDocumento> v;
    for (const auto& c : campos_del_documento(doc)) {
        if (tipo_campo_heredado(doc, c.id) != std::optional<std::string>("Sig")) continue;
        const pdf::Objeto* o = doc.objeto(c.id);
        if (!o || !o->es_diccionario()) continue;
        const pdf::Objeto* val = o->como_diccionario()->obtener("V");
        if (!val) continue;
        if (val->es_referencia()) val = doc.objeto(*val->como_referencia());
        if (!val || !val->es_diccionario()) continue;
        const pdf::Diccionario& d = *val->como_diccionario();
        const pdf::Objeto* contents = d.obtener("Contents");
        FirmaDocumento f;
        f.nombre = c.nombre;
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
        if (const pdf::Objeto* r = d.obtener("ByteRange"); r && r->es_array()) f.rango = enteros_de_array(*r->como_array());
        v.push_back(std::move(f));
    }
    auto clave = [](const FirmaDocumento& f) {
        int64_t a = f.rango.size() > 2 ? f.rango[2] : 0, b = f.rango.size() > 3 ? f.rango[3] : 0;
        return a + b;
    };
    std::stable_sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return clave(a) < clave(b); });
    return v;
}

TipoFirma leer_docmdp(const pdf::Diccionario& d) {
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
    auto leer = [&](const char* clave, std::vector<std::string>& lista) {
        const pdf::Objeto* a = dss->como_diccionario()->obtener(clave);
        if (a && a->es_referencia()) a = doc.objeto(*a->como_referencia());
        if (!a || !a->es_array()) return;
        for (const auto& e : *a->como_array()) {
            auto id = e.como_referencia();
            const pdf::Objeto* o = id ? doc.objeto(*id) : nullptr;
            if (!o || !o->es_flujo()) continue;
            auto planos = doc.datos_planos(*o->como_flujo());
            lista.push_back(planos ? std::move(*planos) : o->como_flujo()->datos.copia());
        }
    };
    leer("Certs", r.certificados);
    leer("OCSPs", r.ocsps);
    leer("CRLs", r.crls);
    return r;
}

}  // namespace brevian::firma
