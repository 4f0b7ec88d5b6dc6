// The dispatcher of the shell's own operations: finds the target window that a
// window or web-view call names and hands the call to its group.
#include "comandos.hpp"

#include "comandos_comun.hpp"
#include "ventana.hpp"

namespace shell::gtk {

// Every call is answered exactly once, either here with a refusal or by the group handler it is
// passed to, which receives the owning pointer through Peticion.
void ejecutar_comando_shell(detail::AppState& app, detail::WindowState& llamante,
                            const std::string& grupo, const std::string& comando,
                            const nlohmann::json& args, std::unique_ptr<Respuesta> respuesta) {
    using namespace comandos;
    // Only the window and web-view groups read a label from the arguments; every other group gets
    // a default-constructed Etiqueta instead.
    const bool de_ventana = grupo == "window" || grupo == "webview";
    std::shared_ptr<detail::WindowState> objetivo;
    const auto etiqueta = de_ventana ? argumentos::etiqueta(args) : argumentos::Etiqueta{};
    if (!etiqueta.valida)
        return respuesta->rechazar("label must be a text");
    if (etiqueta.label) {
        objetivo = buscar_ventana(app, *etiqueta.label);
        if (!objetivo)
            return respuesta->rechazar("window not found: " + *etiqueta.label);
    } else {
        // With no label, the caller is looked up again by its own label, so a caller whose window
        // has gone is refused here.
        objetivo = buscar_ventana(app, llamante.label);
        if (!objetivo)
            return respuesta->rechazar("the calling window no longer exists");
    }
    // The answer goes in twice, by reference and as the owning pointer, so an operation that
    // answers later can move ownership out while the reference still points at the same object.
    Peticion p{app, llamante, *objetivo, args, *respuesta, respuesta};
    if (grupo == "window")
        return ejecutar_ventana(p, comando);
    if (grupo == "webview")
        return ejecutar_vista(p, comando);
    if (grupo == "app")
        return ejecutar_app(p, comando);
    if (grupo == "path")
        return ejecutar_ruta(p, comando);
    if (grupo == "event")
        return ejecutar_evento(p, comando);
    if (grupo == "image")
        return ejecutar_imagen(p, comando);
    if (grupo == "resources")
        return ejecutar_recursos(p, comando);
    // A group that matches none of the names above, including an empty one, gets the shared
    // not-supported answer.
    no_ofrecida(*respuesta, grupo, comando);
}

}  // namespace shell::gtk
