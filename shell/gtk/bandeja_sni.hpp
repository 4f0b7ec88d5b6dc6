// The tray icon over the StatusNotifierItem protocol (D-Bus), for desktops
// whose panels host no XEmbed icons: the item with its picture and tooltip,
// and its menu exported as com.canonical.dbusmenu.
#pragma once

#include <memory>

#include "estado.hpp"

namespace shell::gtk {

class ElementoSni;

// Whether an XEmbed tray host holds the tray selection of the default screen.
bool hay_anfitrion_xembed();

// Starts watching the session bus for a StatusNotifierWatcher, once the
// connection to the bus (made without blocking the event loop) is up. The
// item is registered there while the GtkStatusIcon is not embedded and no
// XEmbed host is about to take it; it is withdrawn once the icon is
// embedded. None when there is no session bus to speak to.
std::shared_ptr<ElementoSni> vigilar_sni(detail::TrayState& bandeja);

// What the item is doing now, for the tests.
struct EstadoSni {
    bool conectado = false;        // the session bus is reached
    bool vigilante_visto = false;  // a watcher is on the bus
    bool registrado = false;       // the item is offered to it
};
EstadoSni estado_sni(const ElementoSni& elemento);

}  // namespace shell::gtk
