#include "motor/edicion/cirugia/reflujo.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "motor/base/formato.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/comun/documento.hpp"

namespace brevian::motor {

std::string_view nombre_tipo_objeto(TipoObjetoPagina t) {
    switch (t) {
        case TipoObjetoPagina::Texto: return "Texto";
        case TipoObjetoPagina::Trazado: return "Trazado";
        case TipoObjetoPagina::Imagen: return "Imagen";
        case TipoObjetoPagina::Forma: return "Forma";
        case TipoObjetoPagina::Sombreado: return "Sombreado";
        default: return "Otro";
    }
}

namespace {

TipoObjetoPagina tipo_de(int t) {
    switch (t) {
        case pdfium::FPDF_PAGEOBJ_TEXT: return TipoObjetoPagina::Texto;
        case pdfium::FPDF_PAGEOBJ_PATH: return TipoObjetoPagina::Trazado;
        case pdfium::FPDF_PAGEOBJ_IMAGE: return TipoObjetoPagina::Imagen;
        case pdfium::FPDF_PAGEOBJ_SHADING: return TipoObjetoPagina::Sombreado;
        case pdfium::FPDF_PAGEOBJ_FORM: return TipoObjetoPagina::Forma;
        default: return TipoObjetoPagina::Otro;
    }
}

bool es_construccion(std::string_view o) {
    return o == "m" || o == "l" || o == "c" || o == "v" || o == "y" || o == "h" || o == "re";
}

bool es_pintado(std::string_view o) {
    return o == "S" || o == "s" || o == "f" || o == "F" || o == "f*" || o == "B" || o == "B*" || o == "b" ||
           o == "b*" || o == "n";
}

}  // namespace

std::vector<CajaObjeto> recoger_cajas_de_pagina(const pdfium::Pagina& pagina) {
    std::vector<CajaObjeto> r;
    auto g = pagina.documento().pdfium().bloquear();
    int n = g->FPDFPage_CountObjects(pagina.crudo(g));
    for (int i = 0; i < n; ++i) {
        auto o = g->FPDFPage_GetObject(pagina.crudo(g), i);
        CajaObjeto c;
        c.tipo = tipo_de(g->FPDFPageObj_GetType(o));
        float l = 0, b = 0, rr = 0, t = 0;
        if (o && g->FPDFPageObj_GetBounds(o, &l, &b, &rr, &t)) {
            c.izquierda = std::min(l, rr);
            c.derecha = std::max(l, rr);
            c.abajo = std::min(b, t);
            c.arriba = std::max(b, t);
        }
        r.push_back(c);
    }
    return r;
}

std::vector<TipoObjetoPagina> tipos_de_cajas(const std::vector<CajaObjeto>& cajas) {
    std::vector<TipoObjetoPagina> r;
    r.reserve(cajas.size());
    for (const auto& c : cajas) r.push_back(c.tipo);
    return r;
}

Resultado<std::vector<DibujoContenido>> emparejar_dibujos_pdfium(
    const pdf::Documento& doc, uint32_t pagina, const std::vector<TipoObjetoPagina>& tipos) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    std::vector<DibujoContenido> r;
    SeguidorCtm seguidor;
    const Matriz& ctm = seguidor.ctm;
    uint64_t cursor = 0, ordinal = 0;
    bool en_texto = false;
    std::optional<DibujoContenido> abierto;

    // El objeto del cursor, que debe ser de alguno de esos tipos.
    auto tomar = [&](std::initializer_list<TipoObjetoPagina> esperados) -> Resultado<uint64_t> {
        if (cursor >= tipos.size()) return fallo("hay más dibujos en el contenido que objetos en PDFium");
        TipoObjetoPagina t = tipos[cursor];
        if (std::find(esperados.begin(), esperados.end(), t) == esperados.end()) {
            std::string lista = "[";
            for (auto e : esperados) {
                if (lista.size() > 1) lista += ", ";
                lista += nombre_tipo_objeto(e);
            }
            lista += "]";
            return fallo("el objeto {} de PDFium es {} y el contenido dibuja {}", cursor, nombre_tipo_objeto(t), lista);
        }
        return cursor++;
    };
    auto abrir = [&](uint64_t i) {
        DibujoContenido d;
        d.primera_operacion = i;
        d.matriz = ctm;
        abierto = std::move(d);
    };
    auto cerrar = [&](uint64_t i) {
        abierto->ultima_operacion = i;
        r.push_back(std::move(*abierto));
        abierto.reset();
    };

    for (uint64_t i = 0; i < ops.size(); ++i) {
        const pdf::Operacion& op = ops[i].operacion;
        const std::string& o = op.operador;
        if (seguidor.seguir(op)) continue;
        if (o == "BT") {
            abrir(i);
            en_texto = true;
        } else if (o == "ET") {
            if (abierto) cerrar(i);
            en_texto = false;
        } else if (es_operador_de_texto(o)) {
            BRV_PROBAR(uint64_t k, tomar({TipoObjetoPagina::Texto}));
            if (abierto) {
                abierto->objetos.push_back(k);
                abierto->ordinales.push_back(ordinal);
            }
            ++ordinal;
        } else if (en_texto) {
            continue;
        } else if (es_construccion(o)) {
            if (!abierto) abrir(i);
        } else if (o == "W" || o == "W*") {
            if (abierto) abierto->recorte = true;
        } else if (es_pintado(o)) {
            if (!abierto) continue;
            if (o != "n") {
                BRV_PROBAR(uint64_t k, tomar({TipoObjetoPagina::Trazado}));
                abierto->objetos.push_back(k);
            }
            cerrar(i);
        } else if (o == "Do" || o == "BI" || o == "sh") {
            uint64_t k = 0;
            if (o == "Do") {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Imagen, TipoObjetoPagina::Forma}));
            } else if (o == "BI") {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Imagen}));
            } else {
                BRV_PROBAR(k, tomar({TipoObjetoPagina::Sombreado}));
            }
            DibujoContenido d;
            d.objetos = {k};
            d.primera_operacion = d.ultima_operacion = i;
            d.matriz = ctm;
            r.push_back(std::move(d));
        }
    }
    if (cursor != tipos.size()) return fallo("PDFium ve {} objetos y el contenido dibuja {}", tipos.size(), cursor);
    return r;
}

EleccionInferior elegir_contenido_inferior(const std::vector<DibujoContenido>& dibujos,
                                           const std::vector<CajaObjeto>& cajas, float alto_pagina,
                                           const ParrafoARecolocar& par, float dy, bool avisar_compartidos) {
    EleccionInferior e;
    float base = par.ultima_base_antes - 0.25f * par.cuerpo + 0.5f;
    float suelo = 0.06f * alto_pagina;
    for (const auto& d : dibujos) {
        if (d.objetos.empty()) continue;
        bool comparte = std::any_of(d.ordinales.begin(), d.ordinales.end(),
                                    [&](uint64_t o) { return par.ordinales_parrafo.count(o) != 0; });
        if (comparte) e.compartidos.push_back(d);
        float izq = INFINITY, abajo = INFINITY, der = -INFINITY, arriba = -INFINITY;
        for (uint64_t k : d.objetos) {
            if (k >= cajas.size()) continue;
            const CajaObjeto& c = cajas[k];
            izq = std::min(izq, c.izquierda);
            abajo = std::min(abajo, c.abajo);
            der = std::max(der, c.derecha);
            arriba = std::max(arriba, c.arriba);
        }
        bool debajo = arriba <= base && der > par.izquierda_total - 1 && izq < par.derecha_total + 1 && arriba > suelo;
        if (!debajo) continue;
        if (comparte) {
            if (avisar_compartidos)
                e.avisos.push_back("parte del contenido de debajo comparte bloque de texto con el párrafo y no se ha movido");
        } else if (d.recorte) {
            e.avisos.push_back("hay un recorte debajo del párrafo que no se ha movido");
        } else {
            if (dy + abajo < 0) e.avisos.push_back("el contenido recolocado sale por la parte inferior de la página");
            e.mover.push_back(d);
        }
    }
    std::sort(e.avisos.begin(), e.avisos.end());
    e.avisos.erase(std::unique(e.avisos.begin(), e.avisos.end()), e.avisos.end());
    return e;
}

Resultado<void> desplazar_dibujos(pdf::Documento& doc, uint32_t pagina, const std::vector<DibujoContenido>& dibujos,
                                  float dy, const std::vector<std::string>& operadores) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    bool igual = ops.size() >= operadores.size();
    for (std::size_t i = 0; igual && i < operadores.size(); ++i) igual = ops[i].operacion.operador == operadores[i];
    if (!igual) return fallo("el contenido de la página ha cambiado de forma inesperada: no se recoloca");
    std::vector<std::vector<pdf::Operacion>> antes(ops.size()), despues(ops.size());
    for (const auto& d : dibujos) {
        uint64_t f = d.primera_operacion, l = d.ultima_operacion;
        if (f > l || l >= ops.size() || ops[f].flujo != ops[l].flujo) continue;
        const auto& m = d.matriz;
        float det = m[0] * m[3] - m[1] * m[2];
        if (!(std::fabs(det) >= 1e-9f)) continue;
        float tx = -m[2] * dy / det, ty = m[0] * dy / det;
        antes[f].push_back({"q", {}});
        antes[f].push_back({"cm", {real_corto(1), real_corto(0), real_corto(0), real_corto(1), real_corto(tx),
                                   real_corto(ty)}});
        despues[l].push_back({"Q", {}});
        for (uint64_t k = f; k <= l; ++k)
            if (es_operador_de_estado(ops[k].operacion.operador)) despues[l].push_back(ops[k].operacion);
    }
    std::vector<OperacionDeFlujo> salida;
    salida.reserve(ops.size() + 4 * dibujos.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        for (auto& a : antes[i]) salida.push_back({std::move(a), ops[i].flujo});
        pdf::IdObjeto id = ops[i].flujo;
        salida.push_back(std::move(ops[i]));
        for (auto& a : despues[i]) salida.push_back({std::move(a), id});
    }
    return escribir_flujos_en(doc, pagina, salida);
}

Resultado<std::string> desplazar_contenido_inferior(std::string_view bytes, uint32_t pagina,
                                                    const std::vector<DibujoContenido>& dibujos, float dy,
                                                    const std::vector<std::string>& operadores) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR_VACIO(desplazar_dibujos(doc, pagina, dibujos, dy, operadores));
    return guardar_documento(std::move(doc));
}

Resultado<ResultadoRecolocacion> recolocar_contenido_inferior(
    const pdf::Documento& base, uint32_t pagina, const std::vector<CajaObjeto>& cajas, float alto_pagina,
    const ParrafoARecolocar& parrafo, std::string_view editado, float dy) {
    BRV_PROBAR(auto dibujos, emparejar_dibujos_pdfium(base, pagina, tipos_de_cajas(cajas)));
    EleccionInferior e = elegir_contenido_inferior(dibujos, cajas, alto_pagina, parrafo, dy);
    BRV_PROBAR(auto operadores, operadores_de_pagina(base, pagina));
    ResultadoRecolocacion r;
    BRV_PROBAR(r.pdf, desplazar_contenido_inferior(editado, pagina, e.mover, dy, operadores));
    r.dibujos_movidos = e.mover.size();
    r.avisos = std::move(e.avisos);
    return r;
}

Resultado<RecolocacionEnDocumento> recolocar_en_documento(pdf::Documento& doc, uint32_t pagina,
                                                          const std::vector<CajaObjeto>& cajas, float alto_pagina,
                                                          const ParrafoARecolocar& par, float dy) {
    BRV_PROBAR(auto dibujos, emparejar_dibujos_pdfium(doc, pagina, tipos_de_cajas(cajas)));
    EleccionInferior e = elegir_contenido_inferior(dibujos, cajas, alto_pagina, par, dy, false);
    RecolocacionEnDocumento r;
    float base = par.ultima_base_antes - 0.25f * par.cuerpo + 0.5f, suelo = 0.06f * alto_pagina;
    // Los bloques de texto que no se mueven enteros (comparten párrafo o tienen texto encima
    // y debajo de él) mueven dentro del bloque sus textos de debajo.
    std::set<uint64_t> enteros;
    for (const auto& d : e.mover) enteros.insert(d.primera_operacion);
    for (const auto& d : dibujos) {
        if (d.ordinales.empty() || enteros.count(d.primera_operacion)) continue;
        for (std::size_t i = 0; i < d.objetos.size() && i < d.ordinales.size(); ++i) {
            if (par.ordinales_parrafo.count(d.ordinales[i]) || d.objetos[i] >= cajas.size()) continue;
            const CajaObjeto& c = cajas[d.objetos[i]];
            if (c.arriba <= base && c.derecha > par.izquierda_total - 1 && c.izquierda < par.derecha_total + 1 &&
                c.arriba > suelo) {
                r.textos_a_elevar.insert(d.ordinales[i]);
                if (dy + c.abajo < 0) r.avisos.push_back("el contenido recolocado sale por la parte inferior de la página");
            }
        }
    }
    BRV_PROBAR(auto operadores, operadores_de_pagina(doc, pagina));
    BRV_PROBAR_VACIO(desplazar_dibujos(doc, pagina, e.mover, dy, operadores));
    r.dibujos_movidos = e.mover.size();
    for (auto& a : e.avisos) r.avisos.push_back(std::move(a));
    std::sort(r.avisos.begin(), r.avisos.end());
    r.avisos.erase(std::unique(r.avisos.begin(), r.avisos.end()), r.avisos.end());
    return r;
}

}  // namespace brevian::motor
