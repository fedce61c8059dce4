// Censura de trazados, imágenes (XObject y en línea) y formas XObject.
#include <algorithm>
#include <cmath>
#include <limits>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/censura/recorrido.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor::censura {

using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;
using pdf::Operacion;

namespace {

// Starting value for an inverted box: with no points, caja_de_puntos returns minimums above
// maximums, so the area is 0 and no ordinary box overlaps it.
constexpr float kMax = std::numeric_limits<float>::max();

// Operators held back in trazo_pendiente until a painting operator decides the fate of the whole
// path. W and W* belong here because a clip takes effect with the painting operator that follows.
bool es_construccion(std::string_view o) {
    return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h" || o == "re" || o == "W" ||
           o == "W*";
}
bool es_pintado(std::string_view o) {
    return o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
           o == "b*" || o == "n";
}

// Clamping each side at zero keeps an inverted box from giving a positive area as the product of
// two negative sides.
float area(const Caja& c) { return std::max(c[2] - c[0], 0.0f) * std::max(c[3] - c[1], 0.0f); }

// PDF images are drawn in the unit square, so its four transformed corners bound the image on the
// page even when the matrix rotates or skews it.
Caja caja_cuadrado_unidad(const Matriz& m) {
    return caja_de_puntos({aplicar_matriz(m, 0, 0), aplicar_matriz(m, 1, 0), aplicar_matriz(m, 0, 1),
                           aplicar_matriz(m, 1, 1)});
}


// Nombre "BrvCens{n}" que no esté ya en el diccionario XObject ni entre las sustituidas.
std::string nombre_libre(const PaginaCensura& p) {
    // Counting from the number of substitutions already made usually finds a free name at once.
    // The checks cover a document that already uses such a name, and the next number is then
    // tried.
    for (std::size_t n = p.sustituidas.size();; ++n) {
        std::string nombre = "BrvCens" + std::to_string(n);
        bool usado = p.xobjetos.contiene(nombre);
        for (const auto& [k, v] : p.sustituidas) usado = usado || k == nombre;
        if (!usado) return nombre;
    }
}

// Decides the buffered path as a unit. It goes only if it touches a mark and its bounding box is
// at most twice the largest mark's area: with a largest mark of 100 x 20 (2000), a touching path
// of up to 4000 is removed, while a page-wide background stays. Without marks nothing overlaps, so
// everything is written back.
void tratar_pintado(const Operacion& op, EstadoContenido& e, PaginaCensura& p, std::vector<Operacion>& salida) {
    Caja b = caja_de_puntos(e.puntos);
    float mayor = 0;
    for (const Caja& c : p.cajas) mayor = std::max(mayor, area(c));
    bool pequeno = area(b) <= 2 * mayor;
    // The operator n paints nothing and often just closes a clipping path, so it never causes a
    // removal.
    bool quitar = op.operador != "n" && pequeno && solapa_alguna(b, p.cajas);
    if (!quitar) {
        for (auto& o : e.trazo_pendiente) salida.push_back(std::move(o));
        salida.push_back(op);
    } else {
        ++p.informe->trazados_eliminados;
        bool recorta = std::any_of(e.trazo_pendiente.begin(), e.trazo_pendiente.end(),
                                   [](const Operacion& o) { return o.operador == "W" || o.operador == "W*"; });
        // A removed path that also clips must keep its construction and W operators, ended by n.
        // Dropping them would leave later content unclipped and change the rest of the page.
        if (recorta) {
            for (auto& o : e.trazo_pendiente) salida.push_back(std::move(o));
            salida.push_back({"n", {}});
        }
    }
    // Both branches end with an empty buffer. The operations may have been moved out, and leftover
    // points would enlarge the next path's box.
    e.trazo_pendiente.clear();
    e.puntos.clear();
}

// PDF names are raw bytes and may not be valid UTF-8. This form is for notices only; lookups and
// recorded names use the original bytes.
std::string nombre_visible(const std::string& bytes) { return utf8::reemplazar_invalidos(bytes); }

// Handles an XObject by its kind: an image can be kept, replaced by an edited copy or dropped,
// while a form that touches a mark is dropped whole. Names that no longer get drawn by this
// operator go to p.retiradas, and new ones to p.sustituidas.
void tratar_do(const Operacion& op, EstadoContenido& e, PaginaCensura& p, std::vector<Operacion>& salida) {
    const pdf::Nombre* n = op.operandos.empty() ? nullptr : op.operandos[0].como_nombre();
    const Objeto* entrada = n ? p.xobjetos.obtener(n->bytes) : nullptr;
    auto ref = entrada ? entrada->como_referencia() : std::nullopt;
    const Objeto* obj = ref ? p.doc->objeto(*ref) : nullptr;
    const pdf::Flujo* f = obj ? obj->como_flujo() : nullptr;
    if (!f || p.cajas.empty()) {
        salida.push_back(op);
        return;
    }
    const Objeto* st = f->dic.obtener("Subtype");
    if (st && st->es_nombre("Image")) {
        if (!solapa_alguna(caja_cuadrado_unidad(e.g.ctm), p.cajas)) {
            salida.push_back(op);
            return;
        }
        ImagenCensurada r = censurar_imagen(*p.doc_mut, *ref, e.g.ctm, p.cajas);
        switch (r.tipo) {
            case ImagenCensurada::Tipo::SinCambios: salida.push_back(op); return;
            case ImagenCensurada::Tipo::NoEditable:
                ++p.informe->imagenes_eliminadas;
                p.informe->avisos.push_back(formatear("página {}: imagen «{}» eliminada entera (formato no editable)",
                                                      p.numero, nombre_visible(n->bytes)));
                p.retiradas.push_back(n->bytes);
                return;
            case ImagenCensurada::Tipo::Nueva: {
                std::string nombre = nombre_libre(p);
                // Must be recorded before the next call to nombre_libre, which consults this list
                // to avoid giving the same name twice.
                p.sustituidas.emplace_back(nombre, r.id);
                p.retiradas.push_back(n->bytes);
                salida.push_back({"Do", {Objeto::nombre(nombre)}});
                ++p.informe->imagenes_modificadas;
                return;
            }
        }
    }
    if (st && st->es_nombre("Form")) {
        std::vector<float> bb = leer_numeros(*p.doc, f->dic.obtener("BBox"));
        if (bb.size() != 4) {
            salida.push_back(op);
            return;
        }
        Matriz fm = kIdentidad;
        if (std::vector<float> m = leer_numeros(*p.doc, f->dic.obtener("Matrix")); m.size() == 6)
            std::copy(m.begin(), m.end(), fm.begin());
        // The form's own matrix applies first and the current one second; swapping the operands
        // would misplace the box whenever both are more than translations.
        Matriz total = multiplicar_matrices(fm, e.g.ctm);
        Caja b = caja_de_puntos({aplicar_matriz(total, bb[0], bb[1]), aplicar_matriz(total, bb[2], bb[1]),
                                 aplicar_matriz(total, bb[0], bb[3]), aplicar_matriz(total, bb[2], bb[3])});
        if (!solapa_alguna(b, p.cajas)) {
            salida.push_back(op);
            return;
        }
        ++p.informe->imagenes_eliminadas;
        p.informe->avisos.push_back(formatear("página {}: bloque de contenido «{}» eliminado entero (estaba agrupado)",
                                              p.numero, nombre_visible(n->bytes)));
        p.retiradas.push_back(n->bytes);
        return;
    }
    salida.push_back(op);
}

}  // namespace

// Uses the PDF row-vector convention. With m = [2 0 0 3 10 20], the point (1, 1) becomes (2 + 10,
// 3 + 20) = (12, 23).
std::pair<float, float> aplicar_matriz(const Matriz& m, float x, float y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

Caja caja_de_puntos(const std::vector<std::pair<float, float>>& puntos) {
    Caja b{kMax, kMax, -kMax, -kMax};
    for (auto [x, y] : puntos) {
        b[0] = std::min(b[0], x);
        b[1] = std::min(b[1], y);
        b[2] = std::max(b[2], x);
        b[3] = std::max(b[3], y);
    }
    return b;
}

// The comparisons are strict, so boxes that merely share an edge do not overlap: x ranges 0-10 and
// 10-20 fail at 10 > 10. A zero-width box strictly inside a mark still counts, which catches thin
// straight lines. Boxes in cajas need their minimums first.
bool solapa_alguna(const Caja& b, const std::vector<Caja>& cajas) {
    for (const Caja& r : cajas)
        if (b[0] < r[2] && b[2] > r[0] && b[1] < r[3] && b[3] > r[1]) return true;
    return false;
}

// Returns true when the operator has been dealt with here, whether written, buffered or dropped,
// so the caller must not write it again. False means it is not a graphics operator and salida is
// untouched.
bool tratar_operador_grafico(const Operacion& op, const std::vector<float>& nums, EstadoContenido& e,
                             PaginaCensura& p, std::vector<Operacion>& salida) {
    const std::string& o = op.operador;
    if (es_construccion(o)) {
        std::size_t esperados = (o == "m" || o == "l") ? 2 : (o == "v" || o == "y" || o == "re") ? 4 : o == "c" ? 6 : 0;
        bool cualquiera = o == "h" || o == "W" || o == "W*";
        // This count check is what makes the fixed indices into nums below valid; h, W and W* take
        // no coordinates and skip it.
        if (!cualquiera && nums.size() != esperados) {
            salida.push_back(op);
            return true;
        }
        if (o == "re") {
            float x = nums[0], y = nums[1], w = nums[2], h = nums[3];
            // All four corners are needed because the matrix may rotate the rectangle. Negative
            // widths or heights also work, since the box is computed from minimums and maximums.
            for (auto [px, py] : {std::pair{x, y}, {x + w, y + h}, {x, y + h}, {x + w, y}})
                e.puntos.push_back(aplicar_matriz(e.g.ctm, px, py));
        } else if (!cualquiera) {
            // Curve control points are included as they are. A Bézier curve lies within the hull
            // of its control points, so the resulting box encloses it, though it may be larger
            // than the drawn curve.
            for (std::size_t i = 0; i + 1 < nums.size(); i += 2) e.puntos.push_back(aplicar_matriz(e.g.ctm, nums[i], nums[i + 1]));
        }
        e.trazo_pendiente.push_back(op);
        return true;
    }
    if (es_pintado(o)) {
        tratar_pintado(op, e, p, salida);
        return true;
    }
    if (o == "Do") {
        tratar_do(op, e, p, salida);
        return true;
    }
    // Inline images are tested with the same unit square as image XObjects, but are dropped whole
    // rather than edited, and only the counter records it.
    if (o == "BI" || o == "EI") {
        if (!p.cajas.empty() && solapa_alguna(caja_cuadrado_unidad(e.g.ctm), p.cajas)) {
            ++p.informe->imagenes_eliminadas;
        } else {
            salida.push_back(op);
        }
        return true;
    }
    return false;
}

namespace {

// Pone a `valor` cada píxel que toca alguna caja; devuelve cuántos cambiaron.
uint64_t borrar_pixeles(Imagen& img, const Matriz& m, const std::vector<Caja>& cajas, uint8_t valor) {
    const uint32_t w = img.ancho, h = img.alto;
    const uint8_t ch = img.canales;
    uint64_t cambiados = 0;
    // Rango de píxeles que puede tocar cada caja, por la inversa de la matriz.
    const double det = double(m[0]) * m[3] - double(m[1]) * m[2];
    for (const Caja& c : cajas) {
        uint32_t j0 = 0, j1 = w, k0 = 0, k1 = h;
        // A nearly singular matrix has no usable inverse, so the range stays at the whole image
        // and the exact test on each pixel decides.
        if (std::fabs(det) > 1e-12) {
            double smin = 1e300, smax = -1e300, tmin = 1e300, tmax = -1e300;
            for (auto [x, y] : {std::pair{c[0], c[1]}, {c[2], c[1]}, {c[0], c[3]}, {c[2], c[3]}}) {
                double dx = x - m[4], dy = y - m[5];
                double s = (m[3] * dx - m[2] * dy) / det;
                double t = (-m[1] * dx + m[0] * dy) / det;
                smin = std::min(smin, s), smax = std::max(smax, s), tmin = std::min(tmin, t), tmax = std::max(tmax, t);
            }
            // Clamping comes before the cast because converting a negative or too large double to
            // uint32_t is undefined behaviour.
            auto acotar = [](double v, uint32_t n) {
                return static_cast<uint32_t>(std::clamp(v, 0.0, static_cast<double>(n)));
            };
            j0 = acotar(std::floor(smin * w) - 1, w), j1 = acotar(std::ceil(smax * w) + 1, w);
            // Rows run downwards while t runs upwards, hence 1 - t. For h = 100 and t from 0.25 to
            // 0.5, the range is 49 up to but excluding 76: rows 50 to 75 plus a margin of one for
            // rounding.
            k0 = acotar(std::floor((1 - tmax) * h) - 1, h), k1 = acotar(std::ceil((1 - tmin) * h) + 1, h);
        }
        for (uint32_t k = k0; k < k1; ++k) {
            float t0 = 1 - float(k + 1) / h, t1 = 1 - float(k) / h;
            for (uint32_t j = j0; j < j1; ++j) {
                float s0 = float(j) / w, s1 = float(j + 1) / w;
                Caja px = caja_de_puntos({aplicar_matriz(m, s0, t0), aplicar_matriz(m, s1, t0),
                                          aplicar_matriz(m, s0, t1), aplicar_matriz(m, s1, t1)});
                // A pixel that is only partly covered is erased completely. Under rotation its
                // bounding box is tested, so the erased area may slightly exceed the mark.
                if (!(px[0] < c[2] && px[2] > c[0] && px[1] < c[3] && px[3] > c[1])) continue;
                uint8_t* q = img.pixeles.data() + (std::size_t{k} * w + j) * ch;
                bool cambia = false;
                for (uint8_t i = 0; i < ch; ++i) {
                    cambia = cambia || q[i] != valor;
                    q[i] = valor;
                }
                // Only pixels whose value really changed count, so overlapping boxes do not count
                // one twice, and an area already at valor gives zero.
                cambiados += cambia;
            }
        }
    }
    return cambiados;
}

// Builds a new image object from the old dictionary, leaving out the entries that describe the old
// encoding, since the data is now 8-bit samples. If no new mask is given, the old SMask entry is
// copied and still applies.
IdObjeto anadir_imagen(pdf::Documento& doc, const pdf::Flujo& viejo, const Imagen& img,
                       std::optional<IdObjeto> mascara) {
    Diccionario d;
    for (const auto& [k, v] : viejo.dic) {
        if (k == "Length" || k == "Filter" || k == "ColorSpace" || k == "DecodeParms" || k == "BitsPerComponent")
            continue;
        if (k == "SMask" && mascara) {
            d.anadir(k, Objeto(*mascara));
            continue;
        }
        d.anadir(k, v);
    }
    d.anadir("ColorSpace", Objeto::nombre(img.canales == 3 ? "DeviceRGB" : "DeviceGray"));
    d.anadir("BitsPerComponent", Objeto(8));
    pdf::Flujo f(std::move(d), std::string());
    f.fijar_datos_planos(std::string(img.pixeles.begin(), img.pixeles.end()));
    pdf::comprimir_flujo(f);
    return doc.anadir(Objeto(std::move(f)));
}

}  // namespace

// Never edits the object in place: the result is a new object, so other uses of the same image
// keep the original. Images that cannot be decoded or rewritten leave through the default result,
// before anything is added to the document.
ImagenCensurada censurar_imagen(pdf::Documento& doc, IdObjeto id, const Matriz& matriz, const std::vector<Caja>& cajas) {
    const Objeto* o = doc.objeto(id);
    if (!o || !o->como_flujo()) return {};
    const pdf::Flujo viejo = *o->como_flujo();
    // Una máscara de recorte (flujo /Mask) conservaría la forma de lo borrado: entera fuera.
    if (const Objeto* mk = viejo.dic.obtener("Mask"); mk && !mk->es_array()) return {};
    auto dec = decodificar_imagen_pdf(doc, id);
    // Only one or three channels are accepted because anadir_imagen can declare just DeviceGray or
    // DeviceRGB.
    if (!dec || (dec->imagen.canales != 1 && dec->imagen.canales != 3)) return {};
    Imagen img = std::move(dec->imagen);
    if (img.ancho == 0 || img.alto == 0) return {ImagenCensurada::Tipo::SinCambios, id};

    // La máscara suave dibujaría la silueta de lo borrado: se borra la misma zona en ella.
    std::optional<Imagen> mascara;
    std::optional<IdObjeto> id_mascara;
    if (const Objeto* sm = viejo.dic.obtener("SMask")) {
        auto ref = sm->como_referencia();
        if (!ref) return {};
        auto dm = decodificar_imagen_pdf(doc, *ref);
        if (!dm || dm->imagen.canales != 1 || dm->imagen.ancho == 0 || dm->imagen.alto == 0) return {};
        mascara = std::move(dm->imagen);
        id_mascara = ref;
    }
    // Zero means black in the image and fully transparent in the soft mask. The mask may have
    // other dimensions, but both fill the same unit square, so one matrix serves for both.
    uint64_t cambiados = borrar_pixeles(img, matriz, cajas, 0);
    uint64_t en_mascara = mascara ? borrar_pixeles(*mascara, matriz, cajas, 0) : 0;
    if (cambiados == 0 && en_mascara == 0) return {ImagenCensurada::Tipo::SinCambios, id};

    std::optional<IdObjeto> nueva_mascara;
    // The mask is rewritten only if some of its pixels changed. Otherwise nueva_mascara stays
    // empty and the new image shares the old mask.
    if (mascara && en_mascara) {
        const pdf::Flujo& fm = *doc.objeto(*id_mascara)->como_flujo();
        nueva_mascara = anadir_imagen(doc, fm, *mascara, std::nullopt);
    }
    return {ImagenCensurada::Tipo::Nueva, anadir_imagen(doc, viejo, img, nueva_mascara)};
}

}  // namespace brevian::motor::censura
