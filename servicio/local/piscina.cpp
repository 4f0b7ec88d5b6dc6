// A bounded worker pool (`Piscina`): callers served in turn, each with a
// limit of tasks running and waiting.
#include "piscina.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "errores.hpp"

namespace servicio {

Piscina::Piscina(std::vector<std::unique_ptr<Trabajador>> trabajadores, LimitesPiscina limites,
                 std::string nombre)
    : limites_(limites), trabajadores_(std::move(trabajadores)) {
    for (auto& t : trabajadores_) {
        Trabajador* propio = t.get();
        hilos_.emplace_back([this, propio, nombre] {
            pthread_setname_np(pthread_self(), nombre.substr(0, 15).c_str());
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
        parar_ = true;
    }
    cv_.notify_all();
    for (auto& h : hilos_) {
        h.join();
    }
}

void Piscina::poner_en_ronda(const std::string& clave, Llamante& l) {
    if (!l.en_ronda && !l.cola.empty() && l.corriendo < limites_.corriendo_por_llamante) {
        l.en_ronda = true;
        ronda_.push_back(clave);
        cv_.notify_one();
    }
}

Piscina::Encargo Piscina::encargar(const std::string& llamante, Tarea t) {
    std::lock_guard lk(m_);
    if (en_cola_ >= limites_.en_cola) {
        return Encargo::PiscinaLlena;
    }
    Llamante& l = llamantes_[llamante];
    if (l.cola.size() + l.corriendo >= limites_.por_llamante) {
        return Encargo::LlamanteLleno;
    }
    l.cola.push_back(std::move(t));
    ++en_cola_;
    poner_en_ronda(llamante, l);
    return Encargo::Aceptado;
}

void Piscina::trabajar(Trabajador& t) {
    std::unique_lock lk(m_);
    for (;;) {
        cv_.wait(lk, [&] { return parar_ || !ronda_.empty(); });
        if (parar_) {
            return;
        }
        std::string clave = std::move(ronda_.front());
        ronda_.pop_front();
        auto it = llamantes_.find(clave);
        Llamante& l = it->second;
        l.en_ronda = false;
        Tarea tarea = std::move(l.cola.front());
        l.cola.pop_front();
        --en_cola_;
        ++l.corriendo;
        poner_en_ronda(clave, l);
        lk.unlock();
        tarea(t);
        tarea = nullptr;  // what it holds goes before the lock is taken again
        lk.lock();
        // The map may have grown meanwhile: find the caller again.
        Llamante& despues = llamantes_[clave];
        --despues.corriendo;
        if (despues.cola.empty() && despues.corriendo == 0) {
            llamantes_.erase(clave);
        } else {
            poner_en_ronda(clave, despues);
        }
    }
}

}  // namespace servicio
