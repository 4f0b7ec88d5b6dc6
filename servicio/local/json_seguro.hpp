#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace servicio {

// Parses JSON from outside, refusing nesting deeper than `max_profundidad`:
// the library walks nested values recursively when it writes them out, so a
// body of a million brackets would otherwise exhaust the stack.
std::optional<nlohmann::json> leer_json(std::string_view texto, int max_profundidad = 64);

}  // namespace servicio
