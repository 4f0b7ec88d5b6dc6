// The server: the listening socket, the event loops it starts, the
// descriptor limit raised as far as the connection caps can use, and the
// stop.
#include "http_servidor.hpp"

#include "bucle.hpp"
#include "registro.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace servicio {

// Shared by every loop thread through a reference: `parar` and the `aviso` eventfd signal the
// stop, and `cupo` counts the connections of all loops together.
struct ServidorHttp::Estado {
    OpcionesServidor o;
    FabricaManejador fabrica;
    std::vector<base::Descriptor> escuchas;
    base::Descriptor aviso;  // eventfd: stop requested
    std::unique_ptr<CupoConexiones> cupo;
    uint16_t puerto = 0;
    std::atomic<bool> parar{false};
};

ServidorHttp::ServidorHttp(OpcionesServidor opciones, FabricaManejador fabrica)
    : e_(std::make_unique<Estado>()) {
    e_->o = std::move(opciones);
    e_->fabrica = std::move(fabrica);
}

ServidorHttp::~ServidorHttp() = default;

namespace {

// Many clients each keep a connection open: the soft descriptor limit is
// raised towards the hard one, as far as the connection cap can use. The
// caps are then taken from the limit in force.
std::size_t limite_descriptores(std::size_t max_conexiones) {
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        registro::aviso(std::string("getrlimit: ") + std::strerror(errno));
        return 1024;
    }
    // The limit worth having: 65,536 connections give 65,536 + 8,192 + 1,024 = 74,752, capped by
    // the hard limit. The soft limit is only ever raised, never lowered.
    rlim_t util = static_cast<rlim_t>(max_conexiones) + max_conexiones / 8 + 1024;
    rlim_t objetivo = std::min(lim.rlim_max, util);
    if (lim.rlim_cur < objetivo) {
        rlimit nuevo = lim;
        nuevo.rlim_cur = objetivo;
        if (setrlimit(RLIMIT_NOFILE, &nuevo) == 0) {
            lim = nuevo;
        } else {
            // On failure the old soft limit stays, and the caps are computed from it.
            registro::aviso(std::string("setrlimit: ") + std::strerror(errno));
        }
    }
    return static_cast<std::size_t>(lim.rlim_cur);
}

}  // namespace

std::optional<std::string> ServidorHttp::escuchar() {
    // At least one loop, even when the option is zero or negative.
    int hilos = std::max(1, e_->o.hilos);
    Cupos cupos = calcular_cupos(limite_descriptores(e_->o.max_conexiones), hilos,
                                 e_->o.max_conexiones, e_->o.max_conexiones_direccion);
    // `correr` dereferences this, so `escuchar` must have succeeded before `correr` is called.
    e_->cupo = std::make_unique<CupoConexiones>(cupos.total, cupos.por_direccion);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_port = htons(e_->o.puerto);
    if (inet_pton(AF_INET, e_->o.host.c_str(), &dir.sin_addr) != 1) {
        return "the listen address must be an IPv4 address: " + e_->o.host;
    }
    // One listening socket per loop, each bound with `SO_REUSEPORT` to the same address, so the
    // kernel spreads new connections among the loops.
    for (int i = 0; i < hilos; ++i) {
        base::Descriptor propio(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (!propio.valido()) {
            return std::string("socket: ") + std::strerror(errno);
        }
        int fd = propio.get();
        // Stored before any further call, so an early error return still leaves the socket held by
        // the state.
        e_->escuchas.push_back(std::move(propio));
        int uno = 1;
        if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &uno, sizeof uno) != 0 ||
            setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &uno, sizeof uno) != 0) {
            return std::string("setsockopt: ") + std::strerror(errno);
        }
        if (::bind(fd, reinterpret_cast<sockaddr*>(&dir), sizeof dir) != 0) {
            return std::string("bind ") + e_->o.host + ":" + std::to_string(ntohs(dir.sin_port)) +
                   ": " + std::strerror(errno);
        }
        // A backlog of 4,096; the kernel may cap it lower.
        if (::listen(fd, 4096) != 0) {
            return std::string("listen: ") + std::strerror(errno);
        }
        if (i == 0) {
            // Asked for port 0, the others take the port the first one got.
            socklen_t largo = sizeof dir;
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&dir), &largo) != 0) {
                return std::string("getsockname: ") + std::strerror(errno);
            }
            e_->puerto = ntohs(dir.sin_port);
        }
    }
    // Made after the sockets, so a bind failure returns before it exists; `detener` checks it is
    // valid before writing.
    e_->aviso = base::Descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!e_->aviso.valido()) {
        return std::string("eventfd: ") + std::strerror(errno);
    }
    registro::info(std::to_string(e_->escuchas.size()) + " event loops; at most " +
                   std::to_string(e_->cupo->total()) + " connections, " +
                   std::to_string(e_->cupo->por_direccion()) + " per client address");
    return std::nullopt;
}

uint16_t ServidorHttp::puerto() const {
    return e_->puerto;
}

void ServidorHttp::detener() {
    // The flag is set before the eventfd is written, so a loop woken by the write already sees it.
    // Both an atomic store and `write` are async-signal-safe.
    e_->parar.store(true);
    uint64_t uno = 1;
    if (e_->aviso.valido()) {
        // Never read: every loop keeps seeing it until it has stopped.
        (void)!::write(e_->aviso.get(), &uno, sizeof uno);
    }
}

void ServidorHttp::correr() {
    Estado& s = *e_;
    std::vector<std::thread> hilos;
    for (base::Descriptor& fd : s.escuchas) {
        // Each thread takes its listening socket by move and the state by reference; the joins
        // below keep the state alive for as long as any loop runs.
        hilos.emplace_back([&s, escucha = std::move(fd)]() mutable {
            Bucle b(s.o, s.fabrica, std::move(escucha), *s.cupo);
            // A loop whose `preparar` fails ends its thread at once while the others keep running.
            if (b.preparar(s.aviso.get())) {
                b.correr(s.parar);
            }
        });
    }
    for (auto& h : hilos) {
        h.join();
    }
    // The sockets were moved into the threads, so only emptied descriptors remain here.
    s.escuchas.clear();
}

}  // namespace servicio
