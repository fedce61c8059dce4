// Reconocimiento de un documento: páginas dibujadas con PDFium en gris, tesseract sobre cada
// una, y después las capas de texto.
#include <climits>
#include <cmath>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/ocr/ocr.hpp"
#include "motor/servicios/exportar.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor::ocr {

namespace {

Resultado<void> comprobar_idiomas(std::string_view idiomas) {
    auto instalados = idiomas_instalados();
    std::size_t i = 0;
    for (;;) {
        auto p = idiomas.find('+', i);
        std::string_view pieza = idiomas.substr(i, p == std::string_view::npos ? std::string_view::npos : p - i);
        if (std::find(instalados.begin(), instalados.end(), pieza) == instalados.end())
            return fallo("faltan modelos de idioma: pedidos {}, disponibles {}", idiomas, unir(instalados, ", "));
        if (p == std::string_view::npos) return {};
        i = p + 1;
    }
}

// Caracteres de la página que no son espacios (valores escalares de Unicode válidos).
Resultado<uint64_t> caracteres_con_tinta(const pdfium::Pagina& pagina) {
    BRV_PROBAR(pdfium::TextoPagina texto, pdfium::TextoPagina::cargar(pagina));
    auto g = pagina.documento().pdfium().bloquear();
    pdfium::FPDF_TEXTPAGE t = texto.crudo(g);
    int n = g->FPDFText_CountChars(t);
    uint64_t cuenta = 0;
    for (int i = 0; i < n; ++i) {
        uint32_t c = g->FPDFText_GetUnicode(t, i);
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
        if (!utf8::es_espacio(c)) ++cuenta;
    }
    return cuenta;
}

// Anchura en píxeles que pide ppp, como la calcula el dibujo de páginas.
double ancho_pedido(float ancho_pt, float ppp) { return std::max(1.0, double(std::round(ppp * (ancho_pt / 72.0f)))); }

// Resolución que se pasa al programa: la pedida, o la que quedó si la página no cabía.
uint32_t ppp_usado(float ppp, float ancho_pt, uint32_t ancho_px) {
    double usado = ppp;
    if (double(ancho_px) < ancho_pedido(ancho_pt, ppp)) usado = double(ancho_px) * 72.0 / double(ancho_pt);
    if (!(usado >= 1)) return 1;
    if (usado >= double(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(usado);
}

struct PaginaReconocida {
    uint64_t indice;
    std::vector<PalabraColocada> palabras;
};

Resultado<PaginaReconocida> reconocer_pagina(const pdfium::Pagina& pagina, uint64_t indice, float ppp,
                                             std::string_view idiomas) {
    BRV_PROBAR(Imagen rgba, pagina_a_rgba(pagina, ppp));
    Imagen gris = a_gris(rgba);
    rgba = Imagen{};
    BRV_PROBAR(std::string png, codificar_png(gris, 1, FiltroPng::Sub));
    BRV_PROBAR(std::filesystem::path programa, localizar_tesseract());
    Topes topes;
    topes.tiempo = tiempo_para_pixeles(uint64_t{gris.ancho} * gris.alto);
    float W = pagina.ancho(), H = pagina.alto();
    BRV_PROBAR(std::string tsv, ejecutar_tesseract(programa, png, idiomas, ppp_usado(ppp, W, gris.ancho),
                                                   directorio_tessdata(), topes));
    float sx = W / float(gris.ancho), sy = H / float(gris.alto);
    return PaginaReconocida{indice, palabras_a_puntos(palabras_de_tsv(tsv), sx, sy, H)};
}

}  // namespace

Resultado<InformeOcr> reconocer_texto(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                      const pdfium::Documento& vista, const PeticionOcr& peticion) {
    BRV_PROBAR_VACIO(comprobar_idiomas(peticion.idiomas));
    BRV_PROBAR(float ppp, acotar_ppp(peticion.ppp));
    std::vector<uint64_t> lista;
    if (peticion.paginas) {
        lista = *peticion.paginas;
    } else {
        for (int i = 0; i < vista.paginas(); ++i) lista.push_back(static_cast<uint64_t>(i));
    }

    InformeOcr informe;
    std::vector<PaginaReconocida> reconocidas;
    for (uint64_t indice : lista) {
        Resultado<pdfium::Pagina> pagina = fallo("el documento tiene {} páginas", vista.paginas());
        if (indice < uint64_t(INT_MAX) && int(indice) < vista.paginas()) pagina = pdfium::Pagina::cargar(vista, int(indice));
        if (!pagina) return con_contexto(std::move(pagina).error(), formatear("la página {} no existe", numero_de_pagina(indice)));
        BRV_PROBAR(uint64_t tinta, caracteres_con_tinta(*pagina));
        if (tinta > 20 && !peticion.forzar) {
            informe.paginas_omitidas.push_back(indice);
            continue;
        }
        BRV_PROBAR(PaginaReconocida r, reconocer_pagina(*pagina, indice, ppp, peticion.idiomas));
        reconocidas.push_back(std::move(r));
    }

    auto ids = ids_de_paginas_documento(doc);
    BRV_PROBAR(MedidorTexto medidor, nuevo_medidor_texto(pdfium));
    float suma = 0;
    for (const auto& rp : reconocidas) {
        if (rp.indice >= ids.size())
            return fallo("la página {} no está en el árbol de páginas del documento", rp.indice + 1);
        pdf::IdObjeto id = ids[rp.indice];
        BRV_PROBAR_VACIO(quitar_capa_ocr_pagina(doc, id));
        if (!rp.palabras.empty()) {
            BRV_PROBAR_VACIO(anadir_capa_ocr_pagina(doc, id, medidor, rp.palabras));
            for (const auto& p : rp.palabras) {
                ++informe.palabras;
                suma += p.confianza;
                if (p.confianza < 60) informe.dudosas.push_back(PalabraDudosa{rp.indice, p});
            }
        }
        informe.paginas_procesadas.push_back(rp.indice);
    }
    informe.confianza_media = informe.palabras ? suma / float(informe.palabras) : 0.0f;
    doc.podar();
    return informe;
}

Resultado<std::pair<std::string, InformeOcr>> reconocer_texto_pdf(const pdfium::Pdfium& pdfium,
                                                                  std::string_view bytes,
                                                                  const PeticionOcr& peticion) {
    auto compartidos = std::make_shared<const std::string>(bytes);
    BRV_PROBAR_VACIO(comprobar_idiomas(peticion.idiomas));
    BRV_PROBAR(pdfium::Documento vista, pdfium::Documento::abrir(pdfium, compartidos));
    BRV_PROBAR(pdf::Documento doc, cargar_documento(compartidos));
    BRV_PROBAR(InformeOcr informe, reconocer_texto(pdfium, doc, vista, peticion));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(informe)};
}

}  // namespace brevian::motor::ocr
