#include "motor/firma/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace brevian::firma {

namespace {

struct Transferencia {
    CURL* curl = nullptr;
    const ReceptorHttp* receptor = nullptr;
    bool cortada = false;
};

std::size_t al_recibir(char* p, std::size_t tam, std::size_t n, void* usuario) {
    auto* t = static_cast<Transferencia*>(usuario);
    const std::size_t largo = tam * n;
    curl_off_t anunciado = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &anunciado);
    std::optional<uint64_t> total;
    if (anunciado >= 0) total = static_cast<uint64_t>(anunciado);
    if (!(*t->receptor)(std::string_view(p, largo), total)) {
        t->cortada = true;
        return 0;
    }
    return largo;
}

void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Resultado<long> pedir_http_por_trozos(const PeticionHttp& p, const ReceptorHttp& receptor) {
    iniciar_curl();
    CURL* c = curl_easy_init();
    if (!c) return fallo("no se pudo crear el cliente HTTP");
    Transferencia t{c, &receptor};
    curl_slist* cabeceras = nullptr;
    if (p.post) cabeceras = curl_slist_append(cabeceras, ("Content-Type: " + p.tipo).c_str());
    for (const auto& h : p.cabeceras) cabeceras = curl_slist_append(cabeceras, h.c_str());
    // Sin "Expect: 100-continue": el cuerpo va con la petición.
    cabeceras = curl_slist_append(cabeceras, "Expect:");
    char error[CURL_ERROR_SIZE] = {0};
    const char* protocolos = p.solo_https ? "https" : "http,https";
    curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocolos);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, p.redirecciones > 0 ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, p.redirecciones);
    if (!p.ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, p.ca.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(p.espera.count()));
    if (p.sin_avance.count() > 0) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(p.sin_avance.count()));
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevian");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(p.limite));
    if (p.post) {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, p.cuerpo.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(p.cuerpo.size()));
    }
    CURLcode res = curl_easy_perform(c);
    long estado = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &estado);
    curl_slist_free_all(cabeceras);
    curl_easy_cleanup(c);
    if (res == CURLE_FILESIZE_EXCEEDED) return fallo("the response body is larger than request limit: {}", p.limite);
    if (t.cortada) return fallo("transferencia cortada");
    if (res != CURLE_OK) {
        Error e(error[0] ? std::string(error) : std::string(curl_easy_strerror(res)));
        if (!p.contexto.empty()) e.contexto(p.contexto);
        return std::unexpected(std::move(e));
    }
    return estado;
}

Resultado<std::string> pedir_http(const PeticionHttp& p) {
    std::string cuerpo;
    bool excedido = false;
    auto r = pedir_http_por_trozos(p, [&](std::string_view trozo, std::optional<uint64_t>) {
        if (cuerpo.size() + trozo.size() > p.limite) return !(excedido = true);
        cuerpo.append(trozo);
        return true;
    });
    if (excedido) return fallo("the response body is larger than request limit: {}", p.limite);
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
    return std::chrono::milliseconds(c.segundos * 1000 + c.nanosegundos / 1000000);
}

}  // namespace

Resultado<std::string> descargar_http(const ClienteHttp& c, std::string_view url) {
    PeticionHttp p;
    p.url = std::string(url);
    p.espera = espera_de(c);
    p.limite = std::size_t{32} << 20;
    p.contexto = formatear("GET {}", url);
    return pedir_http(p);
}

Resultado<std::string> enviar_http(const ClienteHttp& c, std::string_view url, std::string_view tipo,
                                   std::string_view cuerpo) {
    PeticionHttp p;
    p.url = std::string(url);
    p.post = true;
    p.tipo = std::string(tipo);
    p.cuerpo = std::string(cuerpo);
    p.espera = espera_de(c);
    p.limite = std::size_t{1} << 20;
    p.contexto = formatear("POST {}", url);
    return pedir_http(p);
}

}  // namespace brevian::firma
