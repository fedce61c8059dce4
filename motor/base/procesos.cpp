#include "motor/base/procesos.hpp"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace brevian {

namespace {

// Estado (R, S, Z...) y arranque en segundos desde 1970 del proceso; 0 en el arranque si no se
// sabe.
std::pair<char, std::time_t> leer_stat(pid_t pid) {
    if (pid <= 0) return {0, 0};
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(st, linea)) return {0, 0};
    std::size_t cierre = linea.rfind(')');
    if (cierre == std::string::npos || cierre + 2 > linea.size()) return {0, 0};
    std::istringstream campos(linea.substr(cierre + 2));
    char estado = 0;
    if (!(campos >> estado)) return {0, 0};
    std::string c;
    unsigned long long ticks = 0;
    bool leido = false;
    // El campo 22 del total (starttime) es el 20.º tras el nombre, el 19.º tras el estado.
    for (int i = 0; i < 19 && campos >> c; ++i)
        if (i == 18) {
            try {
                ticks = std::stoull(c);
                leido = true;
            } catch (...) {
                return {estado, 0};
            }
        }
    if (!leido) return {estado, 0};
    std::ifstream s("/proc/stat");
    std::string clave;
    long long btime = 0;
    while (s >> clave)
        if (clave == "btime") {
            s >> btime;
            break;
        }
    long hz = ::sysconf(_SC_CLK_TCK);
    if (btime <= 0 || hz <= 0) return {estado, 0};
    return {estado, static_cast<std::time_t>(btime + static_cast<long long>(ticks / static_cast<unsigned long long>(hz)))};
}

}  // namespace

std::time_t inicio_de_proceso(pid_t pid) { return leer_stat(pid).second; }

bool proceso_terminado(pid_t pid, std::time_t cambio) {
    if (pid <= 0) return false;
    if (::kill(pid, 0) != 0) return errno == ESRCH;
    const auto [estado, inicio] = leer_stat(pid);
    // Muerto a falta de que lo recojan: ya no escribe nada.
    if (estado == 'Z' || estado == 'X') return true;
    // Arrancó después del último cambio (con un segundo de margen por el redondeo): es otro.
    return inicio != 0 && inicio > cambio + 1;
}

}  // namespace brevian
