// Lo que motor/ y src/ escriben en archivos y protocolos no depende de la configuración
// regional: ni printf con decimales, ni strtod y familia, ni std::to_string de un real, ni los
// flujos de C++ con formato de reales o configuración regional propia. Los números van con
// decimal()/anadir_decimal() (motor/base/formato.hpp) y se leen con std::from_chars. Lo que
// muestra números a una persona y tiene que seguir la configuración regional va en la lista
// de permitidos, con su motivo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/formato.hpp"
#include "tests/configuracion_regional.hpp"

namespace fs = std::filesystem;

namespace {

// Searches the C++ sources under motor/ and src/ for calls whose output or parsing follows the
// locale, and fails on each one that the allow list doesn't cover. limpiar blanks comments and, on
// request, literals without moving any offset; llamadas_regionales runs its regular expressions
// over that text and returns positions that still hold in the original. The last test turns each
// position into a path and a line and compares them with kPermitidos. The other two tests check
// decimal() with and without a decimal comma in the process, and feed the detector short samples
// that it must catch or let pass.
struct Permitido {
    const char* ruta;       // relativa a la raíz del proyecto
    const char* fragmento;  // texto de la línea
    const char* motivo;
};

// An entry covers a finding when ruta equals the file's path, written with forward slashes, and
// fragmento appears in the line where the call's name starts. Text on a later line of the same
// call doesn't match. Each entry must cover at least one finding, or the last test fails.
const Permitido kPermitidos[] = {
    {"src/arranque.cpp", "std::setlocale(LC_ALL, \"\")",
     "la configuración regional del escritorio para la interfaz (idioma, caracteres)"},
    {"src/arranque.cpp", "std::setlocale(LC_NUMERIC, \"C\")", "y los números del proceso en C"},
    {"src/arranque.cpp", "std::setlocale(LC_MESSAGES, nullptr)", "solo lee la de los mensajes"},
    {"src/arranque.cpp", "std::setlocale(LC_MESSAGES, \"C.UTF-8\")",
     "los mensajes de GTK en el idioma de la aplicación cuando el entorno está en C (no toca los números)"},
};

// El texto con los comentarios cambiados por espacios (los saltos de línea se quedan, para
// los números de línea) y, con `vaciar_cadenas`, también lo de dentro de las cadenas y de los
// caracteres. Las posiciones no cambian.
std::string limpiar(std::string_view s, bool vaciar_cadenas) {
    std::string r(s);
    auto blanco = [&](std::size_t a, std::size_t b) {
        // The bound on r.size() matters for an unfinished literal: skipping a backslash pair can
        // leave the end one past the text.
        for (; a < b && a < r.size(); ++a)
            if (r[a] != '\n') r[a] = ' ';
    };
    std::size_t i = 0;
    while (i < s.size()) {
        // At offset 0 there is no previous character, so a space stands in for it and nothing is
        // read before the start.
        auto anterior = [&] { return i == 0 ? ' ' : s[i - 1]; };
        if (s.compare(i, 2, "//") == 0) {
            std::size_t fin = std::min(s.find('\n', i), s.size());
            blanco(i, fin);
            i = fin;
        } else if (s.compare(i, 2, "/*") == 0) {
            std::size_t fin = s.find("*/", i + 2);
            fin = fin == std::string_view::npos ? s.size() : fin + 2;
            blanco(i, fin);
            i = fin;
        } else if (s.compare(i, 2, "R\"") == 0 && !std::isalnum(static_cast<unsigned char>(anterior()))) {
            std::size_t abre = s.find('(', i);
            if (abre == std::string_view::npos) break;
            // A raw string ends only at its own delimiter, so the closing text is built from the
            // opening: R"x( gives )x". A quote or a bare parenthesis inside doesn't end it.
            std::string cierre = ")" + std::string(s.substr(i + 2, abre - i - 2)) + "\"";
            std::size_t fin = s.find(cierre, abre);
            fin = fin == std::string_view::npos ? s.size() : fin + cierre.size();
            if (vaciar_cadenas) blanco(abre + 1, fin - cierre.size());
            i = fin;
        } else if (s[i] == '"' || (s[i] == '\'' && !std::isxdigit(static_cast<unsigned char>(anterior())))) {
            // Una comilla simple tras una cifra separa miles (1'000).
            char q = s[i];
            // A backslash skips two characters, so an escaped quote doesn't close the literal. A
            // line break stops the scan too, which keeps a stray quote from swallowing the lines
            // below.
            std::size_t j = i + 1;
            while (j < s.size() && s[j] != q && s[j] != '\n') j += s[j] == '\\' ? 2 : 1;
            if (vaciar_cadenas) blanco(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return r;
}

// Desde `desde` (un paréntesis de apertura) hasta su cierre, incluido.
std::size_t cierre_de(std::string_view s, std::size_t desde) {
    // Counts nesting depth: in f(a(b)) + c, starting at 1, the depth goes 1, 2, 1, 0 and the
    // result is 7, just past the outer closing. The caller passes text with blanked literals, so a
    // parenthesis in a string doesn't upset the count. With no closing, the result is the end of
    // the text.
    int nivel = 0;
    for (std::size_t i = desde; i < s.size(); ++i) {
        if (s[i] == '(') ++nivel;
        if (s[i] == ')' && --nivel == 0) return i + 1;
    }
    return s.size();
}

struct Hallazgo {
    // Offset in the original text, since cleaning keeps every character in its place.
    std::size_t posicion;
    std::string que;
};

// Llamadas que dependen de la configuración regional en un texto de C++.
std::vector<Hallazgo> llamadas_regionales(std::string_view texto) {
    // Static, so the expressions are compiled once and not again for each file scanned.
    static const std::regex printf_(R"(\b(v?s?n?w?printf|v?fw?printf|v?as?printf|v?dprintf)\s*\()");
    // Matches a real conversion such as %.3f or %*.*e, and also the apostrophe flag, because %'d
    // groups thousands by locale even for an integer.
    static const std::regex conversion_real(R"(%[-+ #0]*(\*|[0-9]+)?(\.(\*|[0-9]+))?[lLhjzt]*[fFeEgGaA]|%[-+ #0]*')");
    static const std::regex lectura(R"(\b(strto(f|d|ld)|wcsto(f|d|ld)|atof|sto(f|d|ld)|v?[sf]?w?scanf)\s*\()");
    static const std::regex to_string_(R"(\bto_string\s*\()");
    // A literal counts only when no word character or dot comes before it: 0.5 matches, but the 1.
    // in p1.x doesn't.
    static const std::regex real(R"(\b(float|double)\b|(^|[^\w.])([0-9]+\.[0-9]*|\.[0-9]+|[0-9]+[fF])\b)");
    static const std::regex flujos(
        R"(\bstd::(fixed|scientific|hexfloat|defaultfloat|setprecision|showpoint|put_money|get_money|locale)\b|)"
        R"(\b(imbue|setlocale|localeconv|nl_langinfo|newlocale|uselocale|strfmon)\s*\()");
    // Los nombres se buscan sin cadenas ni comentarios; los argumentos se miran con sus cadenas.
    const std::string codigo = limpiar(texto, false), esqueleto = limpiar(texto, true);
    std::vector<Hallazgo> r;
    // With en_argumentos null the name alone is a finding; otherwise the text between the
    // parentheses must match it too. cadenas chooses whether that text keeps its literals: printf
    // needs them to see the format, while to_string goes without, so that digits in a string
    // aren't taken for a real.
    auto buscar = [&](const std::regex& e, const std::regex* en_argumentos, bool cadenas) {
        for (std::sregex_iterator it(esqueleto.begin(), esqueleto.end(), e), fin; it != fin; ++it) {
            std::size_t p = static_cast<std::size_t>(it->position(0));
            // Each expression passed here ends in an opening parenthesis, so that is the last
            // matched character: atof( at 0 has length 5, and abre is 4.
            std::size_t abre = p + static_cast<std::size_t>(it->length(0)) - 1;
            std::size_t cierra = cierre_de(esqueleto, abre);
            const std::string& donde = cadenas ? codigo : esqueleto;
            if (!en_argumentos ||
                std::regex_search(donde.begin() + static_cast<std::ptrdiff_t>(abre),
                                  donde.begin() + static_cast<std::ptrdiff_t>(cierra), *en_argumentos))
                r.push_back({p, it->str(0)});
        }
    };
    buscar(printf_, &conversion_real, true);
    buscar(lectura, nullptr, false);
    buscar(to_string_, &real, false);
    // These are searched apart because names such as std::fixed have no parenthesis for cierre_de
    // to start from.
    for (std::sregex_iterator it(esqueleto.begin(), esqueleto.end(), flujos), fin; it != fin; ++it)
        r.push_back({static_cast<std::size_t>(it->position(0)), it->str(0)});
    return r;
}

std::vector<Hallazgo> en(std::string_view c) { return llamadas_regionales(c); }

}  // namespace

TEST(FormatoRegional, DecimalesConPunto) {
    struct Caso {
        std::string escrito, esperado;
    };
    // A lambda and not a constant table, so each call formats the values again and the second loop
    // really runs with coma in place. Two cases join a prefix and a length: 1e300 with 2 decimals
    // has 301 digits, a point and 2 more, 304 in all, which gives 1000304.
    auto casos = [] {
        return std::vector<Caso>{
            {brevian::decimal(0.5), "0.5"},
            {brevian::decimal(0.1f), "0.1"},
            {brevian::decimal(0.1), "0.1"},
            {brevian::decimal(1e20), "100000000000000000000"},
            {brevian::decimal(1e-7f), "0.0000001"},
            {brevian::decimal(2.0f, 1), "2.0"},
            {brevian::decimal(612.0f, 4), "612.0000"},
            {brevian::decimal(2.5f, 3, true), "2.5"},
            {brevian::decimal(100.0, 3, true), "100"},
            {brevian::decimal(100.0, brevian::kDecimalesJustos, true), "100"},
            {brevian::decimal(-0.0004f, 3, true), "-0"},
            {brevian::decimal(0.0625f, 3), "0.062"},
            {brevian::decimal(1e300, 2).substr(0, 4) + std::to_string(brevian::decimal(1e300, 2).size()), "1000304"},
            {brevian::decimal(0.125, 340).substr(0, 6) + std::to_string(brevian::decimal(0.125, 340).size()), "0.1250342"},
            {brevian::formatear("{} {}", 0.25f, -1.5), "0.25 -1.5"},
        };
    };
    for (const auto& c : casos()) EXPECT_EQ(c.escrito, c.esperado);
    prueba::ComaDecimal coma;
    for (const auto& c : casos()) EXPECT_EQ(c.escrito, c.esperado) << "con coma decimal en el proceso";
}

TEST(FormatoRegional, LaComprobacionVeCadaForma) {
    const char* con[] = {
        "std::snprintf(b, sizeof b, \"%.3f\", v);",
        "snprintf(b, n,\n  \"q %.4f 0 0 cm\", w);",
        "std::printf(\"%g\\n\", x);",
        "fprintf(f, \"%*.*e\", a, b, x);",
        "snprintf(b, n, \"%'d\", n);",
        "double d = std::strtod(t.c_str(), nullptr);",
        "float f = atof(s);",
        "auto v = std::stod(s);",
        "std::sscanf(s, \"%d.%d\", &a, &b);",
        "s += std::to_string(static_cast<double>(v));",
        "s += std::to_string(0.5);",
        "s += std::to_string(x * 1.5f);",
        "o << std::fixed << std::setprecision(2) << v;",
        "f.imbue(std::locale(\"\"));",
        "setlocale(LC_ALL, \"\");",
    };
    for (const char* c : con) EXPECT_FALSE(en(c).empty()) << c;
    // Near misses that must give no finding: integer conversions, from_chars, members whose names
    // end in a digit before the dot, and calls that sit inside a comment or a string.
    const char* sin[] = {
        "std::snprintf(o, sizeof o, \"\\\\%03o\", c);",
        "std::snprintf(linea, sizeof linea, \"%010llu %05u n \\n\", a, b);",
        "std::fprintf(stderr, \"[%s] falló: %s\\n\", a, b);",
        "s += std::to_string(i + 1);",
        "s += std::to_string(p1.x + v2.n);",
        "auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);",
        "// std::snprintf(b, n, \"%.3f\", v);",
        "/* strtod( */ int x;",
        "const char* t = \"printf(%f)\";",
        "s += decimal(v, 3, true);",
    };
    // front() runs only when the check fails, and then the list has at least one element.
    for (const char* c : sin) EXPECT_TRUE(en(c).empty()) << c << " → " << en(c).front().que;
}

TEST(FormatoRegional, NadaNuevoEnElMotorNiEnLaAplicacion) {
    const fs::path raiz = BREVIAN_FUENTE;
    std::vector<bool> usado(std::size(kPermitidos), false);
    std::vector<std::string> fallos;
    std::size_t archivos = 0;
    for (const char* carpeta : {"motor", "src"}) {
        for (const auto& e : fs::recursive_directory_iterator(raiz / carpeta)) {
            auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".in")) continue;
            ++archivos;
            std::ifstream f(e.path(), std::ios::binary);
            std::string texto((std::istreambuf_iterator<char>(f)), {});
            std::string ruta = e.path().lexically_relative(raiz).generic_string();
            for (const auto& h : llamadas_regionales(texto)) {
                std::size_t ini = texto.rfind('\n', h.posicion);
                ini = ini == std::string::npos ? 0 : ini + 1;
                // On a last line with no line break find gives npos, and substr cuts the count at
                // the end of the text.
                std::string linea = texto.substr(ini, texto.find('\n', h.posicion) - ini);
                bool permitido = false;
                for (std::size_t i = 0; i < std::size(kPermitidos); ++i)
                    if (ruta == kPermitidos[i].ruta && linea.find(kPermitidos[i].fragmento) != std::string::npos)
                        permitido = usado[i] = true;
                if (!permitido) {
                    auto n = std::count(texto.begin(), texto.begin() + static_cast<std::ptrdiff_t>(h.posicion), '\n') + 1;
                    fallos.push_back(ruta + ":" + std::to_string(n) + ": " + h.que + "  →  " + linea);
                }
            }
        }
    }
    // Guards against a walk that finds few files or none and would pass without having looked at
    // anything.
    EXPECT_GT(archivos, 100u);
    for (const auto& f : fallos)
        ADD_FAILURE() << "formato que depende de la configuración regional (usa decimal() o std::from_chars, o "
                         "añádelo a kPermitidos con su motivo):\n  "
                      << f;
    for (std::size_t i = 0; i < std::size(kPermitidos); ++i)
        EXPECT_TRUE(usado[i]) << "permitido que ya no está: " << kPermitidos[i].ruta << ": " << kPermitidos[i].fragmento;
}
