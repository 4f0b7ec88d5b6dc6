// The desktop host: the program's own native code. It reaches windows, the
// tray and the event loop only through the shell's interface, so all of it
// runs against the in-memory shell in tests.
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace tembrel {

// The command handler: runs the program's one command, "colocar_quib", and
// answers the page with its report; answers false for every other name.
bool despachar_comando(shell::Invocation llamada);

// Places the floating window at the right edge of its monitor, vertically
// centred, shows it, keeps it above others, and reports what happened. Safe
// from any thread.
std::string colocar_quib(const shell::AppHandle& app);

// The start-up hook: first placement, the delayed placement thread, the tray.
shell::Status preparar_app(shell::App& app);
// The delayed placement thread's body: waits 600 ms and places once more.
void colocar_quib_diferido(shell::AppHandle app);

// The tray's handlers and the way to bring the panel forward.
void al_menu_bandeja(const shell::AppHandle& app, const shell::MenuEvent& evento);
void al_clic_bandeja(const shell::TrayIcon& icono, const shell::TrayEvent& evento);
void abrir_panel(const shell::AppHandle& app);

// The panel's close rule: closing the panel only hides it.
void al_evento_ventana(const shell::Window& ventana, const shell::WindowEvent& evento);

}  // namespace tembrel
