// Trabajo de muchas páginas con el grupo de obreros (BREVIAN_OBREROS=N limita los obreros;
// 0, todo en el proceso):
//   obreros buscar ENTRADA CONSULTA          imprime cuántos aciertos hay
//   obreros texto ENTRADA SALIDA             escribe el texto de todas las páginas (orden
//                                            exportar_texto)
//   obreros imagenes ENTRADA CARPETA N DPI   escribe las N primeras páginas en PNG (orden
//                                            exportar_imagenes)
//   obreros latencia ENTRADA CONSULTA PAGINA [ESCALA]
//                                            imagen de una página (por el esquema, escala 1
//                                            o la dada) con el motor libre y mientras la
//                                            búsqueda corre (milisegundos)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <numeric>
#include <string>
#include <thread>

#include "src/revision/ordenes.hpp"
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
                 " | latencia ENTRADA CONSULTA PAGINA [ESCALA]\n");
    return 2;
}

// Invoca una orden de exportación y espera su respuesta.
template <class F>
int por_la_orden(HiloMotor& motor, F invocar) {
    Contexto ctx;
    ctx.motor = &motor;
    std::promise<std::pair<bool, std::string>> p;
    auto f = p.get_future();
    invocar(ctx, Respuesta([&p](bool ok, std::string c) { p.set_value({ok, std::move(c)}); }));
    auto [ok, cuerpo] = f.get();
    if (!ok) std::fprintf(stderr, "%s\n", cuerpo.c_str());
    return ok ? 0 : 1;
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
        return por_la_orden(*motor, [&](Contexto& ctx, Respuesta r) { revision::exportar_texto(ctx, std::move(r), *id, argv[3]); });
    } else if (que == "imagenes" && argc > 5) {
        ListaPaginas paginas(static_cast<std::size_t>(std::atoi(argv[4])));
        std::iota(paginas.begin(), paginas.end(), uint64_t(0));
        return por_la_orden(*motor, [&](Contexto& ctx, Respuesta r) {
            revision::exportar_imagenes(ctx, std::move(r), *id, argv[3], FormatoImagen::Png, static_cast<float>(std::atof(argv[5])),
                                        paginas);
        });
    } else if (que == "latencia" && argc > 4) {
        uint64_t pagina = std::strtoull(argv[4], nullptr, 10);
        float escala = argc > 5 ? static_cast<float>(std::atof(argv[5])) : 1.0f;
        auto imagen = [&] {
            auto t = std::chrono::steady_clock::now();
            std::promise<int> p;
            auto f = p.get_future();
            enviar_peticion_pagina(*motor, PeticionPagina{*id, pagina, escala, true},
                                   [&p](RespuestaHttp h) { p.set_value(h.estado); });
            return f.get() == 200 ? ms_desde(t) : -1.0;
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
