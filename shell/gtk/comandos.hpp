// The shell's own operations that pages call by key ("plugin:window|show"),
// once the grant has allowed them.
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "estado.hpp"
#include "puente.hpp"

namespace shell::gtk {

void ejecutar_comando_shell(detail::AppState& app, detail::WindowState& llamante,
                            const std::string& grupo, const std::string& comando,
                            const nlohmann::json& args, std::unique_ptr<Respuesta> respuesta);

}  // namespace shell::gtk
