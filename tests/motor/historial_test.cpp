/*
 * Exercises the undo history from the bottom up: byte deltas that rebuild one string from another,
 * sessions that keep their steps as such deltas, and the permissions that decide which kinds of
 * edit get in. The session tests build an EstadoMotor, register generated PDFs in it and change
 * them either by handing over whole new bytes with aplicar_edicion or by altering objects in place
 * through editar_documento. Undo and redo go through deshacer_rehacer, and the result is compared
 * byte by byte with the expected document. Accepted edits and undone steps each raise the revision
 * by one.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "motor/sesion/delta.hpp"
#include "pdf_prueba.hpp"
#include "src/estado_motor.hpp"

using namespace brevian;
using namespace brevian::app;

// Acceso a los pasos para estropearlos a propósito.
struct brevian::sesion::PruebaHistorial {
    // Hands out the delta of the newest undo step by reference, so a test can overwrite what the
    // next undo will apply. The undo list must hold at least one step, because back() on an empty
    // list is undefined.
    static motor::Delta& base(sesion::Sesion& s) { return *s.deshacer_.back().base_; }
};

namespace {

// Throws when PDFium can't be loaded, which gtest reports as a failure of the calling test.
EstadoMotor estado_real() {
    auto p = pdfium::inicializar_pdfium();
    if (!p) throw std::runtime_error(p.error().texto());
    EstadoMotor e;
    e.pdfium = *p;
    return e;
}

// Passes the path along with bytes the caller already has. Without con_ruta the document counts as
// created in memory and starts out modified. A failure is thrown, so callers can use the id
// directly.
uint32_t registrar(EstadoMotor& e, std::string bytes, bool con_ruta = true) {
    auto id = registrar_documento(e, std::move(bytes),
                                  con_ruta ? std::optional<std::filesystem::path>("/tmp/a.pdf")
                                           : std::nullopt,
                                  "a.pdf", std::nullopt, std::nullopt);
    if (!id) throw std::runtime_error(id.error().texto());
    return *id;
}

// La versión i: un documento cuyo texto lleva el número.
std::string version(int i, std::size_t paginas = 3) {
    // The tests call this again with the same arguments to check what an undo restored, so equal
    // arguments must give equal bytes.
    return prueba::pdf_simple(paginas, "version " + std::to_string(i));
}

std::string aleatorio(std::mt19937& g, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(g() % 7 + 'a');  // poco alfabeto: muchas repeticiones
    return s;
}

}  // namespace

TEST(Delta, ReconstruyeExactamenteCualquierPar) {
    // The fixed seed repeats the same bytes on each run, so a failing pair can be reproduced.
    std::mt19937 g(7);
    const std::string base = aleatorio(g, 200000);
    // The last 50000 bytes go to the front, so two long copies are enough to describe this target.
    std::string movido = base.substr(150000) + base.substr(0, 150000);
    std::string insertado = base;
    insertado.insert(100000, "objeto nuevo que no estaba en la base");
    std::string cambiado = base;
    // The base holds just the letters a to g, so writing Z is a real change at each of the 21
    // positions 0, 9973, up to 199460.
    for (std::size_t i = 0; i < cambiado.size(); i += 9973) cambiado[i] = 'Z';
    // In each pair the base comes first and the target second. The pair of 31-byte strings shares
    // 30 bytes shifted by one position, and the empty strings leave nothing to copy from or
    // nothing to produce.
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"", ""},
        {"", "solo destino"},
        {"solo base", ""},
        {base, base},
        {base, movido},
        {base, insertado},
        {base, cambiado},
        {base, aleatorio(g, 50000)},
        {base.substr(0, 31), base.substr(1, 31)},
        {insertado, base},
    };
    for (const auto& [b, d] : casos) {
        auto delta = motor::codificar_delta(b, d);
        auto r = motor::aplicar_delta(b, delta);
        ASSERT_TRUE(r) << r.error().texto();
        // Comparing inside EXPECT_TRUE keeps strings of 200000 bytes out of the failure message;
        // the two sizes are enough to tell which pair failed.
        EXPECT_TRUE(*r == d) << b.size() << " → " << d.size();
    }
    // Un cambio pequeño cuesta poco, aunque el resto se haya desplazado.
    EXPECT_LT(motor::codificar_delta(insertado, base).memoria(), 1000u);
    // The target has the same 200000 bytes in another order, so staying under the limit means
    // finding copies at distant offsets, not comparing position by position.
    EXPECT_LT(motor::codificar_delta(base, movido).memoria(), 1000u);
}

TEST(Delta, DeltaDanadaOBaseEquivocadaFallan) {
    std::mt19937 g(3);
    const std::string base = aleatorio(g, 10000);
    std::string destino = base;
    // Sixteen bytes replace ten, so the target is 10006 bytes long and what follows the cut sits
    // six places later.
    destino.replace(5000, 10, "0123456789ABCDEF");
    auto delta = motor::codificar_delta(base, destino);
    std::string otra = base;
    // One bit differs at byte 100, far from the edited zone, and the length is still 10000, so a
    // check of the length alone would accept this base.
    otra[100] ^= 1;
    auto r = motor::aplicar_delta(otra, delta);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el paso del historial no corresponde al documento");
    EXPECT_FALSE(motor::aplicar_delta(base.substr(0, 100), delta));
    auto rota = delta;
    // XOR with a nonzero value is certain to change the byte, whatever it held.
    rota.datos[rota.datos.size() / 2] ^= 0x55;
    EXPECT_FALSE(motor::aplicar_delta(base, rota));
    rota = delta;
    // The copy starts again from the intact delta, so the declared size of 2^50 is the sole
    // damage, and it must end in a failed result.
    rota.tam_operaciones = uint64_t{1} << 50;
    EXPECT_FALSE(motor::aplicar_delta(base, rota));
}

TEST(Historial, IdsRegistroYEstadoInicial) {
    EstadoMotor e = estado_real();
    EXPECT_EQ(registrar(e, version(0)), 1u);
    EXPECT_EQ(registrar(e, version(0), false), 2u);
    // Closing document 1 doesn't free its number: the next registration gets 3, so an old id can't
    // come to mean another document.
    quitar_documento(e, 1);
    quitar_documento(e, 99);  // no estaba: nada cambia
    EXPECT_EQ(registrar(e, version(0)), 3u);
    EXPECT_FALSE(e.documentos.at(3).modificado);
    EXPECT_TRUE(e.documentos.at(2).modificado);  // creado en memoria, sin ruta
    EXPECT_EQ(e.documentos.at(3).revision(), 1u);
    EXPECT_FALSE(buscar_documento(e, 1));
    EXPECT_EQ(buscar_documento(e, 1).error().texto(), "no hay ningún documento abierto con id 1");

    auto mal = registrar_documento(e, "no es un pdf", std::nullopt, "x", std::nullopt, std::nullopt);
    ASSERT_FALSE(mal);
    EXPECT_EQ(e.siguiente_id, 4u);  // un registro fallido no gasta id
}

TEST(Historial, CincuentaYUnaEdicionesPierdenLaMasAntiguaYDeshacerDevuelveCadaVersion) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, version(0));
    for (int i = 1; i <= 51; ++i) {
        ASSERT_TRUE(aplicar_edicion(e, id, version(i), "Paso " + std::to_string(i),
                                    TipoCambio::Contenido));
    }
    // This reference is kept through all the undos and redos below, so the entry has to stay in
    // place while its bytes change.
    auto& doc = e.documentos.at(id);
    EXPECT_EQ(doc.sesion.deshacer().size(), 50u);
    EXPECT_EQ(doc.sesion.deshacer().front().etiqueta, "Paso 2");
    // Registration gives revision 1 and the 51 edits add one each. The step dropped from the
    // history doesn't lower the count.
    EXPECT_EQ(doc.revision(), 52u);
    // Undoing "Paso 51" leads to version 50, so the label returned is one ahead of the version
    // reached.
    for (int i = 50; i >= 1; --i) {
        auto et = deshacer_rehacer(e, id, true);
        ASSERT_TRUE(et) << et.error().texto();
        EXPECT_EQ(*et, "Paso " + std::to_string(i + 1));
        ASSERT_TRUE(doc.bytes() == version(i)) << "versión " << i;
        EXPECT_EQ(doc.pdf().paginas(), 3);
    }
    // La versión 0 ya no se alcanza, y deshacer sin pasos no cambia nada.
    auto nada = deshacer_rehacer(e, id, true);
    // Having nothing to undo is a success with an empty optional, not an error. The revision stays
    // at 52 + 50 = 102.
    ASSERT_TRUE(nada);
    EXPECT_EQ(*nada, std::nullopt);
    EXPECT_EQ(doc.revision(), 102u);
    EXPECT_TRUE(doc.bytes() == version(1));
    EXPECT_EQ(doc.sesion.rehacer().size(), 50u);
    for (int i = 2; i <= 51; ++i) {
        auto et = deshacer_rehacer(e, id, false);
        // Two levels are tested: the call succeeded, and it did have a step to redo.
        ASSERT_TRUE(et && *et);
        EXPECT_EQ(**et, "Paso " + std::to_string(i));
        ASSERT_TRUE(doc.bytes() == version(i)) << "versión " << i;
    }
    EXPECT_EQ(*deshacer_rehacer(e, id, false), std::nullopt);
    EXPECT_EQ(doc.sesion.deshacer().size() + doc.sesion.rehacer().size(), 50u);
}

TEST(Historial, PasosDeTodoTipoVuelvenByteABytePorDeshacerYRehacer) {
    EstadoMotor e = estado_real();
    std::vector<std::string> versiones = {
        version(0, 4),
        version(1, 4),                            // cambio pequeño
        version(1, 9),                            // páginas añadidas
        prueba::pdf_prueba({{200, 200, 90}}),     // documento reescrito entero
        version(1, 9),                            // vuelta a una versión anterior
    };
    uint32_t id = registrar(e, versiones[0]);
    for (std::size_t i = 1; i < versiones.size(); ++i)
        ASSERT_TRUE(aplicar_edicion(e, id, versiones[i], "e", TipoCambio::Paginas));
    auto& doc = e.documentos.at(id);
    // The decrement happens in the condition, so with five versions the body sees 3, 2, 1 and 0,
    // the version each undo should reach.
    for (std::size_t i = versiones.size() - 1; i-- > 0;) {
        ASSERT_TRUE(deshacer_rehacer(e, id, true));
        ASSERT_TRUE(doc.bytes() == versiones[i]) << i;
    }
    // Rehacer la mitad y editar: la lista de rehacer se vacía.
    ASSERT_TRUE(deshacer_rehacer(e, id, false));
    ASSERT_TRUE(deshacer_rehacer(e, id, false));
    ASSERT_TRUE(doc.bytes() == versiones[2]);
    // Two of the four steps have been redone, which leaves two waiting for the new edit to
    // discard.
    EXPECT_EQ(doc.sesion.rehacer().size(), 2u);
    ASSERT_TRUE(aplicar_edicion(e, id, version(7), "Girar páginas", TipoCambio::Paginas));
    EXPECT_TRUE(doc.sesion.rehacer().empty());
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    ASSERT_TRUE(doc.bytes() == versiones[2]);
    // bytes_del_paso gives the bytes a step leads to without taking it: false looks at the redo
    // side, true at the undo side. From version 2 those are the undone edit and version 1.
    EXPECT_EQ(*bytes_del_paso(doc, false), version(7));
    EXPECT_EQ(*bytes_del_paso(doc, true), versiones[1]);
}

TEST(Historial, BytesQuePdfiumRechazaNoCambianNada) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, version(0));
    ASSERT_TRUE(aplicar_edicion(e, id, version(1), "Paso", TipoCambio::Contenido));
    // Leaves one step to redo and revision 3, so the rejected edit below has something to lose:
    // clearing the redo list before PDFium accepts the bytes would show up here.
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    auto& doc = e.documentos.at(id);
    const std::string antes = doc.bytes();
    auto r = aplicar_edicion(e, id, "%PDF-1.7 roto", "Roto", TipoCambio::Contenido);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "el motor devolvió un PDF que PDFium no puede abrir");
    // The chain holds two messages; mensaje() gives the one that says the engine's output couldn't
    // be opened.
    EXPECT_EQ(r.error().cadena().size(), 2u);
    EXPECT_EQ(doc.revision(), 3u);
    EXPECT_TRUE(doc.bytes() == antes);
    EXPECT_EQ(doc.pdf().paginas(), 3);
    EXPECT_TRUE(doc.sesion.deshacer().empty());
    EXPECT_EQ(doc.sesion.rehacer().size(), 1u);

    EXPECT_EQ(aplicar_edicion(e, 77, version(1), "x", TipoCambio::Contenido).error().texto(),
              "no hay ningún documento abierto con id 77");
    EXPECT_EQ(deshacer_rehacer(e, 77, true).error().texto(), "documento cerrado");
}

TEST(Historial, UnPasoQueNoSeAbreSeConservaYDaElError) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, version(0));
    ASSERT_TRUE(aplicar_edicion(e, id, version(1), "Paso", TipoCambio::Contenido));
    auto& doc = e.documentos.at(id);
    // El paso reconstruye unos bytes que PDFium no abre.
    sesion::PruebaHistorial::base(doc.sesion) = motor::codificar_delta(doc.bytes(), "esto no es un PDF");
    // The planted delta is valid for the current bytes, so rebuilding works and the failure comes
    // from opening the result. The step may leave the undo list only after the document has
    // opened.
    auto r = deshacer_rehacer(e, id, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(doc.sesion.deshacer().size(), 1u);
    EXPECT_EQ(doc.revision(), 2u);
    EXPECT_TRUE(doc.bytes() == version(1));
    // Un paso dañado tampoco se pierde.
    sesion::PruebaHistorial::base(doc.sesion).datos = "xx";
    // This time the delta itself is unusable, so the failure comes before there is any document to
    // open.
    EXPECT_FALSE(deshacer_rehacer(e, id, true));
    EXPECT_EQ(doc.sesion.deshacer().size(), 1u);
}

TEST(Permisos, MatrizDeCambiosPorClaseDeEdicion) {
    using C = Cambios;
    using T = TipoCambio;
    // filas: cambios del documento; columnas: Paginas, Formularios, Comentarios, Contenido
    const std::vector<std::pair<C, std::array<bool, 4>>> tabla = {
        {C::Ninguno, {false, false, false, false}},
        {C::Paginas, {true, false, false, false}},
        {C::Formularios, {false, true, false, false}},
        {C::Comentarios, {false, true, true, false}},
        {C::Todos, {true, true, true, true}},
    };
    // Must keep the column order of the table, because k indexes both.
    const T tipos[] = {T::Paginas, T::Formularios, T::Comentarios, T::Contenido};
    EstadoMotor e = estado_real();
    uint32_t libre = registrar(e, version(0));
    for (const auto& [cambios, fila] : tabla) {
        // Each row gets its own document, so edits accepted under one permission don't carry over
        // to the next.
        uint32_t id = registrar(e, version(0));
        SeguridadDocumento s;
        s.contrasena_apertura = "";
        s.permisos.cambios = cambios;
        e.documentos.at(id).sesion.seguridad = s;
        // Three routes must agree for each cell: the bare rule, the check on the document and the
        // edit itself. Comentarios, for example, allows Formularios and Comentarios but not
        // Paginas or Contenido.
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(testing::Message() << "cambios " << int(cambios) << " tipo " << k);
            EXPECT_EQ(cambio_permitido(cambios, tipos[k]), fila[k]);
            auto r = documento_editable(e, id, tipos[k]);
            EXPECT_EQ(r.has_value(), fila[k]);
            if (!r) {
                EXPECT_EQ(r.error().texto(), "PERMISOS");
            }
            auto ed = aplicar_edicion(e, id, version(k + 1), "x", tipos[k]);
            EXPECT_EQ(ed.has_value(), fila[k]);
            if (!ed) {
                EXPECT_EQ(ed.error().texto(), "PERMISOS");
            }
            // Sin registro de protección, o con la contraseña de permisos, todo vale.
            EXPECT_TRUE(documento_editable(e, libre, tipos[k]));
        }
        // The restrictive permissions stay as they were and only this password is added, so even
        // the Ninguno row now accepts the four kinds.
        e.documentos.at(id).sesion.seguridad->contrasena_permisos = "dueño";
        for (T t : tipos) EXPECT_TRUE(documento_editable(e, id, t));
    }
    EXPECT_EQ(documento_editable(e, 999, T::Paginas).error().texto(),
              "no hay ningún documento abierto con id 999");
}

namespace {

// Gira la página i en su sitio, como las órdenes.
Resultado<void> girar(EstadoMotor& e, uint32_t id, int i) {
    // Page i counts from zero while the page map counts from one, hence i + 1; at() throws if that
    // page doesn't exist. The angle repeats every four values: i = 3 writes 270 and i = 4 writes
    // 0.
    return editar_documento(e, id, "Girar páginas", TipoCambio::Paginas, [i](pdf::Documento& d, const pdfium::Documento&) {
        auto ids = d.paginas();
        pdf::Objeto* o = d.objeto_mut(ids.at(static_cast<uint32_t>(i + 1)));
        o->como_diccionario()->fijar("Rotate", pdf::Objeto(90 * (i % 4)));
        return Resultado<void>{};
    });
}

}  // namespace

TEST(Sesion, CincuentaYUnaEdicionesEnSuSitioCuestanSuCambioYVuelvenByteAByte) {
    EstadoMotor e = estado_real();
    // Sixty pages leave room for the 51 turns, which touch pages 2 to 52, and make a full rewrite
    // much dearer than one changed page.
    const std::string original = version(0, 60);
    uint32_t id = registrar(e, original);
    auto& doc = e.documentos.at(id);
    std::vector<std::string> versiones{original};
    for (int i = 1; i <= 51; ++i) {
        ASSERT_TRUE(girar(e, id, i));
        versiones.push_back(doc.bytes());
        // Cada revisión es la anterior con una sección detrás.
        ASSERT_TRUE(versiones[i].starts_with(versiones[i - 1]));
        EXPECT_LT(versiones[i].size() - versiones[i - 1].size(), 2000u);
    }
    EXPECT_EQ(doc.sesion.deshacer().size(), 50u);
    // Fifty steps must together stay under 200000 bytes, an average of 4000 each.
    EXPECT_LT(doc.sesion.memoria_historial(), 200000u);
    for (int i = 50; i >= 1; --i) {
        ASSERT_TRUE(deshacer_rehacer(e, id, true));
        ASSERT_TRUE(doc.bytes() == versiones[i]) << i;
        EXPECT_EQ(doc.pdf().paginas(), 60);
    }
    for (int i = 2; i <= 51; ++i) {
        ASSERT_TRUE(deshacer_rehacer(e, id, false));
        ASSERT_TRUE(doc.bytes() == versiones[i]) << i;
    }
}

TEST(Sesion, UnArchivoQueHayQueRepararSeReescribeEnteroLaPrimeraVez) {
    EstadoMotor e = estado_real();
    // Basura delante de la cabecera: los desplazamientos no son los del archivo.
    const std::string original = "basura\n" + version(0, 3);
    // The seven bytes in front shift each offset in the file, so a section can't simply be
    // appended to these bytes.
    uint32_t id = registrar(e, original);
    auto& doc = e.documentos.at(id);
    ASSERT_TRUE(girar(e, id, 1));
    const std::string primera = doc.bytes();
    EXPECT_FALSE(primera.starts_with(original));
    EXPECT_TRUE(primera.starts_with("%PDF-"));
    // The rewritten file has sound offsets, so the second edit goes back to appending after it.
    ASSERT_TRUE(girar(e, id, 2));
    EXPECT_TRUE(doc.bytes().starts_with(primera));
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    // Undo must return the bytes as they were opened, junk included, and not the repaired form.
    EXPECT_TRUE(doc.bytes() == original);
    ASSERT_TRUE(deshacer_rehacer(e, id, false));
    EXPECT_TRUE(doc.bytes() == primera);
}

TEST(Sesion, UnaEdicionQueLanzaOFallaNoDejaRastro) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, version(0, 3));
    ASSERT_TRUE(girar(e, id, 1));
    auto& doc = e.documentos.at(id);
    const std::string bytes = doc.bytes();
    // Serialises the object model held by the session. Comparing bytes alone would miss a model
    // left half changed, which would surface in the next edit.
    auto reescrito = [&] { return *pdf::escribir(**doc.sesion.documento()); };
    const std::string antes = reescrito();
    // Makes four kinds of change that a rollback has to cover: an altered object, a removed one,
    // an added one and a new trailer entry.
    auto estropear = [](pdf::Documento& d) {
        d.objeto_mut(d.paginas().at(1))->como_diccionario()->fijar("Rotate", pdf::Objeto(270));
        d.quitar(d.paginas().at(2));
        d.anadir(pdf::Objeto(1));
        d.trailer.fijar("Info", pdf::Objeto(pdf::IdObjeto{1, 0}));
    };
    // The exception must reach the caller, and the changes made before it must be undone on the
    // way out.
    EXPECT_THROW(editar_documento(e, id, "x", TipoCambio::Contenido,
                                  [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
                                      estropear(d);
                                      throw std::runtime_error("fallo interno");
                                  }),
                 std::runtime_error);
    auto r = editar_documento(e, id, "x", TipoCambio::Contenido, [&](pdf::Documento& d, const pdfium::Documento&) -> Resultado<void> {
        estropear(d);
        return fallo("no se pudo");
    });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "no se pudo");
    EXPECT_TRUE(doc.bytes() == bytes);
    EXPECT_EQ(reescrito(), antes);
    EXPECT_EQ(doc.revision(), 2u);
    EXPECT_EQ(doc.sesion.deshacer().size(), 1u);
    // Lo que no cambia nada es un paso sin sección.
    ASSERT_TRUE(editar_documento(e, id, "Nada", TipoCambio::Contenido,
                                 [](pdf::Documento&, const pdfium::Documento&) { return Resultado<void>{}; }));
    EXPECT_TRUE(doc.bytes() == bytes);
    EXPECT_EQ(doc.revision(), 3u);
    // The first undo takes back the empty step and the second the page turn, which leads to the
    // document as registered.
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    EXPECT_TRUE(doc.bytes() == version(0, 3));
}
