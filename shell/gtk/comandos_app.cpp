// The application's and the web views' own operations.
#include "comandos_comun.hpp"
#include "monitores.hpp"
#include "ventana.hpp"

namespace shell::gtk::comandos {

namespace {

using nlohmann::json;

PhysicalRect rectangulo_vista(detail::WindowState& v) {
    GtkAllocation a{};
    gtk_widget_get_allocation(GTK_WIDGET(v.vista), &a);
    int ancho = a.width, alto = a.height;
    // Before the first allocation the view is as large as the window's inside.
    if (ancho <= 1 || alto <= 1)
        gtk_window_get_size(v.ventana, &ancho, &alto);
    const int e = escala(v);
    return PhysicalRect{{a_fisico(std::max(0, a.x), e), a_fisico(std::max(0, a.y), e)},
                        {static_cast<std::uint32_t>(a_fisico(ancho, e)),
                         static_cast<std::uint32_t>(a_fisico(alto, e))}};
}

}  // namespace

void ejecutar_app(Peticion& p, const std::string& comando) {
    const auto& identidad = p.app.configuracion->settings.identity;
    if (comando == "name")
        return ok(p.respuesta, identidad.product_name);
    if (comando == "version")
        return ok(p.respuesta, identidad.version);
    if (comando == "identifier")
        return ok(p.respuesta, identidad.identifier);
    if (comando == "supports_multiple_windows")
        return ok(p.respuesta, true);
    // The shell is built with the program and carries its version.
    if (comando == "shell_version")
        return ok(p.respuesta, identidad.version);
    // The program runs from its build, not from an installer's package.
    if (comando == "bundle_type")
        return ok(p.respuesta, nullptr);
    // register_listener and remove_listener serve the events of mobile
    // platforms (the back button), which a desktop does not have.
    no_ofrecida(p.respuesta, "app", comando);
}

void ejecutar_vista(Peticion& p, const std::string& comando) {
    // Each window holds exactly one web view, under the window's label.
    if (comando == "get_all_webviews") {
        json vistas = json::array();
        for (const auto& v : p.app.ventanas) {
            if (v->existe())
                vistas.push_back({{"label", v->label}, {"windowLabel", v->label}});
        }
        return ok(p.respuesta, vistas);
    }
    if (comando == "webview_position")
        return ok(p.respuesta, a_json(rectangulo_vista(p.objetivo).position));
    if (comando == "webview_size")
        return ok(p.respuesta, a_json(rectangulo_vista(p.objetivo).size));
    if (comando == "internal_toggle_devtools") {
        WebKitSettings* ajustes = webkit_web_view_get_settings(p.objetivo.vista);
        if (!webkit_settings_get_enable_developer_extras(ajustes))
            return p.respuesta.rechazar("the developer tools are off in this window");
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(p.objetivo.vista);
        if (webkit_web_inspector_get_web_view(inspector)) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
        return ok(p.respuesta);
    }
    no_ofrecida(p.respuesta, "webview", comando);
}

}  // namespace shell::gtk::comandos
