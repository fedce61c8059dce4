// Los obreros dan lo mismo que el proceso, también cuando fallan, y no quedan procesos.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <numeric>
#include <thread>

#include "src/documentos/exportar_paginas.hpp"
#include "src/motor_hilo.hpp"
#include "src/obreros/grupo.hpp"
#include "src/obreros/trabajos.hpp"
#include "src/pagina_imagen.hpp"
#include "tests/documentos/util.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = BREVIAN_CORPUS;

// Ajustes de prueba: tres obreros, grupo desde una página, espera corta; se restauran al salir.
struct AjustesPrueba {
    obreros::Ajustes antes = obreros::ajustes();
    explicit AjustesPrueba(std::string prueba = {}, std::chrono::milliseconds espera = std::chrono::seconds(20)) {
        auto& a = obreros::ajustes();
        a.obreros = 3;
        a.min_paginas = 1;
        a.espera = espera;
        a.prueba = std::move(prueba);
    }
    ~AjustesPrueba() { obreros::ajustes() = antes; }
};

// Todo lo de los aciertos, con los números bit a bit.
std::string volcar(const Resultado<std::vector<Coincidencia>>& r) {
    if (!r) return "error: " + r.error().texto();
    std::string s;
    for (const auto& c : *r) {
        s += std::to_string(c.pagina) + "/" + std::to_string(c.inicio) + "/" + std::to_string(c.largo) + "[";
        for (const auto& k : c.cajas)
            for (float v : k) {
                uint32_t b;
                std::memcpy(&b, &v, 4);
                s += std::to_string(b) + ",";
            }
        s += "]" + c.extracto + "\n";
    }
    return s;
}

template <class T>
std::string volcar_valor(const Resultado<T>& r) {
    if (!r) return "error: " + r.error().texto();
    if constexpr (std::is_same_v<T, std::string>) {
        return *r;
    } else {
        std::string s;
        // Cada imagen por su largo y su resumen: los fallos se leen mejor.
        for (const auto& x : *r) s += std::to_string(x.size()) + ":" + std::to_string(std::hash<std::string>{}(x)) + " ";
        return s;
    }
}

uint32_t abrir(EstadoMotor& e, const fs::path& ruta, std::optional<std::string> clave = std::nullopt) {
    auto info = orden_abrir_pdf(e, ruta.string(), clave);
    if (!info) throw std::runtime_error(ruta.string() + ": " + info.error().texto());
    return info->id;
}

uint32_t registrar(EstadoMotor& e, const std::string& pdf) {
    auto id = registrar_documento(e, pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
    if (!id) throw std::runtime_error(id.error().texto());
    return *id;
}

bool proceso_vivo(pid_t pid) { return ::kill(pid, 0) == 0; }

// Treinta páginas con cien «e» cada una: más aciertos que el tope, que cae a media página.
std::string pdf_muchas_e() {
    std::vector<std::string> t(30, std::string(100, 'e'));
    return prueba::pdf_textos(t);
}

// Páginas con su número de texto y una imagen gris de `lado` × `lado` sin comprimir.
std::string pdf_de_fotos(int paginas, int lado) {
    // 1 catálogo, 2 páginas, 3 fuente; por página: la página, su contenido y su imagen.
    std::string hijos;
    std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", "",
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    for (int k = 0; k < paginas; ++k) {
        int n = 4 + 3 * k;
        hijos += std::to_string(n) + " 0 R ";
        o.push_back(formatear("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> "
                              "/XObject << /Im1 {} 0 R >> >> /Contents {} 0 R >>",
                              n + 2, n + 1));
        o.push_back(prueba::flujo(formatear("q 300 0 0 300 100 300 cm /Im1 Do Q BT /F1 12 Tf 72 700 Td (pagina {}) Tj ET", k + 1)));
        o.push_back(prueba::flujo(std::string(std::size_t(lado) * std::size_t(lado), static_cast<char>(40 * k)),
                                  formatear("/Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceGray "
                                            "/BitsPerComponent 8",
                                            lado, lado)));
    }
    o[1] = formatear("<< /Type /Pages /Kids [{}] /Count {} >>", hijos, paginas);
    return prueba::armar_pdf(o);
}

}  // namespace

// Un recorrido de páginas con fotos no guarda las de las páginas ya hechas: pasado el tope de
// lo leído de imágenes se abre otra vez el documento, y lo que da es lo mismo que el
// documento de siempre. La búsqueda (cuya criba va con el documento) no lo abre.
TEST(Obreros, RecorridoLargoDeFotosSinAcumularlas) {
    const int lado = 1300;  // 1,7 MB por imagen: el tope se pasa en la tercera
    ASSERT_GT(3ull * lado * lado, trabajos::DocumentoDeRecorrido::kTopeImagenes);
    ASSERT_LT(2ull * lado * lado, trabajos::DocumentoDeRecorrido::kTopeImagenes);
    auto bytes = std::make_shared<const std::string>(pdf_de_fotos(7, lado));
    auto motor = pdfium::inicializar_pdfium();
    ASSERT_TRUE(motor) << motor.error().texto();
    auto base = pdfium::Documento::abrir(**motor, bytes);
    ASSERT_TRUE(base) << base.error().texto();
    struct Caso {
        std::string pedido;
        std::size_t renovaciones;
    } casos[] = {
        {trabajos::pedido_texto(), 3},  // al empezar, tras la tercera página y tras la sexta
        {trabajos::pedido_imagen(36, motor::FormatoImagen::Png, 90), 3},
        {trabajos::pedido_buscar(consulta_busqueda("pagina 5", false), false), 0},
    };
    for (const auto& c : casos) {
        trabajos::DocumentoDeRecorrido d(*base);
        for (int p = 0; p < 7; ++p) {
            auto r = d.hacer(p, c.pedido);
            auto esperado = trabajos::hacer_pagina(*base, p, c.pedido);
            ASSERT_TRUE(r && esperado) << p;
            EXPECT_EQ(*r, *esperado) << "página " << p + 1;
        }
        EXPECT_EQ(d.renovaciones(), c.renovaciones) << int(c.pedido[0]);
    }
    auto texto = trabajos::hacer_pagina(*base, 4, trabajos::pedido_texto());
    ASSERT_TRUE(texto);
    EXPECT_EQ(*texto, "pagina 5");
}

// Búsqueda, texto y exportación de imágenes, con obreros y en el proceso, sobre archivos del
// corpus (cifrados, dañados, girados) y sobre uno que pasa del tope de aciertos.
TEST(Obreros, MismoResultadoQueEnElProceso) {
    std::error_code ec;
    if (!fs::is_directory(kCorpus, ec)) GTEST_SKIP() << "sin corpus en " << kCorpus;
    AjustesPrueba ajustes;
    EstadoMotor e = prueba::estado_real();
    struct Caso {
        std::string archivo;
        std::optional<std::string> clave;
        std::string consulta;
    };
    const std::vector<Caso> casos = {
        {"qpdf_qpdf_V4-aes.pdf", std::nullopt, "Potato 1"},                 // cifrado AES
        {"qpdf_qpdf_enc-R3,V2,O=master.pdf", std::string("master"), "potato"},  // cifrado, con clave
        {"qpdf_qpdf_enc-XI-R6,V5,O=master.pdf", std::nullopt, "o"},          // AES-256
        {"qpdf_qpdf_rotated.pdf", std::nullopt, "a"},                       // páginas giradas
        {"qpdf_qpdf_fxo-red-rotate.pdf", std::nullopt, "e"},
        {"qpdf_qpdf_append-page-content-damaged.pdf", std::nullopt, "e"},   // dañados
        {"qpdf_qpdf_append-xref-loop.pdf", std::nullopt, "1"},
        {"qpdf_qpdf_leading-junk.pdf", std::nullopt, "Potato"},
        {"qpdf_qpdf_issue-202.pdf", std::nullopt, "e"},
        {"qpdf_qpdf_merge-implicit-ranges.pdf", std::nullopt, "e"},
    };
    std::size_t con_obreros = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.archivo);
        uint32_t id = abrir(e, kCorpus / c.archivo, c.clave);
        auto solo = preparar_trabajo(e, id, false);
        auto grupo = preparar_trabajo(e, id, true);
        ASSERT_TRUE(solo && grupo);
        auto q = consulta_busqueda(c.consulta, false);
        EXPECT_EQ(volcar(buscar_en(*grupo, q, false)), volcar(buscar_en(*solo, q, false)));
        EXPECT_EQ(volcar(buscar_en(*grupo, q, true)), volcar(buscar_en(*solo, q, true)));
        auto texto = texto_documento(*grupo);
        EXPECT_EQ(volcar_valor(texto), volcar_valor(texto_documento(*solo)));
        std::vector<uint32_t> unas{0, 2, 1};
        EXPECT_EQ(volcar_valor(imagenes_documento(*grupo, unas, 40, motor::FormatoImagen::Png, 90)),
                  volcar_valor(imagenes_documento(*solo, unas, 40, motor::FormatoImagen::Png, 90)));
        // Y el texto es el de la exportación de siempre desde los bytes.
        auto doc = buscar_documento(e, id);
        auto siempre = motor::extraer_texto_documento(*e.pdfium, std::make_shared<const std::string>((*doc)->bytes()),
                                                      std::nullopt);
        EXPECT_EQ(volcar_valor(texto), volcar_valor(siempre));
        EXPECT_EQ(grupo->grupo->rehechas(), 0u);
        if (!grupo->grupo->procesos().empty()) ++con_obreros;
        quitar_documento(e, id);
    }
    EXPECT_EQ(con_obreros, casos.size());

    // El tope de 2000 aciertos cae en la página 20: el mismo corte.
    uint32_t id = registrar(e, pdf_muchas_e());
    auto solo = preparar_trabajo(e, id, false);
    auto grupo = preparar_trabajo(e, id, true);
    auto q = consulta_busqueda("e", false);
    auto r = buscar_en(*grupo, q, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), kMaxCoincidencias);
    EXPECT_EQ(volcar(r), volcar(buscar_en(*solo, q, false)));
    EXPECT_EQ(volcar(r), volcar(orden_buscar(e, id, "e", false)));
}

// Un obrero que muere, uno que no contesta y uno que contesta basura: sus páginas se hacen
// en el proceso y el resultado no cambia.
TEST(Obreros, FallosDeObreros) {
    const std::string pdf = pdf_muchas_e();
    std::string esperado;
    {
        EstadoMotor e = prueba::estado_real();
        uint32_t id = registrar(e, pdf);
        esperado = volcar(orden_buscar(e, id, "ee", false));
    }
    struct Caso {
        std::string prueba;
        std::chrono::milliseconds espera;
    };
    for (const Caso& c : {Caso{"morir:3", std::chrono::seconds(20)}, Caso{"colgar", std::chrono::milliseconds(300)},
                          Caso{"basura", std::chrono::seconds(20)}}) {
        SCOPED_TRACE(c.prueba);
        AjustesPrueba ajustes(c.prueba, c.espera);
        EstadoMotor e = prueba::estado_real();
        uint32_t id = registrar(e, pdf);
        auto t = preparar_trabajo(e, id, true);
        auto inicio = std::chrono::steady_clock::now();
        EXPECT_EQ(volcar(buscar_en(*t, consulta_busqueda("ee", false), false)), esperado);
        EXPECT_LT(std::chrono::steady_clock::now() - inicio, std::chrono::seconds(15));
        EXPECT_GT(t->grupo->rehechas(), 0u);
        EXPECT_TRUE(t->grupo->procesos().empty());  // los tres se mataron
    }
}

// Un obrero muerto desde fuera a mitad de un recorrido: sus páginas se rehacen y el orden es
// el de las páginas.
TEST(Obreros, ObreroMuertoAMitad) {
    AjustesPrueba ajustes;
    EstadoMotor e = prueba::estado_real();
    uint32_t id = registrar(e, pdf_muchas_e());
    auto t = preparar_trabajo(e, id, true);
    auto q = consulta_busqueda("e", true);
    const std::string pedido = trabajos::pedido_buscar(q, true);
    std::vector<int> paginas(30);
    std::iota(paginas.begin(), paginas.end(), 0);
    std::vector<int> orden;
    std::vector<std::string> respuestas;
    pid_t muerto = 0;
    auto local = [&](int p) { return trabajos::hacer_pagina(t->doc, p, pedido); };
    auto r = t->grupo->recorrer(pedido, paginas, local, [&](int p, Resultado<std::string> s) {
        if (!muerto) {
            auto vivos = t->grupo->procesos();
            if (!vivos.empty()) {
                muerto = vivos.back();
                ::kill(muerto, SIGKILL);
            }
        }
        orden.push_back(p);
        respuestas.push_back(s ? *s : "error");
        return true;
    });
    ASSERT_TRUE(r);
    EXPECT_NE(muerto, 0);
    EXPECT_EQ(orden, paginas);
    for (int p : paginas) EXPECT_EQ(respuestas[std::size_t(p)], *local(p)) << p;

    // Si murió cuando ya no tenía trabajo, el recorrido siguiente lo encuentra y lo recoge.
    std::size_t iguales = 0;
    ASSERT_TRUE(t->grupo->recorrer(pedido, paginas, local, [&](int p, Resultado<std::string> s) {
        iguales += s && *s == respuestas[std::size_t(p)];
        return true;
    }));
    EXPECT_EQ(iguales, paginas.size());
    for (pid_t p : t->grupo->procesos()) EXPECT_NE(p, muerto);
    EXPECT_EQ(::waitpid(muerto, nullptr, WNOHANG), -1);
}

// Un obrero atascado en una página no hace que el proceso guarde las respuestas de todas las
// siguientes: pasado el tope de lo que espera, no reparte más hasta entregarla. Sin tope (el
// de siempre, de megas) los otros dos obreros hacen todas las demás mientras tanto.
TEST(Obreros, UnaPaginaLentaNoAcumulaLasSiguientes) {
    std::vector<std::string> textos;
    for (int k = 1; k <= 40; ++k) textos.push_back(formatear("pagina {}", k));
    const std::string pdf = prueba::pdf_textos(textos);
    struct Caso {
        std::size_t tope;
        std::size_t minimo, maximo;  // respuestas guardadas a la vez, la esperada incluida
    } casos[] = {{1, 2, 3}, {obreros::Ajustes{}.tope_en_espera, 20, 40}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tope);
        AjustesPrueba ajustes("despacio:0");
        obreros::ajustes().tope_en_espera = c.tope;
        EstadoMotor e = prueba::estado_real();
        uint32_t id = registrar(e, pdf);
        auto solo = preparar_trabajo(e, id, false);
        auto grupo = preparar_trabajo(e, id, true);
        ASSERT_TRUE(solo && grupo);
        // Trozos de una página entre tres obreros: los otros dos hacen una cada uno y esperan.
        EXPECT_EQ(volcar_valor(texto_documento(*grupo)), volcar_valor(texto_documento(*solo)));
        EXPECT_GE(grupo->grupo->max_en_espera(), c.minimo);
        EXPECT_LE(grupo->grupo->max_en_espera(), c.maximo);
        EXPECT_EQ(grupo->grupo->rehechas(), 0u);
    }
}

// Las páginas de fotos piden turno: con un tope de una sola, los obreros las dibujan de una
// en una, y lo que dan es lo de siempre.
TEST(Obreros, FotosConTurno) {
    const int lado = 1300;  // 5 MB por foto en RGB: pide turno
    ASSERT_GE(3ull * lado * lado, trabajos::kMinimoTurno);
    const std::string pdf = pdf_de_fotos(6, lado);
    std::vector<uint32_t> todas{0, 1, 2, 3, 4, 5};
    for (uint64_t tope : {uint64_t(1), obreros::ajustes().tope_fotos}) {
        SCOPED_TRACE(tope);
        AjustesPrueba ajustes;
        obreros::ajustes().tope_fotos = tope;
        EstadoMotor e = prueba::estado_real();
        uint32_t id = registrar(e, pdf);
        auto solo = preparar_trabajo(e, id, false);
        auto grupo = preparar_trabajo(e, id, true);
        ASSERT_TRUE(solo && grupo);
        EXPECT_EQ(volcar_valor(imagenes_documento(*grupo, todas, 100, motor::FormatoImagen::Png, 90)),
                  volcar_valor(imagenes_documento(*solo, todas, 100, motor::FormatoImagen::Png, 90)));
        EXPECT_GE(grupo->grupo->max_fotos_a_la_vez(), 1u);
        EXPECT_LE(grupo->grupo->max_fotos_a_la_vez(), tope == 1 ? 1u : 3u);
        EXPECT_EQ(grupo->grupo->rehechas(), 0u);
    }
}

// Con el motor de verdad: mientras una búsqueda espera a unos obreros que no contestan, las
// imágenes de página se siguen respondiendo; al cerrar el documento la búsqueda acaba y no
// queda ningún proceso.
TEST(Obreros, CerrarConObrerosTrabajando) {
    AjustesPrueba ajustes("colgar", std::chrono::seconds(60));
    auto motor = iniciar_motor();
    ASSERT_TRUE(motor);
    const std::string pdf = pdf_muchas_e();
    auto id = ejecutar_en_motor(*motor, [&](EstadoMotor& e) { return registrar_documento(e, pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt); }).get();
    ASSERT_TRUE(id);
    std::promise<RespuestaMotor<std::vector<Coincidencia>>> p;
    auto fin = p.get_future();
    buscar(*motor, *id, "e", false, [&p](RespuestaMotor<std::vector<Coincidencia>> r) { p.set_value(std::move(r)); });

    auto procesos = [&] {
        return ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<std::vector<pid_t>> {
                   BRV_PROBAR(DocumentoAbierto * d, buscar_documento(e, *id));
                   if (!d->obreros) return std::vector<pid_t>{};
                   return d->obreros->procesos();
               }).get();
    };
    std::vector<pid_t> pids;
    for (int i = 0; i < 200 && pids.size() < 3; ++i) {
        auto r = procesos();
        ASSERT_TRUE(r);
        pids = *r;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(pids.size(), 3u);
    EXPECT_EQ(fin.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    auto imagen = ejecutar_en_motor(*motor, [&](EstadoMotor& e) -> Resultado<int> {
                      return orden_pagina(e, PeticionPagina{*id, 3, 0.5f, true}).estado;
                  });
    ASSERT_EQ(imagen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(*imagen.get(), 200);

    auto cerrado = ejecutar_en_motor(*motor, [&](EstadoMotor& e) { return orden_cerrar_documento(e, *id); }).get();
    EXPECT_TRUE(cerrado);
    ASSERT_EQ(fin.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    auto r = fin.get();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "documento cerrado");
    for (pid_t pid : pids) {
        EXPECT_FALSE(proceso_vivo(pid)) << pid;
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // ya recogido: ni zombi
    }
}
