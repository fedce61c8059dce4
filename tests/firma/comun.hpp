// Piezas de las pruebas de la firma: la PKI de prueba (una por proceso), órdenes externas
// y lectura de archivos.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>

#include "motor/firma/firmante.hpp"
#include "motor/firma/http.hpp"
#include "tests/motor/pdf_prueba.hpp"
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

// La TSA de tests/firma/tsa.py en 127.0.0.1, mientras vive el objeto.
class ServidorTsa {
public:
    ServidorTsa() {
        std::string orden = "echo $$; exec " + kPython + " " + q(kFuente + "/tests/firma/tsa.py") + " " +
                            q(pki().string());
        tubo_ = ::popen(orden.c_str(), "r");
        if (!tubo_ || std::fscanf(tubo_, "%d %d", &pid_, &puerto_) != 2) throw std::runtime_error("tsa.py no arranca");
    }
    ~ServidorTsa() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (tubo_) ::pclose(tubo_);
    }
    ServidorTsa(const ServidorTsa&) = delete;
    std::string url(const std::string& modo) const {
        return "http://127.0.0.1:" + std::to_string(puerto_) + "/" + modo;
    }

private:
    FILE* tubo_ = nullptr;
    int pid_ = 0;
    int puerto_ = 0;
};

// El servidor de tests/firma/revocacion.py y la PKI de tests/firma/revocacion.sh, que lleva
// su puerto en las direcciones OCSP y CRL; uno por proceso.
class ServidorRevocacion {
public:
    static ServidorRevocacion& uno() {
        static ServidorRevocacion s;
        return s;
    }
    ~ServidorRevocacion() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (tubo_) ::pclose(tubo_);
    }
    ServidorRevocacion(const ServidorRevocacion&) = delete;
    const fs::path& dir() const { return dir_.dir(); }
    std::string url(const std::string& ruta) const { return "http://127.0.0.1:" + std::to_string(puerto_) + ruta; }
    std::string leer(const std::string& archivo) const { return prueba::leer(dir() / archivo); }
    // Rutas pedidas desde la última llamada.
    std::string visitas() {
        std::string v = prueba::leer(dir() / "visitas");
        prueba::escribir(dir() / "visitas", "");
        return v;
    }

private:
    ServidorRevocacion() {
        std::string orden = "echo $$; exec " + kPython + " " + q(kFuente + "/tests/firma/revocacion.py") + " " +
                            q(dir().string()) + " 0";
        tubo_ = ::popen(orden.c_str(), "r");
        if (!tubo_ || std::fscanf(tubo_, "%d %d", &pid_, &puerto_) != 2) throw std::runtime_error("revocacion.py no arranca");
        auto s = ejecutar("bash " + q(kFuente + "/tests/firma/revocacion.sh") + " " + q(dir().string()) + " " +
                          std::to_string(puerto_));
        if (s.rc != 0) throw std::runtime_error("revocacion.sh: " + s.texto);
    }
    Temporal dir_;
    FILE* tubo_ = nullptr;
    int pid_ = 0;
    int puerto_ = 0;
};

inline ServidorRevocacion& srv() { return ServidorRevocacion::uno(); }
// Cliente de revocación que puede pedir a 127.0.0.1.
inline const brevian::firma::ClienteHttp kLocal{15, 0, true};

// Una página con un campo de firma sin firmar «n0.n1.….hoja» a `niveles` niveles del
// formulario (objetos 6 en adelante; el widget, el último, con ese /Rect) y su nombre completo.
struct CampoHondo {
    std::string pdf, nombre;
};
inline CampoHondo campo_firma_hondo(int niveles, const std::string& rect) {
    std::vector<std::string> objetos;
    std::string nombre;
    for (int i = 0; i < niveles; ++i) {
        const std::string padre = i ? " /Parent " + std::to_string(5 + i) + " 0 R" : "";
        const std::string t = i + 1 == niveles ? "hoja" : "n" + std::to_string(i);
        nombre += (i ? "." : "") + t;
        objetos.push_back(i + 1 == niveles ? "<< /T (hoja) /FT /Sig /Type /Annot /Subtype /Widget /Rect [" + rect +
                                                 "] /P 4 0 R" + padre + " >>"
                                           : "<< /T (" + t + ")" + padre + " /Kids [" + std::to_string(7 + i) + " 0 R] >>");
    }
    PaginaPrueba pagina;
    pagina.extra = "/Annots [" + std::to_string(5 + niveles) + " 0 R]";
    return {pdf_prueba({pagina}, "/AcroForm << /Fields [6 0 R] >>", objetos), nombre};
}

// El texto de un error, o "ok".
template <class R>
std::string texto_de(const R& r) {
    return r ? std::string("ok") : r.error().texto();
}

}  // namespace prueba
