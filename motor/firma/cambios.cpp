#include "motor/firma/cambios.hpp"

#include <algorithm>
#include <set>

#include "motor/comun/utf8.hpp"
#include "motor/pdf/interno.hpp"

namespace brevian::firma {

namespace {

using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

std::string_view nombre_de(const Diccionario& d, std::string_view clave) {
    auto n = d.nombre(clave);
    return n ? *n : std::string_view();
}

// Objetos que alcanzan /Contents y /Resources (también la heredada) de las páginas, sin
// entrar en otras páginas ni en el árbol de páginas.
std::set<IdObjeto> alcance_de_paginas(const pdf::Documento& doc) {
    std::set<IdObjeto> vistos;
    std::vector<const Objeto*> pila;
    for (const auto& [n, id] : doc.paginas()) {
        const Diccionario* p = doc.diccionario(id);
        if (!p) continue;
        if (const Objeto* c = p->obtener("Contents")) pila.push_back(c);
        const Diccionario* nodo = p;
        for (int nivel = 0; nodo && nivel < 64; ++nivel) {
            if (const Objeto* r = nodo->obtener("Resources")) {
                pila.push_back(r);
                break;
            }
            const Objeto* padre = nodo->obtener("Parent");
            nodo = padre ? doc.diccionario(*padre) : nullptr;
        }
    }
    while (!pila.empty()) {
        const Objeto* o = pila.back();
        pila.pop_back();
        if (auto r = o->como_referencia()) {
            if (!vistos.insert(*r).second) continue;
            o = doc.objeto(*r);
            if (!o) continue;
        }
        const Diccionario* d = nullptr;
        if (const pdf::Flujo* f = o->como_flujo()) d = &f->dic;
        else d = o->como_diccionario();
        if (d) {
            if (d->es_tipo("Page") || d->es_tipo("Pages")) continue;
            for (const auto& [k, v] : *d)
                if (k != "Parent") pila.push_back(&v);
        } else if (const pdf::Array* a = o->como_array()) {
            for (const auto& e : *a) pila.push_back(&e);
        }
    }
    return vistos;
}

// Arrays indirectos con papel: /Annots de una página y /Kids del árbol de páginas.
struct Papeles {
    std::set<IdObjeto> annots, kids;
};

Papeles papeles_de(const pdf::Documento& doc) {
    Papeles r;
    for (const auto& [n, id] : doc.paginas()) {
        const Diccionario* p = doc.diccionario(id);
        if (!p) continue;
        if (const Objeto* a = p->obtener("Annots"))
            if (auto ref = a->como_referencia()) r.annots.insert(*ref);
        const Objeto* padre = p->obtener("Parent");
        for (int nivel = 0; padre && nivel < 64; ++nivel) {
            const Diccionario* nodo = doc.diccionario(*padre);
            if (!nodo) break;
            if (const Objeto* k = nodo->obtener("Kids"))
                if (auto ref = k->como_referencia()) r.kids.insert(*ref);
            padre = nodo->obtener("Parent");
        }
    }
    return r;
}

const pdf::Array* arreglo(const pdf::Documento& d, const Objeto* o) {
    const Objeto* r = o ? d.resolver(*o) : nullptr;
    return r ? r->como_array() : nullptr;
}

// /Annots de una página antes y después. Quitar una anotación, o poner una que ya estaba en
// la revisión firmada sin mostrarse, cambia las anotaciones; las nuevas se juzgan por sí mismas.
void comparar_annots(const pdf::Documento& doc, const pdf::Documento& rev, const Objeto* antes, const Objeto* ahora,
                     CambiosPosteriores& r) {
    static const pdf::Array kVacio;
    const pdf::Array* a = arreglo(rev, antes);
    const pdf::Array* b = arreglo(doc, ahora);
    if (!a) a = &kVacio;
    if (!b) b = &kVacio;
    auto esta = [](const pdf::Array& v, const Objeto& e) { return std::find(v.begin(), v.end(), e) != v.end(); };
    for (const auto& e : *a)
        if (!esta(*b, e)) r.anotaciones = true;
    for (const auto& e : *b) {
        if (esta(*a, e)) continue;
        auto ref = e.como_referencia();
        const Objeto* viejo = ref ? rev.objeto(*ref) : nullptr;
        const Objeto* nuevo = ref ? doc.objeto(*ref) : nullptr;
        if (!ref || (viejo && nuevo && *viejo == *nuevo)) r.anotaciones = true;
    }
}

// El mismo objeto en el mismo sitio de los mismos bytes: igual sin leerlo.
bool misma_ubicacion(const pdf::Documento& doc, const pdf::Documento& rev, IdObjeto id) {
    const auto& td = doc.interno().tabla;
    const auto& tr = rev.interno().tabla;
    auto a = td.find(id), b = tr.find(id);
    if (a == td.end() || b == tr.end() || a->second.tocado || b->second.tocado) return false;
    const pdf::Ubicacion& ua = a->second.ub;
    const pdf::Ubicacion& ub = b->second.ub;
    if (ua.tipo != ub.tipo || ua.pos != ub.pos || ua.indice != ub.indice) return false;
    if (ua.tipo == pdf::Ubicacion::Archivo) return true;
    if (ua.tipo != pdf::Ubicacion::EnFlujo) return false;
    // Dentro de un flujo de objetos: vale si el flujo tampoco se movió.
    auto fa = td.find({static_cast<uint32_t>(ua.pos), 0}), fb = tr.find({static_cast<uint32_t>(ua.pos), 0});
    return fa != td.end() && fb != tr.end() && fa->second.ub.tipo == pdf::Ubicacion::Archivo &&
           fb->second.ub.tipo == pdf::Ubicacion::Archivo && fa->second.ub.pos == fb->second.ub.pos;
}

void como_campo(const pdf::Documento& doc, const Diccionario& d, CambiosPosteriores& r) {
    if (es_sello_documento(doc, d)) r.validacion = true;
    else if (es_campo_firma(doc, d)) r.firmas = true;
    else r.formularios = true;
}

// Claves del catálogo o de una página que cambiaron, se añadieron o se quitaron; `clave` decide
// qué hacer con cada una.
template <class F>
void claves_distintas(const Diccionario& d, const Objeto* antes, F&& clave) {
    const Diccionario* a = antes ? antes->como_diccionario() : nullptr;
    if (antes && antes->es_flujo()) a = nullptr;
    for (const auto& [k, v] : d) {
        if (a) {
            const Objeto* w = a->obtener(k);
            if (w && *w == v) continue;
        }
        clave(k);
    }
    // Las que se quitaron también cuentan.
    if (a)
        for (const auto& [k, v] : *a)
            if (!d.obtener(k)) clave(k);
}

}  // namespace

bool es_sello_documento(const pdf::Documento& doc, const Diccionario& d) {
    const Objeto* v = d.obtener("V");
    if (!v || !v->es_referencia()) return false;
    const Objeto* o = doc.objeto(*v->como_referencia());
    const Diccionario* s = o && !o->es_flujo() ? o->como_diccionario() : nullptr;
    return s && s->es_tipo("DocTimeStamp");
}

bool es_campo_firma(const pdf::Documento& doc, const Diccionario& d) {
    if (const Objeto* ft = d.obtener("FT"); ft && ft->es_nombre("Sig")) return true;
    const Objeto* p = d.obtener("Parent");
    if (!p || !p->es_referencia()) return false;
    const Objeto* o = doc.objeto(*p->como_referencia());
    const Diccionario* padre = o && !o->es_flujo() ? o->como_diccionario() : nullptr;
    const Objeto* ft = padre ? padre->obtener("FT") : nullptr;
    return ft && ft->es_nombre("Sig");
}

CambiosPosteriores cambios_posteriores(std::string_view bytes, std::size_t fin, const pdf::Documento& doc) {
    CambiosPosteriores r;
    if (fin >= bytes.size()) return r;
    for (std::size_t p = fin; p + 5 <= bytes.size(); ++p) {
        p = bytes.find("%%EOF", p);
        if (p == std::string_view::npos) break;
        ++r.revisiones_posteriores;
    }
    r.revisiones_posteriores = std::max<std::size_t>(r.revisiones_posteriores, 1);

    auto rev = pdf::cargar_memoria(nullptr, bytes.substr(0, fin));
    if (!rev) {
        r.cambios = {"la revisión firmada no se puede leer por separado"};
        return r;
    }
    // Lo que alcanzan las páginas solo hace falta si algo cambió.
    std::optional<std::set<IdObjeto>> alcance_paginas;
    auto en_alcance = [&](IdObjeto id) {
        if (!alcance_paginas) alcance_paginas = alcance_de_paginas(doc);
        return alcance_paginas->contains(id);
    };
    std::optional<Papeles> papeles;
    auto papel = [&]() -> const Papeles& {
        if (!papeles) papeles = papeles_de(doc);
        return *papeles;
    };
    auto objeto_txt = [](IdObjeto id) { return formatear("objeto {} {} modificado", id.numero, id.generacion); };
    auto flujo_txt = [](IdObjeto id) { return formatear("flujo {} {} modificado", id.numero, id.generacion); };

    for (const IdObjeto id : doc.ids()) {
        if (misma_ubicacion(doc, *rev, id)) continue;
        const Objeto* o = doc.objeto(id);
        if (!o) continue;
        const Objeto* antes = rev->objeto(id);
        if (antes && *antes == *o) continue;
        const bool nuevo = !antes;

        if (const pdf::Flujo* f = o->como_flujo()) {
            std::string_view tipo = nombre_de(f->dic, "Type");
            if (tipo == "ObjStm" || tipo == "XRef") continue;
            if (!nuevo || en_alcance(id)) r.cambios.push_back(flujo_txt(id));
            continue;
        }
        if (en_alcance(id)) {
            r.cambios.push_back(objeto_txt(id));
            continue;
        }
        if (o->es_array()) {
            // Otra lista de páginas cambia lo que se ve; otras anotaciones, las anotaciones.
            if (nuevo) continue;
            if (papel().kids.contains(id)) r.cambios.push_back(objeto_txt(id));
            else if (papel().annots.contains(id)) comparar_annots(doc, *rev, antes, o, r);
            continue;
        }
        const Diccionario* d = o->como_diccionario();
        if (!d) {
            if (!nuevo) r.cambios.push_back(objeto_txt(id));
            continue;
        }
        const std::string_view tipo = nombre_de(*d, "Type");
        const std::string_view subtipo = nombre_de(*d, "Subtype");
        if (tipo == "VRI" || tipo == "DSS" || tipo == "DocTimeStamp") {
            r.validacion = true;
        } else if (tipo == "Sig" || d->contiene("ByteRange")) {
            r.firmas = true;
        } else if (tipo == "Catalog") {
            claves_distintas(*d, antes, [&](const std::string& k) {
                if (k == "DSS") r.validacion = true;
                else if (k != "AcroForm") r.cambios.push_back("catálogo: /" + motor::utf8::reemplazar_invalidos(k));
            });
        } else if (tipo == "Page") {
            const Diccionario* previo = antes ? antes->como_diccionario() : nullptr;
            claves_distintas(*d, antes, [&](const std::string& k) {
                if (k == "Annots") comparar_annots(doc, *rev, previo ? previo->obtener("Annots") : nullptr, d->obtener("Annots"), r);
                else r.cambios.push_back(formatear("página {}: /{}", id.numero, motor::utf8::reemplazar_invalidos(k)));
            });
        } else if (subtipo == "Widget") {
            como_campo(doc, *d, r);
        } else if (tipo == "Annot" || (d->contiene("Subtype") && d->contiene("Rect"))) {
            r.anotaciones = true;
        } else if (d->contiene("FT") || (d->contiene("T") && d->contiene("Kids"))) {
            como_campo(doc, *d, r);
        } else if (d->contiene("Fields") || tipo == "Font") {
        } else if (nuevo || tipo == "XObject" || tipo == "TransformParams") {
        } else {
            r.cambios.push_back(objeto_txt(id));
        }
    }
    for (const IdObjeto id : rev->ids())
        if (!doc.objeto(id) && rev->objeto(id))
            r.cambios.push_back(formatear("objeto {} {} eliminado", id.numero, id.generacion));
    std::sort(r.cambios.begin(), r.cambios.end());
    r.cambios.erase(std::unique(r.cambios.begin(), r.cambios.end()), r.cambios.end());
    return r;
}

std::string resumen_cambios(const CambiosPosteriores& c) {
    std::vector<std::string> partes;
    if (c.validacion) partes.emplace_back("información de validación / sellos de documento");
    if (c.firmas) partes.emplace_back("firmas");
    if (c.formularios) partes.emplace_back("formularios");
    if (c.anotaciones) partes.emplace_back("anotaciones");
    for (std::size_t i = 0; i < c.cambios.size() && i < 5; ++i) partes.push_back(c.cambios[i]);
    if (partes.empty()) return "solo estructura";
    std::string s;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i) s += ", ";
        s += partes[i];
    }
    return s;
}

void juzgar_cambios(const CambiosPosteriores& c, TipoFirma tipo, std::optional<TipoFirma> certificacion,
                    std::vector<std::string>& errores, std::vector<std::string>& avisos) {
    if (c.revisiones_posteriores == 0) return;
    const std::string resumen = resumen_cambios(c);
    if (tipo.clase == TipoFirma::Certificacion && certificacion) {
        const unsigned p = certificacion->nivel;
        const bool prohibido = !c.cambios.empty() || (p == 1 && (c.firmas || c.formularios || c.anotaciones)) ||
                               (p == 2 && c.anotaciones);
        if (prohibido)
            errores.push_back(formatear("el documento tiene cambios posteriores NO permitidos por la certificación (P {}): {}",
                                        p, resumen));
        else
            avisos.push_back(
                formatear("el documento tiene cambios posteriores permitidos por la certificación (P {}): {}", p, resumen));
        return;
    }
    if (!c.cambios.empty() || c.formularios || c.anotaciones)
        avisos.push_back(formatear("el documento se ha modificado después de esta firma: {}", resumen));
    else
        avisos.push_back(formatear("revisiones posteriores: {}", resumen));
}

}  // namespace brevian::firma
