// La tabla de las órdenes: nombre, tipo, argumentos (clave y forma, en orden de lectura)
// y manejador. Una orden con manejador nulo aún no tiene cuerpo: responde el aviso de
// función no disponible.
#include "src/actualizar/ordenes.hpp"
#include "src/comandos/despacho.hpp"
#include "src/conversion/ordenes.hpp"
#include "src/crear/ordenes.hpp"
#include "src/documentos/ordenes.hpp"
#include "src/edicion/imagenes.hpp"
#include "src/edicion/texto.hpp"
#include "src/firma/ordenes.hpp"
#include "src/imprimir/ordenes.hpp"
#include "src/revision/ordenes.hpp"
#include "src/servicios/ordenes.hpp"
#include "src/sincronas/ordenes.hpp"

namespace brevian::app {

namespace {

using namespace json;

using Doc = U32;                  // id de un documento abierto
using Idx = Indice;               // índice o cuenta
using Num = F32;                  // número
using Txt = Texto;
using OTxt = Opc<Texto>;
using Flag = Bool;
using Pags = Lista<Indice>;       // ListaPaginas
using OPags = Opc<Lista<Indice>>;
using CajaF = Fijo<F32, 4>;
using ParF = Fijo<F32, 2>;
using TernaF = Fijo<F32, 3>;
using Textos = Lista<Texto>;
using BytesF = json::Bytes;
// Marks an argument that arrives as a whole record of type T, so a command with many settings
// needs one key here instead of one per setting.
template <class T>
using R = Registro<T>;

// These two modes fill the first column. Synchronous rows do not go through the task group, so
// they suit short work; a handler that waits or computes for long belongs in a task row.
constexpr auto S = Modo::Sincrona;
constexpr auto T = Modo::Tarea;

// Pairs forms with keys by position: A<Txt, Txt, Flag> with "archivo", "texto", "salir" reads two
// texts and then a boolean. Neighbours of the same form can be swapped without a type error, so
// check the key order against the handler's parameters by hand.
template <class... Fs>
using A = Args<Fs...>;

// Builds the rows in one pass. Each fila call joins the mode, the public name, the argument list
// and the address of the handler. Names and keys are what callers send, so renaming one here
// breaks them even though the program still compiles; renaming a handler affects only its own row.
std::vector<Orden> construir() {
    namespace s = sincronas;
    namespace c = ordenes_crear;
    namespace rv = revision;
    namespace cv = conversion::ordenes;
    std::vector<Orden> o;
    // Equals the number of rows pushed below, 14 synchronous and 109 tasks. It only avoids
    // reallocation, so an added row still works if this number is left alone.
    o.reserve(123);

    // Síncronas.
    o.push_back(fila(S, "abrir_web", A<Txt>{{"url"}}, &s::abrir_web));
    // Takes no arguments, as do the other A<>{} rows: the braces stay because fila expects an
    // argument list even when it is empty.
    o.push_back(fila(S, "archivos_iniciales", A<>{}, &s::archivos_iniciales));
    o.push_back(fila(S, "autor_sistema", A<>{}, &s::autor_sistema));
    o.push_back(fila(S, "fin_prueba", A<Txt, Txt, Flag>{{"archivo", "texto", "salir"}}, &s::fin_prueba));
    o.push_back(fila(S, "info_archivos", A<Textos>{{"rutas"}}, &s::info_archivos));
    o.push_back(fila(S, "leer_prueba", A<Txt>{{"archivo"}}, &s::leer_prueba));
    o.push_back(fila(S, "ocr_idiomas", A<>{}, &s::ocr_idiomas));
    o.push_back(fila(S, "prueba_e2e", A<>{}, &s::prueba_e2e));
    o.push_back(fila(S, "prueba_vista", A<>{}, &s::prueba_vista));
    o.push_back(fila(S, "servicio_pendiente", A<Txt>{{"clave"}}, &s::servicio_pendiente));
    o.push_back(fila(S, "tiempo_arranque", A<>{}, &s::tiempo_arranque));

    // Documento e historial.
    o.push_back(fila(T, "abrir_pdf", A<Txt, OTxt>{{"ruta", "contrasena"}}, &ordenes_documento::abrir_pdf));
    o.push_back(fila(T, "info_documento", A<Doc>{{"id"}}, &ordenes_documento::info_documento));
    // Both the path and the overwrite flag are optional, so a call with just the id is complete as
    // far as the table is concerned.
    o.push_back(fila(T, "guardar", A<Doc, OTxt, Opc<Flag>>{{"id", "ruta", "sobrescribir"}}, &ordenes_documento::guardar));
    o.push_back(fila(T, "cerrar_documento", A<Doc>{{"id"}}, &ordenes_documento::cerrar_documento));
    o.push_back(fila(T, "deshacer", A<Doc>{{"id"}}, &ordenes_documento::deshacer));
    o.push_back(fila(T, "rehacer", A<Doc>{{"id"}}, &ordenes_documento::rehacer));
    o.push_back(fila(T, "texto_pagina", A<Doc, Idx>{{"id", "pagina"}}, &ordenes_documento::texto_pagina));
    o.push_back(fila(T, "buscar", A<Doc, Txt, Flag>{{"id", "consulta", "mayusculas"}}, &ordenes_documento::buscar));
    o.push_back(fila(T, "parrafos", A<Doc, Idx>{{"id", "pagina"}}, &edicion_texto::parrafos));
    // Here "caja" is three numbers, not the four of CajaF used by other commands with the same
    // key. Sending four would not match this form.
    o.push_back(fila(T, "editar_parrafo", A<Doc, Idx, Idx, Txt, Opc<TernaF>, OTxt>{{"id", "pagina", "indice", "texto", "caja", "alineacion"}},
                     &edicion_texto::editar_parrafo));
    o.push_back(fila(T, "firmas", A<Doc>{{"id"}}, &ordenes_documento::firmas));
    // Synchronous although its neighbours are tasks. Like the two recovery rows that follow, it
    // works without a document id; those two identify the recovery by a text key.
    o.push_back(fila(S, "recuperaciones", A<>{}, &ordenes_documento::recuperaciones));
    o.push_back(fila(T, "restaurar_recuperacion", A<Txt>{{"clave"}}, &ordenes_documento::restaurar_recuperacion));
    o.push_back(fila(S, "descartar_recuperacion", A<Txt>{{"clave"}}, &ordenes_documento::descartar_recuperacion));

    // Servicios de documento.
    o.push_back(fila(T, "girar_paginas", A<Doc, Pags, I64>{{"id", "paginas", "grados"}}, &servicios::girar_paginas));
    o.push_back(fila(T, "eliminar_paginas", A<Doc, Pags>{{"id", "paginas"}}, &servicios::eliminar_paginas));
    o.push_back(fila(T, "mover_paginas", A<Doc, Pags, Idx>{{"id", "paginas", "destino"}}, &servicios::mover_paginas));
    o.push_back(fila(T, "reordenar_paginas", A<Doc, Pags>{{"id", "orden"}}, &servicios::reordenar_paginas));
    // The source pages are optional here, whereas reemplazar_paginas requires its "paginasOrigen".
    // They refer to the file in "ruta", not to the open document.
    o.push_back(fila(T, "insertar_desde_archivo", A<Doc, Txt, OPags, Idx>{{"id", "ruta", "paginasOrigen", "posicion"}}, &servicios::insertar_desde_archivo));
    // Both values after the id share one form, so exchanging "posicion" and "referencia" would
    // compile and silently swap their meaning.
    o.push_back(fila(T, "insertar_en_blanco", A<Doc, Idx, Idx>{{"id", "posicion", "referencia"}}, &servicios::insertar_en_blanco));
    o.push_back(fila(T, "extraer_paginas", A<Doc, Pags, Txt, Flag>{{"id", "paginas", "ruta", "eliminar"}}, &servicios::extraer_paginas));
    o.push_back(fila(T, "reemplazar_paginas", A<Doc, Pags, Txt, Pags>{{"id", "paginas", "ruta", "paginasOrigen"}}, &servicios::reemplazar_paginas));
    // "modo" is plain text, so the table does not restrict its values. "n" and "cortes" are both
    // optional because which of them is needed depends on the mode; the handler has to cope with
    // either one missing.
    o.push_back(fila(T, "dividir", A<Doc, Txt, Opc<Idx>, OPags, Txt>{{"id", "modo", "n", "cortes", "carpeta"}}, &servicios::dividir));
    o.push_back(fila(T, "combinar_archivos", A<Textos>{{"rutas"}}, &servicios::combinar_archivos));
    // Reuses the four-number form of a box for the margins; the table fixes only the count, and
    // the order of the sides is settled by the handler.
    o.push_back(fila(T, "recortar_margenes", A<Doc, Pags, CajaF>{{"id", "paginas", "margenes"}}, &servicios::recortar_margenes));
    o.push_back(fila(T, "etiquetar_paginas", A<Doc, Lista<R<RangoEtiqueta>>>{{"id", "rangos"}}, &servicios::etiquetar_paginas));
    o.push_back(fila(T, "encabezado_pie", A<Doc, R<EncabezadoPie>>{{"id", "cfg"}}, &servicios::encabezado_pie));
    o.push_back(fila(T, "marca_agua", A<Doc, R<MarcaAgua>>{{"id", "cfg"}}, &servicios::marca_agua));
    // The colour is exactly three numbers and the opacity a separate one, so transparency is not a
    // fourth colour component. The page list may be left out.
    o.push_back(fila(T, "fondo", A<Doc, TernaF, Num, OPags>{{"id", "color", "opacidad", "paginas"}}, &servicios::fondo));
    // Takes a list, so several kinds of layer can be removed in one call. Each entry must be a
    // value of TipoCapa, unlike free text.
    o.push_back(fila(T, "quitar_capas", A<Doc, Lista<Enum<TipoCapa>>>{{"id", "tipos"}}, &servicios::quitar_capas));
    o.push_back(fila(T, "capas_presentes", A<Doc>{{"id"}}, &servicios::capas_presentes));
    o.push_back(fila(T, "marcadores_documento", A<Doc>{{"id"}}, &servicios::marcadores_documento));
    o.push_back(fila(T, "fijar_marcadores", A<Doc, Lista<R<Marcador>>>{{"id", "marcadores"}}, &servicios::fijar_marcadores));
    o.push_back(fila(T, "adjuntos_documento", A<Doc>{{"id"}}, &servicios::adjuntos_documento));
    o.push_back(fila(T, "agregar_adjunto", A<Doc, Txt, OTxt>{{"id", "ruta", "descripcion"}}, &servicios::agregar_adjunto));
    // An attachment is chosen by its name rather than by a position, here and in exportar_adjunto,
    // so the reference does not shift when another one is removed.
    o.push_back(fila(T, "quitar_adjunto", A<Doc, Txt>{{"id", "nombre"}}, &servicios::quitar_adjunto));
    o.push_back(fila(T, "exportar_adjunto", A<Doc, Txt, Txt>{{"id", "nombre", "ruta"}}, &servicios::exportar_adjunto));
    o.push_back(fila(T, "propiedades_documento", A<Doc>{{"id"}}, &servicios::propiedades_documento));
    // Four optional texts in a row: each property may be omitted on its own, and the compiler
    // cannot notice if two of them change places.
    o.push_back(fila(T, "fijar_propiedades", A<Doc, OTxt, OTxt, OTxt, OTxt>{{"id", "titulo", "autor", "asunto", "palabras"}}, &servicios::fijar_propiedades));

    // Revisión.
    o.push_back(fila(T, "anotaciones", A<Doc>{{"id"}}, &rv::anotaciones));
    o.push_back(fila(T, "agregar_anotacion", A<Doc, R<NuevaAnotacion>>{{"id", "nueva"}}, &rv::agregar_anotacion));
    // The longest argument list, with ten keys. The image comes as bytes inside the call rather
    // than as a path, and the colour, caption, subject and content may be missing while the author
    // may not.
    o.push_back(fila(T, "agregar_sello_imagen",
                     A<Doc, Idx, CajaF, Txt, BytesF, OTxt, Opc<TernaF>, Txt, OTxt, OTxt>{
                         {"id", "pagina", "caja", "tipo", "datos", "leyenda", "color", "autor", "asunto", "contenido"}},
                     &rv::agregar_sello_imagen));
    o.push_back(fila(T, "sello_desde_archivo", A<Txt>{{"ruta"}}, &rv::sello_desde_archivo));
    // Annotations are referred to by text throughout this group, not by index, so "anotacion" must
    // not be given the Idx form.
    o.push_back(fila(T, "responder_anotacion", A<Doc, Txt, Txt, Txt>{{"id", "anotacion", "autor", "texto"}}, &rv::responder_anotacion));
    o.push_back(fila(T, "estado_anotacion", A<Doc, Txt, Txt, Txt>{{"id", "anotacion", "autor", "estado"}}, &rv::estado_anotacion));
    o.push_back(fila(T, "texto_anotacion", A<Doc, Txt, Txt>{{"id", "anotacion", "contenido"}}, &rv::texto_anotacion));
    // One record of changes goes with a list of annotations, so the same change set is meant for
    // every annotation listed.
    o.push_back(fila(T, "propiedades_anotaciones", A<Doc, Textos, R<CambiosAnotacion>>{{"id", "anotaciones", "cambios"}}, &rv::propiedades_anotaciones));
    o.push_back(fila(T, "eliminar_anotacion", A<Doc, Txt>{{"id", "anotacion"}}, &rv::eliminar_anotacion));
    // The lines are a list of four-number boxes: text spanning three lines arrives as three boxes
    // under "lineas", with one replacement text for all of them.
    o.push_back(fila(T, "reemplazar_texto", A<Doc, Idx, Lista<CajaF>, Txt, Opc<TernaF>, Txt>{{"id", "pagina", "lineas", "texto", "color", "autor"}}, &rv::reemplazar_texto));
    o.push_back(fila(T, "borrar_tinta", A<Doc, Idx, Lista<ParF>, Num>{{"id", "pagina", "puntos", "radio"}}, &rv::borrar_tinta));
    // The page is optional, so the handler must be ready for a call that names only the document.
    o.push_back(fila(T, "aplanar_anotaciones", A<Doc, Opc<Idx>>{{"id", "pagina"}}, &rv::aplanar_anotaciones));
    o.push_back(fila(T, "exportar_xfdf", A<Doc, Txt>{{"id", "ruta"}}, &rv::exportar_xfdf));
    o.push_back(fila(T, "importar_xfdf", A<Doc, Txt>{{"id", "ruta"}}, &rv::importar_xfdf));
    o.push_back(fila(T, "formulario", A<Doc>{{"id"}}, &rv::formulario));
    o.push_back(fila(T, "campos_firma", A<Doc>{{"id"}}, &rv::campos_firma));
    // The values are a list of two-text pairs rather than an object. A list keeps its order and
    // can hold the same first text twice, so the handler sees both entries.
    o.push_back(fila(T, "rellenar_campos", A<Doc, Lista<Tupla<Txt, Txt>>>{{"id", "valores"}}, &rv::rellenar_campos));
    o.push_back(fila(T, "borrar_formulario", A<Doc>{{"id"}}, &rv::borrar_formulario));
    o.push_back(fila(T, "crear_campo", A<Doc, R<CampoNuevoVista>>{{"id", "campo"}}, &rv::crear_campo));
    o.push_back(fila(T, "eliminar_campo", A<Doc, Txt>{{"id", "nombre"}}, &rv::eliminar_campo));
    o.push_back(fila(T, "aplanar_formulario", A<Doc>{{"id"}}, &rv::aplanar_formulario));
    o.push_back(fila(T, "exportar_datos_formulario", A<Doc, Txt>{{"id", "ruta"}}, &rv::exportar_datos_formulario));
    o.push_back(fila(T, "importar_datos_formulario", A<Doc, Txt>{{"id", "ruta"}}, &rv::importar_datos_formulario));
    o.push_back(fila(T, "estado_seguridad", A<Doc>{{"id"}}, &rv::estado_seguridad));
    // Two similar keys with different forms: "permisosContrasena" is a text, while "permisos" is
    // the record of what is allowed.
    o.push_back(fila(T, "proteger_documento", A<Doc, Txt, Txt, R<Permisos>>{{"id", "apertura", "permisosContrasena", "permisos"}}, &rv::proteger_documento));
    o.push_back(fila(T, "quitar_seguridad", A<Doc>{{"id"}}, &rv::quitar_seguridad));
    o.push_back(fila(T, "desbloquear_permisos", A<Doc, Txt>{{"id", "contrasena"}}, &rv::desbloquear_permisos));
    o.push_back(fila(T, "exportar_texto", A<Doc, Txt>{{"id", "ruta"}}, &rv::exportar_texto));
    // The format is limited to the values of FormatoImagen, unlike the free text in
    // exportar_oficina. The destination is a folder, since several pages give several images.
    o.push_back(fila(T, "exportar_imagenes", A<Doc, Txt, Enum<FormatoImagen>, Num, OPags>{{"id", "carpeta", "formato", "dpi", "paginas"}}, &rv::exportar_imagenes));

    // Edición y creación.
    o.push_back(fila(T, "parrafo_rico", A<Doc, Idx, Idx>{{"id", "pagina", "indice"}}, &edicion_texto::parrafo_rico));
    // Differs from editar_parrafo in taking a list of styled runs instead of one text, and in its
    // optional line spacing. "caja" is again three numbers.
    o.push_back(fila(T, "editar_parrafo_rico",
                     A<Doc, Idx, Idx, Lista<R<TramoVista>>, Opc<TernaF>, OTxt, Opc<Num>>{
                         {"id", "pagina", "indice", "tramos", "caja", "alineacion", "interlineado"}},
                     &edicion_texto::editar_parrafo_rico));
    // The optional width sits between required arguments, which works because every value has its
    // own key; the list need not put optional ones last.
    o.push_back(fila(T, "texto_anadir",
                     A<Doc, Idx, Num, Num, Opc<Num>, Txt, R<EstiloNuevo>, OTxt, Opc<Num>>{
                         {"id", "pagina", "x", "base", "ancho", "texto", "estilo", "alineacion", "interlineado"}},
                     &edicion_texto::texto_anadir));
    o.push_back(fila(T, "fuentes_edicion", A<Doc, Idx>{{"id", "pagina"}}, &edicion_texto::fuentes_edicion));
    o.push_back(fila(T, "objetos_edicion", A<Doc, Idx>{{"id", "pagina"}}, &imagenes::objetos_edicion));
    // Box and point are both optional and have different sizes, four numbers against two, so the
    // placement can be given either way or left to the handler.
    o.push_back(fila(T, "imagen_anadir", A<Doc, Idx, Txt, Opc<CajaF>, Opc<ParF>>{{"id", "pagina", "ruta", "caja", "punto"}}, &imagenes::imagen_anadir));
    // The operation uses a form of its own, FormaOpImagen, instead of a record like most
    // structured arguments.
    o.push_back(fila(T, "imagen_editar", A<Doc, Idx, Idx, FormaOpImagen>{{"id", "pagina", "indice", "op"}}, &imagenes::imagen_editar));
    o.push_back(fila(T, "enlace_crear", A<Doc, Idx, CajaF, FormaDe_t<Destino>>{{"id", "pagina", "caja", "destino"}}, &rv::enlace_crear));
    // Box and destination are optional here but required in enlace_crear: an edit can send just
    // the part that changes. The link is found by page and index.
    o.push_back(fila(T, "enlace_modificar",
                     A<Doc, Idx, Idx, Opc<CajaF>, Opc<FormaDe_t<Destino>>>{{"id", "pagina", "indice", "caja", "destino"}},
                     &rv::enlace_modificar));
    o.push_back(fila(T, "enlace_borrar", A<Doc, Idx, Idx>{{"id", "pagina", "indice"}}, &rv::enlace_borrar));
    o.push_back(fila(T, "agregar_marca", A<Doc, Idx, Num, Num, Num, Enum<Marca>, Txt>{{"id", "pagina", "x", "y", "tam", "marca", "autor"}}, &c::agregar_marca));
    // Strokes are nested lists: a signature of two strokes with three points each is a list of two
    // lists, each holding three pairs.
    o.push_back(fila(T, "agregar_firma_trazos", A<Doc, Idx, Lista<Lista<ParF>>, TernaF, Txt>{{"id", "pagina", "trazos", "color", "autor"}}, &c::agregar_firma_trazos));
    o.push_back(fila(T, "agregar_firma_imagen", A<Doc, Idx, CajaF, BytesF, Txt>{{"id", "pagina", "caja", "imagen", "autor"}}, &c::agregar_firma_imagen));
    o.push_back(fila(T, "mover_anotacion", A<Doc, Txt, Num, Num>{{"id", "anotacion", "dx", "dy"}}, &c::mover_anotacion));
    o.push_back(fila(T, "caja_contenido", A<Doc, Idx>{{"id", "pagina"}}, &edicion_texto::caja_contenido));
    // The level is optional here but required in comprimir_archivos, which has no "opciones"
    // record to take its place.
    o.push_back(fila(T, "comprimir", A<Doc, Opc<U8>, Opc<R<OpcionesOptimizar>>>{{"id", "nivel", "opciones"}}, &c::comprimir));
    o.push_back(fila(T, "comprimir_archivos", A<Textos, U8>{{"rutas", "nivel"}}, &c::comprimir_archivos));
    o.push_back(fila(T, "crear_en_blanco", A<Num, Num>{{"ancho", "alto"}}, &c::crear_en_blanco));
    o.push_back(fila(T, "crear_desde_imagenes", A<Textos>{{"rutas"}}, &c::crear_desde_imagenes));

    // Conversión, censura, OCR y firma.
    o.push_back(fila(T, "comparar_archivos", A<Txt, Txt, Flag, Flag>{{"antes", "despues", "soloTexto", "anotar"}}, &cv::comparar_archivos));
    // Synchronous while comparar_archivos is a task, so a cancel request does not have to wait for
    // a task thread. It takes no argument, so it cannot single out one comparison.
    o.push_back(fila(S, "comparacion_cancelar", A<>{}, &cv::comparacion_cancelar));
    o.push_back(fila(T, "examinar_oculto", A<Doc>{{"id"}}, &cv::examinar_oculto));
    o.push_back(fila(T, "quitar_oculto", A<Doc, R<OpcionesOculto>>{{"id", "opciones"}}, &cv::quitar_oculto));
    o.push_back(fila(T, "exportar_oficina", A<Doc, Txt, Txt, OPags, Flag>{{"id", "formato", "ruta", "paginas", "imagenes"}}, &cv::exportar_oficina));
    // The text is optional because the search can rest on the list of patterns alone; the list
    // itself must be present, even if empty.
    o.push_back(fila(T, "censura_buscar",
                     A<Doc, OTxt, Lista<Enum<Patron>>, Flag, Flag>{{"id", "texto", "patrones", "mayusculas", "palabrasCompletas"}},
                     &cv::censura_buscar));
    o.push_back(fila(T, "censura_marcar", A<Doc, Lista<R<ZonaVista>>, R<AparienciaCensura>, Txt>{{"id", "zonas", "apariencia", "autor"}}, &cv::censura_marcar));
    o.push_back(fila(T, "censura_marcadas", A<Doc>{{"id"}}, &cv::censura_marcadas));
    o.push_back(fila(T, "censura_aplicar", A<Doc>{{"id"}}, &cv::censura_aplicar));
    o.push_back(fila(T, "ocr_reconocer", A<Doc, Txt, OPags, Flag, Opc<Num>>{{"id", "idiomas", "paginas", "forzar", "ppp"}}, &cv::ocr_reconocer));
    o.push_back(fila(T, "ocr_quitar", A<Doc>{{"id"}}, &cv::ocr_quitar));
    o.push_back(fila(T, "certificados_sistema", A<>{}, &firma_ordenes::certificados_sistema));
    o.push_back(fila(T, "certificado_archivo", A<Txt, Txt>{{"ruta", "contrasena"}}, &firma_ordenes::certificado_archivo));
    // "px" is written as U32 although Doc is the same type, because it is not a document id. This
    // command takes no document: the data to show comes in the "datos" record.
    o.push_back(fila(T, "vista_apariencia_firma",
                     A<R<AparienciaPeticion>, R<DatosVista>, Num, Num, U32>{{"apariencia", "datos", "ancho", "alto", "px"}},
                     &firma_ordenes::vista_apariencia_firma));
    o.push_back(fila(T, "firmar_certificado", A<Doc, R<PeticionFirma>>{{"id", "peticion"}}, &firma_ordenes::firmar_certificado));
    o.push_back(fila(T, "sellar_documento", A<Doc, Txt>{{"id", "tsa"}}, &firma_ordenes::sellar_documento));
    o.push_back(fila(T, "aceptar_fin_certificacion", A<Doc>{{"id"}}, &firma_ordenes::aceptar_fin_certificacion));
    // "enLinea" must be sent but "sistema" may be omitted, so callers that leave it out depend on
    // the handler's default.
    o.push_back(fila(T, "validar_firmas", A<Doc, Textos, Flag, Opc<Flag>>{{"id", "raices", "enLinea", "sistema"}}, &firma_ordenes::validar_firmas));

    // Impresión y actualizaciones.
    o.push_back(fila(T, "impresoras", A<>{}, &imprimir::impresoras));
    o.push_back(fila(T, "capacidades_impresora", A<Txt>{{"nombre"}}, &imprimir::capacidades_impresora));
    o.push_back(fila(T, "propiedades_impresora", A<Txt>{{"nombre"}}, &imprimir::propiedades_impresora));
    o.push_back(fila(T, "componer_impresion", A<Doc, R<OpcionesImpresion>>{{"id", "opciones"}}, &imprimir::componer_impresion));
    o.push_back(fila(T, "enviar_impresion", A<Doc, R<Envio>>{{"id", "envio"}}, &imprimir::enviar_impresion));
    o.push_back(fila(T, "actualizacion_buscar", A<>{}, &ordenes_actualizar::actualizacion_buscar));
    // Receives no version or address: the update commands share the pending one through
    // pendiente(), so a search is expected to come before this.
    o.push_back(fila(T, "actualizacion_instalar", A<Opc<Flag>>{{"reiniciar"}}, &ordenes_actualizar::actualizacion_instalar));
    return o;
}

}  // namespace

// Built on the first call and shared afterwards. Initialisation of a local static is thread-safe,
// so simultaneous first calls still build a single table.
const Tabla& tabla_comandos() {
    static const Tabla t(construir());
    return t;
}

}  // namespace brevian::app
