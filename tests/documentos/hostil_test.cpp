// Entradas hostiles por las órdenes de documento: anidamiento hondo, rutas que no son
// archivos normales o llevan un carácter nulo, guardados a través de enlaces o matados a
// medias, números no finitos y contraseñas vacías.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <cerrno>
#include <cstring>


#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/proteccion/proteccion.hpp"
#include "src/documentos/documentos.hpp"
#include "src/escritura_atomica.hpp"
#include "src/pagina_imagen.hpp"
#include "src/revision/revision.hpp"
#include "src/servicios/servicios.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
using prueba::Carpeta;
using prueba::comillas;
using prueba::shell;
namespace fs = std::filesystem;

namespace {

template <class T>
std::string texto_error(const Resultado<T>& r) { return r ? std::string("(éxito)") : r.error().texto(); }

// Una página cuyos recursos llevan un array anidado `niveles` veces.
std::string pagina_anidada(std::size_t niveles, std::string& cuerpo) {
    cuerpo = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Hondo " +
             std::string(niveles, '[') + "1" + std::string(niveles, ']') + " >> >>";
    return prueba::armar_pdf_numerado({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                       {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                       {3, cuerpo},
                                       {4, prueba::flujo("0 0 1 rg 10 10 50 50 re f")}});
}

}  // namespace

// Una edición y un guardado de un archivo con un objeto muy anidado no lo pierden: la
// página sigue ahí, en la sesión y en lo guardado.
TEST(Hostil, AnidamientoHondoNoPierdeLaPagina) {
    for (std::size_t niveles : {256u, 600u, 100000u}) {
        SCOPED_TRACE(niveles);
        Carpeta c;
        EstadoMotor e = prueba::estado_real();
        std::string cuerpo;
        fs::path ruta = c / "hondo.pdf";
        prueba::escribir(ruta, pagina_anidada(niveles, cuerpo));
        auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        ASSERT_TRUE(info) << texto_error(info);
        const uint32_t id = info->id;
        const uint32_t revision = info->revision;
        auto editado = servicios::fijar_propiedades(e, id, std::string("Título"), std::nullopt, std::nullopt,
                                                    std::nullopt);
        if (editado) {
            EXPECT_EQ(editado->paginas.size(), 1u);
            EXPECT_EQ(editado->revision, revision + 1);
        } else {
            // Una edición que falla no cambia nada.
            EXPECT_EQ(orden_info_documento(e, id)->revision, revision) << texto_error(editado);
        }
        fs::path salida = c / "salida.pdf";
        auto g = orden_guardar(e, id, salida.string());
        if (!g) {
            // Un guardado que falla no escribe nada.
            EXPECT_FALSE(fs::exists(salida)) << texto_error(g);
            continue;
        }
        std::string guardado = prueba::leer(salida);
        EXPECT_NE(guardado.find(cuerpo), std::string::npos);
        EXPECT_EQ(guardado.find("3 0 obj\nnull"), std::string::npos);
        EXPECT_EQ(shell("qpdf --show-npages " + comillas(salida) + " || true"), "1\n");
        auto otra = orden_abrir_pdf(e, salida.string(), std::nullopt);
        ASSERT_TRUE(otra) << texto_error(otra);
        EXPECT_EQ(otra->paginas.size(), 1u);
    }
}

// Lo que no es un archivo normal se rechaza enseguida con un texto claro, y el motor sigue
// atendiendo: una tubería sin escritor, dispositivos sin fin, una carpeta, una ruta con NUL.
TEST(Hostil, RutasQueNoSonArchivosNormales) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path fifo = c / "tuberia.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::path victima = c / "victima.pdf";
    const std::string original = prueba::pdf_simple(1);
    prueba::escribir(victima, original);
    struct Caso {
        std::string ruta;
        std::string texto;
    } casos[] = {
        {fifo.string(), "no es un archivo normal sino una tubería o un socket"},
        {"/dev/zero", "no es un archivo normal sino un dispositivo"},
        {"/dev/urandom", "no es un archivo normal sino un dispositivo"},
        {c.ruta.string(), std::strerror(EISDIR)},
        {victima.string() + std::string(1, '\0') + "x", "la ruta contiene un carácter nulo"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.ruta);
        auto t0 = std::chrono::steady_clock::now();
        auto r = orden_abrir_pdf(e, k.ruta, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().texto().find(k.texto), std::string::npos) << r.error().texto();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        // Lo mismo al insertar páginas o adjuntar desde esa ruta.
        auto abierto = orden_abrir_pdf(e, victima.string(), std::nullopt);
        ASSERT_TRUE(abierto);
        auto ins = servicios::insertar_desde_archivo(e, abierto->id, k.ruta, std::nullopt, 0);
        ASSERT_FALSE(ins);
        EXPECT_NE(ins.error().texto().find(k.texto), std::string::npos) << ins.error().texto();
        auto adj = servicios::agregar_adjunto(e, abierto->id, k.ruta, std::nullopt);
        ASSERT_FALSE(adj);
        EXPECT_NE(adj.error().texto().find(k.texto), std::string::npos) << adj.error().texto();
    }
    // Guardar en una ruta con NUL no toca el archivo del nombre cortado.
    auto abierto = orden_abrir_pdf(e, victima.string(), std::nullopt);
    ASSERT_TRUE(abierto);
    auto g = orden_guardar(e, abierto->id, victima.string() + std::string(1, '\0') + "x");
    ASSERT_FALSE(g);
    EXPECT_NE(g.error().texto().find("la ruta contiene un carácter nulo"), std::string::npos) << g.error().texto();
    EXPECT_EQ(prueba::leer(victima), original);
}

// Guardar sobre un enlace simbólico escribe en el archivo al que lleva y deja el enlace.
TEST(Hostil, GuardarSobreUnEnlaceEscribeEnSuDestino) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::create_directory(c / "real");
    fs::path destino = c / "real" / "informe.pdf";
    prueba::escribir(destino, prueba::pdf_simple(1));
    fs::path enlace = c / "enlace.pdf";
    fs::create_symlink("real/informe.pdf", enlace);
    fs::path otro = c / "dos.pdf";
    prueba::escribir(otro, prueba::pdf_simple(2));
    auto doc = orden_abrir_pdf(e, otro.string(), std::nullopt);
    ASSERT_TRUE(doc);
    auto g = orden_guardar(e, doc->id, enlace.string());
    ASSERT_TRUE(g) << texto_error(g);
    EXPECT_TRUE(fs::is_symlink(enlace));
    EXPECT_EQ(fs::read_symlink(enlace), "real/informe.pdf");
    EXPECT_EQ(prueba::leer(destino), prueba::leer(otro));
    // Ni temporales junto al enlace ni junto al destino.
    for (const auto& d : {c.ruta, c.ruta / "real"})
        for (const auto& f : fs::directory_iterator(d))
            EXPECT_EQ(f.path().string().find("brevian-tmp"), std::string::npos) << f.path();
}

// Un guardado matado a medias deja su temporal; el siguiente guardado a ese destino (de
// otro proceso) lo borra, y nunca borra lo que no es suyo.
TEST(Hostil, ElTemporalDeUnGuardadoMatadoSeBorraDespues) {
    Carpeta c;
    fs::path destino = c / "grande.pdf";
    prueba::escribir(destino, "%PDF-1.7 viejo");
    // Otros archivos parecidos que no se tocan: otro destino, un nombre ajeno, un enlace.
    fs::path ajeno = c / "grande.pdf.brevian-tmp.copia";
    prueba::escribir(ajeno, "%PDF-");
    fs::path de_otro = c / "otro.pdf.brevian-tmp";
    prueba::escribir(de_otro, "%PDF-");
    pid_t hijo = ::fork();
    if (hijo == 0) {
        // Escribe el principio y se queda a medias hasta que lo matan.
        (void)escribir_reemplazando(destino, [](int fd) -> Resultado<void> {
            (void)escribir_todo(fd, "%PDF-1.7 a medias");
            for (;;) ::pause();
        });
        ::_exit(0);
    }
    ASSERT_GT(hijo, 0);
    const fs::path temporal = ruta_temporal(destino);
    for (int i = 0; i < 200 && !fs::exists(temporal); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(temporal));
    ::kill(hijo, SIGKILL);
    int st = 0;
    ::waitpid(hijo, &st, 0);
    EXPECT_TRUE(fs::exists(temporal));
    // El proceso que guarda luego es más nuevo que el temporal (el arranque se sabe al
    // segundo, redondeado hacia abajo).
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    pid_t segundo = ::fork();
    if (segundo == 0) {
        auto r = escribir_reemplazando(destino, std::string_view("%PDF-1.7 nuevo"));
        ::_exit(r ? 0 : 1);
    }
    ASSERT_GT(segundo, 0);
    ::waitpid(segundo, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_FALSE(fs::exists(temporal));
    EXPECT_EQ(prueba::leer(destino), "%PDF-1.7 nuevo");
    EXPECT_TRUE(fs::exists(ajeno));
    EXPECT_TRUE(fs::exists(de_otro));
}

// Una exportación (XFDF, oficina, datos, texto: el escritor atómico con su temporal oculto)
// matada a medias deja ".NOMBRE.<pid>-…tmp"; la siguiente escritura a ese destino lo borra sea
// cual sea su contenido, y no toca el de un proceso vivo ni los de otro destino.
TEST(Hostil, ElTemporalDeUnaExportacionMatadaSeBorraDespues) {
    Carpeta c;
    fs::path destino = c / "notas.xfdf";
    fs::path otro_destino = c / "otras.xfdf";
    int tubo[2];
    ASSERT_EQ(::pipe(tubo), 0);
    pid_t hijo = ::fork();
    if (hijo == 0) {
        ::close(tubo[0]);
        (void)escribir_archivo_atomico(destino, [&](int fd) -> Resultado<void> {
            (void)escribir_todo(fd, "<?xml version=\"1.0\"?><xfdf>a medias");
            (void)!::write(tubo[1], "x", 1);
            for (;;) ::pause();
        });
        ::_exit(0);
    }
    ASSERT_GT(hijo, 0);
    ::close(tubo[1]);
    char x;
    ASSERT_EQ(::read(tubo[0], &x, 1), 1);
    ::close(tubo[0]);
    auto restos = [&] {
        std::vector<std::string> r;
        for (const auto& f : fs::directory_iterator(c.ruta))
            if (f.path().filename().string().ends_with(".tmp")) r.push_back(f.path().filename().string());
        return r;
    };
    ASSERT_EQ(restos().size(), 1u);
    const std::string del_muerto = restos()[0];
    EXPECT_TRUE(del_muerto.starts_with(".notas.xfdf." + std::to_string(hijo) + "-")) << del_muerto;
    ::kill(hijo, SIGKILL);
    int st = 0;
    ::waitpid(hijo, &st, 0);
    // Uno de este proceso (vivo) y otro suelto parecido: quedan.
    const fs::path vivo = c / (".notas.xfdf." + std::to_string(::getpid()) + "-7-0.tmp");
    prueba::escribir(vivo, "de un proceso vivo");
    const fs::path ajeno = c / ".notas.xfdf.copia.tmp";
    prueba::escribir(ajeno, "no es nuestro");
    ASSERT_TRUE(escribir_archivo_atomico(otro_destino, std::string_view("otro")));
    EXPECT_TRUE(fs::exists(c / del_muerto)) << "otro destino no lo toca";
    // Sin esperar nada: el proceso del nombre ya no existe.
    ASSERT_TRUE(escribir_archivo_atomico(destino, std::string_view("<xfdf/>")));
    EXPECT_FALSE(fs::exists(c / del_muerto));
    EXPECT_TRUE(fs::exists(vivo));
    EXPECT_TRUE(fs::exists(ajeno));
    EXPECT_EQ(prueba::leer(destino), "<xfdf/>");
}

// Abrir un documento barre de su carpeta lo que dejaron guardados y exportaciones nuestros
// matados; exportar imágenes, lo de la carpeta de destino. Solo lo que es nuestro y está
// muerto: ni lo de un proceso vivo, ni lo bloqueado, ni lo más nuevo que este proceso, ni
// nombres parecidos, ni una carpeta, ni el documento que se abre aunque se llame así.
TEST(Hostil, AbrirYExportarBarrenLosTemporalesMuertosDeLaCarpeta) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    pid_t muerto = ::fork();
    if (muerto == 0) ::_exit(0);
    ASSERT_GT(muerto, 0);
    int st = 0;
    ::waitpid(muerto, &st, 0);
    const std::string de_muerto = "." + std::to_string(muerto) + "-0-0.tmp";
    const std::string de_vivo = "." + std::to_string(::getpid()) + "-0-0.tmp";
    const auto hace_una_hora = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto poner = [&](const fs::path& p, bool viejo) {
        prueba::escribir(p, "%PDF-1.7 a medias");
        if (viejo) fs::last_write_time(p, hace_una_hora);
    };
    fs::create_directory(c / "imagenes");
    const fs::path img = c / "imagenes";
    struct Resto {
        fs::path ruta;
        bool viejo;
        bool se_borra;
    };
    const std::vector<Resto> restos = {
        {c / "informe.pdf.brevian-tmp", true, true},
        {c / "informe.0123456789ab.pdf.brevian-tmp", true, true},
        {c / (".informe_pagina3.png" + de_muerto), false, true},
        {c / (".notas.xfdf" + de_muerto), false, true},
        {c / "fresco.pdf.brevian-tmp", false, false},
        {c / "bloqueado.pdf.brevian-tmp", true, false},
        {c / (".informe_pagina4.png" + de_vivo), false, false},
        {c / "informe.pdf.brevian-tmp.copia", true, false},
        {c / ".informe_pagina5.png.copia.tmp", true, false},
        {c / "viejo.pdf.brevian-tmp", true, false},  // el que se abre
        {img / (".doc_pagina2.png" + de_muerto), false, true},
        {img / "doc.pdf.brevian-tmp", true, true},
        {img / (".doc_pagina3.png" + de_vivo), false, false},
    };
    for (const auto& r : restos) poner(r.ruta, r.viejo);
    prueba::escribir(c / "viejo.pdf.brevian-tmp", prueba::pdf_simple(2));
    fs::last_write_time(c / "viejo.pdf.brevian-tmp", hace_una_hora);
    fs::create_directory(c / "carpeta.pdf.brevian-tmp");
    fs::last_write_time(c / "carpeta.pdf.brevian-tmp", hace_una_hora);
    int bloqueo = ::open((c / "bloqueado.pdf.brevian-tmp").c_str(), O_RDONLY);
    ASSERT_GE(bloqueo, 0);
    ASSERT_EQ(::flock(bloqueo, LOCK_EX), 0);

    auto info = orden_abrir_pdf(e, (c / "viejo.pdf.brevian-tmp").string(), std::nullopt);
    ASSERT_TRUE(info) << texto_error(info);
    for (const auto& r : restos)
        EXPECT_EQ(fs::exists(r.ruta), !r.se_borra || r.ruta.parent_path() == img) << r.ruta;
    EXPECT_TRUE(fs::is_directory(c / "carpeta.pdf.brevian-tmp"));
    auto hechas = revision::exportar_imagenes(e, info->id, img.string(), FormatoImagen::Png, 36.0f,
                                              std::vector<uint64_t>{0});
    ASSERT_TRUE(hechas) << texto_error(hechas);
    ASSERT_EQ(hechas->size(), 1u);
    EXPECT_TRUE(fs::exists(hechas->front()));
    for (const auto& r : restos) EXPECT_EQ(fs::exists(r.ruta), !r.se_borra) << r.ruta;
    ::close(bloqueo);
}

// Un destino que existe y no es un archivo normal no se sustituye al escribir.
TEST(Hostil, EscribirNoSustituyeTuberiasNiDispositivos) {
    Carpeta c;
    fs::path fifo = c / "tubo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto r = escribir_archivo_atomico(fifo, std::string_view("texto"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "no se pudo escribir " + fifo.string() + ": no es un archivo normal sino una tubería o un socket");
    EXPECT_TRUE(fs::is_fifo(fifo));
    fs::path dispositivo = c / "nulo.txt";
    if (::mknod(dispositivo.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        auto d = escribir_archivo_atomico(dispositivo, std::string_view("texto"));
        ASSERT_FALSE(d);
        EXPECT_EQ(d.error().texto(), "no se pudo escribir " + dispositivo.string() + ": no es un archivo normal sino un dispositivo");
        EXPECT_TRUE(fs::is_character_file(dispositivo));
    }
    // Un enlace a la tubería: lo mismo.
    fs::create_symlink(fifo, c / "enlace.txt");
    EXPECT_FALSE(escribir_archivo_atomico(c / "enlace.txt", std::string_view("texto")));
    EXPECT_TRUE(fs::is_fifo(fifo));
    for (const auto& f : fs::directory_iterator(c.ruta))
        EXPECT_FALSE(f.path().filename().string().ends_with(".tmp")) << f.path();
}

// Un temporal con un guardado vivo (bloqueado) o más nuevo que el proceso no se borra.
TEST(Hostil, NoSeBorraElTemporalDeUnGuardadoVivo) {
    Carpeta c;
    fs::path destino = c / "vivo.pdf";
    fs::path temporal = ruta_temporal(destino);
    prueba::escribir(temporal, "%PDF-1.7 de ahora");
    // Más nuevo que este proceso: queda.
    limpiar_temporales_viejos(destino, [&](const std::string& n) -> std::optional<pid_t> {
        if (n == temporal.filename()) return 0;
        return std::nullopt;
    });
    EXPECT_TRUE(fs::exists(temporal));
}

// Un archivo con contraseña de usuario vacía se abre sin pedirla.
TEST(Hostil, ContrasenaDeUsuarioVaciaNoSePide) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path claro = c / "claro.pdf";
    prueba::escribir(claro, prueba::pdf_simple(1));
    struct Caso {
        const char* nombre;
        const char* cifrado;  // argumentos de qpdf --encrypt
        bool usuario_vacio;   // la vacía es la de usuario (si no, sólo la de propietario)
    };
    const Caso casos[] = {
        {"aes256", "'' dueno 256", true},
        {"aes128", "'' dueno 128", true},
        {"aes256-ambas-vacias", "'' '' 256", true},
        // La vacía abre como propietario, no como usuario: el resumen dice que hace falta
        // contraseña de apertura, y aun así no se pide (qpdf y poppler lo abren sin ella).
        {"aes256-propietario-vacio", "secreto '' 256 --allow-insecure", false},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        fs::path cifrado = c / (std::string(k.nombre) + ".pdf");
        shell(std::string("qpdf --allow-weak-crypto --encrypt ") + k.cifrado + " -- " + comillas(claro) + " " +
              comillas(cifrado));
        ASSERT_TRUE(fs::exists(cifrado));
        auto resumen = motor::describir_proteccion(prueba::leer(cifrado));
        ASSERT_TRUE(resumen);
        EXPECT_EQ(resumen->requiere_apertura, !k.usuario_vacio);
        auto r = orden_abrir_pdf(e, cifrado.string(), std::nullopt);
        ASSERT_TRUE(r) << texto_error(r);
        EXPECT_EQ(r->paginas.size(), 1u);
        EXPECT_TRUE(r->protegido);
        // Con una contraseña que no es ninguna de las dos, sí se pide.
        auto mala = orden_abrir_pdf(e, cifrado.string(), std::string("otra"));
        ASSERT_FALSE(mala);
        EXPECT_EQ(mala.error().texto(), kContrasena);
    }
}

// Archivos cifrados con el diccionario incompleto o roto. Sin /P se abren (la clave de AES-256
// no depende de él) y no se concede nada; un /Encrypt que lleva a un objeto que no existe no
// cifra nada, como lo leen qpdf y poppler. Sin /OE ni /UE la clave de archivo no está en
// ninguna parte: se rechaza con el motivo. Sin /P en RC4 o AES-128 la clave se calcula con P = 0,
// y si no era esa la vacía no abre: se pide la contraseña.
TEST(Hostil, CifradosConElDiccionarioIncompleto) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path claro = c / "claro.pdf";
    prueba::escribir(claro, prueba::pdf_simple(1, "Texto legible"));
    auto cifrar = [&](const std::string& nombre, const std::string& args) {
        fs::path f = c / nombre;
        shell("qpdf --allow-weak-crypto --encrypt " + args + " -- " + comillas(claro) + " " + comillas(f));
        return prueba::leer(f);
    };
    // Cambia la entrada (la clave, con lo que sigue si lo lleva: "/P -", "/OE <") por blancos del
    // mismo largo: los desplazamientos no se mueven.
    auto sin = [](std::string pdf, const std::string& clave) {
        std::size_t i = pdf.find(clave);
        EXPECT_NE(i, std::string::npos) << clave;
        if (i == std::string::npos) return pdf;
        const bool hex = clave.back() == '<';
        std::size_t f = hex ? pdf.find('>', i) + 1 : pdf.find_first_of("/>", i + clave.size());
        pdf.replace(i, f - i, std::string(f - i, ' '));
        return pdf;
    };
    const std::string r6 = cifrar("r6.pdf", "'' dueno 256");
    const std::string r4 = cifrar("r4.pdf", "'' dueno 128 --use-aes=y");
    std::string colgante = prueba::pdf_simple(1, "Texto legible");
    colgante.replace(colgante.find("/Root 1 0 R"), 11, "/Root 1 0 R /Encrypt 99 0 R");
    struct {
        const char* nombre;
        std::string pdf;
        bool abre;
        bool protegido;
        std::string error;
    } casos[] = {
        {"R6 sin /P", sin(r6, "/P -"), true, true, ""},
        {"/Encrypt que no existe", colgante, true, false, ""},
        {"R6 sin /OE ni /UE", sin(sin(r6, "/OE <"), "/UE <"), false, true, "cifrado no compatible: faltan las entradas OE o UE"},
        {"R4 sin /P", sin(r4, "/P -"), false, true, kContrasena},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        fs::path ruta = c / "caso.pdf";
        prueba::escribir(ruta, k.pdf);
        auto r = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        if (!k.abre) {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().texto(), k.error);
            continue;
        }
        ASSERT_TRUE(r) << texto_error(r);
        EXPECT_EQ(r->protegido, k.protegido);
        EXPECT_EQ(r->restringido, k.protegido);
        auto t = orden_texto_pagina(e, r->id, 0);
        ASSERT_TRUE(t) << texto_error(t);
        std::string texto;
        for (const auto& ch : t->chars) texto += ch;
        EXPECT_EQ(texto, "Texto legible");
        if (k.protegido) {
            auto p = motor::describir_proteccion(k.pdf);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->permisos, motor::permisos_de_p(0));
            EXPECT_FALSE(p->requiere_apertura);
        }
    }
}

// Los colores se acotan a 0–1 y nada infinito llega al contenido; lo que no es un número se
// rechaza sin cambiar el documento.
TEST(Hostil, NumerosNoFinitosNoLleganAlContenido) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "fondo.pdf";
    prueba::escribir(ruta, prueba::pdf_simple(1));
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info);
    // 1e39 y -1e39 llegan del JSON como infinitos de float.
    const float inf = std::numeric_limits<float>::infinity();
    auto r = servicios::fondo(e, info->id, Terna{inf, -inf, 0.5f}, 1.0f, std::nullopt);
    ASSERT_TRUE(r) << texto_error(r);
    fs::path salida = c / "salida.pdf";
    ASSERT_TRUE(orden_guardar(e, info->id, salida.string()));
    std::string planos = shell("qpdf --qdf --object-streams=disable " + comillas(salida) + " -");
    EXPECT_NE(planos.find("1 0 0.5 rg"), std::string::npos);
    EXPECT_EQ(planos.find("inf"), std::string::npos);
    const uint32_t revision = r->revision;
    auto nan = servicios::fondo(e, info->id, Terna{std::nanf(""), 0, 0}, 1.0f, std::nullopt);
    ASSERT_FALSE(nan);
    EXPECT_NE(nan.error().texto().find("no es un número"), std::string::npos);
    EXPECT_EQ(orden_info_documento(e, info->id)->revision, revision);
}

// Una página cuyo contenido inflado pasa del tope no llega a inflarse entera al analizar su
// texto para editarlo: falla pronto y con un texto claro.
TEST(Hostil, BombaDeCompresionEnElContenidoQueSeEdita) {
    // 300 MiB de espacios comprimidos (unos 300 KiB).
    const std::string comprimido = prueba::espacios_comprimidos(300);
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "bomba.pdf";
    prueba::escribir(ruta, prueba::armar_pdf_numerado(
                               {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>"},
                                {4, prueba::flujo(comprimido, "/Filter /FlateDecode")}}));
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info) << texto_error(info);
    auto d = e.documentos.at(info->id).sesion.documento();
    ASSERT_TRUE(d);
    auto t0 = std::chrono::steady_clock::now();
    const std::string esperado = "el contenido descomprimido de la página pasa de 256 MiB";
    auto ed = motor::pagina_editable(**d, 1);
    ASSERT_FALSE(ed);
    EXPECT_EQ(ed.error().texto(), esperado);
    auto comprobado = motor::comprobar_contenido_pagina(**d, 1);
    ASSERT_FALSE(comprobado);
    EXPECT_EQ(comprobado.error().texto(), esperado);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
}

// Una página que infla demasiado no llega a PDFium por ninguna orden: su texto y su imagen
// dan un error que la nombra, la búsqueda sigue en las demás, y tras una edición (la vista
// nueva, de varios trozos) sigue igual.
TEST(Hostil, BombaEnUnaPaginaNoParaElRestoDelDocumento) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "bomba.pdf";
    const std::string fuente = "/Resources << /Font << /F1 7 0 R >> >>";
    prueba::escribir(ruta, prueba::armar_pdf_numerado(
                               {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                {2, "<< /Type /Pages /Kids [3 0 R 5 0 R 8 0 R] /Count 3 >>"},
                                {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + " /Contents 4 0 R >>"},
                                {4, prueba::flujo("BT /F1 12 Tf 72 720 Td (Hola uno) Tj ET")},
                                {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + " /Contents 6 0 R >>"},
                                {6, prueba::flujo(prueba::espacios_comprimidos(300), "/Filter /FlateDecode")},
                                {7, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                {8, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + " /Contents 9 0 R >>"},
                                {9, prueba::flujo("BT /F1 12 Tf 72 720 Td (Hola tres) Tj ET")}}));
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info) << texto_error(info);
    const std::string rechazo =
        "el contenido descomprimido de la página 2, con los formularios XObject que dibuja, pasa de 256 MiB";
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta);
        for (uint64_t p : {0u, 2u}) {
            auto t = orden_texto_pagina(e, info->id, p);
            ASSERT_TRUE(t) << texto_error(t);
            std::string junto;
            for (const auto& ch : t->chars) junto += ch;
            EXPECT_EQ(junto.rfind(p == 0 ? "Hola uno" : "Hola tres", 0), 0u) << junto;
            EXPECT_EQ(orden_pagina(e, PeticionPagina{info->id, p, 0.2f, true}).estado, 200);
        }
        auto t = orden_texto_pagina(e, info->id, 1);
        ASSERT_FALSE(t);
        EXPECT_EQ(t.error().texto(), rechazo);
        RespuestaHttp imagen = orden_pagina(e, PeticionPagina{info->id, 1, 0.2f, true});
        EXPECT_EQ(imagen.estado, 500);
        EXPECT_EQ(imagen.cuerpo, rechazo);
        auto b = orden_buscar(e, info->id, "Hola", false);
        ASSERT_TRUE(b) << texto_error(b);
        ASSERT_EQ(b->size(), 2u);
        EXPECT_EQ((*b)[0].pagina, 0u);
        EXPECT_EQ((*b)[1].pagina, 2u);
        // Una edición de otra página deja una vista nueva de la revisión en varios trozos.
        if (vuelta == 0) {
            auto r = servicios::fondo(e, info->id, Terna{1, 0, 0}, 1.0f, std::vector<uint64_t>{0});
            ASSERT_TRUE(r) << texto_error(r);
        }
    }
}

// Los formularios XObject que dibuja la página cuentan en el mismo tope que su contenido,
// juntos, cada uno una vez aunque se nombre dos veces o se alcance en un ciclo.
TEST(Hostil, BombaDeCompresionEnLosFormulariosDeLaPagina) {
    const std::string grande = prueba::espacios_comprimidos(300), medio = prueba::espacios_comprimidos(150);
    const std::string f = "/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode";
    const std::string pagina = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R ";
    const std::string de_formularios =
        "el contenido descomprimido de la página, con los formularios XObject que dibuja, pasa de 256 MiB";
    struct Caso {
        const char* nombre;
        std::vector<std::pair<int, std::string>> objetos;
        std::string error;  // vacío: se lee
    };
    const std::vector<Caso> casos = {
        {"formulario anidado en otro, con ciclo",
         {{3, pagina + "/Resources << /XObject << /X1 5 0 R >> >> >>"},
          {4, prueba::flujo("q /X1 Do Q")},
          {5, prueba::flujo("/X2 Do", "/Type /XObject /Subtype /Form /BBox [0 0 10 10] "
                                      "/Resources << /XObject << /X2 6 0 R >> >>")},
          {6, prueba::flujo(grande, f + " /Resources << /XObject << /X1 5 0 R >> >>")}},
         de_formularios},
        {"contenido y formulario que juntos pasan",
         {{3, pagina + "/Resources 7 0 R >>"},
          {4, prueba::flujo(medio, "/Filter /FlateDecode")},
          {5, prueba::flujo(medio, f)},
          {7, "<< /XObject << /X1 5 0 R >> >>"}},
         de_formularios},
        {"el mismo formulario con dos nombres cuenta una vez",
         {{3, pagina + "/Resources << /XObject << /X1 5 0 R /X2 5 0 R >> >> >>"},
          {4, prueba::flujo("/X1 Do /X2 Do")},
          {5, prueba::flujo(medio, f)}},
         ""},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        std::vector<std::pair<int, std::string>> objetos = {
            {1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"}};
        objetos.insert(objetos.end(), caso.objetos.begin(), caso.objetos.end());
        auto doc = pdf::cargar(prueba::armar_pdf_numerado(objetos));
        ASSERT_TRUE(doc) << texto_error(doc);
        auto comprobado = motor::comprobar_contenido_pagina(*doc, 1);
        auto ed = motor::pagina_editable(*doc, 1);
        if (caso.error.empty()) {
            EXPECT_TRUE(comprobado) << texto_error(comprobado);
            EXPECT_TRUE(ed) << texto_error(ed);
        } else {
            ASSERT_FALSE(comprobado);
            EXPECT_EQ(comprobado.error().texto(), caso.error);
            ASSERT_FALSE(ed);
            EXPECT_EQ(ed.error().texto(), caso.error);
        }
    }
}

// Un objeto que no está donde dice su tabla (una tabla que se lee bien): el modelo lo busca y
// lo encuentra, y la página se ve, se lee y se guarda con lo que él leyó. Da igual qué objeto
// se corre (la hoja o su contenido).
TEST(Hostil, ObjetoFueraDeDondeDiceLaTabla) {
    for (int corrido : {3, 4}) {
        SCOPED_TRACE(corrido);
        std::string pdf = prueba::armar_pdf_numerado(
            {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
             {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
             {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /Font << /F1 5 0 R >> >> "
                 "/Contents 4 0 R >>"},
             {4, prueba::flujo("BT /F1 24 Tf 20 100 Td (Hello World) Tj ET")},
             {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
        // La entrada de la tabla apunta 7 bytes más allá del comienzo del objeto.
        const std::size_t tabla = pdf.rfind("xref\n0 6\n") + 9 + 20 * corrido;
        const std::size_t pos = std::stoul(pdf.substr(tabla, 10));
        pdf.replace(tabla, 10, brevian::formatear("{:010}", pos + 7));
        Carpeta c;
        EstadoMotor e = prueba::estado_real();
        fs::path ruta = c / "corrido.pdf";
        prueba::escribir(ruta, pdf);
        auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        ASSERT_TRUE(info) << texto_error(info);
        ASSERT_EQ(info->paginas.size(), 1u);
        EXPECT_EQ(info->paginas[0].ancho, 300);
        EXPECT_EQ(info->paginas[0].alto, 200);
        EXPECT_FALSE(info->modificado);
        auto t = orden_texto_pagina(e, info->id, 0);
        ASSERT_TRUE(t) << texto_error(t);
        std::string texto;
        for (const auto& ch : t->chars) texto += ch;
        EXPECT_EQ(texto, "Hello World");
        // Sin cambios se guarda lo leído; con una edición, lo que leyó el modelo, entero y sano.
        fs::path igual = c / "igual.pdf";
        ASSERT_TRUE(orden_guardar(e, info->id, igual.string()));
        EXPECT_EQ(prueba::leer(igual), pdf);
        ASSERT_TRUE(servicios::fijar_propiedades(e, info->id, std::string("Título"), std::nullopt, std::nullopt,
                                                 std::nullopt));
        fs::path salida = c / "salida.pdf";
        ASSERT_TRUE(orden_guardar(e, info->id, salida.string()));
        EXPECT_EQ(shell("pdftotext " + comillas(salida) + " - | head -1"), "Hello World\n");
        EXPECT_EQ(shell("qpdf --check " + comillas(salida) + " >/dev/null; echo $?"), "0\n");
    }
}
