#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "src/documentos/documentos.hpp"
#include "src/documentos/recuperacion.hpp"
#include "src/servicios/servicios.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
using prueba::Carpeta;
namespace fs = std::filesystem;

namespace {

std::string dos_paginas() { return prueba::pdf_prueba({{612, 792, 0}, {595, 842}}); }

// La carpeta de las copias dentro de `c` mientras dura la prueba.
struct CarpetaCopias {
    fs::path dir;
    explicit CarpetaCopias(const Carpeta& c) : dir(c / "datos" / "recuperacion") { fijar_carpeta_recuperacion(dir); }
    ~CarpetaCopias() { fijar_carpeta_recuperacion(std::nullopt); }
    std::vector<std::string> nombres() const {
        std::vector<std::string> r;
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), fin; !ec && it != fin; it.increment(ec))
            r.push_back(it->path().filename().string());
        std::sort(r.begin(), r.end());
        return r;
    }
};

// Un pid que ya no es de nadie: el de un hijo que terminó.
pid_t pid_terminado() {
    pid_t p = ::fork();
    if (p == 0) ::_exit(0);
    ::waitpid(p, nullptr, 0);
    return p;
}

// Lo que dejaría el proceso si cayera ahora: su copia pasa a un pid terminado. Da la clave.
std::string como_si_cayera(const fs::path& dir, const std::string& clave) {
    const std::string nueva = std::to_string(pid_terminado()) + clave.substr(clave.find('-'));
    auto meta = nlohmann::json::parse(prueba::leer(dir / (clave + ".json")));
    std::string pdf = meta["archivo"];
    std::string pdf_nuevo = nueva + pdf.substr(clave.size());
    fs::rename(dir / pdf, dir / pdf_nuevo);
    meta["archivo"] = pdf_nuevo;
    prueba::escribir(dir / (nueva + ".json"), meta.dump());
    fs::remove(dir / (clave + ".json"));
    return nueva;
}

uint32_t abrir(EstadoMotor& e, const fs::path& ruta) {
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    if (!info) throw std::runtime_error(info.error().texto());
    return info->id;
}

void girar(EstadoMotor& e, uint32_t id) {
    auto r = servicios::girar_paginas(e, id, {0}, 90);
    ASSERT_TRUE(r) << r.error().texto();
}

std::string texto_error(const Resultado<InfoDocumento>& r) { return r ? "(éxito)" : r.error().texto(); }

}  // namespace

// Sobre el archivo tal como se abrió, la copia lleva solo las secciones añadidas, en una
// carpeta solo del usuario; la de un proceso vivo no se ofrece; la de uno que cayó se abre
// con los mismos bytes, con cambios sin guardar y su ruta, y se guarda donde estaba.
TEST(Recuperacion, SoloLasSeccionesYSeRestauraComoEstaba) {
    Carpeta c;
    CarpetaCopias copias(c);
    EstadoMotor e = prueba::estado_real();
    const fs::path ruta = c / "informe.pdf";
    const std::string original = dos_paginas();
    prueba::escribir(ruta, original);
    const uint32_t id = abrir(e, ruta);

    escribir_recuperaciones(e);
    EXPECT_TRUE(copias.nombres().empty()) << "sin cambios no hay copia";
    girar(e, id);
    escribir_recuperaciones(e);
    DocumentoAbierto& doc = e.documentos.at(id);
    ASSERT_TRUE(doc.recuperacion);
    const std::string clave = *doc.recuperacion;
    EXPECT_EQ(clave, std::to_string(::getpid()) + "-" + std::to_string(id));
    girar(e, id);
    escribir_recuperaciones(e);
    const std::string pdf = clave + "." + std::to_string(doc.revision()) + ".pdf";
    EXPECT_EQ(copias.nombres(), (std::vector<std::string>{pdf, clave + ".json"})) << "la copia anterior se va";
    const std::string bytes = doc.bytes();
    EXPECT_EQ(original + prueba::leer(copias.dir / pdf), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(copias.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat((copias.dir / pdf).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(copias_recuperables().empty()) << "este proceso sigue en marcha";

    const std::string huerfana = como_si_cayera(copias.dir, clave);
    auto lista = copias_recuperables();
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].clave, huerfana);
    EXPECT_EQ(lista[0].nombre, "informe.pdf");
    EXPECT_EQ(lista[0].ruta, ruta.string());
    EXPECT_GT(lista[0].fecha_ms, 0u);

    EstadoMotor otro = prueba::estado_real();
    const std::string previa = std::to_string(pid_terminado()) + "-1";
    EXPECT_EQ(texto_error(orden_restaurar_recuperacion(otro, previa)), "no hay ninguna copia de recuperación " + previa);
    EXPECT_EQ(texto_error(orden_restaurar_recuperacion(otro, "../informe")), "no hay ninguna copia de recuperación ../informe");
    auto info = orden_restaurar_recuperacion(otro, huerfana);
    ASSERT_TRUE(info) << texto_error(info);
    EXPECT_TRUE(info->modificado);
    EXPECT_EQ(info->ruta, ruta.string());
    EXPECT_EQ(info->nombre, "informe.pdf");
    EXPECT_EQ(otro.documentos.at(info->id).bytes(), bytes);
    EXPECT_TRUE(copias.nombres().empty());
    // El mismo archivo no se recupera en otra pestaña.
    girar(otro, info->id);
    escribir_recuperaciones(otro);
    const std::string segunda = como_si_cayera(copias.dir, *otro.documentos.at(info->id).recuperacion);
    EXPECT_EQ(texto_error(orden_restaurar_recuperacion(otro, segunda)),
              "«informe.pdf» ya está abierto: ciérralo antes de recuperar sus cambios sin guardar");
    descartar_recuperacion(segunda);
    EXPECT_TRUE(copias.nombres().empty());
    // Lo que se recupera se guarda encima de su archivo, que nadie ha cambiado; la copia se va.
    ASSERT_TRUE(orden_guardar(otro, info->id, std::nullopt));
    EXPECT_TRUE(copias.nombres().empty());
    EXPECT_NE(prueba::leer(ruta), original);
}

// Tras guardar, la revisión ya no va sobre lo que hay en el disco: la copia es el PDF entero
// y se recupera aunque el archivo ya no esté. Una copia de secciones no se rehace sobre un
// archivo que ha cambiado, y se queda.
TEST(Recuperacion, EnteraTrasGuardarYNadaSobreUnArchivoCambiado) {
    Carpeta c;
    CarpetaCopias copias(c);
    {
        EstadoMotor e = prueba::estado_real();
        const fs::path ruta = c / "a.pdf";
        prueba::escribir(ruta, dos_paginas());
        const uint32_t id = abrir(e, ruta);
        girar(e, id);
        ASSERT_TRUE(orden_guardar(e, id, std::nullopt));
        girar(e, id);
        escribir_recuperaciones(e);
        const std::string bytes = e.documentos.at(id).bytes();
        const std::string clave = como_si_cayera(copias.dir, *e.documentos.at(id).recuperacion);
        auto meta = nlohmann::json::parse(prueba::leer(copias.dir / (clave + ".json")));
        EXPECT_TRUE(meta["base"].is_null());
        fs::remove(ruta);
        EstadoMotor otro = prueba::estado_real();
        auto info = orden_restaurar_recuperacion(otro, clave);
        ASSERT_TRUE(info) << texto_error(info);
        EXPECT_EQ(otro.documentos.at(info->id).bytes(), bytes);
    }
    EstadoMotor e = prueba::estado_real();
    const fs::path ruta = c / "b.pdf";
    prueba::escribir(ruta, dos_paginas());
    const uint32_t id = abrir(e, ruta);
    girar(e, id);
    escribir_recuperaciones(e);
    const std::string clave = como_si_cayera(copias.dir, *e.documentos.at(id).recuperacion);
    prueba::shell("touch -d '2001-02-03 04:05:06' " + prueba::comillas(ruta));
    EstadoMotor otro = prueba::estado_real();
    EXPECT_EQ(texto_error(orden_restaurar_recuperacion(otro, clave)),
              "«b.pdf» ha cambiado desde que se abrió: sus cambios sin guardar ya no se pueden recuperar");
    EXPECT_EQ(copias_recuperables().size(), 1u);
}

// Sin carpeta no se escribe nada; la copia se va al guardar, al cerrar, al deshacer hasta
// no tener cambios y al parar el motor; un documento protegido no deja copia en claro.
TEST(Recuperacion, CuandoNoHayCopia) {
    Carpeta c;
    const fs::path ruta = c / "a.pdf";
    prueba::escribir(ruta, dos_paginas());
    {
        EstadoMotor e = prueba::estado_real();
        girar(e, abrir(e, ruta));
        escribir_recuperaciones(e);
        EXPECT_FALSE(fs::exists(c / "datos"));
    }
    CarpetaCopias copias(c);
    EstadoMotor e = prueba::estado_real();
    auto cambiado = [&] {
        const uint32_t id = abrir(e, ruta);
        girar(e, id);
        escribir_recuperaciones(e);
        EXPECT_EQ(copias.nombres().size(), 2u);
        return id;
    };
    uint32_t id = cambiado();
    ASSERT_TRUE(orden_guardar(e, id, std::nullopt));
    EXPECT_TRUE(copias.nombres().empty()) << "al guardar";
    ASSERT_TRUE(orden_cerrar_documento(e, id));
    id = cambiado();
    ASSERT_TRUE(orden_cerrar_documento(e, id));
    EXPECT_TRUE(copias.nombres().empty()) << "al cerrar";
    id = cambiado();
    e.documentos.at(id).modificado = false;  // lo que deja deshacer hasta el principio
    escribir_recuperaciones(e);
    EXPECT_TRUE(copias.nombres().empty()) << "sin cambios";
    girar(e, id);
    escribir_recuperaciones(e);
    quitar_recuperaciones(e);
    EXPECT_TRUE(copias.nombres().empty()) << "al parar";
    ASSERT_TRUE(orden_cerrar_documento(e, id));

    const fs::path claro = c / "claro.pdf", protegido = c / "protegido.pdf";
    prueba::escribir(claro, dos_paginas());
    prueba::shell("qpdf --encrypt '' dueno 256 -- " + prueba::comillas(claro) + " " + prueba::comillas(protegido));
    auto info = orden_abrir_pdf(e, protegido.string(), std::string("dueno"));
    ASSERT_TRUE(info) << texto_error(info);
    girar(e, info->id);
    escribir_recuperaciones(e);
    EXPECT_TRUE(copias.nombres().empty()) << "protegido";
}
