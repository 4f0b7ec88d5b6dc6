// The placement of the floating window and its diagnostic report.
#include <optional>

#include "tembrel/colocacion.hpp"
#include "tembrel/host.hpp"
#include "tembrel/informe.hpp"

namespace tembrel {

namespace {

// The monitor that holds the window, else the primary one. A failed query
// reads like one that found nothing.
std::optional<shell::Monitor> monitor_para(const shell::AppHandle& app, const shell::Window& quib) {
    if (auto actual = shell::window_current_monitor(quib); actual.ok() && actual.value()) {
        return actual.value();
    }
    if (auto primario = shell::query_primary_monitor(app); primario.ok() && primario.value()) {
        return primario.value();
    }
    return std::nullopt;
}

}  // namespace

std::string colocar_quib(const shell::AppHandle& app) {
    const std::optional<shell::Window> quib = shell::find_window(app, "quib");
    if (!quib) {
        return "La ventana del quib NO existe.";
    }

    std::string informe;
    if (const auto monitor = monitor_para(app, *quib); !monitor) {
        // Without a monitor there is nowhere sensible to put it: it stays
        // where it is, but is still shown and read back.
        informe += "No se detectó la pantalla. ";
    } else {
        const Colocacion c = colocacion_en(*monitor);
        const shell::Status movido = shell::set_window_position(*quib, c.posicion);
        informe += "Pantalla " + std::to_string(monitor->size.width) + "x" +
                   std::to_string(monitor->size.height) + " escala " +
                   texto_decimal(monitor->scale_factor) + " en (" +
                   std::to_string(monitor->position.x) + ", " +
                   std::to_string(monitor->position.y) + "). Posición pedida (" +
                   std::to_string(c.posicion.x) + ", " + std::to_string(c.posicion.y) +
                   "): " + palabra(movido) + ". ";
    }

    const shell::Status mostrado = shell::show_window(*quib);
    const shell::Status arriba = shell::set_window_always_on_top(*quib, true);
    // Only what the window reports afterwards tells whether the system
    // honoured the requests; the requests' own words only tell delivery.
    const auto visible = shell::window_is_visible(*quib);
    const auto posicion = shell::window_outer_position(*quib);
    const auto tamano = shell::window_outer_size(*quib);
    informe += "Mostrar: " + palabra(mostrado) + ". Siempre arriba: " + palabra(arriba) +
               ". Visible ahora: " + leido(visible) + ". Posición real: " + leido(posicion) +
               ". Tamaño real: " + leido(tamano) + ".";
    return informe;
}

}  // namespace tembrel
