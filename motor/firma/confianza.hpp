// Certificados de confianza: el archivo que elige el usuario (PEM o DER) y las raíces del
// sistema (el paquete PEM de las autoridades).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"

namespace brevian::firma {

// Un bloque PEM "CERTIFICATE" si empieza por "-----"; si no, DER.
Resultado<Certificado> leer_certificado_confianza(std::string_view bytes);
// Todos los bloques "CERTIFICATE" que se leen, en orden; los que no, se saltan.
std::vector<Certificado> certificados_pem(std::string_view texto);
// Las del paquete del sistema (o el archivo de BREVIAN_RAICES); vacío si no se puede leer.
std::vector<Certificado> raices_del_sistema();

}  // namespace brevian::firma
