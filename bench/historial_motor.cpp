// Mide el coste de confirmar ediciones pequeñas de un documento grande en el hilo del motor
// (reapertura en PDFium y descriptor incluidos), la memoria del historial tras 50 ediciones
// y deshacer/rehacer, frente a `qpdf entrada salida` sobre el mismo archivo.
//
//   historial_motor [páginas=2000] [kb_por_página=15]
#include <malloc.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

using namespace brevian;
using namespace brevian::app;
using Reloj = std::chrono::steady_clock;

namespace {

// Documento de muchas páginas, cada una con su flujo de contenido de texto; `giros` cambia
// el /Rotate de algunas páginas sin tocar el resto de los objetos (como el escritor
// completo, que copia tal cual los objetos que no cambian).
std::string generar(int paginas, int kb, const std::map<int, int>& giros, unsigned semilla = 0) {
    // Object ids follow from the order of the abrir calls: 1 catalog, 2 page tree, 3 font, then
    // page i at 4 + 2i and its content at 5 + 2i. The references are computed from that formula,
    // so an extra object in between would shift them all.
    std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    s.reserve(static_cast<std::size_t>(paginas) * (kb * 1024 + 400) + 100000);
    std::vector<std::size_t> desp;
    // Records the offset before writing the header, because the xref table must point at the
    // object number. The new length of desp serves as the id, so the first object is 1.
    auto abrir = [&] {
        desp.push_back(s.size());
        s += std::to_string(desp.size()) + " 0 obj\n";
    };
    abrir();
    s += "<< /Type /Catalog /Pages 2 0 R /PageLabels << /Nums [0 << /S /D >>] >> >>\nendobj\n";
    abrir();
    s += "<< /Type /Pages /Count " + std::to_string(paginas) + " /Kids [";
    for (int i = 0; i < paginas; ++i) s += std::to_string(4 + 2 * i) + " 0 R ";
    s += "] >>\nendobj\n";
    abrir();
    s += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>\nendobj\n";
    static const char* palabras[] = {"documento", "página", "motor", "edición", "texto",
                                     "historial", "Brevian", "contenido", "prueba", "línea"};
    for (int i = 0; i < paginas; ++i) {
        abrir();
        s += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 "
             "0 R >> >> /Contents " +
             std::to_string(5 + 2 * i) + " 0 R";
        // Pages missing from giros get no /Rotate at all, so two versions differ just in these
        // entries and in the offsets that shift after them.
        if (auto it = giros.find(i); it != giros.end())
            s += " /Rotate " + std::to_string(it->second);
        s += " >>\nendobj\n";
        // Seeding per page makes the text depend on the page and semilla alone; calls with
        // different giros therefore produce the same content streams.
        std::mt19937 g(static_cast<unsigned>(i) + semilla);
        std::string c = "BT /F1 9 Tf 11 TL 40 770 Td\n";
        // The size is tested before a line is added, so the content ends slightly above kb KiB.
        while (c.size() < static_cast<std::size_t>(kb) * 1024) {
            c += "(";
            for (int k = 0; k < 8; ++k) {
                c += palabras[g() % 10];
                c += ' ';
                c += std::to_string(g() % 100000);
                c += ' ';
            }
            c += ") '\n";
        }
        c += "ET";
        abrir();
        s += "<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c +
             "\nendstream\nendobj\n";
    }
    std::size_t xref = s.size();
    // The extra one counts entry 0, the head of the free list, which desp does not hold.
    s += "xref\n0 " + std::to_string(desp.size() + 1) + "\n0000000000 65535 f \n";
    char linea[32];
    for (auto d : desp) {
        // Each entry must take exactly 20 bytes, including the space before the newline, since
        // readers locate entries by multiplying.
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", d);
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(desp.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

double ms(Reloj::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy because it sorts. With an even count it returns the upper middle value (index 2 of
// 4), and with none it returns 0.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long rss_kb() {
    // Hands free heap pages back to the system first, so the reading reflects memory in use rather
    // than what the allocator keeps.
    malloc_trim(0);
    std::ifstream f("/proc/self/status");
    std::string l;
    while (std::getline(f, l))
        if (l.rfind("VmRSS:", 0) == 0) return std::atol(l.c_str() + 6);
    return 0;
}

// A checksum per version lets the undo test compare contents without keeping 51 whole documents in
// memory, which would also distort the memory readings.
uint32_t suma(const std::string& s) {
    return static_cast<uint32_t>(
        adler32_z(1, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

// Blocks until the engine answers. An error ends the whole process with code 1, so callers receive
// the plain value and need no check.
template <class T>
T esperar(std::future<RespuestaMotor<T>> f) {
    auto r = f.get();
    if (!r) {
        std::fprintf(stderr, "error: %s\n", r.error().c_str());
        std::exit(1);
    }
    return std::move(*r);
}

}  // namespace

int main(int argc, char** argv) {
    const int paginas = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int kb = argc > 2 ? std::atoi(argv[2]) : 15;
    const int ediciones = 50;
    const char* ruta = "/tmp/brevian-bench-historial.pdf";

    std::map<int, int> giros;
    std::vector<uint32_t> sumas;
    std::size_t tam;
    {
        // The block frees this text before memory is measured; its size and checksum are what
        // remain, and the checksum becomes version 0.
        std::string base = generar(paginas, kb, giros);
        tam = base.size();
        std::ofstream(ruta, std::ios::binary) << base;
        sumas.push_back(suma(base));
    }
    std::printf("documento: %d páginas, %.1f MB\n", paginas, tam / 1048576.0);

    // qpdf sobre el mismo archivo.
    std::vector<double> t_qpdf;
    // The time includes starting the shell and the qpdf process as well as its reading and
    // writing.
    for (int i = 0; i < 3; ++i) {
        auto t0 = Reloj::now();
        std::string orden = std::string("qpdf ") + ruta + " /tmp/brevian-bench-qpdf.pdf";
        if (std::system(orden.c_str()) != 0) std::fprintf(stderr, "qpdf falló\n");
        t_qpdf.push_back(ms(Reloj::now() - t0));
    }
    std::remove("/tmp/brevian-bench-qpdf.pdf");

    auto motor = iniciar_motor();
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    // Arranca PDFium antes de medir memoria.
    esperar(ejecutar_en_motor(*motor, [](EstadoMotor&) -> Resultado<int> { return 0; }));
    const long rss_inicio = rss_kb();

    auto t0 = Reloj::now();
    // Capturing by reference works because esperar blocks until the task has finished. Reading the
    // file from disk is part of the measured opening time.
    uint32_t id = esperar(ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<uint32_t> {
        std::ifstream f(ruta, std::ios::binary);
        std::string b((std::istreambuf_iterator<char>(f)), {});
        BRV_PROBAR(uint32_t id, registrar_documento(e, std::move(b), ruta, "grande.pdf",
                                                    std::nullopt, std::nullopt));
        BRV_PROBAR_VACIO(describir_documento(e, id));
        return id;
    }));
    const double t_abrir = ms(Reloj::now() - t0);
    const long rss_abierto = rss_kb();

    std::vector<double> t_conf, t_aplicar;
    for (int i = 1; i <= ediciones; ++i) {
        // Rotations accumulate, so with 2000 pages version i has i rotated pages. For i = 1 page
        // index 37 turns 180 degrees, for i = 2 index 74 turns 270, for i = 3 index 111 turns 90.
        giros[(i * 37) % paginas] = 90 * (1 + i % 3);
        // The new text and its checksum are made before t1 so that they stay out of the measured
        // time.
        std::string nuevo = generar(paginas, kb, giros);
        sumas.push_back(suma(nuevo));
        auto t1 = Reloj::now();
        auto par = esperar(ejecutar_en_motor(
            *motor,
            [id, b = std::move(nuevo)](EstadoMotor& e) mutable
            -> Resultado<std::pair<double, std::size_t>> {
                // This inner clock covers aplicar_edicion alone, while t1 outside also includes
                // the trip to the engine thread and the new description.
                auto a = Reloj::now();
                BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(b), "Girar páginas",
                                                 TipoCambio::Paginas));
                double solo = ms(Reloj::now() - a);
                BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
                return std::make_pair(solo, info.paginas.size());
            }));
        t_conf.push_back(ms(Reloj::now() - t1));
        t_aplicar.push_back(par.first);
    }
    const long rss_editado = rss_kb();
    auto historial = esperar(ejecutar_en_motor(*motor, [id](EstadoMotor& e) -> Resultado<std::size_t> {
        BRV_PROBAR(DocumentoAbierto* d, buscar_documento(e, id));
        return d->sesion.memoria_historial();
    }));

    // Deshacer y rehacer todo, comprobando cada versión.
    std::vector<double> t_deshacer, t_rehacer;
    bool identicos = true;
    // The first pass undoes every edit and the second redoes them, so the second depends on the
    // first having reached version 0.
    for (int dir = 0; dir < 2; ++dir) {
        for (int i = 0; i < ediciones; ++i) {
            auto t1 = Reloj::now();
            uint32_t s = esperar(ejecutar_en_motor(*motor, [id, dir](EstadoMotor& e) -> Resultado<uint32_t> {
                BRV_PROBAR_VACIO(deshacer_rehacer(e, id, dir == 0));
                BRV_PROBAR_VACIO(describir_documento(e, id));
                BRV_PROBAR(DocumentoAbierto* d, buscar_documento(e, id));
                // The checksum is computed within the engine task, so its cost is part of the undo
                // and redo times.
                return suma(d->bytes());
            }));
            (dir == 0 ? t_deshacer : t_rehacer).push_back(ms(Reloj::now() - t1));
            // Undoing starts at version 50, so the first step lands on 49 and the last on 0;
            // redoing goes from 1 back up to 50.
            int version = dir == 0 ? ediciones - 1 - i : i + 1;
            identicos = identicos && s == sumas[version];
        }
    }

    // La diferencia sola, para una edición pequeña y para el peor caso: una edición que
    // reescribe todo el documento.
    double t_total, t_pequena;
    std::size_t tam_total, tam_pequena;
    {
        // The two texts differ in one rotated page in the middle. Both are built before the clock
        // starts.
        std::string a = generar(paginas, kb, {}), b = generar(paginas, kb, {{paginas / 2, 90}});
        auto t1 = Reloj::now();
        auto d = motor::codificar_delta(b, a);
        t_pequena = ms(Reloj::now() - t1);
        tam_pequena = d.memoria();
    }
    {
        // Another seed changes the words of the pages, so the two versions share little beyond
        // their structure.
        std::string a = generar(paginas, kb, {}), b = generar(paginas, kb, {}, 99991);
        auto t1 = Reloj::now();
        auto d = motor::codificar_delta(b, a);
        t_total = ms(Reloj::now() - t1);
        tam_total = d.memoria();
    }

    std::printf("qpdf entrada salida: mediana %.0f ms\n", mediana(t_qpdf));
    std::printf("abrir y describir: %.0f ms\n", t_abrir);
    std::printf("confirmar edición (extremo a extremo, con descriptor): mediana %.0f ms, máx %.0f ms"
                " → %.2f× qpdf\n",
                mediana(t_conf), *std::max_element(t_conf.begin(), t_conf.end()),
                mediana(t_conf) / mediana(t_qpdf));
    std::printf("  de ello aplicar_edicion (reapertura y diferencia): mediana %.0f ms\n",
                mediana(t_aplicar));
    std::printf("deshacer: mediana %.0f ms; rehacer: mediana %.0f ms; versiones idénticas: %s\n",
                mediana(t_deshacer), mediana(t_rehacer), identicos ? "sí" : "NO");
    std::printf("diferencia de una edición pequeña: %.0f ms, %.1f KB\n", t_pequena,
                tam_pequena / 1024.0);
    std::printf("diferencia de una reescritura completa: %.0f ms, %.1f MB\n", t_total,
                tam_total / 1048576.0);
    // The percentage is relative to the size of the original document, not of the edited one.
    std::printf("historial tras %d ediciones: %.1f KB (%.2f%% del documento)\n", ediciones,
                historial / 1024.0, 100.0 * historial / tam);
    // The memory readings are in KiB and tam is in bytes, hence the factor 1024: a growth of 61440
    // KiB over a 30 MiB document prints 2.00×.
    std::printf("memoria del proceso: inicio %.1f MB, abierto %.1f MB, tras %d ediciones %.1f MB"
                " → (tras ediciones − inicio) = %.2f× el documento\n",
                rss_inicio / 1024.0, rss_abierto / 1024.0, ediciones, rss_editado / 1024.0,
                (rss_editado - rss_inicio) * 1024.0 / tam);
    std::remove(ruta);
    // The exit code reports whether every undone and redone version matched its checksum; the
    // times do not affect it.
    return identicos ? 0 : 1;
}
