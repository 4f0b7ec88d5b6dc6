// The catalogue of the exposed schema (`Catalogo`).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base_datos.hpp"

namespace servicio {

// What the REST interface knows of the exposed schema: tables and their
// columns, keys, foreign keys and functions; and the request roles'
// statement time-outs. Every identifier that reaches
// SQL is taken from here, never from the request.
struct Columna {
    std::string nombre;
    std::string tipo;
};

struct Tabla {
    std::string nombre;
    std::vector<Columna> columnas;
    std::vector<std::vector<std::string>> claves_unicas;  // primary key and unique constraints
    const Columna* columna(const std::string& nombre) const;
};

struct ClaveForanea {
    std::string nombre;
    std::string tabla;
    std::vector<std::string> columnas;
    std::string tabla_ref;
    std::vector<std::string> columnas_ref;
};

struct Funcion {
    std::string nombre;
    std::vector<std::string> argumentos;
    std::vector<std::string> tipos;
    int con_defecto = 0;  // the last this-many arguments have defaults
    std::string tipo_retorno;
    bool devuelve_conjunto = false;
    bool devuelve_nada = false;  // void
    bool devuelve_fila = false;  // a composite type: one object
    bool volatil = true;
};

// How `destino` is reached from `origen` through one foreign key.
struct Relacion {
    const ClaveForanea* clave;
    bool directa;  // the key belongs to `origen` (many-to-one): origen.columnas -> destino
    bool a_uno;    // renders as an object (or null) rather than an array
};

class Catalogo {
public:
    static Resultado<std::shared_ptr<const Catalogo>, std::string> cargar(
        ConexionBd& bd, const std::string& esquema);
    const std::string& esquema() const { return esquema_; }
    const Tabla* tabla(const std::string& nombre) const;
    std::vector<Relacion> relaciones(const std::string& origen, const std::string& destino) const;
    // Relations from `origen` that go through a foreign key of `origen` on this column.
    std::vector<Relacion> relaciones_por_columna(const std::string& origen,
                                                 const std::string& columna) const;
    std::vector<const Funcion*> funciones(const std::string& nombre) const;
    // The statement time-out the role's own settings give (`alter role ...
    // set statement_timeout`), which a request under that role runs with,
    // or null when it has none. Logging in never applies a role's settings
    // to the roles it switches to, so each request sets it.
    const std::string* tiempo_sentencia(const std::string& rol) const;

private:
    bool es_unica(const std::string& tabla, const std::vector<std::string>& columnas) const;
    std::string esquema_;
    std::map<std::string, Tabla> tablas_;
    std::vector<ClaveForanea> foraneas_;
    std::multimap<std::string, Funcion> funciones_;
    std::map<std::string, std::string> tiempos_;
};

}  // namespace servicio
