// The REST interface's refusals (`ErrorRest`) and their answers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base_datos.hpp"
#include "http_mensaje.hpp"

namespace servicio {

// Writes one line of the service's log ("tembrel-servicio: " and `linea`) in
// one write, so that the lines of several event loops never mix.
void anotar(std::string_view linea);

using JsonOrdenado = nlohmann::ordered_json;

// A refusal of the REST interface: {code, details, hint, message}.
struct ErrorRest {
    int estado = 400;
    std::string codigo;
    std::string mensaje;
    JsonOrdenado detalle = nullptr;
    JsonOrdenado pista = nullptr;
};

Respuesta respuesta_json(int estado, const JsonOrdenado& cuerpo);
Respuesta respuesta_rest(const ErrorRest& e);
// A database error with the REST interface's status mapping; `con_token`
// tells whether the request carried a user's token (403 rather than 401 for
// a refused privilege or policy).
Respuesta respuesta_error_bd(const ErrorBd& e, bool con_token);
// 503: no database connection works at the moment.
Respuesta sin_base_de_datos();
// The authentication interface's legacy error shape {code, error_code, msg}.
Respuesta respuesta_auth(int estado, const std::string& codigo, const std::string& mensaje);
// Its OAuth-style shape {error, error_description}, always 400.
Respuesta respuesta_oauth(const std::string& error, const std::string& descripcion);
// The gateway's refusals, before either interface sees the request.
Respuesta respuesta_pasarela(int estado, const std::string& mensaje, const std::string& pista);

}  // namespace servicio
