#include "src/motor_hilo.hpp"

#include "motor/base/memoria.hpp"

#include <pthread.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <system_error>
#include <thread>

namespace brevian::app {

namespace detalle {

struct CanalOrdenes {
    std::mutex m;
    std::condition_variable cv;
    std::deque<OrdenMotor> cola;
    std::size_t emisores = 0;
    bool cerrado = false;  // el receptor ya no está
    bool parar = false;    // detener(): el hilo acaba tras la orden en curso
    std::mutex m_hilo;
    std::thread hilo;

    // Espera la siguiente orden; nada cuando no quedan emisores ni órdenes, o al parar. Con
    // `plazo`, como mucho eso: si pasa sin órdenes, nada y `vencido` a true.
    std::optional<OrdenMotor> recibir(std::optional<std::chrono::milliseconds> plazo = std::nullopt,
                                      bool* vencido = nullptr) {
        std::unique_lock<std::mutex> l(m);
        auto listo = [this] { return !cola.empty() || emisores == 0 || parar; };
        if (!plazo) {
            cv.wait(l, listo);
        } else if (!cv.wait_for(l, *plazo, listo)) {
            *vencido = true;
            return std::nullopt;
        }
        if (cola.empty() || parar) return std::nullopt;
        OrdenMotor o = std::move(cola.front());
        cola.pop_front();
        return o;
    }

    // El receptor se va: las órdenes pendientes se sueltan sin ejecutarse.
    void cerrar() {
        std::deque<OrdenMotor> pendientes;
        {
            std::lock_guard<std::mutex> l(m);
            cerrado = true;
            pendientes.swap(cola);
        }
    }
};

}  // namespace detalle

namespace {

void esperar_hilo(detalle::CanalOrdenes& canal) {
    std::thread t;
    {
        std::lock_guard<std::mutex> l(canal.m_hilo);
        t = std::move(canal.hilo);
    }
    if (!t.joinable()) return;
    // Desde el propio hilo no se puede esperar: acaba solo al volver de la orden.
    if (t.get_id() == std::this_thread::get_id())
        t.detach();
    else
        t.join();
}

}  // namespace

HiloMotor::HiloMotor(std::shared_ptr<detalle::CanalOrdenes> c,
                     std::shared_ptr<detalle::RanuraError> e)
    : canal_(std::move(c)), error_(std::move(e)) {
    std::lock_guard<std::mutex> l(canal_->m);
    ++canal_->emisores;
}

HiloMotor::HiloMotor(const HiloMotor& o) : canal_(o.canal_), error_(o.error_) {
    if (canal_) {
        std::lock_guard<std::mutex> l(canal_->m);
        ++canal_->emisores;
    }
}

HiloMotor& HiloMotor::operator=(const HiloMotor& o) {
    if (this != &o) {
        HiloMotor copia(o);
        *this = std::move(copia);
    }
    return *this;
}

HiloMotor& HiloMotor::operator=(HiloMotor&& o) noexcept {
    if (this != &o) {
        soltar();
        canal_ = std::move(o.canal_);
        error_ = std::move(o.error_);
    }
    return *this;
}

HiloMotor::~HiloMotor() { soltar(); }

void HiloMotor::soltar() {
    if (!canal_) return;
    bool ultimo;
    {
        std::lock_guard<std::mutex> l(canal_->m);
        ultimo = --canal_->emisores == 0;
    }
    if (ultimo) {
        canal_->cv.notify_all();
        // Con la última asa, el hilo acaba (tras las órdenes que queden) y se le espera.
        esperar_hilo(*canal_);
    }
    canal_.reset();
}

bool HiloMotor::enviar(OrdenMotor orden) const {
    if (!canal_) return false;
    {
        std::lock_guard<std::mutex> l(canal_->m);
        if (!canal_->cerrado) {
            canal_->cola.push_back(std::move(orden));
            canal_->cv.notify_one();
            return true;
        }
    }
    return false;  // la orden se suelta aquí, fuera del cerrojo
}

void HiloMotor::detener() const {
    if (!canal_) return;
    {
        std::lock_guard<std::mutex> l(canal_->m);
        canal_->parar = true;
    }
    canal_->cv.notify_all();
    esperar_hilo(*canal_);
}

std::optional<std::string> HiloMotor::error_arranque() const {
    if (!error_) return std::nullopt;
    std::lock_guard<std::mutex> l(error_->cerrojo);
    return error_->texto;
}

namespace {

// Corre un trabajo del hilo sin que lo que lance lo pare.
template <class F>
void a_salvo(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[motor] una orden falló: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "[motor] una orden falló\n");
    }
}

void bucle_motor(std::shared_ptr<detalle::CanalOrdenes> canal,
                 std::shared_ptr<detalle::RanuraError> ranura,
                 std::move_only_function<Resultado<const pdfium::Pdfium*>()> cargador, ReposoMotor reposo) {
    auto p = cargador();
    if (!p) {
        {
            std::lock_guard<std::mutex> l(ranura->cerrojo);
            ranura->texto = std::string(kNoCargaMotor) + p.error().texto();
        }
        canal->cerrar();
        return;
    }
    EstadoMotor estado;
    estado.pdfium = *p;
    std::optional<std::chrono::milliseconds> plazo;
    if (reposo.tarea) plazo = reposo.tras;
    for (;;) {
        bool vencido = false;
        auto orden = canal->recibir(plazo, &vencido);
        if (vencido) {
            a_salvo([&] { reposo.tarea(estado); });
            continue;
        }
        if (!orden) break;
        a_salvo([&] { (*orden)(estado); });
    }
    canal->cerrar();
    if (reposo.al_acabar) a_salvo([&] { reposo.al_acabar(estado); });
    estado.documentos.clear();
}

}  // namespace

Resultado<HiloMotor> iniciar_motor() {
    return iniciar_motor([] { return pdfium::inicializar_pdfium(); });
}

Resultado<HiloMotor> iniciar_motor(
    std::move_only_function<Resultado<const pdfium::Pdfium*>()> cargador, ReposoMotor reposo) {
    fijar_umbrales_memoria();
    auto canal = std::make_shared<detalle::CanalOrdenes>();
    auto ranura = std::make_shared<detalle::RanuraError>();
    HiloMotor asa(canal, ranura);
    try {
        // El hilo se guarda para esperarlo en detener(); si nadie lo espera, se suelta al final.
        std::lock_guard<std::mutex> l(canal->m_hilo);
        canal->hilo = std::thread([canal, ranura, c = std::move(cargador), r = std::move(reposo)]() mutable {
            pthread_setname_np(pthread_self(), "brevian-motor");
            bucle_motor(canal, std::move(ranura), std::move(c), std::move(r));
            // Nadie lo espera ya: se suelta para que el canal pueda irse.
            std::thread propio;
            {
                std::lock_guard<std::mutex> lh(canal->m_hilo);
                if (canal->hilo.joinable() && canal->hilo.get_id() == std::this_thread::get_id())
                    propio = std::move(canal->hilo);
            }
            if (propio.joinable()) propio.detach();
        });
    } catch (const std::system_error& e) {
        return fallo(e.code().message());
    }
    return asa;
}

}  // namespace brevian::app
