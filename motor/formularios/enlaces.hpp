// Enlaces de una página: listarlos con su caja y su destino, y crearlos, cambiarlos y
// borrarlos por su posición entre los enlaces de la página.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

struct Destino {
    struct Url {
        std::string direccion;
        bool operator==(const Url&) const = default;
    };
    // Salto dentro del documento: página desde 0 y, si el destino la da, la parte de arriba.
    struct Pagina {
        std::size_t pagina = 0;
        std::optional<float> arriba;
        bool operator==(const Pagina&) const = default;
    };
    // Cualquier otra cosa, descrita para mostrarla.
    struct Otro {
        std::string descripcion;
        bool operator==(const Otro&) const = default;
    };
    std::variant<Url, Pagina, Otro> valor;
    bool operator==(const Destino&) const = default;
};

struct Enlace {
    std::size_t indice = 0;
    std::array<float, 4> caja{0, 0, 0, 0};
    Destino destino;
    bool operator==(const Enlace&) const = default;
};

using Caja = std::array<float, 4>;

// --- Lectura ------------------------------------------------------------------------------

Resultado<std::vector<Enlace>> enlaces_de_pagina(const pdf::Documento& doc, std::size_t pagina);
// Sin comprobar el cifrado; un PDF que no se lee da el error del lector.
Resultado<std::vector<Enlace>> enlaces_de_pagina_pdf(std::string_view bytes, std::size_t pagina);

// Entradas de /Annots tal como están (referencias o diccionarios en línea); vacío si no hay.
std::vector<pdf::Objeto> entradas_de_annots(const pdf::Documento& doc, pdf::IdObjeto pagina);
bool es_enlace(const pdf::Documento& doc, const pdf::Objeto& entrada);
Caja rect_de_enlace(const pdf::Documento& doc, const pdf::Diccionario& enlace);
Destino leer_destino_enlace(const pdf::Documento& doc, const pdf::Diccionario& enlace);
// Zonas que cubre un enlace: los cuadriláteros de /QuadPoints (su caja), o su /Rect.
std::vector<Caja> zonas_de_enlace(const pdf::Documento& doc, const pdf::Diccionario& enlace);
// Destino explícito: página desde 0 y su "arriba", si el array lo da.
std::optional<Destino::Pagina> leer_destino(const pdf::Documento& doc, const pdf::Objeto& destino);
std::string texto_de_destino_con_nombre(const pdf::Objeto& o);

// --- Edición ------------------------------------------------------------------------------

Resultado<void> crear_enlace(pdf::Documento& doc, std::size_t pagina, Caja caja, const Destino& destino);
Resultado<void> modificar_enlace(pdf::Documento& doc, std::size_t pagina, std::size_t indice,
                                 const std::optional<Caja>& caja, const std::optional<Destino>& destino);
Resultado<void> borrar_enlace(pdf::Documento& doc, std::size_t pagina, std::size_t indice);
// Pone al enlace esas zonas: /Rect, su unión, y /QuadPoints con una por zona (sin ellas si
// basta el /Rect).
Resultado<void> situar_enlace(pdf::Documento& doc, std::size_t pagina, std::size_t indice,
                              const std::vector<Caja>& zonas, bool cuadrilateros);
Resultado<std::string> crear_enlace_pdf(std::string_view bytes, std::size_t pagina, Caja caja,
                                        const Destino& destino);
Resultado<std::string> modificar_enlace_pdf(std::string_view bytes, std::size_t pagina, std::size_t indice,
                                            const std::optional<Caja>& caja, const std::optional<Destino>& destino);
Resultado<std::string> borrar_enlace_pdf(std::string_view bytes, std::size_t pagina, std::size_t indice);

// Dirección que se puede abrir: recortada, con "https://" o "mailto:" delante si no trae
// esquema (también "servidor:puerto"), y con los bytes fuera de 0x21-0x7E en %XX. Solo
// admite los esquemas http, https y mailto.
Resultado<std::string> validar_direccion_enlace(std::string_view texto);
// Acción /A de un destino; Otro se rechaza.
Resultado<pdf::Diccionario> accion_de_destino(const pdf::Documento& doc, const Destino& destino);
// Posición del enlace número `indice` en /Annots (contando todas las entradas) y la entrada.
Resultado<std::pair<std::size_t, pdf::Objeto>> buscar_enlace(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                                              std::size_t indice);
// Caja ya normalizada; la acción sustituye a /Dest y /A.
void aplicar_cambios_enlace(const std::optional<Caja>& caja, const std::optional<pdf::Diccionario>& accion,
                            pdf::Diccionario& enlace);
bool referenciado_en_otro_objeto(const pdf::Documento& doc, pdf::IdObjeto id);
bool contiene_referencia(const pdf::Objeto& o, pdf::IdObjeto id);

}  // namespace brevian::motor::formularios
