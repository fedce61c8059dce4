/*
 * Checks adding, listing, extracting and removing PDF attachments, and compares many results with
 * what the external pdfdetach program sees. The tests build small PDFs in memory, and an edit
 * hands back new bytes that feed the next call or check. Where the object structure matters, those
 * bytes are also loaded as a document and the name tree is inspected directly. Extra objects given
 * to a one-page PDF are numbered from 4, since catalog, page tree and page take 1 to 3, so the
 * references inside the test strings depend on the order of the list.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "motor/pdf/documento.hpp"
#include "motor/servicios/adjuntos.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "tests/servicios/armar.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

// Passed as the description when an attachment has none; such an entry is listed with no
// descripcion.
const std::optional<std::string> nada;

// A failed listing is recorded as a non-fatal failure and becomes an empty vector, so the calling
// test keeps running and its own size checks must catch it.
std::vector<Adjunto> listar(const std::string& pdf) {
    auto r = listar_adjuntos(pdf);
    EXPECT_TRUE(r) << (r ? "" : r.error().texto());
    return r ? *r : std::vector<Adjunto>{};
}

std::vector<std::string> nombres(const std::vector<Adjunto>& a) {
    std::vector<std::string> r;
    for (const auto& x : a) r.push_back(x.nombre);
    return r;
}

// Nombres según `pdfdetach -list`.
std::vector<std::string> pdfdetach_lista(const std::string& pdf) {
    auto ruta = prueba::guardar_temporal("adj.pdf", pdf);
    std::string s = prueba::ejecutar("pdfdetach -list '" + ruta + "' 2>/dev/null");
    std::vector<std::string> r;
    // Starting at the first newline skips the heading line with the count. For "1: a.txt" the
    // separator is at position 1, so the name starts at 3; only the first ": " splits, so a name
    // may contain another. A final newline ends the loop through i + 1 < s.size().
    std::size_t i = s.find('\n');
    while (i != std::string::npos && i + 1 < s.size()) {
        auto fin = s.find('\n', i + 1);
        std::string l = s.substr(i + 1, fin == std::string::npos ? std::string::npos : fin - i - 1);
        auto p = l.find(": ");
        if (p != std::string::npos) r.push_back(l.substr(p + 2));
        i = fin;
    }
    return r;
}

// pdfdetach ordena las entradas por su cuenta: se comparan como conjuntos.
std::vector<std::string> ordenados(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Datos de un adjunto según `pdfdetach -save`, buscándolo por nombre en su lista.
std::string pdfdetach_guardar(const std::string& pdf, const std::string& nombre) {
    auto lista = pdfdetach_lista(pdf);
    auto it = std::find(lista.begin(), lista.end(), nombre);
    if (it == lista.end()) return "<no está>";
    // pdfdetach numbers attachments from 1, so the position in its own list plus one is the
    // argument for -save. If two entries share a name, the first is taken.
    int n = static_cast<int>(it - lista.begin()) + 1;
    auto ruta = prueba::guardar_temporal("adj_s.pdf", pdf);
    auto salida = prueba::ruta_temporal("adj_s.bin");
    // The path is the same for each call in this process. Without the removal, a failed save would
    // read back the bytes of an earlier one; now it gives an empty string.
    std::remove(salida.c_str());
    prueba::ejecutar("pdfdetach -save " + std::to_string(n) + " -o '" + salida + "' '" + ruta +
                     "' 2>/dev/null");
    return prueba::leer_archivo(salida);
}

pdf::Documento cargar(const std::string& s) {
    auto d = pdf::cargar(s);
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
}

// Accepts Names either as a reference or as a direct dictionary, and gives null when the catalog
// has no such entry.
const pdf::Diccionario* nombres_de(const pdf::Documento& doc) {
    const pdf::Objeto* n = doc.catalogo()->obtener("Names");
    return n ? doc.diccionario(*n) : nullptr;
}

std::string binario() {
    std::string b;
    // The cast keeps the low byte: i = 1 gives 989, stored as 0xDD, and i = 0 gives a NUL. The
    // data therefore breaks any handling as C text. The largest product, 4999 * 7919, still fits
    // in an int.
    for (int i = 0; i < 5000; ++i) b.push_back(static_cast<char>((i * 7919) >> 3));
    return b;
}

}  // namespace

TEST(Adjuntos, AnadirYExtraerContraPdfdetach) {
    std::string original = prueba::pdf_simple(1);
    EXPECT_TRUE(listar(original).empty());

    std::string texto(20000, 'a');
    // Each addition works on the result of the previous one, so the final file also proves that
    // earlier attachments survive later edits.
    auto uno = anadir_adjunto(original, "notas.txt", texto, std::string("Mis notas"));
    ASSERT_TRUE(uno) << uno.error().texto();
    auto dos = anadir_adjunto(*uno, "Año.bin", binario(), nada);
    ASSERT_TRUE(dos);
    auto tres = anadir_adjunto(*dos, "diez.txt", "0123456789", nada);
    ASSERT_TRUE(tres);

    auto lista = listar(*tres);
    ASSERT_EQ(lista.size(), 3u);
    // Orden por la clave decodificada: Año.bin, diez.txt, notas.txt.
    EXPECT_EQ(nombres(lista), (std::vector<std::string>{"Año.bin", "diez.txt", "notas.txt"}));
    EXPECT_EQ(ordenados(pdfdetach_lista(*tres)), ordenados(nombres(lista)));
    EXPECT_EQ(lista[2].tamano, 20000u);
    EXPECT_EQ(lista[2].descripcion, std::optional<std::string>("Mis notas"));
    EXPECT_FALSE(lista[0].descripcion);
    // Comparing inside EXPECT_TRUE reports only true or false on a mismatch, instead of printing
    // thousands of binary bytes.
    EXPECT_TRUE(pdfdetach_guardar(*tres, "Año.bin") == binario());
    EXPECT_TRUE(pdfdetach_guardar(*tres, "notas.txt") == texto);
    EXPECT_EQ(pdfdetach_guardar(*tres, "diez.txt"), "0123456789");
    EXPECT_TRUE(datos_adjunto(*tres, "Año.bin").value_or("") == binario());
    EXPECT_EQ(datos_adjunto(*tres, "diez.txt").value_or(""), "0123456789");

    auto doc = cargar(*tres);
    const pdf::Diccionario* n = nombres_de(doc);
    ASSERT_TRUE(n);
    const pdf::Objeto* ef = n->obtener("EmbeddedFiles");
    ASSERT_TRUE(ef && ef->es_diccionario());
    const pdf::Array* arr = ef->como_diccionario()->obtener("Names")->como_array();
    // The array alternates key and file specification, so three attachments give six elements,
    // with keys at even positions and specifications at odd ones.
    ASSERT_TRUE(arr && arr->size() == 6);
    // The explicit length is needed because the literal contains NULs: two bytes of byte order
    // mark plus seven UTF-16BE units of two bytes make 16. Without it the string would end after
    // FE FF.
    EXPECT_EQ((*arr)[0].como_cadena()->bytes,
              std::string("\xFE\xFF\x00\x41\x00\xF1\x00\x6F\x00\x2E\x00\x62\x00\x69\x00\x6E", 16));
    EXPECT_FALSE(ef->como_diccionario()->contiene("Kids"));
    // Flujos: el texto largo va comprimido, el de 10 bytes no.
    auto filtro = [&](int i) {
        // Follows the path from file specification to EF to the stream under F. It also checks
        // that the stream records a Size in Params before telling whether it has a Filter.
        const pdf::Diccionario* espec = doc.diccionario((*arr)[i]);
        const pdf::Diccionario* e = doc.diccionario(*espec->obtener("EF"));
        const pdf::Diccionario* f = doc.diccionario(*e->obtener("F"));
        const pdf::Objeto* params = f->obtener("Params");
        EXPECT_TRUE(params && params->como_diccionario() &&
                    params->como_diccionario()->obtener("Size"));
        return f->contiene("Filter");
    };
    // Position 5 is the specification of notas.txt and 3 that of diez.txt, following the sorted
    // key order.
    EXPECT_TRUE(filtro(5));
    EXPECT_FALSE(filtro(3));
}

TEST(Adjuntos, SustituirMismaClaveYArchivoVacio) {
    auto uno = anadir_adjunto(prueba::pdf_simple(1), "informe.pdf", "viejo", nada);
    ASSERT_TRUE(uno);
    auto dos = anadir_adjunto(*uno, "informe.pdf", "contenido nuevo", nada);
    ASSERT_TRUE(dos);
    auto lista = listar(*dos);
    ASSERT_EQ(lista.size(), 1u);
    // "contenido nuevo" is 15 bytes long, so the size belongs to the replacement and not to the 5
    // bytes of "viejo".
    EXPECT_EQ(lista[0].tamano, 15u);
    // A raw search is meaningful because data this short is stored without a filter, as the
    // 10-byte case in the previous test shows.
    EXPECT_EQ(dos->find("viejo"), std::string::npos);  // el anterior se podó

    auto vacio = anadir_adjunto(*dos, "vacío", "", std::string(""));
    ASSERT_TRUE(vacio);
    lista = listar(*vacio);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[1].nombre, "vacío");
    EXPECT_EQ(lista[1].tamano, 0u);
    EXPECT_EQ(lista[1].descripcion, std::optional<std::string>(""));
    auto datos = datos_adjunto(*vacio, "vacío");
    // A zero-length attachment is a success with no bytes, unlike an entry without a stream, which
    // gives an error.
    ASSERT_TRUE(datos);
    EXPECT_TRUE(datos->empty());
}

TEST(Adjuntos, ArbolDeDosNivelesYPoda) {
    // 4: Names, 5: raíz con Kids, 6 y 7 hojas, 8-9 descriptores de archivo, 10-11 flujos.
    std::string original = prueba::pdf_simple(
        1, "/Names 4 0 R",
        {"<< /EmbeddedFiles 5 0 R >>", "<< /Kids [6 0 R 7 0 R] >>",
         "<< /Names [(z.txt) 8 0 R] /Limits [(z.txt) (z.txt)] >>",
         "<< /Names [(a.txt) 9 0 R] /Limits [(a.txt) (a.txt)] >>",
         "<< /Type /Filespec /F (z.txt) /EF << /F 10 0 R >> >>",
         "<< /Type /Filespec /UF (a.txt) /EF << /F 11 0 R >> >>",
         "<< /Type /EmbeddedFile /Length 4 >>\nstream\nzzzz\nendstream",
         "<< /Type /EmbeddedFile /Length 1 >>\nstream\na\nendstream"});
    // Listing follows the tree from left to right and does not sort: the leaf with z.txt comes
    // first under Kids. One specification has only F and the other only UF, and both names are
    // found.
    EXPECT_EQ(nombres(listar(original)), (std::vector<std::string>{"z.txt", "a.txt"}));
    EXPECT_EQ(ordenados(pdfdetach_lista(original)), (std::vector<std::string>{"a.txt", "z.txt"}));

    auto nuevo = anadir_adjunto(original, "m.txt", "mmm", nada);
    ASSERT_TRUE(nuevo);
    // Adding rebuilds the tree as a single sorted level, so the entries of both leaves now come
    // out in key order.
    EXPECT_EQ(nombres(listar(*nuevo)), (std::vector<std::string>{"a.txt", "m.txt", "z.txt"}));
    EXPECT_EQ(pdfdetach_lista(*nuevo), (std::vector<std::string>{"a.txt", "m.txt", "z.txt"}));
    EXPECT_EQ(pdfdetach_guardar(*nuevo, "z.txt"), "zzzz");
    EXPECT_EQ(pdfdetach_guardar(*nuevo, "m.txt"), "mmm");
    EXPECT_EQ(nuevo->find("Limits"), std::string::npos);
    auto doc = cargar(*nuevo);
    // The old root and leaf are pruned once nothing refers to them, while object 4, the Names
    // dictionary, keeps its number.
    EXPECT_FALSE(doc.existe({5, 0}));
    EXPECT_FALSE(doc.existe({6, 0}));
    EXPECT_TRUE(doc.existe({4, 0}));
}

TEST(Adjuntos, EliminarPorUfYVarios) {
    std::string original = prueba::pdf_simple(
        1, "/Names 4 0 R",
        {"<< /EmbeddedFiles << /Names [(clave) 5 0 R <FEFF0078002E0074> 6 0 R (x.t) 7 0 R "
         "(otro) 8 0 R] >> >>",
         "<< /Type /Filespec /UF (informe.pdf) /F (x) /EF << /F 9 0 R >> >>",
         "<< /Type /Filespec /F (distinto) >>",
         "<< /Type /Filespec >>",
         "<< /Type /Filespec /F (otro) /EF << /F 9 0 R >> >>",
         "<< /Length 3 >>\nstream\nabc\nendstream"});
    // The key of this entry is "clave"; it is matched by the UF name in its specification, which
    // also wins over F.
    auto sin_informe = eliminar_adjunto(original, "informe.pdf");
    ASSERT_TRUE(sin_informe) << sin_informe.error().texto();
    // Claves iguales al decodificar: primero la de bytes menores (la literal).
    EXPECT_EQ(nombres(listar(*sin_informe)), (std::vector<std::string>{"otro", "x.t", "distinto"}));
    // Casan las dos claves x.t (literal y UTF-16), aunque la segunda muestre "distinto".
    auto sin_xt = eliminar_adjunto(*sin_informe, "x.t");
    ASSERT_TRUE(sin_xt);
    EXPECT_EQ(nombres(listar(*sin_xt)), (std::vector<std::string>{"otro"}));

    // Matching is case-sensitive, and a name that matches nothing is an error rather than an
    // unchanged file.
    auto no = eliminar_adjunto(original, "Informe.pdf");
    ASSERT_FALSE(no);
    EXPECT_EQ(no.error().texto(), "no hay ningún adjunto llamado «Informe.pdf»");
    // Neither entry with the key x.t has an EF, so the name is found but there is no stream to
    // return.
    auto sin_datos = datos_adjunto(original, "x.t");
    ASSERT_FALSE(sin_datos);
    EXPECT_EQ(sin_datos.error().texto(), "el adjunto no tiene datos");
    EXPECT_EQ(datos_adjunto(original, "nadie").error().texto(),
              "no hay ningún adjunto llamado «nadie»");

    auto ultimo = eliminar_adjunto(*sin_xt, "otro");
    ASSERT_TRUE(ultimo);
    auto doc = cargar(*ultimo);
    const pdf::Diccionario* n = nombres_de(doc);
    ASSERT_TRUE(n);
    // Removing the last attachment drops the EmbeddedFiles entry instead of leaving an empty tree,
    // but the Names dictionary itself stays.
    EXPECT_FALSE(n->contiene("EmbeddedFiles"));
    EXPECT_TRUE(listar(*ultimo).empty());
    EXPECT_TRUE(pdfdetach_lista(*ultimo).empty());
}

TEST(Adjuntos, FiltrosIlegiblesYArbolesMalos) {
    std::string original = prueba::pdf_simple(
        1, "/Names << /EmbeddedFiles 4 0 R >>",
        {"<< /Kids [5 0 R 4 0 R 5 0 R] /Names [(roto.bin) 6 0 R 7 (impar)] >>",
         "<< /Kids [4 0 R] /Names [(valor.txt) /NoEsDiccionario] >>",
         "<< /F (roto.bin) /EF << /F 7 0 R >> >>",
         "<< /Filter /FlateDecode /Length 9 >>\nstream\nno es zip\nendstream"});
    auto lista = listar(original);
    // Nodes 4 and 5 point at each other and 5 is repeated, yet each contributes its names once.
    // The pair whose key is the number 7 is skipped, while valor.txt is listed although its value
    // is not a dictionary.
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(lista[0].nombre, "roto.bin");
    // The stream cannot be inflated, so the size is that of its 9 stored bytes, and extraction
    // returns those same bytes.
    EXPECT_EQ(lista[0].tamano, 9u);
    EXPECT_EQ(lista[1].nombre, "valor.txt");
    EXPECT_EQ(lista[1].tamano, 0u);
    EXPECT_EQ(datos_adjunto(original, "roto.bin").value_or(""), "no es zip");

    // Names directo en el catálogo: se copia a un objeto nuevo.
    auto nuevo = anadir_adjunto(original, "b.txt", "b", nada);
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    auto doc = cargar(*nuevo);
    EXPECT_TRUE(doc.catalogo()->obtener("Names")->es_referencia());
    EXPECT_EQ(nombres(listar(*nuevo)), (std::vector<std::string>{"b.txt", "roto.bin", "valor.txt"}));
}

TEST(Adjuntos, ArbolMuyHondo) {
    // 40 niveles de Kids: lo que pasa de 32 no se lista.
    std::vector<std::string> objs{"<< /EmbeddedFiles 5 0 R >>"};
    // Node i is object 5 + i and points to 6 + i, so the chain runs through objects 5 to 44 and
    // the last reference leads nowhere. Each level adds one name.
    for (int i = 0; i < 40; ++i)
        objs.push_back("<< /Names [(n" + std::to_string(i) + ") 1] /Kids [" +
                       std::to_string(6 + i) + " 0 R] >>");
    auto lista = listar(prueba::pdf_simple(1, "/Names 4 0 R", objs));
    // Levels 0 to 32 are read, which gives 33 names.
    EXPECT_EQ(lista.size(), 33u);
}
