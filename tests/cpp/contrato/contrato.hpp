// What shell.hpp promises, checked through the interface alone, so that the
// same checks run against every implementation: the in-memory shell in the
// unit tests, the GTK shell under Xvfb. The application must be built (both
// windows, panel and quib, exist, hidden, never shown) and the checks run on
// its main thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell.hpp"

namespace contrato {

// What differs between the implementations: how the main thread serves
// queued requests while the checks wait on it, and how the window system
// asks a window to close.
struct Pista {
    shell::AppHandle app;
    // Serves queued requests on the main thread until `listo` holds or the
    // time is up; answers whether it held.
    std::function<bool(const std::function<bool()>& listo, std::chrono::milliseconds limite)>
        atender_hasta;
    // The window system asks the window to close (as its close button does).
    std::function<void(const std::string& label)> pedir_cierre;
};

// Runs every check; answers the broken promises, one line each (none: all held).
std::vector<std::string> verificar(const Pista& pista);

}  // namespace contrato
