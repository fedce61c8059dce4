// Diálogo del PIN de los dispositivos del almacén de certificados: modal sobre la ventana
// principal; el hilo que firma espera la respuesta.
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "motor/firma/almacen.hpp"
#include "src/plataforma/interno.hpp"

namespace brevian::plataforma {

namespace {

using Promesa = std::promise<std::optional<std::string>>;

struct DialogoPin {
    std::shared_ptr<Promesa> promesa;
    GtkEntry* entrada = nullptr;
    bool respondido = false;
};

void al_responder_pin(GtkDialog* d, gint respuesta, gpointer datos) {
    auto* p = static_cast<DialogoPin*>(datos);
    std::optional<std::string> pin;
    if (respuesta == GTK_RESPONSE_OK) pin = gtk_entry_get_text(p->entrada);
    // Lo escrito no se queda en la entrada.
    gtk_entry_set_text(p->entrada, "");
    p->promesa->set_value(std::move(pin));
    p->respondido = true;
    gtk_widget_destroy(GTK_WIDGET(d));
}

// Destruido sin respuesta (se cerró la ventana o la aplicación) cuenta como cancelado: el
// hilo que firma no se queda esperando y la aplicación puede salir.
void al_destruir_pin(GtkWidget*, gpointer datos) {
    auto* p = static_cast<DialogoPin*>(datos);
    if (!p->respondido) p->promesa->set_value(std::nullopt);
    delete p;
}

GtkWindow* ventana_principal() {
    for (auto& [_, v] : estado().ventanas)
        if (v->principal) return v->ventana;
    return nullptr;
}

void mostrar_dialogo_pin(std::shared_ptr<Promesa> promesa, const std::string& token, bool reintento) {
    GtkWindow* padre = ventana_principal();
    GtkWidget* d = gtk_dialog_new_with_buttons("PIN del certificado", padre,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               "_Cancelar", GTK_RESPONSE_CANCEL, "_Firmar", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
    GtkWidget* caja = gtk_dialog_get_content_area(GTK_DIALOG(d));
    gtk_container_set_border_width(GTK_CONTAINER(caja), 12);
    gtk_box_set_spacing(GTK_BOX(caja), 8);
    std::string texto = "Escribe el PIN de «" + token + "» para firmar con su certificado.";
    GtkWidget* etiqueta = gtk_label_new(texto.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(etiqueta), TRUE);
    gtk_label_set_xalign(GTK_LABEL(etiqueta), 0);
    gtk_box_pack_start(GTK_BOX(caja), etiqueta, FALSE, FALSE, 0);
    if (reintento) {
        GtkWidget* aviso = gtk_label_new("El PIN no es correcto. Vuelve a escribirlo.");
        gtk_label_set_xalign(GTK_LABEL(aviso), 0);
        gtk_box_pack_start(GTK_BOX(caja), aviso, FALSE, FALSE, 0);
    }
    GtkWidget* entrada = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entrada), FALSE);
    gtk_entry_set_input_purpose(GTK_ENTRY(entrada), GTK_INPUT_PURPOSE_PIN);
    gtk_entry_set_activates_default(GTK_ENTRY(entrada), TRUE);
    gtk_box_pack_start(GTK_BOX(caja), entrada, FALSE, FALSE, 0);
    auto* datos = new DialogoPin{std::move(promesa), GTK_ENTRY(entrada)};
    g_signal_connect(d, "response", G_CALLBACK(al_responder_pin), datos);
    g_signal_connect(d, "destroy", G_CALLBACK(al_destruir_pin), datos);
    gtk_widget_show_all(d);
    gtk_widget_grab_focus(entrada);
}

// En el hilo que firma: pide en el principal y espera. Si el diálogo no llega a mostrarse
// (la aplicación se cierra), cuenta como cancelado.
std::optional<std::string> pedir_pin_gtk(const std::string& token, bool reintento) {
    auto promesa = std::make_shared<Promesa>();
    auto futuro = promesa->get_future();
    en_hilo_principal([promesa = std::move(promesa), token, reintento]() mutable {
        mostrar_dialogo_pin(std::move(promesa), token, reintento);
    });
    try {
        return futuro.get();
    } catch (const std::future_error&) {
        return std::nullopt;
    }
}

}  // namespace

void instalar_dialogo_pin() { firma::fijar_pedir_pin(pedir_pin_gtk); }

}  // namespace brevian::plataforma
