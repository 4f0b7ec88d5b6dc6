// The HTTP server of the local service: its options, the listening sockets,
// and the event loops (bucle.hpp) it starts and stops.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http_mensaje.hpp"

namespace servicio {

struct OpcionesServidor {
    std::string host = "127.0.0.1";
    uint16_t puerto = 54321;
    std::size_t max_cabeceras = 16 * 1024;
    std::size_t max_cuerpo = 1024 * 1024;
    // A request must arrive whole within this time from its first byte, and a
    // response must be taken by the client within it; otherwise the
    // connection is closed, so that stalled clients hold nothing.
    int espera_ms = 10'000;
    // A request handed on must be answered within this time (past the
    // database's statement time-out and its margin): otherwise the loop
    // answers 503 itself, the work is abandoned and the connection closed.
    int espera_respuesta_ms = 25'000;
    // An idle keep-alive connection is closed after this time.
    int inactiva_ms = 60'000;
    // Answers a client has not taken yet, past which nothing more is read
    // from its connection until it takes them.
    std::size_t max_salida = 256 * 1024;
    int hilos = 8;  // event loops, each with its own handler
    // Connections held at once: in all (further bounded by the descriptor
    // limit, less a reserve) and per client address (0: a quarter of the
    // total). A new connection past either is closed at once.
    std::size_t max_conexiones = 65'536;
    std::size_t max_conexiones_direccion = 0;
};

// Takes the answer to one request; may be called from any thread, once.
using Responder = std::function<void(Respuesta)>;
// Each event loop owns one of these, created by the factory given to the
// server. It is called on the loop's thread and must not block: it hands the
// request on and answers through `responder` when the answer is ready.
// `abandonada` turns true when the client's connection closes before the
// answer went out, so that work not begun yet is not done for nobody.
using Abandono = std::shared_ptr<const std::atomic<bool>>;
using Manejador = std::function<void(Peticion, Responder, Abandono abandonada)>;

// What a handler may ask of the loop that owns it, from that loop's thread:
// to watch descriptors of its own (a database connection's socket) and be
// called on that thread when they are ready, and a way for any thread to
// have work run there.
class Vigia {
public:
    virtual ~Vigia() = default;
    // `al_evento` runs on the loop's thread each time `fd` is ready for
    // `eventos` (EPOLLIN, EPOLLOUT), until `olvidar_fd`.
    virtual bool vigilar_fd(int fd, uint32_t eventos, std::function<void()> al_evento) = 0;
    virtual bool cambiar_fd(int fd, uint32_t eventos) = 0;
    // `cerrado`: the descriptor was closed already, which took it out of
    // epoll (its number may belong to another file by now).
    virtual void olvidar_fd(int fd, bool cerrado) = 0;
    // `revisar` runs on the loop's thread at each of its periodic checks
    // (four a second), for as long as the loop runs.
    virtual void al_revisar(std::function<void()> revisar) = 0;
    // Runs `tarea` on the loop's thread at the end of its current turn:
    // from the loop's own thread without a wake-up, from another through
    // the loop's mailbox. Dropped once the loop is gone.
    using Correo = std::function<void(std::function<void()> tarea)>;
    virtual Correo correo() = 0;
};
// Makes each loop's handler, given that loop.
using FabricaManejador = std::function<Manejador(Vigia&)>;

// A small HTTP/1.1 server: `hilos` event-loop threads, each accepting its
// share of the connections on the same port and reading and writing them
// without blocking (epoll). Each enforces the size limits and the timeouts and
// gives every complete request to its own handler, which answers the
// common ones on the loop's thread, so that they wait for no hand-over
// between threads. A turn of a loop answers at
// most one request of each connection, so that a client sending many at once
// delays the others of its loop by no more than one request's work.
class ServidorHttp {
public:
    ServidorHttp(OpcionesServidor opciones, FabricaManejador fabrica);
    ~ServidorHttp();
    ServidorHttp(const ServidorHttp&) = delete;
    ServidorHttp& operator=(const ServidorHttp&) = delete;

    // Binds the listening socket; answers the error text on failure.
    std::optional<std::string> escuchar();
    // The port actually bound (useful when asked for port 0).
    uint16_t puerto() const;
    // Runs until detener() is called; then stops the loops and returns.
    void correr();
    // Safe to call from a signal handler.
    void detener();

private:
    struct Estado;
    std::unique_ptr<Estado> e_;
};

}  // namespace servicio
