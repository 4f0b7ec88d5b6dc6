// The tray icon on a desktop without an XEmbed tray host, and with one, on
// the real shell under Xvfb with a private session bus (con_pantalla.sh).
// This program is also the StatusNotifierWatcher and the panel: it owns the
// watcher's name on a connection of its own, and reads and clicks the item
// the way a panel does.
//
//   prueba_bandeja_sni sni       no XEmbed host: the item is registered and its menu exported
//   prueba_bandeja_sni xembed    an XEmbed host: the icon is embedded, nothing is registered
//   prueba_bandeja_sni bus_mudo  a session bus that never answers holds up nothing
//   prueba_bandeja_sni salir     "Salir" chosen over dbusmenu, five times: each call is
//                                answered, then the program ends with 0
#include <gtk/gtk.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bandeja_sni.hpp"
#include "config/app_configuration.hpp"
#include "escenario.hpp"
#include "estado.hpp"
#include "paginas.hpp"
#include "shell/shell.hpp"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using prueba::comprobar;
using prueba::esperar;
using prueba::fallar;

// ---- The watcher stand-in, on a connection of its own ----

constexpr const char* kVigilanteXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// The panel's own connection to the session bus, apart from the application's; llamar sends every
// panel call on it and the watcher's name is owned on it, so abrir_panel must run before either.
GDBusConnection* g_panel = nullptr;
// The ownership id from g_bus_own_name_on_connection, kept so escenario_sni can give the name up
// with g_bus_unown_name; 0 until poseer_vigilante runs.
guint g_nombre_vigilante = 0;
// Duplicates are kept, so an item that registers again after the watcher restarts makes the size
// 2; ronda reads back() as the newest registration.
std::vector<std::string> g_registrados;  // services, in order

// Answers method calls on the watcher object; only item registrations are recorded, and host
// registrations are just answered.
void al_llamar_vigilante(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                         const gchar* metodo, GVariant* parametros, GDBusMethodInvocation* llamada,
                         gpointer) {
    if (std::string(metodo) == "RegisterStatusNotifierItem") {
        const gchar* servicio = nullptr;
        // "&s" borrows the string from parametros, so it is copied into a std::string before the
        // call returns.
        g_variant_get(parametros, "(&s)", &servicio);
        g_registrados.emplace_back(servicio);
    }
    // Every call gets an empty reply, so the caller sees success instead of waiting for a timeout.
    g_dbus_method_invocation_return_value(llamada, nullptr);
}

// Serves the watcher's read-only properties, building a new value on each read.
GVariant* al_leer_vigilante(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* propiedad, GError**, gpointer) {
    const std::string p = propiedad;
    if (p == "RegisteredStatusNotifierItems") {
        std::vector<const gchar*> v;
        // The c_str pointers stay valid while g_registrados is untouched, and g_variant_new_strv
        // copies the strings, so v can go when this returns.
        for (const auto& s : g_registrados) v.push_back(s.c_str());
        return g_variant_new_strv(v.data(), static_cast<gssize>(v.size()));
    }
    // A host is always reported as present.
    if (p == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    // ProtocolVersion, the one property left in the XML, and any other name read as 0.
    return g_variant_new_int32(0);
}

// The flags make the connection authenticate and register with the bus, so it gets a unique name
// of its own, as a separate panel process would; without a bus address the test fails at once.
void abrir_panel() {
    GError* error = nullptr;
    const char* direccion = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    comprobar(direccion != nullptr, "sin bus de sesión propio");
    g_panel = g_dbus_connection_new_for_address_sync(
        direccion,
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!g_panel)
        fallar(std::string("no se pudo abrir el bus: ") + error->message);
    // The XML holds a single interface, so interfaces[0] is the StatusNotifierWatcher.
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kVigilanteXml, nullptr);
    // Static because the table must outlive the registration; there is no setter since every
    // property is read-only.
    static const GDBusInterfaceVTable vt{al_llamar_vigilante, al_leer_vigilante, nullptr, {}};
    // register_object returns 0 on failure.
    comprobar(
        g_dbus_connection_register_object(g_panel, "/StatusNotifierWatcher", info->interfaces[0],
                                          &vt, nullptr, nullptr, nullptr) != 0,
        "publicar el vigilante");
}

// Owning the well-known name is what makes the watcher appear to the item. No acquired or lost
// callbacks are given, so the scenarios wait on registrations instead.
void poseer_vigilante() {
    g_nombre_vigilante = g_bus_own_name_on_connection(g_panel, "org.kde.StatusNotifierWatcher",
                                                      G_BUS_NAME_OWNER_FLAGS_NONE, nullptr, nullptr,
                                                      nullptr, nullptr);
}

// An asynchronous call from the panel: the item answers on this same main loop.
void llamar(const std::string& servicio, const char* ruta, const char* interfaz, const char* metodo,
            GVariant* parametros, std::function<void(GVariant*, const GError*)> hecho) {
    // The callback goes to the heap and its raw pointer travels as user data; the completion
    // lambda takes it back into a unique_ptr, so it is deleted exactly once, after it has run.
    auto h = std::make_unique<std::function<void(GVariant*, const GError*)>>(std::move(hecho));
    // A floating parametros is consumed by the call; a null reply type accepts any reply, and the
    // timeout is 10000 ms.
    g_dbus_connection_call(
        g_panel, servicio.c_str(), ruta, interfaz, metodo, parametros, nullptr,
        G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        [](GObject* fuente, GAsyncResult* r, gpointer d) {
            std::unique_ptr<std::function<void(GVariant*, const GError*)>> h(
                static_cast<std::function<void(GVariant*, const GError*)>*>(d));
            GError* error = nullptr;
            // On failure v is null and error set; both are freed after hecho returns, so hecho
            // must not keep them.
            GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), r, &error);
            (*h)(v, error);
            if (v)
                g_variant_unref(v);
            if (error)
                g_error_free(error);
        },
        h.release());
}

// Prints without type annotations, so strings appear single-quoted, as in 'Tembrel'; the checks
// match substrings of this form.
std::string texto_de(GVariant* v) {
    gchar* t = g_variant_print(v, FALSE);
    std::string s = t;
    g_free(t);
    return s;
}

// ---- The application's side ----

std::optional<shell::AppHandle> g_app;
// Shared tray state kept after construir_bandeja returns, so scenarios can read its icono and sni.
std::shared_ptr<shell::detail::TrayState> g_bandeja;
// The ids of menu items chosen, in order.
std::vector<std::string> g_menu;   // ids chosen
// For example, Activate(10, 20) should leave "izquierdo:abajo@10,20" then
// "izquierdo:arriba@10,20".
std::vector<std::string> g_clics;  // "boton:estado@x,y"
// "Salir" ends the program, as the host's menu handler does.
bool g_salir_al_elegir = false;

// Builds the tray with two items, "abrir" then "salir"; the exported layout is expected to number
// them 1 and 2 in that order. Turning off the menu on left click is what recorrer_elemento sees as
// ItemIsMenu false.
shell::Status construir_bandeja(const shell::AppHandle& h) {
    auto abrir = shell::new_menu_item(h, "abrir", "Abrir Tembrel", true, std::nullopt);
    auto salir = shell::new_menu_item(h, "salir", "Salir", true, std::nullopt);
    auto menu = shell::new_menu(h, {abrir.value(), salir.value()});
    auto b = shell::new_tray_builder();
    auto icono = shell::app_default_icon(h);
    comprobar(icono.has_value(), "sin icono por defecto");
    shell::set_tray_icon(b, *icono);
    shell::set_tray_tooltip(b, "Tembrel");
    shell::set_tray_menu(b, menu.value());
    shell::set_menu_on_left_click(b, false);
    shell::on_tray_menu(b, [](const shell::AppHandle& app, const shell::MenuEvent& e) {
        g_menu.push_back(e.id);
        // Only the salir-programa child ends here; in the sni scenario the choice is only
        // recorded.
        if (g_salir_al_elegir && e.id == "salir")
            shell::exit_app(app, 0);
    });
    shell::on_tray_click(b, [](const shell::TrayIcon&, const shell::TrayEvent& e) {
        // Only Click events are recorded.
        if (e.kind != shell::TrayEventKind::Click)
            return;
        // Any button that is neither Left nor Middle is written "derecho".
        const char* boton = e.button == shell::MouseButton::Left     ? "izquierdo"
                            : e.button == shell::MouseButton::Middle ? "central"
                                                                     : "derecho";
        g_clics.push_back(std::string(boton) + ":" +
                          (e.button_state == shell::MouseButtonState::Down ? "abajo" : "arriba") +
                          "@" + std::to_string(e.position.x) + "," + std::to_string(e.position.y));
    });
    auto t = shell::build_tray_icon(std::move(b), h);
    if (!t.ok())
        return std::unexpected(t.error());
    // Taking a share of the state keeps it readable by the scenarios after t goes out of scope.
    g_bandeja = t.value().estado();
    return {};
}

// Needs g_app, which the setup hook in correr sets before any scenario code runs.
void terminar_bien() {
    std::fprintf(stderr, "ok\n");
    shell::exit_app(*g_app, 0);
}

// The panel's round: properties, menu layout, a menu choice, clicks.
void recorrer_elemento(const std::string& servicio, std::function<void()> luego) {
    // Each step is sent from the previous step's reply callback, so the order holds: GetAll,
    // GetLayout, Event on item 1, a wait for the choice, Activate, then luego.
    llamar(
        servicio, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", "org.kde.StatusNotifierItem"),
        [servicio, luego](GVariant* v, const GError* e) {
            comprobar(v != nullptr, std::string("GetAll: ") + (e ? e->message : ""));
            // GetAll replies with a tuple whose only child is the a{sv} dictionary.
            GVariant* props = g_variant_get_child_value(v, 0);
            const auto cadena = [props](const char* n) {
                const gchar* s = nullptr;
                // A missing property reads as "(falta)", so the failure message shows that it was
                // absent.
                return g_variant_lookup(props, n, "&s", &s) ? std::string(s) : "(falta)";
            };
            comprobar(cadena("Status") == "Active", "Status: " + cadena("Status"));
            comprobar(cadena("Title") == "Tembrel", "Title: " + cadena("Title"));
            comprobar(cadena("Id") == "local.sedeta.quib.windows", "Id: " + cadena("Id"));
            const gchar* menu = nullptr;
            comprobar(
                g_variant_lookup(props, "Menu", "&o", &menu) && std::string(menu) == "/MenuBar",
                "Menu");
            gboolean es_menu = TRUE;
            comprobar(g_variant_lookup(props, "ItemIsMenu", "b", &es_menu) && !es_menu,
                      "ItemIsMenu: el clic izquierdo no abre el menú");
            GVariant* pixmaps = g_variant_lookup_value(props, "IconPixmap", nullptr);
            // Exactly one pixmap is expected.
            comprobar(pixmaps && g_variant_n_children(pixmaps) == 1, "IconPixmap");
            gint32 ancho = 0, alto = 0;
            GVariant* datos = nullptr;
            // Each pixmap is width, height and four bytes per pixel, so a 32 × 32 icon needs 4096
            // bytes.
            g_variant_get_child(pixmaps, 0, "(ii@ay)", &ancho, &alto, &datos);
            comprobar(ancho > 0 && alto > 0 &&
                          g_variant_n_children(datos) == std::size_t(ancho) * alto * 4,
                      "los píxeles del icono");
            g_variant_unref(datos);
            g_variant_unref(pixmaps);
            GVariant* tip = g_variant_lookup_value(props, "ToolTip", nullptr);
            // The tooltip is a structure; its printed form only needs to hold the quoted title.
            comprobar(tip && texto_de(tip).find("'Tembrel'") != std::string::npos,
                      "ToolTip: " + (tip ? texto_de(tip) : ""));
            g_variant_unref(tip);
            g_variant_unref(props);
            llamar(
                servicio, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                [servicio, luego](GVariant* v, const GError* e) {
                    comprobar(v != nullptr, std::string("GetLayout: ") + (e ? e->message : ""));
                    const std::string disposicion = texto_de(v);
                    comprobar(
                        disposicion.find("(1, {'label': <'Abrir Tembrel'>") != std::string::npos &&
                            disposicion.find("(2, {'label': <'Salir'>") != std::string::npos,
                        "el menú exportado: " + disposicion);
                    llamar(
                        servicio, "/MenuBar", "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u),
                        [servicio, luego](GVariant* v, const GError* e) {
                            comprobar(v != nullptr, std::string("Event: ") + (e ? e->message : ""));
                            // The choice runs once the answer has left.
                            esperar([] { return !g_menu.empty(); }, 30000, "la elección del menú",
                                    [servicio, luego] {
                                        // Activate at (10, 20) is the primary click; escenario_sni
                                        // then expects a press and a release at those coordinates.
                                        llamar(servicio, "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", "Activate",
                                               g_variant_new("(ii)", 10, 20),
                                               [luego](GVariant* v, const GError* e) {
                                                   comprobar(v != nullptr,
                                                             std::string("Activate: ") +
                                                                 (e ? e->message : ""));
                                                   luego();
                                               });
                                    });
                        });
                });
        });
}

// Each scenario ends inside the event loop, either through terminar_bien or a failure, so run_app
// returning is itself a failure. The 100-second timeout bounds the whole scenario, above each
// 30-second wait.
[[noreturn]] void correr(std::function<shell::Status(shell::App&)> preparar) {
    g_timeout_add_seconds(
        100, [](gpointer) -> gboolean { fallar("el escenario no terminó"); }, nullptr);
    auto b = shell::new_app_builder();
    shell::register_setup_hook(b, [preparar](shell::App& app) -> shell::Status {
        // Set before preparar, so every later callback and terminar_bien can reach the
        // application.
        g_app.emplace(shell::shared_app_handle(app));
        return preparar(app);
    });
    auto c = tembrel::config::build_app_configuration(tembrel::config::embedded_page_record());
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(std::map<std::string, std::string>{
        {"/index.html", prueba::pagina("quieto.js")},
        {"/quib.html", prueba::pagina("quieto.js")},
        {"/primero.js", prueba::kPrimeroJs},
        {"/quieto.js", prueba::kQuietoJs},
    });
    const shell::Status s = shell::run_app(std::move(b), std::move(c));
    fallar("run_app volvió: " + (s.ok() ? std::string("sin error") : s.error().description));
}

// No XEmbed host: the watcher comes after the icon (a panel started later),
// gets the item, reads it and its menu; the item comes back to a watcher
// that restarts.
[[noreturn]] void escenario_sni() {
    // The tray is built before the watcher's name is owned, so the item sees the watcher arrive
    // later.
    correr([](shell::App& app) -> shell::Status {
        comprobar(!shell::gtk::hay_anfitrion_xembed(), "no debía haber anfitrión XEmbed");
        abrir_panel();
        if (auto s = construir_bandeja(app.handle()); !s.ok())
            return s;
        // Even with no XEmbed host, the icon must be watching the bus.
        comprobar(g_bandeja->sni != nullptr, "el icono no vigila el bus");
        poseer_vigilante();
        esperar([] { return !g_registrados.empty(); }, 30000, "el elemento registrado",
                [] {
                    // front() is the first registration.
                    recorrer_elemento(g_registrados.front(), [] {
                        // Only item 1 was chosen, and g_salir_al_elegir is false here, so the
                        // program carries on.
                        comprobar(g_menu == std::vector<std::string>{"abrir"},
                                  "la elección del menú: " + std::to_string(g_menu.size()));
                        comprobar(g_clics == std::vector<std::string>{"izquierdo:abajo@10,20",
                                                                      "izquierdo:arriba@10,20"},
                                  "el clic principal");
                        comprobar(shell::gtk::estado_sni(*g_bandeja->sni).registrado,
                                  "el elemento se sabe registrado");
                        // The panel restarts: a new watcher gets the item again.
                        g_bus_unown_name(g_nombre_vigilante);
                        // The wait for the item to notice the watcher has gone ensures the second
                        // registration answers the new watcher; g_registrados keeps both, hence
                        // size 2.
                        esperar(
                            [] { return !shell::gtk::estado_sni(*g_bandeja->sni).vigilante_visto; },
                            30000, "el vigilante se fue",
                            [] {
                                poseer_vigilante();
                                esperar([] { return g_registrados.size() == 2; }, 30000,
                                        "el elemento registrado otra vez", [] { terminar_bien(); });
                            });
                    });
                });
        return {};
    });
}

// An XEmbed host and a watcher: the icon goes to the XEmbed host only.
[[noreturn]] void escenario_xembed() {
    // The watcher exists before the tray, and the tray is built only once an XEmbed host is
    // present, so the item can see both and must choose XEmbed.
    correr([](shell::App& app) -> shell::Status {
        abrir_panel();
        poseer_vigilante();
        esperar([] { return shell::gtk::hay_anfitrion_xembed(); }, 30000, "el anfitrión XEmbed",
                [h = app.handle()] {
                    if (auto s = construir_bandeja(h); !s.ok())
                        fallar(s.error().description);
                    esperar(
                        [] {
                            // Also requiring the watcher to be seen means the empty registration
                            // list cannot come from the item simply not having noticed the watcher
                            // yet.
                            return gtk_status_icon_is_embedded(g_bandeja->icono) &&
                                   g_bandeja->sni &&
                                   shell::gtk::estado_sni(*g_bandeja->sni).vigilante_visto;
                        },
                        30000, "el icono en la bandeja y el vigilante visto",
                        [] {
                            comprobar(g_registrados.empty(), "no se registra donde hay XEmbed");
                            // An item would own a name beginning "org.kde.StatusNotifierItem-", so
                            // none may appear in the bus's name list.
                            llamar("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "ListNames", nullptr,
                                   [](GVariant* v, const GError*) {
                                       comprobar(v != nullptr, "ListNames");
                                       const std::string nombres = texto_de(v);
                                       comprobar(nombres.find("org.kde.StatusNotifierItem-") ==
                                                     std::string::npos,
                                                 "ningún nombre de elemento: " + nombres);
                                       terminar_bien();
                                   });
                        });
                });
        return {};
    });
}

// A session bus that takes the connection and never answers: the tray is
// built, and the event loop goes on at once, while the item waits for it.
[[noreturn]] void escenario_bus_mudo() {
    // A socket that listens but never accepts: a client's connect is queued in the kernel backlog
    // of 16, and no byte of the handshake ever comes back.
    const std::string ruta = std::string(g_get_user_runtime_dir()) + "/bus-mudo";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un direccion{};
    direccion.sun_family = AF_UNIX;
    // The address is zero-filled and the copy stops one byte short, so sun_path stays terminated.
    std::strncpy(direccion.sun_path, ruta.c_str(), sizeof(direccion.sun_path) - 1);
    comprobar(fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) == 0 &&
                  listen(fd, 16) == 0,
              "el bus mudo");
    // A loop held up by the bus would never get to fail by itself.
    static std::mutex m;
    // The condition variable and flag are static so the detached thread can use them after this
    // function's frame is gone.
    static std::condition_variable cv;
    static bool giro = false;
    // The watchdog runs on its own thread because correr's GLib timeout could never fire in a
    // blocked loop; the 60 seconds lets the loop fail from outside.
    std::thread([] {
        std::unique_lock bloqueo(m);
        // With a predicate, wait_for returns false only if the time runs out while giro is still
        // false.
        if (!cv.wait_for(bloqueo, std::chrono::seconds(60), [] { return giro; }))
            fallar("el bucle de eventos quedó parado esperando al bus");
    }).detach();
    correr([ruta](shell::App& app) -> shell::Status {
        // Only now: GTK itself asks the session bus for its portals,
        // synchronously, when the first web view is made.
        g_setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + ruta).c_str(), TRUE);
        if (auto s = construir_bandeja(app.handle()); !s.ok())
            return s;
        // The SNI side must exist even though the bus never answers.
        comprobar(g_bandeja->sni != nullptr, "el icono no busca el bus");
        // This callback running at all shows that the loop turns after the tray is built.
        prueba::despues(0, [] {
            {
                std::lock_guard bloqueo(m);
                giro = true;
            }
            cv.notify_one();
            // A connection whose handshake never finished must not be counted as connected.
            comprobar(!shell::gtk::estado_sni(*g_bandeja->sni).conectado,
                      "un bus que no contesta no se da por conectado");
            terminar_bien();
        });
        return {};
    });
}

// The program of one round of escenario_salir: the tray, and "Salir" ends it.
[[noreturn]] void escenario_salir_programa() {
    // The child of each round in escenario_salir; choosing "Salir" calls exit_app with 0.
    g_salir_al_elegir = true;
    correr([](shell::App& app) -> shell::Status { return construir_bandeja(app.handle()); });
}

// This process is the watcher and the panel; each round starts the program
// anew (this binary, "salir-programa"), chooses "Salir" (item 2) in its
// exported menu, and needs both the call's answer and an exit status of 0.
struct Ronda {
    // The round's number, passed on so the last callback can start the next one.
    int numero = 0;
    // The registration count before spawning, so a new entry marks this round's child.
    std::size_t registrados_antes = 0;
    // Set by the child watch, together with the raw wait status.
    bool termino = false;
    int estado = 0;
    // Set when the Event call completes either way; respondida only if a reply came, with error
    // holding the message otherwise.
    bool contestada = false;
    bool respondida = false;
    std::string error;
};

// Each round starts from the last callback of the previous one, so they run one after another.
// After five, fflush is needed because _exit skips stdio flushing and exit handlers.
void ronda(int numero) {
    constexpr int kRondas = 5;
    if (numero > kRondas) {
        std::fprintf(stderr, "ok\n");
        std::fflush(nullptr);
        _exit(0);
    }
    auto r = std::make_shared<Ronda>();
    r->numero = numero;
    r->registrados_antes = g_registrados.size();
    // /proc/self/exe runs this same binary again, with "salir-programa" as its scenario.
    gchar* argv[] = {const_cast<gchar*>("/proc/self/exe"), const_cast<gchar*>("salir-programa"),
                     nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    // DO_NOT_REAP_CHILD leaves the child for g_child_watch_add to collect its status, then
    // g_spawn_close_pid releases the pid.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       &error)) {
        fallar(std::string("no se pudo lanzar el programa: ") + error->message);
    }
    // The watch holds its own heap copy of the shared_ptr, so the Ronda outlives the other
    // callbacks until the child has exited; the copy is deleted there.
    g_child_watch_add(
        pid,
        [](GPid p, gint estado, gpointer d) {
            auto* r = static_cast<std::shared_ptr<Ronda>*>(d);
            (*r)->termino = true;
            (*r)->estado = estado;
            g_spawn_close_pid(p);
            delete r;
        },
        new std::shared_ptr<Ronda>(r));
    const std::string n = "ronda " + std::to_string(numero) + ": ";
    // Waiting for the exit as well lets a child that dies early fail with its own message instead
    // of a timeout.
    esperar([r] { return g_registrados.size() > r->registrados_antes || r->termino; }, 60000,
            n + "el elemento registrado",
            [r, n] {
                comprobar(!r->termino, n + "el programa terminó antes de registrarse");
                // back() is this round's child; item 2 is "Salir", so the reply must still arrive
                // although the choice ends the program.
                llamar(g_registrados.back(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", 2, "clicked", g_variant_new_int32(0), 0u),
                       [r](GVariant* v, const GError* e) {
                           r->contestada = true;
                           r->respondida = v != nullptr;
                           r->error = e ? e->message : "";
                       });
                // Reply and exit may come in either order, so the wait needs both.
                esperar([r] { return r->contestada && r->termino; }, 60000,
                        n + "la respuesta y el fin del programa",
                        [r, n] {
                            comprobar(r->respondida, n + "Event sin respuesta: " + r->error);
                            // estado is a raw wait status, decoded with WIFEXITED and WEXITSTATUS;
                            // a clean exit with 0 passes.
                            comprobar(WIFEXITED(r->estado) && WEXITSTATUS(r->estado) == 0,
                                      n + "el programa terminó con " + std::to_string(r->estado));
                            ronda(r->numero + 1);
                        });
            });
}

// This process makes no shell application, so it runs a GMainLoop of its own; ronda(1) only spawns
// and queues waits, which the loop then drives, with 200 seconds for all five rounds.
[[noreturn]] void escenario_salir() {
    abrir_panel();
    poseer_vigilante();
    ronda(1);
    GMainLoop* bucle = g_main_loop_new(nullptr, FALSE);
    g_timeout_add_seconds(
        200, [](gpointer) -> gboolean { fallar("el escenario no terminó"); }, nullptr);
    g_main_loop_run(bucle);
    // The loop is never quit; only _exit after the last round or a failure ends the process.
    fallar("el bucle terminó");
}

}  // namespace

// Each scenario function never returns, so execution falls through only for an unknown name, which
// exits with 2.
int main(int argc, char** argv) {
    const std::string escenario = argc > 1 ? argv[1] : "";
    if (escenario == "sni")
        escenario_sni();
    if (escenario == "xembed")
        escenario_xembed();
    if (escenario == "bus_mudo")
        escenario_bus_mudo();
    if (escenario == "salir")
        escenario_salir();
    if (escenario == "salir-programa")
        escenario_salir_programa();
    std::fprintf(stderr, "escenario desconocido: %s\n", escenario.c_str());
    return 2;
}
