// What every implementation of the shell does the same way: the application
// builder, the tray description, the handles that are plain copies, and the
// answer to a close request.
#include <atomic>
#include <string>

#include "shell/shell.hpp"

namespace shell {

AppBuilder new_app_builder() {
    AppBuilder builder;
    builder.command_handler = [](Invocation) { return false; };
    builder.setup_hook = [](App&) -> Status { return {}; };
    return builder;
}

void register_command_handler(AppBuilder& builder, CommandHandler handler) {
    builder.command_handler = std::move(handler);
}

void register_setup_hook(AppBuilder& builder, SetupHook hook) {
    builder.setup_hook = std::move(hook);
}

void register_window_event_handler(AppBuilder& builder, WindowEventHandler handler) {
    builder.window_event_handlers.push_back(std::move(handler));
}

AppHandle shared_app_handle(const App& app) {
    return app.handle();
}

void cancel_window_close(CloseRequestAnswer& answer) {
    answer.cancelled = true;
}

TrayBuilder new_tray_builder() {
    static std::atomic<unsigned> siguiente{0};
    TrayBuilder builder;
    builder.id = "bandeja-" + std::to_string(siguiente++);
    return builder;
}

}  // namespace shell
