// El reconocimiento de punta a punta con programas falsos en lugar de tesseract: argumentos,
// páginas que se saltan o se repiten, idiomas, fallos del programa y topes.
#include <signal.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "motor/comun/imagen.hpp"
#include "tests/ocr/comun.hpp"

namespace {

using namespace prueba;

bo::PeticionOcr peticion(std::optional<std::vector<uint64_t>> paginas = std::nullopt, bool forzar = false,
                         float ppp = 72, std::string idiomas = "spa") {
    return bo::PeticionOcr{std::move(idiomas), std::move(paginas), ppp, forzar};
}

std::string error_de(const brevian::Resultado<std::pair<std::string, bo::InformeOcr>>& r) {
    return r ? std::string("(sin error)") : r.error().texto();
}

TEST(Reconocer, ArgumentosImagenYCapa) {
    Banco b;
    Modelos m(b);
    // Página de 612 × 792 a 72 ppp: un píxel por punto.
    b.falso_tsv(cabecera_tsv() + fila_tsv("Hola", 72, 72, 60, 20, 96) + fila_tsv("mundo", 140, 72, 80, 20, 59.99) +
                fila_tsv("Adiós", 72, 120, 70, 20, 60, 1, 1, 2));
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf_con_textos({""}), peticion(std::nullopt, false, 72.9f));
    ASSERT_TRUE(r) << r.error().texto();
    auto args = b.argumentos();
    ASSERT_EQ(args.size(), 14u);
    EXPECT_TRUE(fs::path(args[0]).is_absolute());
    EXPECT_EQ(fs::path(args[0]).parent_path().parent_path(), b.tmp);
    EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
              (std::vector<std::string>{"stdout", "-l", "spa", "--psm", "3", "--dpi", "72", "--tessdata-dir",
                                        (b.raiz / "tessdata").string(), "-c", "tessedit_create_txt=0", "-c",
                                        "tessedit_create_tsv=1"}));
    EXPECT_EQ(leer_archivo_prueba(b.raiz / "modo"), "600\n");
    EXPECT_EQ(leer_archivo_prueba(b.raiz / "omp"), std::string(bo::kHilosOmp) + "\n");
    // Tesseract lee sus números en C aunque el proceso tenga coma decimal.
    EXPECT_EQ(leer_archivo_prueba(b.raiz / "regional"), "C|\n");
    auto img = brevian::motor::decodificar_png(leer_archivo_prueba(b.raiz / "imagen.png"));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->ancho, 620u);  // 612 / 72 × 72.9, redondeado
    EXPECT_TRUE(b.tmp_vacio());

    const bo::InformeOcr& inf = r->second;
    EXPECT_EQ(inf.paginas_procesadas, (std::vector<uint64_t>{0}));
    EXPECT_TRUE(inf.paginas_omitidas.empty());
    EXPECT_EQ(inf.palabras, 3u);
    EXPECT_NEAR(inf.confianza_media, (96 + 59.99 + 60) / 3, 1e-3);
    ASSERT_EQ(inf.dudosas.size(), 1u);
    EXPECT_EQ(inf.dudosas[0].palabra.texto, "mundo");
    EXPECT_TRUE(qpdf_correcto(r->first));
    std::string t = texto_plano(r->first);
    EXPECT_NE(t.find("Hola mundo"), std::string::npos) << t;
    EXPECT_NE(t.find("Adiós"), std::string::npos) << t;
}

TEST(Reconocer, PaginasQueSeSaltanSeFuerzanYSeRepiten) {
    Banco b;
    Modelos m(b);
    b.falso_tsv(cabecera_tsv() + fila_tsv("palabra", 72, 72, 60, 20));
    // 20 caracteres sin contar espacios se reconocen; 21 se saltan.
    std::string pdf = pdf_con_textos({"aaaaa bbbbb ccccc ddddd", "aaaaa bbbbb ccccc dddddx", ""});
    struct Caso {
        std::optional<std::vector<uint64_t>> paginas;
        bool forzar;
        std::vector<uint64_t> procesadas, omitidas;
        std::vector<std::size_t> capas;
        uint64_t palabras;
    } casos[] = {
        {std::nullopt, false, {0, 2}, {1}, {1, 0, 1}, 2},
        {std::nullopt, true, {0, 1, 2}, {}, {1, 1, 1}, 3},
        {std::vector<uint64_t>{2, 2, 0}, false, {2, 2, 0}, {}, {1, 0, 1}, 3},
        {std::vector<uint64_t>{}, false, {}, {}, {0, 0, 0}, 0},
        {std::vector<uint64_t>{1}, false, {}, {1}, {0, 0, 0}, 0},
    };
    for (const auto& c : casos) {
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion(c.paginas, c.forzar));
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(r->second.paginas_procesadas, c.procesadas);
        EXPECT_EQ(r->second.paginas_omitidas, c.omitidas);
        EXPECT_EQ(r->second.palabras, c.palabras);
        EXPECT_EQ(capas_ocr(r->first), c.capas);
        EXPECT_TRUE(qpdf_correcto(r->first));
    }

    // La capa de una pasada anterior cuenta como texto; con forzar se cambia, nunca se dobla.
    auto una = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion(std::vector<uint64_t>{2}));
    ASSERT_TRUE(una);
    b.falso_tsv(cabecera_tsv() + fila_tsv("aaaaaaaaaaaaaaaaaaaaaaaaa", 72, 72, 300, 20));
    auto dos = bo::reconocer_texto_pdf(motor_pdfium(), una->first, peticion(std::vector<uint64_t>{2}));
    ASSERT_TRUE(dos);
    auto tres = bo::reconocer_texto_pdf(motor_pdfium(), dos->first, peticion(std::vector<uint64_t>{2}));
    ASSERT_TRUE(tres);
    EXPECT_EQ(tres->second.paginas_omitidas, (std::vector<uint64_t>{2}));
    auto cuatro = bo::reconocer_texto_pdf(motor_pdfium(), tres->first, peticion(std::vector<uint64_t>{2}, true));
    ASSERT_TRUE(cuatro);
    EXPECT_EQ(capas_ocr(cuatro->first), (std::vector<std::size_t>{0, 0, 1}));
    std::string t = texto_plano(cuatro->first);
    EXPECT_EQ(contar(t, "aaaaaaaaaaaaaaaaaaaaaaaaa"), 1u) << t;
    EXPECT_EQ(t.find("palabra"), std::string::npos) << t;
    // Una página en la que no se lee nada pierde su capa y no recibe otra.
    b.falso_tsv(cabecera_tsv());
    auto vacia = bo::reconocer_texto_pdf(motor_pdfium(), cuatro->first, peticion(std::vector<uint64_t>{2}, true));
    ASSERT_TRUE(vacia);
    EXPECT_EQ(vacia->second.paginas_procesadas, (std::vector<uint64_t>{2}));
    EXPECT_EQ(capas_ocr(vacia->first), (std::vector<std::size_t>{0, 0, 0}));
    EXPECT_TRUE(b.tmp_vacio());
}

TEST(Reconocer, ErroresDePeticion) {
    Banco b;
    Modelos m(b);
    b.falso_tsv(cabecera_tsv());
    std::string pdf = pdf_con_textos({"", ""});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Caso {
        bo::PeticionOcr p;
        std::string error;
    } casos[] = {
        {peticion(std::nullopt, false, 72, "spa+"), "faltan modelos de idioma: pedidos spa+, disponibles "},
        {peticion(std::nullopt, false, 72, "xyz"), "faltan modelos de idioma: pedidos xyz, disponibles "},
        {peticion(std::nullopt, false, 72, "osd"), "faltan modelos de idioma: pedidos osd, disponibles "},
        {peticion(std::vector<uint64_t>{0, 4}), "la página 5 no existe"},
        {peticion(std::nullopt, false, 0), "la resolución del OCR debe ser un número mayor que 0 (ppp)"},
        {peticion(std::nullopt, false, -1), "la resolución del OCR debe ser un número mayor que 0 (ppp)"},
        {peticion(std::nullopt, false, nan), "la resolución del OCR debe ser un número mayor que 0 (ppp)"},
    };
    for (const auto& c : casos) {
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, c.p);
        ASSERT_FALSE(r) << c.error;
        EXPECT_TRUE(r.error().texto().starts_with(c.error)) << r.error().texto();
        if (c.error.starts_with("faltan")) {
            // Los instalados en el orden del directorio, unidos por ", ".
            std::string resto = r.error().texto().substr(c.error.size());
            EXPECT_TRUE(resto == "spa, eng" || resto == "eng, spa") << resto;
        }
    }
    EXPECT_TRUE(b.tmp_vacio());
    // Un documento cifrado no se reconoce.
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), cifrado(pdf), peticion());
    ASSERT_FALSE(r);
}

TEST(Reconocer, ProgramasQueFallan) {
    Banco b;
    Modelos m(b);
    std::string pdf = pdf_con_textos({""});
    struct Caso {
        std::string cuerpo;
        std::string error;  // vacío: sale bien
    } casos[] = {
        {"echo 'aviso' >&2; echo 'Error: no se abre la imagen' >&2; exit 1",
         "no se ha podido reconocer la página 1: Tesseract ha fallado: Error: no se abre la imagen"},
        {"exit 1", "no se ha podido reconocer la página 1: Tesseract ha fallado: "},
        {"printf 'una\\r\\n' >&2; exit 3", "no se ha podido reconocer la página 1: Tesseract ha fallado: una"},
        {"kill -9 $$", "no se ha podido reconocer la página 1: Tesseract ha fallado: terminó por la señal 9"},
        {"exit 0", ""},
        {"printf 'cabecera\\n5\\t1\\t1\\t1\\t1\\t1\\t1\\t1\\t10\\t10\\t90\\tca\\377fe\\n'", ""},
    };
    for (const auto& c : casos) {
        b.falso(c.cuerpo);
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion());
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.cuerpo << ": " << r.error().texto();
            EXPECT_EQ(r->second.paginas_procesadas, (std::vector<uint64_t>{0}));
            EXPECT_TRUE(qpdf_correcto(r->first));
        } else {
            EXPECT_EQ(error_de(r), c.error) << c.cuerpo;
        }
        EXPECT_TRUE(b.tmp_vacio()) << c.cuerpo;
    }
    // La palabra con UTF-8 roto llega con U+FFFD y se escribe sin perderse.
    b.falso(casos[5].cuerpo);
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion());
    ASSERT_TRUE(r);
    EXPECT_NE(texto_plano(r->first).find("ca\xEF\xBF\xBD" "fe"), std::string::npos) << texto_plano(r->first);
}

TEST(Reconocer, RutaDelPrograma) {
    Banco b;
    Modelos m(b);
    std::string pdf = pdf_con_textos({""});
    fs::path sin_permiso = b.raiz / "sin_permiso";
    escribir_archivo_prueba(sin_permiso, "#!/bin/sh\n");
    fs::permissions(sin_permiso, fs::perms::owner_read);
    for (std::string ruta : {std::string("tesseract"), std::string("./bin/tesseract"), (b.raiz / "no-existe").string(),
                             sin_permiso.string(), b.raiz.string()}) {
        setenv("BREVIAN_TESSERACT", ruta.c_str(), 1);
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion());
        EXPECT_EQ(error_de(r), "BREVIAN_TESSERACT debe ser la ruta absoluta de un programa ejecutable: " + ruta);
        EXPECT_TRUE(b.tmp_vacio());
    }
    // Un archivo que no se puede ejecutar como programa.
    fs::path basura = b.raiz / "basura";
    escribir_archivo_prueba(basura, "\x7f" "ELF roto");
    fs::permissions(basura, fs::perms::owner_all);
    setenv("BREVIAN_TESSERACT", basura.c_str(), 1);
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion());
    EXPECT_TRUE(error_de(r).starts_with("no se ha podido reconocer la página 1: no se pudo ejecutar Tesseract: "))
        << error_de(r);
    EXPECT_TRUE(b.tmp_vacio());
}

TEST(Reconocer, TopesDeSalidaYDeTiempo) {
    Banco b;
    std::string png = "\x89PNG";
    // 100 MB por la salida: se detiene al pasar el tope, sin quedarse esperando.
    fs::path mucho = b.falso("head -c 100000000 /dev/zero");
    auto t0 = std::chrono::steady_clock::now();
    auto r = bo::ejecutar_tesseract(mucho, png, "spa", 300, b.raiz, bo::Topes{});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "Tesseract ha devuelto más de 64 MiB y se ha detenido");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_TRUE(b.tmp_vacio());

    // Mucho por la salida de errores a la vez que poco por la estándar: no se atasca.
    fs::path ruidoso = b.falso("head -c 5000000 /dev/zero | tr '\\0' 'x' >&2; echo; echo fin >&2; echo cabecera");
    r = bo::ejecutar_tesseract(ruidoso, png, "spa", 300, b.raiz, bo::Topes{});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(*r, "\ncabecera\n");

    // Dormido para siempre: muerto al llegar al límite, y recogido.
    fs::path dormido = b.falso("exec sleep 1000");
    bo::Topes topes;
    topes.tiempo = std::chrono::milliseconds(500);
    t0 = std::chrono::steady_clock::now();
    r = bo::ejecutar_tesseract(dormido, png, "spa", 300, b.raiz, topes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "Tesseract no ha terminado en 1 s y se ha detenido");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    EXPECT_TRUE(b.tmp_vacio());
    // Cierra sus salidas y sigue vivo: también se detiene.
    fs::path cerrado = b.falso("exec >&- 2>&-; exec sleep 1000");
    r = bo::ejecutar_tesseract(cerrado, png, "spa", 300, b.raiz, topes);
    ASSERT_FALSE(r);
    EXPECT_TRUE(b.tmp_vacio());
    // Ningún hijo queda sin recoger.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Reconocer, PalabraGriegaDelTsv) {
    Banco b;
    Modelos m(b);
    b.falso_tsv(cabecera_tsv() + fila_tsv("Καλημέρα", 72, 72, 120, 20) + fila_tsv("κόσμε", 200, 72, 80, 20));
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf_con_textos({""}), peticion());
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(qpdf_correcto(r->first));
    std::string t = texto_plano(r->first);
    EXPECT_NE(t.find("Καλημέρα κόσμε"), std::string::npos) << t;
}

TEST(Reconocer, ResolucionYTopeDePixeles) {
    Banco b;
    Modelos m(b);
    b.falso_tsv(cabecera_tsv() + fila_tsv("x", 0, 0, 10, 10, 10));
    struct Caso {
        double ancho_pt, alto_pt;
        float ppp;
        uint32_t ancho_px;  // 0: no se comprueba el ancho, solo el tope
        std::string dpi;
    } casos[] = {
        {612, 792, 300.9f, 2558, "300"},
        {612, 792, 10, 595, "70"},  // por debajo del mínimo
        {612, 792, 1e5f, 0, "1200"},  // 10200 × 13200 no cabe: se baja
        {14400, 14400, 300, 0, ""},   // página de 200 pulgadas
    };
    for (const auto& c : casos) {
        std::vector<PaginaPrueba> p(1);
        p[0].ancho = c.ancho_pt;
        p[0].alto = c.alto_pt;
        p[0].contenido = "";
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf_prueba(p), peticion(std::nullopt, false, c.ppp));
        ASSERT_TRUE(r) << r.error().texto();
        auto img = brevian::motor::decodificar_png(leer_archivo_prueba(b.raiz / "imagen.png"), uint64_t{1} << 27);
        ASSERT_TRUE(img) << img.error().texto();
        uint64_t px = uint64_t{img->ancho} * img->alto;
        EXPECT_LE(px, 40'000'000u) << c.ppp;
        auto args = b.argumentos();
        ASSERT_EQ(args.size(), 14u);
        if (c.ancho_px) {
            EXPECT_EQ(img->ancho, c.ancho_px);
            EXPECT_EQ(args[7], c.dpi);
        } else {
            // Reducida: --dpi dice la resolución a la que de verdad se dibujó.
            EXPECT_GT(px, 39'000'000u);
            uint32_t dpi = static_cast<uint32_t>(std::stoul(args[7]));
            EXPECT_EQ(dpi, static_cast<uint32_t>(img->ancho * 72.0 / c.ancho_pt)) << args[7];
        }
        // La palabra de 10 × 10 píxeles cae en el sitio que corresponde a la escala usada.
        ASSERT_EQ(r->second.dudosas.size(), 1u);
        auto caja = r->second.dudosas[0].palabra.caja;
        EXPECT_NEAR(caja[2], 10 * c.ancho_pt / img->ancho, 1e-2);
        EXPECT_NEAR(caja[1], c.alto_pt - 10 * c.alto_pt / img->alto, 1e-2);
        EXPECT_NEAR(caja[3], c.alto_pt, 1e-2);
    }
    EXPECT_TRUE(b.tmp_vacio());
}

// Páginas de tintas distintas (menos de 21 letras: se reconocen), para que sus imágenes no
// pesen lo mismo y el falso pueda decir de qué página es cada una.
std::string pdf_de_paginas(int n) {
    std::vector<std::string> t;
    for (int i = 0; i < n; ++i) t.push_back(std::string(std::size_t(i) + 1, 'W') + " " + std::string(std::size_t(i) % 3 + 1, 'M'));
    return pdf_con_textos(t);
}

// Tamaño en bytes del PNG de cada página, en su orden: un falso que los apunta, de uno en uno.
std::vector<std::string> pesos_de_paginas(Banco& b, const std::string& pdf) {
    b.falso("stat -c %s \"$1\" >> '" + (b.raiz / "pesos").string() + "'");
    auto pet = peticion();
    pet.obreros = 1;
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, pet);
    EXPECT_TRUE(r) << r.error().texto();
    std::vector<std::string> v;
    std::ifstream f(b.raiz / "pesos");
    for (std::string l; std::getline(f, l);) v.push_back(l);
    fs::remove(b.raiz / "pesos");
    return v;
}

TEST(Reconocer, ObrerosALaVezYCapasEnOrden) {
    Banco b;
    Modelos m(b);
    const int n = 7;
    std::string pdf = pdf_de_paginas(n);
    auto pesos = pesos_de_paginas(b, pdf);
    ASSERT_EQ(pesos.size(), std::size_t(n));
    EXPECT_EQ(std::set<std::string>(pesos.begin(), pesos.end()).size(), pesos.size());
    // Cada tesseract falso apunta cuántos hay a la vez al empezar, tarda según su pid (las
    // páginas acaban en otro orden) y lee una palabra con el peso de la imagen.
    fs::path activos = b.raiz / "activos";
    fs::create_directories(activos);
    b.falso("touch '" + activos.string() + "/'$$; ls '" + activos.string() + "' | wc -l >> '" +
            (b.raiz / "a_la_vez").string() + "'\n" +
            "sleep 0.$(( ($$ * 7) % 5 + 1 ))\n"
            "printf 'c\\n5\\t1\\t1\\t1\\t1\\t1\\t10\\t10\\t40\\t10\\t90\\tw%s\\n' \"$(stat -c %s \"$1\")\"\n"
            "rm '" + activos.string() + "/'$$");
    std::optional<std::pair<std::string, bo::InformeOcr>> uno;
    for (uint32_t obreros : {1u, 4u, 0u}) {
        fs::remove(b.raiz / "a_la_vez");
        auto pet = peticion();
        pet.obreros = obreros;
        auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, pet);
        ASSERT_TRUE(r) << r.error().texto();
        std::vector<int> a_la_vez;
        std::ifstream f(b.raiz / "a_la_vez");
        for (int k; f >> k;) a_la_vez.push_back(k);
        ASSERT_EQ(a_la_vez.size(), std::size_t(n));
        int maximo = *std::max_element(a_la_vez.begin(), a_la_vez.end());
        if (obreros == 1) {
            EXPECT_EQ(maximo, 1);
        }
        if (obreros == 4) {
            EXPECT_GE(maximo, 2);
            EXPECT_LE(maximo, 4);
        }
        EXPECT_EQ(r->second.paginas_procesadas, (std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}));
        // Cada página lleva la palabra de su propia imagen, y el documento es el mismo byte a
        // byte que con un solo obrero.
        std::string todo = texto_plano(r->first);
        std::vector<std::string> paginas;  // pdftotext separa las páginas con \f
        for (std::size_t a = 0, z; a <= todo.size(); a = z + 1) {
            z = std::min(todo.find('\f', a), todo.size());
            paginas.push_back(todo.substr(a, z - a));
        }
        ASSERT_GE(paginas.size(), std::size_t(n));
        for (int i = 0; i < n; ++i)
            EXPECT_NE(paginas[std::size_t(i)].find("w" + pesos[std::size_t(i)]), std::string::npos) << i << ": " << todo;
        if (!uno) {
            uno = std::move(*r);
        } else {
            EXPECT_EQ(r->first, uno->first) << obreros;
        }
        EXPECT_TRUE(b.tmp_vacio());
    }
    EXPECT_TRUE(fs::is_empty(activos));
}

TEST(Reconocer, PaginaQueFallaSeNombraYLasDemasSeDetienen) {
    Banco b;
    Modelos m(b);
    const int n = 5;
    std::string pdf = pdf_de_paginas(n);
    auto pesos = pesos_de_paginas(b, pdf);
    ASSERT_EQ(pesos.size(), std::size_t(n));
    // La tercera falla enseguida; las demás se quedarían dormidas.
    fs::path pids = b.raiz / "pids";
    b.falso("echo $$ >> '" + pids.string() + "'\n"
            "if [ \"$(stat -c %s \"$1\")\" = " + pesos[2] + " ]; then sleep 0.3; echo 'imagen rota' >&2; exit 1; fi\n"
            "exec sleep 1000");
    auto pet = peticion();
    pet.obreros = n;
    auto t0 = std::chrono::steady_clock::now();
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, pet);
    EXPECT_EQ(error_de(r), "no se ha podido reconocer la página 3: Tesseract ha fallado: imagen rota");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    // Nada queda: ni imágenes, ni procesos, ni hijos sin recoger.
    EXPECT_TRUE(b.tmp_vacio());
    std::ifstream f(pids);
    int vistos = 0;
    for (pid_t pid; f >> pid; ++vistos) EXPECT_NE(::kill(pid, 0), 0) << pid;
    EXPECT_GE(vistos, 3);  // las dos primeras y la que falla, al menos
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);

    // Una página que no existe al final de la lista: su error, con los obreros ya parados.
    b.falso("exec sleep 1000");
    t0 = std::chrono::steady_clock::now();
    r = bo::reconocer_texto_pdf(motor_pdfium(), pdf, peticion(std::vector<uint64_t>{0, 1, 9}));
    EXPECT_TRUE(error_de(r).starts_with("la página 10 no existe: ")) << error_de(r);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_TRUE(b.tmp_vacio());
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Reconocer, UnHiloDeOmpPorTesseract) {
    Banco b;
    Modelos m(b);
    b.falso_tsv(cabecera_tsv());
    const char* antes = std::getenv("OMP_THREAD_LIMIT");
    std::optional<std::string> guardado = antes ? std::optional<std::string>(antes) : std::nullopt;
    setenv("OMP_THREAD_LIMIT", "8", 1);
    auto r = bo::reconocer_texto_pdf(motor_pdfium(), pdf_con_textos({""}), peticion());
    if (guardado) setenv("OMP_THREAD_LIMIT", guardado->c_str(), 1);
    else unsetenv("OMP_THREAD_LIMIT");
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(leer_archivo_prueba(b.raiz / "omp"), "1\n");
    EXPECT_EQ(bo::obreros_ocr(3), 3u);
    EXPECT_GE(bo::obreros_ocr(0), 1u);
    EXPECT_EQ(bo::obreros_ocr(1000), bo::kMaxObrerosOcr);
}

}  // namespace

// Un OCR matado a medias: Tesseract no sigue trabajando solo (muere con su padre) y la carpeta
// temporal que quedó (con la imagen de la página) la borra el siguiente OCR, o el arranque;
// la de un proceso vivo no se toca.
TEST(Reconocer, MatadoNoDejaNiTesseractNiCarpeta) {
    Banco b;
    const fs::path pid_hijo = b.raiz / "pid";
    // exec: el mismo proceso (con su PR_SET_PDEATHSIG) pasa a esperar sin fin.
    fs::path programa = b.falso("echo $$ > '" + pid_hijo.string() + "'\nexec sleep 300");
    pid_t motor = ::fork();
    if (motor == 0) {
        (void)bo::ejecutar_tesseract(programa, "imagen", "spa", 300, b.raiz, bo::Topes{});
        ::_exit(0);
    }
    ASSERT_GT(motor, 0);
    for (int i = 0; i < 500 && leer_archivo_prueba(pid_hijo).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const pid_t tesseract = static_cast<pid_t>(std::stol("0" + leer_archivo_prueba(pid_hijo)));
    ASSERT_GT(tesseract, 0);
    ASSERT_EQ(::kill(tesseract, 0), 0);
    ::kill(motor, SIGKILL);
    int st = 0;
    ::waitpid(motor, &st, 0);
    // Tesseract muere con él (lo recoge init: se mira que ya no está o es un zombi).
    bool muerto = false;
    for (int i = 0; i < 300 && !muerto; ++i) {
        std::ifstream s("/proc/" + std::to_string(tesseract) + "/stat");
        std::string l;
        muerto = !std::getline(s, l) || l.find(") Z ") != std::string::npos;
        if (!muerto) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(muerto);
    if (!muerto) ::kill(tesseract, SIGKILL);
    // Queda su carpeta, con el pid del proceso matado en el nombre.
    std::vector<fs::path> carpetas;
    for (const auto& e : fs::directory_iterator(b.tmp)) carpetas.push_back(e.path());
    ASSERT_EQ(carpetas.size(), 1u);
    EXPECT_TRUE(carpetas[0].filename().string().starts_with("brevian-ocr-" + std::to_string(motor) + "-"))
        << carpetas[0];
    EXPECT_TRUE(fs::exists(carpetas[0] / "pagina.png"));
    // Una de un proceso vivo (este) y una con otro nombre no se tocan.
    fs::create_directory(b.tmp / ("brevian-ocr-" + std::to_string(::getpid()) + "-abcdef"));
    fs::create_directory(b.tmp / "brevian-ocr-otra");
    EXPECT_EQ(bo::limpiar_carpetas_ocr(), 1u);
    EXPECT_FALSE(fs::exists(carpetas[0]));
    EXPECT_TRUE(fs::exists(b.tmp / ("brevian-ocr-" + std::to_string(::getpid()) + "-abcdef")));
    EXPECT_TRUE(fs::exists(b.tmp / "brevian-ocr-otra"));
}
