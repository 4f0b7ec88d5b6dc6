// The statements' database connections, shared by the event loops: each is
// lent to one request at a time, fairly between callers (`ColaJusta`), and
// one the database ended is opened again on a thread of its own.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base_datos.hpp"
#include "cola_justa.hpp"

namespace servicio {

class RepartoBd {
public:
    // Called once with the connection lent to the request, on the thread
    // that lends it (the asking loop's, or the one that gave a connection
    // back, or the one that opened it again); with null when none of them
    // works (the database is down, or they are still being opened again).
    using Recibir = std::function<void(ConexionBd*)>;

    // `conexiones`: open; made non-blocking here (one that cannot be goes to
    // be opened again). The limits are a caller's share, as in a worker pool.
    RepartoBd(std::vector<std::unique_ptr<ConexionBd>> conexiones, LimitesPiscina limites);
    ~RepartoBd();
    RepartoBd(const RepartoBd&) = delete;
    RepartoBd& operator=(const RepartoBd&) = delete;

    // Lends a connection to `llamante` now (calling `recibir` before it
    // returns) or as soon as one is free and its turn comes; or says which
    // bound it would cross. With no working connection at all, `recibir`
    // gets null at once.
    Encargo pedir(const std::string& llamante, Recibir recibir);
    // Takes a lent connection back: to the next caller waiting, or free; a
    // connection that is not fit for a request goes to be opened again.
    void devolver(const std::string& llamante, ConexionBd* c);

private:
    struct Entrega {
        Recibir recibir;
        ConexionBd* conexion;
    };
    // With the lock held: hands free connections to the callers in turn.
    void repartir(std::vector<Entrega>& entregas);
    // With the lock held: the connection to be opened again.
    void a_reparar(ConexionBd* c);
    static void entregar(std::vector<Entrega>& entregas);
    void reparar();

    std::vector<std::unique_ptr<ConexionBd>> todas_;
    std::mutex m_;
    std::condition_variable rotas_cv_;
    bool parar_ = false;
    std::vector<ConexionBd*> libres_;
    std::vector<ConexionBd*> rotas_;
    std::size_t sanas_ = 0;  // neither broken nor being opened again
    ColaJusta<Recibir> cola_;
    std::thread reparador_;
};

}  // namespace servicio
