// The HS256 tokens of the authentication interface.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "resultado.hpp"

namespace servicio::jwt {

// A refusal of a bearer token, with the REST interface's code and text.
struct Rechazo {
    std::string codigo;   // "PGRST301" (decoding, signature) or "PGRST303" (claims)
    std::string mensaje;  // e.g. "JWT expired"
};

// `carga` is the claims' JSON text, signed as it stands (so the caller keeps
// its member order).
std::string firmar(std::string_view carga, std::string_view secreto);

// Checks form (strict base64url), algorithm (HS256 only), signature and the
// time claims (`exp` required), with the usual 30 s of allowed clock skew.
Resultado<nlohmann::json, Rechazo> verificar(std::string_view token, std::string_view secreto,
                                             int64_t ahora);

// The times the claims of a token verificar() accepted let it in, for a
// token verified before and used again.
struct Plazos {
    double exp = 0;
    double nbf = -std::numeric_limits<double>::infinity();
    double iat = -std::numeric_limits<double>::infinity();
};
Plazos plazos(const nlohmann::json& claims);
// The refusal verificar() gives a token at `ahora` on its times, or none:
// the one rule for a token seen first and a token used again.
std::optional<Rechazo> fuera_de_plazo(const Plazos& p, int64_t ahora);

}  // namespace servicio::jwt
