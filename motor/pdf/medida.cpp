/*
 * Works out how many bytes a page's content streams and form XObjects yield once their filters are
 * removed, so that an oversized page is noticed without storing the final output.
 * contenido_de_pagina gathers the streams with their filters already resolved and adds up
 * worst-case sizes from the stored lengths alone. If that sum passes the limit, the streams stay
 * in the result and medir_planos measures them by really decoding, with no need of the Documento.
 * Worst-case sums and products stick at the largest size_t instead of wrapping.
 */
#include "motor/pdf/medida.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <set>

#include "motor/pdf/filtros.hpp"

namespace brevian::pdf {

namespace {

constexpr std::size_t kSin = std::numeric_limits<std::size_t>::max();

// Tests by division before multiplying, since the product itself could wrap and make a huge bound
// look small enough to fit. b == 0 is ruled out first to avoid dividing by zero.
std::size_t por(std::size_t a, std::size_t b) { return b != 0 && a > kSin / b ? kSin : a * b; }
std::size_t mas(std::size_t a, std::size_t b) { return a > kSin - b ? kSin : a + b; }

// Lo más que puede crecer un dato al quitarle el filtro: deflate da como mucho 1032 bytes
// por byte; LZW, 4096 por código de 12 bits; RunLength, 128 por cada 2; ASCII85, 4 por "z".
std::size_t crecimiento(std::string_view filtro) {
    if (filtro == "FlateDecode" || filtro == "Fl") return 1032;
    // A 12-bit code takes 1.5 bytes, so 4096 / 1.5 = 2730.67 per input byte, rounded up to stay an
    // upper bound.
    if (filtro == "LZWDecode" || filtro == "LZW") return 2731;
    if (filtro == "RunLengthDecode" || filtro == "RL") return 64;
    if (filtro == "ASCII85Decode" || filtro == "A85") return 4;
    return 1;
}

// El flujo con sus filtros resueltos; nada si /Filter no se entiende (PDFium tampoco lo
// decodifica: cuentan sus bytes).
FlujoGuardado guardado(const Documento& doc, const Flujo& f) {
    FlujoGuardado g{f.datos, {}, {}};
    const Objeto* filtro = f.dic.obtener("Filter");
    filtro = filtro ? doc.resolver(*filtro) : nullptr;
    if (!filtro) return g;
    std::vector<const Objeto*> nombres;
    if (filtro->como_nombre()) {
        nombres.push_back(filtro);
    } else if (const Array* a = filtro->como_array()) {
        for (const auto& x : *a) nombres.push_back(doc.resolver(x));
    }
    const Objeto* parms = f.dic.obtener("DecodeParms");
    if (!parms) parms = f.dic.obtener("DP");
    parms = parms ? doc.resolver(*parms) : nullptr;
    for (std::size_t i = 0; i < nombres.size() && i < 16; ++i) {
        // One entry that is not a name also discards the filters gathered before it.
        if (!nombres[i] || !nombres[i]->como_nombre()) return FlujoGuardado{f.datos, {}, {}};
        const Objeto* pm = parms;
        // An array of parameters pairs with the filters by position, and a filter past its end
        // gets none; a single dictionary serves every filter.
        if (pm && pm->como_array()) pm = i < pm->como_array()->size() ? doc.resolver((*pm->como_array())[i]) : nullptr;
        int temprano = 1;
        if (const Diccionario* d = pm ? pm->como_diccionario() : nullptr)
            if (const Objeto* e = d->obtener("EarlyChange"))
                if (const Objeto* r = doc.resolver(*e); r && r->como_entero()) temprano = *r->como_entero() == 0 ? 0 : 1;
        // Both vectors grow together because medir_flujo reads them with the same index.
        g.filtros.push_back(nombres[i]->como_nombre()->bytes);
        g.cambio_temprano.push_back(temprano);
    }
    return g;
}

// Growth multiplies along the chain: 1000 bytes under one FlateDecode give at most 1,032,000, but
// under two 1,065,024,000, well above kMaxPlanosPagina.
std::size_t cota(const FlujoGuardado& g) {
    std::size_t c = g.datos.size();
    for (const auto& f : g.filtros) c = por(c, crecimiento(f));
    return c;
}

// Los recursos de la página: los suyos o los heredados del árbol.
const Diccionario* recursos(const Documento& doc, IdObjeto pagina) {
    const Diccionario* d = doc.diccionario(pagina);
    // The nearest /Resources ends the climb, even if it does not resolve to a dictionary. The 64
    // levels stop a /Parent chain that loops.
    for (int nivel = 0; d && nivel < 64; ++nivel) {
        if (const Objeto* r = d->obtener("Resources")) return doc.diccionario(*r);
        const Objeto* padre = d->obtener("Parent");
        d = padre ? doc.diccionario(*padre) : nullptr;
    }
    return nullptr;
}

// Runs the chain in order, holding one decoded step at a time. A final Flate is only counted; a
// Flate with more filters behind it has to be decoded, because the next one needs its bytes.
std::size_t medir_flujo(const FlujoGuardado& g, std::size_t tope) {
    std::string_view actual = g.datos.vista();
    std::string intermedio;
    for (std::size_t i = 0; i < g.filtros.size(); ++i) {
        const std::string& n = g.filtros[i];
        const bool ultimo = i + 1 == g.filtros.size();
        if (n == "FlateDecode" || n == "Fl") {
            if (ultimo) return contar_inflado(actual, tope);
        } else if (n == "Crypt") {
            continue;
        }
        ParametrosPredictor p;
        p.cambio_temprano = g.cambio_temprano[i];
        auto r = decodificar_con_filtro(n, actual, p, tope);
        if (!r) return actual.size();
        // Passing the limit is reported as tope + 1, enough for the caller to see the excess
        // though the real size is unknown.
        if (!*r) return supera_limite(r->error()) ? mas(tope, 1) : actual.size();
        // actual may still view the old intermedio, so that string is replaced only after decoding
        // has finished, and the view is then moved to the new bytes.
        intermedio = std::move(**r);
        actual = intermedio;
    }
    return actual.size();
}

}  // namespace

std::size_t contar_inflado(std::string_view datos, std::size_t tope) {
    std::size_t mejor = 0;
    for (int intento = 0; intento < 2; ++intento) {
        z_stream z{};
        // Primero zlib o gzip; si la cabecera no vale, deflate sin envoltorio.
        if (inflateInit2(&z, intento == 0 ? 15 + 32 : -15) != Z_OK) return mejor;
        std::size_t hecho = 0, usado = 0;
        // Scratch output, overwritten on every round: only the number of bytes written matters.
        // The total can therefore pass tope by up to one buffer, 65,536 bytes.
        static thread_local unsigned char buf[1 << 16];
        int rc = Z_OK;
        while (hecho <= tope) {
            if (z.avail_in == 0 && usado < datos.size()) {
                // avail_in is a uInt, narrower than size_t on 64-bit platforms, so the input is
                // fed in pieces of at most 1 GiB.
                const std::size_t n = std::min<std::size_t>(datos.size() - usado, 1u << 30);
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(datos.data() + usado));
                z.avail_in = static_cast<uInt>(n);
                usado += n;
            }
            z.next_out = buf;
            z.avail_out = sizeof buf;
            rc = inflate(&z, Z_NO_FLUSH);
            const std::size_t n = sizeof buf - z.avail_out;
            hecho += n;
            // The bytes of this round are already added, so output produced before an error still
            // counts. Z_BUF_ERROR only means no progress was possible, and the next check decides
            // whether input is left.
            if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR)) break;
            // Sin avance y sin más entrada: datos cortados.
            if (n == 0 && z.avail_in == 0 && usado >= datos.size()) break;
        }
        inflateEnd(&z);
        mejor = std::max(mejor, hecho);
        // The raw attempt runs only if the first gave nothing. A valid but empty stream also gives
        // 0 bytes, and Z_STREAM_END keeps it from being tried again.
        if (hecho > 0 || rc == Z_STREAM_END) break;
    }
    return mejor;
}

// visitas is the caller's counter and is lowered in place, so one budget can span several pages.
// When it runs out, the early return leaves cabe false, since the bound was not computed.
ContenidoPagina contenido_de_pagina(const Documento& doc, IdObjeto pagina, std::size_t tope, std::size_t& visitas) {
    ContenidoPagina c;
    auto gastar = [&] {
        if (visitas == 0) return false;
        --visitas;
        return true;
    };
    for (IdObjeto id : doc.contenidos_pagina(pagina)) {
        if (!gastar()) {
            c.completo = false;
            return c;
        }
        const Objeto* o = doc.objeto(id);
        if (const Flujo* f = o ? o->como_flujo() : nullptr) c.flujos.push_back(guardado(doc, *f));
    }
    std::vector<const Diccionario*> pendientes;
    if (const Diccionario* r = recursos(doc, pagina)) pendientes.push_back(r);
    std::set<IdObjeto> vistos;
    while (!pendientes.empty()) {
        const Diccionario* rec = pendientes.back();
        pendientes.pop_back();
        const Objeto* xo = rec->obtener("XObject");
        const Diccionario* lista = xo ? doc.diccionario(*xo) : nullptr;
        if (!lista) continue;
        for (const auto& [nombre, valor] : *lista) {
            auto id = valor.como_referencia();
            // Marking the id before looking at the object ends cycles between forms and keeps a
            // shared form from being counted or charged twice. Entries that are not references are
            // skipped.
            if (!id || !vistos.insert(*id).second) continue;
            if (!gastar()) {
                c.completo = false;
                return c;
            }
            const Objeto* o = doc.objeto(*id);
            const Flujo* f = o ? o->como_flujo() : nullptr;
            if (!f || f->dic.nombre("Subtype") != "Form") continue;
            c.flujos.push_back(guardado(doc, *f));
            if (const Objeto* r = f->dic.obtener("Resources"))
                if (const Diccionario* d = doc.diccionario(*r)) pendientes.push_back(d);
        }
    }
    std::size_t total = 0;
    for (const auto& g : c.flujos) total = mas(total, cota(g));
    // When even the worst case fits there is nothing to measure, so the streams are dropped along
    // with their hold on the data.
    if (total <= tope) {
        c.cabe = true;
        c.flujos.clear();
    }
    return c;
}

std::size_t medir_planos(const std::vector<FlujoGuardado>& flujos, std::size_t tope, MedidasFlujos* medidos) {
    std::size_t total = 0;
    for (const auto& g : flujos) {
        // The key is an address, and the map does not keep the buffer alive: the data must outlive
        // the use of medidos, or another buffer at the same place could match an old measure.
        const std::pair<const char*, std::size_t> clave{g.datos.vista().data(), g.datos.size()};
        const bool memo = medidos && clave.first;
        std::size_t n = 0;
        if (auto it = memo ? medidos->find(clave) : MedidasFlujos::iterator(); memo && it != medidos->end()) {
            n = it->second;
        } else {
            n = medir_flujo(g, tope);
            if (memo) medidos->emplace(clave, n);
        }
        total = mas(total, n);
        // With a tope of 100 and streams of 60, 50 and 70 bytes, it returns 110 and the third is
        // not decoded.
        if (total > tope) return total;
    }
    return total;
}

}  // namespace brevian::pdf
