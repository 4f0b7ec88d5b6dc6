// The tray menu exported as com.canonical.dbusmenu: its layout (the root, 0,
// and the items, numbered from 1), their properties, and the events a panel
// sends when the user chooses an item.
#include "bandeja_sni_menu.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cedido.hpp"
#include "guarda.hpp"

namespace shell::gtk {

namespace {

// dbusmenu reads an underscore as the mark of an access key.
std::string etiqueta(const std::string& texto) {
    std::string salida;
    for (char c : texto) {
        // A literal underscore is doubled so the panel shows it instead of taking it as an access
        // key: "a_b" becomes "a__b".
        if (c == '_')
            salida += '_';
        salida += c;
    }
    return salida;
}

const std::vector<std::shared_ptr<detail::MenuItemState>>& items(const detail::TrayState& t) {
    // A static empty list, so the returned reference stays valid when the tray has no menu or no
    // menu state.
    static const std::vector<std::shared_ptr<detail::MenuItemState>> ninguno;
    if (!t.descripcion.menu || !t.descripcion.menu->estado())
        return ninguno;
    return t.descripcion.menu->estado()->items;
}

GVariant* propiedades_de(const detail::TrayState& t, gint32 id) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
    // Id 0 is the root, whose only property tells the panel its children form a submenu.
    if (id == 0) {
        g_variant_builder_add(&b, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
        // Item id n is position n-1 in the list: id 3 reads items[2]; callers check existe first.
        const auto& item = *items(t)[static_cast<std::size_t>(id - 1)];
        g_variant_builder_add(&b, "{sv}", "label",
                              g_variant_new_string(etiqueta(item.texto).c_str()));
        g_variant_builder_add(&b, "{sv}", "enabled", g_variant_new_boolean(item.activo));
        g_variant_builder_add(&b, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&b);
}

bool existe(const detail::TrayState& t, gint32 id) {
    // With two items the valid ids are 0 (root), 1 and 2; -1 and 3 are not.
    return id >= 0 && static_cast<std::size_t>(id) <= items(t).size();
}

GVariant* disposicion(const detail::TrayState& t, gint32 id, gint32 profundidad) {
    GVariantBuilder hijos;
    g_variant_builder_init(&hijos, G_VARIANT_TYPE("av"));
    // The menu is flat: only the root has children, and a depth of 0 asks for none while -1
    // (unlimited) or any positive depth includes them.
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
    // Id 0 is the root, which cannot be chosen.
    if (id < 1 || !existe(t, id))
        return;
    const auto& item = *items(t)[static_cast<std::size_t>(id - 1)];
    auto app = t.app.lock();
    // A disabled item, or a tray without a menu handler or application, is ignored.
    if (!app || !item.activo || !t.descripcion.on_menu)
        return;
    // The handler gets the item's own id, not its position in the menu.
    t.descripcion.on_menu(AppHandle(app), MenuEvent{item.id});
}

// Carries the tray and the chosen ids across the asynchronous flush.
struct Eleccion {
    std::weak_ptr<detail::TrayState> bandeja;
    std::vector<gint32> ids;
};

void al_enviar(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
    const auto eleccion = comun::recobrar<Eleccion>(datos);
    g_autoptr(GError) error = nullptr;
    // A failed flush is logged but the choices still run.
    if (!g_dbus_connection_flush_finish(G_DBUS_CONNECTION(fuente), resultado, &error))
        std::fprintf(stderr, "bandeja: no se pudo enviar la respuesta del menú: %s\n",
                     error->message);
    const auto t = eleccion->bandeja.lock();
    // The tray may have gone while the flush was pending.
    if (!t)
        return;
    for (const gint32 id : eleccion->ids) elegir(*t, id);
}

// The choices run once the answer to the panel's call has left: a choice
// that ends the program ("Salir") would otherwise end it with the answer
// still queued, and the panel would get none.
void elegir_tras_responder(GDBusConnection* bus, std::weak_ptr<detail::TrayState> bandeja,
                           std::vector<gint32> ids) {
    // No choices, no flush.
    if (ids.empty())
        return;
    g_dbus_connection_flush(bus, nullptr, comun::guardada<al_enviar>,
                            comun::ceder<Eleccion>(std::move(bandeja), std::move(ids)));
}

}  // namespace

MenuSni::MenuSni(std::weak_ptr<detail::TrayState> bandeja)
    : bandeja_(std::move(bandeja)), menu_(com_canonical_dbusmenu_skeleton_new()) {
    auto* m = menu_.get();
    // dbusmenu protocol version 3; the root layout has no icon theme paths, hence a list holding
    // only its terminator.
    com_canonical_dbusmenu_set_version(m, 3);
    com_canonical_dbusmenu_set_text_direction(m, "ltr");
    com_canonical_dbusmenu_set_status(m, "normal");
    static const gchar* const kNinguna[] = {nullptr};
    com_canonical_dbusmenu_set_icon_theme_path(m, kNinguna);
    const auto conectar = [m, this](const char* senal, GCallback manejador) {
        g_signal_connect(m, senal, manejador, this);
    };
    conectar("handle-get-layout", G_CALLBACK(comun::guardada<al_pedir_disposicion>));
    conectar("handle-get-group-properties", G_CALLBACK(comun::guardada<al_pedir_propiedades>));
    conectar("handle-get-property", G_CALLBACK(comun::guardada<al_pedir_propiedad>));
    conectar("handle-event", G_CALLBACK(comun::guardada<al_evento>));
    conectar("handle-event-group", G_CALLBACK(comun::guardada<al_grupo_de_eventos>));
    conectar("handle-about-to-show", G_CALLBACK(comun::guardada<al_ir_a_mostrar>));
    conectar("handle-about-to-show-group", G_CALLBACK(comun::guardada<al_ir_a_mostrar_grupo>));
}

MenuSni::~MenuSni() {
    if (exportado_)
        g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(menu_.get()));
    g_signal_handlers_disconnect_by_data(menu_.get(), this);
}

bool MenuSni::publicar(GDBusConnection* bus, GError** error) {
    // Keeps its own reference to the bus, for the flushes made after choosing items.
    bus_.reset(G_DBUS_CONNECTION(g_object_ref(bus)));
    // exportado_ records the outcome so the destructor unexports only what was exported.
    exportado_ = g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(menu_.get()), bus,
                                                  kRutaMenu, error);
    return exportado_;
}

std::shared_ptr<detail::TrayState> MenuSni::bandeja(GDBusMethodInvocation* llamada) const {
    auto t = bandeja_.lock();
    if (!t) {
        // The call is answered here with an error, so every caller just returns TRUE when this
        // gives null.
        g_dbus_method_invocation_return_error_literal(llamada, G_DBUS_ERROR, G_DBUS_ERROR_FAILED,
                                                      "the icon is gone");
    }
    return t;
}

namespace {

gboolean desconocido(GDBusMethodInvocation* llamada, gint32 id) {
    g_dbus_method_invocation_return_error(llamada, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
    // TRUE tells GDBus the invocation has been handled.
    return TRUE;
}

}  // namespace

gboolean MenuSni::al_pedir_disposicion(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada,
                                       gint padre, gint profundidad, const gchar* const*,
                                       gpointer datos) {
    auto* e = static_cast<MenuSni*>(datos);
    const auto t = e->bandeja(llamada);
    if (!t)
        return TRUE;
    if (!existe(*t, padre))
        return desconocido(llamada, padre);
    // revision_ is sent with every layout; the layout never changes, so the panel has no reason to
    // ask again.
    com_canonical_dbusmenu_complete_get_layout(m, llamada, e->revision_,
                                               disposicion(*t, padre, profundidad));
    return TRUE;
}

gboolean MenuSni::al_pedir_propiedades(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada,
                                       GVariant* ids, const gchar* const*, gpointer datos) {
    const auto t = static_cast<MenuSni*>(datos)->bandeja(llamada);
    if (!t)
        return TRUE;
    std::vector<gint32> pedidos;
    GVariantIter iter;
    g_variant_iter_init(&iter, ids);
    for (gint32 id = 0; g_variant_iter_next(&iter, "i", &id);) pedidos.push_back(id);
    // None asked for: all of them.
    if (pedidos.empty()) {
        // Ids 0 through size: the root and every item.
        for (std::size_t i = 0; i <= items(*t).size(); ++i)
            pedidos.push_back(static_cast<gint32>(i));
    }
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("a(ia{sv})"));
    for (const gint32 i : pedidos) {
        // Ids that do not exist are left out of the answer rather than reported as errors.
        if (existe(*t, i))
            g_variant_builder_add(&b, "(i@a{sv})", i, propiedades_de(*t, i));
    }
    com_canonical_dbusmenu_complete_get_group_properties(m, llamada, g_variant_builder_end(&b));
    return TRUE;
}

gboolean MenuSni::al_pedir_propiedad(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada,
                                     gint id, const gchar* nombre, gpointer datos) {
    const auto t = static_cast<MenuSni*>(datos)->bandeja(llamada);
    if (!t)
        return TRUE;
    if (!existe(*t, id))
        return desconocido(llamada, id);
    // Sinking the floating result makes g_autoptr own it, so it is freed on return.
    g_autoptr(GVariant) todas = g_variant_ref_sink(propiedades_de(*t, id));
    g_autoptr(GVariant) valor = g_variant_lookup_value(todas, nombre, nullptr);
    // A property not among those built (the root has only children-display) is an error.
    if (!valor) {
        g_dbus_method_invocation_return_error(llamada, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                              "no property %s", nombre);
        return TRUE;
    }
    com_canonical_dbusmenu_complete_get_property(m, llamada, g_variant_new_variant(valor));
    return TRUE;
}

gboolean MenuSni::al_evento(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada, gint id,
                            const gchar* evento, GVariant*, guint, gpointer datos) {
    auto* e = static_cast<MenuSni*>(datos);
    const auto t = e->bandeja(llamada);
    if (!t)
        return TRUE;
    if (!existe(*t, id))
        return desconocido(llamada, id);
    // The call is answered first; only "clicked" chooses, and other events such as hovering are
    // acknowledged and ignored.
    com_canonical_dbusmenu_complete_event(m, llamada);
    if (std::string_view(evento) == "clicked")
        elegir_tras_responder(e->bus_.get(), e->bandeja_, {id});
    return TRUE;
}

gboolean MenuSni::al_grupo_de_eventos(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada,
                                      GVariant* eventos, gpointer datos) {
    auto* e = static_cast<MenuSni*>(datos);
    const auto t = e->bandeja(llamada);
    if (!t)
        return TRUE;
    GVariantBuilder errores;
    g_variant_builder_init(&errores, G_VARIANT_TYPE("ai"));
    std::vector<gint32> elegidos;
    GVariantIter iter;
    g_variant_iter_init(&iter, eventos);
    gint32 id = 0;
    const gchar* evento = nullptr;
    // NULL pointers skip the event's data and timestamp; "&s" borrows the string from the
    // iterator.
    while (g_variant_iter_next(&iter, "(i&svu)", &id, &evento, nullptr, nullptr)) {
        if (!existe(*t, id)) {
            // Unknown ids are returned to the panel as the call's error list, while the valid
            // clicks are still chosen.
            g_variant_builder_add(&errores, "i", id);
        } else if (std::string_view(evento) == "clicked") {
            elegidos.push_back(id);
        }
    }
    com_canonical_dbusmenu_complete_event_group(m, llamada, g_variant_builder_end(&errores));
    elegir_tras_responder(e->bus_.get(), e->bandeja_, std::move(elegidos));
    return TRUE;
}

// The menu never changes once built: nothing to bring up to date.
gboolean MenuSni::al_ir_a_mostrar(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada, gint,
                                  gpointer) {
    com_canonical_dbusmenu_complete_about_to_show(m, llamada, FALSE);
    return TRUE;
}

gboolean MenuSni::al_ir_a_mostrar_grupo(ComCanonicalDbusmenu* m, GDBusMethodInvocation* llamada,
                                        GVariant*, gpointer) {
    // Two empty lists: no item needs refreshing and no id was unknown.
    com_canonical_dbusmenu_complete_about_to_show_group(
        m, llamada, g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
        g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0));
    return TRUE;
}

}  // namespace shell::gtk
