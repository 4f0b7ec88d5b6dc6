// Whether a request whose database connection broke under it may run once
// more on another.
#pragma once

#include "base_datos.hpp"
#include "http_mensaje.hpp"

namespace servicio {

// True when running it again cannot do anything twice: nothing of it
// reached the database, or it reads, or it is a plain update, which gives
// the same rows when run again.
bool se_puede_repetir(const Peticion& p, Perdida perdida);

}  // namespace servicio
