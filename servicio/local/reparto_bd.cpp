// The statements' shared database connections (`RepartoBd`): lent to one
// request at a time, callers served in turn, broken ones opened again.
#include "reparto_bd.hpp"

#include <chrono>

namespace servicio {

// A connection that cannot be made non-blocking starts out in `rotas_` and is not counted in
// `sanas_`; the repair thread starts only after both lists are built.
RepartoBd::RepartoBd(std::vector<std::unique_ptr<ConexionBd>> conexiones, LimitesPiscina limites)
    : todas_(std::move(conexiones)), cola_(limites) {
    for (auto& c : todas_) {
        if (c->sin_bloqueo()) {
            libres_.push_back(c.get());
        } else {
            rotas_.push_back(c.get());
        }
    }
    sanas_ = libres_.size();
    reparador_ = std::thread([this] { reparar(); });
}

RepartoBd::~RepartoBd() {
    {
        std::lock_guard lk(m_);
        parar_ = true;
    }
    rotas_cv_.notify_all();
    reparador_.join();
}

// The caller holds the lock. `sanas_` is lowered here and raised again only by reparar(), once the
// connection works again.
void RepartoBd::a_reparar(ConexionBd* c) {
    rotas_.push_back(c);
    --sanas_;
    rotas_cv_.notify_one();
}

void RepartoBd::repartir(std::vector<Entrega>& entregas) {
    // The loop stops when no caller has a turn or no connection is free. A connection the server
    // ended while it sat free goes to repair, and the loop tries the next one.
    while (cola_.hay_turno() && !libres_.empty()) {
        ConexionBd* c = libres_.back();
        libres_.pop_back();
        if (!c->lista()) {
            a_reparar(c);  // ended by the server while it was free
            continue;
        }
        auto turno = cola_.tomar();
        entregas.push_back({std::move(turno->second), c});
    }
    if (sanas_ == 0) {
        // Nothing to wait for: every request still waiting is told at once.
        cola_.vaciar([&](Recibir r) { entregas.push_back({std::move(r), nullptr}); });
    }
}

// This runs without the lock, because a `recibir` may call pedir() or devolver(), which take `m_`
// again.
void RepartoBd::entregar(std::vector<Entrega>& entregas) {
    for (auto& e : entregas) {
        e.recibir(e.conexion);
    }
}

Encargo RepartoBd::pedir(const std::string& llamante, Recibir recibir) {
    std::vector<Entrega> entregas;
    {
        std::lock_guard lk(m_);
        // With no healthy connection, the request is not queued and the caller's limits are not
        // checked; it is told null at once.
        if (sanas_ == 0) {
            entregas.push_back({std::move(recibir), nullptr});
        } else {
            Encargo e = cola_.poner(llamante, std::move(recibir));
            if (e != Encargo::Aceptado) {
                return e;
            }
            repartir(entregas);
        }
    }
    entregar(entregas);
    return Encargo::Aceptado;
}

void RepartoBd::devolver(const std::string& llamante, ConexionBd* c) {
    std::vector<Entrega> entregas;
    {
        std::lock_guard lk(m_);
        // Finishing first lowers this caller's running count, so repartir() below can already
        // serve its next waiting request.
        cola_.acabar(llamante);
        // (Read again before it is lent.)
        if (c->reutilizable()) {
            libres_.push_back(c);
        } else {
            a_reparar(c);
        }
        repartir(entregas);
    }
    entregar(entregas);
}

void RepartoBd::reparar() {
    std::unique_lock lk(m_);
    for (;;) {
        rotas_cv_.wait(lk, [&] { return parar_ || !rotas_.empty(); });
        if (parar_) {
            return;
        }
        ConexionBd* c = rotas_.back();
        rotas_.pop_back();
        // The lock is released while the connection is reopened, since that blocks; between tries
        // the thread waits 250 ms and wakes early only to stop, leaving the connection out of
        // every list.
        for (;;) {
            lk.unlock();
            bool abierta = c->asegurar() && c->sin_bloqueo();
            if (abierta) {
                c->olvidar_perdida();
            }
            lk.lock();
            if (abierta) {
                break;
            }
            // The database is still away: try again in a moment.
            if (rotas_cv_.wait_for(lk, std::chrono::milliseconds(250), [&] { return parar_; })) {
                return;
            }
        }
        // Counted healthy again, then handed straight to any callers waiting.
        ++sanas_;
        libres_.push_back(c);
        std::vector<Entrega> entregas;
        repartir(entregas);
        lk.unlock();
        entregar(entregas);
        // The lock is taken again before the next wait on `rotas_cv_`.
        lk.lock();
    }
}

}  // namespace servicio
