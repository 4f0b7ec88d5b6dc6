// The tokens a loop verified lately (`TokensVistos`).
#include "tokens_vistos.hpp"

namespace servicio {

namespace {
// Tokens kept at most; past that the record starts again.
constexpr std::size_t kMaxVistos = 4096;
}  // namespace

const Identidad* TokensVistos::buscar(std::string_view token, int64_t ahora) const {
    auto it = vistos_.find(token);
    if (it == vistos_.end() || jwt::fuera_de_plazo(it->second.plazos, ahora)) {
        return nullptr;
    }
    return &it->second.id;
}

void TokensVistos::guardar(std::string_view token, const Identidad& id, const jwt::Plazos& plazos) {
    if (vistos_.size() >= kMaxVistos) {
        vistos_.clear();
    }
    vistos_.insert_or_assign(std::string(token), Visto{id, plazos});
}

}  // namespace servicio
