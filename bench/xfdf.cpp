// Anotaciones en XFDF: xfdf exportar PDF SALIDA.xfdf | xfdf importar PDF ENTRADA.xfdf SALIDA.pdf
#include <iostream>
#include <string_view>

#include "motor/anotaciones/xfdf.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "bench/salida.hpp"
#include "src/escritura_atomica.hpp"
#include "src/contextos.hpp"

using namespace brevian;
using brevian::app::escribir_archivo_atomico;
using brevian::app::leer_archivo;

int main(int argc, char** argv) {
    std::string_view orden = argc > 1 ? argv[1] : "";
    // argc includes the program name and the order, so exporting needs 4 and importing 5. This is
    // settled before a file is opened, and a mismatch exits with 2 rather than the code for a
    // failed operation.
    if (!((orden == "exportar" && argc == 4) || (orden == "importar" && argc == 5))) {
        std::cerr << "uso: xfdf exportar PDF SALIDA.xfdf | xfdf importar PDF ENTRADA.xfdf SALIDA.pdf\n";
        return 2;
    }
    auto pdf = leer_archivo(argv[2]);
    if (!pdf) return fallar(pdf.error());
    if (orden == "exportar") {
        auto x = motor::exportar_xfdf_pdf(*pdf);
        if (!x) return fallar(x.error());
        auto w = escribir_archivo_atomico(argv[3], *x);
        return w ? 0 : fallar(w.error());
    }
    // Reached just when importing, since exporting has returned above. PDFium is started here
    // because importar_xfdf_pdf takes the initialised instance.
    auto p = pdfium::inicializar_pdfium();
    if (!p) return fallar(p.error());
    auto xfdf = leer_archivo(argv[3]);
    if (!xfdf) return fallar(xfdf.error());
    auto r = motor::importar_xfdf_pdf(**p, *pdf, *xfdf);
    if (!r) return fallar(r.error());
    // The output is written once the import has succeeded, so a failure further up leaves argv[4]
    // untouched.
    auto w = escribir_archivo_atomico(argv[4], *r);
    return w ? 0 : fallar(w.error());
}
