/*
 * Checks that whole-file reading takes regular files up to a byte limit and turns down everything
 * else promptly, each with its own message. A table pairs a path and a limit with the expected
 * error, and the files it needs live in a temporary folder that disappears with its owner.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cerrno>
#include <cstring>

#include "motor/base/archivo.hpp"

using namespace brevian;
namespace fs = std::filesystem;

namespace {

struct Carpeta {
    fs::path ruta;
    Carpeta() {
        std::string p = (fs::temp_directory_path() / "brv-archivo-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the writable buffer, and p holds the real
        // name only afterwards.
        if (!::mkdtemp(p.data())) std::abort();
        ruta = p;
    }
    ~Carpeta() {
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(ruta, ec);
    }
};

}  // namespace

// Solo se leen archivos normales bajo el límite, sin esperar nunca: cada caso da su texto.
TEST(Archivo, SoloArchivosNormalesBajoElLimite) {
    Carpeta c;
    fs::path normal = c.ruta / "a.pdf";
    std::ofstream(normal) << "%PDF-1.7 hola";
    // Nobody writes to this pipe, so an ordinary blocking open for reading would wait forever.
    fs::path fifo = c.ruta / "tuberia";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path grande = c.ruta / "grande";
    {
        int fd = ::open(grande.c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        // One byte over 4096: the same file is refused with limit 4096 and read with 4097, so the
        // limit itself is allowed.
        ASSERT_EQ(::ftruncate(fd, 4097), 0);  // disperso: no ocupa disco
        ::close(fd);
    }
    struct Caso {
        fs::path ruta;
        std::uint64_t limite;
        const char* error;  // nullptr: se lee
    } casos[] = {
        {normal, kMaxArchivoLeido, nullptr},
        {fifo, kMaxArchivoLeido, "no es un archivo normal sino una tubería o un socket"},
        {"/dev/zero", kMaxArchivoLeido, "no es un archivo normal sino un dispositivo"},
        {"/dev/urandom", kMaxArchivoLeido, "no es un archivo normal sino un dispositivo"},
        {c.ruta, kMaxArchivoLeido, std::strerror(EISDIR)},
        {c.ruta / "no-existe", kMaxArchivoLeido, std::strerror(ENOENT)},
        {grande, 4096, "el archivo pasa de 4096 bytes, lo más que se lee"},
        {grande, 4097, nullptr},
        {fs::path(normal.string() + std::string(1, '\0') + "x"), kMaxArchivoLeido, "la ruta contiene un carácter nulo"},
        {fs::path(), kMaxArchivoLeido, "la ruta está vacía"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.ruta.string());
        auto t0 = std::chrono::steady_clock::now();
        auto r = leer_archivo_entero(k.ruta, k.limite);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        if (!k.error) {
            ASSERT_TRUE(r) << r.error().texto();
            EXPECT_EQ(r->size(), fs::file_size(k.ruta));
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().texto(), k.error);
        }
    }
    // Abierto ya no es no bloqueante: las lecturas esperan como siempre.
    auto a = abrir_para_leer(normal);
    ASSERT_TRUE(a);
    EXPECT_EQ(::fcntl(a->fd(), F_GETFL) & O_NONBLOCK, 0);
    // "%PDF-1.7" is 8 bytes, plus a space and "hola": 13.
    EXPECT_EQ(a->tam(), 13u);
}
