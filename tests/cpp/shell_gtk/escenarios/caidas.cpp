#include <signal.h>

#include "escenario.hpp"

namespace prueba {

// The web process is killed three times in a row: the program lives on, both
// views come back in one web process, and in every round the floating page
// sees each local-storage write before the broadcast message sent after it.
[[noreturn]] void escenario_caidas() {
    static EntregaDeValor entrega;
    static bool escrito = false, leido = false;
    static int ronda = 0;
    static int anterior = 0;
    static std::string valor;
    valor = "caida-" + std::to_string(g_random_int());
    static std::function<void(const AppHandle&)> ronda_hecha = [](const AppHandle& app) {
        const auto web = procesos_web();
        igual(web.size(), std::size_t{1},
              "procesos web en la ronda " + std::to_string(ronda) + " (" +
                  json(procesos_hijos()).dump() + ")");
        comprobar(web[0] != anterior, "un proceso web nuevo tras la caída");
        comprobar(shell::find_window(app, "panel") && shell::find_window(app, "quib"),
                  "las dos ventanas siguen");
        if (ronda == 3) {
            terminar_bien();
            return;
        }
        ++ronda;
        anterior = web[0];
        escrito = leido = false;
        entrega.reiniciar();
        const int pid = web[0];
        despues(1, [pid] { comprobar(kill(pid, SIGKILL) == 0, "matar el proceso web"); });
    };
    auto comandos = [](Invocation i) {
        if (entrega.atender(i, valor))
            return true;
        const auto& c = i.command();
        const std::string en_ronda = " (ronda " + std::to_string(ronda) + ")";
        if (c == "escrito") {
            escrito = true;
        } else if (c == "leido") {
            const auto a = argumentos(i);
            igual(a["fuera"], json::array(), "mensajes antes que su escritura" + en_ronda);
            igual(a["vistos"], 50, "mensajes con su valor" + en_ronda);
            leido = true;
        } else {
            return false;
        }
        shell::resolve_command(i, "");
        if (escrito && leido) {
            escrito = leido = false;
            ronda_hecha(shell::command_app_argument(i));
        }
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("escribe.js", "lee.js"));
}

}  // namespace prueba
