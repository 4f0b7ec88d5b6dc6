#include "hilo_principal.hpp"

#include <glib.h>

#include "cedido.hpp"
#include "guarda.hpp"

namespace shell::gtk {

namespace {

struct Tarea {
    std::function<void()> cuerpo;
};

gboolean servir(gpointer datos) {
    comun::guardado("una petición encolada", static_cast<Tarea*>(datos)->cuerpo);
    return G_SOURCE_REMOVE;
}

void liberar(gpointer datos) {
    comun::soltar<Tarea>(datos);
}

}  // namespace

bool en_hilo_principal(const detail::AppState& app) {
    return std::this_thread::get_id() == app.hilo_principal;
}

bool encolar(const std::shared_ptr<detail::AppState>& app, std::function<void()> tarea) {
    if (!app || app->terminado.load())
        return false;
    // An idle source of default priority, attached to the main context: it is
    // always queued (g_main_context_invoke would run the task on the calling
    // thread while nobody owns the context, e.g. before the loop starts), and
    // sources of one priority are served in the order they were attached.
    // The context keeps its own reference once the source is attached.
    g_autoptr(GSource) fuente = g_idle_source_new();
    g_source_set_priority(fuente, G_PRIORITY_DEFAULT);
    g_source_set_callback(fuente, servir, comun::ceder<Tarea>(std::move(tarea)), liberar);
    g_source_attach(fuente, g_main_context_default());
    return true;
}

Status pedir(const std::shared_ptr<detail::AppState>& app, std::function<Status()> tarea) {
    if (!app)
        return std::unexpected(Error{"la aplicación ya no existe"});
    if (en_hilo_principal(*app))
        return tarea();
    if (!encolar(app, [tarea = std::move(tarea)] {
            (void)tarea(); /* unreported */
        })) {
        return std::unexpected(Error{"el bucle de eventos ya terminó"});
    }
    return {};
}

}  // namespace shell::gtk
