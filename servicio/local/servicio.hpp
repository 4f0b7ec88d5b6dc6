// The service's request handling: the caller's identity, the handler each
// event loop owns (`Trabajador`) and the interfaces it routes to.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "ajustes.hpp"
#include "base_datos.hpp"
#include "catalogo.hpp"
#include "compartido.hpp"
#include "http_mensaje.hpp"

namespace servicio {

// The caller as the bearer token says: a role and the claims to set.
struct Identidad {
    bool con_token = false;
    std::string rol = "anon";
    std::string claims = R"({"role":"anon"})";
};

// One event loop's handler, with its own database connection.
class Trabajador {
public:
    // `bd`: the connection opened for it at start, if any.
    explicit Trabajador(Compartido& c, std::unique_ptr<ConexionBd> bd = nullptr)
        : c_(c), bd_(std::move(bd)) {}
    Respuesta atender(const Peticion& p);

    // For the handlers: the connection (opened on first use when none was
    // given, opened again after a loss), or null.
    ConexionBd* bd();
    Compartido& compartido() { return c_; }
    // The catalogue, read again first when the last reading is old enough (a
    // request named a table or procedure that was not in it).
    std::shared_ptr<const Catalogo> catalogo_al_dia();

private:
    Respuesta encaminar(const Peticion& p);
    Compartido& c_;
    std::unique_ptr<ConexionBd> bd_;
};

// The headers every answer carries for pages of other origins.
void poner_cors(Respuesta& r);

Respuesta atender_rest(Trabajador& t, const Peticion& p, const Identidad& id);
Respuesta atender_registro(Trabajador& t, const Peticion& p);
Respuesta atender_token(Trabajador& t, const Peticion& p);

}  // namespace servicio
