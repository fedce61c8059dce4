// Lo que escribe un guardado, por el despachador y el hilo del motor: lo quitado en la
// sesión no queda en ningún objeto del archivo (ni en revisiones anteriores ni en objetos
// sueltos), tampoco si después se firma o se sella; y un documento firmado por otro
// programa conserva su firma al guardarlo con cambios.
#include <gtest/gtest.h>

#include <functional>

#include "motor/comun/imagen.hpp"
#include "src/estado_motor.hpp"
#include "tests/comandos/despacho.hpp"
#include "tests/firma/comun.hpp"
#include "tests/firma/openssl.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian::app;
using json::Json;
using prueba::cuantos;
using prueba::queda;
namespace fs = std::filesystem;

namespace {

// Añade al PDF una revisión con esos objetos (número, cuerpo) y el trailer dado.
std::string con_revision(std::string pdf, const std::vector<std::pair<int, std::string>>& objetos,
                         const std::string& trailer) {
    const std::size_t sx = pdf.rfind("startxref");
    const long prev = std::stol(pdf.substr(sx + 9));
    std::vector<std::pair<int, std::size_t>> pos;
    for (const auto& [n, cuerpo] : objetos) {
        pos.emplace_back(n, pdf.size());
        pdf += std::to_string(n) + " 0 obj\n" + cuerpo + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 1\n0000000000 65535 f \n";
    char linea[32];
    for (const auto& [n, p] : pos) {
        pdf += std::to_string(n) + " 1\n";
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", p);
        pdf += linea;
    }
    return pdf + "trailer\n<< " + trailer + " /Prev " + std::to_string(prev) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
}

// Dos páginas con un secreto en cada cosa que una orden puede quitar, y una revisión
// anterior con otro secreto en /Info.
std::string pdf_secretos() {
    const std::string ap = "/Tx BMC BT /Helv 10 Tf 2 5 Td (SECRETOCAMPO) Tj ET EMC";
    std::vector<std::string> c = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R /Helv 3 0 R >> "
        "/XObject << /Im1 9 0 R >> >> /Contents [5 0 R 8 0 R] /Annots [11 0 R 12 0 R 10 0 R] >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Visible) Tj ET BT /F1 12 Tf 72 500 Td (SECRETOCENSURA) Tj ET "
                      "q 140 0 0 10 300 300 cm /Im1 Do Q"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 7 0 R >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (SECRETOPAGINA) Tj ET"),
        prueba::flujo("BT 3 Tr /F1 10 Tf 72 400 Td (SECRETOOCR) Tj ET", "/BrevianCapa /OCR"),
        prueba::flujo("SECRETOIMAGEN!", "/Type /XObject /Subtype /Image /Width 14 /Height 1 /ColorSpace /DeviceGray "
                                        "/BitsPerComponent 8"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Campo) /V (SECRETOCAMPO) /Rect [300 600 500 620] /P 4 0 R "
        "/DA (/Helv 10 Tf 0 g) /AP << /N 13 0 R >> >>",
        "<< /Type /Annot /Subtype /Text /Rect [400 700 420 720] /Contents (SECRETOCOMENTARIO) /NM (nm-secreta) "
        "/T (Ana) /P 4 0 R /AP << /N 15 0 R >> >>",
        "<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /Border [0 0 0] "
        "/A << /S /URI /URI (https://secreto-enlace.example) >> >>",
        prueba::flujo(ap, "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >>"),
        "<< /Title (SECRETOREVISION) >>",
        prueba::flujo("1 1 0 rg 0 0 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 20 20]"),
    };
    return con_revision(prueba::armar_pdf(c, "/Root 1 0 R /Info 14 0 R"),
                        {{14, "<< /Title (Informe) /Author (SECRETOAUTOR) >>"}}, "/Size 16 /Root 1 0 R /Info 14 0 R");
}

// Dos páginas, un campo de texto y una firma de `openssl cms` (firmar_con_openssl); con
// `p` de 1 a 3, la firma certifica con ese permiso. Con `solo_en_pagina`, el campo de firma
// no está en /Fields: solo lo alcanzan los /Annots de la primera página.
std::string pdf_firmado_por_otro(const fs::path& dir, int p = 0, bool solo_en_pagina = false) {
    constexpr std::size_t kReserva = 8192;
    const std::string& rango = prueba::kRangoPendiente;
    const std::string referencia =
        p ? "/Reference [<< /Type /SigRef /TransformMethod /DocMDP /TransformParams << /Type /TransformParams /P " +
                std::to_string(p) + " /V /1.2 >> >>] "
          : "";
    std::vector<std::string> c = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + std::string(solo_en_pagina ? "" : "7 0 R ") +
            "9 0 R] /SigFlags 3 /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 6 0 R >> >> >> " + std::string(p ? "/Perms << /DocMDP 8 0 R >> " : "") + ">>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
        "/Contents 4 0 R /Annots [7 0 R 9 0 R] >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Firmado) Tj ET"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
        "/Contents 10 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 8 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240102030405+01'00') " +
            referencia + rango + " /Contents <" + std::string(2 * kReserva, '0') + "> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nombre) /Rect [72 600 300 620] /F 4 /P 3 0 R "
        "/DA (/Helv 10 Tf 0 g) >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Segunda) Tj ET"),
    };
    return prueba::firmar_con_openssl(prueba::armar_pdf(c), dir);
}

const Json kApariencia = {{"relleno", {0, 0, 0}}, {"texto", nullptr}, {"tamano", 10}};

class Guardado : public prueba::ConMotor {
protected:
    Json peticion_firma(const std::string& tipo = "rsa") const {
        return {{"origen", "archivo"}, {"id", (prueba::pki() / ("firmante-" + tipo + ".p12")).string()},
                {"contrasena", "clave"}, {"pagina", 0}, {"ltv", false}, {"aspecto", "invisible"}};
    }
    std::string guardar(uint32_t id, const std::string& nombre) { return prueba::leer(guardar_en(id, nombre)); }
    Json validar(uint32_t id) {
        return bien("validar_firmas", {{"id", id}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
    }
};

TEST_F(Guardado, LoQuitadoNoQuedaEnNingunObjeto) {
    auto img = brevian::motor::crear_imagen(8, 8, 3);
    ASSERT_TRUE(img);
    const fs::path jpeg = t_.dir() / "nueva.jpg";
    prueba::escribir(jpeg, *brevian::motor::codificar_jpeg(*img, 90));

    struct Caso {
        const char* nombre;
        std::function<void(uint32_t)> hacer;
        std::vector<std::string> secretos;
    };
    const Json todo_oculto = prueba::todas_las_opciones_oculto();
    auto nota = [&](uint32_t id) -> std::string {
        for (const auto& a : bien("anotaciones", {{"id", id}}))
            if (a["contenido"] == "SECRETOCOMENTARIO") return a["id"];
        ADD_FAILURE() << "sin la nota";
        return "";
    };
    const std::vector<Caso> casos = {
        {"eliminar página", [&](uint32_t id) { bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}}); },
         {"SECRETOPAGINA"}},
        {"eliminar comentario", [&](uint32_t id) { bien("eliminar_anotacion", {{"id", id}, {"anotacion", nota(id)}}); },
         {"SECRETOCOMENTARIO", "nm-secreta"}},
        {"aplanar", [&](uint32_t id) { bien("aplanar_anotaciones", {{"id", id}, {"pagina", nullptr}}); },
         {"SECRETOCOMENTARIO", "nm-secreta"}},
        {"eliminar campo y enlace",
         [&](uint32_t id) {
             bien("eliminar_campo", {{"id", id}, {"nombre", "Campo"}});
             bien("enlace_borrar", {{"id", id}, {"pagina", 0}, {"indice", 0}});
         },
         {"SECRETOCAMPO", "secreto-enlace"}},
        {"quitar OCR", [&](uint32_t id) { bien("ocr_quitar", {{"id", id}}); }, {"SECRETOOCR"}},
        {"reemplazar imagen",
         [&](uint32_t id) {
             bien("imagen_editar", {{"id", id}, {"pagina", 0}, {"indice", 0},
                                    {"op", {{"tipo", "reemplazar"}, {"ruta", jpeg.string()}}}});
         },
         {"SECRETOIMAGEN"}},
        {"censurar",
         [&](uint32_t id) {
             Json hits = bien("censura_buscar", {{"id", id}, {"texto", "SECRETOCENSURA"}, {"patrones", Json::array()},
                                                 {"mayusculas", true}, {"palabrasCompletas", false}});
             ASSERT_EQ(hits.size(), 1u);
             bien("censura_marcar", {{"id", id}, {"zonas", hits}, {"apariencia", kApariencia}, {"autor", "Ana"}});
             bien("censura_aplicar", {{"id", id}});
         },
         {"SECRETOCENSURA"}},
        {"censurar lo que la búsqueda halla en un comentario y en un campo",
         [&](uint32_t id) {
             Json hits = Json::array();
             for (const char* t : {"SECRETOCOMENTARIO", "SECRETOCAMPO"})
                 for (auto& h : bien("censura_buscar", {{"id", id}, {"texto", t}, {"patrones", Json::array()},
                                                        {"mayusculas", true}, {"palabrasCompletas", false}}))
                     hits.push_back(h);
             ASSERT_EQ(hits.size(), 2u) << hits.dump();
             bien("censura_marcar", {{"id", id}, {"zonas", hits}, {"apariencia", kApariencia}, {"autor", "Ana"}});
             bien("censura_aplicar", {{"id", id}});
         },
         {"SECRETOCOMENTARIO", "nm-secreta", "SECRETOCAMPO"}},
        {"quitar información oculta",
         [&](uint32_t id) {
             Json r = bien("quitar_oculto", {{"id", id}, {"opciones", todo_oculto}});
             EXPECT_NE(r["eliminado"].dump().find("Revisiones anteriores"), std::string::npos) << r.dump();
         },
         {"SECRETOAUTOR", "SECRETOCOMENTARIO"}},
    };
    const std::string original = pdf_secretos();
    for (const char* despues : {"guardar", "firmar", "sellar"}) {
        prueba::ServidorTsa tsa;
        for (const auto& c : casos) {
            SCOPED_TRACE(std::string(c.nombre) + " y " + despues);
            const uint32_t id = m_.abrir(original);
            c.hacer(id);
            if (std::string(despues) == "firmar")
                bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}});
            else if (std::string(despues) == "sellar")
                bien("sellar_documento", {{"id", id}, {"tsa", tsa.url("ok")}});
            const std::string escrito = guardar(id, "guardado.pdf");
            ASSERT_FALSE(escrito.empty());
            for (const auto& s : c.secretos) EXPECT_FALSE(queda(escrito, s)) << s;
            // La revisión anterior del archivo abierto tampoco viaja.
            EXPECT_FALSE(queda(escrito, "SECRETOREVISION"));
            EXPECT_EQ(cuantos(escrito, "%%EOF"), std::string(despues) == "guardar" ? 1u : 2u);
            EXPECT_TRUE(queda(escrito, "Visible"));
            auto chk = prueba::ejecutar("qpdf --check " + prueba::q((t_.dir() / "guardado.pdf").string()) + " 2>&1");
            EXPECT_EQ(chk.rc, 0) << chk.texto;
            if (std::string(despues) == "firmar") {
                auto s = prueba::ejecutar("pdfsig " + prueba::q((t_.dir() / "guardado.pdf").string()) + " 2>&1");
                EXPECT_NE(s.texto.find("Signature is Valid"), std::string::npos) << s.texto;
            }
            bien("cerrar_documento", {{"id", id}});
        }
    }
}

// Que el archivo lleve firmas se mira antes del primer cambio: quitar la página de la única firma
// (la que solo alcanzan sus /Annots) no hace que el guardado reescriba lo firmado.
TEST_F(Guardado, LaFirmaSeBuscaAntesDelPrimerCambio) {
    const std::string original = pdf_firmado_por_otro(t_.dir(), 0, true);
    struct Caso {
        const char* nombre;
        std::function<void(uint32_t)> hacer;
    };
    const std::vector<Caso> casos = {
        {"quitar la página", [&](uint32_t id) { bien("eliminar_paginas", {{"id", id}, {"paginas", {0}}}); }},
        {"base nueva y luego quitar la página",
         [&](uint32_t id) {
             bien("insertar_en_blanco", {{"id", id}, {"posicion", 0}, {"referencia", 0}});
             bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const uint32_t id = m_.abrir(original);
        c.hacer(id);
        // Lo firmado tal cual y una sección detrás, no una reescritura sin la firma.
        const std::string escrito = guardar(id, "sin_pagina.pdf");
        ASSERT_GT(escrito.size(), original.size());
        EXPECT_EQ(escrito.substr(0, original.size()), original);
        EXPECT_EQ(cuantos(escrito, "%%EOF"), 2u);
        bien("cerrar_documento", {{"id", id}});
    }
}

// Firmado por otro programa: comentar, rellenar, quitar y añadir páginas se guardan como una
// sección detrás de los bytes firmados; la firma sigue valiendo y la validación cuenta los
// cambios. Firmar otra vez después parte de ese mismo archivo.
TEST_F(Guardado, UnaSeccionDetrasDeLaFirma) {
    const std::string original = pdf_firmado_por_otro(t_.dir());
    const uint32_t id = m_.abrir(original);
    bien("agregar_anotacion",
         {{"id", id},
          {"nueva",
           {{"pagina", 0}, {"tipo", "Nota"}, {"caja", {72, 72, 96, 96}}, {"geometria", "Rectangulo"}, {"color", nullptr},
            {"contenido", "hola"}, {"autor", "Ana"}, {"opacidad", nullptr}, {"grosor", nullptr}, {"estilo", nullptr},
            {"relleno", nullptr}, {"extremos", nullptr}, {"asunto", nullptr}}}});
    bien("rellenar_campos", {{"id", id}, {"valores", Json::array({Json::array({"Nombre", "Ana"})})}});
    bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
    // Lo que PDFium reescribe entero también llega como una sección.
    bien("insertar_en_blanco", {{"id", id}, {"posicion", 1}, {"referencia", 0}});
    const std::string escrito = guardar(id, "comentado.pdf");
    ASSERT_GT(escrito.size(), original.size());
    EXPECT_EQ(escrito.substr(0, original.size()), original);
    EXPECT_EQ(cuantos(escrito, "%%EOF"), 2u);  // una sola sección, no las de la sesión
    const std::string ruta = prueba::q((t_.dir() / "comentado.pdf").string());
    auto s = prueba::ejecutar("pdfsig " + ruta + " 2>&1");
    EXPECT_NE(s.texto.find("Signature is Valid"), std::string::npos) << s.texto;
    EXPECT_EQ(prueba::ejecutar("qpdf --show-npages " + ruta).texto, "2\n");
    // El validador, en la sesión y en el archivo guardado vuelto a abrir.
    const uint32_t otra = bien("abrir_pdf", {{"ruta", (t_.dir() / "comentado.pdf").string()}})["id"];
    for (uint32_t d : {id, otra}) {
        Json v = validar(d);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_TRUE(v[0]["integridad"]) << v[0];
        EXPECT_NE(v[0]["avisos"].dump().find("se ha modificado después de esta firma"), std::string::npos) << v[0];
    }

    // Segunda firma: parte de lo que escribió el guardado; las dos valen.
    bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}});
    const std::string dos = guardar(id, "dos.pdf");
    EXPECT_EQ(dos.substr(0, escrito.size()), escrito);
    s = prueba::ejecutar("pdfsig " + prueba::q((t_.dir() / "dos.pdf").string()) + " 2>&1");
    EXPECT_EQ(cuantos(s.texto, "Signature is Valid"), 2u) << s.texto;
    Json v = validar(id);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_TRUE(v[0]["integridad"]);
    EXPECT_TRUE(v[1]["integridad"]);

    // Certificado para rellenar: rellenar y guardar deja la certificación válida, y el
    // cambio se cuenta como permitido.
    const fs::path otra_dir = t_.dir() / "cert";
    fs::create_directories(otra_dir);
    const uint32_t cert = m_.abrir(pdf_firmado_por_otro(otra_dir, 2));
    bien("rellenar_campos", {{"id", cert}, {"valores", Json::array({Json::array({"Nombre", "Luis"})})}});
    guardar(cert, "certificado.pdf");
    s = prueba::ejecutar("pdfsig " + prueba::q((t_.dir() / "certificado.pdf").string()) + " 2>&1");
    EXPECT_NE(s.texto.find("Signature is Valid"), std::string::npos) << s.texto;
    v = validar(cert);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0]["integridad"]) << v[0];
    EXPECT_EQ(v[0]["errores"].dump().find("NO permitidos"), std::string::npos) << v[0];
    EXPECT_NE(v[0]["avisos"].dump().find("permitidos por la certificación (P 2)"), std::string::npos) << v[0];
}

// «Revisiones anteriores» se dice cuando las había, y entonces de verdad no se escriben más:
// ni al guardar ni al firmar después.
TEST_F(Guardado, RevisionesAnterioresQuitadas) {
    const std::string dos = con_revision(prueba::pdf_simple(1, "SECRETOVIEJO"),
                                         {{5, prueba::flujo("BT /F1 12 Tf 72 720 Td (Nuevo) Tj ET")}}, "/Size 6 /Root 1 0 R");
    const Json ninguna = prueba::opciones_oculto({});
    for (bool firmar : {false, true}) {
        SCOPED_TRACE(firmar ? "firmado" : "guardado");
        const uint32_t id = m_.abrir(dos);
        Json r = bien("quitar_oculto", {{"id", id}, {"opciones", ninguna}});
        EXPECT_EQ(r["eliminado"], Json::array({"Revisiones anteriores (el archivo se reescribe entero)"}));
        if (firmar) bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}});
        const std::string escrito = guardar(id, firmar ? "limpio-firmado.pdf" : "limpio.pdf");
        EXPECT_FALSE(queda(escrito, "SECRETOVIEJO"));
        EXPECT_TRUE(queda(escrito, "Nuevo"));
        EXPECT_EQ(cuantos(escrito, "%%EOF"), firmar ? 2u : 1u);
    }
    const uint32_t una = m_.abrir(prueba::pdf_simple(1));
    EXPECT_EQ(bien("quitar_oculto", {{"id", una}, {"opciones", ninguna}})["eliminado"], Json::array());
}

}  // namespace
