// Las órdenes por el despachador, con el entorno de la aplicación.
#include <future>

#include "src/actualizar/ordenes.hpp"
#include "src/comandos/despacho.hpp"
#include "tests/actualizar/comun.hpp"

namespace {

using namespace brevian::app;
using namespace prueba;
using Respondida = std::pair<bool, std::string>;

// The answer comes through a callback, so a promise carries it out and f.get() blocks until it
// arrives, on this thread or another. The callback holds p by reference, which works because
// invocar does not return before the answer. A command that never answers would hang the test, and
// a second answer would make set_value throw. ctx is static, so the calls share one context.
std::pair<bool, std::string> invocar(std::string nombre, json::Json args = json::Json::object()) {
    static Contexto ctx;
    std::promise<std::pair<bool, std::string>> p;
    auto f = p.get_future();
    Invocacion inv;
    inv.nombre = std::move(nombre);
    inv.carga.valor = std::move(args);
    inv.contexto = &ctx;
    inv.respuesta = Respuesta([&](bool ok, std::string c) { p.set_value({ok, std::move(c)}); });
    despachar_comando(std::move(inv));
    return f.get();
}

TEST(Ordenes, BuscarEInstalarPorElDespachador) {
    auto sin = invocar("actualizacion_instalar");
    EXPECT_EQ(sin, Respondida(false, brevian::actualizar::kSinPendiente));
    EXPECT_EQ(invocar("actualizacion_instalar", {{"reiniciar", true}}).second, brevian::actualizar::kSinPendiente);

    // A server that answers 204 counts as a successful search with nothing new, given back as the
    // JSON text null.
    brevian::actualizar::fijar_ajustes(ajustes_prueba({servidor().url("estado/204")}));
    EXPECT_EQ(invocar("actualizacion_buscar"), Respondida(true, "null"));

    auto url = publicar_manifiesto("ordenes.json", kVersionNueva, servidor().url("paquete.tgz"), firma_buena());
    brevian::actualizar::fijar_ajustes(ajustes_prueba({url}));
    auto r = invocar("actualizacion_buscar");
    ASSERT_TRUE(r.first) << r.second;
    EXPECT_EQ(json::Json::parse(r.second)["version"], "1.27.0");
    // Este programa no corre desde un árbol de usuario: no se instala nada y lo pendiente se gasta.
    auto i = invocar("actualizacion_instalar");
    EXPECT_FALSE(i.first);
    EXPECT_TRUE(i.second.starts_with("No se ha podido instalar la actualización: esta copia de Brevian")) << i.second;
    EXPECT_EQ(invocar("actualizacion_instalar").second, brevian::actualizar::kSinPendiente);
    // The settings outlive the test, so empty ones are put back to keep this server's address out
    // of later tests.
    brevian::actualizar::fijar_ajustes({});
}

}  // namespace
