// Window and monitor requests against the in-memory world.
#include <algorithm>

#include "interno.hpp"

namespace shell {

using memoria::Operacion;
using memoria::VentanaMemoria;
namespace interno = memoria::interno;

namespace {

std::string texto(bool b) {
    return b ? "true" : "false";
}

// A setter on one window: recorded, failing on demand or when the window is
// gone, otherwise applied.
Status ajustar(const Window& w, Operacion op, std::string linea,
               std::function<void(VentanaMemoria&)> cambio) {
    // The task copies the world pointer and the label, so it stays valid if it runs after the
    // `Window` handle is gone. The line is recorded when the task runs; from another thread it
    // appears only once served. `falla` is evaluated first, so a call on a missing window still
    // counts.
    auto app = w.estado()->app;
    const std::string label = w.label();
    return interno::pedir(*app, [app, op, label, linea, cambio]() -> Status {
        app->registro.push_back(linea);
        VentanaMemoria* v = interno::viva(*app, label);
        if (interno::falla(*app, op) || v == nullptr) {
            return std::unexpected(interno::error_de(op));
        }
        cambio(*v);
        return {};
    });
}

// A query on one window, answered from its record.
template <class T>
Result<T> leer(const Window& w, Operacion op, std::string linea,
               std::function<Result<T>(const VentanaMemoria&)> lectura) {
    // Same steps as `ajustar`, but through `consultar`; off the main thread the caller waits for
    // the answer or gets a timeout or loop-ended error.
    auto app = w.estado()->app;
    const std::string label = w.label();
    return interno::consultar<T>(*app, [app, op, label, linea, lectura]() -> Result<T> {
        app->registro.push_back(linea);
        VentanaMemoria* v = interno::viva(*app, label);
        if (interno::falla(*app, op) || v == nullptr) {
            return std::unexpected(interno::error_de(op));
        }
        return lectura(*v);
    });
}

// Length shared by the ranges a0..a1 and b0..b1, or 0 when they do not meet; e.g. 0..300 and
// 200..1000 give 100.
std::int64_t solape(std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// A window's fixed monitor index wins. If that index is out of range, the answer is none, with no
// fallback to overlap. Otherwise the monitor with the largest overlap area wins; ties keep the
// earlier one, and no overlap gives none. Sums are done in 64 bits. E.g. a window at x 1800 and
// 300 wide, with monitors at 0 and 1920, each 1920 wide: overlaps of 120 and 180, so the second
// monitor wins.
std::optional<Monitor> monitor_de(const detail::AppState& m, const VentanaMemoria& v) {
    if (v.monitor) {
        if (*v.monitor < m.monitores.size()) {
            return m.monitores[*v.monitor];
        }
        return std::nullopt;
    }
    std::optional<Monitor> mejor;
    std::int64_t mejor_area = 0;
    for (const auto& mon : m.monitores) {
        const std::int64_t ancho =
            solape(v.posicion.x, std::int64_t{v.posicion.x} + v.tamano.width, mon.position.x,
                   std::int64_t{mon.position.x} + mon.size.width);
        const std::int64_t alto =
            solape(v.posicion.y, std::int64_t{v.posicion.y} + v.tamano.height, mon.position.y,
                   std::int64_t{mon.position.y} + mon.size.height);
        if (ancho * alto > mejor_area) {
            mejor_area = ancho * alto;
            mejor = mon;
        }
    }
    return mejor;
}

}  // namespace

// A simulated failure, a destroyed window, or an error from `consultar` (loop ended, timeout) all
// read as "no such window".
std::optional<Window> find_window(const AppHandle& app, std::string_view label) {
    auto estado = app.estado();
    const std::string buscada(label);
    auto r = interno::consultar<std::optional<Window>>(
        *estado, [estado, buscada]() -> Result<std::optional<Window>> {
            estado->registro.push_back("find_window " + buscada);
            if (interno::falla(*estado, Operacion::find_window) ||
                interno::viva(*estado, buscada) == nullptr) {
                return std::optional<Window>{};
            }
            return std::optional<Window>(Window(
                buscada,
                std::make_shared<detail::WindowState>(detail::WindowState{estado, buscada})));
        });
    return r.ok() ? r.value() : std::nullopt;
}

Status show_window(const Window& w) {
    return ajustar(w, Operacion::show_window, "show_window " + w.label(),
                   [](VentanaMemoria& v) { v.visible = true; });
}

// Hiding also drops focus; showing does not give it back.
Status hide_window(const Window& w) {
    return ajustar(w, Operacion::hide_window, "hide_window " + w.label(), [](VentanaMemoria& v) {
        v.visible = false;
        v.enfocada = false;
    });
}

Status unminimize_window(const Window& w) {
    return ajustar(w, Operacion::unminimize_window, "unminimize_window " + w.label(),
                   [](VentanaMemoria& v) { v.minimizada = false; });
}

Status focus_window(const Window& w) {
    return ajustar(w, Operacion::focus_window, "focus_window " + w.label(),
                   [](VentanaMemoria& v) { v.enfocada = true; });
}

// The request is recorded and succeeds even when the window ignores moves; only
// `window_outer_position` reveals whether it moved.
Status set_window_position(const Window& w, PhysicalPosition p) {
    return ajustar(
        w, Operacion::set_window_position,
        "set_window_position " + w.label() + " " + std::to_string(p.x) + " " + std::to_string(p.y),
        [p](VentanaMemoria& v) {
            if (v.obedece_movimientos) {
                v.posicion = p;
            }
        });
}

Status set_window_always_on_top(const Window& w, bool arriba) {
    return ajustar(w, Operacion::set_window_always_on_top,
                   "set_window_always_on_top " + w.label() + " " + texto(arriba),
                   [arriba](VentanaMemoria& v) { v.siempre_arriba = arriba; });
}

// The world pointer is captured for its monitor list, which `monitor_de` reads.
Result<std::optional<Monitor>> window_current_monitor(const Window& w) {
    auto app = w.estado()->app;
    return leer<std::optional<Monitor>>(
        w, Operacion::window_current_monitor, "window_current_monitor " + w.label(),
        [app](const VentanaMemoria& v) { return monitor_de(*app, v); });
}

// An unset or out-of-range primary index is a successful empty answer, not an error.
Result<std::optional<Monitor>> query_primary_monitor(const AppHandle& app) {
    auto estado = app.estado();
    return interno::consultar<std::optional<Monitor>>(
        *estado, [estado]() -> Result<std::optional<Monitor>> {
            estado->registro.push_back("query_primary_monitor");
            if (interno::falla(*estado, Operacion::query_primary_monitor)) {
                return std::unexpected(interno::error_de(Operacion::query_primary_monitor));
            }
            if (estado->primario && *estado->primario < estado->monitores.size()) {
                return std::optional<Monitor>(estado->monitores[*estado->primario]);
            }
            return std::optional<Monitor>{};
        });
}

Result<bool> window_is_visible(const Window& w) {
    return leer<bool>(w, Operacion::window_is_visible, "window_is_visible " + w.label(),
                      [](const VentanaMemoria& v) { return v.visible; });
}

Result<PhysicalPosition> window_outer_position(const Window& w) {
    return leer<PhysicalPosition>(w, Operacion::window_outer_position,
                                  "window_outer_position " + w.label(),
                                  [](const VentanaMemoria& v) { return v.posicion; });
}

Result<PhysicalSize> window_outer_size(const Window& w) {
    return leer<PhysicalSize>(w, Operacion::window_outer_size, "window_outer_size " + w.label(),
                              [](const VentanaMemoria& v) { return v.tamano; });
}

}  // namespace shell
