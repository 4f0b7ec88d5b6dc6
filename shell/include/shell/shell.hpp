// The desktop web-view shell: the one interface through which the host
// (src/) reaches windows, web views, the tray and the event loop.
//
// Two libraries implement every declaration of these headers and a program
// links exactly one of them:
//   tembrel_shell_gtk      real windows on GTK 3 + WebKitGTK 4.1 (shell/gtk/);
//   tembrel_shell_memoria  an in-memory world for unit tests (shell/memoria/).
// Each defines the detail::*State types behind the handles for itself.
//
// The contract that both keep
// ===========================
//
// Units. Every position and size is in physical pixels, positions in desktop
// coordinates (negative left of or above the primary monitor). A toolkit that
// works in logical pixels converts at the shell's edge, with the scale factor
// of the monitor concerned.
//
// Failures. No operation throws. Each one that can fail answers a Result or a
// Status; the host turns failures into words of a report or drops them.
//
// Threads. The thread that calls run_app is the main thread; the event loop
// runs there and every hook and handler (command handler, start-up hook,
// window-event listeners, tray handlers) is called there.
//   * A window or monitor request made on the main thread is carried out
//     before the operation returns, so a query sees the effect of every
//     request made before it. Setters carried out there report success unless
//     the window no longer exists.
//   * A request made on any other thread is queued to the event loop, which
//     serves queued requests one at a time in the order of queuing. A setter
//     (show_window, hide_window, unminimize_window, focus_window,
//     set_window_position, set_window_always_on_top) returns as soon as it is
//     queued; it reports failure only when it cannot be queued (the loop has
//     ended). A query (find_window, window_current_monitor,
//     query_primary_monitor, window_is_visible, window_outer_position,
//     window_outer_size) waits for the event loop's answer, for a bounded time
//     (a few seconds); no answer in time is a failure (none for find_window).
//     Being served after the requests queued before it, it sees their effect.
//   * Menus and tray icons (new_menu_item, new_menu, build_tray_icon,
//     app_default_icon) are made on the main thread; asked elsewhere they fail.
//   * Handles (AppHandle, Window, Menu, MenuItem, TrayIcon, Invocation) may be
//     copied and released on any thread; releasing one never destroys a
//     toolkit object off the main thread.
//
// What each operation does
// ========================
//
// new_app_builder: a builder whose command handler handles nothing, whose
//   start-up hook does nothing and succeeds, with no window-event listener.
// register_command_handler / register_setup_hook: replace the previous one.
// register_window_event_handler: appends a listener.
// run_app: builds the application from the configuration and runs the event
//   loop on the calling thread. An error is returned only when the
//   application cannot be built; once built, the real shell never returns.
//   When the loop is ready it creates the configured windows in the
//   configuration's order (panel, then quib), all hidden, and then calls the
//   start-up hook once. If a window cannot be created, or the hook returns an
//   error, the shell writes its own report on standard error (for the hook:
//   "no se pudo preparar la aplicación: " and the error's description) and
//   ends the process with exit status 101.
// Page calls: a call that names none of the shell's own operations goes to
//   the command handler without any grant check. If the handler answers false
//   the page's promise is rejected with the shell's not-found text, which
//   names the command (config::not_found_text: "Command {name} not found").
//   A handler that answers true has already called
//   resolve_command.
// command_app_argument: the application handle of the call; never fails.
// resolve_command: resolves the page's promise with the text.
// Window events: every listener is called, in order, for every event of
//   every window. A close request carries a CloseRequestAnswer;
//   cancel_window_close marks it, and the shell keeps the window when, after
//   all listeners have run, the answer is cancelled. A close request that is
//   not cancelled closes (destroys) the window; find_window then answers none.
// find_window: the window whose label is exactly the text, or none.
// show_window: maps the window. Its first show also makes it the active
//   window; a later show gives it the focus only when its configuration says
//   it takes the focus. hide_window: unmaps it.
// unminimize_window: deiconifies it. focus_window: raises it and gives it the
//   keyboard focus. All four fail only for a window that no longer exists.
// set_window_position: moves the outer top-left corner to the position.
// set_window_always_on_top: keeps the window above others (true) or not.
// window_current_monitor: the monitor holding most of the window, or none.
// query_primary_monitor: the primary monitor, or none.
// window_is_visible: whether the window is shown (mapped).
// window_outer_position / window_outer_size: the window's real outer
//   rectangle as the window system last reported it (kept from configure
//   events: a hidden window keeps its last real position).
// exit_app: ends the event loop and the process with the code, from any
//   thread; if the request cannot reach the loop, ends the process itself.
// shared_app_handle: a copy of the handle for another thread.
// spawn_thread: a detached, unnamed thread with the default stack; fails only
//   when the system cannot create a thread. An exception out of the body is
//   written on standard error and ends only that thread.
// Hooks and handlers: an exception out of one of them is written on standard
//   error and never crosses the event loop, which goes on (a start-up hook
//   that throws counts as one that failed).
// new_menu_item / new_menu: a menu item (id, text, enabled, accelerator) and
//   a menu of items in order; the menu shares its items.
// new_tray_builder and the tray setters: a plain description (bandeja.hpp).
//   The tray's context menu opens on the release of a button whose menu flag
//   is on (both by default).
// build_tray_icon: shows the icon in the notification area with its image,
//   tooltip and menu, and registers it with the application until it ends.
//   Tray events go to on_click: pressing a button gives a Click with state
//   Down, releasing it a Click with state Up, and the second press of a
//   double click gives a DoubleClick of that button instead of a Click Down;
//   the pointer arriving, moving and leaving give Enter, Move, Leave.
//   Choosing a menu item calls on_menu with the item's id.
// app_default_icon: the configuration's default window icon (RGBA), or none.
#pragma once

#include "shell/app.hpp"
#include "shell/bandeja.hpp"
#include "shell/resultado.hpp"
#include "shell/tipos.hpp"
#include "shell/ventanas.hpp"
