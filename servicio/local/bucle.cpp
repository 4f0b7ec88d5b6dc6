// One event loop (`Bucle`): its connections, their reads and writes, the
// idle and header time limits, the handler's own descriptors, and the
// mailbox through which answers and work from other threads come in.
#include "bucle.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/eventfd.h>

#include <cerrno>
#include <cstring>

#include "registro.hpp"

namespace servicio {

namespace {
constexpr uint64_t kAviso = UINT64_MAX;      // the stop signal
constexpr uint64_t kBuzon = UINT64_MAX - 1;  // answers came back
// The handler's own descriptors: this bit and the descriptor. Connection
// ids count up from 1 and never reach it.
constexpr uint64_t kExterno = uint64_t{1} << 62;
}  // namespace

Buzon::Buzon() : fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), hilo(std::this_thread::get_id()) {}

void Buzon::dejar(uint64_t conexion, Respuesta r) {
    {
        std::lock_guard lk(m_);
        hechas_.emplace_back(conexion, std::move(r));
    }
    uint64_t uno = 1;
    (void)!::write(fd.get(), &uno, sizeof uno);
}

void Buzon::dejar_tarea(std::function<void()> tarea) {
    {
        std::lock_guard lk(m_);
        tareas_.push_back(std::move(tarea));
    }
    uint64_t uno = 1;
    (void)!::write(fd.get(), &uno, sizeof uno);
}

std::vector<std::pair<uint64_t, Respuesta>> Buzon::tomar() {
    uint64_t n = 0;
    (void)!::read(fd.get(), &n, sizeof n);
    std::lock_guard lk(m_);
    return std::exchange(hechas_, {});
}

std::vector<std::function<void()>> Buzon::tomar_tareas() {
    std::lock_guard lk(m_);
    return std::exchange(tareas_, {});
}

Bucle::Bucle(const OpcionesServidor& o, const FabricaManejador& fabrica, base::Descriptor escucha,
             CupoConexiones& cupo)
    : o_(o),
      escucha_(std::move(escucha)),
      cupo_(cupo),
      max_entrada_(o.max_cabeceras + kLecturaPorTurno),
      buzon_(std::make_shared<Buzon>()) {
    manejar_ = fabrica(*this);
}
Bucle::~Bucle() {
    std::vector<uint64_t> ids;
    for (auto& [id, c] : conexiones_) {
        ids.push_back(id);
    }
    for (uint64_t id : ids) {
        cerrar(id);
    }
}

bool Bucle::vigilar(int op, int fd, uint32_t eventos, uint64_t id) {
    epoll_event ev{};
    ev.events = eventos;
    ev.data.u64 = id;
    if (::epoll_ctl(ep_.get(), op, fd, op == EPOLL_CTL_DEL ? nullptr : &ev) == 0) {
        return true;
    }
    registro::error(std::string("epoll_ctl: ") + std::strerror(errno));
    return false;
}

bool Bucle::vigilar_fd(int fd, uint32_t eventos, std::function<void()> al_evento) {
    if (!vigilar(EPOLL_CTL_ADD, fd, eventos, kExterno | static_cast<uint64_t>(fd))) {
        return false;
    }
    externos_[fd] = std::make_shared<std::function<void()>>(std::move(al_evento));
    return true;
}

bool Bucle::cambiar_fd(int fd, uint32_t eventos) {
    return vigilar(EPOLL_CTL_MOD, fd, eventos, kExterno | static_cast<uint64_t>(fd));
}

void Bucle::olvidar_fd(int fd, bool cerrado) {
    if (externos_.erase(fd) > 0 && !cerrado) {
        static_cast<void>(vigilar(EPOLL_CTL_DEL, fd, 0, 0));  // logged when it fails
    }
}

void Bucle::al_revisar(std::function<void()> revisar) {
    revisiones_.push_back(std::move(revisar));
}

Vigia::Correo Bucle::correo() {
    std::weak_ptr<Buzon> buzon = buzon_;
    return [buzon](std::function<void()> tarea) {
        if (auto b = buzon.lock()) {
            if (std::this_thread::get_id() == b->hilo) {
                b->tareas_locales.push_back(std::move(tarea));
            } else {
                b->dejar_tarea(std::move(tarea));
            }
        }
    };
}

bool Bucle::preparar(int aviso) {
    ep_ = base::Descriptor(epoll_create1(EPOLL_CLOEXEC));
    if (!ep_.valido()) {
        registro::error(std::string("epoll_create1: ") + std::strerror(errno));
        return false;
    }
    // Connection ids start at 1: 0 is the listening socket, the largest id
    // the stop signal, the one below it the mailbox.
    return buzon_->fd.valido() && vigilar(EPOLL_CTL_ADD, escucha_.get(), EPOLLIN, 0) &&
           vigilar(EPOLL_CTL_ADD, aviso, EPOLLIN, kAviso) &&
           vigilar(EPOLL_CTL_ADD, buzon_->fd.get(), EPOLLIN, kBuzon);
}

void Bucle::correr(const std::atomic<bool>& parar) {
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
        vaciar_locales();
        int espera = siguientes_.empty() ? 250 : 0;
        int n = epoll_wait(ep_.get(), eventos.data(), static_cast<int>(eventos.size()), espera);
        if (n < 0 && errno != EINTR) {
            registro::error(std::string("epoll_wait: ") + std::strerror(errno));
            break;
        }
        for (int i = 0; i < n && !parar.load(); ++i) {
            uint64_t id = eventos[i].data.u64;
            uint32_t ev = eventos[i].events;
            if (id == 0) {
                aceptar();
                continue;
            }
            if (id == kAviso) {
                continue;  // the stop signal; the loop condition sees it
            }
            if (id == kBuzon) {
                recoger();
                continue;
            }
            if (id & kExterno) {
                auto it = externos_.find(static_cast<int>(id & ~kExterno));
                if (it != externos_.end()) {
                    auto al_evento = it->second;  // it may forget its descriptor meanwhile
                    (*al_evento)();
                }
                continue;
            }
            atender_evento(id, ev);
        }
        vaciar_locales();
        auto ahora = Reloj::now();
        if (ahora - ultima_revision >= std::chrono::milliseconds(250)) {
            ultima_revision = ahora;
            vencer();
            for (auto& revisar : revisiones_) {
                revisar();
            }
            if (pausa_escucha_ && *pausa_escucha_ <= ahora &&
                vigilar(EPOLL_CTL_ADD, escucha_.get(), EPOLLIN, 0)) {
                pausa_escucha_.reset();
            }
            if (rechazadas_ > 0 && ahora - aviso_rechazo_ >= std::chrono::seconds(10)) {
                aviso_rechazo_ = ahora;
                registro::aviso("closed " + std::to_string(rechazadas_) +
                                " new connections over the caps (" +
                                std::to_string(cupo_.por_direccion()) + " per address, " +
                                std::to_string(cupo_.total()) + " in all)");
                rechazadas_ = 0;
            }
        }
    }
}

Conexion* Bucle::buscar(uint64_t id) {
    auto it = conexiones_.find(id);
    return it == conexiones_.end() ? nullptr : &it->second;
}

void Bucle::actualizar(Conexion& c) {
    uint32_t ev = 0;
    bool leer =
        !c.par_cerrado && (c.cerrando || (!c.cerrar_al_terminar && c.pendiente() <= o_.max_salida &&
                                          c.entrada.size() < max_entrada_));
    if (leer) {
        ev |= EPOLLIN | EPOLLRDHUP;
    }
    if (c.pendiente() > 0) {
        ev |= EPOLLOUT;
    }
    if (ev != c.vigilados && vigilar(EPOLL_CTL_MOD, c.fd.get(), ev, c.id)) {
        c.vigilados = ev;
    }
}

void Bucle::apuntar(Conexion& c) {
    if (!c.apuntada) {
        c.apuntada = true;
        siguientes_.push_back(c.id);
    }
}

void Bucle::cerrar(uint64_t id) {
    auto it = conexiones_.find(id);
    if (it == conexiones_.end()) {
        return;
    }
    // Closing the descriptor takes it out of epoll.
    cupo_.soltar(it->second.direccion);
    if (it->second.esperando) {
        it->second.abandonada->store(true);
    }
    conexiones_.erase(it);
}

void Bucle::aceptar() {
    for (int k = 0; k < 64; ++k) {
        sockaddr_storage dir{};
        socklen_t largo = sizeof dir;
        base::Descriptor fd(::accept4(escucha_.get(), reinterpret_cast<sockaddr*>(&dir), &largo,
                                      SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd.valido()) {
            if ((errno == EMFILE || errno == ENFILE) &&
                vigilar(EPOLL_CTL_DEL, escucha_.get(), 0, 0)) {
                // Out of descriptors: the waiting connection would wake
                // this loop again at once. Stop listening for a moment.
                pausa_escucha_ = Reloj::now() + std::chrono::milliseconds(200);
            }
            return;
        }
        char texto[INET6_ADDRSTRLEN] = {};
        if (dir.ss_family == AF_INET) {
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&dir)->sin_addr, texto,
                      sizeof texto);
        }
        std::string direccion = texto;
        if (!cupo_.tomar(direccion)) {
            // Over its address's share or the total: closed at once, so that
            // it holds no descriptor and the queue behind it moves on.
            ++rechazadas_;
            continue;
        }
        int uno = 1;
        // Without it answers only wait a little longer: latency.
        static_cast<void>(setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &uno, sizeof uno));
        Conexion c;
        c.id = siguiente_++;
        c.direccion = std::move(direccion);
        c.analizador = std::make_unique<AnalizadorPeticion>(o_.max_cabeceras, o_.max_cuerpo);
        // A connection that sends nothing is closed after the request
        // timeout, as one that stops halfway through its header.
        c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_ms);
        c.vigilados = EPOLLIN | EPOLLRDHUP;
        if (!vigilar(EPOLL_CTL_ADD, fd.get(), c.vigilados, c.id)) {
            cupo_.soltar(c.direccion);
            continue;
        }
        c.fd = std::move(fd);
        conexiones_.emplace(c.id, std::move(c));
    }
}

void Bucle::atender_evento(uint64_t id, uint32_t ev) {
    Conexion* c = buscar(id);
    if (!c) {
        return;
    }
    if (ev & (EPOLLERR | EPOLLHUP)) {
        // Closing with unread input would reset the connection and could
        // destroy an answer the client has not read yet.
        char basura[4096];
        while (::recv(c->fd.get(), basura, sizeof basura, MSG_DONTWAIT) > 0) {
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

bool Bucle::leer(Conexion& c) {
    char buf[16 * 1024];
    std::size_t leidos = 0;
    while (leidos < kLecturaPorTurno) {
        ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
        if (n > 0) {
            leidos += static_cast<std::size_t>(n);
            if (c.cerrando || c.cerrar_al_terminar) {
                continue;  // no further request of it is answered
            }
            c.entrada.append(buf, static_cast<std::size_t>(n));
            if (c.entrada.size() >= max_entrada_) {
                return true;
            }
            if (static_cast<std::size_t>(n) < sizeof buf) {
                // All there was: what comes later is told by epoll again,
                // without a read that finds nothing.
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

bool Bucle::escribir(Conexion& c) {
    while (c.enviado < c.salida.size()) {
        ssize_t n = ::send(c.fd.get(), c.salida.data() + c.enviado, c.salida.size() - c.enviado,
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
        if (::shutdown(c.fd.get(), SHUT_WR) != 0) {
            cerrar(c.id);  // the connection is gone already
            return false;
        }
        c.cerrando = true;
        c.entrada.clear();
        c.limite = Reloj::now() + std::chrono::seconds(2);
        actualizar(c);
        return true;
    }
    c.limite =
        Reloj::now() + std::chrono::milliseconds(c.en_peticion() ? o_.espera_ms : o_.inactiva_ms);
    if (estaba_esperando && (!c.entrada.empty() || c.par_cerrado)) {
        apuntar(c);  // it waited for its output: serve what it sent meanwhile
    }
    actualizar(c);
    return true;
}

void Bucle::encolar(Conexion& c, std::string bytes) {
    if (c.enviado > 0) {
        c.salida.erase(0, c.enviado);
        c.enviado = 0;
    }
    if (c.salida.empty()) {
        c.salida = std::move(bytes);  // an answer may be megabytes: not copied
    } else {
        c.salida += bytes;
    }
}

void Bucle::servir(Conexion& c) {
    uint64_t id = c.id;
    servir_uno(c);
    if (Conexion* d = buscar(id)) {
        actualizar(*d);
    }
}

void Bucle::servir_uno(Conexion& c) {
    if (c.turno == turno_) {
        apuntar(c);  // already served this turn
        return;
    }
    c.turno = turno_;
    if (c.esperando || c.cerrando || c.cerrar_al_terminar || c.pendiente() > o_.max_salida) {
        return;  // resumed once its answer is back, or the client has taken its answers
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
    c.esperando = true;
    c.limite = Reloj::now() + std::chrono::milliseconds(o_.espera_respuesta_ms);
    c.mantener = mantener;
    c.cabeza = cabeza;
    c.abandonada = std::make_shared<std::atomic<bool>>(false);
    uint64_t id = c.id;
    std::weak_ptr<Buzon> buzon = buzon_;
    try {
        manejar_(
            std::move(p),
            [buzon, id](Respuesta r) {
                if (auto b = buzon.lock()) {
                    if (std::this_thread::get_id() == b->hilo) {
                        b->locales.emplace_back(id, std::move(r));
                    } else {
                        b->dejar(id, std::move(r));
                    }
                }
            },
            c.abandonada);
    } catch (const std::exception& e) {
        registro::error(std::string("request failed: ") + e.what());
        buzon_->dejar(id, respuesta_simple(500, "Internal server error"));
    }
}

void Bucle::recoger() {
    for (auto& [id, resp] : buzon_->tomar()) {
        entregar(id, std::move(resp));
    }
    for (auto& tarea : buzon_->tomar_tareas()) {
        tarea();
    }
}

void Bucle::vaciar_locales() {
    // What runs here may leave more: until nothing is left.
    while (!buzon_->locales.empty() || !buzon_->tareas_locales.empty()) {
        auto tareas = std::exchange(buzon_->tareas_locales, {});
        for (auto& tarea : tareas) {
            tarea();
        }
        auto respuestas = std::exchange(buzon_->locales, {});
        for (auto& [id, resp] : respuestas) {
            entregar(id, std::move(resp));
        }
    }
}

void Bucle::entregar(uint64_t id, Respuesta resp) {
    Conexion* c = buscar(id);
    if (!c || !c->esperando) {
        return;  // the connection went meanwhile
    }
    c->esperando = false;
    encolar(*c, serializar(resp, !c->mantener, c->cabeza));
    c->cerrar_al_terminar = !c->mantener || (c->par_cerrado && c->entrada.empty());
    if (!escribir(*c)) {
        return;
    }
    if (!c->cerrar_al_terminar && (!c->entrada.empty() || c->par_cerrado)) {
        apuntar(*c);  // the next request it sent waits for the next turn
    }
    actualizar(*c);
}

void Bucle::vencer() {
    auto ahora = Reloj::now();
    std::vector<uint64_t> vencidas;
    for (auto& [id, c] : conexiones_) {
        if (c.limite <= ahora) {
            vencidas.push_back(id);
        }
    }
    for (uint64_t id : vencidas) {
        Conexion* c = buscar(id);
        if (c && c->esperando) {
            // Its answer did not come in time: the client is told, what was
            // not begun for it is not done, and a late answer finds the
            // connection gone.
            c->abandonada->store(true);
            c->mantener = false;
            entregar(id, respuesta_simple(503, "Service temporarily unavailable"));
            continue;
        }
        if (c && !c->cerrando && c->pendiente() == 0 && c->en_peticion()) {
            // Tell a client that stalled mid-request why it is dropped; one
            // that stalls reading this answer too is simply closed.
            std::string s = serializar(respuesta_simple(408, "Request timeout"), true, false);
            (void)!::send(c->fd.get(), s.data(), s.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        cerrar(id);
    }
}

}  // namespace servicio
