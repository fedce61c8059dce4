/*
 * Turns a finished PDF of sheets into printer jobs. enviar_impresion leads: it reads the printer's
 * capabilities, fills a base job, may replace the pages with images, and measures them. If the
 * printer can make the copies by itself, one job goes out; otherwise lista_hojas lays the copies
 * out and tramos_de_papel splits them into runs of equal paper, one job per run. The helpers for
 * order, paper and title depend on nothing but their arguments.
 */
#include "motor/impresion/envio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/pdf/filtros.hpp"

namespace brevian::motor::impresion {

// Three pages, two collated copies, both sides: 0 1 2 blank 0 1 2. Two pages, three copies, not
// collated: 0 0 0 1 1 1. Zero pages or zero copies give an empty list.
std::vector<Hoja> lista_hojas(uint64_t paginas, uint32_t copias, bool intercalar, bool doble_cara) {
    std::vector<Hoja> r;
    if (intercalar) {
        for (uint32_t c = 0; c < copias; ++c) {
            for (uint64_t i = 0; i < paginas; ++i) r.push_back(i);
            // Without the blank the next copy would start on the back of this one's last sheet;
            // after the last copy there is nothing left to separate.
            if (c + 1 < copias && doble_cara && paginas % 2 == 1) r.push_back(std::nullopt);
        }
    } else {
        for (uint64_t i = 0; i < paginas; ++i) r.insert(r.end(), copias, Hoja(i));
    }
    return r;
}

namespace {

struct Clase {
    std::string_view nombre;
    float corto, largo;
};
constexpr Clase kClases[] = {
    {"Letter", 612, 792}, {"Legal", 612, 1008}, {"A4", 595.28f, 841.89f}, {"A3", 841.89f, 1190.55f},
    {"A5", 419.53f, 595.28f},
};

}  // namespace

std::string_view clase_papel(float ancho, float alto) {
    float corto = std::min(ancho, alto), largo = std::max(ancho, alto);
    for (const auto& c : kClases)
        if (std::fabs(corto - c.corto) < 3 && std::fabs(largo - c.largo) < 3) return c.nombre;
    return {};
}

bool mismo_papel(float aw, float ah, float bw, float bh) {
    auto ca = clase_papel(aw, ah), cb = clase_papel(bw, bh);
    // A size with a class never equals one without: 612 × 794 is still Letter, while 612 × 795 has
    // no class and counts as other paper, though they differ by one point.
    if (!ca.empty() || !cb.empty()) return ca == cb;
    return std::fabs(std::min(aw, ah) - std::min(bw, bh)) <= 0.5f &&
           std::fabs(std::max(aw, ah) - std::max(bw, bh)) <= 0.5f;
}

std::vector<Tramo> tramos_de_papel(const std::vector<std::pair<float, float>>& t) {
    std::vector<Tramo> r;
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Compared with the first sheet of the run, not the previous one, so small differences do
        // not add up: widths 500, 500.4 and 500.8 with the same height of 700 start a new run at
        // the third.
        if (r.empty() || !mismo_papel(t[r.back().desde].first, t[r.back().desde].second, t[i].first, t[i].second))
            r.push_back({i, i + 1});
        else
            r.back().hasta = i + 1;
    }
    return r;
}

std::string titulo_de_trabajo(std::string_view t) {
    if (t.size() <= 255) return std::string(t);
    // t[255] is the first byte left out; while the byte at the cut continues a UTF-8 character,
    // the cut moves back. With a two-byte character at 254 and 255 the title keeps 254 bytes.
    std::size_t n = 255;
    while (n > 0 && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) --n;
    return std::string(t.substr(0, n));
}

namespace {

using pdfium::Documento;

Resultado<Documento> abrir(const pdfium::Pdfium& p, std::string_view bytes) {
    return Documento::abrir(p, std::make_shared<const std::string>(bytes));
}

pdf::Array caja_de(float w, float h) { return {pdf::Objeto(0), pdf::Objeto(0), real_pdf(w), real_pdf(h)}; }

}  // namespace

Resultado<std::string> pdf_de_imagenes(const pdfium::Pdfium& p, std::string_view bytes, float ppp) {
    BRV_PROBAR(auto fuente, abrir(p, bytes));
    pdf::Documento doc = pdf::Documento::nuevo();
    // An empty object reserves the id, because the pages need it as Parent before the list of
    // children is known; it is filled in after the loop.
    pdf::IdObjeto raiz_paginas = doc.anadir(pdf::Objeto(pdf::Diccionario{}));
    pdf::Array hijos;
    for (int i = 0; i < fuente.paginas(); ++i) {
        BRV_PROBAR(auto pag, pdfium::Pagina::cargar(fuente, i));
        float w = pag.ancho(), h = pag.alto();
        // A4 at 150 ppp gives 1240 × 1754 pixels. A tiny side still gets one pixel.
        int pw = std::max(1, static_cast<int>(std::lround(w / 72.0f * ppp)));
        int ph = std::max(1, static_cast<int>(std::lround(h / 72.0f * ppp)));
        // Multiplied as double, since the product may not fit in an int, and checked before
        // reserving three bytes per pixel, which are then at most 120 MB.
        if (static_cast<double>(pw) * ph > 40'000'000.0)
            return fallo("la página {} es demasiado grande para imprimirla como imagen", i + 1);
        std::string rgb(static_cast<std::size_t>(pw) * ph * 3, '\0');
        {
            BRV_PROBAR(auto mapa, pdfium::MapaBits::crear(p, pw, ph, pdfium::FPDFBitmap_BGRx));
            auto g = p.bloquear();
            auto* bm = mapa.crudo(g);
            g->FPDFBitmap_FillRect(bm, 0, 0, pw, ph, 0xFFFFFFFF);
            g->FPDF_RenderPageBitmap(bm, pag.crudo(g), 0, 0, pw, ph, 0, pdfium::FPDF_ANNOT | pdfium::FPDF_PRINTING);
            const auto* buf = static_cast<const uint8_t*>(g->FPDFBitmap_GetBuffer(bm));
            int paso = g->FPDFBitmap_GetStride(bm);
            for (int y = 0; y < ph; ++y) {
                // Source rows start at multiples of paso, which may include padding; the
                // destination is packed at three bytes per pixel. Source bytes are blue, green,
                // red and one unused, hence the indexes 2, 1, 0.
                const uint8_t* fila = buf + static_cast<std::size_t>(y) * paso;
                char* dst = rgb.data() + static_cast<std::size_t>(y) * pw * 3;
                for (int x = 0; x < pw; ++x) {
                    dst[3 * x] = static_cast<char>(fila[4 * x + 2]);
                    dst[3 * x + 1] = static_cast<char>(fila[4 * x + 1]);
                    dst[3 * x + 2] = static_cast<char>(fila[4 * x]);
                }
            }
        }
        pdf::Diccionario di;
        di.anadir("Type", pdf::Objeto::nombre("XObject"));
        di.anadir("Subtype", pdf::Objeto::nombre("Image"));
        di.anadir("Width", pdf::Objeto(pw));
        di.anadir("Height", pdf::Objeto(ph));
        di.anadir("ColorSpace", pdf::Objeto::nombre("DeviceRGB"));
        di.anadir("BitsPerComponent", pdf::Objeto(8));
        di.anadir("Filter", pdf::Objeto::nombre("FlateDecode"));
        pdf::IdObjeto imagen = doc.anadir(pdf::Objeto(pdf::Flujo(std::move(di), pdf::codificar_flate(rgb, 6))));
        // An image fills the unit square in PDF, so the matrix stretches it to w × h points and
        // the page keeps its size whatever the ppp.
        std::string dibujo = formatear("q {} 0 0 {} 0 0 cm /Im0 Do Q\n", decimal(w, 4), decimal(h, 4));
        pdf::IdObjeto contenido = doc.anadir(pdf::Objeto(pdf::Flujo(pdf::Diccionario{}, std::move(dibujo))));
        pdf::Diccionario xo;
        xo.anadir("Im0", pdf::Objeto(imagen));
        pdf::Diccionario recursos;
        recursos.anadir("XObject", pdf::Objeto(std::move(xo)));
        pdf::Diccionario dp;
        dp.anadir("Type", pdf::Objeto::nombre("Page"));
        dp.anadir("Parent", pdf::Objeto(raiz_paginas));
        dp.anadir("MediaBox", pdf::Objeto(caja_de(w, h)));
        dp.anadir("Resources", pdf::Objeto(std::move(recursos)));
        dp.anadir("Contents", pdf::Objeto(contenido));
        hijos.push_back(pdf::Objeto(doc.anadir(pdf::Objeto(std::move(dp)))));
    }
    pdf::Diccionario paginas;
    paginas.anadir("Type", pdf::Objeto::nombre("Pages"));
    paginas.anadir("Count", pdf::Objeto(static_cast<int64_t>(hijos.size())));
    paginas.anadir("Kids", pdf::Objeto(std::move(hijos)));
    doc.fijar(raiz_paginas, pdf::Objeto(std::move(paginas)));
    pdf::Diccionario catalogo;
    catalogo.anadir("Type", pdf::Objeto::nombre("Catalog"));
    catalogo.anadir("Pages", pdf::Objeto(raiz_paginas));
    doc.trailer.fijar("Root", pdf::Objeto(doc.anadir(pdf::Objeto(std::move(catalogo)))));
    return guardar_documento(std::move(doc));
}

namespace {

std::optional<std::string> lados_ipp(std::string_view caras) {
    if (caras == "larga") return "two-sided-long-edge";
    if (caras == "corta") return "two-sided-short-edge";
    return "one-sided";
}

}  // namespace

Resultado<std::string> enviar_impresion(Servicio& s, const pdfium::Pdfium& p, std::string_view bytes, const Envio& e,
                                        bool baja_resolucion) {
    // A failure to read the capabilities does not stop the print: caras and color are then sent
    // unchecked, the tray is dropped, and the copies are made here instead of by the printer.
    auto caps = s.capacidades(e.impresora);
    auto recordados = ajustes_recordados(e.impresora).value_or(Ajustes{});

    Trabajo base;
    base.impresora = e.impresora;
    base.titulo = titulo_de_trabajo(e.titulo);
    base.sin_escala = e.sin_escala;
    // A printer known to be one-sided gets no caras at all; asking it for anything but "una" is an
    // error, not a silent change.
    if (!caps || caps->doble_cara) {
        base.caras = lados_ipp(e.caras);
    } else if (e.caras != "una") {
        return fallo("«{}» no imprime a doble cara", e.impresora);
    }
    base.color = e.color ? e.color : recordados.color;
    if (caps && !caps->color) base.color.reset();
    auto bandeja = e.bandeja ? e.bandeja : recordados.bandeja;
    // A remembered tray may no longer exist, so its id is sent only if the printer lists it now.
    if (bandeja && caps &&
        std::any_of(caps->bandejas.begin(), caps->bandejas.end(), [&](const Bandeja& b) { return b.id == *bandeja; }))
        base.bandeja = bandeja;

    std::string hojas(bytes);
    if (baja_resolucion) {
        BRV_PROBAR(hojas, pdf_de_imagenes(p, bytes));
    }

    std::vector<std::pair<float, float>> tamanos;
    {
        auto doc = abrir(p, hojas);
        if (!doc) return fallo("PDFium no puede abrir el documento compuesto");
        for (int i = 0; i < doc->paginas(); ++i) {
            auto t = doc->tamano_pagina(i);
            // A page size that cannot be read counts as A4.
            tamanos.emplace_back(t ? t->width : 595.f, t ? t->height : 842.f);
        }
    }
    const uint64_t n = tamanos.size();
    const uint32_t copias = std::clamp<uint32_t>(e.copias, 1, kMaxCopias);
    const bool doble = e.caras != "una";

    auto papel = [](std::pair<float, float> t) {
        return std::pair{std::min(t.first, t.second), std::max(t.first, t.second)};
    };
    auto enviar = [&](Trabajo t) -> Resultado<std::string> {
        BRV_PROBAR(int id, s.enviar(t));
        return std::to_string(id);
    };

    auto tramos = tramos_de_papel(tamanos);
    // La impresora hace las copias: un solo papel, copias que sabe hacer, y sin la hoja en
    // blanco que las separa a doble cara.
    bool copias_impresora = caps && tramos.size() <= 1 && copias <= caps->copias_max &&
                            (copias == 1 || !e.intercalar || caps->intercala) &&
                            !(copias > 1 && e.intercalar && doble && n % 2 == 1);
    if (copias_impresora) {
        Trabajo t = base;
        t.pdf = std::move(hojas);
        t.copias = copias;
        t.intercalar = e.intercalar;
        std::tie(t.ancho, t.alto) = n ? papel(tamanos[0]) : std::pair{595.f, 842.f};
        return enviar(std::move(t));
    }

    // Las copias las hace el programa: la lista de hojas, con una página en blanco al final
    // del documento para los huecos, partida en tramos de un mismo papel.
    auto lista = lista_hojas(n, copias, e.intercalar, doble);
    bool con_blanco = std::any_of(lista.begin(), lista.end(), [](const Hoja& h) { return !h; });
    if (con_blanco) {
        // A single blank page at index n serves all the gaps in the list. Gaps need an odd page
        // count, so tamanos is not empty here.
        BRV_PROBAR(hojas, insertar_en_blanco_pdf(p, hojas, n, tamanos.back().first, tamanos.back().second));
    }
    std::vector<uint64_t> indices;
    std::vector<std::pair<float, float>> tam_hojas;
    for (const auto& h : lista) {
        indices.push_back(h ? *h : n);
        // The blank takes the size of the last page, which it follows, so it stays in that page's
        // run.
        tam_hojas.push_back(h ? tamanos[*h] : tamanos.back());
    }
    auto por_papel = tramos_de_papel(tam_hojas);
    if (por_papel.empty()) por_papel.push_back({0, 0});
    std::string numeros;
    // Pages A4, A4, A3 in two collated one-sided copies make four runs and four jobs. They go in
    // order, with t.copias left as in base because the list already repeats the pages. A failed
    // send returns at once, and the jobs sent before it stay with the printer.
    for (const auto& tr : por_papel) {
        Trabajo t = base;
        std::vector<uint64_t> parte(indices.begin() + tr.desde, indices.begin() + tr.hasta);
        if (parte.empty()) {
            t.pdf = hojas;
        } else {
            BRV_PROBAR(t.pdf, extraer_paginas_pdf(p, hojas, parte));
        }
        std::tie(t.ancho, t.alto) = tr.hasta > tr.desde ? papel(tam_hojas[tr.desde]) : std::pair{595.f, 842.f};
        BRV_PROBAR(std::string id, enviar(std::move(t)));
        numeros += (numeros.empty() ? "" : ", ") + id;
    }
    return numeros;
}

}  // namespace brevian::motor::impresion
