// What pages of other origins are told: the headers of every answer and
// the answer to a preflight.
#pragma once

#include "http_mensaje.hpp"

namespace servicio {

// The headers every answer carries for pages of other origins.
void poner_cors(Respuesta& r);

// The answer to a preflight (OPTIONS) of any path.
Respuesta respuesta_preflight();

}  // namespace servicio
