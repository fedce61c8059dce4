// Conductor sin ventana: lee peticiones de la entrada, una por línea
//     {"comando": "nombre", "args": {...}}
// y escribe una línea por cada una, en orden: {"ok": valor} o {"error": "texto"}.
// Con "bytes": true la petición llega como carga de bytes en vez de JSON. Una línea
//     {"pagina": "doc=1&p=0&esc=1"}
// pide la imagen de una página por el esquema brevian y responde {"ok": {"estado": N,
// "bytes": tamaño}}.
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "src/arranque.hpp"
#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"
#include "src/nombres_archivo.hpp"
#include "src/pagina_imagen.hpp"

using namespace brevian::app;

int main(int argc, char** argv) {
    marcar_instante_arranque();
    std::ios::sync_with_stdio(false);
    Contexto ctx;
    ctx.lanzar = [](std::move_only_function<void()> t) { grupo_tareas().enviar(std::move(t)); };
    fijar_lanzador_url([](const std::string&) -> std::optional<std::string> {
        return "no hay navegador: el conductor corre sin ventana";
    });
    // El hilo del motor de verdad; si no arranca, las órdenes de documento lo dicen.
    auto motor = iniciar_motor();
    if (motor) {
        ctx.motor = &*motor;
    } else {
        std::cerr << "Brevian no puede iniciar el motor PDF: " << motor.error().texto() << '\n';
    }
    encolar_archivos_iniciales(filtrar_rutas_pdf(std::vector<std::string>(argv, argv + argc), 1, std::nullopt));

    std::string linea;
    while (std::getline(std::cin, linea)) {
        if (linea.find_first_not_of(" \t\r") == std::string::npos) continue;
        json::Escritor salida;
        auto peticion = json::Json::parse(linea, nullptr, false);
        if (peticion.is_object() && peticion.contains("pagina") && peticion["pagina"].is_string()) {
            std::promise<RespuestaHttp> p;
            auto f = p.get_future();
            protocolo_pagina("/pagina", peticion["pagina"].get<std::string>(),
                             [&p](RespuestaHttp r) { p.set_value(std::move(r)); }, ctx.motor);
            RespuestaHttp r = f.get();
            std::cout << "{\"ok\":{\"estado\":" << r.estado << ",\"bytes\":" << r.cuerpo.size() << "}}\n"
                      << std::flush;
            continue;
        }
        if (peticion.is_discarded() || !peticion.is_object() || !peticion.contains("comando") ||
            !peticion["comando"].is_string()) {
            salida.crudo("{\"error\":");
            salida.texto(peticion.is_discarded() ? "petición ilegible: la línea no es un objeto JSON"
                                                 : "la petición necesita un \"comando\" de texto");
            salida.crudo("}");
            std::cout << salida.tomar() << '\n' << std::flush;
            continue;
        }
        std::promise<std::pair<bool, std::string>> prometida;
        auto futura = prometida.get_future();
        Invocacion inv;
        inv.nombre = peticion["comando"].get<std::string>();
        if (auto it = peticion.find("args"); it != peticion.end()) inv.carga.valor = std::move(*it);
        if (auto it = peticion.find("bytes"); it != peticion.end() && it->is_boolean()) inv.carga.bytes = it->get<bool>();
        inv.contexto = &ctx;
        inv.respuesta = Respuesta([&prometida](bool ok, std::string cuerpo) {
            prometida.set_value({ok, std::move(cuerpo)});
        });
        despachar_comando(std::move(inv));
        auto [ok, cuerpo] = futura.get();
        if (ok) {
            salida.crudo("{\"ok\":");
            salida.crudo(cuerpo);
        } else {
            salida.crudo("{\"error\":");
            salida.texto(cuerpo);
        }
        salida.crudo("}");
        std::cout << salida.tomar() << '\n' << std::flush;
    }
    // Sin soltar los documentos uno a uno: el sistema recoge la memoria de golpe.
    std::cout << std::flush;
    std::_Exit(0);
}
