// Va en todos los programas de pruebas. Con LC_ALL en el entorno (la pasada de scripts/probar.sh
// con LC_ALL=es_ES.UTF-8), el proceso corre con esa configuración regional puesta, coma
// decimal incluida: lo que el motor escribe y lee en los archivos no debe depender de ella.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

namespace {

class ConfiguracionRegional : public testing::Environment {
public:
    void SetUp() override {
        const char* nombre = std::getenv("LC_ALL");
        if (!nombre || !*nombre) return;
        // Si no existe, las pruebas correrían en C sin decirlo.
        ASSERT_NE(std::setlocale(LC_ALL, nombre), nullptr)
            << "no existe la configuración regional " << nombre << " (bash scripts/dependencias.sh la crea)";
    }
};

[[maybe_unused]] testing::Environment* const kConfiguracionRegional =
    testing::AddGlobalTestEnvironment(new ConfiguracionRegional);

}  // namespace
