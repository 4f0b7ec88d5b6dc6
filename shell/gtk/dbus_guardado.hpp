// A D-Bus property getter run under the shell's guard: a getter that throws
// answers a D-Bus error, as GDBus expects of a getter that gives no value.
#pragma once

#include <gio/gio.h>

#include "guarda.hpp"

namespace shell::gtk {

template <GVariant* (*F)(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                         GError**, gpointer)>
GVariant* leer_guardado(GDBusConnection* c, const gchar* emisor, const gchar* ruta,
                        const gchar* interfaz, const gchar* propiedad, GError** error,
                        gpointer datos) {
    GVariant* v =
        comun::guardado("una propiedad del elemento", static_cast<GVariant*>(nullptr),
                        [&] { return F(c, emisor, ruta, interfaz, propiedad, error, datos); });
    if (!v && error && !*error)
        g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "internal error");
    return v;
}

}  // namespace shell::gtk
