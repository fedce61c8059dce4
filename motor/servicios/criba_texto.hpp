// Lo que puede tener el texto de una página, sabido sin sacarlo: los caracteres que pueden dar
// los códigos que muestran sus operadores de texto (y los de sus formularios XObject) con las
// fuentes con que los muestran, por ToUnicode o por la codificación. Sirve para saltar en una
// búsqueda las páginas que no pueden tener lo buscado sin pedirle a PDFium su texto.
//
// Es prudente: responde "no se sabe" ante lo que no entiende con certeza (fuentes compuestas
// sin ToUnicode completo, fuentes simbólicas o incrustadas sin codificación, nombres de glifo
// desconocidos, imágenes en línea, /ActualText, árbol de páginas raro, documentos cifrados).
// Por cada código cuenta su texto de ToUnicode, el de la codificación y el propio código (lo
// que el visor da cuando no sabe otro), y siempre los blancos y saltos que él intercala.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "motor/pdf/segmentos.hpp"

namespace brevian::motor {

class CribaTexto {
public:
    // Sobre los bytes de una revisión, sin copiarlos. `paginas` es la cuenta del visor y
    // `xref_valida` si él leyó las referencias cruzadas sin reconstruirlas: sin eso, con otra
    // cuenta de páginas en el árbol, o con la revisión en varios trozos (la base y secciones
    // añadidas), no se sabe nada de ninguna página.
    CribaTexto(pdf::Segmentos bytes, int paginas, bool xref_valida);
    ~CribaTexto();
    CribaTexto(const CribaTexto&) = delete;
    CribaTexto& operator=(const CribaTexto&) = delete;

    // Caracteres (Unicode) que el texto de la página (desde 0) podría tener, ordenados y sin
    // repetir; nada si no se puede saber.
    std::optional<std::vector<char32_t>> caracteres(int indice);

    // ¿Puede tener el texto de la página un carácter de cada forma buscada? `forma` lleva un
    // carácter de la página a la forma con que se compara. Si no se puede saber, sí.
    bool puede_tener(int indice, const std::vector<char32_t>& buscados,
                     const std::function<char32_t(char32_t)>& forma);

    struct Interno;

private:
    std::unique_ptr<Interno> d_;
};

}  // namespace brevian::motor
