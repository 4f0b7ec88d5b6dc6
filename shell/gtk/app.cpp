// The application: its builder, run_app with the event loop, the program's
// own command, threads and the end of the process.
#include "shell/app.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "a_la_vista.hpp"
#include "contexto_web.hpp"
#include "guarda.hpp"
#include "hilo_principal.hpp"
#include "puente.hpp"
#include "ventana.hpp"

namespace shell {

namespace {

[[noreturn]] void terminar_proceso(int codigo) {
    // The web engine's processes notice the closed connection and end by
    // themselves; the pages' storage is already on disk by then.
    std::fflush(nullptr);
    _exit(codigo);
}

// The configured windows, in order, hidden; then the start-up hook; then, in
// a program opened again after a crash, the windows on view at its end.
void crear_y_preparar(detail::AppState& app) {
    // Read before the hook shows its own windows, which records them.
    const auto antes = gtk::a_la_vista_antes(app);
    for (const auto& def : app.configuracion->settings.app.windows) {
        if (!def.create)
            continue;
        if (!gtk::crear_ventana(app, def)) {
            std::fprintf(stderr, "no se pudo crear la ventana %s\n", def.label.c_str());
            terminar_proceso(101);
        }
    }
    if (app.builder.setup_hook) {
        App aplicacion{AppHandle(app.yo.lock())};
        const Status hecho =
            comun::guardado("la preparación de la aplicación",
                            Status{std::unexpected(Error{"el gancho de inicio falló"})},
                            [&] { return app.builder.setup_hook(aplicacion); });
        if (!hecho.ok()) {
            std::fprintf(stderr, "no se pudo preparar la aplicación: %s\n",
                         hecho.error().description.c_str());
            terminar_proceso(101);
        }
    }
    // A program opened again after a crash shows the windows that were on
    // view at its end (the hook has shown its own already).
    for (const auto& label : antes) {
        if (auto v = gtk::buscar_ventana(app, label); v && !gtk::es_visible(*v))
            gtk::mostrar(*v);
    }
}

// Runs once when the loop is ready. An exception there leaves the program
// without its windows, so it ends the process as a window that cannot be made
// does.
gboolean arrancar(gpointer datos) {
    const bool hecho = comun::guardado("el arranque de la aplicación", false, [&] {
        crear_y_preparar(*static_cast<detail::AppState*>(datos));
        return true;
    });
    if (!hecho)
        terminar_proceso(101);
    return G_SOURCE_REMOVE;
}

}  // namespace

Status run_app(AppBuilder&& builder, AppConfiguration&& configuration) {
    // The floating window needs to be placed and kept above the others, which
    // Wayland compositors do not allow a client: prefer X11 (XWayland there).
    gdk_set_allowed_backends("x11,*");
    // Each frame of a window is composed in client memory and reaches the X
    // server in one copy from shared memory. By default GDK composes it in a
    // window-sized pixmap that the server makes and frees at every frame
    // (and the web view's picture in a second one), whose memory the server
    // may hand back to the kernel and fault in again each time: under Xvfb
    // that made the server's share of the animated floating window several
    // times the page's own drawing (bench/README.md, "End to end"). Read by
    // gtk_init; a value the user set is kept.
    g_setenv("GDK_RENDERING", "image", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(Error{"no se pudo abrir la pantalla (GTK)"});
    if (!configuration.page_provider)
        return std::unexpected(Error{"la configuración no tiene páginas"});

    auto app = std::make_shared<detail::AppState>();
    app->yo = app;
    app->hilo_principal = std::this_thread::get_id();
    app->builder = std::move(builder);
    app->configuracion =
        std::make_unique<tembrel::config::AppConfiguration>(std::move(configuration));
    app->clave_llamada = gtk::nueva_clave_llamada();
    app->marco = gtk::marco_con_clave(app->clave_llamada);
    app->configuracion->page_provider->setup();
    if (Status listo = gtk::preparar_contexto(*app); !listo.ok())
        return listo;

    app->bucle = g_main_loop_new(nullptr, FALSE);
    g_idle_add_full(G_PRIORITY_DEFAULT, arrancar, app.get(), nullptr);
    g_main_loop_run(app->bucle);
    app->terminado = true;
    gtk::olvidar_a_la_vista(*app);
    terminar_proceso(app->codigo_salida.load());
}

void exit_app(const AppHandle& handle, int code) {
    const auto& app = handle.estado();
    if (!app)
        terminar_proceso(code);
    auto salir = [app, code] {
        app->codigo_salida = code;
        if (app->bucle)
            g_main_loop_quit(app->bucle);
    };
    if (gtk::en_hilo_principal(*app)) {
        salir();
    } else if (!gtk::encolar(app, salir)) {
        terminar_proceso(code);
    }
}

Status spawn_thread(std::function<void()> body) {
    try {
        std::thread([cuerpo = std::move(body)] { comun::guardado("un hilo", cuerpo); }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(Error{e.what()});
    }
    return {};
}

AppHandle command_app_argument(const Invocation& invocation) {
    const auto& estado = invocation.estado();
    return AppHandle(estado ? estado->app.lock() : nullptr);
}

void resolve_command(Invocation& invocation, std::string answer) {
    auto estado = invocation.estado();
    if (!estado)
        return;
    auto app = estado->app.lock();
    const std::string json = gtk::texto_json(answer);
    auto responder = [estado, json] {
        if (!estado->respuesta)
            return;
        estado->respuesta->resolver_json(json);
        estado->respuesta.reset();
    };
    if (app && !gtk::en_hilo_principal(*app)) {
        gtk::encolar(app, responder);
    } else {
        responder();
    }
}

}  // namespace shell
