/*
 * Exercises small helpers that read or filter PDF arrays, name-tree entries, images, the info
 * dictionary and attachments. The tests build objects in memory, mostly in a new document, and mix
 * valid entries with dangling references, wrong types and direct values. The common rule is
 * tolerance: an entry that does not fit is skipped or kept as it was, and does not cause an error.
 * Where a helper needs the document, it is to resolve references, so objects must be added before
 * the ids that point to them are used.
 */
#include <gtest/gtest.h>

#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"

using namespace brevian;
using namespace brevian::motor;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

// Builds a reference without adding an object, so it can point to nothing, as ref(99) does below.
Objeto ref(uint32_t n, uint16_t g = 0) { return Objeto(IdObjeto{n, g}); }

pdf::Flujo flujo(pdf::Diccionario d, std::string datos) {
    pdf::Flujo f(std::move(d), std::string());
    f.fijar_datos(std::move(datos));
    return f;
}

pdf::Diccionario dic(std::initializer_list<std::pair<const char*, Objeto>> e) {
    pdf::Diccionario d;
    for (auto& [k, v] : e) d.fijar(k, v);
    return d;
}

}  // namespace

TEST(ObjetosComunes, NumerosDeArray) {
    auto doc = pdf::Documento::nuevo();
    IdObjeto cinco = doc.anadir(Objeto(int64_t{5}));
    // The reference to cinco is resolved to 5, while the name, the dangling reference and the
    // string "7" are dropped. Eight entries give five numbers, so positions shift: 792 moves from
    // index 4 to 3.
    pdf::Array a{Objeto(0), Objeto(0), Objeto(612.5), Objeto::nombre("X"), Objeto(792),
                 Objeto(cinco), ref(99), Objeto::literal("7")};
    EXPECT_EQ(numeros_de_array(doc, a), (std::vector<float>{0, 0, 612.5f, 792, 5}));
}

TEST(ObjetosComunes, ReferenciasEIds) {
    auto a = array_de_referencias({{3, 0}, {1, 2}});
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[1].como_referencia(), (IdObjeto{1, 2}));

    pdf::Array b{ref(12), ref(12, 1), Objeto(12), ref(13)};
    // Number and generation must both match: 12 0 goes, while 12 1 and the plain integer 12 stay.
    auto sin12 = quitar_referencias_a(b, {12, 0});
    EXPECT_EQ(sin12, (pdf::Array{ref(12, 1), Objeto(12), ref(13)}));
    auto sin_varios = quitar_referencias_de_ids(b, {{13, 0}, {12, 1}});
    EXPECT_EQ(sin_varios, (pdf::Array{ref(12), Objeto(12)}));

    // The key is the page number, and the ids come out in key order 1, 2, 3, whatever their object
    // numbers: 5, 8, 4.
    pdf::MapaPaginas m{{2, {8, 0}}, {1, {5, 0}}, {3, {4, 0}}};
    EXPECT_EQ(ids_de_paginas_documento(m), (std::vector<IdObjeto>{{5, 0}, {8, 0}, {4, 0}}));
    EXPECT_TRUE(ids_de_paginas_documento(pdf::Documento::nuevo()).empty());
}

TEST(ObjetosComunes, QuitarCapas) {
    auto doc = pdf::Documento::nuevo();
    IdObjeto normal = doc.anadir(flujo({}, "BT ET"));
    IdObjeto ocr = doc.anadir(flujo(dic({{"BrevianCapa", Objeto::nombre("OCR")}}), "x"));
    IdObjeto marca = doc.anadir(flujo(dic({{"BrevianCapa", Objeto::nombre("MarcaAgua")}}), "x"));
    IdObjeto como_cadena = doc.anadir(flujo(dic({{"BrevianCapa", Objeto::literal("OCR")}}), "x"));
    Objeto directo(flujo(dic({{"BrevianCapa", Objeto::nombre("OCR")}}), "x"));
    // Only a reference to a stream whose /BrevianCapa is a name can be removed. The direct stream,
    // the one marked with a string, the dangling reference and the integer are near misses that
    // must survive in their original order.
    pdf::Array c{Objeto(normal), Objeto(ocr), Objeto(marca), directo, Objeto(como_cadena),
                 ref(77), Objeto(3)};

    auto sin_ocr = quitar_flujos_ocr(doc, c);
    EXPECT_EQ(sin_ocr, (pdf::Array{Objeto(normal), Objeto(marca), directo, Objeto(como_cadena),
                                   ref(77), Objeto(3)}));
    auto sin_capas = quitar_flujos_de_capas(doc, c, {"MarcaAgua", "OCR"});
    EXPECT_EQ(sin_capas,
              (pdf::Array{Objeto(normal), directo, Objeto(como_cadena), ref(77), Objeto(3)}));
    // Layer names are compared whole, so "OC" does not match "OCR" and all seven entries remain.
    EXPECT_EQ(quitar_flujos_de_capas(doc, c, {"OC"}).size(), c.size());
}

TEST(ObjetosComunes, ImagenesYMascaras) {
    auto doc = pdf::Documento::nuevo();
    IdObjeto nombre_img = doc.anadir(Objeto::nombre("Image"));
    IdObjeto mascara = doc.anadir(flujo(dic({{"Subtype", Objeto::nombre("Image")}}), "m"));
    IdObjeto img = doc.anadir(flujo(
        dic({{"Subtype", Objeto::nombre("Image")}, {"SMask", Objeto(mascara)}}), "i"));
    // /Subtype is a reference to the name Image here. It is not followed, so this stream is left
    // out of the list.
    doc.anadir(flujo(dic({{"Subtype", Objeto(nombre_img)}}), "r"));
    doc.anadir(flujo(dic({{"Subtype", Objeto::nombre("Form")}}), "f"));
    IdObjeto directa = doc.anadir(flujo(
        dic({{"Subtype", Objeto::nombre("Image")}, {"SMask", Objeto(dic({}))}}), "d"));
    doc.anadir(dic({{"Subtype", Objeto::nombre("Image")}}));  // diccionario, no flujo

    auto imgs = ids_de_imagenes(doc);
    EXPECT_EQ(imgs, (std::vector<IdObjeto>{mascara, img, directa}));
    // The set already holds an id to show that masks are added to it, not written over it. Only
    // img contributes, because the /SMask of directa is a direct dictionary with no id to record.
    std::set<IdObjeto> m{{500, 0}};
    anadir_mascaras_suaves(doc, imgs, m);
    EXPECT_EQ(m, (std::set<IdObjeto>{mascara, {500, 0}}));
}

TEST(ObjetosComunes, NombresYReferencias) {
    pdf::Array filtros{Objeto::nombre("ASCII85Decode"), ref(4), Objeto::nombre("FlateDecode"),
                       Objeto::literal("X")};
    EXPECT_EQ(nombres_en_array(filtros), (std::vector<std::string>{"ASCII85Decode", "FlateDecode"}));
    // Fm1 holds a direct dictionary, so it has no id and is skipped; Im2 keeps its generation 1.
    auto d = dic({{"Im1", ref(7)}, {"Fm1", Objeto(dic({}))}, {"Im2", ref(9, 1)}});
    auto r = referencias_con_nombre(d);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (std::pair<std::string, IdObjeto>{"Im1", {7, 0}}));
    EXPECT_EQ(r[1], (std::pair<std::string, IdObjeto>{"Im2", {9, 1}}));
}

TEST(ObjetosComunes, LeerCampoInfo) {
    auto doc = pdf::Documento::nuevo();
    EXPECT_FALSE(leer_campo_info(doc, "Title"));
    // The title is stored as a separate object, so reading it takes two steps: /Info to its
    // dictionary, then /Title to the string, which is decoded back to "Año".
    IdObjeto titulo = doc.anadir(codificar_texto_pdf("Año"));
    IdObjeto info = doc.anadir(
        dic({{"Title", Objeto(titulo)}, {"Author", Objeto::nombre("Ana")}, {"Subject", ref(90)}}));
    doc.trailer.fijar("Info", Objeto(info));
    EXPECT_EQ(leer_campo_info(doc, "Title"), std::optional<std::string>("Año"));
    // A name is not accepted as text, and a dangling reference reads the same as an absent field.
    EXPECT_FALSE(leer_campo_info(doc, "Author"));
    EXPECT_FALSE(leer_campo_info(doc, "Subject"));
    EXPECT_FALSE(leer_campo_info(doc, "Keywords"));
    // Info directo en el trailer también se lee.
    doc.trailer.fijar("Info", dic({{"Title", Objeto::literal("T")}}));
    EXPECT_EQ(leer_campo_info(doc, "Title"), std::optional<std::string>("T"));
    doc.trailer.fijar("Info", Objeto(titulo));  // no es diccionario
    EXPECT_FALSE(leer_campo_info(doc, "Title"));
}

TEST(ObjetosComunes, ArbolDeNombres) {
    std::vector<EntradaArbol> e{{"b", Objeto(1)}, {"a", ref(4)}, {"b", Objeto(2)}};
    // Three entries become six elements, key then value, in the order given: "b" stays before "a"
    // and the duplicate is kept. Nothing is sorted here, so a caller that needs ordered keys must
    // pass them that way.
    auto plano = aplanar_arbol_de_nombres(e);
    ASSERT_EQ(plano.size(), 6u);
    EXPECT_EQ(plano[0], Objeto::literal("b"));
    EXPECT_FALSE(plano[0].como_cadena()->hex);
    EXPECT_EQ(plano[1], Objeto(1));
    EXPECT_EQ(plano[3], ref(4));
    // Removes both "b" entries from the vector itself, not just the first.
    quitar_clave_de_arbol(e, "b");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].clave, "a");
}

TEST(ObjetosComunes, EntradasAdjuntas) {
    auto doc = pdf::Documento::nuevo();
    std::string plano(3000, 'z');
    pdf::Flujo comprimido = flujo({}, plano);
    pdf::comprimir_flujo(comprimido);
    IdObjeto datos_c = doc.anadir(comprimido);
    // Declares a filter that its bytes do not satisfy, so decoding fails and the size falls back
    // to the 10 stored bytes.
    IdObjeto datos_roto =
        doc.anadir(flujo(dic({{"Filter", Objeto::nombre("FlateDecode")}}), "no es zlib"));
    IdObjeto uf = doc.anadir(Objeto::literal("informe.pdf"));
    IdObjeto espec1 = doc.anadir(dic({{"UF", Objeto(uf)},
                                      {"F", Objeto::literal("viejo.pdf")},
                                      {"Desc", codificar_texto_pdf("Descripción")},
                                      {"EF", dic({{"F", Objeto(datos_c)}})}}));
    IdObjeto espec2 = doc.anadir(dic({{"F", Objeto::literal("roto.bin")},
                                      {"Desc", Objeto(3)},
                                      {"EF", dic({{"UF", Objeto(datos_roto)}})}}));
    // The name comes from /UF, then /F, then the decoded key. Entries one, three and four all end
    // up as "informe.pdf" by different routes: a file specification, a key from
    // codificar_texto_pdf and a UTF-16 key. The last needs its explicit length, 2 bytes of mark
    // plus 11 characters of 2 bytes = 24, because it contains zero bytes.
    std::vector<EntradaArbol> e{
        {"clave1", Objeto(espec1)},
        {"clave2", Objeto(espec2)},
        {codificar_texto_pdf("informe.pdf").como_cadena()->bytes, Objeto::nombre("X")},
        {std::string("\xFE\xFF\x00\x69\x00\x6E\x00\x66\x00\x6F\x00\x72\x00\x6D\x00\x65\x00\x2E"
                     "\x00\x70\x00\x64\x00\x66", 24),
         Objeto(7)},
        {"otro.txt", Objeto(dic({}))},
    };

    auto adj = describir_entradas_adjuntas(doc, e);
    ASSERT_EQ(adj.size(), 5u);
    EXPECT_EQ(adj[0].nombre, "informe.pdf");
    EXPECT_EQ(adj[0].descripcion, std::optional<std::string>("Descripción"));
    // The size is that of the decoded data, not of the compressed stream that is stored.
    EXPECT_EQ(adj[0].tamano, 3000u);
    EXPECT_EQ(adj[1].nombre, "roto.bin");
    EXPECT_FALSE(adj[1].descripcion);
    EXPECT_EQ(adj[1].tamano, 10u);  // lo guardado, al no poder decodificarse
    EXPECT_EQ(adj[2].nombre, "informe.pdf");
    EXPECT_FALSE(adj[2].descripcion);
    // The value is a name rather than a dictionary, so there is no file to measure and the key
    // alone supplies the name.
    EXPECT_EQ(adj[2].tamano, 0u);
    EXPECT_EQ(adj[3].nombre, "informe.pdf");
    EXPECT_EQ(adj[4].nombre, "otro.txt");

    // Matches the name as described above, not the raw key, so "clave1" and both encoded keys go
    // together. The result is a new list; e keeps its five entries for the calls below.
    auto quedan = quitar_entradas_por_nombre(doc, e, "informe.pdf");
    ASSERT_EQ(quedan.size(), 2u);
    EXPECT_EQ(quedan[0].clave, "clave2");
    EXPECT_EQ(quedan[1].clave, "otro.txt");
    // The comparison is case-sensitive, so nothing is removed.
    EXPECT_EQ(quitar_entradas_por_nombre(doc, e, "Informe.pdf").size(), 5u);
    EXPECT_EQ(quitar_entradas_por_nombre(doc, e, "viejo.pdf").size(), 5u);  // /UF manda
}
