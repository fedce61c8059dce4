/*
 * Checks the deferred loading of a shared library, using the C library as the subject. A linking
 * function fills a table of function pointers, an optional start function then tries it, and
 * cargar returns the table or an error. Both tests ask repeatedly, one in sequence and the other
 * from several threads.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "motor/base/biblioteca.hpp"

using namespace brevian;

namespace {

struct Libc {
    BRV_BIBLIOTECA_CAMPO(strlen)
    int (*inexistente)() = nullptr;
};

void enlazar_strlen(Enlazador& e, Libc& t) { e("strlen", t.strlen); }
// The first symbol resolves and the second does not, so a partly filled table must still count as
// a failure.
void enlazar_inexistente(Enlazador& e, Libc& t) {
    e("strlen", t.strlen);
    e("brevian_no_existe", t.inexistente);
}

// Only contar raises this, and only the thread test uses contar, so the total expected there is
// exactly 1.
std::atomic<int> g_iniciadas{0};
Resultado<void> contar(const Libc& t) {
    ++g_iniciadas;
    return t.strlen("abc") == 3 ? Resultado<void>{} : fallo("strlen no cuenta bien");
}
Resultado<void> rechazar(const Libc&) { return fallo("servicio sin configurar"); }

}  // namespace

// Lo que no se puede cargar da un error con el nombre y el archivo, el mismo cada vez.
TEST(BibliotecaDiferida, LoQueNoSeCargaDaSuErrorSiempre) {
    const std::string sin_archivo = "libbrevian-no-existe.so.1";
    ::dlopen(sin_archivo.c_str(), RTLD_NOW);
    // The loader's wording depends on the system, so it is captured here instead of being written
    // out.
    const std::string motivo = ::dlerror();
    struct Caso {
        const char* archivo;
        BibliotecaDiferida<Libc>::Enlazar enlazar;
        BibliotecaDiferida<Libc>::Iniciar iniciar;
        std::string texto;
    } casos[] = {
        {"libbrevian-no-existe.so.1", enlazar_strlen, nullptr,
         "no se pudo cargar libc (libbrevian-no-existe.so.1): " + motivo},
        {"libc.so.6", enlazar_inexistente, nullptr,
         "no se pudo cargar libc (libc.so.6): la biblioteca no exporta brevian_no_existe"},
        {"libc.so.6", enlazar_strlen, rechazar, "no se pudo iniciar libc (libc.so.6): servicio sin configurar"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        BibliotecaDiferida<Libc> b("libc", c.archivo, c.enlazar, c.iniciar);
        for (int vez = 0; vez < 2; ++vez) {
            auto r = b.cargar();
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().texto(), c.texto);
        }
    }
}

// Varios hilos a la vez: se carga e inicia una sola vez y todos ven la tabla entera.
TEST(BibliotecaDiferida, SeIniciaUnaVezEntreHilos) {
    BibliotecaDiferida<Libc> b("libc", "libc.so.6", enlazar_strlen, contar);
    std::vector<std::thread> hilos;
    std::atomic<int> bien{0};
    for (int i = 0; i < 8; ++i)
        hilos.emplace_back([&] {
            auto r = b.cargar();
            if (r && (*r)->strlen("abc") == 3) ++bien;
        });
    // The threads use b and bien by reference, so they must finish before the counts are read and
    // the locals die.
    for (auto& h : hilos) h.join();
    EXPECT_EQ(bien.load(), 8);
    EXPECT_EQ(g_iniciadas.load(), 1);
}
