// Recorte de las fuentes sustitutas ya escritas enteras en un documento, nombres de
// subconjunto y CMap ToUnicode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "motor/comun/documento.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/subconjunto.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/sfnt.hpp"

using namespace brevian;
using namespace brevian::motor;
using prueba::con_archivo;

namespace {

// The font file is read on the first call and kept for the whole run. Returning a shared pointer
// lets each FuenteParaIncrustar built by para() hold these same bytes without another copy.
std::shared_ptr<const std::string> sans() {
    static auto d = std::make_shared<const std::string>(
        prueba::leer(std::filesystem::path(BREVIAN_FUENTE) / "fuentes" / "LiberationSans-Regular.ttf"));
    return d;
}

// Parsed once from sans(). Glyph numbers taken from this face are valid for the documents in these
// tests only while those documents embed the same font file; tests that embed another face must
// ask that face for its numbers.
const CaraTrueType& cara_sans() {
    static CaraTrueType c = *CaraTrueType::abrir(*sans());
    return c;
}

// Despite the name, the result is raw bytes, not hex digits: two per character, high byte first,
// so glyph 0x0123 becomes the bytes 01 23. That is the two-byte code layout of Identity-H, and
// cadena_hex() turns it into a PDF string. Repeated characters are kept, because this is the text
// as shown on the page.
std::string hex_glifos(const std::u32string& t) {
    std::string s;
    for (char32_t c : t) {
        uint32_t g = cara_sans().glifo(c);
        s.push_back(static_cast<char>(g >> 8));
        s.push_back(static_cast<char>(g & 0xFF));
    }
    return s;
}

// Maps each glyph back to the character that produced it. emplace ignores a glyph that is already
// present, so repeated letters collapse: "Hola ñandú" has ten characters but gives nine entries,
// since "a" appears twice.
GlifosTexto textos_de(const std::u32string& t) {
    GlifosTexto m;
    for (char32_t c : t) m.emplace(static_cast<uint16_t>(cara_sans().glifo(c)), std::u32string(1, c));
    return m;
}

// Página de un documento con fuentes por nombre de recurso y un flujo de contenido.
struct Hoja {
    // Fonts have to be added to doc before guardar() is called, because guardar() moves both
    // members away. A Hoja therefore yields one file. The object ids handed out earlier are still
    // used by the tests to find the same objects after reloading the saved bytes.
    pdf::Documento doc = pdf::Documento::nuevo();
    pdf::Diccionario fuentes;

    // Writes the whole font, not a subset, and registers it under the resource name that the
    // content stream will use with Tf. Each call adds a separate font, which is how the tests get
    // several fonts with the same name and an identical font file.
    pdf::IdObjeto completa(const std::string& recurso) {
        pdf::IdObjeto id = *escribir_fuente_completa(doc, cara_sans());
        fuentes.fijar(recurso, pdf::Objeto(id));
        return id;
    }
    // Builds the smallest page tree that readers accept: content, page, Pages node, catalog and
    // trailer. Objects are added from the leaves up because each one needs the id of what it
    // points to.
    std::string guardar(const std::string& contenido) {
        pdf::Flujo c;
        c.fijar_datos_planos(contenido);
        auto idc = doc.anadir(std::move(c));
        pdf::Diccionario rec;
        rec.fijar("Font", pdf::Objeto(std::move(fuentes)));
        pdf::Diccionario pag;
        pag.fijar("Type", pdf::Objeto::nombre("Page"));
        // The CFF test depends on this 300 by 200 size when it checks image dimensions and counts
        // pixels.
        pag.fijar("MediaBox", pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(300), pdf::Objeto(200)});
        pag.fijar("Resources", pdf::Objeto(std::move(rec)));
        pag.fijar("Contents", pdf::Objeto(idc));
        auto idp = doc.anadir(pdf::Objeto(std::move(pag)));
        pdf::Diccionario arbol;
        arbol.fijar("Type", pdf::Objeto::nombre("Pages"));
        arbol.fijar("Kids", pdf::Array{pdf::Objeto(idp)});
        arbol.fijar("Count", pdf::Objeto(1));
        auto ida = doc.anadir(pdf::Objeto(std::move(arbol)));
        // The page and its tree point at each other, so one link has to be filled in late: the
        // tree's id does not exist until the page has been added.
        doc.objeto_mut(idp)->como_diccionario()->fijar("Parent", pdf::Objeto(ida));
        pdf::Diccionario cat;
        cat.fijar("Type", pdf::Objeto::nombre("Catalog"));
        cat.fijar("Pages", pdf::Objeto(ida));
        doc.trailer.fijar("Root", pdf::Objeto(doc.anadir(pdf::Objeto(std::move(cat)))));
        return *guardar_documento(std::move(doc));
    }
};

// Bytes are read as unsigned char so that the shift gives an index from 0 to 15; a negative char
// would index outside the table. The bytes 01 2B become "<012B>".
std::string cadena_hex(const std::string& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string s = "<";
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 0xF];
    }
    return s + ">";
}

// The id tells the code under test which Type0 object this entry refers to. The text only supplies
// the glyph to Unicode mapping; the glyphs to keep come from the page content, as CasosDelTexto
// shows.
FuenteParaIncrustar para(pdf::IdObjeto id, const std::u32string& texto) {
    return FuenteParaIncrustar{"LiberationSans", "Liberation Sans Regular", sans(), textos_de(texto), id};
}

// Borrowed pointers into the document that was passed to piezas(), so that document must outlive
// this struct.
struct Fuente {
    const pdf::Diccionario *type0, *cid, *descriptor;
    const pdf::Flujo* archivo;
};

// Follows Type0, its first descendant, the descriptor and the font file. Each step is dereferenced
// without a check, so it suits only fonts with indirect references and a FontFile2; the CFF test
// walks the chain by hand because its font sits in FontFile3.
Fuente piezas(const pdf::Documento& d, pdf::IdObjeto id) {
    Fuente f{};
    f.type0 = d.diccionario(id);
    f.cid = d.diccionario(*f.type0->obtener("DescendantFonts")->como_array()->front().como_referencia());
    f.descriptor = d.diccionario(*f.cid->obtener("FontDescriptor")->como_referencia());
    f.archivo = d.objeto(*f.descriptor->obtener("FontFile2")->como_referencia())->como_flujo();
    return f;
}

bool seis_mayusculas(std::string_view t) {
    return t.size() == 6 && std::all_of(t.begin(), t.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// La línea de pdffonts de una fuente con etiqueta + `nombre`: incrustada, subconjunto y con ToUnicode.
bool en_pdffonts(const std::string& lista, const std::string& nombre) {
    std::istringstream in(lista);
    for (std::string l; std::getline(in, l);) {
        std::istringstream ls(l);
        std::vector<std::string> t;
        for (std::string w; ls >> w;) t.push_back(w);
        // A matching row splits into nine words: name, "CID" and "TrueType", encoding, three
        // yes/no columns (embedded, subset, ToUnicode) and two for the object id. The order of the
        // conditions matters: the word count guards t[0], and the length check guards the substr
        // calls. For "LiberationSans" the name must have 7 + 14 = 21 characters, that is six
        // letters, a plus sign and the name.
        if (t.size() == 9 && t[0].size() == 7 + nombre.size() && seis_mayusculas(t[0].substr(0, 6)) &&
            t[0].substr(6) == "+" + nombre && t[1] == "CID" && t[2] == "TrueType" && t[3] == "Identity-H" &&
            t[4] == "yes" && t[5] == "yes" && t[6] == "yes")
            return true;
    }
    return false;
}

// A missing BaseFont gives an empty string, so the comparison in the test fails instead of
// dereferencing an empty optional.
std::string base(const pdf::Diccionario* d) { return std::string(d->nombre("BaseFont").value_or("")); }

}  // namespace

// Takes the two-step route: a page is saved with the complete font, then the saved bytes are
// reduced to a subset. The result is checked from outside with command line readers and from
// inside by reloading it. The last part checks the one-step writer with the same readers.
TEST(Incrustar, RecortaLaFuenteDelTrabajoYLosLectoresLaEntienden) {
    Hoja h;
    auto id = h.completa("F1");
    std::string bytes = h.guardar("BT /F1 24 Tf 20 100 Td " + cadena_hex(hex_glifos(U"Hola ñandú")) + " Tj ET\n");
    // Pages are counted from 1 here, unlike the PDFium page index further down, which starts at 0.
    auto r = incrustar_fuente_sustituta(bytes, 1, {para(id, U"Hola ñandú")});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->second.size(), 1u);
    const FuenteIncrustada& f = r->second[0];
    EXPECT_TRUE(seis_mayusculas(f.nombre_base.substr(0, 6)) && f.nombre_base.substr(6) == "+LiberationSans")
        << f.nombre_base;
    EXPECT_EQ(f.bytes_fuente, sans()->size());
    EXPECT_LT(f.bytes_subconjunto, sans()->size() / 4);
    EXPECT_EQ(f.glifos, 9u);  // H o l a espacio ñ n d ú

    auto [rc, check] = con_archivo("qpdf --check", r->first, "incrustar.pdf");
    EXPECT_EQ(rc, 0) << check;
    auto [rc2, lista] = con_archivo("pdffonts", r->first, "incrustar.pdf");
    EXPECT_TRUE(en_pdffonts(lista, "LiberationSans")) << lista;
    EXPECT_NE(lista.find(f.nombre_base), std::string::npos) << lista;
    // The trailing " -" goes after the file name and makes pdftotext write to standard output, so
    // the text can be compared directly.
    auto [rc3, texto] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", r->first, "incrustar.pdf", " -");
    EXPECT_EQ(texto, "Hola ñandú\n\n");

    auto d = pdf::cargar(r->first);
    ASSERT_TRUE(d);
    Fuente p = piezas(*d, id);
    EXPECT_EQ(base(p.type0), f.nombre_base);
    EXPECT_EQ(base(p.cid), f.nombre_base);
    EXPECT_EQ(p.descriptor->nombre("FontName"), f.nombre_base);
    EXPECT_EQ(p.cid->nombre("CIDToGIDMap"), "Identity");
    // Length1 is the size of the font program before compression, so it has to equal
    // bytes_subconjunto even though the stream itself is stored with FlateDecode.
    EXPECT_EQ(p.archivo->dic.obtener("Length1")->como_entero(), static_cast<int64_t>(f.bytes_subconjunto));
    EXPECT_EQ(p.archivo->dic.nombre("Filter"), "FlateDecode");
    // W por tramos de glifos seguidos, en milésimas con tres decimales como mucho.
    const pdf::Array& w = *p.cid->obtener("W")->como_array();
    std::set<uint16_t> glifos;
    for (const auto& [g, t] : textos_de(U"Hola ñandú")) glifos.insert(g);
    std::size_t vistos = 0;
    // W alternates a first glyph number with an array of widths for consecutive glyphs: [36 [a b]]
    // gives a to glyph 36 and b to glyph 37. Hence the step of two, and k added to the first
    // number.
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) {
        int64_t primero = *w[i].como_entero();
        const pdf::Array& anchos = *w[i + 1].como_array();
        for (std::size_t k = 0; k < anchos.size(); ++k, ++vistos) {
            uint16_t g = static_cast<uint16_t>(primero + static_cast<int64_t>(k));
            EXPECT_TRUE(glifos.count(g)) << g;
            // Widths in a PDF are thousandths of the em. An advance of 1139 in an em of 2048 units
            // would be 556.15234, expected here as 556.152.
            double esperado = std::round(*cara_sans().avance_diseno(g) * 1000.0 / cara_sans().unidades_por_em() * 1000) / 1000;
            EXPECT_NEAR(*anchos[k].como_numero(), esperado, 1e-6);
        }
    }
    // The loop only proves that each listed glyph belongs to the text. Comparing the totals is
    // what notices a glyph left out of W.
    EXPECT_EQ(vistos, glifos.size());

    // Repetir la edición sobre los mismos bytes da el mismo nombre.
    auto otra = incrustar_fuente_sustituta(bytes, 1, {para(id, U"Hola ñandú")});
    // The subset tag must therefore depend on the input alone, not on chance or on the time.
    EXPECT_EQ(otra->second[0].nombre_base, f.nombre_base);

    // La escritura de una vez que usa la edición da lo mismo que leen los lectores.
    Hoja h2;
    // Here the font is written as a subset from the start, so the used glyphs have to be known
    // before the page is saved.
    pdf::IdObjeto id2 = *incrustar_fuente_type0(h2.doc, cara_sans(), textos_de(U"Hola"));
    h2.fuentes.fijar("F1", pdf::Objeto(id2));
    std::string b2 = h2.guardar("BT /F1 24 Tf 20 100 Td " + cadena_hex(hex_glifos(U"Hola")) + " Tj ET\n");
    auto [rc4, lista2] = con_archivo("pdffonts", b2, "type0.pdf");
    EXPECT_TRUE(en_pdffonts(lista2, "LiberationSans")) << lista2;
    auto [rc5, texto2] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", b2, "type0.pdf", " -");
    EXPECT_EQ(texto2, "Hola\n\n");
}

// Solo se recortan las fuentes que escribió el trabajo: otra fuente completa del documento
// con un archivo de la misma longitud, o una que ya es subconjunto, no se tocan.
TEST(Incrustar, NoTocaFuentesQueElTrabajoNoEscribio) {
    Hoja h;
    auto nueva = h.completa("F1");
    auto vieja = h.completa("F2");
    auto ya = h.completa("F3");
    // Only the name in the Type0 dictionary changes. The font file stays complete, so the tag in
    // BaseFont is what marks this font as already being a subset.
    for (auto* d : {h.doc.objeto_mut(ya)->como_diccionario()}) d->fijar("BaseFont", pdf::Objeto::nombre("QWERTY+LiberationSans"));
    std::string g = cadena_hex(hex_glifos(U"ab"));
    std::string bytes = h.guardar("BT /F1 12 Tf " + g + " Tj /F2 12 Tf " + g + " Tj /F3 12 Tf " + g + " Tj ET\n");
    // "vieja" is left out of the request although its font file is identical to that of "nueva",
    // while "ya" is requested despite its tag. Only "nueva" may come back in the results.
    auto r = incrustar_fuente_sustituta(bytes, 1, {para(nueva, U"ab"), para(ya, U"ab")});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->second.size(), 1u);
    auto d = pdf::cargar(r->first);
    EXPECT_EQ(base(piezas(*d, nueva).type0), r->second[0].nombre_base);
    for (auto [id, nombre] : {std::pair{vieja, "LiberationSans"}, std::pair{ya, "QWERTY+LiberationSans"}}) {
        Fuente p = piezas(*d, id);
        EXPECT_EQ(base(p.type0), nombre);
        // An unchanged Length1 shows that the full font file is still there, and the absence of
        // ToUnicode shows that nothing was added to the font.
        EXPECT_EQ(p.archivo->dic.obtener("Length1")->como_entero(), static_cast<int64_t>(sans()->size()));
        EXPECT_FALSE(p.type0->contiene("ToUnicode"));
    }
    // Sin saber qué objeto escribió, no se reconoce ninguna.
    FuenteParaIncrustar sin_id = para(nueva, U"ab");
    sin_id.fuente_type0.reset();
    // An entry without an id is not an error: the call succeeds and reports no embedded fonts.
    EXPECT_TRUE(incrustar_fuente_sustituta(bytes, 1, {sin_id})->second.empty());
}

// Five copies of one font go through a single call, each with a different situation on the page.
// Results come back in the order of the request list, so second[0] to second[4] match sin_texto,
// impar, fuera, con_tu and gemela.
TEST(Incrustar, CasosDelTexto) {
    Hoja h;
    auto sin_texto = h.completa("F1");
    auto impar = h.completa("F2");
    auto fuera = h.completa("F3");
    auto con_tu = h.completa("F4");
    auto gemela = h.completa("F5");
    pdf::Flujo tu;
    // Placeholder content that is not a CMap. It lets the test tell apart keeping the object,
    // which is expected, from keeping its old data, which is not.
    tu.fijar_datos_planos("vieja");
    auto id_tu = h.doc.anadir(std::move(tu));
    h.doc.objeto_mut(con_tu)->como_diccionario()->fijar("ToUnicode", pdf::Objeto(id_tu));
    std::string a = hex_glifos(U"a");
    std::string bytes = h.guardar("BT /F2 9 Tf " + cadena_hex(a + "\x00") + " Tj /F3 9 Tf <FFF0> Tj /F4 9 Tf " +
                                  cadena_hex(a) + " Tj /F5 9 Tf " + cadena_hex(a) + " Tj ET\n");
    // All five entries offer the mapping for "a", yet F1 is never selected on the page and ends
    // with zero glyphs, and F3 shows only glyph FFF0 and still counts one. The page content
    // decides what is kept.
    auto r = incrustar_fuente_sustituta(
        bytes, 1, {para(sin_texto, U"a"), para(impar, U"a"), para(fuera, U"a"), para(con_tu, U"a"), para(gemela, U"a")});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->second.size(), 5u);
    auto d = pdf::cargar(r->first);
    // Reads the decoded CMap of a font through its reference, so the checks work whether or not
    // the stream is compressed.
    auto tounicode = [&](pdf::IdObjeto id) {
        return *d->datos_planos(*d->objeto(*d->diccionario(id)->obtener("ToUnicode")->como_referencia())->como_flujo());
    };
    // Sin texto: solo el glifo 0, W vacío y un ToUnicode sin entradas.
    EXPECT_EQ(r->second[0].glifos, 0u);
    EXPECT_TRUE(piezas(*d, sin_texto).cid->obtener("W")->como_array()->empty());
    EXPECT_EQ(tounicode(sin_texto).find("beginbfchar"), std::string::npos);
    // El último byte suelto de una cadena no es un glifo.
    EXPECT_EQ(r->second[1].glifos, 1u);
    EXPECT_NE(tounicode(impar).find("1 beginbfchar"), std::string::npos);
    // Un glifo que la fuente no tiene va a W con anchura 0.
    EXPECT_EQ(r->second[2].glifos, 1u);
    const pdf::Array& w = *piezas(*d, fuera).cid->obtener("W")->como_array();
    // The expected array is [65520 [0]]: one first glyph and one run holding a single width.
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].como_entero(), 0xFFF0);
    EXPECT_EQ(w[1].como_array()->front().como_numero(), 0.0);
    // El ToUnicode que ya había conserva su objeto.
    EXPECT_EQ(d->diccionario(con_tu)->obtener("ToUnicode")->como_referencia(), id_tu);
    // The search starts at the closing bracket of the glyph code, so it checks the Unicode value
    // without fixing the glyph number.
    EXPECT_NE(tounicode(con_tu).find("> <0061>"), std::string::npos);
    // Dos fuentes del mismo nombre con los mismos glifos no comparten etiqueta.
    EXPECT_NE(r->second[3].nombre_base, r->second[4].nombre_base);
    std::set<std::string> etiquetas;
    for (const auto& f : r->second) etiquetas.insert(f.nombre_base.substr(0, 6));
    EXPECT_EQ(etiquetas.size(), 5u);
}

TEST(Incrustar, ListaVaciaPaginaYErrores) {
    Hoja h;
    auto id = h.completa("F1");
    std::string bytes = h.guardar("BT /F1 9 Tf <0001> Tj ET\n");
    // With nothing to embed the input comes back byte for byte, and page 9 of a one-page document
    // is not reported. The same page number with one font in the list is an error.
    auto vacia = incrustar_fuente_sustituta(bytes, 9, {});
    ASSERT_TRUE(vacia);
    EXPECT_EQ(vacia->first, bytes);
    auto r = incrustar_fuente_sustituta(bytes, 9, {para(id, U"a")});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "página inexistente");
    FuenteParaIncrustar mala = para(id, U"a");
    std::string rota = *sans();
    // Keeps the first ten bytes, which include the signature and the table count, and zeroes the
    // rest without changing the length. The file still starts like a font, but its directory no
    // longer names any table, so the first one missed is head.
    mala.datos = std::make_shared<const std::string>(rota.substr(0, 10) + std::string(rota.size() - 10, '\0'));
    r = incrustar_fuente_sustituta(bytes, 1, {mala});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "falta la tabla head");
    // An empty list does not excuse input that cannot be read as a PDF.
    EXPECT_FALSE(incrustar_fuente_sustituta("no es un PDF", 1, {}));
}

// Taking A as 0 with the lowest digit first, 1 is BAAAAA in base 26. For 0 and 26 the lowest digit
// would be A, but B is expected there, so 26 gives BBAAAA and 0 shares its tag with 1.
TEST(Incrustar, Etiquetas) {
    EXPECT_EQ(nueva_etiqueta_subconjunto(0, {}), "BAAAAA");
    EXPECT_EQ(nueva_etiqueta_subconjunto(1, {}), "BAAAAA");
    EXPECT_EQ(nueva_etiqueta_subconjunto(26, {}), "BBAAAA");
    // The second argument holds the tags already taken. A collision must lead to another valid
    // tag, and the last check repeats this with two tags taken.
    std::string otra = nueva_etiqueta_subconjunto(0, {"BAAAAA"});
    EXPECT_TRUE(seis_mayusculas(otra));
    EXPECT_NE(otra, "BAAAAA");
    EXPECT_NE(nueva_etiqueta_subconjunto(0, {"BAAAAA", otra}), otra);
}

TEST(ToUnicode, Bloques) {
    const std::string cabecera =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    const std::string cola = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Fixing both lengths makes an accidental change to the expected text show up here, before the
    // comparisons that rely on it.
    ASSERT_EQ(cabecera.size(), 238u);
    ASSERT_EQ(cola.size(), 62u);
    EXPECT_EQ(escribir_tounicode({}), cabecera + cola);
    // Glyphs with empty text produce no entry, and when none is left the block itself is omitted
    // instead of being written with a count of zero.
    EXPECT_EQ(escribir_tounicode({{3, U""}, {4, U""}}), cabecera + cola);
    // Five glyphs go in and four come out, in glyph order, since 5 has no text. A ligature such as
    // "fi" takes two UTF-16 units, two glyphs may share the same text, and U+1F600 becomes a
    // surrogate pair: 1F600 minus 10000 is F600, whose upper ten bits give D83D and lower ten
    // DE00.
    EXPECT_EQ(escribir_tounicode({{0x1A2B, U"fi"}, {3, U"é"}, {5, U""}, {9, U"é"}, {10, U"\U0001F600"}}),
              cabecera + "4 beginbfchar\n<0003> <00E9>\n<0009> <00E9>\n<000A> <D83DDE00>\n<1A2B> <00660069>\nendbfchar\n" +
                  cola);
    GlifosTexto muchos;
    // A bfchar block may hold at most 100 entries, so 250 glyphs must be split into 100, 100 and
    // 50.
    for (uint16_t g = 0; g < 250; ++g) muchos.emplace(g, std::u32string(1, U'x'));
    std::string t = escribir_tounicode(muchos);
    std::vector<std::string> cuentas;
    // Each match is preceded by its count on the same line, so the number is the text between the
    // last line break and the match. Advancing p by one keeps the next search from finding the
    // same block again.
    for (std::size_t p = 0; (p = t.find(" beginbfchar", p)) != std::string::npos; ++p)
        cuentas.push_back(t.substr(t.rfind('\n', p) + 1, p - t.rfind('\n', p) - 1));
    EXPECT_EQ(cuentas, (std::vector<std::string>{"100", "100", "50"}));
    EXPECT_EQ(t.find('\r'), std::string::npos);
    EXPECT_EQ(hex_utf16(U""), "");
    // U+10FFFF is the highest code point and exercises the upper end of both surrogate ranges.
    EXPECT_EQ(hex_utf16(U"A\U0010FFFF"), "0041DBFFDFFF");
}

// La cara 1 de una colección, como la carga la edición: del catálogo a la fuente incrustada.
TEST(Incrustar, CaraDeUnaColeccion) {
    // Reads the tables of a standalone font so that coleccion() can pack two fonts into one file.
    auto tablas = [](const char* a) {
        return leer_directorio_tablas(prueba::leer(std::filesystem::path(BREVIAN_FUENTE) / "fuentes" / a), 0)->tablas;
    };
    std::filesystem::path ttc = prueba::carpeta_temporal() / "dos.ttc";
    prueba::escribir(ttc, prueba::coleccion({tablas("LiberationSans-Regular.ttf"), tablas("NotoSerif-Italic.ttf")}));
    auto caras = leer_archivo_fuente(ttc, false);
    ASSERT_EQ(caras.size(), 2u);
    auto datos = cargar_cara_fuente(caras[1]);
    ASSERT_TRUE(datos) << datos.error().texto();
    // The face index has to go along with the data, because face 0 of this collection is a
    // different font. The name NotoSerif-Italic expected from pdffonts later proves that the right
    // face was used.
    auto cara = CaraTrueType::abrir(std::move(*datos), caras[1].indice_cara);
    ASSERT_TRUE(cara) << cara.error().texto();
    Hoja h;
    GlifosTexto usados;
    std::string codigos;
    for (char32_t c : std::u32string(U"Cursiva ¿sí?")) {
        // hex_glifos() cannot be used here, since it takes glyph numbers from Liberation Sans. The
        // codes keep each repetition of a letter, while the map keeps one entry per glyph.
        uint32_t g = cara->glifo(c);
        usados.emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        codigos.push_back(static_cast<char>(g >> 8));
        codigos.push_back(static_cast<char>(g & 0xFF));
    }
    pdf::IdObjeto id = *incrustar_fuente_type0(h.doc, *cara, usados);
    h.fuentes.fijar("F1", pdf::Objeto(id));
    std::string b = h.guardar("BT /F1 20 Tf 20 100 Td " + cadena_hex(codigos) + " Tj ET\n");
    auto [rc, lista] = con_archivo("pdffonts", b, "coleccion.pdf");
    EXPECT_TRUE(en_pdffonts(lista, "NotoSerif-Italic")) << lista;
    auto [rc2, texto] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", b, "coleccion.pdf", " -");
    EXPECT_EQ(texto, "Cursiva ¿sí?\n\n");
    auto [rc3, check] = con_archivo("qpdf --check", b, "coleccion.pdf");
    EXPECT_EQ(rc3, 0) << check;
}

// Una cara CFF (.otf) del sistema: el catálogo la da como candidata, y se incrusta como
// CIDFontType0 con FontFile3 /OpenType recortada por HarfBuzz (los mismos números de glifo),
// con anchuras y ToUnicode; poppler la lee y PDFium la dibuja.
TEST(Incrustar, CaraCffComoOpenType) {
    const std::filesystem::path otf = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";
    if (!std::filesystem::exists(otf)) GTEST_SKIP() << "falta " << otf << " (fonts-urw-base35)";
    ASSERT_TRUE(harfbuzz_disponible());
    auto caras = leer_archivo_fuente(otf, false);
    ASSERT_EQ(caras.size(), 1u);
    EXPECT_TRUE(caras[0].contornos_cff);
    EXPECT_FALSE(caras[0].contornos_truetype);
    EXPECT_EQ(fuentes_candidatas(caras).size(), 1u);

    const std::string datos = prueba::leer(otf);
    auto cara = CaraTrueType::abrir(datos, 0);
    ASSERT_TRUE(cara) << cara.error().texto();
    const std::u32string texto = U"Hola ñandú";
    GlifosTexto usados;
    std::string codigos;
    for (char32_t c : texto) {
        uint32_t g = cara->glifo(c);
        // Glyph 0 stands for a missing character. Letting it through would make the later width
        // and text checks compare the wrong glyph.
        ASSERT_NE(g, 0u);
        usados.emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        codigos.push_back(static_cast<char>(g >> 8));
        codigos.push_back(static_cast<char>(g & 0xFF));
    }
    Hoja h;
    pdf::IdObjeto id = *incrustar_fuente_type0(h.doc, *cara, usados);
    h.fuentes.fijar("F1", pdf::Objeto(id));
    std::string b = h.guardar("BT /F1 36 Tf 20 100 Td " + cadena_hex(codigos) + " Tj ET\n");

    auto d = pdf::cargar(b);
    ASSERT_TRUE(d);
    const pdf::Diccionario* t0 = d->diccionario(id);
    const pdf::Diccionario* cid = d->diccionario(*t0->obtener("DescendantFonts")->como_array()->front().como_referencia());
    EXPECT_EQ(cid->nombre("Subtype"), "CIDFontType0");
    // CIDToGIDMap belongs to CIDFontType2 fonts, those with TrueType outlines, so it must not
    // appear here.
    EXPECT_FALSE(cid->contiene("CIDToGIDMap"));
    EXPECT_TRUE(cid->contiene("W"));
    const pdf::Diccionario* fd = d->diccionario(*cid->obtener("FontDescriptor")->como_referencia());
    EXPECT_FALSE(fd->contiene("FontFile2"));
    const pdf::Flujo* ff = d->objeto(*fd->obtener("FontFile3")->como_referencia())->como_flujo();
    ASSERT_NE(ff, nullptr);
    EXPECT_EQ(ff->dic.nombre("Subtype"), "OpenType");
    auto sub = d->datos_planos(*ff);
    ASSERT_TRUE(sub);
    EXPECT_LT(sub->size(), datos.size() / 2);
    // Table tags have four characters, so the trailing space is part of the name.
    EXPECT_TRUE(tiene_tabla(*sub, 0, "CFF "));
    EXPECT_FALSE(tiene_tabla(*sub, 0, "GSUB"));
    auto recortada = CaraTrueType::abrir(*sub, 0);
    ASSERT_TRUE(recortada);
    // Los números de glifo no cambian: cada glifo usado sigue en su sitio, con su avance.
    for (const auto& [g, t] : usados) {
        // The subset may have fewer glyphs overall, but each used number must still exist in it,
        // because the codes in the page content are those numbers.
        ASSERT_LT(g, recortada->num_glifos());
        EXPECT_EQ(recortada->avance_diseno(g), cara->avance_diseno(g)) << g;
    }

    auto [rc, lista] = con_archivo("pdffonts", b, "cff.pdf");
    // The type is spelled with several words, which does not fit the nine-word row that
    // en_pdffonts() expects, so the listing is searched as plain text. The spaces in the next
    // check follow the column width of pdffonts.
    EXPECT_NE(lista.find("CID Type 0C (OT)"), std::string::npos) << lista;
    EXPECT_NE(lista.find("Identity-H       yes yes yes"), std::string::npos) << lista;
    auto [rc2, leido] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", b, "cff.pdf", " -");
    EXPECT_EQ(leido, "Hola ñandú\n\n");
    auto [rc3, check] = con_archivo("qpdf --check", b, "cff.pdf");
    EXPECT_EQ(rc3, 0) << check;
    // pdftoppm pinta las letras: tinta en la línea del texto.
    const std::filesystem::path raiz = prueba::carpeta_temporal() / "cff";
    // At 72 dots per inch one point is one pixel, so the page becomes an image of exactly 300 by
    // 200.
    auto [rc4, salida] = con_archivo("pdftoppm -gray -r 72 -singlefile", b, "cff.pdf", " " + raiz.string());
    ASSERT_EQ(rc4, 0) << salida;
    const std::string pgm = prueba::leer(raiz.string() + ".pgm");
    ASSERT_EQ(pgm.rfind("P5\n300 200\n255\n", 0), 0u);
    // The header check above confirms one byte per pixel, so the last 60000 bytes are the image.
    // The cast matters where char is signed: a light pixel of 200 would read as -56 and count as
    // ink.
    const auto tinta_pdftoppm =
        std::count_if(pgm.end() - 300 * 200, pgm.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    EXPECT_GT(tinta_pdftoppm, 300);
    // Y PDFium, con una tinta parecida.
    const pdfium::Pdfium& p = prueba::pdfium();
    auto doc = pdfium::Documento::abrir(p, std::make_shared<const std::string>(b));
    ASSERT_TRUE(doc) << doc.error().texto();
    auto pag = pdfium::Pagina::cargar(*doc, 0);
    ASSERT_TRUE(pag);
    auto mapa = pdfium::MapaBits::crear(p, 300, 200, pdfium::FPDFBitmap_BGRx);
    ASSERT_TRUE(mapa);
    auto g = p.bloquear();
    // The bitmap is painted white first because rendering only draws the page's own marks over it;
    // background pixels must not count as dark.
    g->FPDFBitmap_FillRect(mapa->crudo(g), 0, 0, 300, 200, 0xFFFFFFFF);
    g->FPDF_RenderPageBitmap(mapa->crudo(g), pag->crudo(g), 0, 0, 300, 200, 0, 0);
    const auto* px = static_cast<const unsigned char*>(g->FPDFBitmap_GetBuffer(mapa->crudo(g)));
    // Rows may be padded, so the row step comes from PDFium rather than from 300 * 4. In the loop
    // below, offset 1 of each four-byte pixel is green, which is enough to tell black text from
    // white paper.
    const int paso = g->FPDFBitmap_GetStride(mapa->crudo(g));
    long tinta = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) tinta += px[y * paso + 4 * x + 1] < 128;
    // The two renderers smooth edges differently, so the counts only have to agree within a factor
    // of two. That still catches a blank page or missing letters on a large scale.
    EXPECT_GT(tinta, tinta_pdftoppm / 2);
    EXPECT_LT(tinta, tinta_pdftoppm * 2);
}
