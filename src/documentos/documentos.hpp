// Órdenes de documento: abrir, información, guardar, cerrar, deshacer, rehacer, texto de
// página, búsqueda y lista de firmas.
//
// Cada orden tiene dos caras: el trabajo `orden_*`, que corre en el hilo del motor con su
// estado, y la función de la orden, que envía ese trabajo con ejecutar_en_motor y entrega
// el resultado (o el texto del error) a `al_terminar` desde el grupo bloqueante.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "src/descriptor.hpp"
#include "src/documentos/vista_pdfium.hpp"
#include "src/estado_motor.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::app {

// --- Registros de respuesta ----------------------------------------------------------------

// TextoPagina, Coincidencia y FirmaResumen son los registros de las órdenes
// (src/protocolo/registros.hpp).
using FirmaVista = FirmaResumen;

inline constexpr std::size_t kMaxCoincidencias = 2000;

// Marcadores para el frontal.
inline constexpr const char* kContrasena = "CONTRASENA";
inline constexpr const char* kPermisos = "PERMISOS";
inline constexpr const char* kSinRuta = "SIN_RUTA";
inline constexpr const char* kCambiadoEnDisco = "CAMBIADO_EN_DISCO";

// --- Trabajos en el hilo del motor ---------------------------------------------------------

Resultado<InfoDocumento> orden_abrir_pdf(EstadoMotor& e, const std::string& ruta,
                                         const std::optional<std::string>& contrasena);
Resultado<InfoDocumento> orden_info_documento(EstadoMotor& e, uint32_t id);
// Sin `ruta`, sobre su archivo: si otro lo ha cambiado desde que se leyó o se guardó, falla con
// kCambiadoEnDisco salvo con `sobrescribir`.
Resultado<InfoDocumento> orden_guardar(EstadoMotor& e, uint32_t id,
                                       const std::optional<std::string>& ruta, bool sobrescribir = false);
// Nunca falla: un id desconocido no cambia nada.
Resultado<void> orden_cerrar_documento(EstadoMotor& e, uint32_t id);
Resultado<InfoDocumento> orden_deshacer(EstadoMotor& e, uint32_t id);
Resultado<InfoDocumento> orden_rehacer(EstadoMotor& e, uint32_t id);
Resultado<TextoPagina> orden_texto_pagina(EstadoMotor& e, uint32_t id, uint64_t pagina);
Resultado<std::vector<Coincidencia>> orden_buscar(EstadoMotor& e, uint32_t id,
                                                  std::string_view consulta, bool mayusculas);
Resultado<std::vector<FirmaVista>> orden_firmas(EstadoMotor& e, uint32_t id);

// --- Trabajo de muchas páginas fuera del hilo del motor -----------------------------------

// Lo que un trabajo de páginas se lleva del hilo del motor: la vista de la revisión (PDFium
// se llama con su cerrojo, página a página) y, si se quiere, el grupo de obreros de esa
// revisión. Sin grupo, todo se hace en el proceso.
struct TrabajoPaginas {
    pdfium::Documento doc;
    std::shared_ptr<obreros::Grupo> grupo;
};
Resultado<TrabajoPaginas> preparar_trabajo(EstadoMotor& e, uint32_t id, bool con_obreros);
// Hace el pedido (src/obreros/trabajos.hpp) en esas páginas y da cada respuesta, en el orden
// de la lista, a `entregar` hasta que devuelva false. Falla sólo si el documento se cierra.
Resultado<void> recorrer_paginas(const TrabajoPaginas& t, const std::string& pedido, const std::vector<int>& paginas,
                                 const std::function<bool(int, Resultado<std::string>)>& entregar);

// La consulta en su forma de búsqueda (sin blancos en los extremos); vacía si no queda nada.
std::vector<char32_t> consulta_busqueda(std::string_view consulta, bool mayusculas);
// Los aciertos en orden de página, hasta kMaxCoincidencias: iguales con obreros o sin ellos.
Resultado<std::vector<Coincidencia>> buscar_en(const TrabajoPaginas& t, const std::vector<char32_t>& consulta,
                                               bool mayusculas);

// --- Órdenes ----------------------------------------------------------------------------------

template <class T>
using AlTerminar = std::move_only_function<void(RespuestaMotor<T>)>;

void abrir_pdf(const HiloMotor& m, std::string ruta, std::optional<std::string> contrasena,
               AlTerminar<InfoDocumento> al_terminar);
void info_documento(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar);
void guardar(const HiloMotor& m, uint32_t id, std::optional<std::string> ruta, bool sobrescribir,
             AlTerminar<InfoDocumento> al_terminar);
void cerrar_documento(const HiloMotor& m, uint32_t id, AlTerminar<void> al_terminar);
void deshacer(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar);
void rehacer(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar);
void texto_pagina(const HiloMotor& m, uint32_t id, uint64_t pagina,
                  AlTerminar<TextoPagina> al_terminar);
void buscar(const HiloMotor& m, uint32_t id, std::string consulta, bool mayusculas,
            AlTerminar<std::vector<Coincidencia>> al_terminar);
void firmas(const HiloMotor& m, uint32_t id, AlTerminar<std::vector<FirmaVista>> al_terminar);

// --- Piezas ---------------------------------------------------------------------------------

// Lo que hay ahora en esa ruta (sigue los enlaces); nada si no es un archivo que se pueda mirar.
std::optional<IdentidadArchivo> identidad_archivo(const std::filesystem::path& ruta);

// Firmas del documento de PDFium, en su orden. Nunca falla.
std::vector<FirmaVista> firmas_pdfium(const pdfium::Documento& doc);

// Nombre común de un nombre distintivo ("CN=Ana, O=Empresa" → "Ana"); sin CN, el texto tal
// cual.
std::string nombre_comun(std::string_view dn);

// Nombre que se muestra de una ruta: su último componente, o "documento.pdf".
std::string nombre_visible(const std::filesystem::path& ruta);

// Archivo temporal del guardado: la extensión del nombre sustituida por "pdf.brevian-tmp"
// (o añadida si no tiene). Con `marca`, va delante: informe.<marca>.pdf.brevian-tmp.
std::filesystem::path ruta_temporal(const std::filesystem::path& destino,
                                    std::string_view marca = {});

// Borra de la carpeta los temporales que dejaron guardados (los de ruta_temporal, de
// cualquier nombre) y escrituras por temporal_oculto (las imágenes exportadas, entre otras)
// nuestros matados a medias: como limpiar_temporales_viejos, del mismo usuario, sin bloqueo y
// de un proceso que ya terminó (sin pid en el nombre, anteriores a este proceso). `salvo` no
// se toca aunque tenga nombre de temporal.
void limpiar_temporales_de_carpeta(const std::filesystem::path& carpeta, const std::string& salvo = {});

// Escritura atómica del guardado (escribir_archivo_atomico) por el temporal de ruta_temporal;
// los fallos al crearlo o escribirlo llevan "no se pudo escribir {temporal}".
Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      std::string_view datos);
// Igual, con lo que `escribir` ponga en el temporal abierto (su error es el del sistema).
Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      const std::function<Resultado<void>(int fd)>& escribir);

}  // namespace brevian::app
