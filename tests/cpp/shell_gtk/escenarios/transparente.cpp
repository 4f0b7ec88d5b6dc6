#include "escenario.hpp"

namespace prueba {

namespace {

// The kind of surface each frame of the floating window is drawn on.
std::vector<cairo_surface_type_t> superficies_quib;

gboolean anotar_superficie(GtkWidget*, cairo_t* cr, gpointer) {
    superficies_quib.push_back(cairo_surface_get_type(cairo_get_target(cr)));
    return FALSE;
}

}  // namespace

// The floating window shows what lies behind it wherever its page paints
// nothing: here the panel's red page, under a page that paints one blue
// square. Read from the composited screen. Its frames are composed in client
// memory and copied to the X server once, not in pixmaps that the server
// makes and frees at every frame.
[[noreturn]] void escenario_transparente() {
    static int cargadas = 0;
    auto comandos = [](Invocation i) {
        if (i.command() != "cargada")
            return false;
        shell::resolve_command(i, "");
        ++cargadas;
        return true;
    };
    auto preparar = [](App& app) -> Status {
        const AppHandle h = app.handle();
        auto panel = ventana(h, "panel");
        auto quib = ventana(h, "quib");
        comprobar(shell::set_window_position(panel, {0, 0}).ok() &&
                      shell::set_window_position(quib, {100, 100}).ok(),
                  "mover");
        g_signal_connect(gtk_de(quib), "draw", G_CALLBACK(anotar_superficie), nullptr);
        comprobar(shell::show_window(panel).ok(), "mostrar el panel");
        // The floating window is shown once the panel is up (its first show
        // raises and activates it), so that it lies above the panel.
        esperar(
            [panel] {
                return gtk_widget_get_mapped(GTK_WIDGET(gtk_de(panel))) &&
                       panel.estado()->configurada;
            },
            45000, "el panel a la vista",
            [quib] { comprobar(shell::show_window(quib).ok(), "mostrar el quib"); });
        esperar(
            [panel, quib] {
                return cargadas == 2 && panel.estado()->configurada && quib.estado()->configurada;
            },
            45000, "las dos ventanas pintadas",
            [] {
                // The compositor draws the screen some frames later: read it
                // until it shows the three colours. Each reading blocks the
                // event loop, whose drawing comes after timers: a second
                // free of readings follows each one, for the windows to draw.
                static std::vector<std::string> vistos;
                const auto pixel = [](int x, int y) {
                    const auto t = ejecutar("import -window root -crop 1x1+" + std::to_string(x) +
                                            "+" + std::to_string(y) + " -depth 8 txt:-");
                    const auto hash = t.rfind('#');
                    return hash == std::string::npos ? t : t.substr(hash, 7);
                };
                static const std::vector<std::string> esperados{"#0000FF", "#FF0000", "#FF0000"};
                static const gint64 fin = g_get_monotonic_time() + 40 * G_USEC_PER_SEC;
                esperar(
                    [pixel] {
                        static gint64 ultima = 0;
                        if (g_get_monotonic_time() - ultima < G_USEC_PER_SEC)
                            return false;
                        vistos = {pixel(110, 110), pixel(300, 300), pixel(420, 600)};
                        ultima = g_get_monotonic_time();
                        return vistos == esperados || g_get_monotonic_time() > fin;
                    },
                    60000, "la pantalla compuesta",
                    [] {
                        igual(vistos[0], esperados[0], "lo que pinta la página");
                        igual(vistos[1], esperados[1], "lo que hay detrás del quib");
                        igual(vistos[2], esperados[2], "el panel fuera del quib");
                        comprobar(!superficies_quib.empty(), "el quib se dibujó");
                        for (const auto tipo : superficies_quib)
                            igual(static_cast<int>(tipo),
                                  static_cast<int>(CAIRO_SURFACE_TYPE_IMAGE),
                                  "superficie de un cuadro del quib (imagen en memoria)");
                        terminar_bien();
                    });
            });
        return {};
    };
    const char* rojo = R"js(// The panel: an opaque red page.
document.body.style.background = "rgb(255, 0, 0)";
document.body.style.height = "100vh";
window.__SHELL__.invoke_command("cargada");
)js";
    const char* cuadro = R"js(// The floating page: one blue square, nothing else.
const d = document.createElement("div");
d.style.cssText = "position:absolute;left:0;top:0;width:40px;height:40px;background:rgb(0,0,255)";
document.body.appendChild(d);
window.__SHELL__.invoke_command("cargada");
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(
        std::map<std::string, std::string>{{"/index.html", prueba::pagina("rojo.js")},
                                           {"/quib.html", prueba::pagina("cuadro.js")},
                                           {"/primero.js", prueba::kPrimeroJs},
                                           {"/rojo.js", rojo},
                                           {"/cuadro.js", cuadro}});
    correr(constructor(preparar, comandos), std::move(c));
}

}  // namespace prueba
