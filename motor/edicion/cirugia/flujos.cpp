/*
 * Reads the content streams of a page as one flat list of operations, each tagged with its stream,
 * and writes an edited list back to those streams. The editing functions drop or insert operations
 * in that list, keep the tags right and hand it to the writer, which decides which stream objects
 * change and which are copied. Indices and text ordinals given by callers count over this list, so
 * they hold only for the contents they were taken from.
 */
#include "motor/edicion/cirugia/flujos.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/comun/documento.hpp"
#include "motor/paginas/imagenes.hpp"

namespace brevian::motor {

namespace {

// Takes the error out of a failed result, so that functions with different result types can return
// it through std::unexpected.
Error no_es_flujo(pdf::IdObjeto id, const pdf::Objeto& o) {
    return fallo("el objeto {} {} no es del tipo esperado: se esperaba Stream y es {}", id.numero, id.generacion,
                 pdf::nombre_de_tipo(o))
        .error();
}

// Operaciones de un flujo de contenido: sus datos sin filtros o, si no se pueden quitar,
// los guardados.
Resultado<std::vector<pdf::Operacion>> operaciones_de_flujo(const pdf::Documento& doc, pdf::IdObjeto id) {
    BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
    const pdf::Flujo* f = o->como_flujo();
    if (!f) return std::unexpected(no_es_flujo(id, *o));
    BRV_PROBAR(std::string datos, contenido_plano(doc, *f));
    return pdf::analizar_contenido(datos);
}

}  // namespace

Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t pagina) {
    auto paginas = doc.paginas();
    auto it = paginas.find(pagina);
    if (it == paginas.end()) return fallo("página inexistente");
    return it->second;
}

// The translation of m passes through n before n adds its own. With m = {1,0,0,1,10,0} and n =
// {2,0,0,2,5,5}, the new origin is (10 * 2 + 5, 0 * 2 + 5) = (25, 5).
Matriz multiplicar_matriz(const Matriz& m, const Matriz& n) {
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3],
            m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Returns true for the three operators even when nothing changes, as with a cm of the wrong length
// or a Q with an empty stack, so callers need not look at them again.
bool SeguidorCtm::seguir(const pdf::Operacion& op) {
    const std::string& o = op.operador;
    if (o == "cm") {
        if (op.operandos.size() == 6) {
            auto v = operandos_numericos(op.operandos);
            ctm = multiplicar_matriz({v[0], v[1], v[2], v[3], v[4], v[5]}, ctm);
        }
    } else if (o == "q") {
        pila.push_back(ctm);
    } else if (o == "Q") {
        if (!pila.empty()) {
            ctm = pila.back();
            pila.pop_back();
        }
    } else {
        return false;
    }
    return true;
}

bool es_operador_de_estado(std::string_view op) {
    // The borrar_dibujos function keeps these operators in place and desplazar_dibujos repeats
    // them after its Q. Leaving one out of the list would change how later content looks. Text
    // positioning such as Td or Tm is absent because its effect ends with the text object.
    static constexpr std::string_view kEstado[] = {"Tf", "Tc", "Tw", "Tz", "TL", "Ts", "Tr", "rg", "RG",
                                                   "cs", "CS", "sc", "SC", "scn", "SCN", "g", "G", "k",
                                                   "K", "gs", "w", "J", "j", "M", "d", "ri", "i"};
    for (std::string_view e : kEstado)
        if (op == e) return true;
    return false;
}

Resultado<std::vector<OperacionDeFlujo>> operaciones_de_pagina(const pdf::Documento& doc, uint32_t pagina) {
    BRV_PROBAR(pdf::IdObjeto pid, id_de_pagina(doc, pagina));
    std::vector<OperacionDeFlujo> r;
    for (pdf::IdObjeto id : doc.contenidos_pagina(pid)) {
        // One unreadable stream fails the whole read; skipping it would shift the index of each
        // later operation.
        BRV_PROBAR(auto ops, operaciones_de_flujo(doc, id));
        for (auto& op : ops) r.push_back({std::move(op), id});
    }
    return r;
}

Resultado<std::size_t> contar_operaciones_texto(const pdf::Documento& doc, uint32_t pagina) {
    BRV_PROBAR(pdf::IdObjeto pid, id_de_pagina(doc, pagina));
    std::size_t n = 0;
    for (pdf::IdObjeto id : doc.contenidos_pagina(pid)) {
        BRV_PROBAR(auto ops, operaciones_de_flujo(doc, id));
        for (const auto& op : ops) n += es_operador_de_texto(op.operador);
    }
    return n;
}

Resultado<std::vector<std::string>> operadores_de_pagina(const pdf::Documento& doc, uint32_t pagina) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    std::vector<std::string> r;
    r.reserve(ops.size());
    for (auto& o : ops) r.push_back(std::move(o.operacion.operador));
    return r;
}

// Takes the document by value: the edit and the save consume the caller's copy or the object moved
// in.
Resultado<std::string> escribir_flujos_pagina(pdf::Documento doc, uint32_t pagina,
                                              const std::vector<OperacionDeFlujo>& editadas) {
    BRV_PROBAR_VACIO(escribir_flujos_en(doc, pagina, editadas));
    return guardar_documento(std::move(doc));
}

// Works in three steps: it gathers the new bytes for each position of Contents, marks the streams
// left without operations, and only then touches the stream objects. The page's Contents entry is
// replaced last, if at all.
Resultado<void> escribir_flujos_en(pdf::Documento& doc, uint32_t pagina, const std::vector<OperacionDeFlujo>& editadas) {
    BRV_PROBAR(pdf::IdObjeto pid, id_de_pagina(doc, pagina));
    std::vector<pdf::IdObjeto> ids = doc.contenidos_pagina(pid);
    // Flujos que otras páginas también pintan.
    std::map<pdf::IdObjeto, int> usos;
    for (const auto& [n, otra] : doc.paginas())
        if (otra != pid)
            for (pdf::IdObjeto id : doc.contenidos_pagina(otra)) ++usos[id];
    // A stream listed twice on this page counts twice, so it is treated as shared and its
    // positions can receive different bytes.
    for (pdf::IdObjeto id : ids) ++usos[id];

    // Bytes nuevos por posición de /Contents; los tramos de flujos que no están en la
    // página se escriben en el flujo por su id.
    std::vector<std::optional<std::string>> por_posicion(ids.size());
    std::map<pdf::IdObjeto, std::string> fuera;
    // The search for a group's position starts after the last one matched, so repeated ids pair up
    // in order: with ids A, B, A the groups A, B, A go to positions 0, 1 and 2.
    std::size_t desde = 0;
    for (std::size_t i = 0; i < editadas.size();) {
        std::size_t j = i;
        std::vector<pdf::Operacion> grupo;
        while (j < editadas.size() && editadas[j].flujo == editadas[i].flujo) grupo.push_back(editadas[j++].operacion);
        pdf::IdObjeto id = editadas[i].flujo;
        std::string bytes = pdf::codificar_contenido(grupo);
        std::optional<std::size_t> pos;
        for (std::size_t p = desde; p < ids.size() && !pos; ++p)
            if (ids[p] == id) pos = p;
        // Nothing ahead matches, so the nearest earlier position with this id is used and the
        // bytes are added to what it holds.
        for (std::size_t p = desde; p-- > 0 && !pos;)
            if (ids[p] == id) pos = p;
        if (pos) {
            std::string& destino = por_posicion[*pos].emplace(por_posicion[*pos].value_or(std::string()));
            // The line break keeps the last token of one group from joining the first token of the
            // next.
            if (!destino.empty() && destino.back() != '\n') destino.push_back('\n');
            destino += bytes;
            desde = std::max(desde, *pos + 1);
        } else {
            std::string& destino = fuera[id];
            if (!destino.empty() && destino.back() != '\n') destino.push_back('\n');
            destino += bytes;
        }
        i = j;
    }
    // Un flujo de la página que tenía operaciones y ya no tiene ninguna se vacía.
    for (std::size_t p = 0; p < ids.size(); ++p) {
        if (por_posicion[p]) continue;
        // A stream that cannot be read, or that had no operations to begin with, stays as it is.
        auto ops = operaciones_de_flujo(doc, ids[p]);
        if (ops && !ops->empty()) por_posicion[p] = std::string();
    }

    auto reescribir = [](pdf::Flujo& f, std::string bytes) {
        // Read before the plain data replaces the old data: only a stream that came with a Filter
        // is compressed again.
        bool filtrado = f.dic.contiene("Filter");
        f.fijar_datos_planos(std::move(bytes));
        if (filtrado) pdf::comprimir_flujo(f);
    };
    bool contenidos_cambian = false;
    pdf::Array contenidos;
    for (std::size_t p = 0; p < ids.size(); ++p) {
        pdf::IdObjeto id = ids[p];
        if (!por_posicion[p]) {
            // Unchanged streams are listed too, because this array replaces the whole of Contents
            // if another position needs a copy.
            contenidos.emplace_back(id);
            continue;
        }
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        if (!o->como_flujo()) return std::unexpected(no_es_flujo(id, *o));
        if (usos[id] > 1) {
            // Compartido: esta página recibe una copia y los demás siguen con el original.
            pdf::Flujo copia(o->como_flujo()->dic, std::string());
            reescribir(copia, std::move(*por_posicion[p]));
            contenidos.emplace_back(doc.anadir(pdf::Objeto(std::move(copia))));
            // This position has stopped using the original. When only this page listed the stream,
            // twice, the first position gets a copy and the second can rewrite the original in
            // place.
            --usos[id];
            contenidos_cambian = true;
        } else {
            reescribir(*doc.objeto_mut(id)->como_flujo(), std::move(*por_posicion[p]));
            contenidos.emplace_back(id);
        }
    }
    for (auto& [id, bytes] : fuera) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        if (!o->como_flujo()) return std::unexpected(no_es_flujo(id, *o));
        reescribir(*doc.objeto_mut(id)->como_flujo(), std::move(bytes));
    }
    // Streams rewritten in place keep their ids, so Contents needs a new value only when a copy
    // was added.
    if (contenidos_cambian) {
        pdf::Objeto* pag = doc.objeto_mut(pid);
        if (!pag || !pag->como_diccionario()) return fallo("página inexistente");
        pag->como_diccionario()->fijar("Contents", pdf::Objeto(std::move(contenidos)));
    }
    return {};
}

Resultado<std::string> reescribir_flujo_pagina(std::string_view bytes, uint32_t pagina,
                                               uint64_t primer_ordinal_nuevo,
                                               const std::vector<float>& espaciados) {
    bool alguno = false;
    for (float w : espaciados) alguno = alguno || std::fabs(w) >= 0.0001f;
    if (!alguno) return std::string(bytes);
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    SeguidorCtm seguidor;
    const Matriz& ctm = seguidor.ctm;
    // First row of the text matrix, the direction and scale of the text's horizontal axis. Td and
    // T* move only the origin, so they need no tracking here.
    double ta = 1, tb = 0;
    uint64_t k = 0;
    std::vector<OperacionDeFlujo> salida;
    salida.reserve(ops.size() + 2 * espaciados.size());
    for (auto& o : ops) {
        const std::string& op = o.operacion.operador;
        if (seguidor.seguir(o.operacion)) {
            // cm, q o Q: solo cambia la CTM.
        } else if (op == "BT") {
            ta = 1, tb = 0;
        } else if (op == "Tm" && o.operacion.operandos.size() == 6) {
            auto v = operandos_numericos(o.operacion.operandos);
            ta = v[0], tb = v[1];
        } else if (es_operador_de_texto(op)) {
            float w = 0;
            // The first comparison must come before the subtraction, which is unsigned and would
            // wrap for earlier ordinals.
            if (k >= primer_ordinal_nuevo && k - primer_ordinal_nuevo < espaciados.size())
                w = espaciados[k - primer_ordinal_nuevo];
            ++k;
            if (std::fabs(w) >= 0.0001f) {
                double x = ta * double{ctm[0]} + tb * double{ctm[2]}, y = ta * double{ctm[1]} + tb * double{ctm[3]};
                // Length on the page of one horizontal text unit, used to turn the spacing into
                // text space. With a text matrix scale of 2 and a CTM scale of 1.5, s is 3 and a
                // spacing of 0.6 is written as Tc 0.2. The negated test below also catches NaN and
                // avoids dividing by 0.
                double s = std::sqrt(x * x + y * y);
                if (!(s >= 0.000001)) s = 0.000001;
                // Copied before `o` is moved, since the closing Tc needs the stream id as well.
                pdf::IdObjeto f = o.flujo;
                salida.push_back({{"Tc", {pdf::Objeto(static_cast<double>(w) / s)}}, f});
                salida.push_back(std::move(o));
                salida.push_back({{"Tc", {pdf::Objeto(int64_t{0})}}, f});
                continue;
            }
        }
        salida.push_back(std::move(o));
    }
    return escribir_flujos_pagina(std::move(doc), pagina, salida);
}

Resultado<std::string> borrar_dibujos_pdf(std::string_view bytes, uint32_t pagina,
                                          const std::vector<RegistroDibujo>& dibujos) {
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return borrar_dibujos(d, pagina, dibujos); });
}

Resultado<void> borrar_dibujos(pdf::Documento& doc, uint32_t pagina, const std::vector<RegistroDibujo>& dibujos) {
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina));
    // Marking first and removing afterwards keeps the indices of all the drawings valid, even when
    // their ranges overlap.
    std::vector<bool> quitar(ops.size(), false);
    for (const RegistroDibujo& d : dibujos) {
        if (d.recorte || d.ultima >= ops.size() || d.primera > d.ultima) continue;
        if (!(ops[d.primera].flujo == ops[d.ultima].flujo)) continue;
        // For a block BT, Tf, Tj, ET only the Tf stays, because text further on may rely on that
        // font.
        for (std::size_t i = d.primera; i <= d.ultima; ++i)
            if (!es_operador_de_estado(ops[i].operacion.operador)) quitar[i] = true;
    }
    std::vector<OperacionDeFlujo> quedan;
    quedan.reserve(ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i)
        if (!quitar[i]) quedan.push_back(std::move(ops[i]));
    return escribir_flujos_en(doc, pagina, quedan);
}

}  // namespace brevian::motor
