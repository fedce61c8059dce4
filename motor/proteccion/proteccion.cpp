/*
 * Describes, checks, removes and applies password protection on PDF files, with permissions
 * translated to and from the bits of the P entry. Reading paths load the bytes without decrypting,
 * read the encryption parameters and classify the password as owner, user or wrong. Removal uses
 * the key found there to load the bytes a second time, now decrypting, and writes the result
 * without Encrypt. Protection passes through one template that validates the request, adds the
 * encryption entries under a journal, calls the writer it was given and reverts the journal. The
 * variants differ in where the document comes from and whether the output is a string or a file
 * descriptor.
 */
#include "motor/proteccion/proteccion.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "motor/pdf/seguridad.hpp"
#include "motor/comun/documento.hpp"

namespace brevian::motor {

namespace {

using seguridad::Cambios;

// Value of p_de_permisos with everything granted: 2052 (high resolution printing) + 1320 (all
// changes) + 528 (copying and accessibility) = 3900. If the bits there change, this sum must
// follow, because proteger_con compares against it.
constexpr uint32_t kTodo = 3900;

// Starts as Incorrecta, so a password that opens nothing is an ordinary result and not an error;
// estado.clave is filled in just when a key is found.
struct Clasificacion {
    TipoContrasena tipo = TipoContrasena::Incorrecta;
    pdf::EstadoCifrado estado;
};

// Clasifica la contraseña contra los parámetros ya leídos y, si abre algo, da la clave.
Resultado<Clasificacion> clasificar(const pdf::ParametrosCifrado& p, std::string_view contrasena) {
    BRV_PROBAR(std::string preparada, pdf::preparar_contrasena(contrasena, p.r));
    Clasificacion c;
    c.estado.parametros = p;
    // The owner key is tried first, so a password that serves as both is reported as DePermisos,
    // the role with more rights.
    auto probar = [&](std::string_view pw) {
        if (auto k = pdf::clave_de_propietario(p, pw)) {
            c.tipo = TipoContrasena::DePermisos;
            c.estado.clave = std::move(*k);
            return true;
        }
        if (auto k = pdf::clave_de_usuario(p, pw)) {
            c.tipo = TipoContrasena::Apertura;
            c.estado.clave = std::move(*k);
            return true;
        }
        return false;
    };
    // The prepared form goes first; the raw bytes are a second attempt, cut to 32 because
    // revisions 2 to 4 use no more than 32 bytes of password.
    if (probar(preparada)) return c;
    // R2-R4: hay programas que guardan la contraseña como sus bytes UTF-8 aunque quepa en
    // PDFDocEncoding; se prueba también esa forma.
    if (p.r <= 4 && preparada != contrasena.substr(0, 32)) probar(contrasena.substr(0, 32));
    return c;
}

// Unreadable parameters end here as an incompatible encryption error, which keeps them distinct
// from a wrong password.
Resultado<Clasificacion> clasificar_documento(const pdf::Documento& doc,
                                              std::string_view contrasena) {
    auto p = pdf::leer_parametros(doc);
    if (!p) return std::unexpected(error_cifrado_no_compatible(p.error()));
    return clasificar(*p, contrasena);
}

// Gives the text shown to the user from Filter, V, R and Length; it takes no part in choosing how
// to decrypt.
std::string metodo_de(const pdf::Documento& doc, const pdf::Diccionario& d) {
    auto entero = [&](std::string_view k, int64_t def) {
        const pdf::Objeto* o = d.obtener(k);
        auto v = o ? o->como_entero() : std::nullopt;
        return v.value_or(def);
    };
    // A missing or non-integer entry takes its default. With V 1 and no Length, the last line
    // gives "RC4 de 40 bits".
    const int64_t v = entero("V", 0), r = entero("R", 0), longitud = entero("Length", 40);
    std::string filtro;
    if (auto f = d.nombre("Filter")) filtro = std::string(*f);
    if (filtro != "Standard") return formatear("Manejador de seguridad «{}» (certificados u otro)", filtro);
    if (v == 4) {
        const pdf::Objeto* cf = d.obtener("CF");
        const pdf::Diccionario* cfd = cf ? doc.diccionario(*cf) : nullptr;
        if (cfd && !cfd->empty()) {
            // Looks at the first crypt filter in CF, whatever its name. A missing or empty CF, or
            // a CFM other than AESV2, falls through to the RC4 text.
            const pdf::Diccionario* primero = doc.diccionario(cfd->begin()->second);
            if (primero && primero->nombre("CFM") == "AESV2") return "AES de 128 bits";
        }
        return "RC4 de 128 bits";
    }
    if (v == 5 && r == 5) return "AES de 256 bits (revisión 5, desaprobada)";
    if (v == 5 && r == 6) return "AES de 256 bits";
    return formatear("RC4 de {} bits", longitud);
}

// Returns 0 when there are no objects; the callers check num_objetos() first so that max_id is not
// lowered to 0.
uint32_t numero_maximo(const pdf::Documento& doc) {
    uint32_t m = 0;
    for (const auto& id : doc.ids()) m = std::max(m, id.numero);
    return m;
}

std::string a_hex(std::string_view s) {
    static constexpr char d[] = "0123456789abcdef";
    std::string h;
    h.reserve(s.size() * 2);
    // The unsigned type matters: with a signed char, bytes from 0x80 up would give negative
    // indexes into the digit table. Byte 0xA7 becomes "a7".
    for (unsigned char c : s) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

// El ID hace falta cuando hay Encrypt: un array de dos cadenas.
bool id_valido(const pdf::Documento& doc) {
    // ID itself may be a reference and is resolved, but its two elements must be direct strings.
    // Anything else counts as missing, and proteger_con then creates a new ID.
    const pdf::Objeto* id = doc.trailer.obtener("ID");
    const pdf::Objeto* x = id ? doc.resolver(*id) : nullptr;
    const pdf::Array* a = x ? x->como_array() : nullptr;
    return a && a->size() == 2 && (*a)[0].es_cadena() && (*a)[1].es_cadena();
}

// Cifrador que marca sus errores como de cifrado.
class CifradorConContexto final : public pdf::Cifrador {
public:
    explicit CifradorConContexto(std::shared_ptr<const pdf::Cifrador> c) : c_(std::move(c)) {}
    Resultado<std::string> cadena(pdf::IdObjeto id, std::string_view plano) const override {
        auto r = c_->cadena(id, plano);
        if (!r) return std::unexpected(error_cifrar(r.error()));
        return r;
    }
    Resultado<std::string> flujo(pdf::IdObjeto id, const pdf::Diccionario& dic,
                                 std::string_view plano) const override {
        auto r = c_->flujo(id, dic, plano);
        if (!r) return std::unexpected(error_cifrar(r.error()));
        return r;
    }
    // A length that cannot be given comes back as an empty optional, with no error to mark, so it
    // passes through unchanged.
    std::optional<std::size_t> largo_flujo(pdf::IdObjeto id, const pdf::Diccionario& dic,
                                           std::size_t plano) const override {
        return c_->largo_flujo(id, dic, plano);
    }
    Resultado<void> flujo_en(pdf::IdObjeto id, const pdf::Diccionario& dic, std::string_view plano,
                             std::string& salida) const override {
        auto r = c_->flujo_en(id, dic, plano, salida);
        if (!r) return std::unexpected(error_cifrar(r.error()));
        return r;
    }

private:
    std::shared_ptr<const pdf::Cifrador> c_;
};

// Carga sin descifrar y sin copiar: solo para documentos que no salen de la función
// (los bytes del que llama siguen vivos mientras tanto).
Resultado<pdf::Documento> cargar_prestado(std::string_view bytes) {
    auto d = pdf::cargar_memoria(nullptr, bytes);
    if (!d) return con_contexto(std::move(d).error(), "no se pudo leer el PDF");
    return std::move(*d);
}

}  // namespace

// Bits are numbered from 1, as in the PDF standard. P is often negative: -44 has bits 1, 2, 4 and
// 6 clear, which gives AltaResolucion, Formularios, copying and accessibility.
Permisos permisos_de_p(int64_t p) {
    auto bit = [&](int n) { return ((p >> (n - 1)) & 1) != 0; };
    Permisos r;
    // Bit 12 counts only when bit 3 is set; alone it grants no printing.
    r.impresion = !bit(3) ? Impresion::No : bit(12) ? Impresion::AltaResolucion : Impresion::BajaResolucion;
    // The order decides the level, from widest to narrowest. Comentarios is written with bits 6
    // and 9, so bit 6 has to be tested before bit 9 or it would read back as Formularios.
    if (bit(4) && bit(11)) r.cambios = Cambios::Todos;
    else if (bit(6)) r.cambios = Cambios::Comentarios;
    else if (bit(9)) r.cambios = Cambios::Formularios;
    else if (bit(11)) r.cambios = Cambios::Paginas;
    else r.cambios = Cambios::Ninguno;
    r.copiar = bit(5);
    r.accesibilidad = bit(10);
    return r;
}

// Inverse of permisos_de_p for the levels of printing and changes. Bits that belong to no
// permission stay at 0.
uint32_t p_de_permisos(const Permisos& p) {
    uint32_t v = 0;
    switch (p.impresion) {
        case Impresion::No: break;
        case Impresion::BajaResolucion: v |= 4; break;
        // 2052 is 2048 + 4, bits 12 and 3, since the high resolution bit needs the basic printing
        // bit beside it.
        case Impresion::AltaResolucion: v |= 2052; break;
    }
    switch (p.cambios) {
        case Cambios::Ninguno: break;
        case Cambios::Paginas: v |= 1024; break;
        case Cambios::Formularios: v |= 256; break;
        case Cambios::Comentarios: v |= 288; break;
        // 1320 is 1024 + 256 + 32 + 8: bits 11, 9, 6 and 4.
        case Cambios::Todos: v |= 1320; break;
    }
    // 528 is 512 + 16, so copying also sets the accessibility bit. Permissions with copiar true
    // and accesibilidad false therefore read back with both true.
    if (p.copiar) v |= 528;
    if (p.accesibilidad) v |= 512;
    return v;
}

// These names go into the JSON and are also what impresion_de_nombre compares with, so renaming
// one changes both directions.
std::string_view nombre_impresion(Impresion i) {
    switch (i) {
        case Impresion::No: return "No";
        case Impresion::BajaResolucion: return "BajaResolucion";
        case Impresion::AltaResolucion: return "AltaResolucion";
    }
    return "No";
}

std::string_view nombre_cambios(Cambios c) {
    switch (c) {
        case Cambios::Ninguno: return "Ninguno";
        case Cambios::Paginas: return "Paginas";
        case Cambios::Formularios: return "Formularios";
        case Cambios::Comentarios: return "Comentarios";
        case Cambios::Todos: return "Todos";
    }
    return "Ninguno";
}

// Searches by comparing with nombre_impresion, so the match is exact, case included. A new enum
// value must be added to this list too, or its name will not be recognised.
std::optional<Impresion> impresion_de_nombre(std::string_view n) {
    for (auto i : {Impresion::No, Impresion::BajaResolucion, Impresion::AltaResolucion})
        if (nombre_impresion(i) == n) return i;
    return std::nullopt;
}

std::optional<Cambios> cambios_de_nombre(std::string_view n) {
    for (auto c : {Cambios::Ninguno, Cambios::Paginas, Cambios::Formularios, Cambios::Comentarios,
                   Cambios::Todos})
        if (nombre_cambios(c) == n) return c;
    return std::nullopt;
}

nlohmann::json permisos_a_json(const Permisos& p) {
    return {{"impresion", nombre_impresion(p.impresion)},
            {"cambios", nombre_cambios(p.cambios)},
            {"copiar", p.copiar},
            {"accesibilidad", p.accesibilidad}};
}

// The four keys are present in every result; an unknown method or unknown permissions appear as
// null, not as a missing key.
nlohmann::json proteccion_a_json(const Proteccion& p) {
    nlohmann::json j;
    j["metodo"] = p.metodo ? nlohmann::json(*p.metodo) : nlohmann::json(nullptr);
    j["permisos"] = p.permisos ? permisos_a_json(*p.permisos) : nlohmann::json(nullptr);
    j["protegido"] = p.protegido;
    j["requiere_apertura"] = p.requiere_apertura;
    return j;
}

// The document leaves this function, so it cannot use cargar_prestado, whose result depends on the
// caller's bytes staying alive.
Resultado<pdf::Documento> cargar_sin_descifrar(std::string_view bytes) {
    auto d = pdf::cargar(bytes);
    if (!d) return con_contexto(std::move(d).error(), "no se pudo leer el PDF");
    return std::move(*d);
}

Resultado<Proteccion> describir_proteccion(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_prestado(bytes));
    Proteccion r;
    const pdf::Objeto* enc = doc.trailer.obtener("Encrypt");
    if (!enc) return r;
    r.protegido = true;

    // Assumes a password is needed and lowers it only if the empty password yields the user key.
    // With unreadable parameters it stays true.
    r.requiere_apertura = true;
    if (auto p = pdf::leer_parametros(doc)) {
        if (auto vacia = pdf::preparar_contrasena("", p->r))
            r.requiere_apertura = !pdf::clave_de_usuario(*p, *vacia).has_value();
    }
    if (const pdf::Diccionario* d = doc.diccionario(*enc)) {
        r.metodo = metodo_de(doc, *d);
        // A P that is present but not an integer leaves permisos empty, meaning unknown, which
        // differs from the no-permissions value used when P is absent.
        if (const pdf::Objeto* p = d->obtener("P")) {
            if (auto v = p->como_entero()) r.permisos = permisos_de_p(*v);
        } else if (d->nombre("Filter") == "Standard") {
            // Sin P, el manejador estándar no concede nada.
            r.permisos = permisos_de_p(0);
        }
    }
    return r;
}

// A wrong password is a successful result with the value Incorrecta; errors are kept for
// unreadable or unprotected documents and for parameters or passwords that cannot be processed.
Resultado<TipoContrasena> comprobar_contrasena(std::string_view bytes, std::string_view contrasena) {
    BRV_PROBAR(pdf::Documento doc, cargar_prestado(bytes));
    if (!doc.trailer.contiene("Encrypt")) return fallo("el documento no está protegido");
    BRV_PROBAR(Clasificacion c, clasificar_documento(doc, contrasena));
    return c.tipo;
}

Resultado<std::string> descifrar_documento(std::string_view bytes, std::string_view contrasena) {
    BRV_PROBAR(pdf::Documento cifrado, cargar_prestado(bytes));
    const pdf::Objeto* enc = cifrado.trailer.obtener("Encrypt");
    // Without Encrypt the input is returned byte for byte and the password is not looked at.
    if (!enc) return std::string(bytes);
    // Kept for later because the object has to be removed from the second load, not from this one.
    // A dictionary written directly in the trailer has no id and goes away with the trailer entry.
    const std::optional<pdf::IdObjeto> id_encrypt = enc->como_referencia();
    BRV_PROBAR(Clasificacion c, clasificar_documento(cifrado, contrasena));
    if (c.tipo == TipoContrasena::Incorrecta) return std::unexpected(error_contrasena_incorrecta());

    pdf::OpcionesCarga op;
    op.descifrador = pdf::crear_descifrador(std::move(c.estado));
    auto doc = pdf::cargar_memoria(nullptr, bytes, op);
    if (!doc) return std::unexpected(error_contrasena_incorrecta());
    if (id_encrypt) doc->quitar(*id_encrypt);
    doc->trailer.quitar("Encrypt");
    // Recomputed after the removal, since the Encrypt object may have had the highest number: if
    // it was 57 and the next one is 56, max_id becomes 56.
    if (doc->num_objetos() > 0) doc->max_id = numero_maximo(*doc);
    return pdf::escribir(*doc);
}

Resultado<std::string> proteger_pdf(std::string_view bytes, std::string_view apertura,
                                    std::string_view contrasena_permisos, const Permisos& permisos) {
    BRV_PROBAR(pdf::Documento doc, cargar_prestado(bytes));
    return proteger_documento(doc, apertura, contrasena_permisos, permisos);
}

namespace {

// Cifra el documento y lo da a `escribir` con las opciones del escritor; el documento queda
// como estaba.
template <class F>
auto proteger_con(pdf::Documento& doc, std::string_view apertura, std::string_view contrasena_permisos,
                  const Permisos& permisos, F&& escribir) -> decltype(escribir(doc, pdf::OpcionesEscritura{})) {
    // This function opens and reverts a journal of its own, so it does not start on top of an edit
    // already in progress.
    if (doc.diario_abierto()) return fallo("el documento tiene una edición en curso");
    // The second condition also refuses documents that were encrypted when loaded, even if their
    // trailer no longer has Encrypt.
    if (doc.trailer.contiene("Encrypt") || doc.cifrado_al_cargar())
        return fallo("el documento ya está protegido: quita antes la seguridad actual");

    // Two empty passwords are also equal, so they are excluded here and get the more fitting
    // message of the next check.
    if (!apertura.empty() && apertura == contrasena_permisos)
        return fallo("la contraseña de apertura y la de permisos deben ser distintas");
    if (apertura.empty() && contrasena_permisos.empty())
        return fallo("indica una contraseña de apertura, de permisos o ambas");
    // Sin contraseña de permisos nadie podría levantar las restricciones: cualquier lector
    // las ignoraría con la de apertura. Mejor negarse que perderlas en silencio.
    if (contrasena_permisos.empty() && p_de_permisos(permisos) != kTodo)
        return fallo(
            "para restringir los permisos hace falta una contraseña de permisos: indícala o "
            "concede todos los permisos");

    auto clave = pdf::bytes_aleatorios(32);
    if (!clave) return fallo("sin fuente de aleatoriedad: {}", clave.error().texto());

    std::string propietario(contrasena_permisos);
    uint32_t p = p_de_permisos(permisos);
    // With only an opening password, the owner password is 24 random bytes written as 48
    // hexadecimal digits, and it is not returned to the caller. The check above has already
    // required full permissions in this case.
    if (contrasena_permisos.empty()) {
        BRV_PROBAR(auto inventada, pdf::bytes_aleatorios(24));
        propietario = a_hex(inventada);
        p = kTodo;
    }
    auto estado = pdf::estado_r6(apertura, propietario, p, std::move(*clave));
    std::fill(propietario.begin(), propietario.end(), '\0');
    if (!estado) return std::unexpected(error_preparar_cifrado(estado.error()));

    // Lo que el cifrado pone en el documento se quita al terminar: el documento sigue en claro.
    doc.abrir_diario();
    // The destructor reverts the journal on every way out, including the early return when there
    // is no randomness. On the normal path it runs after the writer has produced its result.
    struct Revertir {
        pdf::Documento& d;
        ~Revertir() { d.revertir_diario(); }
    } revertir{doc};
    // A text comparison, enough for versions of the form digit, dot, digit: "1.7" is raised to
    // "2.0". Revision 6 encryption belongs to PDF 2.0.
    if (doc.version < "2.0") doc.version = "2.0";
    if (doc.num_objetos() > 0) doc.max_id = numero_maximo(doc);
    if (!id_valido(doc)) {
        // Con Encrypt el trailer debe llevar ID.
        auto id = pdf::bytes_aleatorios(16);
        if (!id) return fallo("sin fuente de aleatoriedad: {}", id.error().texto());
        // Both halves get the same 16 bytes, as is usual for a file identifier that has just been
        // created.
        doc.trailer.fijar("ID", pdf::Objeto(pdf::Array{pdf::Objeto::hex(*id), pdf::Objeto::hex(*id)}));
    }
    // Has to come before crear_cifrador, which takes estado by move. The id goes both to the
    // trailer and to op.id_encrypt, so the writer can tell this dictionary apart: the PDF format
    // leaves its strings unencrypted.
    const pdf::IdObjeto id_enc = doc.anadir(pdf::Objeto(pdf::diccionario_encrypt(*estado)));
    doc.trailer.fijar("Encrypt", pdf::Objeto(id_enc));

    pdf::OpcionesEscritura op;
    op.cifrador = std::make_shared<CifradorConContexto>(pdf::crear_cifrador(std::move(*estado)));
    op.id_encrypt = id_enc;
    op.solo_alcanzables = true;
    // Writing happens while the encryption entries are still in the document; the return type is
    // that of the writer, text or void.
    return escribir(doc, op);
}

}  // namespace

Resultado<std::string> proteger_documento(pdf::Documento& doc, std::string_view apertura,
                                          std::string_view contrasena_permisos, const Permisos& permisos) {
    return proteger_con(doc, apertura, contrasena_permisos, permisos,
                        [](const pdf::Documento& d, const pdf::OpcionesEscritura& op) { return pdf::escribir(d, op); });
}

// Same steps as proteger_documento with the output sent to fd, which is only passed along: nothing
// here opens or closes it.
Resultado<void> proteger_documento_en(pdf::Documento& doc, std::string_view apertura,
                                      std::string_view contrasena_permisos, const Permisos& permisos, int fd) {
    return proteger_con(doc, apertura, contrasena_permisos, permisos,
                        [fd](const pdf::Documento& d, const pdf::OpcionesEscritura& op) {
                            return pdf::escribir_en_archivo(d, fd, op);
                        });
}

Resultado<void> proteger_pdf_en(std::string_view bytes, std::string_view apertura,
                                std::string_view contrasena_permisos, const Permisos& permisos, int fd) {
    // The document borrows from bytes, which is enough because writing finishes before this
    // function returns.
    BRV_PROBAR(pdf::Documento doc, cargar_prestado(bytes));
    return proteger_documento_en(doc, apertura, contrasena_permisos, permisos, fd);
}

}  // namespace brevian::motor
