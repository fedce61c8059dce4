// Una operación sobre el documento, con el diario del documento: si no se confirma, todo lo
// que cambió vuelve a su estado (los objetos nuevos se quitan). Así una operación que falla
// a medias no deja nada hecho. Dentro de una edición ya en curso, lo confirmado pasa a esa
// edición y lo no confirmado se deshace sin tocar lo que ella llevaba.
#pragma once

#include <optional>
#include <utility>

#include "motor/pdf/documento.hpp"

namespace brevian::motor {

class Diario {
public:
    explicit Diario(pdf::Documento& doc) : doc_(doc) {
        if (doc_.diario_abierto()) exterior_ = doc_.suspender_diario();
        doc_.abrir_diario();
    }
    Diario(const Diario&) = delete;
    Diario& operator=(const Diario&) = delete;
    ~Diario() {
        if (confirmado_) return;
        doc_.revertir_diario();
        if (exterior_) doc_.reanudar_diario(std::move(*exterior_));
    }

    pdf::Documento& doc() { return doc_; }
    pdf::Objeto* mut(pdf::IdObjeto id) { return doc_.objeto_mut(id); }
    // Termina la operación con lo hecho; después ya no se anota nada.
    void confirmar() {
        if (confirmado_) return;
        confirmado_ = true;
        pdf::Diario propio = doc_.cerrar_diario();
        if (!exterior_) return;
        exterior_->absorber(std::move(propio));
        doc_.reanudar_diario(std::move(*exterior_));
    }

private:
    pdf::Documento& doc_;
    std::optional<pdf::Diario> exterior_;
    bool confirmado_ = false;
};

}  // namespace brevian::motor
