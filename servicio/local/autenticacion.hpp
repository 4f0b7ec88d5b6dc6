// The authentication interface: sign-up, and the token grants (password
// and refresh token), each run on a worker's own connection.
#pragma once

#include "http_mensaje.hpp"

namespace servicio {

class Trabajador;

Respuesta atender_registro(Trabajador& t, const Peticion& p);
Respuesta atender_token(Trabajador& t, const Peticion& p);

}  // namespace servicio
