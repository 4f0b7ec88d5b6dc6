#include "automatizacion.hpp"
#include "guarda.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace shell::gtk {

namespace {

using detail::AppState;
using detail::WindowState;

// The driver puts "--automation" among the program's arguments. The host
// reads no argument, so the shell looks for it in the process's own command
// line; nothing else of the command line matters.
bool buscar_argumento() {
    std::ifstream archivo("/proc/self/cmdline", std::ios::binary);
    const std::string linea((std::istreambuf_iterator<char>(archivo)),
                            std::istreambuf_iterator<char>());
    std::size_t inicio = 0;
    while (inicio < linea.size()) {
        std::size_t fin = linea.find('\0', inicio);
        if (fin == std::string::npos)
            fin = linea.size();
        if (linea.compare(inicio, fin - inicio, "--automation") == 0)
            return true;
        inicio = fin + 1;
    }
    return false;
}

// Three numbers of a dotted version; the missing ones are 0.
void partes_version(const std::string& version, guint64 (&partes)[3]) {
    std::size_t i = 0;
    for (auto& parte : partes) {
        parte = 0;
        while (i < version.size() && version[i] >= '0' && version[i] <= '9') {
            parte = parte * 10 + static_cast<guint64>(version[i] - '0');
            ++i;
        }
        if (i < version.size() && version[i] == '.')
            ++i;
    }
}

// The program makes no windows of its own on request: a new browsing context
// asked for by the driver (one at the start of every session) is the panel's
// view, else the first window's that still exists. Every window is reached
// through the driver's window handles, one per view.
WebKitWebView* al_pedir_vista(WebKitAutomationSession*, gpointer datos) {
    auto& app = *static_cast<AppState*>(datos);
    WebKitWebView* elegida = nullptr;
    for (const auto& v : app.ventanas) {
        if (!v->existe() || !v->vista)
            continue;
        if (!elegida)
            elegida = v->vista;
        if (v->label == "panel") {
            elegida = v->vista;
            break;
        }
    }
    return elegida;
}

void al_empezar_sesion(WebKitWebContext*, WebKitAutomationSession* sesion, gpointer datos) {
    auto& app = *static_cast<AppState*>(datos);
    const auto& identidad = app.configuracion->settings.identity;
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, identidad.product_name.c_str());
    guint64 partes[3];
    partes_version(identidad.version, partes);
    webkit_application_info_set_version(info, partes[0], partes[1], partes[2]);
    webkit_automation_session_set_application_info(sesion, info);
    g_signal_connect(sesion, "create-web-view", G_CALLBACK(comun::guardada<al_pedir_vista>), &app);
}

// The driver asks a view to close when it closes its window or ends the
// session: the window goes, as when the window system closes it.
void al_cerrar_vista(WebKitWebView*, gpointer datos) {
    auto& v = *static_cast<WindowState*>(datos);
    if (v.ventana)
        gtk_widget_destroy(GTK_WIDGET(v.ventana));
}

}  // namespace

bool automatizado() {
    static const bool si = buscar_argumento();
    return si;
}

void permitir_automatizacion(AppState& app) {
    if (!automatizado())
        return;
    webkit_web_context_set_automation_allowed(app.contexto, TRUE);
    g_signal_connect(app.contexto, "automation-started",
                     G_CALLBACK(comun::guardada<al_empezar_sesion>), &app);
}

gboolean vista_automatizada() {
    return automatizado() ? TRUE : FALSE;
}

void vigilar_vista(WindowState& ventana, WebKitWebView* vista) {
    if (!automatizado())
        return;
    g_signal_connect(vista, "close", G_CALLBACK(comun::guardada<al_cerrar_vista>), &ventana);
}

}  // namespace shell::gtk
