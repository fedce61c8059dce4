/*
 * Runs the text commands of a page: listing paragraphs and fonts, rewriting a paragraph, adding a
 * text box and measuring the content. Each handler passes a lambda to al_motor, which runs it on
 * EstadoMotor and replies with its value or error. The editing handlers share one path: find the
 * document, check the arguments, let a motor function build new bytes, give those to
 * aplicar_edicion, then describe the result. The reading handlers convert what the motor finds on
 * the page into view structures. Boxes pass through ConversorPdfium, which maps points between
 * page and view coordinates under the PDFium lock.
 */
#include "src/comandos/edicion_texto.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "motor/src/analisis/pagina_editable.hpp"
#include "motor/src/edicion/parrafo.hpp"
#include "motor/src/edicion/subrayados.hpp"
#include "motor/src/fuentes/catalogo.hpp"
#include "motor/src/utf8.hpp"
#include "motor/src/winansi.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::app::edicion_texto {

namespace {

// Declared early because editar_parrafo_rico uses it well before its definition.
bool en_blanco(std::string_view s);

// T can't be void here, since the success branch always dereferences res. The callback keeps its
// own copy of r, so the reply can be sent after the handler has returned.
template <class T, class F>
void al_motor(Contexto& ctx, Respuesta r, F trabajo) {
    if (!ctx.motor) {
        r.error(kMotorDetenido);
        return;
    }
    ejecutar_en_motor<T>(*ctx.motor, std::move(trabajo), [r](RespuestaMotor<T> res) mutable {
        if (!res)
            r.error(std::move(res).error());
        else
            r.valor(*res);
    });
}

}  // namespace

Par ConversorPdfium::pdf_a_vista(float x, float y) const {
    auto g = p_.documento().pdfium().bloquear();
    int w = lado_dispositivo(p_.ancho()), h = lado_dispositivo(p_.alto());
    int dx = 0, dy = 0;
    // PDFium returns whole device units, which are read here as sixteenths of a view unit. A dx of
    // 1001 becomes 62.5625, so results move in steps of 0.0625 instead of whole units. The lock g
    // has to stay held while the raw page handle is in use.
    g->FPDF_PageToDevice(p_.crudo(g), 0, 0, w, h, 0, x, y, &dx, &dy);
    return {static_cast<float>(dx) / 16.0f, static_cast<float>(dy) / 16.0f};
}

Par ConversorPdfium::vista_a_pdf(float x, float y) const {
    auto g = p_.documento().pdfium().bloquear();
    int w = lado_dispositivo(p_.ancho()), h = lado_dispositivo(p_.alto());
    double px = 0, py = 0;
    // The inverse of pdf_a_vista takes integers too, so the input is scaled by 16 and rounded
    // first. An x of 62.53 gives 1000.48, goes in as 1000 and therefore stands for 62.5: a round
    // trip is close but not exact.
    g->FPDF_DeviceToPage(p_.crudo(g), 0, 0, w, h, 0, saturar(redondear(x * 16)), saturar(redondear(y * 16)),
                         &px, &py);
    return {static_cast<float>(px), static_cast<float>(py)};
}

std::vector<ParrafoVista> parrafos_a_vista(const std::vector<motor::ParrafoTexto>& ps,
                                           const ConversorPagina& conv, const Afin& afin) {
    std::vector<ParrafoVista> r;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const auto& p = ps[i];
        // Every paragraph must have at least one line, and its first line at least one run,
        // because front() and back() are called unchecked. Size, font and bold are taken from that
        // first run alone, even if later runs differ.
        const auto& l1 = p.lineas.front();
        const auto& ln = p.lineas.back();
        const motor::TramoTexto& t = l1.tramos.front();
        ParrafoVista v;
        v.indice = i;
        v.texto = motor::cadena_de_parrafo(p);
        v.tam = t.tamano;
        v.fuente = t.fuente;
        v.negrita = t.negrita;
        v.lineas = p.lineas.size();
        v.interlineado = motor::interlineado_de_parrafo(p);
        // The box is estimated from baselines: a quarter of the size below the last one and 0.8 of
        // the size above the first. A single line of size 12 at base 700 spans 697 to 709.6 in
        // page units.
        Par a = conv.pdf_a_vista(motor::izquierda_de_parrafo(p), ln.base - 0.25f * ln.tamano);
        Par b = conv.pdf_a_vista(motor::derecha_de_parrafo(p), l1.base + 0.8f * l1.tamano);
        // The conversion can flip an axis, as page y grows upwards, so the corners are sorted
        // again to keep the smaller values first.
        v.caja = {minimo(a[0], b[0]), minimo(a[1], b[1]), maximo(a[0], b[0]), maximo(a[1], b[1])};
        // Unlike caja, marco keeps the paragraph's values without passing them through conv. Each
        // entry of renglones pairs a line's text with its width, right edge minus left edge.
        v.marco.izq = p.marco_izquierda;
        v.marco.der = p.marco_derecha;
        v.marco.base = l1.base;
        v.marco.fondo = ln.base;
        v.marco.alineacion = motor::nombre_alineacion(p.alineacion);
        v.marco.sangria = p.sangria;
        for (const auto& l : p.lineas) v.marco.renglones.emplace_back(motor::cadena_de_linea(l), l.derecha - l.izquierda);
        v.afin = afin;
        r.push_back(std::move(v));
    }
    return r;
}

Resultado<std::vector<ParrafoVista>> parrafos_pagina(const pdfium::Pagina& p) {
    ConversorPdfium conv(p);
    Afin afin = afin_pagina(conv);
    BRV_PROBAR(auto ps, motor::parrafos_de_pagina(p));
    return parrafos_a_vista(ps, conv, afin);
}

void parrafos(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    al_motor<std::vector<ParrafoVista>>(ctx, std::move(r), [id, pagina](EstadoMotor& e) -> Resultado<std::vector<ParrafoVista>> {
        BRV_PROBAR(pdfium::Pagina p, pagina_documento(e, id, pagina));
        return parrafos_pagina(p);
    });
}

namespace {

// Alineación y caja de un párrafo editado.
Resultado<motor::OpcionesParrafo> opciones_parrafo(const std::optional<std::string>& alineacion,
                                                   const std::optional<Terna>& caja) {
    motor::OpcionesParrafo op;
    if (alineacion) {
        auto a = motor::alineacion_de_nombre(*alineacion);
        if (!a) return fallo("alineación desconocida: {}", *alineacion);
        op.alineacion = *a;
    }
    if (caja) op.caja = *caja;
    return op;
}

// Respuesta de una edición de párrafo ya aplicada al documento.
Resultado<ResultadoEdicionTexto> resultado_edicion(EstadoMotor& e, std::uint32_t id,
                                                   const motor::ResultadoParrafo& r) {
    ResultadoEdicionTexto out;
    // The description is read from e at this moment, so callers must run aplicar_edicion first or
    // the reply would describe the document before the edit.
    BRV_PROBAR(out.documento, describir_documento(e, id));
    out.fuente_original = r.fuente_original;
    out.fuente_usada = r.fuente_usada;
    out.sustituida = r.sustituida;
    out.motivo = r.motivo;
    out.glifos_ausentes = motor::texto_de_caracteres(r.glifos_ausentes);
    out.lineas_antes = r.lineas_antes;
    out.lineas_despues = r.lineas_despues;
    out.avisos = r.avisos;
    return out;
}

}  // namespace

void editar_parrafo(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                    std::string texto, std::optional<Terna> caja, std::optional<std::string> alineacion) {
    // The lambda runs on the engine's side, so it captures its arguments by value and nothing in
    // it refers to the handler's parameters. aplicar_edicion is reached only once the lookup, the
    // options and the rewriting have all succeeded; a failure in any of them ends the lambda with
    // the document's new bytes never handed over.
    al_motor<ResultadoEdicionTexto>(
        ctx, std::move(r),
        [=, texto = std::move(texto)](EstadoMotor& e) -> Resultado<ResultadoEdicionTexto> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            BRV_PROBAR(motor::OpcionesParrafo op, opciones_parrafo(alineacion, caja));
            // The page arrives as 64 bits and is narrowed below. Without this check, 4294967296
            // would turn into 0 and the edit would land on the first page.
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, motor::editar_parrafo_pdf(*e.pdfium, doc->bytes(), static_cast<uint32_t>(pagina),
                                                           indice, texto, op));
            BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(res.first), "Editar texto", TipoCambio::Contenido));
            return resultado_edicion(e, id, res.second);
        });
}

void editar_parrafo_rico(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                         std::vector<TramoVista> tramos, std::optional<Terna> caja,
                         std::optional<std::string> alineacion, std::optional<float> interlineado) {
    al_motor<ResultadoEdicionTexto>(
        ctx, std::move(r),
        [=, tramos = std::move(tramos)](EstadoMotor& e) -> Resultado<ResultadoEdicionTexto> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            BRV_PROBAR(motor::OpcionesParrafo op, opciones_parrafo(alineacion, caja));
            op.interlineado = interlineado;
            std::vector<motor::TramoNuevo> nuevos;
            for (const auto& t : tramos) {
                motor::TramoNuevo n;
                n.texto = t.texto;
                // modelo is an object index of the kind tramos_a_vista puts in the style it
                // returns, so a run read by parrafo_rico can be sent back still naming the object
                // it came from.
                n.modelo = t.estilo.modelo;
                // A family that is empty or only spaces counts as not given, leaving n.familia
                // unset rather than asking for a font with a blank name.
                if (t.estilo.familia && !en_blanco(*t.estilo.familia)) n.familia = t.estilo.familia;
                n.color = t.estilo.color;
                n.tam = t.estilo.tam;
                n.negrita = t.estilo.negrita;
                n.cursiva = t.estilo.cursiva;
                n.subrayado = t.estilo.subrayado;
                nuevos.push_back(std::move(n));
            }
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, motor::editar_parrafo_rico_pdf(*e.pdfium, doc->bytes(), static_cast<uint32_t>(pagina), indice,
                                                                std::move(nuevos), op));
            BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(res.first), "Formato de texto", TipoCambio::Contenido));
            return resultado_edicion(e, id, res.second);
        });
}

void texto_anadir(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, float x, float base,
                  std::optional<float> ancho, std::string texto, EstiloNuevo estilo,
                  std::optional<std::string> alineacion, std::optional<float> interlineado) {
    al_motor<ResultadoTextoNuevo>(
        ctx, std::move(r),
        [=, texto = std::move(texto), estilo = std::move(estilo)](EstadoMotor& e) -> Resultado<ResultadoTextoNuevo> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            // Stays empty when the caller names no alignment, and is passed on that way, so the
            // choice is left to anadir_cuadro_texto_pdf. A name that is given but unknown fails
            // before any bytes are built.
            std::optional<motor::Alineacion> al;
            if (alineacion) {
                al = motor::alineacion_de_nombre(*alineacion);
                if (!al) return fallo("alineación desconocida: {}", *alineacion);
            }
            motor::EstiloCuadro est;
            est.familia = estilo.familia;
            est.tamano = estilo.tam;
            est.negrita = estilo.negrita;
            est.cursiva = estilo.cursiva;
            est.subrayado = estilo.subrayado;
            est.color = estilo.color;
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, motor::anadir_cuadro_texto_pdf(doc->bytes(), static_cast<uint32_t>(pagina), x, base, ancho,
                                                                texto, est, al, interlineado));
            BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(res.first), "Agregar texto", TipoCambio::Contenido));
            ResultadoTextoNuevo out;
            BRV_PROBAR(out.documento, describir_documento(e, id));
            out.fuente = res.second.fuente_usada;
            out.sustituida = res.second.sustituida;
            out.lineas = res.second.lineas;
            return out;
        });
}

std::string nombre_visible_fuente(std::string_view nombre) {
    // A PDF subset tag is six letters and a plus sign, so a name shorter than eight characters
    // can't hold a tag and a font name. "Foo-Bar", with seven, skips the prefix step and only has
    // its hyphen replaced, giving "Foo Bar".
    std::string r(nombre.size() >= 8 ? motor::quitar_prefijo_subconjunto(nombre) : nombre);
    for (char& c : r)
        if (c == ',' || c == '-') c = ' ';
    return r;
}

namespace {
// An empty string counts as blank too, since the search finds nothing in it.
bool en_blanco(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos;
}
}  // namespace

void fuentes_edicion(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    al_motor<FuentesEdicion>(ctx, std::move(r), [id, pagina](EstadoMotor& e) -> Resultado<FuentesEdicion> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        // The limit itself is refused here, unlike in the editing handlers, because 1 is added
        // after the cast: 4294967295 would wrap round to 0. pagina_editable_pdf takes a number one
        // higher than the index that pagina_documento gets.
        if (pagina >= UINT32_MAX) return fallo("página inexistente");
        BRV_PROBAR(motor::PaginaEditable ed, motor::pagina_editable_pdf(doc->bytes(), static_cast<uint32_t>(pagina) + 1));
        BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, pagina));
        BRV_PROBAR(auto tramos, motor::tramos_de_pagina(pg, &ed));
        FuentesEdicion out;
        std::set<std::string> claves;
        for (const auto& t : tramos) {
            if (t.blanco) continue;
            std::string clave = motor::clave_de_fuente(t.fuente_pdf, t.fuente);
            // Only the first non-blank run with a given key is listed, so the object index, bold
            // and italic in the reply are those of that run.
            if (!claves.insert(clave).second) continue;
            std::string nombre = nombre_visible_fuente(t.fuente);
            if (en_blanco(nombre)) continue;
            out.documento.push_back({nombre, t.indice_objeto, t.negrita, t.cursiva});
        }
        for (const auto& f : motor::catalogo_fuentes())
            if (f.incluida) out.libres.push_back(f.familia);
        // unique removes only neighbouring duplicates, so the sort has to come first for a family
        // that appears several times in the catalogue to be listed once.
        std::sort(out.libres.begin(), out.libres.end());
        out.libres.erase(std::unique(out.libres.begin(), out.libres.end()), out.libres.end());
        return out;
    });
}

// Walks the paragraph character by character and joins neighbours of equal style into one run,
// even across lines and page objects.
std::vector<TramoVista> tramos_a_vista(const motor::ParrafoTexto& p) {
    std::vector<TramoVista> r;
    // Marks the run that opened the current entry, not the one before the character. Comparisons
    // are thus made against the style that the entry really carries.
    std::optional<std::pair<std::size_t, std::size_t>> actual;  // (línea, tramo)
    for (const auto& [linea, c, tramo] : motor::texto_de_parrafo(p)) {
        const motor::TramoTexto& t = p.lineas[linea].tramos[tramo];
        bool mismo = false;
        if (!r.empty() && actual) {
            const motor::TramoTexto& a = p.lineas[actual->first].tramos[actual->second];
            // A space joins whatever entry is open, whatever its own style, and doesn't move
            // actual. Bold "ab", a plain space and bold "cd" of otherwise equal style become the
            // single entry "ab cd"; if "cd" were plain, the entries would be "ab " and "cd".
            mismo = a.indice_objeto == t.indice_objeto ||
                    (c == U' ' ) ||
                    (a.negrita == t.negrita && a.cursiva == t.cursiva && a.color == t.color && a.tamano == t.tamano &&
                     a.fuente == t.fuente && a.subrayado == t.subrayado);
        }
        if (!mismo) {
            TramoVista v;
            v.estilo.negrita = t.negrita;
            v.estilo.cursiva = t.cursiva;
            v.estilo.subrayado = t.subrayado;
            v.estilo.color = t.color;
            v.estilo.tam = t.tamano;
            v.estilo.modelo = t.indice_objeto;
            v.estilo.fuente = nombre_visible_fuente(t.fuente);
            r.push_back(std::move(v));
            actual = std::pair{linea, tramo};
        }
        // back() is valid because the first character finds r empty and so always opens an entry.
        motor::utf8::anadir(r.back().texto, c);
    }
    return r;
}

void parrafo_rico(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice) {
    al_motor<std::vector<TramoVista>>(ctx, std::move(r), [=](EstadoMotor& e) -> Resultado<std::vector<TramoVista>> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        if (pagina >= UINT32_MAX) return fallo("página inexistente");
        BRV_PROBAR(motor::PaginaEditable ed, motor::pagina_editable_pdf(doc->bytes(), static_cast<uint32_t>(pagina) + 1));
        BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, pagina));
        BRV_PROBAR(auto ps, motor::analizar_parrafos(pg, &ed));
        // Indices start at 0, so a page with 3 paragraphs accepts 0 to 2. The check must stay
        // ahead of the two uses of ps[indice] below.
        if (indice >= ps.size()) return fallo("la página tiene {} párrafos; no existe el {}", ps.size(), indice);
        // Has to run before tramos_a_vista, which compares and copies the underline flag of each
        // run. Only the requested paragraph is examined.
        motor::detectar_subrayados(pg, ps[indice].lineas);
        return tramos_a_vista(ps[indice]);
    });
}

std::optional<Caja> caja_de_contenido(const pdfium::Pagina& p) {
    constexpr float kMax = std::numeric_limits<float>::max();
    // The limits start inverted so that the first point replaces them all. If no object can be
    // measured they stay inverted, and the test after the loop returns no box.
    float l = kMax, b = kMax, rr = -kMax, t = -kMax;
    {
        // The inner block releases the lock before pdf_a_vista is called further down, as that
        // method takes the lock itself.
        auto g = p.documento().pdfium().bloquear();
        pdfium::FPDF_PAGE pg = p.crudo(g);
        for (int i = 0;; ++i) {
            pdfium::FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(pg, i);
            // The loop asks for no object count: PDFium returns null for an index past the end,
            // and that ends it.
            if (!o) break;
            int tipo = g->FPDFPageObj_GetType(o);
            float x[4], y[4];
            // Text and images are measured by the four corners of their rotated outline, other
            // objects by an upright box. An object whose bounds can't be read is skipped without
            // failing the whole page.
            if (tipo == pdfium::FPDF_PAGEOBJ_TEXT || tipo == pdfium::FPDF_PAGEOBJ_IMAGE) {
                pdfium::FS_QUADPOINTSF q{};
                if (!g->FPDFPageObj_GetRotatedBounds(o, &q)) continue;
                x[0] = q.x1, x[1] = q.x2, x[2] = q.x3, x[3] = q.x4;
                y[0] = q.y1, y[1] = q.y2, y[2] = q.y3, y[3] = q.y4;
            } else {
                float a, bb, c, d;
                if (!g->FPDFPageObj_GetBounds(o, &a, &bb, &c, &d)) continue;
                // Spreads left, bottom, right and top over the four corners, so both branches feed
                // the same loop.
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
    // A box without width or height counts as no content: limits of 50 to 200 across but 300 to
    // 300 in height give an empty result.
    if (!(l < rr) || !(b < t)) return std::nullopt;
    ConversorPdfium conv(p);
    Par a = conv.pdf_a_vista(l, b), z = conv.pdf_a_vista(rr, t);
    return Caja{minimo(a[0], z[0]), minimo(a[1], z[1]), maximo(a[0], z[0]), maximo(a[1], z[1])};
}

void caja_contenido(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    // A page with nothing to measure is a successful reply holding no box; errors are kept for an
    // unknown document or a page that can't be opened.
    al_motor<std::optional<Caja>>(ctx, std::move(r), [=](EstadoMotor& e) -> Resultado<std::optional<Caja>> {
        BRV_PROBAR_VACIO(buscar_documento(e, id));
        BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, pagina));
        return caja_de_contenido(pg);
    });
}

}  // namespace brevian::app::edicion_texto
