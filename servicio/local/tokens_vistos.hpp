// The bearer tokens one event loop verified lately, with the identity each
// stands for: a token used again (a page polls with the same one for an
// hour) costs a look-up, not a signature and two JSON texts. Its times are
// checked on every use. Used by one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "identidad.hpp"
#include "jwt.hpp"

namespace servicio {

class TokensVistos {
public:
    // The identity of a token verified before and still in its times, or null.
    const Identidad* buscar(std::string_view token, int64_t ahora) const;
    void guardar(std::string_view token, const Identidad& id, const jwt::Plazos& plazos);

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>{}(s);
        }
    };
    struct Visto {
        Identidad id;
        jwt::Plazos plazos;
    };
    std::unordered_map<std::string, Visto, Hash, std::equal_to<>> vistos_;
};

}  // namespace servicio
