/*
 * Adds long-term validation data to a signed PDF as an incremental update. For each signature it
 * reads the CMS, gathers the certificates of the signer and of its timestamp tokens, pairs those
 * that are not self-issued with their issuer, and looks for one OCSP response or CRL that
 * verifies, trying held evidence of a kind before asking the network for it. The result is one
 * /VRI entry per readable signature, and the union of the entries goes to the document-wide /DSS
 * lists. New objects are prepared only after the gathering ends, and both places share one stream
 * cache.
 */
#include "motor/firma/ltv.hpp"

#include <algorithm>
#include <chrono>

#include "motor/firma/actualizacion.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/cms.hpp"
#include "motor/firma/resumen.hpp"
#include "motor/firma/revocacion.hpp"

namespace brevian::firma {

namespace {

// OID of the CMS unsigned attribute that carries a signature timestamp token.
constexpr std::string_view kOidSelloFirma = "1.2.840.113549.1.9.16.2.14";

// Evidence of one signature, held as bytes until the writing phase; `clave` is its key in /VRI.
// The lists can repeat an item, for instance one CRL that covers two certificates.
struct EntradaVri {
    std::string clave;
    std::vector<std::string> certificados, ocsps, crls;
};

// Linear search that compares the full bytes and keeps the order of first appearance: adding A, B,
// A leaves A, B.
void sin_repetir(std::vector<std::string>& lista, const std::string& b) {
    if (std::find(lista.begin(), lista.end(), b) == lista.end()) lista.push_back(b);
}

std::vector<Certificado> certificados_de(const DatosFirmados& d) {
    // A CMS without the certificates field gives an empty list, not an error.
    return d.certificados ? certificados_de_cms(*d.certificados) : std::vector<Certificado>{};
}

// Copia directa del diccionario que vale `v` (referencia o directo); vacío si no lo es.
Resultado<std::optional<pdf::Diccionario>> diccionario_valor(const ActualizacionIncremental& u, const pdf::Objeto* v) {
    if (v && v->es_referencia()) {
        BRV_PROBAR(pdf::Diccionario d, diccionario_de(u, *v->como_referencia()));
        return std::optional<pdf::Diccionario>(std::move(d));
    }
    // A PDF stream has a dictionary too, so it is ruled out by name: copying that part alone would
    // lose its data.
    if (v && v->es_diccionario() && !v->es_flujo()) return std::optional<pdf::Diccionario>(*v->como_diccionario());
    return std::optional<pdf::Diccionario>();
}

// /Cert, /OCSP o /CRL de una entrada /VRI: las referencias a los flujos del almacén.
void lista_vri(ActualizacionIncremental& u, CacheFlujos& cache, pdf::Diccionario& entrada, const char* clave,
               const std::vector<std::string>& flujos) {
    // This dictionary is thrown away. The call is made for its effect on `u` and `cache`, so that
    // the streams can be looked up below.
    pdf::Diccionario tirar;
    anadir_flujos(u, cache, tirar, clave, flujos);
    // With no streams the key is left out of the entry instead of being set to an empty array.
    if (flujos.empty()) return;
    // anadir_flujos deja en `tirar` un array sin repetidos; la entrada los lleva todos.
    pdf::Array a;
    a.reserve(flujos.size());
    for (const auto& b : flujos) {
        // Matches by content and takes number and generation from the tuple. The iterator is used
        // without an end check, so anadir_flujos must have left each of these streams in the
        // cache.
        auto it = std::find_if(cache.begin(), cache.end(), [&](const auto& x) { return std::get<0>(x) == b; });
        a.emplace_back(pdf::IdObjeto{std::get<1>(*it), std::get<2>(*it)});
    }
    entrada.fijar(clave, pdf::Objeto(std::move(a)));
}

}  // namespace

Resultado<std::pair<std::string, InformeLtv>> anadir_ltv(std::string_view pdf, const DatosLtv& datos,
                                                         const ClienteHttp* cliente) {
    BRV_PROBAR(ActualizacionIncremental u, abrir_actualizacion(pdf));
    // Reference into `u`: usable only until `u` is moved into escribir_actualizacion at the end.
    const pdf::Documento& doc = u.documento;
    const std::vector<FirmaDocumento> firmas = firmas_del_documento(doc);
    if (firmas.empty()) return fallo("el documento no tiene firmas");
    const DatosLtv guardado = leer_dss(doc);
    // Offered certificates go before stored ones. The issuer search takes the first match, so this
    // order decides when several would do.
    std::vector<Certificado> pool = certificados_legibles(datos.certificados);
    for (auto& c : certificados_legibles(guardado.certificados)) pool.push_back(std::move(c));
    // Pointers into `datos` and `guardado`, which both outlive the loop, spare copies of the
    // evidence. Offered items are tried before stored ones.
    std::vector<const std::string*> ocsps_previas, crls_previas;
    for (const auto& o : datos.ocsps) ocsps_previas.push_back(&o);
    for (const auto& o : guardado.ocsps) ocsps_previas.push_back(&o);
    for (const auto& l : datos.crls) crls_previas.push_back(&l);
    for (const auto& l : guardado.crls) crls_previas.push_back(&l);
    // Lo guardado sirve si prueba el estado de ahora (o dice «revocado»).
    const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
    const Frescura guardada{ahora, ahora, false, {}};

    InformeLtv informe;
    informe.firmas = firmas.size();
    std::vector<EntradaVri> entradas;
    std::vector<std::string> todos_certs, todas_ocsps, todas_crls;
    for (const FirmaDocumento& f : firmas) {
        auto cms = leer_cms(f.cms);
        // A signature whose CMS cannot be read still counts in informe.firmas but gets no /VRI
        // entry.
        if (!cms) continue;
        std::vector<Certificado> c = certificados_de(*cms);
        for (const InfoFirmante& si : cms->firmantes) {
            if (si.no_firmados.empty()) continue;
            const der::Elemento* token = valor_atributo(si.no_firmados, kOidSelloFirma);
            if (!token) continue;
            // The timestamp token is itself a CMS. Its certificates join the signer's so that they
            // go through the same search for evidence.
            if (auto t = leer_cms(token->completo))
                for (auto& x : certificados_de(*t)) c.push_back(std::move(x));
        }
        // Issuers are searched among the embedded certificates first and then in the pool. The
        // loop below walks `c` alone: the pool is a source of issuers, not a list of certificates
        // to prove.
        std::vector<Certificado> candidatos = c;
        candidatos.insert(candidatos.end(), pool.begin(), pool.end());

        EntradaVri e;
        for (const Certificado& x : c) {
            e.certificados.push_back(x.der);
            // The certificate is already stored at this point; being self-issued, it has no other
            // issuer to look up, so no evidence is sought.
            if (es_autoemitido(x)) continue;
            const Certificado* emisor = nullptr;
            // The name match is not enough, since two certificates can share a subject, as when a
            // CA renews its key; verificar_emisor must accept the pair too.
            for (const auto& k : candidatos)
                if (k.sujeto == x.emisor && verificar_emisor(x, k)) {
                    emisor = &k;
                    break;
                }
            const std::string nombre = cn_del_nombre(x.sujeto);
            if (!emisor) {
                informe.sin_revocacion.push_back(nombre + " (sin certificado del emisor)");
                continue;
            }
            sin_repetir(e.certificados, emisor->der);

            // Order of attempts: held OCSP, OCSP from the network, held CRL, CRL from the network.
            // The first that verifies sets `hecho` and closes the rest, so a certificate
            // contributes at most one item.
            bool hecho = false;
            for (const std::string* o : ocsps_previas)
                if (verificar_ocsp(*o, x, *emisor, &guardada)) {
                    e.ocsps.push_back(*o);
                    hecho = true;
                    break;
                }
            if (!hecho && cliente)
                if (auto r = pedir_ocsp(*cliente, x, *emisor)) {
                    // A response just fetched is checked with the nonce that came with its
                    // request; held responses are checked without one.
                    const Frescura f{ahora, ahora, true, r->nonce};
                    if (verificar_ocsp(r->bytes, x, *emisor, &f)) {
                        e.ocsps.push_back(std::move(r->bytes));
                        hecho = true;
                    }
                }
            for (std::size_t i = 0; !hecho && i < crls_previas.size(); ++i)
                if (verificar_crl(*crls_previas[i], x, *emisor, &guardada)) {
                    e.crls.push_back(*crls_previas[i]);
                    hecho = true;
                }
            if (!hecho && cliente)
                if (auto l = obtener_crl(*cliente, x)) {
                    const Frescura f{ahora, ahora, true, {}};
                    if (verificar_crl(*l, x, *emisor, &f)) {
                        e.crls.push_back(std::move(*l));
                        hecho = true;
                    }
                }
            if (!hecho) informe.sin_revocacion.push_back(nombre);
        }
        // The /VRI key is the SHA-1 of the signature's `contenido` in uppercase hexadecimal: 20
        // bytes give 40 characters.
        e.clave = hex_mayusculas(huella_sha1(f.contenido));
        for (const auto& b : e.certificados) sin_repetir(todos_certs, b);
        for (const auto& b : e.ocsps) sin_repetir(todas_ocsps, b);
        for (const auto& b : e.crls) sin_repetir(todas_crls, b);
        entradas.push_back(std::move(e));
    }
    // std::unique drops only neighbours, so the sort has to come first. A name found through two
    // signatures is then reported once.
    std::sort(informe.sin_revocacion.begin(), informe.sin_revocacion.end());
    informe.sin_revocacion.erase(std::unique(informe.sin_revocacion.begin(), informe.sin_revocacion.end()),
                                 informe.sin_revocacion.end());

    BRV_PROBAR(pdf::IdObjeto raiz, referencia_raiz(u));
    BRV_PROBAR(pdf::Diccionario catalogo, diccionario_de(u, raiz));
    const pdf::Objeto* dss_previo = catalogo.obtener("DSS");
    std::optional<pdf::IdObjeto> id_dss;
    if (dss_previo && dss_previo->es_referencia()) id_dss = *dss_previo->como_referencia();
    BRV_PROBAR(auto dss_leido, diccionario_valor(u, dss_previo));
    pdf::Diccionario dss;
    if (dss_leido) dss = std::move(*dss_leido);
    else dss.fijar("Type", pdf::Objeto::nombre("DSS"));

    // Index of the streams the /DSS already lists: bytes, object number and generation. It is
    // filled before the first anadir_flujos call so that those streams are known by content.
    CacheFlujos cache;
    for (const char* clave : {"Certs", "OCSPs", "CRLs"}) {
        const pdf::Objeto* v = dss.obtener(clave);
        if (!v) continue;
        const pdf::Objeto* a = v->es_referencia() ? doc.objeto(*v->como_referencia()) : v;
        if (!a || !a->es_array()) continue;
        pdf::Array elementos = *a->como_array();
        for (const auto& el : elementos) {
            auto id = el.como_referencia();
            const pdf::Objeto* o = id ? doc.objeto(*id) : nullptr;
            if (!o || !o->es_flujo()) continue;
            auto planos = doc.datos_planos(*o->como_flujo());
            // If the data cannot be decoded, the raw bytes are indexed instead. `id` has a value
            // here, because without it `o` is null and the element was skipped.
            cache.emplace_back(planos ? std::move(*planos) : o->como_flujo()->datos.copia(), id->numero, id->generacion);
        }
        // Una lista guardada aparte se copia aquí entera: sus entradas siguen en el almacén.
        if (v->es_referencia()) dss.fijar(clave, pdf::Objeto(std::move(elementos)));
    }
    anadir_flujos(u, cache, dss, "Certs", todos_certs);
    anadir_flujos(u, cache, dss, "OCSPs", todas_ocsps);
    anadir_flujos(u, cache, dss, "CRLs", todas_crls);

    // Starts from the stored /VRI dictionary, so entries under other keys are kept.
    BRV_PROBAR(auto vri_leido, diccionario_valor(u, dss.obtener("VRI")));
    pdf::Diccionario vri = vri_leido ? std::move(*vri_leido) : pdf::Diccionario{};
    for (const EntradaVri& e : entradas) {
        pdf::Diccionario d;
        d.fijar("Type", pdf::Objeto::nombre("VRI"));
        lista_vri(u, cache, d, "Cert", e.certificados);
        lista_vri(u, cache, d, "OCSP", e.ocsps);
        lista_vri(u, cache, d, "CRL", e.crls);
        d.fijar("TU", pdf::Objeto::literal(fecha_pdf_utc(std::chrono::system_clock::now())));
        vri.fijar(e.clave, pdf::Objeto(std::move(d)));
    }
    dss.fijar("VRI", pdf::Objeto(std::move(vri)));
    // A /DSS held as 12 0 R is written again under 12 0, replacing that object; a direct or absent
    // one gets a new number with generation 0.
    const pdf::IdObjeto destino = id_dss ? *id_dss : pdf::IdObjeto{nuevo_numero(u), 0};
    fijar_objeto(u, destino, pdf::Objeto(std::move(dss)));
    catalogo.fijar("DSS", pdf::Objeto(destino));
    fijar_objeto(u, raiz, pdf::Objeto(std::move(catalogo)));
    // These count the distinct items the signatures use, including any that were already stored,
    // not the objects added.
    informe.certificados = todos_certs.size();
    informe.ocsps = todas_ocsps.size();
    informe.crls = todas_crls.size();
    BRV_PROBAR(ActualizacionEscrita w, escribir_actualizacion(std::move(u)));
    return std::pair{std::move(w.bytes), std::move(informe)};
}

std::string texto_informe_ltv(const InformeLtv& i) {
    std::string lista;
    for (const auto& s : i.sin_revocacion) {
        if (!lista.empty()) lista += ", ";
        lista += '"';
        // unsigned char keeps bytes from 0x80 up positive, so they miss the control-character test
        // and UTF-8 sequences are copied whole.
        for (unsigned char ch : s) {
            if (ch == '"' || ch == '\\') lista += {'\\', static_cast<char>(ch)};
            else if (ch == '\n') lista += "\\n";
            else if (ch == '\r') lista += "\\r";
            else if (ch == '\t') lista += "\\t";
            else if (ch < 0x20 || ch == 0x7F) {
                static constexpr char kHex[] = "0123456789abcdef";
                lista += "\\u{";
                if (ch >= 16) lista += kHex[ch >> 4];
                lista += kHex[ch & 15];
                lista += '}';
            }
            else lista += static_cast<char>(ch);
        }
        lista += '"';
    }
    return formatear("InformeLtv { firmas: {}, certificados: {}, ocsps: {}, crls: {}, sin_revocacion: [{}] }", i.firmas,
                     i.certificados, i.ocsps, i.crls, lista);
}

std::string texto_fallo_ltv(const Error& e) { return "No se pudo añadir la información LTV: " + e.texto(); }

}  // namespace brevian::firma
