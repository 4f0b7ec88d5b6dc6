// Monitors as the shell's queries describe them, in physical pixels. GDK
// speaks logical pixels with an integer scale factor per monitor; the
// conversion happens here and in ventana.cpp only.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/tipos.hpp"

namespace shell::gtk {

Monitor describir_monitor(GdkMonitor* monitor);
// The primary monitor, or the first one when none is marked primary.
std::optional<Monitor> monitor_principal();
// The monitor holding most of the window, or none.
std::optional<Monitor> monitor_de_ventana(GtkWindow* ventana);
// The integer factor that turns the window's logical pixels into physical ones.
int escala_de_ventana(GtkWindow* ventana);

// Logical to physical and back; physical values that do not divide evenly
// are rounded towards minus infinity, the pixel that holds them.
inline int a_fisico(int logico, int escala) {
    return logico * escala;
}
inline int a_logico(int fisico, int escala) {
    return fisico >= 0 ? fisico / escala : -((-fisico + escala - 1) / escala);
}

}  // namespace shell::gtk
