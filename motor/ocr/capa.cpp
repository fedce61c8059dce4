// La capa de texto reconocido: un flujo por página, marcado OCR, que pone cada palabra en
// modo de texto 3 (invisible) estirada a la caja donde se leyó. Lo que cabe en WinAnsi va en
// Helvetica; una palabra con otros caracteres va en Noto Sans incluida (Type0 con ToUnicode),
// para que el texto que se busca y se copia sea el leído.
#include <algorithm>

#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/fuentes/incluida.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/ocr/ocr.hpp"
#include "motor/paginas/contenido_pagina.hpp"

namespace brevian::motor::ocr {

namespace {

bool cabe_en_winansi(std::string_view texto) {
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        if (c != U'?' && byte_winansi(c) == '?') return false;
    }
    return true;
}

bool misma_linea(const PalabraColocada& a, const PalabraColocada& b) {
    return a.bloque == b.bloque && a.parrafo == b.parrafo && a.linea == b.linea;
}

std::string hex4(uint32_t v) {
    static constexpr char d[] = "0123456789ABCDEF";
    return {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

// Avances de Helvetica (milésimas de em) de los códigos WinAnsi del 32 al 255: con ellos
// colocan los lectores el texto de la capa. La medida de PDFium es la de la tinta, más
// estrecha, y con ella cada palabra estirada se pasaba de su caja hasta la siguiente.
constexpr uint16_t kAvanceHelvetica[224] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584, 350,
    556, 350, 222, 556, 333, 1000, 556, 556, 333, 1000, 667, 333, 1000, 350, 611, 350,
    350, 222, 222, 333, 333, 350, 556, 1000, 333, 1000, 500, 333, 944, 350, 500, 667,
    278, 333, 556, 556, 556, 556, 260, 556, 333, 737, 370, 556, 584, 333, 737, 333,
    400, 584, 333, 333, 333, 556, 537, 278, 333, 333, 365, 556, 834, 834, 834, 611,
    667, 667, 667, 667, 667, 667, 1000, 722, 667, 667, 667, 667, 278, 278, 278, 278,
    722, 722, 778, 778, 778, 778, 778, 584, 778, 722, 722, 722, 722, 667, 667, 611,
    556, 556, 556, 556, 556, 556, 889, 500, 556, 556, 556, 556, 278, 278, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 584, 611, 556, 556, 556, 556, 500, 556, 500,
};

// Avance en puntos del texto ya en WinAnsi, en Helvetica a ese cuerpo.
float avance_helvetica(std::string_view winansi, float tam) {
    float total = 0;
    for (unsigned char c : winansi) total += c >= 32 ? kAvanceHelvetica[c - 32] : 0;
    return total / 1000.0f * tam;
}

Resultado<pdf::Diccionario*> diccionario_pagina(pdf::Documento& doc, pdf::IdObjeto pagina) {
    pdf::Objeto* p = doc.objeto_mut(pagina);
    pdf::Diccionario* d = p ? p->como_diccionario() : nullptr;
    if (!d) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    return d;
}

}  // namespace

Resultado<void> anadir_capa_ocr_pagina(pdf::Documento& doc, pdf::IdObjeto pagina, MedidorTexto&,
                                       const std::vector<PalabraColocada>& palabras) {
    MarcoPagina marco = marco_visible_pagina(doc, pagina);
    std::string s = "q";
    for (float v : marco.matriz) s += " " + formatear_numero(v);
    s += " cm\nBT\n3 Tr\n";

    std::optional<CaraTrueType> cara;
    GlifosTexto glifos;
    std::size_t pos_unicode = std::string::npos;  // dónde va el nombre de la fuente Type0
    std::vector<std::size_t> usos_unicode;
    for (std::size_t i = 0; i < palabras.size(); ++i) {
        const PalabraColocada& p = palabras[i];
        auto [x0, y0, x1, y1] = p.caja;
        float h = std::max(y1 - y0, 1.0f);
        float tam = h * 0.95f;
        float w = std::max(x1 - x0, 0.5f);
        bool espacio = i + 1 < palabras.size() && misma_linea(p, palabras[i + 1]);
        // Los lectores (pdftotext, la búsqueda de otros visores) separan dos palabras de una
        // línea solo si el hueco entre ellas pasa de una fracción del cuerpo (0,15). Tesseract
        // mide la tinta, y entre palabras apretadas deja menos: la palabra se estira entonces
        // algo menos que su caja, hasta dejar 0,2 del cuerpo (y nunca menos de media caja).
        if (espacio) {
            const float hueco_minimo = 0.2f * tam;
            const float siguiente = palabras[i + 1].caja[0];
            if (siguiente - (x0 + w) < hueco_minimo) w = std::max(std::min(w, siguiente - hueco_minimo - x0), 0.5f * w);
        }
        bool winansi = cabe_en_winansi(p.texto);
        float m = 0;
        if (winansi) {
            m = avance_helvetica(codificar_winansi(p.texto), tam);
        } else {
            if (!cara) {
                BRV_PROBAR(cara, cara_incluida());
            }
            m = cara->anchura(utf8::a_u32(p.texto)) / 1000.0f * tam;
        }
        float escala = std::clamp(w / std::max(m, 0.1f) * 100.0f, 10.0f, 400.0f);
        // El espacio que une con la palabra siguiente va aparte, con su propio Tz: ocupa justo
        // el hueco hasta ella. Estirado con la palabra se montaría sobre la siguiente y los
        // lectores (pdftotext, la búsqueda de otros visores) lo perderían.
        std::string cadena, espacio_cadena;
        float tz_espacio = 100;
        if (espacio) {
            const float fin = x0 + m * escala / 100.0f;
            const float hueco = palabras[i + 1].caja[0] - fin;
            const float ancho_espacio = winansi ? avance_helvetica(" ", tam) : cara->anchura(U" ") / 1000.0f * tam;
            // Sin hueco (cajas que se tocan), un espacio casi sin anchura: sigue separando.
            tz_espacio = std::clamp(std::max(hueco, 0.0f) / std::max(ancho_espacio, 0.01f) * 100.0f, 1.0f, 100000.0f);
        }
        if (winansi) {
            cadena = cadena_literal_pdf(codificar_winansi(p.texto));
            if (espacio) espacio_cadena = cadena_literal_pdf(" ");
        } else {
            auto hex = [&](const std::u32string& u) {
                std::string c = "<";
                for (char32_t x : u) {
                    uint32_t g = cara->glifo(x);
                    if (g > 0xFFFF) g = 0;
                    if (g) glifos.try_emplace(static_cast<uint16_t>(g), std::u32string(1, x));
                    c += hex4(g);
                }
                return c + ">";
            };
            cadena = hex(utf8::a_u32(p.texto));
            if (espacio) espacio_cadena = hex(U" ");
        }
        s += "/";
        if (winansi) {
            s += "BrvHelv";
        } else {
            usos_unicode.push_back(s.size());
            pos_unicode = s.size();
        }
        s += " " + formatear_numero(tam) + " Tf " + formatear_numero(escala) + " Tz 1 0 0 1 " + formatear_numero(x0) +
             " " + formatear_numero(y0 + h * 0.2f) + " Tm " + cadena + " Tj";
        if (espacio) s += " " + formatear_numero(tz_espacio) + " Tz " + espacio_cadena + " Tj";
        s += "\n";
    }
    s += "ET\nQ\n";

    BRV_PROBAR_VACIO(asegurar_recursos_capa(doc, pagina, std::nullopt));
    if (pos_unicode != std::string::npos) {
        BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, *cara, glifos));
        BRV_PROBAR(std::string nombre,
                   poner_en_recursos(doc, pagina, "Font", kFuenteOcrUnicode, pdf::Objeto(fuente)));
        // El nombre va en cada palabra que lo usa, de atrás adelante para no mover las demás.
        for (auto it = usos_unicode.rbegin(); it != usos_unicode.rend(); ++it) s.insert(*it, nombre);
    }
    pdf::IdObjeto capa = crear_flujo_marcado(doc, kMarcaOcr, std::move(s));
    return anadir_flujo_capa(doc, pagina, capa, true);
}

Resultado<void> quitar_capa_ocr_pagina(pdf::Documento& doc, pdf::IdObjeto pagina) {
    pdf::Array quedan;
    for (auto& e : contenidos_de_pagina(doc, pagina))
        if (marca_de_flujo(doc, e) != kMarcaOcr) quedan.push_back(std::move(e));
    BRV_PROBAR(pdf::Diccionario * d, diccionario_pagina(doc, pagina));
    d->fijar("Contents", pdf::Objeto(std::move(quedan)));
    // La fuente Type0 de la capa solo la usa la capa: sale de los recursos propios.
    if (pdf::Objeto* r = d->obtener("Resources"); r && r->como_diccionario())
        if (pdf::Objeto* f = r->como_diccionario()->obtener("Font"); f && f->como_diccionario()) {
            std::vector<std::string> nombres;
            for (const auto& [k, v] : *f->como_diccionario())
                if (std::string_view(k).starts_with(kFuenteOcrUnicode)) nombres.push_back(k);
            for (const auto& k : nombres) f->como_diccionario()->quitar(k);
        }
    return {};
}

Resultado<void> quitar_texto_reconocido(pdf::Documento& doc) {
    for (const auto& id : ids_de_paginas_documento(doc)) BRV_PROBAR_VACIO(quitar_capa_ocr_pagina(doc, id));
    doc.podar();
    return {};
}

Resultado<std::string> quitar_texto_reconocido_pdf(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR_VACIO(quitar_texto_reconocido(doc));
    return guardar_documento(std::move(doc));
}

}  // namespace brevian::motor::ocr
