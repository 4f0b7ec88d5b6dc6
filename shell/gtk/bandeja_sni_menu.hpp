// The tray menu over D-Bus, as com.canonical.dbusmenu at /MenuBar: the menu
// that a StatusNotifierItem panel reads, draws and reports choices of.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "estado.hpp"

namespace shell::gtk {

// Where the menu is exported; the item names it in its Menu property.
inline constexpr const char* kRutaMenu = "/MenuBar";

class MenuSni {
public:
    explicit MenuSni(std::weak_ptr<detail::TrayState> bandeja) : bandeja_(std::move(bandeja)) {}
    MenuSni(const MenuSni&) = delete;
    MenuSni& operator=(const MenuSni&) = delete;
    ~MenuSni();

    // Exports the menu on the connection; false, with the error, when it
    // cannot be.
    bool publicar(GDBusConnection* bus, GError** error);

private:
    static GVariant* al_leer(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                             const gchar* propiedad, GError** error, gpointer);
    static void al_llamar(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                          const gchar* metodo, GVariant* parametros, GDBusMethodInvocation* llamada,
                          gpointer datos);

    std::weak_ptr<detail::TrayState> bandeja_;
    GDBusConnection* bus_ = nullptr;
    guint registro_ = 0;
    guint32 revision_ = 1;
};

}  // namespace shell::gtk
