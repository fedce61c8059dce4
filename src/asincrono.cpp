/*
 * Runs queued jobs on a pool of threads that grows on demand and does not shrink until
 * destruction. enviar adds the job and, if needed, a thread; each thread loops in trabajar, taking
 * jobs in arrival order. One mutex guards the queue, the thread list, libres_ and parar_, and is
 * released while a job runs.
 */
#include "src/asincrono.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

namespace brevian::app {

GrupoHilos::GrupoHilos(std::string nombre, std::size_t fijos, std::size_t maximo)
    : nombre_(std::move(nombre)), maximo_(maximo < fijos ? fijos : maximo) {
    std::lock_guard<std::mutex> l(m_);
    for (std::size_t i = 0; i < fijos; ++i) arrancar_hilo();
}

GrupoHilos::~GrupoHilos() {
    {
        std::lock_guard<std::mutex> l(m_);
        parar_ = true;
    }
    cv_.notify_all();
    for (auto& h : hilos_) h.join();
}

void GrupoHilos::arrancar_hilo() {
    // The caller holds m_. The new thread counts as free at once, before it has begun to wait.
    hilos_.emplace_back([this] { trabajar(); });
    ++libres_;
}

std::size_t GrupoHilos::hilos() const {
    std::lock_guard<std::mutex> l(m_);
    return hilos_.size();
}

void GrupoHilos::enviar(std::move_only_function<void()> trabajo) {
    {
        std::lock_guard<std::mutex> l(m_);
        // Queued jobs already claim free threads: with one free and one queued, another thread
        // starts. Creating it before the push means that a failure leaves the job out of the
        // queue.
        if (libres_ <= cola_.size() && hilos_.size() < maximo_) arrancar_hilo();
        cola_.push_back(std::move(trabajo));
    }
    cv_.notify_one();
}

void GrupoHilos::trabajar() {
    {
        // Linux accepts 15 characters plus the terminator.
        std::string n = nombre_.substr(0, 15);
        pthread_setname_np(pthread_self(), n.c_str());
    }
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        cv_.wait(l, [this] { return parar_ || !cola_.empty(); });
        if (cola_.empty()) return;  // parar_ y nada pendiente
        auto t = std::move(cola_.front());
        cola_.pop_front();
        --libres_;
        l.unlock();
        try {
            t();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[%s] una tarea falló: %s\n", nombre_.c_str(), e.what());
        } catch (...) {
            std::fprintf(stderr, "[%s] una tarea falló\n", nombre_.c_str());
        }
        // Destroys the captures while unlocked, as their destructors may call enviar.
        t = nullptr;
        l.lock();
        ++libres_;
    }
}

GrupoHilos& grupo_tareas() {
    // No se destruyen: sus hilos pueden seguir esperando al motor al salir el proceso. Los
    // hilos se crean cuando llega trabajo, hasta uno por núcleo.
    static GrupoHilos* g = [] {
        unsigned n = std::thread::hardware_concurrency();
        return new GrupoHilos("brevian-tareas", 0, n ? n : 2);
    }();
    return *g;
}

GrupoHilos& grupo_bloqueante() {
    static GrupoHilos* g = new GrupoHilos("brevian-bloqueo", 0, 512);
    return *g;
}

}  // namespace brevian::app
