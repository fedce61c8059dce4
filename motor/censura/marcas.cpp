// Marcas de censura: escribir una anotación Redact por zona y leer las pendientes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/anotacion.hpp"
#include "motor/censura/censura.hpp"
#include "motor/censura/recorrido.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor::censura {

using pdf::Array;
using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

Objeto real(float v) { return Objeto(static_cast<double>(v)); }

// Out-of-range values go to the nearest end, so 1.7 gives 1 and -0.2 gives 0. The negated
// comparison matters: v <= 0 would be false for NaN and let it through.
float acotar_color(float v) {
    if (!(v > 0)) return 0;  // también NaN
    return v > 1 ? 1 : v;
}

// Takes the zone's zero-based position and reports it from one. A zone without boxes passes this
// check; marcar_censura skips it later.
Resultado<void> comprobar_zona(const ZonaCensura& z, std::size_t n) {
    for (const Caja& c : z.cajas)
        for (float v : c)
            if (!std::isfinite(v)) return fallo("la zona {} tiene una caja con coordenadas no válidas", n + 1);
    return {};
}

// Builds a single annotation for the whole zone, however many boxes it has. The zone must have at
// least one box, or Rect would keep the extreme starting values below.
Diccionario anotacion_redact(const ZonaCensura& z, const Apariencia& ap, std::string_view autor,
                             const std::string& fecha, IdObjeto pagina) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // The limits start inverted so that the first box replaces all four. Boxes 10 20 50 40 and 60
    // 20 90 35 end in the Rect 10 20 90 40.
    float x0 = kMax, y0 = kMax, x1 = -kMax, y1 = -kMax;
    Array quads;
    for (const Caja& c : z.cajas) {
        x0 = std::min(x0, c[0]);
        y0 = std::min(y0, c[1]);
        x1 = std::max(x1, c[2]);
        y1 = std::max(y1, c[3]);
        // Corners go top left, top right, bottom left, bottom right: the box 10 20 50 40 is
        // written as 10 40 50 40 10 20 50 20.
        for (float v : {c[0], c[3], c[2], c[3], c[0], c[1], c[2], c[1]}) quads.push_back(real(v));
    }
    Diccionario d;
    d.anadir("Type", Objeto::nombre("Annot"));
    d.anadir("Subtype", Objeto::nombre("Redact"));
    d.anadir("Rect", Array{real(x0), real(y0), real(x1), real(y1)});
    d.anadir("QuadPoints", std::move(quads));
    d.anadir("IC", Array{real(acotar_color(ap.relleno[0])), real(acotar_color(ap.relleno[1])),
                         real(acotar_color(ap.relleno[2]))});
    d.anadir("C", Array{real(0.85f), real(0.1f), real(0.1f)});
    d.anadir("T", codificar_texto_pdf(autor));
    d.anadir("M", codificar_texto_pdf(fecha));
    d.anadir("F", Objeto(4));
    d.anadir("P", Objeto(pagina));
    // The overlay text and its appearance string go together. The size is formatted as is, which
    // is why marcar_censura checks beforehand that it is finite.
    if (ap.texto) {
        d.anadir("OverlayText", codificar_texto_pdf(*ap.texto));
        d.anadir("DA", Objeto::literal("/Helv " + formatear_numero(ap.tamano) + " Tf 1 1 1 rg"));
    }
    if (z.texto) d.anadir("Contents", codificar_texto_pdf(*z.texto));
    return d;
}


}  // namespace

// Reduces each group of eight numbers to its bounding box, so the order of the corners does not
// matter and a slanted quadrilateral becomes the upright box around it.
std::vector<Caja> rectangulos_de_cuadrilateros(const std::vector<float>& q) {
    std::vector<Caja> r;
    // An incomplete group at the end is ignored: 20 numbers give two boxes and leave four unread.
    // Adding to k avoids the unsigned wraparound that size() - 8 would have on short lists.
    for (std::size_t k = 0; k + 8 <= q.size(); k += 8) {
        float xs[4] = {q[k], q[k + 2], q[k + 4], q[k + 6]};
        float ys[4] = {q[k + 1], q[k + 3], q[k + 5], q[k + 7]};
        r.push_back({*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
                     *std::max_element(ys, ys + 4)});
    }
    return r;
}

Resultado<void> marcar_censura(pdf::Documento& doc, const std::vector<ZonaCensura>& zonas,
                               const Apariencia& apariencia, std::string_view autor) {
    if (apariencia.texto && !std::isfinite(apariencia.tamano))
        return fallo("el tamaño del texto de las marcas no es un número válido");
    std::vector<IdObjeto> paginas = ids_de_paginas_documento(doc);
    // The whole list is checked before the journal is opened, so a bad third zone is reported
    // before the first two have been written. Page indices start at zero: five pages accept 0 to
    // 4.
    for (std::size_t i = 0; i < zonas.size(); ++i) {
        if (zonas[i].pagina >= paginas.size()) return fallo("la página {} no existe", numero_de_pagina(zonas[i].pagina));
        BRV_PROBAR_VACIO(comprobar_zona(zonas[i], i));
    }
    Diario diario(doc);
    // Taken once, so the marks of one call share the same date.
    const std::string fecha = fecha_pdf_ahora();
    for (const ZonaCensura& z : zonas) {
        // There is nothing to enclose here, and anotacion_redact needs at least one box.
        if (z.cajas.empty()) continue;
        IdObjeto pagina = paginas[z.pagina];
        IdObjeto id = doc.anadir(anotacion_redact(z, apariencia, autor, fecha, pagina));
        BRV_PROBAR(Diccionario * pd, pdf::diccionario_mut(doc, pagina));
        // The existing list is copied and stored back in the page itself, so an array kept as a
        // separate object is not modified. A second zone on the same page reads the list left by
        // the first and adds to it.
        Array annots;
        if (const Objeto* a = pd->obtener("Annots"))
            if (const Objeto* r = doc.resolver(*a); r && r->como_array()) annots = *r->como_array();
        annots.push_back(Objeto(id));
        pd->fijar("Annots", std::move(annots));
    }
    diario.confirmar();
    return {};
}

Resultado<std::string> marcar_censura_pdf(std::string_view bytes, const std::vector<ZonaCensura>& zonas,
                                          const Apariencia& apariencia, std::string_view autor) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR_VACIO(marcar_censura(doc, zonas, apariencia, autor));
    return guardar_documento(std::move(doc));
}

// Returns the marks in page order, one zone per Redact annotation. A page object that is not a
// dictionary stops the reading with an error instead of being passed over.
Resultado<std::vector<ZonaCensura>> zonas_marcadas(const pdf::Documento& doc) {
    std::vector<ZonaCensura> zonas;
    std::vector<IdObjeto> paginas = ids_de_paginas_documento(doc);
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        BRV_PROBAR(const Objeto* po, doc.obtener(paginas[i]));
        const Diccionario* pd = po->como_diccionario();
        if (!pd) return fallo("el objeto {} {} no es un diccionario", paginas[i].numero, paginas[i].generacion);
        const Objeto* a = pd->obtener("Annots");
        const Objeto* ar = a ? doc.resolver(*a) : nullptr;
        if (!ar || !ar->como_array()) continue;
        for (const Objeto& e : *ar->como_array()) {
            // También las escritas dentro del array: la pasada de tapas las pinta y las quita,
            // así que lo que hay debajo se quita igual.
            const Diccionario* ad = e.es_referencia() ? doc.diccionario(e) : e.como_diccionario();
            if (!ad) continue;
            const Objeto* st = ad->obtener("Subtype");
            if (!st || !st->es_nombre("Redact")) continue;
            ZonaCensura z;
            z.pagina = i;
            std::vector<float> q = leer_numeros(doc, ad->obtener("QuadPoints"));
            // QuadPoints takes priority because it keeps the separate boxes; with fewer than eight
            // numbers Rect is used, with its corners put in order: 90 40 10 20 becomes 10 20 90
            // 40. If neither serves, the zone is still returned, without boxes.
            if (q.size() >= 8) {
                z.cajas = rectangulos_de_cuadrilateros(q);
            } else if (std::vector<float> r = leer_numeros(doc, ad->obtener("Rect")); r.size() == 4) {
                z.cajas.push_back({std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                   std::max(r[1], r[3])});
            }
            if (const Objeto* c = ad->obtener("Contents"); c && c->es_cadena()) z.texto = decodificar_texto_pdf(*c);
            zonas.push_back(std::move(z));
        }
    }
    return zonas;
}

Resultado<std::vector<ZonaCensura>> zonas_marcadas_pdf(std::string_view bytes) {
    auto doc = pdf::cargar(bytes);
    if (!doc) return std::unexpected(std::move(doc).error());
    return zonas_marcadas(*doc);
}

}  // namespace brevian::motor::censura
