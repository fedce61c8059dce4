// Descripción JSON de cada registro y enumeración de registros.hpp: una sola vez, para
// leer y para escribir.
#pragma once

#include "src/protocolo/registros.hpp"

namespace brevian::app::json {

// ------------------------------------------------------------ enumeraciones

#define BRV_NOMBRES(E, ...)                                                           \
    template <>                                                                       \
    struct NombresEnum<E> {                                                           \
        static constexpr std::array nombres = {__VA_ARGS__};                          \
    }

using namespace std::string_view_literals;

// The array holds only texts, so a name's position is its sole link with a value: "Nota" is 0 and
// "Sello" is 17. Reordering or inserting in the middle shifts the ones after it. The sv suffix
// makes the deduced element a string_view rather than a const char*.
BRV_NOMBRES(TipoAnotacion, "Nota"sv, "Resaltado"sv, "Subrayado"sv, "Tachado"sv, "Ondulado"sv, "Insercion"sv,
            "CuadroTexto"sv, "Llamada"sv, "Maquina"sv, "Dibujo"sv, "Linea"sv, "Flecha"sv, "Rectangulo"sv,
            "Elipse"sv, "Poligono"sv, "Nube"sv, "Polilinea"sv, "Sello"sv);
// "Nube" is also a name of TipoAnotacion. They do not clash, because each enumeration has its own
// specialisation.
BRV_NOMBRES(EstiloLinea, "Continuo"sv, "Discontinuo"sv, "Nube"sv);
// The reversed arrows, "FlechaAbiertaInv" and "FlechaCerradaInv", sit at 7 and 8, not next to
// their plain versions at 4 and 5.
BRV_NOMBRES(Extremo, "Ninguno"sv, "Cuadrado"sv, "Circulo"sv, "Rombo"sv, "FlechaAbierta"sv, "FlechaCerrada"sv,
            "Tope"sv, "FlechaAbiertaInv"sv, "FlechaCerradaInv"sv, "Barra"sv);
// "Circulo" is 3 here and 2 in Extremo, so a number taken from one table must not be used with the
// other.
BRV_NOMBRES(Marca, "Cruz"sv, "Verificacion"sv, "Punto"sv, "Circulo"sv, "Linea"sv);
// "Texto" here names a kind of field; the variants of GeoTexto and GeometriaTexto use the same
// text in descriptions of their own.
BRV_NOMBRES(TipoCampo, "Texto"sv, "Casilla"sv, "Opcion"sv, "Combo"sv, "Lista"sv, "Boton"sv, "Firma"sv);
BRV_NOMBRES(Patron, "Correo"sv, "Telefono"sv, "DniNie"sv, "Iban"sv, "Tarjeta"sv);
// "MarcaAgua" as a kind of layer is only a name, separate from the MarcaAgua record described
// further down.
BRV_NOMBRES(TipoCapa, "Encabezado"sv, "Pie"sv, "MarcaAgua"sv, "Fondo"sv);
BRV_NOMBRES(CambiosPermitidos, "Ninguno"sv, "Paginas"sv, "Formularios"sv, "Comentarios"sv, "Todos"sv);
// The spelling is part of the JSON: the page has to send and expect "BajaResolucion" exactly so.
BRV_NOMBRES(Impresion, "No"sv, "BajaResolucion"sv, "AltaResolucion"sv);
BRV_NOMBRES(FormatoImagen, "Png"sv, "Jpeg"sv, "Tiff"sv);
// These texts are in the singular, while the counters of ResultadoComparacion use plural field
// names; they are different strings.
BRV_NOMBRES(TipoDiferencia, "Insertado"sv, "Eliminado"sv, "Sustituido"sv, "Visual"sv);

#undef BRV_NOMBRES

// ------------------------------------------------------------ variantes con datos

#define BRV_UNIDAD(A, N)                                                   \
    template <>                                                            \
    struct Descripcion<A> {                                                \
        static constexpr std::string_view variante = N;                    \
        static constexpr FormaVariante forma_variante = FormaVariante::Unidad; \
    }
// For a variant that wraps a single member called valor. Both its form and the pointer to it are
// derived from A::valor, so changing the member's type changes the JSON with no edit here, and a
// type without that member does not compile.
#define BRV_VALOR(A, N)                                                    \
    template <>                                                            \
    struct Descripcion<A> {                                                \
        static constexpr std::string_view variante = N;                    \
        static constexpr FormaVariante forma_variante = FormaVariante::Valor; \
        using valor = FormaDe<decltype(A::valor)>::tipo;                   \
        static constexpr auto miembro = &A::valor;                         \
    }

// Carries no data, so only the name is described.
BRV_UNIDAD(GeoRectangulo, "Rectangulo");
// The Geo types and the Geometria types below share several variant names, but they are two
// separate families: this one has "Lineas" where the other has "Cuadrilateros" and "Vertices".
BRV_VALOR(GeoLineas, "Lineas");
BRV_VALOR(GeoTrazos, "Trazos");
template <>
struct Descripcion<GeoSegmento> {
    // A variant of form Registro has fields of its own, so it needs a name as a record as well as
    // one as a variant. Both hold the same text and should be changed together.
    static constexpr std::string_view variante = "Segmento", nombre = "Segmento";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    // The macros are not used for these types because none of them covers a variant with named
    // fields.
    static constexpr auto campos = std::make_tuple(req("inicio", &GeoSegmento::inicio), req("fin", &GeoSegmento::fin));
};
template <>
struct Descripcion<GeoTexto> {
    static constexpr std::string_view variante = "Texto", nombre = "Texto";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    // llamada is the only optional field of this variant; texto and tamano are declared with req.
    static constexpr auto campos = std::make_tuple(req("texto", &GeoTexto::texto), req("tamano", &GeoTexto::tamano),
                                                   opc("llamada", &GeoTexto::llamada));
};
template <>
struct Descripcion<GeoSello> {
    static constexpr std::string_view variante = "Sello", nombre = "Sello";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    static constexpr auto campos = std::make_tuple(req("texto", &GeoSello::texto));
};

// Of the three destinations, this one and DestinoOtro wrap a single value, while DestinoPagina is
// a record with named fields.
BRV_VALOR(DestinoUrl, "Url");
template <>
struct Descripcion<DestinoPagina> {
    static constexpr std::string_view variante = "Pagina", nombre = "Pagina";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    // Page and position travel apart, and arriba may be missing without affecting pagina.
    static constexpr auto campos =
        std::make_tuple(req("pagina", &DestinoPagina::pagina), opc("arriba", &DestinoPagina::arriba));
};
BRV_VALOR(DestinoOtro, "Otro");

// Starts the second family of geometries. Names such as "Rectangulo" and "Trazos" are repeated on
// purpose of the format: the C++ type selects the description, not the text.
BRV_UNIDAD(GeometriaRectangulo, "Rectangulo");
BRV_VALOR(GeometriaCuadrilateros, "Cuadrilateros");
BRV_VALOR(GeometriaTrazos, "Trazos");
template <>
struct Descripcion<GeometriaSegmento> {
    static constexpr std::string_view variante = "Segmento", nombre = "Segmento";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    // Same two fields as GeoSegmento, but the pointers are to another type, so a change in one
    // family has to be carried over to the other by hand.
    static constexpr auto campos =
        std::make_tuple(req("inicio", &GeometriaSegmento::inicio), req("fin", &GeometriaSegmento::fin));
};
BRV_VALOR(GeometriaVertices, "Vertices");
template <>
struct Descripcion<GeometriaTexto> {
    static constexpr std::string_view variante = "Texto", nombre = "Texto";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    // Keeps the same JSON keys as GeoTexto: texto, tamano and the optional llamada.
    static constexpr auto campos = std::make_tuple(req("texto", &GeometriaTexto::texto),
                                                   req("tamano", &GeometriaTexto::tamano),
                                                   opc("llamada", &GeometriaTexto::llamada));
};
template <>
struct Descripcion<GeometriaSello> {
    static constexpr std::string_view variante = "Sello", nombre = "Sello";
    static constexpr FormaVariante forma_variante = FormaVariante::Registro;
    static constexpr auto campos = std::make_tuple(req("texto", &GeometriaSello::texto));
};

#undef BRV_UNIDAD
#undef BRV_VALOR

// Operación de imagen: etiqueta interna `tipo`, con sus propios textos de fallo.
struct FormaOpImagen {
    using tipo = OpImagen;
    // Takes the object or the array form and returns the failure inside Dec instead of throwing.
    static Dec<OpImagen> leer(const Json& v);
    // Writes only the object form, which leer accepts back.
    static void escribir(Escritor& e, const OpImagen& op);
};
// Makes OpImagen use the handwritten form instead of one built from a Descripcion. A
// specialisation must be declared before its first use, so it has to stay above whatever asks for
// FormaDe<OpImagen>.
template <>
struct FormaDe<OpImagen> { using tipo = FormaOpImagen; };

// ------------------------------------------------------------ registros

#define BRV_REGISTRO(T, N, ...)                                    \
    template <>                                                    \
    struct Descripcion<T> {                                        \
        using R = T;                                               \
        static constexpr std::string_view nombre = N;              \
        static constexpr auto campos = std::make_tuple(__VA_ARGS__); \
    }

// Peticiones.
BRV_REGISTRO(EstiloNuevo, "EstiloNuevo", req("familia", &R::familia), req("tam", &R::tam),
             req("negrita", &R::negrita), req("cursiva", &R::cursiva), req("subrayado", &R::subrayado),
             req("color", &R::color));
// R is the alias that BRV_REGISTRO declares for the record being described. A misspelt member does
// not compile, but a misspelt JSON key does, and would only show up when exchanging data. Note
// that fuente goes through def, while modelo and familia go through opc.
BRV_REGISTRO(EstiloTramo, "EstiloTramo", req("negrita", &R::negrita), req("cursiva", &R::cursiva),
             req("subrayado", &R::subrayado), req("color", &R::color), req("tam", &R::tam),
             opc("modelo", &R::modelo), opc("familia", &R::familia), def("fuente", &R::fuente));
// Nests one record inside another: estilo brings its own description, so a change to EstiloTramo
// also reaches the JSON of each tramo.
BRV_REGISTRO(TramoVista, "TramoVista", req("texto", &R::texto), req("estilo", &R::estilo));
// imagen and logotipo use opc_fin although they sit in the middle of the list; the helper is
// chosen field by field and does not follow from the position.
BRV_REGISTRO(AparienciaPeticion, "AparienciaPeticion", req("grafico", &R::grafico), opc_fin("imagen", &R::imagen),
             req("mostrar_nombre", &R::mostrar_nombre), req("mostrar_fecha", &R::mostrar_fecha),
             req("mostrar_motivo", &R::mostrar_motivo), req("mostrar_ubicacion", &R::mostrar_ubicacion),
             req("mostrar_dn", &R::mostrar_dn), req("mostrar_version", &R::mostrar_version),
             req("etiquetas", &R::etiquetas), opc_fin("logotipo", &R::logotipo), req("direccion", &R::direccion),
             req("zona_minutos", &R::zona_minutos));
// Of the four fields only nombre is declared with req; dn uses def and the other two opc.
BRV_REGISTRO(DatosVista, "DatosVista", req("nombre", &R::nombre), def("dn", &R::dn), opc("motivo", &R::motivo),
             opc("ubicacion", &R::ubicacion));
// Mixes the two optional helpers: most optional fields use opc, but campo and apariencia use
// opc_fin. Keep the one each field has, since they are different functions.
BRV_REGISTRO(PeticionFirma, "PeticionFirma", req("origen", &R::origen), req("id", &R::id),
             opc("contrasena", &R::contrasena), req("pagina", &R::pagina), opc("caja", &R::caja),
             opc("motivo", &R::motivo), opc("ubicacion", &R::ubicacion), opc("tsa", &R::tsa), req("ltv", &R::ltv),
             opc("certificar", &R::certificar), req("aspecto", &R::aspecto), opc("imagen", &R::imagen),
             opc("nombre", &R::nombre), opc_fin("campo", &R::campo), opc_fin("apariencia", &R::apariencia));
// What a new annotation needs comes with req, apart from color; from opacidad onwards the styling
// fields use opc_fin. Compare CambiosAnotacion, where the same keys use opc.
BRV_REGISTRO(NuevaAnotacion, "NuevaAnotacion", req("pagina", &R::pagina), req("tipo", &R::tipo),
             req("caja", &R::caja), req("geometria", &R::geometria), opc("color", &R::color),
             req("contenido", &R::contenido), req("autor", &R::autor), opc_fin("opacidad", &R::opacidad),
             opc_fin("grosor", &R::grosor), opc_fin("estilo", &R::estilo), opc_fin("relleno", &R::relleno),
             opc_fin("extremos", &R::extremos), opc_fin("asunto", &R::asunto));
// opciones, tamano, multilinea and obligatorio are declared with req whatever the value of tipo,
// so the page has to send them for each kind of field.
BRV_REGISTRO(CampoNuevoVista, "CampoNuevoVista", req("nombre", &R::nombre), req("tipo", &R::tipo),
             req("pagina", &R::pagina), req("caja", &R::caja), req("opciones", &R::opciones),
             req("tamano", &R::tamano), req("multilinea", &R::multilinea), req("obligatorio", &R::obligatorio));
// Has the same three keys as ZonaCensura, but it is a separate type on the request side; a change
// to the shape must be made in both.
BRV_REGISTRO(ZonaVista, "ZonaVista", req("pagina", &R::pagina), req("cajas", &R::cajas), opc("texto", &R::texto));
// Only paginas is optional here; the layout fields must be given even when they keep their usual
// values.
BRV_REGISTRO(OpcionesImpresion, "OpcionesImpresion", opc("paginas", &R::paginas),
             req("subconjunto", &R::subconjunto), req("orden_inverso", &R::orden_inverso), req("modo", &R::modo),
             req("por_hoja", &R::por_hoja), req("poster", &R::poster), req("papel", &R::papel),
             req("orientacion", &R::orientacion), req("contenido", &R::contenido));
// color and bandeja are the only fields not declared with req.
BRV_REGISTRO(Envio, "Envio", req("impresora", &R::impresora), req("copias", &R::copias),
             req("intercalar", &R::intercalar), req("caras", &R::caras), req("sin_escala", &R::sin_escala),
             req("titulo", &R::titulo), opc_fin("color", &R::color), opc_fin("bandeja", &R::bandeja));
// The record's name in JSON terms is "Cambios", not that of the C++ type. None of its fields is
// declared with req, so {"grosor": 2} is enough to describe a change. sin_relleno is a field apart
// from relleno and the only one declared with def.
BRV_REGISTRO(CambiosAnotacion, "Cambios", opc("color", &R::color), opc("relleno", &R::relleno),
             def("sin_relleno", &R::sin_relleno), opc("opacidad", &R::opacidad), opc("grosor", &R::grosor),
             opc("estilo", &R::estilo), opc("extremos", &R::extremos), opc("autor", &R::autor),
             opc("asunto", &R::asunto), opc("bloqueada", &R::bloqueada), opc("tamano", &R::tamano));
// Named "Apariencia", shorter than its C++ type. It is unrelated to AparienciaPeticion, which has
// different fields.
BRV_REGISTRO(AparienciaCensura, "Apariencia", req("relleno", &R::relleno), opc("texto", &R::texto),
             req("tamano", &R::tamano));
// The only optional field is paginas, the same key and helper as in EncabezadoPie and
// OpcionesImpresion.
BRV_REGISTRO(MarcaAgua, "MarcaAgua", req("texto", &R::texto), req("tamano", &R::tamano), req("color", &R::color),
             req("opacidad", &R::opacidad), req("rotacion", &R::rotacion), req("delante", &R::delante),
             req("negrita", &R::negrita), opc("paginas", &R::paginas));
// inicio names the 64-bit form explicitly instead of leaving it to be deduced. RangoEtiqueta has a
// field with the same key that does not.
BRV_REGISTRO(Bates, "Bates", req("prefijo", &R::prefijo), req("sufijo", &R::sufijo),
             req<U64>("inicio", &R::inicio), req("digitos", &R::digitos));
// bates is optional inside the header, so a header without numbering leaves it out rather than
// sending an empty one.
BRV_REGISTRO(EncabezadoPie, "EncabezadoPie", req("arriba", &R::arriba), req("abajo", &R::abajo),
             req("tamano", &R::tamano), req("color", &R::color), req("negrita", &R::negrita),
             req("margenes", &R::margenes), opc("paginas", &R::paginas), opc("bates", &R::bates));
// The form of estilo is spelt out as an optional Caracter, so the member's C++ type alone does not
// decide how it is read and written.
BRV_REGISTRO(RangoEtiqueta, "RangoEtiqueta", req("desde", &R::desde), opc<Opc<Caracter>>("estilo", &R::estilo),
             req("prefijo", &R::prefijo), req("inicio", &R::inicio));
// A record that contains itself: hijos is a list of Marcador, named explicitly here. Nesting
// follows the data, so a bookmark with no children has an empty list, and hijos is declared with
// req even then.
BRV_REGISTRO(Marcador, "Marcador", req("titulo", &R::titulo), opc("pagina", &R::pagina), opc("y", &R::y),
             req("abierto", &R::abierto), req<Lista<Registro<Marcador>>>("hijos", &R::hijos));
// Shares the name "Opciones" with OpcionesOptimizar. That is possible because descriptions are
// found by C++ type and this text does not have to be unique. All ten switches are declared with
// req.
BRV_REGISTRO(OpcionesOculto, "Opciones", req("metadatos", &R::metadatos), req("adjuntos", &R::adjuntos),
             req("marcadores", &R::marcadores), req("comentarios", &R::comentarios),
             req("formularios", &R::formularios), req("javascript_y_acciones", &R::javascript_y_acciones),
             req("enlaces", &R::enlaces), req("capas_ocultas", &R::capas_ocultas),
             req("datos_privados", &R::datos_privados), req("miniaturas", &R::miniaturas));
// Second record named "Opciones"; a message that quotes only that name does not tell which of the
// two it means.
BRV_REGISTRO(OpcionesOptimizar, "Opciones", req("dpi", &R::dpi), req("calidad_jpeg", &R::calidad_jpeg),
             req("quitar_miniaturas", &R::quitar_miniaturas), req("quitar_javascript", &R::quitar_javascript),
             req("quitar_metadatos", &R::quitar_metadatos));
// impresion and cambios are separate fields from the two switches copiar and accesibilidad.
BRV_REGISTRO(Permisos, "Permisos", req("impresion", &R::impresion), req("cambios", &R::cambios),
             req("copiar", &R::copiar), req("accesibilidad", &R::accesibilidad));

// Respuestas: documento y texto.
BRV_REGISTRO(InfoPagina, "InfoPagina", req("ancho", &R::ancho), req("alto", &R::alto),
             opc("etiqueta", &R::etiqueta));
// deshacer and rehacer are optional, as is ruta; modificado, protegido and restringido are always
// part of the description with req.
BRV_REGISTRO(InfoDocumento, "InfoDocumento", req("id", &R::id), req("nombre", &R::nombre), opc("ruta", &R::ruta),
             req("paginas", &R::paginas), req("revision", &R::revision), req("modificado", &R::modificado),
             opc("deshacer", &R::deshacer), opc("rehacer", &R::rehacer), req("protegido", &R::protegido),
             req("restringido", &R::restringido));
// The characters and their boxes travel as two separate fields instead of one list of pairs, so
// whoever fills them has to keep them in step.
BRV_REGISTRO(TextoPagina, "TextoPagina", req("chars", &R::chars), req("cajas", &R::cajas));
// inicio and largo locate the match, and cajas and extracto accompany it in the same record.
BRV_REGISTRO(Coincidencia, "Coincidencia", req("pagina", &R::pagina), req("inicio", &R::inicio),
             req("largo", &R::largo), req("cajas", &R::cajas), req("extracto", &R::extracto));
BRV_REGISTRO(MarcoParrafo, "MarcoParrafo", req("izq", &R::izq), req("der", &R::der), req("base", &R::base),
             req("fondo", &R::fondo), req("alineacion", &R::alineacion), req("sangria", &R::sangria),
             req("renglones", &R::renglones));
// marco is a field of its own next to caja, tam and the rest; the measurements of MarcoParrafo are
// not mixed into this level.
BRV_REGISTRO(ParrafoVista, "ParrafoVista", req("indice", &R::indice), req("texto", &R::texto),
             req("caja", &R::caja), req("tam", &R::tam), req("fuente", &R::fuente), req("negrita", &R::negrita),
             req("lineas", &R::lineas), req("interlineado", &R::interlineado), req("marco", &R::marco),
             req("afin", &R::afin));
// Both the original font and the one used are reported, besides the sustituida mark; motivo is the
// only optional field.
BRV_REGISTRO(ResultadoEdicionTexto, "ResultadoEdicionTexto", req("documento", &R::documento),
             req("fuente_original", &R::fuente_original), req("fuente_usada", &R::fuente_usada),
             req("sustituida", &R::sustituida), opc("motivo", &R::motivo),
             req("glifos_ausentes", &R::glifos_ausentes), req("lineas_antes", &R::lineas_antes),
             req("lineas_despues", &R::lineas_despues), req("avisos", &R::avisos));
// Unlike ResultadoEdicionTexto it has a single fuente and no avisos, so the page cannot treat the
// two answers alike.
BRV_REGISTRO(ResultadoTextoNuevo, "ResultadoTextoNuevo", req("documento", &R::documento),
             req("fuente", &R::fuente), req("sustituida", &R::sustituida), req("lineas", &R::lineas));
BRV_REGISTRO(FuenteDocumento, "FuenteDocumento", req("nombre", &R::nombre), req("modelo", &R::modelo),
             req("negrita", &R::negrita), req("cursiva", &R::cursiva));
BRV_REGISTRO(FuentesEdicion, "FuentesEdicion", req("documento", &R::documento), req("libres", &R::libres));
// filtro may be missing; the size in pixels, ancho_px and alto_px, is separate from caja.
BRV_REGISTRO(ColocacionImagen, "ColocacionImagen", req("indice", &R::indice), req("caja", &R::caja),
             req("ancho_px", &R::ancho_px), req("alto_px", &R::alto_px), req("en_linea", &R::en_linea),
             opc("filtro", &R::filtro), req("mascara", &R::mascara));
BRV_REGISTRO(Enlace, "Enlace", req("indice", &R::indice), req("caja", &R::caja), req("destino", &R::destino));
// afin is given once for the whole answer, beside both lists.
BRV_REGISTRO(ObjetosEdicion, "ObjetosEdicion", req("afin", &R::afin), req("imagenes", &R::imagenes),
             req("enlaces", &R::enlaces));
BRV_REGISTRO(FirmaResumen, "FirmaResumen", opc("motivo", &R::motivo), opc("fecha", &R::fecha),
             req("bytes", &R::bytes));
// fecha_ms needs the 64-bit form: a count of milliseconds such as 1700000000000 is far above the
// 32-bit limit of 4294967295.
BRV_REGISTRO(CopiaRecuperacion, "CopiaRecuperacion", req("clave", &R::clave), req("nombre", &R::nombre),
             opc("ruta", &R::ruta), req<U64>("fecha_ms", &R::fecha_ms));
// bytes is declared with req even though existe may be false, whereas modificado_ms can be
// missing. Its form wraps U64 in Opc, the optional counterpart of the req<U64> beside it.
BRV_REGISTRO(InfoArchivo, "InfoArchivo", req("ruta", &R::ruta), req("existe", &R::existe),
             req<U64>("bytes", &R::bytes), opc<Opc<U64>>("modificado_ms", &R::modificado_ms));
// The descriptive texts and the two dates are optional; version_pdf, paginas and cifrado are not.
BRV_REGISTRO(PropiedadesDocumento, "PropiedadesDocumento", opc("titulo", &R::titulo), opc("autor", &R::autor),
             opc("asunto", &R::asunto), opc("palabras_clave", &R::palabras_clave), opc("creador", &R::creador),
             opc("productor", &R::productor), opc("creacion", &R::creacion),
             opc("modificacion", &R::modificacion), req("version_pdf", &R::version_pdf),
             req("paginas", &R::paginas), req("cifrado", &R::cifrado));
// tamano is a 64-bit number here, whereas the tamano of records such as MarcaAgua leaves its form
// to the member's type.
BRV_REGISTRO(Adjunto, "Adjunto", req("nombre", &R::nombre), opc("descripcion", &R::descripcion),
             req<U64>("tamano", &R::tamano));

// Respuestas: revisión. Las respuestas a una anotación anidan sin `caja`.
#define BRV_CAMPOS_ANOTACION                                                                                   \
    req("id", &Anotacion::id), req("pagina", &Anotacion::pagina), req("tipo", &Anotacion::tipo),             \
        req("rect", &Anotacion::rect), req("color", &Anotacion::color), opc("relleno", &Anotacion::relleno), \
        req("opacidad", &Anotacion::opacidad), req("grosor", &Anotacion::grosor),                             \
        req("autor", &Anotacion::autor), req("contenido", &Anotacion::contenido),                             \
        opc("asunto", &Anotacion::asunto), opc("fecha", &Anotacion::fecha),                                   \
        req("bloqueada", &Anotacion::bloqueada), req("geometria", &Anotacion::geometria),                     \
        opc("responde_a", &Anotacion::responde_a), opc("estado", &Anotacion::estado),                         \
        req<Lista<Registro<Anotacion>>>("respuestas", &Anotacion::respuestas),                                \
        req("estilo", &Anotacion::estilo), req("extremos", &Anotacion::extremos),                             \
        opc("intencion", &Anotacion::intencion)
// Uses the shared field list as it is. respuestas contains Anotacion again, so the form is named
// explicitly and replies can have replies.
template <>
struct Descripcion<Anotacion> {
    static constexpr std::string_view nombre = "Anotacion";
    static constexpr auto campos = std::make_tuple(BRV_CAMPOS_ANOTACION);
};
// Adds caja after the shared fields. The pointers in the list are to members of Anotacion, so they
// only work here if AnotacionVista has it as a base. A field added to the macro appears in both
// descriptions.
template <>
struct Descripcion<AnotacionVista> {
    static constexpr std::string_view nombre = "AnotacionVista";
    static constexpr auto campos = std::make_tuple(BRV_CAMPOS_ANOTACION, req("caja", &AnotacionVista::caja));
};
#undef BRV_CAMPOS_ANOTACION
// Here respuestas is a result of the import and is deduced from the member, unlike the list of the
// same name in an annotation.
BRV_REGISTRO(ResultadoImportarXfdf, "ResultadoImportarXfdf", req("documento", &R::documento),
             req("nuevos", &R::nuevos), req("actualizados", &R::actualizados), req("respuestas", &R::respuestas),
             req("omitidos", &R::omitidos), req("sueltas", &R::sueltas));

// Differs from CajaCampo in one key: rect here, caja there.
BRV_REGISTRO(WidgetCampo, "WidgetCampo", req("pagina", &R::pagina), req("rect", &R::rect),
             opc("estado_on", &R::estado_on));
BRV_REGISTRO(CajaCampo, "CajaCampo", req("pagina", &R::pagina), req("caja", &R::caja),
             opc("estado_on", &R::estado_on));
// Carries both widgets and cajas, two fields that are described separately. valor, max_len and
// info are the optional ones.
BRV_REGISTRO(CampoVista, "CampoVista", req("nombre", &R::nombre), req("tipo", &R::tipo), opc("valor", &R::valor),
             req("opciones", &R::opciones), req("etiquetas", &R::etiquetas), req("solo_lectura", &R::solo_lectura),
             req("obligatorio", &R::obligatorio), req("multilinea", &R::multilinea),
             req("contrasena", &R::contrasena), req("seleccion_multiple", &R::seleccion_multiple),
             opc("max_len", &R::max_len),
             opc("info", &R::info), req("widgets", &R::widgets), req("firmado", &R::firmado),
             req("cajas", &R::cajas));
BRV_REGISTRO(InfoFormulario, "InfoFormulario", req("campos", &R::campos), req("tiene_xfa", &R::tiene_xfa),
             req("xfa_dinamico", &R::xfa_dinamico));
// Its four keys also appear in CampoVista with the same names.
BRV_REGISTRO(CampoFirma, "CampoFirma", req("nombre", &R::nombre), req("firmado", &R::firmado),
             req("obligatorio", &R::obligatorio), req("cajas", &R::cajas));
// metodo is optional, but permisos is declared with req, so it has to be filled in for unprotected
// documents too.
BRV_REGISTRO(InfoSeguridad, "InfoSeguridad", req("protegido", &R::protegido), opc("metodo", &R::metodo),
             req("requiere_apertura", &R::requiere_apertura), req("permisos", &R::permisos),
             req("restringe", &R::restringe), req("permisos_desbloqueados", &R::permisos_desbloqueados));
BRV_REGISTRO(SelloArchivo, "SelloArchivo", req("tipo", &R::tipo), req("datos", &R::datos), req("vista", &R::vista),
             req("proporcion", &R::proporcion));

// Respuestas: conversión, firma, impresión y actualizaciones.
BRV_REGISTRO(InfoCertificado, "InfoCertificado", req("origen", &R::origen), req("nombre", &R::nombre),
             req("emisor", &R::emisor), req("id", &R::id), opc("caduca", &R::caduca), req("dn", &R::dn));
// integridad and estado_integridad are two different fields, and so are motivo and
// motivo_integridad; take care not to cross them. The reasons are optional, the verdict fields are
// not.
BRV_REGISTRO(InformeFirma, "InformeFirma", req("campo", &R::campo), req("tipo", &R::tipo),
             opc("firmante", &R::firmante), opc("emisor", &R::emisor), opc("fecha", &R::fecha),
             opc("motivo", &R::motivo), opc("ubicacion", &R::ubicacion), opc("sello", &R::sello),
             req("integridad", &R::integridad), req("firma_valida", &R::firma_valida),
             req("cubre_documento", &R::cubre_documento), req("cadena", &R::cadena),
             req("cadena_confiable", &R::cadena_confiable), req("ltv", &R::ltv), req("estado", &R::estado),
             req("errores", &R::errores), req("avisos", &R::avisos), req("cambios", &R::cambios),
             req("estado_integridad", &R::estado_integridad), opc("motivo_integridad", &R::motivo_integridad),
             req("quitada", &R::quitada));
// ltv is optional here, while in InformeFirma and PeticionFirma the same key is declared with req.
BRV_REGISTRO(ResultadoFirma, "ResultadoFirma", req("documento", &R::documento), opc("ltv", &R::ltv));
BRV_REGISTRO(PalabraDudosa, "PalabraDudosa", req("pagina", &R::pagina), req("texto", &R::texto),
             req("confianza", &R::confianza), req("caja", &R::caja));
// Pages processed and pages skipped are separate fields, and dudosas accompanies the average
// confidence.
BRV_REGISTRO(ResultadoOcr, "ResultadoOcr", req("documento", &R::documento),
             req("paginas_procesadas", &R::paginas_procesadas), req("paginas_omitidas", &R::paginas_omitidas),
             req("palabras", &R::palabras), req("confianza_media", &R::confianza_media),
             req("dudosas", &R::dudosas));
// Answer-side twin of ZonaVista, with the same keys and the same optional texto.
BRV_REGISTRO(ZonaCensura, "ZonaCensura", req("pagina", &R::pagina), req("cajas", &R::cajas),
             opc("texto", &R::texto));
BRV_REGISTRO(InformeCensura, "InformeCensura", req("glifos_eliminados", &R::glifos_eliminados),
             req("operadores_eliminados_enteros", &R::operadores_eliminados_enteros),
             req("imagenes_modificadas", &R::imagenes_modificadas),
             req("imagenes_eliminadas", &R::imagenes_eliminadas),
             req("trazados_eliminados", &R::trazados_eliminados),
             req("anotaciones_eliminadas", &R::anotaciones_eliminadas), req("avisos", &R::avisos));
// Nests the report under informe instead of flattening its counters next to documento.
BRV_REGISTRO(ResultadoCensura, "ResultadoCensura", req("documento", &R::documento), req("informe", &R::informe));
BRV_REGISTRO(ResultadoQuitarOculto, "ResultadoQuitarOculto", req("documento", &R::documento),
             req("eliminado", &R::eliminado));
// The four fields name the 64-bit form explicitly, both the sizes and the image counts.
BRV_REGISTRO(InformeCompresion, "InformeCompresion", req<U64>("tamano_antes", &R::tamano_antes),
             req<U64>("tamano_despues", &R::tamano_despues), req<U64>("imagenes_reducidas", &R::imagenes_reducidas),
             req<U64>("imagenes_omitidas", &R::imagenes_omitidas));
BRV_REGISTRO(ResultadoCompresion, "ResultadoCompresion", req("documento", &R::documento),
             req("informe", &R::informe));
// Uses the same key informe as ResultadoCompresion, but has origen and destino in place of
// documento.
BRV_REGISTRO(ArchivoComprimido, "ArchivoComprimido", req("origen", &R::origen), req("destino", &R::destino),
             req("informe", &R::informe));
// The two texts are declared with req and the two positions with opc, so a difference found on one
// side only can leave the other position out while its text stays in the JSON.
BRV_REGISTRO(Diferencia, "Diferencia", req("tipo", &R::tipo), req("texto_antes", &R::texto_antes),
             req("texto_despues", &R::texto_despues), opc("antes", &R::antes), opc("despues", &R::despues));
BRV_REGISTRO(ResultadoComparacion, "ResultadoComparacion", req("cambios", &R::cambios),
             req("paginas_antes", &R::paginas_antes), req("paginas_despues", &R::paginas_despues),
             req("insertados", &R::insertados), req("eliminados", &R::eliminados),
             req("sustituidos", &R::sustituidos), req("visuales", &R::visuales));
// Wraps the comparison instead of extending it: the counters are one level down, under resultado.
// These antes and despues are not those of Diferencia.
BRV_REGISTRO(RespuestaComparacion, "RespuestaComparacion", req("resultado", &R::resultado),
             opc("antes", &R::antes), opc("despues", &R::despues));
BRV_REGISTRO(Impresora, "Impresora", req("nombre", &R::nombre), req("predeterminada", &R::predeterminada),
             req("estado", &R::estado));
BRV_REGISTRO(Bandeja, "Bandeja", req("id", &R::id), req("nombre", &R::nombre));
// propiedades and bandejas are declared with req, so a printer with no trays is described with an
// empty list rather than a missing key.
BRV_REGISTRO(CapacidadesImpresora, "CapacidadesImpresora", req("doble_cara", &R::doble_cara),
             req("color", &R::color), req("bandejas", &R::bandejas), req("propiedades", &R::propiedades));
// version and build come in pairs with actual and build_actual; only notas may be missing.
BRV_REGISTRO(InfoActualizacion, "InfoActualizacion", req("tienda", &R::tienda), req("version", &R::version),
             req("build", &R::build), opc("notas", &R::notas), req("actual", &R::actual),
             req("build_actual", &R::build_actual));
// total is optional because a download's size may not be known in advance, so the page must not
// divide by it without checking. Both fields use 64 bits.
BRV_REGISTRO(ProgresoActualizacion, "ProgresoActualizacion", req<U64>("descargado", &R::descargado),
             opc<Opc<U64>>("total", &R::total));

#undef BRV_REGISTRO

}  // namespace brevian::app::json
