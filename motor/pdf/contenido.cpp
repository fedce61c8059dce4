/*
 * Turns the bytes of a content stream into a list of operations and writes such a list back. The
 * parser stacks operands until an operator word arrives, then moves the stack into a new
 * operation. Inline images break that scheme, since their binary data cannot be tokenised: the
 * parser reads their dictionary, asks fin_imagen where the data ends and makes the lexer jump past
 * it. The encoder frames those data with the same blanks that the parser strips.
 */
#include "motor/pdf/contenido.hpp"

#include "motor/pdf/lexico.hpp"

namespace brevian::pdf {

using detalle::Lexico;
using detalle::Tok;
using detalle::Token;

namespace {

// Fin de los datos de una imagen en línea que empiezan en ini: posición del blanco que
// precede a "EI" (o de "EI" si no hay blanco), y posición tras "EI".
std::pair<std::size_t, std::size_t> fin_imagen(std::string_view d, std::size_t ini,
                                               const Diccionario& dic) {
    // Con /L o /Length fiable, se usa.
    for (const char* k : {"L", "Length"}) {
        if (const Objeto* l = dic.obtener(k)) {
            // A declared length counts only if it fits in what remains and an EI follows it,
            // blanks aside. The subtraction needs ini <= d.size(), or it would wrap. For "abc\nEI
            // Q" with ini 0 and /L 3, f is 3, j stops at 4 and the result is {3, 6}.
            if (auto n = l->como_entero(); n && *n >= 0 && static_cast<uint64_t>(*n) <= d.size() - ini) {
                std::size_t f = ini + static_cast<std::size_t>(*n);
                std::size_t j = f;
                while (j < d.size() && detalle::es_blanco(static_cast<unsigned char>(d[j]))) ++j;
                if (d.substr(j, 2) == "EI" &&
                    (j + 2 >= d.size() || !detalle::es_regular(static_cast<unsigned char>(d[j + 2]))))
                    return {f, j + 2};
            }
        }
    }
    // With no usable length, the first EI between blanks ends the data; it may sit at ini itself
    // when the image is empty.
    std::size_t p = ini;
    while ((p = d.find("EI", p)) != std::string_view::npos) {
        bool antes = p == ini || detalle::es_blanco(static_cast<unsigned char>(d[p - 1]));
        bool despues = p + 2 >= d.size() || detalle::es_blanco(static_cast<unsigned char>(d[p + 2]));
        if (antes && despues) {
            std::size_t f = p > ini ? p - 1 : p;
            return {f, p + 2};
        }
        p += 2;
    }
    // With no EI found, the rest of the stream becomes image data and the parser then meets the
    // end.
    return {d.size(), d.size()};
}

}  // namespace

Resultado<std::vector<Operacion>> analizar_contenido(std::string_view datos) {
    std::vector<Operacion> ops;
    std::vector<Objeto> pila;
    Lexico lx(datos);
    for (;;) {
        Token t = lx.siguiente();
        switch (t.tipo) {
            // Operands with no operator after them are dropped.
            case Tok::Fin: return ops;
            case Tok::Palabra: {
                if (t.texto == "true" || t.texto == "false" || t.texto == "null") {
                    pila.push_back(t.texto == "null" ? Objeto() : Objeto(t.texto == "true"));
                    break;
                }
                if (t.texto == "BI") {
                    Diccionario dic;
                    for (;;) {
                        Token k = lx.siguiente();
                        if (k.tipo == Tok::Palabra && k.texto == "ID") break;
                        if (k.tipo == Tok::Fin) return fallo("imagen en línea sin «ID»");
                        if (k.tipo != Tok::Nombre) return fallo("clave no válida en una imagen en línea");
                        Token v = lx.siguiente();
                        if (v.tipo == Tok::Palabra && v.texto == "ID")
                            return fallo("clave sin valor en una imagen en línea");
                        BRV_PROBAR(Objeto o, detalle::leer_objeto_desde(lx, std::move(v), 1));
                        dic.fijar(std::move(k.bytes), std::move(o));
                    }
                    std::size_t ini = lx.pos();
                    // One blank separates ID from the data, with CR LF counting as one; skipping
                    // more would eat image bytes that look like blanks.
                    if (ini < datos.size() && detalle::es_blanco(static_cast<unsigned char>(datos[ini]))) {
                        if (datos[ini] == '\r' && ini + 1 < datos.size() && datos[ini + 1] == '\n') ++ini;
                        ++ini;
                    }
                    auto [fin, tras] = fin_imagen(datos, ini, dic);
                    Operacion op;
                    op.operador = "BI";
                    op.operandos.push_back(Objeto(std::move(dic)));
                    op.operandos.push_back(
                        Objeto::literal(std::string(datos.substr(ini, fin - ini))));
                    ops.push_back(std::move(op));
                    pila.clear();
                    // Without this jump the lexer would read the image bytes as tokens.
                    lx.ir(tras);
                    break;
                }
                Operacion op;
                op.operador = std::string(t.texto);
                op.operandos = std::move(pila);
                // A moved-from vector has unspecified content, so it is emptied before collecting
                // the next operands.
                pila.clear();
                ops.push_back(std::move(op));
                break;
            }
            case Tok::Error:
                // Whether an error is fatal depends on the lexer's wording: only text saying that
                // something was left unclosed stops the parse.
                if (t.bytes.find("sin cerrar") != std::string::npos)
                    return fallo("flujo de contenido dañado: {}", t.bytes);
                break;  // delimitadores sueltos: se ignoran
            case Tok::CierraArray:
            case Tok::CierraDic:
            case Tok::AbreLlave:
            case Tok::CierraLlave: break;
            default: {
                auto o = detalle::leer_objeto_desde(lx, std::move(t), 0);
                if (!o) return con_contexto(std::move(o).error(), "flujo de contenido dañado");
                pila.push_back(std::move(*o));
            }
        }
    }
}

std::string codificar_contenido(const std::vector<Operacion>& ops) {
    std::string s;
    for (const auto& op : ops) {
        // A BI of any other shape falls through and is written like an ordinary operator.
        if (op.operador == "BI" && op.operandos.size() == 2 && op.operandos[0].como_diccionario() &&
            op.operandos[1].como_cadena()) {
            s.append("BI");
            for (const auto& [k, v] : *op.operandos[0].como_diccionario()) {
                s.push_back(' ');
                escribir_objeto(s, Objeto(Nombre{k}));
                s.push_back(' ');
                escribir_objeto(s, v);
            }
            s.append(" ID ");
            s.append(op.operandos[1].como_cadena()->bytes);
            // This line feed is the blank that fin_imagen leaves out, so it does not become part
            // of the data when read again.
            s.append("\nEI\n");
            continue;
        }
        for (const auto& o : op.operandos) {
            escribir_objeto(s, o);
            s.push_back(' ');
        }
        s.append(op.operador);
        s.push_back('\n');
    }
    return s;
}

}  // namespace brevian::pdf
