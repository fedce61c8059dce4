/*
 * Opens an NSS certificate database read-only, finds the certificates that have a private key and
 * signs with that key through NSS. Listing and opening a signer both go through abrir_sesion,
 * which loads the library if needed and shares a live session for the same directory. A signer
 * keeps that session and its own reference to the certificate, and looks the private key up again
 * for each signature. One mutex covers the NSS work, so sessions and certificates must also be
 * released while it is held; a second mutex guards the PIN function.
 */
#include "motor/firma/almacen.hpp"

#include <cert.h>
#include <keyhi.h>
#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secport.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "motor/base/biblioteca.hpp"
#include "motor/firma/claves.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

namespace {

// NSS (con NSPR y sus utilidades) se carga la primera vez que se abre el almacén; el resto de
// llamadas llega siempre después, con una sesión abierta.
#define BRV_NSS_FUNCIONES(X)                                                                    \
    X(NSS_InitContext) X(NSS_ShutdownContext) X(PK11_SetPasswordFunc) X(PK11_GetTokenName)     \
    X(PK11_ListCerts) X(PK11_FindKeyByAnyCert) X(PK11_SignatureLen) X(PK11_Sign)               \
    X(SECKEY_DestroyPrivateKey) X(CERT_DestroyCertList) X(CERT_DestroyCertificate)             \
    X(CERT_DupCertificate) X(CERT_GetCertChainFromCert) X(PORT_Strdup) X(PORT_GetError)        \
    X(PR_ErrorToString) X(PR_Now)

struct Nss {
    BRV_NSS_FUNCIONES(BRV_BIBLIOTECA_CAMPO)
};

Resultado<const Nss*> libnss() {
    // The pointer is static and never freed, so the function table is still there for sessions and
    // signers destroyed while the program exits.
    static auto* b = new BibliotecaDiferida<Nss>(
        "NSS", "libnss3.so", [](Enlazador& e, Nss& t) { BRV_NSS_FUNCIONES(BRV_BIBLIOTECA_ENLAZAR) });
    return b->cargar();
}

// Ya cargada: sólo se llama con una sesión abierta (abrir_sesion la carga).
const Nss& nss() { return **libnss(); }

}  // namespace

// Must be destroyed with cerrojo() held, since closing the context is an NSS call. ctx stays null
// when opening failed, and then there is nothing to close.
struct SesionNss {
    NSSInitContext* ctx = nullptr;
    std::string dir;
    ~SesionNss() {
        if (ctx) nss().NSS_ShutdownContext(ctx);
    }
};

namespace {

constexpr const char* kSinAlmacen = "no se pudo abrir el almacén de certificados del sistema";
constexpr const char* kSinHuella = "no hay ningún certificado con esa huella en el almacén de certificados del sistema";
constexpr const char* kSinClave = "el sistema no ha dado acceso a la clave privada del certificado: {}";
constexpr int kIntentosPin = 3;

// Todo lo de NSS va de uno en uno: abrir y cerrar la base, listar y firmar.
std::mutex& cerrojo() {
    static std::mutex m;
    return m;
}

// Separate from cerrojo() because pin_para_nss runs inside a signature that already holds that
// one, and a std::mutex must not be locked twice by the same thread.
std::mutex& cerrojo_pin() {
    static std::mutex m;
    return m;
}

PedirPin& pedir_pin() {
    static PedirPin f;
    return f;
}

// Lo que NSS pasa a la función del PIN en cada operación.
struct PeticionPin {
    int intentos = 0;
    bool cancelado = false;
};

// NSS calls this when it needs a PIN, and nullptr tells it to give up. Listing passes no arg, so
// it never prompts. After a cancellation or three prompts in one signature it refuses further
// ones, which ends the retries.
char* pin_para_nss(PK11SlotInfo* slot, PRBool reintento, void* arg) {
    auto* p = static_cast<PeticionPin*>(arg);
    if (!p || p->cancelado || p->intentos >= kIntentosPin) return nullptr;
    PedirPin f;
    {
        // Copied under the lock and called outside it, so the function may itself call
        // fijar_pedir_pin. It must not list, open, sign or destroy a signer, because the signing
        // thread already holds cerrojo().
        std::lock_guard l(cerrojo_pin());
        f = pedir_pin();
    }
    if (!f) return nullptr;
    ++p->intentos;
    const char* token = nss().PK11_GetTokenName(slot);
    auto pin = f(token ? token : "", reintento == PR_TRUE);
    if (!pin) {
        p->cancelado = true;
        return nullptr;
    }
    char* r = nss().PORT_Strdup(pin->c_str());  // NSS lo borra y lo libera
    borrar_secreto(*pin);
    return r;
}

std::string error_nss() {
    // NSS keeps just the last error of the thread, so this has to run before another NSS call can
    // replace it.
    const PRErrorCode e = nss().PORT_GetError();
    const char* t = nss().PR_ErrorToString(e, PR_LANGUAGE_I_DEFAULT);
    if (t && *t) return t;
    return formatear("error {} de NSS", e);
}

// The view points into the NSS certificate and is valid only while that certificate lives.
std::string_view der_de(const CERTCertificate* c) {
    return {reinterpret_cast<const char*>(c->derCert.data), c->derCert.len};
}

bool base_por_omision() {
    const char* e = std::getenv("BREVIAN_NSSDB");
    return !e || !*e;
}

// Con el cerrojo tomado. Una sesión viva de la misma base se comparte.
Resultado<std::shared_ptr<SesionNss>> abrir_sesion() {
    // Weak, so the session closes when its last holder lets go. Asking for a different directory
    // opens another session, which then becomes the shared one.
    static std::weak_ptr<SesionNss> viva;
    const std::string dir = ruta_almacen();
    if (auto s = viva.lock(); s && s->dir == dir) return s;
    BRV_PROBAR_VACIO(libnss());
    static const bool fijada = (nss().PK11_SetPasswordFunc(pin_para_nss), true);
    (void)fijada;
    auto s = std::make_shared<SesionNss>();
    s->dir = dir;
    s->ctx = nss().NSS_InitContext(dir.c_str(), "", "", "", nullptr, NSS_INIT_READONLY | NSS_INIT_NOROOTINIT);
    if (!s->ctx) return fallo("{}: {}: {}", kSinAlmacen, dir, error_nss());
    viva = s;
    return s;
}

struct ListaNss {
    CERTCertList* l;
    ~ListaNss() {
        if (l) nss().CERT_DestroyCertList(l);
    }
};

// Certificados con clave privada, en el orden de NSS. Sin pedir PIN: los certificados de un
// token se leen sin entrar en él; el PIN se pide al firmar.
template <class F>
void recorrer_usuario(F&& f) {
    // The list owns the certificates handed to f, so they are valid only during the call unless
    // duplicated. A null list counts as no certificates.
    ListaNss lista{nss().PK11_ListCerts(PK11CertListUser, nullptr)};
    if (!lista.l) return;
    for (CERTCertListNode* n = CERT_LIST_HEAD(lista.l); !CERT_LIST_END(n, lista.l); n = CERT_LIST_NEXT(n)) f(n->cert);
}

bool admitido(const std::vector<std::string>& usos) {
    static constexpr std::string_view kUsos[] = {"2.5.29.37.0",        "1.3.6.1.5.5.7.3.4",    "1.3.6.1.5.5.7.3.2",
                                                 "1.3.6.1.5.5.7.3.36", "1.2.840.113583.1.1.5", "1.3.6.1.4.1.311.10.3.12"};
    for (const auto& u : usos)
        for (auto k : kUsos)
            if (u == k) return true;
    return false;
}

}  // namespace

void fijar_pedir_pin(PedirPin f) {
    std::lock_guard l(cerrojo_pin());
    pedir_pin() = std::move(f);
}

std::string ruta_almacen() {
    if (!base_por_omision()) {
        std::string e = std::getenv("BREVIAN_NSSDB");
        // A plain "/datos/nss" becomes "sql:/datos/nss", while "dbm:/datos/nss" is kept as it is.
        if (e.starts_with("sql:") || e.starts_with("dbm:")) return e;
        return "sql:" + e;
    }
    const char* casa = std::getenv("HOME");
    return "sql:" + std::string(casa ? casa : "") + "/.pki/nssdb";
}

bool apto_para_firmar(const Certificado& c) {
    // A missing extension sets no limit, so a certificate with neither passes. If key usage is
    // present, one of the two bits is enough; if extended uses are present, one of them must be in
    // kUsos.
    if (auto u = uso_de_clave(c); u && !(*u & (kUsoFirmaDigital | kUsoNoRepudio))) return false;
    if (auto e = usos_extendidos(c)) return admitido(*e);
    return true;
}

Resultado<std::vector<CertificadoAlmacen>> listar_certificados_almacen() {
    std::lock_guard l(cerrojo());
    // Quien nunca creó la base no tiene certificados en ella.
    if (base_por_omision() && !std::filesystem::exists(ruta_almacen().substr(4) + "/cert9.db"))
        return std::vector<CertificadoAlmacen>{};
    BRV_PROBAR(auto sesion, abrir_sesion());
    const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
    std::vector<CertificadoAlmacen> r;
    recorrer_usuario([&](CERTCertificate* nc) {
        auto c = decodificar_certificado(der_de(nc));
        // Certificates that do not decode or do not pass a filter are skipped without an error. A
        // clock set before 1970 counts as 0.
        if (!c || !vigente_en(*c, std::max<int64_t>(ahora, 0)) || !apto_para_firmar(*c) || !tipo_de_clave(*c)) return;
        CertificadoAlmacen e;
        e.nombre = cn_del_nombre(c->sujeto);
        e.emisor = cn_del_nombre(c->emisor);
        e.huella = huella_sha1(c->der);
        e.certificado = std::move(*c);
        r.push_back(std::move(e));
    });
    return r;
}

FirmanteAlmacen::FirmanteAlmacen(std::shared_ptr<SesionNss> s, void* cert, Certificado c,
                                 std::vector<Certificado> cadena, TipoClave t)
    : sesion_(std::move(s)), cert_(cert), certificado_(std::move(c)), cadena_(std::move(cadena)), tipo_(t) {}

FirmanteAlmacen::~FirmanteAlmacen() {
    // The certificate goes first, while its context is still open. sesion_ is reset here because
    // members are destroyed after this body, when the mutex would already be unlocked.
    std::lock_guard l(cerrojo());
    nss().CERT_DestroyCertificate(static_cast<CERTCertificate*>(cert_));
    sesion_.reset();
}

Resultado<std::unique_ptr<FirmanteAlmacen>> abrir_firmante_almacen(std::string_view huella) {
    std::lock_guard l(cerrojo());
    // substr(4) drops the "sql:" that the default path starts with, leaving a file system path.
    if (base_por_omision() && !std::filesystem::exists(ruta_almacen().substr(4) + "/cert9.db")) return fallo(kSinHuella);
    BRV_PROBAR(auto sesion, abrir_sesion());
    CERTCertificate* elegido = nullptr;
    recorrer_usuario([&](CERTCertificate* nc) {
        // The first match wins. The extra reference keeps the certificate alive once the list is
        // destroyed.
        if (!elegido && huella.size() == 20 && huella_sha1(der_de(nc)) == huella) elegido = nss().CERT_DupCertificate(nc);
    });
    if (!elegido) return fallo(kSinHuella);
    // Each early return must release elegido before the session closes; on success the signer
    // takes it over and releases it in its destructor.
    auto soltar = [&] { nss().CERT_DestroyCertificate(elegido); };
    auto c = decodificar_certificado(der_de(elegido));
    if (!c) {
        soltar();
        return std::unexpected(std::move(c).error());
    }
    auto t = tipo_de_clave(*c);
    if (!t) {
        soltar();
        return std::unexpected(std::move(t).error());
    }
    // La cadena que NSS encuentra en sus bases, hasta donde llegue; el propio primero.
    std::vector<Certificado> cadena;
    ListaNss lista{nss().CERT_GetCertChainFromCert(elegido, nss().PR_Now(), certUsageEmailSigner)};
    if (lista.l)
        for (CERTCertListNode* n = CERT_LIST_HEAD(lista.l); !CERT_LIST_END(n, lista.l); n = CERT_LIST_NEXT(n)) {
            // The signer's own certificate is left out, so cadena holds just the others that
            // decode.
            if (der_de(n->cert) == c->der) continue;
            if (auto e = decodificar_certificado(der_de(n->cert))) cadena.push_back(std::move(*e));
        }
    return std::make_unique<FirmanteAlmacen>(std::move(sesion), elegido, std::move(*c), std::move(cadena), *t);
}

Resultado<std::string> FirmanteAlmacen::firmar(AlgoritmoResumen a, std::string_view datos) const {
    // Computed before taking the lock, so hashing a long document does not hold up other threads.
    const std::string resumen = resumen_de(a, datos);
    std::lock_guard l(cerrojo());
    PeticionPin p;
    // p must outlive k, because NSS can keep this pointer with the key and use it to ask for the
    // PIN while signing.
    SECKEYPrivateKey* k = nss().PK11_FindKeyByAnyCert(static_cast<CERTCertificate*>(cert_), &p);
    if (!k) {
        if (p.cancelado) return fallo(kSinClave, "se ha cancelado la petición del PIN");
        if (nss().PORT_GetError() == SEC_ERROR_BAD_PASSWORD || p.intentos >= kIntentosPin) return fallo(kSinClave, "PIN incorrecto");
        return fallo(kSinClave, error_nss());
    }
    // With an RSA key PK11_Sign adds only the padding, so the hash has to arrive already wrapped
    // with its algorithm identifier. Otherwise the bare hash is signed.
    const std::string entrada = tipo_ == TipoClave::Rsa ? digest_info(a, resumen) : resumen;
    const int largo = nss().PK11_SignatureLen(k);
    std::string firma(static_cast<std::size_t>(std::max(largo, 0)), '\0');
    SECItem salida{siBuffer, reinterpret_cast<unsigned char*>(firma.data()), static_cast<unsigned>(firma.size())};
    SECItem dato{siBuffer, reinterpret_cast<unsigned char*>(const_cast<char*>(entrada.data())),
                 static_cast<unsigned>(entrada.size())};
    const bool ok = largo > 0 && nss().PK11_Sign(k, &salida, &dato) == SECSuccess;
    // The error text is read before destroying the key, which could change the stored error.
    const std::string motivo = ok ? "" : error_nss();
    nss().SECKEY_DestroyPrivateKey(k);
    if (!ok) return fallo("el dispositivo del certificado no ha firmado: {}", motivo);
    firma.resize(salida.len);
    if (tipo_ == TipoClave::Rsa) return firma;
    // The token gives r and s one after the other at fixed width, 32 + 32 bytes for a P-256 key,
    // so they are re-encoded as DER.
    return ecdsa_der_de_rs(tipo_, firma);
}

}  // namespace brevian::firma
