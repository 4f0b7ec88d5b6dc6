#include "a_la_vista.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "contexto_web.hpp"

namespace shell::gtk {

namespace {

// The record's file, beside the web views' own data.
std::string archivo(const detail::AppState& app) {
    const std::string carpeta = carpeta_datos(app.configuracion->settings.identity.identifier);
    return carpeta.empty() ? std::string() : carpeta + "/ventanas-a-la-vista";
}

// The parent process as one word: its pid and its start time (field 22 of its
// stat, after the name in parentheses), so that a new process that got the
// same pid is another parent.
std::string padre() {
    const pid_t pid = getppid();
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string linea;
    if (!std::getline(stat, linea))
        return std::to_string(pid);
    const auto fin_nombre = linea.rfind(')');
    std::istringstream campos(linea.substr(fin_nombre == std::string::npos ? 0 : fin_nombre + 1));
    std::string campo;
    // Fields 3 to 22 follow the name.
    for (int n = 3; n <= 22 && campos >> campo; ++n) {
    }
    return std::to_string(pid) + ":" + campo;
}

}  // namespace

void recordar_a_la_vista(const detail::AppState& app) {
    const std::string ruta = archivo(app);
    if (ruta.empty())
        return;
    std::string texto = padre() + "\n";
    for (const auto& v : app.ventanas) {
        if (v->existe() && gtk_widget_get_visible(GTK_WIDGET(v->ventana)))
            texto += v->label + "\n";
    }
    // Written whole or not at all (a new file renamed over the old one), so
    // that a crash meanwhile leaves the previous record.
    g_autoptr(GError) error = nullptr;
    if (!g_file_set_contents(ruta.c_str(), texto.data(), static_cast<gssize>(texto.size()),
                             &error)) {
        std::fprintf(stderr, "no se pudo guardar qué ventanas se ven: %s\n", error->message);
    }
}

std::vector<std::string> a_la_vista_antes(const detail::AppState& app) {
    const std::string ruta = archivo(app);
    std::ifstream f(ruta);
    std::string quien;
    if (ruta.empty() || !std::getline(f, quien) || quien != padre())
        return {};
    std::vector<std::string> labels;
    for (std::string label; std::getline(f, label);) {
        if (!label.empty())
            labels.push_back(label);
    }
    return labels;
}

void olvidar_a_la_vista(const detail::AppState& app) {
    const std::string ruta = archivo(app);
    // A record that is not there is what was wanted.
    if (!ruta.empty() && ::unlink(ruta.c_str()) != 0 && errno != ENOENT)
        std::fprintf(stderr, "no se pudo borrar qué ventanas se veían: %s\n", g_strerror(errno));
}

}  // namespace shell::gtk
