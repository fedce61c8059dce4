// Comentarios: lista, alta, respuestas, estados, texto, propiedades, borrado, aplanado,
// reemplazo de texto, borrador de tinta y XFDF.
#include <algorithm>

#include "motor/anotaciones/aplanar.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/anotaciones/xfdf.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/revision/comun.hpp"
#include "src/servicios/servicios.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::app::revision {

namespace {

motor::Punto a_punto(Par p) { return {p[0], p[1]}; }
Par a_par(motor::Punto p) { return {p.x, p.y}; }

std::vector<motor::Punto> a_puntos(const std::vector<Par>& ps) {
    std::vector<motor::Punto> r;
    r.reserve(ps.size());
    for (const Par& p : ps) r.push_back(a_punto(p));
    return r;
}
std::vector<Par> a_pares(const std::vector<motor::Punto>& ps) {
    std::vector<Par> r;
    r.reserve(ps.size());
    for (const auto& p : ps) r.push_back(a_par(p));
    return r;
}

// Converts two opposite corners and sorts them afterwards, because the flipped y axis or a
// rotation can exchange them. On an unrotated page 792 points high with its origin at 0, the view
// box (10, 20, 110, 50) gives y values 772 and 742, and so the PDF box (10, 742, 110, 772).
motor::Caja rect_pdf(const ConversorPagina& c, Caja caja) {
    Par a = c.vista_a_pdf(caja[0], caja[1]);
    Par b = c.vista_a_pdf(caja[2], caja[3]);
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

// Sorts the stored rectangle first, so it may come with its corners in either order, and sorts
// again after the conversion for the same reason as rect_pdf.
Caja caja_vista(const ConversorPagina& c, const motor::Caja& r) {
    Par a = c.pdf_a_vista(std::min(r[0], r[2]), std::min(r[1], r[3]));
    Par b = c.pdf_a_vista(std::max(r[0], r[2]), std::max(r[1], r[3]));
    return {std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]), std::max(a[1], b[1])};
}

// Turns the geometry drawn in the view into the motor's, with every point passed through the
// converter. A rectangle carries no points here; its extent travels separately as the annotation's
// rect. The last branch takes whatever alternative is not named above it, so a new one that has a
// texto member would silently become a stamp: give it its own branch.
motor::Geometria geometria_pdf(const ConversorPagina& c, const GeoVista& g) {
    using G = motor::Geometria;
    return std::visit(
        [&](const auto& v) -> G {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, GeoRectangulo>) {
                return G::Rectangulo{};
            } else if constexpr (std::is_same_v<T, GeoLineas>) {
                return G::Cuadrilateros{rectangulos_a_cuadrilateros(c, v.valor)};
            } else if constexpr (std::is_same_v<T, GeoTrazos>) {
                G::Trazos t;
                for (const auto& trazo : trazos_a_pdf(c, v.valor)) t.lista.push_back(a_puntos(trazo));
                return t;
            } else if constexpr (std::is_same_v<T, GeoSegmento>) {
                return G::Segmento{a_punto(c.vista_a_pdf(v.inicio[0], v.inicio[1])),
                                   a_punto(c.vista_a_pdf(v.fin[0], v.fin[1]))};
            } else if constexpr (std::is_same_v<T, GeoTexto>) {
                // The size is copied unscaled because view units are points as well; only the
                // positions of the callout line need converting.
                G::Texto t{v.texto, v.tamano, std::nullopt};
                if (v.llamada) t.llamada = a_puntos(puntos_a_pdf(c, *v.llamada));
                return t;
            } else {
                return G::Sello{v.texto};
            }
        },
        g);
}

// Unlike geometria_pdf, this takes no converter: points and quads keep their PDF coordinates, and
// only the containers change type. As there, the last branch catches every alternative left over.
Geometria geometria_vista(const motor::Geometria& g) {
    return std::visit(
        [](const auto& v) -> Geometria {
            using T = std::decay_t<decltype(v)>;
            using G = motor::Geometria;
            if constexpr (std::is_same_v<T, G::Rectangulo>) {
                return GeometriaRectangulo{};
            } else if constexpr (std::is_same_v<T, G::Cuadrilateros>) {
                return GeometriaCuadrilateros{v.lista};
            } else if constexpr (std::is_same_v<T, G::Trazos>) {
                GeometriaTrazos t;
                for (const auto& trazo : v.lista) t.valor.push_back(a_pares(trazo));
                return t;
            } else if constexpr (std::is_same_v<T, G::Segmento>) {
                return GeometriaSegmento{a_par(v.inicio), a_par(v.fin)};
            } else if constexpr (std::is_same_v<T, G::Vertices>) {
                return GeometriaVertices{a_pares(v.lista)};
            } else if constexpr (std::is_same_v<T, G::Texto>) {
                GeometriaTexto t{v.texto, v.tamano, std::nullopt};
                if (v.llamada) t.llamada = a_pares(*v.llamada);
                return t;
            } else {
                return GeometriaSello{v.texto};
            }
        },
        g.v);
}

// Copies an annotation for the interface, replies included, by calling itself on each one. Both
// rect and geometria stay in PDF space; the box in view coordinates is added by anotaciones.
Anotacion a_vista(const motor::Anotacion& a) {
    Anotacion r;
    r.id = a.id;
    r.pagina = a.pagina;
    // The enum casts here and below go by numeric value, so each pair of enums must keep the same
    // numbering; reordering one of them would change the meaning without a compile error.
    r.tipo = static_cast<TipoAnotacion>(a.tipo);
    r.rect = a.rect;
    r.color = a.color;
    r.relleno = a.relleno;
    r.opacidad = a.opacidad;
    r.grosor = a.grosor;
    r.autor = a.autor;
    r.contenido = a.contenido;
    r.asunto = a.asunto;
    r.fecha = a.fecha;
    r.bloqueada = a.bloqueada;
    r.geometria = geometria_vista(a.geometria);
    r.responde_a = a.responde_a;
    r.estado = a.estado;
    r.respuestas.reserve(a.respuestas.size());
    for (const auto& h : a.respuestas) r.respuestas.push_back(a_vista(h));
    r.estilo = static_cast<EstiloLinea>(a.estilo);
    r.extremos = {static_cast<Extremo>(a.extremos[0]), static_cast<Extremo>(a.extremos[1])};
    r.intencion = a.intencion;
    return r;
}

motor::Cambios a_motor(const CambiosAnotacion& c) {
    motor::Cambios r;
    r.color = c.color;
    r.relleno = c.relleno;
    r.sin_relleno = c.sin_relleno;
    r.opacidad = c.opacidad;
    r.grosor = c.grosor;
    // The enum fields need a cast, so they are converted only when set; otherwise r keeps its own
    // initial value, and the request says nothing about them.
    if (c.estilo) r.estilo = static_cast<motor::Estilo>(*c.estilo);
    if (c.extremos)
        r.extremos = std::array{static_cast<motor::Extremo>((*c.extremos)[0]), static_cast<motor::Extremo>((*c.extremos)[1])};
    r.autor = c.autor;
    r.asunto = c.asunto;
    r.bloqueada = c.bloqueada;
    r.tamano = c.tamano;
    return r;
}

}  // namespace

Resultado<std::unique_ptr<PaginaVista>> pagina_vista(EstadoMotor& e, uint32_t id, uint64_t pagina) {
    BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, static_cast<std::size_t>(pagina)));
    // The heap keeps the object at one address while its pointer is moved around. That matters to
    // a converter such as ConversorPdfium, which holds its page by reference.
    return std::make_unique<PaginaVista>(std::move(p));
}

Resultado<void> escribir_para_usuario(const EstadoMotor& e, const std::filesystem::path& ruta, std::string_view datos) {
    // This check runs first, and its error ends the function before anything is written to ruta.
    BRV_PROBAR_VACIO(servicios::no_es_documento_abierto(e, ruta));
    return escribir_archivo_atomico(ruta, datos);
}

Resultado<std::string> leer_del_usuario(const std::string& ruta) {
    return contexto_no_se_pudo_leer(leer_archivo(std::filesystem::path(ruta)), std::filesystem::path(ruta));
}

// --- Lista --------------------------------------------------------------------------------

Resultado<std::vector<AnotacionVista>> anotaciones(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(const pdf::Documento* d, documento_leido(e, id));
    std::vector<motor::Anotacion> lista = motor::listar_anotaciones(*d);
    std::vector<AnotacionVista> r;
    r.reserve(lista.size());
    // La lista va en orden de páginas: cada página se carga una vez, aunque tenga muchas
    // anotaciones, y se suelta al pasar a la siguiente.
    std::optional<uint64_t> actual;
    // Null means that the current page could not be loaded.
    std::unique_ptr<PaginaVista> pv;
    for (const auto& a : lista) {
        // actual starts empty and so differs from any page number, which makes the first
        // annotation load its page. For pages 0, 0, 2 there are two loads.
        if (actual != a.pagina) {
            actual = a.pagina;
            auto p = pagina_vista(e, id, a.pagina);
            // A page that fails to load does not fail the list: its annotations are left out and
            // the others go on. Since actual is already set, the load is not tried again for each
            // annotation of that page.
            pv = p ? std::move(*p) : nullptr;
        }
        if (!pv) continue;
        AnotacionVista v;
        // Assigns just the base part of v; the view box is a field of the derived type and is
        // filled in next.
        static_cast<Anotacion&>(v) = a_vista(a);
        v.caja = caja_vista(pv->conv, a.rect);
        r.push_back(std::move(v));
    }
    return r;
}

// --- Alta y respuestas --------------------------------------------------------------------

Info agregar_anotacion(EstadoMotor& e, uint32_t id, const NuevaAnotacion& n) {
    // Looked up only for its error, so that an unknown id is reported before a page is loaded.
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    (void)doc;
    BRV_PROBAR(auto pv, pagina_vista(e, id, n.pagina));
    // Box and geometry arrive in view coordinates and must both go through the same page's
    // converter, or the outline and its points would no longer match.
    motor::Caja rect = rect_pdf(pv->conv, n.caja);
    motor::Geometria g = geometria_pdf(pv->conv, n.geometria);
    auto tipo = static_cast<motor::Tipo>(n.tipo);
    // Starts from the defaults for the type, and the lines below replace just what the request
    // sets. The text is the exception: it is copied even when empty.
    motor::Anotacion a = motor::anotacion_por_defecto(tipo, n.pagina, std::move(g), rect, n.autor);
    if (n.color) a.color = *n.color;
    a.contenido = n.contenido;
    // Out-of-range values are pulled to the limit rather than rejected: an opacity of 1.7 becomes
    // 1, and a width of 100 becomes 72.
    if (n.opacidad) a.opacidad = std::clamp(*n.opacidad, 0.0f, 1.0f);
    if (n.grosor) a.grosor = std::clamp(*n.grosor, 0.0f, 72.0f);
    if (n.estilo) a.estilo = static_cast<motor::Estilo>(*n.estilo);
    if (n.relleno) a.relleno = *n.relleno;
    // Line ends are taken only for these three types; for another type they are ignored without an
    // error and the default stays.
    if (n.extremos && (tipo == motor::Tipo::Llamada || tipo == motor::Tipo::Linea || tipo == motor::Tipo::Flecha))
        a.extremos = {static_cast<motor::Extremo>((*n.extremos)[0]), static_cast<motor::Extremo>((*n.extremos)[1])};
    if (n.asunto) a.asunto = *n.asunto;
    // The kind of change tested here must be the one given to editar below, otherwise the check
    // would answer for a different operation.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto m, medidor(e));
    return editar(e, id, "Agregar comentario", TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::agregar_anotacion(d, m, a); });
}

Info responder_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion, const std::string& autor,
                         const std::string& texto) {
    // The check and medidor come before editar, so a failure in either returns with no edit
    // started. The other comment operations follow the same order.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto m, medidor(e));
    return editar(e, id, "Responder comentario", TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::responder_anotacion(d, m, anotacion, autor, texto); });
}

Info estado_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion, const std::string& autor,
                      const std::string& estado) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto m, medidor(e));
    return editar(e, id, "Estado del comentario", TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::estado_anotacion(d, m, anotacion, autor, estado); });
}

// --- Edición ------------------------------------------------------------------------------

Info texto_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion, const std::string& contenido) {
    BRV_PROBAR(DocumentoAbierto * doc, documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
    // Sólo los comentarios de primer nivel: el id de una respuesta no se encuentra. También
    // uno escrito dentro de /Annots (la edición lo pasa a objeto propio).
    std::optional<motor::Anotacion> a;
    // Either mark, responde_a or objeto_irt, is enough to rule the annotation out. An id that
    // cannot be read leaves a empty too, so both cases end in the same message.
    if (auto leida = motor::leer_anotacion_por_id(*d, anotacion))
        if (!leida->anotacion.responde_a && !leida->objeto_irt) a = std::move(leida->anotacion);
    if (!a) return fallo("el comentario ya no existe");
    a->contenido = contenido;
    // a is a private copy, so this removes no reply from the document; the copy handed to
    // motor::texto_anotacion just goes without them.
    a->respuestas.clear();
    BRV_PROBAR(auto m, medidor(e));
    return editar(e, id, "Editar comentario", TipoCambio::Comentarios,
                  [&](pdf::Documento& dm) { return motor::texto_anotacion(dm, m, *a); });
}

Info propiedades_anotaciones(EstadoMotor& e, uint32_t id, const std::vector<std::string>& ids,
                             const CambiosAnotacion& cambios) {
    // An empty selection is an error and not an edit that changes nothing.
    if (ids.empty()) return fallo("no hay comentarios seleccionados");
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto m, medidor(e));
    motor::Cambios c = a_motor(cambios);
    std::string etiqueta = ids.size() == 1 ? "Propiedades del comentario" : "Propiedades de los comentarios";
    // All ids go in one call, so the whole selection forms a single edit with one label.
    return editar(e, id, std::move(etiqueta), TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::propiedades_anotaciones(d, m, ids, c); });
}

Info eliminar_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    // No medidor is requested here, because the motor's removal does not take one.
    return editar(e, id, "Eliminar comentario", TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::eliminar_anotacion(d, anotacion); });
}

Info aplanar_anotaciones(EstadoMotor& e, uint32_t id, std::optional<uint64_t> pagina) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    if (pagina) {
        // A negative count must become 0 before the cast: -1 as uint64_t would be a huge number
        // and every page would pass. Indexes start at 0, so with 3 pages index 2 is accepted and 3
        // is refused.
        int n = std::max(doc->pdf().paginas(), 0);
        if (*pagina >= static_cast<uint64_t>(n)) return fallo("la página {} no existe", numero_de_pagina(*pagina));
    }
    // Goes in as a content change, unlike the other edits here, because flattening draws the
    // annotations into the page itself.
    return editar(e, id, "Aplanar comentarios", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::aplanar_anotaciones(d, pagina); });
}

Info reemplazar_texto(EstadoMotor& e, uint32_t id, uint64_t pagina, const std::vector<Caja>& lineas,
                      const std::string& texto, const std::optional<Terna>& color, const std::string& autor) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto pv, pagina_vista(e, id, pagina));
    // One quad per line of text, in the order received, with the corners unsorted so that each
    // keeps its place in the view.
    std::vector<Cuadrilatero> q = rectangulos_a_cuadrilateros(pv->conv, lineas);
    std::optional<motor::Color> c;
    // Without a colour c stays empty, and the motor is told that none was chosen.
    if (color) c = *color;
    BRV_PROBAR(auto m, medidor(e));
    return editar(e, id, "Reemplazar texto", TipoCambio::Comentarios,
                  [&](pdf::Documento& d) { return motor::reemplazar_texto(d, m, pagina, q, texto, c, autor); });
}

Resultado<ResultadoBorrarTinta> borrar_tinta(EstadoMotor& e, uint32_t id, uint64_t pagina,
                                             const std::vector<Par>& puntos, float radio) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto pv, pagina_vista(e, id, pagina));
    // The path is converted to PDF space but the radius is not: both spaces measure in points, so
    // a length is the same in each.
    std::vector<motor::Punto> camino = a_puntos(puntos_a_pdf(pv->conv, puntos));
    // Only NaN differs from itself. It needs its own case because std::clamp would hand it back
    // unchanged. Otherwise 0.2 becomes 1 and 100 becomes 60.
    float r = radio != radio ? 1.0f : std::clamp(radio, 1.0f, 60.0f);
    BRV_PROBAR(auto m, medidor(e));
    uint64_t cambiadas = 0;
    bool sin_cambios = false;
    // Sin nada que borrar no hay paso: la edición se descarta.
    auto hecho = editar_documento(e, id, "Borrar dibujo", TipoCambio::Comentarios,
                                  [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                      // Assigns the variable declared outside the lambda, so the
                                      // count is still available once the edit has ended.
                                      BRV_PROBAR(cambiadas, motor::borrar_tinta(d, m, pagina, camino, r));
                                      // Set before returning the error, because this flag is how
                                      // the code after the edit tells a deliberate cancellation
                                      // from a real failure.
                                      sin_cambios = cambiadas == 0;
                                      if (sin_cambios) return fallo("sin cambios");
                                      return {};
                                  });
    // There are three outcomes: the edit succeeded, it was cancelled for lack of changes, or it
    // failed. Just the last is an error; a cancelled one still answers with the document's
    // description and a count of 0.
    if (!hecho && !sin_cambios) return std::unexpected(std::move(hecho).error());
    BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
    // The count is capped before narrowing, since a plain cast would wrap around: 2^32 would turn
    // into 0.
    return ResultadoBorrarTinta{std::move(info), static_cast<uint32_t>(std::min<uint64_t>(cambiadas, UINT32_MAX))};
}

// --- XFDF ---------------------------------------------------------------------------------

Resultado<void> exportar_xfdf(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    BRV_PROBAR(const pdf::Documento* d, documento_leido(e, id));
    // The whole XFDF text is built in memory before the call, so the destination is not touched
    // until the export is complete.
    return escribir_para_usuario(e, ruta, motor::exportar_xfdf(*d));
}

Resultado<ResultadoImportarXfdf> importar_xfdf(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    // Reading and parsing happen before the edit, so a missing or malformed file returns with the
    // document unchanged.
    BRV_PROBAR(std::string datos, leer_del_usuario(ruta));
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    BRV_PROBAR(auto entradas, con_contexto_de(motor::leer_xfdf(datos), "no se pudieron importar los comentarios de {}", ruta));
    BRV_PROBAR(auto m, medidor(e));
    motor::ResumenXfdf resumen;
    bool nada = false;
    // Si no entra nada (todo bloqueado o ya estaba) no hay paso: la edición se descarta.
    auto hecho = editar_documento(e, id, "Importar comentarios", TipoCambio::Comentarios,
                                  [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                      BRV_PROBAR(resumen, motor::aplicar_xfdf(d, m, entradas));
                                      // Lo leído ya está en el documento: ni el archivo ni sus
                                      // entradas se quedan mientras se vuelve a cargar.
                                      std::vector<motor::EntradaXfdf>().swap(entradas);
                                      // Swapping with a temporary releases the memory at once,
                                      // while clear() would normally keep the capacity. Both
                                      // variables belong to the enclosing function and are empty
                                      // from here on, so nothing after this point may use them,
                                      // and a second run of the lambda would import nothing.
                                      std::string().swap(datos);
                                      // omitidas is left out of the sum: if all 5 entries of a
                                      // file are omitted, the total is 0 and the edit is
                                      // cancelled, yet the result still reports those 5.
                                      nada = resumen.nuevas + resumen.actualizadas + resumen.respuestas +
                                                 resumen.sueltas ==
                                             0;
                                      if (nada) return fallo("sin cambios");
                                      return {};
                                  });
    // As in borrar_tinta, an edit cancelled through nada is not an error.
    if (!hecho && !nada) return std::unexpected(std::move(hecho).error());
    // Described after the edit, so the caller receives the document as it is now.
    BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
    auto n = [](uint64_t x) { return static_cast<uint32_t>(std::min<uint64_t>(x, UINT32_MAX)); };
    // The fields are filled by position and most have the same type, so swapping two of them would
    // compile and report wrong figures.
    return ResultadoImportarXfdf{std::move(info),      n(resumen.nuevas),   n(resumen.actualizadas),
                                 n(resumen.respuestas), n(resumen.omitidas), n(resumen.sueltas)};
}

}  // namespace brevian::app::revision
