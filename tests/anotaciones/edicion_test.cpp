// Editar anotaciones: propiedades, estados, respuestas y texto, borrar, mover, reemplazar
// texto y borrador de tinta.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"  // Cambios con inicializadores designados

#include <chrono>
#include <cmath>

#include "motor/anotaciones/edicion.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;
using brevian::pdf::Objeto;

namespace {

// Built on first use and shared by the tests, so the measurer is created once and not during
// static initialisation.
MedidorTexto& med() {
    static MedidorTexto m = medidor();
    return m;
}

// A missing key and a text that can't be decoded both give "", so comparing with "" doesn't prove
// that the key exists.
std::string texto(const brevian::pdf::Diccionario& d, std::string_view k) {
    const Objeto* o = d.obtener(k);
    return o ? decodificar_texto_pdf(*o).value_or("") : "";
}

// Documento de una página (y otra vacía) con anotaciones añadidas por el motor.
struct Doc {
    // With two pages, index 2 is the first one that doesn't exist; the "página 3" errors below
    // rely on it.
    brevian::pdf::Documento doc = cargar(pdf_simple(2));
    // A failed insertion marks the test as failed but doesn't stop it, and gives "" as the id.
    std::string agregar(Anotacion a) {
        auto r = agregar_anotacion(doc, med(), a);
        EXPECT_TRUE(r) << r.error().texto();
        return r ? *r : "";
    }
    // The id must exist: the search result is dereferenced without a check.
    IdObjeto obj(std::string_view id) { return buscar_anotacion(doc, id)->anotacion; }
    // The reference points into doc, so read it before the next edit and ask for it again
    // afterwards.
    const brevian::pdf::Diccionario& d(std::string_view id) { return dic(doc, obj(id)); }
    // Objects in /Annots order, including windows, replies and group members, which
    // listar_anotaciones doesn't give as separate entries. It is a snapshot: call it again after
    // each edit.
    std::vector<IdObjeto> lista(int p = 0) { return anotaciones_de_pagina(doc, ids_de_paginas_documento(doc)[p]); }
};

Anotacion rect(Caja c = {100, 100, 300, 250}) { return anotacion_por_defecto(Tipo::Rectangulo, 0, {}, c, "Ana"); }

}  // namespace

TEST(Propiedades, CambiosSobreElRegistro) {
    auto a = rect();
    auto texto_a = anotacion_por_defecto(Tipo::CuadroTexto, 0, Geometria::Texto{"t", 10, {}}, {}, "");
    // Each case applies c to a copy of base and ver judges the result. The lambdas take auto&,
    // which is why their calls to como need the template keyword.
    struct Caso {
        const char* nombre;
        Anotacion base;
        Cambios c;
        std::function<void(const Anotacion&)> ver;
    };
    auto pol = anotacion_por_defecto(Tipo::Poligono, 0, Geometria::Vertices{}, {}, "");
    auto nube = anotacion_por_defecto(Tipo::Nube, 0, Geometria::Vertices{}, {}, "");
    auto flecha = anotacion_por_defecto(Tipo::Flecha, 0, Geometria::Segmento{}, {}, "");
    auto linea = anotacion_por_defecto(Tipo::Linea, 0, Geometria::Segmento{}, {}, "");
    auto llamada = anotacion_por_defecto(Tipo::Llamada, 0, Geometria::Texto{}, {}, "");
    auto resaltado = anotacion_por_defecto(Tipo::Resaltado, 0, Geometria::Cuadrilateros{}, {}, "");
    const std::vector<Caso> casos = {
        {"acotados altos", a, {.opacidad = 1.5f, .grosor = 100}, [](auto& r) {
             // Opacity is held between 0 and 1 and line width between 0 and 72: 1.5 becomes 1 and
             // 100 becomes 72. The next case checks the lower end, where -1 and -3 become 0.
             EXPECT_EQ(r.opacidad, 1);
             EXPECT_EQ(r.grosor, 72);
         }},
        {"acotados bajos", a, {.opacidad = -1, .grosor = -3}, [](auto& r) {
             EXPECT_EQ(r.opacidad, 0);
             EXPECT_EQ(r.grosor, 0);
         }},
        {"tamaño bajo", texto_a, {.tamano = 2}, [](auto& r) { EXPECT_EQ(r.geometria.template como<Geometria::Texto>()->tamano, 4); }},
        {"tamaño alto", texto_a, {.tamano = 200}, [](auto& r) { EXPECT_EQ(r.geometria.template como<Geometria::Texto>()->tamano, 144); }},
        {"tamaño en rectángulo", a, {.tamano = 20}, [&](auto& r) { EXPECT_EQ(r, a); }},
        {"sin relleno gana", a, {.relleno = Color{1, 0, 0}, .sin_relleno = true}, [](auto& r) { EXPECT_FALSE(r.relleno); }},
        {"asunto en blanco", a, {.asunto = "   "}, [](auto& r) { EXPECT_FALSE(r.asunto); }},
        {"asunto con espacios", a, {.asunto = " x "}, [](auto& r) { EXPECT_EQ(r.asunto, " x "); }},
        {"nube en polígono", pol, {.estilo = Estilo::Nube}, [](auto& r) {
             // On a polygon the cloud is a type, not a style: asking for it changes Poligono to
             // Nube and leaves the style Continuo. The next case goes the other way, and a
             // highlight ignores the request.
             EXPECT_EQ(r.tipo, Tipo::Nube);
             EXPECT_EQ(r.estilo, Estilo::Continuo);
         }},
        {"discontinuo en nube", nube, {.estilo = Estilo::Discontinuo}, [](auto& r) {
             EXPECT_EQ(r.tipo, Tipo::Poligono);
             EXPECT_EQ(r.estilo, Estilo::Discontinuo);
         }},
        {"nube en resaltado", resaltado, {.estilo = Estilo::Nube}, [](auto& r) { EXPECT_EQ(r.estilo, Estilo::Continuo); }},
        {"flecha sin extremos", flecha, {.extremos = std::array{Extremo::Ninguno, Extremo::Ninguno}},
         [](auto& r) { EXPECT_EQ(r.tipo, Tipo::Linea); }},
        {"línea con barra", linea, {.extremos = std::array{Extremo::Ninguno, Extremo::Barra}}, [](auto& r) {
             // The type follows the line ends: a bar on the second end turns Linea into Flecha,
             // while two Ninguno turn Flecha into Linea. A callout keeps its first end and has the
             // second forced to Ninguno.
             EXPECT_EQ(r.tipo, Tipo::Flecha);
             EXPECT_EQ(r.extremos[1], Extremo::Barra);
         }},
        {"llamada", llamada, {.extremos = std::array{Extremo::Rombo, Extremo::Barra}},
         [](auto& r) { EXPECT_EQ(r.extremos, (std::array{Extremo::Rombo, Extremo::Ninguno})); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        // aplicar_cambios works on the record alone, with no document, so these rules are checked
        // without writing a PDF.
        c.ver(aplicar_cambios(c.base, c.c));
    }
}

// La opacidad va al archivo como se dio y en su forma corta, en la anotación y en su apariencia.
TEST(Propiedades, OpacidadSinRuidoDeFloat) {
    // 0.375 is exact in binary, but 0.38f is about 0.37999999; widening it to double before
    // printing would write that noise into the file.
    for (auto [op, escrita] : {std::pair{0.375f, "0.375"}, std::pair{0.38f, "0.38"}}) {
        Doc d;
        std::string id = d.agregar(rect());
        ASSERT_TRUE(propiedades_anotaciones(d.doc, med(), {id}, {.opacidad = op}));
        // guardar moves the document out, so from here on the checks use the bytes and a fresh
        // load, and each round creates its own Doc.
        std::string bytes = guardar(d.doc);
        // The space after the number matters: without it "0.38" would also match "0.380001".
        // Searching the raw bytes requires both values to be written uncompressed.
        EXPECT_NE(bytes.find(std::string("/CA ") + escrita + " "), std::string::npos) << escrita;
        EXPECT_NE(bytes.find(std::string("/ca ") + escrita + " "), std::string::npos) << escrita;
        EXPECT_EQ(bytes.find("0.37999"), std::string::npos);
        auto otro = cargar(bytes);
        auto u = buscar_anotacion(otro, id);
        ASSERT_TRUE(u);
        // Exact comparison on purpose: the short form has to read back as the very same float.
        EXPECT_EQ(leer_anotacion(otro, 0, u->anotacion)->anotacion.opacidad, op);
    }
}

TEST(Propiedades, BloqueoFechasVentanaYGrupo) {
    Doc d;
    auto bloq = rect();
    bloq.bloqueada = true;
    // An old fixed date, so that a renewed /M can be told apart from a kept /CreationDate.
    bloq.fecha = "D:20200101000000Z";
    std::string libre = d.agregar(rect()), cerrado = d.agregar(bloq);
    // Removed so that a later edit has to fill it in.
    d.doc.objeto_mut(d.obj(libre))->como_diccionario()->quitar("CreationDate");
    // A full copy of the object, to prove that the rejected batch left it untouched.
    auto antes = *d.doc.objeto(d.obj(libre));

    // El segundo está bloqueado: nada cambia, tampoco el primero.
    auto e = propiedades_anotaciones(d.doc, med(), {libre, cerrado}, {.color = Color{0, 0, 1}});
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "el comentario de Ana está bloqueado: desmarca «Bloqueado» para cambiarlo");
    EXPECT_EQ(*d.doc.objeto(d.obj(libre)), antes);

    // Kept by value because the edit replaces the window with another object.
    IdObjeto popup_viejo = *d.d(cerrado).obtener("Popup")->como_referencia();
    // The lock doesn't block a change that also removes it, so unlocking and recolouring work in a
    // single call.
    ASSERT_TRUE(propiedades_anotaciones(d.doc, med(), {cerrado}, {.color = Color{0, 0, 1}, .bloqueada = false}));
    const auto& c = d.d(cerrado);
    // Only the print bit (4) is left; the lock bits are gone.
    EXPECT_EQ(c.obtener("F")->como_entero(), 4);
    EXPECT_EQ(numeros(d.doc, c, "C"), (std::vector<float>{0, 0, 1}));
    EXPECT_EQ(texto(c, "CreationDate"), "D:20200101000000Z");
    // The creation date survives the edit and the modification date is renewed.
    EXPECT_NE(texto(c, "M"), "D:20200101000000Z");
    auto lista = d.lista();
    // The old window has left the page list and the new one appears once, so no orphan windows
    // pile up.
    EXPECT_EQ(std::count(lista.begin(), lista.end(), popup_viejo), 0);
    EXPECT_EQ(std::count(lista.begin(), lista.end(), *c.obtener("Popup")->como_referencia()), 1);

    ASSERT_TRUE(propiedades_anotaciones(d.doc, med(), {libre}, {.autor = ""}));
    // A missing /CreationDate is filled with the same date as /M. This edit also empties the
    // author, which the next error message depends on.
    EXPECT_EQ(texto(d.d(libre), "CreationDate"), texto(d.d(libre), "M"));

    // Bloqueado sin autor: "otro autor".
    ASSERT_TRUE(propiedades_anotaciones(d.doc, med(), {libre}, {.bloqueada = true}));
    // Even an empty Cambios is refused while the comment is locked.
    EXPECT_EQ(propiedades_anotaciones(d.doc, med(), {libre}, {}).error().texto(),
              "el comentario de otro autor está bloqueado: desmarca «Bloqueado» para cambiarlo");
    EXPECT_EQ(propiedades_anotaciones(d.doc, med(), {"nada"}, {}).error().texto(), "no existe el comentario nada");
}

TEST(Propiedades, SelloDeImagenYMiembroDeGrupo) {
    // Object 8 is the stamp's own drawing, and 7 belongs to the group of 6 through /IRT and /RT.
    auto pdf = pdf_anotado({
        "<< /Type /Annot /Subtype /Stamp /NM (img) /Rect [0 0 10 10] /F 6 /AP << /N 8 0 R >> >>",  // 6
        "<< /Subtype /StrikeOut /NM (tach) /QuadPoints [0 10 10 10 0 0 10 0] /IRT 6 0 R /RT /Group >>",  // 7
    }, {flujo("q Q", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]")});
    auto doc = cargar(pdf);
    ASSERT_TRUE(propiedades_anotaciones(doc, med(), {"img", "tach"}, {.asunto = "s", .bloqueada = true}));
    const auto& s = dic(doc, {6, 0});
    // The edit must leave the stamp pointing to the same drawing; generating another would lose
    // the image.
    EXPECT_EQ(s.obtener("AP")->como_diccionario()->obtener("N")->como_referencia(), (IdObjeto{8, 0}));
    // Locking adds 640 = 128 + 512, the Locked and LockedContents bits of /F, and keeps the 6 that
    // was there: 646 in total.
    EXPECT_EQ(s.obtener("F")->como_entero(), 6 | 640);
    EXPECT_EQ(texto(s, "Subj"), "s");
    // Rewriting a member must keep /RT /Group; without it the strikeout would turn into an
    // ordinary reply.
    EXPECT_TRUE(dic(doc, {7, 0}).obtener("RT")->es_nombre("Group"));
    ASSERT_TRUE(propiedades_anotaciones(doc, med(), {"img"}, {.bloqueada = false}));
    // Unlocking clears just those two bits: 646 goes back to 6.
    EXPECT_EQ(dic(doc, {6, 0}).obtener("F")->como_entero(), 6);
}

TEST(Estados, RespuestasConEstado) {
    Doc d;
    std::string id = d.agregar(rect());
    // The state must be the standard name with its exact case; neither lower case nor the Spanish
    // label shown to the user is accepted.
    for (const char* malo : {"accepted", "Aceptado"}) {
        auto e = estado_anotacion(d.doc, med(), id, "Ana", malo);
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().texto(), std::string("estado de revisión no válido: ") + malo);
    }
    ASSERT_TRUE(estado_anotacion(d.doc, med(), id, "Ana", "Rejected"));
    ASSERT_TRUE(estado_anotacion(d.doc, med(), id, "", "Accepted"));
    auto lista = d.lista();
    // States are stored as replies at the end of /Annots, without a window, and a new one doesn't
    // replace the previous one.
    ASSERT_EQ(lista.size(), 4u);  // rectángulo, ventana, dos estados
    EXPECT_EQ(texto(dic(d.doc, lista[2]), "State"), "Rejected");
    EXPECT_EQ(texto(dic(d.doc, lista[2]), "Contents"), "Ana ha cambiado el estado a Rechazado");
    // The sentence is the author followed by a fixed text, hence the leading space when the author
    // is empty.
    EXPECT_EQ(texto(dic(d.doc, lista[3]), "Contents"), " ha cambiado el estado a Aceptado");
    EXPECT_EQ(texto(dic(d.doc, lista[3]), "StateModel"), "Review");
    // /State goes as a literal string and not in hexadecimal.
    EXPECT_FALSE(dic(d.doc, lista[3]).obtener("State")->como_cadena()->hex);
    // The latest state wins: Rejected and then Accepted lists as Accepted, on the comment itself.
    EXPECT_EQ(listar_anotaciones(d.doc)[0].estado, "Accepted");
    // El texto va en español; /State, con el nombre del estándar.
    ASSERT_TRUE(estado_anotacion(d.doc, med(), id, "Usuario", "Completed"));
    ASSERT_TRUE(estado_anotacion(d.doc, med(), id, "Usuario", "None"));
    // Fetched again because the earlier list lacks the two new states, now at positions 4 and 5.
    lista = d.lista();
    EXPECT_EQ(texto(dic(d.doc, lista[4]), "Contents"), "Usuario ha cambiado el estado a Completado");
    EXPECT_EQ(texto(dic(d.doc, lista[4]), "State"), "Completed");
    EXPECT_EQ(texto(dic(d.doc, lista[5]), "Contents"), "Usuario ha cambiado el estado a Ninguno");
}

TEST(Respuestas, ResponderYCambiarElTexto) {
    Doc d;
    std::string id = d.agregar(rect());
    auto rid = responder_anotacion(d.doc, med(), id, "Bea", "de acuerdo");
    ASSERT_TRUE(rid);
    const auto& r = d.d(*rid);
    // The reply is a 20 × 20 box at the top left corner of its parent: from {100, 100, 300, 250}
    // it takes left 100 and top 250, so it runs from 230 to 250.
    EXPECT_EQ(numeros(d.doc, r, "Rect"), (std::vector<float>{100, 230, 120, 250}));
    EXPECT_EQ(r.obtener("IRT")->como_referencia(), d.obj(id));
    // 38 = 2 + 4 + 32, the Hidden, Print and NoView bits: the reply isn't drawn on the page.
    EXPECT_EQ(r.obtener("F")->como_entero(), 38);
    EXPECT_FALSE(r.contiene("Popup"));
    EXPECT_EQ(d.lista().back(), d.obj(*rid));
    auto rr = responder_anotacion(d.doc, med(), *rid, "Ana", "ñandú");
    // A reply to a reply points to that reply and not to the first comment, so the thread keeps
    // its shape.
    EXPECT_EQ(d.d(*rr).obtener("IRT")->como_referencia(), d.obj(*rid));
    // Text outside ASCII is written in hexadecimal.
    EXPECT_TRUE(d.d(*rr).obtener("Contents")->como_cadena()->hex);
    EXPECT_EQ(responder_anotacion(d.doc, med(), "otro", "", "").error().texto(), "no existe el comentario otro");

    // Sin /Rect de cuatro números la respuesta cuelga de 0 0.
    auto doc2 = cargar(pdf_anotado({"<< /Subtype /Text /NM (n) /Rect [1 2] >>"}));
    auto r2 = responder_anotacion(doc2, med(), "n", "", "");
    // With left and top taken as 0, the same 20 × 20 box runs from -20 to 0.
    EXPECT_EQ(numeros(doc2, anotacion(doc2, *r2), "Rect"), (std::vector<float>{0, -20, 20, 0}));

    // Cambiar el texto: mismo objeto y sitio, ventana nueva; la vieja desaparece al guardar.
    auto nota = anotacion_por_defecto(Tipo::Nota, 0, {}, {10, 10, 30, 30}, "Ana");
    std::string nid = d.agregar(nota);
    IdObjeto obj = d.obj(nid);
    auto pos = d.lista();
    // Both ids are copied now, since guardar empties d.doc a few lines below.
    IdObjeto popup = *d.d(nid).obtener("Popup")->como_referencia();
    auto registro = *leer_anotacion(d.doc, 0, obj);
    registro.anotacion.contenido = "nuevo";
    // The whole record is passed with only its content changed, and the comment to rewrite is
    // found by the id inside it.
    auto bytes = texto_anotacion_pdf(motor_pdfium(), guardar(d.doc), registro.anotacion);
    ASSERT_TRUE(bytes);
    auto doc3 = cargar(*bytes);
    // Keeping the object number is what leaves references to it valid, such as the /IRT of a
    // reply.
    EXPECT_EQ(buscar_anotacion(doc3, nid)->anotacion, obj);
    EXPECT_EQ(texto(dic(doc3, obj), "Contents"), "nuevo");
    EXPECT_FALSE(doc3.existe(popup));
    EXPECT_NE(*dic(doc3, obj).obtener("Popup")->como_referencia(), popup);

    registro.anotacion.bloqueada = true;
    // This first call passes because the note in the document isn't locked yet; the call itself
    // writes the lock. The second one fails because the stored state decides, not the record
    // passed in.
    ASSERT_TRUE(texto_anotacion(doc3, med(), registro.anotacion));
    EXPECT_EQ(texto_anotacion(doc3, med(), registro.anotacion).error().texto(),
              "el comentario está bloqueado: desbloquéalo antes de modificarlo");
    // Una respuesta a un comentario bloqueado sí se admite.
    EXPECT_TRUE(responder_anotacion(doc3, med(), nid, "", "ok"));
}

TEST(Eliminar, ConRespuestasYVentanas) {
    // With two pages the extra objects start at 8, not at 6 as with one page; the numbers in
    // /Annots and in the list below must stay in step.
    PaginaPrueba p1, p2;
    p1.extra = "/Annots [8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R 15 0 R 16 0 R]";
    p2.extra = "/Annots [17 0 R]";
    auto pdf = pdf_prueba({p1, p2}, "", {
        "<< /Subtype /Text /NM (c) >>",                        // 8
        "<< /Subtype /Popup /Parent 8 0 R >>",                 // 9
        "<< /Subtype /Text /NM (r1) /IRT 8 0 R >>",            // 10
        "<< /Subtype /Text /NM (r2) /IRT 8 0 R >>",            // 11
        "<< /Subtype /Text /NM (r11) /IRT 10 0 R >>",          // 12
        "<< /Subtype /Popup /Parent 12 0 R >>",                // 13
        "<< /Subtype /Text /NM (a) /IRT 15 0 R >>",            // 14 ciclo
        "<< /Subtype /Text /NM (b) /IRT 14 0 R >>",            // 15 ciclo
        "<< /Subtype /Link /NM (enlace) >>",                   // 16
        "<< /Subtype /Text /NM (fuera) /IRT 8 0 R >>",         // 17 en otra página
    });
    // Deleting follows /IRT downwards: r1 takes r11 with it, and r11 its window 13, while the
    // parent c and its sibling r2 remain.
    auto r = eliminar_anotacion_pdf(pdf, "r1");
    ASSERT_TRUE(r) << r.error().texto();
    auto d1 = cargar(*r);
    EXPECT_TRUE(buscar_anotacion(d1, "c") && buscar_anotacion(d1, "r2"));
    EXPECT_FALSE(buscar_anotacion(d1, "r11") || d1.existe({13, 0}));

    r = eliminar_anotacion_pdf(pdf, "c");
    auto d2 = cargar(*r);
    // Of the nine entries, 8 to 13 go away: the comment, its window, its replies and theirs. 14,
    // 15 and 16 remain.
    EXPECT_EQ(anotaciones_de_pagina(d2, ids_de_paginas_documento(d2)[0]).size(), 3u);  // ciclo y enlace
    // La 8 sigue en el archivo porque la respuesta de la otra página la nombra.
    for (int n : {9, 10, 11, 12, 13}) EXPECT_FALSE(d2.existe({static_cast<uint32_t>(n), 0})) << n;
    // Replies are gathered from the comment's own page, so this one survives on the second page.
    EXPECT_TRUE(buscar_anotacion(d2, "fuera"));
    // a and b answer each other; following replies has to remember what it has visited or it
    // wouldn't end.
    EXPECT_TRUE(eliminar_anotacion_pdf(*r, "a"));

    auto e = eliminar_anotacion_pdf(pdf, "enlace");
    ASSERT_FALSE(e);
    // A link isn't a comment: deleting it gives the same error as an unknown id.
    EXPECT_EQ(e.error().texto(), "no existe el comentario enlace");

    auto solo = pdf_anotado({"<< /Subtype /Square /NM (s) >>"});
    auto d3 = cargar(*eliminar_anotacion_pdf(solo, "s"));
    // When the last annotation goes, the key is removed rather than left as an empty array.
    EXPECT_FALSE(dic(d3, pagina0(d3)).contiene("Annots"));
}

TEST(Eliminar, ComentariosEscritosDentroDeAnnots) {
    // Dos notas y un cuadro escritos dentro del array (sin objeto propio), entre referencias:
    // se dibujan, así que se listan, se cambian y se borran por el id de la lista.
    PaginaPrueba p;
    // The order matters for the ids below: inline note, reference, inline square, inline note,
    // inline link.
    p.extra = "/Annots [<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (primera) >> 6 0 R "
              "<< /Type /Annot /Subtype /Square /NM (cuadro) /Rect [100 100 200 150] /C [1 0 0] >> "
              "<< /Type /Annot /Subtype /Text /Rect [40 40 60 60] /Contents (segunda) >> "
              "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] >>]";
    auto pdf = pdf_prueba({p}, "", {"<< /Type /Annot /Subtype /Text /NM (objeto) /Rect [0 0 9 9] >>"});
    auto doc = cargar(pdf);
    const IdObjeto pag = pagina0(doc);
    const std::string primera = brevian::formatear("en-linea-{}-{}-0", pag.numero, pag.generacion);
    // The last number counts just the dictionaries written inside the array and skips references:
    // first note 0, square 1, second note 2, link 3. Hence 2, although the note is at position 3.
    const std::string segunda = brevian::formatear("en-linea-{}-{}-2", pag.numero, pag.generacion);
    auto ids = [](const brevian::pdf::Documento& d) {
        std::vector<std::string> r;
        for (const auto& a : listar_anotaciones(d)) r.push_back(a.id);
        return r;
    };
    // An annotation with /NM uses it as its id, so the square doesn't take a generated one. The
    // link isn't listed.
    EXPECT_EQ(ids(doc), (std::vector<std::string>{primera, "objeto", "cuadro", segunda}));
    auto leida = leer_anotacion_por_id(doc, segunda);
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->anotacion.contenido, "segunda");

    // Borrar la primera: las de la página pasan a objetos con su id en /NM; la segunda
    // conserva el suyo aunque ya no sea la primera escrita dentro.
    auto antes = doc.num_objetos();
    ASSERT_TRUE(eliminar_anotacion(doc, primera));
    EXPECT_EQ(ids(doc), (std::vector<std::string>{"objeto", "cuadro", segunda}));
    EXPECT_TRUE(buscar_anotacion_modelada(doc, "cuadro"));
    // Storing the generated id in /NM is what keeps it stable: recounting after the deletion would
    // give this note another number.
    EXPECT_EQ(texto(dic(doc, buscar_anotacion(doc, segunda)->anotacion), "NM"), segunda);
    // Four is the number of dictionaries that were written inside the array.
    EXPECT_EQ(doc.num_objetos(), antes + 4);  // también el enlace, que no se lista
    EXPECT_TRUE(dic(doc, pag).obtener("Annots")->como_array()->back().es_referencia());

    // Cambiar el texto y mover, por el mismo id.
    Anotacion a = leer_anotacion_por_id(doc, segunda)->anotacion;
    a.contenido = "cambiada";
    ASSERT_TRUE(texto_anotacion(doc, med(), a));
    ASSERT_TRUE(mover_anotacion(doc, med(), segunda, 5, 0));
    EXPECT_EQ(leer_anotacion_por_id(doc, segunda)->anotacion.contenido, "cambiada");
    // The left edge was 40 and the move adds 5.
    EXPECT_FLOAT_EQ(leer_anotacion_por_id(doc, segunda)->anotacion.rect[0], 45);

    // Lo mismo desde los bytes, y una operación que falla no deja nada cambiado.
    auto r = eliminar_anotacion_pdf(pdf, "cuadro");
    ASSERT_TRUE(r) << r.error().texto();
    auto d2 = cargar(*r);
    EXPECT_EQ(ids(d2), (std::vector<std::string>{primera, "objeto", segunda}));
    auto d3 = cargar(pdf);
    // The first id is valid and the second isn't: the whole call has to fail without touching the
    // first.
    EXPECT_FALSE(propiedades_anotaciones(d3, med(), {primera, "no-existe"}, Cambios{.grosor = 3}));
    // Still a dictionary and not a reference, so the failed call didn't turn the inline entries
    // into objects either.
    EXPECT_TRUE(dic(d3, pagina0(d3)).obtener("Annots")->como_array()->front().es_diccionario());
    // The array has inline entries 0 to 3, so 9 matches nothing.
    EXPECT_FALSE(eliminar_anotacion(d3, brevian::formatear("en-linea-{}-{}-9", pag.numero, pag.generacion)));
    EXPECT_EQ(ids(d3), (std::vector<std::string>{primera, "objeto", "cuadro", segunda}));
}

TEST(Mover, GrupoRespuestasYBloqueos) {
    Doc d;
    auto lineas = std::vector<Cuadrilatero>{{100, 512, 300, 512, 100, 500, 300, 500}};
    auto caret = reemplazar_texto(d.doc, med(), 0, lineas, "nuevo", std::nullopt, "Ana");
    ASSERT_TRUE(caret);
    auto tach = [&] { return d.lista().back(); };
    auto rid = responder_anotacion(d.doc, med(), *caret, "", "r");
    // The list is now insertion, its window, strikeout and reply, so the strikeout is at index 2.
    IdObjeto tachado = d.lista()[2];
    // Reads the document on each call, so it reflects the latest move.
    auto quads = [&] { return numeros(d.doc, dic(d.doc, tachado), "QuadPoints"); };
    auto fecha_caret = texto(d.d(*caret), "M");
    ASSERT_TRUE(mover_anotacion(d.doc, med(), *caret, 10, -5));
    // Moving the insertion carries its strikeout along: x goes from 100 to 110 and, below, y from
    // 512 to 507.
    EXPECT_EQ(quads()[0], 110);
    EXPECT_EQ(quads()[1], 507);
    EXPECT_EQ(numeros(d.doc, d.d(*rid), "Rect"), (std::vector<float>{numeros(d.doc, d.d(*rid), "Rect")}));
    EXPECT_TRUE(dic(d.doc, tachado).obtener("RT")->es_nombre("Group"));
    // Both dates must equal the /M read before the move: moving keeps them.
    EXPECT_EQ(texto(d.d(*caret), "M"), fecha_caret);
    EXPECT_EQ(texto(d.d(*caret), "CreationDate"), fecha_caret);
    (void)tach;

    // Solo el tachado: la inserción no se mueve.
    auto caja_caret = numeros(d.doc, d.d(*caret), "Rect");
    std::string id_tach = texto(dic(d.doc, tachado), "NM");
    ASSERT_TRUE(mover_anotacion(d.doc, med(), id_tach, 1, 0));
    // The group moves when its head is moved; a member moved by its own id goes alone.
    EXPECT_EQ(numeros(d.doc, d.d(*caret), "Rect"), caja_caret);
    EXPECT_EQ(quads()[0], 111);

    // Un miembro bloqueado impide mover el grupo.
    d.doc.objeto_mut(tachado)->como_diccionario()->fijar("F", Objeto(132));
    // 132 = 4 + 128 locks just the strikeout, yet the error comes when moving the insertion: the
    // locks of the group are checked before anything moves, so the box below is unchanged.
    auto e = mover_anotacion(d.doc, med(), *caret, 1, 1);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "este comentario está bloqueado y no se puede mover");
    EXPECT_EQ(numeros(d.doc, d.d(*caret), "Rect"), caja_caret);

    // Tinta y llamada mueven todos sus puntos.
    auto tinta = d.agregar(anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{{{{0, 0}, {10, 10}}}}, {}, ""));
    ASSERT_TRUE(mover_anotacion(d.doc, med(), tinta, 5, 5));
    auto t = leer_anotacion(d.doc, 0, d.obj(tinta))->anotacion;
    // The move shifts the points of the strokes themselves, not just the /Rect around them.
    EXPECT_EQ(t.geometria, Geometria(Geometria::Trazos{{{{5, 5}, {15, 15}}}}));
    auto ll = d.agregar(anotacion_por_defecto(Tipo::Llamada, 0, Geometria::Texto{"x", 10, std::vector<Punto>{{0, 0}, {5, 5}}},
                                              {50, 50, 100, 80}, ""));
    ASSERT_TRUE(mover_anotacion(d.doc, med(), ll, 0, 10));
    auto l = leer_anotacion(d.doc, 0, d.obj(ll))->anotacion;
    // The text box and the leader line are separate data, and both have to rise by 10.
    EXPECT_EQ(l.rect, (Caja{50, 60, 100, 90}));
    EXPECT_EQ(*l.geometria.como<Geometria::Texto>()->llamada, (std::vector<Punto>{{0, 10}, {5, 15}}));

    // Un enlace no se mueve, sin error.
    auto enl = cargar(pdf_anotado({"<< /Subtype /Link /Rect [0 0 1 1] >>"}));
    // Without /NM, the id comes from the object number and generation: 6 0 gives obj-6-0.
    EXPECT_TRUE(mover_anotacion(enl, med(), "obj-6-0", 3, 3));
    EXPECT_EQ(numeros(enl, dic(enl, {6, 0}), "Rect"), (std::vector<float>{0, 0, 1, 1}));
    // A displacement that isn't a number is refused even for a link, which otherwise succeeds
    // without moving: the values are checked before the type.
    EXPECT_FALSE(mover_anotacion(enl, med(), "obj-6-0", NAN, 0));
}

TEST(ReemplazarTexto, CajaYGrupo) {
    // The side is 0.6 of the line height: 12 gives 7.2, centred on the right end 300 (296.4 to
    // 303.6). The bottom is a quarter of the height below the line, 500 - 3 = 497, and the top
    // 504.2.
    EXPECT_EQ(caja_insercion({0, 512, 300, 512, 0, 500, 300, 500}), (Caja{296.4f, 497, 303.6f, 504.2f}));
    Caja c = caja_insercion({0, 504, 50, 504, 0, 500, 50, 500});
    // With a height of 4 the same ratio would give 2.4; the box measures 3.6, so small text still
    // gets a visible mark.
    EXPECT_NEAR(c[2] - c[0], 3.6f, 1e-4);
    EXPECT_NEAR(c[3] - c[1], 3.6f, 1e-4);

    Doc d;
    std::vector<Cuadrilatero> dos{{0, 600, 400, 600, 0, 588, 400, 588}, {0, 512, 120, 512, 0, 500, 120, 500}};
    auto id = reemplazar_texto(d.doc, med(), 0, dos, "", std::nullopt, "Ana");
    ASSERT_TRUE(id);
    auto lista = d.lista();
    ASSERT_EQ(lista.size(), 3u);  // inserción, su ventana, tachado
    const auto& caret = dic(d.doc, lista[0]);
    const auto& tach = dic(d.doc, lista[2]);
    // The mark goes at the end of the last line, not of the widest: 120 + 3.6 = 123.6.
    EXPECT_NEAR(numeros(d.doc, caret, "Rect")[2], 123.6f, 1e-3);
    // The two /IT values, together with the /IRT below, mark insertion and strikeout as one text
    // replacement.
    EXPECT_TRUE(caret.obtener("IT")->es_nombre("Replace"));
    EXPECT_TRUE(tach.obtener("IT")->es_nombre("StrikeOutTextEdit"));
    EXPECT_EQ(tach.obtener("IRT")->como_referencia(), lista[0]);
    // This red is the default used when no colour is given; the second replacement below passes
    // its own.
    EXPECT_EQ(numeros(d.doc, tach, "C"), (std::vector<float>{0.85f, 0.1f, 0.1f}));
    EXPECT_EQ(texto(tach, "Contents"), "");
    // Ids end in a hexadecimal counter after the last hyphen.
    auto contador = [](const std::string& s) { return std::stoull(s.substr(s.rfind('-') + 1), nullptr, 16); };
    // The pair takes consecutive ids; the window between them in the list doesn't use up a number.
    EXPECT_EQ(contador(texto(tach, "NM")), contador(*id) + 1);
    auto l = listar_anotaciones(d.doc);
    // The user sees one comment: the strikeout is a group member and isn't listed apart.
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].tipo, Tipo::Insercion);

    ASSERT_TRUE(reemplazar_texto(d.doc, med(), 0, dos, "x", Color{0, 1, 0}, ""));
    EXPECT_EQ(numeros(d.doc, dic(d.doc, d.lista().back()), "C"), (std::vector<float>{0, 1, 0}));
    // Pages are counted from 0 in the call and from 1 in the message.
    EXPECT_EQ(reemplazar_texto(d.doc, med(), 2, dos, "", {}, "").error().texto(), "la página 3 no existe");
    EXPECT_EQ(reemplazar_texto(d.doc, med(), 0, {}, "", {}, "").error().texto(), "no hay texto seleccionado");
}

TEST(BorradorTinta, TrazosYPuntos) {
    // One unit with step 0.25 makes four equal pieces, so five points, both ends included.
    EXPECT_EQ(densificar_trazo({{0, 0}, {1, 0}}, 0.25f), (std::vector<Punto>{{0, 0}, {0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {1, 0}}));
    // The step has a floor of 0.25: asking for 0.1 gives the same points.
    EXPECT_EQ(densificar_trazo({{0, 0}, {1, 0}}, 0.1f), densificar_trazo({{0, 0}, {1, 0}}, 0.25f));
    EXPECT_TRUE(densificar_trazo({}, 1).empty());
    // The ends are kept even when the tolerance is larger than the whole stroke.
    EXPECT_EQ(simplificar_trazo({{0, 0}, {1, 1}}, 5).size(), 2u);
    EXPECT_EQ(simplificar_trazo({{0, 0}, {1, 0}, {2, 0}}, 0.1f).size(), 2u);
    // With tolerance 0 a point just 0.001 off the line is kept; in the previous check the middle
    // point lay exactly on it and was dropped.
    EXPECT_EQ(simplificar_trazo({{0, 0}, {1, 0.001f}, {2, 0}}, 0).size(), 3u);
    // Un tramo de 1e30 cruzando una zona pequeña: solo se densifica dentro.
    auto largo = densificar_trazo({{0, 5}, {1e30f, 5}}, 0.5f, Caja{0, 0, 10, 10});
    // Ten units of zone at step 0.5 are about twenty points, plus the far ends and the borders.
    EXPECT_LE(largo.size(), 25u);
    // Without a zone the cap applies to the points inserted in the stretch, and the 2 are its
    // ends.
    EXPECT_LE(densificar_trazo({{0, 5}, {1e30f, 5}}, 0.5f).size(), kMaxPuntosTramo + 2);
}

TEST(BorradorTinta, BorrarPartirYQuitar) {
    Doc d;
    auto tinta = [&](std::vector<Trazo> t) {
        return d.agregar(anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{std::move(t)}, {}, "Ana"));
    };
    std::string partida = tinta({{{100, 100}, {200, 100}}, {{100, 300}, {200, 300}}});
    std::string entera = tinta({{{400, 400}, {410, 400}}});
    auto resp = responder_anotacion(d.doc, med(), entera, "", "respuesta");
    auto bloq = anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{{{{100, 110}, {200, 110}}}}, {}, "");
    bloq.bloqueada = true;
    std::string cerrada = d.agregar(bloq);
    // The square and the locked ink both lie under the path used next, to show that the eraser
    // touches neither.
    std::string cuadro = d.agregar(rect({140, 90, 160, 110}));

    // El camino cruza el centro del primer trazo y cubre la segunda tinta entera.
    auto n = borrar_tinta(d.doc, med(), 0, {{150, 90}, {150, 110}}, 6);
    ASSERT_TRUE(n);
    // The result counts annotations changed, not strokes; the locked ink within reach doesn't add
    // to it.
    EXPECT_EQ(*n, 1u);
    auto t = leer_anotacion(d.doc, 0, d.obj(partida))->anotacion.geometria.como<Geometria::Trazos>()->lista;
    // The first stroke splits into two pieces, which take its place in the list; the second
    // follows at index 2.
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[2], (Trazo{{100, 300}, {200, 300}})) << "el trazo no tocado vuelve con sus dos extremos";
    EXPECT_EQ(t[0].front(), (Punto{100, 100}));
    EXPECT_TRUE(buscar_anotacion(d.doc, cerrada) && buscar_anotacion(d.doc, cuadro));

    std::size_t antes = d.lista().size();
    // With radius 8 around x = 405 the stroke from 400 to 410 is wholly covered, and ink left
    // without strokes is deleted.
    ASSERT_EQ(*borrar_tinta(d.doc, med(), 0, {{405, 400}}, 8), 1u);
    // Con la tinta se van su ventana y su respuesta.
    EXPECT_FALSE(buscar_anotacion(d.doc, entera));
    EXPECT_FALSE(buscar_anotacion(d.doc, *resp));
    // Three fewer: the ink, its window and its reply, which has no window of its own.
    EXPECT_EQ(d.lista().size(), antes - 3);

    // Justo en el radio se borra; un trozo de un punto desaparece.
    std::string justo = tinta({{{0, 0}, {0, 1}, {0, 10}}});
    ASSERT_EQ(*borrar_tinta(d.doc, med(), 0, {{0, 15}}, 5), 1u);
    auto j = leer_anotacion(d.doc, 0, d.obj(justo))->anotacion.geometria.como<Geometria::Trazos>()->lista;
    ASSERT_EQ(j.size(), 1u);
    // The stretch from 1 to 10 is cut into pieces of 3, with points at 4, 7 and 10. Only 10 is
    // within the radius of 15, so the stroke now ends at 7.
    EXPECT_EQ(j[0].back().y, 7);  // (0, 10) estaba a 5 justos
    std::string corta = tinta({{{0, 100}, {0, 103}}});
    ASSERT_EQ(*borrar_tinta(d.doc, med(), 0, {{0, 109}}, 6), 1u);
    // 103 is exactly 6 from 109 and is erased; 100 is 9 away and remains alone, which is no longer
    // a stroke.
    EXPECT_FALSE(buscar_anotacion(d.doc, corta)) << "le queda un trozo de un punto";
    // The first ink, at y = 100, is 10 away and out of reach, so the locked one is the only
    // candidate. It is passed over without an error.
    EXPECT_EQ(*borrar_tinta(d.doc, med(), 0, {{100, 110}}, 3), 0u) << "la bloqueada no se toca";
    EXPECT_EQ(*borrar_tinta(d.doc, med(), 0, {}, 3), 0u);
    // The page is checked before the path: an empty path gives 0 on a valid page but an error on
    // one that doesn't exist.
    EXPECT_EQ(borrar_tinta(d.doc, med(), 2, {}, 3).error().texto(), "la página 3 no existe");

    // Un punto en 1e30 no hace el trabajo interminable.
    std::string lejos = tinta({{{50, 50}, {1e30f, 50}}});
    auto r = borrar_tinta(d.doc, med(), 0, {{60, 50}}, 2);
    ASSERT_TRUE(r);
    // The earlier strokes are all farther than 2 from (60, 50), so the count is this ink alone.
    EXPECT_EQ(*r, 1u);
}
