#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "src/documentos/ordenes.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
using prueba::Carpeta;
using prueba::comillas;
using prueba::shell;
namespace fs = std::filesystem;

namespace {

std::string texto_error(const Resultado<InfoDocumento>& r) {
    return r ? std::string("(éxito)") : r.error().texto();
}

// PDF de dos páginas; `girado` da la primera girada 90 grados.
std::string dos_paginas(bool girado = false) {
    return prueba::pdf_prueba({{612, 792, girado ? 90 : 0}, {595, 842}});
}

// Cifra con qpdf (AES-256) el PDF dado.
fs::path cifrado(const Carpeta& c, const std::string& nombre, const std::string& usuario,
                 const std::string& dueno, const std::string& extra = "") {
    fs::path claro = c / ("claro-" + nombre);
    prueba::escribir(claro, dos_paginas());
    fs::path r = c / nombre;
    shell("qpdf --allow-weak-crypto --encrypt '" + usuario + "' '" + dueno + "' 256 " + extra +
          " -- " + comillas(claro) + " " + comillas(r));
    return r;
}

void editar(EstadoMotor& e, uint32_t id) {
    auto r = aplicar_edicion(e, id, dos_paginas(true), "Girar páginas", TipoCambio::Paginas);
    ASSERT_TRUE(r) << r.error().texto();
}

}  // namespace

TEST(Abrir, SinProteccionGuardarYCerrar) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "informe.pdf";
    std::string bytes = dos_paginas();
    prueba::escribir(ruta, bytes);

    // La contraseña de un archivo sin protección no se usa.
    auto info = orden_abrir_pdf(e, ruta.string(), std::string("cualquiera"));
    ASSERT_TRUE(info) << texto_error(info);
    EXPECT_EQ(info->nombre, "informe.pdf");
    EXPECT_EQ(info->ruta, ruta.string());
    EXPECT_EQ(info->paginas.size(), 2u);
    EXPECT_EQ(info->revision, 1u);
    EXPECT_FALSE(info->modificado);
    EXPECT_FALSE(info->protegido);
    uint32_t id = info->id;

    // Abrir la misma ruta dos veces da dos documentos.
    auto otro = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(otro);
    EXPECT_NE(otro->id, id);

    editar(e, id);
    fs::path nueva = c / "copia";
    auto g = orden_guardar(e, id, nueva.string());
    ASSERT_TRUE(g) << texto_error(g);
    EXPECT_EQ(g->nombre, "copia");
    EXPECT_EQ(g->ruta, nueva.string());
    EXPECT_FALSE(g->modificado);
    EXPECT_EQ(g->revision, 2u);
    EXPECT_EQ(prueba::leer(nueva), e.documentos.at(id).bytes());
    EXPECT_EQ(prueba::leer(ruta), bytes);  // el archivo de origen no cambia
    EXPECT_FALSE(fs::exists(c / "copia.pdf.brevian-tmp"));

    // Sin ruta, el siguiente guardado va a la última.
    editar(e, id);
    ASSERT_TRUE(orden_guardar(e, id, std::nullopt));
    EXPECT_NE(prueba::leer(nueva), bytes);

    EXPECT_TRUE(orden_cerrar_documento(e, id));
    EXPECT_TRUE(orden_cerrar_documento(e, id));  // dos veces: nada
    EXPECT_EQ(texto_error(orden_guardar(e, id, std::nullopt)), "documento cerrado");
    EXPECT_EQ(texto_error(orden_info_documento(e, id)),
              "no hay ningún documento abierto con id " + std::to_string(id));
}

TEST(Abrir, Errores) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    auto r = orden_abrir_pdf(e, (c / "no-existe.pdf").string(), std::nullopt);
    EXPECT_EQ(texto_error(r),
              "no se pudo leer " + (c / "no-existe.pdf").string() + ": " + std::strerror(ENOENT));
    prueba::escribir(c / "basura.pdf", "esto no es un PDF");
    r = orden_abrir_pdf(e, (c / "basura.pdf").string(), std::nullopt);
    EXPECT_TRUE(texto_error(r).starts_with("PDFium no puede abrir el archivo: ")) << texto_error(r);
    EXPECT_TRUE(e.documentos.empty());

    // Un documento sin ruta no se guarda sin que se le dé una.
    auto id = registrar_documento(e, dos_paginas(), std::nullopt, "nuevo.pdf", std::nullopt,
                                  std::nullopt);
    ASSERT_TRUE(id);
    EXPECT_EQ(texto_error(orden_guardar(e, *id, std::nullopt)), "SIN_RUTA");
}

TEST(Abrir, NombreVisibleYTemporal) {
    EXPECT_EQ(nombre_visible("/a/b/informe.pdf"), "informe.pdf");
    EXPECT_EQ(nombre_visible("/a/b/carpeta/"), "carpeta");
    EXPECT_EQ(nombre_visible("/"), "documento.pdf");
    EXPECT_EQ(nombre_visible("/a/\xFF.pdf"), "\xEF\xBF\xBD.pdf");
    struct {
        const char* destino;
        const char* temporal;
    } casos[] = {
        {"/d/informe.pdf", "/d/informe.pdf.brevian-tmp"},
        {"/d/informe", "/d/informe.pdf.brevian-tmp"},
        {"/d/a.b.PDF", "/d/a.b.pdf.brevian-tmp"},
        {"/d/.oculto", "/d/.oculto.pdf.brevian-tmp"},
    };
    for (auto& k : casos) EXPECT_EQ(ruta_temporal(k.destino).string(), k.temporal) << k.destino;
    EXPECT_EQ(ruta_temporal("/d/informe.pdf", "1a2b").string(), "/d/informe.1a2b.pdf.brevian-tmp");
}

TEST(Abrir, ContrasenasDeApertura) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path f = cifrado(c, "cerrado.pdf", "usuario", "dueno");
    struct {
        std::optional<std::string> clave;
        const char* esperado;  // nulo: se abre
        bool apertura_conocida;
    } casos[] = {
        {std::nullopt, "CONTRASENA", false},
        {std::string("mala"), "CONTRASENA", false},
        {std::string(""), "CONTRASENA", false},
        {std::string("usuario"), nullptr, true},
        {std::string("dueno"), nullptr, false},
    };
    for (auto& k : casos) {
        auto r = orden_abrir_pdf(e, f.string(), k.clave);
        if (k.esperado) {
            EXPECT_EQ(texto_error(r), k.esperado) << k.clave.value_or("(ninguna)");
            continue;
        }
        ASSERT_TRUE(r) << texto_error(r);
        EXPECT_TRUE(r->protegido);
        EXPECT_EQ(r->paginas.size(), 2u);
        const auto& doc = e.documentos.at(r->id);
        ASSERT_TRUE(doc.sesion.seguridad);
        EXPECT_EQ(doc.sesion.seguridad->contrasena_apertura.has_value(), k.apertura_conocida);
        ASSERT_TRUE(doc.sesion.original);
        EXPECT_EQ(doc.sesion.original->vista(), prueba::leer(f));
        EXPECT_TRUE(doc.bytes().find("/Encrypt") == std::string::npos);
    }
    EXPECT_EQ(e.documentos.size(), 2u);  // los fallos no registran nada
}

TEST(Guardar, ProtegidoSinCambiosSeCopiaTalCual) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path f = cifrado(c, "cerrado.pdf", "usuario", "dueno");
    // Abierto con la de permisos: la de apertura no se conoce.
    auto r = orden_abrir_pdf(e, f.string(), std::string("dueno"));
    ASSERT_TRUE(r) << texto_error(r);
    fs::path copia = c / "copia.pdf";
    ASSERT_TRUE(orden_guardar(e, r->id, copia.string()));
    EXPECT_EQ(prueba::leer(copia), prueba::leer(f));

    // Con cambios ya no se puede cifrar de nuevo, y no se escribe nada.
    editar(e, r->id);
    fs::path otra = c / "otra.pdf";
    EXPECT_EQ(texto_error(orden_guardar(e, r->id, otra.string())),
              "para guardar este documento protegido hace falta su contraseña de apertura: "
              "vuelve a abrirlo con ella");
    EXPECT_FALSE(fs::exists(otra));
    EXPECT_TRUE(e.documentos.at(r->id).modificado);
}

TEST(Guardar, ProtegidoConCambiosSeCifraDeNuevo) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path f = cifrado(c, "cerrado.pdf", "usuario", "dueno");
    auto r = orden_abrir_pdf(e, f.string(), std::string("usuario"));
    ASSERT_TRUE(r) << texto_error(r);
    editar(e, r->id);
    auto g = orden_guardar(e, r->id, std::nullopt);
    ASSERT_TRUE(g) << texto_error(g);
    EXPECT_FALSE(g->modificado);
    std::string escrito = prueba::leer(f);
    ASSERT_TRUE(e.documentos.at(r->id).sesion.original);
    EXPECT_EQ(e.documentos.at(r->id).sesion.original->vista(), escrito);
    EXPECT_NE(shell("qpdf --show-encryption --password=usuario " + comillas(f)).find("R = 6"),
              std::string::npos);
    // Sin más cambios, el segundo guardado escribe los mismos bytes.
    ASSERT_TRUE(orden_guardar(e, r->id, std::nullopt));
    EXPECT_EQ(prueba::leer(f), escrito);
    // Se vuelve a abrir con la misma contraseña, y trae el cambio.
    auto otra = orden_abrir_pdf(e, f.string(), std::string("usuario"));
    ASSERT_TRUE(otra) << texto_error(otra);
    EXPECT_EQ(otra->paginas[0].ancho, 792);
    EXPECT_EQ(texto_error(orden_abrir_pdf(e, f.string(), std::nullopt)), "CONTRASENA");
}

TEST(Guardar, PermisosRestringidos) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path f = cifrado(c, "restringido.pdf", "", "dueno", "--modify=none --print=none");
    // Se abre sin contraseña; una dada que no es ninguna de las dos no vale.
    EXPECT_EQ(texto_error(orden_abrir_pdf(e, f.string(), std::string("mala"))), "CONTRASENA");
    auto r = orden_abrir_pdf(e, f.string(), std::nullopt);
    ASSERT_TRUE(r) << texto_error(r);
    EXPECT_TRUE(r->restringido);
    auto& doc = e.documentos.at(r->id);
    doc.modificado = true;
    fs::path destino = c / "destino.pdf";
    EXPECT_EQ(texto_error(orden_guardar(e, r->id, destino.string())), "PERMISOS");
    EXPECT_FALSE(fs::exists(destino));
    // Con la contraseña de permisos ya conocida (desbloquear_permisos), sí.
    doc.sesion.seguridad->contrasena_permisos = "dueno";
    ASSERT_TRUE(orden_guardar(e, r->id, destino.string()));
    std::string enc = shell("qpdf --show-encryption " + comillas(destino));
    EXPECT_NE(enc.find("modify anything: not allowed"), std::string::npos) << enc;
    EXPECT_NE(enc.find("print high resolution: not allowed"), std::string::npos) << enc;
}

TEST(Guardar, SinNingunaContrasenaConservaLaProteccion) {
    // Se abre sin contraseña, todo permitido y sin la de permisos: el cifrado no tendría
    // ninguna contraseña. El guardado inventa una de permisos y nada se pierde.
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path f = cifrado(c, "abierto.pdf", "", "dueno");
    auto r = orden_abrir_pdf(e, f.string(), std::nullopt);
    ASSERT_TRUE(r) << texto_error(r);
    EXPECT_TRUE(r->protegido);
    EXPECT_FALSE(r->restringido);
    editar(e, r->id);
    auto g = orden_guardar(e, r->id, std::nullopt);
    ASSERT_TRUE(g) << texto_error(g);
    std::string enc = shell("qpdf --show-encryption " + comillas(f));
    EXPECT_NE(enc.find("R = 6"), std::string::npos) << enc;
    EXPECT_NE(enc.find("modify anything: allowed"), std::string::npos) << enc;
    auto otra = orden_abrir_pdf(e, f.string(), std::nullopt);
    ASSERT_TRUE(otra) << texto_error(otra);
    EXPECT_TRUE(otra->protegido);
    EXPECT_EQ(otra->paginas[0].ancho, 792);
}

TEST(Guardar, UnFalloNoTocaElDestino) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "informe.pdf";
    std::string antes = dos_paginas();
    prueba::escribir(ruta, antes);
    auto r = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(r);
    editar(e, r->id);

    // La carpeta del destino no existe: falla al crear el temporal.
    fs::path sin_carpeta = c / "no" / "hay.pdf";
    EXPECT_EQ(texto_error(orden_guardar(e, r->id, sin_carpeta.string())),
              "no se pudo escribir " + (c / "no" / "hay.pdf.brevian-tmp").string() +
                  ": " + std::strerror(ENOENT));

    // El destino es una carpeta con contenido: el cambio de nombre falla. El temporal se
    // borra y el documento sigue con cambios.
    fs::path carpeta = c / "carpeta.pdf";
    fs::create_directory(carpeta);
    prueba::escribir(carpeta / "dentro", "x");
    auto g = orden_guardar(e, r->id, carpeta.string());
    EXPECT_FALSE(g);
    EXPECT_TRUE(fs::is_directory(carpeta));
    for (auto& entrada : fs::directory_iterator(c.ruta))
        EXPECT_EQ(entrada.path().string().find("brevian-tmp"), std::string::npos)
            << entrada.path();
    EXPECT_TRUE(e.documentos.at(r->id).modificado);
    EXPECT_EQ(e.documentos.at(r->id).ruta, ruta);
    EXPECT_EQ(prueba::leer(ruta), antes);

    // Un enlace puesto con el nombre del temporal no se sigue: lo que apunta queda intacto
    // y el guardado usa otro nombre.
    fs::path victima = c / "victima";
    prueba::escribir(victima, "no tocar");
    fs::create_symlink(victima, c / "informe.pdf.brevian-tmp");
    g = orden_guardar(e, r->id, std::nullopt);
    ASSERT_TRUE(g) << texto_error(g);
    EXPECT_EQ(prueba::leer(victima), "no tocar");
    EXPECT_TRUE(fs::is_symlink(c / "informe.pdf.brevian-tmp"));
    EXPECT_EQ(prueba::leer(ruta), e.documentos.at(r->id).bytes());
    EXPECT_FALSE(g->modificado);
}

TEST(Guardar, ConservaLosPermisosDelArchivo) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "privado.pdf";
    prueba::escribir(ruta, dos_paginas());
    ::chmod(ruta.c_str(), 0600);
    auto r = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(r);
    editar(e, r->id);
    ASSERT_TRUE(orden_guardar(e, r->id, std::nullopt));
    struct stat st {};
    ASSERT_EQ(::stat(ruta.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Historial, DeshacerYRehacer) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "informe.pdf";
    prueba::escribir(ruta, dos_paginas());
    auto r = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(r);
    uint32_t id = r->id;

    // Nada que deshacer: el descriptor no cambia.
    auto d = orden_deshacer(e, id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->revision, 1u);
    EXPECT_FALSE(d->modificado);
    EXPECT_EQ(d->deshacer, std::nullopt);

    editar(e, id);
    ASSERT_TRUE(orden_guardar(e, id, std::nullopt));
    d = orden_deshacer(e, id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->revision, 3u);
    EXPECT_TRUE(d->modificado);  // también al volver a lo guardado antes
    EXPECT_EQ(d->deshacer, std::nullopt);
    EXPECT_EQ(d->rehacer, "Girar páginas");
    EXPECT_EQ(d->paginas[0].ancho, 612);

    d = orden_rehacer(e, id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->revision, 4u);
    EXPECT_EQ(d->deshacer, "Girar páginas");
    EXPECT_EQ(d->rehacer, std::nullopt);
    EXPECT_EQ(d->paginas[0].ancho, 792);

    // Una edición tras deshacer borra lo que había para rehacer.
    ASSERT_TRUE(orden_deshacer(e, id));
    editar(e, id);
    d = orden_rehacer(e, id);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->rehacer, std::nullopt);
    EXPECT_EQ(d->revision, 6u);

    ASSERT_TRUE(orden_cerrar_documento(e, id));
    EXPECT_EQ(texto_error(orden_deshacer(e, id)), "documento cerrado");
    EXPECT_EQ(texto_error(orden_rehacer(e, id)), "documento cerrado");
}

TEST(Ordenes, PorElHiloDelMotor) {
    Carpeta c;
    fs::path ruta = c / "informe.pdf";
    prueba::escribir(ruta, dos_paginas());
    auto motor = iniciar_motor();
    ASSERT_TRUE(motor) << motor.error().texto();
    std::promise<RespuestaMotor<InfoDocumento>> p;
    abrir_pdf(*motor, ruta.string(), std::nullopt,
              [&](RespuestaMotor<InfoDocumento> r) { p.set_value(std::move(r)); });
    auto info = p.get_future().get();
    ASSERT_TRUE(info) << info.error();
    std::promise<RespuestaMotor<void>> q;
    cerrar_documento(*motor, info->id, [&](RespuestaMotor<void> r) { q.set_value(std::move(r)); });
    EXPECT_TRUE(q.get_future().get());
    std::promise<RespuestaMotor<InfoDocumento>> s;
    guardar(*motor, info->id, std::nullopt, false,
            [&](RespuestaMotor<InfoDocumento> r) { s.set_value(std::move(r)); });
    auto g = s.get_future().get();
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), "documento cerrado");
}

TEST(Ordenes, ManejadoresRespondenJson) {
    Carpeta c;
    fs::path ruta = c / "informe.pdf";
    prueba::escribir(ruta, prueba::pdf_textos({"uno dos"}));
    auto motor = iniciar_motor();
    ASSERT_TRUE(motor) << motor.error().texto();
    Contexto ctx;
    ctx.motor = &*motor;
    auto pedir = [&](auto&& llamar) {
        auto p = std::make_shared<std::promise<std::pair<bool, std::string>>>();
        llamar(Respuesta([p](bool ok, std::string cuerpo) { p->set_value({ok, std::move(cuerpo)}); }));
        return p->get_future().get();
    };
    auto [ok, cuerpo] = pedir([&](Respuesta r) {
        ordenes_documento::abrir_pdf(ctx, r, ruta.string(), std::nullopt);
    });
    ASSERT_TRUE(ok) << cuerpo;
    EXPECT_EQ(cuerpo, "{\"id\":1,\"nombre\":\"informe.pdf\",\"ruta\":\"" + ruta.string() +
                          "\",\"paginas\":[{\"ancho\":612.0,\"alto\":792.0,\"etiqueta\":null}],"
                          "\"revision\":1,\"modificado\":false,\"deshacer\":null,\"rehacer\":null,"
                          "\"protegido\":false,\"restringido\":false}");
    auto b = pedir([&](Respuesta r) { ordenes_documento::buscar(ctx, r, 1, "dos", false); });
    ASSERT_TRUE(b.first) << b.second;
    EXPECT_TRUE(b.second.starts_with("[{\"pagina\":0,\"inicio\":4,\"largo\":3,\"cajas\":[[")) << b.second;
    EXPECT_TRUE(b.second.ends_with("]],\"extracto\":\"uno dos\"}]")) << b.second;
    auto f = pedir([&](Respuesta r) { ordenes_documento::firmas(ctx, r, 1); });
    EXPECT_EQ(f, (std::pair<bool, std::string>{true, "[]"}));
    auto x = pedir([&](Respuesta r) { ordenes_documento::cerrar_documento(ctx, r, 1); });
    EXPECT_EQ(x, (std::pair<bool, std::string>{true, "null"}));
    auto d = pedir([&](Respuesta r) { ordenes_documento::deshacer(ctx, r, 1); });
    EXPECT_EQ(d, (std::pair<bool, std::string>{false, "documento cerrado"}));
    Contexto sin;
    auto s = pedir([&](Respuesta r) { ordenes_documento::info_documento(sin, r, 1); });
    EXPECT_EQ(s, (std::pair<bool, std::string>{false, kMotorDetenido}));
}

// Tras ediciones en su sitio, la revisión lleva secciones añadidas; guardar escribe el
// archivo entero y limpio del documento, y sin ediciones, el archivo tal como se leyó.
TEST(Guardar, ConSeccionesEscribeElArchivoEnteroYLimpio) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "informe.pdf";
    const std::string bytes = dos_paginas();
    prueba::escribir(ruta, bytes);
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info);
    auto r = editar_documento(e, info->id, "Girar páginas", TipoCambio::Paginas,
                              [](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                  d.objeto_mut(d.paginas().at(1))->como_diccionario()->fijar("Rotate", pdf::Objeto(90));
                                  return {};
                              });
    ASSERT_TRUE(r) << r.error().texto();
    auto& doc = e.documentos.at(info->id);
    ASSERT_TRUE(doc.bytes().starts_with(bytes));
    const std::string entero = *pdf::escribir(**doc.sesion.documento());
    auto g = orden_guardar(e, info->id, std::nullopt);
    ASSERT_TRUE(g) << texto_error(g);
    EXPECT_EQ(prueba::leer(ruta), entero);
    EXPECT_EQ(entero.find("/Prev"), std::string::npos);
    EXPECT_EQ(entero.find("startxref"), entero.rfind("startxref"));
    EXPECT_EQ(shell("qpdf --check " + comillas(ruta) + " >/dev/null 2>&1; echo $?"), "0\n");
    // Deshecho todo, se escribe otra vez el original.
    ASSERT_TRUE(orden_deshacer(e, info->id));
    ASSERT_TRUE(orden_guardar(e, info->id, std::nullopt));
    EXPECT_EQ(prueba::leer(ruta), bytes);
}

// Guardar sobre su archivo cuando otro lo ha cambiado desde que se leyó (en su sitio, sustituido
// por otro con la misma fecha y tamaño, o solo tocado) falla con CAMBIADO_EN_DISCO sin tocarlo;
// con `sobrescribir` se guarda, y desde entonces cuenta lo guardado.
TEST(Guardar, ArchivoCambiadoEnDisco) {
    struct Caso {
        const char* nombre;
        const char* orden;  // sobre RUTA; con `sustituir`, después se pone RUTA.n en su lugar
        bool sustituir = false;
    } casos[] = {
        {"reescrito", "printf 'otra cosa' > RUTA"},
        {"sustituido", "cp -p RUTA RUTA.n", true},
        {"tocado", "touch -d '2001-02-03 04:05:06' RUTA"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nombre);
        Carpeta c;
        EstadoMotor e = prueba::estado_real();
        fs::path ruta = c / "informe.pdf";
        prueba::escribir(ruta, dos_paginas());
        auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
        ASSERT_TRUE(info) << texto_error(info);
        editar(e, info->id);
        std::string orden = k.orden;
        for (auto p = orden.find("RUTA"); p != std::string::npos; p = orden.find("RUTA", p + 1))
            orden.replace(p, 4, comillas(ruta));
        shell(orden);
        if (k.sustituir) fs::rename(ruta.string() + ".n", ruta);
        const std::string ajeno = prueba::leer(ruta);
        EXPECT_EQ(texto_error(orden_guardar(e, info->id, std::nullopt)), "CAMBIADO_EN_DISCO");
        EXPECT_EQ(prueba::leer(ruta), ajeno);
        ASSERT_TRUE(orden_guardar(e, info->id, std::nullopt, true));
        EXPECT_NE(prueba::leer(ruta), ajeno);
        editar(e, info->id);
        EXPECT_TRUE(orden_guardar(e, info->id, std::nullopt)) << "lo guardado es lo visto";
    }
    // Sin cambios ajenos se guarda sin preguntar; si el archivo ya no está, se vuelve a crear.
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path ruta = c / "informe.pdf";
    prueba::escribir(ruta, dos_paginas());
    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info);
    editar(e, info->id);
    EXPECT_TRUE(orden_guardar(e, info->id, std::nullopt));
    fs::remove(ruta);
    EXPECT_TRUE(orden_guardar(e, info->id, std::nullopt));
    EXPECT_TRUE(fs::exists(ruta));
}

// Guardar como sobre el archivo de otra pestaña (también por otro nombre del mismo archivo)
// se rechaza sin tocarlo; sobre el suyo, no.
TEST(Guardar, ComoSobreElArchivoDeOtraPestana) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    fs::path a = c / "a.pdf", b = c / "b.pdf";
    prueba::escribir(a, dos_paginas());
    prueba::escribir(b, dos_paginas(true));
    fs::create_symlink(b, c / "enlace.pdf");
    auto da = orden_abrir_pdf(e, a.string(), std::nullopt);
    auto db = orden_abrir_pdf(e, b.string(), std::nullopt);
    ASSERT_TRUE(da && db);
    const std::string antes = prueba::leer(b);
    for (const fs::path& destino : {b, c / "enlace.pdf", c / "." / "b.pdf"}) {
        SCOPED_TRACE(destino.string());
        EXPECT_EQ(texto_error(orden_guardar(e, da->id, destino.string())),
                  "«b.pdf» está abierto en otra pestaña: ciérralo antes de guardar encima o elige otro nombre");
        EXPECT_EQ(prueba::leer(b), antes);
    }
    EXPECT_TRUE(orden_guardar(e, db->id, b.string()));
    EXPECT_TRUE(orden_guardar(e, da->id, a.string()));
    // Cerrada la otra pestaña, ya se puede.
    ASSERT_TRUE(orden_cerrar_documento(e, db->id));
    EXPECT_TRUE(orden_guardar(e, da->id, b.string()));
}

// Lo leído de un archivo no cambia aunque otro programa lo reescriba en su sitio después, ni
// aunque el archivo ya estuviera abierto para escribir al leerlo.
TEST(Abrir, LoLeidoNoCambiaSiOtroReescribeElArchivo) {
    Carpeta c;
    fs::path ruta = c / "compartido.pdf";
    const std::string bytes = dos_paginas();
    prueba::escribir(ruta, bytes);
    auto leidos = leer_archivo_compartido(ruta);
    ASSERT_TRUE(leidos) << leidos.error().texto();
    ASSERT_EQ(leidos->vista(), bytes);
    // El otro proceso espera a que se copie lo proyectado, y luego trunca y escribe.
    shell("printf 'otra cosa' > " + comillas(ruta));
    EXPECT_EQ(prueba::leer(ruta), "otra cosa");
    EXPECT_EQ(leidos->vista(), bytes);

    prueba::escribir(ruta, bytes);
    FILE* abierto = std::fopen(ruta.c_str(), "r+");
    ASSERT_TRUE(abierto);
    auto otra = leer_archivo_compartido(ruta);
    ASSERT_TRUE(otra);
    std::fputs("XXXX", abierto);
    std::fclose(abierto);
    EXPECT_EQ(otra->vista(), bytes);
    // Y se sueltan sin dejar nada atrás.
    leidos = fallo("soltado");
    otra = fallo("soltado");
    shell("printf 'libre' > " + comillas(ruta));
}

// Páginas de `zona` que están en la memoria del proceso (según /proc/self/pagemap).
std::size_t paginas_presentes(std::string_view zona) {
    const auto tam = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto ini = reinterpret_cast<uintptr_t>(zona.data()) / tam;
    const auto fin = (reinterpret_cast<uintptr_t>(zona.data()) + zona.size() + tam - 1) / tam;
    std::FILE* f = std::fopen("/proc/self/pagemap", "rb");
    if (!f) return SIZE_MAX;
    std::size_t n = 0;
    for (uintptr_t p = ini; p < fin; ++p) {
        uint64_t e = 0;
        if (std::fseek(f, static_cast<long>(p * 8), SEEK_SET) != 0 || std::fread(&e, 8, 1, f) != 1) break;
        n += (e >> 63) & 1;
    }
    std::fclose(f);
    return n;
}

// Soltar lo leído de un archivo proyectado lo quita de la memoria del proceso sin perderlo
// (vuelve del archivo), y cuando otro reescribe el archivo y lo leído pasa a ser una copia, ya
// no la suelta: se perdería.
TEST(Abrir, SoltarLoLeidoNoLoPierde) {
    Carpeta c;
    fs::path ruta = c / "grande.pdf";
    std::string bytes = dos_paginas();
    for (int i = 0; bytes.size() < (2u << 20); ++i) bytes += formatear("% relleno {}\n", i);
    prueba::escribir(ruta, bytes);
    auto leidos = leer_archivo_compartido(ruta);
    ASSERT_TRUE(leidos) << leidos.error().texto();
    const std::string_view v = leidos->vista();
    ASSERT_EQ(v, bytes);
    const std::size_t todas = paginas_presentes(v);
    ASSERT_GE(todas, 500u);
    soltar_paginas_leidas(v.substr(v.size() / 2));
    EXPECT_EQ(paginas_presentes(v.substr(v.size() / 2 + 4096)), 0u);
    EXPECT_EQ(v, bytes);
    soltar_paginas_leidas(v);
    EXPECT_EQ(paginas_presentes(v), 0u);
    EXPECT_EQ(v, bytes);

    shell("printf 'otra cosa' > " + comillas(ruta));
    EXPECT_EQ(prueba::leer(ruta), "otra cosa");
    soltar_paginas_leidas(v);
    EXPECT_EQ(paginas_presentes(v), todas);
    EXPECT_EQ(v, bytes);

    // Otros bytes (los de un búfer) no se tocan.
    const std::string copia = bytes;
    soltar_paginas_leidas(copia);
    EXPECT_EQ(copia, bytes);
}
