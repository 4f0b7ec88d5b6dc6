// The start of the process: the builder with the host's three hooks, the
// configuration built on a thread of its own, and the hand-over to the shell.
#include "tembrel/arranque.hpp"

#include <exception>
#include <iostream>
#include <optional>

#include "tembrel/host.hpp"

namespace tembrel {

namespace {

// The configuration is built on a thread with a stack of its own size, so
// that building it never depends on how large the main thread's stack is.
constexpr std::size_t kPilaConfiguracion = 8 * 1024 * 1024;
constexpr const char* kHiloConfiguracion = "tembrel-config";

// A fatal error's report: one line on the standard error output. A program
// started from the desktop may have none; the text is then lost.
void informar(const std::string& mensaje) {
    std::cerr << mensaje << '\n' << std::flush;
}

}  // namespace

FinDeMain main() {
    return main(PiezasDeArranque{});
}

FinDeMain main(const PiezasDeArranque& piezas) {
    shell::AppBuilder builder = shell::new_app_builder();
    shell::register_command_handler(builder, despachar_comando);
    shell::register_setup_hook(builder, preparar_app);
    shell::register_window_event_handler(builder, al_evento_ventana);

    // The page record is constant data of the program; the configuration
    // thread only reads it, and main waits for that thread before going on.
    const config::EmbeddedPageRecord& registro =
        piezas.registro != nullptr ? *piezas.registro : config::embedded_page_record();
    std::optional<config::AppConfiguration> configuracion;
    auto tarea = [&registro, &configuracion, &piezas] {
        configuracion.emplace(piezas.construir ? piezas.construir(registro)
                                               : config::build_app_configuration(registro));
    };

    auto hilo = piezas.lanzar
                    ? piezas.lanzar(kHiloConfiguracion, kPilaConfiguracion, std::move(tarea))
                    : spawn_named_thread(kHiloConfiguracion, kPilaConfiguracion, std::move(tarea));
    if (!hilo.ok()) {
        informar("unable to create thread with 8MiB stack: " + hilo.error().description);
        return FinDeMain::fatal;
    }
    if (!join_thread(hilo.value()) || !configuracion) {
        // The thread has written its own report; nothing is run after this.
        informar("no se pudo construir la configuración de la aplicación");
        return FinDeMain::fatal;
    }

    // From here on the shell owns builder and configuration, and the event
    // loop occupies this thread until the process ends.
    if (auto corrida = shell::run_app(std::move(builder), std::move(*configuracion));
        !corrida.ok()) {
        informar("error al iniciar Tembrel: " + corrida.error().description);
        return FinDeMain::fatal;
    }
    return FinDeMain::normal;
}

int program_entry(int /*argc*/, char** /*argv*/) {
    // The command line is not read: the program has no options.
    try {
        return main() == FinDeMain::normal ? 0 : 101;
    } catch (const std::exception& e) {
        informar(std::string("thread 'main' failed: ") + e.what());
    } catch (...) {
        informar("thread 'main' failed");
    }
    return 101;
}

}  // namespace tembrel
