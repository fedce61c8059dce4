// Decodificación y escritura de la capa JSON de las órdenes.
#include <gtest/gtest.h>

#include <charconv>

#include "src/protocolo/descripciones.hpp"

using namespace brevian::app;
using namespace brevian::app::json;

namespace {

// Runs one reader on a literal and flattens its result to text, so acceptance and rejection fit in
// the same table column. F is a reader type with a static leer, not the data type it produces. The
// decoded value is dropped: "OK" proves only that the input was accepted, and ValoresDecodificados
// checks actual contents.
template <class F>
std::string decodificar(const char* texto) {
    auto r = F::leer(Json::parse(texto));
    // On failure this is the whole message, so the tests pin its exact wording, quotes and
    // backticks included.
    return r ? "OK" : r.error();
}

template <class T>
std::string escribir_a(const T& x) {
    return a_json(x);
}

// One row of the decoding table. The three members are plain pointers to functions and string
// literals, so a row owns nothing and can be written as a brace list in the order reader, input,
// expected text.
struct Caso {
    // Every instance of decodificar and reg has this same signature, which is what lets readers
    // for unrelated types share one array.
    std::string (*probar)(const char*);
    const char* entrada;
    // Either "OK" or the complete error message; a partial message does not match.
    const char* esperado;
};

// Shortcut for types that have a reader registered through FormaDe_t, such as Bates or Envio. Rows
// whose reader is named directly, such as F32, Lista<Indice> or FormaOpImagen, go through
// decodificar instead.
template <class T>
std::string reg(const char* t) {
    return decodificar<FormaDe_t<T>>(t);
}

}  // namespace

// Pins which inputs are accepted and the exact message for the rest. Objects are lenient about
// shape: an unknown key is ignored, and optional fields may be missing, so "{}" is a valid
// CambiosAnotacion. The array form is positional and stricter: "[]" is rejected for that same
// type, and a fifth element is rejected for Bates. Being optional by absence does not mean
// accepting null: sin_relleno may be left out, yet an explicit null gives "expected a boolean".
TEST(JsonDecodificar, TablaDeCasos) {
    // Integers are judged by how the number is written and then by range: 6.0 is a floating point
    // even though it is whole, 9e1 is reported as 90.0, and 256 is an integer that does not fit
    // u8. Elements are read before the length is judged, so [1, "x"] for three floats complains
    // about "x", not about the missing third. Likewise a wrong value wins over a missing field:
    // NuevaAnotacion with a three-number caja reports the length, although contenido is missing
    // too.
    const Caso casos[] = {
        // Escalares y números.
        {&decodificar<F32>, "12", "OK"},
        {&decodificar<F32>, "\"12\"", "invalid type: string \"12\", expected f32"},
        {&decodificar<Indice>, "6.0", "invalid type: floating point `6.0`, expected usize"},
        {&decodificar<Indice>, "-1", "invalid value: integer `-1`, expected usize"},
        {&decodificar<Indice>, "9e1", "invalid type: floating point `90.0`, expected usize"},
        {&decodificar<U8>, "256", "invalid value: integer `256`, expected u8"},
        {&decodificar<U8>, "2.0", "invalid type: floating point `2.0`, expected u8"},
        {&decodificar<U32>, "4294967296", "invalid value: integer `4294967296`, expected u32"},
        {&decodificar<U32>, "18446744073709551616",
         "invalid type: floating point `1.8446744073709552e19`, expected u32"},
        {&decodificar<I32>, "2147483648", "invalid value: integer `2147483648`, expected i32"},
        {&decodificar<I32>, "-300", "OK"},
        {&decodificar<I64>, "null", "invalid type: null, expected i64"},
        {&decodificar<Bool>, "1", "invalid type: integer `1`, expected a boolean"},
        {&decodificar<Texto>, "null", "invalid type: null, expected a string"},
        {&decodificar<Texto>, "[\"a\"]", "invalid type: sequence, expected a string"},
        {&decodificar<Texto>, "{}", "invalid type: map, expected a string"},
        {&decodificar<Caracter>, "\"DR\"", "invalid value: string \"DR\", expected a character"},
        {&decodificar<Caracter>, "\"ñ\"", "OK"},
        {&decodificar<Caracter>, "\"\"", "invalid value: string \"\", expected a character"},
        {&decodificar<Texto>, "true", "invalid type: boolean `true`, expected a string"},
        {&decodificar<Indice>, "\"a\\\"b\\n\\u0001\"", "invalid type: string \"a\\\"b\\n\\u{1}\", expected usize"},
        // Arreglos fijos, listas, parejas.
        {&decodificar<Fijo<F32, 3>>, "[1, 0]", "invalid length 2, expected an array of length 3"},
        {&decodificar<Fijo<F32, 3>>, "[1, 0, 0, 1]", "invalid length 4, expected fewer elements in array"},
        {&decodificar<Fijo<F32, 3>>, "\"rojo\"", "invalid type: string \"rojo\", expected an array of length 3"},
        {&decodificar<Fijo<F32, 3>>, "[1, \"x\"]", "invalid type: string \"x\", expected f32"},
        {&decodificar<Lista<Indice>>, "\"1\"", "invalid type: string \"1\", expected a sequence"},
        {&decodificar<Lista<Indice>>, "[0, 1.5]", "invalid type: floating point `1.5`, expected usize"},
        {&decodificar<json::Bytes>, "[0, 255, 300]", "invalid value: integer `300`, expected u8"},
        {&decodificar<Tupla<Texto, Texto>>, "[\"a\"]", "invalid length 1, expected a tuple of size 2"},
        {&decodificar<Tupla<Texto, Texto>>, "[\"a\", \"b\", \"c\"]", "invalid length 3, expected fewer elements in array"},
        // Registros: forma de objeto.
        {&reg<Bates>, "{}", "missing field `prefijo`"},
        {&reg<Bates>, R"({"prefijo":"A","sufijo":"B","inicio":1,"digitos":6,"extra":[1,2]})", "OK"},
        {&reg<Bates>, R"({"prefijo":"A","sufijo":"B","inicio":1.0,"digitos":6})",
         "invalid type: floating point `1.0`, expected u64"},
        {&reg<Bates>, R"({"prefijo":"A","sufijo":"B","inicio":1,"digitos":-3})",
         "invalid value: integer `-3`, expected usize"},
        {&reg<Bates>, "\"x\"", "invalid type: string \"x\", expected struct Bates"},
        {&reg<Bates>, "null", "invalid type: null, expected struct Bates"},
        {&reg<MarcaAgua>, R"({"tamano":"x","color":"y"})", "invalid type: string \"y\", expected an array of length 3"},
        {&reg<EstiloNuevo>, R"({"tam":12})", "missing field `familia`"},
        {&reg<EstiloNuevo>, R"({"familia":"A","tam":"x","negrita":true,"cursiva":false,"subrayado":false,"color":[1,2,3]})",
         "invalid length 3, expected an array of length 4"},
        {&reg<NuevaAnotacion>, R"({"pagina":-1,"caja":[1,2,3]})", "invalid length 3, expected an array of length 4"},
        {&reg<NuevaAnotacion>, R"({"pagina":0,"tipo":"Nota","caja":[0,0,1,1],"geometria":"Rectangulo"})",
         "missing field `contenido`"},
        {&reg<EstiloTramo>, R"({"negrita":true,"cursiva":false,"subrayado":false,"color":[0,0,0,255],"tam":10,"modelo":null,"familia":null})",
         "OK"},
        {&reg<EstiloTramo>, R"({"negrita":true,"cursiva":false,"subrayado":false,"color":[0,0,0,255],"tam":10,"fuente":null})",
         "invalid type: null, expected a string"},
        {&reg<EstiloTramo>, R"({"negrita":true,"cursiva":false,"subrayado":false,"color":[0,0,0,255],"tam":10,"modelo":-1})",
         "invalid value: integer `-1`, expected usize"},
        {&reg<CambiosAnotacion>, "{}", "OK"},
        {&reg<CambiosAnotacion>, R"({"sin_relleno":null})", "invalid type: null, expected a boolean"},
        {&reg<CambiosAnotacion>, R"({"extremos":["Ninguno"]})", "invalid length 1, expected an array of length 2"},
        {&reg<CambiosAnotacion>, R"({"extremos":["Ninguno","Barra","Tope"]})", "invalid length 3, expected fewer elements in array"},
        {&reg<CambiosAnotacion>, R"({"extremos":[{"Rombo":null},"Barra"]})", "OK"},
        {&reg<RangoEtiqueta>, R"({"desde":0,"estilo":"DR","prefijo":"","inicio":1})",
         "invalid value: string \"DR\", expected a character"},
        {&reg<RangoEtiqueta>, R"({"desde":0,"prefijo":"","inicio":-5})", "OK"},
        {&reg<Marcador>, R"([{"titulo":"Uno","abierto":true,"hijos":[{"titulo":"Uno.1","pagina":3,"abierto":false,"hijos":[]}]}])",
         "invalid type: map, expected a string"},
        {&reg<Marcador>, R"({"titulo":"Uno","abierto":true,"hijos":[{"titulo":"x","abierto":true}]})", "missing field `hijos`"},
        {&reg<Permisos>, R"({"impresion":"Baja","cambios":"Todos","copiar":true,"accesibilidad":true})",
         "unknown variant `Baja`, expected one of `No`, `BajaResolucion`, `AltaResolucion`"},
        {&reg<OpcionesOptimizar>, R"({"dpi":"96"})", "invalid type: string \"96\", expected f32"},
        {&reg<OpcionesOculto>, "{}", "missing field `metadatos`"},
        {&reg<Envio>, R"({"impresora":"p","copias":-1})", "invalid value: integer `-1`, expected u32"},
        {&reg<Envio>, R"({"impresora":"p","copias":1,"intercalar":true,"caras":"una","sin_escala":false,"color":"color"})",
         "invalid type: string \"color\", expected a boolean"},
        {&reg<OpcionesImpresion>, R"({"poster":2.0})", "invalid type: floating point `2.0`, expected u8"},
        {&reg<OpcionesImpresion>, R"({"por_hoja":[2,300]})", "invalid value: integer `300`, expected u8"},
        {&reg<PeticionFirma>, "{}", "missing field `origen`"},
        {&reg<PeticionFirma>, R"({"origen":"archivo","id":"x","pagina":0,"ltv":false,"aspecto":"estandar","certificar":256})",
         "invalid value: integer `256`, expected u8"},
        {&reg<AparienciaPeticion>, R"({"zona_minutos":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        // Registros: forma de arreglo.
        {&reg<Bates>, R"(["A","B",1,6])", "OK"},
        {&reg<Bates>, R"(["A","B",1])", "invalid length 3, expected struct Bates with 4 elements"},
        {&reg<Bates>, R"(["A","B",1,6,0])", "invalid length 5, expected fewer elements in array"},
        {&reg<CambiosAnotacion>, "[null, null]", "invalid length 3, expected struct Cambios with 11 elements"},
        {&reg<CambiosAnotacion>, "[]", "invalid length 0, expected struct Cambios with 11 elements"},
        {&reg<CambiosAnotacion>, "[null,null,null,null,null,null,null,null,null,null,null]", "invalid type: null, expected a boolean"},
        {&reg<CambiosAnotacion>, "[null,null,false,null,null,null,null,null,null,null,null]", "OK"},
        {&reg<AparienciaPeticion>, R"(["ninguno"])", "invalid length 2, expected struct AparienciaPeticion with 12 elements"},
        {&reg<DatosVista>, R"(["Firmante"])", "invalid length 2, expected struct DatosVista with 4 elements"},
        {&reg<DatosVista>, R"(["Firmante", "", null, null])", "OK"},
        {&reg<EstiloTramo>, "[true, false, false, [0, 0, 0, 255], 10, null, null]", "OK"},
        {&reg<EstiloTramo>, "[true, false, false, [0, 0, 0, 255], 10, null]",
         "invalid length 6, expected struct EstiloTramo with 8 elements"},
        {&reg<NuevaAnotacion>, R"([0,"Nota",[0,0,1,1],"Rectangulo",null,"c","a"])", "OK"},
        {&reg<NuevaAnotacion>, R"([0,"Nota",[0,0,1,1],"Rectangulo",null,"c"])",
         "invalid length 6, expected struct NuevaAnotacion with 13 elements"},
        {&reg<ZonaVista>, "[0, [[10, 10, 50, 20]]]", "invalid length 2, expected struct ZonaVista with 3 elements"},
        {&reg<ZonaVista>, "[0, [[10, 10, 50, 20]], null]", "OK"},
        {&reg<Envio>, R"(["p", 1, true, "una", false, "t"])", "OK"},
        {&reg<MarcaAgua>, R"(["t",0,[0,0,0],1,0,false,true])", "invalid length 7, expected struct MarcaAgua with 8 elements"},
        // Enumeraciones.
        {&reg<EstiloLinea>, "\"Nube\"", "OK"},
        {&reg<EstiloLinea>, R"({"Nube":null})", "OK"},
        {&reg<EstiloLinea>, "\"nube\"", "unknown variant `nube`, expected one of `Continuo`, `Discontinuo`, `Nube`"},
        {&reg<EstiloLinea>, R"({"Nube":1})", "invalid type: integer `1`, expected unit"},
        {&reg<EstiloLinea>, "{}", "invalid value: map, expected map with a single key"},
        {&reg<EstiloLinea>, R"({"Nube":null,"Continuo":null})", "invalid value: map, expected map with a single key"},
        {&reg<EstiloLinea>, "2", "invalid type: integer `2`, expected string or map"},
        {&reg<TipoAnotacion>, "null", "invalid type: null, expected string or map"},
        {&reg<TipoAnotacion>, "\"nota\"",
         "unknown variant `nota`, expected one of `Nota`, `Resaltado`, `Subrayado`, `Tachado`, `Ondulado`, "
         "`Insercion`, `CuadroTexto`, `Llamada`, `Maquina`, `Dibujo`, `Linea`, `Flecha`, `Rectangulo`, `Elipse`, "
         "`Poligono`, `Nube`, `Polilinea`, `Sello`"},
        {&reg<GeoVista>, "\"Segmento\"", "invalid type: unit variant, expected struct variant"},
        {&reg<GeoVista>, R"({"Segmento":[[0,0],[1,1]]})", "invalid type: sequence, expected struct variant"},
        {&reg<GeoVista>, R"({"Segmento":{"inicio":[0,0]}})", "missing field `fin`"},
        {&reg<GeoVista>, R"({"Segmento":{"inicio":[0,0],"fin":[1,1],"extra":true}})", "OK"},
        {&reg<GeoVista>, R"({"Texto":{"texto":"a","tamano":12,"llamada":null}})", "OK"},
        {&reg<GeoVista>, "\"Lineas\"", "invalid type: unit variant, expected newtype variant"},
        {&reg<GeoVista>, R"({"Lineas":[]})", "OK"},
        {&reg<Destino>, R"({"Url":5})", "invalid type: integer `5`, expected a string"},
        {&reg<Destino>, R"({"Pagina":{"pagina":-1}})", "invalid value: integer `-1`, expected usize"},
        {&reg<Destino>, R"({"Pagina":{"pagina":2}})", "OK"},
        {&decodificar<Lista<Enum<TipoCapa>>>, "\"Pie\"", "invalid type: string \"Pie\", expected a sequence"},
        // Operación de imagen.
        {&decodificar<FormaOpImagen>, R"({"grados":90,"tipo":"girar","otro":1})", "OK"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"Girar","grados":90})",
         "unknown variant `Girar`, expected one of `colocar`, `girar`, `voltear`, `recortar`, `reemplazar`, `borrar`"},
        {&decodificar<FormaOpImagen>, R"({"grados":90})", "missing field `tipo`"},
        {&decodificar<FormaOpImagen>, R"({"tipo":1})", "invalid type: integer `1`, expected variant identifier"},
        {&decodificar<FormaOpImagen>, "\"girar\"", "invalid type: string \"girar\", expected internally tagged enum OpImagen"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"girar"})", "missing field `grados`"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"girar","grados":90.0})", "invalid type: floating point `90.0`, expected i32"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"borrar","caja":[0,0,1,1]})", "OK"},
        {&decodificar<FormaOpImagen>, R"(["colocar",[10,20,110,220]])", "OK"},
        {&decodificar<FormaOpImagen>, R"(["colocar"])", "invalid length 0, expected struct variant OpImagen::Colocar with 1 element"},
        {&decodificar<FormaOpImagen>, R"(["colocar",[0,0,1,1],5])", "invalid length 2, expected 1 element in sequence"},
        {&decodificar<FormaOpImagen>, R"(["borrar",1])", "invalid length 1, expected 0 elements in sequence"},
        {&decodificar<FormaOpImagen>, "[]", "missing field `tipo`"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"recortar","caja":[0,0,1]})", "invalid length 3, expected an array of length 4"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"recortar","caja":[0,0,1,1,1]})", "invalid length 5, expected 4 elements in sequence"},
        {&decodificar<FormaOpImagen>, R"({"tipo":"voltear","horizontal":"si"})", "invalid type: string \"si\", expected a boolean"},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the input is
    // printed because the row has no other name. The left side is a std::string, so the comparison
    // is by content and not by pointer.
    for (const auto& c : casos) EXPECT_EQ(c.probar(c.entrada), c.esperado) << c.entrada;
}

// Complements the table by looking at the decoded values: field positions in the array form,
// defaults for what is absent, and nesting.
TEST(JsonDecodificar, ValoresDecodificados) {
    // The tag tipo comes after grados on purpose: the reader has to find the tag wherever it
    // stands before it can know which fields apply.
    auto op = FormaOpImagen::leer(Json::parse(R"({"grados":-90,"tipo":"girar"})"));
    // Each result is asserted before it is dereferenced, since a failed read holds an error and no
    // value.
    ASSERT_TRUE(op);
    EXPECT_EQ(op->tipo, OpImagen::Tipo::Girar);
    EXPECT_EQ(op->grados, -90);

    auto b1 = leer<Bates>(Json::parse(R"({"prefijo":"DOC-","sufijo":"-A","inicio":1,"digitos":6})"));
    auto b2 = leer<Bates>(Json::parse(R"(["DOC-","-A",1,6])"));
    ASSERT_TRUE(b1 && b2);
    // The object and array forms must give the same record. Comparing the written text covers all
    // the fields a_json emits in one check, so Bates needs no equality operator here.
    EXPECT_EQ(a_json(*b1), a_json(*b2));

    // Una clave repetida vale su última aparición.
    auto d = leer<DatosVista>(Json::parse(R"({"nombre":"a","nombre":"b"})"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->nombre, "b");
    // The key dn is absent from the object and ends up as empty text, not as an error.
    EXPECT_EQ(d->dn, "");

    // Seven elements are enough although the type's own message speaks of eight: the last one,
    // fuente, may be left off and becomes empty text. With six the table expects a rejection, so
    // only that tail is optional. The sixth element, 2, lands in modelo, and the null after it is
    // accepted.
    auto e = leer<EstiloTramo>(Json::parse("[true, false, false, [22, 24, 29, 255], 12, 2, null]"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->modelo, std::optional<std::uint64_t>(2));
    EXPECT_EQ(e->fuente, "");
    EXPECT_EQ(e->color[3], 255);

    auto p = leer<PeticionFirma>(Json::parse(
        R"(["almacen","ABCD",null,0,[1,2,3,4],null,null,null,true,0,"invisible",null,null])"));
    ASSERT_TRUE(p) << p.error();
    // The tenth element is 0, and it must survive as a present value. An optional holding 0 and an
    // empty one are different requests, so a reader that treated zero as absent would fail here.
    EXPECT_EQ(p->certificar, std::optional<std::uint8_t>(0));
    // A null in the array form leaves the optional empty.
    EXPECT_FALSE(p->apariencia);

    auto m = leer<std::vector<Marcador>>(Json::parse(
        R"([{"titulo":"Uno","abierto":true,"hijos":[{"titulo":"Uno.1","pagina":3,"abierto":false,"hijos":[]}]}])"));
    ASSERT_TRUE(m);
    // Asserted, not just expected, because the next check indexes hijos[0].
    ASSERT_EQ(m->at(0).hijos.size(), 1u);
    EXPECT_EQ(m->at(0).hijos[0].pagina, std::optional<std::uint64_t>(3));
    // The outer bookmark has no pagina key, so its optional stays empty, while the child keeps its
    // own 3; reading the child must not leak into the parent.
    EXPECT_FALSE(m->at(0).pagina);
}

TEST(JsonEscribir, NumerosDe32Bits) {
    const std::pair<float, const char*> casos[] = {
        {1.0f, "1.0"},          {612.0f, "612.0"},    {0.1f, "0.1"},       {-2.5f, "-2.5"},
        {1.5e12f, "1500000000000.0"}, {1e13f, "1e+13"}, {1e-6f, "0.000001"}, {1e-7f, "1e-7"},
        {1.5e13f, "1.5e+13"},   {2.5e-7f, "2.5e-7"},  {1.5e-6f, "0.0000015"}, {0.0f, "0.0"},
        {-0.0f, "-0.0"},        {123.45f, "123.45"},  {1500.0f, "1500.0"}, {0.0625f, "0.0625"},
        {595.28f, "595.28"},    {16777216.0f, "16777216.0"},
    };
    for (auto [x, t] : casos) EXPECT_EQ(a_json(x), t) << t;
    // JSON has no spelling for NaN or infinity, so both become null. Reading such a value back
    // therefore does not return a number.
    EXPECT_EQ(a_json(std::numeric_limits<float>::quiet_NaN()), "null");
    EXPECT_EQ(a_json(std::numeric_limits<float>::infinity()), "null");
    // Cada texto vuelve a dar el mismo float.
    for (float x : {0.3f, 1.0f / 3.0f, 3.4028235e38f, 1.17549435e-38f, 7.006492e-45f, 841.89f}) {
        auto t = a_json(x);
        // from_chars leaves its target untouched when it fails, and none of the inputs is zero, so
        // a text that cannot be parsed also fails the comparison below.
        float leido = 0;
        std::from_chars(t.data(), t.data() + t.size(), leido);
        // Exact equality is intended. The inputs include the largest finite float, the smallest
        // normal one and a subnormal, where a lost digit would show.
        EXPECT_EQ(leido, x) << t;
    }
}

TEST(JsonEscribir, TextosBytesYLibres) {
    EXPECT_EQ(a_json(std::string("\"\\\t\x01/é«»\x7f\x1f\b\f\r\n")), "\"\\\"\\\\\\t\\u0001/é«»\x7f\\u001f\\b\\f\\r\\n\"");
    // A byte that is not valid UTF-8 is replaced by U+FFFD, the bytes EF BF BD, so the output
    // stays valid text. The literals are split before "b" because b is a hex digit and would
    // otherwise be taken into the \x escape.
    EXPECT_EQ(a_json(std::string("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
    // A byte vector is written as a list of numbers, not as text.
    EXPECT_EQ(a_json(std::vector<std::uint8_t>{0, 10, 255}), "[0,10,255]");
    EXPECT_EQ(a_json(std::vector<std::uint8_t>{}), "[]");
    Json libre = {{"copias", 1}, {"caras", "una"}, {"color", true}, {"bandeja", nullptr}, {"aceptado", false}};
    // Free JSON comes out with its keys sorted, whatever order they were inserted in: copias goes
    // in first and is written last. Records behave differently and keep their declaration order.
    EXPECT_EQ(a_json(libre), R"({"aceptado":false,"bandeja":null,"caras":"una","color":true,"copias":1})");
    EXPECT_EQ(a_json(std::monostate{}), "null");
    EXPECT_EQ(a_json(std::optional<Caja>{}), "null");
}

// Fixes the exact text of records: key order, floats with a decimal part beside plain integers,
// and unset optionals written as null instead of omitted. Fields not assigned here show their
// defaults, so adding, moving or re-defaulting a field of InfoDocumento changes the expected
// string.
TEST(JsonEscribir, RegistrosEnOrdenDeDeclaracion) {
    InfoDocumento d;
    d.id = 3;
    d.nombre = "a.pdf";
    d.revision = 1;
    d.paginas = {{595.28f, 841.89f, std::nullopt}, {612, 792, std::string("ii")}};
    EXPECT_EQ(a_json(d),
              R"({"id":3,"nombre":"a.pdf","ruta":null,"paginas":[{"ancho":595.28,"alto":841.89,"etiqueta":null},)"
              R"({"ancho":612.0,"alto":792.0,"etiqueta":"ii"}],"revision":1,"modificado":false,"deshacer":null,)"
              R"("rehacer":null,"protegido":false,"restringido":false})");

    // Enumeraciones con datos: sin datos como texto, con datos como objeto de una clave.
    EXPECT_EQ(a_json(Destino{DestinoOtro{"JavaScript"}}), R"({"Otro":"JavaScript"})");
    EXPECT_EQ(a_json(Destino{DestinoPagina{2, std::nullopt}}), R"({"Pagina":{"pagina":2,"arriba":null}})");
    // This alternative carries no data, so it is written as a bare string.
    EXPECT_EQ(a_json(Geometria{GeometriaRectangulo{}}), R"("Rectangulo")");
    EXPECT_EQ(a_json(Geometria{GeometriaTexto{"a", 12, std::nullopt}}),
              R"({"Texto":{"texto":"a","tamano":12.0,"llamada":null}})");

    // Las respuestas anidadas llevan las veinte claves de una anotación; la de primer
    // nivel añade `caja` al final.
    AnotacionVista a;
    // One default reply is enough to have a nested annotation to compare with the outer one.
    a.respuestas.push_back(Anotacion{});
    auto j = Json::parse(a_json(a));
    ASSERT_EQ(j.size(), 21u);
    std::string ultima;
    // Walks to the final key. This works because Json keeps the order of the parsed text; with
    // sorted keys, caja would come before extremos and could not be last.
    for (auto it = j.begin(); it != j.end(); ++it) ultima = it.key();
    EXPECT_EQ(ultima, "caja");
    EXPECT_EQ(j["respuestas"][0].size(), 20u);
    EXPECT_FALSE(j["respuestas"][0].contains("caja"));
    // A fresh annotation writes both ends as Ninguno, never as null or an empty list.
    EXPECT_EQ(j["extremos"], Json::parse(R"(["Ninguno","Ninguno"])"));

    // marcadores_documento y borrar_tinta son parejas.
    EXPECT_EQ(a_json(MarcadoresDocumento{{}, true}), "[[],true]");
    // The first eight characters, [{"id":0, are enough to show an array whose first element is the
    // document, with id leading and defaulting to 0.
    EXPECT_EQ(a_json(ResultadoBorrarTinta{InfoDocumento{}, 0}).substr(0, 8), "[{\"id\":0");

    // Lo escrito se vuelve a leer igual.
    ParrafoVista p;
    // Each line is a pair of text and number. The 3 is stored as a float and must come out as 3.0.
    p.marco.renglones = {{"uno", 10.5f}, {"dos", 3}};
    auto leido = leer<ParrafoVista>(Json::parse(a_json(p)));
    ASSERT_TRUE(leido) << leido.error();
    // Writes the value read back and compares text with text, so any field lost or altered on the
    // way in shows up.
    EXPECT_EQ(a_json(*leido), a_json(p));
    // Equal texts alone would not reveal a shape that is wrong in both directions, so this
    // fragment pins it: pairs as two-element arrays, renglones closing its object, and afin
    // following outside it.
    EXPECT_NE(a_json(p).find(R"("sangria":0.0,"renglones":[["uno",10.5],["dos",3.0]]},"afin":)"), std::string::npos);
}
