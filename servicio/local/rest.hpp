// The REST interface: a request made into its statements (`PlanRest`), and
// the answer made from what they gave.
#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "ajustes.hpp"
#include "base_datos.hpp"
#include "catalogo.hpp"
#include "http_mensaje.hpp"
#include "identidad.hpp"

namespace servicio {

class Trabajador;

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
// A REST request run on a worker's own connection.
Respuesta atender_rest(Trabajador& t, const Peticion& p, const Identidad& id);

}  // namespace servicio
