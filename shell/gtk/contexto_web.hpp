// The one web context of the application: its data folders, the scheme under
// which the embedded pages are served, the pages' language, and the web views
// made from it.
#pragma once

#include <string>

#include "estado.hpp"

namespace shell::gtk {

// The folders where the web views keep their data and their cache: the
// identifier inside the user's data and cache folders. Empty when the user's
// folder cannot be determined (the web engine's default is used then).
std::string carpeta_datos(const std::string& identificador);
std::string carpeta_cache(const std::string& identificador);

// Makes the data manager and the web context and registers the application's
// scheme on it. Main thread, once.
Status preparar_contexto(detail::AppState& app);

// A web view for the window, with its own user content manager (which carries
// the script bundle and the bridge) and the shell's settings.
WebKitWebView* crear_vista(detail::AppState& app, detail::WindowState& ventana);

}  // namespace shell::gtk
