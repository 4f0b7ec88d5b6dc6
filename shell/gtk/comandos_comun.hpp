// What the groups of the shell's own operations share: the request one
// operation works on, the answers, and the JSON forms of the shell's values.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "argumentos.hpp"
#include "estado.hpp"
#include "puente.hpp"

namespace shell::gtk::comandos {

// What one operation has to work with: the calling window, the target window
// (named by the call's `label`, or the calling window), the arguments and
// the answer. An operation that answers later, once a read has finished,
// takes the answer over from `propia` (and answers through what it took).
struct Peticion {
    detail::AppState& app;
    detail::WindowState& llamante;
    detail::WindowState& objetivo;
    const nlohmann::json& args;
    Respuesta& respuesta;
    std::unique_ptr<Respuesta>& propia;
};

inline void ok(Respuesta& r, const nlohmann::json& valor = nullptr) {
    r.resolver_json(valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The one answer of every operation this shell does not offer.
inline void no_ofrecida(Respuesta& r, const std::string& grupo, const std::string& comando) {
    r.rechazar("plugin:" + grupo + "|" + comando + " is not supported by this shell");
}

inline nlohmann::json a_json(const PhysicalPosition& p) {
    return nlohmann::json{{"x", p.x}, {"y", p.y}};
}

inline nlohmann::json a_json(const PhysicalSize& s) {
    return nlohmann::json{{"width", s.width}, {"height", s.height}};
}

inline nlohmann::json a_json(const std::optional<Monitor>& m) {
    if (!m)
        return nullptr;
    return nlohmann::json{
        {"name", m->name},
        {"size", a_json(m->size)},
        {"position", a_json(m->position)},
        {"scale_factor", m->scale_factor},
        {"work_area",
         {{"position", a_json(m->work_area.position)}, {"size", a_json(m->work_area.size)}}}};
}

// The groups: each answers the call, with a value or an error. The window
// and web-view operations act on p.objetivo.
void ejecutar_ventana(Peticion& p, const std::string& comando);
void ejecutar_vista(Peticion& p, const std::string& comando);
void ejecutar_app(Peticion& p, const std::string& comando);
void ejecutar_ruta(Peticion& p, const std::string& comando);
void ejecutar_evento(Peticion& p, const std::string& comando);
void ejecutar_imagen(Peticion& p, const std::string& comando);
void ejecutar_recursos(Peticion& p, const std::string& comando);

}  // namespace shell::gtk::comandos
