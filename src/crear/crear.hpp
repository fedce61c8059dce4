// Trabajos de las órdenes de creación en el hilo del motor: firmas manuscritas, marcas de
// rellenar y firmar, mover comentarios, documentos en blanco y desde imágenes, y compresión.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/servicios/optimizar.hpp"
#include "src/descriptor.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::crear {

using Info = Resultado<InfoDocumento>;

Info agregar_firma_imagen(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja,
                          const std::vector<std::uint8_t>& imagen, const std::string& autor);
Info agregar_firma_trazos(EstadoMotor& e, uint32_t id, uint64_t pagina, const std::vector<std::vector<Par>>& trazos,
                          Terna color, const std::string& autor);
Info mover_anotacion(EstadoMotor& e, uint32_t id, const std::string& anotacion, float dx, float dy);
Info agregar_marca(EstadoMotor& e, uint32_t id, uint64_t pagina, float x, float y, float tam, Marca marca,
                   const std::string& autor);
Info crear_en_blanco(EstadoMotor& e, float ancho, float alto);
Info crear_desde_imagenes(EstadoMotor& e, const std::vector<std::string>& rutas);
Resultado<ResultadoCompresion> comprimir(EstadoMotor& e, uint32_t id, std::optional<std::uint8_t> nivel,
                                         const std::optional<OpcionesOptimizar>& opciones);
Resultado<std::vector<ArchivoComprimido>> comprimir_archivos(EstadoMotor& e, const std::vector<std::string>& rutas,
                                                             std::uint8_t nivel);

// --- Piezas con prueba propia ---------------------------------------------------------------

// Tope de tamaño de un archivo de imagen y de píxeles de una imagen decodificada.
inline constexpr std::uint64_t kMaxBytesImagen = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxPixelesImagen = motor::kMaxPixeles;
// Tope de tamaño de un PDF que se comprime desde su archivo.
inline constexpr std::uint64_t kMaxBytesPdf = std::uint64_t{4} << 30;

// Lo más pequeño de un lado de página nueva (en blanco o de una imagen), en puntos.
inline constexpr float kLadoMinimoPagina = 3.0f;

// Nombre del archivo sin lo que va desde su último punto; un nombre cuyo único punto es el
// primero se toma entero; sin nombre, vacío.
std::string raiz_de_archivo(std::string_view ruta);
// Tamaño de página en puntos de una imagen a 150 ppp, con el lado mayor a lo sumo 1190.
std::pair<float, float> pagina_de_imagen(std::uint32_t ancho_px, std::uint32_t alto_px);
// Formato por la extensión del nombre (sin mirar mayúsculas), o nada.
std::optional<motor::FormatoArchivo> formato_por_extension(std::string_view ruta);
// Decodifica como ese formato, derecha según su orientación EXIF si es un JPEG.
Resultado<motor::Imagen> decodificar_como(std::string_view datos, motor::FormatoArchivo formato,
                                          std::uint64_t max_pixeles = kMaxPixelesImagen);
// Ajustes de un nivel: 0 alta calidad, 2 tamaño mínimo, cualquier otro el medio.
motor::optimizar::Opciones opciones_de_nivel(std::uint8_t nivel);
// Los ajustes explícitos, dentro de los márgenes del diálogo (36-1200 ppp, calidad 1-100).
Resultado<motor::optimizar::Opciones> opciones_explicitas(const OpcionesOptimizar& o);
// Copia comprimida junto al origen: raíz + "_comprimido.pdf"; con número si ya se usa.
std::string destino_comprimido(std::string_view ruta, unsigned numero = 1);

}  // namespace brevian::app::crear
