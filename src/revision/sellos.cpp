// Sellos propios: preparar una imagen o la primera página de un PDF, y ponerlos en la página.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "motor/anotaciones/sellos.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/servicios/exportar.hpp"
#include "src/contextos.hpp"
#include "src/revision/comun.hpp"

namespace brevian::app::revision {

namespace {

// The 4 MB in this text is written by hand, as it is in agregar_sello_imagen; if kMaxSello
// changes, both messages must change with it.
constexpr const char* kDemasiadoGrande = "el archivo es demasiado grande para un sello (máximo 4 MB)";
// Width and height limits of the preview, in pixels. They bound only vista; the stamp itself, in
// datos, is not scaled down.
constexpr uint32_t kVistaAncho = 480;
constexpr uint32_t kVistaAlto = 160;

Bytes a_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes a copy because it lowercases in place. The unsigned char parameter matters: tolower is
// undefined for negative values, which bytes of accented names can have where char is signed.
bool acaba_en_pdf(std::string ruta) {
    std::transform(ruta.begin(), ruta.end(), ruta.begin(), [](unsigned char c) { return std::tolower(c); });
    return ruta.ends_with(".pdf");
}

// Cuts out the first page and works from that one-page PDF, so datos never carries the rest of a
// longer file.
Resultado<SelloArchivo> sello_pdf(const pdfium::Pdfium& p, std::string_view datos) {
    auto una = motor::extraer_paginas_pdf(p, datos, {0});
    if (!una) return con_contexto(std::move(una).error(), "no se pudo leer el PDF");
    // A copy, not a move: *una is still needed below for r.datos.
    auto compartidos = std::make_shared<const std::string>(*una);
    auto doc = pdfium::Documento::abrir(p, compartidos, nullptr);
    if (!doc) return con_contexto(std::move(doc).error(), "el PDF no se puede abrir (¿protegido?)");
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(*doc, 0));
    float w = pg.ancho(), h = pg.alto();
    // Written as a negated comparison so that NaN is refused too; both sizes are divisors in the
    // next step.
    if (!(w > 0) || !(h > 0)) return fallo("la página del PDF no tiene un tamaño válido");
    // 160 píxeles de alto, pero nunca más de 480 de ancho: una página muy estrecha y alta
    // pediría un mapa de bits enorme.
    float dpi = std::min(kVistaAlto * 72.0f / h, kVistaAncho * 72.0f / w);
    // A 595 by 842 page gives min(13.7, 58.1) = 13.7 dpi, about 113 by 160 pixels. At 842 by 100
    // the width decides: min(115.2, 41.0), about 480 by 57.
    BRV_PROBAR(motor::Imagen img, motor::pagina_a_rgba(pg, dpi));
    BRV_PROBAR(std::string png, motor::codificar_png(img));
    SelloArchivo r;
    r.tipo = "pdf";
    r.datos = a_bytes(*una);
    r.vista = a_bytes(png);
    r.proporcion = w / std::max(h, 1.0f);
    return r;
}

Resultado<SelloArchivo> sello_imagen(std::string_view datos) {
    auto img = motor::decodificar_imagen(datos);
    if (!img) return con_contexto(std::move(img).error(), "el archivo no es una imagen PNG, JPEG o TIFF válida");
    SelloArchivo r;
    r.tipo = "imagen";
    // PNG bytes are kept as they came; other formats are encoded again, so datos is PNG in both
    // cases.
    if (datos.starts_with("\x89PNG")) {
        r.datos = a_bytes(datos);
    } else {
        BRV_PROBAR(std::string png, motor::codificar_png(*img));
        r.datos = a_bytes(png);
    }
    // One factor for both sides keeps the shape: 1200 by 800 gives min(0.4, 0.2) = 0.2, so 240 by
    // 160. Small images grow: 48 by 16 gives 10, so 480 by 160.
    double k = std::min(double(kVistaAncho) / img->ancho, double(kVistaAlto) / img->alto);
    auto ancho = static_cast<uint32_t>(std::max(1.0, std::round(img->ancho * k)));
    // The floor of 1 matters for thin images: 4800 by 2 has k = 0.1, and 0.2 would round to a
    // height of 0.
    auto alto = static_cast<uint32_t>(std::max(1.0, std::round(img->alto * k)));
    BRV_PROBAR(motor::Imagen vista, motor::redimensionar(*img, ancho, alto, motor::FiltroRemuestreo::Triangulo));
    BRV_PROBAR(std::string png, motor::codificar_png(vista));
    r.vista = a_bytes(png);
    r.proporcion = static_cast<float>(img->ancho) / static_cast<float>(std::max<uint32_t>(img->alto, 1));
    return r;
}

}  // namespace

Resultado<SelloArchivo> sello_desde_archivo(EstadoMotor& e, const std::string& ruta) {
    // El tamaño se mira antes de leer: un archivo enorme no llega a memoria.
    struct stat st {};
    // If stat fails or the path is not a regular file, the check is skipped and the read below
    // decides the outcome.
    if (::stat(ruta.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxSello)
        return fallo(kDemasiadoGrande);
    BRV_PROBAR(std::string datos, leer_del_usuario(ruta));
    // Covers what stat could not measure, or a file that grew in between.
    if (datos.size() > kMaxSello) return fallo(kDemasiadoGrande);
    // Either sign is enough, so a ".PDF" file without the header still gets the PDF error message,
    // not the image one.
    if (datos.starts_with("%PDF") || acaba_en_pdf(ruta)) return sello_pdf(*e.pdfium, datos);
    return sello_imagen(datos);
}

Info agregar_sello_imagen(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja, const std::string& tipo,
                          const Bytes& datos, const std::optional<std::string>& leyenda,
                          const std::optional<Terna>& color, const std::string& autor,
                          const std::optional<std::string>& asunto, const std::optional<std::string>& contenido) {
    BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Comentarios));
    if (datos.size() > kMaxSello) return fallo("el sello es demasiado grande (máximo 4 MB)");
    BRV_PROBAR(auto pv, pagina_vista(e, id, pagina));
    Caja rect = caja_a_pdf(pv->conv, caja);
    motor::FuenteSello fuente;
    fuente.clase = tipo == "pdf" ? motor::FuenteSello::Clase::Pdf : motor::FuenteSello::Clase::Imagen;
    fuente.bytes.assign(datos.begin(), datos.end());
    motor::DatosSello d;
    d.autor = autor;
    d.asunto = asunto.value_or("Sello");
    d.contenido = contenido.value_or("");
    // A caption of only whitespace counts as none and d.leyenda is left unset.
    if (leyenda && std::any_of(leyenda->begin(), leyenda->end(), [](unsigned char c) { return !std::isspace(c); }))
        d.leyenda = *leyenda;
    d.color = color.value_or(Terna{0.12f, 0.16f, 0.42f});
    // The lambda holds references to rect, fuente and d, so it must run before this function
    // returns.
    return editar(e, id, "Agregar sello", TipoCambio::Comentarios,
                  [&](pdf::Documento& doc) { return motor::agregar_sello_imagen(doc, pagina, rect, fuente, d); });
}

}  // namespace brevian::app::revision
