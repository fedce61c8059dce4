/*
 * Turns a PDF into the bytes of an office format. The exportar overload that takes bytes opens the
 * PDF and delegates to the other, whose switch picks the format. RTF, DOCX, XLSX and HTML build a
 * ModeloDocumento first and hand it to their writer; PPTX goes to exportar_pptx with the same
 * arguments.
 */
#include "motor/oficina/exportar.hpp"

#include "motor/oficina/construir.hpp"
#include "motor/oficina/escritores.hpp"

namespace brevian::motor::oficina {

// The comparison is case-sensitive and takes no dot: "DOCX" and ".docx" both give nullopt.
std::optional<FormatoOficina> formato_oficina(std::string_view n) {
    if (n == "rtf") return FormatoOficina::Rtf;
    if (n == "docx") return FormatoOficina::Docx;
    if (n == "xlsx") return FormatoOficina::Xlsx;
    if (n == "pptx") return FormatoOficina::Pptx;
    if (n == "html") return FormatoOficina::Html;
    return std::nullopt;
}

Resultado<std::string> exportar_rtf(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o) {
    BRV_PROBAR(ModeloDocumento m, construir_modelo(pdf, objetos, o));
    // This writer returns a plain string, which converts to a successful Resultado; escribir_docx
    // and escribir_xlsx return their own Resultado, failures included.
    return escribir_rtf(m);
}

Resultado<std::string> exportar_docx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o) {
    BRV_PROBAR(ModeloDocumento m, construir_modelo(pdf, objetos, o));
    return escribir_docx(m);
}

Resultado<std::string> exportar_xlsx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o) {
    BRV_PROBAR(ModeloDocumento m, construir_modelo(pdf, objetos, o));
    return escribir_xlsx(m);
}

Resultado<std::string> exportar_html(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o) {
    BRV_PROBAR(ModeloDocumento m, construir_modelo(pdf, objetos, o));
    return escribir_html(m);
}

Resultado<std::string> exportar(FormatoOficina formato, const pdfium::Documento& pdf, const pdf::Documento* objetos,
                                const OpcionesModelo& opciones) {
    switch (formato) {
        case FormatoOficina::Rtf: return exportar_rtf(pdf, objetos, opciones);
        case FormatoOficina::Docx: return exportar_docx(pdf, objetos, opciones);
        case FormatoOficina::Xlsx: return exportar_xlsx(pdf, objetos, opciones);
        case FormatoOficina::Pptx: return exportar_pptx(pdf, objetos, opciones);
        case FormatoOficina::Html: return exportar_html(pdf, objetos, opciones);
    }
    // Reached only with a value outside the enumerators, for instance from a cast.
    return fallo("formato de exportación desconocido");
}

Resultado<std::string> exportar(FormatoOficina formato, const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                const std::optional<std::string>& contrasena, const OpcionesModelo& opciones) {
    BRV_PROBAR(PdfAbierto a, abrir_para_exportar(pdfium, std::move(bytes), contrasena));
    // The pointer refers to the inside of a, so a must live until the export returns; without an
    // object model it is null.
    return exportar(formato, a.pdf, a.objetos ? &*a.objetos : nullptr, opciones);
}

}  // namespace brevian::motor::oficina
