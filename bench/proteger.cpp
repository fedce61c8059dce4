// proteger IN OUT APERTURA PERMISOS: cifra IN con AES-256 y todos los permisos; un
// argumento vacío es que no hay esa contraseña.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "motor/proteccion/proteccion.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "uso: proteger ENTRADA SALIDA APERTURA PERMISOS\n";
        return 1;
    }
    // La entrada se proyecta en memoria: nada se copia antes de cifrar.
    int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::cerr << "no se pudo abrir " << argv[1] << "\n";
        return 1;
    }
    const auto tam = static_cast<std::size_t>(st.st_size);
    void* p = tam ? ::mmap(nullptr, tam, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
    ::close(fd);
    if (p == MAP_FAILED) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    std::string_view bytes(static_cast<const char*>(p), tam);
    int salida = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (salida < 0) {
        std::cerr << "no se pudo escribir " << argv[2] << "\n";
        return 1;
    }
    auto r = brevian::motor::proteger_pdf_en(bytes, argv[3], argv[4], brevian::motor::Permisos{}, salida);
    if (!r || ::close(salida) != 0) {
        std::cerr << (r ? "no se pudo escribir " + std::string(argv[2]) : r.error().texto()) << "\n";
        return 1;
    }
    // Sin liberar el documento: el sistema recoge la memoria de golpe.
    std::_Exit(0);
}
