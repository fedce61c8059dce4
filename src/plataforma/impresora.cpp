// Diálogo de propiedades de una impresora: copias, caras, color y bandeja, sobre lo que la
// impresora sabe hacer. Modal y encima de la ventana principal.
#include <future>

#include "motor/impresion/impresoras.hpp"
#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace mi = motor::impresion;

namespace {

// Returns null if no window is marked as principal; GTK then creates the dialog without a parent.
GtkWindow* ventana_principal() {
    for (auto& [_, v] : estado().ventanas)
        if (v->principal) return v->ventana;
    return nullptr;
}

// Each option is a pair of id and visible text. The id is what gets compared and returned, so the
// visible text can change without affecting the settings.
GtkWidget* lista(const std::vector<std::pair<std::string, std::string>>& opciones, const std::string& elegida) {
    GtkWidget* c = gtk_combo_box_text_new();
    for (const auto& [id, texto] : opciones) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c), id.c_str(), texto.c_str());
    // If the chosen id is not in the list, for example a tray this printer doesn't offer, the
    // first option is selected instead of leaving the box blank.
    if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(c), elegida.c_str())) gtk_combo_box_set_active(GTK_COMBO_BOX(c), 0);
    return c;
}

void fila(GtkGrid* g, int n, const char* etiqueta, GtkWidget* control) {
    GtkWidget* e = gtk_label_new(etiqueta);
    gtk_widget_set_halign(e, GTK_ALIGN_START);
    gtk_grid_attach(g, e, 0, n, 1, 1);
    gtk_widget_set_hexpand(control, TRUE);
    gtk_grid_attach(g, control, 1, n, 1, 1);
}

// Builds the dialog, waits for the answer and reads the controls before destroying them. A control
// the printer has no use for stays null, and its setting is then returned without a value.
mi::Dialogo mostrar(const std::string& nombre, const mi::Capacidades& caps, const mi::Ajustes& a) {
    std::string titulo = "Propiedades de «" + nombre + "»";
    GtkWidget* d = gtk_dialog_new_with_buttons(titulo.c_str(), ventana_principal(),
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               "Cancelar", GTK_RESPONSE_CANCEL, "Aceptar", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    GtkWidget* rejilla = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(rejilla), 8);
    gtk_grid_set_column_spacing(GTK_GRID(rejilla), 12);
    gtk_container_set_border_width(GTK_CONTAINER(rejilla), 12);
    // The row number advances only when a row is added, so there are no gaps: without double-sided
    // printing, color takes row 1, right after copies.
    int n = 0;
    // De 1 a 999, las que admite el envío: si la cola no hace tantas copias ella misma, el
    // programa repite las hojas (caps.copias_max no es un tope para el usuario).
    GtkWidget* copias = gtk_spin_button_new_with_range(1, mi::kMaxCopias, 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(copias), a.copias.value_or(1));
    fila(GTK_GRID(rejilla), n++, "Copias", copias);
    GtkWidget* caras = nullptr;
    if (caps.doble_cara) {
        caras = lista({{"una", "Una cara"}, {"larga", "Por el borde largo"}, {"corta", "Por el borde corto"}},
                      a.caras.value_or("una"));
        fila(GTK_GRID(rejilla), n++, "Doble cara", caras);
    }
    GtkWidget* color = nullptr;
    if (caps.color) {
        color = lista({{"color", "Color"}, {"grises", "Escala de grises"}}, a.color.value_or(true) ? "color" : "grises");
        fila(GTK_GRID(rejilla), n++, "Color", color);
    }
    GtkWidget* bandeja = nullptr;
    if (!caps.bandejas.empty()) {
        // The empty id stands for automatic. On accepting, the id lambda turns it into nullopt, so
        // no tray is fixed.
        std::vector<std::pair<std::string, std::string>> b{{"", "Automática"}};
        for (const auto& x : caps.bandejas) b.emplace_back(x.id, x.nombre);
        bandeja = lista(b, a.bandeja.value_or(""));
        fila(GTK_GRID(rejilla), n++, "Bandeja", bandeja);
    }
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(d))), rejilla);
    gtk_widget_show_all(d);

    mi::Dialogo r;
    // gtk_dialog_run keeps processing events in a nested loop until there is an answer. Anything
    // other than accepting returns r as it was created, with no settings read.
    if (gtk_dialog_run(GTK_DIALOG(d)) == GTK_RESPONSE_OK) {
        r.aceptado = true;
        r.ajustes.copias = static_cast<uint32_t>(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(copias)));
        auto id = [](GtkWidget* w) -> std::optional<std::string> {
            // The text belongs to the combo box, so it is copied into a std::string before the
            // dialog is destroyed.
            const char* s = w ? gtk_combo_box_get_active_id(GTK_COMBO_BOX(w)) : nullptr;
            return s && *s ? std::optional<std::string>(s) : std::nullopt;
        };
        r.ajustes.caras = id(caras);
        // Assigned only if the color list was shown; otherwise "no color choice" would be confused
        // with grayscale, which is false here.
        if (color) r.ajustes.color = id(color) == "color";
        r.ajustes.bandeja = id(bandeja);
    }
    gtk_widget_destroy(d);
    return r;
}

}  // namespace

void instalar_dialogo_impresora() {
    // The presenter must be called from a thread other than GTK's: it queues the dialog there and
    // blocks on the future. On the main thread it would wait for a task that can't start until it
    // returns. The task carries its own copies of the name, capabilities and settings.
    mi::fijar_presentador([](std::string_view nombre, const mi::Capacidades& caps,
                             const mi::Ajustes& a) -> Resultado<mi::Dialogo> {
        auto p = std::make_shared<std::promise<mi::Dialogo>>();
        auto f = p->get_future();
        en_hilo_principal([p, nombre = std::string(nombre), caps, a] { p->set_value(mostrar(nombre, caps, a)); });
        return f.get();
    });
}

}  // namespace brevian::plataforma
