// One event loop of the HTTP server: its connections, read and written
// without blocking (epoll), the size limits and timeouts, and the fair turn
// that answers at most one request of each connection.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "analizador_http.hpp"
#include "base/descriptor.hpp"
#include "cupo_conexiones.hpp"
#include "http_servidor.hpp"

namespace servicio {

using Reloj = std::chrono::steady_clock;

// What one connection may take of its loop in one turn: this many bytes read
// and one request answered. A client that sends many requests at once is
// answered one request a turn, between the other connections of its loop.
constexpr std::size_t kLecturaPorTurno = 64 * 1024;

// One client connection of a loop, with what it sent and what waits for it.
struct Conexion {
    base::Descriptor fd;
    uint64_t id = 0;
    std::string direccion;
    std::string entrada;  // received and not yet taken by the parser
    std::unique_ptr<AnalizadorPeticion> analizador;
    std::string salida;
    std::size_t enviado = 0;
    Reloj::time_point limite;  // of what it is doing now (reading, writing, waiting)
    uint32_t vigilados = 0;    // the events epoll reports for it
    uint64_t turno = 0;        // the last turn of the loop it was served in
    bool escribiendo = false;  // an answer waits for the client to take it
    bool cerrar_al_terminar = false;
    bool cerrando = false;  // our side ended; what the client still sends is dropped
    bool continuar_enviado = false;
    bool par_cerrado = false;  // the client ended its side
    bool apuntada = false;     // to be served in the next turn
    bool esperando = false;    // its request was handed on; the answer is not back yet
    bool mantener = true;      // of the request handed on: keep the connection
    bool cabeza = false;       // and whether it was a HEAD
    std::shared_ptr<std::atomic<bool>> abandonada;  // of the request handed on

    std::size_t pendiente() const { return salida.size() - enviado; }
    bool en_peticion() const { return !entrada.empty() || analizador->empezada(); }
};

// The answers the handler gives back to one loop, from whatever thread, and
// the eventfd that wakes the loop for them. Shared with every answer still to
// come, so that it outlives the loop when a worker answers late.
struct Buzon {
    Buzon();
    Buzon(const Buzon&) = delete;
    Buzon& operator=(const Buzon&) = delete;
    // From any thread: an answer, or work to run on the loop's thread.
    void dejar(uint64_t conexion, Respuesta r);
    void dejar_tarea(std::function<void()> tarea);
    std::vector<std::pair<uint64_t, Respuesta>> tomar();
    std::vector<std::function<void()>> tomar_tareas();

    base::Descriptor fd;
    const std::thread::id hilo;  // the loop's own
    // Answers and work from the loop's own thread, taken at the end of its
    // turn with no wake-up; only that thread touches them.
    std::vector<std::pair<uint64_t, Respuesta>> locales;
    std::vector<std::function<void()>> tareas_locales;

private:
    std::mutex m_;
    std::vector<std::pair<uint64_t, Respuesta>> hechas_;
    std::vector<std::function<void()>> tareas_;
};

// One event loop per thread. Each has its own listening socket on the same
// port (SO_REUSEPORT, so the kernel spreads new connections evenly), its own
// connections and its own handler. The loop never blocks: a whole request
// goes to the handler, which answers on this thread (at the end of the turn,
// or when a descriptor it watches here is ready) or from a worker through
// the loop's mailbox, and the connection waits for that answer before its
// next request is read (answers keep the order of the requests).
class Bucle : public Vigia {
public:
    // Made on the thread that runs it; `fabrica` makes its handler.
    Bucle(const OpcionesServidor& o, const FabricaManejador& fabrica, base::Descriptor escucha,
          CupoConexiones& cupo);
    ~Bucle();
    Bucle(const Bucle&) = delete;
    Bucle& operator=(const Bucle&) = delete;

    // Watches its listening socket and the stop signal `aviso`.
    bool preparar(int aviso);
    // Runs until `parar` is set.
    void correr(const std::atomic<bool>& parar);

    bool vigilar_fd(int fd, uint32_t eventos, std::function<void()> al_evento) override;
    bool cambiar_fd(int fd, uint32_t eventos) override;
    void olvidar_fd(int fd, bool cerrado) override;
    void al_revisar(std::function<void()> revisar) override;
    Correo correo() override;

private:
    Conexion* buscar(uint64_t id);

    // Watches for input while the connection may send more (and its unsent
    // output and unread input are within their bounds), and for room to
    // write while output waits.
    void actualizar(Conexion& c);

    void apuntar(Conexion& c);

    void cerrar(uint64_t id);

    void aceptar();

    void atender_evento(uint64_t id, uint32_t ev);

    // Reads what is there, up to one turn's share; false when the connection
    // was closed.
    bool leer(Conexion& c);

    // Sends what is pending; false when the connection was closed. Once all
    // is sent the connection reads again, or ends when it was to close.
    bool escribir(Conexion& c);

    void encolar(Conexion& c, std::string bytes);

    // Serves one turn of a connection: gives the parser what arrived and
    // answers at most one request.
    void servir(Conexion& c);

    void servir_uno(Conexion& c);

    void vencer();

    // Sends the answers that came back to their connections, and runs the
    // work handed to the loop.
    void recoger();
    // The same for what the loop's own thread left during its turn.
    void vaciar_locales();
    void entregar(uint64_t id, Respuesta resp);

    // Adds, changes or removes what epoll watches for `fd`; logs a failure.
    bool vigilar(int op, int fd, uint32_t eventos, uint64_t id);

    const OpcionesServidor& o_;
    Manejador manejar_;
    base::Descriptor escucha_;
    CupoConexiones& cupo_;
    const std::size_t max_entrada_;  // unread input past this stops reading
    base::Descriptor ep_;
    uint64_t rechazadas_ = 0;  // connections over the caps, not yet logged
    Reloj::time_point aviso_rechazo_{};
    std::unordered_map<uint64_t, Conexion> conexiones_;
    uint64_t siguiente_ = 1;
    uint64_t turno_ = 0;
    std::vector<uint64_t> siguientes_;  // served in the next turn
    std::optional<Reloj::time_point> pausa_escucha_;
    std::shared_ptr<Buzon> buzon_;
    // The handler's own descriptors, by descriptor.
    std::unordered_map<int, std::shared_ptr<std::function<void()>>> externos_;
    std::vector<std::function<void()>> revisiones_;
};

}  // namespace servicio
