// Rellenar y vaciar campos: cada tipo con sus rechazos, lo que queda escrito y lo que leen
// pdftk, qpdf, PDFium y pdftoppm.
#include <gtest/gtest.h>

#include <functional>

#include "motor/formularios/rellenar.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

// Each box is 100 by 20 points with its left edge at 10; "700" gives [10 700 110 720], the area
// the drawing test examines at the end. `y` must be a whole number in text form, since it is both
// pasted in and parsed.
std::string widget(const std::string& y) {
    return "/Subtype /Widget /P 3 0 R /Rect [10 " + y + " 110 " + std::to_string(std::stoi(y) + 20) + "]";
}

std::string formulario(const std::string& acroform_extra = "/XFA 23 0 R",
                       const std::string& catalogo_extra = "/NeedsRendering true") {
    // The tests use these object numbers directly, so new objects must go at the end, and doing so
    // moves the first free number, now 24. Objects 11 to 13 are the widgets of the group "rd",
    // each with its own state name. Object 18 only groups: its child 19 is the field "p.h". Object
    // 20 draws a square and 21 draws nothing, so they serve as the on and off faces.
    return prueba::armar_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R " + catalogo_extra +
                    " /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 14 0 R 15 0 R 16 0 R 17 0 R "
                    "18 0 R 22 0 R] " + acroform_extra + " >> >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R "
                "9 0 R 11 0 R 12 0 R 13 0 R 14 0 R 19 0 R 22 0 R] >>",
        /* 4 */ "<< /FT /Tx /T (t) /MaxLen 3 " + widget("700") + " >>",
        /* 5 */ "<< /FT /Tx /T (pw) /Ff 8192 " + widget("670") + " >>",
        /* 6 */ "<< /FT /Ch /Ff 131072 /T (co) /Opt [[(A1) (Alfa)] (B)] " + widget("640") + " >>",
        /* 7 */ "<< /FT /Ch /Ff 393216 /T (ed) /Opt [(A)] " + widget("610") + " >>",
        /* 8 */ "<< /FT /Btn /T (cb) /V /Off /AS /Off /AP << /N << /Yes 20 0 R /Off 21 0 R >> >> " + widget("580") + " >>",
        /* 9 */ "<< /FT /Btn /T (cb2) " + widget("550") + " >>",
        /* 10 */ "<< /FT /Btn /Ff 49152 /T (rd) /V /Off /Kids [11 0 R 12 0 R 13 0 R] >>",
        /* 11 */ "<< /Parent 10 0 R /AS /Off /AP << /N << /A 20 0 R /Off 21 0 R >> >> " + widget("520") + " >>",
        /* 12 */ "<< /Parent 10 0 R /AS /Off /AP << /N << /B 20 0 R /Off 21 0 R >> >> " + widget("490") + " >>",
        /* 13 */ "<< /Parent 10 0 R /AS /Off /AP << /N << /C 20 0 R /Off 21 0 R >> >> " + widget("460") + " >>",
        /* 14 */ "<< /FT /Ch /T (li) /Opt [(X) (Y) (Z)] " + widget("430") + " >>",
        /* 15 */ "<< /FT /Btn /Ff 65536 /T (bt) >>",
        /* 16 */ "<< /FT /Sig /T (sg) >>",
        /* 17 */ "<< /FT /Tx /T (ro) /Ff 1 /V (fijo) >>",
        /* 18 */ "<< /T (p) /Kids [19 0 R] >>",
        /* 19 */ "<< /T (h) /FT /Tx /Parent 18 0 R " + widget("400") + " >>",
        /* 20 */ prueba::flujo("0 g 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
        /* 21 */ prueba::flujo("", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
        /* 22 */ "<< /FT /Tx /T (dv) /DV (inicial) /V (otro) " + widget("370") + " >>",
        /* 23 */ "<< /Datos (xfa) >>",
    });
}

// Returns a reference, so a missing object needs something that outlives the call: the static
// empty dictionary. The lookups that follow then find no key instead of dereferencing null.
const pdf::Diccionario& dic(const pdf::Documento& doc, uint32_t n) {
    static const pdf::Diccionario vacio;
    const auto* d = doc.diccionario(pdf::IdObjeto{n, 0});
    return d ? *d : vacio;
}

// Names come back with a leading slash, so /Yes and the string (Yes) cannot be confused. A missing
// key gives nullopt, different from an empty string.
std::optional<std::string> texto(const pdf::Documento& doc, uint32_t n, const char* clave) {
    const auto* o = dic(doc, n).obtener(clave);
    if (!o) return std::nullopt;
    if (const auto* nm = o->como_nombre()) return "/" + nm->bytes;
    return motor::decodificar_texto_pdf(*o);
}

// Only follows a direct /AP whose /N is a reference; otherwise it returns an empty string, and the
// searches in it fail without a crash.
std::string apariencia(const pdf::Documento& doc, uint32_t widget) {
    const auto* ap = dic(doc, widget).obtener("AP");
    const auto* n = ap && ap->como_diccionario() ? ap->como_diccionario()->obtener("N") : nullptr;
    auto id = n ? n->como_referencia() : std::nullopt;
    return id ? prueba::datos_flujo(doc, *id) : std::string();
}

// Each number is followed by a space, so [0 2] gives "0 2 ". A missing key and an empty array both
// give "", so a test that needs to tell them apart must look at the object too. The elements must
// be integers.
std::string enteros(const pdf::Objeto* o) {
    std::string s;
    if (o && o->como_array())
        for (const auto& x : *o->como_array()) s += std::to_string(*x.como_entero()) + " ";
    return s;
}

}  // namespace

TEST(Rellenar, CadaTipoConSusRechazos) {
    struct Caso {
        std::string nombre, valor, error;
        // With no expected error, a null function means that the call must succeed and report that
        // nothing changed.
        std::function<void(const pdf::Documento&)> comprobar;
    };
    const Caso casos[] = {
        {"t", "áéí", "", [](const pdf::Documento& d) {
             // /MaxLen 3 counts characters, not bytes: "áéí" takes six bytes in UTF-8 and fits,
             // while "áéío" is refused.
             EXPECT_EQ(texto(d, 4, "V"), "áéí");
             EXPECT_NE(apariencia(d, 4).find("(\\341\\351\\355) Tj"), std::string::npos) << apariencia(d, 4);
         }},
        {"t", "áéío", "el campo «t» admite como mucho 3 caracteres", nullptr},
        {"pw", "abc", "", [](const pdf::Documento& d) {
             // A password is not kept in /V; the appearance shows one asterisk per character,
             // three for "abc".
             EXPECT_FALSE(dic(d, 5).contiene("V"));
             EXPECT_NE(apariencia(d, 5).find("(***) Tj"), std::string::npos);
         }},
        {"co", "A1", "", [](const pdf::Documento& d) { EXPECT_EQ(texto(d, 6, "V"), "A1"); }},
        {"co", "Alfa", "", [](const pdf::Documento& d) { EXPECT_EQ(texto(d, 6, "V"), "Alfa"); }},
        {"co", "Z", "«Z» no es una opción del campo «co»", nullptr},
        {"co", "", "", nullptr},  // sin /V ya estaba vacío: nada cambia
        {"ed", "Z", "", [](const pdf::Documento& d) { EXPECT_EQ(texto(d, 7, "V"), "Z"); }},
        {"cb", "Sí", "", [](const pdf::Documento& d) {
             // "Sí" is not the name of any state, yet it turns the box on with its own state,
             // /Yes. The radio group is stricter and rejects the unknown "D".
             EXPECT_EQ(texto(d, 8, "AS"), "/Yes");
             EXPECT_EQ(texto(d, 8, "V"), "/Yes");
         }},
        {"cb", "Off", "", nullptr},  // ya estaba apagada: nada cambia
        // Sin caras: recibe las dos y se enciende con el estado de siempre.
        {"cb2", "x", "", [](const pdf::Documento& d) {
             EXPECT_EQ(texto(d, 9, "AS"), "/Yes");
             EXPECT_EQ(texto(d, 9, "V"), "/Yes");
             const auto* ap = dic(d, 9).obtener("AP");
             // The new /N is a reference to a dictionary with one entry per state, so it is
             // resolved through the document.
             const auto* n = ap && ap->como_diccionario() ? d.diccionario(*ap->como_diccionario()->obtener("N")) : nullptr;
             ASSERT_TRUE(n);
             EXPECT_TRUE(n->contiene("Yes") && n->contiene("Off"));
         }},
        {"rd", "B", "", [](const pdf::Documento& d) {
             // Only the widget that has a state named B is lit; the rest are set to /Off, and the
             // value goes in the parent, object 10.
             EXPECT_EQ(texto(d, 11, "AS"), "/Off");
             EXPECT_EQ(texto(d, 12, "AS"), "/B");
             EXPECT_EQ(texto(d, 13, "AS"), "/Off");
             EXPECT_EQ(texto(d, 10, "V"), "/B");
         }},
        {"rd", "D", "«D» no es un valor válido del campo «rd»", nullptr},
        {"li", "Z\nX", "", [](const pdf::Documento& d) {
             // The line break separates the choices. /V keeps the order given, Z and then X, while
             // /I holds their zero-based positions in /Opt in ascending order, 0 and 2. A single
             // choice is stored as a plain string, as the next row shows.
             const auto* v = dic(d, 14).obtener("V");
             ASSERT_TRUE(v && v->como_array());
             EXPECT_EQ(motor::decodificar_texto_pdf(v->como_array()->at(0)), "Z");
             EXPECT_EQ(enteros(dic(d, 14).obtener("I")), "0 2 ");
             // The form has 23 objects, so the first one created is number 24.
             EXPECT_EQ(dic(d, 24).obtener("NeedAppearances")->como_bool(), true);  // el /AcroForm pasó a objeto
         }},
        {"li", "Y", "", [](const pdf::Documento& d) { EXPECT_EQ(texto(d, 14, "V"), "Y"); }},
        {"li", "W", "«W» no es una opción del campo «li»", nullptr},
        {"bt", "x", "el campo «bt» es un botón: no tiene valor", nullptr},
        {"sg", "x", "el campo «sg» es de firma: se rellena firmando", nullptr},
        {"ro", "otro", "el campo «ro» es de solo lectura", nullptr},
        {"ro", "fijo", "", nullptr},
        {"p", "x", "no existe el campo «p»", nullptr},
        {"T", "x", "no existe el campo «T»", nullptr},
        {"p.h", "x", "", [](const pdf::Documento& d) { EXPECT_EQ(texto(d, 19, "V"), "x"); }},
    };
    for (const auto& c : casos) {
        // Filling changes the document in memory, so each case opens its own copy.
        auto doc = prueba::abrir_pdf(formulario());
        auto r = rellenar_campos(doc, {{c.nombre, c.valor}});
        if (!c.error.empty()) {
            ASSERT_FALSE(r) << c.nombre << "=" << c.valor;
            EXPECT_EQ(r.error().texto(), c.error);
            // After an expected rejection there is no value in `r` to read.
            continue;
        }
        ASSERT_TRUE(r) << c.nombre << "=" << c.valor << ": " << r.error().texto();
        // The boolean says whether anything was changed. Repeating the current value, even in a
        // read-only field, succeeds with false.
        EXPECT_EQ(*r, c.comprobar != nullptr) << c.nombre << "=" << c.valor;
        if (c.comprobar) c.comprobar(doc);
    }
}

TEST(Rellenar, ListaVaciaYSinOpciones) {
    auto doc = prueba::abrir_pdf(formulario());
    // The list must have a value first: emptying one that is already empty would change nothing
    // and the next assertion would fail.
    ASSERT_TRUE(rellenar_campos(doc, {{"li", "Y"}}));
    auto r = rellenar_campos(doc, {{"li", ""}});
    ASSERT_TRUE(r && *r);
    EXPECT_FALSE(dic(doc, 14).contiene("V"));
    EXPECT_EQ(enteros(dic(doc, 14).obtener("I")), "");
    // `enteros` gives "" for a missing key too, so this confirms that /I is still there as an
    // empty array.
    EXPECT_TRUE(dic(doc, 14).obtener("I")->como_array());
}

// Un rechazo deja el documento como estaba, aunque otros pares fueran buenos; sin cambios, los
// bytes y el XFA se quedan; con cambios, /XFA y /NeedsRendering se van.
TEST(Rellenar, TodoONadaYXfa) {
    std::string pdf = formulario();
    auto doc = prueba::abrir_pdf(pdf);
    // The good pair comes first on purpose: if values were written as they are checked, "t" would
    // already be filled when "rd" is rejected.
    auto r = rellenar_campos(doc, {{"t", "ab"}, {"rd", "D"}});
    ASSERT_FALSE(r);
    EXPECT_FALSE(dic(doc, 4).contiene("V"));
    EXPECT_FALSE(dic(doc, 4).contiene("AP"));

    auto igual = rellenar_campos_pdf(pdf, {});
    ASSERT_TRUE(igual);
    EXPECT_EQ(*igual, pdf);
    // Values equal to the current state do not count as changes: the read-only field accepts its
    // own value, and both "" and "Off" match a button that is off.
    auto solo_iguales = rellenar_campos_pdf(pdf, {{"ro", "fijo"}, {"cb", ""}, {"rd", "Off"}});
    ASSERT_TRUE(solo_iguales) << solo_iguales.error().texto();
    EXPECT_EQ(*solo_iguales, pdf);

    auto nuevo = rellenar_campos_pdf(pdf, {{"t", "ab"}});
    ASSERT_TRUE(nuevo);
    auto d = prueba::abrir_pdf(*nuevo);
    EXPECT_FALSE(d.catalogo()->contiene("NeedsRendering"));
    // /AcroForm was written inside the catalogue; after a change it has to be a reference.
    auto af = d.catalogo()->obtener("AcroForm")->como_referencia();
    ASSERT_TRUE(af);
    EXPECT_FALSE(d.diccionario(*af)->contiene("XFA"));
    EXPECT_TRUE(prueba::listar(*nuevo).campos.size() > 5);
    EXPECT_TRUE(prueba::qpdf_correcto(*nuevo));
}

TEST(Rellenar, Vaciar) {
    std::string pdf = formulario();
    // One field of each fillable kind gets a value, so that emptying has something to undo in
    // each.
    auto lleno = rellenar_campos_pdf(pdf, {{"t", "ab"}, {"cb", "Yes"}, {"rd", "C"}, {"li", "X"}, {"co", "B"}});
    ASSERT_TRUE(lleno);
    auto vacio = borrar_formulario_pdf(*lleno);
    ASSERT_TRUE(vacio) << vacio.error().texto();
    Formulario f = prueba::listar(*vacio);
    // Text and combo fields are listed with an empty string once emptied, while buttons and the
    // list have no value at all.
    EXPECT_EQ(prueba::campo(f, "t")->valor, "");
    EXPECT_EQ(prueba::campo(f, "cb")->valor, std::nullopt);
    EXPECT_EQ(prueba::campo(f, "rd")->valor, std::nullopt);
    EXPECT_EQ(prueba::campo(f, "li")->valor, std::nullopt);
    EXPECT_EQ(prueba::campo(f, "co")->valor, "");
    // A field with /DV goes back to it instead of ending up empty: "otro" becomes "inicial",
    // although this test never filled it.
    EXPECT_EQ(prueba::campo(f, "dv")->valor, "inicial");
    // Emptying skips read-only fields.
    EXPECT_EQ(prueba::campo(f, "ro")->valor, "fijo");
    auto d = prueba::abrir_pdf(*vacio);
    // The visible state of the widget has to follow the value, or the box would still be drawn as
    // ticked.
    EXPECT_EQ(texto(d, 8, "AS"), "/Off");
}

TEST(Rellenar, CifradoYDanado) {
    auto r = rellenar_campos_pdf(prueba::cifrado(formulario()), {{"t", "a"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
    // The document is read before looking at the list of values, so even an empty list fails on
    // bytes that are not a PDF.
    r = rellenar_campos_pdf("basura", {});
    ASSERT_FALSE(r);
    // Only the prefix is compared, because the rest is the detail of the reading error.
    EXPECT_TRUE(r.error().texto().starts_with("no se pudo leer el PDF: "));
}

// Lo rellenado lo leen pdftk y qpdf, y sus apariencias las dibujan PDFium y pdftoppm.
TEST(Rellenar, LoLeenYLoDibujanOtros) {
    // Without /XFA and /NeedsRendering, so that the drawings before and after differ only in what
    // filling does to the form fields.
    std::string pdf = formulario("", "");
    auto r = rellenar_campos_pdf(pdf, {{"t", "ABC"}, {"co", "Alfa"}, {"cb", "Yes"}, {"rd", "A"}, {"p.h", "ñandú"}});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    std::map<std::string, std::string> vistos;
    // A field without a value is stored as an empty string, so a value that was lost shows up as a
    // mismatch in the comparisons below.
    for (const auto& c : prueba::campos_pdftk(*r)) vistos[c.nombre] = c.valor.value_or("");
    EXPECT_EQ(vistos["t"], "ABC");
    EXPECT_EQ(vistos["co"], "Alfa");
    EXPECT_EQ(vistos["cb"], "Yes");
    EXPECT_EQ(vistos["rd"], "A");
    EXPECT_EQ(vistos["p.h"], "ñandú");
    prueba::Temporal t(*r);
    auto j = nlohmann::json::parse(prueba::salida("qpdf --json --json-key=acroform '" + t.ruta.string() + "' 2>/dev/null"));
    std::map<std::string, std::string> qpdf;
    // A value that is not a string in the JSON becomes "". The "u:" prefix is kept here, so the
    // expected texts include it.
    for (const auto& w : j["acroform"]["fields"]) qpdf[w["fullname"]] = w["value"].is_string() ? w["value"].get<std::string>() : "";
    EXPECT_EQ(qpdf["t"], "u:ABC");
    EXPECT_EQ(qpdf["p.h"], "u:ñandú");

    auto antes = prueba::dibujar_con_formulario(pdf);
    auto despues = prueba::dibujar_con_formulario(*r);
    // The area of "t" must start blank; otherwise the dark pixels counted afterwards would not
    // prove that the text was drawn.
    EXPECT_EQ(prueba::oscuros(antes, 10, 700, 110, 720), 0);
    EXPECT_GT(prueba::oscuros(despues, 10, 700, 110, 720), 30);
    // The same check for "p.h", a field inside a group and with letters outside ASCII.
    EXPECT_GT(prueba::oscuros(despues, 10, 400, 110, 420), 30);
    auto gris = prueba::pdftoppm_gris(*r);
    // One pixel per point on a page 612 wide; the index calculation below depends on that scale.
    ASSERT_EQ(gris.ancho, 612);
    int negros = 0;
    // PDF measures height from the bottom and the image from the top, so the box from 700 to 720
    // falls on rows 72 to 91. The cast is needed where char is signed: white, 255, would read as
    // -1 and count as dark.
    for (int y = 792 - 720; y < 792 - 700; ++y)
        for (int x = 10; x < 110; ++x) negros += static_cast<unsigned char>(gris.pixeles[y * gris.ancho + x]) < 128;
    EXPECT_GT(negros, 30);
}
