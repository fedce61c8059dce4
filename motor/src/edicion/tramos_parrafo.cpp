/*
 * Turns an analysed paragraph into runs of uniform style that an editor can change and hand back.
 * The characters are walked in reading order, and each one either extends the last run or opens a
 * new one with the style of its source. The entry point that takes bytes analyses the page first
 * and then groups the chosen paragraph.
 */
#include "motor/src/edicion/tramos_parrafo.hpp"

#include <cmath>
#include <memory>
#include <optional>

#include "motor/src/analisis/pagina_editable.hpp"
#include "motor/src/fuentes/catalogo.hpp"
#include "motor/src/utf8.hpp"

namespace brevian::motor {

std::string clave_fuente_de_tramo(const TramoTexto& t) {
    // Two subsets of one font, such as "ABCDEF+Arial" and "GHIJKL+Arial", get the same key
    // "Arial", so they do not split a run.
    return std::string(quitar_prefijo_subconjunto(t.fuente));
}

namespace {

// Clave de la fuente del primer tramo del párrafo que viene de ese objeto.
std::optional<std::string> clave_de_objeto(const ParrafoTexto& p, std::optional<uint64_t> objeto) {
    if (!objeto) return std::nullopt;
    for (const auto& l : p.lineas)
        for (const auto& t : l.tramos)
            if (t.indice_objeto == *objeto) return clave_fuente_de_tramo(t);
    return std::nullopt;
}

}  // namespace

std::vector<TramoNuevo> estilos_de_tramos(const ParrafoTexto& p) {
    std::vector<TramoNuevo> r;
    for (const auto& [linea, c, tramo] : texto_de_parrafo(p)) {
        const TramoTexto& t = p.lineas[linea].tramos[tramo];
        if (!r.empty()) {
            TramoNuevo& u = r.back();
            // A space joins whatever its own style is, so a change of style takes effect at the
            // next character that is not a space.
            bool sigue = c == U' ';
            // The size is compared with that of the run's first character, so small steps do not
            // add up: after 10.00, a 10.04 joins and a 10.08 opens a new run.
            if (!sigue)
                sigue = u.negrita == t.negrita && u.cursiva == t.cursiva && u.color == t.color &&
                        std::fabs(u.tam - t.tamano) < 0.05f && !u.familia && u.subrayado == t.subrayado &&
                        clave_de_objeto(p, u.modelo) == clave_de_objeto(p, t.indice_objeto);
            if (sigue) {
                utf8::anadir(u.texto, c);
                continue;
            }
        }
        TramoNuevo n;
        utf8::anadir(n.texto, c);
        n.modelo = t.indice_objeto;
        n.color = t.color;
        n.tam = t.tamano;
        n.negrita = t.negrita;
        n.cursiva = t.cursiva;
        n.subrayado = t.subrayado;
        r.push_back(std::move(n));
    }
    return r;
}

Resultado<std::pair<ParrafoTexto, std::vector<TramoNuevo>>> tramos_de_parrafo_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice) {
    // Without this check `pagina + 1` would wrap round to 0.
    if (pagina == UINT32_MAX) return fallo("página inexistente");
    BRV_PROBAR(PaginaEditable ed, pagina_editable_pdf(bytes, pagina + 1));
    BRV_PROBAR(pdfium::Documento doc, pdfium::Documento::abrir(p, std::make_shared<const std::string>(bytes)));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(doc, static_cast<int>(pagina)));
    BRV_PROBAR(std::vector<ParrafoTexto> ps, analizar_parrafos(pg, &ed));
    if (indice >= ps.size()) return fallo("la página tiene {} párrafos; no existe el {}", ps.size(), indice);
    ParrafoTexto elegido = std::move(ps[indice]);
    // The runs are built before the next line moves `elegido` away.
    auto tramos = estilos_de_tramos(elegido);
    return std::pair{std::move(elegido), std::move(tramos)};
}

}  // namespace brevian::motor
