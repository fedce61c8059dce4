#include "motor/firma/validacion.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "motor/comun/texto_pdf.hpp"
#include "motor/firma/cadena.hpp"
#include "motor/firma/cambios.hpp"
#include "motor/firma/claves.hpp"
#include "motor/firma/cms.hpp"
#include "motor/firma/objetos_pdf.hpp"
#include "motor/firma/resumen.hpp"
#include "motor/firma/revocacion.hpp"
#include "motor/firma/tsa.hpp"
#include "motor/firma/verificador.hpp"

namespace brevian::firma {

namespace {

constexpr std::string_view kOidSelloFirma = "1.2.840.113549.1.9.16.2.14";
constexpr std::string_view kOidSigningTime = "1.2.840.113549.1.9.5";
constexpr std::string_view kOidMessageDigest = "1.2.840.113549.1.9.4";

std::optional<std::string> texto_de(const pdf::Diccionario& d, std::string_view clave) {
    const pdf::Objeto* o = d.obtener(clave);
    return o ? motor::decodificar_texto_pdf(*o) : std::nullopt;
}

bool rango_valido(const std::vector<int64_t>& r, std::size_t largo, std::string_view bytes, std::size_t contenido) {
    if (r.size() != 4) return false;
    for (int64_t v : r)
        if (v < 0) return false;
    const auto a = static_cast<uint64_t>(r[0]), b = static_cast<uint64_t>(r[1]), c = static_cast<uint64_t>(r[2]),
               d = static_cast<uint64_t>(r[3]);
    if (a != 0 || c < b + 2 || c + d > largo || c + d < c) return false;
    if (bytes[b] != '<' || bytes[c - 1] != '>') return false;
    return (c - b - 2) / 2 == contenido;
}

// El /Contents que se lee es el que ocupa el hueco del /ByteRange, byte a byte.
bool contents_en_hueco(std::string_view hueco, std::string_view contenido) {
    auto cifra = [](char x) -> int {
        if (x >= '0' && x <= '9') return x - '0';
        if (x >= 'a' && x <= 'f') return x - 'a' + 10;
        if (x >= 'A' && x <= 'F') return x - 'A' + 10;
        return -1;
    };
    if (hueco.size() != contenido.size() * 2) return false;
    for (std::size_t i = 0; i < contenido.size(); ++i) {
        const int a = cifra(hueco[2 * i]), b = cifra(hueco[2 * i + 1]);
        if (a < 0 || b < 0 || static_cast<unsigned char>(contenido[i]) != static_cast<unsigned>(a * 16 + b)) return false;
    }
    return true;
}

// El momento que la información de revocación tiene que probar y el de ahora. La guardada en
// el documento se juzga por cuándo se emitió frente a la hora de la firma (la del sello, o la
// que declara el firmante); la que se pide en línea ahora, además, por su vigencia ahora.
struct Momentos {
    int64_t t = 0;        // el de las comprobaciones de la cadena
    int64_t firma = 0;    // la hora de la firma, para lo guardado
    int64_t ahora = 0;
};

// Qué dice de un certificado la primera fuente de revocación que sirve: el almacén (OCSP y
// luego CRL) y, con cliente, OCSP y CRL en línea.
std::optional<EstadoRevocacion> estado_revocacion(const Certificado& c, const Certificado& emisor, const DatosLtv& dss,
                                                  const ClienteHttp* cliente, const Momentos& m, const Anclas* anclas) {
    const Frescura guardada{m.firma, m.ahora, false, {}};
    for (const auto& o : dss.ocsps)
        if (auto r = verificar_ocsp(o, c, emisor, &guardada, anclas)) return std::move(*r);
    for (const auto& l : dss.crls)
        if (auto r = verificar_crl(l, c, emisor, &guardada)) return std::move(*r);
    if (!cliente) return std::nullopt;
    if (auto p = pedir_ocsp(*cliente, c, emisor)) {
        const Frescura f{m.t, m.ahora, true, p->nonce};
        if (auto r = verificar_ocsp(p->bytes, c, emisor, &f, anclas)) return std::move(*r);
    }
    if (auto l = obtener_crl(*cliente, c)) {
        const Frescura f{m.t, m.ahora, true, {}};
        if (auto r = verificar_crl(*l, c, emisor, &f)) return std::move(*r);
    }
    return std::nullopt;
}

bool vigente_toda(const CadenaValidada& c, int64_t t) {
    for (const auto& x : c.certificados)
        if (!vigente_en(x, t)) return false;
    return true;
}

// Las anclas con que se verifica una cadena: las raíces de la llamada si llega a una de
// ellas; si no, su último certificado, para que el camino que hay se compruebe igual (el
// veredicto ya es Desconocida por la falta de confianza).
Anclas anclas_de(const CadenaValidada& cadena, const std::vector<Certificado>& raices) {
    Anclas a;
    const auto& cs = cadena.certificados;
    a.raices = cadena.confiable ? raices : std::vector<Certificado>{cs.back()};
    a.intermedios.assign(cs.begin() + 1, cs.end());
    return a;
}

// El camino (con el verificador de OpenSSL), el uso de clave del firmante y la revocación de
// cada certificado de la cadena en el momento `m.t`.
void comprobar_cadena(const CadenaValidada& cadena, const Anclas& anclas, const Momentos& m, const DatosLtv& dss,
                      const ClienteHttp* cliente, ValidacionFirma& v) {
    const int64_t t = m.t;
    const auto& cs = cadena.certificados;
    const auto fallos = verificar_camino(cs, anclas, t);
    std::size_t f = 0;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const Certificado& c = cs[i];
        const std::string nombre = cn_del_nombre(c.sujeto);
        for (; f < fallos.size() && fallos[f].indice == i; ++f) v.errores.push_back(fallos[f].texto);
        if (i == 0) {
            const auto uso = uso_de_clave(c);
            if (uso && !(*uso & (kUsoFirmaDigital | kUsoNoRepudio)))
                v.errores.push_back(formatear("«{}» no tiene un uso de clave para firmar (keyUsage)", nombre));
        }
        if (i + 1 >= cs.size()) continue;
        auto estado = estado_revocacion(c, cs[i + 1], dss, cliente, m, &anclas);
        if (!estado) {
            v.avisos.push_back(formatear("no se ha podido comprobar la revocación de «{}»", nombre));
        } else if (const Revocado* r = estado->revocado()) {
            const auto mr = static_cast<int64_t>(r->momento);
            if (t < mr)
                v.avisos.push_back(formatear("«{}» fue revocado después de la firma ({})", nombre, fecha_utc_texto(mr)));
            else
                v.errores.push_back(formatear("«{}» estaba revocado en {}", nombre, fecha_utc_texto(t)));
        } else if (std::holds_alternative<Desconocido>(estado->veredicto)) {
            v.avisos.push_back(formatear("no se ha podido comprobar la revocación de «{}»", nombre));
        }
    }
    for (; f < fallos.size(); ++f) v.errores.push_back(fallos[f].texto);
}

bool ltv_completo(const CadenaValidada& cadena, const Anclas& anclas, const DatosLtv& dss, const Momentos& m) {
    if (dss.certificados.empty() && dss.ocsps.empty() && dss.crls.empty()) return false;
    const auto& cs = cadena.certificados;
    for (std::size_t i = 0; i + 1 < cs.size(); ++i)
        if (!estado_revocacion(cs[i], cs[i + 1], dss, nullptr, m, &anclas)) return false;
    return true;
}

void fijar_integridad(ValidacionFirma& v, Integridad i, std::string motivo = {}) {
    v.estado_integridad = i;
    v.integridad = i == Integridad::Correcta;
    v.motivo_integridad = i == Integridad::NoComprobada ? std::move(motivo) : std::string();
}

// La huella de los bytes que lleva un sello de tiempo frente a la de los bytes, aunque el sello
// no se verifique.
void integridad_del_sello(ValidacionFirma& v, std::string_view token, const Trozos& datos) {
    auto t = leer_sello(token);
    if (!t) return fijar_integridad(v, Integridad::NoComprobada, "el sello no se puede leer: " + t.error().texto());
    auto a = algoritmo_de_oid(t->alg_imprint);
    if (!a) return fijar_integridad(v, Integridad::NoComprobada, a.error().texto());
    fijar_integridad(v, resumen_de_rangos(*a, datos) == t->imprint ? Integridad::Correcta : Integridad::Alterada);
}

void veredicto(ValidacionFirma& v) {
    if (!v.errores.empty()) v.estado = EstadoFirma::NoValida;
    else if (!v.integridad || !v.firma_valida)
        v.estado = v.algoritmo_desconocido ? EstadoFirma::Desconocida : EstadoFirma::NoValida;
    else if (!v.cadena_confiable) v.estado = EstadoFirma::Desconocida;
    else if (!v.avisos.empty()) v.estado = EstadoFirma::ValidaConAvisos;
    else v.estado = EstadoFirma::Valida;
}

// Número y generación de la última cabecera «N G obj» que empieza antes de `p`.
std::optional<pdf::IdObjeto> cabecera_antes(std::string_view bytes, std::size_t p) {
    auto blanco = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    auto cifra = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t hasta = std::min(p, bytes.size());
    while (hasta >= 3) {
        const std::size_t k = bytes.rfind("obj", hasta - 3);
        if (k == std::string_view::npos) return std::nullopt;
        hasta = k;
        if (k >= 3 && bytes.substr(k - 3, 3) == "end") continue;
        std::size_t i = k;
        auto numero = [&](uint64_t& n) {
            std::size_t fin = i;
            while (i > 0 && cifra(bytes[i - 1])) --i;
            if (i == fin || fin - i > 10) return false;
            n = std::stoull(std::string(bytes.substr(i, fin - i)));
            return true;
        };
        auto blancos = [&] {
            const std::size_t fin = i;
            while (i > 0 && blanco(bytes[i - 1])) --i;
            return i < fin;
        };
        uint64_t gen = 0, num = 0;
        if (!blancos() || !numero(gen) || !blancos() || !numero(num)) continue;
        if (i > 0 && !blanco(bytes[i - 1])) continue;
        if (num > UINT32_MAX || gen > 65535) continue;
        return pdf::IdObjeto{static_cast<uint32_t>(num), static_cast<uint16_t>(gen)};
    }
    return std::nullopt;
}

// El diccionario de firma tal como se firmó: el del objeto que contiene el hueco de /Contents
// en la revisión firmada (o el /V directo de ese objeto), con el mismo /ByteRange y /Contents.
std::optional<pdf::Diccionario> diccionario_firmado(const pdf::Documento& rev, std::string_view bytes,
                                                    const FirmaDocumento& f) {
    auto id = cabecera_antes(bytes, static_cast<std::size_t>(f.rango[1]));
    const pdf::Objeto* o = id ? rev.objeto(*id) : nullptr;
    if (!o || o->es_flujo() || !o->es_diccionario()) return std::nullopt;
    auto coincide = [&](const pdf::Diccionario& d) {
        const pdf::Objeto* r = d.obtener("ByteRange");
        const pdf::Objeto* c = d.obtener("Contents");
        return r && r->es_array() && enteros_de_array(*r->como_array()) == f.rango && c && c->es_cadena() &&
               c->como_cadena()->bytes == f.contenido;
    };
    const pdf::Diccionario& d = *o->como_diccionario();
    if (coincide(d)) return d;
    if (const pdf::Objeto* v = d.obtener("V"); v && v->es_diccionario() && coincide(*v->como_diccionario()))
        return *v->como_diccionario();
    return std::nullopt;
}

// Segundos desde 1970 de una fecha PDF «D:AAAAMMDDHHmmSS» con su zona (Z, +HH'mm', -HH'mm').
std::optional<int64_t> segundos_fecha_pdf(std::string_view t) {
    if (t.starts_with("D:")) t.remove_prefix(2);
    auto leer = [&](std::size_t i, std::size_t n, int defecto) -> std::optional<int> {
        if (t.size() < i + n) return defecto;
        int v = 0;
        for (std::size_t k = i; k < i + n; ++k) {
            if (t[k] < '0' || t[k] > '9') return std::nullopt;
            v = v * 10 + (t[k] - '0');
        }
        return v;
    };
    if (t.size() < 4) return std::nullopt;
    auto an = leer(0, 4, 0), me = leer(4, 2, 1), di = leer(6, 2, 1), ho = leer(8, 2, 0), mi = leer(10, 2, 0),
         se = leer(12, 2, 0);
    if (!an || !me || !di || !ho || !mi || !se) return std::nullopt;
    const std::chrono::year_month_day f{std::chrono::year(*an), std::chrono::month(static_cast<unsigned>(*me)),
                                        std::chrono::day(static_cast<unsigned>(*di))};
    if (!f.ok() || *ho > 23 || *mi > 59 || *se > 60) return std::nullopt;
    int64_t s = std::chrono::sys_days(f).time_since_epoch().count() * int64_t{86400} + *ho * 3600 + *mi * 60 + *se;
    if (t.size() > 14 && (t[14] == '+' || t[14] == '-')) {
        auto zh = leer(15, 2, 0), zm = leer(18, 2, 0);
        if (zh && zm) s -= (t[14] == '+' ? 1 : -1) * (*zh * 3600 + *zm * 60);
    }
    return s;
}

// Lo que la primera pasada deja para juzgar los cambios y el veredicto.
struct Pendiente {
    std::size_t fin = 0;                          // c + d, o 0 si el rango no vale
    const pdf::Documento* revision = nullptr;     // la revisión firmada, si no es el archivo entero
};

// Las revisiones del archivo que hace falta leer, cada una una vez, por su final.
class Revisiones {
public:
    explicit Revisiones(std::string_view bytes) : bytes_(bytes) {}
    // nullptr si los bytes hasta `fin` no se pueden leer solos.
    const pdf::Documento* hasta(std::size_t fin) {
        auto [it, nueva] = leidas_.try_emplace(fin);
        if (nueva)
            if (auto r = pdf::cargar_memoria(nullptr, bytes_.substr(0, fin))) it->second = std::move(*r);
        return it->second ? &*it->second : nullptr;
    }

private:
    std::string_view bytes_;
    std::map<std::size_t, std::optional<pdf::Documento>> leidas_;
};

// Final de cada revisión anterior a la última: tras un «startxref N %%EOF» (y su fin de
// línea) al que sigue algo más que blancos.
std::vector<std::size_t> fines_de_revisiones(std::string_view bytes) {
    auto blanco = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    std::vector<std::size_t> r;
    for (std::size_t p = bytes.find("%%EOF"); p != std::string_view::npos; p = bytes.find("%%EOF", p + 5)) {
        std::size_t i = p;
        while (i > 0 && blanco(bytes[i - 1])) --i;
        const std::size_t cifras = i;
        while (i > 0 && bytes[i - 1] >= '0' && bytes[i - 1] <= '9') --i;
        if (i == cifras || i == 0 || !blanco(bytes[i - 1])) continue;
        while (i > 0 && blanco(bytes[i - 1])) --i;
        if (i < 9 || bytes.substr(i - 9, 9) != "startxref") continue;
        std::size_t fin = p + 5;
        if (fin < bytes.size() && bytes[fin] == '\r') ++fin;
        if (fin < bytes.size() && bytes[fin] == '\n') ++fin;
        std::size_t resto = fin;
        while (resto < bytes.size() && blanco(bytes[resto])) ++resto;
        if (resto < bytes.size()) r.push_back(fin);
    }
    return r;
}

// Las firmas de las revisiones anteriores que el documento ya no tiene (ninguna actual con su
// /ByteRange y su /Contents): quitadas, o sustituidas si su campo sigue con otra firma. Solo
// se leen las revisiones cuya sección escribe un /ByteRange, que son las que firman.
std::vector<FirmaDocumento> firmas_quitadas(const std::vector<FirmaDocumento>& actuales, std::string_view bytes,
                                            Revisiones& revisiones) {
    std::set<std::pair<std::vector<int64_t>, std::string>> vistas;
    std::set<pdf::IdObjeto> campos;
    for (const auto& f : actuales) {
        vistas.emplace(f.rango, f.contenido);
        campos.insert(f.campo);
    }
    std::vector<FirmaDocumento> r;
    std::size_t previo = 0;
    for (std::size_t fin : fines_de_revisiones(bytes)) {
        const bool firma = bytes.substr(previo, fin - previo).find("/ByteRange") != std::string_view::npos;
        previo = fin;
        const pdf::Documento* rev = firma ? revisiones.hasta(fin) : nullptr;
        if (!rev) continue;
        for (auto& f : firmas_del_documento(*rev)) {
            if (!vistas.emplace(f.rango, f.contenido).second) continue;
            f.presencia = campos.contains(f.campo) ? Presencia::Sustituida : Presencia::Quitada;
            r.push_back(std::move(f));
        }
    }
    return r;
}

}  // namespace

std::vector<ValidacionFirma> validar_firmas(const pdf::Documento& doc, std::string_view bytes,
                                            const OpcionesValidacion& op) {
    std::vector<ValidacionFirma> salida;
    const DatosLtv dss = leer_dss(doc);
    std::vector<Certificado> pool = certificados_legibles(dss.certificados);
    const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
    const int64_t instante = op.instante.value_or(ahora);
    Revisiones revisiones(bytes);
    // Las del documento y, en su sitio por el final del /ByteRange, las que ya no están.
    std::vector<FirmaDocumento> firmas = firmas_del_documento(doc);
    if (auto quitadas = firmas_quitadas(firmas, bytes, revisiones); !quitadas.empty()) {
        std::move(quitadas.begin(), quitadas.end(), std::back_inserter(firmas));
        std::stable_sort(firmas.begin(), firmas.end(),
                         [](const auto& a, const auto& b) { return fin_de_rango(a.rango) < fin_de_rango(b.rango); });
    }

    // Cada firma con su rango comprobado, su revisión y el diccionario tal como se firmó.
    std::vector<Pendiente> pendientes(firmas.size());
    std::vector<std::optional<pdf::Diccionario>> firmados(firmas.size());
    std::vector<std::string> defecto(firmas.size());
    for (std::size_t i = 0; i < firmas.size(); ++i) {
        const FirmaDocumento& f = firmas[i];
        if (!f.defecto.empty()) {
            defecto[i] = f.defecto;
            continue;
        }
        if (!rango_valido(f.rango, bytes.size(), bytes, f.contenido.size())) {
            defecto[i] = "el /ByteRange no es válido o no excluye exactamente /Contents";
            continue;
        }
        const auto b = static_cast<std::size_t>(f.rango[1]), c = static_cast<std::size_t>(f.rango[2]),
                   d = static_cast<std::size_t>(f.rango[3]);
        if (!contents_en_hueco(bytes.substr(b + 1, c - b - 2), f.contenido)) {
            defecto[i] = "el /Contents de la firma no es el que deja fuera el /ByteRange";
            continue;
        }
        Pendiente& p = pendientes[i];
        p.fin = c + d;
        const pdf::Documento* rev = &doc;
        if (p.fin < bytes.size()) rev = p.revision = revisiones.hasta(p.fin);
        if (rev) firmados[i] = diccionario_firmado(*rev, bytes.substr(0, p.fin), f);
    }
    // La clase y los datos de cada firma salen del diccionario que se firmó.
    auto diccionario = [&](std::size_t i) -> const pdf::Diccionario& {
        return firmados[i] ? *firmados[i] : firmas[i].diccionario;
    };
    std::optional<TipoFirma> certificacion;
    for (std::size_t i = 0; i < firmas.size(); ++i)
        if (auto t = leer_docmdp(diccionario(i)); t.clase == TipoFirma::Certificacion) {
            certificacion = t;
            break;
        }

    // Un informe que acaba antes (rango, CMS o certificado del firmante) no juzga los cambios.
    std::vector<bool> juzgar(firmas.size(), false);
    salida.reserve(firmas.size());
    for (std::size_t i = 0; i < firmas.size(); ++i) {
        const FirmaDocumento& f = firmas[i];
        const pdf::Diccionario& dic = diccionario(i);
        ValidacionFirma& v = salida.emplace_back();
        v.campo = f.nombre;
        v.tipo = leer_docmdp(dic);
        v.fecha = texto_de(dic, "M");
        v.motivo = texto_de(dic, "Reason");
        v.ubicacion = texto_de(dic, "Location");
        if (!defecto[i].empty()) {
            v.errores.push_back(defecto[i]);
            fijar_integridad(v, Integridad::NoComprobada, defecto[i]);
            continue;
        }
        const std::size_t fin = pendientes[i].fin;
        if (!firmados[i])
            v.errores.emplace_back("no se encuentra el diccionario de la firma en la revisión que firmó");
        else if (!(*firmados[i] == f.diccionario))
            v.errores.emplace_back("una revisión posterior ha cambiado el diccionario de la firma");
        const auto b = static_cast<std::size_t>(f.rango[1]), c = static_cast<std::size_t>(f.rango[2]),
                   d = static_cast<std::size_t>(f.rango[3]);
        v.cubre_documento = fin == bytes.size();

        auto cms = leer_cms(f.cms);
        if (!cms) {
            v.errores.push_back(cms.error().texto());
            fijar_integridad(v, Integridad::NoComprobada, cms.error().texto());
            continue;
        }
        const std::vector<Certificado> certs_cms =
            cms->certificados ? certificados_de_cms(*cms->certificados) : std::vector<Certificado>{};
        const Trozos firmado = {bytes.substr(0, b), bytes.substr(c, d)};
        if (cms->ber) v.avisos.emplace_back("el CMS de la firma no está en DER (está en BER): se ha comprobado su recodificación DER");
        // Tras el CMS, el hueco de /Contents solo lleva ceros.
        if (const std::string_view tras = std::string_view(f.contenido).substr(std::min(cms->largo, f.contenido.size()));
            tras.find_first_not_of('\0') != std::string_view::npos) {
            const std::string_view otro = tras.substr(tras.find_first_not_of('\0'));
            v.avisos.emplace_back(leer_cms(otro) ? "el relleno de /Contents esconde un segundo CMS detrás del de la firma"
                                                 : "el relleno de /Contents lleva datos detrás del CMS de la firma");
        }
        // Un fallo por un algoritmo que no se sabe comprobar es un aviso: no se sabe si vale.
        auto no_comprobable = [&](const Error& e, const std::string& texto) {
            if (!algoritmo_no_admitido(e)) return false;
            v.avisos.push_back("no se puede comprobar la firma: " + texto);
            v.algoritmo_desconocido = true;
            return true;
        };

        std::optional<Certificado> firmante;
        std::optional<int64_t> gen_time;
        // La hora que declara el firmante (signing-time o /M); sin ella, ninguna cota.
        int64_t declarada = std::numeric_limits<int64_t>::min();
        if (v.fecha)
            if (auto s = segundos_fecha_pdf(*v.fecha)) declarada = *s;
        bool sello_de_confianza = false;
        if (v.tipo.clase == TipoFirma::SelloDocumento) {
            auto s = verificar_sello(f.cms, firmado);
            integridad_del_sello(v, f.cms, firmado);
            if (!s) {
                if (!no_comprobable(s.error(), "sello de documento: " + s.error().texto()))
                    v.errores.push_back("sello de documento: " + s.error().texto());
                v.sello = SelloValidado{"fecha ilegible", false, false};
                if (auto t = leer_sello(f.cms)) v.sello->texto = fecha_utc_texto(t->gen_time);
            } else {
                v.firma_valida = true;
                gen_time = s->gen_time;
                v.sello = SelloValidado{fecha_utc_texto(s->gen_time), false, true};
                firmante = s->tsa;
            }
        } else {
            if (cms->firmantes.empty()) {
                // Sin SignerInfo no hay nada que validar, pero las demás firmas sí.
                v.errores.emplace_back("CMS sin SignerInfo");
                fijar_integridad(v, Integridad::NoComprobada, "CMS sin SignerInfo");
                continue;
            }
            if (cms->firmantes.size() > 1) v.errores.emplace_back("PAdES exige exactamente un SignerInfo (§12.8.3.4.3 d)");
            const InfoFirmante& si = cms->firmantes.front();
            const Certificado* fc = certificado_del_firmante(si.sid, certs_cms);
            if (!fc) {
                v.errores.emplace_back("el CMS no contiene el certificado del firmante");
                fijar_integridad(v, Integridad::NoComprobada, "el CMS no contiene el certificado del firmante");
                continue;
            }
            firmante = *fc;
            if (auto alg = algoritmo_de_oid(si.alg_resumen); !alg) {
                if (!no_comprobable(alg.error(), alg.error().texto())) v.errores.push_back(alg.error().texto());
                fijar_integridad(v, Integridad::NoComprobada, alg.error().texto());
            } else {
                // La integridad y la firma criptográfica son hechos de los bytes; lo que pide
                // PAdES de los atributos se dice aparte.
                const std::string resumen = resumen_de_rangos(*alg, firmado);
                if (si.atributos_firmados) {
                    // Sin un resumen firmado legible no hay con qué comparar.
                    const der::Elemento* md = valor_atributo(si.firmados, kOidMessageDigest);
                    const char* sin_resumen = !md                      ? "falta el atributo message-digest"
                                              : !md->es(der::kOctetos) ? "el atributo message-digest no es un OCTET STRING"
                                                                       : nullptr;
                    if (sin_resumen) {
                        v.errores.emplace_back(sin_resumen);
                        fijar_integridad(v, Integridad::NoComprobada, sin_resumen);
                    } else if (md->contenido == resumen) {
                        fijar_integridad(v, Integridad::Correcta);
                    } else {
                        fijar_integridad(v, Integridad::Alterada);
                        v.errores.emplace_back("el resumen firmado no coincide con el del documento: el contenido ha cambiado");
                    }
                    const std::string atributos = der::tlv(der::kConjunto, si.atributos_firmados->contenido);
                    // La firma de los atributos solo vale para estos bytes si su resumen es el de ellos.
                    auto cripto = verificar_firma_clave(fc->spki, si.alg_firma, *alg, atributos, si.firma);
                    v.firma_valida = cripto.has_value() && v.integridad;
                    if (!cripto && !no_comprobable(cripto.error(), cripto.error().texto()))
                        v.errores.push_back(cripto.error().texto());
                    auto pades = verificar_atributos_firmados(si, *fc, resumen, kOidData);
                    if (!pades && v.integridad && v.firma_valida)
                        v.errores.push_back("no cumple PAdES: " + pades.error().texto());
                    if (const der::Elemento* st = valor_atributo(si.firmados, kOidSigningTime))
                        if (auto t = der::tiempo(*st)) declarada = *t;
                } else {
                    // Sin atributos firmados la firma es la del resumen de los bytes firmados.
                    // Si no se verifica, no se sabe si cambiaron los bytes o la firma.
                    auto cripto = verificar_firma_clave(fc->spki, si.alg_firma, *alg, firmado, si.firma);
                    v.firma_valida = cripto.has_value();
                    if (cripto) {
                        fijar_integridad(v, Integridad::Correcta);
                    } else {
                        if (!no_comprobable(cripto.error(), cripto.error().texto()))
                            v.errores.push_back("la firma no corresponde a los bytes firmados: " + cripto.error().texto());
                        fijar_integridad(v, Integridad::NoComprobada,
                                         "la firma no lleva atributos firmados (ningún resumen que comparar) y no se "
                                         "verifica sobre los bytes firmados");
                    }
                    v.errores.emplace_back("no cumple PAdES: la firma no lleva atributos firmados (CAdES los exige)");
                }
                if (*alg == AlgoritmoResumen::Sha1) v.avisos.emplace_back("usa SHA-1, obsoleto en PDF 2.0");
            }
            if (valor_atributo(si.firmados, kOidSigningTime) && dic.contiene("M"))
                v.avisos.emplace_back("lleva signing-time y /M a la vez (§12.8.3.4.2 permite solo uno)");
            const der::Elemento* token = valor_atributo(si.no_firmados, kOidSelloFirma);
            if (!token) {
                v.avisos.emplace_back("sin sello de tiempo: la hora de firma es la declarada por el firmante");
            } else if (auto s = verificar_sello(token->completo, {si.firma}); !s) {
                v.errores.push_back("sello de tiempo de la firma: " + s.error().texto());
                v.sello = SelloValidado{"fecha ilegible", false, false};
                if (auto t = leer_sello(token->completo)) v.sello->texto = fecha_utc_texto(t->gen_time);
            } else {
                std::vector<Certificado> candidatos_tsa = s->certificados;
                candidatos_tsa.insert(candidatos_tsa.end(), pool.begin(), pool.end());
                const CadenaValidada ct = construir_cadena(s->tsa, candidatos_tsa, op.raices);
                if (!ct.confiable) v.avisos.emplace_back("la TSA del sello de tiempo no es de confianza");
                v.sello = SelloValidado{fecha_utc_texto(s->gen_time), ct.confiable, true};
                // La hora de una TSA solo cuenta si su cadena es de confianza y vigente entonces.
                gen_time = s->gen_time;
                sello_de_confianza = ct.confiable && vigente_toda(ct, s->gen_time);
            }
        }

        if (firmante) {
            v.firmante = cn_del_nombre(firmante->sujeto);
            v.emisor = cn_del_nombre(firmante->emisor);
            std::vector<Certificado> candidatos = certs_cms;
            candidatos.insert(candidatos.end(), pool.begin(), pool.end());
            const CadenaValidada cadena = construir_cadena(*firmante, candidatos, op.raices);
            v.cadena = nombres_de_certificados(cadena.certificados);
            v.cadena_confiable = cadena.confiable;
            if (cadena.motivo) v.avisos.push_back(*cadena.motivo);
            if (v.tipo.clase == TipoFirma::SelloDocumento) {
                v.sello->confiable = cadena.confiable;
                sello_de_confianza = cadena.confiable && vigente_toda(cadena, *gen_time);
            }
            Momentos m;
            m.ahora = ahora;
            m.t = gen_time && sello_de_confianza ? *gen_time : instante;
            m.firma = gen_time ? *gen_time : declarada;
            const Anclas anclas = anclas_de(cadena, op.raices);
            comprobar_cadena(cadena, anclas, m, dss, op.cliente, v);
            v.ltv = ltv_completo(cadena, anclas, dss, m);
        }
        pool.insert(pool.end(), certs_cms.begin(), certs_cms.end());
        juzgar[i] = true;
    }

    // Los cambios de después, sabiendo ya qué firmas posteriores son íntegras.
    std::set<pdf::IdObjeto> integras;
    for (std::size_t i = 0; i < firmas.size(); ++i)
        if (firmas[i].presencia == Presencia::Actual && salida[i].integridad && salida[i].firma_valida && firmados[i] &&
            *firmados[i] == firmas[i].diccionario)
            integras.insert(firmas[i].campo);
    for (std::size_t i = 0; i < firmas.size(); ++i) {
        ValidacionFirma& v = salida[i];
        const FirmaDocumento& f = firmas[i];
        CambiosPosteriores cambios;
        const bool despues = defecto[i].empty() && pendientes[i].fin < bytes.size();
        if (despues) cambios = cambios_posteriores(bytes, pendientes[i].fin, doc, integras, pendientes[i].revision);
        // Una firma que ya no está es un cambio más, y no es una firma del documento de ahora.
        if (f.presencia != Presencia::Actual) {
            v.quitada = true;
            const bool quitada = f.presencia == Presencia::Quitada;
            cambios.cambios.insert(cambios.cambios.begin(),
                                   formatear("campo «{}»: {}", f.nombre,
                                             quitada ? "firma quitada" : "firma sustituida por otro diccionario de firma"));
            v.errores.insert(v.errores.begin(), quitada ? "una revisión posterior ha quitado esta firma del documento"
                                                        : "una revisión posterior ha puesto otro diccionario de firma en su campo");
        }
        v.cambios = cambios.cambios;
        v.revisiones_posteriores = cambios.revisiones_posteriores;
        if (despues && juzgar[i]) juzgar_cambios(cambios, v.tipo, certificacion, v.errores, v.avisos);
        veredicto(v);
    }
    return salida;
}

Resultado<std::vector<ValidacionFirma>> validar_firmas_pdf(std::string_view bytes, const OpcionesValidacion& op) {
    auto doc = pdf::cargar_memoria(nullptr, bytes);
    if (!doc) return con_contexto(doc.error(), "PDF ilegible");
    return validar_firmas(*doc, bytes, op);
}

std::string_view nombre_estado(EstadoFirma e) {
    switch (e) {
        case EstadoFirma::Valida: return "Valida";
        case EstadoFirma::ValidaConAvisos: return "ValidaConAvisos";
        case EstadoFirma::Desconocida: return "Desconocida";
        case EstadoFirma::NoValida: break;
    }
    return "NoValida";
}

std::string_view nombre_integridad(Integridad i) {
    switch (i) {
        case Integridad::Correcta: return "correcta";
        case Integridad::Alterada: return "alterada";
        case Integridad::NoComprobada: break;
    }
    return "no_comprobada";
}

std::string texto_sello(const SelloValidado& s) {
    return formatear("{} ({})", s.texto, !s.valido ? "no válido" : s.confiable ? "verificado" : "íntegro, TSA sin confianza");
}

}  // namespace brevian::firma
