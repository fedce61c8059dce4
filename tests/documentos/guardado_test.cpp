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

// Una página con texto y un campo de texto relleno, hecha por las pruebas.
std::string pdf_con_campo() {
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 3 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R /Annots [6 0 R] >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Hola) Tj ET"),
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nombre) /V (Ana) /Rect [72 600 300 620] /F 4 /P 4 0 R "
        "/DA (/Helv 10 Tf 0 g) >>",
    });
}

// El mismo archivo de varios productores: el propio, qpdf (linealizado y con flujos de
// objetos), Ghostscript, cairo, con una revisión añadida, dañado (se repara al leerlo) y uno
// de LibreOffice. Los de programas externos, una vez para todos los procesos.
std::vector<std::pair<std::string, std::string>> productores() {
    const std::string base = pdf_con_campo();
    const fs::path d = prueba::carpeta_compartida("brevian-tal-cual", prueba::huella(base), [&](const fs::path& d) {
        prueba::escribir(d / "propio.pdf", base);
        const std::string p = prueba::q((d / "propio.pdf").string());
        bool bien = true;
        for (const std::string& orden :
             {"qpdf --linearize " + p + " " + prueba::q((d / "linealizado.pdf").string()),
              "qpdf --object-streams=generate " + p + " " + prueba::q((d / "flujos.pdf").string()),
              "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=" + prueba::q((d / "gs.pdf").string()) +
                  " " + p,
              "pdftocairo -pdf " + p + " " + prueba::q((d / "cairo.pdf").string())}) {
            auto s = prueba::ejecutar(orden);
            EXPECT_EQ(s.rc, 0) << orden << ": " << s.texto;
            bien = bien && s.rc == 0;
        }
        return bien;
    });
    std::vector<std::pair<std::string, std::string>> r;
    r.emplace_back("propio", base);
    for (const char* n : {"linealizado", "flujos", "gs", "cairo"}) r.emplace_back(n, prueba::leer(d / (std::string(n) + ".pdf")));
    r.emplace_back("con una revisión", con_revision(base, {{7, "<< /Title (Revisado) >>"}}, "/Size 8 /Root 1 0 R /Info 7 0 R"));
    // Una línea de más tras la cabecera: ningún objeto está donde dice la tabla.
    std::string danado = base;
    danado.insert(danado.find('\n') + 1, "% basura\n");
    r.emplace_back("dañado", danado);
    r.emplace_back("LibreOffice", prueba::pdf_de_libreoffice());
    return r;
}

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

// Lo que nadie cambió (abierto y guardado, con todo deshecho, con un relleno que deja cada
// campo como estaba, con un sello deshecho) se escribe byte a byte como se leyó, y la pestaña
// no cuenta como cambiada; firmar o sellar algo así añade una sola sección a esos mismos bytes.
// Firmar tras un cambio de verdad da el archivo limpio y una sección, sin lo quitado.
TEST_F(Guardado, LoQueNadieCambioSeEscribeTalCual) {
    prueba::ServidorTsa tsa;
    int rellenos = 0;  // archivos con campos que se rellenaron
    struct Camino {
        const char* nombre;
        std::function<void(uint32_t)> hacer;
        // igual: los bytes leídos; detras: lo leído y una sola sección que pdfsig da por buena;
        // limpio: un archivo entero nuevo y una sección firmada.
        enum { igual, detras, limpio } sale;
        bool todos = true;  // en cada productor, o solo en dos
        int secciones = 1;  // la de la firma, y otra con la información LTV
    };
    auto firma = [&](Json cambios, const std::string& tipo = "rsa") {
        return [this, cambios, tipo, &tsa](uint32_t id) {
            Json p = peticion_firma(tipo);
            p.update(cambios);
            if (p.contains("tsa")) p["tsa"] = tsa.url("ok");
            bien("firmar_certificado", {{"id", id}, {"peticion", p}});
        };
    };
    const std::vector<Camino> caminos = {
        {"abrir y guardar", [](uint32_t) {}, Camino::igual},
        {"editar y deshacerlo todo",
         [&](uint32_t id) {
             bien("girar_paginas", {{"id", id}, {"paginas", {0}}, {"grados", 90}});
             bien("insertar_en_blanco", {{"id", id}, {"posicion", 0}, {"referencia", 0}});
             bien("deshacer", {{"id", id}});
             bien("deshacer", {{"id", id}});
         },
         Camino::igual},
        {"rellenar con lo que ya tenía",
         [&](uint32_t id) {
             Json valores = Json::array();
             const Json f = bien("formulario", {{"id", id}});
             for (const auto& c : f["campos"])
                 valores.push_back(Json::array({c["nombre"], c["valor"].is_string() ? c["valor"] : Json("")}));
             rellenos += !valores.empty();
             bien("rellenar_campos", {{"id", id}, {"valores", valores}});
         },
         Camino::igual},
        {"sellar, deshacer, rehacer y deshacer",
         [&](uint32_t id) {
             bien("sellar_documento", {{"id", id}, {"tsa", tsa.url("ok")}});
             bien("deshacer", {{"id", id}});
             bien("rehacer", {{"id", id}});
             bien("deshacer", {{"id", id}});
         },
         Camino::igual},
        {"firmar", [&](uint32_t id) { bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}}); },
         Camino::detras},
        {"sellar", [&](uint32_t id) { bien("sellar_documento", {{"id", id}, {"tsa", tsa.url("ok")}}); },
         Camino::detras},
        {"firma visible", firma({{"aspecto", "estandar"}, {"caja", {72, 72, 272, 132}}}), Camino::detras, false},
        {"certificar", firma({{"certificar", 1}}), Camino::detras, false},
        {"firma P-256", firma(Json::object(), "p256"), Camino::detras, false},
        {"firma P-384", firma(Json::object(), "p384"), Camino::detras, false},
        {"firma con sello de tiempo", firma({{"tsa", true}}), Camino::detras, false},
        {"firma con LTV", firma({{"ltv", true}}), Camino::detras, false, 2},
        {"cambiar la página por una en blanco y firmar",
         [&](uint32_t id) {
             // Sin su campo, que lleva a la página quitada.
             const Json f = bien("formulario", {{"id", id}});
             for (const auto& c : f["campos"]) bien("eliminar_campo", {{"id", id}, {"nombre", c["nombre"]}});
             bien("insertar_en_blanco", {{"id", id}, {"posicion", 1}, {"referencia", 0}});
             bien("eliminar_paginas", {{"id", id}, {"paginas", {0}}});
             bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}});
         },
         Camino::limpio},
    };
    for (const auto& [productor, original] : productores()) {
        const fs::path ruta = t_.dir() / "leido.pdf";
        prueba::escribir(ruta, original);
        for (const auto& c : caminos) {
            if (!c.todos && productor != "linealizado" && productor != "LibreOffice") continue;
            SCOPED_TRACE(productor + ": " + c.nombre);
            const uint32_t id = bien("abrir_pdf", {{"ruta", ruta.string()}})["id"];
            c.hacer(id);
            EXPECT_EQ(bien("info_documento", {{"id", id}})["modificado"], c.sale != Camino::igual);
            const std::string escrito = guardar(id, "escrito.pdf");
            bien("cerrar_documento", {{"id", id}});
            if (c.sale == Camino::igual) {
                EXPECT_TRUE(escrito == original) << escrito.size() << " bytes, leídos " << original.size();
                continue;
            }
            if (c.sale == Camino::detras) {
                ASSERT_GT(escrito.size(), original.size());
                EXPECT_TRUE(escrito.compare(0, original.size(), original) == 0) << "lo leído no va delante";
                EXPECT_EQ(cuantos(escrito.substr(original.size()), "%%EOF"), std::size_t(c.secciones));
            } else {
                EXPECT_EQ(cuantos(escrito, "%%EOF"), 2u);
                if (queda(original, "Hola")) {
                    EXPECT_FALSE(queda(escrito, "Hola"));
                }
                auto texto = prueba::ejecutar("pdftotext " + prueba::q((t_.dir() / "escrito.pdf").string()) + " -");
                EXPECT_EQ(texto.texto.find_first_not_of(" \n\f"), std::string::npos) << texto.texto;
            }
            // pdfsig no valida los sellos de tiempo: de ellos dice que cubren el archivo entero, y
            // el validador propio, que la huella es la del sello.
            auto v = prueba::ejecutar("pdfsig " + prueba::q((t_.dir() / "escrito.pdf").string()));
            if (c.secciones == 1) {
                EXPECT_NE(v.texto.find("Total document signed"), std::string::npos) << v.texto;
            }
            if (std::string_view(c.nombre) != "sellar") {
                EXPECT_NE(v.texto.find("Signature is Valid"), std::string::npos) << v.texto;
            } else {
                const uint32_t otro = bien("abrir_pdf", {{"ruta", (t_.dir() / "escrito.pdf").string()}})["id"];
                Json val = validar(otro);
                ASSERT_EQ(val.size(), 1u);
                EXPECT_TRUE(val[0]["integridad"]) << val[0];
                bien("cerrar_documento", {{"id", otro}});
            }
        }
    }
    // Todos menos los de Ghostscript, cairo y LibreOffice, que no llevan campos.
    EXPECT_EQ(rellenos, 5);
}

// Un número que el archivo cita sin definirlo (el árbol de páginas lista un 9 0 R que no
// existe, y vale null) no lo toma ningún objeto nuevo: ni marcadores, ni notas, ni campos, ni
// firmas, ni adjuntos, ni el diccionario de cifrado. El archivo guardado tiene sus 3 páginas,
// el 9 sigue sin definir y los marcadores llevan a su página.
TEST_F(Guardado, LosNumerosNuevosNoTomanLosCitados) {
    std::vector<std::string> c = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 9 0 R] /Count 3 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    for (int i = 0; i < 3; ++i)
        c.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                    "/Contents " + std::to_string(7 + i % 2) + " 0 R >>");
    c.push_back(prueba::flujo("BT /F1 12 Tf 72 720 Td (Una) Tj ET"));
    c.push_back(prueba::flujo("BT /F1 12 Tf 72 720 Td (Otra) Tj ET"));
    const std::string original = prueba::armar_pdf(c);
    const fs::path adjunto = t_.dir() / "adjunto.txt";
    prueba::escribir(adjunto, "datos");
    auto marcador = [](const char* t, int p) {
        return Json{{"titulo", t}, {"pagina", p}, {"y", nullptr}, {"abierto", true}, {"hijos", Json::array()}};
    };
    struct Caso {
        const char* nombre;
        std::function<void(uint32_t)> hacer;
        std::string contrasena = {};
    };
    const std::vector<Caso> casos = {
        {"marcadores",
         [&](uint32_t id) { bien("fijar_marcadores", {{"id", id}, {"marcadores", {marcador("A", 0), marcador("B", 2)}}}); }},
        {"nota",
         [&](uint32_t id) {
             bien("agregar_anotacion",
                  {{"id", id},
                   {"nueva",
                    {{"pagina", 0}, {"tipo", "Nota"}, {"caja", {72, 72, 96, 96}}, {"geometria", "Rectangulo"},
                     {"color", nullptr}, {"contenido", "hola"}, {"autor", "Ana"}, {"opacidad", nullptr},
                     {"grosor", nullptr}, {"estilo", nullptr}, {"relleno", nullptr}, {"extremos", nullptr},
                     {"asunto", nullptr}}}});
         }},
        {"campo",
         [&](uint32_t id) {
             bien("crear_campo", {{"id", id},
                                  {"campo", {{"nombre", "nombre"}, {"tipo", "Texto"}, {"pagina", 0}, {"caja", {72, 100, 272, 124}},
                                             {"opciones", Json::array()}, {"tamano", 0}, {"multilinea", false},
                                             {"obligatorio", false}}}});
         }},
        {"firma", [&](uint32_t id) { bien("firmar_certificado", {{"id", id}, {"peticion", peticion_firma()}}); }},
        {"adjunto", [&](uint32_t id) { bien("agregar_adjunto", {{"id", id}, {"ruta", adjunto.string()}, {"descripcion", nullptr}}); }},
        {"cifrado",
         [&](uint32_t id) {
             bien("proteger_documento", {{"id", id}, {"apertura", "clave"}, {"permisosContrasena", "dueno"},
                                         {"permisos", {{"impresion", "AltaResolucion"}, {"cambios", "Todos"},
                                                       {"copiar", true}, {"accesibilidad", true}}}});
         },
         "clave"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        const uint32_t id = m_.abrir(original);
        k.hacer(id);
        const std::string escrito = guardar(id, "numerado.pdf");
        bien("cerrar_documento", {{"id", id}});
        EXPECT_EQ(escrito.find("\n9 0 obj"), std::string::npos);
        const std::string ruta = prueba::q((t_.dir() / "numerado.pdf").string());
        const std::string clave = k.contrasena.empty() ? "" : " --password=" + k.contrasena;
        EXPECT_EQ(prueba::ejecutar("qpdf --show-npages" + clave + " " + ruta).texto, "3\n");
        Json abierto = bien("abrir_pdf", {{"ruta", (t_.dir() / "numerado.pdf").string()},
                                          {"contrasena", k.contrasena.empty() ? Json() : Json(k.contrasena)}});
        EXPECT_EQ(abierto["paginas"].size(), 3u);
        if (std::string_view(k.nombre) == "marcadores") {
            Json m = bien("marcadores_documento", {{"id", abierto["id"]}});
            ASSERT_EQ(m[0].size(), 2u) << m;
            EXPECT_EQ(m[0][0]["pagina"], 0);
            EXPECT_EQ(m[0][1]["pagina"], 2);
        }
        bien("cerrar_documento", {{"id", abierto["id"]}});
    }
}

// Un archivo dañado que se abre (de las semillas del fuzzing): poner los marcadores que se leen
// de él y guardar, dos veces, deja cada marcador en su página y no suma objetos.
TEST_F(Guardado, MarcadoresDeUnArchivoDanadoEstables) {
    fs::path ruta = fs::path(BREVIAN_FUENTE) / "bench/fuzz/semillas/estructura/marcadores-abre-35c9fc1d.pdf";
    auto paginas = [](const Json& ms) {
        std::string s;
        auto uno = [&s](auto& self, const Json& v) -> void {
            for (const auto& m : v) {
                s += m["titulo"].get<std::string>() + " → " + m["pagina"].dump() + "\n";
                self(self, m["hijos"]);
            }
        };
        uno(uno, ms);
        return s;
    };
    std::string antes, tam;
    for (int vez = 0; vez < 3; ++vez) {
        SCOPED_TRACE(vez);
        const uint32_t id = bien("abrir_pdf", {{"ruta", ruta.string()}})["id"];
        Json m = bien("marcadores_documento", {{"id", id}});
        ASSERT_TRUE(m[1]) << m;
        if (vez == 0) antes = paginas(m[0]);
        EXPECT_EQ(paginas(m[0]), antes);
        bien("fijar_marcadores", {{"id", id}, {"marcadores", m[0]}});
        ruta = guardar_en(id, "marcadores" + std::to_string(vez) + ".pdf");
        bien("cerrar_documento", {{"id", id}});
        const std::string objetos = prueba::ejecutar("qpdf --show-xref " + prueba::q(ruta.string()) + " | wc -l").texto;
        if (vez > 0) {
            EXPECT_EQ(objetos, tam);
        }
        tam = objetos;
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

// «Revisiones anteriores» se dice siempre (con todas las opciones sin marcar es lo único), y
// de verdad no se escriben más: ni al guardar ni al firmar después.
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
    EXPECT_EQ(bien("quitar_oculto", {{"id", una}, {"opciones", ninguna}})["eliminado"],
              Json::array({"Revisiones anteriores (el archivo se reescribe entero)"}));
}

}  // namespace
