// Órdenes del editor de texto: párrafos de una página, edición de un párrafo y cuadros de
// texto nuevos.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "src/protocolo/respuesta.hpp"
#include "src/protocolo/vista.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::edicion_texto {

std::vector<ParrafoVista> parrafos_a_vista(const std::vector<motor::ParrafoTexto>& ps,
                                           const ConversorPagina& conv, const Afin& afin);
Resultado<std::vector<ParrafoVista>> parrafos_pagina(const pdfium::Pagina& p);

void parrafos(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void editar_parrafo(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                    std::string texto, std::optional<Terna> caja, std::optional<std::string> alineacion);
void texto_anadir(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, float x, float base,
                  std::optional<float> ancho, std::string texto, EstiloNuevo estilo,
                  std::optional<std::string> alineacion, std::optional<float> interlineado);

// Nada si no hay nombre; "izquierda", "justificada", "centrada" o "derecha", exactos; otro
// texto: "alineación desconocida: {}".
Resultado<std::optional<motor::Alineacion>> leer_alineacion(const std::optional<std::string>& nombre);

// "ABCDEF+Arial-Bold,Italic" → "Arial Bold Italic".
std::string nombre_visible_fuente(std::string_view nombre);
// Una fuente por clave, en el orden de los tramos; sin tramos en blanco ni nombres en blanco.
std::vector<FuenteDocumento> fuentes_de_tramos(const std::vector<motor::TramoTexto>& tramos);
// Familias del catálogo que vienen de la carpeta propia, en su orden y con repetidas.
std::vector<std::string> nombres_fuentes_utiles(const std::vector<motor::FuenteCatalogo>& catalogo);
// Tramos con estilo del motor para el frontal: `familia` vacía y `fuente` el nombre visible
// del primer tramo del párrafo que sale del objeto `modelo` (o vacío).
std::vector<TramoVista> tramos_a_vista(const motor::ParrafoTexto& p, const std::vector<motor::TramoNuevo>& tramos);
// Tramos del frontal para el motor: sin `fuente`, y `familia` solo si no está en blanco.
std::vector<motor::TramoNuevo> tramos_nuevos(const std::vector<TramoVista>& tramos);
// Caja de todo lo que pinta la página, en espacio de vista; nada si no tiene área.
std::optional<Caja> caja_de_contenido(const pdfium::Pagina& p);

void editar_parrafo_rico(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                         std::vector<TramoVista> tramos, std::optional<Terna> caja,
                         std::optional<std::string> alineacion, std::optional<float> interlineado);
void fuentes_edicion(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void parrafo_rico(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice);
void caja_contenido(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);

}  // namespace brevian::app::edicion_texto
