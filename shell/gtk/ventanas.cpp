// The window and monitor requests of the interface: each is carried to the
// main thread (hilo_principal.hpp) and done there by ventana.cpp.
#include "shell/ventanas.hpp"

#include "hilo_principal.hpp"
#include "monitores.hpp"
#include "ventana.hpp"

namespace shell {

namespace {

using detail::WindowState;

// Returned both when the handle's application state is gone and when the window has been destroyed
// by the time the main thread runs the request.
const Error kVentanaIda{"la ventana ya no existe"};

// A handle without state, or whose application state has been released, gives null; callers answer
// that with kVentanaIda without going to the main thread.
std::shared_ptr<detail::AppState> app_de(const Window& w) {
    return w.estado() ? w.estado()->app.lock() : nullptr;
}

// A setter on the window: done on the main thread if it still exists.
Status pedir_a_ventana(const Window& w, std::function<void(WindowState&)> hacer) {
    auto app = app_de(w);
    if (!app)
        return std::unexpected(kVentanaIda);
    auto estado = w.estado();
    // The lambda holds its own shared copy of the state, so the WindowState stays alive until the
    // request runs; whether the window still exists is checked there, since it may be destroyed in
    // between.
    return gtk::pedir(app, [estado, hacer = std::move(hacer)]() -> Status {
        if (!estado->existe())
            return std::unexpected(kVentanaIda);
        hacer(*estado);
        return {};
    });
}

// A query on the window, answered from the main thread.
template <class T>
Result<T> consultar_ventana(const Window& w, std::function<T(WindowState&)> leer) {
    auto app = app_de(w);
    if (!app)
        return std::unexpected(kVentanaIda);
    auto estado = w.estado();
    // Same road as pedir_a_ventana; the reader's value becomes the result.
    return gtk::consultar<T>(app, [estado, leer = std::move(leer)]() -> Result<T> {
        if (!estado->existe())
            return std::unexpected(kVentanaIda);
        return leer(*estado);
    });
}

}  // namespace

std::optional<Window> find_window(const AppHandle& app, std::string_view label) {
    const auto& estado = app.estado();
    if (!estado)
        return std::nullopt;
    // Copied so the lambda owns its text rather than a view into the caller's buffer.
    std::string buscada(label);
    auto r = gtk::consultar<std::optional<Window>>(
        estado, [estado, buscada]() -> Result<std::optional<Window>> {
            // buscar_ventana skips destroyed windows and returns the first match in app.ventanas,
            // so with duplicate labels the earliest created window wins.
            if (auto v = gtk::buscar_ventana(*estado, buscada)) {
                return std::optional<Window>(Window(v->label, v));
            }
            return std::optional<Window>{};
        });
    // Any failed query is folded into no window, the same answer as an unknown label.
    return r.ok() ? r.value() : std::nullopt;
}

Status show_window(const Window& w) {
    // mostrar activates the window on its first show only.
    return pedir_a_ventana(w, gtk::mostrar);
}

Status hide_window(const Window& w) {
    return pedir_a_ventana(w, gtk::ocultar);
}

Status unminimize_window(const Window& w) {
    return pedir_a_ventana(w, gtk::desminimizar);
}

Status focus_window(const Window& w) {
    return pedir_a_ventana(w, gtk::enfocar);
}

Status set_window_position(const Window& w, PhysicalPosition posicion) {
    // The position is in physical pixels; mover divides it by the window's scale and remembers it
    // so posicion_exterior can answer before the first configure event.
    return pedir_a_ventana(w, [posicion](WindowState& v) { gtk::mover(v, posicion); });
}

Status set_window_always_on_top(const Window& w, bool encima) {
    return pedir_a_ventana(w, [encima](WindowState& v) { gtk::mantener_encima(v, encima); });
}

Result<std::optional<Monitor>> window_current_monitor(const Window& w) {
    return consultar_ventana<std::optional<Monitor>>(
        w, [](WindowState& v) { return gtk::monitor_de_ventana(v.ventana); });
}

Result<std::optional<Monitor>> query_primary_monitor(const AppHandle& app) {
    return gtk::consultar<std::optional<Monitor>>(
        app.estado(), []() -> Result<std::optional<Monitor>> { return gtk::monitor_principal(); });
}

Result<bool> window_is_visible(const Window& w) {
    return consultar_ventana<bool>(w, [](WindowState& v) { return gtk::es_visible(v); });
}

Result<PhysicalPosition> window_outer_position(const Window& w) {
    // Before any configure event the answer is the requested position or GTK's; afterwards, the
    // frame's origin from the last configure event.
    return consultar_ventana<PhysicalPosition>(w, gtk::posicion_exterior);
}

Result<PhysicalSize> window_outer_size(const Window& w) {
    // Frame included once configured; before that, GTK's inside size without the frame.
    return consultar_ventana<PhysicalSize>(w, gtk::tamano_exterior);
}

}  // namespace shell
