#include <gtest/gtest.h>

#include <chrono>

#include "motor/firma/actualizacion.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/firmas_documento.hpp"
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

std::string firmar(const std::string& base, const std::string& quien) {
    auto f = abrir_firmante_archivo(srv().leer(quien + ".p12"), "clave");
    if (!f) throw std::runtime_error(f.error().texto());
    auto r = firmar_pdf(base, **f, OpcionesFirma{});
    if (!r) throw std::runtime_error(r.error().texto());
    return *r;
}

std::size_t cuenta(std::string_view s, std::string_view que) {
    std::size_t n = 0;
    for (auto p = s.find(que); p != std::string_view::npos; p = s.find(que, p + 1)) ++n;
    return n;
}

// qpdf no ve fallos y pdfsig sigue dando las firmas por válidas.
void comprobar_externos(const std::string& pdf, std::size_t firmas) {
    prueba::Temporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto c = ejecutar("qpdf --check " + q((t / "a.pdf").string()));
    EXPECT_EQ(c.rc, 0) << c.texto;
    auto s = ejecutar("pdfsig " + q((t / "a.pdf").string()));
    EXPECT_EQ(cuenta(s.texto, "Signature is Valid."), firmas) << s.texto;
}

}  // namespace

TEST(Ltv, AlmacenConYSinRed) {
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    EXPECT_EQ(texto_de(anadir_ltv(base, DatosLtv{}, nullptr)), "el documento no tiene firmas");
    const std::string firmado = firmar(base, "firmante");

    // Sin red: certificados y una entrada /VRI sin revocación.
    auto sin_red = anadir_ltv(firmado, DatosLtv{}, nullptr);
    ASSERT_TRUE(sin_red) << sin_red.error().texto();
    EXPECT_EQ(texto_informe_ltv(sin_red->second),
              R"(InformeLtv { firmas: 1, certificados: 3, ocsps: 0, crls: 0, sin_revocacion: ["Firmante vigente", "Intermedia revocacion"] })");
    const std::string nuevo = sin_red->first.substr(firmado.size());
    EXPECT_TRUE(sin_red->first.starts_with(firmado));
    EXPECT_EQ(cuenta(nuevo, "/Type /VRI/Cert ["), 1u) << nuevo;
    EXPECT_EQ(cuenta(nuevo, "/OCSP"), 0u);

    // Con red: una respuesta OCSP por eslabón; validada luego sin red, con LTV y sin avisos
    // de revocación.
    auto con_red = anadir_ltv(firmado, DatosLtv{}, &kLocal);
    ASSERT_TRUE(con_red) << con_red.error().texto();
    EXPECT_EQ(texto_informe_ltv(con_red->second),
              "InformeLtv { firmas: 1, certificados: 3, ocsps: 2, crls: 0, sin_revocacion: [] }");
    comprobar_externos(con_red->first, 1);
    OpcionesValidacion op;
    op.raices = {*decodificar_certificado(srv().leer("raiz.der"))};
    auto v = validar_firmas_pdf(con_red->first, op);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->at(0).ltv);
    EXPECT_EQ(v->at(0).errores.size(), 0u);
    for (const auto& a : v->at(0).avisos) EXPECT_EQ(a.find("revocación"), std::string::npos) << a;

    // Otra vez sin red: reutiliza lo guardado, sin flujos nuevos, y sustituye la entrada /VRI.
    auto otra = anadir_ltv(con_red->first, DatosLtv{}, nullptr);
    ASSERT_TRUE(otra);
    EXPECT_EQ(texto_informe_ltv(otra->second), texto_informe_ltv(con_red->second));
    const std::string tras = otra->first.substr(con_red->first.size());
    EXPECT_EQ(cuenta(tras, "stream"), 0u) << tras;
    auto doc = pdf::cargar(otra->first);
    const auto* vri = doc->diccionario(*doc->diccionario(*doc->catalogo()->obtener("DSS"))->obtener("VRI"));
    ASSERT_TRUE(vri);
    EXPECT_EQ(vri->size(), 1u);
    comprobar_externos(otra->first, 1);

    // Revocado: la respuesta se guarda igual. Dos firmas con la misma cadena comparten los
    // certificados; la intermedia se pregunta una vez por firma (cada respuesta con su nonce).
    auto dos = anadir_ltv(firmar(firmar(base, "revocado"), "firmante"), DatosLtv{}, &kLocal);
    ASSERT_TRUE(dos) << dos.error().texto();
    EXPECT_EQ(texto_informe_ltv(dos->second),
              "InformeLtv { firmas: 2, certificados: 4, ocsps: 4, crls: 0, sin_revocacion: [] }");
    auto doc2 = pdf::cargar(dos->first);
    EXPECT_EQ(leer_dss(*doc2).certificados.size(), 4u);
}

TEST(Ltv, ListaGuardadaAparteSeConserva) {
    const std::string firmado = firmar(prueba::pdf_prueba({prueba::PaginaPrueba{}}), "firmante");
    // Un /DSS previo con /Certs como array aparte que guarda un flujo ajeno.
    auto u = abrir_actualizacion(firmado);
    ASSERT_TRUE(u);
    fijar_crudo(*u, 50, prueba::flujo("certificado antiguo"));
    fijar_crudo(*u, 51, "[50 0 R]");
    fijar_crudo(*u, 52, "<< /Type /DSS /Certs 51 0 R >>");
    auto catalogo = diccionario_de(*u, {1, 0});
    ASSERT_TRUE(catalogo);
    catalogo->fijar("DSS", pdf::Objeto(pdf::IdObjeto{52, 0}));
    fijar_objeto(*u, {1, 0}, pdf::Objeto(std::move(*catalogo)));
    auto w = escribir_actualizacion(std::move(*u));
    ASSERT_TRUE(w);
    auto r = anadir_ltv(w->bytes, DatosLtv{}, nullptr);
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = pdf::cargar(r->first);
    const auto certs = leer_dss(*doc).certificados;
    ASSERT_EQ(certs.size(), 4u);
    EXPECT_EQ(certs[0], "certificado antiguo");

    InformeLtv i;
    i.sin_revocacion = {"Ana \"la\" \\ B", "tab\tfin\x01"};
    EXPECT_EQ(texto_informe_ltv(i),
              R"(InformeLtv { firmas: 0, certificados: 0, ocsps: 0, crls: 0, sin_revocacion: ["Ana \"la\" \\ B", "tab\tfin\u{1}"] })");
    EXPECT_EQ(texto_fallo_ltv(Error("el documento no tiene firmas")),
              "No se pudo añadir la información LTV: el documento no tiene firmas");
}

TEST(Ltv, SinRedUnaHoraDespues) {
    // Lo guardado se juzga por cuándo se emitió frente a la hora de la firma (la del sello, o la
    // declarada), no frente a ahora: una respuesta OCSP sin nextUpdate sigue valiendo una hora
    // más tarde, con sello o sin él, y las CRL guardadas también.
    prueba::ServidorTsa servidor_tsa;
    ConfigTsa tsa;
    tsa.url = servidor_tsa.url("ok");
    const std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    DatosLtv crls;
    crls.crls = {srv().leer("crl/inter.crl"), srv().leer("crl/raiz.crl")};
    struct Caso {
        std::string nombre;
        const ClienteTsa* tsa;
        DatosLtv datos;
        const ClienteHttp* cliente;
        std::string informe;
    };
    for (const Caso& c : std::vector<Caso>{
             {"OCSP, sin sello", nullptr, {}, &kLocal, "ocsps: 2, crls: 0, sin_revocacion: []"},
             {"OCSP, con sello", &tsa, {}, &kLocal, R"(ocsps: 2, crls: 0, sin_revocacion: ["TSA de pruebas"])"},
             {"CRL, sin sello", nullptr, crls, nullptr, "ocsps: 0, crls: 2, sin_revocacion: []"},
         }) {
        auto f = abrir_firmante_archivo(srv().leer("firmante.p12"), "clave");
        ASSERT_TRUE(f);
        OpcionesFirma of;
        of.tsa = c.tsa;
        auto firmado = firmar_pdf(base, **f, of);
        ASSERT_TRUE(firmado) << c.nombre << ": " << firmado.error().texto();
        auto ltv = anadir_ltv(*firmado, c.datos, c.cliente);
        ASSERT_TRUE(ltv) << c.nombre << ": " << ltv.error().texto();
        EXPECT_NE(texto_informe_ltv(ltv->second).find(c.informe), std::string::npos) << c.nombre << ": " << texto_informe_ltv(ltv->second);
        OpcionesValidacion op;
        op.raices = {*decodificar_certificado(srv().leer("raiz.der"))};
        op.instante = segundos_desde_1970(std::chrono::system_clock::now()) + 3600;
        auto v = validar_firmas_pdf(ltv->first, op);
        ASSERT_TRUE(v);
        const auto& r = v->at(0);
        EXPECT_TRUE(r.ltv) << c.nombre;
        EXPECT_EQ(r.errores.size(), 0u) << c.nombre;
        for (const auto& a : r.avisos) EXPECT_EQ(a.find("revocación"), std::string::npos) << c.nombre << ": " << a;
        EXPECT_EQ(r.estado, EstadoFirma::ValidaConAvisos) << c.nombre;
    }
}
