// Imágenes de página del esquema brevian: una función sin transporte. Recibe la ruta y la
// consulta de la dirección (sin el "?") y contesta una vez por responder con el estado, las
// cabeceras y el cuerpo. Se llama en el hilo principal de GTK; responder puede llamarse
// después y desde otro hilo (la capa de escritorio lleva la respuesta a su hilo).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevian::app {

struct RespuestaHttp {
    int estado = 200;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
};

void atender_pagina(std::string_view ruta, std::string_view consulta,
                    std::move_only_function<void(RespuestaHttp)> responder);

// Petición ya leída de la consulta.
struct PeticionPagina {
    std::uint32_t doc = 0;
    std::uint64_t p = 0;
    float esc = 1.0f;
    bool suave = true;
};

// Lee doc, p, esc y suave de la consulta; sin doc o p válidos no hay petición.
std::optional<PeticionPagina> leer_peticion_pagina(std::string_view consulta);

// Respuesta con "Content-Type: text/plain; charset=utf-8" y el texto como cuerpo.
RespuestaHttp respuesta_texto(int estado, std::string texto);

}  // namespace brevian::app
