#include "motor/servicios/optimizar.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <deque>
#include <future>
#include <cmath>
#include <memory>
#include <set>

#include <zlib.h>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor::optimizar {

namespace {

using pdf::Diccionario;
using pdf::Documento;
using pdf::IdObjeto;
using pdf::Objeto;

constexpr uint32_t kProfundidadMaxima = 12;
// Eslabones Parent que se siguen al buscar MediaBox o Resources heredados.
constexpr int kMaxAncestros = 64;
// Tope de bytes al decodificar un flujo de contenido.
constexpr std::size_t kLimiteContenido = std::size_t{128} << 20;
// Operaciones que el recorrido de posiciones visita en total: las formas anidadas que se
// dibujan muchas veces unas a otras crecen de forma exponencial.
constexpr uint64_t kPresupuestoOperaciones = 20'000'000;
// Bytes de contenido que el recorrido lee en total, y los de formas que guarda ya inflados.
constexpr uint64_t kPresupuestoBytes = uint64_t{1} << 30;
constexpr std::size_t kLimiteCacheFormas = std::size_t{64} << 20;
// Imágenes que se procesan a la vez.
constexpr std::size_t kImagenesEnVuelo = 3;

const Objeto* resolver(const Documento& doc, const Objeto* o) {
    return o ? doc.resolver(*o) : nullptr;
}


// Entero sin signo de 32 bits a partir de un número PDF: negativo 0, enorme el máximo.
std::optional<uint32_t> a_u32(const Objeto* o) {
    if (!o || !o->es_numero()) return std::nullopt;
    double v = *o->como_numero();
    if (std::isnan(v) || v <= 0) return 0u;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// Redondeo a entero de un valor positivo, con mínimo y sin desbordes (NaN da el mínimo).
uint32_t redondear(double v, uint32_t minimo) {
    if (!(v >= minimo)) return minimo;
    if (v >= 2147483647.0) return 2147483647u;
    return static_cast<uint32_t>(std::lround(v));
}

// Valor de una clave en la página o en sus antepasados (solo por referencias en Parent).
// acepta decide si el valor encontrado sirve; si no, se sigue con el padre.
template <class F>
const Objeto* heredado(const Documento& doc, IdObjeto pagina, std::string_view clave, F acepta) {
    std::set<IdObjeto> vistos;
    std::optional<IdObjeto> actual = pagina;
    for (int i = 0; actual && i < kMaxAncestros; ++i) {
        if (!vistos.insert(*actual).second) return nullptr;
        const Diccionario* d = doc.diccionario(*actual);
        if (!d) return nullptr;
        if (const Objeto* v = d->obtener(clave)) {
            const Objeto* r = doc.resolver(*v);
            if (r && acepta(*r)) return r;
        }
        const Objeto* padre = d->obtener("Parent");
        actual = padre ? padre->como_referencia() : std::nullopt;
    }
    return nullptr;
}

const Diccionario* recursos_de_pagina(const Documento& doc, IdObjeto pagina) {
    const Objeto* r = heredado(doc, pagina, "Resources", [](const Objeto& o) { return o.es_diccionario(); });
    return r ? r->como_diccionario() : nullptr;
}

// Lado mayor de la MediaBox de la página en puntos, o nada.
std::optional<float> lado_de_pagina(const Documento& doc, IdObjeto pagina) {
    const Objeto* caja = heredado(doc, pagina, "MediaBox", [](const Objeto& o) { return o.es_array(); });
    if (!caja) return std::nullopt;
    auto n = numeros_de_array(doc, *caja->como_array());
    if (n.size() != 4) return std::nullopt;
    return std::max(std::fabs(n[2] - n[0]), std::fabs(n[3] - n[1]));
}

// Infla exactamente n bytes en destino. Falso si zlib falla antes de llegar a ellos.
bool inflar_en(std::string_view datos, uint8_t* destino, std::size_t n) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    std::size_t entrada = 0, producido = 0;
    while (producido < n) {
        if (z.avail_in == 0) {
            if (entrada >= datos.size()) break;
            std::size_t trozo = std::min<std::size_t>(datos.size() - entrada, 1u << 30);
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data() + entrada));
            z.avail_in = static_cast<uInt>(trozo);
            entrada += trozo;
        }
        std::size_t hueco = std::min<std::size_t>(n - producido, 1u << 30);
        z.next_out = destino + producido;
        z.avail_out = static_cast<uInt>(hueco);
        int r = inflate(&z, Z_NO_FLUSH);
        producido += hueco - z.avail_out;
        if (r != Z_OK) break;
    }
    inflateEnd(&z);
    return producido == n;
}

// Infla como mucho `necesarios` bytes. Nada si zlib falla antes de llegar a ellos.
std::optional<std::string> inflar_hasta(std::string_view datos, std::size_t necesarios) {
    std::string salida;
    try {
        salida.resize(necesarios);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!inflar_en(datos, reinterpret_cast<uint8_t*>(salida.data()), necesarios)) return std::nullopt;
    return salida;
}

const Diccionario* parametros_de(const Documento& doc, const Diccionario& d) {
    const Objeto* p = resolver(doc, d.obtener("DecodeParms"));
    if (p && p->es_array()) p = p->como_array()->empty() ? nullptr : doc.resolver(p->como_array()->front());
    return p ? p->como_diccionario() : nullptr;
}

int entero_de(const Documento& doc, const Diccionario* d, std::string_view clave, int defecto) {
    if (!d) return defecto;
    const Objeto* v = resolver(doc, d->obtener(clave));
    if (!v || !v->es_numero()) return defecto;
    double x = *v->como_numero();
    if (!(x > -1e9 && x < 1e9)) return defecto;
    return static_cast<int>(x);
}

// Datos de una imagen Flate con predictor: infla las filas justas y lo quita.
std::optional<std::string> datos_flate(std::string_view datos, pdf::ParametrosPredictor p, std::size_t necesarios) {
    if (p.colores < 1 || p.colores > 32 || p.columnas < 1) return std::nullopt;
    if (p.bits_por_componente != 1 && p.bits_por_componente != 2 && p.bits_por_componente != 4 &&
        p.bits_por_componente != 8 && p.bits_por_componente != 16)
        return std::nullopt;
    uint64_t fila = (uint64_t(p.columnas) * p.colores * p.bits_por_componente + 7) / 8;
    uint64_t filas = (necesarios + fila - 1) / fila;
    uint64_t total = filas * (fila + (p.predictor >= 10 ? 1 : 0));
    if (total > (uint64_t{1} << 34)) return std::nullopt;
    auto inflado = inflar_hasta(datos, static_cast<std::size_t>(total));
    if (!inflado) return std::nullopt;
    auto plano = pdf::quitar_predictor(std::move(*inflado), p);
    if (!plano || plano->size() < necesarios) return std::nullopt;
    return std::move(*plano);
}

// Lo que hace falta para decodificar una imagen, ya sacado del documento: se puede
// decodificar en otro hilo.
struct FuenteImagen {
    enum class Tipo { Crudo, Flate, Dct } tipo = Tipo::Crudo;
    uint32_t ancho = 0;
    uint32_t alto = 0;
    uint8_t canales = 0;  // del espacio de color
    pdf::Bytes datos;
    std::optional<pdf::ParametrosPredictor> predictor;
};

struct Decodificada {
    Imagen imagen;  // posiblemente reducida al decodificar (JPEG)
    uint8_t canales_espacio = 0;
    uint32_t ancho_original = 0;
    uint32_t alto_original = 0;
};

// Comprobaciones sobre el diccionario de la imagen; nada si no es decodificable.
std::optional<FuenteImagen> preparar(const Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    if (!o || !o->es_flujo()) return std::nullopt;
    const pdf::Flujo& f = *o->como_flujo();
    const Diccionario& d = f.dic;
    const Objeto* mascara = resolver(doc, d.obtener("ImageMask"));
    if (mascara && mascara->como_bool().value_or(false)) return std::nullopt;
    if (d.contiene("Decode")) return std::nullopt;
    // Una máscara por clave de color compara valores exactos de los píxeles: sobre datos JPEG
    // dejaría motas. Esas imágenes no se tocan.
    if (const Objeto* m = resolver(doc, d.obtener("Mask")); m && m->es_array()) return std::nullopt;
    auto ancho = a_u32(resolver(doc, d.obtener("Width")));
    auto alto = a_u32(resolver(doc, d.obtener("Height")));
    if (!ancho || !alto || *ancho == 0 || *alto == 0) return std::nullopt;
    const Objeto* bpc = resolver(doc, d.obtener("BitsPerComponent"));
    if (bpc && bpc->es_numero() && *bpc->como_numero() != 8.0) return std::nullopt;
    std::optional<uint8_t> canales;
    if (const Objeto* cs = d.obtener("ColorSpace")) canales = canales_de_espacio_color(doc, cs);
    else if (d.es_tipo("Image", "Subtype")) canales = 1;
    if (!canales) return std::nullopt;

    const Objeto* filtro = resolver(doc, d.obtener("Filter"));
    auto filtros = nombres_de_filtros(filtro);
    if (filtro && filtro->es_array() && filtro->como_array()->size() != filtros.size())
        return std::nullopt;
    if (filtros.size() > 1) return std::nullopt;
    FuenteImagen fuente;
    fuente.ancho = *ancho;
    fuente.alto = *alto;
    fuente.canales = *canales;
    fuente.datos = f.datos;
    if (filtros.empty()) {
        fuente.tipo = FuenteImagen::Tipo::Crudo;
    } else if (filtros[0] == "FlateDecode") {
        fuente.tipo = FuenteImagen::Tipo::Flate;
        const Diccionario* parm = parametros_de(doc, d);
        pdf::ParametrosPredictor p;
        p.predictor = entero_de(doc, parm, "Predictor", 1);
        if (p.predictor > 1) {
            p.colores = entero_de(doc, parm, "Colors", 1);
            p.bits_por_componente = entero_de(doc, parm, "BitsPerComponent", 8);
            p.columnas = entero_de(doc, parm, "Columns", 1);
            fuente.predictor = p;
        }
    } else if (filtros[0] == "DCTDecode") {
        // El tamaño que cuenta es el del JPEG, no el del diccionario.
        auto cab = leer_cabecera_jpeg(f.datos.vista());
        if (!cab || cab->componentes != *canales) return std::nullopt;
        fuente.tipo = FuenteImagen::Tipo::Dct;
        fuente.ancho = cab->ancho;
        fuente.alto = cab->alto;
    } else {
        return std::nullopt;
    }
    return fuente;
}

// lado_minimo > 0: un JPEG puede decodificarse reducido mientras su lado mayor no baje de
// ese valor. No toca el documento.
std::optional<Decodificada> decodificar_fuente(const FuenteImagen& f, uint64_t max_pixeles,
                                               uint32_t lado_minimo) {
    Decodificada r;
    r.canales_espacio = f.canales;
    std::string_view datos = f.datos.vista();
    if (f.tipo == FuenteImagen::Tipo::Dct) {
        auto cab = leer_cabecera_jpeg(datos);
        if (!cab || cab->componentes != f.canales) return std::nullopt;
        auto img = decodificar_jpeg(datos, max_pixeles, lado_minimo);
        if (!img || img->canales != f.canales) return std::nullopt;
        r.imagen = std::move(*img);
        r.ancho_original = cab->ancho;
        r.alto_original = cab->alto;
        return r;
    }
    if (uint64_t(f.ancho) * f.alto > max_pixeles) return std::nullopt;
    std::size_t necesarios = std::size_t{f.ancho} * f.alto * f.canales;
    auto img = crear_imagen(f.ancho, f.alto, f.canales, max_pixeles);
    if (!img) return std::nullopt;
    if (f.tipo == FuenteImagen::Tipo::Crudo) {
        if (datos.size() < necesarios) return std::nullopt;
        std::copy_n(reinterpret_cast<const uint8_t*>(datos.data()), necesarios, img->pixeles.begin());
    } else if (!f.predictor) {
        // Sin predictor se infla directamente en los píxeles.
        if (!inflar_en(datos, img->pixeles.data(), necesarios)) return std::nullopt;
    } else {
        auto inflado = datos_flate(datos, *f.predictor, necesarios);
        if (!inflado) return std::nullopt;
        std::copy_n(reinterpret_cast<const uint8_t*>(inflado->data()), necesarios, img->pixeles.begin());
    }
    r.imagen = std::move(*img);
    r.ancho_original = f.ancho;
    r.alto_original = f.alto;
    return r;
}

// Lo que sale de procesar una candidata: omitida (no se decodificó), o el JPEG que la
// sustituye, o nada que hacer.
struct Procesada {
    bool omitida = false;
    std::optional<std::string> jpeg;
    uint32_t ancho = 0;
    uint32_t alto = 0;
};

Procesada procesar(const FuenteImagen& fuente, uint32_t objetivo, int calidad) noexcept {
    Procesada p;
    try {
        uint32_t lado = std::max(fuente.ancho, fuente.alto);
        uint32_t lado_minimo = 0;
        // Un JPEG se decodifica ya reducido (escalas M/8 de libjpeg) sin bajar del
        // objetivo; Lanczos hace el resto.
        if (double(objetivo) / double(lado) < 0.95) lado_minimo = std::min(objetivo, lado);
        auto dec = decodificar_fuente(fuente, kMaxPixeles, lado_minimo);
        if (!dec) {
            p.omitida = true;
            return p;
        }
        uint32_t w0 = dec->ancho_original, h0 = dec->alto_original;
        double proporcion = std::min(1.0, double(objetivo) / double(std::max(w0, h0)));
        Imagen pixeles = std::move(dec->imagen);
        bool reducida = false;
        uint32_t w = pixeles.ancho, h = pixeles.alto;
        if (proporcion < 0.95) {
            w = redondear(proporcion * w0, 1);
            h = redondear(proporcion * h0, 1);
            auto r = redimensionar(pixeles, w, h, FiltroRemuestreo::Lanczos3);
            if (!r) return p;
            pixeles = std::move(*r);
            reducida = true;
        } else if (w != w0 || h != h0) {
            return p;  // reducida al decodificar sin hacer falta (no debería pasar)
        }
        auto jpeg = codificar_jpeg(pixeles, calidad);
        if (!jpeg) return p;
        if (!reducida && jpeg->size() >= fuente.datos.size()) return p;
        p.jpeg = std::move(*jpeg);
        p.ancho = w;
        p.alto = h;
    } catch (...) {  // sin memoria para esta imagen: se deja como está
        p = Procesada{};
        p.omitida = true;
    }
    return p;
}

// Recorrido de contenidos con sus formas anidadas. Se leen los bytes del contenido con un
// lector propio que solo entiende q, Q, cm y Do y no guarda más que los operandos de la
// operación en curso: analizar un contenido entero en operaciones ocupa decenas de veces su
// tamaño, y un contenido comprimido de pocos KB puede inflarse a cientos de MB.
struct Recorrido {
    const Documento& doc;
    MapaPosiciones& mapa;
    uint64_t operaciones = kPresupuestoOperaciones;
    uint64_t bytes = kPresupuestoBytes;
    std::map<IdObjeto, std::shared_ptr<const std::string>> formas;
    std::size_t bytes_en_cache = 0;

    Recorrido(const Documento& d, MapaPosiciones& m) : doc(d), mapa(m) {}

    // Recorre un contenido; falso si no se puede leer (y entonces no anota nada de él).
    bool correr(std::string_view contenido, const Diccionario* recursos, const Matriz& inicial,
                uint32_t profundidad, std::vector<std::pair<IdObjeto, float>>& anotadas);
    // Recorre un contenido y, si se pudo leer, pasa lo anotado al mapa.
    void correr_raiz(std::string_view contenido, const Diccionario* recursos, const Matriz& inicial,
                     uint32_t profundidad);
    std::shared_ptr<const std::string> contenido_de_forma(IdObjeto id, const pdf::Flujo& f);
};

std::shared_ptr<const std::string> Recorrido::contenido_de_forma(IdObjeto id, const pdf::Flujo& f) {
    auto it = formas.find(id);
    if (it != formas.end()) return it->second;
    auto planos = doc.datos_planos(f, kLimiteContenido);
    auto c = std::make_shared<const std::string>(planos ? std::move(*planos) : f.datos.copia());
    if (bytes_en_cache + c->size() <= kLimiteCacheFormas) {
        bytes_en_cache += c->size();
        formas.emplace(id, c);
    }
    return c;
}

void Recorrido::correr_raiz(std::string_view contenido, const Diccionario* recursos, const Matriz& inicial,
                           uint32_t profundidad) {
    std::vector<std::pair<IdObjeto, float>> anotadas;
    if (!correr(contenido, recursos, inicial, profundidad, anotadas)) return;
    for (auto [id, eje] : anotadas) {
        auto [pos, nuevo] = mapa.emplace(id, eje);
        if (!nuevo) pos->second = std::max(pos->second, eje);
    }
}

namespace lector {

bool blanco(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool delimitador(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace lector

bool Recorrido::correr(std::string_view c, const Diccionario* recursos, const Matriz& inicial,
                       uint32_t profundidad, std::vector<std::pair<IdObjeto, float>>& anotadas) {
    using namespace lector;
    if (profundidad > kProfundidadMaxima) return true;
    if (c.size() > bytes) return false;
    bytes -= c.size();
    std::vector<std::pair<std::string, IdObjeto>> nombres;
    if (recursos) {
        const Objeto* xo = resolver(doc, recursos->obtener("XObject"));
        if (xo && xo->es_diccionario()) nombres = referencias_con_nombre(*xo->como_diccionario());
    }
    std::vector<Matriz> pila{inicial};
    // Operandos de la operación en curso: cuántos hay, los seis últimos números y el último
    // nombre (lo único que cm y Do necesitan).
    std::size_t cuenta = 0, numeros_seguidos = 0;
    double ultimos[6] = {};
    bool ultimo_es_nombre = false;
    std::string nombre;
    auto operando = [&](std::optional<double> v) {
        ++cuenta;
        ultimo_es_nombre = false;
        if (v) {
            std::copy(ultimos + 1, ultimos + 6, ultimos);
            ultimos[5] = *v;
            ++numeros_seguidos;
        } else {
            numeros_seguidos = 0;
        }
    };
    std::size_t i = 0;
    const std::size_t n = c.size();
    while (i < n) {
        char ch = c[i];
        if (blanco(ch)) {
            ++i;
        } else if (ch == '%') {
            while (i < n && c[i] != '\n' && c[i] != '\r') ++i;
        } else if (ch == '(') {
            int nivel = 0;
            for (; i < n; ++i) {
                if (c[i] == '\\') ++i;
                else if (c[i] == '(') ++nivel;
                else if (c[i] == ')' && --nivel == 0) break;
            }
            if (i >= n) return false;
            ++i;
            operando(std::nullopt);
        } else if (ch == '<' && i + 1 < n && c[i + 1] == '<') {
            i += 2;
            operando(std::nullopt);
        } else if (ch == '>' && i + 1 < n && c[i + 1] == '>') {
            i += 2;
            operando(std::nullopt);
        } else if (ch == '<') {
            std::size_t fin = c.find('>', i);
            if (fin == std::string_view::npos) return false;
            i = fin + 1;
            operando(std::nullopt);
        } else if (ch == '[' || ch == ']' || ch == '{' || ch == '}') {
            ++i;
            operando(std::nullopt);
        } else if (ch == ')' || ch == '>') {
            return false;
        } else if (ch == '/') {
            ++i;
            std::string nom;
            while (i < n && !blanco(c[i]) && !delimitador(c[i])) {
                if (c[i] == '#' && i + 2 < n && hex(c[i + 1]) >= 0 && hex(c[i + 2]) >= 0) {
                    nom += char(hex(c[i + 1]) * 16 + hex(c[i + 2]));
                    i += 3;
                } else {
                    nom += c[i++];
                }
            }
            operando(std::nullopt);
            ultimo_es_nombre = true;
            nombre = std::move(nom);
        } else {
            std::size_t inicio = i;
            while (i < n && !blanco(c[i]) && !delimitador(c[i])) ++i;
            std::string_view t = c.substr(inicio, i - inicio);
            if (auto v = pdf::numero_pdf(t)) {
                operando(v);
                continue;
            }
            if (t == "true" || t == "false" || t == "null") {
                operando(std::nullopt);
                continue;
            }
            // Operador.
            if (operaciones == 0) return true;
            --operaciones;
            if (t == "BI") {
                // Imagen en línea: se salta hasta "EI" tras los datos.
                std::size_t id = i;
                for (;;) {
                    id = c.find("ID", id);
                    if (id == std::string_view::npos) return false;
                    bool antes = id == 0 || blanco(c[id - 1]) || delimitador(c[id - 1]);
                    bool despues = id + 2 >= n || blanco(c[id + 2]);
                    if (antes && despues) break;
                    id += 2;
                }
                std::size_t ei = id + 3;
                for (;;) {
                    ei = c.find("EI", ei);
                    if (ei == std::string_view::npos) return false;
                    bool antes = blanco(c[ei - 1]);
                    bool despues = ei + 2 >= n || blanco(c[ei + 2]) || delimitador(c[ei + 2]);
                    if (antes && despues) break;
                    ei += 2;
                }
                i = ei + 2;
            } else if (t == "q") {
                pila.push_back(pila.back());
            } else if (t == "Q") {
                if (pila.size() > 1) pila.pop_back();
            } else if (t == "cm") {
                if (cuenta == 6 && numeros_seguidos >= 6) {
                    Matriz m;
                    for (int k = 0; k < 6; ++k) m[k] = static_cast<float>(ultimos[k]);
                    pila.back() = multiplicar_matrices(m, pila.back());
                }
            } else if (t == "Do" && cuenta == 1 && ultimo_es_nombre) {
                auto it = std::find_if(nombres.begin(), nombres.end(),
                                       [&](const auto& e) { return e.first == nombre; });
                const Objeto* obj = it != nombres.end() ? doc.objeto(it->second) : nullptr;
                if (obj && obj->es_flujo()) {
                    const pdf::Flujo& f = *obj->como_flujo();
                    const Matriz& m = pila.back();
                    if (f.dic.es_tipo("Image", "Subtype")) {
                        float eje = std::max(std::sqrt(m[0] * m[0] + m[1] * m[1]), std::sqrt(m[2] * m[2] + m[3] * m[3]));
                        if (std::isfinite(eje)) anotadas.emplace_back(it->second, eje);
                    } else if (f.dic.es_tipo("Form", "Subtype") && profundidad + 1 <= kProfundidadMaxima) {
                        Matriz fm = kIdentidad;
                        if (const Objeto* mo = resolver(doc, f.dic.obtener("Matrix")); mo && mo->es_array()) {
                            auto v = numeros_de_array(doc, *mo->como_array());
                            if (v.size() == 6) std::copy(v.begin(), v.end(), fm.begin());
                        }
                        const Diccionario* rec = recursos;
                        if (const Objeto* ro = f.dic.obtener("Resources")) {
                            const Objeto* rr = doc.resolver(*ro);
                            rec = rr ? rr->como_diccionario() : nullptr;
                        }
                        auto sub = contenido_de_forma(it->second, f);
                        std::vector<std::pair<IdObjeto, float>> de_la_forma;
                        if (correr(*sub, rec, multiplicar_matrices(fm, m), profundidad + 1, de_la_forma))
                            anotadas.insert(anotadas.end(), de_la_forma.begin(), de_la_forma.end());
                    }
                }
            }
            cuenta = numeros_seguidos = 0;
            ultimo_es_nombre = false;
        }
    }
    return true;
}

// Contenido de una página, todos sus flujos decodificados y unidos; nada si alguno falla.
std::optional<std::string> contenido_de_pagina(const Documento& doc, IdObjeto pagina) {
    std::string todo;
    for (IdObjeto id : doc.contenidos_pagina(pagina)) {
        const Objeto* o = doc.objeto(id);
        if (!o || !o->es_flujo()) return std::nullopt;
        auto planos = doc.datos_planos(*o->como_flujo(), kLimiteContenido);
        if (!planos) return std::nullopt;
        if (todo.size() + planos->size() > kLimiteContenido) return std::nullopt;
        if (todo.empty()) {
            todo = std::move(*planos);
        } else {
            todo += *planos;
        }
        todo += '\n';
    }
    return todo;
}

std::optional<IdObjeto> id_catalogo(const Documento& doc) {
    const Objeto* raiz = doc.trailer.obtener("Root");
    return raiz ? raiz->como_referencia() : std::nullopt;
}

// Quita claves del catálogo (y de su diccionario Names, si se pide).
Resultado<void> limpiar_catalogo(Documento& doc, std::initializer_list<std::string_view> claves,
                                 bool javascript) {
    auto id = id_catalogo(doc);
    if (!id) return fallo("el documento no tiene catálogo");
    if (javascript) {
        BRV_PROBAR(Diccionario * cat, diccionario_mut(doc, *id));
        if (Objeto* nombres = cat->obtener("Names")) {
            if (auto ref = nombres->como_referencia()) {
                BRV_PROBAR(Diccionario * n, diccionario_mut(doc, *ref));
                n->quitar("JavaScript");
            } else if (Diccionario* n = nombres->como_diccionario()) {
                n->quitar("JavaScript");
            }
        }
    }
    BRV_PROBAR(Diccionario * cat, diccionario_mut(doc, *id));
    for (auto c : claves) cat->quitar(c);
    return {};
}

// ¿Hay en o alguna referencia a un número mayor que maximo?
bool refiere_por_encima(const Objeto& o, uint32_t maximo, int profundidad = 0) {
    if (profundidad > 512) return false;
    if (auto r = o.como_referencia()) return r->numero > maximo;
    if (const pdf::Array* a = o.como_array()) {
        for (const Objeto& e : *a)
            if (refiere_por_encima(e, maximo, profundidad + 1)) return true;
    } else if (const Diccionario* d = o.como_diccionario()) {
        for (const auto& [k, v] : *d)
            if (refiere_por_encima(v, maximo, profundidad + 1)) return true;
    }
    return false;
}

void anular_por_encima(Objeto& o, uint32_t maximo, int profundidad = 0) {
    if (profundidad > 512) return;
    if (auto r = o.como_referencia()) {
        if (r->numero > maximo) o = Objeto(pdf::Nulo{});
    } else if (pdf::Array* a = o.como_array()) {
        for (Objeto& e : *a) anular_por_encima(e, maximo, profundidad + 1);
    } else if (Diccionario* d = o.como_diccionario()) {
        for (auto& [k, v] : *d) anular_por_encima(v, maximo, profundidad + 1);
    }
}

// Una referencia a un número que no existe vale null: se escribe null, que ocupa menos y
// no deja en la salida números sin objeto.
void anular_referencias_rotas(Documento& doc, uint32_t maximo) {
    for (IdObjeto id : doc.ids()) {
        const Objeto* o = doc.objeto(id);
        if (o && refiere_por_encima(*o, maximo)) anular_por_encima(*doc.objeto_mut(id), maximo);
    }
    // En el trailer, una entrada que es ella misma una referencia rota se quita.
    std::vector<std::string> rotas;
    for (auto& [k, v] : doc.trailer) {
        if (auto r = v.como_referencia(); r && r->numero > maximo) rotas.push_back(k);
        else anular_por_encima(v, maximo);
    }
    for (const auto& k : rotas) doc.trailer.quitar(k);
}

std::optional<std::pair<int, int>> version_de(std::string_view v) {
    int a = 0, b = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), a);
    if (ec != std::errc() || p == v.data() + v.size() || *p != '.') return std::nullopt;
    auto [q, ec2] = std::from_chars(p + 1, v.data() + v.size(), b);
    if (ec2 != std::errc()) return std::nullopt;
    return std::pair{a, b};
}

}  // namespace

Matriz multiplicar_matrices(const Matriz& m1, const Matriz& m2) {
    const auto& [a1, b1, c1, d1, e1, f1] = m1;
    const auto& [a2, b2, c2, d2, e2, f2] = m2;
    return {a1 * a2 + b1 * c2,      a1 * b2 + b1 * d2,      c1 * a2 + d1 * c2,
            c1 * b2 + d1 * d2,      e1 * a2 + f1 * c2 + e2, e1 * b2 + f1 * d2 + f2};
}

std::optional<uint8_t> canales_de_espacio_color(const Documento& doc, const Objeto* espacio) {
    const Objeto* cs = resolver(doc, espacio);
    if (!cs) return std::nullopt;
    if (cs->es_nombre("DeviceGray")) return 1;
    if (cs->es_nombre("DeviceRGB")) return 3;
    const pdf::Array* a = cs->como_array();
    if (!a || a->size() < 2 || !(*a)[0].es_nombre("ICCBased")) return std::nullopt;
    const Objeto* perfil = doc.resolver((*a)[1]);
    if (!perfil || !perfil->es_flujo()) return std::nullopt;
    const Objeto* n = resolver(doc, perfil->como_flujo()->dic.obtener("N"));
    auto v = n ? n->como_entero() : std::nullopt;
    if (v == 1 || v == 3) return static_cast<uint8_t>(*v);
    return std::nullopt;
}

std::vector<std::string> nombres_de_filtros(const Objeto* filtro) {
    std::vector<std::string> r;
    if (!filtro) return r;
    if (const pdf::Nombre* n = filtro->como_nombre()) {
        r.push_back(n->bytes);
    } else if (const pdf::Array* a = filtro->como_array()) {
        for (const Objeto& e : *a)
            if (const pdf::Nombre* n = e.como_nombre()) r.push_back(n->bytes);
    }
    return r;
}

std::optional<ImagenPdf> decodificar_imagen_pdf(const Documento& doc, IdObjeto id, uint64_t max_pixeles) {
    auto f = preparar(doc, id);
    if (!f) return std::nullopt;
    auto d = decodificar_fuente(*f, max_pixeles, 0);
    if (!d) return std::nullopt;
    return ImagenPdf{std::move(d->imagen), d->canales_espacio};
}

void posiciones_de_imagenes(const Documento& doc, std::string_view contenido, const Diccionario* recursos,
                            const Matriz& matriz, MapaPosiciones& mapa, uint32_t profundidad) {
    if (profundidad > kProfundidadMaxima) return;
    Recorrido r{doc, mapa};
    r.correr_raiz(contenido, recursos, matriz, profundidad);
}

Resultado<ResultadoCompresion> comprimir_pdf(std::string_view bytes, const Opciones& op) {
    return comprimir_pdf(std::make_shared<const std::string>(bytes), op);
}

Resultado<ResultadoCompresion> comprimir_pdf(std::shared_ptr<const std::string> compartidos, const Opciones& op) {
    if (!compartidos) compartidos = std::make_shared<const std::string>();
    const std::string_view bytes = *compartidos;
    BRV_PROBAR(Documento doc, cargar_documento(compartidos));
    ResultadoCompresion res;
    InformeCompresion& inf = res.informe;
    inf.tamano_antes = bytes.size();
    const double dpi = op.dpi;

    // Tope por página: el lado mayor de todas las páginas.
    pdf::MapaPaginas paginas = doc.paginas();
    std::vector<IdObjeto> ids_paginas;
    for (const auto& [n, id] : paginas) ids_paginas.push_back(id);
    float lado_max = 0;
    for (IdObjeto p : ids_paginas)
        if (auto l = lado_de_pagina(doc, p); l && std::isfinite(*l)) lado_max = std::max(lado_max, *l);
    double pulgadas = lado_max > 0 ? lado_max / 72.0 : 11.7;
    uint32_t tope_pagina = redondear(pulgadas * dpi, 64);

    // Tamaño con que se dibuja cada imagen.
    MapaPosiciones mapa;
    {
        Recorrido r{doc, mapa};
        for (IdObjeto p : ids_paginas) {
            auto contenido = contenido_de_pagina(doc, p);
            if (!contenido) continue;
            r.correr_raiz(*contenido, recursos_de_pagina(doc, p), kIdentidad, 0);
        }
    }

    // Candidatas: imágenes, salvo las que son máscara suave de otra.
    std::vector<IdObjeto> imagenes;
    for (IdObjeto id : doc.ids()) {
        const Objeto* o = doc.objeto(id);
        if (o && o->es_flujo() && o->como_flujo()->dic.es_tipo("Image", "Subtype")) imagenes.push_back(id);
    }
    std::set<IdObjeto> mascaras;
    for (IdObjeto id : imagenes) {
        const Objeto* o = doc.objeto(id);
        if (!o || !o->es_flujo()) continue;
        const Objeto* sm = o->como_flujo()->dic.obtener("SMask");
        if (auto ref = sm ? sm->como_referencia() : std::nullopt) mascaras.insert(*ref);
    }

    // Cada candidata se decodifica, reduce y codifica aparte del documento; unas pocas a la
    // vez, con sus píxeles declarados acotados en total. Los resultados se aplican en orden.
    struct EnVuelo {
        IdObjeto id;
        uint64_t pixeles;
        std::future<Procesada> resultado;
    };
    std::deque<EnVuelo> cola;
    uint64_t pixeles_en_vuelo = 0;
    const int calidad = op.calidad_jpeg;
    auto aplicar = [&](EnVuelo& e) -> Resultado<void> {
        Procesada p = e.resultado.get();
        pixeles_en_vuelo -= e.pixeles;
        if (p.omitida) {
            ++inf.imagenes_omitidas;
            return {};
        }
        if (!p.jpeg) return {};
        BRV_PROBAR(pdf::Flujo * f, flujo_mut(doc, e.id));
        f->dic.fijar("Width", Objeto(p.ancho));
        f->dic.fijar("Height", Objeto(p.alto));
        f->dic.fijar("BitsPerComponent", Objeto(8));
        f->dic.fijar("Filter", Objeto::nombre("DCTDecode"));
        f->dic.quitar("DecodeParms");
        f->fijar_datos(std::move(*p.jpeg));
        ++inf.imagenes_reducidas;
        std::optional<IdObjeto> id_mascara;
        if (const Objeto* sm = f->dic.obtener("SMask")) id_mascara = sm->como_referencia();
        if (!id_mascara) return {};
        auto m = decodificar_imagen_pdf(doc, *id_mascara);
        if (!m) return {};
        auto gris = redimensionar(a_gris(m->imagen), p.ancho, p.alto, FiltroRemuestreo::Triangulo);
        if (!gris) return {};
        BRV_PROBAR(pdf::Flujo * fm, flujo_mut(doc, *id_mascara));
        fm->dic.fijar("Width", Objeto(p.ancho));
        fm->dic.fijar("Height", Objeto(p.alto));
        // Una máscara (mal) declarada en RGB queda con los datos grises que ahora lleva.
        if (m->imagen.canales != 1) fm->dic.fijar("ColorSpace", Objeto::nombre("DeviceGray"));
        fm->fijar_datos_planos(std::string(gris->pixeles.begin(), gris->pixeles.end()));
        pdf::comprimir_flujo(*fm);
        return {};
    };
    for (IdObjeto id : imagenes) {
        if (mascaras.count(id)) continue;
        auto fuente = preparar(doc, id);
        if (!fuente) {
            ++inf.imagenes_omitidas;
            continue;
        }
        auto it = mapa.find(id);
        uint32_t objetivo = it != mapa.end() ? redondear(it->second / 72.0 * dpi, 16) : tope_pagina;
        uint64_t px = std::min<uint64_t>(uint64_t{fuente->ancho} * fuente->alto, kMaxPixeles);
        while (!cola.empty() && (cola.size() >= kImagenesEnVuelo || pixeles_en_vuelo + px > kMaxPixeles)) {
            BRV_PROBAR_VACIO(aplicar(cola.front()));
            cola.pop_front();
        }
        std::future<Procesada> fut;
        try {
            fut = std::async(std::launch::async, procesar, *fuente, objetivo, calidad);
        } catch (const std::system_error&) {
            std::promise<Procesada> hecho;
            hecho.set_value(procesar(*fuente, objetivo, calidad));
            fut = hecho.get_future();
        }
        cola.push_back(EnVuelo{id, px, std::move(fut)});
        pixeles_en_vuelo += px;
    }
    for (auto& e : cola) BRV_PROBAR_VACIO(aplicar(e));
    cola.clear();

    if (op.quitar_miniaturas)
        for (IdObjeto p : ids_paginas) {
            BRV_PROBAR(Diccionario * d, diccionario_mut(doc, p));
            d->quitar("Thumb");
        }
    if (op.quitar_javascript) BRV_PROBAR_VACIO(limpiar_catalogo(doc, {"OpenAction"}, true));
    if (op.quitar_metadatos) {
        BRV_PROBAR_VACIO(limpiar_catalogo(doc, {"Metadata", "PieceInfo"}, false));
        for (IdObjeto p : ids_paginas) {
            BRV_PROBAR(Diccionario * d, diccionario_mut(doc, p));
            d->quitar("PieceInfo");
        }
    }

    // Se poda antes de comprimir los flujos sin filtro: lo que se quita no hace falta
    // comprimirlo y el resultado es el mismo.
    doc.podar();
    for (IdObjeto id : doc.ids()) {
        const Objeto* o = doc.objeto(id);
        if (!o || !o->es_flujo() || o->como_flujo()->dic.contiene("Filter")) continue;
        pdf::comprimir_flujo(*doc.objeto_mut(id)->como_flujo());
    }

    uint32_t maximo = 0;
    for (IdObjeto id : doc.ids()) maximo = std::max(maximo, id.numero);
    if (maximo > 0) doc.max_id = maximo;
    anular_referencias_rotas(doc, doc.max_id);
    auto v = version_de(doc.version);
    if (!v || *v < std::pair{1, 5}) doc.version = "1.5";
    BRV_PROBAR(std::string salida, pdf::escribir_con_flujos_de_objetos(doc));
    if (salida.size() >= bytes.size()) {
        res.bytes.assign(bytes);
        inf.tamano_despues = inf.tamano_antes;
    } else {
        res.bytes = std::move(salida);
        inf.tamano_despues = res.bytes.size();
    }
    return res;
}

}  // namespace brevian::motor::optimizar
