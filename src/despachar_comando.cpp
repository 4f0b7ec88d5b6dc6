// The command handler: the pages' one way to the host's own code.
#include "tembrel/host.hpp"

namespace tembrel {

bool despachar_comando(shell::Invocation llamada) {
    // Compared byte for byte: "Colocar_quib" is some other command, which
    // the shell then refuses with its own not-found text.
    if (llamada.command() != "colocar_quib") {
        return false;
    }
    // Whatever arguments the page passed are ignored.
    const shell::AppHandle app = shell::command_app_argument(llamada);
    shell::resolve_command(llamada, colocar_quib(app));
    return true;
}

}  // namespace tembrel
