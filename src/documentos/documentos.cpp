#include "src/documentos/documentos.hpp"

#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "motor/comun/documento.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/comun/tamanos.hpp"
#include "src/contextos.hpp"
#include "src/documentos/recuperacion.hpp"
#include "src/escritura_atomica.hpp"
#include "src/obreros/grupo.hpp"
#include "src/obreros/trabajos.hpp"

namespace brevian::app {

namespace {

using namespace pdfium;

// Desde cuántos objetos el recorrido de las páginas compensa el hilo que lee el archivo con PDFium.
constexpr std::size_t kObjetosParaLeerALaVez = 2000;

Permisos sin_restriccion() { return Permisos{}; }

// Contraseña de permisos inventada: 24 bytes aleatorios en hexadecimal.
Resultado<std::string> contrasena_inventada() {
    unsigned char b[24];
    std::size_t hecho = 0;
    while (hecho < sizeof b) {
        ssize_t n = ::getrandom(b + hecho, sizeof b - hecho, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fallo("no se pudo obtener azar del sistema");
        }
        hecho += static_cast<std::size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

// Un archivo con objetos fuera de donde dice su tabla: el modelo los busca y los encuentra,
// PDFium no (se fía de una tabla que se lee bien, y una página así no carga). Se abre lo que
// leyó el modelo escrito de nuevo, salvo si lleva firmas, que reescribirlo rompería.
// Guardar sin cambios sigue escribiendo los bytes leídos. ¿Se reescribió?
bool abrir_lo_que_lee_el_modelo(pdf::Bytes& bytes, std::optional<Resultado<pdf::Documento>>& modelo) {
    if (!modelo || !*modelo || !(**modelo).objetos_fuera_de_sitio()) return false;
    if (!firma::firmas_del_documento(**modelo).empty()) return false;
    auto escrito = pdf::escribir(**modelo);
    if (!escrito) return false;
    pdf::Bytes nuevos(std::move(*escrito));
    auto releido = motor::cargar_documento(nuevos);
    if (!releido) return false;
    bytes = std::move(nuevos);
    *modelo = std::move(releido);
    return true;
}

}  // namespace

std::optional<IdentidadArchivo> identidad_archivo(const std::filesystem::path& ruta) {
    struct stat st {};
    if (::stat(ruta.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return IdentidadArchivo{static_cast<std::uintmax_t>(st.st_size),
                            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                            static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::string nombre_visible(const std::filesystem::path& ruta) {
    std::string s = ruta.native();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    std::filesystem::path limpia(s);
    auto nombre = limpia.filename();
    if (nombre.empty() || nombre == "/" || nombre == "." || nombre == "..")
        return "documento.pdf";
    return texto_de_ruta(nombre);
}

// --- Abrir -------------------------------------------------------------------------------------

Resultado<InfoDocumento> orden_abrir_pdf(EstadoMotor& e, const std::string& ruta,
                                         const std::optional<std::string>& contrasena) {
    std::filesystem::path camino(ruta);
    // Se mira antes de leerlo: un cambio durante la lectura también cuenta como cambio.
    auto visto = identidad_archivo(camino);
    // El archivo se lee una vez; la sesión y PDFium comparten esos bytes.
    BRV_PROBAR(pdf::Bytes leidos, contexto_no_se_pudo_leer(leer_archivo_compartido(camino), camino));
    std::string nombre = nombre_visible(camino);

    pdf::Bytes bytes;
    std::optional<SeguridadDocumento> seguridad;
    std::optional<pdf::Bytes> original;
    std::optional<Resultado<pdf::Documento>> modelo;
    // Un archivo sin /Encrypt se lee una sola vez: ese documento es el de la sesión.
    auto leido = motor::cargar_documento(leidos);
    auto proteccion = leido ? Resultado<motor::Proteccion>(motor::Proteccion{})
                            : motor::describir_proteccion(leidos.vista());
    bool reescrito = false;
    if (!proteccion || !proteccion->protegido) {
        bytes = leidos;
        modelo = std::move(leido);
        reescrito = abrir_lo_que_lee_el_modelo(bytes, modelo);
    } else {
        const motor::Proteccion& pr = *proteccion;
        std::string clave = contrasena.value_or("");
        BRV_PROBAR(motor::TipoContrasena tipo, motor::comprobar_contrasena(leidos.vista(), clave));
        // Sin contraseña se prueba la vacía: abre los archivos que no la necesitan.
        if (tipo == motor::TipoContrasena::Incorrecta) return fallo(Clase::Contrasena, kContrasena);
        BRV_PROBAR(std::string descifrados, motor::descifrar_documento(leidos.vista(), clave));
        bytes = pdf::Bytes(std::move(descifrados));
        SeguridadDocumento s;
        bool de_permisos = tipo == motor::TipoContrasena::DePermisos;
        if (!pr.requiere_apertura)
            s.contrasena_apertura = std::string();
        else if (!de_permisos)
            s.contrasena_apertura = clave;
        if (de_permisos) s.contrasena_permisos = clave;
        s.metodo = pr.metodo;
        s.permisos = pr.permisos.value_or(sin_restriccion());
        seguridad = std::move(s);
        original = leidos;
    }

    // En un documento largo, las páginas y sus tamaños se leen del modelo mientras PDFium lee
    // el archivo.
    std::optional<std::optional<std::vector<motor::PaginaArbol>>> arbol;
    std::move_only_function<void(const pdf::Documento&)> mientras;
    if (modelo && *modelo && (*modelo)->num_objetos() >= kObjetosParaLeerALaVez)
        mientras = [&arbol](const pdf::Documento& m) { arbol = motor::paginas_con_tamano(m); };
    auto id = registrar_documento(e, std::move(bytes), camino, std::move(nombre), std::move(seguridad),
                                  std::move(original), std::move(modelo), std::move(mientras));
    if (!id) {
        if (id.error().clase() == Clase::Contrasena) return fallo(Clase::Contrasena, kContrasena);
        return fallo("PDFium no puede abrir el archivo: {}", id.error().texto());
    }
    DocumentoAbierto& doc = e.documentos.at(*id);
    doc.visto_en_disco = visto;
    if (!doc.sesion.seguridad) {
        doc.leido = leidos.dueno();
        doc.vista_leida = leidos.vista();
        doc.identidad_leida = visto;
    }
    if (reescrito) doc.sesion.conservar_leidos(leidos);
    // Lo que dejaron junto al archivo (donde se guarda: tras sus enlaces) guardados y
    // exportaciones nuestros matados a medias.
    if (auto real = resolver_enlace(camino))
        limpiar_temporales_de_carpeta(real->parent_path(), real->filename().native());
    return describir_documento(e, *id, arbol ? &*arbol : nullptr);
}

Resultado<InfoDocumento> orden_info_documento(EstadoMotor& e, uint32_t id) {
    return describir_documento(e, id);
}

// --- Guardar ----------------------------------------------------------------------------------

Resultado<InfoDocumento> orden_guardar(EstadoMotor& e, uint32_t id,
                                       const std::optional<std::string>& ruta, bool sobrescribir) {
    auto it = e.documentos.find(id);
    if (it == e.documentos.end()) return fallo("documento cerrado");
    DocumentoAbierto& doc = it->second;

    std::filesystem::path destino;
    if (ruta)
        destino = *ruta;
    else if (doc.ruta)
        destino = *doc.ruta;
    else
        return fallo(Clase::SinRuta, kSinRuta);
    if (!ruta && !sobrescribir && doc.visto_en_disco) {
        auto ahora = identidad_archivo(destino);
        if (ahora && *ahora != *doc.visto_en_disco) return fallo(Clase::CambiadoEnDisco, kCambiadoEnDisco);
    }
    // Guardar como sobre el archivo de otra pestaña dejaría a esa con lo que ya no está.
    if (ruta && destino.native().find('\0') == std::string::npos)
        for (const auto& [otro, d] : e.documentos) {
            std::error_code ec;
            if (otro != id && d.ruta && std::filesystem::equivalent(destino, *d.ruta, ec))
                return fallo("«{}» está abierto en otra pestaña: ciérralo antes de guardar encima o elige otro nombre",
                             d.nombre);
        }

    sesion::Sesion& ses = doc.sesion;
    std::optional<std::string> cifrados;
    if (!ses.seguridad) {
        // Entero y podado, o lo que lleva firmas y una sección: directo al temporal.
        BRV_PROBAR(sesion::Guardado g, ses.guardado());
        BRV_PROBAR_VACIO(escribir_reemplazando(destino, [&g](int fd) -> Resultado<void> {
            if (g.entero) return pdf::escribir_en_archivo(*g.entero, fd, sesion::opciones_guardado());
            for (const auto& t : g.trozos) BRV_PROBAR_VACIO(escribir_todo(fd, t.vista()));
            return {};
        }));
    } else if (ses.original && !doc.modificado) {
        BRV_PROBAR_VACIO(escribir_reemplazando(destino, ses.original->vista()));
    } else {
        const SeguridadDocumento& s = *ses.seguridad;
        if (!s.contrasena_apertura)
            return fallo(
                "para guardar este documento protegido hace falta su contraseña de apertura: "
                "vuelve a abrirlo con ella");
        if (!sin_restricciones(s.permisos) && !s.contrasena_permisos) return fallo(Clase::Permisos, kPermisos);
        std::string de_permisos = s.contrasena_permisos.value_or("");
        // Sin ninguna de las dos contraseñas el cifrado no se puede hacer: se conserva la
        // protección con una contraseña de permisos nueva, y el archivo sigue abriéndose
        // sin contraseña y con los mismos permisos.
        if (s.contrasena_apertura->empty() && de_permisos.empty()) {
            BRV_PROBAR(de_permisos, contrasena_inventada());
        }
        BRV_PROBAR(pdf::Documento * d, ses.documento_mut());
        BRV_PROBAR(cifrados, motor::proteger_documento(*d, *s.contrasena_apertura, de_permisos, s.permisos));
        BRV_PROBAR_VACIO(escribir_reemplazando(destino, *cifrados));
    }

    doc.nombre = nombre_visible(destino);
    // Un documento protegido guarda lo que se acaba de escribir (si era su `original`, ya
    // lo tiene); uno sin protección no guarda nada.
    if (!ses.seguridad)
        ses.original.reset();
    else if (cifrados)
        ses.original = pdf::Bytes(std::move(*cifrados));
    doc.visto_en_disco = identidad_archivo(destino);
    doc.ruta = std::move(destino);
    doc.modificado = false;
    doc.en_disco = ses.estado();
    quitar_recuperacion(doc);
    return describir_documento(e, id);
}

Resultado<void> orden_cerrar_documento(EstadoMotor& e, uint32_t id) {
    quitar_documento(e, id);
    return {};
}

// --- Historial -----------------------------------------------------------------------------------

Resultado<InfoDocumento> orden_deshacer(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR_VACIO(deshacer_rehacer(e, id, true));
    return describir_documento(e, id);
}

Resultado<InfoDocumento> orden_rehacer(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR_VACIO(deshacer_rehacer(e, id, false));
    return describir_documento(e, id);
}

// --- Texto y búsqueda ------------------------------------------------------------------------

Resultado<TextoPagina> orden_texto_pagina(EstadoMotor& e, uint32_t id, uint64_t pagina) {
    BRV_PROBAR(Pagina p, pagina_documento(e, id, static_cast<std::size_t>(pagina)));
    return caracteres_pagina(p);
}

std::vector<char32_t> consulta_busqueda(std::string_view consulta, bool mayusculas) {
    return puntos_de_codigo(normalizar_busqueda(busqueda::recortar_blancos(consulta), mayusculas));
}

Resultado<TrabajoPaginas> preparar_trabajo(EstadoMotor& e, uint32_t id, bool con_obreros) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(e, id));
    TrabajoPaginas t;
    t.doc = doc->pdf();
    if (con_obreros) t.grupo = grupo_obreros(*doc);
    return t;
}

Resultado<void> recorrer_paginas(const TrabajoPaginas& t, const std::string& pedido, const std::vector<int>& paginas,
                                 const std::function<bool(int, Resultado<std::string>)>& entregar) {
    trabajos::DocumentoDeRecorrido doc(t.doc, [s = t.doc.segmentos()] {
        for (const pdf::Bytes& b : s.trozos()) soltar_paginas_leidas(b.vista());
    });
    auto local = [&](int p) { return doc.hacer(p, pedido); };
    if (t.grupo) return t.grupo->recorrer(pedido, paginas, local, entregar);
    for (int p : paginas)
        if (!entregar(p, local(p))) break;
    return {};
}

Resultado<std::vector<Coincidencia>> buscar_en(const TrabajoPaginas& t, const std::vector<char32_t>& q,
                                               bool mayusculas) {
    std::vector<Coincidencia> aciertos;
    if (q.empty()) return aciertos;
    const std::string pedido = trabajos::pedido_buscar(q, mayusculas);
    std::vector<int> paginas(static_cast<std::size_t>(std::max(0, t.doc.paginas())));
    std::iota(paginas.begin(), paginas.end(), 0);
    std::optional<Error> error;
    // Cada página en orden, hasta el tope; el primer error acaba la búsqueda, salvo el de una
    // página que no se carga por lo que pesa su contenido: esa no se puede ver ni buscar, y
    // la búsqueda sigue en las demás.
    auto entregar = [&](int p, Resultado<std::string> r) -> bool {
        if (!r && pdfium::pagina_desmedida(r.error())) return true;
        if (!r) {
            error = std::move(r).error();
            return false;
        }
        auto a = trabajos::leer_aciertos(*r, static_cast<uint64_t>(p));
        if (!a) {
            // Una respuesta que no se entiende se rehace aquí.
            auto otra = trabajos::hacer_pagina(t.doc, p, pedido);
            if (!otra) {
                error = std::move(otra).error();
                return false;
            }
            a = trabajos::leer_aciertos(*otra, static_cast<uint64_t>(p));
            if (!a) {
                error = Error(formatear("no se pudo buscar en la página {}", p + 1));
                return false;
            }
        }
        for (auto& c : *a) {
            aciertos.push_back(std::move(c));
            if (aciertos.size() >= kMaxCoincidencias) return false;
        }
        return true;
    };
    BRV_PROBAR_VACIO(recorrer_paginas(t, pedido, paginas, entregar));
    if (error) return std::unexpected(std::move(*error));
    return aciertos;
}

Resultado<std::vector<Coincidencia>> orden_buscar(EstadoMotor& e, uint32_t id,
                                                  std::string_view consulta, bool mayusculas) {
    auto q = consulta_busqueda(consulta, mayusculas);
    if (q.empty()) return std::vector<Coincidencia>{};
    BRV_PROBAR(TrabajoPaginas t, preparar_trabajo(e, id, false));
    return buscar_en(t, q, mayusculas);
}

// --- Firmas ---------------------------------------------------------------------------------

namespace {

// Lee un dato de PDFium en dos pasos (largo, y luego el contenido en un búfer justo); nada
// si el largo es 0 o las dos respuestas no coinciden.
template <class F>
std::optional<std::string> leer_dos_pasos(F&& f) {
    unsigned long n = f(nullptr, 0);
    if (n == 0) return std::nullopt;
    std::string b(n, '\0');
    if (f(b.data(), n) != n) return std::nullopt;
    return b;
}

}  // namespace

std::vector<FirmaVista> firmas_pdfium(const pdfium::Documento& doc) {
    std::vector<FirmaVista> r;
    if (!doc) return r;
    auto g = doc.pdfium().bloquear();
    FPDF_DOCUMENT d = doc.crudo(g);
    int cuenta = g->FPDF_GetSignatureCount(d);
    for (int i = 0; i < cuenta; ++i) {
        FPDF_SIGNATURE s = g->FPDF_GetSignatureObject(d, i);
        if (!s) break;
        FirmaVista f;
        auto motivo = leer_dos_pasos([&](char* b, unsigned long n) {
            return g->FPDFSignatureObj_GetReason(s, b, n);
        });
        if (motivo && motivo->size() % 2 == 0) f.motivo = utf16le_a_utf8(*motivo);
        auto fecha = leer_dos_pasos([&](char* b, unsigned long n) {
            return g->FPDFSignatureObj_GetTime(s, b, n);
        });
        if (fecha) {
            std::string t = std::move(*fecha);
            if (!t.empty() && t.back() == '\0') t.pop_back();
            if (t.find('\0') == std::string::npos && motor::utf8::valido(t)) f.fecha = std::move(t);
        }
        unsigned long n = g->FPDFSignatureObj_GetContents(s, nullptr, 0);
        if (n > 0) {
            std::string b(n, '\0');
            if (g->FPDFSignatureObj_GetContents(s, b.data(), n) == n) f.bytes = n;
        }
        r.push_back(std::move(f));
    }
    return r;
}

Resultado<std::vector<FirmaVista>> orden_firmas(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(e, id));
    return firmas_pdfium(doc->pdf());
}

std::string nombre_comun(std::string_view dn) {
    std::size_t i = 0;
    while (i <= dn.size()) {
        std::size_t coma = dn.find(',', i);
        std::string_view c = dn.substr(i, coma == std::string_view::npos ? dn.npos : coma - i);
        while (!c.empty() && std::isspace(static_cast<unsigned char>(c.front()))) c.remove_prefix(1);
        while (!c.empty() && std::isspace(static_cast<unsigned char>(c.back()))) c.remove_suffix(1);
        if (c.starts_with("CN=")) return std::string(c.substr(3));
        if (coma == std::string_view::npos) break;
        i = coma + 1;
    }
    return std::string(dn);
}

// --- Órdenes ------------------------------------------------------------------------------------

void abrir_pdf(const HiloMotor& m, std::string ruta, std::optional<std::string> contrasena,
               AlTerminar<InfoDocumento> al_terminar) {
    ejecutar_en_motor<InfoDocumento>(
        m,
        [ruta = std::move(ruta), contrasena = std::move(contrasena)](EstadoMotor& e) {
            return orden_abrir_pdf(e, ruta, contrasena);
        },
        std::move(al_terminar));
}

void info_documento(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar) {
    ejecutar_en_motor<InfoDocumento>(
        m, [id](EstadoMotor& e) { return orden_info_documento(e, id); }, std::move(al_terminar));
}

void guardar(const HiloMotor& m, uint32_t id, std::optional<std::string> ruta, bool sobrescribir,
             AlTerminar<InfoDocumento> al_terminar) {
    ejecutar_en_motor<InfoDocumento>(
        m, [id, ruta = std::move(ruta), sobrescribir](EstadoMotor& e) { return orden_guardar(e, id, ruta, sobrescribir); },
        std::move(al_terminar));
}

void cerrar_documento(const HiloMotor& m, uint32_t id, AlTerminar<void> al_terminar) {
    ejecutar_en_motor<void>(
        m, [id](EstadoMotor& e) { return orden_cerrar_documento(e, id); },
        std::move(al_terminar));
}

void deshacer(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar) {
    ejecutar_en_motor<InfoDocumento>(
        m, [id](EstadoMotor& e) { return orden_deshacer(e, id); }, std::move(al_terminar));
}

void rehacer(const HiloMotor& m, uint32_t id, AlTerminar<InfoDocumento> al_terminar) {
    ejecutar_en_motor<InfoDocumento>(
        m, [id](EstadoMotor& e) { return orden_rehacer(e, id); }, std::move(al_terminar));
}

void texto_pagina(const HiloMotor& m, uint32_t id, uint64_t pagina,
                  AlTerminar<TextoPagina> al_terminar) {
    ejecutar_en_motor<TextoPagina>(
        m, [id, pagina](EstadoMotor& e) { return orden_texto_pagina(e, id, pagina); },
        std::move(al_terminar));
}

void buscar(const HiloMotor& m, uint32_t id, std::string consulta, bool mayusculas,
            AlTerminar<std::vector<Coincidencia>> al_terminar) {
    using Aciertos = std::vector<Coincidencia>;
    // En el hilo del motor sólo se toma la revisión; las páginas se recorren fuera de él,
    // con los obreros y con el cerrojo de PDFium tomado página a página.
    ejecutar_en_motor_con<Aciertos>(
        m,
        [id, consulta = std::move(consulta), mayusculas](EstadoMotor& e, Respondedor<Aciertos>& r) {
            auto q = consulta_busqueda(consulta, mayusculas);
            if (q.empty()) return r.responder(Aciertos{});
            auto t = preparar_trabajo(e, id, true);
            if (!t) return r.responder(std::unexpected(std::move(t).error()));
            auto tarea = std::make_shared<std::move_only_function<void()>>(
                [r = std::move(r), t = std::move(*t), q = std::move(q), mayusculas]() mutable {
                    r.responder(buscar_en(t, q, mayusculas));
                });
            try {
                grupo_bloqueante().enviar([tarea] { (*tarea)(); });
            } catch (const std::exception&) {
                (*tarea)();
            }
        },
        std::move(al_terminar));
}

void firmas(const HiloMotor& m, uint32_t id, AlTerminar<std::vector<FirmaVista>> al_terminar) {
    ejecutar_en_motor<std::vector<FirmaVista>>(
        m, [id](EstadoMotor& e) { return orden_firmas(e, id); }, std::move(al_terminar));
}

}  // namespace brevian::app
