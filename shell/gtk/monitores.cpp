/*
 * Describes GDK monitors in physical pixels for the shell's queries. describir_monitor reads one
 * monitor's scale factor, geometry and work area in logical pixels and converts them through
 * a_rectangulo. monitor_principal and monitor_de_ventana each choose a monitor and pass it to
 * describir_monitor; they answer nothing when there is no display, monitor or GDK window.
 */
#include "monitores.hpp"

namespace shell::gtk {

namespace {

// Each coordinate and size is multiplied by the scale: a 1920×1080 rectangle at (100,0) with scale
// 2 becomes 3840×2160 at (200,0).
PhysicalRect a_rectangulo(const GdkRectangle& r, int escala) {
    return PhysicalRect{PhysicalPosition{a_fisico(r.x, escala), a_fisico(r.y, escala)},
                        PhysicalSize{static_cast<std::uint32_t>(a_fisico(r.width, escala)),
                                     static_cast<std::uint32_t>(a_fisico(r.height, escala))}};
}

}  // namespace

Monitor describir_monitor(GdkMonitor* monitor) {
    const int escala = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometria{};
    GdkRectangle trabajo{};
    gdk_monitor_get_geometry(monitor, &geometria);
    gdk_monitor_get_workarea(monitor, &trabajo);
    Monitor m;
    const char* modelo = gdk_monitor_get_model(monitor);
    // A monitor with no model gets an empty name.
    m.name = modelo ? modelo : "";
    const PhysicalRect todo = a_rectangulo(geometria, escala);
    m.position = todo.position;
    m.size = todo.size;
    m.scale_factor = escala;
    m.work_area = a_rectangulo(trabajo, escala);
    return m;
}

std::optional<Monitor> monitor_principal() {
    GdkDisplay* pantalla = gdk_display_get_default();
    if (!pantalla)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(pantalla);
    // Falls back to the monitor at index 0 when none is marked primary.
    if (!monitor && gdk_display_get_n_monitors(pantalla) > 0) {
        monitor = gdk_display_get_monitor(pantalla, 0);
    }
    if (!monitor)
        return std::nullopt;
    return describir_monitor(monitor);
}

std::optional<Monitor> monitor_de_ventana(GtkWindow* ventana) {
    // A window that is not yet realized has no GDK window, and so no monitor.
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(ventana));
    if (!gdk)
        return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (!monitor)
        return std::nullopt;
    return describir_monitor(monitor);
}

int escala_de_ventana(GtkWindow* ventana) {
    const int escala = gtk_widget_get_scale_factor(GTK_WIDGET(ventana));
    // A factor of zero or less is answered as 1, so callers that divide by it never divide by
    // zero.
    return escala > 0 ? escala : 1;
}

}  // namespace shell::gtk
