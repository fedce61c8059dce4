// Objetivo de libFuzzer para los lectores de XML (ver scripts/fuzz.sh): el lector por eventos,
// las anotaciones de un XFDF, los datos de formulario en XFDF y en JSON, y la importación de
// esos datos en un formulario pequeño.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "motor/anotaciones/xfdf.hpp"
#include "motor/comun/xml.hpp"
#include "motor/formularios/datos.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;

namespace {

struct Todo : motor::xml::Receptor {
    std::size_t n = 0;
    void inicio(std::string_view a, const std::vector<motor::xml::Atributo>& v) override { n += a.size() + v.size(); }
    void fin(std::string_view a, bool) override { n += a.size(); }
    void texto(std::string_view d) override { n += d.size(); }
};

// Un formulario de una página con dos campos de texto, uno dentro de otro.
const std::string& formulario() {
    static const std::string f = prueba::armar_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [6 0 R 7 0 R] >>", "<< >>",
         "<< /T (a) /FT /Tx /Kids [6 0 R 7 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (b) /Rect [10 10 90 30] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /T (c) /Rect [10 40 90 60] >>"});
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    Todo t;
    (void)motor::xml::leer(b, t);
    if (auto e = motor::leer_xfdf(b))
        for (const auto& x : *e) (void)x.anotacion.id.size();
    (void)motor::formularios::leer_xfdf_formulario(b);
    (void)motor::formularios::leer_json_formulario(b);
    (void)motor::formularios::importar_datos_formulario_pdf(formulario(), b);
    return 0;
}
