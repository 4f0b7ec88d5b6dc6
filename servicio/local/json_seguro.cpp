#include "json_seguro.hpp"

namespace servicio {

std::optional<nlohmann::json> leer_json(std::string_view texto, int max_profundidad) {
    int profundidad = 0;
    bool en_texto = false;
    bool escapado = false;
    for (char c : texto) {
        if (en_texto) {
            if (escapado) {
                escapado = false;
            } else if (c == '\\') {
                escapado = true;
            } else if (c == '"') {
                en_texto = false;
            }
            continue;
        }
        if (c == '"') {
            en_texto = true;
        } else if (c == '[' || c == '{') {
            if (++profundidad > max_profundidad) {
                return std::nullopt;
            }
        } else if (c == ']' || c == '}') {
            --profundidad;
        }
    }
    auto j = nlohmann::json::parse(texto, nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

}  // namespace servicio
