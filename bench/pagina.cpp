// pagina IN P ESC OUT.png: la imagen de la página P (desde 0) a la escala ESC, pedida por el
// mismo camino que la ventana (atender_pagina y el hilo del motor).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "src/arranque.hpp"
#include "src/documentos/documentos.hpp"
#include "src/motor_hilo.hpp"
#include "src/pagina_imagen.hpp"

using namespace brevian::app;

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "uso: %s ENTRADA.pdf PAGINA ESCALA SALIDA.png\n", argv[0]);
        return 2;
    }
    auto motor = iniciar_motor();
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    auto info = ejecutar_en_motor(*motor, [&](EstadoMotor& e) {
                    return orden_abrir_pdf(e, argv[1], std::nullopt);
                }).get();
    if (!info) {
        std::fprintf(stderr, "%s\n", info.error().c_str());
        return 1;
    }
    fijar_hilo_motor(*motor);
    std::string consulta = "doc=" + std::to_string(info->id) + "&p=" + argv[2] + "&esc=" + argv[3];
    std::promise<RespuestaHttp> p;
    auto f = p.get_future();
    atender_pagina("/pagina", consulta, [&p](RespuestaHttp r) { p.set_value(std::move(r)); });
    RespuestaHttp r = f.get();
    if (r.estado != 200) {
        std::fprintf(stderr, "%d %s\n", r.estado, r.cuerpo.c_str());
        return 1;
    }
    std::ofstream salida(argv[4], std::ios::binary | std::ios::trunc);
    salida << r.cuerpo;
    if (!salida.flush()) {
        std::fprintf(stderr, "no se pudo escribir %s\n", argv[4]);
        return 1;
    }
    salida.close();
    if (!salida) {
        std::fprintf(stderr, "no se pudo escribir %s\n", argv[4]);
        return 1;
    }
    // Sin cerrar el documento ni parar los hilos: el sistema recoge la memoria de golpe.
    std::_Exit(0);
}
