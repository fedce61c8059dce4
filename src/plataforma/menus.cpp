// Menú de la aplicación: la barra de menús de la ventana principal y el menú emergente del
// botón «Menú», construidos desde el árbol que manda la página. Elegir una entrada avisa a la
// página con «menu-accion»; cortar, copiar, pegar, minimizar y maximizar los hace la ventana.
// Los aceleradores solo se muestran: las teclas llegan antes a la página, que decide (en un
// campo de texto, Ctrl+Z o Inicio son del campo).
#include <string>

#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace {

constexpr const char* kId = "brevian-id";
constexpr const char* kVentana = "brevian-ventana";
constexpr const char* kPapel = "brevian-papel";

std::string texto(const Json& j, const char* k) {
    return j.is_object() && j.contains(k) && j[k].is_string() ? j[k].get<std::string>() : std::string();
}

bool logico(const Json& j, const char* k, bool d) {
    return j.is_object() && j.contains(k) && j[k].is_boolean() ? j[k].get<bool>() : d;
}

Ventana* ventana_de(GObject* o) {
    auto* etq = static_cast<const char*>(g_object_get_data(o, kVentana));
    return etq ? buscar_ventana(etq) : nullptr;
}

void marcar(GtkWidget* w, const std::string& clave, const std::string& valor, const std::string& etiqueta) {
    g_object_set_data_full(G_OBJECT(w), clave.c_str(), g_strdup(valor.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(w), kVentana, g_strdup(etiqueta.c_str()), g_free);
}

// Marca solo el tema elegido (un clic sobre el ya marcado lo desmarcaría).
void marcar_temas(Ventana& v, const std::string& elegido) {
    v.menu_callado = true;
    for (auto& [id, w] : v.entradas_menu)
        if (id.starts_with("tema-") && GTK_IS_CHECK_MENU_ITEM(w))
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), id == elegido);
    v.menu_callado = false;
}

void al_activar(GtkMenuItem* item, gpointer) {
    Ventana* v = ventana_de(G_OBJECT(item));
    auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kId));
    if (!v || !id || v->menu_callado) return;
    std::string elegido = id;
    if (elegido.starts_with("tema-") && GTK_IS_CHECK_MENU_ITEM(item)) marcar_temas(*v, elegido);
    emitir(*v, "menu-accion", Json{{"id", elegido}});
}

void al_activar_nativo(GtkMenuItem* item, gpointer) {
    Ventana* v = ventana_de(G_OBJECT(item));
    auto* p = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kPapel));
    if (!v || !p || !v->vista) return;
    std::string papel = p;
    if (papel == "cut") webkit_web_view_execute_editing_command(v->vista, WEBKIT_EDITING_COMMAND_CUT);
    else if (papel == "copy") webkit_web_view_execute_editing_command(v->vista, WEBKIT_EDITING_COMMAND_COPY);
    else if (papel == "paste") webkit_web_view_execute_editing_command(v->vista, WEBKIT_EDITING_COMMAND_PASTE);
    else if (papel == "minimize") gtk_window_iconify(v->ventana);
    else if (papel == "maximize") {
        if (gtk_window_is_maximized(v->ventana))
            gtk_window_unmaximize(v->ventana);
        else
            gtk_window_maximize(v->ventana);
    }
}

// Atajos de las entradas nativas, solo para mostrarlos.
const char* atajo_nativo(const std::string& papel) {
    if (papel == "cut") return "<Control>x";
    if (papel == "copy") return "<Control>c";
    if (papel == "paste") return "<Control>v";
    return nullptr;
}

void mostrar_atajo(GtkWidget* item, const std::string& atajo) {
    if (atajo.empty()) return;
    guint tecla = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(atajo.c_str(), &tecla, &mods);
    GtkWidget* hijo = gtk_bin_get_child(GTK_BIN(item));
    if (tecla && GTK_IS_ACCEL_LABEL(hijo)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(hijo), tecla, mods);
}

// Llena un menú (o la barra) con las entradas; `indice` recoge las entradas con id.
void llenar(GtkMenuShell* menu, const Json& entradas, Ventana& v, std::map<std::string, GtkWidget*>* indice) {
    if (!entradas.is_array()) return;
    for (const auto& x : entradas) {
        std::string tipo = texto(x, "tipo"), id = texto(x, "id");
        GtkWidget* w = nullptr;
        if (tipo == "sep") {
            w = gtk_separator_menu_item_new();
        } else if (tipo == "nativo") {
            std::string papel = texto(x, "papel");
            w = gtk_menu_item_new_with_label(texto(x, "texto").c_str());
            marcar(w, kPapel, papel, v.etiqueta);
            if (const char* a = atajo_nativo(papel)) mostrar_atajo(w, a);
            g_signal_connect(w, "activate", G_CALLBACK(al_activar_nativo), nullptr);
        } else if (tipo == "sub") {
            w = gtk_menu_item_new_with_label(texto(x, "texto").c_str());
            GtkWidget* sub = gtk_menu_new();
            llenar(GTK_MENU_SHELL(sub), x.contains("entradas") ? x["entradas"] : Json(), v, indice);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
            if (!id.empty()) gtk_widget_set_name(w, id.c_str());
        } else if (tipo == "tema") {
            w = gtk_check_menu_item_new_with_label(texto(x, "texto").c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), logico(x, "marcado", false));
            marcar(w, kId, id, v.etiqueta);
            g_signal_connect(w, "activate", G_CALLBACK(al_activar), nullptr);
        } else if (tipo == "orden") {
            // Con «marcado», una entrada de una lista con la actual señalada (las pestañas).
            if (x.is_object() && x.contains("marcado")) {
                w = gtk_check_menu_item_new_with_label(texto(x, "texto").c_str());
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(w), TRUE);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), logico(x, "marcado", false));
            } else {
                w = gtk_menu_item_new_with_label(texto(x, "texto").c_str());
            }
            mostrar_atajo(w, texto(x, "atajo"));
            gtk_widget_set_sensitive(w, logico(x, "activo", true));
            marcar(w, kId, id, v.etiqueta);
            g_signal_connect(w, "activate", G_CALLBACK(al_activar), nullptr);
        } else {
            continue;
        }
        if (indice && !id.empty() && tipo != "sub") (*indice)[id] = w;
        gtk_menu_shell_append(menu, w);
    }
}

gboolean destruir_emergente(gpointer m) {
    gtk_widget_destroy(GTK_WIDGET(m));
    g_object_unref(m);
    return G_SOURCE_REMOVE;
}

// El menú emergente se destruye después de que la entrada elegida se haya activado.
void al_cerrar_emergente(GtkMenuShell* m, gpointer) { g_idle_add(destruir_emergente, m); }

// Aplica {id: bool} a las entradas de la barra.
template <typename F>
void por_id(Ventana& v, const Json& args, F f) {
    if (!args.is_object() || !args.contains("estados") || !args["estados"].is_object()) return;
    for (const auto& [id, valor] : args["estados"].items()) {
        auto it = v.entradas_menu.find(id);
        if (it != v.entradas_menu.end() && valor.is_boolean()) f(it->second, valor.template get<bool>());
    }
}

}  // namespace

void orden_menu(Ventana& v, const std::string& orden, const Json& args, RespuestaPuente r) {
    if (!v.ventana || !v.caja) return r(false, "la ventana ya no existe");
    Json items = args.is_object() && args.contains("items") ? args["items"] : Json::array();
    if (orden == "set_as_app_menu") {
        // La barra se queda (la vista no cambia de tamaño); solo se cambian sus menús.
        v.entradas_menu.clear();
        bool nueva = false;
        if (v.barra_menu) {
            gtk_container_foreach(GTK_CONTAINER(v.barra_menu), [](GtkWidget* w, gpointer) { gtk_widget_destroy(w); }, nullptr);
        } else {
            v.barra_menu = gtk_menu_bar_new();
            gtk_box_pack_start(GTK_BOX(v.caja), v.barra_menu, FALSE, FALSE, 0);
            gtk_box_reorder_child(GTK_BOX(v.caja), v.barra_menu, 0);
            nueva = true;
        }
        llenar(GTK_MENU_SHELL(v.barra_menu), items, v, &v.entradas_menu);
        gtk_widget_show_all(v.barra_menu);
        // La primera barra no le quita sitio a la vista: la ventana crece lo que ella ocupa
        // (si no, el tamaño de la vista dependía de si la barra llegaba antes o después de
        // que el gestor de ventanas diera su tamaño a la ventana).
        if (nueva && !gtk_window_is_maximized(v.ventana)) {
            int ancho = 0, alto = 0, minimo = 0, natural = 0;
            gtk_window_get_size(v.ventana, &ancho, &alto);
            gtk_widget_get_preferred_height(v.barra_menu, &minimo, &natural);
            gtk_window_resize(v.ventana, ancho, alto + natural);
        }
        return r(true, nullptr);
    }
    if (orden == "set_enabled") {
        por_id(v, args, [](GtkWidget* w, bool si) { gtk_widget_set_sensitive(w, si); });
        return r(true, nullptr);
    }
    if (orden == "set_checked") {
        v.menu_callado = true;
        por_id(v, args, [](GtkWidget* w, bool si) {
            if (GTK_IS_CHECK_MENU_ITEM(w)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), si);
        });
        v.menu_callado = false;
        return r(true, nullptr);
    }
    if (orden == "items") {
        // Estado de las entradas con id de la barra: {id: {texto, activo, marcado?}}.
        Json lista = Json::object();
        for (auto& [id, w] : v.entradas_menu) {
            Json e{{"texto", gtk_menu_item_get_label(GTK_MENU_ITEM(w))}, {"activo", gtk_widget_get_sensitive(w) != 0}};
            if (GTK_IS_CHECK_MENU_ITEM(w)) e["marcado"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) != 0;
            lista[id] = std::move(e);
        }
        return r(true, lista);
    }
    if (orden == "popup") {
        GdkWindow* gw = v.vista ? gtk_widget_get_window(GTK_WIDGET(v.vista)) : nullptr;
        if (!gw) return r(false, "la ventana aún no se ve");
        GtkWidget* menu = gtk_menu_new();
        g_object_ref_sink(menu);
        llenar(GTK_MENU_SHELL(menu), items, v, nullptr);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(v.vista), nullptr);
        gtk_widget_show_all(menu);
        g_signal_connect(menu, "deactivate", G_CALLBACK(al_cerrar_emergente), nullptr);
        auto num = [&](const char* k) {
            return args.is_object() && args.contains(k) && args[k].is_number() ? args[k].get<int>() : 0;
        };
        GdkRectangle rect{num("x"), num("y"), 1, 1};
        gtk_menu_popup_at_rect(GTK_MENU(menu), gw, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
        return r(true, nullptr);
    }
    r(false, "orden no disponible en esta plataforma: plugin:menu|" + orden);
}

}  // namespace brevian::plataforma
