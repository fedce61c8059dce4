// Reglas de la entrada P, descripción de diccionarios Encrypt y errores de la protección.
#include <nlohmann/json.hpp>

#include "motor/pdf/seguridad.hpp"
#include "motor/proteccion/proteccion.hpp"
#include "tests/seguridad/comun.hpp"

using namespace brevian::motor;
using brevian::motor::seguridad::Cambios;

TEST(Permisos, DeP) {
    struct Caso {
        // 64 bits so that P fits both as a signed number and as the unsigned one some files carry.
        // 0xFFFFF0C4 is the reserved bits plus 4, so it means low-resolution printing only.
        int64_t p;
        Permisos esperados;
    } casos[] = {
        {-4, {Impresion::AltaResolucion, Cambios::Todos, true, true}},
        {-3904, {Impresion::No, Cambios::Ninguno, false, false}},
        {8 | 32 | 1024, {Impresion::No, Cambios::Todos, false, false}},
        {32 | 256, {Impresion::No, Cambios::Comentarios, false, false}},
        {256, {Impresion::No, Cambios::Formularios, false, false}},
        {1024, {Impresion::No, Cambios::Paginas, false, false}},
        {8, {Impresion::No, Cambios::Ninguno, false, false}},  // modificar sin ensamblar
        {4, {Impresion::BajaResolucion, Cambios::Ninguno, false, false}},
        {2048, {Impresion::No, Cambios::Ninguno, false, false}},  // alta calidad sin imprimir
        {16, {Impresion::No, Cambios::Ninguno, true, false}},
        {512, {Impresion::No, Cambios::Ninguno, false, true}},
        {int64_t{0xFFFFF0C4}, {Impresion::BajaResolucion, Cambios::Ninguno, false, false}},
    };
    for (const auto& c : casos) EXPECT_EQ(permisos_de_p(c.p), c.esperados) << c.p;
}

// Checks the conversion from permissions to bits, without the reserved ones, and then the round
// trip through permisos_de_p.
TEST(Permisos, APyVuelta) {
    // A default Permisos grants everything: 4 + 8 + 16 + 32 + 256 + 512 + 1024 + 2048 = 3900.
    EXPECT_EQ(p_de_permisos(Permisos{}), 3900u);
    EXPECT_EQ(p_de_permisos({Impresion::No, Cambios::Ninguno, false, false}), 0u);
    // Low-resolution printing adds 4, and comments add 32 and also 256, because commenting
    // includes filling in forms: 292.
    EXPECT_EQ(p_de_permisos({Impresion::BajaResolucion, Cambios::Comentarios, false, false}), 292u);
    EXPECT_EQ(p_de_permisos({Impresion::No, Cambios::Ninguno, true, true}), 528u);
    // Toda combinación vuelve igual salvo copiar sin accesibilidad, que vuelve con ella.
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 5; ++c)
            for (int k = 0; k < 4; ++k) {
                // The loops go through 3 x 5 x 4 = 60 combinations. The casts rely on the
                // enumerators being numbered from 0 without gaps, so a new value needs a higher
                // loop limit to be covered. In k, bit 0 is copying and bit 1 accessibility.
                Permisos p{static_cast<Impresion>(i), static_cast<Cambios>(c), (k & 1) != 0,
                           (k & 2) != 0};
                Permisos esperado = p;
                // Permission to copy also sets the accessibility bit on writing (16 + 512 = 528),
                // so the pair "copy without accessibility" cannot come back unchanged.
                if (p.copiar) esperado.accesibilidad = true;
                // Rebuilds P as a file stores it: reserved bits set and the sign taken from 32
                // bits. Without permissions it gives -3904.
                const int64_t conreservados =
                    static_cast<int32_t>(p_de_permisos(p) | 0xFFFFF0C0u);
                EXPECT_EQ(permisos_de_p(conreservados), esperado);
            }
}

// The comparison with exact text works because nlohmann::json sorts the object's keys
// alphabetically, whatever order they were inserted in.
TEST(Permisos, Json) {
    auto j = permisos_a_json({Impresion::BajaResolucion, Cambios::Comentarios, false, true});
    EXPECT_EQ(j.dump(),
              R"({"accesibilidad":true,"cambios":"Comentarios","copiar":false,"impresion":"BajaResolucion"})");
    // An unprotected document still carries the four keys, with null for the method and
    // permissions, so a reader can count on their presence.
    EXPECT_EQ(proteccion_a_json(Proteccion{}).dump(),
              R"({"metodo":null,"permisos":null,"protegido":false,"requiere_apertura":false})");
    EXPECT_EQ(impresion_de_nombre("AltaResolucion"), Impresion::AltaResolucion);
    EXPECT_EQ(cambios_de_nombre("Paginas"), Cambios::Paginas);
    EXPECT_FALSE(cambios_de_nombre("todos"));
}

namespace {

// 64 hex digits each, that is 32 bytes of 0xAA and 32 of 0xBB. They have the right shape for O and
// U but come from no password.
const std::string kO32(64, 'a'), kU32(64, 'b');

// Puts the Encrypt dictionary in the trailer itself or in a separate object. The indirect form
// depends on pdf_con_texto writing its first argument as object 9; if that number changes, the
// reference here must change too.
std::string con_encrypt(const std::string& dic, bool directo = false) {
    if (directo) return prueba::pdf_con_texto("", "/Encrypt " + dic);
    return prueba::pdf_con_texto(dic, "/Encrypt 9 0 R");
}

// Standard handler dictionary with the invented O and U; resto supplies V, R, P and whatever else
// the case varies.
std::string estandar(const std::string& resto) {
    return "<< /Filter /Standard /O <" + kO32 + "> /U <" + kU32 + "> " + resto + " >>";
}

}  // namespace

TEST(Descripcion, MetodosYPermisos) {
    // The two optionals are compared whole, so nullopt demands that there be no value. That is the
    // case of a P that is a string, or of another handler's dictionary without P.
    struct Caso {
        std::string dic;
        bool directo;
        std::optional<std::string> metodo;
        std::optional<Permisos> permisos;
    } casos[] = {
        {estandar("/V 4 /R 4 /P -4 /CF << /StdCF << /CFM /AESV2 >> >>"), false, "AES de 128 bits",
         Permisos{}},
        {estandar("/V 4 /R 4 /P -4 /CF << /StdCF << /CFM /V2 >> >>"), true, "RC4 de 128 bits",
         Permisos{}},
        {estandar("/V 4 /R 4 /P -4"), false, "RC4 de 128 bits", Permisos{}},
        // Solo cuenta el primer filtro de CF.
        {estandar("/V 4 /R 4 /P -4 /CF << /A << /CFM /V2 >> /B << /CFM /AESV2 >> >>"), false,
         "RC4 de 128 bits", Permisos{}},
        {estandar("/V 2 /R 3 /Length 128 /P -3904"), false, "RC4 de 128 bits",
         Permisos{Impresion::No, Cambios::Ninguno, false, false}},
        {estandar("/V 1 /R 2 /P (no)"), false, "RC4 de 40 bits", std::nullopt},
        {estandar("/V 5 /R 5 /P -4"), false, "AES de 256 bits (revisión 5, desaprobada)",
         Permisos{}},
        {estandar("/V 5 /R 7 /P -4"), false, "RC4 de 40 bits", Permisos{}},
        {"<< /Filter /Adobe.PubSec /V 4 /P -4 >>", false,
         "Manejador de seguridad «Adobe.PubSec» (certificados u otro)", Permisos{}},
        {"<< /V 2 >>", true, "Manejador de seguridad «» (certificados u otro)", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.dic);
        // Describing needs no password: method and permissions come from the Encrypt dictionary,
        // which is not itself encrypted. It therefore also works with handlers and revisions that
        // cannot be opened.
        auto d = describir_proteccion(con_encrypt(c.dic, c.directo));
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_TRUE(d->protegido);
        EXPECT_TRUE(d->requiere_apertura);  // O y U inventados: nada abre
        EXPECT_EQ(d->metodo, c.metodo);
        EXPECT_EQ(d->permisos, c.permisos);
    }
    // Encrypt que lleva a un objeto que no existe, o que no es un diccionario: no cifra nada,
    // como lo leen qpdf y poppler.
    for (const char* encrypt : {"/Encrypt 77 0 R", "/Encrypt 9 0 R"}) {
        // Object 9 is an array here, so the second reference finds something that is not a
        // dictionary, while the first looks for object 77. Both must give the same description as
        // an unprotected document.
        auto roto = describir_proteccion(prueba::pdf_con_texto("[1 2]", encrypt));
        ASSERT_TRUE(roto);
        EXPECT_EQ(*roto, Proteccion{}) << encrypt;
    }
    // Sin P, el manejador estándar no concede nada.
    auto sin_p = describir_proteccion(con_encrypt(estandar("/V 2 /R 3 /Length 128"), false));
    ASSERT_TRUE(sin_p);
    // A missing P counts as 0 with the standard handler, unlike the unreadable P in the table
    // above, which leaves the permissions without a value.
    EXPECT_EQ(sin_p->permisos, permisos_de_p(0));
}

// Separates the reasons why a password cannot be tested: unsupported handler, unsupported
// revision, unprotected document and unreadable file.
TEST(Descripcion, ErroresDeLaContrasena) {
    auto pubsec = con_encrypt("<< /Filter /Adobe.PubSec /V 4 /P -4 >>");
    auto e = comprobar_contrasena(pubsec, "x");
    ASSERT_FALSE(e);
    // rfind with position 0 only looks at the start, so this means "begins with". The rest of the
    // message is left free.
    EXPECT_EQ(e.error().texto().rfind("cifrado no compatible: ", 0), 0u) << e.error().texto();
    EXPECT_EQ(descifrar_documento(pubsec, "x").error().texto(), e.error().texto());

    auto r7 = con_encrypt(estandar("/V 5 /R 7 /P -4"));
    // The revision is rejected when a key is needed, although describir_proteccion accepts this
    // same dictionary.
    EXPECT_EQ(comprobar_contrasena(r7, "x").error().texto(), "UnsupportedRevision");

    const std::string claro = prueba::pdf_con_texto();
    EXPECT_EQ(comprobar_contrasena(claro, "x").error().texto(), "el documento no está protegido");
    // Decrypting an unprotected document is not an error: it returns the same bytes and ignores
    // the password. Checking a password on it, in contrast, does fail.
    EXPECT_EQ(descifrar_documento(claro, "x").value(), claro);
    EXPECT_EQ(describir_proteccion(claro).value(), Proteccion{});

    auto basura = describir_proteccion("esto no es un PDF");
    ASSERT_FALSE(basura);
    EXPECT_EQ(basura.error().texto().rfind("no se pudo leer el PDF: ", 0), 0u);
}

// Each case must stop with its own message. Two empty passwords are also equal, so the check for
// empty ones has to win over the one for equal ones, and over the one for restrictions.
TEST(Proteger, Errores) {
    const std::string claro = prueba::pdf_con_texto();
    struct Caso {
        // The last case restricts only printing, which is enough to require a permissions
        // password: without it nothing would separate who may lift the restriction from who may
        // only open.
        std::string apertura, permisos;
        Permisos p;
        std::string error;
    } casos[] = {
        {"igual", "igual", Permisos{}, "la contraseña de apertura y la de permisos deben ser distintas"},
        {"", "", Permisos{}, "indica una contraseña de apertura, de permisos o ambas"},
        {"", "", {Impresion::No, Cambios::Ninguno, false, false},
         "indica una contraseña de apertura, de permisos o ambas"},
        {"abre", "", {Impresion::No, Cambios::Todos, true, true},
         "para restringir los permisos hace falta una contraseña de permisos: indícala o concede "
         "todos los permisos"},
    };
    for (const auto& c : casos) {
        auto r = proteger_pdf(claro, c.apertura, c.permisos, c.p);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), c.error);
    }
    // Un carácter de control no pasa SASLprep.
    auto control = proteger_pdf(claro, "a\x07", "b", Permisos{});
    ASSERT_FALSE(control);
    EXPECT_EQ(control.error().texto(), "no se pudo preparar el cifrado: SaslprepProhibited");
    // Solo difieren en mayúsculas: valen.
    EXPECT_TRUE(proteger_pdf(claro, "Clave", "clave", Permisos{}));

    // An empty opening password is valid if there is one for permissions. The document opens
    // without asking for anything, yet it counts as protected and cannot be protected again.
    auto cifrado = proteger_pdf(claro, "", "dueño", Permisos{});
    ASSERT_TRUE(cifrado);
    auto otra_vez = proteger_pdf(*cifrado, "x", "y", Permisos{});
    ASSERT_FALSE(otra_vez);
    EXPECT_EQ(otra_vez.error().texto(), "el documento ya está protegido: quita antes la seguridad actual");
    // The passwords and permissions are acceptable here, so the error can only come from reading
    // the file.
    EXPECT_EQ(proteger_pdf("basura", "x", "", Permisos{}).error().texto().rfind(
                  "no se pudo leer el PDF: ", 0),
              0u);
}

TEST(Proteger, CabeceraIdYDiccionario) {
    // Sin ID en el origen: el cifrado lleva uno; la versión sube a 2.0 y no baja.
    const std::string claro = prueba::pdf_con_texto();
    // Precondition of the test: if the source already had an ID, finding one afterwards would not
    // prove that protecting adds it.
    ASSERT_EQ(claro.find("/ID"), std::string::npos);
    auto r = proteger_pdf(claro, "a", "b", Permisos{});
    ASSERT_TRUE(r);
    // Loading without decrypting lets the trailer and the Encrypt dictionary be examined as they
    // were written, with no password.
    auto doc = cargar_sin_descifrar(*r);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->version, "2.0");
    const auto* id = doc->trailer.obtener("ID");
    ASSERT_TRUE(id && id->como_array());
    ASSERT_EQ(id->como_array()->size(), 2u);
    // ID holds two strings; the size of the first is checked, 16 bytes.
    EXPECT_EQ((*id->como_array())[0].como_cadena()->bytes.size(), 16u);
    auto p = brevian::pdf::leer_parametros(*doc);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->r, 6);
    EXPECT_EQ(p->p, -4);
    EXPECT_TRUE(p->cifrar_metadatos);
    // Nada legible en claro.
    EXPECT_EQ(r->find("Primera pagina"), std::string::npos);
    // These searches cover the whole file, not just the page, so a note or a metadata string left
    // in clear anywhere would show up.
    EXPECT_EQ(r->find("Nota secreta"), std::string::npos);
    EXPECT_EQ(r->find("Brevian pruebas"), std::string::npos);

    // A version above 2.0 must be kept. The eight characters compared are the complete header,
    // "%PDF-2.1". The empty permissions password is accepted because nothing is restricted.
    auto v21 = proteger_pdf(prueba::pdf_con_texto("", "", "2.1"), "a", "", Permisos{});
    ASSERT_TRUE(v21);
    EXPECT_EQ(v21->substr(0, 8), "%PDF-2.1");

    // Descifrado: sin Encrypt en el trailer y sin el objeto del diccionario.
    auto claro2 = descifrar_documento(*r, "b");
    ASSERT_TRUE(claro2);
    // The result is loaded again without a password, so what follows describes the file really
    // written.
    auto d2 = cargar_sin_descifrar(*claro2);
    ASSERT_TRUE(d2);
    EXPECT_FALSE(d2->trailer.contiene("Encrypt"));
    for (const auto& i : d2->ids()) {
        const auto* dic = d2->diccionario(i);
        // Filter alone does not identify the Encrypt dictionary, since compressed streams have it
        // too; together with O and U it does. Removing just the trailer entry would leave the
        // object behind and fail here.
        EXPECT_FALSE(dic && dic->contiene("Filter") && dic->contiene("O") && dic->contiene("U"));
    }
    // The ID added when protecting survives the removal. id points into doc, so doc has to stay
    // alive up to this line.
    EXPECT_EQ(d2->trailer.obtener("ID")->como_array()->at(0), id->como_array()->at(0));
    // Removing the protection does not bring back the earlier version number.
    EXPECT_EQ(d2->version, "2.0");
    EXPECT_NE(claro2->find("Primera pagina protegida"), std::string::npos);
}
