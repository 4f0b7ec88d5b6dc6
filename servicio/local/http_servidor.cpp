#include "http_servidor.hpp"

#include "analizador_http.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

namespace servicio {

std::string_view frase_estado(int estado) {
    switch (estado) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 300:
            return "Multiple Choices";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 415:
            return "Unsupported Media Type";
        case 422:
            return "Unprocessable Entity";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

namespace {

using Reloj = std::chrono::steady_clock;

// What one connection may take of its loop in one turn: this many bytes read
// and one request answered. A client that sends many requests at once is
// answered one request a turn, between the other connections of its loop.
constexpr std::size_t kLecturaPorTurno = 64 * 1024;

struct Conexion {
    int fd = -1;
    uint64_t id = 0;
    std::string direccion;
    std::string entrada;  // received and not yet taken by the parser
    std::unique_ptr<AnalizadorPeticion> analizador;
    std::string salida;
    std::size_t enviado = 0;
    Reloj::time_point limite;
    uint32_t vigilados = 0;    // the events epoll reports for it
    uint64_t turno = 0;        // the last turn of the loop it was served in
    bool escribiendo = false;  // an answer waits for the client to take it
    bool cerrar_al_terminar = false;
    bool cerrando = false;  // our side ended; what the client still sends is dropped
    bool continuar_enviado = false;
    bool par_cerrado = false;  // the client ended its side
    bool apuntada = false;     // to be served in the next turn

    std::size_t pendiente() const { return salida.size() - enviado; }
    bool en_peticion() const { return !entrada.empty() || analizador->empezada(); }
};

std::string serializar(const Respuesta& r, bool cerrar, bool sin_cuerpo) {
    std::string s;
    s.reserve(256 + r.cuerpo.size());
    s += "HTTP/1.1 ";
    s += std::to_string(r.estado);
    s += ' ';
    s += frase_estado(r.estado);
    s += "\r\n";
    for (const auto& [n, v] : r.cabeceras) {
        s += n;
        s += ": ";
        s += v;
        s += "\r\n";
    }
    if (r.estado != 204 && r.estado >= 200) {
        s += "Content-Length: ";
        s += std::to_string(r.cuerpo.size());
        s += "\r\n";
    }
    if (cerrar) {
        s += "Connection: close\r\n";
    }
    s += "\r\n";
    if (!sin_cuerpo && r.estado != 204) {
        s += r.cuerpo;
    }
    return s;
}

Respuesta respuesta_simple(int estado, std::string_view mensaje) {
    Respuesta r;
    r.estado = estado;
    r.poner("Content-Type", "application/json; charset=utf-8");
    r.poner("Access-Control-Allow-Origin", "*");
    r.cuerpo = "{\"message\":\"";
    r.cuerpo += mensaje;
    r.cuerpo += "\"}";
    return r;
}

// One event loop per worker thread. Each has its own listening socket on the
// same port (SO_REUSEPORT, so the kernel spreads new connections evenly), its
// own connections and its own handler, and answers each request inline: a
// request costs no hand-over between threads, which on a busy machine costs
// more than the request itself.
class Bucle {
public:
    Bucle(const OpcionesServidor& o, Manejador manejar, int escucha)
        : o_(o),
          manejar_(std::move(manejar)),
          escucha_(escucha),
          max_entrada_(o.max_cabeceras + kLecturaPorTurno) {}
    ~Bucle() {
        std::vector<uint64_t> ids;
        for (auto& [id, c] : conexiones_) {
            ids.push_back(id);
        }
        for (uint64_t id : ids) {
            cerrar(id);
        }
        if (ep_ >= 0) {
            ::close(ep_);
        }
        if (escucha_ >= 0) {
            ::close(escucha_);
        }
    }
    Bucle(const Bucle&) = delete;
    Bucle& operator=(const Bucle&) = delete;

    bool preparar(int aviso) {
        ep_ = epoll_create1(EPOLL_CLOEXEC);
        if (ep_ < 0) {
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;  // connection ids start at 1
        epoll_ctl(ep_, EPOLL_CTL_ADD, escucha_, &ev);
        ev.data.u64 = UINT64_MAX;
        epoll_ctl(ep_, EPOLL_CTL_ADD, aviso, &ev);
        return true;
    }

    void correr(const std::atomic<bool>& parar) {
        std::vector<epoll_event> eventos(256);
        std::vector<uint64_t> apuntadas;
        auto ultima_revision = Reloj::now();
        while (!parar.load()) {
            ++turno_;
            // Connections that still hold requests are served one request
            // each, as every other connection with an event this turn.
            apuntadas.clear();
            apuntadas.swap(siguientes_);
            for (uint64_t id : apuntadas) {
                if (Conexion* c = buscar(id)) {
                    c->apuntada = false;
                    servir(*c);
                }
            }
            int espera = siguientes_.empty() ? 250 : 0;
            int n = epoll_wait(ep_, eventos.data(), static_cast<int>(eventos.size()), espera);
            if (n < 0 && errno != EINTR) {
                break;
            }
            for (int i = 0; i < n && !parar.load(); ++i) {
                uint64_t id = eventos[i].data.u64;
                uint32_t ev = eventos[i].events;
                if (id == 0) {
                    aceptar();
                    continue;
                }
                if (id == UINT64_MAX) {
                    continue;  // the stop signal; the loop condition sees it
                }
                atender_evento(id, ev);
            }
            auto ahora = Reloj::now();
            if (ahora - ultima_revision >= std::chrono::milliseconds(250)) {
                ultima_revision = ahora;
                vencer();
                if (pausa_escucha_ && *pausa_escucha_ <= ahora) {
                    pausa_escucha_.reset();
                    epoll_event ev{};
                    ev.events = EPOLLIN;
                    ev.data.u64 = 0;
                    epoll_ctl(ep_, EPOLL_CTL_ADD, escucha_, &ev);
                }
            }
        }
    }

private:
    Conexion* buscar(uint64_t id) {
        auto it = conexiones_.find(id);
        return it == conexiones_.end() ? nullptr : &it->second;
    }

    // Watches for input while the connection may send more (and its unsent
    // output and unread input are within their bounds), and for room to
    // write while output waits.
    void actualizar(Conexion& c) {
        uint32_t ev = 0;
        bool leer = !c.par_cerrado &&
                    (c.cerrando || (!c.cerrar_al_terminar && c.pendiente() <= o_.max_salida &&
                                    c.entrada.size() < max_entrada_));
        if (leer) {
            ev |= EPOLLIN | EPOLLRDHUP;
        }
        if (c.pendiente() > 0) {
            ev |= EPOLLOUT;
        }
        if (ev != c.vigilados) {
            c.vigilados = ev;
            epoll_event e{};
            e.events = ev;
            e.data.u64 = c.id;
            epoll_ctl(ep_, EPOLL_CTL_MOD, c.fd, &e);
        }
    }

    void apuntar(Conexion& c) {
        if (!c.apuntada) {
            c.apuntada = true;
            siguientes_.push_back(c.id);
        }
    }

    void cerrar(uint64_t id) {
        auto it = conexiones_.find(id);
        if (it == conexiones_.end()) {
            return;
        }
        epoll_ctl(ep_, EPOLL_CTL_DEL, it->second.fd, nullptr);
        ::close(it->second.fd);
        conexiones_.erase(it);
    }

    void aceptar() {
        for (int k = 0; k < 64; ++k) {
            sockaddr_storage dir{};
            socklen_t largo = sizeof dir;
            int fd = ::accept4(escucha_, reinterpret_cast<sockaddr*>(&dir), &largo,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE) {
                    // Out of descriptors: the waiting connection would wake
                    // this loop again at once. Stop listening for a moment.
                    epoll_ctl(ep_, EPOLL_CTL_DEL, escucha_, nullptr);
                    pausa_escucha_ = Reloj::now() + std::chrono::milliseconds(200);
                }
                return;
            }
            if (conexiones_.size() >= o_.max_conexiones) {
                ::close(fd);
                continue;
            }
            int uno = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno);
            char texto[INET6_ADDRSTRLEN] = {};
            if (dir.ss_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&dir)->sin_addr, texto,
                          sizeof texto);
            }
            Conexion c;
            c.fd = fd;
            c.id = siguiente_++;
            c.direccion = texto;
            c.analizador = std::make_unique<AnalizadorPeticion>(o_.max_cabeceras, o_.max_cuerpo);
            c.limite = Reloj::now() + std::chrono::milliseconds(o_.inactiva_ms);
            c.vigilados = EPOLLIN | EPOLLRDHUP;
            epoll_event ev{};
            ev.events = c.vigilados;
            ev.data.u64 = c.id;
            if (epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ::close(fd);
                continue;
            }
            conexiones_.emplace(c.id, std::move(c));
        }
    }

    void atender_evento(uint64_t id, uint32_t ev) {
        Conexion* c = buscar(id);
        if (!c) {
            return;
        }
        if (ev & (EPOLLERR | EPOLLHUP)) {
            // Closing with unread input would reset the connection and could
            // destroy an answer the client has not read yet.
            char basura[4096];
            while (::recv(c->fd, basura, sizeof basura, MSG_DONTWAIT) > 0) {
            }
            cerrar(id);
            return;
        }
        if ((ev & EPOLLOUT) && !escribir(*c)) {
            return;
        }
        if ((ev & (EPOLLIN | EPOLLRDHUP)) && !leer(*c)) {
            return;
        }
        servir(*c);
    }

    // Reads what is there, up to one turn's share; false when the connection
    // was closed.
    bool leer(Conexion& c) {
        char buf[16 * 1024];
        std::size_t leidos = 0;
        while (leidos < kLecturaPorTurno) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                leidos += static_cast<std::size_t>(n);
                if (c.cerrando || c.cerrar_al_terminar) {
                    continue;  // no further request of it is answered
                }
                c.entrada.append(buf, static_cast<std::size_t>(n));
                if (c.entrada.size() >= max_entrada_) {
                    return true;
                }
                continue;
            }
            if (n == 0) {
                if (c.cerrando) {
                    cerrar(c.id);
                    return false;
                }
                // The client ended its side: answer what it sent, then close.
                c.par_cerrado = true;
                return true;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return true;
            }
            if (errno == EINTR) {
                continue;
            }
            cerrar(c.id);
            return false;
        }
        return true;
    }

    // Sends what is pending; false when the connection was closed. Once all
    // is sent the connection reads again, or ends when it was to close.
    bool escribir(Conexion& c) {
        while (c.enviado < c.salida.size()) {
            ssize_t n = ::send(c.fd, c.salida.data() + c.enviado, c.salida.size() - c.enviado,
                               MSG_NOSIGNAL);
            if (n > 0) {
                c.enviado += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!c.escribiendo) {
                    // The client must take its answers within the timeout.
                    c.escribiendo = true;
                    c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_ms);
                }
                actualizar(c);
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            cerrar(c.id);
            return false;
        }
        c.salida.clear();
        c.enviado = 0;
        bool estaba_esperando = c.escribiendo;
        c.escribiendo = false;
        if (c.cerrar_al_terminar && c.par_cerrado) {
            cerrar(c.id);  // all it sent was read: nothing left to reset
            return false;
        }
        if (c.cerrar_al_terminar) {
            // Closing at once with unread input would reset the connection:
            // end our side, then drain what the client still sends a moment.
            ::shutdown(c.fd, SHUT_WR);
            c.cerrando = true;
            c.entrada.clear();
            c.limite = Reloj::now() + std::chrono::seconds(2);
            actualizar(c);
            return true;
        }
        c.limite = Reloj::now() +
                   std::chrono::milliseconds(c.en_peticion() ? o_.espera_ms : o_.inactiva_ms);
        if (estaba_esperando && (!c.entrada.empty() || c.par_cerrado)) {
            apuntar(c);  // it waited for its output: serve what it sent meanwhile
        }
        actualizar(c);
        return true;
    }

    void encolar(Conexion& c, std::string_view bytes) {
        if (c.enviado > 0) {
            c.salida.erase(0, c.enviado);
            c.enviado = 0;
        }
        c.salida += bytes;
    }

    // Serves one turn of a connection: gives the parser what arrived and
    // answers at most one request.
    void servir(Conexion& c) {
        uint64_t id = c.id;
        servir_uno(c);
        if (Conexion* d = buscar(id)) {
            actualizar(*d);
        }
    }

    void servir_uno(Conexion& c) {
        if (c.turno == turno_) {
            apuntar(c);  // already served this turn
            return;
        }
        c.turno = turno_;
        if (c.cerrando || c.cerrar_al_terminar || c.pendiente() > o_.max_salida) {
            return;  // resumed once the client has taken its answers
        }
        AnalizadorPeticion& a = *c.analizador;
        if (!a.empezada() && !c.entrada.empty() && c.pendiente() == 0) {
            // A request must arrive whole within the timeout from its first byte.
            c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_ms);
        }
        if (!c.entrada.empty()) {
            std::size_t usados = a.dar(c.entrada);
            c.entrada.erase(0, usados);
        }
        if (a.estado() == AnalizadorPeticion::Estado::Error) {
            encolar(c, serializar(respuesta_simple(a.error(), a.error_texto()), true, false));
            c.cerrar_al_terminar = true;
            c.entrada.clear();
            escribir(c);
            return;
        }
        if (a.estado() == AnalizadorPeticion::Estado::Incompleta) {
            if (c.par_cerrado) {
                // Nothing more will come: what was not a whole request is dropped.
                if (c.pendiente() > 0) {
                    c.cerrar_al_terminar = true;
                } else {
                    cerrar(c.id);
                }
                return;
            }
            if (a.espera_continuar() && !c.continuar_enviado) {
                c.continuar_enviado = true;
                encolar(c, "HTTP/1.1 100 Continue\r\n\r\n");
                escribir(c);
            }
            return;
        }
        bool mantener = a.mantener();
        bool cabeza = a.cabeza();
        Peticion p = a.tomar();
        a.reiniciar();
        c.continuar_enviado = false;
        p.direccion = c.direccion;
        if (cabeza) {
            p.metodo = "GET";
        }
        Respuesta resp;
        try {
            resp = manejar_(p);
        } catch (const std::exception&) {
            resp = respuesta_simple(500, "Internal server error");
        }
        encolar(c, serializar(resp, !mantener, cabeza));
        c.cerrar_al_terminar = !mantener || (c.par_cerrado && c.entrada.empty());
        if (!escribir(c)) {
            return;
        }
        if (!c.cerrar_al_terminar && !c.entrada.empty()) {
            apuntar(c);  // the next request it sent waits for the next turn
        }
    }

    void vencer() {
        auto ahora = Reloj::now();
        std::vector<uint64_t> vencidas;
        for (auto& [id, c] : conexiones_) {
            if (c.limite <= ahora) {
                vencidas.push_back(id);
            }
        }
        for (uint64_t id : vencidas) {
            Conexion* c = buscar(id);
            if (c && !c->cerrando && c->pendiente() == 0 && c->en_peticion()) {
                // Tell a client that stalled mid-request why it is dropped; one
                // that stalls reading this answer too is simply closed.
                std::string s = serializar(respuesta_simple(408, "Request timeout"), true, false);
                (void)!::send(c->fd, s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
            cerrar(id);
        }
    }

    const OpcionesServidor& o_;
    Manejador manejar_;
    int escucha_;
    const std::size_t max_entrada_;  // unread input past this stops reading
    int ep_ = -1;
    std::unordered_map<uint64_t, Conexion> conexiones_;
    uint64_t siguiente_ = 1;
    uint64_t turno_ = 0;
    std::vector<uint64_t> siguientes_;  // served in the next turn
    std::optional<Reloj::time_point> pausa_escucha_;
};

}  // namespace

struct ServidorHttp::Estado {
    OpcionesServidor o;
    FabricaManejador fabrica;
    std::vector<int> escuchas;
    int aviso = -1;  // eventfd: stop requested
    uint16_t puerto = 0;
    std::atomic<bool> parar{false};
};

ServidorHttp::ServidorHttp(OpcionesServidor opciones, FabricaManejador fabrica)
    : e_(std::make_unique<Estado>()) {
    e_->o = std::move(opciones);
    e_->fabrica = std::move(fabrica);
}

ServidorHttp::~ServidorHttp() {
    for (int fd : e_->escuchas) {
        ::close(fd);
    }
    if (e_->aviso >= 0) {
        ::close(e_->aviso);
    }
}

std::optional<std::string> ServidorHttp::escuchar() {
    // Many clients each keep a connection open: raise the descriptor limit
    // to what the system allows.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(e_->o.puerto);
    if (inet_pton(AF_INET, e_->o.host.c_str(), &dir.sin_addr) != 1) {
        return "the listen address must be an IPv4 address: " + e_->o.host;
    }
    int hilos = std::max(1, e_->o.hilos);
    for (int i = 0; i < hilos; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return std::string("socket: ") + std::strerror(errno);
        }
        e_->escuchas.push_back(fd);
        int uno = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno);
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &uno, sizeof uno);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
            return std::string("bind ") + e_->o.host + ":" + std::to_string(ntohs(dir.sin_port)) +
                   ": " + std::strerror(errno);
        }
        if (::listen(fd, 4096) != 0) {
            return std::string("listen: ") + std::strerror(errno);
        }
        if (i == 0) {
            // Asked for port 0, the others take the port the first one got.
            socklen_t largo = sizeof dir;
            getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo);
            e_->puerto = ntohs(dir.sin_port);
        }
    }
    e_->aviso = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (e_->aviso < 0) {
        return std::string("eventfd: ") + std::strerror(errno);
    }
    return std::nullopt;
}

uint16_t ServidorHttp::puerto() const {
    return e_->puerto;
}

void ServidorHttp::detener() {
    e_->parar.store(true);
    uint64_t uno = 1;
    if (e_->aviso >= 0) {
        // Never read: every loop keeps seeing it until it has stopped.
        (void)!::write(e_->aviso, &uno, sizeof uno);
    }
}

void ServidorHttp::correr() {
    Estado& s = *e_;
    std::vector<std::thread> hilos;
    OpcionesServidor por_bucle = s.o;
    por_bucle.max_conexiones = std::max<std::size_t>(1, s.o.max_conexiones / s.escuchas.size());
    for (int& fd : s.escuchas) {
        int escucha = fd;
        fd = -1;  // the loop owns it now
        hilos.emplace_back([&s, &por_bucle, escucha] {
            Bucle b(por_bucle, s.fabrica(), escucha);
            if (b.preparar(s.aviso)) {
                b.correr(s.parar);
            }
        });
    }
    for (auto& h : hilos) {
        h.join();
    }
    s.escuchas.clear();
}

}  // namespace servicio
