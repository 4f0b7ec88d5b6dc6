// Where a request goes (`clasificar`), and the last touches of every answer.
#pragma once

#include <variant>

#include "ajustes.hpp"
#include "http_mensaje.hpp"
#include "identidad.hpp"

namespace servicio {

// Where a request goes, as far as can be told without the database: its
// answer (a preflight, the version document, a refusal), the REST interface
// under the token's identity, or sign-up and sign-in.
struct ParaRest {
    Identidad id;
};
struct ParaAutenticacion {};
using Destino = std::variant<Respuesta, ParaRest, ParaAutenticacion>;
// What a worker is handed: a request that needs the database, with where it goes.
using ParaTrabajador = std::variant<ParaRest, ParaAutenticacion>;

class TokensVistos;
// `vistos`, when given, keeps the tokens verified, for their next use.
Destino clasificar(const Ajustes& a, const Peticion& p, TokensVistos* vistos = nullptr);

// The last touches every answer gets: the CORS headers, and a log line for
// a failure of ours.
void rematar(const Peticion& p, Respuesta& r);

}  // namespace servicio
