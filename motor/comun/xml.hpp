// Lector de XML por eventos, sobre expat: nunca carga DTD ni entidades externas y rechaza
// los documentos que declaran entidades (no expande ninguna). Las referencias de carácter y
// las secciones CDATA llegan ya decodificadas como texto.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor::xml {

struct Atributo {
    std::string nombre;
    std::string valor;  // sin escapes
};

// Eventos del lector; cada uno hace nada salvo que se sustituya.
class Receptor {
public:
    virtual ~Receptor() = default;
    virtual void inicio(std::string_view nombre, const std::vector<Atributo>& atributos) {}
    // `vacia`: la etiqueta era <a/>.
    virtual void fin(std::string_view nombre, bool vacia) {}
    // Texto con los saltos de línea normalizados; dentro de CDATA, tal cual.
    virtual void texto(std::string_view datos) {}
    virtual void cdata(bool abre) {}
    virtual void comentario(std::string_view datos) {}
    virtual void declaracion(std::string_view version, std::string_view codificacion) {}
    virtual void instruccion(std::string_view destino, std::string_view datos) {}
    virtual void tipo_documento(std::string_view nombre) {}
    // Referencia a una entidad que no se expande (solo tras un DOCTYPE con subconjunto externo).
    virtual void entidad(std::string_view nombre) {}
};

// Lo más largo que se lee de un valor de atributo y de un texto seguido (entre dos etiquetas,
// contando referencias y CDATA): un documento con uno mayor se rechaza.
inline constexpr std::size_t kMaxAtributo = std::size_t{16} << 20;
inline constexpr std::size_t kMaxTexto = std::size_t{64} << 20;

// Lee el documento (UTF-8) y llama al receptor. Un documento mal formado da el error de
// expat con su línea y columna; uno con un atributo o un texto que pasa de su tope, un error
// que lo dice.
Resultado<void> leer(std::string_view bytes, Receptor& receptor);

// Nombre sin prefijo: lo que sigue al primer ':'.
std::string_view nombre_local(std::string_view nombre);

}  // namespace brevian::motor::xml
