// primer_pixel IN P ESC OUT.png: lo mismo que `pagina`, con el reparto de lo que se paga antes
// del primer píxel en la salida de errores, en milisegundos desde que empieza main:
//     pdfium X  motor X  abrir X  cargar X  dibujar X  png X  total X
// pdfium: cargar la biblioteca e iniciarla; motor: arrancar su hilo; abrir: orden_abrir_pdf
// (modelo, árbol de páginas y lo que PDFium lea entonces); cargar: la página en PDFium (su
// contenido y sus fuentes, fontconfig incluido si hace falta); dibujar: la imagen; png: el
// PNG. Lo de antes de main (cargar el programa y sus bibliotecas) es el tiempo del proceso
// medido desde fuera menos `total`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "src/arranque.hpp"
#include "src/documentos/documentos.hpp"
#include "src/motor_hilo.hpp"
#include "src/pagina_imagen.hpp"

using namespace brevian;
using namespace brevian::app;

namespace {

using Reloj = std::chrono::steady_clock;

double ms(Reloj::time_point a, Reloj::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    const auto t0 = Reloj::now();
    if (argc != 5) {
        std::fprintf(stderr, "uso: %s ENTRADA.pdf PAGINA ESCALA SALIDA.png\n", argv[0]);
        return 2;
    }
    const int indice = std::atoi(argv[2]);
    const float escala = std::strtof(argv[3], nullptr);
    if (auto p = pdfium::inicializar_pdfium(); !p) {
        std::fprintf(stderr, "%s\n", p.error().texto().c_str());
        return 1;
    }
    const auto t_pdfium = Reloj::now();
    auto motor = iniciar_motor();
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    // El primer trabajo espera a que el hilo esté listo.
    ejecutar_en_motor(*motor, [](EstadoMotor&) -> Resultado<int> { return 0; }).get();
    const auto t_motor = Reloj::now();
    Reloj::time_point t_abrir, t_cargar, t_dibujar, t_png;
    auto r = ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<std::string> {
                 BRV_PROBAR(InfoDocumento info, orden_abrir_pdf(e, argv[1], std::nullopt));
                 t_abrir = Reloj::now();
                 BRV_PROBAR(pdfium::Pagina pagina, pagina_documento(e, info.id, static_cast<std::size_t>(indice)));
                 t_cargar = Reloj::now();
                 // El dibujo y el PNG, por separado: pagina_a_png hace los dos.
                 {
                     TamanoImagen t = tamano_imagen(pagina.ancho(), pagina.alto(), escala);
                     auto mapa = pdfium::MapaBits::crear(pagina.documento().pdfium(), t.ancho, t.alto,
                                                         pdfium::FPDFBitmap_BGRA);
                     if (!mapa) return std::unexpected(mapa.error());
                     auto g = pagina.documento().pdfium().bloquear();
                     g->FPDFBitmap_FillRect(mapa->crudo(g), 0, 0, t.ancho, t.alto, 0xFFFFFFFF);
                     g->FPDF_RenderPageBitmap(mapa->crudo(g), pagina.crudo(g), 0, 0, t.ancho, t.alto, 0,
                                              pdfium::FPDF_ANNOT | pdfium::FPDF_REVERSE_BYTE_ORDER);
                 }
                 t_dibujar = Reloj::now();
                 auto png = pagina_a_png(pagina, escala, true);
                 t_png = Reloj::now();
                 return png;
             }).get();
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().c_str());
        return 1;
    }
    // El PNG se hizo con el dibujo otra vez: su parte es lo que tardó menos lo del dibujo.
    const double dibujar = ms(t_cargar, t_dibujar);
    std::fprintf(stderr, "pdfium %.2f  motor %.2f  abrir %.2f  cargar %.2f  dibujar %.2f  png %.2f  total %.2f\n",
                 ms(t0, t_pdfium), ms(t_pdfium, t_motor), ms(t_motor, t_abrir), ms(t_abrir, t_cargar), dibujar,
                 ms(t_dibujar, t_png) - dibujar, ms(t0, t_cargar) + dibujar + (ms(t_dibujar, t_png) - dibujar));
    std::ofstream salida(argv[4], std::ios::binary | std::ios::trunc);
    salida << *r;
    if (!salida.flush()) {
        std::fprintf(stderr, "no se pudo escribir %s\n", argv[4]);
        return 1;
    }
    std::_Exit(0);
}
