#include "config/window_definition.hpp"

namespace tembrel::config {

std::vector<WindowDefinition> window_definitions() {
    // The main window: everything but the floating quib.
    WindowDefinition panel;
    panel.label = "panel";
    panel.url = "index.html";
    panel.title = "Tembrel";
    panel.width = 460;
    panel.height = 700;
    panel.min_width = 380;
    panel.min_height = 520;
    panel.resizable = true;
    panel.focus = true;
    panel.transparent = false;
    panel.decorations = true;
    panel.always_on_top = false;
    panel.skip_taskbar = false;
    panel.shadow = true;

    // The floating window at the screen's edge. The host places it from this
    // same 300 × 340 and never sets its size, so the two must agree; with no
    // frame the page area is the whole window.
    WindowDefinition quib;
    quib.label = "quib";
    quib.url = "quib.html";
    quib.title = "Quib";
    quib.width = 300;
    quib.height = 340;
    quib.resizable = false;
    quib.focus = false;
    quib.transparent = true;
    quib.decorations = false;
    quib.always_on_top = true;
    quib.skip_taskbar = true;
    quib.shadow = false;

    return {panel, quib};
}

}  // namespace tembrel::config
