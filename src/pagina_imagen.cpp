// Lectura de la petición de página y respuesta provisional mientras no hay motor que dibuje.
#include "src/pagina_imagen.hpp"

#include <charconv>
#include <cmath>
#include <map>

#include "motor/base/formato.hpp"

namespace brevian::app {

namespace {

template <class T>
std::optional<T> entero_sin_signo(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
    T x{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc{} || p != v.data() + v.size()) return std::nullopt;
    return x;
}

std::optional<float> decimal(std::string_view v) {
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    float x{};
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (ec != std::errc{} || p != v.data() + v.size() || !std::isfinite(x)) return std::nullopt;
    return x;
}

}  // namespace

std::optional<PeticionPagina> leer_peticion_pagina(std::string_view consulta) {
    std::map<std::string_view, std::string_view> pares;
    while (true) {
        auto fin = consulta.find('&');
        auto trozo = consulta.substr(0, fin);
        auto igual = trozo.find('=');
        if (igual != std::string_view::npos) pares[trozo.substr(0, igual)] = trozo.substr(igual + 1);
        if (fin == std::string_view::npos) break;
        consulta.remove_prefix(fin + 1);
    }
    auto doc = pares.find("doc");
    auto p = pares.find("p");
    if (doc == pares.end() || p == pares.end()) return std::nullopt;
    auto d = entero_sin_signo<std::uint32_t>(doc->second);
    auto pg = entero_sin_signo<std::uint64_t>(p->second);
    if (!d || !pg) return std::nullopt;
    PeticionPagina r;
    r.doc = *d;
    r.p = *pg;
    if (auto e = pares.find("esc"); e != pares.end()) r.esc = decimal(e->second).value_or(1.0f);
    if (auto s = pares.find("suave"); s != pares.end()) r.suave = s->second != "0";
    return r;
}

RespuestaHttp respuesta_texto(int estado, std::string texto) {
    return {estado, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(texto)};
}

void atender_pagina(std::string_view ruta, std::string_view consulta,
                    std::move_only_function<void(RespuestaHttp)> responder) {
    if (ruta != "/pagina") return responder(respuesta_texto(404, "ruta desconocida"));
    auto pet = leer_peticion_pagina(consulta);
    if (!pet) return responder(respuesta_texto(400, "faltan doc o p"));
    // Sin hilo del motor todavía no hay documentos abiertos.
    responder(respuesta_texto(500, formatear("no hay ningún documento abierto con id {}", pet->doc)));
}

}  // namespace brevian::app
