// Sellos de imagen y de PDF, la página de otro PDF como XObject de formulario (con la copia
// profunda de objetos entre documentos), firmas manuscritas y marcas de rellenar y firmar.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

struct FuenteSello {
    enum class Clase { Imagen, Pdf };
    Clase clase = Clase::Imagen;
    std::string bytes;
};

struct DatosSello {
    std::string autor;
    std::string contenido;
    std::optional<std::string> asunto;
    std::optional<std::string> leyenda;
    Color color{0, 0, 0};
    bool bloqueada = false;
};

// Añade el sello y devuelve su id.
Resultado<std::string> agregar_sello_imagen(pdf::Documento& doc, uint64_t pagina, Caja rect,
                                            const FuenteSello& fuente, const DatosSello& datos);
pdf::IdObjeto xobjeto_imagen_sello(uint32_t ancho, uint32_t alto, pdf::Documento& doc, std::string muestras,
                                   std::string_view espacio, std::optional<pdf::IdObjeto> mascara);

using MapaIds = std::map<pdf::IdObjeto, pdf::IdObjeto>;
// Primera página de otro PDF como XObject de formulario en `destino`; devuelve su id y la
// caja donde cae el dibujo una vez aplicada su /Matrix.
Resultado<std::pair<pdf::IdObjeto, Caja>> pagina_como_xobjeto(pdf::Documento& destino, std::string_view bytes);
// Copia un valor de `origen` en `destino` con todo lo que alcanza por referencias (cada
// objeto una vez, según el mapa). Las entradas /P y /Parent de los diccionarios no se
// copian. Sigue las referencias con una lista de trabajo, no recursivamente.
pdf::Objeto copiar_objeto_profundo(const pdf::Documento& origen, pdf::Documento& destino, const pdf::Objeto& o,
                                   MapaIds& mapa);

enum class Marca { Cruz, Verificacion, Punto, Circulo, Linea };

Resultado<std::string> agregar_firma_imagen(pdf::Documento& doc, uint64_t pagina, Caja rect, std::string_view imagen,
                                            std::string_view autor);
Resultado<std::string> agregar_firma_trazos(pdf::Documento& doc, MedidorTexto& m, uint64_t pagina,
                                            const std::vector<Trazo>& trazos, Color color, std::string_view autor);
// Trazos y grosor de una marca alrededor de (x, y).
std::pair<std::vector<Trazo>, float> trazos_de_marca(Marca marca, float x, float y, float tam);
Resultado<std::string> agregar_marca(pdf::Documento& doc, MedidorTexto& m, uint64_t pagina, float x, float y,
                                     float tam, Marca marca, std::string_view autor);

Resultado<std::pair<std::string, std::string>> agregar_sello_imagen_pdf(std::string_view bytes, uint64_t pagina,
                                                                        Caja rect, const FuenteSello& fuente,
                                                                        const DatosSello& datos);
Resultado<std::pair<std::string, std::string>> agregar_firma_imagen_pdf(std::string_view bytes, uint64_t pagina,
                                                                        Caja rect, std::string_view imagen,
                                                                        std::string_view autor);
Resultado<std::pair<std::string, std::string>> agregar_firma_trazos_pdf(const pdfium::Pdfium& p,
                                                                        std::string_view bytes, uint64_t pagina,
                                                                        const std::vector<Trazo>& trazos,
                                                                        Color color, std::string_view autor);
Resultado<std::pair<std::string, std::string>> agregar_marca_pdf(const pdfium::Pdfium& p, std::string_view bytes,
                                                                 uint64_t pagina, float x, float y, float tam,
                                                                 Marca marca, std::string_view autor);

}  // namespace brevian::motor
