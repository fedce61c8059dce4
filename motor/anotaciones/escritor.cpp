/*
 * Turns an annotation record into PDF objects: the annotation dictionary, a compressed form stream
 * with its drawing and, for some types, a popup window. The rectangle comes first, because the
 * drawing, the form's /BBox, the callout insets and the popup position depend on it. Keys common
 * to the types are written next, and the geometry then adds its own or replaces some of them. The
 * steps that can fail run before the first change to the document, and the finished dictionary is
 * stored last under the id the caller supplied.
 */
#include "motor/anotaciones/escritor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "motor/anotaciones/apariencia.hpp"
#include "motor/anotaciones/trazados.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

// Several types share a subtype, so other keys have to tell them apart: /IT for the three FreeText
// types, /BE for Nube against Poligono, /LE for Flecha against Linea. The return after the switch
// covers a value outside the enumeration.
std::string_view subtipo(Tipo t) {
    switch (t) {
        case Tipo::Nota: return "Text";
        case Tipo::Resaltado: return "Highlight";
        case Tipo::Subrayado: return "Underline";
        case Tipo::Tachado: return "StrikeOut";
        case Tipo::Ondulado: return "Squiggly";
        case Tipo::Insercion: return "Caret";
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina: return "FreeText";
        case Tipo::Dibujo: return "Ink";
        case Tipo::Linea:
        case Tipo::Flecha: return "Line";
        case Tipo::Rectangulo: return "Square";
        case Tipo::Elipse: return "Circle";
        case Tipo::Poligono:
        case Tipo::Nube: return "Polygon";
        case Tipo::Polilinea: return "PolyLine";
        case Tipo::Sello: return "Stamp";
    }
    return "Text";
}

Objeto real(float v) { return Objeto(static_cast<double>(v)); }
Objeto nombre(std::string_view n) { return Objeto::nombre(std::string(n)); }

// Border effect /S /C, the cloudy style of the PDF standard, at intensity 1.
Diccionario borde_nube() {
    Diccionario be;
    be.anadir("S", nombre("C"));
    be.anadir("I", Objeto(1));
    return be;
}

// Coordinates alternate without nesting: the points (1,2) and (3,4) become [1 2 3 4]. /Vertices,
// /CL and the inner arrays of /InkList take this shape.
Array puntos_planos(const std::vector<Punto>& p) {
    Array a;
    a.reserve(p.size() * 2);
    for (const auto& x : p) {
        a.push_back(real(x.x));
        a.push_back(real(x.y));
    }
    return a;
}

}  // namespace

Array lista_tinta_pdf(const std::vector<Trazo>& trazos) {
    Array a;
    a.reserve(trazos.size());
    for (const auto& t : trazos) a.emplace_back(puntos_planos(t));
    return a;
}

// Derives the rectangle from the points where the geometry has them, with a margin for the stroke,
// and otherwise keeps the record's own. Widths below 1 count as 1.
Caja rect_escrito(const Anotacion& a) {
    Caja r = a.rect;
    float w = std::max(a.grosor, 1.0f);
    const Geometria& g = a.geometria;
    CajaCreciente ac;
    if (auto* q = g.como<Geometria::Cuadrilateros>()) {
        for (const auto& c : q->lista)
            for (int k = 0; k < 4; ++k) ac.mas(c[2 * k], c[2 * k + 1]);
        // An empty list of quadrilaterals keeps the record's rectangle, whereas empty strokes or
        // vertices give an all-zero one.
        if (ac.algo) r = ac.ensanchada(1);
    } else if (auto* t = g.como<Geometria::Trazos>()) {
        for (const auto& tr : t->lista)
            for (const auto& p : tr) ac.mas(p.x, p.y);
        r = ac.algo ? ac.ensanchada(w + 1) : Caja{0, 0, 0, 0};
    } else if (auto* s = g.como<Geometria::Segmento>()) {
        ac.mas(s->inicio.x, s->inicio.y);
        ac.mas(s->fin.x, s->fin.y);
        // The margin follows the stroke: width 2 gives 14, and width 0.5 counts as 1 and gives 8.
        r = ac.ensanchada(6 * w + 2);
    } else if (auto* v = g.como<Geometria::Vertices>()) {
        for (const auto& p : v->lista) ac.mas(p.x, p.y);
        r = ac.algo ? ac.ensanchada(a.tipo == Tipo::Nube ? 5 * w + 4 : w + 1) : Caja{0, 0, 0, 0};
    } else if (auto* x = g.como<Geometria::Texto>()) {
        // The rectangle must enclose both the text box and the pointer line. A callout without a
        // pointer keeps its box.
        if (a.tipo == Tipo::Llamada && x->llamada) {
            ac.mas(a.rect[0], a.rect[1]);
            ac.mas(a.rect[2], a.rect[3]);
            for (const auto& p : *x->llamada) ac.mas(p.x, p.y);
            r = ac.ensanchada(8);
        }
    }
    // A note is a 20 by 20 square hung from the top left corner: {100, 500, 300, 700} becomes
    // {100, 680, 120, 700}. Applying it again gives the same square.
    if (a.tipo == Tipo::Nota) r = {r[0], r[3] - 20, r[0] + 20, r[3]};
    return r;
}

Resultado<std::optional<IdObjeto>> escribir_diccionario_anotacion(Documento& doc, IdObjeto id, IdObjeto pagina,
                                                                  const Anotacion& registro,
                                                                  std::optional<IdObjeto> irt, MedidorTexto& m,
                                                                  RecursosCompartidos* compartidos) {
    Anotacion a = registro;
    a.rect = rect_escrito(registro);
    // Puntos enormes pueden dar una caja infinita al ensancharla.
    for (float v : a.rect)
        if (!std::isfinite(v)) return fallo("el comentario tiene números no válidos (infinitos o indefinidos)");
    // For a callout the drawing receives the text box itself, not the larger rectangle that also
    // takes in the pointer.
    Anotacion dibujo = a;
    if (a.tipo == Tipo::Llamada) dibujo.rect = registro.rect;
    // Last step that can fail. Nothing has been added to the document yet, so returning here
    // leaves it as it was.
    BRV_PROBAR(Apariencia ap, apariencia_anotacion(dibujo, m));

    Diccionario d;
    d.anadir("Type", nombre("Annot"));
    d.anadir("Subtype", nombre(subtipo(a.tipo)));
    d.anadir("Rect", array_de_reales(a.rect));
    d.anadir("P", Objeto(pagina));
    d.anadir("NM", codificar_texto_pdf(a.id));
    d.anadir("T", codificar_texto_pdf(a.autor));
    d.anadir("Contents", codificar_texto_pdf(a.contenido));
    // A single value feeds /M and /CreationDate: the record's date or, without one, the current
    // time.
    std::string fecha = a.fecha ? *a.fecha : fecha_pdf_ahora();
    d.anadir("M", codificar_texto_pdf(fecha));
    d.anadir("CreationDate", codificar_texto_pdf(fecha));
    d.anadir("F", Objeto(a.bloqueada ? kBanderaImprimir | kBanderaBloqueada | kBanderaContenidoBloqueado
                                     : kBanderaImprimir));
    d.anadir("C", array_de_reales(a.color));
    d.anadir("CA", real(std::clamp(a.opacidad, 0.0f, 1.0f)));
    if (a.asunto) d.anadir("Subj", codificar_texto_pdf(*a.asunto));
    Diccionario bs;
    bs.anadir("W", real(a.grosor));
    if (a.estilo == Estilo::Discontinuo) {
        // The dash pattern grows with the line: width 3 gives k = 2, so 8 on and 6 off, and widths
        // up to 1.5 stay at 4 and 3.
        float k = std::max(a.grosor / 1.5f, 1.0f);
        bs.anadir("S", nombre("D"));
        bs.anadir("D", array_de_reales(std::vector<float>{4 * k, 3 * k}));
    }
    d.anadir("BS", Objeto(std::move(bs)));
    if (a.estilo == Estilo::Nube && (a.tipo == Tipo::CuadroTexto || a.tipo == Tipo::Llamada ||
                                     a.tipo == Tipo::Rectangulo || a.tipo == Tipo::Elipse))
        d.anadir("BE", Objeto(borde_nube()));
    if (a.intencion) d.anadir("IT", Objeto::nombre(*a.intencion));
    if (a.relleno) d.anadir("IC", array_de_reales(*a.relleno));

    const Geometria& g = a.geometria;
    // From here on keys are set with fijar, since /Contents, /IT, /BS or /BE may already be
    // present and the geometry's value has to win.
    if (auto* q = g.como<Geometria::Cuadrilateros>()) {
        std::vector<float> n;
        n.reserve(q->lista.size() * 8);
        for (const auto& c : q->lista) n.insert(n.end(), c.begin(), c.end());
        d.fijar("QuadPoints", array_de_reales(n));
    } else if (auto* t = g.como<Geometria::Trazos>()) {
        d.fijar("InkList", Objeto(lista_tinta_pdf(t->lista)));
    } else if (auto* s = g.como<Geometria::Segmento>()) {
        d.fijar("L", array_de_reales(std::vector<float>{s->inicio.x, s->inicio.y, s->fin.x, s->fin.y}));
        Extremo e0 = a.extremos[0], e1 = a.extremos[1];
        // With both ends set to Ninguno, /LE would not distinguish the arrow from a plain line, so
        // the end point gets an open arrowhead. Ends chosen explicitly are respected.
        if (a.tipo == Tipo::Flecha && e0 == Extremo::Ninguno && e1 == Extremo::Ninguno) e1 = Extremo::FlechaAbierta;
        d.fijar("LE", Objeto(Array{nombre(nombre_pdf_extremo(e0)), nombre(nombre_pdf_extremo(e1))}));
    } else if (auto* v = g.como<Geometria::Vertices>()) {
        d.fijar("Vertices", Objeto(puntos_planos(v->lista)));
        if (a.tipo == Tipo::Nube) d.fijar("BE", Objeto(borde_nube()));
    } else if (auto* x = g.como<Geometria::Texto>()) {
        // A size of zero or less falls back to 11, so /DA then begins with /Helv 11 Tf.
        float tam = x->tamano > 0 ? x->tamano : 11;
        // Only the typewriter type takes its text colour from the annotation; the others write
        // black.
        Color c = a.tipo == Tipo::Maquina ? a.color : Color{0, 0, 0};
        d.fijar("DA", Objeto::literal("/Helv " + formatear_numero(tam) + " Tf " + operador_color(c, true)));
        d.fijar("Contents", codificar_texto_pdf(x->texto));
        d.fijar("IT", nombre(a.tipo == Tipo::Maquina   ? "FreeTextTypeWriter"
                             : a.tipo == Tipo::Llamada ? "FreeTextCallout"
                                                       : "FreeText"));
        if (a.tipo == Tipo::Llamada && x->llamada) {
            d.fijar("CL", Objeto(puntos_planos(*x->llamada)));
            d.fijar("LE", nombre(nombre_pdf_extremo(a.extremos[0])));
            const Caja& r = registro.rect;
            const Caja& R = a.rect;
            // /RD holds the distances from the outer rectangle in to the text box. A box {100,
            // 100, 200, 150} inside {42, 72, 208, 158} gives 58 28 8 8.
            d.fijar("RD", array_de_reales(std::vector<float>{r[0] - R[0], r[1] - R[1], R[2] - r[2], R[3] - r[3]}));
        }
        // Replaces the /BS written above, so the record's width does not become a border around
        // typed text.
        if (a.tipo == Tipo::Maquina) {
            Diccionario w0;
            w0.anadir("W", Objeto(0));
            d.fijar("BS", Objeto(std::move(w0)));
        }
    } else if (auto* se = g.como<Geometria::Sello>()) {
        d.fijar("Name", nombre("Brevian"));
        // A stamp carries no /IT, even if the record has an intent. Its text fills /Contents only
        // when the record has no contents, and the key set last holds it either way.
        d.quitar("IT");
        if (a.contenido.empty()) d.fijar("Contents", codificar_texto_pdf(se->texto));
        d.fijar("BrevianSello", codificar_texto_pdf(se->texto));
    }

    if (a.tipo == Tipo::Nota) {
        d.fijar("Name", nombre("Comment"));
        d.fijar("Open", Objeto(false));
    }
    // /RT /R marks a reply; the listing leaves out entries whose /RT is Group.
    if (irt) {
        d.fijar("IRT", Objeto(*irt));
        d.fijar("RT", nombre("R"));
    }

    Diccionario fd;
    fd.anadir("Type", nombre("XObject"));
    fd.anadir("Subtype", nombre("Form"));
    // /BBox equals /Rect and there is no /Matrix, so a viewer neither scales nor shifts the
    // drawing, and its coordinates are page coordinates.
    fd.anadir("BBox", array_de_reales(a.rect));
    if (compartidos) {
        // The serialized text is the key, so equal resources end up as one object. The map holds
        // ids of this document and must not be reused with another.
        Objeto recursos(std::move(ap.recursos));
        std::string clave;
        escribir_objeto(clave, recursos);
        auto [it, nuevo] = compartidos->try_emplace(std::move(clave));
        if (nuevo) it->second = doc.anadir(std::move(recursos));
        fd.anadir("Resources", Objeto(it->second));
    } else {
        fd.anadir("Resources", Objeto(std::move(ap.recursos)));
    }
    Flujo f(std::move(fd), std::string());
    f.fijar_datos_planos(std::move(ap.contenido));
    comprimir_flujo(f);
    // Una importación guarda miles de estos en el modelo: sin capacidad de sobra.
    f.dic.ajustar();
    IdObjeto forma = doc.anadir(Objeto(std::move(f)));
    Diccionario apd;
    apd.anadir("N", Objeto(forma));
    d.fijar("AP", Objeto(std::move(apd)));

    std::optional<IdObjeto> popup;
    // Replies and the three free text types get no popup.
    if (!irt && a.tipo != Tipo::CuadroTexto && a.tipo != Tipo::Llamada && a.tipo != Tipo::Maquina) {
        Diccionario p;
        p.anadir("Type", nombre("Annot"));
        p.anadir("Subtype", nombre("Popup"));
        p.anadir("Parent", Objeto(id));
        p.anadir("Open", Objeto(false));
        p.anadir("F", Objeto(28));
        // The window is 200 by 120 and starts 4 to the right of the top right corner: a corner at
        // (300, 700) gives {304, 580, 504, 700}.
        float x1 = a.rect[2], y1 = a.rect[3];
        p.anadir("Rect", array_de_reales(std::vector<float>{x1 + 4, y1 - 120, x1 + 204, y1}));
        p.ajustar();
        popup = doc.anadir(Objeto(std::move(p)));
        d.fijar("Popup", Objeto(*popup));
    }
    d.ajustar();
    // Stored once /AP and /Popup are in place; the popup's /Parent already points to this id.
    doc.fijar(id, Objeto(std::move(d)));
    return popup;
}

}  // namespace brevian::motor
