// Cuadros de texto nuevos: una fuente del catálogo, maquetada con sus propios avances y
// escrita como subconjunto Type0.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <unicode/uchar.h>

#include "motor/base/formato.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/documento.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/edicion/rectangulos.hpp"
#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor {

namespace {

bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Rounds to three decimals and writes whole values as integers: 12.0004 becomes 12 and 0.5 stays
// real. A non-finite value becomes 0, and from 1e12 up the value stays real, so the cast to
// int64_t cannot overflow.
pdf::Objeto numero(float v) {
    double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
    if (!std::isfinite(r)) r = 0;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

// Words are kept without their spaces; the gap between them is decided when drawing.
// `fin_de_parrafo` keeps the last line of a paragraph from being stretched.
struct Linea {
    std::vector<std::u32string> palabras;
    bool fin_de_parrafo = false;
};

}  // namespace

// The document lives only in this call: a failure while adding the box returns before anything is
// saved, so the caller gets an error and no half-written bytes.
Resultado<std::pair<std::string, ResultadoCuadro>> anadir_cuadro_texto_pdf(
    std::string_view bytes, uint32_t pagina, float x, float base, std::optional<float> ancho,
    std::string_view texto, const EstiloCuadro& estilo, std::optional<Alineacion> alineacion_pedida,
    std::optional<float> interlineado) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(ResultadoCuadro inf,
               anadir_cuadro_texto(doc, pagina, x, base, ancho, texto, estilo, alineacion_pedida, interlineado));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

// Checks the request, breaks the text into lines with the chosen font's advances, builds the
// operators, and only then embeds the font and adds the content. `pagina` counts from 0; `x` is
// the left edge and `base` the baseline of the first line, with later lines below it.
Resultado<ResultadoCuadro> anadir_cuadro_texto(pdf::Documento& doc, uint32_t pagina, float x, float base,
                                               std::optional<float> ancho, std::string_view texto,
                                               const EstiloCuadro& estilo, std::optional<Alineacion> alineacion_pedida,
                                               std::optional<float> interlineado) {
    const uint32_t numero_pagina = pagina + 1;
    BRV_PROBAR(uint64_t textos_antes, contar_operaciones_texto(doc, numero_pagina));
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, numero_pagina));

    // Saltos de línea: \r\n y \r pasan a \n.
    std::u32string t;
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        if (c == U'\r') {
            // After decoding, `i` is at the next character, so looking at the raw byte is enough:
            // \r\n gives one break, not two, and a lone \r also gives one.
            if (i < texto.size() && texto[i] == '\n') ++i;
            c = U'\n';
        }
        t.push_back(c);
    }
    if (std::all_of(t.begin(), t.end(), es_espacio)) return fallo("el texto está vacío");
    const float tam = estilo.tamano;
    if (!std::isfinite(tam) || tam < 1 || tam > 400)
        return fallo("el tamaño de letra {} pt no es válido", decimal(tam, 1));
    // A given width must hold two ems and at least 12 pt: 12 pt for a 5 pt size, 20 pt for a 10 pt
    // size.
    const float minimo = std::max(2 * tam, 12.0f);
    if (!std::isfinite(x) || !std::isfinite(base) || (ancho && (!std::isfinite(*ancho) || *ancho < minimo - 0.01f)))
        return fallo("el cuadro de texto no es válido o es demasiado estrecho (mínimo {} pt)", decimal(minimo, 1));
    // At 10 pt the default is 12, and 8 to 30 is accepted; the small margins absorb float rounding
    // at the limits.
    const float inter = interlineado.value_or(1.2f * tam);
    if (!std::isfinite(inter) || inter < 0.8f * tam - 1e-4f || inter > 3 * tam + 1e-4f)
        return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", decimal(inter, 1), decimal(tam, 1));
    const Alineacion alineacion = alineacion_pedida.value_or(Alineacion::Izquierda);

    // Fuente del catálogo para la familia, el estilo y los caracteres del texto.
    std::u32string cars;
    for (char32_t c : t)
        if (!es_espacio(c)) cars.push_back(c);
    std::sort(cars.begin(), cars.end());
    cars.erase(std::unique(cars.begin(), cars.end()), cars.end());
    // The space is asked for as well, because unjustified lines are written as one string with
    // real spaces in it. Blanks were filtered out above, so it is not repeated.
    cars.push_back(U' ');
    FuentePdf pedida;
    pedida.nombre_base = pedida.nombre_sin_prefijo = estilo.familia;
    pedida.familia = estilo.familia;
    pedida.peso = estilo.negrita ? 700 : 400;
    pedida.cursiva = estilo.cursiva;
    FuenteDeseada deseo = fuente_deseada_de_pdf(pedida);
    auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
    if (!sust) return fallo("no hay fuente para «{}» con esos caracteres", estilo.familia);
    ResultadoCuadro inf;
    inf.fuente_usada = sust->fuente.estilo.empty() ? sust->fuente.familia
                                                   : sust->fuente.familia + " " + sust->fuente.estilo;
    inf.sustituida = sust->nivel == NivelSustitucion::FamiliaEquivalente ||
                     sust->nivel == NivelSustitucion::FamiliaGenerica;
    BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
    auto cara = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
    if (!cara) return con_contexto(cara.error(), "fuente ilegible");

    // `pieza` writes each glyph as two bytes, so an index above 0xFFFF is treated as glyph 0,
    // which `medir` leaves out of the width.
    auto glifo = [&](char32_t c) -> uint32_t {
        uint32_t g = cara->glifo(c);
        return g > 0xFFFF ? 0 : g;
    };
    // Advances are in thousandths of the size: 500 at 12 pt gives 6 pt.
    auto medir = [&](const std::u32string& s) {
        float a = 0;
        for (char32_t c : s)
            if (uint32_t g = glifo(c)) a += cara->avance(g);
        return a * tam / 1000;
    };
    const float espacio = medir(U" ");

    // Líneas: cada \n empieza párrafo; con ancho, las palabras que no caben bajan.
    std::vector<Linea> lineas;
    {
        std::vector<std::u32string> parrafos(1);
        for (char32_t c : t) {
            if (c == U'\n') parrafos.emplace_back();
            else parrafos.back().push_back(c);
        }
        for (const auto& p : parrafos) {
            Linea l;
            float w = 0;
            std::u32string palabra;
            auto poner = [&] {
                if (palabra.empty()) return;
                float aw = medir(palabra);
                // A word moves down only if the line already has one, so a word wider than the box
                // stays on a line of its own. With a width of 100, 60 used and a space of 3, a
                // word of 37 fits (100) and one of 40 does not (103 > 100.5).
                if (!l.palabras.empty() && ancho && w + espacio + aw > *ancho + 0.5f) {
                    lineas.push_back(std::move(l));
                    l = Linea{};
                    w = 0;
                }
                w += l.palabras.empty() ? aw : espacio + aw;
                l.palabras.push_back(std::move(palabra));
                palabra.clear();
            };
            for (char32_t c : p) {
                if (es_espacio(c)) poner();
                else palabra.push_back(c);
            }
            poner();
            // Marked after the last `poner`, which may have started a new line. An empty paragraph
            // still adds a line without words, so blank lines between paragraphs keep their
            // height.
            l.fin_de_parrafo = true;
            lineas.push_back(std::move(l));
        }
        while (!lineas.empty() && lineas.back().palabras.empty()) lineas.pop_back();
    }
    auto ancho_de_linea = [&](const Linea& l) {
        float w = 0;
        for (const auto& p : l.palabras) w += medir(p);
        if (l.palabras.size() > 1) w += static_cast<float>(l.palabras.size() - 1) * espacio;
        return w;
    };
    float caja = 0;
    if (ancho) {
        caja = *ancho;
    } else {
        for (const auto& l : lineas) caja = std::max(caja, ancho_de_linea(l));
    }

    // Piezas: la línea entera, o una por palabra si se justifica.
    const float grosor = std::max(0.05f * tam, 0.5f), medio = grosor * 0.5f, bajo = 0.12f * tam;
    std::vector<pdf::Operacion> ops;
    std::vector<RectanguloSubrayado> barras;
    std::map<uint16_t, std::u32string> glifos;
    uint64_t piezas = 0;
    auto pieza = [&](const std::u32string& s, float px, float py) {
        // `Tm` sets an absolute position, so no piece depends on where the one before it ended.
        ops.push_back({"Tm", {numero(1), numero(0), numero(0), numero(1), numero(px), numero(py)}});
        std::string codigos;
        for (char32_t c : s) {
            uint32_t g = glifo(c);
            // High byte first: glyph 0x0123 is written 01 23. `glifos` collects the glyphs handed
            // to the font embedding, each with the first character that used it.
            codigos.push_back(static_cast<char>(g >> 8));
            codigos.push_back(static_cast<char>(g & 0xFF));
            if (g) glifos.try_emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        }
        ops.push_back({"Tj", {pdf::Objeto::hex(std::move(codigos))}});
        ++piezas;
    };
    ops.push_back({"BT", {}});
    ops.push_back({"rg", {numero(estilo.color[0] / 255.0f), numero(estilo.color[1] / 255.0f),
                          numero(estilo.color[2] / 255.0f)}});
    // The font's resource name is not known until the font is embedded, and that needs the glyphs
    // gathered in the loop below; the position is kept to fill in the name afterwards.
    const std::size_t pos_tf = ops.size();
    ops.push_back({"Tf", {pdf::Objeto::nombre(""), numero(tam)}});
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const Linea& l = lineas[i];
        if (l.palabras.empty()) continue;
        const float y = base - static_cast<float>(i) * inter;
        float desde = x, hasta;
        if (alineacion == Alineacion::Justificada && ancho && i + 1 < lineas.size() && !l.fin_de_parrafo &&
            l.palabras.size() >= 2) {
            float suma = 0;
            for (const auto& p : l.palabras) suma += medir(p);
            // Words of 30, 40 and 20 in a box of 100 leave 10 for two gaps, so they start at 0, 35
            // and 80 from `x`. Asking for two words or more keeps the divisor above zero.
            float hueco = (caja - suma) / static_cast<float>(l.palabras.size() - 1);
            float px = x;
            for (const auto& p : l.palabras) {
                pieza(p, px, y);
                px += medir(p) + hueco;
            }
            hasta = x + caja;
        } else {
            float w = ancho_de_linea(l);
            if (alineacion == Alineacion::Centrada) desde = x + (caja - w) * 0.5f;
            else if (alineacion == Alineacion::Derecha) desde = x + caja - w;
            std::u32string s;
            for (const auto& p : l.palabras) {
                if (!s.empty()) s.push_back(U' ');
                s += p;
            }
            pieza(s, desde, y);
            hasta = desde + w;
        }
        if (estilo.subrayado)
            barras.push_back({desde, y - bajo - medio, hasta, y - bajo + medio, estilo.color});
    }
    ops.push_back({"ET", {}});
    inf.lineas = std::max<uint64_t>(lineas.size(), 1);

    BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, *cara, glifos));
    BRV_PROBAR(std::string recurso, poner_en_recursos(doc, id_pag, "Font", "BrvF", pdf::Objeto(fuente)));
    ops[pos_tf].operandos[0] = pdf::Objeto::nombre(recurso);
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));

    // Lo escrito debe tener todo el texto de antes y una operación por pieza.
    BRV_PROBAR(uint64_t textos_despues, contar_operaciones_texto(doc, numero_pagina));
    // `doc` has already been changed when this fails, so a caller must drop it instead of saving
    // it.
    if (textos_antes + piezas != textos_despues)
        return fallo("el contenido escrito no cuadra ({} + {} ≠ {}): se descarta para no perder texto",
                     textos_antes, piezas, textos_despues);
    BRV_PROBAR_VACIO(rellenar_rectangulos(doc, numero_pagina, barras));
    return inf;
}

}  // namespace brevian::motor
