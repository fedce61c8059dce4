// Estado del recorrido de censura por el contenido de una página y las reglas que se
// enchufan a él: texto (cortar glifos), trazados, imágenes y formas.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/censura/censura.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/servicios/optimizar.hpp"

namespace brevian::motor::censura {

using optimizar::Matriz;
using optimizar::kIdentidad;
using optimizar::multiplicar_matrices;
using optimizar::decodificar_imagen_pdf;

// Los caracteres de un objeto de texto de PDFium (sin los que PDFium genera, como los
// espacios que pone entre palabras): una bandera por carácter (verdadero: bajo una marca) y
// el texto de los que no lo están, para los avisos.
struct CaracteresObjeto {
    std::vector<bool> banderas;
    // El carácter de cada bandera; sin ellos, una bandera por código.
    std::u32string caracteres;
    std::string fuera;
    CaracteresObjeto(std::vector<bool> b = {}, std::u32string c = {}, std::string f = {})
        : banderas(std::move(b)), caracteres(std::move(c)), fuera(std::move(f)) {}
};
// Nada si el objeto no toca ninguna marca.
using MarcasObjetoTexto = std::optional<CaracteresObjeto>;

// Anchos de glifo de una fuente, en milésimas del espacio de texto.
struct AnchosFuente {
    bool usable = false;
    uint8_t bytes_por_codigo = 1;
    std::map<uint32_t, float> anchos;
    float ancho_por_omision = 0;
    // Falso si un código que no está en `anchos` no tiene ancho conocido (fuente estándar).
    bool con_omision = true;
    bool vertical = false;
    // Lo que PDFium lee de cada código: de /ToUnicode, y cuáles son espacios (sin /ToUnicode,
    // el 32 salvo que /Differences diga otra cosa).
    std::map<uint32_t, std::u32string> unicode;
    std::set<uint32_t> espacios;
};

struct EstadoGrafico {
    Matriz ctm = kIdentidad;
    std::optional<std::string> fuente;
    float tamano = 0;
    float tc = 0;
    float tw = 0;
    float escala = 1;
};

// Una sección de contenido marcado abierta (BDC o BMC): dónde quedó su operación en las
// salidas de la página y si se ha quitado algo de dentro.
struct SeccionMarcada {
    std::size_t flujo = 0;
    std::size_t posicion = 0;
    bool tocada = false;
    bool sustitucion = false;  // con ActualText: PDFium lee ese texto en vez de los glifos
};

struct EstadoContenido {
    EstadoGrafico g;
    std::vector<SeccionMarcada> marcado;
    std::vector<EstadoGrafico> pila;
    std::size_t operadores_texto = 0;
    std::map<std::string, AnchosFuente> anchos;
    std::vector<pdf::Operacion> trazo_pendiente;
    std::vector<std::pair<float, float>> puntos;
};

// Lo que comparte el recorrido de una página con sus reglas.
struct PaginaCensura {
    const pdf::Documento* doc = nullptr;
    pdf::Documento* doc_mut = nullptr;
    uint64_t numero = 0;  // desde 1, para los avisos
    std::vector<Caja> cajas;
    pdf::Diccionario fuentes;
    pdf::Diccionario xobjetos;
    // Imágenes editadas de la página: nombre nuevo → id.
    std::vector<std::pair<std::string, pdf::IdObjeto>> sustituidas;
    // Nombres de XObject cuyo Do se sustituyó o quitó.
    std::vector<std::string> retiradas;
    // MCID de las secciones marcadas de las que se quitó algo.
    std::set<int64_t> mcids_tocados;
    InformeCensura* informe = nullptr;
};

// Sustituye un operador que muestra texto (Tj, TJ, ' o ") por lo que queda de él.
void reescribir_operador_texto(const pdf::Operacion& op, const MarcasObjetoTexto* marcas, EstadoContenido& e,
                               PaginaCensura& p, std::vector<pdf::Operacion>& salida);

// Anchos de la fuente de ese nombre en el diccionario Font, o nada si no hay diccionario.
std::optional<AnchosFuente> anchos_de_fuente(const pdf::Documento& doc, const pdf::Diccionario& fuentes,
                                             const std::string& nombre);

// Trazados, Do e imágenes en línea. Devuelve falso si el operador no es de los suyos.
bool tratar_operador_grafico(const pdf::Operacion& op, const std::vector<float>& numeros, EstadoContenido& e,
                             PaginaCensura& p, std::vector<pdf::Operacion>& salida);

// Resultado de censurar los píxeles de una colocación de imagen.
struct ImagenCensurada {
    enum class Tipo { NoEditable, SinCambios, Nueva } tipo = Tipo::NoEditable;
    pdf::IdObjeto id;
};
ImagenCensurada censurar_imagen(pdf::Documento& doc, pdf::IdObjeto id, const Matriz& matriz,
                                const std::vector<Caja>& cajas);

// Una caja por grupo completo de 8 números (cuatro puntos x, y); el resto se ignora.
std::vector<Caja> rectangulos_de_cuadrilateros(const std::vector<float>& q);

// ¿Se solapa la caja (x0, y0, x1, y1) con alguna de las cajas, estrictamente?
bool solapa_alguna(const Caja& b, const std::vector<Caja>& cajas);
Caja caja_de_puntos(const std::vector<std::pair<float, float>>& puntos);
std::pair<float, float> aplicar_matriz(const Matriz& m, float x, float y);

}  // namespace brevian::motor::censura
