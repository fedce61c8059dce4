// Conductor de las actualizaciones para medir desde fuera.
//   actualizar verificar CLAVE.pub PAQUETE FIRMA.minisig
//   actualizar instalar PUNTO CA.pem CLAVE.pub RAIZ
// `instalar` comprueba el punto, descarga, verifica e instala en el árbol RAIZ sin reiniciar,
// y escribe el tiempo de cada fase en milisegundos.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>

#include "bench/salida.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "src/actualizar/buscar.hpp"
#include "src/actualizar/minisign.hpp"
#include "src/actualizar/ordenes.hpp"
#include "src/actualizar/paquete.hpp"

namespace {

using namespace brevian;

// Gives back the raw bytes of the file. A path that cannot be opened yields an empty string and no
// error of its own, so the parser that receives the text is the first to see it.
std::string leer(const char* ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream o;
    o << f.rdbuf();
    return o.str();
}

// The minisign parsers take the key and signature files in base64, so both are encoded whole
// first. The package is opened only once both have parsed, and its descriptor is closed before the
// result is examined, so either outcome releases it.
int verificar(char** argv) {
    auto clave = actualizar::leer_clave_minisign(motor::codificar_base64(leer(argv[2])));
    if (!clave) return fallar(clave.error());
    auto firma = actualizar::leer_firma_minisign(motor::codificar_base64(leer(argv[4])));
    if (!firma) return fallar(firma.error());
    int fd = ::open(argv[3], O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    auto r = actualizar::verificar_paquete(*clave, *firma, fd);
    ::close(fd);
    if (!r) return fallar(r.error());
    return 0;
}

int instalar(char** argv) {
    using reloj = std::chrono::steady_clock;
    auto ms = [](reloj::time_point a) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - a).count();
    };
    actualizar::AjustesActualizador a;
    a.puntos = {argv[2]};
    a.ca = argv[3];
    a.clave_publica = motor::codificar_base64(leer(argv[4]));
    a.raiz = argv[5];
    app::Pendiente p;
    auto sin = actualizar::identidad_paquete();
    auto t0 = reloj::now();
    // The result has two layers: an outer error means the check itself failed, an empty inner
    // value means there is nothing newer.
    auto info = actualizar::buscar_actualizacion(p, *sin, a);
    if (!info) return fallar(info.error());
    if (!*info) {
        std::cerr << "no hay versión nueva\n";
        return 1;
    }
    // Fixed before the download starts, because the install callback subtracts it from the time
    // since t0. With a check of 120 ms and a callback entered at 900 ms, the download phase prints
    // as 780 ms.
    const auto comprobar = ms(t0);
    actualizar::EntornoInstalacion e;
    std::uint64_t avisos = 0;
    reloj::time_point fin_descarga;
    e.progreso = [&](const app::ProgresoActualizacion& pr) {
        ++avisos;
        if (pr.total && pr.descargado == *pr.total) fin_descarga = reloj::now();
    };
    e.instalar = [&](int fd, const app::ActualizacionPendiente& u) {
        std::cout << "descarga y verificación: " << std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now() - t0).count() - comprobar << " ms\n";
        auto t = reloj::now();
        auto r = actualizar::instalar_en_arbol(fd, a.raiz, u.version);
        std::cout << "instalación (extraer, sincronizar, cambiar): " << ms(t) << " ms\n";
        return r;
    };
    // Returns a text instead of restarting, so the process lives on to print the totals.
    e.reiniciar = [](const std::filesystem::path&) { return std::string("sin reinicio en la medida"); };
    auto t1 = reloj::now();
    // Receives the same p that the search was given, so the search has to come first.
    auto r = actualizar::instalar_actualizacion(p, *sin, e);
    if (!r) return fallar(r.error());
    std::cout << "comprobación: " << comprobar << " ms\n"
              << "total de actualizacion_instalar: " << ms(t1) << " ms (" << avisos << " avisos de progreso)\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string modo = argc > 1 ? argv[1] : "";
    if (modo == "verificar" && argc == 5) return verificar(argv);
    if (modo == "instalar" && argc == 6) return instalar(argv);
    std::cerr << "uso: actualizar verificar CLAVE.pub PAQUETE FIRMA.minisig | instalar PUNTO CA.pem CLAVE.pub RAIZ\n";
    return 2;
}
