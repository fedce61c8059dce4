/*
 * Replaces a paragraph inside a page's operation list while keeping the paint order. A first walk
 * records the CTM before each operation and numbers the text operations; those two tables then
 * tell which operations belong to the old paragraph, which BT…ET blocks are new and where the
 * paragraph was painted. The output list is built from the input operations, with each moved block
 * wrapped so that it keeps its place on the page, and is written back only when complete. The
 * variant that takes bytes loads the document, runs the same steps and saves it.
 */
#include "motor/edicion/cirugia/sustitucion.hpp"

#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/documento.hpp"

namespace brevian::motor {

namespace {

// The range indexes the operation list read at the start, which is not altered, so it stays valid
// while the output grows.
struct BloqueTrasplante {
    std::size_t primera, ultima;           // incluida
    std::vector<pdf::Operacion> estado;    // operadores de estado vistos antes, fuera de bloques
};

}  // namespace

Resultado<void> sustituir_operadores_en(pdf::Documento& doc, uint32_t pagina,
                                        const std::set<uint64_t>& ordinales_parrafo, uint64_t total_esperado,
                                        uint64_t primer_ordinal_nuevo, uint64_t primera_operacion_nueva) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    const std::size_t n = ops.size();

    // CTM antes de cada operación y ordinal de cada operación de texto.
    std::vector<Matriz> ctm_antes(n);
    std::unordered_map<std::size_t, uint64_t> ordinal_de;
    {
        // The CTM is stored before the operation is followed, so a cm does not count in its own
        // entry. Ordinals start at 0 and follow content order.
        SeguidorCtm seguidor;
        uint64_t ordinal = 0;
        for (std::size_t i = 0; i < n; ++i) {
            ctm_antes[i] = seguidor.ctm;
            const auto& op = ops[i].operacion;
            if (!seguidor.seguir(op) && es_operador_de_texto(op.operador)) ordinal_de[i] = ordinal++;
        }
        // The ordinals passed in only mean something if the page counts the same way here; with
        // another total they could name other text, so the function leaves before writing.
        if (ordinal != total_esperado)
            return fallo("el contenido tiene {} operaciones de texto y se esperaban {}: estructura aún no soportada",
                         ordinal, total_esperado);
    }
    auto es_del_parrafo = [&](std::size_t i) {
        auto it = ordinal_de.find(i);
        return it != ordinal_de.end() && ordinales_parrafo.count(it->second) != 0;
    };

    // Bloques generados que hay que llevar al sitio del párrafo.
    std::vector<BloqueTrasplante> bloques;
    {
        std::vector<pdf::Operacion> pendientes;
        const std::size_t inicio = std::min<std::size_t>(primera_operacion_nueva, n);
        for (std::size_t t = inicio; t < n;) {
            const std::string& o = ops[t].operacion.operador;
            if (es_operador_de_estado(o)) {
                // This list is not emptied after a block: a later block also receives the state
                // set before earlier ones, since at its new place it no longer follows those
                // operators.
                pendientes.push_back(ops[t].operacion);
                ++t;
                continue;
            }
            if (o != "BT") {
                ++t;
                continue;
            }
            std::size_t e = t;
            while (e < n && ops[e].operacion.operador != "ET") ++e;
            // A BT with no ET ends the search; the blocks found so far are kept.
            if (e >= n) break;
            bool nuevo = false;
            for (std::size_t k = t; k <= e && !nuevo; ++k) {
                auto it = ordinal_de.find(k);
                nuevo = it != ordinal_de.end() && it->second >= primer_ordinal_nuevo;
            }
            if (!nuevo) {
                t = e + 1;
                continue;
            }
            std::size_t primera = t, ultima = e;
            if (t > primera_operacion_nueva) {
                // Steps back over state operators to find an enclosing q. With q at 40, a state
                // operator at 41, BT at 42, ET at 44 and Q at 45, k stops at 41 and the range
                // becomes 40 to 45, so the pair moves whole and q and Q stay balanced.
                std::size_t k = t;
                while (k > primera_operacion_nueva && es_operador_de_estado(ops[k - 1].operacion.operador)) --k;
                // k - 1 es la primera que no es de estado, si queda alguna en el tramo nuevo.
                if (k > primera_operacion_nueva && ops[k - 1].operacion.operador == "q" && e + 1 < n &&
                    ops[e + 1].operacion.operador == "Q") {
                    primera = k - 1;
                    ultima = e + 1;
                }
            }
            bloques.push_back({primera, ultima, pendientes});
            t = ultima + 1;
        }
    }
    std::unordered_set<std::size_t> movidas;
    for (const auto& b : bloques)
        for (std::size_t k = b.primera; k <= b.ultima; ++k) movidas.insert(k);

    // Sitio del párrafo: su primer BT, o tras el ET del bloque si el bloque muestra antes
    // otro texto.
    std::optional<std::size_t> sitio;
    {
        std::optional<std::size_t> k;
        for (std::size_t i = 0; i < n && !k; ++i)
            if (es_del_parrafo(i)) k = i;
        // The countdown starts at the paragraph's own operation and includes index 0, giving the
        // nearest BT before it.
        std::optional<std::size_t> b;
        if (k)
            for (std::size_t i = *k + 1; i-- > 0;)
                if (ops[i].operacion.operador == "BT") {
                    b = i;
                    break;
                }
        if (b) {
            // The new blocks carry their own BT, and text objects cannot nest, so they cannot go
            // in mid-block. With BT at 10, other text at 12, the paragraph at 14 and ET at 16, the
            // site is 17, after the text that was painted first.
            bool antes = false;
            for (std::size_t i = *b; i < *k && !antes; ++i) antes = ordinal_de.count(i) != 0;
            if (!antes) {
                sitio = b;
            } else {
                for (std::size_t i = *k; i < n; ++i)
                    if (ops[i].operacion.operador == "ET") {
                        sitio = i + 1;
                        break;
                    }
            }
        }
    }
    // When this is false the new blocks stay at the end, but the old paragraph's text is still
    // dropped.
    bool trasplantar = sitio && *sitio < primera_operacion_nueva && !bloques.empty();

    std::vector<OperacionDeFlujo> salida;
    salida.reserve(n + 8 * bloques.size());
    for (std::size_t i = 0; i < n; ++i) {
        const pdf::IdObjeto id = ops[i].flujo;
        if (trasplantar && i == *sitio) {
            // The inserted cm must cancel the site's CTM and restore the block's own. For a site
            // at [2 0 0 2 10 20], det is 4 and the inverse is [0.5 0 0 0.5 -5 -10]; a block
            // written under the identity gets exactly that as its cm.
            const Matriz& s = ctm_antes[i];
            float det = s[0] * s[3] - s[1] * s[2];
            // Written as a negated comparison so that a NaN determinant is rejected too.
            if (!(std::fabs(det) >= 1e-9f)) return fallo("CTM degenerada en el sitio del párrafo");
            Matriz inv{s[3] / det, -s[1] / det, -s[2] / det, s[0] / det, (s[2] * s[5] - s[3] * s[4]) / det,
                              (s[1] * s[4] - s[0] * s[5]) / det};
            for (const auto& b : bloques) {
                Matriz m = multiplicar_matriz(ctm_antes[b.primera], inv);
                salida.push_back({{"q", {}}, id});
                pdf::Operacion cm{"cm", {}};
                for (float v : m) cm.operandos.push_back(real_pdf(v));
                salida.push_back({std::move(cm), id});
                // Replayed inside the q…Q pair, so this state does not leak into the content that
                // follows the site.
                for (const auto& e : b.estado) salida.push_back({e, id});
                for (std::size_t k = b.primera; k <= b.ultima; ++k) salida.push_back({ops[k].operacion, id});
                salida.push_back({{"Q", {}}, id});
            }
        }
        if (trasplantar && movidas.count(i)) continue;
        const pdf::Operacion& op = ops[i].operacion;
        if (es_del_parrafo(i)) {
            // ' y " también pasan de línea y fijan espaciados: eso se conserva.
            if (op.operador == "'") {
                // Without this line advance, later text in the same block that relies on it would
                // move up one line.
                salida.push_back({{"T*", {}}, id});
            } else if (op.operador == "\"") {
                // The operands are word spacing, character spacing and string: 2 0.5 (x) " leaves
                // 2 Tw, 0.5 Tc and T*. A missing operand becomes 0.
                salida.push_back({{"Tw", {op.operandos.size() > 0 ? op.operandos[0] : pdf::Objeto(0)}}, id});
                salida.push_back({{"Tc", {op.operandos.size() > 1 ? op.operandos[1] : pdf::Objeto(0)}}, id});
                salida.push_back({{"T*", {}}, id});
            }
            continue;
        }
        salida.push_back({op, id});
    }
    return escribir_flujos_en(doc, pagina, salida);
}

Resultado<std::string> sustituir_operadores_parrafo(std::string_view bytes, uint32_t pagina,
                                                    const std::set<uint64_t>& ordinales_parrafo,
                                                    uint64_t total_esperado, uint64_t primer_ordinal_nuevo,
                                                    uint64_t primera_operacion_nueva) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR_VACIO(sustituir_operadores_en(doc, pagina, ordinales_parrafo, total_esperado, primer_ordinal_nuevo,
                                             primera_operacion_nueva));
    return guardar_documento(std::move(doc));
}

}  // namespace brevian::motor
