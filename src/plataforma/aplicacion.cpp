// Arranque y montaje de la aplicación de escritorio: variables de entorno de las piezas que
// acompañan al ejecutable, instancia única por D-Bus, ventana principal con su vista web,
// esquemas propios (la interfaz y las imágenes de página) y automatización para pruebas.
#include "src/plataforma/aplicacion.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <utility>

#include "motor/ocr/ocr.hpp"
#include "src/actualizar/ordenes.hpp"
#include "src/arranque.hpp"
#include "src/documentos/recuperacion.hpp"
#include "src/eventos.hpp"
#include "src/motor_hilo.hpp"
#include "src/pagina_imagen.hpp"
#include "src/plataforma/activos.hpp"
#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace fs = std::filesystem;

// Created on the first call. It has no lock: code that may run on other threads reaches it through
// en_hilo_principal.
Estado& estado() {
    static Estado e;
    return e;
}

namespace {

// Runs the function once. Returning G_SOURCE_REMOVE makes GLib call borrar_pendiente, which also
// frees the function, and whatever it captured, if the source is removed without having run.
gboolean ejecutar_pendiente(gpointer d) {
    auto* f = static_cast<std::move_only_function<void()>*>(d);
    (*f)();
    return G_SOURCE_REMOVE;
}

void borrar_pendiente(gpointer d) { delete static_cast<std::move_only_function<void()>*>(d); }

}  // namespace

// Can be called from any thread. Even on the main thread the function waits for a later turn of
// the loop, and al_destruir and al_salir_arrastre rely on that delay.
void en_hilo_principal(std::move_only_function<void()> f) {
    g_idle_add_full(G_PRIORITY_DEFAULT, ejecutar_pendiente, new std::move_only_function<void()>(std::move(f)),
                    borrar_pendiente);
}

// Invalid UTF-8 is replaced instead of throwing, and everything outside ASCII is escaped, so the
// text can be placed directly inside a script, as emitir does.
std::string json_texto(const Json& j) { return j.dump(-1, ' ', true, Json::error_handler_t::replace); }

namespace {

// ---------------------------------------------------------------- piezas junto al ejecutable

void publicar_piezas() {
    std::error_code ec;
    // Follows the link to the real executable, so the folder is right even when the program was
    // launched through a symbolic link. If it cannot be read, nothing is published and startup
    // goes on.
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) app::publicar_piezas(exe.parent_path().string());
}

// El hilo del motor arranca antes que la aplicación; si no puede, el programa no sigue.
// (Que PDFium no cargue no es esto: el hilo lo guarda y las órdenes lo cuentan.)
// Con las copias de recuperación de lo que quede sin guardar (src/documentos/recuperacion.hpp).
void iniciar_hilo_motor() {
    // The folder is set before the engine receives the functions that write and remove the
    // recovery copies, so it is in place whenever the thread calls them.
    app::fijar_carpeta_recuperacion(app::recuperacion_predeterminada());
    app::ReposoMotor reposo{std::chrono::milliseconds(app::kReposoRecuperacionMs), app::escribir_recuperaciones,
                            app::quitar_recuperaciones};
    auto m = app::iniciar_motor([] { return pdfium::inicializar_pdfium(); }, std::move(reposo));
    if (!m) {
        std::cerr << "Brevian no puede iniciar el motor PDF: " << m.error().texto() << "\n";
        std::exit(1);
    }
    app::fijar_hilo_motor(std::move(*m));
}

// ---------------------------------------------------------------- contexto en hilo de 8 MiB

struct TrabajoContexto {
    // Left empty when the creation failed; that is how contexto_en_hilo tells failure from
    // success.
    std::optional<ContextoGenerado> cfg;
};

void* construir_contexto(void* d) {
    auto* t = static_cast<TrabajoContexto*>(d);
    // An exception must not escape a thread's start function, as that would end the process
    // without a message. It becomes an empty cfg, reported by whoever waits for the thread.
    try {
        t->cfg = contexto_generado();
    } catch (...) {
        t->cfg.reset();
    }
    return nullptr;
}

// Builds the context on a thread with 8 × 1024 × 1024 bytes of stack and waits for it. The thread
// writes into t, which lives on this stack, so the join must come before reading cfg and before
// returning. Both failures end the program with code 101.
ContextoGenerado contexto_en_hilo() {
    TrabajoContexto t;
    pthread_attr_t a;
    pthread_attr_init(&a);
    pthread_attr_setstacksize(&a, 8388608);
    pthread_t h;
    if (pthread_create(&h, &a, construir_contexto, &t) != 0) {
        std::cerr << "unable to create thread with 8MiB stack\n";
        std::exit(101);
    }
    pthread_attr_destroy(&a);
    pthread_join(h, nullptr);
    if (!t.cfg) {
        std::cerr << "el contexto generado de la aplicación falló al crearse\n";
        std::exit(101);
    }
    return std::move(*t.cfg);
}

// ---------------------------------------------------------------- respuestas de los esquemas

void terminar(WebKitURISchemeRequest* pet, int estado_http,
              const std::vector<std::pair<std::string, std::string>>& cabeceras, std::string cuerpo) {
    // g_bytes_new copies the body, so the stream remains valid after cuerpo is destroyed at the
    // end of this call.
    auto* bytes = g_bytes_new(cuerpo.data(), cuerpo.size());
    auto* flujo = g_memory_input_stream_new_from_bytes(bytes);
    auto* resp = webkit_uri_scheme_response_new(flujo, static_cast<gint64>(cuerpo.size()));
    webkit_uri_scheme_response_set_status(resp, static_cast<guint>(estado_http), soup_status_get_phrase(estado_http));
    auto* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [k, v] : cabeceras) {
        // The type is set on the response as well as among the headers; the name is compared
        // without regard to case.
        if (g_ascii_strcasecmp(k.c_str(), "Content-Type") == 0)
            webkit_uri_scheme_response_set_content_type(resp, v.c_str());
        soup_message_headers_append(h, k.c_str(), v.c_str());
    }
    // The response takes ownership of h, which is why h is missing from the releases below.
    webkit_uri_scheme_response_set_http_headers(resp, h);
    webkit_uri_scheme_request_finish_with_response(pet, resp);
    g_object_unref(resp);
    g_object_unref(flujo);
    g_bytes_unref(bytes);
}

// The root path stands for the main window's page. The content policy is worked out before knowing
// whether the file exists, because the 404 reply carries it too.
void servir_app(WebKitURISchemeRequest* pet, gpointer) {
    std::string ruta = webkit_uri_scheme_request_get_path(pet);
    if (ruta.empty() || ruta == "/") ruta = "/" + estado().cfg.principal.pagina;
    auto datos = leer_activo(ruta);
    auto politica = politica_para(estado().cfg, ruta);
    if (!datos) {
        terminar(pet, 404, {{"Content-Type", "text/plain; charset=utf-8"}, {"Content-Security-Policy", politica}},
                 "no encontrado");
        return;
    }
    terminar(pet, 200,
             {{"Content-Type", tipo_de_contenido(ruta)},
              {"Content-Security-Policy", politica},
              {"X-Content-Type-Options", "nosniff"}},
             std::move(*datos));
}

// Petición del esquema de páginas por contestar; si nadie la contesta, contesta 500.
class PeticionEnCurso {
public:
    // Takes its own reference to the request, because the reply may come long after WebKit's
    // callback has returned. contestar releases it once the reply is delivered.
    explicit PeticionEnCurso(WebKitURISchemeRequest* p) : pet_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(p))) {}
    PeticionEnCurso(const PeticionEnCurso&) = delete;
    PeticionEnCurso& operator=(const PeticionEnCurso&) = delete;
    ~PeticionEnCurso() {
        if (pet_) contestar(app::respuesta_texto(500, "la imagen de la página no se pudo generar"));
    }
    // Emptying pet_ first means that a later call, or the destructor, does nothing. The reply may
    // arrive on a pool thread, so both the WebKit calls and the release of the reference are moved
    // to the main thread.
    void contestar(app::RespuestaHttp r) {
        auto* pet = std::exchange(pet_, nullptr);
        if (!pet) return;
        en_hilo_principal([pet, r = std::move(r)]() mutable {
            terminar(pet, r.estado, r.cabeceras, std::move(r.cuerpo));
            g_object_unref(pet);
        });
    }

private:
    WebKitURISchemeRequest* pet_;
};

void servir_pagina(WebKitURISchemeRequest* pet, gpointer) {
    const char* uri = webkit_uri_scheme_request_get_uri(pet);
    // The flags keep percent escapes as they came and do not treat the host as a DNS name. If
    // parsing fails, the path stays empty and atender_pagina answers 404.
    GUri* u = g_uri_parse(uri, static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), nullptr);
    std::string ruta = u && g_uri_get_path(u) ? g_uri_get_path(u) : "";
    std::string consulta = u && g_uri_get_query(u) ? g_uri_get_query(u) : "";
    if (u) g_uri_unref(u);
    // The closure becomes the owner of the request. If it is destroyed without being called, the
    // destructor of PeticionEnCurso sends the 500.
    auto en_curso = std::make_unique<PeticionEnCurso>(pet);
    app::atender_pagina(ruta, consulta, [p = std::move(en_curso)](app::RespuestaHttp r) mutable {
        r.cabeceras.emplace_back("Access-Control-Allow-Origin", "*");
        p->contestar(std::move(r));
    });
}

// ---------------------------------------------------------------- ventanas

gboolean al_borrar(GtkWidget*, GdkEvent*, gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    // TRUE keeps the window open and FALSE lets GTK destroy it. If the page listens for the close
    // request, the decision is left to it; with no listener the window closes at once. cerrar_ya
    // marks a close already decided, which must not be asked about again.
    if (v->cerrar_ya) return FALSE;
    auto it = v->escuchas.find("marco://cerrar-solicitado");
    if (it != v->escuchas.end() && !it->second.empty()) {
        emitir(*v, "marco://cerrar-solicitado", nullptr);
        return TRUE;
    }
    return FALSE;
}

// Runs while GTK is destroying the window, so it disconnects and clears pointers but leaves
// freeing the Ventana for a later turn.
void al_destruir(GtkWidget*, gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    bool principal = v->principal;
    // La vista ya no existe: se deja de recibir órdenes de ella.
    g_signal_handlers_disconnect_by_data(v->contenido, v);
    auto& vs = estado().ventanas;
    auto etiqueta = v->etiqueta;
    // Otra ventana con la misma etiqueta puede haberla sustituido entretanto: solo se quita esta.
    en_hilo_principal([etiqueta, v] {
        auto it = estado().ventanas.find(etiqueta);
        if (it != estado().ventanas.end() && it->second.get() == v) estado().ventanas.erase(it);
    });
    // Closing the main window closes the others and ends the application. gtk_widget_destroy does
    // not go through delete-event, so their pages are not consulted.
    if (principal) {
        for (auto& [e, otra] : vs)
            if (otra.get() != v && otra->ventana) {
                otra->cerrar_ya = true;
                gtk_widget_destroy(GTK_WIDGET(otra->ventana));
            }
        g_application_quit(G_APPLICATION(estado().app));
    }
    // Until the deferred erase runs, the entry remains in the map; these nulls make buscar_ventana
    // treat it as absent and emitir skip it.
    v->ventana = nullptr;
    v->vista = nullptr;
}

void al_cerrar_vista(WebKitWebView*, gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    // A null ventana means the destruction has already gone through al_destruir.
    if (!v->ventana) return;
    v->cerrar_ya = true;
    gtk_widget_destroy(GTK_WIDGET(v->ventana));
}

void al_cargar(WebKitWebView*, WebKitLoadEvent ev, gpointer d) {
    // Un documento nuevo empieza sin oyentes.
    if (ev == WEBKIT_LOAD_COMMITTED) static_cast<Ventana*>(d)->escuchas.clear();
}

// Si el proceso de la página muere, la ventana no se queda en blanco: se vuelve a cargar.
gboolean al_terminar_proceso(WebKitWebView* vista, WebKitWebProcessTerminationReason razon, gpointer d) {
    static_cast<Ventana*>(d)->escuchas.clear();
    // A termination requested through the API is deliberate, so it is not undone by reloading. The
    // listeners are dropped in either case, since they belonged to the dead page.
    if (razon != WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        std::cerr << "[escritorio] el proceso de la página terminó; se vuelve a cargar\n";
        webkit_web_view_reload(vista);
    }
    return FALSE;
}

// File names on Linux are plain bytes, so each one is repaired to valid UTF-8 before going into
// the JSON. An empty list sends no event.
void soltar_rutas(Ventana& v, const std::vector<std::string>& rutas) {
    if (rutas.empty()) return;
    Json lista = Json::array();
    for (auto& r : rutas) lista.push_back(app::utf8_reparado(r));
    emitir(v, "marco://soltar-archivos", Json{{"paths", lista}});
}

// Solo se navega dentro de la aplicación; un archivo soltado que WebKit quiera abrir se
// entrega a la página como archivos soltados.
gboolean al_decidir(WebKitWebView*, WebKitPolicyDecision* dec, WebKitPolicyDecisionType tipo, gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    // FALSE leaves responses to WebKit's default handling. The other two kinds, navigation and new
    // window, both carry a navigation decision, which makes the cast below valid.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(dec));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    std::string u = uri ? uri : "";
    // Without solo_bajo any address in the application's scheme belongs to the window; with it,
    // just those that begin with that path under the application's origin.
    bool propia = v->solo_bajo.empty() ? u.starts_with(std::string(esquema_app) + ":")
                                         : u.starts_with(std::string(origen_app) + v->solo_bajo);
    // The kind is checked as well as the address: a request for a new window is refused even when
    // it points inside the application.
    if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (propia || u == "about:blank")) {
        webkit_policy_decision_use(dec);
        return TRUE;
    }
    // The path is handed to the page as a drop, and the navigation is still ignored below, so the
    // file does not replace the interface.
    if (u.starts_with("file:")) {
        if (gchar* f = g_filename_from_uri(u.c_str(), nullptr, nullptr)) {
            soltar_rutas(*v, {f});
            g_free(f);
        }
    }
    webkit_policy_decision_ignore(dec);
    return TRUE;
}

// Returning no view denies the page any window it tries to open by itself.
GtkWidget* al_crear(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Arrastre de archivos desde fuera: se toma la lista de URI y no llega a WebKit.
bool arrastre_de_archivos(GdkDragContext* ctx) {
    // A source widget means that the drag began inside this application, such as text moved within
    // the page; that one is left to WebKit.
    if (gtk_drag_get_source_widget(ctx)) return false;
    // The list belongs to the drag context and is not freed here, while each name is a new string
    // that must be.
    for (GList* l = gdk_drag_context_list_targets(ctx); l; l = l->next) {
        gchar* n = gdk_atom_name(GDK_POINTER_TO_ATOM(l->data));
        bool es = g_strcmp0(n, "text/uri-list") == 0;
        g_free(n);
        if (es) return true;
    }
    return false;
}

// GTK a veces no entrega la salida de un arrastre (se pierde el XdndLeave) y la ventana se
// quedaría creyendo que hay archivos encima. Mientras dura, se mira cada poco si sigue pulsado
// algún botón del ratón: sin ninguno, el arrastre ya acabó.
constexpr guint kVigiaArrastreMs = 700;

// Receives the window's label, not its pointer: the window may have been destroyed between two
// ticks, and looking it up again detects that.
gboolean vigilar_arrastre(gpointer d) {
    auto* v = buscar_ventana(*static_cast<std::string*>(d));
    if (!v) return G_SOURCE_REMOVE;
    if (v->arrastrando) {
        // Without a GDK window m stays at zero, which counts as no button pressed and ends the
        // drag.
        GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(v->vista));
        GdkModifierType m{};
        if (w) {
            GdkDevice* puntero = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(w)));
            gdk_window_get_device_position(w, puntero, nullptr, nullptr, &m);
        }
        constexpr auto botones = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;
        if (m & botones) return G_SOURCE_CONTINUE;
        v->arrastrando = false;
        emitir(*v, "marco://arrastre-sale", nullptr);
    }
    // Marks that no timer is left, so the next drag can start its own. If a drop or a normal exit
    // already cleared arrastrando, the timer ends here without a second exit event.
    v->vigia_arrastre = 0;
    return G_SOURCE_REMOVE;
}

gboolean al_mover_arrastre(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint t, gpointer d) {
    if (!arrastre_de_archivos(ctx)) return FALSE;
    auto* v = static_cast<Ventana*>(d);
    // GTK repeats this signal as the pointer moves; the exchange makes the entry event go out once
    // per drag.
    if (!std::exchange(v->arrastrando, true)) emitir(*v, "marco://arrastre-entra", nullptr);
    // One timer per window at most. It owns a copy of the label, which GLib frees through the last
    // argument when the timer is removed.
    if (!v->vigia_arrastre)
        v->vigia_arrastre = g_timeout_add_full(G_PRIORITY_DEFAULT, kVigiaArrastreMs, vigilar_arrastre, new std::string(v->etiqueta),
                                               [](gpointer e) { delete static_cast<std::string*>(e); });
    // Tells the source that a copy would be accepted. Stopping the emission afterwards keeps
    // WebKit from answering for the same drag.
    gdk_drag_status(ctx, GDK_ACTION_COPY, t);
    g_signal_stop_emission_by_name(w, "drag-motion");
    return TRUE;
}

void al_salir_arrastre(GtkWidget* w, GdkDragContext* ctx, guint, gpointer d) {
    if (!arrastre_de_archivos(ctx)) return;
    auto* v = static_cast<Ventana*>(d);
    // GTK también pasa por aquí justo antes de soltar (en la misma vuelta del bucle): el aviso
    // espera a la siguiente y no se da si entretanto se soltó.
    if (std::exchange(v->arrastrando, false)) {
        v->salida_pendiente = true;
        en_hilo_principal([etiqueta = v->etiqueta] {
            // Looked up again by label, since the window may have closed in the meantime.
            // al_soltar clears salida_pendiente, so a drop makes this function do nothing.
            auto* o = buscar_ventana(etiqueta);
            if (o && std::exchange(o->salida_pendiente, false)) emitir(*o, "marco://arrastre-sale", nullptr);
        });
    }
    g_signal_stop_emission_by_name(w, "drag-leave");
}

gboolean al_soltar(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint t, gpointer d) {
    if (!arrastre_de_archivos(ctx)) return FALSE;
    auto* v = static_cast<Ventana*>(d);
    // Marks that the data about to arrive was requested by this drop. al_recibir_arrastre lets any
    // other delivery through, such as the data WebKit asks for itself.
    v->soltando = true;
    v->arrastrando = false;
    v->salida_pendiente = false;
    // The data comes later, through the drag-data-received signal; t identifies the drag
    // throughout and is needed again to finish it.
    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), t);
    g_signal_stop_emission_by_name(w, "drag-drop");
    return TRUE;
}

void al_recibir_arrastre(GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* sel, guint, guint t,
                         gpointer d) {
    auto* v = static_cast<Ventana*>(d);
    if (!v->soltando) return;
    v->soltando = false;
    g_signal_stop_emission_by_name(w, "drag-data-received");
    std::vector<std::string> rutas;
    if (gchar** uris = gtk_selection_data_get_uris(sel)) {
        // A URI that is not a local file yields no name and is skipped. A drop made up solely of
        // web links therefore finishes as unsuccessful and sends no event.
        for (gchar** u = uris; *u; ++u)
            if (gchar* f = g_filename_from_uri(*u, nullptr, nullptr)) {
                rutas.emplace_back(f);
                g_free(f);
            }
        g_strfreev(uris);
    }
    // The FALSE says that the originals must not be deleted, so the drop is a copy. The source is
    // released before the page is notified.
    gtk_drag_finish(ctx, !rutas.empty(), FALSE, t);
    soltar_rutas(*v, rutas);
}

}  // namespace

// A closed window can remain in the map until its deferred erase, so a null ventana also counts as
// not found.
Ventana* buscar_ventana(const std::string& etiqueta) {
    auto it = estado().ventanas.find(etiqueta);
    return it == estado().ventanas.end() || !it->second->ventana ? nullptr : it->second.get();
}

Ventana* crear_ventana(const std::string& etiqueta, bool principal, const std::string& url,
                       const std::string& titulo, int ancho, int alto, int ancho_min, int alto_min,
                       const OpcionesVentana& op) {
    auto& e = estado();
    auto v = std::make_unique<Ventana>();
    v->etiqueta = etiqueta;
    v->principal = principal;
    v->solo_bajo = op.solo_bajo;
    v->contenido = webkit_user_content_manager_new();
    // The bridge goes into the content manager before the view exists, so it is already there when
    // the first page loads.
    if (op.puente) instalar_puente(*v);
    // The context and the automation mark can be set just at construction, which is why the view
    // is built with g_object_new and its properties.
    v->vista = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", e.contexto, "user-content-manager",
                                            v->contenido, "is-controlled-by-automation",
                                            e.automatizacion, nullptr));
    auto* ajustes = webkit_web_view_get_settings(v->vista);
    webkit_settings_set_enable_developer_extras(ajustes, std::getenv("BREVIAN_DEPURAR") != nullptr);
    webkit_settings_set_enable_write_console_messages_to_stdout(ajustes, std::getenv("BREVIAN_CONSOLA") != nullptr);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);

    auto* w = gtk_application_window_new(e.app);
    v->ventana = GTK_WINDOW(w);
    gtk_window_set_title(v->ventana, titulo.c_str());
    gtk_window_set_default_size(v->ventana, ancho, alto);
    // The minimum size is requested on the view, not on the window, so it applies to the page area
    // itself.
    gtk_widget_set_size_request(GTK_WIDGET(v->vista), ancho_min, alto_min);
    v->caja = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // Packed from the end, the view takes the remaining space and leaves the start of the box for
    // other widgets.
    gtk_box_pack_end(GTK_BOX(v->caja), GTK_WIDGET(v->vista), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w), v->caja);
    if (op.centrada) gtk_window_set_position(v->ventana, GTK_WIN_POS_CENTER);

    // Moving the unique_ptr into the map below does not move the Ventana, so this pointer, given
    // to the signals as their data, remains good until the entry is erased.
    auto* p = v.get();
    g_signal_connect(w, "delete-event", G_CALLBACK(al_borrar), p);
    g_signal_connect(w, "destroy", G_CALLBACK(al_destruir), p);
    g_signal_connect(v->vista, "load-changed", G_CALLBACK(al_cargar), p);
    g_signal_connect(v->vista, "web-process-terminated", G_CALLBACK(al_terminar_proceso), p);
    g_signal_connect(v->vista, "decide-policy", G_CALLBACK(al_decidir), p);
    g_signal_connect(v->vista, "create", G_CALLBACK(al_crear), p);
    if (e.automatizacion) g_signal_connect(v->vista, "close", G_CALLBACK(al_cerrar_vista), p);
    // Secondary windows take over file drags in every case; the main one does so if its
    // configuration asks for it. Otherwise the drag signals are left to WebKit.
    if (!principal || e.cfg.principal.soltar_archivos) {
        g_signal_connect(v->vista, "drag-motion", G_CALLBACK(al_mover_arrastre), p);
        g_signal_connect(v->vista, "drag-leave", G_CALLBACK(al_salir_arrastre), p);
        g_signal_connect(v->vista, "drag-drop", G_CALLBACK(al_soltar), p);
        g_signal_connect(v->vista, "drag-data-received", G_CALLBACK(al_recibir_arrastre), p);
    }
    // Registered before showing and loading, so that handlers which search by label already find
    // the window.
    e.ventanas[etiqueta] = std::move(v);
    gtk_widget_show_all(w);
    webkit_web_view_load_uri(p->vista, url.c_str());
    return p;
}

void presentar(Ventana& v) {
    if (!v.ventana) return;
    // Covers the three cases in turn: minimised, hidden, and behind other windows.
    gtk_window_deiconify(v.ventana);
    gtk_widget_show(GTK_WIDGET(v.ventana));
    gtk_window_present(v.ventana);
}

void emitir(Ventana& v, const std::string& nombre, const Json& carga) {
    if (!v.vista) return;
    // The guard makes the script harmless on a page that has no bridge, or has not set it up yet.
    // Name and payload go through json_texto, so quotes inside them cannot break the script. The
    // result is not awaited.
    std::string guion = "window.__BREVIAN_INTERNO__&&window.__BREVIAN_INTERNO__.__evento(" + json_texto(nombre) +
                        "," + json_texto(carga) + ")";
    webkit_web_view_evaluate_javascript(v.vista, guion.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void emitir_a_todas(const std::string& nombre, const Json& carga) {
    for (auto& [e, v] : estado().ventanas) emitir(*v, nombre, carga);
}

namespace {

// ---------------------------------------------------------------- automatización

WebKitWebView* al_pedir_vista(WebKitAutomationSession*, gpointer) {
    // The automation session drives the existing main window instead of receiving a new view; with
    // no window it gets null.
    auto* v = buscar_ventana(estado().cfg.principal.etiqueta);
    return v ? v->vista : nullptr;
}

void al_empezar_automatizacion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer) {
    auto* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "brevian");
    webkit_application_info_set_version(info, 1, 26, 1128);
    webkit_automation_session_set_application_info(sesion, info);
    webkit_application_info_unref(info);
    g_signal_connect(sesion, "create-web-view", G_CALLBACK(al_pedir_vista), nullptr);
}

// ---------------------------------------------------------------- instancia única

std::vector<std::string> argumentos(GApplicationCommandLine* cl) {
    int n = 0;
    gchar** a = g_application_command_line_get_arguments(cl, &n);
    std::vector<std::string> r;
    for (int i = 0; i < n; ++i) r.emplace_back(a[i] ? a[i] : "");
    g_strfreev(a);
    return r;
}

void configurar_app(const std::vector<std::string>& args) {
    app::encolar_archivos_iniciales(app::argumentos_pdf(args, 1, std::nullopt));
}

void manejar_segunda_instancia(const std::vector<std::string>& args, const std::optional<std::string>& carpeta) {
    // Relative paths are resolved against the folder of the process that was launched, not against
    // this one's.
    auto rutas = app::argumentos_pdf(args, 1, carpeta);
    auto* v = buscar_ventana(estado().cfg.principal.etiqueta);
    if (v) presentar(*v);
    if (rutas.empty()) return;
    // The files are queued as well as announced, because the event is lost if there is no window
    // or the page is not yet listening. The window comes to the front even when no files were
    // given.
    app::encolar_archivos_iniciales(rutas);
    if (v) emitir(*v, "abrir-archivos", Json(rutas));
}

void preparar_contexto() {
    auto& e = estado();
    e.contexto = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(e.contexto, esquema_app, servir_app, nullptr, nullptr);
    webkit_web_context_register_uri_scheme(e.contexto, esquema_paginas, servir_pagina, nullptr, nullptr);
    auto* seg = webkit_web_context_get_security_manager(e.contexto);
    // The interface and the page images live under different schemes, so to the page an image is a
    // cross-origin resource; both are declared secure and open to CORS requests.
    for (auto* s : {esquema_app, esquema_paginas}) {
        webkit_security_manager_register_uri_scheme_as_secure(seg, s);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(seg, s);
    }
    if (e.automatizacion) {
        webkit_web_context_set_automation_allowed(e.contexto, TRUE);
        g_signal_connect(e.contexto, "automation-started", G_CALLBACK(al_empezar_automatizacion), nullptr);
    }
}

int al_linea_de_ordenes(GApplication*, GApplicationCommandLine* cl, gpointer) {
    auto args = argumentos(cl);
    auto& e = estado();
    // The first local launch creates the main window. A launch forwarded by another process, or
    // any later one, goes on to the code below.
    if (!buscar_ventana(e.cfg.principal.etiqueta) && !g_application_command_line_get_is_remote(cl)) {
        configurar_app(args);
        const auto& c = e.cfg.principal;
        crear_ventana(c.etiqueta, true, std::string(origen_app) + "/" + c.pagina, c.titulo, c.ancho, c.alto,
                      c.ancho_min, c.alto_min);
        return 0;
    }
    // Con el identificador de arranque del lanzamiento, el gestor de ventanas deja que la
    // ventana pase al frente.
    if (GVariant* datos = g_application_command_line_get_platform_data(cl)) {
        const gchar* id = nullptr;
        // With "&s" the text is borrowed from datos, so it has to be used before the release that
        // follows.
        if (g_variant_lookup(datos, "desktop-startup-id", "&s", &id) && id)
            if (auto* v = buscar_ventana(e.cfg.principal.etiqueta)) gtk_window_set_startup_id(v->ventana, id);
        g_variant_unref(datos);
    }
    // Can be null if the launching process did not send its folder; then no folder is passed on.
    const gchar* cwd = g_application_command_line_get_cwd(cl);
    manejar_segunda_instancia(args, cwd ? std::optional<std::string>(cwd) : std::nullopt);
    return 0;
}

// Icono de las ventanas: el SVG guardado en el ejecutable; si no se puede leer, el del tema.
void poner_icono() {
    auto svg = icono_svg();
    auto* cargador = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    GdkPixbuf* imagen = nullptr;
    if (cargador) {
        // The size is set before writing, so the SVG is rasterised at 128 × 128 instead of being
        // rescaled later.
        gdk_pixbuf_loader_set_size(cargador, 128, 128);
        // A loader must be closed before it is released, so the failure branch closes it too. The
        // image is taken after a successful close, when it is complete.
        if (gdk_pixbuf_loader_write(cargador, reinterpret_cast<const guchar*>(svg.data()), svg.size(), nullptr) &&
            gdk_pixbuf_loader_close(cargador, nullptr))
            imagen = gdk_pixbuf_loader_get_pixbuf(cargador);
        else
            gdk_pixbuf_loader_close(cargador, nullptr);
    }
    if (imagen)
        gtk_window_set_default_icon(imagen);
    else
        gtk_window_set_default_icon_name(estado().cfg.identificador.c_str());
    // The image belongs to the loader; the default icon holds its own reference, so the loader can
    // go now.
    if (cargador) g_object_unref(cargador);
}

// The startup signal comes before command-line, so the icon, the context and its schemes are ready
// when al_linea_de_ordenes creates the first window.
void al_iniciar(GApplication*, gpointer) {
    poner_icono();
    preparar_contexto();
    instalar_dialogo_impresora();
    instalar_dialogo_pin();
}

// The result is the error message, so an empty one means success.
std::optional<std::string> lanzar_url(const std::string& url) {
    GError* err = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) return std::nullopt;
    std::string t = err ? err->message : "no se pudo abrir la dirección";
    if (err) g_error_free(err);
    return t;
}

// Ajustes del actualizador desde la configuración. En una sesión de automatización, un
// archivo JSON en BREVIAN_PRUEBA_ACTUALIZADOR cambia los puntos, la clave, las autoridades
// TLS y el árbol de instalación.
void configurar_actualizador(const ContextoGenerado& cfg, bool automatizacion) {
    actualizar::AjustesActualizador a;
    if (!cfg.actualizador.punto.empty()) a.puntos = {cfg.actualizador.punto};
    a.clave_publica = cfg.actualizador.clave_publica;
    a.version_firmada = cfg.actualizador.version_firmada;
    if (const char* f = std::getenv("BREVIAN_PRUEBA_ACTUALIZADOR"); automatizacion && f && *f) {
        std::ifstream entrada(f);
        // Parsing with exceptions off turns a missing or malformed file into a value that is not
        // an object, and the built-in settings stay as they are.
        auto j = Json::parse(entrada, nullptr, false);
        if (j.is_object()) {
            if (auto it = j.find("puntos"); it != j.end() && it->is_array()) a.puntos = it->get<std::vector<std::string>>();
            a.clave_publica = j.value("clave_publica", a.clave_publica);
            a.ca = j.value("ca", std::string());
            a.raiz = j.value("raiz", std::string());
            a.exigir_arbol = j.value("exigir_arbol", true);
        }
    }
    actualizar::fijar_ajustes(std::move(a));
    // Events may come from other threads, so the name and payload are copied into the closure and
    // sent from the main thread.
    auto a_las_ventanas = [](const std::string& nombre, const Json& carga) {
        en_hilo_principal([nombre, carga] { emitir_a_todas(nombre, carga); });
    };
    actualizar::fijar_emisor_eventos(a_las_ventanas);
    app::fijar_emisor_eventos(a_las_ventanas);
}

}  // namespace

int run(int argc, char** argv) {
    app::marcar_instante_arranque();
    // GTK pondría la configuración regional del entorno entera, coma decimal incluida.
    gtk_disable_setlocale();
    app::fijar_configuracion_regional();
    app::mensajes_en_espanol();
    // Done before iniciar_hilo_motor, so the engine thread, which loads PDFium, starts with the
    // companion pieces already published.
    publicar_piezas();
    // Lo que dejaron en la carpeta temporal los OCR de procesos nuestros matados.
    (void)motor::ocr::limpiar_carpetas_ocr();
    iniciar_hilo_motor();

    auto& e = estado();
    // Read before GApplication sees the arguments, because the updater, the web context and the
    // windows all consult this flag while being set up.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--automation") == 0) e.automatizacion = true;
    e.cfg = contexto_en_hilo();
    app::fijar_lanzador_url(lanzar_url);
    configurar_actualizador(e.cfg, e.automatizacion);

    // Sin bus de sesión no hay instancia única, pero la aplicación arranca igual.
    auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
    // The connection is opened just to find out whether there is a bus, and is released at once.
    // Without one, each launch runs as an independent instance.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))
        g_object_unref(bus);
    else
        flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
    e.app = gtk_application_new(e.cfg.identificador.c_str(), flags);
    if (!e.app) {
        std::cerr << "error al iniciar Brevian: identificador de aplicación no válido\n";
        return 101;
    }
    g_set_prgname(e.cfg.identificador.c_str());
    g_set_application_name(e.cfg.nombre.c_str());
    g_signal_connect(e.app, "startup", G_CALLBACK(al_iniciar), nullptr);
    g_signal_connect(e.app, "command-line", G_CALLBACK(al_linea_de_ordenes), nullptr);
    int r = g_application_run(G_APPLICATION(e.app), argc, argv);
    // The loop has ended, so erasures queued by al_destruir may not have run; this frees whatever
    // remains while the application object still exists.
    e.ventanas.clear();
    g_object_unref(e.app);
    // El hilo del motor acaba antes de salir: la limpieza de las bibliotecas (OpenSSL) al
    // salir no debe liberar nada suyo mientras aún corre.
    if (const app::HiloMotor* m = app::hilo_motor()) m->detener();
    return r;
}

}  // namespace brevian::plataforma
