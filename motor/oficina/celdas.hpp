// Valores de las celdas de una hoja de cálculo: números, porcentajes, importes y fechas con
// su formato, según el separador decimal que usa el documento.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevian::motor::oficina {

struct ValorCelda {
    std::optional<std::string> formato;  // presente: número con ese formato ("General"…)
    std::string texto;                   // sin formato: el texto recortado
    double valor = 0;
};

bool decidir_coma_decimal(const std::vector<std::string>& lineas);
std::string_view recortar_no_digitos(std::string_view texto);
ValorCelda reconocer_celda(std::string_view texto, bool coma_decimal);
std::vector<std::string_view> partir_por_separadores(std::string_view texto);
std::optional<int64_t> leer_anio(std::string_view texto);

}  // namespace brevian::motor::oficina
