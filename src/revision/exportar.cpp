// Exportación del texto y de las imágenes de las páginas a archivos del usuario.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "motor/servicios/exportar.hpp"
#include "src/contextos.hpp"
#include "src/documentos/documentos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/revision/comun.hpp"
#include "src/servicios.hpp"

namespace brevian::app::revision {

namespace fs = std::filesystem;

namespace {

// Sacar texto o imágenes de un documento sin copia permitida exige su contraseña de permisos.
Resultado<void> copia_permitida(const DocumentoAbierto& doc) {
    const auto& s = doc.sesion.seguridad;
    if (s && !s->contrasena_permisos && !s->permisos.copiar) return fallo(kPermisos);
    return {};
}

// Imágenes escritas a temporales ocultos en la carpeta de destino, que sólo al final pasan a
// sus nombres: si algo falla, los temporales se borran y los archivos de antes quedan.
class Lote {
public:
    ~Lote() {
        for (const auto& [tmp, destino] : hechos_) ::unlink(tmp.c_str());
    }
    Resultado<void> anadir(const fs::path& destino, std::string_view datos) {
        fs::path tmp;
        int fd = -1;
        for (unsigned i = 0; i < 16 && fd < 0; ++i) {
            tmp = temporal_oculto(destino, i);
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno != EEXIST) return fallo("{}", texto_errno(errno));
        }
        if (fd < 0) return fallo("{}", texto_errno(EEXIST));
        hechos_.emplace_back(tmp, destino);
        auto r = escribir_todo(fd, datos);
        if (::close(fd) != 0 && r) r = fallo("{}", texto_errno(errno));
        return r;
    }
    // Pone cada temporal en su sitio, en orden.
    Resultado<std::vector<std::string>> terminar() {
        std::vector<std::string> r;
        for (std::size_t i = 0; i < hechos_.size(); ++i) {
            const auto& [tmp, destino] = hechos_[i];
            if (::rename(tmp.c_str(), destino.c_str()) != 0) {
                int err = errno;
                hechos_.erase(hechos_.begin(), hechos_.begin() + static_cast<std::ptrdiff_t>(i));
                return fallo("{}", texto_errno(err));
            }
            r.push_back(destino.string());
        }
        hechos_.clear();
        return r;
    }

private:
    std::vector<std::pair<fs::path, fs::path>> hechos_;
};

std::string base_sin_pdf(std::string nombre) {
    while (nombre.size() >= 4 && nombre.ends_with(".pdf")) nombre.resize(nombre.size() - 4);
    return nombre;
}

}  // namespace

Resultado<void> exportar_texto(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    const pdfium::Documento& v = doc->pdf();
    std::string texto;
    for (int i = 0, n = v.paginas(); i < n; ++i) {
        auto p = pdfium::Pagina::cargar(v, i);
        if (!p) return con_contexto(std::move(p).error(), formatear("no se pudo cargar la página {}", i + 1));
        BRV_PROBAR(std::string t, motor::texto_de_pagina(*p));
        if (i > 0) texto += "\n\f";
        texto += t;
    }
    return escribir_para_usuario(e, ruta, texto);
}

Resultado<std::vector<std::string>> exportar_imagenes(EstadoMotor& e, uint32_t id, const std::string& carpeta,
                                                      FormatoImagen formato, float dpi,
                                                      const std::optional<ListaPaginas>& paginas) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    const pdfium::Documento& v = doc->pdf();
    const int n = std::max(v.paginas(), 0);
    ListaPaginas indices;
    if (paginas) {
        indices = *paginas;
    } else {
        for (int i = 0; i < n; ++i) indices.push_back(static_cast<uint64_t>(i));
    }
    if (indices.empty()) return std::vector<std::string>{};
    if (!(dpi >= 36.0f && dpi <= 600.0f)) return fallo("la resolución debe estar entre 36 y 600 ppp");
    for (uint64_t i : indices)
        if (i >= static_cast<uint64_t>(n))
            return fallo("la página {} no existe (el documento tiene {})", i + 1, n);
    const char* ext = formato == FormatoImagen::Png ? "png" : formato == FormatoImagen::Jpeg ? "jpg" : "tif";
    const std::string base = base_sin_pdf(doc->nombre);
    Lote lote;
    for (uint64_t i : indices) {
        fs::path destino = fs::path(carpeta) / formatear("{}_pagina{}.{}", base, i + 1, ext);
        BRV_PROBAR_VACIO(servicios::no_es_documento_abierto(e, destino));
        // Una página cada vez: se dibuja, se codifica y va a su temporal antes de la siguiente.
        std::string datos;
        {
            BRV_PROBAR(pdfium::Pagina p, pdfium::Pagina::cargar(v, static_cast<int>(i)));
            BRV_PROBAR(motor::Imagen img, motor::pagina_a_rgba(p, dpi));
            BRV_PROBAR(datos, motor::codificar_imagen(img, static_cast<motor::FormatoImagen>(formato), 90));
        }
        BRV_PROBAR_VACIO(lote.anadir(destino, datos));
    }
    return lote.terminar();
}

}  // namespace brevian::app::revision
