/*
 * Signs a PDF, or stamps it with a document time stamp, through an incremental update. Both paths
 * reserve an object number, prepare a field that uses it and put there a dictionary with a gap.
 * The file is then written and its ByteRange fixed, and only after that are the bytes around the
 * gap digested or stamped and the result inserted into it. That order is essential: any other
 * change to the bytes after the digest would break the signature.
 */
#include "motor/firma/firmar.hpp"

#include <map>

#include "motor/firma/cms.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/firma/huecos.hpp"
#include "motor/firma/objetos_pdf.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::firma {

namespace {

using Entradas = std::vector<std::pair<std::string, pdf::Objeto>>;

// Copia un valor del documento de la apariencia con sus referencias a los números nuevos;
// una referencia a algo que no es de ese documento queda en null.
pdf::Objeto renumerar(const pdf::Objeto& o, const std::map<pdf::IdObjeto, pdf::IdObjeto>& nuevos) {
    if (auto r = o.como_referencia()) {
        auto it = nuevos.find(*r);
        return it == nuevos.end() ? pdf::Objeto() : pdf::Objeto(it->second);
    }
    // Arrays and dictionaries are copied recursively, because a reference can sit at any depth.
    if (const pdf::Array* a = o.como_array()) {
        pdf::Array c;
        c.reserve(a->size());
        for (const auto& e : *a) c.push_back(renumerar(e, nuevos));
        return pdf::Objeto(std::move(c));
    }
    auto copiar_dic = [&](const pdf::Diccionario& d) {
        pdf::Diccionario c;
        for (const auto& [k, v] : d) c.anadir(k, renumerar(v, nuevos));
        return c;
    };
    // Only the dictionary of a stream can hold references; its data is copied as it is.
    if (const pdf::Flujo* f = o.como_flujo()) return pdf::Objeto(pdf::Flujo(copiar_dic(f->dic), f->datos));
    if (o.es_diccionario()) return pdf::Objeto(copiar_dic(*o.como_diccionario()));
    return o;
}

// Also true for an empty text, so an empty name counts as no name.
bool solo_blancos(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size())
        if (!motor::utf8::es_espacio(motor::utf8::siguiente(s, i))) return false;
    return true;
}

std::string_view nombre_docmdp(AlgoritmoResumen a) {
    if (a == AlgoritmoResumen::Sha256) return "SHA256";
    if (a == AlgoritmoResumen::Sha384) return "SHA384";
    return "SHA512";
}

}  // namespace

Resultado<std::string> firmar_pdf(std::string_view bytes, const Firmante& firmante, const OpcionesFirma& op) {
    BRV_PROBAR(ActualizacionIncremental u, abrir_actualizacion(bytes));
    // Without an explicit choice, a P-384 key signs with SHA-384 and the other key types with
    // SHA-256.
    const AlgoritmoResumen alg =
        op.algoritmo ? *op.algoritmo
                     : (firmante.tipo_clave() == TipoClave::P384 ? AlgoritmoResumen::Sha384 : AlgoritmoResumen::Sha256);
    // Taken once, so the visible date and the M entry tell the same moment.
    const auto cuando = op.fecha.value_or(std::chrono::system_clock::now());

    // Collected before the new field is prepared, so it describes just the signatures that were
    // already there.
    const auto previas = firmas_del_documento(u.documento);
    if (op.certificar != 0 && !previas.empty()) return fallo("no se puede certificar un documento que ya tiene firmas");
    // Una certificación de nivel 1 no admite cambios: otra firma la rompería, salvo que el
    // usuario ya lo haya aceptado.
    for (const auto& f : previas) {
        // The first certification found decides and ends the search; ordinary signatures are
        // skipped. Levels other than 1 let the new signature through.
        TipoFirma t = leer_docmdp(f.diccionario);
        if (t.clase != TipoFirma::Certificacion) continue;
        if (t.nivel == 1 && !op.romper_certificacion)
            return fallo("el documento está certificado sin permitir cambios: otra firma invalidaría la certificación");
        break;
    }

    // Reserved now because the field and, when certifying, the catalogue must refer to the
    // signature before its dictionary exists. fijar_crudo fills the number in later.
    const uint32_t n = nuevo_numero(u);
    BRV_PROBAR(CampoPreparado campo, preparar_campo_firma(u, op.lugar, n, "Firma"));

    // A field of 0.5 or less in either dimension counts as invisible and gets no appearance.
    if (campo.ancho > 0.5f && campo.alto > 0.5f) {
        const Certificado& cert = firmante.certificado();
        DatosApariencia datos;
        const auto& nombre = op.apariencia.nombre;
        // A missing or blank name falls back to the common name of the certificate.
        datos.nombre = nombre && !solo_blancos(*nombre) ? *nombre : cn_del_nombre(cert.sujeto);
        datos.dn = texto_dn(cert.sujeto);
        datos.motivo = op.motivo;
        datos.ubicacion = op.ubicacion;
        datos.fecha = segundos_desde_1970(cuando);
        BRV_PROBAR(auto ap, apariencia_firma(op.apariencia, datos, campo.ancho, campo.alto));
        const pdf::Documento& doc_ap = ap.first;
        std::map<pdf::IdObjeto, pdf::IdObjeto> nuevos;
        const auto ids = doc_ap.ids();
        // All the numbers are handed out before anything is copied. If object 1 points to 2 and 2
        // back to 1, renumerar already finds both in the map.
        for (const auto& id : ids) nuevos[id] = {nuevo_numero(u), 0};
        for (const auto& id : ids)
            if (const pdf::Objeto* o = doc_ap.objeto(id)) fijar_objeto(u, nuevos[id], renumerar(*o, nuevos));
        BRV_PROBAR(pdf::Diccionario w, diccionario_de(u, campo.widget));
        pdf::Diccionario ap_dic;
        // ap.second is a number of the appearance document, so it has to go through the map to be
        // valid in this one.
        ap_dic.anadir("N", pdf::Objeto(nuevos[ap.second]));
        w.fijar("AP", pdf::Objeto(std::move(ap_dic)));
        fijar_objeto(u, campo.widget, pdf::Objeto(std::move(w)));
    }

    Entradas extra;
    extra.emplace_back("M", pdf::Objeto::literal(fecha_pdf_utc(cuando)));
    if (op.motivo) extra.emplace_back("Reason", texto_pdf_firma(*op.motivo));
    if (op.ubicacion) extra.emplace_back("Location", texto_pdf_firma(*op.ubicacion));
    if (op.contacto) extra.emplace_back("ContactInfo", texto_pdf_firma(*op.contacto));
    {
        pdf::Diccionario app, prop;
        app.anadir("Name", pdf::Objeto::nombre("Brevian"));
        prop.anadir("App", pdf::Objeto(std::move(app)));
        extra.emplace_back("Prop_Build", pdf::Objeto(std::move(prop)));
    }
    if (op.certificar != 0) {
        pdf::Diccionario params, ref;
        params.anadir("Type", pdf::Objeto::nombre("TransformParams"));
        params.anadir("P", pdf::Objeto(static_cast<int64_t>(op.certificar)));
        params.anadir("V", pdf::Objeto::nombre("1.2"));
        ref.anadir("Type", pdf::Objeto::nombre("SigRef"));
        ref.anadir("TransformMethod", pdf::Objeto::nombre("DocMDP"));
        ref.anadir("DigestMethod", pdf::Objeto::nombre(std::string(nombre_docmdp(alg))));
        ref.anadir("TransformParams", pdf::Objeto(std::move(params)));
        extra.emplace_back("Reference", pdf::Objeto(pdf::Array{pdf::Objeto(std::move(ref))}));

        BRV_PROBAR(pdf::IdObjeto raiz, referencia_raiz(u));
        BRV_PROBAR(pdf::Diccionario cat, diccionario_de(u, raiz));
        pdf::Diccionario perms;
        // The catalogue points to the signature object itself, through the number reserved above,
        // and marks it as the one that certifies.
        perms.anadir("DocMDP", pdf::Objeto(pdf::IdObjeto{n, 0}));
        cat.fijar("Perms", pdf::Objeto(std::move(perms)));
        fijar_objeto(u, raiz, pdf::Objeto(std::move(cat)));
    }

    // The gap must be sized before the CMS exists, because its position is part of what gets
    // signed. For a certificate of 1500 bytes, a chain of 1200 and 1000, and a time stamp, the
    // estimate is 1500 + 3000 + 9000 + 2200 = 15700.
    std::size_t reserva = 0;
    if (op.reserva) {
        reserva = *op.reserva;
    } else {
        reserva = firmante.certificado().der.size() + 3000 + (op.tsa ? 9000 : 0);
        for (const auto& c : firmante.cadena()) reserva += c.der.size();
    }
    fijar_crudo(u, n,
                diccionario_firma_con_huecos("<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /ETSI.CAdES.detached",
                                             reserva, extra));
    // The update is moved away here, so every change to the document has to be made before this
    // line.
    BRV_PROBAR(PdfConHueco hueco, escribir_y_fijar_byterange(std::move(u), n));
    std::string_view b = hueco.bytes;
    // The digest skips just the gap. With inicio 1000, fin 5000 and a file of 8000 bytes, it
    // covers 0 to 999 and 5000 to 7999.
    const std::string resumen = resumen_de_trozos(alg, {b.substr(0, hueco.inicio), b.substr(hueco.fin)});

    SelladorFirma sellar;
    if (op.tsa) {
        const ClienteTsa* cliente = op.tsa;
        // The stamp is requested over the value that construir_cms passes in, not over the
        // document, so it can only be obtained during that call.
        sellar = [cliente, alg](std::string_view valor) { return pedir_sello(*cliente, alg, valor); };
    }
    BRV_PROBAR(std::string cms, construir_cms(firmante, alg, resumen, op.tsa ? &sellar : nullptr));
    // Writes only inside the gap, which the digest left out, so the digest still matches.
    BRV_PROBAR_VACIO(insertar_contents(hueco.bytes, hueco.inicio, hueco.fin, cms));
    return std::move(hueco.bytes);
}

Resultado<std::string> sellar_documento_pdf(std::string_view bytes, const ClienteTsa& cliente, const OpcionesSello& op) {
    BRV_PROBAR(ActualizacionIncremental u, abrir_actualizacion(bytes));
    const uint32_t n = nuevo_numero(u);
    // Only the side effect on u matters: no appearance is drawn, so the prepared field is not used
    // again.
    BRV_PROBAR(CampoPreparado campo, preparar_campo_firma(u, LugarNuevo{op.nombre_campo, 0, std::nullopt}, n,
                                                          "SelloTiempo"));
    (void)campo;
    fijar_crudo(u, n,
                diccionario_firma_con_huecos("<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161",
                                             op.reserva.value_or(12000), {}));
    BRV_PROBAR(PdfConHueco hueco, escribir_y_fijar_byterange(std::move(u), n));
    std::string_view b = hueco.bytes;
    // Here the stamp covers the file itself, in its two pieces around the gap, and the token goes
    // directly into Contents with no signer or key involved.
    BRV_PROBAR(std::string token, pedir_sello(cliente, op.algoritmo, Trozos{b.substr(0, hueco.inicio), b.substr(hueco.fin)}));
    BRV_PROBAR_VACIO(insertar_contents(hueco.bytes, hueco.inicio, hueco.fin, token));
    return std::move(hueco.bytes);
}

}  // namespace brevian::firma
