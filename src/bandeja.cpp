// The tray's two handlers and the way both bring the panel forward.
#include "tembrel/host.hpp"

namespace tembrel {

void abrir_panel(const shell::AppHandle& app) {
    const auto panel = shell::find_window(app, "panel");
    if (!panel) {
        return;
    }
    // Each step is tried whatever the one before answered: a panel that
    // cannot be shown may still be restored or focused.
    (void)shell::show_window(*panel);
    (void)shell::unminimize_window(*panel);
    (void)shell::focus_window(*panel);
}

void al_menu_bandeja(const shell::AppHandle& app, const shell::MenuEvent& evento) {
    if (evento.id == "abrir") {
        abrir_panel(app);
    } else if (evento.id == "salir") {
        shell::exit_app(app, 0);
    }
}

void al_clic_bandeja(const shell::TrayIcon& icono, const shell::TrayEvent& evento) {
    // Only the release of the left button counts, so a double click (down,
    // up, double, up) opens the panel twice and leaves it as one would.
    if (evento.kind == shell::TrayEventKind::Click && evento.button == shell::MouseButton::Left &&
        evento.button_state == shell::MouseButtonState::Up) {
        abrir_panel(icono.app_handle());
    }
}

}  // namespace tembrel
