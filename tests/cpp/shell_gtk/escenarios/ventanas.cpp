/*
 * Checks the two configured windows at start-up. Both exist unmapped, the panel was created before
 * the floating window, and their X sizes, titles, visual depth and decorations match the
 * configuration scaled by GTK's scale factor. Each page reports through "cargada" that the shell
 * object existed before its first script and that the page ran hidden. After both reports, the
 * test checks that one web process serves both pages and shows both windows. Once the server holds
 * their size hints, it checks window-manager state and resize limits.
 */
#include "escenario.hpp"

namespace prueba {

// Both configured windows exist hidden, in order, with their properties, and
// their pages load while they are hidden.
[[noreturn]] void escenario_ventanas() {
    // Keyed by label, so a page that reports twice overwrites its entry and the wait below counts
    // distinct pages.
    static std::map<std::string, json> cargadas;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        auto a = argumentos(i);
        cargadas[a["label"].get<std::string>()] = a;
        shell::resolve_command(i, "");
        return true;
    };
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        // Lookup matches the whole label exactly: a different case or a trailing space finds
        // nothing.
        comprobar(!shell::find_window(h, "Panel") && !shell::find_window(h, "quib "),
                  "las etiquetas se comparan enteras y con mayúsculas");
        // X ids are compared as numbers, with the lower id taken as the earlier creation.
        comprobar(std::stoul(xid_de(panel)) < std::stoul(xid_de(quib)),
                  "el panel se crea antes que el quib");
        for (const auto& w : {panel, quib}) {
            const auto info = ejecutar("xwininfo -id " + xid_de(w));
            // Both windows are checked twice: the X server must report them unmapped, and the
            // shell must report them not visible.
            comprobar(contiene(info, "Map State: IsUnMapped"), w.label() + " nace oculta");
            igual(shell::window_is_visible(w).value(), false, w.label() + " visible");
        }
        const int sf = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib)));
        const auto info_quib = ejecutar("xwininfo -id " + xid_de(quib));
        // A depth of 32 is the visual with an alpha channel that the floating window needs.
        comprobar(contiene(info_quib, "Depth: 32"), "el quib tiene un visual con alfa");
        // Configured logical sizes are multiplied by the scale factor to get X pixels, so 300 by
        // 340 becomes 600 by 680 at scale 2.
        comprobar(contiene(info_quib, "Width: " + std::to_string(300 * sf)), "ancho del quib");
        comprobar(contiene(info_quib, "Height: " + std::to_string(340 * sf)), "alto del quib");
        const auto info_panel = ejecutar("xwininfo -id " + xid_de(panel));
        comprobar(contiene(info_panel, "Width: " + std::to_string(460 * sf)), "ancho del panel");
        comprobar(contiene(info_panel, "Height: " + std::to_string(700 * sf)), "alto del panel");
        const auto props_quib = ejecutar("xprop -id " + xid_de(quib));
        comprobar(contiene(props_quib, "WM_NAME(UTF8_STRING) = \"Quib\""), "título del quib");
        // The exact hint string is compared, and the whole property dump goes into the failure
        // message.
        comprobar(contiene(props_quib, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"),
                  "el quib no tiene marco: " + props_quib);
        const auto props_panel = ejecutar("xprop -id " + xid_de(panel));
        comprobar(contiene(props_panel, "WM_NAME(UTF8_STRING) = \"Tembrel\""), "título del panel");

        esperar(
            [] { return cargadas.size() == 2; }, 45000, "las dos páginas ocultas",
            [h] {
                for (const auto& [label, a] : cargadas) {
                    igual(a["habia"], true, label + ": el objeto del shell antes del primer guion");
                    igual(a["estado"], "hidden", label + ": la página corre oculta");
                }
                // Both pages run in one web process.
                const auto hijos = procesos_hijos();
                // The names are compared in the truncated form Linux keeps for a process name, so
                // exactly one WebKit web process must be among the children.
                igual(std::count(hijos.begin(), hijos.end(), std::string("WebKitWebProces")), 1,
                      "procesos web (" + json(hijos).dump() + ")");
                auto panel = ventana(h, "panel");
                auto quib = ventana(h, "quib");
                // The windows are shown only after both pages have reported, so both pages are
                // known to have loaded while hidden.
                comprobar(shell::show_window(panel).ok() && shell::show_window(quib).ok(),
                          "mostrar");
                esperar(
                    [panel, quib] {
                        return gtk_widget_get_mapped(GTK_WIDGET(gtk_de(panel))) &&
                               gtk_widget_get_mapped(GTK_WIDGET(gtk_de(quib)));
                    },
                    15000, "las ventanas a la vista",
                    [panel, quib] {
                        // GTK writes the window's properties and size hints
                        // as it maps it: read them once the server has them.
                        esperar(
                            [panel, quib] {
                                // Polls with xprop until both windows carry a minimum size in
                                // their normal hints, because the mapping is seen before the
                                // server has the properties.
                                return contiene(ejecutar("xprop -id " + xid_de(quib) +
                                                         " _NET_WM_STATE WM_NORMAL_HINTS"),
                                                "minimum size") &&
                                       contiene(ejecutar("xprop -id " + xid_de(panel) +
                                                         " WM_NORMAL_HINTS"),
                                                "minimum size");
                            },
                            30000, "las propiedades de las ventanas",
                            [panel, quib] {
                                const auto estado_quib = ejecutar("xprop -id " + xid_de(quib) +
                                                                  " _NET_WM_STATE WM_HINTS");
                                // The floating window must be kept above others and left out of
                                // both the taskbar and the pager.
                                for (const char* a :
                                     {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
                                      "_NET_WM_STATE_SKIP_PAGER"}) {
                                    comprobar(contiene(estado_quib, a),
                                              std::string("quib sin ") + a + ": " + estado_quib);
                                }
                                // Even though the floating window skips the taskbar and pager, its
                                // input hint must still let it take focus.
                                comprobar(
                                    contiene(estado_quib, "accepts input or input focus: True"),
                                    "el quib puede tomar el foco: " + estado_quib);
                                const auto estado_panel =
                                    ejecutar("xprop -id " + xid_de(panel) + " _NET_WM_STATE");
                                // The panel must have neither the above state nor the taskbar skip
                                // that the floating window has.
                                comprobar(!contiene(estado_panel, "_NET_WM_STATE_ABOVE") &&
                                              !contiene(estado_panel, "SKIP_TASKBAR"),
                                          "el panel es una ventana corriente: " + estado_panel);
                                igual(shell::window_is_visible(quib).value(), true, "quib visible");
                                // GTK writes the size hints of a window when it maps it.
                                const int sf =
                                    gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(quib)));
                                const auto hints =
                                    ejecutar("xprop -id " + xid_de(quib) + " WM_NORMAL_HINTS");
                                const auto lado =
                                    std::to_string(300 * sf) + " by " + std::to_string(340 * sf);
                                // Equal minimum and maximum sizes fix the floating window's size,
                                // for example 300 by 340 at scale 1.
                                comprobar(contiene(hints, "minimum size: " + lado) &&
                                              contiene(hints, "maximum size: " + lado),
                                          "el quib no cambia de tamaño: " + hints);
                                const auto hints_panel =
                                    ejecutar("xprop -id " + xid_de(panel) + " WM_NORMAL_HINTS");
                                // The panel has a scaled minimum of 380 by 520 and no maximum, so
                                // it can grow but not shrink below that.
                                comprobar(
                                    contiene(hints_panel,
                                             "minimum size: " + std::to_string(380 * sf) + " by " +
                                                 std::to_string(520 * sf)) &&
                                        !contiene(hints_panel, "maximum size"),
                                    "el panel cambia de tamaño hasta su mínimo: " + hints_panel);
                                terminar_bien();
                            });
                    });
            });
        return {};
    };
    // Both windows run this same script, so it tells the panel from the floating window by the
    // page path.
    const char* cargada = R"js(// Reports that the page ran, and how.
window.__SHELL__.invoke_command("cargada", {
  label: location.pathname === "/index.html" ? "panel" : "quib",
  habia: window.__habiaShell,
  estado: document.visibilityState,
});
)js";
    auto c = configuracion("cargada.js", "cargada.js");
    // The panel's page and the floating window's page both load the one reporting script, and
    // /primero.js is served alongside it.
    auto paginas = std::map<std::string, std::string>{{"/index.html", prueba::pagina("cargada.js")},
                                                      {"/quib.html", prueba::pagina("cargada.js")},
                                                      {"/primero.js", prueba::kPrimeroJs},
                                                      {"/cargada.js", cargada}};
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(paginas);
    correr(constructor(preparar, comandos), std::move(c));
}

}  // namespace prueba
