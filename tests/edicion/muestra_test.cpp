// La sustituta genérica de un párrafo se elige con una muestra de su texto.
#include <gtest/gtest.h>

#include <cstdlib>

#include "motor/edicion/parrafo.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian::motor;
using namespace prueba;

// Runs one paragraph edit with the font trace switched on, captures what goes to standard error
// and checks each candidate line in it. The widths in those lines show that a sample of the
// paragraph's text took part in the choice.
TEST(MuestraSustituta, ElParrafoDaSuMuestraALaEleccionGenerica) {
    fijar_entorno_fuentes();
    // Una fuente sin familia conocida ni equivalente: solo quedan las genéricas.
    std::string ps_ = "%!PS\n<< /PageSize [612 792] >> setpagedevice\n/Palatino-Roman findfont 12 scalefont setfont\n"
                      "72 700 moveto " + ps("Texto de muestra en otra fuente") + " show\nshowpage\n";
    std::string pdf = pdf_de_postscript("muestra", ps_);
    ::setenv("BREVIAN_TRAZA_FUENTES", "1", 1);
    testing::internal::CaptureStderr();
    auto r = editar_parrafo_pdf(pdfium(), pdf, 0, 0, "Texto de muestra con ñandú y ¿qué más?", {});
    std::string traza = testing::internal::GetCapturedStderr();
    ::unsetenv("BREVIAN_TRAZA_FUENTES");
    // Asserted only after the capture is closed and the variable unset, so a failed edit leaves
    // neither behind for later tests.
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.sustituida);
    int lineas = 0;
    std::istringstream in(traza);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("  candidata ", 0) == 0) {
            ++lineas;
            // A zero original width would leave the candidates nothing to be compared with.
            EXPECT_EQ(l.find("(original 0.00 em)"), std::string::npos) << l;
            EXPECT_NE(l.find(": anchura Some("), std::string::npos) << l;
        }
    EXPECT_EQ(lineas, 3) << traza;
}
