/*
 * Keeps the engine's table of open documents and guards what changes them. An edit made of whole
 * bytes goes through documento_editable, which finds the document, checks its permissions and then
 * its certification level; only after that does the session take the bytes and anotar_cambio work
 * out whether anything is unsaved. Registering opens the session first and fills in the
 * application's data afterwards, while removing winds down workers, recovery copy and passwords
 * before the entry goes. The state lives in the EstadoMotor passed in, and nothing here locks it.
 */
#include "src/estado_motor.hpp"

#include "motor/firma/firmas_documento.hpp"
#include "src/documentos/recuperacion.hpp"
#include "src/obreros/grupo.hpp"

namespace brevian::app {

void borrar_texto(std::string& s) {
    // Writing through volatile keeps the compiler from dropping the zeros as dead stores, since
    // clear() follows and nothing reads them back.
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
    s.clear();
}

// The optionals stay engaged with empty strings, so a test for whether a permissions password
// exists, like the one in documento_editable, gives the same answer afterwards.
void olvidar_contrasenas(std::optional<SeguridadDocumento>& s) {
    if (!s) return;
    if (s->contrasena_apertura) borrar_texto(*s->contrasena_apertura);
    if (s->contrasena_permisos) borrar_texto(*s->contrasena_permisos);
}

bool cambio_permitido(Cambios cambios, TipoCambio tipo) {
    switch (cambios) {
        case Cambios::Ninguno: return false;
        case Cambios::Paginas: return tipo == TipoCambio::Paginas;
        case Cambios::Formularios: return tipo == TipoCambio::Formularios;
        case Cambios::Comentarios:
            return tipo == TipoCambio::Formularios || tipo == TipoCambio::Comentarios;
        case Cambios::Todos: return true;
    }
    return false;
}

// Page and content edits become Otro, which no level from 1 up admits. Sello and Reescritura never
// come from here; callers pass them explicitly.
CambioCertificado clase_certificado(TipoCambio tipo) {
    switch (tipo) {
        case TipoCambio::Formularios: return CambioCertificado::Relleno;
        case TipoCambio::Comentarios: return CambioCertificado::Comentario;
        default: return CambioCertificado::Otro;
    }
}

uint8_t nivel_certificacion(DocumentoAbierto& doc) {
    // Un guardado que no conserva las firmas tampoco conserva la certificación.
    if (!doc.sesion.con_firmas()) return 0;
    const uint32_t rev = doc.revision();
    if (doc.certificacion && doc.certificacion->first == rev) return doc.certificacion->second;
    uint8_t nivel = 0;
    if (auto d = doc.sesion.documento())
        for (const auto& f : firma::firmas_del_documento(**d))
            if (auto t = firma::leer_docmdp(f.diccionario); t.clase == firma::TipoFirma::Certificacion) {
                nivel = t.nivel;
                break;
            }
    // A 0 is cached too, even when the model could not be obtained, and it stands until the
    // revision changes.
    doc.certificacion = std::pair(rev, nivel);
    return nivel;
}

// The pointer leads into the map: unordered_map keeps element addresses through insertions and
// rehashes, so it holds until this entry is erased.
Resultado<DocumentoAbierto*> buscar_documento(EstadoMotor& estado, uint32_t id) {
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end())
        return fallo("no hay ningún documento abierto con id {}", id);
    return &it->second;
}

Resultado<DocumentoAbierto*> documento_editable(EstadoMotor& estado, uint32_t id,
                                                TipoCambio tipo, std::optional<CambioCertificado> clase) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));
    const auto& seg = doc->sesion.seguridad;
    // Restrictions bind only while the record holds no permissions password; with one, every kind
    // of edit gets past this test.
    if (seg && !seg->contrasena_permisos && !cambio_permitido(seg->permisos.cambios, tipo)) return fallo(Clase::Permisos, "PERMISOS");
    const CambioCertificado c = clase.value_or(clase_certificado(tipo));
    // Seals and rewrites skip the level lookup, but not the permission test above.
    if (doc->fin_certificacion_aceptado || c == CambioCertificado::Sello || c == CambioCertificado::Reescritura)
        return doc;
    const uint8_t p = nivel_certificacion(*doc);
    // At P=1 nothing passes; at P=2 form filling does and a comment fails; at P=3 both pass. Otro
    // needs p == 0.
    const bool admite = p == 0 || (p >= 2 && c == CambioCertificado::Relleno) || (p == 3 && c == CambioCertificado::Comentario);
    if (!admite) return fallo(Clase::Certificacion, kCertificacion);
    return doc;
}

Resultado<void> aplicar_edicion(EstadoMotor& estado, uint32_t id, std::string bytes,
                                std::string etiqueta, TipoCambio tipo, sesion::ClaseBase clase,
                                std::optional<CambioCertificado> certificado) {
    // A clean rewrite overrides whatever class the caller gave, so the certification cannot stop
    // it; the permissions still can.
    if (clase == sesion::ClaseBase::Limpia) certificado = CambioCertificado::Reescritura;
    BRV_PROBAR_VACIO(documento_editable(estado, id, tipo, certificado));
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end()) return fallo("documento cerrado");
    DocumentoAbierto& doc = it->second;
    BRV_PROBAR_VACIO(doc.sesion.confirmar_bytes(std::move(bytes), std::move(etiqueta), clase));
    anotar_cambio(doc);
    return {};
}

Resultado<std::optional<std::string>> deshacer_rehacer(EstadoMotor& estado, uint32_t id,
                                                       bool deshacer) {
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end()) return fallo("documento cerrado");
    DocumentoAbierto& doc = it->second;
    BRV_PROBAR(std::optional<std::string> etiqueta, doc.sesion.deshacer_rehacer(deshacer));
    // No label means there was no step to take, so modificado keeps its value.
    if (etiqueta) anotar_cambio(doc);
    return etiqueta;
}

Resultado<uint32_t> registrar_documento(EstadoMotor& estado, pdf::Bytes bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<pdf::Bytes> original,
                                        std::optional<Resultado<pdf::Documento>> modelo,
                                        std::move_only_function<void(const pdf::Documento&)> mientras) {
    auto firmas = [](const pdf::Documento& d) { return !firma::firmas_del_documento(d).empty(); };
    auto abierta = modelo ? sesion::Sesion::abrir(*estado.pdfium, std::move(bytes), firmas, std::move(*modelo),
                                                  std::move(mientras))
                          : sesion::Sesion::abrir(*estado.pdfium, std::move(bytes), firmas);
    BRV_PROBAR(sesion::Sesion s, std::move(abierta));
    // Ids are never reused: after 4294967295 is handed out the counter wraps to 0, and from then
    // on every registration fails here. The session is opened earlier, so a PDF that does not open
    // uses up no id.
    if (estado.siguiente_id == 0 || estado.documentos.contains(estado.siguiente_id))
        return fallo("no quedan identificadores de documento libres");
    uint32_t id = estado.siguiente_id++;
    s.seguridad = std::move(seguridad);
    s.original = std::move(original);
    // Built in place because DocumentoAbierto can be neither copied nor moved.
    auto [it, nuevo] = estado.documentos.try_emplace(id, std::move(s));
    DocumentoAbierto& doc = it->second;
    doc.nombre = std::move(nombre);
    doc.modificado = !ruta.has_value();
    if (ruta) doc.en_disco = doc.sesion.estado();
    // Moved last, since the two lines above still ask whether there is a path.
    doc.ruta = std::move(ruta);
    return id;
}

Resultado<uint32_t> registrar_documento(EstadoMotor& estado, std::string bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<std::string> original) {
    std::optional<pdf::Bytes> orig;
    if (original) orig = pdf::Bytes(std::move(*original));
    return registrar_documento(estado, pdf::Bytes(std::move(bytes)), std::move(ruta), std::move(nombre),
                               std::move(seguridad), std::move(orig));
}

void quitar_documento(EstadoMotor& estado, uint32_t id) {
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end()) return;
    // Un trabajo en curso puede tener aún el grupo: sus procesos terminan igual.
    if (it->second.obreros) it->second.obreros->terminar();
    quitar_recuperacion(it->second);
    // Erasing would free the strings without wiping them, so they are zeroed while the entry still
    // exists.
    olvidar_contrasenas(it->second.sesion.seguridad);
    estado.documentos.erase(it);
}

std::shared_ptr<obreros::Grupo> grupo_obreros(DocumentoAbierto& doc) {
    // A different core means the view has changed since the group was made. The old group is only
    // released, not terminated: a job holding its shared_ptr keeps it alive until it finishes.
    if (!doc.obreros || doc.vista_obreros.nucleo() != doc.pdf().nucleo()) {
        doc.obreros = std::make_shared<obreros::Grupo>(doc.sesion.segmentos(), doc.pdf().paginas());
        doc.vista_obreros = doc.pdf();
    }
    return doc.obreros;
}

}  // namespace brevian::app
