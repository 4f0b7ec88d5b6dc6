// The notification-area icon and its menu. GtkStatusIcon speaks the XEmbed
// system-tray protocol, the one tray protocol here that reports presses,
// releases and double clicks with their buttons; where no XEmbed host is
// there, the icon is offered over StatusNotifierItem instead (bandeja_sni.cpp).
#include "shell/bandeja.hpp"

#include <gdk/gdkx.h>
#undef Status

#include <atomic>
#include <cmath>

#include "bandeja_sni.hpp"
#include "cedido.hpp"
#include "guarda.hpp"
#include "hilo_principal.hpp"

// GtkStatusIcon is deprecated in GTK 3 but remains the XEmbed tray icon.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace shell {

namespace {

using detail::TrayState;

// This is the error each of the three builders below returns when it is called from another
// thread.
const Error kFueraDelPrincipal{"los menús y la bandeja se crean en el hilo principal"};

// A handle without application state counts as being off the main thread, so the builders reject
// it.
bool en_principal(const AppHandle& app) {
    return app.estado() && gtk::en_hilo_principal(*app.estado());
}

// Only GDK buttons 1 to 3 are mapped. Any other button answers none, and the press and release
// handlers ignore it.
std::optional<MouseButton> boton_de(guint boton) {
    switch (boton) {
        case 1:
            return MouseButton::Left;
        case 2:
            return MouseButton::Middle;
        case 3:
            return MouseButton::Right;
        default:
            return std::nullopt;
    }
}

// The id and the root position (truncated to whole pixels) are always filled in. rect is set only
// when GTK reports the icon's geometry. When the application is gone or no on_click was given, the
// event is dropped.
void entregar(TrayState& t, TrayEvent evento, const GdkEventButton* e) {
    evento.id = t.id;
    evento.position = PhysicalPosition{static_cast<std::int32_t>(e->x_root),
                                       static_cast<std::int32_t>(e->y_root)};
    GdkRectangle area{};
    GtkOrientation orientacion;
    if (gtk_status_icon_get_geometry(t.icono, nullptr, &area, &orientacion)) {
        evento.rect = PhysicalRect{
            {area.x, area.y},
            {static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)}};
    }
    auto app = t.app.lock();
    if (!app || !t.descripcion.on_click)
        return;
    const TrayIcon icono(AppHandle(app), t.yo.lock());
    t.descripcion.on_click(icono, evento);
}

// Returning TRUE marks each press as handled, including the ones that are ignored.
gboolean al_pulsar(GtkStatusIcon*, GdkEventButton* e, gpointer datos) {
    auto& t = *static_cast<TrayState*>(datos);
    // GDK adds its own double- and triple-press events after the second and
    // third press; the presses themselves are enough to tell them.
    if (e->type != GDK_BUTTON_PRESS)
        return TRUE;
    const auto boton = boton_de(e->button);
    if (!boton)
        return TRUE;
    // These starting values are replaced by the default GTK settings that g_object_get reads.
    gint tiempo_doble = 400, distancia_doble = 5;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &tiempo_doble,
                 "gtk-double-click-distance", &distancia_doble, nullptr);
    // tras_doble keeps a third quick press from counting as a second double. Example: three
    // presses of the same button within the time and distance give Click, DoubleClick, Click.
    const bool doble = !t.tras_doble && t.ultimo_boton == e->button &&
                       e->time - t.ultimo_tiempo <= static_cast<guint32>(tiempo_doble) &&
                       std::abs(e->x_root - t.ultimo_x) <= distancia_doble &&
                       std::abs(e->y_root - t.ultimo_y) <= distancia_doble;
    t.tras_doble = doble;
    t.ultimo_boton = e->button;
    t.ultimo_tiempo = e->time;
    t.ultimo_x = e->x_root;
    t.ultimo_y = e->y_root;
    TrayEvent evento;
    evento.kind = doble ? TrayEventKind::DoubleClick : TrayEventKind::Click;
    evento.button = *boton;
    evento.button_state = MouseButtonState::Down;
    entregar(t, evento, e);
    return TRUE;
}

// Each release is delivered as a Click in the Up state. Only after that does the menu pop up, for
// the left or right button as the description asks and only if a menu was built.
gboolean al_soltar(GtkStatusIcon*, GdkEventButton* e, gpointer datos) {
    auto& t = *static_cast<TrayState*>(datos);
    const auto boton = boton_de(e->button);
    if (!boton)
        return TRUE;
    TrayEvent evento;
    evento.kind = TrayEventKind::Click;
    evento.button = *boton;
    evento.button_state = MouseButtonState::Up;
    entregar(t, evento, e);
    const bool con_menu = (*boton == MouseButton::Left && t.descripcion.menu_on_left_click) ||
                          (*boton == MouseButton::Right && t.descripcion.menu_on_right_click);
    if (con_menu && t.menu) {
        // The release event is handed to GTK to place the menu at the pointer.
        gtk_menu_popup_at_pointer(GTK_MENU(t.menu), reinterpret_cast<GdkEvent*>(e));
    }
    return TRUE;
}

// The pointer over the icon. GtkStatusIcon does not report it, but its
// window in the tray is one of ours: its widget gets the crossing and motion
// events.
gboolean al_cruzar(GtkWidget*, GdkEventCrossing* e, gpointer datos) {
    // The crossing is wrapped in a button event carrying only its root coordinates so that
    // entregar can be reused. Returning FALSE leaves the event to the other handlers.
    auto& t = *static_cast<TrayState*>(datos);
    TrayEvent evento;
    evento.kind = e->type == GDK_ENTER_NOTIFY ? TrayEventKind::Enter : TrayEventKind::Leave;
    GdkEventButton como_boton{};
    como_boton.x_root = e->x_root;
    como_boton.y_root = e->y_root;
    entregar(t, evento, &como_boton);
    return FALSE;
}

gboolean al_moverse(GtkWidget*, GdkEventMotion* e, gpointer datos) {
    auto& t = *static_cast<TrayState*>(datos);
    TrayEvent evento;
    evento.kind = TrayEventKind::Move;
    GdkEventButton como_boton{};
    como_boton.x_root = e->x_root;
    como_boton.y_root = e->y_root;
    entregar(t, evento, &como_boton);
    return FALSE;
}

// Pointer events are watched only on an X11 display. The widget is found as the user data of the
// GdkWindow for the icon's X window. If any step finds nothing, no Enter, Leave or Move events are
// reported. The raw &t stays valid because the application's bandejas list holds the tray.
void vigilar_puntero(TrayState& t) {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(pantalla))
        return;
    const guint32 xid = gtk_status_icon_get_x11_window_id(t.icono);
    if (!xid)
        return;
    GdkWindow* ventana = gdk_x11_window_lookup_for_display(pantalla, xid);
    gpointer widget = nullptr;
    if (ventana)
        gdk_window_get_user_data(ventana, &widget);
    if (!widget || !GTK_IS_WIDGET(widget))
        return;
    gtk_widget_add_events(GTK_WIDGET(widget),
                          GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(widget, "enter-notify-event", G_CALLBACK(comun::guardada<al_cruzar>), &t);
    g_signal_connect(widget, "leave-notify-event", G_CALLBACK(comun::guardada<al_cruzar>), &t);
    g_signal_connect(widget, "motion-notify-event", G_CALLBACK(comun::guardada<al_moverse>), &t);
}

// This is the data for each menu item. The tray is held weakly, so activating an item after its
// tray is gone does nothing.
struct ItemElegido {
    std::weak_ptr<TrayState> bandeja;
    std::string id;
};

void al_elegir(GtkMenuItem*, gpointer datos) {
    auto* elegido = static_cast<ItemElegido*>(datos);
    auto t = elegido->bandeja.lock();
    if (!t)
        return;
    auto app = t->app.lock();
    if (!app || !t->descripcion.on_menu)
        return;
    t->descripcion.on_menu(AppHandle(app), MenuEvent{elegido->id});
}

// This is the connection's destroy notify: it frees the ItemElegido handed to
// g_signal_connect_data.
void soltar_elegido(gpointer datos, GClosure*) {
    comun::soltar<ItemElegido>(datos);
}

// Each item gets its label and its sensitivity. g_object_ref_sink takes the menu's floating
// reference, so the returned widget is owned by the caller, which is TrayState's menu.
GtkWidget* construir_menu(const std::shared_ptr<TrayState>& t, const Menu& menu) {
    GtkWidget* m = gtk_menu_new();
    for (const auto& item : menu.estado()->items) {
        GtkWidget* w = gtk_menu_item_new_with_label(item->texto.c_str());
        gtk_widget_set_sensitive(w, item->activo);
        g_signal_connect_data(w, "activate", G_CALLBACK(comun::guardada<al_elegir>),
                              comun::ceder<ItemElegido>(t, item->id), soltar_elegido,
                              GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(m), w);
        gtk_widget_show(w);
    }
    g_object_ref_sink(m);
    return m;
}

void soltar_pixeles(guchar*, gpointer datos) {
    comun::soltar<std::vector<std::uint8_t>>(datos);
}

// A zero side, or fewer than width × height × 4 bytes, gives no image; extra bytes are ignored.
// The pixbuf reads a copy of the bytes, with rows packed at width × 4, and soltar_pixeles frees
// that copy together with the pixbuf.
GdkPixbuf* imagen_de(const Icon& icono) {
    if (icono.width == 0 || icono.height == 0 ||
        icono.rgba.size() < static_cast<std::size_t>(icono.width) * icono.height * 4) {
        return nullptr;
    }
    auto* copia = comun::ceder<std::vector<std::uint8_t>>(icono.rgba);
    return gdk_pixbuf_new_from_data(copia->data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                    static_cast<int>(icono.width), static_cast<int>(icono.height),
                                    static_cast<int>(icono.width * 4), soltar_pixeles, copia);
}

}  // namespace

Result<MenuItem> new_menu_item(const AppHandle& app, std::string id, std::string text, bool enabled,
                               std::optional<std::string> accelerator) {
    if (!en_principal(app))
        return std::unexpected(kFueraDelPrincipal);
    auto item = std::make_shared<detail::MenuItemState>();
    item->id = std::move(id);
    item->texto = std::move(text);
    item->activo = enabled;
    item->atajo = std::move(accelerator);
    return MenuItem(item);
}

// If any item has no state, the whole menu fails.
Result<Menu> new_menu(const AppHandle& app, const std::vector<MenuItem>& items) {
    if (!en_principal(app))
        return std::unexpected(kFueraDelPrincipal);
    auto menu = std::make_shared<detail::MenuState>();
    for (const auto& i : items) {
        if (!i.estado())
            return std::unexpected(Error{"un elemento del menú no existe"});
        menu->items.push_back(i.estado());
    }
    return Menu(menu);
}

// yo is set before anything else so that the handlers can build TrayIcon handles from the state.
// Without a usable image, the icon falls back to a named theme icon.
Result<TrayIcon> build_tray_icon(TrayBuilder builder, const AppHandle& app) {
    if (!en_principal(app))
        return std::unexpected(kFueraDelPrincipal);
    auto t = std::make_shared<TrayState>();
    t->yo = t;
    t->id = builder.id;
    t->app = app.estado();
    t->descripcion = std::move(builder);

    // g_autoptr drops this function's reference to the pixbuf when the function returns.
    g_autoptr(GdkPixbuf) imagen = t->descripcion.icon ? imagen_de(*t->descripcion.icon) : nullptr;
    if (imagen) {
        t->icono = gtk_status_icon_new_from_pixbuf(imagen);
    } else {
        t->icono = gtk_status_icon_new_from_icon_name("application-x-executable");
    }
    if (!t->icono)
        return std::unexpected(Error{"no se pudo crear el icono de la bandeja"});
    if (t->descripcion.tooltip) {
        gtk_status_icon_set_tooltip_text(t->icono, t->descripcion.tooltip->c_str());
        gtk_status_icon_set_title(t->icono, t->descripcion.tooltip->c_str());
    }
    if (t->descripcion.menu && t->descripcion.menu->estado()) {
        t->menu = construir_menu(t, *t->descripcion.menu);
    }
    // The handlers receive a raw t.get(). It stays valid because the tray is pushed into the
    // application's bandejas list below.
    g_signal_connect(t->icono, "button-press-event", G_CALLBACK(comun::guardada<al_pulsar>),
                     t.get());
    g_signal_connect(t->icono, "button-release-event", G_CALLBACK(comun::guardada<al_soltar>),
                     t.get());
    gtk_status_icon_set_visible(t->icono, TRUE);
    vigilar_puntero(*t);
    // Where no XEmbed host takes the icon, the same icon and menu go to the
    // session's StatusNotifierWatcher.
    t->sni = gtk::vigilar_sni(*t);
    // The application holds the icon, its menu and its handlers until it ends.
    app.estado()->bandejas.push_back(t);
    return TrayIcon(app, t);
}

// This returns the configured default window icon as a new Icon, or none when called off the main
// thread or when no icon is configured.
std::optional<Icon> app_default_icon(const AppHandle& app) {
    if (!en_principal(app))
        return std::nullopt;
    const auto& imagen = app.estado()->configuracion->default_window_icon;
    if (!imagen)
        return std::nullopt;
    return Icon{imagen->rgba, imagen->width, imagen->height};
}

}  // namespace shell
