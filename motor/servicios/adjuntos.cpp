/*
 * Reads and rewrites the files embedded in a PDF, which hang from the EmbeddedFiles name tree of
 * the catalog. Each operation on a document first flattens that tree into a list of key and value
 * pairs. Listing and extraction work straight from the list, while adding and removing edit it,
 * write it back as a single sorted node and then prune the document. The overloads that take bytes
 * load a document, or go through sobre_bytes, and delegate to the ones that take a pdf::Documento.
 */
#include "motor/servicios/adjuntos.hpp"

#include <algorithm>

#include "motor/servicios/catalogo.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

namespace {

// The root is at depth 0, so nodes down to depth 32 are read and deeper ones are left out without
// an error.
constexpr int kProfundidadArbol = 32;

const pdf::Objeto* resolver(const pdf::Documento& doc, const pdf::Objeto* o) {
    if (!o) return nullptr;
    if (!o->es_referencia()) return o;
    return doc.resolver(*o);
}

// The name in the file specification is tried first, with UF preferred over F. If it is missing or
// differs, the decoded tree key can still match, so an attachment can be found by either name.
bool coincide(const pdf::Documento& doc, const EntradaArbol& e, std::string_view nombre) {
    if (const pdf::Objeto* v = resolver(doc, &e.valor); v && v->es_diccionario()) {
        const pdf::Diccionario& d = *v->como_diccionario();
        const pdf::Objeto* f = d.obtener("UF");
        if (!f) f = d.obtener("F");
        if (const pdf::Objeto* r = resolver(doc, f))
            if (decodificar_texto_pdf(*r) == nombre) return true;
    }
    return decodificar_bytes_texto_pdf(e.clave) == nombre;
}

}  // namespace

void recorrer_arbol_adjuntos(const pdf::Documento& doc, const pdf::Objeto& nodo, int profundidad,
                             std::vector<EntradaArbol>& entradas,
                             std::set<pdf::IdObjeto>& vistos) {
    if (profundidad > kProfundidadArbol) return;
    // Un nodo compartido o circular se recorre una sola vez.
    if (auto id = nodo.como_referencia())
        if (!vistos.insert(*id).second) return;
    const pdf::Objeto* n = resolver(doc, &nodo);
    if (!n || !n->es_diccionario()) return;
    const pdf::Diccionario& d = *n->como_diccionario();
    if (const pdf::Objeto* nombres = resolver(doc, d.obtener("Names"));
        nombres && nombres->es_array()) {
        const pdf::Array& a = *nombres->como_array();
        // The array alternates key and value. The i + 1 bound drops an unpaired last element: with
        // five elements only the pairs at 0 and 2 are read.
        for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
            const pdf::Objeto* k = resolver(doc, &a[i]);
            // The value is kept unresolved, so a reference stays a reference when the tree is
            // written back. Pairs whose key is not a string are skipped.
            if (k && k->es_cadena()) entradas.push_back({k->como_cadena()->bytes, a[i + 1]});
        }
    }
    // Children are passed unresolved, because vistos can recognise a repeated node only by its
    // reference.
    if (const pdf::Objeto* hijos = resolver(doc, d.obtener("Kids")); hijos && hijos->es_array())
        for (const auto& h : *hijos->como_array())
            recorrer_arbol_adjuntos(doc, h, profundidad + 1, entradas, vistos);
}

std::vector<EntradaArbol> arbol_de_adjuntos(const pdf::Documento& doc) {
    std::vector<EntradaArbol> entradas;
    const pdf::Diccionario* cat = doc.catalogo();
    // A missing link on the way to EmbeddedFiles means no attachments, not an error.
    if (!cat) return entradas;
    const pdf::Objeto* nombres = resolver(doc, cat->obtener("Names"));
    if (!nombres || !nombres->es_diccionario()) return entradas;
    const pdf::Objeto* ef = nombres->como_diccionario()->obtener("EmbeddedFiles");
    if (!ef) return entradas;
    std::set<pdf::IdObjeto> vistos;
    recorrer_arbol_adjuntos(doc, *ef, 0, entradas, vistos);
    return entradas;
}

Resultado<void> modificar_arbol_adjuntos(pdf::Documento& doc, std::vector<EntradaArbol> entradas) {
    std::vector<std::pair<std::string, std::size_t>> claves;
    claves.reserve(entradas.size());
    for (std::size_t i = 0; i < entradas.size(); ++i)
        claves.emplace_back(decodificar_bytes_texto_pdf(entradas[i].clave), i);
    // Keys are ordered by decoded text, so two encodings of the same text end up together; the raw
    // bytes break that tie, and fully equal keys keep their incoming order.
    std::stable_sort(claves.begin(), claves.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return entradas[a.second].clave < entradas[b.second].clave;
    });
    std::vector<EntradaArbol> ordenadas;
    ordenadas.reserve(entradas.size());
    // The entries are moved out only now, because the comparator above still reads their keys.
    for (const auto& [t, i] : claves) ordenadas.push_back(std::move(entradas[i]));

    BRV_PROBAR(pdf::Diccionario * cat, servicios::catalogo_mut(doc));
    std::optional<pdf::IdObjeto> id_nombres;
    const pdf::Objeto* actual = cat->obtener("Names");
    if (actual && actual->es_referencia()) {
        id_nombres = actual->como_referencia();
    } else {
        // A direct or absent Names dictionary becomes an indirect object. An existing one is
        // copied first so that its other name trees are kept.
        pdf::Diccionario copia;
        if (actual && actual->es_diccionario()) copia = *actual->como_diccionario();
        id_nombres = doc.anadir(std::move(copia));
        // The catalog is looked up again, so the code does not depend on the earlier pointer
        // surviving the insertion of an object.
        BRV_PROBAR(cat, servicios::catalogo_mut(doc));
        cat->fijar("Names", pdf::Objeto(*id_nombres));
    }
    BRV_PROBAR_VACIO(doc.obtener(*id_nombres));
    pdf::Objeto* obj = doc.objeto_mut(*id_nombres);
    if (!obj || !obj->es_diccionario())
        return fallo("el diccionario Names ({} {}) no es un diccionario", id_nombres->numero,
                     id_nombres->generacion);
    pdf::Diccionario& nombres = *obj->como_diccionario();
    // With no entries left only the EmbeddedFiles key goes; the Names dictionary stays, as it may
    // hold other trees.
    if (ordenadas.empty()) {
        nombres.quitar("EmbeddedFiles");
    } else {
        pdf::Diccionario ef;
        ef.fijar("Names", aplanar_arbol_de_nombres(std::move(ordenadas)));
        nombres.fijar("EmbeddedFiles", std::move(ef));
    }
    return {};
}

Resultado<std::vector<Adjunto>> listar_adjuntos(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    return listar_adjuntos(doc);
}

Resultado<std::vector<Adjunto>> listar_adjuntos(const pdf::Documento& doc) {
    return describir_entradas_adjuntas(doc, arbol_de_adjuntos(doc));
}

Resultado<std::string> datos_adjunto(std::string_view bytes, std::string_view nombre) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    return datos_adjunto(doc, nombre);
}

Resultado<std::string> datos_adjunto(const pdf::Documento& doc, std::string_view nombre) {
    auto entradas = arbol_de_adjuntos(doc);
    auto it = std::find_if(entradas.begin(), entradas.end(),
                           [&](const EntradaArbol& e) { return coincide(doc, e, nombre); });
    if (it == entradas.end()) return std::unexpected(error_adjunto_inexistente(nombre));
    const pdf::Flujo* f = flujo_de_adjunto(doc, it->valor);
    if (!f) return fallo("el adjunto no tiene datos");
    // If the filters cannot be undone, the caller gets the bytes as stored instead of an error.
    auto planos = doc.datos_planos(*f);
    if (planos) return std::move(*planos);
    return f->datos.copia();
}

Resultado<std::string> anadir_adjunto(std::string_view bytes, std::string_view nombre,
                                      std::string_view datos,
                                      const std::optional<std::string>& descripcion) {
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return anadir_adjunto(d, nombre, datos, descripcion); });
}

Resultado<void> anadir_adjunto(pdf::Documento& doc, std::string_view nombre,
                                      std::string_view datos,
                                      const std::optional<std::string>& descripcion) {
    auto entradas = arbol_de_adjuntos(doc);
    pdf::Objeto texto_nombre = codificar_texto_pdf(nombre);
    // The encoded name doubles as the tree key. Removing that key before adding the new entry is
    // what turns a repeated name into a replacement.
    std::string clave = texto_nombre.como_cadena()->bytes;
    quitar_clave_de_arbol(entradas, clave);

    pdf::Diccionario params;
    // Size is the length of the data before compression, so it has to come from datos and not from
    // the finished stream.
    params.fijar("Size", pdf::Objeto(static_cast<int64_t>(datos.size())));
    params.fijar("ModDate", codificar_texto_pdf(fecha_pdf_ahora()));
    pdf::Diccionario dic_flujo;
    dic_flujo.fijar("Type", pdf::Objeto::nombre("EmbeddedFile"));
    dic_flujo.fijar("Params", std::move(params));
    pdf::Flujo flujo(std::move(dic_flujo), std::string());
    flujo.fijar_datos(std::string(datos));
    pdf::comprimir_flujo(flujo);
    // The stream is added before the specification, which needs its id for both F and UF.
    pdf::IdObjeto id_flujo = doc.anadir(std::move(flujo));

    pdf::Diccionario ef;
    ef.fijar("F", pdf::Objeto(id_flujo));
    ef.fijar("UF", pdf::Objeto(id_flujo));
    pdf::Diccionario espec;
    espec.fijar("Type", pdf::Objeto::nombre("Filespec"));
    espec.fijar("F", texto_nombre);
    espec.fijar("UF", texto_nombre);
    espec.fijar("EF", std::move(ef));
    if (descripcion) espec.fijar("Desc", codificar_texto_pdf(*descripcion));
    pdf::IdObjeto id_espec = doc.anadir(std::move(espec));

    // The position in the list does not matter, since modificar_arbol_adjuntos sorts it.
    entradas.push_back({std::move(clave), pdf::Objeto(id_espec)});
    BRV_PROBAR_VACIO(modificar_arbol_adjuntos(doc, std::move(entradas)));
    // Pruning comes after the tree is written, when the new objects are already reachable from the
    // catalog.
    doc.podar();
    return {};
}

Resultado<std::string> eliminar_adjunto(std::string_view bytes, std::string_view nombre) {
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return eliminar_adjunto(d, nombre); });
}

Resultado<void> eliminar_adjunto(pdf::Documento& doc, std::string_view nombre) {
    auto entradas = arbol_de_adjuntos(doc);
    // The list is replaced below, so its size is noted first; an unchanged size means that no
    // attachment had the name.
    std::size_t antes = entradas.size();
    entradas = quitar_entradas_por_nombre(doc, std::move(entradas), nombre);
    if (entradas.size() == antes) return std::unexpected(error_adjunto_inexistente(nombre));
    BRV_PROBAR_VACIO(modificar_arbol_adjuntos(doc, std::move(entradas)));
    doc.podar();
    return {};
}

}  // namespace brevian::motor
