// Cuerpos de las órdenes que responden dentro del despachador.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "motor/ocr/ocr.hpp"
#include "src/arranque.hpp"
#include "src/comandos/despacho.hpp"
#include "src/sincronas/ordenes.hpp"

namespace brevian::app {

// A path with an embedded NUL is refused before stat, because c_str() would end at the NUL and
// describe a shorter, different path. That case and a failed stat both return just the path, with
// the other fields left as constructed.
InfoArchivo describir_archivo(std::string ruta) {
    InfoArchivo info;
    struct stat st;
    if (ruta.find('\0') != std::string::npos || ::stat(ruta.c_str(), &st) != 0) {
        info.ruta = std::move(ruta);
        return info;
    }
    info.ruta = std::move(ruta);
    // Only a regular file counts as existing, so a directory gets existe = false but still carries
    // its size and date. stat follows symbolic links, so a link is judged by its target.
    info.existe = S_ISREG(st.st_mode);
    info.bytes = static_cast<std::uint64_t>(st.st_size);
    // A time before 1970 is negative and would wrap to a huge value in the unsigned cast, so the
    // field is left alone. Example: 2 s and 500000000 ns give 2500.
    if (st.st_mtim.tv_sec >= 0)
        info.modificado_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
    return info;
}

namespace sincronas {

void abrir_web(Contexto&, Respuesta r, std::string url) {
    // The app:: prefix is needed, since the plain name would find this very function. A filled
    // result is the error.
    if (auto e = app::abrir_web(url))
        r.error(std::move(*e));
    else
        r.nulo();
}

void archivos_iniciales(Contexto&, Respuesta r) { r.valor(app::archivos_iniciales()); }

void autor_sistema(Contexto&, Respuesta r) { r.valor(app::autor_sistema()); }

void fin_prueba(Contexto&, Respuesta r, std::string, std::string, bool) { r.error("no disponible"); }

void info_archivos(Contexto&, Respuesta r, std::vector<std::string> rutas) {
    std::vector<InfoArchivo> lista;
    lista.reserve(rutas.size());
    for (auto& ruta : rutas) lista.push_back(describir_archivo(std::move(ruta)));
    r.valor(lista);
}

void leer_prueba(Contexto&, Respuesta r, std::string) { r.error("no disponible"); }

void ocr_idiomas(Contexto&, Respuesta r) { r.valor(motor::ocr::idiomas_instalados()); }

void prueba_e2e(Contexto&, Respuesta r) { r.nulo(); }
void prueba_vista(Contexto&, Respuesta r) { r.nulo(); }

void servicio_pendiente(Contexto&, Respuesta r, std::string clave) { r.error(mensaje_no_disponible(clave)); }

void tiempo_arranque(Contexto&, Respuesta r) { r.valor(tiempo_arranque_ms()); }

}  // namespace sincronas

}  // namespace brevian::app
