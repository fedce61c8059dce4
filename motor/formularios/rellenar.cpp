/*
 * Fills form fields in two phases. Each name and value pair is first turned into an Accion using
 * only reads of the document, and writing starts once the last pair has been accepted. Key writes
 * go through fijar_clave, whose result is combined upwards: rellenar_campos uses it to decide
 * whether XFA data must go, and editar_pdf to decide whether to save at all. Resetting a form
 * takes the same path, with the default values as the pairs.
 */
#include "motor/formularios/rellenar.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "motor/formularios/apariencias.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/modelo.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Lo que un par va a escribir, decidido antes de tocar el documento.
struct Accion {
    // Points into the vector of fields held by rellenar_campos, which must outlive the action.
    const CampoTerminal* campo = nullptr;
    TipoCampo tipo = TipoCampo::Texto;
    uint32_t ff = 0;
    std::string valor;
    // Runs parallel to campo->widgets, as does encendidos: aplicar indexes the three with the same
    // i, so planear must add one entry to each per widget.
    std::vector<std::string> estados;  // /AS de cada widget (casillas y opciones)
    std::vector<std::string> encendidos;  // su estado encendido, si se sabe (para darle caras)
    std::string v;                     // /V de casillas y opciones
    std::vector<std::string> seleccion;  // listas
    std::vector<int64_t> indices;
};

// Counts decoded characters, not bytes, so "año" is 3 although it takes 4 bytes in UTF-8. The loop
// has no step of its own for i: utf8::siguiente moves it forward.
std::size_t caracteres(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) utf8::siguiente(s, i);
    return n;
}

// Makes "Off" and the empty string compare equal, since both mean an unticked button.
std::string apagado(std::string v) { return v == "Off" ? std::string() : v; }

std::vector<std::string> copias(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

// ¿Deja el par el campo como está? Es la prueba que salva a un campo de solo lectura.
bool igual_al_actual(const Documento& doc, const CampoTerminal& c, TipoCampo tipo, std::string_view valor) {
    std::string actual = valor_de_campo(doc, c.id).value_or("");
    switch (tipo) {
        case TipoCampo::Texto:
        case TipoCampo::Combo: return actual == valor;
        case TipoCampo::Casilla:
        case TipoCampo::Opcion: return apagado(actual) == apagado(std::string(valor));
        // Compared piece by piece, so blank lines don't count: "a\n\nb" equals "a\nb". Order does
        // count: "b\na" is a different value.
        case TipoCampo::Lista: return partir_valores(actual) == partir_valores(valor);
        default: return false;
    }
}

// An /Opt entry may be a plain text or an array of texts. For an array, a match with any of its
// elements is accepted, so both the export value and the visible label work.
bool es_opcion_de_combo(const Documento& doc, IdObjeto campo, std::string_view valor) {
    auto opt = atributo_heredado(doc, campo, "Opt");
    if (!opt || !opt->es_array()) return false;
    for (const auto& e : *opt->como_array()) {
        const Objeto& x = objeto_resuelto(doc, e);
        if (const Array* par = x.como_array()) {
            for (const auto& y : *par) {
                std::optional<std::string> t;
                if (const Nombre* n = y.como_nombre()) t = utf8::tolerante(n->bytes);
                else t = decodificar_texto_pdf(y);
                if (t == valor) return true;
            }
        } else if (texto_de_objeto(doc, x) == valor) {
            return true;
        }
    }
    return false;
}

// Reads each widget dictionary just to surface an error during planning, before aplicar has
// written anything.
Resultado<void> comprobar_widgets(const Documento& doc, const CampoTerminal& c) {
    for (IdObjeto w : c.widgets) BRV_PROBAR_VACIO(leer_diccionario(doc, w));
    return {};
}

// Comprueba un par y decide qué escribe. Nada si el par no cambia un campo de solo lectura.
Resultado<std::optional<Accion>> planear(const Documento& doc, const CampoTerminal& c, std::string valor) {
    const std::string& nombre = c.nombre;
    auto tipo = tipo_de_campo(doc, c.id);
    if (!tipo) return fallo("el campo «{}» no tiene tipo", nombre);
    Accion a{&c, *tipo, banderas_campo(doc, c.id), std::move(valor), {}, {}, {}, {}, {}};
    if (a.ff & kSoloLectura) {
        if (igual_al_actual(doc, c, a.tipo, a.valor)) return std::optional<Accion>{};
        return fallo("el campo «{}» es de solo lectura", nombre);
    }
    switch (a.tipo) {
        case TipoCampo::Texto:
        case TipoCampo::Combo: {
            auto ml = atributo_heredado(doc, c.id, "MaxLen");
            // Equal length is allowed: with /MaxLen 5, five characters pass and six are rejected.
            // A /MaxLen that is not an integer sets no limit.
            if (ml && ml->es_entero() && static_cast<int64_t>(caracteres(a.valor)) > *ml->como_entero())
                return fallo("el campo «{}» admite como mucho {} caracteres", nombre, *ml->como_entero());
            // Only combos without the editable flag are held to their options. The empty value is
            // let through so that the field can be cleared.
            if (a.tipo == TipoCampo::Combo && !(a.ff & kEditable) && !a.valor.empty() &&
                !es_opcion_de_combo(doc, c.id, a.valor))
                return fallo("«{}» no es una opción del campo «{}»", a.valor, nombre);
            BRV_PROBAR_VACIO(comprobar_widgets(doc, c));
            break;
        }
        case TipoCampo::Casilla:
        case TipoCampo::Opcion: {
            BRV_PROBAR_VACIO(comprobar_widgets(doc, c));
            const bool off = a.valor.empty() || a.valor == "Off";
            // A checkbox with a single widget accepts any value other than empty or "Off" as "on".
            // If its only state is "Si", the value "1" still gives /AS and /V "Si". Options and
            // checkboxes with several widgets need an exact state name.
            const bool casilla_sola = a.tipo == TipoCampo::Casilla && c.widgets.size() == 1;
            bool casa = false;
            std::vector<std::string> primeros;
            for (std::size_t i = 0; i < c.widgets.size(); ++i) {
                auto estados = estados_de_widget(doc, c, i);
                std::string as = "Off";
                if (off) {
                } else if (std::find(estados.begin(), estados.end(), a.valor) != estados.end()) {
                    as = a.valor;
                    casa = true;
                } else if (casilla_sola && estados.size() == 1) {
                    as = estados.front();
                }
                // A widget without the requested state stays "Off", which is how choosing one
                // option of a group turns the others off.
                a.estados.push_back(std::move(as));
                primeros.push_back(estados.empty() ? std::string() : estados.front());
            }
            if (off) a.v = "Off";
            else if (casilla_sola) a.v = primeros.front().empty() ? std::string(estado_activo_por_defecto()) : primeros.front();
            else if (casa) a.v = a.valor;
            else return fallo("«{}» no es un valor válido del campo «{}»", a.valor, nombre);
            // Una casilla sin caras se enciende con el estado que se le da.
            if (casilla_sola && primeros.front().empty()) {
                // With no state to take a name from, the default is used: the value "1" gives /V
                // and /AS "Yes". When turning it off, /AS stays "Off" but "Yes" is still recorded,
                // so aplicar can build faces for it.
                primeros.front() = a.v == "Off" ? std::string(estado_activo_por_defecto()) : a.v;
                if (!off) a.estados.front() = a.v;
            }
            a.encendidos = std::move(primeros);
            break;
        }
        case TipoCampo::Lista: {
            a.seleccion = copias(partir_valores(a.valor));
            std::vector<std::string> opciones;
            if (auto opt = atributo_heredado(doc, c.id, "Opt"); opt && opt->es_array())
                opciones = valores_de_opciones(doc, *opt->como_array());
            for (const auto& s : a.seleccion) {
                // Finds the first match, so a repeated option yields its lowest index.
                auto it = std::find(opciones.begin(), opciones.end(), s);
                if (it == opciones.end()) return fallo("«{}» no es una opción del campo «{}»", s, nombre);
                a.indices.push_back(it - opciones.begin());
            }
            // /I must be in ascending order, whereas seleccion keeps the order given. With options
            // A, B, C, the value "C\nA" gives indices 0, 2 and the selection C, A.
            std::sort(a.indices.begin(), a.indices.end());
            break;
        }
        case TipoCampo::Boton: return fallo("el campo «{}» es un botón: no tiene valor", nombre);
        case TipoCampo::Firma: return fallo("el campo «{}» es de firma: se rellena firmando", nombre);
    }
    return std::optional<Accion>{std::move(a)};
}

// Fija (o quita, con nada) una clave del diccionario de ese id solo si cambia; así un objeto
// que queda igual no se marca como tocado.
Resultado<bool> fijar_clave(Documento& doc, IdObjeto id, std::string_view clave, std::optional<Objeto> valor) {
    BRV_PROBAR(const Diccionario* d, leer_diccionario(doc, id));
    const Objeto* actual = d->obtener(clave);
    // Nothing to do when removing a key that is absent, or when setting one to the value it
    // already has. The comparison works on the read-only dictionary; the one for changing is
    // requested only afterwards.
    if (!valor ? !actual : actual && *actual == *valor) return false;
    BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, id));
    if (valor) m->fijar(std::string(clave), std::move(*valor));
    else m->quitar(clave);
    return true;
}

Resultado<bool> aplicar(Documento& doc, const Accion& a) {
    const CampoTerminal& c = *a.campo;
    bool cambio = false;
    // Adds each write's result to cambio, so one real change among several writes is enough to
    // report true.
    auto fijar = [&](IdObjeto id, std::string_view clave, std::optional<Objeto> v) -> Resultado<void> {
        BRV_PROBAR(bool x, fijar_clave(doc, id, clave, std::move(v)));
        cambio |= x;
        return {};
    };
    switch (a.tipo) {
        case TipoCampo::Texto:
        case TipoCampo::Combo: {
            const bool contrasena = a.tipo == TipoCampo::Texto && (a.ff & kContrasena);
            // A password skips this comparison because its value isn't kept in /V: v stays empty
            // below, which removes the key. Such a pair therefore goes on to be applied each time.
            if (!contrasena && valor_de_campo(doc, c.id).value_or("") == a.valor) return false;
            std::optional<Objeto> v;
            if (!contrasena) v = codificar_texto_pdf(a.valor);
            BRV_PROBAR_VACIO(fijar(c.id, "V", std::move(v)));
            for (IdObjeto w : c.widgets) {
                BRV_PROBAR(IdObjeto ap, apariencia_valor_campo(doc, c.id, w, a.valor, a.ff & kMultilinea));
                // A new dictionary replaces the whole /AP, so old rollover or pressed appearances
                // don't survive showing the previous value.
                Diccionario nuevo;
                nuevo.anadir("N", Objeto(ap));
                BRV_PROBAR_VACIO(fijar(w, "AP", Objeto(std::move(nuevo))));
            }
            return true;
        }
        case TipoCampo::Casilla:
        case TipoCampo::Opcion:
            for (std::size_t i = 0; i < c.widgets.size(); ++i) {
                // Sin caras, el nombre de su estado encendido solo quedaría en /AS: se le dan.
                if (sin_apariencia_normal(doc, c.widgets[i]) && (a.estados[i] != "Off" || !a.encendidos[i].empty())) {
                    std::optional<std::string> on;
                    if (!a.encendidos[i].empty()) on = a.encendidos[i];
                    BRV_PROBAR_VACIO(caras_de_boton(doc, c.widgets[i], a.tipo == TipoCampo::Opcion, on));
                    cambio = true;
                }
                BRV_PROBAR_VACIO(fijar(c.widgets[i], "AS", Objeto::nombre(a.estados[i])));
            }
            BRV_PROBAR_VACIO(fijar(c.id, "V", Objeto::nombre(a.v)));
            return cambio;
        case TipoCampo::Lista: {
            std::optional<Objeto> v;
            // One selected item is written as a string and several as an array. With none, v is
            // empty and /V is removed.
            if (a.seleccion.size() == 1) v = codificar_texto_pdf(a.seleccion.front());
            else if (a.seleccion.size() > 1) v = Objeto(array_de_cadenas(a.seleccion));
            BRV_PROBAR_VACIO(fijar(c.id, "V", std::move(v)));
            Array i;
            for (int64_t n : a.indices) i.emplace_back(n);
            // Written even when empty, so that indices from an earlier selection don't remain.
            BRV_PROBAR_VACIO(fijar(c.id, "I", Objeto(std::move(i))));
            if (!cambio) return false;
            // Sin apariencia propia: que la dibuje el visor.
            BRV_PROBAR(auto af, diccionario_formulario(doc));
            if (af) BRV_PROBAR_VACIO(fijar(*af, "NeedAppearances", Objeto(true)));
            return true;
        }
        default: return false;
    }
}

// Tras cambiar algún campo, los datos XFA ya no dirían lo mismo: fuera /XFA y /NeedsRendering.
Resultado<void> quitar_xfa(Documento& doc) {
    const Diccionario* cat = doc.catalogo();
    const Diccionario* af = cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
    if (af && af->contiene("XFA")) {
        BRV_PROBAR(auto id, diccionario_formulario(doc));
        if (id) BRV_PROBAR_VACIO(fijar_clave(doc, *id, "XFA", std::nullopt));
    }
    // This key lives in the catalog, so it is checked even when there is no /AcroForm.
    if (cat && cat->contiene("NeedsRendering")) {
        BRV_PROBAR(Diccionario * m, catalogo_formulario(doc));
        m->quitar("NeedsRendering");
    }
    return {};
}

}  // namespace

// The pieces are views into texto and last only as long as its buffer, which is why planear copies
// them. "a\n\nb\n" gives "a" and "b": a break at position 0 marks an empty piece, and the empty
// rest after the last break is skipped.
std::vector<std::string_view> partir_valores(std::string_view texto) {
    std::vector<std::string_view> r;
    while (true) {
        auto p = texto.find('\n');
        if (p != 0 && !texto.empty()) r.push_back(texto.substr(0, p));
        if (p == std::string_view::npos) break;
        texto.remove_prefix(p + 1);
    }
    return r;
}

Array array_de_cadenas(const std::vector<std::string>& textos) {
    Array a;
    a.reserve(textos.size());
    for (const auto& t : textos) a.push_back(codificar_texto_pdf(t));
    return a;
}

std::string_view estado_activo_por_defecto() { return "Yes"; }

Resultado<bool> rellenar_campos(Documento& doc, const ParesCampo& pares) {
    const std::vector<CampoTerminal> campos = campos_terminales(doc);
    // The keys are views of the names in campos, so that vector must stay unchanged while the map
    // is in use. emplace keeps the first field when two share a name.
    std::unordered_map<std::string_view, const CampoTerminal*> por_nombre;
    for (const auto& c : campos) por_nombre.emplace(c.nombre, &c);
    std::vector<Accion> acciones;
    for (const auto& [nombre, valor] : pares) {
        auto it = por_nombre.find(nombre);
        if (it == por_nombre.end()) return fallo("no existe el campo «{}»", nombre);
        // Each pair is planned against the document as it was on entry, even if an earlier pair
        // names the same field.
        BRV_PROBAR(auto a, planear(doc, *it->second, valor));
        if (a) acciones.push_back(std::move(*a));
    }
    bool cambio = false;
    for (const auto& a : acciones) {
        BRV_PROBAR(bool x, aplicar(doc, a));
        cambio |= x;
    }
    if (cambio) BRV_PROBAR_VACIO(quitar_xfa(doc));
    return cambio;
}

Resultado<std::string> rellenar_campos_pdf(std::string_view bytes, const ParesCampo& pares) {
    return editar_pdf(bytes, [&](Documento& doc) { return rellenar_campos(doc, pares); });
}

Resultado<bool> borrar_formulario(Documento& doc) {
    ParesCampo pares;
    for (const auto& c : campos_terminales(doc)) {
        auto tipo = tipo_de_campo(doc, c.id);
        if (!tipo || *tipo == TipoCampo::Boton || *tipo == TipoCampo::Firma) continue;
        // Buttons, signatures and read-only fields are left out beforehand because planear can
        // reject them, and a single rejection would stop the whole reset.
        if (banderas_campo(doc, c.id) & kSoloLectura) continue;
        std::string dv;
        // Without a usable /DV the pair carries an empty value, which clears a text or list and
        // sets a checkbox to "Off".
        if (auto v = atributo_heredado(doc, c.id, "DV")) dv = texto_de_objeto(doc, *v).value_or("");
        pares.emplace_back(c.nombre, std::move(dv));
    }
    return rellenar_campos(doc, pares);
}

Resultado<std::string> borrar_formulario_pdf(std::string_view bytes) {
    return editar_pdf(bytes, [](Documento& doc) { return borrar_formulario(doc); });
}

}  // namespace brevian::motor::formularios
