// The tray menu over D-Bus, as com.canonical.dbusmenu at /MenuBar: the menu
// that a StatusNotifierItem panel reads, draws and reports choices of.
#pragma once

#include <gio/gio.h>

#include <memory>

#include "estado.hpp"
#include "interfaces_sni.h"
#include "propio.hpp"

namespace shell::gtk {

// Where the menu is exported; the item names it in its Menu property.
inline constexpr const char* kRutaMenu = "/MenuBar";

class MenuSni {
public:
    explicit MenuSni(std::weak_ptr<detail::TrayState> bandeja);
    MenuSni(const MenuSni&) = delete;
    MenuSni& operator=(const MenuSni&) = delete;
    ~MenuSni();

    // Exports the menu on the connection; false, with the error, when it
    // cannot be.
    bool publicar(GDBusConnection* bus, GError** error);

private:
    // The interface's methods, one handler each (the skeleton generated from
    // com.canonical.dbusmenu.xml decodes their arguments).
    static gboolean al_pedir_disposicion(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada,
                                         gint padre, gint profundidad, const gchar* const*,
                                         gpointer datos);
    static gboolean al_pedir_propiedades(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada,
                                         GVariant* ids, const gchar* const*, gpointer datos);
    static gboolean al_pedir_propiedad(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada,
                                       gint id, const gchar* nombre, gpointer datos);
    static gboolean al_evento(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada, gint id,
                              const gchar* evento, GVariant*, guint, gpointer datos);
    static gboolean al_grupo_de_eventos(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada,
                                        GVariant* eventos, gpointer datos);
    static gboolean al_ir_a_mostrar(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada, gint,
                                    gpointer);
    static gboolean al_ir_a_mostrar_grupo(ComCanonicalDbusmenu*, GDBusMethodInvocation* llamada,
                                          GVariant*, gpointer);

    // The tray state, or none (with the caller answered an error) once the
    // icon is gone.
    std::shared_ptr<detail::TrayState> bandeja(GDBusMethodInvocation* llamada) const;

    std::weak_ptr<detail::TrayState> bandeja_;
    Propio<GDBusConnection> bus_;
    Propio<ComCanonicalDbusmenu> menu_;
    bool exportado_ = false;
    guint32 revision_ = 1;
};

}  // namespace shell::gtk
