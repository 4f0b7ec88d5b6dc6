// The statements' shared database connections (`RepartoBd`): lent to one
// request at a time, callers served in turn, broken ones opened again.
#include "reparto_bd.hpp"

#include <chrono>

namespace servicio {

RepartoBd::RepartoBd(std::vector<std::unique_ptr<ConexionBd>> conexiones, LimitesPiscina limites)
    : limites_(limites), todas_(std::move(conexiones)) {
    for (auto& c : todas_) {
        c->sin_bloqueo();
        libres_.push_back(c.get());
    }
    sanas_ = todas_.size();
    n_libres_ = libres_.size();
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

void RepartoBd::poner_en_ronda(const std::string& clave, Llamante& l) {
    if (!l.en_ronda && !l.cola.empty() && l.corriendo < limites_.corriendo_por_llamante) {
        l.en_ronda = true;
        ronda_.push_back(clave);
    }
}

void RepartoBd::repartir(std::vector<Entrega>& entregas) {
    while (!ronda_.empty() && !libres_.empty()) {
        ConexionBd* c = libres_.back();
        libres_.pop_back();
        if (!c->lista()) {
            // Ended by the server while it was free.
            rotas_.push_back(c);
            --sanas_;
            rotas_cv_.notify_one();
            continue;
        }
        std::string clave = std::move(ronda_.front());
        ronda_.pop_front();
        Llamante& l = llamantes_[clave];
        l.en_ronda = false;
        entregas.push_back({std::move(l.cola.front()), c});
        l.cola.pop_front();
        --en_cola_;
        ++l.corriendo;
        poner_en_ronda(clave, l);
    }
    n_libres_.store(libres_.size(), std::memory_order_relaxed);
    if (sanas_ == 0) {
        // Nothing to wait for: every request still waiting is told at once.
        for (auto it = llamantes_.begin(); it != llamantes_.end();) {
            for (auto& r : it->second.cola) {
                entregas.push_back({std::move(r), nullptr});
            }
            en_cola_ -= it->second.cola.size();
            it->second.cola.clear();
            it->second.en_ronda = false;
            it = it->second.corriendo == 0 ? llamantes_.erase(it) : std::next(it);
        }
        ronda_.clear();
    }
}

Piscina::Encargo RepartoBd::pedir(const std::string& llamante, Recibir recibir) {
    std::vector<Entrega> entregas;
    {
        std::lock_guard lk(m_);
        if (sanas_ == 0) {
            entregas.push_back({std::move(recibir), nullptr});
        } else {
            if (en_cola_ >= limites_.en_cola) {
                return Piscina::Encargo::PiscinaLlena;
            }
            Llamante& l = llamantes_[llamante];
            if (l.cola.size() + l.corriendo >= limites_.por_llamante) {
                return Piscina::Encargo::LlamanteLleno;
            }
            l.cola.push_back(std::move(recibir));
            ++en_cola_;
            poner_en_ronda(llamante, l);
            repartir(entregas);
        }
    }
    for (auto& e : entregas) {
        e.recibir(e.conexion);
    }
    return Piscina::Encargo::Aceptado;
}

void RepartoBd::descontar(const std::string& llamante) {
    if (auto it = llamantes_.find(llamante); it != llamantes_.end()) {
        Llamante& l = it->second;
        --l.corriendo;
        if (l.cola.empty() && l.corriendo == 0) {
            llamantes_.erase(it);
        } else {
            poner_en_ronda(llamante, l);
        }
    }
}

bool RepartoBd::sumar(const std::string& llamante) {
    std::lock_guard lk(m_);
    if (sanas_ == 0) {
        return false;
    }
    auto it = llamantes_.find(llamante);
    if (it == llamantes_.end()) {
        it = llamantes_.emplace(llamante, Llamante{}).first;
    } else if (!it->second.cola.empty() ||
               it->second.corriendo >= limites_.corriendo_por_llamante) {
        return false;
    }
    ++it->second.corriendo;
    return true;
}

void RepartoBd::acabar(const std::string& llamante) {
    acabar({&llamante}, nullptr);
}

void RepartoBd::devolver(const std::string& llamante, ConexionBd* c) {
    acabar({&llamante}, c);
}

void RepartoBd::recibir_de_vuelta(ConexionBd* c) {
    // (Read again before it is lent.)
    if (c->reutilizable()) {
        libres_.push_back(c);
    } else {
        rotas_.push_back(c);
        --sanas_;
        rotas_cv_.notify_one();
    }
}

void RepartoBd::acabar(const std::vector<const std::string*>& llamantes, ConexionBd* devuelta) {
    std::vector<Entrega> entregas;
    {
        std::lock_guard lk(m_);
        for (const std::string* l : llamantes) {
            descontar(*l);
        }
        if (devuelta) {
            recibir_de_vuelta(devuelta);
        }
        repartir(entregas);
    }
    for (auto& e : entregas) {
        e.recibir(e.conexion);
    }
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
        for (;;) {
            lk.unlock();
            bool abierta = c->asegurar();
            if (abierta) {
                c->sin_bloqueo();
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
        ++sanas_;
        libres_.push_back(c);
        std::vector<Entrega> entregas;
        repartir(entregas);
        lk.unlock();
        for (auto& e : entregas) {
            e.recibir(e.conexion);
        }
        lk.lock();
    }
}

}  // namespace servicio
