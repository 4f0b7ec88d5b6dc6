#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct pg_conn;

namespace servicio {

using Valor = std::optional<std::string>;

// An error reported by PostgreSQL (or by the connection, with a class 08
// SQLSTATE), with the parts the REST interface passes on.
struct ErrorBd {
    std::string sqlstate;
    std::string mensaje;
    std::optional<std::string> detalle;
    std::optional<std::string> pista;
};

struct Filas {
    std::vector<std::vector<Valor>> filas;
    long afectadas = 0;  // rows changed by an INSERT/UPDATE/DELETE
};

struct Sentencia {
    std::string sql;
    std::vector<Valor> parametros;  // always sent as text, their types inferred
};

template <class T>
using ResultadoBd = std::variant<T, ErrorBd>;

// One connection to PostgreSQL, used by one thread at a time.
class ConexionBd {
public:
    static std::variant<std::unique_ptr<ConexionBd>, std::string> abrir(const std::string& dsn);
    ~ConexionBd();
    ConexionBd(const ConexionBd&) = delete;
    ConexionBd& operator=(const ConexionBd&) = delete;

    // Reconnects when the connection was lost; false when that fails too.
    bool asegurar();

    // Runs the statements in one transaction, sent together in one round
    // trip (libpq's pipeline mode). A failure of any rolls all back.
    ResultadoBd<std::vector<Filas>> transaccion(bool solo_lectura,
                                                const std::vector<Sentencia>& sentencias);

    // One statement, for the steps of an explicit transaction.
    ResultadoBd<Filas> ejecutar(std::string_view sql, const std::vector<Valor>& parametros = {});

private:
    explicit ConexionBd(pg_conn* c) : c_(c) {}
    pg_conn* c_;
};

// BEGIN at construction, ROLLBACK at destruction unless confirmar() succeeded.
class Transaccion {
public:
    explicit Transaccion(ConexionBd& bd);
    ~Transaccion();
    Transaccion(const Transaccion&) = delete;
    Transaccion& operator=(const Transaccion&) = delete;
    const std::optional<ErrorBd>& error_inicio() const { return error_; }
    ResultadoBd<Filas> ejecutar(std::string_view sql, const std::vector<Valor>& parametros = {}) {
        return bd_.ejecutar(sql, parametros);
    }
    std::optional<ErrorBd> confirmar();

private:
    ConexionBd& bd_;
    bool abierta_ = false;
    std::optional<ErrorBd> error_;
};

}  // namespace servicio
