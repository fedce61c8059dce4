// Coma decimal en el proceso mientras vive: es_ES.UTF-8 en LC_ALL, como en un escritorio
// español con GTK sin frenar. Falla la prueba si esa configuración regional no existe.
#pragma once

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <string>
#include <string_view>

namespace prueba {

// Número de la salida de otro programa (pdfinfo, pdftotext -bbox) o del motor, leído como lo
// escriben, con punto: strtod y std::stod siguen la configuración regional. Blancos y "+"
// iniciales se saltan; lo que no empieza por un número vale 0.
inline double real_de(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '+')) t.remove_prefix(1);
    double v = 0;
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

class ComaDecimal {
public:
    ComaDecimal() : antes_(std::setlocale(LC_ALL, nullptr)) {
        EXPECT_NE(std::setlocale(LC_ALL, "es_ES.UTF-8"), nullptr)
            << "falta la configuración regional es_ES.UTF-8 (bash scripts/dependencias.sh la crea)";
    }
    ~ComaDecimal() { std::setlocale(LC_ALL, antes_.c_str()); }
    ComaDecimal(const ComaDecimal&) = delete;
    ComaDecimal& operator=(const ComaDecimal&) = delete;

private:
    std::string antes_;
};

}  // namespace prueba
