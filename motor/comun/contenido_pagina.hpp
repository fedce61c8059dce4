// El contenido de una página: añadir operaciones encima, leer sus recursos y atributos
// heredados, sus flujos (y los marcados como capas del motor) y sus operadores de texto, y
// escribir números y cadenas para un flujo de contenido.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Añade operaciones encima del contenido de la página. La primera vez encierra el contenido
// anterior entre q y Q, para que su estado gráfico no alcance lo añadido.
Resultado<void> anadir_contenido_pagina(pdf::Documento& doc, pdf::IdObjeto pagina,
                                        std::vector<pdf::Operacion> ops);

// Copia del diccionario de recursos que se aplica a la página (heredado por /Parent, como
// mucho 64 diccionarios), o nada.
std::optional<pdf::Diccionario> recursos_de_pagina(const pdf::Documento& doc,
                                                   pdf::IdObjeto pagina);

// Pone `objeto` en la categoría de los recursos propios de la página (copiados de los
// heredados), "Font" o "ExtGState", bajo el primer nombre <prefijo><n> libre y lo devuelve.
Resultado<std::string> poner_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina, std::string_view categoria,
                                         std::string_view prefijo, pdf::Objeto objeto);

// Valor (sin resolver) de una clave de la página o de su antecesor más cercano (64 niveles).
std::optional<pdf::Objeto> atributo_heredado(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                             std::string_view clave);

// Entradas de /Contents de la página (si es un solo flujo, un array con él).
pdf::Array contenidos_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);
// La marca /BrevianCapa del flujo al que apunta la entrada de /Contents, si la tiene.
std::optional<std::string> marca_de_flujo(const pdf::Documento& doc, const pdf::Objeto& entrada);

// Número de un flujo de contenido: tres decimales como mucho, sin ceros finales ni exponente.
std::string formatear_numero(float v);
// Cadena literal PDF con paréntesis, ASCII puro (octal para lo no imprimible).
std::string cadena_literal_pdf(std::string_view bytes);

struct OperacionTexto {
    std::optional<std::string> fuente;  // nombre del recurso, sin la barra
    std::vector<std::string> cadenas;
};

// ¿Es un operador que muestra texto (Tj, TJ, ' o ")?
bool es_operador_de_texto(std::string_view op);

// Operadores de texto de los flujos de contenido de la página (número desde 1), en orden.
Resultado<std::vector<OperacionTexto>> leer_contenido_pagina(const pdf::Documento& doc,
                                                             uint32_t pagina);

// Tope de los bytes inflados del contenido de una página, sus flujos y los formularios
// XObject que alcanzan sus recursos, todos juntos.
inline constexpr std::size_t kMaxContenidoInflado = std::size_t{256} << 20;

// Datos sin filtros de un flujo de contenido. Inflar más de kMaxContenidoInflado es un error
// (una bomba de compresión no llega a la memoria); si los filtros no se pueden quitar de otro
// modo (desconocidos, datos dañados), quedan los bytes guardados.
Resultado<std::string> contenido_plano(const pdf::Documento& doc, const pdf::Flujo& f);

// Falla si el contenido de la página (desde 1) con sus formularios XObject pasa inflado de
// kMaxContenidoInflado: antes de dársela a PDFium, que lo inflaría entero.
Resultado<void> comprobar_contenido_pagina(const pdf::Documento& doc, uint32_t pagina);

}  // namespace brevian::motor
