// Work waiting for a bounded resource (a worker, a database connection),
// served fairly between callers: a caller runs at most a few at once and
// holds a bounded number running and waiting, all callers together wait in a
// bounded queue, and the callers with work waiting and room to run it take
// turns. Not locked: its owner holds its own lock around every call.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace servicio {

struct LimitesPiscina {
    std::size_t corriendo_por_llamante = 4;  // run at once, per caller
    std::size_t por_llamante = 64;           // running and waiting, per caller
    std::size_t en_cola = 16'384;            // waiting, all callers together
    int cortesia = 0;                        // a pool's workers' nice value (0: as the process)
};

// What became of work offered to a fair queue.
enum class Encargo { Aceptado, LlamanteLleno, PiscinaLlena };

template <class T>
class ColaJusta {
public:
    explicit ColaJusta(LimitesPiscina limites) : limites_(limites) {}

    // Queues `t` for `llamante`, or says which bound it would cross.
    Encargo poner(const std::string& llamante, T t) {
        if (en_cola_ >= limites_.en_cola) {
            return Encargo::PiscinaLlena;
        }
        auto it = llamantes_.find(llamante);
        if (it != llamantes_.end() &&
            it->second.cola.size() + it->second.corriendo >= limites_.por_llamante) {
            return Encargo::LlamanteLleno;
        }
        Llamante& l = it != llamantes_.end() ? it->second : llamantes_[llamante];
        l.cola.push_back(std::move(t));
        ++en_cola_;
        poner_en_ronda(llamante, l);
        return Encargo::Aceptado;
    }

    // Whether some caller has work waiting and room to run it.
    bool hay_turno() const { return !ronda_.empty(); }

    // The work of the caller whose turn it is, with that caller, counted as
    // running until acabar(); nullopt when no caller may run any.
    std::optional<std::pair<std::string, T>> tomar() {
        if (ronda_.empty()) {
            return std::nullopt;
        }
        std::string clave = std::move(ronda_.front());
        ronda_.pop_front();
        Llamante& l = llamantes_.at(clave);
        l.en_ronda = false;
        T t = std::move(l.cola.front());
        l.cola.pop_front();
        --en_cola_;
        ++l.corriendo;
        poner_en_ronda(clave, l);
        return std::pair<std::string, T>(std::move(clave), std::move(t));
    }

    // One work of `llamante` taken by tomar() is no longer running.
    void acabar(const std::string& llamante) {
        auto it = llamantes_.find(llamante);
        if (it == llamantes_.end() || it->second.corriendo == 0) {
            return;
        }
        Llamante& l = it->second;
        --l.corriendo;
        if (l.cola.empty() && l.corriendo == 0) {
            llamantes_.erase(it);
        } else {
            poner_en_ronda(llamante, l);
        }
    }

    // Takes every work still waiting out of the queue, oldest of each
    // caller first, handing each to `f`.
    template <class F>
    void vaciar(F&& f) {
        for (auto it = llamantes_.begin(); it != llamantes_.end();) {
            for (T& t : it->second.cola) {
                f(std::move(t));
            }
            en_cola_ -= it->second.cola.size();
            it->second.cola.clear();
            it->second.en_ronda = false;
            it = it->second.corriendo == 0 ? llamantes_.erase(it) : std::next(it);
        }
        ronda_.clear();
    }

private:
    struct Llamante {
        std::deque<T> cola;
        std::size_t corriendo = 0;
        bool en_ronda = false;
    };
    // Puts the caller in the round when it has work waiting and room to run it.
    void poner_en_ronda(const std::string& clave, Llamante& l) {
        if (!l.en_ronda && !l.cola.empty() && l.corriendo < limites_.corriendo_por_llamante) {
            l.en_ronda = true;
            ronda_.push_back(clave);
        }
    }

    const LimitesPiscina limites_;
    std::size_t en_cola_ = 0;
    std::unordered_map<std::string, Llamante> llamantes_;
    std::deque<std::string> ronda_;  // callers with work to take, in turn
};

}  // namespace servicio
