// Piezas de las pruebas de la firma: la PKI de prueba (una por proceso), órdenes externas
// y lectura de archivos.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "motor/firma/firmante.hpp"
#include "tests/seguridad/comun.hpp"

namespace prueba {

inline const std::string kFuente = BREVIAN_FUENTE;
inline const std::string kPython = "/usr/bin/python3";

// Carpeta con la PKI de tests/firma/pki.sh, hecha la primera vez que se pide.
inline const fs::path& pki() {
    static Temporal t;
    static bool hecha = [] {
        auto s = ejecutar("bash " + q(kFuente + "/tests/firma/pki.sh") + " " + q(t.dir().string()));
        if (s.rc != 0) throw std::runtime_error("pki.sh: " + s.texto);
        return true;
    }();
    (void)hecha;
    return t.dir();
}

inline std::unique_ptr<brevian::firma::FirmanteArchivo> firmante(const std::string& tipo) {
    auto f = brevian::firma::abrir_firmante_archivo(leer(pki() / ("firmante-" + tipo + ".p12")), "clave");
    if (!f) throw std::runtime_error(f.error().texto());
    return std::move(*f);
}

// El texto de un error, o "ok".
template <class R>
std::string texto_de(const R& r) {
    return r ? std::string("ok") : r.error().texto();
}

}  // namespace prueba
