// Importaciones hostiles con tamaños que se doblan: cuánto tarda cada una, para ver que crece
// en línea y no con el cuadrado (bench, no prueba: los tiempos no se comprueban aquí).
//   XFDF con N cuadrados en una página, importado (importar_xfdf_pdf)
//   un atributo de N MiB, leído por el lector de XML
//   datos de formulario con N fields anidados y un valor en cada uno (importar_datos_formulario)
// Uso: importar_hostil [xfdf|atributo|anidados]... (sin argumentos, todos)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

#include "motor/anotaciones/xfdf.hpp"
#include "motor/comun/xml.hpp"
#include "motor/formularios/datos.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;

namespace {

// Times three importers on inputs that double in size, printing one row per size, so linear cost
// shows as times that roughly double. Each case builds its input before starting the clock and
// prints any import error without stopping the series. main runs the cases named in the arguments,
// or all of them, and starts PDFium just for the XFDF case, the one that needs it.
double segundos_desde(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Linux gives ru_maxrss in KiB. It is the peak of the whole process and never falls, so each row
// also carries the peak of whatever ran before it.
long pico_mib() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss / 1024;
}

void xfdf(const pdfium::Pdfium& p) {
    const std::string pdf = prueba::pdf_simple(1, "Base");
    std::printf("== XFDF: N cuadrados en una página, importados\n%10s %10s %12s\n", "N", "s", "s/1000");
    for (int n = 5000; n <= 80000; n *= 2) {
        std::string x = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>";
        // The left edge cycles from 0 to 499, below the right edge of 520, so no square is empty;
        // the names are all different.
        for (int k = 0; k < n; ++k)
            x += "<square page=\"0\" rect=\"" + std::to_string(k % 500) + ",10,520,30\" name=\"c" + std::to_string(k) +
                 "\"/>";
        x += "</annots></xfdf>";
        auto t0 = std::chrono::steady_clock::now();
        auto r = motor::importar_xfdf_pdf(p, pdf, x);
        double s = segundos_desde(t0);
        if (!r) std::printf("error: %s\n", r.error().texto().c_str());
        // The last column is seconds per thousand squares: 4 s for 20000 prints 0.200. It stays
        // flat if the cost is linear.
        std::printf("%10d %10.2f %12.3f\n", n, s, s / n * 1000);
    }
}

void atributo() {
    // Adds no handling of its own, so the time measured is essentially that of the reader.
    struct Nada : motor::xml::Receptor {};
    std::printf("== XML: un atributo de N MiB\n%10s %10s\n", "MiB", "s");
    for (std::size_t m = 2; m <= 16; m *= 2) {
        std::string x = "<a v=\"" + std::string((m << 20) - 1, 'x') + "\"/>";
        Nada n;
        auto t0 = std::chrono::steady_clock::now();
        auto r = motor::xml::leer(x, n);
        double s = segundos_desde(t0);
        if (!r) std::printf("error: %s\n", r.error().texto().c_str());
        std::printf("%10zu %10.3f\n", m, s);
    }
}

void anidados() {
    // Objects are numbered by position, so 4 0 R is the last string: a single text field called
    // nombre that is also its own widget.
    const std::string pdf = prueba::armar_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /Rect [10 10 90 30] >>"});
    std::printf("== Datos de formulario: N fields anidados (nombres de 100 bytes) con un valor cada uno\n"
                "%10s %10s %10s %14s\n", "N", "KB", "s", "pico MiB");
    for (int n = 1000; n <= 8000; n *= 2) {
        // A nested field's full name joins those of its ancestors with dots. At 8000 levels the
        // deepest has 8000 * 100 + 7999 = 807999 bytes, so building the full name at each level
        // would cost quadratic time and memory.
        const std::string nombre(100, 'n');
        std::string x = "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><fields>";
        // Each field is left open so that the next one nests inside it; the second loop closes
        // them all.
        for (int k = 0; k < n; ++k) x += "<field name=\"" + nombre + "\"><value>v</value>";
        for (int k = 0; k < n; ++k) x += "</field>";
        // This field sits outside the nest and is the one whose name exists in the PDF, so the
        // import has a value to apply.
        x += "<field name=\"nombre\"><value>Eva</value></field></fields></xfdf>";
        auto t0 = std::chrono::steady_clock::now();
        auto r = motor::formularios::importar_datos_formulario_pdf(pdf, x);
        double s = segundos_desde(t0);
        if (!r) std::printf("error: %s\n", r.error().texto().c_str());
        std::printf("%10d %10zu %10.3f %14ld\n", n, x.size() / 1000, s, pico_mib());
    }
}

}  // namespace

int main(int argc, char** argv) {
    auto pide = [&](std::string_view q) {
        if (argc < 2) return true;
        for (int i = 1; i < argc; ++i)
            if (argv[i] == q) return true;
        return false;
    };
    // This case goes first, so the peak memory it prints does not include the other two.
    if (pide("anidados")) anidados();
    if (pide("atributo")) atributo();
    if (pide("xfdf")) {
        auto p = pdfium::inicializar_pdfium();
        if (!p) {
            std::fprintf(stderr, "%s\n", p.error().texto().c_str());
            return 1;
        }
        xfdf(**p);
    }
    return 0;
}
