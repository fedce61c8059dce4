// Coste del despacho: decodificar, encolar en una tarea, un trabajo vacío en un hilo de
// motor de prueba, responder y escribir; y la escritura de una respuesta de 4 MB de bytes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "src/al_motor.hpp"
#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"

using namespace brevian::app;
using reloj = std::chrono::steady_clock;

namespace {

// Un hilo que ejecuta trabajos de uno en uno, como el del motor.
class HiloPrueba {
public:
    // The thread starts running bucle during construction, so everything it touches must already
    // exist by then.
    HiloPrueba() : hilo_([this] { bucle(); }) {}
    // The flag is set under the lock so that the waiting thread cannot miss it between testing its
    // condition and going to sleep. Jobs still queued are run before join returns, because bucle
    // leaves only when the queue is empty.
    ~HiloPrueba() {
        {
            std::lock_guard l(m_);
            fin_ = true;
        }
        cv_.notify_one();
        hilo_.join();
    }
    void enviar(std::move_only_function<void()> t) {
        {
            std::lock_guard l(m_);
            cola_.push_back(std::move(t));
        }
        cv_.notify_one();
    }

private:
    // Takes one job at a time in order of arrival. The lock covers only the queue, and the job
    // runs after it is released, so others can go on queueing meanwhile.
    void bucle() {
        for (;;) {
            std::move_only_function<void()> t;
            {
                std::unique_lock l(m_);
                cv_.wait(l, [this] { return fin_ || !cola_.empty(); });
                // The wait ends with a job or with fin_, so an empty queue here can only mean
                // shutdown.
                if (cola_.empty()) return;
                t = std::move(cola_.front());
                cola_.pop_front();
            }
            t();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::move_only_function<void()>> cola_;
    bool fin_ = false;
    // Keep this member last: members are built in declaration order, and the thread uses the
    // mutex, the condition variable, the queue and the flag from its first moment.
    std::thread hilo_;
};

// Set by main before the first measurement, since eco uses it without checking.
HiloPrueba* motor_prueba = nullptr;

// Sends the work to the test thread and blocks on the future until it answers, so the cost
// includes the trip to another thread and back. The page number only sets the size of the reply:
// page 3 gives 3 % 8 + 1 = 4 page entries.
void eco(Contexto&, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    std::promise<InfoDocumento> p;
    auto f = p.get_future();
    motor_prueba->enviar([&p, id, pagina] {
        InfoDocumento d;
        d.id = id;
        d.nombre = "medida.pdf";
        d.paginas.assign(static_cast<std::size_t>(pagina % 8) + 1, InfoPagina{595.28f, 841.89f, std::nullopt});
        p.set_value(std::move(d));
    });
    r.valor(f.get());
}

// El camino de las órdenes de documento: al_motor con el hilo del motor de verdad.
void eco_motor(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    // Builds the same reply as eco, so the difference between the two figures comes from the route
    // and not from the data.
    al_motor<InfoDocumento>(ctx, std::move(r), [id, pagina](EstadoMotor&) -> brevian::Resultado<InfoDocumento> {
        InfoDocumento d;
        d.id = id;
        d.nombre = "medida.pdf";
        d.paginas.assign(static_cast<std::size_t>(pagina % 8) + 1, InfoPagina{595.28f, 841.89f, std::nullopt});
        return d;
    });
}

// Replies at once with an error text and sends nothing to a motor thread.
void sincrona(Contexto&, Respuesta r, std::string clave) { r.error(mensaje_no_disponible(clave)); }

// Gives the mean microseconds per order. Each order waits for its reply before the next is sent,
// so this is round-trip time with no overlap, not throughput under load: 20000 orders in 100 ms
// come out as 5 µs. The first 200 orders run outside the clock.
double medir(const Tabla& t, Contexto& ctx, const char* nombre, const char* args, int n) {
    // Parsed once, outside the clock; each order gets its own copy, and that copy is part of the
    // measured time.
    auto carga = json::Json::parse(args);
    // Calentar.
    for (int i = 0; i < 200; ++i) {
        std::promise<void> p;
        Invocacion inv;
        inv.nombre = nombre;
        inv.carga.valor = carga;
        inv.contexto = &ctx;
        inv.respuesta = Respuesta([&](bool, std::string) { p.set_value(); });
        despachar(t, std::move(inv));
        p.get_future().wait();
    }
    auto t0 = reloj::now();
    for (int i = 0; i < n; ++i) {
        std::promise<void> p;
        Invocacion inv;
        inv.nombre = nombre;
        inv.carga.valor = carga;
        inv.contexto = &ctx;
        inv.respuesta = Respuesta([&](bool, std::string) { p.set_value(); });
        despachar(t, std::move(inv));
        p.get_future().wait();
    }
    return std::chrono::duration<double, std::micro>(reloj::now() - t0).count() / n;
}

}  // namespace

int main() {
    HiloPrueba hilo;
    motor_prueba = &hilo;
    // Un motor sin PDFium: los trabajos de la medida no lo usan.
    auto motor = iniciar_motor([]() -> brevian::Resultado<const brevian::pdfium::Pdfium*> { return nullptr; });
    if (!motor) {
        std::fprintf(stderr, "%s\n", motor.error().texto().c_str());
        return 1;
    }
    Contexto ctx;
    ctx.lanzar = [](std::move_only_function<void()> t) { grupo_tareas().enviar(std::move(t)); };
    ctx.motor = &*motor;
    std::vector<Orden> filas;
    // The names listed here are the keys looked up in the arguments, in the order of the handler's
    // parameters. The measured orders also carry an extra key that no parameter asks for.
    filas.push_back(fila(Modo::Tarea, "eco", Args<json::U32, json::Indice>{{"id", "pagina"}}, &eco));
    filas.push_back(fila(Modo::Tarea, "eco_motor", Args<json::U32, json::Indice>{{"id", "pagina"}}, &eco_motor));
    filas.push_back(fila(Modo::Sincrona, "sincrona", Args<json::Texto>{{"clave"}}, &sincrona));
    Tabla t(std::move(filas));

    const int n = 20000;
    std::printf("tarea con trabajo vacío en un hilo de prueba: %.2f µs por orden\n",
                medir(t, ctx, "eco", R"({"id": 7, "pagina": 3, "extra": [1, 2, 3]})", n));
    std::printf("tarea con trabajo vacío en el hilo del motor (al_motor): %.2f µs por orden\n",
                medir(t, ctx, "eco_motor", R"({"id": 7, "pagina": 3, "extra": [1, 2, 3]})", n));
    std::printf("orden síncrona: %.2f µs por orden\n", medir(t, ctx, "sincrona", R"({"clave": "x"})", n));
    // No row has this name, so this is the cost of the failed lookup and its reply. The wait in
    // medir relies on unknown names being answered too.
    std::printf("nombre desconocido: %.2f µs por orden\n", medir(t, ctx, "no_existe", R"({})", n));

    // Respuesta de 4 MB de bytes.
    std::vector<std::uint8_t> datos(4u << 20);
    // The odd multiplier makes the low byte run through all 256 values before repeating (7, 138,
    // 13 and so on), so the text mixes numbers of one, two and three digits.
    for (std::size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<std::uint8_t>(i * 131 + 7);
    double mejor = 1e30;
    std::size_t largo = 0;
    for (int i = 0; i < 10; ++i) {
        auto t0 = reloj::now();
        auto texto = json::a_json(datos);
        double ms = std::chrono::duration<double, std::milli>(reloj::now() - t0).count();
        largo = texto.size();
        // The best of ten runs is kept, to leave out pauses from the rest of the system.
        if (ms < mejor) mejor = ms;
    }
    std::printf("escribir 4 MB de bytes: %.2f ms (%zu caracteres)\n", mejor, largo);

    // Y leerlos de vuelta como argumento.
    auto texto = std::string("{\"datos\":") + json::a_json(datos) + "}";
    auto t0 = reloj::now();
    auto j = json::Json::parse(texto);
    double ms_parse = std::chrono::duration<double, std::milli>(reloj::now() - t0).count();
    // The clock restarts here so that parsing the text and decoding the array into bytes are
    // reported apart.
    t0 = reloj::now();
    auto b = json::Bytes::leer(j["datos"]);
    double ms_leer = std::chrono::duration<double, std::milli>(reloj::now() - t0).count();
    std::printf("leer 4 MB de bytes: análisis %.2f ms, decodificación %.2f ms (%zu bytes)\n", ms_parse, ms_leer,
                b ? b->size() : 0);
    return 0;
}
