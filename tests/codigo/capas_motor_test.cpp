// Las carpetas de motor/ forman capas: si una incluye a otra, la otra no la incluye a ella, ni
// directa ni indirectamente. Se leen las líneas #include "motor/<carpeta>/..." de cada archivo
// de motor/ y se buscan ciclos entre carpetas; cada uno se cuenta con los archivos que lo cierran.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Carpeta → carpeta incluida → el primer "archivo:línea incluye cabecera" que lo hace.
using Grafo = std::map<std::string, std::map<std::string, std::string>>;

Grafo grafo_de_carpetas(const fs::path& raiz, std::size_t& archivos) {
    Grafo g;
    archivos = 0;
    static const std::regex incluye(R"(^\s*#\s*include\s*"motor/([^/"]+)/[^"]+")");
    for (const auto& e : fs::recursive_directory_iterator(raiz / "motor")) {
        const auto ext = e.path().extension();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
        const fs::path rel = fs::relative(e.path(), raiz);
        std::vector<std::string> partes(rel.begin(), rel.end());
        if (partes.size() < 3) continue;  // motor/<carpeta>/<archivo>
        const std::string& carpeta = partes[1];
        ++archivos;
        g[carpeta];
        std::ifstream in(e.path());
        std::string linea;
        for (int n = 1; std::getline(in, linea); ++n) {
            std::smatch m;
            if (!std::regex_search(linea, m, incluye) || m[1] == carpeta) continue;
            auto& donde = g[carpeta][m[1]];
            if (donde.empty()) donde = rel.generic_string() + ":" + std::to_string(n) + " incluye " + linea.substr(linea.find('"'));
        }
    }
    return g;
}

// El ciclo más corto por cada carpeta que se alcanza a sí misma, como la lista de aristas que
// lo recorren (a → b: dónde); uno que solo repite aristas ya contadas no se cuenta otra vez.
std::vector<std::vector<std::string>> ciclos(const Grafo& g) {
    auto alcanzables = [&](const std::string& desde) {
        std::set<std::string> vistos;
        std::vector<std::string> pila{desde};
        while (!pila.empty()) {
            std::string v = pila.back();
            pila.pop_back();
            if (auto it = g.find(v); it != g.end())
                for (const auto& [w, _] : it->second)
                    if (vistos.insert(w).second) pila.push_back(w);
        }
        return vistos;
    };
    std::vector<std::vector<std::string>> r;
    std::set<std::string> contadas;  // aristas "a → b" ya en algún ciclo
    for (const auto& [a, _] : g) {
        if (!alcanzables(a).count(a)) continue;
        // El camino más corto de a a sí misma, a lo ancho.
        std::map<std::string, std::string> previo;
        std::vector<std::string> cola{a};
        bool cerrado = false;
        for (std::size_t i = 0; i < cola.size() && !cerrado; ++i) {
            auto it = g.find(cola[i]);
            if (it == g.end()) continue;
            for (const auto& [w, __] : it->second) {
                if (w == a) {
                    previo[a] = cola[i];
                    cerrado = true;
                    break;
                }
                if (!previo.count(w)) previo[w] = cola[i], cola.push_back(w);
            }
        }
        std::vector<std::string> camino{a};
        for (std::string v = previo[a]; v != a; v = previo[v]) camino.push_back(v);
        std::reverse(camino.begin() + 1, camino.end());
        std::vector<std::string> aristas;
        bool nueva = false;
        for (std::size_t i = 0; i < camino.size(); ++i) {
            const std::string& x = camino[i];
            const std::string& y = camino[(i + 1) % camino.size()];
            nueva |= contadas.insert(x + " → " + y).second;
            aristas.push_back(x + " → " + y + ": " + g.at(x).at(y));
        }
        if (nueva) r.push_back(std::move(aristas));
    }
    return r;
}

TEST(CapasMotor, LaBusquedaDeCiclosVeCadaForma) {
    struct Caso {
        const char* nombre;
        Grafo g;
        std::size_t ciclos;
    };
    const Caso casos[] = {
        {"en línea", {{"a", {{"b", "x"}}}, {"b", {{"c", "y"}}}, {"c", {}}}, 0},
        {"rombo", {{"a", {{"b", "1"}, {"c", "2"}}}, {"b", {{"d", "3"}}}, {"c", {{"d", "4"}}}, {"d", {}}}, 0},
        {"de dos", {{"a", {{"b", "a.cpp:3"}}}, {"b", {{"a", "b.cpp:7"}}}}, 1},
        {"de tres", {{"a", {{"b", "1"}}}, {"b", {{"c", "2"}}}, {"c", {{"a", "3"}}}}, 1},
        {"dos apartes", {{"a", {{"b", "1"}}}, {"b", {{"a", "2"}}}, {"c", {{"d", "3"}}}, {"d", {{"c", "4"}}}}, 2},
    };
    for (const auto& c : casos) EXPECT_EQ(ciclos(c.g).size(), c.ciclos) << c.nombre;
    // El ciclo se cuenta con los archivos que lo cierran.
    auto r = ciclos(casos[2].g);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (std::vector<std::string>{"a → b: a.cpp:3", "b → a: b.cpp:7"}));
}

TEST(CapasMotor, NingunCicloEntreCarpetas) {
    const fs::path raiz = BREVIAN_FUENTE;
    std::size_t archivos = 0;
    const Grafo g = grafo_de_carpetas(raiz, archivos);
    // Que la lectura no se quede en nada: motor/ tiene cientos de archivos y una docena de carpetas.
    ASSERT_GT(archivos, 100u);
    ASSERT_GT(g.size(), 10u);
    ASSERT_TRUE(g.at("paginas").count("pdf")) << "no se leen los #include";
    for (const auto& ciclo : ciclos(g)) {
        std::string texto;
        for (const auto& a : ciclo) texto += "\n  " + a;
        ADD_FAILURE() << "ciclo entre carpetas del motor:" << texto;
    }
}

}  // namespace
