// Apertura de los archivos que se leen enteros (documentos, imágenes, fuentes, adjuntos):
// solo archivos normales y bajo un tamaño máximo, sin quedarse esperando nunca a una tubería
// o a un dispositivo.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian {

// Lo más grande que se lee entero.
inline constexpr std::uint64_t kMaxArchivoLeido = std::uint64_t{2} << 30;
// Lo más grande que se lee de un archivo de fuente.
inline constexpr std::uint64_t kMaxArchivoFuente = std::uint64_t{256} << 20;

// Una ruta que se puede pasar al sistema: no vacía y sin caracteres nulos (que la cortarían).
Resultado<void> ruta_admisible(std::string_view ruta);
inline Resultado<void> ruta_admisible(const std::filesystem::path& ruta) {
    return ruta_admisible(std::string_view(ruta.native()));
}

// Solo un archivo normal: una tubería, un socket o un dispositivo dan un error que dice qué
// son (el modo es el st_mode de stat). Una carpeta da el texto del sistema para EISDIR.
Resultado<void> es_archivo_normal(unsigned modo);

// Descriptor abierto para leer; se cierra al destruirse.
class ArchivoLectura {
public:
    ArchivoLectura(int fd, std::uint64_t tam) : fd_(fd), tam_(tam) {}
    ArchivoLectura(ArchivoLectura&& o) noexcept : fd_(o.fd_), tam_(o.tam_) { o.fd_ = -1; }
    ArchivoLectura& operator=(ArchivoLectura&&) = delete;
    ~ArchivoLectura();
    int fd() const { return fd_; }
    std::uint64_t tam() const { return tam_; }
    // Deja de ser dueño del descriptor y lo da.
    int soltar() {
        int f = fd_;
        fd_ = -1;
        return f;
    }

private:
    int fd_;
    std::uint64_t tam_;
};

// Abre la ruta sin bloquear (O_NONBLOCK, que luego se quita) y comprueba con fstat que es un
// archivo normal de como mucho `limite` bytes. El error es un texto en español sin la ruta.
Resultado<ArchivoLectura> abrir_para_leer(const std::filesystem::path& ruta,
                                          std::uint64_t limite = kMaxArchivoLeido);

// Lee entero un archivo abierto con abrir_para_leer (lo que crezca mientras, hasta el límite).
Resultado<std::string> leer_entero(const ArchivoLectura& a, std::uint64_t limite = kMaxArchivoLeido);

// abrir_para_leer y leer_entero de una vez.
Resultado<std::string> leer_archivo_entero(const std::filesystem::path& ruta,
                                           std::uint64_t limite = kMaxArchivoLeido);

}  // namespace brevian
