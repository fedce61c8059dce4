/*
 * Turns image files or raw pixels into PDF image XObjects, finds where a page's content draws
 * images, and edits those drawings. Adding stores the image as an object, registers it under a
 * free resource name and appends q, cm, Do, Q to the page. Editing starts from an index: the page
 * is scanned with its current matrix tracked, giving a placement with its matrix, content stream
 * and operation position, and the edit rewrites that stream. Index and position describe the
 * content as scanned, so they must be looked up again after a change. The variants taking bytes
 * load a document and delegate to those taking a Documento.
 */
#include "motor/paginas/imagenes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "motor/comun/documento.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

Objeto real(float v) { return real_pdf(v); }

Objeto nombre(std::string n) { return Objeto::nombre(std::move(n)); }

Operacion op(std::string o, std::vector<Objeto> a = {}) { return Operacion{std::move(o), std::move(a)}; }

// Builds an 8-bit image stream. With `comprimir` false the bytes are stored as they come, so a
// caller passing already compressed data must set /Filter itself, as flujo_con_predictor does.
Flujo flujo_imagen(uint32_t w, uint32_t h, std::string_view espacio, std::string datos, bool comprimir) {
    Diccionario d;
    d.anadir("Type", nombre("XObject"));
    d.anadir("Subtype", nombre("Image"));
    d.anadir("Width", Objeto(static_cast<int64_t>(w)));
    d.anadir("Height", Objeto(static_cast<int64_t>(h)));
    d.anadir("ColorSpace", nombre(std::string(espacio)));
    d.anadir("BitsPerComponent", Objeto(8));
    Flujo f(std::move(d), std::move(datos));
    // Set before compressing, so at this point /Length counts the plain bytes.
    f.dic.fijar("Length", Objeto(static_cast<int64_t>(f.datos.size())));
    if (comprimir) comprimir_flujo(f);
    return f;
}

// `pagina` counts from 0 while the page map is keyed from 1: index 0 looks up key 1, and a
// document with 3 pages accepts 0 to 2. The error message shows the number counted from 1.
Resultado<IdObjeto> pagina_numero(const Documento& doc, uint64_t pagina) {
    auto m = doc.paginas();
    if (pagina >= m.size()) return fallo("el documento tiene {} páginas; no existe la {}", m.size(), pagina + 1);
    return m.at(static_cast<uint32_t>(pagina + 1));
}

// Product m × ctm for row vectors: `m` acts first and `ctm` second, which is how a PDF cm combines
// with the current matrix. Order matters: scaling {100,0,0,50,0,0} with ctm {1,0,0,1,20,30} gives
// {100,0,0,50,20,30}, but swapped it would end in 2000,1500.
Matriz componer(const Matriz& m, const Matriz& ctm) {
    return {m[0] * ctm[0] + m[1] * ctm[2], m[0] * ctm[1] + m[1] * ctm[3],
            m[2] * ctm[0] + m[3] * ctm[2], m[2] * ctm[1] + m[3] * ctm[3],
            m[4] * ctm[0] + m[5] * ctm[2] + ctm[4], m[4] * ctm[1] + m[5] * ctm[3] + ctm[5]};
}

// PDF paints an image into the unit square, so its box comes from mapping the four corners and
// taking the extremes. Two corners would not do for a turned or skewed image. Example:
// {0,50,-100,0,200,10} sends them to (200,10), (200,60), (100,10), (100,60), giving the box
// 100,10,200,60.
Caja caja_de(const Matriz& m) {
    float xs[4], ys[4];
    const float u[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        xs[i] = m[0] * u[i][0] + m[2] * u[i][1] + m[4];
        ys[i] = m[1] * u[i][0] + m[3] * u[i][1] + m[5];
    }
    return {*std::min_element(xs, xs + 4), *std::min_element(ys, ys + 4), *std::max_element(xs, xs + 4),
            *std::max_element(ys, ys + 4)};
}

// Signed area of the mapped unit square; the translation plays no part. Near zero the image
// collapses to a line or point and the matrix has no usable inverse.
float determinante(const Matriz& m) { return m[0] * m[3] - m[1] * m[2]; }

// X = M × T × M⁻¹.
Matriz conjugar(const Matriz& M, const Matriz& T) {
    // Expresses T, a change in page space, as a cm that can go right before a drawing made under
    // M: the new matrix is X × M = M × T. The determinant of M is divided by below, so M must be
    // invertible.
    float det = determinante(M);
    // P = M × T, the matrix the image should end up with.
    Matriz P = {M[0] * T[0] + M[1] * T[2], M[0] * T[1] + M[1] * T[3], M[2] * T[0] + M[3] * T[2],
                M[2] * T[1] + M[3] * T[3], M[4] * T[0] + M[5] * T[2] + T[4], M[4] * T[1] + M[5] * T[3] + T[5]};
    // P times the inverse of M, written out. With M = {100,0,0,50,20,30} and T moving 10 to the
    // right, P is {100,0,0,50,30,30} and X is {1,0,0,1,0.1,0}: a tenth of the image's width, which
    // is 10 on the page.
    return {(P[0] * M[3] - P[1] * M[2]) / det,
            (P[1] * M[0] - P[0] * M[1]) / det,
            (P[2] * M[3] - P[3] * M[2]) / det,
            (P[3] * M[0] - P[2] * M[1]) / det,
            (P[4] * M[3] - P[5] * M[2] + M[2] * M[5] - M[3] * M[4]) / det,
            (P[5] * M[0] - P[4] * M[1] + M[1] * M[4] - M[0] * M[5]) / det};
}

std::optional<std::string> nombre_utf8(const Objeto& o) {
    const Nombre* n = o.como_nombre();
    if (!n) return std::nullopt;
    // The UTF-8 byte order mark in front makes the text string decoder read the name's bytes as
    // UTF-8 instead of the default PDF encoding. Anything that is not a name, such as an array of
    // filters, has already given nothing.
    return decodificar_bytes_texto_pdf("\xEF\xBB\xBF" + n->bytes);
}

// Entradas del diccionario de recursos propio de la página (para escribir en él).
Resultado<Diccionario*> recursos_propios(Documento& doc, IdObjeto pagina) {
    const Diccionario* d = doc.diccionario(pagina);
    if (!d) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    const Objeto* r = d->obtener("Resources");
    // With an indirect /Resources the referenced dictionary itself is edited, so other pages
    // pointing to the same object see the new entries too.
    if (r && r->como_referencia()) {
        Objeto* o = doc.objeto_mut(*r->como_referencia());
        if (!o || !o->es_diccionario()) return fallo("/Resources de la página no es un diccionario");
        return o->como_diccionario();
    }
    Objeto* po = doc.objeto_mut(pagina);
    Diccionario* pd = po ? po->como_diccionario() : nullptr;
    if (!pd) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    // A page's own /Resources replaces the inherited one as a whole. The effective resources are
    // therefore copied into the page first; starting from an empty dictionary would cut its
    // content off from inherited fonts and images.
    if (!r) pd->fijar("Resources", Objeto(recursos_de_pagina(doc, pagina).value_or(Diccionario{})));
    // Looked up again because `r` was read before the entry existed and is null in that case.
    Objeto* rr = pd->obtener("Resources");
    if (!rr->es_diccionario()) return fallo("/Resources de la página no es un diccionario");
    return rr->como_diccionario();
}

// El diccionario /XObject dentro de esos recursos (creándolo si falta).
Resultado<Diccionario*> xobjetos_propios(Documento& doc, Diccionario& rec) {
    // The pointer returned leads into the document, either into `rec` or into the object it
    // references, so what the caller writes there takes effect directly.
    Objeto* x = rec.obtener("XObject");
    if (!x) {
        rec.fijar("XObject", Objeto(Diccionario{}));
        return rec.obtener("XObject")->como_diccionario();
    }
    if (auto r = x->como_referencia()) {
        Objeto* o = doc.objeto_mut(*r);
        if (!o || !o->es_diccionario()) return fallo("/XObject de los recursos no es un diccionario");
        return o->como_diccionario();
    }
    if (!x->es_diccionario()) return fallo("/XObject de los recursos no es un diccionario");
    return x->como_diccionario();
}

}  // namespace

// --- XObjects de imagen -------------------------------------------------------------------

Resultado<XObjetoImagen> xobjeto_de_imagen(std::string_view datos) {
    // A JPEG with one or three components and no EXIF turn is embedded byte for byte, with no loss
    // and no decoding. The rest is decoded and stored as compressed RGB, with the alpha channel as
    // a separate grey mask.
    auto formato = reconocer_formato(datos);
    if (!formato)
        return std::unexpected(Error("los primeros bytes no son los de ningún formato de imagen conocido")
                                   .contexto("formato de imagen no reconocido"));
    if (*formato == FormatoArchivo::Jpeg) {
        BRV_PROBAR(auto cab, leer_cabecera_jpeg(datos));
        // Wraps JPEG bytes as they are: DCTDecode lets the PDF reader decode them, so only the
        // size and the colour space have to be declared.
        auto dct = [](std::string bytes, uint32_t ancho, uint32_t alto, bool gris) {
            Diccionario d;
            d.anadir("Type", nombre("XObject"));
            d.anadir("Subtype", nombre("Image"));
            d.anadir("Width", Objeto(static_cast<int64_t>(ancho)));
            d.anadir("Height", Objeto(static_cast<int64_t>(alto)));
            d.anadir("ColorSpace", nombre(gris ? "DeviceGray" : "DeviceRGB"));
            d.anadir("BitsPerComponent", Objeto(8));
            d.anadir("Filter", nombre("DCTDecode"));
            Flujo f(std::move(d), std::move(bytes));
            f.dic.fijar("Length", Objeto(static_cast<int64_t>(f.datos.size())));
            return XObjetoImagen{std::move(f), std::nullopt, ancho, alto};
        };
        // Con orientación EXIF se guardan los píxeles ya derechos, otra vez en JPEG.
        const uint8_t orientacion = orientacion_exif_jpeg(datos);
        // Value 1 means already upright, and values outside 2 to 8 are treated the same way. A PDF
        // reader ignores EXIF, so the turn has to be made in the pixels. Width and height are then
        // taken from the turned image, since a quarter turn swaps them.
        if (orientacion >= 2 && orientacion <= 8) {
            auto img = decodificar_jpeg(datos);
            if (!img) return con_contexto(std::move(img).error(), "imagen ilegible");
            Imagen derecha = orientar_exif(std::move(*img), orientacion);
            BRV_PROBAR(std::string j, codificar_jpeg(derecha, 92));
            return dct(std::move(j), derecha.ancho, derecha.alto, derecha.canales == 1);
        }
        // Other component counts, such as the four of CMYK, fall through to the general path,
        // which ends in RGB.
        if (cab.componentes == 1 || cab.componentes == 3)
            return dct(std::string(datos), cab.ancho, cab.alto, cab.componentes == 1);
    }
    auto img = decodificar_imagen(datos);
    if (!img) return con_contexto(std::move(img).error(), "imagen ilegible");
    // Read now because the image is moved away on the next line.
    uint32_t ancho = img->ancho, alto = img->alto;
    auto planos = separar_rgb_alfa(std::move(*img));
    XObjetoImagen x{flujo_imagen(ancho, alto, "DeviceRGB", std::move(planos.rgb), true), std::nullopt, ancho, alto};
    // An opaque image carries no mask, which saves an object of constant 255 values.
    if (planos.transparente) x.mascara = flujo_imagen(ancho, alto, "DeviceGray", std::move(planos.alfa), true);
    return x;
}

// Returns a copy of the /XObject entries in effect for the page, inherited ones included. Missing
// or wrongly typed resources give an empty dictionary, not an error, so callers just find no name
// in it. For writing, use recursos_propios and xobjetos_propios.
Diccionario xobjetos_de_pagina(const Documento& doc, IdObjeto pagina) {
    auto rec = recursos_de_pagina(doc, pagina);
    if (!rec) return {};
    const Objeto* x = rec->obtener("XObject");
    if (!x) return {};
    if (auto r = x->como_referencia()) {
        const Objeto* o = doc.objeto(*r);
        return o && o->es_diccionario() ? *o->como_diccionario() : Diccionario{};
    }
    return x->es_diccionario() ? *x->como_diccionario() : Diccionario{};
}

// Gives the image object a name on the page and returns the name for use in a Do. If BrvImg1 and
// BrvImg2 are taken, the result is BrvImg3.
Resultado<std::string> registrar_imagen(Documento& doc, IdObjeto pagina, IdObjeto imagen) {
    Diccionario efectivos = xobjetos_de_pagina(doc, pagina);
    BRV_PROBAR(Diccionario * rec, recursos_propios(doc, pagina));
    std::string n;
    for (uint64_t i = 1;; ++i) {
        n = "BrvImg" + std::to_string(i);
        // Names in use are skipped: overwriting one would change what existing Do operations draw.
        if (!efectivos.contiene(n)) break;
    }
    BRV_PROBAR(Diccionario * xo, xobjetos_propios(doc, *rec));
    xo->fijar(n, Objeto(imagen));
    return n;
}

namespace {

// Añade la imagen (y su máscara) como objetos nuevos; devuelve el id de la imagen.
IdObjeto guardar_xobjeto(Documento& doc, XObjetoImagen x) {
    // The mask goes in first because the image dictionary needs its object id, and the image is
    // moved into the document right after.
    if (x.mascara) {
        IdObjeto m = doc.anadir(Objeto(std::move(*x.mascara)));
        x.imagen.dic.fijar("SMask", Objeto(m));
    }
    return doc.anadir(Objeto(std::move(x.imagen)));
}

}  // namespace

namespace {

// Flujo Flate con predictor PNG: los datos IDAT del PNG de la imagen (gris o RGB) seguidos.
// Nivel 1: en fotos, el 6 tarda unas cinco veces más para un 6 % menos de bytes.
Resultado<Flujo> flujo_con_predictor(const Imagen& img) {
    // The encoder already does the row filtering and compression that PDF can read back through a
    // predictor, so the compressed data is lifted out of the PNG without decoding it. `img` must
    // be grey or RGB, with alpha removed beforehand.
    BRV_PROBAR(std::string png, codificar_png(img, 1, FiltroPng::Adaptativo));
    std::string z;
    z.reserve(png.size());
    // A PNG is an 8-byte signature followed by chunks: 4 bytes of length, 4 of type, the data and
    // 4 of CRC. That makes 12 bytes around the data, and the loop condition ensures the
    // subtraction below cannot wrap.
    for (std::size_t p = 8; p + 12 <= png.size();) {
        const auto* b = reinterpret_cast<const unsigned char*>(png.data() + p);
        // The length is big-endian: bytes 0, 0, 1, 0 mean 256, so the next chunk starts 268 bytes
        // further on.
        const std::size_t largo = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (std::size_t{b[2]} << 8) | b[3];
        if (largo > png.size() - p - 12) return fallo("PNG intermedio mal formado");
        // One zlib stream may be split over several IDAT chunks; only joined in order do they form
        // what FlateDecode expects.
        if (png.compare(p + 4, 4, "IDAT") == 0) z.append(png, p + 8, largo);
        p += 12 + largo;
    }
    // Not compressed again: `z` is already a zlib stream, and only its /Filter has to be declared.
    Flujo f = flujo_imagen(img.ancho, img.alto, img.canales == 1 ? "DeviceGray" : "DeviceRGB", std::move(z), false);
    f.dic.fijar("Filter", nombre("FlateDecode"));
    Diccionario parametros;
    // Predictor 15 tells the reader that each row starts with a byte naming its PNG filter.
    // Colors, BitsPerComponent and Columns give the row length, so they must match the pixels: 100
    // RGB columns make rows of 1 + 300 bytes. A wrong value garbles the image.
    parametros.anadir("Predictor", Objeto(15));
    parametros.anadir("Colors", Objeto(static_cast<int64_t>(img.canales)));
    parametros.anadir("BitsPerComponent", Objeto(8));
    parametros.anadir("Columns", Objeto(static_cast<int64_t>(img.ancho)));
    f.dic.fijar("DecodeParms", Objeto(std::move(parametros)));
    return f;
}

}  // namespace

// Takes the pixels by value because it reduces them in place to the smallest equivalent form:
// alpha is split off if it matters, and RGB becomes grey if no colour is present. Invalid or empty
// images are refused before any indexing.
Resultado<XObjetoImagen> xobjeto_de_pixeles(Imagen img) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0) return fallo("la imagen no tiene píxeles");
    const uint32_t ancho = img.ancho, alto = img.alto;
    const std::size_t n = std::size_t{ancho} * alto;
    std::optional<Imagen> alfa;
    if (img.canales == 4) {
        bool transparente = false;
        // Stops at the first alpha other than 255; an image opaque throughout gets no mask.
        for (std::size_t i = 0; i < n && !transparente; ++i) transparente = img.pixeles[4 * i + 3] != 255;
        if (transparente) {
            alfa = Imagen{ancho, alto, 1, std::vector<uint8_t>(n)};
            // Alpha must be copied out before the conversion to RGB below discards it.
            for (std::size_t i = 0; i < n; ++i) alfa->pixeles[i] = img.pixeles[4 * i + 3];
        }
        img = a_rgb(img);
    }
    if (img.canales == 3) {
        const uint8_t* p = img.pixeles.data();
        bool gris = true;
        // Grey only if the three components are equal in each pixel; the first coloured pixel ends
        // the search.
        for (std::size_t i = 0; i < n && gris; ++i, p += 3) gris = p[0] == p[1] && p[0] == p[2];
        if (gris) {
            // Compacting in place works because the write index never passes the read index: pixel
            // 4 is read from byte 12 and written to byte 4. The resize and the new channel count
            // must follow, or size and data would disagree.
            for (std::size_t i = 0; i < n; ++i) img.pixeles[i] = img.pixeles[3 * i];
            img.pixeles.resize(n);
            img.canales = 1;
        }
    }
    BRV_PROBAR(Flujo principal, flujo_con_predictor(img));
    XObjetoImagen x{std::move(principal), std::nullopt, ancho, alto};
    if (alfa) {
        BRV_PROBAR(Flujo m, flujo_con_predictor(*alfa));
        x.mascara = std::move(m);
    }
    return x;
}

// Puts one image over each page, matched by order: image 0 goes on the first page. The counts are
// compared before the first change. Each image is stretched to the whole media box, without
// keeping its proportions.
Resultado<std::string> cubrir_paginas_pdf(std::string_view bytes, std::vector<XObjetoImagen> imagenes) {
    return sobre_bytes(bytes, [&](Documento& doc) -> Resultado<void> {
        auto paginas = doc.paginas();
        if (paginas.size() != imagenes.size())
            return fallo("el documento tiene {} páginas para {} imágenes", paginas.size(), imagenes.size());
        for (std::size_t k = 0; k < imagenes.size(); ++k) {
            IdObjeto pid = paginas.at(static_cast<uint32_t>(k + 1));
            // /MediaBox may sit on a parent node of the page tree, so it is looked up with
            // inheritance.
            auto medios = atributo_heredado(doc, pid, "MediaBox");
            auto caja = medios ? leer_rectangulo(doc, *medios) : std::nullopt;
            if (!caja) return fallo("la página {} no tiene caja de medios", k + 1);
            IdObjeto id = guardar_xobjeto(doc, std::move(imagenes[k]));
            BRV_PROBAR(auto n, registrar_imagen(doc, pid, id));
            // The matrix stretches the unit square over the box: corners 0,0 and 612,792 give
            // {612,0,0,792,0,0}. The origin is added because a media box need not start at zero. q
            // and Q keep the matrix from affecting other content.
            BRV_PROBAR_VACIO(anadir_contenido_pagina(
                doc, pid,
                {op("q"), op("cm", {real(caja->x1 - caja->x0), real(0), real(0), real(caja->y1 - caja->y0), real(caja->x0), real(caja->y0)}),
                 op("Do", {nombre(n)}), op("Q")}));
        }
        return {};
    });
}


Resultado<std::string> anadir_imagen_pdf(std::string_view bytes, uint64_t pagina, std::string_view datos, Caja caja,
                                         bool proporcional) {
    return sobre_bytes(bytes, [&](Documento& d) { return anadir_imagen(d, pagina, datos, caja, proporcional); });
}

Resultado<void> anadir_imagen(Documento& doc, uint64_t pagina, std::string_view datos, Caja caja, bool proporcional) {
    // The page and the image data are checked before anything is stored, so a bad index or an
    // unreadable image leaves the document as it was.
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(auto x, xobjeto_de_imagen(datos));
    float bw = caja[2] - caja[0], bh = caja[3] - caja[1];
    float w = bw, h = bh, px = caja[0], py = caja[1];
    if (proporcional) {
        // The smaller of the two ratios makes the image fit in both directions, and the rest is
        // split evenly to centre it. A 400 × 400 image in the box 0,0,200,100 gets s = 0.25, is
        // drawn 100 × 100 and starts at x = 50, y = 0.
        float s = std::min(bw / static_cast<float>(x.ancho), bh / static_cast<float>(x.alto));
        w = s * static_cast<float>(x.ancho);
        h = s * static_cast<float>(x.alto);
        px = caja[0] + (bw - w) / 2;
        py = caja[1] + (bh - h) / 2;
    }
    IdObjeto id = guardar_xobjeto(doc, std::move(x));
    BRV_PROBAR(auto n, registrar_imagen(doc, pid, id));
    return anadir_contenido_pagina(
        doc, pid, {op("q"), op("cm", {real(w), real(0), real(0), real(h), real(px), real(py)}), op("Do", {nombre(n)}),
                   op("Q")});
}

// --- Colocaciones ---------------------------------------------------------------------------

std::vector<float> operandos_numericos(const std::vector<Objeto>& operandos) {
    // An operand that is not a number counts as 0 instead of being dropped, so positions are kept
    // and a caller that checked for six operands can index all six.
    std::vector<float> v;
    v.reserve(operandos.size());
    for (const auto& o : operandos) v.push_back(static_cast<float>(o.como_numero().value_or(0)));
    return v;
}

std::optional<int64_t> entero_abreviado(const Diccionario& d, std::string_view abreviada, std::string_view completa) {
    // Inline images may use short or full keys. The short one wins, and if it is present but not
    // an integer the full one is not tried.
    if (const Objeto* a = d.obtener(abreviada)) return a->es_entero() ? a->como_entero() : std::nullopt;
    if (const Objeto* c = d.obtener(completa)) return c->es_entero() ? c->como_entero() : std::nullopt;
    return std::nullopt;
}

// Parses a content stream into operations. The positions in this list are the ones a
// ColocacionImagen stores, so reading and rewriting both have to go through here.
Resultado<std::vector<Operacion>> contenido_decodificado(const Documento& doc, IdObjeto flujo) {
    BRV_PROBAR(const Objeto* o, doc.obtener(flujo));
    const Flujo* f = o->como_flujo();
    if (!f) return fallo("el objeto {} {} no es un flujo", flujo.numero, flujo.generacion);
    auto datos = doc.datos_planos(*f);
    // If the filters cannot be undone, the stored bytes are parsed as they are.
    if (!datos) return analizar_contenido(f->datos.vista());
    return analizar_contenido(*datos);
}

namespace {

// Guarda las operaciones como datos del flujo, comprimidas otra vez si lo estaban.
Resultado<void> guardar_contenido(Documento& doc, IdObjeto flujo, const std::vector<Operacion>& ops) {
    std::string datos = codificar_contenido(ops);
    Objeto* o = doc.objeto_mut(flujo);
    Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return fallo("el objeto {} {} no es un flujo", flujo.numero, flujo.generacion);
    // Asked before the data is replaced, while /Filter still tells how the old bytes were stored.
    bool tenia = f->dic.contiene("Filter");
    f->fijar_datos_planos(std::move(datos));
    // The stream keeps its object id, so the page's /Contents needs no change.
    if (tenia) comprimir_flujo(*f);
    return {};
}

}  // namespace

Resultado<void> reescribir_contenido(Documento& doc, IdObjeto flujo, std::size_t posicion,
                                     std::vector<Operacion> nuevas) {
    // Replaces one operation with a list, which may be empty to delete it. `posicion` must come
    // from a scan of this same stream with no rewrite in between, because the stream is parsed
    // again here.
    BRV_PROBAR(auto ops, contenido_decodificado(doc, flujo));
    if (posicion >= ops.size()) return fallo("no hay operación {} en el flujo de contenido", posicion);
    // Erasing first leaves the index pointing at the gap where the new ones go. In q, cm, Do, Q,
    // replacing position 2 with four operations gives seven, and the old Q ends up last.
    ops.erase(ops.begin() + static_cast<std::ptrdiff_t>(posicion));
    ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(posicion), std::make_move_iterator(nuevas.begin()),
               std::make_move_iterator(nuevas.end()));
    return guardar_contenido(doc, flujo, ops);
}

Resultado<std::vector<ColocacionImagen>> localizar_imagenes(const Documento& doc, IdObjeto pagina) {
    // Lists the images the page's own content draws, in drawing order. An image drawn twice gives
    // two placements, and images inside form XObjects are not listed.
    Diccionario xo = xobjetos_de_pagina(doc, pagina);
    std::vector<IdObjeto> flujos;
    if (const Diccionario* d = doc.diccionario(pagina))
        if (const Objeto* c = d->obtener("Contents")) {
            // /Contents may be an array, a reference to an array or a reference to a single
            // stream; the three end up as one list of stream ids in drawing order.
            const Array* a = c->como_array();
            if (!a)
                if (auto r = c->como_referencia()) {
                    const Objeto* t = doc.objeto(*r);
                    if (t && t->es_array()) a = t->como_array();
                    else flujos.push_back(*r);
                }
            if (a)
                for (const auto& e : *a)
                    if (auto r = e.como_referencia()) flujos.push_back(*r);
        }
    // Matrix and stack live outside the stream loop because PDF treats a page's streams as one
    // sequence: a q or cm in the first still holds in the second.
    Matriz ctm{1, 0, 0, 1, 0, 0};
    std::vector<Matriz> pila;
    std::vector<ColocacionImagen> v;
    for (IdObjeto f : flujos) {
        BRV_PROBAR(auto ops, contenido_decodificado(doc, f));
        for (std::size_t i = 0; i < ops.size(); ++i) {
            const Operacion& o = ops[i];
            if (o.operador == "q") {
                // The limit of 4096 saved matrices bounds the memory that deeply nested q
                // operations can take.
                if (pila.size() < 4096) pila.push_back(ctm);
            } else if (o.operador == "Q") {
                // A Q with nothing saved is ignored and the matrix stays as it is.
                if (!pila.empty()) {
                    ctm = pila.back();
                    pila.pop_back();
                }
            } else if (o.operador == "cm" && o.operandos.size() == 6) {
                auto n = operandos_numericos(o.operandos);
                // The new matrix goes on the left: it acts on the drawing first, and the previous
                // one after it.
                ctm = componer({n[0], n[1], n[2], n[3], n[4], n[5]}, ctm);
            } else if (o.operador == "Do" && !o.operandos.empty() && o.operandos[0].como_nombre()) {
                const Objeto* e = xo.obtener(o.operandos[0].como_nombre()->bytes);
                auto r = e ? e->como_referencia() : std::nullopt;
                const Objeto* obj = r ? doc.objeto(*r) : nullptr;
                const Flujo* fl = obj ? obj->como_flujo() : nullptr;
                // Missing names and forms are skipped without using up an index.
                if (!fl || !fl->dic.es_tipo("Image", "Subtype")) continue;
                ColocacionImagen c;
                c.indice = v.size();
                c.nombre = nombre_utf8(o.operandos[0]);
                c.matriz = ctm;
                c.caja = caja_de(ctm);
                // The position counts operations within this stream, not within the page, so an
                // edit needs both values.
                c.flujo = f;
                c.posicion = i;
                // Only a direct integer is read; in other cases the size is reported as 0.
                auto ent = [&](std::string_view k) -> int64_t {
                    const Objeto* x = fl->dic.obtener(k);
                    return x && x->es_entero() ? *x->como_entero() : 0;
                };
                c.ancho_px = ent("Width");
                c.alto_px = ent("Height");
                if (const Objeto* fi = fl->dic.obtener("Filter")) c.filtro = nombre_utf8(*fi);
                c.mascara = fl->dic.contiene("SMask") || fl->dic.contiene("Mask");
                v.push_back(std::move(c));
            } else if (o.operador == "BI" && !o.operandos.empty() && o.operandos[0].como_diccionario()) {
                // An inline image brings its dictionary with the operation and has no resource
                // entry, so `nombre` stays empty. Code that looks up the XObject has to test for
                // that.
                const Diccionario& d = *o.operandos[0].como_diccionario();
                ColocacionImagen c;
                c.indice = v.size();
                c.matriz = ctm;
                c.caja = caja_de(ctm);
                c.flujo = f;
                c.posicion = i;
                c.en_linea = true;
                c.ancho_px = entero_abreviado(d, "W", "Width").value_or(0);
                c.alto_px = entero_abreviado(d, "H", "Height").value_or(0);
                const Objeto* fi = d.contiene("F") ? d.obtener("F") : d.obtener("Filter");
                if (fi) c.filtro = nombre_utf8(*fi);
                v.push_back(std::move(c));
            }
        }
    }
    return v;
}

Resultado<std::pair<IdObjeto, ColocacionImagen>> imagen_por_indice(const Documento& doc, uint64_t pagina,
                                                                   uint64_t indice) {
    // Scans the page anew and returns the placement with the page id. `indice` counts from 0 in
    // drawing order, so deleting image 0 makes the former 1 the new 0.
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    BRV_PROBAR(auto v, localizar_imagenes(doc, pid));
    if (indice >= v.size()) return fallo("la página tiene {} imágenes; no existe la {}", v.size(), indice);
    return std::pair{pid, std::move(v[indice])};
}

Resultado<std::vector<ColocacionImagen>> imagenes_de_pagina_pdf(std::string_view bytes, uint64_t pagina) {
    BRV_PROBAR(auto doc, pdf::cargar_memoria(nullptr, bytes));
    return imagenes_de_pagina(doc, pagina);
}

Resultado<std::vector<ColocacionImagen>> imagenes_de_pagina(const Documento& doc, uint64_t pagina) {
    BRV_PROBAR(IdObjeto pid, pagina_numero(doc, pagina));
    return localizar_imagenes(doc, pid);
}

// --- Operaciones sobre una colocación ------------------------------------------------------

Resultado<std::string> volcar_documento(const Documento& doc) { return pdf::escribir(doc); }

Operacion operacion_cm(const Matriz& m) {
    return op("cm", {real(m[0]), real(m[1]), real(m[2]), real(m[3]), real(m[4]), real(m[5])});
}

Resultado<std::string> transformar_imagen(std::string_view bytes, uint64_t pagina, uint64_t indice, Matriz t) {
    return sobre_bytes(bytes, [&](Documento& d) { return transformar_imagen(d, pagina, indice, t); });
}

namespace {

// These only mark the current path as a clip; the path-ending operator after them, often n, makes
// it take effect.
bool es_recorte(const Operacion& o) { return o.operador == "W" || o.operador == "W*"; }

// Operadores que no pintan nada: estado gráfico, trazados sin pintar, recortes, colores y
// contenido marcado.
bool no_pinta(const Operacion& o) {
    // A list of what is allowed: an operator not named here, such as f, S, Do or a text operator,
    // counts as painting. An unknown one therefore makes a group be rejected, not moved along with
    // the image.
    static constexpr std::string_view k[] = {"q",   "Q",  "cm", "w",  "J",  "j",   "M",   "d",  "ri", "i",
                                             "gs",  "m",  "l",  "c",  "v",  "y",   "h",   "re", "W",  "W*",
                                             "n",   "CS", "cs", "SC", "SCN", "sc", "scn", "G",  "g",  "RG",
                                             "rg",  "K",  "k",  "BMC", "BDC", "EMC", "MP", "DP", "BX", "EX"};
    return std::find(std::begin(k), std::end(k), o.operador) != std::end(k);
}

// El recorte propio de una imagen: el grupo q … Q más exterior del flujo que encierra su
// dibujo, no pinta nada más que ella y pone un recorte (W o W*), como los que escribe
// LibreOffice (q x y w h re W n q … cm /Im Do Q Q). `desde` es su "q", `hasta` su "Q" y
// `matriz` la transformación de la página al principio del grupo.
struct GrupoRecortado {
    std::size_t desde = 0, hasta = 0;
    Matriz matriz{1, 0, 0, 1, 0, 0};
};

// Pairs the q and Q of one stream, then widens from the drawing outwards while the groups contain
// nothing else that paints. Gives nothing if no clean group has a clip, and callers then deal with
// the drawing alone.
std::optional<GrupoRecortado> grupo_recortado(const std::vector<Operacion>& ops, const ColocacionImagen& c) {
    const std::size_t p = c.posicion;
    // Los grupos que encierran el dibujo, del más interior al más exterior.
    std::vector<std::size_t> abiertos;
    std::vector<std::pair<std::size_t, std::size_t>> encierran;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].operador == "q") {
            abiertos.push_back(i);
        } else if (ops[i].operador == "Q" && !abiertos.empty()) {
            // A Q closes the latest open q, so inner pairs are found before outer ones and
            // `encierran` is already sorted from the inside out.
            std::size_t a = abiertos.back();
            abiertos.pop_back();
            if (a < p && p < i) encierran.emplace_back(a, i);
        }
    }
    std::optional<std::pair<std::size_t, std::size_t>> elegido;
    // From `lo` to `hi` is the stretch already checked, starting with the drawing itself, which
    // would fail the test. Each wider group only checks what it adds on both sides.
    std::size_t lo = p, hi = p;
    bool recorte = false;
    auto propio = [&](std::size_t i) {
        recorte = recorte || es_recorte(ops[i]);
        return no_pinta(ops[i]);
    };
    // Trace of q re W n q cm Do Q Q, with Do at 6: the pair 4,7 is clean but has no clip; the pair
    // 0,8 adds positions 0 to 3 and 8, finds W and is chosen.
    for (auto [a, b] : encierran) {
        bool limpio = true;
        for (std::size_t i = a; i < lo && limpio; ++i) limpio = propio(i);
        for (std::size_t i = hi + 1; i <= b && limpio; ++i) limpio = propio(i);
        // A wider group would contain the same painting operation, so there is no point in going
        // on.
        if (!limpio) break;
        lo = a, hi = b;
        // `recorte` stays set once a W is seen, so a clean group around a clipped one replaces it
        // and the outermost wins.
        if (recorte) elegido = std::pair{a, b};
    }
    if (!elegido) return std::nullopt;
    // La matriz del grupo hasta el dibujo (N); la de la página al entrar en él es N⁻¹ × M.
    Matriz n{1, 0, 0, 1, 0, 0};
    std::vector<Matriz> pila;
    // Repeats the matrix tracking of localizar_imagenes, but starting from the identity at the
    // group's q, so that `n` holds only what the group itself adds.
    for (std::size_t i = elegido->first; i < p; ++i) {
        const Operacion& o = ops[i];
        if (o.operador == "q") {
            pila.push_back(n);
        } else if (o.operador == "Q" && !pila.empty()) {
            n = pila.back();
            pila.pop_back();
        } else if (o.operador == "cm" && o.operandos.size() == 6) {
            auto v = operandos_numericos(o.operandos);
            n = componer({v[0], v[1], v[2], v[3], v[4], v[5]}, n);
        }
    }
    float det = determinante(n);
    // Written as a negated comparison so that a NaN determinant is rejected as well.
    if (!(std::fabs(det) >= 1e-12f)) return std::nullopt;
    // With N = {100,0,0,50,10,20} the inverse is {0.01,0,0,0.02,-0.1,-0.4}. If the drawing's
    // matrix is {100,0,0,50,15,25}, their product is {1,0,0,1,5,5}: the page's matrix on entering
    // the group.
    Matriz inversa{n[3] / det, -n[1] / det, -n[2] / det, n[0] / det, (n[2] * n[5] - n[3] * n[4]) / det,
                   (n[1] * n[4] - n[0] * n[5]) / det};
    return GrupoRecortado{elegido->first, elegido->second, componer(inversa, c.matriz)};
}

}  // namespace

// Con recorte propio, el grupo entero va bajo la transformación: el recorte se mueve, gira o
// cambia de tamaño con la imagen.
Resultado<void> transformar_imagen(Documento& doc, uint64_t pagina, uint64_t indice, Matriz t) {
    // Applies `t`, given in page coordinates, to one drawing. Placing, turning and flipping all
    // end here, so the treatment of clips is decided in one place.
    BRV_PROBAR(auto par, imagen_por_indice(doc, pagina, indice));
    const auto& c = par.second;
    // conjugar divides by this determinant, so a collapsed image is refused before anything is
    // written.
    if (std::fabs(determinante(c.matriz)) < 1e-9f) return fallo("la imagen tiene una matriz degenerada");
    BRV_PROBAR(auto ops, contenido_decodificado(doc, c.flujo));
    if (auto g = grupo_recortado(ops, c)) {
        // The closing Q is inserted before the opening part: the other way round, the two
        // operations added at the front would have shifted `hasta`.
        ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(g->hasta + 1), op("Q"));
        // Computed with the matrix on entering the group, not the drawing's own, because the new
        // cm stands in front of the whole group.
        ops.insert(ops.begin() + static_cast<std::ptrdiff_t>(g->desde), {op("q"), operacion_cm(conjugar(g->matriz, t))});
        return guardar_contenido(doc, c.flujo, ops);
    }
    Matriz x = conjugar(c.matriz, t);
    // The operation is copied whole, so this serves both a Do and an inline image. Its own q and Q
    // stop the new matrix from reaching what is drawn afterwards.
    Operacion dibujo = ops.at(c.posicion);
    return reescribir_contenido(doc, c.flujo, c.posicion, {op("q"), operacion_cm(x), dibujo, op("Q")});
}

namespace {

Resultado<Caja> caja_actual(const Documento& doc, uint64_t pagina, uint64_t indice) {
    BRV_PROBAR(auto par, imagen_por_indice(doc, pagina, indice));
    return par.second.caja;
}

// Giro de 0, 90, 180 o 270 grados; nada si es 0.
Resultado<std::optional<int32_t>> giro_de_imagen(int32_t grados) {
    // In C++ the remainder keeps the sign of the dividend: -90 stays -90 and becomes 270 on the
    // next line, while 450 gives 90.
    int32_t g = grados % 360;
    if (g < 0) g += 360;
    if (g % 90 != 0) return fallo("solo se puede girar en múltiplos de 90°");
    // An empty optional is a success meaning there is nothing to turn, as opposed to the error for
    // 45.
    if (g == 0) return std::optional<int32_t>();
    return std::optional<int32_t>(g);
}

}  // namespace

Resultado<std::string> colocar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, Caja n) {
    return sobre_bytes(bytes, [&](Documento& d) { return colocar_imagen(d, pagina, indice, n); });
}

Resultado<void> colocar_imagen(Documento& doc, uint64_t pagina, uint64_t indice, Caja n) {
    BRV_PROBAR(Caja c, caja_actual(doc, pagina, indice));
    // The old width and height are divisors below.
    if (std::fabs(c[2] - c[0]) < 1e-6f || std::fabs(c[3] - c[1]) < 1e-6f) return fallo("la imagen tiene tamaño cero");
    // Scale and shift that carry the old box onto the new one. From 10,10,110,60 to 0,0,200,100
    // both scales are 2 and both shifts -20: 110 goes to 200 and 60 to 100. If the new box has its
    // sides swapped, the scale is negative and the image comes out mirrored.
    float sx = (n[2] - n[0]) / (c[2] - c[0]), sy = (n[3] - n[1]) / (c[3] - c[1]);
    return transformar_imagen(doc, pagina, indice, {sx, 0, 0, sy, n[0] - c[0] * sx, n[1] - c[1] * sy});
}

Resultado<std::string> girar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, int32_t grados) {
    BRV_PROBAR(auto g, giro_de_imagen(grados));
    // With no turn to make, the input comes back byte for byte, without loading or rewriting the
    // document.
    if (!g) return std::string(bytes);
    return sobre_bytes(bytes, [&](Documento& d) { return girar_imagen(d, pagina, indice, grados); });
}

Resultado<void> girar_imagen(Documento& doc, uint64_t pagina, uint64_t indice, int32_t grados) {
    BRV_PROBAR(auto giro, giro_de_imagen(grados));
    if (!giro) return {};
    int32_t g = *giro;
    BRV_PROBAR(Caja c, caja_actual(doc, pagina, indice));
    float cx = (c[0] + c[2]) / 2, cy = (c[1] + c[3]) / 2;
    // Turns about the centre of the box, counterclockwise because y grows upwards in PDF. For 90°
    // with centre (60,35) the point (110,35) goes to (60,85) and the centre stays put. The shifts
    // in each matrix are what keeps it fixed.
    Matriz t = g == 90    ? Matriz{0, 1, -1, 0, cx + cy, cy - cx}
               : g == 180 ? Matriz{-1, 0, 0, -1, 2 * cx, 2 * cy}
                          : Matriz{0, -1, 1, 0, cx - cy, cx + cy};
    return transformar_imagen(doc, pagina, indice, t);
}

Resultado<std::string> voltear_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, bool horizontal) {
    return sobre_bytes(bytes, [&](Documento& d) { return voltear_imagen(d, pagina, indice, horizontal); });
}

Resultado<void> voltear_imagen(Documento& doc, uint64_t pagina, uint64_t indice, bool horizontal) {
    BRV_PROBAR(Caja c, caja_actual(doc, pagina, indice));
    // Mirrors about the middle of the box, so the box does not change: with x from 10 to 110 the
    // shift is 120, which sends 10 to 110 and 110 to 10.
    Matriz t = horizontal ? Matriz{-1, 0, 0, 1, c[0] + c[2], 0} : Matriz{1, 0, 0, -1, 0, c[1] + c[3]};
    return transformar_imagen(doc, pagina, indice, t);
}

Resultado<std::string> borrar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice) {
    return sobre_bytes(bytes, [&](Documento& d) { return borrar_imagen(d, pagina, indice); });
}

Resultado<void> borrar_imagen(Documento& doc, uint64_t pagina, uint64_t indice) {
    BRV_PROBAR(auto par, imagen_por_indice(doc, pagina, indice));
    // An empty list removes just the drawing operation; the image's entry in the page resources is
    // not touched here.
    return reescribir_contenido(doc, par.second.flujo, par.second.posicion, {});
}

Resultado<std::string> reemplazar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice,
                                             std::string_view datos, bool proporcional) {
    return sobre_bytes(bytes, [&](Documento& d) { return reemplazar_imagen(d, pagina, indice, datos, proporcional); });
}

namespace {

Resultado<bool> dibujado_en_paginas(const Documento& doc, IdObjeto id);

// Los píxeles de la imagen vieja no se quedan en el archivo si nadie más la dibuja: sale de
// los recursos de la página y se poda.
Resultado<void> soltar_si_no_se_dibuja(Documento& doc, IdObjeto pid, const std::string& nombre, IdObjeto vieja) {
    // Must run after the content has been rewritten: while the old drawing is still in the stream,
    // the image counts as used and nothing is released.
    BRV_PROBAR(bool usada, dibujado_en_paginas(doc, vieja));
    if (usada) return {};
    BRV_PROBAR(Diccionario * rec, recursos_propios(doc, pid));
    BRV_PROBAR(Diccionario * xd, xobjetos_propios(doc, *rec));
    // The entry is removed only if the name still points to the old object; a different image
    // under that name stays.
    if (const Objeto* e = xd->obtener(nombre); e && e->como_referencia() == vieja) xd->quitar(nombre);
    doc.podar();
    return {};
}

}  // namespace

Resultado<void> reemplazar_imagen(Documento& doc, uint64_t pagina, uint64_t indice, std::string_view datos,
                                  bool proporcional) {
    // Draws the new image under the old one's matrix, so by default it fills the same place,
    // stretched if the proportions differ. Position, turn and flip are kept because they belong to
    // the matrix and not to the image.
    BRV_PROBAR(auto par, imagen_por_indice(doc, pagina, indice));
    const auto& c = par.second;
    BRV_PROBAR(auto x, xobjeto_de_imagen(datos));
    float iw = static_cast<float>(x.ancho), ih = static_cast<float>(x.alto);
    IdObjeto id = guardar_xobjeto(doc, std::move(x));
    BRV_PROBAR(auto n, registrar_imagen(doc, par.first, id));
    std::vector<Operacion> nuevas{op("q")};
    if (proporcional) {
        float x0 = c.caja[0], y0 = c.caja[1], bw = c.caja[2] - c.caja[0], bh = c.caja[3] - c.caja[1];
        if (std::fabs(bw) < 1e-6f || std::fabs(bh) < 1e-6f) return fallo("la imagen tiene tamaño cero");
        if (std::fabs(determinante(c.matriz)) < 1e-9f) return fallo("matriz degenerada");
        // The new image would fill the old box, so `t` shrinks that box to the centred part with
        // the right proportions. For a box 0,0,200,100 and a square 100 × 100 image, s = 1 and t =
        // {0.5,0,0,1,50,0}: x from 0 to 200 becomes 50 to 150.
        float s = std::min(bw / iw, bh / ih);
        float fw = s * iw, fh = s * ih, fx = x0 + (bw - fw) / 2, fy = y0 + (bh - fh) / 2;
        Matriz t{fw / bw, 0, 0, fh / bh, fx - x0 * fw / bw, fy - y0 * fh / bh};
        nuevas.push_back(operacion_cm(conjugar(c.matriz, t)));
    }
    nuevas.push_back(op("Do", {nombre(n)}));
    nuevas.push_back(op("Q"));
    // El recorte propio de la imagen vieja no corta la nueva: se quita.
    BRV_PROBAR(auto ops, contenido_decodificado(doc, c.flujo));
    auto g = grupo_recortado(ops, c);
    std::vector<Operacion> salida;
    salida.reserve(ops.size() + nuevas.size());
    // Builds a separate list, so `posicion`, `desde` and `hasta` keep referring to the original
    // numbering throughout.
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i == c.posicion)
            salida.insert(salida.end(), std::make_move_iterator(nuevas.begin()), std::make_move_iterator(nuevas.end()));
        else if (!(g && g->desde < i && i < g->hasta && es_recorte(ops[i])))
            salida.push_back(std::move(ops[i]));
    }
    BRV_PROBAR_VACIO(guardar_contenido(doc, c.flujo, salida));
    // An inline image was stored in the content itself and is gone with the operation; there is no
    // object to release.
    if (!c.nombre) return {};
    const Diccionario xo = xobjetos_de_pagina(doc, par.first);
    const Objeto* entrada = xo.obtener(*c.nombre);
    if (auto vieja = entrada ? entrada->como_referencia() : std::nullopt)
        BRV_PROBAR_VACIO(soltar_si_no_se_dibuja(doc, par.first, *c.nombre, *vieja));
    return {};
}

// --- Recorte ------------------------------------------------------------------------------------

std::vector<uint8_t> convertir_pixeles(uint8_t componentes, const local::ImagenPdf& img) {
    // Converts between grey and RGB; a target other than 3 means grey. If the count already
    // matches, the pixels are returned unchanged.
    std::size_t n = std::size_t{img.ancho} * img.alto;
    std::vector<uint8_t> v;
    if (componentes == 3) {
        if (img.componentes == 3) return img.pixeles;
        v.resize(n * 3);
        for (std::size_t i = 0; i < n; ++i) v[3 * i] = v[3 * i + 1] = v[3 * i + 2] = img.pixeles[i];
        return v;
    }
    if (img.componentes == 1) return img.pixeles;
    v.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = &img.pixeles[3 * i];
        // The weights add up to 1000 and the 500 rounds to nearest: pure red gives 76, pure green
        // 150, and white stays at 255.
        v[i] = static_cast<uint8_t>((p[0] * 299 + p[1] * 587 + p[2] * 114 + 500) / 1000);
    }
    return v;
}

namespace {

// Converting a float outside the range of uint32_t is undefined in C++, so NaN and negatives
// become 0 and large values are capped. The limit is the largest float below 2^32. Fractions are
// cut off, so callers apply floor or ceil first.
uint32_t a_u32(float v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967040.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

// Copies the rectangle row by row. It must lie inside the image and not be empty, which callers
// ensure through their clamping.
local::ImagenPdf cortar(const local::ImagenPdf& img, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    local::ImagenPdf r;
    r.ancho = w;
    r.alto = h;
    r.componentes = img.componentes;
    std::size_t c = img.componentes;
    r.pixeles.resize(std::size_t{w} * h * c);
    for (uint32_t y = 0; y < h; ++y)
        std::copy_n(&img.pixeles[((std::size_t{y0} + y) * img.ancho + x0) * c], std::size_t{w} * c,
                    &r.pixeles[std::size_t{y} * w * c]);
    return r;
}

// Pixel rectangle with row 0 at the top; x1 and y1 are exclusive, so the width is x1 - x0.
struct RectPx {
    uint32_t x0, y0, x1, y1;
};

// Rectángulo de otra resolución (máscara) que cubre el de la imagen, al menos un píxel.
RectPx escalar(RectPx r, uint32_t W, uint32_t H, uint32_t mw, uint32_t mh) {
    // Starts round down and ends round up, so no mask pixel touched by the crop is lost. With an
    // image 100 wide and a mask 50 wide, columns 11 to 16 become 5 to 8.
    float sx = static_cast<float>(mw) / static_cast<float>(W), sy = static_cast<float>(mh) / static_cast<float>(H);
    uint32_t x0 = a_u32(std::floor(static_cast<float>(r.x0) * sx));
    uint32_t y0 = a_u32(std::floor(static_cast<float>(r.y0) * sy));
    uint32_t x1 = std::min(a_u32(std::ceil(static_cast<float>(r.x1) * sx)), mw);
    uint32_t y1 = std::min(a_u32(std::ceil(static_cast<float>(r.y1) * sy)), mh);
    return {x0, y0, std::max(x0 + 1, x1), std::max(y0 + 1, y1)};
}

// Máscara de contorno (1 bit por píxel): se recorta igual que la imagen; si no se puede
// leer, nada (y la imagen recortada va sin ella).
std::optional<IdObjeto> recortar_mascara_contorno(Documento& doc, IdObjeto id, RectPx r, uint32_t W, uint32_t H) {
    const Objeto* o = doc.objeto(id);
    const Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return std::nullopt;
    auto ent = [&](std::string_view k) -> int64_t {
        const Objeto* x = f->dic.obtener(k);
        const Objeto* rx = x ? doc.resolver(*x) : nullptr;
        return rx ? rx->como_entero().value_or(0) : 0;
    };
    int64_t mw = ent("Width"), mh = ent("Height");
    // Sides and total are bounded before the sizes below are computed, so the multiplications
    // cannot overflow and a false size cannot ask for a huge buffer.
    if (mw <= 0 || mh <= 0 || mw > 1 << 20 || mh > 1 << 20) return std::nullopt;
    if (static_cast<uint64_t>(mw) * static_cast<uint64_t>(mh) > local::kMaxPixelesPdf) return std::nullopt;
    // Rows are padded to whole bytes: 10 pixels take 2 bytes.
    std::size_t fila = (static_cast<std::size_t>(mw) + 7) / 8;
    std::size_t esperado = fila * static_cast<std::size_t>(mh);
    auto datos = doc.datos_planos(*f, esperado * 2 + 65536);
    if (!datos || datos->size() < esperado) return std::nullopt;
    RectPx m = escalar(r, W, H, static_cast<uint32_t>(mw), static_cast<uint32_t>(mh));
    uint32_t w = m.x1 - m.x0, h = m.y1 - m.y0;
    std::size_t nfila = (std::size_t{w} + 7) / 8;
    std::string salida(nfila * h, '\0');
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            std::size_t sx = m.x0 + x, sy = m.y0 + y;
            // The leftmost pixel is the highest bit: column 10 is in byte 1, shifted by 5. The
            // copy goes bit by bit because the crop rarely starts on a byte boundary.
            bool bit = (static_cast<unsigned char>((*datos)[sy * fila + sx / 8]) >> (7 - sx % 8)) & 1;
            if (bit) salida[y * nfila + x / 8] = static_cast<char>(salida[y * nfila + x / 8] | (0x80 >> (x % 8)));
        }
    // Starting from the old dictionary keeps entries such as /ImageMask and /Decode, which decide
    // what a set bit means. Those tied to the old size or encoding are removed.
    Diccionario d = f->dic;
    for (auto k : {"Length", "Filter", "DecodeParms", "Width", "Height", "Metadata"}) d.quitar(k);
    d.fijar("Width", Objeto(static_cast<int64_t>(w)));
    d.fijar("Height", Objeto(static_cast<int64_t>(h)));
    Flujo nf(std::move(d), std::move(salida));
    nf.dic.fijar("Length", Objeto(static_cast<int64_t>(nf.datos.size())));
    comprimir_flujo(nf);
    return doc.anadir(Objeto(std::move(nf)));
}

// ¿Dibuja alguna página el objeto? Las formas que lo tengan en sus recursos lo mantienen
// alcanzable, así que la poda no lo toca.
Resultado<bool> dibujado_en_paginas(const Documento& doc, IdObjeto id) {
    // First a cheap look at whether the page names the object at all; only then is its content
    // parsed. Being listed in the resources does not count as use: a Do has to draw it.
    for (const auto& [n, pid] : doc.paginas()) {
        Diccionario xo = xobjetos_de_pagina(doc, pid);
        bool registrado = false;
        for (const auto& [k, v] : xo)
            if (v.como_referencia() == id) registrado = true;
        if (!registrado) continue;
        BRV_PROBAR(auto v, localizar_imagenes(doc, pid));
        for (const auto& c : v)
            if (c.nombre) {
                const Objeto* e = xo.obtener(*c.nombre);
                if (e && e->como_referencia() == id) return true;
            }
    }
    return false;
}

}  // namespace

Resultado<std::string> recortar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, Caja caja) {
    // Handles loading and saving itself because recortar_imagen returns a bool: if the crop
    // changes nothing, the original bytes are returned as they were.
    BRV_PROBAR(auto doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(bool cambia, recortar_imagen(doc, pagina, indice, caja));
    if (!cambia) return std::string(bytes);
    return guardar_documento(std::move(doc));
}

Resultado<bool> recortar_imagen(Documento& doc, uint64_t pagina, uint64_t indice, Caja caja) {
    // Crops by really removing pixels: the page box is taken to image pixels, the image is
    // decoded, cut and stored as a new object, and the drawing is adjusted so what remains does
    // not move. Returns false, with nothing changed, if the box covers the whole image.
    BRV_PROBAR(auto par, imagen_por_indice(doc, pagina, indice));
    const auto& c = par.second;
    IdObjeto pid = par.first;
    if (c.en_linea) return fallo("las imágenes en línea (BI…EI) no se pueden recortar; muévela o reemplázala");
    const Matriz& M = c.matriz;
    float det = determinante(M);
    if (std::fabs(det) < 1e-9f) return fallo("la imagen tiene una matriz degenerada");
    float umin = 1e30f, umax = -1e30f, vmin = 1e30f, vmax = -1e30f;
    // All four corners are needed: on a turned or skewed image the page box is not upright in
    // image space, and its extremes may be at any of them.
    const float esquinas[4][2] = {{caja[0], caja[1]}, {caja[2], caja[1]}, {caja[0], caja[3]}, {caja[2], caja[3]}};
    for (const auto& e : esquinas) {
        float x = e[0], y = e[1];
        // The inverse of M applied to the corner, giving its place in the unit square. With M =
        // {100,0,0,50,20,30} the point (70,55) gives u = 0.5 and v = 0.5.
        float u = (x * M[3] - y * M[2] + M[2] * M[5] - M[3] * M[4]) / det;
        float v = (y * M[0] - x * M[1] + M[1] * M[4] - M[0] * M[5]) / det;
        umin = std::min(umin, u), umax = std::max(umax, u), vmin = std::min(vmin, v), vmax = std::max(vmax, v);
    }
    // A box sticking out keeps only the part over the image. One wholly outside on some side
    // collapses to equal limits and is refused further down as an empty crop.
    umin = std::clamp(umin, 0.0f, 1.0f), umax = std::clamp(umax, 0.0f, 1.0f);
    vmin = std::clamp(vmin, 0.0f, 1.0f), vmax = std::clamp(vmax, 0.0f, 1.0f);
    if (!c.nombre) return fallo("imagen sin nombre");
    Diccionario xo = xobjetos_de_pagina(doc, pid);
    const Objeto* entrada = xo.obtener(*c.nombre);
    auto vieja = entrada ? entrada->como_referencia() : std::nullopt;
    if (!vieja)
        return std::unexpected(Error(formatear("no hay un objeto /{} en los recursos de la página", *c.nombre))
                                   .contexto("no se encuentra el XObject de la imagen"));
    // A missing or invalid size becomes 1, and the comparison with the decoded image then refuses
    // the crop unless the image really measures that.
    uint32_t W = c.ancho_px > 0 ? static_cast<uint32_t>(std::min<int64_t>(c.ancho_px, 1 << 30)) : 1;
    uint32_t H = c.alto_px > 0 ? static_cast<uint32_t>(std::min<int64_t>(c.alto_px, 1 << 30)) : 1;
    float Wf = static_cast<float>(W), Hf = static_cast<float>(H);
    // v grows upwards and rows grow downwards, hence 1 - v. Rounding outwards keeps partly covered
    // pixels. For 400 × 200 with u from 0.25 to 0.5 and v from 0.5 to 1, the result is columns 100
    // to 200 and rows 0 to 100.
    RectPx r{a_u32(std::floor(umin * Wf)), a_u32(std::floor((1 - vmax) * Hf)),
             std::min(a_u32(std::ceil(umax * Wf)), W), std::min(a_u32(std::ceil((1 - vmin) * Hf)), H)};
    if (r.x1 <= r.x0 || r.y1 <= r.y0) return fallo("el recorte no deja nada de la imagen");
    if (r.x0 == 0 && r.y0 == 0 && a_u32(std::ceil(umax * Wf)) >= W && a_u32(std::ceil((1 - vmin) * Hf)) >= H)
        return false;
    BRV_PROBAR(const Objeto* vo, doc.obtener(*vieja));
    if (!vo->como_flujo()) return fallo("el objeto {} {} no es un flujo", vieja->numero, vieja->generacion);
    // A copy, so the old object stays intact for other drawings that use it.
    Diccionario dic = vo->como_flujo()->dic;
    bool jpeg = false;
    if (const Objeto* fi = dic.obtener("Filter")) jpeg = fi->es_nombre("DCTDecode");
    auto img = local::decodificar_imagen_pdf(doc, *vieja);
    // The rectangle was computed from the sizes in the dictionary, so decoded pixels of another
    // size would be cut in the wrong place.
    if (!img || img->ancho != W || img->alto != H)
        return fallo(
            "este tipo de imagen no se puede recortar (solo 8 bits por componente, Flate o JPEG, sin /Decode); "
            "puedes reemplazarla");
    uint32_t w = r.x1 - r.x0, h = r.y1 - r.y0;
    auto corte = cortar(*img, r.x0, r.y0, w, h);
    std::optional<Objeto> smask_vieja;
    // Both masks are saved before the dictionary is trimmed and moved. /Mask is not removed with
    // the others, since a colour key array stays valid after a crop.
    if (const Objeto* s = dic.obtener("SMask")) smask_vieja = *s;
    std::optional<Objeto> mask_vieja;
    if (const Objeto* m = dic.obtener("Mask")) mask_vieja = *m;
    for (auto k : {"Length", "Filter", "DecodeParms", "SMask", "Width", "Height", "Metadata"}) dic.quitar(k);
    dic.fijar("Width", Objeto(static_cast<int64_t>(w)));
    dic.fijar("Height", Objeto(static_cast<int64_t>(h)));
    uint8_t comp = corte.componentes == 3 ? 3 : 1;
    Flujo nueva;
    // What came as JPEG goes back as JPEG; the rest is stored as plain samples and compressed.
    if (jpeg) {
        Imagen im;
        im.ancho = w;
        im.alto = h;
        im.canales = comp;
        im.pixeles = convertir_pixeles(comp, corte);
        BRV_PROBAR(auto j, codificar_jpeg(im, 92));
        dic.fijar("Filter", nombre("DCTDecode"));
        nueva = Flujo(std::move(dic), std::move(j));
        nueva.dic.fijar("Length", Objeto(static_cast<int64_t>(nueva.datos.size())));
    } else {
        auto px = convertir_pixeles(comp, corte);
        nueva = Flujo(std::move(dic), std::string(px.begin(), px.end()));
        nueva.dic.fijar("Length", Objeto(static_cast<int64_t>(nueva.datos.size())));
        comprimir_flujo(nueva);
    }
    // The transparency mask is an image of its own and stretches over the whole picture, so it
    // must be cut to the same region. If that fails the crop is abandoned, because without the
    // mask hidden areas would show.
    if (smask_vieja && smask_vieja->como_referencia()) {
        IdObjeto sid = *smask_vieja->como_referencia();
        BRV_PROBAR(const Objeto* so, doc.obtener(sid));
        if (!so->como_flujo()) return fallo("el objeto {} {} no es un flujo", sid.numero, sid.generacion);
        auto ent = [&](std::string_view k) -> int64_t {
            const Objeto* x = so->como_flujo()->dic.obtener(k);
            return x && x->es_entero() ? *x->como_entero() : 0;
        };
        int64_t mw = ent("Width"), mh = ent("Height");
        auto mimg = local::decodificar_imagen_pdf(doc, sid);
        if (!mimg || mw <= 0 || mh <= 0 || mimg->ancho != mw || mimg->alto != mh)
            return fallo("la máscara de transparencia de la imagen no se puede recortar");
        // The mask may have another resolution, so the rectangle is converted to its pixels first.
        RectPx m = escalar(r, W, H, static_cast<uint32_t>(mw), static_cast<uint32_t>(mh));
        auto mc = cortar(*mimg, m.x0, m.y0, m.x1 - m.x0, m.y1 - m.y0);
        auto gris = convertir_pixeles(1, mc);
        Flujo sm = flujo_imagen(mc.ancho, mc.alto, "DeviceGray", std::string(gris.begin(), gris.end()), true);
        nueva.dic.fijar("SMask", Objeto(doc.anadir(Objeto(std::move(sm)))));
    }
    // Una máscara de contorno se recorta con la imagen; la de colores clave se queda.
    if (mask_vieja && mask_vieja->como_referencia()) {
        // If the mask cannot be cut, its entry is removed: left whole, it would be squeezed over
        // the smaller image.
        auto nm = recortar_mascara_contorno(doc, *mask_vieja->como_referencia(), r, W, H);
        if (nm) nueva.dic.fijar("Mask", Objeto(*nm));
        else nueva.dic.quitar("Mask");
    }
    IdObjeto nid = doc.anadir(Objeto(std::move(nueva)));
    BRV_PROBAR(auto n, registrar_imagen(doc, pid, nid));
    // The fractions come from the rounded pixel rectangle and not from the requested box, so the
    // remaining pixels stay exactly where they were.
    float fx0 = static_cast<float>(r.x0) / Wf, fx1 = static_cast<float>(r.x1) / Wf;
    float fy0 = static_cast<float>(r.y0) / Hf, fy1 = static_cast<float>(r.y1) / Hf;
    // Shrinks the unit square to the part that was kept. Columns 100 to 200 of 400 and rows 0 to
    // 100 of 200 give {0.25,0,0,0.5,0.25,0.5}: a quarter of the width, in the upper half.
    BRV_PROBAR_VACIO(reescribir_contenido(
        doc, c.flujo, c.posicion,
        {op("q"), operacion_cm({fx1 - fx0, 0, 0, (1 - fy0) - (1 - fy1), fx0, 1 - fy1}), op("Do", {nombre(n)}), op("Q")}));
    BRV_PROBAR_VACIO(soltar_si_no_se_dibuja(doc, pid, *c.nombre, *vieja));
    return true;
}

}  // namespace brevian::motor
