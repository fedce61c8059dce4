// Carga un PDF con el modelo de objetos y lo reescribe entero: reescribir [opciones] ENTRADA SALIDA
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/proteccion/proteccion.hpp"

namespace {

// --contrasena: descifra (con la de apertura o la de permisos) y escribe sin cifrado.
int descifrar(const std::string& entrada, const std::string& salida, const std::string& pw) {
    // El archivo se proyecta en memoria: nada se copia antes de descifrar.
    int fd = ::open(entrada.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        std::cerr << "no se pudo leer " << entrada << "\n";
        return 1;
    }
    const auto tam = static_cast<std::size_t>(st.st_size);
    void* p = tam ? ::mmap(nullptr, tam, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : nullptr;
    ::close(fd);
    if (p == MAP_FAILED) {
        std::cerr << "no se pudo leer " << entrada << "\n";
        return 1;
    }
    std::string_view bytes(static_cast<const char*>(p), tam);
    auto r = brevian::motor::descifrar_documento(bytes, pw);
    if (p) ::munmap(p, tam);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    std::FILE* f = std::fopen(salida.c_str(), "wb");
    if (!f || std::fwrite(r->data(), 1, r->size(), f) != r->size() || std::fclose(f) != 0) {
        std::cerr << "no se pudo escribir " << salida << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> posicionales;
    std::optional<std::string> contrasena;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--contrasena") {
            if (i + 1 >= argc) {
                std::cerr << "falta la contraseña tras --contrasena\n";
                return 1;
            }
            contrasena = argv[++i];
            continue;
        }
        if (a.size() > 2 && a.starts_with("--")) {
            std::cerr << "opción desconocida: " << a << "\n";
            return 1;
        }
        posicionales.push_back(a);
    }
    if (posicionales.size() != 2) {
        std::cerr << "uso: reescribir [--contrasena CONTRASEÑA] ENTRADA SALIDA\n";
        return 1;
    }
    if (contrasena) return descifrar(posicionales[0], posicionales[1], *contrasena);
    auto doc = brevian::pdf::cargar_archivo(posicionales[0]);
    if (!doc) {
        std::cerr << "no se pudo leer el PDF: " << doc.error().texto() << "\n";
        return 1;
    }
    // Directo al archivo: lo que no cambia sale de los bytes leídos sin pasar por otro búfer.
    int fd = ::open(posicionales[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::cerr << "no se pudo escribir " << posicionales[1] << "\n";
        return 1;
    }
    auto escrito = brevian::pdf::escribir_en_archivo(*doc, fd);
    if (!escrito || ::close(fd) != 0) {
        std::cerr << "no se pudo escribir " << posicionales[1] << (escrito ? "" : ": " + escrito.error().texto()) << "\n";
        return 1;
    }
    // Sin liberar el documento: el sistema recoge la memoria de golpe.
    std::_Exit(0);
}
