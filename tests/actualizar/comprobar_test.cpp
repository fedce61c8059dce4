// Comprobación: versiones, manifiestos, puntos, firmas del comentario y el camino de la tienda.
#include "src/actualizar/buscar.hpp"
#include "src/actualizar/minisign.hpp"
#include "src/actualizar/ordenes.hpp"
#include "src/actualizar/version.hpp"
#include "tests/actualizar/comun.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace brevian::actualizar;
using namespace prueba;
using brevian::Resultado;
using Textos = std::pair<std::string, std::string>;
using Par = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// The three-part number decides first, and the build only breaks a tie. The expected results hold
// for a running build of 2339: 1.26.1128+2339 is not newer, +2340 is, and 1.25.9999+99999 loses
// however high its build.
TEST(Versiones, ComparacionConLaCompilacion) {
    const auto actual = *leer_version("1.26.1128");
    const std::pair<const char*, bool> casos[] = {
        {"1.26.1129", true},          {"2.0.0", true},
        {"1.27.0-beta.1", true},      {"1.26.1127+9999", false},
        {"1.26.1128", false},         {"1.26.1128+2339", false},
        {"1.26.1128+2340", true},     {"1.26.1128+02340", true},
        {"1.26.1128-rc.1+2400", true}, {"1.26.1128+2340.1", false},
        {"1.26.1128+abc", false},     {"1.26.1128+-5", false},
        {"1.26.1128+4294967295", true}, {"1.26.1128+4294967296", false},
        {"1.25.9999+99999", false},
    };
    // Every text in the table must parse, even with a build such as abc, -5 or 4294967296. Those
    // builds don't fit an unsigned 32-bit number, so the version is accepted as valid but never
    // counts as newer when the three parts are equal.
    for (auto [texto, nueva] : casos) {
        auto o = leer_version(texto);
        ASSERT_TRUE(o) << texto;
        EXPECT_EQ(comparar_version(actual, *o), nueva) << texto;
    }
    // These fail in the parser itself: too few or too many parts, a leading zero in a part, a
    // letter, a suffix sign with nothing after it, or a v prefix.
    for (const char* mala : {"1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3+", "", "v1.2.3"})
        EXPECT_FALSE(leer_version(mala)) << mala;
}

// The text shown to the user drops the pre-release tag and splits off the build. Text that isn't a
// version comes back whole, with an empty build.
TEST(Versiones, TextosMostrados) {
    EXPECT_EQ(textos_version("1.27.0-rc.1+100"), Textos("1.27.0", "100"));
    EXPECT_EQ(textos_version("1.27.0"), Textos("1.27.0", ""));
    EXPECT_EQ(textos_version("raro"), Textos("raro", ""));
    // The first number holds year and month as yymm, and the second counts minutes from the start
    // of the month. For 40299, 27 * 1440 = 38880 leaves 1419 minutes, so it is day 28 at 23:39,
    // which gives 1.26.1128 and 2339. Month and day are joined as one number, so January 1st reads
    // 101 and not 0101.
    const std::tuple<std::uint16_t, std::uint16_t, const char*, const char*> paquetes[] = {
        {2611, 40299, "1.26.1128", "2339"}, {2612, 0, "1.26.1201", "0000"},
        {2601, 1439, "1.26.101", "2359"},   {0, 0, "1.0.1", "0000"},
        {2611, 38819, "1.26.1127", "2259"},
    };
    for (auto [menor, build, v, b] : paquetes)
        EXPECT_EQ(version_de_paquete(menor, build), Textos(v, b)) << menor << " " << build;
}

// Placeholders are replaced both as plain braces and as %7B%7B...%7D%7D, since an address may
// already have been percent-encoded. The last argument fills bundle_type.
TEST(Puntos, MarcadoresSustituidosTambienCodificados) {
    EXPECT_EQ(direccion_punto("https://s/{{target}}/{{arch}}/%7B%7Bbundle_type%7D%7D?v={{current_version}}&t=%7B%7Btarget%7D%7D",
                              "1.26.1128", "tgz"),
              "https://s/linux/x86_64/tgz?v=1.26.1128&t=linux");
}

// Each test gets a fresh p. llenar() puts version 9.9.9 in it, a value no manifest here publishes,
// so a test can tell whether a search replaced, cleared or kept what was pending.
struct Comprobacion : ::testing::Test {
    brevian::app::Pendiente p;
    // On Linux this has no package identity, so buscar() goes through the manifest points and not
    // through the store.
    std::shared_ptr<IdentidadPaquete> sin_identidad = identidad_paquete();

    auto buscar(const AjustesActualizador& a) { return buscar_actualizacion(p, *sin_identidad, a); }
    void llenar() {
        brevian::app::ActualizacionPendiente a;
        a.version = "9.9.9";
        p.valor = a;
    }
};

TEST_F(Comprobacion, UnaVersionNuevaQuedaPendiente) {
    auto url = publicar_manifiesto("bueno.json", kVersionNueva, servidor().url("paquete.tgz"), firma_buena());
    auto r = buscar(ajustes_prueba({url}));
    ASSERT_TRUE(r) << r.error().texto();
    // Two layers are checked: r says the search worked, and *r says it found something. A search
    // that works but finds no update gives an empty *r.
    ASSERT_TRUE(*r);
    EXPECT_EQ(brevian::app::json::a_json(**r),
              R"({"tienda":false,"version":"1.27.0","build":"2400","notas":"<b>Mejoras</b>","actual":"1.26.1128","build_actual":"2339"})");
    ASSERT_TRUE(p.valor);
    // What is pending keeps the package address and the full version with its build, while the
    // JSON for the interface carries version and build apart and no address.
    EXPECT_EQ(p.valor->url, servidor().url("paquete.tgz"));
    EXPECT_EQ(p.valor->version, kVersionNueva);
}

// Both answers, a manifest with the running version and build and a 204, are successes without an
// update. p is filled before each round, so finding it empty proves the search cleared it.
TEST_F(Comprobacion, SinVersionNuevaONo204VaciaLoPendiente) {
    auto viejo = publicar_manifiesto("viejo.json", "1.26.1128+2339", servidor().url("paquete.tgz"), firma_buena());
    for (const auto& url : {viejo, servidor().url("estado/204")}) {
        llenar();
        // Tras un 204 no se prueba el siguiente punto.
        auto r = buscar(ajustes_prueba({url, servidor().url("estado/500")}));
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_FALSE(*r);
        EXPECT_FALSE(p.valor);
    }
}

// The first point answers with an error status and the second publishes 1.27, which has two parts
// and doesn't parse as a version. Neither ends the search, so the third point supplies the result.
TEST_F(Comprobacion, UnPuntoQueFallaPasaAlSiguiente) {
    auto bueno = publicar_manifiesto("bueno2.json", kVersionNueva, servidor().url("paquete.tgz"), firma_buena());
    escribir(entorno().www / "roto.json", R"({"version":"1.27","platforms":{}})");
    auto r = buscar(ajustes_prueba({servidor().url("estado/500"), servidor().url("roto.json"), bueno}));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(*r);
}

// A failed search, unlike one that finds nothing new, must leave the pending update alone. Each
// row breaks one thing and names the message it must cause.
TEST_F(Comprobacion, FallosQueDejanLoPendienteComoEstaba) {
    auto& e = entorno();
    const std::string url = servidor().url("paquete.tgz");
    escribir(e.www / "fecha.json", R"({"version":"1.27.0","pub_date":"ayer","url":"https://x/p","signature":"x"})");
    escribir(e.www / "no-json.json", "<html>");
    // Each special signature goes to its own output file. With the default name it would overwrite
    // paquete.tgz.minisig, which firma_buena() reads again on each call.
    const std::string otra = e.firmar("paquete.tgz", "version:" + kVersionNueva, "sk2", "otra.minisig");
    const std::string sin_version = e.firmar("paquete.tgz", "timestamp:1", "sk", "sv.minisig");
    const std::string vieja = e.firmar("paquete.tgz", "version:1.26.1000", "sk", "vj.minisig");
    // El comentario de confianza cambiado después de firmar.
    std::string editada = leer(e.www / "paquete.tgz.minisig");
    // The 14 characters replaced are exactly version:1.27.0, so +2400 stays and the comment reads
    // version:1.27.1+2400. The m3 manifest announces that same version, so the version check would
    // pass and only the signature over the comment can reject it.
    editada.replace(editada.find("version:1.27.0"), 14, "version:1.27.1");
    const std::tuple<const char*, std::string, std::string> casos[] = {
        {"sin plataforma", publicar_manifiesto("m1.json", kVersionNueva, url, firma_buena(), "windows-x86_64"),
         "el manifiesto no tiene paquete para linux-x86_64"},
        {"fecha mala", servidor().url("fecha.json"), "la fecha de publicación del manifiesto no es válida"},
        {"no es JSON", servidor().url("no-json.json"), "el manifiesto no es un objeto JSON"},
        {"otra clave", publicar_manifiesto("m2.json", kVersionNueva, url, otra), "la firma es de otra clave"},
        {"comentario editado", publicar_manifiesto("m3.json", "1.27.1+2400", url, Entorno::motor_b64(editada)),
         "el comentario de confianza de la firma no es válido"},
        {"sin versión firmada", publicar_manifiesto("m4.json", kVersionNueva, url, sin_version),
         "la firma no nombra la versión para la que se hizo"},
        {"versión firmada vieja", publicar_manifiesto("m5.json", kVersionNueva, url, vieja),
         "la firma es de la versión 1.26.1000, no de la 1.27.0+2400"},
        {"paquete por http", publicar_manifiesto("m6.json", kVersionNueva, "http://127.0.0.1/p.tgz", firma_buena()),
         "el paquete no se sirve por https: http://127.0.0.1/p.tgz"},
    };
    for (const auto& [caso, punto, esperado] : casos) {
        // Refilled for each row, so that one row can't hide a loss caused by another.
        llenar();
        auto r = buscar(ajustes_prueba({punto}));
        ASSERT_FALSE(r) << caso;
        // Only a fragment is compared, because the message may carry more text around it.
        EXPECT_NE(r.error().texto().find(esperado), std::string::npos) << caso << ": " << r.error().texto();
        ASSERT_TRUE(p.valor) << caso;
        EXPECT_EQ(p.valor->version, "9.9.9") << caso;
    }
}

// The manifest is a good one, so the failures must come from the way it is reached: an authority
// list left empty, a plain http point, and the a-http route.
TEST_F(Comprobacion, SoloHttpsConAutoridadConocida) {
    auto url = publicar_manifiesto("bueno3.json", kVersionNueva, servidor().url("paquete.tgz"), firma_buena());
    auto sin_ca = ajustes_prueba({url});
    sin_ca.ca.clear();
    auto http = ajustes_prueba({"http://127.0.0.1:1/latest.json"});
    auto redir = ajustes_prueba({servidor().url("a-http/bueno3.json")});
    for (const auto& a : {sin_ca, http, redir}) {
        auto r = buscar(a);
        EXPECT_FALSE(r) << a.puntos[0];
    }
}

TEST_F(Comprobacion, ManifiestoDemasiadoGrande) {
    auto a = ajustes_prueba({servidor().url("infinito")});
    // A small cap lets the test hit the limit after a few kilobytes, and the message must quote
    // the configured number.
    a.tope_manifiesto = 4096;
    auto r = buscar(a);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().texto().find("el manifiesto pasa de 4096 bytes"), std::string::npos) << r.error().texto();
}

// Covers both minisign formats. By default the program signs a hash of the file, and with -l it
// signs the contents directly, so prehash must be true just when extra is empty.
TEST(Minisign, FirmaDirectaYConResumen) {
    auto& e = entorno();
    escribir(e.www / "pequeno.bin", "contenido firmado");
    for (const std::string extra : {"", "-l"}) {
        auto b64 = e.firmar("pequeno.bin", "version:1", "sk", "", extra);
        auto clave = leer_clave_minisign(e.clave);
        auto firma = leer_firma_minisign(b64);
        ASSERT_TRUE(clave && firma);
        EXPECT_EQ(firma->prehash, extra.empty());
        int fd = ::open((e.www / "pequeno.bin").c_str(), O_RDONLY);
        EXPECT_TRUE(verificar_paquete(*clave, *firma, fd)) << extra;
        ::close(fd);
        // Same length as the signed file, with one letter changed to upper case, so the content is
        // the only thing that can make the check fail.
        escribir(e.t / "cambiado.bin", "contenido firmadO");
        fd = ::open((e.t / "cambiado.bin").c_str(), O_RDONLY);
        auto r = verificar_paquete(*clave, *firma, fd);
        ::close(fd);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), "la firma del paquete no es válida");
    }
    EXPECT_FALSE(leer_clave_minisign("no es base64!"));
    // The public key is valid Base64 but doesn't have the shape of a signature, so decoding alone
    // must not be enough.
    EXPECT_FALSE(leer_firma_minisign(e.clave));
}

// Identidad de paquete falsa: respuestas fijas y registro de lo que se le pide.
struct TiendaFalsa final : IdentidadPaquete {
    // A success holding an empty pair means there is no update, a success with a pair gives the
    // numbers of the package found, and an unexpected is a failed query.
    Resultado<Par> buscar = Par{};
    Resultado<FinTienda> fin = FinTienda::Completada;
    // Tells a cancelled installation, which must not open the page, from a failed one, which must.
    int paginas_abiertas = 0;
    bool tiene_identidad() const override { return true; }
    Resultado<Par> buscar_actualizacion_tienda() override { return buscar; }
    Resultado<FinTienda> instalar_actualizacion_tienda() override { return fin; }
    void abrir_descargas_tienda() override { ++paginas_abiertas; }
};

// The store path answers from the identity object alone. In all three outcomes p keeps its 9.9.9,
// because the store handles its own download and nothing has to be kept for a later step.
TEST(Tienda, ComprobacionSinTocarLoPendiente) {
    brevian::app::Pendiente p;
    brevian::app::ActualizacionPendiente pendiente;
    pendiente.version = "9.9.9";
    p.valor = pendiente;
    TiendaFalsa t;
    AjustesActualizador a;  // sin puntos: la tienda no los usa
    auto r = buscar_actualizacion(p, t, a);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r);
    // These numbers decode to 1.26.1128 and 2339, the same as the running version, and the result
    // is still an update: the store's answer is taken as it is, without comparing versions.
    t.buscar = std::optional(std::pair<std::uint16_t, std::uint16_t>{2611, 40299});
    r = buscar_actualizacion(p, t, a);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(brevian::app::json::a_json(**r),
              R"({"tienda":true,"version":"1.26.1128","build":"2339","notas":null,"actual":"1.26.1128","build_actual":"2339"})");
    // The store's own error text must reach the caller unchanged.
    t.buscar = std::unexpected(brevian::Error("Clase no registrada (0x80040154)"));
    r = buscar_actualizacion(p, t, a);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "Clase no registrada (0x80040154)");
    EXPECT_EQ(p.valor->version, "9.9.9");
}

// p stays empty throughout and e has no callbacks set by the test, since the store path needs
// neither a pending update nor the steps of the package installer.
TEST(Tienda, InstalacionCompletaCanceladaOFallida) {
    brevian::app::Pendiente p;
    TiendaFalsa t;
    EntornoInstalacion e;
    auto r = instalar_actualizacion(p, t, e);
    ASSERT_TRUE(r);
    // Success here is an empty optional: there is no message to show.
    EXPECT_FALSE(*r);
    // Cancelar no cuenta como éxito.
    t.fin = FinTienda::Cancelada;
    r = instalar_actualizacion(p, t, e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "Se ha cancelado la instalación de la actualización en Microsoft Store.");
    EXPECT_EQ(t.paginas_abiertas, 0);
    // Any text from the store is kept and a sentence saying that the page was opened is added
    // after it. The counter ends at 1 over the three calls, so only this one opened it.
    t.fin = std::unexpected(brevian::Error("No hay ninguna actualización pendiente en Microsoft Store."));
    r = instalar_actualizacion(p, t, e);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(),
              "No hay ninguna actualización pendiente en Microsoft Store. Se ha abierto Microsoft Store para que la "
              "instales desde Descargas y actualizaciones.");
    EXPECT_EQ(t.paginas_abiertas, 1);
}

// The tests that pass the real identidad_paquete() rely on this to reach the manifest path.
TEST(Tienda, EnLinuxNoHayIdentidad) { EXPECT_FALSE(identidad_paquete()->tiene_identidad()); }

// Sin dirección o sin clave (una copia construida por uno mismo) no se pide nada a ningún
// servidor: falla con la frase que lo explica y lo pendiente queda como estaba.
TEST(Ajustes, SinDireccionOSinClaveNoSeBusca) {
    // The last column is what configuradas must return. It looks at whether address and key are
    // given, not at whether the key can be used: the short text in the last row is enough.
    const std::tuple<const char*, std::vector<std::string>, std::string, bool> casos[] = {
        {"nada", {}, "", false},
        {"sin clave", {"https://127.0.0.1:9/latest.json"}, "", false},
        {"sin dirección", {}, "RWQ=", false},
        {"dirección vacía", {""}, "RWQ=", false},
        {"las dos", {"https://127.0.0.1:9/latest.json"}, "RWQ=", true},
    };
    for (const auto& [caso, puntos, clave, si] : casos) {
        AjustesActualizador a;
        a.puntos = puntos;
        a.clave_publica = clave;
        EXPECT_EQ(configuradas(a), si) << caso;
        // The complete row stops here, since going on would try to connect to its address.
        if (si) continue;
        brevian::app::Pendiente p;
        p.valor = brevian::app::ActualizacionPendiente{};
        p.valor->version = "9.9.9";
        auto r = buscar_actualizacion(p, *identidad_paquete(), a);
        ASSERT_FALSE(r) << caso;
        EXPECT_EQ(r.error().texto(), kSinConfigurar) << caso;
        ASSERT_TRUE(p.valor) << caso;
    }
}

}  // namespace
