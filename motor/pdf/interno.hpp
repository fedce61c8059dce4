// Estado interno del documento, compartido por el cargador y el escritor.
#pragma once

#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::pdf {

struct Ubicacion {
    // Compacto: un objeto nuevo que el documento guarda escrito ("N G obj" crudo "endobj")
    // en memoria propia o en la sección que lo confirmó (Documento::compactar_nuevos) y
    // analiza al pedirlo, como los del archivo.
    enum Tipo : uint8_t { Nueva, Archivo, EnFlujo, Libre, Compacto };
    Tipo tipo = Nueva;
    uint64_t pos = 0;     // desplazamiento en el archivo, número del flujo de objetos, o largo del "N G obj" de un compacto
    uint32_t indice = 0;  // posición dentro del flujo de objetos
};

struct Entrada {
    enum Estado : uint8_t { SinLeer, Leido, Fallido, EnCurso };
    // Propio: con el implícito, Entrada() lo pondría antes todo a cero (la carga crea miles).
    Entrada() {}
    Ubicacion ub;
    Estado estado = SinLeer;
    bool tocado = false;
    bool crudo_envuelto = false;  // crudo sin blancos alrededor (viene de un flujo de objetos)
    // Fallido por anidamiento demasiado hondo: crudo guarda sus bytes, que se escriben tal cual.
    bool hondo = false;
    // De un compacto: su clase_en_paginas, para no volver a analizarlo al mirar qué páginas cambian.
    uint8_t clase = 0;
    std::unique_ptr<Objeto> obj;
    std::string_view crudo;  // bytes originales entre "obj" y "endobj"
    std::shared_ptr<const void> compacto;  // de un compacto: quien mantiene vivos sus bytes
    std::string error;
};

// Tabla de objetos por id, en orden. Cada número hasta un tope (el doble de entradas más
// 1024) tiene su ranura en un vector; los números más altos y una segunda generación de un
// número van en un mapa aparte, casi siempre vacío. Buscar un id no recorre ningún árbol.
// Añadir una entrada puede mover las demás (el vector crece): no se guardan referencias a
// entradas mientras se añade otra; los objetos (Entrada::obj) no se mueven nunca.
class TablaObjetos {
public:
    using value_type = std::pair<const IdObjeto, Entrada>;

private:
    using Mapa = std::map<IdObjeto, Entrada>;

public:
    template <bool Const>
    class Iter {
        using Tabla = std::conditional_t<Const, const TablaObjetos, TablaObjetos>;
        using ItMapa = std::conditional_t<Const, Mapa::const_iterator, Mapa::iterator>;
        friend class TablaObjetos;
        template <bool>
        friend class Iter;
        Tabla* t_ = nullptr;
        // La primera ranura ocupada y el primer elemento del mapa que no van antes del
        // actual; el actual es el menor de los dos.
        std::size_t i_ = 0;
        ItMapa m_{};
        Iter(Tabla* t, std::size_t i, ItMapa m) : t_(t), i_(i), m_(m) {}
        bool de_ranura() const {
            return i_ < t_->ranuras_.size() &&
                   (m_ == t_->resto_.end() || t_->ranuras_[i_]->first < m_->first);
        }

    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = TablaObjetos::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iter() = default;
        operator Iter<true>() const
            requires(!Const)
        {
            return Iter<true>(t_, i_, m_);
        }
        reference operator*() const { return de_ranura() ? *t_->ranuras_[i_] : *m_; }
        pointer operator->() const { return &**this; }
        Iter& operator++() {
            if (de_ranura()) i_ = t_->ocupada_desde(i_ + 1);
            else ++m_;
            return *this;
        }
        Iter& operator--() {
            std::size_t p = i_;
            while (p > 0 && !t_->ranuras_[p - 1]) --p;
            if (p > 0 && (m_ == t_->resto_.begin() || std::prev(m_)->first < t_->ranuras_[p - 1]->first))
                i_ = p - 1;
            else
                --m_;
            return *this;
        }
        Iter operator++(int) {
            Iter r = *this;
            ++*this;
            return r;
        }
        Iter operator--(int) {
            Iter r = *this;
            --*this;
            return r;
        }
        bool operator==(const Iter& o) const { return i_ == o.i_ && m_ == o.m_; }
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    iterator begin() { return {this, ocupada_desde(0), resto_.begin()}; }
    iterator end() { return {this, ranuras_.size(), resto_.end()}; }
    const_iterator begin() const { return {this, ocupada_desde(0), resto_.begin()}; }
    const_iterator end() const { return {this, ranuras_.size(), resto_.end()}; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    std::size_t size() const { return ocupadas_ + resto_.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        ranuras_.clear();
        resto_.clear();
        ocupadas_ = 0;
    }
    // Carga: ranuras para los números hasta `mayor` en la tabla vacía, y entradas nuevas
    // de ids mayores que todos los que ya hay.
    void preparar(uint32_t mayor) { ranuras_.resize(std::size_t{mayor} + 1); }
    Entrada& anadir_al_final(IdObjeto id) {
        if (id.numero >= ranuras_.size()) return resto_.emplace_hint(resto_.end(), id, Entrada{})->second;
        ++ocupadas_;
        return colocar(ranuras_[id.numero], id);
    }

    // La entrada de `id`, o nullptr.
    value_type* nodo(IdObjeto id) {
        if (id.numero < ranuras_.size())
            if (auto& r = ranuras_[id.numero]; r && r->first.generacion == id.generacion) return &*r;
        if (resto_.empty()) return nullptr;
        auto it = resto_.find(id);
        return it == resto_.end() ? nullptr : &*it;
    }
    const value_type* nodo(IdObjeto id) const { return const_cast<TablaObjetos*>(this)->nodo(id); }
    bool contains(IdObjeto id) const { return nodo(id) != nullptr; }
    Entrada& at(IdObjeto id) {
        value_type* n = nodo(id);
        if (!n) throw std::out_of_range("no existe el objeto en la tabla");
        return n->second;
    }
    iterator find(IdObjeto id) {
        if (id.numero < ranuras_.size())
            if (auto& r = ranuras_[id.numero]; r && r->first == id)
                return {this, id.numero, resto_.lower_bound(id)};
        auto m = resto_.find(id);
        return m == resto_.end() ? end() : iterator(this, ranura_tras(id), m);
    }
    const_iterator find(IdObjeto id) const { return const_cast<TablaObjetos*>(this)->find(id); }

    // Añade la entrada si el id no está (si está, `e` no se toca). ¿La añadió?
    bool emplace(IdObjeto id, Entrada&& e) {
        if (nodo(id)) return false;
        if (std::optional<value_type>* r = ranura_libre(id)) {
            r->emplace(id, std::move(e));
            ++ocupadas_;
            return true;
        }
        return resto_.try_emplace(id, std::move(e)).second;
    }
    Entrada& operator[](IdObjeto id) {
        if (value_type* n = nodo(id)) return n->second;
        if (std::optional<value_type>* r = ranura_libre(id)) {
            ++ocupadas_;
            return colocar(*r, id);
        }
        return resto_[id];
    }
    // Quita la entrada; devuelve la siguiente.
    iterator erase(iterator it) {
        if (!it.de_ranura()) return {this, it.i_, resto_.erase(it.m_)};
        ranuras_[it.i_].reset();
        --ocupadas_;
        while (!ranuras_.empty() && !ranuras_.back()) ranuras_.pop_back();
        return {this, ocupada_desde(std::min(it.i_ + 1, ranuras_.size())), it.m_};
    }

private:
    std::vector<std::optional<value_type>> ranuras_;  // por número
    Mapa resto_;
    std::size_t ocupadas_ = 0;  // ranuras con entrada

    static Entrada& colocar(std::optional<value_type>& r, IdObjeto id) {
        return r.emplace(std::piecewise_construct, std::forward_as_tuple(id), std::tuple<>()).second;
    }
    std::size_t ocupada_desde(std::size_t i) const {
        while (i < ranuras_.size() && !ranuras_[i]) ++i;
        return i;
    }
    // Primera ranura ocupada con un id mayor que `id`.
    std::size_t ranura_tras(IdObjeto id) const {
        if (id.numero >= ranuras_.size()) return ranuras_.size();
        if (const auto& r = ranuras_[id.numero]; r && id < r->first) return id.numero;
        return ocupada_desde(std::size_t{id.numero} + 1);
    }
    // La ranura vacía del número de `id`, creciendo el vector si el número no es muy alto;
    // nullptr si está ocupada o el número va al mapa.
    std::optional<value_type>* ranura_libre(IdObjeto id) {
        if (id.numero >= ranuras_.size()) {
            if (id.numero > 2 * size() + 1024) return nullptr;
            ranuras_.resize(std::size_t{id.numero} + 1);
        }
        auto& r = ranuras_[id.numero];
        return r ? nullptr : &r;
    }
};

struct FlujoObjetos {
    std::shared_ptr<const std::string> datos;
    std::vector<std::pair<uint32_t, std::size_t>> objetos;  // número, desplazamiento
    std::string error;
};

// Búsqueda hacia delante de una palabra que recuerda la última respuesta, para que muchos
// flujos dañados seguidos no recorran el archivo entero cada uno.
class BusquedaCacheada {
public:
    explicit BusquedaCacheada(std::string_view aguja) : aguja_(aguja) {}
    std::size_t buscar(std::string_view d, std::size_t desde);

private:
    std::string_view aguja_;
    std::size_t desde_ = std::string_view::npos;
    std::size_t hallado_ = std::string_view::npos;
};

struct Diario::Datos {
    // Valor anterior de cada objeto tocado; vacío si no existía.
    std::map<IdObjeto, std::optional<Entrada>> objetos;
    Diccionario trailer;
    uint32_t max_id = 0;
    std::string version;
    std::string comentario_binario;
    FormaXref forma_xref = FormaXref::Clasica;
    bool trailer_distinto = false;
    bool cabecera_distinta = false;
    bool anotado = false;  // viene de un diario abierto (y no de uno vacío sin usar)
};

struct Documento::Interno {
    std::shared_ptr<const void> dueno;  // mantiene viva la memoria de fuente
    std::string_view fuente;
    OpcionesCarga op;
    std::size_t base = 0;  // bytes de basura antes de "%PDF-"
    mutable TablaObjetos tabla;
    std::vector<std::pair<uint32_t, uint64_t>> origen;  // (número, desplazamiento en el archivo), en orden
    std::optional<IdObjeto> id_encrypt;
    bool cifrado = false;
    mutable std::unordered_map<uint32_t, FlujoObjetos> flujos;
    mutable std::optional<std::unordered_map<uint32_t, std::pair<uint64_t, uint16_t>>> escaneo;
    // Los "N G obj" de un número que el escaneo dejó atrás por otro posterior, en orden.
    mutable std::unordered_map<uint32_t, std::vector<std::pair<uint64_t, uint16_t>>> escaneo_previos;
    mutable int profundidad = 0;
    mutable BusquedaCacheada busqueda_endstream{"endstream"};
    mutable BusquedaCacheada busqueda_endobj{"endobj"};
    uint64_t startxref = 0;
    uint32_t secciones_xref = 0;  // secciones de referencias cruzadas leídas
    bool xref_integra = false;
    mutable bool reparado = false;  // algún objeto se buscó fuera de donde dice la tabla
    mutable bool hallado_fuera = false;  // y se halló en otro sitio (no solo tras la basura de delante)
    // Números que el archivo leído guarda en flujos de objetos.
    std::vector<bool> en_flujo;
    // El número más alto que el documento usa o al que se refiere (y /Size − 1), una vez
    // mirado: por encima empiezan los números nuevos.
    mutable std::optional<uint32_t> piso_numeros;
    std::unique_ptr<Diario::Datos> diario;
    // Trozo de memoria donde se escriben los objetos que se compactan; no crece más allá de
    // su capacidad, así que lo escrito no se mueve. Cada compacto mantiene vivo el suyo.
    std::shared_ptr<std::string> trozo;

    // Anota el valor de antes de `id` en el diario abierto, si aún no está.
    void anotar_copia(const IdObjeto& id, const Entrada& e);
    void anotar_quitado(const IdObjeto& id, TablaObjetos::iterator it);
    void anotar_ausente(const IdObjeto& id);

    // Analiza la entrada si hace falta; nullptr si no se puede.
    const Objeto* leer(const IdObjeto& id, Entrada& e) const;
    const Objeto* objeto(IdObjeto id) const;
    // Para recorrer o escribir una entrada sin quedarse con ella: la analizada, o, de un objeto
    // compacto sin leer, su análisis en `de_paso` (que no se guarda en la entrada).
    const Objeto* ver(const IdObjeto& id, Entrada& e, std::unique_ptr<Objeto>& de_paso) const;
    // Escribe en la memoria propia el objeto de una entrada nueva ya leída y lo suelta.
    bool compactar(const IdObjeto& id, Entrada& e);
    const std::unordered_map<uint32_t, std::pair<uint64_t, uint16_t>>& escanear() const;
};

// "N G obj\n… \nendobj\n" de un objeto, como lo escribe el escritor sin cifrar.
void volcar_sin_cifrar(std::string& s, IdObjeto id, const Objeto& o);
// ¿Deja fuera el escritor este objeto al reescribir (flujos de referencias o de objetos)?
bool omitible_al_escribir(const Objeto& o);
// Lo que un objeto puede cambiar de las páginas (Documento::paginas_cambiadas).
enum ClaseEnPaginas : uint8_t { Inocuo, Pagina, Catalogo, Otro };
ClaseEnPaginas clase_en_paginas(const Objeto* o);
// ¿Es un compacto que nadie ha analizado? Se escribe con sus bytes sin mirarlo.
inline bool compacto_sin_leer(const Entrada& e) {
    return e.ub.tipo == Ubicacion::Compacto && e.estado == Entrada::SinLeer && !e.crudo.empty();
}

// Filtros que se aplican a un flujo, como mucho.
inline constexpr int kMaxFiltros = 16;

inline uint64_t clave_id(IdObjeto id) { return (uint64_t{id.numero} << 16) | id.generacion; }

// Conjunto de ids: un bit por número de generación 0 hasta `tope` (casi todos), y el resto aparte.
class ConjuntoIds {
public:
    explicit ConjuntoIds(std::size_t tope) : tope_(tope) {}
    // ¿No estaba?
    bool insertar(IdObjeto id) {
        if (id.generacion == 0 && id.numero < tope_) {
            if (id.numero >= bits_.size()) bits_.resize(std::size_t{id.numero} + 1);
            if (bits_[id.numero]) return false;
            bits_[id.numero] = true;
            return true;
        }
        return otros_.insert(clave_id(id)).second;
    }
    bool contiene(IdObjeto id) const {
        if (id.generacion == 0 && id.numero < tope_) return id.numero < bits_.size() && bits_[id.numero];
        return otros_.contains(clave_id(id));
    }

private:
    std::size_t tope_;
    std::vector<bool> bits_;
    std::unordered_set<uint64_t> otros_;
};

// Los objetos que se alcanzan desde el trailer.
ConjuntoIds alcanzables(const Documento& doc);

}  // namespace brevian::pdf
