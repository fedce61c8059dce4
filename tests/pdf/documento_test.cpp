/*
 * Builds small PDF files in memory, loads them, reads or edits their objects, writes them out and
 * usually loads the output again to compare. Input is either a well-formed numbered file or one
 * with a section broken or appended by hand, so offsets are computed from the string itself. The
 * loading and writing helpers record a failure and return an empty value, while direct calls are
 * used where the error is what matters. Later cases keep two documents with the same edits, one of
 * them compacted, and demand identical bytes through writing, pruning, undo and redo; there the
 * order of reads matters, because reading an object ends its compacted state.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/interno.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/comun/documento.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::pdf;

namespace {

// A failed load is recorded with its message but does not stop the test: the caller gets an empty
// Documento. Tests about load errors therefore call cargar directly.
Documento cargar_ok(const std::string& s, const OpcionesCarga& op = {}) {
    auto d = cargar(s, op);
    EXPECT_TRUE(d) << (d ? "" : d.error().texto());
    return d ? std::move(*d) : Documento();
}

std::string escribir_ok(const Documento& d, const OpcionesEscritura& op = {}) {
    auto s = escribir(d, op);
    EXPECT_TRUE(s) << (s ? "" : s.error().texto());
    return s ? *s : std::string();
}

// XOR con el número de objeto: basta para ver qué se descifra y qué no.
std::string xor_id(IdObjeto id, std::string_view b) {
    // The key depends on the object number alone: for object 3 it is 0x20 + 3 = 0x23, so 's'
    // (0x73) becomes 0x50. XOR undoes itself, which lets the same function serve both the reading
    // and the writing side, and it keeps the length, so a stream's /Length stays right.
    std::string s(b);
    for (char& c : s) c = static_cast<char>(c ^ (0x20 + id.numero));
    return s;
}

// Ties the result to the object number, so handing over the wrong id yields garbage instead of
// passing unnoticed. The stream dictionary is ignored.
struct DescifradorXor : Descifrador {
    Resultado<std::string> cadena(IdObjeto id, std::string_view b) const override { return xor_id(id, b); }
    Resultado<std::string> flujo(IdObjeto id, const Diccionario&, std::string_view b) const override {
        return xor_id(id, b);
    }
};

// Exact inverse of DescifradorXor: writing with it must give back the bytes that the other one
// read.
struct CifradorXor : Cifrador {
    Resultado<std::string> cadena(IdObjeto id, std::string_view b) const override { return xor_id(id, b); }
    Resultado<std::string> flujo(IdObjeto id, const Diccionario&, std::string_view b) const override {
        return xor_id(id, b);
    }
};

// Returns "?" when the object is no dictionary, the key is absent or its value is no string, so a
// comparison fails with a visible value instead of dereferencing null.
std::string texto_de(const Documento& d, IdObjeto id, const char* clave) {
    const Diccionario* dic = d.diccionario(id);
    if (!dic || !dic->obtener(clave) || !dic->obtener(clave)->como_cadena()) return "?";
    return dic->obtener(clave)->como_cadena()->bytes;
}

}  // namespace

TEST(Documento, CargaPaginasYContenidos) {
    Documento d = cargar_ok(prueba::pdf_paginas(3));
    EXPECT_EQ(d.version, "1.7");
    EXPECT_EQ(d.forma_xref, FormaXref::Clasica);
    // Six numbers: catalog, page tree, one content stream shared by the pages, and the pages
    // themselves from 4 to 6.
    EXPECT_EQ(d.max_id, 6u);
    auto p = d.paginas();
    ASSERT_EQ(p.size(), 3u);
    // The page map is keyed by page number starting at 1, not 0, so page 1 is object 4 and page 3
    // is object 6.
    EXPECT_EQ(p[1], (IdObjeto{4, 0}));
    EXPECT_EQ(p[3], (IdObjeto{6, 0}));
    auto c = d.contenidos_pagina(p[2]);
    ASSERT_EQ(c.size(), 1u);
    auto datos = d.datos_planos(*d.objeto(c[0])->como_flujo());
    ASSERT_TRUE(datos);
    EXPECT_EQ(*datos, "BT (x) ET\n");
    EXPECT_FALSE(d.cifrado_al_cargar());
}

TEST(Documento, CargaPerezosa) {
    // El objeto 3 está roto, pero contar páginas no lo toca.
    std::string s = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
                                 {3, "<< /Roto (sin cerrar >>"},
                                 {4, "<< /Type /Page /Parent 2 0 R >>"}});
    Documento d = cargar_ok(s);
    // Counting pages only walks 1, 2 and 4, so entry 3 must still be unread afterwards. This has
    // to be checked before the next lines, which force the read of object 3.
    EXPECT_EQ(d.num_paginas(), 1u);
    EXPECT_EQ(d.interno().tabla.at(IdObjeto{3, 0}).estado, Entrada::SinLeer);
    // The two ways of reading report the same failure differently: objeto gives null, while
    // obtener carries the reason. A number that is not in the table, such as 9, is also an error
    // for obtener.
    EXPECT_EQ(d.objeto({3, 0}), nullptr);
    auto e = d.obtener({3, 0});
    ASSERT_FALSE(e);
    EXPECT_NE(e.error().texto().find("cadena sin cerrar"), std::string::npos);
    EXPECT_FALSE(d.obtener({9, 0}));
}

TEST(Documento, CiclosYCadenasDeReferencias) {
    // Kids que vuelven al padre y a sí mismos; referencias circulares.
    std::string s = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R /Bucle 5 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [3 0 R 2 0 R 3 0 R] >>"},
                                 {3, "<< /Type /Pages /Kids [2 0 R 4 0 R] >>"},
                                 {4, "<< /Type /Page >>"},
                                 {5, "6 0 R"},
                                 {6, "5 0 R"}});
    Documento d = cargar_ok(s);
    // The walk enters 2, then 3, whose first child is 2 again; that one is dropped and page 4 is
    // counted. The remaining entries of object 2 repeat nodes already visited, so the total is 1.
    EXPECT_EQ(d.num_paginas(), 1u);
    // 5 points to 6 and 6 back to 5, so there is no value at the end and the result is null. A
    // value that is not a reference resolves to itself.
    EXPECT_EQ(d.resolver(Objeto(IdObjeto{5, 0})), nullptr);
    EXPECT_EQ(d.resolver(Objeto(7))->como_entero(), 7);
    // Una hoja repetida cuenta dos veces (como en los visores); un nodo repetido, una.
    std::string dup = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [4 0 R 3 0 R 4 0 R 3 0 R] >>"},
                                   {3, "<< /Type /Pages /Kids [5 0 R] >>"},
                                   {4, "<< /Type /Page >>"},
                                   {5, "<< /Type /Page >>"}});
    auto p = cargar_ok(dup).paginas();
    // Order of the walk: leaf 4, node 3 giving leaf 5, leaf 4 again, and node 3 skipped as already
    // visited. That makes pages 4, 5, 4.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[1], (IdObjeto{4, 0}));
    EXPECT_EQ(p[2], (IdObjeto{5, 0}));
    EXPECT_EQ(p[3], (IdObjeto{4, 0}));
}

TEST(Documento, ActualizacionIncrementalYPrevCircular) {
    std::string base = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                    {3, "(viejo)"}});
    // "startxref" plus its line break take 10 characters, so the digits of the offset begin at
    // prev + 10 and run to the next line break. The same arithmetic is used below for the circular
    // case.
    std::size_t prev = base.rfind("startxref");
    std::string prev_off = base.substr(prev + 10, base.find('\n', prev + 10) - prev - 10);
    std::string s = base;
    std::size_t o3 = s.size();
    s += "3 0 obj\n(nuevo)\nendobj\n";
    std::size_t x = s.size();
    char linea[32];
    // A classic table entry takes exactly 20 bytes, which is why a space precedes the line break:
    // 10 digits, space, 5 digits, space, letter, space, line break.
    std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", o3);
    s += "xref\n3 1\n" + std::string(linea) + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + prev_off +
         " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    Documento d = cargar_ok(s);
    // The newest section wins for object 3, while object 2, which it does not list, still has to
    // be found through /Prev.
    EXPECT_EQ(d.objeto({3, 0})->como_cadena()->bytes, "nuevo");
    EXPECT_EQ(d.objeto({2, 0})->como_diccionario()->obtener("Count")->como_entero(), 0);
    auto out = escribir_ok(d);
    // A full rewrite merges the sections into one, so neither the link to the earlier table nor
    // the replaced value may survive.
    EXPECT_EQ(out.find("/Prev"), std::string::npos);
    EXPECT_EQ(out.find("(viejo)"), std::string::npos);

    // /Prev que apunta a la propia sección.
    std::string bucle = base;
    std::size_t sx = bucle.rfind("startxref");
    std::string off = bucle.substr(sx + 10, bucle.find('\n', sx + 10) - sx - 10);
    // The edit goes at the end of the trailer, behind the table, so the offset in startxref still
    // leads to the section. /Prev then names that same section, and the load must end instead of
    // following it for ever.
    bucle.replace(bucle.rfind(">>\nstartxref"), 2, "/Prev " + off + " >>");
    Documento d2 = cargar_ok(bucle);
    EXPECT_EQ(d2.objeto({3, 0})->como_cadena()->bytes, "viejo");
}

TEST(Documento, ReconstruyeSinTablaOConDesplazamientosMalos) {
    std::string bueno = prueba::pdf_paginas(2);
    // Sin xref ni trailer.
    std::string sin_xref = bueno.substr(0, bueno.find("xref"));
    Documento a = cargar_ok(sin_xref);
    EXPECT_EQ(a.num_paginas(), 2u);
    // Desplazamientos corridos: la tabla miente.
    std::string corrido = bueno;
    // The inserted comment takes 24 bytes, so from object 1 on everything sits 24 bytes further
    // than the table and startxref say. The objects have to be found by searching for them.
    corrido.insert(corrido.find("1 0 obj"), "% basura que mueve todo\n");
    Documento b = cargar_ok(corrido);
    EXPECT_EQ(b.num_paginas(), 2u);
    EXPECT_TRUE(b.objeto({3, 0}) && b.objeto({3, 0})->es_flujo());
    // /Length erróneo: se busca endstream.
    std::string largo = bueno;
    // Both texts are 10 characters long, so no offset moves and the length is the only thing
    // wrong. Trusting 99 would carry the data past endstream; the result must be the real ten
    // bytes, final line break included.
    largo.replace(largo.find("/Length 10"), 10, "/Length 99");
    Documento c = cargar_ok(largo);
    const Flujo* f = c.objeto({3, 0})->como_flujo();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->datos.vista(), "BT (x) ET\n");
    // Basura que no es PDF.
    auto e = motor::cargar_documento("esto no es un pdf");
    ASSERT_FALSE(e);
    // The outer loading function puts its own prefix before the reason given by the parser, and
    // callers see both in a single text.
    EXPECT_TRUE(e.error().texto().starts_with("no se pudo leer el PDF: ")) << e.error().texto();
}

TEST(Documento, EscrituraCopiaBytesOriginalesSiNoSeToca) {
    std::string s = prueba::armar_pdf_numerado({{1, "<<   /Type   /Catalog /Pages 2 0 R   >>"},
                                 {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                 {3, "[1    2    3]"}});
    Documento d = cargar_ok(s);
    std::string out = escribir_ok(d);
    // The odd spacing is the witness: serializing the object again would normalize it, so finding
    // it untouched proves that the bytes were copied.
    EXPECT_NE(out.find("1 0 obj\n<<   /Type   /Catalog /Pages 2 0 R   >>\nendobj"), std::string::npos);
    EXPECT_NE(out.find("[1    2    3]"), std::string::npos);
    // Asking for the mutable object and changing it makes the writer serialize object 3 afresh,
    // with single spaces. Object 1 was not touched and must keep its spacing in the very same
    // output.
    d.objeto_mut({3, 0})->como_array()->push_back(Objeto(4));
    out = escribir_ok(d);
    EXPECT_NE(out.find("[1 2 3 4]"), std::string::npos);
    EXPECT_NE(out.find("<<   /Type   /Catalog"), std::string::npos);
    Documento r = cargar_ok(out);
    EXPECT_EQ(r.objeto({3, 0})->como_array()->size(), 4u);
}

TEST(Documento, GuardarRecalculaSizeYConservaHuerfanos) {
    Documento d = Documento::nuevo();
    d.fijar({1, 0}, Objeto(Diccionario{}));
    d.objeto_mut({1, 0})->como_diccionario()->fijar("Type", Objeto::nombre("Catalog"));
    for (uint32_t i = 2; i <= 12; ++i) d.fijar({i, 0}, Objeto(static_cast<int64_t>(i)));
    d.fijar({40, 0}, Objeto::literal("suelto"));
    d.trailer.fijar("Root", Objeto(IdObjeto{1, 0}));
    // Deliberately too low: the highest number in use is 40. Saving has to work out /Size from the
    // objects themselves, 40 + 1 = 41, or object 40 would fall outside the declared range.
    d.max_id = 3;
    // The document is handed over by move, so d must not be used after this line.
    auto out = motor::guardar_documento(std::move(d));
    ASSERT_TRUE(out);
    EXPECT_NE(out->find("/Size 41"), std::string::npos);
    EXPECT_NE(out->find("40 0 obj\n(suelto)"), std::string::npos);
    Documento r = cargar_ok(*out);
    // Objects 1 to 12 plus 40 make 13. Nothing reachable from the catalog points to 2 to 12 or to
    // 40, yet saving keeps them; dropping orphans is the job of podar.
    EXPECT_EQ(r.num_objetos(), 13u);
    EXPECT_EQ(r.version, "1.7");
    EXPECT_EQ(r.objeto({40, 0})->como_cadena()->bytes, "suelto");
    EXPECT_EQ(r.anadir(Objeto(1)), (IdObjeto{41, 0}));
}

TEST(Documento, FlujosDeObjetosIdaYVuelta) {
    Documento d = cargar_ok(prueba::pdf_paginas(250));
    auto comp = escribir_con_flujos_de_objetos(d);
    ASSERT_TRUE(comp);
    EXPECT_NE(comp->find("/Type /ObjStm"), std::string::npos);
    Documento c = cargar_ok(*comp);
    EXPECT_EQ(c.forma_xref, FormaXref::Flujo);
    EXPECT_EQ(c.num_paginas(), 250u);
    // Tres flujos de objetos (252 objetos no flujo, como mucho 100 cada uno).
    int objstm = 0;
    for (auto id : c.ids())
        if (auto* dd = c.diccionario(id); dd && dd->es_tipo("ObjStm")) ++objstm;
    // 253 objects, less the one content stream, leave 252 to pack: groups of 100, 100 and 52.
    EXPECT_EQ(objstm, 3);
    // La reescritura normal deja todo suelto, sin ObjStm ni XRef, con flujo xref.
    std::string plano = escribir_ok(c);
    EXPECT_EQ(plano.find("/ObjStm"), std::string::npos);
    // Both searches agree only if the mark appears at most once; the xref form checked after
    // reloading shows that it is there.
    EXPECT_EQ(plano.find("/Type /XRef"), plano.rfind("/Type /XRef"));
    Documento p = cargar_ok(plano);
    EXPECT_EQ(p.forma_xref, FormaXref::Flujo);
    EXPECT_EQ(p.num_paginas(), 250u);
    EXPECT_NE(plano.find("4 0 obj\n<< /Type /Page"), std::string::npos);
    for (auto id : p.ids()) ASSERT_TRUE(p.objeto(id)) << id.numero;
}

// Referencias a números que no existen, justo los que el escritor da a sus flujos de objetos
// y de referencias: deben seguir sin apuntar a nada, con las dos formas de escribir.
TEST(Documento, ReferenciasRotasNoApuntanALoEscrito) {
    std::string rotas = "4 0 R 5 0 R 6 0 R 7 0 R";
    std::string s = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R /Rotas [" + rotas + "] >>"},
                                 {2, "<< /Type /Pages /Kids [" + rotas + " 3 0 R] /Count 1 >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"}},
                                "/Root 1 0 R /Info 5 0 R");
    Documento d = cargar_ok(s);
    ASSERT_EQ(d.num_paginas(), 1u);
    // Reloads the output and follows each dangling reference. A null pointer and a null object
    // both count as pointing to nothing; what must not happen is that 4 0 R lands on a stream the
    // writer has just numbered 4.
    auto comprobar = [](const std::string& salida) {
        Documento r = cargar_ok(salida);
        EXPECT_EQ(r.forma_xref, FormaXref::Flujo);
        EXPECT_EQ(r.num_paginas(), 1u);
        ASSERT_TRUE(r.catalogo());
        const Objeto* a = r.catalogo()->obtener("Rotas");
        ASSERT_TRUE(a && a->como_array());
        // The references themselves must survive: removing them from the array would also leave
        // nothing to resolve, but it would change the document.
        EXPECT_EQ(a->como_array()->size(), 4u);
        for (const Objeto& e : *a->como_array()) {
            const Objeto* v = r.resolver(e);
            EXPECT_TRUE(!v || v->es_nulo()) << e.como_referencia()->numero;
        }
        const Objeto* info = r.trailer.obtener("Info");
        ASSERT_TRUE(info);
        const Objeto* v = r.resolver(*info);
        EXPECT_TRUE(!v || v->es_nulo());
    };
    auto comp = escribir_con_flujos_de_objetos(d);
    ASSERT_TRUE(comp) << comp.error().texto();
    EXPECT_NE(comp->find("/Type /ObjStm"), std::string::npos);
    comprobar(*comp);
    // Makes the ordinary writer end with an xref stream too, which is an object and needs a number
    // of its own that none of the broken references uses.
    d.forma_xref = FormaXref::Flujo;
    comprobar(escribir_ok(d));
}

TEST(Documento, PodarQuitaLoInalcanzable) {
    std::string s = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [] /Count 0 /Yo 2 0 R >>"},
                                 {3, "<< /Huerfano 4 0 R >>"},
                                 {4, "(x)"}});
    Documento d = cargar_ok(s);
    // Object 3 refers to 4, but nothing refers to 3, so both go. The reference from 2 to itself
    // must not trap the walk.
    EXPECT_EQ(d.podar(), 2u);
    EXPECT_EQ(d.ids(), (std::vector<IdObjeto>{{1, 0}, {2, 0}}));
    // Un número muy alto y una segunda generación se cuentan aparte de los demás.
    d.fijar({5000000, 0}, Objeto(IdObjeto{7, 1}));
    d.fijar({7, 1}, Objeto(1));
    d.fijar({7, 0}, Objeto(2));
    d.fijar({6000000, 0}, Objeto(3));
    d.trailer.fijar("Alto", Objeto(IdObjeto{5000000, 0}));
    // The trailer leads to 5000000 and from there to 7 1, which stay. 7 0 shares only the number
    // with a reachable object and goes, together with 6000000: two removed.
    EXPECT_EQ(d.podar(), 2u);
    EXPECT_EQ(d.ids(), (std::vector<IdObjeto>{{1, 0}, {2, 0}, {7, 1}, {5000000, 0}}));
}

// Con más de 64 objetos las lecturas van por un índice de la tabla: quitar, volver a fijar,
// deshacer y podar no pueden dejar en él objetos que ya no están.
TEST(Documento, TablaGrandeTrasQuitarFijarDeshacerYPodar) {
    // 100 pages take numbers 4 to 103, well above the 64 objects from which the index is in use.
    Documento d = cargar_ok(prueba::pdf_paginas(100));
    auto es_pagina = [&](uint32_t n) {
        const Diccionario* p = d.diccionario(IdObjeto{n, 0});
        return p && p->es_tipo("Page");
    };
    ASSERT_TRUE(es_pagina(50));
    // Removing and then setting the same number again exercises the index in both directions:
    // first the lookup must miss, then it must give the new value and not the page that was there.
    EXPECT_TRUE(d.quitar({50, 0}));
    EXPECT_EQ(d.objeto({50, 0}), nullptr);
    d.fijar({50, 0}, Objeto(7));
    EXPECT_EQ(d.objeto({50, 0})->como_entero(), 7);

    // Otra generación del mismo número es otro objeto.
    d.fijar({30, 1}, Objeto(5));
    EXPECT_TRUE(es_pagina(30));
    EXPECT_TRUE(d.quitar({30, 0}));
    EXPECT_EQ(d.objeto({30, 0}), nullptr);
    EXPECT_EQ(d.objeto({30, 1})->como_entero(), 5);

    d.abrir_diario();
    EXPECT_TRUE(d.quitar({60, 0}));
    Diario cambio = d.cerrar_diario();
    EXPECT_EQ(d.objeto({60, 0}), nullptr);
    // Each call swaps the document's state with the one held in the diary. The first brings page
    // 60 back and the second removes it again, and lookups have to follow both times.
    d.intercambiar(cambio);
    EXPECT_TRUE(es_pagina(60));
    d.intercambiar(cambio);
    EXPECT_EQ(d.objeto({60, 0}), nullptr);

    auto arbol = diccionario_mut(d, {2, 0});
    ASSERT_TRUE(arbol);
    (*arbol)->fijar("Kids", Objeto(Array{Objeto(IdObjeto{4, 0})}));
    (*arbol)->fijar("Count", Objeto(1));
    // With the tree reduced to page 4, the other pages are unreachable, and so is the number 7
    // stored earlier as object 50. The sample takes both ends of the range and the object that had
    // been replaced.
    d.podar();
    EXPECT_TRUE(es_pagina(4));
    for (uint32_t n : {5u, 50u, 70u, 103u}) EXPECT_EQ(d.objeto({n, 0}), nullptr) << n;
    // An object added after pruning must be found as well, so the index cannot stay as pruning
    // left it.
    IdObjeto nuevo = d.anadir(Objeto(9));
    EXPECT_EQ(d.objeto(nuevo)->como_entero(), 9);
}

TEST(Documento, DescifradorYCifrador) {
    // Cadenas y flujos guardados con XOR; el /Encrypt (objeto 5) queda en claro.
    std::string cad = xor_id({3, 0}, "secreto");
    std::string dat = xor_id({4, 0}, "BT ET");
    std::string s = prueba::armar_pdf_numerado(
        {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
         {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
         {3, "<< /T <" + [&] {
                 std::string h;
                 // Written in hexadecimal because the XOR may produce any byte, parentheses
                 // included, which would break a literal string. The unsigned char matters: with a
                 // signed one, a byte above 0x7F would give a negative index into the digits.
                 for (unsigned char c : cad) h += "0123456789ABCDEF"[c >> 4], h += "0123456789ABCDEF"[c & 15];
                 return h;
             }() + "> >>"},
         {4, "<< /Length 5 >>\nstream\n" + dat + "\nendstream"},
         {5, "<< /Filter /Standard /O (clave) >>"}},
        "/Root 1 0 R /Encrypt 5 0 R");
    // Without a decipherer the load still succeeds but delivers the strings as stored, which is
    // what lets the rest of the test look at the ciphered bytes. The outer loading function
    // instead refuses such a file.
    Documento tal_cual = cargar_ok(s);
    EXPECT_TRUE(tal_cual.cifrado_al_cargar());
    EXPECT_EQ(texto_de(tal_cual, {3, 0}, "T"), cad);
    auto prot = motor::cargar_documento(s);
    ASSERT_FALSE(prot);
    EXPECT_EQ(prot.error().texto(),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");

    OpcionesCarga op;
    op.descifrador = std::make_shared<DescifradorXor>();
    Documento d = cargar_ok(s, op);
    EXPECT_EQ(texto_de(d, {3, 0}, "T"), "secreto");
    EXPECT_EQ(d.objeto({4, 0})->como_flujo()->datos.vista(), "BT ET");
    // The /Encrypt dictionary is exempt: it holds what is needed to decipher, so it cannot itself
    // be ciphered. Passing it through the XOR would not give "clave".
    EXPECT_EQ(texto_de(d, {5, 0}, "O"), "clave");

    // Al escribir con cifrador vuelve a quedar cifrado, salvo el /Encrypt.
    OpcionesEscritura oe;
    oe.cifrador = std::make_shared<CifradorXor>();
    oe.id_encrypt = IdObjeto{5, 0};
    std::string out = escribir_ok(d, oe);
    // Loaded without a decipherer on purpose, to compare the raw output with the ciphered bytes of
    // the input.
    Documento r = cargar_ok(out);
    EXPECT_EQ(texto_de(r, {3, 0}, "T"), cad);
    EXPECT_EQ(r.objeto({4, 0})->como_flujo()->datos.vista(), dat);
    EXPECT_EQ(texto_de(r, {5, 0}, "O"), "clave");
    oe.id_encrypt.reset();  // sin decirlo, vale el /Encrypt del trailer
    Documento r2 = cargar_ok(escribir_ok(d, oe));
    EXPECT_EQ(texto_de(r2, {5, 0}, "O"), "clave");
    EXPECT_EQ(texto_de(r2, {3, 0}, "T"), cad);
    // Sin cifrador, la escritura del documento descifrado queda en claro.
    Documento claro = cargar_ok(escribir_ok(d));
    EXPECT_EQ(texto_de(claro, {3, 0}, "T"), "secreto");
}

TEST(Documento, DatosPlanosCadenasDeFiltros) {
    std::string plano = "contenido de prueba contenido de prueba";
    std::string fl = codificar_flate(plano);
    std::string hex;
    // The outer layer is hexadecimal and the inner one Flate, so the data is built from the inside
    // out. Decoding follows the order of the /Filter array, first AHx and then FlateDecode, and
    // the '>' added next closes the hexadecimal data.
    for (unsigned char c : fl) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    hex += ">";
    Diccionario dic;
    dic.fijar("Filter", Objeto(Array{Objeto::nombre("AHx"), Objeto::nombre("FlateDecode")}));
    // One null per filter: a null entry means that filter has no parameters, and it must not be
    // taken for an error.
    dic.fijar("DecodeParms", Objeto(Array{Objeto(), Objeto()}));
    Documento d = Documento::nuevo();
    auto r = d.datos_planos(Flujo(dic, hex));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, plano);
    // The second argument limits the size. The text has 39 bytes, so a limit of 10 gives an error
    // and not a result cut short.
    EXPECT_FALSE(d.datos_planos(Flujo(dic, hex), 10));
    Diccionario jpg;
    jpg.fijar("Filter", Objeto::nombre("DCTDecode"));
    auto e = d.datos_planos(Flujo(jpg, std::string("\xFF\xD8")));
    ASSERT_FALSE(e);
    // An image filter is not undone here; the message has to name it so the reader knows which one
    // stopped the decoding.
    EXPECT_NE(e.error().texto().find("DCTDecode"), std::string::npos);
    Diccionario raro;
    raro.fijar("Filter", Objeto::nombre("Inventado"));
    EXPECT_FALSE(d.datos_planos(Flujo(raro, std::string("x"))));
}

TEST(Documento, ComprimirFlujo) {
    Flujo grande(Diccionario{}, std::string(1000, 'x'));
    comprimir_flujo(grande);
    EXPECT_TRUE(grande.dic.es_tipo("FlateDecode", "Filter"));
    // /Length must follow the compressed size, not the 1000 bytes there were before.
    EXPECT_EQ(grande.dic.obtener("Length")->como_entero(), static_cast<int64_t>(grande.datos.size()));
    Flujo chico(Diccionario{}, std::string("abcdefghijklmnopqrstuvwxyz0123"));
    comprimir_flujo(chico);
    // Thirty characters without repetition gain nothing from Flate, whose header and checksum add
    // bytes. The stream then stays as it was, with no /Filter.
    EXPECT_FALSE(chico.dic.contiene("Filter"));
    EXPECT_EQ(chico.datos.vista(), "abcdefghijklmnopqrstuvwxyz0123");
}

TEST(Documento, ErroresDelNucleo) {
    EXPECT_EQ(motor::error_leer_pdf(Error("x")).texto(), "no se pudo leer el PDF: x");
    EXPECT_EQ(motor::error_adjunto_inexistente("a.txt").texto(), "no hay ningún adjunto llamado «a.txt»");
    EXPECT_EQ(motor::error_cifrado_no_compatible(Error("R 9")).texto(), "cifrado no compatible: R 9");
    EXPECT_EQ(motor::error_contrasena_incorrecta().texto(), "la contraseña no es correcta");
    EXPECT_EQ(motor::error_preparar_cifrado(Error("y")).texto(), "no se pudo preparar el cifrado: y");
    EXPECT_EQ(motor::error_cifrar(Error("z")).texto(), "no se pudo cifrar: z");
    // The incoming error already carries a context, yet the result has a single entry: its text is
    // folded into the new message instead of being kept as another level.
    EXPECT_EQ(motor::error_cifrar(Error("z").contexto("c")).cadena().size(), 1u);
}

TEST(Documento, MuchosFlujosDanadosNoSonCuadraticos) {
    // Sin endstream ni endobj: cada flujo buscaría hasta el final del archivo.
    std::string s = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n";
    // Creates 39,997 streams of about 43 bytes each, some 1.7 MB. If each one searched to the end
    // of the file, the total would be around 34 thousand million bytes read.
    for (int i = 3; i < 40000; ++i)
        s += std::to_string(i) + " 0 obj << /Length 999999 >> stream\nxx\n";
    auto t0 = std::chrono::steady_clock::now();
    auto d = cargar(s);
    ASSERT_TRUE(d);
    // Reading is lazy, so each object has to be asked for to make the damaged lengths count. The
    // result is discarded because only the time matters.
    for (auto id : d->ids()) (void)d->objeto(id);
    auto out = escribir(*d);
    ASSERT_TRUE(out);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // A wide limit: it covers loading, reading and writing together and only has to tell linear
    // growth from quadratic, not measure speed.
    EXPECT_LT(ms, 10000);
}

namespace {

// Archivo híbrido: tabla clásica con los objetos sueltos y /XRefStm con los que van en un
// flujo de objetos (4 y 5). El objeto 5 también figura libre en la tabla, como hacen los
// productores habituales.
std::string pdf_hibrido() {
    std::string s = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> off(8, 0);
    auto obj = [&](int n, const std::string& cuerpo) {
        // The offset is noted before anything is appended, so it points at the object's number.
        // Position 0 of the vector is unused because numbers start at 1.
        off[n] = s.size();
        s += std::to_string(n) + " 0 obj\n" + cuerpo + "\nendobj\n";
    };
    obj(1, "<< /Type /Catalog /Pages 2 0 R >>");
    obj(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    obj(3, "<< /Type /Page /Parent 2 0 R /Extra 4 0 R /Otro 5 0 R >>");
    // Pairs of number and position: object 4 starts at 0 and object 5 at 9, after the eight
    // characters of "(cuatro)" and a space. The header takes 8 bytes, which is /First, and the
    // whole stream takes 8 + 16 = 24.
    std::string cab = "4 0 5 9 ", cuerpo = "(cuatro) (cinco)";
    obj(6, "<< /Type /ObjStm /N 2 /First " + std::to_string(cab.size()) + " /Length " +
               std::to_string(cab.size() + cuerpo.size()) + " >>\nstream\n" + cab + cuerpo +
               "\nendstream");
    // Flujo xref: W [1 2 1], entradas de 4 y 5 (tipo 2 en el flujo 6).
    std::string filas = std::string("\x02\x00\x06\x00", 4) + std::string("\x02\x00\x06\x01", 4);
    // /W [1 2 1] splits each 4-byte row into type, container number and index: 02 0006 01 is the
    // second object in stream 6. /Index [4 2] assigns the two rows to objects 4 and 5.
    obj(7, "<< /Type /XRef /W [1 2 1] /Index [4 2] /Size 8 /Length 8 >>\nstream\n" + filas +
               "\nendstream");
    std::size_t x = s.size();
    char l[32];
    s += "xref\n0 8\n0000000000 65535 f \n";
    for (int n = 1; n <= 7; ++n) {
        // Both 4 and 5 go into the table as free with offset 0, so /XRefStm is the only way to
        // reach them. A loader that let the free entries win would lose them.
        bool suelto = n != 4 && n != 5;
        std::snprintf(l, sizeof l, "%010zu 00000 %c \n", suelto ? off[n] : 0, suelto ? 'n' : 'f');
        s += l;
    }
    s += "trailer\n<< /Size 8 /Root 1 0 R /XRefStm " + std::to_string(off[7]) +
         " >>\nstartxref\n" + std::to_string(x) + "\n%%EOF\n";
    return s;
}

}  // namespace

TEST(Documento, ArchivoHibrido) {
    Documento d = cargar_ok(pdf_hibrido());
    EXPECT_EQ(d.forma_xref, FormaXref::Clasica);
    ASSERT_TRUE(d.objeto({4, 0}));
    EXPECT_EQ(d.objeto({4, 0})->como_cadena()->bytes, "cuatro");
    ASSERT_TRUE(d.objeto({5, 0}));
    EXPECT_EQ(d.objeto({5, 0})->como_cadena()->bytes, "cinco");
    std::string out = escribir_ok(d);
    // The rewrite leaves 4 and 5 as ordinary objects, so the container, the xref stream and the
    // link to it have no further use; that is why 6 and 7 no longer exist after reloading.
    EXPECT_EQ(out.find("/XRefStm"), std::string::npos);
    EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
    EXPECT_NE(out.find("4 0 obj\n(cuatro)\nendobj"), std::string::npos);
    Documento r = cargar_ok(out);
    EXPECT_EQ(r.forma_xref, FormaXref::Clasica);
    EXPECT_EQ(r.objeto({5, 0})->como_cadena()->bytes, "cinco");
    EXPECT_FALSE(r.existe({6, 0}));
    EXPECT_FALSE(r.existe({7, 0}));
}

TEST(Documento, ReconstruyeConFlujosDeObjetos) {
    Documento d = cargar_ok(prueba::pdf_paginas(30));
    auto comp = escribir_con_flujos_de_objetos(d);
    ASSERT_TRUE(comp);
    // Sin startxref: hay que buscar los objetos y abrir los flujos de objetos a mano.
    std::string roto = comp->substr(0, comp->rfind("startxref"));
    Documento r = cargar_ok(roto);
    EXPECT_EQ(r.num_paginas(), 30u);
    ASSERT_TRUE(r.catalogo());
    EXPECT_TRUE(r.catalogo()->es_tipo("Catalog"));
}

TEST(Documento, FlujoDeObjetosDentroDeSiMismo) {
    // El objeto 4 dice estar en el flujo 5 y el 5 en el 4: no hay que colgarse.
    std::string filas = std::string("\x02\x00\x05\x00", 4) + std::string("\x02\x00\x04\x00", 4);
    std::string base = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R /A 4 0 R >>"},
                                    {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
    std::string s = base;
    std::size_t o3 = s.size();
    // Object 3 is the appended xref stream itself. It describes only 4 and 5 and leaves 1 and 2 to
    // the earlier table through /Prev, whose digits are cut out of the base as in the incremental
    // test.
    s += "3 0 obj\n<< /Type /XRef /W [1 2 1] /Index [4 2] /Size 6 /Length 8 /Root 1 0 R /Prev " +
         base.substr(base.rfind("startxref") + 10, base.find('\n', base.rfind("startxref") + 10) -
                                                       base.rfind("startxref") - 10) +
         " >>\nstream\n" + filas + "\nendstream\nendobj\nstartxref\n" + std::to_string(o3) +
         "\n%%EOF\n";
    Documento d = cargar_ok(s);
    EXPECT_EQ(d.forma_xref, FormaXref::Flujo);
    EXPECT_EQ(d.objeto({4, 0}), nullptr);
    EXPECT_EQ(d.objeto({5, 0}), nullptr);
    // Two unreadable entries must not prevent the rest of the document from being written.
    EXPECT_TRUE(escribir(d));
}

TEST(Documento, DatosPlanosConPredictor) {
    // Filas de 3 bytes con filtro PNG Up, comprimidas.
    std::string filas = std::string("\x02\x01\x02\x03", 4) + std::string("\x02\x01\x01\x01", 4);
    Diccionario dic;
    dic.fijar("Filter", Objeto::nombre("FlateDecode"));
    Diccionario parms;
    parms.fijar("Predictor", Objeto(12));
    parms.fijar("Columns", Objeto(3));
    dic.fijar("DecodeParms", Objeto(parms));
    Documento d = Documento::nuevo();
    auto r = d.datos_planos(Flujo(dic, codificar_flate(filas)));
    ASSERT_TRUE(r) << r.error().texto();
    // The leading 02 of each row selects the Up filter and is not part of the output. The first
    // row adds to zeros and gives 1 2 3; the second adds 1 1 1 to it and gives 2 3 4, so 8 bytes
    // become 6.
    EXPECT_EQ(*r, std::string("\x01\x02\x03\x02\x03\x04", 6));
}

// Un objeto más anidado de lo que el analizador admite no se pierde: la carga lo conserva
// con sus bytes originales, que la reescritura copia (también al escribir con flujos de
// objetos); lo que cabe se lee entero.
TEST(Documento, AnidamientoHondoSeConservaTalCual) {
    auto anidado = [](std::size_t n) { return std::string(n, '[') + "(fondo)" + std::string(n, ']'); };
    struct Caso {
        std::size_t niveles;
        bool se_lee;
    } casos[] = {{255, true}, {256, true}, {499, true}, {500, false}, {100000, false}};
    // The page dictionary is a level too: 499 arrays inside it make exactly 500, which is still
    // admitted, and 500 arrays make 501, which is not.
    for (const auto& c : casos) {
        SCOPED_TRACE(c.niveles);
        const std::string cuerpo = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Hondo " +
                                   anidado(c.niveles) + " >>";
        const std::string s = prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                                          {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                                          {3, cuerpo}});
        Documento d = cargar_ok(s);
        if (c.se_lee) {
            EXPECT_EQ(d.num_paginas(), 1u);
        }
        auto o = d.obtener({3, 0});
        EXPECT_EQ(o.has_value(), c.se_lee);
        if (!o) {
            EXPECT_NE(o.error().texto().find("anidamiento"), std::string::npos) << o.error().texto();
        }
        // Una edición en otro objeto y la reescritura entera dejan el objeto 3 como estaba.
        d.trailer.fijar("Info", Objeto(d.anadir(Objeto(Diccionario{}))));
        for (bool con_flujos : {false, true}) {
            auto w = con_flujos ? escribir_con_flujos_de_objetos(d) : escribir(d);
            ASSERT_TRUE(w) << w.error().texto();
            // Lo que se lee puede ir comprimido en un flujo de objetos; lo otro va tal cual.
            if (!con_flujos || !c.se_lee) {
                EXPECT_NE(w->find(cuerpo), std::string::npos);
            }
            // Writing null in place of the unreadable object would give a valid file that has
            // silently lost the page.
            EXPECT_EQ(w->find("3 0 obj\nnull"), std::string::npos);
            // Y vuelve a leerse igual desde lo escrito, dentro de un flujo de objetos o no.
            Documento r = cargar_ok(*w);
            EXPECT_EQ(r.obtener({3, 0}).has_value(), c.se_lee);
            auto otra = escribir(r);
            ASSERT_TRUE(otra) << otra.error().texto();
            // The body is spelled just as the writer spells it, so this holds whether it is copied
            // or serialized again after passing through an object stream.
            EXPECT_NE(otra->find(cuerpo), std::string::npos);
        }
    }
}

// Un catálogo demasiado anidado no da un documento vacío: la carga falla y dice por qué.
TEST(Documento, CatalogoDemasiadoAnidadoFallaConSuMotivo) {
    const std::string s = prueba::armar_pdf_numerado(
        {{1, "<< /Type /Catalog /Pages 2 0 R /Hondo " + std::string(100000, '[') + std::string(100000, ']') + " >>"},
         {2, "<< /Type /Pages /Kids [] /Count 0 >>"}});
    auto d = cargar(s);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().texto(), "no se puede leer el catálogo del documento (/Root): objeto 1 0: anidamiento de "
                                 "arrays o diccionarios de más de 500 niveles");
}

namespace {

// Lo mismo añadido a dos documentos leídos de los mismos bytes; en el segundo, compactado.
struct ParCompacto {
    std::shared_ptr<const std::string> bytes;
    Documento a, b;
    // The order is relied upon: 0 is the form stream, 1 the annotation and 2 the loose name that
    // nothing refers to, which the test drops with pop_back after pruning.
    std::vector<IdObjeto> nuevos;
    IdObjeto extra;  // alcanzable y sin leer hasta el final
};

// Applies the same edits in the same order to both documents so that the object numbers coincide,
// which comparing bytes needs. Both diaries are still open on return, and the test closes them
// later.
ParCompacto par_compacto() {
    ParCompacto p;
    p.bytes = std::make_shared<const std::string>(prueba::pdf_paginas(2));
    p.a = *cargar(p.bytes);
    p.b = *cargar(p.bytes);
    for (Documento* d : {&p.a, &p.b}) {
        d->abrir_diario();
        // Taken before anything is added: it marks where the new objects begin, and compaction
        // only looks from there on.
        const uint32_t desde = d->numero_libre();
        Diccionario dic;
        dic.anadir("Type", Objeto::nombre("Annot"));
        // The values cover what could change on being written and read again: decimals, a
        // negative, bytes with a zero in the middle, parentheses and a backslash.
        dic.anadir("Rect", Objeto(Array{Objeto(0.5), Objeto(12.25), Objeto(int64_t{-3}), Objeto(100)}));
        dic.anadir("T", Objeto::hex(std::string("\xFE\xFF\0A", 4)));
        dic.anadir("Contents", Objeto::literal("(paréntesis) y \\ barra"));
        dic.anadir("P", Objeto(IdObjeto{4, 0}));
        dic.anadir("Open", Objeto(false));
        Flujo f(Diccionario{}, std::string());
        f.fijar_datos_planos(std::string(3000, 'q') + "BT (x) Tj ET");
        comprimir_flujo(f);
        IdObjeto forma = d->anadir(Objeto(std::move(f)));
        Diccionario ap;
        ap.anadir("N", Objeto(forma));
        dic.anadir("AP", Objeto(std::move(ap)));
        IdObjeto anot = d->anadir(Objeto(std::move(dic)));
        p.extra = d->anadir(Objeto(Array{Objeto(true), Objeto::literal("extra")}));
        d->trailer.fijar("Extra", Objeto(p.extra));
        IdObjeto suelto = d->anadir(Objeto::nombre("Suelto"));
        d->objeto_mut({4, 0})->como_diccionario()->fijar("Annots", Objeto(Array{Objeto(anot)}));
        if (d == &p.b) {
            // The form, the annotation, the extra array and the loose name. Page 4 was changed
            // too, but its number lies below the mark and it is not counted.
            EXPECT_EQ(d->compactar_nuevos(desde), 4u);
        }
        p.nuevos = {forma, anot, suelto};
    }
    return p;
}

bool analizado(const Documento& d, IdObjeto id) {
    // Looks at the table entry directly, because asking for the object through the document would
    // parse it and spoil the answer. The id must be in the table.
    return d.interno().tabla.nodo(id)->second.estado == Entrada::Leido;
}

}  // namespace

TEST(Documento, LoCompactadoSeEscribeComoLoAnalizadoYNoSeQuedaAnalizadoAlEscribir) {
    ParCompacto p = par_compacto();
    OpcionesEscritura alcanzables;
    alcanzables.solo_alcanzables = true;
    OpcionesEscritura cifrado;
    cifrado.cifrador = std::make_shared<CifradorXor>();
    for (const OpcionesEscritura* op : {&alcanzables, &cifrado}) {
        // These comparisons come before any read through objeto, which would leave the object
        // parsed and make the check on its state below meaningless.
        EXPECT_EQ(escribir_ok(p.b, *op), escribir_ok(p.a, *op));
        // La sección que confirma una edición y la diferencia con unos bytes firmados.
        for (IdObjeto id : p.nuevos) EXPECT_FALSE(analizado(p.b, id)) << id.numero;
    }
    EXPECT_EQ(escribir_ok(p.b), escribir_ok(p.a));
    auto fa = escribir_con_flujos_de_objetos(p.a), fb = escribir_con_flujos_de_objetos(p.b);
    ASSERT_TRUE(fa && fb);
    EXPECT_EQ(*fb, *fa);
    auto da = escribir_diferencia(p.a, Bytes(p.bytes, 0, p.bytes->size()));
    auto db = escribir_diferencia(p.b, Bytes(p.bytes, 0, p.bytes->size()));
    ASSERT_TRUE(da && db);
    EXPECT_EQ(db->bytes, da->bytes);
    // Podar recorre lo compactado sin quedárselo: el suelto no se alcanza.
    EXPECT_EQ(p.b.podar(), 1u);
    EXPECT_EQ(p.a.podar(), 1u);
    p.nuevos.pop_back();
    for (IdObjeto id : p.nuevos) EXPECT_FALSE(analizado(p.b, id)) << id.numero;

    // Se leen igual; lo que se cambia después deja de escribirse con los bytes compactados.
    for (IdObjeto id : p.nuevos) EXPECT_EQ(*p.b.objeto(id), *p.a.objeto(id)) << id.numero;
    for (Documento* d : {&p.a, &p.b})
        d->objeto_mut(p.nuevos[1])->como_diccionario()->fijar("Contents", Objeto::literal("otro"));
    EXPECT_EQ(escribir_ok(p.b, cifrado), escribir_ok(p.a, cifrado));
    EXPECT_EQ(escribir_ok(p.b), escribir_ok(p.a));

    // Confirmar, deshacer y rehacer con su sección incremental.
    Diario ca = p.a.cerrar_diario(), cb = p.b.cerrar_diario();
    auto sa = escribir_incremental(p.a, ca, p.bytes->size(), p.a.startxref());
    auto sb = escribir_incremental(p.b, cb, p.bytes->size(), p.b.startxref());
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sb->bytes, sa->bytes);
    EXPECT_EQ(p.b.paginas_cambiadas(cb), p.a.paginas_cambiadas(ca));
    // Lo compactado (la forma, leída; el extra, sin leer) pasa a leerse de la sección, que
    // sus objetos mantienen viva.
    {
        Bytes seccion(std::string(sb->bytes));
        // The form and the extra array. The annotation does not count, since its change of
        // /Contents put an end to its compacted bytes.
        EXPECT_EQ(sb->compactos.size(), 2u);
        p.b.recolocar_compactos(seccion, sb->compactos);
        for (IdObjeto id : {p.nuevos[0], p.extra})
            EXPECT_EQ(p.b.interno().tabla.nodo(id)->second.compacto, seccion.dueno()) << id.numero;
    }
    // The block has ended and its local Bytes is gone, so the read on the next line works only if
    // the relocated entry keeps the section alive.
    EXPECT_FALSE(analizado(p.b, p.extra));
    EXPECT_EQ(*p.b.objeto(p.extra), *p.a.objeto(p.extra));
    EXPECT_EQ(escribir_ok(p.b), escribir_ok(p.a));
    p.a.intercambiar(ca);
    p.b.intercambiar(cb);
    EXPECT_FALSE(p.b.existe(p.nuevos[0]));
    EXPECT_EQ(escribir_ok(p.b), escribir_ok(p.a));
    EXPECT_EQ(p.b.paginas_cambiadas(cb), p.a.paginas_cambiadas(ca));
    p.a.intercambiar(ca);
    p.b.intercambiar(cb);
    EXPECT_EQ(escribir_ok(p.b), escribir_ok(p.a));

    // Deshecho y materializado, el paso sirve para otro documento de los mismos bytes.
    p.a.intercambiar(ca);
    p.b.intercambiar(cb);
    p.b.materializar(cb);
    Documento c = *cargar(p.bytes);
    c.intercambiar(cb);
    p.a.intercambiar(ca);
    // Released before writing c: if the materialized diary still leaned on that document's data,
    // the comparison that follows would show it.
    p.b = Documento();
    EXPECT_EQ(escribir_ok(c), escribir_ok(p.a));
}

TEST(Documento, SoloSeCompactaLoNuevoQueVuelveALeerseIgual) {
    Documento d = cargar_ok(prueba::pdf_paginas(1));
    const uint32_t desde = d.numero_libre();
    // Un flujo dentro de un diccionario no se vuelve a leer como flujo.
    Diccionario dentro;
    dentro.anadir("F", Objeto(Flujo(Diccionario{}, std::string("x"))));
    IdObjeto raro = d.anadir(Objeto(std::move(dentro)));
    Objeto hondo(Array{});
    // Ends up with 101 nested arrays. The parser admits up to 500, but compaction still leaves
    // this one as it is.
    for (int i = 0; i < 100; ++i) hondo = Objeto(Array{std::move(hondo)});
    IdObjeto profundo = d.anadir(std::move(hondo));
    IdObjeto normal = d.anadir(Objeto(int64_t{7}));
    d.objeto_mut({3, 0});  // del archivo: se queda como está
    // Starting from 1 takes in the objects of the file as well, and even so only the plain number
    // is compacted: object 3 was read from the file and the other two new ones are rejected.
    EXPECT_EQ(d.compactar_nuevos(1), 1u);
    EXPECT_TRUE(analizado(d, raro));
    EXPECT_TRUE(analizado(d, profundo));
    EXPECT_FALSE(analizado(d, normal));
    EXPECT_EQ(d.objeto(normal)->como_entero(), 7);
    EXPECT_EQ(d.compactar_nuevos(desde), 0u);  // ya leído otra vez: no se vuelve a escribir
}
