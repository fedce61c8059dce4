/*
 * Carries out redaction, text recognition, office export, removal of hidden data and comparison of
 * PDF files. The functions in ordenes pack their arguments into a closure for al_motor, and that
 * closure calls the function of the same name in conversion, which works on EstadoMotor. There,
 * boxes are translated between view and PDF coordinates, changes go through editar_documento or
 * editar_y_reescribir, and the document is described again after the edit. Failures travel back as
 * Resultado. Comparison also shares two atomic flags, which admit one run at a time and let a
 * separate order cancel it.
 */
#include "src/conversion/ordenes.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "motor/anotaciones/comparar.hpp"
#include "motor/censura/oculto.hpp"
#include "motor/oficina/exportar.hpp"
#include "src/al_motor.hpp"
#include "src/protocolo/vista.hpp"
#include "src/contextos.hpp"
#include "src/descriptor.hpp"
#include "src/documentos/vista_pdfium.hpp"
#include "src/escritura_atomica.hpp"
#include "src/eventos.hpp"
#include "src/servicios/servicios.hpp"

namespace brevian::app::conversion {

namespace fs = std::filesystem;
namespace cen = motor::censura;

namespace {

// Maps by name, so the two enumerations need not share an order. With no default case, the
// compiler can warn when a new value is left out; a number outside the enumeration ends up as
// Correo.
cen::Patron a_motor(Patron p) {
    switch (p) {
        case Patron::Correo: return cen::Patron::Correo;
        case Patron::Telefono: return cen::Patron::Telefono;
        case Patron::DniNie: return cen::Patron::DniNie;
        case Patron::Iban: return cen::Patron::Iban;
        case Patron::Tarjeta: return cen::Patron::Tarjeta;
    }
    return cen::Patron::Correo;
}

// Rounds to the nearest sixteenth of a point, the grid ConversorPdfium works on: 0.1 becomes 1.6,
// then 2, then 0.125.
float a_dieciseisavos(float v) { return std::round(v * 16.0f) / 16.0f; }

}  // namespace

// --- Conversiones ---------------------------------------------------------------------------

Resultado<std::vector<ZonaVista>> marcas_a_vista(EstadoMotor& e, uint32_t id,
                                                 const std::vector<cen::ZonaCensura>& zonas) {
    // Checked apart from the loop because an empty list would load no page and an unknown id would
    // go unnoticed.
    BRV_PROBAR_VACIO(buscar_documento(e, id));
    std::vector<ZonaVista> r;
    r.reserve(zonas.size());
    for (const auto& z : zonas) {
        // ConversorPdfium keeps a reference to the page, so p has to outlive conv; both last one
        // turn of the loop. A single page that cannot be loaded fails the whole conversion, with
        // no partial list.
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, z.pagina));
        ConversorPdfium conv(p);
        ZonaVista v{z.pagina, {}, z.texto};
        v.cajas.reserve(z.cajas.size());
        for (const auto& c : z.cajas) v.cajas.push_back(caja_a_vista(conv, c));
        r.push_back(std::move(v));
    }
    return r;
}

// The inverse of marcas_a_vista, with the same all-or-nothing rule: censura_marcar gets either
// every zone converted or an error, before it touches the document. Order and text of the zones
// are kept.
Resultado<std::vector<cen::ZonaCensura>> zonas_a_pdf(EstadoMotor& e, uint32_t id, const std::vector<ZonaVista>& zonas) {
    BRV_PROBAR_VACIO(buscar_documento(e, id));
    std::vector<cen::ZonaCensura> r;
    r.reserve(zonas.size());
    for (const auto& z : zonas) {
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, z.pagina));
        ConversorPdfium conv(p);
        cen::ZonaCensura c{z.pagina, {}, z.texto};
        c.cajas.reserve(z.cajas.size());
        for (const auto& k : z.cajas) c.cajas.push_back(caja_a_pdf(conv, k));
        r.push_back(std::move(c));
    }
    return r;
}

std::vector<PalabraDudosa> palabras_ocr_a_vista(EstadoMotor& e, uint32_t id,
                                                const std::vector<motor::ocr::PalabraDudosa>& dudosas) {
    std::vector<PalabraDudosa> r;
    r.reserve(dudosas.size());
    for (const auto& d : dudosas) {
        auto p = pagina_documento(e, id, d.pagina);
        // Unlike in marcas_a_vista, a page that fails to load only loses its words. By now the
        // recognition has already been applied, and these boxes are extra information about it.
        if (!p) continue;
        // La caja ya está en la página mostrada (giro y caja visible aplicados), con el
        // origen abajo: basta voltear y.
        const float H = p->alto();
        const auto& c = d.palabra.caja;
        // With H = 800, the box {100, 700, 200, 720} becomes {100, 100, 200, 80}: flipping y
        // reverses which of the two values is larger, so the result goes through normalizar.
        Caja v = normalizar({c[0], H - c[1], c[2], H - c[3]});
        for (float& x : v) x = a_dieciseisavos(x);
        r.push_back({d.pagina, d.palabra.texto, d.palabra.confianza, v});
    }
    return r;
}

// --- Censura --------------------------------------------------------------------------------

Resultado<std::vector<ZonaVista>> censura_buscar(EstadoMotor& e, uint32_t id, const std::optional<std::string>& texto,
                                                 const std::vector<Patron>& patrones, bool mayusculas,
                                                 bool palabras_completas) {
    cen::Busqueda b;
    // Trimming only decides whether there is a text to search for. Text made of blanks is ignored,
    // leaving just the patterns, while any other text is searched for exactly as it came, outer
    // blanks included.
    if (texto && !busqueda::recortar_blancos(*texto).empty()) b.texto = *texto;
    for (Patron p : patrones) b.patrones.push_back(a_motor(p));
    b.mayusculas = mayusculas;
    b.palabras_completas = palabras_completas;
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    // The object model is optional here: if it cannot be obtained, the search goes on with a null
    // pointer and the PDFium document alone.
    auto modelo = doc->sesion.documento();
    BRV_PROBAR(auto aciertos, cen::buscar_para_censura(doc->pdf(), b, modelo ? *modelo : nullptr));
    return marcas_a_vista(e, id, aciertos);
}

Resultado<InfoDocumento> censura_marcar(EstadoMotor& e, uint32_t id, const std::vector<ZonaVista>& zonas,
                                        const AparienciaCensura& apariencia, const std::string& autor) {
    // The zones are converted before the edit begins, so a bad page number ends the order with the
    // document unchanged. The variable pdf does not get in the way of pdf::Documento below, since
    // a name before :: is looked up only among namespaces and types.
    BRV_PROBAR(auto pdf, zonas_a_pdf(e, id, zonas));
    cen::Apariencia a{apariencia.relleno, apariencia.texto, apariencia.tamano};
    BRV_PROBAR_VACIO(editar_documento(e, id, "Marcar para censurar", TipoCambio::Contenido,
                                      [&](pdf::Documento& d, const pdfium::Documento&) {
                                          return cen::marcar_censura(d, pdf, a, autor);
                                      }));
    // Described after the edit, so that the answer reflects the document with its new marks.
    return describir_documento(e, id);
}

Resultado<std::vector<ZonaVista>> censura_marcadas(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    // Here the object model is required, because the marks are read from it; a failure is returned
    // instead of being replaced by null as in censura_buscar.
    BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
    BRV_PROBAR(auto zonas, cen::zonas_marcadas(*d));
    return marcas_a_vista(e, id, zonas);
}

Resultado<ResultadoCensura> censura_aplicar(EstadoMotor& e, uint32_t id) {
    const pdfium::Pdfium& pdfium = *e.pdfium;
    // This and quitar_oculto are the edits that go through editar_y_reescribir; marking and the
    // two recognition edits use editar_documento. The closure receives both the object model to
    // change and the PDFium view of the document.
    BRV_PROBAR(cen::InformeCensura inf,
               editar_y_reescribir(e, id, "Censurar", TipoCambio::Contenido,
                                [&](pdf::Documento& d, const pdfium::Documento& vista) {
                                    return cen::aplicar_censura(pdfium, d, vista);
                                }));
    BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
    // Filled by position, so the values must follow the field order of InformeCensura. Two
    // counters swapped here could still compile and would report wrong figures.
    InformeCensura informe{inf.glifos_eliminados,   inf.operadores_eliminados_enteros, inf.imagenes_modificadas,
                           inf.imagenes_eliminadas, inf.trazados_eliminados,          inf.anotaciones_eliminadas,
                           std::move(inf.avisos)};
    return ResultadoCensura{std::move(info), std::move(informe)};
}

// --- OCR ------------------------------------------------------------------------------------

Resultado<ResultadoOcr> ocr_reconocer(EstadoMotor& e, uint32_t id, const std::string& idiomas,
                                      const std::optional<ListaPaginas>& paginas, bool forzar,
                                      std::optional<float> ppp) {
    motor::ocr::PeticionOcr pet;
    pet.idiomas = idiomas;
    if (paginas) pet.paginas = std::vector<uint64_t>(paginas->begin(), paginas->end());
    // 300 applies only when the caller gives no value; a given one is passed on unchanged.
    pet.ppp = ppp.value_or(300.0f);
    pet.forzar = forzar;
    // Los permisos antes del reconocimiento, que puede durar minutos: no se tira ese trabajo.
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Contenido));
    const pdfium::Pdfium& pdfium = *e.pdfium;
    BRV_PROBAR(motor::ocr::InformeOcr inf,
               editar_documento(e, id, "Reconocer texto", TipoCambio::Contenido,
                                [&](pdf::Documento& d, const pdfium::Documento& vista) {
                                    return motor::ocr::reconocer_texto(pdfium, d, vista, pet);
                                }));
    ResultadoOcr r;
    // Comes after the edit, because it loads pages of the document by id to learn their height. It
    // cannot fail as a whole: words on pages that do not load are left out.
    r.dudosas = palabras_ocr_a_vista(e, id, inf.dudosas);
    BRV_PROBAR(r.documento, describir_documento(e, id));
    r.paginas_procesadas = std::move(inf.paginas_procesadas);
    r.paginas_omitidas = std::move(inf.paginas_omitidas);
    r.palabras = inf.palabras;
    r.confianza_media = inf.confianza_media;
    return r;
}

Resultado<InfoDocumento> ocr_quitar(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR_VACIO(editar_documento(e, id, "Quitar texto reconocido", TipoCambio::Contenido,
                                      [&](pdf::Documento& d, const pdfium::Documento&) {
                                          return motor::ocr::quitar_texto_reconocido(d);
                                      }));
    return describir_documento(e, id);
}

// --- Exportación a oficina -------------------------------------------------------------------

Resultado<void> exportar_oficina(EstadoMotor& e, uint32_t id, const std::string& formato, const std::string& ruta,
                                 const std::optional<ListaPaginas>& paginas, bool imagenes) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    auto f = motor::oficina::formato_oficina(formato);
    // The cheap checks (format, copy permission, destination, pages) all come before the export,
    // so a refused request costs no conversion and writes nothing.
    if (!f) return fallo("formato desconocido: {}", formato);
    // Sacar el texto a otro archivo es copiarlo: un documento que no lo deja no sale.
    BRV_PROBAR_VACIO(servicios::copia_permitida(*doc));
    const fs::path destino(ruta);
    BRV_PROBAR_VACIO(servicios::no_es_documento_abierto(e, destino));
    // Las páginas pedidas existen y la lista tiene un tope: ni un documento vacío dado por
    // bueno ni una página repetida sin fin.
    if (paginas) BRV_PROBAR_VACIO(paginas_admisibles(*paginas, doc->pdf().paginas()));
    motor::oficina::OpcionesModelo o;
    // Without a list, o.paginas keeps its initial value. With one, the numbers are copied in the
    // order given, already checked against the page count.
    if (paginas) o.paginas = std::vector<uint64_t>(paginas->begin(), paginas->end());
    o.imagenes = imagenes;
    o.fijas = true;
    // As in censura_buscar, a document without an object model is still exported, with a null
    // pointer in its place.
    auto objetos = doc->sesion.documento();
    // The whole result is built in memory first. If the export fails, the function ends here and
    // the destination file has not been touched.
    BRV_PROBAR(std::string datos, motor::oficina::exportar(*f, doc->pdf(), objetos ? *objetos : nullptr, o));
    return escribir_archivo_atomico(destino, datos);
}

// --- Información oculta ---------------------------------------------------------------------

Resultado<std::vector<std::string>> examinar_oculto(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
    return cen::examinar_oculto(*d);
}

Resultado<ResultadoQuitarOculto> quitar_oculto(EstadoMotor& e, uint32_t id, const OpcionesOculto& o) {
    // Also filled by position: the order must match the fields of cen::Opciones. A swapped pair
    // could compile and remove a kind of data the user wanted to keep.
    cen::Opciones op{o.metadatos,     o.adjuntos,     o.marcadores,     o.comentarios, o.formularios,
                     o.javascript_y_acciones, o.enlaces, o.capas_ocultas, o.datos_privados, o.miniaturas};
    BRV_PROBAR(std::vector<std::string> eliminado,
               editar_y_reescribir(e, id, "Quitar información oculta", TipoCambio::Contenido,
                                [&](pdf::Documento& d, const pdfium::Documento&) { return cen::quitar_oculto(d, op); }));
    BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
    return ResultadoQuitarOculto{std::move(info), std::move(eliminado)};
}

// --- Comparación -----------------------------------------------------------------------------

namespace {

// Solo archivos normales: una carpeta, un dispositivo o una tubería no se leen enteros.
Resultado<std::string> leer_para_comparar(const std::string& ruta) {
    const fs::path p(ruta);
    std::error_code ec;
    // A path that does not exist passes this check on purpose of the first condition, and
    // leer_archivo then supplies the system's own message. Links are followed, so a link to a
    // normal file is accepted.
    if (fs::exists(p, ec) && !fs::is_regular_file(p, ec))
        return fallo("no se pudo leer {}: no es un archivo normal", ruta);
    auto r = leer_archivo(p);
    if (!r) return con_contexto(std::move(r).error(), formatear("no se pudo leer {}", ruta));
    return r;
}

// Only the last extension goes: "/tmp/informe.v2.pdf" gives "informe.v2".
std::string tronco(const std::string& ruta) { return texto_de_ruta(fs::path(ruta).filename().stem()); }

// A difference may have a place in just one of the two documents; the missing side stays empty
// instead of becoming page 0 with no boxes.
std::optional<LugarDiferencia> lugar(const std::optional<motor::CajasLinea>& c) {
    if (!c) return std::nullopt;
    return LugarDiferencia{c->pagina, c->cajas};
}

ResultadoComparacion a_vista(const motor::ResultadoComparacion& r) {
    ResultadoComparacion v;
    v.cambios.reserve(r.cambios.size());
    // The cast copies the number of the enumeration, so TipoDiferencia must keep the same values
    // as its counterpart in the engine. Unlike the switch in a_motor, nothing here would reveal a
    // mismatch.
    for (const auto& d : r.cambios)
        v.cambios.push_back({static_cast<TipoDiferencia>(d.tipo), d.texto_antes, d.texto_despues, lugar(d.antes),
                             lugar(d.despues)});
    v.paginas_antes = r.paginas_antes;
    v.paginas_despues = r.paginas_despues;
    v.insertados = r.insertados;
    v.eliminados = r.eliminados;
    v.sustituidos = r.sustituidos;
    v.visuales = r.visuales;
    return v;
}

}  // namespace

Resultado<RespuestaComparacion> comparar_archivos(EstadoMotor& e, const std::string& antes, const std::string& despues,
                                                  bool solo_texto, bool anotar, const motor::ProgresoComparacion& progreso) {
    // Both files are held in memory in full, because their bytes are used twice: to compare and,
    // if asked for, to produce the annotated copies.
    BRV_PROBAR(std::string a, leer_para_comparar(antes));
    BRV_PROBAR(std::string d, leer_para_comparar(despues));
    BRV_PROBAR(motor::ResultadoComparacion res, motor::comparar_archivos_pdf(*e.pdfium, a, d, solo_texto, progreso));
    // a_vista copies the changes rather than moving them, since res.cambios is needed again for
    // the annotations. The two documents stay empty unless annotation is requested.
    RespuestaComparacion r{a_vista(res), std::nullopt, std::nullopt};
    if (!anotar) return r;
    BRV_PROBAR(auto copias, motor::anotar_diferencias_pdf(*e.pdfium, a, d, res.cambios, progreso));
    a.clear();
    d.clear();
    // Las copias ya registradas salen de la tabla si algo falla después: nadie recibiría su id.
    std::vector<uint32_t> nuevos;
    // Removes whatever has been registered so far and passes on the original error. If the second
    // registration fails, nuevos holds only the first id; if a description fails, it holds both.
    auto deshacer = [&](Error err) -> Resultado<RespuestaComparacion> {
        for (uint32_t id : nuevos) quitar_documento(e, id);
        return std::unexpected(std::move(err));
    };
    auto ra = registrar_documento(e, std::move(copias.first), std::nullopt, tronco(antes) + " (antes, comparado).pdf",
                                  std::nullopt, std::nullopt);
    if (!ra) return deshacer(std::move(ra).error());
    // Noted at once after registering, because deshacer only knows the ids in this list; any step
    // placed in between could leave a document behind on failure.
    nuevos.push_back(*ra);
    auto rd = registrar_documento(e, std::move(copias.second), std::nullopt,
                                  tronco(despues) + " (después, comparado).pdf", std::nullopt, std::nullopt);
    if (!rd) return deshacer(std::move(rd).error());
    nuevos.push_back(*rd);
    auto ia = describir_documento(e, *ra);
    if (!ia) return deshacer(std::move(ia).error());
    auto id = describir_documento(e, *rd);
    if (!id) return deshacer(std::move(id).error());
    // Assigned only once both descriptions have succeeded, so an answer carries both documents or
    // neither.
    r.antes = std::move(*ia);
    r.despues = std::move(*id);
    return r;
}

// --- Órdenes --------------------------------------------------------------------------------

namespace ordenes {

void censura_buscar(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::string> texto,
                    std::vector<Patron> patrones, bool mayusculas, bool palabras_completas) {
    // The closure owns its arguments, moved in from the parameters, so it does not depend on this
    // call still being active when it runs.
    al_motor<std::vector<ZonaVista>>(ctx, std::move(r),
                                     [id, texto = std::move(texto), patrones = std::move(patrones), mayusculas,
                                      palabras_completas](EstadoMotor& e) {
                                         // The conversion:: prefix is required: inside ordenes,
                                         // the bare name would find this function, which has other
                                         // parameters, and hide the one that does the work.
                                         return conversion::censura_buscar(e, id, texto, patrones, mayusculas,
                                                                           palabras_completas);
                                     });
}

void censura_marcar(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<ZonaVista> zonas,
                    AparienciaCensura apariencia, std::string autor) {
    // Everything is captured by value, and as the closure is not mutable its captures are
    // constant, which suits the const references that conversion::censura_marcar takes.
    al_motor<InfoDocumento>(ctx, std::move(r),
                            [id, zonas = std::move(zonas), apariencia = std::move(apariencia),
                             autor = std::move(autor)](EstadoMotor& e) {
                                return conversion::censura_marcar(e, id, zonas, apariencia, autor);
                            });
}

void censura_marcadas(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<ZonaVista>>(ctx, std::move(r),
                                     [id](EstadoMotor& e) { return conversion::censura_marcadas(e, id); });
}

void censura_aplicar(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<ResultadoCensura>(ctx, std::move(r), [id](EstadoMotor& e) { return conversion::censura_aplicar(e, id); });
}

void ocr_reconocer(Contexto& ctx, Respuesta r, std::uint32_t id, std::string idiomas, std::optional<ListaPaginas> paginas,
                   bool forzar, std::optional<float> ppp) {
    // The page list and the resolution stay optional up to conversion::ocr_reconocer, which is
    // where the default is chosen.
    al_motor<ResultadoOcr>(ctx, std::move(r),
                           [id, idiomas = std::move(idiomas), paginas = std::move(paginas), forzar, ppp](EstadoMotor& e) {
                               return conversion::ocr_reconocer(e, id, idiomas, paginas, forzar, ppp);
                           });
}

void ocr_quitar(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return conversion::ocr_quitar(e, id); });
}

void exportar_oficina(Contexto& ctx, Respuesta r, std::uint32_t id, std::string formato, std::string ruta,
                      std::optional<ListaPaginas> paginas, bool imagenes) {
    // There is no value to return: the result is the file written at ruta, and the answer only
    // tells success from failure.
    al_motor<void>(ctx, std::move(r),
                   [id, formato = std::move(formato), ruta = std::move(ruta), paginas = std::move(paginas),
                    imagenes](EstadoMotor& e) {
                       return conversion::exportar_oficina(e, id, formato, ruta, paginas, imagenes);
                   });
}

void examinar_oculto(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<std::vector<std::string>>(ctx, std::move(r), [id](EstadoMotor& e) { return conversion::examinar_oculto(e, id); });
}

void quitar_oculto(Contexto& ctx, Respuesta r, std::uint32_t id, OpcionesOculto opciones) {
    al_motor<ResultadoQuitarOculto>(ctx, std::move(r),
                                    [id, opciones](EstadoMotor& e) { return conversion::quitar_oculto(e, id, opciones); });
}

namespace {

// La comparación en curso (una como mucho) y si se ha pedido pararla.
std::atomic<bool> comparando{false};
// Set by comparacion_cancelar and read on each progress call. It is not cleared when a run ends
// but when the next one starts.
std::atomic<bool> cancelar_comparacion{false};

// These texts travel in the progress event, so whoever listens depends on their exact spelling.
const char* nombre_fase(motor::FaseComparacion f) {
    switch (f) {
        case motor::FaseComparacion::TextoAntes: return "texto_antes";
        case motor::FaseComparacion::TextoDespues: return "texto_despues";
        case motor::FaseComparacion::Imagenes: return "imagenes";
        case motor::FaseComparacion::Anotaciones: return "anotaciones";
    }
    return "texto_antes";
}

// Un evento por página, como mucho cada décima de segundo, y el de la última de cada fase.
motor::ProgresoComparacion progreso_comparacion() {
    using Reloj = std::chrono::steady_clock;
    // The closure carries its own state between calls, hence mutable. The phase starts empty,
    // which differs from every real phase, so the first call emits whatever the clock says.
    return [ultimo = Reloj::time_point{}, fase = std::optional<motor::FaseComparacion>()](
               motor::FaseComparacion f, uint64_t pagina, uint64_t paginas) mutable {
        // Returning false is how the comparison is asked to stop. A cancellation therefore takes
        // effect at the next progress call, not in the middle of a page, and that call emits no
        // event.
        if (cancelar_comparacion.load()) return false;
        const auto ahora = Reloj::now();
        // For calls of one phase at 0, 40 and 120 ms, the first and third emit and the second does
        // not, as only 40 ms have passed. The last page emits without waiting.
        if (f != fase || pagina == paginas || ahora - ultimo >= std::chrono::milliseconds(100)) {
            fase = f;
            ultimo = ahora;
            emitir_evento("comparacion-progreso", json::Json{{"fase", nombre_fase(f)}, {"pagina", pagina}, {"paginas", paginas}});
        }
        return true;
    };
}

}  // namespace

void comparar_archivos(Contexto& ctx, Respuesta r, std::string antes, std::string despues, bool solo_texto, bool anotar) {
    // Dos a la vez se disputarían la memoria (cada una tiene los dos documentos y sus copias
    // anotadas) y la página, que espera una sola.
    if (comparando.exchange(true)) {
        // exchange reads and sets the flag in one step, so two simultaneous requests cannot both
        // see it free. The flag stays set on this exit because it belongs to the run already in
        // progress.
        r.error("ya hay una comparación en curso");
        return;
    }
    // Cleared only after winning the flag. Done earlier, a rejected request would wipe out a
    // cancellation meant for the comparison in progress.
    cancelar_comparacion = false;
    // Se suelta antes de responder (la página puede pedir otra en cuanto tiene el resultado),
    // o al soltar la orden si no llega a correr.
    std::shared_ptr<void> en_curso(nullptr, [](void*) { comparando = false; });
    // The pointer holds nothing; what matters is its deleter, which std::shared_ptr runs even for
    // null once the last owner is gone. Moving it into the closure ties the flag to the closure's
    // life, whether or not it runs.
    al_motor<RespuestaComparacion>(ctx, std::move(r),
                                   [antes = std::move(antes), despues = std::move(despues), solo_texto, anotar,
                                    en_curso = std::move(en_curso)](EstadoMotor& e) mutable {
                                       auto hecho = conversion::comparar_archivos(e, antes, despues, solo_texto, anotar,
                                                                                  progreso_comparacion());
                                       // Needs the closure to be mutable. It releases only this
                                       // owner: if another copy of the closure were alive, the
                                       // flag would stay set until that one was gone too. The
                                       // result is kept in hecho so that this can happen before
                                       // returning it.
                                       en_curso.reset();
                                       return hecho;
                                   });
}

void comparacion_cancelar(Contexto&, Respuesta r) {
    // With no comparison in progress the request has no effect. The answer is the same in both
    // cases and does not wait for the comparison to stop.
    if (comparando.load()) cancelar_comparacion = true;
    r.nulo();
}

}  // namespace ordenes

}  // namespace brevian::app::conversion
