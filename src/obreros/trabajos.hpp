// Trabajo de una página que no cambia nada: buscar, sacar su texto o dibujarla. Cada pedido
// es un puñado de bytes y cada respuesta también, así que la misma función sirve en el
// proceso y en los obreros (src/obreros/main.cpp), y lo que dan es idéntico por
// construcción.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/servicios/exportar.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app::trabajos {

enum class Tipo : uint8_t { Buscar = 1, Texto = 2, Imagen = 3, Vista = 4 };

// Aciertos de una página como mucho: el tope de la búsqueda entera.
inline constexpr std::size_t kMaxAciertosPagina = 2000;

// Pedidos. `consulta` es la forma de búsqueda ya normalizada (un punto de código por carácter).
std::string pedido_buscar(const std::vector<char32_t>& consulta, bool mayusculas);
std::string pedido_texto();
std::string pedido_imagen(float dpi, motor::FormatoImagen formato, uint8_t calidad);
// La imagen de la vista (pagina_a_png), la de las miniaturas.
std::string pedido_vista(float escala, bool suave);

// La respuesta de la página `indice` al pedido. Sus errores son los del camino de siempre:
// la búsqueda lleva "no se pudo buscar en la página N"; el texto, "no se pudo cargar la
// página N".
// `imagenes`, si se da, suma los bytes de las imágenes de la página que PDFium ha leído.
// `turno`, si se da, se llama antes de dibujar la imagen de una página cuyas imágenes ocupan
// descodificadas kMinimoTurno bytes o más (tres por punto, como las guarda PDFium en RGB),
// con su índice y esos bytes; espera a que se pueda, y false deja la página sin hacer.
using Turno = std::function<bool(int pagina, uint64_t bytes)>;
inline constexpr uint64_t kMinimoTurno = 4u << 20;
Resultado<std::string> hacer_pagina(const pdfium::Documento& doc, int indice, std::string_view pedido,
                                    uint64_t* imagenes = nullptr, const Turno* turno = nullptr);

// Documento de un recorrido largo de páginas (el texto o las imágenes de todas). PDFium
// guarda lo que lee de un documento hasta cerrarlo: lo de cada página ya hecha y también una
// copia de cada imagen (una exportación de texto de fotos llevaba encima todas ellas). El
// recorrido no carga eso en el documento que le dan (el de la ventana, que lo guardaría
// después): abre el suyo desde los mismos bytes, y otra vez cuando lo leído de imágenes pasa
// de un tope o tras kPaginasPorDocumento páginas. La búsqueda usa el que le dan: su criba va
// con él.
// Lo que se lee de los bytes de un archivo proyectado también se queda en la memoria del
// proceso (y de una página de imágenes son megas): `soltar`, si se da, lo quita, y se llama
// tras cada página con imágenes y cada kPaginasPorSuelta páginas.
class DocumentoDeRecorrido {
public:
    static constexpr uint64_t kTopeImagenes = 4u << 20;
    static constexpr int kPaginasPorDocumento = 1000;
    static constexpr int kPaginasPorSuelta = 64;
    // `propio`: el documento es sólo de este recorrido (el de un obrero) y no hace falta
    // abrir otro al empezar.
    explicit DocumentoDeRecorrido(pdfium::Documento doc, std::function<void()> soltar = {}, bool propio = false)
        : doc_(std::move(doc)), soltar_(std::move(soltar)), propio_(propio) {}
    Resultado<std::string> hacer(int indice, std::string_view pedido);
    // El turno de las páginas de fotos (el de un obrero, que lo pide al proceso).
    void con_turno(Turno t) { turno_ = std::move(t); }
    const pdfium::Documento& documento() const { return doc_; }
    // Veces que ha abierto su documento (para las pruebas).
    std::size_t renovaciones() const { return renovaciones_; }

private:
    pdfium::Documento doc_;
    std::function<void()> soltar_;
    Turno turno_;
    bool propio_;
    uint64_t leido_ = 0;
    int paginas_ = 0;
    int sin_soltar_ = 0;
    std::size_t renovaciones_ = 0;
};

// Los aciertos de una respuesta de búsqueda de la página `indice`; nada si no se entiende.
std::optional<std::vector<Coincidencia>> leer_aciertos(std::string_view respuesta, uint64_t indice);

// Escritura y lectura de enteros y números en little endian.
void poner_u32(std::string& s, uint32_t v);
void poner_u64(std::string& s, uint64_t v);
void poner_f32(std::string& s, float v);

class Lector {
public:
    explicit Lector(std::string_view s) : s_(s) {}
    bool u8(uint8_t& v);
    bool u32(uint32_t& v);
    bool u64(uint64_t& v);
    bool f32(float& v);
    bool bytes(std::size_t n, std::string_view& v);
    std::string_view resto() const { return s_.substr(i_); }
    bool fin() const { return i_ == s_.size(); }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace brevian::app::trabajos
