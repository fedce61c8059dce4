// Protección frente a qpdf y poppler: archivos que cifra qpdf, muestras del corpus y
// archivos que cifra el motor.
#include <algorithm>
#include <cctype>

#include "motor/proteccion/proteccion.hpp"
#include "tests/seguridad/comun.hpp"

using namespace brevian::motor;
using brevian::motor::seguridad::Cambios;
using namespace prueba;

namespace {

// Lo que qpdf dice de una contraseña.
TipoContrasena segun_qpdf(const fs::path& p, const std::string& pw) {
    // Classifies a password by the phrases in qpdf's output and leaves its exit code aside. The
    // owner phrase is looked for first, so output that holds both phrases counts as DePermisos.
    auto s = ejecutar("qpdf --show-encryption --password=" + q(pw) + " " + q(p.string()));
    if (s.texto.find("Supplied password is owner password") != std::string::npos)
        return TipoContrasena::DePermisos;
    if (s.texto.find("Supplied password is user password") != std::string::npos)
        return TipoContrasena::Apertura;
    // Output with neither phrase ends here too, so a file qpdf can't read gives the same answer as
    // a wrong password.
    return TipoContrasena::Incorrecta;
}

// Línea de pdfinfo con la clave dada, con los espacios del medio reducidos a uno.
std::string linea_info(const std::string& salida, const std::string& clave) {
    auto i = salida.find(clave + ":");
    if (i == std::string::npos) return "";
    auto f = salida.find('\n', i);
    // The cut stops before the newline. When the line is the last one and has no newline, f is
    // npos and the rest of the text is taken.
    std::string l = salida.substr(i, f == std::string::npos ? std::string::npos : f - i);
    std::string r;
    // A space is dropped only when the last character kept is also a space, so "Title:     Abc"
    // becomes "Title: Abc". This lets callers compare with a fixed string whatever column padding
    // pdfinfo uses.
    for (char c : l)
        if (!(c == ' ' && !r.empty() && r.back() == ' ')) r += c;
    return r;
}

// ¿El nombre es de una muestra cifrada (enc, R2-R6, aes)?
bool nombre_de_cifrado(std::string n) {
    std::string m = n;
    // The lambda takes unsigned char because tolower has undefined behaviour for negative values,
    // which the bytes of a non-ASCII name can have. The copy keeps its length, so indexes bounded
    // by n.size() are valid in m.
    std::transform(m.begin(), m.end(), m.begin(), [](unsigned char c) { return std::tolower(c); });
    if (m.find("enc") != std::string::npos || m.find("aes") != std::string::npos) return true;
    // Looks for an "r" followed by a digit from 2 to 6, so "x-R4.pdf" matches and "r7.pdf" does
    // not. Writing the bound as i + 1 keeps the second read inside the string and makes an empty
    // name skip the loop.
    for (std::size_t i = 0; i + 1 < n.size(); ++i)
        if (m[i] == 'r' && m[i + 1] >= '2' && m[i + 1] <= '6') return true;
    return false;
}

// Turns the enum into text so that a failed EXPECT_STREQ shows readable names. Incorrecta leaves
// the switch and shares the final return with any value outside the enum.
const char* nombre(TipoContrasena t) {
    switch (t) {
        case TipoContrasena::Apertura: return "Apertura";
        case TipoContrasena::DePermisos: return "DePermisos";
        case TipoContrasena::Incorrecta: break;
    }
    return "Incorrecta";
}

// Descifra con el motor y con qpdf y compara texto, título y ausencia de cifrado.
void comparar_descifrado(const Temporal& tmp, const fs::path& cifrado, const std::string& pw) {
    SCOPED_TRACE("contraseña «" + pw + "»");
    auto nuestro = descifrar_documento(leer(cifrado), pw);
    // A fatal assertion leaves only this helper. The calling test records the failure and carries
    // on with its next password or file.
    ASSERT_TRUE(nuestro) << nuestro.error().texto();
    EXPECT_EQ(nuestro->find("/Encrypt"), std::string::npos);
    // Both names are reused on each call within a test, so the files of one comparison are
    // overwritten by the next.
    auto a = tmp / "nuestro.pdf", b = tmp / "qpdf.pdf";
    escribir(a, *nuestro);
    auto r = ejecutar("qpdf --decrypt --password=" + q(pw) + " " + q(cifrado.string()) + " " +
                      q(b.string()));
    // qpdf exits with 3 when it succeeded with warnings and still wrote its output, which can
    // happen with imperfect corpus samples.
    ASSERT_TRUE(r.rc == 0 || r.rc == 3) << r.texto;
    EXPECT_EQ(texto_pdf(a), texto_pdf(b));
    auto chk = ejecutar("qpdf --check " + q(a.string()));
    // Only the message is tested, not the exit code, so warnings about other defects of the sample
    // don't count as a decryption failure.
    EXPECT_NE(chk.texto.find("File is not encrypted"), std::string::npos) << chk.texto;
    auto ia = ejecutar("pdfinfo " + q(a.string())), ib = ejecutar("pdfinfo " + q(b.string()));
    // A document without a title gives an empty string on both sides, which counts as equal.
    EXPECT_EQ(linea_info(ia.texto, "Title"), linea_info(ib.texto, "Title"));
}

// One qpdf encryption run and what the engine must report about it. opciones goes into the command
// unquoted, so it can carry several arguments, while both passwords are quoted. An empty usuario
// means the file opens without a password.
struct CasoQpdf {
    const char* nombre;
    std::string usuario, propietario, opciones;
    const char* metodo;
    std::optional<Permisos> permisos;  // si no, todos
};

}  // namespace

TEST(Interop, ArchivosCifradosPorQpdf) {
    Temporal tmp;
    auto base = tmp / "base.pdf";
    escribir(base, pdf_con_texto());
    // The plain file has to satisfy qpdf first, so that later failures can be put down to
    // encryption or decryption.
    ASSERT_EQ(ejecutar("qpdf --check " + q(base.string())).rc, 0);
    const Permisos todos{};
    const CasoQpdf casos[] = {
        {"R2", "ver", "dueño", "40", "RC4 de 40 bits", {}},
        {"R3", "ver", "dueño", "128 --use-aes=n", "RC4 de 128 bits", {}},
        {"R4 RC4", "ver", "dueño", "128 --use-aes=n --force-V4", "RC4 de 128 bits", {}},
        {"R4 AES", "contraseña", "пароль", "128 --use-aes=y", "AES de 128 bits", {}},
        {"R4 solo apertura", "ver", "", "128 --use-aes=y", "AES de 128 bits", {}},
        {"R6", "contraseña", "пароль", "256", "AES de 256 bits", {}},
        {"R6 solo permisos", "", "пароль", "256", "AES de 256 bits", {}},
        {"R6 solo apertura", "пароль", "", "256 --allow-insecure", "AES de 256 bits", {}},
        {"R6 con flujos de objetos", "ver", "dueño", "256 -- --object-streams=generate",
         "AES de 256 bits", {}},
        {"R4 con flujos de objetos", "ver", "dueño", "128 --use-aes=y -- --object-streams=generate",
         "AES de 128 bits", {}},
        {"R5", "ver", "dueño", "256 --force-R5", "AES de 256 bits (revisión 5, desaprobada)", {}},
        {"R6 restringido", "ver", "dueño", "256 --print=low --modify=annotate --extract=n",
         "AES de 256 bits", Permisos{Impresion::BajaResolucion, Cambios::Comentarios, false, true}},
        {"R3 restringido", "", "dueño", "128 --use-aes=n --print=none --modify=none --extract=n",
         "RC4 de 128 bits", Permisos{Impresion::No, Cambios::Ninguno, false, true}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto f = tmp / "cifrado.pdf";
        // The encryption options must be closed by "--" before the file names. A case that also
        // needs general options, such as "256 -- --object-streams=generate", brings its own "--"
        // and gets just a space; "40" has none, so " -- " is added. The bytes mode makes qpdf take
        // the UTF-8 passwords as they are, without re-encoding them.
        auto r = ejecutar("qpdf --allow-weak-crypto --password-mode=bytes --encrypt " +
                          q(c.usuario) + " " + q(c.propietario) + " " + c.opciones +
                          (c.opciones.find(" -- ") == std::string::npos ? " -- " : " ") +
                          q(base.string()) + " " + q(f.string()));
        ASSERT_EQ(r.rc, 0) << r.texto;
        const std::string bytes = leer(f);

        auto d = describir_proteccion(bytes);
        ASSERT_TRUE(d) << d.error().texto();
        EXPECT_TRUE(d->protegido);
        EXPECT_EQ(d->metodo, c.metodo);
        EXPECT_EQ(d->requiere_apertura, !c.usuario.empty());
        EXPECT_EQ(d->permisos, c.permisos.value_or(todos));

        // The table holds no expected password types: qpdf is asked about the same file and its
        // answer is the reference. The empty password and "otra" are tried in each case, so a file
        // with no opening password is also tested as a reader would open it.
        for (const std::string& pw : {c.usuario, c.propietario, std::string(), std::string("otra")}) {
            auto t = comprobar_contrasena(bytes, pw);
            ASSERT_TRUE(t) << t.error().texto();
            EXPECT_STREQ(nombre(*t), nombre(segun_qpdf(f, pw))) << "«" << pw << "»";
            if (*t == TipoContrasena::Incorrecta) {
                // A refused password must stop decryption as well, and with this exact message, so
                // changing the engine's wording breaks the test.
                auto e = descifrar_documento(bytes, pw);
                ASSERT_FALSE(e);
                EXPECT_EQ(e.error().texto(), "la contraseña no es correcta");
            } else {
                comparar_descifrado(tmp, f, pw);
            }
        }
    }
}

TEST(Interop, MuestrasDelCorpus) {
    const fs::path corpus = BREVIAN_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "sin corpus en " << corpus;
    // Tried on each protected sample. A password that doesn't open it is still useful, since
    // engine and qpdf must agree on the refusal.
    const std::string candidatas[] = {"", "user", "owner", "view", "master", "wwwww", "attachment",
                                      "asdf", "test"};
    Temporal tmp;
    int probados = 0, abiertos = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        const std::string n = e.path().filename().string();
        if (!nombre_de_cifrado(n)) continue;
        const std::string bytes = leer(e.path());
        SCOPED_TRACE(n);
        auto d = describir_proteccion(bytes);
        auto info = ejecutar("qpdf --show-encryption " + q(e.path().string()));
        // The second condition is needed because a file qpdf can't read also lacks the "not
        // encrypted" message. Only a printed revision proves that qpdf found encryption.
        const bool cifrado_qpdf = info.texto.find("File is not encrypted") == std::string::npos &&
                                  info.texto.find("R = ") != std::string::npos;
        if (!d) {
            // Solo se admite un error de lectura en archivos que qpdf tampoco entiende.
            EXPECT_NE(info.rc, 0) << d.error().texto();
            continue;
        }
        // The name filter also lets plain files through. They are skipped when both sides see no
        // protection; if only the engine sees it, execution goes on to the comparison below, which
        // then fails.
        if (!cifrado_qpdf) {
            if (!d->protegido) continue;
        }
        EXPECT_EQ(d->protegido, cifrado_qpdf);
        if (!d->protegido) continue;
        ++probados;
        bool descifrado = false;
        for (const auto& pw : candidatas) {
            auto t = comprobar_contrasena(bytes, pw);
            const auto oraculo = segun_qpdf(e.path(), pw);
            if (!t) {
                ADD_FAILURE() << "«" << pw << "»: " << t.error().texto();
                continue;
            }
            EXPECT_STREQ(nombre(*t), nombre(oraculo)) << "«" << pw << "»";
            // Each password has its type checked, but the costly comparison of decrypted files
            // runs once per sample, with the first password accepted.
            if (*t != TipoContrasena::Incorrecta && !descifrado) {
                comparar_descifrado(tmp, e.path(), pw);
                descifrado = true;
            }
        }
        if (descifrado) ++abiertos;
    }
    std::printf("corpus: %d cifrados, %d abiertos\n", probados, abiertos);
    // These minimums keep the test from passing when the corpus is nearly empty or the name filter
    // selects almost nothing.
    EXPECT_GE(probados, 30);
    EXPECT_GE(abiertos, 20);
}

TEST(Interop, TodoElCorpusSinFallosGraves) {
    // Archivos dañados: describir y comprobar contestan o fallan con texto, nunca caen.
    const fs::path corpus = BREVIAN_CORPUS;
    if (!fs::exists(corpus)) GTEST_SKIP() << "sin corpus en " << corpus;
    int protegidos = 0;
    for (const auto& e : fs::directory_iterator(corpus)) {
        const std::string bytes = leer(e.path());
        auto d = describir_proteccion(bytes);
        if (!d) {
            // rfind with position 0 can match only at the start, so this checks that the message
            // begins with that prefix.
            EXPECT_EQ(d.error().texto().rfind("no se pudo leer el PDF", 0), 0u) << e.path();
            continue;
        }
        if (!d->protegido) continue;
        ++protegidos;
        auto t = comprobar_contrasena(bytes, "");
        // This check and the one below tie two answers together: requiere_apertura must be true
        // when the empty password is refused and false when it is accepted. If the check itself
        // returns an error, neither applies.
        if (t && *t == TipoContrasena::Incorrecta) {
            EXPECT_TRUE(d->requiere_apertura) << e.path();
            EXPECT_FALSE(descifrar_documento(bytes, ""));
        }
        if (t && *t != TipoContrasena::Incorrecta) {
            EXPECT_FALSE(d->requiere_apertura) << e.path();
        }
    }
    EXPECT_GE(protegidos, 30);
}

namespace {

// Permisos según qpdf --show-encryption.
Permisos permisos_segun_qpdf(const std::string& t) {
    // The colon and "allowed" must be adjacent, so a line ending in ": not allowed" doesn't match.
    auto si = [&](const std::string& k) { return t.find(k + ": allowed") != std::string::npos; };
    Permisos p;
    // High resolution is asked first because a file that allows it may list low resolution as
    // allowed too.
    p.impresion = si("print high resolution") ? Impresion::AltaResolucion
                  : si("print low resolution") ? Impresion::BajaResolucion
                                               : Impresion::No;
    const bool ensamblar = si("modify document assembly"), formularios = si("modify forms"),
               notas = si("modify annotations"), otro = si("modify other");
    // qpdf lists separate rights, while Permisos has a single level, so the widest one that fits
    // is chosen and the order matters. With annotations and forms allowed but other changes
    // denied, the result is Comentarios, not Formularios.
    p.cambios = otro && ensamblar ? Cambios::Todos
                : notas          ? Cambios::Comentarios
                : formularios    ? Cambios::Formularios
                : ensamblar      ? Cambios::Paginas
                                 : Cambios::Ninguno;
    p.copiar = si("extract for any purpose");
    p.accesibilidad = si("extract for accessibility");
    return p;
}

}  // namespace

TEST(Interop, CifradoPropioSeAbreEnQpdfYPoppler) {
    Temporal tmp;
    const std::string base = pdf_con_texto();
    auto fbase = tmp / "base.pdf";
    escribir(fbase, base);
    const std::string texto = texto_pdf(fbase);
    // Makes sure the reference text is real, since texto_pdf returns a message instead of text
    // when pdftotext fails.
    ASSERT_NE(texto.find("Primera pagina protegida"), std::string::npos);

    // p is what is asked of the engine and esperados what the file must end up granting. They
    // differ when copying is requested without accessibility: {No, Paginas, true, false} must come
    // out as {No, Paginas, true, true}.
    struct Caso {
        const char* nombre;
        std::string apertura, permisos;
        Permisos p;
        Permisos esperados;
    } casos[] = {
        {"ambas y restringido", "ábrete", "пароль",
         {Impresion::BajaResolucion, Cambios::Comentarios, false, false},
         {Impresion::BajaResolucion, Cambios::Comentarios, false, false}},
        {"copiar implica accesibilidad", "a", "b",
         {Impresion::No, Cambios::Paginas, true, false},
         {Impresion::No, Cambios::Paginas, true, true}},
        {"solo permisos", "", "contraseña",
         {Impresion::AltaResolucion, Cambios::Formularios, false, true},
         {Impresion::AltaResolucion, Cambios::Formularios, false, true}},
        {"nada permitido", "", "dueño", {Impresion::No, Cambios::Ninguno, false, false},
         {Impresion::No, Cambios::Ninguno, false, false}},
        {"solo apertura", "contraseña", "", Permisos{}, Permisos{}},
        {"contraseña larga", std::string(200, 'z') + "ñ", "", Permisos{}, Permisos{}},
    };
    // También un origen con flujos de objetos y de referencias cruzadas.
    auto fos = tmp / "os.pdf";
    ASSERT_EQ(ejecutar("qpdf --object-streams=generate " + q(fbase.string()) + " " + q(fos.string())).rc, 0);
    const std::string con_flujos = leer(fos);
    // Confirms that qpdf really produced object streams; otherwise the case that uses this source
    // would repeat the plain one.
    ASSERT_NE(con_flujos.find("/ObjStm"), std::string::npos);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Just one case starts from the source with object streams. Its text must still equal that
        // of the plain base. The string_view makes the comparison look at characters instead of
        // pointers, and renaming the case would silently drop this coverage.
        const bool flujos = std::string_view(c.nombre) == "solo permisos";
        auto r = proteger_pdf(flujos ? con_flujos : base, c.apertura, c.permisos, c.p);
        ASSERT_TRUE(r) << r.error().texto();
        // The base is built as version 1.4, so protecting it has to raise the header to 2.0.
        EXPECT_EQ(r->substr(0, 8), "%PDF-2.0");
        auto f = tmp / "propio.pdf";
        escribir(f, *r);

        auto d = describir_proteccion(*r);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->metodo, "AES de 256 bits");
        EXPECT_EQ(d->requiere_apertura, !c.apertura.empty());
        EXPECT_EQ(d->permisos, c.esperados);

        // La contraseña con la que qpdf y poppler deben poder abrir.
        const std::string pw = c.apertura.empty() ? c.permisos : c.apertura;
        auto info = ejecutar("qpdf --show-encryption --password=" + q(pw) + " " + q(f.string()));
        EXPECT_NE(info.texto.find("R = 6"), std::string::npos) << info.texto;
        EXPECT_NE(info.texto.find("AESv3"), std::string::npos) << info.texto;
        // The same expected value is checked against the engine's description and against qpdf's
        // reading, so an error shared by the engine's writer and reader would still show up here.
        EXPECT_EQ(permisos_segun_qpdf(info.texto), c.esperados) << info.texto;
        auto chk = ejecutar("qpdf --check --password=" + q(pw) + " " + q(f.string()));
        EXPECT_EQ(chk.rc, 0) << chk.texto;
        EXPECT_NE(chk.texto.find("No syntax or stream encoding errors"), std::string::npos)
            << chk.texto;

        // Las herramientas de poppler no aceptan contraseñas de más de 32 bytes.
        const bool poppler = c.apertura.size() <= 32 && c.permisos.size() <= 32;
        if (!c.apertura.empty()) {
            EXPECT_EQ(segun_qpdf(f, c.apertura), TipoContrasena::Apertura);
        }
        if (!c.apertura.empty() && poppler) {
            EXPECT_EQ(texto_pdf(f, c.apertura), texto);
            EXPECT_NE(ejecutar("pdfinfo " + q(f.string())).rc, 0);  // sin contraseña, no
            auto pi = ejecutar("pdfinfo -upw " + q(c.apertura) + " " + q(f.string()));
            EXPECT_EQ(pi.rc, 0) << pi.texto;
            EXPECT_EQ(linea_info(pi.texto, "Title"), "Title: Título ñ") << pi.texto;
        } else if (c.apertura.empty()) {
            // Without an opening password, pdftotext must read the file with no password given.
            EXPECT_EQ(texto_pdf(f), texto);
        }
        if (!c.permisos.empty() && poppler) {
            EXPECT_EQ(segun_qpdf(f, c.permisos), TipoContrasena::DePermisos);
            auto pi = ejecutar("pdfinfo -opw " + q(c.permisos) + " " + q(f.string()));
            EXPECT_EQ(pi.rc, 0) << pi.texto;
            // poppler enseña los bits de imprimir, copiar, modificar y anotar.
            const auto& e = c.esperados;
            auto si = [](bool b) { return b ? "yes" : "no"; };
            // Builds the text pdfinfo should print. For high-resolution printing, form filling and
            // no copying it is "print:yes copy:no change:no addNotes:no algorithm:AES-256": form
            // filling has no flag of its own here.
            const std::string bits =
                std::string("print:") + si(e.impresion != Impresion::No) + " copy:" + si(e.copiar) +
                " change:" + si(e.cambios == Cambios::Todos) + " addNotes:" +
                si(e.cambios == Cambios::Todos || e.cambios == Cambios::Comentarios) +
                " algorithm:AES-256";
            EXPECT_EQ(linea_info(pi.texto, "Encrypted"), "Encrypted: yes (" + bits + ")") << pi.texto;
            EXPECT_EQ(texto_pdf(f, c.permisos, true), texto);
        }
        // Ida y vuelta por el motor con cada contraseña.
        for (const auto& [p, tipo] : {std::pair{c.apertura, TipoContrasena::Apertura},
                                      std::pair{c.permisos, TipoContrasena::DePermisos}}) {
            // An empty entry means that this password was not set for the case, so there is no
            // type to expect from it.
            if (p.empty()) continue;
            EXPECT_EQ(comprobar_contrasena(*r, p).value(), tipo);
            auto claro = descifrar_documento(*r, p);
            ASSERT_TRUE(claro) << claro.error().texto();
            auto g = tmp / "claro.pdf";
            escribir(g, *claro);
            EXPECT_EQ(texto_pdf(g), texto);
        }
        EXPECT_EQ(comprobar_contrasena(*r, "otra").value(), TipoContrasena::Incorrecta);
    }
}

TEST(Interop, ContrasenaLargaSeCortaComoEnQpdf) {
    // R6: 127 bytes; R2-R4: 32. Lo que sobra no cuenta, en los dos sentidos.
    Temporal tmp;
    auto base = tmp / "base.pdf";
    escribir(base, pdf_con_texto());
    // The password has 135 bytes, and the first 127 are all "k". The 127-byte prefix must
    // therefore open the file and the 126-byte one must not, which pins the limit from both sides.
    const std::string larga = std::string(130, 'k') + "resto";
    auto r = proteger_pdf(leer(base), larga, "", Permisos{});
    ASSERT_TRUE(r);
    auto f = tmp / "l.pdf";
    escribir(f, *r);
    EXPECT_EQ(segun_qpdf(f, larga), TipoContrasena::Apertura);
    EXPECT_EQ(segun_qpdf(f, larga.substr(0, 127)), TipoContrasena::Apertura);
    EXPECT_EQ(comprobar_contrasena(*r, larga.substr(0, 127)).value(), TipoContrasena::Apertura);
    EXPECT_EQ(comprobar_contrasena(*r, larga.substr(0, 126)).value(), TipoContrasena::Incorrecta);

    auto g = tmp / "r4.pdf";
    // Here qpdf does the encrypting, with an opening password of 40 bytes, so the engine's 32-byte
    // cut is tested against a file it did not write.
    ASSERT_EQ(ejecutar("qpdf --allow-weak-crypto --encrypt " + q(std::string(40, 'p')) + " dueño 128 -- " +
                       q(base.string()) + " " + q(g.string()))
                  .rc,
              0);
    const std::string b4 = leer(g);
    // Only the first 32 bytes match the password used, and the different ending must be ignored.
    // With 31, checked next, one significant byte is lost and the password is refused.
    EXPECT_EQ(comprobar_contrasena(b4, std::string(32, 'p') + "otra cosa").value(),
              TipoContrasena::Apertura);
    EXPECT_EQ(comprobar_contrasena(b4, std::string(31, 'p')).value(), TipoContrasena::Incorrecta);
}
