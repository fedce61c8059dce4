#include "motor/firma/validacion.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

#include "motor/comun/texto_pdf.hpp"
#include "motor/firma/cadena.hpp"
#include "motor/firma/cambios.hpp"
#include "motor/firma/cms.hpp"
#include "motor/firma/resumen.hpp"
#include "motor/firma/revocacion.hpp"
#include "motor/firma/tsa.hpp"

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

// Qué dice de un certificado la primera fuente de revocación que sirve: el almacén (OCSP y
// luego CRL) y, con cliente, OCSP y CRL en línea. `t` es el momento que debe probar.
std::optional<EstadoRevocacion> estado_revocacion(const Certificado& c, const Certificado& emisor, const DatosLtv& dss,
                                                  const ClienteHttp* cliente, int64_t t, int64_t ahora) {
    const Frescura guardada{t, ahora, false, {}};
    for (const auto& o : dss.ocsps)
        if (auto r = verificar_ocsp(o, c, emisor, &guardada)) return std::move(*r);
    for (const auto& l : dss.crls)
        if (auto r = verificar_crl(l, c, emisor, &guardada)) return std::move(*r);
    if (!cliente) return std::nullopt;
    if (auto p = pedir_ocsp(*cliente, c, emisor)) {
        const Frescura f{t, ahora, true, p->nonce};
        if (auto r = verificar_ocsp(p->bytes, c, emisor, &f)) return std::move(*r);
    }
    if (auto l = obtener_crl(*cliente, c)) {
        const Frescura f{t, ahora, true, {}};
        if (auto r = verificar_crl(*l, c, emisor, &f)) return std::move(*r);
    }
    return std::nullopt;
}

bool vigente_toda(const CadenaValidada& c, int64_t t) {
    for (const auto& x : c.certificados)
        if (!vigente_en(x, t)) return false;
    return true;
}

// Fechas, autoridad y revocación de cada certificado de la cadena en el momento `t`.
void comprobar_cadena(const CadenaValidada& cadena, int64_t t, int64_t ahora, const DatosLtv& dss,
                      const ClienteHttp* cliente, ValidacionFirma& v) {
    const auto& cs = cadena.certificados;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        const Certificado& c = cs[i];
        const std::string nombre = cn_del_nombre(c.sujeto);
        if (!vigente_en(c, t)) v.errores.push_back(formatear("«{}» no era válido en {}", nombre, fecha_utc_texto(t)));
        const bool ancla = cadena.confiable && i + 1 == cs.size();
        if (i == 0) {
            const auto uso = uso_de_clave(c);
            if (uso && !(*uso & (kUsoFirmaDigital | kUsoNoRepudio)))
                v.errores.push_back(formatear("«{}» no tiene un uso de clave para firmar (keyUsage)", nombre));
        } else if (!ancla) {
            const auto bc = restricciones_basicas(c);
            if (!bc || !bc->ca)
                v.errores.push_back(formatear("«{}» emite certificados sin ser una autoridad (basicConstraints)", nombre));
            const auto uso = uso_de_clave(c);
            if (uso && !(*uso & kUsoFirmarCertificados))
                v.errores.push_back(formatear("«{}» no puede firmar certificados (keyUsage)", nombre));
            // Autoridades intermedias por debajo de esta: las de las posiciones 1 a i-1.
            if (bc && bc->longitud && static_cast<int64_t>(i - 1) > *bc->longitud)
                v.errores.push_back(formatear("«{}» no admite tantas autoridades por debajo (pathLenConstraint)", nombre));
        }
        if (i + 1 >= cs.size()) continue;
        auto estado = estado_revocacion(c, cs[i + 1], dss, cliente, t, ahora);
        if (!estado) {
            v.avisos.push_back(formatear("no se ha podido comprobar la revocación de «{}»", nombre));
        } else if (const Revocado* r = estado->revocado()) {
            const auto m = static_cast<int64_t>(r->momento);
            if (t < m)
                v.avisos.push_back(formatear("«{}» fue revocado después de la firma ({})", nombre, fecha_utc_texto(m)));
            else
                v.errores.push_back(formatear("«{}» estaba revocado en {}", nombre, fecha_utc_texto(t)));
        } else if (std::holds_alternative<Desconocido>(estado->veredicto)) {
            v.avisos.push_back(formatear("no se ha podido comprobar la revocación de «{}»", nombre));
        }
    }
}

bool ltv_completo(const CadenaValidada& cadena, const DatosLtv& dss, int64_t t, int64_t ahora) {
    if (dss.certificados.empty() && dss.ocsps.empty() && dss.crls.empty()) return false;
    const auto& cs = cadena.certificados;
    for (std::size_t i = 0; i + 1 < cs.size(); ++i)
        if (!estado_revocacion(cs[i], cs[i + 1], dss, nullptr, t, ahora)) return false;
    return true;
}

void veredicto(ValidacionFirma& v) {
    if (!v.errores.empty() || !v.integridad || !v.firma_valida) v.estado = EstadoFirma::NoValida;
    else if (!v.cadena_confiable) v.estado = EstadoFirma::Desconocida;
    else if (!v.avisos.empty()) v.estado = EstadoFirma::ValidaConAvisos;
    else v.estado = EstadoFirma::Valida;
}

}  // namespace

std::vector<ValidacionFirma> validar_firmas(const pdf::Documento& doc, std::string_view bytes,
                                            const OpcionesValidacion& op) {
    std::vector<ValidacionFirma> salida;
    const DatosLtv dss = leer_dss(doc);
    std::vector<Certificado> pool = certificados_legibles(dss.certificados);
    const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
    const int64_t instante = op.instante.value_or(ahora);
    const std::vector<FirmaDocumento> firmas = firmas_del_documento(doc);
    std::optional<TipoFirma> certificacion;
    for (const auto& f : firmas)
        if (auto t = leer_docmdp(f.diccionario); t.clase == TipoFirma::Certificacion) {
            certificacion = t;
            break;
        }

    for (const FirmaDocumento& f : firmas) {
        ValidacionFirma v;
        v.campo = f.nombre;
        v.tipo = leer_docmdp(f.diccionario);
        v.fecha = texto_de(f.diccionario, "M");
        v.motivo = texto_de(f.diccionario, "Reason");
        v.ubicacion = texto_de(f.diccionario, "Location");
        auto terminar = [&] {
            veredicto(v);
            salida.push_back(std::move(v));
        };
        if (!f.defecto.empty()) {
            v.errores.push_back(f.defecto);
            terminar();
            continue;
        }
        if (!rango_valido(f.rango, bytes.size(), bytes, f.contenido.size())) {
            v.errores.emplace_back("el /ByteRange no es válido o no excluye exactamente /Contents");
            terminar();
            continue;
        }
        const auto b = static_cast<std::size_t>(f.rango[1]), c = static_cast<std::size_t>(f.rango[2]),
                   d = static_cast<std::size_t>(f.rango[3]);
        if (!contents_en_hueco(bytes.substr(b + 1, c - b - 2), f.contenido)) {
            v.errores.emplace_back("el /Contents de la firma no es el que deja fuera el /ByteRange");
            terminar();
            continue;
        }
        v.cubre_documento = c + d == bytes.size();
        const CambiosPosteriores cambios = cambios_posteriores(bytes, c + d, doc);
        v.cambios = cambios.cambios;
        v.revisiones_posteriores = cambios.revisiones_posteriores;

        auto cms = leer_cms(f.cms);
        if (!cms) {
            v.errores.push_back(cms.error().texto());
            terminar();
            continue;
        }
        const std::vector<Certificado> certs_cms =
            cms->certificados ? certificados_de_cms(*cms->certificados) : std::vector<Certificado>{};
        const Trozos firmado = {bytes.substr(0, b), bytes.substr(c, d)};

        std::optional<Certificado> firmante;
        std::vector<Certificado> candidatos_tsa;
        std::optional<int64_t> gen_time;
        bool sello_de_confianza = false;
        if (v.tipo.clase == TipoFirma::SelloDocumento) {
            auto s = verificar_sello(f.cms, firmado);
            if (!s) {
                v.errores.push_back("sello de documento: " + s.error().texto());
            } else {
                v.integridad = v.firma_valida = true;
                gen_time = s->gen_time;
                v.sello = SelloValidado{fecha_utc_texto(s->gen_time), false};
                firmante = s->tsa;
            }
        } else {
            if (cms->firmantes.empty()) {
                // Sin SignerInfo no hay nada que validar, pero las demás firmas sí.
                v.errores.emplace_back("CMS sin SignerInfo");
                terminar();
                continue;
            }
            if (cms->firmantes.size() > 1) v.errores.emplace_back("PAdES exige exactamente un SignerInfo (§12.8.3.4.3 d)");
            const InfoFirmante& si = cms->firmantes.front();
            const Certificado* fc = certificado_del_firmante(si.sid, certs_cms);
            if (!fc) {
                v.errores.emplace_back("el CMS no contiene el certificado del firmante");
                terminar();
                continue;
            }
            firmante = *fc;
            if (auto alg = algoritmo_de_oid(si.alg_resumen); !alg) {
                v.errores.push_back(alg.error().texto());
            } else {
                const std::string resumen = resumen_de_rangos(*alg, firmado);
                // Íntegro solo si el resumen firmado se comparó y coincide.
                const der::Elemento* md = valor_atributo(si.firmados, kOidMessageDigest);
                v.integridad = si.atributos_firmados && md && md->es(der::kOctetos) && md->contenido == resumen;
                auto r = verificar_atributos_firmados(si, *fc, resumen, kOidData);
                if (r) v.firma_valida = true;
                else v.errores.push_back(r.error().texto());
                if (*alg == AlgoritmoResumen::Sha1) v.avisos.emplace_back("usa SHA-1, obsoleto en PDF 2.0");
            }
            if (valor_atributo(si.firmados, kOidSigningTime) && f.diccionario.contiene("M"))
                v.avisos.emplace_back("lleva signing-time y /M a la vez (§12.8.3.4.2 permite solo uno)");
            const der::Elemento* token = valor_atributo(si.no_firmados, kOidSelloFirma);
            if (!token) {
                v.avisos.emplace_back("sin sello de tiempo: la hora de firma es la declarada por el firmante");
            } else if (auto s = verificar_sello(token->completo, {si.firma}); !s) {
                v.errores.push_back("sello de tiempo de la firma: " + s.error().texto());
            } else {
                candidatos_tsa = s->certificados;
                candidatos_tsa.insert(candidatos_tsa.end(), pool.begin(), pool.end());
                const CadenaValidada ct = construir_cadena(s->tsa, candidatos_tsa, op.raices);
                if (!ct.confiable) v.avisos.emplace_back("la TSA del sello de tiempo no es de confianza");
                v.sello = SelloValidado{fecha_utc_texto(s->gen_time), ct.confiable};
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
            const int64_t t = gen_time && sello_de_confianza ? *gen_time : instante;
            comprobar_cadena(cadena, t, ahora, dss, op.cliente, v);
            v.ltv = ltv_completo(cadena, dss, t, ahora);
        }
        pool.insert(pool.end(), certs_cms.begin(), certs_cms.end());
        juzgar_cambios(cambios, v.tipo, certificacion, v.errores, v.avisos);
        terminar();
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

std::string informe_firma_json(const ValidacionFirma& v) {
    using J = nlohmann::ordered_json;
    auto opcional = [](const std::optional<std::string>& s) { return s ? J(*s) : J(nullptr); };
    J j;
    j["campo"] = v.campo;
    switch (v.tipo.clase) {
        case TipoFirma::Aprobacion: j["tipo"] = "Aprobación"; break;
        case TipoFirma::Certificacion: j["tipo"] = formatear("Certificación (P{})", v.tipo.nivel); break;
        case TipoFirma::SelloDocumento: j["tipo"] = "Sello de tiempo de documento"; break;
    }
    j["firmante"] = opcional(v.firmante);
    j["emisor"] = opcional(v.emisor);
    j["fecha"] = opcional(v.fecha);
    j["motivo"] = opcional(v.motivo);
    j["ubicacion"] = opcional(v.ubicacion);
    j["sello"] = v.sello ? J(formatear("{} ({})", v.sello->texto, v.sello->confiable ? "verificado" : "íntegro, TSA sin confianza"))
                         : J(nullptr);
    j["integridad"] = v.integridad;
    j["firma_valida"] = v.firma_valida;
    j["cubre_documento"] = v.cubre_documento;
    j["cadena"] = v.cadena;
    j["cadena_confiable"] = v.cadena_confiable;
    j["ltv"] = v.ltv;
    j["estado"] = nombre_estado(v.estado);
    j["errores"] = v.errores;
    j["avisos"] = v.avisos;
    J cambios = J::array();
    if (v.revisiones_posteriores > 0) {
        cambios.push_back(formatear("{} revisión(es) posteriores", v.revisiones_posteriores));
        for (const auto& c : v.cambios) cambios.push_back(c);
    }
    j["cambios"] = std::move(cambios);
    return j.dump();
}

}  // namespace brevian::firma
