/*
 * Lists the images and links of a page, and adds or changes images on it. Each order hands
 * al_motor a lambda that works on EstadoMotor. The two that edit first read and check their input,
 * then make the change in a callback passed to editar_documento with a label, and finally answer
 * with describir_documento. The BRV_PROBAR macros return at the first error, so an unreadable
 * image or an unusable box is refused before any edit begins. An image placed by a point gets its
 * box from its pixel size and the page size.
 */
#include "src/edicion/imagenes.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <utility>
#include <vector>

#include "motor/base/archivo.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/paginas/imagenes.hpp"
#include "src/al_motor.hpp"
#include "src/contextos.hpp"
#include "src/descriptor.hpp"
#include "src/documentos/vista_pdfium.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::app::imagenes {

namespace {

Destino destino_de(const motor::formularios::Destino& d) {
    using D = motor::formularios::Destino;
    if (const auto* u = std::get_if<D::Url>(&d.valor)) return DestinoUrl{u->direccion};
    if (const auto* p = std::get_if<D::Pagina>(&d.valor)) return DestinoPagina{p->pagina, p->arriba};
    // Taken without a check: if valor gained another alternative, std::get would throw here, so it
    // would need its own branch above.
    return DestinoOtro{std::get<D::Otro>(d.valor).descripcion};
}

// El archivo entero, solo si es un archivo normal de tamaño razonable: una tubería o un
// dispositivo no dejan esperando al hilo del motor.
Resultado<std::string> leer_imagen(const std::string& ruta) {
    return contexto_no_se_puede_leer(leer_archivo_entero(std::filesystem::path(ruta), kMaxArchivoImagen),
                                     std::filesystem::path(ruta));
}

// Ancho y alto en píxeles según el propio archivo (el formato por sus primeros bytes). Un
// archivo que declara más píxeles de la cuenta se rechaza antes de reservar nada.
Resultado<std::pair<std::uint32_t, std::uint32_t>> medidas_imagen(std::string_view datos) {
    auto f = motor::reconocer_formato(datos);
    // For JPEG only the header is read, which is enough for the sides and avoids decoding the
    // pixels.
    if (f == motor::FormatoArchivo::Jpeg) {
        auto c = motor::leer_cabecera_jpeg(datos);
        if (!c) return con_contexto(std::move(c).error(), "imagen ilegible");
        // Multiplied in 64 bits so that large declared sides can't wrap around and pass under the
        // limit.
        if (std::uint64_t{c->ancho} * c->alto > motor::kMaxPixeles)
            return fallo("imagen ilegible: la imagen declara {} × {} píxeles, más de los que se admiten", c->ancho,
                         c->alto);
        // De la 5 a la 8 la orientación EXIF gira un cuarto de vuelta: se ve con los lados cambiados.
        if (const auto o = motor::orientacion_exif_jpeg(datos); o >= 5 && o <= 8) return std::pair{c->alto, c->ancho};
        return std::pair{c->ancho, c->alto};
    }
    if (!f) return fallo("imagen ilegible: los primeros bytes no son los de ningún formato de imagen conocido");
    // Other formats are decoded whole just to learn their sides.
    auto img = motor::decodificar_imagen(datos);
    if (!img) return con_contexto(std::move(img).error(), "imagen ilegible");
    return std::pair{img->ancho, img->alto};
}

Resultado<Caja> caja_de_punto(EstadoMotor& e, std::uint32_t id, std::uint64_t pagina, Par punto,
                              std::string_view datos) {
    BRV_PROBAR(auto px, medidas_imagen(datos));
    BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
    Caja c = caja_desde_punto(punto, px.first, px.second, p.ancho(), p.alto());
    // Also refuses what odd measures produce, such as a side of zero pixels, which would leave a
    // box without width or height.
    BRV_PROBAR_VACIO(comprobar_caja(c));
    return c;
}

}  // namespace

Caja caja_desde_punto(Par punto, std::uint32_t ancho_px, std::uint32_t alto_px, float ancho_pagina,
                      float alto_pagina) {
    // One pixel counts as 0.75 points, that is 96 pixels per inch. An image of 1600 × 800 is 1200
    // × 600 points; on a 595 × 842 page 80 % of the width is 476, so s is about 0.397 and the
    // image becomes 476 × 238.
    float w = 0.75f * static_cast<float>(ancho_px), h = 0.75f * static_cast<float>(alto_px);
    float rw = 0.8f * ancho_pagina / w, rh = 0.8f * alto_pagina / h;
    // Starting at 1 means small images are never enlarged, and one factor for both sides keeps the
    // proportions.
    float s = 1.0f;
    if (!std::isnan(rw)) s = std::min(s, rw);
    if (!std::isnan(rh)) s = std::min(s, rh);
    float x = punto[0], y = punto[1];
    // The point is the top left corner and y grows upwards, so the box hangs below it: the 476 ×
    // 238 image at (50, 700) gives {50, 462, 526, 700}.
    return {x, y - s * h, x + s * w, y};
}

Resultado<void> comprobar_caja(const Caja& c) {
    for (float v : c)
        if (!std::isfinite(v)) return fallo("la caja tiene números fuera de rango");
    // The differences are checked as well, because two finite sides can overflow: 3e38 minus -3e38
    // is infinite. Only a size of exactly zero is refused afterwards; a negative one passes.
    float w = c[2] - c[0], h = c[3] - c[1];
    if (!std::isfinite(w) || !std::isfinite(h)) return fallo("la caja tiene números fuera de rango");
    if (w == 0 || h == 0) return fallo("la caja no tiene ancho o alto");
    return {};
}

Resultado<void> comprobar_punto(const Par& p) {
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return fallo("el punto tiene números fuera de rango");
    return {};
}

void objetos_edicion(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    al_motor<ObjetosEdicion>(ctx, std::move(r), [id, pagina](EstadoMotor& e) -> Resultado<ObjetosEdicion> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        ObjetosEdicion out;
        out.afin = afin_pagina(p);
        // El modelo de la sesión, ya leído: no se vuelve a leer el archivo.
        BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
        BRV_PROBAR(auto imgs, motor::imagenes_de_pagina(*d, pagina));
        out.imagenes.reserve(imgs.size());
        for (const auto& c : imgs)
            out.imagenes.push_back({c.indice, c.caja, c.ancho_px, c.alto_px, c.en_linea, c.filtro, c.mascara});
        BRV_PROBAR(auto enl, motor::formularios::enlaces_de_pagina(*d, static_cast<std::size_t>(pagina)));
        out.enlaces.reserve(enl.size());
        for (const auto& l : enl) out.enlaces.push_back({l.indice, l.caja, destino_de(l.destino)});
        return out;
    });
}

void imagen_anadir(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::string ruta,
                   std::optional<Caja> caja, std::optional<Par> punto) {
    // Captured by value because the work may run after this function has returned. The file is
    // read inside, so the caller doesn't wait for the disk.
    al_motor<InfoDocumento>(ctx, std::move(r), [=, ruta = std::move(ruta)](EstadoMotor& e) -> Resultado<InfoDocumento> {
        BRV_PROBAR(std::string datos, leer_imagen(ruta));
        // Only checks that the document exists, so a wrong id is reported before the position is
        // looked at.
        BRV_PROBAR_VACIO(buscar_documento(e, id));
        Caja c{};
        // If both a box and a point arrive, the box wins and the point is ignored.
        if (caja) {
            BRV_PROBAR_VACIO(comprobar_caja(*caja));
            c = *caja;
        } else if (punto) {
            BRV_PROBAR_VACIO(comprobar_punto(*punto));
            BRV_PROBAR(c, caja_de_punto(e, id, pagina, *punto, datos));
        } else {
            return fallo("falta la posición de la imagen");
        }
        BRV_PROBAR_VACIO(editar_documento(e, id, "Agregar imagen", TipoCambio::Contenido,
                                          [&](pdf::Documento& d, const pdfium::Documento&) {
                                              return motor::anadir_imagen(d, pagina, datos, c, true);
                                          }));
        // Described after the edit, so the reply shows the document as it now stands.
        return describir_documento(e, id);
    });
}

namespace {

const char* etiqueta_de(OpImagen::Tipo t) {
    switch (t) {
        case OpImagen::Tipo::Colocar: return "Mover imagen";
        case OpImagen::Tipo::Girar: return "Girar imagen";
        case OpImagen::Tipo::Voltear: return "Voltear imagen";
        case OpImagen::Tipo::Recortar: return "Recortar imagen";
        case OpImagen::Tipo::Reemplazar: return "Reemplazar imagen";
        // Leaves the switch for the common return, which also covers a value outside the
        // enumeration.
        case OpImagen::Tipo::Borrar: break;
    }
    return "Eliminar imagen";
}

// Una caja nueva de otro tamaño que la de la imagen es un cambio de tamaño, no un movimiento.
const char* etiqueta_colocar(DocumentoAbierto& doc, std::uint64_t pagina, std::uint64_t indice, const Caja& nueva) {
    auto d = doc.sesion.documento();
    // This function only picks a label, so its own failures aren't reported; the edit that follows
    // runs anyway and gives its own result.
    if (!d) return "Mover imagen";
    auto imgs = motor::imagenes_de_pagina(**d, pagina);
    // indice is used as a position in the list from imagenes_de_pagina, the same list that
    // objetos_edicion sends out.
    if (!imgs || indice >= imgs->size()) return "Mover imagen";
    const auto& c = (*imgs)[indice].caja;
    // The tolerance absorbs rounding in the boxes: for a width of 200 it is 0.01 + 0.02 = 0.03, so
    // 200.02 still counts as a move and 200.1 as a change of size.
    auto igual = [](float a, float b) { return std::fabs(a - b) <= 0.01f + 1e-4f * std::fabs(a); };
    if (igual(c[2] - c[0], nueva[2] - nueva[0]) && igual(c[3] - c[1], nueva[3] - nueva[1])) return "Mover imagen";
    return "Cambiar tamaño de imagen";
}

}  // namespace

void imagen_editar(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                   OpImagen op) {
    al_motor<InfoDocumento>(ctx, std::move(r), [=, op = std::move(op)](EstadoMotor& e) -> Resultado<InfoDocumento> {
        using T = OpImagen::Tipo;
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        std::string datos;
        // Only a replacement needs a file; for the other kinds datos stays empty and op.ruta isn't
        // looked at.
        if (op.tipo == T::Reemplazar) {
            BRV_PROBAR(datos, leer_imagen(op.ruta));
        }
        // These are the two kinds that use op.caja; for the others its content doesn't matter and
        // isn't checked.
        if (op.tipo == T::Colocar || op.tipo == T::Recortar) BRV_PROBAR_VACIO(comprobar_caja(op.caja));
        // Chosen before the edit, because etiqueta_colocar compares the new box with the one the
        // image still has.
        const char* etiqueta =
            op.tipo == T::Colocar ? etiqueta_colocar(*doc, pagina, indice, op.caja) : etiqueta_de(op.tipo);
        BRV_PROBAR_VACIO(editar_documento(
            e, id, etiqueta, TipoCambio::Contenido,
            [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                switch (op.tipo) {
                    case T::Colocar: return motor::colocar_imagen(d, pagina, indice, op.caja);
                    case T::Girar: return motor::girar_imagen(d, pagina, indice, op.grados);
                    case T::Voltear: return motor::voltear_imagen(d, pagina, indice, op.horizontal);
                    case T::Recortar: {
                        // Passes on only whether cropping failed, which is all the callback's
                        // Resultado<void> can carry.
                        BRV_PROBAR_VACIO(motor::recortar_imagen(d, pagina, indice, op.caja));
                        return {};
                    }
                    case T::Reemplazar: return motor::reemplazar_imagen(d, pagina, indice, datos, true);
                    // Deleting happens after the switch. A new kind needs its own case above, or
                    // it would end up deleting the image.
                    case T::Borrar: break;
                }
                return motor::borrar_imagen(d, pagina, indice);
            }));
        return describir_documento(e, id);
    });
}

}  // namespace brevian::app::imagenes
