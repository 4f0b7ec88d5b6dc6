#include <chrono>
#include <stdexcept>

#include "contrato.hpp"
#include "escenario.hpp"

namespace prueba {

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

}  // namespace prueba
