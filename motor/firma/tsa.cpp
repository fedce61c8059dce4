/*
 * Builds timestamp requests, sends them and checks the tokens that come back. A request carries
 * only a digest of the data and a random nonce. The reply is unwrapped to its token, which is
 * first compared with what was asked, then verified cryptographically and last held against the
 * local clock, and any failed step ends with an error instead of a token. Reading and verifying a
 * token share the same decoding and also serve tokens already stored in a signature.
 */
#include "motor/firma/tsa.hpp"

#include <algorithm>

#include "motor/firma/cms.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/http.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::firma {

namespace {

using der::Elemento;
using der::Lector;

// Fields are read in their fixed order, and whatever is left after the last one makes the decoding
// fail. Optional fields are told apart by their tag, so those not kept must still be consumed for
// the next ones to line up.
Resultado<TstInfo> decodificar_tst(std::string_view b) {
    TstInfo t;
    BRV_PROBAR(Elemento e, der::unico(b, "TSTInfo"));
    if (!e.es(der::kSecuencia)) return fallo("DER: TSTInfo no es una secuencia");
    Lector l(e.contenido);
    BRV_PROBAR(Elemento v, l.esperar(der::kEntero, "version"));
    BRV_PROBAR(t.version, der::entero(v));
    BRV_PROBAR(Elemento pol, l.esperar(der::kOid, "policy"));
    BRV_PROBAR(t.politica, der::oid(pol));
    BRV_PROBAR(Elemento mi, l.esperar(der::kSecuencia, "messageImprint"));
    {
        Lector lm(mi.contenido);
        BRV_PROBAR(Elemento alg, lm.esperar(der::kSecuencia, "hashAlgorithm"));
        BRV_PROBAR(t.alg_imprint, der::oid_de_algoritmo(alg));
        BRV_PROBAR(Elemento h, lm.esperar(der::kOctetos, "hashedMessage"));
        t.imprint = std::string(h.contenido);
        BRV_PROBAR_VACIO(lm.fin("messageImprint"));
    }
    BRV_PROBAR(Elemento serie, l.esperar(der::kEntero, "serialNumber"));
    BRV_PROBAR(auto sc, der::entero_crudo(serie));
    t.serie = std::string(sc);
    BRV_PROBAR(Elemento gen, l.esperar(der::kGeneralizedTime, "genTime"));
    BRV_PROBAR(t.gen_time, der::tiempo(gen));
    BRV_PROBAR(auto acc, l.opcional(der::kSecuencia));
    (void)acc;
    BRV_PROBAR(auto ord, l.opcional(der::kBooleano));
    if (ord) BRV_PROBAR_VACIO(der::booleano(*ord));
    BRV_PROBAR(auto nonce, l.opcional(der::kEntero));
    // The nonce is kept as raw INTEGER content because it may not fit in 64 bits and is later
    // compared byte by byte.
    if (nonce) {
        BRV_PROBAR(auto nc, der::entero_crudo(*nonce));
        t.nonce = std::string(nc);
    }
    BRV_PROBAR(auto tsa, l.opcional(der::contexto(0, true)));
    (void)tsa;
    BRV_PROBAR(auto ext, l.opcional(der::contexto(1, true)));
    (void)ext;
    BRV_PROBAR_VACIO(l.fin("TSTInfo"));
    return t;
}

Resultado<TstInfo> tst_de(const DatosFirmados& d) {
    if (d.tipo_contenido != kOidTstInfo) return fallo("el sello no contiene TSTInfo");
    if (!d.contenido) return fallo("sello sin contenido");
    if (!d.contenido->es(der::kOctetos)) return fallo("DER: eContent no es un OCTET STRING");
    return decodificar_tst(d.contenido->contenido);
}

}  // namespace

Resultado<std::string> enviar_peticion_tsa(const ConfigTsa& c, std::string_view peticion) {
    PeticionHttp p;
    p.url = c.url;
    p.post = true;
    p.tipo = "application/timestamp-query";
    p.cuerpo = std::string(peticion);
    p.espera = c.espera;
    p.limite = 1 << 20;
    p.contexto = formatear("TSA {}", c.url);
    p.sin_conexion = std::string(kSinConexionTsa);
    if (c.usuario) {
        std::string credencial = *c.usuario + ":" + c.contrasena;
        p.cabeceras.push_back("Authorization: Basic " + motor::codificar_base64(credencial));
        // The joined user and password are wiped once encoded. The header still holds them in
        // Base64, so it is wiped after the request, whether that succeeded or failed.
        borrar_secreto(credencial);
    }
    auto r = pedir_http(p);
    for (auto& h : p.cabeceras) borrar_secreto(h);
    return r;
}

Resultado<std::string> ConfigTsa::enviar(std::string_view peticion) const { return enviar_peticion_tsa(*this, peticion); }

Resultado<TstInfo> leer_sello(std::string_view token) {
    BRV_PROBAR(DatosFirmados d, leer_cms(token));
    return tst_de(d);
}

Resultado<SelloVerificado> verificar_sello(std::string_view token, const Trozos& datos) {
    BRV_PROBAR(DatosFirmados d, leer_cms(token));
    BRV_PROBAR(TstInfo t, tst_de(d));
    // Two digests are involved and may differ: this one ties the token to the data, while the
    // signer's own, further down, covers the TSTInfo bytes that the signed attributes vouch for.
    BRV_PROBAR(AlgoritmoResumen a, algoritmo_de_oid(t.alg_imprint));
    if (resumen_de_rangos(a, datos) != t.imprint) return fallo("el sello de tiempo no corresponde a los datos");
    SelloVerificado r;
    if (d.certificados) r.certificados = certificados_de_cms(*d.certificados);
    if (d.firmantes.empty()) return fallo("sello sin firmante");
    const InfoFirmante& si = d.firmantes.front();
    // The pointer refers into r.certificados, so that vector must not change until the certificate
    // has been copied into r.tsa.
    const Certificado* tsa = certificado_del_firmante(si.sid, r.certificados);
    if (!tsa) return fallo("el sello no incluye el certificado de la TSA");
    BRV_PROBAR(AlgoritmoResumen ar, algoritmo_de_oid(si.alg_resumen));
    std::string resumen = resumen_de_rangos(ar, {d.contenido->contenido});
    BRV_PROBAR_VACIO(verificar_atributos_firmados(si, *tsa, resumen, kOidTstInfo));
    const auto usos = usos_extendidos(*tsa);
    // A certificate without the extended usage extension is refused too.
    const bool sellado = usos && std::find(usos->begin(), usos->end(), "1.3.6.1.5.5.7.3.8") != usos->end();
    if (!sellado) return fallo("el certificado de la TSA no tiene el uso extendido timeStamping");
    r.tsa = *tsa;
    // Success says nothing about trust in the TSA: validar_firmas builds the chain to the roots
    // separately.
    r.gen_time = t.gen_time;
    return r;
}

Resultado<std::string> pedir_sello(const ClienteTsa& cliente, AlgoritmoResumen a, std::string_view datos) {
    return pedir_sello(cliente, a, Trozos{datos});
}

Resultado<std::string> pedir_sello(const ClienteTsa& cliente, AlgoritmoResumen a, const Trozos& datos) {
    // Any other choice becomes SHA-512, so asking for SHA-1 sends a SHA-512 digest. The later
    // algorithm check uses this replaced value.
    if (a != AlgoritmoResumen::Sha256 && a != AlgoritmoResumen::Sha384) a = AlgoritmoResumen::Sha512;
    std::string resumen = resumen_de_trozos(a, datos);
    BRV_PROBAR(std::string nonce, bytes_aleatorios(8));
    // Clearing the top bit keeps the nonce positive as a signed INTEGER: a first byte of F3
    // becomes 73.
    nonce[0] = static_cast<char>(static_cast<unsigned char>(nonce[0]) & 0x7F);
    std::string nonce_der = der::entero_sin_signo(nonce);
    // The final true asks the TSA to include its certificate, which verificar_sello needs to find
    // the signer inside the token.
    std::string peticion = der::secuencia(
        {der::entero_de(1), der::secuencia({der::secuencia({der::oid_de(oid_resumen(a))}), der::octetos(resumen)}),
         nonce_der, der::booleano_de(true)});
    BRV_PROBAR(std::string cuerpo, cliente.enviar(peticion));

    // Wrapping the parsing in a lambda gathers every decoding failure in one place, where the same
    // context is added.
    auto resp = [&]() -> Resultado<std::pair<int64_t, std::optional<Elemento>>> {
        BRV_PROBAR(Elemento e, der::unico(cuerpo, "TimeStampResp"));
        if (!e.es(der::kSecuencia)) return fallo("DER: TimeStampResp no es una secuencia");
        Lector l(e.contenido);
        BRV_PROBAR(Elemento st, l.esperar(der::kSecuencia, "status"));
        Lector ls(st.contenido);
        BRV_PROBAR(Elemento n, ls.esperar(der::kEntero, "status"));
        BRV_PROBAR(int64_t estado, der::entero(n));
        std::optional<Elemento> token;
        if (!l.vacio()) {
            BRV_PROBAR(Elemento t, l.esperar(der::kSecuencia, "timeStampToken"));
            token = t;
        }
        BRV_PROBAR_VACIO(l.fin("TimeStampResp"));
        return std::pair(estado, token);
    }();
    if (!resp) return con_contexto(resp.error(), "respuesta de la TSA ilegible");
    // Status 0 is granted and 1 is granted with modifications; from 2 on there is no usable token.
    if (resp->first > 1 || resp->first < 0) return fallo("la TSA rechaza la petición (estado {})", resp->first);
    if (!resp->second) return fallo("la TSA no devuelve sello");
    std::string token(resp->second->completo);
    BRV_PROBAR(TstInfo t, leer_sello(token));
    if (t.imprint != resumen) return fallo("el sello de la TSA no corresponde a los datos enviados");
    // The request's nonce is unwrapped from its DER so that both sides are bare INTEGER content. A
    // token without a nonce is refused.
    if (!t.nonce || *t.nonce != der::unico(nonce_der, "nonce")->contenido)
        return fallo("el nonce del sello no coincide con el de la petición");
    if (t.alg_imprint != oid_resumen(a))
        return fallo("el sello de la TSA usa el resumen {} y se pidió {}", t.alg_imprint, nombre_algoritmo(a));
    auto v = verificar_sello(token, datos);
    if (!v) return con_contexto(v.error(), "el sello de la TSA no es válido");
    const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
    // The gap counts in both directions: 600 seconds early or late still passes, 601 does not.
    const int64_t diferencia = v->gen_time > ahora ? v->gen_time - ahora : ahora - v->gen_time;
    if (diferencia > kToleranciaSelloSegundos)
        return fallo("la hora del sello ({}) se aparta de la del equipo ({}) más de {} minutos", fecha_utc_texto(v->gen_time),
                     fecha_utc_texto(ahora), kToleranciaSelloSegundos / 60);
    return token;
}

}  // namespace brevian::firma
