// Impresión de verdad: un cupsd propio con una cola cups-pdf y otra de ippeveprinter
// (scripts/cups.sh). Se mira lo que llega: el PDF que escribe cups-pdf, los atributos de
// cada trabajo en cupsd y lo que recibe ippeveprinter.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "motor/impresion/composicion.hpp"
#include "motor/impresion/envio.hpp"
#include "tests/impresion/comun.hpp"

using namespace brevian::motor::impresion;
namespace fs = std::filesystem;
using prueba::motor_pdfium;

namespace {

// Reads the whole file in binary mode. A file that cannot be opened gives an empty string, which
// lets the polling code call this before the log exists.
std::string leer(const fs::path& r) {
    std::ifstream f(r, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// One private print server serves the whole suite, so queue state and finished jobs carry over
// from one test to the next. A test that alters a queue has to restore it.
class Cups : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char plantilla[] = "/tmp/brv-cups-prueba.XXXXXX";
        ASSERT_NE(mkdtemp(plantilla), nullptr);
        // Set before the server is started, so that the teardown can stop it and remove the
        // directory even if the script fails halfway.
        dir_ = new fs::path(plantilla);
        int rc = -1;
        auto s = prueba::salida("bash '" BREVIAN_FUENTE "/scripts/cups.sh' arrancar '" + dir_->string() + "'", &rc);
        ASSERT_EQ(rc, 0) << s;
        // The variable applies to libcups in this process and is inherited by the commands the
        // tests launch, such as lpstat. It has to be set before the service is created.
        setenv("CUPS_SERVER", (*dir_ / "cups.sock").c_str(), 1);
        // Sin la impresora predeterminada del usuario: la del servidor.
        setenv("HOME", dir_->c_str(), 1);
        // These two variables take precedence over the server's default printer and would change
        // which queue is reported as predeterminada.
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        // Ownership passes to the static pointer and ends with the delete in the teardown.
        cups_ = servicio_cups().release();
    }
    static void TearDownTestSuite() {
        delete cups_;
        if (dir_) {
            // The server is stopped before its directory is removed, since its socket and output
            // live there.
            prueba::salida("bash '" BREVIAN_FUENTE "/scripts/cups.sh' parar '" + dir_->string() + "'");
            fs::remove_all(*dir_);
            delete dir_;
        }
    }

    // Atributos de un trabajo según cupsd, como texto.
    static std::map<std::string, std::string> atributos(int id) {
        ipp_t* q = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        std::string uri = "ipp://localhost/jobs/" + std::to_string(id);
        ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
        ippAddString(q, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
        // cupsDoRequest frees the request, so only the response is deleted below. If there is no
        // response, the loop does not run and the map comes back empty.
        ipp_t* r = cupsDoRequest(CUPS_HTTP_DEFAULT, q, "/");
        std::map<std::string, std::string> m;
        for (ipp_attribute_t* a = ippFirstAttribute(r); a; a = ippNextAttribute(r)) {
            // Separators between attribute groups have no name, and building a std::string key
            // from a null pointer would be undefined.
            if (!ippGetName(a)) continue;
            char v[1024];
            ippAttributeString(a, v, sizeof v);
            m[ippGetName(a)] = v;
        }
        ippDelete(r);
        return m;
    }

    // Checks the condition ten times per second: 60 seconds means 600 attempts, plus whatever time
    // the condition itself takes. It returns false when the attempts run out, so the caller
    // decides how to report it.
    static bool esperar(const std::function<bool()>& listo, int segundos = 60) {
        for (int i = 0; i < segundos * 10; ++i) {
            if (listo()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static Envio envio(std::string impresora, uint32_t copias = 1, bool intercalar = true, std::string caras = "una") {
        Envio e;
        e.impresora = std::move(impresora);
        e.copias = copias;
        e.intercalar = intercalar;
        e.caras = std::move(caras);
        e.titulo = "Informe de prueba";
        return e;
    }

    // Pointers and not objects, so that null can mean that the setup did not get that far.
    static fs::path* dir_;
    static Servicio* cups_;
};

fs::path* Cups::dir_ = nullptr;
Servicio* Cups::cups_ = nullptr;

TEST_F(Cups, ListaComoLpstat) {
    auto l = cups_->listar();
    ASSERT_TRUE(l) << l.error().texto();
    std::map<std::string, Impresora> por_nombre;
    for (const auto& i : *l) por_nombre[i.nombre] = i;
    // Exactly the two queues of the private server: a printer belonging to the machine's own
    // server would make this fail.
    ASSERT_EQ(por_nombre.size(), 2u);
    EXPECT_TRUE(por_nombre["Brevian_PDF"].predeterminada);
    EXPECT_FALSE(por_nombre["Brevian_IPP"].predeterminada);
    EXPECT_EQ(por_nombre["Brevian_PDF"].estado, "lista");
    // lpstat escribe en el idioma del proceso: lo que se busca es su texto en inglés.
    auto lpstat = prueba::salida("env LC_ALL=C lpstat -p");
    // The space after the name prevents a match with a longer queue name that starts the same way.
    for (const auto& [n, i] : por_nombre) EXPECT_NE(lpstat.find("printer " + n + " "), std::string::npos) << lpstat;

    // Una cola parada y con trabajos.
    prueba::salida("/usr/sbin/cupsdisable Brevian_PDF");
    // The list is taken while the queue is stopped, and the queue is enabled again before any
    // assertion, so that a failure does not leave it stopped for the following tests.
    l = cups_->listar();
    prueba::salida("/usr/sbin/cupsenable Brevian_PDF");
    ASSERT_TRUE(l);
    for (const auto& i : *l)
        if (i.nombre == "Brevian_PDF") {
            EXPECT_EQ(i.estado, "detenida");
        }
}

TEST_F(Cups, ServidorCaidoEsUnError) {
    std::optional<brevian::Resultado<std::vector<Impresora>>> r;
    // cupsSetServer affects only the calling thread, so the dead socket is set in a separate one
    // and cups_ keeps talking to the live server. The optional tells "never filled" apart from an
    // error.
    std::thread t([&] {
        cupsSetServer((*dir_ / "no-hay.sock").c_str());
        r = servicio_cups()->listar();
    });
    t.join();
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().texto(),
              "No hay impresoras disponibles: el servicio de impresión del sistema no responde. Ponlo en marcha o añade "
              "una impresora en la configuración de impresoras del sistema.");
    auto c = cups_->capacidades("Nadie");
    ASSERT_FALSE(c);
    // rfind with position 0 checks that the text starts with this prefix; the detail that follows
    // comes from the system and is not fixed.
    EXPECT_EQ(c.error().texto().rfind("no se puede abrir la impresora «Nadie»: ", 0), 0u) << c.error().texto();
}

TEST_F(Cups, CapacidadesDeIppeveprinter) {
    auto c = cups_->capacidades("Brevian_IPP");
    ASSERT_TRUE(c) << c.error().texto();
    EXPECT_TRUE(c->doble_cara);
    EXPECT_TRUE(c->color);
    EXPECT_TRUE(c->propiedades);
    std::vector<std::string> ids;
    for (const auto& b : c->bandejas) ids.push_back(b.id);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "tray-2"), ids.end()) << ::testing::PrintToString(ids);
    EXPECT_GT(c->copias_max, 1u);
}

// Lo que escribe cups-pdf es lo compuesto: las mismas hojas, en orden; lpstat lista el
// trabajo con el número que se contestó, y el título es el del envío.
TEST_F(Cups, CupsPdfEscribeLaComposicion) {
    OpcionesComposicion o;
    o.subconjunto = "todas";
    o.contenido = "documento_marcas";
    // The fields are mode, pages per sheet, poster, paper and orientation. With 2 × 1 pages per
    // sheet, 5 pages need 3 sheets, the count checked at the end.
    o.hojas = {"varias", {2, 1}, 2, {595.28f, 841.89f}, "auto"};
    auto hojas = preparar_impresion(motor_pdfium(), prueba::pdf_numerado(5), o);
    ASSERT_TRUE(hojas) << hojas.error().texto();
    auto id = enviar_impresion(*cups_, motor_pdfium(), *hojas, envio("Brevian_PDF"), false);
    ASSERT_TRUE(id) << id.error().texto();
    int n = std::stoi(*id);
    fs::path salida;
    ASSERT_TRUE(esperar([&] {
        for (const auto& e : fs::directory_iterator(*dir_ / "pdf"))
            if (e.path().filename().string().find("job_" + std::to_string(n) + ".pdf") != std::string::npos) {
                salida = e.path();
                // Both conditions are needed: the file can exist before it is complete, and the
                // job must also be listed as completed. The space after the number keeps job 1
                // from matching job 12.
                return fs::file_size(salida) > 0 && prueba::salida("lpstat -W completed -o Brevian_PDF")
                                                            .find("Brevian_PDF-" + *id + " ") != std::string::npos;
            }
        return false;
    })) << prueba::salida("lpstat -W all -o");
    // The spaces of the title become underscores in the file name.
    EXPECT_NE(salida.filename().string().find("Informe_de_prueba"), std::string::npos) << salida;
    auto impreso = leer(salida);
    EXPECT_EQ(prueba::tamanos_pdfinfo(impreso).size(), 3u);
    EXPECT_EQ(prueba::orden_texto(impreso), prueba::orden_texto(*hojas));
    EXPECT_EQ(atributos(n)["job-name"], "Informe de prueba");
}

// Copias × intercalado × caras: lo que pide cada trabajo en cupsd.
TEST_F(Cups, CopiasIntercaladoYCaras) {
    // The last three fields are the expected IPP values. An empty one means the attribute must be
    // missing, because looking up an absent name in the map gives an empty string.
    struct Caso {
        uint32_t copias;
        bool intercalar;
        std::string caras;
        std::size_t paginas;
        std::string copias_ipp, manejo, lados;
    };
    // In the first two rows the printer makes the copies. In the third they are already inside the
    // PDF, so also requesting 3 from the printer would give 3 × 3 = 9.
    std::vector<Caso> casos = {
        {2, true, "una", 4, "2", "separate-documents-collated-copies", "one-sided"},
        {2, false, "larga", 4, "2", "separate-documents-uncollated-copies", "two-sided-long-edge"},
        {3, true, "corta", 3, "", "", "two-sided-short-edge"},  // impar a doble cara: las hace el programa
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caras);
        auto id = enviar_impresion(*cups_, motor_pdfium(), prueba::pdf_numerado(c.paginas),
                                   envio("Brevian_IPP", c.copias, c.intercalar, c.caras), false);
        ASSERT_TRUE(id) << id.error().texto();
        auto a = atributos(std::stoi(*id));
        EXPECT_EQ(a["copies"], c.copias_ipp);
        EXPECT_EQ(a["multiple-document-handling"], c.manejo);
        EXPECT_EQ(a["sides"], c.lados);
        EXPECT_EQ(a["media"], "na_letter_8.5x11in");
        // The attributes were already read into the map, so cancelling here keeps the job from
        // occupying the queue without affecting the check below.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, "Brevian_IPP", std::stoi(*id), 0);
        EXPECT_EQ(a["print-scaling"], "fit");
    }
}

TEST_F(Cups, IppeveprinterRecibeLasOpciones) {
    auto e = envio("Brevian_IPP", 1, true, "larga");
    e.color = false;
    // The title is the key used to find this job in the log, so it must differ from the one
    // envio() gives the other jobs.
    e.titulo = "Prueba ippeveprinter";
    auto id = enviar_impresion(*cups_, motor_pdfium(), prueba::pdf_numerado(2), e, false);
    ASSERT_TRUE(id) << id.error().texto();
    ASSERT_TRUE(esperar([&] {
        auto log = leer(*dir_ / "ipp.log");
        auto i = log.find("job-name (nameWithoutLanguage) Prueba ippeveprinter");
        if (i == std::string::npos) return false;
        // Only the 2000 characters after the title are searched, so that options of earlier jobs
        // in the same log do not count. Near the end of the log substr simply returns less.
        auto trozo = log.substr(i, 2000);
        return trozo.find("sides (keyword) two-sided-long-edge") != std::string::npos &&
               trozo.find("print-color-mode (keyword) monochrome") != std::string::npos;
    })) << leer(*dir_ / "ipp.log").substr(0, 4000);
}

}  // namespace
