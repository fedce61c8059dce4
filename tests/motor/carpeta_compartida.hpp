// Carpeta temporal que rellenan una sola vez todos los procesos de una prueba (documentos
// hechos con programas externos): su nombre lleva la huella de lo que la rellena.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace prueba {

// FNV-1a de 64 bits, encadenable.
inline uint64_t huella(const std::string& s, uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// TEMP/"{prefijo}-{uid}-{huella}". `rellenar` se llama bajo un cerrojo si la carpeta no está
// lista, sobre la carpeta recién vaciada; si devuelve true queda lista para las siguientes.
// Al salir se borra el perfil de LibreOffice que haya dejado ("lo").
inline std::filesystem::path carpeta_compartida(const std::string& prefijo, uint64_t h,
                                                const std::function<bool(const std::filesystem::path&)>& rellenar) {
    namespace fs = std::filesystem;
    char nombre[96];
    std::snprintf(nombre, sizeof nombre, "%s-%u-%016llx", prefijo.c_str(), static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(h));
    fs::path d = fs::temp_directory_path() / nombre;
    int cerrojo = ::open((d.string() + ".cerrojo").c_str(), O_CREAT | O_RDWR, 0600);
    if (cerrojo >= 0) ::flock(cerrojo, LOCK_EX);
    if (!fs::exists(d / "listo")) {
        std::error_code ec;
        fs::remove_all(d, ec);
        fs::create_directories(d, ec);
        bool bien = rellenar(d);
        fs::remove_all(d / "lo", ec);
        if (bien) std::ofstream(d / "listo");
    }
    if (cerrojo >= 0) ::close(cerrojo);
    return d;
}

// Orden que pasa a PDF con LibreOffice los `archivos` (nombres dentro de `d`, separados por
// espacios) en la misma carpeta: HOME y el perfil ("lo") en ella y `entorno` (VAR=valor …)
// delante.
inline std::string orden_libreoffice_pdf(const std::filesystem::path& d, const std::string& archivos,
                                         const std::string& entorno = "") {
    const std::string c = "'" + d.string() + "'";
    return "cd " + c + " && HOME=" + c + " " + entorno + "soffice --headless --norestore -env:UserInstallation=file://" +
           (d / "lo").string() + " --convert-to pdf --outdir " + c + " " + archivos;
}

}  // namespace prueba
