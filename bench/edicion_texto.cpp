// Medida del editor de texto en un documento de muchas páginas, de punta a punta por el
// hilo del motor: lista de párrafos de una página densa y una edición de párrafo, con la
// carga y el guardado de PDFium del mismo archivo al lado como suelo.
//   edicion_texto [PAGINAS] [REPETICIONES]
// Hace el documento con Ghostscript (gs) en una carpeta temporal.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "motor/edicion/parrafo.hpp"
#include "src/edicion/texto.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

using namespace brevian;
using Reloj = std::chrono::steady_clock;

namespace {

// Writes a PostScript program, has Ghostscript turn it into a PDF and returns the bytes, so later
// steps work from memory and the temporary folder can go. If gs fails the whole program ends,
// since there is nothing to measure.
std::string documento(int paginas) {
    std::string ps = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Times-Roman findfont 9 scalefont setfont\n";
    ps += "1 1 " + std::to_string(paginas) + " { /p exch def\n";
    ps += "  0 1 65 { /i exch def 40 760 i 10.5 mul sub i 12 idiv 8 mul sub moveto\n";
    ps += "    (Linea de texto denso del informe, con palabras que llenan casi toda la anchura ) show\n";
    // The page and line numbers are printed at the end of each line, so no two lines of the
    // document are identical.
    ps += "    p 10 string cvs show ( ) show i 10 string cvs show } for showpage } for\n";
    // The process number in the name keeps two simultaneous runs from sharing a folder.
    auto dir = std::filesystem::temp_directory_path() / ("brevian-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before gs
    // reads it.
    std::ofstream(dir / "d.ps") << ps;
    std::string orden = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + (dir / "d.pdf").string() +
                        " " + (dir / "d.ps").string();
    if (std::system(orden.c_str()) != 0) {
        std::cerr << "gs falló\n";
        std::exit(1);
    }
    std::ifstream in(dir / "d.pdf", std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);
    return s;
}

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

template <class F>
double mediana(int n, F f) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) {
        auto t0 = Reloj::now();
        f();
        v.push_back(ms(Reloj::now() - t0));
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Registers the generated document once and then times four things, each as a job on the motor
// thread with main waiting for it, so every figure includes the trip to that thread.
int main(int argc, char** argv) {
    int paginas = argc > 1 ? std::atoi(argv[1]) : 500;
    int rep = argc > 2 ? std::atoi(argv[2]) : 5;
    auto t0 = Reloj::now();
    std::string bytes = documento(paginas);
    std::printf("documento: %d páginas, %.1f MB (hecho en %.0f ms)\n", paginas, bytes.size() / 1e6,
                ms(Reloj::now() - t0));

    auto motor = app::iniciar_motor();
    if (!motor) {
        std::cerr << motor.error().texto() << "\n";
        return 1;
    }
    auto id = app::ejecutar_en_motor(*motor, [&](app::EstadoMotor& e) {
                  return app::registrar_documento(e, bytes, std::nullopt, "bench.pdf", std::nullopt, std::nullopt);
              }).get();
    if (!id) {
        std::cerr << id.error() << "\n";
        return 1;
    }
    // A page in the middle, counted from 0: with 500 pages it is index 250.
    int pagina = paginas / 2;

    double suelo = mediana(rep, [&] {
        auto r = app::ejecutar_en_motor(*motor, [&](app::EstadoMotor& e) -> Resultado<std::size_t> {
                     // Opens its own copy from the bytes instead of using the registered document,
                     // so every repetition pays for the full load.
                     BRV_PROBAR(auto d, pdfium::Documento::abrir(*e.pdfium, std::make_shared<const std::string>(bytes)));
                     BRV_PROBAR(auto pg, pdfium::Pagina::cargar(d, pagina));
                     BRV_PROBAR(auto out, pdfium::guardar_pdfium(d));
                     return out.size();
                 }).get();
        if (!r) std::cerr << r.error() << "\n";
    });
    std::size_t cuantos = 0;
    double lista = mediana(rep, [&] {
        auto r = app::ejecutar_en_motor(*motor, [&](app::EstadoMotor& e) -> Resultado<std::size_t> {
                     BRV_PROBAR(auto pg, app::pagina_documento(e, *id, static_cast<std::size_t>(pagina)));
                     BRV_PROBAR(auto ps, app::edicion_texto::parrafos_pagina(pg));
                     return ps.size();
                 }).get();
        // Keeps the count from the last successful run, for the printed line.
        if (r) cuantos = *r;
        else std::cerr << r.error() << "\n";
    });
    // Measures the full path of an edit: rewrite the paragraph, confirm it and undo it.
    double edicion = mediana(rep, [&] {
        auto r = app::ejecutar_en_motor(*motor, [&](app::EstadoMotor& e) -> Resultado<std::size_t> {
                     BRV_PROBAR(auto* doc, app::buscar_documento(e, *id));
                     BRV_PROBAR(auto res, motor::editar_parrafo_pdf(*e.pdfium, doc->bytes(), static_cast<uint32_t>(pagina), 2,
                                                                    "Texto nuevo del párrafo, algo más largo que el de antes para que "
                                                                    "ocupe dos líneas y mueva todo lo de debajo de la página.",
                                                                    {}));
                     // Confirmación como la orden: reabrir en PDFium y apilar el paso.
                     BRV_PROBAR_VACIO(app::aplicar_edicion(e, *id, std::move(res.first), "Editar texto",
                                                           app::TipoCambio::Contenido));
                     // Undoing returns the document to its earlier state, so each repetition edits
                     // the same text. Without it the edits would pile up and later runs would
                     // measure another document.
                     BRV_PROBAR_VACIO(app::deshacer_rehacer(e, *id, true));
                     return std::size_t{0};
                 }).get();
        if (!r) std::cerr << r.error() << "\n";
    });
    // Only computes the edited bytes and drops them, so the registered document does not change.
    // Its text is shorter than the one above, so the difference between the two figures is not
    // purely the cost of confirming.
    double solo = mediana(rep, [&] {
        auto r = app::ejecutar_en_motor(*motor, [&](app::EstadoMotor& e) -> Resultado<std::size_t> {
                     BRV_PROBAR(auto* doc, app::buscar_documento(e, *id));
                     BRV_PROBAR(auto res, motor::editar_parrafo_pdf(*e.pdfium, doc->bytes(), static_cast<uint32_t>(pagina), 2,
                                                                    "Texto nuevo del párrafo.", {}));
                     return res.first.size();
                 }).get();
        if (!r) std::cerr << r.error() << "\n";
    });
    std::printf("suelo PDFium (abrir + cargar página + guardar): %8.1f ms\n", suelo);
    std::printf("parrafos (página %d, %zu párrafos):            %8.1f ms\n", pagina, cuantos, lista);
    std::printf("editar_parrafo (solo el motor, sin confirmar): %7.1f ms\n", solo);
    std::printf("editar_parrafo + confirmar + deshacer:        %8.1f ms\n", edicion);
    return 0;
}
