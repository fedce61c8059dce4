// Cambios después de firmar: un generador que toma una base firmada (aprobación y
// certificación P 1, P 2 y P 3) y le añade una actualización incremental de cada clase, con el
// veredicto que pide cada nivel; y lo que el propio programa escribe al comentar, rellenar o
// quitar una página de un documento firmado.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "motor/firma/actualizacion.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/ltv.hpp"
#include "motor/firma/tsa.hpp"
#include "motor/firma/validacion.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::flujo;
using prueba::srv;

namespace {

std::string unir(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : " | ") + x;
    return s;
}

// Una página con texto y una capa oculta (su /OFF es un array aparte, el 13), un campo de
// texto vacío (8), otro oculto (9), una nota de texto libre con su apariencia (14, con la
// fuente 7 y un enlace aparte, 19) y, sin usar, una página (15) bajo su propio árbol (17) con
// otro importe.
const std::string kPagina =
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /Properties "
    "<< /Capa 12 0 R >> >> /Contents 5 0 R /Annots [8 0 R 9 0 R 14 0 R";
const std::string kFormulario = "<< /Fields [8 0 R 9 0 R{W}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /SigFlags 3";
const std::string kCapas = "/OCProperties << /OCGs [12 0 R] /D << /OFF 13 0 R >> >>";
const std::string kNombre = "<< /FT /Tx /T (nombre) /Type /Annot /Subtype /Widget /P 4 0 R /F 4 /DA (/Helv 10 Tf 0 g) ";
const std::string kOculto = "<< /FT /Tx /T (oculto) /V (secreto) /Type /Annot /Subtype /Widget /Rect [72 560 272 580] "
                            "/P 4 0 R /DA (/Helv 10 Tf 0 g) /AP << /N 16 0 R >> ";
std::string forma(const std::string& contenido) {
    return flujo(contenido, "/Type /XObject /Subtype /Form /BBox [0 0 200 20] /Resources << /Font << /Helv 3 0 R >> >>");
}

std::string base() {
    return prueba::armar_pdf_numerado({
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 10 0 R " + kCapas + " >>"},
        {2, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>"},
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {4, kPagina + "] >>"},
        {5, flujo("BT /F1 12 Tf 72 720 Td (Importe: 100 EUR) Tj ET /OC /Capa BDC BT /F1 12 Tf 72 690 Td (BORRADOR) Tj ET EMC")},
        {6, flujo("BT /FA 10 Tf 2 6 Td (Nota) Tj ET",
                  "/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /FA 7 0 R >> >>")},
        {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding >> >>"},
        {8, kNombre + "/Rect [72 600 272 620] /AP << /N 11 0 R >> >>"},
        {9, kOculto + "/F 6 >>"},
        {10, "<< /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> >>"},
        {11, forma("/Tx BMC EMC")},
        {12, "<< /Type /OCG /Name (Borrador) >>"},
        {13, "[12 0 R]"},
        {14, "<< /Type /Annot /Subtype /FreeText /Rect [300 700 400 720] /Contents (Nota) /DA (/Helv 10 Tf 0 g) /AP << /N 6 0 R >> "
             "/A 19 0 R >>"},
        {15, "<< /Type /Page /Parent 17 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents 18 0 R >>"},
        {16, forma("/Tx BMC BT /Helv 10 Tf 2 6 Td (secreto) Tj ET EMC")},
        {17, "<< /Type /Pages /Kids [15 0 R] /Count 1 >>"},
        {18, flujo("BT /F1 12 Tf 72 720 Td (Importe: 900 EUR) Tj ET")},
        {19, "<< /S /URI /URI (https://example.org/) >>"},
    });
}

std::unique_ptr<FirmanteArchivo> firmante() {
    auto f = abrir_firmante_archivo(srv().leer("firmante.p12"), "clave");
    if (!f) throw std::runtime_error(f.error().texto());
    return std::move(*f);
}

std::string firmar(const std::string& pdf, uint8_t nivel) {
    OpcionesFirma op;
    op.certificar = nivel;
    op.motivo = "Conforme";
    op.ubicacion = "Valladolid";
    auto r = firmar_pdf(pdf, *firmante(), op);
    if (!r) throw std::runtime_error(r.error().texto());
    return *r;
}

// Lo firmado, el texto de su diccionario de firma y el de su widget, tal como quedaron en el
// archivo, y la hora que declara la firma.
struct Firmado {
    std::string bytes;
    uint32_t dic = 0, widget = 0;
    std::string texto_dic, texto_widget;
    std::optional<std::string> fecha;
};

// La última firma (o sello) de los bytes.
Firmado de_la_ultima(std::string bytes) {
    Firmado f;
    f.bytes = std::move(bytes);
    auto doc = pdf::cargar(f.bytes);
    const auto firma = firmas_del_documento(*doc).back();
    f.dic = firma.valor->numero;
    f.widget = firma.campo.numero;
    auto texto = [&](uint32_t n) {
        const std::string cab = "\n" + std::to_string(n) + " 0 obj";
        const std::size_t a = f.bytes.rfind(cab) + cab.size(), z = f.bytes.find("endobj", a);
        return f.bytes.substr(a, z - a);
    };
    f.texto_dic = texto(f.dic);
    f.texto_widget = texto(f.widget);
    if (const pdf::Objeto* m = firma.diccionario.obtener("M"); m && m->es_cadena()) f.fecha = m->como_cadena()->bytes;
    return f;
}
Firmado firmado(const std::string& pdf, uint8_t nivel) { return de_la_ultima(firmar(pdf, nivel)); }

// Números de objeto de los casos que son los de la firma: su diccionario y su widget.
constexpr uint32_t kDiccionario = 0, kWidget = UINT32_MAX;

// Una actualización con esos objetos; {W} es la referencia al widget de la firma.
std::string actualizar(const Firmado& f, std::vector<std::pair<uint32_t, std::string>> objetos) {
    auto u = abrir_actualizacion(f.bytes);
    if (!u) throw std::runtime_error(u.error().texto());
    for (auto& [n, t] : objetos) {
        for (std::size_t i; (i = t.find("{W}")) != std::string::npos;) t.replace(i, 3, " " + std::to_string(f.widget) + " 0 R");
        if (n == kDiccionario) n = f.dic;
        if (n == kWidget) n = f.widget;
        fijar_crudo(*u, n, t);
    }
    auto w = escribir_actualizacion(std::move(*u));
    if (!w) throw std::runtime_error(w.error().texto());
    return w->bytes;
}

std::string cambiar(std::string t, const std::string& de, const std::string& a) {
    const std::size_t i = t.find(de);
    if (i == std::string::npos) throw std::runtime_error("no está: " + de);
    return t.replace(i, de.size(), a);
}
std::string sin_reference(std::string t) {
    const std::size_t i = t.find(" /Reference ["), z = t.rfind(']');
    return t.erase(i, z + 1 - i);
}

OpcionesValidacion opciones() {
    OpcionesValidacion op;
    op.raices = {*decodificar_certificado(srv().leer("raiz.der"))};
    return op;
}

// Veredicto por nivel (aprobación, P 1, P 2, P 3): N, cambio no permitido; S, permitido; M,
// aviso de modificación; R, aviso de revisiones posteriores; X, el error propio del caso; -,
// no se prueba.
void comprobar(const std::string& caso, const std::string& pdf, int nivel, char esperado, const std::string& fragmento,
               const std::string& error = "", const std::optional<std::string>& fecha = std::nullopt,
               std::size_t revisiones = 1) {
    if (esperado == '-') return;
    // scripts/fuzz.sh toma estos archivos como semillas.
    if (const char* d = std::getenv("BREVIAN_SEMILLAS"))
        prueba::escribir(std::filesystem::path(d) / (std::to_string(std::hash<std::string>{}(caso)) + "-" +
                                                      std::to_string(nivel) + ".pdf"),
                         pdf);
    auto r = validar_firmas_pdf(pdf, opciones());
    ASSERT_TRUE(r) << caso << ": " << r.error().texto();
    ASSERT_FALSE(r->empty()) << caso << ": la firma desaparece del informe";
    // La firma que ya no está en el documento tiene su propio informe: es el que se juzga.
    auto quitada = std::find_if(r->begin(), r->end(), [](const ValidacionFirma& x) { return x.quitada; });
    const ValidacionFirma& v = quitada != r->end() ? *quitada : r->front();
    const std::string todo = unir(v.errores) + " / " + unir(v.avisos) + " / " + unir(v.cambios);
    const std::string donde = caso + " (nivel " + std::to_string(nivel) + "): " + todo;
    EXPECT_EQ(v.revisiones_posteriores, revisiones) << donde;
    EXPECT_NE(todo.find(fragmento), std::string::npos) << donde;
    auto hay = [](const std::vector<std::string>& l, const std::string& inicio) {
        return std::any_of(l.begin(), l.end(), [&](const std::string& t) { return t.starts_with(inicio); });
    };
    const std::string p = "(P " + std::to_string(nivel) + "): ";
    switch (esperado) {
        case 'N':
            EXPECT_TRUE(hay(v.errores, "el documento tiene cambios posteriores NO permitidos por la certificación " + p)) << donde;
            break;
        case 'S':
            EXPECT_TRUE(hay(v.avisos, "el documento tiene cambios posteriores permitidos por la certificación " + p)) << donde;
            break;
        case 'M': EXPECT_TRUE(hay(v.avisos, "el documento se ha modificado después de esta firma: ")) << donde; break;
        case 'R': EXPECT_TRUE(hay(v.avisos, "revisiones posteriores: ")) << donde; break;
        case 'X': EXPECT_TRUE(hay(v.errores, error)) << donde; break;
    }
    if (esperado == 'N' || esperado == 'X') {
        EXPECT_EQ(v.estado, EstadoFirma::NoValida) << donde;
    } else {
        EXPECT_EQ(unir(v.errores), "") << donde;
        EXPECT_NE(v.estado, EstadoFirma::NoValida) << donde;
    }
    // Lo que se lee de la firma es lo firmado, la redefina quien la redefina.
    EXPECT_EQ(v.motivo, "Conforme") << donde;
    EXPECT_EQ(v.ubicacion, "Valladolid") << donde;
    if (fecha) {
        EXPECT_EQ(v.fecha, fecha) << donde;
    }
    EXPECT_EQ(v.tipo.clase, nivel ? TipoFirma::Certificacion : TipoFirma::Aprobacion) << donde;
    if (nivel) {
        EXPECT_EQ(v.tipo.nivel, nivel) << donde;
    }
}

struct Ataque {
    std::string nombre;
    std::vector<std::pair<uint32_t, std::string>> objetos;  // 0: el diccionario de la firma
    std::string veredictos;  // aprobación, P 1, P 2, P 3
    std::string fragmento;
    std::string error = "";
};

}  // namespace

// La firma bajo un árbol de campos de 40 niveles (objetos 70 a 109) que sustituye su sitio en
// /Fields: la firma sigue en el informe y el árbol nuevo es un cambio.
std::vector<std::pair<uint32_t, std::string>> arbol_hondo() {
    constexpr uint32_t kPrimero = 70, kNiveles = 40;
    std::vector<std::pair<uint32_t, std::string>> v;
    for (uint32_t i = 0; i < kNiveles; ++i) {
        const uint32_t n = kPrimero + i;
        const std::string padre = i ? " /Parent " + std::to_string(n - 1) + " 0 R" : "";
        const std::string hijo = i + 1 < kNiveles ? " " + std::to_string(n + 1) + " 0 R" : "{W}";
        v.emplace_back(n, "<< /T (n" + std::to_string(i) + ")" + padre + " /Kids [" + hijo + "] >>");
    }
    v.emplace_back(kWidget, "{WIDGET:/Parent " + std::to_string(kPrimero + kNiveles - 1) + " 0 R}");
    v.emplace_back(10, "<< /Fields [8 0 R 9 0 R 70 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /SigFlags 3 >>");
    return v;
}

// Cada fila lleva en su comentario lo que pdfsig 22.12 dice de la primera firma en los cuatro
// niveles: solo juzga los bytes firmados, así que casi siempre «Signature is Valid.» (y que no
// cubre todo el documento); el nuestro no puede darla por buena.
TEST(Cambios, GeneradorDeAtaquesPorNivel) {
    const std::string pagina_con = kPagina + "{W}";
    const std::string cat = "<< /Type /Catalog /AcroForm 10 0 R " + kCapas;
    const std::string redefinido = "una revisión posterior ha cambiado el diccionario de la firma";
    const std::vector<Ataque> ataques = {
        // El diccionario de la firma escrito otra vez con el mismo /ByteRange y /Contents.
        // pdfsig: válida.
        {"diccionario: otro /Reason", {{kDiccionario, "{DIC:/Reason (Conforme)|/Reason (Rechazado)}"}}, "XXXX",
         "campo «Firma1»: diccionario de firma cambiado", redefinido},
        // pdfsig: válida, con la hora nueva como la de la firma.
        {"diccionario: otra /M", {{kDiccionario, "{DIC:/M (D:20|/M (D:19}"}}, "XXXX", "diccionario de firma cambiado", redefinido},
        // pdfsig: válida.
        {"diccionario: otra /Location", {{kDiccionario, "{DIC:/Location (Valladolid)|/Location (Madrid)}"}}, "XXXX",
         "diccionario de firma cambiado", redefinido},
        // pdfsig: válida, y sin certificación.
        {"diccionario: sin /Reference", {{kDiccionario, "{SINREF}"}}, "-XXX", "diccionario de firma cambiado", redefinido},
        // pdfsig: válida.
        {"diccionario: otro /P", {{kDiccionario, "{OTROP}"}}, "-XXX", "diccionario de firma cambiado", redefinido},
        // pdfsig: válida.
        {"diccionario: aprobación que pasa a certificar",
         {{kDiccionario, "{DIC:/Reason (Conforme)|/Reason (Conforme) /Reference [<</Type /SigRef/TransformMethod /DocMDP"
                         "/TransformParams <</Type /TransformParams/P 3/V /1.2>>>>]}"}},
         "X---", "diccionario de firma cambiado", redefinido},
        // Papeles por las claves que añade el atacante: el árbol de páginas cambia a una página
        // que ya estaba firmada sin verse. pdfsig: válida en las cuatro.
        {"árbol de páginas nuevo con /Fields []", {{1, cat + " /Pages 60 0 R >>"}, {60, "<< /Type /Pages /Kids [15 0 R] /Count 1 /Fields [] >>"}},
         "MNNN", "catálogo: /Pages"},
        // pdfsig: válida.
        {"árbol de páginas con /T", {{2, "<< /Type /Pages /Kids [15 0 R] /Count 1 /T (x) >>"}}, "MNNN",
         "página 1 añadida (objeto 15)"},
        // pdfsig: válida.
        {"catálogo sin /Type", {{1, "<< /Pages 17 0 R /AcroForm 10 0 R " + kCapas + " >>"}}, "MNNN", "catálogo: /Type"},
        // pdfsig: válida.
        {"catálogo con /ByteRange []", {{1, cat + " /Pages 17 0 R /ByteRange [] >>"}}, "MNNN", "catálogo: /ByteRange"},
        // Lo que no está en los recursos de la página; la nota es una anotación y con P 3 se
        // puede cambiar. pdfsig: válida.
        {"fuente de la apariencia de una nota con otras /Differences",
         {{7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [78 /O 111 /N] >> >>"}},
         "MNNS", "anotaciones"},
        // El orden de /Annots es el de dibujo: la nota pasa debajo de los campos, o se repite
        // encima de todo. pdfsig: válida.
        {"anotaciones en otro orden", {{4, cambiar(kPagina, "8 0 R 9 0 R 14 0 R", "14 0 R 8 0 R 9 0 R") + "{W}] >>"}}, "MNNS",
         "anotaciones"},
        // pdfsig: válida.
        {"nota repetida encima", {{4, pagina_con + " 14 0 R] >>"}}, "MNNS", "anotaciones"},
        // Lo que se ejecuta tampoco es un comentario. pdfsig: válida.
        {"enlace nuevo con JavaScript",
         {{4, pagina_con + " 67 0 R] >>"},
          {67, "<< /Type /Annot /Subtype /Link /Rect [0 0 612 792] /A << /S /JavaScript /JS (this.getField(\"nombre\").hidden = true) >> >>"}},
         "MNNN", "página 1: anotación (objeto 67) con una acción que ejecuta JavaScript o un programa"},
        // pdfsig: válida.
        {"acción de la nota cambiada a JavaScript", {{19, "<< /S /JavaScript /JS (app.alert(1)) >>"}}, "MNNN",
         "objeto 19 0 modificado: acción de una anotación que ejecuta JavaScript o un programa"},
        // pdfsig: válida.
        {"capa oculta a la vista: /OFF vacío", {{13, "[]"}}, "MNNN", "objeto 13 0 modificado"},
        // pdfsig: válida.
        {"/NeedAppearances", {{10, kFormulario + " /NeedAppearances true >>"}}, "MNNN", "formulario: /NeedAppearances"},
        // pdfsig: válida.
        {"/XFA nuevo", {{10, kFormulario + " /XFA 61 0 R >>"}, {61, flujo("<xdp:xdp/>")}}, "MNNN", "formulario: /XFA"},
        // pdfsig: válida.
        {"/DR con otra fuente",
         {{10, "<< /Fields [8 0 R 9 0 R{W}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> /SigFlags 3 >>"}}, "MNNN",
         "formulario: /DR"},
        // pdfsig: válida.
        {"JavaScript al abrir", {{1, cat + " /Pages 2 0 R /OpenAction << /S /JavaScript /JS (app.alert(1)) >> >>"}}, "MNNN",
         "catálogo: /OpenAction"},
        // "Relleno" que no lo es. pdfsig: válida.
        {"widget oculto a la vista", {{9, kOculto + "/F 4 >>"}}, "MNNN", "campo «oculto»: /F"},
        // pdfsig: válida.
        {"widget a toda la página con otra apariencia",
         {{8, kNombre + "/Rect [0 0 612 792] /V (Ana) /AP << /N 62 0 R >> >>"}, {62, forma("0 0 612 792 re f")}}, "MNNN",
         "campo «nombre»: /Rect"},
        // pdfsig: válida.
        {"apariencia de un campo cambiada sin su valor", {{16, forma("/Tx BMC BT /Helv 10 Tf 2 6 Td (publico) Tj ET EMC")}},
         "MNNN", "campo «oculto»: apariencia cambiada sin cambiar el valor"},
        // pdfsig: válida.
        {"campo de texto que pasa a solo lectura", {{8, kNombre + "/Rect [72 600 272 620] /Ff 1 /AP << /N 11 0 R >> >>"}}, "MNNN",
         "campo «nombre»: /Ff"},
        // pdfsig: válida, y la falsa, «The signature form field is not signed.».
        {"campo de firma nuevo sin firmar",
         {{4, pagina_con + " 63 0 R] >>"},
          {10, "<< /Fields [8 0 R 9 0 R{W} 63 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /SigFlags 3 >>"},
          {63, "<< /FT /Sig /T (Falsa) /Type /Annot /Subtype /Widget /Rect [0 0 612 792] /P 4 0 R /F 4 /AP << /N 64 0 R >> >>"},
          {64, forma("0 0 612 792 re f")}},
         "MNNN", "campo «Falsa» añadido"},
        // La firma sigue en la página aunque salga de /Fields. pdfsig: válida (la encuentra).
        {"firma quitada de /Fields",
         {{10, "<< /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /SigFlags 3 >>"}}, "MNNN",
         "campo «Firma1» eliminado"},
        // Quitada también de la página: sigue en el informe, como quitada. pdfsig: «does not
        // contain any signatures».
        {"firma quitada de /Fields y de /Annots",
         {{4, kPagina + "] >>"},
          {10, "<< /Fields [8 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 3 0 R >> >> /SigFlags 3 >>"}},
         "XXXX", "campo «Firma1»: firma quitada", "una revisión posterior ha quitado esta firma del documento"},
        // El /V del campo a otro diccionario (uno con otro /ByteRange): la firma de antes sigue
        // en el informe, sustituida. pdfsig: solo ve la nueva, «Digest Mismatch.».
        {"/V del campo a otro diccionario de firma", {{kWidget, "{V69}"}, {69, "{DIC:/ByteRange [0 |/ByteRange [1 }"}}, "XXXX",
         "campo «Firma1»: firma sustituida por otro diccionario de firma",
         "una revisión posterior ha puesto otro diccionario de firma en su campo"},
        // La firma a 41 niveles del formulario. pdfsig: válida, con el nombre hondo.
        {"firma bajo un árbol de 40 niveles", arbol_hondo(), "MNNN", "campo «n0» añadido"},
        // Lo legítimo. pdfsig: válida.
        {"campo rellenado",
         {{8, kNombre + "/Rect [72 600 272 620] /V (Ana) /AP << /N 65 0 R >> >>"},
          {65, forma("/Tx BMC BT /Helv 10 Tf 2 6 Td (Ana) Tj ET EMC")}},
         "MNSS", "formularios"},
        // pdfsig: válida.
        {"nota nueva", {{4, pagina_con + " 66 0 R] >>"}, {66, "<< /Type /Annot /Subtype /Text /Rect [500 700 520 720] /Contents (Visto) >>"}},
         "MNNS", "anotaciones"},
    };
    const std::string b = base();
    prueba::ServidorTsa servidor_tsa;
    ConfigTsa tsa;
    tsa.url = servidor_tsa.url("ok");
    for (int nivel = 0; nivel <= 3; ++nivel) {
        const Firmado f = firmado(b, static_cast<uint8_t>(nivel));
        ASSERT_TRUE(f.fecha);
        for (const Ataque& a : ataques) {
            if (a.veredictos[nivel] == '-') continue;
            auto objetos = a.objetos;
            for (auto& [n, t] : objetos) {
                if (t == "{SINREF}") t = sin_reference(f.texto_dic);
                if (t == "{OTROP}")
                    t = cambiar(f.texto_dic, "/P " + std::to_string(nivel) + "/", nivel == 3 ? "/P 1/" : "/P 3/");
                if (t.starts_with("{DIC:")) {
                    const std::size_t barra = t.find('|');
                    t = cambiar(f.texto_dic, t.substr(5, barra - 5), t.substr(barra + 1, t.size() - barra - 2));
                }
                if (t.starts_with("{WIDGET:")) t = cambiar(f.texto_widget, "<<", "<< " + t.substr(8, t.size() - 9));
                if (t == "{V69}") t = cambiar(f.texto_widget, "/V " + std::to_string(f.dic) + " 0 R", "/V 69 0 R");
            }
            comprobar(a.nombre, actualizar(f, objetos), nivel, a.veredictos[nivel], a.fragmento, a.error, f.fecha);
        }
        // Una segunda firma (sobre P 1 no se deja firmar) y los datos de validación. pdfsig:
        // las dos válidas.
        if (nivel != 1) comprobar("segunda firma", firmar(f.bytes, 0), nivel, "R-SS"[nivel], "firmas");
        auto ltv = anadir_ltv(f.bytes, DatosLtv{}, nullptr);
        ASSERT_TRUE(ltv) << ltv.error().texto();
        comprobar("datos LTV", ltv->first, nivel, "RSSS"[nivel], "información de validación / sellos de documento");
        // Un sello de documento es información de validación; si después se le da un widget
        // a toda la página, se ve como una firma más. pdfsig: las dos válidas.
        auto sellado = sellar_documento_pdf(f.bytes, tsa, OpcionesSello{});
        ASSERT_TRUE(sellado) << sellado.error().texto();
        comprobar("sello de documento", *sellado, nivel, "RSSS"[nivel], "información de validación / sellos de documento");
        const Firmado s = de_la_ultima(*sellado);
        const std::size_t r = s.texto_widget.find("/Rect ["), z = s.texto_widget.find(']', r);
        ASSERT_NE(r, std::string::npos) << s.texto_widget;
        const std::string widget =
            std::string(s.texto_widget).replace(r, z + 1 - r, "/Rect [0 0 612 792] /AP << /N 68 0 R >>");
        comprobar("sello de documento a la vista", actualizar(s, {{kWidget, widget}, {68, forma("0 0 612 792 re f")}}), nivel,
                  "RNSS"[nivel], "firmas", "", f.fecha, 2);
    }
}
