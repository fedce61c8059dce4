/*
 * Keeps unsaved documents on disk so that a later run can offer them again.
 * escribir_recuperaciones walks the open documents and writes, for each one that needs it, a PDF
 * and a .json that names that PDF; doc.recuperacion and doc.revision_recuperada remember what was
 * last written. copias_recuperables lists the copies whose process has ended, and
 * orden_restaurar_recuperacion turns one back into a modified document and then deletes its files.
 * The folder is shared state behind a mutex and has to be set first with
 * fijar_carpeta_recuperacion: without it nothing is written, listed or deleted.
 */
#include "src/documentos/recuperacion.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "motor/base/procesos.hpp"
#include "src/contextos.hpp"
#include "src/descriptor.hpp"
#include "src/documentos/documentos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/protocolo/json_base.hpp"

namespace brevian::app {

namespace fs = std::filesystem;
using json::Json;

namespace {

// Guards carpeta_fijada, which is read both by work on the engine thread and by the orders that
// list or discard copies directly.
std::mutex cerrojo_carpeta;
std::optional<fs::path> carpeta_fijada;

// Hands out a copy, so the lock isn't held during disk work and an operation keeps one folder from
// start to end even if the setting changes meanwhile.
std::optional<fs::path> carpeta() {
    std::lock_guard l(cerrojo_carpeta);
    return carpeta_fijada;
}

// "<pid>-<id>": solo cifras a los dos lados (nada que salga de la carpeta).
std::optional<pid_t> pid_de_clave(std::string_view clave) {
    auto guion = clave.find('-');
    if (guion == std::string_view::npos || clave.size() > 24) return std::nullopt;
    pid_t pid = 0;
    uint32_t id = 0;
    auto [fin_pid, e1] = std::from_chars(clave.data(), clave.data() + guion, pid);
    auto [fin_id, e2] = std::from_chars(clave.data() + guion + 1, clave.data() + clave.size(), id);
    // Both numbers must use up their whole side: "1234-7" gives pid 1234, while "12a-7" fails
    // because parsing stops at the "a". An empty id such as "5-" already fails through e2, so the
    // test order keeps clave[guion + 1] from being read past the end.
    if (e1 != std::errc() || e2 != std::errc() || fin_pid != clave.data() + guion ||
        fin_id != clave.data() + clave.size() || pid <= 0 || clave[0] == '+' || clave[guion + 1] == '+')
        return std::nullopt;
    return pid;
}

// El PDF de la copia de una revisión: otro nombre en cada escritura, para que el .json
// nunca hable de un PDF a medio escribir.
std::string archivo_copia(const std::string& clave, uint32_t revision) {
    // Key 1234-7 at revision 3 gives 1234-7.3.pdf. borrar_copia and pdf_de match on the key plus
    // the dot, so 1234-7 doesn't catch the files of 1234-70.
    return clave + "." + std::to_string(revision) + ".pdf";
}

// No identity becomes JSON null, which a_identidad reads back as no identity.
Json de_identidad(const std::optional<IdentidadArchivo>& i) {
    if (!i) return nullptr;
    return Json{{"tamano", i->tamano}, {"modificado_ns", i->modificado_ns}, {"dispositivo", i->dispositivo},
                {"nodo", i->nodo}};
}

std::optional<IdentidadArchivo> a_identidad(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    // at() and get() throw on a missing or wrongly typed field, so a damaged identity counts as
    // none instead of being half filled.
    try {
        return IdentidadArchivo{j.at("tamano").get<std::uintmax_t>(), j.at("modificado_ns").get<std::int64_t>(),
                                j.at("dispositivo").get<std::uint64_t>(), j.at("nodo").get<std::uint64_t>()};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

uint64_t ahora_ms() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

// ¿Sigue la revisión encima del archivo tal como se abrió, sin haberlo guardado encima?
bool sobre_lo_leido(const DocumentoAbierto& doc) {
    const auto& trozos = doc.sesion.segmentos().trozos();
    // If the identity last seen on disk differs from the one read at opening, the file can no
    // longer serve as a base and the whole PDF has to be written.
    if (trozos.empty() || !doc.ruta || !doc.identidad_leida || doc.visto_en_disco != doc.identidad_leida) return false;
    auto dueno = doc.leido.lock();
    // The first segment must be the very buffer read at opening: same owner, address and size. No
    // bytes are compared, and if that buffer has been freed the weak pointer gives null and the
    // answer is false.
    return dueno && trozos[0].dueno() == dueno && trozos[0].vista().data() == doc.vista_leida.data() &&
           trozos[0].size() == doc.vista_leida.size();
}

Resultado<void> escribir_privado(const fs::path& destino, const std::function<Resultado<void>(int)>& escribir) {
    // The mode is narrowed to the owner before any content goes in; doing it afterwards would
    // leave a moment when others could open the document's text.
    return escribir_archivo_atomico(destino, [&escribir](int fd) -> Resultado<void> {
        (void)::fchmod(fd, 0600);
        return escribir(fd);
    });
}

// The order matters: new PDF, then the .json that names it, then removal of the old PDF. If the
// process dies in between, the .json still names a complete PDF.
Resultado<void> escribir_copia(const fs::path& dir, const std::string& clave, const DocumentoAbierto& doc) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fallo("{}", ec.message());
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    const auto& trozos = doc.sesion.segmentos().trozos();
    const bool secciones = sobre_lo_leido(doc);
    const std::string pdf = archivo_copia(clave, doc.revision());
    BRV_PROBAR_VACIO(escribir_privado(dir / pdf, [&](int fd) -> Resultado<void> {
        // Segment 0 is the original file when secciones is true, so it is skipped: with a 10 MB
        // original and 2 KB added, the copy holds only the 2 KB.
        for (std::size_t i = secciones ? 1 : 0; i < trozos.size(); ++i) BRV_PROBAR_VACIO(escribir_todo(fd, trozos[i].vista()));
        return {};
    }));
    // A non-null "base" tells the restore that the PDF holds only the added sections and must be
    // put behind the file with that identity; null means the PDF is complete.
    Json meta{{"nombre", doc.nombre},
              {"ruta", doc.ruta ? Json(texto_de_ruta(*doc.ruta)) : Json(nullptr)},
              {"archivo", pdf},
              {"base", secciones ? de_identidad(doc.identidad_leida) : Json(nullptr)},
              {"visto", de_identidad(doc.visto_en_disco)},
              {"fecha_ms", ahora_ms()}};
    const std::string texto = meta.dump();
    BRV_PROBAR_VACIO(escribir_privado(dir / (clave + ".json"), [&texto](int fd) { return escribir_todo(fd, texto); }));
    // The revision check keeps this from deleting the PDF just written when the number hasn't
    // changed.
    if (doc.recuperacion && doc.revision_recuperada != doc.revision())
        fs::remove(dir / archivo_copia(clave, doc.revision_recuperada), ec);
    return {};
}

// El .json y los PDF de la clave.
void borrar_copia(const fs::path& dir, const std::string& clave) {
    std::error_code ec;
    // The .json goes first: copies are found through it, so an interrupted deletion leaves at most
    // PDFs that are not listed.
    fs::remove(dir / (clave + ".json"), ec);
    const std::string prefijo = clave + ".";
    // Names are collected before deleting, since removing entries during the walk leaves it
    // unspecified what the iterator still sees. The prefix picks up the PDFs of every revision of
    // the key.
    std::vector<fs::path> pdfs;
    for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.starts_with(prefijo) && n.ends_with(".pdf")) pdfs.push_back(it->path());
    }
    for (const auto& p : pdfs) fs::remove(p, ec);
}

// El PDF del que habla el .json: un nombre de la carpeta, nada más.
std::optional<fs::path> pdf_de(const fs::path& dir, const std::string& clave, const Json& meta) {
    auto a = meta.find("archivo");
    if (a == meta.end() || !a->is_string()) return std::nullopt;
    const std::string n = a->get<std::string>();
    // The name comes from file content, so it must belong to this key and hold no slash; that
    // keeps the resulting path inside the folder.
    if (!n.starts_with(clave + ".") || !n.ends_with(".pdf") || n.find('/') != std::string::npos) return std::nullopt;
    return dir / n;
}

Resultado<Json> leer_meta(const fs::path& dir, const std::string& clave) {
    BRV_PROBAR(std::string texto, leer_archivo(dir / (clave + ".json")));
    // With exceptions off, unreadable text gives a discarded value, which is_object rejects.
    // Callers can rely on "nombre" being a string; the other fields they must check themselves.
    Json j = Json::parse(texto, nullptr, false);
    if (!j.is_object() || !j.contains("nombre") || !j["nombre"].is_string()) return fallo("la copia está dañada");
    return j;
}

}  // namespace

void fijar_carpeta_recuperacion(std::optional<fs::path> c) {
    std::lock_guard l(cerrojo_carpeta);
    carpeta_fijada = std::move(c);
}

fs::path recuperacion_predeterminada() {
    // Only an absolute XDG_DATA_HOME counts; an empty or relative one falls back to HOME, and an
    // empty or unset HOME to the root directory.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return fs::path(d) / "brevian" / "recuperacion";
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local/share/brevian/recuperacion";
}

void escribir_recuperaciones(EstadoMotor& e) {
    auto dir = carpeta();
    if (!dir) return;
    for (auto& [id, doc] : e.documentos) {
        if (!doc.modificado || doc.sesion.seguridad) {
            quitar_recuperacion(doc);
            continue;
        }
        // Unchanged since its last copy, so repeated calls at rest cost no writing.
        if (doc.recuperacion && doc.revision_recuperada == doc.revision()) continue;
        std::string clave = std::to_string(::getpid()) + "-" + std::to_string(id);
        if (auto r = escribir_copia(*dir, clave, doc); !r) {
            std::fprintf(stderr, "[recuperación] no se pudo escribir la copia de %s: %s\n", doc.nombre.c_str(),
                         r.error().texto().c_str());
            // Clears whatever the failed attempt left, along with any earlier copy of this key.
            // With recuperacion reset, the next call tries again.
            borrar_copia(*dir, clave);
            doc.recuperacion.reset();
            continue;
        }
        // Recorded only after both files are written, because the skip above trusts these two
        // fields.
        doc.recuperacion = std::move(clave);
        doc.revision_recuperada = doc.revision();
    }
}

void quitar_recuperacion(DocumentoAbierto& doc) {
    if (!doc.recuperacion) return;
    if (auto dir = carpeta()) borrar_copia(*dir, *doc.recuperacion);
    // Reset even when no folder is set, so a second call does nothing.
    doc.recuperacion.reset();
}

void quitar_recuperaciones(EstadoMotor& e) {
    for (auto& [id, doc] : e.documentos) quitar_recuperacion(doc);
}

std::vector<CopiaRecuperacion> copias_recuperables() {
    std::vector<CopiaRecuperacion> r;
    auto dir = carpeta();
    if (!dir) return r;
    std::error_code ec;
    // A folder that doesn't exist yet sets ec, and the result is simply an empty list.
    for (fs::directory_iterator it(*dir, ec), fin; !ec && it != fin; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != ".json") continue;
        const std::string clave = p.stem().string();
        auto pid = pid_de_clave(clave);
        struct stat st {};
        if (!pid || ::stat(p.c_str(), &st) != 0) continue;
        // La de un proceso que sigue en marcha es suya.
        if (!proceso_terminado(*pid, st.st_mtime)) continue;
        auto meta = leer_meta(*dir, clave);
        // A damaged or incomplete copy is skipped without an error, so it doesn't hide the others.
        if (!meta) continue;
        auto pdf = pdf_de(*dir, clave, *meta);
        if (!pdf || !fs::is_regular_file(*pdf, ec)) continue;
        CopiaRecuperacion c;
        c.clave = clave;
        c.nombre = (*meta)["nombre"].get<std::string>();
        // Path and date are optional: if missing or of another type, the field keeps its default
        // and the copy is still listed.
        if (auto ruta = meta->find("ruta"); ruta != meta->end() && ruta->is_string()) c.ruta = ruta->get<std::string>();
        if (auto f = meta->find("fecha_ms"); f != meta->end() && f->is_number_unsigned()) c.fecha_ms = f->get<uint64_t>();
        r.push_back(std::move(c));
    }
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return a.fecha_ms > b.fecha_ms; });
    return r;
}

Resultado<InfoDocumento> orden_restaurar_recuperacion(EstadoMotor& e, const std::string& clave) {
    auto dir = carpeta();
    std::error_code ec;
    // The key is checked before it becomes part of a path, so one like "../x" is refused without
    // looking at the disk.
    if (!dir || !pid_de_clave(clave) || !fs::exists(*dir / (clave + ".json"), ec))
        return fallo("no hay ninguna copia de recuperación {}", clave);
    BRV_PROBAR(Json meta, leer_meta(*dir, clave));
    auto pdf = pdf_de(*dir, clave, meta);
    if (!pdf) return fallo("la copia está dañada");
    BRV_PROBAR(std::string bytes, leer_archivo(*pdf));
    std::optional<fs::path> ruta;
    if (auto r = meta.find("ruta"); r != meta.end() && r->is_string()) ruta = fs::path(r->get<std::string>());
    const std::string nombre = meta["nombre"].get<std::string>();
    // Compares the files themselves rather than the path text, so a link to an open document is
    // caught too. If the original no longer exists, the comparison is false and the restore goes
    // on.
    if (ruta)
        for (const auto& [otro, d] : e.documentos) {
            std::error_code ec;
            if (d.ruta && fs::equivalent(*ruta, *d.ruta, ec))
                return fallo("«{}» ya está abierto: ciérralo antes de recuperar sus cambios sin guardar", d.nombre);
        }
    if (auto b = meta.find("base"); b != meta.end() && !b->is_null()) {
        // Las secciones van detrás del archivo que se abrió, que ha de seguir siendo aquel.
        auto base = a_identidad(*b);
        if (!ruta || !base || identidad_archivo(*ruta) != base)
            return fallo("«{}» ha cambiado desde que se abrió: sus cambios sin guardar ya no se pueden recuperar", nombre);
        BRV_PROBAR(std::string archivo, leer_archivo(*ruta));
        // Catches a file that changed size between the identity check and the reading.
        if (archivo.size() != base->tamano)
            return fallo("«{}» ha cambiado desde que se abrió: sus cambios sin guardar ya no se pueden recuperar", nombre);
        // The original goes in front because offsets in a PDF count from its start: 1000 bytes of
        // file and 200 of sections give 1200 bytes.
        bytes.insert(0, archivo);
    }
    BRV_PROBAR(uint32_t id, registrar_documento(e, std::move(bytes), ruta, nombre, std::nullopt, std::nullopt));
    DocumentoAbierto& doc = e.documentos.at(id);
    // Without this mark escribir_recuperaciones would take the document as having nothing unsaved
    // and write no new copy.
    doc.modificado = true;
    // Takes the disk identity the earlier process last saw, not the file's present one; a missing
    // or null value gives none.
    doc.visto_en_disco = a_identidad(meta.value("visto", Json(nullptr)));
    // Deleted only once the document is registered, so any failure above leaves the copy in place
    // for another try.
    borrar_copia(*dir, clave);
    return describir_documento(e, id);
}

void descartar_recuperacion(const std::string& clave) {
    auto dir = carpeta();
    if (dir && pid_de_clave(clave)) borrar_copia(*dir, clave);
}

}  // namespace brevian::app
