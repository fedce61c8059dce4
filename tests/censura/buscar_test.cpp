// Búsqueda para censurar: texto libre con sus opciones, patrones de datos personales,
// cajas por línea y páginas que PDFium no puede leer.
#include "tests/censura/comun.hpp"

using namespace prueba;

namespace {

// Una línea por cadena (bytes WinAnsi), de arriba abajo cada 20 puntos, cuerpo 10.
std::string pdf_lineas(const std::vector<std::string>& lineas) {
    std::string c;
    float y = 700;
    for (const std::string& l : lineas) {
        c += "BT /F1 10 Tf 72 " + std::to_string(static_cast<int>(y)) + " Td (" + l + ") Tj ET\n";
        y -= 20;
    }
    return pdf_censura(c);
}

std::vector<std::string> textos(const std::vector<bc::ZonaCensura>& zonas) {
    std::vector<std::string> r;
    for (const auto& z : zonas) r.push_back(z.texto.value_or("<sin texto>"));
    return r;
}

using P = bc::Patron;

}  // namespace

TEST(BuscarCensura, Tabla) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> lineas;
        std::optional<std::string> consulta;
        bool mayusculas, palabras;
        std::vector<P> patrones;
        std::vector<std::string> aciertos;
    } casos[] = {
        {"sin mayúsculas", {"ANA Ana ana"}, "ana", false, false, {}, {"ANA", "Ana", "ana"}},
        {"con mayúsculas", {"ANA Ana ana"}, "ana", true, false, {}, {"ana"}},
        {"acentos: la consulta en mayúsculas pliega la Ñ", {"MA\321ANA y ma\361ana"}, "ma\303\261ana", false, false,
         {}, {"MA\303\221ANA", "ma\303\261ana"}},
        {"palabras completas: no dentro de mañana ni de ana2; sí entre paréntesis y en los extremos",
         {"ana ma\361ana ana2 (ana) ana"}, "ana", false, true, {}, {"ana", "ana", "ana"}},
        {"sin solaparse", {"aaaa"}, "aa", false, false, {}, {"aa", "aa"}},
        {"con espacio delante solo casa tras un espacio", {"xdos dos"}, " dos", false, false, {}, {" dos"}},
        {"consulta vacía y sin patrones", {"algo"}, "", false, false, {}, {}},
        {"teléfono de cinco piezas seguido de una palabra", {"Llame al +34 600 12 34 56 hoy"}, std::nullopt,
         false, false, {P::Telefono}, {"+34 600 12 34 56"}},
        {"teléfono entre paréntesis y con punto final", {"Fijo (91) 555-12-34."}, std::nullopt, false, false,
         {P::Telefono}, {"91) 555-12-34"}},
        {"ocho cifras no son un teléfono", {"12345678"}, std::nullopt, false, false, {P::Telefono}, {}},
        {"más de 15 cifras se reintenta con menos piezas", {"600123456 600123457"}, std::nullopt, false, false,
         {P::Telefono}, {"600123456", "600123457"}},
        {"DNI y NIE; la letra de control no se comprueba", {"12345678Z x1234567l 12345678 Z 00000000A 1234567Z"},
         std::nullopt, false, false, {P::DniNie}, {"12345678Z", "x1234567l", "12345678 Z", "00000000A"}},
        {"IBAN en seis grupos", {"Cuenta ES91 2100 0418 4502 0005 1332 fin"}, std::nullopt, false, false, {P::Iban},
         {"ES91 2100 0418 4502 0005 1332"}},
        {"IBAN seguido de una palabra que también cuadraría con el módulo 97: el país fija la longitud",
         {"ES91 2100 0418 4502 0005 1332 antes de"}, std::nullopt, false, false, {P::Iban},
         {"ES91 2100 0418 4502 0005 1332"}},
        {"IBAN con una cifra cambiada", {"ES91 2100 0418 4502 0005 1333"}, std::nullopt, false, false, {P::Iban}, {}},
        {"IBAN de más de siete grupos", {"MT84 MALT 0110 0001 2345 MTLC AST0 01S"}, std::nullopt, false, false,
         {P::Iban}, {}},
        {"IBAN de una pieza", {"MT84MALT011000012345MTLCAST001S"}, std::nullopt, false, false, {P::Iban},
         {"MT84MALT011000012345MTLCAST001S"}},
        {"tarjeta que pasa Luhn", {"Visa 4111 1111 1111 1111."}, std::nullopt, false, false, {P::Tarjeta},
         {"4111 1111 1111 1111"}},
        {"tarjeta que no pasa Luhn", {"4111 1111 1111 1112"}, std::nullopt, false, false, {P::Tarjeta}, {}},
        {"correos", {"ana@ejemplo.es, b@x.com. <c@d.es> mal@ x@@y.es z@dominio. @a.es"}, std::nullopt, false, false,
         {P::Correo}, {"ana@ejemplo.es", "b@x.com", "c@d.es>"}},
        {"consulta y patrón: dos zonas ordenadas", {"600123456"}, "600", false, false, {P::Telefono},
         {"600", "600123456"}},
        {"el mismo tramo por consulta y patrón es una zona", {"600123456"}, "600123456", false, false, {P::Telefono},
         {"600123456"}},
        {"gana el patrón que llega más lejos", {"+34 600 12 34 56"}, std::nullopt, false, false,
         {P::DniNie, P::Tarjeta, P::Telefono}, {"+34 600 12 34 56"}},
    };
    for (const Caso& c : casos) {
        bc::Busqueda b{c.consulta, c.patrones, c.mayusculas, c.palabras};
        auto r = bc::buscar_para_censura_pdf(motor_pdfium(), pdf_lineas(c.lineas), b);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto();
        EXPECT_EQ(textos(*r), c.aciertos) << c.nombre;
    }
}

TEST(BuscarCensura, CajasPorLineaYPaginas) {
    // Un teléfono partido en dos líneas: dos cajas y un espacio donde estaba el salto.
    std::string pdf = pdf_lineas({"Tel 600 12", "34 56 78 ya"});
    auto r = bc::buscar_para_censura_pdf(motor_pdfium(), pdf, {std::nullopt, {P::Telefono}, false, false});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->size(), 1u);
    const bc::ZonaCensura& z = (*r)[0];
    EXPECT_EQ(z.pagina, 0u);
    EXPECT_EQ(z.texto, "600 12 34 56 78");
    ASSERT_EQ(z.cajas.size(), 2u);
    // Cinco puntos por carácter desde x = 72: «600 12» ocupa de 92 a 122; «34 56 78», de 72 a 112.
    EXPECT_NEAR(z.cajas[0][0], 92, 0.5);
    EXPECT_NEAR(z.cajas[0][2], 122, 0.5);
    EXPECT_NEAR(z.cajas[1][0], 72, 0.5);
    EXPECT_NEAR(z.cajas[1][2], 112, 0.5);
    EXPECT_GT(z.cajas[0][1], z.cajas[1][3] - 1);

    // Lo hallado se marca y se aplica: el texto desaparece y lo demás queda.
    auto [censurado, informe] = censurar(pdf, *r);
    std::string t = texto_plano(censurado);
    EXPECT_EQ(t.find("600"), std::string::npos);
    EXPECT_EQ(t.find("78"), std::string::npos);
    EXPECT_NE(t.find("Tel"), std::string::npos);
    EXPECT_NE(t.find("ya"), std::string::npos);
}

TEST(BuscarCensura, PaginaIlegibleYErrores) {
    // Tres páginas con «ana» en la primera y la tercera; la segunda falta. Los aciertos de
    // la primera no se dan por buenos: la búsqueda entera falla nombrando la página.
    std::string pag = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ";
    std::string pdf = armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [4 0 R 99 0 R 7 0 R] /Count 3 >>", fuente_ancha(),
                                 pag + "/Contents 5 0 R >>", flujo("BT /F1 10 Tf 72 700 Td (ana) Tj ET"), "<< >>",
                                 pag + "/Contents 5 0 R >>"});
    auto vista = brevian::pdfium::Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
    ASSERT_TRUE(vista) << vista.error().texto();
    ASSERT_EQ(vista->paginas(), 3);
    auto r = bc::buscar_para_censura(*vista, {"ana", {}, false, false});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "no se ha podido buscar en la página 2");

    // Un documento protegido no se abre sin contraseña.
    EXPECT_FALSE(bc::buscar_para_censura_pdf(motor_pdfium(), cifrado(pdf_lineas({"ana"})), {"ana", {}, false, false}));
}

// Un carácter de fuera del plano básico (dos mitades en PDFium) se busca, se corta del
// contenido como un carácter y la verificación lo mira entero.
TEST(BuscarCensura, CaracteresDeFueraDelPlanoBasico) {
    const std::string a = "\xF0\x9D\x90\x80", b = "\xF0\x9D\x90\x81";  // U+1D400, U+1D401
    const std::string pdf = pdf_con_tounicode("BT /F1 24 Tf 72 700 Td (AB AB) Tj ET",
                                              {{"41", "D835DC00"}, {"42", "D835DC01"}, {"20", "0020"}});
    auto r = bc::buscar_para_censura_pdf(motor_pdfium(), pdf, {a + b, {}, false, false});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(textos(*r), (std::vector<std::string>{a + b, a + b}));
    ASSERT_EQ((*r)[0].cajas.size(), 1u);
    auto solo_b = bc::buscar_para_censura_pdf(motor_pdfium(), pdf, {b, {}, false, false});
    ASSERT_TRUE(solo_b);
    ASSERT_EQ(solo_b->size(), 2u);
    // Se quita la primera B y nada más: sus códigos casan con los caracteres de PDFium.
    auto [censurado, informe] = censurar(pdf, {(*solo_b)[0]});
    EXPECT_EQ(informe.operadores_eliminados_enteros, 0u);
    EXPECT_EQ(texto_plano(censurado).substr(0, 13), a + " " + a + b);
}

TEST(BuscarCensura, CodigosQueSoloDaElToUnicode) {
    // Destinos de un byte en el /ToUnicode: PDFium no los lee (da los códigos 1…5); el texto,
    // la búsqueda y el corte de glifos usan lo que dice el /ToUnicode, como pdftotext.
    const std::string pdf = pdf_con_cmap(
        "BT /F1 24 Tf 72 700 Td <0102030405> Tj ET",
        cmap_tounicode({{"01", "48"}, {"02", "6F"}, {"03", "6C"}, {"04", "61"}, {"05", "21"}}),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 1 /LastChar 5 /Widths [500 500 500 500 500]");
    auto r = bc::buscar_para_censura_pdf(motor_pdfium(), pdf, {"ola", {}, false, false});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(textos(*r), (std::vector<std::string>{"ola"}));
    auto [censurado, informe] = censurar(pdf, *r);
    EXPECT_EQ(informe.operadores_eliminados_enteros, 0u);
    const std::string queda = texto_plano(censurado);
    EXPECT_NE(queda.find('H'), std::string::npos);
    EXPECT_NE(queda.find('!'), std::string::npos);
    EXPECT_EQ(queda.find('o'), std::string::npos);
}
