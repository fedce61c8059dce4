#include "src/comandos/edicion_texto.hpp"

#include <cmath>

#include "motor/src/edicion/parrafo.hpp"
#include "motor/src/winansi.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::app::edicion_texto {

namespace {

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
    g->FPDF_PageToDevice(p_.crudo(g), 0, 0, w, h, 0, x, y, &dx, &dy);
    return {static_cast<float>(dx) / 16.0f, static_cast<float>(dy) / 16.0f};
}

Par ConversorPdfium::vista_a_pdf(float x, float y) const {
    auto g = p_.documento().pdfium().bloquear();
    int w = lado_dispositivo(p_.ancho()), h = lado_dispositivo(p_.alto());
    double px = 0, py = 0;
    g->FPDF_DeviceToPage(p_.crudo(g), 0, 0, w, h, 0, saturar(redondear(x * 16)), saturar(redondear(y * 16)),
                         &px, &py);
    return {static_cast<float>(px), static_cast<float>(py)};
}

std::vector<ParrafoVista> parrafos_a_vista(const std::vector<motor::ParrafoTexto>& ps,
                                           const ConversorPagina& conv, const Afin& afin) {
    std::vector<ParrafoVista> r;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const auto& p = ps[i];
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
        Par a = conv.pdf_a_vista(motor::izquierda_de_parrafo(p), ln.base - 0.25f * ln.tamano);
        Par b = conv.pdf_a_vista(motor::derecha_de_parrafo(p), l1.base + 0.8f * l1.tamano);
        v.caja = {minimo(a[0], b[0]), minimo(a[1], b[1]), maximo(a[0], b[0]), maximo(a[1], b[1])};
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

void editar_parrafo(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                    std::string texto, std::optional<Terna> caja, std::optional<std::string> alineacion) {
    al_motor<ResultadoEdicionTexto>(
        ctx, std::move(r),
        [=, texto = std::move(texto)](EstadoMotor& e) -> Resultado<ResultadoEdicionTexto> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            std::string bytes = doc->bytes();
            motor::OpcionesParrafo op;
            if (alineacion) {
                auto a = motor::alineacion_de_nombre(*alineacion);
                if (!a) return fallo("alineación desconocida: {}", *alineacion);
                op.alineacion = *a;
            }
            if (caja) op.caja = *caja;
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, motor::editar_parrafo_pdf(*e.pdfium, bytes, static_cast<uint32_t>(pagina),
                                                           indice, texto, op));
            BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(res.first), "Editar texto", TipoCambio::Contenido));
            ResultadoEdicionTexto out;
            BRV_PROBAR(out.documento, describir_documento(e, id));
            out.fuente_original = res.second.fuente_original;
            out.fuente_usada = res.second.fuente_usada;
            out.sustituida = res.second.sustituida;
            out.motivo = res.second.motivo;
            out.glifos_ausentes = motor::texto_de_caracteres(res.second.glifos_ausentes);
            out.lineas_antes = res.second.lineas_antes;
            out.lineas_despues = res.second.lineas_despues;
            out.avisos = res.second.avisos;
            return out;
        });
}

void texto_anadir(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina, float x, float base,
                  std::optional<float> ancho, std::string texto, EstiloNuevo estilo,
                  std::optional<std::string> alineacion, std::optional<float> interlineado) {
    al_motor<ResultadoTextoNuevo>(
        ctx, std::move(r),
        [=, texto = std::move(texto), estilo = std::move(estilo)](EstadoMotor& e) -> Resultado<ResultadoTextoNuevo> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            std::string bytes = doc->bytes();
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
            est.color = estilo.color;
            if (pagina > UINT32_MAX) return fallo("página inexistente");
            BRV_PROBAR(auto res, motor::anadir_cuadro_texto_pdf(bytes, static_cast<uint32_t>(pagina), x, base, ancho,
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

}  // namespace brevian::app::edicion_texto
