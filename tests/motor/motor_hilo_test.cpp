/*
 * Checks the thread that owns the engine state and the ways of talking to it. Orders sent through
 * a HiloMotor handle run on that thread in order of arrival, and their answers come back through a
 * future or a callback as a value or an error text. The tests cover failing and silent orders, a
 * PDFium that won't load, the end of the thread when it is stopped or loses its last handle, and
 * its idle work. Two further tests check the messages for missing functions and the growth of the
 * GrupoHilos pool.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>

#include "pdf_prueba.hpp"
#include "src/contextos.hpp"
#include "src/descriptor.hpp"
#include "src/motor_hilo.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

namespace {

// Takes the future by value, so callers move theirs in. The limit of 30 seconds turns an order
// that doesn't answer into a test failure instead of an endless wait.
template <class T>
RespuestaMotor<T> obtener(std::future<RespuestaMotor<T>> f) {
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        throw std::runtime_error("la orden no terminó");
    return f.get();
}

// A successful start doesn't prove that PDFium loaded: that error arrives in the answer to an
// order.
HiloMotor motor_real() {
    auto m = iniciar_motor();
    if (!m) throw std::runtime_error(m.error().texto());
    return std::move(*m);
}

}  // namespace

TEST(HiloMotor, OrdenesEnOrdenDeLlegadaYCadaUnaVeLoDeLaAnterior) {
    HiloMotor m = motor_real();
    std::vector<std::future<RespuestaMotor<uint32_t>>> abiertas;
    // All twenty orders are sent before any answer is read, so the ids 1 to 20 show the order in
    // which the thread took them.
    for (int i = 0; i < 20; ++i) {
        abiertas.push_back(ejecutar_en_motor(m, [i](EstadoMotor& e) -> Resultado<uint32_t> {
            return registrar_documento(e, prueba::pdf_simple(1 + i % 3), std::nullopt,
                                       "doc" + std::to_string(i), std::nullopt, std::nullopt);
        }));
    }
    for (uint32_t i = 0; i < 20; ++i) {
        auto r = obtener(std::move(abiertas[i]));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, i + 1);
    }
    // Una edición seguida de una descripción: la segunda ve la primera.
    auto editar = ejecutar_en_motor(m, [](EstadoMotor& e) {
        // Document 3 was registered with i = 2 and has three pages, so the five pages seen below
        // can only come from this edit.
        return aplicar_edicion(e, 3, prueba::pdf_simple(5), "Insertar páginas",
                               TipoCambio::Paginas);
    });
    auto describir = ejecutar_en_motor(m, [](EstadoMotor& e) { return describir_documento(e, 3); });
    ASSERT_TRUE(obtener(std::move(editar)));
    auto info = obtener(std::move(describir));
    ASSERT_TRUE(info) << info.error();
    EXPECT_EQ(info->paginas.size(), 5u);
    EXPECT_EQ(info->revision, 2u);
    EXPECT_EQ(info->deshacer, "Insertar páginas");

    // The name is read inside an order because pthread_self() has to refer to the engine's thread,
    // not the test's.
    auto nombre = obtener(ejecutar_en_motor(m, [](EstadoMotor&) -> Resultado<std::string> {
        char n[32] = {};
        pthread_getname_np(pthread_self(), n, sizeof n);
        return std::string(n);
    }));
    EXPECT_EQ(*nombre, "brevian-motor");
}

TEST(HiloMotor, OrdenQueLanzaOQueNoRespondeYElMotorSigue) {
    HiloMotor m = motor_real();
    auto lanza = ejecutar_en_motor(m, [](EstadoMotor& e) -> Resultado<int> {
        e.siguiente_id = 40;  // lo que cambió antes del fallo se queda
        throw std::runtime_error("fallo interno");
    });
    // The work of this order returns without using its Respondedor. The callback must still
    // receive an answer, or the promise would stay empty and obtener would time out.
    std::promise<RespuestaMotor<int>> p;
    auto calla = p.get_future();
    ejecutar_en_motor_con<int>(
        m, [](EstadoMotor&, Respondedor<int>&) {},
        [&p](RespuestaMotor<int> r) { p.set_value(std::move(r)); });
    // BRV_PROBAR leaves the lambda with the error when the read fails, so the answer carries the
    // path followed by the system's reason.
    auto error = ejecutar_en_motor(m, [](EstadoMotor&) -> Resultado<int> {
        BRV_PROBAR(auto datos, contexto_no_se_pudo_leer(leer_archivo("/no/existe.pdf"),
                                                        "/no/existe.pdf"));
        return static_cast<int>(datos.size());
    });
    auto despues = ejecutar_en_motor(m, [](EstadoMotor& e) -> Resultado<uint32_t> {
        return e.siguiente_id;
    });
    // The four orders were queued before this first read, so the later ones show that neither the
    // exception nor the silent order stopped the thread.
    EXPECT_EQ(obtener(std::move(lanza)).error(), kMotorNoRespondio);
    EXPECT_EQ(obtener(std::move(calla)).error(), kMotorNoRespondio);
    EXPECT_EQ(obtener(std::move(error)).error(),
              "no se pudo leer /no/existe.pdf: " + std::string(std::strerror(ENOENT)));
    EXPECT_EQ(*obtener(std::move(despues)), 40u);

    // Un asa sin canal (movida) ya no llega a ningún hilo.
    HiloMotor otra = std::move(m);
    // The thread is still running, now owned by the other handle; the answer is about this handle,
    // which has no channel left.
    EXPECT_EQ(obtener(ejecutar_en_motor(m, [](EstadoMotor&) -> Resultado<int> { return 1; })).error(),
              kMotorDetenido);
}

TEST(HiloMotor, SinPdfiumTodasLasOrdenesDanElErrorDeArranque) {
    std::promise<void> soltar;
    // Shared, so the loader can hold its own copy and wait on it.
    auto espera = soltar.get_future().share();
    auto m = iniciar_motor([espera]() -> Resultado<const pdfium::Pdfium*> {
        espera.wait();
        return fallo("no se pudo cargar PDFium desde /x/libpdfium.so: no existe");
    });
    // The loader is still blocked at this point, so iniciar_motor must return without waiting for
    // it. Waiting would deadlock, because the promise is fulfilled further down.
    ASSERT_TRUE(m);
    auto a = ejecutar_en_motor(*m, [](EstadoMotor&) -> Resultado<int> { return 1; });
    auto b = ejecutar_en_motor(*m, [](EstadoMotor&) -> Resultado<int> { return 2; });
    // Both orders are already queued when the load fails, so they must be answered with its error
    // and not dropped.
    soltar.set_value();
    const std::string arranque =
        "Brevian no puede cargar el motor PDF: no se pudo cargar PDFium desde /x/libpdfium.so: "
        "no existe";
    EXPECT_EQ(obtener(std::move(a)).error(), arranque);
    EXPECT_EQ(obtener(std::move(b)).error(), arranque);
    EXPECT_EQ(m->error_arranque(), arranque);
    // También las que llegan cuando el hilo ya terminó dicen por qué.
    auto c = ejecutar_en_motor(*m, [](EstadoMotor&) -> Resultado<int> { return 3; });
    EXPECT_EQ(obtener(std::move(c)).error(), arranque);
    // enviar has no answer to carry the reason, so a finished thread shows up as false.
    bool enviada = m->enviar([](EstadoMotor&) {});
    EXPECT_FALSE(enviada);
}

// La continuación directa corre en el hilo del motor y responde una sola vez en cada salida:
// valor, error del trabajo, trabajo que lanza, motor sin PDFium y asa sin canal.
TEST(HiloMotor, ContinuacionDirectaEnElHiloDelMotor) {
    // Shared between the test and the callback, so it lives as long as either needs it.
    struct Fin {
        std::promise<RespuestaMotor<int>> p;
        std::atomic<int> veces{0};
        std::thread::id hilo;
    };
    auto lanzar = [](const HiloMotor& m, auto trabajo) {
        auto f = std::make_shared<Fin>();
        ejecutar_en_motor_directo<int>(m, std::move(trabajo), [f](RespuestaMotor<int> r) {
            // Setting a promise twice throws, so only the first answer fills it and later ones
            // just raise the count. The thread id is stored before set_value, which makes it
            // visible to whoever gets the future.
            if (f->veces++ == 0) {
                f->hilo = std::this_thread::get_id();
                f->p.set_value(std::move(r));
            }
        });
        return f;
    };
    // A null pointer returned as a success isn't a load failure: the thread starts and serves
    // orders that don't need PDFium.
    auto m = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return nullptr; });
    ASSERT_TRUE(m);
    std::thread::id del_motor;
    auto bien = lanzar(*m, [&del_motor](EstadoMotor&) -> Resultado<int> {
        del_motor = std::this_thread::get_id();
        return 7;
    });
    auto mal = lanzar(*m, [](EstadoMotor&) -> Resultado<int> { return fallo("documento cerrado"); });
    auto lanza = lanzar(*m, [](EstadoMotor&) -> Resultado<int> { throw std::runtime_error("x"); });
    EXPECT_EQ(*bien->p.get_future().get(), 7);
    // Reading both ids is sound only after get(), since the engine's thread writes them before the
    // promise is fulfilled.
    EXPECT_EQ(bien->hilo, del_motor);
    EXPECT_EQ(mal->p.get_future().get().error(), "documento cerrado");
    EXPECT_EQ(lanza->p.get_future().get().error(), kMotorNoRespondio);
    HiloMotor vacia = std::move(*m);
    EXPECT_EQ(lanzar(*m, [](EstadoMotor&) -> Resultado<int> { return 1; })->p.get_future().get().error(),
              kMotorDetenido);

    auto sin = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return fallo("no hay PDFium"); });
    ASSERT_TRUE(sin);
    auto antes = lanzar(*sin, [](EstadoMotor&) -> Resultado<int> { return 1; });
    EXPECT_EQ(antes->p.get_future().get().error(), "Brevian no puede cargar el motor PDF: no hay PDFium");
    // Sent after the first answer has arrived, so the thread may have ended already; the error has
    // to be the same.
    auto despues = lanzar(*sin, [](EstadoMotor&) -> Resultado<int> { return 1; });
    EXPECT_EQ(despues->p.get_future().get().error(), "Brevian no puede cargar el motor PDF: no hay PDFium");
    for (auto* f : {bien.get(), mal.get(), lanza.get(), antes.get(), despues.get()}) EXPECT_EQ(f->veces.load(), 1);
}

TEST(HiloMotor, UnSegundoArranqueTrasFallarLaCargaFunciona) {
    const char* real = std::getenv("BREVIAN_PDFIUM");
    ASSERT_NE(real, nullptr);
    // Copied into a string because the pointer from getenv may stop being valid once setenv
    // changes the variable.
    const std::string guardada = real;
    // The failed load can be tried only while the process has no PDFium yet. If an earlier test
    // loaded it, this part is skipped and the normal start is still checked.
    if (!pdfium::pdfium_instalado()) {
        char plantilla[] = "/tmp/brevian-motor-XXXXXX";
        fs::path vacia = mkdtemp(plantilla);
        setenv("BREVIAN_PDFIUM", vacia.c_str(), 1);
        auto m = iniciar_motor();
        ASSERT_TRUE(m);
        // Waiting for the answer before restoring the variable matters: the load happens on the
        // other thread and has to see the empty directory.
        auto r = obtener(ejecutar_en_motor(*m, [](EstadoMotor&) -> Resultado<int> { return 1; }));
        setenv("BREVIAN_PDFIUM", guardada.c_str(), 1);
        // El motivo del cargador, en la lengua del proceso.
        ASSERT_EQ(::dlopen((vacia / "libpdfium.so").c_str(), RTLD_NOW), nullptr);
        // Read straight after the failed dlopen, because dlerror returns the latest error of this
        // thread and then clears it.
        const std::string motivo = ::dlerror();
        fs::remove_all(vacia);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), std::string(kNoCargaMotor) + "no se pudo cargar PDFium desde " +
                                 (vacia / "libpdfium.so").string() + ": " + motivo);
    }
    HiloMotor m = motor_real();
    auto r = obtener(ejecutar_en_motor(m, [](EstadoMotor& e) -> Resultado<int> {
        return e.pdfium ? 7 : 0;
    }));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, 7);
}

TEST(HiloMotor, AlSoltarLaUltimaAsaElHiloTerminaYCierraLosDocumentos) {
    std::promise<void> fin;
    auto terminado = fin.get_future();
    {
        HiloMotor m = motor_real();
        // Both handles go at the end of the block, so the thread has to end with the second one,
        // not the first.
        HiloMotor copia = m;  // otra asa del mismo canal
        // Its destructor fulfils the promise, which turns the release of the engine state into
        // something the test can wait for.
        struct AvisoAlSoltar {
            std::promise<void> p;
            ~AvisoAlSoltar() { p.set_value(); }
        };
        // Un objeto que vive en el estado del motor: se suelta al terminar el hilo.
        auto aviso = std::make_shared<AvisoAlSoltar>();
        aviso->p = std::move(fin);
        // The reader stored in the state keeps a reference to the notice, so the notice lives
        // until that state is destroyed.
        ASSERT_TRUE(copia.enviar([aviso](EstadoMotor& e) mutable {
            e.lector_etiquetas = [aviso](const DocumentoAbierto&) -> Resultado<Etiquetas> {
                return Etiquetas{};
            };
        }));
        // Without this the test would hold a reference of its own, and the signal wouldn't depend
        // on the engine alone.
        aviso.reset();
    }
    EXPECT_EQ(terminado.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST(Contextos, AvisosDeFuncionesNoDisponibles) {
    EXPECT_EQ(mensaje_no_disponible("exportar.pdfa"),
              "Aún no disponible: el motor todavía no incluye la conversión a PDF/A.");
    EXPECT_EQ(mensaje_no_disponible("exportar.word"),
              "Aún no disponible en esta versión (exportar.word).");
    // The lookup tells upper from lower case: this key gets the general message, not the one for
    // PDF/A.
    EXPECT_EQ(mensaje_no_disponible("exportar.PDFA"),
              "Aún no disponible en esta versión (exportar.PDFA).");
}

TEST(GrupoHilos, CreceHastaElMaximoYSobreviveAUnaTareaQueLanza) {
    std::atomic<int> dentro{0}, hechas{0};
    std::promise<void> abrir;
    auto puerta = abrir.get_future().share();
    {
        GrupoHilos g("prueba", 1, 3);
        // Goes first, while the pool is small, so the tasks after it prove that the exception
        // didn't take the pool down.
        g.enviar([] { throw std::runtime_error("tarea rota"); });
        for (int i = 0; i < 4; ++i) {
            // The tasks block on the gate, which keeps their threads busy and forces the pool to
            // grow from one to three.
            g.enviar([&, puerta] {
                ++dentro;
                puerta.wait();
                ++hechas;
            });
        }
        // Tres a la vez como mucho: la cuarta espera en la cola.
        for (int i = 0; i < 3000 && dentro.load() < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // EXPECT and not ASSERT: returning here would run the destructor with the gate still
        // closed, and it would wait for tasks that can't finish.
        EXPECT_EQ(dentro.load(), 3);
        EXPECT_EQ(g.hilos(), 3u);
        abrir.set_value();
    }  // el destructor termina lo encolado
    EXPECT_EQ(hechas.load(), 4);
}

// El hilo del motor no queda suelto al salir: detener() espera a la orden en curso, suelta
// las pendientes y acaba el hilo; soltar la última asa también lo espera.
TEST(HiloMotor, DetenerEsperaAlHiloYNoQuedaSuelto) {
    auto m = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return nullptr; });
    ASSERT_TRUE(m);
    std::atomic<bool> acabada{false};
    std::promise<void> empezada;
    // The signal guarantees that the order is running when detener() is called, and the pause
    // gives detener() something to wait for.
    ASSERT_TRUE(m->enviar([&](EstadoMotor&) {
        empezada.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        acabada = true;
    }));
    auto pendiente = ejecutar_en_motor(*m, [](EstadoMotor&) -> Resultado<int> { return 1; });
    empezada.get_future().wait();
    HiloMotor copia = *m;
    // Stopping through a copy stops the engine for the other handles too, as the refused enviar on
    // m shows. The queued order gets kMotorNoRespondio because it was accepted and then dropped.
    copia.detener();
    EXPECT_TRUE(acabada.load());
    EXPECT_EQ(obtener(std::move(pendiente)).error(), kMotorNoRespondio);
    EXPECT_FALSE(m->enviar([](EstadoMotor&) {}));

    // Con la última asa, el hilo acaba antes de que vuelva su destructor.
    std::atomic<bool> otra_acabada{false};
    {
        auto n = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return nullptr; });
        ASSERT_TRUE(n);
        // No other handle exists, so closing the block destroys the last one and the flag must be
        // true right after it.
        ASSERT_TRUE(n->enviar([&](EstadoMotor&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            otra_acabada = true;
        }));
    }
    EXPECT_TRUE(otra_acabada.load());
}

// El trabajo de reposo corre cuando el hilo lleva el plazo sin órdenes, no mientras llegan;
// al parar, el de acabar ve aún los documentos.
TEST(HiloMotor, TrabajoDeReposoYAlAcabar) {
    std::atomic<int> reposos{0};
    std::promise<std::size_t> acabado;
    auto fin = acabado.get_future();
    {
        // The three fields are the idle period, the work for each period and the work done at the
        // end. The last one reads the state, so it must run before that state is destroyed.
        ReposoMotor reposo{std::chrono::milliseconds(150), [&](EstadoMotor&) { ++reposos; },
                           [&](EstadoMotor& e) { acabado.set_value(e.siguiente_id); }};
        auto m = iniciar_motor([]() -> Resultado<const pdfium::Pdfium*> { return nullptr; }, std::move(reposo));
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->enviar([](EstadoMotor& e) { e.siguiente_id = 42; }));
        // Twelve orders 40 ms apart span about 480 ms, over three idle periods of 150 ms. A count
        // of zero shows that each order starts the wait again.
        for (int i = 0; i < 12; ++i) {
            ASSERT_TRUE(m->enviar([](EstadoMotor&) {}));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        EXPECT_EQ(reposos.load(), 0) << "con órdenes cada 40 ms no descansa";
        // Waits up to three seconds for two rests, since a single one wouldn't show that the work
        // repeats.
        for (int i = 0; i < 300 && reposos.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(reposos.load(), 2) << "y luego, cada plazo";
    }
    ASSERT_EQ(fin.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The value 42 was set by the first order, which shows that the closing work saw the engine's
    // own state.
    EXPECT_EQ(fin.get(), 42u);
}
