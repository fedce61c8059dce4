// Composición de impresión desde la línea de órdenes, para medir desde fuera:
//   componer ENTRADA SALIDA MODO [N]
// MODO: varias (N páginas por hoja: 2, 4, 6, 9 o 16), poster (N × N hojas por página) o
// cualquier otro modo de las hojas; papel A4, orientación automática, con comentarios.
#include <iostream>
#include <string>

#include "bench/archivo.hpp"
#include "motor/impresion/composicion.hpp"
#include "motor/pdfium/pdfium.hpp"

using namespace brevian;

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "uso: componer ENTRADA SALIDA MODO [N]\n";
        return 2;
    }
    auto entrada = bench::proyectar(argv[1]);
    if (entrada.empty()) {
        std::cerr << "no se puede leer " << argv[1] << "\n";
        return 1;
    }
    auto p = pdfium::inicializar_pdfium();
    if (!p) {
        std::cerr << p.error().texto() << "\n";
        return 1;
    }
    int n = argc > 4 ? std::stoi(argv[4]) : 2;
    motor::impresion::OpcionesComposicion o;
    o.subconjunto = "todas";
    o.contenido = "documento_marcas";
    o.hojas.modo = argv[3];
    o.hojas.papel = {595.28f, 841.89f};
    o.hojas.orientacion = "auto";
    std::array<uint8_t, 2> rejilla{1, 1};
    if (n == 2) rejilla = {2, 1};
    if (n == 4) rejilla = {2, 2};
    if (n == 6) rejilla = {3, 2};
    if (n == 9) rejilla = {3, 3};
    if (n == 16) rejilla = {4, 4};
    o.hojas.por_hoja = rejilla;
    o.hojas.poster = static_cast<uint8_t>(n);
    auto r = motor::impresion::preparar_impresion(**p, entrada, o);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    return bench::escribir(argv[2], *r) ? 0 : 1;
}
