/*
 * Runs HTTP requests through a libcurl that is loaded on first use. The chunked request sets up
 * one easy handle, performs the transfer and frees it; the whole-body request sits on top, gathers
 * the chunks and turns a status of 400 or more into a failure. The revocation calls add a scheme
 * check and a ban on local destinations before taking that same path. During a transfer libcurl
 * calls back for data and for sockets, and both callbacks leave their outcome in stack objects
 * that are read once the transfer returns.
 */
#include "motor/firma/http.hpp"

#include <arpa/inet.h>
// Las llamadas van por punteros de la tabla: las macros de comprobación de tipos de curl.h
// se pondrían en medio.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstring>

#include "motor/base/biblioteca.hpp"

namespace brevian::firma {

namespace {

// libcurl se carga la primera vez que se pide algo por HTTP.
#define BRV_CURL_FUNCIONES(X)                                                              \
    X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform)         \
    X(curl_easy_getinfo) X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_slist_append)   \
    X(curl_slist_free_all)

// The same function list produces these members and the linking step in libcurl(), so a further
// libcurl call has to be added to the list before it can be used through the table.
struct Curl {
    BRV_CURL_FUNCIONES(BRV_BIBLIOTECA_CAMPO)
};

// The static is built once, even with concurrent first calls, and is not deleted, so the table
// stays usable until the process ends. The second lambda runs curl_global_init, which libcurl
// needs before any handle is made.
Resultado<const Curl*> libcurl() {
    static auto* b = new BibliotecaDiferida<Curl>(
        "libcurl", "libcurl.so.4", [](Enlazador& e, Curl& t) { BRV_CURL_FUNCIONES(BRV_BIBLIOTECA_ENLAZAR) },
        [](const Curl& t) -> Resultado<void> {
            if (CURLcode r = t.curl_global_init(CURL_GLOBAL_DEFAULT); r != CURLE_OK)
                return fallo("curl_global_init: {}", t.curl_easy_strerror(r));
            return {};
        });
    return b->cargar();
}

// State of one transfer, handed to al_recibir as its user pointer. It lives on the caller's stack,
// which is enough because curl_easy_perform blocks until the transfer is over.
struct Transferencia {
    const Curl* f = nullptr;
    CURL* curl = nullptr;
    const ReceptorHttp* receptor = nullptr;
    bool cortada = false;
};

std::size_t al_recibir(char* p, std::size_t tam, std::size_t n, void* usuario) {
    auto* t = static_cast<Transferencia*>(usuario);
    const std::size_t largo = tam * n;
    // libcurl reports -1 when the response announces no length; the receiver then gets an empty
    // total instead of a huge unsigned number.
    curl_off_t anunciado = -1;
    t->f->curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &anunciado);
    std::optional<uint64_t> total;
    if (anunciado >= 0) total = static_cast<uint64_t>(anunciado);
    if (!(*t->receptor)(std::string_view(p, largo), total)) {
        t->cortada = true;
        // Returning fewer bytes than were delivered makes libcurl abort with a write error. The
        // flag lets the caller tell this cut from other failures.
        return 0;
    }
    return largo;
}

// What abrir_socket may connect to, plus the text of the last address it refused. That text is how
// the refusal reaches the caller, since libcurl only sees a socket that could not be opened.
struct Destinos {
    bool solo_remotas = false;
    bool bucle_permitido = false;
    std::string rechazado;
};

bool bucle_v4(uint32_t a) { return (a >> 24) == 127; }

// Bucle local, enlace local o sin especificar (también en IPv6 con IPv4 dentro).
bool destino_local(const sockaddr* sa, bool bucle_permitido, std::string& texto) {
    char b[INET6_ADDRSTRLEN] = {0};
    bool bucle = false, local = false;
    if (sa->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(sa);
        uint32_t a = ntohl(v4->sin_addr.s_addr);
        inet_ntop(AF_INET, &v4->sin_addr, b, sizeof b);
        bucle = bucle_v4(a);
        local = (a >> 16) == 0xA9FE || (a >> 24) == 0;
    } else if (sa->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(sa);
        const unsigned char* x = v6->sin6_addr.s6_addr;
        inet_ntop(AF_INET6, &v6->sin6_addr, b, sizeof b);
        static const unsigned char cero[16] = {0};
        const bool mapeada = std::memcmp(x, cero, 10) == 0 && x[10] == 0xFF && x[11] == 0xFF;
        if (mapeada) {
            uint32_t a = (uint32_t{x[12]} << 24) | (uint32_t{x[13]} << 16) | (uint32_t{x[14]} << 8) | x[15];
            bucle = bucle_v4(a);
            local = (a >> 16) == 0xA9FE || (a >> 24) == 0;
        } else {
            bucle = std::memcmp(x, cero, 15) == 0 && x[15] == 1;
            // Unspecified (::) or link-local fe80::/10. The mask keeps the top two bits of the
            // second byte, so fe80 to febf match and fec0 does not.
            local = std::memcmp(x, cero, 16) == 0 || (x[0] == 0xFE && (x[1] & 0xC0) == 0x80);
        }
    } else {
        return false;
    }
    texto = b;
    // The permission opens loopback only; link-local and unspecified addresses stay refused with
    // it.
    return local || (bucle && !bucle_permitido);
}

// El fallo de libcurl en una frase en español, con su texto (en inglés) entre paréntesis.
std::string frase_curl(CURLcode res, const char* detalle) {
    const char* frase = "falló la petición HTTP";
    switch (res) {
        case CURLE_UNSUPPORTED_PROTOCOL: frase = "la dirección usa un protocolo que no se admite"; break;
        case CURLE_URL_MALFORMAT: frase = "la dirección no es válida"; break;
        case CURLE_PEER_FAILED_VERIFICATION: frase = "el certificado del servidor no es de confianza"; break;
        case CURLE_SSL_CONNECT_ERROR: frase = "falló la conexión segura (TLS) con el servidor"; break;
        case CURLE_TOO_MANY_REDIRECTS: frase = "el servidor redirige demasiadas veces"; break;
        case CURLE_GOT_NOTHING: frase = "el servidor cerró la conexión sin responder"; break;
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR: frase = "se cortó la conexión con el servidor"; break;
        default: break;
    }
    return formatear("{} ({})", frase, detalle);
}

curl_socket_t abrir_socket(void* usuario, curlsocktype proposito, curl_sockaddr* dir) {
    auto* d = static_cast<Destinos*>(usuario);
    if (d->solo_remotas && destino_local(&dir->addr, d->bucle_permitido, d->rechazado)) return CURL_SOCKET_BAD;
    // A host can have several addresses. When an allowed one follows a refused one, the earlier
    // refusal is dropped so that it does not hide the real result.
    d->rechazado.clear();
    return ::socket(dir->family, dir->socktype, dir->protocol);
}

}  // namespace

Resultado<long> pedir_http_por_trozos(const PeticionHttp& p, const ReceptorHttp& receptor) {
    auto cargada = libcurl();
    if (!cargada) {
        if (p.contexto.empty()) return std::unexpected(std::move(cargada).error());
        return con_contexto(std::move(cargada).error(), p.contexto);
    }
    const Curl* f = *cargada;
    CURL* c = f->curl_easy_init();
    if (!c) return fallo("no se pudo crear el cliente HTTP");
    Transferencia t{f, c, &receptor};
    curl_slist* cabeceras = nullptr;
    // curl_slist_append copies the text, so the temporary string may die right after the call.
    if (p.post) cabeceras = f->curl_slist_append(cabeceras, ("Content-Type: " + p.tipo).c_str());
    for (const auto& h : p.cabeceras) cabeceras = f->curl_slist_append(cabeceras, h.c_str());
    // Sin "Expect: 100-continue": el cuerpo va con la petición.
    cabeceras = f->curl_slist_append(cabeceras, "Expect:");
    char error[CURL_ERROR_SIZE] = {0};
    const char* protocolos = p.solo_https ? "https" : "http,https";
    f->curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
    f->curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
    // Redirects get the same protocol list, so with solo_https a jump from https to http fails.
    f->curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
    // With no redirects allowed, a 3xx response is not followed and its status is what the caller
    // gets.
    f->curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, p.redirecciones > 0 ? 1L : 0L);
    f->curl_easy_setopt(c, CURLOPT_MAXREDIRS, p.redirecciones);
    if (!p.ca.empty()) f->curl_easy_setopt(c, CURLOPT_CAINFO, p.ca.c_str());
    f->curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(p.espera.count()));
    if (p.sin_avance.count() > 0) {
        // Less than 1 byte per second during the whole period ends the transfer, and libcurl
        // reports it as a timeout.
        f->curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        f->curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(p.sin_avance.count()));
    }
    // Keeps libcurl from using signals for its timeouts, which would be a problem in a program
    // with several threads.
    f->curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    f->curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
    f->curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevian");
    f->curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
    f->curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    f->curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    f->curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(p.limite));
    Destinos destinos{p.solo_remotas, p.permitir_bucle_local, {}};
    f->curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, abrir_socket);
    f->curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &destinos);
    if (p.post) {
        f->curl_easy_setopt(c, CURLOPT_POST, 1L);
        // Unlike the string options, POSTFIELDS is not copied: the body must stay alive and
        // unchanged until the transfer ends, which the reference p ensures. The explicit size lets
        // it contain zero bytes.
        f->curl_easy_setopt(c, CURLOPT_POSTFIELDS, p.cuerpo.data());
        f->curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
    }
    CURLcode res = f->curl_easy_perform(c);
    // Must be read before cleanup destroys the handle. It stays 0 if no response arrived. The
    // header list, in turn, can be freed only after the transfer.
    long estado = 0;
    f->curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    f->curl_slist_free_all(cabeceras);
    f->curl_easy_cleanup(c);
    // The order of these checks matters. The size limit and the receiver's cut come first and
    // carry no context. A refused address must be tested before the unreachable codes, because
    // libcurl reports it as a failed connection.
    if (res == CURLE_FILESIZE_EXCEEDED) return fallo(Clase::Limite, "the response body is larger than request limit: {}", p.limite);
    if (t.cortada) return fallo("transferencia cortada");
    auto con = [&](std::string m) {
        Error e(std::move(m));
        if (!p.contexto.empty()) e.contexto(p.contexto);
        return std::unexpected(std::move(e));
    };
    if (!destinos.rechazado.empty()) return con(formatear("destino no permitido: {}", destinos.rechazado));
    const bool inalcanzable = res == CURLE_COULDNT_RESOLVE_HOST || res == CURLE_COULDNT_RESOLVE_PROXY ||
                              res == CURLE_COULDNT_CONNECT || res == CURLE_OPERATION_TIMEDOUT;
    if (inalcanzable && !p.sin_conexion.empty()) return con(p.sin_conexion);
    // The error buffer has the more specific text; it starts zeroed, so an empty one means falling
    // back to the generic text for the code.
    if (res != CURLE_OK) return con(frase_curl(res, error[0] ? error : f->curl_easy_strerror(res)));
    return estado;
}

Resultado<std::string> pedir_http(const PeticionHttp& p) {
    std::string cuerpo;
    bool excedido = false;
    auto r = pedir_http_por_trozos(p, [&](std::string_view trozo, std::optional<uint64_t>) {
        // Checked before appending, so the body never grows past the limit: with a limit of 10 and
        // 8 bytes held, a chunk of 3 is rejected. The assignment yields true and its negation
        // returns false, which cuts the transfer.
        if (cuerpo.size() + trozo.size() > p.limite) return !(excedido = true);
        cuerpo.append(trozo);
        return true;
    });
    // Has to come before r is examined, because the cut made above would otherwise surface as a
    // plain interrupted transfer.
    if (excedido) return fallo(Clase::Limite, "the response body is larger than request limit: {}", p.limite);
    BRV_PROBAR(long estado, std::move(r));
    if (estado >= 400) {
        Error e(formatear("http status: {}", estado));
        if (!p.contexto.empty()) e.contexto(p.contexto);
        return std::unexpected(std::move(e));
    }
    return cuerpo;
}

namespace {

std::chrono::milliseconds espera_de(const ClienteHttp& c) {
    // 2 seconds and 500000000 nanoseconds give 2500 ms; any fraction of a millisecond is dropped.
    return std::chrono::milliseconds(c.segundos * 1000 + c.nanosegundos / 1000000);
}

}  // namespace

bool esquema_web(std::string_view url) {
    auto empieza = [&](std::string_view e) {
        if (url.size() < e.size()) return false;
        // The prefix is already lowercase, so only the address is folded. The cast matters because
        // tolower is undefined for negative char values.
        for (std::size_t i = 0; i < e.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != e[i]) return false;
        return true;
    };
    return empieza("http://") || empieza("https://");
}

namespace {

// Takes the request by value and sets the time limit and destination rules itself, so both
// revocation calls get the same ones. A wrong scheme fails before libcurl is loaded.
Resultado<std::string> pedir_revocacion(const ClienteHttp& c, PeticionHttp p) {
    if (!esquema_web(p.url)) return con_contexto(Error("solo se admiten direcciones http y https"), p.contexto);
    p.espera = espera_de(c);
    p.solo_remotas = true;
    p.permitir_bucle_local = c.permitir_bucle_local;
    return pedir_http(p);
}

}  // namespace

Resultado<std::string> descargar_http(const ClienteHttp& c, std::string_view url) {
    PeticionHttp p;
    p.url = std::string(url);
    // 32 << 20 is 33554432 bytes; the POST below allows 1 << 20, or 1048576.
    p.limite = std::size_t{32} << 20;
    p.contexto = formatear("GET {}", url);
    return pedir_revocacion(c, std::move(p));
}

Resultado<std::string> enviar_http(const ClienteHttp& c, std::string_view url, std::string_view tipo,
                                   std::string_view cuerpo) {
    PeticionHttp p;
    p.url = std::string(url);
    p.post = true;
    p.tipo = std::string(tipo);
    p.cuerpo = std::string(cuerpo);
    p.limite = std::size_t{1} << 20;
    p.contexto = formatear("POST {}", url);
    return pedir_revocacion(c, std::move(p));
}

}  // namespace brevian::firma
