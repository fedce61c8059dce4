#include "motor/src/edicion/parrafo.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "motor/base/formato.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/src/cirugia/cirugia.hpp"
#include "motor/src/contenido_pagina.hpp"
#include "motor/src/documento.hpp"
#include "motor/src/fuentes/cara.hpp"
#include "motor/src/fuentes/catalogo.hpp"
#include "motor/src/fuentes/fuente_pdf.hpp"
#include "motor/src/winansi.hpp"
#include "motor/src/fuentes/incrustar.hpp"
#include "motor/src/utf8.hpp"

namespace brevian::motor {

namespace {

bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u32string a_u32(std::string_view s) {
    std::u32string r;
    for (std::size_t i = 0; i < s.size();) r.push_back(utf8::siguiente(s, i));
    return r;
}

pdf::Objeto num(double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 1000) / 1000;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

// Párrafos del texto (cortados en \n, \r\n o \r) y sus palabras.
std::vector<std::vector<std::u32string>> palabras_de(const std::u32string& t) {
    std::vector<std::vector<std::u32string>> ps(1);
    std::u32string actual;
    auto cerrar = [&] {
        if (!actual.empty()) ps.back().push_back(std::move(actual));
        actual.clear();
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == U'\r' || c == U'\n' || c == 0x2028 || c == 0x2029) {
            cerrar();
            if (c == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ++i;
            ps.emplace_back();
        } else if (es_espacio(c) && c != 0xA0 && c != 0x202F) {
            cerrar();
        } else {
            actual.push_back(c);
        }
    }
    cerrar();
    if (ps.size() > 1 && ps.back().empty()) ps.pop_back();  // salto final
    return ps;
}

// Cómo se mide y se codifica el texto nuevo en una fuente.
class Tipografia {
public:
    virtual ~Tipografia() = default;
    virtual float avance(char32_t c) const = 0;  // milésimas de em
    // Bytes del carácter en la fuente; anota lo que la fuente tiene que llevar.
    virtual std::string codigo(char32_t c) = 0;
    float anchura(const std::u32string& t) const {
        float s = 0;
        for (char32_t c : t) s += avance(c);
        return s;
    }
};

// Una cara TrueType nueva: códigos de dos bytes = número de glifo.
class TipografiaCara : public Tipografia {
public:
    TipografiaCara(const CaraTrueType& c, std::vector<char32_t>& ausentes) : cara_(c), ausentes_(ausentes) {
        usados.try_emplace(static_cast<uint16_t>(cara_.glifo(U' ')), U" ");
    }
    float avance(char32_t c) const override { return cara_.avance(cara_.glifo(c)); }
    std::string codigo(char32_t c) override {
        uint32_t g = cara_.glifo(c);
        if (g == 0 && !es_espacio(c)) ausentes_.push_back(c);
        if (g > 0xFFFF) g = 0;
        usados.try_emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        return {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    }
    std::map<uint16_t, std::u32string> usados;

private:
    const CaraTrueType& cara_;
    std::vector<char32_t>& ausentes_;
};

// La fuente que ya usa el párrafo: sus códigos y sus anchos (o los de una cara con las
// mismas métricas cuando la fuente estándar no trae anchos).
class TipografiaPdf : public Tipografia {
public:
    TipografiaPdf(const FuentePdf& f, std::optional<CaraTrueType> medida) : f_(f), medida_(std::move(medida)) {}
    float avance(char32_t c) const override {
        auto it = f_.codigos.find(c);
        if (it != f_.codigos.end()) {
            auto w = f_.anchos.find(it->second);
            if (w != f_.anchos.end()) return w->second;
        }
        if (medida_) return medida_->avance(medida_->glifo(c));
        return f_.ancho_por_omision.value_or(0);
    }
    std::string codigo(char32_t c) override {
        auto it = f_.codigos.find(c);
        return it != f_.codigos.end() ? it->second : std::string();
    }
    bool mide(char32_t c) const {
        auto it = f_.codigos.find(c);
        if (it == f_.codigos.end()) return false;
        return medida_ || f_.anchos.count(it->second) || f_.ancho_por_omision;
    }

private:
    const FuentePdf& f_;
    std::optional<CaraTrueType> medida_;
};

struct LineaMaquetada {
    std::vector<std::u32string> palabras;
    float ancho = 0;        // natural, en puntos
    bool ultima = false;    // última de su párrafo
};

struct Maqueta {
    std::vector<LineaMaquetada> lineas;
};

// Corta en líneas con los avances de la cara. Sin ancho, solo en los saltos.
Maqueta maquetar(const Tipografia& cara, const std::u32string& texto, float tam,
                 std::optional<float> ancho, float sangria) {
    float espacio = cara.avance(U' ') * tam / 1000;
    Maqueta m;
    bool primera = true;
    for (auto& par : palabras_de(texto)) {
        LineaMaquetada l;
        auto disponible = [&] { return ancho ? *ancho - (primera ? sangria : 0) : 0; };
        for (auto& w : par) {
            float aw = cara.anchura(w) * tam / 1000;
            float nuevo = l.palabras.empty() ? aw : l.ancho + espacio + aw;
            if (ancho && !l.palabras.empty() && nuevo > disponible() + 0.5f) {
                m.lineas.push_back(std::move(l));
                primera = false;
                l = LineaMaquetada{};
                nuevo = aw;
            }
            l.palabras.push_back(std::move(w));
            l.ancho = nuevo;
        }
        l.ultima = true;
        m.lineas.push_back(std::move(l));
        primera = false;
    }
    return m;
}

struct Colocacion {
    float izq, der, base, interlineado, tam, sangria;
    Alineacion alineacion;
    std::array<uint8_t, 4> color;
};

// Operaciones de contenido que pintan la maqueta con la fuente /nombre.
std::vector<pdf::Operacion> pintar(Tipografia& cara, const Maqueta& m, const Colocacion& c,
                                   const std::string& recurso, bool hex) {
    std::vector<pdf::Operacion> ops;
    ops.push_back({"BT", {}});
    ops.push_back({"rg", {num(c.color[0] / 255.0), num(c.color[1] / 255.0), num(c.color[2] / 255.0)}});
    ops.push_back({"Tf", {pdf::Objeto::nombre(recurso), num(c.tam)}});
    for (std::size_t i = 0; i < m.lineas.size(); ++i) {
        const auto& l = m.lineas[i];
        float y = c.base - static_cast<float>(i) * c.interlineado;
        if (l.palabras.empty()) continue;
        float izq = c.izq + (i == 0 ? c.sangria : 0);
        float ancho = c.der - izq;
        float x = izq, extra = 0;
        switch (c.alineacion) {
            case Alineacion::Derecha: x = c.der - l.ancho; break;
            case Alineacion::Centrada: x = (izq + c.der) / 2 - l.ancho / 2; break;
            case Alineacion::Justificada:
                if (!l.ultima && l.palabras.size() > 1 && ancho > l.ancho)
                    extra = (ancho - l.ancho) / static_cast<float>(l.palabras.size() - 1);
                break;
            default: break;
        }
        ops.push_back({"Tm", {num(1), num(0), num(0), num(1), num(x), num(y)}});
        pdf::Array tj;
        for (std::size_t k = 0; k < l.palabras.size(); ++k) {
            std::u32string w = l.palabras[k];
            if (k + 1 < l.palabras.size()) w.push_back(U' ');
            std::string bytes;
            for (char32_t ch : w) bytes += cara.codigo(ch);
            tj.push_back(hex ? pdf::Objeto::hex(std::move(bytes)) : pdf::Objeto::literal(std::move(bytes)));
            if (extra > 0 && k + 1 < l.palabras.size()) tj.push_back(num(-extra * 1000 / c.tam));
        }
        ops.push_back({"TJ", {pdf::Objeto(std::move(tj))}});
    }
    ops.push_back({"ET", {}});
    return ops;
}

// Barras de subrayado bajo cada línea con palabras: 0,12 × cuerpo bajo la base, de grosor
// max(0,05 × cuerpo, 0,5), del color del texto.
std::vector<pdf::Operacion> subrayar(const Maqueta& m, const Colocacion& c) {
    std::vector<pdf::Operacion> ops;
    ops.push_back({"q", {}});
    ops.push_back({"rg", {num(c.color[0] / 255.0), num(c.color[1] / 255.0), num(c.color[2] / 255.0)}});
    float grosor = std::max(0.05f * c.tam, 0.5f);
    for (std::size_t i = 0; i < m.lineas.size(); ++i) {
        const auto& l = m.lineas[i];
        if (l.palabras.empty()) continue;
        float y = c.base - static_cast<float>(i) * c.interlineado - 0.12f * c.tam;
        float izq = c.izq + (i == 0 ? c.sangria : 0), ancho = l.ancho, x = izq;
        if (c.alineacion == Alineacion::Derecha) x = c.der - l.ancho;
        else if (c.alineacion == Alineacion::Centrada) x = (izq + c.der) / 2 - l.ancho / 2;
        else if (c.alineacion == Alineacion::Justificada && !l.ultima && l.palabras.size() > 1) ancho = c.der - izq;
        ops.push_back({"re", {num(x), num(y - grosor), num(ancho), num(grosor)}});
        ops.push_back({"f", {}});
    }
    ops.push_back({"Q", {}});
    return ops;
}

// Añade la fuente a los recursos de la página con un nombre libre BrvF<n>.
Resultado<std::string> poner_fuente_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina,
                                                pdf::Objeto fuente) {
    pdf::Diccionario rec = recursos_de_pagina(doc, pagina).value_or(pdf::Diccionario{});
    pdf::Diccionario fuentes;
    if (const pdf::Objeto* f = rec.obtener("Font"))
        if (const pdf::Diccionario* d = doc.diccionario(*f)) fuentes = *d;
    std::string nombre;
    for (int n = 1;; ++n) {
        nombre = formatear("BrvF{}", n);
        if (!fuentes.contiene(nombre)) break;
    }
    fuentes.fijar(nombre, std::move(fuente));
    rec.fijar("Font", pdf::Objeto(std::move(fuentes)));
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    p->como_diccionario()->fijar("Resources", pdf::Objeto(std::move(rec)));
    return nombre;
}

// Pone la fuente bajo el nombre ya reservado.
Resultado<void> poner_fuente_en_recursos_con(pdf::Documento& doc, pdf::IdObjeto pagina,
                                             const std::string& nombre, pdf::IdObjeto fuente) {
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    pdf::Objeto* rec = p->como_diccionario()->obtener("Resources");
    if (!rec || !rec->como_diccionario()) return fallo("la página no tiene recursos");
    pdf::Objeto* f = rec->como_diccionario()->obtener("Font");
    if (!f || !f->como_diccionario()) return fallo("la página no tiene fuentes");
    f->como_diccionario()->fijar(nombre, pdf::Objeto(fuente));
    return {};
}

std::string nombre_de_cara(const FuenteCatalogo& f) {
    return f.estilo.empty() ? f.familia : f.familia + " " + f.estilo;
}

Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t numero) {
    auto ps = doc.paginas();
    auto it = ps.find(numero);
    if (it == ps.end()) return fallo("página inexistente");
    return it->second;
}

float fondo_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    const pdf::Objeto* nodo = doc.objeto(pagina);
    for (int i = 0; i < 64 && nodo; ++i) {
        const pdf::Diccionario* d = doc.diccionario(*nodo);
        if (!d) break;
        if (const pdf::Objeto* mb = d->obtener("MediaBox"))
            if (const pdf::Objeto* r = doc.resolver(*mb); r && r->como_array() && r->como_array()->size() == 4) {
                auto y0 = (*r->como_array())[1].como_numero(), y1 = (*r->como_array())[3].como_numero();
                if (y0 && y1) return static_cast<float>(std::min(*y0, *y1));
            }
        const pdf::Objeto* padre = d->obtener("Parent");
        nodo = padre ? doc.resolver(*padre) : nullptr;
    }
    return 0;
}

}  // namespace

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_pdf(
    const pdfium::Pdfium& pdfium, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::string_view texto, const OpcionesParrafo& op) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, pagina + 1));
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(pdfium::Documento pd,
               pdfium::Documento::abrir(pdfium, std::make_shared<const std::string>(bytes)));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    // Cada objeto de texto de PDFium debe ser un operador de texto del contenido.
    std::size_t objetos_texto = 0;
    {
        auto g = pdfium.bloquear();
        int n = g->FPDFPage_CountObjects(pg.crudo(g));
        for (int i = 0; i < n; ++i)
            if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(pg.crudo(g), i)) == pdfium::FPDF_PAGEOBJ_TEXT)
                ++objetos_texto;
    }
    if (objetos_texto != ed.fuentes_por_operacion.size())
        return fallo("PDFium ve {} objetos de texto y el contenido tiene {} operaciones: estructura aún no soportada",
                     objetos_texto, ed.fuentes_por_operacion.size());
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &ed));
    if (indice >= parrafos.size())
        return fallo("la página tiene {} párrafos; no existe el {}", parrafos.size(), indice);
    const ParrafoTexto& par = parrafos[indice];

    std::u32string nuevo = a_u32(texto);
    if (std::all_of(nuevo.begin(), nuevo.end(), es_espacio)) return fallo("el texto nuevo está vacío");

    const TramoTexto* primero = nullptr;
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos)
            if (!primero && !t.blanco) primero = &t;
    float v = 0;
    for (const auto& l : par.lineas) v = std::max(v, l.tamano);
    float tam = std::max(primero && primero->tamano > 0 ? primero->tamano : v, 1.0f);

    float izq = par.marco_izquierda, der = par.marco_derecha, base = par.lineas.front().base;
    if (op.caja) {
        izq = (*op.caja)[0];
        der = (*op.caja)[1];
        base = (*op.caja)[2];
    }
    if (!std::isfinite(izq) || !std::isfinite(der) || !std::isfinite(base) || der <= izq)
        return fallo("la caja de texto nueva no es válida");
    float minimo = std::max(2 * std::max(v, 1.0f), 12.0f);
    if (der - izq < minimo - 0.01f)
        return fallo("la caja de texto es demasiado estrecha: {} pt (mínimo {} pt)", der - izq, minimo);
    float inter = op.interlineado ? *op.interlineado : interlineado_de_parrafo(par);
    if (!op.interlineado && (!std::isfinite(inter) || inter <= 0)) inter = 1.2f * tam;
    if (!std::isfinite(inter) || inter < 0.8f * tam - 1e-4f || inter > 3 * tam + 1e-4f)
        return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", inter, tam);

    ResultadoParrafo inf;
    inf.fuente_original = primero ? primero->fuente : std::string();
    inf.lineas_antes = par.lineas.size();
    Colocacion col{izq, der, base, inter, tam, op.caja ? 0.0f : par.sangria,
                   op.alineacion.value_or(par.alineacion), primero ? primero->color : std::array<uint8_t, 4>{0, 0, 0, 255}};

    // ¿Puede la fuente del párrafo llevar el texto nuevo?
    std::map<std::string, FuentePdf> fuentes = fuentes_de_pagina(doc, id_pag);
    std::optional<std::string> recurso_original = primero ? primero->recurso_fuente : std::nullopt;
    FuentePdf* fp = nullptr;
    if (recurso_original) {
        auto it = fuentes.find(*recurso_original);
        if (it != fuentes.end()) fp = &it->second;
    }
    std::set<char32_t> conocidos;  // caracteres que la página ya muestra en esa fuente
    if (fp) {
        BRV_PROBAR(auto tramos_pag, tramos_de_pagina(pg, &ed));
        for (const auto& t : tramos_pag) {
            if (t.recurso_fuente != recurso_original) continue;
            std::u32string u = a_u32(t.texto);
            for (char32_t c : u) conocidos.insert(c);
            // Código de cada carácter por emparejamiento con los bytes que se muestran.
            if (t.indice_texto >= ed.cadenas_por_operacion.size()) continue;
            std::string bytes;
            for (const auto& c : ed.cadenas_por_operacion[t.indice_texto]) bytes += c;
            std::size_t ancho = fp->compuesta ? 2 : 1;
            while (!u.empty() && u.size() * ancho > bytes.size() && u.back() == U' ') u.pop_back();
            while (!u.empty() && u.size() * ancho > bytes.size() && u.front() == U' ') u.erase(0, 1);
            if (u.size() * ancho != bytes.size()) continue;
            for (std::size_t k = 0; k < u.size(); ++k) fp->codigos.try_emplace(u[k], bytes.substr(k * ancho, ancho));
        }
    }
    std::optional<CaraTrueType> medida;  // para las estándar sin anchos: una cara de las mismas métricas
    if (fp && fp->anchos.empty() && !fp->incrustada && !fp->ancho_por_omision) {
        FuenteDeseada d = fuente_deseada(fp->nombre_base, primero->negrita, primero->cursiva);
        if (auto s2 = elegir_fuente_sustituta(catalogo_fuentes(), d, U"x");
            s2 && s2->nivel <= NivelSustitucion::FamiliaEquivalente)
            if (auto datos = cargar_cara_fuente(s2->fuente))
                if (auto c = CaraTrueType::abrir(std::move(*datos), s2->fuente.indice_cara)) medida = std::move(*c);
    }
    std::optional<TipografiaPdf> propia;
    if (fp) propia.emplace(*fp, std::move(medida));
    std::u32string necesarios;  // sin repetir, el espacio incluido si se escribe
    {
        std::set<char32_t> vistos;
        for (char32_t c : nuevo) {
            if (es_espacio(c) && c != U' ') continue;
            if (vistos.insert(c).second) necesarios.push_back(c);
        }
        bool hay_palabras_juntas = false;
        for (const auto& par2 : palabras_de(nuevo))
            if (par2.size() > 1) hay_palabras_juntas = true;
        if (hay_palabras_juntas && vistos.insert(U' ').second) necesarios.push_back(U' ');
    }
    std::optional<std::string> motivo;
    bool ascii = std::all_of(necesarios.begin(), necesarios.end(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; });
    if (!fp || fp->subtipo == "Type3" || !propia) {
        motivo = "la fuente original no admite texto nuevo (Type 3 o sin métricas)";
    } else if (fp->subconjunto || fp->incrustada) {
        std::vector<char32_t> faltan;
        for (char32_t c : necesarios)
            if ((!conocidos.count(c) && !(c == U' ' && fp->codigos.count(c))) || !propia->mide(c)) faltan.push_back(c);
        std::sort(faltan.begin(), faltan.end());
        if (!faltan.empty())
            motivo = formatear("la fuente incrustada (subconjunto) no contiene: {}", texto_de_caracteres(faltan));
    } else if (fp->simbolica) {
        motivo = "la fuente original es simbólica y no está incrustada";
    } else if (!ascii || !std::all_of(necesarios.begin(), necesarios.end(), [&](char32_t c) { return propia->mide(c); })) {
        motivo = "la fuente original no está incrustada y su codificación no tiene todos los caracteres";
    }

    std::optional<CaraTrueType> cara;
    std::optional<TipografiaCara> nueva;
    Tipografia* tip = nullptr;
    float descendente = -250;
    if (!motivo) {
        tip = &*propia;
        inf.fuente_usada = inf.fuente_original;
    } else {
        std::u32string cars = nuevo;
        cars.push_back(U' ');
        FuenteDeseada deseo = fuente_deseada(inf.fuente_original, primero && primero->negrita,
                                             primero && primero->cursiva);
        auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
        if (!sust) {
            std::string lista;
            std::set<char32_t> vistos;
            for (char32_t c : cars)
                if (vistos.insert(c).second) utf8::anadir(lista, c);
            return fallo("no hay ninguna fuente de sustitución con los caracteres {}", lista);
        }
        BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
        auto c = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
        if (!c) return con_contexto(c.error(), formatear("cargando {}", sust->fuente.ruta_archivo.string()));
        cara = std::move(*c);
        nueva.emplace(*cara, inf.glifos_ausentes);
        tip = &*nueva;
        descendente = static_cast<float>(cara->descendente());
        inf.fuente_usada = nombre_de_cara(sust->fuente);
        inf.sustituida = true;
        inf.motivo = motivo;
    }
    Maqueta m = maquetar(*tip, nuevo, tam, der - izq, col.sangria);
    inf.lineas_despues = m.lineas.size();
    float ultima = base - static_cast<float>(m.lineas.size() - 1) * inter;
    if (ultima + descendente * tam / 1000 < fondo_de_pagina(doc, id_pag) - 0.5f)
        return fallo("el texto nuevo no cabe en la página");

    // Operadores del párrafo y, si cambia su altura, los de debajo que hay que mover.
    std::set<uint64_t> quitar, mover;
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos) quitar.insert(t.indice_texto);
    float viejo_fondo = par.lineas.back().base;
    double dy = static_cast<double>(ultima) - viejo_fondo;
    bool movido = op.caja && std::fabs((*op.caja)[2] - par.lineas.front().base) > 0.01f;
    if (op.recolocar && !movido && std::fabs(dy) > 0.01) {
        float a = std::min(izq, izquierda_de_parrafo(par)), b = std::max(der, derecha_de_parrafo(par));
        for (std::size_t k = 0; k < parrafos.size(); ++k) {
            if (k == indice) continue;
            for (const auto& l : parrafos[k].lineas) {
                if (!(l.base < viejo_fondo - 0.3f * l.tamano)) continue;
                if (!(l.izquierda < b && l.derecha > a)) continue;
                for (const auto& t : l.tramos) mover.insert(t.indice_texto);
            }
        }
    }
    BRV_PROBAR(InformeCirugia ic, operar_contenido(doc, id_pag, quitar, mover, dy));
    if (ic.operadores != ed.fuentes_por_operacion.size())
        return fallo("el contenido tiene {} operaciones de texto y se esperaban {}: estructura aún no soportada",
                     ic.operadores, ed.fuentes_por_operacion.size());
    if (ic.sin_mover > 0)
        inf.avisos.push_back(formatear(
            "no se ha podido recolocar el contenido de debajo: {} operaciones de texto comparten bloque con otras",
            ic.sin_mover));

    std::vector<pdf::Operacion> ops;
    if (!nueva) {
        ops = pintar(*tip, m, col, *recurso_original, fp->compuesta);
    } else {
        // El nombre del recurso se reserva antes de pintar; la fuente se escribe con sus glifos.
        BRV_PROBAR(std::string recurso, poner_fuente_en_recursos(doc, id_pag, pdf::Objeto(pdf::Nulo{})));
        ops = pintar(*nueva, m, col, recurso, true);
        BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, *cara, nueva->usados));
        BRV_PROBAR_VACIO(poner_fuente_en_recursos_con(doc, id_pag, recurso, fuente));
    }
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

Resultado<std::pair<std::string, ResultadoCuadro>> anadir_cuadro_texto_pdf(
    std::string_view bytes, uint32_t pagina, float x, float base, std::optional<float> ancho,
    std::string_view texto, const EstiloCuadro& estilo, std::optional<Alineacion> alineacion,
    std::optional<float> interlineado) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, pagina + 1));
    std::u32string nuevo = a_u32(texto);
    if (std::all_of(nuevo.begin(), nuevo.end(), es_espacio)) return fallo("el texto está vacío");
    float tam = estilo.tamano;
    if (!std::isfinite(tam) || tam < 1 || tam > 400)
        return fallo("el tamaño de letra {} pt no es válido", tam);
    float minimo = std::max(2 * tam, 12.0f);
    if (!std::isfinite(x) || !std::isfinite(base) || (ancho && (!std::isfinite(*ancho) || *ancho < minimo - 0.01f)))
        return fallo("el cuadro de texto no es válido o es demasiado estrecho (mínimo {} pt)", minimo);
    float inter = interlineado.value_or(1.2f * tam);
    if (!std::isfinite(inter) || inter < 0.8f * tam - 1e-4f || inter > 3 * tam + 1e-4f)
        return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", inter, tam);
    std::u32string cars = nuevo;
    cars.push_back(U' ');
    FuenteDeseada deseo = fuente_deseada(estilo.familia, estilo.negrita, estilo.cursiva);
    deseo.nombres.insert(deseo.nombres.begin(), normalizar_nombre_fuente(estilo.familia));
    auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
    if (!sust) return fallo("no hay fuente para «{}» con esos caracteres", estilo.familia);
    BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
    auto cara = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
    if (!cara) return fallo("fuente ilegible");
    ResultadoCuadro inf;
    inf.fuente_usada = nombre_de_cara(sust->fuente);
    inf.sustituida = sust->nivel >= NivelSustitucion::FamiliaEquivalente;
    std::vector<char32_t> ausentes;
    TipografiaCara tip(*cara, ausentes);
    Maqueta m = maquetar(tip, nuevo, tam, ancho, 0);
    float caja = 0;
    for (const auto& l : m.lineas) caja = std::max(caja, l.ancho);
    Colocacion col{x, x + (ancho ? *ancho : caja), base, inter, tam, 0,
                   alineacion.value_or(Alineacion::Izquierda), estilo.color};
    inf.lineas = m.lineas.size();
    BRV_PROBAR(std::string recurso, poner_fuente_en_recursos(doc, id_pag, pdf::Objeto(pdf::Nulo{})));
    auto ops = pintar(tip, m, col, recurso, true);
    if (estilo.subrayado)
        for (auto& o : subrayar(m, col)) ops.push_back(std::move(o));
    BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, *cara, tip.usados));
    BRV_PROBAR_VACIO(poner_fuente_en_recursos_con(doc, id_pag, recurso, fuente));
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

}  // namespace brevian::motor
