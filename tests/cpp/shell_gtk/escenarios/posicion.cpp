/*
 * Checks that the floating window can be placed at a physical position on the right edge of the
 * primary monitor, centred vertically. GTK, the shell's queries and xwininfo must all agree on the
 * result. The test then repeats hide, move and show from a thread started by the shell, and waits
 * on the main loop for the position that thread asked for. An atomic flag is the only state the
 * two threads share.
 */
#include <atomic>

#include "escenario.hpp"

namespace prueba {

// A window placed at a physical position, as the host places the floating
// window: the right edge of the monitor, centred; from another thread too.
[[noreturn]] void escenario_posicion() {
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto quib = ventana(h, "quib");
        const auto primario = shell::query_primary_monitor(h);
        comprobar(primario.ok() && primario.value().has_value(), "monitor primario");
        const shell::Monitor m = *primario.value();
        // The monitor's scale factor, truncated to int, must equal the integer scale GTK gives the
        // widget.
        const int sf = static_cast<int>(m.scale_factor);
        igual(m.size, shell::PhysicalSize{1920, 1080}, "tamaño del monitor en píxeles físicos");
        igual(m.position, shell::PhysicalPosition{0, 0}, "posición del monitor");
        igual(sf, gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib))), "escala del monitor");
        const int w = 300 * sf, alto = 340 * sf;
        // At scale 1 this gives x = 1920 - 300 = 1620 and y = (1080 - 340) / 2 = 370. At scale 2
        // the size is 600 by 680, giving x = 1320 and y = 200.
        const shell::PhysicalPosition destino{1920 - w, (1080 - alto) / 2};
        // The position is requested while the window is still hidden, before it is shown.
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
                // xwininfo puts two spaces after the colon on its Absolute lines, so the strings
                // are matched with that spacing. The whole output goes into the failure message.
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
                // hecho is static so that both the thread lambda, which captures only h, and the
                // main-loop check can reach it. It is set only as the thread's last step.
                comprobar(shell::spawn_thread([h] {
                              auto q = shell::find_window(h, "quib");
                              if (!q)
                                  fallar("find_window desde otro hilo");
                              if (!shell::hide_window(*q).ok())
                                  fallar("ocultar desde otro hilo");
                              // This query must see the hide queued just before it, so the window
                              // has to read as hidden already.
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
                        // Both conditions are needed: the flag says the thread finished, and the
                        // position shows that the main loop applied the queued move to 40, 60.
                        return hecho == 1 && shell::window_outer_position(quib).value() ==
                                                 shell::PhysicalPosition{40, 60};
                    },
                    15000, "la posición pedida desde otro hilo", [] { terminar_bien(); });
            });
        return {};
    };
    correr(constructor(preparar), configuracion("quieto.js", "quieto.js"));
}

}  // namespace prueba
