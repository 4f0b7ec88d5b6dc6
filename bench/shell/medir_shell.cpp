// The real shell's start-up, memory and the cost of animation (a benchmark,
// not a test), on the shell scenarios' test pages:
//
//   bench_shell_gtk [never|always|on-demand]
//
// run on a virtual display of its own (tests/cpp/shell_gtk/con_pantalla.sh);
// bench/README.md says how to read what it prints.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "escenario.hpp"

namespace prueba {
namespace {

// Totals summed over every process in the tree. The memory fields are in kB, as smaps_rollup
// reports them, and procesos counts every process visited, even one whose files could not be read.
struct Uso {
    double cpu_s = 0;  // user + system time of the process and its descendants
    long rss_kb = 0;
    long pss_kb = 0;
    int procesos = 0;
};

// First maps each pid under /proc to its parent from its stat file. Then it collects this process
// and all its descendants, and finally sums their CPU time and memory.
Uso uso_del_arbol() {
    std::map<int, int> padres;
    GDir* dir = g_dir_open("/proc", 0, nullptr);
    while (const char* n = g_dir_read_name(dir)) {
        if (!g_ascii_isdigit(n[0]))
            continue;
        gchar* texto = nullptr;
        const std::string ruta = std::string("/proc/") + n + "/stat";
        if (!g_file_get_contents(ruta.c_str(), &texto, nullptr, nullptr))
            continue;
        // The name in parentheses may hold spaces or ')', so fields are read from after the last
        // ')'. The +2 skips ") ", %*c skips the state letter, and then comes the parent pid.
        const char* fin = strrchr(texto, ')');
        int ppid = 0;
        if (fin)
            std::sscanf(fin + 2, "%*c %d", &ppid);
        // With no ')' the parent stays 0, so that entry never counts as a child of any process in
        // the tree.
        padres[std::atoi(n)] = ppid;
        g_free(texto);
    }
    g_dir_close(dir);
    std::vector<int> arbol{static_cast<int>(getpid())};
    // The loop uses an index because push_back grows the vector while it is walked. Each added pid
    // is scanned in turn, so grandchildren are found too: self 100, 101 under 100 and 102 under
    // 101 give [100, 101, 102].
    for (std::size_t i = 0; i < arbol.size(); ++i) {
        for (const auto& [pid, ppid] : padres) {
            if (ppid == arbol[i])
                arbol.push_back(pid);
        }
    }
    Uso u;
    const long tic = sysconf(_SC_CLK_TCK);
    for (int pid : arbol) {
        gchar* texto = nullptr;
        const std::string base = "/proc/" + std::to_string(pid);
        if (g_file_get_contents((base + "/stat").c_str(), &texto, nullptr, nullptr)) {
            const char* fin = strrchr(texto, ')');
            unsigned long ut = 0, st = 0;
            if (fin) {
                // Skips ten fields after the state, up to cmajflt, to reach utime and stime, both
                // in clock ticks.
                std::sscanf(fin + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &ut,
                            &st);
            }
            // Ticks become seconds, so 250 ticks at 100 per second add 2.5 s.
            u.cpu_s += static_cast<double>(ut + st) / tic;
            if (g_getenv("MEDIR_DETALLE")) {
                std::printf("  %d %.*s %.2f s\n", pid, static_cast<int>(fin - strchr(texto, '(')),
                            strchr(texto, '('), static_cast<double>(ut + st) / tic);
            }
            g_free(texto);
        }
        if (g_file_get_contents((base + "/smaps_rollup").c_str(), &texto, nullptr, nullptr)) {
            long v = 0;
            // The leading newline anchors the match to a line start. The +5 then steps past
            // "\nRss:" to the number.
            if (const char* r = strstr(texto, "\nRss:"))
                std::sscanf(r + 5, "%ld", &v), u.rss_kb += v;
            if (const char* p = strstr(texto, "\nPss:"))
                std::sscanf(p + 5, "%ld", &v), u.pss_kb += v;
            g_free(texto);
        }
        ++u.procesos;
    }
    return u;
}

// medir [never|always|on-demand]: how long the two hidden pages take to run
// their first script, what the whole process tree holds in memory, and what
// a 60 fps canvas in the shown floating window costs with that policy.
[[noreturn]] void escenario_medir(const std::string& politica) {
    // The command lambda captures nothing, so the state it shares lives in statics. inicio is
    // fixed at the first call, before the shell starts.
    static const gint64 inicio = g_get_monotonic_time();
    static int cargadas = 0;
    static gint64 listas = 0;
    static std::string s_politica;
    s_politica = politica;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        shell::resolve_command(i, "");
        // Both pages report "cargada". The first report only resolves the command, and the second
        // one records the start-up time and goes on.
        if (++cargadas < 2)
            return true;
        listas = g_get_monotonic_time();
        const auto app = shell::command_app_argument(i);
        auto quib = ventana(app, "quib");
        auto panel = ventana(app, "panel");
        // Any other policy string falls back to never.
        const WebKitHardwareAccelerationPolicy p =
            s_politica == "always"      ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
            : s_politica == "on-demand" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND
                                        : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
        for (const auto& w : {quib, panel}) {
            webkit_settings_set_hardware_acceleration_policy(
                webkit_web_view_get_settings(w.estado()->vista), p);
        }
        (void)shell::show_window(quib);
        // Samples after 3 s of settling and again 5 s later. The CPU share is the difference over
        // those 5 s: 1.5 s of CPU prints 30.0.
        despues(3000, [] {
            const Uso quieto = uso_del_arbol();
            despues(5000, [quieto] {
                const Uso luego = uso_del_arbol();
                std::printf(
                    "politica=%s arranque_paginas_ms=%.0f procesos=%d rss_mb=%.0f pss_mb=%.0f "
                    "cpu_animacion_pct=%.1f\n",
                    s_politica.c_str(), (listas - inicio) / 1000.0, luego.procesos,
                    luego.rss_kb / 1024.0, luego.pss_kb / 1024.0,
                    100.0 * (luego.cpu_s - quieto.cpu_s) / 5.0);
                terminar_bien();
            });
        });
        return true;
    };
    // Draws each frame with requestAnimationFrame and reports "cargada" once the first frame is
    // queued.
    const char* animada = R"js(// A 60 fps canvas the size of the floating window.
const lienzo = document.createElement("canvas");
lienzo.width = 300; lienzo.height = 340;
document.body.appendChild(lienzo);
const ctx = lienzo.getContext("2d");
function cuadro(t) {
  ctx.clearRect(0, 0, 300, 340);
  ctx.fillStyle = "rgba(255,120,0,0.85)";
  ctx.beginPath();
  ctx.arc(150 + 80 * Math.sin(t / 300), 170 + 40 * Math.cos(t / 450), 60, 0, 7);
  ctx.fill();
  requestAnimationFrame(cuadro);
}
requestAnimationFrame(cuadro);
window.__SHELL__.invoke_command("cargada");
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    // With MEDIR_PANEL_QUIETO set, the index page only reports that it loaded, while quib.html
    // always animates.
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(std::map<std::string, std::string>{
        {"/index.html",
         prueba::pagina(g_getenv("MEDIR_PANEL_QUIETO") ? "cargada.js" : "animada.js")},
        {"/quib.html", prueba::pagina("animada.js")},
        {"/cargada.js", "window.__SHELL__.invoke_command(\"cargada\");"},
        {"/primero.js", prueba::kPrimeroJs},
        {"/animada.js", animada}});
    correr(constructor([](App&) -> Status { return {}; }, comandos), std::move(c));
}

}  // namespace
}  // namespace prueba

int main(int argc, char** argv) {
    // Without an argument the policy is never.
    prueba::escenario_medir(argc > 1 ? argv[1] : "never");
}
