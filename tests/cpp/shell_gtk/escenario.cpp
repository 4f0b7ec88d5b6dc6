// What the real shell's scenarios share; see escenario.hpp.
#include "escenario.hpp"

#include <gdk/gdkx.h>
// Xlib's macro would hide the shell's Status type.
#undef Status

#include <cstdlib>
#include <cstring>
#include <map>

namespace shell {
// Prints a position as a two-element array, for example [10,20], so that igual's failure messages
// can show it.
void to_json(nlohmann::json& j, const PhysicalPosition& p) {
    j = nlohmann::json{p.x, p.y};
}
void to_json(nlohmann::json& j, const PhysicalSize& s) {
    j = nlohmann::json{s.width, s.height};
}
}  // namespace shell

namespace prueba {

// Reads the GTK window held in the shell window's state, with no check.
GtkWindow* gtk_de(const shell::Window& w) {
    return w.estado()->ventana;
}

std::string xid_de(const shell::Window& w) {
    // Relies on the widget being realized; only then does it have a GdkWindow whose X id can be
    // read.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gtk_de(w)));
    return std::to_string(gdk_x11_window_get_xid(gdk));
}

// Fails the process naming the label when the window is absent, so callers never check the result.
shell::Window ventana(const AppHandle& app, const char* label) {
    auto w = shell::find_window(app, label);
    if (!w)
        fallar(std::string("no existe la ventana ") + label);
    return *w;
}

tembrel::config::AppConfiguration configuracion(const std::string& guion_panel,
                                                const std::string& guion_quib) {
    // Starts from the configuration of the embedded page record and replaces only its page
    // provider.
    auto c = tembrel::config::build_app_configuration(tembrel::config::embedded_page_record());
    // The two pages are built by pagina from the given script names; the other paths serve the
    // fixed scripts that those pages may load.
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

// Scenarios end through exit_app or _exit, so run_app returning at all, with or without an error,
// fails.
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

// Needs g_app, so it may only run after the setup hook from constructor has stored the handle.
void terminar_bien() {
    std::fprintf(stderr, "ok\n");
    shell::exit_app(*g_app, 0);
}

shell::AppBuilder constructor(std::function<Status(App&)> preparar,
                              std::function<bool(Invocation)> comandos) {
    auto b = shell::new_app_builder();
    shell::register_setup_hook(b, [preparar](App& app) -> Status {
        // Stored before preparar runs, so that anything preparar schedules can call terminar_bien.
        g_app.emplace(shell::shared_app_handle(app));
        return preparar(app);
    });
    if (comandos)
        shell::register_command_handler(b, comandos);
    return b;
}

json argumentos(const Invocation& i) {
    // Exceptions are off, so malformed arguments yield a discarded value instead of throwing.
    return json::parse(i.arguments(), nullptr, false);
}

// This process's descendants (web, network processes): pid and name.
std::vector<std::pair<int, std::string>> hijos() {
    // Filled from every numeric entry of /proc; processes that exit meanwhile are skipped.
    std::map<int, std::pair<int, std::string>> todos;  // pid -> (ppid, name)
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    while (const char* n = g_dir_read_name(dir)) {
        if (!g_ascii_isdigit(n[0]))
            continue;
        gchar* texto = nullptr;
        const std::string ruta = std::string("/proc/") + n + "/stat";
        if (!g_file_get_contents(ruta.c_str(), &texto, nullptr, nullptr))
            continue;
        // The name sits between the first '(' and the last ')'. After ") " come the state letter,
        // which is skipped, and the parent pid; "7 (x) S 3" gives parent 3 and name "x".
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
    // Breadth-first walk: the list grows while indexed, so children come first, then
    // grandchildren. For example, with self 100, child 101 and grandchild 102, the list becomes
    // 100, 101, 102.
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
        // The stat file's name field holds at most 15 characters, so the comparison uses the
        // cut-off form.
        if (nombre == "WebKitWebProces")
            pids.push_back(pid);
    }
    return pids;
}

}  // namespace prueba
