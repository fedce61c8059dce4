// Listas de /Annots, búsqueda por id y listado con respuestas y estados.
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;

TEST(ListaPagina, ReferenciaAArrayYDiccionariosEnLinea) {
    // /Annots es una referencia a un array con una anotación escrita dentro.
    PaginaPrueba p;
    p.extra = "/Annots 6 0 R";
    auto doc = cargar(pdf_prueba(
        {p}, "", {"[7 0 R << /Subtype /Text /NM (dentro) >> 8 0 R]", "<< /Subtype /Square >>", "<< /Subtype /Circle >>"}));
    IdObjeto pag = pagina0(doc);
    auto ids = anotaciones_de_pagina(doc, pag);
    EXPECT_EQ(ids, (std::vector<IdObjeto>{{7, 0}, {8, 0}}));

    // Al escribir la lista queda un array directo y el diccionario en línea no se pierde.
    ASSERT_TRUE(fijar_anotaciones_de_pagina(doc, pag, {{8, 0}, {7, 0}}));
    const auto* annots = dic(doc, pag).obtener("Annots");
    ASSERT_TRUE(annots && annots->como_array());
    const auto& a = *annots->como_array();
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].como_referencia(), (IdObjeto{8, 0}));
    EXPECT_EQ(a[1].como_referencia(), (IdObjeto{7, 0}));
    EXPECT_TRUE(a[2].es_diccionario());  // iba tras la 7

    // Vacía: solo queda el diccionario en línea; sin él, la clave desaparece.
    ASSERT_TRUE(fijar_anotaciones_de_pagina(doc, pag, {}));
    EXPECT_EQ(dic(doc, pag).obtener("Annots")->como_array()->size(), 1u);
    doc.objeto_mut(pag)->como_diccionario()->fijar("Annots", brevian::pdf::Objeto(brevian::pdf::Array{}));
    ASSERT_TRUE(fijar_anotaciones_de_pagina(doc, pag, {}));
    EXPECT_FALSE(dic(doc, pag).contiene("Annots"));
    EXPECT_TRUE(anotaciones_de_pagina(doc, pag).empty());
    EXPECT_FALSE(fijar_anotaciones_de_pagina(doc, {99, 0}, {}));
}

TEST(ListaPagina, BuscarPorId) {
    // Página 1: una referencia rota y un enlace con NM "x"; página 2: una nota "x" y una sin NM.
    PaginaPrueba p1, p2;
    p1.extra = "/Annots [40 0 R 8 0 R]";
    p2.extra = "/Annots [9 0 R 10 0 R]";
    auto doc = cargar(pdf_prueba({p1, p2}, "",
                                 {"<< /Subtype /Link /NM (x) >>", "<< /Subtype /Text /NM (x) >>", "<< /Subtype /Square >>"}));
    auto u = buscar_anotacion(doc, "obj-10-0");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->pagina, 1u);
    EXPECT_EQ(u->anotacion, (IdObjeto{10, 0}));
    EXPECT_EQ(buscar_anotacion(doc, "x")->anotacion, (IdObjeto{8, 0}));
    // Lo que se reescribe o borra nunca es el enlace.
    EXPECT_EQ(buscar_anotacion_modelada(doc, "x")->anotacion, (IdObjeto{9, 0}));
    EXPECT_FALSE(buscar_anotacion_modelada(doc, "obj-8-0"));
    EXPECT_FALSE(buscar_anotacion(doc, "y"));
}

TEST(Listado, RespuestasEstadosYGrupos) {
    auto pdf = pdf_anotado({
        "<< /Subtype /Text /NM (nota) /Rect [0 0 20 20] >>",                          // 6
        "<< /Subtype /Text /NM (r1) /IRT 6 0 R /RT /R >>",                            // 7
        "<< /Subtype /Text /NM (e1) /IRT 6 0 R /State (Accepted) >>",                 // 8
        "<< /Subtype /Text /NM (r2) /IRT 6 0 R >>",                                   // 9
        "<< /Subtype /Text /NM (e2) /IRT 6 0 R /State (Rejected) >>",                 // 10
        "<< /Subtype /Text /NM (rr) /IRT 7 0 R >>",                                   // 11 respuesta a respuesta
        "<< /Subtype /Popup /Parent 6 0 R >>",                                        // 12
        "<< /Subtype /Text /NM (rp) /IRT 12 0 R >>",                                  // 13 respuesta a ventana
        "<< /Subtype /Caret /NM (caret) >>",                                          // 14
        "<< /Subtype /StrikeOut /NM (tach) /IRT 14 0 R /RT /Group >>",                // 15
        "<< /Subtype /Square /NM (nota) >>",                                          // 16 mismo NM
        "<< /Subtype /Widget /NM (campo) >>",                                         // 17
    });
    auto l = listar_anotaciones_pdf(pdf);
    ASSERT_TRUE(l) << l.error().texto();
    ASSERT_EQ(l->size(), 3u);
    const auto& nota = (*l)[0];
    EXPECT_EQ(nota.id, "nota");
    // La respuesta a la respuesta va en el hilo, diciendo a cuál responde.
    ASSERT_EQ(nota.respuestas.size(), 3u);
    EXPECT_EQ(nota.respuestas[0].id, "r1");
    EXPECT_EQ(nota.respuestas[1].id, "r2");
    EXPECT_EQ(nota.respuestas[2].id, "rr");
    EXPECT_EQ(nota.respuestas[0].responde_a, "nota");
    EXPECT_EQ(nota.respuestas[2].responde_a, "r1");
    EXPECT_EQ(nota.estado, "Rejected");
    EXPECT_EQ((*l)[1].id, "caret");
    EXPECT_TRUE((*l)[1].respuestas.empty());
    // El segundo con el mismo NM toma las respuestas y el estado del primero.
    EXPECT_EQ((*l)[2].tipo, Tipo::Rectangulo);
    EXPECT_EQ((*l)[2].respuestas.size(), 3u);
    EXPECT_EQ((*l)[2].estado, "Rejected");

    EXPECT_TRUE(listar_anotaciones_pdf(pdf_simple(1))->empty());
    EXPECT_FALSE(listar_anotaciones_pdf("esto no es un PDF"));
}
