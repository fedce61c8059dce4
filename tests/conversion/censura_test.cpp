// Censura por el despachador y el hilo del motor: lo que no está marcado se queda donde estaba
// (ajustes de TJ, fuentes estándar sin /Widths, segunda censura), lo marcado se va también de
// las marcas escritas dentro de /Annots, de los comentarios y campos que halla la búsqueda,
// de los textos de sustitución y de la estructura lógica; las capas del editor siguen siendo
// suyas; y la información oculta quitada no deja textos alternativos ni nombres de capas, y su
// informe dice solo lo que había.
#include <gtest/gtest.h>

#include <regex>

#include "src/estado_motor.hpp"
#include "tests/comandos/despacho.hpp"

using namespace brevian::app;
using json::Json;
using prueba::queda;
namespace fs = std::filesystem;

namespace {

const Json kApariencia = {{"relleno", {0, 0, 0}}, {"texto", nullptr}, {"tamano", 10}};

// Anchos de 500 para los códigos 32 a 126.
std::string fuente_ancha() {
    std::string w;
    for (int i = 32; i <= 126; ++i) w += "500 ";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 126 /Widths [" + w +
           "] /Encoding /WinAnsiEncoding >>";
}

// Una página con ese contenido, la fuente F1 (objeto 3) y lo que se añada a la página; `otros`
// desde el objeto 6.
std::string pdf_pagina(const std::string& contenido, const std::string& fuente, const std::string& pagina_extra = "",
                       const std::vector<std::string>& otros = {}, const std::string& catalogo = "",
                       const std::string& trailer = "/Root 1 0 R") {
    std::vector<std::string> c{"<< /Type /Catalog /Pages 2 0 R " + catalogo + " >>",
                               "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", fuente,
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
                               ">> >> /Contents 5 0 R " + pagina_extra + " >>",
                               prueba::flujo(contenido)};
    c.insert(c.end(), otros.begin(), otros.end());
    return prueba::armar_pdf(c, trailer);
}

struct Palabra {
    std::string texto;
    double x0, y0, x1, y1;
};

std::vector<Palabra> palabras(const fs::path& ruta) {
    auto s = prueba::ejecutar("pdftotext -bbox " + prueba::q(ruta.string()) + " -");
    std::vector<Palabra> r;
    std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(s.texto.begin(), s.texto.end(), re); it != std::sregex_iterator(); ++it)
        r.push_back({(*it)[5], std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
    return r;
}

class Censura : public prueba::ConMotor {
protected:
    Json buscar(uint32_t id, const Json& texto, Json patrones = Json::array()) {
        return bien("censura_buscar", {{"id", id}, {"texto", texto}, {"patrones", std::move(patrones)},
                                       {"mayusculas", true}, {"palabrasCompletas", false}});
    }
    // Busca el texto, marca todos los aciertos y aplica; da el informe.
    Json censurar(uint32_t id, const std::string& texto, std::size_t aciertos = 1) {
        Json hits = buscar(id, texto);
        EXPECT_EQ(hits.size(), aciertos) << hits.dump();
        bien("censura_marcar", {{"id", id}, {"zonas", hits}, {"apariencia", kApariencia}, {"autor", "Ana"}});
        return bien("censura_aplicar", {{"id", id}})["informe"];
    }
    fs::path guardar(uint32_t id, const std::string& nombre) { return guardar_en(id, nombre); }
};

// Lo que no está bajo las marcas sigue donde estaba, y lo marcado no queda en ningún objeto.
TEST_F(Censura, LoNoMarcadoSeQuedaEnSuSitio) {
    const std::string helvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string arial = "<< /Type /Font /Subtype /TrueType /BaseFont /Arial,Bold /Encoding /WinAnsiEncoding >>";
    const std::string linea = "BT /F1 12 Tf 72 700 Td (Hola mundo secreto final) Tj ET";
    const std::string kern = "BT /F1 12 Tf 72 700 Td [(Hola) -300 (mundo) -250 (secreto) -300 (final)] TJ ET";
    struct Caso {
        const char* nombre;
        std::string pdf;
        std::vector<std::string> marcar;  // textos buscados y censurados, uno tras otro
        std::vector<std::string> quedan;
    };
    const std::vector<Caso> casos = {
        {"palabras separadas por ajustes de TJ", pdf_pagina(kern, fuente_ancha()), {"secreto"},
         {"Hola", "mundo", "final"}},
        {"Helvetica sin /Widths", pdf_pagina(linea, helvetica), {"secreto"}, {"Hola", "mundo", "final"}},
        {"Helvetica sin /Widths y con ajustes de TJ", pdf_pagina(kern, helvetica), {"secreto"},
         {"Hola", "mundo", "final"}},
        {"Arial,Bold sin /Widths", pdf_pagina(linea, arial), {"secreto"}, {"Hola", "mundo", "final"}},
        {"segunda censura de una línea ya censurada", pdf_pagina(linea, fuente_ancha()), {"secreto", "mundo"},
         {"Hola", "final"}},
        {"segunda censura en Helvetica sin /Widths", pdf_pagina(kern, helvetica), {"secreto", "mundo"},
         {"Hola", "final"}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const fs::path antes = t_.dir() / "antes.pdf";
        prueba::escribir(antes, c.pdf);
        const uint32_t id = m_.abrir(c.pdf);
        for (const std::string& m : c.marcar) {
            Json inf = censurar(id, m);
            EXPECT_EQ(inf["operadores_eliminados_enteros"], 0) << inf.dump();
            EXPECT_EQ(inf["glifos_eliminados"], m.size()) << inf.dump();
            EXPECT_EQ(inf["avisos"], Json::array()) << inf.dump();
        }
        const fs::path ruta = guardar(id, "censurado.pdf");
        const std::string escrito = prueba::leer(ruta);
        for (const std::string& m : c.marcar) EXPECT_FALSE(queda(escrito, m)) << m;
        auto a = palabras(antes), d = palabras(ruta);
        EXPECT_EQ(d.size(), c.quedan.size());
        for (std::size_t i = 0; i < std::min(d.size(), c.quedan.size()); ++i) {
            EXPECT_EQ(d[i].texto, c.quedan[i]);
            auto it = std::find_if(a.begin(), a.end(), [&](const Palabra& p) { return p.texto == d[i].texto; });
            if (it == a.end()) continue;
            EXPECT_NEAR(it->x0, d[i].x0, 0.05) << d[i].texto;
            EXPECT_NEAR(it->x1, d[i].x1, 0.05) << d[i].texto;
        }
        bien("cerrar_documento", {{"id", id}});
    }
}

// Una fuente de anchos desconocidos obliga a quitar el operador entero: el aviso dice la
// página y el texto no marcado que se pierde, sin repetir lo marcado.
TEST_F(Censura, LoQuitadoDeMasSeAvisa) {
    const uint32_t id = m_.abrir(pdf_pagina("BT /F1 12 Tf 72 700 Td (Hola mundo secreto) Tj ET",
                                            "<< /Type /Font /Subtype /Type1 /BaseFont /Desconocida >>"));
    Json inf = censurar(id, "secreto");
    EXPECT_EQ(inf["operadores_eliminados_enteros"], 1);
    ASSERT_EQ(inf["avisos"].size(), 1u) << inf.dump();
    const std::string aviso = inf["avisos"][0];
    EXPECT_NE(aviso.find("página 1"), std::string::npos) << aviso;
    EXPECT_NE(aviso.find("«Hola mundo»"), std::string::npos) << aviso;
    EXPECT_EQ(aviso.find("secreto"), std::string::npos) << aviso;
}

// Una marca escrita dentro de /Annots (no por referencia) se aplica como las demás.
TEST_F(Censura, MarcaEscritaDentroDeAnnots) {
    // Con anchos de 500 a 12 puntos, «secreto» va de x = 138 a x = 180.
    const std::string pdf = pdf_pagina("BT /F1 12 Tf 72 700 Td (Hola mundo secreto) Tj ET", fuente_ancha(),
                                       "/Annots [<< /Type /Annot /Subtype /Redact /Rect [137 697 181 710] >>]");
    const uint32_t id = m_.abrir(pdf);
    EXPECT_EQ(bien("censura_marcadas", {{"id", id}}).size(), 1u);
    Json inf = bien("censura_aplicar", {{"id", id}})["informe"];
    EXPECT_EQ(inf["glifos_eliminados"], 7);
    const fs::path ruta = guardar(id, "dentro.pdf");
    EXPECT_FALSE(queda(prueba::leer(ruta), "secreto"));
    auto d = palabras(ruta);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[1].texto, "mundo");
}

// La búsqueda halla la palabra también en un comentario (contenido y apariencia) y en el
// valor de un campo; censurar se los lleva, y avisa de dónde sigue: la información del
// documento y los marcadores, que quita «Quitar información oculta».
TEST_F(Censura, ComentariosYCamposDeLaBusqueda) {
    const std::string helv = "/DR << /Font << /Helv 3 0 R >> >>";
    const std::string pdf = pdf_pagina(
        "BT /F1 12 Tf 72 700 Td (Texto con SECRETO dentro) Tj ET BT /F1 12 Tf 72 100 Td (Visible) Tj ET",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "/Annots [6 0 R 7 0 R 8 0 R]",
        {"<< /Type /Annot /Subtype /FreeText /Rect [300 400 500 440] /Contents (Nota con SECRETO) "
         "/DA (/Helv 10 Tf 0 g) /NM (nota-1) /AP << /N 9 0 R >> >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (CampoX9) /V (SECRETO) /Rect [300 300 500 320] /P 4 0 R "
         "/DA (/Helv 10 Tf 0 g) /AP << /N 10 0 R >> >>",
         "<< /Type /Annot /Subtype /Text /Rect [50 50 70 70] /Contents (Respuesta) /IRT 6 0 R >>",
         prueba::flujo("BT /Helv 10 Tf 2 5 Td (Nota con SECRETO) Tj ET",
                       "/Type /XObject /Subtype /Form /BBox [0 0 200 40] /Resources << /Font << /Helv 3 0 R >> >>"),
         prueba::flujo("/Tx BMC BT /Helv 10 Tf 2 5 Td (SECRETO) Tj ET EMC",
                       "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >>"),
         "<< /Type /Outlines /First 12 0 R /Last 12 0 R /Count 1 >>",
         "<< /Title (Cap\\355tulo SECRETO) /Parent 11 0 R /Dest [4 0 R /Fit] >>",
         "<< /Title (Informe SECRETO) >>"},
        "/AcroForm << /Fields [7 0 R] /DA (/Helv 0 Tf 0 g) " + helv + " >> /Outlines 11 0 R",
        "/Root 1 0 R /Info 13 0 R");
    const uint32_t id = m_.abrir(pdf);
    Json hits = buscar(id, "SECRETO");
    ASSERT_EQ(hits.size(), 3u) << hits.dump();
    bien("censura_marcar", {{"id", id}, {"zonas", hits}, {"apariencia", kApariencia}, {"autor", "Ana"}});
    Json inf = bien("censura_aplicar", {{"id", id}})["informe"];
    // El comentario, su respuesta y el campo.
    EXPECT_EQ(inf["anotaciones_eliminadas"], 3) << inf.dump();
    EXPECT_NE(inf["avisos"].dump().find("«SECRETO» también está en la información del documento y los marcadores"),
              std::string::npos)
        << inf.dump();
    std::string escrito = prueba::leer(guardar(id, "buscado.pdf"));
    EXPECT_FALSE(queda(escrito, "Nota con"));
    EXPECT_FALSE(queda(escrito, "nota-1"));
    EXPECT_FALSE(queda(escrito, "Respuesta"));
    EXPECT_FALSE(queda(escrito, "CampoX9"));
    EXPECT_TRUE(queda(escrito, "SECRETO"));  // en /Info y en el marcador, como avisa
    EXPECT_TRUE(queda(escrito, "Visible"));

    bien("quitar_oculto", {{"id", id}, {"opciones", prueba::opciones_oculto({"metadatos", "marcadores"})}});
    escrito = prueba::leer(guardar(id, "limpio.pdf"));
    EXPECT_FALSE(queda(escrito, "SECRETO"));
}

// El texto de sustitución (ActualText, Alt) de lo marcado se va con ello, en el contenido y
// en la estructura lógica; el de lo que queda, no.
TEST_F(Censura, TextosDeSustitucionYEstructura) {
    const std::string pdf = pdf_pagina(
        "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 700 Td (Visible) Tj ET EMC\n"
        "/Span << /MCID 1 /ActualText (SECRETOACTUAL) >> BDC BT /F1 12 Tf 72 650 Td (Sigue SECRETOSPAN) Tj ET EMC\n"
        "/Figure /Fig BDC q 0 0 1 rg 72 590 8 8 re f Q BT /F1 12 Tf 90 590 Td (SECRETOFIG) Tj ET EMC",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "/StructParents 0",
        {"<< /Type /StructTreeRoot /K [7 0 R] >>",
         "<< /Type /StructElem /S /Document /P 6 0 R /K [8 0 R 9 0 R 10 0 R] >>",
         "<< /Type /StructElem /S /P /P 7 0 R /Pg 4 0 R /K 0 /Alt (AltVisible) >>",
         "<< /Type /StructElem /S /Span /P 7 0 R /Pg 4 0 R /K 1 /ActualText (SECRETOESTRUCTURA) >>",
         "<< /Type /StructElem /S /Figure /P 7 0 R /K << /Type /MCR /MCID 2 /Pg 4 0 R >> /Alt (SECRETOFIGURA) >>"},
        "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>");
    // La sección con nombre toma sus propiedades de los recursos de la página.
    std::string con_propiedades = pdf;
    const std::string rec = "/Resources << /Font << /F1 3 0 R >> >>";
    con_propiedades.replace(con_propiedades.find(rec), rec.size(),
                            "/Resources << /Font << /F1 3 0 R >> /Properties << /Fig << /MCID 2 /Alt (SECRETOALTMC) >> "
                            ">> >>");
    const uint32_t id = m_.abrir(con_propiedades);
    Json hits = buscar(id, "SECRETO");
    ASSERT_EQ(hits.size(), 2u) << hits.dump();
    bien("censura_marcar", {{"id", id}, {"zonas", hits}, {"apariencia", kApariencia}, {"autor", "Ana"}});
    // PDFium lee el ActualText en lugar de los glifos de su sección: no se sabe cuáles tapa la
    // marca, y el operador se va entero con un aviso. La figura se corta glifo a glifo.
    Json inf = bien("censura_aplicar", {{"id", id}})["informe"];
    EXPECT_EQ(inf["operadores_eliminados_enteros"], 1) << inf.dump();
    EXPECT_EQ(inf["glifos_eliminados"], 7) << inf.dump();
    ASSERT_EQ(inf["avisos"].size(), 1u) << inf.dump();
    EXPECT_NE(inf["avisos"][0].get<std::string>().find("página 1: se ha quitado entero un texto"), std::string::npos);
    EXPECT_EQ(inf["avisos"].dump().find("ACTUAL"), std::string::npos);
    const std::string escrito = prueba::leer(guardar(id, "estructura.pdf"));
    EXPECT_FALSE(queda(escrito, "SECRETO"));
    EXPECT_FALSE(queda(escrito, "ACTUAL"));
    EXPECT_TRUE(queda(escrito, "AltVisible"));
    EXPECT_TRUE(queda(escrito, "Visible"));
    EXPECT_TRUE(queda(escrito, "FIG"));
    auto chk = prueba::ejecutar("qpdf --check " + prueba::q((t_.dir() / "estructura.pdf").string()));
    EXPECT_EQ(chk.rc, 0) << chk.texto;
}

// Censurar una página con una capa de texto reconocido y una marca de agua del editor: las
// dos siguen siendo suyas (Quitar texto reconocido la quita; la marca de agua se reconoce).
TEST_F(Censura, LasCapasDelEditorSiguenSiendoSuyas) {
    std::vector<std::string> c{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>", fuente_ancha(),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents [5 0 R 6 0 R 7 0 R] >>",
        prueba::flujo("BT /F1 12 Tf 72 700 Td (Hola secreto) Tj ET"),
        prueba::flujo("BT 3 Tr /F1 12 Tf 72 650 Td (reconocido secreto) Tj ET", "/BrevianCapa /OCR"),
        prueba::flujo("BT /F1 40 Tf 100 300 Td (BORRADOR) Tj ET", "/BrevianCapa /MarcaAgua")};
    const uint32_t id = m_.abrir(prueba::armar_pdf(c));
    censurar(id, "secreto", 2);
    EXPECT_EQ(bien("capas_presentes", {{"id", id}}), Json::array({"MarcaAgua"}));
    bien("ocr_quitar", {{"id", id}});
    const std::string escrito = prueba::leer(guardar(id, "capas.pdf"));
    EXPECT_FALSE(queda(escrito, "reconocido"));
    EXPECT_FALSE(queda(escrito, "secreto"));
    EXPECT_TRUE(queda(escrito, "BORRADOR"));
}

// Quitar toda la información oculta se lleva también los textos alternativos de la
// estructura y los nombres (y datos de uso) de las capas que se fusionan.
TEST_F(Censura, InformacionOcultaSinTextosAlternativosNiNombresDeCapas) {
    const std::string pdf = pdf_pagina(
        "/OC /oc1 BDC BT /F1 12 Tf 72 700 Td (Capa visible) Tj ET EMC\n"
        "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 650 Td (Parrafo) Tj ET EMC",
        fuente_ancha(), "/StructParents 0",
        {"<< /Type /OCG /Name (SECRETOCAPA) /Usage << /CreatorInfo << /Creator (SECRETOAUTORCAPA) >> >> >>",
         "<< /Type /StructTreeRoot /K [8 0 R] >>",
         "<< /Type /StructElem /S /P /P 7 0 R /Pg 4 0 R /K 0 /Alt (SECRETOALT) >>"},
        "/OCProperties << /OCGs [6 0 R] /D << /ON [6 0 R] >> >> /StructTreeRoot 7 0 R");
    std::string con_capa = pdf;
    const std::string rec = "/Resources << /Font << /F1 3 0 R >> >>";
    con_capa.replace(con_capa.find(rec), rec.size(), "/Resources << /Font << /F1 3 0 R >> /Properties << /oc1 6 0 R >> >>");
    const uint32_t id = m_.abrir(con_capa);
    Json r = bien("quitar_oculto", {{"id", id}, {"opciones", prueba::todas_las_opciones_oculto()}});
    EXPECT_NE(r["eliminado"].dump().find("Textos alternativos (1)"), std::string::npos) << r.dump();
    const std::string escrito = prueba::leer(guardar(id, "oculto.pdf"));
    EXPECT_FALSE(queda(escrito, "SECRETOCAPA"));
    EXPECT_FALSE(queda(escrito, "SECRETOAUTORCAPA"));
    EXPECT_FALSE(queda(escrito, "SECRETOALT"));
    EXPECT_TRUE(queda(escrito, "Capa visible"));
    EXPECT_TRUE(queda(escrito, "Parrafo"));
}


// Con todo elegido, el informe nombra solo las clases que el documento tenía (las que ve la
// inspección), en su orden, y al final que el archivo se reescribe; después la inspección ya
// no ve nada.
TEST_F(Censura, InformacionOcultaSoloLoQueHabia) {
    const std::string c = "BT /F1 12 Tf 72 700 Td (Hola) Tj ET";
    const std::string f = fuente_ancha();
    const std::string info = "/Root 1 0 R /Info 6 0 R";
    // El esquema en el objeto n y su marcador en el n + 1.
    auto esquema = [](int n) {
        const std::string hijo = std::to_string(n + 1) + " 0 R";
        return "<< /Type /Outlines /First " + hijo + " /Last " + hijo + " /Count 1 >>";
    };
    auto marcador = [](int n) { return "<< /Title (Uno) /Parent " + std::to_string(n) + " 0 R /Dest [4 0 R /Fit] >>"; };
    const std::string miniatura = prueba::flujo("\x01", "/Width 1 /Height 1");
    struct Caso {
        const char* nombre;
        std::string pdf;
        std::vector<std::string> hallado, quitado;
    };
    const std::vector<Caso> casos = {
        {"nada", pdf_pagina(c, f), {}, {}},
        {"información del documento", pdf_pagina(c, f, "", {"<< /Producer (Programa) >>"}, "", info), {"Metadatos"},
         {"Metadatos"}},
        {"XMP del catálogo",
         pdf_pagina(c, f, "", {prueba::flujo("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML")}, "/Metadata 6 0 R"),
         {"Metadatos"}, {"Metadatos"}},
        {"adjunto",
         pdf_pagina(c, f, "",
                    {"<< /Type /Filespec /F (a.txt) /EF << /F 7 0 R >> >>", prueba::flujo("adjunto", "/Type /EmbeddedFile")},
                    "/Names << /EmbeddedFiles << /Names [(a.txt) 6 0 R] >> >>"),
         {"Archivos adjuntos (1)"}, {"Archivos adjuntos"}},
        {"marcadores", pdf_pagina(c, f, "", {esquema(6), marcador(6)}, "/Outlines 6 0 R"), {"Marcadores"}, {"Marcadores"}},
        {"esquema sin marcadores", pdf_pagina(c, f, "", {"<< /Type /Outlines /Count 0 >>"}, "/Outlines 6 0 R"), {}, {}},
        {"JavaScript del documento",
         pdf_pagina(c, f, "", {"<< /S /JavaScript /JS (app.alert(1)) >>"},
                    "/Names << /JavaScript << /Names [(a) 6 0 R] >> >>"),
         {"JavaScript o acciones"}, {"JavaScript y acciones"}},
        {"acción de apertura", pdf_pagina(c, f, "", {}, "/OpenAction [4 0 R /XYZ null null 0]"),
         {"JavaScript o acciones"}, {"JavaScript y acciones"}},
        {"comentario", pdf_pagina(c, f, "/Annots [6 0 R]", {"<< /Type /Annot /Subtype /Text /Rect [1 1 9 9] >>"}),
         {"Comentarios y marcas (1)"}, {"Comentarios y marcas (1)"}},
        {"miniatura", pdf_pagina(c, f, "/Thumb 6 0 R", {miniatura}), {"Miniaturas de página"}, {"Miniaturas"}},
        {"datos privados de la página", pdf_pagina(c, f, "/PieceInfo << /App << /Private (x) >> >>"),
         {"Datos privados de aplicaciones"}, {"Datos privados de aplicaciones"}},
        {"varias", pdf_pagina(c, f, "/Thumb 9 0 R", {"<< /Producer (Programa) >>", esquema(7), marcador(7), miniatura},
                              "/Outlines 7 0 R /PieceInfo << /App << >> >>", info),
         {"Metadatos", "Marcadores", "Miniaturas de página", "Datos privados de aplicaciones"},
         {"Metadatos", "Marcadores", "Miniaturas", "Datos privados de aplicaciones"}},
        {"LibreOffice", prueba::pdf_de_libreoffice(), {"Metadatos", "JavaScript o acciones"},
         {"Metadatos", "JavaScript y acciones"}},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        const uint32_t id = m_.abrir(k.pdf);
        EXPECT_EQ(bien("examinar_oculto", {{"id", id}}), Json(k.hallado));
        Json r = bien("quitar_oculto", {{"id", id}, {"opciones", prueba::todas_las_opciones_oculto()}});
        Json quitado(k.quitado);
        quitado.push_back("Revisiones anteriores (el archivo se reescribe entero)");
        EXPECT_EQ(r["eliminado"], quitado);
        EXPECT_EQ(bien("examinar_oculto", {{"id", id}}), Json::array());
    }
}

// Los patrones se paran donde acaba el dato: la palabra o la cifra de detrás no entra.
TEST_F(Censura, PatronesSinLaPalabraDeDetras) {
    const uint32_t id = m_.abrir(pdf_pagina(
        "BT /F1 10 Tf 72 700 Td (Cuenta ES91 2100 0418 4502 0005 1332 antes de pagar) Tj ET "
        "BT /F1 10 Tf 72 680 Td (Tel. 600 123 456 hoy, ana@ejemplo.es antes y 12345678Z luego) Tj ET",
        fuente_ancha()));
    Json hits = buscar(id, nullptr, {"Iban", "Telefono", "Tarjeta", "DniNie", "Correo"});
    std::vector<std::string> textos;
    for (const auto& h : hits) textos.push_back(h["texto"]);
    EXPECT_EQ(textos, (std::vector<std::string>{"ES91 2100 0418 4502 0005 1332", "600 123 456", "ana@ejemplo.es",
                                                "12345678Z"}));
}

}  // namespace
