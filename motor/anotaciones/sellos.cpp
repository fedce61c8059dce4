/*
 * Builds stamps, signatures and fill-and-sign marks as PDF annotations and returns the id of the
 * new annotation. A raster image or the first page of another PDF first becomes an XObject in the
 * target document; agregar_sello_imagen then wraps it in an appearance form, hangs that from a
 * Stamp annotation and adds the annotation to the page's list. Drawn signatures and marks go
 * another way: they become strokes of a Dibujo annotation, which agregar_anotacion adds. The
 * functions ending in _pdf run the same operations on a whole file held as bytes, through con_id,
 * and return the new bytes along with the id.
 */
#include "motor/anotaciones/sellos.hpp"

#include <algorithm>
#include <cmath>

#include "motor/anotaciones/apariencia.hpp"
#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/anotaciones/trazados.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

// Tope de bytes al leer el contenido de la página de un sello de PDF.
constexpr std::size_t kMaxContenidoSello = std::size_t{1} << 28;

Objeto nombre(std::string_view n) { return Objeto::nombre(std::string(n)); }
std::string N(float v) { return formatear_numero(v); }

// Counts UTF-8 characters, not bytes, so an accented letter weighs one in the caption's width
// estimate. utf8::siguiente moves i forward itself, which is why the loop has no increment.
std::size_t caracteres(std::string_view t) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.size();) {
        utf8::siguiente(t, i);
        ++n;
    }
    return n;
}

}  // namespace

// muestras must hold 8-bit samples that match ancho, alto and the components of espacio: a 10 by 4
// image needs 120 bytes in DeviceRGB and 40 in DeviceGray. The mask, when given, must already be
// an object of doc.
IdObjeto xobjeto_imagen_sello(uint32_t ancho, uint32_t alto, Documento& doc, std::string muestras,
                              std::string_view espacio, std::optional<IdObjeto> mascara) {
    Diccionario d;
    d.anadir("Type", nombre("XObject"));
    d.anadir("Subtype", nombre("Image"));
    d.anadir("Width", Objeto(static_cast<int64_t>(ancho)));
    d.anadir("Height", Objeto(static_cast<int64_t>(alto)));
    d.anadir("ColorSpace", nombre(espacio));
    d.anadir("BitsPerComponent", Objeto(8));
    if (mascara) d.anadir("SMask", Objeto(*mascara));
    Flujo f(std::move(d), std::string());
    f.fijar_datos_planos(std::move(muestras));
    comprimir_flujo(f);
    return doc.anadir(Objeto(std::move(f)));
}

// mapa ties source ids to target ids, so it is only valid for one pair of documents. Passing it
// again to a later call reuses the objects already copied instead of duplicating them.
Objeto copiar_objeto_profundo(const Documento& origen, Documento& destino, const Objeto& o, MapaIds& mapa) {
    std::vector<std::pair<IdObjeto, IdObjeto>> pendientes;
    // Recorre solo la estructura directa (acotada por el analizador); cada referencia nueva
    // reserva su número y queda pendiente.
    auto copia = [&](auto&& yo, const Objeto& x) -> Objeto {
        if (auto r = x.como_referencia()) {
            if (auto it = mapa.find(*r); it != mapa.end()) return Objeto(it->second);
            // The number is reserved with an empty object and entered in the map before the
            // content is copied, so cycles end: if A points to B and B back to A, the second visit
            // to A finds its entry and returns the reserved id.
            IdObjeto n = destino.anadir(Objeto());
            mapa.emplace(*r, n);
            pendientes.emplace_back(*r, n);
            return Objeto(n);
        }
        if (auto* a = x.como_array()) {
            Array c;
            c.reserve(a->size());
            for (const auto& e : *a) c.push_back(yo(yo, e));
            return Objeto(std::move(c));
        }
        if (auto* f = x.como_flujo()) {
            Diccionario d;
            for (const auto& [k, v] : f->dic) d.anadir(k, yo(yo, v));
            // The stream bytes go over as stored, still encoded, and the copied dictionary keeps
            // the /Filter entry that describes them.
            return Objeto(Flujo(std::move(d), f->datos));
        }
        if (x.es_diccionario()) {
            Diccionario d;
            // Following these two upward links would drag in the source page or its ancestors, and
            // with them much of the other document.
            for (const auto& [k, v] : *x.como_diccionario())
                if (k != "P" && k != "Parent") d.anadir(k, yo(yo, v));
            return Objeto(std::move(d));
        }
        return x;
    };
    Objeto r = copia(copia, o);
    while (!pendientes.empty()) {
        // The pair is taken out by value before copying, since copia may push new entries and move
        // the vector's storage. A reference to an object that origen lacks ends as an empty object
        // in the target.
        auto [s, n] = pendientes.back();
        pendientes.pop_back();
        const Objeto* so = origen.objeto(s);
        destino.fijar(n, so ? copia(copia, *so) : Objeto());
    }
    return r;
}

// Each failure return comes before the first write to destino, so a rejected PDF leaves no stray
// objects there. The source document lives only during this call, so whatever the form needs has
// to be copied before it ends.
Resultado<std::pair<IdObjeto, Caja>> pagina_como_xobjeto(Documento& destino, std::string_view bytes) {
    auto src = cargar_documento(bytes);
    if (!src) return con_contexto(std::move(src).error(), "el PDF del sello no se puede leer");
    auto paginas = ids_de_paginas_documento(*src);
    if (paginas.empty()) return fallo("el PDF del sello no tiene páginas");
    IdObjeto pag = paginas[0];
    // The visible area is the CropBox, else the MediaBox, else 612 by 792 points (US Letter).
    auto caja = caja_heredada(*src, pag, "CropBox");
    if (!caja) caja = caja_heredada(*src, pag, "MediaBox");
    if (!caja) caja = Caja{0, 0, 612, 792};
    auto [minx, miny, maxx, maxy] = *caja;
    float w = maxx - minx, h = maxy - miny;

    std::string contenido;
    for (IdObjeto c : src->contenidos_pagina(pag)) {
        const Flujo* f = src->objeto(c)->como_flujo();
        auto planos = src->datos_planos(*f, kMaxContenidoSello);
        if (planos) contenido += *planos;
        else contenido += f->datos.vista();
        // A page may split its content between streams at any token, and the newline keeps the
        // last token of one from fusing with the first of the next.
        contenido += '\n';
        // The limit passed to datos_planos applies to one stream; this check applies to their sum.
        if (contenido.size() > kMaxContenidoSello) return fallo("el contenido del PDF del sello es demasiado grande");
    }

    // A form cannot inherit from the page tree it came from, so the resources are resolved there
    // and copied into it. When none are found it gets an empty dictionary.
    Objeto recursos = Objeto(Diccionario{});
    if (auto r = atributo_heredado(*src, pag, "Resources")) {
        MapaIds mapa;
        recursos = copiar_objeto_profundo(*src, destino, *r, mapa);
    }
    Diccionario d;
    d.anadir("Type", nombre("XObject"));
    d.anadir("Subtype", nombre("Form"));
    d.anadir("BBox", array_de_reales(Caja{minx, miny, maxx, maxy}));
    d.anadir("Resources", std::move(recursos));
    // Como PDFium: el giro en cuartos de vuelta, truncado.
    int64_t cuartos = (giro_de_pagina(*src, pag) / 90) % 4;
    // The remainder keeps its sign in C++: a turn of -90 gives -1 and becomes 3 here, while 450
    // gives 5 and then 1.
    if (cuartos < 0) cuartos += 4;
    Caja colocacion{minx, miny, maxx, maxy};
    std::optional<std::array<float, 6>> matriz;
    // Each matrix turns the page clockwise and shifts it so that the turned box starts at (0, 0).
    // With one quarter, (x, y) goes to (y - miny, maxx - x), so a 612 by 792 page ends in a box
    // 792 wide and 612 high. Without a turn no matrix is written and colocacion keeps the original
    // box, offset included, so the caller has to subtract its origin.
    switch (cuartos) {
        case 1:
            matriz = std::array<float, 6>{0, -1, 1, 0, -miny, maxx};
            colocacion = {0, 0, h, w};
            break;
        case 2:
            matriz = std::array<float, 6>{-1, 0, 0, -1, maxx, maxy};
            colocacion = {0, 0, w, h};
            break;
        case 3:
            matriz = std::array<float, 6>{0, 1, -1, 0, maxy, -minx};
            colocacion = {0, 0, h, w};
            break;
        default: break;
    }
    if (matriz) d.anadir("Matrix", array_de_reales(*matriz));
    Flujo f(std::move(d), std::string());
    f.fijar_datos_planos(std::move(contenido));
    comprimir_flujo(f);
    return std::pair{destino.anadir(Objeto(std::move(f))), colocacion};
}

// pagina counts from zero. The page and the rectangle are checked before the diary opens and
// before any object is added to the document.
Resultado<std::string> agregar_sello_imagen(Documento& doc, uint64_t pagina, Caja rect, const FuenteSello& fuente,
                                            const DatosSello& datos) {
    auto paginas = ids_de_paginas_documento(doc);
    if (pagina >= paginas.size()) return fallo("la página {} no existe", numero_de_pagina(pagina));
    for (float v : rect)
        if (!std::isfinite(v)) return fallo("el rectángulo del sello no es válido");
    IdObjeto pid = paginas[pagina];
    auto [x0, y0, x1, y1] = rect;

    Diario diario(doc);
    IdObjeto figura;
    // An image XObject paints the unit square, so this is its box; a PDF page replaces it with its
    // placement box.
    Caja caja{0, 0, 1, 1};
    std::string intencion;
    if (fuente.clase == FuenteSello::Clase::Imagen) {
        auto img = decodificar_imagen(fuente.bytes);
        if (!img) return con_contexto(std::move(img).error(), "la imagen no es válida (PNG, JPEG o TIFF)");
        uint32_t ancho = img->ancho, alto = img->alto;
        auto planos = separar_rgb_alfa(std::move(*img));
        std::optional<IdObjeto> mascara;
        // The mask is created first because the colour image refers to it by id; an opaque image
        // carries none.
        if (planos.transparente)
            mascara = xobjeto_imagen_sello(ancho, alto, doc, std::move(planos.alfa), "DeviceGray", {});
        figura = xobjeto_imagen_sello(ancho, alto, doc, std::move(planos.rgb), "DeviceRGB", mascara);
        intencion = "StampImage";
    } else {
        BRV_PROBAR(auto r, pagina_como_xobjeto(doc, fuente.bytes));
        figura = r.first;
        caja = r.second;
        intencion = "StampSnapshot";
    }

    // The caption takes a strip at the foot of the rectangle, a fifth of its height but kept
    // between 6 and 14 points: a height of 50 gives 10, 20 gives 6 and 100 gives 14. Without a
    // caption the figure uses the full height.
    float H = 0;
    if (datos.leyenda) H = std::min(std::max((y1 - y0) * 0.2f, 6.0f), 14.0f);
    float w = x1 - x0;
    float bw = std::max(caja[2] - caja[0], 0.001f), bh = std::max(caja[3] - caja[1], 0.001f);
    // The axes scale separately, so the figure fills the space above the caption even if its
    // proportions change. For an image in {100, 100, 200, 150} with H = 10, sx is 100, sy is 40
    // and the origin falls at (100, 110).
    float sx = w / bw, sy = (y1 - y0 - H) / bh;
    float tx = x0 - sx * caja[0], ty = y0 + H - sy * caja[1];
    std::string contenido = "q " + N(sx) + " 0 0 " + N(sy) + " " + N(tx) + " " + N(ty) + " cm /S0 Do Q\n";
    Diccionario xo;
    xo.anadir("S0", Objeto(figura));
    Diccionario recursos;
    recursos.anadir("XObject", Objeto(std::move(xo)));
    if (datos.leyenda) {
        // The width is estimated at 0.52 of the font size per character, and the count is at least
        // 1 so that an empty caption does not divide by zero. With w = 100 and H = 10, ten
        // characters keep the size at 7.2 and start 31.28 from the left edge; forty would need
        // 20.8 times the size, so it drops to about 4.6 to fit in 96.
        float n = static_cast<float>(std::max<std::size_t>(caracteres(*datos.leyenda), 1));
        float porancho = std::max(w - 4, 4.0f) / (n * 0.52f);
        float tam = std::isnan(porancho) ? H * 0.72f : std::min(H * 0.72f, porancho);
        float x = x0 + std::max(w - n * tam * 0.52f, 0.0f) * 0.5f, y = y0 + H * 0.25f;
        contenido += "BT /Helv " + N(tam) + " Tf " + operador_color(datos.color, true) + " 1 0 0 1 " + N(x) + " " +
                     N(y) + " Tm " + literal_winansi(*datos.leyenda) + " Tj ET\n";
        Diccionario fuentes;
        fuentes.anadir("Helv", Objeto(fuente_estandar("Helvetica")));
        recursos.anadir("Font", Objeto(std::move(fuentes)));
    }
    Diccionario fd;
    fd.anadir("Type", nombre("XObject"));
    fd.anadir("Subtype", nombre("Form"));
    // With /BBox equal to /Rect and no /Matrix, a viewer maps the appearance one to one, which is
    // what lets the content above use page coordinates directly.
    fd.anadir("BBox", array_de_reales(rect));
    fd.anadir("Resources", Objeto(std::move(recursos)));
    Flujo f(std::move(fd), std::string());
    f.fijar_datos_planos(std::move(contenido));
    comprimir_flujo(f);
    IdObjeto forma = doc.anadir(Objeto(std::move(f)));

    std::string id = nuevo_id_anotacion();
    // One reading of the clock serves both /M and /CreationDate, so a new stamp never looks
    // modified after its creation.
    std::string ahora = fecha_pdf_ahora();
    Diccionario a;
    a.anadir("Type", nombre("Annot"));
    a.anadir("Subtype", nombre("Stamp"));
    a.anadir("IT", nombre(intencion));
    a.anadir("Rect", array_de_reales(rect));
    a.anadir("P", Objeto(pid));
    a.anadir("NM", codificar_texto_pdf(id));
    a.anadir("T", codificar_texto_pdf(datos.autor));
    a.anadir("Contents", codificar_texto_pdf(datos.contenido));
    if (datos.asunto) a.anadir("Subj", codificar_texto_pdf(*datos.asunto));
    a.anadir("C", array_de_reales(datos.color));
    a.anadir("M", codificar_texto_pdf(ahora));
    a.anadir("CreationDate", codificar_texto_pdf(ahora));
    a.anadir("F", Objeto(datos.bloqueada ? kBanderaImprimir | kBanderaBloqueada | kBanderaContenidoBloqueado
                                         : kBanderaImprimir));
    Diccionario ap;
    ap.anadir("N", Objeto(forma));
    a.anadir("AP", Objeto(std::move(ap)));
    IdObjeto aid = doc.anadir(Objeto(std::move(a)));
    auto lista = anotaciones_de_pagina(doc, pid);
    lista.push_back(aid);
    BRV_PROBAR_VACIO(fijar_anotaciones_de_pagina(doc, pid, std::move(lista)));
    // Confirmation comes after the last step that can fail; an early return leaves the diary
    // unconfirmed.
    diario.confirmar();
    return id;
}

// A signature image is an image stamp with both lock flags and no caption, so the image fills the
// whole rectangle.
Resultado<std::string> agregar_firma_imagen(Documento& doc, uint64_t pagina, Caja rect, std::string_view imagen,
                                            std::string_view autor) {
    DatosSello d;
    d.autor = std::string(autor);
    d.asunto = "Firma";
    d.bloqueada = true;
    return agregar_sello_imagen(doc, pagina, rect, {FuenteSello::Clase::Imagen, std::string(imagen)}, d);
}

Resultado<std::string> agregar_firma_trazos(Documento& doc, MedidorTexto& m, uint64_t pagina,
                                            const std::vector<Trazo>& trazos, Color color, std::string_view autor) {
    // all_of is true for an empty list, so this rejects both a signature without strokes and one
    // whose strokes have no points.
    if (std::all_of(trazos.begin(), trazos.end(), [](const Trazo& t) { return t.empty(); }))
        return fallo("la firma está vacía");
    Anotacion a = anotacion_por_defecto(Tipo::Dibujo, pagina, Geometria::Trazos{trazos}, Caja{0, 0, 0, 0},
                                        std::string(autor));
    a.asunto = "Firma";
    a.color = color;
    a.opacidad = 1;
    a.grosor = 1.6f;
    a.bloqueada = true;
    return agregar_anotacion(doc, m, a);
}

// l is half the mark's size, and the line width is a ninth of tam but at least 1. With tam = 10
// around (0, 0), the check mark runs through (-5, 0), (-1.5, -3.5) and (5, 4), with a width of
// about 1.11.
std::pair<std::vector<Trazo>, float> trazos_de_marca(Marca marca, float x, float y, float tam) {
    float l = tam * 0.5f;
    float fino = std::max(tam / 9, 1.0f);
    switch (marca) {
        case Marca::Cruz: return {{{{x - l, y - l}, {x + l, y + l}}, {{x - l, y + l}, {x + l, y - l}}}, fino};
        case Marca::Verificacion:
            return {{{{x - l, y}, {x - 0.3f * l, y - 0.7f * l}, {x + l, y + 0.8f * l}}}, fino};
        // The stroke is almost a point; its width, 0.6 of tam, is what makes it visible, so it
        // must be drawn with the returned width.
        case Marca::Punto: return {{{{x, y}, {x + 0.01f, y}}}, tam * 0.6f};
        case Marca::Circulo: return {{puntos_de_arco(x, y, l, 0, 24)}, fino};
        // The line reaches tam to each side, twice as far as the cross or the circle.
        case Marca::Linea: return {{{{x - tam, y}, {x + tam, y}}}, fino};
    }
    return {{}, fino};
}

// Unlike the signatures, a mark is not locked here.
Resultado<std::string> agregar_marca(Documento& doc, MedidorTexto& m, uint64_t pagina, float x, float y, float tam,
                                     Marca marca, std::string_view autor) {
    auto [trazos, grosor] = trazos_de_marca(marca, x, y, tam);
    Anotacion a = anotacion_por_defecto(Tipo::Dibujo, pagina, Geometria::Trazos{std::move(trazos)},
                                        Caja{0, 0, 0, 0}, std::string(autor));
    a.asunto = "Rellenar y firmar";
    a.color = {0, 0, 0};
    a.opacidad = 1;
    a.grosor = grosor;
    return agregar_anotacion(doc, m, a);
}

// --- Bytes --------------------------------------------------------------------------------

namespace {

// Runs f on the document opened from bytes and carries its id out through the captured variable,
// because the callback of con_documento returns no value. An error from f is passed on by that
// callback.
template <class F>
Resultado<std::pair<std::string, std::string>> con_id(std::string_view bytes, F&& f) {
    std::string id;
    BRV_PROBAR(auto b, con_documento(bytes, false, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(id, f(doc));
        return {};
    }));
    return std::pair{std::move(b), std::move(id)};
}

}  // namespace

Resultado<std::pair<std::string, std::string>> agregar_sello_imagen_pdf(std::string_view bytes, uint64_t pagina,
                                                                        Caja rect, const FuenteSello& fuente,
                                                                        const DatosSello& datos) {
    return con_id(bytes, [&](Documento& doc) { return agregar_sello_imagen(doc, pagina, rect, fuente, datos); });
}

Resultado<std::pair<std::string, std::string>> agregar_firma_imagen_pdf(std::string_view bytes, uint64_t pagina,
                                                                        Caja rect, std::string_view imagen,
                                                                        std::string_view autor) {
    return con_id(bytes, [&](Documento& doc) { return agregar_firma_imagen(doc, pagina, rect, imagen, autor); });
}

Resultado<std::pair<std::string, std::string>> agregar_firma_trazos_pdf(const pdfium::Pdfium& p,
                                                                        std::string_view bytes, uint64_t pagina,
                                                                        const std::vector<Trazo>& trazos,
                                                                        Color color, std::string_view autor) {
    // The text measurer is created inside the callback, and a failure to create it ends the
    // operation before the page is touched.
    return con_id(bytes, [&](Documento& doc) -> Resultado<std::string> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return agregar_firma_trazos(doc, m, pagina, trazos, color, autor);
    });
}

Resultado<std::pair<std::string, std::string>> agregar_marca_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                 uint64_t pagina, float x, float y, float tam,
                                                                 Marca marca, std::string_view autor) {
    return con_id(bytes, [&](Documento& doc) -> Resultado<std::string> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        return agregar_marca(doc, m, pagina, x, y, tam, marca, autor);
    });
}

}  // namespace brevian::motor
