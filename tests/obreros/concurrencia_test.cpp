// Trabajo de páginas fuera del hilo del motor: exportaciones por la orden, miniaturas en los
// obreros y recorridos que coinciden en el mismo grupo.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include "motor/servicios/exportar.hpp"
#include "src/revision/ordenes.hpp"
#include "src/eventos.hpp"
#include "src/motor_hilo.hpp"
#include "src/obreros/grupo.hpp"
#include "src/obreros/trabajos.hpp"
#include "src/pagina_imagen.hpp"
#include "src/revision/revision.hpp"
#include "tests/documentos/util.hpp"
#include "tests/edicion/invocar.hpp"

using namespace brevian;
using namespace brevian::app;
using json::Json;
namespace fs = std::filesystem;

namespace {

struct AjustesPrueba {
    obreros::Ajustes antes = obreros::ajustes();
    explicit AjustesPrueba(std::size_t cuantos = 3, std::string prueba = {},
                           std::chrono::milliseconds espera = std::chrono::seconds(20)) {
        auto& a = obreros::ajustes();
        a.obreros = cuantos;
        a.min_paginas = 1;
        a.espera = espera;
        a.prueba = std::move(prueba);
    }
    ~AjustesPrueba() { obreros::ajustes() = antes; }
};

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Treinta páginas de texto distinto, para que un cambio de orden se note.
std::string pdf_paginas(std::size_t n = 30) {
    std::vector<std::string> t;
    for (std::size_t i = 0; i < n; ++i) t.push_back("pagina " + std::to_string(i + 1) + " texto " + std::string(i % 7 + 1, 'x'));
    return prueba::pdf_textos(t);
}

// Eventos de progreso recibidos, de una exportación cada vez.
struct Progresos {
    std::mutex m;
    std::vector<std::pair<std::size_t, std::size_t>> vistos;
    Progresos() {
        fijar_emisor_eventos([this](const std::string& nombre, const Json& carga) {
            if (nombre != "exportacion-progreso") return;
            std::lock_guard l(m);
            vistos.emplace_back(carga["hechas"].get<std::size_t>(), carga["total"].get<std::size_t>());
        });
    }
    ~Progresos() { fijar_emisor_eventos(nullptr); }
    std::vector<std::pair<std::size_t, std::size_t>> tomar() {
        std::lock_guard l(m);
        return std::exchange(vistos, {});
    }
};

void progreso_en_orden(const std::vector<std::pair<std::size_t, std::size_t>>& v, std::size_t total) {
    ASSERT_FALSE(v.empty());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].second, total);
        if (i > 0) {
            EXPECT_GT(v[i].first, v[i - 1].first);
        }
    }
    EXPECT_EQ(v.back().first, total);
}

std::vector<pid_t> procesos_de(prueba::MotorDePrueba& m, uint32_t id) {
    auto r = ejecutar_en_motor(*m.motor, [id](EstadoMotor& e) -> Resultado<std::vector<pid_t>> {
                 BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, id));
                 if (!d->obreros) return std::vector<pid_t>{};
                 return d->obreros->procesos();
             }).get();
    return r ? *r : std::vector<pid_t>{};
}

}  // namespace

// Las órdenes de exportación recorren las páginas con los obreros: los archivos son los del
// camino en el proceso, byte a byte, y el progreso llega en el orden de las páginas.
TEST(Obreros, ExportacionesPorLaOrdenIgualesQueEnElProceso) {
    AjustesPrueba ajustes;
    Progresos progresos;
    prueba::MotorDePrueba m;
    m.iniciar();
    uint32_t id = m.abrir(pdf_paginas());
    fs::path dir = fs::temp_directory_path() / ("brv_obr_exp_" + std::to_string(::getpid()));
    fs::create_directories(dir / "grupo");
    fs::create_directories(dir / "solo");

    auto r = prueba::invocar(m.ctx, "exportar_texto", {{"id", id}, {"ruta", (dir / "grupo.txt").string()}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(procesos_de(m, id).size(), 3u);
    progreso_en_orden(progresos.tomar(), 30);
    auto solo = ejecutar_en_motor(*m.motor, [&](EstadoMotor& e) {
                    return revision::exportar_texto(e, id, (dir / "solo.txt").string());
                }).get();
    ASSERT_TRUE(solo) << solo.error();
    EXPECT_EQ(leer(dir / "grupo.txt"), leer(dir / "solo.txt"));
    EXPECT_NE(leer(dir / "grupo.txt").find("pagina 30 texto"), std::string::npos);

    const Json paginas = {17, 0, 5, 29};
    r = prueba::invocar(m.ctx, "exportar_imagenes",
                        {{"id", id}, {"carpeta", (dir / "grupo").string()}, {"formato", "Png"}, {"dpi", 50}, {"paginas", paginas}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    progreso_en_orden(progresos.tomar(), 4);
    auto escritas = Json::parse(r.cuerpo);
    ASSERT_EQ(escritas.size(), 4u);
    EXPECT_EQ(escritas[0], (dir / "grupo" / "prueba_pagina18.png").string());
    auto otras = ejecutar_en_motor(*m.motor, [&](EstadoMotor& e) {
                     return revision::exportar_imagenes(e, id, (dir / "solo").string(), FormatoImagen::Png, 50,
                                                        ListaPaginas{17, 0, 5, 29});
                 }).get();
    ASSERT_TRUE(otras) << otras.error();
    for (std::size_t i = 0; i < 4; ++i) {
        std::string a = leer(escritas[i].get<std::string>()), b = leer((*otras)[i]);
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, b) << i;
    }
    // Los errores de siempre, antes de recorrer nada.
    r = prueba::invocar(m.ctx, "exportar_imagenes",
                        {{"id", id}, {"carpeta", dir.string()}, {"formato", "Png"}, {"dpi", 72}, {"paginas", {0, 30}}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "la página 31 no existe (el documento tiene 30)");
    EXPECT_TRUE(progresos.tomar().empty());
    fs::remove_all(dir);
}

// Mientras una exportación espera a unos obreros que no contestan, el motor responde a otras
// órdenes y a las imágenes de página; al cerrar el documento la exportación acaba sin escribir
// nada.
TEST(Obreros, ElMotorAtiendeMientrasSeExporta) {
    AjustesPrueba ajustes(3, "colgar", std::chrono::seconds(60));
    prueba::MotorDePrueba m;
    m.iniciar();
    uint32_t id = m.abrir(pdf_paginas());
    fs::path ruta = fs::temp_directory_path() / ("brv_obr_colgado_" + std::to_string(::getpid()) + ".txt");
    std::promise<prueba::Respondida> p;
    auto fin = p.get_future();
    revision::exportar_texto(m.ctx, Respuesta([&p](bool ok, std::string c) { p.set_value({ok, std::move(c)}); }), id,
                             ruta.string());
    for (int i = 0; i < 200 && procesos_de(m, id).size() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(procesos_de(m, id).size(), 3u);
    EXPECT_EQ(fin.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    auto info = prueba::invocar(m.ctx, "info_documento", {{"id", id}});
    EXPECT_TRUE(info.ok) << info.cuerpo;
    // Una miniatura: los obreros están ocupados, así que se dibuja en el proceso, y sale.
    std::promise<RespuestaHttp> img;
    auto imagen = img.get_future();
    enviar_peticion_pagina(*m.motor, PeticionPagina{id, 4, 0.3f, true}, [&img](RespuestaHttp h) { img.set_value(std::move(h)); });
    ASSERT_EQ(imagen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(imagen.get().estado, 200);
    EXPECT_EQ(fin.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

    auto pids = procesos_de(m, id);
    EXPECT_TRUE(prueba::invocar(m.ctx, "cerrar_documento", {{"id", id}}).ok);
    ASSERT_EQ(fin.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = fin.get();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "documento cerrado");
    EXPECT_FALSE(fs::exists(ruta));
    // Ni el temporal al que se iba escribiendo.
    for (const auto& f : fs::directory_iterator(ruta.parent_path()))
        EXPECT_EQ(f.path().filename().string().find(ruta.filename().string()), std::string::npos) << f.path();
    for (pid_t pid : pids) EXPECT_NE(::kill(pid, 0), 0) << pid;
}

// El texto va al archivo a trozos según llegan las páginas: uno de más de un bloque sale byte a
// byte como la exportación de siempre desde los bytes.
TEST(Obreros, TextoDeVariosBloquesComoDesdeLosBytes) {
    AjustesPrueba ajustes;
    prueba::MotorDePrueba m;
    m.iniciar();
    std::vector<std::string> textos;
    for (std::size_t i = 0; i < 24; ++i) {
        std::string t;
        for (std::size_t l = 0; t.size() < 60000; ++l) t += "pagina " + std::to_string(i + 1) + " linea " + std::to_string(l) + " del texto largo\n";
        textos.push_back(std::move(t));
    }
    const std::string bytes = prueba::pdf_textos(textos);
    uint32_t id = m.abrir(bytes);
    fs::path ruta = fs::temp_directory_path() / ("brv_obr_bloques_" + std::to_string(::getpid()) + ".txt");
    auto r = prueba::invocar(m.ctx, "exportar_texto", {{"id", id}, {"ruta", ruta.string()}});
    ASSERT_TRUE(r.ok) << r.cuerpo;
    auto siempre = ejecutar_en_motor(*m.motor, [&](EstadoMotor& e) {
                       return motor::extraer_texto_documento(*e.pdfium, std::make_shared<const std::string>(bytes),
                                                             std::nullopt);
                   }).get();
    ASSERT_TRUE(siempre) << siempre.error();
    EXPECT_GT(siempre->size(), std::size_t{1} << 20);
    EXPECT_EQ(leer(ruta), *siempre);
    fs::remove(ruta);
}

// Miniaturas: varias a la vez van a obreros distintos y dan el PNG del camino en el proceso;
// por la petición del esquema también.
TEST(Obreros, MiniaturasEnObrerosIgualesQueEnElProceso) {
    AjustesPrueba ajustes;
    EstadoMotor e = prueba::estado_real();
    auto id = registrar_documento(e, pdf_paginas(), std::nullopt, "x.pdf", std::nullopt, std::nullopt);
    ASSERT_TRUE(id);
    std::vector<std::string> esperadas;
    for (uint64_t p = 0; p < 12; ++p) {
        auto h = orden_pagina(e, PeticionPagina{*id, p, 0.4f, p % 2 == 0});
        ASSERT_EQ(h.estado, 200);
        esperadas.push_back(std::move(h.cuerpo));
    }
    auto t = preparar_trabajo(e, *id, true);
    ASSERT_TRUE(t && t->grupo);
    std::vector<std::string> hechas(12);
    std::vector<std::thread> hilos;
    for (int k = 0; k < 4; ++k)
        hilos.emplace_back([&, k] {
            for (int p = k; p < 12; p += 4) {
                const std::string pedido = trabajos::pedido_vista(0.4f, p % 2 == 0);
                auto r = t->grupo->una(pedido, p, [&](int q) { return trabajos::hacer_pagina(t->doc, q, pedido); });
                hechas[std::size_t(p)] = r ? *r : "error: " + r.error().texto();
            }
        });
    for (auto& h : hilos) h.join();
    for (std::size_t p = 0; p < 12; ++p) EXPECT_TRUE(hechas[p] == esperadas[p]) << p << ": " << hechas[p].size();
    EXPECT_EQ(t->grupo->procesos().size(), 3u);
    EXPECT_EQ(t->grupo->rehechas(), 0u);
    // Una página que no existe da el error de siempre.
    const std::string pedido = trabajos::pedido_vista(0.4f, true);
    auto mal = t->grupo->una(pedido, 40, [&](int q) { return trabajos::hacer_pagina(t->doc, q, pedido); });
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(), orden_pagina(e, PeticionPagina{*id, 40, 0.4f, true}).cuerpo);

    // Por el esquema, con el motor de verdad.
    prueba::MotorDePrueba m;
    m.iniciar();
    uint32_t otro = m.abrir(pdf_paginas());
    for (uint64_t p : {0u, 7u}) {
        std::promise<RespuestaHttp> img;
        auto f = img.get_future();
        enviar_peticion_pagina(*m.motor, PeticionPagina{otro, p, 0.4f, p % 2 == 0}, [&img](RespuestaHttp h) { img.set_value(std::move(h)); });
        auto h = f.get();
        EXPECT_EQ(h.estado, 200);
        EXPECT_TRUE(h.cuerpo == esperadas[p]) << p;
    }
    EXPECT_EQ(procesos_de(m, otro).size(), 3u);
}

// Un segundo recorrido mientras otro tiene los obreros espera a que los suelte (no se hace
// aparte en el proceso) y da lo mismo; una página suelta en ese rato se sirve igual.
TEST(Obreros, SegundoRecorridoEsperaAlPrimero) {
    AjustesPrueba ajustes;
    EstadoMotor e = prueba::estado_real();
    auto id = registrar_documento(e, pdf_paginas(), std::nullopt, "x.pdf", std::nullopt, std::nullopt);
    ASSERT_TRUE(id);
    auto t = preparar_trabajo(e, *id, true);
    ASSERT_TRUE(t && t->grupo);
    const std::string pedido = trabajos::pedido_texto();
    auto local = [&](int p) { return trabajos::hacer_pagina(t->doc, p, pedido); };
    std::vector<int> paginas(30);
    std::iota(paginas.begin(), paginas.end(), 0);

    std::mutex m;
    std::condition_variable cv;
    bool soltar = false, primero_dentro = false;
    std::vector<std::string> primero, segundo;
    std::thread a([&] {
        auto r = t->grupo->recorrer(pedido, paginas, local, [&](int, Resultado<std::string> s) {
            std::unique_lock l(m);
            primero.push_back(s ? *s : "error");
            primero_dentro = true;
            cv.notify_all();
            // El primero se queda con sus obreros hasta que se le deje seguir.
            cv.wait(l, [&] { return soltar; });
            return true;
        });
        EXPECT_TRUE(r);
    });
    {
        std::unique_lock l(m);
        cv.wait(l, [&] { return primero_dentro; });
    }
    std::atomic<bool> segundo_empezo{false};
    std::thread b([&] {
        auto r = t->grupo->recorrer(pedido, paginas, local, [&](int, Resultado<std::string> s) {
            segundo_empezo = true;
            segundo.push_back(s ? *s : "error");
            return true;
        });
        EXPECT_TRUE(r);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_FALSE(segundo_empezo.load());  // espera: en el proceso ya habría empezado
    const std::string vista = trabajos::pedido_vista(0.3f, true);
    auto suelta = t->grupo->una(vista, 3, [&](int q) { return trabajos::hacer_pagina(t->doc, q, vista); });
    ASSERT_TRUE(suelta);
    EXPECT_TRUE(*suelta == *trabajos::hacer_pagina(t->doc, 3, vista));
    {
        std::lock_guard l(m);
        soltar = true;
    }
    cv.notify_all();
    a.join();
    b.join();
    ASSERT_EQ(segundo.size(), 30u);
    EXPECT_EQ(primero, segundo);
    for (int p : paginas) EXPECT_EQ(segundo[std::size_t(p)], *local(p)) << p;
    EXPECT_EQ(t->grupo->rehechas(), 0u);
}
