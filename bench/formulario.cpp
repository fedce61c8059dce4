// Formularios desde la línea de órdenes, para comprobar y medir desde fuera:
//   formulario listar ENTRADA                   campos en JSON por la salida estándar
//   formulario rellenar ENTRADA SALIDA N=V…     rellena los campos nombrados
//   formulario aplanar ENTRADA SALIDA           dibuja los widgets en las páginas y quita el formulario
//   formulario exportar ENTRADA SALIDA          datos del formulario en XFDF
//   formulario importar ENTRADA DATOS SALIDA    rellena desde un XFDF o un JSON
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/datos.hpp"
#include "motor/formularios/rellenar.hpp"
#include "bench/archivo.hpp"
#include "bench/salida.hpp"
#include "src/contextos.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;
using brevian::app::leer_archivo;

namespace {

nlohmann::json a_json(const Formulario& f) {
    nlohmann::json campos = nlohmann::json::array();
    for (const Campo& c : f.campos) {
        nlohmann::json w = nlohmann::json::array();
        for (const WidgetCampo& x : c.widgets)
            w.push_back({{"pagina", x.pagina}, {"rect", x.rect}, {"estado_on", x.estado_on ? nlohmann::json(*x.estado_on) : nullptr}});
        auto opcional = [](const auto& o) { return o ? nlohmann::json(*o) : nlohmann::json(nullptr); };
        campos.push_back({{"nombre", c.nombre},
                          {"tipo", std::string(nombre_tipo_campo(c.tipo))},
                          {"valor", opcional(c.valor)},
                          {"opciones", c.opciones},
                          {"solo_lectura", c.solo_lectura},
                          {"obligatorio", c.obligatorio},
                          {"multilinea", c.multilinea},
                          {"max_len", opcional(c.max_len)},
                          {"info", opcional(c.info)},
                          {"widgets", std::move(w)},
                          {"firmado", c.firmado}});
    }
    return {{"campos", std::move(campos)}, {"tiene_xfa", f.tiene_xfa}, {"xfa_dinamico", f.xfa_dinamico}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: formulario listar|rellenar|aplanar|exportar|importar ENTRADA …\n";
        return 2;
    }
    const std::string op = argv[1];
    auto leido = leer_archivo(argv[2]);
    if (!leido) return fallar(leido.error());
    const std::string& in = *leido;
    Resultado<std::string> r = fallo("orden desconocida o sin sus argumentos: " + op);
    std::string salida;
    if (op == "listar") {
        auto f = listar_campos_pdf(in);
        if (!f) return fallar(f.error());
        std::cout << a_json(*f).dump() << "\n";
        return 0;
    } else if (op == "rellenar" && argc >= 4) {
        ParesCampo pares;
        for (int i = 4; i < argc; ++i) {
            std::string a = argv[i];
            auto p = a.find('=');
            if (p == std::string::npos) return fallar(Error("se esperaba NOMBRE=VALOR: " + a));
            pares.emplace_back(a.substr(0, p), a.substr(p + 1));
        }
        r = rellenar_campos_pdf(in, pares);
        salida = argv[3];
    } else if (op == "aplanar" && argc == 4) {
        r = aplanar_formulario_pdf(in);
        salida = argv[3];
    } else if (op == "exportar" && argc == 4) {
        r = exportar_datos_formulario_pdf(in);
        salida = argv[3];
    } else if (op == "importar" && argc == 5) {
        auto datos = leer_archivo(argv[3]);
        if (!datos) return fallar(datos.error());
        r = importar_datos_formulario_pdf(in, *datos);
        salida = argv[4];
    }
    if (!r) return fallar(r.error());
    if (!bench::escribir(salida.c_str(), *r)) return fallar(Error("no se pudo escribir " + salida));
    // Sin liberar nada: el sistema recoge la memoria de golpe.
    std::_Exit(0);
}
