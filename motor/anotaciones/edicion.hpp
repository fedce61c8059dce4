// Operaciones sobre las anotaciones de un documento abierto: añadir, responder, reescribir,
// propiedades, estados de revisión, borrar, mover, reemplazo de texto y borrador de tinta.
//
// Cada operación cambia el modelo de objetos en su sitio y es todo o nada: con un error el
// documento queda como estaba. No podan: lo que se suelta queda sin referencias hasta que
// quien guarda lo quite. Las variantes _pdf (bytes de entrada y de salida) cargan, operan,
// podan donde la operación suelta objetos y guardan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/escritor.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

// Índice de ids para las operaciones que añaden o buscan muchas veces seguidas (importar,
// anotar una comparación): se construye una vez y se mantiene al añadir.
class IndiceAnotaciones {
public:
    explicit IndiceAnotaciones(const pdf::Documento& doc);
    std::optional<UbicacionAnotacion> buscar(std::string_view id) const;
    std::optional<UbicacionAnotacion> buscar_modelada(std::string_view id) const;
    void anadir(const std::string& id, UbicacionAnotacion u, bool modelada);
    const std::vector<pdf::IdObjeto>& paginas() const { return paginas_; }
    // Si no es nulo, las anotaciones y respuestas nuevas comparten ahí los recursos de su
    // apariencia (una importación, dentro de un mismo diario).
    RecursosCompartidos* recursos = nullptr;

private:
    std::vector<pdf::IdObjeto> paginas_;
    std::unordered_map<std::string, UbicacionAnotacion> todas_;
    std::unordered_map<std::string, UbicacionAnotacion> modeladas_;
};

// --- Añadir y responder -------------------------------------------------------------------

// Añade la anotación del registro (id vacío: uno nuevo) y devuelve su id.
Resultado<std::string> agregar_anotacion(pdf::Documento& doc, MedidorTexto& m, const Anotacion& a);
Resultado<std::string> agregar_anotacion_en(Diario& d, MedidorTexto& m, const Anotacion& a,
                                            IndiceAnotaciones* indice = nullptr);
// Respuesta (nota oculta con /IRT) al comentario con ese id; devuelve el id de la respuesta.
Resultado<std::string> responder_anotacion(pdf::Documento& doc, MedidorTexto& m, std::string_view id,
                                           std::string_view autor, std::string_view texto);
// Con `id` vacío la respuesta lleva uno nuevo.
Resultado<std::string> responder_en(Diario& d, MedidorTexto& m, const UbicacionAnotacion& padre,
                                    std::string_view autor, std::string_view texto,
                                    IndiceAnotaciones* indice = nullptr, std::string_view id = {});
// Respuesta de estado: la misma respuesta, con /State y /StateModel.
Resultado<std::string> responder_estado_en(Diario& d, MedidorTexto& m, const UbicacionAnotacion& padre,
                                           std::string_view autor, std::string_view texto,
                                           std::string_view estado, std::string_view modelo,
                                           IndiceAnotaciones* indice = nullptr, std::string_view id = {});

// --- Reescribir, texto y propiedades ------------------------------------------------------

// Reescribe la anotación cuyo id es el del registro.
Resultado<void> reescribir_anotacion(pdf::Documento& doc, const Anotacion& a, MedidorTexto& m);
// Con `conservar_ventana`, la ventana emergente nueva ocupa el objeto de la vieja (importar:
// la lista de la página no se recorre); si no, es un objeto nuevo y la vieja se suelta.
Resultado<void> reescribir_en(Diario& d, const UbicacionAnotacion& u, const Anotacion& a, MedidorTexto& m,
                              bool conservar_ventana = false);
Resultado<void> texto_anotacion(pdf::Documento& doc, MedidorTexto& m, const Anotacion& a);

struct Cambios {
    std::optional<Color> color;
    std::optional<Color> relleno;
    bool sin_relleno = false;
    std::optional<float> opacidad;
    std::optional<float> grosor;
    std::optional<Estilo> estilo;
    std::optional<std::array<Extremo, 2>> extremos;
    std::optional<std::string> autor;
    std::optional<std::string> asunto;
    std::optional<bool> bloqueada;
    std::optional<float> tamano;
};
// El registro con los cambios aplicados (sin comprobar el bloqueo).
Anotacion aplicar_cambios(Anotacion a, const Cambios& c);
Resultado<void> propiedades_anotaciones(pdf::Documento& doc, MedidorTexto& m, const std::vector<std::string>& ids,
                                        const Cambios& c);

// Estado de revisión como respuesta con /State y /StateModel.
Resultado<void> estado_anotacion(pdf::Documento& doc, MedidorTexto& m, std::string_view id,
                                 std::string_view autor, std::string_view estado);

// Quita el comentario con sus respuestas (a cualquier profundidad) y sus ventanas.
Resultado<void> eliminar_anotacion(pdf::Documento& doc, std::string_view id);

Resultado<void> mover_anotacion(pdf::Documento& doc, MedidorTexto& m, std::string_view id, float dx, float dy);
void desplazar(Anotacion& a, float dx, float dy);

// Marca de reemplazo: inserción con el texto nuevo y tachado agrupado con ella. Devuelve
// el id de la inserción.
Resultado<std::string> reemplazar_texto(pdf::Documento& doc, MedidorTexto& m, uint64_t pagina,
                                        const std::vector<Cuadrilatero>& lineas, std::string_view texto,
                                        std::optional<Color> color, std::string_view autor);
Caja caja_insercion(const Cuadrilatero& ultima);

// Borrador de tinta: devuelve cuántas anotaciones cambió o quitó.
Resultado<uint64_t> borrar_tinta(pdf::Documento& doc, MedidorTexto& m, uint64_t pagina,
                                 const std::vector<Punto>& camino, float radio);
// Puntos intermedios cada `paso` (al menos 0,25). Con `zona`, un tramo de más de
// kUmbralRecorte puntos solo se densifica dentro de ella. Nunca más de kMaxPuntosTramo
// puntos por tramo.
std::vector<Punto> densificar_trazo(const std::vector<Punto>& puntos, float paso,
                                    const std::optional<Caja>& zona = std::nullopt);
std::vector<Punto> simplificar_trazo(const std::vector<Punto>& puntos, float tolerancia);
inline constexpr uint64_t kMaxPuntosTramo = uint64_t{1} << 17;
inline constexpr uint64_t kUmbralRecorte = 4096;

// --- Bytes de entrada y salida --------------------------------------------------------------

Resultado<std::pair<std::string, std::string>> agregar_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                     const Anotacion& a);
Resultado<std::pair<std::string, std::string>> responder_anotacion_pdf(const pdfium::Pdfium& p,
                                                                       std::string_view bytes, std::string_view id,
                                                                       std::string_view autor,
                                                                       std::string_view texto);
Resultado<std::string> texto_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, const Anotacion& a);
Resultado<std::string> propiedades_anotaciones_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                   const std::vector<std::string>& ids, const Cambios& c);
Resultado<std::string> estado_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view id,
                                            std::string_view autor, std::string_view estado);
Resultado<std::string> eliminar_anotacion_pdf(std::string_view bytes, std::string_view id);
Resultado<std::string> mover_anotacion_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view id,
                                           float dx, float dy);
Resultado<std::pair<std::string, std::string>> reemplazar_texto_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                    uint64_t pagina,
                                                                    const std::vector<Cuadrilatero>& lineas,
                                                                    std::string_view texto,
                                                                    std::optional<Color> color,
                                                                    std::string_view autor);
Resultado<std::pair<std::string, uint64_t>> borrar_tinta_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                             uint64_t pagina, const std::vector<Punto>& camino,
                                                             float radio);

// Carga con cargar_documento, aplica f(doc), poda si se pide y guarda.
template <class F>
Resultado<std::string> con_documento(std::string_view bytes, bool podar, F&& f);

}  // namespace brevian::motor

#include "motor/comun/documento.hpp"

namespace brevian::motor {

template <class F>
Resultado<std::string> con_documento(std::string_view bytes, bool podar, F&& f) {
    BRV_PROBAR(auto doc, cargar_documento(bytes));
    BRV_PROBAR_VACIO(f(doc));
    if (podar) doc.podar();
    return guardar_documento(std::move(doc));
}

}  // namespace brevian::motor
