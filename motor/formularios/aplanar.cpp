/*
 * Turns form fields into fixed page content: each widget's appearance is drawn by the page itself,
 * and the widgets and the form are then removed. Appearances are renewed first, so what gets drawn
 * matches the current values. Every page is then planned without modifying the document, and only
 * when all plans have succeeded are they applied, so an error on one page does not leave others
 * half flattened. The plan carries everything the second phase needs: drawing operators, stream
 * ids, resources and contents.
 */
#include "motor/formularios/aplanar.hpp"

#include <cmath>
#include <set>

#include "motor/formularios/modelo.hpp"
#include "motor/formularios/vigencia.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Lo que se hará en una página, decidido antes de tocar el documento.
struct PlanPagina {
    // Always set, unlike the resources and contents below, which are filled only when some
    // appearance is to be drawn.
    IdObjeto pagina;
    Array quedan;           // entradas de /Annots que se quedan, en su orden
    bool cambia = false;    // se quitó o dibujó algún widget
    // Operators that draw the appearances, in /Annots order so that overlapping widgets keep their
    // stacking; the names they use are those paired with stream ids in `apariencias`.
    std::string dibujo;
    std::vector<std::pair<std::string, IdObjeto>> apariencias;
    Diccionario recursos;
    Array contenidos;
};

// Id del flujo de la apariencia normal del widget (el estado /AS si /N tiene estados).
std::optional<IdObjeto> flujo_de_apariencia(const Documento& doc, const Diccionario& w) {
    const Objeto* ap = w.obtener("AP");
    if (!ap) return std::nullopt;
    const Objeto& apr = objeto_resuelto(doc, *ap);
    if (!apr.es_diccionario()) return std::nullopt;
    const Objeto* n = apr.como_diccionario()->obtener("N");
    if (!n) return std::nullopt;
    const Objeto& nr = objeto_resuelto(doc, *n);
    std::optional<IdObjeto> id;
    if (nr.es_flujo()) {
        id = n->como_referencia();
    } else if (nr.es_diccionario()) {
        // Without /AS the state is taken as "Off"; if /N has no entry for the state, nothing is
        // drawn.
        std::string_view estado = "Off";
        if (auto as = w.nombre("AS")) estado = *as;
        const Objeto* e = nr.como_diccionario()->obtener(estado);
        id = e ? e->como_referencia() : std::nullopt;
    }
    // El id final de la cadena de referencias, que debe ser un flujo.
    for (int saltos = 0; id && saltos < 32; ++saltos) {
        const Objeto* o = doc.objeto(*id);
        if (!o) return std::nullopt;
        if (o->es_flujo()) return id;
        id = o->como_referencia();
    }
    return std::nullopt;
}

// A missing key and a value that is not an array both give an empty vector, so callers need only
// check the size.
std::vector<float> numeros(const Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* v = d.obtener(clave);
    if (!v) return {};
    const Objeto& r = objeto_resuelto(doc, *v);
    return r.es_array() ? numeros_de_array(doc, *r.como_array()) : std::vector<float>{};
}

// Sorts the page's annotations into those that stay and widgets to remove, and prepares the
// drawing. It fails if an annotation reference or the /Contents reference leads nowhere.
Resultado<PlanPagina> planear_pagina(const Documento& doc, IdObjeto pagina, DestinoAplanado destino) {
    PlanPagina plan;
    plan.pagina = pagina;
    BRV_PROBAR(const Diccionario* p, leer_diccionario(doc, pagina));
    const Array* annots = array_resuelto(doc, *p, "Annots");
    if (!annots) return plan;

    std::set<std::string> ocupados;
    std::optional<Diccionario> recursos = recursos_de_pagina(doc, pagina);
    if (recursos)
        if (const Objeto* xo = recursos->obtener("XObject"))
            if (const Diccionario* d = doc.diccionario(*xo))
                for (const auto& [k, v] : *d) ocupados.insert(k);
    std::size_t siguiente = 0;

    for (const Objeto& entrada : *annots) {
        const Diccionario* w;
        if (auto id = entrada.como_referencia()) {
            BRV_PROBAR(w, leer_diccionario(doc, *id));
        } else if (entrada.es_diccionario()) {
            w = entrada.como_diccionario();
        } else {
            plan.quedan.push_back(entrada);
            continue;
        }
        if (!w->es_tipo("Widget", "Subtype")) {
            plan.quedan.push_back(entrada);
            continue;
        }
        // Set before the filters below: a widget that is hidden, or has no usable appearance,
        // still leaves /Annots, just without being drawn.
        plan.cambia = true;
        if (!se_dibuja_al_aplanar(*w, destino)) continue;
        auto flujo = flujo_de_apariencia(doc, *w);
        if (!flujo) continue;
        // The dereference needs no check because flujo_de_apariencia only returns ids of existing
        // streams.
        const Diccionario& fd = doc.objeto(*flujo)->como_flujo()->dic;
        std::vector<float> bbox = numeros(doc, fd, "BBox");
        if (bbox.size() != 4) continue;
        std::vector<float> m = numeros(doc, fd, "Matrix");
        std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
        if (m.size() == 6) std::copy(m.begin(), m.end(), matriz.begin());
        // Con cajas o matrices desmesuradas el dibujo no tendría números válidos: no se dibuja.
        auto c = colocacion_de_forma({bbox[0], bbox[1], bbox[2], bbox[3]}, matriz, rectangulo_normalizado(doc, *w));
        if (!c) continue;
        // Un nombre que el contenido ya dibuja (de un aplanado anterior) no se reutiliza.
        std::string nombre;
        // The counter runs on across the page's widgets, so new names never repeat among
        // themselves. If the page already has BrvCampo0, the first widget gets BrvCampo1 and the
        // next BrvCampo2.
        do nombre = formatear("BrvCampo{}", siguiente++);
        while (ocupados.count(nombre));
        auto [sx, sy, tx, ty] = *c;
        // Only scale and translation go into cm; the form's own /Matrix is applied by Do. The q/Q
        // pair keeps one widget's placement from affecting the next.
        plan.dibujo += "q " + formatear_numero(sx) + " 0 0 " + formatear_numero(sy) + " " + formatear_numero(tx) +
                       " " + formatear_numero(ty) + " cm /" + nombre + " Do Q\n";
        plan.apariencias.emplace_back(std::move(nombre), *flujo);
    }
    // With nothing to draw, only /Annots changes, and aplicar leaves resources and contents alone.
    if (plan.apariencias.empty()) return plan;

    plan.recursos = recursos.value_or(Diccionario{});
    if (const Objeto* c = p->obtener("Contents"))
        if (auto r = c->como_referencia(); r && !doc.objeto(*r))
            return std::unexpected(error_objeto_no_encontrado(*r));
    plan.contenidos = contenidos_de_pagina(doc, pagina);
    return plan;
}

Flujo flujo_plano(std::string datos) {
    Flujo f;
    f.fijar_datos(std::move(datos));
    return f;
}

// Carries out a plan. It dereferences objects without checks, relying on planear_pagina having
// found them and on nothing being removed in between.
void aplicar(Documento& doc, PlanPagina& plan) {
    if (!plan.apariencias.empty()) {
        Diccionario xo;
        // Works on a copy of the /XObject dictionary, so another page sharing the same one does
        // not receive these names. A stream in that place is not accepted as a dictionary.
        if (const Objeto* x = plan.recursos.obtener("XObject"))
            if (const Diccionario* d = doc.diccionario(*x); d && !doc.resolver(*x)->es_flujo()) xo = *d;
        for (auto& [nombre, id] : plan.apariencias) {
            xo.fijar(nombre, Objeto(id));
            // Do needs /Subtype /Form to draw the stream, so it is set here in case the appearance
            // lacks it; a stream shared by several widgets simply gets the same values again.
            Diccionario& fd = doc.objeto_mut(id)->como_flujo()->dic;
            fd.fijar("Type", Objeto::nombre("XObject"));
            fd.fijar("Subtype", Objeto::nombre("Form"));
        }
        plan.recursos.fijar("XObject", Objeto(std::move(xo)));
        // The old contents are enclosed in q..Q so that any transformation or colour they leave
        // behind does not shift or tint the widgets. The newline before Q separates it from the
        // last old operator.
        IdObjeto antes = doc.anadir(Objeto(flujo_plano("q\n")));
        IdObjeto despues = doc.anadir(Objeto(flujo_plano("\nQ\n" + plan.dibujo)));
        Array contenidos{Objeto(antes)};
        for (auto& c : plan.contenidos) contenidos.push_back(std::move(c));
        contenidos.emplace_back(despues);
        Diccionario& p = *doc.objeto_mut(plan.pagina)->como_diccionario();
        // Resources are written on the page itself, so if they were inherited, sibling pages keep
        // theirs unchanged.
        p.fijar("Resources", Objeto(std::move(plan.recursos)));
        p.fijar("Contents", Objeto(std::move(contenidos)));
    }
    Diccionario& p = *doc.objeto_mut(plan.pagina)->como_diccionario();
    if (plan.quedan.empty()) p.quitar("Annots");
    else p.fijar("Annots", Objeto(std::move(plan.quedan)));
}

}  // namespace

Resultado<void> aplanar_formulario(Documento& doc, DestinoAplanado destino) {
    // Se aplana lo que muestra el valor de cada campo, no una apariencia vieja.
    BRV_PROBAR_VACIO(renovar_apariencias(doc));
    std::vector<PlanPagina> planes;
    for (IdObjeto pagina : ids_de_paginas_documento(doc)) {
        BRV_PROBAR(PlanPagina plan, planear_pagina(doc, pagina, destino));
        if (plan.cambia) planes.push_back(std::move(plan));
    }
    // Checked before the first plan is applied, because the catalogue has to be edited after the
    // pages.
    if (!doc.catalogo()) return fallo("el documento no tiene catálogo");
    for (auto& plan : planes) aplicar(doc, plan);
    const Diccionario* cat = doc.catalogo();
    if (cat->contiene("AcroForm") || cat->contiene("NeedsRendering")) {
        BRV_PROBAR(Diccionario * m, catalogo_formulario(doc));
        m->quitar("AcroForm");
        m->quitar("NeedsRendering");
    }
    // Pruning comes last, once pages and catalogue no longer refer to the widgets and the form.
    doc.podar();
    return {};
}

Resultado<std::string> aplanar_formulario_pdf(std::string_view bytes, DestinoAplanado destino) {
    return editar_pdf(bytes, [&](Documento& doc) { return aplanar_formulario(doc, destino); });
}

}  // namespace brevian::motor::formularios
