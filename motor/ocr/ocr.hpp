// Reconocimiento de texto de páginas escaneadas con el programa tesseract y la capa de texto
// invisible que lo deja buscable; también su retirada.
//
// El reconocimiento va en dos fases: primero cada página elegida se dibuja con PDFium (en
// orden, en el hilo que llama) y pasa por tesseract (un proceso por obrero, varios a la vez);
// solo después se escriben las capas en el modelo de objetos, en el orden de las páginas. Las operaciones
// cambian el documento en su sitio y son todo o nada para quien confirma: con un error no se
// confirma nada. Las variantes _pdf (bytes de entrada y de salida) son para los conductores y
// las pruebas.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::ocr {

struct PeticionOcr {
    std::string idiomas;                          // códigos unidos por "+", tal cual
    std::optional<std::vector<uint64_t>> paginas;  // índices desde 0; nada: todas
    float ppp = 300;
    bool forzar = false;  // también las páginas que ya tienen texto
    // Páginas que se reconocen a la vez (un tesseract cada una); 0: tantas como núcleos.
    uint32_t obreros = 0;
};

// Obreros de una petición: los pedidos, o los núcleos (1 si no se saben), hasta kMaxObrerosOcr.
inline constexpr uint32_t kMaxObrerosOcr = 64;
uint32_t obreros_ocr(uint32_t pedidos);

// Una fila de palabra de la salida TSV de tesseract, en píxeles de la imagen (y hacia abajo).
struct PalabraOcr {
    std::string texto;
    float izquierda = 0;
    float arriba = 0;
    float ancho = 0;
    float alto = 0;
    float confianza = 0;
    uint32_t bloque = 0;
    uint32_t parrafo = 0;
    uint32_t linea = 0;
    bool operator==(const PalabraOcr&) const = default;
};

// La palabra en puntos del marco de la página tal como se ve (origen abajo a la izquierda).
struct PalabraColocada {
    std::string texto;
    std::array<float, 4> caja{};  // x0, y0, x1, y1
    uint32_t bloque = 0;
    uint32_t parrafo = 0;
    uint32_t linea = 0;
    float confianza = 0;
    bool operator==(const PalabraColocada&) const = default;
};

struct PalabraDudosa {
    uint64_t pagina = 0;
    PalabraColocada palabra;
};

struct InformeOcr {
    std::vector<uint64_t> paginas_procesadas;
    std::vector<uint64_t> paginas_omitidas;
    uint64_t palabras = 0;
    float confianza_media = 0;
    std::vector<PalabraDudosa> dudosas;  // confianza por debajo de 60
};

// --- Idiomas y programa ------------------------------------------------------------------

// BREVIAN_TESSDATA si está puesta (UTF-8 válido, no vacía); si no, los modelos de Debian.
std::filesystem::path directorio_tessdata();
// Códigos de idioma de una lista de nombres de archivo (sin "osd", en el orden dado).
std::vector<std::string> idiomas_ocr(const std::vector<std::string>& nombres);
// Idiomas del directorio de modelos; vacío si no se puede listar.
std::vector<std::string> idiomas_instalados();

// BREVIAN_TESSERACT (solo una ruta absoluta a un archivo regular ejecutable) o el programa
// de Debian.
Resultado<std::filesystem::path> localizar_tesseract();

// --- Ejecución -----------------------------------------------------------------------------

// Resolución aceptada: se rechaza lo no finito o ≤ 0; el resto se acota a este intervalo.
inline constexpr float kPppMinimo = 70;
inline constexpr float kPppMaximo = 1200;
Resultado<float> acotar_ppp(float ppp);

// Topes de una ejecución: salida estándar (al pasarlo se detiene el programa), lo que se
// guarda del final de la salida de errores, y el tiempo. `cancelar`, si no es -1, es un
// descriptor que se vuelve legible cuando hay que parar: el programa se detiene y recoge, y
// la ejecución acaba con kCancelado.
struct Topes {
    std::size_t salida = std::size_t{64} << 20;
    std::size_t errores = std::size_t{64} << 10;
    std::chrono::milliseconds tiempo{std::chrono::minutes(5)};
    int cancelar = -1;
};
inline constexpr std::string_view kCancelado = "el reconocimiento se ha cancelado";
// Tiempo de una página según sus píxeles: 60 s más 20 s por millón.
std::chrono::milliseconds tiempo_para_pixeles(uint64_t pixeles);
// Valor de OMP_THREAD_LIMIT que recibe el programa (el del entorno no cuenta: el paralelismo
// lo ponen los obreros, un hilo cada uno).
inline constexpr std::string_view kHilosOmp = "1";

// Escribe el PNG en una carpeta privada nueva (brevian-ocr-<pid>-XXXXXX en la carpeta temporal),
// ejecuta el programa sobre él y devuelve su salida estándar (el TSV). La carpeta se borra
// siempre. El programa muere con el hilo que lo lanzó (PR_SET_PDEATHSIG), también si matan el
// proceso.
Resultado<std::string> ejecutar_tesseract(const std::filesystem::path& programa, std::string_view png,
                                          std::string_view idiomas, uint32_t ppp,
                                          const std::filesystem::path& tessdata, const Topes& topes);
// Borra de la carpeta temporal las carpetas de OCR que dejaron procesos nuestros matados (del
// mismo usuario, cuyo pid ya no es el que la creó) con lo que tengan dentro, y dice cuántas.
// Se llama al arrancar y antes del primer OCR de cada proceso.
uint64_t limpiar_carpetas_ocr();

// Las filas de palabra (nivel 5, 12 columnas o más, texto no vacío) en el orden de tesseract.
std::vector<PalabraOcr> palabras_de_tsv(std::string_view salida);
// De píxeles a puntos: sx, sy puntos por píxel; alto de la página en puntos.
std::vector<PalabraColocada> palabras_a_puntos(const std::vector<PalabraOcr>& palabras, float sx, float sy,
                                               float alto);

// --- Reconocimiento ----------------------------------------------------------------------

// `vista` es PDFium sobre la revisión actual de `doc`.
Resultado<InformeOcr> reconocer_texto(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                      const pdfium::Documento& vista, const PeticionOcr& peticion);
Resultado<std::pair<std::string, InformeOcr>> reconocer_texto_pdf(const pdfium::Pdfium& pdfium,
                                                                  std::string_view bytes,
                                                                  const PeticionOcr& peticion);

// --- Capa de texto reconocido ------------------------------------------------------------

// Marca de los flujos de la capa bajo /BrevianCapa, y la fuente de lo que no cabe en WinAnsi.
inline constexpr std::string_view kMarcaOcr = "OCR";
inline constexpr std::string_view kFuenteOcrUnicode = "BrvOcrU";

// Escribe la capa de la página con sus palabras (no vacías), delante de todo su contenido.
Resultado<void> anadir_capa_ocr_pagina(pdf::Documento& doc, pdf::IdObjeto pagina, MedidorTexto& medidor,
                                       const std::vector<PalabraColocada>& palabras);
// Quita de /Contents los flujos marcados OCR (y la fuente de la capa de los recursos).
Resultado<void> quitar_capa_ocr_pagina(pdf::Documento& doc, pdf::IdObjeto pagina);
// Todas las páginas, y los objetos que quedan sin referencias.
Resultado<void> quitar_texto_reconocido(pdf::Documento& doc);
Resultado<std::string> quitar_texto_reconocido_pdf(std::string_view bytes);

}  // namespace brevian::motor::ocr
