// Añadir anotaciones y el escritor de su diccionario: las 18 clases contra qpdf, PDFium y
// pdftoppm, y los casos del escritor.
#include <cmath>

#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/escritor.hpp"
#include "motor/comun/imagen.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;
using brevian::pdf::Objeto;

namespace {

// Packed RGB pixels, three bytes each, rows from top to bottom with no padding. A width of 0
// stands for a rendering that failed. px does not check its bounds, so the caller must stay inside
// ancho and alto.
struct Rejilla {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> rgb;
    std::array<int, 3> px(int x, int y) const {
        // The cast comes before the product so that it is done in size_t and not in int. In a grid
        // 600 wide, the pixel (10, 2) starts at (2·600 + 10)·3 = 3630.
        std::size_t i = (static_cast<std::size_t>(y) * ancho + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Draws page 0 at one pixel per point, with fractions of a point cut off, so that pixel positions
// can be compared directly with /Rect.
Rejilla con_pdfium(const std::string& pdf) {
    using namespace brevian::pdfium;
    Rejilla r;
    auto doc = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
    auto pag = Pagina::cargar(*doc, 0);
    r.ancho = static_cast<int>(pag->ancho());
    r.alto = static_cast<int>(pag->alto());
    std::vector<uint8_t> bgra(static_cast<std::size_t>(r.ancho) * r.alto * 4);
    // Raw PDFium calls go through this guard, and crudo asks for it too. It is declared after doc
    // and pag, so it is released before they are destroyed.
    auto g = motor_pdfium().bloquear();
    // The bitmap draws straight into bgra, with rows of ancho·4 bytes. The vector must therefore
    // outlive bm, and FPDFBitmap_Destroy leaves its memory alone.
    FPDF_BITMAP bm = g->FPDFBitmap_CreateEx(r.ancho, r.alto, FPDFBitmap_BGRA, bgra.data(), r.ancho * 4);
    // The buffer starts as zeros, which is transparent black; the page needs an opaque white
    // background.
    g->FPDFBitmap_FillRect(bm, 0, 0, r.ancho, r.alto, 0xFFFFFFFF);
    // Without FPDF_ANNOT the annotations would not be painted, and the drawings before and after
    // would be equal.
    g->FPDF_RenderPageBitmap(bm, pag->crudo(g), 0, 0, r.ancho, r.alto, 0, FPDF_ANNOT);
    g->FPDFBitmap_Destroy(bm);
    // The bytes come as B, G, R, A. They are turned round to R, G, B and the alpha is dropped, to
    // match what con_poppler gives.
    for (std::size_t i = 0; i < bgra.size(); i += 4) r.rgb.insert(r.rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
    return r;
}

// Same result as con_pdfium, by way of an external program: the PDF goes to a temporary file,
// pdftoppm writes a PNG next to it, and the PNG is decoded. At 72 dpi one pixel is again one
// point.
Rejilla con_poppler(const std::string& pdf) {
    Temporal t(pdf);
    std::string base = t.ruta.string() + ".pp";
    // With -singlefile the program adds only .png to the base name, with no page number, so the
    // path to read is known beforehand.
    salida("pdftoppm -r 72 -png -singlefile '" + t.ruta.string() + "' '" + base + "'");
    std::ifstream f(base + ".png", std::ios::binary);
    std::string png((std::istreambuf_iterator<char>(f)), {});
    std::filesystem::remove(base + ".png");
    auto img = decodificar_imagen(png);
    Rejilla r;
    // A missing or unreadable PNG gives an empty grid, which dibuja_dentro then reports as a
    // failure.
    if (!img) return r;
    Imagen rgb = a_rgb(*img);
    r.ancho = static_cast<int>(rgb.ancho);
    r.alto = static_cast<int>(rgb.alto);
    r.rgb = std::move(rgb.pixeles);
    return r;
}

// Píxeles que cambian: todos dentro de la caja (en puntos de la página, y hacia arriba) con
// un margen de 2 px, y al menos uno.
::testing::AssertionResult dibuja_dentro(const Rejilla& antes, const Rejilla& despues, Caja r) {
    // The check for 0 is needed because two failed renderings would have equal sizes.
    if (antes.ancho == 0 || antes.ancho != despues.ancho || antes.alto != despues.alto)
        return ::testing::AssertionFailure() << "tamaños distintos";
    int cambios = 0;
    for (int y = 0; y < antes.alto; ++y)
        for (int x = 0; x < antes.ancho; ++x) {
            if (antes.px(x, y) == despues.px(x, y)) continue;
            ++cambios;
            // Takes the centre of the pixel and turns the vertical axis round, since rows count
            // downwards and PDF coordinates upwards. On a page 800 tall, row 0 is at y = 799.5.
            float px = x + 0.5f, py = static_cast<float>(antes.alto) - (y + 0.5f);
            if (px < r[0] - 2 || px > r[2] + 2 || py < r[1] - 2 || py > r[3] + 2)
                return ::testing::AssertionFailure() << "píxel fuera de /Rect en " << x << "," << y;
        }
    // An annotation that paints nothing would pass the box check above without ever being tested,
    // so zero changes is a failure.
    if (!cambios) return ::testing::AssertionFailure() << "no dibuja nada";
    return ::testing::AssertionSuccess();
}

// Tipo de PDFium de cada clase (FPDF_ANNOT_*).
int subtipo_pdfium(Tipo t) {
    // Several classes share one PDF subtype: text box, callout and typewriter are FreeText (3),
    // line and arrow are Line (4), polygon and cloud are Polygon (7). There is no default, so a
    // compiler can warn when a class is missing here.
    switch (t) {
        case Tipo::Nota: return 1;
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina: return 3;
        case Tipo::Linea:
        case Tipo::Flecha: return 4;
        case Tipo::Rectangulo: return 5;
        case Tipo::Elipse: return 6;
        case Tipo::Poligono:
        case Tipo::Nube: return 7;
        case Tipo::Polilinea: return 8;
        case Tipo::Resaltado: return 9;
        case Tipo::Subrayado: return 10;
        case Tipo::Ondulado: return 11;
        case Tipo::Tachado: return 12;
        case Tipo::Sello: return 13;
        case Tipo::Insercion: return 14;
        case Tipo::Dibujo: return 15;
    }
    return 0;
}

// A sample of each class on page 0, with a geometry that the class accepts. caja is the box for
// those whose geometry has no coordinates of its own; the classes that fall to default keep the
// plain rectangle geometry.
Anotacion de_clase(Tipo t) {
    Caja caja{200, 400, 340, 480};
    Geometria g = Geometria::Rectangulo{};
    switch (t) {
        case Tipo::Resaltado:
        case Tipo::Subrayado:
        case Tipo::Tachado:
        // The corners go top left, top right, bottom left, bottom right, not around the outline.
        case Tipo::Ondulado: g = Geometria::Cuadrilateros{{{200, 520, 400, 520, 200, 500, 400, 500}}}; break;
        case Tipo::CuadroTexto:
        case Tipo::Maquina: g = Geometria::Texto{"Hola mundo de las pruebas", 12, std::nullopt}; break;
        case Tipo::Llamada:
            g = Geometria::Texto{"Llamada", 10, std::vector<Punto>{{150, 350}, {180, 380}, {200, 420}}};
            break;
        // Two strokes, the second with a single point, so that the degenerate case also goes
        // through both renderers.
        case Tipo::Dibujo: g = Geometria::Trazos{{{{210, 300}, {260, 350}, {300, 310}}, {{320, 320}}}}; break;
        case Tipo::Linea:
        case Tipo::Flecha: g = Geometria::Segmento{{200, 300}, {400, 450}}; break;
        case Tipo::Poligono:
        case Tipo::Nube:
        case Tipo::Polilinea: g = Geometria::Vertices{{{200, 300}, {400, 300}, {300, 450}}}; break;
        case Tipo::Sello: g = Geometria::Sello{"APROBADO\nAna\n2024"}; break;
        default: break;
    }
    auto a = anotacion_por_defecto(t, 0, g, caja, "Prueba");
    a.contenido = "contenido";
    if (t == Tipo::Rectangulo || t == Tipo::Elipse) a.relleno = Color{0.2f, 0.8f, 0.2f};
    return a;
}

// get<std::string>() throws on a value that is not a string. Here it becomes an empty string, and
// the comparison fails with a readable message instead.
std::string texto_json(const nlohmann::json& j) { return j.is_string() ? j.get<std::string>() : std::string(); }

}  // namespace

TEST(AgregarAnotacion, LasDieciochoClasesContraLosOraculos) {
    const std::string base = pdf_simple(1);
    // The page without annotations is drawn once with each renderer; the loop compares its
    // drawings with these two.
    const Rejilla pdfium_antes = con_pdfium(base), poppler_antes = con_poppler(base);
    // The cast needs the values of Tipo to run from 0 to kNumTipos - 1 without gaps.
    for (std::size_t k = 0; k < kNumTipos; ++k) {
        Tipo t = static_cast<Tipo>(k);
        SCOPED_TRACE(std::string(nombre_tipo(t)));
        // Each turn starts again from base, so the page holds just this annotation and, where
        // there is one, its popup window.
        auto r = agregar_anotacion_pdf(motor_pdfium(), base, de_clase(t));
        ASSERT_TRUE(r) << r.error().texto();
        const auto& [pdf, id] = *r;
        EXPECT_TRUE(qpdf_correcto(pdf));

        auto doc = cargar(pdf);
        auto u = buscar_anotacion(doc, id);
        ASSERT_TRUE(u);
        auto rect = numeros(doc, dic(doc, u->anotacion), "Rect");
        ASSERT_EQ(rect.size(), 4u);

        // qpdf ve el mismo diccionario.
        auto j = qpdf_json(pdf);
        // In qpdf's JSON the second element of "qpdf" maps keys such as "obj:6 0 R" to objects.
        // The key is built with generation 0.
        const auto& objs = j["qpdf"][1];
        const auto& o = objs["obj:" + std::to_string(u->anotacion.numero) + " 0 R"]["value"];
        std::string sub = texto_json(o["/Subtype"]);
        // qpdf keeps the slash of a name, while nombre gives it without one.
        EXPECT_EQ(sub, "/" + std::string(*dic(doc, u->anotacion).nombre("Subtype")));
        // qpdf writes text strings with the prefix u: in front.
        EXPECT_EQ(texto_json(o["/NM"]), "u:" + id);
        // 4 is the Print flag alone.
        EXPECT_EQ(o["/F"], 4);
        ASSERT_EQ(o["/Rect"].size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(o["/Rect"][i].get<double>(), rect[i], 1e-3);
        // /N is a reference written as text, such as "9 0 R"; with obj: in front it is the key of
        // the appearance stream.
        std::string n = texto_json(o["/AP"]["/N"]);
        ASSERT_FALSE(n.empty());
        EXPECT_EQ(texto_json(objs["obj:" + n]["stream"]["dict"]["/Subtype"]), "/Form");
        // The three FreeText classes show their text on the page and get no popup window. For the
        // others the window is a second entry in /Annots, hence the count of 2 or 1 below.
        bool con_popup = t != Tipo::CuadroTexto && t != Tipo::Llamada && t != Tipo::Maquina;
        EXPECT_EQ(o.contains("/Popup"), con_popup);

        // PDFium lee la misma clase y la misma caja.
        {
            using namespace brevian::pdfium;
            auto pd = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
            auto pag = Pagina::cargar(*pd, 0);
            auto g = motor_pdfium().bloquear();
            int cuantas = g->FPDFPage_GetAnnotCount(pag->crudo(g));
            EXPECT_EQ(cuantas, con_popup ? 2 : 1);
            // Index 0 is the annotation itself, because its window is listed after it.
            FPDF_ANNOTATION an = g->FPDFPage_GetAnnot(pag->crudo(g), 0);
            EXPECT_EQ(g->FPDFAnnot_GetSubtype(an), subtipo_pdfium(t));
            FS_RECTF fr;
            ASSERT_TRUE(g->FPDFAnnot_GetRect(an, &fr));
            EXPECT_NEAR(fr.left, rect[0], 1e-3);
            // y grows upwards, so top matches the larger y, rect[3].
            EXPECT_NEAR(fr.top, rect[3], 1e-3);
            g->FPDFPage_CloseAnnot(an);
        }

        Caja caja{rect[0], rect[1], rect[2], rect[3]};
        EXPECT_TRUE(dibuja_dentro(pdfium_antes, con_pdfium(pdf), caja)) << "PDFium";
        EXPECT_TRUE(dibuja_dentro(poppler_antes, con_poppler(pdf), caja)) << "pdftoppm";
    }
}

TEST(AgregarAnotacion, PaginaIdYLugarEnLaLista) {
    auto m = medidor();
    // Tres páginas; la primera con dos anotaciones en un /Annots indirecto.
    PaginaPrueba p;
    // The page names object 10 by number: it is the array [11 0 R 12 0 R], the first of the extra
    // objects passed to pdf_prueba. The literals in this test must agree with that numbering.
    p.extra = "/Annots 10 0 R";
    auto doc = cargar(pdf_prueba({p, {}, {}}, "",
                                 {"[11 0 R 12 0 R]", "<< /Subtype /Square /NM (viejo) >>", "<< /Subtype /Circle >>"}));
    auto nota = anotacion_por_defecto(Tipo::Nota, 3, {}, {10, 10, 50, 50}, "Ana");
    auto r = agregar_anotacion(doc, m, nota);
    ASSERT_FALSE(r);
    // pagina counts from 0 and the message from 1, so page 3 is reported as 4.
    EXPECT_EQ(r.error().texto(), "la página 4 no existe");

    nota.pagina = 0;
    // The same nota goes in twice and each time receives an id of its own.
    auto id1 = agregar_anotacion(doc, m, nota);
    auto id2 = agregar_anotacion(doc, m, nota);
    ASSERT_TRUE(id1 && id2);
    // brv-{ns}-{contador}: contadores consecutivos.
    auto contador = [](const std::string& id) { return std::stoull(id.substr(id.rfind('-') + 1), nullptr, 16); };
    EXPECT_EQ(id1->rfind("brv-", 0), 0u);
    // The counter is compared as a base 16 number, so going from 9 to a also counts as one step.
    EXPECT_EQ(contador(*id2), contador(*id1) + 1);

    IdObjeto pag = pagina0(doc);
    auto lista = anotaciones_de_pagina(doc, pag);
    ASSERT_EQ(lista.size(), 6u);  // dos viejas, nota, ventana, nota, ventana
    EXPECT_EQ(lista[0], (IdObjeto{11, 0}));
    // obtener gives the stored value without following references: the page now holds the array
    // itself instead of the reference to object 10.
    EXPECT_TRUE(dic(doc, pag).obtener("Annots")->es_array());
    EXPECT_EQ(dic(doc, lista[3]).nombre("Subtype"), "Popup");
    // The window comes right after its note, and /Parent points back to it.
    EXPECT_EQ(dic(doc, lista[3]).obtener("Parent")->como_referencia(), lista[2]);

    // Three ways for an id to be taken: the /NM of object 11, the id made from the object number
    // for object 12, which has no /NM, and an id generated by an earlier call.
    for (std::string repetido : {std::string("viejo"), std::string("obj-12-0"), *id1}) {
        auto otra = nota;
        otra.id = repetido;
        auto e = agregar_anotacion(doc, m, otra);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), "ya existe un comentario con id " + repetido);
    }

    // Un cuadro de texto en una página sin /Annots: una sola referencia, sin ventana.
    auto cuadro = anotacion_por_defecto(Tipo::CuadroTexto, 1, Geometria::Texto{"x", 0, {}}, {0, 0, 100, 20}, "");
    ASSERT_TRUE(agregar_anotacion(doc, m, cuadro));
    EXPECT_EQ(anotaciones_de_pagina(doc, ids_de_paginas_documento(doc)[1]).size(), 1u);

    // Una geometría que no es de la clase no deja nada escrito.
    auto n = doc.num_objetos();
    auto malo = anotacion_por_defecto(Tipo::Subrayado, 2, Geometria::Trazos{}, {0, 0, 1, 1}, "");
    auto e = agregar_anotacion(doc, m, malo);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "geometría Trazos([]) no válida para Subrayado");
    // The same number of objects shows that the geometry is rejected before anything is added to
    // the document.
    EXPECT_EQ(doc.num_objetos(), n);
    EXPECT_FALSE(dic(doc, ids_de_paginas_documento(doc)[2]).contiene("Annots"));
}

namespace {

// The document travels with the ids that belong to it. d() returns a reference into doc, so it
// must not be used after the Escrito is gone; keep the result of escribir in a variable before
// taking pointers from it.
struct Escrito {
    brevian::pdf::Documento doc;
    IdObjeto id;
    std::optional<IdObjeto> popup;
    const brevian::pdf::Diccionario& d() const { return *doc.diccionario(id); }
    std::vector<float> num(std::string_view k) const { return numeros(doc, d(), k); }
};

// Tests the writer alone: it reserves an empty object and has it filled, without adding it to the
// /Annots of the page. Each call loads a new document, while the text measurer is shared. popup
// stays empty when the writer makes no window.
Escrito escribir(const Anotacion& a, std::optional<IdObjeto> irt = std::nullopt) {
    static auto m = medidor();
    Escrito e{cargar(pdf_simple(1)), {}, {}};
    e.id = e.doc.anadir(Objeto());
    auto r = escribir_diccionario_anotacion(e.doc, e.id, pagina0(e.doc), a, irt, m);
    EXPECT_TRUE(r) << r.error().texto();
    if (r) e.popup = *r;
    return e;
}

}  // namespace

TEST(EscritorAnotacion, CajasDerivadas) {
    auto nota = escribir(anotacion_por_defecto(Tipo::Nota, 0, {}, {100, 100, 300, 250}, ""));
    // A note keeps only the top left corner of its box, as a 20 by 20 icon: x from 100 to 120, y
    // from 250 - 20 to 250. The window starts 4 to the right of it, at 124, and measures 200 by
    // 120 with the same top.
    EXPECT_EQ(nota.num("Rect"), (std::vector<float>{100, 230, 120, 250}));
    EXPECT_EQ(numeros(nota.doc, dic(nota.doc, *nota.popup), "Rect"), (std::vector<float>{124, 130, 324, 250}));
    // 28 = 4 + 8 + 16: Print, NoZoom and NoRotate.
    EXPECT_EQ(dic(nota.doc, *nota.popup).obtener("F")->como_entero(), 28);
    EXPECT_EQ(nota.d().nombre("Name"), "Comment");

    auto tinta = anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{{{{10, 20}, {50, 40}}}}, {}, "");
    // The box comes from the points, 10 to 50 and 20 to 40, and not from the empty rect. The
    // margin depends on the thickness: 2.5 with the default one, 2 with 0.5.
    EXPECT_EQ(escribir(tinta).num("Rect"), (std::vector<float>{7.5, 17.5, 52.5, 42.5}));
    tinta.grosor = 0.5f;
    EXPECT_EQ(escribir(tinta).num("Rect"), (std::vector<float>{8, 18, 52, 42}));
    tinta.geometria = Geometria::Trazos{{{}}};
    // A stroke without points has no limits to measure and must give zeros, not infinities.
    EXPECT_EQ(escribir(tinta).num("Rect"), (std::vector<float>{0, 0, 0, 0}));

    auto linea = anotacion_por_defecto(Tipo::Linea, 0, Geometria::Segmento{{0, 0}, {100, 0}}, {}, "");
    linea.grosor = 2;
    auto el = escribir(linea);
    // The margin of 14 on each side gives a box 28 tall to a line that is itself flat.
    EXPECT_EQ(el.num("Rect"), (std::vector<float>{-14, -14, 114, 14}));
    EXPECT_EQ(nombres_de_objeto(el.doc, el.d().obtener("LE")), (std::vector<std::string>{"None", "None"}));
    linea.tipo = Tipo::Flecha;
    auto ef = escribir(linea);
    // The line above had no ends set. The same data as an arrow gets an open arrowhead at its
    // second point.
    EXPECT_EQ(nombres_de_objeto(ef.doc, ef.d().obtener("LE")), (std::vector<std::string>{"None", "OpenArrow"}));

    auto nube = anotacion_por_defecto(Tipo::Nube, 0, Geometria::Vertices{{{0, 0}, {10, 10}}}, {}, "");
    auto en = escribir(nube);
    EXPECT_EQ(en.num("Rect"), (std::vector<float>{-11.5, -11.5, 21.5, 21.5}));
    EXPECT_TRUE(en.d().contiene("BE"));
    nube.tipo = Tipo::Poligono;
    nube.estilo = Estilo::Nube;
    // For a polygon, /BE depends on the class: the cloud style alone does not write it.
    EXPECT_FALSE(escribir(nube).d().contiene("BE"));

    auto resaltado = anotacion_por_defecto(Tipo::Resaltado, 0, Geometria::Cuadrilateros{}, {1, 2, 3, 4}, "");
    // With no quadrilaterals to measure, /Rect falls back on the box of the annotation.
    EXPECT_EQ(escribir(resaltado).num("Rect"), (std::vector<float>{1, 2, 3, 4}));

    // Llamada hacia la izquierda: /Rect la abarca con 8 de margen y /RD lo devuelve.
    auto llamada = anotacion_por_defecto(Tipo::Llamada, 0, Geometria::Texto{"t", 12, std::vector<Punto>{{10, 60}, {40, 60}}},
                                         {100, 50, 200, 80}, "");
    auto ell = escribir(llamada);
    // Box and leader line together span x from 10 to 200 and y from 50 to 80; with 8 more on each
    // side that is 2, 42, 208, 88. On the left, /RD holds 100 - 2 = 98, and on the other sides 8.
    EXPECT_EQ(ell.num("Rect"), (std::vector<float>{2, 42, 208, 88}));
    EXPECT_EQ(ell.num("RD"), (std::vector<float>{98, 8, 8, 8}));
    EXPECT_TRUE(ell.d().obtener("LE")->es_nombre("OpenArrow"));
    EXPECT_EQ(ell.num("CL").size(), 4u);
    EXPECT_FALSE(ell.popup);
    auto releida = leer_anotacion(ell.doc, 0, ell.id);
    // Reading must take /RD off again; otherwise the text box would grow each time the callout is
    // saved.
    EXPECT_EQ(releida->anotacion.rect, llamada.rect);
    llamada.geometria = Geometria::Texto{"t", 12, std::nullopt};
    auto sin = escribir(llamada);
    EXPECT_EQ(sin.num("Rect"), (std::vector<float>{100, 50, 200, 80}));
    EXPECT_FALSE(sin.d().contiene("RD") || sin.d().contiene("CL") || sin.d().contiene("LE"));
}

TEST(EscritorAnotacion, Claves) {
    auto r = anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {0, 0, 10, 10}, "Ána");
    r.estilo = Estilo::Discontinuo;
    r.grosor = 0.75f;
    r.opacidad = 1.7f;
    r.bloqueada = true;
    r.fecha = "D:20240102030405Z";
    auto e = escribir(r);
    const auto* bs = e.doc.diccionario(*e.d().obtener("BS"));
    // Thin lines keep the dash 4 3; with thickness 3, below, it becomes 8 6.
    EXPECT_EQ(numeros(e.doc, *bs, "D"), (std::vector<float>{4, 3}));
    // /CA is a single number and not an array, so numeros finds nothing in it. Its value is the
    // opacity 1.7 limited to 1; the -0.2 below is limited to 0.
    EXPECT_EQ(e.num("CA"), std::vector<float>{});
    EXPECT_EQ(e.d().obtener("CA")->como_numero(), 1.0);
    // 644 = 4 + 128 + 512: Print, Locked and LockedContents.
    EXPECT_EQ(e.d().obtener("F")->como_entero(), 644);
    EXPECT_EQ(e.d().obtener("M")->como_cadena()->bytes, "D:20240102030405Z");
    EXPECT_EQ(e.d().obtener("CreationDate")->como_cadena()->bytes, "D:20240102030405Z");
    // The author has a letter outside ASCII, and the string is marked to be written in
    // hexadecimal.
    EXPECT_TRUE(e.d().obtener("T")->como_cadena()->hex);
    r.grosor = 3;
    r.opacidad = -0.2f;
    auto e3 = escribir(r);
    EXPECT_EQ(numeros(e3.doc, *e3.doc.diccionario(*e3.d().obtener("BS")), "D"), (std::vector<float>{8, 6}));
    EXPECT_EQ(e3.d().obtener("CA")->como_numero(), 0.0);

    auto cuadro = anotacion_por_defecto(Tipo::CuadroTexto, 0, Geometria::Texto{"dentro", 0, {}}, {0, 0, 50, 20}, "");
    cuadro.contenido = "fuera";
    auto ec = escribir(cuadro);
    // A text size of 0 means the default one, 11.
    EXPECT_EQ(ec.d().obtener("DA")->como_cadena()->bytes, "/Helv 11 Tf 0 0 0 rg");
    EXPECT_TRUE(ec.d().obtener("IT")->es_nombre("FreeText"));
    // In a text box the text of the geometry wins over contenido.
    EXPECT_EQ(ec.d().obtener("Contents")->como_cadena()->bytes, "dentro");
    EXPECT_FALSE(ec.popup);

    auto maquina = anotacion_por_defecto(Tipo::Maquina, 0, Geometria::Texto{"x", 9, {}}, {0, 0, 50, 20}, "");
    maquina.color = {1, 0, 0};
    auto em = escribir(maquina);
    // The typewriter puts the annotation's colour in its text, and its /BS has a width of 0 and
    // nothing else.
    EXPECT_EQ(em.d().obtener("DA")->como_cadena()->bytes, "/Helv 9 Tf 1 0 0 rg");
    const auto* bsm = em.doc.diccionario(*em.d().obtener("BS"));
    EXPECT_EQ(bsm->size(), 1u);
    EXPECT_EQ(bsm->obtener("W")->como_entero(), 0);

    auto sello = anotacion_por_defecto(Tipo::Sello, 0, Geometria::Sello{"VISTO"}, {0, 0, 100, 40}, "");
    sello.intencion = "StampImage";
    auto es = escribir(sello);
    // The intent set on the stamp is not written. Its text goes both to /Contents and to the
    // private key BrevianSello.
    EXPECT_FALSE(es.d().contiene("IT"));
    EXPECT_EQ(es.d().obtener("Contents")->como_cadena()->bytes, "VISTO");
    EXPECT_TRUE(es.d().obtener("Name")->es_nombre("Brevian"));
    EXPECT_EQ(es.d().obtener("BrevianSello")->como_cadena()->bytes, "VISTO");

    auto resp = escribir(anotacion_por_defecto(Tipo::Nota, 0, {}, {0, 0, 10, 10}, ""), IdObjeto{4, 0});
    // A reply has no window of its own: /IRT points to the annotation it answers, and /RT /R marks
    // it as a reply.
    EXPECT_FALSE(resp.popup);
    EXPECT_EQ(resp.d().obtener("IRT")->como_referencia(), (IdObjeto{4, 0}));
    EXPECT_TRUE(resp.d().obtener("RT")->es_nombre("R"));
}

TEST(EscritorAnotacion, ReescribirNoDejaClavesViejasYNumerosNoFinitosSeRechazan) {
    auto m = medidor();
    auto doc = cargar(pdf_anotado({"<< /Subtype /Square /Vieja 1 /Popup 7 0 R >>", "<< /Subtype /Popup /Parent 6 0 R >>"}));
    auto a = anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {0, 0, 10, 10}, "");
    auto p = escribir_diccionario_anotacion(doc, {6, 0}, pagina0(doc), a, std::nullopt, m);
    // Two checks: p says that the writing worked, and *p that there is a window.
    ASSERT_TRUE(p && *p);
    // Object 6 is replaced whole and not merged with its old dictionary. Its window is a new
    // object, not the old 7.
    EXPECT_FALSE(dic(doc, {6, 0}).contiene("Vieja"));
    EXPECT_NE(**p, (IdObjeto{7, 0}));

    // Coordenadas infinitas o indefinidas: error, nada escrito.
    for (float malo : {INFINITY, NAN}) {
        auto n = doc.num_objetos();
        auto t = anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{{{{0, 0}, {malo, 1}}}}, {}, "");
        auto r = agregar_anotacion(doc, m, t);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), "el comentario tiene números no válidos (infinitos o indefinidos)");
        EXPECT_EQ(doc.num_objetos(), n);
    }
}
