// The StatusNotifierItem protocol over GIO's D-Bus: the item
// (org.kde.StatusNotifierItem at /StatusNotifierItem) with its menu
// (bandeja_sni_menu.cpp), offered to the session's StatusNotifierWatcher.
// The panel draws the icon and the menu itself and tells the item of a
// primary click (Activate), a middle click (SecondaryActivate) and a
// context-menu request.
#include "bandeja_sni.hpp"

#include "bandeja_sni_menu.hpp"
#include "cedido.hpp"
#include "dbus_guardado.hpp"
#include "guarda.hpp"
#include "interfaces_sni.h"

#include <gdk/gdkx.h>
#undef Status
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <limits>

// GtkStatusIcon is deprecated in GTK 3 but remains the XEmbed tray icon.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell::gtk {

namespace {

constexpr const char* kVigilante = "org.kde.StatusNotifierWatcher";
constexpr const char* kRutaVigilante = "/StatusNotifierWatcher";
constexpr const char* kRutaElemento = "/StatusNotifierItem";

// Whether there is a session bus to speak to. None is started: GLib would
// otherwise launch a bus of its own for this process on an X11 display that
// has none.
bool hay_bus_de_sesion() {
    const char* direccion = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (direccion && *direccion)
        return true;
    g_autofree gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    return g_file_test(socket, G_FILE_TEST_EXISTS);
}

GVariant* pixeles_vacios() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The protocol's pictures: ARGB32 in network byte order, row after row.
GVariant* pixeles(const std::optional<Icon>& icono) {
    constexpr std::uint32_t kLado = std::numeric_limits<gint32>::max();
    if (!icono || icono->width == 0 || icono->height == 0 || icono->width > kLado ||
        icono->height > kLado) {
        return pixeles_vacios();
    }
    // Two 31-bit sides multiply within 64 bits; the bytes are compared by
    // pixels, so that nothing overflows.
    const std::size_t n = std::size_t{icono->width} * icono->height;
    if (icono->rgba.size() / 4 < n)
        return pixeles_vacios();
    std::vector<std::uint8_t> argb(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        argb[i * 4] = icono->rgba[i * 4 + 3];
        argb[i * 4 + 1] = icono->rgba[i * 4];
        argb[i * 4 + 2] = icono->rgba[i * 4 + 1];
        argb[i * 4 + 3] = icono->rgba[i * 4 + 2];
    }
    GVariant* datos = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* una = g_variant_new("(ii@ay)", static_cast<gint32>(icono->width),
                                  static_cast<gint32>(icono->height), datos);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &una, 1);
}

}  // namespace

class ElementoSni {
public:
    explicit ElementoSni(detail::TrayState& t) : bandeja_(t.yo), menu_(t.yo) {}
    ElementoSni(const ElementoSni&) = delete;
    ElementoSni& operator=(const ElementoSni&) = delete;

    ~ElementoSni() {
        *vivo_ = false;
        g_cancellable_cancel(conexion_);
        g_object_unref(conexion_);
        if (icono_ && senal_embebido_)
            g_signal_handler_disconnect(icono_, senal_embebido_);
        if (icono_)
            g_object_unref(icono_);
        if (vigilancia_)
            g_bus_unwatch_name(vigilancia_);
        if (nombre_)
            g_bus_unown_name(nombre_);
        if (registro_elemento_)
            g_dbus_connection_unregister_object(bus_, registro_elemento_);
        if (bus_)
            g_object_unref(bus_);
    }

    // Connects to the session bus without waiting for it: a bus that is slow
    // to answer (or never does) holds up nothing but the item.
    void conectar() {
        g_bus_get(G_BUS_TYPE_SESSION, conexion_, comun::guardada<al_conectar>,
                  comun::ceder<Datos>(vivo_, this));
    }

    EstadoSni estado() const { return {bus_ != nullptr, vigilante_, registrado_}; }

private:
    struct Datos {
        std::shared_ptr<bool> vivo;
        ElementoSni* elemento;
    };

    static void al_conectar(GObject*, GAsyncResult* resultado, gpointer datos) {
        const auto d = comun::recobrar<Datos>(datos);
        g_autoptr(GError) error = nullptr;
        GDBusConnection* bus = g_bus_get_finish(resultado, &error);
        if (!*d->vivo) {
            if (bus)
                g_object_unref(bus);
            return;
        }
        if (!bus) {
            std::fprintf(stderr, "bandeja: sin bus de sesión: %s\n", error->message);
            return;
        }
        d->elemento->bus_ = bus;
        d->elemento->empezar();
    }

    // Publishes the item and its menu, and watches for the watcher.
    void empezar() {
        auto t = bandeja_.lock();
        if (!t)
            return;
        static const GDBusInterfaceVTable vt_elemento{
            comun::guardada<al_llamar_elemento>, leer_guardado<al_leer_elemento>, nullptr, {}};
        g_autoptr(GError) error = nullptr;
        registro_elemento_ = g_dbus_connection_register_object(
            bus_, kRutaElemento,
            const_cast<GDBusInterfaceInfo*>(&org_kde_status_notifier_item_interface), &vt_elemento,
            this, nullptr, &error);
        if (!registro_elemento_ || !menu_.publicar(bus_, &error)) {
            std::fprintf(stderr, "bandeja: no se pudo publicar el elemento: %s\n",
                         error ? error->message : "");
            return;
        }
        if (t->icono) {
            icono_ = GTK_STATUS_ICON(g_object_ref(t->icono));
            senal_embebido_ = g_signal_connect(
                icono_, "notify::embedded", G_CALLBACK(comun::guardada<al_cambiar_embebido>), this);
        }
        vigilancia_ = g_bus_watch_name_on_connection(
            bus_, kVigilante, G_BUS_NAME_WATCHER_FLAGS_NONE, comun::guardada<al_aparecer>,
            comun::guardada<al_desaparecer>, this, nullptr);
    }

    // Offered to the watcher exactly while there is one and the XEmbed icon
    // is not, and will not be, in a tray.
    void reevaluar() {
        const bool embebido = icono_ && gtk_status_icon_is_embedded(icono_);
        const bool ofrecer = vigilante_ && !embebido && !hay_anfitrion_xembed();
        if (ofrecer && !nombre_) {
            static std::atomic<unsigned> siguiente{1};
            nombre_bus_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                          std::to_string(siguiente++);
            nombre_ = g_bus_own_name_on_connection(
                bus_, nombre_bus_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                comun::guardada<al_adquirir>, comun::guardada<al_perder>, this, nullptr);
        } else if (ofrecer && adquirido_ && !registrado_) {
            registrar();
        } else if (!ofrecer && nombre_) {
            // The watcher forgets an item whose name leaves the bus.
            g_bus_unown_name(nombre_);
            nombre_ = 0;
            adquirido_ = false;
            registrado_ = false;
        }
    }

    void registrar() {
        g_dbus_connection_call(
            bus_, kVigilante, kRutaVigilante, kVigilante, "RegisterStatusNotifierItem",
            g_variant_new("(s)", nombre_bus_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, comun::guardada<al_registrarse>, comun::ceder<Datos>(vivo_, this));
    }

    static void al_registrarse(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
        const auto d = comun::recobrar<Datos>(datos);
        GError* error = nullptr;
        GVariant* r = g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &error);
        if (r)
            g_variant_unref(r);
        if (!*d->vivo) {
            if (error)
                g_error_free(error);
            return;
        }
        if (error) {
            std::fprintf(stderr, "bandeja: el vigilante no aceptó el elemento: %s\n",
                         error->message);
            g_error_free(error);
            return;
        }
        d->elemento->registrado_ = d->elemento->nombre_ != 0;
    }

    static void al_aparecer(GDBusConnection*, const gchar*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        e->vigilante_ = true;
        e->registrado_ = false;
        e->reevaluar();
    }

    static void al_desaparecer(GDBusConnection*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        e->vigilante_ = false;
        e->registrado_ = false;
        e->reevaluar();
    }

    static void al_adquirir(GDBusConnection*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        e->adquirido_ = true;
        if (e->vigilante_)
            e->registrar();
    }

    static void al_perder(GDBusConnection*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        e->adquirido_ = false;
        e->registrado_ = false;
    }

    static void al_cambiar_embebido(GObject*, GParamSpec*, gpointer datos) {
        static_cast<ElementoSni*>(datos)->reevaluar();
    }

    // ---- The item ----

    static GVariant* al_leer_elemento(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar* propiedad, GError** error, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        auto t = e->bandeja_.lock();
        auto app = t ? t->app.lock() : nullptr;
        if (!t || !app) {
            g_set_error_literal(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "the icon is gone");
            return nullptr;
        }
        const std::string p = propiedad;
        const auto& identidad = app->configuracion->settings.identity;
        const std::string titulo = t->descripcion.tooltip.value_or(identidad.product_name);
        if (p == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (p == "Id")
            return g_variant_new_string(identidad.identifier.c_str());
        if (p == "Title")
            return g_variant_new_string(titulo.c_str());
        if (p == "Status")
            return g_variant_new_string("Active");
        if (p == "WindowId")
            return g_variant_new_int32(0);
        if (p == "IconName")
            return g_variant_new_string(t->descripcion.icon ? "" : "application-x-executable");
        if (p == "IconPixmap")
            return pixeles(t->descripcion.icon);
        if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap")
            return pixeles_vacios();
        if (p == "OverlayIconName" || p == "AttentionIconName" || p == "AttentionMovieName")
            return g_variant_new_string("");
        if (p == "ToolTip") {
            return g_variant_new("(s@a(iiay)ss)", "", pixeles_vacios(), titulo.c_str(), "");
        }
        if (p == "ItemIsMenu")
            return g_variant_new_boolean(t->descripcion.menu_on_left_click && t->menu);
        if (p == "Menu")
            return g_variant_new_object_path(kRutaMenu);
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s",
                    propiedad);
        return nullptr;
    }

    static void al_llamar_elemento(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* metodo, GVariant* parametros,
                                   GDBusMethodInvocation* llamada, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        const std::string m = metodo;
        gint32 x = 0, y = 0;
        if (m != "Scroll")
            g_variant_get(parametros, "(ii)", &x, &y);
        g_dbus_method_invocation_return_value(llamada, nullptr);
        auto t = e->bandeja_.lock();
        if (!t)
            return;
        // The panel reports a whole click at once: its press and its release.
        const auto clic = [&](MouseButton boton) {
            for (const auto estado : {MouseButtonState::Down, MouseButtonState::Up}) {
                TrayEvent evento;
                evento.kind = TrayEventKind::Click;
                evento.button = boton;
                evento.button_state = estado;
                evento.position = PhysicalPosition{x, y};
                e->entregar(*t, evento);
            }
        };
        if (m == "Activate") {
            clic(MouseButton::Left);
        } else if (m == "SecondaryActivate") {
            clic(MouseButton::Middle);
        } else if (m == "ContextMenu") {
            clic(MouseButton::Right);
            if (t->descripcion.menu_on_right_click && t->menu)
                gtk_menu_popup_at_pointer(GTK_MENU(t->menu), nullptr);
        }
    }

    void entregar(detail::TrayState& t, TrayEvent evento) {
        auto app = t.app.lock();
        if (!app || !t.descripcion.on_click)
            return;
        evento.id = t.id;
        const TrayIcon icono(AppHandle(app), t.yo.lock());
        t.descripcion.on_click(icono, evento);
    }

    std::weak_ptr<detail::TrayState> bandeja_;
    GCancellable* conexion_ = g_cancellable_new();
    GDBusConnection* bus_ = nullptr;
    GtkStatusIcon* icono_ = nullptr;
    gulong senal_embebido_ = 0;
    guint registro_elemento_ = 0;
    MenuSni menu_;
    guint vigilancia_ = 0;
    guint nombre_ = 0;
    std::string nombre_bus_;
    bool vigilante_ = false;
    bool adquirido_ = false;
    bool registrado_ = false;
    // Whether this item still exists, for answers that arrive after it is gone.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

bool hay_anfitrion_xembed() {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla))
        return false;
    Display* x = gdk_x11_display_get_xdisplay(pantalla);
    const int numero = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(pantalla));
    const std::string seleccion = "_NET_SYSTEM_TRAY_S" + std::to_string(numero);
    const Atom atomo = gdk_x11_get_xatom_by_name_for_display(pantalla, seleccion.c_str());
    return XGetSelectionOwner(x, atomo) != None;
}

std::shared_ptr<ElementoSni> vigilar_sni(detail::TrayState& bandeja) {
    if (!hay_bus_de_sesion())
        return nullptr;
    auto elemento = std::make_shared<ElementoSni>(bandeja);
    elemento->conectar();
    return elemento;
}

EstadoSni estado_sni(const ElementoSni& elemento) {
    return elemento.estado();
}

}  // namespace shell::gtk
