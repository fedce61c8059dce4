// Trabajos de las órdenes de servicio de documento, en el hilo del motor: organización de
// páginas, combinar y dividir, capas, propiedades, marcadores y adjuntos.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "src/descriptor.hpp"
#include "src/estado_motor.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::servicios {

using Info = Resultado<InfoDocumento>;

Info girar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, int64_t grados);
Info eliminar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas);
Info mover_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, uint64_t destino);
Info reordenar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& orden);
Info insertar_en_blanco(EstadoMotor& e, uint32_t id, uint64_t posicion, uint64_t referencia);
Info insertar_desde_archivo(EstadoMotor& e, uint32_t id, const std::string& ruta,
                            const std::optional<ListaPaginas>& paginas_origen, uint64_t posicion);
Info extraer_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, const std::string& ruta,
                     bool eliminar);
Info reemplazar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, const std::string& ruta,
                        const ListaPaginas& paginas_origen);
Resultado<std::vector<std::string>> dividir(EstadoMotor& e, uint32_t id, const std::string& modo,
                                            std::optional<uint64_t> n,
                                            const std::optional<ListaPaginas>& cortes,
                                            const std::string& carpeta);
Info combinar_archivos(EstadoMotor& e, const std::vector<std::string>& rutas);
// margenes: izquierda, abajo, derecha, arriba.
Info recortar_margenes(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, Caja margenes);
Info etiquetar_paginas(EstadoMotor& e, uint32_t id, const std::vector<RangoEtiqueta>& rangos);

Resultado<std::vector<TipoCapa>> capas_presentes(EstadoMotor& e, uint32_t id);
Info quitar_capas(EstadoMotor& e, uint32_t id, const std::vector<TipoCapa>& tipos);
Info marca_agua(EstadoMotor& e, uint32_t id, const MarcaAgua& cfg);
Info encabezado_pie(EstadoMotor& e, uint32_t id, const EncabezadoPie& cfg);
Info fondo(EstadoMotor& e, uint32_t id, Terna color, float opacidad,
           const std::optional<ListaPaginas>& paginas);

Resultado<PropiedadesDocumento> propiedades_documento(EstadoMotor& e, uint32_t id);
Info fijar_propiedades(EstadoMotor& e, uint32_t id, const std::optional<std::string>& titulo,
                       const std::optional<std::string>& autor, const std::optional<std::string>& asunto,
                       const std::optional<std::string>& palabras);
Resultado<MarcadoresDocumento> marcadores_documento(EstadoMotor& e, uint32_t id);
Info fijar_marcadores(EstadoMotor& e, uint32_t id, const std::vector<Marcador>& marcadores);
Resultado<std::vector<Adjunto>> adjuntos_documento(EstadoMotor& e, uint32_t id);
Info agregar_adjunto(EstadoMotor& e, uint32_t id, const std::string& ruta,
                     const std::optional<std::string>& descripcion);
Info quitar_adjunto(EstadoMotor& e, uint32_t id, const std::string& nombre);
Resultado<void> exportar_adjunto(EstadoMotor& e, uint32_t id, const std::string& nombre,
                                 const std::string& ruta);

// --- Piezas con prueba propia ---------------------------------------------------------------

// Marcadores según PDFium (título, página, hijos), con el recorrido acotado: una cadena de
// hermanos que vuelve a un marcador ya visto termina ahí, y no se baja de kProfundidadMarcadores
// niveles ni se pasa de kMaxMarcadores nodos.
inline constexpr int kProfundidadMarcadores = 64;
inline constexpr std::size_t kMaxMarcadores = 100000;
std::vector<Marcador> marcadores_pdfium(const pdfium::Documento& doc);

// Nombre del adjunto desde su ruta: el último componente (con / o \), sin contar un "."
// final; "adjunto" si no hay.
std::string nombre_de_adjunto(std::string_view ruta);

// Nombre de archivo de la parte k (desde 1) de una división, ya saneado y cortado al
// largo de nombre del sistema de archivos; título solo en la división por marcadores.
std::string nombre_de_parte(std::string_view nombre_documento, std::size_t k,
                            const std::optional<std::string>& titulo);

// "PERMISOS" si el documento, protegido, no deja copiar su contenido (salvo abierto con la
// contraseña de permisos).
Resultado<void> copia_permitida(const DocumentoAbierto& doc);
// Escribe un archivo de salida sin tocar el de un documento abierto, con temporal y cambio de
// nombre.
Resultado<void> escribir_salida(const EstadoMotor& e, const std::filesystem::path& ruta, std::string_view datos);

// El error si `ruta` es el archivo de algún documento abierto.
Resultado<void> no_es_documento_abierto(const EstadoMotor& e, const std::filesystem::path& ruta);

}  // namespace brevian::app::servicios
