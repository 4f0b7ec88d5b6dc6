#include "base_datos.hpp"

#include <libpq-fe.h>

namespace servicio {

namespace {

ErrorBd error_de(PGconn* c, const PGresult* r) {
    ErrorBd e;
    auto campo = [&](int codigo) -> std::optional<std::string> {
        if (!r) {
            return std::nullopt;
        }
        const char* v = PQresultErrorField(r, codigo);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    e.sqlstate = campo(PG_DIAG_SQLSTATE).value_or("08006");
    e.mensaje = campo(PG_DIAG_MESSAGE_PRIMARY).value_or(PQerrorMessage(c));
    e.detalle = campo(PG_DIAG_MESSAGE_DETAIL);
    e.pista = campo(PG_DIAG_MESSAGE_HINT);
    return e;
}

Filas filas_de(PGresult* r) {
    Filas f;
    int n = PQntuples(r);
    int m = PQnfields(r);
    f.filas.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        std::vector<Valor> fila;
        fila.reserve(static_cast<std::size_t>(m));
        for (int j = 0; j < m; ++j) {
            if (PQgetisnull(r, i, j)) {
                fila.emplace_back(std::nullopt);
            } else {
                fila.emplace_back(std::string(PQgetvalue(r, i, j),
                                              static_cast<std::size_t>(PQgetlength(r, i, j))));
            }
        }
        f.filas.push_back(std::move(fila));
    }
    const char* afectadas = PQcmdTuples(r);
    f.afectadas = afectadas && *afectadas ? std::atol(afectadas) : 0;
    return f;
}

struct Resultado {
    PGresult* r;
    explicit Resultado(PGresult* p) : r(p) {}
    ~Resultado() { PQclear(r); }
    Resultado(const Resultado&) = delete;
    Resultado& operator=(const Resultado&) = delete;
};

std::vector<const char*> punteros(const std::vector<Valor>& ps) {
    std::vector<const char*> v;
    v.reserve(ps.size());
    for (const auto& p : ps) {
        v.push_back(p ? p->c_str() : nullptr);
    }
    return v;
}

ErrorBd conexion_perdida(PGconn* c) {
    return ErrorBd{"08006", PQerrorMessage(c), std::nullopt, std::nullopt};
}

}  // namespace

std::variant<std::unique_ptr<ConexionBd>, std::string> ConexionBd::abrir(const std::string& dsn) {
    PGconn* c = PQconnectdb(dsn.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string error = PQerrorMessage(c);
        PQfinish(c);
        return error;
    }
    std::unique_ptr<ConexionBd> bd(new ConexionBd(c));
    // Times are given in UTC; a runaway statement cannot hold an event loop.
    auto r = bd->ejecutar("set timezone = 'UTC'; set statement_timeout = '15s'");
    if (auto* e = std::get_if<ErrorBd>(&r)) {
        return e->mensaje;
    }
    return bd;
}

ConexionBd::~ConexionBd() {
    PQfinish(c_);
}

bool ConexionBd::asegurar() {
    if (PQstatus(c_) == CONNECTION_OK && PQtransactionStatus(c_) == PQTRANS_IDLE) {
        return true;
    }
    if (PQstatus(c_) == CONNECTION_OK) {
        // A transaction left behind by a failure: end it.
        PGresult* r = PQexec(c_, "rollback");
        PQclear(r);
        if (PQtransactionStatus(c_) == PQTRANS_IDLE) {
            return true;
        }
    }
    PQreset(c_);
    if (PQstatus(c_) != CONNECTION_OK) {
        return false;
    }
    PGresult* r = PQexec(c_, "set timezone = 'UTC'; set statement_timeout = '15s'");
    PQclear(r);
    return true;
}

ResultadoBd<Filas> ConexionBd::ejecutar(std::string_view sql, const std::vector<Valor>& ps) {
    std::string texto(sql);
    auto v = punteros(ps);
    Resultado r(ps.empty() && texto.find(';') != std::string::npos
                    ? PQexec(c_, texto.c_str())
                    : PQexecParams(c_, texto.c_str(), static_cast<int>(v.size()), nullptr, v.data(),
                                   nullptr, nullptr, 0));
    if (!r.r) {
        return conexion_perdida(c_);
    }
    auto st = PQresultStatus(r.r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        return error_de(c_, r.r);
    }
    return filas_de(r.r);
}

ResultadoBd<std::vector<Filas>> ConexionBd::transaccion(bool solo_lectura,
                                                        const std::vector<Sentencia>& ss) {
    if (PQenterPipelineMode(c_) != 1) {
        return conexion_perdida(c_);
    }
    bool enviado = PQsendQueryParams(c_, solo_lectura ? "begin read only" : "begin", 0, nullptr,
                                     nullptr, nullptr, nullptr, 0) == 1;
    for (const auto& s : ss) {
        auto v = punteros(s.parametros);
        enviado = enviado && PQsendQueryParams(c_, s.sql.c_str(), static_cast<int>(v.size()),
                                               nullptr, v.data(), nullptr, nullptr, 0) == 1;
    }
    enviado =
        enviado && PQsendQueryParams(c_, "commit", 0, nullptr, nullptr, nullptr, nullptr, 0) == 1;
    enviado = enviado && PQpipelineSync(c_) == 1;
    if (!enviado) {
        ErrorBd e = conexion_perdida(c_);
        PQexitPipelineMode(c_);
        return e;
    }
    std::vector<Filas> salidas;
    std::optional<ErrorBd> error;
    // One result (then a null) per command: begin, each statement, commit;
    // then the sync marker.
    std::size_t comandos = ss.size() + 2;
    for (std::size_t i = 0; i < comandos; ++i) {
        for (;;) {
            PGresult* p = PQgetResult(c_);
            if (!p) {
                break;
            }
            Resultado r(p);
            auto st = PQresultStatus(p);
            if (st == PGRES_FATAL_ERROR) {
                if (!error) {
                    error = error_de(c_, p);
                }
            } else if (st == PGRES_PIPELINE_ABORTED) {
                // Skipped after an earlier failure.
            } else if (i >= 1 && i <= ss.size()) {
                salidas.push_back(filas_de(p));
            }
        }
        if (PQstatus(c_) != CONNECTION_OK) {
            break;
        }
    }
    for (;;) {
        PGresult* p = PQgetResult(c_);
        if (!p) {
            if (PQstatus(c_) != CONNECTION_OK) {
                break;
            }
            continue;
        }
        bool sync = PQresultStatus(p) == PGRES_PIPELINE_SYNC;
        PQclear(p);
        if (sync) {
            break;
        }
    }
    PQexitPipelineMode(c_);
    if (PQstatus(c_) != CONNECTION_OK) {
        return error.value_or(conexion_perdida(c_));
    }
    if (PQtransactionStatus(c_) != PQTRANS_IDLE) {
        PGresult* r = PQexec(c_, "rollback");
        PQclear(r);
    }
    if (error) {
        return *error;
    }
    return salidas;
}

Transaccion::Transaccion(ConexionBd& bd) : bd_(bd) {
    auto r = bd_.ejecutar("begin");
    if (auto* e = std::get_if<ErrorBd>(&r)) {
        error_ = *e;
    } else {
        abierta_ = true;
    }
}

Transaccion::~Transaccion() {
    if (abierta_) {
        bd_.ejecutar("rollback");
    }
}

std::optional<ErrorBd> Transaccion::confirmar() {
    abierta_ = false;
    auto r = bd_.ejecutar("commit");
    if (auto* e = std::get_if<ErrorBd>(&r)) {
        bd_.ejecutar("rollback");
        return *e;
    }
    return std::nullopt;
}

}  // namespace servicio
