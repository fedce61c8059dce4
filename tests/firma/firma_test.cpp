// Las órdenes de la firma por el despachador: argumentos mal formados, certificados de
// archivo, vista de la apariencia, firma, sello y validación contra el hilo del motor.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstring>

#include "motor/firma/actualizacion.hpp"
#include "src/estado_motor.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

// Un puerto de 127.0.0.1 que escucha y cuenta quién llegó a conectar.
class Escucha {
public:
    // Port 0, left by the zeroed address, lets the kernel choose a free one, and getsockname reads
    // it back. The socket does not block, so asking whether someone connected returns at once when
    // nobody has.
    Escucha() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n);
        ::listen(fd_, 8);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        puerto_ = ntohs(a.sin_port);
    }
    ~Escucha() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(puerto_) + "/"; }
    // The kernel completes connections on its own while the socket listens, so one made earlier is
    // still queued here even if the client has gone on. Each call takes one out of the queue.
    bool alguien() const {
        int c = ::accept(fd_, nullptr, nullptr);
        if (c >= 0) ::close(c);
        return c >= 0;
    }

private:
    int fd_ = -1;
    // In host byte order, ready to be written into the URL.
    int puerto_ = 0;
};

// A complete description of the appearance, returned by value so that a test can remove or add
// keys without affecting the others.
Json apariencia() {
    return {{"grafico", "nombre"},       {"mostrar_nombre", true}, {"mostrar_fecha", true},
            {"mostrar_motivo", true},    {"mostrar_ubicacion", true}, {"mostrar_dn", false},
            {"mostrar_version", false},  {"etiquetas", true},     {"direccion", "auto"},
            {"zona_minutos", 60}};
}

// The width sits at byte 16 of a PNG, after the 8-byte signature and the length and type of the
// first chunk, in big-endian order. The step through unsigned char prevents bytes above 127 from
// being extended with sign. The string needs at least 20 bytes: 500 arrives as 0, 0, 1, 244.
uint32_t ancho_png(const std::string& png) {
    auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(png[i])); };
    return b(16) << 24 | b(17) << 16 | b(18) << 8 | b(19);
}

// Gives each test its own engine and temporary directory, and sends orders through the same
// dispatcher as the application. Replies come back as a flag and a text, which is JSON on success
// and a readable message on failure.
class OrdenesFirma : public ::testing::Test {
protected:
    void SetUp() override { m_.iniciar(); }

    prueba::Respondida invocar(const std::string& n, Json a) { return prueba::invocar(m_.ctx, n, std::move(a)); }

    // The test certificates share the password "clave", which peticion puts in by default.
    std::string p12(const std::string& t = "rsa") const { return (prueba::pki() / ("firmante-" + t + ".p12")).string(); }

    // The smallest valid request: an invisible approval signature on the first page, without
    // timestamp or long-term information. Tests add or change keys from here, and the page is
    // counted from zero.
    Json peticion(const std::string& ruta) const {
        return {{"origen", "archivo"}, {"id", ruta},          {"contrasena", "clave"}, {"pagina", 0},
                {"ltv", false},        {"aspecto", "invisible"}};
    }

    // Reads the document inside the engine, where it lives, and waits for the copy. The id is
    // captured by value because the task runs elsewhere, and an unknown id makes value() throw.
    std::string bytes_de(uint32_t id) {
        return ejecutar_en_motor(*m_.motor, [id](EstadoMotor& e) -> brevian::Resultado<std::string> {
                   BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
                   return d->bytes();
               }).get().value();
    }

    prueba::MotorDePrueba m_;
    prueba::Temporal t_;
};

TEST_F(OrdenesFirma, ArgumentosMalFormados) {
    struct Caso {
        const char* orden;
        Json args;
        const char* clave;
    };
    // The path does not need to exist: the missing key has to be reported, not the file.
    Json sin_ltv = peticion("x.p12");
    sin_ltv.erase("ltv");
    Json vista = {{"apariencia", apariencia()}, {"datos", {{"nombre", "Ana"}}}, {"ancho", 210}, {"alto", 70}, {"px", 500}};
    Json vista_sin_grafico = vista;
    vista_sin_grafico["apariencia"].erase("grafico");
    Json vista_px = vista;
    // A negative size is a malformed argument, whereas 0 and 10000 are accepted and adjusted in
    // the appearance preview.
    vista_px["px"] = -1;
    // Each case breaks one thing and keeps the rest valid, so the key named in the error can only
    // come from that defect. Both kinds appear: keys that are absent and keys with the wrong type.
    const std::vector<Caso> casos = {
        {"certificado_archivo", {{"ruta", "a.p12"}}, "contrasena"},
        {"certificado_archivo", {{"ruta", 3}, {"contrasena", ""}}, "ruta"},
        {"vista_apariencia_firma", vista_sin_grafico, "grafico"},
        {"vista_apariencia_firma", vista_px, "px"},
        {"firmar_certificado", {{"id", 1}}, "peticion"},
        {"firmar_certificado", {{"id", 1}, {"peticion", sin_ltv}}, "ltv"},
        {"sellar_documento", {{"id", 1}, {"tsa", nullptr}}, "tsa"},
        {"validar_firmas", {{"id", 1}, {"raices", "a.pem"}, {"enLinea", false}}, "raices"},
        {"validar_firmas", {{"id", 1}, {"raices", Json::array()}}, "enLinea"},
        {"validar_firmas", {{"id", 1}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", 1}}, "sistema"},
    };
    for (const auto& c : casos) {
        auto r = invocar(c.orden, c.args);
        EXPECT_FALSE(r.ok) << c.orden << " " << c.args.dump();
        EXPECT_NE(r.cuerpo.find(c.clave), std::string::npos) << c.orden << ": " << r.cuerpo;
        // "clave" is the password inside the request, so the closing quote detects a reply that
        // dumps the received arguments back.
        EXPECT_EQ(r.cuerpo.find("clave\""), std::string::npos) << r.cuerpo;
    }
}

TEST_F(OrdenesFirma, CertificadoDeArchivo) {
    auto r = invocar("certificado_archivo", {{"ruta", p12("p256")}, {"contrasena", "clave"}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json v = Json::parse(r.cuerpo);
    EXPECT_EQ(v["origen"], "archivo");
    EXPECT_EQ(v["nombre"], "Ana Garcia p256");
    EXPECT_EQ(v["emisor"], "Intermedia p256");
    EXPECT_EQ(v["id"], p12("p256"));
    // The expiry is in seconds since the epoch. Dividing the clock's duration by one second gives
    // a plain count in the same unit.
    EXPECT_GT(v["caduca"].get<int64_t>(), std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1));
    EXPECT_NE(v["dn"].get<std::string>().find("Ana Garcia p256"), std::string::npos);

    r = invocar("certificado_archivo", {{"ruta", p12()}, {"contrasena", "otra-clave"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "contraseña incorrecta (el MAC del archivo no coincide)");
    // The message explains the failure without repeating the password that was tried.
    EXPECT_EQ(r.cuerpo.find("otra-clave"), std::string::npos);

    // Una tubería con nombre contesta enseguida, sin esperar a quien escriba.
    const std::string fifo = (t_.dir() / "tubo.p12").string();
    // Opening a named pipe for reading normally blocks until a writer appears. As nobody writes
    // here, a careless read would hang the engine, so the file type has to be looked at first and
    // the reply must arrive within five seconds.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto t0 = std::chrono::steady_clock::now();
    r = invocar("certificado_archivo", {{"ruta", fifo}, {"contrasena", ""}});
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_EQ(r.cuerpo, "no se pudo leer " + fifo + ": no es un archivo normal sino una tubería o un socket");
    // This device never reaches an end of file, so reading it whole would not finish.
    r = invocar("certificado_archivo", {{"ruta", "/dev/zero"}, {"contrasena", ""}});
    EXPECT_EQ(r.cuerpo, "no se pudo leer /dev/zero: no es un archivo normal sino un dispositivo");
    r = invocar("certificado_archivo", {{"ruta", (t_.dir() / "no.p12").string()}, {"contrasena", ""}});
    // The system's own text is used for the reason, so the expectation is built with strerror
    // instead of a fixed phrase.
    EXPECT_EQ(r.cuerpo, "no se pudo leer " + (t_.dir() / "no.p12").string() + ": " + std::strerror(ENOENT));
}

TEST_F(OrdenesFirma, VistaDeLaApariencia) {
    auto vista = [&](double ancho, double alto, int px) {
        return invocar("vista_apariencia_firma", {{"apariencia", apariencia()},
                                                   {"datos", {{"nombre", "Ana García"}, {"motivo", "Apruebo"}}},
                                                   {"ancho", ancho}, {"alto", alto}, {"px", px}});
    };
    // The image travels as a JSON array of numbers, one per byte, and is put back together here as
    // a string.
    auto png = [](const prueba::Respondida& r) {
        auto b = Json::parse(r.cuerpo).get<std::vector<uint8_t>>();
        return std::string(b.begin(), b.end());
    };
    auto r = vista(210, 70, 500);
    ASSERT_TRUE(r.ok) << r.cuerpo;
    std::string p = png(r);
    // The header is read at fixed positions afterwards, so a short reply has to stop the test
    // before that.
    ASSERT_GT(p.size(), 24u);
    EXPECT_EQ(p.substr(0, 4), "\x89PNG");
    EXPECT_EQ(ancho_png(p), 500u);
    // The requested width is kept between 40 and 2400 pixels: 0 goes up to the minimum and 10000
    // comes down to the maximum.
    EXPECT_EQ(ancho_png(png(vista(210, 70, 0))), 40u);
    EXPECT_EQ(ancho_png(png(vista(210, 70, 10000))), 2400u);
    // Lados absurdos se rechazan en lugar de pedir una imagen gigantesca.
    for (auto [w, h] : {std::pair{10.0, 1e6}, {0.0, 70.0}, {-5.0, 70.0}, {1e39, 70.0}}) {
        r = vista(w, h, 2400);
        EXPECT_FALSE(r.ok) << w << "x" << h;
        EXPECT_EQ(r.cuerpo, "tamaño de la firma no válido");
    }
    Json a = apariencia();
    // Three bytes that match none of the image formats. The check covers the start of the message,
    // so a more detailed reason may follow it.
    a["logotipo"] = {1, 2, 3};
    r = invocar("vista_apariencia_firma", {{"apariencia", a}, {"datos", {{"nombre", "Ana"}}}, {"ancho", 210}, {"alto", 70}, {"px", 300}});
    EXPECT_EQ(r.cuerpo.rfind("la imagen de la firma no se puede leer (PNG, JPEG o PDF)", 0), 0u) << r.cuerpo;
}

// Takes one document through failed attempts, a visible signature, validation with different sets
// of roots, a second signature and its undoing. The order matters, since each part starts from the
// bytes left by the previous one.
TEST_F(OrdenesFirma, FirmarValidarYDeshacer) {
    const uint32_t id = m_.abrir(prueba::pdf_simple(2));
    ASSERT_NE(id, 0u);
    const std::string antes = bytes_de(id);

    Json p = peticion(p12());
    p["origen"] = "llavero";
    auto r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "origen de certificado no admitido: llavero");
    // With this origin the id is a certificate fingerprint instead of a path, and "zz" matches
    // none.
    p["origen"] = "almacen";
    p["id"] = "zz";
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "no hay ningún certificado con esa huella en el almacén de certificados del sistema");
    p = peticion(p12());
    p["contrasena"] = "mala";
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "contraseña incorrecta (el MAC del archivo no coincide)");
    // After three failures with different causes the document must be identical, byte by byte.
    EXPECT_EQ(bytes_de(id), antes);

    // Visible en una caja con las esquinas al revés.
    p = peticion(p12());
    p["aspecto"] = "estandar";
    p["caja"] = {300, 200, 100, 120};
    p["motivo"] = "Apruebo este documento";
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json v = Json::parse(r.cuerpo);
    EXPECT_EQ(v["documento"]["deshacer"], "Firmar con certificado");
    // Without long-term information requested the report is null, which distinguishes "not
    // requested" from "attempted and failed".
    EXPECT_TRUE(v["ltv"].is_null());
    const std::string firmado = bytes_de(id);
    // The signature is an incremental update: the earlier bytes stay intact at the front.
    // Rewriting them would break any signature made before.
    EXPECT_EQ(firmado.substr(0, antes.size()), antes);
    const fs::path archivo = t_.dir() / "firmado.pdf";
    prueba::escribir(archivo, firmado);
    // A separate program confirms the signature, so a mistake shared by our signing and our
    // validation would not go unnoticed. The error output is included to show the cause if it
    // fails.
    auto s = prueba::ejecutar("pdfsig " + prueba::q(archivo.string()) + " 2>&1");
    EXPECT_NE(s.texto.find("Signature is Valid"), std::string::npos) << s.texto;

    // Raíces: la buena, una que falta y una tubería (se saltan); sin las del sistema.
    const std::string fifo = (t_.dir() / "raiz.pem").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string raiz = (prueba::pki() / "raiz-rsa.pem").string();
    // Two of the three roots cannot be read, yet the order succeeds and the chain is trusted
    // thanks to the first one.
    r = invocar("validar_firmas", {{"id", id}, {"raices", {raiz, "/no/existe.pem", fifo}}, {"enLinea", false}, {"sistema", false}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    v = Json::parse(r.cuerpo);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["tipo"], "Aprobación");
    EXPECT_EQ(v[0]["firmante"], "Ana Garcia rsa");
    EXPECT_EQ(v[0]["motivo"], "Apruebo este documento");
    EXPECT_TRUE(v[0]["integridad"]);
    EXPECT_TRUE(v[0]["cadena_confiable"]);
    EXPECT_TRUE(v[0]["cambios"].empty());
    // Both states are accepted because warnings do not take away validity.
    EXPECT_TRUE(v[0]["estado"] == "Valida" || v[0]["estado"] == "ValidaConAvisos") << v[0];
    // Sin raíces: identidad desconocida, sea cual sea la forma de `sistema`.
    for (Json sis : {Json(false)}) {
        // With no roots the signature can still be intact, but nothing vouches for who signed, so
        // the state is unknown and not invalid.
        r = invocar("validar_firmas", {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", sis}});
        EXPECT_EQ(Json::parse(r.cuerpo)[0]["estado"], "Desconocida");
    }
    // Omitted, null and true are valid forms of this argument. The outcome may depend on the roots
    // installed on the machine, so only success and the number of signatures are checked.
    for (Json args : {Json{{"id", id}, {"raices", Json::array()}, {"enLinea", false}},
                      Json{{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", nullptr}},
                      Json{{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", true}}}) {
        r = invocar("validar_firmas", args);
        ASSERT_TRUE(r.ok) << r.cuerpo;
        EXPECT_EQ(Json::parse(r.cuerpo).size(), 1u);
    }
    const fs::path mala = t_.dir() / "mala.pem";
    // This file can be read but holds no certificate. Unlike a missing file, which is skipped, it
    // makes the order fail and names the path.
    prueba::escribir(mala, "esto no es un certificado");
    r = invocar("validar_firmas", {{"id", id}, {"raices", {mala.string()}}, {"enLinea", false}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo.rfind("certificado de confianza ilegible: " + mala.string() + ": ", 0), 0u) << r.cuerpo;

    // Una segunda firma es otro paso; deshacerlo deja la primera tal cual.
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", peticion(p12("p384"))}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    r = invocar("validar_firmas", {{"id", id}, {"raices", {raiz}}, {"enLinea", false}, {"sistema", false}});
    v = Json::parse(r.cuerpo);
    ASSERT_EQ(v.size(), 2u);
    // The first signature now has one revision behind it, the one added by the second signature.
    EXPECT_EQ(v[0]["cambios"][0], "1 revisión(es) posteriores");
    r = invocar("deshacer", {{"id", id}});
    // Undoing returns exactly the bytes of the first signing, so that signature still covers the
    // end of the file.
    EXPECT_EQ(bytes_de(id), firmado);
}

TEST_F(OrdenesFirma, CampoCertificacionYLtv) {
    const uint32_t id = m_.abrir(prueba::pdf_simple(1));
    Json p = peticion(p12());
    p["campo"] = "Falta";
    auto r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "no se pudo firmar: no existe el campo «Falta»");
    // Un nivel de certificación que no existe no se firma como aprobación: se rechaza, igual
    // que una página que no existe (con el número pedido, sin desbordarse).
    p = peticion(p12());
    p["certificar"] = 9;
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "nivel de certificación no admitido: 9 (0 para aprobar; 1, 2 o 3 para certificar)");
    p = peticion(p12());
    // The message shows the page counted from one. For the largest 64-bit value the result no
    // longer fits in 64 bits, and for the largest 32-bit one it no longer fits in 32, so adding
    // one naively would show page 0.
    for (auto [pagina, texto] : std::vector<std::pair<std::uint64_t, std::string>>{
             {18446744073709551615ull, "18446744073709551616"}, {4294967295ull, "4294967296"}, {1, "2"}}) {
        p["pagina"] = pagina;
        // The page is checked on both paths, the invisible signature without a box and the visible
        // one with it.
        for (Json caja : {Json(nullptr), Json{10, 10, 100, 50}}) {
            p["caja"] = caja;
            p["aspecto"] = caja.is_null() ? "invisible" : "estandar";
            r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
            EXPECT_EQ(r.cuerpo, "la página " + texto + " no existe (el documento tiene 1)") << pagina;
        }
    }
    // Con LTV siempre hay informe.
    p = peticion(p12());
    // An explicit 0 is the same as leaving the key out: the validation below sees an approval
    // signature.
    p["certificar"] = 0;
    p["ltv"] = true;
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    const std::string ltv = Json::parse(r.cuerpo)["ltv"].get<std::string>();
    // Two outcomes are valid, a report that counts one signature or the reason it could not be
    // added. In either case the signing itself has succeeded, so a failure in this extra step does
    // not undo it.
    EXPECT_TRUE(ltv.starts_with("InformeLtv { firmas: 1,") || ltv.starts_with("No se pudo añadir la información LTV: "))
        << ltv;
    r = invocar("validar_firmas", {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
    EXPECT_EQ(Json::parse(r.cuerpo)[0]["tipo"], "Aprobación");
    // Ya firmado: certificar no cabe.
    p["certificar"] = 1;
    p["ltv"] = false;
    r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "no se pudo firmar: no se puede certificar un documento que ya tiene firmas");
}

// Checks the order of the refusals. The certificate path does not exist and the timestamp server
// is listening, so receiving the protection message, with nobody connected, shows that protection
// is examined before the file is opened or the network used.
TEST_F(OrdenesFirma, ProtegidoSinRedNiCertificado) {
    SeguridadDocumento seg;
    seg.contrasena_apertura = "abrir";
    const uint32_t id = m_.abrir(prueba::pdf_simple(1), seg);
    ASSERT_NE(id, 0u);
    Escucha tsa;
    Json p = peticion("/no/existe.p12");
    p["tsa"] = tsa.url();
    auto r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo,
              "este documento está protegido: al guardarlo se vuelve a cifrar y la firma dejaría de ser válida. Quita "
              "la protección, firma y protégelo después si hace falta");
    r = invocar("sellar_documento", {{"id", id}, {"tsa", tsa.url()}});
    EXPECT_EQ(r.cuerpo, "este documento está protegido: el sello dejaría de ser válido al volver a cifrarlo al guardar");
    // Covers both orders at once: neither the signing nor the timestamp reached the server.
    EXPECT_FALSE(tsa.alguien());
    // An unknown document is likewise reported ahead of the certificate that does not exist.
    r = invocar("firmar_certificado", {{"id", 999}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id 999");
}

TEST_F(OrdenesFirma, EdicionesDespuesDeFirmar) {
    // Comentar, rellenar y quitar una página de un documento firmado, con las órdenes de
    // siempre: cada paso lo ve la validación, con la página como la cuenta el usuario.
    prueba::PaginaPrueba uno, dos;
    // Two pages take objects 4 to 7, page and content for each, so the form field is object 8. The
    // page has to list it in /Annots for the widget to belong to it.
    uno.extra = "/Annots [8 0 R]";
    const std::string base = prueba::pdf_prueba(
        {uno, dos}, "/AcroForm << /Fields [8 0 R] >>",
        {"<< /FT /Tx /T (nombre) /Type /Annot /Subtype /Widget /Rect [72 600 272 620] /P 4 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>"});
    const std::string raiz = (prueba::pki() / "raiz-rsa.pem").string();
    // Joins the errors and warnings of the first signature, each followed by a bar. Searching for
    // a text that ends in " |" therefore demands that the message stops there, with no further
    // changes listed.
    auto informe = [&](uint32_t id) {
        auto r = invocar("validar_firmas", {{"id", id}, {"raices", {raiz}}, {"enLinea", false}, {"sistema", false}});
        EXPECT_TRUE(r.ok) << r.cuerpo;
        const Json v = Json::parse(r.cuerpo).at(0);
        std::string t;
        for (const auto& l : {v["errores"], v["avisos"]})
            for (const auto& x : l) t += x.get<std::string>() + " | ";
        return t;
    };
    // Being a lambda without a result, it may use ASSERT, but a failure leaves just the lambda and
    // the test goes on with the next step.
    auto paso = [&](const std::string& orden, Json args) {
        auto r = invocar(orden, std::move(args));
        ASSERT_TRUE(r.ok) << orden << ": " << r.cuerpo;
    };
    const Json nota = {{"pagina", 0}, {"tipo", "Nota"}, {"caja", {72, 72, 96, 96}}, {"geometria", "Rectangulo"},
                       {"color", nullptr}, {"contenido", "hola"}, {"autor", "Ana"}, {"opacidad", nullptr},
                       {"grosor", nullptr}, {"estilo", nullptr}, {"relleno", nullptr}, {"extremos", nullptr},
                       {"asunto", nullptr}};
    const std::string mod = "el documento se ha modificado después de esta firma: ";

    const uint32_t id = m_.abrir(base);
    paso("firmar_certificado", {{"id", id}, {"peticion", peticion(p12())}});
    // Right after signing there is nothing behind the signature, so the phrase about later changes
    // must be absent.
    EXPECT_EQ(informe(id).find("después de esta firma"), std::string::npos) << informe(id);
    paso("agregar_anotacion", {{"id", id}, {"nueva", nota}});
    // La nota y su ventana, por su clase y su página; la nota está sobre el «Hola» de la página.
    const std::string anotaciones = "anotaciones (Popup en la página 1; Text en la página 1 que tapa texto de la página)";
    EXPECT_NE(informe(id).find(mod + anotaciones + " |"), std::string::npos) << informe(id);
    paso("rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"nombre", "Ana"})})}});
    // The changes accumulate, and forms are listed before annotations even though the note was
    // added first.
    EXPECT_NE(informe(id).find(mod + "formularios (campo «nombre»), " + anotaciones + " |"), std::string::npos) << informe(id);
    // The order counts pages from zero, so 1 is the second page, and the report calls it page 2.
    paso("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
    // La página, su contenido (7) y el árbol que la tenía.
    EXPECT_NE(informe(id).find(mod + "formularios (campo «nombre»), " + anotaciones +
                               ", objeto 2 0 modificado, objeto 7 0 eliminado, página 2 eliminada (objeto 6) |"),
              std::string::npos)
        << informe(id);

    // Certificación que deja rellenar: rellenar vale; comentar, no.
    const uint32_t cert = m_.abrir(base);
    Json p = peticion(p12());
    p["certificar"] = 2;
    paso("firmar_certificado", {{"id", cert}, {"peticion", p}});
    paso("rellenar_campos", {{"id", cert}, {"valores", Json::array({Json::array({"nombre", "Ana"})})}});
    // At level 2 the filled field is reported as permitted, and the trailing bar confirms that it
    // is the only change.
    EXPECT_NE(informe(cert).find("permitidos por la certificación (P 2): formularios (campo «nombre») |"), std::string::npos)
        << informe(cert);
    // Comentar no cabe en P 2: la orden lo dice hasta que el usuario acepta perder la certificación.
    auto r = invocar("agregar_anotacion", {{"id", cert}, {"nueva", nota}});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.cuerpo.find("CERTIFICACION"), std::string::npos) << r.cuerpo;
    // Acceptance belongs to the document and changes no page by itself: it lets the edit rejected
    // a moment ago go through.
    paso("aceptar_fin_certificacion", {{"id", cert}});
    paso("agregar_anotacion", {{"id", cert}, {"nueva", nota}});
    // Accepting removes the obstacle to editing, not the consequence: the validation now reports
    // the changes as not permitted.
    EXPECT_NE(informe(cert).find("NO permitidos por la certificación (P 2): formularios (campo «nombre»), " + anotaciones + " |"),
              std::string::npos)
        << informe(cert);
}

// Un documento certificado: la primera edición que su nivel P no admite falla con
// "CERTIFICACION" (la ventana pregunta entonces si seguir); aceptado, ya no vuelve a fallar.
// Una firma de aprobación (sin nivel) no pone ninguna traba.
TEST_F(OrdenesFirma, CertificacionPideConfirmar) {
    prueba::PaginaPrueba uno, dos;
    uno.extra = "/Annots [8 0 R]";
    const std::string base = prueba::pdf_prueba(
        {uno, dos}, "/AcroForm << /Fields [8 0 R] >>",
        {"<< /FT /Tx /T (nombre) /Type /Annot /Subtype /Widget /Rect [72 600 272 620] /P 4 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>"});
    const Json nota = {{"pagina", 0}, {"tipo", "Nota"}, {"caja", {72, 72, 96, 96}}, {"geometria", "Rectangulo"},
                       {"color", nullptr}, {"contenido", "hola"}, {"autor", "Ana"}, {"opacidad", nullptr},
                       {"grosor", nullptr}, {"estilo", nullptr}, {"relleno", nullptr}, {"extremos", nullptr},
                       {"asunto", nullptr}};
    struct Edicion {
        const char* orden;
        Json args;
    };
    // The order of this list matters, because the columns of the table below are matched to it by
    // position. The id is missing here and is added for each opened document.
    const std::vector<Edicion> ediciones = {
        {"rellenar_campos", {{"valores", Json::array({Json::array({"nombre", "Ana"})})}}},
        {"agregar_anotacion", {{"nueva", nota}}},
        {"eliminar_paginas", {{"paginas", {1}}}},
        {"firmar_certificado", {{"peticion", peticion(p12())}}},
    };
    struct Caso {
        int nivel;  // 0: firma de aprobación
        std::array<bool, 4> admite;  // por edición, en el orden de arriba
    };
    // Approval allows everything and level 1 nothing. Level 2 allows filling in and signing, level
    // 3 also commenting, and deleting a page is not allowed by any certification level.
    const std::vector<Caso> casos = {
        {0, {true, true, true, true}},
        {1, {false, false, false, false}},
        {2, {true, false, false, true}},
        {3, {true, true, false, true}},
    };
    for (const auto& c : casos)
        for (size_t i = 0; i < ediciones.size(); ++i) {
            SCOPED_TRACE(std::to_string(c.nivel) + " " + ediciones[i].orden);
            // A new document for each pair of level and edit, so that an earlier acceptance does
            // not carry over.
            const uint32_t id = m_.abrir(base);
            Json p = peticion(p12());
            // For level 0 the key is left out altogether, which gives a plain approval signature.
            if (c.nivel) p["certificar"] = c.nivel;
            ASSERT_TRUE(invocar("firmar_certificado", {{"id", id}, {"peticion", p}}).ok);
            const std::string firmado = bytes_de(id);
            Json args = ediciones[i].args;
            args["id"] = id;
            auto r = invocar(ediciones[i].orden, args);
            if (c.admite[i]) {
                EXPECT_TRUE(r.ok) << r.cuerpo;
                continue;
            }
            EXPECT_FALSE(r.ok);
            EXPECT_NE(r.cuerpo.find("CERTIFICACION"), std::string::npos) << r.cuerpo;
            // El fallo no ha cambiado nada.
            EXPECT_EQ(bytes_de(id), firmado);
            ASSERT_TRUE(invocar("aceptar_fin_certificacion", {{"id", id}}).ok);
            // The same call with the same arguments, which now has to pass because of the
            // acceptance.
            r = invocar(ediciones[i].orden, args);
            EXPECT_TRUE(r.ok) << r.cuerpo;
            // Aceptado una vez, tampoco falla la siguiente.
            Json otra = ediciones[(i + 1) % ediciones.size()].args;
            // The following edit in the list, going back to the first after the last. For
            // instance, at level 1 the signing is followed by the filling in, which that level
            // would have refused.
            otra["id"] = id;
            r = invocar(ediciones[(i + 1) % ediciones.size()].orden, otra);
            EXPECT_TRUE(r.ok) << r.cuerpo;
        }
    // Acceptance for a document that is not open is an error, not something silently ignored.
    EXPECT_FALSE(invocar("aceptar_fin_certificacion", {{"id", 999}}).ok);
}

// Un campo de firma a 40 niveles del formulario: la validación lo ve y la ventana también
// (botón e insignia sobre la página). Quitado después del árbol y de la página, la firma sigue
// en el informe como quitada, no desaparece.
TEST_F(OrdenesFirma, FirmaHondaYQuitadaDespues) {
    constexpr int kNiveles = 40;
    // Gives the document and the full name of the field, which joins the names of the levels with
    // dots.
    const auto [base, nombre] = prueba::campo_firma_hondo(kNiveles, "100 100 300 150");
    const uint32_t id = m_.abrir(base);
    Json campos = Json::parse(invocar("campos_firma", {{"id", id}}).cuerpo);
    ASSERT_EQ(campos.size(), 1u) << campos;
    EXPECT_EQ(campos[0]["nombre"], nombre);
    EXPECT_FALSE(campos[0]["firmado"]);
    // One box, so the window has a place on the page to draw its button.
    EXPECT_EQ(campos[0]["cajas"].size(), 1u);
    Json p = peticion(p12());
    p["campo"] = nombre;
    auto r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    campos = Json::parse(invocar("campos_firma", {{"id", id}}).cuerpo);
    ASSERT_EQ(campos.size(), 1u) << campos;
    EXPECT_TRUE(campos[0]["firmado"]);
    const std::string raiz = (prueba::pki() / "raiz-rsa.pem").string();
    // The arguments common to both validations. The id is added in each call because two documents
    // are compared.
    const Json validar{{"raices", {raiz}}, {"enLinea", false}, {"sistema", false}};
    auto informes = [&](uint32_t doc) {
        Json a = validar;
        a["id"] = doc;
        auto v = invocar("validar_firmas", a);
        EXPECT_TRUE(v.ok) << v.cuerpo;
        return Json::parse(v.cuerpo);
    };
    Json v = informes(id);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0]["campo"], nombre);
    EXPECT_EQ(v[0]["estado_integridad"], "correcta");
    EXPECT_TRUE(v[0]["motivo_integridad"].is_null());
    EXPECT_FALSE(v[0]["quitada"]);

    // Una actualización deja el último nivel sin hijos y la página sin /Annots.
    const std::string firmado = bytes_de(id);
    // The update borrows firmado, which therefore stays in scope until the writing is done.
    auto u = brevian::firma::abrir_actualizacion(firmado);
    ASSERT_TRUE(u) << u.error().texto();
    // Replaces the page with one that has no /Annots, closing the route to the field through the
    // page.
    brevian::firma::fijar_crudo(*u, 4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 5 0 R >>");
    // With 40 levels this is object 44, whose parent is 43. Emptying its /Kids closes the route
    // through the form, and the field remains in the file but can no longer be reached from either
    // side.
    brevian::firma::fijar_crudo(*u, 4 + kNiveles, "<< /T (n38) /Parent " + std::to_string(3 + kNiveles) + " 0 R /Kids [] >>");
    auto w = brevian::firma::escribir_actualizacion(std::move(*u));
    ASSERT_TRUE(w) << w.error().texto();
    const uint32_t quitada = m_.abrir(w->bytes);
    // The list of fields describes the current revision, so it is empty, while the validation
    // below still finds the signature in the earlier one.
    EXPECT_TRUE(Json::parse(invocar("campos_firma", {{"id", quitada}}).cuerpo).empty());
    v = informes(quitada);
    ASSERT_EQ(v.size(), 1u) << v;
    EXPECT_EQ(v[0]["campo"], nombre);
    EXPECT_TRUE(v[0]["quitada"]);
    EXPECT_EQ(v[0]["estado"], "NoValida");
    // The signed bytes have not changed, so integrity holds, and the signature is invalid because
    // a later revision took it away.
    EXPECT_TRUE(v[0]["integridad"]);
    EXPECT_EQ(v[0]["errores"][0], "una revisión posterior ha quitado esta firma del documento");
    // The list opens with the number of later revisions, and the detail of what they changed
    // follows.
    EXPECT_EQ(v[0]["cambios"][0], "1 revisión(es) posteriores");
    EXPECT_EQ(v[0]["cambios"][1], "campo «" + nombre + "»: firma quitada");
}

TEST_F(OrdenesFirma, SinConexionConLaTsa) {
    // Un puerto en el que nadie escucha: el fallo dice qué hacer y el documento queda igual.
    const uint32_t id = m_.abrir(prueba::pdf_simple(1));
    const std::string antes = bytes_de(id);
    Json p = peticion(p12());
    // An address on this same machine with no listener refuses the connection at once, so the test
    // depends on no outside network and does not wait.
    p["tsa"] = "http://127.0.0.1:1/";
    auto r = invocar("firmar_certificado", {{"id", id}, {"peticion", p}});
    EXPECT_EQ(r.cuerpo, "No hay conexión con el servidor de sellos de tiempo: firma sin sello o inténtalo más tarde");
    r = invocar("sellar_documento", {{"id", id}, {"tsa", "http://127.0.0.1:1/"}});
    EXPECT_EQ(r.cuerpo, "No hay conexión con el servidor de sellos de tiempo: firma sin sello o inténtalo más tarde");
    // Both orders failed, and neither left a half-written signature or timestamp in the document.
    EXPECT_EQ(bytes_de(id), antes);
}

TEST_F(OrdenesFirma, SelloDeDocumento) {
    const uint32_t id = m_.abrir(prueba::pdf_simple(1));
    prueba::ServidorTsa tsa;
    // Spaces and line breaks around the address are tolerated, as when it is pasted from
    // elsewhere.
    auto r = invocar("sellar_documento", {{"id", id}, {"tsa", "  " + tsa.url("ok") + "\n"}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    Json v = Json::parse(r.cuerpo);
    // Here the reply is the state of the document itself, without the "documento" level that the
    // signing order wraps around it.
    EXPECT_EQ(v["deshacer"], "Marca de hora");
    EXPECT_TRUE(v["modificado"]);
    r = invocar("validar_firmas", {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(Json::parse(r.cuerpo)[0]["tipo"], "Sello de tiempo de documento");
    const std::string antes = bytes_de(id);
    // An address with nothing but spaces passes the type check, being a string, and fails later
    // with a message about the TSA. The document stays with its first timestamp.
    r = invocar("sellar_documento", {{"id", id}, {"tsa", "   "}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo.rfind("TSA ", 0), 0u) << r.cuerpo;
    EXPECT_EQ(bytes_de(id), antes);
}

}  // namespace
