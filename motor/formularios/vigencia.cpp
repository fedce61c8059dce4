#include "motor/formularios/vigencia.hpp"

#include <array>
#include <cmath>
#include <map>

#include "motor/formularios/apariencias.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/modelo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// El /AP del widget pasa a ser solo esa apariencia normal.
Resultado<void> poner_apariencia_normal(Documento& doc, IdObjeto widget, IdObjeto ap) {
    Diccionario nuevo;
    nuevo.anadir("N", Objeto(ap));
    BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, widget));
    m->fijar("AP", Objeto(std::move(nuevo)));
    return {};
}

// Cómo pasar a texto los códigos de una fuente: su ToUnicode y, en una fuente simple sin él,
// WinAnsi.
struct Lector {
    bool compuesta = false;  // dos bytes por código
    std::map<std::string, std::u32string> unicode;
};

std::optional<Lector> lector_de_fuente(const Documento& doc, const Diccionario& f) {
    Lector l;
    l.compuesta = f.es_tipo("Type0", "Subtype");
    if (const Objeto* tu = f.obtener("ToUnicode"))
        if (const Objeto* o = doc.resolver(*tu); o && o->como_flujo())
            if (auto datos = doc.datos_planos(*o->como_flujo())) l.unicode = leer_tounicode(*datos);
    if (l.compuesta) {
        auto cod = f.nombre("Encoding");
        if (l.unicode.empty() || !cod || (*cod != "Identity-H" && *cod != "Identity-V")) return std::nullopt;
    }
    return l;
}

// Añade los caracteres de la cadena, sin espacios; falso si algún código no tiene texto.
bool leer_codigos(const Lector& l, std::string_view bytes, std::u32string& salida) {
    const std::size_t paso = l.compuesta ? 2 : 1;
    if (bytes.size() % paso) return false;
    for (std::size_t i = 0; i < bytes.size(); i += paso) {
        std::u32string t;
        if (auto it = l.unicode.find(std::string(bytes.substr(i, paso))); it != l.unicode.end()) t = it->second;
        else if (l.compuesta) return false;
        else t = caracter_winansi(static_cast<uint8_t>(bytes[i]));
        for (char32_t c : t)
            if (!utf8::es_espacio(c)) salida.push_back(c);
    }
    return true;
}

const Diccionario* fuentes_de(const Documento& doc, const Diccionario* d) {
    const Diccionario* r = d ? diccionario_resuelto(doc, *d, "Resources") : nullptr;
    return r ? diccionario_resuelto(doc, *r, "Font") : nullptr;
}

// Fuentes de /AcroForm /DR, que valen para las apariencias que no traen las suyas.
const Diccionario* fuentes_del_formulario(const Documento& doc) {
    const Diccionario* cat = doc.catalogo();
    const Diccionario* af = cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
    const Diccionario* dr = af ? diccionario_resuelto(doc, *af, "DR") : nullptr;
    return dr ? diccionario_resuelto(doc, *dr, "Font") : nullptr;
}

// Párrafos del texto (cortados en cada salto de línea, \r incluido), sin espacios.
std::vector<std::u32string> parrafos(std::string_view texto) {
    std::vector<std::u32string> r(1);
    for (char32_t c : utf8::a_u32(texto)) {
        if (c == U'\n' || c == U'\r') r.emplace_back();
        else if (!utf8::es_espacio(c)) r.back().push_back(c);
    }
    return r;
}

// El texto tal como lo dibuja Helvetica en WinAnsi: lo que no tiene, como '?'.
std::string por_winansi(std::string_view texto) {
    std::string r;
    for (char b : codificar_winansi(texto)) utf8::anadir(r, caracter_winansi(static_cast<uint8_t>(b)));
    return r;
}

// Id del flujo de /AP /N del widget, si es un flujo.
std::optional<IdObjeto> flujo_normal(const Documento& doc, const Diccionario& w) {
    const Diccionario* ap = diccionario_resuelto(doc, w, "AP");
    const Objeto* n = ap ? ap->obtener("N") : nullptr;
    auto id = n ? n->como_referencia() : std::nullopt;
    const Objeto* o = id ? doc.objeto(*id) : nullptr;
    return o && o->es_flujo() ? id : std::nullopt;
}

// Los textos que puede mostrar un desplegable con ese valor: el valor y el texto de las
// opciones [exportación texto] que lo exportan.
void textos_de_opcion(const Documento& doc, IdObjeto campo, const std::string& valor, std::vector<std::string>& r) {
    auto opt = atributo_heredado(doc, campo, "Opt");
    if (!opt || !opt->es_array()) return;
    for (const auto& e : *opt->como_array()) {
        const Array* par = objeto_resuelto(doc, e).como_array();
        if (!par || par->size() != 2) continue;
        if (texto_de_objeto(doc, (*par)[0]) != valor) continue;
        if (auto t = texto_de_objeto(doc, (*par)[1])) r.push_back(*t);
    }
}

bool oculto(const Diccionario& w) {
    const Objeto* f = w.obtener("F");
    return f && (f->como_entero().value_or(0) & 2);
}

// Casillas y opciones sin caras: se les dan, encendidas si el valor del campo es su estado.
Resultado<bool> renovar_botones(Documento& doc, const CampoTerminal& c, bool opcion) {
    const std::string valor = valor_de_campo(doc, c.id).value_or("Off");
    const bool casilla_sola = !opcion && c.widgets.size() == 1;
    bool cambio = false;
    for (std::size_t i = 0; i < c.widgets.size(); ++i) {
        const IdObjeto w = c.widgets[i];
        BRV_PROBAR(const Diccionario* wd, leer_diccionario(doc, w));
        if (oculto(*wd) || !sin_apariencia_normal(doc, w)) continue;
        auto estados = estados_de_widget(doc, c, i);
        std::optional<std::string> on;
        if (!estados.empty()) on = estados.front();
        else if (casilla_sola && valor != "Off" && !valor.empty()) on = valor;
        BRV_PROBAR_VACIO(caras_de_boton(doc, w, opcion, on));
        BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, w));
        m->fijar("AS", Objeto::nombre(on && *on == valor ? *on : "Off"));
        cambio = true;
    }
    return cambio;
}

// Listas sin apariencia; con /NeedAppearances, todas (la que tienen puede ser de otra
// selección: el visor la rehace).
Resultado<bool> renovar_lista(Documento& doc, const CampoTerminal& c, bool pide) {
    bool cambio = false;
    for (IdObjeto w : c.widgets) {
        BRV_PROBAR(const Diccionario* wd, leer_diccionario(doc, w));
        if (oculto(*wd) || (!pide && flujo_normal(doc, *wd))) continue;
        BRV_PROBAR(IdObjeto ap, apariencia_lista_campo(doc, c.id, w));
        BRV_PROBAR_VACIO(poner_apariencia_normal(doc, w, ap));
        cambio = true;
    }
    return cambio;
}

}  // namespace

std::optional<std::vector<std::u32string>> lineas_de_apariencia(const Documento& doc, IdObjeto flujo) {
    const Objeto* o = doc.objeto(flujo);
    const Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return std::nullopt;
    auto datos = doc.datos_planos(*f);
    if (!datos) return std::nullopt;
    auto ops = analizar_contenido(*datos);
    if (!ops) return std::nullopt;
    const Diccionario* propias = fuentes_de(doc, &f->dic);
    const Diccionario* comunes = fuentes_del_formulario(doc);

    std::vector<std::u32string> lineas;
    std::optional<Lector> lector;
    std::array<float, 6> tlm{1, 0, 0, 1, 0, 0};
    float interlineado = 0;
    std::optional<float> base;  // línea base de la última línea
    bool salto = true;
    auto siguiente_linea = [&] {
        tlm[4] -= interlineado * tlm[2];
        tlm[5] -= interlineado * tlm[3];
        salto = true;
    };
    auto mostrar = [&](const Objeto& s) {
        const Cadena* c = s.como_cadena();
        if (!c || c->bytes.empty()) return true;
        if (!lector) return false;
        if (salto || !base || std::fabs(*base - tlm[5]) > 0.01f) {
            lineas.emplace_back();
            base = tlm[5];
            salto = false;
        }
        return leer_codigos(*lector, c->bytes, lineas.back());
    };
    for (const Operacion& op : *ops) {
        const std::string& n = op.operador;
        const auto& a = op.operandos;
        if (n == "BT") {
            tlm = {1, 0, 0, 1, 0, 0};
            salto = true;
        } else if (n == "Tm" && a.size() == 6) {
            for (int i = 0; i < 6; ++i) tlm[static_cast<std::size_t>(i)] = static_cast<float>(a[static_cast<std::size_t>(i)].como_numero().value_or(0));
        } else if ((n == "Td" || n == "TD") && a.size() == 2) {
            const float tx = static_cast<float>(a[0].como_numero().value_or(0));
            const float ty = static_cast<float>(a[1].como_numero().value_or(0));
            if (n == "TD") interlineado = -ty;
            tlm[4] += tx * tlm[0] + ty * tlm[2];
            tlm[5] += tx * tlm[1] + ty * tlm[3];
        } else if (n == "TL" && a.size() == 1) {
            interlineado = static_cast<float>(a[0].como_numero().value_or(0));
        } else if (n == "T*") {
            siguiente_linea();
        } else if (n == "Tf" && !a.empty() && a[0].como_nombre()) {
            const std::string& nombre = a[0].como_nombre()->bytes;
            const Diccionario* fd = nullptr;
            for (const Diccionario* d : {propias, comunes})
                if (!fd && d)
                    if (const Objeto* e = d->obtener(nombre)) fd = doc.diccionario(*e);
            lector = fd ? lector_de_fuente(doc, *fd) : std::nullopt;
        } else if ((n == "Tj" && !a.empty()) || ((n == "'" || n == "\"") && !a.empty())) {
            if (n != "Tj") siguiente_linea();
            if (!mostrar(a.back())) return std::nullopt;
        } else if (n == "TJ" && !a.empty() && a[0].como_array()) {
            for (const Objeto& e : *a[0].como_array())
                if (!mostrar(e)) return std::nullopt;
        } else if (n == "Do") {
            return std::nullopt;
        }
    }
    std::erase_if(lineas, [](const std::u32string& l) { return l.empty(); });
    return lineas;
}

bool lineas_dicen(const std::vector<std::u32string>& lineas, std::string_view texto, bool multilinea) {
    const auto ps = parrafos(texto);
    if (!multilinea) {
        std::u32string a, b;
        for (const auto& l : lineas) a += l;
        for (const auto& p : ps) b += p;
        return a == b;
    }
    // Cada párrafo ocupa una o más líneas enteras, en orden.
    std::size_t i = 0;
    for (const auto& p : ps) {
        if (p.empty()) continue;
        std::u32string junto;
        while (junto.size() < p.size() && i < lineas.size()) junto += lineas[i++];
        if (junto != p) return false;
    }
    return i == lineas.size();
}

namespace {

// El valor de un campo de texto o desplegable y los textos con que puede mostrarse; nada si
// no es de esa clase o es una contraseña sin valor guardado.
struct ValorMostrado {
    std::string valor;
    std::vector<std::string> dicen;
    bool multilinea = false;
};

std::optional<ValorMostrado> valor_mostrado(const Documento& doc, IdObjeto campo) {
    auto tipo = tipo_de_campo(doc, campo);
    if (tipo != TipoCampo::Texto && tipo != TipoCampo::Combo) return std::nullopt;
    const uint32_t ff = banderas_campo(doc, campo);
    // Los saltos de línea \r y \r\n, como \n: así los corta la apariencia.
    const auto v = valor_de_campo(doc, campo);
    const bool contrasena = tipo == TipoCampo::Texto && (ff & kContrasena);
    // Una contraseña no guarda su valor: su apariencia es lo único que queda de él.
    if (contrasena && !v) return std::nullopt;
    const std::string leido = v.value_or("");
    ValorMostrado r;
    for (std::string_view v = leido; !v.empty(); v.remove_prefix(1)) {
        if (v[0] != '\r') r.valor.push_back(v[0]);
        else if (v.size() < 2 || v[1] != '\n') r.valor.push_back('\n');
    }
    r.multilinea = tipo == TipoCampo::Texto && (ff & kMultilinea);
    r.dicen = {r.valor};
    if (contrasena) r.dicen = {std::string(utf8::a_u32(r.valor).size(), '*')};
    if (tipo == TipoCampo::Combo) textos_de_opcion(doc, campo, r.valor, r.dicen);
    return r;
}

// ¿Muestra el widget ese valor? Nada si su apariencia no se puede leer.
std::optional<bool> widget_muestra(const Documento& doc, const Diccionario& w, const ValorMostrado& m) {
    auto flujo = flujo_normal(doc, w);
    if (!flujo) return m.valor.empty();
    auto lineas = lineas_de_apariencia(doc, *flujo);
    if (!lineas) return std::nullopt;
    for (const auto& t : m.dicen)
        if (lineas_dicen(*lineas, t, m.multilinea) || lineas_dicen(*lineas, por_winansi(t), m.multilinea)) return true;
    return false;
}

}  // namespace

std::optional<bool> apariencia_muestra_valor(const Documento& doc, IdObjeto campo, IdObjeto widget) {
    auto m = valor_mostrado(doc, campo);
    const Diccionario* w = doc.diccionario(widget);
    if (!m || !w) return std::nullopt;
    return widget_muestra(doc, *w, *m);
}

Resultado<bool> renovar_apariencias(Documento& doc) {
    const Diccionario* cat = doc.catalogo();
    const Diccionario* af = cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
    const Objeto* na = af ? valor_resuelto(doc, *af, "NeedAppearances") : nullptr;
    const bool pide = na && na->como_bool().value_or(false);
    bool cambio = false;
    for (const CampoTerminal& c : campos_terminales(doc)) {
        auto tipo = tipo_de_campo(doc, c.id);
        if (tipo == TipoCampo::Casilla || tipo == TipoCampo::Opcion) {
            BRV_PROBAR(bool x, renovar_botones(doc, c, tipo == TipoCampo::Opcion));
            cambio |= x;
            continue;
        }
        if (tipo == TipoCampo::Lista) {
            BRV_PROBAR(bool x, renovar_lista(doc, c, pide));
            cambio |= x;
            continue;
        }
        const auto m = valor_mostrado(doc, c.id);
        if (!m) continue;
        for (IdObjeto w : c.widgets) {
            BRV_PROBAR(const Diccionario* wd, leer_diccionario(doc, w));
            const Objeto* f = wd->obtener("F");
            if (f && (f->como_entero().value_or(0) & 2)) continue;
            const auto muestra = widget_muestra(doc, *wd, *m);
            if (muestra ? *muestra : !pide) continue;
            BRV_PROBAR(IdObjeto ap, apariencia_valor_campo(doc, c.id, w, m->valor, m->multilinea));
            BRV_PROBAR_VACIO(poner_apariencia_normal(doc, w, ap));
            cambio = true;
        }
    }
    return cambio;
}

}  // namespace brevian::motor::formularios
