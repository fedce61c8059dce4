// Canal de órdenes entre la página y el proceso: un manejador de mensajes con respuesta.
// La página manda {"cmd", "args"} como texto JSON y recibe {"ok": true, "valor"} o
// {"ok": false, "error", "clase"} como texto JSON (puente.js lo convierte en promesa); la
// clase es la del error de la orden ("general" en los del puente y del marco).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <utility>

#include "src/actualizar/ajustes.hpp"
#include "src/plataforma/despacho_comandos.hpp"
#include "src/plataforma/activos.hpp"
#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace fs = std::filesystem;

namespace {

// Respuesta pendiente de un mensaje; se contesta una vez, en el hilo principal.
struct Contestacion {
    // Both pointers are counted references taken in the constructor, because the answer may be
    // sent long after al_mensaje has returned and WebKit has let go of its own.
    WebKitScriptMessageReply* respuesta;
    JSCContext* contexto;
    Contestacion(WebKitScriptMessageReply* r, JSCContext* c)
        : respuesta(webkit_script_message_reply_ref(r)), contexto(JSC_CONTEXT(g_object_ref(c))) {}
    // Copies are barred because a second object would release the same two references again;
    // sharing goes through shared_ptr instead.
    Contestacion(const Contestacion&) = delete;
    Contestacion& operator=(const Contestacion&) = delete;
    // Gives back exactly the two references taken in the constructor, whether or not an answer was
    // sent.
    ~Contestacion() {
        webkit_script_message_reply_unref(respuesta);
        g_object_unref(contexto);
    }
    // Becomes true with the first answer and is not reset, so the first answer wins.
    bool enviado = false;
    // Builds the envelope by joining text. json_texto quotes and escapes valor, so an error text
    // containing quotes stays valid JSON: enviar(false, "a\"b") carries "error":"a\"b". The clase
    // goes in unescaped, so the names nombre_clase gives must not need escaping. On success clase
    // is ignored.
    void enviar(bool ok, const Json& valor, Clase clase = Clase::General) {
        if (ok)
            enviar_texto(R"({"ok":true,"valor":)" + json_texto(valor) + "}");
        else
            enviar_texto(R"({"ok":false,"error":)" + json_texto(valor) + R"(,"clase":")" +
                         std::string(nombre_clase(clase)) + "\"}");
    }
    // El valor ya escrito como JSON (el de una orden) va tal cual, sin leerlo otra vez.
    void enviar_json(std::string_view valor) {
        // valor must already be one complete JSON value, since nothing here checks it: an empty
        // view would yield {"ok":true,"valor":}, which the page could not parse.
        std::string texto = R"({"ok":true,"valor":)";
        // Room for the prefix, the value and the closing brace, so that a large result is appended
        // without growing the string again.
        texto.reserve(texto.size() + valor.size() + 1);
        texto += valor;
        texto += '}';
        enviar_texto(texto);
    }

private:
    void enviar_texto(const std::string& texto) {
        // The flag is raised before the reply is made, so a later call returns here. This matters
        // when an order answers and then throws: the error sent from the catch in al_mensaje is
        // dropped.
        if (std::exchange(enviado, true)) return;
        // The string has to be created in the context the message came from. The new value is a
        // reference owned here, hence the unref after it is handed over.
        JSCValue* v = jsc_value_new_string(contexto, texto.c_str());
        webkit_script_message_reply_return_value(respuesta, v);
        g_object_unref(v);
    }
};

// Si el despachador suelta la respuesta sin contestar, se contesta con un error (en el hilo
// principal, sea cual sea el hilo que la suelta).
struct Guardia {
    // Null once the answer has been taken over by someone else; the destructor then does nothing.
    std::shared_ptr<Contestacion> c;
    explicit Guardia(std::shared_ptr<Contestacion> x) : c(std::move(x)) {}
    // Moving leaves the source's pointer null, so of a chain of moved guards only the last one can
    // answer. It also makes the type move-only, and with it the callback that captures it.
    Guardia(Guardia&&) = default;
    Guardia& operator=(Guardia&&) = delete;
    ~Guardia() {
        // The closure takes the pointer with it and so keeps the reply alive until the main loop
        // runs it. If an answer had already gone out, enviado turns this one into nothing.
        if (c) en_hilo_principal([c = std::move(c)] { c->enviar(false, "la orden terminó sin responder"); });
    }
};

// Used twice when a window is created: to recognise a help page by its prefix and as the limit
// given in solo_bajo.
constexpr const char* ruta_ayuda = "/web/ayuda/";

// Etiquetas de ventana: letras y cifras ASCII, "-", "_", "/" y ":".
bool etiqueta_valida(const std::string& e) {
    // Accepts lengths from 1 to 100 bytes.
    if (e.empty() || e.size() > 100) return false;
    // The unsigned type is needed because isalnum is undefined for negative values, which a plain
    // char holding a byte above 127 may have. "ayuda-1" passes, "a b" fails at the space.
    for (unsigned char c : e)
        if (!std::isalnum(c) && c != '-' && c != '_' && c != '/' && c != ':') return false;
    return true;
}

// A string comes out without its JSON quotes and anything else as its JSON text, so the error
// field of a failed frame order is a string in either case.
std::string texto_de(const Json& j) { return j.is_string() ? j.get<std::string>() : json_texto(j); }

// Rejects at WebKit's level, without the {"ok": false} envelope. It serves the checks made before
// there is a Contestacion.
void responder_error(WebKitScriptMessageReply* r, const std::string& texto) {
    webkit_script_message_reply_return_error_message(r, texto.c_str());
}

void atender_mensaje(Ventana& ventana, std::string cmd, Json args, const std::shared_ptr<Contestacion>& c);

// Signal handler for a page message: checks origin and shape, then hands the order over. TRUE
// tells WebKit that the reply is dealt with here, even when it will be sent later; that works
// because Contestacion keeps its own reference. The Ventana travels as a bare pointer, so it must
// live as long as the signal stays connected.
gboolean al_mensaje(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* reply, gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    // Solo las páginas propias hablan con el proceso.
    const char* uri = v->vista ? webkit_web_view_get_uri(v->vista) : nullptr;
    // A view without an address is refused too. Appending "://" makes the whole scheme count, so a
    // longer scheme that merely starts with the same letters does not match.
    if (!uri || !std::string_view(uri).starts_with(std::string(esquema_app) + "://")) {
        responder_error(reply, "origen no permitido");
        return TRUE;
    }
    if (!jsc_value_is_string(valor)) {
        responder_error(reply, "mensaje no válido");
        return TRUE;
    }
    gchar* crudo = jsc_value_to_string(valor);
    // With the last argument false, bad JSON gives a discarded value instead of an exception; it
    // is not an object, so the next check rejects it.
    Json mensaje = Json::parse(crudo ? crudo : "", nullptr, false);
    g_free(crudo);
    // The order of the tests matters: contains may only be trusted on an object, and operator[] on
    // this non-const value would insert a missing key.
    if (!mensaje.is_object() || !mensaje.contains("cmd") || !mensaje["cmd"].is_string()) {
        responder_error(reply, "mensaje no válido");
        return TRUE;
    }
    std::string cmd = mensaje["cmd"].get<std::string>();
    // Missing args become null, so the orders have to cope with something that is not an object.
    Json args = mensaje.contains("args") ? mensaje["args"] : Json(nullptr);
    // From here on failures are answered inside the envelope, no longer as a WebKit error.
    auto c = std::make_shared<Contestacion>(reply, jsc_value_get_context(valor));

    try {
        // cmd and args are given away, but c is only lent, so the catch can still answer with it.
        // The catch also keeps C++ exceptions from crossing the C code of GLib that emitted the
        // signal.
        atender_mensaje(*v, std::move(cmd), std::move(args), c);
    } catch (const std::exception& e) {
        c->enviar(false, std::string("fallo interno: ") + e.what());
    }
    return TRUE;
}

// Splits orders in two: those starting with "plugin:" go to orden_marco if the configuration lists
// them, the rest to the program's dispatcher. Both need the main window.
void atender_mensaje(Ventana& ventana, std::string cmd, Json args, const std::shared_ptr<Contestacion>& c) {
    auto* v = &ventana;
    if (cmd.starts_with("plugin:")) {
        // "plugin:" is 7 characters long. In "plugin:window|close" the bar is at 13, so the module
        // is substr(7, 6) = "window" and the order is "close". Without a bar both stay empty and
        // the pair looked up is just "|".
        auto barra = cmd.find('|');
        std::string modulo = barra == std::string::npos ? "" : cmd.substr(7, barra - 7);
        std::string orden = barra == std::string::npos ? "" : cmd.substr(barra + 1);
        // Both conditions are required: a listed pair asked for by a secondary window is still
        // refused.
        bool concedida = v->principal && estado().cfg.permitidas.contains(modulo + "|" + orden);
        if (!concedida) {
            c->enviar(false, "orden no permitida: " + cmd);
            return;
        }
        // The lambda shares ownership of c, so an order that keeps the callback can answer after
        // this function has ended.
        orden_marco(*v, modulo, orden, args, [c](bool ok, Json r) { c->enviar(ok, ok ? r : Json(texto_de(r))); });
        return;
    }

    // Las órdenes del programa solo llegan de la ventana principal.
    if (!v->principal) {
        c->enviar(false, "orden no permitida: " + cmd);
        return;
    }
    // The dispatcher's result is already JSON text on success. The guard travels inside the
    // callback, so destroying the callback without calling it still produces an answer.
    app::despachar_comando(std::move(cmd), std::move(args),
                           [g = Guardia(c)](std::expected<std::string, TextoError> r) mutable {
                               // The callback may run on another thread, while replies must be
                               // sent from the main one. Taking c out of the guard disarms it, so
                               // its destructor stays silent.
                               en_hilo_principal([c = std::move(g.c), r = std::move(r)]() mutable {
                                   // The error object is viewed as a plain string for the message,
                                   // and its clase is passed separately.
                                   if (r)
                                       c->enviar_json(*r);
                                   else
                                       c->enviar(false, static_cast<const std::string&>(r.error()),
                                                 r.error().clase);
                               });
                           });
}

// ---------------------------------------------------------------- órdenes del marco

std::string cadena(const Json& a, const char* k, std::string por_defecto = "") {
    // contains must come before a[k]: on a const value, operator[] with a missing key is
    // undefined. A value of another type counts as missing, so {"label": 5} gives the default.
    if (a.is_object() && a.contains(k) && a[k].is_string()) return a[k].get<std::string>();
    return por_defecto;
}

// Shapes in which sizes and positions go to the page. The callers have already multiplied by the
// scale factor.
Json tam(int w, int h) { return Json{{"width", w}, {"height", h}}; }
Json pos(int x, int y) { return Json{{"x", x}, {"y", y}}; }

// The GdkWindow does not exist until the widget is realized; until then the answer is false for
// whichever bit is asked.
bool estado_ventana(Ventana& v, GdkWindowState bit) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    return g && (gdk_window_get_state(g) & bit);
}

// Acts on the window named in "label", or on the calling one if there is no label. r is called
// once on each path, and the early returns are what guarantee it.
void orden_ventana(Ventana& llamante, const std::string& orden, const Json& args, RespuestaPuente r) {
    Ventana* v = &llamante;
    if (auto etq = cadena(args, "label"); !etq.empty()) {
        v = buscar_ventana(etq);
        if (!v) return r(false, "no hay ninguna ventana " + etq);
    }
    GtkWindow* w = v->ventana;
    // The Ventana record can outlast its GTK window, so finding the label is not enough.
    if (!w) return r(false, "la ventana ya no existe");
    // GTK measures in logical pixels and the page is answered in device pixels, so measurements
    // below are multiplied by this integer.
    int escala = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    if (orden == "close") {
        // Primero la respuesta; la ventana se cierra en la siguiente vuelta del bucle.
        v->cerrar_ya = true;
        r(true, nullptr);
        // Captures a copy of the label and searches again, because by the time the closure runs
        // the window may have gone and a stored pointer would dangle.
        en_hilo_principal([etiqueta = v->etiqueta] {
            if (auto* o = buscar_ventana(etiqueta)) gtk_widget_destroy(GTK_WIDGET(o->ventana));
        });
        return;
    }
    if (orden == "set_title") {
        // "value" wins over "title"; with neither of them the title becomes empty.
        gtk_window_set_title(w, cadena(args, "value", cadena(args, "title")).c_str());
        return r(true, nullptr);
    }
    // GTK returns null for a window without a title, which would not convert to a JSON string.
    if (orden == "title") return r(true, gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
    if (orden == "set_focus") {
        gtk_window_present(w);
        return r(true, nullptr);
    }
    if (orden == "unminimize") {
        gtk_window_deiconify(w);
        return r(true, nullptr);
    }
    if (orden == "internal_toggle_maximize") {
        if (gtk_window_is_maximized(w))
            gtk_window_unmaximize(w);
        else
            gtk_window_maximize(w);
        return r(true, nullptr);
    }
    // The page cannot hand over the GDK event that began the drag, so the pointer's current root
    // coordinates are asked for and button 1 is assumed. With no seat or pointer nothing moves,
    // yet the answer is still a success.
    if (orden == "start_dragging") {
        GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w));
        GdkSeat* seat = gdk_display_get_default_seat(d);
        GdkDevice* puntero = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (puntero) {
            int x = 0, y = 0;
            gdk_device_get_position(puntero, nullptr, &x, &y);
            gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
        }
        return r(true, nullptr);
    }
    // gboolean is an int: without the cast the page would get 0 or 1 instead of false or true.
    if (orden == "is_maximized") return r(true, static_cast<bool>(gtk_window_is_maximized(w)));
    if (orden == "is_minimized") return r(true, estado_ventana(*v, GDK_WINDOW_STATE_ICONIFIED));
    if (orden == "is_fullscreen") return r(true, estado_ventana(*v, GDK_WINDOW_STATE_FULLSCREEN));
    if (orden == "is_focused") return r(true, static_cast<bool>(gtk_window_is_active(w)));
    if (orden == "is_visible") return r(true, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
    if (orden == "is_resizable") return r(true, static_cast<bool>(gtk_window_get_resizable(w)));
    if (orden == "is_decorated") return r(true, static_cast<bool>(gtk_window_get_decorated(w)));
    if (orden == "is_closable") return r(true, static_cast<bool>(gtk_window_get_deletable(w)));
    // Fixed answer, GTK is not consulted.
    if (orden == "is_maximizable" || orden == "is_minimizable" || orden == "is_enabled")
        return r(true, true);
    if (orden == "is_always_on_top") return r(true, false);
    // Measured on the web view, not on the window: 900 by 700 logical pixels at scale 2 are
    // answered as 1800 by 1400.
    if (orden == "inner_size") {
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(v->vista), &a);
        return r(true, tam(a.width * escala, a.height * escala));
    }
    if (orden == "outer_size") {
        int ancho = 0, alto = 0;
        gtk_window_get_size(w, &ancho, &alto);
        return r(true, tam(ancho * escala, alto * escala));
    }
    // Both names give the same reading: (100, 50) at scale 2 becomes {"x": 200, "y": 100}.
    if (orden == "inner_position" || orden == "outer_position") {
        int x = 0, y = 0;
        gtk_window_get_position(w, &x, &y);
        return r(true, pos(x * escala, y * escala));
    }
    if (orden == "scale_factor") return r(true, escala);
    // Reads the same GTK setting that set_app_theme writes, so a change made there is seen here.
    if (orden == "theme") {
        gboolean oscuro = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &oscuro, nullptr);
        return r(true, oscuro ? "dark" : "light");
    }
    if (orden == "get_all_windows") {
        Json l = Json::array();
        for (auto& [e, o] : estado().ventanas)
            if (o->ventana) l.push_back(e);
        return r(true, l);
    }
    r(false, "orden no disponible en esta plataforma: plugin:window|" + orden);
}

// Works on the text of the path without looking at the disk, except for resolve, which starts from
// the current directory, and resolve_directory, which asks GLib. A missing "path" is treated as an
// empty path.
void orden_ruta(const std::string& orden, const Json& args, RespuestaPuente r) {
    fs::path p = cadena(args, "path");
    if (orden == "basename") return r(true, p.filename().string());
    if (orden == "dirname") return r(true, p.parent_path().string());
    // extension() includes the dot, so "b.pdf" gives ".pdf" and then "pdf". The test for empty is
    // needed because substr(1) on an empty string throws.
    if (orden == "extname") {
        auto e = p.extension().string();
        return r(true, e.empty() ? "" : e.substr(1));
    }
    if (orden == "is_absolute") return r(true, p.is_absolute());
    if (orden == "resolve_directory") {
        // Carpetas del usuario; sin ella configurada, null.
        std::string cual = cadena(args, "directory");
        // Provisional: any name other than "documentos" gives the downloads folder here, and the
        // next line rejects the unknown ones before d is used.
        GUserDirectory d = cual == "documentos" ? G_USER_DIRECTORY_DOCUMENTS : G_USER_DIRECTORY_DOWNLOAD;
        if (cual != "documentos" && cual != "descargas") return r(false, "carpeta desconocida: " + cual);
        // The string belongs to GLib and must not be freed.
        const char* c = g_get_user_special_dir(d);
        return r(true, c && *c ? Json(c) : Json(nullptr));
    }
    // Purely textual: "/a/./b/../c" becomes "/a/c" without following symbolic links.
    if (orden == "normalize") return r(true, p.lexically_normal().string());
    // The two differ in the starting point and in the final normalisation. An absolute piece
    // replaces what came before it: joining "/a", "b" and "/c" gives "/c". Pieces that are not
    // strings are skipped.
    if (orden == "join" || orden == "resolve") {
        fs::path acc = orden == "resolve" ? fs::current_path() : fs::path();
        if (args.is_object() && args.contains("paths") && args["paths"].is_array())
            for (auto& t : args["paths"])
                if (t.is_string()) acc /= t.get<std::string>();
        return r(true, orden == "resolve" ? acc.lexically_normal().string() : acc.string());
    }
    r(false, "orden no disponible en esta plataforma: plugin:path|" + orden);
}

}  // namespace

// Prepares a window's content manager: injects the page-side script with its two markers filled in
// and connects al_mensaje. It has to run before the page loads, since a user script only affects
// later loads. &v is kept by the signal, so the Ventana must not move.
void instalar_puente(Ventana& v) {
    std::string guion(puente_js());
    auto i = guion.find("\"__ETIQUETA__\"");
    // 14 is the length of the marker with its quotes. They are replaced too because json_texto
    // writes its own: the label ayuda goes in as "ayuda".
    if (i != std::string::npos) guion.replace(i, 14, json_texto(v.etiqueta));
    constexpr std::string_view kActualizaciones = "\"__ACTUALIZACIONES__\"";
    if (auto j = guion.find(kActualizaciones); j != std::string::npos)
        guion.replace(j, kActualizaciones.size(), actualizar::configuradas(actualizar::ajustes()) ? "\"si\"" : "\"no\"");
    // Runs only in the top frame and before the page's own scripts, which can therefore count on
    // the bridge being there.
    auto* s = webkit_user_script_new(guion.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(v.contenido, s);
    webkit_user_script_unref(s);
    // This name must be the same as the detail after "::" in the signal below, or the messages
    // would not reach al_mensaje.
    webkit_user_content_manager_register_script_message_handler_with_reply(v.contenido, "brevian", nullptr);
    g_signal_connect(v.contenido, "script-message-with-reply-received::brevian", G_CALLBACK(al_mensaje), &v);
}

// Chooses by module and then by order. dialogo, orden_menu and the other delegates take r over
// with std::move, so each branch returns at once and r is not touched again. An order unknown to
// event, app or webview falls through to the error at the end.
void orden_marco(Ventana& v, const std::string& modulo, const std::string& orden, const Json& args,
                 RespuestaPuente r) {
    auto& cfg = estado().cfg;
    if (modulo == "event") {
        std::string evento = cadena(args, "event");
        if (orden == "listen") {
            if (evento.empty()) return r(false, "falta el nombre del evento");
            // The counter belongs to the window, so an id only means something together with the
            // window that asked for it.
            long id = v.siguiente_escucha++;
            v.escuchas[evento][id] = true;
            return r(true, id);
        }
        if (orden == "unlisten") {
            // find is used so that an unknown event does not create an empty entry. Cancelling
            // something that is not there is answered as a success.
            auto it = v.escuchas.find(evento);
            if (it != v.escuchas.end() && args.contains("eventId") && args["eventId"].is_number_integer())
                it->second.erase(args["eventId"].get<long>());
            return r(true, nullptr);
        }
        Json carga = args.is_object() && args.contains("payload") ? args["payload"] : Json(nullptr);
        if (orden == "emit") {
            emitir_a_todas(evento, carga);
            return r(true, nullptr);
        }
        if (orden == "emit_to") {
            // The target may be plain text, "target": "ayuda", or an object, "target": {"label":
            // "ayuda"}. If no window has that label nothing is emitted, and the answer is a
            // success all the same.
            std::string destino = cadena(args, "target");
            if (destino.empty() && args.is_object() && args.contains("target")) destino = cadena(args["target"], "label");
            if (auto* o = buscar_ventana(destino)) emitir(*o, evento, carga);
            return r(true, nullptr);
        }
    }
    if (modulo == "dialog") return dialogo(v, orden, args, std::move(r));
    if (modulo == "menu") return orden_menu(v, orden, args, std::move(r));
    if (modulo == "window") return orden_ventana(v, orden, args, std::move(r));
    if (modulo == "path") return orden_ruta(orden, args, std::move(r));
    if (modulo == "app") {
        if (orden == "name") return r(true, cfg.nombre);
        if (orden == "version") return r(true, cfg.version);
        if (orden == "identifier") return r(true, cfg.identificador);
        if (orden == "framework_version")
            return r(true, std::to_string(webkit_get_major_version()) + "." +
                               std::to_string(webkit_get_minor_version()) + "." +
                               std::to_string(webkit_get_micro_version()));
        if (orden == "supports_multiple_windows") return r(true, true);
        if (orden == "componentes") {
            // Piezas que van junto al ejecutable.
            std::error_code ec;
            // If the link cannot be read, ec is set and dir is left empty; hay then answers false
            // instead of searching relative to the current directory.
            fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path();
            auto hay = [&](const char* rel) {
                // A separate code keeps exists from throwing and leaves the ec of the link
                // untouched.
                std::error_code e;
                return !ec && fs::exists(dir / rel, e);
            };
            return r(true, Json{{"tesseract", hay("tesseract/tesseract")}, {"tessdata", hay("tessdata/spa.traineddata")}});
        }
        if (orden == "bundle_type") return r(true, nullptr);
        if (orden == "register_listener" || orden == "remove_listener") return r(true, nullptr);
        if (orden == "set_app_theme") {
            std::string tema = cadena(args, "theme");
            // Anything other than "dark", including a missing theme, turns the preference off. The
            // setting belongs to the whole process, not to the calling window.
            g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", tema == "dark", nullptr);
            return r(true, nullptr);
        }
    }
    if (modulo == "webview") {
        if (orden == "create_webview_window") {
            // The options may come nested or directly in args; the label is looked for in both
            // places.
            Json o = args.is_object() && args.contains("options") ? args["options"] : args;
            std::string etiqueta = cadena(o, "label", cadena(args, "label"));
            if (!etiqueta_valida(etiqueta) || etiqueta == cfg.principal.etiqueta)
                return r(false, "etiqueta de ventana no válida");
            // Asking again for an open label brings that window forward and ignores the new url,
            // title and sizes.
            if (auto* ya = buscar_ventana(etiqueta)) {
                presentar(*ya);
                return r(true, nullptr);
            }
            std::string url = cadena(o, "url", cfg.principal.pagina);
            // Solo páginas propias: una ruta de la interfaz.
            if (url.find("://") != std::string::npos || url.starts_with("//")) return r(false, "dirección no permitida");
            // The slash separates the page from origen_app, to which it is appended below.
            if (!url.starts_with("/")) url = "/" + url;
            // Takes a numeric option or its default and clamps it to between min and 8000: a width
            // of 50 becomes 200 and one of 20000 becomes 8000. Limiting it before the cast
            // matters, because converting a double that does not fit in an int is undefined.
            auto medida = [&](const char* k, double d, double min) {
                double x = o.is_object() && o.contains(k) && o[k].is_number() ? o[k].get<double>() : d;
                return static_cast<int>(std::isfinite(x) ? std::clamp(x, min, 8000.0) : d);
            };
            // Las páginas de la ayuda no tienen canal con el proceso y no salen de la ayuda.
            OpcionesVentana op;
            // Tested after the slash has been added, so "web/ayuda/x.html" counts as help as well.
            if (url.starts_with(ruta_ayuda)) op = {.puente = false, .solo_bajo = ruta_ayuda, .centrada = true};
            crear_ventana(etiqueta, false, std::string(origen_app) + url, cadena(o, "title", cfg.nombre),
                          medida("width", 900, 200), medida("height", 700, 150), medida("minWidth", 200, 200),
                          medida("minHeight", 150, 150), op);
            return r(true, nullptr);
        }
        if (orden == "internal_toggle_devtools") {
            // Solo en las sesiones de depuración (BREVIAN_DEPURAR); si no, no hace nada.
            if (v.vista && webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(v.vista))) {
                // The inspector has a view of its own only once it has been opened, which tells
                // whether to close it or show it.
                auto* inspector = webkit_web_view_get_inspector(v.vista);
                if (webkit_web_inspector_get_web_view(inspector))
                    webkit_web_inspector_close(inspector);
                else
                    webkit_web_inspector_show(inspector);
            }
            return r(true, nullptr);
        }
        if (orden == "get_all_webviews") {
            Json l = Json::array();
            // Each window is listed as having one view, so the same label fills both fields.
            for (auto& [e, o] : estado().ventanas)
                if (o->ventana) l.push_back(Json{{"label", e}, {"windowLabel", e}});
            return r(true, l);
        }
    }
    r(false, "orden no disponible en esta plataforma: plugin:" + modulo + "|" + orden);
}

}  // namespace brevian::plataforma
