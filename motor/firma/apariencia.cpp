/*
 * Draws the visible box of a signature as a PDF form XObject inside a small new document. Text
 * lines are built from the signature data, wrapped and sized to fit, and written as glyph numbers
 * of the bundled font; a logo may lie behind them and a name or image beside them. While text is
 * drawn, a shared glyph map collects the characters used, and the font is embedded afterwards from
 * that map, so drawing must come first. The preview wraps the same form in a one-page document.
 */
#include "motor/firma/apariencia.hpp"

#include <cmath>
#include <cstdio>
#include <set>

#include "motor/anotaciones/sellos.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/comun/documento.hpp"
#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/incluida.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/paginas/imagenes.hpp"
#include "motor/fuentes/subconjunto.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::firma {

namespace {

using motor::CaraTrueType;

std::string_view bytes_fuente() { return motor::bytes_fuente_incluida(); }

Resultado<CaraTrueType> cara() { return motor::cara_incluida(); }

std::string num(float v, int decimales = 3) { return decimal(v, decimales); }

std::u32string caracteres(std::string_view s) {
    std::u32string r;
    std::size_t i = 0;
    while (i < s.size()) r.push_back(motor::utf8::siguiente(s, i));
    return r;
}

// Returns the width in ems, so callers multiply by the font size: advances adding up to 1200 in a
// face of 1000 units give 1.2, or 14.4 points at size 12. Characters without a glyph add nothing.
float ancho_con(const CaraTrueType& c, std::string_view t) {
    float w = 0;
    const float upem = c.unidades_por_em();
    for (char32_t ch : caracteres(t)) {
        uint32_t g = c.glifo(ch);
        if (!g) continue;
        if (auto a = c.avance_diseno(g)) w += static_cast<float>(*a) / upem;
    }
    return w;
}

// Trims by code point rather than by byte, so spaces that take several bytes in UTF-8 are removed
// too.
std::string recortar(std::string_view s) {
    std::u32string c = caracteres(s);
    std::size_t a = 0, b = c.size();
    while (a < b && motor::utf8::es_espacio(c[a])) ++a;
    while (b > a && motor::utf8::es_espacio(c[b - 1])) --b;
    std::string r;
    for (std::size_t i = a; i < b; ++i) motor::utf8::anadir(r, c[i]);
    return r;
}

// Covers the Hebrew and Arabic blocks and their presentation forms; one such character is enough
// to switch an automatic layout.
bool derecha_a_izquierda(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

std::string dos(int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

std::string texto_fecha(int64_t fecha, int32_t zona) {
    int64_t t = fecha + 60 * static_cast<int64_t>(zona);
    // Division in C++ rounds towards zero, so a negative time with a remainder needs one day less.
    // With t = -1 the quotient is 0, dias becomes -1 and resto 86399, that is 23:59:59 of the day
    // before.
    int64_t dias = t / 86400 - ((t % 86400 != 0) && t < 0);
    int64_t resto = t - dias * 86400;
    FechaCivil f = civil_de_dias(dias);
    std::string ano = std::to_string(f.ano < 0 ? -f.ano : f.ano);
    if (ano.size() < 4) ano.insert(0, 4 - ano.size(), '0');
    if (f.ano < 0) ano.insert(0, "-");
    // Widened before changing sign, so the lowest int32_t does not overflow. A zone of -210 gives
    // z = 210 and is written -03'30'.
    int64_t z = zona < 0 ? -static_cast<int64_t>(zona) : zona;
    return formatear("{}.{}.{} {}:{}:{} {}{}'{}'", ano, dos(f.mes), dos(f.dia), dos(resto / 3600), dos(resto / 60 % 60),
                     dos(resto % 60), zona >= 0 ? "+" : "-", dos(z / 60), dos(z % 60));
}

bool es_pdf(std::string_view d) {
    if (d.size() < 5) return false;
    // The mark may come after other bytes, as long as it lies whole within the first 1024.
    return d.substr(0, std::min<std::size_t>(d.size(), 1024)).find("%PDF-") != std::string_view::npos;
}

}  // namespace

std::optional<uint16_t> glifo_de(char32_t c) {
    auto f = cara();
    if (!f) return std::nullopt;
    uint32_t g = f->glifo(c);
    // Glyph 0 means the face lacks the character, and numbers above 0xFFFF do not fit the two-byte
    // codes used in the content.
    if (!g || g > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(g);
}

float ancho_texto(std::string_view texto) {
    auto f = cara();
    return f ? ancho_con(*f, texto) : 0.f;
}

// The order of the lines is fixed here. A reason or place made only of spaces is left out, but a
// line that is kept shows its value untrimmed.
std::vector<std::string> lineas_apariencia(const AparienciaFirma& a, const DatosApariencia& d) {
    std::vector<std::string> v;
    auto linea = [&](const char* etiqueta, const std::string& valor) {
        v.push_back(a.etiquetas ? etiqueta + valor : valor);
    };
    if (a.mostrar_nombre) linea("Firmado digitalmente por ", d.nombre);
    if (a.mostrar_fecha) linea("Fecha: ", texto_fecha(d.fecha, a.zona_minutos));
    if (a.mostrar_motivo && d.motivo && !recortar(*d.motivo).empty()) linea("Motivo: ", *d.motivo);
    if (a.mostrar_ubicacion && d.ubicacion && !recortar(*d.ubicacion).empty()) linea("Ubicación: ", *d.ubicacion);
    if (a.mostrar_dn && !d.dn.empty()) linea("DN: ", d.dn);
    if (a.mostrar_version) v.push_back(a.etiquetas ? "Versión de Brevian: " + a.version : "Brevian " + a.version);
    return v;
}

namespace {

// Fills each output line with as many whole words as fit and reports whether some word had to be
// cut. With room for three equal letters, "ab cdefg" gives "ab", "cde", "fg" and true. Runs of
// spaces shrink to one, and an empty input line stays as one empty line.
std::pair<std::vector<std::string>, bool> ajustar_con(const CaraTrueType& c, const std::vector<std::string>& lineas,
                                                       float ancho_maximo, float tamano) {
    std::vector<std::string> salida;
    bool partida = false;
    // The small margin keeps rounding in the float sums from rejecting a text that fits exactly.
    auto cabe = [&](std::string_view t) { return ancho_con(c, t) * tamano <= ancho_maximo + 0.01f; };
    for (const auto& l : lineas) {
        std::string actual;
        std::size_t i = 0;
        // The bound includes l.size() so that an empty line, or one ending in a space, passes
        // through once with an empty word. After the last word i is size + 1 and the loop ends.
        while (i <= l.size()) {
            std::size_t j = l.find(' ', i);
            if (j == std::string::npos) j = l.size();
            std::string palabra = l.substr(i, j - i);
            i = j + 1;
            if (palabra.empty()) continue;
            std::string candidata = actual.empty() ? palabra : actual + " " + palabra;
            if (cabe(candidata)) {
                actual = std::move(candidata);
                continue;
            }
            if (!actual.empty()) salida.push_back(std::move(actual));
            // A moved-from string has no guaranteed content, so it is cleared before being used
            // again.
            actual.clear();
            if (cabe(palabra)) {
                actual = std::move(palabra);
                continue;
            }
            partida = true;
            std::size_t k = 0;
            while (k < palabra.size()) {
                std::size_t antes = k;
                motor::utf8::siguiente(palabra, k);
                std::string ch = palabra.substr(antes, k - antes);
                // The first character of a line is accepted even if it is too wide; otherwise a
                // very narrow box would never make progress. The remainder stays in actual, so the
                // next word can follow it.
                if (actual.empty()) {
                    actual = ch;
                } else if (cabe(actual + ch)) {
                    actual += ch;
                } else {
                    salida.push_back(std::move(actual));
                    actual = ch;
                }
            }
        }
        salida.push_back(std::move(actual));
    }
    return {salida, partida};
}

// Writes one text block, centred vertically in caja, and records in mapa the character behind each
// glyph. Font and colour are set once, and each line gets an absolute position of its own. The
// name F1 must match the font resource added by apariencia_firma.
std::string texto_con(const CaraTrueType& c, MapaGlifos& mapa, const std::vector<std::string>& lineas, float s,
                      CajaApariencia caja, uint8_t alineacion) {
    const float L = 1.2f * s;
    // T is the top edge of the block. For a box from y = 0 to 100, two lines and s = 10, L is 12
    // and T is 50 + 12 = 62, so the baselines fall at 52.7 and 40.7.
    const float T = (caja[1] + caja[3]) / 2 + static_cast<float>(lineas.size()) * L / 2;
    std::string r = "BT 0 g /F1 " + num(s) + " Tf\n";
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const float ancho = ancho_con(c, lineas[i]) * s;
        float x = alineacion == 0 ? caja[0] : alineacion == 1 ? (caja[0] + caja[2] - ancho) / 2 : caja[2] - ancho;
        float y = T - static_cast<float>(i) * L - 0.93f * s;
        std::string glifos;
        for (char32_t ch : caracteres(lineas[i])) {
            uint32_t g = c.glifo(ch);
            // Keeps the code at four hexadecimal digits, the two bytes per glyph that Identity-H
            // reads.
            if (g > 0xFFFF) g = 0;
            char b[8];
            std::snprintf(b, sizeof b, "%04X", g);
            glifos += b;
            // The first character drawn with a glyph stays as its text, even if another one shares
            // that glyph. Glyph 0 is not recorded, as it stands for no particular character.
            if (g && !mapa.count(static_cast<uint16_t>(g))) {
                std::string t;
                motor::utf8::anadir(t, ch);
                mapa.emplace(static_cast<uint16_t>(g), std::move(t));
            }
        }
        r += "1 0 0 1 " + num(x) + " " + num(y) + " Tm <" + glifos + "> Tj\n";
    }
    r += "ET\n";
    return r;
}

}  // namespace

std::pair<std::vector<std::string>, bool> ajustar_lineas(const std::vector<std::string>& lineas, float ancho_maximo,
                                                         float tamano) {
    auto c = cara();
    // Without the font nothing can be measured, so the lines come back unwrapped.
    if (!c) return {lineas, false};
    return ajustar_con(*c, lineas, ancho_maximo, tamano);
}

std::string texto_apariencia(MapaGlifos& mapa, const std::vector<std::string>& lineas, float tamano,
                             CajaApariencia caja, uint8_t alineacion) {
    auto c = cara();
    if (!c) return {};
    return texto_con(*c, mapa, lineas, tamano, caja, alineacion);
}

std::string colocar_imagen_apariencia(std::string_view nombre, CajaApariencia o, bool es_imagen, CajaApariencia c) {
    // The lower bound avoids dividing by zero when the source box is empty.
    const float sw = std::max(o[2] - o[0], 0.001f), sh = std::max(o[3] - o[1], 0.001f);
    const float bw = c[2] - c[0], bh = c[3] - c[1];
    // The smaller ratio keeps the proportions and fits both sides; the spare space is then shared
    // equally. Source 10,10 to 110,60 in a 200 by 200 box gives k = min(2, 4) = 2, a drawn size of
    // 200 by 100, and x = 0, y = 50.
    float k = std::min(bw / sw, bh / sh);
    if (std::isnan(bh / sh)) k = bw / sw;
    const float dw = sw * k, dh = sh * k;
    const float x = c[0] + (bw - dw) / 2, y = c[1] + (bh - dh) / 2;
    // An image fills a unit square in PDF, so the matrix carries the final size itself.
    if (es_imagen)
        return "q " + num(dw) + " 0 0 " + num(dh) + " " + num(x) + " " + num(y) + " cm /" + std::string(nombre) + " Do Q\n";
    // A form keeps its own coordinates, so its origin has to be subtracted after scaling: with
    // origin 10,10, k = 2 and target 0,50 the shift is -20,30. The scale has five decimals because
    // its rounding error is multiplied by the coordinates.
    return "q " + num(k, 5) + " 0 0 " + num(k, 5) + " " + num(x - o[0] * k) + " " + num(y - o[1] * k) + " cm /" +
           std::string(nombre) + " Do Q\n";
}

// Adds the picture to doc and returns its box, its object and how it must be placed. A PDF becomes
// a form with the box of its page; other data is read as an image whose box is its size in pixels,
// of which only the proportions matter.
Resultado<ImagenApariencia> imagen_de_firma(pdf::Documento& doc, std::string_view datos) {
    if (es_pdf(datos)) {
        auto r = motor::pagina_como_xobjeto(doc, datos);
        if (!r) return con_contexto(std::move(r).error(), "la imagen de la firma no se puede leer (PNG, JPEG o PDF)");
        return ImagenApariencia{r->second, r->first, false};
    }
    auto x = motor::xobjeto_de_imagen(datos);
    if (!x) return con_contexto(x.error(), "la imagen de la firma no se puede leer (PNG, JPEG o PDF)");
    if (x->mascara) {
        // The mask needs an object of its own before the image is moved into the document, because
        // the image dictionary refers to it by number.
        pdf::IdObjeto m = doc.anadir(pdf::Objeto(std::move(*x->mascara)));
        x->imagen.dic.fijar("SMask", pdf::Objeto(m));
    }
    pdf::IdObjeto id = doc.anadir(pdf::Objeto(std::move(x->imagen)));
    return ImagenApariencia{{0, 0, static_cast<float>(x->ancho), static_cast<float>(x->alto)}, id, true};
}

// Embeds only the glyphs in mapa, as a composite font with two-byte codes. Objects are added from
// the inside out, font program, descriptor, descendant font, Unicode table and outer font, so each
// number exists before something refers to it.
Resultado<pdf::IdObjeto> incrustar_fuente_apariencia(pdf::Documento& doc, const MapaGlifos& mapa) {
    BRV_PROBAR(CaraTrueType c, cara());
    // Glyph 0 is always included: fonts need it for missing characters, and texto_con writes it
    // for them.
    std::set<uint16_t> glifos{0};
    for (const auto& [g, _] : mapa) glifos.insert(g);
    BRV_PROBAR(std::string sub, motor::subconjuntar_truetype(bytes_fuente(), 0, glifos));
    uint64_t h = 0x14650FB0739D0383ull;
    // The set is sorted and has no duplicates, so the same glyphs give the same hash and the same
    // name prefix, whatever order they were drawn in.
    for (uint16_t g : glifos) h = (h ^ g) * 0x100000001B3ull;
    const std::string nombre = etiqueta_subconjunto(h, 0, 6) + "+NotoSans-Regular";
    const double f = 1000.0 / c.unidades_por_em();
    // Converting an out-of-range double to an integer is undefined in C++, so extreme values are
    // limited and NaN becomes 0.
    auto redondo = [](double v) -> int64_t {
        if (std::isnan(v)) return 0;
        if (v >= 9.2e18) return INT64_MAX;
        if (v <= -9.2e18) return INT64_MIN;
        return static_cast<int64_t>(std::round(v));
    };

    pdf::Diccionario prog;
    // Length1 is the size before compression, so it is taken before sub is moved and the stream
    // compressed.
    prog.anadir("Length1", pdf::Objeto(static_cast<int64_t>(sub.size())));
    pdf::Flujo programa(std::move(prog), std::move(sub));
    pdf::comprimir_flujo(programa);
    pdf::IdObjeto id_prog = doc.anadir(pdf::Objeto(std::move(programa)));

    // Medidas en milésimas de em de la cara (ya con f aplicado).
    const auto caja = c.caja();
    pdf::Diccionario fd;
    fd.anadir("Type", pdf::Objeto::nombre("FontDescriptor"));
    fd.anadir("FontName", pdf::Objeto::nombre(nombre));
    fd.anadir("Flags", pdf::Objeto(32));
    pdf::Array bbox;
    for (int v : caja) bbox.push_back(pdf::Objeto(static_cast<double>(v)));
    fd.anadir("FontBBox", pdf::Objeto(std::move(bbox)));
    fd.anadir("ItalicAngle", pdf::Objeto(0));
    fd.anadir("Ascent", pdf::Objeto(static_cast<int64_t>(c.ascendente())));
    fd.anadir("Descent", pdf::Objeto(static_cast<int64_t>(c.descendente())));
    fd.anadir("CapHeight", pdf::Objeto(static_cast<int64_t>(c.altura_mayusculas())));
    fd.anadir("StemV", pdf::Objeto(80));
    fd.anadir("FontFile2", pdf::Objeto(id_prog));
    pdf::IdObjeto id_fd = doc.anadir(pdf::Objeto(std::move(fd)));

    pdf::Array w;
    for (uint16_t g : glifos) {
        w.push_back(pdf::Objeto(static_cast<int64_t>(g)));
        auto a = c.avance_diseno(g);
        // Each glyph is written as its number and a one-element array, in thousandths of an em: an
        // advance of 1024 in a face of 2048 units becomes 500.
        w.push_back(pdf::Objeto(pdf::Array{pdf::Objeto(static_cast<double>(a ? redondo(*a * f) : 0))}));
    }
    pdf::Diccionario info;
    info.anadir("Registry", pdf::Objeto::literal("Adobe"));
    info.anadir("Ordering", pdf::Objeto::literal("Identity"));
    info.anadir("Supplement", pdf::Objeto(0));
    pdf::Diccionario cid;
    cid.anadir("Type", pdf::Objeto::nombre("Font"));
    cid.anadir("Subtype", pdf::Objeto::nombre("CIDFontType2"));
    cid.anadir("BaseFont", pdf::Objeto::nombre(nombre));
    cid.anadir("CIDSystemInfo", pdf::Objeto(std::move(info)));
    cid.anadir("FontDescriptor", pdf::Objeto(id_fd));
    cid.anadir("W", pdf::Objeto(std::move(w)));
    // Codes in the content are glyph numbers of the full face, so the subset has to keep that
    // numbering.
    cid.anadir("CIDToGIDMap", pdf::Objeto::nombre("Identity"));
    pdf::IdObjeto id_cid = doc.anadir(pdf::Objeto(std::move(cid)));

    motor::GlifosTexto texto;
    // Lets readers turn the glyph codes back into text when searching or copying.
    for (const auto& [g, t] : mapa) texto[g] = caracteres(t);
    pdf::Flujo tu(pdf::Diccionario{}, motor::escribir_tounicode(texto));
    pdf::comprimir_flujo(tu);
    pdf::IdObjeto id_tu = doc.anadir(pdf::Objeto(std::move(tu)));

    pdf::Diccionario t0;
    t0.anadir("Type", pdf::Objeto::nombre("Font"));
    t0.anadir("Subtype", pdf::Objeto::nombre("Type0"));
    t0.anadir("BaseFont", pdf::Objeto::nombre(nombre));
    t0.anadir("Encoding", pdf::Objeto::nombre("Identity-H"));
    t0.anadir("DescendantFonts", pdf::Objeto(pdf::Array{pdf::Objeto(id_cid)}));
    t0.anadir("ToUnicode", pdf::Objeto(id_tu));
    return doc.anadir(pdf::Objeto(std::move(t0)));
}

Resultado<std::pair<pdf::Documento, pdf::IdObjeto>> apariencia_firma(const AparienciaFirma& a, const DatosApariencia& d,
                                                                      float w, float h) {
    BRV_PROBAR(CaraTrueType c, cara());
    pdf::Documento doc = pdf::Documento::nuevo();
    doc.version = "1.7";
    std::string contenido;
    MapaGlifos mapa;
    pdf::Diccionario xobjetos, estados;

    // The margin is 5% of the shorter side, kept between 1 and 6 points; a box of 200 by 50 gets
    // 2.5.
    float m = std::isnan(h) ? 0.05f * w : 0.05f * std::min(w, h);
    m = std::clamp(m, 1.f, 6.f);
    const CajaApariencia interior{m, m, w - m, h - m};

    if (a.logotipo) {
        BRV_PROBAR(ImagenApariencia logo, imagen_de_firma(doc, *a.logotipo));
        xobjetos.fijar("Logo", pdf::Objeto(logo.id));
        pdf::Diccionario tenue;
        tenue.anadir("Type", pdf::Objeto::nombre("ExtGState"));
        tenue.anadir("ca", pdf::Objeto(0.22));
        tenue.anadir("CA", pdf::Objeto(0.22));
        estados.fijar("Tenue", pdf::Objeto(std::move(tenue)));
        // The logo is written first so that the rest is painted over it, and q and Q keep its
        // opacity from reaching what follows.
        contenido += "q /Tenue gs\n" + colocar_imagen_apariencia("Logo", logo.caja, logo.es_imagen, interior) + "Q\n";
    }

    const auto lineas = lineas_apariencia(a, d);
    const std::string nombre = recortar(d.nombre);
    bool rtl = a.direccion == DireccionTexto::Rtl;
    if (a.direccion == DireccionTexto::Auto) {
        // In automatic mode one right-to-left character in the lines or in the name is enough.
        for (const auto& l : lineas)
            for (char32_t ch : caracteres(l)) rtl = rtl || derecha_a_izquierda(ch);
        for (char32_t ch : caracteres(nombre)) rtl = rtl || derecha_a_izquierda(ch);
    }
    const auto* imagen = std::get_if<GraficoImagen>(&a.grafico);
    const bool grafico = (std::holds_alternative<GraficoNombre>(a.grafico) && !nombre.empty()) ||
                         (imagen && !imagen->datos.empty());
    CajaApariencia caja_grafico = interior, caja_texto = interior;
    if (grafico && !lineas.empty()) {
        // Two equal columns with a margin at each side and one between them. With w = 200 and m =
        // 2.5 each is 96.25 wide, from 2.5 to 98.75 and from 101.25 to 197.5. Right to left swaps
        // them.
        const float mitad = (w - 3 * m) / 2;
        const CajaApariencia izq{m, m, m + mitad, h - m}, der{w - m - mitad, m, w - m, h - m};
        caja_grafico = rtl ? der : izq;
        caja_texto = rtl ? izq : der;
    }
    if (grafico && imagen) {
        BRV_PROBAR(ImagenApariencia g, imagen_de_firma(doc, imagen->datos));
        xobjetos.fijar("Grafico", pdf::Objeto(g.id));
        contenido += colocar_imagen_apariencia("Grafico", g.caja, g.es_imagen, caja_grafico);
    } else if (grafico) {
        const float bw = caja_grafico[2] - caja_grafico[0], bh = caja_grafico[3] - caja_grafico[1];
        // The name takes the largest size that fills the width, but no more than 55% of the
        // height. The 0.01 avoids dividing by zero when no character has a glyph.
        float s1 = std::min(0.55f * bh, bw / std::max(ancho_con(c, nombre), 0.01f));
        if (std::isnan(bw / std::max(ancho_con(c, nombre), 0.01f))) s1 = 0.55f * bh;
        std::vector<std::string> dibujo{nombre};
        float s = s1;
        auto espacios = lineas_de_texto(nombre, U' ');
        if (!espacios.empty()) {
            const std::size_t medio = nombre.size() / 2;
            std::size_t p = espacios[0];
            // Picks the space nearest the middle byte, and the earlier one in a tie. In "aaa bb
            // cccc" the middle is 5 and the spaces are at 3 and 6, so it splits into "aaa bb" and
            // "cccc".
            for (std::size_t e : espacios)
                if ((e > medio ? e - medio : medio - e) < (p > medio ? p - medio : medio - p)) p = e;
            std::string primera = nombre.substr(0, p), segunda = nombre.substr(p + 1);
            float s2 = std::min({bw / std::max({ancho_con(c, primera), ancho_con(c, segunda), 0.01f}), 0.55f * bh, bh / 2.4f});
            // Two lines, which take 2.4 times the size in height, are used only if they gain more
            // than 15%: from 10 points, s2 must exceed 11.5.
            if (s2 > 1.15f * s1) {
                dibujo = {primera, segunda};
                s = s2;
            }
        }
        contenido += texto_con(c, mapa, dibujo, s, caja_grafico, 1);
    }

    if (!lineas.empty()) {
        const float A = caja_texto[3] - caja_texto[1], B = caja_texto[2] - caja_texto[0];
        const float techo = grafico ? 14.f : 18.f;
        // Starts from the largest size at which one line fits in the height, up to techo. A height
        // of 45 allows 37.5, so techo decides.
        float S = std::isnan(A / 1.2f) ? techo : std::max(std::min(techo, A / 1.2f), 0.6f);
        // A size is good if no word is cut and the wrapped lines fit the height. Wrapping depends
        // on the size, so it is repeated for each try.
        auto cabe = [&](float s) {
            auto [envueltas, partida] = ajustar_con(c, lineas, B, s);
            return !partida && A >= static_cast<float>(envueltas.size()) * s * 1.2f;
        };
        float usado = S;
        if (!cabe(S)) {
            float lo = 0.5f, hi = S;
            // Halving the interval 24 times narrows it to about a millionth of a point. lo rises
            // only to sizes that passed; if none does, 0.5 is used and words may be cut.
            for (int i = 0; i < 24; ++i) {
                float mid = (lo + hi) * 0.5f;
                if (cabe(mid)) lo = mid;
                else hi = mid;
            }
            usado = lo;
        }
        auto envueltas = ajustar_con(c, lineas, B, usado).first;
        contenido += texto_con(c, mapa, envueltas, usado, caja_texto, rtl ? 2 : 0);
    }

    pdf::Diccionario recursos;
    // Text whose characters all lack a glyph leaves mapa empty but still selects /F1, so the
    // content is searched as well.
    if (!mapa.empty() || contenido.find("/F1") != std::string::npos) {
        BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_apariencia(doc, mapa));
        pdf::Diccionario fuentes;
        fuentes.anadir("F1", pdf::Objeto(fuente));
        recursos.anadir("Font", pdf::Objeto(std::move(fuentes)));
    }
    if (!xobjetos.empty()) recursos.anadir("XObject", pdf::Objeto(std::move(xobjetos)));
    if (!estados.empty()) recursos.anadir("ExtGState", pdf::Objeto(std::move(estados)));
    pdf::Diccionario fd;
    fd.anadir("Type", pdf::Objeto::nombre("XObject"));
    fd.anadir("Subtype", pdf::Objeto::nombre("Form"));
    fd.anadir("BBox", pdf::Objeto(pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(static_cast<double>(w)),
                                               pdf::Objeto(static_cast<double>(h))}));
    fd.anadir("Resources", pdf::Objeto(std::move(recursos)));
    pdf::Flujo forma(std::move(fd), std::move(contenido));
    pdf::comprimir_flujo(forma);
    pdf::IdObjeto id = doc.anadir(pdf::Objeto(std::move(forma)));
    return std::pair<pdf::Documento, pdf::IdObjeto>(std::move(doc), id);
}

Resultado<std::string> vista_apariencia_pdf(const AparienciaFirma& a, const DatosApariencia& d, float ancho, float alto) {
    // Sides under 10 points, or not a number, become 10, so the page always has an area.
    const float w = std::isnan(ancho) ? 10.f : std::max(ancho, 10.f);
    const float h = std::isnan(alto) ? 10.f : std::max(alto, 10.f);
    BRV_PROBAR(auto ap, apariencia_firma(a, d, w, h));
    // The object number in ap.second stays valid because the whole document is moved, not rebuilt.
    pdf::Documento doc = std::move(ap.first);
    pdf::Flujo c(pdf::Diccionario{}, std::string("q /Ap Do Q\n"));
    pdf::comprimir_flujo(c);
    pdf::IdObjeto contenido = doc.anadir(pdf::Objeto(std::move(c)));
    // The page and the page tree refer to each other, so a null object reserves the tree's number
    // and is replaced below once the page exists.
    pdf::IdObjeto arbol = doc.anadir(pdf::Objeto());
    pdf::Diccionario xo;
    xo.anadir("Ap", pdf::Objeto(ap.second));
    pdf::Diccionario rec;
    rec.anadir("XObject", pdf::Objeto(std::move(xo)));
    pdf::Diccionario pag;
    pag.anadir("Type", pdf::Objeto::nombre("Page"));
    pag.anadir("Parent", pdf::Objeto(arbol));
    pag.anadir("MediaBox", pdf::Objeto(pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(static_cast<double>(w)),
                                                   pdf::Objeto(static_cast<double>(h))}));
    pag.anadir("Resources", pdf::Objeto(std::move(rec)));
    pag.anadir("Contents", pdf::Objeto(contenido));
    pdf::IdObjeto pagina = doc.anadir(pdf::Objeto(std::move(pag)));
    pdf::Diccionario paginas;
    paginas.anadir("Type", pdf::Objeto::nombre("Pages"));
    paginas.anadir("Kids", pdf::Objeto(pdf::Array{pdf::Objeto(pagina)}));
    paginas.anadir("Count", pdf::Objeto(1));
    doc.fijar(arbol, pdf::Objeto(std::move(paginas)));
    pdf::Diccionario cat;
    cat.anadir("Type", pdf::Objeto::nombre("Catalog"));
    cat.anadir("Pages", pdf::Objeto(arbol));
    pdf::IdObjeto catalogo = doc.anadir(pdf::Objeto(std::move(cat)));
    doc.trailer.fijar("Root", pdf::Objeto(catalogo));
    return motor::guardar_documento(std::move(doc));
}

}  // namespace brevian::firma
