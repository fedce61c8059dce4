// Trabajo de muchas páginas con el grupo de obreros (BREVIAN_OBREROS=N limita los obreros;
// 0, todo en el proceso):
//   obreros buscar ENTRADA CONSULTA          imprime cuántos aciertos hay
//   obreros texto ENTRADA SALIDA             escribe el texto de todas las páginas
//   obreros imagenes ENTRADA CARPETA N DPI   escribe las N primeras páginas en PNG
//   obreros latencia ENTRADA CONSULTA PAGINA imagen de una página con el motor libre y mientras
//                                            la búsqueda corre (milisegundos)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numeric>
#include <string>
#include <thread>

#include "src/documentos/exportar_paginas.hpp"
#include "src/motor_hilo.hpp"
#include "src/obreros/grupo.hpp"
#include "src/pagina_imagen.hpp"

using namespace brevian;
using namespace brevian::app;

namespace {

int uso() {
    std::fprintf(stderr,
                 "uso: obreros buscar ENTRADA CONSULTA | texto ENTRADA SALIDA | imagenes ENTRADA CARPETA N DPI"
                 " | latencia ENTRADA CONSULTA PAGINA\n");
    return 2;
}

double ms_desde(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return uso();
    std::string que = argv[1];
    obreros::ajustes().min_paginas = 1;
    auto motor = iniciar_motor();
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    auto id = ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<uint32_t> {
                  BRV_PROBAR(InfoDocumento info, orden_abrir_pdf(e, argv[2], std::nullopt));
                  return info.id;
              }).get();
    if (!id) {
        std::fprintf(stderr, "%s\n", id.error().c_str());
        return 1;
    }
    auto trabajo = ejecutar_en_motor(*motor, [&](EstadoMotor& e) { return preparar_trabajo(e, *id, true); }).get();
    if (!trabajo) return 1;

    if (que == "buscar") {
        auto r = buscar_en(*trabajo, consulta_busqueda(argv[3], false), false);
        if (!r) return std::fprintf(stderr, "%s\n", r.error().texto().c_str()), 1;
        std::printf("%zu aciertos\n", r->size());
    } else if (que == "texto") {
        auto t = texto_documento(*trabajo);
        if (!t) return std::fprintf(stderr, "%s\n", t.error().texto().c_str()), 1;
        std::ofstream(argv[3], std::ios::binary).write(t->data(), static_cast<std::streamsize>(t->size()));
    } else if (que == "imagenes" && argc > 5) {
        std::vector<uint32_t> paginas(static_cast<std::size_t>(std::atoi(argv[4])));
        std::iota(paginas.begin(), paginas.end(), 0u);
        auto r = imagenes_documento(*trabajo, paginas, static_cast<float>(std::atof(argv[5])), motor::FormatoImagen::Png, 90);
        if (!r) return std::fprintf(stderr, "%s\n", r.error().texto().c_str()), 1;
        for (std::size_t i = 0; i < r->size(); ++i)
            std::ofstream(std::string(argv[3]) + "/p" + std::to_string(i + 1) + ".png", std::ios::binary) << (*r)[i];
    } else if (que == "latencia" && argc > 4) {
        uint64_t pagina = std::strtoull(argv[4], nullptr, 10);
        auto imagen = [&] {
            auto t = std::chrono::steady_clock::now();
            auto r = ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<int> {
                         return orden_pagina(e, PeticionPagina{*id, pagina, 1.0f, true}).estado;
                     }).get();
            return r && *r == 200 ? ms_desde(t) : -1.0;
        };
        imagen();  // la primera carga la página
        double libre = 1e9;
        for (int i = 0; i < 5; ++i) libre = std::min(libre, imagen());
        std::promise<void> hecho;
        auto fin = hecho.get_future();
        auto t0 = std::chrono::steady_clock::now();
        buscar(*motor, *id, argv[3], false, [&](RespuestaMotor<std::vector<Coincidencia>>) { hecho.set_value(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        double peor = 0, suma = 0;
        int n = 0;
        while (fin.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            double t = imagen();
            peor = std::max(peor, t);
            suma += t;
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        double total = ms_desde(t0);
        std::printf("imagen con el motor libre: %.1f ms; durante la búsqueda (%.0f ms): %d pedidas, media %.1f ms, "
                    "peor %.1f ms\n",
                    libre, total, n, n ? suma / n : 0.0, peor);
    } else {
        return uso();
    }
    return 0;
}
