// Capas del motor sobre las páginas: flujos de contenido marcados con /BrevianCapa para la
// marca de agua, el encabezado y el pie (con números de página, fecha y Bates) y el fondo;
// el marco visible de la página, la elección de páginas y los recursos de las capas; y el
// medidor de texto en las fuentes estándar (los escritores de números y cadenas para el
// contenido están en motor/comun/contenido_pagina.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

// --- Medidor ------------------------------------------------------------------------------

struct MedidorTexto {
    struct Clave {
        std::string texto;
        bool negrita;
        uint32_t tam;
        bool operator==(const Clave&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Clave& c) const noexcept;
    };
    pdfium::Documento documento;
    std::unordered_map<Clave, float, Hash> anchos;
    // Veces que se ha medido con PDFium (para saber si la caché responde).
    std::size_t medidas = 0;
};

Resultado<MedidorTexto> nuevo_medidor_texto(const pdfium::Pdfium& pdfium);
// Ancho en puntos del texto en Helvetica (o Helvetica-Bold) a ese tamaño.
Resultado<float> medir_texto_estandar(MedidorTexto& m, std::string_view texto, float tamano, bool negrita);

// --- Marco de página, páginas elegidas, recursos ------------------------------------------

struct MarcoPagina {
    std::array<float, 6> matriz{1, 0, 0, 1, 0, 0};
    float ancho = 612;
    float alto = 792;
};

Resultado<std::vector<std::pair<uint64_t, pdf::IdObjeto>>> paginas_elegidas(
    const pdf::Documento& doc, const std::optional<std::vector<uint64_t>>& paginas);
// Marco visible: caja de recorte (o de medios) y giro de la página.
MarcoPagina marco_visible_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);
std::optional<std::array<float, 4>> caja_heredada(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                                  std::string_view clave);
Resultado<pdf::Diccionario> subdiccionario(const pdf::Documento& doc, const pdf::Diccionario& d,
                                           std::string_view clave);
// Fuentes BrvHelv y BrvHelvB y, si se pide, un estado gráfico de opacidad, en los
// recursos propios de la página.
Resultado<void> asegurar_recursos_capa(pdf::Documento& doc, pdf::IdObjeto pagina,
                                       const std::optional<std::pair<std::string, float>>& estado);

// --- Flujos de capa -----------------------------------------------------------------------

enum class TipoCapa { Encabezado, Pie, MarcaAgua, Fondo };
std::string_view nombre_tipo_capa(TipoCapa t);
std::optional<TipoCapa> tipo_capa_de_nombre(std::string_view nombre);

pdf::IdObjeto crear_flujo_marcado(pdf::Documento& doc, std::string_view marca, std::string datos);
// Pone el flujo delante (al final de /Contents) o detrás de todo, envolviendo una vez el
// contenido de la página entre "q" y "Q".
Resultado<void> anadir_flujo_capa(pdf::Documento& doc, pdf::IdObjeto pagina, pdf::IdObjeto flujo, bool delante);
Resultado<void> anadir_capa_pagina(pdf::Documento& doc, pdf::IdObjeto pagina, TipoCapa tipo,
                                   std::string_view dibujo, bool delante);
pdf::Array quitar_envolturas(const pdf::Documento& doc, pdf::Array entradas);
std::vector<TipoCapa> capas_presentes(const pdf::Documento& doc);
Resultado<std::vector<TipoCapa>> capas_presentes_pdf(std::string_view bytes);
// Las operaciones cambian el documento en su sitio; la forma de bytes carga y reescribe.
Resultado<void> quitar_capas(pdf::Documento& doc, const std::vector<TipoCapa>& tipos);
Resultado<std::string> quitar_capas_pdf(std::string_view bytes, const std::vector<TipoCapa>& tipos);

// --- Marca de agua, encabezado y pie, fondo -----------------------------------------------

struct MarcaAgua {
    std::string texto;
    float tamano = 0;
    std::array<float, 3> color{0.5f, 0.5f, 0.5f};
    float opacidad = 0.3f;
    float rotacion = 45;
    bool delante = true;
    bool negrita = false;
    std::optional<std::vector<uint64_t>> paginas;
};
Resultado<void> aplicar_marca_agua(const pdfium::Pdfium& pdfium, pdf::Documento& doc, const MarcaAgua& marca);
Resultado<std::string> aplicar_marca_agua(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                          const MarcaAgua& marca);

struct Bates {
    std::string prefijo;
    std::string sufijo;
    uint64_t inicio = 1;
    uint32_t digitos = 6;
};
struct EncabezadoPie {
    std::array<std::string, 3> arriba;
    std::array<std::string, 3> abajo;
    float tamano = 9;
    std::array<float, 3> color{0, 0, 0};
    bool negrita = false;
    std::array<float, 4> margenes{36, 36, 36, 36};  // arriba, abajo, izquierda, derecha
    std::optional<std::vector<uint64_t>> paginas;
    std::optional<Bates> bates;
};
// Mayor número de dígitos de Bates que se admite.
inline constexpr uint32_t kMaxDigitosBates = 65535;
Resultado<void> aplicar_encabezado_pie(const pdfium::Pdfium& pdfium, pdf::Documento& doc, const EncabezadoPie& ep);
Resultado<std::string> aplicar_encabezado_pie(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                              const EncabezadoPie& ep);

Resultado<void> aplicar_fondo(pdf::Documento& doc, std::array<float, 3> color, float opacidad,
                              const std::optional<std::vector<uint64_t>>& paginas);
Resultado<std::string> aplicar_fondo(std::string_view bytes, std::array<float, 3> color, float opacidad,
                                     const std::optional<std::vector<uint64_t>>& paginas);

}  // namespace brevian::motor
