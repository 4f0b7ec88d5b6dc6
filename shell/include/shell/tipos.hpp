// Plain values that travel between the shell and the host. Every coordinate
// and size here is in physical pixels: the shell converts from and to the
// toolkit's own units at its edge.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell {

// A point in physical desktop coordinates; negative left of or above the
// primary monitor.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalRect {
    PhysicalPosition position;
    PhysicalSize size;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// A monitor as the monitor queries describe it.
struct Monitor {
    std::string name;
    PhysicalSize size;          // the whole monitor
    PhysicalPosition position;  // its top-left corner
    double scale_factor = 1.0;  // physical pixels per logical pixel, the monitor's own
    PhysicalRect work_area;     // the monitor minus panels and task bars
};

// An image as RGBA bytes, row after row, 4 bytes a pixel.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Icon&, const Icon&) = default;
};

// What happens to a window. Only the kind is meant to be read by the host;
// for a close request the event also carries the answer through which the
// close can be cancelled (see cancel_window_close).
enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Resized,
    Moved,
    Focused,
    Unfocused,
    ScaleFactorChanged,
    DragDrop,
    ThemeChanged,
};

// The answer to one close request. The shell looks at it once every
// window-event listener has run.
struct CloseRequestAnswer {
    bool cancelled = false;
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::Moved;
    // Set for CloseRequested only; owned by the shell for the listener's call.
    CloseRequestAnswer* close_answer = nullptr;
};

// A mouse action on the tray icon.
enum class TrayEventKind { Click, DoubleClick, Enter, Move, Leave };
enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };

struct TrayEvent {
    TrayEventKind kind = TrayEventKind::Move;
    MouseButton button = MouseButton::Left;                // Click and DoubleClick only
    MouseButtonState button_state = MouseButtonState::Up;  // Click only
    std::string id;                                        // the tray icon's identifier
    PhysicalPosition position;                             // the pointer
    PhysicalRect rect;                                     // the icon
};

// The choice of a tray menu item: its id.
struct MenuEvent {
    std::string id;
};

}  // namespace shell
