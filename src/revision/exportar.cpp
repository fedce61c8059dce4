// Exportación del texto y de las imágenes de las páginas a archivos del usuario.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "src/revision/exportar.hpp"

#include "motor/base/archivo.hpp"
#include "motor/servicios/exportar.hpp"
#include "src/documentos/exportar_paginas.hpp"
#include "src/obreros/trabajos.hpp"
#include "src/contextos.hpp"
#include "src/documentos/documentos.hpp"
#include "src/descriptor.hpp"
#include "src/escritura_atomica.hpp"
#include "src/revision/comun.hpp"
#include "src/servicios/servicios.hpp"

namespace brevian::app::revision {

namespace fs = std::filesystem;

namespace {

// Sacar texto o imágenes de un documento sin copia permitida exige su contraseña de permisos.
Resultado<void> copia_permitida(const DocumentoAbierto& doc) {
    // Refuses only when three things hold at once: the document has security, it was not unlocked
    // with the permissions password, and copying is denied. With copiar false but
    // contrasena_permisos true, the export goes ahead.
    const auto& s = doc.sesion.seguridad;
    if (s && !s->contrasena_permisos && !s->permisos.copiar) return fallo(Clase::Permisos, kPermisos);
    return {};
}

// Imágenes escritas a temporales ocultos en la carpeta de destino, que sólo al final pasan a
// sus nombres: si algo falla, los temporales se borran y los archivos de antes quedan.
class Lote {
public:
    // Deletes whatever is still listed in hechos_. terminar takes out of the list what it has
    // already renamed, so this only touches temporaries, whichever way the export ended.
    ~Lote() {
        for (const auto& [tmp, destino] : hechos_) ::unlink(tmp.c_str());
    }
    Resultado<void> anadir(const fs::path& destino, std::string_view datos) {
        return contexto_no_se_pudo_escribir(poner(destino, datos), destino);
    }
    // Pone cada temporal en su sitio, en orden.
    Resultado<std::vector<std::string>> terminar() {
        std::vector<std::string> r;
        for (std::size_t i = 0; i < hechos_.size(); ++i) {
            const auto& [tmp, destino] = hechos_[i];
            if (::rename(tmp.c_str(), destino.c_str()) != 0) {
                // errno is kept at once, because the erase and the building of the message below
                // could change it.
                int err = errno;
                // destino is a reference into hechos_, and the erase on the next line moves the
                // elements it points to; the message needs its own copy.
                const fs::path fallido = destino;
                // Forgets the pairs already renamed, whose temporary names no longer exist. If the
                // third of five fails (i = 2), pairs 0 and 1 leave the list and the destructor
                // deletes the temporaries of 2, 3 and 4.
                hechos_.erase(hechos_.begin(), hechos_.begin() + static_cast<std::ptrdiff_t>(i));
                return contexto_no_se_pudo_escribir(Resultado<std::vector<std::string>>(fallo("{}", texto_errno(err))),
                                                    fallido);
            }
            r.push_back(destino.string());
        }
        // With every temporary renamed, the destructor must find nothing to delete.
        hechos_.clear();
        return r;
    }

private:
    Resultado<void> poner(const fs::path& destino, std::string_view datos) {
        // Como escribir_archivo_atomico: lo que no es un archivo normal no se sustituye.
        struct stat st {};
        // If stat fails, for example because nothing exists there yet, the check is skipped and
        // any real problem shows up when the temporary is opened.
        if (::stat(destino.c_str(), &st) == 0) BRV_PROBAR_VACIO(es_archivo_normal(st.st_mode));
        fs::path tmp;
        int fd = -1;
        // Tries up to 16 temporary names. O_CREAT with O_EXCL makes open fail if the name exists,
        // so a file that was already there is never reused; only that case (EEXIST) moves on to
        // the next name, and any other error ends the attempt.
        for (unsigned i = 0; i < 16 && fd < 0; ++i) {
            tmp = temporal_oculto(destino, i);
            fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (fd < 0 && errno != EEXIST) return fallo("{}", texto_errno(errno));
        }
        if (fd < 0) return fallo("{}", texto_errno(EEXIST));
        // Noted before writing, so that a temporary left half written by a failure is also deleted
        // by the destructor.
        hechos_.emplace_back(tmp, destino);
        auto r = escribir_todo(fd, datos);
        // close can report a write error that had not surfaced before, so it counts as a failure;
        // if the write had already failed, that first error is the one kept.
        if (::close(fd) != 0 && r) r = fallo("{}", texto_errno(errno));
        return r;
    }

    // Temporary and final path of each image not yet put in place, in the order they were added.
    std::vector<std::pair<fs::path, fs::path>> hechos_;
};

// Removes the ending as many times as it appears: "informe.pdf.pdf" gives "informe". It is case
// sensitive, so "informe.PDF" stays as it is, and ".pdf" alone gives an empty name.
std::string base_sin_pdf(std::string nombre) {
    while (nombre.size() >= 4 && nombre.ends_with(".pdf")) nombre.resize(nombre.size() - 4);
    return nombre;
}

}  // namespace

// Permission and path are checked before preparar_trabajo, so a refused request never gets to
// prepare the page job.
Resultado<ExportarTexto> preparar_exportar_texto(EstadoMotor& e, uint32_t id, const std::string& ruta,
                                                 bool con_obreros) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    BRV_PROBAR_VACIO(servicios::no_es_documento_abierto(e, ruta));
    BRV_PROBAR(TrabajoPaginas t, preparar_trabajo(e, id, con_obreros));
    return ExportarTexto{std::move(t), ruta};
}

Resultado<void> hacer_exportar_texto(const ExportarTexto& x, const ProgresoExportacion& progreso) {
    // Al temporal según llegan las páginas, en bloques de 1 MiB.
    return escribir_archivo_atomico(x.ruta, [&](int fd) -> Resultado<void> {
        constexpr std::size_t kBloque = 1 << 20;
        std::string bloque;
        BRV_PROBAR_VACIO(recorrer_texto_documento(
            x.trabajo,
            [&](std::string_view s) -> Resultado<void> {
                bloque += s;
                // The block is written when it reaches 1,048,576 bytes, and may go over, since
                // each piece is added whole: 1,048,000 bytes plus a piece of 2,000 are written
                // together as 1,050,000.
                if (bloque.size() < kBloque) return {};
                auto w = escribir_todo(fd, bloque);
                bloque.clear();
                return contexto_no_se_pudo_escribir(std::move(w), x.ruta);
            },
            progreso));
        // Writes what was left below a full block; without this the end of the text would be lost.
        return contexto_no_se_pudo_escribir(escribir_todo(fd, bloque), x.ruta);
    });
}

Resultado<ExportarImagenes> preparar_exportar_imagenes(EstadoMotor& e, uint32_t id, const std::string& carpeta,
                                                       FormatoImagen formato, float dpi,
                                                       const std::optional<ListaPaginas>& paginas,
                                                       bool con_obreros) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    // A negative count becomes zero. Otherwise the conversion to uint64_t below would make it a
    // huge number and every index would pass as valid.
    const int n = std::max(doc->pdf().paginas(), 0);
    ExportarImagenes x;
    if (paginas) {
        // The comparison is made in 64 bits before narrowing to int, so a huge index cannot wrap
        // round to a real page. One out of range is kept as -1, and the list as requested goes
        // through paginas_admisibles before any file name is built.
        for (uint64_t i : *paginas) x.paginas.push_back(i < uint64_t(n) ? int(i) : -1);
    } else {
        for (int i = 0; i < n; ++i) x.paginas.push_back(i);
    }
    // An empty list is not an error: it returns before the resolution is even looked at, and
    // hacer_exportar_imagenes answers it with an empty list of files.
    if (x.paginas.empty()) return x;
    // Written as a negation so that NaN, for which both comparisons are false, is refused too.
    if (!(dpi >= 36.0f && dpi <= 600.0f)) return fallo("la resolución debe estar entre 36 y 600 ppp");
    if (paginas) BRV_PROBAR_VACIO(paginas_admisibles(*paginas, n));
    const char* ext = formato == FormatoImagen::Png ? "png" : formato == FormatoImagen::Jpeg ? "jpg" : "tif";
    const std::string base = base_sin_pdf(doc->nombre);
    // destinos ends up parallel to paginas, and names count from 1: page 0 of "informe.pdf" as PNG
    // goes to "informe_pagina1.png". All the paths are checked against the open documents before
    // the job is prepared.
    for (int i : x.paginas) {
        fs::path destino = fs::path(carpeta) / formatear("{}_pagina{}.{}", base, i + 1, ext);
        BRV_PROBAR_VACIO(servicios::no_es_documento_abierto(e, destino));
        x.destinos.push_back(std::move(destino));
    }
    // The cast requires both FormatoImagen enums to keep the same numeric values.
    x.pedido = trabajos::pedido_imagen(dpi, static_cast<motor::FormatoImagen>(formato), 90);
    BRV_PROBAR(x.trabajo, preparar_trabajo(e, id, con_obreros));
    return x;
}

Resultado<std::vector<std::string>> hacer_exportar_imagenes(const ExportarImagenes& x,
                                                            const ProgresoExportacion& progreso) {
    // Also protects the front() below, which is undefined on an empty vector.
    if (x.paginas.empty()) return std::vector<std::string>{};
    // Antes, lo que dejaron en la carpeta exportaciones (y guardados) nuestros matados.
    limpiar_temporales_de_carpeta(x.destinos.front().parent_path());
    // Cada imagen va a su temporal en cuanto llega, en el orden de la lista.
    Lote lote;
    // The callback can only answer whether to go on, so the reason for stopping leaves through
    // this variable.
    std::optional<Error> error;
    std::size_t hechas = 0;
    BRV_PROBAR_VACIO(recorrer_paginas(x.trabajo, x.pedido, x.paginas, [&](int, Resultado<std::string> r) {
        if (r) {
            // hechas is both the count and the index of the next destination, which works because
            // the images arrive in list order and it only advances after a successful write.
            auto escrito = lote.anadir(x.destinos[hechas], *r);
            if (escrito) {
                ++hechas;
                if (progreso) progreso(hechas, x.paginas.size());
                return true;
            }
            // A write failure is put into r so that it leaves by the same path as a page that
            // could not be produced.
            r = std::unexpected(std::move(escrito).error());
        }
        error = std::move(r).error();
        return false;
    }));
    // Returning here destroys lote, which deletes the temporaries; no final name has been touched
    // yet.
    if (error) return std::unexpected(std::move(*error));
    return lote.terminar();
}

// Does both steps in a row on the calling thread, without workers or progress.
Resultado<void> exportar_texto(EstadoMotor& e, uint32_t id, const std::string& ruta) {
    BRV_PROBAR(ExportarTexto x, preparar_exportar_texto(e, id, ruta, false));
    return hacer_exportar_texto(x, nullptr);
}

Resultado<std::vector<std::string>> exportar_imagenes(EstadoMotor& e, uint32_t id, const std::string& carpeta,
                                                      FormatoImagen formato, float dpi,
                                                      const std::optional<ListaPaginas>& paginas) {
    BRV_PROBAR(ExportarImagenes x, preparar_exportar_imagenes(e, id, carpeta, formato, dpi, paginas, false));
    return hacer_exportar_imagenes(x, nullptr);
}

}  // namespace brevian::app::revision
