// The service's request handling: the caller's identity, where a request goes,
// a worker's handler (`Trabajador`) and the interfaces they route to.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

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
    std::string sub;  // the user the token names, if any
};

// Where a request goes, as far as can be told without the database: its
// answer (a preflight, the version document, a refusal), the REST interface
// under the token's identity, or sign-up and sign-in.
struct ParaRest {
    Identidad id;
};
struct ParaAutenticacion {};
using Destino = std::variant<Respuesta, ParaRest, ParaAutenticacion>;
class TokensVistos;
// `vistos`, when given, keeps the tokens verified, for their next use.
Destino clasificar(const Ajustes& a, const Peticion& p, TokensVistos* vistos = nullptr);

// Whether a request whose connection broke under it may run once more.
bool se_puede_repetir(const Peticion& p, Perdida perdida);
// The last touches every answer gets: the CORS headers, and a log line for
// a failure of ours.
void rematar(const Peticion& p, Respuesta& r);

// A worker's handler, with its own database connection.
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

// A REST request made ready for the database: its statements (the
// settings, the request's own, for a procedure its status) and what the
// answer is made of once they ran.
struct PlanRest {
    enum class Clase { Lectura, Insercion, Actualizacion, Llamada };
    std::vector<Sentencia> sentencias;
    bool solo_lectura = false;
    Clase clase = Clase::Lectura;
    bool con_token = false;
    long long desde = 0;          // the first row's position, for Content-Range
    bool representacion = false;  // the written rows are answered
    bool fusionar = false;        // an insert that merges duplicates
    bool devuelve_nada = false;   // a procedure that returns void
    Respuesta base;               // the headers every answer to it carries
};
// The request named a table or procedure the catalogue lacks, and the
// catalogue may be read again.
struct FaltaCatalogo {};
using PasoRest = std::variant<Respuesta, PlanRest, FaltaCatalogo>;

// The statements of a REST request, or its answer when it needs none.
PasoRest planear_rest(const std::shared_ptr<const Catalogo>& cat, bool puede_recargar,
                      const Ajustes& aj, const Peticion& p, const Identidad& id);
// The answer to a planned request from what its statements gave.
Respuesta responder_rest(const PlanRest& plan, ResultadoBd<std::vector<Filas>> res);
Respuesta atender_rest(Trabajador& t, const Peticion& p, const Identidad& id);
Respuesta atender_registro(Trabajador& t, const Peticion& p);
Respuesta atender_token(Trabajador& t, const Peticion& p);

}  // namespace servicio
