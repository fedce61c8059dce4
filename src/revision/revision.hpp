// Trabajos de las órdenes de revisión, en el hilo del motor: comentarios y sellos, tinta,
// XFDF, campos y datos de formulario, protección y exportación de texto e imágenes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "src/descriptor.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::revision {

using Info = Resultado<InfoDocumento>;

// --- Protección ---------------------------------------------------------------------------
Resultado<InfoSeguridad> estado_seguridad(EstadoMotor& e, uint32_t id);
// Both password checks come before the document lookup, and the trial encryption before any
// change, so a refused call leaves the registry as it was. Without a permissions password the
// stored permissions are the default ones, not those passed in.
Info proteger_documento(EstadoMotor& e, uint32_t id, const std::string& apertura,
                        const std::string& de_permisos, const Permisos& permisos);
// Fails if there is no protection, or if restrictions remain and the permissions password is not
// held. On success it also drops sesion.original and en_disco and marks the document as modified.
Info quitar_seguridad(EstadoMotor& e, uint32_t id);
// The password is tested against the bytes in sesion.original, so it works only while that copy is
// held; proteger_documento and quitar_seguridad both drop it.
Info desbloquear_permisos(EstadoMotor& e, uint32_t id, const std::string& contrasena);

// --- Comentarios --------------------------------------------------------------------------
Resultado<std::vector<AnotacionVista>> anotaciones(EstadoMotor& e, uint32_t id);
Info agregar_anotacion(EstadoMotor& e, uint32_t id, const NuevaAnotacion& nueva);
Info responder_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion,
                         const std::string& autor, const std::string& texto);
Info estado_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion,
                      const std::string& autor, const std::string& estado);
Info texto_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion,
                     const std::string& contenido);
// Ids and changes are read through const references, so they must stay alive until the job
// returns.
Info propiedades_anotaciones(EstadoMotor& e, uint32_t id, const std::vector<std::string>& ids,
                             const CambiosAnotacion& cambios);
Info eliminar_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion);
Info aplanar_anotaciones(EstadoMotor& e, uint32_t id, std::optional<uint64_t> pagina);
Info reemplazar_texto(EstadoMotor& e, uint32_t id, uint64_t pagina, const std::vector<Caja>& lineas,
                      const std::string& texto, const std::optional<Terna>& color, const std::string& autor);
// Has its own result type instead of Info, so callers must not expect a bare InfoDocumento as with
// the neighbouring edits.
Resultado<ResultadoBorrarTinta> borrar_tinta(EstadoMotor& e, uint32_t id, uint64_t pagina,
                                             const std::vector<Par>& puntos, float radio);
Resultado<void> exportar_xfdf(EstadoMotor& e, uint32_t id, const std::string& ruta);
Resultado<ResultadoImportarXfdf> importar_xfdf(EstadoMotor& e, uint32_t id, const std::string& ruta);

// --- Sellos -------------------------------------------------------------------------------
// Tamaño máximo de un sello (archivo o datos).
inline constexpr std::size_t kMaxSello = 4194304;
// Touches no open document; from EstadoMotor it needs only pdfium. The limit is inclusive: 4194304
// bytes (4 × 1024 × 1024) pass and one more is refused.
Resultado<SelloArchivo> sello_desde_archivo(EstadoMotor& e, const std::string& ruta);
// Checks kMaxSello again, since datos comes from the caller and need not have passed through
// sello_desde_archivo. The box is converted with caja_a_pdf, unlike the link boxes below, which
// are already in PDF space.
Info agregar_sello_imagen(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja, const std::string& tipo,
                          const Bytes& datos, const std::optional<std::string>& leyenda,
                          const std::optional<Terna>& color, const std::string& autor,
                          const std::optional<std::string>& asunto, const std::optional<std::string>& contenido);

// --- Formularios --------------------------------------------------------------------------
Resultado<InfoFormulario> formulario(EstadoMotor& e, uint32_t id);
Resultado<std::vector<CampoFirma>> campos_firma(EstadoMotor& e, uint32_t id);
// A vector of pairs keeps the order given and can hold the same name twice, which a map would not.
Info rellenar_campos(EstadoMotor& e, uint32_t id, const std::vector<std::pair<std::string, std::string>>& valores);
Info borrar_formulario(EstadoMotor& e, uint32_t id);
Info crear_campo(EstadoMotor& e, uint32_t id, const CampoNuevoVista& campo);
Info eliminar_campo(EstadoMotor& e, uint32_t id, const std::string& nombre);
Info aplanar_formulario(EstadoMotor& e, uint32_t id);
Resultado<void> exportar_datos_formulario(EstadoMotor& e, uint32_t id, const std::string& ruta);
Info importar_datos_formulario(EstadoMotor& e, uint32_t id, const std::string& ruta);

// --- Enlaces (cajas en el espacio PDF de la página) ---------------------------------------
Info enlace_crear(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja, const Destino& destino);
// An empty optional means that part was not sent; it is distinct from a box or target with default
// values.
Info enlace_modificar(EstadoMotor& e, uint32_t id, uint64_t pagina, uint64_t indice, const std::optional<Caja>& caja,
                      const std::optional<Destino>& destino);
Info enlace_borrar(EstadoMotor& e, uint32_t id, uint64_t pagina, uint64_t indice);

// --- Exportación --------------------------------------------------------------------------
Resultado<void> exportar_texto(EstadoMotor& e, uint32_t id, const std::string& ruta);
// Returns a list of strings on success, where exportar_texto returns no value.
Resultado<std::vector<std::string>> exportar_imagenes(EstadoMotor& e, uint32_t id, const std::string& carpeta,
                                                      FormatoImagen formato, float dpi,
                                                      const std::optional<ListaPaginas>& paginas);

}  // namespace brevian::app::revision
