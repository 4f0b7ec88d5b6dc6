// The REST query language this service understands (`Consulta`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "errores.hpp"

namespace servicio {

// The part of the REST query language this service understands, parsed from
// the query string. Names are still the request's words here: they are
// checked against the catalogue when the SQL is built.
struct Campo {
    enum class Tipo { Todo, Columna, Incrustado };
    Tipo tipo = Tipo::Columna;
    std::string alias;   // empty: the name itself
    std::string nombre;  // column, or the embedded table (or foreign key column)
    std::string pista;   // after '!': the foreign key to follow
    std::vector<Campo> hijos;
};

struct Filtro {
    std::string columna;
    bool negado = false;
    std::string operador;  // eq, neq, gt, gte, lt, lte, like, ilike, in, is
    std::string valor;
    std::vector<std::string> lista;  // for in.(...)
};

struct Orden {
    std::string columna;
    bool descendente = false;
    std::optional<bool> nulos_primero;
};

struct Consulta {
    std::optional<std::vector<Campo>> seleccion;  // absent: every column
    std::vector<Filtro> filtros;
    std::vector<Orden> orden;
    std::optional<long long> limite;
    std::optional<long long> desplazamiento;
    std::optional<std::vector<std::string>> en_conflicto;
    // Remaining parameters, for a procedure called with GET.
    std::vector<std::pair<std::string, std::string>> otros;
};

// Percent-decoding of one query-string component ('+' is a space).
std::optional<std::string> decodificar_url(std::string_view s);

// The decoded value of the first parameter called `nombre` in a query
// string; absent when there is none or its value is not well encoded.
std::optional<std::string> parametro_de_consulta(std::string_view cruda, std::string_view nombre);

// `para_procedimiento`: plain parameters are the procedure's arguments
// rather than filters.
Resultado<Consulta, ErrorRest> analizar_consulta(std::string_view cruda,
                                                 bool para_procedimiento = false);

Resultado<std::vector<Campo>, ErrorRest> analizar_seleccion(std::string_view texto);

}  // namespace servicio
