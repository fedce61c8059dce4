// Órdenes del editor de texto: párrafos de una página, edición de un párrafo y cuadros de
// texto nuevos.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/src/analisis/parrafos.hpp"
#include "src/comandos/despacho.hpp"
#include "src/comandos/registros.hpp"
#include "src/comandos/vista.hpp"

namespace brevian::app::edicion_texto {

// Conversión de coordenadas de una página cargada en PDFium (área de 16 unidades por punto).
class ConversorPdfium : public ConversorPagina {
public:
    explicit ConversorPdfium(const pdfium::Pagina& p) : p_(p) {}
    Par pdf_a_vista(float x, float y) const override;
    Par vista_a_pdf(float x, float y) const override;

private:
    const pdfium::Pagina& p_;
};

std::vector<ParrafoVista> parrafos_a_vista(const std::vector<motor::ParrafoTexto>& ps,
                                           const ConversorPagina& conv, const Afin& afin);
Resultado<std::vector<ParrafoVista>> parrafos_pagina(const pdfium::Pagina& p);

void parrafos(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void editar_parrafo(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                    std::string texto, std::optional<Terna> caja, std::optional<std::string> alineacion);
void texto_anadir(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, float x, float base,
                  std::optional<float> ancho, std::string texto, EstiloNuevo estilo,
                  std::optional<std::string> alineacion, std::optional<float> interlineado);

// "ABCDEF+Arial-Bold,Italic" → "Arial Bold Italic".
std::string nombre_visible_fuente(std::string_view nombre);
// Tramos con estilo de un párrafo: caracteres seguidos del mismo objeto de texto.
std::vector<TramoVista> tramos_a_vista(const motor::ParrafoTexto& p);
// Caja de todo lo que pinta la página, en espacio de vista; nada si no tiene área.
std::optional<Caja> caja_de_contenido(const pdfium::Pagina& p);

void editar_parrafo_rico(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice,
                         std::vector<TramoVista> tramos, std::optional<Terna> caja,
                         std::optional<std::string> alineacion, std::optional<float> interlineado);
void fuentes_edicion(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);
void parrafo_rico(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina, std::uint64_t indice);
void caja_contenido(Contexto&, Respuesta, std::uint32_t id, std::uint64_t pagina);

}  // namespace brevian::app::edicion_texto
