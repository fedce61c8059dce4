// Sesión de un documento abierto: el documento del modelo de objetos (leído una vez, al
// abrir), la vista de PDFium de la revisión actual, el historial, el número de revisión y la
// protección.
//
// Las operaciones cambian el documento en su sitio entre empezar() y confirmar(). Confirmar
// escribe solo lo que cambió, como una sección incremental que se añade a los trozos de la
// revisión anterior (que no se copian), y PDFium lee la nueva revisión por bloques. Un
// archivo en el que una sección no sería segura (reparado al leerlo, con basura delante,
// híbrido, o que PDFium cuenta distinto) se reescribe entero la primera vez y queda como base.
//
// Guardar escribe, de la revisión tal como se abrió (sin cambios, deshechos todos o que no
// cambiaron nada), los bytes leídos tal cual; de otra, el documento entero con solo lo que se
// alcanza desde el trailer, o, si el archivo que hay que conservar lleva firmas (el abierto, o
// el que dejó la última firma o reescritura limpia), esos bytes tal cual y una sola sección
// con lo que cambió desde ellos.
//
// Un paso del historial guarda los valores de antes de los objetos que cambió y la sección
// que añadió: deshacer los intercambia y quita la sección; rehacer vuelve a añadirla. Lo
// que llega como bytes nuevos enteros (lo que PDFium hace con documentos enteros) queda como
// base nueva, y su paso guarda la diferencia con los bytes de antes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/segmentos.hpp"
#include "motor/sesion/delta.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/proteccion/proteccion.hpp"

namespace brevian::sesion {

inline constexpr std::size_t kMaxHistorial = 50;

struct PruebaHistorial;  // acceso de las pruebas a los pasos

// Protección de un documento abierto, que aplica el próximo guardado.
struct SeguridadDocumento {
    std::optional<std::string> contrasena_apertura;
    std::optional<std::string> contrasena_permisos;
    std::optional<std::string> metodo;
    motor::Permisos permisos;
};

// Lo que decide cómo se guarda una base: los bytes que un guardado conserva tal cual porque
// llevan firmas (vacíos si no las llevan), y si la base salió entera y limpia del escritor.
// Mientras `firmas` no se sabe, `fijos` son los bytes de la base y el documento de la sesión
// sigue siendo el que se leyó de ellos: se mira antes de que nada lo cambie.
struct Ancla {
    pdf::Bytes fijos;
    std::optional<bool> firmas;
    bool limpia = false;
};

// De dónde sale una base nueva: de bytes derivados de la revisión (se sigue conservando lo
// mismo), de una firma o sello (sus bytes se conservan desde entonces), o de una reescritura
// limpia (nada de antes se vuelve a escribir).
enum class ClaseBase : uint8_t { Derivada, Fija, Limpia };

// Lo que escribe un guardado sin protección: el documento entero (solo lo que se alcanza
// desde el trailer), o estos trozos seguidos.
struct Guardado {
    const pdf::Documento* entero = nullptr;
    std::vector<pdf::Bytes> trozos;
};
// Opciones del escritor para el documento entero de un guardado.
pdf::OpcionesEscritura opciones_guardado();

// Un paso de deshacer o rehacer: lo que hay que poner para llegar al otro lado.
class PasoHistorial {
public:
    std::string etiqueta;

    // ¿Es el cambio a una base nueva (bytes enteros)?
    bool es_base() const { return base_.has_value(); }
    // Memoria propia del paso (los trozos que comparte con la revisión no cuentan).
    std::size_t memoria() const;

private:
    friend class Sesion;
    friend struct PruebaHistorial;
    pdf::Diario cambios_;               // valores del otro lado
    pdf::Bytes seccion_;                // sección que separa los dos lados
    uint64_t xref_otro_ = 0;            // startxref del otro lado
    uint32_t secciones_otro_ = 0;       // secciones sobre la base en el otro lado
    uint64_t estado_otro_ = 0;          // estado (Sesion::estado) del otro lado
    std::optional<motor::Delta> base_;  // bytes del otro lado, a partir de los de este
    Ancla ancla_otro_;                  // de un cambio de base: el ancla del otro lado
};

class Sesion {
public:
    Sesion(Sesion&&) noexcept = default;
    Sesion& operator=(Sesion&&) noexcept = default;
    Sesion(const Sesion&) = delete;
    Sesion& operator=(const Sesion&) = delete;

    // ¿Lleva firmas el documento? Lo responde la firma (motor/firma), que está por encima de
    // la sesión: quien abre la sesión se lo da.
    using DetectorFirmas = bool (*)(const pdf::Documento&);

    // Abre los bytes (compartidos, sin copia). El error es el de PDFium si no los abre; si
    // el modelo de objetos no los lee, la sesión se abre igual y cada edición da ese error.
    // Abrir solo lee las referencias cruzadas y el catálogo; las páginas, quien las pida.
    static Resultado<Sesion> abrir(const pdfium::Pdfium& p, pdf::Bytes bytes, DetectorFirmas firmas);
    // Igual, con el documento ya leído de esos mismos bytes. `mientras`, si se da, recibe ese
    // documento mientras PDFium lee los bytes en otro hilo (sin llamar a PDFium).
    static Resultado<Sesion> abrir(const pdfium::Pdfium& p, pdf::Bytes bytes, DetectorFirmas firmas,
                                   Resultado<pdf::Documento> modelo,
                                   std::move_only_function<void(const pdf::Documento&)> mientras = nullptr);

    const pdfium::Pdfium& pdfium() const { return *pdfium_; }
    // Vista de PDFium de la revisión actual.
    const pdfium::Documento& vista() const { return vista_; }
    // El documento de la revisión actual, o el error de leerlo.
    Resultado<const pdf::Documento*> documento() const;
    const pdf::Segmentos& segmentos() const { return seg_; }
    // Bytes de la revisión actual, seguidos (copia).
    std::string bytes() const { return seg_.concatenar(); }
    // ¿Es la revisión actual un archivo entero sin secciones añadidas?
    bool sin_secciones() const { return secciones_ == 0; }
    uint32_t revision() const { return revision_; }
    // Qué contenido tiene la revisión: el mismo número para revisiones iguales (un paso que no
    // cambió nada, o deshacer hasta una de antes), 0 para la que se abrió.
    uint64_t estado() const { return estado_; }
    // ¿Es la revisión la que se abrió? Sus bytes son entonces los leídos.
    bool sin_cambios() const { return estado_ == 0; }
    // Del último cambio de revisión: los diccionarios de página que cambió, si no pudo
    // cambiar nada más de las páginas (ni el árbol ni sus cajas); nada si no se sabe.
    const std::optional<std::vector<pdf::IdObjeto>>& paginas_cambiadas() const { return paginas_cambiadas_; }

    // --- Guardado ------------------------------------------------------------------------
    // ¿Lleva firmas lo que un guardado conserva? Entonces guardar no reescribe: añade una
    // sección y las firmas siguen valiendo.
    bool con_firmas();
    // Lo que escribiría ahora un guardado sin protección.
    Resultado<Guardado> guardado();
    // Esos mismos bytes, seguidos: de ahí parten la firma y el sello.
    Resultado<std::string> bytes_guardado();
    // Los bytes leídos del archivo cuando la revisión abierta es otra (lo que leyó el modelo
    // de un archivo dañado, escrito de nuevo para PDFium): lo que escribe un guardado sin
    // cambios.
    void conservar_leidos(pdf::Bytes leidos) { leidos_ = std::move(leidos); }

    const std::deque<PasoHistorial>& deshacer() const { return deshacer_; }
    const std::vector<PasoHistorial>& rehacer() const { return rehacer_; }
    std::size_t memoria_historial() const;

    std::optional<SeguridadDocumento> seguridad;
    // De un documento protegido, su archivo cifrado tal como se leyó o escribió.
    std::optional<pdf::Bytes> original;

    // --- Edición -----------------------------------------------------------------------
    // Abre el diario del documento y lo da para cambiarlo. Una edición que quedó a medias
    // (una orden que falló por dentro) se deshace antes.
    Resultado<pdf::Documento*> empezar();
    // El documento para una operación que lo deja como estaba (con su propio diario).
    Resultado<pdf::Documento*> documento_mut();
    bool editando() const;
    // Vista de PDFium de lo que lleva cambiado la edición en curso, sin confirmarlo.
    Resultado<pdfium::Documento> vista_provisional();
    // Deja el documento como estaba al empezar.
    void descartar();
    // Confirma la edición como un paso: escribe su sección y abre la revisión nueva en
    // PDFium. Si PDFium no la abre, todo queda como antes y el error lleva el contexto "el
    // motor devolvió un PDF que PDFium no puede abrir".
    Resultado<void> confirmar(std::string etiqueta);
    // Confirma bytes enteros nuevos como un paso (base nueva); mismo error si PDFium no
    // los abre.
    Resultado<void> confirmar_bytes(std::string bytes, std::string etiqueta, ClaseBase clase = ClaseBase::Derivada);
    // Confirma la edición como una base nueva: el documento entero reescrito con solo lo que
    // se alcanza desde el trailer. Nada de las revisiones de antes (ni del archivo abierto)
    // vuelve a escribirse, salvo que se deshaga.
    Resultado<void> confirmar_limpio(std::string etiqueta);

    // Deshace (true) o rehace (false) un paso; da su etiqueta, o nada si no había. Si la
    // revisión del otro lado no se abre, el paso se queda donde estaba y se da el error.
    Resultado<std::optional<std::string>> deshacer_rehacer(bool deshacer);
    // Bytes de la revisión al otro lado del próximo deshacer (true) o rehacer (false).
    Resultado<std::optional<std::string>> bytes_del_paso(bool deshacer) const;

private:
    friend struct PruebaHistorial;
    Sesion() = default;
    // Bytes enteros como la revisión actual; `paso` se completa con lo necesario para volver.
    // `restaurar`: el ancla que vuelve con un deshacer o rehacer; si no, la de `clase`.
    Resultado<void> cambiar_de_base(pdf::Bytes nuevos, std::string_view actuales, PasoHistorial& paso,
                                    ClaseBase clase, const Ancla* restaurar = nullptr);
    Resultado<void> reescribir_entero(std::string etiqueta, pdf::Diario& cambios, ClaseBase clase = ClaseBase::Derivada);
    Resultado<void> confirmar_base(std::string bytes, std::string etiqueta, ClaseBase clase);
    // Los bytes de la revisión seguidos: su único trozo, o una copia en `almacen`.
    std::string_view seguidos(std::string& almacen) const;
    // `cambia`: el paso lleva a un contenido nuevo (un estado nuevo).
    void apilar(PasoHistorial paso, bool cambia = true);
    void materializar_historial();

    const pdfium::Pdfium* pdfium_ = nullptr;
    DetectorFirmas firmas_ = nullptr;
    std::optional<pdf::Documento> doc_;
    std::optional<Error> error_doc_;
    pdf::Segmentos seg_;
    pdfium::Documento vista_;
    uint64_t xref_ = 0;
    uint32_t secciones_ = 0;
    // ¿Admite la base secciones incrementales? Sin saber aún: se mira en la primera edición.
    std::optional<bool> incremental_;
    bool admite_secciones();
    uint32_t revision_ = 1;
    uint64_t estado_ = 0;
    std::optional<pdf::Bytes> leidos_;
    uint64_t siguiente_estado_ = 1;
    Ancla ancla_;
    // Busca las firmas del ancla si aún no se sabe si las hay (recorre todas las páginas):
    // antes de cualquier cosa que cambie el documento o que dependa de ellas.
    void fijar_ancla();
    std::optional<std::vector<pdf::IdObjeto>> paginas_cambiadas_;
    std::deque<PasoHistorial> deshacer_;
    std::vector<PasoHistorial> rehacer_;
};

}  // namespace brevian::sesion
