// A bounded pool of worker threads, each with its own handler state (and so
// its own database connection), that runs the work the event loops hand it,
// fairly between callers (`ColaJusta`).
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cola_justa.hpp"
#include "trabajador.hpp"

namespace servicio {

class Piscina {
public:
    using Tarea = std::function<void(Trabajador&)>;
    using Encargo = servicio::Encargo;

    Piscina(std::vector<std::unique_ptr<Trabajador>> trabajadores, LimitesPiscina limites,
            std::string nombre);
    // Waits for the running tasks; those still waiting are dropped.
    ~Piscina();
    Piscina(const Piscina&) = delete;
    Piscina& operator=(const Piscina&) = delete;

    // Queues `t` for `llamante`, or says which bound it would cross.
    Encargo encargar(const std::string& llamante, Tarea t);

private:
    void trabajar(Trabajador& t);

    const LimitesPiscina limites_;
    std::mutex m_;
    std::condition_variable cv_;
    bool parar_ = false;
    ColaJusta<Tarea> cola_;
    std::vector<std::unique_ptr<Trabajador>> trabajadores_;
    std::vector<std::thread> hilos_;
};

}  // namespace servicio
