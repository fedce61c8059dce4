// Órdenes de servicio de documento: cada una lleva su trabajo al hilo del motor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::servicios {

// Nothing is returned, so the outcome can only reach the caller through r. The list comes by
// value, as do the strings and lists of the orders below: each order owns its data once the work
// moves to the other thread. ctx is the one reference and must outlive its use there.
void girar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::int64_t grados);
void eliminar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas);
void mover_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::uint64_t destino);
void reordenar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas orden);
void insertar_desde_archivo(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta, std::optional<ListaPaginas> origen, std::uint64_t posicion);
// The function of the same name in servicios.cpp clamps a referencia past the last page to the
// last page, and refuses a document with no pages.
void insertar_en_blanco(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t posicion, std::uint64_t referencia);
void extraer_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::string ruta, bool eliminar);
void reemplazar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, std::string ruta, ListaPaginas origen);
// modo decides which optional counts: n for "cada" and "tamano", cortes for "cortes", neither for
// "marcadores".
void dividir(Contexto& ctx, Respuesta r, std::uint32_t id, std::string modo, std::optional<std::uint64_t> n, std::optional<ListaPaginas> cortes, std::string carpeta);
// The four values are taken off the left, bottom, right and top edges, in that order.
void recortar_margenes(Contexto& ctx, Respuesta r, std::uint32_t id, ListaPaginas paginas, Caja margenes);
void etiquetar_paginas(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<RangoEtiqueta> rangos);
void encabezado_pie(Contexto& ctx, Respuesta r, std::uint32_t id, EncabezadoPie cfg);
void marca_agua(Contexto& ctx, Respuesta r, std::uint32_t id, MarcaAgua cfg);
void fondo(Contexto& ctx, Respuesta r, std::uint32_t id, Terna color, float opacidad, std::optional<ListaPaginas> paginas);
void quitar_capas(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<TipoCapa> tipos);
void capas_presentes(Contexto& ctx, Respuesta r, std::uint32_t id);
void marcadores_documento(Contexto& ctx, Respuesta r, std::uint32_t id);
void fijar_marcadores(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<Marcador> marcadores);
void adjuntos_documento(Contexto& ctx, Respuesta r, std::uint32_t id);
void agregar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string ruta, std::optional<std::string> descripcion);
void quitar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre);
void exportar_adjunto(Contexto& ctx, Respuesta r, std::uint32_t id, std::string nombre, std::string ruta);
void propiedades_documento(Contexto& ctx, Respuesta r, std::uint32_t id);
// An absent field leaves that property alone, while an empty string counts as a change if the
// property has a value.
void fijar_propiedades(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::string> titulo, std::optional<std::string> autor, std::optional<std::string> asunto, std::optional<std::string> palabras);
// Takes no id because the result is registered as a new document.
void combinar_archivos(Contexto& ctx, Respuesta r, std::vector<std::string> rutas);

}  // namespace brevian::app::servicios
