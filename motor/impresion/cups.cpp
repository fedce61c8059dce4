// El servicio de impresoras sobre libcups. Todo pasa por la conexión por omisión de cada
// hilo (CUPS_HTTP_DEFAULT): el servidor que digan CUPS_SERVER o la configuración del
// sistema.
#include <cups/cups.h>

#include <cstdlib>
#include <cstring>

#include "motor/base/biblioteca.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/impresion/impresoras.hpp"

namespace brevian::motor::impresion {

namespace {

// libcups se carga la primera vez que se pide algo al servicio de impresión.
#define BRV_CUPS_FUNCIONES(X)                                                                     \
    X(cupsLastErrorString) X(cupsLastError) X(cupsGetJobs2) X(cupsFreeJobs) X(cupsGetOption)     \
    X(cupsFreeDestInfo) X(cupsFreeDests) X(cupsGetNamedDest) X(cupsCopyDestInfo)                 \
    X(cupsFindDestSupported) X(ippContainsString) X(cupsEnumDests) X(ippGetCount) X(ippGetString) \
    X(cupsLocalizeDestValue) X(ippGetValueTag) X(ippGetRange) X(ippGetInteger) X(cupsAddOption)  \
    X(pwgMediaForSize) X(cupsCreateDestJob) X(cupsFreeOptions) X(cupsCancelDestJob)              \
    X(cupsStartDestDocument) X(cupsWriteRequestData) X(cupsFinishDestDocument)

// The macro list is expanded twice, here as fields and in libcups() as links, so a new libcups
// function has to enter that list before it can be called through this table.
struct Libcups {
    BRV_CUPS_FUNCIONES(BRV_BIBLIOTECA_CAMPO)
};

// The loader is built on the first call, just once even if two threads arrive together, and is
// left allocated, so it still exists while static objects are destroyed at exit.
Resultado<const Libcups*> libcups() {
    static auto* b = new BibliotecaDiferida<Libcups>(
        "libcups", "libcups.so.2", [](Enlazador& e, Libcups& t) { BRV_CUPS_FUNCIONES(BRV_BIBLIOTECA_ENLAZAR) });
    return b->cargar();
}

std::string ultimo_error(const Libcups& f) {
    const char* t = f.cupsLastErrorString();
    return t && *t ? t : "error desconocido del servicio de impresión";
}

// Statuses up to IPP_STATUS_OK_CONFLICTING count as success, higher ones as failure. The value
// belongs to the last request on this thread, so ask before making another one.
bool fallo_ipp(const Libcups& f) { return f.cupsLastError() > IPP_STATUS_OK_CONFLICTING; }

struct Recogida {
    const Libcups* f = nullptr;
    std::vector<Impresora> lista;
};

// Counts the active jobs of a queue for all users (the 0 turns off the filter by own jobs). A
// failed query returns a negative count, which becomes 0, so an error here looks the same as an
// empty queue.
int en_cola(const Libcups& f, const char* cola) {
    cups_job_t* trabajos = nullptr;
    int n = f.cupsGetJobs2(CUPS_HTTP_DEFAULT, &trabajos, cola, 0, CUPS_WHICHJOBS_ACTIVE);
    if (trabajos) f.cupsFreeJobs(n, trabajos);
    return n > 0 ? n : 0;
}

// Runs inside cupsEnumDests and turns a destination into an Impresora. Returning 1 asks for the
// next one, also when this one is skipped; 0 would end the enumeration and cut the list short.
int recoger(void* datos, unsigned banderas, cups_dest_t* d) {
    auto& r = *static_cast<Recogida*>(datos);
    const Libcups& f = *r.f;
    if (banderas & CUPS_DEST_FLAGS_REMOVED) return 1;
    std::string nombre = d->name ? d->name : "";
    if (d->instance) nombre += std::string("/") + d->instance;
    if (nombre.empty() || !utf8::valido(nombre)) return 1;
    auto opcion = [&](const char* clave) -> std::string_view {
        const char* v = f.cupsGetOption(clave, d->num_options, d->options);
        return v ? v : "";
    };
    int estado = std::atoi(std::string(opcion("printer-state")).c_str());
    // Only an explicit "false" closes the queue: a printer that does not report the option counts
    // as accepting jobs.
    bool acepta = opcion("printer-is-accepting-jobs") != "false";
    r.lista.push_back({std::move(nombre), d->is_default != 0,
                       estado_de(estado, opcion("printer-state-reasons"), acepta, en_cola(f, d->name))});
    return 1;
}

// La cola por su nombre ("cola" o "cola/instancia").
struct Destino {
    const Libcups* f = nullptr;
    cups_dest_t* d = nullptr;
    cups_dinfo_t* info = nullptr;
    // The info goes before the destination it was obtained from. The null checks let a Destino
    // left half filled by a failed abrir release just what it got. Pass it by reference: a copy
    // would free the same pointers twice.
    ~Destino() {
        if (info) f->cupsFreeDestInfo(info);
        if (d) f->cupsFreeDests(1, d);
    }
};

Resultado<void> abrir(const Libcups& f, std::string_view nombre, Destino& r) {
    r.f = &f;
    std::string cola(nombre), instancia;
    // "hp/foto" gives queue "hp" and instance "foto"; the instance is taken out before resize cuts
    // the text. Without a bar it stays empty and goes to libcups as null, which asks for the queue
    // with no instance.
    if (auto barra = cola.find('/'); barra != std::string::npos) {
        instancia = cola.substr(barra + 1);
        cola.resize(barra);
    }
    r.d = f.cupsGetNamedDest(CUPS_HTTP_DEFAULT, cola.c_str(), instancia.empty() ? nullptr : instancia.c_str());
    if (!r.d)
        return fallo("no se puede abrir la impresora «{}»: {}", nombre,
                     fallo_ipp(f) ? ultimo_error(f) : std::string("no existe"));
    r.info = f.cupsCopyDestInfo(CUPS_HTTP_DEFAULT, r.d);
    if (!r.info) return fallo("no se pueden leer los datos de «{}» (cupsCopyDestInfo): {}", nombre, ultimo_error(f));
    return {};
}

bool admite(const Destino& d, const char* opcion, const char* valor) {
    const Libcups& f = *d.f;
    ipp_attribute_t* a = f.cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.d, d.info, opcion);
    return a && f.ippContainsString(a, valor);
}

// Keeps no state between calls: listar, capacidades and enviar ask for the table again, and the
// last two open their own Destino, which frees itself whichever way they return.
class Cups final : public Servicio {
public:
    Resultado<std::vector<Impresora>> listar() override {
        BRV_PROBAR(const Libcups* cargada, libcups());
        const Libcups& f = *cargada;
        Recogida r{&f, {}};
        // Solo las colas del servidor (sin buscar por la red); un servidor que no contesta deja
        // su error en cupsLastError.
        f.cupsEnumDests(CUPS_DEST_FLAGS_NONE, 1000, nullptr, 0, CUPS_PRINTER_DISCOVERED, &recoger, &r);
        // Lo que ve el usuario en el diálogo de imprimir: qué pasa y qué hacer, sin la biblioteca.
        if (f.cupsLastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE)
            return fallo("No hay impresoras disponibles: el servicio de impresión del sistema no responde. Ponlo en "
                         "marcha o añade una impresora en la configuración de impresoras del sistema.");
        if (fallo_ipp(f))
            return fallo("No se ha podido obtener la lista de impresoras ({}). Revisa la configuración de impresoras "
                         "del sistema.", ultimo_error(f));
        return std::move(r.lista);
    }

    Resultado<Capacidades> capacidades(std::string_view nombre) override {
        BRV_PROBAR(const Libcups* cargada, libcups());
        const Libcups& f = *cargada;
        Destino d;
        BRV_PROBAR_VACIO(abrir(f, nombre, d));
        Capacidades c;
        c.doble_cara = admite(d, "sides", "two-sided-long-edge") || admite(d, "sides", "two-sided-short-edge");
        c.color = admite(d, "print-color-mode", "color");
        if (ipp_attribute_t* a = f.cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.d, d.info, "media-source")) {
            for (int i = 0; i < f.ippGetCount(a); ++i) {
                const char* id = f.ippGetString(a, i, nullptr);
                if (!id || !*id || !utf8::valido(id)) continue;
                const char* texto = f.cupsLocalizeDestValue(CUPS_HTTP_DEFAULT, d.d, d.info, "media-source", id);
                // The id is what enviar later sends as media-source; the localized text is for
                // display and falls back to the id.
                c.bandejas.push_back({id, texto && *texto ? texto : id});
            }
        }
        if (ipp_attribute_t* a = f.cupsFindDestSupported(CUPS_HTTP_DEFAULT, d.d, d.info, "copies")) {
            // ippGetRange returns the lower bound and writes the upper one into mayor: a range of
            // 1 to 99 gives 99. Another type of value leaves 1.
            int mayor = 1;
            if (f.ippGetValueTag(a) == IPP_TAG_RANGE)
                f.ippGetRange(a, 0, &mayor);
            else if (f.ippGetValueTag(a) == IPP_TAG_INTEGER)
                mayor = f.ippGetInteger(a, 0);
            c.copias_max = static_cast<uint32_t>(std::max(mayor, 1));
        }
        c.intercala = admite(d, "multiple-document-handling", "separate-documents-collated-copies");
        c.propiedades = c.doble_cara || c.color || !c.bandejas.empty() || c.copias_max > 1;
        return c;
    }

    Resultado<Dialogo> dialogo(std::string_view nombre, const Capacidades& caps, const Ajustes& actuales) override {
        auto p = presentador();
        if (!p) return fallo("no hay ventana en la que mostrar las propiedades de «{}»", nombre);
        return p(nombre, caps, actuales);
    }

    Resultado<int> enviar(const Trabajo& t) override {
        BRV_PROBAR(const Libcups* cargada, libcups());
        const Libcups& f = *cargada;
        Destino d;
        BRV_PROBAR_VACIO(abrir(f, t.impresora, d));
        int n = 0;
        cups_option_t* op = nullptr;
        // cupsAddOption may move the array and returns the new count, so op and n are both updated
        // in place; the next call and the final cupsFreeOptions depend on the pair.
        auto poner = [&](const char* clave, const std::string& valor) { n = f.cupsAddOption(clave, valor.c_str(), n, &op); };
        if (t.copias > 1) {
            poner(CUPS_COPIES, std::to_string(t.copias));
            poner("multiple-document-handling", t.intercalar ? "separate-documents-collated-copies"
                                                             : "separate-documents-uncollated-copies");
        }
        if (t.caras) poner(CUPS_SIDES, *t.caras);
        if (t.color) poner(CUPS_PRINT_COLOR_MODE, *t.color ? "color" : "monochrome");
        if (t.bandeja) poner("media-source", *t.bandeja);
        // Points to hundredths of a millimetre, rounded: A4, 595.28 × 841.89, gives 21000 × 29700.
        // Without a size, or without a PWG name for it, no media option is sent.
        if (t.ancho > 0 && t.alto > 0)
            if (pwg_media_t* m = f.pwgMediaForSize(static_cast<int>(t.ancho / 72.0f * 2540.0f + 0.5f),
                                                 static_cast<int>(t.alto / 72.0f * 2540.0f + 0.5f)))
                if (m->pwg) poner(CUPS_MEDIA, m->pwg);
        poner("print-scaling", t.sin_escala ? "none" : "fit");

        int id = 0;
        ipp_status_t st = f.cupsCreateDestJob(CUPS_HTTP_DEFAULT, d.d, d.info, &id, t.titulo.c_str(), n, op);
        f.cupsFreeOptions(n, op);
        if (st > IPP_STATUS_OK_CONFLICTING || id <= 0)
            return fallo("la impresora rechazó el trabajo (cupsCreateDestJob): {}", ultimo_error(f));
        // From here the job exists on the server, so a failure has to cancel it or it would stay
        // there without its document. The text is built with ultimo_error before the call, so the
        // cancel cannot replace the error that is reported.
        auto cancelar = [&](std::string texto) {
            f.cupsCancelDestJob(CUPS_HTTP_DEFAULT, d.d, id);
            return fallo(std::move(texto));
        };
        // The final 1 says that this is the last document of the job; HTTP_STATUS_CONTINUE means
        // the server is ready to take its bytes.
        if (f.cupsStartDestDocument(CUPS_HTTP_DEFAULT, d.d, d.info, id, t.titulo.c_str(), CUPS_FORMAT_PDF, 0, nullptr,
                                  1) != HTTP_STATUS_CONTINUE)
            return cancelar("la impresora ha fallado al empezar el documento (cupsStartDestDocument): " + ultimo_error(f));
        constexpr std::size_t kBloque = 64 * 1024;
        // 150000 bytes go out as 65536, 65536 and 18928. An empty PDF writes no block and goes
        // straight to the finish.
        for (std::size_t i = 0; i < t.pdf.size(); i += kBloque) {
            std::size_t largo = std::min(kBloque, t.pdf.size() - i);
            if (f.cupsWriteRequestData(CUPS_HTTP_DEFAULT, t.pdf.data() + i, largo) != HTTP_STATUS_CONTINUE)
                return cancelar("la impresora ha fallado al recibir las hojas (cupsWriteRequestData): " + ultimo_error(f));
        }
        // The server answers for the whole document here, so having written the blocks does not
        // yet mean that the job was accepted.
        if (f.cupsFinishDestDocument(CUPS_HTTP_DEFAULT, d.d, d.info) > IPP_STATUS_OK_CONFLICTING)
            return cancelar("la impresora no ha aceptado el final del trabajo (cupsFinishDestDocument): " +
                            ultimo_error(f));
        return id;
    }
};

}  // namespace

// Does not load libcups: if it cannot be loaded, the error comes from the first listar,
// capacidades or enviar.
std::unique_ptr<Servicio> servicio_cups() { return std::make_unique<Cups>(); }

}  // namespace brevian::motor::impresion
