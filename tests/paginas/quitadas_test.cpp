// Lo que deja una página quitada: por el despachador y el hilo del motor, quitar la segunda de
// tres páginas (también al extraer con eliminación y al reemplazar) y guardar no deja en el
// archivo nada de ella ni de lo que solo ella tenía. Ni un campo, ni un marcador, enlace,
// destino con nombre, acción de apertura, elemento de estructura, cuenta de un hilo de
// artículo o comentario de otra página la mantienen viva; lo que queda sigue funcionando.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "motor/anotaciones/lista.hpp"
#include "motor/comun/documento.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/servicios/marcadores.hpp"
#include "tests/firma/openssl.hpp"
#include "tests/motor/ordenes_prueba.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using brevian::app::json::Json;
namespace fs = std::filesystem;

namespace {

// El texto en los bytes o en algún flujo (inflado) de los objetos que el archivo define.
bool queda(const std::string& pdf, const std::string& s) {
    if (pdf.find(s) != std::string::npos) return true;
    auto doc = pdf::cargar(pdf);
    if (!doc) return false;
    for (auto id : doc->ids()) {
        const pdf::Objeto* o = doc->objeto(id);
        const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
        if (!f) continue;
        auto datos = doc->datos_planos(*f);
        if (datos && datos->find(s) != std::string::npos) return true;
    }
    return false;
}

// Tres páginas (objetos 4, 6 y 8, contenidos 5, 7 y 9); la segunda lleva un texto que solo
// ella tiene. Cada una recibe sus claves de `extra`; los objetos añadidos empiezan en el 10.
std::string tres_paginas(const std::string& catalogo, const std::array<std::string, 3>& extra,
                         const std::vector<std::string>& objetos, const std::array<std::string, 3>& contenido = {}) {
    std::vector<prueba::PaginaPrueba> p(3);
    const char* textos[] = {"Primera", "QUITADAPAGINA", "Tercera"};
    for (std::size_t i = 0; i < 3; ++i) {
        p[i].contenido = contenido[i].empty() ? "BT /F1 12 Tf 72 720 Td (" + std::string(textos[i]) + ") Tj ET"
                                              : contenido[i];
        p[i].extra = extra[i];
    }
    return prueba::pdf_prueba(p, catalogo, objetos);
}

std::string widget(const std::string& claves, int pagina) {
    return "<< /Type /Annot /Subtype /Widget /Rect [72 600 300 620] /F 4 /P " + std::to_string(pagina) +
           " 0 R /DA (/Helv 10 Tf 0 g) " + claves + " >>";
}

std::string forma(const std::string& datos) {
    return prueba::flujo(datos, "/Type /XObject /Subtype /Form /BBox [0 0 228 20] /Resources << /Font << /Helv 3 0 R >> >>");
}

// Campos: uno que es su propio widget en cada página que queda y en la quitada (este, en el
// orden de cálculo); botones de opción con un widget en cada una y /Opt por widget; un grupo con
// un hijo en cada una y otro grupo con su único hijo en la quitada; y uno cuyo /P dice la
// quitada aunque no esté en sus /Annots.
std::string pdf_formulario() {
    return tres_paginas(
        "/AcroForm << /Fields [10 0 R 11 0 R 13 0 R 17 0 R 20 0 R 22 0 R] /CO [11 0 R 10 0 R] /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 3 0 R >> >> >>",
        {"/Annots [10 0 R 15 0 R 18 0 R]", "/Annots [11 0 R 14 0 R 19 0 R 21 0 R]", ""},
        {
            widget("/FT /Tx /T (Queda) /V (1)", 4),                                                       // 10
            widget("/FT /Tx /T (Total) /V (CAMPOQUITADO) /AP << /N 12 0 R >> "
                   "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", [\"Queda\"]\\)) >> >>", 6),  // 11
            forma("/Tx BMC BT /Helv 10 Tf 2 5 Td (CAMPOQUITADO) Tj ET EMC"),                              // 12
            "<< /FT /Btn /Ff 49152 /T (Radio) /V /1 /Kids [14 0 R 15 0 R] /Opt [(QUITADOOPT) (Sigue)] >>",  // 13
            widget("/Parent 13 0 R /AS /Off /AP << /N << /0 16 0 R >> >>", 6),                            // 14
            widget("/Parent 13 0 R /AS /1 /AP << /N << /1 16 0 R >> >>", 4),                              // 15
            forma("0 g 2 2 8 8 re f"),                                                                    // 16
            "<< /T (grupo) /FT /Tx /Kids [18 0 R 19 0 R] >>",                                             // 17
            widget("/T (a) /Parent 17 0 R", 4),                                                           // 18
            widget("/T (b) /Parent 17 0 R /V (VALORGRUPO)", 6),                                           // 19
            "<< /T (solo) /FT /Tx /Kids [21 0 R] >>",                                                     // 20
            widget("/T (c) /Parent 20 0 R /V (VALORSOLO)", 6),                                            // 21
            widget("/FT /Tx /T (Huerfano) /V (VALORHUERFANO)", 6),                                        // 22
        });
}

// Marcadores a la página quitada de cada forma (destino, acción, destino con nombre) y uno a la
// primera; destinos con nombre en un árbol de dos hojas y en /Dests; páginas con nombre.
std::string pdf_marcadores() {
    return tres_paginas(
        "/Outlines 10 0 R /Names << /Dests 15 0 R /Pages << /Names [(portada) 4 0 R (quitada) 6 0 R] >> >> "
        "/Dests << /viejo [6 0 R /Fit] /otro << /D [8 0 R /Fit] >> >>",
        {"", "", ""},
        {
            "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 4 >>",                                   // 10
            "<< /Title (Uno) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /XYZ 0 792 0] >>",                   // 11
            "<< /Title (Dos) /Parent 10 0 R /Prev 11 0 R /Next 13 0 R /Dest [6 0 R /Fit] >>",              // 12
            "<< /Title (Tres) /Parent 10 0 R /Prev 12 0 R /Next 14 0 R /A << /S /GoTo /D [6 0 R /Fit] >> >>",  // 13
            "<< /Title (Cuatro) /Parent 10 0 R /Prev 13 0 R /Dest (dos) >>",                               // 14
            "<< /Kids [16 0 R 17 0 R] >>",                                                                 // 15
            "<< /Limits [(dos) (dos)] /Names [(dos) [6 0 R /Fit]] >>",                                     // 16
            "<< /Limits [(tres) (uno)] /Names [(tres) 18 0 R (uno) [4 0 R /Fit]] >>",                      // 17
            "<< /D [6 0 R /XYZ 0 0 0] >>",                                                                 // 18
        });
}

// Enlaces de la primera página a la quitada (/Dest y GoTo), a la tercera y a una dirección, y la
// acción de apertura a la quitada.
std::string pdf_enlaces() {
    auto enlace = [](const std::string& a) {
        return "<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /Border [0 0 0] " + a + " >>";
    };
    return tres_paginas("/OpenAction 14 0 R", {"/Annots [10 0 R 11 0 R 12 0 R 13 0 R]", "", ""},
                        {
                            enlace("/Dest [6 0 R /Fit]"),                                // 10
                            enlace("/A << /S /GoTo /D [6 0 R /XYZ 0 700 0] >>"),         // 11
                            enlace("/A << /S /URI /URI (https://ejemplo.es/) >>"),      // 12
                            enlace("/Dest [8 0 R /Fit]"),                                // 13
                            "<< /S /GoTo /D [6 0 R /Fit] >>",                            // 14
                        });
}

// Estructura lógica: un párrafo en cada página, un enlace de la quitada (OBJR) y un Span que
// empieza en la primera y sigue en la quitada; árbol de padres, de ids y un marcador a un elemento.
std::string pdf_estructura() {
    auto marcado = [](const std::string& texto, const std::string& otro) {
        return "/P << /MCID 0 >> BDC BT /F1 12 Tf 72 720 Td (" + texto + ") Tj ET EMC /Span << /MCID 1 >> BDC BT /F1 12 "
               "Tf 72 700 Td (" + otro + ") Tj ET EMC";
    };
    return tres_paginas(
        "/StructTreeRoot 10 0 R /MarkInfo << /Marked true >> /Outlines 19 0 R",
        {"/StructParents 0", "/StructParents 1 /Annots [16 0 R]", ""},
        {
            "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 15 0 R /ParentTreeNextKey 3 /IDTree 17 0 R >>",  // 10
            "<< /Type /StructElem /S /Document /P 10 0 R /K [12 0 R 13 0 R 14 0 R 18 0 R] >>",                 // 11
            "<< /Type /StructElem /S /P /P 11 0 R /Pg 4 0 R /K 0 /ID (sigue) >>",                             // 12
            "<< /Type /StructElem /S /P /P 11 0 R /Pg 6 0 R /K 0 /ID (elem-quitado) /Alt (ALTQUITADO) >>",     // 13
            "<< /Type /StructElem /S /Link /P 11 0 R /Pg 6 0 R /K [<< /Type /OBJR /Obj 16 0 R >>] "
            "/Alt (ENLACEQUITADO) >>",                                                                         // 14
            "<< /Nums [0 [12 0 R 18 0 R] 1 [13 0 R 18 0 R] 2 14 0 R] >>",                                      // 15
            "<< /Type /Annot /Subtype /Link /Rect [72 100 200 120] /StructParent 2 /P 6 0 R "
            "/A << /S /URI /URI (https://quitado.example/) >> >>",                                             // 16
            "<< /Names [(elem-quitado) 13 0 R (sigue) 12 0 R] >>",                                             // 17
            "<< /Type /StructElem /S /Span /P 11 0 R /Pg 6 0 R /K [<< /Type /MCR /Pg 4 0 R /MCID 1 >> 1] >>",  // 18
            "<< /Type /Outlines /First 20 0 R /Last 20 0 R /Count 1 >>",                                       // 19
            "<< /Title (Elemento) /Parent 19 0 R /SE 13 0 R >>",                                               // 20
        },
        {marcado("Primera", "Empieza"), marcado("QUITADAPAGINA", "QUITADOSPAN"), ""});
}

// Un hilo de artículo que empieza en la página quitada y sigue en las otras dos, y otro que solo
// está en ella.
std::string pdf_hilos() {
    auto cuenta = [](const std::string& c) { return "<< /Type /Bead " + c + " /R [72 72 300 300] >>"; };
    return tres_paginas("/Threads [10 0 R 14 0 R]", {"/B [12 0 R]", "/B [11 0 R 15 0 R]", "/B [13 0 R]"},
                        {
                            "<< /Type /Thread /I << /Title (Hilo) >> /F 11 0 R >>",       // 10
                            cuenta("/T 10 0 R /N 12 0 R /V 13 0 R /P 6 0 R"),             // 11
                            cuenta("/N 13 0 R /V 11 0 R /P 4 0 R"),                       // 12
                            cuenta("/N 11 0 R /V 12 0 R /P 8 0 R"),                       // 13
                            "<< /Type /Thread /I << /Title (HILOQUITADO) >> /F 15 0 R >>",  // 14
                            cuenta("/T 14 0 R /N 15 0 R /V 15 0 R /P 6 0 R"),             // 15
                        });
}

// Comentarios de la primera página atados a la quitada: una respuesta a una nota de ella, su
// ventana emergente listada también en la primera, y un cuadrado cuya /P y la de su ventana
// dicen la quitada.
std::string pdf_comentarios() {
    auto anot = [](const std::string& c) { return "<< /Type /Annot /Rect [72 72 96 96] " + c + " >>"; };
    return tres_paginas("", {"/Annots [10 0 R 11 0 R 12 0 R]", "/Annots [13 0 R 14 0 R]", ""},
                        {
                            anot("/Subtype /Text /IRT 13 0 R /RT /R /Contents (respuesta) /P 4 0 R /NM (r1)"),  // 10
                            anot("/Subtype /Popup /Parent 13 0 R /P 6 0 R"),                                   // 11
                            anot("/Subtype /Square /Contents (Sigue) /P 6 0 R /NM (c1) /Popup 15 0 R"),         // 12
                            anot("/Subtype /Text /Contents (NOTAQUITADA) /NM (nota-quitada) /P 6 0 R /Popup 14 0 R"),  // 13
                            anot("/Subtype /Popup /Parent 13 0 R /P 6 0 R"),                                   // 14
                            anot("/Subtype /Popup /Parent 12 0 R /P 6 0 R"),                                   // 15
                        });
}

// Etiquetas de página: siguen valiendo por posición.
std::string pdf_etiquetas() {
    return tres_paginas("/PageLabels << /Nums [0 << /S /r >> 1 << /S /D /P (B-) >> 2 << /S /A >>] >>", {"", "", ""}, {});
}

// Una referencia a la página quitada en algo privado de otro programa.
std::string pdf_privado() {
    return tres_paginas("/PieceInfo << /Otro << /Private 10 0 R >> >>", {"", "", ""},
                        {"<< /Paginas [4 0 R 6 0 R] /Nota (PRIVADO) >>"});
}

const pdf::Diccionario* dic(const pdf::Documento& d, const pdf::Objeto* o) { return o ? d.diccionario(*o) : nullptr; }

// El archivo guardado, leído por el modelo.
pdf::Documento modelo(const std::string& bytes) {
    auto d = pdf::cargar(bytes);
    EXPECT_TRUE(d) << d.error().texto();
    return d ? std::move(*d) : pdf::Documento::nuevo();
}

// Lo que queda tras quitar la segunda página: que se lea bien en el archivo guardado.
void comprobar_formulario(const std::string& b) {
    auto f = motor::formularios::listar_campos_pdf(b);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->campos.size(), 3u);
    EXPECT_EQ(f->campos[0].nombre, "Queda");
    EXPECT_EQ(f->campos[1].nombre, "Radio");
    ASSERT_EQ(f->campos[1].widgets.size(), 1u);
    EXPECT_EQ(f->campos[1].widgets[0].pagina, 0u);
    EXPECT_EQ(f->campos[1].widgets[0].estado_on, "1");
    EXPECT_EQ(f->campos[2].nombre, "grupo.a");
    auto d = modelo(b);
    const pdf::Diccionario* af = dic(d, d.catalogo()->obtener("AcroForm"));
    ASSERT_TRUE(af);
    const pdf::Objeto* co = d.resolver(*af->obtener("CO"));
    ASSERT_TRUE(co && co->como_array());
    ASSERT_EQ(co->como_array()->size(), 1u);
    const pdf::Diccionario* calculado = d.diccionario((*co->como_array())[0]);
    ASSERT_TRUE(calculado);
    EXPECT_EQ(calculado->obtener("T")->como_cadena()->bytes, "Queda");
    // El /Opt sigue a los widgets que quedan.
    auto radio = motor::formularios::buscar_campo(d, "Radio");
    ASSERT_TRUE(radio);
    const pdf::Objeto* opt = d.resolver(*d.diccionario(radio->id)->obtener("Opt"));
    ASSERT_TRUE(opt && opt->como_array());
    EXPECT_EQ(opt->como_array()->size(), 1u);
}

void comprobar_marcadores(const std::string& b) {
    auto m = motor::leer_marcadores(b);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 4u);
    EXPECT_EQ((*m)[0].titulo, "Uno");
    EXPECT_EQ((*m)[0].pagina, 0u);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_FALSE((*m)[i].pagina) << (*m)[i].titulo;
    auto d = modelo(b);
    auto ids = motor::ids_de_paginas_documento(d);
    auto pagina = [&](const char* nombre) {
        return motor::destinos_con_nombre(d, pdf::Objeto::literal(nombre), ids).first;
    };
    EXPECT_EQ(pagina("uno"), 0u);
    EXPECT_EQ(pagina("otro"), 1u);
    EXPECT_FALSE(pagina("dos"));
    EXPECT_FALSE(pagina("tres"));
    EXPECT_FALSE(pagina("viejo"));
}

void comprobar_enlaces(const std::string& b) {
    using motor::formularios::Destino;
    auto e = motor::formularios::enlaces_de_pagina_pdf(b, 0);
    ASSERT_TRUE(e);
    ASSERT_EQ(e->size(), 4u);
    EXPECT_EQ((*e)[0].destino, Destino{Destino::Otro{"sin acción"}});
    EXPECT_EQ((*e)[1].destino, Destino{Destino::Otro{"sin acción"}});
    EXPECT_EQ((*e)[2].destino, Destino{Destino::Url{"https://ejemplo.es/"}});
    EXPECT_EQ((*e)[3].destino, (Destino{Destino::Pagina{1, std::nullopt}}));
    auto d = modelo(b);
    EXPECT_FALSE(d.catalogo()->contiene("OpenAction"));
}

void comprobar_estructura(const std::string& b) {
    prueba::Temporal t(b);
    auto s = prueba::salida("pdfinfo -struct-text '" + t.ruta.string() + "'");
    EXPECT_NE(s.find("Document"), std::string::npos) << s;
    EXPECT_NE(s.find("Primera"), std::string::npos) << s;
    EXPECT_NE(s.find("Empieza"), std::string::npos) << s;
    EXPECT_EQ(s.find("Link"), std::string::npos) << s;
    auto m = motor::leer_marcadores(b);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0].titulo, "Elemento");
}

void comprobar_hilos(const std::string& b) {
    auto d = modelo(b);
    const pdf::Objeto* hilos = d.resolver(*d.catalogo()->obtener("Threads"));
    ASSERT_TRUE(hilos && hilos->como_array());
    ASSERT_EQ(hilos->como_array()->size(), 1u);
    const pdf::Diccionario* hilo = d.diccionario((*hilos->como_array())[0]);
    ASSERT_TRUE(hilo);
    // Las dos cuentas que quedan, en su orden y en círculo, la primera con su hilo.
    auto primera = hilo->obtener("F")->como_referencia();
    ASSERT_EQ(primera, (pdf::IdObjeto{12, 0}));
    const pdf::Diccionario* c12 = d.diccionario(pdf::IdObjeto{12, 0});
    const pdf::Diccionario* c13 = d.diccionario(pdf::IdObjeto{13, 0});
    ASSERT_TRUE(c12 && c13);
    EXPECT_EQ(c12->obtener("T")->como_referencia(), (*hilos->como_array())[0].como_referencia());
    EXPECT_EQ(c12->obtener("N")->como_referencia(), (pdf::IdObjeto{13, 0}));
    EXPECT_EQ(c12->obtener("V")->como_referencia(), (pdf::IdObjeto{13, 0}));
    EXPECT_EQ(c13->obtener("N")->como_referencia(), (pdf::IdObjeto{12, 0}));
    EXPECT_EQ(c13->obtener("V")->como_referencia(), (pdf::IdObjeto{12, 0}));
}

void comprobar_comentarios(const std::string& b) {
    auto a = motor::listar_anotaciones_pdf(b);
    ASSERT_TRUE(a);
    std::set<std::string> contenidos;
    for (const auto& x : *a) {
        EXPECT_EQ(x.pagina, 0u) << x.contenido;
        EXPECT_FALSE(x.responde_a) << x.contenido;
        contenidos.insert(x.contenido);
    }
    EXPECT_EQ(contenidos, (std::set<std::string>{"respuesta", "Sigue"}));
}

void comprobar_privado(const std::string& b) {
    auto d = modelo(b);
    const pdf::Diccionario* priv = d.diccionario(pdf::IdObjeto{10, 0});
    ASSERT_TRUE(priv);
    const pdf::Array* a = priv->obtener("Paginas")->como_array();
    ASSERT_TRUE(a && a->size() == 2);
    EXPECT_EQ((*a)[0].como_referencia(), (pdf::IdObjeto{4, 0}));
    EXPECT_TRUE((*a)[1].es_nulo());
}

void comprobar_etiquetas(const std::string& b) {
    auto e = motor::datos_de_paginas(b);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (std::vector<std::optional<std::string>>{"i", "B-1"}));
}

struct Caso {
    const char* nombre;
    std::string pdf;
    std::vector<std::string> quitados;  // lo que solo tenía la página quitada
    std::function<void(const std::string&)> comprobar;
};

std::vector<Caso> casos() {
    return {
        {"formulario", pdf_formulario(),
         {"CAMPOQUITADO", "AFSimple", "VALORGRUPO", "VALORSOLO", "QUITADOOPT", "VALORHUERFANO"}, comprobar_formulario},
        {"marcadores y destinos con nombre", pdf_marcadores(), {"quitada"}, comprobar_marcadores},
        {"enlaces y acción de apertura", pdf_enlaces(), {}, comprobar_enlaces},
        {"estructura lógica", pdf_estructura(), {"QUITADOSPAN", "ALTQUITADO", "ENLACEQUITADO", "quitado.example",
                                                 "elem-quitado"}, comprobar_estructura},
        {"hilos de artículos", pdf_hilos(), {"HILOQUITADO"}, comprobar_hilos},
        {"comentarios", pdf_comentarios(), {"NOTAQUITADA", "nota-quitada"}, comprobar_comentarios},
        {"etiquetas", pdf_etiquetas(), {}, comprobar_etiquetas},
        {"referencia desconocida", pdf_privado(), {}, comprobar_privado},
    };
}

class PaginasQuitadas : public prueba::ConMotor {
protected:
    static Json bien(const std::string& orden, Json args) {
        auto r = invocar(orden, std::move(args));
        EXPECT_TRUE(r.ok) << orden << ": " << r.cuerpo;
        return r.ok ? r.valor() : Json();
    }
    static uint32_t abrir(const std::string& pdf, const std::string& nombre = "entrada.pdf",
                          const std::optional<std::string>& clave = std::nullopt) {
        Json a{{"ruta", archivo(nombre, pdf)}};
        a["contrasena"] = clave ? Json(*clave) : Json();
        return bien("abrir_pdf", a)["id"].get<uint32_t>();
    }
    // Guarda y cierra; da los bytes escritos.
    static std::string guardar(uint32_t id, const std::string& nombre = "guardado.pdf") {
        const fs::path ruta = carpeta_ / nombre;
        bien("guardar", {{"id", id}, {"ruta", ruta.string()}});
        bien("cerrar_documento", {{"id", id}});
        std::ifstream f(ruta, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

// Quitar la página 2 y guardar, por cada camino que quita páginas del documento abierto.
TEST_F(PaginasQuitadas, NadaDeLaPaginaQuedaEnElArchivo) {
    const std::string otra = archivo("otra.pdf", prueba::pdf_simple(1, "Nueva"));
    struct Camino {
        const char* nombre;
        std::function<void(uint32_t)> hacer;
    };
    const std::vector<Camino> caminos = {
        {"eliminar", [](uint32_t id) { bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}}); }},
        {"extraer y eliminar",
         [](uint32_t id) {
             bien("extraer_paginas", {{"id", id}, {"paginas", {1}}, {"ruta", (carpeta_ / "extraida.pdf").string()},
                                      {"eliminar", true}});
         }},
        {"reemplazar",
         [&](uint32_t id) {
             bien("reemplazar_paginas", {{"id", id}, {"paginas", {1}}, {"ruta", otra}, {"paginasOrigen", {0}}});
         }},
    };
    for (const auto& c : casos()) {
        for (const auto& k : caminos) {
            SCOPED_TRACE(std::string(c.nombre) + ", " + k.nombre);
            const uint32_t id = abrir(c.pdf);
            k.hacer(id);
            const std::string b = guardar(id);
            ASSERT_FALSE(b.empty());
            EXPECT_FALSE(queda(b, "QUITADAPAGINA"));
            for (const auto& s : c.quitados) EXPECT_FALSE(queda(b, s)) << s;
            EXPECT_TRUE(queda(b, "Primera"));
            EXPECT_TRUE(prueba::qpdf_correcto(b));
            const bool reemplazo = std::string_view(k.nombre) == "reemplazar";
            // Al reemplazar, la página nueva está en el sitio de la quitada: se mira lo demás.
            if (!reemplazo) {
                auto d = modelo(b);
                EXPECT_EQ(d.num_paginas(), 2u);
                c.comprobar(b);
            }
        }
    }
}

// Todo lo que se cambió para soltar la página se deshace con ella: deshacer y guardar escribe
// los bytes leídos.
TEST_F(PaginasQuitadas, DeshacerLoDejaComoEstaba) {
    for (const auto& c : casos()) {
        SCOPED_TRACE(c.nombre);
        const uint32_t id = abrir(c.pdf);
        bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
        bien("deshacer", {{"id", id}});
        EXPECT_TRUE(guardar(id) == c.pdf);
    }
}

// Firmado por otro programa, con la firma visible y un campo de texto en la segunda página:
// quitarla y guardar añade una sección detrás de lo firmado (esa revisión sigue teniendo la
// página, como debe), la firma sigue valiendo, ahora invisible, y la revisión nueva ya no llega
// a la página ni al campo: una reescritura entera de lo que alcanza no los tiene.
TEST_F(PaginasQuitadas, FirmadoLaRevisionNuevaNoLlegaALaPagina) {
    const std::string reserva(2 * 8192, '0');
    std::vector<std::string> c = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [7 0 R 9 0 R] /SigFlags 3 /DA (/Helv 0 Tf 0 g) "
        "/DR << /Font << /Helv 6 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
        "/Contents 4 0 R >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (Primera) Tj ET"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> >> "
        "/Contents 10 0 R /Annots [7 0 R 9 0 R] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [72 72 272 132] /F 4 /P 5 0 R /V 8 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached /M (D:20240102030405+01'00') " +
            prueba::kRangoPendiente + " /Contents <" + reserva + "> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Nombre) /V (VALORNOMBRE) /Rect [72 600 300 620] /F 4 /P 5 0 R "
        "/DA (/Helv 10 Tf 0 g) >>",
        prueba::flujo("BT /F1 12 Tf 72 720 Td (QUITADAPAGINA) Tj ET"),
    };
    const fs::path dir = carpeta_ / "firma";
    fs::create_directories(dir);
    const std::string original = prueba::firmar_con_openssl(prueba::armar_pdf(c), dir);
    const uint32_t id = abrir(original, "firmado.pdf");
    bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
    const std::string b = guardar(id, "firmado_sin_pagina.pdf");
    ASSERT_GT(b.size(), original.size());
    EXPECT_EQ(b.compare(0, original.size(), original), 0) << "lo firmado no va delante";
    EXPECT_EQ(b.find("%%EOF", b.find("%%EOF") + 1) != std::string::npos, true);
    EXPECT_TRUE(queda(b, "QUITADAPAGINA"));  // en la revisión firmada, tal cual
    EXPECT_TRUE(prueba::qpdf_correcto(b));
    const std::string ruta = (carpeta_ / "firmado_sin_pagina.pdf").string();
    auto s = prueba::salida("pdfsig '" + ruta + "'");
    EXPECT_NE(s.find("Signature is Valid"), std::string::npos) << s;
    const uint32_t otra = bien("abrir_pdf", {{"ruta", ruta}, {"contrasena", nullptr}})["id"].get<uint32_t>();
    Json v = bien("validar_firmas", {{"id", otra}, {"raices", Json::array()}, {"enLinea", false}, {"sistema", false}});
    ASSERT_EQ(v.size(), 1u) << v;
    EXPECT_TRUE(v[0]["integridad"]) << v[0];
    bien("cerrar_documento", {{"id", otra}});
    auto f = motor::formularios::listar_campos_pdf(b);
    ASSERT_TRUE(f);
    ASSERT_EQ(f->campos.size(), 1u);
    EXPECT_EQ(f->campos[0].nombre, "Firma1");
    EXPECT_TRUE(f->campos[0].firmado);
    ASSERT_EQ(f->campos[0].widgets.size(), 1u);
    EXPECT_EQ(f->campos[0].widgets[0].rect, (std::array<float, 4>{0, 0, 0, 0}));
    // Lo que alcanza la revisión nueva.
    auto d = modelo(b);
    pdf::OpcionesEscritura op;
    op.solo_alcanzables = true;
    auto entero = pdf::escribir(d, op);
    ASSERT_TRUE(entero);
    EXPECT_FALSE(queda(*entero, "QUITADAPAGINA"));
    EXPECT_FALSE(queda(*entero, "VALORNOMBRE"));
    EXPECT_TRUE(queda(*entero, "Primera"));
}

// Protegido con contraseña: quitar la página y guardar lo vuelve a cifrar sin nada de ella.
TEST_F(PaginasQuitadas, ProtegidoSeGuardaSinLaPagina) {
    const std::string claro = archivo("claro.pdf", pdf_formulario());
    const std::string cifrado = (carpeta_ / "cifrado.pdf").string();
    auto r = prueba::salida("qpdf --encrypt usuario propietario 256 -- '" + claro + "' '" + cifrado + "'");
    ASSERT_TRUE(fs::exists(cifrado)) << r;
    const uint32_t id =
        bien("abrir_pdf", {{"ruta", cifrado}, {"contrasena", "usuario"}})["id"].get<uint32_t>();
    bien("eliminar_paginas", {{"id", id}, {"paginas", {1}}});
    guardar(id, "cifrado_sin_pagina.pdf");
    const std::string salida = (carpeta_ / "cifrado_sin_pagina.pdf").string();
    const std::string descifrado = (carpeta_ / "descifrado.pdf").string();
    EXPECT_NE(prueba::salida("qpdf --show-encryption --password=usuario '" + salida + "'").find("R = 6"),
              std::string::npos);
    int rc = -1;
    auto chk = prueba::salida("qpdf --check --password=usuario '" + salida + "'", &rc);
    EXPECT_EQ(rc, 0) << chk;
    prueba::salida("qpdf --decrypt --password=usuario '" + salida + "' '" + descifrado + "'");
    std::ifstream in(descifrado, std::ios::binary);
    const std::string b(std::istreambuf_iterator<char>(in), {});
    ASSERT_FALSE(b.empty());
    for (const char* s : {"QUITADAPAGINA", "CAMPOQUITADO", "VALORGRUPO", "VALORSOLO", "QUITADOOPT", "VALORHUERFANO"})
        EXPECT_FALSE(queda(b, s)) << s;
    comprobar_formulario(b);
}

}  // namespace
