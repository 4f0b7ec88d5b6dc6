// Hands each whole request from a loop to a worker pool, by kind (sign-in
// work or statements), and answers 429 or 503 past a caller's share or a
// full queue.
#include "despachador.hpp"

#include "cors.hpp"
#include "errores.hpp"
#include "trabajador.hpp"

namespace servicio {

Respuesta rechazo(bool autenticacion, Encargo e) {
    Respuesta r;
    if (e == Encargo::LlamanteLleno) {
        r = autenticacion
                ? respuesta_auth(429, "over_request_rate_limit", "Request rate limit reached")
                : respuesta_pasarela(429, "API rate limit exceeded", "");
    } else {
        r = autenticacion
                ? respuesta_auth(503, "unexpected_failure", "Service temporarily unavailable")
                : respuesta_pasarela(503, "Service temporarily unavailable", "");
    }
    poner_cors(r);
    return r;
}

Despachador::Despachador(Compartido& c, std::unique_ptr<Piscina> sentencias,
                         std::unique_ptr<Piscina> autenticacion)
    : c_(c), sentencias_(std::move(sentencias)), autenticacion_(std::move(autenticacion)) {}

void Despachador::atender(Peticion p, ParaTrabajador d, Responder responder, Abandono abandonada) {
    const auto* rest = std::get_if<ParaRest>(&d);
    bool autenticacion = !rest;
    Piscina& piscina = autenticacion ? *autenticacion_ : *sentencias_;
    // Sign-in work is shared out by address: it comes before any token.
    std::string quien = llamante(p, rest ? rest->id : Identidad{});
    auto peticion = std::make_shared<Peticion>(std::move(p));
    auto respuesta = std::make_shared<Responder>(std::move(responder));
    auto e =
        piscina.encargar(quien, [peticion, d = std::move(d), respuesta, abandonada](Trabajador& t) {
            if (abandonada && abandonada->load()) {
                return;  // its client is gone
            }
            Respuesta r;
            try {
                r = t.atender(*peticion, d);
            } catch (const std::exception& ex) {
                anotar(std::string("request failed: ") + ex.what());
                r = respuesta_pasarela(500, "Internal server error", "");
                poner_cors(r);
            }
            (*respuesta)(std::move(r));
        });
    if (e != Encargo::Aceptado) {
        (*respuesta)(rechazo(autenticacion, e));
    }
}

}  // namespace servicio
