// The StatusNotifierItem protocol over GIO's D-Bus: the item
// (org.kde.StatusNotifierItem at /StatusNotifierItem) with its menu
// (bandeja_sni_menu.cpp), offered to the session's StatusNotifierWatcher.
// The panel draws the icon and the menu itself and tells the item of a
// primary click (Activate), a middle click (SecondaryActivate) and a
// context-menu request.
#include "bandeja_sni.hpp"

#include "bandeja_sni_menu.hpp"
#include "cedido.hpp"
#include "guarda.hpp"
#include "propio.hpp"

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
    // Falls back to the per-user socket path "<runtime dir>/bus" when the environment names no bus
    // address, since a bus can listen there without the variable being set.
    g_autofree gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    return g_file_test(socket, G_FILE_TEST_EXISTS);
}

GVariant* pixeles_vacios() {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// The protocol's pictures: ARGB32 in network byte order, row after row.
GVariant* pixeles(const std::optional<Icon>& icono) {
    // Each side must fit in a gint32 because the picture is sent as "(iiay)", whose width and
    // height are signed 32-bit integers.
    constexpr std::uint32_t kLado = std::numeric_limits<gint32>::max();
    if (!icono || icono->width == 0 || icono->height == 0 || icono->width > kLado ||
        icono->height > kLado) {
        return pixeles_vacios();
    }
    // Two 31-bit sides multiply within 64 bits; the bytes are compared by
    // pixels, so that nothing overflows.
    const std::size_t n = std::size_t{icono->width} * icono->height;
    // Dividing the byte count instead of multiplying n by 4 keeps the test from overflowing; a 2×2
    // icon needs n = 4 pixels, so at least 16 bytes of rgba.
    if (icono->rgba.size() / 4 < n)
        return pixeles_vacios();
    std::vector<std::uint8_t> argb(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        // Reorders each RGBA pixel to ARGB: bytes {R=0x10, G=0x20, B=0x30, A=0xFF} become {0xFF,
        // 0x10, 0x20, 0x30}.
        argb[i * 4] = icono->rgba[i * 4 + 3];
        argb[i * 4 + 1] = icono->rgba[i * 4];
        argb[i * 4 + 2] = icono->rgba[i * 4 + 1];
        argb[i * 4 + 3] = icono->rgba[i * 4 + 2];
    }
    GVariant* datos = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    GVariant* una = g_variant_new("(ii@ay)", static_cast<gint32>(icono->width),
                                  static_cast<gint32>(icono->height), datos);
    // One picture at one size: an array holding a single (width, height, bytes) entry.
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &una, 1);
}

}  // namespace

// One StatusNotifierItem for one tray: it reaches the bus asynchronously, exports the item and its
// menu, then requests a bus name and registers with the watcher only while reevaluar decides the
// item should be offered.
class ElementoSni {
public:
    explicit ElementoSni(detail::TrayState& t)
        : bandeja_(t.yo), menu_(t.yo), elemento_(org_kde_status_notifier_item_skeleton_new()) {
        // Every handler gets this object as its user data, which the destructor uses to disconnect
        // them all at once.
        const auto conectar = [this](const char* senal, GCallback manejador) {
            g_signal_connect(elemento_.get(), senal, manejador, this);
        };
        conectar("handle-activate", G_CALLBACK(comun::guardada<al_activar>));
        conectar("handle-secondary-activate", G_CALLBACK(comun::guardada<al_activar_segundo>));
        conectar("handle-context-menu", G_CALLBACK(comun::guardada<al_pedir_menu>));
        conectar("handle-scroll", G_CALLBACK(comun::guardada<al_desplazar>));
    }
    ElementoSni(const ElementoSni&) = delete;
    ElementoSni& operator=(const ElementoSni&) = delete;

    // vivo_ is cleared first so that any answer already in flight (bus connection, registration)
    // sees the item as gone and returns without touching it.
    ~ElementoSni() {
        *vivo_ = false;
        // Cancelling makes a pending g_bus_get end with an error; al_conectar then finds vivo_
        // false and returns silently.
        g_cancellable_cancel(conexion_.get());
        if (icono_ && senal_embebido_)
            g_signal_handler_disconnect(icono_.get(), senal_embebido_);
        if (vigilancia_)
            g_bus_unwatch_name(vigilancia_);
        // Releasing the bus name makes the watcher drop the item.
        if (nombre_)
            g_bus_unown_name(nombre_);
        if (exportado_)
            g_dbus_interface_skeleton_unexport(G_DBUS_INTERFACE_SKELETON(elemento_.get()));
        g_signal_handlers_disconnect_by_data(elemento_.get(), this);
    }

    // Connects to the session bus without waiting for it: a bus that is slow
    // to answer (or never does) holds up nothing but the item.
    void conectar() {
        // The Datos handed over carries a share of vivo_, so al_conectar can tell whether this
        // object still exists when the answer arrives.
        g_bus_get(G_BUS_TYPE_SESSION, conexion_.get(), comun::guardada<al_conectar>,
                  comun::ceder<Datos>(vivo_, this));
    }

    // conectado is true once al_conectar has stored a connection, even if publishing later failed.
    EstadoSni estado() const { return {bus_ != nullptr, vigilante_, registrado_}; }

private:
    struct Datos {
        std::shared_ptr<bool> vivo;
        ElementoSni* elemento;
    };

    static void al_conectar(GObject*, GAsyncResult* resultado, gpointer datos) {
        // The result is finished before vivo is checked so the call's result is always consumed,
        // even when the item is gone.
        const auto d = comun::recobrar<Datos>(datos);
        g_autoptr(GError) error = nullptr;
        Propio<GDBusConnection> bus(g_bus_get_finish(resultado, &error));
        if (!*d->vivo)
            return;
        if (!bus) {
            // On failure g_bus_get_finish sets error, so its message is there to print.
            std::fprintf(stderr, "bandeja: sin bus de sesión: %s\n", error->message);
            return;
        }
        d->elemento->bus_ = std::move(bus);
        d->elemento->empezar();
    }

    // The item's properties: the tray's description never changes once the
    // icon is built, so they are set once, before the item is published.
    bool describir() {
        auto t = bandeja_.lock();
        auto app = t ? t->app.lock() : nullptr;
        // With the tray or its application already gone the item is never exported, and empezar
        // stops.
        if (!t || !app)
            return false;
        auto* e = elemento_.get();
        const auto& identidad = app->configuracion->settings.identity;
        const std::string titulo = t->descripcion.tooltip.value_or(identidad.product_name);
        org_kde_status_notifier_item_set_category(e, "ApplicationStatus");
        org_kde_status_notifier_item_set_id(e, identidad.identifier.c_str());
        org_kde_status_notifier_item_set_title(e, titulo.c_str());
        org_kde_status_notifier_item_set_status(e, "Active");
        org_kde_status_notifier_item_set_window_id(e, 0);
        // A generic themed icon name is sent only when there is no picture; otherwise the pixmap
        // alone identifies the icon.
        org_kde_status_notifier_item_set_icon_name(
            e, t->descripcion.icon ? "" : "application-x-executable");
        org_kde_status_notifier_item_set_icon_pixmap(e, pixeles(t->descripcion.icon));
        org_kde_status_notifier_item_set_overlay_icon_name(e, "");
        org_kde_status_notifier_item_set_overlay_icon_pixmap(e, pixeles_vacios());
        org_kde_status_notifier_item_set_attention_icon_name(e, "");
        org_kde_status_notifier_item_set_attention_icon_pixmap(e, pixeles_vacios());
        org_kde_status_notifier_item_set_attention_movie_name(e, "");
        org_kde_status_notifier_item_set_tool_tip(
            e, g_variant_new("(s@a(iiay)ss)", "", pixeles_vacios(), titulo.c_str(), ""));
        // With ItemIsMenu true the panel opens the menu on a primary click instead of calling
        // Activate; it is true only when a left-click menu is asked for and a GTK menu exists.
        org_kde_status_notifier_item_set_item_is_menu(e,
                                                      t->descripcion.menu_on_left_click && t->menu);
        org_kde_status_notifier_item_set_menu(e, kRutaMenu);
        return true;
    }

    // Publishes the item and its menu, and watches for the watcher.
    void empezar() {
        if (!describir())
            return;
        g_autoptr(GError) error = nullptr;
        // The item is exported before the menu, and if either fails no watch is set up, so the
        // item is never registered.
        exportado_ = g_dbus_interface_skeleton_export(G_DBUS_INTERFACE_SKELETON(elemento_.get()),
                                                      bus_.get(), kRutaElemento, &error);
        if (!exportado_ || !menu_.publicar(bus_.get(), &error)) {
            std::fprintf(stderr, "bandeja: no se pudo publicar el elemento: %s\n",
                         error ? error->message : "");
            return;
        }
        auto t = bandeja_.lock();
        if (t && t->icono) {
            // Takes a reference of its own to the GtkStatusIcon so the notify::embedded handler
            // can be disconnected from it in the destructor.
            icono_.reset(GTK_STATUS_ICON(g_object_ref(t->icono)));
            senal_embebido_ =
                g_signal_connect(icono_.get(), "notify::embedded",
                                 G_CALLBACK(comun::guardada<al_cambiar_embebido>), this);
        }
        // If a watcher already owns the name, al_aparecer runs right away on the main loop;
        // otherwise it runs whenever one appears.
        vigilancia_ = g_bus_watch_name_on_connection(
            bus_.get(), kVigilante, G_BUS_NAME_WATCHER_FLAGS_NONE, comun::guardada<al_aparecer>,
            comun::guardada<al_desaparecer>, this, nullptr);
    }

    // Offered to the watcher exactly while there is one and the XEmbed icon
    // is not, and will not be, in a tray.
    void reevaluar() {
        // An icon not yet embedded while an XEmbed host holds the tray selection is expected to be
        // embedded soon, so the item is held back then as well.
        const bool embebido = icono_ && gtk_status_icon_is_embedded(icono_.get());
        const bool ofrecer = vigilante_ && !embebido && !hay_anfitrion_xembed();
        if (ofrecer && !nombre_) {
            // The counter is shared by every item in the process, so a name given up and requested
            // again is new: with pid 1234 the first offer is "org.kde.StatusNotifierItem-1234-1"
            // and the next "-1234-2".
            static std::atomic<unsigned> siguiente{1};
            nombre_bus_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" +
                          std::to_string(siguiente++);
            // DO_NOT_QUEUE: if the name is taken, al_perder runs instead of waiting in line for
            // it.
            nombre_ = g_bus_own_name_on_connection(
                bus_.get(), nombre_bus_.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                comun::guardada<al_adquirir>, comun::guardada<al_perder>, this, nullptr);
        } else if (ofrecer && adquirido_ && !registrado_) {
            // The name is still held but the watcher is new (or restarted) and has not been told
            // of it.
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
        // The watcher is called with the well-known name as destination and as interface; the
        // reply is awaited at most 5000 ms.
        g_dbus_connection_call(
            bus_.get(), kVigilante, kRutaVigilante, kVigilante, "RegisterStatusNotifierItem",
            g_variant_new("(s)", nombre_bus_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
            nullptr, comun::guardada<al_registrarse>, comun::ceder<Datos>(vivo_, this));
    }

    static void al_registrarse(GObject* fuente, GAsyncResult* resultado, gpointer datos) {
        const auto d = comun::recobrar<Datos>(datos);
        g_autoptr(GError) error = nullptr;
        g_autoptr(GVariant) r =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(fuente), resultado, &error);
        if (!*d->vivo)
            return;
        if (error) {
            std::fprintf(stderr, "bandeja: el vigilante no aceptó el elemento: %s\n",
                         error->message);
            return;
        }
        // If the name was given up while the call was in flight, nombre_ is 0 and the item is not
        // counted as registered.
        d->elemento->registrado_ = d->elemento->nombre_ != 0;
    }

    static void al_aparecer(GDBusConnection*, const gchar*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        e->vigilante_ = true;
        // A watcher that has just appeared knows nothing of earlier registrations, so the item
        // must register again.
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
        // Registers straight away only if the watcher is still there; otherwise al_aparecer will
        // register later through reevaluar.
        e->adquirido_ = true;
        if (e->vigilante_)
            e->registrar();
    }

    static void al_perder(GDBusConnection*, const gchar*, gpointer datos) {
        auto* e = static_cast<ElementoSni*>(datos);
        // nombre_ stays nonzero, so reevaluar neither asks for the name again nor registers until
        // the offer is withdrawn and made anew.
        e->adquirido_ = false;
        e->registrado_ = false;
    }

    static void al_cambiar_embebido(GObject*, GParamSpec*, gpointer datos) {
        static_cast<ElementoSni*>(datos)->reevaluar();
    }

    // ---- The item's methods ----
    //
    // The panel reports a whole click at once: its press and its release.
    // Each call is answered before its click is delivered.

    static gboolean al_activar(OrgKdeStatusNotifierItem* e, GDBusMethodInvocation* llamada, gint x,
                               gint y, gpointer datos) {
        org_kde_status_notifier_item_complete_activate(e, llamada);
        static_cast<ElementoSni*>(datos)->clic(MouseButton::Left, x, y);
        return TRUE;
    }

    static gboolean al_activar_segundo(OrgKdeStatusNotifierItem* e, GDBusMethodInvocation* llamada,
                                       gint x, gint y, gpointer datos) {
        org_kde_status_notifier_item_complete_secondary_activate(e, llamada);
        static_cast<ElementoSni*>(datos)->clic(MouseButton::Middle, x, y);
        return TRUE;
    }

    static gboolean al_pedir_menu(OrgKdeStatusNotifierItem* e, GDBusMethodInvocation* llamada,
                                  gint x, gint y, gpointer datos) {
        org_kde_status_notifier_item_complete_context_menu(e, llamada);
        auto* elemento = static_cast<ElementoSni*>(datos);
        // Down and up reach on_click before the GTK menu pops up at the pointer, and only a
        // right-click menu with an existing GTK menu is shown.
        elemento->clic(MouseButton::Right, x, y);
        auto t = elemento->bandeja_.lock();
        if (t && t->descripcion.menu_on_right_click && t->menu)
            gtk_menu_popup_at_pointer(GTK_MENU(t->menu), nullptr);
        return TRUE;
    }

    // The wheel over the icon means nothing here.
    static gboolean al_desplazar(OrgKdeStatusNotifierItem* e, GDBusMethodInvocation* llamada, gint,
                                 const gchar*, gpointer) {
        org_kde_status_notifier_item_complete_scroll(e, llamada);
        return TRUE;
    }

    void clic(MouseButton boton, gint x, gint y) {
        auto t = bandeja_.lock();
        if (!t)
            return;
        // Each click becomes two events, Down then Up, delivered in that order with the panel's
        // coordinates.
        for (const auto estado : {MouseButtonState::Down, MouseButtonState::Up}) {
            TrayEvent evento;
            evento.kind = TrayEventKind::Click;
            evento.button = boton;
            evento.button_state = estado;
            evento.position = PhysicalPosition{x, y};
            entregar(*t, evento);
        }
    }

    void entregar(detail::TrayState& t, TrayEvent evento) {
        auto app = t.app.lock();
        // Nothing is delivered if the application is gone or the tray has no click handler.
        if (!app || !t.descripcion.on_click)
            return;
        // evento is taken by value so the tray's id can be stamped on this copy.
        evento.id = t.id;
        // The handler receives a TrayIcon handle built from the application and the tray's weak
        // self-reference.
        const TrayIcon icono(AppHandle(app), t.yo.lock());
        t.descripcion.on_click(icono, evento);
    }

    std::weak_ptr<detail::TrayState> bandeja_;
    Propio<GCancellable> conexion_{g_cancellable_new()};
    Propio<GDBusConnection> bus_;
    Propio<GtkStatusIcon> icono_;
    // Handler id of notify::embedded; 0 means none was connected.
    gulong senal_embebido_ = 0;
    MenuSni menu_;
    // The item, as the skeleton generated from org.kde.StatusNotifierItem.xml.
    Propio<OrgKdeStatusNotifierItem> elemento_;
    bool exportado_ = false;
    // Watch id from g_bus_watch_name_on_connection; 0 means no watch.
    guint vigilancia_ = 0;
    // Ownership request id; 0 means the name is not requested, which reevaluar treats as "not
    // offered".
    guint nombre_ = 0;
    std::string nombre_bus_;
    bool vigilante_ = false;
    // The name is actually owned; registrado_ further means the watcher accepted it.
    bool adquirido_ = false;
    bool registrado_ = false;
    // Whether this item still exists, for answers that arrive after it is gone.
    std::shared_ptr<bool> vivo_ = std::make_shared<bool>(true);
};

bool hay_anfitrion_xembed() {
    GdkDisplay* pantalla = gdk_display_get_default();
    // Without an X11 display no XEmbed host can exist.
    if (!pantalla || !GDK_IS_X11_DISPLAY(pantalla))
        return false;
    Display* x = gdk_x11_display_get_xdisplay(pantalla);
    const int numero = gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(pantalla));
    // The XEmbed tray host owns the selection named after the screen number: screen 0 gives
    // "_NET_SYSTEM_TRAY_S0".
    const std::string seleccion = "_NET_SYSTEM_TRAY_S" + std::to_string(numero);
    const Atom atomo = gdk_x11_get_xatom_by_name_for_display(pantalla, seleccion.c_str());
    return XGetSelectionOwner(x, atomo) != None;
}

std::shared_ptr<ElementoSni> vigilar_sni(detail::TrayState& bandeja) {
    if (!hay_bus_de_sesion())
        return nullptr;
    // conectar is called only once the object lives in its shared_ptr, the owner that keeps it
    // alive while callbacks point to it.
    auto elemento = std::make_shared<ElementoSni>(bandeja);
    elemento->conectar();
    return elemento;
}

// A free function, since the header declares ElementoSni without its members.
EstadoSni estado_sni(const ElementoSni& elemento) {
    return elemento.estado();
}

}  // namespace shell::gtk
