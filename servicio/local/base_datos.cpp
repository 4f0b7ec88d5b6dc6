// A worker's database connection: opening it with the session settings,
// running a request's settings and statement in one pipeline, and replacing a
// connection the database ended.
#include "base_datos.hpp"

#include <libpq-fe.h>
#include <poll.h>

#include <cerrno>

#include "errores.hpp"

namespace servicio {

void CerrarPg::operator()(pg_conn* c) const {
    PQfinish(c);
}

bool conexion_perdida(const ErrorBd& e) {
    return e.sqlstate.rfind("08", 0) == 0 || e.sqlstate == "57P01" || e.sqlstate == "57P02" ||
           e.sqlstate == "57P03";
}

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

struct LiberarResultado {
    void operator()(PGresult* r) const { PQclear(r); }
};
// Owns a result: PQclear when it goes.
using ResultadoPg = std::unique_ptr<PGresult, LiberarResultado>;

std::vector<const char*> punteros(const std::vector<Valor>& ps) {
    std::vector<const char*> v;
    v.reserve(ps.size());
    for (const auto& p : ps) {
        v.push_back(p ? p->c_str() : nullptr);
    }
    return v;
}

ErrorBd error_conexion(PGconn* c) {
    return ErrorBd{"08006", PQerrorMessage(c), std::nullopt, std::nullopt};
}

constexpr std::chrono::milliseconds kPausaTrasFallo{250};

// Statement texts prepared per connection at most; the texts past it (a
// filter over a list of ids that grows, say) are sent unprepared.
constexpr std::size_t kMaxPreparadas = 256;

// A new connection with the session settings every request expects.
Resultado<PunteroPg, std::string> conectar(const std::string& dsn) {
    // A database host that does not answer must not hold an event loop: a
    // short connect timeout, unless the connection string sets its own.
    const char* claves[] = {"connect_timeout", "dbname", nullptr};
    const char* valores[] = {"2", dsn.c_str(), nullptr};
    PunteroPg c(PQconnectdbParams(claves, valores, 1));
    if (!c) {
        return std::unexpected(std::string("out of memory for a database connection"));
    }
    if (PQstatus(c.get()) != CONNECTION_OK) {
        return std::unexpected(std::string(PQerrorMessage(c.get())));
    }
    // Times are given in UTC; a runaway statement cannot hold an event loop.
    const std::string ajustes = "set timezone = 'UTC'; set statement_timeout = '" +
                                std::to_string(ConexionBd::kTiempoSentencia.count()) + "s'";
    ResultadoPg r(PQexec(c.get(), ajustes.c_str()));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        return std::unexpected(std::string(PQerrorMessage(c.get())));
    }
    return c;
}

}  // namespace

Resultado<std::unique_ptr<ConexionBd>, std::string> ConexionBd::abrir(const std::string& dsn) {
    PROPAGAR(c, conectar(dsn));
    return std::make_unique<ConexionBd>(Llave{}, std::move(c), dsn);
}

bool ConexionBd::asegurar() {
    if (sucia_ && PQstatus(c_.get()) == CONNECTION_OK) {
        // Left in a transaction by a loop: ended here, blocking; a connection
        // that will not block is opened again instead.
        if (PQsetnonblocking(c_.get(), 0) == 0) {
            ResultadoPg r(PQexec(c_.get(), "rollback"));
        } else {
            c_.reset();
        }
        sucia_ = false;
    }
    if (PQstatus(c_.get()) == CONNECTION_OK) {
        // Reads what the server sent while the connection was idle: a server
        // that ended the session (a restart) leaves it broken here, before
        // anything is sent on it. Its last words take one read, the end the
        // next.
        PQconsumeInput(c_.get());
        if (PQstatus(c_.get()) == CONNECTION_OK) {
            PQconsumeInput(c_.get());
        }
    }
    if (PQstatus(c_.get()) == CONNECTION_OK && PQpipelineStatus(c_.get()) == PQ_PIPELINE_OFF &&
        PQtransactionStatus(c_.get()) == PQTRANS_IDLE) {
        return true;
    }
    if (PQstatus(c_.get()) == CONNECTION_OK && PQpipelineStatus(c_.get()) == PQ_PIPELINE_OFF) {
        // A transaction left behind by a failure: end it.
        ResultadoPg r(PQexec(c_.get(), "rollback"));
        if (PQstatus(c_.get()) == CONNECTION_OK && PQtransactionStatus(c_.get()) == PQTRANS_IDLE) {
            return true;
        }
    }
    auto ahora = std::chrono::steady_clock::now();
    if (ahora - fallo_ < kPausaTrasFallo) {
        return false;
    }
    auto nueva = conectar(dsn_);
    if (!nueva) {
        fallo_ = ahora;
        anotar("database connection failed: " + nueva.error());
        return false;
    }
    c_ = std::move(*nueva);
    preparadas_.clear();
    return true;
}

void ConexionBd::perder(Perdida p) {
    if (p == Perdida::Incierta || perdida_ == Perdida::Ninguna) {
        perdida_ = p;
    }
}

ResultadoBd<Filas> ConexionBd::ejecutar(std::string_view sql, const std::vector<Valor>& ps) {
    std::string texto(sql);
    if (PQstatus(c_.get()) != CONNECTION_OK) {
        // Already broken (a rollback after a loss): nothing is sent.
        perder(Perdida::SinEfecto);
        return std::unexpected(error_conexion(c_.get()));
    }
    auto v = punteros(ps);
    // Within a transaction (and for its begin or rollback) a lost connection
    // undoes all; a commit or a statement on its own may have taken effect.
    bool en_transaccion = PQtransactionStatus(c_.get()) == PQTRANS_INTRANS ||
                          PQtransactionStatus(c_.get()) == PQTRANS_INERROR;
    bool sin_efecto_si_cae =
        texto == "begin" || texto == "rollback" || (en_transaccion && texto != "commit");
    ResultadoPg r(ps.empty() && texto.find(';') != std::string::npos
                      ? PQexec(c_.get(), texto.c_str())
                      : PQexecParams(c_.get(), texto.c_str(), static_cast<int>(v.size()), nullptr,
                                     v.data(), nullptr, nullptr, 0));
    auto st = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
        return filas_de(r.get());
    }
    ErrorBd e = r ? error_de(c_.get(), r.get()) : error_conexion(c_.get());
    if (PQstatus(c_.get()) != CONNECTION_OK && !conexion_perdida(e)) {
        e = error_conexion(c_.get());
    }
    if (conexion_perdida(e)) {
        // The server refused the statement itself: it did not run.
        bool del_servidor = r && PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) != nullptr;
        perder(sin_efecto_si_cae || del_servidor ? Perdida::SinEfecto : Perdida::Incierta);
    }
    return std::unexpected(e);
}

ResultadoBd<std::vector<Filas>> ConexionBd::transaccion(bool solo_lectura,
                                                        const std::vector<Sentencia>& ss) {
    if (!enviar(solo_lectura, ss)) {
        return std::unexpected(error_conexion(c_.get()));
    }
    Acabada a = esperar();
    if (a.perdida != Perdida::Ninguna) {
        perder(a.perdida);
    }
    return std::move(a.resultado);
}

ConexionBd::Acabada ConexionBd::esperar() {
    for (;;) {
        if (auto a = avanzar()) {
            return std::move(*a);
        }
        pollfd p{};
        p.fd = PQsocket(c_.get());
        p.events = static_cast<short>(POLLIN | (por_escribir_ ? POLLOUT : 0));
        if (::poll(&p, 1, -1) < 0 && errno != EINTR) {
            return terminar(false);
        }
    }
}

bool ConexionBd::sin_bloqueo() {
    if (PQsetnonblocking(c_.get(), 1) != 0) {
        anotar("could not make a database connection non-blocking");
        return false;
    }
    return true;
}

void ConexionBd::cortar() {
    c_.reset();  // libpq takes a null connection as a broken one
    en_curso_.reset();
    por_escribir_ = false;
    sucia_ = false;
    preparadas_.clear();
}

ErrorBd ConexionBd::error_de_conexion() const {
    return error_conexion(c_.get());
}

int ConexionBd::socket() const {
    return PQsocket(c_.get());
}

bool ConexionBd::reutilizable() const {
    PGconn* c = c_.get();
    return !sucia_ && !en_curso_ && PQstatus(c) == CONNECTION_OK &&
           PQtransactionStatus(c) == PQTRANS_IDLE && PQpipelineStatus(c) == PQ_PIPELINE_OFF;
}

bool ConexionBd::lista() {
    PGconn* c = c_.get();
    if (!reutilizable()) {
        return false;
    }
    // A server that ended the session sent its last words and then closed:
    // one read takes the words, only the next one sees the end.
    PQconsumeInput(c);
    if (PQstatus(c) == CONNECTION_OK) {
        PQconsumeInput(c);
    }
    return reutilizable();
}

bool ConexionBd::enviar(bool solo_lectura, const std::vector<Sentencia>& ss) {
    // No begin and no commit: the statements up to the pipeline's sync run
    // in one implicit transaction, committed at the sync and rolled back
    // whole when one fails, so that the request costs one round trip and no
    // statement of its own for either end.
    PGconn* c = c_.get();
    if (en_curso_ || (PQpipelineStatus(c) == PQ_PIPELINE_OFF && PQenterPipelineMode(c) != 1)) {
        perder(Perdida::SinEfecto);
        return false;
    }
    EnCurso e;
    e.sentencias = ss.size();
    e.solo_lectura = solo_lectura;
    bool enviado = true;
    for (const auto& s : ss) {
        auto v = punteros(s.parametros);
        const int n = static_cast<int>(v.size());
        auto it = preparadas_.find(s.sql);
        if (it == preparadas_.end() && preparadas_.size() < kMaxPreparadas) {
            // Prepared in the same pipeline, just ahead of its first run.
            std::string nombre = "tembrel_" + std::to_string(++siguiente_preparada_);
            it = preparadas_.emplace(s.sql, nombre).first;
            enviado = enviado && PQsendPrepare(c, nombre.c_str(), s.sql.c_str(), n, nullptr) == 1;
            e.pasos.push_back({s.sql, nombre});
        }
        if (it != preparadas_.end()) {
            enviado = enviado && PQsendQueryPrepared(c, it->second.c_str(), n, v.data(), nullptr,
                                                     nullptr, 0) == 1;
        } else {
            enviado = enviado && PQsendQueryParams(c, s.sql.c_str(), n, nullptr, v.data(), nullptr,
                                                   nullptr, 0) == 1;
        }
        e.pasos.emplace_back();
    }
    enviado = enviado && PQpipelineSync(c) == 1;
    int vaciado = enviado ? PQflush(c) : -1;
    if (vaciado < 0) {
        // The connection is lost, and what it held with it: opened again
        // before its next use, so its pipeline mode does not matter.
        static_cast<void>(PQexitPipelineMode(c));
        preparadas_.clear();
        perder(solo_lectura ? Perdida::SinEfecto : Perdida::Incierta);
        return false;
    }
    por_escribir_ = vaciado == 1;
    en_curso_ = std::move(e);
    return true;
}

std::optional<ConexionBd::Acabada> ConexionBd::avanzar() {
    PGconn* c = c_.get();
    if (!en_curso_) {
        return std::nullopt;
    }
    if (por_escribir_) {
        int vaciado = PQflush(c);
        por_escribir_ = vaciado == 1;
        if (vaciado < 0) {
            return terminar(false);
        }
    }
    if (PQconsumeInput(c) == 0 || PQstatus(c) != CONNECTION_OK) {
        return terminar(false);
    }
    // One result (then a null) per statement or preparation, then the sync
    // marker.
    EnCurso& e = *en_curso_;
    while (PQisBusy(c) == 0) {
        ResultadoPg r(PQgetResult(c));
        if (PQstatus(c) != CONNECTION_OK) {
            return terminar(false);
        }
        if (e.leida < e.pasos.size()) {
            if (!r) {
                ++e.leida;
                continue;
            }
            auto st = PQresultStatus(r.get());
            const EnCurso::Paso& paso = e.pasos[e.leida];
            if (!paso.nombre.empty() && st != PGRES_COMMAND_OK) {
                auto it = preparadas_.find(paso.texto);
                if (it != preparadas_.end() && it->second == paso.nombre) {
                    preparadas_.erase(it);  // refused or skipped: not on the server
                }
            }
            if (st == PGRES_FATAL_ERROR) {
                if (!e.error) {
                    e.error = error_de(c, r.get());
                    e.rechazada = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) != nullptr;
                }
            } else if (st != PGRES_PIPELINE_ABORTED && paso.nombre.empty()) {
                // (A skipped statement follows an earlier failure.)
                e.salidas.push_back(filas_de(r.get()));
            }
            continue;
        }
        if (!r) {
            continue;
        }
        auto st = PQresultStatus(r.get());
        if (st == PGRES_PIPELINE_SYNC) {
            return terminar(!e.error);
        }
        if (st == PGRES_FATAL_ERROR && !e.error) {
            // The commit at the sync failed (a deferred constraint).
            e.error = error_de(c, r.get());
            e.rechazada = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) != nullptr;
        }
    }
    return std::nullopt;
}

ConexionBd::Acabada ConexionBd::terminar(bool confirmada) {
    PGconn* c = c_.get();
    EnCurso e = std::move(*en_curso_);
    en_curso_.reset();
    por_escribir_ = false;
    if (PQstatus(c) != CONNECTION_OK) {
        preparadas_.clear();  // opened again before its next use
        if (confirmada) {
            // Committed before the connection broke: the answer stands.
            return {std::move(e.salidas), Perdida::Ninguna};
        }
        ErrorBd err = e.error.value_or(error_conexion(c));
        Perdida perdida = Perdida::Ninguna;
        if (!e.error || conexion_perdida(err)) {
            perdida = e.solo_lectura || e.rechazada ? Perdida::SinEfecto : Perdida::Incierta;
        }
        return {std::unexpected(std::move(err)), perdida};
    }
    if (PQexitPipelineMode(c) != 1 || PQtransactionStatus(c) != PQTRANS_IDLE) {
        // Something of the request is still on the connection.
        if (PQisnonblocking(c)) {
            sucia_ = true;  // a rollback would block the loop: opened again first
        } else if (PQexitPipelineMode(c) == 1) {
            ResultadoPg r(PQexec(c, "rollback"));
        } else {
            c_.reset();  // opened again before its next use
        }
    }
    if (e.error) {
        return {std::unexpected(std::move(*e.error)), Perdida::Ninguna};
    }
    if (e.salidas.size() != e.sentencias) {
        return {
            std::unexpected(ErrorBd{"XX000", "the database answered fewer results than statements",
                                    std::nullopt, std::nullopt}),
            Perdida::Ninguna};
    }
    return {std::move(e.salidas), Perdida::Ninguna};
}

Transaccion::Transaccion(ConexionBd& bd) : bd_(bd), inicio_(Hecho{}) {
    auto r = bd_.ejecutar("begin");
    if (!r) {
        inicio_ = std::unexpected(r.error());
    } else {
        abierta_ = true;
    }
}

Transaccion::~Transaccion() {
    if (abierta_) {
        // A destructor has no one to tell: a rollback that fails leaves a
        // broken connection, which the next statement on it reports.
        static_cast<void>(bd_.ejecutar("rollback"));
    }
}

ResultadoBd<std::optional<Fila>> Transaccion::una_fila(std::string_view sql,
                                                       const std::vector<Valor>& parametros) {
    PROPAGAR(r, bd_.ejecutar(sql, parametros));
    if (r.filas.empty()) {
        return std::optional<Fila>();
    }
    return std::optional<Fila>(std::move(r.filas[0]));
}

ResultadoBd<Hecho> Transaccion::confirmar() {
    abierta_ = false;
    auto r = bd_.ejecutar("commit");
    if (!r) {
        // The commit's error is the one the caller needs; the rollback only
        // makes sure the connection is out of the transaction.
        static_cast<void>(bd_.ejecutar("rollback"));
        return std::unexpected(r.error());
    }
    return Hecho{};
}

}  // namespace servicio
