/*
 * Drives the page bridge from a local page and then from a remote one. The local page calls an
 * echo command and many shell commands, then sends all the outcomes as one JSON object through
 * "resultado". That object is checked key by key, including the error texts for malformed, refused
 * and unknown commands. Once the floating window reaches the position the page asked for, its view
 * loads a remote HTML page. That page writes the errors it met into its title, and the test ends
 * when the title matches.
 */
#include "escenario.hpp"

namespace prueba {

// Every road through the bridge, from a local page and from a remote one.
[[noreturn]] void escenario_puente() {
    auto comandos = [](Invocation i) {
        if (i.command() == "eco") {
            // The reply is the raw argument JSON with "eco:" in front, which is what the expected
            // "eco" value checks.
            shell::resolve_command(i, "eco:" + i.arguments());
            return true;
        }
        if (i.command() != "resultado")
            return false;
        const auto r = argumentos(i);
        // The command is answered before any check, so the page is never left waiting, whatever
        // the checks find.
        shell::resolve_command(i, "");
        if (r.contains("error"))
            fallar("la página falló: " + r["error"].dump());
        const auto app = shell::command_app_argument(i);
        // The expected "escala" is whatever scale GTK gives the floating window, not a fixed
        // number.
        const int sf = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_de(ventana(app, "quib"))));
        const json esperado = {
            {"habia", true},
            {"eco", "eco:{\"a\":1,\"t\":\"ñandú\"}"},
            {"ventanas", {"panel", "quib"}},
            {"panel", {{"label", "panel"}}},
            {"Panel", nullptr},
            {"mostrar", nullptr},
            {"visible", true},
            {"visiblePanel", false},
            {"escala", sf},
            {"monitor", {{"width", 1920}, {"height", 1080}}},
            {"mover", nullptr},
            {"moverMal", "set_position needs whole numbers x and y from -32768 to 32767"},
            {"atravesar", nullptr},
            {"sinArrastre", "start_dragging needs a mouse button held down"},
            {"otraVentana", "window not found: Quib"},
            {"nombre", "Tembrel"},
            {"noSoportado", "plugin:menu|new is not supported by this shell"},
            {"cerrar", "Command plugin:window|close not allowed by ACL"},
            {"maximizar", "Command plugin:window|maximize not allowed by ACL"},
            {"crear", "Command plugin:webview|create_webview_window not allowed by ACL"},
            {"salir", "Command plugin:app|exit not allowed by ACL"},
            {"mayuscula", "Command plugin:window|Show not allowed by ACL"},
            {"barra", "Command plugin:window|show|x not allowed by ACL"},
            {"desconocido", "Command colocar_quibs not found"},
            {"sinClave", {"undefined"}},
            {"visibleTrasSinClave", true},
            {"seguro", true},
            {"origen", "tembrel://app/index.html"},
            {"idioma", "es-MX"},
            {"fecha", "15/1/2024"},
            {"tipoGuion", "text/javascript"},
            {"corsGuion", "tembrel://app"},
            {"tipoOtra", "text/html"},
            {"otraEsIndex", true},
        };
        for (const auto& [clave, valor] : esperado.items()) {
            // A key the page did not send compares as the string "(falta)", so the failure names
            // the missing key instead of comparing against null.
            igual(r.contains(clave) ? r[clave] : json("(falta)"), valor, clave);
        }
        igual(shell::window_is_visible(ventana(app, "quib")).value(), true, "quib mostrado");
        auto q = ventana(app, "quib");
        esperar(
            [q] {
                // The page asked for position 10, 20; it is applied asynchronously, so the test
                // polls instead of reading it once.
                return shell::window_outer_position(q).value() == shell::PhysicalPosition{10, 20};
            },
            15000, "la posición pedida por la página",
            [q] {
                // The same calls from a page of another address are all
                // refused, the program's own command included.
                WebKitWebView* vista = q.estado()->vista;
                g_signal_connect(
                    vista, "notify::title",
                    G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                        const char* t = webkit_web_view_get_title(v);
                        // Title notifications with a null or empty title are ignored; only the
                        // title the remote page sets is checked.
                        if (!t || !*t)
                            return;
                        // Parsing without exceptions turns malformed JSON into a discarded value,
                        // which then fails the comparison instead of throwing.
                        const json visto = json::parse(t, nullptr, false);
                        igual(visto,
                              json{"Command colocar_quib not allowed by ACL",
                                   "Command plugin:window|get_all_windows not allowed by ACL"},
                              "página remota");
                        terminar_bien();
                    }),
                    nullptr);
                // The shell never lets a view leave the program's pages by
                // itself: its navigation rule is lifted for this one load.
                g_signal_handlers_block_matched(
                    vista, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                    g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                    q.estado().get());
                // The block above matches only the handler whose data is this window's state. This
                // load goes through while every other decide-policy handler still runs.
                webkit_web_view_load_html(vista, prueba::kRemotaHtml, "http://remoto.invalid/");
            });
        return true;
    };
    correr(constructor([](App&) -> Status { return {}; }, comandos),
           configuracion("puente.js", "quieto.js"));
}

}  // namespace prueba
