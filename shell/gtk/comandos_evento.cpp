// Events between pages: a page listens to an event by name, any page emits it
// to every page that listens, or to the pages of one window. The shell
// delivers each event by running the page's handler in its view.
#include <algorithm>
#include <optional>
#include <vector>

#include "cedido.hpp"
#include "comandos_comun.hpp"
#include "guarda.hpp"
#include "ventana.hpp"

namespace shell::gtk::comandos {

namespace {

using nlohmann::json;

struct Oyente {
    std::uint64_t id;
    std::string ventana;   // the label of the listening page's window
    std::int64_t handler;  // the handler's number inside that page
    std::string evento;
};

std::vector<Oyente>& oyentes() {
    static std::vector<Oyente> lista;
    return lista;
}

// A page that is replaced takes its handlers with it.
void al_cargar(WebKitWebView*, WebKitLoadEvent evento, gpointer datos) {
    if (evento != WEBKIT_LOAD_COMMITTED)
        return;
    const std::string label = *static_cast<const std::string*>(datos);
    std::erase_if(oyentes(), [&](const Oyente& o) { return o.ventana == label; });
}

void vigilar_cargas(detail::WindowState& v) {
    if (g_object_get_data(G_OBJECT(v.vista), "tembrel-eventos"))
        return;
    g_object_set_data(G_OBJECT(v.vista), "tembrel-eventos", GINT_TO_POINTER(1));
    g_signal_connect_data(
        v.vista, "load-changed", G_CALLBACK(comun::guardada<al_cargar>),
        comun::ceder<std::string>(v.label),
        [](gpointer d, GClosure*) { comun::soltar<std::string>(d); }, GConnectFlags{});
}

void entregar(detail::AppState& app, const std::string& evento, const json& carga,
              const std::optional<std::string>& destino) {
    // A copy: a handler may listen or unlisten while events go out.
    const auto lista = oyentes();
    for (const auto& o : lista) {
        if (o.evento != evento || (destino && o.ventana != *destino))
            continue;
        const auto v = buscar_ventana(app, o.ventana);
        if (!v || !v->vista)
            continue;
        const json mensaje{{"event", evento}, {"id", o.id}, {"payload", carga}};
        const std::string guion =
            "window.__SHELL_EVENTO__ && window.__SHELL_EVENTO__(" + std::to_string(o.handler) +
            ", " + mensaje.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
        webkit_web_view_evaluate_javascript(v->vista, guion.c_str(), -1, nullptr, nullptr, nullptr,
                                            nullptr, nullptr);
    }
}

}  // namespace

void ejecutar_evento(Peticion& p, const std::string& comando) {
    Respuesta& r = p.respuesta;
    const auto evento = argumentos::evento(p.args);
    if (!evento) {
        return r.rechazar("plugin:event|" + comando +
                          " needs an event name of letters, digits, -, /, : and _");
    }
    if (comando == "listen") {
        const auto handler = argumentos::manejador(p.args);
        if (!handler)
            return r.rechazar(argumentos::kReglaManejador);
        static std::uint64_t siguiente = 1;
        const std::uint64_t id = siguiente++;
        oyentes().push_back(Oyente{id, p.llamante.label, *handler, *evento});
        vigilar_cargas(p.llamante);
        return ok(r, id);
    }
    if (comando == "unlisten") {
        const auto id = argumentos::id_de_evento(p.args);
        if (!id)
            return r.rechazar(argumentos::kReglaIdEvento);
        // Only the page's own handlers: another window's stay.
        std::erase_if(oyentes(), [&](const Oyente& o) {
            return o.id == static_cast<std::uint64_t>(*id) && o.ventana == p.llamante.label;
        });
        return ok(r);
    }
    const json carga = p.args.contains("payload") ? p.args["payload"] : json();
    // The events go out before the answer, so that a page's own handlers
    // have run by the time its emit resolves.
    if (comando == "emit") {
        entregar(p.app, *evento, carga, std::nullopt);
        return ok(r);
    }
    if (comando == "emit_to") {
        const auto destino = argumentos::texto(p.args, "target");
        if (!destino)
            return r.rechazar("emit_to needs the target window's label");
        entregar(p.app, *evento, carga, destino);
        return ok(r);
    }
    no_ofrecida(r, "event", comando);
}

}  // namespace shell::gtk::comandos
