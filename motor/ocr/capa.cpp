// La capa de texto reconocido: un flujo por página, marcado OCR, que pone cada palabra en
// modo de texto 3 (invisible) estirada a la caja donde se leyó. Lo que cabe en WinAnsi va en
// Helvetica; una palabra con otros caracteres va en Noto Sans incluida (Type0 con ToUnicode),
// para que el texto que se busca y se copia sea el leído.
#include <algorithm>
#include <map>

#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/fuentes/estandar.hpp"
#include "motor/fuentes/incluida.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/ocr/ocr.hpp"
#include "motor/comun/contenido_pagina.hpp"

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

// Letras que bajan de la línea base en las fuentes de texto corrientes.
bool baja_de_la_base(std::string_view texto) {
    static constexpr std::u32string_view bajan = U"gjpqyçQ,;()[]{}|µ";
    for (std::size_t i = 0; i < texto.size();)
        if (bajan.find(utf8::siguiente(texto, i)) != std::u32string_view::npos) return true;
    return false;
}

// Si alguna letra sube por encima de la altura de la x (mayúsculas, cifras, astas, tildes);
// las letras que no se conocen cuentan como altas.
bool sube_de_la_x(std::string_view texto) {
    static constexpr std::u32string_view bajas = U"acemnorsuvwxzgpqyç.,;:-_~'\"";
    for (std::size_t i = 0; i < texto.size();)
        if (bajas.find(utf8::siguiente(texto, i)) == std::u32string_view::npos) return true;
    return false;
}

struct Colocacion {
    float tam = 0;   // cuerpo de la fuente
    float base = 0;  // línea base en el x0 de la palabra
};

// Cuerpo y línea base de cada palabra. Quien lee el texto (poppler, los visores) solo une en
// una línea palabras de cuerpo parecido sobre la misma base, y en un bloque líneas de cuerpo
// casi igual: con el cuerpo de la caja de cada palabra («en» frente a «Ayer») las líneas se
// partían y las celdas de las tablas salían en otro orden. Así que, por cada línea de
// tesseract (bloque, párrafo y línea iguales y seguidos):
// - la base sale del pie de las cajas de las palabras que no bajan de ella (si no hay
//   ninguna, del de todas más un quinto del alto), en una recta que sigue la inclinación de
//   un escaneo torcido cuando la línea es larga;
// - el cuerpo, de lo que suben sobre esa base las palabras con letras altas (0,7 del cuerpo)
//   o, si no las hay, las de letras bajas (la x, la mitad);
// y los cuerpos parecidos de la página (hasta un 12 % de diferencia) se igualan a su mediana.
std::vector<Colocacion> colocar_por_lineas(const std::vector<PalabraColocada>& palabras) {
    std::vector<Colocacion> v(palabras.size());
    struct Linea {
        std::size_t i, j;
        float cuerpo;
    };
    std::vector<Linea> lineas;
    for (std::size_t i = 0; i < palabras.size();) {
        std::size_t j = i + 1;
        while (j < palabras.size() && misma_linea(palabras[i], palabras[j])) ++j;
        float alto = 1;
        for (std::size_t k = i; k < j; ++k) alto = std::max(alto, palabras[k].caja[3] - palabras[k].caja[1]);
        std::vector<std::pair<double, double>> puntos;  // (centro x, base)
        for (bool todas : {false, true}) {
            for (std::size_t k = i; k < j; ++k) {
                const auto& c = palabras[k].caja;
                bool baja = baja_de_la_base(palabras[k].texto);
                if (!todas && !baja) puntos.emplace_back((c[0] + c[2]) / 2.0, c[1]);
                if (todas) puntos.emplace_back((c[0] + c[2]) / 2.0, c[1] + (baja ? 0.2 * alto : 0.0));
            }
            if (!puntos.empty()) break;
        }
        double n = double(puntos.size()), mx = 0, my = 0, sxx = 0, sxy = 0;
        for (auto [x, y] : puntos) mx += x / n, my += y / n;
        for (auto [x, y] : puntos) {
            sxx += (x - mx) * (x - mx);
            sxy += (x - mx) * (y - my);
        }
        double pendiente = 0;
        if (puntos.size() >= 3 && sxx > 0 && puntos.back().first - puntos.front().first >= 4.0 * alto)
            pendiente = std::clamp(sxy / sxx, -0.1, 0.1);
        auto base_en = [&](double x) { return float(my + pendiente * (x - mx)); };
        std::vector<float> altas, bajas;
        for (std::size_t k = i; k < j; ++k) {
            const auto& c = palabras[k].caja;
            float sube = c[3] - base_en((c[0] + c[2]) / 2.0);
            if (sube <= 0) continue;
            if (sube_de_la_x(palabras[k].texto)) altas.push_back(sube / 0.7f);
            else bajas.push_back(sube / 0.5f);
        }
        std::vector<float>& de = altas.empty() ? bajas : altas;
        float cuerpo = alto * 0.95f;
        if (!de.empty()) {
            std::nth_element(de.begin(), de.begin() + de.size() / 2, de.end());
            cuerpo = std::clamp(de[de.size() / 2], 0.9f * alto, 2.2f * alto);
        }
        for (std::size_t k = i; k < j; ++k) v[k].base = base_en(palabras[k].caja[0]);
        lineas.push_back({i, j, cuerpo});
        i = j;
    }
    std::vector<float> cuerpos;
    for (const auto& l : lineas) cuerpos.push_back(l.cuerpo);
    std::sort(cuerpos.begin(), cuerpos.end());
    for (std::size_t a = 0; a < cuerpos.size();) {
        std::size_t b = a + 1;
        while (b < cuerpos.size() && cuerpos[b] <= cuerpos[a] * 1.12f) ++b;
        float mediana = cuerpos[a + (b - a) / 2];
        for (auto& l : lineas)
            if (l.cuerpo >= cuerpos[a] && l.cuerpo <= cuerpos[b - 1])
                for (std::size_t k = l.i; k < l.j; ++k) v[k].tam = mediana;
        a = b;
    }
    return v;
}

std::string hex4(uint32_t v) {
    static constexpr char d[] = "0123456789ABCDEF";
    return {d[(v >> 12) & 15], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}

// Avance en puntos del texto ya en WinAnsi con esos anchos de Helvetica (milésimas de em): con
// ellos colocan los lectores el texto de la capa. La medida de PDFium es la de la tinta, más
// estrecha, y con ella cada palabra estirada se pasaba de su caja hasta la siguiente.
float avance_helvetica(const std::map<uint32_t, float>& anchos, std::string_view winansi, float tam) {
    float total = 0;
    for (unsigned char c : winansi)
        if (auto it = anchos.find(c); it != anchos.end()) total += it->second;
    return total / 1000.0f * tam;
}

// Los anchos de la Helvetica en WinAnsi de la capa (BrvHelv), sin /Widths como ella.
std::map<uint32_t, float> anchos_helvetica(const pdf::Documento& doc) {
    pdf::Diccionario d;
    d.anadir("Type", pdf::Objeto::nombre("Font"));
    d.anadir("Subtype", pdf::Objeto::nombre("Type1"));
    d.anadir("BaseFont", pdf::Objeto::nombre("Helvetica"));
    d.anadir("Encoding", pdf::Objeto::nombre("WinAnsiEncoding"));
    return anchos_fuente_estandar(doc, d).value_or(std::map<uint32_t, float>{});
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
    const std::vector<Colocacion> colocadas = colocar_por_lineas(palabras);
    const std::map<uint32_t, float> helvetica = anchos_helvetica(doc);
    for (std::size_t i = 0; i < palabras.size(); ++i) {
        const PalabraColocada& p = palabras[i];
        auto [x0, y0, x1, y1] = p.caja;
        float tam = colocadas[i].tam;
        float w = std::max(x1 - x0, 0.5f);
        bool espacio = i + 1 < palabras.size() && misma_linea(p, palabras[i + 1]);
        // Cada palabra ocupa su caja entera. Pero los lectores (pdftotext, la búsqueda de otros
        // visores) separan dos palabras de una línea solo si el hueco entre ellas pasa de 0,15
        // del cuerpo, y Tesseract mide la tinta: entre palabras apretadas deja menos. Solo
        // entonces la palabra se estira algo menos que su caja, lo justo para dejar 0,16 del
        // cuerpo (y nunca menos de media caja).
        if (espacio) {
            const float hueco_minimo = 0.16f * tam;
            const float siguiente = palabras[i + 1].caja[0];
            if (siguiente - (x0 + w) < hueco_minimo) w = std::max(std::min(w, siguiente - hueco_minimo - x0), 0.5f * w);
        }
        bool winansi = cabe_en_winansi(p.texto);
        float m = 0;
        if (winansi) {
            m = avance_helvetica(helvetica, codificar_winansi(p.texto), tam);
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
            const float ancho_espacio =
                winansi ? avance_helvetica(helvetica, " ", tam) : cara->anchura(U" ") / 1000.0f * tam;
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
             " " + formatear_numero(colocadas[i].base) + " Tm " + cadena + " Tj";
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
