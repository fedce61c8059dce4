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

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::app {

class HiloMotor;    // src/motor_hilo.hpp
struct EstadoMotor;  // src/estado_motor.hpp

struct RespuestaHttp {
    int estado = 200;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::string cuerpo;
};

using ResponderHttp = std::move_only_function<void(RespuestaHttp)>;

// Atiende la petición con el hilo del motor de la aplicación (hilo_motor() de arranque).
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

// Como atender_pagina, con el motor dado.
void protocolo_pagina(std::string_view ruta, std::string_view consulta, ResponderHttp responder,
                      const HiloMotor* motor);
// Envía el trabajo de la página al hilo del motor, que sólo toma la revisión: se dibuja
// fuera de él (las miniaturas, en los obreros del documento). Si no se puede enviar, o el
// trabajo se pierde sin contestar, contesta 500 con el motivo.
void enviar_peticion_pagina(const HiloMotor& motor, PeticionPagina peticion,
                            ResponderHttp responder);
// El trabajo en el hilo del motor: 200 con el PNG o 500 con el texto del error.
RespuestaHttp orden_pagina(EstadoMotor& estado, const PeticionPagina& peticion);

inline constexpr float kEscalaMinima = 0.05f;
inline constexpr float kEscalaMaxima = 12.0f;
inline constexpr double kPresupuestoPixeles = 40000000.0;
// Hasta tantos píxeles una imagen cuenta como miniatura y puede ir a un obrero.
inline constexpr double kPixelesMiniatura = 480000.0;

// Tamaño en píxeles y escala final de una página de W × H puntos a esa escala: acotada a
// [0.05, 12] y rebajada para no pasar de 40 millones de píxeles.
struct TamanoImagen {
    int ancho = 0;
    int alto = 0;
    float escala = 1;
};
TamanoImagen tamano_imagen(float ancho_pt, float alto_pt, float escala);

// La página dibujada a PNG RGBA (compresión rápida, filtro Sub).
Resultado<std::string> pagina_a_png(const pdfium::Pagina& pagina, float escala, bool suave);

}  // namespace brevian::app
