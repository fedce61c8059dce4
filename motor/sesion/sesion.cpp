/*
 * Keeps three forms of one document in step: the object model, the byte segments of the current
 * revision and the PDFium view of them. An edit opens a journal on the model with empezar;
 * confirmar closes it and either appends an incremental section or replaces the whole base. Both
 * routes push a history step holding what is needed to reach the other side, and deshacer_rehacer
 * exchanges it with the current state. New bytes are opened in PDFium before the current segments
 * and view are replaced, so a failed opening leaves them in place. The anchor's signatures must be
 * settled before the model changes, because they are looked up in the model read from the anchored
 * bytes.
 */
#include "motor/sesion/sesion.hpp"

#include "motor/comun/documento.hpp"

namespace brevian::sesion {

namespace {

constexpr const char* kNoAbre = "el motor devolvió un PDF que PDFium no puede abrir";

// El modelo de objetos de unos bytes enteros, o el error de leerlo para las ediciones.
Resultado<pdf::Documento> modelo_de(const pdf::Bytes& b) { return motor::cargar_documento(b); }

// El ancla de unos bytes enteros que se conservan si llevan firmas; sin modelo no las lleva.
// Si las lleva se mira después (fijar_ancla), con el modelo leído de esos bytes.
Ancla ancla_de(const pdf::Bytes& b, const pdf::Documento* modelo, bool limpia) {
    // With a model, firmas stays unset, meaning nobody has looked yet, and the bytes are kept
    // until fijar_ancla decides.
    Ancla a;
    if (modelo)
        a.fijos = b;
    else
        a.firmas = false;
    a.limpia = limpia;
    return a;
}


}  // namespace

// A full save and a clean rewrite share these options, so guardado can emit an untouched clean
// base as it stands.
pdf::OpcionesEscritura opciones_guardado() {
    pdf::OpcionesEscritura op;
    op.solo_alcanzables = true;
    return op;
}

std::size_t PasoHistorial::memoria() const {
    std::size_t n = sizeof(PasoHistorial) + etiqueta.capacity() + cambios_.memoria();
    if (base_) n += base_->memoria();
    return n;
}

Resultado<Sesion> Sesion::abrir(const pdfium::Pdfium& p, pdf::Bytes bytes, DetectorFirmas firmas) {
    // Read in its own statement, before bytes is moved into the call below; as an argument of that
    // call its evaluation order would not be guaranteed.
    auto modelo = modelo_de(bytes);
    return abrir(p, std::move(bytes), firmas, std::move(modelo));
}

Resultado<Sesion> Sesion::abrir(const pdfium::Pdfium& p, pdf::Bytes bytes, DetectorFirmas firmas,
                                Resultado<pdf::Documento> modelo,
                                std::move_only_function<void(const pdf::Documento&)> mientras) {
    Sesion s;
    s.pdfium_ = &p;
    s.firmas_ = firmas;
    s.seg_ = pdf::Segmentos(bytes);
    const pdf::Documento* m = nullptr;
    if (modelo) {
        s.doc_ = std::move(*modelo);
        m = &*s.doc_;
    } else {
        // One of doc_ and error_doc_ is set at a time. The methods that find no model dereference
        // error_doc_ without checking, so any code that replaces one must update the other.
        s.error_doc_ = std::move(modelo).error();
    }
    std::move_only_function<void()> durante;
    // Holds references to mientras and to the model inside s, so both have to outlive the opening
    // call.
    if (m && mientras) durante = [&mientras, m] { mientras(*m); };
    BRV_PROBAR(s.vista_, pdfium::Documento::abrir_segmentos(p, s.seg_, m, nullptr, std::move(durante)));
    if (s.doc_) s.xref_ = s.doc_->startxref();
    s.ancla_ = ancla_de(bytes, m, false);
    return s;
}

// Answers once per anchor and keeps the result. No model or no detector counts as no signatures,
// and then the anchored bytes are released.
void Sesion::fijar_ancla() {
    if (ancla_.firmas) return;
    ancla_.firmas = doc_ && firmas_ && firmas_(*doc_);
    if (!*ancla_.firmas) ancla_.fijos = pdf::Bytes();
}

bool Sesion::con_firmas() {
    fijar_ancla();
    return *ancla_.firmas;
}

// The answer is cached until the base changes. It compares the pages of the view with those of the
// model, so it has to be first asked while both describe the same revision. A negative page count
// is clamped to 0, since casting it to an unsigned type would give a huge number.
bool Sesion::admite_secciones() {
    // Lo que PDFium cuenta de otra forma (lo habrá reconstruido) no admite secciones.
    if (!incremental_)
        incremental_ = doc_ && doc_->xref_integra() &&
                       static_cast<std::size_t>(std::max(vista_.paginas(), 0)) == doc_->num_paginas();
    return *incremental_;
}

Resultado<const pdf::Documento*> Sesion::documento() const {
    if (!doc_) return std::unexpected(*error_doc_);
    return &*doc_;
}

std::size_t Sesion::memoria_historial() const {
    std::size_t n = 0;
    for (const auto& p : deshacer_) n += p.memoria();
    for (const auto& p : rehacer_) n += p.memoria();
    return n;
}

bool Sesion::editando() const { return doc_ && doc_->diario_abierto(); }

Resultado<pdf::Documento*> Sesion::documento_mut() {
    if (!doc_) return std::unexpected(*error_doc_);
    // The caller may alter the model for a while, so the signatures are looked up first.
    fijar_ancla();
    return &*doc_;
}

Resultado<pdf::Documento*> Sesion::empezar() {
    if (!doc_) return std::unexpected(*error_doc_);
    fijar_ancla();
    // An unfinished edit would make the model's page count differ from the view's in the check
    // below.
    if (doc_->diario_abierto()) doc_->revertir_diario();
    admite_secciones();  // antes de cambiar nada: cuenta las páginas de la revisión actual
    doc_->abrir_diario();
    return &*doc_;
}

void Sesion::descartar() {
    if (doc_) doc_->revertir_diario();
}

Resultado<pdfium::Documento> Sesion::vista_provisional() {
    if (!editando()) return vista_;
    // The journal is closed to obtain the changes and resumed at the end. Errors are therefore
    // stored in r instead of returned early, which would leave the edit without its open journal.
    pdf::Diario c = doc_->cerrar_diario();
    Resultado<pdfium::Documento> r = vista_;
    if (!c.vacio()) {
        if (admite_secciones() && !c.cambia_cabecera()) {
            auto sec = pdf::escribir_incremental(*doc_, c, seg_.size(), xref_, !seg_.acaba_en_linea());
            if (!sec)
                r = std::unexpected(std::move(sec).error());
            else
                r = pdfium::Documento::abrir_segmentos(*pdfium_, seg_.con(pdf::Bytes(std::move(sec->bytes))), &*doc_);
        } else {
            // No section can be appended here, so the edited model is written out whole, just for
            // this view.
            auto todo = pdf::escribir(*doc_);
            if (!todo)
                r = std::unexpected(std::move(todo).error());
            else
                r = pdfium::Documento::abrir(*pdfium_, std::make_shared<const std::string>(std::move(*todo)));
        }
    }
    doc_->reanudar_diario(std::move(c));
    return r;
}

// State numbers are not reused: after state 1 is undone to 0, a new edit gets 2, so equal numbers
// mean equal content. With cambia false the number stays, and an unchanged document still counts
// as unchanged. Redo steps are dropped because they start from a revision that has been left
// behind.
void Sesion::apilar(PasoHistorial paso, bool cambia) {
    paso.estado_otro_ = estado_;
    if (cambia) estado_ = siguiente_estado_++;
    deshacer_.push_back(std::move(paso));
    while (deshacer_.size() > kMaxHistorial) deshacer_.pop_front();
    rehacer_.clear();
    ++revision_;
}

// Has to run while doc_ is still the model the steps were recorded on, that is, before
// cambiar_de_base replaces it.
void Sesion::materializar_historial() {
    if (!doc_) return;
    for (auto& p : deshacer_) doc_->materializar(p.cambios_);
    for (auto& p : rehacer_) doc_->materializar(p.cambios_);
}

// The steps that can fail come first; until the view is open, the only member touched is an anchor
// still waiting for its answer. actuales may point into seg_, so it must be used before seg_ is
// replaced.
Resultado<void> Sesion::cambiar_de_base(pdf::Bytes nuevos, std::string_view actuales, PasoHistorial& paso,
                                        ClaseBase clase, const Ancla* restaurar) {
    fijar_ancla();
    pdf::Segmentos seg(nuevos);
    auto modelo = modelo_de(nuevos);
    const pdf::Documento* m = modelo ? &*modelo : nullptr;
    BRV_PROBAR(pdfium::Documento vista, pdfium::Documento::abrir_segmentos(*pdfium_, seg, m));
    // The delta runs backwards: the new bytes are the base and the current ones the target,
    // because undoing starts from the new bytes.
    paso.base_ = motor::codificar_delta(nuevos.vista(), actuales);
    paso.xref_otro_ = xref_;
    paso.secciones_otro_ = secciones_;
    // Saved before ancla_ is replaced. A derived base keeps the earlier fixed bytes, so their
    // signatures go on being preserved; the other classes start a new anchor, unless one is being
    // restored.
    paso.ancla_otro_ = ancla_;
    if (restaurar)
        ancla_ = *restaurar;
    else if (clase == ClaseBase::Derivada)
        ancla_.limpia = false;
    else
        ancla_ = ancla_de(nuevos, m, clase == ClaseBase::Limpia);
    // Los pasos guardados dejan de depender de los bytes que se sueltan.
    materializar_historial();
    if (modelo) {
        doc_ = std::move(*modelo);
        error_doc_.reset();
        xref_ = doc_->startxref();
    } else {
        doc_.reset();
        error_doc_ = std::move(modelo).error();
        xref_ = 0;
    }
    // The page comparison belonged to the old base and must be made again for this one.
    incremental_.reset();
    seg_ = std::move(seg);
    vista_ = std::move(vista);
    secciones_ = 0;
    paginas_cambiadas_.reset();
    return {};
}

// The view points into seg_ or into almacen, so it is valid only while both stay unchanged. An
// empty contigua for non-empty segments means the bytes have to be joined.
std::string_view Sesion::seguidos(std::string& almacen) const {
    std::string_view v = seg_.contigua();
    if (v.empty() && !seg_.empty()) {
        almacen = seg_.concatenar();
        v = almacen;
    }
    return v;
}

Resultado<void> Sesion::confirmar_base(std::string bytes, std::string etiqueta, ClaseBase clase) {
    auto nuevos = std::make_shared<const std::string>(std::move(bytes));
    // Taken before the pointer is moved; the shared string itself stays at the same address, so
    // the view remains valid.
    std::string_view v = *nuevos;
    std::string juntos;
    PasoHistorial paso;
    paso.etiqueta = std::move(etiqueta);
    if (auto r = cambiar_de_base(pdf::Bytes(std::move(nuevos), v), seguidos(juntos), paso, clase); !r)
        return con_contexto(std::move(r).error(), kNoAbre);
    apilar(std::move(paso));
    return {};
}

// Expects a closed journal whose changes are already in the model.
Resultado<void> Sesion::reescribir_entero(std::string etiqueta, pdf::Diario& cambios, ClaseBase clase) {
    auto todo = pdf::escribir(*doc_, clase == ClaseBase::Limpia ? opciones_guardado() : pdf::OpcionesEscritura{});
    auto r = todo ? confirmar_base(std::move(*todo), std::move(etiqueta), clase)
                  : Resultado<void>(std::unexpected(todo.error()));
    // On failure the old model is still in place, so exchanging the values takes it back to before
    // the edit.
    if (!r) doc_->intercambiar(cambios);
    return r;
}

// Ends in one of three ways: an empty step, a whole new base, or an appended section. In the
// failures after the journal is closed, the changes are exchanged back, since there is no open
// journal left to revert.
Resultado<void> Sesion::confirmar(std::string etiqueta) {
    if (!editando()) return fallo("no hay ninguna edición en curso");
    pdf::Diario c = doc_->cerrar_diario();
    // An edit that changed nothing still gets a step to undo, but the state number stays the same.
    if (c.vacio()) {
        PasoHistorial paso;
        paso.etiqueta = std::move(etiqueta);
        paso.cambios_ = std::move(c);
        paso.xref_otro_ = xref_;
        paso.secciones_otro_ = secciones_;
        // An empty list says that no page changed; an unset one would say that it is unknown.
        paginas_cambiadas_.emplace();
        apilar(std::move(paso), false);
        return {};
    }
    // A section goes after the existing bytes and cannot alter the header at their start.
    if (c.cambia_cabecera() || !doc_->xref_integra() || !admite_secciones())
        return reescribir_entero(std::move(etiqueta), c);
    // The section's offsets are absolute, so the writer needs the current size as its starting
    // position, and xref_ to link to the previous references.
    auto sec = pdf::escribir_incremental(*doc_, c, seg_.size(), xref_, !seg_.acaba_en_linea());
    if (!sec) {
        doc_->intercambiar(c);
        return std::unexpected(std::move(sec).error());
    }
    // El número del flujo de referencias queda ocupado para lo que se añada después.
    if (sec->num_xref) doc_->max_id = std::max(doc_->max_id, sec->num_xref);
    pdf::Bytes seccion(std::move(sec->bytes));
    pdf::Segmentos nuevos = seg_.con(seccion);
    auto vista = pdfium::Documento::abrir_segmentos(*pdfium_, nuevos, &*doc_);
    if (!vista) {
        doc_->intercambiar(c);
        return con_contexto(std::move(vista).error(), kNoAbre);
    }
    // Si PDFium no cuenta las mismas páginas, no ha leído la sección como el modelo: mejor
    // una base nueva entera.
    if (static_cast<std::size_t>(std::max(vista->paginas(), 0)) != doc_->num_paginas()) {
        // If the rewrite below also fails, the next confirmation goes straight to a full rewrite;
        // if it succeeds, the new base resets this answer.
        incremental_ = false;
        return reescribir_entero(std::move(etiqueta), c);
    }
    // Computed before c is moved into the step.
    paginas_cambiadas_ = doc_->paginas_cambiadas(c);
    // Lo compactado ya está en la sección: no se queda también aparte.
    doc_->recolocar_compactos(seccion, sec->compactos);
    PasoHistorial paso;
    paso.etiqueta = std::move(etiqueta);
    paso.cambios_ = std::move(c);
    paso.seccion_ = std::move(seccion);
    paso.xref_otro_ = xref_;
    paso.secciones_otro_ = secciones_;
    seg_ = std::move(nuevos);
    vista_ = std::move(*vista);
    // The next section will link to this one. The previous value is already stored in the step.
    xref_ = sec->startxref;
    ++secciones_;
    apilar(std::move(paso));
    return {};
}

Resultado<void> Sesion::confirmar_bytes(std::string bytes, std::string etiqueta, ClaseBase clase) {
    // The incoming bytes replace the whole revision, and if they are rejected the model must match
    // the view again.
    if (editando()) doc_->revertir_diario();
    return confirmar_base(std::move(bytes), std::move(etiqueta), clase);
}

Resultado<void> Sesion::confirmar_limpio(std::string etiqueta) {
    if (!editando()) return fallo("no hay ninguna edición en curso");
    // Unlike confirmar, an empty journal also leads to a rewrite here, since the point is to leave
    // old content out.
    pdf::Diario c = doc_->cerrar_diario();
    return reescribir_entero(std::move(etiqueta), c, ClaseBase::Limpia);
}

// The order of the cases matters. An unchanged revision goes out as read even if it is signed, and
// signatures come before any full rewrite. A clean base with no sections is written as it is, but
// after one edit secciones_ is 1 and the whole document is written again.
Resultado<Guardado> Sesion::guardado() {
    Guardado g;
    if (sin_cambios()) {
        // Lo que nadie cambió se escribe como se leyó.
        g.trozos = leidos_ ? std::vector<pdf::Bytes>{*leidos_} : seg_.trozos();
    } else if (doc_ && con_firmas()) {
        auto sec = pdf::escribir_diferencia(*doc_, ancla_.fijos);
        if (!sec) return con_contexto(std::move(sec).error(), "no se pudo preparar lo que cambió desde la firma");
        g.trozos.push_back(ancla_.fijos);
        // No differences from the fixed bytes means there is nothing to append.
        if (!sec->bytes.empty()) g.trozos.push_back(pdf::Bytes(std::move(sec->bytes)));
    } else if (doc_ && !(secciones_ == 0 && ancla_.limpia)) {
        // Points into this session, so the result must be used before the session is changed,
        // moved or destroyed.
        g.entero = &*doc_;
    } else {
        // Una base limpia se escribe tal cual; lo que el modelo no lee, también.
        g.trozos = seg_.trozos();
    }
    return g;
}

Resultado<std::string> Sesion::bytes_guardado() {
    BRV_PROBAR(Guardado g, guardado());
    if (g.entero) return pdf::escribir(*g.entero, opciones_guardado());
    if (g.trozos.size() == 1) return g.trozos[0].copia();
    std::string s;
    for (const auto& t : g.trozos) s.append(t.vista());
    return s;
}

Resultado<std::optional<std::string>> Sesion::bytes_del_paso(bool deshacer) const {
    const PasoHistorial* paso = nullptr;
    if (deshacer && !deshacer_.empty()) paso = &deshacer_.back();
    if (!deshacer && !rehacer_.empty()) paso = &rehacer_.back();
    if (!paso) return std::optional<std::string>();
    if (paso->es_base()) {
        std::string juntos;
        BRV_PROBAR(std::string otro, motor::aplicar_delta(seguidos(juntos), *paso->base_));
        return std::optional<std::string>(std::move(otro));
    }
    // Undoing cuts off the last section: 1200 bytes with a 200-byte section leave the first 1000.
    // Redoing appends it again. A step without a section gives the same bytes.
    pdf::Segmentos otro = deshacer ? seg_.recortado(seg_.size() - paso->seccion_.size()) : seg_.con(paso->seccion_);
    return std::optional<std::string>(otro.concatenar());
}

// The step at the top of one stack is turned into its own inverse and moved to the other, so the
// same code serves both directions.
Resultado<std::optional<std::string>> Sesion::deshacer_rehacer(bool deshacer) {
    if (editando()) doc_->revertir_diario();
    fijar_ancla();
    bool hay = deshacer ? !deshacer_.empty() : !rehacer_.empty();
    if (!hay) return std::optional<std::string>();
    PasoHistorial& paso = deshacer ? deshacer_.back() : rehacer_.back();
    // Copied now because a change of base replaces the whole step further down.
    const uint64_t estado_otro = paso.estado_otro_;

    if (paso.es_base()) {
        std::string juntos;
        std::string_view actuales = seguidos(juntos);
        BRV_PROBAR(std::string otro, motor::aplicar_delta(actuales, *paso.base_));
        auto compartidos = std::make_shared<const std::string>(std::move(otro));
        std::string_view v = *compartidos;
        PasoHistorial inverso;
        // Copied rather than moved: if the change of base fails, the original step stays on its
        // stack intact.
        inverso.etiqueta = paso.etiqueta;
        uint32_t secciones_otro = paso.secciones_otro_;
        BRV_PROBAR_VACIO(cambiar_de_base(pdf::Bytes(std::move(compartidos), v), actuales, inverso,
                                         ClaseBase::Derivada, &paso.ancla_otro_));
        // La revisión de antes pudo tener secciones propias: siguen dentro de sus bytes.
        secciones_ = secciones_otro;
        paso = std::move(inverso);
    } else {
        pdf::Segmentos nuevos = deshacer ? seg_.recortado(seg_.size() - paso.seccion_.size())
                                         : seg_.con(paso.seccion_);
        // Exchanged before opening because PDFium's view is built with the model of the target
        // revision; if that fails, a second exchange restores it.
        if (doc_) doc_->intercambiar(paso.cambios_);
        // A step that changed nothing keeps the current view and avoids reopening the document.
        if (!paso.seccion_.empty() || !paso.cambios_.vacio()) {
            auto vista = pdfium::Documento::abrir_segmentos(*pdfium_, nuevos, doc_ ? &*doc_ : nullptr);
            if (!vista) {
                if (doc_) doc_->intercambiar(paso.cambios_);
                return std::unexpected(std::move(vista).error());
            }
            vista_ = std::move(*vista);
        }
        seg_ = std::move(nuevos);
        // Swapping leaves in the step the values of the side being left, ready for the opposite
        // move.
        std::swap(xref_, paso.xref_otro_);
        std::swap(secciones_, paso.secciones_otro_);
        if (doc_)
            paginas_cambiadas_ = doc_->paginas_cambiadas(paso.cambios_);
        else
            paginas_cambiadas_.reset();
    }
    paso.estado_otro_ = estado_;
    estado_ = estado_otro;
    // Copied before the step is moved, as paso is no longer usable after the pop.
    std::string etiqueta = paso.etiqueta;
    if (deshacer) {
        rehacer_.push_back(std::move(deshacer_.back()));
        deshacer_.pop_back();
    } else {
        deshacer_.push_back(std::move(rehacer_.back()));
        rehacer_.pop_back();
    }
    // Grows on undo and redo too, whereas estado_ goes back to the earlier number.
    ++revision_;
    return std::optional<std::string>(std::move(etiqueta));
}

}  // namespace brevian::sesion
