// Registros de las peticiones y de las respuestas de las órdenes, con su descripción JSON.
// Las claves son los nombres de los campos; el orden de los campos es el del alambre.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "motor/proteccion/proteccion.hpp"
#include "src/protocolo/json.hpp"

namespace brevian::app {

using Par = std::array<float, 2>;
using Terna = std::array<float, 3>;
using Caja = std::array<float, 4>;
using Cuadrilatero = std::array<float, 8>;
using Afin = std::array<float, 6>;
using ListaPaginas = std::vector<std::uint64_t>;
using ParTextos = std::pair<std::string, std::string>;
using Bytes = std::vector<std::uint8_t>;
using ColorRgba = std::array<std::uint8_t, 4>;

// ------------------------------------------------------------ enumeraciones sin datos

enum class TipoAnotacion {
    // Nota comes first, so it has value zero and is also the explicit default in the annotation
    // records. Names such as Linea and Nube recur in other enumerations here, which works because
    // they are scoped.
    Nota, Resaltado, Subrayado, Tachado, Ondulado, Insercion, CuadroTexto, Llamada, Maquina,
    Dibujo, Linea, Flecha, Rectangulo, Elipse, Poligono, Nube, Polilinea, Sello
};
enum class EstiloLinea { Continuo, Discontinuo, Nube };
enum class Extremo {
    // Ninguno must stay first: Anotacion initialises its pair of line ends with {}, which gives
    // value zero and so means no ending at either end.
    Ninguno, Cuadrado, Circulo, Rombo, FlechaAbierta, FlechaCerrada, Tope, FlechaAbiertaInv,
    FlechaCerradaInv, Barra
};
enum class Marca { Cruz, Verificacion, Punto, Circulo, Linea };
enum class TipoCampo { Texto, Casilla, Opcion, Combo, Lista, Boton, Firma };
enum class Patron { Correo, Telefono, DniNie, Iban, Tarjeta };
enum class TipoCapa { Encabezado, Pie, MarcaAgua, Fondo };
// Permisos de un documento protegido, los cambios que permite y su impresión: los del motor.
using motor::Impresion;
using motor::Permisos;
using CambiosPermitidos = motor::seguridad::Cambios;
enum class FormatoImagen { Png, Jpeg, Tiff };
enum class TipoDiferencia { Insertado, Eliminado, Sustituido, Visual };

using Extremos = std::array<Extremo, 2>;

// ------------------------------------------------------------ enumeraciones con datos

// Geometría de una anotación nueva (espacio de vista).
struct GeoRectangulo {};
// One box per entry, four floats each, whereas existing annotations use eight floats per
// quadrilateral.
struct GeoLineas { std::vector<Caja> valor; };
// A list of strokes, each with its own list of points, so separate strokes are not joined.
struct GeoTrazos { std::vector<std::vector<Par>> valor; };
struct GeoSegmento { Par inicio{}; Par fin{}; };
// An absent llamada differs from an empty point list; test the optional before reading the points.
struct GeoTexto { std::string texto; float tamano = 0; std::optional<std::vector<Par>> llamada; };
struct GeoSello { std::string texto; };
using GeoVista = std::variant<GeoRectangulo, GeoLineas, GeoTrazos, GeoSegmento, GeoTexto, GeoSello>;

// Destino de un enlace.
struct DestinoUrl { std::string valor; };
// arriba is optional because 0 is a usable position and could not also mean that none was given.
struct DestinoPagina { std::uint64_t pagina = 0; std::optional<float> arriba; };
// Same layout as DestinoUrl but a distinct type, so the active alternative of the variant tells
// the two apart. A default Destino is an empty DestinoUrl, the first alternative.
struct DestinoOtro { std::string valor; };
using Destino = std::variant<DestinoUrl, DestinoPagina, DestinoOtro>;

// Geometría de una anotación existente (espacio PDF).
struct GeometriaRectangulo {};
// Eight floats allow a tilted shape, which a four-float box cannot describe.
struct GeometriaCuadrilateros { std::vector<Cuadrilatero> valor; };
// Matches GeoTrazos in layout, but being a separate type it keeps PDF coordinates from being
// assigned where view coordinates are expected.
struct GeometriaTrazos { std::vector<std::vector<Par>> valor; };
struct GeometriaSegmento { Par inicio{}; Par fin{}; };
// Has no counterpart in GeoVista, so code that maps one variant to the other needs its own case
// for it.
struct GeometriaVertices { std::vector<Par> valor; };
struct GeometriaTexto { std::string texto; float tamano = 0; std::optional<std::vector<Par>> llamada; };
struct GeometriaSello { std::string texto; };
using Geometria = std::variant<GeometriaRectangulo, GeometriaCuadrilateros, GeometriaTrazos, GeometriaSegmento,
                               GeometriaVertices, GeometriaTexto, GeometriaSello>;

// Operación sobre una imagen de la página (etiquetada por su miembro `tipo`).
struct OpImagen {
    // Unlike the geometry variants, the data of every operation sits side by side here, and tipo
    // decides which member counts. With Girar and grados = 90, caja and ruta just keep their
    // defaults. Borrar, the default, needs no data.
    enum class Tipo { Colocar, Girar, Voltear, Recortar, Reemplazar, Borrar };
    Tipo tipo = Tipo::Borrar;
    Caja caja{};          // colocar, recortar
    std::int32_t grados = 0;  // girar
    bool horizontal = false;  // voltear
    std::string ruta;     // reemplazar
};

// ------------------------------------------------------------ peticiones

struct EstiloNuevo {
    std::string familia;
    float tam = 0;
    bool negrita = false, cursiva = false, subrayado = false;
    // {} sets all four components to zero, the last one included, so code that builds a style must
    // fill in the colour.
    ColorRgba color{};
};
// Style of one run within a text. Unlike EstiloNuevo, the family may be missing, while fuente is a
// plain string and modelo an optional number.
struct EstiloTramo {
    bool negrita = false, cursiva = false, subrayado = false;
    ColorRgba color{};
    float tam = 0;
    std::optional<std::uint64_t> modelo;
    std::optional<std::string> familia;
    std::string fuente;
};
struct TramoVista {
    std::string texto;
    EstiloTramo estilo;
};
struct AparienciaPeticion {
    std::string grafico;
    // An optional byte vector separates no image from an image with zero bytes.
    std::optional<Bytes> imagen;
    bool mostrar_nombre = false, mostrar_fecha = false, mostrar_motivo = false, mostrar_ubicacion = false,
         mostrar_dn = false, mostrar_version = false, etiquetas = false;
    std::optional<Bytes> logotipo;
    std::string direccion;
    // Signed, to allow offsets on both sides of zero, such as 120 or -180 minutes.
    std::int32_t zona_minutos = 0;
};
struct DatosVista {
    std::string nombre;
    std::string dn;
    std::optional<std::string> motivo, ubicacion;
};
// Here ltv is a yes or no request; the answer in ResultadoFirma uses the same name for an optional
// text.
struct PeticionFirma {
    std::string origen, id;
    std::optional<std::string> contrasena;
    std::uint64_t pagina = 0;
    std::optional<Caja> caja;
    std::optional<std::string> motivo, ubicacion, tsa;
    bool ltv = false;
    std::optional<std::uint8_t> certificar;
    std::string aspecto;
    std::optional<Bytes> imagen;
    std::optional<std::string> nombre, campo;
    // The nested record has its own imagen, separate from the one above; setting one does not set
    // the other.
    std::optional<AparienciaPeticion> apariencia;
};
// tipo and geometria are independent members, so whoever fills them must keep them in agreement. A
// default object is a Nota with GeoRectangulo, the first alternative of the variant.
struct NuevaAnotacion {
    std::uint64_t pagina = 0;
    TipoAnotacion tipo = TipoAnotacion::Nota;
    Caja caja{};
    GeoVista geometria;
    // Optional style members let a request leave a property out, instead of sending a zero that
    // would read as black or fully transparent.
    std::optional<Terna> color;
    std::string contenido, autor;
    std::optional<float> opacidad, grosor;
    std::optional<EstiloLinea> estilo;
    std::optional<Terna> relleno;
    std::optional<Extremos> extremos;
    std::optional<std::string> asunto;
};
struct CampoNuevoVista {
    std::string nombre;
    TipoCampo tipo = TipoCampo::Texto;
    std::uint64_t pagina = 0;
    Caja caja{};
    // Empty by default, which suits the default Texto type, as a text field has no choices to
    // list.
    std::vector<std::string> opciones;
    float tamano = 0;
    bool multilinea = false, obligatorio = false;
};
struct ZonaVista {
    std::uint64_t pagina = 0;
    std::vector<Caja> cajas;
    std::optional<std::string> texto;
};
struct OpcionesImpresion {
    // No list and an empty list are different states, so check the optional before the size.
    std::optional<ListaPaginas> paginas;
    std::string subconjunto;
    bool orden_inverso = false;
    std::string modo;
    // Two small counts, each from 0 to 255; {} leaves both at zero, so code that divides by them
    // must set them first.
    std::array<std::uint8_t, 2> por_hoja{};
    std::uint8_t poster = 0;
    Par papel{};
    std::string orientacion, contenido;
};
struct Envio {
    std::string impresora;
    // The default is zero copies, not one, so the count has to be filled in.
    std::uint32_t copias = 0;
    bool intercalar = false;
    std::string caras;
    bool sin_escala = false;
    std::string titulo;
    // Three states: colour, no colour, or no preference stated.
    std::optional<bool> color;
    std::optional<std::string> bandeja;
};
// Cambios de propiedades de anotaciones (en el alambre, "Cambios").
struct CambiosAnotacion {
    std::optional<Terna> color, relleno;
    // An empty relleno cannot say whether the fill stays as it is or is to be removed, so removal
    // has its own flag.
    bool sin_relleno = false;
    std::optional<float> opacidad, grosor;
    std::optional<EstiloLinea> estilo;
    std::optional<Extremos> extremos;
    std::optional<std::string> autor, asunto;
    // Optional so that unlocking (false) can be told apart from not mentioning the lock.
    std::optional<bool> bloqueada;
    std::optional<float> tamano;
};
// Aspecto de las marcas de censura.
struct AparienciaCensura {
    // {} means three zeros.
    Terna relleno{};
    std::optional<std::string> texto;
    float tamano = 0;
};
struct MarcaAgua {
    std::string texto;
    float tamano = 0;
    Terna color{};
    // Zero here, while Anotacion starts at 1: a watermark built in code without setting opacidad
    // carries the value 0.
    float opacidad = 0, rotacion = 0;
    bool delante = false, negrita = false;
    std::optional<ListaPaginas> paginas;
};
struct Bates {
    std::string prefijo, sufijo;
    // inicio is a number and keeps no leading zeros: 000042 and 42 are the same value. That is why
    // digitos travels separately.
    std::uint64_t inicio = 0, digitos = 0;
};
struct EncabezadoPie {
    // Always three texts per band; an unused position is an empty string, not a missing element.
    std::array<std::string, 3> arriba, abajo;
    float tamano = 0;
    Terna color{};
    bool negrita = false;
    // Caja is an alias of this same array type, so the compiler would accept a box in place of the
    // margins.
    std::array<float, 4> margenes{};
    std::optional<ListaPaginas> paginas;
    std::optional<Bates> bates;
};
struct RangoEtiqueta {
    std::uint64_t desde = 0;
    // The type accepts a string of any length, so the one-character rule rests on the code that
    // fills or reads it.
    std::optional<std::string> estilo;  // un carácter
    std::string prefijo;
    std::int64_t inicio = 0;
};
struct Marcador {
    std::string titulo;
    std::optional<std::uint64_t> pagina;
    std::optional<float> y;
    bool abierto = false;
    // The record contains itself through a vector, which may be declared while Marcador is still
    // incomplete. Copying a bookmark copies its whole subtree, and walking it takes recursion or
    // an explicit stack.
    std::vector<Marcador> hijos;
};
// Qué información oculta quitar.
struct OpcionesOculto {
    bool metadatos = false, adjuntos = false, marcadores = false, comentarios = false, formularios = false,
         javascript_y_acciones = false, enlaces = false, capas_ocultas = false, datos_privados = false,
         miniaturas = false;
};
// Ajustes de compresión.
struct OpcionesOptimizar {
    float dpi = 0;
    std::uint8_t calidad_jpeg = 0;
    bool quitar_miniaturas = false, quitar_javascript = false, quitar_metadatos = false;
};

// ------------------------------------------------------------ respuestas: documento y texto

// Descriptor de un documento abierto: lo que el frontal sabe de él.
struct InfoPagina {
    float ancho = 0;  // puntos, tal como se muestra (con el giro de la página)
    float alto = 0;
    std::optional<std::string> etiqueta;
    // Compares both sizes exactly, with no tolerance, and the label too; a missing label is not
    // equal to an empty one.
    bool operator==(const InfoPagina&) const = default;
};

// Many replies below embed this by value, so each holds its own copy of the page list. The page
// count is the size of paginas and is not stored apart.
struct InfoDocumento {
    uint32_t id = 0;
    std::string nombre;
    std::optional<std::string> ruta;
    std::vector<InfoPagina> paginas;
    uint32_t revision = 0;
    bool modificado = false;
    std::optional<std::string> deshacer;
    std::optional<std::string> rehacer;
    bool protegido = false;
    bool restringido = false;
};
struct TextoPagina {
    // Each entry is a string because one character can take several UTF-8 bytes. Indexes into this
    // list therefore count entries, not bytes.
    std::vector<std::string> chars;
    std::vector<Caja> cajas;
};
struct Coincidencia {
    std::uint64_t pagina = 0, inicio = 0, largo = 0;
    // One match may need several boxes, for example when it continues on the next line.
    std::vector<Caja> cajas;
    std::string extracto;
};
struct MarcoParrafo {
    float izq = 0, der = 0, base = 0, fondo = 0;
    std::string alineacion;
    float sangria = 0;
    // Each line pairs its text with a float, so text and number cannot get out of step as two
    // parallel lists could.
    std::vector<std::pair<std::string, float>> renglones;
};
struct ParrafoVista {
    std::uint64_t indice = 0;
    std::string texto;
    Caja caja{};
    float tam = 0;
    std::string fuente;
    bool negrita = false;
    std::uint64_t lineas = 0;
    float interlineado = 0;
    MarcoParrafo marco;
    Afin afin{};
};
struct ResultadoEdicionTexto {
    InfoDocumento documento;
    std::string fuente_original, fuente_usada;
    bool sustituida = false;
    std::optional<std::string> motivo;
    std::string glifos_ausentes;
    std::uint64_t lineas_antes = 0, lineas_despues = 0;
    std::vector<std::string> avisos;
};
struct ResultadoTextoNuevo {
    InfoDocumento documento;
    std::string fuente;
    bool sustituida = false;
    std::uint64_t lineas = 0;
};
struct FuenteDocumento {
    std::string nombre;
    std::uint64_t modelo = 0;
    bool negrita = false, cursiva = false;
};
struct FuentesEdicion {
    std::vector<FuenteDocumento> documento;
    std::vector<std::string> libres;
};
struct ColocacionImagen {
    std::uint64_t indice = 0;
    Caja caja{};
    // Size in pixels, kept apart from caja, which uses floats for the place on the page.
    std::int64_t ancho_px = 0, alto_px = 0;
    bool en_linea = false;
    std::optional<std::string> filtro;
    bool mascara = false;
};
struct Enlace {
    std::uint64_t indice = 0;
    Caja caja{};
    Destino destino;
};
struct ObjetosEdicion {
    Afin afin{};
    std::vector<ColocacionImagen> imagenes;
    std::vector<Enlace> enlaces;
};
struct FirmaResumen {
    std::optional<std::string> motivo, fecha;
    std::uint64_t bytes = 0;
};
// Copia de recuperación de un documento que quedó sin guardar (src/documentos/recuperacion.hpp).
struct CopiaRecuperacion {
    std::string clave;
    std::string nombre;
    std::optional<std::string> ruta;
    // Milliseconds need 64 bits: a 32-bit count would wrap after about 49.7 days.
    std::uint64_t fecha_ms = 0;
};
struct InfoArchivo {
    std::string ruta;
    // Needed to read bytes correctly: a size of 0 alone would not tell an empty file from a
    // missing one.
    bool existe = false;
    std::uint64_t bytes = 0;
    std::optional<std::uint64_t> modificado_ms;
};
struct PropiedadesDocumento {
    // A missing property differs from one that is present but empty.
    std::optional<std::string> titulo, autor, asunto, palabras_clave, creador, productor, creacion, modificacion;
    std::string version_pdf;
    std::uint64_t paginas = 0;
    bool cifrado = false;
};
struct Adjunto {
    std::string nombre;
    std::optional<std::string> descripcion;
    std::uint64_t tamano = 0;
};
using MarcadoresDocumento = std::pair<std::vector<Marcador>, bool>;

// ------------------------------------------------------------ respuestas: revisión

struct Anotacion {
    std::string id;
    std::uint64_t pagina = 0;
    TipoAnotacion tipo = TipoAnotacion::Nota;
    Caja rect{};
    Terna color{};
    std::optional<Terna> relleno;
    // These start at 1, not zero, so an annotation that states neither value is opaque and has a
    // visible line.
    float opacidad = 1, grosor = 1;
    std::string autor, contenido;
    std::optional<std::string> asunto, fecha;
    bool bloqueada = false;
    Geometria geometria;
    std::optional<std::string> responde_a, estado;
    // Replies nest to any depth. They are plain Anotacion objects, so even under an AnotacionVista
    // they carry no caja.
    std::vector<Anotacion> respuestas;
    EstiloLinea estilo = EstiloLinea::Continuo;
    Extremos extremos{};
    std::optional<std::string> intencion;
};
// Una anotación de primer nivel con su caja en vista.
struct AnotacionVista : Anotacion {
    // Added beside the inherited rect, not in place of it. Assigning an AnotacionVista to a plain
    // Anotacion drops this member.
    Caja caja{};
};
using ResultadoBorrarTinta = std::pair<InfoDocumento, std::uint32_t>;
// Lo que entró al importar comentarios de un XFDF.
struct ResultadoImportarXfdf {
    InfoDocumento documento;
    std::uint32_t nuevos = 0, actualizados = 0, respuestas = 0, omitidos = 0;
    // Respuestas sin comentario al que responder (o en un ciclo) que entraron como notas.
    std::uint32_t sueltas = 0;
};
struct WidgetCampo {
    std::uint64_t pagina = 0;
    // Differs from CajaCampo in this member's name, rect against caja. Member names are the JSON
    // keys, so merging the two types would change the messages.
    Caja rect{};
    std::optional<std::string> estado_on;
};
struct CajaCampo {
    std::uint64_t pagina = 0;
    Caja caja{};
    std::optional<std::string> estado_on;
};
struct CampoVista {
    std::string nombre;
    TipoCampo tipo = TipoCampo::Texto;
    // A field without a value is distinct from one holding empty text.
    std::optional<std::string> valor;
    std::vector<std::string> opciones;
    // Lo que se muestra de cada opción de una lista o un desplegable, en el orden de `opciones`.
    std::vector<std::string> etiquetas;
    bool solo_lectura = false, obligatorio = false, multilinea = false;
    bool contrasena = false, seleccion_multiple = false;
    // No limit is an absent value, not 0, so test it before comparing lengths.
    std::optional<std::uint64_t> max_len;
    std::optional<std::string> info;
    std::vector<WidgetCampo> widgets;
    bool firmado = false;
    std::vector<CajaCampo> cajas;
};
struct InfoFormulario {
    std::vector<CampoVista> campos;
    bool tiene_xfa = false, xfa_dinamico = false;
};
struct CampoFirma {
    std::string nombre;
    bool firmado = false, obligatorio = false;
    std::vector<CajaCampo> cajas;
};
struct InfoSeguridad {
    bool protegido = false;
    std::optional<std::string> metodo;
    bool requiere_apertura = false;
    Permisos permisos;
    // The defaults describe a document without protection, where nothing is locked. Code that
    // reports a restricted one must clear permisos_desbloqueados itself.
    bool restringe = false, permisos_desbloqueados = true;
};
struct SelloArchivo {
    std::string tipo;
    Bytes datos, vista;
    float proporcion = 1;
};

// ------------------------------------------------------------ respuestas: conversión, firma, impresión

struct InfoCertificado {
    std::string origen, nombre, emisor, id;
    // Optional and signed, so a certificate with no known expiry is not confused with timestamp 0.
    std::optional<std::int64_t> caduca;
    std::string dn;
};
struct InformeFirma {
    std::string campo, tipo;
    std::optional<std::string> firmante, emisor, fecha, motivo, ubicacion, sello;
    // These start at false, so a check that was never carried out does not read as passed.
    bool integridad = false, firma_valida = false, cubre_documento = false;
    std::vector<std::string> cadena;
    bool cadena_confiable = false, ltv = false;
    std::string estado;
    std::vector<std::string> errores, avisos, cambios;
    // Además de `integridad` (correcta o no): "correcta", "alterada" o "no_comprobada", y por qué
    // no se pudo comprobar.
    std::string estado_integridad;
    std::optional<std::string> motivo_integridad;
    bool quitada = false;  // firmada en una revisión anterior y quitada o sustituida después
};
struct ResultadoFirma {
    InfoDocumento documento;
    std::optional<std::string> ltv;
};
struct PalabraDudosa {
    std::uint64_t pagina = 0;
    std::string texto;
    float confianza = 0;
    Caja caja{};
};
struct ResultadoOcr {
    InfoDocumento documento;
    // Page lists, not counts, so the reader can tell which pages were skipped.
    std::vector<std::uint64_t> paginas_procesadas, paginas_omitidas;
    std::uint64_t palabras = 0;
    float confianza_media = 0;
    std::vector<PalabraDudosa> dudosas;
};
struct ZonaCensura {
    std::uint64_t pagina = 0;
    std::vector<Caja> cajas;
    std::optional<std::string> texto;
};
struct InformeCensura {
    std::uint64_t glifos_eliminados = 0, operadores_eliminados_enteros = 0, imagenes_modificadas = 0,
                  imagenes_eliminadas = 0, trazados_eliminados = 0, anotaciones_eliminadas = 0;
    std::vector<std::string> avisos;
};
struct ResultadoCensura {
    InfoDocumento documento;
    InformeCensura informe;
};
struct ResultadoQuitarOculto {
    InfoDocumento documento;
    std::vector<std::string> eliminado;
};
struct InformeCompresion {
    // The sizes are unsigned, so compare them before subtracting: from 1000 to 1200, before minus
    // after would wrap to 18446744073709551416 instead of -200.
    std::uint64_t tamano_antes = 0, tamano_despues = 0, imagenes_reducidas = 0, imagenes_omitidas = 0;
};
struct ResultadoCompresion {
    InfoDocumento documento;
    InformeCompresion informe;
};
struct ArchivoComprimido {
    std::string origen, destino;
    InformeCompresion informe;
};
using LugarDiferencia = std::pair<std::uint64_t, std::vector<Caja>>;
struct Diferencia {
    TipoDiferencia tipo = TipoDiferencia::Insertado;
    std::string texto_antes, texto_despues;
    // Either side may be missing, as with inserted content, which has no place in the earlier
    // document. Check each one before use.
    std::optional<LugarDiferencia> antes, despues;
};
struct ResultadoComparacion {
    std::vector<Diferencia> cambios;
    // Totals stored beside the list and not computed from it; code that adds or removes entries in
    // cambios must update them too.
    std::uint64_t paginas_antes = 0, paginas_despues = 0, insertados = 0, eliminados = 0, sustituidos = 0,
                  visuales = 0;
};
struct RespuestaComparacion {
    ResultadoComparacion resultado;
    std::optional<InfoDocumento> antes, despues;
};
struct Impresora {
    std::string nombre;
    bool predeterminada = false;
    std::string estado;
};
struct Bandeja {
    std::string id, nombre;
};
struct CapacidadesImpresora {
    bool doble_cara = false, color = false;
    std::vector<Bandeja> bandejas;
    bool propiedades = true;
};
struct InfoActualizacion {
    bool tienda = false;
    std::string version, build;
    std::optional<std::string> notas;
    std::string actual, build_actual;
};
struct ProgresoActualizacion {
    std::uint64_t descargado = 0;
    // Absent when the size is unknown. A percentage needs both a present and a non-zero total.
    std::optional<std::uint64_t> total;
};

}  // namespace brevian::app
