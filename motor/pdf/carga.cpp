// Carga de un PDF: referencias cruzadas (tablas clásicas, flujos e híbridos), reconstrucción
// de un archivo dañado, lectura perezosa de objetos y flujos de objetos.
#include "motor/pdf/documento.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "motor/base/archivo.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/pdf/interno.hpp"
#include "motor/pdf/lexico.hpp"

namespace brevian::pdf {

using detalle::Lexico;
using detalle::Tok;
using detalle::Token;

namespace {

constexpr int kMaxSecciones = 512;      // secciones de referencias cruzadas (/Prev)
constexpr int kMaxAnalisisAnidado = 8;  // /Length indirectos que llevan a otros objetos

struct Indirecto {
    IdObjeto id;
    Objeto obj;
    std::string_view crudo;
    bool limpio = false;
    bool hondo = false;  // demasiado anidado para analizarlo: solo quedan sus bytes en crudo
};

std::size_t buscar(std::string_view d, std::string_view aguja, std::size_t desde) {
    if (desde >= d.size()) return std::string_view::npos;
    const void* p = memmem(d.data() + desde, d.size() - desde, aguja.data(), aguja.size());
    return p ? static_cast<std::size_t>(static_cast<const char*>(p) - d.data())
             : std::string_view::npos;
}

// Como buscar() y d.rfind(aguja, hasta), saltando con memchr y memrchr de una aparición del
// último byte de la aguja (no vacía) a la siguiente: mucho más rápido que comparar en cada
// posición si ese byte no abunda (la 'j' de "obj", la 'f' de "startxref"). Para recorrer
// archivos enteros al reconstruir.
std::size_t buscar_por_ultimo(std::string_view d, std::string_view aguja, std::size_t desde) {
    const std::size_t n = aguja.size();
    if (desde >= d.size() || d.size() - desde < n) return std::string_view::npos;
    for (std::size_t u = desde + n - 1; u < d.size(); ++u) {
        const void* q = std::memchr(d.data() + u, aguja.back(), d.size() - u);
        if (!q) break;
        u = static_cast<std::size_t>(static_cast<const char*>(q) - d.data());
        if (std::memcmp(d.data() + u + 1 - n, aguja.data(), n - 1) == 0) return u + 1 - n;
    }
    return std::string_view::npos;
}

std::size_t buscar_atras(std::string_view d, std::string_view aguja,
                         std::size_t hasta = std::string_view::npos) {
    const std::size_t n = aguja.size();
    if (n > d.size()) return std::string_view::npos;
    // El último byte de una aparición que empiece como mucho en `hasta` va antes de `fin`.
    for (std::size_t fin = std::min(hasta, d.size() - n) + n; fin >= n;) {
        const void* q = memrchr(d.data() + n - 1, aguja.back(), fin - (n - 1));
        if (!q) break;
        fin = static_cast<std::size_t>(static_cast<const char*>(q) - d.data());
        if (std::memcmp(d.data() + fin + 1 - n, aguja.data(), n - 1) == 0) return fin + 1 - n;
    }
    return std::string_view::npos;
}

bool sigue_palabra(std::string_view d, std::size_t pos, std::string_view palabra) {
    if (d.substr(pos, palabra.size()) != palabra) return false;
    std::size_t f = pos + palabra.size();
    return f >= d.size() || !detalle::es_regular(static_cast<unsigned char>(d[f]));
}

// Analiza "N G obj … endobj" en pos. Con un Interno resuelve /Length indirectos.
Resultado<Indirecto> analizar_indirecto(const Documento::Interno* in,
                                        const std::shared_ptr<const void>& dueno,
                                        std::string_view d, std::size_t pos) {
    if (pos >= d.size()) return fallo("desplazamiento {} fuera del archivo", pos);
    Lexico lx(d, pos);
    Token n = lx.siguiente();
    Token g = lx.siguiente();
    Token k = lx.siguiente();
    if (n.tipo != Tok::Entero || g.tipo != Tok::Entero || k.tipo != Tok::Palabra ||
        k.texto != "obj" || n.entero < 0 || n.entero > 0xFFFFFFFFll || g.entero < 0 ||
        g.entero > 0xFFFF)
        return fallo("no hay ningún objeto en el desplazamiento {}", pos);
    Indirecto r;
    r.id = IdObjeto{static_cast<uint32_t>(n.entero), static_cast<uint16_t>(g.entero)};
    const std::size_t ini_crudo = lx.pos();
    auto o = detalle::leer_objeto(lx);
    if (!o && lx.demasiado_hondo()) {
        // Se conserva tal cual, hasta su "endobj".
        std::size_t fin = buscar(d, "endobj", ini_crudo);
        if (fin != std::string_view::npos) {
            r.crudo = d.substr(ini_crudo, fin - ini_crudo);
            r.hondo = true;
            return r;
        }
    }
    if (!o) return con_contexto(std::move(o).error(), formatear("objeto {} {}", r.id.numero, r.id.generacion));
    r.obj = std::move(*o);
    const std::size_t tras_objeto = lx.pos();
    Token t = lx.siguiente();
    if (t.tipo == Tok::Palabra && t.texto == "stream") {
        Diccionario* dic = r.obj.como_diccionario();
        if (!dic || !r.obj.es_diccionario())
            return fallo("«stream» sin diccionario en el objeto {}", r.id.numero);
        std::size_t ini = lx.pos();
        // Lo correcto es "stream" y CRLF o LF; otra cosa se admite, pero no se copia tal cual.
        bool eol_correcto = d.substr(ini, 2) == "\r\n" || d.substr(ini, 1) == "\n";
        while (ini < d.size() && (d[ini] == ' ' || d[ini] == '\t')) ++ini;
        if (ini < d.size() && d[ini] == '\r') ++ini;
        if (ini < d.size() && d[ini] == '\n') ++ini;
        int64_t largo = -1;
        if (const Objeto* l = dic->obtener("Length")) {
            if (auto v = l->como_entero()) {
                largo = *v;
            } else if (auto ref = l->como_referencia(); ref && in) {
                if (const Objeto* lv = in->objeto(*ref))
                    if (auto v2 = lv->como_entero()) largo = *v2;
            }
        }
        bool limpio = false;
        std::size_t fin_datos = 0, tras = 0;
        if (largo >= 0 && static_cast<uint64_t>(largo) <= d.size() - ini) {
            Lexico l2(d, ini + static_cast<std::size_t>(largo));
            Token e = l2.siguiente();
            if (e.tipo == Tok::Palabra && e.texto == "endstream") {
                limpio = true;
                fin_datos = ini + static_cast<std::size_t>(largo);
                tras = l2.pos();
            }
        }
        if (!limpio) {
            // Termina en el primer "endstream", o en "endobj" si llega antes.
            std::size_t q = in ? in->busqueda_endstream.buscar(d, ini) : buscar(d, "endstream", ini);
            std::size_t qo = in ? in->busqueda_endobj.buscar(d, ini) : buscar(d, "endobj", ini);
            std::size_t largo_palabra = 9;
            if (qo < q) q = qo, largo_palabra = 0;
            if (q == std::string_view::npos)
                return fallo("flujo sin «endstream» en el objeto {}", r.id.numero);
            fin_datos = q;
            if (fin_datos > ini && d[fin_datos - 1] == '\n') --fin_datos;
            if (fin_datos > ini && d[fin_datos - 1] == '\r') --fin_datos;
            tras = q + largo_palabra;
        }
        Flujo f(std::move(*dic), Bytes(dueno, d.substr(ini, fin_datos - ini)));
        if (!limpio) f.dic.fijar("Length", Objeto(static_cast<int64_t>(fin_datos - ini)));
        r.obj = Objeto(std::move(f));
        Lexico l3(d, tras);
        Token e = l3.siguiente();
        if (limpio && eol_correcto && lx.reparaciones() == 0 && e.tipo == Tok::Palabra &&
            e.texto == "endobj") {
            r.crudo = d.substr(ini_crudo, e.ini - ini_crudo);
            r.limpio = true;
        }
        return r;
    }
    (void)tras_objeto;
    if (t.tipo == Tok::Palabra && t.texto == "endobj" && lx.reparaciones() == 0) {
        r.crudo = d.substr(ini_crudo, t.ini - ini_crudo);
        r.limpio = true;
    }
    return r;
}

bool descifrar_cadenas(Objeto& o, const Descifrador& dc, IdObjeto id, int prof, std::string& error) {
    if (prof > detalle::kProfundidadMaxima + 2) return true;
    if (auto* c = std::get_if<Cadena>(&o.valor())) {
        auto r = dc.cadena(id, c->bytes);
        if (!r) {
            error = r.error().texto();
            return false;
        }
        c->bytes = std::move(*r);
    } else if (auto* a = o.como_array()) {
        for (auto& x : *a)
            if (!descifrar_cadenas(x, dc, id, prof + 1, error)) return false;
    } else if (auto* d = o.como_diccionario()) {
        for (auto& [k, v] : *d)
            if (!descifrar_cadenas(v, dc, id, prof + 1, error)) return false;
    }
    return true;
}

}  // namespace

std::size_t BusquedaCacheada::buscar(std::string_view d, std::size_t desde) {
    // Sin apariciones entre desde_ y hallado_: otra búsqueda que empiece en medio da lo mismo.
    if (desde_ != std::string_view::npos && desde >= desde_ && desde <= hallado_) return hallado_;
    std::size_t r = brevian::pdf::buscar(d, aguja_, desde);
    desde_ = desde;
    hallado_ = r;
    return r;
}

// ---------------------------------------------------------------------------------------
// Lectura perezosa de objetos

const std::unordered_map<uint32_t, std::pair<uint64_t, uint16_t>>& Documento::Interno::escanear()
    const {
    if (escaneo) return *escaneo;
    escaneo.emplace();
    escaneo_previos.clear();
    std::string_view d = fuente;
    std::size_t p = 0;
    while ((p = buscar_por_ultimo(d, "obj", p)) != std::string_view::npos) {
        std::size_t tras = p + 3;
        if (tras < d.size() && detalle::es_regular(static_cast<unsigned char>(d[tras]))) {
            p = tras;
            continue;
        }
        // Hacia atrás: blancos, generación, blancos, número.
        std::size_t i = p;
        auto atras_blancos = [&] {
            std::size_t n = 0;
            while (i > 0 && detalle::es_blanco(static_cast<unsigned char>(d[i - 1]))) --i, ++n;
            return n;
        };
        auto atras_digitos = [&] {
            std::size_t f = i;
            while (i > 0 && f - i < 10 && d[i - 1] >= '0' && d[i - 1] <= '9') --i;
            return d.substr(i, f - i);
        };
        if (atras_blancos() > 0) {
            std::string_view gen = atras_digitos();
            if (!gen.empty() && atras_blancos() > 0) {
                std::string_view num = atras_digitos();
                bool borde = i == 0 || !detalle::es_regular(static_cast<unsigned char>(d[i - 1]));
                int64_t nv = detalle::entero_de(num), gv = detalle::entero_de(gen);
                if (!num.empty() && borde && nv > 0 && nv <= 0xFFFFFFFFll && gv >= 0 && gv <= 0xFFFF) {
                    auto [it, nuevo] = escaneo->try_emplace(static_cast<uint32_t>(nv), i, static_cast<uint16_t>(gv));
                    if (!nuevo) {
                        escaneo_previos[it->first].push_back(it->second);
                        it->second = {i, static_cast<uint16_t>(gv)};
                    }
                }
            }
        }
        p = tras;
    }
    return *escaneo;
}

namespace {

// Descomprime y lee la cabecera de un flujo de objetos.
const FlujoObjetos& contenedor(const Documento::Interno& in, uint32_t num) {
    auto it = in.flujos.find(num);
    if (it != in.flujos.end()) return it->second;
    FlujoObjetos& fo = in.flujos[num];
    std::vector<uint64_t> posiciones;
    auto o = std::lower_bound(in.origen.begin(), in.origen.end(), std::pair<uint32_t, uint64_t>{num, 0});
    if (o != in.origen.end() && o->first == num) posiciones.push_back(o->second);
    fo.error = formatear("no se encuentra el flujo de objetos {}", num);
    for (std::size_t intento = 0;; ++intento) {
        if (intento == posiciones.size()) {
            const auto& esc = in.escanear();
            auto e = esc.find(num);
            if (e == esc.end() || std::find(posiciones.begin(), posiciones.end(), e->second.first) !=
                                      posiciones.end())
                break;
            posiciones.push_back(e->second.first);
            in.reparado = true;
            in.hallado_fuera = true;
        }
        uint64_t pos = posiciones[intento];
        auto r = analizar_indirecto(&in, in.dueno, in.fuente, pos);
        if (!r || r->id.numero != num) continue;
        Flujo* f = r->obj.como_flujo();
        if (!f || !(f->dic.es_tipo("ObjStm") || (f->dic.contiene("N") && f->dic.contiene("First")))) {
            fo.error = formatear("el objeto {} no es un flujo de objetos", num);
            continue;
        }
        if (in.op.descifrador && !(in.id_encrypt && in.id_encrypt->numero == num)) {
            auto dd = in.op.descifrador->flujo(r->id, f->dic, f->datos.vista());
            if (!dd) {
                fo.error = dd.error().texto();
                continue;
            }
            f->datos = Bytes(std::move(*dd));
        }
        auto planos = [&]() -> Resultado<std::string> {
            // Los flujos de objetos solo usan filtros sin parámetros de referencia.
            const Objeto* filtro = f->dic.obtener("Filter");
            std::string datos = f->datos.copia();
            if (!filtro) return datos;
            std::vector<std::string> nombres;
            if (auto* n = filtro->como_nombre()) nombres.push_back(n->bytes);
            else if (auto* a = filtro->como_array())
                for (auto& x : *a)
                    if (auto* n2 = x.como_nombre()) nombres.push_back(n2->bytes);
            const Objeto* parms = f->dic.obtener("DecodeParms");
            for (std::size_t i = 0; i < nombres.size() && i < kMaxFiltros; ++i) {
                ParametrosPredictor p;
                const Objeto* pm = parms;
                if (pm && pm->como_array()) pm = i < pm->como_array()->size() ? &(*pm->como_array())[i] : nullptr;
                if (pm && pm->como_diccionario()) {
                    auto ent = [&](const char* k, int& v) {
                        if (auto* x = pm->como_diccionario()->obtener(k))
                            if (auto e = x->como_entero()) v = static_cast<int>(std::clamp<int64_t>(*e, -1, 1 << 30));
                    };
                    ent("Predictor", p.predictor);
                    ent("Colors", p.colores);
                    ent("BitsPerComponent", p.bits_por_componente);
                    ent("Columns", p.columnas);
                }
                Resultado<std::string> r2;
                if (nombres[i] == "FlateDecode" || nombres[i] == "Fl")
                    r2 = decodificar_flate(datos, p, in.op.limite_inflado);
                else if (nombres[i] == "LZWDecode" || nombres[i] == "LZW")
                    r2 = decodificar_lzw(datos, p, in.op.limite_inflado);
                else if (nombres[i] == "ASCIIHexDecode" || nombres[i] == "AHx")
                    r2 = decodificar_ascii_hex(datos, in.op.limite_inflado);
                else if (nombres[i] == "ASCII85Decode" || nombres[i] == "A85")
                    r2 = decodificar_ascii85(datos, in.op.limite_inflado);
                else if (nombres[i] == "RunLengthDecode" || nombres[i] == "RL")
                    r2 = decodificar_run_length(datos, in.op.limite_inflado);
                else
                    return fallo("filtro {} no admitido en un flujo de objetos", nombres[i]);
                if (!r2) return r2;
                datos = std::move(*r2);
            }
            return datos;
        };
        auto datos = planos();
        if (!datos) {
            fo.error = formatear("flujo de objetos {}: {}", num, datos.error().texto());
            continue;
        }
        int64_t n = 0, primero = 0;
        if (auto* x = f->dic.obtener("N")) n = x->como_entero().value_or(0);
        if (auto* x = f->dic.obtener("First")) primero = x->como_entero().value_or(0);
        if (n < 0 || primero < 0 || static_cast<uint64_t>(primero) > datos->size()) {
            fo.error = formatear("cabecera no válida en el flujo de objetos {}", num);
            continue;
        }
        auto compartido = std::make_shared<const std::string>(std::move(*datos));
        Lexico lx(*compartido);
        std::vector<std::pair<uint32_t, std::size_t>> objs;
        for (int64_t i = 0; i < n; ++i) {
            Token a = lx.siguiente(), b = lx.siguiente();
            if (a.tipo != Tok::Entero || b.tipo != Tok::Entero || a.entero < 0 ||
                a.entero > 0xFFFFFFFFll || b.entero < 0 ||
                static_cast<uint64_t>(primero) + static_cast<uint64_t>(b.entero) > compartido->size())
                break;
            objs.push_back({static_cast<uint32_t>(a.entero),
                            static_cast<std::size_t>(primero + b.entero)});
        }
        fo.datos = std::move(compartido);
        fo.objetos = std::move(objs);
        fo.error.clear();
        break;
    }
    return fo;
}

}  // namespace

const Objeto* Documento::Interno::objeto(IdObjeto id) const {
    auto* n = tabla.nodo(id);
    return n ? leer(id, n->second) : nullptr;
}

namespace {

// El objeto compacto de una entrada, analizado de su trozo de memoria (sin descifrar: lo
// que se compacta es nuevo y está en claro). Los datos de un flujo comparten el trozo.
Resultado<Objeto> analizar_compacto(const Documento::Interno& in, const IdObjeto& id, const Entrada& e) {
    if (!e.compacto) return fallo("objeto {} {}: faltan sus bytes", id.numero, id.generacion);
    constexpr std::size_t kFin = sizeof("endobj\n") - 1;
    std::string_view todo(e.crudo.data() - e.ub.pos, e.ub.pos + e.crudo.size() + kFin);
    auto r = analizar_indirecto(&in, e.compacto, todo, 0);
    if (!r) return std::unexpected(std::move(r).error());
    if (r->hondo || r->id != id) return fallo("objeto {} {}: no se puede volver a leer", id.numero, id.generacion);
    return std::move(r->obj);
}

}  // namespace

const Objeto* Documento::Interno::ver(const IdObjeto& id, Entrada& e, std::unique_ptr<Objeto>& de_paso) const {
    if (e.ub.tipo != Ubicacion::Compacto || e.estado != Entrada::SinLeer) return leer(id, e);
    auto o = analizar_compacto(*this, id, e);
    if (!o) return leer(id, e);  // deja el error en la entrada
    de_paso = std::make_unique<Objeto>(std::move(*o));
    return de_paso.get();
}

const Objeto* Documento::Interno::leer(const IdObjeto& id, Entrada& e) const {
    if (e.estado == Entrada::Leido) return e.obj.get();
    if (e.estado != Entrada::SinLeer) return nullptr;
    if (profundidad >= kMaxAnalisisAnidado) return nullptr;
    e.estado = Entrada::EnCurso;
    ++profundidad;
    struct Salida {
        int& p;
        ~Salida() { --p; }
    } salida{profundidad};

    if (e.ub.tipo == Ubicacion::EnFlujo) {
        const FlujoObjetos& fo = contenedor(*this, static_cast<uint32_t>(e.ub.pos));
        if (!fo.datos) {
            e.estado = Entrada::Fallido;
            e.error = fo.error;
            return nullptr;
        }
        std::size_t k = e.ub.indice;
        if (k >= fo.objetos.size() || fo.objetos[k].first != id.numero) {
            k = fo.objetos.size();
            for (std::size_t j = 0; j < fo.objetos.size(); ++j)
                if (fo.objetos[j].first == id.numero) k = j;
        }
        if (k >= fo.objetos.size()) {
            e.estado = Entrada::Fallido;
            e.error = formatear("el objeto {} no está en el flujo de objetos {}", id.numero, e.ub.pos);
            return nullptr;
        }
        Lexico lx(*fo.datos, fo.objetos[k].second);
        lx.saltar_blancos();
        std::size_t ini = lx.pos();
        auto o = detalle::leer_objeto(lx);
        if (!o) {
            e.estado = Entrada::Fallido;
            e.error = formatear("objeto {}: {}", id.numero, o.error().texto());
            if (lx.demasiado_hondo()) {
                // Sus bytes llegan hasta el objeto siguiente del flujo.
                std::size_t fin = fo.datos->size();
                for (const auto& [num, desde] : fo.objetos)
                    if (desde > ini && desde < fin) fin = desde;
                std::string_view c = std::string_view(*fo.datos).substr(ini, fin - ini);
                while (!c.empty() && detalle::es_blanco(static_cast<unsigned char>(c.back()))) c.remove_suffix(1);
                e.crudo = c;
                e.crudo_envuelto = true;
                e.hondo = true;
            }
            return nullptr;
        }
        e.obj = std::make_unique<Objeto>(std::move(*o));
        if (lx.reparaciones() == 0) e.crudo = std::string_view(*fo.datos).substr(ini, lx.pos() - ini);
        e.crudo_envuelto = true;
        e.estado = Entrada::Leido;
        return e.obj.get();
    }
    if (e.ub.tipo == Ubicacion::Compacto) {
        auto o = analizar_compacto(*this, id, e);
        if (!o) {
            e.estado = Entrada::Fallido;
            e.error = o.error().texto();
            return nullptr;
        }
        e.obj = std::make_unique<Objeto>(std::move(*o));
        e.estado = Entrada::Leido;
        return e.obj.get();
    }
    if (e.ub.tipo != Ubicacion::Archivo) {
        e.estado = Entrada::Fallido;
        return nullptr;
    }
    // Donde dice la tabla, corrido por la basura de delante, y donde lo halle el escaneo.
    uint64_t intentos[3] = {e.ub.pos};
    std::size_t num_intentos = 1;
    if (base) intentos[num_intentos++] = e.ub.pos + base;
    // El mensaje de «no encontrado» sólo se escribe si hace falta.
    std::optional<Resultado<Indirecto>> hallado;
    bool del_escaneo = false;
    for (std::size_t i = 0;; ++i) {
        if (i == num_intentos) {
            // Último recurso: buscar "N G obj" en el archivo.
            if (num_intentos == std::size(intentos)) break;
            const auto& esc = escanear();
            auto x = esc.find(id.numero);
            if (x == esc.end() || std::find(intentos, intentos + num_intentos, x->second.first) !=
                                      intentos + num_intentos)
                break;
            intentos[num_intentos++] = x->second.first;
            del_escaneo = true;
        }
        auto ri = analizar_indirecto(this, dueno, fuente, intentos[i]);
        if (ri && ri->id.numero == id.numero) {
            if (i > 0) reparado = true;
            if (del_escaneo) hallado_fuera = true;
            hallado = std::move(ri);
            break;
        }
        if (!ri && i == 0) hallado = std::move(ri);
    }
    if (!hallado) hallado = fallo("objeto {} no encontrado", id.numero);
    Resultado<Indirecto>& r = *hallado;
    if (!r) {
        e.estado = Entrada::Fallido;
        e.error = r.error().texto();
        return nullptr;
    }
    if (r->hondo) {
        e.estado = Entrada::Fallido;
        e.error = formatear("objeto {} {}: anidamiento de arrays o diccionarios de más de {} niveles",
                            id.numero, id.generacion, detalle::kProfundidadMaxima);
        e.crudo = r->crudo;
        e.crudo_envuelto = false;
        e.hondo = true;
        return nullptr;
    }
    if (op.descifrador && !(id_encrypt && *id_encrypt == id)) {
        bool es_xref = false;
        if (auto* d = r->obj.como_diccionario()) es_xref = d->es_tipo("XRef");
        if (!es_xref) {
            std::string error;
            if (!descifrar_cadenas(r->obj, *op.descifrador, id, 0, error)) {
                e.estado = Entrada::Fallido;
                e.error = error;
                return nullptr;
            }
            if (auto* f = r->obj.como_flujo()) {
                auto dd = op.descifrador->flujo(id, f->dic, f->datos.vista());
                if (!dd) {
                    e.estado = Entrada::Fallido;
                    e.error = dd.error().texto();
                    return nullptr;
                }
                f->datos = Bytes(std::move(*dd));
            }
        }
        r->limpio = false;
    }
    e.obj = std::make_unique<Objeto>(std::move(r->obj));
    if (r->limpio) e.crudo = r->crudo;
    e.crudo_envuelto = false;
    e.estado = Entrada::Leido;
    return e.obj.get();
}

// ---------------------------------------------------------------------------------------
// Bytes sin analizar

namespace {

// Posición tras "N G obj" en `pos` (el número del objeto y cualquier generación), como lo lee
// analizar_indirecto; nada si ahí no empieza ese objeto.
std::optional<std::size_t> tras_cabecera(std::string_view fuente, uint64_t pos, uint32_t numero) {
    if (pos >= fuente.size()) return std::nullopt;
    std::string_view d = fuente.substr(static_cast<std::size_t>(pos));
    std::size_t i = 0;
    auto entero = [&](uint64_t& v) {
        std::size_t ini = i;
        v = 0;
        while (i < d.size() && d[i] >= '0' && d[i] <= '9' && i - ini < 12) v = v * 10 + uint64_t(d[i++] - '0');
        return i > ini && i - ini < 12 && (i == d.size() || !detalle::es_regular(static_cast<unsigned char>(d[i])));
    };
    auto blancos = [&] {
        std::size_t ini = i;
        while (i < d.size() && detalle::es_blanco(static_cast<unsigned char>(d[i]))) ++i;
        return i > ini;
    };
    uint64_t num = 0, gen = 0;
    if (!entero(num) || num != numero || !blancos() || !entero(gen) || gen > 0xFFFF || !blancos()) return std::nullopt;
    if (!sigue_palabra(d, i, "obj")) return std::nullopt;
    return static_cast<std::size_t>(pos) + i + 3;
}

}  // namespace

std::optional<std::string_view> Documento::texto_sin_analizar(IdObjeto id) const {
    const auto* n = d_->tabla.nodo(id);
    if (!n || n->second.estado != Entrada::SinLeer) return std::nullopt;
    const Ubicacion& ub = n->second.ub;
    if (ub.tipo == Ubicacion::EnFlujo) {
        const FlujoObjetos& fo = contenedor(*d_, static_cast<uint32_t>(ub.pos));
        if (!fo.datos || ub.indice >= fo.objetos.size() || fo.objetos[ub.indice].first != id.numero)
            return std::nullopt;
        return std::string_view(*fo.datos).substr(fo.objetos[ub.indice].second);
    }
    if (ub.tipo != Ubicacion::Archivo) return std::nullopt;
    auto tras = tras_cabecera(d_->fuente, ub.pos, id.numero);
    if (!tras) return std::nullopt;
    return d_->fuente.substr(*tras);
}

bool Documento::objetos_fuera_de_sitio() const {
    const Interno& in = *d_;
    if (in.hallado_fuera) return true;
    for (const auto& [numero, pos] : in.origen) {
        if (tras_cabecera(in.fuente, pos, numero) || (in.base && tras_cabecera(in.fuente, pos + in.base, numero)))
            continue;
        // Solo cuenta lo que sí está en otro sitio: lo que no está en ninguno nadie lo ve.
        const auto& esc = in.escanear();
        auto x = esc.find(numero);
        if (x == esc.end()) continue;
        // El flujo de referencias cruzadas mal apuntado no le hace falta a nadie.
        auto r = analizar_indirecto(nullptr, nullptr, in.fuente, x->second.first);
        const Diccionario* d = r ? r->obj.como_diccionario() : nullptr;
        if (!d || !d->es_tipo("XRef")) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Carga

namespace {

struct EntradaXref {
    uint32_t numero;
    uint16_t gen;
    Ubicacion ub;
};

using Seccion = std::vector<EntradaXref>;

bool por_numero(const EntradaXref& a, const EntradaXref& b) { return a.numero < b.numero; }

// Índices i de una subsección que empieza en el número ini (no negativo) con un número ini + i
// de objeto válido (1 .. 2^32-1): de la primera a la última, las dos incluidas.
struct Validos {
    int64_t primero, ultimo;
    explicit Validos(int64_t ini) : primero(ini == 0 ? 1 : 0), ultimo(ini > 0xFFFFFFFFll ? -1 : 0xFFFFFFFFll - ini) {}
    bool contiene(int64_t i) const { return i >= primero && i <= ultimo; }
};

// Los 8 bytes desde p como un entero, el primero en el byte más bajo.
inline uint64_t ocho_bytes(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
    return v;
}

Resultado<Seccion> leer_flujo_xref(const Documento& doc, const Documento::Interno& in,
                                   std::size_t pos, Diccionario& trailer) {
    auto r = analizar_indirecto(nullptr, in.dueno, in.fuente, pos);
    if (!r) return std::unexpected(std::move(r).error());
    Flujo* f = r->obj.como_flujo();
    if (!f || !(f->dic.es_tipo("XRef") || f->dic.contiene("W")))
        return fallo("el objeto del desplazamiento {} no es un flujo de referencias cruzadas", pos);
    auto datos = doc.datos_planos(*f, std::min<std::size_t>(in.op.limite_inflado, std::size_t{1} << 30));
    if (!datos) return con_contexto(std::move(datos).error(), "flujo de referencias cruzadas");
    const Objeto* w = f->dic.obtener("W");
    if (!w || !w->como_array() || w->como_array()->size() < 3) return fallo("/W no válido");
    int anchos[3];
    for (int i = 0; i < 3; ++i) {
        auto v = (*w->como_array())[i].como_entero();
        if (!v || *v < 0 || *v > 8) return fallo("/W no válido");
        anchos[i] = static_cast<int>(*v);
    }
    const std::size_t fila = anchos[0] + anchos[1] + anchos[2];
    if (fila == 0) return fallo("/W no válido");
    std::vector<std::pair<int64_t, int64_t>> rangos;
    if (const Objeto* idx = f->dic.obtener("Index"); idx && idx->como_array()) {
        const Array& a = *idx->como_array();
        for (std::size_t i = 0; i + 1 < a.size(); i += 2)
            rangos.push_back({a[i].como_entero().value_or(0), a[i + 1].como_entero().value_or(0)});
    } else {
        int64_t size = 0;
        if (auto* s = f->dic.obtener("Size")) size = s->como_entero().value_or(0);
        rangos.push_back({0, size});
    }
    Seccion sec;
    const std::string& d = *datos;
    // Una entrada por fila como mucho, aunque /Size o /Index digan más.
    sec.reserve(d.size() / fila);
    // Campo k de la fila: sus anchos[k] bytes, el más alto primero; sin bytes, vale 1 el tipo
    // y 0 los demás. Si la fila cabe en 8 bytes y quedan 8 que leer, la fila va en lo alto de
    // un entero y cada campo sale con dos desplazamientos y una máscara (0 si no tiene bytes).
    struct Campo {
        int desde, izq, der;
        uint64_t mascara, defecto;
    } campos[3];
    for (int k = 0, desde = 0; k < 3; desde += anchos[k], ++k)
        campos[k] = {desde, (8 * desde) & 63, (64 - 8 * anchos[k]) & 63, anchos[k] ? ~uint64_t{0} : 0,
                     k == 0 && anchos[0] == 0 ? 1u : 0u};
    const unsigned char* actual = reinterpret_cast<const unsigned char*>(d.data());  // fila
    const unsigned char* const fin = actual + d.size();
    auto campo = [&](int k, uint64_t x) {
        const Campo& c = campos[k];
        if (fila <= 8 && fin - actual >= 8) return (((x << c.izq) >> c.der) & c.mascara) | c.defecto;
        uint64_t v = c.defecto;
        for (int i = 0; i < anchos[k]; ++i) v = (v << 8) | actual[c.desde + i];
        return v;
    };
    std::size_t quedan = d.size() / fila;  // filas enteras sin leer
    for (auto [ini, cuenta] : rangos) {
        if (ini < 0 || cuenta < 0) continue;
        const Validos validos(ini);
        for (int64_t i = 0; i < cuenta && quedan > 0; ++i, --quedan, actual += fila) {
            const uint64_t x = fin - actual >= 8 ? std::byteswap(ocho_bytes(reinterpret_cast<const char*>(actual))) : 0;
            const uint64_t tipo = campo(0, x), b = campo(1, x), c = campo(2, x);
            if (!validos.contiene(i)) continue;
            Ubicacion ub;
            uint16_t gen = 0;
            if (tipo == 0) {
                ub.tipo = Ubicacion::Libre;
                gen = static_cast<uint16_t>(std::min<uint64_t>(c, 0xFFFF));
            } else if (tipo == 1) {
                if (c > 0xFFFF || b == 0) continue;
                gen = static_cast<uint16_t>(c);
                ub = {Ubicacion::Archivo, b, 0};
            } else if (tipo == 2) {
                if (b > 0xFFFFFFFFull || c > 0xFFFFFFFFull) continue;
                ub = {Ubicacion::EnFlujo, b, static_cast<uint32_t>(c)};
            } else {
                continue;
            }
            sec.push_back(EntradaXref{static_cast<uint32_t>(ini + i), gen, ub});
        }
    }
    f->dic.quitar("Length");
    trailer = std::move(f->dic);
    return sec;
}

// ¿Son cifras decimales los 16 bytes de dos ocho_bytes()? Cada uno entre '0' y '9': nibble
// alto 3, y sumarle 6 no lo pasa de 0x39.
inline bool son_cifras(uint64_t a, uint64_t b) {
    auto marca = [](uint64_t v) {
        return ((v & 0xF0F0F0F0F0F0F0F0ull) | (((v + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
               0x3333333333333333ull;
    };
    return (marca(a) | marca(b)) == 0;
}

// Valor de las 8 cifras decimales de ocho_bytes(), de una vez.
inline uint64_t ocho_cifras(uint64_t v) {
    v -= 0x3030303030303030ull;
    v = v * 10 + (v >> 8);  // parejas de cifras
    v = (((v & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
         (((v >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
        32;
    return v;
}

// ¿Es q[0..17] una entrada canónica "oooooooooo ggggg n" (o "f")? Su desplazamiento y su
// generación. "oooooooo" y "oo ggggg" son dos tandas de 8 cifras, con un '0' en vez del
// blanco del medio en la segunda: las 2 últimas del desplazamiento y la generación.
inline bool entrada_canonica(const char* q, uint64_t& off, uint64_t& gen) {
    if (q[10] != ' ' || q[16] != ' ' || (q[17] | 8) != 'n') return false;  // 'f' | 8 == 'n'
    const uint64_t alto = ocho_bytes(q);
    const uint64_t bajo = (ocho_bytes(q + 8) & ~(uint64_t{0xFF} << 16)) | (uint64_t{'0'} << 16);
    if (!son_cifras(alto, bajo)) return false;
    const uint64_t a8 = ocho_cifras(alto), b8 = ocho_cifras(bajo);
    off = a8 * 100 + b8 / 1000000;
    gen = b8 % 1000000;
    return true;
}

// Anota desde p las entradas canónicas seguidas de dos blancos justos ("\r\n", " \n"), de 20
// en 20 bytes, de la i hasta `cuenta` o la primera que no sea así. Cuántas leyó; p queda tras
// la última.
template <class Anotar>
int64_t seguidas(const char* c, std::size_t n, std::size_t& p, int64_t i, int64_t cuenta, Anotar& anotar) {
    std::size_t q = p;
    int64_t k = i;
    for (uint64_t off, gen; k < cuenta && q + 20 <= n; ++k, q += 20) {
        if (!detalle::es_blanco(static_cast<unsigned char>(c[q + 18])) ||
            !detalle::es_blanco(static_cast<unsigned char>(c[q + 19])) || !entrada_canonica(c + q, off, gen))
            break;
        anotar(k, static_cast<int64_t>(off), static_cast<int64_t>(gen), c[q + 17] == 'f');
    }
    p = q;
    return k - i;
}

Resultado<Seccion> leer_tabla_clasica(const Documento::Interno& in, std::size_t pos,
                                      Diccionario& trailer) {
    std::string_view d = in.fuente;
    Lexico lx(d, pos);
    Token t = lx.siguiente();
    if (t.tipo != Tok::Palabra || t.texto != "xref") return fallo("falta «xref»");
    Seccion sec;
    for (;;) {
        Token a = lx.siguiente();
        if (a.tipo == Tok::Palabra && a.texto == "trailer") break;
        Token b = lx.siguiente();
        if (a.tipo != Tok::Entero || b.tipo != Tok::Entero || a.entero < 0 || b.entero < 0)
            return fallo("tabla de referencias cruzadas dañada");
        const int64_t ini = a.entero, cuenta = b.entero;
        // Sitio para las entradas que caben en lo que queda del archivo, no para las que
        // diga la cabecera.
        std::size_t p = lx.pos();
        std::size_t caben = sec.size() + std::min<uint64_t>(cuenta, (d.size() - p) / 19 + 1);
        if (caben > sec.capacity()) sec.reserve(std::max(caben, 2 * sec.capacity()));
        // La entrada i: sin número válido, con la generación fuera de rango o en uso sin
        // desplazamiento, no cuenta.
        const Validos validos(ini);
        auto anotar = [&](int64_t i, int64_t off, int64_t gen, bool libre) {
            if (!validos.contiene(i) || gen < 0 || gen > 0xFFFF || (!libre && off <= 0)) return;
            sec.push_back(EntradaXref{static_cast<uint32_t>(ini + i), static_cast<uint16_t>(gen),
                                      libre ? Ubicacion{Ubicacion::Libre, 0, 0}
                                            : Ubicacion{Ubicacion::Archivo, static_cast<uint64_t>(off), 0}});
        };
        const char* c = d.data();
        const std::size_t n = d.size();
        for (int64_t i = 0; i < cuenta; ++i) {
            while (p < n && detalle::es_blanco(static_cast<unsigned char>(c[p]))) ++p;
            if (p < n && c[p] == '%') {
                lx.ir(p);
                lx.saltar_blancos();
                p = lx.pos();
            }
            // Vías rápidas: las entradas canónicas de 20 bytes que vengan seguidas, o una de 18
            // sin nada pegado detrás.
            if (int64_t k = seguidas(c, n, p, i, cuenta, anotar)) {
                i += k - 1;
                continue;
            }
            uint64_t off, gen;
            if (p + 18 <= n && (p + 18 == n || !detalle::es_regular(static_cast<unsigned char>(c[p + 18]))) &&
                entrada_canonica(c + p, off, gen)) {
                anotar(i, static_cast<int64_t>(off), static_cast<int64_t>(gen), c[p + 17] == 'f');
                p += 18;
                continue;
            }
            lx.ir(p);
            Token o = lx.siguiente();
            Token g = lx.siguiente();
            Token k = lx.siguiente();
            p = lx.pos();
            if (o.tipo != Tok::Entero || g.tipo != Tok::Entero || k.tipo != Tok::Palabra ||
                (k.texto != "n" && k.texto != "f"))
                return fallo("entrada dañada en la tabla de referencias cruzadas");
            anotar(i, o.entero, g.entero, k.texto == "f");
        }
        lx.ir(p);
    }
    auto tr = detalle::leer_objeto(lx);
    if (!tr || !tr->como_diccionario() || !tr->es_diccionario())
        return fallo("trailer dañado");
    trailer = std::move(*tr->como_diccionario());
    return sec;
}

// Por número, sin cambiar el orden de las entradas de un mismo número.
void ordenar(Seccion& s) {
    if (!std::is_sorted(s.begin(), s.end(), por_numero)) std::stable_sort(s.begin(), s.end(), por_numero);
}

// Dentro de una sección, la última entrada de un número es la que vale: la deja ordenada
// por número, con una entrada por número.
void normalizar(Seccion& s) {
    // Casi siempre van ya en orden y sin repetir.
    if (std::adjacent_find(s.begin(), s.end(), [](const EntradaXref& a, const EntradaXref& b) {
            return a.numero >= b.numero;
        }) == s.end())
        return;
    ordenar(s);
    std::size_t k = 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i + 1 == s.size() || s[i + 1].numero != s[i].numero) s[k++] = s[i];
    s.resize(k);
}

// Archivo híbrido: las entradas del flujo /XRefStm completan la tabla. Por número vale la
// última entrada en uso de la tabla; si no hay, la primera del flujo; si tampoco, la última
// libre de la tabla. Las dos ordenadas por número (sin perder el orden de cada número).
Seccion unir_hibrida(const Seccion& tabla, const Seccion& flujo) {
    Seccion r;
    r.reserve(tabla.size() + flujo.size());
    constexpr uint64_t kFin = uint64_t{1} << 32;
    std::size_t i = 0, j = 0;
    while (i < tabla.size() || j < flujo.size()) {
        const uint64_t n = std::min(i < tabla.size() ? tabla[i].numero : kFin,
                                    j < flujo.size() ? flujo[j].numero : kFin);
        const EntradaXref *en_uso = nullptr, *libre = nullptr, *del_flujo = nullptr;
        for (; i < tabla.size() && tabla[i].numero == n; ++i)
            (tabla[i].ub.tipo == Ubicacion::Libre ? libre : en_uso) = &tabla[i];
        if (j < flujo.size() && flujo[j].numero == n) del_flujo = &flujo[j];
        while (j < flujo.size() && flujo[j].numero == n) ++j;
        r.push_back(en_uso ? *en_uso : del_flujo ? *del_flujo : *libre);
    }
    return r;
}

// Une las secciones leídas, cada una ya normalizada y puestas de la más nueva a la más
// vieja (los tramos [cortes[k], cortes[k+1]) de `todas`), en las entradas en uso que valen,
// ordenadas y una por número: la de la sección más nueva que lo tenga en uso.
Seccion unir_secciones(Seccion todas, std::vector<std::size_t> cortes) {
    auto libre = [](const EntradaXref& e) { return e.ub.tipo == Ubicacion::Libre; };
    if (cortes.size() <= 2) {
        std::erase_if(todas, libre);
        return todas;
    }
    // Mezcla de dos en dos tramos seguidos: con el mismo número, delante la sección más nueva.
    while (cortes.size() > 2) {
        std::vector<std::size_t> c{0};
        for (std::size_t k = 0; k + 1 < cortes.size(); k += 2) {
            if (k + 2 < cortes.size()) {
                std::inplace_merge(todas.begin() + cortes[k], todas.begin() + cortes[k + 1],
                                   todas.begin() + cortes[k + 2], por_numero);
                c.push_back(cortes[k + 2]);
            } else {
                c.push_back(cortes[k + 1]);
            }
        }
        cortes = std::move(c);
    }
    // Las entradas libres no ocultan las de secciones anteriores (como hacen los lectores
    // habituales): así no se pierden objetos que algo sigue usando. Solo la más nueva, si es
    // de la generación siguiente, que es como se borra un objeto al actualizar.
    std::size_t k = 0;
    for (std::size_t i = 0; i < todas.size();) {
        std::size_t f = i + 1;
        while (f < todas.size() && todas[f].numero == todas[i].numero) ++f;
        std::optional<uint16_t> gen_libre;
        for (std::size_t j = i; j < f; ++j) {
            const EntradaXref e = todas[j];
            if (libre(e)) {
                if (!gen_libre) gen_libre = e.gen;
            } else if (!gen_libre || *gen_libre != e.gen + 1u) {
                todas[k++] = e;
                break;
            }
        }
        i = f;
    }
    todas.resize(k);
    return todas;
}

// Lee las referencias cruzadas desde startxref siguiendo /Prev. Falso si no hay nada útil.
bool leer_xref(Documento& doc, Documento::Interno& in, Seccion& todo) {
    std::string_view d = in.fuente;
    std::size_t sx = std::string_view::npos;
    std::size_t desde = d.size() > 4096 ? d.size() - 4096 : 0;
    for (;;) {
        std::size_t q = buscar(d, "startxref", desde);
        if (q == std::string_view::npos) break;
        sx = q;
        desde = q + 9;
    }
    if (sx == std::string_view::npos) {
        // Quizá muy antes del final.
        std::size_t q = buscar_atras(d, "startxref");
        if (q == std::string_view::npos) return false;
        sx = q;
    }
    Lexico lx(d, sx + 9);
    Token t = lx.siguiente();
    if (t.tipo != Tok::Entero || t.entero < 0) return false;
    std::vector<uint64_t> pendientes{static_cast<uint64_t>(t.entero)};
    in.startxref = static_cast<uint64_t>(t.entero);
    in.xref_integra = in.base == 0;
    std::unordered_set<uint64_t> vistos;
    Seccion todas;
    std::vector<std::size_t> cortes{0};
    bool primero = true, bucle = false;
    int secciones = 0;
    while (!pendientes.empty() && secciones < kMaxSecciones) {
        uint64_t pos = pendientes.back();
        pendientes.pop_back();
        // Un /Prev que vuelve a una sección ya leída: tabla dañada, mejor reconstruir (con
        // lo leído hasta aquí como tabla previa).
        if (!vistos.insert(pos).second) {
            bucle = true;
            break;
        }
        ++secciones;
        Diccionario tr;
        Resultado<Seccion> sec = fallo("");
        for (uint64_t p : {pos, pos + in.base}) {
            if (p >= d.size()) continue;
            if (p != pos) in.xref_integra = false;
            Lexico l2(d, p);
            l2.saltar_blancos();
            if (sigue_palabra(d, l2.pos(), "xref"))
                sec = leer_tabla_clasica(in, l2.pos(), tr);
            else
                sec = leer_flujo_xref(doc, in, l2.pos(), tr);
            if (sec) {
                if (primero) doc.forma_xref = sigue_palabra(d, l2.pos(), "xref") ? FormaXref::Clasica : FormaXref::Flujo;
                break;
            }
            if (!in.base) break;
        }
        if (!sec) {
            if (primero) return false;
            in.xref_integra = false;
            continue;
        }
        Seccion s = std::move(*sec);
        // Archivo híbrido: las entradas del flujo /XRefStm completan la tabla.
        if (const Objeto* xs = tr.obtener("XRefStm")) {
            in.xref_integra = false;
            if (auto v = xs->como_entero(); v && *v > 0 && !vistos.contains(*v)) {
                Diccionario tr2;
                auto s2 = leer_flujo_xref(doc, in, static_cast<std::size_t>(*v), tr2);
                if (s2) {
                    ordenar(s);
                    ordenar(*s2);
                    s = unir_hibrida(s, *s2);
                }
            }
        }
        normalizar(s);
        if (todas.empty()) todas = std::move(s);
        else todas.insert(todas.end(), s.begin(), s.end());
        cortes.push_back(todas.size());
        if (primero) {
            doc.trailer = tr;
        } else {
            for (const auto& [k, v] : tr)
                if (!doc.trailer.contiene(k) && k != "Prev" && k != "XRefStm") doc.trailer.fijar(k, v);
        }
        primero = false;
        in.secciones_xref = secciones;
        if (const Objeto* pv = tr.obtener("Prev"))
            if (auto v = pv->como_entero(); v && *v >= 0) pendientes.push_back(static_cast<uint64_t>(*v));
    }
    todo = unir_secciones(std::move(todas), std::move(cortes));
    return !primero && !bucle;
}

// Llena la tabla de objetos (vacía) con entradas en uso ordenadas, una por número.
void tabla_desde(Documento::Interno& in, const Seccion& todo) {
    in.tabla.clear();
    in.origen.clear();
    in.en_flujo.clear();
    if (todo.empty()) return;
    // Ranuras para los números no muy dispersos; los demás van al mapa de la tabla.
    const std::size_t tope = 2 * todo.size() + 1024;
    auto fin = std::upper_bound(todo.begin(), todo.end(), tope,
                                [](std::size_t n, const EntradaXref& e) { return n < e.numero; });
    if (fin != todo.begin()) in.tabla.preparar(std::prev(fin)->numero);
    in.origen.reserve(todo.size());
    for (const EntradaXref& e : todo) {
        in.tabla.anadir_al_final(IdObjeto{e.numero, e.gen}).ub = e.ub;
        if (e.ub.tipo == Ubicacion::Archivo) {
            in.origen.emplace_back(e.numero, e.ub.pos);
        } else if (e.ub.tipo == Ubicacion::EnFlujo) {
            if (in.en_flujo.empty()) in.en_flujo.resize(std::size_t{todo.back().numero} + 1);
            in.en_flujo[e.numero] = true;
        }
    }
}

// Reconstruye la tabla buscando "N G obj" por todo el archivo.
void reconstruir(Documento& doc, Documento::Interno& in, const Seccion& previa) {
    in.escaneo.reset();
    in.flujos.clear();
    const auto& esc = in.escanear();
    Seccion todo;
    todo.reserve(esc.size());
    for (const auto& [n, pg] : esc) todo.push_back(EntradaXref{n, pg.second, {Ubicacion::Archivo, pg.first, 0}});
    std::sort(todo.begin(), todo.end(), por_numero);
    tabla_desde(in, todo);
    // Objetos de los flujos de objetos que no están sueltos en el archivo.
    std::map<uint32_t, EntradaXref> extra;
    Diccionario trailer_xref;
    std::vector<IdObjeto> tapados;  // flujos de referencias leídos por su número
    const Objeto* catalogo = nullptr;
    IdObjeto id_catalogo{};
    for (auto& [id, e] : in.tabla) {
        const Objeto* o = in.leer(id, e);
        if (!o) continue;
        const Diccionario* d = o->como_diccionario();
        if (!d) continue;
        if (o->es_flujo() && d->es_tipo("ObjStm")) {
            const FlujoObjetos& fo = contenedor(in, id.numero);
            for (std::size_t k = 0; k < fo.objetos.size(); ++k) {
                uint32_t n = fo.objetos[k].first;
                if (n && !esc.contains(n))
                    extra[n] = EntradaXref{n, 0, {Ubicacion::EnFlujo, id.numero, static_cast<uint32_t>(k)}};
            }
        } else if (o->es_flujo() && d->es_tipo("XRef")) {
            if (d->contiene("Root")) trailer_xref = *d;
            tapados.push_back(id);
        } else if (d->es_tipo("Catalog")) {
            catalogo = o;
            id_catalogo = id;
        }
    }
    // Un flujo de referencias con el número de otro objeto de antes (el escaneo se queda con el
    // último) no lo tapa: nadie se refiere a él, y al objeto sí.
    for (IdObjeto id : tapados) {
        auto pr = in.escaneo_previos.find(id.numero);
        if (pr == in.escaneo_previos.end()) continue;
        for (auto it = pr->second.rbegin(); it != pr->second.rend(); ++it) {
            auto r = analizar_indirecto(&in, in.dueno, in.fuente, it->first);
            const Diccionario* d = r && r->id.numero == id.numero ? r->obj.como_diccionario() : nullptr;
            if (!r || r->id.numero != id.numero || (d && r->obj.es_flujo() && d->es_tipo("XRef"))) continue;
            in.tabla.erase(in.tabla.find(id));
            Entrada en;
            en.ub = {Ubicacion::Archivo, it->first, 0};
            in.tabla.emplace(IdObjeto{id.numero, it->second}, std::move(en));
            auto o = std::lower_bound(in.origen.begin(), in.origen.end(), std::pair<uint32_t, uint64_t>{id.numero, 0});
            if (o != in.origen.end() && o->first == id.numero) o->second = it->first;
            (*in.escaneo)[id.numero] = *it;
            break;
        }
    }
    for (const EntradaXref& e : previa)
        if (e.ub.tipo == Ubicacion::EnFlujo && !esc.contains(e.numero) && !extra.contains(e.numero))
            extra[e.numero] = e;
    for (auto& [n, e] : extra) {
        Entrada en;
        en.ub = e.ub;
        in.tabla.emplace(IdObjeto{n, 0}, std::move(en));
    }
    if (!extra.empty()) {
        in.en_flujo.resize(std::size_t{in.tabla.rbegin()->first.numero} + 1);
        for (const auto& [n, e] : extra) in.en_flujo[n] = true;
    }
    // Trailer: el último "trailer" con un /Root que lleve a un diccionario.
    auto root_vale = [&](const Diccionario& t) {
        const Objeto* r = t.obtener("Root");
        return r && r->como_referencia() && doc.diccionario(*r);
    };
    if (root_vale(doc.trailer)) return;
    std::string_view d = in.fuente;
    std::size_t p = d.size();
    for (int candidatos = 0; p > 0 && candidatos < 64; ++candidatos) {
        std::size_t q = buscar_atras(d, "trailer", p - 1);
        if (q == std::string_view::npos) break;
        Lexico lx(d, q + 7);
        auto t = detalle::leer_objeto(lx);
        if (t && t->es_diccionario() && root_vale(*t->como_diccionario())) {
            doc.trailer = std::move(*t->como_diccionario());
            return;
        }
        p = q;
    }
    if (root_vale(trailer_xref)) {
        doc.trailer = std::move(trailer_xref);
        for (const char* k : {"Type", "W", "Index", "Filter", "DecodeParms", "Length", "Prev"})
            doc.trailer.quitar(k);
        return;
    }
    if (catalogo) {
        doc.trailer.fijar("Root", Objeto(id_catalogo));
    }
}

}  // namespace

Resultado<Documento> cargar(std::shared_ptr<const std::string> bytes, const OpcionesCarga& op) {
    if (!bytes) return fallo("no hay datos");
    std::string_view v = *bytes;
    return cargar_memoria(std::move(bytes), v, op);
}

Resultado<Documento> cargar_memoria(std::shared_ptr<const void> dueno, std::string_view bytes,
                                    const OpcionesCarga& op) {
    Documento doc;
    Documento::Interno& in = doc.interno();
    in.dueno = std::move(dueno);
    in.fuente = bytes;
    in.op = op;
    if (in.op.limite_inflado == 0) in.op.limite_inflado = std::size_t{1} << 31;
    std::string_view d = in.fuente;
    std::size_t cab = d.substr(0, 1024).find("%PDF-");
    if (cab != std::string_view::npos) {
        in.base = cab;
        std::size_t i = cab + 5, f = i;
        while (f < d.size() && f - i < 8 && ((d[f] >= '0' && d[f] <= '9') || d[f] == '.')) ++f;
        if (f > i) doc.version = std::string(d.substr(i, f - i));
        // Comentario binario: la línea siguiente si empieza por % y lleva bytes altos.
        std::size_t eol = d.find_first_of("\r\n", f);
        if (eol != std::string_view::npos) {
            std::size_t l = eol;
            while (l < d.size() && (d[l] == '\r' || d[l] == '\n')) ++l;
            if (l < d.size() && d[l] == '%') {
                std::size_t fin = d.find_first_of("\r\n", l);
                if (fin == std::string_view::npos) fin = d.size();
                std::string_view linea = d.substr(l, std::min<std::size_t>(fin - l, 64));
                if (std::any_of(linea.begin(), linea.end(),
                                [](char c) { return static_cast<unsigned char>(c) >= 128; }))
                    doc.comentario_binario = std::string(linea);
            }
        }
    } else if (d.find("obj") == std::string_view::npos) {
        return fallo("no es un archivo PDF (falta la cabecera %PDF-)");
    }
    Seccion todo;
    bool ok = leer_xref(doc, in, todo);
    if (ok) tabla_desde(in, todo);
    if (!ok || !doc.catalogo()) {
        in.xref_integra = false;
        Diccionario conservado = doc.trailer;
        reconstruir(doc, in, todo);
        if (!doc.catalogo()) {
            if (in.tabla.empty()) return fallo("el archivo no contiene objetos PDF");
            // Un catálogo que no se pudo leer entero lo dice.
            if (const Objeto* raiz = doc.trailer.obtener("Root"))
                if (auto id = raiz->como_referencia())
                    if (auto it = in.tabla.find(*id); it != in.tabla.end() && it->second.hondo)
                        return fallo("no se puede leer el catálogo del documento (/Root): {}", it->second.error);
            return fallo("no se encuentra el catálogo del documento (/Root)");
        }
        // Lo que el trailer original decía de más (Info, ID, Encrypt) se conserva.
        for (const auto& [k, v] : conservado)
            if (!doc.trailer.contiene(k) && k != "Prev" && k != "XRefStm" && k != "W" &&
                k != "Index" && k != "Type" && k != "Filter" && k != "DecodeParms")
                doc.trailer.fijar(k, v);
    }
    doc.max_id = in.tabla.empty() ? 0 : in.tabla.rbegin()->first.numero;
    if (const Objeto* e = doc.trailer.obtener("Encrypt")) {
        in.cifrado = !e->es_nulo();
        if (auto r = e->como_referencia()) in.id_encrypt = *r;
        // Un /Encrypt que lleva a un objeto que no existe, o a algo que no es un diccionario, no
        // cifra nada (así lo leen los demás lectores). Uno que existe y no se puede leer sí cuenta.
        auto r = e->como_referencia();
        const Objeto* o = r ? doc.objeto(*r) : e;
        if (in.cifrado && ((r && !doc.existe(*r)) || (o && !o->como_diccionario()))) {
            doc.trailer.quitar("Encrypt");
            in.cifrado = false;
            in.id_encrypt.reset();
        }
    }
    return doc;
}

Resultado<Documento> cargar(std::string_view bytes, const OpcionesCarga& op) {
    return cargar(std::make_shared<const std::string>(bytes), op);
}

Resultado<Documento> cargar_archivo(const std::string& ruta, const OpcionesCarga& op) {
    auto a = abrir_para_leer(ruta);
    if (!a) return fallo("no se pudo abrir {}: {}", ruta, a.error().texto());
    std::size_t tam = static_cast<std::size_t>(a->tam());
    if (tam == 0) return cargar(std::string_view());
    void* p = ::mmap(nullptr, tam, PROT_READ, MAP_PRIVATE, a->fd(), 0);
    if (p == MAP_FAILED) return fallo("no se pudo proyectar {}: {}", ruta, std::strerror(errno));
    std::shared_ptr<const void> dueno(p, [tam](const void* q) { ::munmap(const_cast<void*>(q), tam); });
    return cargar_memoria(std::move(dueno), std::string_view(static_cast<const char*>(p), tam), op);
}

}  // namespace brevian::pdf
