/*
 * Reads and writes image operations as JSON, with the tag `tipo` telling which operation it is.
 * Reading finds the tag, turns its position in a table into the enumeration value and then decodes
 * the single datum that operation carries, if any. It accepts an object or an array, while writing
 * only produces the object. Failures come back as text inside Dec, and their wording depends on
 * the shape that was read.
 */
#include "src/protocolo/descripciones.hpp"

namespace brevian::app::json {

namespace {

// The three tables run in parallel and are indexed by the numeric value of OpImagen::Tipo, so
// their order must follow that enumeration. A new operation needs an entry in each.
constexpr std::array<std::string_view, 6> ETIQUETAS_OP = {"colocar", "girar", "voltear", "recortar", "reemplazar",
                                                         "borrar"};
constexpr std::array<std::string_view, 6> VARIANTES_OP = {"Colocar", "Girar", "Voltear", "Recortar", "Reemplazar",
                                                         "Borrar"};
// Borrar carries no datum, hence the empty name; the readers return before using it.
constexpr std::array<std::string_view, 6> CAMPO_OP = {"caja", "grados", "horizontal", "caja", "ruta", ""};

// La caja de una operación sale del búfer: un arreglo de más de cuatro números se
// refiere a los elementos que sobran de otra forma que un arreglo leído directamente.
Dec<Caja> leer_caja_bufer(const Json& v) {
    static constexpr std::string_view esperado = "an array of length 4";
    if (!v.is_array()) return falla(tipo_invalido(v, esperado));
    Caja c{};
    // Elements are checked in order, so a bad number among the first four is reported before any
    // surplus. [1, 2] fails at i = 2 with length 2; [1, 2, 3, 4, 5] fails after the loop with
    // length 5.
    for (std::size_t i = 0; i < 4; ++i) {
        if (i >= v.size()) return falla(longitud_invalida(v.size(), esperado));
        auto x = F32::leer(v[i]);
        if (!x) return falla(std::move(x).error());
        c[i] = *x;
    }
    if (v.size() > 4) return falla(longitud_invalida(v.size(), "4 elements in sequence"));
    return c;
}

// Fills the one member that op.tipo calls for. On false the reason is in error and op is left
// unchanged.
bool leer_campo_op(OpImagen& op, const Json& v, std::string& error) {
    switch (op.tipo) {
        case OpImagen::Tipo::Colocar:
        case OpImagen::Tipo::Recortar: {
            auto c = leer_caja_bufer(v);
            if (!c) return error = c.error(), false;
            op.caja = *c;
            return true;
        }
        case OpImagen::Tipo::Girar: {
            auto g = I32::leer(v);
            if (!g) return error = g.error(), false;
            op.grados = *g;
            return true;
        }
        case OpImagen::Tipo::Voltear: {
            auto h = Bool::leer(v);
            if (!h) return error = h.error(), false;
            op.horizontal = *h;
            return true;
        }
        case OpImagen::Tipo::Reemplazar: {
            auto r = Texto::leer(v);
            if (!r) return error = r.error(), false;
            op.ruta = std::move(*r);
            return true;
        }
        case OpImagen::Tipo::Borrar: return true;
    }
    return true;
}

}  // namespace

// {"tipo": "girar", "grados": 90} and ["girar", 90] give the same operation.
Dec<OpImagen> FormaOpImagen::leer(const Json& v) {
    const Json* etiqueta = nullptr;
    if (v.is_object()) {
        auto it = v.find("tipo");
        if (it == v.end()) return falla("missing field `tipo`");
        etiqueta = &*it;
    } else if (v.is_array()) {
        if (v.empty()) return falla("missing field `tipo`");
        etiqueta = &v[0];
    } else {
        return falla(tipo_invalido(v, "internally tagged enum OpImagen"));
    }
    if (!etiqueta->is_string()) return falla(tipo_invalido(*etiqueta, "variant identifier"));
    const auto& nombre = etiqueta->get_ref<const std::string&>();
    // k ends as the position of the tag, or as the table size if no entry matches.
    std::size_t k = 0;
    for (; k < ETIQUETAS_OP.size(); ++k)
        if (ETIQUETAS_OP[k] == nombre) break;
    if (k == ETIQUETAS_OP.size())
        return falla(detalle::variante_desconocida(nombre, ETIQUETAS_OP.data(), ETIQUETAS_OP.size()));

    OpImagen op;
    op.tipo = static_cast<OpImagen::Tipo>(k);
    std::string error;
    if (v.is_object()) {
        // In an object, other keys are not looked at, so a borrar with extra fields is accepted;
        // the array form below does reject extras.
        if (op.tipo == OpImagen::Tipo::Borrar) return op;
        auto it = v.find(std::string(CAMPO_OP[k]));
        if (it == v.end()) return falla("missing field `" + std::string(CAMPO_OP[k]) + "`");
        if (!leer_campo_op(op, *it, error)) return falla(std::move(error));
        return op;
    }
    // Elements after the tag. It cannot wrap around, because an empty array was rejected above:
    // ["girar", 90, 1] leaves 2 and fails.
    const std::size_t resto = v.size() - 1;
    if (op.tipo == OpImagen::Tipo::Borrar) {
        if (resto) return falla(longitud_invalida(resto, "0 elements in sequence"));
        return op;
    }
    if (resto == 0)
        return falla(longitud_invalida(
            0, "struct variant OpImagen::" + std::string(VARIANTES_OP[k]) + " with 1 element"));
    if (resto > 1) return falla(longitud_invalida(resto, "1 element in sequence"));
    if (!leer_campo_op(op, v[1], error)) return falla(std::move(error));
    return op;
}

// Writes the tag first and then the datum under the same key that CAMPO_OP gives for reading; the
// two must change together.
void FormaOpImagen::escribir(Escritor& e, const OpImagen& op) {
    const auto k = static_cast<std::size_t>(op.tipo);
    e.crudo("{\"tipo\":");
    e.texto(ETIQUETAS_OP[k]);
    switch (op.tipo) {
        case OpImagen::Tipo::Colocar:
        case OpImagen::Tipo::Recortar:
            e.crudo(",\"caja\":");
            Fijo<F32, 4>::escribir(e, op.caja);
            break;
        case OpImagen::Tipo::Girar:
            e.crudo(",\"grados\":");
            e.con_signo(op.grados);
            break;
        case OpImagen::Tipo::Voltear:
            e.crudo(",\"horizontal\":");
            e.booleano(op.horizontal);
            break;
        case OpImagen::Tipo::Reemplazar:
            e.crudo(",\"ruta\":");
            e.texto(op.ruta);
            break;
        case OpImagen::Tipo::Borrar: break;
    }
    e.caracter('}');
}

}  // namespace brevian::app::json
