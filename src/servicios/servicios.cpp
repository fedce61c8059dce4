/*
 * Carries out the document operations of the editor on the engine state: page organisation,
 * layers, bookmarks, properties and attachments. An operation looks up the open document by id
 * where it needs to read or check it, validates its input, and then changes it by one of two
 * routes. editar runs a function on the parsed document in place, while editar_bytes installs a
 * whole new set of bytes built by the engine. Both record a labelled step and answer with a fresh
 * descriptor. Operations that produce files go through escribir_salida, which refuses the path of
 * any open document before writing.
 */
#include "src/servicios/servicios.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "motor/comun/documento.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/paginas/paginas_apoyo.hpp"
#include "motor/proteccion/proteccion.hpp"
#include "motor/servicios/adjuntos.hpp"
#include "motor/servicios/marcadores.hpp"
#include "motor/servicios/propiedades.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/nombres_archivo.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::app::servicios {

namespace fs = std::filesystem;
using pdfium::FPDF_ACTION;
using pdfium::FPDF_BOOKMARK;
using pdfium::FPDF_DEST;
using pdfium::FPDF_DOCUMENT;

namespace {

constexpr const char* kSinSeleccion = "no hay páginas seleccionadas";
// Default part size for dividir in "tamano" mode, in bytes: 10 × 1024 × 1024.
constexpr uint64_t kTamanoParte = 10485760;
// Largo máximo de un nombre de archivo (bytes) en los sistemas de archivos de Linux.
constexpr std::size_t kLargoNombre = 255;

// Lista no vacía y la primera entrada fuera de rango, en el orden de la lista.
Resultado<void> comprobar_paginas(const ListaPaginas& paginas, uint64_t total) {
    // An empty list is an error here and not a silent no-op, so callers can count on at least one
    // page afterwards.
    if (paginas.empty()) return fallo(kSinSeleccion);
    // Pages are zero-based, so p == total is already out of range: with total 3, the list {0, 3}
    // fails at 3. Duplicates pass, and callers that count pages have to remove them themselves.
    for (uint64_t p : paginas)
        if (p >= total) return fallo("la página {} no existe", numero_de_pagina(p));
    return {};
}

// A zero or negative count from PDFium becomes 0. Without this a negative value would turn into a
// huge unsigned total and every page check would pass.
uint64_t total_paginas(const DocumentoAbierto& doc) {
    int n = doc.pdf().paginas();
    return n > 0 ? static_cast<uint64_t>(n) : 0;
}

// Edición en su sitio del documento de la sesión, y su descriptor.
template <class F>
Info editar(EstadoMotor& e, uint32_t id, std::string etiqueta, TipoCambio tipo, F&& op) {
    // op may take the document alone or the document and its PDFium view. The choice is made at
    // compile time, and if constexpr keeps the call that doesn't fit from being compiled. op is
    // captured by reference and its error is returned as the error of the edit.
    BRV_PROBAR_VACIO(editar_documento(e, id, std::move(etiqueta), tipo,
                                      [&](pdf::Documento& d, const pdfium::Documento& v) -> Resultado<void> {
                                          if constexpr (std::is_invocable_v<F, pdf::Documento&, const pdfium::Documento&>)
                                              return op(d, v);
                                          else
                                              return op(d);
                                      }));
    // The descriptor is built after the edit, so it describes the new state. A failed edit returns
    // before this.
    return describir_documento(e, id);
}

// Bytes enteros nuevos (lo que hace PDFium) como paso, y su descriptor.
Info editar_bytes(EstadoMotor& e, uint32_t id, Resultado<std::string> nuevos, std::string etiqueta, TipoCambio tipo) {
    // Takes the engine's result unopened, so callers can pass the call directly. An engine error
    // leaves here before aplicar_edicion, and no step is recorded.
    if (!nuevos) return std::unexpected(std::move(nuevos).error());
    BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(*nuevos), std::move(etiqueta), tipo));
    return describir_documento(e, id);
}

// El documento de la revisión actual (para leer), o el error de leerlo.
Resultado<const pdf::Documento*> documento_de(const DocumentoAbierto& doc) { return doc.sesion.documento(); }

Resultado<std::string> leer(const std::string& ruta) {
    return contexto_no_se_pudo_leer(leer_archivo(fs::path(ruta)), fs::path(ruta));
}

// Copies the tree, because the caller keeps its own. Children are converted by recursion and keep
// their order.
motor::Marcador a_motor(const Marcador& m) {
    motor::Marcador r{m.titulo, m.pagina, m.y, m.abierto, {}};
    r.hijos.reserve(m.hijos.size());
    for (const auto& h : m.hijos) r.hijos.push_back(a_motor(h));
    return r;
}
// The opposite of a_motor, but it owns its argument, so titles and children are moved out of it
// and not copied.
Marcador a_vista(motor::Marcador m) {
    Marcador r{std::move(m.titulo), m.pagina, m.y, m.abierto, {}};
    r.hijos.reserve(m.hijos.size());
    for (auto& h : m.hijos) r.hijos.push_back(a_vista(std::move(h)));
    return r;
}

// Reduces a style string to its first code point; the rest is ignored. Absent and empty both mean
// no style, and the empty test is needed because decoding starts at byte 0.
std::optional<char32_t> estilo_de(const std::optional<std::string>& s) {
    if (!s || s->empty()) return std::nullopt;
    std::size_t i = 0;
    return motor::utf8::siguiente(*s, i);
}

std::string cortar_utf8(std::string s, std::size_t maximo) {
    if (s.size() <= maximo) return s;
    // s[corte] is the first byte that would be dropped. While it is a continuation byte (10xxxxxx)
    // the cut would split a character, so it moves back. With "añ" (3 bytes) and maximo 2, s[2] is
    // the second byte of ñ, so corte drops to 1 and "a" remains.
    std::size_t corte = maximo;
    while (corte > 0 && (static_cast<unsigned char>(s[corte]) & 0xC0) == 0x80) --corte;
    s.resize(corte);
    return s;
}

// Walks one level of siblings and recurses into children, appending to salida in document order.
// vistos is shared by the whole walk, so both the limit on bookmarks and the detection of repeats
// cover the full tree and not one branch. The guard is passed down because the caller already
// holds it for the entire walk.
void recorrer(const pdfium::Guardia& g, FPDF_DOCUMENT d, FPDF_BOOKMARK primero, int profundidad,
              std::unordered_set<FPDF_BOOKMARK>& vistos, std::vector<Marcador>& salida) {
    for (FPDF_BOOKMARK b = primero; b; b = g->FPDFBookmark_GetNextSibling(d, b)) {
        // A damaged outline can link back to a bookmark already visited, and following it would
        // never end. A repeat ends this level, as does reaching kMaxMarcadores; what was gathered
        // so far is kept.
        if (vistos.size() >= kMaxMarcadores || !vistos.insert(b).second) return;
        Marcador m;
        m.abierto = true;
        // The first call, with no buffer, asks for the length in bytes; the second fills a buffer
        // of that size. A title of 1 MiB or more, or one that doesn't convert to UTF-8, is left
        // empty, but the bookmark itself stays.
        unsigned long largo = g->FPDFBookmark_GetTitle(b, nullptr, 0);
        if (largo > 0 && largo < (1u << 20)) {
            std::string buf(largo, '\0');
            g->FPDFBookmark_GetTitle(b, buf.data(), largo);
            if (auto t = pdfium::utf16le_a_utf8(buf)) m.titulo = std::move(*t);
        }
        // A null destination and a negative page index both give no page. The sign test has to
        // come before the cast, or -1 would become an enormous page number.
        auto pagina_de = [&](FPDF_DEST dest) -> std::optional<uint64_t> {
            if (!dest) return std::nullopt;
            int i = g->FPDFDest_GetDestPageIndex(d, dest);
            if (i < 0) return std::nullopt;
            return static_cast<uint64_t>(i);
        };
        m.pagina = pagina_de(g->FPDFBookmark_GetDest(d, b));
        // A bookmark can carry its target directly or through an action. The action is looked at
        // only when the direct destination gave no page.
        if (!m.pagina) {
            FPDF_ACTION a = g->FPDFBookmark_GetAction(b);
            if (a && g->FPDFAction_GetType(a) == 1) m.pagina = pagina_de(g->FPDFAction_GetDest(d, a));
        }
        // The root level is 0, so the deepest level visited is kProfundidadMarcadores - 1. This
        // bounds the recursion on the stack; deeper children are dropped while their parent is
        // kept.
        if (profundidad + 1 < kProfundidadMarcadores)
            recorrer(g, d, g->FPDFBookmark_GetFirstChild(d, b), profundidad + 1, vistos, m.hijos);
        // Added after the recursion, since the children are written into m.hijos and m is moved
        // away here.
        salida.push_back(std::move(m));
    }
}

}  // namespace

// --- Piezas ---------------------------------------------------------------------------------

std::vector<Marcador> marcadores_pdfium(const pdfium::Documento& doc) {
    // A document that isn't loaded gives an empty list and not an error.
    std::vector<Marcador> r;
    if (!doc) return r;
    // The lock is taken once and held until the return: the raw handle and the bookmark handles
    // are used under it throughout. Passing a null bookmark to GetFirstChild asks for the top
    // level of the outline.
    auto g = doc.pdfium().bloquear();
    FPDF_DOCUMENT d = doc.crudo(g);
    std::unordered_set<FPDF_BOOKMARK> vistos;
    recorrer(g, d, g->FPDFBookmark_GetFirstChild(d, nullptr), 0, vistos, r);
    return r;
}

std::string nombre_de_adjunto(std::string_view ruta) {
    while (true) {
        while (!ruta.empty() && (ruta.back() == '/' || ruta.back() == '\\')) ruta.remove_suffix(1);
        std::size_t corte = ruta.find_last_of("/\\");
        std::string_view ultimo = corte == std::string_view::npos ? ruta : ruta.substr(corte + 1);
        if (ultimo == ".") {
            // A lone "." has no parent to go back to, so it becomes an empty path and the next
            // turn answers "adjunto".
            ruta = corte == std::string_view::npos ? std::string_view() : ruta.substr(0, corte);
            continue;
        }
        // Una unidad ("C:") sola tampoco es nombre.
        if (ultimo.empty() || ultimo == ".." ||
            (corte == std::string_view::npos && ultimo.size() == 2 && ultimo[1] == ':'))
            return "adjunto";
        // Lo que no es UTF-8 válido sale como U+FFFD.
        return texto_de_ruta(fs::path(std::string(ultimo)));
    }
}

std::string nombre_de_parte(std::string_view nombre_documento, std::size_t k,
                            const std::optional<std::string>& titulo) {
    // The document name is cleaned before the part name is built, and the result is cleaned again
    // below because the bookmark title is free text that joins it later.
    std::string base = sanear_nombre_archivo(base_sin_pdf(nombre_documento));
    std::string s = titulo ? nombre_parte_marcador(base, k, *titulo) : nombre_parte(base, k);
    // Ningún separador ni "." o ".." puede quedar, y el nombre con ".pdf" cabe en el sistema.
    s = cortar_utf8(sanear_nombre_archivo(s), kLargoNombre - 4);
    // The extension is added after the cut, which left room for its 4 bytes: at most 251 + 4 =
    // 255. Added earlier, a long title could push it out.
    return s + ".pdf";
}

// ¿Se puede sacar contenido del documento a otro archivo? Un documento protegido sin copia
// permitida no lo deja, salvo abierto con la contraseña de permisos (como las ediciones).
Resultado<void> copia_permitida(const DocumentoAbierto& doc) {
    const auto& seg = doc.sesion.seguridad;
    // No security data means no restriction. With contrasena_permisos present the permission flags
    // aren't consulted.
    if (!seg || seg->contrasena_permisos) return {};
    if (!seg->permisos.copiar) return fallo(Clase::Permisos, "PERMISOS");
    return {};
}

// The check comes first, so a refused path is left untouched. Files written by extracting,
// splitting and exporting attachments all pass through here.
Resultado<void> escribir_salida(const EstadoMotor& e, const fs::path& ruta, std::string_view datos) {
    BRV_PROBAR_VACIO(no_es_documento_abierto(e, ruta));
    return escribir_archivo_atomico(ruta, datos);
}

// Compares the path with that of each open document that has one. equivalent asks the file system,
// so links and different spellings of one file count as the same. It needs existing files; when it
// reports an error, the normalised absolute paths are compared instead.
Resultado<void> no_es_documento_abierto(const EstadoMotor& e, const fs::path& ruta) {
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts don't exist yet, which is normal for an
    // output file.
    fs::path destino = fs::weakly_canonical(fs::absolute(ruta, ec), ec);
    for (const auto& [id, doc] : e.documentos) {
        if (!doc.ruta) continue;
        // A separate error code for each document, so that a failure with one doesn't affect the
        // comparison with the next.
        std::error_code ec2;
        bool mismo = fs::equivalent(ruta, *doc.ruta, ec2);
        if (ec2) mismo = fs::weakly_canonical(fs::absolute(*doc.ruta, ec2), ec2) == destino;
        if (mismo)
            return fallo("no se puede escribir sobre {}: es el archivo de un documento abierto",
                         texto_de_ruta(ruta));
    }
    return {};
}

// --- Organización de páginas -------------------------------------------------------------------

Info girar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, int64_t grados) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total_paginas(*doc)));
    return editar(e, id, "Girar páginas", TipoCambio::Paginas,
                  [&](pdf::Documento& d) { return motor::girar_paginas(d, paginas, grados); });
}

Info eliminar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    uint64_t total = total_paginas(*doc);
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total));
    // The set removes duplicates, and the pages are already known to be in range, so its size
    // equals total exactly when every page is listed. In a two-page document {0, 0} passes and {0,
    // 1, 0} is refused.
    if (std::set<uint64_t>(paginas.begin(), paginas.end()).size() == total)
        return fallo("no se pueden eliminar todas las páginas de un documento");
    return editar(e, id, "Eliminar páginas", TipoCambio::Paginas,
                  [&](pdf::Documento& d) { return motor::eliminar_paginas(d, paginas); });
}

Info mover_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, uint64_t destino) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    // Only the pages to move are checked here; destino goes to the engine as it came.
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total_paginas(*doc)));
    return editar(e, id, "Mover páginas", TipoCambio::Paginas,
                  [&](pdf::Documento& d) { return motor::mover_paginas(d, paginas, destino); });
}

// No check at this level: the list goes straight to the engine, whose error comes back through
// editar.
Info reordenar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& orden) {
    return editar(e, id, "Reordenar páginas", TipoCambio::Paginas,
                  [&](pdf::Documento& d) { return motor::reordenar_paginas(d, orden); });
}

Info insertar_en_blanco(EstadoMotor& e, uint32_t id, uint64_t posicion, uint64_t referencia) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    uint64_t total = total_paginas(*doc);
    // Must come before total - 1, which would wrap around with total 0.
    if (total == 0) return fallo("el documento no tiene ninguna página que sirva de referencia");
    // A reference past the end falls back to the last page: with 3 pages, 9 becomes 2. The new
    // page copies the width and height of that page.
    uint64_t ref = std::min(referencia, total - 1);
    BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(doc->pdf(), static_cast<int>(ref)));
    float ancho = pagina.ancho(), alto = pagina.alto();
    // Called for its error alone: a revision that can't be read stops here, before its segments
    // are handed to the engine. The other operations that discard this result do it for the same
    // reason.
    BRV_PROBAR_VACIO(documento_de(*doc));
    return editar_bytes(e, id, motor::insertar_en_blanco(*e.pdfium, doc->sesion.segmentos(), posicion, ancho, alto),
                        "Insertar página en blanco", TipoCambio::Paginas);
}

Info insertar_desde_archivo(EstadoMotor& e, uint32_t id, const std::string& ruta,
                            const std::optional<ListaPaginas>& paginas_origen, uint64_t posicion) {
    // The source file is read before the document is looked up, so a bad path is reported first
    // and nothing has changed.
    BRV_PROBAR(std::string fuente, leer(ruta));
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(documento_de(*doc));
    return editar_bytes(
        e, id, motor::insertar_desde_archivo(*e.pdfium, doc->sesion.segmentos(), fuente, paginas_origen, posicion),
        "Insertar páginas", TipoCambio::Paginas);
}

Info extraer_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, const std::string& ruta,
                     bool eliminar) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    uint64_t total = total_paginas(*doc);
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    BRV_PROBAR_VACIO(documento_de(*doc));
    if (eliminar) {
        // Lo que impida quitar las páginas se dice antes de escribir nada.
        BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Paginas));
        if (std::set<uint64_t>(paginas.begin(), paginas.end()).size() == total)
            return fallo("un PDF debe tener al menos una página");
    }
    BRV_PROBAR(std::string extraidas, motor::extraer_paginas(doc->pdf(), paginas));
    // Written before the pages are removed, so a failed write returns with the document as it was
    // and the pages still in it.
    BRV_PROBAR_VACIO(escribir_salida(e, fs::path(ruta), extraidas));
    if (!eliminar) return describir_documento(e, id);
    return editar(e, id, "Extraer y eliminar páginas", TipoCambio::Paginas,
                  [&](pdf::Documento& d) { return motor::eliminar_paginas(d, paginas); });
}

Info reemplazar_paginas(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, const std::string& ruta,
                        const ListaPaginas& paginas_origen) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total_paginas(*doc)));
    // The list is checked before reading the file, which avoids loading it for a request that
    // can't succeed.
    BRV_PROBAR(std::string fuente, leer(ruta));
    BRV_PROBAR_VACIO(documento_de(*doc));
    return editar_bytes(e, id,
                        motor::reemplazar_paginas(*e.pdfium, doc->sesion.segmentos(), paginas, fuente, paginas_origen),
                        "Reemplazar páginas", TipoCambio::Paginas);
}

Resultado<std::vector<std::string>> dividir(EstadoMotor& e, uint32_t id, const std::string& modo,
                                            std::optional<uint64_t> n,
                                            const std::optional<ListaPaginas>& cortes,
                                            const std::string& carpeta) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(copia_permitida(*doc));
    // Pairs of optional title and bytes. Every mode fills this list in memory and the files are
    // written only afterwards, so a split that fails in the engine leaves nothing on disk.
    std::vector<std::pair<std::optional<std::string>, std::string>> partes;
    // Adapts the modes that give plain bytes: each part goes in without a title, and
    // nombre_de_parte then names it by number.
    auto sin_titulo = [&](Resultado<std::vector<std::string>> r) -> Resultado<void> {
        if (!r) return std::unexpected(std::move(r).error());
        for (auto& p : *r) partes.emplace_back(std::nullopt, std::move(p));
        return {};
    };
    const pdfium::Documento& vista = doc->pdf();
    if (modo == "cada") {
        BRV_PROBAR_VACIO(documento_de(*doc));
        // An absent n and n = 0 both mean one page per part, because a part of zero pages makes no
        // sense.
        BRV_PROBAR_VACIO(sin_titulo(motor::dividir_cada(vista, n.value_or(0) == 0 ? 1 : *n)));
    } else if (modo == "tamano") {
        // An absent n takes the default and passes. Unlike in "cada", 0 isn't replaced: it is
        // under 1024 and is refused.
        if (n.value_or(kTamanoParte) < 1024) return fallo("el tamaño máximo por parte debe ser de al menos 1 KB");
        BRV_PROBAR_VACIO(documento_de(*doc));
        BRV_PROBAR_VACIO(sin_titulo(motor::dividir_por_tamano(vista, n.value_or(kTamanoParte))));
    } else if (modo == "marcadores") {
        BRV_PROBAR(const pdf::Documento* d, documento_de(*doc));
        BRV_PROBAR(auto pares, motor::dividir_por_marcadores(vista, *d));
        for (auto& [titulo, bytes] : pares) partes.emplace_back(std::move(titulo), std::move(bytes));
    } else if (modo == "cortes") {
        BRV_PROBAR_VACIO(documento_de(*doc));
        // Absent cuts are passed on as an empty list, so the engine decides what that means.
        BRV_PROBAR_VACIO(sin_titulo(motor::dividir_por_cortes(vista, cortes.value_or(ListaPaginas{}))));
    } else {
        return fallo("modo de división desconocido: {}", modo);
    }
    std::vector<std::string> escritas;
    fs::path base(carpeta);
    for (std::size_t k = 0; k < partes.size(); ++k) {
        // Parts are numbered from 1. The title, when there is one, goes through the cleaning in
        // nombre_de_parte, so a bookmark called "a/b" can't add a folder to the path.
        fs::path ruta = base / nombre_de_parte(doc->nombre, k + 1, partes[k].first);
        BRV_PROBAR_VACIO(escribir_salida(e, ruta, partes[k].second));
        escritas.push_back(texto_de_ruta(ruta));
    }
    return escritas;
}

namespace {

// Un archivo protegido se combina descifrado con la contraseña vacía o con la que abrió el
// documento de ese archivo en el editor; si no, se queda como está y combinar lo rechaza.
Resultado<std::string> para_combinar(EstadoMotor& e, const std::string& ruta) {
    BRV_PROBAR(std::string b, leer(ruta));
    auto pr = motor::describir_proteccion(b);
    // Bytes whose protection can't be described are also returned as they are, and combining them
    // gives the error if there is one.
    if (!pr || !pr->protegido) return b;
    std::vector<std::string> claves{""};
    for (const auto& [id, d] : e.documentos) {
        std::error_code ec;
        // Matches by file and not by path text, so another spelling of the same file still finds
        // its passwords. An error makes equivalent return false, and that document is skipped.
        if (!d.ruta || !d.sesion.seguridad || !fs::equivalent(*d.ruta, fs::path(ruta), ec)) continue;
        for (const auto& c : {d.sesion.seguridad->contrasena_apertura, d.sesion.seguridad->contrasena_permisos})
            if (c) claves.push_back(*c);
    }
    // The empty password is tried first, then those of the open documents. One that is wrong or
    // can't be checked moves on to the next. Once one is accepted there are no more attempts: a
    // failure to decrypt is returned with the path added.
    for (const auto& c : claves) {
        auto t = motor::comprobar_contrasena(b, c);
        if (!t || *t == motor::TipoContrasena::Incorrecta) continue;
        auto claro = motor::descifrar_documento(b, c);
        if (!claro) return con_contexto(std::move(claro).error(), formatear("no se puede combinar {}", ruta));
        return std::move(*claro);
    }
    return b;
}

}  // namespace

Info combinar_archivos(EstadoMotor& e, const std::vector<std::string>& rutas) {
    if (rutas.size() < 2) return fallo("añade al menos dos archivos para combinar");
    std::vector<std::string> contenidos;
    contenidos.reserve(rutas.size());
    for (const auto& r : rutas) {
        BRV_PROBAR(std::string b, para_combinar(e, r));
        contenidos.push_back(std::move(b));
    }
    // These views point into contenidos, which must not change or be destroyed until combinar_pdfs
    // has returned.
    std::vector<std::string_view> vistas(contenidos.begin(), contenidos.end());
    BRV_PROBAR(std::string combinado, motor::combinar_pdfs(*e.pdfium, vistas, rutas));
    BRV_PROBAR(uint32_t nuevo, registrar_documento(e, std::move(combinado), std::nullopt, "Combinado.pdf",
                                                   std::nullopt, std::nullopt));
    // Describes the new document by the id it has just received; the open documents used as
    // sources aren't edited.
    return describir_documento(e, nuevo);
}

Info recortar_margenes(EstadoMotor& e, uint32_t id, const ListaPaginas& paginas, Caja m) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR_VACIO(comprobar_paginas(paginas, total_paginas(*doc)));
    // Cada página recorta desde su propia caja de medios (la suya, la heredada o carta), y la
    // caja se ciñe a ella como al recortar página a página.
    return editar(e, id, "Recortar páginas", TipoCambio::Contenido, [&](pdf::Documento& pdf) -> Resultado<void> {
        auto ids = motor::ids_de_paginas_documento(pdf);
        // A NaN on one side yields the other side, so an undefined margin leaves that edge at the
        // media box. Plain std::max and std::min would give a result that depends on the order of
        // the arguments.
        auto mayor = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); };
        auto menor = [](float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); };
        for (uint64_t p : paginas) {
            if (p >= ids.size()) return fallo("la página {} no existe", numero_de_pagina(p));
            // Letter size, used when the page has no MediaBox, own or inherited, or when it can't
            // be read as a rectangle.
            motor::Rectangulo media{0, 0, 612, 792};
            if (auto v = motor::atributo_heredado(pdf, ids[p], "MediaBox"))
                if (auto r = motor::leer_rectangulo(pdf, *v)) media = *r;
            // With a 612 × 792 box and margins {10, 20, 30, 40}, the result is (10, 20, 582, 752).
            // The start is the MediaBox and not the current CropBox, so cropping again, or listing
            // a page twice, doesn't add up the margins.
            motor::Rectangulo c0{media.x0 + m[0], media.y0 + m[1], media.x1 - m[2], media.y1 - m[3]};
            // Clamps to the media box: a negative margin would otherwise reach outside the page.
            motor::Rectangulo c{mayor(c0.x0, media.x0), mayor(c0.y0, media.y0), menor(c0.x1, media.x1),
                                menor(c0.y1, media.y1)};
            // Written with a negated >= so that a NaN fails too; with < it would slip through. A
            // box under 1 unit wide or high is refused.
            if (!(c.x1 - c.x0 >= 1.0f) || !(c.y1 - c.y0 >= 1.0f))
                return fallo("el recorte deja la página {} vacía", p + 1);
            pdf::Objeto* o = pdf.objeto_mut(ids[p]);
            pdf::Diccionario* d = o ? o->como_diccionario() : nullptr;
            if (!d) return fallo("el objeto {} {} no es un diccionario", ids[p].numero, ids[p].generacion);
            // Only CropBox is set, in the page's own dictionary. The content and the MediaBox
            // stay, so the crop hides and doesn't delete.
            d->fijar("CropBox", pdf::Objeto(pdf::Array{pdf::Objeto(double{c.x0}), pdf::Objeto(double{c.y0}),
                                                       pdf::Objeto(double{c.x1}), pdf::Objeto(double{c.y1})}));
        }
        return {};
    });
}

Info etiquetar_paginas(EstadoMotor& e, uint32_t id, const std::vector<RangoEtiqueta>& rangos) {
    std::vector<motor::RangoEtiqueta> r;
    r.reserve(rangos.size());
    for (const auto& x : rangos) r.push_back({x.desde, estilo_de(x.estilo), x.prefijo, x.inicio});
    return editar(e, id, "Etiquetas de página", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::etiquetar_paginas(d, r); });
}

// --- Capas ------------------------------------------------------------------------------------

Resultado<std::vector<TipoCapa>> capas_presentes(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(const pdf::Documento* d, documento_de(*doc));
    auto tipos = motor::capas_presentes(*d);
    std::vector<TipoCapa> r;
    // Converts by numeric value, as quitar_capas does the other way round. Both TipoCapa enums
    // must keep the same values, or one kind of layer would be reported or removed as another.
    for (auto t : tipos) r.push_back(static_cast<TipoCapa>(t));
    return r;
}

Info quitar_capas(EstadoMotor& e, uint32_t id, const std::vector<TipoCapa>& tipos) {
    std::vector<motor::TipoCapa> t;
    for (auto x : tipos) t.push_back(static_cast<motor::TipoCapa>(x));
    return editar(e, id, "Quitar capas", TipoCambio::Contenido, [&](pdf::Documento& d) { return motor::quitar_capas(d, t); });
}

Info marca_agua(EstadoMotor& e, uint32_t id, const MarcaAgua& c) {
    // Filled by position, so the order of the fields in motor::MarcaAgua matters: moving one there
    // could change the meaning here without a compile error.
    motor::MarcaAgua m{c.texto, c.tamano, c.color, c.opacidad, c.rotacion, c.delante, c.negrita, c.paginas};
    return editar(e, id, "Marca de agua", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::aplicar_marca_agua(*e.pdfium, d, m); });
}

Info encabezado_pie(EstadoMotor& e, uint32_t id, const EncabezadoPie& c) {
    motor::EncabezadoPie ep{c.arriba, c.abajo, c.tamano, c.color, c.negrita, c.margenes, c.paginas, std::nullopt};
    if (c.bates) {
        // Checked before the cast to 32 bits below, which could otherwise turn a huge number into
        // a small, valid-looking one.
        if (c.bates->digitos > motor::kMaxDigitosBates)
            return fallo("el número de Bates no puede tener más de {} dígitos", motor::kMaxDigitosBates);
        ep.bates = motor::Bates{c.bates->prefijo, c.bates->sufijo, c.bates->inicio,
                                static_cast<uint32_t>(c.bates->digitos)};
    }
    // Headers and Bates numbering share one engine call; just the label of the step depends on
    // which was asked for.
    return editar(e, id, c.bates ? "Numeración Bates" : "Encabezado y pie de página", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::aplicar_encabezado_pie(*e.pdfium, d, ep); });
}

Info fondo(EstadoMotor& e, uint32_t id, Terna color, float opacidad, const std::optional<ListaPaginas>& paginas) {
    return editar(e, id, "Fondo", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::aplicar_fondo(d, color, opacidad, paginas); });
}

// --- Propiedades, marcadores y adjuntos --------------------------------------------------------

Resultado<PropiedadesDocumento> propiedades_documento(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(const pdf::Documento* d, documento_de(*doc));
    BRV_PROBAR(motor::PropiedadesDocumento p, motor::leer_propiedades(*d));
    return PropiedadesDocumento{std::move(p.titulo),   std::move(p.autor),      std::move(p.asunto),
                                std::move(p.palabras_clave), std::move(p.creador), std::move(p.productor),
                                std::move(p.creacion), std::move(p.modificacion), std::move(p.version_pdf),
                                p.paginas,             p.cifrado};
}

Info fijar_propiedades(EstadoMotor& e, uint32_t id, const std::optional<std::string>& titulo,
                       const std::optional<std::string>& autor, const std::optional<std::string>& asunto,
                       const std::optional<std::string>& palabras) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    // Las propiedades de un documento protegido no se cambian: antes se le quita la seguridad.
    if (doc->sesion.seguridad) return fallo("el documento está protegido: quita la seguridad antes de cambiar sus propiedades");
    // Lo que no cambia nada (todo ausente, o lo que ya dice) no es un paso de deshacer.
    BRV_PROBAR(const pdf::Documento* actual, documento_de(*doc));
    BRV_PROBAR(motor::PropiedadesDocumento p, motor::leer_propiedades(*actual));
    // Absent never changes anything. Empty means remove, so it counts only if there was a value:
    // "" against none is no change, "" against "A" is one. Other text counts when it differs from
    // the present value.
    auto cambia = [](const std::optional<std::string>& nuevo, const std::optional<std::string>& antes) {
        return nuevo && (nuevo->empty() ? antes.has_value() : nuevo != antes);
    };
    if (!cambia(titulo, p.titulo) && !cambia(autor, p.autor) && !cambia(asunto, p.asunto) &&
        !cambia(palabras, p.palabras_clave))
        return describir_documento(e, id);
    return editar(e, id, "Propiedades del documento", TipoCambio::Contenido, [&](pdf::Documento& d) {
        return motor::escribir_propiedades(d, titulo, autor, asunto, palabras);
    });
}

Resultado<MarcadoresDocumento> marcadores_documento(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    auto d = documento_de(*doc);
    auto leidos = d ? motor::leer_marcadores(**d) : Resultado<std::vector<motor::Marcador>>(std::unexpected(d.error()));
    // If the document or its outline can't be read by the engine, PDFium's more tolerant walk is
    // used instead of failing. The flag tells the two apart: false for this fallback, true for the
    // engine's own reading.
    if (!leidos) return MarcadoresDocumento{marcadores_pdfium(doc->pdf()), false};
    std::vector<Marcador> r;
    r.reserve(leidos->size());
    for (auto& m : *leidos) r.push_back(a_vista(std::move(m)));
    return MarcadoresDocumento{std::move(r), true};
}

Info fijar_marcadores(EstadoMotor& e, uint32_t id, const std::vector<Marcador>& marcadores) {
    std::vector<motor::Marcador> m;
    m.reserve(marcadores.size());
    // The whole tree is converted before the edit starts, and escribir_marcadores receives it
    // complete, not as a difference from the old one.
    for (const auto& x : marcadores) m.push_back(a_motor(x));
    return editar(e, id, "Marcadores", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::escribir_marcadores(d, m); });
}

Resultado<std::vector<Adjunto>> adjuntos_documento(EstadoMotor& e, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(const pdf::Documento* d, documento_de(*doc));
    BRV_PROBAR(auto lista, motor::listar_adjuntos(*d));
    std::vector<Adjunto> r;
    r.reserve(lista.size());
    for (auto& a : lista) r.push_back({std::move(a.nombre), std::move(a.descripcion), a.tamano});
    return r;
}

Info agregar_adjunto(EstadoMotor& e, uint32_t id, const std::string& ruta,
                     const std::optional<std::string>& descripcion) {
    BRV_PROBAR(std::string datos, leer(ruta));
    // Just the last component of the path is stored, so the folders of the user's machine don't
    // end up inside the PDF.
    std::string nombre = nombre_de_adjunto(ruta);
    return editar(e, id, "Adjuntar archivo", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::anadir_adjunto(d, nombre, datos, descripcion); });
}

Info quitar_adjunto(EstadoMotor& e, uint32_t id, const std::string& nombre) {
    return editar(e, id, "Quitar adjunto", TipoCambio::Contenido,
                  [&](pdf::Documento& d) { return motor::eliminar_adjunto(d, nombre); });
}

Resultado<void> exportar_adjunto(EstadoMotor& e, uint32_t id, const std::string& nombre, const std::string& ruta) {
    BRV_PROBAR(DocumentoAbierto * doc, buscar_documento(e, id));
    BRV_PROBAR(const pdf::Documento* d, documento_de(*doc));
    // The contents are taken out before the output path is touched, so an unknown name creates no
    // file.
    BRV_PROBAR(std::string datos, motor::datos_adjunto(*d, nombre));
    return escribir_salida(e, fs::path(ruta), datos);
}

}  // namespace brevian::app::servicios
