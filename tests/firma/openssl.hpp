// Firma hecha por otro programa: `openssl cms` sobre el ByteRange de un PDF de prueba.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace prueba {

// Lo que firmar_con_openssl rellena: el rango, y detrás un /Contents <000…> para la firma.
inline const std::string kRangoPendiente = "/ByteRange [0000000000 0000000000 0000000000 0000000000]";

// Pone el /ByteRange (todo menos el valor hexadecimal de /Contents, con sus < >) y mete en
// /Contents la firma CMS separada que hace `openssl cms` con un certificado autofirmado
// nuevo (CN=Prueba), trabajando en `dir`.
inline std::string firmar_con_openssl(std::string s, const std::filesystem::path& dir) {
    const std::size_t pr = s.find(kRangoPendiente);
    if (pr == std::string::npos) throw std::runtime_error("sin rango pendiente");
    const std::size_t a = s.find("/Contents <", pr) + 10;
    const std::size_t b = s.find('>', a) + 1;
    char nuevo[80];
    std::snprintf(nuevo, sizeof nuevo, "/ByteRange [0 %zu %zu %zu]", a, b, s.size() - b);
    std::string r(nuevo);
    r.resize(kRangoPendiente.size(), ' ');
    s.replace(pr, kRangoPendiente.size(), r);
    const auto ruta = [&](const char* n) { return "'" + (dir / n).string() + "'"; };
    std::ofstream(dir / "datos", std::ios::binary) << s.substr(0, a) << s.substr(b);
    const std::string orden = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + ruta("clave.pem") + " -out " +
                              ruta("cert.pem") + " -subj /CN=Prueba -days 2 >/dev/null 2>&1 && openssl cms -sign -binary -in " +
                              ruta("datos") + " -signer " + ruta("cert.pem") + " -inkey " + ruta("clave.pem") +
                              " -outform DER -out " + ruta("firma.der") + " >/dev/null 2>&1";
    if (std::system(orden.c_str()) != 0) throw std::runtime_error("openssl no firma");
    std::ifstream f(dir / "firma.der", std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (der.empty() || 2 * der.size() > b - a - 2) throw std::runtime_error("firma inesperada");
    static const char* hex = "0123456789ABCDEF";
    std::string h;
    for (unsigned char x : der) {
        h.push_back(hex[x >> 4]);
        h.push_back(hex[x & 15]);
    }
    s.replace(a + 1, h.size(), h);
    return s;
}

}  // namespace prueba
