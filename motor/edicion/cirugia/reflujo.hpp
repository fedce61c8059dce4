// Recolocación de lo que hay debajo de un párrafo editado: cada dibujo del contenido se
// empareja con el objeto de PDFium que lo muestra (para saber dónde está) y los de debajo
// se envuelven en q, cm (la traslación) y Q.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

enum class TipoObjetoPagina : uint8_t { Texto = 0, Trazado = 1, Imagen = 2, Forma = 3, Sombreado = 4, Otro = 5 };
std::string_view nombre_tipo_objeto(TipoObjetoPagina t);

// Límites en puntos PDF (izquierda ≤ derecha, abajo ≤ arriba); ceros si PDFium no los da.
struct CajaObjeto {
    TipoObjetoPagina tipo = TipoObjetoPagina::Otro;
    float izquierda = 0, abajo = 0, derecha = 0, arriba = 0;
};

// Un recorte (un trazado con W o W*) en vigor donde empieza un dibujo: el grupo q … Q que lo
// acota, con la CTM de su q (sin grupo cerrado, dura hasta el final de la página), y su caja
// en la página si es un solo rectángulo sin giro.
struct RecorteEnVigor {
    std::optional<uint64_t> grupo_q, grupo_Q;
    std::array<float, 6> matriz_grupo{1, 0, 0, 1, 0, 0};
    std::optional<std::array<float, 4>> rectangulo;  // izquierda, abajo, derecha, arriba
};

// Un dibujo del contenido: un bloque BT…ET, un trazado, un Do, un BI o un sh.
struct DibujoContenido {
    std::vector<uint64_t> objetos;    // posiciones en PDFium; vacío para un trazado con "n"
    std::vector<uint64_t> ordinales;  // de un bloque de texto, el ordinal de cada Tj/TJ/'/"
    uint64_t primera_operacion = 0;
    uint64_t ultima_operacion = 0;  // incluida
    std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};  // CTM donde empieza
    bool recorte = false;                           // W o W* con el trazado abierto
    std::vector<RecorteEnVigor> recortes;           // los que lo recortan, de fuera adentro
};

struct ResultadoRecolocacion {
    std::string pdf;
    uint64_t dibujos_movidos = 0;
    std::vector<std::string> avisos;  // ordenados, sin repetir
};

// Lo que el reflujo necesita del párrafo antes de editarlo.
struct ParrafoARecolocar {
    float ultima_base_antes = 0;  // base de su última línea
    float cuerpo = 0;             // cuerpo del tramo de referencia
    float izquierda_total = 0, derecha_total = 0;  // extensión del texto viejo y el nuevo
    std::set<uint64_t> ordinales_parrafo;          // sus operaciones de texto
};

std::vector<CajaObjeto> recoger_cajas_de_pagina(const pdfium::Pagina& pagina);
std::vector<TipoObjetoPagina> tipos_de_cajas(const std::vector<CajaObjeto>& cajas);

// Página desde 1; los dibujos en el orden del contenido.
Resultado<std::vector<DibujoContenido>> emparejar_dibujos_pdfium(
    const pdf::Documento& doc, uint32_t pagina, const std::vector<TipoObjetoPagina>& tipos);

// Qué dibujos hay debajo del párrafo: los que se mueven y los avisos de los que no. Un dibujo
// recortado se mueve con su recorte: se mueve el grupo q … Q entero que acota el recorte
// cuando todo lo que dibuja el grupo va debajo; si no, no se mueve ni él ni el recorte. Un
// recorte rectangular que lo contiene antes y después de moverlo no cuenta.
struct EleccionInferior {
    std::vector<DibujoContenido> mover;  // dibujos sueltos y grupos enteros
    std::vector<DibujoContenido> compartidos;  // bloques de texto con parte del párrafo
    std::set<uint64_t> en_grupo_o_recortados;  // primeras operaciones de lo que no se toca suelto
    std::vector<std::string> avisos;
};
EleccionInferior elegir_contenido_inferior(const std::vector<DibujoContenido>& dibujos,
                                           const std::vector<CajaObjeto>& cajas, float alto_pagina,
                                           const ParrafoARecolocar& parrafo, float dy,
                                           bool avisar_compartidos = true);

// `dy` positivo sube. `operadores`: los de la página cuando se emparejó; si el contenido ya
// no empieza igual, no se toca nada.
Resultado<std::string> desplazar_contenido_inferior(std::string_view bytes, uint32_t pagina,
                                                    const std::vector<DibujoContenido>& dibujos,
                                                    float dy, const std::vector<std::string>& operadores);
// Lo mismo sobre un documento ya cargado, sin guardarlo.
Resultado<void> desplazar_dibujos(pdf::Documento& doc, uint32_t pagina,
                                  const std::vector<DibujoContenido>& dibujos, float dy,
                                  const std::vector<std::string>& operadores);

// `base`: el documento del que partió la edición; `cajas` y `alto_pagina`, de PDFium antes
// de editar; `editado`, los bytes ya reescritos.
Resultado<ResultadoRecolocacion> recolocar_contenido_inferior(
    const pdf::Documento& base, uint32_t pagina, const std::vector<CajaObjeto>& cajas,
    float alto_pagina, const ParrafoARecolocar& parrafo, std::string_view editado, float dy);

// Para la edición de párrafos, sobre el documento cargado de la edición: mueve con q, cm y
// Q los dibujos de debajo y devuelve, de los bloques de texto que no se mueven enteros (los
// que comparten el párrafo o tienen texto encima de él), los ordinales de los textos de
// debajo, que quien llama desplaza dentro de su bloque.
struct RecolocacionEnDocumento {
    uint64_t dibujos_movidos = 0;
    std::set<uint64_t> textos_a_elevar;
    std::vector<std::string> avisos;
};
Resultado<RecolocacionEnDocumento> recolocar_en_documento(pdf::Documento& doc, uint32_t pagina,
                                                          const std::vector<CajaObjeto>& cajas,
                                                          float alto_pagina, const ParrafoARecolocar& parrafo,
                                                          float dy);

}  // namespace brevian::motor
