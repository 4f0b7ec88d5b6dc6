#include "comandos_ventana.hpp"

#include <functional>
#include <map>

#include "monitores.hpp"
#include "ventana.hpp"

namespace shell::gtk {

namespace {

using nlohmann::json;

json a_json(const PhysicalPosition& p) {
    return json{{"x", p.x}, {"y", p.y}};
}

json a_json(const PhysicalSize& s) {
    return json{{"width", s.width}, {"height", s.height}};
}

json a_json(const std::optional<Monitor>& m) {
    if (!m)
        return nullptr;
    return json{
        {"name", m->name},
        {"size", a_json(m->size)},
        {"position", a_json(m->position)},
        {"scale_factor", m->scale_factor},
        {"work_area",
         {{"position", a_json(m->work_area.position)}, {"size", a_json(m->work_area.size)}}}};
}

// What one operation has to work with: the target window (named by the
// call's `label`, or the calling window), the arguments, and the answer.
struct Peticion {
    detail::AppState& app;
    detail::WindowState& objetivo;
    const json& args;
    Respuesta& respuesta;
};

std::optional<std::int64_t> entero(const json& args, const char* nombre) {
    if (!args.is_object() || !args.contains(nombre) || !args[nombre].is_number())
        return std::nullopt;
    return static_cast<std::int64_t>(args[nombre].get<double>());
}

void ok(Respuesta& r, const json& valor = nullptr) {
    r.resolver_json(valor.dump(-1, ' ', false, json::error_handler_t::replace));
}

using Operacion = std::function<void(Peticion&)>;

const std::map<std::string, Operacion, std::less<>>& operaciones_de_ventana() {
    static const std::map<std::string, Operacion, std::less<>> tabla{
        {"get_all_windows",
         [](Peticion& p) {
             json labels = json::array();
             for (const auto& v : p.app.ventanas) {
                 if (v->existe())
                     labels.push_back(v->label);
             }
             ok(p.respuesta, labels);
         }},
        {"show", [](Peticion& p) { mostrar(p.objetivo), ok(p.respuesta); }},
        {"hide", [](Peticion& p) { ocultar(p.objetivo), ok(p.respuesta); }},
        {"unminimize", [](Peticion& p) { desminimizar(p.objetivo), ok(p.respuesta); }},
        {"set_focus", [](Peticion& p) { enfocar(p.objetivo), ok(p.respuesta); }},
        {"set_position",
         [](Peticion& p) {
             const auto x = entero(p.args, "x");
             const auto y = entero(p.args, "y");
             if (!x || !y)
                 return p.respuesta.rechazar("set_position needs the numbers x and y");
             mover(p.objetivo, {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)});
             ok(p.respuesta);
         }},
        {"set_size",
         [](Peticion& p) {
             const auto w = entero(p.args, "width");
             const auto h = entero(p.args, "height");
             if (!w || !h || *w <= 0 || *h <= 0) {
                 return p.respuesta.rechazar("set_size needs positive numbers width and height");
             }
             redimensionar(p.objetivo,
                           {static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)});
             ok(p.respuesta);
         }},
        {"is_visible", [](Peticion& p) { ok(p.respuesta, es_visible(p.objetivo)); }},
        {"outer_position",
         [](Peticion& p) { ok(p.respuesta, a_json(posicion_exterior(p.objetivo))); }},
        {"outer_size", [](Peticion& p) { ok(p.respuesta, a_json(tamano_exterior(p.objetivo))); }},
        {"current_monitor",
         [](Peticion& p) { ok(p.respuesta, a_json(monitor_de_ventana(p.objetivo.ventana))); }},
        {"primary_monitor", [](Peticion& p) { ok(p.respuesta, a_json(monitor_principal())); }},
        {"scale_factor", [](Peticion& p) { ok(p.respuesta, escala(p.objetivo)); }},
        {"title",
         [](Peticion& p) {
             const char* t = gtk_window_get_title(p.objetivo.ventana);
             ok(p.respuesta, t ? t : "");
         }},
        {"start_dragging",
         [](Peticion& p) {
             if (!arrastrar(p.objetivo)) {
                 return p.respuesta.rechazar("start_dragging needs a mouse button held down");
             }
             ok(p.respuesta);
         }},
        {"set_ignore_cursor_events",
         [](Peticion& p) {
             if (!p.args.is_object() || !p.args.contains("ignore") ||
                 !p.args["ignore"].is_boolean()) {
                 return p.respuesta.rechazar("set_ignore_cursor_events needs the flag ignore");
             }
             dejar_pasar_cursor(p.objetivo, p.args["ignore"].get<bool>());
             ok(p.respuesta);
         }},
    };
    return tabla;
}

void ejecutar_app(detail::AppState& app, const std::string& comando, Respuesta& r) {
    const auto& identidad = app.configuracion->settings.identity;
    if (comando == "name")
        return ok(r, identidad.product_name);
    if (comando == "version")
        return ok(r, identidad.version);
    if (comando == "identifier")
        return ok(r, identidad.identifier);
    if (comando == "supports_multiple_windows")
        return ok(r, true);
    r.rechazar("plugin:app|" + comando + " is not supported by this shell");
}

}  // namespace

void ejecutar_comando_shell(detail::AppState& app, detail::WindowState& llamante,
                            const std::string& grupo, const std::string& comando, const json& args,
                            std::unique_ptr<Respuesta> respuesta) {
    if (grupo == "app")
        return ejecutar_app(app, comando, *respuesta);
    if (grupo != "window") {
        return respuesta->rechazar("plugin:" + grupo + "|" + comando +
                                   " is not supported by this shell");
    }
    const auto& tabla = operaciones_de_ventana();
    const auto operacion = tabla.find(comando);
    if (operacion == tabla.end()) {
        return respuesta->rechazar("plugin:window|" + comando + " is not supported by this shell");
    }
    std::shared_ptr<detail::WindowState> objetivo;
    if (args.is_object() && args.contains("label")) {
        if (!args["label"].is_string())
            return respuesta->rechazar("label must be a text");
        objetivo = buscar_ventana(app, args["label"].get<std::string>());
        if (!objetivo) {
            return respuesta->rechazar("window not found: " + args["label"].get<std::string>());
        }
    } else {
        objetivo = buscar_ventana(app, llamante.label);
        if (!objetivo)
            return respuesta->rechazar("the calling window no longer exists");
    }
    Peticion peticion{app, *objetivo, args, *respuesta};
    operacion->second(peticion);
}

}  // namespace shell::gtk
