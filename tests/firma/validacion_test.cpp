/*
 * Exercises validar_firmas_pdf with PDFs that are built and signed here, then damaged, extended
 * with a later revision or given a foreign CMS, and compares the reported states, flags and
 * literal messages with the expected ones. The helpers turn failed results into exceptions, so
 * test bodies handle plain strings and reports. The usual path is firmar, then con_contents (same
 * length, other CMS) or actualizar (a revision behind the signed bytes), then validar. Tables of
 * cases are walked by one loop each, and comprobar_cambios serves two of them. openssl and pdfsig
 * act as outside judges or CMS makers, so tests that call them need both installed.
 */
#include <gtest/gtest.h>

#include "motor/firma/actualizacion.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/ltv.hpp"
#include "motor/firma/tsa.hpp"
#include "motor/firma/validacion.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::kLocal;
using prueba::srv;
using prueba::texto_de;

namespace {

// A decoding error becomes an exception carrying the decoder's own text, so a broken fixture ends
// the test at once and callers can use the certificate without checking.
Certificado cert_der(const std::string& der) {
    auto c = decodificar_certificado(der);
    if (!c) throw std::runtime_error(c.error().texto());
    return *c;
}

// Raíz de la PKI de revocación y raíz de la TSA de pruebas.
std::vector<Certificado> raices() {
    // Declared outside the block so that the bytes outlive the temporary directory, which is
    // needed just until the converted file has been read.
    std::string der;
    {
        prueba::Temporal t;
        ejecutar("openssl x509 -outform DER -in " + q((prueba::pki() / "raiz-rsa.pem").string()) + " -out " +
                 q((t / "r.der").string()));
        der = prueba::leer(t / "r.der");
    }
    // The order counts: the 2040 checks in FirmaConSelloCadenaYRevocacion call pop_back() to drop
    // trust in the TSA and keep the signer's root, so the TSA root has to stay last.
    return {cert_der(srv().leer("raiz.der")), cert_der(der)};
}

// Opens the PKCS#12 file called nombre + ".p12" of the test server with the password «clave», so a
// new signer needs a file under that password. The pointer is moved out of the result because a
// unique_ptr cannot be copied.
std::unique_ptr<FirmanteArchivo> firmante(const std::string& nombre) {
    auto f = abrir_firmante_archivo(srv().leer(nombre + ".p12"), "clave");
    if (!f) throw std::runtime_error(f.error().texto());
    return std::move(*f);
}

// With certificar at 0 the result is an approval signature; 1, 2 and 3 give a certification with
// that P level. Without tsa there is no timestamp, and the validator has to fall back on another
// time. The reason «Conforme» is checked later in the report, so the two texts have to change
// together.
std::string firmar(const std::string& base, const std::string& quien, const ClienteTsa* tsa = nullptr,
                   uint8_t certificar = 0) {
    OpcionesFirma op;
    op.tsa = tsa;
    op.certificar = certificar;
    op.motivo = "Conforme";
    // The signer is a temporary of this full expression, so it stays alive until firmar_pdf
    // returns and is released right after.
    auto r = firmar_pdf(base, *firmante(quien), op);
    if (!r) throw std::runtime_error(r.error().texto());
    return *r;
}

// Gives one report per signature. Callers read them with at(), so a missing report throws and
// fails the test instead of reading past the end of the vector.
std::vector<ValidacionFirma> validar(const std::string& pdf, const OpcionesValidacion& op) {
    auto r = validar_firmas_pdf(pdf, op);
    if (!r) throw std::runtime_error(r.error().texto());
    return *r;
}

// An empty list gives "", which is how the tests state that there are no errors, and {"a", "b"}
// gives "a | b". Comparing the joined text pins the number and the order of the entries as well as
// their wording. The separator depends on the text gathered so far, so an empty first entry leaves
// no trace.
std::string unir(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}

// Objetos nuevos o cambiados, como texto, en una actualización incremental.
std::string actualizar(const std::string& pdf, const std::vector<std::pair<uint32_t, std::string>>& objetos) {
    // An incremental update appends a revision and leaves the earlier bytes in place, so the
    // signatures already there keep their integrity and what changes is the document a reader
    // sees. Each text is the whole body of its object: a number in use replaces that object, a
    // free one adds it. Writing consumes the update, hence the move.
    auto u = abrir_actualizacion(pdf);
    if (!u) throw std::runtime_error(u.error().texto());
    for (const auto& [n, t] : objetos) fijar_crudo(*u, n, t);
    auto w = escribir_actualizacion(std::move(*u));
    if (!w) throw std::runtime_error(w.error().texto());
    return w->bytes;
}

// /Contents de la firma `i` rellenado con `der` (en hexadecimal y ceros detrás).
std::string con_contents(std::string pdf, std::size_t i, const std::string& der) {
    auto doc = pdf::cargar(pdf);
    // Copied instead of bound by reference, since the list it is taken from is a temporary that
    // ends with this statement.
    const auto f = firmas_del_documento(*doc).at(i);
    // The gap between the two signed pieces goes from b, the position of the opening angle
    // bracket, up to c, just after the closing one. With b = 1000 and c = 1010 there is room for 8
    // hexadecimal digits, at 1001 to 1008.
    const auto b = static_cast<std::size_t>(f.rango[1]), c = static_cast<std::size_t>(f.rango[2]);
    std::string hex = hex_mayusculas(der);
    // Fixes the digits to the exact width of the gap, less its two brackets: a short CMS is padded
    // with zeros and an empty one leaves nothing but zeros. The file keeps its length, so the
    // /ByteRange and the cross-reference offsets still hold. A CMS that is too long would be cut
    // without notice, which is why some tests reserve more room when they sign.
    hex.resize(c - b - 2, '0');
    pdf.replace(b + 1, hex.size(), hex);
    return pdf;
}

// Lo que pdfsig dice de la primera firma: su validación y si cubre todo el documento.
std::string veredicto_pdfsig(const std::string& pdf) {
    prueba::Temporal t;
    prueba::escribir(t / "f.pdf", pdf);
    // With -nocert pdfsig leaves out the certificate check, so its verdict is about the bytes and
    // the signature and does not depend on it knowing the test roots.
    auto s = ejecutar("pdfsig -nocert " + q((t / "f.pdf").string()));
    const std::size_t uno = s.texto.find("Signature #1:");
    if (uno == std::string::npos) return "sin firmas: " + s.texto.substr(0, s.texto.find('\n'));
    // Cuts out the lines of the first signature so that a later one cannot lend it its values.
    // With a single signature the second search gives npos, and substr stops at the end of the
    // text by itself.
    const std::string bloque = s.texto.substr(uno, s.texto.find("Signature #2:", uno) - uno);
    // Takes what follows the key up to the end of its line, or "-" if pdfsig did not print that
    // key, so a missing line shows up as a mismatch in the comparison.
    auto valor = [&](const std::string& clave) {
        const std::size_t i = bloque.find(clave);
        if (i == std::string::npos) return std::string("-");
        const std::size_t a = i + clave.size();
        return bloque.substr(a, bloque.find('\n', a) - a);
    };
    const bool total = bloque.find("Total document signed") != std::string::npos;
    return valor("Signature Validation: ") + (total ? " (todo)" : " (parte)");
}

// One later revision and what each kind of signature should say about it. An empty p1, p2 or
// aprobacion means that this kind is not tried, whereas an empty cambios is compared and demands
// an empty list. The objects may contain the mark "{firma}", which actualizar_con_firma fills in.
struct CasoCambios {
    std::string nombre;
    std::vector<std::pair<uint32_t, std::string>> objetos;
    std::string cambios;  // las entradas, unidas por " | "
    std::string p1, p2, aprobacion;  // el mensaje de la certificación P 1, P 2 y de una aprobación
    // pdfsig no juzga lo añadido después: la firma de P 1 le parece válida en todos.
    std::string pdfsig = "Signature is Valid. (parte)";
};
// These two beginnings stop right before the level, so a case completes them as in no_p + "1):
// flujo 5 0 modificado". comprobar_cambios also uses no_p to tell in which list the message has to
// be, so an expected text for a forbidden change must begin with it.
const std::string no_p = "el documento tiene cambios posteriores NO permitidos por la certificación (P ";
const std::string si_p = "el documento tiene cambios posteriores permitidos por la certificación (P ";
// Used for approval signatures, which set no limit on later changes: the message is looked for
// among the warnings.
const std::string mod = "el documento se ha modificado después de esta firma: ";
// Referencias que la firma puso en el /Annots de la primera página ("N 0 R " cada una).
std::string widgets_de_firma(const std::string& base, const std::string& firmado) {
    // Collects the references in the first page's /Annots, whether the array is direct or an
    // object of its own. A page without /Annots gives an empty list, and annotations written
    // directly in the array are skipped because they have no reference.
    auto annots = [](const std::string& pdf) {
        std::vector<std::string> v;
        auto doc = pdf::cargar(pdf);
        const auto* pg = doc->diccionario(doc->paginas().begin()->second);
        const pdf::Objeto* a = pg ? pg->obtener("Annots") : nullptr;
        const pdf::Objeto* r = a ? doc->resolver(*a) : nullptr;
        if (r && r->como_array())
            for (const auto& e : *r->como_array())
                if (auto id = e.como_referencia()) v.push_back(std::to_string(id->numero) + " " + std::to_string(id->generacion) + " R ");
        return v;
    };
    // Comparing the array before and after signing finds the signature's widget without knowing
    // which object number it was given. If base has [7 0 R] and the signed file has [7 0 R 11 0
    // R], the result is "11 0 R ". The space at the end is needed because cases write things such
    // as "{firma}9 0 R" with nothing in between.
    const auto antes = annots(base);
    std::string r;
    for (const auto& e : annots(firmado))
        if (std::find(antes.begin(), antes.end(), e) == antes.end()) r += e;
    return r;
}

// "{firma}" en los objetos de un caso: el widget de la firma, que el ataque conserva.
std::string actualizar_con_firma(const std::string& base, const std::string& firmado,
                                 std::vector<std::pair<uint32_t, std::string>> objetos) {
    const std::string w = widgets_de_firma(base, firmado);
    // Replaces the first mark of each text, whose length is 7. Without the widget, rewriting a
    // page would also take the signature off it, and the report would list that change next to the
    // one the case is about.
    for (auto& [n, t] : objetos)
        if (auto i = t.find("{firma}"); i != std::string::npos) t.replace(i, 7, w);
    return actualizar(firmado, objetos);
}

// Signs base once per case and level, applies the case as one later revision and checks the report
// of the first signature, which is the one made here.
void comprobar_cambios(const std::string& base, const std::vector<CasoCambios>& casos, const OpcionesValidacion& op) {
    for (const CasoCambios& c : casos) {
        // Level 0 stands for an approval signature; 1 and 2 are certifications with that P value.
        for (uint8_t p : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
            const std::string esperado = p == 0 ? c.aprobacion : p == 1 ? c.p1 : c.p2;
            if (esperado.empty()) continue;
            const std::string firmado = firmar(base, "firmante", nullptr, p);
            const std::string atacado = actualizar_con_firma(base, firmado, c.objetos);
            auto v = validar(atacado, op).at(0);
            // However many objects a case touches, actualizar writes them together, so they count
            // as a single later revision.
            EXPECT_EQ(v.revisiones_posteriores, 1u) << c.nombre;
            EXPECT_EQ(unir(v.cambios), c.cambios) << c.nombre << " P" << int(p);
            // A forbidden change has to be among the errors and one that is allowed, or that
            // follows an approval signature, among the warnings. Looking in the right list also
            // checks how serious the validator thinks it is.
            const auto& donde = esperado.starts_with(no_p) ? v.errores : v.avisos;
            EXPECT_NE(std::find(donde.begin(), donde.end(), esperado), donde.end())
                << c.nombre << " P" << int(p) << ": " << unir(v.errores) << " / " << unir(v.avisos);
            if (esperado.starts_with(no_p)) {
                EXPECT_EQ(v.estado, EstadoFirma::NoValida) << c.nombre;
            }
            // Level 1 is the one filled in by every row of both tables, so each case gets its
            // pdfsig verdict exactly once.
            if (p == 1) {
                EXPECT_EQ(veredicto_pdfsig(atacado), c.pdfsig) << c.nombre;
            }
        }
    }
}

}  // namespace

// Follows the same signer through better and worse conditions: online with a timestamp, offline
// without one, without roots, revoked, and far in the future. Each variant copies the options and
// changes one thing, so the difference in the report can be put down to it.
TEST(Validacion, FirmaConSelloCadenaYRevocacion) {
    prueba::ServidorTsa tsa_srv;
    ConfigTsa tsa;
    // The configuration is passed to the signer by pointer, so it and the local TSA server have to
    // live as long as the calls that ask for a stamp.
    tsa.url = tsa_srv.url("ok");
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    const std::string con_sello = firmar(base, "firmante", &tsa);
    OpcionesValidacion op;
    op.raices = raices();
    // This client gives the validator its way to ask for revocation data; the offline variants
    // below set it to null.
    op.cliente = &kLocal;

    // Cadena de confianza, OCSP en línea y sello verificado: válida sin avisos.
    auto v = validar(con_sello, op).at(0);
    EXPECT_EQ(v.estado, EstadoFirma::Valida) << unir(v.errores) << " / " << unir(v.avisos);
    EXPECT_TRUE(v.integridad && v.firma_valida && v.cubre_documento && v.cadena_confiable);
    // Being valid now and carrying long-term data are separate matters. Nothing was stored in the
    // document with anadir_ltv, so the flag stays false even though revocation could be checked
    // online.
    EXPECT_FALSE(v.ltv);
    EXPECT_EQ(v.tipo.clase, TipoFirma::Aprobacion);
    EXPECT_EQ(v.firmante, "Firmante vigente");
    EXPECT_EQ(v.emisor, "Intermedia revocacion");
    EXPECT_EQ(v.motivo, "Conforme");
    EXPECT_FALSE(v.ubicacion);
    ASSERT_TRUE(v.sello);
    EXPECT_TRUE(texto_sello(*v.sello).ends_with(" UTC (verificado)")) << texto_sello(*v.sello);
    // The chain is listed from the signer up to the root, and the messages about each link follow
    // the same order.
    EXPECT_EQ(unir(v.cadena), "Firmante vigente | Intermedia revocacion | Raiz revocacion");
    EXPECT_TRUE(v.cambios.empty());

    // Sin red ni sello: los avisos de la hora y de la revocación de cada eslabón.
    const std::string sin_sello = firmar(base, "firmante");
    OpcionesValidacion offline = op;
    offline.cliente = nullptr;
    v = validar(sin_sello, offline).at(0);
    EXPECT_EQ(v.estado, EstadoFirma::ValidaConAvisos);
    // The whole list is compared. Two links get a warning about revocation, and the root, which is
    // trusted by being in raices, gets none.
    EXPECT_EQ(unir(v.avisos), "sin sello de tiempo: la hora de firma es la declarada por el firmante | "
                              "no se ha podido comprobar la revocación de «Firmante vigente» | "
                              "no se ha podido comprobar la revocación de «Intermedia revocacion»");
    EXPECT_FALSE(v.ltv);
    // Sin raíces: desconocida, con el motivo entre los avisos.
    v = validar(sin_sello, OpcionesValidacion{}).at(0);
    EXPECT_EQ(v.estado, EstadoFirma::Desconocida);
    // The chain can be followed up to the root, but nobody vouches for that root, so the result is
    // unknown and not invalid. The position is part of the check: the reason comes as the second
    // warning.
    EXPECT_EQ(v.avisos.at(1), "«Raiz revocacion» es autofirmado y no está entre las raíces de confianza");

    // Revocado en 2025: error al validar hoy; aviso si la firma es de antes.
    const std::string revocada = firmar(base, "revocado", &tsa);
    v = validar(revocada, op).at(0);
    EXPECT_EQ(v.estado, EstadoFirma::NoValida);
    // Stops the test here if the count is wrong, before errores[0] is read. Just the beginning of
    // the message is compared because it goes on with the current time.
    ASSERT_EQ(v.errores.size(), 1u);
    EXPECT_TRUE(v.errores[0].starts_with("«Firmante revocado» estaba revocado en ")) << v.errores[0];
    OpcionesValidacion en_2024 = op;
    en_2024.instante = 1717200000;  // 2024-06-01
    // Signed without a timestamp on purpose: a trusted stamp would fix the time of signing to
    // today and instante would not count, as the 2040 checks below show. With the time set to June
    // 2024 the revocation of 2025-01-01 is later, so it drops from error to warning.
    v = validar(firmar(base, "revocado"), en_2024).at(0);
    EXPECT_EQ(unir(v.errores), "");
    EXPECT_NE(unir(v.avisos).find("«Firmante revocado» fue revocado después de la firma (2025-01-01 00:00:00 UTC)"),
              std::string::npos)
        << unir(v.avisos);

    // La hora de una TSA sin confianza no cuenta: en 2040 el firmante ya caducó.
    OpcionesValidacion en_2040 = offline;
    // This is 2040-01-01 00:00:00 UTC. With both roots the stamp is trusted and its time is used,
    // so the certificates are judged at a moment when they were valid and there are no errors.
    en_2040.instante = 2208988800;
    v = validar(con_sello, en_2040).at(0);
    EXPECT_EQ(unir(v.errores), "");
    // Takes away the TSA root, the last one of raices(). The signer's chain still ends in a
    // trusted root, but the stamp's time no longer counts and the certificates are judged in 2040.
    en_2040.raices.pop_back();
    v = validar(con_sello, en_2040).at(0);
    EXPECT_TRUE(v.sello && !v.sello->confiable);
    EXPECT_NE(unir(v.avisos).find("la TSA del sello de tiempo no es de confianza"), std::string::npos);
    EXPECT_EQ(unir(v.errores), "«Firmante vigente» no era válido en 2040-01-01 00:00:00 UTC | "
                               "«Intermedia revocacion» no era válido en 2040-01-01 00:00:00 UTC");
}

// Covers the two places where a timestamp can be, inside a signature and as a document timestamp
// of its own, and checks that a stamp that fails is told apart from a missing stamp and from
// altered bytes.
TEST(Validacion, SelloQueNoSeComprueba) {
    // El último byte del CMS es el de la firma del sello (el último atributo sin firmar):
    // estropeado, el sello es no válido, con su hora, y no una firma sin sello.
    prueba::ServidorTsa tsa_srv;
    ConfigTsa tsa;
    tsa.url = tsa_srv.url("ok");
    OpcionesValidacion op;
    op.raices = raices();
    const std::string firmado = firmar(prueba::pdf_prueba({prueba::PaginaPrueba{}}), "firmante", &tsa);
    auto doc = pdf::cargar(firmado);
    std::string cms = firmas_del_documento(*doc).at(0).cms;
    // Flips one bit and keeps the length, so the CMS can still be parsed and what fails is the
    // value of the signature in its last byte.
    cms.back() ^= 0x01;
    const auto v = validar(con_contents(firmado, 0, cms), op).at(0);
    ASSERT_TRUE(v.sello);
    EXPECT_FALSE(v.sello->valido);
    EXPECT_TRUE(texto_sello(*v.sello).ends_with(" UTC (no válido)")) << texto_sello(*v.sello);
    EXPECT_TRUE(unir(v.errores).starts_with("sello de tiempo de la firma: ")) << unir(v.errores);
    EXPECT_EQ(unir(v.avisos).find("sin sello de tiempo"), std::string::npos) << unir(v.avisos);
    EXPECT_EQ(v.estado, EstadoFirma::NoValida);
    // Unsigned attributes are outside what the signer signed, so damaging the stamp leaves the
    // document's integrity correct although the state as a whole is not valid.
    EXPECT_EQ(v.estado_integridad, Integridad::Correcta);

    // La integridad de un sello de documento es la de su huella frente a los bytes, aunque el
    // sello no se verifique (antes, cualquier fallo del sello la daba por alterada).
    auto sellado = sellar_documento_pdf(prueba::pdf_prueba({prueba::PaginaPrueba{}}), tsa, OpcionesSello{});
    ASSERT_TRUE(sellado) << sellado.error().texto();
    std::string token = firmas_del_documento(*pdf::cargar(*sellado)).at(0).cms;
    token.back() ^= 0x01;  // el último byte es el de la firma de la TSA
    std::string tocado = *sellado;
    // Changes the H of (Hola) to M. One byte for another keeps every offset, so the file is still
    // well formed and the digest is what gives the change away.
    tocado[tocado.find("(Hola)") + 1] = 'M';
    struct Caso {
        std::string nombre, pdf;
        Integridad integridad;
        bool firma_valida;
    };
    // The expected values separate three situations: the digest matches, the digest differs, and
    // no digest can be read. The last row keeps 40 bytes of the token and con_contents fills the
    // rest of the gap with zeros, so nothing is left to compare with the document.
    for (const Caso& c : std::vector<Caso>{
             {"intacto", *sellado, Integridad::Correcta, true},
             {"firma de la TSA estropeada", con_contents(*sellado, 0, token), Integridad::Correcta, false},
             {"un byte cambiado", tocado, Integridad::Alterada, false},
             {"sello ilegible", con_contents(*sellado, 0, token.substr(0, 40)), Integridad::NoComprobada, false},
         }) {
        const auto s = validar(c.pdf, op).at(0);
        EXPECT_EQ(s.estado_integridad, c.integridad) << c.nombre << ": " << unir(s.errores);
        // The boolean is true just for Correcta, so false covers both altered and not checked;
        // whoever needs to tell them apart has to read estado_integridad.
        EXPECT_EQ(s.integridad, c.integridad == Integridad::Correcta) << c.nombre;
        EXPECT_EQ(s.firma_valida, c.firma_valida) << c.nombre;
        EXPECT_EQ(s.estado == EstadoFirma::NoValida, !c.firma_valida) << c.nombre;
        // The reason is filled in exactly when integrity could not be checked. For altered bytes
        // the explanation is in the errors.
        EXPECT_EQ(s.motivo_integridad.empty(), c.integridad != Integridad::NoComprobada) << c.nombre;
    }
}

TEST(Validacion, NombreDeCertificadoQueNoEsUtf8) {
    // Un CN en T61String con el byte FF: el nombre sale tal cual del certificado, y
    // bench/validar lo escribe con el escritor de las respuestas (U+FFFD), sin abortar.
    prueba::Temporal t;
    // The mask nombstr rules out UTF8String, so openssl stores a name with a byte outside ASCII as
    // a T61String, which is what this test needs.
    prueba::escribir(t / "t61.cnf", "[req]\ndistinguished_name=dn\nstring_mask=nombstr\nprompt=no\n[dn]\n");
    // The doubled backslash of the C++ literal reaches the shell as \377, which printf turns into
    // the byte FF. The self-signed certificate and its key are then packed with the same password
    // as the other signers.
    auto s = ejecutar("cd " + q(t.dir().string()) +
                      " && openssl req -x509 -config t61.cnf -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "
                      "k.pem -out c.pem -days 10 -subj \"/CN=$(printf 'Ana\\377')\" && openssl pkcs12 -export -inkey "
                      "k.pem -in c.pem -passout pass:clave -out c.p12");
    ASSERT_EQ(s.rc, 0) << s.texto;
    auto f = abrir_firmante_archivo(prueba::leer(t / "c.p12"), "clave");
    ASSERT_TRUE(f) << f.error().texto();
    auto firmado = firmar_pdf(prueba::pdf_prueba({prueba::PaginaPrueba{}}), **f, OpcionesFirma{});
    ASSERT_TRUE(firmado) << firmado.error().texto();
    const auto v = validar(*firmado, OpcionesValidacion{}).at(0);
    // The raw byte is kept, and the name comes with its "CN=" in front, unlike the bare names that
    // the other tests expect. No roots are given because the trust verdict does not matter here.
    EXPECT_EQ(v.firmante, "CN=Ana\xff");
    const std::filesystem::path validar_bin = std::filesystem::path(BREVIAN_FUENTE) / "build/bench/validar";
    // The skip comes after the checks on the library, so those run even where the bench program
    // has not been built.
    if (!std::filesystem::exists(validar_bin)) GTEST_SKIP() << "falta " << validar_bin;
    prueba::escribir(t / "f.pdf", *firmado);
    auto o = ejecutar(q(validar_bin.string()) + " " + q((t / "f.pdf").string()));
    EXPECT_EQ(o.rc, 0) << o.texto;
    // EF BF BD is U+FFFD in UTF-8: the writer replaces the lone FF, since JSON text has to be
    // valid UTF-8.
    EXPECT_NE(o.texto.find("\"firmante\":\"CN=Ana\xEF\xBF\xBD\""), std::string::npos) << o.texto;
}

TEST(Validacion, FirmaEnUnCampoHondo) {
    // Un campo de firma a 40 niveles del formulario se firma y se valida como cualquiera.
    const auto [base, nombre] = prueba::campo_firma_hondo(40, "0 0 0 0");
    OpcionesFirma of;
    // Points the signer at the field that already exists, by its name, and the same name is
    // expected back in the report's campo.
    of.lugar = LugarExistente{nombre};
    auto firmado = firmar_pdf(base, *firmante("firmante"), of);
    ASSERT_TRUE(firmado) << firmado.error().texto();
    OpcionesValidacion op;
    op.raices = raices();
    const auto v = validar(*firmado, op);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].campo, nombre);
    EXPECT_TRUE(v[0].integridad && v[0].firma_valida && v[0].cubre_documento);
}

// Works on a file signed twice and damages the first signature in many ways. Two things are
// checked throughout: the damage ends up in the report of that signature with its own message, and
// one broken signature does not stop the others from being reported.
TEST(Validacion, BytesFirmadosYCmsFalsificados) {
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    const std::string uno = firmar(base, "firmante");
    const std::string dos = firmar(uno, "firmante");
    OpcionesValidacion op;
    op.raices = raices();
    auto doc = pdf::cargar(dos);
    const auto firmas = firmas_del_documento(*doc);
    // A reference into firmas, which has to outlive it: the offsets are used to build nearly all
    // the damaged files below. They read as 0, start of the gap, end of the gap and length of the
    // second piece.
    const auto& r0 = firmas.at(0).rango;

    // Un byte cambiado dentro del rango firmado.
    std::string tocado = dos;
    const std::size_t p = tocado.find("(Hola)");
    // Same length, so the offsets of both signatures stay right and the digest is what breaks.
    tocado[p + 1] = 'M';
    auto v = validar(tocado, op);
    EXPECT_FALSE(v.at(0).integridad || v.at(0).firma_valida);
    EXPECT_EQ(v.at(0).estado_integridad, Integridad::Alterada);
    EXPECT_EQ(v.at(0).errores.at(0), "el resumen firmado no coincide con el del documento: el contenido ha cambiado");
    EXPECT_EQ(veredicto_pdfsig(tocado), "Digest Mismatch. (parte)");

    // Sin certificado, sin SignerInfo, sin CMS: cada uno en su informe y la otra firma sigue.
    prueba::Temporal t;
    prueba::escribir(t / "f.pem", srv().leer("firmante.pem"));
    // With -nocrl and -certfile this gives a CMS that holds certificates and no signer at all,
    // well formed but with nothing to verify.
    ejecutar("openssl crl2pkcs7 -nocrl -certfile " + q((t / "f.pem").string()) + " -outform DER -out " +
             q((t / "sin-firmantes.der").string()));
    const std::string sin_firmantes = prueba::leer(t / "sin-firmantes.der");
    ASSERT_FALSE(sin_firmantes.empty());
    // pdfsig: su veredicto de la primera firma (veredicto_pdfsig); en ninguno dice que vale.
    // Sin rango, CMS, SignerInfo o certificado que leer no se sabe si los bytes cambiaron: la
    // integridad no se ha podido comprobar, y no está alterada. Un diccionario que cambia de
    // /Contents deja la firma que había como sustituida, en su propio informe.
    struct Caso {
        // An empty error means that the wording is left open and a single error is required.
        // con_firmante says whether the signer can still be identified from the CMS, and
        // sustituida whether the file ends up with one more report, that of the signature that was
        // replaced.
        std::string nombre, pdf, error, pdfsig;
        bool con_firmante = false;
        bool sustituida = false;
    };
    std::string rango_movido = dos;
    {
        // /ByteRange que no empieza en 0, con la misma anchura.
        const std::string viejo = "[0 " + std::to_string(r0[1]) + " ";
        // Both signatures have a /ByteRange that begins with 0, so the search includes the start
        // of the gap, which differs between them.
        const std::size_t i = rango_movido.find(viejo);
        ASSERT_NE(i, std::string::npos);
        rango_movido.replace(i, 3, "[1 ");
    }
    // The CMS lacks the certificate because of -nocerts. It signs empty input, which is enough
    // here, since without a certificate the check stops before any bytes are compared.
    ejecutar("cd " + q(srv().dir().string()) + " && openssl cms -sign -binary -nocerts -signer firmante.pem -inkey "
             "firmante.key -md sha256 -outform DER -in /dev/null -out " + q((t / "sin-cert.der").string()));
    const std::string sin_cert = prueba::leer(t / "sin-cert.der");
    ASSERT_FALSE(sin_cert.empty());
    std::string rango_cero = dos;
    {
        const std::string viejo = "[0 " + std::to_string(r0[1]) + " " + std::to_string(r0[2]) + " " + std::to_string(r0[3]) + "]";
        const std::size_t i = rango_cero.find(viejo);
        ASSERT_NE(i, std::string::npos);
        std::string nuevo = "[0 0 0 0]";
        // Pads with spaces after the closing bracket up to the width of the old array. Without
        // that, everything behind it would move and the case would be about wrong offsets as well.
        nuevo.resize(viejo.size(), ' ');
        rango_cero.replace(i, viejo.size(), nuevo);
    }
    // Sin atributos firmados no se comparó ningún resumen: no consta la integridad.
    ejecutar("cd " + q(srv().dir().string()) + " && openssl cms -sign -binary -noattr -signer firmante.pem -inkey "
             "firmante.key -md sha256 -outform DER -in /dev/null -out " + q((t / "sin-atributos.der").string()));
    const std::string sin_atributos = prueba::leer(t / "sin-atributos.der");
    ASSERT_FALSE(sin_atributos.empty());
    // Una revisión posterior que cambia el /Contents del diccionario de la primera firma:
    // otro valor del mismo largo fuera del hueco, null o ninguno.
    std::string dic_firma;
    uint32_t num_firma = 0;
    {
        // Finds the dictionary of the first signature by its /ByteRange and then goes back to the
        // object that holds it. This relies on the spacing that the writer uses, and the assertion
        // stops the test if that ever changes.
        const std::size_t i = dos.find("/ByteRange [0 " + std::to_string(r0[1]) + " ");
        ASSERT_NE(i, std::string::npos);
        const std::size_t o = dos.rfind(" 0 obj", i);
        // The object number is what lies between the start of the line and " 0 obj". In a line "12
        // 0 obj", n is the position of the 1 and o that of the space after the 2, so the text read
        // is "12".
        const std::size_t n = dos.rfind('\n', o) + 1;
        num_firma = static_cast<uint32_t>(std::stoul(dos.substr(n, o - n)));
        const std::size_t a = dos.find("<<", o), z = dos.find("endobj", i);
        // Ends at the last ">>" before endobj, not at the first one, so that dictionaries nested
        // in the signature's are not cut in half.
        dic_firma = dos.substr(a, dos.rfind(">>", z) + 2 - a);
    }
    // Writes the dictionary again under its old number in a new revision, with another /Contents
    // entry or, for "", with none. The original stays in the earlier bytes, which is why the
    // signature first made can still be found and verified.
    auto con_dic = [&](const std::string& contents) {
        std::string t = dic_firma;
        const std::size_t a = t.find("/Contents <"), z = t.find('>', a);
        t.replace(a, z + 1 - a, contents);
        return actualizar(dos, {{num_firma, t}});
    };
    // Takes as many digits of the second signature's value as fit between the brackets of the
    // first one's gap. The value is then wrong because of its place and content, and its length
    // gives no hint.
    const std::string otro_hex =
        "/Contents <" + hex_mayusculas(firmas.at(1).contenido).substr(0, static_cast<std::size_t>(r0[2] - r0[1] - 2)) + ">";
    // The last two values of a row are con_firmante and sustituida, false when left out. In every
    // row the first signature is invalid and its integrity not checked, since nothing shows
    // whether the document's bytes changed.
    for (const Caso& c : std::vector<Caso>{
             {"segundo /Contents", con_dic(otro_hex), "el /Contents de la firma no es el que deja fuera el /ByteRange", "Digest Mismatch. (parte)", false, true},
             {"/Contents null", con_dic("/Contents null"), "la firma no tiene /Contents", "Signature has not yet been verified. (parte)", false, true},
             {"sin /Contents", con_dic(""), "la firma no tiene /Contents", "Signature has not yet been verified. (parte)", false, true},
             {"/Contents número", con_dic("/Contents 7"), "el /Contents de la firma no es una cadena", "Signature has not yet been verified. (parte)", false, true},
             {"sin atributos, de otros bytes", con_contents(dos, 0, sin_atributos),
              "la firma no corresponde a los bytes firmados: la firma ECDSA no corresponde | no cumple PAdES: la firma no "
              "lleva atributos firmados (CAdES los exige)", "Signature is Invalid. (parte)", true},
             {"sin SignerInfo", con_contents(dos, 0, sin_firmantes), "CMS sin SignerInfo", "Unknown Validation Failure. (parte)"},
             {"sin certificado", con_contents(dos, 0, sin_cert), "el CMS no contiene el certificado del firmante", "Unknown Validation Failure. (parte)"},
             {"rango cero", rango_cero, "el /ByteRange no es válido o no excluye exactamente /Contents", "Digest Mismatch. (parte)"},
             {"vacío", con_contents(dos, 0, ""), "", "Unknown Validation Failure. (parte)"},
             {"rango", rango_movido, "el /ByteRange no es válido o no excluye exactamente /Contents", "Digest Mismatch. (parte)"},
         }) {
        // Calls the validator directly and not through validar, so that a failure names the case
        // instead of throwing. A damaged signature has to give a report, not make the whole call
        // fail.
        auto r = validar_firmas_pdf(c.pdf, op);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto();
        // A replaced dictionary adds a report: the new one stays first, the signature it displaced
        // comes next, and the second signature follows.
        ASSERT_EQ(r->size(), c.sustituida ? 3u : 2u) << c.nombre;
        const auto& a = r->at(0);
        EXPECT_EQ(a.estado, EstadoFirma::NoValida) << c.nombre;
        EXPECT_FALSE(a.integridad) << c.nombre;
        EXPECT_EQ(a.estado_integridad, Integridad::NoComprobada) << c.nombre;
        EXPECT_EQ(a.motivo_integridad.empty(), false) << c.nombre;
        // When no signer could be read, the first error is also the reason why integrity was not
        // checked. In the row without signed attributes the two texts differ, so they are not
        // compared.
        if (!c.con_firmante) {
            EXPECT_EQ(a.motivo_integridad, a.errores.at(0)) << c.nombre;
        }
        if (c.sustituida) {
            // La que se firmó sigue íntegra, pero ya no es la del campo.
            const auto& antes = r->at(1);
            // The displaced signature verifies, because the bytes it covers are still in the file,
            // and is invalid all the same: its field now points to something else.
            EXPECT_TRUE(antes.quitada && antes.integridad && antes.firma_valida) << c.nombre;
            EXPECT_EQ(antes.errores.at(0), "una revisión posterior ha puesto otro diccionario de firma en su campo") << c.nombre;
            EXPECT_EQ(antes.cambios.at(0), "campo «" + antes.campo + "»: firma sustituida por otro diccionario de firma") << c.nombre;
            EXPECT_EQ(antes.estado, EstadoFirma::NoValida) << c.nombre;
        }
        EXPECT_EQ(a.firmante.has_value(), c.con_firmante) << c.nombre;
        if (c.error.empty()) {
            EXPECT_EQ(a.errores.size(), 1u) << c.nombre << ": " << unir(a.errores);
        } else {
            EXPECT_EQ(unir(a.errores), c.error) << c.nombre;
        }
        // La segunda firma cubre bytes que ya no son los que firmó salvo en el caso del rango.
        EXPECT_EQ(r->at(1).firmante.value_or(""), "Firmante vigente") << c.nombre;
        EXPECT_EQ(veredicto_pdfsig(c.pdf), c.pdfsig) << c.nombre;
    }
    // The two ends of the scale: a file that is not a PDF is an error of the call, and a PDF
    // without signatures is a good result with an empty list. The 13 characters compared are those
    // of "PDF ilegible:".
    EXPECT_EQ(texto_de(validar_firmas_pdf("no es un PDF", op)).substr(0, 13), "PDF ilegible:");
    EXPECT_TRUE(validar(base, op).empty());
}

// Separates two questions that a single verdict would mix: whether the bytes and the signature
// match, and whether the CMS has the attributes that PAdES asks for. Here the first is answered
// with yes and the second with no.
TEST(Validacion, IntegridadAparteDeLoQuePidePades) {
    // CMS de openssl sobre los bytes exactos del /ByteRange de una firma nuestra: sin
    // atributos firmados, y con signing-time pero sin signing-certificate.
    const std::string firmado = firmar(prueba::pdf_prueba({prueba::PaginaPrueba{}}), "firmante");
    auto doc = pdf::cargar(firmado);
    const auto r = firmas_del_documento(*doc).at(0).rango;
    prueba::Temporal t;
    // These are the bytes before the gap and after it, up to the end of the file, which is right
    // because nothing follows this one signature. The /Contents value is not among them, so
    // another CMS can take its place without changing what is signed.
    prueba::escribir(t / "datos", firmado.substr(0, static_cast<std::size_t>(r[1])) +
                                      firmado.substr(static_cast<std::size_t>(r[2])));
    auto cms = [&](const std::string& opciones) {
        // With -binary openssl signs the input as it is; otherwise it would translate line ends
        // and sign something other than the PDF's bytes. Each call overwrites cms.der, which does
        // no harm because its content has already been copied into the PDF returned.
        ejecutar("cd " + q(srv().dir().string()) + " && openssl cms -sign -binary " + opciones +
                 " -signer firmante.pem -inkey firmante.key -md sha256 -outform DER -in " + q((t / "datos").string()) +
                 " -out " + q((t / "cms.der").string()));
        return con_contents(firmado, 0, prueba::leer(t / "cms.der"));
    };
    OpcionesValidacion op;
    op.raices = raices();
    struct Caso {
        std::string nombre, pdf, error;
    };
    for (const Caso& c : std::vector<Caso>{
             {"sin atributos firmados", cms("-noattr"),
              "no cumple PAdES: la firma no lleva atributos firmados (CAdES los exige)"},
             {"signing-time sin signing-certificate", cms(""),
              "no cumple PAdES: falta el atributo signing-certificate(-v2) que exige PAdES (§12.8.3.4.3 f)"},
         }) {
        const auto v = validar(c.pdf, op).at(0);
        // The integrity flags hold and yet the state further down is not valid: a missing PAdES
        // attribute is an error of its own and must not be reported as altered content.
        EXPECT_TRUE(v.integridad && v.firma_valida && v.cubre_documento) << c.nombre;
        EXPECT_EQ(v.estado_integridad, Integridad::Correcta) << c.nombre;
        EXPECT_EQ(unir(v.errores), c.error) << c.nombre;
        EXPECT_EQ(v.estado, EstadoFirma::NoValida) << c.nombre;
        // pdfsig comprueba lo mismo que la integridad: los bytes y la firma.
        EXPECT_EQ(veredicto_pdfsig(c.pdf), "Signature is Valid. (todo)") << c.nombre;
    }
}

TEST(Cambios, RevisionesPosterioresYCertificacion) {
    // Página con /Contents en un array aparte (objeto 6) y un recurso de fuente (objeto 3).
    const std::string base = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 6 0 R >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Hola) Tj ET"),
        "[5 0 R]",
    });
    OpcionesValidacion op;
    op.raices = raices();
    const std::string nuevo_flujo = prueba::flujo("BT /F1 12 Tf 72 720 Td (Adios) Tj ET");
    // Left open after the mark: each case adds its own annotation and closes the array and the
    // dictionary, for instance with "40 0 R] >>". Numbers such as 40 and 41 have to be above those
    // used by the base and by signing, so that they are new objects.
    const std::string pagina_con = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                                   ">> >> /Contents 6 0 R /Annots [{firma}";
    // Las anotaciones se nombran por su clase y su página, y se dice si tapan el texto.
    const std::string encima = "anotaciones (Square en la página 1 que tapa texto de la página)";
    const std::string widget = "anotaciones (Widget en la página 1)";
    // The same changes appear in two forms, joined by " | " in cambios and by ", " inside the
    // message. Annotations are named just in the message, so their rows expect an empty cambios. A
    // new object that nothing refers to, as in the last row, counts as structure and is allowed
    // even at P 1.
    const std::vector<CasoCambios> casos = {
        {"flujo cambiado", {{5, nuevo_flujo}}, "flujo 5 0 modificado", no_p + "1): flujo 5 0 modificado",
         no_p + "2): flujo 5 0 modificado", mod + "flujo 5 0 modificado"},
        {"array de /Contents a un flujo nuevo", {{6, "[40 0 R]"}, {40, nuevo_flujo}},
         "flujo 40 0 modificado | objeto 6 0 modificado", no_p + "1): flujo 40 0 modificado, objeto 6 0 modificado", "", ""},
        {"fuente cambiada", {{3, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}}, "objeto 3 0 modificado",
         no_p + "1): objeto 3 0 modificado", "", ""},
        {"anotación encima", {{4, pagina_con + "40 0 R] >>"}, {40, "<< /Type /Annot /Subtype /Square /Rect [0 0 612 792] >>"}},
         "", no_p + "1): " + encima, no_p + "2): " + encima, mod + encima},
        // Un widget que no está en el formulario es una anotación más, lleve las claves que lleve.
        {"widget fuera del formulario",
         {{4, pagina_con + "40 0 R] >>"}, {40, "<< /FT /Tx /T (nombre) /V (Ana) /Subtype /Widget /Rect [0 0 1 1] >>"}}, "",
         no_p + "1): " + widget, no_p + "2): " + widget, mod + widget},
        {"solo estructura", {{41, "null"}}, "", si_p + "1): solo estructura", "", "revisiones posteriores: solo estructura"},
    };
    comprobar_cambios(base, casos, op);

    // Una segunda firma sobre una certificación P 2 está permitida; con LTV encima, también.
    const std::string cert2 = firmar(base, "firmante", nullptr, 2);
    // Two more revisions follow the certification, this signature and the validation data. The
    // first signature has to report both as allowed at P 2, while the second one sees nothing but
    // the validation data.
    const std::string segunda = firmar(cert2, "firmante");
    auto ltv = anadir_ltv(segunda, DatosLtv{}, nullptr);
    ASSERT_TRUE(ltv) << ltv.error().texto();
    auto vs = validar(ltv->first, op);
    ASSERT_EQ(vs.size(), 2u);
    EXPECT_EQ(unir(vs[0].avisos).find(no_p), std::string::npos);
    EXPECT_NE(unir(vs[0].avisos).find(si_p + "2): información de validación / sellos de documento, firmas"),
              std::string::npos)
        << unir(vs[0].avisos);
    EXPECT_NE(unir(vs[1].avisos).find("revisiones posteriores: información de validación / sellos de documento"),
              std::string::npos)
        << unir(vs[1].avisos);
    // Lo que la firma cubre sin nada detrás.
    EXPECT_EQ(validar(cert2, op).at(0).revisiones_posteriores, 0u);
    // Bytes sin %%EOF detrás: una revisión.
    EXPECT_EQ(validar(cert2 + "\n% basura\n", op).at(0).revisiones_posteriores, 1u);
}

TEST(Cambios, AtaquesDeSombra) {
    // Lo firmado ya lleva lo que se quiere mostrar después: un flujo (6) y una página (8) que
    // no se ven, una anotación (9) que no está en /Annots y una tapa (7) sobre el texto. La
    // lista de páginas es un array aparte (10).
    const std::string pagina = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> ";
    // The objects are numbered by their place in the list, from 1 to 10, and the cases refer to
    // them by those numbers. The white square 7 covers the amount of 100 when the document is
    // signed.
    const std::string base = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids 10 0 R /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        pagina + "/Contents 5 0 R /Annots [7 0 R] >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Importe: 100 EUR) Tj ET"),
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Importe: 900 EUR) Tj ET"),
        "<< /Type /Annot /Subtype /Square /Rect [60 700 300 740] /IC [1 1 1] /C [1 1 1] /F 4 >>",
        pagina + "/Contents 6 0 R >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [60 700 300 740] /Contents (Importe: 900 EUR) /DA (/Helv 12 Tf 0 g) >>",
        "[4 0 R]",
    });
    OpcionesValidacion op;
    op.raices = raices();
    const std::string anot = "anotaciones (Square quitada de la página 1)";
    const std::string mostrada = "anotaciones (FreeText en la página 1 que tapa texto de la página)";
    // La página 1 pasa a ser la planta (8): la firma y la tapa se quedan sin página.
    auto cambio_lista = [](int objeto, const std::string& sep) {
        // The page list is held by object 10 in one case and by object 2 in the other, and the
        // separator serves both the list and the message. The page is reported as one page added
        // and another removed, even though the page count stays at 1.
        return "campo «Firma1»: quitado de la página 1" + sep + "objeto " + std::to_string(objeto) + " 0 modificado" + sep +
               "página 1 añadida (objeto 8)" + sep + "página 1 eliminada (objeto 4)";
    };
    // No case brings in a new object: each one rewrites a page or the page list so that it shows
    // or hides something that was already under the signature. Looking for unsigned content would
    // find nothing, so the validator has to compare what is shown before and after.
    const std::vector<CasoCambios> casos = {
        {"ocultar: se quita la tapa de /Annots", {{4, pagina + "/Contents 5 0 R /Annots [{firma}] >>"}}, "", no_p + "1): " + anot,
         no_p + "2): " + anot, mod + anot},
        {"ocultar: se quita /Annots, con el widget de la firma", {{4, pagina + "/Contents 5 0 R >>"}},
         "campo «Firma1»: quitado de la página 1", no_p + "1): " + anot + ", campo «Firma1»: quitado de la página 1", "", ""},
        {"sustituir: se muestra una anotación ya firmada", {{4, pagina + "/Contents 5 0 R /Annots [7 0 R {firma}9 0 R] >>"}}, "",
         no_p + "1): " + mostrada, no_p + "2): " + mostrada, mod + mostrada},
        {"ocultar y sustituir: la lista de páginas apunta a otra ya firmada", {{10, "[8 0 R]"}}, cambio_lista(10, " | "),
         no_p + "1): " + anot + ", " + cambio_lista(10, ", "), no_p + "2): " + anot + ", " + cambio_lista(10, ", "),
         mod + anot + ", " + cambio_lista(10, ", ")},
        {"ocultar y sustituir: /Kids directo", {{2, "<< /Type /Pages /Kids [8 0 R] /Count 1 >>"}}, cambio_lista(2, " | "),
         no_p + "1): " + anot + ", " + cambio_lista(2, ", "), "", ""},
        {"ocultar y sustituir: /Contents a un flujo ya firmado", {{4, pagina + "/Contents 6 0 R /Annots [7 0 R {firma}] >>"}},
         "página 1 (objeto 4): /Contents", no_p + "1): página 1 (objeto 4): /Contents", "", ""},
    };
    // All these changes alter what the reader sees, so each level that is tried has to reject
    // them, and an approval signature has to mention them.
    comprobar_cambios(base, casos, op);
}

TEST(Validacion, AutoridadesYUsosDeClave) {
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    OpcionesValidacion op;
    op.raices = raices();
    struct Caso {
        std::string firmante, error;
    };
    for (const Caso& c : std::vector<Caso>{
             {"hijo-falsa", "«Final que emite» emite certificados sin ser una autoridad (basicConstraints) | "
                            "«Final que emite» no puede firmar certificados (keyUsage)"},
             {"hijo-sin-ku", "«CA sin keyCertSign» no puede firmar certificados (keyUsage)"},
             {"nieto", "«CA pathlen 0» no admite tantas autoridades por debajo (pathLenConstraint)"},
             {"cifrar", "«Solo cifrado» no tiene un uso de clave para firmar (keyUsage)"},
         }) {
        auto v = validar(firmar(base, c.firmante), op).at(0);
        // The chain does reach a trusted root; what fails is what its certificates may be used
        // for. Both facts are reported separately, so the flag is true while the state is not
        // valid.
        EXPECT_TRUE(v.cadena_confiable) << c.firmante;
        EXPECT_EQ(unir(v.errores), c.error) << c.firmante;
        EXPECT_EQ(v.estado, EstadoFirma::NoValida) << c.firmante;
    }
    // OpenSSL rechaza las mismas cadenas.
    const auto& d = srv().dir();
    // The intermediates go in as untrusted, so that openssl has to judge them itself and just the
    // root is taken on trust. Two of the four chains are checked this way.
    auto o = ejecutar("cd " + q(d.string()) + " && openssl verify -CAfile raiz.pem -untrusted cadena-hijo-falsa.pem hijo-falsa.pem");
    EXPECT_NE(o.rc, 0) << o.texto;
    o = ejecutar("cd " + q(d.string()) + " && openssl verify -CAfile raiz.pem -untrusted cadena-nieto.pem nieto.pem");
    EXPECT_NE(o.rc, 0) << o.texto;
}

namespace {

// Los bytes que cubre el /ByteRange de la firma `i`.
std::string bytes_firmados(const std::string& pdf, std::size_t i = 0) {
    // The second piece runs to the end of the file and not for the length in the /ByteRange. The
    // two are the same while nothing follows the signature, so this is meant for a PDF that has
    // just been signed, with i as its last signature.
    const auto r = firmas_del_documento(*pdf::cargar(pdf)).at(i).rango;
    return pdf.substr(0, static_cast<std::size_t>(r[1])) + pdf.substr(static_cast<std::size_t>(r[2]));
}

// El mismo DER con longitudes indefinidas en cada elemento construido (BER).
std::string a_ber(std::string_view der) {
    // Works element by element and calls itself for the content of the constructed ones. For
    // example, 30 03 02 01 05 becomes 30 80 02 01 05 00 00.
    std::string r;
    der::Lector l(der);
    while (!l.vacio()) {
        auto e = l.siguiente();
        if (!e) throw std::runtime_error(e.error().texto());
        // An indefinite length is allowed just for constructed elements, so primitive ones are
        // copied whole, with their own length.
        if (!e->construido()) {
            r += e->completo;
            continue;
        }
        std::size_t etiqueta = 1;  // los bytes de la etiqueta, sin los de la longitud
        // If the five low bits of the first byte are all ones, the tag number goes on in the next
        // bytes, up to the first without its high bit. For 3F 81 01 the count moves from 1 to 3,
        // so the whole tag is copied.
        if ((e->completo[0] & 0x1F) == 0x1F)
            while (e->completo[etiqueta++] & 0x80) {
            }
        r += e->completo.substr(0, etiqueta);
        r.push_back('\x80');
        r += a_ber(e->contenido);
        // Two zero bytes close an indefinite length. They are built by count because a literal
        // "\0\0" would be taken as an empty C string.
        r += std::string(2, '\0');
    }
    return r;
}

// openssl x509 reads one certificate, so a file with a whole chain would give just the first.
std::string der_de_pem(const std::filesystem::path& pem) {
    prueba::Temporal t;
    ejecutar("openssl x509 -in " + q(pem.string()) + " -outform DER -out " + q((t / "c.der").string()));
    return prueba::leer(t / "c.der");
}

// CMS Ed25519 sobre los bytes firmados (OpenSSL 3.0 no lo hace con «cms -sign»): los
// atributos de PAdES, firmados con «pkeyutl -rawin»; el resumen, SHA-512.
std::string cms_ed25519(const std::string& datos, const std::string& nombre) {
    const std::filesystem::path& d = srv().dir();
    const std::string cert = der_de_pem(d / (nombre + ".pem"));
    const Certificado c = cert_der(cert);
    // An attribute is a sequence of its identifier and a set of values. The value must come
    // already encoded, since it is put into the set as it is.
    auto atributo = [](std::string_view oid, std::string valor) {
        return der::secuencia({der::oid_de(oid), der::tlv(der::kConjunto, valor)});
    };
    der::Conjunto firmados;
    // The content type says that plain data were signed, and the next attribute holds their
    // digest. That digest is what ties the CMS to the PDF, because the signature itself covers the
    // attributes.
    firmados.insertar(atributo("1.2.840.113549.1.9.3", der::oid_de("1.2.840.113549.1.7.1")));
    firmados.insertar(atributo("1.2.840.113549.1.9.4", der::octetos(resumen_de(AlgoritmoResumen::Sha512, datos))));
    // This is signing-certificate-v2. The three nested sequences are the attribute, its list of
    // certificates and one entry of it; the entry has no algorithm because SHA-256 is the default
    // and DER leaves defaults out.
    firmados.insertar(atributo("1.2.840.113549.1.9.16.2.47",
                               der::secuencia({der::secuencia({der::secuencia({der::octetos(resumen_de(AlgoritmoResumen::Sha256, cert))})})})));
    prueba::Temporal t;
    // CMS signs the attributes encoded as a SET, although the message stores them under the tag
    // [0]. Both encodings come from the same object, so they differ just in that first byte;
    // signing the stored form would give a signature that does not match.
    prueba::escribir(t / "a.der", firmados.codificar());
    // Ed25519 signs the message itself and not a digest made beforehand, so the attributes go in
    // raw.
    auto s = ejecutar("openssl pkeyutl -sign -rawin -inkey " + q((d / (nombre + ".key")).string()) + " -in " +
                      q((t / "a.der").string()) + " -out " + q((t / "f.bin").string()));
    if (s.rc != 0) throw std::runtime_error(s.texto);
    const std::string sha512 = der::secuencia({der::oid_de("2.16.840.1.101.3.4.2.3")});
    // Version 1 goes with naming the signer by issuer and serial number. Both are copied from the
    // decoded certificate as they were encoded, so they match it byte for byte.
    const std::string info = der::secuencia({der::entero_de(1), der::secuencia({c.emisor.der, der::tlv(der::kEntero, c.serie)}),
                                             sha512, firmados.codificar(der::contexto(0, true)),
                                             der::secuencia({der::oid_de("1.3.101.112")}),
                                             der::octetos(prueba::leer(t / "f.bin"))});
    der::Conjunto certs;
    // The whole chain goes into the CMS, so that the validator can build the path without finding
    // certificates elsewhere.
    for (const std::string& x : {cert, der_de_pem(d / "inter.pem"), srv().leer("raiz.der")}) certs.insertar(x);
    // The content information holds its type and no data: the signature is detached, and what it
    // covers is in the PDF around the gap.
    const std::string sd = der::secuencia({der::entero_de(1), der::tlv(der::kConjunto, sha512),
                                           der::secuencia({der::oid_de("1.2.840.113549.1.7.1")}),
                                           certs.codificar(der::contexto(0, true)), der::tlv(der::kConjunto, info)});
    return der::secuencia({der::oid_de("1.2.840.113549.1.7.2"), der::tlv(der::contexto(0, true), sd)});
}

}  // namespace

TEST(Validacion, CaminosRevocacionYAlgoritmos) {
    // Cada fila, una firma con su veredicto y sus textos: caminos que OpenSSL rechaza y uno
    // bueno, revocación guardada en /DSS, RSASSA-PSS, un CMS en BER y Ed25519. Sin red, a una
    // hora fija.
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    OpcionesValidacion op;
    op.raices = raices();
    // Taken once and given to the validator, so that the time inside its messages is the same as
    // the one in ahora, however long the test takes.
    op.instante = segundos_desde_1970(std::chrono::system_clock::now());
    const std::string ahora = fecha_utc_texto(*op.instante);
    // Con hueco para CMS ajenos, con tres certificados RSA.
    auto firmado = [&](const std::string& quien) {
        OpcionesFirma of;
        // The foreign CMS carry their own chains and have to fit in the gap left by this
        // signature, because con_contents cuts off what does not fit.
        of.reserva = 12000;
        auto r = firmar_pdf(base, *firmante(quien), of);
        if (!r) throw std::runtime_error(r.error().texto());
        return *r;
    };
    // The second list of datos takes OCSP responses and the third takes CRLs, as the two rows for
    // the revoked signer show. The PDF is the first part of the result.
    auto con_ltv = [](const std::string& pdf, DatosLtv datos) {
        auto r = anadir_ltv(pdf, datos, nullptr);
        if (!r) throw std::runtime_error(r.error().texto());
        return r->first;
    };
    // Serves as the container for all the foreign CMS. They sign the bytes outside its gap, so
    // each can replace the signature without invalidating the others.
    const std::string nuestra = firmado("firmante");
    // RSASSA-PSS de «openssl cms», con signing-certificate-v2 (-cades).
    prueba::Temporal t;
    prueba::escribir(t / "datos", bytes_firmados(nuestra));
    const auto& pki = prueba::pki();
    auto s = ejecutar("cd " + q(pki.string()) + " && openssl cms -sign -binary -cades -md sha256 -signer firmante-rsa.pem "
                      "-inkey firmante-rsa.key -keyopt rsa_padding_mode:pss -certfile cadena-rsa.pem -outform DER -in " +
                      q((t / "datos").string()) + " -out " + q((t / "pss.der").string()));
    ASSERT_EQ(s.rc, 0) << s.texto;
    const std::string pss = prueba::leer(t / "pss.der");
    const std::string ber = a_ber(pss);
    // Checks the premise of the BER case: the recoded CMS really is different, and converting it
    // back gives the original bytes. Otherwise the row could pass without testing BER at all.
    ASSERT_NE(ber, pss);
    ASSERT_EQ(der::ber_a_der(ber)->der, pss);
    const std::string cms_nuestro = firmas_del_documento(*pdf::cargar(nuestra)).at(0).cms;

    struct Caso {
        std::string nombre, pdf;
        EstadoFirma estado;
        std::string errores, aviso;  // los errores unidos; un aviso que tiene que estar
    };
    // The signed attributes that openssl writes include signing-time and the dictionary that was
    // already there has /M, so this warning is expected and does not make the signature invalid.
    const std::string pss_aviso = "lleva signing-time y /M a la vez (§12.8.3.4.2 permite solo uno)";
    // An algorithm that is not supported leaves the state unknown, not invalid, because nothing
    // has been disproved. The row with the expired Ed25519 certificate shows the precedence: a
    // definite error outweighs what could not be checked. In the last row the length in the first
    // CMS tells where it ends, so the second one is found in what should be padding.
    for (const Caso& c : std::vector<Caso>{
             {"extensión crítica desconocida", firmado("hijo-rara"), EstadoFirma::NoValida,
              "«Intermedia rara» lleva una extensión crítica que no se reconoce (1.3.6.1.4.1.99999.1)", ""},
             {"fuera de las restricciones de nombres", firmado("ajeno"), EstadoFirma::NoValida,
              "«Firmante ajeno» tiene un nombre fuera de los que permite su autoridad (nameConstraints)", ""},
             {"dentro de las restricciones de nombres", firmado("permitido"), EstadoFirma::ValidaConAvisos, "",
              "no se ha podido comprobar la revocación de «Firmante permitido»"},
             {"intermedia caducada", firmado("hijo-caducada"), EstadoFirma::NoValida,
              "«Intermedia caducada» no era válido en " + ahora, ""},
             {"pathLenConstraint superado", firmado("nieto"), EstadoFirma::NoValida,
              "«CA pathlen 0» no admite tantas autoridades por debajo (pathLenConstraint)", ""},
             {"revocado según el OCSP guardado", con_ltv(firmado("revocado"), {{}, {srv().leer("ocsp-revocado.der")}, {}}),
              EstadoFirma::NoValida, "«Firmante revocado» estaba revocado en " + ahora, ""},
             {"revocado según la CRL guardada", con_ltv(firmado("revocado"), {{}, {}, {srv().leer("crl/inter.crl")}}),
              EstadoFirma::NoValida, "«Firmante revocado» estaba revocado en " + ahora, ""},
             {"RSASSA-PSS", con_contents(nuestra, 0, pss), EstadoFirma::ValidaConAvisos, "", pss_aviso},
             {"CMS en BER", con_contents(nuestra, 0, ber), EstadoFirma::ValidaConAvisos, "",
              "el CMS de la firma no está en DER (está en BER): se ha comprobado su recodificación DER"},
             {"Ed25519", con_contents(nuestra, 0, cms_ed25519(bytes_firmados(nuestra), "ed25519")), EstadoFirma::Desconocida, "",
              "no se puede comprobar la firma: algoritmo de firma no admitido: 1.3.101.112"},
             {"Ed25519 caducado", con_contents(nuestra, 0, cms_ed25519(bytes_firmados(nuestra), "ed25519-caducado")),
              EstadoFirma::NoValida, "«Firmante ed25519-caducado» no era válido en " + ahora,
              "no se puede comprobar la firma: algoritmo de firma no admitido: 1.3.101.112"},
             {"segundo CMS en el relleno", con_contents(nuestra, 0, cms_nuestro + cms_nuestro), EstadoFirma::ValidaConAvisos, "",
              "el relleno de /Contents esconde un segundo CMS detrás del de la firma"},
         }) {
        const auto v = validar(c.pdf, op).at(0);
        EXPECT_EQ(v.estado, c.estado) << c.nombre << ": " << unir(v.errores) << " / " << unir(v.avisos);
        // The errors are compared whole, so an empty text demands that there are none, while the
        // warning is just one that must be among several.
        EXPECT_EQ(unir(v.errores), c.errores) << c.nombre;
        if (!c.aviso.empty()) {
            EXPECT_NE(std::find(v.avisos.begin(), v.avisos.end(), c.aviso), v.avisos.end()) << c.nombre << ": " << unir(v.avisos);
        }
        EXPECT_TRUE(v.cadena_confiable) << c.nombre;
    }
    // OpenSSL por su cuenta juzga igual los caminos.
    for (const auto& [quien, rc] : std::vector<std::pair<std::string, bool>>{{"hijo-rara", false}, {"ajeno", false}, {"permitido", true}}) {
        // The permitted signer acts as a control: it has to pass with the same command, which
        // shows that the other two fail because of their certificates and not because of the files
        // or the options.
        auto o = ejecutar("cd " + q(srv().dir().string()) + " && openssl verify -CAfile raiz.pem -untrusted cadena-" + quien +
                          ".pem " + quien + ".pem");
        EXPECT_EQ(o.rc == 0, rc) << quien << ": " << o.texto;
    }
}

TEST(Cambios, RellenosYAnotacionesConNombre) {
    // Un campo «amount» (6, apariencia 7) aparte del texto de la página y una nota FreeText (8,
    // apariencia 9 con su propia fuente 10) que dice «aprobado».
    const std::string pagina = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                               "/Contents 5 0 R /Annots [6 0 R 8 0 R ";
    // Ends right at /V, so each use adds the value and closes the dictionary, as in campo + "(101)
    // >>". The value and the appearance are separate objects, which lets a case make them
    // disagree.
    const std::string campo = "<< /FT /Tx /T (amount) /Type /Annot /Subtype /Widget /Rect [300 600 400 620] /P 4 0 R "
                              "/AP << /N 7 0 R >> /DA (/Helv 12 Tf 0 g) /V ";
    auto apariencia = [](const std::string& texto, const std::string& fuente) {
        // The font Helv is object 3, shared with the page, and any other name is object 10. The
        // note has a font of its own so that a case can change it without touching the text of the
        // page or the field.
        return prueba::flujo("BT /" + fuente + " 12 Tf 2 5 Td (" + texto + ") Tj ET",
                             "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /" + fuente + " " +
                                 (fuente == "Helv" ? "3" : "10") + " 0 R >> >>");
    };
    const std::string base = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DR << /Font << /Helv 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        pagina + "] >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Importe: 100 EUR) Tj ET"),
        campo + "(100) >>",
        apariencia("100", "Helv"),
        "<< /Type /Annot /Subtype /FreeText /Rect [60 500 300 540] /Contents (aprobado) /AP << /N 9 0 R >> /DA (/F2 12 Tf 0 g) >>",
        apariencia("aprobado", "F2"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    });
    OpcionesValidacion op;
    op.raices = raices();
    struct Caso {
        std::string nombre;
        std::vector<std::pair<uint32_t, std::string>> objetos;
        std::string cambios, resumen;  // las entradas de `cambios` y el resumen del mensaje
        bool p2, p3;                   // ¿lo permite la certificación P 2, P 3?
    };
    const std::string cuadro = "<< /Type /Annot /Subtype /Square /Rect ";
    // The rectangle from 60 to 300 and 700 to 740 covers the text at 72 720; the one from 400 100
    // to 500 150 does not. In the last row the codes from 97 on take other glyphs (a becomes r, b
    // becomes e, d becomes h), so «aprobado» is drawn as «rproerho» with neither the note nor its
    // stream changed.
    for (const Caso& c : std::vector<Caso>{
             {"relleno que se ve", {{6, campo + "(101) >>"}, {7, apariencia("101", "Helv")}}, "", "formularios (campo «amount»)",
              true, true},
             {"relleno que dibuja otro valor", {{6, campo + "(101) >>"}, {7, apariencia("999 EUR", "Helv")}},
              "campo «amount»: la apariencia no muestra su valor",
              "formularios (campo «amount»), campo «amount»: la apariencia no muestra su valor", false, false},
             {"nota sobre el texto", {{4, pagina + "{firma}40 0 R] >>"}, {40, cuadro + "[60 700 300 740] >>"}}, "",
              "anotaciones (Square en la página 1 que tapa texto de la página)", false, true},
             {"nota aparte", {{4, pagina + "{firma}40 0 R] >>"}, {40, cuadro + "[400 100 500 150] >>"}}, "",
              "anotaciones (Square en la página 1)", false, true},
             // «aprobado» se dibuja con otras letras: la nota no cambia, su fuente sí.
             {"fuente de una nota con /Differences",
              {{10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding "
                    "/WinAnsiEncoding /Differences [97 /r /e /c /h /a /z /o] >> >>"}},
              "", "anotaciones (FreeText en la página 1: apariencia cambiada (objeto 10 0 modificado))", false, true},
         }) {
        // P 2 permits filling in forms and P 3 annotations as well. An appearance that shows
        // something other than the field's value is rejected at both levels, since it is not a
        // plain filling in.
        for (uint8_t p : {uint8_t{2}, uint8_t{3}}) {
            const std::string firmado = firmar(base, "firmante", nullptr, p);
            const auto v = validar(actualizar_con_firma(base, firmado, c.objetos), op).at(0);
            EXPECT_EQ(unir(v.cambios), c.cambios) << c.nombre;
            const bool permitido = p == 2 ? c.p2 : c.p3;
            const std::string esperado = (permitido ? si_p : no_p) + std::to_string(p) + "): " + c.resumen;
            const auto& donde = permitido ? v.avisos : v.errores;
            EXPECT_NE(std::find(donde.begin(), donde.end(), esperado), donde.end())
                << c.nombre << " P" << int(p) << ": " << unir(v.errores) << " / " << unir(v.avisos);
            // Checked in both directions: a forbidden change makes the signature invalid, and a
            // permitted one must not.
            EXPECT_EQ(v.estado == EstadoFirma::NoValida, !permitido) << c.nombre << " P" << int(p);
        }
    }
}
