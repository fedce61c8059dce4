// Imágenes en las páginas: XObjects de imagen desde archivos, registro en los recursos,
// colocaciones (cada dibujo de una imagen en el contenido de una página) y las
// operaciones sobre una colocación: mover, girar, voltear, borrar, reemplazar y recortar.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/paginas_apoyo.hpp"

namespace brevian::motor {

using Matriz = std::array<float, 6>;  // a b c d e f
using Caja = std::array<float, 4>;    // x0 y0 x1 y1

struct XObjetoImagen {
    pdf::Flujo imagen;
    std::optional<pdf::Flujo> mascara;
    uint32_t ancho = 0;
    uint32_t alto = 0;
};

// XObject de imagen (y su máscara suave) desde los bytes de un archivo de imagen. Un JPEG
// gris o en color se guarda tal cual como DCTDecode.
Resultado<XObjetoImagen> xobjeto_de_imagen(std::string_view datos);
// XObject de imagen desde píxeles, sin pérdida: gris si todos los píxeles lo son, máscara
// suave si alguno es transparente, Flate con predictor PNG.
Resultado<XObjetoImagen> xobjeto_de_pixeles(Imagen img);
// Pone la imagen k sobre la página k del documento, cubriéndola entera desde su origen;
// tantas imágenes como páginas.
Resultado<std::string> cubrir_paginas_pdf(std::string_view bytes, std::vector<XObjetoImagen> imagenes);
// Copia del diccionario /XObject efectivo de la página (vacío si no hay).
pdf::Diccionario xobjetos_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);
// Registra la imagen bajo el primer nombre BrvImg<n> libre; devuelve el nombre.
Resultado<std::string> registrar_imagen(pdf::Documento& doc, pdf::IdObjeto pagina, pdf::IdObjeto imagen);
// Las operaciones cambian el documento en su sitio; la forma `_pdf` va de bytes a bytes.
Resultado<void> anadir_imagen(pdf::Documento& doc, uint64_t pagina, std::string_view datos, Caja caja,
                              bool proporcional);
Resultado<std::string> anadir_imagen_pdf(std::string_view bytes, uint64_t pagina, std::string_view datos, Caja caja,
                                         bool proporcional);

struct ColocacionImagen {
    uint64_t indice = 0;
    std::optional<std::string> nombre;
    Caja caja{};
    Matriz matriz{1, 0, 0, 1, 0, 0};
    int64_t ancho_px = 0;
    int64_t alto_px = 0;
    bool en_linea = false;
    std::optional<std::string> filtro;
    bool mascara = false;
    pdf::IdObjeto flujo;
    std::size_t posicion = 0;
};

Resultado<std::vector<ColocacionImagen>> localizar_imagenes(const pdf::Documento& doc, pdf::IdObjeto pagina);
Resultado<std::pair<pdf::IdObjeto, ColocacionImagen>> imagen_por_indice(const pdf::Documento& doc, uint64_t pagina,
                                                                        uint64_t indice);
Resultado<std::vector<ColocacionImagen>> imagenes_de_pagina_pdf(std::string_view bytes, uint64_t pagina);
Resultado<std::vector<ColocacionImagen>> imagenes_de_pagina(const pdf::Documento& doc, uint64_t pagina);
Resultado<std::vector<pdf::Operacion>> contenido_decodificado(const pdf::Documento& doc, pdf::IdObjeto flujo);
Resultado<void> reescribir_contenido(pdf::Documento& doc, pdf::IdObjeto flujo, std::size_t posicion,
                                     std::vector<pdf::Operacion> nuevas);
std::vector<float> operandos_numericos(const std::vector<pdf::Objeto>& operandos);
std::optional<int64_t> entero_abreviado(const pdf::Diccionario& d, std::string_view abreviada,
                                        std::string_view completa);

Resultado<void> transformar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, Matriz t);
Resultado<void> colocar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, Caja caja);
Resultado<void> girar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, int32_t grados);
Resultado<void> voltear_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, bool horizontal);
Resultado<void> borrar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice);
Resultado<void> reemplazar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, std::string_view datos,
                                  bool proporcional);
// Da si cambió algo (un recorte que lo deja todo no toca el documento).
Resultado<bool> recortar_imagen(pdf::Documento& doc, uint64_t pagina, uint64_t indice, Caja caja);

Resultado<std::string> transformar_imagen(std::string_view bytes, uint64_t pagina, uint64_t indice, Matriz t);
Resultado<std::string> colocar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, Caja caja);
Resultado<std::string> girar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, int32_t grados);
Resultado<std::string> voltear_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, bool horizontal);
Resultado<std::string> borrar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice);
Resultado<std::string> reemplazar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice,
                                             std::string_view datos, bool proporcional);

// Recorta una colocación a la caja: los píxeles de fuera desaparecen del archivo.
Resultado<std::string> recortar_imagen_pdf(std::string_view bytes, uint64_t pagina, uint64_t indice, Caja caja);
// Píxeles de 8 bits: RGB para tres componentes, gris para cualquier otro número.
std::vector<uint8_t> convertir_pixeles(uint8_t componentes, const local::ImagenPdf& img);
pdf::Operacion operacion_cm(const Matriz& m);
Resultado<std::string> volcar_documento(const pdf::Documento& doc);

}  // namespace brevian::motor
