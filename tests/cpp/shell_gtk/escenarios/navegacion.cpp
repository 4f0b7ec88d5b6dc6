/*
 * Checks that a page's attempts to navigate leave the view on its own page. A script tries a file
 * address, a clicked link, location.assign and window.open, reports each attempt through "paso",
 * and ends with "fin". An emission hook on the decide-policy signal of every web view records each
 * navigation URI the shell rules on. Each "paso" reply is held until its URI shows up in that
 * record, so the page makes its next attempt only after the previous one was ruled on. A
 * load-changed handler counts load starts, and the count must be exactly one at the end.
 */
#include "escenario.hpp"

namespace prueba {

// A view never leaves the program's pages by itself: a file address (what a
// dropped file opens), a link and a script navigation to another address
// replace nothing, and a page opens no window.
[[noreturn]] void escenario_navegacion() {
    static std::vector<std::string> decididas;  // navigations put to the shell's rule
    // Holds the pending "paso" invocation until its decision is seen. Only one is pending at a
    // time, because the script awaits each reply.
    static std::optional<Invocation> paso;
    static std::string esperada;
    static int cargas = 0;
    // Signals exist only once their class is initialized, so the web view class is referenced
    // before g_signal_lookup runs.
    g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);
    g_signal_add_emission_hook(
        g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
        +[](GSignalInvocationHint*, guint, const GValue* valores, gpointer) -> gboolean {
            // The emission values are the instance, the decision and the decision type, so index 2
            // holds the type and index 1 the decision object. Only navigation actions are
            // recorded.
            if (g_value_get_enum(&valores[2]) == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
                auto* d = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&valores[1]));
                auto* accion = webkit_navigation_policy_decision_get_navigation_action(d);
                decididas.push_back(
                    webkit_uri_request_get_uri(webkit_navigation_action_get_request(accion)));
            }
            // Returning TRUE keeps the hook installed for later emissions.
            return TRUE;
        },
        nullptr, nullptr);
    auto comandos = [](Invocation i) {
        const auto a = argumentos(i);
        if (i.command() == "paso") {
            // Answered once the shell has ruled on the page's navigation.
            esperada = a["a"].get<std::string>();
            if (esperada.starts_with("file:")) {
                // WebKit itself keeps a page from opening a local file; a
                // dropped file is opened by WebKit, not by the page, and
                // meets the shell's rule like the addresses below.
                shell::resolve_command(i, "");
                return true;
            }
            paso = std::move(i);
            // Counting matches anywhere in the list means it makes no difference whether the
            // decision arrived before or after this command.
            esperar([] { return std::count(decididas.begin(), decididas.end(), esperada) > 0; },
                    15000, "la decisión sobre " + esperada,
                    [] {
                        // Answering the held invocation releases the page to its next attempt, and
                        // the slot is cleared for the next one.
                        shell::resolve_command(*paso, "");
                        paso.reset();
                    });
            return true;
        }
        if (i.command() != "fin")
            return false;
        shell::resolve_command(i, "");
        const auto app = shell::command_app_argument(i);
        // The view is read from the app passed with the command, after the reply has been sent.
        WebKitWebView* vista = ventana(app, "panel").estado()->vista;
        igual(a["marca"], "intacta", "la página sigue siendo la misma");
        igual(a["direccion"], "tembrel://app/index.html", "la dirección de la página");
        igual(a["abierta"], false, "window.open no abre nada");
        igual(std::string(webkit_web_view_get_uri(vista)), std::string("tembrel://app/index.html"),
              "la dirección de la vista");
        // One load start is the initial page load. Any navigation that went through would have
        // started another.
        igual(cargas, 1, "cargas empezadas en la vista");
        terminar_bien();
        return true;
    };
    auto preparar = [](App& app) -> Status {
        auto panel = ventana(app.handle(), "panel");
        g_signal_connect(panel.estado()->vista, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer) {
                             if (e == WEBKIT_LOAD_STARTED)
                                 ++cargas;
                         }),
                         nullptr);
        return {};
    };
    const char* intentos = R"js(// Tries to leave the page in every way a page can.
window.__marca = "intacta";
(async () => {
  const s = window.__SHELL__;
  const intentar = async (a, hacer) => { hacer(a); await s.invoke_command("paso", { a }); };
  await intentar("file:///etc/hostname", (a) => { location.href = a; });
  await intentar("http://otro.invalid/enlace", (a) => {
    const e = document.createElement("a");
    e.href = a;
    document.body.appendChild(e);
    e.click();
  });
  await intentar("https://otro.invalid/asignada", (a) => location.assign(a));
  const abierta = window.open("http://otro.invalid/ventana") !== null;
  await s.invoke_command("fin", { marca: window.__marca, direccion: location.href, abierta });
})();
)js";
    auto c = configuracion("quieto.js", "quieto.js");
    c.page_provider = std::make_unique<prueba::PaginasDePrueba>(
        std::map<std::string, std::string>{{"/index.html", prueba::pagina("intentos.js")},
                                           {"/quib.html", prueba::pagina("quieto.js")},
                                           {"/primero.js", prueba::kPrimeroJs},
                                           {"/quieto.js", prueba::kQuietoJs},
                                           {"/intentos.js", intentos}});
    correr(constructor(preparar, comandos), std::move(c));
}

}  // namespace prueba
