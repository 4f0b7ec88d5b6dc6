// Test builds (TEMBREL_AUTOMATION) let WebKitWebDriver drive the program's
// own web views, so that end-to-end tests click and type in the real pages.
// The driver starts the program with an "--automation" argument and the
// inspector's address in the environment (WebKit reads that address itself);
// only such a run is automated. Every other run of a test build, and every
// run of a shipped build, behaves exactly as the shipped program: there these
// functions do nothing.
#pragma once

#include "estado.hpp"

namespace shell::gtk {

#ifdef TEMBREL_AUTOMATION

// Whether this run was started by the driver. Read once.
bool automatizado();

// Allows the driver on the application's web context and answers its
// sessions. Main thread, once, right after the context is made.
void permitir_automatizacion(detail::AppState& app);

// Whether new web views are to be created controlled by automation.
gboolean vista_automatizada();

// Hands the view's close request (the driver closing the window, or the
// session ending) to the window: it is destroyed.
void vigilar_vista(detail::WindowState& ventana, WebKitWebView* vista);

#else

inline void permitir_automatizacion(detail::AppState&) {}
constexpr gboolean vista_automatizada() {
    return FALSE;
}
inline void vigilar_vista(detail::WindowState&, WebKitWebView*) {}

#endif

}  // namespace shell::gtk
