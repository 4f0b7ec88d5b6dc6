// The state behind the shell's handles in the GTK implementation. Everything
// that touches a GTK or WebKit object lives on the main thread; other threads
// read only what is atomic, and reach the rest by queuing a request to the
// main thread (hilo_principal.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_configuration.hpp"
#include "shell/shell.hpp"

namespace shell::gtk {
class Respuesta;
class ElementoSni;
}  // namespace shell::gtk

namespace shell::detail {

struct WindowState;
struct TrayState;

struct AppState {
    // The thread that called run_app; every GTK call happens there.
    std::thread::id hilo_principal;
    // Set once the event loop has ended: nothing queued afterwards is served.
    std::atomic<bool> terminado{false};
    std::atomic<int> codigo_salida{0};

    AppBuilder builder;
    std::unique_ptr<tembrel::config::AppConfiguration> configuracion;
    // The key placed into this run's script bundle; calls without it are dropped.
    std::string clave_llamada;
    // The script bundle with the key in place.
    std::string marco;

    // Main thread only.
    WebKitWebContext* contexto = nullptr;
    WebKitWebsiteDataManager* datos = nullptr;
    // The first web view: every later one is related to it, so that all the
    // pages share one web process (see contexto_web.cpp).
    WebKitWebView* primera_vista = nullptr;
    // The web process ended and the views are to be made again (ventana.cpp);
    // ends in a row with no page loaded in between.
    bool relanzamiento_pendiente = false;
    int caidas_seguidas = 0;
    std::vector<std::shared_ptr<WindowState>> ventanas;  // creation order
    std::vector<std::shared_ptr<TrayState>> bandejas;
    GMainLoop* bucle = nullptr;
    // A weak reference to itself, for the handles the shell gives out.
    std::weak_ptr<AppState> yo;
};

struct WindowState {
    std::string label;
    tembrel::config::WindowDefinition definicion;
    std::weak_ptr<AppState> app;

    // Main thread only; null once the window is destroyed.
    GtkWindow* ventana = nullptr;
    WebKitWebView* vista = nullptr;
    WebKitUserContentManager* contenido = nullptr;

    // The real outer rectangle in logical pixels, as the window system last
    // reported it through configure events (valid only after the first one).
    bool configurada = false;
    int x = 0, y = 0, ancho = 0, alto = 0;
    // The last position asked for, used until the first configure event.
    std::optional<std::pair<int, int>> posicion_pedida;
    bool visible = false;
    // The last button press on the web view, for start_dragging.
    guint boton = 0;
    guint32 tiempo_boton = 0;
    double raiz_x = 0, raiz_y = 0;
    // The address of the page the view last committed to: the calling page's
    // origin. Not webkit_web_view_get_uri, which already names the target of
    // a navigation that has only started, while the old page still runs.
    std::string direccion;
    // Whether the window has been shown once (its first show activates it).
    bool mostrada = false;
    bool activar_al_mapear = false;
    std::weak_ptr<WindowState> yo;

    bool existe() const { return ventana != nullptr; }
};

struct InvocationState {
    std::weak_ptr<AppState> app;
    std::unique_ptr<gtk::Respuesta> respuesta;  // answered at most once
    InvocationState();
    ~InvocationState();
};

struct MenuItemState {
    std::string id;
    std::string texto;
    bool activo = true;
    std::optional<std::string> atajo;
};

struct MenuState {
    std::vector<std::shared_ptr<MenuItemState>> items;
};

struct TrayState {
    std::string id;
    std::weak_ptr<AppState> app;
    TrayBuilder descripcion;
    GtkStatusIcon* icono = nullptr;
    GtkWidget* menu = nullptr;
    // The previous press, to tell the second press of a double click.
    guint ultimo_boton = 0;
    guint32 ultimo_tiempo = 0;
    double ultimo_x = 0, ultimo_y = 0;
    bool tras_doble = false;
    // The same icon over StatusNotifierItem, for panels without XEmbed.
    std::shared_ptr<gtk::ElementoSni> sni;
    std::weak_ptr<TrayState> yo;
};

}  // namespace shell::detail
