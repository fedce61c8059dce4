// Estado compartido de la capa de escritorio (solo se toca en el hilo principal de GTK).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "src/plataforma/configuracion.hpp"

namespace brevian::plataforma {

using Json = nlohmann::ordered_json;

struct Ventana {
    std::string etiqueta;
    bool principal = false;
    GtkWindow* ventana = nullptr;
    WebKitWebView* vista = nullptr;
    WebKitUserContentManager* contenido = nullptr;
    std::map<std::string, std::map<long, bool>> escuchas;  // evento → ids
    long siguiente_escucha = 1;
    bool cerrar_ya = false;
    bool soltando = false;     // esperando los datos de un arrastre de archivos
    bool arrastrando = false;  // hay archivos arrastrados sobre la ventana
    bool salida_pendiente = false;
    guint vigia_arrastre = 0;  // temporizador que da por acabado un arrastre sin salida
    GtkWidget* caja = nullptr;        // la barra de menús (si la hay) y la vista
    GtkWidget* barra_menu = nullptr;
    std::map<std::string, GtkWidget*> entradas_menu;  // id → entrada de la barra de menús
    bool menu_callado = false;  // cambios hechos por la propia capa: no se avisa a la página
    std::string solo_bajo;     // si no está vacía, la vista solo navega a rutas que empiezan así

    Ventana() = default;
    Ventana(const Ventana&) = delete;
    Ventana& operator=(const Ventana&) = delete;
    ~Ventana() {
        if (contenido) g_object_unref(contenido);
    }
};

struct Estado {
    GtkApplication* app = nullptr;
    WebKitWebContext* contexto = nullptr;
    bool automatizacion = false;
    ContextoGenerado cfg;
    std::map<std::string, std::unique_ptr<Ventana>> ventanas;
};

Estado& estado();

// Ejecuta f en el hilo principal, más tarde (se puede llamar desde cualquier hilo).
void en_hilo_principal(std::move_only_function<void()> f);

Ventana* buscar_ventana(const std::string& etiqueta);
struct OpcionesVentana {
    bool puente = true;      // sin él, la página no tiene ningún canal con el proceso
    std::string solo_bajo;   // ruta de la interfaz fuera de la que no se navega
    bool centrada = false;
};
Ventana* crear_ventana(const std::string& etiqueta, bool principal, const std::string& url,
                       const std::string& titulo, int ancho, int alto, int ancho_min, int alto_min,
                       const OpcionesVentana& op = {});
void presentar(Ventana& v);

// Entrega un evento a la página de una ventana.
void emitir(Ventana& v, const std::string& nombre, const Json& carga);
// A todas las ventanas.
void emitir_a_todas(const std::string& nombre, const Json& carga);

// Instala el canal de órdenes en el gestor de contenidos de una ventana.
void instalar_puente(Ventana& v);

// Órdenes del marco: contesta por r.
using RespuestaPuente = std::move_only_function<void(bool ok, Json valor_o_error)>;
void orden_marco(Ventana& v, const std::string& modulo, const std::string& orden, const Json& args,
                 RespuestaPuente r);
void dialogo(Ventana& v, const std::string& orden, const Json& args, RespuestaPuente r);
// Barra de menús y menú emergente (menus.cpp).
void orden_menu(Ventana& v, const std::string& orden, const Json& args, RespuestaPuente r);

// Pone el diálogo de propiedades de impresora (impresora.cpp).
void instalar_dialogo_impresora();
// Pone el diálogo del PIN del almacén de certificados (pin.cpp).
void instalar_dialogo_pin();

// JSON como texto que no falla con UTF-8 inválido.
std::string json_texto(const Json& j);

}  // namespace brevian::plataforma
