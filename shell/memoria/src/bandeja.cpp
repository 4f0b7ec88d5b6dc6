// Menus and tray icons in memory, and the delivery of tray events.
#include <atomic>

#include "interno.hpp"

namespace shell {

using memoria::Operacion;
namespace interno = memoria::interno;

namespace {

// Error returned when a builder below is called from a thread other than the world's main thread;
// `app_default_icon` answers `nullopt` in that case instead.
Error fuera_del_hilo_principal() {
    return Error{"solo se puede pedir en el hilo principal"};
}

}  // namespace

// The thread check comes before the record and the failure counter, so an off-thread call leaves
// no trace in `registro` and does not use up a numbered failure. `items_creados` only observes the
// state, so `items_vivos` counts items still held by handles or menus.
Result<MenuItem> new_menu_item(const AppHandle& app, std::string id, std::string text, bool enabled,
                               std::optional<std::string> accelerator) {
    auto& m = *app.estado();
    if (!interno::en_hilo_principal(m)) {
        return std::unexpected(fuera_del_hilo_principal());
    }
    m.registro.push_back("new_menu_item " + id);
    if (interno::falla(m, Operacion::new_menu_item)) {
        return std::unexpected(interno::error_de(Operacion::new_menu_item));
    }
    auto estado = std::make_shared<detail::MenuItemState>();
    estado->item = {std::move(id), std::move(text), enabled, std::move(accelerator)};
    m.items_creados.push_back(estado);
    return MenuItem(std::move(estado));
}

// The menu holds shared pointers to its items' states, so an item lives as long as any menu built
// from it; an empty list gives an empty menu.
Result<Menu> new_menu(const AppHandle& app, const std::vector<MenuItem>& items) {
    auto& m = *app.estado();
    if (!interno::en_hilo_principal(m)) {
        return std::unexpected(fuera_del_hilo_principal());
    }
    m.registro.push_back("new_menu");
    if (interno::falla(m, Operacion::new_menu)) {
        return std::unexpected(interno::error_de(Operacion::new_menu));
    }
    auto estado = std::make_shared<detail::MenuState>();
    for (const auto& item : items) {
        estado->items.push_back(item.estado());
    }
    m.menus_creados.push_back(estado);
    return Menu(std::move(estado));
}

// The menu's item records are copied by value into the tray entry before `builder` is moved away,
// so the icon keeps the menu as it was at this moment. The handle stores the new entry's index,
// which is 0 for the first icon.
Result<TrayIcon> build_tray_icon(TrayBuilder builder, const AppHandle& app) {
    auto& m = *app.estado();
    if (!interno::en_hilo_principal(m)) {
        return std::unexpected(fuera_del_hilo_principal());
    }
    m.registro.push_back("build_tray_icon");
    if (interno::falla(m, Operacion::build_tray_icon)) {
        return std::unexpected(interno::error_de(Operacion::build_tray_icon));
    }
    memoria::BandejaMemoria bandeja;
    if (builder.menu) {
        for (const auto& item : builder.menu->estado()->items) {
            bandeja.menu.push_back(item->item);
        }
    }
    bandeja.descripcion = std::move(builder);
    m.bandejas.push_back(std::move(bandeja));
    return TrayIcon(app,
                    std::make_shared<detail::TrayState>(detail::TrayState{m.bandejas.size() - 1}));
}

std::optional<Icon> app_default_icon(const AppHandle& app) {
    auto& m = *app.estado();
    if (!interno::en_hilo_principal(m)) {
        return std::nullopt;
    }
    return m.icono_por_defecto;
}

}  // namespace shell

namespace shell::memoria {

// The event carries no id here; `evento_bandeja` fills it from the tray's description.
TrayEvent clic(TrayEventKind tipo, MouseButton boton, MouseButtonState estado) {
    TrayEvent evento;
    evento.kind = tipo;
    evento.button = boton;
    evento.button_state = estado;
    return evento;
}

// Events always go to the most recently built tray icon; with none, nothing happens. The handler
// is copied and the description re-read by index after the call, because a handler that builds
// another icon grows `bandejas` and may invalidate `d`. A menu counts as opened only on a button
// release matching its flag, e.g. Right with `Up` and `menu_on_right_click` set records "menu
// abierto".
void evento_bandeja(const TrayEvent& evento) {
    auto& m = mundo();
    if (m.bandejas.empty()) {
        return;
    }
    const std::size_t indice = m.bandejas.size() - 1;
    const TrayBuilder& d = m.bandejas[indice].descripcion;
    TrayEvent con_id = evento;
    con_id.id = d.id;
    if (d.on_click) {
        TrayIcon icono(app(), std::make_shared<detail::TrayState>(detail::TrayState{indice}));
        // A copy of the handler: it may build another tray icon.
        auto manejador = d.on_click;
        manejador(icono, con_id);
    }
    const TrayBuilder& despues = m.bandejas[indice].descripcion;
    const bool suelta =
        evento.kind == TrayEventKind::Click && evento.button_state == MouseButtonState::Up;
    if (suelta && ((evento.button == MouseButton::Left && despues.menu_on_left_click) ||
                   (evento.button == MouseButton::Right && despues.menu_on_right_click))) {
        m.registro.push_back("menu abierto");
    }
}

// Like tray clicks, menu choices go to the last tray icon; the handler is copied because it may
// build another icon.
void elegir_menu(const std::string& id) {
    auto& m = mundo();
    if (m.bandejas.empty() || !m.bandejas.back().descripcion.on_menu) {
        return;
    }
    auto manejador = m.bandejas.back().descripcion.on_menu;
    manejador(app(), MenuEvent{id});
}

}  // namespace shell::memoria
