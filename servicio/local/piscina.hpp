// A bounded pool of worker threads, each with its own handler state (and so
// its own database connection), that runs the work the event loops hand it,
// fairly between callers: a caller runs at most a few tasks at once, the
// rest of its tasks wait in a queue of its own, and the workers take the
// callers in turn.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "trabajador.hpp"

namespace servicio {

struct LimitesPiscina {
    std::size_t corriendo_por_llamante = 4;  // tasks of one caller run at once
    std::size_t por_llamante = 64;           // running and waiting, per caller
    std::size_t en_cola = 16'384;            // waiting, all callers together
    int cortesia = 0;                        // the workers' nice value (0: as the process)
};

class Piscina {
public:
    using Tarea = std::function<void(Trabajador&)>;
    enum class Encargo { Aceptado, LlamanteLleno, PiscinaLlena };

    Piscina(std::vector<std::unique_ptr<Trabajador>> trabajadores, LimitesPiscina limites,
            std::string nombre);
    // Waits for the running tasks; those still waiting are dropped.
    ~Piscina();
    Piscina(const Piscina&) = delete;
    Piscina& operator=(const Piscina&) = delete;

    // Queues `t` for `llamante`, or says which bound it would cross.
    Encargo encargar(const std::string& llamante, Tarea t);

private:
    struct Llamante {
        std::deque<Tarea> cola;
        std::size_t corriendo = 0;
        bool en_ronda = false;
    };
    void trabajar(Trabajador& t);
    // Puts the caller in the round when it has work waiting and room to run it.
    void poner_en_ronda(const std::string& clave, Llamante& l);

    const LimitesPiscina limites_;
    std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false;
    std::size_t en_cola_ = 0;
    std::unordered_map<std::string, Llamante> llamantes_;
    std::deque<std::string> ronda_;  // callers with work to take, in turn
    std::vector<std::unique_ptr<Trabajador>> trabajadores_;
    std::vector<std::thread> hilos_;
};

}  // namespace servicio
