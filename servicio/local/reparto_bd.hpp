// The statements' database connections, shared by the event loops: each is
// lent to one request at a time, fairly between callers, and one the
// database ended is opened again on a thread of its own.
#pragma once

#include <atomic>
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

#include "base_datos.hpp"
#include "piscina.hpp"

namespace servicio {

class RepartoBd {
public:
    // Called once with the connection lent to the request, on the thread
    // that lends it (the asking loop's, or the one that gave a connection
    // back); with null when none of them works (the database is down, or
    // they are still being opened again).
    using Recibir = std::function<void(ConexionBd*)>;

    // `conexiones`: open, made non-blocking here. The limits are a
    // caller's share, as in a worker pool.
    RepartoBd(std::vector<std::unique_ptr<ConexionBd>> conexiones, LimitesPiscina limites);
    ~RepartoBd();
    RepartoBd(const RepartoBd&) = delete;
    RepartoBd& operator=(const RepartoBd&) = delete;

    // Lends a connection to `llamante` now (calling `recibir` before it
    // returns) or as soon as one is free and its turn comes; or says which
    // bound it would cross. With no working connection at all, `recibir`
    // gets null at once.
    Piscina::Encargo pedir(const std::string& llamante, Recibir recibir);
    // Takes a lent connection back: to the next caller waiting, or free; a
    // connection that is not fit for a request goes to be opened again.
    void devolver(const std::string& llamante, ConexionBd* c);

    // A request of `llamante` to go behind others on a connection already
    // lent: counted as running when the caller's share allows it and none
    // of the caller's requests is waiting; false, and nothing counted,
    // otherwise. Its end is told with acabar().
    bool sumar(const std::string& llamante);
    void acabar(const std::string& llamante);
    // The end of several requests at once (one lock), and the connection
    // they ran on given back when not null.
    void acabar(const std::vector<const std::string*>& llamantes, ConexionBd* devuelta);
    // Whether some connection was free a moment ago (a hint: it may be
    // taken by the time it is asked for).
    bool hay_libres() const { return n_libres_.load(std::memory_order_relaxed) > 0; }

private:
    struct Llamante {
        std::deque<Recibir> cola;
        std::size_t corriendo = 0;
        bool en_ronda = false;
    };
    struct Entrega {
        Recibir recibir;
        ConexionBd* conexion;
    };
    // With the lock held: hands free connections to the callers in turn.
    void repartir(std::vector<Entrega>& entregas);
    void poner_en_ronda(const std::string& clave, Llamante& l);
    // With the lock held: one request of the caller is no longer running.
    void descontar(const std::string& llamante);
    // With the lock held: the connection back, free or to be opened again.
    void recibir_de_vuelta(ConexionBd* c);
    void reparar();

    const LimitesPiscina limites_;
    std::vector<std::unique_ptr<ConexionBd>> todas_;
    std::mutex m_;
    std::condition_variable rotas_cv_;
    bool parar_ = false;
    std::vector<ConexionBd*> libres_;
    std::atomic<std::size_t> n_libres_{0};
    std::vector<ConexionBd*> rotas_;
    std::size_t sanas_ = 0;  // neither broken nor being opened again
    std::size_t en_cola_ = 0;
    std::unordered_map<std::string, Llamante> llamantes_;
    std::deque<std::string> ronda_;
    std::thread reparador_;
};

}  // namespace servicio
