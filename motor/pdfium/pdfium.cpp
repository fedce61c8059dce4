#include "motor/pdfium/pdfium.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "motor/base/biblioteca.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/medida.hpp"

#ifndef BREVIAN_PDFIUM_DIR
#define BREVIAN_PDFIUM_DIR "vendor/pdfium"
#endif

namespace brevian::pdfium {

namespace {

std::atomic<const Pdfium*> g_instancia{nullptr};
std::mutex g_inicio;

}  // namespace

// --- Guardia e instancia -------------------------------------------------------------

std::recursive_mutex& Pdfium::cerrojo_llamadas() {
    static std::recursive_mutex m;
    return m;
}

Guardia::Guardia(const Pdfium& p)
    : p_(&p), cerrojo_(Pdfium::cerrojo_llamadas()), f_(&p.f_) {}

Pdfium::~Pdfium() {
    if (biblioteca_) dlclose(biblioteca_);
}

Resultado<std::unique_ptr<Pdfium>> Pdfium::cargar(const std::filesystem::path& ruta) {
    const std::string contexto = formatear("no se pudo cargar PDFium desde {}", ruta.string());
    auto h = abrir_biblioteca(ruta.string());
    if (!h) return con_contexto(std::move(h).error(), contexto);
    std::unique_ptr<Pdfium> p(new Pdfium());
    p->biblioteca_ = *h;
    p->ruta_ = ruta;
    Enlazador e(*h);
#define BRV_PDFIUM_ENLAZAR(ret, nombre, params) e(#nombre, p->f_.nombre);
    BRV_PDFIUM_FUNCIONES(BRV_PDFIUM_ENLAZAR)
#undef BRV_PDFIUM_ENLAZAR
    if (auto c = e.completo(); !c) return con_contexto(std::move(c).error(), contexto);
    return p;
}

std::filesystem::path carpeta_pdfium() {
    if (const char* v = std::getenv("BREVIAN_PDFIUM"); v && motor::utf8::valido(v))
        return std::filesystem::path(v);
    return std::filesystem::path(BREVIAN_PDFIUM_DIR);
}

std::filesystem::path ruta_pdfium() { return carpeta_pdfium() / "libpdfium.so"; }

const Pdfium* pdfium_instalado() { return g_instancia.load(std::memory_order_acquire); }

Resultado<const Pdfium*> inicializar_pdfium() {
    if (auto* p = g_instancia.load(std::memory_order_acquire)) return p;
    std::lock_guard<std::mutex> l(g_inicio);
    if (auto* p = g_instancia.load(std::memory_order_acquire)) return p;
    auto cargada = Pdfium::cargar(ruta_pdfium());
    if (!cargada) return std::unexpected(std::move(cargada).error());
    const Pdfium* p = cargada->release();  // vive hasta el final del proceso
    {
        FPDF_LIBRARY_CONFIG config{};
        config.version = 2;
        auto g = p->bloquear();
        g->FPDF_InitLibraryWithConfig(&config);
        // La de PDFium lee todos los archivos de fuentes del sistema la primera vez que una
        // página usa una fuente no incrustada.
        g->FPDF_SetSystemFontInfo(fuentes_sistema_pdfium(g->FPDF_AddInstalledFont));
    }
    g_instancia.store(p, std::memory_order_release);
    return p;
}

// Lo que le pasa al archivo, sin nombrar la biblioteca: quien llama ya pone delante el
// contexto («PDFium no puede abrir el archivo», «no se pudo abrir el PDF»).
std::string texto_error_pdfium(unsigned long codigo) {
    switch (codigo) {
        case FPDF_ERR_SUCCESS: return "error sin descripción";
        case FPDF_ERR_FILE: return "no se encuentra o no se puede leer el archivo";
        case FPDF_ERR_FORMAT: return "el archivo no tiene formato PDF o está dañado";
        case FPDF_ERR_PASSWORD: return "falta la contraseña o la dada no es correcta";
        case FPDF_ERR_SECURITY: return "el cifrado del documento no está admitido";
        case FPDF_ERR_PAGE: return "no se encuentra la página o está dañada";
        default: return formatear("error desconocido ({})", codigo);
    }
}

namespace {
// El fallo de abrir un documento; el de la contraseña, con su clase.
std::unexpected<Error> fallo_al_abrir(unsigned long codigo) {
    return fallo(codigo == FPDF_ERR_PASSWORD ? Clase::Contrasena : Clase::General, texto_error_pdfium(codigo));
}
}  // namespace

std::optional<std::string> utf16le_a_utf8(std::string_view b) {
    std::size_t n = b.size() / 2;
    while (n > 0 && b[2 * n - 2] == 0 && b[2 * n - 1] == 0) --n;
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t u = static_cast<unsigned char>(b[2 * i]) |
                     (static_cast<uint32_t>(static_cast<unsigned char>(b[2 * i + 1])) << 8);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n) return std::nullopt;
            uint32_t v = static_cast<unsigned char>(b[2 * i + 2]) |
                         (static_cast<uint32_t>(static_cast<unsigned char>(b[2 * i + 3])) << 8);
            if (v < 0xDC00 || v > 0xDFFF) return std::nullopt;
            u = 0x10000 + ((u - 0xD800) << 10) + (v - 0xDC00);
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
        motor::utf8::anadir(s, u);
    }
    return s;
}

// --- Documento -------------------------------------------------------------------------

struct Documento::Nucleo {
    const Pdfium* p = nullptr;
    pdf::Segmentos bytes;
    FPDF_FILEACCESS acceso{};  // PDFium lo usa mientras el documento está abierto
    FPDF_DOCUMENT doc = nullptr;
    FPDF_FORMHANDLE form = nullptr;
    std::unique_ptr<FPDF_FORMFILLINFO> info;
    std::mutex cerrojo_anexo;
    std::map<std::type_index, std::shared_ptr<void>> anexos;

    // Lo que se sabe de lo que pesa sin filtros cada página (por índice) antes de dársela a
    // PDFium; se mira y se cambia con el cerrojo de PDFium (Documento::comprobar_pagina).
    enum class Planos : uint8_t { SinMirar, Cabe, Medir, Grande };
    std::vector<Planos> planos;
    std::map<int, std::vector<pdf::FlujoGuardado>> por_medir;
    pdf::MedidasFlujos medidos;
    // Sin modelo al abrir: el leído de los bytes (juntos, si son varios trozos) al hacer falta.
    std::string junto;
    std::optional<pdf::Documento> modelo;
    std::optional<pdf::MapaPaginas> mapa;
    bool sin_modelo = false;

    ~Nucleo() {
        if (!p) return;
        auto g = p->bloquear();
        if (form) g->FPDFDOC_ExitFormFillEnvironment(form);
        if (doc) g->FPDF_CloseDocument(doc);
    }
};

namespace {

// ¿Tiene el árbol de campos del formulario tantos caminos (hijos compartidos entre varios
// padres) que PDFium, que lo recorre como árbol hasta 32 niveles, tardaría sin fin en
// cargarlo? Se cuentan las visitas de ese recorrido, con un tope, y las que vuelven a un
// objeto ya visto: un árbol de campos de verdad no repite hijos, y con nombres y /Parent
// PDFium tarda con unos pocos miles de caminos lo que con millones de nodos sin nombre.
bool campos_desmedidos(const pdf::Documento* doc) {
    constexpr std::size_t kMaxVisitas = 200000;
    constexpr std::size_t kMaxRepetidas = 64;
    constexpr int kMaxNivel = 32;
    const pdf::Diccionario* cat = doc->catalogo();
    const pdf::Objeto* af = cat ? cat->obtener("AcroForm") : nullptr;
    const pdf::Diccionario* form = af ? doc->diccionario(*af) : nullptr;
    const pdf::Objeto* campos = form ? form->obtener("Fields") : nullptr;
    if (!campos) return false;
    std::size_t visitas = 0, repetidas = 0;
    std::set<pdf::IdObjeto> vistos;
    std::vector<std::pair<const pdf::Objeto*, int>> pila{{campos, 0}};
    while (!pila.empty()) {
        auto [o, nivel] = pila.back();
        pila.pop_back();
        if (++visitas > kMaxVisitas) return true;
        if (auto ref = o->como_referencia(); ref && !vistos.insert(*ref).second && ++repetidas > kMaxRepetidas)
            return true;
        const pdf::Objeto* r = doc->resolver(*o);
        if (!r) continue;
        const pdf::Array* hijos = r->como_array();
        if (!hijos) {
            const pdf::Diccionario* d = r->como_diccionario();
            const pdf::Objeto* k = d ? d->obtener("Kids") : nullptr;
            const pdf::Objeto* kr = k ? doc->resolver(*k) : nullptr;
            hijos = kr ? kr->como_array() : nullptr;
            if (!hijos || nivel >= kMaxNivel) continue;
            ++nivel;
        }
        for (const auto& h : *hijos) pila.emplace_back(&h, nivel);
    }
    return false;
}

bool campos_desmedidos(const pdf::Segmentos& bytes, const pdf::Documento* modelo) {
    if (modelo) return campos_desmedidos(modelo);
    std::string_view v = bytes.contigua();
    std::string junto;
    if (v.empty() && !bytes.empty()) {
        junto = bytes.concatenar();
        v = junto;
    }
    auto doc = pdf::cargar_memoria(nullptr, v);
    return doc && campos_desmedidos(&*doc);
}

void preparar(const Guardia& g, Documento::Nucleo& n, const pdf::Documento* modelo) {
    FPDF_DOCUMENT doc = n.doc;
    // Un formulario cuyo árbol de campos no se puede recorrer en un tiempo razonable se
    // queda sin entorno de formularios: el documento se ve igual, sin los campos.
    auto* nn = &n;
    if (g->FPDF_GetFormType(doc) != FORMTYPE_NONE && !campos_desmedidos(n.bytes, modelo)) {
        nn->info = std::make_unique<FPDF_FORMFILLINFO>();
        std::memset(nn->info.get(), 0, sizeof(FPDF_FORMFILLINFO));
        nn->info->version = 1;
        nn->form = g->FPDFDOC_InitFormFillEnvironment(doc, nn->info.get());
    }
}

constexpr std::string_view kDesmedida = ", con los formularios XObject que dibuja, pasa de ";

// Objetos que se miran como mucho para saber qué analiza PDFium en las páginas.
constexpr std::size_t kVisitasPlanos = std::size_t{1} << 20;

using Planos = Documento::Nucleo::Planos;

// Lo que se sabe de la página `pagina` del modelo sin inflar nada; si hay que medirla, sus
// flujos quedan en por_medir. Sin visitas, queda sin mirar.
Planos mirar_pagina(Documento::Nucleo& n, const pdf::Documento& modelo, pdf::IdObjeto pagina, int indice,
                    std::size_t& visitas) {
    pdf::ContenidoPagina c = pdf::contenido_de_pagina(modelo, pagina, pdf::kMaxPlanosPagina, visitas);
    if (!c.completo) return Planos::SinMirar;
    if (c.cabe) return Planos::Cabe;
    n.por_medir[indice] = std::move(c.flujos);
    return Planos::Medir;
}

// Con el modelo de objetos que da quien abre, lo que se sabe de cada página (mientras
// alcancen las visitas): las que pueden pasar del tope se miden al cargarlas. Así una
// revisión en trozos no se junta para leer su modelo propio.
void mirar_paginas(Documento::Nucleo& n, const pdf::Documento& modelo) {
    std::size_t visitas = kVisitasPlanos;
    const pdf::MapaPaginas mapa = modelo.paginas();
    n.planos.assign(mapa.size(), Planos::SinMirar);
    for (const auto& [numero, id] : mapa) {
        if (numero < 1 || numero > mapa.size()) continue;
        const int i = static_cast<int>(numero - 1);
        n.planos[i] = mirar_pagina(n, modelo, id, i, visitas);
        if (visitas == 0) break;
    }
}

int leer_bloque(void* param, unsigned long posicion, unsigned char* destino, unsigned long tam) {
    const auto* s = static_cast<const pdf::Segmentos*>(param);
    return s->leer(posicion, reinterpret_cast<char*>(destino), tam) == tam ? 1 : 0;
}

}  // namespace

std::expected<Documento, unsigned long> Documento::abrir_codigo(
    const Pdfium& p, std::shared_ptr<const std::string> bytes, const char* contrasena) {
    pdf::Segmentos seg;
    if (bytes && !bytes->empty()) {
        std::string_view v = *bytes;
        seg = pdf::Segmentos(pdf::Bytes(std::move(bytes), v));
    }
    return abrir_segmentos_codigo(p, std::move(seg), nullptr, contrasena);
}

std::expected<Documento, unsigned long> Documento::abrir_segmentos_codigo(
    const Pdfium& p, pdf::Segmentos segmentos, const pdf::Documento* modelo, const char* contrasena,
    std::move_only_function<void()> mientras) {
    auto n = std::make_shared<Nucleo>();
    n->p = &p;
    n->bytes = std::move(segmentos);
    auto cargar = [&n, contrasena](const Guardia& g) {
        // Un solo trozo se lee como memoria; varios, por bloques.
        std::string_view v = n->bytes.contigua();
        if (n->bytes.trozos().size() <= 1) {
            n->doc = g->FPDF_LoadMemDocument64(v.data(), v.size(), contrasena);
        } else {
            n->acceso.m_FileLen = static_cast<unsigned long>(n->bytes.size());
            n->acceso.m_GetBlock = &leer_bloque;
            n->acceso.m_Param = &n->bytes;
            n->doc = g->FPDF_LoadCustomDocument(&n->acceso, contrasena);
        }
        return n->doc ? FPDF_ERR_SUCCESS : g->FPDF_GetLastError();
    };
    unsigned long error = FPDF_ERR_SUCCESS;
    bool cargado = false;
    // Lo que pesan las páginas se mira con el modelo que se da solo si los bytes van en
    // varios trozos (una revisión con secciones añadidas): de un trozo, el modelo propio se
    // lee sin copiar nada cuando hace falta, y el que se da no se toca (al abrir, sus hojas
    // siguen sin analizar).
    const bool mirar = modelo && n->bytes.trozos().size() > 1;
    if (mientras) {
        // Se espera al hilo al salir de aquí, también si `mientras` lanza.
        std::jthread hilo;
        try {
            hilo = std::jthread([&] { error = cargar(p.bloquear()); });
        } catch (const std::system_error&) {
            // Sin otro hilo, una cosa tras otra.
        }
        // PDFium no toca el modelo ni esta parte del núcleo mientras lee.
        if (mirar) mirar_paginas(*n, *modelo);
        mientras();
        if (hilo.joinable()) {
            hilo.join();
            cargado = true;
        }
    } else if (mirar) {
        mirar_paginas(*n, *modelo);
    }
    auto g = p.bloquear();
    if (!cargado) error = cargar(g);
    if (!n->doc) {
        n->p = nullptr;
        return std::unexpected(error == FPDF_ERR_SUCCESS ? FPDF_ERR_UNKNOWN : error);
    }
    preparar(g, *n, modelo);
    Documento r;
    r.n_ = std::move(n);
    return r;
}

Resultado<Documento> Documento::abrir_segmentos(const Pdfium& p, pdf::Segmentos segmentos,
                                                const pdf::Documento* modelo, const char* contrasena,
                                                std::move_only_function<void()> mientras) {
    auto r = abrir_segmentos_codigo(p, std::move(segmentos), modelo, contrasena, std::move(mientras));
    if (!r) return fallo_al_abrir(r.error());
    return std::move(*r);
}

Resultado<Documento> Documento::abrir(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                      const char* contrasena) {
    auto r = abrir_codigo(p, std::move(bytes), contrasena);
    if (!r) return fallo_al_abrir(r.error());
    return std::move(*r);
}

Resultado<Documento> Documento::crear(const Pdfium& p) {
    auto g = p.bloquear();
    FPDF_DOCUMENT d = g->FPDF_CreateNewDocument();
    if (!d) return fallo("PDFium no pudo crear un documento");
    auto n = std::make_shared<Nucleo>();
    n->p = &p;
    n->doc = d;
    preparar(g, *n, nullptr);
    Documento r;
    r.n_ = std::move(n);
    return r;
}

const Pdfium& Documento::pdfium() const { return *n_->p; }
const pdf::Segmentos& Documento::segmentos() const {
    static const pdf::Segmentos vacio;
    return n_ ? n_->bytes : vacio;
}
bool Documento::tiene_formulario() const { return n_ && n_->form; }
FPDF_DOCUMENT Documento::crudo(const Guardia&) const { return n_ ? n_->doc : nullptr; }
FPDF_FORMHANDLE Documento::formulario(const Guardia&) const { return n_ ? n_->form : nullptr; }

int Documento::paginas() const {
    auto g = n_->p->bloquear();
    return g->FPDF_GetPageCount(n_->doc);
}

std::shared_ptr<void> Documento::anexo(std::type_index tipo,
                                       const std::function<std::shared_ptr<void>()>& crear) const {
    if (!n_) return nullptr;
    std::lock_guard<std::mutex> l(n_->cerrojo_anexo);
    std::shared_ptr<void>& a = n_->anexos[tipo];
    if (!a) a = crear();
    return a;
}

bool Documento::xref_valida() const {
    auto g = n_->p->bloquear();
    return g->FPDF_DocumentHasValidCrossReferenceTable(n_->doc) != 0;
}

Resultado<FS_SIZEF> Documento::tamano_pagina(int indice) const {
    auto g = n_->p->bloquear();
    FS_SIZEF t{};
    if (!g->FPDF_GetPageSizeByIndexF(n_->doc, indice, &t)) {
        unsigned long c = g->FPDF_GetLastError();
        return fallo(texto_error_pdfium(c == FPDF_ERR_SUCCESS ? FPDF_ERR_PAGE : c));
    }
    return t;
}

std::optional<std::string> Documento::etiqueta_pagina(int indice) const {
    auto g = n_->p->bloquear();
    unsigned long n = g->FPDF_GetPageLabel(n_->doc, indice, nullptr, 0);
    if (n <= 2 || n > (1u << 20)) return std::nullopt;
    std::string buf(n, '\0');
    unsigned long m = g->FPDF_GetPageLabel(n_->doc, indice, buf.data(), n);
    if (m != n) return std::nullopt;
    return utf16le_a_utf8(buf);
}

Resultado<void> Documento::comprobar_pagina(const Guardia&, int indice) const {
    if (!n_ || indice < 0) return {};
    Nucleo& n = *n_;
    const std::size_t i = static_cast<std::size_t>(indice);
    Planos estado = i < n.planos.size() ? n.planos[i] : Planos::SinMirar;
    if (estado == Planos::SinMirar) {
        // El modelo propio, leído una vez de los bytes (sin copiarlos si son un solo trozo).
        if (!n.modelo && !n.sin_modelo && !n.bytes.empty()) {
            Resultado<pdf::Documento> m = std::unexpected(Error());
            if (n.bytes.trozos().size() == 1) {
                const pdf::Bytes& b = n.bytes.trozos().front();
                m = pdf::cargar_memoria(b.dueno(), b.vista());
            } else {
                n.junto = n.bytes.concatenar();
                m = pdf::cargar_memoria(nullptr, n.junto);
            }
            if (m) n.modelo = std::move(*m);
        }
        if (!n.modelo) {
            n.sin_modelo = true;
            n.junto.clear();
        } else if (!n.mapa) {
            n.mapa = n.modelo->paginas();
        }
        estado = Planos::Cabe;
        if (n.mapa)
            if (auto it = n.mapa->find(static_cast<uint32_t>(indice) + 1); it != n.mapa->end()) {
                std::size_t visitas = kVisitasPlanos;
                pdf::ContenidoPagina c = pdf::contenido_de_pagina(*n.modelo, it->second, pdf::kMaxPlanosPagina, visitas);
                // Sin visitas para todo, se mide lo que se llegó a ver.
                if (!c.cabe) {
                    n.por_medir[indice] = std::move(c.flujos);
                    estado = Planos::Medir;
                }
            }
        if (n.planos.size() <= i) n.planos.resize(i + 1, Planos::SinMirar);
        n.planos[i] = estado;
    }
    if (estado == Planos::Medir) {
        auto it = n.por_medir.find(indice);
        const bool cabe =
            it == n.por_medir.end() || pdf::medir_planos(it->second, pdf::kMaxPlanosPagina, &n.medidos) <= pdf::kMaxPlanosPagina;
        if (it != n.por_medir.end()) n.por_medir.erase(it);
        estado = n.planos[i] = cabe ? Planos::Cabe : Planos::Grande;
    }
    if (estado == Planos::Grande)
        return fallo("el contenido descomprimido de la página {}{}{} MiB", indice + 1, kDesmedida,
                     pdf::kMaxPlanosPagina >> 20);
    return {};
}

bool pagina_desmedida(const Error& e) { return e.texto().find(kDesmedida) != std::string::npos; }

// --- Página ----------------------------------------------------------------------------

struct Pagina::Nucleo {
    Documento doc;
    FPDF_PAGE pagina = nullptr;
    int indice = 0;
    bool con_formulario = true;

    ~Nucleo() {
        if (!pagina) return;
        auto g = doc.pdfium().bloquear();
        if (auto f = doc.formulario(g); f && con_formulario) g->FORM_OnBeforeClosePage(pagina, f);
        g->FPDF_ClosePage(pagina);
    }
};

Resultado<Pagina> Pagina::cargar(const Documento& doc, int indice, bool con_formulario) {
    auto g = doc.pdfium().bloquear();
    // PDFium infla entero lo que analiza: una bomba de compresión no le llega.
    BRV_PROBAR_VACIO(doc.comprobar_pagina(g, indice));
    FPDF_PAGE pg = g->FPDF_LoadPage(doc.crudo(g), indice);
    if (!pg) {
        unsigned long c = g->FPDF_GetLastError();
        return fallo(texto_error_pdfium(c == FPDF_ERR_SUCCESS ? FPDF_ERR_PAGE : c));
    }
    auto n = std::make_shared<Nucleo>();
    n->doc = doc;
    n->pagina = pg;
    n->indice = indice;
    n->con_formulario = con_formulario;
    if (auto f = doc.formulario(g); f && con_formulario) g->FORM_OnAfterLoadPage(pg, f);
    Pagina r;
    r.n_ = std::move(n);
    return r;
}

Resultado<Pagina> Pagina::cargar(const Documento& doc, int indice) { return cargar(doc, indice, true); }
Resultado<Pagina> Pagina::cargar_contenido(const Documento& doc, int indice) { return cargar(doc, indice, false); }

int Pagina::indice() const { return n_->indice; }
const Documento& Pagina::documento() const { return n_->doc; }
FPDF_PAGE Pagina::crudo(const Guardia&) const { return n_ ? n_->pagina : nullptr; }
float Pagina::ancho() const {
    auto g = n_->doc.pdfium().bloquear();
    return g->FPDF_GetPageWidthF(n_->pagina);
}
float Pagina::alto() const {
    auto g = n_->doc.pdfium().bloquear();
    return g->FPDF_GetPageHeightF(n_->pagina);
}

// --- Texto de página -------------------------------------------------------------------

struct TextoPagina::Nucleo {
    Pagina pagina;
    FPDF_TEXTPAGE texto = nullptr;
    ~Nucleo() {
        if (!texto) return;
        auto g = pagina.documento().pdfium().bloquear();
        g->FPDFText_ClosePage(texto);
    }
};

Resultado<TextoPagina> TextoPagina::cargar(const Pagina& pagina) {
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_TEXTPAGE t = g->FPDFText_LoadPage(pagina.crudo(g));
    if (!t) return fallo("PDFium no pudo leer el texto de la página {}", pagina.indice() + 1);
    auto n = std::make_shared<Nucleo>();
    n->pagina = pagina;
    n->texto = t;
    TextoPagina r;
    r.n_ = std::move(n);
    return r;
}

FPDF_TEXTPAGE TextoPagina::crudo(const Guardia&) const { return n_ ? n_->texto : nullptr; }
const Pagina& TextoPagina::pagina() const { return n_->pagina; }

void unir_mitades(std::vector<char32_t>& u) {
    for (std::size_t i = 0; i + 1 < u.size(); ++i)
        if (u[i] >= 0xD800 && u[i] <= 0xDBFF && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            u[i] = 0x10000 + ((u[i] - 0xD800) << 10) + (u[i + 1] - 0xDC00);
            u[++i] = kMitadUnida;
        }
}

std::vector<char32_t> unicode_de_texto(const Guardia& g, FPDF_TEXTPAGE texto) {
    const int n = std::max(g->FPDFText_CountChars(texto), 0);
    std::vector<char32_t> u(static_cast<std::size_t>(n));
    bool mitades = false;
    for (int i = 0; i < n; ++i) {
        u[static_cast<std::size_t>(i)] = static_cast<char32_t>(g->FPDFText_GetUnicode(texto, i));
        mitades = mitades || (u[static_cast<std::size_t>(i)] >= 0xD800 && u[static_cast<std::size_t>(i)] <= 0xDBFF);
    }
    if (mitades) unir_mitades(u);
    return u;
}

// --- Mapa de bits ----------------------------------------------------------------------

struct MapaBits::Nucleo {
    const Pdfium* p = nullptr;
    FPDF_BITMAP mapa = nullptr;
    ~Nucleo() {
        if (!mapa) return;
        auto g = p->bloquear();
        g->FPDFBitmap_Destroy(mapa);
    }
};

Resultado<MapaBits> MapaBits::crear(const Pdfium& p, int ancho, int alto, int formato) {
    if (ancho <= 0 || alto <= 0) return fallo("tamaño de imagen no válido ({} × {})", ancho, alto);
    auto g = p.bloquear();
    FPDF_BITMAP m = g->FPDFBitmap_CreateEx(ancho, alto, formato, nullptr, 0);
    if (!m) return fallo("PDFium no pudo crear una imagen de {} × {}", ancho, alto);
    return adoptar(p, m);
}

MapaBits MapaBits::adoptar(const Pdfium& p, FPDF_BITMAP crudo) {
    MapaBits r;
    if (!crudo) return r;
    auto n = std::make_shared<Nucleo>();
    n->p = &p;
    n->mapa = crudo;
    r.n_ = std::move(n);
    return r;
}

FPDF_BITMAP MapaBits::crudo(const Guardia&) const { return n_ ? n_->mapa : nullptr; }

// --- Guardado ----------------------------------------------------------------------------

namespace {
struct Escritura {
    FPDF_FILEWRITE base;  // primero: PDFium pasa su dirección
    std::string* destino;
};
int escribir_bloque(FPDF_FILEWRITE* yo, const void* datos, unsigned long tam) {
    auto* e = reinterpret_cast<Escritura*>(yo);
    e->destino->append(static_cast<const char*>(datos), tam);
    return 1;
}
}  // namespace

Resultado<std::string> guardar_pdfium(const Documento& doc, FPDF_DWORD opciones) {
    std::string salida;
    Escritura e{{1, &escribir_bloque}, &salida};
    auto g = doc.pdfium().bloquear();
    if (!g->FPDF_SaveAsCopy(doc.crudo(g), &e.base, opciones))
        return fallo("PDFium no pudo escribir el documento");
    return salida;
}

Resultado<std::string> guardar_pdfium_version(const Documento& doc, FPDF_DWORD opciones, int version) {
    std::string salida;
    Escritura e{{1, &escribir_bloque}, &salida};
    auto g = doc.pdfium().bloquear();
    if (!g->FPDF_SaveWithVersion(doc.crudo(g), &e.base, opciones, version))
        return fallo("PDFium no pudo escribir el documento: {}", texto_error_pdfium(g->FPDF_GetLastError()));
    return salida;
}

}  // namespace brevian::pdfium
