// Hands each whole request from a loop to a worker pool, by kind (sign-in
// work or statements), and answers 429 or 503 past a caller's share or a
// full queue.
#include "despachador.hpp"

#include <chrono>

#include "errores.hpp"
#include "jwt.hpp"

namespace servicio {

namespace {

bool empieza(std::string_view s, std::string_view prefijo) {
    return s.substr(0, prefijo.size()) == prefijo;
}

bool es_autenticacion(const Peticion& p) {
    return p.metodo == "POST" && (p.ruta == "/auth/v1/signup" || p.ruta == "/auth/v1/token");
}

}  // namespace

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

std::string Despachador::llamante(const Peticion& p) const {
    if (auto h = p.cabecera("authorization")) {
        std::string_view v = *h;
        if (v.size() > 7 && (empieza(v, "Bearer ") || empieza(v, "bearer "))) {
            auto ahora = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
            auto claims = jwt::verificar(v.substr(7), c_.ajustes().secreto_jwt, ahora);
            if (claims) {
                auto sub = claims->find("sub");
                if (sub != claims->end() && sub->is_string()) {
                    return "usuario " + sub->get<std::string>();
                }
            }
        }
    }
    return "dirección " + p.direccion;
}

void Despachador::atender(Peticion p, Responder responder, Abandono abandonada) {
    bool autenticacion = es_autenticacion(p);
    Piscina& piscina = autenticacion ? *autenticacion_ : *sentencias_;
    std::string quien = autenticacion ? "dirección " + p.direccion : llamante(p);
    auto peticion = std::make_shared<Peticion>(std::move(p));
    auto respuesta = std::make_shared<Responder>(std::move(responder));
    auto e = piscina.encargar(quien, [peticion, respuesta, abandonada](Trabajador& t) {
        if (abandonada && abandonada->load()) {
            return;  // its client is gone
        }
        Respuesta r;
        try {
            r = t.atender(*peticion);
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
