// Protección de documentos: estado, contraseñas, descifrado y cifrado AES-256.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

enum class Impresion { No, BajaResolucion, AltaResolucion };

namespace seguridad {
enum class Cambios { Ninguno, Paginas, Formularios, Comentarios, Todos };
}  // namespace seguridad

struct Permisos {
    Impresion impresion = Impresion::AltaResolucion;
    seguridad::Cambios cambios = seguridad::Cambios::Todos;
    bool copiar = true;
    bool accesibilidad = true;
    bool operator==(const Permisos&) const = default;
};

struct Proteccion {
    std::optional<std::string> metodo;
    std::optional<Permisos> permisos;
    bool protegido = false;
    bool requiere_apertura = false;
    bool operator==(const Proteccion&) const = default;
};

enum class TipoContrasena { Apertura, DePermisos, Incorrecta };

// Entrada P ↔ permisos. p_de_permisos no pone los bits reservados (todo concedido: 3900).
Permisos permisos_de_p(int64_t p);
uint32_t p_de_permisos(const Permisos& p);

// Nombres de los valores en JSON ("BajaResolucion", "Comentarios"...).
std::string_view nombre_impresion(Impresion i);
std::string_view nombre_cambios(seguridad::Cambios c);
std::optional<Impresion> impresion_de_nombre(std::string_view n);
std::optional<seguridad::Cambios> cambios_de_nombre(std::string_view n);
// {"impresion", "cambios", "copiar", "accesibilidad"} y {"metodo", "permisos",
// "protegido", "requiere_apertura"}; lo ausente, null.
nlohmann::json permisos_a_json(const Permisos& p);
nlohmann::json proteccion_a_json(const Proteccion& p);

// Carga sin descifrar: cadenas y flujos tal como están guardados, el trailer intacto.
Resultado<pdf::Documento> cargar_sin_descifrar(std::string_view bytes);

// Método, permisos y si hace falta contraseña para abrir; no descifra nada.
Resultado<Proteccion> describir_proteccion(std::string_view bytes);

// ¿Es la contraseña (UTF-8) la de permisos, la de apertura o ninguna?
Resultado<TipoContrasena> comprobar_contrasena(std::string_view bytes, std::string_view contrasena);

// Bytes del documento descifrado con la contraseña (de apertura o de permisos); copia de
// la entrada si no está cifrado.
Resultado<std::string> descifrar_documento(std::string_view bytes, std::string_view contrasena);

// Cifra con AES-256 (revisión 6). Contraseña vacía: sin ella. Restringir permisos exige
// contraseña de permisos.
Resultado<std::string> proteger_pdf(std::string_view bytes, std::string_view apertura,
                                    std::string_view contrasena_permisos, const Permisos& permisos);
// Lo mismo desde un documento del modelo, que queda como estaba (sin cifrar).
Resultado<std::string> proteger_documento(pdf::Documento& doc, std::string_view apertura,
                                          std::string_view contrasena_permisos, const Permisos& permisos);
// Y directo a un archivo abierto, cifrando cada flujo en un búfer que se reutiliza.
Resultado<void> proteger_documento_en(pdf::Documento& doc, std::string_view apertura,
                                      std::string_view contrasena_permisos, const Permisos& permisos, int fd);
Resultado<void> proteger_pdf_en(std::string_view bytes, std::string_view apertura,
                                std::string_view contrasena_permisos, const Permisos& permisos, int fd);

}  // namespace brevian::motor
