/*
 * Runs the program twice on the same data folders and checks that local storage outlives a run.
 * The parent scenario spawns this same program in "almacenamiento-vuelta" mode, once with a fresh
 * value and an empty previous one, then with a second value and the first. Each run serves pages
 * where escribe.js writes and lee.js reads. It answers "valor" and "suscrito" through
 * EntregaDeValor and checks the "escrito" and "leido" reports. After both runs exit with status 0,
 * the parent checks that the identifier's data folder exists.
 */
#include "escenario.hpp"

namespace prueba {

// Local storage between the two windows, in the order of write and message,
// and across two runs of the program on the same data folder.
[[noreturn]] void escenario_almacenamiento_vuelta(const std::string& valor,
                                                  const std::string& previo) {
    // Static so that the command lambda, which captures nothing, can reach them; s_valor and
    // s_previo are refreshed from the arguments before the run starts.
    static EntregaDeValor entrega;
    static bool escrito = false, leido = false;
    static std::string s_valor, s_previo;
    s_valor = valor;
    s_previo = previo;
    auto comandos = [](Invocation i) {
        // "valor" and "suscrito" go to EntregaDeValor first; the writing page's value is held back
        // until the reading page listens.
        if (entrega.atender(i, s_valor))
            return true;
        const auto& c = i.command();
        if (c == "escrito") {
            const auto a = argumentos(i);
            // An empty previous value stands for the first run, whose page must see no stored
            // value (null); in the second run it must see the first run's string, for example
            // "uno-123".
            igual(a["previo"], s_previo.empty() ? json(nullptr) : json(s_previo),
                  "el valor de la vuelta anterior");
            escrito = true;
        } else if (c == "leido") {
            const auto a = argumentos(i);
            // The reading page reports any message that came before its write ("fuera") and how
            // many of the 50 messages showed their value ("vistos").
            igual(a["fuera"], json::array(), "mensajes que llegaron antes que su escritura");
            igual(a["vistos"], 50, "mensajes con su valor");
            leido = true;
        } else {
            // Unknown commands are left unanswered for the shell to handle.
            return false;
        }
        // Answered before a possible exit, so the page's call does not stay pending.
        shell::resolve_command(i, "");
        if (escrito && leido)
            terminar_bien();
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("escribe.js", "lee.js"));
}

[[noreturn]] void escenario_almacenamiento(const char* programa) {
    // Two runs of the program, one after the other, on the same folders.
    const std::string primero = "uno-" + std::to_string(g_random_int());
    const std::string segundo = "dos-" + std::to_string(g_random_int());
    // First run (primero, ""), then (segundo, primero): the second run expects what the first one
    // wrote.
    for (const auto& [valor, previo] :
         std::vector<std::pair<std::string, std::string>>{{primero, ""}, {segundo, primero}}) {
        gint estado = 0;
        GError* error = nullptr;
        std::vector<std::string> args{programa, "almacenamiento-vuelta", valor, previo};
        std::vector<gchar*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Standard output and error are not captured, so each child's "ok" or "FALLO" line appears
        // in this process's output.
        if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_CHILD_INHERITS_STDIN, nullptr,
                          nullptr, nullptr, nullptr, &estado, &error)) {
            fallar(std::string("no se pudo lanzar la vuelta: ") + error->message);
        }
        // A child that exits nonzero or dies from a signal fails the scenario.
        if (!g_spawn_check_wait_status(estado, nullptr))
            fallar("falló la vuelta de " + valor);
    }
    // The data folder is the one named by the identifier.
    const char* datos = g_get_user_data_dir();
    gchar* carpeta = g_build_filename(datos, "local.sedeta.quib.windows", nullptr);
    comprobar(g_file_test(carpeta, G_FILE_TEST_IS_DIR), std::string("no existe ") + carpeta);
    g_free(carpeta);
    std::fprintf(stderr, "ok\n");
    // Both runs passed; exit directly, since no event loop runs in this process.
    std::exit(0);
}

}  // namespace prueba
