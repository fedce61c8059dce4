// Aplicar la censura: qué caracteres quedan bajo las marcas (PDFium), recorrido del
// contenido de cada página marcada, anotaciones y tapas, verificación y guardado.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/anotacion.hpp"
#include "motor/censura/censura.hpp"
#include "motor/censura/oculto.hpp"
#include "motor/censura/recorrido.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/base/numero_pagina.hpp"
#include "motor/servicios/marcadores.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::motor::censura {

using pdf::Array;
using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;
using pdf::Operacion;

namespace {

// Joins the boxes of all the zones on one page, counted from 0. A page without zones gives an
// empty list, for which caracter_bajo is false.
std::vector<Caja> cajas_de_pagina(const std::vector<ZonaCensura>& zonas, uint64_t pagina) {
    std::vector<Caja> r;
    for (const ZonaCensura& z : zonas)
        if (z.pagina == pagina) r.insert(r.end(), z.cajas.begin(), z.cajas.end());
    return r;
}

// ¿Cubre la caja de un carácter alguna caja en al menos 0,3 de su área?
bool caracter_bajo(const pdfium::FS_RECTF& r, const std::vector<Caja>& cajas) {
    // The sides are put in order first, because an inverted rectangle would give a negative width
    // that the clamp below turns into 0.
    float izq = std::min(r.left, r.right), der = std::max(r.left, r.right);
    float abajo = std::min(r.bottom, r.top), arriba = std::max(r.bottom, r.top);
    float area = std::max(std::max(der - izq, 0.0f) * std::max(arriba - abajo, 0.0f), 0.0001f);
    for (const Caja& c : cajas) {
        float sx = std::max(std::min(der, c[2]) - std::max(izq, c[0]), 0.0f);
        float sy = std::max(std::min(arriba, c[3]) - std::max(abajo, c[1]), 0.0f);
        // The share is of the character's area, not the box's, and is taken for each box alone. A
        // character 10 wide and 12 high has area 120: a box over 4 of its width covers 48, a share
        // of 0.4, and counts; one over 2 covers 24, a share of 0.2, and does not.
        if (sx * sy / area >= 0.3f) return true;
    }
    return false;
}

// Una entrada por objeto de texto de la página, en el orden de PDFium.
Resultado<std::vector<MarcasObjetoTexto>> marcas_de_caracteres_pagina(const pdfium::Documento& vista, int indice,
                                                                      const std::vector<Caja>& cajas) {
    BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(vista, indice));
    BRV_PROBAR(pdfium::TextoPagina texto, pdfium::TextoPagina::cargar(pagina));
    auto g = vista.pdfium().bloquear();
    pdfium::FPDF_PAGE pg = pagina.crudo(g);
    pdfium::FPDF_TEXTPAGE tp = texto.crudo(g);
    std::vector<pdfium::FPDF_PAGEOBJECT> objetos;
    // PDFium reports the owner of a character as an object handle, so this map turns the handle
    // into the object's place among the page's text objects. That place is what
    // recorrer_contenido_pagina later matches with its count of text operators.
    std::unordered_map<pdfium::FPDF_PAGEOBJECT, std::size_t> posicion;
    const int n_obj = g->FPDFPage_CountObjects(pg);
    for (int k = 0; k < n_obj; ++k) {
        pdfium::FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(pg, k);
        if (o && g->FPDFPageObj_GetType(o) == pdfium::FPDF_PAGEOBJ_TEXT) {
            posicion.emplace(o, objetos.size());
            objetos.push_back(o);
        }
    }
    std::vector<CaracteresObjeto> caracteres(objetos.size());
    const std::vector<char32_t> unicode = pdfium::unicode_de_pagina(g, texto);
    const int n = static_cast<int>(unicode.size());
    for (int i = 0; i < n; ++i) {
        char32_t u = unicode[static_cast<std::size_t>(i)];
        // The second half of a pair was already judged together with the first. Skipping it keeps
        // one flag per character, not one per half.
        if (u == pdfium::kMitadUnida) continue;
        // Los espacios y saltos que PDFium añade por su cuenta (entre palabras separadas por
        // un ajuste de TJ, al final de una línea) no son códigos del contenido; el corte de
        // glifos casa los demás con los códigos.
        if (g->FPDFText_IsGenerated(tp, i) == 1) continue;
        auto it = posicion.find(g->FPDFText_GetTextObject(tp, i));
        // Just the page's own objects were listed above, so a character whose text object sits
        // inside a form has no entry here and is left out.
        if (it == posicion.end()) continue;
        pdfium::FS_RECTF r;
        // The loose box ignores the shape of the glyph, so a comma is measured by its whole cell
        // and not by its ink.
        bool bajo = g->FPDFText_GetLooseCharBox(tp, i, &r) && caracter_bajo(r, cajas);
        // Un carácter de dos mitades está bajo la marca si lo está alguna.
        if (i + 1 < n && unicode[static_cast<std::size_t>(i) + 1] == pdfium::kMitadUnida)
            bajo = bajo || (g->FPDFText_GetLooseCharBox(tp, i + 1, &r) && caracter_bajo(r, cajas));
        CaracteresObjeto& c = caracteres[it->second];
        // Flags and characters grow together, so the same index means the same character in both.
        c.banderas.push_back(bajo);
        c.caracteres.push_back(u);
        // fuera gathers the text that stays, with one space for each covered run: "AB" kept, "CD"
        // covered and "EF" kept give "AB EF". A covered run at the start adds nothing. Zero,
        // surrogates and values past 0x10FFFF are left out because they cannot be written as
        // useful UTF-8.
        if (!bajo && u && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF)) utf8::anadir(c.fuera, u);
        else if (bajo && !c.fuera.empty() && c.fuera.back() != ' ') c.fuera.push_back(' ');
    }
    std::vector<MarcasObjetoTexto> r(objetos.size());
    for (std::size_t k = 0; k < objetos.size(); ++k) {
        const std::vector<bool>& banderas = caracteres[k].banderas;
        bool alguna = std::find(banderas.begin(), banderas.end(), true) != banderas.end();
        float l, b, rr, t;
        // Starts as true so that an object whose bounds PDFium cannot give is handled as touched.
        bool toca = true;
        if (g->FPDFPageObj_GetBounds(objetos[k], &l, &b, &rr, &t))
            toca = solapa_alguna({std::min(l, rr), std::min(b, t), std::max(l, rr), std::max(b, t)}, cajas);
        // An object the boxes do not reach keeps an empty entry instead of being dropped. Dropping
        // it would shift the entries after it and pair them with the wrong text operators.
        if (alguna || toca) r[k] = std::move(caracteres[k]);
    }
    return r;
}

// Follows a reference if there is one and returns a copy, so changes made for one page do not
// reach a dictionary that others share. A missing key, another type or a stream gives an empty
// dictionary.
Diccionario subdiccionario_copiado(const pdf::Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* o = d.obtener(clave);
    const Objeto* r = o ? doc.resolver(*o) : nullptr;
    if (r && r->es_diccionario() && !r->es_flujo()) return *r->como_diccionario();
    return {};
}

// Follows the operators that alter the graphics and text state needed to place glyphs. An operator
// with the wrong number of operands, or a Q with nothing saved, leaves the state as it was.
void aplicar_estado(const Operacion& op, const std::vector<float>& nums, EstadoContenido& e) {
    const std::string& o = op.operador;
    if (o == "cm" && nums.size() == 6) {
        Matriz m;
        std::copy(nums.begin(), nums.end(), m.begin());
        // The operand goes first and the old matrix second, since PDF defines cm as the new matrix
        // times the current one. Swapping them would misplace whatever follows a cm whenever the
        // page is already scaled or rotated.
        e.g.ctm = multiplicar_matrices(m, e.g.ctm);
    } else if (o == "Tc" && !nums.empty()) {
        e.g.tc = nums[0];
    } else if (o == "Tw" && !nums.empty()) {
        e.g.tw = nums[0];
    } else if (o == "Tz" && !nums.empty()) {
        // Tz is a percentage: 80 is kept as a factor of 0.8.
        e.g.escala = nums[0] / 100;
    } else if (o == "Tf" && nums.size() == 1) {
        // The font operand is a name, not a number, so nums holds just the size and the name is
        // read from the raw operands.
        const pdf::Nombre* n = op.operandos.empty() ? nullptr : op.operandos[0].como_nombre();
        e.g.fuente = n ? std::optional<std::string>(n->bytes) : std::nullopt;
        e.g.tamano = nums[0];
    } else if (o == "q") {
        e.pila.push_back(e.g);
    } else if (o == "Q" && !e.pila.empty()) {
        e.g = std::move(e.pila.back());
        e.pila.pop_back();
    } else if (o == "\"" && nums.size() >= 2) {
        // This operator takes word spacing, then character spacing, then the string. Both spacings
        // stay in force afterwards, as if Tw and Tc had set them.
        e.g.tw = nums[0];
        e.g.tc = nums[1];
    }
}

// Nombres de los Do que quedan, y si alguno dibuja una forma sin recursos propios.
void usos_de_xobjetos(const pdf::Documento& doc, const Diccionario& xobjetos, const std::vector<Operacion>& ops,
                      std::set<std::string>& nombres, bool& forma_sin_recursos) {
    for (const Operacion& op : ops) {
        if (op.operador != "Do" || op.operandos.empty()) continue;
        const pdf::Nombre* n = op.operandos[0].como_nombre();
        if (!n) continue;
        nombres.insert(n->bytes);
        // A form without its own /Resources looks its names up in the page's. An image no longer
        // drawn by the page could still be drawn from inside such a form, so this flag makes the
        // caller keep the entries it would otherwise remove.
        if (const Objeto* e = xobjetos.obtener(n->bytes))
            if (const Diccionario* d = doc.diccionario(*e))
                if (d->es_tipo("Form", "Subtype") && !d->contiene("Resources")) forma_sin_recursos = true;
    }
}

// Lo quitado hasta ahora en el contenido, sumado.
uint64_t quitado(const InformeCensura& i) {
    // The caller compares this sum before and after each operator. A rise in any of the counters
    // is enough to tell that something was removed inside the open marked section.
    return i.glifos_eliminados + i.operadores_eliminados_enteros + i.imagenes_modificadas + i.imagenes_eliminadas +
           i.trazados_eliminados;
}

// Rewrites one page's content without what lies under the boxes. It walks the content streams in
// order with a single state, pairs text operator number k with marcas[k], and keeps the resulting
// operations in memory. New streams are added once the counts have been checked, and the page
// dictionary is pointed at them last. The MCIDs of touched sections are left in mcids for the
// later pass over the structure.
Resultado<void> recorrer_contenido_pagina(Diario& diario, IdObjeto pagina, uint64_t indice,
                                          const std::vector<Caja>& cajas,
                                          const std::vector<MarcasObjetoTexto>& marcas, InformeCensura& informe,
                                          McidsTocados& mcids) {
    pdf::Documento& doc = diario.doc();
    PaginaCensura p;
    p.doc = &doc;
    p.doc_mut = &doc;
    p.numero = indice + 1;
    p.cajas = cajas;
    p.informe = &informe;
    Diccionario recursos = recursos_de_pagina(doc, pagina).value_or(Diccionario{});
    p.fuentes = subdiccionario_copiado(doc, recursos, "Font");
    p.xobjetos = subdiccionario_copiado(doc, recursos, "XObject");

    // A copy, because cerrar_seccion may replace entries in it. It goes back into the resources
    // just when one has changed.
    Diccionario propiedades = subdiccionario_copiado(doc, recursos, "Properties");
    bool propiedades_cambiadas = false;

    // PDF reads a page's content streams as one, so a q, a cm or a BDC in one stream may still
    // apply in the next. The state is therefore created once per page and not once per stream.
    EstadoContenido e;
    std::set<std::string> usados;
    bool forma_sin_recursos = false;
    // Las operaciones de cada flujo se escriben al final: cerrar una sección marcada puede
    // cambiar su BDC, que pudo abrirse en un flujo anterior.
    std::vector<std::pair<Diccionario, std::vector<Operacion>>> salidas;
    // Closes the innermost marked section. If something was removed inside it, the parent is
    // marked as touched too, because its replacement text may describe the same content. Then the
    // section's MCID is noted and its replacement text is taken out of its properties.
    auto cerrar_seccion = [&] {
        SeccionMarcada s = e.marcado.back();
        e.marcado.pop_back();
        if (!s.tocada) return;
        if (!e.marcado.empty()) e.marcado.back().tocada = true;
        // The BDC is found by stream and position because salidas and its inner vectors grow
        // meanwhile, which could leave a stored pointer dangling.
        Operacion& bdc = salidas[s.flujo].second[s.posicion];
        // A BMC has a tag and no properties, so there is nothing to strip.
        if (bdc.operandos.size() < 2) return;
        Objeto& prop = bdc.operandos[1];
        const Diccionario* d = prop.como_diccionario();
        Objeto* entrada = nullptr;
        if (const pdf::Nombre* n = prop.como_nombre()) {
            // The properties may be written in the operator itself or be a name in the page's
            // /Properties. In the second case entrada stays set, and the cleaned dictionary must
            // go back there and not into the operand.
            entrada = propiedades.obtener(n->bytes);
            d = entrada ? doc.diccionario(*entrada) : nullptr;
        }
        if (!d) return;
        // Noted before the check for replacement text: the structure tree may describe this MCID
        // even when the section itself carries no such text.
        if (auto mcid = d->obtener("MCID"); mcid && mcid->como_entero()) p.mcids_tocados.insert(*mcid->como_entero());
        if (!d->contiene("ActualText") && !d->contiene("Alt") && !d->contiene("E")) return;
        // Copied before anything is assigned, because d may point into the very object that is
        // replaced below.
        Diccionario limpio = *d;
        for (const char* k : {"ActualText", "Alt", "E"}) limpio.quitar(k);
        // The entry in the page's copy becomes a direct dictionary. If it was a reference, the
        // object it pointed to stays as it was for its other users.
        if (entrada) {
            *entrada = Objeto(std::move(limpio));
            propiedades_cambiadas = true;
        } else {
            prop = Objeto(std::move(limpio));
        }
    };
    for (IdObjeto cid : doc.contenidos_pagina(pagina)) {
        BRV_PROBAR(const Objeto* o, doc.obtener(cid));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo", cid.numero, cid.generacion);
        auto datos = doc.datos_planos(*f);
        if (!datos)
            return fallo("página {}: el flujo de contenido {} {} no se puede descodificar; no se puede censurar con "
                         "garantías",
                         p.numero, cid.numero, cid.generacion);
        auto ops = pdf::analizar_contenido(*datos);
        if (!ops) return con_contexto(std::move(ops).error(), formatear("página {}", p.numero));
        // Flujo propio de esta página: el de origen puede compartirse con otras páginas o formas.
        // Su diccionario viene con él (la marca de las capas del editor, por ejemplo), menos lo
        // que describe los datos viejos.
        Diccionario dic;
        for (const auto& [k, v] : f->dic)
            if (k != "Length" && k != "Filter" && k != "DecodeParms") dic.anadir(k, v);
        salidas.emplace_back(std::move(dic), std::vector<Operacion>{});
        // This reference holds until the next emplace_back, which comes with the next stream.
        // Until then cerrar_seccion changes operations in place and adds none.
        std::vector<Operacion>& salida = salidas.back().second;
        salida.reserve(ops->size());
        for (Operacion& op : *ops) {
            std::vector<float> nums = numeros_de_array(doc, op.operandos);
            // The state goes first because the double quote operator draws its own string with the
            // spacings it sets.
            aplicar_estado(op, nums, e);
            const std::string& nombre = op.operador;
            const uint64_t quitado_antes = quitado(informe);
            if (nombre == "BDC" || nombre == "BMC") {
                const Diccionario* d = nullptr;
                // A name that is not in /Properties leaves d null: the section is still tracked,
                // but as one without ActualText.
                if (nombre == "BDC" && op.operandos.size() >= 2) {
                    const pdf::Nombre* n = op.operandos[1].como_nombre();
                    const Objeto* entrada = n ? propiedades.obtener(n->bytes) : nullptr;
                    d = entrada ? doc.diccionario(*entrada) : op.operandos[1].como_diccionario();
                }
                // Stores where the BDC is about to land, so this must run before the push_back
                // below. For the first operator of the second stream it stores flow 1, position 0.
                e.marcado.push_back({salidas.size() - 1, salida.size(), false, d && d->contiene("ActualText")});
                salida.push_back(std::move(op));
            } else if (nombre == "EMC") {
                // An EMC that closes nothing is still copied. When a section is open it is closed
                // first, while it is still the last one in marcado.
                if (!e.marcado.empty()) cerrar_seccion();
                salida.push_back(std::move(op));
            } else if (nombre == "Tj" || nombre == "TJ" || nombre == "'" || nombre == "\"") {
                // Counted even beyond the end of marcas, where a null pointer is passed, so that
                // the check after the loop compares the real total.
                std::size_t k = e.operadores_texto++;
                reescribir_operador_texto(op, k < marcas.size() ? &marcas[k] : nullptr, e, p, salida);
            } else if (!tratar_operador_grafico(op, nums, e, p, salida)) {
                // A false result means the operator was not dealt with there, so it is copied
                // unchanged. Its effect on the state was already applied above.
                salida.push_back(std::move(op));
            }
            // Lo que se quita dentro de una sección marcada invalida su texto de sustitución.
            if (quitado(informe) != quitado_antes && !e.marcado.empty()) e.marcado.back().tocada = true;
        }
        // Operations still held back when the stream ends are written into that same stream; the
        // clear that follows would otherwise lose them.
        for (Operacion& op : e.trazo_pendiente) salida.push_back(std::move(op));
        e.trazo_pendiente.clear();
        // Looks at the operations that were kept, not at the original ones, so a Do that was
        // removed no longer counts as a use.
        usos_de_xobjetos(doc, p.xobjetos, salida, usados, forma_sin_recursos);
    }
    while (!e.marcado.empty()) cerrar_seccion();
    // Marks and operators are paired by order alone. With 12 operators and 11 objects there is no
    // telling where the sequence slipped, and the flags could land on the wrong strings, so the
    // page is refused before its dictionary is changed.
    if (e.operadores_texto != marcas.size())
        return fallo("página {}: el contenido tiene {} operaciones de texto y PDFium {} objetos; no se puede censurar "
                     "con garantías",
                     p.numero, e.operadores_texto, marcas.size());
    // One new stream per original, in the same order. They are encoded this late because closing a
    // section may have changed a BDC in any of them.
    Array contenidos;
    for (auto& [dic, salida] : salidas) {
        pdf::Flujo nuevo(std::move(dic), std::string());
        nuevo.fijar_datos_planos(pdf::codificar_contenido(salida));
        pdf::comprimir_flujo(nuevo);
        contenidos.push_back(Objeto(doc.anadir(Objeto(std::move(nuevo)))));
    }
    mcids[pagina] = std::move(p.mcids_tocados);

    Diccionario xobj = p.xobjetos;
    if (!forma_sin_recursos)
        for (const std::string& n : p.retiradas)
            if (!usados.contains(n)) xobj.quitar(n);
    // Set after the removals, so a name that was both retired and replaced ends up with its
    // replacement.
    for (auto& [n, id] : p.sustituidas) xobj.fijar(n, Objeto(id));
    Diccionario fuentes = p.fuentes;
    // tapa_de_marca writes its overlay text with this same font name, so the two must match.
    fuentes.fijar("BrvCensHelv", fuente_estandar("Helvetica"));
    recursos.fijar("XObject", std::move(xobj));
    recursos.fijar("Font", std::move(fuentes));
    if (propiedades_cambiadas) recursos.fijar("Properties", std::move(propiedades));

    // Resources and Contents are set on the page itself, so pages that inherited or shared the
    // earlier ones keep them.
    BRV_PROBAR(Diccionario * pd, pdf::diccionario_mut(doc, pagina));
    pd->fijar("Resources", std::move(recursos));
    pd->fijar("Contents", std::move(contenidos));
    return {};
}

// Returns /Rect with its corners in order, since a PDF may give any two opposite ones. Anything
// other than four numbers gives an empty box at the origin.
Caja caja_de_anotacion(const pdf::Documento& doc, const Diccionario& a) {
    const Objeto* r = a.obtener("Rect");
    const Objeto* rr = r ? doc.resolver(*r) : nullptr;
    std::vector<float> n = rr && rr->como_array() ? numeros_de_array(doc, *rr->como_array()) : std::vector<float>{};
    if (n.size() != 4) return {0, 0, 0, 0};
    return {std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}


// Appends to tapa the drawing that replaces one mark: a filled rectangle for each of its boxes
// and, if it has /OverlayText, that text over the first box.
void tapa_de_marca(const pdf::Documento& doc, const Diccionario& a, std::string& tapa) {
    std::vector<float> ic = leer_numeros(doc, a.obtener("IC"));
    float rgb[3] = {0, 0, 0};
    // The colour is black unless /IC has exactly three components.
    if (ic.size() == 3) std::copy(ic.begin(), ic.end(), rgb);
    std::vector<Caja> cajas;
    std::vector<float> q = leer_numeros(doc, a.obtener("QuadPoints"));
    // One quadrilateral takes eight numbers. With fewer, the annotation's /Rect is used as the
    // single box.
    if (q.size() >= 8) {
        cajas = rectangulos_de_cuadrilateros(q);
    } else {
        cajas.push_back(caja_de_anotacion(doc, a));
    }
    // The re operator wants a corner and a size, so the box 10 20 110 32 is written as 10 20 100
    // 12.
    for (const Caja& c : cajas)
        tapa += formatear("{} {} {} rg {} {} {} {} re f\n", formatear_numero(rgb[0]), formatear_numero(rgb[1]),
                          formatear_numero(rgb[2]), formatear_numero(c[0]), formatear_numero(c[1]),
                          formatear_numero(c[2] - c[0]), formatear_numero(c[3] - c[1]));
    const Objeto* ot = a.obtener("OverlayText");
    auto texto = ot ? decodificar_texto_pdf(*ot) : std::nullopt;
    if (texto && !cajas.empty()) {
        const Caja& c = cajas.front();
        float h = c[3] - c[1];
        // The font size follows the height of the box, kept between 4 and 9: a height of 12 gives
        // 9, a height of 6 gives 6 and a height of 2 gives 4.
        float tam = std::max(std::min(h, 9.0f), 4.0f);
        float x = c[0] + 1.5f;
        // Centres a strip 0.72 times the font size. For a box from 20 to 32 the size is 9, the
        // strip is 6.48, half of what is left is 2.76, and the baseline falls at 22.76.
        float y = c[1] + (h - 0.72f * tam) * 0.5f;
        tapa += formatear("BT /BrvCensHelv {} Tf 1 1 1 rg 1 0 0 1 {} {} Tm {} Tj ET\n", formatear_numero(tam),
                          formatear_numero(x), formatear_numero(y), cadena_literal_pdf(codificar_winansi(*texto)));
    }
}

// Quita del árbol de campos los widgets quitados de las páginas y los campos que se quedan
// sin ninguno. Devuelve el array nuevo, o nada si no cambió. Cada campo se baja una vez
// (`vistos`): uno que es su propio descendiente no se vuelve a abrir, porque sus /Kids se
// reescriben al volver y el array que se recorre más arriba dejaría de existir.
std::optional<Array> podar_campos(Diario& diario, const Array& kids, const std::set<IdObjeto>& quitados,
                                  std::set<IdObjeto>& vistos, uint32_t profundidad) {
    pdf::Documento& doc = diario.doc();
    Array r;
    bool cambio = false;
    for (const Objeto& k : kids) {
        auto ref = k.como_referencia();
        if (ref && quitados.contains(*ref)) {
            cambio = true;
            continue;
        }
        const Diccionario* d = ref ? doc.diccionario(*ref) : nullptr;
        const Objeto* hijos = d ? d->obtener("Kids") : nullptr;
        const Objeto* hr = hijos ? doc.resolver(*hijos) : nullptr;
        // The insertion into vistos comes last in the condition, so a field is noted as visited
        // just when it is really opened. Beyond 64 levels, or on a second visit, the field is kept
        // as it stands.
        if (hr && hr->como_array() && !hr->como_array()->empty() && profundidad < 64 && vistos.insert(*ref).second) {
            auto nuevos = podar_campos(diario, *hr->como_array(), quitados, vistos, profundidad + 1);
            if (nuevos) {
                cambio = true;
                // With kids A and B both removed, the field itself goes and its parent sees a
                // change. With A alone removed, /Kids is rewritten to hold B.
                if (nuevos->empty()) continue;  // el campo se quedó sin widgets
                if (auto pd = pdf::diccionario_mut(doc, *ref)) (*pd)->fijar("Kids", std::move(*nuevos));
            }
        }
        r.push_back(k);
    }
    // No change is told apart from an empty result, which is what makes the level above drop the
    // field.
    if (!cambio) return std::nullopt;
    return r;
}

// Takes the removed widgets out of the form's field tree, which would otherwise still refer to
// them. A document without a catalog, a form or a list of fields is left as it is and counts as
// success.
Resultado<void> quitar_campos_sin_widgets(Diario& diario, const std::set<IdObjeto>& widgets) {
    if (widgets.empty()) return {};
    pdf::Documento& doc = diario.doc();
    const Objeto* raiz = doc.trailer.obtener("Root");
    auto id_cat = raiz ? raiz->como_referencia() : std::nullopt;
    const Diccionario* cat = doc.catalogo();
    if (!cat || !id_cat) return {};
    const Objeto* af = cat->obtener("AcroForm");
    if (!af) return {};
    std::optional<IdObjeto> id_af = af->como_referencia();
    const Diccionario* afd = doc.diccionario(*af);
    if (!afd) return {};
    const Objeto* campos = afd->obtener("Fields");
    const Objeto* cr = campos ? doc.resolver(*campos) : nullptr;
    if (!cr || !cr->como_array()) return {};
    std::set<IdObjeto> vistos;
    auto nuevos = podar_campos(diario, *cr->como_array(), widgets, vistos, 0);
    if (!nuevos) return {};
    // /AcroForm may be an object of its own or sit directly inside the catalog. The change goes to
    // whichever object really holds it.
    IdObjeto donde = id_af.value_or(*id_cat);
    BRV_PROBAR(Diccionario * d, pdf::diccionario_mut(doc, donde));
    if (!id_af) {
        // Looked up again through the writable catalog, since the dictionary found earlier is
        // read-only.
        Objeto* o = d->obtener("AcroForm");
        d = o ? o->como_diccionario() : nullptr;
        if (!d) return {};
    }
    d->fijar("Fields", std::move(*nuevos));
    return {};
}

// What the annotation pass leaves for later steps: the drawing for each page that has something to
// paint, held back until verification is over, and the removed annotations, whose structure texts
// must go as well.
struct Tapas {
    std::vector<std::pair<IdObjeto, std::string>> paginas;
    std::set<IdObjeto> quitadas;  // anotaciones quitadas de las páginas
};

// Goes through every page, marked or not. On each one it turns the marks into drawing operators,
// removes the annotations that touch a box, and then removes whatever depended on them.
Resultado<Tapas> pasada_de_anotaciones(Diario& diario, const std::vector<IdObjeto>& paginas,
                                       const std::vector<ZonaCensura>& zonas, const std::set<uint64_t>& recorridas,
                                       InformeCensura& informe) {
    pdf::Documento& doc = diario.doc();
    Tapas tapas;
    std::set<IdObjeto> widgets;
    for (uint64_t i = 0; i < paginas.size(); ++i) {
        std::vector<Caja> cajas = cajas_de_pagina(zonas, i);
        BRV_PROBAR(const Objeto* po, doc.obtener(paginas[i]));
        const Diccionario* pd = po->como_diccionario();
        if (!pd) return fallo("el objeto {} {} no es un diccionario", paginas[i].numero, paginas[i].generacion);
        const Objeto* a = pd->obtener("Annots");
        const Objeto* ar = a ? doc.resolver(*a) : nullptr;
        std::string tapa;
        Array quedan;
        std::set<IdObjeto> quitadas;
        if (ar && ar->como_array()) {
            for (const Objeto& el : *ar->como_array()) {
                auto ref = el.como_referencia();
                const Diccionario* ad = nullptr;
                if (ref) {
                    BRV_PROBAR(const Objeto* ao, doc.obtener(*ref));
                    ad = ao->como_diccionario();
                    if (!ad) return fallo("el objeto {} {} no es un diccionario", ref->numero, ref->generacion);
                } else {
                    ad = el.como_diccionario();
                    if (!ad) continue;  // ni referencia ni anotación
                }
                const Objeto* st = ad->obtener("Subtype");
                // A mark goes whether or not it overlaps a box, and it is not counted among the
                // annotations removed.
                if (st && st->es_nombre("Redact")) {
                    tapa_de_marca(doc, *ad, tapa);
                    if (ref) quitadas.insert(*ref);
                    continue;
                }
                // A pop-up window is not judged by its own position, because it goes or stays with
                // its parent in the loop below.
                if (solapa_alguna(caja_de_anotacion(doc, *ad), cajas) && !(st && st->es_nombre("Popup"))) {
                    ++informe.anotaciones_eliminadas;
                    if (ref) {
                        // An annotation written directly in the array has no identifier, so no
                        // /Parent or /IRT can refer to it and there is nothing to note.
                        quitadas.insert(*ref);
                        if (st && st->es_nombre("Widget")) widgets.insert(*ref);
                    }
                    continue;
                }
                quedan.push_back(el);
            }
        }
        // Ventanas cuyo padre se ha ido, y respuestas a lo quitado (que lo mantendrían en el
        // archivo por su /IRT), hasta que no quede ninguna.
        Array finales = std::move(quedan);
        // Repeats because a reply may come before the annotation it answers. If A is gone, B
        // answers A and C answers B, the order C, B drops B in the first round and C in the
        // second; the third finds nothing and ends. Each repeat follows at least one removal, so
        // the loop finishes.
        for (bool otra = true; otra;) {
            otra = false;
            Array siguen;
            for (Objeto& el : finales) {
                const Diccionario* ad = doc.diccionario(el);
                const Objeto* st = ad ? ad->obtener("Subtype") : nullptr;
                const bool ventana = st && st->es_nombre("Popup");
                // A window hangs from its annotation by /Parent and a reply by /IRT, so the
                // subtype decides which key to follow.
                const Objeto* padre = ad ? ad->obtener(ventana ? "Parent" : "IRT") : nullptr;
                auto pr = padre ? padre->como_referencia() : std::nullopt;
                if (pr && quitadas.contains(*pr)) {
                    if (auto ref = el.como_referencia()) quitadas.insert(*ref);
                    if (!ventana) ++informe.anotaciones_eliminadas;
                    otra = true;
                    continue;
                }
                siguen.push_back(std::move(el));
            }
            finales = std::move(siguen);
        }
        tapas.quitadas.insert(quitadas.begin(), quitadas.end());
        // Pages with neither a zone nor anything to paint keep their /Annots as it was.
        if (recorridas.contains(i) || !tapa.empty()) {
            BRV_PROBAR(Diccionario * pm, pdf::diccionario_mut(doc, paginas[i]));
            pm->fijar("Annots", std::move(finales));
        }
        if (!tapa.empty()) tapas.paginas.emplace_back(paginas[i], std::move(tapa));
    }
    // Runs after the last page because a single field may have widgets on several pages.
    BRV_PROBAR_VACIO(quitar_campos_sin_widgets(diario, widgets));
    return tapas;
}

// Gathers the titles of the whole tree in lower case, one per line, so that the end of one title
// and the start of the next do not run together into a false match.
void titulos_de(const std::vector<Marcador>& ms, std::string& r) {
    for (const Marcador& m : ms) {
        (r += minusculas(m.titulo)) += '\n';
        titulos_de(m.hijos, r);
    }
}

// Lo marcado (el texto de cada zona) que también está donde la censura no llega: la
// información del documento, sus metadatos XMP y sus marcadores. Un aviso por texto.
void avisar_de_otros_sitios(const pdf::Documento& doc, const std::vector<ZonaCensura>& zonas, InformeCensura& informe) {
    // A source that is absent or cannot be read leaves its string empty and so matches nothing.
    // This step just adds notices and does not stop the operation.
    std::string info, xmp, marcadores;
    if (const Diccionario* d = doc.trailer.obtener("Info") ? doc.diccionario(*doc.trailer.obtener("Info")) : nullptr)
        for (const auto& [k, v] : *d)
            if (const Objeto* r = doc.resolver(v); r && r->es_cadena())
                if (auto t = decodificar_texto_pdf(*r)) (info += minusculas(*t)) += '\n';
    if (const Diccionario* cat = doc.catalogo())
        if (const Objeto* m = cat->obtener("Metadata"))
            if (const Objeto* r = doc.resolver(*m); r && r->como_flujo())
                if (auto datos = doc.datos_planos(*r->como_flujo(), 16u << 20)) xmp = minusculas(utf8::tolerante(*datos));
    if (auto ms = leer_marcadores(doc)) titulos_de(*ms, marcadores);
    std::set<std::string> vistos;
    for (const ZonaCensura& z : zonas) {
        if (!z.texto) continue;
        std::string texto(recortar_espacios(*z.texto));
        // Repeats are detected in lower case, so "Total" and "TOTAL" give one notice, written as
        // in the first zone.
        if (texto.empty() || !vistos.insert(minusculas(texto)).second) continue;
        const std::string aguja = minusculas(texto);
        std::vector<std::string> donde;
        if (info.find(aguja) != std::string::npos) donde.push_back("la información del documento");
        if (xmp.find(aguja) != std::string::npos) donde.push_back("los metadatos XMP");
        if (marcadores.find(aguja) != std::string::npos) donde.push_back("los marcadores");
        if (donde.empty()) continue;
        std::string lista = donde[0];
        // Joins the places as in a Spanish sentence: commas between them and " y " before the last
        // one.
        for (std::size_t i = 1; i < donde.size(); ++i) lista += (i + 1 == donde.size() ? " y " : ", ") + donde[i];
        informe.avisos.push_back(formatear("«{}» también está en {}, que la censura no toca: quítalo con «Quitar "
                                           "información oculta»",
                                           texto, lista));
    }
}

// Paints the covers over the content. The old content is wrapped in q and Q so that a matrix, clip
// or colour it leaves set does not move, hide or tint the cover, which then draws inside its own q
// and Q.
Resultado<void> poner_tapas(Diario& diario, const Tapas& tapas) {
    pdf::Documento& doc = diario.doc();
    for (const auto& [pagina, tapa] : tapas.paginas) {
        IdObjeto abre = doc.anadir(Objeto(pdf::Flujo(Diccionario{}, std::string("q\n"))));
        pdf::Flujo cierre;
        // The leading line break keeps Q apart from the last token of the content before it.
        cierre.fijar_datos_planos("\nQ\nq\n" + tapa + "Q\n");
        IdObjeto cierra = doc.anadir(Objeto(std::move(cierre)));
        BRV_PROBAR(Diccionario * pd, pdf::diccionario_mut(doc, pagina));
        Array nuevos{Objeto(abre)};
        if (const Objeto* c = pd->obtener("Contents")) {
            // /Contents may be an array, a reference to an array or a reference to one stream.
            // Arrays are flattened into the new one, since their elements must be streams; a lone
            // stream is added by its reference.
            const Objeto* r = c->es_referencia() ? doc.resolver(*c) : c;
            if (r && r->como_array()) {
                nuevos.insert(nuevos.end(), r->como_array()->begin(), r->como_array()->end());
            } else if (c->es_referencia()) {
                nuevos.push_back(*c);
            }
        }
        nuevos.push_back(Objeto(cierra));
        pd->fijar("Contents", std::move(nuevos));
    }
    return {};
}

}  // namespace

// Runs the whole process on doc, which must be the same document that vista shows, because text
// operators and PDFium objects are paired by order. Content is rewritten first, then annotations
// and structure texts go, then a written copy is verified, and the covers are painted last. An
// error at any step returns before diario.confirmar.
Resultado<InformeCensura> aplicar_censura(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                          const pdfium::Documento& vista) {
    BRV_PROBAR(std::vector<ZonaCensura> zonas, zonas_marcadas(doc));
    if (zonas.empty()) return fallo("no hay zonas marcadas para censurar");

    std::set<uint64_t> marcadas;
    for (const ZonaCensura& z : zonas) marcadas.insert(z.pagina);
    std::map<uint64_t, std::vector<MarcasObjetoTexto>> mapa;
    // PDFium is asked about all the marked pages before the first one is rewritten, so an error
    // here returns with no page content changed.
    for (uint64_t i : marcadas) {
        BRV_PROBAR(auto m, marcas_de_caracteres_pagina(vista, static_cast<int>(i), cajas_de_pagina(zonas, i)));
        mapa.emplace(i, std::move(m));
    }

    std::vector<IdObjeto> paginas = ids_de_paginas_documento(doc);
    InformeCensura informe;
    Diario diario(doc);
    McidsTocados mcids;
    for (auto& [i, marcas] : mapa) {
        // The index was valid for PDFium, but the page list here comes from a separate reading of
        // the document, so it is checked again before it is used.
        if (i >= paginas.size()) return fallo("la página {} no existe", numero_de_pagina(i));
        BRV_PROBAR_VACIO(
            recorrer_contenido_pagina(diario, paginas[i], i, cajas_de_pagina(zonas, i), marcas, informe, mcids));
    }
    BRV_PROBAR(Tapas tapas, pasada_de_anotaciones(diario, paginas, zonas, marcadas, informe));
    // Los textos de sustitución de la estructura que describen lo quitado se van con ello.
    BRV_PROBAR_VACIO(quitar_textos_de_estructura(diario, mcids, tapas.quitadas, false));
    // Called with the zones read at the start, since the marks themselves have already left the
    // pages.
    avisar_de_otros_sitios(doc, zonas, informe);

    // Se verifica una copia sin tapas: su texto blanco no cuenta como texto que queda.
    BRV_PROBAR(std::string copia, pdf::escribir(doc));
    BRV_PROBAR_VACIO(verificar_censura(pdfium, std::make_shared<const std::string>(std::move(copia)), zonas));
    BRV_PROBAR_VACIO(poner_tapas(diario, tapas));
    diario.confirmar();
    doc.podar();
    return informe;
}

// Does the same from bytes to bytes. One shared string feeds both PDFium and the document reader,
// so both see the same content. The zones read here serve to stop early, before either is opened;
// aplicar_censura reads them again.
Resultado<std::pair<std::string, InformeCensura>> aplicar_censura_pdf(const pdfium::Pdfium& pdfium,
                                                                      std::string_view bytes) {
    auto compartidos = std::make_shared<const std::string>(bytes);
    BRV_PROBAR(std::vector<ZonaCensura> zonas, zonas_marcadas_pdf(*compartidos));
    if (zonas.empty()) return fallo("no hay zonas marcadas para censurar");
    BRV_PROBAR(pdfium::Documento vista, pdfium::Documento::abrir(pdfium, compartidos));
    BRV_PROBAR(pdf::Documento doc, cargar_documento(compartidos));
    BRV_PROBAR(InformeCensura informe, aplicar_censura(pdfium, doc, vista));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(informe)};
}

// Opens the written result afresh and looks for characters that still lie under a zone. It goes by
// what PDFium reads from those bytes, not by the counts of the rewriting, and a single character
// found makes the whole operation fail.
Resultado<void> verificar_censura(const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
                                  const std::vector<ZonaCensura>& zonas) {
    BRV_PROBAR(pdfium::Documento d, pdfium::Documento::abrir(pdfium, std::move(bytes)));
    // Cada página una sola vez, con todas sus cajas.
    std::map<uint64_t, std::vector<Caja>> por_pagina;
    for (const ZonaCensura& z : zonas) {
        auto& c = por_pagina[z.pagina];
        c.insert(c.end(), z.cajas.begin(), z.cajas.end());
    }
    for (const auto& [indice, cajas] : por_pagina) {
        // A negative page count is raised to 0 first, because as an unsigned number it would
        // become huge and let any index through.
        if (indice >= static_cast<uint64_t>(std::max(d.paginas(), 0))) return fallo("la página {} no existe", numero_de_pagina(indice));
        BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(d, static_cast<int>(indice)));
        BRV_PROBAR(pdfium::TextoPagina texto, pdfium::TextoPagina::cargar(pagina));
        auto g = pdfium.bloquear();
        pdfium::FPDF_TEXTPAGE tp = texto.crudo(g);
        const std::vector<char32_t> unicode = pdfium::unicode_de_pagina(g, texto);
        const int n = static_cast<int>(unicode.size());
        for (int i = 0; i < n; ++i) {
            // The value may be swapped for the first half's, but the box is still asked for with
            // i, so each half of a pair is measured in its own place.
            char32_t c = unicode[static_cast<std::size_t>(i)];
            // La segunda mitad de un carácter de dos se mira con él.
            if (c == pdfium::kMitadUnida && i > 0) c = unicode[static_cast<std::size_t>(i) - 1];
            // Spaces show nothing, and PDFium also adds some that are not in the content, so
            // finding one under a zone is not a failure.
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF || utf8::es_espacio(c)) continue;
            pdfium::FS_RECTF r;
            if (!g->FPDFText_GetLooseCharBox(tp, i, &r)) continue;
            // Uses the same 0.3 share as the removal, so a character that was kept for being
            // barely touched does not fail here.
            if (caracter_bajo(r, cajas)) {
                std::string s;
                utf8::anadir(s, c);
                return fallo("la verificación ha encontrado texto («{}») bajo una zona censurada en la página {}: no "
                             "se entrega el documento",
                             s, indice + 1);
            }
        }
    }
    return {};
}

}  // namespace brevian::motor::censura
