// A bounded worker pool (`Piscina`): callers served in turn, each with a
// limit of tasks running and waiting.
#include "piscina.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "errores.hpp"

namespace servicio {

// Each Trabajador gets one thread of its own; `trabajadores_` owns them, and the destructor joins
// every thread before the Trabajador objects are destroyed.
Piscina::Piscina(std::vector<std::unique_ptr<Trabajador>> trabajadores, LimitesPiscina limites,
                 std::string nombre)
    : limites_(limites), cola_(limites), trabajadores_(std::move(trabajadores)) {
    for (auto& t : trabajadores_) {
        Trabajador* propio = t.get();
        hilos_.emplace_back([this, propio, nombre] {
            // Linux thread names hold at most 15 characters plus the terminator.
            pthread_setname_np(pthread_self(), nombre.substr(0, 15).c_str());
            // A nonzero `cortesia` raises the nice value of this thread alone (via gettid); if
            // that fails, the failure is only logged and the worker still runs.
            if (limites_.cortesia != 0 &&
                setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), limites_.cortesia) != 0) {
                anotar("could not lower the priority of a " + nombre + " worker");
            }
            trabajar(*propio);
        });
    }
}

Piscina::~Piscina() {
    {
        std::lock_guard lk(m_);
        // `parar_` is set under the lock, so a worker cannot miss it between testing its wait
        // predicate and going to sleep.
        parar_ = true;
    }
    cv_.notify_all();
    for (auto& h : hilos_) {
        h.join();
    }
}

Piscina::Encargo Piscina::encargar(const std::string& llamante, Tarea t) {
    std::lock_guard lk(m_);
    Encargo e = cola_.poner(llamante, std::move(t));
    if (e == Encargo::Aceptado) {
        cv_.notify_one();
    }
    return e;
}

void Piscina::trabajar(Trabajador& t) {
    std::unique_lock lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return parar_ || cola_.hay_turno(); });
        if (parar_) {
            return;
        }
        auto [llamante, tarea] = *cola_.tomar();
        // The lock is released while the task runs, so that callers can queue work and other
        // workers can take tasks meanwhile.
        lk.unlock();
        tarea(t);
        tarea = nullptr;  // what it holds goes before the lock is taken again
        lk.lock();
        // Finishing lowers this caller's running count, which may give another caller, or this
        // one, a turn; so another worker is woken.
        cola_.acabar(llamante);
        if (cola_.hay_turno()) {
            cv_.notify_one();
        }
    }
}

}  // namespace servicio
