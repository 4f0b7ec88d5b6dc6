#pragma once
// How one of the application's windows comes into being. The shell reads the
// list once at start and creates every window whose `create` is on, in list
// order, hidden; afterwards windows are reached through the shell's window
// operations only.

#include <optional>
#include <string>
#include <vector>

namespace tembrel::config {

struct WindowDefinition {
    // What differs between the two windows.
    std::string label;  // compared whole and case-sensitively
    std::string url;    // page path relative to the origin's root, e.g. "index.html"
    std::string title;
    double width = 800;  // inner size at creation, logical pixels
    double height = 600;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool resizable = true;
    bool focus = true;  // take the focus as part of creation (acts during creation only)
    bool transparent = false;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool shadow = true;

    // What both windows share.
    bool create = true;
    bool visible = false;  // created hidden; the host or a page shows it
    std::optional<double> x;
    std::optional<double> y;
    bool center = false;
    std::optional<double> max_width;
    std::optional<double> max_height;
    bool prevent_overflow = false;  // no limit to the monitor's work area
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool focusable = true;
    bool always_on_bottom = false;
    bool content_protected = false;
    bool no_redirection_bitmap = false;
    std::optional<std::string> parent;
    std::optional<std::string> window_classname;
    enum class Theme { light, dark };
    std::optional<Theme> theme;  // none: follow the system
    std::vector<std::string> window_effects;
    struct Rgba {
        unsigned char r, g, b, a;
    };
    std::optional<Rgba> background_color;
    bool drag_drop_enabled = true;
    bool incognito = false;
    std::optional<std::string> data_directory;  // none: the folder named by the identifier
    bool use_https_scheme = false;
    bool javascript_disabled = false;
    std::optional<bool> devtools;  // none: the shell's default
    bool zoom_hotkeys_enabled = false;
    bool browser_extensions_enabled = false;
    bool general_autofill_enabled = true;
    enum class ScrollBarStyle { standard };
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
    std::optional<bool> background_throttling;  // none: the engine's default
    std::optional<std::string> user_agent;
    std::optional<std::string> proxy_url;
    std::optional<std::string> additional_browser_args;
};

// The two definitions, `panel` first, then `quib`.
std::vector<WindowDefinition> window_definitions();

}  // namespace tembrel::config
