/*
 * Decides whether there is an update to offer and describes it; the package itself is not fetched
 * here. comprobar asks the configured addresses in order, analizar judges whether a body is a
 * usable manifest, and evaluar compares versions, picks the Linux entry and has the signed comment
 * verified. The first manifest that analizar accepts settles the matter, even when evaluar then
 * fails. leer_manifiesto runs the same two stages on a body already in hand. The shared settings
 * sit behind a mutex and are handed out as copies.
 */
#include "src/actualizar/buscar.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "motor/firma/http.hpp"
#include "src/actualizar/minisign.hpp"
#include "src/actualizar/version.hpp"

namespace brevian::actualizar {

namespace {

std::mutex cerrojo_ajustes;
AjustesActualizador ajustes_actuales;

// The search resumes after the inserted text, so a value that contains the placeholder is not
// expanded again. de must not be empty, since an empty text would match for ever.
void sustituir(std::string& s, std::string_view de, std::string_view por) {
    for (std::size_t i = 0; (i = s.find(de, i)) != std::string::npos; i += por.size()) s.replace(i, de.size(), por);
}

// Fecha RFC 3339: AAAA-MM-DDTHH:MM:SS[.fracción](Z|±HH:MM).
bool fecha_valida(std::string_view f) {
    // Returns -1 for a text that is too short or a non-digit, so the range tests below reject
    // malformed fields along with values out of range.
    auto dig = [&](std::size_t i, std::size_t n) {
        if (f.size() < i + n) return -1;
        int v = 0;
        for (std::size_t k = i; k < i + n; ++k) {
            if (f[k] < '0' || f[k] > '9') return -1;
            v = v * 10 + (f[k] - '0');
        }
        return v;
    };
    int mes = dig(5, 2), dia = dig(8, 2), h = dig(11, 2), m = dig(14, 2), s = dig(17, 2);
    if (dig(0, 4) < 0 || f.size() < 19 || f[4] != '-' || f[7] != '-' || (f[10] != 'T' && f[10] != 't' && f[10] != ' ') ||
        f[13] != ':' || f[16] != ':')
        return false;
    if (mes < 1 || mes > 12 || dia < 1 || dia > 31 || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 60) return false;
    std::size_t i = 19;
    if (i < f.size() && f[i] == '.') {
        ++i;
        std::size_t ini = i;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
        if (i == ini) return false;
    }
    auto zona = f.substr(i);
    if (zona == "Z" || zona == "z") return true;
    return zona.size() == 6 && (zona[0] == '+' || zona[0] == '-') && zona[3] == ':' && dig(i + 1, 2) >= 0 &&
           dig(i + 1, 2) <= 23 && dig(i + 4, 2) >= 0 && dig(i + 4, 2) <= 59;
}

const nlohmann::json* texto_en(const nlohmann::json& o, const char* clave) {
    auto it = o.find(clave);
    return it != o.end() && it->is_string() ? &*it : nullptr;
}

}  // namespace

void fijar_ajustes(AjustesActualizador a) {
    std::lock_guard l(cerrojo_ajustes);
    ajustes_actuales = std::move(a);
}

// Returning a copy lets a check in progress keep its settings if fijar_ajustes runs meanwhile.
AjustesActualizador ajustes() {
    std::lock_guard l(cerrojo_ajustes);
    return ajustes_actuales;
}

bool configuradas(const AjustesActualizador& a) {
    return !a.clave_publica.empty() && std::any_of(a.puntos.begin(), a.puntos.end(), [](const auto& p) { return !p.empty(); });
}

std::filesystem::path raiz_predeterminada() {
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules require; with HOME
    // unset or empty too, the result is /.local/share/brevian.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return std::filesystem::path(d) / "brevian";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/") / ".local/share/brevian";
}

// Placeholders are replaced both in plain form and with percent-encoded braces, and values go in
// without escaping: "{{target}}-{{arch}}/{{current_version}}" with 1.4.0 becomes
// "linux-x86_64/1.4.0".
std::string direccion_punto(std::string_view plantilla, std::string_view version, std::string_view tipo) {
    std::string s(plantilla);
    const std::pair<std::string_view, std::string_view> valores[] = {
        {"current_version", version}, {"target", "linux"}, {"arch", "x86_64"}, {"bundle_type", tipo}};
    for (auto [nombre, valor] : valores) {
        sustituir(s, "{{" + std::string(nombre) + "}}", valor);
        sustituir(s, "%7B%7B" + std::string(nombre) + "%7D%7D", valor);
    }
    return s;
}

namespace {

struct Manifiesto {
    nlohmann::json j;
    std::string version;
    VersionSem ofrecida;
    std::optional<std::string> notas;
};

// Las claves de las que depende el manifiesto; un fallo lo hace inservible.
Resultado<Manifiesto> analizar(std::string_view cuerpo) {
    Manifiesto m;
    m.j = nlohmann::json::parse(cuerpo, nullptr, false);
    const auto& j = m.j;
    if (j.is_discarded() || !j.is_object()) return fallo("el manifiesto no es un objeto JSON");
    auto* v = texto_en(j, "version");
    if (!v) return fallo("el manifiesto no tiene version");
    m.version = v->get<std::string>();
    auto ofrecida = leer_version(m.version);
    if (!ofrecida) return fallo("la versión del manifiesto no es una versión semántica: {}", m.version);
    m.ofrecida = std::move(*ofrecida);
    if (auto it = j.find("notes"); it != j.end() && !it->is_null()) {
        if (!it->is_string()) return fallo("las notas del manifiesto no son texto");
        m.notas = it->get<std::string>();
    }
    if (auto it = j.find("pub_date"); it != j.end() && !it->is_null()) {
        // The date is checked but not kept: a bad one makes the manifest unusable, whereas null
        // counts as absent.
        if (!it->is_string() || !fecha_valida(it->get_ref<const std::string&>()))
            return fallo("la fecha de publicación del manifiesto no es válida");
    }
    if (auto it = j.find("platforms"); it != j.end()) {
        // Top-level url and signature are required only when platforms is absent; the entries
        // inside platforms are left for evaluar to check.
        if (!it->is_object()) return fallo("las plataformas del manifiesto no son un objeto");
    } else if (!texto_en(j, "url") || !texto_en(j, "signature")) {
        return fallo("el manifiesto no tiene url ni signature");
    }
    return m;
}

Resultado<std::optional<app::ActualizacionPendiente>> evaluar(const Manifiesto& m, const AjustesActualizador& a,
                                                             std::string_view actual) {
    const auto& j = m.j;
    auto pl = j.find("platforms");
    const nlohmann::json* plataformas = pl != j.end() ? &*pl : nullptr;
    const auto& ofrecida = m.ofrecida;
    auto corre = leer_version(actual);
    if (!corre) return fallo("la versión instalada no es una versión semántica: {}", actual);
    // The empty optional means nothing to offer, as distinct from a failure. Returning before the
    // entries are examined keeps a manifest without a Linux package from being an error in this
    // case.
    if (!comparar_version(*corre, ofrecida)) return std::optional<app::ActualizacionPendiente>{};

    const nlohmann::json* entrada = nullptr;
    if (plataformas) {
        // For tipo "tgz" the keys are linux-x86_64-tgz, then linux-x86_64. An entry lacking either
        // text is passed over as if absent, so the general key can still serve.
        for (std::string clave : {"linux-x86_64-" + a.tipo, std::string("linux-x86_64")}) {
            auto it = plataformas->find(clave);
            if (it != plataformas->end() && it->is_object() && texto_en(*it, "url") && texto_en(*it, "signature")) {
                entrada = &*it;
                break;
            }
        }
        if (!entrada) return fallo("el manifiesto no tiene paquete para linux-x86_64");
    } else {
        entrada = &j;
    }
    app::ActualizacionPendiente u;
    u.version = m.version;
    u.actual = std::string(actual);
    u.notas = m.notas;
    // These lookups on a const object rely on both keys existing as strings, which the loop above
    // or, for a flat manifest, analizar has established.
    u.url = (*entrada)["url"].get<std::string>();
    u.firma = (*entrada)["signature"].get<std::string>();
    if (auto it = entrada->find("size"); it != entrada->end() && !it->is_null()) {
        // Rejects negative and fractional values; a missing or null size leaves u.tamano as it
        // was.
        if (!it->is_number_unsigned()) return fallo("el tamaño del paquete no es un número");
        u.tamano = it->get<std::uint64_t>();
    }
    u.ajustes = a;
    if (!u.url.starts_with("https://")) return fallo("el paquete no se sirve por https: {}", u.url);
    // Con la versión firmada, el comentario de confianza debe nombrar la versión que se ofrece:
    // si no, un paquete antiguo bien firmado podría pasar por uno nuevo.
    BRV_PROBAR(auto clave, leer_clave_minisign(a.clave_publica));
    BRV_PROBAR(auto firma, leer_firma_minisign(u.firma));
    // Has to come before version_del_comentario, whose answer means nothing until the comment is
    // verified. The signature over the package needs the package bytes, which are not at hand
    // here.
    BRV_PROBAR_VACIO(verificar_comentario(clave, firma));
    if (a.version_firmada) {
        auto firmada = version_del_comentario(firma.comentario);
        if (firmada.empty()) return fallo("la firma no nombra la versión para la que se hizo");
        // Compared as text, so 1.4.0 and 1.4.0+2 count as different versions.
        if (firmada != u.version) return fallo("la firma es de la versión {}, no de la {}", firmada, u.version);
    }
    return std::optional<app::ActualizacionPendiente>(std::move(u));
}

}  // namespace

Resultado<std::optional<app::ActualizacionPendiente>> leer_manifiesto(std::string_view cuerpo,
                                                                     const AjustesActualizador& a,
                                                                     std::string_view actual) {
    BRV_PROBAR(auto m, analizar(cuerpo));
    return evaluar(m, a, actual);
}

Resultado<std::optional<app::ActualizacionPendiente>> comprobar(const AjustesActualizador& a,
                                                               std::string_view actual) {
    if (a.puntos.empty()) return fallo("no hay ningún punto de actualización configurado");
    // Holds only the latest failure, so the final message speaks of the last address tried.
    std::string ultimo;
    for (const auto& plantilla : a.puntos) {
        firma::PeticionHttp p;
        p.url = direccion_punto(plantilla, actual, a.tipo);
        p.espera = a.espera;
        p.limite = a.tope_manifiesto;
        p.solo_https = true;
        p.redirecciones = 5;
        p.ca = a.ca;
        p.contexto = "GET " + p.url;
        p.cabeceras = {"Accept: application/json"};
        std::string cuerpo;
        auto r = firma::pedir_http_por_trozos(p, [&](std::string_view t, std::optional<uint64_t>) {
            // Tested before appending, so cuerpo never grows past the limit.
            if (cuerpo.size() + t.size() > a.tope_manifiesto) return false;
            cuerpo.append(t);
            return true;
        });
        if (!r) {
            ultimo = r.error().texto();
            // This matches the wording of the error, so it must stay in step with the text the
            // HTTP code gives for a transfer stopped by the callback, or the size explanation is
            // lost.
            if (ultimo == "transferencia cortada")
                ultimo = formatear("{}: el manifiesto pasa de {} bytes", p.url, a.tope_manifiesto);
            continue;
        }
        // 204 is a definite answer of no update, so later addresses are not asked.
        if (*r == 204) return std::optional<app::ActualizacionPendiente>{};
        if (*r < 200 || *r > 299) {
            ultimo = formatear("{}: estado HTTP {}", p.url, *r);
            continue;
        }
        // Un manifiesto inservible pasa al siguiente punto; uno que sirve decide.
        auto m = analizar(cuerpo);
        if (!m) {
            ultimo = formatear("{}: {}", p.url, m.error().texto());
            continue;
        }
        // Returned as it is, failure included: moving on instead would let a later address
        // override a manifest whose version or signature was refused.
        return evaluar(*m, a, actual);
    }
    return fallo("ningún punto de actualización ha dado un manifiesto válido: {}", ultimo);
}

app::InfoActualizacion describir_actualizacion(const app::ActualizacionPendiente& u) {
    app::InfoActualizacion i;
    i.tienda = false;
    // Both texts come from the offered version; the build of the installed copy is taken from
    // BUILD_ACTUAL_TEXTO, not from u.actual.
    std::tie(i.version, i.build) = textos_version(u.version);
    i.notas = u.notas;
    i.actual = u.actual;
    i.build_actual = BUILD_ACTUAL_TEXTO;
    return i;
}

}  // namespace brevian::actualizar
