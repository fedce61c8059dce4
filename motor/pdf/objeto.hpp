// Valores del modelo de objetos PDF.
#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace brevian::pdf {

// Número de objeto y generación; se ordena por número y luego generación.
struct IdObjeto {
    uint32_t numero = 0;
    uint16_t generacion = 0;
    auto operator<=>(const IdObjeto&) const = default;
};

// Bytes inmutables compartidos: una vista de un búfer que se mantiene vivo mientras
// alguien la use. Copiarlos no copia los bytes.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(std::string datos) {
        auto s = std::make_shared<const std::string>(std::move(datos));
        vista_ = *s;
        dueno_ = std::move(s);
    }
    Bytes(std::shared_ptr<const std::string> dueno, std::size_t inicio, std::size_t tam)
        : vista_(std::string_view(*dueno).substr(inicio, tam)), dueno_(std::move(dueno)) {}
    // Vista de una memoria que `dueno` mantiene viva (un búfer o un archivo proyectado).
    Bytes(std::shared_ptr<const void> dueno, std::string_view vista)
        : vista_(vista), dueno_(std::move(dueno)) {}

    std::string_view vista() const { return vista_; }
    std::size_t size() const { return vista_.size(); }
    bool empty() const { return vista_.empty(); }
    std::string copia() const { return std::string(vista_); }
    const std::shared_ptr<const void>& dueno() const { return dueno_; }

private:
    std::string_view vista_;
    std::shared_ptr<const void> dueno_;
};

struct Nulo {
    bool operator==(const Nulo&) const = default;
};

// Cadena PDF: bytes tal cual (ya sin escapes) y la forma en que se escribe.
struct Cadena {
    std::string bytes;
    bool hex = false;
    bool operator==(const Cadena& o) const { return bytes == o.bytes; }
};

// Nombre PDF sin la barra inicial, con las secuencias #xx ya resueltas.
struct Nombre {
    std::string bytes;
    bool operator==(const Nombre&) const = default;
};

struct Referencia {
    IdObjeto id;
    bool operator==(const Referencia&) const = default;
};

class Objeto;
class Diccionario;
class Flujo;

using Array = std::vector<Objeto>;

// Diccionario que conserva el orden de inserción; fijar una clave que ya existe
// mantiene su sitio.
class Diccionario {
public:
    using Entrada = std::pair<std::string, Objeto>;

    Diccionario() = default;
    // Las entradas tal cual, sin buscar claves repetidas: quien llama sabe que no las hay.
    explicit Diccionario(std::vector<Entrada> entradas) : entradas_(std::move(entradas)) {}

    const Objeto* obtener(std::string_view clave) const;
    Objeto* obtener(std::string_view clave);
    bool contiene(std::string_view clave) const { return obtener(clave) != nullptr; }
    void fijar(std::string clave, Objeto valor);
    // Añade al final sin buscar la clave: quien llama sabe que no está.
    void anadir(std::string clave, Objeto valor);
    // Devuelve el valor quitado, si estaba.
    std::optional<Objeto> quitar(std::string_view clave);
    // Suelta la capacidad sobrante (para los que se guardan muchos y no crecen más).
    void ajustar() { entradas_.shrink_to_fit(); }

    // Nombre guardado bajo la clave (sin seguir referencias), o vacío.
    std::optional<std::string_view> nombre(std::string_view clave) const;
    // ¿La clave /Type (o la indicada) vale este nombre?
    bool es_tipo(std::string_view tipo, std::string_view clave = "Type") const;

    std::size_t size() const;
    bool empty() const;
    auto begin() const { return entradas_.begin(); }
    auto end() const { return entradas_.end(); }
    auto begin() { return entradas_.begin(); }
    auto end() { return entradas_.end(); }
    const std::vector<Entrada>& entradas() const { return entradas_; }

    bool operator==(const Diccionario& o) const;

private:
    std::vector<Entrada> entradas_;
};

// Flujo: diccionario y datos tal como están guardados (con sus filtros).
class Flujo {
public:
    Flujo() = default;
    Flujo(Diccionario d, Bytes datos) : dic(std::move(d)), datos(std::move(datos)) {}
    Flujo(Diccionario d, std::string datos) : dic(std::move(d)), datos(std::move(datos)) {}

    Diccionario dic;
    Bytes datos;

    // Sustituye los datos guardados y actualiza /Length; no toca /Filter.
    void fijar_datos(std::string nuevos);
    // Datos sin filtros: quita /Filter y /DecodeParms y fija /Length.
    void fijar_datos_planos(std::string planos);

    bool operator==(const Flujo& o) const;
};

class Objeto {
public:
    using Valor = std::variant<Nulo, bool, int64_t, double, Cadena, Nombre, Array, Diccionario,
                               Flujo, Referencia>;

    Objeto() = default;
    Objeto(Nulo) {}
    Objeto(bool b) : v_(b) {}
    Objeto(int v) : v_(int64_t{v}) {}
    Objeto(int64_t v) : v_(v) {}
    Objeto(uint32_t v) : v_(int64_t{v}) {}
    Objeto(double v) : v_(v) {}
    Objeto(Cadena c) : v_(std::move(c)) {}
    Objeto(Nombre n) : v_(std::move(n)) {}
    Objeto(Array a) : v_(std::move(a)) {}
    Objeto(Diccionario d) : v_(std::move(d)) {}
    Objeto(Flujo f) : v_(std::move(f)) {}
    Objeto(Referencia r) : v_(r) {}
    Objeto(IdObjeto id) : v_(Referencia{id}) {}

    static Objeto nombre(std::string n) { return Objeto(Nombre{std::move(n)}); }
    static Objeto literal(std::string b) { return Objeto(Cadena{std::move(b), false}); }
    static Objeto hex(std::string b) { return Objeto(Cadena{std::move(b), true}); }

    bool es_nulo() const { return std::holds_alternative<Nulo>(v_); }
    bool es_bool() const { return std::holds_alternative<bool>(v_); }
    bool es_entero() const { return std::holds_alternative<int64_t>(v_); }
    bool es_real() const { return std::holds_alternative<double>(v_); }
    bool es_numero() const { return es_entero() || es_real(); }
    bool es_cadena() const { return std::holds_alternative<Cadena>(v_); }
    bool es_nombre() const { return std::holds_alternative<Nombre>(v_); }
    bool es_array() const { return std::holds_alternative<Array>(v_); }
    bool es_diccionario() const { return std::holds_alternative<Diccionario>(v_); }
    bool es_flujo() const { return std::holds_alternative<Flujo>(v_); }
    bool es_referencia() const { return std::holds_alternative<Referencia>(v_); }

    // Lecturas que no convierten de tipo (salvo número: entero o real).
    std::optional<bool> como_bool() const;
    std::optional<int64_t> como_entero() const;
    std::optional<double> como_numero() const;
    const Cadena* como_cadena() const { return std::get_if<Cadena>(&v_); }
    const Nombre* como_nombre() const { return std::get_if<Nombre>(&v_); }
    const Array* como_array() const { return std::get_if<Array>(&v_); }
    Array* como_array() { return std::get_if<Array>(&v_); }
    // Un flujo también responde con su diccionario.
    const Diccionario* como_diccionario() const;
    Diccionario* como_diccionario();
    const Flujo* como_flujo() const { return std::get_if<Flujo>(&v_); }
    Flujo* como_flujo() { return std::get_if<Flujo>(&v_); }
    std::optional<IdObjeto> como_referencia() const;
    // ¿Es un nombre con estos bytes?
    bool es_nombre(std::string_view n) const;

    const Valor& valor() const { return v_; }
    Valor& valor() { return v_; }

    bool operator==(const Objeto& o) const { return v_ == o.v_; }

private:
    Valor v_;
};

// Nombre del tipo tal como lo dan los errores del modelo ("Dictionary", "Array", "Stream"…).
std::string_view nombre_de_tipo(const Objeto& o);

}  // namespace brevian::pdf
