/*
 * Presents a list of shared byte chunks as one continuous run addressed by a single position.
 * trozos_ and inicios_ grow in step: entry i of the second is the sum of the sizes before chunk i,
 * and total_ is the sum of them all. con and recortado build new lists and leave the original
 * untouched.
 */
#include "motor/pdf/segmentos.hpp"

#include <algorithm>
#include <cstring>

namespace brevian::pdf {

Segmentos::Segmentos(Bytes base) {
    if (base.empty()) return;
    total_ = base.size();
    inicios_.push_back(0);
    trozos_.push_back(std::move(base));
}

Segmentos Segmentos::con(Bytes trozo) const {
    Segmentos r = *this;
    if (trozo.empty()) return r;
    r.inicios_.push_back(total_);
    r.total_ += trozo.size();
    r.trozos_.push_back(std::move(trozo));
    return r;
}

Segmentos Segmentos::recortado(uint64_t tam) const {
    Segmentos r;
    for (std::size_t i = 0; i < trozos_.size() && r.total_ < tam; ++i) {
        const Bytes& t = trozos_[i];
        uint64_t cabe = std::min<uint64_t>(t.size(), tam - r.total_);
        r.inicios_.push_back(r.total_);
        r.total_ += cabe;
        if (cabe == t.size())
            r.trozos_.push_back(t);
        else
            r.trozos_.push_back(Bytes(t.dueno(), t.vista().substr(0, static_cast<std::size_t>(cabe))));
    }
    return r;
}

bool Segmentos::acaba_en_linea() const {
    if (trozos_.empty()) return true;
    // back() needs a chunk with at least one byte: the constructor and con drop empty ones, and
    // recortado stops before adding a zero-length cut.
    char c = trozos_.back().vista().back();
    return c == '\n' || c == '\r';
}

std::size_t Segmentos::leer(uint64_t pos, char* destino, std::size_t n) const {
    if (pos >= total_) return 0;
    auto it = std::upper_bound(inicios_.begin(), inicios_.end(), pos);
    // The chunk holding pos sits just before the first start greater than pos. With starts 0 and
    // 100, pos 120 gives i = 1 and offset 20; any later chunk is read from offset 0.
    std::size_t i = static_cast<std::size_t>(it - inicios_.begin()) - 1;
    std::size_t hecho = 0;
    while (hecho < n && i < trozos_.size()) {
        std::string_view v = trozos_[i].vista();
        uint64_t dentro = pos + hecho - inicios_[i];
        std::size_t k = std::min<std::size_t>(n - hecho, v.size() - static_cast<std::size_t>(dentro));
        std::memcpy(destino + hecho, v.data() + dentro, k);
        hecho += k;
        ++i;
    }
    return hecho;
}

std::string Segmentos::concatenar() const {
    std::string s;
    s.reserve(total_);
    for (const auto& t : trozos_) s.append(t.vista());
    return s;
}

std::string_view Segmentos::contigua() const {
    if (trozos_.size() == 1) return trozos_.front().vista();
    return {};
}

}  // namespace brevian::pdf
