// Diario de una operación sobre el documento: guarda el valor anterior de cada objeto antes
// de cambiarlo y, si la operación no se confirma, lo devuelve todo a su estado (los objetos
// nuevos se quitan). Así una operación que falla a medias no deja nada hecho.
#pragma once

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::motor {

class Diario {
public:
    explicit Diario(pdf::Documento& doc) : doc_(doc), max_(doc.numero_mas_alto()), max_id_(doc.max_id) {}
    Diario(const Diario&) = delete;
    Diario& operator=(const Diario&) = delete;
    ~Diario() {
        if (!confirmado_) deshacer();
    }

    pdf::Documento& doc() { return doc_; }
    // Anota el valor actual del objeto antes de cambiarlo (una vez por objeto).
    void previo(pdf::IdObjeto id) {
        if (id.numero > max_ || !vistos_.insert(id).second) return;
        const pdf::Objeto* o = doc_.objeto(id);
        previos_.emplace_back(id, o ? std::optional<pdf::Objeto>(*o) : std::nullopt);
    }
    pdf::Objeto* mut(pdf::IdObjeto id) {
        previo(id);
        return doc_.objeto_mut(id);
    }
    void confirmar() { confirmado_ = true; }

private:
    void deshacer() {
        for (auto it = previos_.rbegin(); it != previos_.rend(); ++it) {
            if (it->second) doc_.fijar(it->first, std::move(*it->second));
            else doc_.quitar(it->first);
        }
        for (uint32_t n = doc_.numero_mas_alto(); n > max_; --n) doc_.quitar({n, 0});
        doc_.max_id = max_id_;
    }

    pdf::Documento& doc_;
    uint32_t max_;
    uint32_t max_id_;
    std::set<pdf::IdObjeto> vistos_;
    std::vector<std::pair<pdf::IdObjeto, std::optional<pdf::Objeto>>> previos_;
    bool confirmado_ = false;
};

}  // namespace brevian::motor
