// Ayudas de las pruebas de formularios y enlaces: documentos, oráculos externos y dibujo.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "motor/formularios/campos.hpp"
#include "motor/servicios/exportar.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/paginas/util.hpp"
#include "tests/servicios/armar.hpp"

namespace prueba {

inline brevian::pdf::Documento abrir_pdf(const std::string& bytes) {
    auto d = brevian::pdf::cargar(bytes);
    if (!d) {
        ADD_FAILURE() << d.error().texto();
        return brevian::pdf::Documento::nuevo();
    }
    return std::move(*d);
}

inline brevian::motor::formularios::Formulario listar(const std::string& bytes) {
    auto f = brevian::motor::formularios::listar_campos_pdf(bytes);
    if (!f) ADD_FAILURE() << f.error().texto();
    return f ? std::move(*f) : brevian::motor::formularios::Formulario{};
}

inline const brevian::motor::formularios::Campo* campo(const brevian::motor::formularios::Formulario& f,
                                                       const std::string& nombre) {
    for (const auto& c : f.campos)
        if (c.nombre == nombre) return &c;
    return nullptr;
}

// Datos sin filtros del flujo de ese id.
inline std::string datos_flujo(const brevian::pdf::Documento& doc, brevian::pdf::IdObjeto id) {
    const auto* o = doc.objeto(id);
    const auto* f = o ? o->como_flujo() : nullptr;
    if (!f) return {};
    auto d = doc.datos_planos(*f);
    return d ? *d : std::string();
}

// Un campo tal como lo lista pdftk dump_data_fields_utf8.
struct CampoPdftk {
    std::string tipo, nombre;
    uint32_t banderas = 0;
    std::optional<std::string> valor;
    std::vector<std::string> estados;
};

inline std::vector<CampoPdftk> campos_pdftk(const std::string& pdf) {
    Temporal t(pdf);
    std::istringstream s(salida("pdftk '" + t.ruta.string() + "' dump_data_fields_utf8"));
    std::vector<CampoPdftk> r;
    std::string l;
    while (std::getline(s, l)) {
        if (l == "---") {
            r.emplace_back();
            continue;
        }
        if (r.empty()) continue;
        auto p = l.find(": ");
        std::string clave = l.substr(0, p == std::string::npos ? l.size() : p);
        std::string valor = p == std::string::npos ? "" : l.substr(p + 2);
        if (clave == "FieldType") r.back().tipo = valor;
        else if (clave == "FieldName") r.back().nombre = valor;
        else if (clave == "FieldFlags") r.back().banderas = static_cast<uint32_t>(std::stoul(valor));
        else if (clave == "FieldValue" || clave == "FieldValue:") r.back().valor = valor;
        else if (clave == "FieldStateOption") r.back().estados.push_back(valor);
    }
    return r;
}

// Píxeles oscuros (los tres canales por debajo de 128) en un rectángulo de la página en
// puntos, con el origen abajo a la izquierda como en PDF.
inline int oscuros(const Dibujo& d, float x0, float y0, float x1, float y1) {
    int n = 0;
    for (int y = std::max(0, static_cast<int>(d.alto - y1)); y < std::min(d.alto, static_cast<int>(d.alto - y0)); ++y)
        for (int x = std::max(0, static_cast<int>(x0)); x < std::min(d.ancho, static_cast<int>(x1)); ++x) {
            auto c = d.rgb(x, y);
            if (c[0] < 128 && c[1] < 128 && c[2] < 128) ++n;
        }
    return n;
}

// Página dibujada por PDFium como la ve la aplicación: con los widgets (entorno de formulario).
inline Dibujo dibujar_con_formulario(const std::string& pdf, uint32_t pagina = 0) {
    Dibujo d;
    auto png = brevian::motor::renderizar_pagina(motor_pdfium(), std::make_shared<const std::string>(pdf),
                                                 std::nullopt, pagina, 72, brevian::motor::FormatoImagen::Png, 90);
    if (!png) {
        ADD_FAILURE() << png.error().texto();
        return d;
    }
    auto img = brevian::motor::decodificar_png(*png);
    if (!img) {
        ADD_FAILURE() << img.error().texto();
        return d;
    }
    d.ancho = static_cast<int>(img->ancho);
    d.alto = static_cast<int>(img->alto);
    d.bgra.resize(img->pixeles.size());
    for (std::size_t i = 0; i + 3 < img->pixeles.size(); i += 4) {
        d.bgra[i] = img->pixeles[i + 2];
        d.bgra[i + 1] = img->pixeles[i + 1];
        d.bgra[i + 2] = img->pixeles[i];
        d.bgra[i + 3] = img->pixeles[i + 3];
    }
    return d;
}

// Tipo y banderas de campo de cada widget de una página, como los ve PDFium con su entorno
// de formulario (tipos FPDF_FORMFIELD_*: 1 botón, 2 casilla, 3 opción, 4 combo, 5 lista,
// 6 texto, 7 firma).
struct WidgetPdfium {
    int tipo = 0;
    int banderas = 0;
};

inline std::vector<WidgetPdfium> widgets_pdfium(const std::string& pdf, int pagina = 0) {
    using namespace brevian::pdfium;
    std::vector<WidgetPdfium> r;
    auto doc = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
    if (!doc) {
        ADD_FAILURE() << doc.error().texto();
        return r;
    }
    auto pag = Pagina::cargar(*doc, pagina);
    if (!pag) return r;
    auto g = motor_pdfium().bloquear();
    FPDF_FORMHANDLE f = doc->formulario(g);
    for (int i = 0, n = g->FPDFPage_GetAnnotCount(pag->crudo(g)); i < n; ++i) {
        FPDF_ANNOTATION a = g->FPDFPage_GetAnnot(pag->crudo(g), i);
        if (!a) continue;
        if (g->FPDFAnnot_GetSubtype(a) == 20 && f)
            r.push_back({g->FPDFAnnot_GetFormFieldType(f, a), g->FPDFAnnot_GetFormFieldFlags(f, a)});
        g->FPDFPage_CloseAnnot(a);
    }
    return r;
}

// Página dibujada por pdftoppm en gris a 72 ppp (PGM binario), fila a fila desde arriba.
struct Gris {
    int ancho = 0, alto = 0;
    std::string pixeles;
};

inline Gris pdftoppm_gris(const std::string& pdf, int pagina = 1) {
    Temporal t(pdf);
    std::string s = ejecutar("pdftoppm -gray -r 72 -f " + std::to_string(pagina) + " -l " + std::to_string(pagina) +
                             " '" + t.ruta.string() + "' 2>/dev/null");
    Gris g;
    std::istringstream in(s);
    std::string magia;
    int maximo = 0;
    in >> magia >> g.ancho >> g.alto >> maximo;
    in.get();
    if (magia != "P5") return {};
    g.pixeles = s.substr(static_cast<std::size_t>(in.tellg()));
    return g;
}

}  // namespace prueba
