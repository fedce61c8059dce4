// Con el tesseract de verdad: una página española escaneada (solo imagen) sale con su texto,
// en su sitio, y se ve igual que antes.
#include <algorithm>
#include <sstream>

#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/paginas/imagenes.hpp"
#include "tests/ocr/comun.hpp"

namespace {

using namespace prueba;

const std::vector<std::string> kLineas = {
    "La pequeña niña comió ñoquis en Córdoba.",
    "El camión llegó tarde a la estación.",
    "¿Dónde está el pingüino? ¡Aquí, señor!",
    "Árboles, acción y corazón: año mágico.",
};

// Página con esas líneas en Helvetica de 16 puntos (WinAnsi), con los espacios entre palabras
// apretados (como en un texto justificado): el hueco es más estrecho que un espacio estirado
// con la palabra, que se montaría sobre la siguiente.
std::string pdf_fuente() {
    std::string c = "BT /F1 16 Tf 72 700 Td 22 TL -1.5 Tw\n";
    for (const auto& l : kLineas) c += brevian::motor::cadena_literal_pdf(brevian::motor::codificar_winansi(l)) + " '\n";
    c += "ET";
    return armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
                      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents 5 0 R >>",
                      flujo(c)});
}

// La misma página rasterizada a 300 ppp en gris y puesta como única imagen de una página.
std::string pdf_escaneado(const std::string& fuente) {
    Temporal t(fuente);
    fs::path base = fs::temp_directory_path() / ("brv_ocr_escaneo_" + std::to_string(getpid()));
    salida("pdftoppm -r 300 -gray -png -singlefile '" + t.ruta.string() + "' '" + base.string() + "'");
    std::string png = leer_archivo_prueba(base.string() + ".png");
    fs::remove(base.string() + ".png");
    EXPECT_FALSE(png.empty());
    auto r = brevian::motor::anadir_imagen_pdf(pdf_con_textos({""}), 0, png, {0, 0, 612, 792}, false);
    EXPECT_TRUE(r) << r.error().texto();
    return r ? *r : std::string();
}

std::string normalizada(std::string p) {
    std::string r;
    for (std::size_t i = 0; i < p.size();) {
        std::size_t antes = i;
        char32_t c = brevian::motor::utf8::siguiente(p, i);
        if (c == U'¿' || c == U'¡' || c == U'?' || c == U'!' || c == U'.' || c == U',' || c == U':') continue;
        r.append(p, antes, i - antes);
    }
    return r;
}

std::vector<Palabra> limpias(std::vector<Palabra> v) {
    std::vector<Palabra> r;
    for (auto& p : v) {
        p.texto = normalizada(p.texto);
        if (!p.texto.empty()) r.push_back(p);
    }
    return r;
}

TEST(TesseractReal, PaginaEspanolaEscaneada) {
    if (!fs::exists("/usr/bin/tesseract") || !fs::exists("/usr/share/tesseract-ocr/5/tessdata/spa.traineddata"))
        GTEST_SKIP() << "falta tesseract con el modelo spa (scripts/dependencias.sh)";
    Banco b;
    unsetenv("BREVIAN_TESSERACT");
    unsetenv("BREVIAN_TESSDATA");
    std::string fuente = pdf_fuente();
    auto origen = limpias(palabras_bbox(fuente));
    ASSERT_EQ(origen.size(), 26u);
    std::string escaneado = pdf_escaneado(fuente);
    ASSERT_EQ(texto_plano(escaneado).find_first_not_of(" \n\f"), std::string::npos);

    auto r = bo::reconocer_texto_pdf(motor_pdfium(), escaneado, bo::PeticionOcr{"spa", std::nullopt, 300, false});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(b.tmp_vacio());
    EXPECT_EQ(r->second.paginas_procesadas, (std::vector<uint64_t>{0}));
    EXPECT_GT(r->second.confianza_media, 80);
    ASSERT_TRUE(qpdf_correcto(r->first));

    // Las palabras de origen, en orden: se admite que falten o se lean mal 2 de 26.
    auto leidas = limpias(palabras_bbox(r->first));
    std::size_t j = 0, halladas = 0;
    std::ostringstream faltan;
    for (const auto& o : origen) {
        std::size_t k = j;
        while (k < leidas.size() && leidas[k].texto != o.texto && k < j + 3) ++k;
        if (k < leidas.size() && leidas[k].texto == o.texto) {
            ++halladas;
            // La caja de la palabra leída cae cerca de la de origen (la de origen lleva el avance
            // entero de la última letra; la leída acaba en la tinta).
            EXPECT_NEAR(leidas[k].x0, o.x0, 3) << o.texto;
            EXPECT_NEAR(leidas[k].x1, o.x1, 6) << o.texto;
            EXPECT_NEAR((leidas[k].y0 + leidas[k].y1) / 2, (o.y0 + o.y1) / 2, 4) << o.texto;
            j = k + 1;
        } else {
            faltan << o.texto << " ";
        }
    }
    EXPECT_GE(halladas, origen.size() - 2) << "no leídas: " << faltan.str() << "\n" << texto_plano(r->first);

    // Otros lectores ven las palabras separadas: pdftotext -raw da las líneas con sus
    // espacios (el que une dos palabras no se monta sobre la siguiente), y no junta dos
    // palabras de origen en una.
    {
        Temporal t(r->first);
        std::string raw = salida("pdftotext -raw '" + t.ruta.string() + "' -");
        std::vector<std::string> trozos;
        std::istringstream in(raw);
        for (std::string w; in >> w;)
            if (auto n = normalizada(w); !n.empty()) trozos.push_back(n);
        std::size_t enteras = 0;
        for (const auto& o : origen) enteras += std::count(trozos.begin(), trozos.end(), o.texto) > 0;
        EXPECT_GE(enteras, origen.size() - 2) << raw;
        for (std::size_t k = 0; k + 1 < origen.size(); ++k)
            EXPECT_EQ(std::count(trozos.begin(), trozos.end(), origen[k].texto + origen[k + 1].texto), 0) << raw;
        EXPECT_NE(raw.find("El camión llegó tarde a la estación"), std::string::npos) << raw;
    }

    // El texto es invisible: la página se ve igual.
    EXPECT_EQ(dibujar(escaneado).bgra, dibujar(r->first).bgra);

    // Sin la capa, no queda texto.
    auto sin = bo::quitar_texto_reconocido_pdf(r->first);
    ASSERT_TRUE(sin) << sin.error().texto();
    EXPECT_EQ(texto_plano(*sin).find_first_not_of(" \n\f"), std::string::npos);
    EXPECT_TRUE(qpdf_correcto(*sin));
}

}  // namespace
