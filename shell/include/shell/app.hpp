// The application, its builder, its hooks, its handles and the program's own
// command. See shell.hpp for the contract that every implementation keeps.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/configuracion.hpp"
#include "shell/resultado.hpp"
#include "shell/tipos.hpp"

namespace shell {

// The implementation's own state behind each handle. Each implementation
// (shell/gtk, shell/memoria) defines these; the host only passes handles on.
namespace detail {
struct AppState;
struct WindowState;
struct InvocationState;
}  // namespace detail

// A handle to the running application. Copies may be owned and used on any
// thread; all copies address the same application. Releasing the last copy
// on any thread must be safe.
class AppHandle {
public:
    explicit AppHandle(std::shared_ptr<detail::AppState> estado) : estado_(std::move(estado)) {}
    const std::shared_ptr<detail::AppState>& estado() const { return estado_; }

private:
    std::shared_ptr<detail::AppState> estado_;
};

// The application itself, as the start-up hook receives it. It is not copied:
// what outlives the hook is a handle made with shared_app_handle.
class App {
public:
    explicit App(AppHandle handle) : handle_(std::move(handle)) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    const AppHandle& handle() const { return handle_; }

private:
    AppHandle handle_;
};

// A reference to one window of the application, found by its label. It may
// outlive the window; requests on a window that is gone fail.
class Window {
public:
    Window(std::string label, std::shared_ptr<detail::WindowState> estado)
        : label_(std::move(label)), estado_(std::move(estado)) {}
    const std::string& label() const { return label_; }
    const std::shared_ptr<detail::WindowState>& estado() const { return estado_; }

private:
    std::string label_;
    std::shared_ptr<detail::WindowState> estado_;
};

// One call of a page that names none of the shell's own operations.
class Invocation {
public:
    Invocation(std::string command, std::string arguments,
               std::shared_ptr<detail::InvocationState> estado)
        : command_(std::move(command)),
          arguments_(std::move(arguments)),
          estado_(std::move(estado)) {}
    // The command's name exactly as the page sent it.
    const std::string& command() const { return command_; }
    // The page's arguments as JSON text, as the page sent them.
    const std::string& arguments() const { return arguments_; }
    const std::shared_ptr<detail::InvocationState>& estado() const { return estado_; }

private:
    std::string command_;
    std::string arguments_;
    std::shared_ptr<detail::InvocationState> estado_;
};

// Hooks. The shell calls every one of them on the main thread.
//
// The command handler answers whether it handled the call; a handled call has
// been answered with resolve_command before the handler returns.
using CommandHandler = std::function<bool(Invocation)>;
// The start-up hook runs once when the event loop is ready and both windows
// exist. An error ends the program (see shell.hpp).
using SetupHook = std::function<Status(App&)>;
// Called for every event of every window.
using WindowEventHandler = std::function<void(const Window&, const WindowEvent&)>;

// The description of the application before it runs. The host fills three
// entries through the register_* operations and leaves the rest alone.
struct AppBuilder {
    CommandHandler command_handler;                         // default: handles no command
    SetupHook setup_hook;                                   // default: does nothing, succeeds
    std::vector<WindowEventHandler> window_event_handlers;  // default: empty
};

AppBuilder new_app_builder();
// Replaces the previous command handler.
void register_command_handler(AppBuilder& builder, CommandHandler handler);
// Replaces the previous start-up hook.
void register_setup_hook(AppBuilder& builder, SetupHook hook);
// Appends a listener.
void register_window_event_handler(AppBuilder& builder, WindowEventHandler handler);

// Builds the application and runs its event loop on the calling thread, which
// becomes the main thread. Returns an error only when the application cannot
// be built. Once it is built the real shell never returns: the end of the
// event loop ends the process with the code given to exit_app.
Status run_app(AppBuilder&& builder, AppConfiguration&& configuration);

// Ends the event loop and the process with `code`. From any thread; if the
// request cannot reach the event loop the shell ends the process itself.
void exit_app(const AppHandle& app, int code);

// A copy of the application's handle that another thread may own.
AppHandle shared_app_handle(const App& app);

// Starts a detached, unnamed thread with the default stack running `body`.
// Fails only when the system cannot create a thread.
Status spawn_thread(std::function<void()> body);

// The command's application argument, always available.
AppHandle command_app_argument(const Invocation& invocation);
// Answers the page's call with `answer` as the resolved value (a string).
void resolve_command(Invocation& invocation, std::string answer);

// Cancels the close request whose answer the event carries: the shell does
// not close the window once the listeners have run. Main thread only (it is
// called from a window-event listener).
void cancel_window_close(CloseRequestAnswer& answer);

}  // namespace shell
