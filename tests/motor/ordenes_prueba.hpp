// Banco de las pruebas de órdenes por el despachador: el hilo del motor de verdad, un grupo
// de tareas propio, una carpeta temporal y la invocación que espera la respuesta.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"

namespace prueba {

// Runs commands through the real dispatcher and hands the test a plain result. The suite starts
// one engine thread, a task group, a context that joins them and a temporary folder, all shared by
// its tests, so changes made by one test remain for the next. Each call to invocar sends one
// command and blocks until its reply arrives as a flag and a text body, parsed as JSON only on
// request.
struct Resp {
    bool ok = false;
    std::string cuerpo;
    brevian::app::json::Json valor() const { return brevian::app::json::Json::parse(cuerpo); }
};

class ConMotor : public ::testing::Test {
protected:
    using Json = brevian::app::json::Json;

    static void SetUpTestSuite() {
        using namespace brevian::app;
        auto m = iniciar_motor();
        // On failure this returns at once, leaving the pointers null, which teardown can still
        // delete.
        ASSERT_TRUE(m) << m.error().texto();
        motor_ = new HiloMotor(std::move(*m));
        tareas_ = new GrupoHilos("prueba", 2, 2);
        ctx_ = new Contexto;
        ctx_->motor = motor_;
        ctx_->lanzar = [](std::move_only_function<void()> f) { tareas_->enviar(std::move(f)); };
        // The process id keeps test processes running at the same time in separate folders.
        carpeta_ = std::filesystem::temp_directory_path() / ("brv_ordenes_" + std::to_string(getpid()));
        std::filesystem::create_directories(carpeta_);
    }
    static void TearDownTestSuite() {
        // The context goes first because it points to the engine and its lanzar uses tareas_.
        delete ctx_;
        delete tareas_;
        delete motor_;
        std::filesystem::remove_all(carpeta_);
    }

    static Resp invocar(std::string nombre, Json args, bool bytes = false) {
        using namespace brevian::app;
        std::promise<Resp> p;
        auto f = p.get_future();
        Invocacion inv;
        inv.nombre = std::move(nombre);
        inv.carga.valor = std::move(args);
        inv.carga.bytes = bytes;
        inv.contexto = ctx_;
        // The reply must come exactly once: a second set_value would throw, and without one get()
        // waits forever.
        inv.respuesta = Respuesta([&p](bool ok, std::string c) { p.set_value({ok, std::move(c)}); });
        despachar_comando(std::move(inv));
        return f.get();
    }
    static Resp invocar(std::string nombre, const char* args) { return invocar(std::move(nombre), Json::parse(args)); }

    static std::string archivo(const std::string& nombre, const std::string& datos) {
        std::filesystem::path r = carpeta_ / nombre;
        // The temporary stream closes at the end of this statement, so the data is written before
        // the path is returned.
        std::ofstream(r, std::ios::binary) << datos;
        return r.string();
    }

    inline static brevian::app::HiloMotor* motor_ = nullptr;
    inline static brevian::app::GrupoHilos* tareas_ = nullptr;
    inline static brevian::app::Contexto* ctx_ = nullptr;
    inline static std::filesystem::path carpeta_;
};

}  // namespace prueba
