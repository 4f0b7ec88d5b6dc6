// The service's PostgreSQL connections: one connection used by one thread
// at a time, its transactions sent as one pipeline, reconnection after a
// loss, and what a lost connection may have done.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "resultado.hpp"

struct pg_conn;

namespace servicio {

// Owns a libpq connection: PQfinish when it goes.
struct CerrarPg {
    void operator()(pg_conn* c) const;
};
using PunteroPg = std::unique_ptr<pg_conn, CerrarPg>;

using Valor = std::optional<std::string>;

// An error reported by PostgreSQL (or by the connection, with a class 08
// SQLSTATE), with the parts the REST interface passes on.
struct ErrorBd {
    std::string sqlstate;
    std::string mensaje;
    std::optional<std::string> detalle;
    std::optional<std::string> pista;
};

using Fila = std::vector<Valor>;

struct Filas {
    std::vector<std::vector<Valor>> filas;
    long afectadas = 0;  // rows changed by an INSERT/UPDATE/DELETE
};

struct Sentencia {
    std::string sql;
    std::vector<Valor> parametros;  // always sent as text, their types inferred
};

template <class T>
using ResultadoBd = Resultado<T, ErrorBd>;

// Whether the error says the connection is gone (class 08, or the server
// ending the session: 57P01 administrator, 57P02 crash, 57P03 cannot connect
// now). Such a connection is replaced before the next use.
bool conexion_perdida(const ErrorBd& e);

// What a request that lost its connection may have done.
enum class Perdida {
    Ninguna,    // the connection did not break
    SinEfecto,  // it broke before any statement ran, or in a read-only transaction
    Incierta,   // it broke while a write could have been committed
};

// One connection to PostgreSQL, used by one thread at a time.
class ConexionBd {
    struct Llave {
        explicit Llave() = default;
    };

public:
    // Made only by abrir(), which holds the key.
    ConexionBd(Llave, PunteroPg c, std::string dsn) : c_(std::move(c)), dsn_(std::move(dsn)) {}
    static Resultado<std::unique_ptr<ConexionBd>, std::string> abrir(const std::string& dsn);
    ConexionBd(const ConexionBd&) = delete;
    ConexionBd& operator=(const ConexionBd&) = delete;

    // Reconnects when the connection was lost (or the server ended it while
    // idle); false when that fails too. After a failure it does not try again
    // for a short while, so that requests get their answer at once while the
    // database is down.
    bool asegurar();

    // How the last loss of the connection happened; cleared by olvidar_perdida().
    Perdida perdida() const { return perdida_; }
    void olvidar_perdida() { perdida_ = Perdida::Ninguna; }

    // The statement time-out every connection sets: no statement runs longer.
    static constexpr std::chrono::seconds kTiempoSentencia{15};

    // Runs the statements in one transaction, sent together in one round
    // trip (libpq's pipeline mode, one implicit transaction up to its sync).
    // A failure of any rolls all back. `solo_lectura` tells only what a loss
    // of the connection may have done: the statements themselves make the
    // transaction read-only when it must be.
    ResultadoBd<std::vector<Filas>> transaccion(bool solo_lectura,
                                                const std::vector<Sentencia>& sentencias);

    // The same without blocking, for a connection an event loop watches,
    // one request at a time. `enviar` puts the request's statements in the
    // pipeline up to its sync (false when nothing could be sent; `perdida`
    // says so). Each time the socket is ready, `avanzar` reads what arrived
    // and gives the request's answer once its sync came back, or once the
    // connection broke.
    struct Acabada {
        ResultadoBd<std::vector<Filas>> resultado;
        Perdida perdida = Perdida::Ninguna;  // what a loss of the connection may have done
    };
    // False when libpq refused (the connection is then not fit for a loop).
    [[nodiscard]] bool sin_bloqueo();
    bool enviar(bool solo_lectura, const std::vector<Sentencia>& sentencias);
    std::optional<Acabada> avanzar();
    // Blocks until the request sent has answered.
    Acabada esperar();
    // Ends the connection at once, whatever is in flight on it (the
    // database did not answer in time); it is opened again before reuse.
    void cortar();
    int socket() const;
    // What the connection itself says went wrong (a lost connection's error).
    ErrorBd error_de_conexion() const;
    // Whether the pipeline still has output to flush (wait to write).
    bool por_escribir() const { return por_escribir_; }
    // Whether it can take a request at once without blocking: open, idle,
    // and nothing left over from the last one. Reads what the server sent
    // meanwhile (a server that ended the session shows here).
    bool lista();
    // The same without reading anything: what the connection knows already.
    bool reutilizable() const;

    // One statement, for the steps of an explicit transaction.
    ResultadoBd<Filas> ejecutar(std::string_view sql, const std::vector<Valor>& parametros = {});

private:
    void perder(Perdida p);
    // A request in the pipeline, its results read statement by statement.
    struct EnCurso {
        std::size_t sentencias = 0;
        // What it put in the pipeline, in order: a statement prepared (the
        // text and the name; its result is not a statement's), or a
        // statement run (both empty).
        struct Paso {
            std::string texto;
            std::string nombre;
        };
        std::vector<Paso> pasos;
        std::size_t leida = 0;  // items whose results are all read
        bool solo_lectura = false;
        std::vector<Filas> salidas;
        std::optional<ErrorBd> error;
        bool rechazada = false;  // the server refused a statement: all undone
    };
    // The answer of the request in flight, which leaves the pipeline.
    Acabada terminar(bool confirmada);
    PunteroPg c_;
    std::optional<EnCurso> en_curso_;
    bool por_escribir_ = false;
    bool sucia_ = false;  // left in a transaction: open again before reuse
    // The statements prepared on this connection, by text, and their names:
    // the same text (a poll, its settings) is parsed once per connection.
    std::unordered_map<std::string, std::string> preparadas_;
    std::size_t siguiente_preparada_ = 0;
    std::string dsn_;
    Perdida perdida_ = Perdida::Ninguna;
    std::chrono::steady_clock::time_point fallo_{};
};

// BEGIN at construction, ROLLBACK at destruction unless confirmar() succeeded.
class Transaccion {
public:
    explicit Transaccion(ConexionBd& bd);
    ~Transaccion();
    Transaccion(const Transaccion&) = delete;
    Transaccion& operator=(const Transaccion&) = delete;
    // Whether the BEGIN went through.
    const ResultadoBd<Hecho>& inicio() const { return inicio_; }
    ResultadoBd<Filas> ejecutar(std::string_view sql, const std::vector<Valor>& parametros = {}) {
        return bd_.ejecutar(sql, parametros);
    }
    // The first row the statement answers (nullopt when none), or its error.
    ResultadoBd<std::optional<Fila>> una_fila(std::string_view sql,
                                              const std::vector<Valor>& parametros = {});
    ResultadoBd<Hecho> confirmar();

private:
    ConexionBd& bd_;
    bool abierta_ = false;
    ResultadoBd<Hecho> inicio_;
};

}  // namespace servicio
