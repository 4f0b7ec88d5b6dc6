// Refusals turned into answers in the hosted service's shapes (the REST
// interface's, the database's errors, the authentication interface's, the
// gateway's), and the one write of a log line.
#include "errores.hpp"

#include <cstdio>

namespace servicio {

// The prefix makes `s` non-empty, so `back()` is always valid; a newline is added only when
// `linea` lacks one, so a line that ends in one is not doubled.
void anotar(std::string_view linea) {
    std::string s = "tembrel-servicio: ";
    s += linea;
    if (s.back() != '\n')
        s += '\n';
    std::fwrite(s.data(), 1, s.size(), stderr);
}

Respuesta respuesta_json(int estado, const JsonOrdenado& cuerpo) {
    Respuesta r;
    r.estado = estado;
    r.poner("Content-Type", "application/json; charset=utf-8");
    // Compact output; the `replace` handler writes invalid UTF-8 in any string (a database
    // message, say) as U+FFFD instead of throwing while the answer is built.
    r.cuerpo = cuerpo.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

Respuesta respuesta_rest(const ErrorRest& e) {
    // `ordered_json` keeps insertion order, so the body always reads code, details, hint, message,
    // with null details and hint when unset.
    JsonOrdenado j;
    j["code"] = e.codigo;
    j["details"] = e.detalle;
    j["hint"] = e.pista;
    j["message"] = e.mensaje;
    Respuesta r = respuesta_json(e.estado, j);
    r.poner("Proxy-Status", "PostgREST; error=" + e.codigo);
    return r;
}

Respuesta respuesta_error_bd(const ErrorBd& e, bool con_token) {
    ErrorRest er;
    er.codigo = e.sqlstate;
    er.mensaje = e.mensaje;
    if (e.detalle) {
        er.detalle = *e.detalle;
    }
    if (e.pista) {
        er.pista = *e.pista;
    }
    const std::string& s = e.sqlstate;
    // The first two characters are the SQLSTATE class. Exact codes are tested before the classes
    // that contain them: "P0001" gives 400, while any other "P0" code, such as "P0002", gives 500.
    auto clase = s.substr(0, 2);
    bool sin_permiso = false;
    if (s == "23505" || s == "23503") {
        er.estado = 409;
    } else if (s == "P0001") {
        er.estado = 400;
    } else if (clase == "P0") {
        er.estado = 500;
    } else if (s == "42501") {
        // A refused privilege is 403 for a caller with a user token and 401 without one; only the
        // 401 gets the `WWW-Authenticate: Bearer` header.
        er.estado = con_token ? 403 : 401;
        sin_permiso = !con_token;
    } else if (s == "42883" || s == "42P01") {
        er.estado = 404;
    } else if (s == "25006") {
        er.estado = 405;
    } else if (s == "57014") {
        er.estado = 500;  // statement timeout
    } else if (conexion_perdida(e)) {
        er.estado = 503;
        er.codigo = "PGRST001";
        er.mensaje = "Database client error. Retrying the connection.";
        // The connection's own code and text are replaced by the fixed 503 body that
        // `sin_base_de_datos` also gives, with details and hint cleared.
        er.detalle = nullptr;
        er.pista = nullptr;
    } else if (clase == "53" || clase == "54" || clase == "57" || clase == "58" || clase == "XX") {
        er.estado = 500;
    } else if (s.size() == 5 && s.rfind("PT", 0) == 0) {
        // A five-character "PT" code carries its status: "PT404" gives 404, while "PT999" (out of
        // range) or "PTabc" (`atoi` gives 0) fall back to 500.
        int estado = std::atoi(s.c_str() + 2);
        er.estado = estado >= 100 && estado <= 599 ? estado : 500;
    } else {
        // Any other code, including constraint violations other than the two above, is the
        // client's fault: 400.
        er.estado = 400;
    }
    Respuesta r = respuesta_rest(er);
    if (sin_permiso) {
        r.poner("WWW-Authenticate", "Bearer");
    }
    return r;
}

Respuesta respuesta_auth(int estado, const std::string& codigo, const std::string& mensaje) {
    JsonOrdenado j;
    // `code` repeats the numeric status; the string code goes both in `error_code` and in the
    // `x-sb-error-code` header.
    j["code"] = estado;
    j["error_code"] = codigo;
    j["msg"] = mensaje;
    Respuesta r = respuesta_json(estado, j);
    r.poner("x-sb-error-code", codigo);
    return r;
}

Respuesta respuesta_oauth(const std::string& error, const std::string& descripcion) {
    JsonOrdenado j;
    j["error"] = error;
    // An empty description leaves the key out rather than sending an empty string.
    if (!descripcion.empty()) {
        j["error_description"] = descripcion;
    }
    return respuesta_json(400, j);
}

Respuesta respuesta_pasarela(int estado, const std::string& mensaje, const std::string& pista) {
    JsonOrdenado j;
    j["message"] = mensaje;
    if (!pista.empty()) {
        j["hint"] = pista;
    }
    return respuesta_json(estado, j);
}

Respuesta sin_base_de_datos() {
    ErrorRest e;
    e.estado = 503;
    e.codigo = "PGRST001";
    e.mensaje = "Database client error. Retrying the connection.";
    return respuesta_rest(e);
}

}  // namespace servicio
