// The panel's close rule: the panel is the program's home, so closing it
// only hides it; its page and the page's state live on.
#include "tembrel/host.hpp"

namespace tembrel {

void al_evento_ventana(const shell::Window& ventana, const shell::WindowEvent& evento) {
    if (ventana.label() != "panel" || evento.kind != shell::WindowEventKind::CloseRequested) {
        return;
    }
    if (evento.close_answer != nullptr) {
        shell::cancel_window_close(*evento.close_answer);
    }
    // A failed hide leaves the panel in view; the close stays cancelled and
    // there is nobody to tell.
    (void)shell::hide_window(ventana);
}

}  // namespace tembrel
