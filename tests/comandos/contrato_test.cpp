// El contrato de las órdenes: nombres, argumentos válidos y mal formados, respuestas.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "src/arranque.hpp"
#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"

using namespace brevian::app;
using json::Json;

namespace {

// Checks the command table from outside: which names exist, how arguments are decoded, and what
// text, success flag and error class come back. The helpers build an Invocacion whose reply
// fulfils a promise, pass it to despachar and wait for the answer, so commands that run on another
// thread can be tested in sequence. PETICIONES holds one sample request per row and feeds the
// tests on names and decoding. Where a test needs a body it can observe, it builds its own Tabla.
// Tests that run task or engine commands to the end first fill ctx.lanzar or ctx.motor.
struct Respondida {
    bool ok = false;
    std::string cuerpo;
};

// Blocks until the reply arrives, with no time limit, so a command that didn't answer would hang
// the test. Waiting is also what lets the callback hold p and veces by reference.
Respondida invocar(const Tabla& t, Contexto& ctx, std::string nombre, Json args, bool bytes = false) {
    std::promise<Respondida> p;
    auto f = p.get_future();
    std::atomic<int> veces{0};
    Invocacion inv;
    inv.nombre = std::move(nombre);
    inv.carga.valor = std::move(args);
    inv.carga.bytes = bytes;
    inv.contexto = &ctx;
    // Only the first reply fulfils the promise, because a second set_value would throw. Later ones
    // just raise the counter, and the check after the wait reports those that have come by then.
    inv.respuesta = Respuesta([&](bool ok, std::string c) {
        if (veces++ == 0) p.set_value({ok, std::move(c)});
    });
    despachar(t, std::move(inv));
    auto r = f.get();
    EXPECT_EQ(veces.load(), 1);
    return r;
}

Respondida invocar(std::string nombre, Json args, bool bytes = false) {
    // One context for all calls through this overload, with neither motor nor lanzar set. It suits
    // commands that answer without the engine and cases that expect the engine to be absent.
    static Contexto ctx;
    return invocar(tabla_comandos(), ctx, std::move(nombre), std::move(args), bytes);
}

// Claves de un objeto JSON en su orden.
std::vector<std::string> claves(const Json& j) {
    std::vector<std::string> r;
    // Collects the keys in the order the object gives them, so comparing the result with a list
    // checks order as well as names.
    for (auto it = j.begin(); it != j.end(); ++it) r.push_back(it.key());
    return r;
}

// Una petición válida por orden.
const std::pair<const char*, const char*> PETICIONES[] = {
    {"abrir_web", R"({"url":"https://brevian.es/ayuda"})"},
    {"archivos_iniciales", "{}"},
    {"autor_sistema", "{}"},
    {"fin_prueba", R"({"archivo":"a","texto":"b","salir":true})"},
    {"info_archivos", R"({"rutas":[]})"},
    {"leer_prueba", R"({"archivo":"a"})"},
    {"ocr_idiomas", "{}"},
    {"prueba_e2e", "{}"},
    {"prueba_vista", R"({"cualquiera":1})"},
    {"servicio_pendiente", R"({"clave":"x"})"},
    {"tiempo_arranque", "{}"},
    {"abrir_pdf", R"({"ruta":"/tmp/a.pdf"})"},
    {"info_documento", R"({"id":1})"},
    {"guardar", R"({"id":1,"ruta":null})"},
    {"cerrar_documento", R"({"id":1})"},
    {"deshacer", R"({"id":1})"},
    {"rehacer", R"({"id":1})"},
    {"texto_pagina", R"({"id":1,"pagina":0})"},
    {"buscar", R"({"id":1,"consulta":"pagina","mayusculas":false})"},
    {"parrafos", R"({"id":1,"pagina":0})"},
    {"editar_parrafo", R"({"id":1,"pagina":0,"indice":2,"texto":"t","caja":[1,2,3],"alineacion":null})"},
    {"firmas", R"({"id":1})"},
    {"recuperaciones", "{}"},
    {"restaurar_recuperacion", R"({"clave":"1-1"})"},
    {"descartar_recuperacion", R"({"clave":"1-1"})"},
    {"girar_paginas", R"({"id":1,"paginas":[0,2],"grados":-90})"},
    {"eliminar_paginas", R"({"id":1,"paginas":[]})"},
    {"mover_paginas", R"({"id":1,"paginas":[1],"destino":0})"},
    {"reordenar_paginas", R"({"id":1,"orden":[1,0]})"},
    {"insertar_desde_archivo", R"({"id":1,"ruta":"b.pdf","paginasOrigen":null,"posicion":0})"},
    {"insertar_en_blanco", R"({"id":1,"posicion":0,"referencia":0})"},
    {"extraer_paginas", R"({"id":1,"paginas":[0],"ruta":"x.pdf","eliminar":false})"},
    {"reemplazar_paginas", R"({"id":1,"paginas":[0],"ruta":"x.pdf","paginasOrigen":[0]})"},
    {"dividir", R"({"id":1,"modo":"marcadores","n":null,"cortes":null,"carpeta":"/tmp"})"},
    {"combinar_archivos", R"({"rutas":["a.pdf","b.pdf"]})"},
    {"recortar_margenes", R"({"id":1,"paginas":[0],"margenes":[10,10,10,10]})"},
    {"etiquetar_paginas", R"({"id":1,"rangos":[{"desde":0,"estilo":"r","prefijo":"P-","inicio":1},{"desde":4,"prefijo":"A-","inicio":1}]})"},
    {"encabezado_pie", R"({"id":1,"cfg":{"arriba":["","",""],"abajo":["","Página <<n>> de <<N>>",""],"tamano":9,"color":[0.2,0.2,0.2],"negrita":false,"margenes":[20,20,30,30],"paginas":null,"bates":["DOC-","-A",1,6]}})"},
    {"marca_agua", R"({"id":1,"cfg":{"texto":"BORRADOR","tamano":0,"color":[0.5,0.5,0.5],"opacidad":0.3,"rotacion":45,"delante":false,"negrita":true}})"},
    {"fondo", R"({"id":1,"color":[1,1,0.8],"opacidad":0.5})"},
    {"quitar_capas", R"({"id":1,"tipos":["Encabezado","Pie"]})"},
    {"capas_presentes", R"({"id":1})"},
    {"marcadores_documento", R"({"id":1})"},
    {"fijar_marcadores", R"({"id":1,"marcadores":[{"titulo":"Uno","pagina":0,"y":null,"abierto":true,"hijos":[]}]})"},
    {"adjuntos_documento", R"({"id":1})"},
    {"agregar_adjunto", R"({"id":1,"ruta":"/tmp/x","descripcion":null})"},
    {"quitar_adjunto", R"({"id":1,"nombre":"x"})"},
    {"exportar_adjunto", R"({"id":1,"nombre":"x","ruta":"/tmp/x"})"},
    {"propiedades_documento", R"({"id":1})"},
    {"fijar_propiedades", R"({"id":1,"titulo":null,"autor":null,"asunto":null,"palabras":null})"},
    {"anotaciones", R"({"id":1})"},
    {"agregar_anotacion", R"({"id":1,"nueva":{"pagina":0,"tipo":"Nota","caja":[24,24,44,44],"geometria":"Rectangulo","color":null,"contenido":"","autor":"a"}})"},
    {"agregar_sello_imagen", R"({"id":1,"pagina":0,"caja":[0,0,10,10],"tipo":"imagen","datos":[137,80,78,71],"autor":"a"})"},
    {"sello_desde_archivo", R"({"ruta":"/tmp/s.png"})"},
    {"responder_anotacion", R"({"id":1,"anotacion":"a1","autor":"a","texto":"t"})"},
    {"estado_anotacion", R"({"id":1,"anotacion":"a1","autor":"a","estado":"Aceptado"})"},
    {"texto_anotacion", R"({"id":1,"anotacion":"a1","contenido":"t"})"},
    {"propiedades_anotaciones", R"({"id":1,"anotaciones":["a1"],"cambios":{"color":[1,0,0],"grosor":2,"estilo":"Discontinuo"}})"},
    {"eliminar_anotacion", R"({"id":1,"anotacion":"a1"})"},
    {"reemplazar_texto", R"({"id":1,"pagina":0,"lineas":[[0,0,10,10]],"texto":"t","color":null,"autor":"a"})"},
    {"borrar_tinta", R"({"id":1,"pagina":0,"puntos":[[1,2],[3,4]],"radio":5})"},
    {"aplanar_anotaciones", R"({"id":1})"},
    {"exportar_xfdf", R"({"id":1,"ruta":"/tmp/a.xfdf"})"},
    {"importar_xfdf", R"({"id":1,"ruta":"/tmp/a.xfdf"})"},
    {"formulario", R"({"id":1})"},
    {"campos_firma", R"({"id":1})"},
    {"rellenar_campos", R"({"id":1,"valores":[["nombre","Ana"]]})"},
    {"borrar_formulario", R"({"id":1})"},
    {"crear_campo", R"({"id":1,"campo":{"nombre":"c","tipo":"Texto","pagina":0,"caja":[0,0,50,20],"opciones":[],"tamano":0,"multilinea":false,"obligatorio":false}})"},
    {"eliminar_campo", R"({"id":1,"nombre":"c"})"},
    {"aplanar_formulario", R"({"id":1})"},
    {"exportar_datos_formulario", R"({"id":1,"ruta":"/tmp/d.json"})"},
    {"importar_datos_formulario", R"({"id":1,"ruta":"/tmp/d.json"})"},
    {"estado_seguridad", R"({"id":1})"},
    {"proteger_documento", R"({"id":1,"apertura":"","permisosContrasena":"p","permisos":{"impresion":"BajaResolucion","cambios":"Comentarios","copiar":false,"accesibilidad":true}})"},
    {"quitar_seguridad", R"({"id":1})"},
    {"desbloquear_permisos", R"({"id":1,"contrasena":"p"})"},
    {"exportar_texto", R"({"id":1,"ruta":"/tmp/a.txt"})"},
    {"exportar_imagenes", R"({"id":1,"carpeta":"/tmp","formato":"Png","dpi":150,"paginas":null})"},
    {"parrafo_rico", R"({"id":1,"pagina":0,"indice":0})"},
    {"editar_parrafo_rico", R"({"id":1,"pagina":0,"indice":0,"tramos":[{"texto":"a","estilo":{"negrita":false,"cursiva":false,"subrayado":false,"color":[0,0,0,255],"tam":12,"modelo":1,"familia":null,"fuente":"Helvetica"}}]})"},
    {"texto_anadir", R"({"id":1,"pagina":0,"x":72,"base":700,"texto":"hola","estilo":{"familia":"Source Sans 3","tam":12,"negrita":false,"cursiva":false,"subrayado":false,"color":[22,24,29,255]},"alineacion":null})"},
    {"fuentes_edicion", R"({"id":1,"pagina":0})"},
    {"objetos_edicion", R"({"id":1,"pagina":0})"},
    {"imagen_anadir", R"({"id":1,"pagina":0,"ruta":"/tmp/i.png","caja":null,"punto":[10,10]})"},
    {"imagen_editar", R"({"id":1,"pagina":0,"indice":0,"op":{"tipo":"girar","grados":90}})"},
    {"enlace_crear", R"({"id":1,"pagina":0,"caja":[0,0,10,10],"destino":{"Url":"https://brevian.es/"}})"},
    {"enlace_modificar", R"({"id":1,"pagina":0,"indice":0,"caja":null,"destino":{"Pagina":{"pagina":2}}})"},
    {"enlace_borrar", R"({"id":1,"pagina":0,"indice":0})"},
    {"agregar_marca", R"({"id":1,"pagina":0,"x":10,"y":10,"tam":12,"marca":"Verificacion","autor":"a"})"},
    {"agregar_firma_trazos", R"({"id":1,"pagina":0,"trazos":[[[0,0],[1,1]],[]],"color":[0,0,0.5],"autor":"a"})"},
    {"agregar_firma_imagen", R"({"id":1,"pagina":0,"caja":[0,0,100,40],"imagen":[1,2,3],"autor":"a"})"},
    {"mover_anotacion", R"({"id":1,"anotacion":"a1","dx":5.5,"dy":-3})"},
    {"caja_contenido", R"({"id":1,"pagina":0})"},
    {"comprimir", R"({"id":1})"},
    {"comprimir_archivos", R"({"rutas":["a.pdf"],"nivel":2})"},
    {"crear_en_blanco", R"({"ancho":595.28,"alto":841.89})"},
    {"crear_desde_imagenes", R"({"rutas":["a.png"]})"},
    {"comparar_archivos", R"({"antes":"a.pdf","despues":"b.pdf","soloTexto":false,"anotar":true})"},
    {"comparacion_cancelar", "{}"},
    {"examinar_oculto", R"({"id":1})"},
    {"quitar_oculto", R"({"id":1,"opciones":[true,true,true,true,true,true,true,true,true,true]})"},
    {"exportar_oficina", R"({"id":1,"formato":"docx","ruta":"/tmp/a.docx","paginas":null,"imagenes":true})"},
    {"censura_buscar", R"({"id":1,"texto":null,"patrones":["Correo","Iban"],"mayusculas":false,"palabrasCompletas":true})"},
    {"censura_marcar", R"({"id":1,"zonas":[{"pagina":0,"cajas":[[10,10,50,20]],"texto":null,"ok":true}],"apariencia":{"relleno":[0,0,0],"tamano":10},"autor":"a"})"},
    {"censura_marcadas", R"({"id":1})"},
    {"censura_aplicar", R"({"id":1})"},
    {"ocr_reconocer", R"({"id":1,"idiomas":"spa+eng","paginas":null,"forzar":false,"ppp":300})"},
    {"ocr_quitar", R"({"id":1})"},
    {"certificados_sistema", "{}"},
    {"certificado_archivo", R"({"ruta":"/tmp/c.p12","contrasena":""})"},
    {"vista_apariencia_firma", R"({"apariencia":{"grafico":"nombre","mostrar_nombre":true,"mostrar_fecha":true,"mostrar_motivo":true,"mostrar_ubicacion":true,"mostrar_dn":false,"mostrar_version":false,"etiquetas":true,"direccion":"auto","zona_minutos":-60},"datos":{"nombre":"Firmante"},"ancho":200,"alto":80,"px":400})"},
    {"firmar_certificado", R"({"id":1,"peticion":{"origen":"archivo","id":"/tmp/c.p12","pagina":0,"ltv":false,"aspecto":"estandar"}})"},
    {"sellar_documento", R"({"id":1,"tsa":"https://tsa.example/"})"},
    {"aceptar_fin_certificacion", R"({"id":1})"},
    {"validar_firmas", R"({"id":1,"raices":[],"enLinea":false})"},
    {"impresoras", "{}"},
    {"capacidades_impresora", R"({"nombre":"p"})"},
    {"propiedades_impresora", R"({"nombre":"p"})"},
    {"componer_impresion", R"({"id":1,"opciones":{"paginas":null,"subconjunto":"todas","orden_inverso":false,"modo":"ajustar","por_hoja":[2,1],"poster":2,"papel":[595.28,841.89],"orientacion":"auto","contenido":"documento_marcas"}})"},
    {"enviar_impresion", R"({"id":1,"envio":{"impresora":"p","copias":1,"intercalar":true,"caras":"una","sin_escala":false,"titulo":"a.pdf","color":true,"bandeja":null}})"},
    {"actualizacion_buscar", "{}"},
    {"actualizacion_instalar", "{}"},
};

}  // namespace

TEST(Contrato, NombresDeLaTabla) {
    const auto& t = tabla_comandos();
    // A row added to the table or removed from it changes this number, and PETICIONES needs the
    // same change.
    ASSERT_EQ(t.ordenes().size(), 123u);
    std::set<std::string_view> vistos;
    int sincronas = 0;
    for (const auto& o : t.ordenes()) {
        // insert gives false in second when the name was already seen, so the failure names the
        // repeated row.
        EXPECT_TRUE(vistos.insert(o.nombre).second) << o.nombre;
        // Name lengths must lie between 5 and 25, and none may be 24. fondo, with 5, and
        // exportar_datos_formulario, with 25, sit at the two ends.
        EXPECT_GE(o.nombre.size(), 5u);
        EXPECT_LE(o.nombre.size(), 25u);
        EXPECT_NE(o.nombre.size(), 24u);
        if (o.modo == Modo::Sincrona) {
            ++sincronas;
            // A synchronous row must have its body; this test doesn't ask the same of the other
            // rows.
            EXPECT_TRUE(o.disponible()) << o.nombre;
        }
    }
    EXPECT_EQ(sincronas, 14);
    // Cada orden tiene su petición válida en la tabla de abajo, y viceversa.
    EXPECT_EQ(std::size(PETICIONES), 123u);
    // The equal counts and this lookup together pair rows and requests one to one, as long as
    // PETICIONES doesn't repeat a name.
    for (auto [n, a] : PETICIONES) EXPECT_TRUE(t.buscar(n)) << n;
}

TEST(Contrato, PeticionesValidasSeDecodifican) {
    for (auto [nombre, args] : PETICIONES) {
        const Orden* o = tabla_comandos().buscar(nombre);
        // Stops the test on an unknown name, since the next line follows the pointer.
        ASSERT_TRUE(o) << nombre;
        // probar receives the row and the payload but no context and no reply, so samples such as
        // eliminar_paginas or censura_aplicar are decoded without a document to act on.
        auto fallo = o->probar(*o, Carga{Json::parse(args), false});
        EXPECT_FALSE(fallo) << nombre << ": " << *fallo;
    }
}

TEST(Contrato, NombresExactos) {
    // Near misses of real names: another case, a trailing space or underscore, an empty name, one
    // letter too many or too few. exportar_datos_formularios has 26 characters, one over the
    // longest length allowed, and the last name has exactly 25 without being a row.
    for (const char* n : {"Guardar", "guardar ", "guardar_", "", "exportar_datos_formularios", "guarda",
                          "girar_paginas_de_un_docum"}) {
        auto r = invocar(n, Json::object());
        EXPECT_FALSE(r.ok);
        // The name comes back just as it was sent, so the empty one leaves two spaces in a row in
        // the message.
        EXPECT_EQ(r.cuerpo, std::string("Command ") + n + " not found");
    }
}

TEST(Contrato, OrdenesSinCuerpoRespondenElAvisoPendiente) {
    // Todas las filas del contrato tienen ya su cuerpo: la prueba se hace con una tabla propia
    // con una fila sin cuerpo (con argumentos y sin ellos) junto a una con él.
    static std::atomic<int> llamadas{0};
    // Only the name and the keys are set. manejador and ejecutar keep their defaults, and that is
    // the case under test.
    Orden sin_cuerpo;
    sin_cuerpo.nombre = "orden_sin_cuerpo";
    sin_cuerpo.claves = {"id"};
    Orden con_cuerpo;
    con_cuerpo.nombre = "orden_con_cuerpo";
    con_cuerpo.modo = Modo::Sincrona;
    con_cuerpo.manejador = reinterpret_cast<void (*)()>(+[] {});
    // This is the function that counts the call and answers; the empty one in manejador does
    // nothing. The lambda has no captures, so it can reach llamadas only because that counter is
    // static.
    con_cuerpo.ejecutar = [](const Orden&, Invocacion& inv) {
        ++llamadas;
        inv.respuesta.nulo();
    };
    const Tabla t({sin_cuerpo, con_cuerpo});
    Contexto ctx;
    // No arguments, a good id and an id of the wrong type all get the same pending notice. A row
    // without a body is therefore reported ahead of any problem in its arguments.
    for (const Json& a : {Json::object(), Json::parse(R"({"id": 1})"), Json::parse(R"({"id": "no"})")}) {
        auto r = invocar(t, ctx, "orden_sin_cuerpo", a);
        EXPECT_FALSE(r.ok) << a.dump();
        EXPECT_EQ(r.cuerpo, mensaje_no_disponible("orden_sin_cuerpo")) << a.dump();
        EXPECT_EQ(r.cuerpo, "Aún no disponible en esta versión (orden_sin_cuerpo).");
    }
    // Both rows live in one table, so this also shows that no request for the first was sent to
    // the second.
    EXPECT_EQ(llamadas.load(), 0);
    auto r = invocar(t, ctx, "orden_con_cuerpo", Json::object());
    EXPECT_TRUE(r.ok) << r.cuerpo;
    EXPECT_EQ(llamadas.load(), 1);
    auto nada = invocar(t, ctx, "orden_que_no_esta", Json::object());
    EXPECT_FALSE(nada.ok);
    EXPECT_EQ(nada.cuerpo, "Command orden_que_no_esta not found");
    // Las del contrato, si alguna vuelve a quedarse sin cuerpo, dicen lo mismo.
    for (const auto& o : tabla_comandos().ordenes()) {
        // Rows with a body are skipped, so this loop doesn't run any real command.
        if (o.disponible()) continue;
        auto s = invocar(std::string(o.nombre), Json::object());
        EXPECT_FALSE(s.ok) << o.nombre;
        EXPECT_EQ(s.cuerpo, mensaje_no_disponible(o.nombre)) << o.nombre;
    }
}

// Nombres de orden que llama la interfaz: el primer argumento literal de o(), llamar(),
// modificar() e invoke() en web/src (las órdenes del marco, "plugin:…", no cuentan).
std::map<std::string, std::string> ordenes_de_la_interfaz() {
    // The part before the name rejects longer identifiers: in foo("x") the last o follows a
    // letter, so it isn't taken for o(). Group 1 is the opening quote and \1 asks for the same one
    // at the end. Group 2 takes lower case letters, digits and underscores, so plugin:x fails at
    // the colon, and a template literal with ${ in the name fails too.
    static const std::regex llamada(R"((?:^|[^\w$])(?:o|llamar|modificar|invoke)\(\s*(['"`])([a-z0-9_]+)\1)");
    std::map<std::string, std::string> r;  // nombre → primer archivo que la llama
    const auto raiz = std::filesystem::path(BREVIAN_FUENTE) / "web" / "src";
    for (const auto& e : std::filesystem::recursive_directory_iterator(raiz)) {
        if (!e.is_regular_file() || e.path().extension() != ".js") continue;
        std::ifstream f(e.path());
        std::stringstream ss;
        ss << f.rdbuf();
        const std::string texto = ss.str();
        // emplace leaves an existing entry alone, so a name keeps the first file in which it was
        // found. The directory walk has no fixed order, so which file that is may vary.
        for (std::sregex_iterator it(texto.begin(), texto.end(), llamada), fin; it != fin; ++it)
            r.emplace((*it)[2], std::filesystem::relative(e.path(), raiz).string());
    }
    return r;
}

TEST(Contrato, CadaOrdenQueLlamaLaInterfazTieneFila) {
    // Three known calls are looked for before the table is consulted. Without them, a pattern that
    // stopped matching would give an empty map and the loop below would pass with nothing to
    // check.
    const auto llamadas = ordenes_de_la_interfaz();
    // La extracción ve las llamadas de los tres sitios por los que la interfaz llega al
    // proceso (el puente, modificar y llamar).
    for (const char* n : {"abrir_pdf", "desbloquear_permisos", "texto_anadir"}) EXPECT_TRUE(llamadas.contains(n)) << n;
    for (const auto& [nombre, archivo] : llamadas)
        EXPECT_TRUE(tabla_comandos().buscar(nombre)) << archivo << " llama a «" << nombre << "», que no está en la tabla";
}

TEST(Contrato, RespuestasDeLasOrdenesConCuerpo) {
    struct Caso {
        const char* nombre;
        const char* args;
        bool ok;
        const char* cuerpo;  // texto exacto, o nullptr para no mirarlo
    };
    // With archivo and salir both absent from fin_prueba the message names only archivo; with
    // salir alone absent it names salir. abrir_web refuses another host, and on the right host it
    // refuses a space, an ampersand, a quote, a caret and a no-break space. The last case shows
    // that a null contrasena is accepted: the request is decoded and then fails because the shared
    // context has no engine.
    const Caso casos[] = {
        {"servicio_pendiente", R"({"clave":"exportar.pdfa"})", false,
         "Aún no disponible: el motor todavía no incluye la conversión a PDF/A."},
        {"servicio_pendiente", R"({"clave":"x"})", false, "Aún no disponible en esta versión (x)."},
        {"fin_prueba", R"({"archivo":"a","texto":"b","salir":true})", false, "no disponible"},
        {"fin_prueba", R"({"archivo":"a","texto":"b"})", false,
         "invalid args `salir` for command `fin_prueba`: command fin_prueba missing required key salir"},
        {"fin_prueba", R"({"texto":"b"})", false,
         "invalid args `archivo` for command `fin_prueba`: command fin_prueba missing required key archivo"},
        {"leer_prueba", R"({"archivo":"a"})", false, "no disponible"},
        {"prueba_e2e", "{}", true, "null"},
        {"prueba_vista", R"({"x":[1,2]})", true, "null"},
        {"info_archivos", R"({"rutas":[]})", true, "[]"},
        {"abrir_web", R"({"url":"https://otro.example/"})", false, "dirección no permitida"},
        {"abrir_web", R"({"url":"https://brevian.es/a b"})", false, "dirección no permitida"},
        {"abrir_web", R"({"url":"https://brevian.es/a&calc"})", false, "dirección no permitida"},
        {"abrir_web", R"({"url":"https://brevian.es/\"x"})", false, "dirección no permitida"},
        {"abrir_web", R"({"url":"https://brevian.es/^x"})", false, "dirección no permitida"},
        {"abrir_web", R"({"url":"https://brevian.es/a\u00a0b"})", false, "dirección no permitida"},
        {"abrir_pdf", R"({"ruta":"/tmp/a.pdf","contrasena":null})", false, "el hilo del motor se ha detenido"},
    };
    for (const auto& c : casos) {
        auto r = invocar(c.nombre, Json::parse(c.args));
        EXPECT_EQ(r.ok, c.ok) << c.nombre << " " << r.cuerpo;
        if (c.cuerpo) {
            EXPECT_EQ(r.cuerpo, c.cuerpo) << c.nombre;
        }
    }

    auto t1 = invocar("tiempo_arranque", Json::object());
    ASSERT_TRUE(t1.ok);
    auto t2 = invocar("tiempo_arranque", Json::object());
    // The body has to be a number that stoull can read. Equality is allowed, since two quick calls
    // can give the same value.
    EXPECT_LE(std::stoull(t1.cuerpo), std::stoull(t2.cuerpo));

    auto idiomas = invocar("ocr_idiomas", Json::object());
    ASSERT_TRUE(idiomas.ok);
    // Only the shape is checked: an empty list passes too, as no language is required.
    EXPECT_TRUE(Json::parse(idiomas.cuerpo).is_array());
}

TEST(Contrato, AbrirWebPermitidaLlamaAlNavegador) {
    Contexto ctx;
    std::string abierta;
    // The launcher set here receives the address in place of a browser. nullopt from it means
    // success and the reply is null; a string is an error text and becomes the reply, as the
    // second launcher shows. This one holds abierta by reference, so it must be replaced before
    // the test ends.
    fijar_lanzador_url([&](const std::string& u) -> std::optional<std::string> {
        abierta = u;
        return std::nullopt;
    });
    auto r = invocar(tabla_comandos(), ctx, "abrir_web", Json::parse(R"({"url":"https://brevian.es/ayuda?x=1"})"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.cuerpo, "null");
    EXPECT_EQ(abierta, "https://brevian.es/ayuda?x=1");
    fijar_lanzador_url([](const std::string&) -> std::optional<std::string> { return "sin navegador"; });
    r = invocar(tabla_comandos(), ctx, "abrir_web", Json::parse(R"({"url":"https://brevian.es/"})"));
    EXPECT_EQ(r.cuerpo, "sin navegador");
    // Drops the test's own launchers. With none set, even an allowed address ends in an error.
    fijar_lanzador_url(nullptr);
    r = invocar(tabla_comandos(), ctx, "abrir_web", Json::parse(R"({"url":"https://brevian.es/"})"));
    EXPECT_FALSE(r.ok);
}

TEST(Contrato, ArchivosInicialesSeVacian) {
    Contexto ctx;
    // Empties the queue and ignores the result, because files queued earlier in the process would
    // otherwise show up in the first reply.
    archivos_iniciales();
    encolar_archivos_iniciales({"/a/b.pdf", "c.PDF"});
    auto r = invocar(tabla_comandos(), ctx, "archivos_iniciales", Json::object());
    EXPECT_EQ(r.cuerpo, R"(["/a/b.pdf","c.PDF"])");
    // The first command took everything out, so the same request now finds an empty list.
    r = invocar(tabla_comandos(), ctx, "archivos_iniciales", Json::object());
    EXPECT_EQ(r.cuerpo, "[]");
}

TEST(Contrato, AutorDelSistema) {
    // Both values are copied into strings before any change, because setenv and unsetenv can
    // invalidate the pointers that getenv returns.
    std::string user = std::getenv("USER") ? std::getenv("USER") : "";
    std::string username = std::getenv("USERNAME") ? std::getenv("USERNAME") : "";
    // With USER gone, the name has to come from USERNAME. The reply is JSON, hence the quotes
    // inside the expected text.
    unsetenv("USER");
    setenv("USERNAME", "ana", 1);
    EXPECT_EQ(invocar("autor_sistema", Json::object()).cuerpo, "\"ana\"");
    unsetenv("USERNAME");
    EXPECT_EQ(invocar("autor_sistema", Json::object()).cuerpo, "\"\"");
    // USERNAME is still unset at this point, so nothing else can supply a name and the reply must
    // be the empty string.
    setenv("USER", "lu\xff", 1);  // no es UTF-8: como si no estuviera
    EXPECT_EQ(invocar("autor_sistema", Json::object()).cuerpo, "\"\"");
    // A saved value that is empty is treated as unset. USERNAME needs no else branch, because the
    // second case already left it unset.
    if (!user.empty()) setenv("USER", user.c_str(), 1); else unsetenv("USER");
    if (!username.empty()) setenv("USERNAME", username.c_str(), 1);
}

TEST(Contrato, InfoArchivos) {
    const std::string ruta = testing::TempDir() + "brv_info_archivos.bin";
    {
        // The inner block closes the stream, so the five bytes are written before the time is set.
        // A later write would replace that time with the current one.
        std::ofstream f(ruta, std::ios::binary);
        f << "12345";
    }
    // Access and modification time, both 1 s and 999900000 ns, that is 1999.9 ms. The expected
    // 1999 shows that the fraction is cut off; rounding would give 2000.
    struct timespec tiempos[2] = {{1, 999900000}, {1, 999900000}};
    ASSERT_EQ(utimensat(AT_FDCWD, ruta.c_str(), tiempos, 0), 0);
    const std::string dir = testing::TempDir();
    // A file, a path that doesn't exist and a folder, one of each. The reply keeps the order of
    // the request, so the checks below go by index.
    auto r = invocar("info_archivos", Json{{"rutas", {ruta, "/no/existe/nada", dir}}});
    ASSERT_TRUE(r.ok);
    auto j = Json::parse(r.cuerpo);
    ASSERT_EQ(j.size(), 3u);
    EXPECT_EQ(claves(j[0]), (std::vector<std::string>{"ruta", "existe", "bytes", "modificado_ms"}));
    EXPECT_EQ(j[0]["ruta"], ruta);
    EXPECT_EQ(j[0]["existe"], true);
    EXPECT_EQ(j[0]["bytes"], 5);
    EXPECT_EQ(j[0]["modificado_ms"], 1999);
    EXPECT_EQ(j[1].dump(), R"({"ruta":"/no/existe/nada","existe":false,"bytes":0,"modificado_ms":null})");
    // A folder is reported as not existing, yet it does carry a modification time, unlike the
    // missing path, whose time is null.
    EXPECT_EQ(j[2]["existe"], false);
    EXPECT_TRUE(j[2]["modificado_ms"].is_number());
    std::remove(ruta.c_str());
}

// Peticiones mal formadas: el texto exacto, y ningún cuerpo llega a correr.
TEST(Contrato, PeticionesMalFormadas) {
    struct Caso {
        const char* nombre;
        const char* args;  // nullptr: carga de bytes
        const char* error;
    };
    // Several values sit just past a limit: 4294967296 is 2^32, one over the u32 maximum, and
    // 9223372036854775808 is 2^63, one over the i64 maximum. 18446744073709551616 is 2^64 and fits
    // no 64-bit integer, so it is read as a real number and refused as one. An array or a string
    // as payload has no keys, so id is reported as missing.
    const Caso casos[] = {
        {"girar_paginas", R"({"id":1,"grados":90})",
         "invalid args `paginas` for command `girar_paginas`: command girar_paginas missing required key paginas"},
        {"girar_paginas", R"({"id":1,"paginas":null,"grados":90})",
         "invalid args `paginas` for command `girar_paginas`: invalid type: null, expected a sequence"},
        {"girar_paginas", R"({"id":1,"paginas":"1","grados":90})",
         "invalid args `paginas` for command `girar_paginas`: invalid type: string \"1\", expected a sequence"},
        {"girar_paginas", R"({"id":1,"paginas":[-1],"grados":90})",
         "invalid args `paginas` for command `girar_paginas`: invalid value: integer `-1`, expected usize"},
        {"girar_paginas", R"({"id":1,"paginas":[1.5],"grados":90})",
         "invalid args `paginas` for command `girar_paginas`: invalid type: floating point `1.5`, expected usize"},
        {"girar_paginas", R"({"id":1,"paginas":[0],"grados":9223372036854775808})",
         "invalid args `grados` for command `girar_paginas`: invalid value: integer `9223372036854775808`, expected i64"},
        {"texto_pagina", R"({"id":4294967296,"pagina":0})",
         "invalid args `id` for command `texto_pagina`: invalid value: integer `4294967296`, expected u32"},
        {"texto_pagina", R"({"id":1,"pagina":1e300})",
         "invalid args `pagina` for command `texto_pagina`: invalid type: floating point `1e300`, expected usize"},
        {"texto_pagina", R"({"id":1,"pagina":18446744073709551616})",
         "invalid args `pagina` for command `texto_pagina`: invalid type: floating point `1.8446744073709552e19`, expected usize"},
        {"texto_pagina", "[1, 0]",
         "invalid args `id` for command `texto_pagina`: command texto_pagina missing required key id"},
        {"texto_pagina", "\"hola\"",
         "invalid args `id` for command `texto_pagina`: command texto_pagina missing required key id"},
        {"texto_pagina", nullptr,
         "invalid args `id` for command `texto_pagina`: command texto_pagina expected a value for key id but the IPC call used a bytes payload"},
        {"abrir_pdf", nullptr,
         "invalid args `ruta` for command `abrir_pdf`: command abrir_pdf expected a value for key ruta but the IPC call used a bytes payload"},
        {"agregar_firma_imagen", R"({"id":1,"pagina":0,"caja":[0,0,1,1],"imagen":[137,80,256],"autor":"a"})",
         "invalid args `imagen` for command `agregar_firma_imagen`: invalid value: integer `256`, expected u8"},
        {"agregar_sello_imagen", R"({"id":1,"pagina":0,"caja":[0,0,1,1],"tipo":"imagen","datos":[1,2,3,-1],"autor":"a"})",
         "invalid args `datos` for command `agregar_sello_imagen`: invalid value: integer `-1`, expected u8"},
        {"editar_parrafo", R"({"id":1,"pagina":0,"indice":0,"texto":"t","caja":[1,2]})",
         "invalid args `caja` for command `editar_parrafo`: invalid length 2, expected an array of length 3"},
        {"rellenar_campos", R"({"id":1,"valores":[["solo"]]})",
         "invalid args `valores` for command `rellenar_campos`: invalid length 1, expected a tuple of size 2"},
        {"texto_anadir", R"({"id":1,"pagina":0,"x":1,"base":2,"texto":"t","estilo":{"familia":"A","tam":1,"negrita":false,"cursiva":false,"subrayado":false}})",
         "invalid args `estilo` for command `texto_anadir`: missing field `color`"},
        {"propiedades_anotaciones", R"({"id":1,"anotaciones":["a"],"cambios":{"color":"rojo"}})",
         "invalid args `cambios` for command `propiedades_anotaciones`: invalid type: string \"rojo\", expected an array of length 3"},
        {"validar_firmas", R"({"id":1,"enLinea":false})",
         "invalid args `raices` for command `validar_firmas`: command validar_firmas missing required key raices"},
        {"imagen_editar", R"({"id":1,"pagina":0,"indice":0,"op":"girar"})",
         "invalid args `op` for command `imagen_editar`: invalid type: string \"girar\", expected internally tagged enum OpImagen"},
        {"buscar", R"({"id":1,"consulta":"x","mayusculas":"no"})",
         "invalid args `mayusculas` for command `buscar`: invalid type: string \"no\", expected a boolean"},
        {"fondo", R"({"id":1,"color":[1,1,1],"opacidad":"0.5"})",
         "invalid args `opacidad` for command `fondo`: invalid type: string \"0.5\", expected f32"},
    };
    for (const auto& c : casos) {
        const Orden* o = tabla_comandos().buscar(c.nombre);
        ASSERT_TRUE(o) << c.nombre;
        // A null args asks for a bytes payload: the value stays a null Json and the flag is true.
        Carga carga{c.args ? Json::parse(c.args) : Json(), c.args == nullptr};
        auto fallo = o->probar(*o, carga);
        // Has to stop the test when there is no error, because the next line reads the optional.
        ASSERT_TRUE(fallo) << c.nombre << " " << (c.args ? c.args : "bytes");
        EXPECT_EQ(*fallo, c.error);
    }

    // Con un cuerpo que cuenta sus llamadas: el fallo de un argumento no lo llama.
    static std::atomic<int> llamadas{0};
    std::vector<Orden> filas;
    // The decoders, the keys and the body's parameters after the reply follow one order: U32 with
    // id, the list with paginas, I64 with grados. The plus sign turns the lambda into a plain
    // function pointer, which rules out captures, so the counter has to be static.
    filas.push_back(fila(Modo::Tarea, "girar_paginas",
                         Args<json::U32, json::Lista<json::Indice>, json::I64>{{"id", "paginas", "grados"}},
                         +[](Contexto&, Respuesta r, std::uint32_t, ListaPaginas, std::int64_t) {
                             // Counted before answering, because the reply is what wakes the
                             // waiting test, and the test reads the counter right after.
                             ++llamadas;
                             r.nulo();
                         }));
    Tabla t(std::move(filas));
    GrupoHilos tareas("prueba", 2, 2);
    Contexto ctx;
    // Task rows run through lanzar, here on the test's own pool. The lambda holds tareas by
    // reference, so the pool must outlive every call made with this context.
    ctx.lanzar = [&](std::move_only_function<void()> f) { tareas.enviar(std::move(f)); };
    // A missing key, a negative id and 9.0 where an integer is expected. The last one is refused
    // even though it has no fraction, because it was written as a real number.
    for (const char* malo : {R"({"id":1})", R"({"id":-1,"paginas":[0],"grados":90})", R"({"id":1,"paginas":[0],"grados":9.0})"})
        EXPECT_FALSE(invocar(t, ctx, "girar_paginas", Json::parse(malo)).ok);
    EXPECT_EQ(llamadas.load(), 0);
    // The extra key otra is ignored, so a caller may send more than the command reads.
    auto bien = invocar(t, ctx, "girar_paginas", Json::parse(R"({"id":1,"paginas":[0],"grados":90,"otra":{}})"));
    EXPECT_TRUE(bien.ok);
    EXPECT_EQ(llamadas.load(), 1);
}

TEST(Contrato, RespuestaUnica) {
    std::atomic<int> veces{0};
    std::string ultimo;
    {
        // Copies of a Respuesta share one answer. Eight threads each hold a copy and call exito,
        // and only the first call reaches this callback, so ultimo is written once and needs no
        // lock.
        Respuesta r([&](bool, std::string c) {
            ++veces;
            ultimo = c;
        });
        std::vector<std::thread> hilos;
        for (int i = 0; i < 8; ++i) hilos.emplace_back([r, i]() mutable { r.exito(std::to_string(i)); });
        for (auto& h : hilos) h.join();
        // A late answer is not an exception: the call returns false and the callback doesn't run
        // again.
        EXPECT_FALSE(r.error("tarde"));
    }
    // Leaving the block destroyed the last copy, and since the answer had already been used, that
    // added no second reply.
    EXPECT_EQ(veces.load(), 1);
    // Una respuesta que se pierde sin usarse contesta el fallo interno.
    {
        // Nobody answers or copies this one, so its destruction at the end of the block is what
        // runs the callback, with ok false. The counter goes from 1 to 2.
        Respuesta r([&](bool ok, std::string c) {
            ++veces;
            EXPECT_FALSE(ok);
            ultimo = c;
        });
    }
    EXPECT_EQ(veces.load(), 2);
    EXPECT_EQ(ultimo, SIN_RESPUESTA);
}

TEST(Contrato, TareasResponden) {
    // Dos tareas en vuelo responden cada una lo suyo, en cualquier orden.
    static std::promise<void> soltar;
    std::vector<Orden> filas;
    filas.push_back(fila(Modo::Tarea, "lenta", Args<json::Indice>{{"n"}}, +[](Contexto&, Respuesta r, std::uint64_t n) {
        // The task with n 0 stays blocked until the test fulfils soltar, so the other task needs a
        // second thread to run on. get_future may be called only once per promise, and only the
        // task with n 0 gets to it.
        if (n == 0) soltar.get_future().wait();
        r.valor(n);
    }));
    Tabla t(std::move(filas));
    GrupoHilos tareas("prueba", 2, 2);
    Contexto ctx;
    ctx.lanzar = [&](std::move_only_function<void()> f) { tareas.enviar(std::move(f)); };
    std::promise<std::string> a, b;
    auto fa = a.get_future(), fb = b.get_future();
    Invocacion i0;
    i0.nombre = "lenta";
    i0.carga.valor = Json{{"n", 0}};
    i0.contexto = &ctx;
    i0.respuesta = Respuesta([&](bool, std::string c) { a.set_value(c); });
    // The copy shares the reply of i0 until i1 is given its own below. Replacing it there sends no
    // answer, because i0 still holds the shared one.
    Invocacion i1 = i0;
    i1.carga.valor = Json{{"n", 1}};
    i1.respuesta = Respuesta([&](bool, std::string c) { b.set_value(c); });
    // despachar has to return while this task is still waiting. If it ran the body itself, the
    // test would stop here and soltar would not be fulfilled.
    EXPECT_TRUE(despachar(t, std::move(i0)));
    EXPECT_TRUE(despachar(t, std::move(i1)));
    EXPECT_EQ(fb.get(), "1");  // la segunda responde antes que la primera
    // Must come before waiting on fa: the task with n 0 can't answer until this runs, so the
    // opposite order would block for good.
    soltar.set_value();
    EXPECT_EQ(fa.get(), "0");
}

// La clase del error llega a la respuesta junto al texto: desde el manejador, desde una
// tarea y desde el hilo del motor; los fallos del despacho son de clase general.
#include "src/al_motor.hpp"

namespace {
// Like Respondida, with the error class added. It starts as General, the class expected below for
// failures that carry none of their own.
struct ConClase {
    bool ok = false;
    std::string cuerpo;
    brevian::Clase clase = brevian::Clase::General;
};

// Waits for the reply as invocar does, but without the check on repeated replies. Respuesta takes
// a callback with three parameters as well as one with two, and the third receives the class.
ConClase invocar_con_clase(const Tabla& t, Contexto& ctx, std::string nombre, Json args) {
    std::promise<ConClase> p;
    auto f = p.get_future();
    Invocacion inv;
    inv.nombre = std::move(nombre);
    inv.carga.valor = std::move(args);
    inv.contexto = &ctx;
    inv.respuesta = Respuesta([&p](bool ok, std::string c, brevian::Clase clase) { p.set_value({ok, std::move(c), clase}); });
    despachar(t, std::move(inv));
    return f.get();
}
}  // namespace

TEST(Contrato, LaClaseDelErrorLlegaALaRespuesta) {
    using brevian::Clase;
    using brevian::Resultado;
    std::vector<Orden> filas;
    // resultado turns a failed Resultado into an error reply and takes both the text and the class
    // from it.
    filas.push_back(fila(Modo::Sincrona, "sin_ruta", Args<>{{}}, +[](Contexto&, Respuesta r) {
        Resultado<void> e = brevian::fallo(Clase::SinRuta, "SIN_RUTA");
        r.resultado(e);
    }));
    filas.push_back(fila(Modo::Tarea, "envuelto", Args<>{{}}, +[](Contexto&, Respuesta r) {
        // The context goes in front of the text and leaves the class alone: CANCELADO becomes
        // comparar: CANCELADO, still of class Cancelado.
        Resultado<int> e = brevian::con_contexto(brevian::Error("CANCELADO", Clase::Cancelado), "comparar");
        r.resultado(e);
    }));
    filas.push_back(fila(Modo::Tarea, "en_motor", Args<>{{}}, +[](Contexto& ctx, Respuesta r) {
        // The reply is moved along with the work to the engine, and the Resultado that the inner
        // lambda returns becomes the answer. This route needs ctx.motor to be set.
        al_motor<int>(ctx, std::move(r), [](EstadoMotor&) -> Resultado<int> { return brevian::fallo(Clase::Permisos, "PERMISOS"); });
    }));
    // An error given only as text has no class of its own and arrives as General.
    filas.push_back(fila(Modo::Sincrona, "texto", Args<>{{}}, +[](Contexto&, Respuesta r) { r.error("otro fallo"); }));
    Tabla t(std::move(filas));

    auto motor = iniciar_motor();
    ASSERT_TRUE(motor) << motor.error().texto();
    GrupoHilos tareas("prueba", 2, 2);
    Contexto ctx;
    // The context keeps a plain pointer to the engine held by motor. motor is declared first, so
    // it is destroyed after ctx and the pointer holds for the whole test.
    ctx.motor = &*motor;
    ctx.lanzar = [&](std::move_only_function<void()> f) { tareas.enviar(std::move(f)); };

    // One case for each way a failure can arise: in a synchronous body, in a task, in the engine,
    // and from a bare text. no_existe has no row in t, so its reply comes from the dispatcher
    // itself.
    const std::tuple<const char*, std::string, Clase> casos[] = {
        {"sin_ruta", "SIN_RUTA", Clase::SinRuta},
        {"envuelto", "comparar: CANCELADO", Clase::Cancelado},
        {"en_motor", "PERMISOS", Clase::Permisos},
        {"texto", "otro fallo", Clase::General},
        {"no_existe", "Command no_existe not found", Clase::General},
    };
    for (const auto& [orden, texto, clase] : casos) {
        auto r = invocar_con_clase(t, ctx, orden, Json::object());
        EXPECT_FALSE(r.ok) << orden;
        EXPECT_EQ(r.cuerpo, texto) << orden;
        EXPECT_EQ(r.clase, clase) << orden;
    }
    // Un argumento que no se lee es de clase general.
    auto mal = invocar_con_clase(tabla_comandos(), ctx, "guardar", Json{{"id", -1}});
    // The context has its engine here, so this failure comes from decoding -1 as an id and not
    // from a missing engine.
    EXPECT_EQ(mal.clase, Clase::General);
    // Una orden de verdad: guardar un documento que no tiene archivo.
    auto creado = invocar_con_clase(tabla_comandos(), ctx, "crear_en_blanco", Json{{"ancho", 595}, {"alto", 842}});
    ASSERT_TRUE(creado.ok) << creado.cuerpo;
    auto id = Json::parse(creado.cuerpo)["id"];
    // The new blank document has no file behind it and ruta is null, so there is nowhere to save
    // and the reply is SIN_RUTA. The id is the one read from the creation reply.
    auto sin = invocar_con_clase(tabla_comandos(), ctx, "guardar", Json{{"id", id}, {"ruta", nullptr}});
    EXPECT_EQ(sin.cuerpo, "SIN_RUTA");
    EXPECT_EQ(sin.clase, Clase::SinRuta);
    // Leaves no document open in the engine. The reply isn't checked, since closing has its own
    // checks in the last test.
    invocar_con_clase(tabla_comandos(), ctx, "cerrar_documento", Json{{"id", id}});
}

#include "src/motor_hilo.hpp"

TEST(Contrato, OrdenesDeDocumentoEnElMotor) {
    Contexto sin_motor;
    // The argument is valid, so the reply comes from the attempt to reach an engine that this
    // context doesn't have.
    EXPECT_EQ(invocar(tabla_comandos(), sin_motor, "info_documento", Json{{"id", 1}}).cuerpo,
              "el hilo del motor se ha detenido");

    auto motor = iniciar_motor();
    ASSERT_TRUE(motor) << motor.error().texto();
    GrupoHilos tareas("prueba", 2, 2);
    Contexto ctx;
    ctx.motor = &*motor;
    ctx.lanzar = [&](std::move_only_function<void()> f) { tareas.enviar(std::move(f)); };
    // No document was opened in this engine, so 99 can't be a valid id, and the error text repeats
    // the number.
    auto r = invocar(tabla_comandos(), ctx, "info_documento", Json{{"id", 99}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.cuerpo, "no hay ningún documento abierto con id 99");
    // Closing can be repeated: an id that isn't open gives success and null both times, while
    // info_documento with the same id is an error.
    for (int i = 0; i < 2; ++i) {
        r = invocar(tabla_comandos(), ctx, "cerrar_documento", Json{{"id", 99}});
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.cuerpo, "null");
    }
    // Undo on an id that isn't open gives a different text from info_documento. The negative id in
    // the next check doesn't get that far: it fails in the decoding, as -5 can't be a u32.
    EXPECT_EQ(invocar(tabla_comandos(), ctx, "deshacer", Json{{"id", 5}}).cuerpo, "documento cerrado");
    EXPECT_EQ(invocar(tabla_comandos(), ctx, "rehacer", Json{{"id", -5}}).cuerpo,
              "invalid args `id` for command `rehacer`: invalid value: integer `-5`, expected u32");
}
