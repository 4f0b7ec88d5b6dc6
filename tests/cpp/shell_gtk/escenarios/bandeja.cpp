/*
 * Drives the tray with real pointer events from xdotool and checks what reaches the shell's
 * listeners. Setup builds a two-item menu and a tray icon whose menu opens only from the right
 * button. The click listener records clicks, double clicks and pointer crossings in `eventos` and
 * counts moves. A chain of waits then clicks the icon once, double-clicks it, and clicks it with
 * the middle and the right button. Once the menu is mapped, it clicks "Salir". The menu listener
 * checks the whole record and ends the run.
 */
#include "escenario.hpp"

// The tray is a GtkStatusIcon, which GTK 3 marks deprecated.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace prueba {

// Tray events from real clicks, and the menu on the release of its button.
[[noreturn]] void escenario_bandeja() {
    // Static because the listeners and the chained waits, none of which capture them, all share
    // them.
    static std::vector<std::string> eventos;
    static int movimientos = 0;
    static std::shared_ptr<shell::detail::TrayState> bandeja;
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto abrir = shell::new_menu_item(h, "abrir", "Abrir Tembrel", true, std::nullopt);
        auto salir = shell::new_menu_item(h, "salir", "Salir", true, std::nullopt);
        if (!abrir || !salir)
            return std::unexpected(shell::Error{"elementos del menú"});
        auto menu = shell::new_menu(h, {abrir.value(), salir.value()});
        if (!menu)
            return std::unexpected(menu.error());
        auto b = shell::new_tray_builder();
        auto icono = shell::app_default_icon(h);
        if (!icono)
            return std::unexpected(shell::Error{"sin icono por defecto"});
        shell::set_tray_icon(b, *icono);
        shell::set_tray_tooltip(b, "Tembrel");
        shell::set_tray_menu(b, menu.value());
        // The left button must not open the menu; the wait after the first click checks this.
        shell::set_menu_on_left_click(b, false);
        shell::on_tray_menu(b, [](const AppHandle&, const shell::MenuEvent& e) {
            igual(e.id, std::string("salir"), "elemento elegido");
            // One click, a double click, the middle button, the right one
            // (which opens the menu), between the pointer's arrival and its
            // departure towards the menu. The tray may also take the icon
            // from under the pointer for a moment while it lays its icons
            // out again: the pointer then leaves and comes back, and the
            // events must say so too, in turn.
            const std::vector<std::string> clics_esperados{
                "click izquierdo abajo",  "click izquierdo arriba", "click izquierdo abajo",
                "click izquierdo arriba", "doble izquierdo",        "click izquierdo arriba",
                "click medio abajo",      "click medio arriba",     "click derecho abajo",
                "click derecho arriba",
            };
            // Replays the record: crossings must alternate starting with "entrar", and every click
            // must fall while the pointer is inside. For example "entrar", clicks, "dejar",
            // "entrar" passes, while a leading "dejar" fails.
            std::vector<std::string> clics;
            bool dentro = false;
            std::string vistos;
            for (const auto& ev : eventos) vistos += " " + ev;
            for (const auto& ev : eventos) {
                if (ev == "entrar" || ev == "dejar") {
                    comprobar(dentro == (ev == "dejar"),
                              "entradas y salidas se alternan, desde una entrada:" + vistos);
                    dentro = ev == "entrar";
                } else {
                    comprobar(dentro,
                              "cada pulsación llega con el puntero sobre el icono:" + vistos);
                    clics.push_back(ev);
                }
            }
            igual(clics, clics_esperados, "pulsaciones en la bandeja");
            // The record ends outside, because the pointer left the icon to reach the menu.
            comprobar(!dentro, "el puntero dejó el icono hacia el menú:" + vistos);
            comprobar(movimientos > 0, "el puntero se movió sobre el icono");
            terminar_bien();
        });
        shell::on_tray_click(b, [](const shell::TrayIcon&, const shell::TrayEvent& e) {
            // `at` throws for any button this map lacks.
            static const std::map<shell::MouseButton, std::string> botones{
                {shell::MouseButton::Left, "izquierdo"},
                {shell::MouseButton::Middle, "medio"},
                {shell::MouseButton::Right, "derecho"}};
            std::string texto;
            if (e.kind == shell::TrayEventKind::Click) {
                // A left press gives "click izquierdo abajo"; its release gives "click izquierdo
                // arriba".
                texto = "click " + botones.at(e.button) +
                        (e.button_state == shell::MouseButtonState::Down ? " abajo" : " arriba");
            } else if (e.kind == shell::TrayEventKind::DoubleClick) {
                texto = "doble " + botones.at(e.button);
            } else {
                // Every crossing is kept, moves are counted.
                if (e.kind == shell::TrayEventKind::Enter)
                    eventos.push_back("entrar");
                else if (e.kind == shell::TrayEventKind::Leave)
                    eventos.push_back("dejar");
                else if (e.kind == shell::TrayEventKind::Move)
                    ++movimientos;
                // Crossings are already recorded and moves only counted, so nothing else is added.
                return;
            }
            eventos.push_back(texto);
        });
        auto t = shell::build_tray_icon(std::move(b), h);
        if (!t)
            return std::unexpected(t.error());
        // The tray's state is kept so that the waits can reach the status icon and its menu
        // widget.
        bandeja = t.value().estado();

        // No click is sent until a tray has embedded the icon, because before that it has no
        // geometry on screen.
        esperar(
            [] { return gtk_status_icon_is_embedded(bandeja->icono) == TRUE; }, 30000,
            "el icono en la bandeja",
            [] {
                GdkRectangle area{};
                comprobar(gtk_status_icon_get_geometry(bandeja->icono, nullptr, &area, nullptr),
                          "la posición del icono");
                // Aims at the icon's centre; for example x 100 and width 24 give 112.
                const std::string x = std::to_string(area.x + area.width / 2);
                const std::string y = std::to_string(area.y + area.height / 2);
                ejecutar("xdotool mousemove " + x + " " + y + " click 1");
                // Builds a condition that counts only "click " entries, not "doble". One click
                // adds 2. The double click adds 3 (down, up, up), for 5 in all, and the middle
                // click brings the total to 7.
                const auto clics = [](std::size_t n) {
                    return [n] {
                        return std::count_if(eventos.begin(), eventos.end(),
                                             [](const std::string& e) {
                                                 return e.starts_with("click ");
                                             }) >= static_cast<long>(n);
                    };
                };
                esperar(clics(2), 30000, "el click izquierdo", [clics] {
                    comprobar(!gtk_widget_get_visible(bandeja->menu),
                              "el botón izquierdo no abre el menú");
                    // The next click must come later than the double-click
                    // time, or it pairs with this one: a pause the rule itself
                    // asks for.
                    gint doble = 400;
                    // Falls back to 400 ms if the setting is not read. The pause is then 600 ms.
                    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doble,
                                 nullptr);
                    despues(doble + 200, [clics] {
                        // Two presses 60 ms apart, inside the double-click time, so GTK reports
                        // them as one double click.
                        ejecutar("xdotool click --repeat 2 --delay 60 1");
                        esperar(clics(5), 30000, "el doble click", [clics] {
                            ejecutar("xdotool click 2");
                            esperar(clics(7), 30000, "el botón del medio", [] {
                                // The menu opens on the release of the right button, so the wait
                                // is for the menu to be mapped.
                                ejecutar("xdotool click 3");
                                esperar(
                                    [] { return gtk_widget_get_mapped(bandeja->menu) == TRUE; },
                                    30000, "el menú al soltar el botón derecho",
                                    [] {
                                        // Choose "Salir" with a real click on it, again
                                        // while the menu stays open: it lets a release
                                        // go that comes too soon after it opened.
                                        GList* items = gtk_container_get_children(
                                            GTK_CONTAINER(bandeja->menu));
                                        // The second child is "Salir", following the order the
                                        // menu was built in.
                                        GtkWidget* salir = GTK_WIDGET(g_list_nth_data(items, 1));
                                        g_list_free(items);
                                        // The condition never holds. While "Salir" is mapped, it
                                        // clicks it again at most every 600 ms. The run ends from
                                        // the menu listener, or fails after 60 seconds.
                                        esperar(
                                            [salir] {
                                                static gint64 ultimo = 0;
                                                const gint64 ahora = g_get_monotonic_time();
                                                if (!gtk_widget_get_mapped(salir) ||
                                                    ahora - ultimo < 600000)
                                                    return false;
                                                ultimo = ahora;
                                                GtkAllocation a{};
                                                gtk_widget_get_allocation(salir, &a);
                                                // Screen position of the item's centre: its window's
                                                // origin plus its allocation.
                                                gint ox = 0, oy = 0;
                                                gdk_window_get_origin(gtk_widget_get_window(salir),
                                                                      &ox, &oy);
                                                ejecutar("xdotool mousemove " +
                                                         std::to_string(ox + a.x + a.width / 2) +
                                                         " " +
                                                         std::to_string(oy + a.y + a.height / 2) +
                                                         " click 1");
                                                return false;
                                            },
                                            60000, "«Salir» elegido", [] {});
                                    });
                            });
                        });
                    });
                });
            });
        return {};
    };
    correr(constructor(preparar), configuracion("quieto.js", "quieto.js"));
}

}  // namespace prueba
