// The SQL builders of the REST interface.
#pragma once

#include <string>
#include <variant>

#include "base_datos.hpp"
#include "catalogo.hpp"
#include "consulta.hpp"
#include "errores.hpp"
#include "json_seguro.hpp"

namespace servicio {

// Builds the SQL of one REST request. Identifiers come from the catalogue
// and are quoted; every value from the request is a bound parameter. As the
// hosted service does, a read answers at most `max_filas` rows, and so does
// each embed of many rows for each row it belongs to.

// Answers one row: the number of rows and their JSON array as text.
Resultado<Sentencia, ErrorRest> sql_leer(const Catalogo& cat, const Tabla& tabla, const Consulta& c,
                                         int max_filas);

struct OpcionesEscritura {
    enum class Conflicto { Ninguno, Fusionar, Ignorar };
    Conflicto conflicto = Conflicto::Ninguno;
    bool representacion = false;  // answer the written rows
};

// Insert (or upsert). Answers one row: rows inserted, rows written, and with
// representation the JSON array of the rows.
Resultado<Sentencia, ErrorRest> sql_insertar(const Catalogo& cat, const Tabla& tabla,
                                             const Consulta& c, const CuerpoJson& cuerpo,
                                             const OpcionesEscritura& o);

// Update of the rows the filters select, with the body's columns. Answers
// one row: rows written, and with representation their JSON array. nullopt
// error and empty SQL when the body names no column.
Resultado<Sentencia, ErrorRest> sql_actualizar(const Catalogo& cat, const Tabla& tabla,
                                               const Consulta& c, const CuerpoJson& cuerpo,
                                               const OpcionesEscritura& o);

// Call of a procedure with named arguments; answers one row with the JSON
// text of its result (nothing for a procedure that returns void; at most
// `max_filas` rows of one that returns a set).
struct Llamada {
    Sentencia sentencia;
    const Funcion* funcion = nullptr;
};
Resultado<Llamada, ErrorRest> sql_llamar(const Catalogo& cat, const std::string& nombre,
                                         const CuerpoJson& argumentos, int max_filas);

std::string comillas(const std::string& identificador);

}  // namespace servicio
