#include "motor/anotaciones/xfdf.hpp"

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

constexpr std::string_view kApertura =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
    "<annots>\n";
constexpr std::string_view kCierre = "</annots>\n</xfdf>\n";

std::string N(float v) { return formatear_numero(v); }

void atributo(std::string& s, std::string_view nombre, std::string_view valor) {
    s += ' ';
    s += nombre;
    s += "=\"";
    s += valor;
    s += '"';
}

}  // namespace

// --- Exportar -----------------------------------------------------------------------------

std::string_view elemento_xfdf(Tipo t) {
    switch (t) {
        case Tipo::Nota: return "text";
        case Tipo::Resaltado: return "highlight";
        case Tipo::Subrayado: return "underline";
        case Tipo::Tachado: return "strikeout";
        case Tipo::Ondulado: return "squiggly";
        case Tipo::Insercion: return "caret";
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina: return "freetext";
        case Tipo::Dibujo: return "ink";
        case Tipo::Linea:
        case Tipo::Flecha: return "line";
        case Tipo::Rectangulo: return "square";
        case Tipo::Elipse: return "circle";
        case Tipo::Poligono:
        case Tipo::Nube: return "polygon";
        case Tipo::Polilinea: return "polyline";
        case Tipo::Sello: return "stamp";
    }
    return "text";
}

std::string escapar_texto_xfdf(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();) {
        char32_t c = utf8::siguiente(texto, i);
        switch (c) {
            case '&': s += "&amp;"; break;
            case '<': s += "&lt;"; break;
            case '>': s += "&gt;"; break;
            case '"': s += "&quot;"; break;
            case '\t': s += "&#9;"; break;
            case '\n': s += "&#10;"; break;
            case '\r': s += "&#13;"; break;
            default:
                // Lo que XML no admite ni como referencia se queda fuera.
                if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) break;
                utf8::anadir(s, c);
        }
    }
    return s;
}

std::string color_xfdf(const Color& c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string s = "#";
    for (float v : c) {
        float x = std::round(v * 255.0f);
        int n = std::isnan(x) ? 0 : static_cast<int>(std::clamp(x, 0.0f, 255.0f));
        s += kHex[n >> 4];
        s += kHex[n & 15];
    }
    return s;
}

void escribir_anotacion_xfdf(std::string& salida, const Anotacion& a, const std::optional<std::string>& padre) {
    std::string at = "page=\"" + std::to_string(a.pagina) + "\"";
    atributo(at, "rect", unir(textos_de_numeros({a.rect.begin(), a.rect.end()}), ","));
    atributo(at, "color", color_xfdf(a.color));
    atributo(at, "opacity", N(a.opacidad));
    atributo(at, "title", escapar_texto_xfdf(a.autor));
    atributo(at, "name", escapar_texto_xfdf(a.id));
    atributo(at, "width", N(a.grosor));
    if (a.fecha) atributo(at, "date", escapar_texto_xfdf(*a.fecha));
    if (a.asunto) atributo(at, "subject", escapar_texto_xfdf(*a.asunto));
    if (padre) {
        atributo(at, "inreplyto", escapar_texto_xfdf(*padre));
        atributo(at, "replyType", "reply");
        // Solo una respuesta de estado lleva state; una respuesta con estado propio lo dice con
        // las suyas (en `estados`), que van detrás de ella.
        if (a.estado && a.estados.empty()) {
            auto modelo = a.modelo_estado ? std::optional<std::string_view>(*a.modelo_estado) : modelo_de_estado(*a.estado);
            atributo(at, "state", escapar_texto_xfdf(*a.estado));
            atributo(at, "statemodel", escapar_texto_xfdf(modelo.value_or("Review")));
        }
    }
    if (a.relleno) atributo(at, "interior-color", color_xfdf(*a.relleno));
    if (a.bloqueada) atributo(at, "flags", "print,locked");

    std::string hijo;
    const Geometria& g = a.geometria;
    if (auto* q = g.como<Geometria::Cuadrilateros>()) {
        atributo(at, "coords", unir(textos_de_cuadrilateros(q->lista), ","));
    } else if (auto* t = g.como<Geometria::Trazos>()) {
        hijo = "<inklist>" + lineas_gesture(t->lista) + "</inklist>";
    } else if (auto* sg = g.como<Geometria::Segmento>()) {
        atributo(at, "start", N(sg->inicio.x) + "," + N(sg->inicio.y));
        atributo(at, "end", N(sg->fin.x) + "," + N(sg->fin.y));
        // Los extremos del registro, en su sitio: una flecha dibujada en su inicio sigue ahí.
        Extremo e0 = a.extremos[0], e1 = a.extremos[1];
        if (a.tipo == Tipo::Flecha && e0 == Extremo::Ninguno && e1 == Extremo::Ninguno) e1 = Extremo::FlechaAbierta;
        if (a.tipo == Tipo::Linea) e0 = e1 = Extremo::Ninguno;
        atributo(at, "head", nombre_pdf_extremo(e0));
        atributo(at, "tail", nombre_pdf_extremo(e1));
    } else if (auto* v = g.como<Geometria::Vertices>()) {
        if (a.tipo == Tipo::Nube) {
            atributo(at, "style", "cloudy");
            atributo(at, "intensity", "1");
        }
        hijo = "<vertices>" + unir(puntos_a_texto(v->lista), ";") + "</vertices>";
    } else if (auto* x = g.como<Geometria::Texto>()) {
        atributo(at, "intent", a.tipo == Tipo::Llamada   ? "FreeTextCallout"
                               : a.tipo == Tipo::Maquina ? "FreeTextTypeWriter"
                                                         : "FreeText");
        if (x->llamada) atributo(at, "callout", unir(textos_de_puntos(*x->llamada), ","));
        hijo = "<defaultappearance>/Helv " + N(x->tamano) + " Tf</defaultappearance>";
    } else if (auto* se = g.como<Geometria::Sello>()) {
        atributo(at, "icon", escapar_texto_xfdf(se->texto));
    }
    std::string_view el = elemento_xfdf(a.tipo);
    salida += '<';
    salida += el;
    salida += ' ';
    salida += at;
    salida += "><contents>" + escapar_texto_xfdf(a.contenido) + "</contents>" + hijo + "</";
    salida += el;
    salida += ">\n";
}

std::string exportar_xfdf(const Documento& doc) {
    std::string s(kApertura);
    // Cada respuesta con el id al que responde (el comentario u otra respuesta del hilo); las
    // que están en un ciclo salen como comentarios sueltos, sin inreplyto que lo rehaga.
    for (const auto& a : listar_anotaciones(doc)) {
        escribir_anotacion_xfdf(s, a, std::nullopt);
        for (const auto& r : a.respuestas) {
            escribir_anotacion_xfdf(s, r, r.responde_a.value_or(a.id));
            for (const auto& e : r.estados) escribir_anotacion_xfdf(s, e, r.id);
        }
        for (const auto& r : a.estados) escribir_anotacion_xfdf(s, r, a.id);
    }
    s += kCierre;
    return s;
}

Resultado<std::string> exportar_xfdf_pdf(std::string_view bytes) {
    BRV_PROBAR(auto doc, cargar_documento(bytes));
    return exportar_xfdf(doc);
}

// --- Importar -----------------------------------------------------------------------------

namespace {

uint64_t leer_pagina(std::string_view t) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return 0;
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc{} || p != t.data() + t.size()) return 0;
    return v;
}

std::optional<Punto> punto_xfdf(std::string_view t) {
    auto n = numeros_de_texto(t);
    if (n.size() != 2) return std::nullopt;
    return Punto{n[0], n[1]};
}

float tamano_da(std::string_view t) {
    auto trozos = trozos_entre_espacios(t);
    for (std::size_t i = 1; i < trozos.size(); ++i)
        if (trozos[i] == "Tf") return leer_real(trozos[i - 1]).value_or(11);
    return 11;
}

class LectorXfdf : public xml::Receptor {
public:
    std::vector<EntradaXfdf> entradas;
    bool demasiadas = false;

    void inicio(std::string_view nombre, const std::vector<xml::Atributo>& atributos) override {
        if (!actual_) {
            actual_ = leer_elemento_xfdf(nombre, atributos);
            return;
        }
        // Todo lo anidado es hijo del elemento, nunca otra anotación.
        ++profundidad_;
        actual_->hijo = std::string(xml::nombre_local(nombre));
        texto_hijo_.clear();
    }

    void fin(std::string_view nombre, bool) override {
        if (!actual_) return;
        if (profundidad_ > 0) {
            --profundidad_;
            cerrar_hijo();
            return;
        }
        if (xml::nombre_local(nombre) == elemento_xfdf(actual_->anotacion.tipo)) {
            if (entradas.size() < kMaxAnotacionesXfdf) entradas.push_back(terminar_elemento_xfdf(std::move(*actual_)));
            else demasiadas = true;
            actual_.reset();
        }
    }

    void texto(std::string_view datos) override {
        if (!actual_ || !actual_->hijo) return;
        if (*actual_->hijo == "contents") actual_->texto += datos;
        else texto_hijo_ += datos;
    }

private:
    // El texto de un hijo se toma entero al cerrarlo: el lector puede entregarlo a trozos.
    void cerrar_hijo() {
        if (!actual_->hijo) return;
        const std::string& h = *actual_->hijo;
        if (h == "gesture") {
            // Un <gesture/> sin puntos no es un trazo.
            auto puntos = pares_de_numeros(numeros_de_texto(texto_hijo_));
            if (!puntos.empty()) actual_->trazos.push_back(std::move(puntos));
        }
        else if (h == "vertices") actual_->puntos = pares_de_numeros(numeros_de_texto(texto_hijo_));
        else if (h == "defaultappearance") actual_->tamano = tamano_da(texto_hijo_);
        actual_->hijo.reset();
        texto_hijo_.clear();
    }

    std::optional<ElementoXfdf> actual_;
    int profundidad_ = 0;
    std::string texto_hijo_;
};

}  // namespace

std::optional<Color> leer_color_xfdf(std::string_view t) {
    while (!t.empty() && t.front() == '#') t.remove_prefix(1);
    if (t.size() != 6) return std::nullopt;
    std::string_view d = t;
    if (d.front() == '+') d.remove_prefix(1);
    uint32_t v = 0;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v, 16);
    if (ec != std::errc{} || p != d.data() + d.size()) return std::nullopt;
    return Color{static_cast<float>((v >> 16) & 255) / 255.0f, static_cast<float>((v >> 8) & 255) / 255.0f,
                 static_cast<float>(v & 255) / 255.0f};
}

std::optional<ElementoXfdf> leer_elemento_xfdf(std::string_view nombre, const std::vector<xml::Atributo>& atributos) {
    std::map<std::string, std::string, std::less<>> at;
    for (const auto& a : atributos) at.emplace(std::string(xml::nombre_local(a.nombre)), a.valor);
    auto valor = [&](std::string_view k) -> const std::string* {
        auto it = at.find(k);
        return it == at.end() ? nullptr : &it->second;
    };
    auto es = [&](std::string_view k, std::string_view v) {
        auto* x = valor(k);
        return x && *x == v;
    };
    std::string_view el = xml::nombre_local(nombre);
    Tipo tipo;
    const std::string* cabeza = valor("head");
    const std::string* cola = valor("tail");
    if (el == "text") tipo = Tipo::Nota;
    else if (el == "highlight") tipo = Tipo::Resaltado;
    else if (el == "underline") tipo = Tipo::Subrayado;
    else if (el == "strikeout") tipo = Tipo::Tachado;
    else if (el == "squiggly") tipo = Tipo::Ondulado;
    else if (el == "caret") tipo = Tipo::Insercion;
    else if (el == "freetext")
        tipo = es("intent", "FreeTextCallout")      ? Tipo::Llamada
               : es("intent", "FreeTextTypeWriter") ? Tipo::Maquina
                                                    : Tipo::CuadroTexto;
    else if (el == "ink") tipo = Tipo::Dibujo;
    else if (el == "line") {
        // Flecha si algún extremo no es None, en la cabeza o en la cola.
        bool flecha = (cabeza && extremo_desde_nombre(*cabeza) != Extremo::Ninguno) ||
                      (cola && extremo_desde_nombre(*cola) != Extremo::Ninguno);
        tipo = flecha ? Tipo::Flecha : Tipo::Linea;
    } else if (el == "square") tipo = Tipo::Rectangulo;
    else if (el == "circle") tipo = Tipo::Elipse;
    else if (el == "polygon") tipo = es("style", "cloudy") ? Tipo::Nube : Tipo::Poligono;
    else if (el == "polyline") tipo = Tipo::Polilinea;
    else if (el == "stamp") tipo = Tipo::Sello;
    else return std::nullopt;

    Caja rect{0, 0, 0, 0};
    if (auto* r = valor("rect")) {
        auto n = numeros_de_texto(*r);
        if (n.size() == 4) rect = {n[0], n[1], n[2], n[3]};
    }
    auto* titulo = valor("title");
    ElementoXfdf e;
    e.anotacion = anotacion_por_defecto(tipo, valor("page") ? leer_pagina(*valor("page")) : 0, Geometria::Rectangulo{},
                                        rect, titulo ? *titulo : std::string());
    Anotacion& a = e.anotacion;
    if (auto* v = valor("name")) a.id = *v;
    if (auto* v = valor("color"))
        if (auto c = leer_color_xfdf(*v)) a.color = *c;
    if (auto* v = valor("interior-color")) a.relleno = leer_color_xfdf(*v);
    if (auto* v = valor("opacity"))
        if (auto x = leer_real(*v)) a.opacidad = *x;
    if (auto* v = valor("width"))
        if (auto x = leer_real(*v)) a.grosor = *x;
    if (auto* v = valor("date")) a.fecha = *v;
    if (auto* v = valor("subject")) a.asunto = *v;
    if (auto* v = valor("flags")) a.bloqueada = v->find("locked") != std::string::npos;

    switch (tipo) {
        case Tipo::Resaltado:
        case Tipo::Subrayado:
        case Tipo::Tachado:
        case Tipo::Ondulado:
            a.geometria = Geometria::Cuadrilateros{valor("coords") ? cuadrilateros(numeros_de_texto(*valor("coords")))
                                                                   : std::vector<Cuadrilatero>{}};
            break;
        case Tipo::Linea:
        case Tipo::Flecha: {
            auto i = valor("start") ? punto_xfdf(*valor("start")) : std::nullopt;
            auto f = valor("end") ? punto_xfdf(*valor("end")) : std::nullopt;
            if (i && f) a.geometria = Geometria::Segmento{*i, *f};
            if (cabeza || cola) {
                e.con_extremos = true;
                a.extremos = {cabeza ? extremo_desde_nombre(*cabeza) : Extremo::Ninguno,
                              cola ? extremo_desde_nombre(*cola) : Extremo::Ninguno};
            }
            break;
        }
        case Tipo::Sello: a.geometria = Geometria::Sello{valor("icon") ? *valor("icon") : std::string("Aprobado")}; break;
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina:
            if (auto* v = valor("callout")) e.puntos = pares_de_numeros(numeros_de_texto(*v));
            break;
        default: break;
    }
    if (auto* v = valor("inreplyto")) e.responde_a = *v;
    // Una respuesta con un estado que se conoce (y de su modelo, si lo dice) es una de estado.
    if (auto* v = valor("state"); v && e.responde_a) {
        auto* mv = valor("statemodel");
        if (auto m = modelo_de_estado(*v, mv ? std::optional<std::string_view>(*mv) : std::nullopt)) {
            a.estado = *v;
            a.modelo_estado = std::string(*m);
        }
    }
    return e;
}

EntradaXfdf terminar_elemento_xfdf(ElementoXfdf e) {
    Anotacion& a = e.anotacion;
    a.contenido = e.texto;
    switch (a.tipo) {
        case Tipo::CuadroTexto:
        case Tipo::Llamada:
        case Tipo::Maquina: {
            Geometria::Texto t;
            t.texto = e.texto;
            t.tamano = e.tamano;
            if (!e.puntos.empty()) t.llamada = std::move(e.puntos);
            a.geometria = std::move(t);
            break;
        }
        case Tipo::Poligono:
        case Tipo::Nube:
        case Tipo::Polilinea: a.geometria = Geometria::Vertices{std::move(e.puntos)}; break;
        case Tipo::Dibujo: a.geometria = Geometria::Trazos{std::move(e.trazos)}; break;
        default: break;
    }
    return EntradaXfdf{std::move(a), std::move(e.responde_a), e.con_extremos};
}

Resultado<std::vector<EntradaXfdf>> leer_xfdf(std::string_view xfdf) {
    LectorXfdf lector;
    auto r = xml::leer(xfdf, lector);
    if (!r) return con_contexto(std::move(r).error(), "XFDF mal formado");
    if (lector.demasiadas)
        return fallo("el XFDF tiene más de {} anotaciones, lo más que se importa de una vez", kMaxAnotacionesXfdf);
    // Lo que sobra del vector al crecer no se queda mientras se importa.
    lector.entradas.shrink_to_fit();
    return std::move(lector.entradas);
}

Resultado<ResumenXfdf> aplicar_xfdf(Documento& doc, MedidorTexto& m, const std::vector<EntradaXfdf>& entradas) {
    ResumenXfdf resumen;
    Diario diario(doc);
    IndiceAnotaciones indice(doc);
    // Los recursos iguales (opacidad, fuentes) de lo que entra, una sola vez en el archivo.
    RecursosCompartidos compartidos;
    indice.recursos = &compartidos;
    // Lo que entra se queda escrito en el documento, no analizado: en el modelo, cada
    // comentario (con su ventana y su apariencia) pesa varias veces lo que sus bytes.
    // (Los números nuevos salen por encima de max_id; numero_libre() recorrería el documento.)
    uint32_t desde = doc.max_id + 1;
    auto compactar = [&] {
        doc.compactar_nuevos(desde);
        desde = doc.max_id + 1;
    };
    for (const auto& e : entradas) {
        if (e.responde_a) continue;
        Anotacion a = e.anotacion;
        if (!a.id.empty()) {
            if (auto u = indice.buscar_modelada(a.id)) {
                const Objeto* o = doc.objeto(u->anotacion);
                if (!o) return fallo("object ID {} {} not found", u->anotacion.numero, u->anotacion.generacion);
                const Diccionario* d = o->como_diccionario();
                const Objeto* f = d ? d->obtener("F") : nullptr;
                if (f && f->es_entero() && (*f->como_entero() & kBanderaBloqueada)) {
                    ++resumen.omitidas;
                    continue;
                }
                // Lo que el XFDF no lleva (estilo, intención, extremos sin head ni tail) se
                // queda como estaba.
                if (auto viejo = leer_anotacion(doc, u->pagina, u->anotacion)) {
                    a.estilo = viejo->anotacion.estilo;
                    a.intencion = viejo->anotacion.intencion;
                    if (!e.con_extremos) a.extremos = viejo->anotacion.extremos;
                }
                BRV_PROBAR_VACIO(reescribir_en(diario, *u, a, m, true));
                compactar();
                ++resumen.actualizadas;
                continue;
            }
            // Un enlace, campo o ventana con ese id no se toca: la anotación entra con otro.
            if (indice.buscar(a.id)) a.id.clear();
        }
        BRV_PROBAR_VACIO(agregar_anotacion_en(diario, m, a, &indice));
        compactar();
        ++resumen.nuevas;
    }
    // Las respuestas, a lo ancho desde las que responden a algo que ya está (en el documento
    // o recién importado): así un hilo entra entero en cualquier orden del archivo. Una
    // respuesta a un comentario que no está, o atrapada en un ciclo, entra como nota de primer
    // nivel (con lo que cuelga de ella como su hilo) y se cuenta en `sueltas`; un estado así no entra.
    std::unordered_map<std::string_view, std::vector<std::size_t>> hijas;
    std::vector<std::size_t> respuestas;
    for (std::size_t k = 0; k < entradas.size(); ++k)
        if (entradas[k].responde_a) {
            respuestas.push_back(k);
            hijas[*entradas[k].responde_a].push_back(k);
        }
    std::vector<bool> hecha(entradas.size(), false);
    std::vector<std::size_t> cola;
    for (std::size_t k : respuestas)
        if (indice.buscar_modelada(*entradas[k].responde_a)) {
            hecha[k] = true;
            cola.push_back(k);
        }
    auto encolar_hijas = [&](const EntradaXfdf& e) {
        if (e.anotacion.id.empty()) return;
        if (auto it = hijas.find(e.anotacion.id); it != hijas.end())
            for (std::size_t h : it->second)
                if (!hecha[h]) {
                    hecha[h] = true;
                    cola.push_back(h);
                }
    };
    // Sin comentario al que responder: una respuesta entra como nota; un estado, no.
    auto como_nota = [&](const EntradaXfdf& e) -> Resultado<void> {
        if (e.anotacion.estado && e.anotacion.modelo_estado) {
            ++resumen.omitidas;
            return {};
        }
        Anotacion a = e.anotacion;
        a.responde_a.reset();
        BRV_PROBAR_VACIO(agregar_anotacion_en(diario, m, a, &indice));
        ++resumen.sueltas;
        return {};
    };
    auto vaciar = [&]() -> Resultado<void> {
        for (std::size_t c = 0; c < cola.size(); ++c) {
            const EntradaXfdf& e = entradas[cola[c]];
            // Una respuesta que ya está (un XFDF exportado de este mismo documento, o
            // importado antes) no se repite; una nueva conserva su nombre.
            const Anotacion& a = e.anotacion;
            if (!a.id.empty() && indice.buscar(a.id)) {
                ++resumen.omitidas;
            } else if (auto padre = indice.buscar_modelada(*e.responde_a)) {
                if (a.estado && a.modelo_estado)
                    BRV_PROBAR_VACIO(responder_estado_en(diario, m, *padre, a.autor, a.contenido, *a.estado,
                                                         *a.modelo_estado, &indice, a.id));
                else
                    BRV_PROBAR_VACIO(responder_en(diario, m, *padre, a.autor, a.contenido, &indice, a.id));
                ++resumen.respuestas;
            } else {
                BRV_PROBAR_VACIO(como_nota(e));
            }
            compactar();
            encolar_hijas(e);
        }
        cola.clear();
        return {};
    };
    BRV_PROBAR_VACIO(vaciar());
    // Lo que queda no cuelga de nada que esté: primero las que responden a un nombre que no
    // es de ninguna respuesta del archivo (huérfanas, con su hilo), luego las de los ciclos
    // (la primera de cada uno en el orden del archivo, con el resto del ciclo como su hilo).
    std::unordered_set<std::string_view> nombres_respuesta;
    for (std::size_t k : respuestas)
        if (!entradas[k].anotacion.id.empty()) nombres_respuesta.insert(entradas[k].anotacion.id);
    for (int pasada = 0; pasada < 2; ++pasada)
        for (std::size_t k : respuestas) {
            if (hecha[k]) continue;
            const EntradaXfdf& e = entradas[k];
            if (pasada == 0 && nombres_respuesta.contains(*e.responde_a)) continue;
            hecha[k] = true;
            if (e.anotacion.id.empty() || !indice.buscar(e.anotacion.id)) BRV_PROBAR_VACIO(como_nota(e));
            else ++resumen.omitidas;
            compactar();
            encolar_hijas(e);
            BRV_PROBAR_VACIO(vaciar());
        }
    diario.confirmar();
    return resumen;
}

Resultado<std::string> importar_xfdf_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view xfdf) {
    BRV_PROBAR(auto entradas, leer_xfdf(xfdf));
    if (entradas.empty()) {
        // Sin anotaciones el documento no cambia, pero se comprueba que se puede cargar.
        BRV_PROBAR_VACIO(cargar_documento(bytes));
        return std::string(bytes);
    }
    return con_documento(bytes, true, [&](Documento& doc) -> Resultado<void> {
        BRV_PROBAR(auto m, nuevo_medidor_texto(p));
        BRV_PROBAR_VACIO(aplicar_xfdf(doc, m, entradas));
        // Lo leído ya está en el documento: no se queda mientras se guarda.
        std::vector<EntradaXfdf>().swap(entradas);
        return {};
    });
}

}  // namespace brevian::motor
