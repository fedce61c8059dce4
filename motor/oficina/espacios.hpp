// Espacios de nombres y tipos de relación de los paquetes de Office Open XML.
#pragma once

namespace brevian::motor::oficina::ns {

// Namespace of the [Content_Types].xml part, where an OPC package declares the media types of its
// parts.
inline constexpr const char* kTiposContenido = "http://schemas.openxmlformats.org/package/2006/content-types";
// For the root element of the .rels parts. It is not interchangeable with kRelaciones, which
// qualifies the r:id attributes inside the documents.
inline constexpr const char* kRelacionesPaquete = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kPropiedadesNucleo =
    "http://schemas.openxmlformats.org/package/2006/metadata/core-properties";
// This relationship type hangs from the package branch rather than the officeDocument one, so
// BRV_REL could not build it.
inline constexpr const char* kRelNucleo =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
// Dates such as dcterms:created belong here, while dc:title and dc:creator use kDublinCore. The
// dates also carry an xsi:type, which needs kXsi.
inline constexpr const char* kDublinCoreTerminos = "http://purl.org/dc/terms/";
inline constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kPropiedadesExtendidas =
    "http://schemas.openxmlformats.org/officeDocument/2006/extended-properties";
inline constexpr const char* kRelaciones = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// Tipos de relación: kRelaciones + "/" + nombre corto.
#define BRV_REL(nombre) "http://schemas.openxmlformats.org/officeDocument/2006/relationships/" nombre
// Adjacent string literals are joined during compilation, which is why the macro repeats the text
// of kRelaciones: a pointer constant cannot be concatenated this way.
inline constexpr const char* kRelExtendidas = BRV_REL("extended-properties");
inline constexpr const char* kRelDocumento = BRV_REL("officeDocument");
inline constexpr const char* kRelEstilos = BRV_REL("styles");
inline constexpr const char* kRelAjustes = BRV_REL("settings");
inline constexpr const char* kRelNumeracion = BRV_REL("numbering");
inline constexpr const char* kRelEncabezado = BRV_REL("header");
inline constexpr const char* kRelPie = BRV_REL("footer");
inline constexpr const char* kRelImagen = BRV_REL("image");
inline constexpr const char* kRelHoja = BRV_REL("worksheet");
inline constexpr const char* kRelPatron = BRV_REL("slideMaster");
inline constexpr const char* kRelDiseno = BRV_REL("slideLayout");
inline constexpr const char* kRelTema = BRV_REL("theme");
inline constexpr const char* kRelPropPresentacion = BRV_REL("presProps");
inline constexpr const char* kRelPropVista = BRV_REL("viewProps");
inline constexpr const char* kRelEstilosTabla = BRV_REL("tableStyles");
inline constexpr const char* kRelDiapositiva = BRV_REL("slide");
#undef BRV_REL
inline constexpr const char* kWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
// A picture in a DOCX nests three vocabularies: the inline or anchor frame from here, the graphic
// from kDibujo and the picture itself from kImagen.
inline constexpr const char* kWordDibujo = "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing";
inline constexpr const char* kDibujo = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kImagen = "http://schemas.openxmlformats.org/drawingml/2006/picture";
inline constexpr const char* kHoja = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kPresentacion = "http://schemas.openxmlformats.org/presentationml/2006/main";
// Goes in the uri attribute of a compatSetting in the Word settings, not on an element as its
// namespace.
inline constexpr const char* kCompatibilidadWord = "http://schemas.microsoft.com/office/word";

}  // namespace brevian::motor::oficina::ns
