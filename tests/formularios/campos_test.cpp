// Modelo de campos y listado: recorrido, herencia, tipos, valores y widgets.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "motor/formularios/campos.hpp"
#include "motor/formularios/rellenar.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;
using prueba::campo;
using prueba::listar;

namespace {

// Un formulario con un poco de todo: nombres anidados, un nodo con hijos de los dos tipos,
// un campo repetido en /Fields, casillas, opciones, listas, firmas y tipos desconocidos.
std::string formulario_variado() {
    return prueba::armar_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 4 0 R 9 0 R 10 0 R 12 0 R "
                "13 0 R 14 0 R 15 0 R 16 0 R (basura) 20 0 R] >> >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R 19 0 R] /Count 2 >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [6 0 R 8 0 R] >>",
        /* 4 */ "<< /T (a) /FT /Tx /Ff 4097 /TU (ayuda) /MaxLen 10 /Kids [6 0 R 7 0 R] >>",
        /* 5 */ "<< /T (c) /FT /Btn /V /Off /Kids [8 0 R] >>",
        /* 6 */ "<< /T (b) /Parent 4 0 R /V (hola) /Rect [100 200 50 150] /P 3 0 R >>",
        /* 7 */ "<< /Parent 4 0 R /Subtype /Widget /Rect [0 0 10] >>",
        /* 8 */ "<< /Parent 5 0 R /Subtype /Widget /AP << /N << /Off 17 0 R /Yes 17 0 R >> >> >>",
        /* 9 */ "<< /T (r) /FT /Btn /Ff 32768 /V /B /Kids [21 0 R 22 0 R 23 0 R] >>",
        /* 10 */ "<< /T (l) /FT /Ch /Ff 2097152 /Opt [[(1) (One)] (Two) [] [(3)]] /V [(a) (b)] /MaxLen 2.0 >>",
        /* 11 */ "null",
        /* 12 */ "<< /T (s) /FT /Sig /V << /Type /Sig >> >>",
        /* 13 */ "<< /T (s2) /FT /Sig /V null >>",
        /* 14 */ "<< /T (x) /FT /Foo >>",
        /* 15 */ "<< /FT /Tx /Ff 8192 /V (Off) >>",
        /* 16 */ "<< /T (k) /Kids [18 0 R] >>",
        /* 17 */ prueba::flujo("q Q"),
        /* 18 */ "<< /T /nombre /FT /Tx >>",
        /* 19 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
        /* 20 */ "<< /T (d) /FT /Btn /V /Yes /AP << /N << /Yes 17 0 R >> >> >>",
        /* 21 */ "<< /Parent 9 0 R /AP << /N << /A 17 0 R /Off 17 0 R >> >> >>",
        /* 22 */ "<< /Parent 9 0 R /AP << /N << /Off 17 0 R /A 17 0 R >> >> >>",
        /* 23 */ "<< /Parent 9 0 R /AP << /N << /B 17 0 R >> >> >>",
    });
}

}  // namespace

TEST(Campos, ListadoDeUnFormularioVariado) {
    Formulario f = listar(formulario_variado());
    std::vector<std::string> nombres;
    for (const auto& c : f.campos) nombres.push_back(c.nombre);
    // a.b antes que su padre a (que lleva solo su widget); el segundo 4 0 R no repite nada;
    // x (tipo desconocido) no sale; el campo sin /T se llama ""; el hijo con /T nombre, "k".
    EXPECT_EQ(nombres, (std::vector<std::string>{"a.b", "a", "c", "r", "l", "s", "s2", "", "k", "d"}));

    const Campo* ab = campo(f, "a.b");
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->tipo, TipoCampo::Texto);
    EXPECT_EQ(ab->valor, "hola");
    EXPECT_TRUE(ab->multilinea);
    EXPECT_TRUE(ab->solo_lectura);
    EXPECT_FALSE(ab->obligatorio);
    EXPECT_EQ(ab->max_len, 10);
    EXPECT_EQ(ab->info, "ayuda");
    ASSERT_EQ(ab->widgets.size(), 1u);
    EXPECT_EQ(ab->widgets[0], (WidgetCampo{0, {50, 150, 100, 200}, std::nullopt}));

    const Campo* a = campo(f, "a");
    ASSERT_TRUE(a);
    ASSERT_EQ(a->widgets.size(), 1u);
    // Sin /P: la página es la que lo lista en /Annots (la segunda); tres números dan ceros.
    EXPECT_EQ(a->widgets[0], (WidgetCampo{1, {0, 0, 0, 0}, std::nullopt}));

    const Campo* c = campo(f, "c");
    EXPECT_EQ(c->tipo, TipoCampo::Casilla);
    EXPECT_EQ(c->valor, std::nullopt);  // /V /Off
    EXPECT_EQ(c->opciones, std::vector<std::string>{"Yes"});
    EXPECT_EQ(c->widgets[0].estado_on, "Yes");
    EXPECT_EQ(campo(f, "d")->valor, "Yes");

    const Campo* r = campo(f, "r");
    EXPECT_EQ(r->tipo, TipoCampo::Opcion);
    EXPECT_EQ(r->valor, "B");
    EXPECT_EQ(r->opciones, (std::vector<std::string>{"A", "B"}));  // A, A, B: repetidos seguidos fuera

    const Campo* l = campo(f, "l");
    EXPECT_EQ(l->tipo, TipoCampo::Lista);
    EXPECT_EQ(l->opciones, (std::vector<std::string>{"1", "Two", "3"}));
    // Lo que se muestra: el segundo de un par, o el valor si no hay otro.
    EXPECT_EQ(l->etiquetas, (std::vector<std::string>{"One", "Two", "3"}));
    EXPECT_TRUE(l->seleccion_multiple);
    EXPECT_FALSE(campo(f, "r")->seleccion_multiple);
    EXPECT_TRUE(campo(f, "")->contrasena);
    EXPECT_FALSE(ab->contrasena);
    EXPECT_EQ(l->valor, "a\nb");
    EXPECT_EQ(l->max_len, std::nullopt);  // real, no entero
    ASSERT_EQ(l->widgets.size(), 1u);
    EXPECT_EQ(l->widgets[0].pagina, 0u);  // ninguna página lo lista

    EXPECT_TRUE(campo(f, "s")->firmado);
    EXPECT_FALSE(campo(f, "s2")->firmado);
    EXPECT_EQ(campo(f, "")->valor, "Off");  // un texto "Off" se queda
    EXPECT_FALSE(f.tiene_xfa);
}

TEST(Campos, OpcionesNoSeguidasSeConservan) {
    auto pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /T (r) /FT /Btn /Ff 32768 /Kids [5 0 R 6 0 R 7 0 R] >>",
        "<< /Parent 4 0 R /AP << /N << /A 1 0 R >> >> >>",
        "<< /Parent 4 0 R /AP << /N << /B 1 0 R >> >> >>",
        "<< /Parent 4 0 R /AP << /N << /A 1 0 R >> >> >>",
    });
    EXPECT_EQ(listar(pdf).campos.at(0).opciones, (std::vector<std::string>{"A", "B", "A"}));
}

TEST(Campos, BanderasXfa) {
    struct Caso {
        std::string formulario, catalogo;
        bool tiene, dinamico;
    };
    const Caso casos[] = {
        {"", "", false, false},
        {"/XFA 9 0 R", "/NeedsRendering true", true, true},
        {"", "/NeedsRendering true", false, false},
        {"/XFA []", "/NeedsRendering false", true, false},
        {"/XFA []", "", true, false},
        {"/XFA []", "/NeedsRendering 5 0 R", true, false},  // indirecto: no cuenta
    };
    for (const auto& c : casos) {
        auto pdf = prueba::armar_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] " + c.formulario + " >> " + c.catalogo + " >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
            "null",
            "true",
        });
        Formulario f = listar(pdf);
        EXPECT_EQ(f.tiene_xfa, c.tiene) << c.formulario << " " << c.catalogo;
        EXPECT_EQ(f.xfa_dinamico, c.dinamico) << c.formulario << " " << c.catalogo;
    }
    Formulario sin = listar(prueba::pdf_simple(1));
    EXPECT_TRUE(sin.campos.empty());
}

// Cadena de nodos con /T desde /Fields: el terminal sale a cualquier profundidad, con su
// nombre entero y su widget (un campo de firma así también tiene su botón en la página).
TEST(Campos, ArbolSinTopeDeProfundidad) {
    for (int profundidad : {33, 40, 20000}) {
        std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
        for (int i = 0; i <= profundidad; ++i) {
            std::string kids = i < profundidad ? " /Kids [" + std::to_string(5 + i) + " 0 R]"
                                               : " /FT /Sig /Subtype /Widget /Rect [10 20 110 60] /P 3 0 R";
            o.push_back("<< /T (n) " + kids + " >>");
        }
        Formulario f = listar(prueba::armar_pdf(o));
        ASSERT_EQ(f.campos.size(), 1u) << profundidad;
        EXPECT_EQ(f.campos[0].tipo, TipoCampo::Firma);
        EXPECT_EQ(f.campos[0].nombre.size(), (profundidad + 1) * 2 - 1u) << profundidad;
        ASSERT_EQ(f.campos[0].widgets.size(), 1u);
        EXPECT_EQ(f.campos[0].widgets[0].rect, (std::array<float, 4>{10, 20, 110, 60}));
    }
}

// /FT solo en el antecesor 63 se encuentra; en el 64 no. Un /Kids en ciclo termina.
TEST(Campos, HerenciaAcotadaYCiclos) {
    for (int antecesores : {63, 64}) {
        std::vector<std::string> o = {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
                                      "<< /T (f) /Parent 5 0 R >>"};
        for (int i = 1; i <= antecesores; ++i)
            o.push_back(i < antecesores ? "<< /Parent " + std::to_string(5 + i) + " 0 R >>" : "<< /FT /Tx >>");
        EXPECT_EQ(listar(prueba::armar_pdf(o)).campos.size(), antecesores == 63 ? 1u : 0u) << antecesores;
    }
    auto ciclo = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /T (p) /Kids [5 0 R] >>",
        "<< /T (q) /FT /Tx /Parent 5 0 R /Kids [4 0 R 6 0 R] >>",
        "<< /Subtype /Widget /Parent 5 0 R >>",
    });
    Formulario f = listar(ciclo);
    ASSERT_EQ(f.campos.size(), 1u);
    EXPECT_EQ(f.campos[0].nombre, "p.q");
}

TEST(Campos, DiccionarioDeFormularioDirectoPasaAObjeto) {
    auto doc = prueba::abrir_pdf(prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DA (/Helv 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
    }));
    auto id = diccionario_formulario(doc);
    ASSERT_TRUE(id && *id);
    EXPECT_EQ((*id)->numero, 4u);
    EXPECT_TRUE(doc.diccionario(**id)->contiene("DA"));
    EXPECT_EQ(doc.catalogo()->obtener("AcroForm")->como_referencia(), **id);
    auto otra = diccionario_formulario(doc);
    EXPECT_EQ(*otra, *id);
    auto sin = prueba::abrir_pdf(prueba::pdf_simple(1));
    EXPECT_EQ(*diccionario_formulario(sin), std::nullopt);
}

TEST(Campos, DatosQueNoSeLeenSonUnError) {
    auto r = listar_campos_pdf("esto no es un PDF");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().cadena().size(), 1u);  // el error del lector, sin contexto
}

namespace {

std::string tipo_pdftk(TipoCampo t) {
    switch (t) {
        case TipoCampo::Texto: return "Text";
        case TipoCampo::Combo:
        case TipoCampo::Lista: return "Choice";
        case TipoCampo::Firma: return "Signature";
        default: return "Button";
    }
}

const char* kFormulariosCorpus[] = {
    "qpdf_qpdf_field-types.pdf",      "qpdf_qpdf_sample-form.pdf",          "qpdf_qpdf_form-filled-by-acrobat.pdf",
    "qpdf_qpdf_need-appearances.pdf", "qpdf_qpdf_need-appearances-utf8.pdf", "qpdf_qpdf_fields-two-pages.pdf",
    "qpdf_qpdf_form-mod1.pdf",        "qpdf_qpdf_form-document-defaults.pdf", "qpdf_storage_form.pdf",
};

}  // namespace

// Nombres, tipos, valores, banderas y estados frente a pdftk; página de cada widget frente a qpdf.
TEST(Campos, ListadoComoPdftkYQpdf) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(BREVIAN_CORPUS, ec)) GTEST_SKIP() << "sin corpus en " << BREVIAN_CORPUS;
    int vistos = 0;
    for (const char* nombre : kFormulariosCorpus) {
        fs::path ruta = fs::path(BREVIAN_CORPUS) / nombre;
        if (!fs::exists(ruta)) continue;
        ++vistos;
        std::string bytes = prueba::leer_archivo(ruta.string());
        Formulario f = listar(bytes);
        auto ellos = prueba::campos_pdftk(bytes);
        ASSERT_FALSE(ellos.empty()) << nombre;
        prueba::Temporal t(bytes);
        auto j = nlohmann::json::parse(
            prueba::salida("qpdf --json --json-key=acroform '" + t.ruta.string() + "' 2>/dev/null"), nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << nombre;
        std::set<std::string> de_qpdf;
        for (const auto& w : j["acroform"]["fields"]) {
            de_qpdf.insert(w["fullname"].get<std::string>());
            const Campo* c = campo(f, w["fullname"].get<std::string>());
            ASSERT_TRUE(c) << nombre << ": " << w["fullname"];
            uint32_t pagina = w["pageposfrom1"].get<uint32_t>() - 1;
            bool hay = false;
            for (const auto& x : c->widgets) hay |= x.pagina == pagina;
            EXPECT_TRUE(hay) << nombre << ": " << c->nombre << " en la página " << pagina + 1;
        }

        std::map<std::string, const prueba::CampoPdftk*> por_nombre;
        for (const auto& e : ellos) por_nombre.emplace(e.nombre, &e);
        for (const Campo& c : f.campos) {
            EXPECT_TRUE(de_qpdf.count(c.nombre)) << nombre << ": " << c.nombre;
            auto it = por_nombre.find(c.nombre);
            // pdftk no lista el nodo que tiene a la vez hijos campo e hijos widget; qpdf sí.
            if (it == por_nombre.end()) continue;
            const auto& e = *it->second;
            EXPECT_EQ(tipo_pdftk(c.tipo), e.tipo) << nombre << ": " << c.nombre;
            EXPECT_EQ(c.solo_lectura, (e.banderas & 1) != 0) << c.nombre;
            EXPECT_EQ(c.obligatorio, (e.banderas & 2) != 0) << c.nombre;
            if (c.tipo == TipoCampo::Texto) {
                EXPECT_EQ(c.multilinea, (e.banderas & 4096) != 0) << c.nombre;
            }
            std::string suyo = e.valor.value_or("");
            // pdftk lee la marca UTF-8 EF BB BF de una cadena como tres letras PDFDocEncoding.
            if (suyo.starts_with("\xC3\xAF\xC2\xBB\xC2\xBF")) suyo.erase(0, 6);
            if (c.tipo == TipoCampo::Casilla || c.tipo == TipoCampo::Opcion) {
                if (suyo == "Off") suyo.clear();
                std::set<std::string> on(e.estados.begin(), e.estados.end());
                on.erase("Off");
                EXPECT_EQ(std::set<std::string>(c.opciones.begin(), c.opciones.end()), on) << c.nombre;
            }
            // pdftk escribe los saltos de línea de un valor como líneas aparte: solo la primera.
            std::string nuestro = c.valor.value_or("");
            EXPECT_EQ(nuestro.substr(0, nuestro.find('\n')), suyo) << nombre << ": " << c.nombre;
        }
        std::set<std::string> nuestros;
        for (const Campo& c : f.campos) nuestros.insert(c.nombre);
        for (const auto& e : ellos) EXPECT_TRUE(nuestros.count(e.nombre)) << nombre << ": falta " << e.nombre;
    }
    EXPECT_GT(vistos, 5);
}

// Botones de opción cuyo /Fields nombra los widgets y no a su padre (que tiene el /T): el
// nombre sale del padre, como con qpdf, y se rellenan por ese nombre. Un /Parent que no lo
// tiene entre sus /Kids no se sigue.
TEST(Campos, WidgetsEnFieldsTomanElNombreDelPadre) {
    const std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 8 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [5 0 R 6 0 R 8 0 R] >>",
        "<< /T (veg) /FT /Btn /Ff 49152 /V /Off /Kids [5 0 R 6 0 R] >>",
        "<< /Parent 4 0 R /Subtype /Widget /Rect [10 10 30 30] /P 3 0 R /AS /Off "
        "/AP << /N << /zanahoria 7 0 R /Off 7 0 R >> >> >>",
        "<< /Parent 4 0 R /Subtype /Widget /Rect [40 10 60 30] /P 3 0 R /AS /Off "
        "/AP << /N << /col 7 0 R /Off 7 0 R >> >> >>",
        prueba::flujo("0 g 0 0 20 20 re f"),
        "<< /T (suelto) /FT /Tx /Parent 9 0 R /Subtype /Widget /Rect [10 40 90 60] /P 3 0 R >>",
        "<< /T (ajeno) /Kids [] >>",
    });
    Formulario f = listar(pdf);
    ASSERT_EQ(f.campos.size(), 2u);
    EXPECT_EQ(f.campos[0].nombre, "veg");
    EXPECT_EQ(f.campos[0].tipo, TipoCampo::Opcion);
    EXPECT_EQ(f.campos[0].opciones, (std::vector<std::string>{"zanahoria", "col"}));
    ASSERT_EQ(f.campos[0].widgets.size(), 2u);
    EXPECT_EQ(f.campos[1].nombre, "suelto");

    prueba::Temporal t(pdf);
    auto j = nlohmann::json::parse(
        prueba::salida("qpdf --json --json-key=acroform '" + t.ruta.string() + "' 2>/dev/null"), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    int veg = 0;
    for (const auto& w : j["acroform"]["fields"]) veg += w["fullname"].get<std::string>() == "veg";
    EXPECT_EQ(veg, 2);  // qpdf da un nombre por widget

    auto relleno = rellenar_campos_pdf(pdf, {{"veg", "col"}});
    ASSERT_TRUE(relleno) << relleno.error().texto();
    Formulario g = listar(*relleno);
    ASSERT_TRUE(campo(g, "veg"));
    EXPECT_EQ(campo(g, "veg")->valor, "col");
}
