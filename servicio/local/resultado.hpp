// The service's name for the one result type of the tree.
#pragma once

#include <base/resultado.hpp>

namespace servicio {

// The value of a step that has none to give.
struct Hecho {};

// What every step of the service answers: its value, or the error that
// stopped it (a database error, a refusal of the REST interface, a text).
template <class T, class E>
using Resultado = base::Resultado<T, E>;

}  // namespace servicio
