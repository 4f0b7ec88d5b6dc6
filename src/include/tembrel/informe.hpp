// How the placement report writes its values.
#pragma once

#include <string>

#include "shell/resultado.hpp"
#include "shell/tipos.hpp"

namespace tembrel {

// The shortest decimal text that reads back as the same double, in plain
// notation and without a trailing ".0": "1", "1.25", "1.1041666666666667".
std::string texto_decimal(double valor);

// "ok" or "ERROR".
std::string palabra(const shell::Status& estado);

// "Some(true)", "Some((x, y))", "Some((ancho, alto))", or "None" for a
// failed query.
std::string leido(const shell::Result<bool>& visible);
std::string leido(const shell::Result<shell::PhysicalPosition>& posicion);
std::string leido(const shell::Result<shell::PhysicalSize>& tamano);

}  // namespace tembrel
