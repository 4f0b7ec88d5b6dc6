// The routing of a request: CORS preflight, the version document, the
// gateway's key check, then the authentication or the REST interface with
// the caller's identity from the bearer token.
#include "enrutador.hpp"

#include <chrono>
#include <fstream>
#include <sstream>

#include "consulta.hpp"
#include "cors.hpp"
#include "cripto.hpp"
#include "errores.hpp"
#include "jwt.hpp"
#include "tokens_vistos.hpp"

namespace servicio {

namespace {

bool empieza(std::string_view s, std::string_view prefijo) {
    return s.substr(0, prefijo.size()) == prefijo;
}

// The key from the `apikey` header, or else from the address.
std::optional<std::string> clave_de(const Peticion& p) {
    if (auto h = p.cabecera("apikey")) {
        return std::string(*h);
    }
    return parametro_de_consulta(p.consulta, "apikey");
}

Respuesta rechazo_jwt(const jwt::Rechazo& r) {
    ErrorRest e;
    e.estado = 401;
    e.codigo = r.codigo;
    e.mensaje = r.mensaje;
    Respuesta resp = respuesta_rest(e);
    resp.poner("WWW-Authenticate",
               "Bearer error=\"invalid_token\", error_description=\"" + r.mensaje + "\"");
    return resp;
}

Respuesta documento_version(const Ajustes& a) {
    std::ifstream f(a.documento_version, std::ios::binary);
    if (a.documento_version.empty() || !f) {
        return respuesta_pasarela(404, "Not found", "");
    }
    std::ostringstream s;
    s << f.rdbuf();
    Respuesta r;
    r.estado = 200;
    r.poner("Content-Type", "application/json; charset=utf-8");
    r.poner("Cache-Control", "no-cache");
    r.cuerpo = s.str();
    return r;
}

// The identity a bearer token that verificar() took gives, or the refusal
// of its role or audience.
std::variant<Identidad, Respuesta> identidad_de(nlohmann::json claims) {
    std::string rol = claims.contains("role") && claims["role"].is_string()
                          ? claims["role"].get<std::string>()
                          : "anon";
    // Only the roles this service issues or stands for may be taken.
    if (rol != "anon" && rol != "authenticated" && rol != "service_role") {
        ErrorRest e;
        e.estado = 401;
        e.codigo = "22023";
        e.mensaje = "role \"" + rol + "\" does not exist";
        return respuesta_rest(e);
    }
    // The service's user tokens carry the "authenticated" audience; the
    // keys that stand for anon and service_role carry none.
    auto aud = claims.find("aud");
    bool aud_propio = aud != claims.end() && *aud == "authenticated";
    if (rol == "authenticated" ? !aud_propio : aud != claims.end() && !aud_propio) {
        return rechazo_jwt(jwt::Rechazo{"PGRST303", "JWT not in audience"});
    }
    claims["role"] = rol;
    Identidad id;
    id.con_token = true;
    id.rol = rol;
    auto sub = claims.find("sub");
    if (sub != claims.end() && sub->is_string()) {
        id.sub = sub->get<std::string>();
    }
    id.claims = claims.dump();
    return id;
}

// A REST request goes under the identity its bearer token gives (anon
// without one), or is refused for its token.
Destino para_rest(const Ajustes& a, const Peticion& p, TokensVistos* vistos) {
    auto h = p.cabecera("authorization");
    std::string_view v = h ? *h : std::string_view();
    if (v.size() < 7 || (v.substr(0, 7) != "Bearer " && v.substr(0, 7) != "bearer ")) {
        return ParaRest{};
    }
    std::string_view token = v.substr(7);
    auto ahora = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    if (vistos) {
        if (const Identidad* visto = vistos->buscar(token, ahora)) {
            return ParaRest{*visto};
        }
    }
    auto res = jwt::verificar(token, a.secreto_jwt, ahora);
    if (!res) {
        return rechazo_jwt(res.error());
    }
    jwt::Plazos plazos = jwt::plazos(*res);
    auto id = identidad_de(std::move(*res));
    if (auto* r = std::get_if<Respuesta>(&id)) {
        return std::move(*r);
    }
    if (vistos) {
        vistos->guardar(token, std::get<Identidad>(id), plazos);
    }
    return ParaRest{std::move(std::get<Identidad>(id))};
}

}  // namespace

void rematar(const Peticion& p, Respuesta& r) {
    poner_cors(r);
    if (r.estado >= 500) {
        // With what the client was told (a database error's code and
        // message), so that the log tells one failure from another.
        anotar(p.metodo + " " + p.ruta + " -> " + std::to_string(r.estado) + " " +
               r.cuerpo.substr(0, 500));
    }
}

Destino clasificar(const Ajustes& a, const Peticion& p, TokensVistos* vistos) {
    if (p.metodo == "OPTIONS") {
        return respuesta_preflight();
    }
    if (p.ruta == "/version-windows.json") {
        if (p.metodo != "GET") {
            return respuesta_pasarela(405, "Method not allowed", "");
        }
        return documento_version(a);
    }
    bool es_auth = empieza(p.ruta, "/auth/v1/");
    bool es_rest = empieza(p.ruta, "/rest/v1/") || p.ruta == "/rest/v1";
    if (!es_auth && !es_rest) {
        return respuesta_pasarela(404, "no Route matched with those values", "");
    }
    auto clave = clave_de(p);
    if (!clave) {
        return respuesta_pasarela(401, "No API key found in request",
                                  "No `apikey` request header or url param was found.");
    }
    if (!cripto::iguales_tiempo_constante(*clave, a.clave_publicable)) {
        return respuesta_pasarela(401, "Invalid API key", "Double check your API key.");
    }
    if (!es_auth) {
        return para_rest(a, p, vistos);
    }
    if (p.ruta == "/auth/v1/signup" || p.ruta == "/auth/v1/token") {
        if (p.metodo != "POST") {
            return respuesta_auth(405, "method_not_allowed", "Method Not Allowed");
        }
        return ParaAutenticacion{};
    }
    return respuesta_auth(404, "not_found", "Not Found");
}

}  // namespace servicio
