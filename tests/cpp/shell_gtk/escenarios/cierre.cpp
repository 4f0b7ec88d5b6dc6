/*
 * Checks that a close request reaches the window listener and can be cancelled there. Setup shows
 * the panel and asks GTK to close it. The listener records the request, cancels it and hides the
 * panel. Once the panel is seen to survive, setup closes the floating window, whose request is not
 * cancelled, and waits for it to be destroyed. It then checks the exact order of recorded events.
 */
#include <algorithm>

#include "escenario.hpp"

namespace prueba {

// A close request reaches the listeners, which may cancel it; one that is
// not cancelled destroys the window.
[[noreturn]] void escenario_cierre() {
    // Filled by the window listener, read by the waits.
    static std::vector<std::string> eventos;
    auto b = constructor([](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(shell::show_window(panel).ok(), "mostrar el panel");
        gtk_window_close(gtk_de(panel));
        // Condition factory: true once the given event string has been recorded.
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
                // Exact list: a second request from the panel, or a destruction of it, would fail
                // here.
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
                    // The panel is cancelled and hidden, so only the floating window's close goes
                    // through to destruction.
                    shell::cancel_window_close(*e.close_answer);
                    (void)shell::hide_window(w);
                }
            } else if (e.kind == shell::WindowEventKind::Destroyed) {
                eventos.push_back(w.label() + ": destruida");
            }
        });
    correr(std::move(b), configuracion("quieto.js", "quieto.js"));
}

}  // namespace prueba
