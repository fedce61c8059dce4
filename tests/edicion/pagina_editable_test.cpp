// Fuente en vigor y cadenas de cada operador de texto de una página.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motor/edicion/analisis/pagina_editable.hpp"
#include "tests/edicion/hechura.hpp"

using namespace brevian;
using namespace brevian::motor;
using prueba::documento;

namespace {

// Builds small PDFs in memory and checks which font is in force, and which strings are shown, at
// each text operator of a page. The font helper returns a resource dictionary, with the fonts as
// indirect objects when it gets a document and written inline when it gets null. The table test
// flattens each result into one short string to compare with the expected one, and the last test
// adds a form XObject whose text must be left out.
pdf::Diccionario fuentes_helvetica(pdf::Documento* d, std::vector<std::string> nombres) {
    pdf::Diccionario fuentes;
    for (const auto& n : nombres) {
        pdf::Diccionario f;
        f.fijar("Type", pdf::Objeto::nombre("Font"));
        f.fijar("Subtype", pdf::Objeto::nombre("Type1"));
        f.fijar("BaseFont", pdf::Objeto::nombre("Helvetica"));
        fuentes.fijar(n, d ? pdf::Objeto(d->anadir(pdf::Objeto(std::move(f)))) : pdf::Objeto(std::move(f)));
    }
    pdf::Diccionario rec;
    rec.fijar("Font", pdf::Objeto(std::move(fuentes)));
    return rec;
}

// "F1:Hel,lo" por operación; "-" sin fuente.
std::string resumen(const PaginaEditable& p) {
    std::string s;
    // Both lists are read with the same index, so they must run in parallel, one entry per text
    // operator. An operator that shows no string still prints its font and a colon.
    for (std::size_t i = 0; i < p.fuentes_por_operacion.size(); ++i) {
        s += (i ? " " : "") + p.fuentes_por_operacion[i].value_or("-") + ":";
        for (std::size_t k = 0; k < p.cadenas_por_operacion[i].size(); ++k)
            s += (k ? "," : "") + p.cadenas_por_operacion[i][k];
    }
    return s;
}

TEST(PaginaEditable, FuenteEnVigorYCadenas) {
    struct Caso {
        std::vector<prueba::FlujoPrueba> flujos;
        std::string esperado;
    };
    // In the third row the array with two strings gives "Hel,lo" and loses its spacing number, the
    // array of numbers gives an empty entry, and the two quote operators give one entry each.
    std::vector<Caso> casos = {
        {{{"BT /F1 9 Tf (A) Tj ET q BT /F2 9 Tf (B) Tj ET Q BT (C) Tj ET"}}, "F1:A F2:B F1:C"},
        // Q sin q deja la fuente; Tf con un número deja sin fuente.
        {{{"BT /F1 9 Tf ET Q BT (A) Tj 3 9 Tf (B) Tj ET"}}, "F1:A -:B"},
        {{{"BT /F1 9 Tf [(Hel) -120 (lo)] TJ [1 2] TJ 1 2 (x) \" (y) ' ET"}}, "F1:Hel,lo F1: F1:x F1:y"},
        // El estado pasa de un flujo al siguiente.
        {{{"BT /F2 9 Tf"}, {"(A) Tj ET"}}, "F2:A"},
        // Un recurso que no existe también se anota.
        {{{"BT /Nada 9 Tf (A) Tj ET"}}, "Nada:A"},
        {{}, ""},
    };
    for (const auto& c : casos) {
        auto bytes = documento({c.flujos}, false, std::nullopt, fuentes_helvetica(nullptr, {"F1", "F2"}));
        auto p = pagina_editable_pdf(bytes, 1);
        ASSERT_TRUE(p) << p.error().texto();
        EXPECT_EQ(resumen(*p), c.esperado);
        // Fuentes heredadas del árbol de páginas, también sin /Contents.
        EXPECT_EQ(p->fuentes.size(), 2u);
        EXPECT_TRUE(p->fuentes.count("F1"));
        EXPECT_FALSE(p->fuentes.count("Nada"));
    }
    auto bytes = documento({{{"BT (A) Tj ET"}}});
    // Pages count from 1 here, so both 0 and 2 fall outside a document of one page.
    for (uint32_t n : {0u, 2u}) EXPECT_EQ(pagina_editable_pdf(bytes, n).error().texto(), "página inexistente");
    EXPECT_FALSE(pagina_editable_pdf("no es un pdf", 1));
}

TEST(PaginaEditable, ElTextoDeUnFormularioNoCuenta) {
    auto bytes = documento({{{"q /Fm1 Do Q"}}}, false, std::nullopt, std::nullopt,
                           [](pdf::Documento& d, pdf::Diccionario& pag) {
                               pdf::Flujo xo;
                               xo.fijar_datos_planos("BT /F1 9 Tf (dentro) Tj ET");
                               xo.dic.fijar("Type", pdf::Objeto::nombre("XObject"));
                               xo.dic.fijar("Subtype", pdf::Objeto::nombre("Form"));
                               xo.dic.fijar("BBox", pdf::Array{pdf::Objeto(0), pdf::Objeto(0), pdf::Objeto(100),
                                                               pdf::Objeto(100)});
                               // The form's font is F1 and the page's is F7, so a mix-up of the
                               // two resource dictionaries would show in the final checks.
                               xo.dic.fijar("Resources", pdf::Objeto(fuentes_helvetica(&d, {"F1"})));
                               pdf::Diccionario xs;
                               xs.fijar("Fm1", pdf::Objeto(d.anadir(pdf::Objeto(std::move(xo)))));
                               pdf::Diccionario rec = fuentes_helvetica(&d, {"F7"});
                               // Fonts and forms go into one dictionary because the page's
                               // Resources entry is set as a whole.
                               rec.fijar("XObject", pdf::Objeto(std::move(xs)));
                               pag.fijar("Resources", pdf::Objeto(std::move(rec)));
                           });
    auto p = pagina_editable_pdf(bytes, 1);
    ASSERT_TRUE(p) << p.error().texto();
    EXPECT_TRUE(p->fuentes_por_operacion.empty());
    EXPECT_EQ(p->fuentes.size(), 1u);
    EXPECT_TRUE(p->fuentes.count("F7"));
}

}  // namespace
