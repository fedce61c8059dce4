// Pruebas de órdenes por el despachador y el hilo del motor: un motor con su carpeta
// temporal, órdenes que deben salir bien, y si queda un texto en un archivo escrito.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "motor/pdf/filtros.hpp"
#include "tests/edicion/invocar.hpp"
#include "tests/motor/carpeta_compartida.hpp"
#include "tests/seguridad/comun.hpp"

namespace prueba {

class ConMotor : public ::testing::Test {
protected:
    void SetUp() override { m_.iniciar(); }

    brevian::app::json::Json bien(const std::string& orden, brevian::app::json::Json args) {
        auto r = invocar(m_.ctx, orden, std::move(args));
        EXPECT_TRUE(r.ok) << orden << ": " << r.cuerpo;
        return r.ok ? brevian::app::json::Json::parse(r.cuerpo) : brevian::app::json::Json();
    }
    // Guarda el documento en la carpeta temporal con ese nombre; da la ruta.
    fs::path guardar_en(uint32_t id, const std::string& nombre) {
        const fs::path ruta = t_.dir() / nombre;
        bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
        return ruta;
    }

    MotorDePrueba m_;
    Temporal t_;
};

// Las diez opciones de quitar_oculto, verdaderas las elegidas.
inline brevian::app::json::Json opciones_oculto(std::initializer_list<std::string_view> elegidas) {
    brevian::app::json::Json o;
    for (const char* k : {"metadatos", "adjuntos", "marcadores", "comentarios", "formularios", "javascript_y_acciones",
                          "enlaces", "capas_ocultas", "datos_privados", "miniaturas"})
        o[k] = std::find(elegidas.begin(), elegidas.end(), k) != elegidas.end();
    return o;
}
inline brevian::app::json::Json todas_las_opciones_oculto() {
    return opciones_oculto({"metadatos", "adjuntos", "marcadores", "comentarios", "formularios",
                            "javascript_y_acciones", "enlaces", "capas_ocultas", "datos_privados", "miniaturas"});
}

// ¿Queda un texto en un archivo escrito? En sus bytes o en cualquier flujo inflado (de todas
// sus revisiones, se alcance o no), tal cual, en hexadecimal o en UTF-16BE.

// Datos de cada flujo del archivo, inflados si se dejan inflar.
inline std::vector<std::string> flujos(const std::string& pdf) {
    std::vector<std::string> r;
    for (std::size_t p = pdf.find("stream"); p != std::string::npos; p = pdf.find("stream", p + 6)) {
        if (p >= 3 && pdf.compare(p - 3, 3, "end") == 0) continue;
        std::size_t ini = p + 6;
        if (pdf.compare(ini, 2, "\r\n") == 0) ini += 2;
        else if (ini < pdf.size() && pdf[ini] == '\n') ++ini;
        else continue;
        const std::size_t fin = pdf.find("endstream", ini);
        if (fin == std::string::npos) break;
        auto d = brevian::pdf::decodificar_flate(std::string_view(pdf).substr(ini, fin - ini), {}, 64u << 20);
        if (d) r.push_back(std::move(*d));
    }
    return r;
}

inline std::string hex(const std::string& s, bool mayusculas) {
    const char* h = mayusculas ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) {
        r.push_back(h[c >> 4]);
        r.push_back(h[c & 15]);
    }
    return r;
}

inline bool queda(const std::string& pdf, const std::string& s) {
    std::string utf16;
    for (char c : s) utf16 += std::string(1, '\0') + c;
    const std::vector<std::string> formas = {s, hex(s, true), hex(s, false), utf16};
    std::vector<std::string> donde = flujos(pdf);
    donde.push_back(pdf);
    for (const auto& d : donde)
        for (const auto& f : formas)
            if (d.find(f) != std::string::npos) return true;
    return false;
}

// Un PDF de LibreOffice (Writer, desde un texto), hecho una vez para todos los procesos.
inline std::string pdf_de_libreoffice() {
    const std::string texto = "Informe de prueba\n";
    const fs::path d = carpeta_compartida("brevian-oculto-lo", huella(texto), [&](const fs::path& d) {
        escribir(d / "informe.txt", texto);
        auto s = ejecutar(orden_libreoffice_pdf(d, "informe.txt"));
        EXPECT_EQ(s.rc, 0) << s.texto;
        return s.rc == 0 && fs::exists(d / "informe.pdf");
    });
    return leer(d / "informe.pdf");
}

inline std::size_t cuantos(const std::string& s, const std::string& aguja) {
    std::size_t n = 0;
    for (std::size_t p = s.find(aguja); p != std::string::npos; p = s.find(aguja, p + 1)) ++n;
    return n;
}

}  // namespace prueba
