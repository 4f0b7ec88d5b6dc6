// Hands each request from the event loops to a worker pool and its answer
// back: sign-up, sign-in and refresh (each with a slow password hash or a
// few steps of a transaction) to a small pool of their own at a lower
// priority, everything else to the pool of the statements. The loops do
// only I/O, so that no request's database time or hashing holds another
// connection. Each caller (the user its verified token names, else its
// address) holds a bounded share of each pool; the excess is answered 429,
// and a pool whose queue is full answers 503.
#pragma once

#include <memory>
#include <string>

#include "enrutador.hpp"
#include "http_servidor.hpp"
#include "piscina.hpp"

namespace servicio {

// The answer to a request past a caller's share or a full queue, in the
// interface's own shape (sign-in work or REST).
Respuesta rechazo(bool autenticacion, Encargo e);

class Despachador {
public:
    Despachador(Compartido& c, std::unique_ptr<Piscina> sentencias,
                std::unique_ptr<Piscina> autenticacion);
    // Called on an event loop's thread, with where the loop found the
    // request goes (the caller's identity it verified); `responder` is
    // called once, on a worker's thread or on this one, unless the client
    // left before a worker took the request up.
    void atender(Peticion p, ParaTrabajador d, Responder responder, Abandono abandonada);

private:
    Compartido& c_;
    std::unique_ptr<Piscina> sentencias_;
    std::unique_ptr<Piscina> autenticacion_;
};

}  // namespace servicio
