// Exportación de un documento de Word pasado a PDF por LibreOffice, comprobada desde fuera:
// unzip, xmllint, LibreOffice, python-docx y openpyxl.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <sstream>

#include "motor/comun/imagen.hpp"
#include "motor/oficina/exportar.hpp"
#include "motor/servicios/exportar.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/hechura.hpp"
#include "tests/motor/carpeta_compartida.hpp"
#include "tests/oficina/paquete.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;
using namespace prueba;

namespace {

const fs::path kAqui = fs::path(BREVIAN_FUENTE) / "tests/oficina_externa";

// NOMBRE.docx hecho por un guion de python-docx (con esos argumentos, según la carpeta) y su
// PDF de LibreOffice, una sola vez para todos los procesos.
fs::path con_pdf_de_libreoffice(const std::string& prefijo, const fs::path& guion,
                                const std::function<std::string(const fs::path&)>& argumentos, const std::string& nombre) {
    return carpeta_compartida(prefijo, huella(leer(guion)), [&](const fs::path& d) {
        auto [rc1, o1] = ejecutar("/usr/bin/python3 " + guion.string() + " " + argumentos(d));
        EXPECT_EQ(rc1, 0) << o1;
        auto [rc2, o2] = ejecutar(orden_libreoffice_pdf(d, nombre + ".docx"));
        EXPECT_EQ(rc2, 0) << o2;
        return rc1 == 0 && rc2 == 0 && fs::exists(d / (nombre + ".pdf"));
    });
}

const fs::path& fuente() {
    static fs::path dir = con_pdf_de_libreoffice(
        "brevian-oficina", kAqui / "fuente.py", [](const fs::path& d) { return d.string(); }, "fuente");
    return dir;
}

// Cada formato exportado del PDF fuente, escrito en la carpeta de este proceso.
fs::path exportado(FormatoOficina f, const char* ext, const std::string& pdf = "") {
    std::string datos = pdf.empty() ? leer(fuente() / "fuente.pdf") : pdf;
    auto r = exportar(f, prueba::pdfium(), std::make_shared<const std::string>(datos), std::nullopt, OpcionesModelo{});
    EXPECT_TRUE(r) << r.error().texto();
    fs::path p = carpeta_temporal() / ((pdf.empty() ? "salida." : "tabla.") + std::string(ext));
    escribir(p, r.value_or(""));
    return p;
}

// LibreOffice convierte los archivos con un perfil propio de esta llamada. Con -k: a veces
// oosplash sigue vivo tras el TERM que ya ha matado a soffice.bin y timeout esperaría sin fin.
void convertir(const std::vector<fs::path>& archivos, const std::string& filtro, const fs::path& salida) {
    fs::path perfil = carpeta_temporal() / ("lo-" + std::to_string(huella(filtro + salida.string())));
    std::string orden = "HOME=" + carpeta_temporal().string() + " timeout -k 10 300 soffice --headless --norestore "
                        "-env:UserInstallation=file://" + perfil.string() + " --convert-to '" + filtro + "' --outdir " +
                        salida.string();
    for (const auto& a : archivos) orden += " " + a.string();
    auto [rc, o] = ejecutar(orden);
    EXPECT_EQ(rc, 0) << o;
    std::error_code ec;
    fs::remove_all(perfil, ec);
}

// El DOCX de un PDF vuelto a PDF por LibreOffice, en la carpeta NOMBRE de este proceso.
fs::path docx_de_vuelta(const std::string& pdf, const std::string& nombre) {
    fs::path docx = exportado(FormatoOficina::Docx, "docx", pdf);
    fs::path vuelta = carpeta_temporal() / nombre;
    fs::create_directories(vuelta);
    convertir({docx}, "pdf", vuelta);
    return vuelta / "tabla.pdf";
}

// El texto de un PDF según pdftotext, que separa las páginas con \f.
std::string texto_de_pdf(const fs::path& p) {
    auto [rc, t] = ejecutar("pdftotext -enc UTF-8 " + p.string() + " -");
    EXPECT_EQ(rc, 0) << t;
    return t;
}

// Las dos primeras palabras de cada página (sin viñetas: la de LibreOffice es de la fuente
// Symbol).
std::vector<std::string> comienzos(const fs::path& p) {
    std::string t = texto_de_pdf(p);
    std::vector<std::string> v;
    const std::regex palabra(R"([[:alnum:]][^ \n\f]*)");
    for (std::size_t a = 0; a < t.size();) {
        std::size_t z = std::min(t.find('\f', a), t.size());
        std::string pagina = t.substr(a, z - a), primeras;
        auto it = std::sregex_iterator(pagina.begin(), pagina.end(), palabra);
        for (int n = 0; n < 2 && it != std::sregex_iterator(); ++n, ++it) primeras += (n ? " " : "") + it->str();
        v.push_back(primeras);
        a = z + 1;
    }
    return v;
}

std::string normalizado(const std::string& t) {
    std::string r;
    for (char c : t) {
        bool blanco = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
        if (blanco) {
            if (!r.empty() && r.back() != ' ') r += ' ';
        } else {
            r += c;
        }
    }
    return r;
}

// Las frases aparecen en el texto y en este orden.
::testing::AssertionResult en_orden(const std::string& texto, const std::vector<std::string>& frases) {
    std::string t = normalizado(texto);
    std::size_t desde = 0;
    for (const auto& f : frases) {
        auto k = t.find(f, desde);
        if (k == std::string::npos) return ::testing::AssertionFailure() << "falta «" << f << "» (o fuera de orden) en:\n" << t;
        desde = k + f.size();
    }
    return ::testing::AssertionSuccess();
}

const std::vector<std::string> kFrases = {"Resumen anual de actividad", "Objetivos del ejercicio",
                                          "Reducir los plazos de entrega", "Pasos previstos", "Revisar los contratos vigentes",
                                          "Departamento", "Lucía Gómez", "La primera nota de campo", "La sexta nota de campo",
                                          "Cuentas del ejercicio", "1.234,56 €", "15/01/2024", "Las cifras se expresan"};

}  // namespace

TEST(OficinaExterna, PaquetesYPartesBienFormados) {
    for (auto [f, ext] : {std::pair{FormatoOficina::Docx, "docx"}, {FormatoOficina::Xlsx, "xlsx"}, {FormatoOficina::Pptx, "pptx"}}) {
        fs::path p = exportado(f, ext);
        auto [rc, o] = ejecutar("unzip -t " + p.string());
        EXPECT_EQ(rc, 0) << o;
        fs::path dir = carpeta_temporal() / (std::string("partes-") + ext);
        fs::create_directories(dir);
        auto [rc2, o2] = ejecutar("cd " + dir.string() + " && unzip -oq " + p.string());
        ASSERT_EQ(rc2, 0) << o2;
        std::size_t partes = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.path().extension() != ".xml" && e.path().extension() != ".rels") continue;
            ++partes;
            auto [rc3, o3] = ejecutar("xmllint --noout '" + e.path().string() + "'");
            EXPECT_EQ(rc3, 0) << e.path() << "\n" << o3;
        }
        EXPECT_GE(partes, 8u) << ext;
    }
    // El analizador HTML de libxml2 no conoce las etiquetas de HTML5; cualquier otro aviso falla.
    fs::path h = exportado(FormatoOficina::Html, "html");
    auto [rc, o] = ejecutar("xmllint --html --noout " + h.string() + " 2>&1 | grep 'error' | grep -vE 'Tag (section|header|footer) invalid'");
    EXPECT_EQ(o, "");
}

TEST(OficinaExterna, WordConPythonDocx) {
    auto [rc, o] = ejecutar("/usr/bin/python3 " + (kAqui / "comprobar.py").string() + " docx " +
                            exportado(FormatoOficina::Docx, "docx").string());
    EXPECT_EQ(rc, 0) << o;
}

TEST(OficinaExterna, HojaConOpenpyxlYLibreOffice) {
    fs::path x = exportado(FormatoOficina::Xlsx, "xlsx");
    auto [rc, o] = ejecutar("/usr/bin/python3 " + (kAqui / "comprobar.py").string() + " xlsx " + x.string());
    EXPECT_EQ(rc, 0) << o;
    // CSV en UTF-8 de la primera hoja.
    fs::path csv = carpeta_temporal() / "csv";
    fs::create_directories(csv);
    convertir({x}, "csv:Text - txt - csv (StarCalc):44,34,76,1", csv);
    std::string t = leer(csv / "salida.csv");
    std::erase(t, '"');
    EXPECT_TRUE(en_orden(t, {"Departamento,Responsable,Estado", "Ventas,Lucía Gómez,Activo", "Logística unificada"})) << t;
}

TEST(OficinaExterna, LibreOfficeAbreLosDocumentos) {
    std::vector<fs::path> textos{exportado(FormatoOficina::Docx, "docx"), exportado(FormatoOficina::Rtf, "rtf"),
                                 exportado(FormatoOficina::Html, "html")};
    fs::path txt = carpeta_temporal() / "txt";
    fs::create_directories(txt);
    convertir(textos, "txt:Text (encoded):UTF8", txt);
    for (const auto& f : textos) EXPECT_TRUE(en_orden(leer(txt / (f.stem().string() + ".txt")), kFrases)) << f;

    // Word y PowerPoint a PDF: el texto de las páginas y de los cuadros de las diapositivas.
    for (auto [f, ext] : {std::pair{FormatoOficina::Docx, "docx"}, {FormatoOficina::Pptx, "pptx"}}) {
        fs::path dir = carpeta_temporal() / (std::string("pdf-") + ext);
        fs::create_directories(dir);
        convertir({exportado(f, ext)}, "pdf", dir);
        auto [rc, o] = ejecutar("pdftotext -enc UTF-8 " + (dir / "salida.pdf").string() + " -");
        EXPECT_EQ(rc, 0) << o;
        EXPECT_TRUE(en_orden(o, {"Resumen anual de actividad", "Lucía Gómez", "Cuentas del ejercicio", "1.234,56"})) << ext;
    }
}

TEST(OficinaExterna, DiapositivasConCuadrosDeTextoYFondoSinTexto) {
    fs::path pptx = exportado(FormatoOficina::Pptx, "pptx");
    auto p = partes(leer(pptx));
    std::string diapositivas;
    for (int n = 1; p.count("ppt/slides/slide" + std::to_string(n) + ".xml"); ++n) {
        const std::string& s = p["ppt/slides/slide" + std::to_string(n) + ".xml"];
        EXPECT_NE(s.find("<p:cSld><p:bg><p:bgPr><a:blipFill"), std::string::npos);
        for (std::size_t k = s.find("<a:t>"); k != std::string::npos; k = s.find("<a:t>", k + 1))
            diapositivas += s.substr(k + 5, s.find("</a:t>", k) - k - 5) + " ";
    }
    EXPECT_TRUE(en_orden(diapositivas, {"Resumen anual de actividad", "Reducir los plazos de entrega", "Lucía Gómez",
                                        "La primera nota de campo", "Cuentas del ejercicio", "15/01/2024"}));
    // La página 1 dibujada por poppler y el fondo de la diapositiva 1, a 150 ppp: donde hay
    // palabras el original es oscuro y el fondo no; las reglas de la tabla siguen en el fondo.
    fs::path png = carpeta_temporal() / "original";
    auto [rc, o] = ejecutar("pdftoppm -r 150 -f 1 -l 1 -png -singlefile " + (fuente() / "fuente.pdf").string() + " " + png.string());
    ASSERT_EQ(rc, 0) << o;
    auto original = decodificar_imagen(leer(png.string() + ".png"));
    auto fondo = decodificar_jpeg(p["ppt/media/fondo1.jpeg"]);
    ASSERT_TRUE(original && fondo);
    ASSERT_LE(std::max(original->ancho, fondo->ancho) - std::min(original->ancho, fondo->ancho), 1u);
    uint32_t ancho = std::min(original->ancho, fondo->ancho), alto = std::min(original->alto, fondo->alto);
    auto [rc2, bbox] = ejecutar("pdftotext -f 1 -l 1 -bbox " + (fuente() / "fuente.pdf").string() + " -");
    std::regex palabra("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\"");
    auto oscuro = [](const Imagen& img, uint32_t x, uint32_t y) {
        const uint8_t* q = &img.pixeles[(std::size_t(y) * img.ancho + x) * img.canales];
        return int(q[0]) + q[1] + q[2] < 300;
    };
    std::size_t en_original = 0, en_fondo = 0;
    for (std::sregex_iterator it(bbox.begin(), bbox.end(), palabra), fin; it != fin; ++it) {
        auto px = [&](int i) { return static_cast<uint32_t>(prueba::real_de((*it)[i].str()) * 150 / 72); };
        for (uint32_t y = px(2) + 2; y + 2 < px(4) && y < alto; ++y)
            for (uint32_t x = px(1) + 1; x + 1 < px(3) && x < ancho; ++x) {
                en_original += oscuro(*original, x, y);
                en_fondo += oscuro(*fondo, x, y);
            }
    }
    EXPECT_GT(en_original, 20000u);
    EXPECT_LT(en_fondo, en_original / 50) << en_fondo << " de " << en_original;
    std::size_t fondo_oscuro = 0;
    for (uint32_t y = 0; y < fondo->alto; ++y)
        for (uint32_t x = 0; x < fondo->ancho; ++x) fondo_oscuro += oscuro(*fondo, x, y);
    EXPECT_GT(fondo_oscuro, 2000u);  // reglas de las tablas e imagen
}

TEST(OficinaExterna, TablaSinReglasDeNuestroEscritor) {
    std::string c;
    const char* filas[3][3] = {{"Producto", "Unidades", "Precio"}, {"Tornillos", "120", "3,50"}, {"Tuercas", "80", "2,10"}};
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 3; ++k)
            c += "BT /F1 11 Tf " + std::to_string(72 + 160 * k) + " " + std::to_string(700 - 16 * f) + " Td (" + filas[f][k] + ") Tj ET\n";
    fs::path d = exportado(FormatoOficina::Docx, "docx", pagina_con({c}));
    auto [rc, o] = ejecutar("/usr/bin/python3 " + (kAqui / "comprobar.py").string() + " tabla " + d.string());
    EXPECT_EQ(rc, 0) << o;
}

// La línea más larga del documento llega casi al margen. Con el margen derecho en el final de
// su tinta, LibreOffice la partía: tres líneas pasaban a cuatro (y un documento de 359
// páginas, a 360).
TEST(OficinaExterna, LaLineaMasLargaNoSeParte) {
    fs::path dir = con_pdf_de_libreoffice(
        "brevian-oficina-justo", kAqui / "parrafo_justo.py", [](const fs::path& d) { return d.string(); }, "justo");
    auto lineas = [](const fs::path& p) {
        std::vector<std::string> v;
        std::istringstream in(texto_de_pdf(p));
        for (std::string l; std::getline(in, l);)
            if (l.find_first_not_of(" \f") != std::string::npos) v.push_back(l);
        return v;
    };
    std::vector<std::string> antes = lineas(dir / "justo.pdf");
    ASSERT_EQ(antes.size(), 3u);
    EXPECT_EQ(lineas(docx_de_vuelta(leer(dir / "justo.pdf"), "justo-vuelta")), antes);
}

// Un documento de LibreOffice de 20 páginas (títulos de tres niveles, listas, tablas con
// celdas de varias líneas): su DOCX, vuelto a PDF por LibreOffice, tiene las mismas páginas y
// cada una empieza por lo mismo. Antes, filas de tabla más altas y el margen inferior justo
// partían en dos las páginas llenas (24 en lugar de 20).
TEST(OficinaExterna, CadaPaginaDelPdfEsUnaPaginaDelDocumento) {
    fs::path dir = con_pdf_de_libreoffice(
        "brevian-oficina-largo", fs::path(BREVIAN_FUENTE) / "bench/documento_tablas.py",
        [](const fs::path& d) { return (d / "largo.docx").string() + " 16 --variado"; }, "largo");
    std::vector<std::string> antes = comienzos(dir / "largo.pdf");
    std::vector<std::string> despues = comienzos(docx_de_vuelta(leer(dir / "largo.pdf"), "largo-vuelta"));
    ASSERT_EQ(antes.size(), 20u);
    EXPECT_EQ(despues.size(), antes.size());
    for (std::size_t i = 0; i < std::min(antes.size(), despues.size()); ++i)
        EXPECT_EQ(despues[i], antes[i]) << "página " << i + 1;
}

// Un informe de LibreOffice en Carlito (títulos que empiezan página, cuerpo justificado, tablas
// de 5 × 9): su DOCX y su RTF, vueltos a PDF por LibreOffice, tienen sus mismas páginas. El
// DOCX daba el interlineado como múltiplo del sencillo suponiendo la altura de línea de Liberation
// Serif (1,15 cuerpos; en Carlito es 1,22): cada línea crecía y las páginas llenas se partían
// (15 pasaban a 18).
TEST(OficinaExterna, InformeConTablasYSaltosPaginaAPagina) {
    fs::path dir = con_pdf_de_libreoffice(
        "brevian-oficina-informe", fs::path(BREVIAN_FUENTE) / "bench/documento_tablas.py",
        [](const fs::path& d) { return (d / "informe.docx").string() + " 3 --informe --fuente=Carlito"; }, "informe");
    std::string pdf = leer(dir / "informe.pdf");
    fs::path vuelta = carpeta_temporal() / "informe-vuelta";
    fs::create_directories(vuelta);
    std::vector<fs::path> archivos;
    for (auto [f, ext] : {std::pair{FormatoOficina::Docx, "docx"}, {FormatoOficina::Rtf, "rtf"}}) {
        archivos.push_back(vuelta / (std::string("informe-") + ext + "." + ext));
        fs::rename(exportado(f, ext, pdf), archivos.back());
    }
    convertir(archivos, "pdf", vuelta);
    std::vector<std::string> antes = comienzos(dir / "informe.pdf");
    ASSERT_EQ(antes.size(), 15u);
    for (const auto& a : archivos) {
        fs::path p = a;
        std::vector<std::string> despues = comienzos(p.replace_extension(".pdf"));
        EXPECT_EQ(despues.size(), antes.size()) << a.filename();
        for (std::size_t i = 0; i < std::min(antes.size(), despues.size()); ++i)
            EXPECT_EQ(despues[i], antes[i]) << a.filename() << ", página " << i + 1;
    }
}
