// Trabajo de una página que no cambia nada: buscar, sacar su texto o dibujarla. Cada pedido
// es un puñado de bytes y cada respuesta también, así que la misma función sirve en el
// proceso y en los obreros (src/obreros/main.cpp), y lo que dan es idéntico por
// construcción.
#pragma once

#include <cstddef>
#include <cstdint>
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
Resultado<std::string> hacer_pagina(const pdfium::Documento& doc, int indice, std::string_view pedido,
                                    uint64_t* imagenes = nullptr);

// Documento de un recorrido largo de páginas (el texto o las imágenes de todas). PDFium
// guarda lo que lee de un documento hasta cerrarlo, también una copia de cada imagen de las
// páginas ya hechas (una exportación de texto de fotos llevaba encima todas ellas): cuando lo
// leído de imágenes pasa de un tope, se abre otra vez desde los mismos bytes. La búsqueda no lo
// usa: su criba va con el documento.
class DocumentoDeRecorrido {
public:
    static constexpr uint64_t kTopeImagenes = 8u << 20;
    explicit DocumentoDeRecorrido(pdfium::Documento doc) : doc_(std::move(doc)) {}
    Resultado<std::string> hacer(int indice, std::string_view pedido);
    const pdfium::Documento& documento() const { return doc_; }
    // Veces que se ha vuelto a abrir (para las pruebas).
    std::size_t renovaciones() const { return renovaciones_; }

private:
    pdfium::Documento doc_;
    uint64_t leido_ = 0;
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
