// Datos de formulario: exportar a XFDF y leer JSON.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "motor/comun/xml.hpp"
#include "motor/formularios/datos.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

// The exports are compared byte for byte, so even the line breaks in these two constants are part
// of the expected format.
const std::string kCabecera =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
    "<fields>\n";
const std::string kPie = "</fields>\n</xfdf>\n";

// Builds a one-page document around the given field dictionaries. Objects 1 to 3 are the catalog,
// the page tree and the page, so campos[i] becomes object 4 + i. Strings that refer to one another
// must count on that numbering.
std::string con_campos(const std::vector<std::string>& campos) {
    std::vector<std::string> o = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    std::string fields;
    for (std::size_t i = 0; i < campos.size(); ++i) {
        fields += std::to_string(4 + i) + " 0 R ";
        o.push_back(campos[i]);
    }
    // The catalog's slot was left empty until now because it needs the complete list of
    // references, which the loop has only just gathered.
    o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    return prueba::armar_pdf(o);
}

bool xmllint_acepta(const std::string& xml) {
    prueba::Temporal t(xml, ".xfdf");
    // Starting from -1 means that the XML is accepted only if an exit code of 0 was actually
    // stored.
    int rc = -1;
    prueba::salida("xmllint --noout '" + t.ruta.string() + "'", &rc);
    return rc == 0;
}

}  // namespace

TEST(ExportarDatos, FormularioSinCamposYEscapes) {
    auto vacio = exportar_datos_formulario_pdf(prueba::pdf_simple(1));
    ASSERT_TRUE(vacio);
    // A PDF without a form is not an error: the export is a valid XFDF with an empty list.
    EXPECT_EQ(*vacio, kCabecera + kPie);

    // In the first value the line feed, the tab and the \x01 are real bytes, while \\r is an
    // escape that the PDF reader resolves. The first two and the carriage return come out as
    // numeric references, so that an XML reader does not normalise them, and \x01 is dropped
    // because XML 1.0 does not allow it. The push button and the signature are left out, /Off is
    // exported as an empty value, and the two choices of the list are joined by a line feed.
    std::string pdf = con_campos({
        "<< /FT /Tx /T (t) /V (a & b < c > d\nsegunda\tcon\\rretorno\x01!) >>",
        "<< /FT /Tx /T <22636f6d696c6c617322> >>",
        "<< /FT /Btn /T (c) /V /Off >>",
        "<< /FT /Btn /Ff 65536 /T (b) >>",
        "<< /FT /Sig /T (s) >>",
        "<< /FT /Ch /T (l) /Opt [(x) (y)] /V [(x) (y)] >>",
        "<< /FT /Btn /Ff 49152 /T (r) /V /Dos >>",
    });
    auto x = exportar_datos_formulario_pdf(pdf);
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, kCabecera +
                      "<field name=\"t\"><value>a &amp; b &lt; c &gt; d&#10;segunda&#9;con&#13;retorno!</value></field>\n"
                      "<field name=\"&quot;comillas&quot;\"><value></value></field>\n"
                      "<field name=\"c\"><value></value></field>\n"
                      "<field name=\"l\"><value>x&#10;y</value></field>\n"
                      "<field name=\"r\"><value>Dos</value></field>\n" +
                      kPie);
    EXPECT_TRUE(xmllint_acepta(*x));
    EXPECT_FALSE(exportar_datos_formulario_pdf("no es un PDF"));
}

// La exportación de los formularios del corpus es XML bien formado con el que pdftk devuelve
// sus valores a una copia vaciada del mismo formulario.
TEST(ExportarDatos, LaUsaPdftk) {
    for (const char* nombre : {"qpdf_qpdf_field-types.pdf", "qpdf_qpdf_form-filled-by-acrobat.pdf", "qpdf_storage_form.pdf"}) {
        std::string bytes = prueba::leer_archivo(std::string(BREVIAN_CORPUS) + "/" + nombre);
        // A sample that is not in the corpus is passed over, so the test does not fail for lack of
        // files.
        if (bytes.empty()) continue;
        auto x = exportar_datos_formulario_pdf(bytes);
        ASSERT_TRUE(x);
        EXPECT_TRUE(xmllint_acepta(*x)) << nombre;
        auto vacio = borrar_formulario_pdf(bytes);
        ASSERT_TRUE(vacio) << vacio.error().texto();
        // The values are removed first, so whatever pdftk shows afterwards can only come from the
        // XFDF. The third temporary file just provides a path for the output.
        prueba::Temporal entrada(*vacio), datos(*x, ".xfdf"), salida_pdf("");
        int rc = -1;
        std::string s = prueba::salida("pdftk '" + entrada.ruta.string() + "' fill_form '" + datos.ruta.string() +
                                           "' output '" + salida_pdf.ruta.string() + "'",
                                       &rc);
        ASSERT_EQ(rc, 0) << s;
        std::map<std::string, std::string> suyos;
        // pdftk says «Off» for an unticked box where our listing gives an empty value, so both are
        // brought to the same form before comparing.
        for (const auto& c : prueba::campos_pdftk(prueba::leer_archivo(salida_pdf.ruta.string())))
            suyos[c.nombre] = c.valor.value_or("") == "Off" ? "" : c.valor.value_or("");
        for (const auto& c : prueba::listar(bytes).campos)
            if (c.tipo != TipoCampo::Lista && suyos.count(c.nombre)) {
                EXPECT_EQ(suyos[c.nombre], c.valor.value_or("")) << nombre << ": " << c.nombre;
            }
    }
}

TEST(Json, LecturaConMangaAncha) {
    using Mapa = std::map<std::string, std::string>;
    // A case with an empty error must be read and give exactly mapa; any other must fail with
    // exactly that message.
    struct Caso {
        std::string texto;
        Mapa mapa;
        std::string error;
    };
    const Caso casos[] = {
        {R"({"a": "x", "zz": "y"})", {{"a", "x"}, {"zz", "y"}}, ""},
        {"\xEF\xBB\xBF  {\"a\":\"x\"}", {{"a", "x"}}, ""},
        {R"({"a" "x" "b" "y")", {{"a", "x"}, {"b", "y"}}, ""},
        {R"({,,"a"::"x",,})", {{"a", "x"}}, ""},
        {R"({"a": "1", "a": "2"} basura)", {{"a", "2"}}, ""},
        {R"({"a": "\u00e9\u+041\n\t\r\b\f\"\\\/\q"})", {{"a", "éA\n\t\r\b\f\"\\/q"}}, ""},
        {R"({"a": "\ud83d\ude00"})", {{"a", "😀"}}, ""},
        // Medio par suelto, UTF-8 mal formado y el carácter nulo se rechazan, como en el XML.
        {R"({"a": "\ud83dx"})", {}, "JSON no válido: \\uD83D es medio par sustituto suelto"},
        {R"({"a": "\ude00"})", {}, "JSON no válido: \\uDE00 es medio par sustituto suelto"},
        {R"({"a": "\ud83d\u0041"})", {}, "JSON no válido: \\uD83D es medio par sustituto suelto"},
        {"{\"a\": \"x\xFFy\"}", {}, "JSON no válido: una cadena no es UTF-8 válido"},
        {"{\"a\": \"\xED\xA0\x80\"}", {}, "JSON no válido: una cadena no es UTF-8 válido"},
        {R"({"a": "x\u0000y"})", {}, "JSON no válido: una cadena contiene el carácter nulo"},
        {std::string("{\"a\": \"x\0y\"}", 12), {}, "JSON no válido: una cadena contiene el carácter nulo"},
        {"{\"a\": \"dos\nlíneas\"}", {{"a", "dos\nlíneas"}}, ""},
        {"", {}, "JSON no válido"},
        {"  \n ", {}, "JSON no válido"},
        {R"(["a"])", {}, "JSON no válido: el archivo debe ser un objeto {\"campo\": \"valor\", …}, no una lista"},
        {R"({"a": 1})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a": null})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a"})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a": "x)", {}, "JSON no válido: cadena sin cerrar"},
        {R"({"a": "x\)", {}, "JSON no válido: cadena sin cerrar"},
        {R"({"a": "\u00g9"})", {}, "invalid digit found in string"},
        {R"({"a": "\u)", {}, "cannot parse integer from empty string"},
    };
    for (const auto& c : casos) {
        auto r = leer_json_formulario(c.texto);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.texto << ": " << r.error().texto();
            EXPECT_EQ(*r, c.mapa) << c.texto;
        } else {
            ASSERT_FALSE(r) << c.texto;
            EXPECT_EQ(r.error().texto(), c.error) << c.texto;
        }
    }
}

// Los mismos topes en el JSON que en el XFDF: un valor de hasta 64 MiB entra por los dos; uno
// más largo, por ninguno (el nombre, con el tope de un atributo: 16 MiB).
TEST(Json, TopesComoElXfdf) {
    namespace xml = motor::xml;
    // One value of exactly the limit and another a single byte longer, so an off-by-one in either
    // reader shows up.
    const std::string cabe(xml::kMaxTexto, 'v'), pasa(xml::kMaxTexto + 1, 'v');
    const std::string xfdf = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
    // Pointers, because copying strings of 64 MiB on each turn would be wasteful; they also let
    // the next line tell the two cases apart by address.
    for (const std::string* valor : {&cabe, &pasa}) {
        const bool entra = valor == &cabe;
        SCOPED_TRACE(entra);
        auto j = leer_json_formulario("{\"a\": \"" + *valor + "\"}");
        auto x = leer_xfdf_formulario(xfdf + "<field name=\"a\"><value>" + *valor + "</value></field></fields></xfdf>");
        EXPECT_EQ(bool(j), entra);
        EXPECT_EQ(bool(x), entra);
        if (entra) {
            // The sizes are checked as well, so a reader that cut the value short to fit would not
            // pass.
            EXPECT_EQ(j->at("a").size(), valor->size());
            EXPECT_EQ(x->at(0).second.size(), valor->size());
        } else {
            EXPECT_EQ(j.error().texto(), "una cadena del JSON pasa de 64 MiB, lo más que se lee");
        }
    }
    // Names have their own, lower limit. This one exceeds it by one byte while staying well below
    // the limit for values, so the error must come from the limit for names.
    auto nombre = leer_json_formulario("{\"" + std::string(xml::kMaxAtributo + 1, 'n') + "\": \"x\"}");
    ASSERT_FALSE(nombre);
    EXPECT_EQ(nombre.error().texto(), "una cadena del JSON pasa de 16 MiB, lo más que se lee");
}

TEST(Xfdf, Lectura) {
    // The result is a list of pairs, not a map, because order and repeated names matter: a list
    // field with two values gives two pairs with the same name.
    struct Caso {
        std::string texto;
        ParesCampo pares;
    };
    const std::string xfdf = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
    const std::string fin = "</fields></xfdf>";
    // Nested names are joined with a dot. Character references and CDATA are resolved into the
    // text. A raw CR LF becomes one LF, as XML prescribes, while &#13; survives as a real carriage
    // return. The self-closed value gives no pair, but an open and closed one gives an empty
    // string. A value outside a field is ignored, and a field without a name gives an empty one.
    // Prefixes do not matter: x:field and p:name count as field and name. Blank input gives no
    // pairs and no error.
    const Caso casos[] = {
        {xfdf + "<field name=\"a.b\"><value>x</value></field>" + fin, {{"a.b", "x"}}},
        {xfdf + "<field name=\"a\"><field name=\"b\"><value>x</value></field><field name=\"c\"><value>y</value></field></field>" + fin,
         {{"a.b", "x"}, {"a.c", "y"}}},
        {xfdf + "<field name=\"l\"><value>uno</value><value>dos</value></field>" + fin, {{"l", "uno"}, {"l", "dos"}}},
        {xfdf + "<field name=\"t\"><value>a &amp; b &#233;&#x20AC; <![CDATA[<c>]]>&lt;</value></field>" + fin,
         {{"t", "a & b é€ <c><"}}},
        {xfdf + "<field name=\"t\"><value>uno\r\ndos&#13;</value></field>" + fin, {{"t", "uno\ndos\r"}}},
        {xfdf + "<field name=\"v\"><value/></field><field name=\"w\"><value></value></field>" + fin, {{"w", ""}}},
        {xfdf + "<value>suelto</value><field name=\"e\"/><field><value>sin nombre</value></field>" + fin, {{"", "sin nombre"}}},
        {"<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\"><x:fields><x:field xmlns:p=\"u\" p:name=\"&quot;q&quot;\">"
         "<x:value>v</x:value></x:field></x:fields></x:xfdf>",
         {{"\"q\"", "v"}}},
        {"", {}},
        {" \n\t ", {}},
    };
    for (const auto& c : casos) {
        auto r = leer_xfdf_formulario(c.texto);
        ASSERT_TRUE(r) << c.texto << ": " << r.error().texto();
        EXPECT_EQ(*r, c.pares) << c.texto;
    }
    // Crossed tags, a document with its own DTD entity and an undefined entity. All three must be
    // refused as malformed XML, so an entity declared by the file is never expanded into a value.
    for (std::string malo : {xfdf + "<field name=\"a\"><value>x</field></value>" + fin,
                             std::string("<!DOCTYPE x [<!ENTITY e \"mucho\">]><xfdf><field name=\"a\"><value>&e;</value></field></xfdf>"),
                             xfdf + "<field name=\"a\"><value>&desconocida;</value></field>" + fin}) {
        auto r = leer_xfdf_formulario(malo);
        ASSERT_FALSE(r) << malo;
        EXPECT_TRUE(r.error().texto().starts_with("XFDF mal formado: ")) << r.error().texto();
    }
}

namespace {

// The fields start at object 4, so the two null entries are padding: they make «hijo» object 12,
// as the /Kids of «grupo» says, and the appearance object 14, as «acepto» says. Inserting a field
// in the middle shifts those numbers.
std::string formulario_datos() {
    return con_campos({
        "<< /FT /Tx /T (nombre) /V (Ana) /Subtype /Widget /Rect [0 0 100 20] >>",
        "<< /FT /Tx /T (fijo) /Ff 1 /V (no se toca) /Subtype /Widget /Rect [0 30 100 50] >>",
        "<< /FT /Btn /T (acepto) /V /Yes /AS /Yes /AP << /N << /Yes 14 0 R /Off 14 0 R >> >> /Subtype /Widget /Rect [0 60 10 70] >>",
        "<< /FT /Btn /Ff 65536 /T (enviar) >>",
        "<< /T (grupo) /Kids [12 0 R] >>",
        "<< /FT /Ch /Ff 131072 /T (pais) /Opt [(ES) (PT)] /V (PT) /Subtype /Widget /Rect [0 80 100 100] >>",
        "<< /FT /Tx /T (notas) /V (l\\355nea 1\\nl\\355nea\\t2 & <m\\341s>) /Subtype /Widget /Rect [0 110 100 130] >>",
        "null",
        "<< /T (hijo) /Parent 8 0 R /FT /Tx /V (dentro) /Subtype /Widget /Rect [0 140 100 160] >>",
        "null",
        prueba::flujo("q Q", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
    });
}

// A field with no value and one with an empty value look the same here, which is what the
// comparisons after clearing need.
std::map<std::string, std::string> valores(const std::string& pdf) {
    std::map<std::string, std::string> r;
    for (const auto& c : prueba::listar(pdf).campos) r[c.nombre] = c.valor.value_or("");
    return r;
}

}  // namespace

// Lo exportado vuelve al mismo documento sin cambiar nada (aunque haya campos de solo lectura)
// y devuelve sus valores a una copia vaciada.
TEST(Importar, LaExportacionVuelve) {
    std::string pdf = formulario_datos();
    auto x = exportar_datos_formulario_pdf(pdf);
    ASSERT_TRUE(x);
    auto mismo = importar_datos_formulario_pdf(pdf, *x);
    ASSERT_TRUE(mismo) << mismo.error().texto();
    // The bytes must be identical. Sending a field the value it already has is not a change, so
    // the read-only «fijo» raises no error and nothing is rewritten.
    EXPECT_EQ(*mismo, pdf);
    auto vacio = borrar_formulario_pdf(pdf);
    ASSERT_TRUE(vacio);
    EXPECT_EQ(valores(*vacio)["notas"], "");
    auto vuelto = importar_datos_formulario_pdf(*vacio, *x);
    ASSERT_TRUE(vuelto) << vuelto.error().texto();
    // This also requires clearing to leave «fijo» alone: if it lost its value, the import would be
    // writing a different one to a read-only field and would fail.
    EXPECT_EQ(valores(*vuelto), valores(pdf));
    // The value crosses every escape on its way: line feed, tab, ampersand, angle brackets and
    // accented letters, stored in the PDF as the octal codes 355 and 341.
    EXPECT_EQ(valores(*vuelto)["notas"], "línea 1\nlínea\t2 & <más>");
    EXPECT_TRUE(prueba::qpdf_correcto(*vuelto));
}

TEST(Importar, ErroresYCoincidencias) {
    std::string pdf = formulario_datos();
    // Without an XML declaration, so these cases also show that the reader does not ask for one.
    auto xf = [](const std::string& campos) {
        return "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>" + campos + "</fields></xfdf>";
    };
    // When both error and esperados are empty, the case must fail with the XFDF reader's message,
    // of which only the beginning is checked.
    struct Caso {
        std::string datos, error;
        std::map<std::string, std::string> esperados;
    };
    // The format is told by the content: after a BOM or blanks, both { and [ lead to the JSON
    // reader, hence the message about lists. Unknown names are ignored as long as one matches, so
    // «nada» next to «nombre» passes, but alone it is an error, and so is empty input. A value for
    // a button, a new one for a read-only field, or one that is not among the options makes the
    // whole import fail.
    const Caso casos[] = {
        {xf("<field name=\"enviar\"><value>x</value></field>"), "el campo «enviar» es un botón: no tiene valor", {}},
        {xf("<field name=\"fijo\"><value>otro</value></field>"), "el campo «fijo» es de solo lectura", {}},
        {xf("<field name=\"nada\"><value>x</value></field><field name=\"nombre\"><value>Eva</value></field>"), "",
         {{"nombre", "Eva"}}},
        {xf("<field name=\"grupo\"><field name=\"hijo\"><value>nuevo &#233;</value></field></field>"), "",
         {{"grupo.hijo", "nuevo é"}}},
        {xf("<field name=\"nada\"><value>x</value></field>"), "ningún campo del archivo coincide con el formulario", {}},
        {"", "ningún campo del archivo coincide con el formulario", {}},
        {xf("<field name=\"pais\"><value>FR</value></field>"), "«FR» no es una opción del campo «pais»", {}},
        {xf("<field name=\"a\">"), "", {}},  // mal formado: el error lo da el lector
        {R"({"nombre": "Eva", "zz": "y"})", "", {{"nombre", "Eva"}}},
        {"\xEF\xBB\xBF {\"acepto\": \"Off\"}", "", {{"acepto", ""}}},
        {R"({"nombre": 3})", "JSON no válido: se esperaba una cadena", {}},
        // Un JSON que es una lista es un JSON que no vale, no un XFDF mal formado.
        {R"([{"nombre": "Eva"}])", "JSON no válido: el archivo debe ser un objeto {\"campo\": \"valor\", …}, no una lista", {}},
        {" \n[]", "JSON no válido: el archivo debe ser un objeto {\"campo\": \"valor\", …}, no una lista", {}},
        {R"({"nombre": "E\ud800va"})", "JSON no válido: \\uD800 es medio par sustituto suelto", {}},
        {std::string("{\"nombre\": \"E\0va\"}", 18), "JSON no válido: una cadena contiene el carácter nulo", {}},
    };
    for (const auto& c : casos) {
        auto r = importar_datos_formulario_pdf(pdf, c.datos);
        if (!c.error.empty() || c.esperados.empty()) {
            ASSERT_FALSE(r) << c.datos;
            if (!c.error.empty()) EXPECT_EQ(r.error().texto(), c.error) << c.datos;
            else EXPECT_TRUE(r.error().texto().starts_with("XFDF mal formado: ")) << r.error().texto();
            continue;
        }
        ASSERT_TRUE(r) << c.datos << ": " << r.error().texto();
        auto v = valores(*r);
        // Only the names in esperados are compared. An «Off» sent to a box reads back as empty.
        for (const auto& [k, e] : c.esperados) EXPECT_EQ(v[k], e) << c.datos;
    }
}

// El mismo XFDF rellena igual con nuestra importación y con pdftk fill_form.
TEST(Importar, ComoPdftk) {
    for (const char* nombre : {"qpdf_qpdf_field-types.pdf", "qpdf_storage_form.pdf"}) {
        std::string bytes = prueba::leer_archivo(std::string(BREVIAN_CORPUS) + "/" + nombre);
        if (bytes.empty()) continue;
        std::string campos;
        // The XFDF is made from the fields of the file itself, with a value suited to each type:
        // composed text, the last option for boxes and radio buttons, the first for combos. Types
        // without such a value are left out.
        for (const auto& c : prueba::listar(bytes).campos) {
            std::string v;
            if (c.tipo == TipoCampo::Texto) v = "Texto de " + c.nombre + " &amp; más";
            else if ((c.tipo == TipoCampo::Casilla || c.tipo == TipoCampo::Opcion) && !c.opciones.empty()) v = c.opciones.back();
            else if (c.tipo == TipoCampo::Combo && !c.opciones.empty()) v = c.opciones.front();
            else continue;
            // A single new value for a read-only field would make the whole import fail, so these
            // fields are not sent.
            if (c.solo_lectura) continue;
            campos += "<field name=\"" + escapar_datos_xfdf(c.nombre) + "\"><value>" + v + "</value></field>\n";
        }
        std::string xfdf = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                           "xml:space=\"preserve\">\n<fields>\n" + campos + "</fields>\n</xfdf>\n";
        auto nuestro = importar_datos_formulario_pdf(bytes, xfdf);
        ASSERT_TRUE(nuestro) << nombre << ": " << nuestro.error().texto();
        prueba::Temporal entrada(bytes), datos(xfdf, ".xfdf"), salida_pdf("");
        int rc = -1;
        std::string s = prueba::salida("pdftk '" + entrada.ruta.string() + "' fill_form '" + datos.ruta.string() +
                                           "' output '" + salida_pdf.ruta.string() + "'",
                                       &rc);
        ASSERT_EQ(rc, 0) << s;
        std::map<std::string, std::string> suyo, mio;
        for (const auto& c : prueba::campos_pdftk(prueba::leer_archivo(salida_pdf.ruta.string()))) suyo[c.nombre] = c.valor.value_or("");
        // Both results are read with pdftk, so its way of showing names and states affects the two
        // sides alike and cannot cause a difference.
        for (const auto& c : prueba::campos_pdftk(*nuestro)) mio[c.nombre] = c.valor.value_or("");
        EXPECT_EQ(mio, suyo) << nombre;
    }
}

// Fields anidados a mucha profundidad con un valor en cada uno: la memoria es la del archivo
// (solo se guardan los nombres del formulario), no un nombre entero por cada <value>. Antes,
// estos 700 KB subían la memoria en más de 400 MB.
TEST(Importar, FieldsAnidadosSinMemoriaCuadratica) {
    // The full name at depth k has about 101 × k bytes, counting the dots. Added up over 3000
    // levels that is some 4.5 million × 101, around 450 MB, from a file that repeats a 100-byte
    // name only 3000 times.
    const std::string nombre(100, 'n');
    std::string x = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
    const int n = 3000;
    for (int k = 0; k < n; ++k) x += "<field name=\"" + nombre + "\"><value>v</value>";
    for (int k = 0; k < n; ++k) x += "</field>";
    // One name that does exist in the form, placed after all the nesting. Without a match the
    // import would end in an error and the ASSERT_TRUE below would fail.
    x += "<field name=\"nombre\"><value>Eva</value></field></fields></xfdf>";
    // ru_maxrss is the peak of the whole process and does not go down when memory is freed, so the
    // difference also catches memory that was used only for a moment.
    rusage antes{}, despues{};
    ::getrusage(RUSAGE_SELF, &antes);
    auto doc = brevian::pdf::cargar(formulario_datos());
    ASSERT_TRUE(doc) << doc.error().texto();
    auto r = importar_datos_formulario(*doc, x);
    ::getrusage(RUSAGE_SELF, &despues);
    ASSERT_TRUE(r) << r.error().texto();
    // On Linux ru_maxrss is in KiB, so the margin is 150 MiB: ample for loading this small form
    // and reading the file, and about a third of what storing a full name per value would take.
    EXPECT_LT(despues.ru_maxrss - antes.ru_maxrss, 150L * 1024) << "KiB";
}
