// Estado del hilo del motor: la tabla de documentos abiertos y su historial de ediciones.
// Sólo lo toca el hilo del motor, desde las órdenes.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/proteccion/proteccion.hpp"
#include "motor/sesion/sesion.hpp"

namespace brevian::app {

namespace obreros {
class Grupo;  // src/obreros/grupo.hpp
}

// --- Protección -------------------------------------------------------------------------

using motor::Impresion;
using motor::Permisos;
using Cambios = motor::seguridad::Cambios;
using sesion::SeguridadDocumento;

// ¿Todos los permisos concedidos?
inline bool sin_restricciones(const Permisos& p) {
    return p.copiar && p.accesibilidad && p.impresion == Impresion::AltaResolucion &&
           p.cambios == Cambios::Todos;
}

// Sobrescribe el texto con ceros antes de soltarlo (las contraseñas no quedan en memoria).
void borrar_texto(std::string& s);
// Borra las contraseñas del registro de protección (si lo hay); el registro sigue.
void olvidar_contrasenas(std::optional<SeguridadDocumento>& s);

// --- Historial y documentos -----------------------------------------------------------

// Clase de permiso de una edición.
enum class TipoCambio : uint8_t { Paginas, Formularios, Comentarios, Contenido };

// Matriz de permisos: ¿admiten esos cambios del documento una edición de esa clase?
bool cambio_permitido(Cambios cambios, TipoCambio tipo);

// --- Certificación ----------------------------------------------------------------------

// Una edición frente a la certificación (DocMDP) de un documento firmado, que según su nivel
// P solo admite: 1, nada; 2, rellenar formularios y firmar; 3, además, comentar. Un sello de
// documento siempre cabe; una reescritura entera ya avisa de que las firmas dejan de valer.
enum class CambioCertificado : uint8_t { Relleno, Comentario, Sello, Reescritura, Otro };
// La de una edición por su clase de permiso: formularios, rellenar; comentarios, comentar.
CambioCertificado clase_certificado(TipoCambio tipo);
// El fallo de la primera edición que la certificación no admite, mientras el usuario no
// acepte que deje de valer (aceptar_fin_certificacion).
inline constexpr const char* kCertificacion = "CERTIFICACION";

using sesion::kMaxHistorial;
using sesion::PasoHistorial;

using Etiquetas = std::vector<std::optional<std::string>>;

struct CacheEtiquetas {
    std::mutex cerrojo;
    std::optional<std::pair<uint32_t, Etiquetas>> valor;  // (revisión, etiquetas)
};

// Tamaños de las páginas de una revisión, según PDFium. La revisión siguiente solo vuelve a
// preguntar por las páginas que cambió, si no cambió nada más de ellas.
struct CacheTamanos {
    uint32_t revision = 0;
    std::vector<pdfium::FS_SIZEF> tamanos;
    std::map<pdf::IdObjeto, std::size_t> indices;  // página → índice; vacío hasta que haga falta
};

// Qué archivo hay en una ruta: tamaño, fecha de modificación y el mismo nodo del disco.
struct IdentidadArchivo {
    std::uintmax_t tamano = 0;
    std::int64_t modificado_ns = 0;
    std::uint64_t dispositivo = 0, nodo = 0;
    bool operator==(const IdentidadArchivo&) const = default;
};

// Un documento abierto: lo de la aplicación (nombre, ruta, cambios sin guardar, etiquetas
// por revisión) y la sesión del motor, que lleva el documento, su vista de PDFium, el
// historial, la revisión y la protección.
struct DocumentoAbierto {
    explicit DocumentoAbierto(sesion::Sesion s) : sesion(std::move(s)) {}
    DocumentoAbierto(const DocumentoAbierto&) = delete;
    DocumentoAbierto& operator=(const DocumentoAbierto&) = delete;

    sesion::Sesion sesion;
    std::string nombre;
    std::optional<std::filesystem::path> ruta;
    // El archivo de `ruta` tal como se leyó o se guardó por última vez.
    std::optional<IdentidadArchivo> visto_en_disco;
    // El archivo tal como se abrió (sus bytes, sin retenerlos, y lo que era en el disco):
    // mientras la revisión siga encima de ellos, la copia de recuperación lleva solo las
    // secciones añadidas.
    std::weak_ptr<const void> leido;
    std::string_view vista_leida;
    std::optional<IdentidadArchivo> identidad_leida;
    // La copia de recuperación escrita (src/documentos/recuperacion.hpp) y su revisión.
    std::optional<std::string> recuperacion;
    uint32_t revision_recuperada = 0;
    CacheEtiquetas etiquetas;
    CacheTamanos tamanos;
    bool modificado = false;
    // Nivel P de la certificación que conservan los guardados (0: ninguna) y la revisión en
    // que se leyó; y si el usuario ya aceptó perderla con una edición que no admite.
    std::optional<std::pair<uint32_t, uint8_t>> certificacion;
    bool fin_certificacion_aceptado = false;
    // El estado de la sesión (Sesion::estado) que tiene el archivo en disco: el abierto o el
    // último guardado; nada si no hay archivo o si la protección cambió desde entonces.
    std::optional<uint64_t> en_disco;
    // Obreros del trabajo de páginas de la vista `vista_obreros`, si ya se pidieron.
    std::shared_ptr<obreros::Grupo> obreros;
    pdfium::Documento vista_obreros;

    // La vista de PDFium de la revisión actual.
    const pdfium::Documento& pdf() const { return sesion.vista(); }
    uint32_t revision() const { return sesion.revision(); }
    // El PDF actual, completo y sin cifrar (copia).
    std::string bytes() const { return sesion.bytes(); }
};

// Tras un cambio de revisión: hay cambios sin guardar salvo que la revisión tenga lo que ya
// está en disco (deshecho todo, o un paso que no cambió nada).
inline void anotar_cambio(DocumentoAbierto& doc) {
    doc.modificado = !(doc.en_disco && *doc.en_disco == doc.sesion.estado());
}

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
// búsqueda, "PERMISOS" o, si su certificación no la admite, "CERTIFICACION". `clase`, si
// se da, es la de la edición frente a la certificación; si no, la de `tipo`.
Resultado<DocumentoAbierto*> documento_editable(EstadoMotor& estado, uint32_t id,
                                                TipoCambio tipo,
                                                std::optional<CambioCertificado> clase = std::nullopt);

// El nivel P de la certificación del documento (0 si no la tiene o no la conserva un guardado).
uint8_t nivel_certificacion(DocumentoAbierto& doc);

// Guarda unos bytes nuevos enteros como un paso que se puede deshacer; `clase` dice qué
// conservan desde entonces los guardados (sesion::ClaseBase).
Resultado<void> aplicar_edicion(EstadoMotor& estado, uint32_t id, std::string bytes,
                                std::string etiqueta, TipoCambio tipo,
                                sesion::ClaseBase clase = sesion::ClaseBase::Derivada,
                                std::optional<CambioCertificado> certificado = std::nullopt);

// Edición en su sitio: `op(pdf::Documento&, const pdfium::Documento& vista)` cambia el
// documento de la sesión y da un Resultado<T>. Si falla, o los permisos no admiten la
// edición, o PDFium no abre la revisión nueva, el documento queda exactamente como estaba.
template <class F>
auto editar_documento(EstadoMotor& estado, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op)
    -> decltype(op(std::declval<pdf::Documento&>(), std::declval<const pdfium::Documento&>()));
// Igual, y la edición queda como una base nueva reescrita entera y limpia (Sesion::confirmar_limpio):
// para lo que quita contenido para siempre.
template <class F>
auto editar_y_reescribir(EstadoMotor& estado, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op)
    -> decltype(op(std::declval<pdf::Documento&>(), std::declval<const pdfium::Documento&>()));

// Deshace (true) o rehace (false) un paso; da su etiqueta, o nada si no había pasos.
Resultado<std::optional<std::string>> deshacer_rehacer(EstadoMotor& estado, uint32_t id,
                                                       bool deshacer);

// Añade un documento y da su id, o el error de PDFium si no se abre.
Resultado<uint32_t> registrar_documento(EstadoMotor& estado, std::string bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<std::string> original);

// Quita el documento de la tabla (si estaba) y libera todo lo suyo; sus obreros terminan ya.
void quitar_documento(EstadoMotor& estado, uint32_t id);

// El grupo de obreros de la revisión actual del documento: el mismo mientras no cambie, y
// uno nuevo (sin procesos aún) si cambió.
std::shared_ptr<obreros::Grupo> grupo_obreros(DocumentoAbierto& doc);

// Bytes del documento al otro lado del próximo deshacer (true) o rehacer (false).
inline Resultado<std::optional<std::string>> bytes_del_paso(const DocumentoAbierto& doc, bool deshacer) {
    return doc.sesion.bytes_del_paso(deshacer);
}

// Añade un documento desde bytes compartidos (sin copiarlos); `modelo`, si se da, es el
// documento ya leído de esos bytes, y `mientras` lo recibe mientras PDFium lee los bytes.
Resultado<uint32_t> registrar_documento(EstadoMotor& estado, pdf::Bytes bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<pdf::Bytes> original,
                                        std::optional<Resultado<pdf::Documento>> modelo = std::nullopt,
                                        std::move_only_function<void(const pdf::Documento&)> mientras = nullptr);

// --- Plantillas -------------------------------------------------------------------------

namespace detalle {
// Deshace la edición en curso si no se llegó a confirmar (también si algo lanza).
struct EdicionEnCurso {
    sesion::Sesion* s;
    ~EdicionEnCurso() {
        if (s) s->descartar();
    }
};

template <class F>
auto editar(EstadoMotor& estado, uint32_t id, std::string etiqueta, TipoCambio tipo, bool limpio, F&& op)
    -> decltype(op(std::declval<pdf::Documento&>(), std::declval<const pdfium::Documento&>())) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(estado, id));
    BRV_PROBAR(pdf::Documento * d, doc->sesion.empezar());
    detalle::EdicionEnCurso guarda{&doc->sesion};
    const pdfium::Documento vista = doc->sesion.vista();
    auto r = op(*d, vista);
    if (!r) return r;
    BRV_PROBAR_VACIO(documento_editable(estado, id, tipo,
                                        limpio ? std::optional(CambioCertificado::Reescritura) : std::nullopt));
    guarda.s = nullptr;
    BRV_PROBAR_VACIO(limpio ? doc->sesion.confirmar_limpio(std::move(etiqueta))
                            : doc->sesion.confirmar(std::move(etiqueta)));
    anotar_cambio(*doc);
    return r;
}
}  // namespace detalle

template <class F>
auto editar_documento(EstadoMotor& estado, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op)
    -> decltype(op(std::declval<pdf::Documento&>(), std::declval<const pdfium::Documento&>())) {
    return detalle::editar(estado, id, std::move(etiqueta), tipo, false, std::forward<F>(op));
}

template <class F>
auto editar_y_reescribir(EstadoMotor& estado, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op)
    -> decltype(op(std::declval<pdf::Documento&>(), std::declval<const pdfium::Documento&>())) {
    return detalle::editar(estado, id, std::move(etiqueta), tipo, true, std::forward<F>(op));
}

}  // namespace brevian::app
