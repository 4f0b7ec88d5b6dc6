// The start-up hook: the floating window placed at once and again a moment
// later, then the tray icon with its menu.
#include <chrono>
#include <thread>

#include "tembrel/host.hpp"

namespace tembrel {

namespace {

// Long enough for the window system to have settled the freshly shown
// window, so that a placement it ignored at first is made again.
constexpr std::chrono::milliseconds kEsperaDiferida{600};

}  // namespace

void colocar_quib_diferido(shell::AppHandle app) {
    std::this_thread::sleep_for(kEsperaDiferida);
    (void)colocar_quib(app);  // unrequested (the report is for a page that asked)
}

shell::Status preparar_app(shell::App& app) {
    const shell::AppHandle& handle = app.handle();

    (void)colocar_quib(handle);  // unrequested

    // The thread runs detached and is never waited for; it owns its copy of
    // the handle and stays alive even if a later step fails.
    if (auto hilo = shell::spawn_thread([copia = shell::shared_app_handle(app)]() mutable {
            colocar_quib_diferido(std::move(copia));
        });
        !hilo.ok()) {
        return std::unexpected(shell::Error{"no se pudo crear el hilo de colocación diferida: " +
                                            hilo.error().description});
    }

    // What is built below is released on every way out; the shell keeps its
    // own references to what it uses.
    auto abrir = shell::new_menu_item(handle, "abrir", "Abrir Tembrel", true, std::nullopt);
    if (!abrir.ok()) {
        return std::unexpected(abrir.error());
    }
    auto salir = shell::new_menu_item(handle, "salir", "Salir", true, std::nullopt);
    if (!salir.ok()) {
        return std::unexpected(salir.error());
    }
    auto menu = shell::new_menu(handle, {abrir.value(), salir.value()});
    if (!menu.ok()) {
        return std::unexpected(menu.error());
    }

    shell::TrayBuilder bandeja = shell::new_tray_builder();
    std::optional<shell::Icon> icono = shell::app_default_icon(handle);
    if (!icono) {
        // The icon is built into the program, so this is a broken build.
        return std::unexpected(shell::Error{"la aplicación no tiene icono de ventana por defecto"});
    }
    shell::set_tray_icon(bandeja, *icono);
    shell::set_tray_tooltip(bandeja, "Tembrel");
    shell::set_tray_menu(bandeja, menu.value());
    shell::set_menu_on_left_click(bandeja, false);
    shell::on_tray_menu(bandeja, al_menu_bandeja);
    shell::on_tray_click(bandeja, al_clic_bandeja);
    if (auto icono_bandeja = shell::build_tray_icon(std::move(bandeja), handle);
        !icono_bandeja.ok()) {
        return std::unexpected(icono_bandeja.error());
    }
    return {};
}

}  // namespace tembrel
