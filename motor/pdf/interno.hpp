// Estado interno del documento, compartido por el cargador y el escritor.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::pdf {

struct Ubicacion {
    enum Tipo : uint8_t { Nueva, Archivo, EnFlujo, Libre };
    Tipo tipo = Nueva;
    uint64_t pos = 0;     // desplazamiento en el archivo, o número del flujo de objetos
    uint32_t indice = 0;  // posición dentro del flujo de objetos
};

struct Entrada {
    enum Estado : uint8_t { SinLeer, Leido, Fallido, EnCurso };
    Ubicacion ub;
    Estado estado = SinLeer;
    bool tocado = false;
    bool crudo_envuelto = false;  // crudo sin blancos alrededor (viene de un flujo de objetos)
    // Fallido por anidamiento demasiado hondo: crudo guarda sus bytes, que se escriben tal cual.
    bool hondo = false;
    std::unique_ptr<Objeto> obj;
    std::string_view crudo;  // bytes originales entre "obj" y "endobj"
    std::string error;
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
    // Quitar entradas de la tabla (erase, clear) pide olvidar() antes: el índice directo
    // guarda punteros a sus nodos.
    mutable std::map<IdObjeto, Entrada> tabla;
    std::vector<std::pair<uint32_t, uint64_t>> origen;  // (número, desplazamiento en el archivo), en orden
    std::optional<IdObjeto> id_encrypt;
    bool cifrado = false;
    mutable std::unordered_map<uint32_t, FlujoObjetos> flujos;
    mutable std::optional<std::unordered_map<uint32_t, std::pair<uint64_t, uint16_t>>> escaneo;
    mutable int profundidad = 0;
    mutable BusquedaCacheada busqueda_endstream{"endstream"};
    mutable BusquedaCacheada busqueda_endobj{"endobj"};
    uint64_t startxref = 0;
    uint32_t secciones_xref = 0;  // secciones de referencias cruzadas leídas
    bool xref_integra = false;
    mutable bool reparado = false;  // algún objeto se buscó fuera de donde dice la tabla
    // Números que el archivo leído guarda en flujos de objetos.
    std::vector<bool> en_flujo;
    std::unique_ptr<Diario::Datos> diario;
    // Índice directo por número: el nodo de la tabla con ese número (el de generación más baja)
    // cuando se hizo, la primera vez que hizo falta. Los objetos añadidos después no están y
    // se buscan en el árbol.
    mutable std::vector<std::pair<const IdObjeto, Entrada>*> directo;
    mutable bool directo_hecho = false;

    // Anota el valor de antes de `id` en el diario abierto, si aún no está.
    void anotar_copia(const IdObjeto& id, const Entrada& e);
    void anotar_quitado(const IdObjeto& id, std::map<IdObjeto, Entrada>::iterator it);
    void anotar_ausente(const IdObjeto& id);

    // Nodo de la tabla de `id`, o nullptr; sin recorrer el árbol si está en el índice directo.
    std::pair<const IdObjeto, Entrada>* nodo(IdObjeto id) const;
    // Saca del índice directo el número (antes de quitarlo de la tabla), o todo el índice.
    void olvidar(uint32_t numero) {
        if (numero < directo.size()) directo[numero] = nullptr;
    }
    void olvidar_todo() {
        directo.clear();
        directo_hecho = false;
    }

    // Analiza la entrada si hace falta; nullptr si no se puede.
    const Objeto* leer(const IdObjeto& id, Entrada& e) const;
    const Objeto* objeto(IdObjeto id) const;
    const std::unordered_map<uint32_t, std::pair<uint64_t, uint16_t>>& escanear() const;
};

inline uint64_t clave_id(IdObjeto id) { return (uint64_t{id.numero} << 16) | id.generacion; }

// Claves (clave_id) de los objetos que se alcanzan desde el trailer.
std::unordered_set<uint64_t> alcanzables(const Documento& doc);

}  // namespace brevian::pdf
