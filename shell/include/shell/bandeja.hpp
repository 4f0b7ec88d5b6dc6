// Tray menus and the notification-area icon. See shell.hpp for the contract.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "shell/resultado.hpp"
#include "shell/tipos.hpp"

namespace shell {

namespace detail {
struct MenuItemState;
struct MenuState;
struct TrayState;
}  // namespace detail

// Menu items, menus and tray icons are reference-counted handles: releasing
// the host's handle never removes what the shell still holds (a menu holds
// its items, a built tray icon holds its menu, the application holds its
// tray icons until it ends).
class MenuItem {
public:
    explicit MenuItem(std::shared_ptr<detail::MenuItemState> estado) : estado_(std::move(estado)) {}
    const std::shared_ptr<detail::MenuItemState>& estado() const { return estado_; }

private:
    std::shared_ptr<detail::MenuItemState> estado_;
};

class Menu {
public:
    explicit Menu(std::shared_ptr<detail::MenuState> estado) : estado_(std::move(estado)) {}
    const std::shared_ptr<detail::MenuState>& estado() const { return estado_; }

private:
    std::shared_ptr<detail::MenuState> estado_;
};

class TrayIcon {
public:
    TrayIcon(AppHandle app, std::shared_ptr<detail::TrayState> estado)
        : app_(std::move(app)), estado_(std::move(estado)) {}
    // The application the icon belongs to.
    const AppHandle& app_handle() const { return app_; }
    const std::shared_ptr<detail::TrayState>& estado() const { return estado_; }

private:
    AppHandle app_;
    std::shared_ptr<detail::TrayState> estado_;
};

// Handlers of the tray icon; the shell calls them on the main thread.
using TrayMenuHandler = std::function<void(const AppHandle&, const MenuEvent&)>;
using TrayClickHandler = std::function<void(const TrayIcon&, const TrayEvent&)>;

// The description of a tray icon before it is built. Plain data: the setters
// below only fill it in.
struct TrayBuilder {
    std::string id;  // automatic, unique within the process
    std::optional<Icon> icon;
    std::optional<std::string> tooltip;
    std::optional<Menu> menu;  // shared with the description, not copied
    bool menu_on_left_click = true;
    bool menu_on_right_click = true;
    TrayMenuHandler on_menu;
    TrayClickHandler on_click;
};

// Main thread only: menus and tray icons are built by the start-up hook.
Result<MenuItem> new_menu_item(const AppHandle& app, std::string id, std::string text, bool enabled,
                               std::optional<std::string> accelerator);
Result<Menu> new_menu(const AppHandle& app, const std::vector<MenuItem>& items);

// An empty description with an automatic identifier; the menu opens on the
// release of either button.
TrayBuilder new_tray_builder();
inline void set_tray_icon(TrayBuilder& b, Icon icon) {
    b.icon = std::move(icon);
}
inline void set_tray_tooltip(TrayBuilder& b, std::string t) {
    b.tooltip = std::move(t);
}
inline void set_tray_menu(TrayBuilder& b, const Menu& menu) {
    b.menu = menu;
}
inline void set_menu_on_left_click(TrayBuilder& b, bool on) {
    b.menu_on_left_click = on;
}
inline void on_tray_menu(TrayBuilder& b, TrayMenuHandler h) {
    b.on_menu = std::move(h);
}
inline void on_tray_click(TrayBuilder& b, TrayClickHandler h) {
    b.on_click = std::move(h);
}

// Shows the icon in the notification area and registers it, with both
// handlers, with the application until the application ends.
Result<TrayIcon> build_tray_icon(TrayBuilder builder, const AppHandle& app);

// The application's default window icon, or none when it could not be loaded.
std::optional<Icon> app_default_icon(const AppHandle& app);

}  // namespace shell
