/*
 * Turns a PDF's Encrypt dictionary into encryption parameters, writes such parameters back as a
 * dictionary, and encrypts or decrypts strings and streams by them. leer_parametros fills a
 * ParametrosCifrado from the trailer; wrapped in an EstadoCifrado, it feeds diccionario_encrypt
 * and the two factories at the end. The objects those build keep their own state and just read it.
 * For each stream both ask filtro_de_flujo which crypt filter applies, so writing and reading
 * agree as long as they see the same stream dictionary.
 */
#include "motor/pdf/seguridad.hpp"

#include <algorithm>

namespace brevian::pdf {

namespace {

// Nombre del filtro de cripta que corresponde a un flujo; nullopt si no se cifra.
std::optional<std::string> filtro_de_flujo(const ParametrosCifrado& p, const Diccionario& dic) {
    // A cross-reference stream stays plain because a reader needs it to reach the trailer entries,
    // Encrypt among them. Tested first, so not even a Crypt filter changes it.
    if (dic.es_tipo("XRef")) return std::nullopt;
    // Below V 4 the metadata flag has no effect and metadata is encrypted like other streams.
    if (p.v >= 4 && !p.cifrar_metadatos && dic.es_tipo("Metadata")) return std::nullopt;
    const Objeto* f = dic.obtener("Filter");
    bool cripta = false;
    if (f) {
        // Crypt counts as the sole filter or as the first of an array; in a later position it is
        // ignored.
        if (f->es_nombre("Crypt")) cripta = true;
        else if (auto a = f->como_array(); a && !a->empty() && (*a)[0].es_nombre("Crypt"))
            cripta = true;
    }
    // The stream's own choice goes before EFF and StmF. Parameters run parallel to filters, so
    // with an array the first entry belongs to Crypt.
    if (cripta && p.v >= 4) {
        const Objeto* dp = dic.obtener("DecodeParms");
        const Diccionario* d = nullptr;
        if (dp) {
            if (auto a = dp->como_array(); a && !a->empty()) d = (*a)[0].como_diccionario();
            else d = dp->como_diccionario();
        }
        if (d) {
            if (auto n = d->nombre("Name")) return std::string(*n);
        }
        // Crypt without a Name means Identity. Unlike nullopt, this still goes through the filter
        // lookup in the caller.
        return std::string("Identity");
    }
    // With StmF "A" and EFF "B", an embedded file gets "B" and a page's content gets "A"; with no
    // EFF both get "A".
    if (!p.eff.empty() && dic.es_tipo("EmbeddedFile")) return p.eff;
    return p.stmf;
}

class DescifradorEstandar final : public Descifrador {
public:
    explicit DescifradorEstandar(EstadoCifrado e) : e_(std::move(e)) {}
    // A string has no dictionary to choose by, so StrF decides for all of them.
    Resultado<std::string> cadena(IdObjeto id, std::string_view bytes) const override {
        return descifrar_datos(e_, id, e_.parametros.filtro_cripta(e_.parametros.strf).metodo, bytes);
    }
    Resultado<std::string> flujo(IdObjeto id, const Diccionario& dic,
                                 std::string_view bytes) const override {
        auto f = filtro_de_flujo(e_.parametros, dic);
        if (!f) return std::string(bytes);
        return descifrar_datos(e_, id, e_.parametros.filtro_cripta(*f).metodo, bytes);
    }

private:
    EstadoCifrado e_;
};

// Mirror of DescifradorEstandar. The dictionary passed in must already carry the Type, Filter and
// DecodeParms that will be written, or a reader would pick another filter.
class CifradorEstandar final : public Cifrador {
public:
    explicit CifradorEstandar(EstadoCifrado e) : e_(std::move(e)) {}
    Resultado<std::string> cadena(IdObjeto id, std::string_view plano) const override {
        return cifrar_datos(e_, id, e_.parametros.filtro_cripta(e_.parametros.strf).metodo, plano);
    }
    Resultado<std::string> flujo(IdObjeto id, const Diccionario& dic,
                                 std::string_view plano) const override {
        auto f = filtro_de_flujo(e_.parametros, dic);
        if (!f) return std::string(plano);
        return cifrar_datos(e_, id, e_.parametros.filtro_cripta(*f).metodo, plano);
    }
    // Gives the output size from the method and the plain length, without encrypting; a 10-byte
    // stream left plain gives 10.
    std::optional<std::size_t> largo_flujo(IdObjeto, const Diccionario& dic, std::size_t plano) const override {
        auto f = filtro_de_flujo(e_.parametros, dic);
        if (!f) return plano;
        return largo_cifrado(e_.parametros.filtro_cripta(*f).metodo, plano);
    }
    Resultado<void> flujo_en(IdObjeto id, const Diccionario& dic, std::string_view plano,
                             std::string& salida) const override {
        auto f = filtro_de_flujo(e_.parametros, dic);
        if (!f) {
            // Appends rather than assigns, so what salida already holds is kept.
            salida.append(plano);
            return {};
        }
        return cifrar_datos_en(e_, id, e_.parametros.filtro_cripta(*f).metodo, plano, salida);
    }

private:
    EstadoCifrado e_;
};

Objeto hex(std::string b) { return Objeto::hex(std::move(b)); }

// Inverse of the CFM reading in leer_parametros; Identidad leaves the switch and becomes "None".
std::string nombre_cfm(MetodoCripta m) {
    switch (m) {
        case MetodoCripta::RC4: return "V2";
        case MetodoCripta::AESV2: return "AESV2";
        case MetodoCripta::AESV3: return "AESV3";
        case MetodoCripta::Identidad: break;
    }
    return "None";
}

}  // namespace

// Fails with a message on the first entry that is missing or unusable. V, R and Length are read
// before the rest because later checks and defaults depend on them.
Resultado<ParametrosCifrado> leer_parametros(const Documento& doc) {
    const Objeto* e = doc.trailer.obtener("Encrypt");
    if (!e) return fallo("el trailer no tiene Encrypt");
    const Diccionario* d = doc.diccionario(*e);
    if (!d) return fallo("el diccionario Encrypt no se puede leer");

    ParametrosCifrado p;
    if (auto f = d->nombre("Filter")) p.filtro = std::string(*f);
    if (p.filtro != "Standard")
        return fallo("el manejador «{}» no es el estándar", p.filtro);

    // Follows references. A missing key, a broken reference and a value of another type all give
    // nullopt, so callers treat them alike.
    auto entero = [&](std::string_view k) -> std::optional<int64_t> {
        const Objeto* o = d->obtener(k);
        if (!o) return std::nullopt;
        o = doc.resolver(*o);
        return o ? o->como_entero() : std::nullopt;
    };
    auto cadena = [&](std::string_view k) -> std::optional<std::string> {
        const Objeto* o = d->obtener(k);
        if (!o) return std::nullopt;
        o = doc.resolver(*o);
        const Cadena* c = o ? o->como_cadena() : nullptr;
        if (!c) return std::nullopt;
        return c->bytes;
    };

    auto v = entero("V");
    auto r = entero("R");
    if (!r) return fallo("falta la revisión (R)");
    // Clamped before narrowing: 4294967300 would otherwise be cut to 4 and pass for a known
    // version, whereas here it becomes 100.
    p.v = v ? static_cast<int>(std::clamp<int64_t>(*v, -1, 100)) : 0;
    p.r = static_cast<int>(std::clamp<int64_t>(*r, -1, 100));
    if (auto l = entero("Length")) p.longitud = static_cast<int>(std::clamp<int64_t>(*l, 0, 4096));
    else {
        // With no Length, V 5 gives 256 bits, V 4 gives 128 and lower ones 40; longitud_dada
        // records that the value was assumed.
        p.longitud = p.v >= 4 ? (p.v >= 5 ? 256 : 128) : 40;
        p.longitud_dada = false;
    }
    // Sin P no se concede nada: vale 0, también para la clave de archivo (R2-R4).
    auto pp = entero("P");
    // P may come signed or unsigned: 4294967292 and -4 both keep the low bits 0xFFFFFFFC and end
    // as -4.
    p.p = pp ? static_cast<int32_t>(static_cast<uint32_t>(*pp & 0xFFFFFFFF)) : 0;

    auto o = cadena("O");
    auto u = cadena("U");
    if (!o || !u) return fallo("faltan las entradas O o U");
    p.o = *o;
    p.u = *u;
    // These are minimums; longer strings are kept whole.
    const std::size_t minimo = p.r >= 5 ? 48 : 32;
    if (p.r >= 2 && p.r <= 6 && (p.o.size() < minimo || p.u.size() < minimo))
        return fallo("las entradas O o U son demasiado cortas");
    if (p.r >= 5 && p.r <= 6) {
        p.oe = cadena("OE").value_or("");
        p.ue = cadena("UE").value_or("");
        // Unlike OE and UE, a missing Perms is no failure and stays empty.
        p.perms = cadena("Perms").value_or("");
        if (p.oe.size() < 32 || p.ue.size() < 32) return fallo("faltan las entradas OE o UE");
    }
    if (const Objeto* em = d->obtener("EncryptMetadata")) {
        const Objeto* x = doc.resolver(*em);
        if (x && x->como_bool()) p.cifrar_metadatos = *x->como_bool();
    }

    if (p.v >= 4) {
        const Objeto* cf = d->obtener("CF");
        const Diccionario* cfd = cf ? doc.diccionario(*cf) : nullptr;
        if (cfd) {
            for (const auto& [nombre, valor] : *cfd) {
                const Diccionario* fd = doc.diccionario(valor);
                if (!fd) continue;
                FiltroCripta fc;
                auto cfm = fd->nombre("CFM");
                // A missing CFM compares unequal to each name and, like "None", leaves the
                // filter's initial method.
                if (cfm == "V2") fc.metodo = MetodoCripta::RC4;
                else if (cfm == "AESV2") fc.metodo = MetodoCripta::AESV2;
                else if (cfm == "AESV3") fc.metodo = MetodoCripta::AESV3;
                else if (cfm && *cfm != "None")
                    return fallo("filtro de cripta «{}» desconocido", *cfm);
                // The filter's own Length is not read; the key size comes from the parameters
                // already set above.
                fc.longitud = p.bytes_clave();
                p.filtros[nombre] = fc;
            }
        }
        if (auto s = d->nombre("StmF")) p.stmf = std::string(*s);
        if (auto s = d->nombre("StrF")) p.strf = std::string(*s);
        if (auto s = d->nombre("EFF")) p.eff = std::string(*s);
        for (const std::string* n : {&p.stmf, &p.strf, &p.eff}) {
            // Identity and an empty name need no entry in CF; other names must be defined there.
            if (n->empty() || *n == "Identity") continue;
            if (!p.filtros.contains(*n)) return fallo("falta el filtro de cripta «{}»", *n);
            // Checks the filters in use, not unused ones in CF. The contains test above keeps
            // operator[] from inserting an entry.
            if (p.r >= 5 && p.filtros[*n].metodo != MetodoCripta::AESV3 &&
                p.filtros[*n].metodo != MetodoCripta::Identidad)
                return fallo("la revisión {} solo admite AESV3", p.r);
        }
    }

    if (const Objeto* id = doc.trailer.obtener("ID")) {
        const Objeto* x = doc.resolver(*id);
        if (auto a = x ? x->como_array() : nullptr; a && !a->empty()) {
            const Objeto* c = doc.resolver((*a)[0]);
            // Just the first ID string is taken; without one, id0 keeps its initial value and
            // reading goes on.
            if (c && c->como_cadena()) p.id0 = c->como_cadena()->bytes;
        }
    }
    return p;
}

// Writes the keys leer_parametros reads, except the trailer's ID, which the caller must keep equal
// to id0.
Diccionario diccionario_encrypt(const EstadoCifrado& e) {
    const ParametrosCifrado& p = e.parametros;
    Diccionario d;
    d.fijar("Filter", Objeto::nombre(p.filtro.empty() ? "Standard" : p.filtro));
    d.fijar("V", p.v);
    d.fijar("R", p.r);
    d.fijar("Length", p.longitud);
    if (p.v >= 4) {
        Diccionario cf;
        for (const auto& [nombre, f] : p.filtros) {
            Diccionario fd;
            fd.fijar("Type", Objeto::nombre("CryptFilter"));
            fd.fijar("AuthEvent", Objeto::nombre("DocOpen"));
            fd.fijar("CFM", Objeto::nombre(nombre_cfm(f.metodo)));
            fd.fijar("Length", f.longitud);
            cf.fijar(nombre, Objeto(std::move(fd)));
        }
        d.fijar("CF", Objeto(std::move(cf)));
        d.fijar("StmF", Objeto::nombre(p.stmf));
        d.fijar("StrF", Objeto::nombre(p.strf));
        if (!p.eff.empty()) d.fijar("EFF", Objeto::nombre(p.eff));
    }
    d.fijar("O", hex(p.o));
    d.fijar("U", hex(p.u));
    if (p.r >= 5) {
        d.fijar("OE", hex(p.oe));
        d.fijar("UE", hex(p.ue));
    }
    // Written signed, so -4 goes out as -4 and reads back the same.
    d.fijar("P", int64_t{p.p});
    if (p.r >= 5) d.fijar("Perms", hex(p.perms));
    if (p.v >= 4) d.fijar("EncryptMetadata", p.cifrar_metadatos);
    return d;
}

std::shared_ptr<const Descifrador> crear_descifrador(EstadoCifrado e) {
    return std::make_shared<DescifradorEstandar>(std::move(e));
}

std::shared_ptr<const Cifrador> crear_cifrador(EstadoCifrado e) {
    return std::make_shared<CifradorEstandar>(std::move(e));
}

}  // namespace brevian::pdf
