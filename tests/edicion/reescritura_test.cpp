// Reescritura de un párrafo: cortes de línea, marco, alineación, subrayados y avisos.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/estilos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/documento.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// Cuatro párrafos: dos de una línea, uno con sangría de primera línea y una palabra suelta
// estrecha; abajo, una raya.
std::string pagina() {
    return pdf_de_postscript("reescritura", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 12 scalefont setfont
72 700 moveto (Primer parrafo de prueba) show
72 660 moveto (Segundo parrafo debajo) show
92 600 moveto (Sangria en la primera linea del parrafo que sigue) show
72 586 moveto (y la segunda linea empieza en el margen izquierdo) show
72 572 moveto (con una tercera linea para cerrar el marco.) show
300 500 moveto (Hi) show
newpath 72 300 moveto 300 300 lineto stroke
showpage
)");
}

struct Vista {
    std::vector<ParrafoTexto> parrafos;
    std::vector<TramoTexto> tramos;
};

Vista ver(const std::string& bytes) {
    auto doc = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(doc);
    auto pg = pdfium::Pagina::cargar(*doc, 0);
    EXPECT_TRUE(pg);
    Vista v;
    v.parrafos = parrafos_de_pagina(*pg).value_or(std::vector<ParrafoTexto>{});
    v.tramos = tramos_de_pagina(*pg).value_or(std::vector<TramoTexto>{});
    return v;
}

const TramoTexto* tramo_con(const Vista& v, std::string_view texto) {
    for (const auto& t : v.tramos)
        if (t.texto.find(texto) != std::string::npos) return &t;
    return nullptr;
}

TramoNuevo nuevo(std::string texto, float tam = 12) {
    TramoNuevo t;
    t.texto = std::move(texto);
    t.tam = tam;
    return t;
}

class Reescritura : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        fijar_entorno_fuentes();
        pagina_ = new std::string(pagina());
    }
    static void TearDownTestSuite() { delete pagina_; }
    static const std::string& base() { return *pagina_; }

    // El resto de los párrafos conserva su texto (el editado puede cambiar de sitio).
    static void resto_igual(const std::string& despues, std::size_t editado) {
        auto a = ver(base()), d = ver(despues);
        ASSERT_EQ(a.parrafos.size(), d.parrafos.size());
        std::multiset<std::string> quedan;
        for (const auto& p : d.parrafos) quedan.insert(cadena_de_parrafo(p));
        for (std::size_t i = 0; i < a.parrafos.size(); ++i) {
            if (i == editado) continue;
            EXPECT_TRUE(quedan.count(cadena_de_parrafo(a.parrafos[i]))) << cadena_de_parrafo(a.parrafos[i]);
        }
    }

private:
    static inline std::string* pagina_ = nullptr;
};

TEST_F(Reescritura, LaPaginaDePruebaTieneCuatroParrafos) {
    auto v = ver(base());
    ASSERT_EQ(v.parrafos.size(), 4u);
    EXPECT_EQ(v.parrafos[2].lineas.size(), 3u);
    EXPECT_NEAR(v.parrafos[2].sangria, 20, 0.5);
}

TEST_F(Reescritura, TramosDeUnParrafoPorSuIndice) {
    auto r = tramos_de_parrafo_pdf(prueba::pdfium(), base(), 0, 3);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(cadena_de_parrafo(r->first), "Hi");
    ASSERT_EQ(r->second.size(), 1u);
    EXPECT_EQ(r->second[0].texto, "Hi");
    EXPECT_EQ(r->second[0].modelo, r->first.lineas[0].tramos[0].indice_objeto);
    EXPECT_FLOAT_EQ(r->second[0].tam, 12);
    auto mal = tramos_de_parrafo_pdf(prueba::pdfium(), base(), 0, 4);
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(), "la página tiene 4 párrafos; no existe el 4");
    EXPECT_FALSE(tramos_de_parrafo_pdf(prueba::pdfium(), base(), 1, 0));
}

TEST_F(Reescritura, SaltosForzadosYLineasVacias) {
    OpcionesParrafo op;
    op.interlineado = 14;
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("uno\n\ndos")}, op);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.lineas_despues, 3u);
    auto v = ver(r->first);
    const TramoTexto *uno = tramo_con(v, "uno"), *dos = tramo_con(v, "dos");
    ASSERT_TRUE(uno && dos);
    EXPECT_NEAR(uno->y, 700, 0.1);
    EXPECT_NEAR(dos->y, 700 - 2 * 14, 0.1);
    EXPECT_NEAR(dos->x, 72, 0.1);
    // Un retorno de carro separa palabras pero no parte la línea; un salto final no añade línea.
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("uno\rdos\n")}, op);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.lineas_despues, 1u);
}

TEST_F(Reescritura, MarcoSangriaYAlineacion) {
    std::string texto = "palabras que llenan varias lineas del marco de este parrafo con sangria y margen";
    // A la izquierda: la sangría solo en la primera línea nueva.
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 2, {nuevo(texto)}, {});
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_GE(r->second.lineas_despues, 2u);
    resto_igual(r->first, 2);
    auto v = ver(r->first);
    const ParrafoTexto& p = v.parrafos[2];
    EXPECT_NEAR(p.lineas[0].izquierda, 92, 0.5);
    EXPECT_NEAR(p.lineas[1].izquierda, 72, 0.5);
    // Justificado: las líneas llenas acaban en el margen derecho; la última no se estira.
    OpcionesParrafo just;
    just.alineacion = Alineacion::Justificada;
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 2, {nuevo(texto)}, just);
    ASSERT_TRUE(r) << r.error().texto();
    v = ver(r->first);
    const ParrafoTexto& j = v.parrafos[2];
    float derecha = r->second.derecha;
    EXPECT_NEAR(j.lineas[0].derecha, derecha, 1.0);
    EXPECT_LT(j.lineas.back().derecha, derecha - 5);
    EXPECT_NEAR(j.lineas.back().izquierda, 72, 0.5);
    // Centrado: sin sangría, cada línea centrada en el marco.
    OpcionesParrafo centro;
    centro.alineacion = Alineacion::Centrada;
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 2, {nuevo(texto)}, centro);
    ASSERT_TRUE(r) << r.error().texto();
    v = ver(r->first);
    float mitad = (r->second.izquierda + r->second.derecha) / 2;
    for (const auto& l : v.parrafos[2].lineas) EXPECT_NEAR((l.izquierda + l.derecha) / 2, mitad, 1.0);
}

TEST_F(Reescritura, PalabraLargaYMarcoEstrecho) {
    // Un párrafo más estrecho que cuatro cuerpos se puede editar sin caja: el límite crece.
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 3, {nuevo("Hola y")}, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.lineas_despues, 1u);
    // Más allá de cuatro cuerpos sí se parte.
    auto r2 = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 3, {nuevo("Hola y adios")}, {});
    ASSERT_TRUE(r2) << r2.error().texto();
    EXPECT_EQ(r2->second.lineas_despues, 2u);
    resto_igual(r->first, 3);
    // Una palabra más ancha que la caja no se parte: ocupa su propia línea.
    OpcionesParrafo op;
    op.caja = CajaNueva(72, 100, 700.0f);
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("a Supercalifragilistico b")}, op);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->second.lineas_despues, 3u);
    auto v = ver(r->first);
    EXPECT_TRUE(tramo_con(v, "Supercalifragilistico"));
}

TEST_F(Reescritura, AvisosDeSolapeYFueraDePagina) {
    const std::string solapa = "la caja de texto nueva se solapa con otro texto de la página";
    const std::string fuera = "parte del texto queda fuera de la página";
    auto avisos = [](const Resultado<std::pair<std::string, ResultadoParrafo>>& r) {
        return r ? r->second.avisos : std::vector<std::string>{r.error().texto()};
    };
    // Caja movida encima del segundo párrafo.
    OpcionesParrafo encima;
    encima.caja = CajaNueva(72, 400, 662.0f);
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("Texto movido")}, encima);
    EXPECT_EQ(avisos(r), std::vector<std::string>{solapa});
    // En un hueco libre, ninguno.
    OpcionesParrafo libre;
    libre.caja = CajaNueva(72, 400, 400.0f);
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("Texto movido")}, libre);
    EXPECT_EQ(avisos(r), std::vector<std::string>{});
    // Al pie de la página: el aviso sale una vez aunque sean dos líneas.
    OpcionesParrafo pie;
    pie.caja = CajaNueva(72, 400, 5.0f);
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("una linea\notra linea")}, pie);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(avisos(r), std::vector<std::string>{fuera});
    resto_igual(r->first, 0);
}

TEST_F(Reescritura, TextoQueLlegaAlDeDebajo) {
    OpcionesParrafo op;
    op.interlineado = 14;
    op.recolocar = false;
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("uno\ndos\ntres\ncuatro")}, op);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.solapa_siguiente);
    EXPECT_FALSE(r->second.movido);
    // Con la primera base movida no cuenta, pase lo que pase debajo.
    op.caja = CajaNueva(72, 400, 690.0f);
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {nuevo("uno\ndos\ntres\ncuatro")}, op);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.movido);
    EXPECT_FALSE(r->second.solapa_siguiente);
}

TEST_F(Reescritura, ElModeloTieneQueSerTexto) {
    auto v = ver(base());
    std::set<uint64_t> textos;
    for (const auto& t : v.tramos) textos.insert(t.indice_objeto);
    uint64_t raya = 0;
    while (textos.count(raya)) ++raya;
    TramoNuevo t = nuevo("otro texto");
    t.modelo = raya;
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {t}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el modelo no es texto");
    t.modelo = 9999;
    r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {t}, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "la página no tiene el objeto 9999");
}

TEST_F(Reescritura, OpacidadDelColor) {
    TramoNuevo a = nuevo("medio transparente");
    a.color = {0, 0, 255, 128};
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {a, nuevo(" y opaco")}, {});
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = cargar_documento(r->first);
    ASSERT_TRUE(doc);
    auto rec = recursos_de_pagina(*doc, doc->paginas().at(1));
    ASSERT_TRUE(rec);
    const pdf::Diccionario* estados = doc->diccionario(*rec->obtener("ExtGState"));
    ASSERT_TRUE(estados);
    // Uno para la mitad y otro para volver a opaco.
    ASSERT_EQ(estados->size(), 2u);
    EXPECT_NEAR(doc->diccionario(*estados->obtener("BrvGSTexto1"))->obtener("ca")->como_numero().value_or(0), 0.502, 0.001);
    EXPECT_NEAR(doc->diccionario(*estados->obtener("BrvGSTexto2"))->obtener("ca")->como_numero().value_or(0), 1, 0.001);
    resto_igual(r->first, 0);
}

TEST(ReescrituraSinEspacio, CadaPalabraEnSuObjetoSiLaFuenteNoTieneEspacio) {
    fijar_entorno_fuentes();
    // Fuente incrustada en subconjunto que en la página no muestra ningún espacio.
    std::string bytes = pdf_de_postscript("sin-espacio", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/LiberationSans-Regular findfont 12 scalefont setfont
72 700 moveto (Hola) show 104 700 moveto (mundo) show
showpage
)");
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), bytes, 0, 0, {nuevo("mundo Hola")}, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_FALSE(r->second.sustituida);
    EXPECT_EQ(r->second.textos_nuevos, 2u);
    auto v = ver(r->first);
    ASSERT_EQ(v.parrafos.size(), 1u);
    EXPECT_EQ(cadena_de_parrafo(v.parrafos[0]), "mundo Hola");
    // Un carácter que la página no muestra: subconjunto sin él, sustituta con el motivo.
    r = editar_parrafo_rico_pdf(prueba::pdfium(), bytes, 0, 0, {nuevo("Hola mun!")}, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.sustituida);
    EXPECT_EQ(r->second.motivo.value_or(""), "la fuente incrustada (subconjunto) no contiene: !");
    EXPECT_EQ(r->second.textos_nuevos, 1u);
}

TEST(BarrasDeSubrayado, UnenLoSeguidoDelMismoColor) {
    std::vector<TramoNuevo> tramos(3);
    for (auto& t : tramos) t.tam = 10;
    tramos[1].color = {255, 0, 0, 255};
    tramos[2].tam = 20;
    std::vector<PiezaSubrayado> piezas = {
        {0, 30, 100, 0},   // palabra
        {30, 33, 100, 0},  // el espacio hasta la siguiente
        {33, 50, 100, 2},  // misma base y color, otro cuerpo: se une y toma el mayor
        {50.5f, 60, 100, 1},  // otro color: barra aparte
        {70, 70.05f, 100, 0},  // demasiado corta
        {0, 20, 80, 0},   // otra línea
    };
    auto r = barras_de_subrayado(piezas, tramos);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FLOAT_EQ(r[0].izquierda, 0);
    EXPECT_FLOAT_EQ(r[0].derecha, 50);
    // Centro 0,12 × 20 bajo la base; media altura max(0,05 × 20, 0,5) / 2.
    EXPECT_FLOAT_EQ(r[0].abajo, 100 - 2.4f - 0.5f);
    EXPECT_FLOAT_EQ(r[0].arriba, 100 - 2.4f + 0.5f);
    EXPECT_EQ(r[1].color, (std::array<uint8_t, 4>{255, 0, 0, 255}));
    // Cuerpo 10: grosor mínimo 0,5.
    EXPECT_FLOAT_EQ(r[2].arriba - r[2].abajo, 0.5f);
    EXPECT_FLOAT_EQ(r[2].abajo, 80 - 1.2f - 0.25f);
}

TEST_F(Reescritura, SubrayadoEntrePalabras) {
    TramoNuevo a = nuevo("dos palabras");
    a.subrayado = true;
    TramoNuevo b = nuevo(" y fin");
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), base(), 0, 0, {a, b}, {});
    ASSERT_TRUE(r) << r.error().texto();
    // Una barra de "dos" a "palabras", espacio incluido; nada bajo " y fin".
    ASSERT_EQ(r->second.subrayados.size(), 1u);
    auto v = ver(r->first);
    const TramoTexto* fin = tramo_con(v, "fin");
    ASSERT_TRUE(fin);
    const TramoTexto* dos = tramo_con(v, "dos palabras");
    ASSERT_TRUE(dos);
    EXPECT_NEAR(r->second.subrayados[0].derecha, dos->derecha, 0.5);
    EXPECT_LT(r->second.subrayados[0].derecha, fin->x - 2);
    EXPECT_NEAR(r->second.subrayados[0].izquierda, 72, 0.5);
    resto_igual(r->first, 0);
}

}  // namespace
