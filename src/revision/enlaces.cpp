// Enlaces de una página: crear, cambiar y borrar por su posición entre los enlaces. Las cajas
// llegan en el espacio PDF de la página, sin convertir.
#include "motor/formularios/enlaces.hpp"
#include "src/revision/comun.hpp"

namespace brevian::app::revision {

namespace fm = motor::formularios;

namespace {

// Turns the protocol's variant into the engine's own destination type. The last branch takes
// whatever is neither DestinoUrl nor DestinoPagina, so a new alternative that also has a valor
// member would compile and silently become Otro.
fm::Destino a_motor(const Destino& d) {
    return std::visit(
        [](const auto& v) -> fm::Destino {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, DestinoUrl>)
                return {fm::Destino::Url{v.valor}};
            else if constexpr (std::is_same_v<T, DestinoPagina>)
                return {fm::Destino::Pagina{static_cast<std::size_t>(v.pagina), v.arriba}};
            else
                return {fm::Destino::Otro{v.valor}};
        },
        d);
}

}  // namespace

// The destination is converted before editar is called, so the operation that touches the document
// only has to create the link.
Info enlace_crear(EstadoMotor& e, uint32_t id, uint64_t pagina, Caja caja, const Destino& destino) {
    fm::Destino d = a_motor(destino);
    return editar(e, id, "Agregar enlace", TipoCambio::Contenido,
                  [&](pdf::Documento& doc) { return fm::crear_enlace(doc, static_cast<std::size_t>(pagina), caja, d); });
}

Info enlace_modificar(EstadoMotor& e, uint32_t id, uint64_t pagina, uint64_t indice, const std::optional<Caja>& caja,
                      const std::optional<Destino>& destino) {
    // Stays empty when the request brings no destination, and caja is likewise passed on as an
    // optional, so the engine can tell "not given" from a new value.
    std::optional<fm::Destino> d;
    if (destino) d = a_motor(*destino);
    return editar(e, id, "Modificar enlace", TipoCambio::Contenido, [&](pdf::Documento& doc) {
        return fm::modificar_enlace(doc, static_cast<std::size_t>(pagina), static_cast<std::size_t>(indice), caja, d);
    });
}

// indice counts among the links of that page, not of the whole document, so pagina and indice only
// mean something together.
Info enlace_borrar(EstadoMotor& e, uint32_t id, uint64_t pagina, uint64_t indice) {
    return editar(e, id, "Eliminar enlace", TipoCambio::Contenido, [&](pdf::Documento& doc) {
        return fm::borrar_enlace(doc, static_cast<std::size_t>(pagina), static_cast<std::size_t>(indice));
    });
}

}  // namespace brevian::app::revision
