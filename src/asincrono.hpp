// Capa asíncrona de la aplicación: un grupo de hilos para las tareas de las órdenes y otro,
// que crece según haga falta, para las esperas y el trabajo que bloquean.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace brevian::app {

class GrupoHilos {
public:
    // Arranca `fijos` hilos y crea más, hasta `maximo`, cuando llega trabajo y no hay
    // ninguno libre.
    GrupoHilos(std::string nombre, std::size_t fijos, std::size_t maximo);
    GrupoHilos(const GrupoHilos&) = delete;
    GrupoHilos& operator=(const GrupoHilos&) = delete;
    // Termina lo que ya estaba encolado y espera a todos los hilos.
    ~GrupoHilos();

    // Encola un trabajo. Una excepción que escape de él se anota en stderr y el hilo sigue.
    // Lanza std::system_error si hace falta un hilo nuevo y el sistema no lo da.
    void enviar(std::move_only_function<void()> trabajo);

    std::size_t hilos() const;

private:
    void trabajar();
    void arrancar_hilo();

    std::string nombre_;
    std::size_t maximo_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::move_only_function<void()>> cola_;
    std::vector<std::thread> hilos_;
    std::size_t libres_ = 0;
    bool parar_ = false;
};

// Grupo de las tareas de las órdenes: un hilo por núcleo.
GrupoHilos& grupo_tareas();
// Grupo de las esperas bloqueantes: crece hasta 512 hilos.
GrupoHilos& grupo_bloqueante();

}  // namespace brevian::app
