// The caller as its bearer token says (`Identidad`), and who it is for the
// shares of the connections and the pools.
#pragma once

#include <string>

#include "http_mensaje.hpp"

namespace servicio {

// The caller as the bearer token says: a role and the claims to set.
struct Identidad {
    bool con_token = false;
    std::string rol = "anon";
    std::string claims = R"({"role":"anon"})";
    std::string sub;  // the user the token names, if any
};

// Who a request comes from, for each caller's share: the user its verified
// token names, else its address.
inline std::string llamante(const Peticion& p, const Identidad& id) {
    return !id.sub.empty() ? "usuario " + id.sub : "dirección " + p.direccion;
}

}  // namespace servicio
