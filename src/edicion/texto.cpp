/*
 * Serves the text editor's orders by translating between the motor's paragraph and run types and
 * the view types of the protocol. Each order hands al_motor a closure that finds the document by
 * id, does its work on EstadoMotor and returns either a result or an error, with BRV_PROBAR
 * leaving at the first failure. Reading orders load the page and pass what the motor finds to
 * plain conversion functions. Editing orders go through editar_documento and describe the document
 * only afterwards, so the answer reflects the change. Pages arrive as zero-based 64-bit numbers
 * and are range-checked before being narrowed to 32 bits.
 */
#include "src/edicion/texto.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <unicode/uchar.h>

#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/estilos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "src/al_motor.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::app::edicion_texto {

namespace {

// ¿Solo espacio en blanco de Unicode (o nada)?
bool en_blanco(std::string_view s) {
    // The loop has no increment because siguiente moves i past the character it decodes; an empty
    // string never enters it and counts as blank.
    for (std::size_t i = 0; i < s.size();)
        if (!u_isUWhiteSpace(static_cast<UChar32>(motor::utf8::siguiente(s, i)))) return false;
    return true;
}

}  // namespace

// Builds one view per paragraph, in the same order, so indice equals the position in ps. The text
// box goes out in view space, while marco keeps the motor's page coordinates.
std::vector<ParrafoVista> parrafos_a_vista(const std::vector<motor::ParrafoTexto>& ps,
                                           const ConversorPagina& conv, const Afin& afin) {
    std::vector<ParrafoVista> r;
    r.reserve(ps.size());
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const auto& p = ps[i];
        ParrafoVista v;
        v.indice = i;
        v.afin = afin;
        // El análisis no da párrafos sin líneas ni líneas sin tramos; si llegara uno, se
        // describe con lo que tenga en vez de leer fuera.
        if (p.lineas.empty()) {
            // An entry without lines is still pushed, with only its index and transform; skipping
            // it would leave fewer views than paragraphs.
            r.push_back(std::move(v));
            continue;
        }
        const auto& l1 = p.lineas.front();
        const auto& ln = p.lineas.back();
        v.texto = motor::cadena_de_parrafo(p);
        // The first run of the first line speaks for the whole paragraph: later runs with another
        // size, font or weight do not show here.
        if (!l1.tramos.empty()) {
            const motor::TramoTexto& t = l1.tramos.front();
            v.tam = t.tamano;
            v.fuente = t.fuente;
            v.negrita = t.negrita;
        }
        v.lineas = p.lineas.size();
        v.interlineado = motor::interlineado_de_parrafo(p);
        // The box is estimated from baselines: a quarter of the size below the last one and 0.8 of
        // the size above the first. With a last baseline of 100 at size 12 the bottom is 97; with
        // a first baseline of 130 at size 10 the top is 138.
        Par a = conv.pdf_a_vista(motor::izquierda_de_parrafo(p), ln.base - 0.25f * ln.tamano);
        Par b = conv.pdf_a_vista(motor::derecha_de_parrafo(p), l1.base + 0.8f * l1.tamano);
        // The conversion can change which corner is lower or further left, so the limits are
        // sorted again after it.
        v.caja = {minimo(a[0], b[0]), minimo(a[1], b[1]), maximo(a[0], b[0]), maximo(a[1], b[1])};
        // These values are copied unconverted; mixing them with caja, which is in view space,
        // would give wrong positions.
        v.marco.izq = p.marco_izquierda;
        v.marco.der = p.marco_derecha;
        v.marco.base = l1.base;
        v.marco.fondo = ln.base;
        v.marco.alineacion = motor::nombre_alineacion(p.alineacion);
        v.marco.sangria = p.sangria;
        // Each entry pairs a line's text with its width, right edge minus left: a line from 72 to
        // 300 gives 228.
        for (const auto& l : p.lineas) v.marco.renglones.emplace_back(motor::cadena_de_linea(l), l.derecha - l.izquierda);
        r.push_back(std::move(v));
    }
    return r;
}

// The transform belongs to the page, so it is worked out once and copied into each paragraph's
// view.
Resultado<std::vector<ParrafoVista>> parrafos_pagina(const pdfium::Pagina& p) {
    ConversorPdfium conv(p);
    Afin afin = afin_pagina(conv);
    BRV_PROBAR(auto ps, motor::parrafos_de_pagina(p));
    return parrafos_a_vista(ps, conv, afin);
}

void parrafos(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    al_motor<std::vector<ParrafoVista>>(ctx, std::move(r), [id, pagina](EstadoMotor& e) -> Resultado<std::vector<ParrafoVista>> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        // The content check takes a one-based page, and the strict comparison keeps the +1 from
        // wrapping to 0. If the session yields no document the check is skipped and loading the
        // page below decides the outcome.
        if (auto d = doc->sesion.documento(); d && pagina < UINT32_MAX)
            BRV_PROBAR_VACIO(motor::comprobar_contenido_pagina(**d, static_cast<uint32_t>(pagina) + 1));
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        return parrafos_pagina(p);
    });
}

// Three outcomes: no name gives an empty optional, a known name gives its value, and an unknown
// one is an error. Callers can therefore tell "not specified" from "wrong".
Resultado<std::optional<motor::Alineacion>> leer_alineacion(const std::optional<std::string>& nombre) {
    if (!nombre) return std::optional<motor::Alineacion>{};
    auto a = motor::alineacion_de_nombre(*nombre);
    if (!a) return fallo("alineación desconocida: {}", *nombre);
    return std::optional<motor::Alineacion>{*a};
}

// Counterpart of tramos_a_vista: modelo travels in both directions, so a run sent back still
// points at the page object it came from.
std::vector<motor::TramoNuevo> tramos_nuevos(const std::vector<TramoVista>& tramos) {
    std::vector<motor::TramoNuevo> r;
    r.reserve(tramos.size());
    for (const auto& t : tramos) {
        motor::TramoNuevo n;
        n.texto = t.texto;
        n.modelo = t.estilo.modelo;
        if (t.estilo.familia && !en_blanco(*t.estilo.familia)) n.familia = t.estilo.familia;
        n.color = t.estilo.color;
        n.tam = t.estilo.tam;
        n.negrita = t.estilo.negrita;
        n.cursiva = t.estilo.cursiva;
        n.subrayado = t.estilo.subrayado;
        r.push_back(std::move(n));
    }
    return r;
}

namespace {

// Respuesta de una edición de párrafo ya aplicada al documento.
Resultado<ResultadoEdicionTexto> resultado_edicion(EstadoMotor& e, std::uint32_t id,
                                                   const motor::ResultadoParrafo& r) {
    ResultadoEdicionTexto out;
    // This reads the session's current state, so it has to run after editar_documento has
    // succeeded; called earlier it would describe the document before the edit.
    BRV_PROBAR(out.documento, describir_documento(e, id));
    out.fuente_original = r.fuente_original;
    out.fuente_usada = r.fuente_usada;
    out.sustituida = r.sustituida;
    out.motivo = r.motivo;
    // The missing glyphs come as characters and are joined into one string for the answer.
    out.glifos_ausentes = motor::texto_de_caracteres(r.glifos_ausentes);
    out.lineas_antes = r.lineas_antes;
    out.lineas_despues = r.lineas_despues;
    out.avisos = r.avisos;
    return out;
}

}  // namespace

// Las ediciones cambian el documento de la sesión en su sitio (editar_documento); si algo
// falla, queda como estaba. La vista nueva tras quitar subrayados es la de lo cambiado hasta
// entonces, sin confirmar.
namespace {
// The returned function keeps a reference to e and a copy of id, so it must not outlive the
// EstadoMotor it was made from.
motor::VistaDelDocumento vista_en_curso(EstadoMotor& e, std::uint32_t id) {
    return [&e, id]() -> Resultado<pdfium::Documento> {
        // The document is looked up again on each call, so no pointer to it is held between calls.
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        return doc->sesion.vista_provisional();
    };
}
}  // namespace

void editar_parrafo(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                    std::string texto, std::optional<Terna> caja, std::optional<std::string> alineacion) {
    // The closure captures its arguments by value and takes the text by move, so it does not
    // depend on this function's parameters still existing when it runs.
    al_motor<ResultadoEdicionTexto>(
        ctx, std::move(r),
        [=, texto = std::move(texto)](EstadoMotor& e) -> Resultado<ResultadoEdicionTexto> {
            // The result is discarded: the lookup is here so that an unknown id is reported before
            // a bad alignment or page.
            BRV_PROBAR_VACIO(buscar_documento(e, id));
            motor::OpcionesParrafo op;
            BRV_PROBAR(op.alineacion, leer_alineacion(alineacion));
            op.caja = caja;
            op.recolocar = true;
            // Without this check the cast below would wrap, and page 4294967296 would edit page 0.
            // UINT32_MAX itself passes because nothing is added to the number here.
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            // The inner function receives the document to modify and a pdfium view of it; an error
            // it returns ends the order before any answer is built.
            BRV_PROBAR(auto res, editar_documento(e, id, "Editar texto", TipoCambio::Contenido,
                                                  [&](pdf::Documento& d, const pdfium::Documento& v) {
                                                      return motor::editar_parrafo(*e.pdfium, d, v, vista_en_curso(e, id),
                                                                                   static_cast<uint32_t>(pagina), indice,
                                                                                   texto, op);
                                                  }));
            return resultado_edicion(e, id, res);
        });
}

void editar_parrafo_rico(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                         std::vector<TramoVista> tramos, std::optional<Terna> caja,
                         std::optional<std::string> alineacion, std::optional<float> interlineado) {
    // Same path as editar_parrafo, but the content arrives as styled runs and the line spacing can
    // be set too.
    al_motor<ResultadoEdicionTexto>(
        ctx, std::move(r),
        [=, tramos = std::move(tramos)](EstadoMotor& e) -> Resultado<ResultadoEdicionTexto> {
            BRV_PROBAR_VACIO(buscar_documento(e, id));
            motor::OpcionesParrafo op;
            BRV_PROBAR(op.alineacion, leer_alineacion(alineacion));
            // An absent spacing is handed on as absent, leaving the choice to the motor.
            op.interlineado = interlineado;
            op.caja = caja;
            op.recolocar = true;
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, editar_documento(e, id, "Formato de texto", TipoCambio::Contenido,
                                                  [&](pdf::Documento& d, const pdfium::Documento& v) {
                                                      return motor::editar_parrafo_rico(
                                                          *e.pdfium, d, v, vista_en_curso(e, id),
                                                          static_cast<uint32_t>(pagina), indice, tramos_nuevos(tramos), op);
                                                  }));
            return resultado_edicion(e, id, res);
        });
}

void texto_anadir(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, float x, float base,
                  std::optional<float> ancho, std::string texto, EstiloNuevo estilo,
                  std::optional<std::string> alineacion, std::optional<float> interlineado) {
    // Unlike the paragraph edits there is no index: the new box is placed by x and baseline, with
    // an optional width.
    al_motor<ResultadoTextoNuevo>(
        ctx, std::move(r),
        [=, texto = std::move(texto), estilo = std::move(estilo)](EstadoMotor& e) -> Resultado<ResultadoTextoNuevo> {
            BRV_PROBAR_VACIO(buscar_documento(e, id));
            BRV_PROBAR(std::optional<motor::Alineacion> al, leer_alineacion(alineacion));
            motor::EstiloCuadro est;
            est.familia = estilo.familia;
            est.tamano = estilo.tam;
            est.negrita = estilo.negrita;
            est.cursiva = estilo.cursiva;
            est.subrayado = estilo.subrayado;
            est.color = estilo.color;
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            // A missing alignment becomes left here, whereas the paragraph edits pass the absence
            // on to the motor.
            BRV_PROBAR(auto res, editar_documento(e, id, "Agregar texto", TipoCambio::Contenido,
                                                  [&](pdf::Documento& d, const pdfium::Documento&) {
                                                      return motor::anadir_cuadro_texto(
                                                          d, static_cast<uint32_t>(pagina), x, base, ancho, texto, est,
                                                          al.value_or(motor::Alineacion::Izquierda), interlineado);
                                                  }));
            ResultadoTextoNuevo out;
            BRV_PROBAR(out.documento, describir_documento(e, id));
            out.fuente = res.fuente_usada;
            out.sustituida = res.sustituida;
            out.lineas = res.lineas;
            return out;
        });
}

std::string nombre_visible_fuente(std::string_view nombre) {
    std::string r(motor::quitar_prefijo_subconjunto(nombre));
    // Separators are replaced one for one, not merged: "A--B" keeps two spaces, and a name made
    // only of hyphens ends up blank.
    for (char& c : r)
        if (c == ',' || c == '-') c = ' ';
    return r;
}

namespace {

// Clave que distingue las fuentes de los tramos: el nombre sin etiqueta de subconjunto.
std::string clave_fuente_de_tramo(const motor::TramoTexto& t) {
    return motor::clave_de_fuente(t.fuente_pdf, t.fuente);
}

}  // namespace

// Lists the fonts that carry visible text; the first non-blank run of each font supplies the
// object index, bold and italic of its entry.
std::vector<FuenteDocumento> fuentes_de_tramos(const std::vector<motor::TramoTexto>& tramos) {
    std::vector<FuenteDocumento> r;
    std::set<std::string> claves;
    for (const auto& t : tramos) {
        // Blank runs are dropped before their key is recorded; otherwise a run of spaces could
        // claim the key and hide a later run with real text.
        if (en_blanco(t.texto)) continue;
        // insert reports false in second when the key was already there, which is how repeated
        // fonts are skipped.
        if (!claves.insert(clave_fuente_de_tramo(t)).second) continue;
        std::string nombre = nombre_visible_fuente(t.fuente);
        if (en_blanco(nombre)) continue;
        r.push_back({std::move(nombre), t.indice_objeto, t.negrita, t.cursiva});
    }
    return r;
}

std::vector<std::string> nombres_fuentes_utiles(const std::vector<motor::FuenteCatalogo>& catalogo) {
    std::vector<std::string> r;
    for (const auto& f : catalogo)
        if (f.incluida) r.push_back(f.familia);
    return r;
}

void fuentes_edicion(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    al_motor<FuentesEdicion>(ctx, std::move(r), [id, pagina](EstadoMotor& e) -> Resultado<FuentesEdicion> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        // Stricter than the check in the editing orders because the next call adds 1: UINT32_MAX
        // would wrap to page 0.
        if (pagina >= UINT32_MAX) return fallo("página inexistente");
        BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
        BRV_PROBAR(motor::PaginaEditable ed, motor::pagina_editable(*d, static_cast<uint32_t>(pagina) + 1));
        BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, pagina));
        // The runs are read from the pdfium page together with the parsed editable page, which is
        // passed by pointer and so must stay alive during the call.
        BRV_PROBAR(auto tramos, motor::tramos_de_pagina(pg, &ed));
        FuentesEdicion out;
        out.documento = fuentes_de_tramos(tramos);
        // Orden de bytes (std::string compara como unsigned char), sin repetidos.
        out.libres = nombres_fuentes_utiles(motor::catalogo_fuentes());
        std::sort(out.libres.begin(), out.libres.end());
        // unique only removes neighbouring repeats, so the sort must come first: {B, A, B} becomes
        // {A, B, B} and then {A, B}.
        out.libres.erase(std::unique(out.libres.begin(), out.libres.end()), out.libres.end());
        return out;
    });
}

std::vector<TramoVista> tramos_a_vista(const motor::ParrafoTexto& p, const std::vector<motor::TramoNuevo>& tramos) {
    std::vector<TramoVista> r;
    r.reserve(tramos.size());
    for (const auto& t : tramos) {
        TramoVista v;
        v.texto = t.texto;
        v.estilo.negrita = t.negrita;
        v.estilo.cursiva = t.cursiva;
        v.estilo.subrayado = t.subrayado;
        v.estilo.color = t.color;
        v.estilo.tam = t.tam;
        v.estilo.modelo = t.modelo;
        // The font name is recovered by finding the paragraph run whose object index matches
        // modelo; with no modelo or no match, fuente keeps its default.
        if (t.modelo) {
            bool hallado = false;
            for (const auto& l : p.lineas) {
                for (const auto& a : l.tramos) {
                    if (a.indice_objeto == *t.modelo) {
                        v.estilo.fuente = nombre_visible_fuente(a.fuente);
                        hallado = true;
                        break;
                    }
                }
                // The inner break leaves only the current line's runs; this flag stops the search
                // across lines, so the first match stands.
                if (hallado) break;
            }
        }
        r.push_back(std::move(v));
    }
    return r;
}

void parrafo_rico(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice) {
    al_motor<std::vector<TramoVista>>(ctx, std::move(r), [=](EstadoMotor& e) -> Resultado<std::vector<TramoVista>> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        if (pagina > UINT32_MAX) return fallo("página inexistente");
        BRV_PROBAR(const pdf::Documento* d, doc->sesion.documento());
        // The pair holds the paragraph and its styled runs; the paragraph is needed so that
        // tramos_a_vista can look up font names.
        BRV_PROBAR(auto res, motor::tramos_de_parrafo(*d, doc->pdf(), static_cast<uint32_t>(pagina), indice));
        return tramos_a_vista(res.first, res.second);
    });
}

std::optional<Caja> caja_de_contenido(const pdfium::Pagina& p) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // The limits start inside out, so the first measured object replaces all four; if none is
    // measured, l stays above rr and the final check returns nothing.
    float l = kMax, b = kMax, rr = -kMax, t = -kMax;
    {
        // The pdfium lock covers the object walk, and the enclosing block releases it before the
        // converter is created.
        auto g = p.documento().pdfium().bloquear();
        pdfium::FPDF_PAGE pg = p.crudo(g);
        // There is no count to compare with: pdfium returns null for an index past the last
        // object, and that ends the loop.
        for (int i = 0;; ++i) {
            pdfium::FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(pg, i);
            if (!o) break;
            int tipo = g->FPDFPageObj_GetType(o);
            float x[4], y[4];
            // Text and images can give the four corners of a rotated box; other objects are
            // measured by an upright rectangle.
            if (tipo == pdfium::FPDF_PAGEOBJ_TEXT || tipo == pdfium::FPDF_PAGEOBJ_IMAGE) {
                pdfium::FS_QUADPOINTSF q{};
                // An object that cannot be measured is left out, and the rest still count.
                if (!g->FPDFPageObj_GetRotatedBounds(o, &q)) continue;
                x[0] = q.x1, x[1] = q.x2, x[2] = q.x3, x[3] = q.x4;
                y[0] = q.y1, y[1] = q.y2, y[2] = q.y3, y[3] = q.y4;
            } else {
                float a, bb, c, d;
                if (!g->FPDFPageObj_GetBounds(o, &a, &bb, &c, &d)) continue;
                // Spreads the rectangle over four corners to share the loop below: left 10, bottom
                // 20, right 50, top 80 gives (10,20), (10,80), (50,20) and (50,80).
                x[0] = x[1] = a, x[2] = x[3] = c;
                y[0] = y[2] = bb, y[1] = y[3] = d;
            }
            for (int k = 0; k < 4; ++k) {
                l = minimo(l, x[k]);
                rr = maximo(rr, x[k]);
                b = minimo(b, y[k]);
                t = maximo(t, y[k]);
            }
        }
    }
    // Zero width or height also counts as no area, so a page holding only a perfectly flat box
    // gives nothing. The negated form also rejects NaN limits.
    if (!(l < rr) || !(b < t)) return std::nullopt;
    ConversorPdfium conv(p);
    // Two opposite corners are enough to convert; the minimum and maximum then restore their order
    // in view space.
    Par a = conv.pdf_a_vista(l, b), z = conv.pdf_a_vista(rr, t);
    return Caja{minimo(a[0], z[0]), minimo(a[1], z[1]), maximo(a[0], z[0]), maximo(a[1], z[1])};
}

void caja_contenido(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    // The optional sits inside the result, so a page without content is a successful empty answer,
    // distinct from an error.
    al_motor<std::optional<Caja>>(ctx, std::move(r), [=](EstadoMotor& e) -> Resultado<std::optional<Caja>> {
        BRV_PROBAR_VACIO(buscar_documento(e, id));
        BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, pagina));
        return caja_de_contenido(pg);
    });
}

}  // namespace brevian::app::edicion_texto
