// The rule for running a request once more after its connection broke.
#include "repeticion.hpp"

#include <string_view>

namespace servicio {

namespace {

bool empieza(std::string_view s, std::string_view prefijo) {
    return s.substr(0, prefijo.size()) == prefijo;
}

}  // namespace

bool se_puede_repetir(const Peticion& p, Perdida perdida) {
    return perdida == Perdida::SinEfecto || p.metodo == "GET" || p.metodo == "HEAD" ||
           (p.metodo == "PATCH" && empieza(p.ruta, "/rest/v1/") &&
            !empieza(p.ruta, "/rest/v1/rpc/"));
}

}  // namespace servicio
