#include "motor/firma/http.hpp"

#include <curl/curl.h>

#include <mutex>

namespace brevian::firma {

namespace {

struct Recogida {
    std::string cuerpo;
    std::size_t limite = 0;
    bool excedido = false;
};

std::size_t al_recibir(char* p, std::size_t tam, std::size_t n, void* usuario) {
    auto* r = static_cast<Recogida*>(usuario);
    const std::size_t largo = tam * n;
    if (r->cuerpo.size() + largo > r->limite) {
        r->excedido = true;
        return 0;
    }
    r->cuerpo.append(p, largo);
    return largo;
}

void iniciar_curl() {
    static std::once_flag una;
    std::call_once(una, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Resultado<std::string> pedir_http(const PeticionHttp& p) {
    iniciar_curl();
    CURL* c = curl_easy_init();
    if (!c) return fallo("no se pudo crear el cliente HTTP");
    Recogida r;
    r.limite = p.limite;
    curl_slist* cabeceras = nullptr;
    if (p.post) cabeceras = curl_slist_append(cabeceras, ("Content-Type: " + p.tipo).c_str());
    for (const auto& h : p.cabeceras) cabeceras = curl_slist_append(cabeceras, h.c_str());
    // Sin "Expect: 100-continue": el cuerpo va con la petición.
    cabeceras = curl_slist_append(cabeceras, "Expect:");
    char error[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_URL, p.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(p.espera.count()));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabeceras);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Brevian");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, al_recibir);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &r);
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
    if (r.excedido || res == CURLE_FILESIZE_EXCEEDED)
        return fallo("the response body is larger than request limit: {}", p.limite);
    auto con = [&](std::string m) {
        Error e(std::move(m));
        if (!p.contexto.empty()) e.contexto(p.contexto);
        return std::unexpected(std::move(e));
    };
    if (res != CURLE_OK) return con(error[0] ? std::string(error) : std::string(curl_easy_strerror(res)));
    if (estado >= 400) return con(formatear("http status: {}", estado));
    return std::move(r.cuerpo);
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
