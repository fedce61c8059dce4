// Piezas del arranque que usan las órdenes: la cola de archivos PDF de la línea de órdenes y
// de los lanzamientos posteriores, el instante de arranque, abrir_web y autor_sistema.
#pragma once

#include "src/actualizar/ajustes.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevian::app {

class HiloMotor;  // src/motor_hilo.hpp

// Asa del hilo del motor que arranca run; nula antes (y en las pruebas que no la ponen).
void fijar_hilo_motor(HiloMotor motor);
const HiloMotor* hilo_motor();

// Argumentos que son rutas PDF (texto en minúsculas acabado en ".pdf"), saltando los
// `saltar` primeros, con cada secuencia UTF-8 inválida cambiada por U+FFFD; con carpeta
// base, las rutas relativas se unen a ella (filtrar_rutas_pdf de src/comandos).
std::vector<std::string> argumentos_pdf(const std::vector<std::string>& argumentos, std::size_t saltar,
                                        const std::optional<std::string>& base);

// Variables de entorno de las piezas que acompañan al ejecutable en `carpeta`: cada una solo
// si no está puesta y su archivo existe (BREVIAN_PDFIUM: pdfium/libpdfium.so, BREVIAN_TESSDATA:
// tessdata/spa.traineddata, BREVIAN_TESSERACT: tesseract/tesseract). Antes de crear hilos.
void publicar_piezas(const std::string& carpeta);

// Configuración regional del escritorio (idioma, caracteres, fechas) salvo la de los números, que
// queda en C: printf, strtod y las bibliotecas que los usan (PDFium, libcups, libcurl, NSS)
// escriben y leen siempre con punto decimal. Antes de crear hilos y de que arranque GTK (que,
// si no se le impide, pone la del entorno entera).
void fijar_configuracion_regional();

// Los textos de GTK (diálogos de archivos, menús contextuales) en el idioma de la aplicación:
// pone el español delante en LANGUAGE y, si la configuración de los mensajes es la neutra C,
// la cambia por C.UTF-8 para que gettext no descarte LANGUAGE. Tras fijar_configuracion_regional
// y antes de que GTK cargue sus traducciones.
void mensajes_en_espanol();

// Cola de archivos PDF que esperan a que la página los abra: la llenan el arranque y los
// lanzamientos posteriores, y la vacía la orden archivos_iniciales.
class ArchivosIniciales {
public:
    void encolar(const std::vector<std::string>& rutas);
    // La cola entera, que queda vacía.
    std::vector<std::string> tomar();

private:
    std::mutex cerrojo_;
    std::vector<std::string> rutas_;
};
// La cola del proceso.
ArchivosIniciales& archivos_pendientes();
void encolar_archivos_iniciales(const std::vector<std::string>& rutas);
// Orden archivos_iniciales: la cola entera, que queda vacía.
std::vector<std::string> archivos_iniciales();

// Instante de arranque (el primer paso de run) y milisegundos desde él (0 si no se marcó).
void marcar_instante_arranque();
std::uint64_t tiempo_arranque_ms();

// Prefijo de las direcciones que abrir_web acepta.
inline constexpr std::string_view prefijo_web = "https://brevian.es/";
// Comprueba la dirección: prefijo del sitio y ningún espacio Unicode, comilla doble, "&",
// "^" ni carácter de control; el texto debe ser UTF-8 válido.
bool direccion_web_permitida(std::string_view url);

// Abre la dirección en el navegador del usuario. Lo instala la capa de escritorio; devuelve
// el texto del error o nada si el navegador se lanzó.
using LanzadorUrl = std::function<std::optional<std::string>(const std::string&)>;
void fijar_lanzador_url(LanzadorUrl lanzador);
// Lanza el navegador sin comprobar la dirección (quien llama ya la comprobó).
std::optional<std::string> lanzar_url(const std::string& url);
// Orden abrir_web: nada si se abrió, o el texto del error ("dirección no permitida").
std::optional<std::string> abrir_web(const std::string& url);

// Orden autor_sistema: USER si está puesta y es UTF-8 válido, si no USERNAME, si no "".
std::string autor_sistema();

// Actualización pendiente que las órdenes de actualización comparten (vacía al arrancar).
struct ActualizacionPendiente {
    std::string version;               // la ofrecida, tal como la da el manifiesto
    std::string actual;                // la que corre
    std::optional<std::string> notas;
    std::string url;
    std::string firma;                 // Base64 del .minisig
    std::optional<std::uint64_t> tamano;  // el que anuncia el manifiesto
    actualizar::AjustesActualizador ajustes;
};
struct Pendiente {
    std::mutex cerrojo;
    std::optional<ActualizacionPendiente> valor;
    // Programa ya instalado que espera a que el usuario reinicie.
    std::optional<std::filesystem::path> instalada;
};
Pendiente& pendiente();

// Decodifica UTF-8 dejando U+FFFD en cada secuencia inválida.
std::string utf8_reparado(std::string_view texto);

}  // namespace brevian::app
