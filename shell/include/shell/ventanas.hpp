// Window and monitor requests. Each may fail; see shell.hpp for the threads.
#pragma once

#include <optional>
#include <string_view>

#include "shell/app.hpp"
#include "shell/resultado.hpp"
#include "shell/tipos.hpp"

namespace shell {

// The window with exactly this label (case included), or none. From another
// thread a lookup that gets no answer in time answers none.
std::optional<Window> find_window(const AppHandle& app, std::string_view label);

// Setters. Asked on the main thread they are carried out before they return;
// asked on another thread they return once queued.
Status show_window(const Window& window);
Status hide_window(const Window& window);
Status unminimize_window(const Window& window);
Status focus_window(const Window& window);
// Puts the window's outer top-left corner (frame included) at `position`.
Status set_window_position(const Window& window, PhysicalPosition position);
Status set_window_always_on_top(const Window& window, bool always_on_top);

// Queries. They always see the effect of the requests made before them from
// the same thread. A query that fails, or gets no answer in time, is an error.
//
// The monitor that holds the window (most of its area), none, or an error.
Result<std::optional<Monitor>> window_current_monitor(const Window& window);
// The primary monitor, none, or an error.
Result<std::optional<Monitor>> query_primary_monitor(const AppHandle& app);
Result<bool> window_is_visible(const Window& window);
// The outer top-left corner, frame included.
Result<PhysicalPosition> window_outer_position(const Window& window);
// The outer size, frame included.
Result<PhysicalSize> window_outer_size(const Window& window);

}  // namespace shell
