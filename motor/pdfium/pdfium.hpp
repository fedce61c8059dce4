// Enlace con libpdfium.so, cargada con dlopen y enlazada función a función por nombre.
//
// Todas las llamadas pasan por un `Guardia`, que toma el cerrojo único del proceso mientras
// vive; los asideros crudos de PDFium sólo se obtienen a través de un guardia, de modo que
// no se usan sin el cerrojo. Los documentos guardan los bytes de los que se abrieron y las
// páginas guardan su documento: ninguno sobrevive a lo que necesita.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>

#include "motor/base/resultado.hpp"
#include "motor/pdf/segmentos.hpp"

namespace brevian::pdf {
class Documento;
}

namespace brevian::pdfium {

// Tipos de la interfaz C de PDFium (asideros opacos y estructuras simples).
struct fpdf_document_t__;
struct fpdf_page_t__;
struct fpdf_textpage_t__;
struct fpdf_bitmap_t__;
struct fpdf_pageobject_t__;
struct fpdf_font_t__;
struct fpdf_bookmark_t__;
struct fpdf_dest_t__;
struct fpdf_action_t__;
struct fpdf_signature_t__;
struct fpdf_form_handle_t__;
struct fpdf_annotation_t__;

using FPDF_DOCUMENT = fpdf_document_t__*;
using FPDF_PAGE = fpdf_page_t__*;
using FPDF_TEXTPAGE = fpdf_textpage_t__*;
using FPDF_BITMAP = fpdf_bitmap_t__*;
using FPDF_PAGEOBJECT = fpdf_pageobject_t__*;
using FPDF_FONT = fpdf_font_t__*;
using FPDF_BOOKMARK = fpdf_bookmark_t__*;
using FPDF_DEST = fpdf_dest_t__*;
using FPDF_ACTION = fpdf_action_t__*;
using FPDF_SIGNATURE = fpdf_signature_t__*;
using FPDF_FORMHANDLE = fpdf_form_handle_t__*;
using FPDF_ANNOTATION = fpdf_annotation_t__*;
using FPDF_BOOL = int;
using FPDF_DWORD = unsigned long;
using FPDF_BYTESTRING = const char*;
using FPDF_WCHAR = unsigned short;
using FPDF_WIDESTRING = const FPDF_WCHAR*;

struct FS_SIZEF {
    float width;
    float height;
};
struct FS_RECTF {
    float left;
    float top;
    float right;
    float bottom;
};
struct FS_MATRIX {
    float a, b, c, d, e, f;
};
struct FS_QUADPOINTSF {
    float x1, y1, x2, y2, x3, y3, x4, y4;
};
struct FPDF_IMAGEOBJ_METADATA {
    unsigned int width;
    unsigned int height;
    float horizontal_dpi;
    float vertical_dpi;
    unsigned int bits_per_pixel;
    int colorspace;
    int marked_content_id;
};
struct FPDF_FILEWRITE {
    int version;
    int (*WriteBlock)(FPDF_FILEWRITE* yo, const void* datos, unsigned long tam);
};
struct FPDF_FILEACCESS {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void* param, unsigned long posicion, unsigned char* destino, unsigned long tam);
    void* m_Param;
};
struct FPDF_LIBRARY_CONFIG {
    int version;
    const char** m_pUserFontPaths;
    void* m_pIsolate;
    unsigned int m_v8EmbedderSlot;
};
// Fuentes del sistema que PDFium pide para las no incrustadas (FPDF_SetSystemFontInfo,
// versión 1): asideros opacos de cara que da MapFont/GetFont y suelta DeleteFont.
struct FPDF_SYSFONTINFO {
    int version;
    void (*Release)(FPDF_SYSFONTINFO* yo);
    void (*EnumFonts)(FPDF_SYSFONTINFO* yo, void* mapeador);
    void* (*MapFont)(FPDF_SYSFONTINFO* yo, int peso, FPDF_BOOL cursiva, int juego, int paso_familia,
                     const char* cara, FPDF_BOOL* exacta);
    void* (*GetFont)(FPDF_SYSFONTINFO* yo, const char* cara);
    unsigned long (*GetFontData)(FPDF_SYSFONTINFO* yo, void* fuente, unsigned int tabla,
                                 unsigned char* destino, unsigned long tam);
    unsigned long (*GetFaceName)(FPDF_SYSFONTINFO* yo, void* fuente, char* destino, unsigned long tam);
    int (*GetFontCharset)(FPDF_SYSFONTINFO* yo, void* fuente);
    void (*DeleteFont)(FPDF_SYSFONTINFO* yo, void* fuente);
};
// Información de relleno de formularios: versión y retrollamadas, todas nulas salvo la
// versión (PDFium comprueba cada una antes de llamarla). Se reserva de sobra.
struct FPDF_FORMFILLINFO {
    int version;
    void* retrollamadas[64];
};

// Constantes de la interfaz.
inline constexpr int FPDFBitmap_Gray = 1;
inline constexpr int FPDFBitmap_BGR = 2;
inline constexpr int FPDFBitmap_BGRx = 3;
inline constexpr int FPDFBitmap_BGRA = 4;
inline constexpr int FPDF_ANNOT = 0x01;
inline constexpr int FPDF_LCD_TEXT = 0x02;
inline constexpr int FPDF_GRAYSCALE = 0x08;
inline constexpr int FPDF_REVERSE_BYTE_ORDER = 0x10;
inline constexpr int FPDF_PRINTING = 0x800;
inline constexpr int FPDF_RENDER_NO_SMOOTHTEXT = 0x1000;
inline constexpr int FPDF_RENDER_NO_SMOOTHIMAGE = 0x2000;
inline constexpr int FPDF_RENDER_NO_SMOOTHPATH = 0x4000;
inline constexpr unsigned long FPDF_ERR_SUCCESS = 0;
inline constexpr unsigned long FPDF_ERR_UNKNOWN = 1;
inline constexpr unsigned long FPDF_ERR_FILE = 2;
inline constexpr unsigned long FPDF_ERR_FORMAT = 3;
inline constexpr unsigned long FPDF_ERR_PASSWORD = 4;
inline constexpr unsigned long FPDF_ERR_SECURITY = 5;
inline constexpr unsigned long FPDF_ERR_PAGE = 6;
inline constexpr int FPDF_FONT_TYPE1 = 1;
inline constexpr int FPDF_FONT_TRUETYPE = 2;
inline constexpr int FPDF_PAGEOBJ_UNKNOWN = 0;
inline constexpr int FPDF_PAGEOBJ_TEXT = 1;
inline constexpr int FPDF_PAGEOBJ_PATH = 2;
inline constexpr int FPDF_PAGEOBJ_IMAGE = 3;
inline constexpr int FPDF_PAGEOBJ_SHADING = 4;
inline constexpr int FPDF_PAGEOBJ_FORM = 5;
inline constexpr int FORMTYPE_NONE = 0;
inline constexpr FPDF_DWORD FPDF_INCREMENTAL = 1;
inline constexpr FPDF_DWORD FPDF_NO_INCREMENTAL = 2;
inline constexpr FPDF_DWORD FPDF_REMOVE_SECURITY = 3;

// Tabla de las funciones enlazadas: tipo devuelto, nombre y parámetros. Cada entrada se
// busca por su nombre al cargar la biblioteca; si falta una, la carga falla.
#define BRV_PDFIUM_FUNCIONES(X)                                                              \
    X(void, FPDF_InitLibraryWithConfig, (const FPDF_LIBRARY_CONFIG*))                        \
    X(unsigned long, FPDF_GetLastError, ())                                                  \
    X(void, FPDF_SetSystemFontInfo, (FPDF_SYSFONTINFO*))                                     \
    X(void, FPDF_AddInstalledFont, (void*, const char*, int))                                \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument64, (const void*, size_t, FPDF_BYTESTRING))         \
    X(FPDF_DOCUMENT, FPDF_LoadMemDocument, (const void*, int, FPDF_BYTESTRING))              \
    X(FPDF_DOCUMENT, FPDF_LoadCustomDocument, (FPDF_FILEACCESS*, FPDF_BYTESTRING))           \
    X(FPDF_DOCUMENT, FPDF_CreateNewDocument, ())                                             \
    X(void, FPDF_CloseDocument, (FPDF_DOCUMENT))                                             \
    X(int, FPDF_GetPageCount, (FPDF_DOCUMENT))                                               \
    X(FPDF_BOOL, FPDF_GetPageSizeByIndexF, (FPDF_DOCUMENT, int, FS_SIZEF*))                  \
    X(FPDF_BOOL, FPDF_DocumentHasValidCrossReferenceTable, (FPDF_DOCUMENT))                  \
    X(unsigned long, FPDF_GetPageLabel, (FPDF_DOCUMENT, int, void*, unsigned long))          \
    X(unsigned long, FPDF_GetMetaText, (FPDF_DOCUMENT, FPDF_BYTESTRING, void*, unsigned long)) \
    X(int, FPDF_GetFormType, (FPDF_DOCUMENT))                                                \
    X(FPDF_PAGE, FPDF_LoadPage, (FPDF_DOCUMENT, int))                                        \
    X(void, FPDF_ClosePage, (FPDF_PAGE))                                                     \
    X(float, FPDF_GetPageWidthF, (FPDF_PAGE))                                                \
    X(float, FPDF_GetPageHeightF, (FPDF_PAGE))                                               \
    X(FPDF_BOOL, FPDF_PageToDevice,                                                          \
      (FPDF_PAGE, int, int, int, int, int, double, double, int*, int*))                      \
    X(FPDF_BOOL, FPDF_DeviceToPage,                                                          \
      (FPDF_PAGE, int, int, int, int, int, int, int, double*, double*))                      \
    X(void, FPDF_RenderPageBitmap, (FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))   \
    X(FPDF_BOOL, FPDF_ImportPages, (FPDF_DOCUMENT, FPDF_DOCUMENT, FPDF_BYTESTRING, int))      \
    X(FPDF_BOOL, FPDF_ImportPagesByIndex,                                                    \
      (FPDF_DOCUMENT, FPDF_DOCUMENT, const int*, unsigned long, int))                        \
    X(FPDF_DOCUMENT, FPDF_ImportNPagesToOne, (FPDF_DOCUMENT, float, float, size_t, size_t))  \
    X(FPDF_BOOL, FPDF_SaveAsCopy, (FPDF_DOCUMENT, FPDF_FILEWRITE*, FPDF_DWORD))              \
    X(FPDF_BOOL, FPDF_SaveWithVersion, (FPDF_DOCUMENT, FPDF_FILEWRITE*, FPDF_DWORD, int))    \
    X(FPDF_FORMHANDLE, FPDFDOC_InitFormFillEnvironment, (FPDF_DOCUMENT, FPDF_FORMFILLINFO*)) \
    X(void, FPDFDOC_ExitFormFillEnvironment, (FPDF_FORMHANDLE))                              \
    X(void, FORM_OnAfterLoadPage, (FPDF_PAGE, FPDF_FORMHANDLE))                              \
    X(void, FORM_OnBeforeClosePage, (FPDF_PAGE, FPDF_FORMHANDLE))                            \
    X(void, FPDF_FFLDraw,                                                                    \
      (FPDF_FORMHANDLE, FPDF_BITMAP, FPDF_PAGE, int, int, int, int, int, int))               \
    X(int, FPDFAnnot_GetFormFieldType, (FPDF_FORMHANDLE, FPDF_ANNOTATION))                   \
    X(int, FPDFAnnot_GetFormFieldFlags, (FPDF_FORMHANDLE, FPDF_ANNOTATION))                  \
    X(FPDF_BITMAP, FPDFBitmap_Create, (int, int, int))                                       \
    X(FPDF_BITMAP, FPDFBitmap_CreateEx, (int, int, int, void*, int))                         \
    X(FPDF_BOOL, FPDFBitmap_FillRect, (FPDF_BITMAP, int, int, int, int, FPDF_DWORD))              \
    X(void*, FPDFBitmap_GetBuffer, (FPDF_BITMAP))                                            \
    X(int, FPDFBitmap_GetWidth, (FPDF_BITMAP))                                               \
    X(int, FPDFBitmap_GetHeight, (FPDF_BITMAP))                                              \
    X(int, FPDFBitmap_GetStride, (FPDF_BITMAP))                                              \
    X(int, FPDFBitmap_GetFormat, (FPDF_BITMAP))                                              \
    X(void, FPDFBitmap_Destroy, (FPDF_BITMAP))                                               \
    X(FPDF_TEXTPAGE, FPDFText_LoadPage, (FPDF_PAGE))                                         \
    X(void, FPDFText_ClosePage, (FPDF_TEXTPAGE))                                             \
    X(int, FPDFText_CountChars, (FPDF_TEXTPAGE))                                             \
    X(unsigned int, FPDFText_GetUnicode, (FPDF_TEXTPAGE, int))                               \
    X(int, FPDFText_IsGenerated, (FPDF_TEXTPAGE, int))                                       \
    X(FPDF_BOOL, FPDFText_GetLooseCharBox, (FPDF_TEXTPAGE, int, FS_RECTF*))                  \
    X(int, FPDFText_HasUnicodeMapError, (FPDF_TEXTPAGE, int))                                \
    X(FPDF_BOOL, FPDFText_GetCharBox, (FPDF_TEXTPAGE, int, double*, double*, double*, double*)) \
    X(FPDF_PAGEOBJECT, FPDFText_GetTextObject, (FPDF_TEXTPAGE, int))                         \
    X(FPDF_FONT, FPDFText_LoadFont, (FPDF_DOCUMENT, const uint8_t*, uint32_t, int, FPDF_BOOL)) \
    X(FPDF_FONT, FPDFText_LoadStandardFont, (FPDF_DOCUMENT, FPDF_BYTESTRING))                \
    X(FPDF_BOOL, FPDFText_SetText, (FPDF_PAGEOBJECT, FPDF_WIDESTRING))                       \
    X(int, FPDF_GetSignatureCount, (FPDF_DOCUMENT))                                          \
    X(FPDF_SIGNATURE, FPDF_GetSignatureObject, (FPDF_DOCUMENT, int))                         \
    X(unsigned long, FPDFSignatureObj_GetContents, (FPDF_SIGNATURE, void*, unsigned long))   \
    X(unsigned long, FPDFSignatureObj_GetReason, (FPDF_SIGNATURE, void*, unsigned long))     \
    X(unsigned long, FPDFSignatureObj_GetTime, (FPDF_SIGNATURE, char*, unsigned long))       \
    X(FPDF_BOOKMARK, FPDFBookmark_GetFirstChild, (FPDF_DOCUMENT, FPDF_BOOKMARK))             \
    X(FPDF_BOOKMARK, FPDFBookmark_GetNextSibling, (FPDF_DOCUMENT, FPDF_BOOKMARK))            \
    X(unsigned long, FPDFBookmark_GetTitle, (FPDF_BOOKMARK, void*, unsigned long))           \
    X(FPDF_DEST, FPDFBookmark_GetDest, (FPDF_DOCUMENT, FPDF_BOOKMARK))                       \
    X(FPDF_ACTION, FPDFBookmark_GetAction, (FPDF_BOOKMARK))                                  \
    X(unsigned long, FPDFAction_GetType, (FPDF_ACTION))                                      \
    X(FPDF_DEST, FPDFAction_GetDest, (FPDF_DOCUMENT, FPDF_ACTION))                           \
    X(int, FPDFDest_GetDestPageIndex, (FPDF_DOCUMENT, FPDF_DEST))                            \
    X(FPDF_PAGE, FPDFPage_New, (FPDF_DOCUMENT, int, double, double))                         \
    X(int, FPDFPage_GetRotation, (FPDF_PAGE))                                                \
    X(FPDF_BOOL, FPDFPage_GetMediaBox, (FPDF_PAGE, float*, float*, float*, float*))          \
    X(int, FPDFPage_CountObjects, (FPDF_PAGE))                                               \
    X(FPDF_PAGEOBJECT, FPDFPage_GetObject, (FPDF_PAGE, int))                                 \
    X(void, FPDFPage_InsertObject, (FPDF_PAGE, FPDF_PAGEOBJECT))                             \
    X(FPDF_BOOL, FPDFPage_RemoveObject, (FPDF_PAGE, FPDF_PAGEOBJECT))                        \
    X(FPDF_BOOL, FPDFPage_GenerateContent, (FPDF_PAGE))                                      \
    X(int, FPDFPageObj_GetType, (FPDF_PAGEOBJECT))                                           \
    X(FPDF_BOOL, FPDFPageObj_GetBounds, (FPDF_PAGEOBJECT, float*, float*, float*, float*))   \
    X(FPDF_BOOL, FPDFPageObj_GetRotatedBounds, (FPDF_PAGEOBJECT, FS_QUADPOINTSF*))           \
    X(FPDF_BOOL, FPDFPageObj_GetMatrix, (FPDF_PAGEOBJECT, FS_MATRIX*))                       \
    X(void, FPDFPageObj_Transform, (FPDF_PAGEOBJECT, double, double, double, double, double, double)) \
    X(FPDF_BOOL, FPDFPageObj_GetFillColor,                                                   \
      (FPDF_PAGEOBJECT, unsigned int*, unsigned int*, unsigned int*, unsigned int*))         \
    X(FPDF_BOOL, FPDFPageObj_SetFillColor,                                                   \
      (FPDF_PAGEOBJECT, unsigned int, unsigned int, unsigned int, unsigned int))             \
    X(FPDF_BOOL, FPDFPageObj_GetStrokeColor,                                                 \
      (FPDF_PAGEOBJECT, unsigned int*, unsigned int*, unsigned int*, unsigned int*))         \
    X(FPDF_PAGEOBJECT, FPDFPageObj_CreateTextObj, (FPDF_DOCUMENT, FPDF_FONT, float))         \
    X(void, FPDFPageObj_Destroy, (FPDF_PAGEOBJECT))                                          \
    X(FPDF_FONT, FPDFTextObj_GetFont, (FPDF_PAGEOBJECT))                                     \
    X(FPDF_BOOL, FPDFTextObj_GetFontSize, (FPDF_PAGEOBJECT, float*))                         \
    X(unsigned long, FPDFTextObj_GetText, (FPDF_PAGEOBJECT, FPDF_TEXTPAGE, FPDF_WCHAR*, unsigned long)) \
    X(int, FPDFTextObj_GetTextRenderMode, (FPDF_PAGEOBJECT))                                 \
    X(size_t, FPDFFont_GetBaseFontName, (FPDF_FONT, char*, size_t))                          \
    X(int, FPDFFont_GetFlags, (FPDF_FONT))                                                   \
    X(int, FPDFFont_GetWeight, (FPDF_FONT))                                                  \
    X(FPDF_BOOL, FPDFFont_GetIsEmbedded, (FPDF_FONT))                                        \
    X(void, FPDFFont_Close, (FPDF_FONT))                                                     \
    X(int, FPDFPath_CountSegments, (FPDF_PAGEOBJECT))                                        \
    X(FPDF_BOOL, FPDFPath_GetDrawMode, (FPDF_PAGEOBJECT, int*, FPDF_BOOL*))                  \
    X(FPDF_BITMAP, FPDFImageObj_GetBitmap, (FPDF_PAGEOBJECT))                                \
    X(FPDF_BITMAP, FPDFImageObj_GetRenderedBitmap, (FPDF_DOCUMENT, FPDF_PAGE, FPDF_PAGEOBJECT)) \
    X(unsigned long, FPDFImageObj_GetImageDataRaw, (FPDF_PAGEOBJECT, void*, unsigned long))  \
    X(int, FPDFImageObj_GetImageFilterCount, (FPDF_PAGEOBJECT))                              \
    X(unsigned long, FPDFImageObj_GetImageFilter, (FPDF_PAGEOBJECT, int, void*, unsigned long)) \
    X(FPDF_BOOL, FPDFImageObj_GetImageMetadata,                                              \
      (FPDF_PAGEOBJECT, FPDF_PAGE, FPDF_IMAGEOBJ_METADATA*))                                 \
    X(int, FPDFPage_GetAnnotCount, (FPDF_PAGE))                                              \
    X(FPDF_ANNOTATION, FPDFPage_GetAnnot, (FPDF_PAGE, int))                                  \
    X(void, FPDFPage_CloseAnnot, (FPDF_ANNOTATION))                                          \
    X(int, FPDFAnnot_GetSubtype, (FPDF_ANNOTATION))                                          \
    X(FPDF_BOOL, FPDFAnnot_GetRect, (FPDF_ANNOTATION, FS_RECTF*))

// Punteros a las funciones enlazadas, con el mismo nombre que en la biblioteca.
struct Funciones {
#define BRV_PDFIUM_CAMPO(ret, nombre, params) ret(*nombre) params = nullptr;
    BRV_PDFIUM_FUNCIONES(BRV_PDFIUM_CAMPO)
#undef BRV_PDFIUM_CAMPO
};

class Pdfium;

// Cerrojo de PDFium tomado: mientras vive, este hilo es el único que llama a PDFium. Las
// funciones se llaman a través de él: `g->FPDF_GetPageCount(doc)`. Es reentrante (un
// destructor de documento o página puede tomarlo de nuevo en el mismo hilo).
class Guardia {
public:
    explicit Guardia(const Pdfium& p);
    Guardia(const Guardia&) = delete;
    Guardia& operator=(const Guardia&) = delete;

    const Funciones* operator->() const { return f_; }
    const Pdfium& pdfium() const { return *p_; }

private:
    const Pdfium* p_;
    std::unique_lock<std::recursive_mutex> cerrojo_;
    const Funciones* f_;
};

// Instancia de PDFium del proceso: la biblioteca cargada y sus funciones. Vive hasta que
// termina el proceso.
class Pdfium {
public:
    Pdfium(const Pdfium&) = delete;
    Pdfium& operator=(const Pdfium&) = delete;
    ~Pdfium();

    Guardia bloquear() const { return Guardia(*this); }
    const std::filesystem::path& ruta() const { return ruta_; }

    // Carga la biblioteca de esa ruta y enlaza todas las funciones de la tabla, sin
    // instalarla ni inicializarla. El error lleva "no se pudo cargar PDFium desde {}".
    static Resultado<std::unique_ptr<Pdfium>> cargar(const std::filesystem::path& ruta);

private:
    friend class Guardia;
    Pdfium() = default;
    void* biblioteca_ = nullptr;
    std::filesystem::path ruta_;
    Funciones f_;
    static std::recursive_mutex& cerrojo_llamadas();
};

// Carpeta de la biblioteca: BREVIAN_PDFIUM si está puesta y es UTF-8 válido; si no, la
// carpeta fijada al construir.
std::filesystem::path carpeta_pdfium();
// La carpeta unida al nombre de la biblioteca en esta plataforma (libpdfium.so).
std::filesystem::path ruta_pdfium();

// Carga PDFium una sola vez por proceso (FPDF_InitLibraryWithConfig incluida) y la instala.
// Un intento fallido no instala nada: el siguiente vuelve a intentarlo.
Resultado<const Pdfium*> inicializar_pdfium();
// Fuentes del sistema para PDFium, sacadas de la carpeta propia y de la caché de fontconfig
// (sin leer los archivos de fuentes al empezar). Vive lo que el proceso; el argumento
// (FPDF_AddInstalledFont) no se usa: PDFium no recibe lista de instaladas.
FPDF_SYSFONTINFO* fuentes_sistema_pdfium(void (*anadir)(void*, const char*, int));
// La instancia instalada, o nulo si aún no hay.
const Pdfium* pdfium_instalado();

// Texto en español de un código de FPDF_GetLastError.
std::string texto_error_pdfium(unsigned long codigo);

// Documento de PDFium abierto desde unos bytes que él mismo mantiene vivos. Las páginas
// que se cargan de él lo mantienen vivo a su vez. Se cierra (con el cerrojo) al soltarse el
// último dueño.
class Documento {
public:
    struct Nucleo;

    Documento() = default;

    // Abre los bytes (sin copiarlos: quedan compartidos). La contraseña puede faltar.
    // Un fallo da el código de FPDF_GetLastError.
    static std::expected<Documento, unsigned long> abrir_codigo(
        const Pdfium& p, std::shared_ptr<const std::string> bytes,
        const char* contrasena = nullptr);
    // Igual, con el error como texto en español.
    static Resultado<Documento> abrir(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                      const char* contrasena = nullptr);
    // Abre una revisión hecha de trozos: PDFium los lee por bloques (FPDF_LoadCustomDocument)
    // sin que se junten. `modelo`, si se da, es el mismo documento en el modelo de objetos
    // (para mirar el formulario sin leer nada otra vez).
    // `mientras`, si se da, corre en este hilo mientras PDFium lee el documento en otro (no
    // debe llamar a PDFium; sí puede leer `modelo`, que PDFium no toca al leer).
    static std::expected<Documento, unsigned long> abrir_segmentos_codigo(
        const Pdfium& p, pdf::Segmentos segmentos, const pdf::Documento* modelo = nullptr,
        const char* contrasena = nullptr, std::move_only_function<void()> mientras = nullptr);
    static Resultado<Documento> abrir_segmentos(const Pdfium& p, pdf::Segmentos segmentos,
                                                const pdf::Documento* modelo = nullptr,
                                                const char* contrasena = nullptr,
                                                std::move_only_function<void()> mientras = nullptr);
    // Documento nuevo y vacío (FPDF_CreateNewDocument).
    static Resultado<Documento> crear(const Pdfium& p);

    explicit operator bool() const { return static_cast<bool>(n_); }
    const Pdfium& pdfium() const;
    // Los bytes de los que se abrió (vacío para un documento creado en memoria).
    const pdf::Segmentos& segmentos() const;
    // ¿Tiene PDFium un entorno de formularios para él (documento con formulario)?
    bool tiene_formulario() const;

    // Asideros crudos: sólo con el cerrojo tomado.
    FPDF_DOCUMENT crudo(const Guardia&) const;
    FPDF_FORMHANDLE formulario(const Guardia&) const;

    // Número de páginas, tamaño mostrado de una página sin cargarla.
    int paginas() const;
    Resultado<FS_SIZEF> tamano_pagina(int indice) const;
    // ¿Leyó PDFium las referencias cruzadas tal como están, sin reconstruirlas?
    bool xref_valida() const;
    // Un objeto de quien usa la vista que vive con ella, uno por tipo: el que da `crear` la
    // primera vez que se pide (con un cerrojo propio, no el de PDFium). Se puede pedir con el
    // cerrojo de PDFium tomado, así que `crear` no llama a PDFium.
    std::shared_ptr<void> anexo(std::type_index tipo, const std::function<std::shared_ptr<void>()>& crear) const;
    // Etiqueta de página de PDFium (UTF-8), si la página tiene.
    std::optional<std::string> etiqueta_pagina(int indice) const;
    // Falla, con un texto que nombra la página, si lo que PDFium analiza al cargar la página
    // (sus flujos de contenido y los formularios XObject que alcanzan sus recursos) pasa sin
    // filtros de pdf::kMaxPlanosPagina. Se mide sin guardar lo inflado, una vez por página
    // (Pagina::cargar lo mira antes de cargarla), con un modelo de objetos propio leído de los
    // bytes la primera vez que hace falta; de unos bytes en varios trozos abiertos con
    // modelo, con el que se dio al abrir (lo que se supo entonces sin inflar nada).
    Resultado<void> comprobar_pagina(const Guardia& g, int indice) const;

    const std::shared_ptr<Nucleo>& nucleo() const { return n_; }

private:
    std::shared_ptr<Nucleo> n_;
};

// ¿Es e (o lo lleva dentro) el rechazo de Documento::comprobar_pagina?
bool pagina_desmedida(const Error& e);

// Página cargada; mantiene vivo su documento.
class Pagina {
public:
    struct Nucleo;

    Pagina() = default;
    static Resultado<Pagina> cargar(const Documento& doc, int indice);
    // Sin la vista del formulario (sus campos y anotaciones): para sacar el texto o buscar en
    // él, que sólo miran el contenido. No sirve para dibujarla.
    static Resultado<Pagina> cargar_contenido(const Documento& doc, int indice);

    explicit operator bool() const { return static_cast<bool>(n_); }
    int indice() const;
    const Documento& documento() const;
    FPDF_PAGE crudo(const Guardia&) const;

    float ancho() const;
    float alto() const;

    const std::shared_ptr<Nucleo>& nucleo() const { return n_; }

private:
    static Resultado<Pagina> cargar(const Documento& doc, int indice, bool con_formulario);
    std::shared_ptr<Nucleo> n_;
};

// Texto de una página (FPDFText_LoadPage); mantiene viva su página.
class TextoPagina {
public:
    TextoPagina() = default;
    static Resultado<TextoPagina> cargar(const Pagina& pagina);

    explicit operator bool() const { return static_cast<bool>(n_); }
    FPDF_TEXTPAGE crudo(const Guardia&) const;
    const Pagina& pagina() const;

private:
    struct Nucleo;
    std::shared_ptr<Nucleo> n_;
};

// Segunda mitad de una pareja unida por unir_mitades (no es un valor escalar de Unicode).
inline constexpr char32_t kMitadUnida = 0xFFFFFFFF;

// PDFium da un carácter de fuera del plano básico como dos caracteres: sus mitades UTF-16.
// Une cada alta seguida de una baja en el carácter entero, en el sitio de la alta; la baja pasa
// a kMitadUnida. Una mitad suelta se queda como está.
void unir_mitades(std::vector<char32_t>& unicode);
// FPDFText_GetUnicode de cada carácter de la capa de texto, en su orden, con las mitades unidas.
std::vector<char32_t> unicode_de_texto(const Guardia& g, FPDF_TEXTPAGE texto);

// Mapa de bits de PDFium; se destruye con el cerrojo.
class MapaBits {
public:
    MapaBits() = default;
    // Ancho × alto con el formato indicado (FPDFBitmap_CreateEx, memoria de PDFium).
    static Resultado<MapaBits> crear(const Pdfium& p, int ancho, int alto, int formato);
    // Toma posesión de un mapa de bits que PDFium devolvió.
    static MapaBits adoptar(const Pdfium& p, FPDF_BITMAP crudo);

    explicit operator bool() const { return static_cast<bool>(n_); }
    FPDF_BITMAP crudo(const Guardia&) const;

private:
    struct Nucleo;
    std::shared_ptr<Nucleo> n_;
};

// El documento escrito por PDFium (FPDF_SaveAsCopy con esas opciones) como bytes.
Resultado<std::string> guardar_pdfium(const Documento& doc, FPDF_DWORD opciones = FPDF_NO_INCREMENTAL);
// Igual con FPDF_SaveWithVersion: versión de archivo 17 para PDF 1.7.
Resultado<std::string> guardar_pdfium_version(const Documento& doc, FPDF_DWORD opciones, int version);

// Texto UTF-16LE de PDFium (con o sin NUL finales) a UTF-8; nulo si no es válido.
std::optional<std::string> utf16le_a_utf8(std::string_view bytes);

}  // namespace brevian::pdfium
