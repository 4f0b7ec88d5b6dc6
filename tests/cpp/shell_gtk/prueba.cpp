// Scenarios on the real shell, each run as its own process on a virtual
// display (con_pantalla.sh). A scenario drives the shell through its
// interface, looks at the result from outside where it can (xprop, xwininfo,
// xdotool) and ends the process through exit_app: status 0 when everything
// held, 1 with a line on standard error at the first thing that did not.
//
//   prueba_shell_gtk ESCENARIO [ARGUMENTO]
#include <gdk/gdkx.h>
// Xlib's macro would hide the shell's Status type.
#undef Status
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config/app_configuration.hpp"
#include "contrato.hpp"
#include "escenario.hpp"
#include "estado.hpp"
#include "paginas.hpp"
#include "shell/shell.hpp"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell {
// How the failure messages print the shell's values.
void to_json(nlohmann::json& j, const PhysicalPosition& p) {
    j = nlohmann::json{p.x, p.y};
}
void to_json(nlohmann::json& j, const PhysicalSize& s) {
    j = nlohmann::json{s.width, s.height};
}
}  // namespace shell

namespace {

using prueba::comprobar;
using prueba::contiene;
using prueba::despues;
using prueba::ejecutar;
using prueba::esperar;
using prueba::fallar;

using nlohmann::json;
using shell::App;
using shell::AppHandle;
using shell::Invocation;
using shell::Status;

// ---- Small helpers ----

template <class A, class B>
void igual(const A& visto, const B& esperado, const std::string& que) {
    if (!(visto == esperado)) {
        fallar(que + ": se esperaba " + json(esperado).dump() + " y se vio " + json(visto).dump());
    }
}

GtkWindow* gtk_de(const shell::Window& w) {
    return w.estado()->ventana;
}

std::string xid_de(const shell::Window& w) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_de(w)));
    return std::to_string(gdk_x11_window_get_xid(gdk));
}

shell::Window ventana(const AppHandle& app, const char* label) {
    auto w = shell::find_window(app, label);
    if (!w)
        fallar(std::string("no existe la ventana ") + label);
    return *w;
}

tembrel::config::AppConfiguration configuracion(const std::string& guion_panel,
                                                const std::string& guion_quib) {
    auto c = tembrel::config::build_app_configuration(tembrel::config::embedded_page_record());
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(std::map<std::string, std::string>{
        {"/index.html", prueba::pagina(guion_panel)},
        {"/quib.html", prueba::pagina(guion_quib)},
        {"/primero.js", prueba::kPrimeroJs},
        {"/puente.js", prueba::kPuenteJs},
        {"/escribe.js", prueba::kEscribeJs},
        {"/lee.js", prueba::kLeeJs},
        {"/dialogo.js", prueba::kDialogoJs},
        {"/quieto.js", prueba::kQuietoJs},
    });
    return c;
}

[[noreturn]] void correr(shell::AppBuilder builder, tembrel::config::AppConfiguration c) {
    // No scenario needs more than a few seconds on a quiet machine; a stuck
    // one fails (the bound leaves room for a heavily loaded one).
    g_timeout_add_seconds(
        200, [](gpointer) -> gboolean { fallar("el escenario no terminó"); }, nullptr);
    const Status s = shell::run_app(std::move(builder), std::move(c));
    fallar("run_app volvió: " + (s.ok() ? std::string("sin error") : s.error().description));
}

// The process's own exit status through exit_app, from the event loop.
std::optional<AppHandle> g_app;

void terminar_bien() {
    std::fprintf(stderr, "ok\n");
    shell::exit_app(*g_app, 0);
}

shell::AppBuilder constructor(std::function<Status(App&)> preparar,
                              std::function<bool(Invocation)> comandos = nullptr) {
    auto b = shell::new_app_builder();
    shell::register_setup_hook(b, [preparar](App& app) -> Status {
        g_app.emplace(shell::shared_app_handle(app));
        return preparar(app);
    });
    if (comandos)
        shell::register_command_handler(b, comandos);
    return b;
}

json argumentos(const Invocation& i) {
    return json::parse(i.arguments(), nullptr, false);
}

// This process's descendants (web, network processes): pid and name.
std::vector<std::pair<int, std::string>> hijos() {
    std::map<int, std::pair<int, std::string>> todos;  // pid -> (ppid, name)
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    while (const char* n = g_dir_read_name(dir)) {
        if (!g_ascii_isdigit(n[0]))
            continue;
        gchar* texto = nullptr;
        const std::string ruta = std::string("/proc/") + n + "/stat";
        if (!g_file_get_contents(ruta.c_str(), &texto, nullptr, nullptr))
            continue;
        const char* abre = strchr(texto, '(');
        const char* cierra = strrchr(texto, ')');
        int ppid = 0;
        if (abre && cierra) {
            std::sscanf(cierra + 2, "%*c %d", &ppid);
            todos[std::atoi(n)] = {ppid, std::string(abre + 1, cierra)};
        }
        g_free(texto);
    }
    g_dir_close(dir);
    std::vector<int> arbol{static_cast<int>(getpid())};
    std::vector<std::pair<int, std::string>> encontrados;
    for (std::size_t i = 0; i < arbol.size(); ++i) {
        for (const auto& [pid, datos] : todos) {
            if (datos.first == arbol[i]) {
                arbol.push_back(pid);
                encontrados.emplace_back(pid, datos.second);
            }
        }
    }
    return encontrados;
}

std::vector<std::string> procesos_hijos() {
    std::vector<std::string> nombres;
    for (const auto& [pid, nombre] : hijos()) nombres.push_back(nombre);
    return nombres;
}

// The web processes among them.
std::vector<int> procesos_web() {
    std::vector<int> pids;
    for (const auto& [pid, nombre] : hijos()) {
        if (nombre == "WebKitWebProces")
            pids.push_back(pid);
    }
    return pids;
}

// ---- Scenarios ----

// Both configured windows exist hidden, in order, with their properties, and
// their pages load while they are hidden.
[[noreturn]] void escenario_ventanas() {
    static std::map<std::string, json> cargadas;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        auto a = argumentos(i);
        cargadas[a["label"].get<std::string>()] = a;
        shell::resolve_command(i, "");
        return true;
    };
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(!shell::find_window(h, "Panel") && !shell::find_window(h, "quib "),
                  "las etiquetas se comparan enteras y con mayúsculas");
        comprobar(std::stoul(xid_de(panel)) < std::stoul(xid_de(quib)),
                  "el panel se crea antes que el quib");
        for (const auto& w : {panel, quib}) {
            const auto info = ejecutar("xwininfo -id " + xid_de(w));
            comprobar(contiene(info, "Map State: IsUnMapped"), w.label() + " nace oculta");
            igual(shell::window_is_visible(w).value(), false, w.label() + " visible");
        }
        const int sf = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib)));
        const auto info_quib = ejecutar("xwininfo -id " + xid_de(quib));
        comprobar(contiene(info_quib, "Depth: 32"), "el quib tiene un visual con alfa");
        comprobar(contiene(info_quib, "Width: " + std::to_string(300 * sf)), "ancho del quib");
        comprobar(contiene(info_quib, "Height: " + std::to_string(340 * sf)), "alto del quib");
        const auto info_panel = ejecutar("xwininfo -id " + xid_de(panel));
        comprobar(contiene(info_panel, "Width: " + std::to_string(460 * sf)), "ancho del panel");
        comprobar(contiene(info_panel, "Height: " + std::to_string(700 * sf)), "alto del panel");
        const auto props_quib = ejecutar("xprop -id " + xid_de(quib));
        comprobar(contiene(props_quib, "WM_NAME(UTF8_STRING) = \"Quib\""), "título del quib");
        comprobar(contiene(props_quib, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"),
                  "el quib no tiene marco: " + props_quib);
        const auto props_panel = ejecutar("xprop -id " + xid_de(panel));
        comprobar(contiene(props_panel, "WM_NAME(UTF8_STRING) = \"Tembrel\""), "título del panel");

        esperar(
            [] { return cargadas.size() == 2; }, 45000, "las dos páginas ocultas",
            [h] {
                for (const auto& [label, a] : cargadas) {
                    igual(a["habia"], true, label + ": el objeto del shell antes del primer guion");
                    igual(a["estado"], "hidden", label + ": la página corre oculta");
                }
                // Both pages run in one web process.
                const auto hijos = procesos_hijos();
                igual(std::count(hijos.begin(), hijos.end(), std::string("WebKitWebProces")), 1,
                      "procesos web (" + json(hijos).dump() + ")");
                auto panel = ventana(h, "panel");
                auto quib = ventana(h, "quib");
                comprobar(shell::show_window(panel).ok() && shell::show_window(quib).ok(),
                          "mostrar");
                esperar(
                    [panel, quib] {
                        return gtk_widget_get_mapped(GTK_WIDGET(gtk_de(panel))) &&
                               gtk_widget_get_mapped(GTK_WIDGET(gtk_de(quib)));
                    },
                    15000, "las ventanas a la vista",
                    [panel, quib] {
                        // GTK writes the window's properties and size hints
                        // as it maps it: read them once the server has them.
                        esperar(
                            [panel, quib] {
                                return contiene(ejecutar("xprop -id " + xid_de(quib) +
                                                         " _NET_WM_STATE WM_NORMAL_HINTS"),
                                                "minimum size") &&
                                       contiene(ejecutar("xprop -id " + xid_de(panel) +
                                                         " WM_NORMAL_HINTS"),
                                                "minimum size");
                            },
                            30000, "las propiedades de las ventanas",
                            [panel, quib] {
                                const auto estado_quib = ejecutar("xprop -id " + xid_de(quib) +
                                                                  " _NET_WM_STATE WM_HINTS");
                                for (const char* a :
                                     {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                      "_NET_WM_STATE_SKIP_PAGER"}) {
                                    comprobar(contiene(estado_quib, a),
                                              std::string("quib sin ") + a + ": " + estado_quib);
                                }
                                comprobar(
                                    contiene(estado_quib, "accepts input or input focus: True"),
                                    "el quib puede tomar el foco: " + estado_quib);
                                const auto estado_panel =
                                    ejecutar("xprop -id " + xid_de(panel) + " _NET_WM_STATE");
                                comprobar(!contiene(estado_panel, "_NET_WM_STATE_ABOVE") &&
                                              !contiene(estado_panel, "SKIP_TASKBAR"),
                                          "el panel es una ventana corriente: " + estado_panel);
                                igual(shell::window_is_visible(quib).value(), true, "quib visible");
                                // GTK writes the size hints of a window when it maps it.
                                const int sf =
                                    gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib)));
                                const auto hints =
                                    ejecutar("xprop -id " + xid_de(quib) + " WM_NORMAL_HINTS");
                                const auto lado =
                                    std::to_string(300 * sf) + " by " + std::to_string(340 * sf);
                                comprobar(contiene(hints, "minimum size: " + lado) &&
                                              contiene(hints, "maximum size: " + lado),
                                          "el quib no cambia de tamaño: " + hints);
                                const auto hints_panel =
                                    ejecutar("xprop -id " + xid_de(panel) + " WM_NORMAL_HINTS");
                                comprobar(
                                    contiene(hints_panel,
                                             "minimum size: " + std::to_string(380 * sf) + " by " +
                                                 std::to_string(520 * sf)) &&
                                        !contiene(hints_panel, "maximum size"),
                                    "el panel cambia de tamaño hasta su mínimo: " + hints_panel);
                                terminar_bien();
                            });
                    });
            });
        return {};
    };
    const char* cargada = R"js(// Reports that the page ran, and how.
window.__SHELL__.invoke_command("cargada", {
  label: location.pathname === "/index.html" ? "panel" : "quib",
  habia: window.__habiaShell,
  estado: document.visibilityState,
});
)js";
    auto c = configuracion("cargada.js", "cargada.js");
    auto paginas = std::map<std::string, std::string>{{"/index.html", prueba::pagina("cargada.js")},
                                                      {"/quib.html", prueba::pagina("cargada.js")},
                                                      {"/primero.js", prueba::kPrimeroJs},
                                                      {"/cargada.js", cargada}};
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(paginas);
    correr(constructor(preparar, comandos), std::move(c));
}

// Every road through the bridge, from a local page and from a remote one.
[[noreturn]] void escenario_puente() {
    auto comandos = [](Invocation i) {
        if (i.command() == "eco") {
            shell::resolve_command(i, "eco:" + i.arguments());
            return true;
        }
        if (i.command() != "resultado")
            return false;
        const auto r = argumentos(i);
        shell::resolve_command(i, "");
        if (r.contains("error"))
            fallar("la página falló: " + r["error"].dump());
        const auto app = shell::command_app_argument(i);
        const int sf = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(ventana(app, "quib"))));
        const json esperado = {
            {"habia", true},
            {"eco", "eco:{\"a\":1,\"t\":\"ñandú\"}"},
            {"ventanas", {"panel", "quib"}},
            {"panel", {{"label", "panel"}}},
            {"Panel", nullptr},
            {"mostrar", nullptr},
            {"visible", true},
            {"visiblePanel", false},
            {"escala", sf},
            {"monitor", {{"width", 1920}, {"height", 1080}}},
            {"mover", nullptr},
            {"moverMal", "set_position needs whole numbers x and y from -32768 to 32767"},
            {"atravesar", nullptr},
            {"sinArrastre", "start_dragging needs a mouse button held down"},
            {"otraVentana", "window not found: Quib"},
            {"nombre", "Tembrel"},
            {"noSoportado", "plugin:menu|new is not supported by this shell"},
            {"cerrar", "Command plugin:window|close not allowed by ACL"},
            {"maximizar", "Command plugin:window|maximize not allowed by ACL"},
            {"crear", "Command plugin:webview|create_webview_window not allowed by ACL"},
            {"salir", "Command plugin:app|exit not allowed by ACL"},
            {"mayuscula", "Command plugin:window|Show not allowed by ACL"},
            {"barra", "Command plugin:window|show|x not allowed by ACL"},
            {"desconocido", "Command colocar_quibs not found"},
            {"sinClave", {"undefined"}},
            {"visibleTrasSinClave", true},
            {"seguro", true},
            {"origen", "tembrel://app/index.html"},
            {"idioma", "es-MX"},
            {"fecha", "15/1/2024"},
            {"tipoGuion", "text/javascript"},
            {"corsGuion", "tembrel://app"},
            {"tipoOtra", "text/html"},
            {"otraEsIndex", true},
        };
        for (const auto& [clave, valor] : esperado.items()) {
            igual(r.contains(clave) ? r[clave] : json("(falta)"), valor, clave);
        }
        igual(shell::window_is_visible(ventana(app, "quib")).value(), true, "quib mostrado");
        auto q = ventana(app, "quib");
        esperar(
            [q] {
                return shell::window_outer_position(q).value() == shell::PhysicalPosition{10, 20};
            },
            15000, "la posición pedida por la página",
            [q] {
                // The same calls from a page of another address are all
                // refused, the program's own command included.
                WebKitWebView* vista = q.estado()->vista;
                g_signal_connect(
                    vista, "notify::title",
                    G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                        const char* t = webkit_web_view_get_title(v);
                        if (!t || !*t)
                            return;
                        const json visto = json::parse(t, nullptr, false);
                        igual(visto,
                              json{"Command colocar_quib not allowed by ACL",
                                   "Command plugin:window|get_all_windows not allowed by ACL"},
                              "página remota");
                        terminar_bien();
                    }),
                    nullptr);
                // The shell never lets a view leave the program's pages by
                // itself: its navigation rule is lifted for this one load.
                g_signal_handlers_block_matched(
                    vista, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                    g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                    q.estado().get());
                webkit_web_view_load_html(vista, prueba::kRemotaHtml, "http://remoto.invalid/");
            });
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("puente.js", "quieto.js"));
}

// The value the writing page asks for ("valor"), answered once the reading
// page says it listens ("suscrito"), so that it sees every message.
struct EntregaDeValor {
    std::optional<Invocation> pendiente;
    bool suscrito = false;

    // Whether `i` was one of the two commands (then it is answered or kept).
    bool atender(Invocation& i, const std::string& valor) {
        const auto& c = i.command();
        if (c == "valor") {
            if (suscrito) {
                shell::resolve_command(i, valor);
            } else {
                pendiente = std::move(i);
            }
            return true;
        }
        if (c == "suscrito") {
            suscrito = true;
            shell::resolve_command(i, "");
            if (pendiente) {
                shell::resolve_command(*pendiente, valor);
                pendiente.reset();
            }
            return true;
        }
        return false;
    }

    void reiniciar() {
        pendiente.reset();
        suscrito = false;
    }
};

// Local storage between the two windows, in the order of write and message,
// and across two runs of the program on the same data folder.
[[noreturn]] void escenario_almacenamiento_vuelta(const std::string& valor,
                                                  const std::string& previo) {
    static EntregaDeValor entrega;
    static bool escrito = false, leido = false;
    static std::string s_valor, s_previo;
    s_valor = valor;
    s_previo = previo;
    auto comandos = [](Invocation i) {
        if (entrega.atender(i, s_valor))
            return true;
        const auto& c = i.command();
        if (c == "escrito") {
            const auto a = argumentos(i);
            igual(a["previo"], s_previo.empty() ? json(nullptr) : json(s_previo),
                  "el valor de la vuelta anterior");
            escrito = true;
        } else if (c == "leido") {
            const auto a = argumentos(i);
            igual(a["fuera"], json::array(), "mensajes que llegaron antes que su escritura");
            igual(a["vistos"], 50, "mensajes con su valor");
            leido = true;
        } else {
            return false;
        }
        shell::resolve_command(i, "");
        if (escrito && leido)
            terminar_bien();
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("escribe.js", "lee.js"));
}

[[noreturn]] void escenario_almacenamiento(const char* programa) {
    // Two runs of the program, one after the other, on the same folders.
    const std::string primero = "uno-" + std::to_string(g_random_int());
    const std::string segundo = "dos-" + std::to_string(g_random_int());
    for (const auto& [valor, previo] :
         std::vector<std::pair<std::string, std::string>>{{primero, ""}, {segundo, primero}}) {
        gint estado = 0;
        GError* error = nullptr;
        std::vector<std::string> args{programa, "almacenamiento-vuelta", valor, previo};
        std::vector<gchar*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                          nullptr, nullptr, nullptr, &estado, &error)) {
            fallar(std::string("no se pudo lanzar la vuelta: ") + error->message);
        }
        if (!g_spawn_check_wait_status(estado, nullptr))
            fallar("falló la vuelta de " + valor);
    }
    // The data folder is the one named by the identifier.
    const char* datos = g_get_user_data_dir();
    gchar* carpeta = g_build_filename(datos, "local.sedeta.quib.windows", nullptr);
    comprobar(g_file_test(carpeta, G_FILE_TEST_IS_DIR), std::string("no existe ") + carpeta);
    g_free(carpeta);
    std::fprintf(stderr, "ok\n");
    std::exit(0);
}

// Tray events from real clicks, and the menu on the release of its button.
[[noreturn]] void escenario_bandeja() {
    static std::vector<std::string> eventos;
    static int movimientos = 0;
    static std::shared_ptr<shell::detail::TrayState> bandeja;
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto abrir = shell::new_menu_item(h, "abrir", "Abrir Tembrel", true, std::nullopt);
        auto salir = shell::new_menu_item(h, "salir", "Salir", true, std::nullopt);
        if (!abrir || !salir)
            return shell::Error{"elementos del menú"};
        auto menu = shell::new_menu(h, {abrir.value(), salir.value()});
        if (!menu)
            return menu.error();
        auto b = shell::new_tray_builder();
        auto icono = shell::app_default_icon(h);
        if (!icono)
            return shell::Error{"sin icono por defecto"};
        shell::set_tray_icon(b, *icono);
        shell::set_tray_tooltip(b, "Tembrel");
        shell::set_tray_menu(b, menu.value());
        shell::set_menu_on_left_click(b, false);
        shell::on_tray_menu(b, [](const AppHandle&, const shell::MenuEvent& e) {
            igual(e.id, std::string("salir"), "elemento elegido");
            // One click, a double click, the middle button, the right one
            // (which opens the menu), between the pointer's arrival and its
            // departure towards the menu. The tray may also take the icon
            // from under the pointer for a moment while it lays its icons
            // out again: the pointer then leaves and comes back, and the
            // events must say so too, in turn.
            const std::vector<std::string> clics_esperados{
                "click izquierdo abajo",  "click izquierdo arriba", "click izquierdo abajo",
                "click izquierdo arriba", "doble izquierdo",        "click izquierdo arriba",
                "click medio abajo",      "click medio arriba",     "click derecho abajo",
                "click derecho arriba",
            };
            std::vector<std::string> clics;
            bool dentro = false;
            std::string vistos;
            for (const auto& ev : eventos) vistos += " " + ev;
            for (const auto& ev : eventos) {
                if (ev == "entrar" || ev == "dejar") {
                    comprobar(dentro == (ev == "dejar"),
                              "entradas y salidas se alternan, desde una entrada:" + vistos);
                    dentro = ev == "entrar";
                } else {
                    comprobar(dentro,
                              "cada pulsación llega con el puntero sobre el icono:" + vistos);
                    clics.push_back(ev);
                }
            }
            igual(clics, clics_esperados, "pulsaciones en la bandeja");
            comprobar(!dentro, "el puntero dejó el icono hacia el menú:" + vistos);
            comprobar(movimientos > 0, "el puntero se movió sobre el icono");
            terminar_bien();
        });
        shell::on_tray_click(b, [](const shell::TrayIcon&, const shell::TrayEvent& e) {
            static const std::map<shell::MouseButton, std::string> botones{
                {shell::MouseButton::Left, "izquierdo"},
                {shell::MouseButton::Middle, "medio"},
                {shell::MouseButton::Right, "derecho"}};
            std::string texto;
            if (e.kind == shell::TrayEventKind::Click) {
                texto = "click " + botones.at(e.button) +
                        (e.button_state == shell::MouseButtonState::Down ? " abajo" : " arriba");
            } else if (e.kind == shell::TrayEventKind::DoubleClick) {
                texto = "doble " + botones.at(e.button);
            } else {
                // Every crossing is kept, moves are counted.
                if (e.kind == shell::TrayEventKind::Enter)
                    eventos.push_back("entrar");
                else if (e.kind == shell::TrayEventKind::Leave)
                    eventos.push_back("dejar");
                else if (e.kind == shell::TrayEventKind::Move)
                    ++movimientos;
                return;
            }
            eventos.push_back(texto);
        });
        auto t = shell::build_tray_icon(std::move(b), h);
        if (!t)
            return t.error();
        bandeja = t.value().estado();

        esperar(
            [] { return gtk_status_icon_is_embedded(bandeja->icono) == TRUE; }, 30000,
            "el icono en la bandeja",
            [] {
                GdkRectangle area{};
                comprobar(gtk_status_icon_get_geometry(bandeja->icono, nullptr, &area, nullptr),
                          "la posición del icono");
                const std::string x = std::to_string(area.x + area.width / 2);
                const std::string y = std::to_string(area.y + area.height / 2);
                ejecutar("xdotool mousemove " + x + " " + y + " click 1");
                const auto clics = [](std::size_t n) {
                    return [n] {
                        return std::count_if(eventos.begin(), eventos.end(),
                                             [](const std::string& e) {
                                                 return e.starts_with("click ");
                                             }) >= static_cast<long>(n);
                    };
                };
                esperar(clics(2), 30000, "el click izquierdo", [clics] {
                    comprobar(!gtk_widget_get_visible(bandeja->menu),
                              "el botón izquierdo no abre el menú");
                    // The next click must come later than the double-click
                    // time, or it pairs with this one: a pause the rule itself
                    // asks for.
                    gint doble = 400;
                    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doble,
                                 nullptr);
                    despues(doble + 200, [clics] {
                        ejecutar("xdotool click --repeat 2 --delay 60 1");
                        esperar(clics(5), 30000, "el doble click", [clics] {
                            ejecutar("xdotool click 2");
                            esperar(clics(7), 30000, "el botón del medio", [] {
                                ejecutar("xdotool click 3");
                                esperar(
                                    [] { return gtk_widget_get_mapped(bandeja->menu) == TRUE; },
                                    30000, "el menú al soltar el botón derecho",
                                    [] {
                                        // Choose "Salir" with a real click on it, again
                                        // while the menu stays open: it lets a release
                                        // go that comes too soon after it opened.
                                        GList* items = gtk_container_get_children(
                                            GTK_CONTAINER(bandeja->menu));
                                        GtkWidget* salir = GTK_WIDGET(g_list_nth_data(items, 1));
                                        g_list_free(items);
                                        esperar(
                                            [salir] {
                                                static gint64 ultimo = 0;
                                                const gint64 ahora = g_get_monotonic_time();
                                                if (!gtk_widget_get_mapped(salir) ||
                                                    ahora - ultimo < 600000)
                                                    return false;
                                                ultimo = ahora;
                                                GtkAllocation a{};
                                                gtk_widget_get_allocation(salir, &a);
                                                gint ox = 0, oy = 0;
                                                gdk_window_get_origin(gtk_widget_get_window(salir),
                                                                      &ox, &oy);
                                                ejecutar("xdotool mousemove " +
                                                         std::to_string(ox + a.x + a.width / 2) +
                                                         " " +
                                                         std::to_string(oy + a.y + a.height / 2) +
                                                         " click 1");
                                                return false;
                                            },
                                            60000, "«Salir» elegido", [] {});
                                    });
                            });
                        });
                    });
                });
            });
        return {};
    };
    correr(constructor(preparar), configuracion("quieto.js", "quieto.js"));
}

// A window placed at a physical position, as the host places the floating
// window: the right edge of the monitor, centred; from another thread too.
[[noreturn]] void escenario_posicion() {
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto quib = ventana(h, "quib");
        const auto primario = shell::query_primary_monitor(h);
        comprobar(primario.ok() && primario.value().has_value(), "monitor primario");
        const shell::Monitor m = *primario.value();
        const int sf = static_cast<int>(m.scale_factor);
        igual(m.size, shell::PhysicalSize{1920, 1080}, "tamaño del monitor en píxeles físicos");
        igual(m.position, shell::PhysicalPosition{0, 0}, "posición del monitor");
        igual(sf, gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib))), "escala del monitor");
        const int w = 300 * sf, alto = 340 * sf;
        const shell::PhysicalPosition destino{1920 - w, (1080 - alto) / 2};
        comprobar(shell::set_window_position(quib, destino).ok(), "mover");
        comprobar(shell::show_window(quib).ok(), "mostrar");
        comprobar(shell::set_window_always_on_top(quib, true).ok(), "encima");
        esperar(
            [quib] { return quib.estado()->configurada; }, 15000, "la ventana colocada",
            [h, quib, destino, w, alto] {
                igual(shell::window_outer_position(quib).value(), destino, "posición real");
                igual(shell::window_outer_size(quib).value(),
                      shell::PhysicalSize{static_cast<std::uint32_t>(w),
                                          static_cast<std::uint32_t>(alto)},
                      "tamaño real");
                const auto info = ejecutar("xwininfo -id " + xid_de(quib));
                comprobar(
                    contiene(info, "Absolute upper-left X:  " + std::to_string(destino.x)) &&
                        contiene(info, "Absolute upper-left Y:  " + std::to_string(destino.y)) &&
                        contiene(info, "Width: " + std::to_string(w)) &&
                        contiene(info, "Height: " + std::to_string(alto)),
                    "xwininfo: " + info);
                const auto actual = shell::window_current_monitor(quib);
                comprobar(actual.ok() && actual.value() &&
                              actual.value()->size == shell::PhysicalSize{1920, 1080},
                          "monitor de la ventana");

                // The same requests from another thread: setters return once
                // queued, queries wait and see the setters before them.
                static std::atomic<int> hecho{0};
                comprobar(shell::spawn_thread([h] {
                              auto q = shell::find_window(h, "quib");
                              if (!q)
                                  fallar("find_window desde otro hilo");
                              if (!shell::hide_window(*q).ok())
                                  fallar("ocultar desde otro hilo");
                              auto v = shell::window_is_visible(*q);
                              if (!v.ok() || v.value())
                                  fallar("la consulta no vio el ocultar");
                              if (!shell::set_window_position(*q, {40, 60}).ok() ||
                                  !shell::show_window(*q).ok()) {
                                  fallar("setters desde otro hilo");
                              }
                              v = shell::window_is_visible(*q);
                              if (!v.ok() || !v.value())
                                  fallar("la consulta no vio el mostrar");
                              auto p = shell::query_primary_monitor(h);
                              if (!p.ok() || !p.value())
                                  fallar("monitor desde otro hilo");
                              hecho = 1;
                          }).ok(),
                          "lanzar el hilo");
                esperar(
                    [quib] {
                        return hecho == 1 && shell::window_outer_position(quib).value() ==
                                                 shell::PhysicalPosition{40, 60};
                    },
                    15000, "la posición pedida desde otro hilo", [] { terminar_bien(); });
            });
        return {};
    };
    correr(constructor(preparar), configuracion("quieto.js", "quieto.js"));
}

// alert() and confirm() in a hidden window are answered through real dialogs.
[[noreturn]] void escenario_dialogo() {
    static std::vector<std::string> mensajes;
    auto comandos = [](Invocation i) {
        if (i.command() != "resultado")
            return false;
        igual(argumentos(i), json{{"si", true}, {"no", false}}, "respuestas de confirm");
        igual(mensajes, std::vector<std::string>{"Aviso de prueba", "¿Seguro?", "¿Otra vez?"},
              "textos de los diálogos");
        shell::resolve_command(i, "");
        terminar_bien();
        return true;
    };
    auto preparar = [](App&) -> Status {
        // Answers each dialog as it appears: OK, OK, then Cancel.
        g_timeout_add(
            50,
            [](gpointer) -> gboolean {
                GList* todas = gtk_window_list_toplevels();
                for (GList* l = todas; l; l = l->next) {
                    if (!GTK_IS_MESSAGE_DIALOG(l->data) ||
                        !gtk_widget_get_visible(GTK_WIDGET(l->data)))
                        continue;
                    gchar* texto = nullptr;
                    g_object_get(l->data, "text", &texto, nullptr);
                    mensajes.push_back(texto ? texto : "");
                    g_free(texto);
                    gtk_widget_hide(GTK_WIDGET(l->data));
                    gtk_dialog_response(GTK_DIALOG(l->data), mensajes.size() == 3
                                                                 ? GTK_RESPONSE_CANCEL
                                                                 : GTK_RESPONSE_OK);
                }
                g_list_free(todas);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
        return {};
    };
    correr(constructor(preparar, comandos), configuracion("dialogo.js", "quieto.js"));
}

// A close request reaches the listeners, which may cancel it; one that is
// not cancelled destroys the window.
[[noreturn]] void escenario_cierre() {
    static std::vector<std::string> eventos;
    auto b = constructor([](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(shell::show_window(panel).ok(), "mostrar el panel");
        gtk_window_close(gtk_de(panel));
        const auto visto = [](const char* evento) {
            return [evento] {
                return std::find(eventos.begin(), eventos.end(), evento) != eventos.end();
            };
        };
        esperar(visto("panel: cierre"), 30000, "el pedido de cierre del panel", [h, visto] {
            comprobar(shell::find_window(h, "panel").has_value(), "el panel sigue");
            gtk_window_close(gtk_de(ventana(h, "quib")));
            esperar(visto("quib: destruida"), 30000, "el quib destruido", [h] {
                comprobar(!shell::find_window(h, "quib").has_value(), "el quib se cerró");
                igual(eventos,
                      std::vector<std::string>{"panel: cierre", "quib: cierre", "quib: destruida"},
                      "eventos de ventana");
                terminar_bien();
            });
        });
        (void)quib;
        return {};
    });
    shell::register_window_event_handler(
        b, [](const shell::Window& w, const shell::WindowEvent& e) {
            if (e.kind == shell::WindowEventKind::CloseRequested) {
                eventos.push_back(w.label() + ": cierre");
                if (w.label() == "panel") {
                    shell::cancel_window_close(*e.close_answer);
                    (void)shell::hide_window(w);
                }
            } else if (e.kind == shell::WindowEventKind::Destroyed) {
                eventos.push_back(w.label() + ": destruida");
            }
        });
    correr(std::move(b), configuracion("quieto.js", "quieto.js"));
}

// The kind of surface each frame of the floating window is drawn on.
std::vector<cairo_surface_type_t> superficies_quib;

gboolean anotar_superficie(GtkWidget*, cairo_t* cr, gpointer) {
    superficies_quib.push_back(cairo_surface_get_type(cairo_get_target(cr)));
    return FALSE;
}

// The floating window shows what lies behind it wherever its page paints
// nothing: here the panel's red page, under a page that paints one blue
// square. Read from the composited screen. Its frames are composed in client
// memory and copied to the X server once, not in pixmaps that the server
// makes and frees at every frame.
[[noreturn]] void escenario_transparente() {
    static int cargadas = 0;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        shell::resolve_command(i, "");
        ++cargadas;
        return true;
    };
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(shell::set_window_position(panel, {0, 0}).ok() &&
                      shell::set_window_position(quib, {100, 100}).ok(),
                  "mover");
        g_signal_connect(gtk_de(quib), "draw", G_CALLBACK(anotar_superficie), nullptr);
        comprobar(shell::show_window(panel).ok(), "mostrar el panel");
        // The floating window is shown once the panel is up (its first show
        // raises and activates it), so that it lies above the panel.
        esperar(
            [panel] {
                return gtk_widget_get_mapped(GTK_WIDGET(gtk_de(panel))) &&
                       panel.estado()->configurada;
            },
            45000, "el panel a la vista",
            [quib] { comprobar(shell::show_window(quib).ok(), "mostrar el quib"); });
        esperar(
            [panel, quib] {
                return cargadas == 2 && panel.estado()->configurada && quib.estado()->configurada;
            },
            45000, "las dos ventanas pintadas",
            [] {
                // The compositor draws the screen some frames later: read it
                // until it shows the three colours. Each reading blocks the
                // event loop, whose drawing comes after timers: a second
                // free of readings follows each one, for the windows to draw.
                static std::vector<std::string> vistos;
                const auto pixel = [](int x, int y) {
                    const auto t = ejecutar("import -window root -crop 1x1+" + std::to_string(x) +
                                            "+" + std::to_string(y) + " -depth 8 txt:-");
                    const auto hash = t.rfind('#');
                    return hash == std::string::npos ? t : t.substr(hash, 7);
                };
                static const std::vector<std::string> esperados{"#0000FF", "#FF0000", "#FF0000"};
                static const gint64 fin = g_get_monotonic_time() + 40 * G_USEC_PER_SEC;
                esperar(
                    [pixel] {
                        static gint64 ultima = 0;
                        if (g_get_monotonic_time() - ultima < G_USEC_PER_SEC)
                            return false;
                        vistos = {pixel(110, 110), pixel(300, 300), pixel(420, 600)};
                        ultima = g_get_monotonic_time();
                        return vistos == esperados || g_get_monotonic_time() > fin;
                    },
                    60000, "la pantalla compuesta",
                    [] {
                        igual(vistos[0], esperados[0], "lo que pinta la página");
                        igual(vistos[1], esperados[1], "lo que hay detrás del quib");
                        igual(vistos[2], esperados[2], "el panel fuera del quib");
                        comprobar(!superficies_quib.empty(), "el quib se dibujó");
                        for (const auto tipo : superficies_quib)
                            igual(static_cast<int>(tipo),
                                  static_cast<int>(CAIRO_SURFACE_TYPE_IMAGE),
                                  "superficie de un cuadro del quib (imagen en memoria)");
                        terminar_bien();
                    });
            });
        return {};
    };
    const char* rojo = R"js(// The panel: an opaque red page.
document.body.style.background = "rgb(255, 0, 0)";
document.body.style.height = "100vh";
window.__SHELL__.invoke_command("cargada");
)js";
    const char* cuadro = R"js(// The floating page: one blue square, nothing else.
const d = document.createElement("div");
d.style.cssText = "position:absolute;left:0;top:0;width:40px;height:40px;background:rgb(0,0,255)";
document.body.appendChild(d);
window.__SHELL__.invoke_command("cargada");
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(
        std::map<std::string, std::string>{{"/index.html", prueba::pagina("rojo.js")},
                                           {"/quib.html", prueba::pagina("cuadro.js")},
                                           {"/primero.js", prueba::kPrimeroJs},
                                           {"/rojo.js", rojo},
                                           {"/cuadro.js", cuadro}});
    correr(constructor(preparar, comandos), std::move(c));
}

// The web process is killed three times in a row: the program lives on, both
// views come back in one web process, and in every round the floating page
// sees each local-storage write before the broadcast message sent after it.
[[noreturn]] void escenario_caidas() {
    static EntregaDeValor entrega;
    static bool escrito = false, leido = false;
    static int ronda = 0;
    static int anterior = 0;
    static std::string valor;
    valor = "caida-" + std::to_string(g_random_int());
    static std::function<void(const AppHandle&)> ronda_hecha = [](const AppHandle& app) {
        const auto web = procesos_web();
        igual(web.size(), std::size_t{1},
              "procesos web en la ronda " + std::to_string(ronda) + " (" +
                  json(procesos_hijos()).dump() + ")");
        comprobar(web[0] != anterior, "un proceso web nuevo tras la caída");
        comprobar(shell::find_window(app, "panel") && shell::find_window(app, "quib"),
                  "las dos ventanas siguen");
        if (ronda == 3) {
            terminar_bien();
            return;
        }
        ++ronda;
        anterior = web[0];
        escrito = leido = false;
        entrega.reiniciar();
        const int pid = web[0];
        despues(1, [pid] { comprobar(kill(pid, SIGKILL) == 0, "matar el proceso web"); });
    };
    auto comandos = [](Invocation i) {
        if (entrega.atender(i, valor))
            return true;
        const auto& c = i.command();
        const std::string en_ronda = " (ronda " + std::to_string(ronda) + ")";
        if (c == "escrito") {
            escrito = true;
        } else if (c == "leido") {
            const auto a = argumentos(i);
            igual(a["fuera"], json::array(), "mensajes antes que su escritura" + en_ronda);
            igual(a["vistos"], 50, "mensajes con su valor" + en_ronda);
            leido = true;
        } else {
            return false;
        }
        shell::resolve_command(i, "");
        if (escrito && leido) {
            escrito = leido = false;
            ronda_hecha(shell::command_app_argument(i));
        }
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("escribe.js", "lee.js"));
}

// Both windows become active on their first show; a later show of the
// floating window leaves the focus where it is.
[[noreturn]] void escenario_enfoque() {
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(shell::show_window(quib).ok(), "mostrar el quib");
        esperar([quib] { return gtk_window_is_active(gtk_de(quib)) == TRUE; }, 15000,
                "el quib activo en su primera vez a la vista",
                [panel, quib] {
                    comprobar(shell::show_window(panel).ok(), "mostrar el panel");
                    esperar(
                        [panel, quib] {
                            return gtk_window_is_active(gtk_de(panel)) &&
                                   !gtk_window_is_active(gtk_de(quib));
                        },
                        15000, "el panel activo en su primera vez a la vista",
                        [panel, quib] {
                            comprobar(shell::hide_window(quib).ok(), "ocultar el quib");
                            comprobar(shell::show_window(quib).ok(), "mostrar el quib otra vez");
                            esperar(
                                [quib] { return gtk_widget_get_mapped(GTK_WIDGET(gtk_de(quib))); },
                                15000, "el quib a la vista otra vez",
                                [panel, quib] {
                                    // Everything the shell asked of the X server
                                    // is done once this returns.
                                    gdk_display_sync(gdk_display_get_default());
                                    const auto foco = ejecutar("xdotool getwindowfocus");
                                    igual(std::stoul(foco), std::stoul(xid_de(panel)),
                                          "el foco sigue en el panel");
                                    comprobar(!gtk_window_is_active(gtk_de(quib)),
                                              "el quib no toma el foco al mostrarse otra vez");
                                    terminar_bien();
                                });
                        });
                });
        return {};
    };
    correr(constructor(preparar), configuracion("quieto.js", "quieto.js"));
}

// A view never leaves the program's pages by itself: a file address (what a
// dropped file opens), a link and a script navigation to another address
// replace nothing, and a page opens no window.
[[noreturn]] void escenario_navegacion() {
    static std::vector<std::string> decididas;  // navigations put to the shell's rule
    static std::optional<Invocation> paso;
    static std::string esperada;
    static int cargas = 0;
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(
        g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* valores, gpointer) -> gboolean {
            if (g_value_get_enum(&valores[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* d = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&valores[1]));
                auto* accion = webkit_navigation_policy_decision_get_navigation_action(d);
                decididas.push_back(
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)));
            }
            return TRUE;
        },
        nullptr, nullptr);
    auto comandos = [](Invocation i) {
        const auto a = argumentos(i);
        if (i.command() == "paso") {
            // Answered once the shell has ruled on the page's navigation.
            esperada = a["a"].get<std::string>();
            if (esperada.starts_with("file:")) {
                // WebKit itself keeps a page from opening a local file; a
                // dropped file is opened by WebKit, not by the page, and
                // meets the shell's rule like the addresses below.
                shell::resolve_command(i, "");
                return true;
            }
            paso = std::move(i);
            esperar([] { return std::count(decididas.begin(), decididas.end(), esperada) > 0; },
                    15000, "la decisión sobre " + esperada,
                    [] {
                        shell::resolve_command(*paso, "");
                        paso.reset();
                    });
            return true;
        }
        if (i.command() != "fin")
            return false;
        shell::resolve_command(i, "");
        const auto app = shell::command_app_argument(i);
        WebKitWebView* vista = ventana(app, "panel").estado()->vista;
        igual(a["marca"], "intacta", "la página sigue siendo la misma");
        igual(a["direccion"], "tembrel://app/index.html", "la dirección de la página");
        igual(a["abierta"], false, "window.open no abre nada");
        igual(std::string(webkit_web_view_get_uri(vista)), std::string("tembrel://app/index.html"),
              "la dirección de la vista");
        igual(cargas, 1, "cargas empezadas en la vista");
        terminar_bien();
        return true;
    };
    auto preparar = [](App& app) -> Status {
        auto panel = ventana(app.handle(), "panel");
        g_signal_connect(panel.estado()->vista, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                             if (e == WEBKIT_LOAD_STARTED)
                                 ++cargas;
                         }),
                         nullptr);
        return {};
    };
    const char* intentos = R"js(// Tries to leave the page in every way a page can.
window.__marca = "intacta";
(async () => {
  const s = window.__SHELL__;
  const intentar = async (a, hacer) => { hacer(a); await s.invoke_command("paso", { a }); };
  await intentar("file:///etc/hostname", (a) => { location.href = a; });
  await intentar("http://otro.invalid/enlace", (a) => {
    const e = document.createElement("a");
    e.href = a;
    document.body.appendChild(e);
    e.click();
  });
  await intentar("https://otro.invalid/asignada", (a) => location.assign(a));
  const abierta = window.open("http://otro.invalid/ventana") !== null;
  await s.invoke_command("fin", { marca: window.__marca, direccion: location.href, abierta });
})();
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(
        std::map<std::string, std::string>{{"/index.html", prueba::pagina("intentos.js")},
                                           {"/quib.html", prueba::pagina("quieto.js")},
                                           {"/primero.js", prueba::kPrimeroJs},
                                           {"/quieto.js", prueba::kQuietoJs},
                                           {"/intentos.js", intentos}});
    correr(constructor(preparar, comandos), std::move(c));
}

// What shell.hpp promises, on the real shell (the same checks run against
// the in-memory one in the unit tests).
[[noreturn]] void escenario_contrato() {
    static int lanzados = 0;
    auto preparar = [](App& app) -> Status {
        contrato::Pista pista{
            app.handle(),
            [](const std::function<bool()>& listo, std::chrono::milliseconds limite) {
                const gint64 fin = g_get_monotonic_time() + limite.count() * 1000;
                // Wakes the loop now and then to look at the condition.
                const guint reloj = g_timeout_add(
                    10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
                bool cumplido = listo();
                while (!cumplido && g_get_monotonic_time() < fin) {
                    g_main_context_iteration(nullptr, TRUE);
                    cumplido = listo();
                }
                g_source_remove(reloj);
                return cumplido;
            },
            [h = app.handle()](const std::string& label) {
                gtk_window_close(gtk_de(ventana(h, label.c_str())));
            }};
        const auto fallos = contrato::verificar(pista);
        if (!fallos.empty())
            fallar("contrato: " + json(fallos).dump());
        // The panel shown: its events reach the listener that throws, and
        // the loop goes on to answer this wait.
        comprobar(shell::show_window(ventana(app.handle(), "panel")).ok(), "mostrar el panel");
        esperar([] { return lanzados >= 1; }, 15000, "los eventos del panel",
                [] { terminar_bien(); });
        return {};
    };
    // A listener that throws on every move, resize and focus change: the
    // exceptions stop at the shell's edge and the loop goes on.
    auto b = constructor(preparar);
    shell::register_window_event_handler(b, [](const shell::Window&, const shell::WindowEvent& e) {
        if (e.kind != shell::WindowEventKind::CloseRequested &&
            e.kind != shell::WindowEventKind::Destroyed) {
            ++lanzados;
            throw std::runtime_error("oyente roto");
        }
    });
    correr(std::move(b), configuracion("quieto.js", "quieto.js"));
}

// ---- Measurement (not a test): start-up, memory and the cost of animation ----

struct Uso {
    double cpu_s = 0;  // user + system time of the process and its descendants
    long rss_kb = 0;
    long pss_kb = 0;
    int procesos = 0;
};

Uso uso_del_arbol() {
    std::map<int, int> padres;
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    while (const char* n = g_dir_read_name(dir)) {
        if (!g_ascii_isdigit(n[0]))
            continue;
        gchar* texto = nullptr;
        const std::string ruta = std::string("/proc/") + n + "/stat";
        if (!g_file_get_contents(ruta.c_str(), &texto, nullptr, nullptr))
            continue;
        const char* fin = strrchr(texto, ')');
        int ppid = 0;
        if (fin)
            std::sscanf(fin + 2, "%*c %d", &ppid);
        padres[std::atoi(n)] = ppid;
        g_free(texto);
    }
    g_dir_close(dir);
    std::vector<int> arbol{static_cast<int>(getpid())};
    for (std::size_t i = 0; i < arbol.size(); ++i) {
        for (const auto& [pid, ppid] : padres) {
            if (ppid == arbol[i])
                arbol.push_back(pid);
        }
    }
    Uso u;
    const long tic = sysconf(_SC_CLK_TCK);
    for (int pid : arbol) {
        gchar* texto = nullptr;
        const std::string base = "/proc/" + std::to_string(pid);
        if (g_file_get_contents((base + "/stat").c_str(), &texto, nullptr, nullptr)) {
            const char* fin = strrchr(texto, ')');
            unsigned long ut = 0, st = 0;
            if (fin) {
                std::sscanf(fin + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut,
                            &st);
            }
            u.cpu_s += static_cast<double>(ut + st) / tic;
            if (g_getenv("MEDIR_DETALLE")) {
                std::printf("  %d %.*s %.2f s\n", pid, static_cast<int>(fin - strchr(texto, '(')),
                            strchr(texto, '('), static_cast<double>(ut + st) / tic);
            }
            g_free(texto);
        }
        if (g_file_get_contents((base + "/smaps_rollup").c_str(), &texto, nullptr, nullptr)) {
            long v = 0;
            if (const char* r = strstr(texto, "\nRss:"))
                std::sscanf(r + 5, "%ld", &v), u.rss_kb += v;
            if (const char* p = strstr(texto, "\nPss:"))
                std::sscanf(p + 5, "%ld", &v), u.pss_kb += v;
            g_free(texto);
        }
        ++u.procesos;
    }
    return u;
}

// medir [never|always|on-demand]: how long the two hidden pages take to run
// their first script, what the whole process tree holds in memory, and what
// a 60 fps canvas in the shown floating window costs with that policy.
[[noreturn]] void escenario_medir(const std::string& politica) {
    static const gint64 inicio = g_get_monotonic_time();
    static int cargadas = 0;
    static gint64 listas = 0;
    static std::string s_politica;
    s_politica = politica;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        shell::resolve_command(i, "");
        if (++cargadas < 2)
            return true;
        listas = g_get_monotonic_time();
        const auto app = shell::command_app_argument(i);
        auto quib = ventana(app, "quib");
        auto panel = ventana(app, "panel");
        const WebKitHardwareAccelerationPolicy p =
            s_politica == "always"      ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
            : s_politica == "on-demand" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        for (const auto& w : {quib, panel}) {
            webkit_settings_set_hardware_acceleration_policy(
                webkit_web_view_get_settings(w.estado()->vista), p);
        }
        (void)shell::show_window(quib);
        despues(3000, [] {
            const Uso quieto = uso_del_arbol();
            despues(5000, [quieto] {
                const Uso luego = uso_del_arbol();
                std::printf(
                    "politica=%s arranque_paginas_ms=%.0f procesos=%d rss_mb=%.0f pss_mb=%.0f "
                    "cpu_animacion_pct=%.1f\n",
                    s_politica.c_str(), (listas - inicio) / 1000.0, luego.procesos,
                    luego.rss_kb / 1024.0, luego.pss_kb / 1024.0,
                    100.0 * (luego.cpu_s - quieto.cpu_s) / 5.0);
                terminar_bien();
            });
        });
        return true;
    };
    const char* animada = R"js(// A 60 fps canvas the size of the floating window.
const lienzo = document.createElement("canvas");
lienzo.width = 300; lienzo.height = 340;
document.body.appendChild(lienzo);
const ctx = lienzo.getContext("2d");
function cuadro(t) {
  ctx.clearRect(0, 0, 300, 340);
  ctx.fillStyle = "rgba(255,120,0,0.85)";
  ctx.beginPath();
  ctx.arc(150 + 80 * Math.sin(t / 300), 170 + 40 * Math.cos(t / 450), 60, 0, 7);
  ctx.fill();
  requestAnimationFrame(cuadro);
}
requestAnimationFrame(cuadro);
window.__SHELL__.invoke_command("cargada");
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(std::map<std::string, std::string>{
        {"/index.html",
         prueba::pagina(g_getenv("MEDIR_PANEL_QUIETO") ? "cargada.js" : "animada.js")},
        {"/quib.html", prueba::pagina("animada.js")},
        {"/cargada.js", "window.__SHELL__.invoke_command(\"cargada\");"},
        {"/primero.js", prueba::kPrimeroJs},
        {"/animada.js", animada}});
    correr(constructor([](App&) -> Status { return {}; }, comandos), std::move(c));
}

}  // namespace

int main(int argc, char** argv) {
    const std::string escenario = argc > 1 ? argv[1] : "";
    if (escenario == "ventanas")
        escenario_ventanas();
    if (escenario == "puente")
        escenario_puente();
    if (escenario == "almacenamiento")
        escenario_almacenamiento(argv[0]);
    if (escenario == "almacenamiento-vuelta" && argc > 3) {
        escenario_almacenamiento_vuelta(argv[2], argv[3]);
    }
    if (escenario == "bandeja")
        escenario_bandeja();
    if (escenario == "posicion")
        escenario_posicion();
    if (escenario == "dialogo")
        escenario_dialogo();
    if (escenario == "cierre")
        escenario_cierre();
    if (escenario == "transparente")
        escenario_transparente();
    if (escenario == "caidas")
        escenario_caidas();
    if (escenario == "enfoque")
        escenario_enfoque();
    if (escenario == "navegacion")
        escenario_navegacion();
    if (escenario == "contrato")
        escenario_contrato();
    if (escenario == "medir")
        escenario_medir(argc > 2 ? argv[2] : "never");
    std::fprintf(stderr, "escenario desconocido: %s\n", escenario.c_str());
    return 2;
}
