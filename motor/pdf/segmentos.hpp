// Bytes de una revisión de un documento como trozos inmutables y compartidos, uno detrás de
// otro: el archivo de base y las secciones incrementales que se le han ido añadiendo. Copiar
// una lista no copia ningún byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "motor/pdf/objeto.hpp"

namespace brevian::pdf {

class Segmentos {
public:
    Segmentos() = default;
    explicit Segmentos(Bytes base);

    // Bytes en total.
    uint64_t size() const { return total_; }
    bool empty() const { return total_ == 0; }
    const std::vector<Bytes>& trozos() const { return trozos_; }

    // La misma lista con un trozo más al final.
    Segmentos con(Bytes trozo) const;
    // Los primeros `tam` bytes (el último trozo se acorta si hace falta).
    Segmentos recortado(uint64_t tam) const;
    // ¿Acaba en fin de línea?
    bool acaba_en_linea() const;

    // Copia hasta n bytes desde la posición pos; da cuántos copió.
    std::size_t leer(uint64_t pos, char* destino, std::size_t n) const;
    // Todo seguido (para pruebas y guardados de una pieza).
    std::string concatenar() const;
    // Vista de todo si es un solo trozo; vacía si no.
    std::string_view contigua() const;

private:
    std::vector<Bytes> trozos_;
    std::vector<uint64_t> inicios_;  // posición de cada trozo
    uint64_t total_ = 0;
};

}  // namespace brevian::pdf
