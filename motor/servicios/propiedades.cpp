/*
 * Reads a PDF's Info dictionary into a plain structure, and edits it while keeping the catalogue's
 * XMP packet in step with it. The byte forms load a document and hand over to the forms that take
 * an open one. An edit changes Info first, then rescues the creator tool and creation date from
 * the old packet, builds a new packet from what Info now holds, and finally points the catalogue
 * at it. That order matters, because the new packet is read back from the edited Info and the old
 * one must be parsed before its link is replaced.
 */
#include "motor/servicios/propiedades.hpp"

#include <cctype>

#include "motor/servicios/catalogo.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/xml.hpp"

namespace brevian::motor {

namespace {

// Cuts by fixed offsets, so the input needs the "D:" prefix and all 14 digits, 16 characters in
// total; anything shorter comes back unchanged. "D:20240131120500Z" gives "2024-01-31T12:05:00Z".
// The final Z is added whatever follows the digits, so the time passed in must already be UTC.
std::string fecha_xmp(std::string_view f) {
    if (f.size() < 16) return std::string(f);
    std::string r;
    r.reserve(20);
    r.append(f.substr(2, 4)).append("-").append(f.substr(6, 2)).append("-");
    r.append(f.substr(8, 2)).append("T").append(f.substr(10, 2)).append(":");
    r.append(f.substr(12, 2)).append(":").append(f.substr(14, 2)).append("Z");
    return r;
}

// Fecha XMP de una fecha PDF "D:AAAAMMDDhhmmss+hh'mm'" con las partes que tenga; nada si no
// empieza por un año.
std::optional<std::string> fecha_xmp_de_pdf(std::string_view f) {
    if (f.starts_with("D:")) f.remove_prefix(2);
    // n counts the leading digits, at most 14, and so decides how much of the date exists.
    std::size_t n = 0;
    while (n < f.size() && n < 14 && std::isdigit(static_cast<unsigned char>(f[n]))) ++n;
    if (n < 4) return std::nullopt;
    std::string r(f.substr(0, 4));
    static constexpr const char* kSeparadores[] = {"-", "-", "T", ":", ":"};
    // Each pair of digits after the year takes the next separator. With "202401311230", n is 12
    // and the loop adds "-01", "-31", "T12" and ":30". The cap of 14 digits means at most five
    // pairs, which is the length of kSeparadores; a leftover odd digit is dropped.
    for (std::size_t i = 4, k = 0; i + 2 <= n; i += 2, ++k) r.append(kSeparadores[k]).append(f.substr(i, 2));
    if (n < 12) return r;  // sin hora no hay zona
    f.remove_prefix(n);
    if (f.starts_with("Z")) {
        r += "Z";
    } else if (f.size() >= 3 && (f[0] == '+' || f[0] == '-') && std::isdigit(static_cast<unsigned char>(f[1])) &&
               std::isdigit(static_cast<unsigned char>(f[2]))) {
        // "+02'30'" becomes "+02:30", and a bare "+02" becomes "+02:00". A date with neither Z nor
        // a valid offset is returned without a zone.
        r.append(f.substr(0, 3)).append(":");
        f.remove_prefix(3);
        if (f.starts_with("'")) f.remove_prefix(1);
        bool minutos = f.size() >= 2 && std::isdigit(static_cast<unsigned char>(f[0])) &&
                       std::isdigit(static_cast<unsigned char>(f[1]));
        r.append(minutos ? f.substr(0, 2) : "00");
    }
    return r;
}

// xmp:CreatorTool y xmp:CreateDate del paquete que había, como elemento o como atributo de
// rdf:Description (con cualquier prefijo).
struct DelPaquete final : xml::Receptor {
    std::optional<std::string> herramienta, creacion;
    // Points at the field whose element is being read, or is null when the text is of no interest.
    // It aims inside this same object, so an instance must not be copied in the middle of a parse.
    std::optional<std::string>* abierto = nullptr;
    std::string texto_abierto;
    std::optional<std::string>* destino(std::string_view nombre) {
        auto local = xml::nombre_local(nombre);
        if (local == "CreatorTool") return &herramienta;
        if (local == "CreateDate") return &creacion;
        return nullptr;
    }
    void inicio(std::string_view nombre, const std::vector<xml::Atributo>& atributos) override {
        // The first value found wins, both here and for elements. Attributes are looked at on
        // every element, without checking which one carries them.
        for (const auto& a : atributos)
            if (auto* d = destino(a.nombre); d && !*d) *d = a.valor;
        // A nested element also passes through here, so it resets the target and discards the text
        // gathered for its parent.
        abierto = destino(nombre);
        if (abierto && *abierto) abierto = nullptr;
        texto_abierto.clear();
    }
    // Appends, so text delivered in several pieces is joined before fin stores it.
    void texto(std::string_view datos) override {
        if (abierto) texto_abierto += datos;
    }
    void fin(std::string_view, bool) override {
        if (abierto) *abierto = texto_abierto;
        abierto = nullptr;
    }
};

}  // namespace

// Takes raw text and escapes the five descriptive values and the creation date itself; escaping
// them beforehand would double it. The author string goes whole into a single list item, even if
// it names several people.
std::string paquete_xmp(std::string_view titulo, std::string_view autor, std::string_view asunto,
                        std::string_view palabras_clave, std::string_view fecha_pdf,
                        std::string_view herramienta, std::string_view creacion) {
    std::string fecha = fecha_xmp(fecha_pdf);
    std::string p;
    p += "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n";
    p += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
         "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
    p += "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
         "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
    // Una propiedad vacía (quitada) no se escribe: ni en Info ni aquí queda como vacía.
    if (!titulo.empty())
        p += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapar_xml_xmp(titulo) +
             "</rdf:li></rdf:Alt></dc:title>\n";
    if (!autor.empty()) p += "<dc:creator><rdf:Seq><rdf:li>" + escapar_xml_xmp(autor) + "</rdf:li></rdf:Seq></dc:creator>\n";
    if (!asunto.empty())
        p += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + escapar_xml_xmp(asunto) +
             "</rdf:li></rdf:Alt></dc:description>\n";
    if (!palabras_clave.empty()) p += "<pdf:Keywords>" + escapar_xml_xmp(palabras_clave) + "</pdf:Keywords>";
    p += "<pdf:Producer>Brevian</pdf:Producer>";
    if (!herramienta.empty()) p += "<xmp:CreatorTool>" + escapar_xml_xmp(herramienta) + "</xmp:CreatorTool>";
    if (!creacion.empty()) p += "<xmp:CreateDate>" + escapar_xml_xmp(creacion) + "</xmp:CreateDate>";
    p += "<xmp:ModifyDate>" + fecha + "</xmp:ModifyDate>";
    p += "<xmp:MetadataDate>" + fecha + "</xmp:MetadataDate>\n";
    p += "</rdf:Description></rdf:RDF></x:xmpmeta>\n";
    p += "<?xpacket end=\"w\"?>";
    return p;
}

Resultado<PropiedadesDocumento> leer_propiedades(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    return leer_propiedades(doc);
}

Resultado<PropiedadesDocumento> leer_propiedades(const pdf::Documento& doc) {
    PropiedadesDocumento p;
    p.titulo = leer_campo_info(doc, "Title");
    p.autor = leer_campo_info(doc, "Author");
    p.asunto = leer_campo_info(doc, "Subject");
    p.palabras_clave = leer_campo_info(doc, "Keywords");
    p.creador = leer_campo_info(doc, "Creator");
    p.productor = leer_campo_info(doc, "Producer");
    p.creacion = leer_campo_info(doc, "CreationDate");
    p.modificacion = leer_campo_info(doc, "ModDate");
    p.version_pdf = doc.version;
    p.paginas = doc.num_paginas();
    // Reports only that the trailer has an Encrypt entry.
    p.cifrado = doc.trailer.contiene("Encrypt");
    return p;
}

Resultado<std::string> escribir_propiedades(std::string_view bytes,
                                            const std::optional<std::string>& titulo,
                                            const std::optional<std::string>& autor,
                                            const std::optional<std::string>& asunto,
                                            const std::optional<std::string>& palabras_clave) {
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return escribir_propiedades(d, titulo, autor, asunto, palabras_clave); });
}

Resultado<void> escribir_propiedades(pdf::Documento& doc, const std::optional<std::string>& titulo,
                                            const std::optional<std::string>& autor,
                                            const std::optional<std::string>& asunto,
                                            const std::optional<std::string>& palabras_clave) {

    // Without a usable reference in the trailer, a new empty dictionary is added and linked, so
    // the rest of the function has a single case to handle.
    std::optional<pdf::IdObjeto> id_info;
    if (const pdf::Objeto* i = doc.trailer.obtener("Info")) id_info = i->como_referencia();
    if (!id_info) {
        id_info = doc.anadir(pdf::Diccionario{});
        doc.trailer.fijar("Info", pdf::Objeto(*id_info));
    }
    BRV_PROBAR_VACIO(doc.obtener(*id_info));
    pdf::Objeto* obj_info = doc.objeto_mut(*id_info);
    if (!obj_info || !obj_info->es_diccionario())
        return fallo("el diccionario de información ({} {}) no es un diccionario",
                     id_info->numero, id_info->generacion);
    // This reference points into an object owned by the document. Its last use, through directo,
    // comes before the packet is added with anadir; keep that order when adding steps.
    pdf::Diccionario& info = *obj_info->como_diccionario();

    const std::pair<const char*, const std::optional<std::string>*> campos[] = {
        {"Title", &titulo}, {"Author", &autor}, {"Subject", &asunto}, {"Keywords", &palabras_clave}};
    for (const auto& [clave, valor] : campos) {
        if (!*valor) continue;
        if ((*valor)->empty())
            info.quitar(clave);
        else
            info.fijar(clave, codificar_texto_pdf(**valor));
    }
    // Taken once and used for both ModDate and the packet, so the two dates agree.
    std::string fecha = fecha_pdf_ahora();
    info.fijar("ModDate", pdf::Objeto::literal(fecha));
    info.fijar("Producer", pdf::Objeto::literal("Brevian"));

    // A missing or undecodable entry becomes an empty string, which paquete_xmp then leaves out.
    auto directo = [&](const char* clave) {
        const pdf::Objeto* v = info.obtener(clave);
        return v ? decodificar_texto_pdf(*v).value_or("") : std::string();
    };
    // Lo que el usuario no toca sigue: la herramienta que lo creó y la fecha de creación, del
    // paquete que había o, si no las tenía, de Info.
    DelPaquete viejo;
    // Each step may fail without failing the edit: viejo simply stays empty and Info supplies the
    // values. The limit passed for the unpacked data is 16 << 20, or 16,777,216 bytes.
    if (const pdf::Diccionario* cat = doc.catalogo())
        if (const pdf::Objeto* m = cat->obtener("Metadata"))
            if (const pdf::Objeto* o = doc.resolver(*m); o && o->es_flujo())
                if (auto datos = doc.datos_planos(*o->como_flujo(), std::size_t{16} << 20))
                    (void)xml::leer(*datos, viejo);  // un paquete roto no da nada
    std::string herramienta = viejo.herramienta.value_or(directo("Creator"));
    // The packet's date is already in XMP form and is kept as it is, while the one from Info is
    // converted: "D:20240131" gives "2024-01-31". A value present but empty in the packet still
    // counts as found, so Info is not consulted and the element is omitted.
    std::string creacion = viejo.creacion ? *viejo.creacion : fecha_xmp_de_pdf(directo("CreationDate")).value_or("");
    std::string xmp = paquete_xmp(directo("Title"), directo("Author"), directo("Subject"),
                                  directo("Keywords"), fecha, herramienta, creacion);

    pdf::Diccionario dm;
    dm.fijar("Type", pdf::Objeto::nombre("Metadata"));
    dm.fijar("Subtype", pdf::Objeto::nombre("XML"));
    pdf::Flujo flujo(std::move(dm), std::string());
    flujo.fijar_datos(std::move(xmp));
    // The packet goes into a new object, and the previous stream is not modified here.
    pdf::IdObjeto id_meta = doc.anadir(std::move(flujo));

    // The catalogue is fetched once the last object has been added, so nothing is inserted between
    // obtaining this pointer and using it.
    BRV_PROBAR(pdf::Diccionario * cat, servicios::catalogo_mut(doc));
    cat->fijar("Metadata", pdf::Objeto(id_meta));
    return {};
}

}  // namespace brevian::motor
