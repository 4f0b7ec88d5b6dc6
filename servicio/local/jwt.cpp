// Signs and checks the HS256 tokens of the authentication interface: form,
// algorithm, signature and claims.
#include "jwt.hpp"

#include "cripto.hpp"
#include "json_seguro.hpp"

namespace servicio::jwt {

namespace {
// Allowed clock skew in seconds, applied both ways: a token counts as expired only once `ahora` is
// 30 s past `exp`, and `nbf` and `iat` may lie up to 30 s ahead of `ahora`.
constexpr int64_t kHolgura = 30;
}

// The MAC covers the encoded header, a dot and the encoded claims, exactly as the token will carry
// them; its base64url form is then appended after a second dot.
std::string firmar(std::string_view carga, std::string_view secreto) {
    std::string datos =
        cripto::base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + cripto::base64url(carga);
    return datos + "." + cripto::base64url(cripto::hmac_sha256(secreto, datos));
}

Resultado<nlohmann::json, Rechazo> verificar(std::string_view token, std::string_view secreto,
                                             int64_t ahora) {
    if (token.empty()) {
        return std::unexpected(Rechazo{"PGRST301", "Empty JWT is sent in Authorization header"});
    }
    std::size_t p1 = token.find('.');
    // `p2` is only valid when the count below finds exactly two dots, since the count rejects
    // every other shape first; for example "a.b" counts 2 parts and "a.b.c.d" counts 4.
    std::size_t p2 = p1 == std::string_view::npos ? p1 : token.find('.', p1 + 1);
    std::size_t partes = 1;
    for (char c : token) {
        partes += c == '.';
    }
    if (partes != 3) {
        return std::unexpected(
            Rechazo{"PGRST301", "Expected 3 parts in JWT; got " + std::to_string(partes)});
    }
    auto cabeza_txt = cripto::desde_base64url(token.substr(0, p1));
    auto cuerpo_txt = cripto::desde_base64url(token.substr(p1 + 1, p2 - p1 - 1));
    auto firma = cripto::desde_base64url(token.substr(p2 + 1));
    if (!cabeza_txt || !cuerpo_txt || !firma) {
        return std::unexpected(Rechazo{"PGRST301", "JWT cryptographic operation failed"});
    }
    // The header may nest at most 8 deep; when it fails to parse it becomes a null value, which
    // fails the object test below and gets the same refusal as a bad base64url part.
    auto leida = leer_json(*cabeza_txt, 8);
    nlohmann::json cabeza = leida ? std::move(*leida) : nlohmann::json();
    if (!cabeza.is_object() || !cabeza.contains("alg") || !cabeza["alg"].is_string()) {
        return std::unexpected(Rechazo{"PGRST301", "JWT cryptographic operation failed"});
    }
    if (cabeza["alg"] != "HS256") {
        return std::unexpected(Rechazo{"PGRST301", "Wrong or unsupported encoding algorithm"});
    }
    // The signed data is the token's own text up to the second dot, not a re-encoding, so it is
    // byte for byte what the issuer signed.
    std::string datos(token.substr(0, p2));
    if (!cripto::iguales_tiempo_constante(cripto::hmac_sha256(secreto, datos), *firma)) {
        return std::unexpected(Rechazo{"PGRST301", "JWT cryptographic operation failed"});
    }
    // The claims are parsed only after the signature holds, so a body with no valid MAC is never
    // read as JSON.
    auto leidos = leer_json(*cuerpo_txt);
    nlohmann::json claims = leidos ? std::move(*leidos) : nlohmann::json();
    if (!claims.is_object()) {
        return std::unexpected(Rechazo{"PGRST301", "JWT cryptographic operation failed"});
    }
    // The service's tokens always expire; one that does not would be good
    // for ever.
    if (!claims.contains("exp")) {
        return std::unexpected(Rechazo{"PGRST303", "The JWT 'exp' claim is missing"});
    }
    // `nbf` and `iat` are optional, but when present they must be numbers; otherwise plazos()
    // would skip them and leave their limits open.
    for (const char* nombre : {"exp", "nbf", "iat"}) {
        if (claims.contains(nombre) && !claims[nombre].is_number()) {
            return std::unexpected(Rechazo{
                "PGRST303", std::string("The JWT '") + nombre + "' claim must be a number"});
        }
    }
    if (auto r = fuera_de_plazo(plazos(claims), ahora)) {
        return std::unexpected(std::move(*r));
    }
    return claims;
}

Plazos plazos(const nlohmann::json& claims) {
    Plazos p;
    // A missing or non-numeric claim keeps the default in Plazos: `exp` 0 (already expired) and
    // `nbf`/`iat` minus infinity (never in the future).
    auto numero = [&](const char* nombre, double& donde) {
        auto it = claims.find(nombre);
        if (it != claims.end() && it->is_number()) {
            donde = it->get<double>();
        }
    };
    numero("exp", p.exp);
    numero("nbf", p.nbf);
    numero("iat", p.iat);
    return p;
}

std::optional<Rechazo> fuera_de_plazo(const Plazos& p, int64_t ahora) {
    // With exp=1000, ahora=1030 gives 1000>=1000 and the token is expired, while 1029 passes; with
    // nbf=1000, ahora=969 gives 999<1000 and is refused, while 970 passes.
    if (ahora - kHolgura >= p.exp) {
        return Rechazo{"PGRST303", "JWT expired"};
    }
    if (ahora + kHolgura < p.nbf) {
        return Rechazo{"PGRST303", "JWT not yet valid"};
    }
    if (ahora + kHolgura < p.iat) {
        return Rechazo{"PGRST303", "JWT issued at future"};
    }
    return std::nullopt;
}

}  // namespace servicio::jwt
