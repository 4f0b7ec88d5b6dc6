// What every scenario program under Xvfb needs: failing with a line on
// standard error, waiting for a condition on the event loop with a deadline,
// running a command and reading its output. Below them, what the real
// shell's scenarios share (prueba_shell_gtk, one scenario a file under
// escenarios/, and the shell's benchmark): the test pages' configuration, a
// run with a deadline, the windows and the process tree seen from outside.
#pragma once

#include <glib.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/app_configuration.hpp"
#include "estado.hpp"
#include "paginas.hpp"
#include "shell/shell.hpp"

namespace prueba {

[[noreturn]] inline void fallar(const std::string& motivo) {
    std::fprintf(stderr, "FALLO: %s\n", motivo.c_str());
    std::fflush(nullptr);
    _exit(1);
}

inline void comprobar(bool condicion, const std::string& motivo) {
    if (!condicion)
        fallar(motivo);
}

inline bool contiene(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

// Calls `listo` once `condicion` holds, polling; fails after `limite_ms`.
inline void esperar(std::function<bool()> condicion, int limite_ms, std::string que,
                    std::function<void()> listo) {
    struct Espera {
        std::function<bool()> condicion;
        std::function<void()> listo;
        std::string que;
        gint64 fin;
    };
    auto e = std::make_unique<Espera>(Espera{std::move(condicion), std::move(listo), std::move(que),
                                             g_get_monotonic_time() + gint64{limite_ms} * 1000});
    g_timeout_add(
        25,
        [](gpointer d) -> gboolean {
            auto* e = static_cast<Espera*>(d);
            if (e->condicion()) {
                std::unique_ptr<Espera> propia(e);
                auto listo = std::move(propia->listo);
                propia.reset();
                listo();
                return G_SOURCE_REMOVE;
            }
            if (g_get_monotonic_time() > e->fin)
                fallar("no llegó a tiempo: " + e->que);
            return G_SOURCE_CONTINUE;
        },
        e.release());
}

// Calls `hacer` once, `ms` milliseconds from now.
inline void despues(int ms, std::function<void()> hacer) {
    g_timeout_add(
        ms,
        [](gpointer d) -> gboolean {
            std::unique_ptr<std::function<void()>> h(static_cast<std::function<void()>*>(d));
            (*h)();
            return G_SOURCE_REMOVE;
        },
        std::make_unique<std::function<void()>>(std::move(hacer)).release());
}

// Runs a command line and answers what it wrote on standard output.
inline std::string ejecutar(const std::string& orden) {
    gchar* salida = nullptr;
    gchar* errores = nullptr;
    gint estado = 0;
    GError* error = nullptr;
    if (!g_spawn_command_line_sync(orden.c_str(), &salida, &errores, &estado, &error)) {
        fallar("no se pudo ejecutar " + orden + ": " + error->message);
    }
    std::string texto = salida ? salida : "";
    g_free(salida);
    g_free(errores);
    return texto;
}

// ---- The real shell's scenarios ----

using nlohmann::json;
using shell::App;
using shell::AppHandle;
using shell::Invocation;
using shell::Status;

}  // namespace prueba

namespace shell {
// How the failure messages print the shell's values.
void to_json(nlohmann::json& j, const PhysicalPosition& p);
void to_json(nlohmann::json& j, const PhysicalSize& s);
}  // namespace shell

namespace prueba {

template <class A, class B>
void igual(const A& visto, const B& esperado, const std::string& que) {
    if (!(visto == esperado)) {
        fallar(que + ": se esperaba " + json(esperado).dump() + " y se vio " + json(visto).dump());
    }
}

GtkWindow* gtk_de(const shell::Window& w);
std::string xid_de(const shell::Window& w);
shell::Window ventana(const AppHandle& app, const char* label);

// Both windows of the application's configuration, on the test pages, the
// panel's page running `guion_panel` and the floating one `guion_quib`.
tembrel::config::AppConfiguration configuracion(const std::string& guion_panel,
                                                const std::string& guion_quib);

// Runs the program; a scenario that does not end within its bound fails.
[[noreturn]] void correr(shell::AppBuilder builder, tembrel::config::AppConfiguration c);

// The process's own exit status through exit_app, from the event loop.
extern std::optional<AppHandle> g_app;
void terminar_bien();

shell::AppBuilder constructor(std::function<Status(App&)> preparar,
                              std::function<bool(Invocation)> comandos = nullptr);

json argumentos(const Invocation& i);

// This process's descendants (web, network processes): pid and name.
std::vector<std::pair<int, std::string>> hijos();
std::vector<std::string> procesos_hijos();
// The web processes among them.
std::vector<int> procesos_web();

// The value the writing page asks for ("valor"), answered once the reading
// page says it listens ("suscrito"), so that it sees every message.
struct EntregaDeValor {
    std::optional<Invocation> pendiente;
    bool suscrito = false;

    // Whether `i` was one of the two commands (then it is answered or kept).
    bool atender(Invocation& i, const std::string& valor) {
        const auto& c = i.command();
        if (c == "valor") {
            if (suscrito) {
                shell::resolve_command(i, valor);
            } else {
                pendiente = std::move(i);
            }
            return true;
        }
        if (c == "suscrito") {
            suscrito = true;
            shell::resolve_command(i, "");
            if (pendiente) {
                shell::resolve_command(*pendiente, valor);
                pendiente.reset();
            }
            return true;
        }
        return false;
    }

    void reiniciar() {
        pendiente.reset();
        suscrito = false;
    }
};

// The scenarios of prueba_shell_gtk, one a file under escenarios/.
[[noreturn]] void escenario_ventanas();
[[noreturn]] void escenario_puente();
[[noreturn]] void escenario_almacenamiento(const char* programa);
[[noreturn]] void escenario_almacenamiento_vuelta(const std::string& valor,
                                                  const std::string& previo);
[[noreturn]] void escenario_bandeja();
[[noreturn]] void escenario_posicion();
[[noreturn]] void escenario_dialogo();
[[noreturn]] void escenario_cierre();
[[noreturn]] void escenario_transparente();
[[noreturn]] void escenario_caidas();
[[noreturn]] void escenario_enfoque();
[[noreturn]] void escenario_navegacion();
[[noreturn]] void escenario_contrato();

}  // namespace prueba
