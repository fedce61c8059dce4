/*
 * Puts signatures, marks and comment moves onto open documents, builds new PDFs from a blank size
 * or a list of images, and compresses PDFs in the session or on disk. The edits share one path:
 * check permission, convert view coordinates through the loaded page, then let editar run the
 * engine call and return a fresh descriptor. Creation builds the bytes first, registers them as a
 * new document and describes that one. Image creation spreads decoding over a few threads and
 * joins them before touching PDFium. Compressing files on disk leaves the session's documents
 * alone and writes each copy beside its source.
 */
#include "src/crear/crear.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <system_error>
#include <thread>

#include "motor/anotaciones/edicion.hpp"
#include "motor/base/archivo.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/anotaciones/sellos.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/paginas/imagenes.hpp"
#include "motor/paginas/paginas.hpp"
#include "src/protocolo/vista.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/servicios/servicios.hpp"

namespace brevian::app::crear {

namespace fs = std::filesystem;

namespace {

// Edición en su sitio tras la comprobación previa de permisos, y el descriptor.
template <class F>
Info editar(EstadoMotor& e, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op) {
    // Whatever op returns on success is dropped; only its error passes through. The descriptor is
    // built after the edit has succeeded, so the caller gets the state that follows the change.
    BRV_PROBAR_VACIO(editar_documento(e, id, std::move(etiqueta), tipo,
                                      [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                          auto r = op(d);
                                          if (!r) return std::unexpected(std::move(r).error());
                                          return {};
                                      }));
    return describir_documento(e, id);
}

// Clamps to 0..1. NaN fails the first test and so becomes 0 instead of reaching the PDF as a
// colour component.
float en_unidad(float v) { return v > 0 ? (v < 1 ? v : 1.0f) : 0.0f; }


InformeCompresion a_vista(const motor::InformeCompresion& i) {
    return {i.tamano_antes, i.tamano_despues, i.imagenes_reducidas, i.imagenes_omitidas};
}

// Gives one comparable form of a path, with links resolved as far as the path exists;
// weakly_canonical accepts a missing tail, which a copy not yet written needs. It never fails: if
// resolving goes wrong, the path is only tidied lexically.
fs::path absoluta(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    fs::path c = fs::weakly_canonical(a, ec);
    return ec ? a.lexically_normal() : c;
}

}  // namespace

// --- Piezas ---------------------------------------------------------------------------------

std::string raiz_de_archivo(std::string_view ruta) {
    // Only the last dot of the file name cuts: "/a/b.tar.gz" gives "b.tar". A name that starts
    // with its only dot, such as ".notas", is kept whole so that the root never ends up empty for
    // it.
    std::size_t barra = ruta.rfind('/');
    std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    std::size_t punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return std::string(nombre);
    return std::string(nombre.substr(0, punto));
}

// Pixels become points at 150 per inch, and the long side is limited to 1190 points. For 1500 x
// 3000 pixels: 720 x 1440 points, k = 1190/1440, and the page is about 595 x 1190. Smaller images
// keep k = 1 and are not enlarged here.
std::pair<float, float> pagina_de_imagen(std::uint32_t ancho_px, std::uint32_t alto_px) {
    const float w = static_cast<float>(ancho_px) * 72.0f / 150.0f;
    const float h = static_cast<float>(alto_px) * 72.0f / 150.0f;
    const float k = std::min(1.0f, 1190.0f / std::max(w, h));
    float pw = k * w, ph = k * h;
    // Ningún lado por debajo de los 3 puntos de una página en blanco: una imagen diminuta se
    // agranda entera (sin pasar del lado máximo) y, si ni así, el lado corto se queda en 3.
    if (std::min(pw, ph) < kLadoMinimoPagina) {
        // For 10 x 2 pixels the page is 4.8 x 0.96 points, g is 3 / 0.96 = 3.125 and the result is
        // 15 x 3. The 1e-6 floor avoids dividing by zero when a side is 0; the two max calls below
        // then lift that side to the minimum.
        const float g = std::min(kLadoMinimoPagina / std::max(std::min(pw, ph), 1e-6f),
                                 motor::kLadoMaximoPagina / std::max(pw, ph));
        if (g > 1) pw *= g, ph *= g;
        pw = std::max(pw, kLadoMinimoPagina);
        ph = std::max(ph, kLadoMinimoPagina);
    }
    return {pw, ph};
}

// The name alone decides, not the content. Lowercasing covers A to Z by hand, so it does not
// depend on the locale: "Foto.PNG" is Png. A name without a dot, ending in a dot, or being just
// ".png" yields nullopt.
std::optional<motor::FormatoArchivo> formato_por_extension(std::string_view ruta) {
    std::size_t barra = ruta.rfind('/');
    std::string_view nombre = barra == std::string_view::npos ? ruta : ruta.substr(barra + 1);
    std::size_t punto = nombre.rfind('.');
    if (punto == std::string_view::npos || punto == 0) return std::nullopt;
    std::string ext(nombre.substr(punto + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    using F = motor::FormatoArchivo;
    if (ext == "png") return F::Png;
    if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return F::Jpeg;
    if (ext == "tif" || ext == "tiff") return F::Tiff;
    if (ext == "gif") return F::Gif;
    if (ext == "bmp") return F::Bmp;
    if (ext == "webp") return F::Webp;
    return std::nullopt;
}

// The pixel limit goes to whichever decoder is chosen. Jpeg is the one format that also gets its
// EXIF orientation applied.
Resultado<motor::Imagen> decodificar_como(std::string_view datos, motor::FormatoArchivo formato,
                                          std::uint64_t max_pixeles) {
    using F = motor::FormatoArchivo;
    switch (formato) {
        case F::Png: return motor::decodificar_png(datos, max_pixeles);
        case F::Jpeg: {
            BRV_PROBAR(motor::Imagen img, motor::decodificar_jpeg(datos, max_pixeles));
            // The orientation is read from the compressed bytes, not from the decoded image, so
            // datos must still be intact at this point.
            return motor::orientar_exif(std::move(img), motor::orientacion_exif_jpeg(datos));
        }
        case F::Tiff: return motor::decodificar_tiff(datos, max_pixeles);
        case F::Gif: return motor::decodificar_gif(datos, max_pixeles);
        case F::Webp: return motor::decodificar_webp(datos, max_pixeles);
        case F::Bmp: return motor::decodificar_bmp(datos, max_pixeles);
    }
    // Reached only if formato holds a number outside the enumerators handled above.
    return fallo("formato de imagen desconocido");
}

// Values are resolution, JPEG quality, then whether to remove thumbnails, JavaScript and metadata.
// Only level 2 removes metadata, and no level removes JavaScript. Level 1 and any number above 2
// fall to the middle setting.
motor::optimizar::Opciones opciones_de_nivel(std::uint8_t nivel) {
    if (nivel == 0) return {220.0f, 85, true, false, false};
    if (nivel == 2) return {100.0f, 60, true, false, true};
    return {150.0f, 75, true, false, false};
}

Resultado<motor::optimizar::Opciones> opciones_explicitas(const OpcionesOptimizar& o) {
    // Written as a negated range so that NaN, for which both comparisons are false, is rejected
    // too.
    if (!(o.dpi >= 36.0f && o.dpi <= 1200.0f))
        return fallo("la resolución de las imágenes debe estar entre 36 y 1200 ppp");
    if (o.calidad_jpeg < 1 || o.calidad_jpeg > 100) return fallo("la calidad JPEG debe estar entre 1 y 100");
    return motor::optimizar::Opciones{o.dpi, o.calidad_jpeg, o.quitar_miniaturas, o.quitar_javascript,
                                      o.quitar_metadatos};
}

// "/a/b.pdf" gives "/a/b_comprimido.pdf" for numbers 0 and 1, and "/a/b_comprimido (3).pdf" for 3.
// The folder part keeps its slash, so a bare file name stays relative.
std::string destino_comprimido(std::string_view ruta, unsigned numero) {
    std::size_t barra = ruta.rfind('/');
    std::string carpeta(barra == std::string_view::npos ? std::string_view{} : ruta.substr(0, barra + 1));
    std::string r = carpeta + raiz_de_archivo(ruta) + "_comprimido";
    if (numero > 1) r += " (" + std::to_string(numero) + ")";
    return r + ".pdf";
}

// --- Firmas, marcas y comentarios -------------------------------------------------------------

Info agregar_firma_imagen(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja,
                          const std::vector<std::uint8_t>& imagen, const std::string& autor) {
    // A refusal returns here, before a page is loaded or a coordinate converted.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios, CambioCertificado::Comentario));
    Caja en_pdf;
    {
        // The page is needed only for the conversion; the block ends its life before editar starts
        // changing the document.
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        en_pdf = caja_a_pdf(ConversorPdfium(p), caja);
    }
    // A view over the caller's vector, without copying; imagen must stay alive until editar
    // returns.
    std::string_view datos(reinterpret_cast<const char*>(imagen.data()), imagen.size());
    return editar(e, id, "Firmar", TipoCambio::Formularios, [&](pdf::Documento& d) {
        return motor::agregar_firma_imagen(d, pagina, en_pdf, datos, autor);
    });
}

Info agregar_firma_trazos(EstadoMotor& e, uint32_t id, uint64_t pagina, const std::vector<std::vector<Par>>& trazos,
                          Terna color, const std::string& autor) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios, CambioCertificado::Comentario));
    std::vector<motor::Trazo> en_pdf;
    {
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        // Each stroke stays a separate list with its points in the same order, now in PDF space.
        for (const auto& t : trazos_a_pdf(ConversorPdfium(p), trazos)) {
            motor::Trazo m;
            m.reserve(t.size());
            for (const auto& q : t) m.push_back({q[0], q[1]});
            en_pdf.push_back(std::move(m));
        }
    }
    // Components outside the range are clamped, not refused: (1.5, -0.2, 0.5) is drawn as (1, 0,
    // 0.5).
    const motor::Color c{en_unidad(color[0]), en_unidad(color[1]), en_unidad(color[2])};
    BRV_PROBAR(auto medidor, motor::nuevo_medidor_texto(*e.pdfium));
    return editar(e, id, "Firmar", TipoCambio::Formularios, [&](pdf::Documento& d) {
        return motor::agregar_firma_trazos(d, medidor, pagina, en_pdf, c, autor);
    });
}

Info mover_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion, float dx, float dy) {
    BRV_PROBAR(DocumentoAbierto * doc, documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(const pdf::Documento* modelo, doc->sesion.documento());
    const auto lista = motor::listar_anotaciones(*modelo);
    // The identifier comes from an earlier listing, so the comment may have gone since then; a
    // missing one is an ordinary error.
    auto it = std::find_if(lista.begin(), lista.end(), [&](const motor::Anotacion& a) { return a.id == anotacion; });
    if (it == lista.end()) return fallo("el comentario ya no existe");
    if (it->bloqueada) return fallo("este comentario está bloqueado y no se puede mover");
    Par a, b;
    {
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, it->pagina));
        ConversorPdfium conv(p);
        // A displacement cannot be converted as if it were a point, because the page's origin
        // would be added to it. Converting (0, 0) and (dx, dy) and subtracting cancels the origin
        // and keeps rotation and axis direction. If (0, 0) maps to (0, 792) and (10, 5) to (10,
        // 787), the move is (10, -5).
        a = conv.vista_a_pdf(0, 0);
        b = conv.vista_a_pdf(dx, dy);
    }
    const float px = b[0] - a[0], py = b[1] - a[1];
    BRV_PROBAR(auto medidor, motor::nuevo_medidor_texto(*e.pdfium));
    return editar(e, id, "Mover comentario", TipoCambio::Comentarios, [&](pdf::Documento& d) {
        return motor::mover_anotacion(d, medidor, anotacion, px, py);
    });
}

Info agregar_marca(EstadoMotor& e, uint32_t id, uint64_t pagina, float x, float y, float tam, Marca marca,
                   const std::string& autor) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Formularios, CambioCertificado::Comentario));
    // isfinite is needed because NaN would pass both comparisons. Exactly 200 is accepted.
    if (!std::isfinite(tam) || tam <= 0 || tam > 200)
        return fallo("el tamaño de la marca debe ser mayor que 0 y de 200 puntos como mucho");
    Par centro;
    {
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        centro = ConversorPdfium(p).vista_a_pdf(x, y);
    }
    BRV_PROBAR(auto medidor, motor::nuevo_medidor_texto(*e.pdfium));
    // The cast carries the number across unchanged, so both Marca enums must keep matching values
    // for the same mark.
    const auto m = static_cast<motor::Marca>(marca);
    return editar(e, id, "Rellenar y firmar", TipoCambio::Formularios, [&](pdf::Documento& d) {
        return motor::agregar_marca(d, medidor, pagina, centro[0], centro[1], tam, m, autor);
    });
}

// --- Documentos nuevos ------------------------------------------------------------------------

Info crear_en_blanco(EstadoMotor& e, float ancho, float alto) {
    // Both limits are inclusive, and each side is checked on its own.
    auto valido = [](float v) { return std::isfinite(v) && v >= kLadoMinimoPagina && v <= motor::kLadoMaximoPagina; };
    if (!valido(ancho) || !valido(alto))
        return fallo("el tamaño de la página debe estar entre 3 y 14400 puntos por lado");
    // La página se crea en el mismo documento nuevo de PDFium, con el tamaño que daría la
    // inserción de una página en blanco: abrir y volver a guardar ese documento deja en el
    // tráiler una referencia a un /Info que ya no escribe.
    BRV_PROBAR(std::string bytes, motor::documento_nuevo_pdf(*e.pdfium, {motor::tamano_pagina_en_blanco(ancho, alto)}));
    BRV_PROBAR(uint32_t nuevo,
               registrar_documento(e, std::move(bytes), std::nullopt, "Sin título.pdf", std::nullopt, std::nullopt));
    return describir_documento(e, nuevo);
}

Info crear_desde_imagenes(EstadoMotor& e, const std::vector<std::string>& rutas) {
    if (rutas.empty()) return fallo("no hay imágenes");
    // Leer, decodificar y comprimir cada imagen no toca PDFium ni el documento: se reparten
    // entre unos pocos hilos. Cada hilo tiene una sola imagen decodificada a la vez; vale el
    // fallo de la primera imagen mala de la lista.
    struct Preparada {
        // Empty means that no thread took this image, which is different from holding an error.
        std::optional<Resultado<motor::XObjetoImagen>> x;
        // Meaningful only when x holds an image; a failed read or decode leaves it at zero.
        std::pair<float, float> tam{};
    };
    std::vector<Preparada> hechas(rutas.size());
    // Hands each index to a single thread, so writes to hechas never share an element and need no
    // lock.
    std::atomic<std::size_t> siguiente{0};
    std::atomic<bool> fallida{false};
    auto preparar = [&] {
        // The stop flag is read before an index is taken, and an index once taken is always
        // finished. Since indices go out in ascending order, everything before a failed image has
        // a result, and empty slots can only come after a failure.
        for (std::size_t i; !fallida.load() && (i = siguiente.fetch_add(1)) < rutas.size();) {
            const std::string& ruta = rutas[i];
            auto leida = [&]() -> Resultado<motor::XObjetoImagen> {
                auto formato = formato_por_extension(ruta);
                if (!formato)
                    return fallo("el nombre no termina en una extensión de imagen admitida (png, jpg, jpeg, tif, "
                                 "tiff, gif, bmp o webp)");
                BRV_PROBAR(std::string datos, leer_archivo_entero(fs::path(ruta), kMaxBytesImagen));
                BRV_PROBAR(motor::Imagen img, decodificar_como(datos, *formato));
                // Frees the compressed file before the pixels are packed, which lowers the memory
                // each thread holds at its peak.
                std::string().swap(datos);
                // Must come before the move below, which hands img over.
                hechas[i].tam = pagina_de_imagen(img.ancho, img.alto);
                return motor::xobjeto_de_pixeles(std::move(img));
            }();
            if (!leida) fallida.store(true);
            hechas[i].x.emplace(contexto_imagen_ilegible(std::move(leida), fs::path(ruta)));
        }
    };
    // hardware_concurrency may return 0 when unknown, and clamp turns that into 1. With 8 cores, 3
    // images use 3 threads and 10 images use 4.
    const std::size_t hilos = std::min<std::size_t>(rutas.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    std::vector<std::thread> trabajadores;
    // Starts at 1 because the calling thread also works, through its own call to preparar.
    for (std::size_t t = 1; t < hilos; ++t) {
        try {
            trabajadores.emplace_back(preparar);
        } catch (const std::system_error&) {
            break;  // sin más hilos: el resto lo hace este
        }
    }
    preparar();
    // The results, and the local variables captured by reference, may be read or destroyed only
    // once every worker has ended.
    for (auto& t : trabajadores) t.join();
    std::vector<motor::XObjetoImagen> imagenes;
    std::vector<std::pair<float, float>> tamanos;
    imagenes.reserve(rutas.size());
    tamanos.reserve(rutas.size());
    for (Preparada& p : hechas) {
        // Tras un fallo las siguientes pueden no haberse hecho: el primero en orden manda.
        if (!p.x) break;
        // Returns the error of the earliest bad image, whichever thread failed first in time.
        BRV_PROBAR(auto x, std::move(*p.x));
        imagenes.push_back(std::move(x));
        tamanos.push_back(p.tam);
    }
    // Keeps pages and images paired one to one before the document is built.
    if (imagenes.size() != rutas.size()) return fallo("no se pudieron preparar las imágenes");
    // Blank pages come first, one per size and in list order; the next call then covers them with
    // the images in that same order.
    BRV_PROBAR(std::string vacio, motor::documento_nuevo_pdf(*e.pdfium, tamanos));
    BRV_PROBAR(std::string bytes, motor::cubrir_paginas_pdf(vacio, std::move(imagenes)));
    std::string nombre = rutas.size() == 1 ? raiz_de_archivo(rutas[0]) + ".pdf" : "Imágenes.pdf";
    BRV_PROBAR(uint32_t nuevo,
               registrar_documento(e, std::move(bytes), std::nullopt, std::move(nombre), std::nullopt, std::nullopt));
    return describir_documento(e, nuevo);
}

// --- Compresión -------------------------------------------------------------------------------

Resultado<ResultadoCompresion> comprimir(EstadoMotor& e, uint32_t id, std::optional<std::uint8_t> nivel,
                                         const std::optional<OpcionesOptimizar>& opciones) {
    motor::optimizar::Opciones op = opciones_de_nivel(nivel.value_or(1));
    if (opciones) {
        // Explicit options replace the level's settings completely; the two are not merged.
        // Without either, level 1 applies.
        BRV_PROBAR(op, opciones_explicitas(*opciones));
    }
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(auto r, motor::comprimir_pdf(doc->bytes(), op));
    // Lo comprimido es una reescritura podada: base limpia, que guardar escribe tal cual (los
    // bytes que se han medido, con sus flujos de objetos). Lo que no encogió son los bytes de
    // antes, con lo que ya no se alcance: esos se siguen guardando reescritos.
    const auto clase = r.informe.tamano_despues < r.informe.tamano_antes ? sesion::ClaseBase::Limpia
                                                                           : sesion::ClaseBase::Derivada;
    // Only the bytes are moved out of r; its report is still read for the result below.
    BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(r.bytes), "Comprimir", TipoCambio::Contenido, clase));
    BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
    return ResultadoCompresion{std::move(info), a_vista(r.informe)};
}

// Files are handled in order and the first failure stops the run; copies already written stay on
// disk. An empty list gives an empty result.
Resultado<std::vector<ArchivoComprimido>> comprimir_archivos(EstadoMotor& e, const std::vector<std::string>& rutas,
                                                             std::uint8_t nivel) {
    const auto op = opciones_de_nivel(nivel);
    std::vector<fs::path> origenes;
    origenes.reserve(rutas.size());
    // All the sources are resolved before anything is written, so each copy can be compared with
    // the whole list, including files still to come.
    for (const auto& r : rutas) origenes.push_back(absoluta(fs::path(r)));
    std::vector<ArchivoComprimido> hechos;
    std::vector<std::pair<fs::path, fs::path>> escritos;  // (origen, destino), absolutos
    // Un fallo dice también qué copias quedaron escritas antes de él.
    auto fallar = [&](Error err) -> Resultado<std::vector<ArchivoComprimido>> {
        if (hechos.empty()) return std::unexpected(std::move(err));
        std::string lista;
        for (const auto& h : hechos) lista += (lista.empty() ? "" : ", ") + h.destino;
        return std::unexpected(Error(err.texto() + " (copias ya escritas: " + lista + ")"));
    };
    for (std::size_t i = 0; i < rutas.size(); ++i) {
        const std::string& ruta = rutas[i];
        auto datos = contexto_no_se_pudo_leer(leer_archivo_entero(fs::path(ruta), kMaxBytesPdf), fs::path(ruta));
        if (!datos) return fallar(std::move(datos).error());
        auto res = motor::comprimir_pdf(*datos, op);
        if (!res) return fallar(std::move(res.error()).contexto(ruta));
        // The original is no longer needed once compressed; releasing it keeps only the new bytes
        // in memory during the write.
        std::string().swap(*datos);
        // Una copia de otro origen con la misma raíz recibe su propio nombre; el mismo
        // archivo dos veces vuelve a escribir la suya.
        std::string destino;
        fs::path destino_abs;
        // With "/a/x.pdf" and "/a/x.PDF" as two distinct files, both have the root "x": the first
        // takes "x_comprimido.pdf" and the second moves on to "x_comprimido (2).pdf".
        for (unsigned n = 1;; ++n) {
            destino = destino_comprimido(ruta, n);
            destino_abs = absoluta(fs::path(destino));
            bool ocupado = false;
            for (const auto& [o, d] : escritos) {
                std::error_code ec;
                // equivalent also recognises one file reached by two names, such as a hard link.
                // If it cannot tell, it returns false and the sources count as different.
                if (d == destino_abs && !(o == origenes[i] || fs::equivalent(o, origenes[i], ec))) ocupado = true;
            }
            if (!ocupado) break;
        }
        // Listing "a.pdf" together with "a_comprimido.pdf" ends here, since the copy of the first
        // would replace the second. A destination that does not exist yet cannot be equivalent to
        // a source, and the error code keeps that case from throwing.
        for (const auto& o : origenes) {
            std::error_code ec;
            if (o == destino_abs || fs::equivalent(o, destino_abs, ec))
                return fallar(Error(formatear("no se puede escribir la copia sobre {}: es uno de los archivos que se comprimen",
                                              destino)));
        }
        // Must precede the write: a copy may not replace the file of a document open in the
        // session.
        if (auto r = servicios::no_es_documento_abierto(e, fs::path(destino)); !r) return fallar(std::move(r).error());
        if (auto r = escribir_archivo_atomico(fs::path(destino), res->bytes); !r) return fallar(std::move(r).error());
        // Recorded only after the write succeeded, so the list that fallar adds to an error names
        // just the copies that were really written.
        escritos.emplace_back(origenes[i], destino_abs);
        hechos.push_back({ruta, destino, a_vista(res->informe)});
    }
    return hechos;
}

}  // namespace brevian::app::crear
