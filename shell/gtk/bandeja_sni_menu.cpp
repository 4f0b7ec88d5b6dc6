// The tray menu exported as com.canonical.dbusmenu: its layout (the root, 0,
// and the items, numbered from 1), their properties, and the events a panel
// sends when the user chooses an item.
#include "bandeja_sni_menu.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include "cedido.hpp"
#include "dbus_guardado.hpp"
#include "guarda.hpp"
#include "interfaces_sni.h"

namespace shell::gtk {

namespace {

// dbusmenu reads an underscore as the mark of an access key.
std::string etiqueta(const std::string& texto) {
    std::string salida;
    for (char c : texto) {
        if (c == '_')
            salida += '_';
        salida += c;
    }
    return salida;
}

const std::vector<std::shared_ptr<detail::MenuItemState>>& items(const detail::TrayState& t) {
    static const std::vector<std::shared_ptr<detail::MenuItemState>> ninguno;
    if (!t.descripcion.menu || !t.descripcion.menu->estado())
        return ninguno;
    return t.descripcion.menu->estado()->items;
}

GVariant* propiedades_de(const detail::TrayState& t, gint32 id) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        const auto& item = *items(t)[static_cast<std::size_t>(id - 1)];
        g_variant_builder_add(&b, "{sv}", "label",
                              g_variant_new_string(etiqueta(item.texto).c_str()));
        g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(item.activo));
        g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&b);
}

bool existe(const detail::TrayState& t, gint32 id) {
    return id >= 0 && static_cast<std::size_t>(id) <= items(t).size();
}

GVariant* disposicion(const detail::TrayState& t, gint32 id, gint32 profundidad) {
    GVariantBuilder hijos;
    g_variant_builder_init(&hijos, G_VARIANT_TYPE("av"));
    if (id == 0 && profundidad != 0) {
        for (std::size_t i = 1; i <= items(t).size(); ++i) {
            g_variant_builder_add(&hijos, "v",
                                  disposicion(t, static_cast<gint32>(i), profundidad - 1));
        }
    }
    return g_variant_new("(i@a{sv}av)", id, propiedades_de(t, id), &hijos);
}

// The user chose item `id`: the tray's menu handler gets its id.
void elegir(detail::TrayState& t, gint32 id) {
    if (id < 1 || !existe(t, id))
        return;
    const auto& item = *items(t)[static_cast<std::size_t>(id - 1)];
    auto app = t.app.lock();
    if (!app || !item.activo || !t.descripcion.on_menu)
        return;
    t.descripcion.on_menu(AppHandle(app), MenuEvent{item.id});
}

struct Eleccion {
    std::weak_ptr<detail::TrayState> bandeja;
    std::vector<gint32> ids;
};

void al_enviar(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
    const auto eleccion = comun::recobrar<Eleccion>(datos);
    g_autoptr(GError) error = nullptr;
    if (!g_dbus_connection_flush_finish(G_DBUS_CONNECTION(fuente), resultado, &error))
        std::fprintf(stderr, "bandeja: no se pudo enviar la respuesta del menú: %s\n",
                     error->message);
    const auto t = eleccion->bandeja.lock();
    if (!t)
        return;
    for (const gint32 id : eleccion->ids) elegir(*t, id);
}

// The choices run once the answer to the panel's call has left: a choice
// that ends the program ("Salir") would otherwise end it with the answer
// still queued, and the panel would get none.
void elegir_tras_responder(GDBusConnection* bus, std::weak_ptr<detail::TrayState> bandeja,
                           std::vector<gint32> ids) {
    if (ids.empty())
        return;
    g_dbus_connection_flush(bus, nullptr, comun::guardada<al_enviar>,
                            comun::ceder<Eleccion>(std::move(bandeja), std::move(ids)));
}

}  // namespace

MenuSni::~MenuSni() {
    if (registro_)
        g_dbus_connection_unregister_object(bus_, registro_);
    if (bus_)
        g_object_unref(bus_);
}

bool MenuSni::publicar(GDBusConnection* bus, GError** error) {
    static const GDBusInterfaceVTable vt{
        comun::guardada<al_llamar>, leer_guardado<al_leer>, nullptr, {}};
    bus_ = G_DBUS_CONNECTION(g_object_ref(bus));
    registro_ = g_dbus_connection_register_object(
        bus_, kRutaMenu, const_cast<GDBusInterfaceInfo*>(&com_canonical_dbusmenu_interface), &vt,
        this, nullptr, error);
    return registro_ != 0;
}

GVariant* MenuSni::al_leer(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                           const gchar* propiedad, GError** error, gpointer) {
    const std::string p = propiedad;
    if (p == "Version")
        return g_variant_new_uint32(3);
    if (p == "TextDirection")
        return g_variant_new_string("ltr");
    if (p == "Status")
        return g_variant_new_string("normal");
    if (p == "IconThemePath")
        return g_variant_new_strv(nullptr, 0);
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", propiedad);
    return nullptr;
}

void MenuSni::al_llamar(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* metodo, GVariant* parametros, GDBusMethodInvocation* llamada,
                        gpointer datos) {
    auto* e = static_cast<MenuSni*>(datos);
    auto t = e->bandeja_.lock();
    if (!t) {
        return g_dbus_method_invocation_return_error_literal(
            llamada, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the icon is gone");
    }
    const std::string m = metodo;
    const auto desconocido = [&](gint32 id) {
        g_dbus_method_invocation_return_error(llamada, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no menu item %d", id);
    };
    if (m == "GetLayout") {
        gint32 padre = 0, profundidad = -1;
        g_variant_get(parametros, "(ii^a&s)", &padre, &profundidad, nullptr);
        if (!existe(*t, padre))
            return desconocido(padre);
        return g_dbus_method_invocation_return_value(
            llamada,
            g_variant_new("(u@(ia{sv}av))", e->revision_, disposicion(*t, padre, profundidad)));
    }
    if (m == "GetGroupProperties") {
        GVariantIter* ids = nullptr;
        g_variant_get(parametros, "(ai^a&s)", &ids, nullptr);
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        std::vector<gint32> pedidos;
        while (g_variant_iter_next(ids, "i", &id)) pedidos.push_back(id);
        g_variant_iter_free(ids);
        if (pedidos.empty()) {
            for (std::size_t i = 0; i <= items(*t).size(); ++i)
                pedidos.push_back(static_cast<gint32>(i));
        }
        for (const gint32 i : pedidos) {
            if (existe(*t, i))
                g_variant_builder_add(&b, "(i@a{sv})", i, propiedades_de(*t, i));
        }
        return g_dbus_method_invocation_return_value(
            llamada, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&b)));
    }
    if (m == "GetProperty") {
        gint32 id = 0;
        const gchar* nombre = nullptr;
        g_variant_get(parametros, "(i&s)", &id, &nombre);
        if (!existe(*t, id))
            return desconocido(id);
        GVariant* todas = propiedades_de(*t, id);
        GVariant* valor = g_variant_lookup_value(todas, nombre, nullptr);
        g_variant_unref(g_variant_ref_sink(todas));
        if (!valor) {
            return g_dbus_method_invocation_return_error(
                llamada, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", nombre);
        }
        return g_dbus_method_invocation_return_value(llamada, g_variant_new("(v)", valor));
    }
    if (m == "Event") {
        gint32 id = 0;
        const gchar* evento = nullptr;
        g_variant_get(parametros, "(i&svu)", &id, &evento, nullptr, nullptr);
        if (!existe(*t, id))
            return desconocido(id);
        const bool elegido = std::string(evento) == "clicked";
        g_dbus_method_invocation_return_value(llamada, nullptr);
        if (elegido)
            elegir_tras_responder(e->bus_, e->bandeja_, {id});
        return;
    }
    if (m == "EventGroup") {
        GVariantIter* eventos = nullptr;
        g_variant_get(parametros, "(a(isvu))", &eventos);
        GVariantBuilder errores;
        g_variant_builder_init(&errores, G_VARIANT_TYPE("ai"));
        std::vector<gint32> elegidos;
        gint32 id = 0;
        const gchar* evento = nullptr;
        while (g_variant_iter_next(eventos, "(i&svu)", &id, &evento, nullptr, nullptr)) {
            if (!existe(*t, id)) {
                g_variant_builder_add(&errores, "i", id);
            } else if (std::string(evento) == "clicked") {
                elegidos.push_back(id);
            }
        }
        g_variant_iter_free(eventos);
        g_dbus_method_invocation_return_value(llamada, g_variant_new("(ai)", &errores));
        return elegir_tras_responder(e->bus_, e->bandeja_, std::move(elegidos));
    }
    if (m == "AboutToShow")
        return g_dbus_method_invocation_return_value(llamada, g_variant_new("(b)", FALSE));
    if (m == "AboutToShowGroup") {
        return g_dbus_method_invocation_return_value(
            llamada,
            g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                          g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    }
    g_dbus_method_invocation_return_error(llamada, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                          "no method %s", metodo);
}

}  // namespace shell::gtk
