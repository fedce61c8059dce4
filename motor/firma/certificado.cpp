/*
 * Decodes X.509 certificates from DER and turns their names, dates and extensions into values the
 * rest of the engine can use. decodificar_certificado walks the fields in their fixed order, hands
 * names to decodificar_nombre and extensions to leer_extensiones, and gives up at the first error.
 * Extension values stay as raw bytes until restricciones_basicas, uso_de_clave or usos_extendidos
 * decodes them on request. Signatures are stored here, not verified. Names can be written in two
 * formats, texto_rfc4514 and texto_dn, each with its own static table of attribute names.
 */
#include "motor/firma/certificado.hpp"

#include <algorithm>
#include <map>

#include "motor/comun/utf8.hpp"

namespace brevian::firma {

namespace {

using der::Elemento;
using der::Lector;

// The character set of ASN.1 PrintableString. Characters such as "@", "*", "&" and "_" are outside
// it, so a value holding one is rejected by texto_de_valor.
bool es_printable(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(" '()+,-./:=?").find(c) != std::string_view::npos;
}

// Texto de un valor de cadena de los tipos que se admiten en nombres; nada si no lo es.
std::optional<std::string> texto_de_valor(uint8_t etiqueta, std::string_view c, bool con_teletex_y_bmp) {
    switch (etiqueta) {
        case der::kUtf8:
            if (motor::utf8::valido(c)) return std::string(c);
            return std::nullopt;
        case der::kPrintable:
            if (std::all_of(c.begin(), c.end(), es_printable)) return std::string(c);
            return std::nullopt;
        case der::kIa5:
            if (std::all_of(c.begin(), c.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                return std::string(c);
            return std::nullopt;
        // Only bytes below 0x80 are accepted, where no choice of code page is needed. With
        // con_teletex_y_bmp false, both this type and BMPString yield nothing.
        case der::kTeletex:
            if (con_teletex_y_bmp &&
                std::all_of(c.begin(), c.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                return std::string(c);
            return std::nullopt;
        case der::kBmp: {
            if (!con_teletex_y_bmp || c.size() % 2) return std::nullopt;
            std::string s;
            for (std::size_t i = 0; i < c.size(); i += 2) {
                char32_t u = (static_cast<unsigned char>(c[i]) << 8) | static_cast<unsigned char>(c[i + 1]);
                // Joins a UTF-16 surrogate pair into one character: D83D DE00 gives 0x10000 +
                // (0x3D << 10) + 0x200 = 0x1F600. The extra i += 2 skips the second half.
                if (u >= 0xD800 && u <= 0xDBFF && i + 3 < c.size()) {
                    char32_t v = (static_cast<unsigned char>(c[i + 2]) << 8) | static_cast<unsigned char>(c[i + 3]);
                    if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
                    u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
                    i += 2;
                } else if (u >= 0xD800 && u <= 0xDFFF) {
                    // Reached by a low half with no high half before it, and by a high half at the
                    // very end of the value.
                    return std::nullopt;
                }
                motor::utf8::anadir(s, u);
            }
            return s;
        }
        default: return std::nullopt;
    }
}

// Nombres cortos de RFC 4514 y de los registros de atributos X.500 y PKCS #9.
const std::map<std::string, std::string, std::less<>>& nombres_rfc4514() {
    static const std::map<std::string, std::string, std::less<>> m = {
        {"2.5.4.3", "CN"},          {"2.5.4.4", "SN"},
        {"2.5.4.5", "SERIALNUMBER"}, {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},           {"2.5.4.8", "ST"},
        {"2.5.4.9", "STREET"},      {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},         {"2.5.4.12", "TITLE"},
        {"2.5.4.13", "DESCRIPTION"}, {"2.5.4.15", "BUSINESSCATEGORY"},
        {"2.5.4.17", "POSTALCODE"}, {"2.5.4.18", "POSTOFFICEBOX"},
        {"2.5.4.20", "TELEPHONENUMBER"}, {"2.5.4.41", "NAME"},
        {"2.5.4.42", "GN"},         {"2.5.4.43", "INITIALS"},
        {"2.5.4.44", "GENERATIONQUALIFIER"}, {"2.5.4.46", "DNQUALIFIER"},
        {"2.5.4.65", "PSEUDONYM"},  {"0.9.2342.19200300.100.1.1", "UID"},
        {"0.9.2342.19200300.100.1.25", "DC"}, {"1.2.840.113549.1.9.1", "EMAIL"},
    };
    return m;
}

// Base de nombres de OID para el texto de una línea de los nombres distinguidos.
const std::map<std::string, std::string, std::less<>>& nombres_dn() {
    static const std::map<std::string, std::string, std::less<>> m = [] {
        std::map<std::string, std::string, std::less<>> r = {
            {"2.5.4.3", "cn"}, {"2.5.4.4", "sn"}, {"2.5.4.5", "serialNumber"}, {"2.5.4.6", "c"},
            {"2.5.4.7", "L"}, {"2.5.4.8", "stateOrProvinceName"}, {"2.5.4.9", "streetAddress"},
            {"2.5.4.10", "o"}, {"2.5.4.11", "ou"}, {"2.5.4.12", "title"}, {"2.5.4.13", "description"},
            {"2.5.4.15", "businessCategory"}, {"2.5.4.16", "postalAddress"}, {"2.5.4.17", "postalCode"},
            {"2.5.4.18", "postOfficeBox"}, {"2.5.4.20", "telephoneNumber"}, {"2.5.4.41", "name"},
            {"2.5.4.42", "givenName"}, {"2.5.4.43", "initials"}, {"2.5.4.44", "generationQualifier"},
            {"2.5.4.45", "x500UniqueIdentifier"}, {"2.5.4.46", "dnQualifier"}, {"2.5.4.65", "pseudonym"},
            {"2.5.4.72", "id-at-role"}, {"0.9.2342.19200300.100.1.1", "uid"},
            {"0.9.2342.19200300.100.1.25", "DC"}, {"1.2.840.113549.1.9.1", "email"},
            {"2.5.4.0", "objectClass"}, {"2.5.4.1", "aliasedObjectName"}, {"2.5.4.2", "knowledgeInformation"},
            {"2.5.4.14", "searchGuide"}, {"2.5.4.19", "physicalDeliveryOfficeName"}, {"2.5.4.21", "telexNumber"},
            {"2.5.4.22", "teletexTerminalIdentifier"}, {"2.5.4.23", "facsimileTelephoneNumber"},
            {"2.5.4.24", "x121Address"}, {"2.5.4.25", "internationaliSDNNumber"}, {"2.5.4.26", "registeredAddress"},
            {"2.5.4.27", "destinationIndicator"}, {"2.5.4.28", "preferredDeliveryMethod"},
            {"2.5.4.29", "presentationAddress"}, {"2.5.4.30", "supportedApplicationContext"},
            {"2.5.4.31", "member"}, {"2.5.4.32", "owner"}, {"2.5.4.33", "roleOccupant"}, {"2.5.4.34", "seeAlso"},
            {"2.5.4.35", "userPassword"}, {"2.5.4.36", "userCertificate"}, {"2.5.4.37", "cACertificate"},
            {"2.5.4.38", "authorityRevocationList"}, {"2.5.4.39", "certificateRevocationList"},
            {"2.5.4.40", "crossCertificatePair"}, {"2.5.4.47", "enhancedSearchGuide"},
            {"2.5.4.48", "protocolInformation"}, {"2.5.4.49", "distinguishedName"}, {"2.5.4.50", "uniqueMember"},
            {"2.5.4.51", "houseIdentifier"}, {"2.5.4.52", "supportedAlgorithms"},
            {"2.5.4.53", "deltaRevocationList"}, {"2.5.4.54", "dmdName"}, {"2.5.4.7.1", "c-l"},
            {"2.5.4.8.1", "c-st"}, {"2.5.4.9.1", "c-street"}, {"2.5.4.10.1", "c-o"}, {"2.5.4.11.1", "c-ou"},
            {"0.9.2342.19200300.100.1.2", "textEncodedORAddress"}, {"0.9.2342.19200300.100.1.3", "mail"},
            {"0.9.2342.19200300.100.1.4", "info"}, {"0.9.2342.19200300.100.1.5", "drink"},
            {"0.9.2342.19200300.100.1.6", "roomNumber"}, {"0.9.2342.19200300.100.1.7", "photo"},
            {"0.9.2342.19200300.100.1.8", "userClass"}, {"0.9.2342.19200300.100.1.9", "host"},
            {"0.9.2342.19200300.100.1.10", "manager"}, {"0.9.2342.19200300.100.1.20", "homePhone"},
            {"0.9.2342.19200300.100.1.39", "homePostalAddress"}, {"0.9.2342.19200300.100.1.41", "mobile"},
            {"0.9.2342.19200300.100.1.43", "co"}, {"0.9.2342.19200300.100.1.44", "uniqueIdentifier"},
            {"0.9.2342.19200300.100.1.45", "organizationalStatus"},
            {"1.2.840.113549.1.9.2", "unstructuredName"}, {"1.2.840.113549.1.9.3", "contentType"},
            {"1.2.840.113549.1.9.4", "messageDigest"}, {"1.2.840.113549.1.9.5", "signingTime"},
            {"1.2.840.113549.1.9.6", "counterSignature"}, {"1.2.840.113549.1.9.7", "challengePassword"},
            {"1.2.840.113549.1.9.8", "unstructuredAddress"}, {"1.2.840.113549.1.9.9", "extendedCertificateAttributes"},
            {"1.2.840.113549.1.9.20", "friendlyName"}, {"1.2.840.113549.1.9.21", "localKeyID"},
        };
        return r;
    }();
    return m;
}

std::string escapar_rfc4514(std::string_view v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(v[i]);
        bool escapar = std::string_view(",+\"<>;\\").find(static_cast<char>(c)) != std::string_view::npos ||
                       (i == 0 && (c == '#' || c == ' ')) || (i + 1 == v.size() && c == ' ');
        // Control characters are written as a backslash and two hex digits; a line feed becomes
        // \0a.
        if (c < 32 || c == 127) {
            static const char* k = "0123456789abcdef";
            s.push_back('\\');
            s.push_back(k[c >> 4]);
            s.push_back(k[c & 15]);
            continue;
        }
        if (escapar) s.push_back('\\');
        s.push_back(static_cast<char>(c));
    }
    return s;
}

std::string hex_minusculas(std::string_view b) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(k[c >> 4]);
        s.push_back(k[c & 15]);
    }
    return s;
}

}  // namespace

// The view points into valor_der, so it must not outlive the attribute. A value that doesn't
// decode gives an empty view, the same as an empty string would.
std::string_view AtributoNombre::contenido() const {
    auto e = der::unico(valor_der, "valor");
    return e ? e->contenido : std::string_view();
}

// Keeps the RDNs and their attributes in encoded order; the text functions do the reversing. A
// Name with no RDN at all is accepted, but an RDN without attributes is an error.
Resultado<NombreX509> decodificar_nombre(std::string_view d) {
    NombreX509 n;
    n.der = std::string(d);
    BRV_PROBAR(Elemento sec, der::unico(d, "Name"));
    if (!sec.es(der::kSecuencia)) return fallo("DER: Name no es una secuencia");
    Lector l(sec.contenido);
    while (!l.vacio()) {
        BRV_PROBAR(Elemento set, l.esperar(der::kConjunto, "RDN"));
        Rdn rdn;
        Lector la(set.contenido);
        if (la.vacio()) return fallo("DER: RDN vacío");
        while (!la.vacio()) {
            BRV_PROBAR(Elemento atv, la.esperar(der::kSecuencia, "AttributeTypeAndValue"));
            Lector lv(atv.contenido);
            AtributoNombre a;
            BRV_PROBAR(Elemento t, lv.esperar(der::kOid, "tipo de atributo"));
            BRV_PROBAR(a.tipo, der::oid(t));
            BRV_PROBAR(Elemento v, lv.siguiente());
            BRV_PROBAR_VACIO(lv.fin("AttributeTypeAndValue"));
            // The value is kept with its tag and length, because contenido() parses it again and
            // texto_rfc4514 may print it whole in hex.
            a.valor_der = std::string(v.completo);
            a.etiqueta = v.etiqueta;
            rdn.push_back(std::move(a));
        }
        n.rdns.push_back(std::move(rdn));
    }
    return n;
}

// An OID that appears twice gives nullptr, just like one that is absent, so neither copy is
// preferred over the other.
const Extension* Certificado::extension(std::string_view oid) const {
    const Extension* r = nullptr;
    for (const auto& e : extensiones) {
        if (e.oid != oid) continue;
        if (r) return nullptr;
        r = &e;
    }
    return r;
}

Resultado<std::vector<Extension>> leer_lista_extensiones(const Elemento& sec) {
    std::vector<Extension> v;
    if (!sec.es(der::kSecuencia)) return fallo("DER: extensiones mal formadas");
    Lector l(sec.contenido);
    while (!l.vacio()) {
        BRV_PROBAR(Elemento x, l.esperar(der::kSecuencia, "extensión"));
        Lector lx(x.contenido);
        Extension ext;
        BRV_PROBAR(Elemento o, lx.esperar(der::kOid, "extnID"));
        BRV_PROBAR(ext.oid, der::oid(o));
        BRV_PROBAR(auto crit, lx.opcional(der::kBooleano));
        if (crit) {
            BRV_PROBAR(ext.critica, der::booleano(*crit));
            // DER leaves out a field that has its default value, and critical defaults to FALSE,
            // so only TRUE may be written out.
            if (!ext.critica) return fallo("DER: critical FALSE explícito");
        }
        BRV_PROBAR(Elemento val, lx.esperar(der::kOctetos, "extnValue"));
        ext.valor = std::string(val.contenido);
        BRV_PROBAR_VACIO(lx.fin("extensión"));
        v.push_back(std::move(ext));
    }
    return v;
}

// Here e is the explicit [3] wrapper, which must hold exactly one element, the list itself.
// Callers that already have the bare sequence use leer_lista_extensiones.
Resultado<std::vector<Extension>> leer_extensiones(const Elemento& e) {
    BRV_PROBAR(Elemento sec, der::unico(e.contenido, "extensiones"));
    return leer_lista_extensiones(sec);
}

// Returns nothing both when the extension is missing and when it is malformed. Fields left out of
// the sequence keep the defaults of RestriccionesBasicas.
std::optional<RestriccionesBasicas> restricciones_basicas(const Certificado& c) {
    const Extension* x = c.extension("2.5.29.19");
    if (!x) return std::nullopt;
    auto sec = der::unico(x->valor, "basicConstraints");
    if (!sec || !sec->es(der::kSecuencia)) return std::nullopt;
    Lector l(sec->contenido);
    RestriccionesBasicas r;
    // There are two levels to check: the outer one fails on bad DER, and the inner one is empty
    // when the field is simply absent.
    auto ca = l.opcional(der::kBooleano);
    if (!ca) return std::nullopt;
    if (*ca) {
        auto b = der::booleano(**ca);
        if (!b) return std::nullopt;
        r.ca = *b;
    }
    auto lon = l.opcional(der::kEntero);
    if (!lon) return std::nullopt;
    if (*lon) {
        auto n = der::entero(**lon);
        if (!n || *n < 0) return std::nullopt;
        r.longitud = *n;
    }
    if (!l.fin("basicConstraints")) return std::nullopt;
    return r;
}

// Bit i of the result is bit i of the ASN.1 KeyUsage, which numbers from the top of the first data
// byte. Contents 05 A0 mean five unused bits and 1010 0000, so bits 0 and 2 are set and the result
// is 5.
std::optional<uint16_t> uso_de_clave(const Certificado& c) {
    const Extension* x = c.extension("2.5.29.15");
    if (!x) return std::nullopt;
    auto e = der::unico(x->valor, "keyUsage");
    if (!e || !e->es(der::kBits) || e->contenido.empty()) return std::nullopt;
    const std::string_view b = e->contenido;
    const unsigned sobran = static_cast<unsigned char>(b[0]);
    // The first byte counts the unused bits at the end, so it can't exceed 7, and it must be 0
    // when no data byte follows.
    if (sobran > 7 || (b.size() == 1 && sobran != 0)) return std::nullopt;
    uint16_t bits = 0;
    for (unsigned i = 0; i < 16 && i / 8 + 1 < b.size(); ++i)
        if (static_cast<unsigned char>(b[i / 8 + 1]) & (0x80 >> (i % 8))) bits |= static_cast<uint16_t>(1u << i);
    return bits;
}

// One entry that isn't a valid OID discards the whole list, so callers don't get a partial set of
// usages.
std::optional<std::vector<std::string>> usos_extendidos(const Certificado& c) {
    const Extension* x = c.extension("2.5.29.37");
    if (!x) return std::nullopt;
    auto sec = der::unico(x->valor, "extKeyUsage");
    if (!sec || !sec->es(der::kSecuencia)) return std::nullopt;
    auto hs = der::hijos(*sec);
    if (!hs) return std::nullopt;
    std::vector<std::string> v;
    for (const auto& h : *hs) {
        auto o = der::oid(h);
        if (!o) return std::nullopt;
        v.push_back(std::move(*o));
    }
    return v;
}

// Both ends count as valid, as X.509 defines the validity period.
bool vigente_en(const Certificado& c, int64_t t) { return c.no_antes <= t && t <= c.no_despues; }

Resultado<Certificado> decodificar_certificado(std::string_view d) {
    Certificado c;
    BRV_PROBAR(Elemento cert, der::unico(d, "Certificate"));
    if (!cert.es(der::kSecuencia)) return fallo("DER: el certificado no es una secuencia");
    c.der = std::string(d);
    Lector l(cert.contenido);
    BRV_PROBAR(Elemento tbs, l.esperar(der::kSecuencia, "tbsCertificate"));
    BRV_PROBAR(Elemento alg, l.esperar(der::kSecuencia, "signatureAlgorithm"));
    BRV_PROBAR(Elemento firma, l.esperar(der::kBits, "signatureValue"));
    BRV_PROBAR_VACIO(l.fin("Certificate"));
    // Tag and length are included because an X.509 signature covers the complete encoding of
    // tbsCertificate, not just its contents.
    c.tbs = std::string(tbs.completo);
    c.alg_firma = std::string(alg.completo);
    BRV_PROBAR(auto f, der::bits_enteros(firma));
    c.firma = std::string(f);

    Lector lt(tbs.contenido);
    BRV_PROBAR(auto ver, lt.opcional(der::contexto(0, true)));
    if (ver) {
        BRV_PROBAR(Elemento v, der::unico(ver->contenido, "version"));
        BRV_PROBAR(int64_t n, der::entero(v));
        // Version 1 is the default and DER omits defaults, so a written 0 is an error. The encoded
        // number is one less than the version: 2 means v3.
        if (n == 0) return fallo("DER: versión v1 explícita");
        if (n < 0 || n > 2) return fallo("DER: versión de certificado {}", n);
        c.version = static_cast<int>(n) + 1;
    }
    BRV_PROBAR(Elemento serie, lt.esperar(der::kEntero, "serialNumber"));
    // Kept as bytes, since serial numbers can be as long as 20 octets and would not fit in an
    // int64_t.
    BRV_PROBAR(auto sc, der::entero_crudo(serie));
    c.serie = std::string(sc);
    BRV_PROBAR(Elemento algt, lt.esperar(der::kSecuencia, "signature"));
    (void)algt;
    BRV_PROBAR(Elemento emisor, lt.esperar(der::kSecuencia, "issuer"));
    BRV_PROBAR(c.emisor, decodificar_nombre(emisor.completo));
    BRV_PROBAR(Elemento validez, lt.esperar(der::kSecuencia, "validity"));
    {
        Lector lv(validez.contenido);
        // No tag is demanded here because X.509 allows UTCTime or GeneralizedTime; der::tiempo
        // does the conversion for both dates.
        BRV_PROBAR(Elemento a, lv.siguiente());
        BRV_PROBAR(Elemento b, lv.siguiente());
        BRV_PROBAR_VACIO(lv.fin("validity"));
        BRV_PROBAR(c.no_antes, der::tiempo(a));
        BRV_PROBAR(c.no_despues, der::tiempo(b));
    }
    BRV_PROBAR(Elemento sujeto, lt.esperar(der::kSecuencia, "subject"));
    BRV_PROBAR(c.sujeto, decodificar_nombre(sujeto.completo));
    BRV_PROBAR(Elemento spki, lt.esperar(der::kSecuencia, "subjectPublicKeyInfo"));
    c.spki = std::string(spki.completo);
    {
        Lector ls(spki.contenido);
        BRV_PROBAR(Elemento a, ls.esperar(der::kSecuencia, "algorithm"));
        BRV_PROBAR(Elemento bits, ls.esperar(der::kBits, "subjectPublicKey"));
        BRV_PROBAR_VACIO(ls.fin("subjectPublicKeyInfo"));
        Lector la(a.contenido);
        BRV_PROBAR(Elemento o, la.esperar(der::kOid, "algorithm"));
        BRV_PROBAR(c.alg_clave, der::oid(o));
        // Whether parameters exist depends on the algorithm: RSA keys carry a NULL, EC keys
        // usually a curve OID, and Ed25519 keys nothing. When absent, parametros_clave stays
        // unset, which curva_de handles.
        if (!la.vacio()) {
            BRV_PROBAR(Elemento p, la.siguiente());
            c.parametros_clave = std::string(p.completo);
        }
        BRV_PROBAR_VACIO(la.fin("algorithm"));
        BRV_PROBAR(auto k, der::bits_enteros(bits));
        c.clave_publica = std::string(k);
    }
    // issuerUniqueID [1] y subjectUniqueID [2] se pasan por alto.
    BRV_PROBAR(auto u1, lt.opcional(der::contexto(1, false)));
    BRV_PROBAR(auto u2, lt.opcional(der::contexto(2, false)));
    (void)u1;
    (void)u2;
    // The optional fields are read in tag order, 1, 2, 3. Anything left after them makes the fin
    // below fail.
    BRV_PROBAR(auto ext, lt.opcional(der::contexto(3, true)));
    if (ext) { BRV_PROBAR(c.extensiones, leer_extensiones(*ext)); }
    BRV_PROBAR_VACIO(lt.fin("tbsCertificate"));
    return c;
}

std::string texto_curva(const std::optional<std::string>& oid) {
    return oid ? formatear("Some(ObjectIdentifier({}))", *oid) : std::string("None");
}

// Gives a curve only when the parameters are a single OID. The NULL of an RSA key and EC
// parameters spelled out as a sequence both give nothing.
std::optional<std::string> curva_de(const std::optional<std::string>& parametros) {
    if (!parametros) return std::nullopt;
    auto e = der::unico(*parametros, "parámetros");
    if (!e || !e->es(der::kOid)) return std::nullopt;
    auto o = der::oid(*e);
    if (!o) return std::nullopt;
    return *o;
}

// RFC 4514 writes the RDNs from last to first, with "," between them and "+" between attributes of
// the same RDN. A name encoded as C=ES, then O=X, comes out as "O=X,C=ES".
std::string texto_rfc4514(const NombreX509& n) {
    std::string s;
    for (auto r = n.rdns.rbegin(); r != n.rdns.rend(); ++r) {
        if (!s.empty()) s.push_back(',');
        bool primero = true;
        for (const auto& a : *r) {
            if (!primero) s.push_back('+');
            primero = false;
            auto nombre = nombres_rfc4514().find(a.tipo);
            uint8_t t = a.etiqueta;
            // A known attribute with any other tag, BMPString included, also takes the hex branch
            // and is then shown by its OID, not its short name.
            bool cadena = t == der::kUtf8 || t == der::kPrintable || t == der::kTeletex || t == der::kIa5;
            if (nombre != nombres_rfc4514().end() && cadena) {
                s += nombre->second;
                s.push_back('=');
                s += escapar_rfc4514(a.contenido());
            } else {
                s += a.tipo;
                s += "=#";
                // The hex covers the whole DER value: a UTF8String "A" is written as #0c0141.
                s += hex_minusculas(a.valor_der);
            }
        }
    }
    return s;
}

// Takes the first common name, in encoded order, that decodes as UTF-8, Printable or IA5 text. If
// there is none, the full RFC 4514 name is returned, so a subject without a CN still has something
// to show.
std::string cn_del_nombre(const NombreX509& n) {
    for (const auto& r : n.rdns)
        for (const auto& a : r) {
            if (a.tipo != "2.5.4.3") continue;
            if (auto t = texto_de_valor(a.etiqueta, a.contenido(), false)) return *t;
        }
    return texto_rfc4514(n);
}

// Compares the names only. No key or signature is looked at, so a true result doesn't show that
// the certificate signed itself.
bool es_autoemitido(const Certificado& c) { return c.sujeto == c.emisor; }

// Meant for display, not for parsing back: values aren't escaped, attributes of one RDN are joined
// with ", " like separate RDNs, and a value that can't be decoded appears as "?".
std::string texto_dn(const NombreX509& n) {
    std::string s;
    for (auto r = n.rdns.rbegin(); r != n.rdns.rend(); ++r)
        for (const auto& a : *r) {
            if (!s.empty()) s += ", ";
            auto nombre = nombres_dn().find(a.tipo);
            s += nombre != nombres_dn().end() ? nombre->second : a.tipo;
            s.push_back('=');
            auto t = texto_de_valor(a.etiqueta, a.contenido(), true);
            s += t ? *t : std::string("?");
        }
    return s;
}

// Converts days since 1970-01-01 to a Gregorian date, with years that start on 1 March so that the
// leap day comes last. 719468 is the number of days from 0000-03-01 to 1970-01-01, and 146097 the
// days in 400 years. For day 0, era is 4, yoe 369, doy 306 and mp 10, which gives 1 January 1970.
FechaCivil civil_de_dias(int64_t dias) {
    // Division that rounds down, where C++ rounds towards zero. It keeps doe between 0 and 146096
    // for dates before year 0 too.
    auto piso = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    const int64_t z = dias + 719468;
    const int64_t era = piso(z, 146097);
    const int64_t doe = z - 146097 * era;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const unsigned d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    const unsigned m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added 1.
    return {yoe + 400 * era + (m <= 2), m, d};
}

namespace {

std::string ano_texto(int64_t a) {
    std::string s = a < 0 ? "-" : "";
    // Negating after the cast to unsigned gives the right magnitude even for the lowest int64_t,
    // which has no positive counterpart. Year 33 becomes "0033" and year -5 becomes "-005".
    std::string d = std::to_string(a < 0 ? -static_cast<uint64_t>(a) : static_cast<uint64_t>(a));
    // Cuatro caracteres como mínimo, el signo incluido.
    const std::size_t ancho = a < 0 ? 3 : 4;
    if (d.size() < ancho) d.insert(0, ancho - d.size(), '0');
    return s + d;
}

std::string dos(int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

struct Partes {
    FechaCivil f;
    int64_t h, mi, se;
};

Partes partes(int64_t s) {
    // Rounds the day down for times before 1970, so the remainder is never negative: -1 gives day
    // -1 and 86399 seconds, which is 1969-12-31 23:59:59.
    int64_t dias = s / 86400 - ((s % 86400 != 0) && s < 0);
    int64_t resto = s - dias * 86400;
    return {civil_de_dias(dias), resto / 3600, (resto / 60) % 60, resto % 60};
}

}  // namespace

std::string fecha_utc_texto(int64_t segundos) {
    Partes p = partes(segundos);
    return formatear("{}-{}-{} {}:{}:{} UTC", ano_texto(p.f.ano), dos(p.f.mes), dos(p.f.dia), dos(p.h), dos(p.mi),
                     dos(p.se));
}

int64_t segundos_desde_1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// PDF date syntax, where the final Z marks UTC. The epoch itself is written D:19700101000000Z.
std::string fecha_pdf_utc(std::chrono::system_clock::time_point t) {
    Partes p = partes(segundos_desde_1970(t));
    return formatear("D:{}{}{}{}{}{}Z", ano_texto(p.f.ano), dos(p.f.mes), dos(p.f.dia), dos(p.h), dos(p.mi), dos(p.se));
}

// Tag [6] is the URI choice of GeneralName; names of other kinds are left out. The addresses are
// copied without checking their syntax.
std::vector<std::string> direcciones_uri(const std::vector<der::Elemento>& nombres) {
    std::vector<std::string> v;
    for (const auto& n : nombres)
        if (n.es(der::contexto(6, false))) v.emplace_back(n.contenido);
    return v;
}

// Picks the locations whose access method is OCSP, by its OID. Malformed descriptions are skipped,
// and the returned elements still point into the input's bytes, which must stay alive.
std::vector<der::Elemento> ubicaciones_ocsp(const std::vector<der::Elemento>& descripciones) {
    std::vector<der::Elemento> v;
    for (const auto& d : descripciones) {
        Lector l(d.contenido);
        auto m = l.esperar(der::kOid, "accessMethod");
        if (!m) continue;
        auto o = der::oid(*m);
        if (!o || *o != "1.3.6.1.5.5.7.48.1") continue;
        auto loc = l.siguiente();
        if (loc) v.push_back(*loc);
    }
    return v;
}

// Certificates that don't decode are dropped silently, so the result can be shorter than the input
// and positions may not match.
std::vector<Certificado> certificados_legibles(const std::vector<std::string>& ders) {
    std::vector<Certificado> v;
    for (const auto& d : ders)
        if (auto c = decodificar_certificado(d)) v.push_back(std::move(*c));
    return v;
}

std::vector<Certificado> certificados_de_cms(const std::vector<der::Elemento>& elecciones) {
    std::vector<Certificado> v;
    for (const auto& e : elecciones) {
        // In a CMS certificate set a plain X.509 certificate is the choice encoded as a SEQUENCE;
        // the others carry context tags and are skipped.
        if (!e.es(der::kSecuencia)) continue;
        if (auto c = decodificar_certificado(e.completo)) v.push_back(std::move(*c));
    }
    return v;
}

std::vector<std::string> nombres_de_certificados(const std::vector<Certificado>& c) {
    std::vector<std::string> v;
    for (const auto& x : c) v.push_back(cn_del_nombre(x.sujeto));
    return v;
}

// Returns byte offsets, not line numbers or character counts. In "a—b—", where the dash takes
// three bytes in UTF-8, the result is 1 and 5.
std::vector<std::size_t> lineas_de_texto(std::string_view texto, char32_t caracter) {
    std::string aguja;
    motor::utf8::anadir(aguja, caracter);
    std::vector<std::size_t> v;
    for (std::size_t p = texto.find(aguja); p != std::string_view::npos; p = texto.find(aguja, p + aguja.size()))
        v.push_back(p);
    return v;
}

// Each position takes v shifted by five more bits, modulo 26. With v = 33 and positions 0 to 2 the
// letters are 33 % 26 = 7, "H", and 1, "B". The % 64 keeps the shift below the width of v, beyond
// which it would be undefined; hasta itself is excluded.
std::string etiqueta_subconjunto(uint64_t v, unsigned desde, unsigned hasta) {
    std::string s;
    for (unsigned i = desde; i < hasta; ++i) s.push_back(static_cast<char>('A' + (v >> ((5 * i) % 64)) % 26));
    return s;
}

}  // namespace brevian::firma
