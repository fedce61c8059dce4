// Diálogos nativos: abrir, guardar y mensaje.
#include <filesystem>

#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace fs = std::filesystem;

namespace {

// Returns the default when the arguments are not an object, the key is missing or its value is not
// a string. The contains check must come before the indexing, since reading a missing key from a
// const JSON object is undefined.
std::string cadena(const Json& a, const char* k, std::string d = "") {
    return a.is_object() && a.contains(k) && a[k].is_string() ? a[k].get<std::string>() : d;
}
// A missing key or a non-boolean value counts as false, so the text "true" does not switch an
// option on.
bool logico(const Json& a, const char* k) { return a.is_object() && a.contains(k) && a[k].is_boolean() && a[k].get<bool>(); }

// "pdf" → "*.[pP][dD][fF]": las extensiones no distinguen mayúsculas.
std::string patron(const std::string& ext) {
    std::string p = "*.";
    // The unsigned type matters: std::isalpha is undefined for negative values, which bytes of
    // accented letters could give as plain char. Digits pass unchanged, so "mp3" gives
    // "*.[mM][pP]3".
    for (unsigned char c : ext) {
        if (std::isalpha(c)) {
            p += '[';
            p += static_cast<char>(std::tolower(c));
            p += static_cast<char>(std::toupper(c));
            p += ']';
        } else if (c == '*' || c == '?' || c == '[' || c == ']') {
            // Glob characters inside an extension become "?", which matches any one character, so
            // they cannot open a set or widen the pattern to any length.
            p += '?';
        } else {
            p += static_cast<char>(c);
        }
    }
    return p;
}

// Malformed filters are skipped one by one instead of failing the whole dialog. The chooser takes
// over the floating reference of each filter, so nothing is released here.
void poner_filtros(GtkFileChooser* fc, const Json& args) {
    if (!args.is_object() || !args.contains("filters") || !args["filters"].is_array()) return;
    for (auto& f : args["filters"]) {
        if (!f.is_object()) continue;
        auto* filtro = gtk_file_filter_new();
        gtk_file_filter_set_name(filtro, cadena(f, "name", "Archivos").c_str());
        if (f.contains("extensions") && f["extensions"].is_array())
            for (auto& e : f["extensions"])
                if (e.is_string()) {
                    // A lone "*" must bypass patron, which would turn it into "*.?" and hide files
                    // without a one-character extension.
                    auto ext = e.get<std::string>();
                    gtk_file_filter_add_pattern(filtro, ext == "*" ? "*" : patron(ext).c_str());
                }
        gtk_file_chooser_add_filter(fc, filtro);
    }
}

// State that outlives dialogo_archivo until the user answers. It holds the reference to the native
// dialog, and al_responder_archivo releases both.
struct DialogoArchivo {
    GtkFileChooserNative* d;
    bool varios;
    RespuestaPuente r;
};

void al_responder_archivo(GtkNativeDialog* d, gint respuesta, gpointer datos) {
    auto* p = static_cast<DialogoArchivo*>(datos);
    // Stays null unless the user accepts, so cancelling is reported as a successful call with a
    // null result, not as an error.
    Json valor = nullptr;
    if (respuesta == GTK_RESPONSE_ACCEPT) {
        GSList* lista = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
        Json rutas = Json::array();
        for (GSList* l = lista; l; l = l->next) {
            // The JSON array copies the path, so GTK's string can be freed at once; the list nodes
            // are freed separately after the loop.
            rutas.push_back(static_cast<char*>(l->data));
            g_free(l->data);
        }
        g_slist_free(lista);
        // The shape of the result follows the request: an array when multiple selection was asked
        // for, even with one file, and otherwise a single string.
        if (p->varios)
            valor = rutas;
        else if (!rutas.empty())
            valor = rutas[0];
    }
    p->r(true, valor);
    g_object_unref(p->d);
    delete p;
}

void dialogo_archivo(Ventana& v, bool guardar, const Json& args, RespuestaPuente r) {
    // Folder and multiple selection apply to opening only; when saving, both options are ignored.
    bool carpeta = !guardar && logico(args, "directory");
    bool varios = !guardar && logico(args, "multiple");
    auto accion = guardar ? GTK_FILE_CHOOSER_ACTION_SAVE
                          : carpeta ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string titulo = cadena(args, "title", guardar ? "Guardar" : "Abrir");
    auto* d = gtk_file_chooser_native_new(titulo.c_str(), v.ventana, accion, guardar ? "_Guardar" : "_Abrir",
                                          "_Cancelar");
    auto* fc = GTK_FILE_CHOOSER(d);
    gtk_file_chooser_set_select_multiple(fc, varios);
    if (guardar) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
    if (!carpeta) poner_filtros(fc, args);
    if (auto inicial = cadena(args, "defaultPath"); !inicial.empty()) {
        std::error_code ec;
        fs::path p(inicial);
        // The error_code overload makes an unreadable or missing path count as "not a directory"
        // instead of throwing.
        if (fs::is_directory(p, ec)) {
            gtk_file_chooser_set_current_folder(fc, p.c_str());
        } else {
            // For "/tmp/informe.pdf" the dialog starts in /tmp and, when saving, suggests
            // "informe.pdf". A bare "informe.pdf" has no parent, so it starts in the home folder
            // with the same suggestion.
            if (p.has_parent_path() && fs::is_directory(p.parent_path(), ec))
                gtk_file_chooser_set_current_folder(fc, p.parent_path().c_str());
            else
                gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
            if (guardar && p.has_filename()) gtk_file_chooser_set_current_name(fc, p.filename().c_str());
        }
    } else {
        // Sin carpeta inicial GTK abre «Recientes» (vacío si no hay nada reciente; sin carpetas
        // que elegir y donde una ruta escrita no se acepta), o guarda donde se arrancó el
        // programa: se empieza en la carpeta personal.
        gtk_file_chooser_set_current_folder(fc, g_get_home_dir());
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    // The responder is moved to the heap because showing the dialog does not wait: this function
    // returns and the answer arrives later through the "response" signal.
    auto* datos = new DialogoArchivo{d, varios, std::move(r)};
    g_signal_connect(d, "response", G_CALLBACK(al_responder_archivo), datos);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
}

// Answers true for OK or Yes and false for anything else, including closing the window, which GTK
// reports as a different response code.
void al_responder_mensaje(GtkDialog* d, gint respuesta, gpointer datos) {
    auto* r = static_cast<RespuestaPuente*>(datos);
    (*r)(true, respuesta == GTK_RESPONSE_OK || respuesta == GTK_RESPONSE_YES);
    delete r;
    gtk_widget_destroy(GTK_WIDGET(d));
}

void dialogo_mensaje(Ventana& v, const Json& args, RespuestaPuente r) {
    std::string tipo = cadena(args, "kind", "info");
    auto t = tipo == "warning" ? GTK_MESSAGE_WARNING : tipo == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO;
    // The message goes through "%s" so that a percent sign in its text is not read as a printf
    // format.
    auto* d = gtk_message_dialog_new(v.ventana, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                     t, GTK_BUTTONS_NONE, "%s", cadena(args, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(d), cadena(args, "title", "Brevian").c_str());
    // Accepts either an object with custom labels or a preset name. A missing value becomes "Ok",
    // which matches no special case below and ends in the single "Aceptar" button.
    Json b = args.is_object() && args.contains("buttons") ? args["buttons"] : Json("Ok");
    if (b.is_object()) {
        // The cancel button appears only if the key is present; a value that is not a string still
        // adds it, labelled "Cancelar".
        if (b.contains("cancel")) gtk_dialog_add_button(GTK_DIALOG(d), cadena(b, "cancel", "Cancelar").c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(d), cadena(b, "ok", "Aceptar").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    } else if (b == "YesNo") {
        gtk_dialog_add_button(GTK_DIALOG(d), "No", GTK_RESPONSE_NO);
        gtk_dialog_add_button(GTK_DIALOG(d), "Sí", GTK_RESPONSE_YES);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_YES);
    } else {
        if (b == "OkCancel") gtk_dialog_add_button(GTK_DIALOG(d), "Cancelar", GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(d), "Aceptar", GTK_RESPONSE_OK);
        gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    }
    // The heap copy of the responder belongs to the signal handler, which deletes it after
    // answering.
    g_signal_connect(d, "response", G_CALLBACK(al_responder_mensaje), new RespuestaPuente(std::move(r)));
    gtk_widget_show_all(d);
}

}  // namespace

// Runs one of the three dialogs and hands the responder on to it. An unknown order is answered at
// once with an error, so the caller is not left waiting.
void dialogo(Ventana& v, const std::string& orden, const Json& args, RespuestaPuente r) {
    if (orden == "open") return dialogo_archivo(v, false, args, std::move(r));
    if (orden == "save") return dialogo_archivo(v, true, args, std::move(r));
    if (orden == "message") return dialogo_mensaje(v, args, std::move(r));
    r(false, "orden no disponible en esta plataforma: plugin:dialog|" + orden);
}

}  // namespace brevian::plataforma
