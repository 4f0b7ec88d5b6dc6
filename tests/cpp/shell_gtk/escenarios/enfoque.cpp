/*
 * Checks focus when the two windows are shown. The floating window, and then the panel, must each
 * become active on their first show. After the floating window is hidden and shown again, X focus
 * must stay on the panel. Each step runs in the continuation of the previous esperar, so every
 * show happens only after the state before it has been reached. The last check asks the X server
 * through xdotool instead of relying on GTK's active flag alone.
 */
#include <gdk/gdk.h>

#include "escenario.hpp"

namespace prueba {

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
                            // The panel's first show must also take activation away from the
                            // floating window, not just add its own.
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
                                    // Both ids are parsed as numbers, so a trailing newline in the
                                    // command output or a difference in formatting does not affect
                                    // the comparison.
                                    const auto foco = ejecutar("xdotool getwindowfocus");
                                    igual(std::stoul(foco), std::stoul(xid_de(panel)),
                                          "el foco sigue en el panel");
                                    // GTK's own flag must agree with the X server that the reshown
                                    // window did not take activation.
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

}  // namespace prueba
