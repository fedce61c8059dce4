// Peticiones HTTP de la firma sobre libcurl: una conexión nueva por petición, un tiempo
// límite para todo el intercambio y un tope de bytes para el cuerpo de la respuesta.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::firma {

struct PeticionHttp {
    std::string url;
    bool post = false;
    std::string tipo;  // Content-Type del cuerpo (POST)
    std::string cuerpo;
    std::vector<std::string> cabeceras;  // "Nombre: valor"
    std::chrono::milliseconds espera{15000};
    std::size_t limite = 1 << 20;
    bool solo_https = false;      // también en las redirecciones
    long redirecciones = 10;
    std::string ca;               // archivo de autoridades en lugar de las del sistema
    std::chrono::seconds sin_avance{0};  // corta si no llega nada en ese tiempo (0: nunca)
    // Contexto de los fallos de la petición (no del tope del cuerpo), como "TSA {url}".
    std::string contexto;
    // Si no está vacío, el texto del fallo cuando el servidor no se alcanza (el nombre no se
    // resuelve, no acepta la conexión o se agota el tiempo), en vez del de libcurl.
    std::string sin_conexion;
    // Direcciones que vienen de un documento: ninguna conexión (redirecciones incluidas) a
    // una dirección de bucle local, de enlace local o sin especificar.
    bool solo_remotas = false;
    bool permitir_bucle_local = false;
};

// Cuerpo de la respuesta. Un cuerpo mayor que el límite da
// "the response body is larger than request limit: {límite}"; un estado HTTP de 400 o más,
// "http status: {estado}"; los demás fallos, el texto de libcurl.
Resultado<std::string> pedir_http(const PeticionHttp& p);

// Recibe cada trozo del cuerpo con la longitud que anuncia la respuesta (nada si no la
// anuncia); devolver false corta la transferencia.
using ReceptorHttp = std::function<bool(std::string_view trozo, std::optional<uint64_t> total)>;
// El cuerpo va al receptor y no se guarda; responde el estado HTTP final sea cual sea.
// Un cuerpo mayor que el límite da el mismo fallo que pedir_http; un corte del receptor,
// "transferencia cortada".
Resultado<long> pedir_http_por_trozos(const PeticionHttp& p, const ReceptorHttp& receptor);

// Cliente de los datos de revocación: solo un límite de tiempo para todo el intercambio.
struct ClienteHttp {
    uint64_t segundos = 15;
    uint32_t nanosegundos = 0;
    // Solo para las pruebas: deja conectar con 127.0.0.1 y ::1.
    bool permitir_bucle_local = false;
};

// ¿Es "http://…" o "https://…" (el esquema sin distinguir mayúsculas)?
bool esquema_web(std::string_view url);

// Las direcciones son las que trae un certificado: solo http y https, y nunca un destino
// local (comprobado sobre la dirección resuelta de cada conexión).
// GET con cuerpo de 32 MiB como mucho; los fallos de la petición llevan "GET {url}".
Resultado<std::string> descargar_http(const ClienteHttp& c, std::string_view url);
// POST con Content-Type y cuerpo de 1 MiB como mucho; los fallos llevan "POST {url}".
Resultado<std::string> enviar_http(const ClienteHttp& c, std::string_view url, std::string_view tipo,
                                   std::string_view cuerpo);

}  // namespace brevian::firma
