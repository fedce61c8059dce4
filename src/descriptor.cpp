#include "src/descriptor.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

#include "motor/comun/utf8.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/base/numero_pagina.hpp"
#include "motor/comun/tamanos.hpp"

namespace brevian::app {

Resultado<Etiquetas> etiquetas_de_paginas(const DocumentoAbierto& doc) {
    BRV_PROBAR(const pdf::Documento* d, doc.sesion.documento());
    // Sin /PageLabels ninguna página tiene etiqueta: no hace falta recorrer el árbol.
    const pdf::Diccionario* cat = d->catalogo();
    if (!cat || !cat->contiene("PageLabels")) return Etiquetas{};
    int n = doc.pdf().paginas();
    return motor::datos_de_paginas(*d, static_cast<std::size_t>(std::max(n, 0)));
}

std::string texto_de_ruta(const std::filesystem::path& ruta) {
    return motor::utf8::reemplazar_invalidos(ruta.native());
}

namespace {

bool casi_igual(float a, float b) { return std::fabs(a - b) <= 1e-4f * std::max(1.0f, std::fabs(a)); }

// Tamaño de la página i, que PDFium no lee (su objeto está dañado): el que da el modelo si la
// encuentra, o el de una carta. Abrir no falla por una página; al dibujarla se ve su error.
pdfium::FS_SIZEF tamano_de_reserva(const DocumentoAbierto& doc, std::size_t i, std::size_t n,
                                   std::optional<pdf::MapaPaginas>& paginas) {
    constexpr pdfium::FS_SIZEF kCarta{612, 792};
    auto modelo = doc.sesion.documento();
    if (!modelo) return kCarta;
    if (!paginas) paginas = (*modelo)->paginas();
    if (paginas->size() != n) return kCarta;
    auto it = paginas->find(static_cast<uint32_t>(i + 1));
    if (it == paginas->end()) return kCarta;
    auto t = motor::tamano_visible(**modelo, it->second);
    return t ? pdfium::FS_SIZEF{t->first, t->second} : kCarta;
}

// Los tamaños leídos del modelo de objetos, sin pedirle a PDFium más que la primera página (la
// que se va a dibujar) para comprobar que ven lo mismo; las páginas con algún valor raro se le
// preguntan a él. Nada si el árbol o las referencias cruzadas no permiten fiarse del modelo.
Resultado<std::optional<std::vector<pdfium::FS_SIZEF>>> tamanos_del_modelo(
    const DocumentoAbierto& doc, std::size_t n, const std::optional<std::vector<motor::PaginaArbol>>* arbol) {
    using Tamanos = std::optional<std::vector<pdfium::FS_SIZEF>>;
    auto modelo = doc.sesion.documento();
    if (!modelo || n == 0 || !doc.pdf().xref_valida()) return Tamanos{};
    std::optional<std::vector<motor::PaginaArbol>> leido;
    if (!arbol) {
        leido = motor::paginas_con_tamano(**modelo);
        arbol = &leido;
    }
    // Un recorrido hecho antes vale si desde entonces no hubo que buscar objetos fuera de la tabla.
    if (!(*modelo)->xref_integra()) return Tamanos{};
    const auto& orden = *arbol;
    if (!orden || orden->size() != n) return Tamanos{};
    std::vector<pdfium::FS_SIZEF> r;
    r.reserve(n);
    std::optional<pdf::MapaPaginas> paginas;
    for (std::size_t i = 0; i < n; ++i) {
        if (const auto& t = (*orden)[i].tamano) {
            r.push_back({t->first, t->second});
        } else {
            auto p = doc.pdf().tamano_pagina(static_cast<int>(i));
            r.push_back(p ? *p : tamano_de_reserva(doc, i, n, paginas));
        }
    }
    auto primera = doc.pdf().tamano_pagina(0);
    if (!primera) return Tamanos{};
    if (!casi_igual(primera->width, r[0].width) || !casi_igual(primera->height, r[0].height)) return Tamanos{};
    r[0] = *primera;
    return Tamanos{std::move(r)};
}

// Los tamaños de la revisión actual: los de la anterior, salvo las páginas que cambió, si
// el último cambio no pudo tocar nada más de las páginas; si no, todos otra vez.
Resultado<void> actualizar_tamanos(DocumentoAbierto& doc, std::size_t n,
                                   const std::optional<std::vector<motor::PaginaArbol>>* arbol) {
    CacheTamanos& c = doc.tamanos;
    const uint32_t rev = doc.revision();
    if (c.revision == rev && c.tamanos.size() == n) return {};
    const auto& cambiadas = doc.sesion.paginas_cambiadas();
    bool parcial = c.revision + 1 == rev && c.tamanos.size() == n && cambiadas;
    if (parcial && !cambiadas->empty() && c.indices.empty()) {
        auto modelo = doc.sesion.documento();
        if (modelo) {
            for (const auto& [k, pid] : (*modelo)->paginas()) c.indices.emplace(pid, k - 1);
        }
        if (c.indices.size() != n) parcial = false;
    }
    if (parcial) {
        for (const auto& pid : *cambiadas) {
            auto it = c.indices.find(pid);
            if (it == c.indices.end()) continue;
            BRV_PROBAR(c.tamanos[it->second], doc.pdf().tamano_pagina(static_cast<int>(it->second)));
        }
    } else {
        c.indices.clear();
        c.tamanos.clear();
        c.revision = 0;
        BRV_PROBAR(auto del_modelo, tamanos_del_modelo(doc, n, arbol));
        if (del_modelo) {
            c.tamanos = std::move(*del_modelo);
        } else {
            c.tamanos.reserve(n);
            std::optional<pdf::MapaPaginas> paginas;
            for (std::size_t i = 0; i < n; ++i) {
                auto t = doc.pdf().tamano_pagina(static_cast<int>(i));
                c.tamanos.push_back(t ? *t : tamano_de_reserva(doc, i, n, paginas));
            }
        }
    }
    c.revision = rev;
    return {};
}

}  // namespace

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id) {
    return describir_documento(estado, id, nullptr);
}

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id,
                                             const std::optional<std::vector<motor::PaginaArbol>>* arbol) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));

    int n = doc->pdf().paginas();
    if (n < 0) n = 0;
    BRV_PROBAR_VACIO(actualizar_tamanos(*doc, static_cast<std::size_t>(n), arbol));
    const std::vector<pdfium::FS_SIZEF>& tamanos = doc->tamanos.tamanos;

    Etiquetas etiquetas;
    {
        std::lock_guard<std::mutex> l(doc->etiquetas.cerrojo);
        auto& cache = doc->etiquetas.valor;
        if (!cache || cache->first != doc->revision()) {
            Etiquetas leidas;
            if (estado.lector_etiquetas) {
                if (auto r = estado.lector_etiquetas(*doc)) leidas = std::move(*r);
            }
            cache.emplace(doc->revision(), std::move(leidas));
        }
        etiquetas = cache->second;
    }

    InfoDocumento info;
    info.id = id;
    info.nombre = doc->nombre;
    if (doc->ruta) info.ruta = texto_de_ruta(*doc->ruta);
    info.paginas.reserve(n);
    for (int i = 0; i < n; ++i) {
        InfoPagina p;
        p.ancho = tamanos[i].width;
        p.alto = tamanos[i].height;
        if (static_cast<std::size_t>(i) < etiquetas.size()) p.etiqueta = etiquetas[i];
        info.paginas.push_back(std::move(p));
    }
    info.revision = doc->revision();
    info.modificado = doc->modificado;
    const auto& s = doc->sesion;
    if (!s.deshacer().empty()) info.deshacer = s.deshacer().back().etiqueta;
    if (!s.rehacer().empty()) info.rehacer = s.rehacer().back().etiqueta;
    info.protegido = s.seguridad.has_value();
    info.restringido = s.seguridad && !sin_restricciones(s.seguridad->permisos) &&
                       !s.seguridad->contrasena_permisos;
    return info;
}

Resultado<void> paginas_admisibles(const std::vector<std::uint64_t>& paginas, int total) {
    const std::uint64_t n = static_cast<std::uint64_t>(std::max(total, 0));
    for (std::uint64_t p : paginas)
        if (p >= n) return fallo("la página {} no existe (el documento tiene {})", numero_de_pagina(p), n);
    const std::uint64_t tope = std::max<std::uint64_t>(n, 1) * kVecesPaginas;
    if (paginas.size() > tope)
        return fallo("la lista tiene {} páginas; lo más son {} ({} veces las del documento)", paginas.size(), tope,
                     kVecesPaginas);
    return {};
}

Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));
    int n = doc->pdf().paginas();
    if (n < 0) n = 0;
    if (indice < static_cast<std::size_t>(n))
        return pdfium::Pagina::cargar(doc->pdf(), static_cast<int>(indice));
    return fallo("la página {} no existe (el documento tiene {})", numero_de_pagina(indice), n);
}

}  // namespace brevian::app
