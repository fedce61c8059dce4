// El mismo documento hecho por cuatro productores (LibreOffice desde un .fodt, Ghostscript,
// cairo y reportlab), una sola vez para todos los procesos de prueba: libreoffice.pdf,
// ghostscript.pdf, cairo.pdf y reportlab.pdf en la carpeta que devuelve documentos().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/edicion/comun.hpp"
#include "tests/motor/carpeta_compartida.hpp"

namespace prueba {

// Los cuatro PDF, hechos una sola vez para todos los procesos de la prueba: la carpeta lleva
// la huella de las fuentes de los productores.
inline const fs::path& documentos() {
    static fs::path dir = [] {
        fijar_entorno_fuentes();
        fs::path fuente = fs::path(BREVIAN_FUENTE) / "tests/edicion/productores";
        std::string fuentes = std::getenv("BREVIAN_FUENTES");  // la carpeta propia
        uint64_t h = huella(leer(fuente / "generar.py"), huella(leer(fuente / "informe.fodt"), huella(fuentes)));
        return carpeta_compartida("brevian-productores", h, [&](const fs::path& d) {
            fs::create_directories(d / "fc");
            // fontconfig solo con la carpeta propia, para cairo y LibreOffice.
            escribir(d / "fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig><dir>" + fuentes + "</dir><cachedir>" +
                                           (d / "fc").string() + "</cachedir></fontconfig>\n");
            fs::copy_file(fuente / "informe.fodt", d / "informe.fodt");
            std::string entorno = "FONTCONFIG_FILE=" + (d / "fonts.conf").string() + " HOME=" + d.string() + " ";
            auto [rc1, o1] = ejecutar(entorno + "/usr/bin/python3 " + (fuente / "generar.py").string() + " " +
                                      d.string() + " " + fuentes);
            EXPECT_EQ(rc1, 0) << o1;
            auto [rc2, o2] = ejecutar("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sFONTPATH=" + fuentes +
                                      " -sOutputFile=" + (d / "ghostscript.pdf").string() + " " +
                                      (d / "ghostscript.ps").string());
            EXPECT_EQ(rc2, 0) << o2;
            auto [rc3, o3] = ejecutar(
                orden_libreoffice_pdf(d, "informe.fodt", "FONTCONFIG_FILE=" + (d / "fonts.conf").string() + " "));
            EXPECT_EQ(rc3, 0) << o3;
            std::error_code ec;
            fs::rename(d / "informe.pdf", d / "libreoffice.pdf", ec);
            return rc1 == 0 && rc2 == 0 && rc3 == 0 && !ec;
        });
    }();
    return dir;
}

}  // namespace prueba
