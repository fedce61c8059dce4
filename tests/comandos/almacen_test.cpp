// El almacén de certificados del sistema por el despachador: bases NSS temporales de
// tests/comandos/almacen.sh (una vacía, una con contraseña vacía y, si hay softhsm2, un token
// con PIN), la lista con sus filtros, la firma con la clave de la base y la del token.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "motor/firma/almacen.hpp"
#include "motor/firma/resumen.hpp"
#include "src/estado_motor.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

const fs::path& bases() {
    static prueba::Temporal t;
    static bool hechas = [] {
        auto s = prueba::ejecutar("bash " + prueba::q(prueba::kFuente + "/tests/comandos/almacen.sh") + " " +
                                  prueba::q(t.dir().string()) + " " + prueba::q(prueba::pki().string()));
        if (s.rc != 0) throw std::runtime_error("almacen.sh: " + s.texto);
        return true;
    }();
    (void)hechas;
    return t.dir();
}

// Huella en hexadecimal del certificado PEM, según openssl.
std::string huella_openssl(const fs::path& pem) {
    auto s = prueba::ejecutar("openssl x509 -noout -fingerprint -sha1 -in " + prueba::q(pem.string()));
    std::string h;
    for (char c : s.texto.substr(s.texto.find('=') + 1))
        if (std::isxdigit(static_cast<unsigned char>(c))) h += c;
    return h;
}

// PIN guionizado: responde las entradas en orden (nullopt = Cancelar) y apunta las preguntas.
struct PinGuion {
    std::mutex m;
    std::vector<std::optional<std::string>> respuestas;
    std::vector<std::pair<std::string, bool>> preguntas;
};
PinGuion& guion() {
    static PinGuion g;
    return g;
}

class Almacen : public ::testing::Test {
protected:
    void SetUp() override {
        bases();
        ::setenv("SOFTHSM2_CONF", (bases() / "softhsm2.conf").c_str(), 1);
        brevian::firma::fijar_pedir_pin([](const std::string& token, bool reintento) -> std::optional<std::string> {
            auto& g = guion();
            std::lock_guard l(g.m);
            g.preguntas.emplace_back(token, reintento);
            if (g.respuestas.empty()) return std::nullopt;
            auto r = g.respuestas.front();
            g.respuestas.erase(g.respuestas.begin());
            return r;
        });
        m_.iniciar();
    }
    void TearDown() override {
        brevian::firma::fijar_pedir_pin(nullptr);
        ::unsetenv("BREVIAN_NSSDB");
    }
    void base(const std::string& nombre) { ::setenv("BREVIAN_NSSDB", (bases() / nombre).c_str(), 1); }
    void pines(std::vector<std::optional<std::string>> r) {
        std::lock_guard l(guion().m);
        guion().respuestas = std::move(r);
        guion().preguntas.clear();
    }
    std::vector<std::pair<std::string, bool>> preguntas() {
        std::lock_guard l(guion().m);
        return guion().preguntas;
    }

    prueba::Respondida invocar(const std::string& n, Json a = Json::object()) {
        return prueba::invocar(m_.ctx, n, std::move(a));
    }
    Json lista() {
        auto r = invocar("certificados_sistema");
        EXPECT_TRUE(r.ok) << r.cuerpo;
        return r.ok ? Json::parse(r.cuerpo) : Json::array();
    }
    Json peticion(const std::string& id) const {
        return {{"origen", "almacen"}, {"id", id}, {"contrasena", nullptr}, {"pagina", 0}, {"ltv", false},
                {"aspecto", "invisible"}};
    }
    std::string bytes_de(uint32_t id) {
        return ejecutar_en_motor(*m_.motor, [id](EstadoMotor& e) -> brevian::Resultado<std::string> {
                   BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
                   return d->bytes();
               }).get().value();
    }
    // Firma con el certificado `id` y comprueba el resultado con nuestra validación y pdfsig.
    void firmar_y_comprobar(const std::string& id, const std::string& tipo) {
        const uint32_t doc = m_.abrir(prueba::pdf_simple(1));
        auto r = invocar("firmar_certificado", {{"id", doc}, {"peticion", peticion(id)}});
        ASSERT_TRUE(r.ok) << tipo << ": " << r.cuerpo;
        const std::string raiz = (prueba::pki() / ("raiz-" + tipo + ".pem")).string();
        r = invocar("validar_firmas", {{"id", doc}, {"raices", {raiz}}, {"enLinea", false}, {"sistema", false}});
        ASSERT_TRUE(r.ok) << r.cuerpo;
        Json v = Json::parse(r.cuerpo);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0]["firmante"], "Ana Garcia " + tipo);
        EXPECT_TRUE(v[0]["integridad"]) << v[0];
        EXPECT_TRUE(v[0]["firma_valida"]) << v[0];
        // La intermedia viene de la cadena que da la base, no del documento.
        EXPECT_TRUE(v[0]["cadena_confiable"]) << v[0];
        EXPECT_TRUE(v[0]["estado"] == "Valida" || v[0]["estado"] == "ValidaConAvisos") << v[0];
        const fs::path archivo = t_.dir() / ("almacen-" + tipo + ".pdf");
        prueba::escribir(archivo, bytes_de(doc));
        auto s = prueba::ejecutar("pdfsig " + prueba::q(archivo.string()));
        EXPECT_NE(s.texto.find("Signature is Valid"), std::string::npos) << s.texto;
    }

    prueba::MotorDePrueba m_;
    prueba::Temporal t_;
};

TEST_F(Almacen, ListaConFiltros) {
    base("vacia");
    EXPECT_EQ(lista(), Json::array());

    // Solo los que tienen clave, están vigentes, pueden firmar y tienen una clave admitida.
    base("nss");
    Json v = lista();
    std::map<std::string, Json> por_nombre;
    for (auto& e : v) por_nombre[e["nombre"].get<std::string>()] = e;
    ASSERT_EQ(v.size(), 3u) << v.dump();
    ASSERT_EQ(por_nombre.size(), 3u) << v.dump();
    for (const char* t : {"rsa", "p256"}) {
        const Json& e = por_nombre["Ana Garcia " + std::string(t)];
        EXPECT_EQ(e["origen"], "almacen");
        EXPECT_EQ(e["emisor"], "Intermedia " + std::string(t));
        EXPECT_EQ(e["id"], huella_openssl(prueba::pki() / ("firmante-" + std::string(t) + ".pem")));
        EXPECT_NE(e["dn"].get<std::string>().find("Ana Garcia"), std::string::npos);
    }
    EXPECT_EQ(por_nombre["correo"]["id"], huella_openssl(bases() / "correo.pem"));

    // Una base que no existe es un error; la de omisión que falta, ninguna.
    ::setenv("BREVIAN_NSSDB", (bases() / "no-existe").c_str(), 1);
    auto r = invocar("certificados_sistema");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo.rfind("no se pudo abrir el almacén de certificados del sistema: sql:", 0), 0u) << r.cuerpo;
    ::unsetenv("BREVIAN_NSSDB");
    const char* casa = std::getenv("HOME");
    const std::string antes = casa ? casa : "";
    ::setenv("HOME", t_.dir().c_str(), 1);
    EXPECT_EQ(lista(), Json::array());
    r = invocar("firmar_certificado", {{"id", m_.abrir(prueba::pdf_simple(1))}, {"peticion", peticion(std::string(40, 'A'))}});
    EXPECT_EQ(r.cuerpo, "no hay ningún certificado con esa huella en el almacén de certificados del sistema");
    ::setenv("HOME", antes.c_str(), 1);
    EXPECT_TRUE(preguntas().empty());
}

TEST_F(Almacen, FirmaConLaClaveDeLaBase) {
    base("nss");
    for (const char* t : {"rsa", "p256"}) firmar_y_comprobar(huella_openssl(prueba::pki() / ("firmante-" + std::string(t) + ".pem")), t);
    // Huellas que no están o no son 40 cifras: el documento no cambia.
    const uint32_t doc = m_.abrir(prueba::pdf_simple(1));
    const std::string antes = bytes_de(doc);
    const std::string caducado = huella_openssl(bases() / "caducado.pem");
    for (const std::string& id : {std::string(40, '0'), caducado.substr(0, 38), caducado + "00", std::string("zz") + caducado.substr(2)}) {
        auto r = invocar("firmar_certificado", {{"id", doc}, {"peticion", peticion(id)}});
        EXPECT_EQ(r.cuerpo, "no hay ningún certificado con esa huella en el almacén de certificados del sistema") << id;
    }
    EXPECT_EQ(bytes_de(doc), antes);
    EXPECT_TRUE(preguntas().empty());
}

TEST_F(Almacen, TokenConPin) {
    if (!fs::exists(bases() / "hsm")) GTEST_SKIP() << "softhsm2 no está instalado";
    base("hsm");
    pines({});
    Json v = lista();
    ASSERT_EQ(v.size(), 1u) << v.dump();
    EXPECT_EQ(v[0]["nombre"], "Ana Garcia p384");
    const std::string id = v[0]["id"];
    EXPECT_EQ(id, huella_openssl(prueba::pki() / "firmante-p384.pem"));
    // Listar no pide el PIN.
    EXPECT_TRUE(preguntas().empty());

    // Cancelar el PIN no firma ni cambia nada.
    const uint32_t doc = m_.abrir(prueba::pdf_simple(1));
    const std::string antes = bytes_de(doc);
    pines({std::nullopt});
    auto r = invocar("firmar_certificado", {{"id", doc}, {"peticion", peticion(id)}});
    EXPECT_EQ(r.cuerpo, "no se pudo firmar: el sistema no ha dado acceso a la clave privada del certificado: se ha "
                        "cancelado la petición del PIN");
    EXPECT_EQ(bytes_de(doc), antes);
    auto p = preguntas();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0], std::make_pair(std::string("Tarjeta de prueba"), false));

    // Tres PIN malos: se deja de preguntar.
    pines({"0000", "1111", "2222", "1234"});
    r = invocar("firmar_certificado", {{"id", doc}, {"peticion", peticion(id)}});
    EXPECT_EQ(r.cuerpo, "no se pudo firmar: el sistema no ha dado acceso a la clave privada del certificado: PIN incorrecto");
    EXPECT_EQ(preguntas().size(), 3u);
    EXPECT_EQ(bytes_de(doc), antes);

    // Uno malo y el bueno: la segunda pregunta avisa del fallo y la firma vale.
    pines({"0000", "1234"});
    firmar_y_comprobar(id, "p384");
    p = preguntas();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_FALSE(p[0].second);
    EXPECT_TRUE(p[1].second);
}

}  // namespace
