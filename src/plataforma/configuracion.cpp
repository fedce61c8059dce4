/*
 * Fills a plain struct with compiled-in values and, from it, builds the content security policy
 * text for a given page. contexto_generado returns a fresh value on each call, so callers share no
 * state. politica_para takes that value back as input: it appends a script-src directive to the
 * base policy, using the script hashes that the embedded assets supply for the path.
 */
#include "src/plataforma/configuracion.hpp"

#include "actualizaciones.hpp"
#include "src/plataforma/activos.hpp"

namespace brevian::plataforma {

namespace {

// Stores each order as "module|order", so "dialog" with "open" becomes "dialog|open". The prefix
// keeps apart equal names such as "menu|new" and "tray|new"; a repeated entry has no effect
// because the target is a set.
void anadir(std::set<std::string>& s, std::string_view modulo, std::initializer_list<const char*> ordenes) {
    for (auto o : ordenes) s.insert(std::string(modulo) + "|" + o);
}

}  // namespace

ContextoGenerado contexto_generado() {
    ContextoGenerado c;
    c.nombre = "Brevian";
    c.version = "1.26.1128";
    c.identificador = "org.astrel.brevian";
    c.paquete = "brevian";
    c.descripcion = "Brevian, editor PDF";
    c.autores = "ASTRELNET";
    // Positional initialisation: the numbers must follow the field order of ConfigVentana, so
    // 1440x900 is the initial size and 1024x640 the minimum.
    c.principal = {"main", "index.html", "Brevian", 1440, 900, 1024, 640, true};
    // Keep this text free of a trailing semicolon and of script-src: politica_para adds both, and
    // a browser ignores a second script-src in the same policy.
    c.politica =
        "default-src 'self'; img-src 'self' data: blob: brevian:; style-src 'self' 'unsafe-inline'; "
        "font-src 'self' data:; connect-src 'self' brevian:";
    c.actualizador = {kActualizacionesUrl, kActualizacionesClave, true};
    auto& p = c.permitidas;
    anadir(p, "app", {"bundle_type", "componentes", "identifier", "name", "register_listener", "remove_listener",
                      "set_app_theme", "supports_multiple_windows", "version", "framework_version"});
    anadir(p, "dialog", {"message", "open", "save"});
    anadir(p, "event", {"emit", "emit_to", "listen", "unlisten"});
    anadir(p, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
    anadir(p, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                       "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                       "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                       "set_checked", "set_enabled", "set_icon", "set_text", "text"});
    anadir(p, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                       "resolve_directory"});
    anadir(p, "resources", {"close"});
    anadir(p, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                       "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                       "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    anadir(p, "webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                          "webview_position", "webview_size"});
    anadir(p, "window", {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position",
                         "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                         "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                         "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                         "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                         "primary_monitor", "scale_factor", "scene_identifier", "set_focus", "set_title",
                         "start_dragging", "theme", "title", "unminimize"});
    return c;
}

// Global hashes come first, then those of this path, each preceded by a space as CSP source lists
// require. With neither present the result ends in "script-src 'self'", which blocks inline
// scripts.
std::string politica_para(const ContextoGenerado& c, std::string_view ruta) {
    std::string s = c.politica + "; script-src 'self'";
    if (auto g = hashes_globales(); !g.empty()) s += " " + std::string(g);
    if (auto h = hashes_pagina(ruta); !h.empty()) s += " " + std::string(h);
    return s;
}

}  // namespace brevian::plataforma
