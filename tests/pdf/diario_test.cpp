// Diario de cambios del modelo de objetos y secciones incrementales escritas con él.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "motor/anotaciones/diario.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/segmentos.hpp"
#include "tests/pdf/comparar.hpp"
#include "tests/servicios/armar.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::pdf;
using prueba::mismos_objetos;

namespace {

Documento cargar_ok(std::string s) {
    auto d = cargar(std::make_shared<const std::string>(std::move(s)));
    EXPECT_TRUE(d) << (d ? "" : d.error().texto());
    return d ? std::move(*d) : Documento();
}

std::string escribir_ok(const Documento& d) {
    auto s = escribir(d);
    EXPECT_TRUE(s) << (s ? "" : s.error().texto());
    return s ? *s : std::string();
}

// Tres páginas (4 a 6) con un contenido común (3) y un objeto suelto (7).
std::string base_prueba() {
    return prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                        {2, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>"},
                        {3, "<< /Length 10 >>\nstream\nBT (x) ET\n\nendstream"},
                        {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"},
                        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"},
                        {6, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"},
                        {7, "(suelto)"}});
}

// Una edición de cada clase: cambia un objeto leído, fija uno sin leer, añade, quita y toca
// el trailer.
void editar(Documento& d) {
    d.objeto_mut({4, 0})->como_diccionario()->fijar("Rotate", Objeto(90));
    d.fijar({3, 0}, Objeto(Flujo(Diccionario{}, std::string("BT (otro) ET"))));
    IdObjeto nuevo = d.anadir(Diccionario{});
    d.objeto_mut(nuevo)->como_diccionario()->fijar("Title", Objeto::literal("nuevo"));
    d.quitar({7, 0});
    d.trailer.fijar("Info", Objeto(nuevo));
}

std::string qpdf_check(const std::string& bytes) {
    std::string ruta = prueba::guardar_temporal("check.pdf", bytes);
    int codigo = -1;
    std::string salida = prueba::ejecutar("qpdf --check '" + ruta + "' 2>&1", &codigo);
    return codigo == 0 ? std::string() : salida;
}

}  // namespace

TEST(Diario, IntercambiarDeshaceYRehaceYRevertirDejaTodoComoEstaba) {
    const std::string original = base_prueba();
    Documento d = cargar_ok(original);
    const std::string antes = escribir_ok(d);
    const uint32_t max_antes = d.max_id;

    d.abrir_diario();
    editar(d);
    Diario cambios = d.cerrar_diario();
    EXPECT_FALSE(d.diario_abierto());
    EXPECT_EQ(cambios.ids(), (std::vector<IdObjeto>{{3, 0}, {4, 0}, {7, 0}, {8, 0}}));
    EXPECT_TRUE(cambios.cambia_trailer());
    EXPECT_FALSE(cambios.cambia_cabecera());
    const std::string despues = escribir_ok(d);

    d.intercambiar(cambios);
    EXPECT_EQ(escribir_ok(d), antes);
    EXPECT_EQ(d.max_id, max_antes);
    EXPECT_FALSE(d.existe({8, 0}));
    EXPECT_TRUE(d.existe({7, 0}));
    d.intercambiar(cambios);
    EXPECT_EQ(escribir_ok(d), despues);

    // Revertir deja los bytes originales de lo que no cambia: la reescritura es la de antes.
    Documento r = cargar_ok(original);
    r.abrir_diario();
    editar(r);
    r.podar();
    r.revertir_diario();
    EXPECT_EQ(escribir_ok(r), antes);
    EXPECT_EQ(r.num_objetos(), 7u);
}

TEST(Diario, LoQueVuelveASuValorNoCuentaYConservaSusBytes) {
    // Un objeto escrito con espacios de más: tocarlo sin cambiarlo no lo reescribe.
    std::string s = prueba::armar_pdf_numerado({{1, "<<  /Type /Catalog   /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [] /Count 0 >>"},
                                 {3, "[1   2]"}});
    Documento d = cargar_ok(s);
    d.abrir_diario();
    d.objeto_mut({3, 0});
    Objeto* a = d.objeto_mut({1, 0});
    a->como_diccionario()->fijar("X", Objeto(1));
    a->como_diccionario()->quitar("X");
    IdObjeto n = d.anadir(Objeto(5));
    d.quitar(n);
    Diario c = d.cerrar_diario();
    EXPECT_TRUE(c.vacio());
    std::string out = escribir_ok(d);
    EXPECT_NE(out.find("[1   2]"), std::string::npos);
    EXPECT_NE(out.find("<<  /Type /Catalog   /Pages 2 0 R >>"), std::string::npos);
}

TEST(Diario, OperacionDentroDeUnaEdicionDeshaceSoloLoSuyoOLoPasaALaEdicion) {
    auto fijar_giro = [](Documento& d, uint32_t pagina, int grados) {
        d.objeto_mut({pagina, 0})->como_diccionario()->fijar("Rotate", Objeto(grados));
    };
    Documento d = cargar_ok(base_prueba());
    const std::string antes = escribir_ok(d);
    {
        motor::Diario op(d);  // sola: sin confirmar, nada queda
        editar(d);
    }
    EXPECT_FALSE(d.diario_abierto());
    EXPECT_EQ(escribir_ok(d), antes);

    d.abrir_diario();
    fijar_giro(d, 4, 90);
    const std::string girada = escribir_ok(d);
    {
        motor::Diario op(d);  // falla: toca lo de la edición y más, y no se confirma
        fijar_giro(d, 4, 180);
        fijar_giro(d, 5, 270);
        d.anadir(Objeto(1));
    }
    ASSERT_TRUE(d.diario_abierto());
    EXPECT_EQ(escribir_ok(d), girada);
    {
        motor::Diario op(d);
        fijar_giro(d, 4, 180);
        fijar_giro(d, 5, 270);
        d.quitar({7, 0});
        op.confirmar();
    }
    ASSERT_TRUE(d.diario_abierto());
    Diario c = d.cerrar_diario();
    EXPECT_EQ(c.ids(), (std::vector<IdObjeto>{{4, 0}, {5, 0}, {7, 0}}));
    d.intercambiar(c);
    EXPECT_EQ(escribir_ok(d), antes);

    // Confirmada, la operación ya no toca el documento: se puede devolver antes de la guarda.
    auto girado = [&]() -> std::optional<Documento> {  // sin NRVO: x se mueve
        Documento x = cargar_ok(base_prueba());
        motor::Diario op(x);
        fijar_giro(x, 6, 90);
        op.confirmar();
        return x;
    };
    Documento g = std::move(*girado());
    EXPECT_FALSE(g.diario_abierto());
    EXPECT_NE(escribir_ok(g).find("/Rotate 90"), std::string::npos);
}

TEST(Diario, MaterializadoSirveParaOtroDocumentoConLosMismosBytes) {
    std::string original = base_prueba();
    Documento d = cargar_ok(original);
    d.abrir_diario();
    d.fijar({3, 0}, Objeto(Flujo(Diccionario{}, std::string("BT (b) ET"))));
    d.objeto_mut({4, 0})->como_diccionario()->fijar("Rotate", Objeto(180));
    Diario c = d.cerrar_diario();
    const std::string editado = escribir_ok(d);
    d.materializar(c);
    // Otro documento con los bytes de después, y el primero se suelta: deshacer con el
    // diario materializado da lo de antes.
    Documento otro = cargar_ok(editado);
    d = Documento();
    otro.intercambiar(c);
    mismos_objetos(otro, cargar_ok(original));
}

// Secciones seguidas, en las dos formas de referencias cruzadas: releído desde cero, el
// archivo da los mismos objetos que el documento en memoria, PDFium aparte.
TEST(Incremental, SeccionesSeguidasEnLasDosFormasReleenLoMismo) {
    for (FormaXref forma : {FormaXref::Clasica, FormaXref::Flujo}) {
        SCOPED_TRACE(forma == FormaXref::Clasica ? "clásica" : "flujo");
        std::string base = base_prueba();
        if (forma == FormaXref::Flujo) {
            auto comp = escribir_con_flujos_de_objetos(cargar_ok(base));
            ASSERT_TRUE(comp);
            base = *comp;
        }
        Documento d = cargar_ok(base);
        ASSERT_EQ(d.forma_xref, forma);
        ASSERT_TRUE(d.xref_integra());
        Segmentos seg{Bytes(base)};
        uint64_t xref = d.startxref();
        const std::vector<std::function<void(Documento&)>> ediciones = {
            editar,
            [](Documento& x) { x.objeto_mut({5, 0})->como_diccionario()->fijar("Rotate", Objeto(270)); },
            [](Documento& x) {
                // Quitar una página del árbol y podar lo que queda suelto.
                Objeto* raiz = x.objeto_mut({2, 0});
                raiz->como_diccionario()->fijar("Kids", Objeto(Array{Objeto(IdObjeto{4, 0}), Objeto(IdObjeto{5, 0})}));
                raiz->como_diccionario()->fijar("Count", Objeto(2));
                x.podar();
            },
            // Un número quitado vuelve con la generación siguiente.
            [](Documento& x) { x.fijar({6, 1}, Objeto(Diccionario{})); },
        };
        for (std::size_t i = 0; i < ediciones.size(); ++i) {
            SCOPED_TRACE(i);
            d.abrir_diario();
            ediciones[i](d);
            Diario c = d.cerrar_diario();
            auto sec = escribir_incremental(d, c, seg.size(), xref, !seg.acaba_en_linea());
            ASSERT_TRUE(sec) << sec.error().texto();
            if (sec->num_xref) d.max_id = sec->num_xref;
            seg = seg.con(Bytes(sec->bytes));
            xref = sec->startxref;
            const std::string todo = seg.concatenar();
            // La sección no toca nada de lo anterior.
            EXPECT_EQ(todo.substr(0, base.size()), base);
            Documento r = cargar_ok(todo);
            EXPECT_EQ(r.forma_xref, forma);
            EXPECT_TRUE(r.xref_integra());
            mismos_objetos(d, r);
            EXPECT_EQ(qpdf_check(todo), "");
            // Releído, sigue admitiendo otra sección.
            EXPECT_EQ(r.startxref(), xref);
        }
    }
}

TEST(Incremental, SinCambiosEsSoloReferencias) {
    std::string base = prueba::pdf_paginas(1);
    Documento d = cargar_ok(base);
    d.abrir_diario();
    Diario c = d.cerrar_diario();
    auto sec = escribir_incremental(d, c, base.size(), d.startxref());
    ASSERT_TRUE(sec);
    EXPECT_EQ(sec->bytes.find(" obj"), std::string::npos);
    Documento r = cargar_ok(base + sec->bytes);
    mismos_objetos(d, r);
}

TEST(Incremental, ArchivosQueHayQueReescribirEnteros) {
    std::string base = prueba::pdf_paginas(2);
    EXPECT_TRUE(cargar_ok(base).xref_integra());
    // Basura delante de la cabecera, tabla destrozada, desplazamiento que no lleva al objeto.
    EXPECT_FALSE(cargar_ok("basura\n" + base).xref_integra());
    std::string rota = base;
    rota.replace(rota.find("xref\n"), 4, "xrez");
    EXPECT_FALSE(cargar_ok(rota).xref_integra());
    // La entrada del objeto 2 apunta dos bytes más allá.
    std::string corrida = base;
    std::size_t tabla = corrida.find("xref\n0 ");
    std::size_t linea = tabla;
    for (int i = 0; i < 4; ++i) linea = corrida.find('\n', linea) + 1;  // xref, 0 N, 0, 1
    std::size_t off = std::stoul(corrida.substr(linea, 10)) + 2;
    char nueva[11];
    std::snprintf(nueva, sizeof nueva, "%010zu", off);
    corrida.replace(linea, 10, nueva);
    Documento c = cargar_ok(corrida);
    EXPECT_TRUE(c.xref_integra());
    ASSERT_TRUE(c.objeto({2, 0}));  // se encuentra buscándolo
    EXPECT_FALSE(c.xref_integra());
}

TEST(Segmentos, RecortarYLeerPorBloques) {
    Segmentos s(Bytes(std::string("abcdef")));
    s = s.con(Bytes(std::string("ghi"))).con(Bytes(std::string("jklmn")));
    EXPECT_EQ(s.size(), 14u);
    EXPECT_EQ(s.concatenar(), "abcdefghijklmn");
    char buf[8] = {};
    EXPECT_EQ(s.leer(4, buf, 7), 7u);
    EXPECT_EQ(std::string(buf, 7), "efghijk");
    EXPECT_EQ(s.leer(12, buf, 8), 2u);
    EXPECT_EQ(s.leer(14, buf, 1), 0u);
    EXPECT_EQ(s.recortado(9).concatenar(), "abcdefghi");
    EXPECT_EQ(s.recortado(9).trozos().size(), 2u);
    EXPECT_EQ(s.recortado(4).concatenar(), "abcd");
    EXPECT_TRUE(s.recortado(0).empty());
    EXPECT_FALSE(s.acaba_en_linea());
}
