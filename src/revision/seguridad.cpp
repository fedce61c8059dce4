// Protección del documento abierto: estado, preparar, quitar y desbloquear. Ninguna cambia
// los bytes ni el historial; el próximo guardado aplica lo que quede en el registro.
#include <fcntl.h>
#include <unistd.h>

#include "src/documentos/documentos.hpp"
#include "src/revision/revision.hpp"

namespace brevian::app::revision {

namespace {

constexpr const char* kMetodo = "AES de 256 bits";

// ¿Tiene el documento restricciones que nadie ha levantado con la contraseña de permisos?
bool restringido_sin_desbloquear(const std::optional<SeguridadDocumento>& s) {
    return s && !sin_restricciones(s->permisos) && !s->contrasena_permisos;
}

// Cifrado de prueba del documento actual: sólo importa si falla. Se escribe a /dev/null
// para no guardar en memoria una copia cifrada.
Resultado<void> cifrado_de_prueba(DocumentoAbierto& doc, const std::string& apertura,
                                  const std::string& de_permisos, const Permisos& permisos) {
    BRV_PROBAR(pdf::Documento * d, doc.sesion.documento_mut());
    int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        auto r = motor::proteger_documento(*d, apertura, de_permisos, permisos);
        if (!r) return std::unexpected(std::move(r).error());
        return {};
    }
    auto r = motor::proteger_documento_en(*d, apertura, de_permisos, permisos, fd);
    ::close(fd);
    return r;
}

}  // namespace

Resultado<InfoSeguridad> estado_seguridad(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    InfoSeguridad r;
    const auto& s = doc->sesion.seguridad;
    if (!s) return r;
    r.protegido = true;
    r.metodo = s->metodo;
    r.requiere_apertura = !s->contrasena_apertura || !s->contrasena_apertura->empty();
    r.permisos = s->permisos;
    r.restringe = !sin_restricciones(s->permisos);
    r.permisos_desbloqueados = s->contrasena_permisos.has_value();
    return r;
}

Info proteger_documento(EstadoMotor& e, uint32_t id, const std::string& apertura,
                        const std::string& de_permisos, const Permisos& permisos) {
    if (apertura.empty() && de_permisos.empty())
        return fallo("indica una contraseña de apertura, de permisos o ambas");
    if (!de_permisos.empty() && de_permisos == apertura)
        return fallo("la contraseña de permisos debe ser distinta de la de apertura");
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    // Proteger de nuevo reemplaza los permisos: con cualquier restricción sin levantar (la
    // de imprimir o copiar también) haría falta la contraseña de permisos.
    if (restringido_sin_desbloquear(doc->sesion.seguridad)) return fallo(Clase::Permisos, kPermisos);
    // El cifrado de prueba rechaza también las restricciones sin contraseña de permisos.
    BRV_PROBAR_VACIO(cifrado_de_prueba(*doc, apertura, de_permisos, permisos));
    auto it = e.documentos.find(id);
    if (it == e.documentos.end()) return fallo("documento cerrado");
    SeguridadDocumento s;
    s.contrasena_apertura = apertura;
    if (!de_permisos.empty()) s.contrasena_permisos = de_permisos;
    s.metodo = kMetodo;
    s.permisos = de_permisos.empty() ? Permisos{} : permisos;
    olvidar_contrasenas(it->second.sesion.seguridad);
    it->second.sesion.seguridad = std::move(s);
    it->second.sesion.original.reset();
    it->second.modificado = true;
    it->second.en_disco.reset();
    return describir_documento(e, id);
}

Info quitar_seguridad(EstadoMotor& e, uint32_t id) {
    auto it = e.documentos.find(id);
    if (it == e.documentos.end()) return fallo("documento cerrado");
    auto& ses = it->second.sesion;
    if (!ses.seguridad) return fallo("el documento no está protegido");
    if (restringido_sin_desbloquear(ses.seguridad)) return fallo(Clase::Permisos, kPermisos);
    olvidar_contrasenas(ses.seguridad);
    ses.seguridad.reset();
    ses.original.reset();
    it->second.modificado = true;
    it->second.en_disco.reset();
    return describir_documento(e, id);
}

Info desbloquear_permisos(EstadoMotor& e, uint32_t id, const std::string& contrasena) {
    auto it = e.documentos.find(id);
    if (it == e.documentos.end()) return fallo("documento cerrado");
    auto& ses = it->second.sesion;
    if (!ses.original) return fallo("el documento no está protegido");
    BRV_PROBAR(motor::TipoContrasena tipo, motor::comprobar_contrasena(ses.original->vista(), contrasena));
    if (tipo != motor::TipoContrasena::DePermisos) return fallo("la contraseña de permisos no es correcta");
    if (ses.seguridad) {
        if (ses.seguridad->contrasena_permisos) borrar_texto(*ses.seguridad->contrasena_permisos);
        ses.seguridad->contrasena_permisos = contrasena;
    }
    return describir_documento(e, id);
}

}  // namespace brevian::app::revision
