// Piezas de las pruebas de actualizaciones: autoridad TLS y servidor HTTPS en 127.0.0.1,
// claves minisign hechas con el programa minisign y un paquete firmado.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <cstdio>
#include <string>

#include "motor/comun/texto_pdf.hpp"
#include "src/actualizar/ajustes.hpp"
#include "tests/seguridad/comun.hpp"

namespace prueba {

inline const std::string kFuente = BREVIAN_FUENTE;
inline const std::string kVersionNueva = "1.27.0+2400";

// Carpeta de la prueba: tls/ (autoridad y servidor), claves/ y www/ (lo que se sirve).
struct Entorno {
    Temporal t;
    fs::path tls, claves, www;
    std::string clave, otra_clave;  // Base64 de los archivos de clave pública
    std::string paquete;            // bytes de www/paquete.tgz

    Entorno() {
        tls = t / "tls";
        claves = t / "claves";
        www = t / "www";
        for (auto& d : {tls, claves, www, t / "arbol/bin"}) fs::create_directories(d);
        correr("bash " + q(kFuente + "/tests/actualizar/tls.sh") + " " + q(tls.string()));
        correr("cd " + q(claves.string()) + " && minisign -G -W -p pk -s sk && minisign -G -W -p pk2 -s sk2");
        clave = motor_b64(leer(claves / "pk"));
        otra_clave = motor_b64(leer(claves / "pk2"));
        escribir(t / "arbol/bin/brevian", "#!/bin/sh\necho brevian nuevo\n");
        fs::permissions(t / "arbol/bin/brevian", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
        escribir(t / "arbol/LEEME", std::string(3000, 'x'));
        correr("tar czf " + q((www / "paquete.tgz").string()) + " -C " + q((t / "arbol").string()) + " .");
        paquete = leer(www / "paquete.tgz");
        firmar("paquete.tgz", "version:" + kVersionNueva);
    }

    static std::string motor_b64(const std::string& s) { return brevian::motor::codificar_base64(s); }

    static void correr(const std::string& orden) {
        auto s = ejecutar(orden);
        if (s.rc != 0) throw std::runtime_error(orden + ": " + s.texto);
    }

    // Firma www/archivo con la clave (sk o sk2) en www/salida (archivo.minisig si no se da);
    // devuelve el Base64 de la firma.
    std::string firmar(const std::string& archivo, const std::string& comentario, const std::string& sk = "sk",
                       std::string salida = "", const std::string& extra = "") {
        if (salida.empty()) salida = archivo + ".minisig";
        correr("minisign -S " + extra + " -s " + q((claves / sk).string()) + " -m " + q((www / archivo).string()) +
               " -x " + q((www / salida).string()) + " -t " + q(comentario));
        return motor_b64(leer(www / salida));
    }
};

inline Entorno& entorno() {
    static Entorno e;
    return e;
}

// El servidor de tests/actualizar/servidor.py mientras vive el objeto.
class Servidor {
public:
    Servidor() {
        auto& e = entorno();
        std::string orden = "exec /usr/bin/python3 " + q(kFuente + "/tests/actualizar/servidor.py") + " " +
                            q(e.www.string()) + " " + q((e.tls / "servidor.pem").string()) + " " +
                            q((e.tls / "servidor.key").string());
        tubo_ = ::popen(orden.c_str(), "r");
        if (!tubo_ || std::fscanf(tubo_, "%d %d", &pid_, &puerto_) != 2)
            throw std::runtime_error("servidor.py no arranca");
    }
    ~Servidor() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (tubo_) ::pclose(tubo_);
    }
    Servidor(const Servidor&) = delete;
    std::string url(const std::string& ruta) const { return "https://127.0.0.1:" + std::to_string(puerto_) + "/" + ruta; }

private:
    FILE* tubo_ = nullptr;
    int pid_ = 0;
    int puerto_ = 0;
};

inline Servidor& servidor() {
    static Servidor s;
    return s;
}

// Ajustes contra el servidor de prueba con la clave buena.
inline brevian::actualizar::AjustesActualizador ajustes_prueba(std::vector<std::string> puntos) {
    brevian::actualizar::AjustesActualizador a;
    a.puntos = std::move(puntos);
    a.clave_publica = entorno().clave;
    a.ca = (entorno().tls / "ca.pem").string();
    a.espera = std::chrono::seconds(10);
    return a;
}

// Escribe www/nombre con un manifiesto de una entrada para la plataforma.
inline std::string publicar_manifiesto(const std::string& nombre, const std::string& version, const std::string& url,
                                       const std::string& firma, const std::string& plataforma = "linux-x86_64-tgz",
                                       nlohmann::json extra_entrada = nlohmann::json::object()) {
    nlohmann::json entrada = {{"url", url}, {"signature", firma}};
    entrada.update(extra_entrada);
    nlohmann::json m = {{"version", version}, {"notes", "<b>Mejoras</b>"}, {"pub_date", "2026-12-01T10:00:00Z"},
                        {"platforms", {{plataforma, entrada}}}};
    escribir(entorno().www / nombre, m.dump());
    return servidor().url(nombre);
}

// El Base64 de la firma del paquete bueno.
inline std::string firma_buena() { return Entorno::motor_b64(leer(entorno().www / "paquete.tgz.minisig")); }

}  // namespace prueba
