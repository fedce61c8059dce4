// Reconocimiento de un documento: páginas dibujadas con PDFium en gris, en orden, y varios
// tesseract a la vez sobre ellas (uno por obrero); después las capas de texto, en orden.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/ocr/ocr.hpp"
#include "motor/servicios/exportar.hpp"
#include "motor/base/numero_pagina.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::motor::ocr {

namespace {

Resultado<void> comprobar_idiomas(std::string_view idiomas) {
    auto instalados = idiomas_instalados();
    std::size_t i = 0;
    for (;;) {
        auto p = idiomas.find('+', i);
        std::string_view pieza = idiomas.substr(i, p == std::string_view::npos ? std::string_view::npos : p - i);
        if (std::find(instalados.begin(), instalados.end(), pieza) == instalados.end())
            return fallo("faltan modelos de idioma: pedidos {}, disponibles {}", idiomas, unir(instalados, ", "));
        if (p == std::string_view::npos) return {};
        i = p + 1;
    }
}

// Caracteres de la página que no son espacios (valores escalares de Unicode válidos).
Resultado<uint64_t> caracteres_con_tinta(const pdfium::Pagina& pagina) {
    BRV_PROBAR(pdfium::TextoPagina texto, pdfium::TextoPagina::cargar(pagina));
    auto g = pagina.documento().pdfium().bloquear();
    uint64_t cuenta = 0;
    for (char32_t c : pdfium::unicode_de_pagina(g, texto)) {
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
        if (!utf8::es_espacio(c)) ++cuenta;
    }
    return cuenta;
}

// Anchura en píxeles que pide ppp, como la calcula el dibujo de páginas.
double ancho_pedido(float ancho_pt, float ppp) { return std::max(1.0, double(std::round(ppp * (ancho_pt / 72.0f)))); }

// Resolución que se pasa al programa: la pedida, o la que quedó si la página no cabía.
uint32_t ppp_usado(float ppp, float ancho_pt, uint32_t ancho_px) {
    double usado = ppp;
    if (double(ancho_px) < ancho_pedido(ancho_pt, ppp)) usado = double(ancho_px) * 72.0 / double(ancho_pt);
    if (!(usado >= 1)) return 1;
    if (usado >= double(UINT32_MAX)) return UINT32_MAX;
    return static_cast<uint32_t>(usado);
}

struct PaginaReconocida {
    uint64_t indice;
    std::vector<PalabraColocada> palabras;
};

// Una página ya dibujada en gris que espera a un obrero, con lo que hace falta para pasar sus
// palabras a puntos.
struct Encargo {
    std::size_t posicion = 0;  // en la lista de páginas que se reconocen
    Imagen gris;
    float ancho_pt = 0, alto_pt = 0;
    uint32_t ppp = 0;
};

// Lo que no es PDFium de una página: PNG, tesseract y su TSV. Corre en un obrero; la imagen
// en gris se suelta en cuanto está su PNG.
Resultado<std::vector<PalabraColocada>> reconocer_encargo(Encargo e, const std::filesystem::path& programa,
                                                          std::string_view idiomas,
                                                          const std::filesystem::path& tessdata, int cancelar) {
    const uint32_t ancho = e.gris.ancho, alto = e.gris.alto;
    BRV_PROBAR(std::string png, codificar_png(e.gris, 1, FiltroPng::Sub));
    e.gris = Imagen{};
    Topes topes;
    topes.tiempo = tiempo_para_pixeles(uint64_t{ancho} * alto);
    topes.cancelar = cancelar;
    BRV_PROBAR(std::string tsv, ejecutar_tesseract(programa, png, idiomas, e.ppp, tessdata, topes));
    float sx = e.ancho_pt / float(ancho), sy = e.alto_pt / float(alto);
    return palabras_a_puntos(palabras_de_tsv(tsv), sx, sy, e.alto_pt);
}

// Descriptor que se vuelve legible (y lo sigue siendo) al cancelar: despierta a la vez a
// todos los obreros que esperan a su tesseract.
class Aviso {
public:
    Aviso() {
        if (::pipe2(fd_, O_CLOEXEC | O_NONBLOCK) != 0) fd_[0] = fd_[1] = -1;
    }
    Aviso(const Aviso&) = delete;
    Aviso& operator=(const Aviso&) = delete;
    ~Aviso() {
        for (int f : fd_)
            if (f >= 0) ::close(f);
    }
    void dar() {
        if (dado_.exchange(true)) return;
        if (fd_[1] >= 0) {
            char c = 1;
            [[maybe_unused]] auto n = ::write(fd_[1], &c, 1);
        }
    }
    bool dado() const { return dado_.load(); }
    int fd() const { return fd_[0]; }

private:
    int fd_[2] = {-1, -1};
    std::atomic<bool> dado_{false};
};

// Obreros que toman páginas dibujadas de una cola de una (la que se dibuja por delante mientras
// todos trabajan) y dejan el resultado en su posición.
// Al primer fallo se cancela lo que queda: lo que espera no empieza y los tesseract en curso
// se detienen.
class Obreros {
public:
    Obreros(uint32_t n, std::filesystem::path programa, std::string idiomas, std::filesystem::path tessdata)
        : programa_(std::move(programa)), idiomas_(std::move(idiomas)), tessdata_(std::move(tessdata)), n_(n) {}
    Obreros(const Obreros&) = delete;
    Obreros& operator=(const Obreros&) = delete;
    ~Obreros() { esperar(); }

    // Espera a que la cola esté vacía y deja el encargo. Falso si ya se ha cancelado.
    bool encargar(Encargo e) {
        std::unique_lock l(m_);
        if (resultados_.size() <= e.posicion) resultados_.resize(e.posicion + 1);
        if (hilos_.size() < n_ && libres_ == 0) {
            try {
                hilos_.emplace_back([this] { trabajar(); });
            } catch (const std::system_error&) {
                // Sin hilo nuevo se sigue con los que hay; sin ninguno, en el que llama.
            }
        }
        if (hilos_.empty()) {
            l.unlock();
            hacer(std::move(e));
            return !aviso_.dado();
        }
        hueco_.wait(l, [&] { return cola_.empty() || aviso_.dado(); });
        if (aviso_.dado()) return false;
        cola_.push_back(std::move(e));
        hay_.notify_one();
        return true;
    }

    void cancelar() {
        aviso_.dar();
        std::lock_guard l(m_);
        hay_.notify_all();
        hueco_.notify_all();
    }

    // Sin más encargos: espera a que acaben los obreros.
    void esperar() {
        {
            std::lock_guard l(m_);
            cerrada_ = true;
            hay_.notify_all();
        }
        for (auto& h : hilos_)
            if (h.joinable()) h.join();
    }

    bool cancelado() const { return aviso_.dado(); }
    // Tras esperar(): el resultado de cada posición encargada (vacío si no se llegó a hacer).
    std::vector<std::optional<Resultado<std::vector<PalabraColocada>>>>& resultados() { return resultados_; }

private:
    void trabajar() {
        std::unique_lock l(m_);
        for (;;) {
            ++libres_;
            hay_.wait(l, [&] { return !cola_.empty() || cerrada_ || aviso_.dado(); });
            --libres_;
            if (aviso_.dado() || cola_.empty()) return;
            Encargo e = std::move(cola_.front());
            cola_.pop_front();
            hueco_.notify_one();
            l.unlock();
            hacer(std::move(e));
            l.lock();
        }
    }

    // Reconoce la página y deja su resultado; sin el cerrojo tomado.
    void hacer(Encargo e) {
        const std::size_t posicion = e.posicion;
        auto r = reconocer_encargo(std::move(e), programa_, idiomas_, tessdata_, aviso_.fd());
        // Una página detenida por la cancelación no es un fallo: queda sin resultado. La que
        // falló por sí misma se guarda aunque otra haya cancelado antes.
        bool fallida = !r && r.error().clase() != Clase::Cancelado;
        {
            std::lock_guard l(m_);
            if (r || fallida) resultados_[posicion] = std::move(r);
        }
        if (fallida) cancelar();
    }

    const std::filesystem::path programa_;
    const std::string idiomas_;
    const std::filesystem::path tessdata_;
    const uint32_t n_;
    Aviso aviso_;
    std::mutex m_;
    std::condition_variable hay_, hueco_;
    std::deque<Encargo> cola_;
    std::vector<std::thread> hilos_;
    uint32_t libres_ = 0;
    bool cerrada_ = false;
    std::vector<std::optional<Resultado<std::vector<PalabraColocada>>>> resultados_;
};

Error en_pagina(Error e, uint64_t indice) {
    return std::move(e).contexto(formatear("no se ha podido reconocer la página {}", indice + 1));
}

}  // namespace

uint32_t obreros_ocr(uint32_t pedidos) {
    uint32_t n = pedidos ? pedidos : std::max(1u, std::thread::hardware_concurrency());
    return std::min(n, kMaxObrerosOcr);
}

Resultado<InformeOcr> reconocer_texto(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                      const pdfium::Documento& vista, const PeticionOcr& peticion) {
    BRV_PROBAR_VACIO(comprobar_idiomas(peticion.idiomas));
    BRV_PROBAR(float ppp, acotar_ppp(peticion.ppp));
    std::vector<uint64_t> lista;
    if (peticion.paginas) {
        lista = *peticion.paginas;
    } else {
        for (int i = 0; i < vista.paginas(); ++i) lista.push_back(static_cast<uint64_t>(i));
    }

    // Fase uno. Este hilo dibuja las páginas en orden (PDFium es de un hilo) y los obreros las
    // reconocen a la vez; el resultado de cada una vuelve a su sitio en la lista.
    InformeOcr informe;
    std::vector<uint64_t> a_reconocer;  // índices, en el orden de la lista
    std::optional<Obreros> obreros;
    std::optional<Error> error_propio;  // de este hilo, en la posición a_reconocer.size()
    for (uint64_t indice : lista) {
        auto paso = [&]() -> Resultado<bool> {  // falso: se para (cancelado)
            Resultado<pdfium::Pagina> pagina = fallo("el documento tiene {} páginas", vista.paginas());
            if (indice < uint64_t(INT_MAX) && int(indice) < vista.paginas())
                pagina = pdfium::Pagina::cargar(vista, int(indice));
            if (!pagina) return con_contexto(std::move(pagina).error(), formatear("la página {} no existe", numero_de_pagina(indice)));
            BRV_PROBAR(uint64_t tinta, caracteres_con_tinta(*pagina));
            if (tinta > 20 && !peticion.forzar) {
                informe.paginas_omitidas.push_back(indice);
                return true;
            }
            if (!obreros) {
                BRV_PROBAR(std::filesystem::path programa, localizar_tesseract());
                obreros.emplace(obreros_ocr(peticion.obreros), std::move(programa), peticion.idiomas,
                                directorio_tessdata());
            }
            Encargo e;
            e.posicion = a_reconocer.size();
            {
                BRV_PROBAR(Imagen rgba, pagina_a_rgba(*pagina, ppp));
                e.gris = a_gris(rgba);
            }
            e.ancho_pt = pagina->ancho();
            e.alto_pt = pagina->alto();
            e.ppp = ppp_usado(ppp, e.ancho_pt, e.gris.ancho);
            a_reconocer.push_back(indice);
            return obreros->encargar(std::move(e));
        };
        Resultado<bool> r = paso();
        if (!r) {
            error_propio = std::move(r).error();
            if (obreros) obreros->cancelar();
            break;
        }
        if (!*r) break;
    }
    std::vector<PaginaReconocida> reconocidas;
    if (obreros) {
        obreros->esperar();
        auto& res = obreros->resultados();
        // El fallo de la página más temprana de la lista; las anteriores a un fallo propio de
        // este hilo cuentan antes que él.
        for (std::size_t k = 0; k < a_reconocer.size() && k < res.size(); ++k)
            if (res[k] && !*res[k]) return std::unexpected(en_pagina(std::move(*res[k]).error(), a_reconocer[k]));
        if (!error_propio && obreros->cancelado()) return fallo(Clase::Cancelado, std::string(kCancelado));
        if (!error_propio)
            for (std::size_t k = 0; k < a_reconocer.size(); ++k)
                reconocidas.push_back(PaginaReconocida{a_reconocer[k], std::move(**res[k])});
    }
    if (error_propio) return std::unexpected(std::move(*error_propio));
    auto ids = ids_de_paginas_documento(doc);
    BRV_PROBAR(MedidorTexto medidor, nuevo_medidor_texto(pdfium));
    float suma = 0;
    for (const auto& rp : reconocidas) {
        if (rp.indice >= ids.size())
            return fallo("la página {} no está en el árbol de páginas del documento", rp.indice + 1);
        pdf::IdObjeto id = ids[rp.indice];
        BRV_PROBAR_VACIO(quitar_capa_ocr_pagina(doc, id));
        if (!rp.palabras.empty()) {
            BRV_PROBAR_VACIO(anadir_capa_ocr_pagina(doc, id, medidor, rp.palabras));
            for (const auto& p : rp.palabras) {
                ++informe.palabras;
                suma += p.confianza;
                if (p.confianza < 60) informe.dudosas.push_back(PalabraDudosa{rp.indice, p});
            }
        }
        informe.paginas_procesadas.push_back(rp.indice);
    }
    informe.confianza_media = informe.palabras ? suma / float(informe.palabras) : 0.0f;
    doc.podar();
    return informe;
}

Resultado<std::pair<std::string, InformeOcr>> reconocer_texto_pdf(const pdfium::Pdfium& pdfium,
                                                                  std::string_view bytes,
                                                                  const PeticionOcr& peticion) {
    auto compartidos = std::make_shared<const std::string>(bytes);
    BRV_PROBAR_VACIO(comprobar_idiomas(peticion.idiomas));
    BRV_PROBAR(pdfium::Documento vista, pdfium::Documento::abrir(pdfium, compartidos));
    BRV_PROBAR(pdf::Documento doc, cargar_documento(compartidos));
    BRV_PROBAR(InformeOcr informe, reconocer_texto(pdfium, doc, vista, peticion));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(informe)};
}

}  // namespace brevian::motor::ocr
