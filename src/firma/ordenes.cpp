/*
 * Carries out the certificate commands: listing and describing certificates, previewing a
 * signature's look, signing, time-stamping and validating. Work on certificates alone runs on
 * grupo_bloqueante and answers through Respuesta; whatever needs PDFium or an open document runs
 * in a closure given to al_motor. Signing and sealing follow one path: refuse a protected
 * document, take the bytes a save would write, get back a whole new PDF and store it with
 * aplicar_edicion as a Fija step that can be undone. Accepting the end of a certification only
 * sets a flag, which later edits and signatures consult.
 */
#include "src/firma/ordenes.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "motor/base/archivo.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/firma/almacen.hpp"
#include "motor/firma/confianza.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/http.hpp"
#include "motor/firma/ltv.hpp"
#include "motor/firma/pkcs12.hpp"
#include "motor/firma/tsa.hpp"
#include "src/al_motor.hpp"
#include "src/asincrono.hpp"
#include "src/protocolo/vista.hpp"
#include "src/contextos.hpp"
#include "src/descriptor.hpp"
#include "src/estado_motor.hpp"
#include "src/pagina_imagen.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::app::firma_ordenes {

namespace {

constexpr const char* kSinHuella = "no hay ningún certificado con esa huella en el almacén de certificados del sistema";
constexpr const char* kProtegidoFirma =
    "este documento está protegido: al guardarlo se vuelve a cifrar y la firma dejaría de ser válida. Quita la "
    "protección, firma y protégelo después si hace falta";
constexpr const char* kProtegidoSello =
    "este documento está protegido: el sello dejaría de ser válido al volver a cifrarlo al guardar";
constexpr std::chrono::milliseconds kEsperaTsa{20000};
// Un archivo de certificado de confianza no necesita más.
constexpr std::size_t kMaxBytesRaiz = std::size_t{4} << 20;
// Lado máximo de una página PDF, en puntos.
constexpr float kLadoMaximo = 14400.0f;

std::string a_texto(const Bytes& b) { return std::string(b.begin(), b.end()); }

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Exactamente 40 cifras hexadecimales; si no, ninguna huella.
std::optional<std::string> huella_desde_hex(std::string_view t) {
    // Besides rejecting bad digits, the fixed length of 40 is what lets the loop read t[i + 1]
    // without going past the end; the result is 20 raw bytes.
    if (t.size() != 40 || !std::ranges::all_of(t, es_hex)) return std::nullopt;
    std::string r;
    for (std::size_t i = 0; i < t.size(); i += 2) {
        // Digits sort before letters in ASCII, and | 0x20 lowers a capital. For "4F", v gives 4
        // and 15, and the byte is 4 * 16 + 15 = 79. Only valid after the es_hex test above.
        auto v = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
        r.push_back(static_cast<char>(v(t[i]) * 16 + v(t[i + 1])));
    }
    return r;
}

// ¿Falló la petición al servidor de sellos de tiempo porque no se alcanza? Entonces basta
// con decir eso y qué hacer.
bool sin_conexion_tsa(const Error& e) {
    // The whole chain is searched because the cause may sit beneath added context. An entry must
    // equal the text, not just contain it.
    const auto& c = e.cadena();
    return std::find(c.begin(), c.end(), firma::kSinConexionTsa) != c.end();
}

// Only a truly empty string counts as absent; one made of spaces is kept, unlike in en_blanco.
std::optional<std::string> no_vacio(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    return s;
}

bool en_blanco(std::string_view s) { return motor::recortar_espacios(s).empty(); }

// Comparisons with NaN are false, so std::min alone would depend on the argument order. Here
// menor(NaN, 3) and menor(3, NaN) both give 3, and NaN comes out only when both are NaN.
float menor(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float mayor(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

firma::ConfigTsa cliente_tsa(std::string_view url) {
    firma::ConfigTsa c;
    c.url = std::string(motor::recortar_espacios(url));
    c.espera = kEsperaTsa;
    return c;
}

// Used when the request brings no appearance of its own. An "estandar" look draws the image if
// there is one and otherwise the name; any other look has no graphic, though the text fields stay
// switched on.
firma::AparienciaFirma apariencia_estandar(const PeticionFirma& p) {
    firma::AparienciaFirma a;
    if (p.nombre && !en_blanco(*p.nombre)) a.nombre = p.nombre;
    if (p.aspecto == "estandar" && p.imagen) a.grafico = firma::GraficoImagen{a_texto(*p.imagen)};
    else if (p.aspecto == "estandar") a.grafico = firma::GraficoNombre{};
    else a.grafico = firma::GraficoNinguno{};
    a.zona_minutos = 0;
    a.mostrar_nombre = a.mostrar_fecha = a.mostrar_motivo = a.mostrar_ubicacion = a.etiquetas = true;
    a.mostrar_dn = a.mostrar_version = false;
    a.direccion = firma::DireccionTexto::Auto;
    return a;
}

int64_t ahora_segundos() {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 would give a negative count; it becomes 0.
    return std::max<int64_t>(s, 0);
}

}  // namespace

// Leaves origen and id unset, because only the caller knows where the certificate came from and
// how to ask for it again.
InfoCertificado describir_certificado(const firma::Certificado& c) {
    InfoCertificado i;
    i.nombre = firma::cn_del_nombre(c.sujeto);
    i.emisor = firma::cn_del_nombre(c.emisor);
    i.caduca = c.no_despues;
    i.dn = firma::texto_dn(c.sujeto);
    return i;
}

Resultado<std::unique_ptr<firma::FirmanteArchivo>> abrir_certificado_archivo(const std::string& ruta,
                                                                            const std::string& contrasena) {
    // A failed read carries the path as context, while a failure to open the contents, such as a
    // wrong password, is returned as it comes. The size limit applies before anything is parsed.
    BRV_PROBAR(std::string datos, contexto_no_se_pudo_leer(leer_archivo_entero(ruta, firma::kMaxBytesP12), ruta));
    return firma::abrir_firmante_archivo(datos, contrasena);
}

// The meaning of p.id depends on p.origen: a path for "archivo", a hexadecimal fingerprint for
// "almacen". A missing password is tried as an empty one.
Resultado<std::unique_ptr<firma::Firmante>> abrir_firmante(const PeticionFirma& p) {
    if (p.origen == "archivo") {
        BRV_PROBAR(auto f, abrir_certificado_archivo(p.id, p.contrasena.value_or("")));
        return std::unique_ptr<firma::Firmante>(std::move(f));
    }
    if (p.origen == "almacen") {
        auto huella = huella_desde_hex(p.id);
        // A malformed fingerprint is reported as one that matches nothing, without asking the
        // store.
        if (!huella) return fallo(kSinHuella);
        BRV_PROBAR(auto f, firma::abrir_firmante_almacen(*huella));
        return std::unique_ptr<firma::Firmante>(std::move(f));
    }
    return fallo("origen de certificado no admitido: {}", p.origen);
}

firma::AparienciaFirma apariencia_desde_peticion(const AparienciaPeticion& p) {
    firma::AparienciaFirma a;
    // An "imagen" without data ends with no graphic rather than falling back to the name, which is
    // what any unrecognised value gets.
    if (p.grafico == "ninguno") a.grafico = firma::GraficoNinguno{};
    else if (p.grafico == "imagen" && p.imagen && !p.imagen->empty()) a.grafico = firma::GraficoImagen{a_texto(*p.imagen)};
    else if (p.grafico == "imagen") a.grafico = firma::GraficoNinguno{};
    else a.grafico = firma::GraficoNombre{};
    if (p.logotipo && !p.logotipo->empty()) a.logotipo = a_texto(*p.logotipo);
    // Anything other than "ltr" or "rtl" leaves the direction automatic.
    a.direccion = p.direccion == "ltr"   ? firma::DireccionTexto::Ltr
                  : p.direccion == "rtl" ? firma::DireccionTexto::Rtl
                                         : firma::DireccionTexto::Auto;
    a.zona_minutos = p.zona_minutos;
    a.mostrar_nombre = p.mostrar_nombre;
    a.mostrar_fecha = p.mostrar_fecha;
    a.mostrar_motivo = p.mostrar_motivo;
    a.mostrar_ubicacion = p.mostrar_ubicacion;
    a.mostrar_dn = p.mostrar_dn;
    a.mostrar_version = p.mostrar_version;
    a.etiquetas = p.etiquetas;
    a.version = kVersionApariencia;
    return a;
}

InformeFirma informe_de_validacion(const firma::ValidacionFirma& v) {
    InformeFirma i;
    i.campo = v.campo;
    switch (v.tipo.clase) {
        case firma::TipoFirma::Aprobacion: i.tipo = "Aprobación"; break;
        // A level of 2 reads "Certificación (P2)".
        case firma::TipoFirma::Certificacion: i.tipo = formatear("Certificación (P{})", v.tipo.nivel); break;
        case firma::TipoFirma::SelloDocumento: i.tipo = "Sello de tiempo de documento"; break;
    }
    i.firmante = v.firmante;
    i.emisor = v.emisor;
    i.fecha = v.fecha;
    i.motivo = v.motivo;
    i.ubicacion = v.ubicacion;
    if (v.sello) i.sello = firma::texto_sello(*v.sello);
    i.integridad = v.integridad;
    i.firma_valida = v.firma_valida;
    i.cubre_documento = v.cubre_documento;
    i.cadena = v.cadena;
    i.cadena_confiable = v.cadena_confiable;
    i.ltv = v.ltv;
    i.estado = std::string(firma::nombre_estado(v.estado));
    i.errores = v.errores;
    i.avisos = v.avisos;
    // The count goes in first, so it heads the individual changes appended next.
    if (v.revisiones_posteriores > 0) i.cambios.push_back(formatear("{} revisión(es) posteriores", v.revisiones_posteriores));
    i.cambios.insert(i.cambios.end(), v.cambios.begin(), v.cambios.end());
    i.estado_integridad = std::string(firma::nombre_integridad(v.estado_integridad));
    // The reason is passed on only when integrity could not be checked; in the other states it
    // stays unset.
    if (v.estado_integridad == firma::Integridad::NoComprobada) i.motivo_integridad = v.motivo_integridad;
    i.quitada = v.quitada;
    return i;
}

void certificados_sistema(Contexto&, Respuesta r) {
    grupo_bloqueante().enviar([r]() mutable {
        auto lista = firma::listar_certificados_almacen();
        if (!lista) {
            r.error(lista.error());
            return;
        }
        std::vector<InfoCertificado> v;
        v.reserve(lista->size());
        for (const auto& e : *lista) {
            // The description supplies the expiry and the full name; the store's own name and
            // issuer then replace the ones read from the certificate. The id is the fingerprint in
            // hexadecimal, the form abrir_firmante expects back for "almacen".
            InfoCertificado i = describir_certificado(e.certificado);
            i.origen = "almacen";
            i.nombre = e.nombre;
            i.emisor = e.emisor;
            i.id = firma::hex_mayusculas(e.huella);
            v.push_back(std::move(i));
        }
        r.valor(v);
    });
}

void certificado_archivo(Contexto&, Respuesta r, std::string ruta, std::string contrasena) {
    grupo_bloqueante().enviar([r, ruta = std::move(ruta), contrasena = std::move(contrasena)]() mutable {
        auto f = abrir_certificado_archivo(ruta, contrasena);
        if (!f) {
            r.error(f.error());
            return;
        }
        InfoCertificado i = describir_certificado((*f)->certificado());
        i.origen = "archivo";
        i.id = ruta;
        // Destroys the signer before replying, so the opened key is not held while the answer goes
        // out; from here on only the description is used.
        f->reset();
        r.valor(i);
    });
}

void vista_apariencia_firma(Contexto& ctx, Respuesta r, AparienciaPeticion apariencia, DatosVista datos, float ancho,
                            float alto, std::uint32_t px) {
    // Captured by value because the closure runs later on the engine thread, when this call's
    // parameters may be gone.
    al_motor<Bytes>(ctx, std::move(r), [=](EstadoMotor& e) -> Resultado<Bytes> {
        // Un lado no finito, no positivo o mayor que una página pediría una imagen sin sentido.
        if (!std::isfinite(ancho) || !std::isfinite(alto) || ancho <= 0 || alto <= 0 || ancho > kLadoMaximo ||
            alto > kLadoMaximo)
            return fallo("tamaño de la firma no válido");
        // There is no signature yet, so the preview shows the current time as its date.
        firma::DatosApariencia d{datos.nombre, datos.dn, datos.motivo, datos.ubicacion, ahora_segundos()};
        BRV_PROBAR(std::string pdf, firma::vista_apariencia_pdf(apariencia_desde_peticion(apariencia), d, ancho, alto));
        BRV_PROBAR(pdfium::Documento doc,
                   pdfium::Documento::abrir(*e.pdfium, std::make_shared<const std::string>(std::move(pdf))));
        BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(doc, 0));
        // The requested width is held between 40 and 2400 pixels and divided by the page width to
        // get the scale: asking for 5000 on a page 200 points wide gives 2400 / 200 = 12.
        const float ancho_px = static_cast<float>(std::clamp<std::uint32_t>(px, 40, 2400));
        // pagina_a_png rebaja la escala si la imagen pasa del presupuesto de píxeles.
        BRV_PROBAR(std::string png, pagina_a_png(pg, ancho_px / pg.ancho(), true));
        return Bytes(png.begin(), png.end());
    });
}

void firmar_certificado(Contexto& ctx, Respuesta r, std::uint32_t id, PeticionFirma p) {
    al_motor<ResultadoFirma>(ctx, std::move(r), [id, p = std::move(p)](EstadoMotor& e) -> Resultado<ResultadoFirma> {
        // Signing counts as filling in a form: it needs that permission, and a certification at
        // P=1 stops it here unless the user has already accepted losing it.
        BRV_PROBAR(DocumentoAbierto * doc, documento_editable(e, id, TipoCambio::Formularios));
        // Antes de abrir ningún certificado ni pedir nada a la red.
        if (doc->sesion.seguridad) return fallo(kProtegidoFirma);
        if (p.certificar && *p.certificar > 3)
            return fallo("nivel de certificación no admitido: {} (0 para aprobar; 1, 2 o 3 para certificar)",
                         *p.certificar);
        // Una firma nueva va en una página que existe (el número que se dice es el pedido).
        if (!p.campo) {
            const int n = std::max(doc->pdf().paginas(), 0);
            // Page numbers count from 0, so with 3 pages 0 to 2 pass and 3 fails. The comparison
            // is made in 64 bits, before any narrowing. With an existing field the page is not
            // checked here.
            if (p.pagina >= static_cast<std::uint64_t>(n))
                return fallo("la página {} no existe (el documento tiene {})", numero_de_pagina(p.pagina), n);
        }
        // Clamped rather than cut: 4294967296 would otherwise turn into page 0. The value is used
        // only when a new field is placed.
        const auto pagina = static_cast<uint32_t>(std::min<std::uint64_t>(p.pagina, std::numeric_limits<uint32_t>::max()));
        std::optional<std::array<float, 4>> caja;
        // An "invisible" signature gets no box even if the request brings one.
        if (p.caja && p.aspecto != "invisible") {
            BRV_PROBAR(pdfium::Pagina pg, pagina_documento(e, id, static_cast<std::size_t>(p.pagina)));
            ConversorPdfium conv(pg);
            const auto& c = *p.caja;
            Par a = conv.vista_a_pdf(c[0], c[1]);
            Par b = conv.vista_a_pdf(c[2], c[3]);
            // Turning view coordinates into PDF ones can swap the corners, since the vertical axis
            // is flipped and the page may be rotated, so each axis is sorted again. Corners (50,
            // 700) and (200, 650) become {50, 650, 200, 700}.
            caja = std::array<float, 4>{menor(a[0], b[0]), menor(a[1], b[1]), mayor(a[0], b[0]), mayor(a[1], b[1])};
        }
        BRV_PROBAR(auto firmante, abrir_firmante(p));
        std::optional<firma::ConfigTsa> tsa;
        if (p.tsa && !en_blanco(*p.tsa)) tsa = cliente_tsa(*p.tsa);

        firma::OpcionesFirma op;
        op.apariencia = p.apariencia ? apariencia_desde_peticion(*p.apariencia) : apariencia_estandar(p);
        if (p.campo) op.lugar = firma::LugarExistente{*p.campo};
        else op.lugar = firma::LugarNuevo{std::nullopt, pagina, caja};
        op.motivo = no_vacio(p.motivo);
        op.ubicacion = no_vacio(p.ubicacion);
        // op keeps a bare pointer, so the tsa variable must outlive the call to firmar_pdf; null
        // means no time stamp is requested.
        op.tsa = tsa ? &*tsa : nullptr;
        op.certificar = p.certificar.value_or(0);
        // Carries the user's acceptance into the signing step, which would otherwise not know that
        // the certification may be broken.
        op.romper_certificacion = doc->fin_certificacion_aceptado;

        // Se firma lo que escribiría un guardado, no las secciones de la sesión.
        BRV_PROBAR(std::string actuales, doc->sesion.bytes_guardado());
        auto firmado = firma::firmar_pdf(actuales, *firmante, op);
        if (!firmado) {
            // An unreachable time stamp server replaces the whole chain with that one message;
            // other failures keep their chain under "no se pudo firmar". Nothing has been stored
            // yet, so the document is as it was.
            if (sin_conexion_tsa(firmado.error())) return fallo(std::string(firma::kSinConexionTsa));
            return con_contexto(std::move(firmado).error(), "no se pudo firmar");
        }
        std::string bytes = std::move(*firmado);
        std::optional<std::string> ltv;
        if (p.ltv) {
            const firma::ClienteHttp cliente{15, 0};
            // Runs on the already signed bytes. If it fails, the signature is still stored without
            // this addition, and the reason goes back as text next to the result instead of as an
            // error.
            auto l = firma::anadir_ltv(bytes, firma::DatosLtv{}, &cliente);
            if (l) {
                bytes = std::move(l->first);
                ltv = firma::texto_informe_ltv(l->second);
            } else {
                ltv = firma::texto_fallo_ltv(l.error());
            }
        }
        // With no certification class given, Formularios counts as Relleno, so the checks made at
        // the start are repeated on the same terms. The description below must come after this to
        // show the new revision.
        BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(bytes), "Firmar con certificado", TipoCambio::Formularios,
                                         sesion::ClaseBase::Fija));
        BRV_PROBAR(InfoDocumento info, describir_documento(e, id));
        return ResultadoFirma{std::move(info), std::move(ltv)};
    });
}

void sellar_documento(Contexto& ctx, Respuesta r, std::uint32_t id, std::string tsa) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, tsa = std::move(tsa)](EstadoMotor& e) -> Resultado<InfoDocumento> {
        // Only looks the document up: the permissions are checked inside aplicar_edicion, where
        // the Sello class lets a seal through at any certification level.
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        if (doc->sesion.seguridad) return fallo(kProtegidoSello);
        const firma::ConfigTsa cliente = cliente_tsa(tsa);
        BRV_PROBAR(std::string actuales, doc->sesion.bytes_guardado());
        auto bytes = firma::sellar_documento_pdf(actuales, cliente, firma::OpcionesSello{});
        if (!bytes && sin_conexion_tsa(bytes.error())) return fallo(std::string(firma::kSinConexionTsa));
        if (!bytes) return std::unexpected(std::move(bytes).error());
        BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(*bytes), "Marca de hora", TipoCambio::Formularios,
                                         sesion::ClaseBase::Fija, CambioCertificado::Sello));
        return describir_documento(e, id);
    });
}

// Creates no revision and leaves modificado alone. While the flag is set, documento_editable skips
// the level check for every kind of edit, though not the permission check.
void aceptar_fin_certificacion(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<void>(ctx, std::move(r), [id](EstadoMotor& e) -> Resultado<void> {
        BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
        doc->fin_certificacion_aceptado = true;
        return {};
    });
}

void validar_firmas(Contexto& ctx, Respuesta r, std::uint32_t id, std::vector<std::string> raices, bool en_linea,
                    std::optional<bool> sistema) {
    al_motor<std::vector<InformeFirma>>(
        ctx, std::move(r),
        [id, raices = std::move(raices), en_linea, sistema](EstadoMotor& e) -> Resultado<std::vector<InformeFirma>> {
            BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
            // Con firmas, lo que se validan son los bytes que escribiría un guardado.
            std::string bytes;
            // Without signatures to preserve, the session's current bytes are enough.
            if (doc->sesion.con_firmas()) {
                BRV_PROBAR(bytes, doc->sesion.bytes_guardado());
            } else {
                bytes = doc->bytes();
            }
            firma::OpcionesValidacion op;
            for (const auto& ruta : raices) {
                // Lo que no se lee (falta, no es un archivo normal, es enorme) se salta.
                auto datos = leer_archivo_entero(ruta, kMaxBytesRaiz);
                if (!datos) continue;
                auto c = firma::leer_certificado_confianza(*datos);
                // Unlike an unreadable file, one that can be read but holds no valid certificate
                // stops the whole validation, and the error names its path.
                if (!c) return con_contexto(std::move(c).error(), formatear("certificado de confianza ilegible: {}", ruta));
                op.raices.push_back(std::move(*c));
            }
            // Leaving the option out counts as yes: the system's roots are added to the ones
            // given.
            if (sistema.value_or(true))
                for (auto& c : firma::raices_del_sistema()) op.raices.push_back(std::move(c));
            // Declared outside the condition because op stores its address, which must stay valid
            // until validar_firmas_pdf returns. Without en_linea, op gets no client.
            const firma::ClienteHttp cliente{15, 0};
            if (en_linea) op.cliente = &cliente;
            BRV_PROBAR(auto filas, firma::validar_firmas_pdf(bytes, op));
            std::vector<InformeFirma> r;
            r.reserve(filas.size());
            for (const auto& v : filas) r.push_back(informe_de_validacion(v));
            return r;
        });
}

}  // namespace brevian::app::firma_ordenes
