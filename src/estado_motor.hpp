// Estado del hilo del motor: la tabla de documentos abiertos y su historial de ediciones.
// Sólo lo toca el hilo del motor, desde las órdenes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/src/delta.hpp"
#include "motor/src/pdfium.hpp"
#if __has_include("motor/src/seguridad.hpp")
#include "motor/src/seguridad.hpp"
#else
#include "motor/src/seguridad.hpp"
#endif

namespace brevian::app {

// --- Protección -------------------------------------------------------------------------

using motor::Impresion;
using motor::Permisos;
using Cambios = motor::seguridad::Cambios;

// ¿Todos los permisos concedidos?
inline bool sin_restricciones(const Permisos& p) {
    return p.copiar && p.accesibilidad && p.impresion == Impresion::AltaResolucion &&
           p.cambios == Cambios::Todos;
}

// Protección de un documento abierto, que aplica el próximo guardado.
struct SeguridadDocumento {
    std::optional<std::string> contrasena_apertura;
    std::optional<std::string> contrasena_permisos;
    std::optional<std::string> metodo;
    Permisos permisos;
};

// --- Historial y documentos -----------------------------------------------------------

// Clase de permiso de una edición.
enum class TipoCambio : uint8_t { Paginas, Formularios, Comentarios, Contenido };

// Matriz de permisos: ¿admiten esos cambios del documento una edición de esa clase?
bool cambio_permitido(Cambios cambios, TipoCambio tipo);

inline constexpr std::size_t kMaxHistorial = 50;

// Un paso de deshacer o rehacer: el documento del otro lado del paso, guardado como
// diferencia respecto de su vecino en la lista (el último paso, respecto de los bytes
// actuales; cada anterior, respecto del que reconstruye el siguiente).
struct PasoHistorial {
    std::string etiqueta;
    motor::Delta cambio;
};

using Etiquetas = std::vector<std::optional<std::string>>;

struct CacheEtiquetas {
    std::mutex cerrojo;
    std::optional<std::pair<uint32_t, Etiquetas>> valor;  // (revisión, etiquetas)
};

struct DocumentoAbierto {
    DocumentoAbierto() = default;
    DocumentoAbierto(const DocumentoAbierto&) = delete;
    DocumentoAbierto& operator=(const DocumentoAbierto&) = delete;

    // El documento de PDFium, abierto desde los bytes actuales, que él guarda: los dos van
    // siempre juntos.
    pdfium::Documento pdf;
    std::string nombre;
    std::deque<PasoHistorial> deshacer;  // el más antiguo primero
    std::vector<PasoHistorial> rehacer;  // el último es el que rehace el siguiente rehacer
    std::optional<std::filesystem::path> ruta;
    std::optional<std::string> original;
    std::optional<SeguridadDocumento> seguridad;
    CacheEtiquetas etiquetas;
    uint32_t revision = 1;
    bool modificado = false;

    // El PDF actual, completo y sin cifrar.
    std::string bytes() const { return pdf.segmentos().concatenar(); }
    // Memoria de los dos historiales.
    std::size_t memoria_historial() const;
};

// Lector de etiquetas de página de un documento: una etiqueta opcional por página.
using LectorEtiquetas = std::function<Resultado<Etiquetas>(const DocumentoAbierto&)>;

// Etiquetas de página leídas de /PageLabels con el modelo de objetos.
Resultado<Etiquetas> etiquetas_de_paginas(const DocumentoAbierto& doc);

struct EstadoMotor {
    const pdfium::Pdfium* pdfium = nullptr;
    std::unordered_map<uint32_t, DocumentoAbierto> documentos;
    uint32_t siguiente_id = 1;
    // De dónde salen las etiquetas de página del descriptor.
    LectorEtiquetas lector_etiquetas = etiquetas_de_paginas;
};

Resultado<DocumentoAbierto*> buscar_documento(EstadoMotor& estado, uint32_t id);

// Comprueba la edición contra los permisos del documento (no cambia nada): el error de la
// búsqueda, o "PERMISOS".
Resultado<DocumentoAbierto*> documento_editable(EstadoMotor& estado, uint32_t id,
                                                TipoCambio tipo);

// Guarda unos bytes nuevos como un paso que se puede deshacer.
Resultado<void> aplicar_edicion(EstadoMotor& estado, uint32_t id, std::string bytes,
                                std::string etiqueta, TipoCambio tipo);

// Deshace (true) o rehace (false) un paso; da su etiqueta, o nada si no había pasos.
Resultado<std::optional<std::string>> deshacer_rehacer(EstadoMotor& estado, uint32_t id,
                                                       bool deshacer);

// Añade un documento y da su id, o el error de PDFium si no se abre.
Resultado<uint32_t> registrar_documento(EstadoMotor& estado, std::string bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<std::string> original);

// Quita el documento de la tabla (si estaba) y libera todo lo suyo.
void quitar_documento(EstadoMotor& estado, uint32_t id);

// Bytes del documento al otro lado del próximo deshacer (true) o rehacer (false).
Resultado<std::optional<std::string>> bytes_del_paso(const DocumentoAbierto& doc,
                                                     bool deshacer);

}  // namespace brevian::app
