// Instalación: descarga con tope y avisos de progreso, verificación, instalación desde el
// descriptor verificado, árbol del usuario y reinicio.
#include <fcntl.h>
#include <unistd.h>

#include "src/actualizar/minisign.hpp"
#include "src/actualizar/ordenes.hpp"
#include "src/actualizar/paquete.hpp"
#include "tests/actualizar/comun.hpp"

namespace {

using namespace brevian::actualizar;
using namespace prueba;
using brevian::app::ActualizacionPendiente;
using brevian::app::ProgresoActualizacion;

// By default this is what a successful search of the good package would leave. The settings carry
// no points because installing goes straight to u.url, and they still bring the key and authority
// needed to download and verify.
ActualizacionPendiente pendiente_de(const std::string& ruta, std::string firma = firma_buena(),
                                    std::string version = kVersionNueva) {
    ActualizacionPendiente u;
    u.version = std::move(version);
    u.actual = "1.26.1128";
    u.url = servidor().url(ruta);
    u.firma = std::move(firma);
    u.ajustes = ajustes_prueba({});
    return u;
}

// Both the size in the manifest and the package cap are reported with this same text, so the
// failure table uses it for both.
std::string formatear_tope(std::uint64_t n) { return "el paquete pasa de " + std::to_string(n) + " bytes"; }

// Reads from the descriptor's current position, without rewinding, until the end or an error. If
// the installer handed over a descriptor already read to the end, the result would be empty and
// the comparison with the package would fail.
std::string leer_fd(int fd) {
    std::string r;
    char b[65536];
    for (ssize_t n; (n = ::read(fd, b, sizeof b)) > 0;) r.append(b, static_cast<std::size_t>(n));
    return r;
}

// Entorno falso: guarda lo que lee el paso de instalación y cuenta los reinicios.
struct Instalacion : ::testing::Test {
    brevian::app::Pendiente p;
    std::shared_ptr<IdentidadPaquete> sin_identidad = identidad_paquete();
    EntornoInstalacion e;
    std::vector<ProgresoActualizacion> avisos;
    std::vector<std::string> instalados;
    std::vector<fs::path> reinicios;
    bool cambios = false;

    Instalacion() {
        // The callbacks capture this and write into the fixture's own vectors, so e must not be
        // used beyond the life of the fixture.
        e.progreso = [this](const ProgresoActualizacion& a) { avisos.push_back(a); };
        e.instalar = [this](int fd, const ActualizacionPendiente&) -> brevian::Resultado<fs::path> {
            // The bytes are copied during the call, so the test doesn't depend on how long the
            // descriptor stays open.
            instalados.push_back(leer_fd(fd));
            return fs::path("/instalado/bin/brevian");
        };
        e.hay_cambios = [this] { return cambios; };
        e.reiniciar = [this](const fs::path& programa) {
            reinicios.push_back(programa);
            // A real restart that works doesn't come back. This one returns a text, so the test
            // can go on and look at what was asked of it.
            return std::string("simulado");
        };
    }
    brevian::Resultado<std::optional<std::string>> instalar(bool solo_reiniciar = false) {
        return instalar_actualizacion(p, *sin_identidad, e, solo_reiniciar);
    }
};

// Follows the whole path: download, verification, installation and restart, each checked through
// what the fixture recorded.
TEST_F(Instalacion, InstalaLoVerificadoYReiniciaUnaVez) {
    p.valor = pendiente_de("paquete.tgz");
    auto r = instalar();
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(instalados.size(), 1u);
    // Comparing every byte shows that the installer received the descriptor at its start and with
    // the full package.
    EXPECT_EQ(instalados[0], entorno().paquete);
    ASSERT_EQ(reinicios.size(), 1u);
    EXPECT_EQ(reinicios[0], "/instalado/bin/brevian");
    ASSERT_FALSE(avisos.empty());
    EXPECT_EQ(avisos.back().descargado, entorno().paquete.size());
    EXPECT_EQ(avisos.back().total, entorno().paquete.size());
    // The pending update is used up by installing it, so a second call finds nothing and must not
    // install again.
    EXPECT_FALSE(p.valor);
    auto otra = instalar();
    ASSERT_FALSE(otra);
    EXPECT_EQ(otra.error().texto(), kSinPendiente);
}

TEST_F(Instalacion, ConDocumentosConCambiosNoReinicia) {
    cambios = true;
    p.valor = pendiente_de("paquete.tgz");
    auto r = instalar();
    ASSERT_TRUE(r) << r.error().texto();
    // Installing went ahead, and only the restart is held back: the result is a success that
    // carries the message asking to save first.
    EXPECT_EQ(*r, std::optional<std::string>(kGuardaYReinicia));
    EXPECT_EQ(instalados.size(), 1u);
    EXPECT_TRUE(reinicios.empty());
    // "Reiniciar ahora" arranca lo instalado sin volver a descargar.
    r = instalar(true);
    // The fake restart returned, and with solo_reiniciar a restart that returns is reported as an
    // error. What matters is that it was asked for once, with the program already installed.
    ASSERT_FALSE(r);
    ASSERT_EQ(reinicios.size(), 1u);
    EXPECT_EQ(reinicios[0], "/instalado/bin/brevian");
    EXPECT_EQ(instalados.size(), 1u);
}

// Covers failures in the download and in verification. In each one nothing reaches the installer
// and the pending update is gone.
TEST_F(Instalacion, FallosQueNoInstalanNadaNiDejanPendiente) {
    auto& en = entorno();
    std::string roto = en.paquete;
    // Flips one bit in the middle, so the size stays the same and only the signature check can
    // notice.
    roto[roto.size() / 2] ^= 0x01;
    escribir(en.www / "roto.tgz", roto);
    auto con_tamano = pendiente_de("paquete.tgz");
    // One byte less than the real size. The size in the manifest acts as a cap on the download, so
    // the message quotes this number and not the general cap.
    con_tamano.tamano = en.paquete.size() - 1;
    auto tope = pendiente_de("infinito");
    tope.ajustes.tope_paquete = 1 << 20;
    auto tope_anunciado = pendiente_de("paquete.tgz");
    // 100 bytes is less than the package announces, while the infinito row has to be stopped at
    // 1048576 bytes by counting what arrives.
    tope_anunciado.ajustes.tope_paquete = 100;
    const std::tuple<const char*, ActualizacionPendiente, std::string> casos[] = {
        {"byte cambiado", pendiente_de("roto.tgz"), "la firma del paquete no es válida"},
        {"otra versión firmada", pendiente_de("paquete.tgz", firma_buena(), "1.28.0"), "la firma no es de la versión 1.28.0"},
        {"otra clave", pendiente_de("paquete.tgz", en.firmar("paquete.tgz", "version:" + kVersionNueva, "sk2", "otra.minisig")),
         "la firma es de otra clave"},
        {"tamaño del manifiesto", con_tamano, formatear_tope(en.paquete.size() - 1)},
        {"sin Content-Length", tope, formatear_tope(1 << 20)},
        {"Content-Length mayor", tope_anunciado, formatear_tope(100)},
        {"redirección a http", pendiente_de("a-http/paquete.tgz"), "GET "},
        {"estado 404", pendiente_de("no-existe.tgz"), "estado HTTP 404"},
    };
    for (const auto& [caso, u, esperado] : casos) {
        p.valor = u;
        auto r = instalar();
        ASSERT_FALSE(r) << caso;
        EXPECT_TRUE(r.error().texto().starts_with("No se ha podido instalar la actualización: ")) << caso;
        EXPECT_NE(r.error().texto().find(esperado), std::string::npos) << caso << ": " << r.error().texto();
        EXPECT_FALSE(p.valor) << caso;
        // The failed attempt also consumed the pending update, so trying again takes a new search
        // first.
        auto otra = instalar();
        ASSERT_FALSE(otra);
        EXPECT_EQ(otra.error().texto(), kSinPendiente);
    }
    // Checked once after the loop, since the fixture's records add up over all the rows.
    EXPECT_TRUE(instalados.empty());
    EXPECT_TRUE(reinicios.empty());
}

TEST_F(Instalacion, UnaCopiaDelSistemaNoSeToca) {
    e.gestionada_fuera = entorno_aplicacion().gestionada_fuera;  // el programa de la prueba no está en ningún árbol
    p.valor = pendiente_de("paquete.tgz");
    auto r = instalar();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(),
              "No se ha podido instalar la actualización: esta copia de Brevian la instaló el gestor de paquetes del "
              "sistema: actualízala con él");
    // No progress notice arrived, so the refusal comes before the download starts.
    EXPECT_TRUE(avisos.empty());
}

TEST(Descarga, UnAvisoPorTrozo) {
    auto& en = entorno();
    escribir(en.www / "2500.bin", std::string(2500, 'a'));
    std::vector<ProgresoActualizacion> avisos;
    auto guardar = [&](const ProgresoActualizacion& a) { avisos.push_back(a); };
    ASSERT_TRUE(descargar_paquete(pendiente_de("trozos/2500.bin"), en.t / "d1", guardar));
    ASSERT_EQ(avisos.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // The 2500 bytes arrive in pieces of 1000, and the count is cumulative: 1000, 2000 and
        // then 2500, where min cuts the 3000 that the formula would give.
        EXPECT_EQ(avisos[i].descargado, std::min<std::uint64_t>(2500, 1000 * (i + 1)));
        EXPECT_EQ(avisos[i].total, 2500u);
    }
    avisos.clear();
    ASSERT_TRUE(descargar_paquete(pendiente_de("sin-longitud/paquete.tgz"), en.t / "d2", guardar));
    ASSERT_FALSE(avisos.empty());
    // Without an announced length the total must stay empty, not zero, while the count of bytes
    // received still has to reach the full size.
    for (const auto& a : avisos) EXPECT_FALSE(a.total);
    EXPECT_EQ(avisos.back().descargado, en.paquete.size());
    EXPECT_EQ(leer(en.t / "d2"), en.paquete);
}

// Installs the same version three times into one tree. Each round must get its own folder, because
// the first must be gone at the end while the second remains.
TEST(Arbol, CambiaDeVersionDeGolpeYGuardaLaAnterior) {
    auto& en = entorno();
    Temporal raiz;
    std::vector<fs::path> programas;
    for (int i = 0; i < 3; ++i) {
        // Opened again in each round so that every installation reads the package from its first
        // byte.
        int fd = ::open((en.www / "paquete.tgz").c_str(), O_RDONLY);
        auto r = instalar_en_arbol(fd, raiz.dir(), kVersionNueva);
        ::close(fd);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, raiz / "actual/bin/brevian");
        // The returned path goes through the actual link and is the same each time. It is resolved
        // now, before the next round moves the link, to learn the folder of this round.
        programas.push_back(fs::canonical(*r));
        // Running it shows that the link leads to the program and that its execute permission
        // survived unpacking.
        EXPECT_EQ(ejecutar(q(r->string())).texto, "brevian nuevo\n");
        EXPECT_TRUE(en_arbol_de_usuario(programas.back(), raiz.dir()));
    }
    EXPECT_TRUE(fs::is_symlink(raiz / "actual"));
    EXPECT_FALSE(fs::exists(programas[0]));  // solo quedan la nueva y la anterior
    EXPECT_TRUE(fs::exists(programas[1]));
    EXPECT_EQ(leer(raiz / "actual/LEEME"), std::string(3000, 'x'));
    EXPECT_FALSE(en_arbol_de_usuario("/usr/bin/brevian", raiz.dir()));
}

TEST(Arbol, PaquetesQueSeSalenDelArbol) {
    entorno();
    const std::pair<const char*, const char*> casos[] = {
        {"subir", "t.addfile(info('../fuera'), io.BytesIO(b'x'))"},
        {"absoluta", "t.addfile(info('/tmp/fuera-brevian'), io.BytesIO(b'x'))"},
        {"enlace", "i = info('bin'); i.type = tarfile.SYMTYPE; i.linkname = '../..'; t.addfile(i)"},
        {"enlace duro", "i = info('bin/brevian'); i.type = tarfile.LNKTYPE; i.linkname = 'x'; t.addfile(i)"},
        {"sin programa", "t.addfile(info('otro'), io.BytesIO(b'x'))"},
    };
    for (auto [caso, entrada] : casos) {
        Temporal raiz;
        // The script builds one archive per row. info() declares a size of 1 to match the single
        // byte written, and 0 for names ending in bin, which is used for a link without data.
        std::string guion = "import io, tarfile, sys\n"
                            "def info(n):\n    i = tarfile.TarInfo(n); i.size = 1 if not n.endswith('bin') else 0; return i\n"
                            "t = tarfile.open(sys.argv[1], 'w:gz')\n" + std::string(entrada) + "\nt.close()\n";
        escribir(raiz / "hacer.py", guion);
        ASSERT_EQ(ejecutar("python3 " + q((raiz / "hacer.py").string()) + " " + q((raiz / "p.tgz").string())).rc, 0) << caso;
        int fd = ::open((raiz / "p.tgz").c_str(), O_RDONLY);
        auto r = instalar_en_arbol(fd, raiz / "arbol", "1.0.0");
        ::close(fd);
        EXPECT_FALSE(r) << caso;
        EXPECT_FALSE(fs::exists(raiz / "fuera")) << caso;
        EXPECT_FALSE(fs::exists(raiz / "arbol/actual")) << caso;
        // Catches two things: an entry that climbed just one level, which would land here, and the
        // remains of a version left half unpacked. is_empty throws if the folder is missing, so
        // versiones has to exist even after a refusal.
        EXPECT_TRUE(fs::is_empty(raiz / "arbol/versiones")) << caso;
    }
    EXPECT_FALSE(fs::exists("/tmp/fuera-brevian"));
}

}  // namespace
