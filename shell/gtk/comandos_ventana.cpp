// The window group's operations: showing, moving and sizing a window, its
// geometry in physical pixels, its monitors and its state.
#include <functional>
#include <map>

#include "comandos_comun.hpp"
#include "monitores.hpp"
#include "ventana.hpp"

namespace shell::gtk::comandos {

namespace {

using nlohmann::json;

GdkWindowState estado_gdk(const detail::WindowState& v) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    // Before the window is realized there is no GdkWindow; the empty state then makes every bit
    // read as unset.
    return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

bool con_estado(const detail::WindowState& v, GdkWindowState bit) {
    return (estado_gdk(v) & bit) != 0;
}

// The inside of the frame, where the page is: the window's own origin once
// it is on screen; before that, where it will be mapped.
PhysicalPosition posicion_interior(detail::WindowState& v) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(v.ventana));
    // Until a GdkWindow exists, configurada is set and the window is mapped, the answer is
    // posicion_exterior's.
    if (!gdk || !v.configurada || !gtk_widget_get_mapped(GTK_WIDGET(v.ventana)))
        return posicion_exterior(v);
    const int e = escala(v);
    int x = 0, y = 0;
    // The origin is in logical coordinates and is turned into physical ones with the window's own
    // scale.
    gdk_window_get_origin(gdk, &x, &y);
    return PhysicalPosition{a_fisico(x, e), a_fisico(y, e)};
}

PhysicalSize tamano_interior(detail::WindowState& v) {
    const int e = escala(v);
    int ancho = 0, alto = 0;
    // gtk_window_get_size gives the logical size of the inside, without the frame, so it is scaled
    // the same way as the position.
    gtk_window_get_size(v.ventana, &ancho, &alto);
    return PhysicalSize{static_cast<std::uint32_t>(a_fisico(ancho, e)),
                        static_cast<std::uint32_t>(a_fisico(alto, e))};
}

json todos_los_monitores() {
    json lista = json::array();
    GdkDisplay* pantalla = gdk_display_get_default();
    // Without a default display the answer is an empty list rather than an error.
    if (!pantalla)
        return lista;
    for (int i = 0; i < gdk_display_get_n_monitors(pantalla); ++i) {
        if (GdkMonitor* m = gdk_display_get_monitor(pantalla, i))
            lista.push_back(a_json(describir_monitor(m)));
    }
    return lista;
}

// The monitor whose rectangle holds the physical point, or none.
std::optional<Monitor> monitor_en(std::int64_t x, std::int64_t y) {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (!pantalla)
        return std::nullopt;
    for (int i = 0; i < gdk_display_get_n_monitors(pantalla); ++i) {
        GdkMonitor* gm = gdk_display_get_monitor(pantalla, i);
        if (!gm)
            continue;
        const Monitor m = describir_monitor(gm);
        // The rectangle is half-open and widened to 64 bits before adding: for a monitor at x 0
        // and 1920 wide, x 1919 is inside but x 1920 is not.
        if (x >= m.position.x && y >= m.position.y &&
            x < m.position.x + std::int64_t{m.size.width} &&
            y < m.position.y + std::int64_t{m.size.height}) {
            // Where monitors overlap, the one with the lowest index that holds the point wins.
            return m;
        }
    }
    return std::nullopt;
}

std::optional<PhysicalPosition> cursor(detail::WindowState& v) {
    GdkDisplay* pantalla = gtk_widget_get_display(GTK_WIDGET(v.ventana));
    // Any missing display, seat or pointer leads to none, which the cursor_position operation
    // answers as a refusal.
    GdkSeat* asiento = pantalla ? gdk_display_get_default_seat(pantalla) : nullptr;
    GdkDevice* puntero = asiento ? gdk_seat_get_pointer(asiento) : nullptr;
    if (!puntero)
        return std::nullopt;
    int x = 0, y = 0;
    // The pointer's position is scaled with the target window's scale, not with that of the
    // monitor under the pointer.
    gdk_device_get_position(puntero, nullptr, &x, &y);
    const int e = escala(v);
    return PhysicalPosition{a_fisico(x, e), a_fisico(y, e)};
}

// The window's own theme when its definition names one; otherwise the
// desktop's, from the GTK settings.
const char* tema(const detail::WindowState& v) {
    using Tema = tembrel::config::WindowDefinition::Theme;
    if (v.definicion.theme)
        return *v.definicion.theme == Tema::dark ? "dark" : "light";
    GtkSettings* ajustes = gtk_settings_get_default();
    gboolean oscuro = FALSE;
    g_autofree gchar* nombre = nullptr;
    if (ajustes) {
        g_object_get(ajustes, "gtk-application-prefer-dark-theme", &oscuro, "gtk-theme-name",
                     &nombre, nullptr);
    }
    const std::string tema_gtk = nombre ? nombre : "";
    // The desktop counts as dark when it prefers dark or when its theme name carries a dark
    // suffix, for example "Adwaita-dark".
    const bool dark = oscuro || tema_gtk.ends_with("-dark") || tema_gtk.ends_with("-Dark") ||
                      tema_gtk.ends_with(":dark");
    return dark ? "dark" : "light";
}

// GTK hands a window's keep-above request made before it was realized to
// GDK only when it first maps it: until then the definition's word stands.
bool encima(const detail::WindowState& v) {
    if (con_estado(v, GDK_WINDOW_STATE_ABOVE))
        return true;
    // Once the window is configured, only GDK's above bit decides the answer.
    return !v.configurada && v.definicion.always_on_top;
}

void alternar_maximizado(detail::WindowState& v) {
    // A window that cannot be resized cannot be maximized either.
    if (!gtk_window_get_resizable(v.ventana) || !v.definicion.maximizable)
        return;
    // GDK's state, which a hidden window already has; GTK's own flag
    // follows only once the state's event has been handled.
    if (con_estado(v, GDK_WINDOW_STATE_MAXIMIZED)) {
        // The toggle follows GDK's current bit, so two quick calls before the state event arrives
        // both read the same state.
        gtk_window_unmaximize(v.ventana);
    } else {
        gtk_window_maximize(v.ventana);
    }
}

using Operacion = std::function<void(Peticion&)>;

const std::map<std::string, Operacion, std::less<>>& tabla() {
    // The table is built once, on the first call, and shared by every window. std::less<> lets
    // find take any string-like key.
    static const std::map<std::string, Operacion, std::less<>> t{
        {"get_all_windows",
         [](Peticion& p) {
             json labels = json::array();
             // Windows whose existe() is false are left out, so these labels match the web views
             // that get_all_webviews lists.
             for (const auto& v : p.app.ventanas) {
                 if (v->existe())
                     labels.push_back(v->label);
             }
             ok(p.respuesta, labels);
         }},
        {"show", [](Peticion& p) { mostrar(p.objetivo), ok(p.respuesta); }},
        {"hide", [](Peticion& p) { ocultar(p.objetivo), ok(p.respuesta); }},
        {"unminimize", [](Peticion& p) { desminimizar(p.objetivo), ok(p.respuesta); }},
        {"set_focus", [](Peticion& p) { enfocar(p.objetivo), ok(p.respuesta); }},
        {"set_position",
         [](Peticion& p) {
             const auto posicion = argumentos::posicion_ventana(p.args);
             if (!posicion)
                 return p.respuesta.rechazar(argumentos::kReglaPosicion);
             // The position is checked by argumentos before anything moves; a refused call leaves
             // the window where it was.
             mover(p.objetivo, *posicion);
             ok(p.respuesta);
         }},
        {"set_size",
         [](Peticion& p) {
             const auto tamano = argumentos::tamano_ventana(p.args);
             if (!tamano)
                 return p.respuesta.rechazar(argumentos::kReglaTamano);
             redimensionar(p.objetivo, *tamano);
             ok(p.respuesta);
         }},
        {"start_dragging",
         [](Peticion& p) {
             // arrastrar gives false when no mouse button is held down, and the call is then
             // refused instead of answered.
             if (!arrastrar(p.objetivo)) {
                 return p.respuesta.rechazar("start_dragging needs a mouse button held down");
             }
             ok(p.respuesta);
         }},
        {"set_ignore_cursor_events",
         [](Peticion& p) {
             const auto ignorar = argumentos::bandera(p.args, "ignore");
             if (!ignorar)
                 return p.respuesta.rechazar("set_ignore_cursor_events needs the flag ignore");
             // The flag is passed on as given: true lets pointer events pass through the window,
             // and false takes them back.
             dejar_pasar_cursor(p.objetivo, *ignorar);
             ok(p.respuesta);
         }},
        {"internal_toggle_maximize",
         [](Peticion& p) { alternar_maximizado(p.objetivo), ok(p.respuesta); }},

        // Geometry, in physical pixels.
        {"outer_position",
         [](Peticion& p) { ok(p.respuesta, a_json(posicion_exterior(p.objetivo))); }},
        {"outer_size", [](Peticion& p) { ok(p.respuesta, a_json(tamano_exterior(p.objetivo))); }},
        {"inner_position",
         [](Peticion& p) { ok(p.respuesta, a_json(posicion_interior(p.objetivo))); }},
        {"inner_size", [](Peticion& p) { ok(p.respuesta, a_json(tamano_interior(p.objetivo))); }},
        {"scale_factor", [](Peticion& p) { ok(p.respuesta, escala(p.objetivo)); }},
        {"cursor_position",
         [](Peticion& p) {
             const auto c = cursor(p.objetivo);
             if (!c)
                 return p.respuesta.rechazar("there is no pointer on this display");
             ok(p.respuesta, a_json(*c));
         }},

        // Monitors.
        {"current_monitor",
         [](Peticion& p) { ok(p.respuesta, a_json(monitor_de_ventana(p.objetivo.ventana))); }},
        {"primary_monitor", [](Peticion& p) { ok(p.respuesta, a_json(monitor_principal())); }},
        {"available_monitors", [](Peticion& p) { ok(p.respuesta, todos_los_monitores()); }},
        {"monitor_from_point",
         [](Peticion& p) {
             const auto en = argumentos::punto(p.args);
             if (!en)
                 return p.respuesta.rechazar(argumentos::kReglaPunto);
             // A point outside every monitor is answered with null, not with an error.
             ok(p.respuesta, a_json(monitor_en(en->x, en->y)));
         }},

        // State.
        {"is_visible", [](Peticion& p) { ok(p.respuesta, es_visible(p.objetivo)); }},
        {"is_focused",
         [](Peticion& p) { ok(p.respuesta, gtk_window_is_active(p.objetivo.ventana) != FALSE); }},
        {"is_enabled",
         [](Peticion& p) {
             // Sensitivity is GTK's widget flag on the window itself.
             ok(p.respuesta, gtk_widget_is_sensitive(GTK_WIDGET(p.objetivo.ventana)) != FALSE);
         }},
        {"is_decorated",
         [](Peticion& p) {
             ok(p.respuesta, gtk_window_get_decorated(p.objetivo.ventana) != FALSE);
         }},
        {"is_resizable",
         [](Peticion& p) {
             ok(p.respuesta, gtk_window_get_resizable(p.objetivo.ventana) != FALSE);
         }},
        {"is_maximizable",
         [](Peticion& p) {
             // This uses the same two conditions that alternar_maximizado checks before it acts.
             ok(p.respuesta,
                p.objetivo.definicion.maximizable && gtk_window_get_resizable(p.objetivo.ventana));
         }},
        {"is_minimizable", [](Peticion& p) { ok(p.respuesta, p.objetivo.definicion.minimizable); }},
        {"is_closable",
         [](Peticion& p) {
             // The definition and GTK must both allow closing.
             ok(p.respuesta,
                p.objetivo.definicion.closable && gtk_window_get_deletable(p.objetivo.ventana));
         }},
        {"is_maximized",
         [](Peticion& p) { ok(p.respuesta, con_estado(p.objetivo, GDK_WINDOW_STATE_MAXIMIZED)); }},
        {"is_minimized",
         [](Peticion& p) { ok(p.respuesta, con_estado(p.objetivo, GDK_WINDOW_STATE_ICONIFIED)); }},
        {"is_fullscreen",
         [](Peticion& p) { ok(p.respuesta, con_estado(p.objetivo, GDK_WINDOW_STATE_FULLSCREEN)); }},
        {"is_always_on_top", [](Peticion& p) { ok(p.respuesta, encima(p.objetivo)); }},
        {"title",
         [](Peticion& p) {
             const char* t = gtk_window_get_title(p.objetivo.ventana);
             // A window without a title answers the empty text, never null.
             ok(p.respuesta, t ? t : "");
         }},
        {"theme", [](Peticion& p) { ok(p.respuesta, tema(p.objetivo)); }},
        // activity_name and scene_identifier name an Android activity and an
        // iOS scene: nothing on this platform, so they are not in the table.
    };
    return t;
}

}  // namespace

void ejecutar_ventana(Peticion& p, const std::string& comando) {
    const auto& t = tabla();
    const auto operacion = t.find(comando);
    // Any command not in the table is answered as not offered, including the Android and iOS names
    // left out of it.
    if (operacion == t.end())
        return no_ofrecida(p.respuesta, "window", comando);
    // Each operation answers the call itself, with a value or a refusal.
    operacion->second(p);
}

}  // namespace shell::gtk::comandos
